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

#include "portable/core/tav-conv-string.h"
#include "portable/core/tav-utf.h"

namespace {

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
  const int nNeeded = _TavConvertRuns<char, char16_t>(p, nCount, nullptr, -1, TavUtf8ToWChar,
                                                      &eResult, &nErrPos, 0);
  TAV::CStringT<char16_t> strTemp;
  int nDone = 0;
  if (eResult == TavUtfConv_Ok) {
    char16_t* pBuf = strTemp.GetBuffer(nNeeded);
    if (pBuf == nullptr) {
      // Out of memory: the string class has nothing to report it with here.
      sErr = "out of memory";
      return false;
    }
    nDone = _TavConvertRuns(p, nCount, pBuf, nNeeded + 1, TavUtf8ToWChar, &eResult, &nErrPos, 0);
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

void QzUtf8ArrayToUnicode(const char* p, int nCount, TAV::CStringT<char16_t>& strOut) {
  const int n = nCount < 0 ? static_cast<int>(tav_strlen(p))
                           : static_cast<int>(tav_strnlen(p, static_cast<unsigned long>(nCount)));
  strOut = _ConvToStringObj<char, TAV::CStringT<char16_t>, 0>(p, n, TavUtf8ToWChar);
}

TAV::CStringT<char16_t> QzUtf8ToUnicode(const TAV::CStringT<char>& str) {
  TAV::CStringT<char16_t> strOut;
  TAV::CStringT<char> sErr;
  if (!GfUtf8ToUnicode(str, strOut, sErr)) return GfExpandCharToUnicode(str);
  return strOut;
}
