// tav-codepage.cpp: code-page conversions through iconv, the code page
// table and the fixed Windows-1252 mapping.
//
// One iconv call converts the whole input into a buffer sized for the worst
// case (one UTF-16 unit per input byte, four UTF-8 bytes per input byte), so
// no retry loop is needed; iconv leaves what it converted before a rejected
// sequence in the buffer, which the partial mode keeps. After the call the
// converter is flushed, so that a character it held back is not lost.
#include "portable/core/tav-codepage.h"

#include <iconv.h>

#include <cerrno>
#include <climits>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"

namespace {

struct CodePageRow {
  const char* pszName;
  int nNumber;
};

const CodePageRow g_CodePages[] = {
    {"shift_jis", 932},     {"GB2312", 936},        {"ks_c_5601-1987", 949},
    {"big5", 950},          {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254},
    {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258}, {"us-ascii", 20127},    {"koi8-r", 20866},
    {"iso-8859-9", 28599},  {"iso-2022-jp", 50220}, {"", 0},
};

// Windows-1252 bytes 0x80 to 0x9F; the unassigned ones map to themselves.
struct Cp1252Pair {
  unsigned char byte;
  char16_t unit;
};
const Cp1252Pair perv_cp1252[32] = {
    {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026},
    {0x86, 0x2020}, {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
    {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, 0x2018},
    {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
    {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A}, {0x9C, 0x0153}, {0x9D, 0x009D},
    {0x9E, 0x017E}, {0x9F, 0x0178},
};

// The C library's name for a table name it does not know itself.
const char* IconvName(const char* pszName) {
  if (tav_stricmp(pszName, "ks_c_5601-1987") == 0) return "CP949";
  return pszName;
}

// One iconv call from `pszFrom` to `pszTo` over `nIn` bytes into `pOut`
// of `nOutBytes`; returns the bytes produced, or -1 with `nErrno` set when
// iconv reported an error (what it produced before is still counted in
// `nProduced`). False when the converter cannot be opened.
bool RunIconv(const char* pszTo, const char* pszFrom, const char* pIn, size_t nIn, char* pOut,
              size_t nOutBytes, size_t& nProduced, int& nErrno, TAV::CStringT<char>& sErr) {
  iconv_t cd = iconv_open(pszTo, pszFrom);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    sErr = GetLastErrorMessage();
    return false;
  }
  char* pInNext = const_cast<char*>(pIn);
  char* pOutNext = pOut;
  size_t nOutLeft = nOutBytes;
  nErrno = 0;
  if (iconv(cd, &pInNext, &nIn, &pOutNext, &nOutLeft) == static_cast<size_t>(-1)) {
    nErrno = errno;
  } else if (iconv(cd, nullptr, nullptr, &pOutNext, &nOutLeft) == static_cast<size_t>(-1)) {
    // Converters that hold back a character to combine it with the next
    // one (Windows-1255, Windows-1258) give it up only when flushed.
    nErrno = errno;
  }
  iconv_close(cd);
  nProduced = nOutBytes - nOutLeft;
  return true;
}

}  // namespace

const char* TavGetCodePageByNum(int nCodePage) {
  for (const CodePageRow& row : g_CodePages) {
    if (row.nNumber == nCodePage) return row.pszName;
  }
  return nullptr;
}

int TavGetCodePageNumByName(const char* pszName) {
  if (pszName == nullptr || *pszName == 0) return 0;
  for (const CodePageRow& row : g_CodePages) {
    if (tav_stricmp(row.pszName, pszName) == 0) return row.nNumber;
  }
  return 0;
}

bool GfCodePageToUnicode(const char* p, int nCount, int nCodePage, bool bAcceptPartial,
                         TAV::CStringT<char16_t>& strOut, TAV::CStringT<char>& sErr) {
  if (nCount <= 0 || p == nullptr || p[0] == 0) {
    strOut.Empty();
    return true;
  }
  if (nCodePage == 0 || nCodePage == 65001) return GfUtf8ToUnicode(p, nCount, strOut, sErr);
  const char* pszName = TavGetCodePageByNum(nCodePage);
  if (pszName == nullptr) {
    sErr.Format("Unknown or unsupported ANSI code page: %d", nCodePage);
    return false;
  }
  TAV::CStringT<char16_t> strResult;
  char16_t* pBuf = strResult.GetBuffer(nCount + 1);
  if (pBuf == nullptr) {
    sErr = "out of memory";
    return false;
  }
  size_t nProduced = 0;
  int nErrno = 0;
  if (!RunIconv("UTF-16LE", IconvName(pszName), p, static_cast<size_t>(nCount),
                reinterpret_cast<char*>(pBuf), 2 * static_cast<size_t>(nCount) + 2, nProduced,
                nErrno, sErr)) {
    strResult.ReleaseBuffer(0);
    return false;
  }
  const int nUnits = static_cast<int>(nProduced / 2);
  if (nErrno == 0 || (bAcceptPartial && nUnits > 0)) {
    strResult.ReleaseBufferSetLength(nUnits);
    strOut = strResult;
    return true;
  }
  strResult.ReleaseBuffer(0);
  sErr = GetSystemErrorMessage(static_cast<unsigned int>(nErrno));
  strOut.Empty();
  return false;
}

bool GfCodePageToUnicode(const TAV::CStringT<char>& str, int nCodePage, bool bAcceptPartial,
                         TAV::CStringT<char16_t>& strOut, TAV::CStringT<char>& sErr) {
  return GfCodePageToUnicode(str.GetRawString(), str.GetLength(), nCodePage, bAcceptPartial, strOut,
                             sErr);
}

bool GfCodePageWToUnicode(const TAV::CStringT<char16_t>& str, int nCodePage, bool bAcceptPartial,
                          TAV::CStringT<char16_t>& strOut, TAV::CStringT<char>& sErr) {
  return GfCodePageToUnicode(GfTruncateUnicodeToChar(str), nCodePage, bAcceptPartial, strOut, sErr);
}

bool TavCodePageToUnicode(const TAV::CStringT<char>& sSource, const TAV::CStringT<char>& sCharset,
                          bool bAcceptPartial, TAV::CStringT<char>& sOut,
                          TAV::CStringT<char>& sErr) {
  const int nLen = sSource.GetLength();
  if (nLen > (INT_MAX - 5) / 4) {
    sErr = "text too long for conversion";
    return false;
  }
  TAV::CStringT<char> sResult;
  char* pBuf = sResult.GetBuffer(4 * nLen + 5);
  if (pBuf == nullptr) {
    sErr = "out of memory";
    return false;
  }
  size_t nProduced = 0;
  int nErrno = 0;
  if (!RunIconv("UTF-8", IconvName(sCharset.GetRawString()), sSource.GetRawString(),
                static_cast<size_t>(nLen), pBuf, 4 * static_cast<size_t>(nLen) + 4, nProduced,
                nErrno, sErr)) {
    sResult.ReleaseBuffer(0);
    return false;
  }
  if (nErrno == 0 || (bAcceptPartial && nProduced > 0)) {
    sResult.ReleaseBufferSetLength(static_cast<int>(nProduced));
    sOut = sResult;
    return true;
  }
  sResult.ReleaseBuffer(0);
  sErr = GetSystemErrorMessage(static_cast<unsigned int>(nErrno));
  sOut.Empty();
  return false;
}

TAV::CStringT<char> GfUnicodeToCodePage(const TAV::CStringT<char16_t>& str, int nCodePage) {
  if (nCodePage == 0 || nCodePage == 65001) return GfUnicodeToUtf8(str);
  TAV_ASSERT_EX(false, 0, "FALSE", 1);
  return GfTruncateUnicodeToChar(str);
}

TAV::CStringT<char16_t> GfUnicodeToCodePageW(const TAV::CStringT<char16_t>& str, int nCodePage) {
  return GfExpandCharToUnicode(GfUnicodeToCodePage(str, nCodePage));
}

char16_t TavCp1252ToUnicode(unsigned char b) {
  return b >= 0x80 && b <= 0x9F ? perv_cp1252[b - 0x80].unit : static_cast<char16_t>(b);
}

bool TavUnicodeToCp1252(char16_t ch, unsigned char& b) {
  b = 0;
  if (ch <= 0xFF && !(ch >= 0x80 && ch <= 0x9F && perv_cp1252[ch - 0x80].unit != ch)) {
    b = static_cast<unsigned char>(ch);
    return true;
  }
  for (const Cp1252Pair& pair : perv_cp1252) {
    if (pair.unit == ch) {
      b = pair.byte;
      return true;
    }
  }
  return false;
}

TAV::CStringT<char16_t> CA2CT(const TAV::CStringT<char>& str, int /*nCodePage*/) {
  const int nLen = str.GetLength();
  TAV::CStringT<char16_t> strOut;
  char16_t* pOut = strOut.GetBufferSetLength(nLen);
  if (pOut == nullptr) return strOut;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(str.GetRawString());
  for (int i = 0; i < nLen; ++i) pOut[i] = TavCp1252ToUnicode(p[i]);
  return strOut;
}

TAV::CStringT<char> CT2CA(const TAV::CStringT<char16_t>& str, int /*nCodePage*/) {
  const int nLen = str.GetLength();
  TAV::CStringT<char> sOut;
  char* pOut = sOut.GetBufferSetLength(nLen);
  if (pOut == nullptr) return sOut;
  const char16_t* p = str.GetRawString();
  for (int i = 0; i < nLen; ++i) {
    // A unit up to 0xFF is its own byte, whatever the table says of it.
    unsigned char b = static_cast<unsigned char>(p[i]);
    if (p[i] > 0xFF) TavUnicodeToCp1252(p[i], b);
    pOut[i] = static_cast<char>(b);
  }
  return sOut;
}
