// zm-unicode-test.cpp: composition and decomposition of UTF-16 text, on the
// cases that show the greedy pairwise form and against Python's Unicode 3.2
// database for every character of the Basic Multilingual Plane.
#include "platform/zm-unicode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testsupport/child-process.h"

namespace {

using W = TAV::CStringT<char16_t>;
std::u16string U(const W& s) { return std::u16string(s.GetRawString(), s.GetLength()); }
W Make(const std::u16string& s) { return W(s.data(), static_cast<int>(s.size())); }

TEST(ComposeUnicode, ComposesGreedilyInInputOrder) {
  struct {
    std::u16string in, out;
    const char* label;
  } rows[] = {
      {u"", u"", "empty"},
      {u"cafe\u0301", u"caf\u00E9", "e + acute"},
      {u"caf\u00E9", u"caf\u00E9", "already composed"},
      {u"A\u0300", u"\u00C0", "A + grave"},
      {u"a\u0323\u0302", u"\u1EAD", "a composite absorbs the next mark"},
      {u"A\u0302\u0301", u"\u1EA4", "circumflex then acute: one unit"},
      {u"A\u0301\u0323", u"\u00C1\u0323", "acute then dot below: no reordering"},
      {u"\u1100\u1161\u11A8", u"\uAC01", "Hangul L V T"},
      {u"\u1100\u1161", u"\uAC00", "Hangul L V"},
      {u"\uAC01\u11A8", u"\uAC01\u11A8", "a syllable with a trailing consonant takes no other"},
      {u"\u00A8\u0301", u"\u0385", "diaeresis + acute"},
      {u"\u0915\u093C", u"\u0915\u093C", "an excluded composite is not made"},
      {u"A\u0350", u"A\u0350", "U+0350 is not combining"},
      {u"=\u0338", u"\u2260", "compositions into U+2000-U+2FFF are kept"},
      {u"x\u0301", u"x\u0301", "no composite exists"},
      {u"\u0301\u0301", u"\u0301\u0301", "a leading mark stays"},
      {u"\xD83D\xDE00\u0301", u"\xD83D\xDE00\u0301", "surrogates pass"},
      {std::u16string(u"e\0\u0301", 3), u"e", "stops at U+0000"},
  };
  for (const auto& r : rows) EXPECT_EQ(U(ComposeUnicode(Make(r.in))), r.out) << r.label;
}

TEST(DecomposeUnicode, WritesFullCanonicalDecompositions) {
  struct {
    std::u16string in, out;
    const char* label;
  } rows[] = {
      {u"", u"", "empty"},
      {u"caf\u00E9", u"cafe\u0301", "e acute"},
      {u"\u00C0", u"A\u0300", "A grave"},
      {u"\uAC01", u"\u1100\u1161\u11A8", "Hangul syllable with trailing consonant"},
      {u"\uAC00", u"\u1100\u1161", "Hangul syllable without"},
      {u"\u1FEE", u"\u00A8\u0301", "through U+0385"},
      {u"\u0958", u"\u0915\u093C", "an excluded composite decomposes"},
      {u"\u1EA4", u"A\u0302\u0301", "recursive first character"},
      {u"\u2126", u"\u2126", "U+2000-U+2FFF are left out"},
      {u"\uF900", u"\uF900", "U+F900-U+FAFF are left out"},
      {u"\u1B06", u"\u1B06", "newer than the tables"},
      {u"\xD83D\xDE00", u"\xD83D\xDE00", "surrogates pass"},
      {std::u16string(u"\u00E9\0\u00E9", 3), u"e\u0301", "stops at U+0000"},
  };
  for (const auto& r : rows) EXPECT_EQ(U(DecomposeUnicode(Make(r.in))), r.out) << r.label;
}

TEST(DecomposeUnicode, RoundTripsOnlyToPrimaryComposites) {
  // Composed back, an excluded character and a singleton stay decomposed.
  EXPECT_EQ(U(ComposeUnicode(DecomposeUnicode(Make(u"\u0958")))), u"\u0915\u093C");
  EXPECT_EQ(U(ComposeUnicode(DecomposeUnicode(Make(u"\u1FEE")))), u"\u0385");
  EXPECT_EQ(U(ComposeUnicode(DecomposeUnicode(Make(u"\u0340")))), u"\u0300");
}

TEST(UnicodeUnits, MembershipCombinationAndSearch) {
  EXPECT_TRUE(unicode_combinable(0x0300));
  EXPECT_TRUE(unicode_combinable(0x036F));
  EXPECT_FALSE(unicode_combinable(0x0350));
  EXPECT_TRUE(unicode_combinable(0x1161));
  EXPECT_TRUE(unicode_combinable(0x11C2));
  EXPECT_FALSE(unicode_combinable(0x1100));
  EXPECT_FALSE(unicode_combinable(0x0041));
  EXPECT_TRUE(unicode_decomposeable(0x00C0));
  EXPECT_FALSE(unicode_decomposeable(0x00BF));
  EXPECT_TRUE(unicode_decomposeable(0xD7A3));
  EXPECT_FALSE(unicode_decomposeable(0xD7A4));
  EXPECT_FALSE(unicode_decomposeable(0x2126));
  EXPECT_EQ(unicode_combine(0x0041, 0x0300), 0x00C0);
  EXPECT_EQ(unicode_combine(0x00C1, 0x0323), 0);
  EXPECT_EQ(unicode_combine(0xAC00, 0x11A8), 0xAC01);
  EXPECT_EQ(unicode_combine(0xAC01, 0x11A8), 0);
  unsigned short out[8];
  ASSERT_EQ(unicode_recursive_decompose(0x1EA4, out), 3);
  EXPECT_EQ(out[0], 0x0041);
  EXPECT_EQ(unicode_recursive_decompose(0xAC00, out), 0);  // tables alone: no Hangul
  const unicode_mappings16 table[] = {{2, 20}, {4, 40}, {6, 60}};
  EXPECT_EQ(getmappedvalue16(table, 3, 4), 40);
  EXPECT_EQ(getmappedvalue16(table, 3, 6), 60);
  EXPECT_EQ(getmappedvalue16(table, 3, 5), 0);
  EXPECT_EQ(getmappedvalue16(table, 3, 1), 0);
  EXPECT_EQ(getmappedvalue16(table, 0, 2), 0);
}

// Every unit of the plane outside the left-out ranges and the surrogates:
// its decomposition is NFD of Python's Unicode 3.2 database, and composing
// that again gives its NFC.
TEST(UnicodeAgainstTheDatabase, EveryCharacterOfThePlane) {
  static const char kScript[] = R"PY(
import unicodedata
u = unicodedata.ucd_3_2_0
for c in range(0x20, 0x10000):
    if 0x2000 <= c <= 0x2FFF or 0xF900 <= c <= 0xFAFF or 0xD800 <= c <= 0xDFFF:
        continue
    ch = chr(c)
    d = u.normalize('NFD', ch)
    print('%04X %s %s' % (c, ' '.join('%04X' % ord(x) for x in d),
                          '/' + ' '.join('%04X' % ord(x) for x in u.normalize('NFC', d))))
)PY";
  zemo::test::CChild py;
  ASSERT_TRUE(py.Start({"/usr/bin/python3", "-c", kScript}));
  ASSERT_EQ(py.Wait(120), 0) << py.Out().substr(0, 2000);
  std::istringstream lines(py.Out());
  std::string line;
  int nChecked = 0, nDecompMismatch = 0, nComposeMismatch = 0;
  std::string sFirstBad;
  while (std::getline(lines, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    std::istringstream head(line.substr(0, slash)), tail(line.substr(slash + 1));
    unsigned c = 0;
    head >> std::hex >> c;
    std::u16string nfd, nfc;
    for (unsigned x; head >> std::hex >> x;) nfd.push_back(static_cast<char16_t>(x));
    for (unsigned x; tail >> std::hex >> x;) nfc.push_back(static_cast<char16_t>(x));
    const std::u16string one(1, static_cast<char16_t>(c));
    const std::u16string dec = U(DecomposeUnicode(Make(one)));
    nChecked++;
    if (dec != nfd) {
      if (nDecompMismatch++ == 0) sFirstBad = "decompose " + line;
      continue;
    }
    if (U(ComposeUnicode(Make(dec))) != nfc && nComposeMismatch++ == 0 && sFirstBad.empty()) {
      sFirstBad = "compose " + line;
    }
  }
  EXPECT_GT(nChecked, 50000);
  EXPECT_EQ(nDecompMismatch, 0) << sFirstBad;
  EXPECT_EQ(nComposeMismatch, 0) << sFirstBad;
}

}  // namespace
