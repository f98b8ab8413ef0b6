// tav-ui-color-text.cpp: colour values to and from their texts.
#include "ui/core/tav-ui-color-text.h"

void StringFromCOLORREF(COLORREF clr, TAV::CStringT<char16_t>& sText) {
  if (clr == kTavNoColor) return;
  sText.Format(u"#%08X", static_cast<unsigned>(clr));
}

namespace {
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

bool StringToCOLORREF(const TAV::CStringT<char16_t>& sText, COLORREF& clr) {
  if (sText.GetLength() != 9 || sText[0] != u'#') return false;
  // Like a hexadecimal scan: the digits up to the first other character.
  uint32_t nValue = 0;
  int nDigits = 0;
  for (int i = 1; i < 9; ++i) {
    const int d = HexDigit(sText[i]);
    if (d < 0) break;
    nValue = (nValue << 4) | static_cast<uint32_t>(d);
    ++nDigits;
  }
  if (nDigits == 0) return false;
  clr = nValue;
  return true;
}
