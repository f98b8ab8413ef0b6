// tav-string-util-utf.cpp: UTF-8 / UTF-16 conversions of whole strings.
//
// Built on the buffer converters of tav-utf.h. Each conversion measures
// first and then converts into a string buffer of exactly that size, so it
// allocates once. The lenient forms ask the converter for no error
// position, which makes it replace bad input by U+FFFD and go on; the strict
// form asks for one and fails at the first bad character.
#include "portable/core/tav-string-util.h"

#include "portable/core/tav-utf.h"

namespace {

// Measure, then convert into a buffer of the measured length. A null source
// or one whose first unit is NUL gives the empty string whatever the count;
// a negative count converts up to the first NUL. When the buffer cannot be
// had, the result stays empty.
template <typename TSrc, typename TDst, typename TConv>
TAV::CStringT<TDst> ConvToString(const TSrc* pSrc, int nCount, TConv pfnConvert, int nFlags) {
  TAV::CStringT<TDst> s;
  if (pSrc == nullptr || *pSrc == 0) return s;
  if (nCount < 0) nCount = static_cast<int>(tav_strlen(pSrc));
  const int nNeeded = pfnConvert(pSrc, nCount, nullptr, -1, nullptr, nullptr, nFlags);
  if (nNeeded <= 0) return s;
  TDst* pBuf = s.GetBufferSetLength(nNeeded);
  if (pBuf == nullptr) return s;
  pfnConvert(pSrc, nCount, pBuf, nNeeded + 1, nullptr, nullptr, nFlags);
  return s;
}

// Flag of the UTF-8 decoders: accept surrogate halves encoded one by one.
constexpr int kAcceptEncodedSurrogates = 1;

}  // namespace

TAV::CStringT<char> GfUnicodeToUtf8(const TAV::CStringT<char16_t>& str) {
  return ConvToString<char16_t, char>(str.GetRawString(), str.GetLength(), TavWCharToUtf8, 0);
}

TAV::CStringT<char> GfUnicodeToUtf8(const char16_t* p, int nCount) {
  return ConvToString<char16_t, char>(p, nCount, TavWCharToUtf8, 0);
}

TAV::CStringT<char16_t> GfUtf8ToUnicode(const TAV::CStringT<char>& str) {
  return ConvToString<char, char16_t>(str.GetRawString(), str.GetLength(), TavUtf8ToWChar,
                                      kAcceptEncodedSurrogates);
}

TAV::CStringT<char16_t> GfUtf8ToUnicode(const char* psz) {
  return ConvToString<char, char16_t>(psz, -1, TavUtf8ToWChar, kAcceptEncodedSurrogates);
}

bool GfUtf8ToUnicode(const char* p, int nCount, TAV::CStringT<char16_t>& strOut,
                     TAV::CStringT<char>& sErr) {
  if (nCount < 0) nCount = static_cast<int>(tav_strlen(p));
  if (nCount == 0 || p == nullptr) {
    strOut.Empty();
    return true;
  }
  EnTavUtfConversionResult eResult = TavUtfConv_Ok;
  int nErrPos = -1;
  const int nNeeded = TavUtf8ToWChar(p, nCount, nullptr, -1, &eResult, &nErrPos, 0);
  TAV::CStringT<char16_t> strTemp;
  int nDone = 0;
  if (eResult == TavUtfConv_Ok) {
    char16_t* pBuf = strTemp.GetBuffer(nNeeded);
    if (pBuf == nullptr) {
      // Out of memory: the string class has nothing to report it with here.
      sErr = "out of memory";
      return false;
    }
    nDone = TavUtf8ToWChar(p, nCount, pBuf, nNeeded + 1, &eResult, &nErrPos, 0);
  }
  if (eResult != TavUtfConv_Ok) {
    strTemp.Empty();
    // The buffer was measured, so only a bad or cut-off character can stop
    // the conversion.
    TAV_ASSERT_EX(eResult == TavUtfConv_Invalid || eResult == TavUtfConv_Incomplete, 0, "FALSE", 0);
    sErr.Format("bad UTF-8 sequence at pos %d in string %s", nErrPos,
                GfPrintableA(p, nCount).GetRawString());
    return false;
  }
  strTemp.ReleaseBuffer(nDone);
  strOut = strTemp;
  return true;
}

bool GfUtf8ToUnicode(const TAV::CStringT<char>& str, TAV::CStringT<char16_t>& strOut,
                     TAV::CStringT<char>& sErr) {
  return GfUtf8ToUnicode(str.GetRawString(), str.GetLength(), strOut, sErr);
}
