// Tests of the plain-text mapping of user-supplied text, the space and
// format symbols, the European-script test and the accent folding.

#include "portable/core/tav-unicode-clean.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// In these cases each mapped unit is replaced by exactly one unit, so only the trimming of the
// ends shortens a string: the first case goes in with 10 units and comes out with 8.
TEST(UnicodeClean, NormalizeStringMapsTypographicUnitsKeepingTheLength) {
  struct {
    const char* pszLabel;
    std::u16string sIn;
    std::u16string sOut;
  } cases[] = {
      {"quote, en dash, no-break space, trimmed", u" \u201Cab\u2013c\u00A0d\u201D ", u"\"ab-c d\""},
      {"single quotes and guillemets", u"\u2018x\u2019\u00ABy\u00BB\u2039z\u203A", u"'x'\"y\"'z'"},
      {"control characters",
       u"a\x01"
       u"b\x1F"
       u"c",
       u"a-b-c"},
      {"dashes and minus signs", u"\u00AD\u2010\u2015\u2212\uFF0D\u2E3B", u"------"},
      {"exotic spaces", u"a\u2000b\u200Ac\u3000d", u"a b c d"},
      {"units the table leaves", u"a\u202Fb\uFEFFc\u00E9", u"a\u202Fb\uFEFFc\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TAV::CStringT<char16_t> s(c.sIn.data(), static_cast<int>(c.sIn.size()));
    QzNormalizeString(s);
    EXPECT_EQ(std::u16string(s, s.GetLength()), c.sOut);
  }
  // In UTF-8 a three-byte quote or dash shrinks to one ASCII byte, so the 19 bytes here become 10.
  TAV::CStringT<char> sA("  \xE2\x80\x9Chi\xE2\x80\x94there\xE2\x80\x9D ");
  QzNormalizeStringA(sA);
  EXPECT_STREQ(sA, "\"hi-there\"");
}

using W = TAV::CStringT<char16_t>;

TEST(UnicodeClean, SpaceAndFormatterSymbols) {
  // Space symbols and U+FEFF turn into a blank, U+200B and U+2060 into a hyphen. U+1D17A takes two
  // UTF-16 units but leaves a single blank, so this mapping can shorten the text.
  W w(u"a\u200Bb\u00A0c\u202Fd\uFEFFe\u2060f\U0001D17Ag");
  TavNormalizeUnicodeSpaceAndControlChars(w);
  EXPECT_EQ(w, W(u"a-b c d e-f g"));
  EXPECT_TRUE(IsUnicodeSpaceSymbol(0x205F));
  // U+200B does not count as a space here, which agrees with the hyphen it received above.
  EXPECT_FALSE(IsUnicodeSpaceSymbol(0x200B));
  EXPECT_TRUE(IsUnicodeFormatterSymbol(0x202E));
  EXPECT_FALSE(IsUnicodeFormatterSymbol(0x2070));
  // QzNormalizeString leaves the narrow no-break space and U+FEFF alone.
  W w2(u"x\u202Fy\uFEFFz");
  QzNormalizeString(w2);
  EXPECT_EQ(w2, W(u"x\u202Fy\uFEFFz"));
}

TEST(UnicodeClean, EuroReadable) {
  EXPECT_TRUE(TavIsEuroCharReadableW(W(u"")));
  EXPECT_TRUE(TavIsEuroCharReadableW(W(u"Stra\u00DFe \u03A9 \u0416")));
  EXPECT_FALSE(TavIsEuroCharReadableW(W(u"a\u4E2D")));
  EXPECT_FALSE(TavIsEuroCharReadableW(W(u"\u0627")));
  // The narrow form judges decoded characters: C3 A9 is U+00E9, while E4 B8 AD is U+4E2D, the same
  // character refused above.
  EXPECT_TRUE(TavIsEuroCharReadableA(TAV::CStringT<char>("caf\xC3\xA9")));
  EXPECT_FALSE(TavIsEuroCharReadableA(TAV::CStringT<char>("\xE4\xB8\xAD")));
}

TEST(UnicodeClean, AccentFolding) {
  EXPECT_EQ(TavNormalizeAccentedChars(W(u"Stra\u00DFe")), W(u"Strasse"));
  EXPECT_EQ(TavNormalizeAccentedChars(W(u"\u0141\u00F3d\u017A")), W(u"Lodz"));
  EXPECT_EQ(TavNormalizeAccentedChars(W(u"\u03A9\u0416")), W(u"\u03A9\u0416"));
  EXPECT_EQ(TavNormalizeAccentedChars(W(u"")), W(u""));
  EXPECT_EQ(TavNormalizeAccentedChars(W(u"\u00C6\u0133\u0153\u017F\u0185")), W(u"AEijoesb"));
  // U+0186 lies one past the folded range and must come back unchanged, like the four exceptions
  // within it.
  EXPECT_EQ(TavNormalizeAccentedChars(W(u"\u00D7\u00DE\u00F7\u00FE\u0186")),
            W(u"\u00D7\u00DE\u00F7\u00FE\u0186"));
  // Every unit of the folded range folds to ASCII letters but the four
  // that stay, and exactly the seven double ones fold to two letters.
  int nDouble = 0;
  // The range holds 198 units, of which 4 stay as they are and 7 become two letters.
  for (char16_t ch = 0xC0; ch <= 0x185; ++ch) {
    const W w = TavNormalizeAccentedChar(ch);
    if (ch == 0xD7 || ch == 0xDE || ch == 0xF7 || ch == 0xFE) {
      EXPECT_EQ(w, W(&ch, 1));
      continue;
    }
    // Comparing the two truth values fails in both directions: for a double fold the predicate
    // misses and for a single fold it claims.
    EXPECT_EQ(w.GetLength() == 2, TavIsOneAccentedCharNormalizedToDouble(ch)) << int(ch);
    nDouble += w.GetLength() == 2;
    for (int i = 0; i < w.GetLength(); ++i) {
      EXPECT_TRUE((w[i] >= u'a' && w[i] <= u'z') || (w[i] >= u'A' && w[i] <= u'Z')) << int(ch);
    }
  }
  EXPECT_EQ(nDouble, 7);
}

TEST(UnicodeClean, RemoveMultipleSymbols) {
  // A run of two or more of the symbol becomes one blank while a single one stays, so a--b-c---
  // gives a b-c with a blank left at the end.
  struct {
    const char16_t* in;
    char16_t sym;
    const char16_t* out;
  } const cases[] = {
      {u"a---b", u'-', u"a b"},        {u"a-b", u'-', u"a-b"}, {u"a    b  c", u' ', u"a b c"},
      {u"--a--", u'-', u" a "},        {u"", u'-', u""},       {u"-", u'-', u"-"},
      {u"a--b-c---", u'-', u"a b-c "},
  };
  for (const auto& c : cases) {
    W w(c.in);
    TavRemoveMultipleSymbols(w, c.sym);
    EXPECT_EQ(w, W(c.out)) << std::u16string(c.in).size();
  }
}

}  // namespace
