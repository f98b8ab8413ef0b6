// tav-string-util-utf.cpp: UTF-8 / UTF-16 conversions of whole strings.
//
// Built on the buffer converters of tav-utf.h. Each conversion measures
// first and then converts into a string buffer of exactly that size, so it
// allocates once. The lenient forms ask the converter for no error
// position, which makes it replace bad input by U+FFFD and go on; the strict
// form asks for one and fails at the first bad character. The buffer
// converters end their input at a NUL unit, so a counted text is converted
// run by run between its NULs, which come through unchanged.
#include "portable/core/tav-string-util.h"

#include "portable/core/tav-utf.h"

#include <type_traits>

namespace {

// Runs `pfnConvert` over the first `nCount` units of `pSrc` one NUL-free run
// at a time and puts one NUL unit into the output for each NUL between the
// runs, so that a counted text keeps what follows an embedded NUL (the
// buffer converters themselves end their input at a NUL). With a null
// `pDst` it only measures; otherwise `nCapacity` is the room of `pDst`
// including the terminating NUL. Strict when `pnErrPos` is given: the first
// failing run stops the walk, and `*pnErrPos` is its error position in units
// of the whole source. Returns the units written or needed.
template <typename TSrc, typename TDst, typename TConv>
int ConvertRuns(const TSrc* pSrc, int nCount, TDst* pDst, int nCapacity, TConv pfnConvert,
                EnTavUtfConversionResult* peResult, int* pnErrPos, int nFlags) {
  if (peResult != nullptr) *peResult = TavUtfConv_Ok;
  if (pnErrPos != nullptr) *pnErrPos = -1;
  int nOut = 0;
  int i = 0;
  while (i < nCount) {
    int j = i;
    while (j < nCount && pSrc[j] != 0) ++j;
    if (j > i) {
      EnTavUtfConversionResult eRun = TavUtfConv_Ok;
      int nRunErrPos = -1;
      nOut += pfnConvert(pSrc + i, j - i, pDst == nullptr ? nullptr : pDst + nOut,
                         pDst == nullptr ? -1 : nCapacity - nOut, &eRun,
                         pnErrPos == nullptr ? nullptr : &nRunErrPos, nFlags);
      if (eRun != TavUtfConv_Ok) {
        if (peResult != nullptr) *peResult = eRun;
        if (pnErrPos != nullptr) *pnErrPos = i + nRunErrPos;
        return nOut;
      }
    }
    if (j == nCount) break;
    if (pDst != nullptr) pDst[nOut] = 0;
    ++nOut;
    i = j + 1;
  }
  if (pDst != nullptr && nCapacity > nOut) pDst[nOut] = 0;
  return nOut;
}

// The conversion front end: measure, then convert into a buffer of exactly
// the measured length. A null source or one whose first unit is NUL gives
// the empty string whatever the count; a negative count converts up to the
// first NUL; a count converts that many units, NUL units included. The
// option is passed to the converter as its flags. Conversion errors are not
// asked for: bad input becomes U+FFFD. When the buffer cannot be had, the
// result stays empty.
template <typename TSrc, typename TDstString, int nOption, typename TConv>
TDstString _ConvToStringObj(const TSrc* pSrc, int nCount, TConv pfnConvert) {
  TDstString s;
  if (pSrc == nullptr || *pSrc == 0) return s;
  if (nCount < 0) nCount = static_cast<int>(tav_strlen(pSrc));
  using TDst = std::remove_pointer_t<decltype(s.GetBuffer(0))>;
  const int nNeeded =
      ConvertRuns<TSrc, TDst>(pSrc, nCount, nullptr, -1, pfnConvert, nullptr, nullptr, nOption);
  if (nNeeded <= 0) return s;
  TDst* pBuf = s.GetBufferSetLength(nNeeded);
  if (pBuf == nullptr) return s;
  ConvertRuns(pSrc, nCount, pBuf, nNeeded + 1, pfnConvert, nullptr, nullptr, nOption);
  return s;
}

// Option of the UTF-8 decoders: accept surrogate halves encoded one by one.
constexpr int kAcceptEncodedSurrogates = 1;

}  // namespace

TAV::CStringT<char> GfUnicodeToUtf8(const TAV::CStringT<char16_t>& str) {
  return _ConvToStringObj<char16_t, TAV::CStringT<char>, 0>(str.GetRawString(), str.GetLength(),
                                                            TavWCharToUtf8);
}

TAV::CStringT<char> GfUnicodeToUtf8(const char16_t* p, int nCount) {
  return _ConvToStringObj<char16_t, TAV::CStringT<char>, 0>(p, nCount, TavWCharToUtf8);
}

TAV::CStringT<char16_t> GfUtf8ToUnicode(const TAV::CStringT<char>& str) {
  return _ConvToStringObj<char, TAV::CStringT<char16_t>, kAcceptEncodedSurrogates>(
      str.GetRawString(), str.GetLength(), TavUtf8ToWChar);
}

TAV::CStringT<char16_t> GfUtf8ToUnicode(const char* psz) {
  return _ConvToStringObj<char, TAV::CStringT<char16_t>, kAcceptEncodedSurrogates>(psz, -1,
                                                                                   TavUtf8ToWChar);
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
  const int nNeeded =
      ConvertRuns<char, char16_t>(p, nCount, nullptr, -1, TavUtf8ToWChar, &eResult, &nErrPos, 0);
  TAV::CStringT<char16_t> strTemp;
  int nDone = 0;
  if (eResult == TavUtfConv_Ok) {
    char16_t* pBuf = strTemp.GetBuffer(nNeeded);
    if (pBuf == nullptr) {
      // Out of memory: the string class has nothing to report it with here.
      sErr = "out of memory";
      return false;
    }
    nDone = ConvertRuns(p, nCount, pBuf, nNeeded + 1, TavUtf8ToWChar, &eResult, &nErrPos, 0);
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
