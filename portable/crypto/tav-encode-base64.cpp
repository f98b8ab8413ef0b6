// tav-encode-base64.cpp: the Base64 engine over caller buffers and the
// string functions built on it.
//
// Every decoding string function gives room for the most bytes the text
// could hold (three for every four characters) and decodes in one pass,
// then cuts the output to what it got: the too-small-buffer path of the
// engine stays a caller error that the library itself never reaches.
#include "portable/crypto/tav-encode.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"

namespace {

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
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

// The 6-bit value of each byte, -1 outside both alphabets ("+" and "-"
// are 62, "/" and "_" 63).
struct CDecodeTable {
  signed char aValue[256];
  constexpr CDecodeTable() : aValue() {
    for (int i = 0; i < 256; ++i) aValue[i] = -1;
    for (int i = 0; i < 64; ++i) {
      aValue[static_cast<unsigned char>(kStandardAlphabet[i])] = static_cast<signed char>(i);
      aValue[static_cast<unsigned char>(kUrlSafeAlphabet[i])] = static_cast<signed char>(i);
    }
  }
};
constexpr CDecodeTable kDecode;

inline int ValueOf(char ch) { return kDecode.aValue[static_cast<unsigned char>(ch)]; }

// The two characters of every 12-bit value, for one alphabet: a group of
// three bytes is two lookups.
struct CPairTable {
  char aPair[4096][2];
  constexpr explicit CPairTable(const char* pAlphabet) : aPair() {
    for (int i = 0; i < 4096; ++i) {
      aPair[i][0] = pAlphabet[i >> 6];
      aPair[i][1] = pAlphabet[i & 0x3F];
    }
  }
};
constexpr CPairTable kStandardPairs(kStandardAlphabet);
constexpr CPairTable kUrlSafePairs(kUrlSafeAlphabet);

// Writes the four characters of the three bytes at `p`.
inline char* PutQuad(char* pOut, const CPairTable& pairs, const unsigned char* p) {
  const unsigned int nGroup = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  memcpy(pOut, pairs.aPair[nGroup >> 12], 2);
  memcpy(pOut + 2, pairs.aPair[nGroup & 0xFFF], 2);
  return pOut + 4;
}

// The value of each byte in each of the four places of a group, shifted
// to its bits of the 24; bit 31 for a byte outside the alphabets, so that
// one test of the four values or-ed together finds any of them.
struct CPlaceTables {
  uint32_t aPlace[4][256];
  constexpr CPlaceTables() : aPlace() {
    for (int nPlace = 0; nPlace < 4; ++nPlace) {
      for (int ch = 0; ch < 256; ++ch) {
        const int nValue = CDecodeTable().aValue[ch];
        aPlace[nPlace][ch] = nValue < 0 ? 0x80000000u : uint32_t(nValue) << (18 - 6 * nPlace);
      }
    }
  }
};
constexpr CPlaceTables kPlaces;

// The 24 bits of the four characters at `p`, or bit 31 set when one of
// them is outside the alphabets.
inline uint32_t QuadValue(const char* p) {
  return kPlaces.aPlace[0][static_cast<unsigned char>(p[0])] |
         kPlaces.aPlace[1][static_cast<unsigned char>(p[1])] |
         kPlaces.aPlace[2][static_cast<unsigned char>(p[2])] |
         kPlaces.aPlace[3][static_cast<unsigned char>(p[3])];
}

// Decodes whole groups of four alphabet characters from `szSrc[i]` on
// while they and their three bytes fit (room `nRoom`, or no limit when
// only counting); stops before the first group holding anything else (a
// NUL, padding, a line break), which the careful path takes.
inline void DecodeQuads(const char* szSrc, int nSrcLen, unsigned char* pbDest, int nRoom, int& i,
                        int& nOut) {
  if (pbDest == nullptr) {
    while (i + 4 <= nSrcLen && !(QuadValue(szSrc + i) & 0x80000000u)) {
      i += 4;
      nOut += 3;
    }
    return;
  }
  while (i + 4 <= nSrcLen && nOut + 3 <= nRoom) {
    const uint32_t nGroup = QuadValue(szSrc + i);
    if (nGroup & 0x80000000u) return;
    pbDest[nOut] = static_cast<unsigned char>(nGroup >> 16);
    pbDest[nOut + 1] = static_cast<unsigned char>(nGroup >> 8);
    pbDest[nOut + 2] = static_cast<unsigned char>(nGroup);
    i += 4;
    nOut += 3;
  }
}

// The most bytes `Base64Decode` can make of `nLength` characters.
int MaxDecoded(int nLength) {
  if (nLength <= 0) return 0;
  const int nRest = nLength % 4;
  return nLength / 4 * 3 + (nRest > 1 ? nRest - 1 : 0);
}

// Decodes the text into a fresh string, so that the caller's output may be
// the very string the text lives in.
TAV::CStringT<char> DecodeToString(const char* pText, int nLength) {
  TAV::CStringT<char> sOut;
  const int nMost = MaxDecoded(nLength);
  if (nMost == 0) return sOut;
  char* p = sOut.GetBuffer(nMost);
  if (p == nullptr) TAV::ThrowMemoryException();
  int nCount = nMost;
  Base64Decode(pText, nLength, reinterpret_cast<unsigned char*>(p), &nCount);
  sOut.ReleaseBufferSetLength(nCount);
  return sOut;
}

}  // namespace

