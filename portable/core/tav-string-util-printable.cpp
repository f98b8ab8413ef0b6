// tav-string-util-printable.cpp: printable forms of untrusted text, memory
// dumps, the text test and the character-range tests.
//
// The printable forms go into log lines and error messages, where a file
// name or a protocol reply may hold any byte. Each output character is
// printable ASCII, so a log line can neither be broken by a carriage return
// or a line feed nor carry control sequences, and the 8-bit forms read at
// most 65536 bytes so that logging a huge buffer costs a bounded amount.
#include "portable/core/tav-string-util.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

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
  } else if (nValue == '\n') {
    s += static_cast<T>('\\');
    s += static_cast<T>('n');
  } else if (nValue >= 32 && nValue <= 127) {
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

namespace {

// Appends the ASCII text `psz` to a string of either width.
template <typename T>
void AppendAscii(TAV::CStringT<T>& s, const char* psz) {
  for (; *psz; ++psz) s += static_cast<T>(*psz);
}

template <typename T>
TAV::CStringT<T> PrintableMem(const T* pData, int nCount) {
  TAV::CStringT<T> s;
  char szItem[32];
  tav_sprintf(szItem, sizeof szItem, "@%d:", nCount);
  AppendAscii(s, szItem);
  if (pData == nullptr) return s;
  for (int i = 0; i < nCount; ++i) {
    if (i == kPrintableLimit) {
      AppendAscii(s, "...");
      break;
    }
    const unsigned nValue = static_cast<std::make_unsigned_t<T>>(pData[i]);
    if (nValue >= 0x20 && nValue < 0x80) {
      tav_sprintf(szItem, sizeof szItem, "%c(%02X)", int(nValue), nValue);
    } else {
      tav_sprintf(szItem, sizeof szItem, "[%02X]", nValue);
    }
    AppendAscii(s, szItem);
  }
  return s;
}

// Whether every byte (unit) of `str` satisfies `fnOk`.
template <typename T, typename F>
bool AllUnits(const TAV::CStringT<T>& str, F fnOk) {
  const T* p = str.GetRawString();
  for (int i = 0; i < str.GetLength(); ++i) {
    if (!fnOk(static_cast<std::make_unsigned_t<T>>(p[i]))) return false;
  }
  return true;
}

bool IsFormByte(unsigned char ch) {
  return (ch >= 1 && ch <= 5) || ch == 9 || ch == 10 || ch == 13 || ch == 25 || ch >= 32;
}

}  // namespace

TAV::CStringT<char> QzPrintableMemA(const unsigned char* pData, int nCount) {
  return PrintableMem(reinterpret_cast<const char*>(pData), nCount);
}

TAV::CStringT<char16_t> QzPrintableMemW(const char16_t* pData, int nCount) {
  return PrintableMem(pData, nCount);
}

bool IsPrintable(const unsigned char* pData, int nLen) {
  if (pData == nullptr || nLen <= 0) return true;
  long long nBad = 0;
  for (int i = 0; i < nLen;) {
    const unsigned char ch = pData[i++];
    if (ch < 0x20 || ch >= 0x80) {
      if (ch >= 0xC2 && ch <= 0xDF) {
        ++i;  // the continuation byte of a two-byte character
      } else if (ch != '\t' && ch != '\n' && ch != '\r') {
        ++nBad;
      }
    }
    if (i + 4 <= nLen && memcmp(pData + i, "\r\n\r\n", 4) == 0) break;
  }
  return nBad * 20 < nLen;
}

TAV::CStringT<char16_t> TavPrintableToStr(const TAV::CStringT<char16_t>& str) {
  const int nLen = str.GetLength();
  TAV::CStringT<char16_t> s;
  if (nLen == 0) return s;
  char16_t* pOut = s.GetBuffer(nLen);
  if (pOut == nullptr) return s;
  const char16_t* p = str.GetRawString();
  int nOut = 0;
  for (int i = 0; i < nLen;) {
    if (p[i] == u'&' && i + 1 < nLen && p[i + 1] == u'#') {
      i += 2;
      uint32_t nValue = 0;  // wraps: only the low 16 bits are kept
      for (; i < nLen && p[i] >= u'0' && p[i] <= u'9'; ++i) nValue = nValue * 10 + (p[i] - u'0');
      if (i < nLen && p[i] == u';') ++i;
      pOut[nOut++] = static_cast<char16_t>(nValue & 0xFFFF);
    } else {
      pOut[nOut++] = p[i++];
    }
  }
  pOut[nOut] = 0;
  s.ReleaseBuffer(-1);
  return s;
}

bool TavIsByteStringW(const TAV::CStringT<char16_t>& str) {
  return AllUnits(str, [](unsigned u) { return u < 256; });
}

bool TavIsAsciiString(const TAV::CStringT<char>& str) {
  return AllUnits(str, [](unsigned u) { return u < 0x80; });
}

bool TavIsAsciiAndPrintableString(const TAV::CStringT<char>& str) {
  return AllUnits(str, [](unsigned u) { return u >= 0x20 && u <= 0x7F; });
}

bool TavIsPrintableString(const TAV::CStringT<char>& str) {
  return AllUnits(str, [](unsigned u) { return u >= 0x20; });
}

bool TavIsPrintableString(const TAV::CStringT<char>& str, TAV::CStringT<char>& sErr) {
  const char* p = str.GetRawString();
  for (int i = 0; i < str.GetLength(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(p[i]);
    if (ch < 0x20) {
      sErr.Format("String contains unprintable character 0x%02X", ch);
      return false;
    }
  }
  return true;
}

bool TavIsFormString(const TAV::CStringT<char>& str, TAV::CStringT<char>& sErr) {
  const char* p = str.GetRawString();
  const int nLen = str.GetLength();
  if (nLen >= 14 && p[0] == 'S' && p[nLen - 7] == '_' && p[nLen - 14] == '-') return true;
  for (int i = 0; i < nLen; ++i) {
    const unsigned char ch = static_cast<unsigned char>(p[i]);
    if (!IsFormByte(ch)) {
      sErr.Format("String contains bad char 0x%02X", ch);
      return false;
    }
  }
  return true;
}

bool TavIsGoodCppIdentifier(const TAV::CStringT<char>& str) {
  const char* p = str.GetRawString();
  const int nLen = str.GetLength();
  if (nLen == 0) return false;
  for (int i = 0; i < nLen; ++i) {
    const char ch = p[i];
    const bool bLetter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
    const bool bDigit = ch >= '0' && ch <= '9';
    if (!bLetter && !(bDigit && i > 0)) return false;
  }
  return true;
}
