// tav-unicode-clean.cpp: the plain-text mapping of user-supplied text.
#include "portable/core/tav-unicode-clean.h"

#include "portable/core/tav-string-util.h"

namespace {

bool IsDashLike(char16_t ch) {
  switch (ch) {
    case 0x00AD:
    case 0x00B4:
    case 0x058A:
    case 0x05BE:
    case 0x1400:
    case 0x1806:
    case 0x207B:
    case 0x208B:
    case 0x2212:
    case 0x2E17:
    case 0x2E3A:
    case 0x2E3B:
    case 0xFE58:
    case 0xFE63:
    case 0xFF0D:
      return true;
    default:
      return ch >= 0x2010 && ch <= 0x2015;
  }
}

char16_t PlainUnit(char16_t ch) {
  if (ch < 0x20) return u'-';
  switch (ch) {
    case 0x00AB:
    case 0x00BB:
    case 0x201C:
    case 0x201D:
    case 0x201E:
      return u'"';
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2039:
    case 0x203A:
      return u'\'';
    case 0x00A0:
    case 0x3000:
      return u' ';
    default:
      break;
  }
  if (ch >= 0x2000 && ch <= 0x200A) return u' ';
  if (IsDashLike(ch)) return u'-';
  return ch;
}

}  // namespace

void QzNormalizeString(TAV::CStringT<char16_t>& str) {
  str.Trim();
  for (int i = 0; i < str.GetLength(); i++) {
    char16_t ch = str[i];
    char16_t chPlain = PlainUnit(ch);
    if (chPlain != ch) str.SetAt(i, chPlain);
  }
}

void QzNormalizeStringA(TAV::CStringT<char>& str) {
  TAV::CStringT<char16_t> sWide = GfUtf8ToUnicode(str);
  QzNormalizeString(sWide);
  str = GfUnicodeToUtf8(sWide);
}
