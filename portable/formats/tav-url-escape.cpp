// tav-url-escape.cpp: decoding of percent and "\u" escapes (the encoding
// is in tav-url-escape-out.cpp).
#include "portable/formats/tav-url.h"

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"

namespace {

// Reads up to `nMax` hexadecimal digits at `i` into `nValue`; returns how
// many it read.
int ReadHex(const TAV::CStringT<char>& s, int i, int nMax, unsigned int& nValue) {
  int nDigits = 0;
  nValue = 0;
  while (nDigits < nMax && i + nDigits < s.GetLength()) {
    int nHex = TavHexDigitValue(static_cast<unsigned char>(s[i + nDigits]));
    if (nHex < 0) break;
    nValue = nValue * 16 + static_cast<unsigned int>(nHex);
    nDigits++;
  }
  return nDigits;
}

}  // namespace

TAV::CStringT<char> GfUrlUnEscape8(const TAV::CStringT<char>& sText) {
  const int nLength = sText.GetLength();
  int iFirst = 0;
  while (iFirst < nLength && sText[iFirst] != '%' &&
         !(sText[iFirst] == '\\' && iFirst + 1 < nLength && sText[iFirst + 1] == 'u')) {
    iFirst++;
  }
  if (iFirst == nLength) return sText;
  TAV::CStringT<char> sOut(sText.GetRawString(), iFirst);
  for (int i = iFirst; i < nLength;) {
    char ch = sText[i];
    unsigned int nValue;
    if (ch == '%') {
      int nDigits = ReadHex(sText, i + 1, 2, nValue);
      if (nDigits > 0) {
        sOut.AppendChar(static_cast<char>(nValue));
      } else if (i + 1 < nLength && sText[i + 1] == '%') {
        sOut.AppendChar('%');
      }
      i += 1 + nDigits;
    } else if (ch == '\\' && i + 1 < nLength && sText[i + 1] == 'u') {
      int nDigits = ReadHex(sText, i + 2, 4, nValue);
      sOut.AppendChar(nDigits > 0 && nValue < 256 ? static_cast<char>(nValue) : '?');
      i += 2 + nDigits;
    } else {
      sOut.AppendChar(ch);
      i++;
    }
  }
  return sOut;
}

TAV::CStringT<char16_t> GfUrlUnEscape16(const TAV::CStringT<char16_t>& sText) {
  TAV::CStringT<char16_t> sOut;
  const int nLength = sText.GetLength();
  for (int i = 0; i < nLength;) {
    const char16_t ch = sText[i];
    if (ch != u'%') {
      sOut.AppendChar(ch);
      i++;
      continue;
    }
    unsigned int nValue = 0;
    int nDigits = 0;
    while (nDigits < 2 && i + 1 + nDigits < nLength) {
      const char16_t d = sText[i + 1 + nDigits];
      const int nHex = d < 0x80 ? TavHexDigitValue(static_cast<unsigned char>(d)) : -1;
      if (nHex < 0) break;
      nValue = nValue * 16 + static_cast<unsigned int>(nHex);
      nDigits++;
    }
    if (nDigits > 0) {
      sOut.AppendChar(static_cast<char16_t>(nValue));
    } else if (i + 1 < nLength && sText[i + 1] == u'%') {
      sOut.AppendChar(u'%');
    }
    i += 1 + nDigits;
  }
  return sOut;
}

TAV::CStringT<char16_t> QzUnescapeUrl16(const TAV::CStringT<char>& sText) {
  TAV::CStringT<char16_t> sOut;
  TAV::CStringT<char> sBytes = GfUrlUnEscape8(sText), sErr;
  if (!GfUtf8ToUnicode(sBytes, sOut, sErr)) return TAV::CStringT<char16_t>();
  return sOut;
}

TAV::CStringT<char> QzUnencodeFormValue(const TAV::CStringT<char>& sText, bool bWholeEscapesOnly) {
  TAV::CStringT<char> s(sText);
  s.Replace('+', ' ');
  if (!bWholeEscapesOnly) return QzUnescapeUrl8(s);
  TAV::CStringT<char> sOut;
  const int nLength = s.GetLength();
  for (int i = 0; i < nLength; i++) {
    unsigned int nValue;
    if (s[i] == '%' && ReadHex(s, i + 1, 2, nValue) == 2) {
      sOut.AppendChar(static_cast<char>(nValue));
      i += 2;
    } else {
      sOut.AppendChar(s[i]);
    }
  }
  return sOut;
}
