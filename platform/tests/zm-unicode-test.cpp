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
// Takes the length along instead of looking for a terminator, so a U+0000 that a conversion failed
// to stop at would show up in the comparison.
std::u16string U(const W& s) { return std::u16string(s.GetRawString(), s.GetLength()); }
// Passes the length explicitly, so a row such as "e", U+0000, U+0301 goes in as three units and
// the stop at U+0000 is really put to the test.
W Make(const std::u16string& s) { return W(s.data(), static_cast<int>(s.size())); }

// Each unit is tried against the last unit written so far. For a, U+0323, U+0302 the first pair
// gives U+1EA1, and that composite then takes U+0302 to give U+1EAD. Marks are not sorted first,
// so A, U+0301, U+0323 ends as U+00C1, U+0323, which differs from NFC.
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
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the label tells
  // which row failed.
  for (const auto& r : rows) EXPECT_EQ(U(ComposeUnicode(Make(r.in))), r.out) << r.label;
}

// A decomposition is followed to its end: U+1EA4 splits into U+00C2 and U+0301, and U+00C2 splits
// again into A and U+0302, so three units come out. Units the tables leave out pass through
// unchanged.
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
  // U+1FEE goes down to U+00A8, U+0301, and that pair composes to U+0385, so the singleton itself
  // does not come back.
  EXPECT_EQ(U(ComposeUnicode(DecomposeUnicode(Make(u"\u1FEE")))), u"\u0385");
  // U+0340 becomes U+0300, which then stands first with nothing before it to combine with, so it
  // stays.
  EXPECT_EQ(U(ComposeUnicode(DecomposeUnicode(Make(u"\u0340")))), u"\u0300");
}

// Probes the edges of the ranges: U+0350 is refused although it lies between the accepted U+0300
// and U+036F, and U+D7A3 is the last Hangul syllable, so U+D7A4 must be refused. A result of 0
// from the combine, recursive decompose and lookup functions means there is nothing to give.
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
  // U+AC00 has no trailing consonant yet and takes one; U+AC01 already has one, so the same mark
  // gives 0 on the next line.
  EXPECT_EQ(unicode_combine(0xAC00, 0x11A8), 0xAC01);
  EXPECT_EQ(unicode_combine(0xAC01, 0x11A8), 0);
  unsigned short out[8];
  // ASSERT, because the next check reads the buffer, which holds nothing defined unless units were
  // written.
  ASSERT_EQ(unicode_recursive_decompose(0x1EA4, out), 3);
  EXPECT_EQ(out[0], 0x0041);
  EXPECT_EQ(unicode_recursive_decompose(0xAC00, out), 0);  // tables alone: no Hangul
  const unicode_mappings16 table[] = {{2, 20}, {4, 40}, {6, 60}};
  // The keys ascend. The lookups cover the middle key, the last key, a gap between keys (5), a
  // value below the first (1), and a count of 0, which must find nothing although key 2 is in the
  // array.
  EXPECT_EQ(getmappedvalue16(table, 3, 4), 40);
  EXPECT_EQ(getmappedvalue16(table, 3, 6), 60);
  EXPECT_EQ(getmappedvalue16(table, 3, 5), 0);
  EXPECT_EQ(getmappedvalue16(table, 3, 1), 0);
  EXPECT_EQ(getmappedvalue16(table, 0, 2), 0);
}

