// tav-encode-base64.cpp: the Base64 engine over caller buffers and the
// string functions built on it.
//
// Every decoding string function first makes a counting call, then gives
// room for exactly that many bytes and decodes: the decoder never needs to
// guess, and the too-small-buffer path of the engine stays a caller error
// that the library itself never reaches.
#include "portable/crypto/tav-encode.h"

#include <climits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"

namespace {

const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kLineLength = 76;

// The string functions use these two forms only.
unsigned int StringFlags(bool bUrlSafe) {
  return bUrlSafe ? (TavBase64Flag_NoPad | TavBase64Flag_NoLineBreaks | TavBase64Flag_UrlSafe)
                  : TavBase64Flag_NoLineBreaks;
}

// The exact count of alphabet and padding characters for n bytes.
long long EncodedChars(long long n, unsigned int dwFlags) {
  const long long nRest = n % 3;
  long long nChars = n / 3 * 4;
  if (nRest != 0) nChars += (dwFlags & TavBase64Flag_NoPad) ? nRest + 1 : 4;
  return nChars;
}

// The CR LF pairs between lines of 76 characters; none after the last line.
long long LineBreakChars(long long nChars, unsigned int dwFlags) {
  if ((dwFlags & TavBase64Flag_NoLineBreaks) || nChars == 0) return 0;
  return (nChars - 1) / kLineLength * 2;
}

// Puts characters into the output, starting a new line every 76.
class CBase64Writer {
 public:
  CBase64Writer(char* pOut, bool bLineBreaks) : m_p(pOut), m_bLineBreaks(bLineBreaks) {}
  void Put(char ch) {
    if (m_bLineBreaks && m_nColumn == kLineLength) {
      *m_p++ = '\r';
      *m_p++ = '\n';
      m_nColumn = 0;
    }
    *m_p++ = ch;
    ++m_nColumn;
  }

 private:
  char* m_p;
  bool m_bLineBreaks;
  int m_nColumn = 0;
};

// The first nChars 6-bit values of the 24-bit group, high bits first.
void PutGroup(CBase64Writer& w, const char* pAlphabet, unsigned int nGroup, int nChars) {
  for (int i = 0; i < nChars; ++i) w.Put(pAlphabet[(nGroup >> (18 - 6 * i)) & 0x3F]);
}

// The number of bytes `Base64Decode` makes of the text.
int CountDecoded(const char* pText, int nLength) {
  int nCount = 0;
  Base64Decode(pText, nLength, nullptr, &nCount);
  return nCount;
}

// Decodes the text into a fresh string, so that the caller's output may be
// the very string the text lives in.
TAV::CStringT<char> DecodeToString(const char* pText, int nLength) {
  TAV::CStringT<char> sOut;
  const int nCount = CountDecoded(pText, nLength);
  if (nCount == 0) return sOut;
  char* p = sOut.GetBuffer(nCount);
  if (p == nullptr) TAV::ThrowMemoryException();
  int nRoom = nCount;
  Base64Decode(pText, nLength, reinterpret_cast<unsigned char*>(p), &nRoom);
  sOut.ReleaseBufferSetLength(nCount);
  return sOut;
}

}  // namespace

const char* GetBase64EncodingTable(unsigned int dwFlags) {
  return (dwFlags & TavBase64Flag_UrlSafe) ? kUrlSafeAlphabet : kStandardAlphabet;
}

int DecodeBase64Char(unsigned int ch) {
  if (ch >= 'A' && ch <= 'Z') return int(ch - 'A');
  if (ch >= 'a' && ch <= 'z') return int(ch - 'a') + 26;
  if (ch >= '0' && ch <= '9') return int(ch - '0') + 52;
  if (ch == '+' || ch == '-') return 62;
  if (ch == '/' || ch == '_') return 63;
  return -1;
}

int Base64EncodeGetRequiredLength(int nSrcLen, unsigned int dwFlags) {
  if (nSrcLen < 0) return -1;
  const long long n = nSrcLen;
  long long b = 4 * n / 3;
  if (!(dwFlags & TavBase64Flag_NoPad)) b += n % 3;
  long long c = (b + 3) / 4 * 4;
  // Room for the line breaks is counted on the length before rounding.
  if (!(dwFlags & TavBase64Flag_NoLineBreaks)) c += 2 * (b / kLineLength) + 2;
  return c > INT_MAX ? -1 : int(c);
}

