// tav-unicode-clean.cpp: the plain-text mapping of user-supplied text, format
// and space symbols, the European-script test and accent folding.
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

// The folded forms of U+00C0 to U+0185, eight to a line; null: unchanged.
// clang-format off
const char* const kAccentFolds[0x186 - 0xC0] = {
    "A", "A", "A", "A", "A", "A", "AE", "C",  // U+00C0
    "E", "E", "E", "E", "I", "I", "I", "I",  // U+00C8
    "D", "N", "O", "O", "O", "O", "O", nullptr,  // U+00D0
    "O", "U", "U", "U", "U", "Y", nullptr, "ss",  // U+00D8
    "a", "a", "a", "a", "a", "a", "ae", "c",  // U+00E0
    "e", "e", "e", "e", "i", "i", "i", "i",  // U+00E8
    "d", "n", "o", "o", "o", "o", "o", nullptr,  // U+00F0
    "o", "u", "u", "u", "u", "y", nullptr, "y",  // U+00F8
    "A", "a", "A", "a", "A", "a", "C", "c",  // U+0100
    "C", "c", "C", "c", "C", "c", "D", "d",  // U+0108
    "D", "d", "E", "e", "E", "e", "E", "e",  // U+0110
    "E", "e", "E", "e", "G", "g", "G", "g",  // U+0118
    "G", "g", "G", "g", "H", "h", "H", "h",  // U+0120
    "I", "i", "I", "i", "I", "i", "I", "i",  // U+0128
    "I", "i", "IJ", "ij", "J", "j", "K", "k",  // U+0130
    "k", "L", "l", "L", "l", "L", "l", "L",  // U+0138
    "l", "L", "l", "N", "n", "N", "n", "N",  // U+0140
    "n", "n", "N", "n", "O", "o", "O", "o",  // U+0148
    "O", "o", "OE", "oe", "R", "r", "R", "r",  // U+0150
    "R", "r", "S", "s", "S", "s", "S", "s",  // U+0158
    "S", "s", "T", "t", "T", "t", "T", "t",  // U+0160
    "U", "u", "U", "u", "U", "u", "U", "u",  // U+0168
    "U", "u", "U", "u", "W", "w", "Y", "y",  // U+0170
    "Y", "Z", "z", "Z", "z", "Z", "z", "s",  // U+0178
    "b", "B", "B", "b", "B", "b",  // U+0180
};
// clang-format on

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

bool IsUnicodeSpaceSymbol(char16_t ch) {
  return ch == 0x00A0 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x202F || ch == 0x205F ||
         ch == 0x3000 || ch == 0xFEFF;
}

bool IsUnicodeFormatterSymbol(char16_t ch) {
  return (ch >= 0x200B && ch <= 0x200F) || (ch >= 0x202A && ch <= 0x202E) ||
         (ch >= 0x2060 && ch <= 0x206F);
}

void TavNormalizeUnicodeSpaceAndControlChars(TAV::CStringT<char16_t>& str) {
  for (int i = 0; i < str.GetLength(); i++) {
    const char16_t ch = str[i];
    if (IsUnicodeSpaceSymbol(ch)) {
      str.SetAt(i, u' ');
    } else if (IsUnicodeFormatterSymbol(ch)) {
      str.SetAt(i, u'-');
    }
  }
  const char16_t szPair[] = {0xD834, 0xDD7A, 0};
  if (str.Find(szPair) >= 0) str.Replace(szPair, u" ");
}

bool TavIsEuroCharReadableW(const TAV::CStringT<char16_t>& str) {
  for (int i = 0; i < str.GetLength(); i++) {
    if (str[i] >= 0x0500) return false;
  }
  return true;
}

bool TavIsEuroCharReadableA(const TAV::CStringT<char>& str) {
  return TavIsEuroCharReadableW(GfUtf8ToUnicode(str));
}

TAV::CStringT<char16_t> TavNormalizeAccentedChar(const char16_t& ch) {
  if (ch < 0xC0 || ch > 0x185 || kAccentFolds[ch - 0xC0] == nullptr) {
    return TAV::CStringT<char16_t>(&ch, 1);
  }
  const char* psz = kAccentFolds[ch - 0xC0];
  TAV::CStringT<char16_t> s;
  for (; *psz != 0; ++psz) s.AppendChar(static_cast<char16_t>(*psz));
  return s;
}

TAV::CStringT<char16_t> TavNormalizeAccentedChars(const TAV::CStringT<char16_t>& str) {
  TAV::CStringT<char16_t> sOut;
  sOut.Preallocate(str.GetLength());
  for (int i = 0; i < str.GetLength(); i++) sOut += TavNormalizeAccentedChar(str[i]);
  return sOut;
}

bool TavIsOneAccentedCharNormalizedToDouble(const char16_t& ch) {
  return ch == 0x00C6 || ch == 0x00DF || ch == 0x00E6 || ch == 0x0132 || ch == 0x0133 ||
         ch == 0x0152 || ch == 0x0153;
}

void TavRemoveMultipleSymbols(TAV::CStringT<char16_t>& str, char16_t chSymbol) {
  int i = 0;
  while (i < str.GetLength()) {
    if (str[i] != chSymbol) {
      ++i;
      continue;
    }
    int nRunEnd = i;
    while (nRunEnd < str.GetLength() && str[nRunEnd] == chSymbol) ++nRunEnd;
    if (nRunEnd - i >= 2) {
      str.Replace(i, nRunEnd - i, u" ");
      i += 1;
    } else {
      i = nRunEnd;
    }
  }
}
