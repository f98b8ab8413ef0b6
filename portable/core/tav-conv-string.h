// tav-conv-string.h: the conversion front end that builds a string of one
// character type from a text of another through a buffer converter of
// tav-utf.h. Internal to the string-level conversions of this folder.
//
// The buffer converters end their input at a NUL unit; the front end walks
// a counted text run by run between its NULs, so that NUL units inside the
// count come through as NUL units of the result.
#pragma once

#include <type_traits>

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-utf.h"

// Runs `pfnConvert` over the first `nCount` units of `pSrc` one NUL-free run
// at a time and puts one NUL unit into the output for each NUL between the
// runs, so that a counted text keeps what follows an embedded NUL (the
// buffer converters themselves end their input at a NUL). With a null
// `pDst` it only measures; otherwise `nCapacity` is the room of `pDst`
// including the terminating NUL. Strict when `pnErrPos` is given: the first
// failing run stops the walk, and `*pnErrPos` is its error position in units
// of the whole source. Returns the units written or needed.
template <typename TSrc, typename TDst, typename TConv>
inline int _TavConvertRuns(const TSrc* pSrc, int nCount, TDst* pDst, int nCapacity,
                           TConv pfnConvert, EnTavUtfConversionResult* peResult, int* pnErrPos,
                           int nFlags) {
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
    if (pDst != nullptr) {
      if (nCapacity - nOut < 2) {  // no room for the NUL and a terminator
        if (peResult != nullptr) *peResult = TavUtfConv_OutputFull;
        if (pnErrPos != nullptr) *pnErrPos = j;
        return nOut;
      }
      pDst[nOut] = 0;
    }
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
      _TavConvertRuns<TSrc, TDst>(pSrc, nCount, nullptr, -1, pfnConvert, nullptr, nullptr, nOption);
  if (nNeeded <= 0) return s;
  TDst* pBuf = s.GetBufferSetLength(nNeeded);
  if (pBuf == nullptr) return s;
  _TavConvertRuns(pSrc, nCount, pBuf, nNeeded + 1, pfnConvert, nullptr, nullptr, nOption);
  return s;
}