// The conversions of whole texts give what the unit functions give, unit
// by unit: mixed texts of plain and accented letters, marks first and in
// runs, Hangul jamo and syllables, surrogates, U+0000 inside the text, and
// texts longer than any stack buffer.
std::u16string ComposeByUnits(const std::u16string& in) {
  std::u16string out;
  // U+0000 ends the text here too, as in the conversions this is compared with.
  for (size_t i = 0; i < in.size() && in[i] != 0; i++) {
    const unsigned short c = in[i];
    // The check for an empty result comes first, because a leading mark has no unit before it and
    // back() on an empty string is undefined.
    if (!out.empty() && unicode_combinable(c)) {
      if (const unsigned short r = unicode_combine(out.back(), c)) {
        // The composite replaces the last unit instead of being appended, so the next mark is
        // tried against the composite.
        out.back() = r;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::u16string DecomposeByUnits(const std::u16string& in) {
  std::u16string out;
  for (size_t i = 0; i < in.size() && in[i] != 0; i++) {
    unsigned short parts[8];
    // A count of 0 stands for a unit without a decomposition; it is copied as it is below, so no
    // unit gets lost.
    const int k = unicode_decomposeable(in[i]) ? unicode_decompose(in[i], parts) : 0;
    if (k == 0) out.push_back(in[i]);
    for (int j = 0; j < k; j++) out.push_back(parts[j]);
  }
  return out;
}

TEST(UnicodeTexts, AgreeWithTheUnitFunctions) {
  static const char16_t kAlphabet[] = {
      u'a', u'Z', u'.', 0x00BF, 0x00C0, 0x00E9, 0x00FC, 0x01D5, 0x02FF, 0x0300, 0x0301, 0x0302,
      0x0308, 0x0323, 0x0345, 0x0340, 0x0350, 0x036F, 0x03B1, 0x03AC, 0x0390, 0x0415, 0x0958,
      0x093C, 0x0B47, 0x0B3E, 0x0DD9, 0x0DCF, 0x0DDF, 0x1100, 0x1112, 0x1113, 0x1160, 0x1161,
      0x1175, 0x1176, 0x11A7, 0x11A8, 0x11C2, 0x11C3, 0x1E0A, 0x1EA4, 0x1FEE, 0x2126, 0x3099,
      0x304B, 0x30AB, 0xAC00, 0xAC01, 0xD7A3, 0xD7A4, 0xD800, 0xDC00, 0xF900, 0xFB1D, 0xFFFF};
  // A fixed seed gives the same texts on each run, so the round number in a failure message is
  // enough to find the text again.
  uint32_t x = 40;
  // The multiplication wraps modulo 2^32, which is defined for unsigned types. The low bits of
  // such a generator repeat after short periods, so the lowest 8 are dropped.
  const auto next = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
  for (int round = 0; round < 20000; round++) {
    std::u16string in;
    // Rounds 0, 500, 1000 and so on, 40 in all, use 3000 to 5999 units; the others use 0 to 23,
    // which includes the empty text.
    const int n = round % 500 == 0 ? 3000 + int(next() % 3000) : int(next() % 24);
    for (int k = 0; k < n; k++) {
      const uint32_t r = next();
      // Half plain ASCII, so that runs of it stand between the others.
      if (r % 97 == 0) {
        in.push_back(u'\0');
      } else if (r % 2 == 0) {
        // Gives 0x20 to 0x7E, the printable ASCII range. The choice uses r >> 8, since the parity
        // of r has already been spent on choosing this branch.
        in.push_back(char16_t(0x20 + (r >> 8) % 0x5F));
      } else {
        in.push_back(kAlphabet[(r >> 8) % (sizeof kAlphabet / sizeof kAlphabet[0])]);
      }
    }
    ASSERT_EQ(U(ComposeUnicode(Make(in))), ComposeByUnits(in)) << "text " << round;
    ASSERT_EQ(U(DecomposeUnicode(Make(in))), DecomposeByUnits(in)) << "text " << round;
  }
  // Nothing to change: the same string comes back, sharing its characters.
  const W plain = Make(u"plain name \u00BF\u02FF.txt");
  // Compares the addresses of the characters, not the texts: an equal copy would fail here.
  EXPECT_EQ(ComposeUnicode(plain).GetRawString(), plain.GetRawString());
  const W ascii = Make(u"readme.txt");
  EXPECT_EQ(DecomposeUnicode(ascii).GetRawString(), ascii.GetRawString());
  EXPECT_EQ(U(ComposeUnicode(Make(std::u16string(u"a\u0301\0b\u0301", 5)))), u"\u00E1");
  EXPECT_EQ(U(DecomposeUnicode(Make(std::u16string(u"\0\u00E9", 2)))), u"");
}

// Every unit of the plane outside the left-out ranges and the surrogates:
// its decomposition is NFD of Python's Unicode 3.2 database, and composing
// that again gives its NFC.
TEST(UnicodeAgainstTheDatabase, EveryCharacterOfThePlane) {
  // Prints one line per character, with its code, its NFD and, after a slash, its NFC, all in hex:
  // U+00C0 gives "00C0 0041 0300 /00C0". The older database is used because a newer one would
  // decompose characters such as U+1B06 that the tables do not hold.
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
    // The first number is the character itself; the loop below goes on reading from the same
    // stream, so it gets just the NFD units.
    head >> std::hex >> c;
    std::u16string nfd, nfc;
    for (unsigned x; head >> std::hex >> x;) nfd.push_back(static_cast<char16_t>(x));
    for (unsigned x; tail >> std::hex >> x;) nfc.push_back(static_cast<char16_t>(x));
    const std::u16string one(1, static_cast<char16_t>(c));
    const std::u16string dec = U(DecomposeUnicode(Make(one)));
    nChecked++;
    // Composition is not tried on a wrong decomposition, so one wrong character is not counted in
    // both totals.
    if (dec != nfd) {
      if (nDecompMismatch++ == 0) sFirstBad = "decompose " + line;
      continue;
    }
    // The && chain counts each wrong composition, but keeps the line only when no earlier mismatch
    // has been noted.
    if (U(ComposeUnicode(Make(dec))) != nfc && nComposeMismatch++ == 0 && sFirstBad.empty()) {
      sFirstBad = "compose " + line;
    }
  }
  // Keeps the test from passing on empty or cut output: the script's ranges leave 58848
  // characters.
  EXPECT_GT(nChecked, 50000);
  EXPECT_EQ(nDecompMismatch, 0) << sFirstBad;
  EXPECT_EQ(nComposeMismatch, 0) << sFirstBad;
}

}  // namespace