const char* GetBase64EncodingTable(unsigned int dwFlags) {
  return (dwFlags & TavBase64Flag_UrlSafe) ? kUrlSafeAlphabet : kStandardAlphabet;
}

int DecodeBase64Char(unsigned int ch) { return ch < 256 ? kDecode.aValue[ch] : -1; }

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
  const CPairTable& pairs = (dwFlags & TavBase64Flag_UrlSafe) ? kUrlSafePairs : kStandardPairs;
  const bool bLineBreaks = !(dwFlags & TavBase64Flag_NoLineBreaks);
  // A line of 76 characters holds 19 whole groups.
  constexpr int kGroupsPerLine = kLineLength / 4;
  char* p = szDest;
  int i = 0;
  int nInLine = 0;
  if (!bLineBreaks) {
    for (; i + 3 <= nSrcLen; i += 3) p = PutQuad(p, pairs, pbSrc + i);
  } else {
    for (; i + 3 <= nSrcLen; i += 3) {
      if (nInLine == kGroupsPerLine) {
        *p++ = '\r';
        *p++ = '\n';
        nInLine = 0;
      }
      p = PutQuad(p, pairs, pbSrc + i);
      ++nInLine;
    }
  }
  const int nRest = nSrcLen - i;
  if (nRest > 0) {
    if (bLineBreaks && nInLine == kGroupsPerLine) {
      *p++ = '\r';
      *p++ = '\n';
    }
    unsigned int nGroup = unsigned(pbSrc[i]) << 16;
    if (nRest == 2) nGroup |= unsigned(pbSrc[i + 1]) << 8;
    *p++ = pAlphabet[nGroup >> 18];
    *p++ = pAlphabet[(nGroup >> 12) & 0x3F];
    if (nRest == 2) *p++ = pAlphabet[(nGroup >> 6) & 0x3F];
    if (!(dwFlags & TavBase64Flag_NoPad)) {
      for (int k = nRest + 1; k < 4; ++k) *p++ = '=';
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
    if (!bOverflow) {
      DecodeQuads(szSrc, nSrcLen, pbDest, nRoom, i, nOut);
      if (i >= nSrcLen || szSrc[i] == '\0') break;
    }
    // One group the careful way: characters outside the alphabets are
    // skipped, and the text may end inside it.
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
  const int nMost = MaxDecoded(sText.GetLength());
  if (!arr.SetCount(size_t(nMost))) TAV::ThrowMemoryException();
  if (nMost > 0) {
    int nCount = nMost;
    Base64Decode(sText.GetRawString(), sText.GetLength(), arr.GetData(), &nCount);
    arr.SetCount(size_t(nCount));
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
