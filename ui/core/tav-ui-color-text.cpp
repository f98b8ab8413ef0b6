// tav-ui-color-text.cpp: colour values to and from their text.
#include "ui/core/tav-ui-color-text.h"

void StringFromCOLORREF(uint32_t nColor, TAV::CStringT<char16_t>& sText) {
  if (nColor == 0xFFFFFFu) return;
  static const char16_t kHex[] = u"0123456789ABCDEF";
  char16_t buf[10];
  buf[0] = u'#';
  for (int i = 0; i < 8; i++) buf[1 + i] = kHex[(nColor >> (28 - 4 * i)) & 0xF];
  buf[9] = 0;
  sText = buf;
}

static int HexDigit(char16_t ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

bool StringToCOLORREF(const TAV::CStringT<char16_t>& sText, uint32_t& nColor) {
  int i = 0;
  if (sText.GetLength() >= 1 && sText[0] == u'#') {
    i = 1;
  } else if (sText.GetLength() >= 2 && sText[0] == u'0' && (sText[1] == u'x' || sText[1] == u'X')) {
    i = 2;
  } else {
    return false;
  }
  int nDigits = sText.GetLength() - i;
  if (nDigits < 1 || nDigits > 8) return false;
  uint32_t n = 0;
  for (; i < sText.GetLength(); i++) {
    int d = HexDigit(sText[i]);
    if (d < 0) return false;
    n = (n << 4) | static_cast<uint32_t>(d);
  }
  nColor = n;
  return true;
}