bool Base64Encode(const unsigned char* pbSrc, int nSrcLen, char* szDest, int* pnDestLen,
                  unsigned int dwFlags) {
  if (pnDestLen == nullptr || nSrcLen < 0) return false;
  const long long nChars = EncodedChars(nSrcLen, dwFlags);
  const long long nTotal = nChars + LineBreakChars(nChars, dwFlags);
  if (nTotal > *pnDestLen) return false;
  if (nTotal > 0 && (pbSrc == nullptr || szDest == nullptr)) return false;

  const char* pAlphabet = GetBase64EncodingTable(dwFlags);
  CBase64Writer w(szDest, !(dwFlags & TavBase64Flag_NoLineBreaks));
  int i = 0;
  for (; i + 3 <= nSrcLen; i += 3) {
    PutGroup(w, pAlphabet,
             (unsigned(pbSrc[i]) << 16) | (unsigned(pbSrc[i + 1]) << 8) | pbSrc[i + 2], 4);
  }
  const int nRest = nSrcLen - i;
  if (nRest > 0) {
    unsigned int nGroup = unsigned(pbSrc[i]) << 16;
    if (nRest == 2) nGroup |= unsigned(pbSrc[i + 1]) << 8;
    PutGroup(w, pAlphabet, nGroup, nRest + 1);
    if (!(dwFlags & TavBase64Flag_NoPad)) {
      for (int k = nRest + 1; k < 4; ++k) w.Put('=');
    }
  }
  *pnDestLen = int(nTotal);
  return true;
}

bool Base64Decode(const char* szSrc, int nSrcLen, unsigned char* pbDest, int* pnDestLen) {
  if (pnDestLen == nullptr || (nSrcLen > 0 && szSrc == nullptr)) return false;
  const int nRoom = pbDest != nullptr ? *pnDestLen : 0;
  int nOut = 0;
  bool bOverflow = false;
  int i = 0;
  while (i < nSrcLen && szSrc[i] != '\0') {
    unsigned int nGroup = 0;
    int nGot = 0;
    while (nGot < 4 && i < nSrcLen) {
      const int nValue = DecodeBase64Char(static_cast<unsigned char>(szSrc[i++]));
      if (nValue < 0) continue;
      nGroup = (nGroup << 6) | unsigned(nValue);
      ++nGot;
    }
    const int nBytes = nGot > 1 ? nGot - 1 : 0;
    nGroup <<= 6 * (4 - nGot);
    if (pbDest != nullptr && !bOverflow) {
      if (nBytes > nRoom - nOut) {
        bOverflow = true;
      } else {
        for (int k = 0; k < nBytes; ++k) pbDest[nOut + k] = (unsigned char)(nGroup >> (16 - 8 * k));
      }
    }
    nOut += nBytes;
  }
  *pnDestLen = nOut;
  if (bOverflow) {
    TAV_ASSERT_EX(false, 0, "false", 1);
    return false;
  }
  return pbDest != nullptr || nOut == 0;
}

TAV::CStringT<char> TavBase64EncodeBinary(const void* pData, int nCount, bool bUrlSafe) {
  const unsigned int dwFlags = StringFlags(bUrlSafe);
  const int nRequired = Base64EncodeGetRequiredLength(nCount, dwFlags);
  bool bc = false;
  TAV::CStringT<char> sOut;
  if (nRequired >= 0) {
    char* p = sOut.GetBuffer(nRequired);
    if (p == nullptr) TAV::ThrowMemoryException();
    int nWritten = nRequired;
    bc = Base64Encode(static_cast<const unsigned char*>(pData), nCount, p, &nWritten, dwFlags);
    sOut.ReleaseBufferSetLength(bc ? nWritten : 0);
  }
  TAV_ASSERT(bc);
  if (!bc) return TAV::CStringT<char>("--cannot encode base64--");
  return sOut;
}

TAV::CStringT<char> TavBase64Encode(const TAV::CStringT<char>& str, bool bUrlSafe) {
  return TavBase64EncodeBinary(str.GetRawString(), str.GetLength(), bUrlSafe);
}

TAV::CStringT<char> TavBase64Encode(const TAV::CStringT<char16_t>& str, bool bUrlSafe) {
  return TavBase64Encode(GfUnicodeToUtf8(str), bUrlSafe);
}

bool TavBase64DecodeBinary(const TAV::CStringT<char>& sText, TAV::CTavArray<unsigned char>& arr) {
  const int nCount = CountDecoded(sText.GetRawString(), sText.GetLength());
  if (!arr.SetCount(size_t(nCount))) TAV::ThrowMemoryException();
  if (nCount > 0) {
    int nRoom = nCount;
    Base64Decode(sText.GetRawString(), sText.GetLength(), arr.GetData(), &nRoom);
  }
  return true;
}

bool TavBase64DecodeBinary(const void* pText, int nLength, TAV::CStringT<char>& sOut) {
  sOut = DecodeToString(static_cast<const char*>(pText), nLength);
  return true;
}

TAV::CStringT<char> TavBase64Decode8(const TAV::CStringT<char>& sText) {
  return DecodeToString(sText.GetRawString(), sText.GetLength());
}

bool TavBase64Decode8(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut) {
  sOut = DecodeToString(sText.GetRawString(), sText.GetLength());
  return true;
}

TAV::CStringT<char16_t> TavBase64Decode16(const TAV::CStringT<char>& sText) {
  TAV::CStringT<char16_t> sOut;
  TAV::CStringT<char> sErr;
  if (!GfUtf8ToUnicode(TavBase64Decode8(sText), sOut, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return TAV::CStringT<char16_t>();
  }
  return sOut;
}
