// tav-string-util-printable.cpp: printable forms of untrusted text, and the
// hexadecimal text of bytes.
//
// The printable forms go into log lines and error messages, where a file
// name or a protocol reply may hold any byte. Each output character is
// ASCII, so a log line can neither be broken by a carriage return nor carry
// control sequences, and the 8-bit forms read at most 65536 bytes so that
// logging a huge buffer costs a bounded amount.
#include "portable/core/tav-string-util.h"

#include "portable/core/tav-format.h"

namespace {

constexpr int kPrintableLimit = 65536;

// Appends the printable form of one byte or unit value to `s`.
template <typename T>
void AppendPrintable(TAV::CStringT<T>& s, unsigned int nValue) {
  if (nValue == '\r') {
    s += static_cast<T>('\\');
    s += static_cast<T>('r');
  } else if (nValue == '\t') {
    s += static_cast<T>('\\');
    s += static_cast<T>('t');
  } else if (nValue == '\n' || (nValue >= 32 && nValue <= 127)) {
    s += static_cast<T>(nValue);
  } else {
    char szRef[16];
    const int n = tav_sprintf(szRef, sizeof szRef, "&#%u;", nValue);
    for (int i = 0; i < n; ++i) s += static_cast<T>(szRef[i]);
  }
}

// The printable form of up to `kPrintableLimit` bytes, "..." when more
// follow.
template <typename T>
TAV::CStringT<T> PrintableBytes(const unsigned char* p, int nCount) {
  TAV::CStringT<T> s;
  if (p == nullptr || nCount <= 0) return s;
  const int nShown = nCount < kPrintableLimit ? nCount : kPrintableLimit;
  // Clean text needs exactly one allocation; escapes grow the string as
  // needed, so a short text does not keep a 64 KB block alive.
  s.Preallocate(nShown);
  for (int i = 0; i < nShown; ++i) AppendPrintable(s, p[i]);
  if (nCount > nShown) {
    for (int i = 0; i < 3; ++i) s += static_cast<T>('.');
  }
  return s;
}

}  // namespace

TAV::CStringT<char> GfPrintableA(const void* pData, int nCount) {
  return PrintableBytes<char>(static_cast<const unsigned char*>(pData), nCount);
}

TAV::CStringT<char> GfPrintableA(const TAV::CStringT<char>& str) {
  return GfPrintableA(str.GetRawString(), str.GetLength());
}

TAV::CStringT<char16_t> GfPrintableW(const TAV::CStringT<char>& str) {
  return PrintableBytes<char16_t>(reinterpret_cast<const unsigned char*>(str.GetRawString()),
                                  str.GetLength());
}

TAV::CStringT<char16_t> GfPrintable(const TAV::CStringT<char16_t>& str) {
  TAV::CStringT<char16_t> s;
  const int nLen = str.GetLength();
  if (nLen == 0) return s;
  s.Preallocate(nLen);
  const char16_t* p = str.GetRawString();
  for (int i = 0; i < nLen; ++i) AppendPrintable(s, p[i]);
  return s;
}

TAV::CStringT<char> TavByteArrayToHexStrA(const unsigned char* pBytes, int nCount,
                                          bool bLowerCase) {
  static const char s_hex_table_lower[] = "0123456789abcdef";
  static const char s_hex_table_upper[] = "0123456789ABCDEF";
  TAV::CStringT<char> s;
  if (pBytes == nullptr || nCount <= 0 || nCount > INT32_MAX / 2) return s;
  const char* pTable = bLowerCase ? s_hex_table_lower : s_hex_table_upper;
  char* pOut = s.GetBufferSetLength(2 * nCount);
  if (pOut == nullptr) return s;
  for (int i = 0; i < nCount; ++i) {
    pOut[2 * i] = pTable[pBytes[i] >> 4];
    pOut[2 * i + 1] = pTable[pBytes[i] & 0x0F];
  }
  return s;
}
