// tav-url-escape-out.cpp: escaping of texts for URLs and headers
// (`QzEscapeUrl`, `QzEscapeUrlPC`) and the unescaping name the servers use.
#include <cstring>

#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

}  // namespace

bool QzIsUnsafeUrlChar(unsigned char ch, bool bStrict) {
  if (ch < 0x20 || ch >= 0x7F) return true;
  if (ch != 0 && strchr(" \"#$%&'+,;<=>?@[\\]^`{|}", ch) != nullptr) return true;
  return bStrict && ch != 0 && strchr("!()*:", ch) != nullptr;
}

CStr QzEscapeUrl(const CStr& sText, unsigned nFlags) {
  static const char kHex[] = "0123456789ABCDEF";
  CStr sOut;
  const int n = sText.GetLength();
  for (int i = 0; i < n; i++) {
    const auto ch = static_cast<unsigned char>(sText[i]);
    if (ch == ' ' && (nFlags & kQzUrlSpacesAsPlus) != 0) {
      sOut += '+';
    } else if (ch == '%' && (nFlags & kQzUrlEscapePercent) == 0) {
      sOut += '%';
    } else if (QzIsUnsafeUrlChar(ch, true)) {
      sOut += '%';
      sOut += kHex[ch >> 4];
      sOut += kHex[ch & 15];
    } else {
      sOut += static_cast<char>(ch);
    }
  }
  return sOut;
}

CStr QzEscapeUrlPC(const CStr& sText) { return QzEscapeUrl(sText, kQzUrlEscapePercent); }

CStr QzUnescapeUrl8(const CStr& sText) { return GfUrlUnEscape8(sText); }
