// Tests of the character classes and case mapping.
//
// The 16-bit case mapping is checked against the case runs written out a
// second time here, in their compact form (first, last, step, delta), and
// over every one of the 65536 units for its one-to-one round trip; the
// class tables are checked for order and for the letter-or-digit union.
#include "portable/core/tav-ctype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// 8-bit

TEST(CTypeChar, AsciiOnlyClassesOverAllBytes) {
  // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
  // not end.
  for (int i = 0; i < 256; ++i) {
    const char ch = static_cast<char>(i);
    SCOPED_TRACE(i);
    const bool bUpper = i >= 'A' && i <= 'Z';
    const bool bLower = i >= 'a' && i <= 'z';
    // The two ASCII cases lie 32 apart, so A, 65, becomes a, 97. Bytes from 128 up must come back
    // unchanged, whatever locale is set.
    EXPECT_EQ(CharToLower(ch), bUpper ? static_cast<char>(i + 32) : ch);
    EXPECT_EQ(CharToUpper(ch), bLower ? static_cast<char>(i - 32) : ch);
    // strchr also finds the terminator of its text, so for i equal to 0 it returns a pointer. The
    // extra test keeps the zero byte out of the expected class, here and for the digits below.
    EXPECT_EQ(IsCharSpace(ch), std::strchr("\t\n\v\f\r ", i) != nullptr && i != 0);
    EXPECT_EQ(_isdigit(ch), std::strchr("0123456789", i) != nullptr && i != 0);
  }
}

// The bytes 0xC3 0x84 are one non-ASCII letter in UTF-8. They must pass through untouched, since
// changing single bytes of such a sequence would turn it into another character or make it
// invalid.
TEST(CTypeChar, StrlwrLowersAsciiLettersOnly) {
  char a[] = "ABC xyz [@] \xC3\x84 Z";
  // The text is changed in place and the same pointer is returned, so the argument has to be a
  // writable array.
  EXPECT_EQ(_strlwr(a), a);
  EXPECT_STREQ(a, "abc xyz [@] \xC3\x84 z");
}

// The exact difference is expected, not only its sign. Folding to lower case matters for the signs
// between the two letter ranges: A against [ gives 97 - 91 = 6, while folding to upper case would
// give 65 - 91 = -26 and the opposite order.
TEST(CTypeChar, StricmpComparesLowerCasedUnsignedBytes) {
  struct Case {
    const char* label;
    std::string a;
    std::string b;
    unsigned long nCount;  // for tav_strnicmp
    int nExpected;         // tav_stricmp
    int nExpectedN;        // tav_strnicmp
  } cases[] = {
      {"differs in c and d", "ABC", "abd", 9, 'c' - 'd', 'c' - 'd'},
      {"equal ignoring case", "aBc", "AbC", 9, 0, 0},
      {"letters compare lower-cased", "A", "[", 9, 'a' - '[', 'a' - '['},
      {"high bytes as they are", "\xC3", "\xE3", 9, 0xC3 - 0xE3, 0xC3 - 0xE3},
      {"high byte above ASCII", "\x80", "z", 9, 0x80 - 'z', 0x80 - 'z'},
      {"leading part lower", "ab", "ABc", 9, -'c', -'c'},
      {"difference beyond count", "abX", "ABy", 2, 'x' - 'y', 0},
      {"equal terminators stop", std::string("ab\0x", 4), std::string("AB\0y", 4), 4, 0, 0},
      {"count 0", "a", "b", 0, 'a' - 'b', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A text that ends first supplies its zero to the subtraction, so "ab" against "ABc" gives 0 -
    // 'c'. When both end together the result is 0, and the units behind the embedded zeros are not
    // looked at.
    EXPECT_EQ(tav_stricmp(c.a.c_str(), c.b.c_str()), c.nExpected);
    EXPECT_EQ(tav_strnicmp(c.a.c_str(), c.b.c_str(), c.nCount), c.nExpectedN);
  }
}

// ---------------------------------------------------------------------------
// 16-bit case tables

// The upper-case runs: units first, first + step, ... last map to unit +
// delta in WCharToLower; step 2 marks alternating runs.
struct CaseRun {
  char16_t wFirst;
  // The last unit belongs to the run. In a run of step 2 it must be reachable from wFirst in steps
  // of two, as 0x0139 to 0x0147 is.
  char16_t wLast;
  int nStep;
  // The distance may be negative: 0x0178 with -121 gives 0x00FF, a lower-case partner that lies
  // below its capital.
  int nDelta;
};
// Units left out between the runs are left out on purpose, because they have no partner. The run
// 0x0100 to 0x012E covers 24 capitals and the next one begins at 0x0132, so 0x0130 maps to itself.
constexpr CaseRun kCaseRuns[] = {
    {0x0041, 0x005A, 1, 32},   {0x00C0, 0x00D6, 1, 32},   {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1},    {0x0132, 0x0136, 2, 1},    {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1},    {0x0178, 0x0178, 1, -121}, {0x0179, 0x017D, 2, 1},
    {0x0181, 0x0181, 1, 210},  {0x0182, 0x0184, 2, 1},    {0x0186, 0x0186, 1, 206},
    {0x0187, 0x0187, 1, 1},    {0x0189, 0x018A, 1, 205},  {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 1, 79},   {0x018F, 0x018F, 1, 202},  {0x0190, 0x0190, 1, 203},
    {0x0191, 0x0191, 1, 1},    {0x0193, 0x0193, 1, 205},  {0x0194, 0x0194, 1, 207},
    {0x0196, 0x0196, 1, 211},  {0x0197, 0x0197, 1, 209},  {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 211},  {0x019D, 0x019D, 1, 213},  {0x019F, 0x019F, 1, 214},
    {0x01A0, 0x01A4, 2, 1},    {0x01A7, 0x01A7, 1, 1},    {0x01A9, 0x01A9, 1, 218},
    {0x01AC, 0x01AC, 1, 1},    {0x01AE, 0x01AE, 1, 218},  {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 1, 217},  {0x01B3, 0x01B5, 2, 1},    {0x01B7, 0x01B7, 1, 219},
    {0x01B8, 0x01B8, 1, 1},    {0x01BC, 0x01BC, 1, 1},    {0x01C4, 0x01C4, 1, 2},
    {0x01C7, 0x01C7, 1, 2},    {0x01CA, 0x01CA, 1, 2},    {0x01CD, 0x01DB, 2, 1},
    {0x01DE, 0x01EE, 2, 1},    {0x01F1, 0x01F1, 1, 2},    {0x01F4, 0x01F4, 1, 1},
    {0x01FA, 0x0216, 2, 1},    {0x0386, 0x0386, 1, 38},   {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},   {0x038E, 0x038F, 1, 63},   {0x0391, 0x03A1, 1, 32},
    {0x03A3, 0x03AB, 1, 32},   {0x03E2, 0x03EE, 2, 1},    {0x0401, 0x040C, 1, 80},
    {0x040E, 0x040F, 1, 80},   {0x0410, 0x042F, 1, 32},   {0x0460, 0x0480, 2, 1},
    {0x0490, 0x04BE, 2, 1},    {0x04C1, 0x04C3, 2, 1},    {0x04C7, 0x04C7, 1, 1},
    {0x04CB, 0x04CB, 1, 1},    {0x04D0, 0x04EA, 2, 1},    {0x04EE, 0x04F4, 2, 1},
    {0x04F8, 0x04F8, 1, 1},    {0x0531, 0x0556, 1, 48},   {0x10A0, 0x10C5, 1, 48},
    {0x1E00, 0x1E94, 2, 1},    {0x1EA0, 0x1EF8, 2, 1},    {0x1F08, 0x1F0F, 1, -8},
    {0x1F18, 0x1F1D, 1, -8},   {0x1F28, 0x1F2F, 1, -8},   {0x1F38, 0x1F3F, 1, -8},
    {0x1F48, 0x1F4D, 1, -8},   {0x1F59, 0x1F5F, 2, -8},   {0x1F68, 0x1F6F, 1, -8},
    {0x1FB8, 0x1FB9, 1, -8},   {0x1FBA, 0x1FBB, 1, -74},  {0x1FC8, 0x1FCB, 1, -86},
    {0x1FD8, 0x1FD9, 1, -8},   {0x1FDA, 0x1FDB, 1, -100}, {0x1FE8, 0x1FE9, 1, -8},
    {0x1FEA, 0x1FEB, 1, -112}, {0x1FEC, 0x1FEC, 1, -7},   {0x1FF8, 0x1FF9, 1, -128},
    {0x1FFA, 0x1FFB, 1, -126}, {0x2160, 0x216F, 1, 16},   {0x24B6, 0x24CF, 1, 26},
    {0xFF21, 0xFF3A, 1, 32},
};

// The expected WCharToLower mapping of every unit that has a partner.
std::map<char16_t, char16_t> ExpectedLowerMap() {
  std::map<char16_t, char16_t> m;
  for (const CaseRun& r : kCaseRuns) {
    // With step 2 the skipped units are the partners themselves: 0x0100 maps to 0x0101, and the
    // next key is 0x0102.
    for (int u = r.wFirst; u <= r.wLast; u += r.nStep) m[char16_t(u)] = char16_t(u + r.nDelta);
  }
  return m;
}

TEST(CTypeCase, EveryUnitMapsAsTheRunsSay) {
  // The fixed counts guard the table in this test against a lost or added row. The number of map
  // entries also drops if two runs name the same unit, since the second would replace the first.
  ASSERT_EQ(std::size(kCaseRuns), 88u);
  const std::map<char16_t, char16_t> lower = ExpectedLowerMap();
  ASSERT_EQ(lower.size(), 673u);
  std::map<char16_t, char16_t> upper;
  // The upper-case mapping is derived by turning the pairs round. This gives a full inverse only
  // if no two capitals share a lower-case unit, which the size check after it confirms.
  for (const auto& [u, l] : lower) upper[l] = u;
  ASSERT_EQ(upper.size(), 673u) << "two upper-case units share a partner";
  for (int i = 0; i <= 0xFFFF; ++i) {
    const char16_t ch = static_cast<char16_t>(i);
    const auto itL = lower.find(ch);
    const auto itU = upper.find(ch);
    // A unit found in neither map must come back unchanged, so this loop also catches a mapping
    // that covers too much. ASSERT stops at the first mismatch, as one wrong row could otherwise
    // report many units.
    ASSERT_EQ(WCharToLower(ch), itL != lower.end() ? itL->second : ch) << std::hex << i;
    ASSERT_EQ(WCharToUpper(ch), itU != upper.end() ? itU->second : ch) << std::hex << i;
  }
}

// These are the UTF-8 limits for a single 16-bit unit: one byte below 0x80, two below 0x800, three
// above that.
int Utf8Length(char16_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3; }

// This test needs no table of its own and checks the two functions against each other. Equal UTF-8
// lengths mean that a changed case does not change the size of an encoded text. A pair of the
// Kelvin sign, three bytes, with k, one byte, would break this.
TEST(CTypeCase, PairsRoundTripAndKeepTheirUtf8Length) {
  int nLowered = 0;
  int nUppered = 0;
  for (int i = 0; i <= 0xFFFF; ++i) {
    const char16_t ch = static_cast<char16_t>(i);
    const char16_t chLower = WCharToLower(ch);
    const char16_t chUpper = WCharToUpper(ch);
    // A unit may change in one direction at most. One that changed in both would belong to two
    // pairs, and the round trip could not lead back to it from each side.
    EXPECT_FALSE(chLower != ch && chUpper != ch) << std::hex << i << " is both upper and lower";
    if (chLower != ch) {
      ++nLowered;
      EXPECT_EQ(WCharToUpper(chLower), ch) << std::hex << i;
      EXPECT_EQ(Utf8Length(chLower), Utf8Length(ch)) << std::hex << i;
    }
    if (chUpper != ch) {
      ++nUppered;
      // The length is not compared again here: chUpper maps back to ch, so the pair has been
      // checked when the loop stood on its capital.
      EXPECT_EQ(WCharToLower(chUpper), ch) << std::hex << i;
    }
  }
  EXPECT_EQ(nLowered, 673);
  EXPECT_EQ(nUppered, 673);
}

TEST(CTypeCase, NotableUnits) {
  // A unit without a partner repeats its own value in all three columns. Of a pair, just one
  // column differs: 0x01C4 has the lower case 0x01C6, two further on, because the titlecase unit
  // 0x01C5 stands between them and maps to itself.
  struct Case {
    const char* label;
    char16_t ch;
    char16_t chLower;
    char16_t chUpper;
  } cases[] = {
      {"ASCII A", u'A', u'a', u'A'},
      {"ASCII z", u'z', u'z', u'Z'},
      {"@ and [ around the letters", u'@', u'@', u'@'},
      {"A grave", 0x00C0, 0x00E0, 0x00C0},
      {"multiplication sign", 0x00D7, 0x00D7, 0x00D7},
      {"division sign", 0x00F7, 0x00F7, 0x00F7},
      {"y diaeresis pairs with U+0178", 0x00FF, 0x00FF, 0x0178},
      {"Y diaeresis", 0x0178, 0x00FF, 0x0178},
      {"capital I with dot has no pair", 0x0130, 0x0130, 0x0130},
      {"dotless i has no pair", 0x0131, 0x0131, 0x0131},
      {"micro sign has no pair", 0x00B5, 0x00B5, 0x00B5},
      {"sharp s has no one-to-one upper case", 0x00DF, 0x00DF, 0x00DF},
      {"long s has no pair", 0x017F, 0x017F, 0x017F},
      {"titlecase Dz stays", 0x01C5, 0x01C5, 0x01C5},
      {"DZ caron skips the titlecase unit", 0x01C4, 0x01C6, 0x01C4},
      {"ohm sign", 0x2126, 0x2126, 0x2126},
      {"kelvin sign", 0x212A, 0x212A, 0x212A},
      {"angstrom sign", 0x212B, 0x212B, 0x212B},
      {"odd run L with stroke", 0x0141, 0x0142, 0x0141},
      {"kra between odd runs", 0x0138, 0x0138, 0x0138},
      {"beyond the last even run", 0x0218, 0x0218, 0x0218},
      {"Georgian capital", 0x10A0, 0x10D0, 0x10A0},
      {"Georgian small", 0x10D0, 0x10D0, 0x10A0},
      {"Greek with negative delta", 0x1F59, 0x1F51, 0x1F59},
      {"gap in the odd Greek run", 0x1F5A, 0x1F5A, 0x1F5A},
      {"Greek -74", 0x1FBA, 0x1F70, 0x1FBA},
      {"Cyrillic Io", 0x0401, 0x0451, 0x0401},
      {"roman numeral", 0x2160, 0x2170, 0x2160},
      {"circled letter", 0x24B6, 0x24D0, 0x24B6},
      {"full-width A", 0xFF21, 0xFF41, 0xFF21},
      {"surrogate", 0xD800, 0xD800, 0xD800},
      {"last unit", 0xFFFF, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WCharToLower(c.ch), c.chLower);
    EXPECT_EQ(WCharToUpper(c.ch), c.chUpper);
  }
}

TEST(CTypeCase, TablesAreInverseSortedAndDisjoint) {
  // Equal row counts matter for the search for inverse rows below: if each upper row finds its own
  // inverse, no lower row is left over without a partner.
  ASSERT_EQ(std::size(s_aUnicodeUpperCharsIntervals), 360u);
  ASSERT_EQ(std::size(s_aUnicodeLowerCharsIntervals), 360u);
  int nUpperUnits = 0;
  for (size_t i = 0; i < kTavCaseIntervalRows; ++i) {
    const TavCaseInterval& r = s_aUnicodeUpperCharsIntervals[i];
    SCOPED_TRACE(i);
    ASSERT_LE(r.wFirst, r.wLast);
    // Every unit from wFirst to wLast is counted. An alternating run therefore cannot be stored as
    // one row: 0x0100 to 0x012E would add 47 units instead of 24 and the total would miss 673.
    nUpperUnits += r.wLast - r.wFirst + 1;
    if (i > 0) {
      // The strict comparison refuses overlaps and duplicates, but neighbours may touch, since
      // adjacent units can need different deltas: 0x0186 moves by 206 and 0x0187 by 1.
      EXPECT_LT(s_aUnicodeUpperCharsIntervals[i - 1].wLast, r.wFirst);
      EXPECT_LT(s_aUnicodeLowerCharsIntervals[i - 1].wLast,
                s_aUnicodeLowerCharsIntervals[i].wFirst);
    }
    // The inverse row is the same range moved by its delta, with the delta's sign turned. A to Z
    // with +32, 0x41 to 0x5A, needs 0x61 to 0x7A with -32. The casts are required because the sums
    // are ints and braces do not allow narrowing.
    const TavCaseInterval inverse = {static_cast<int16_t>(-r.nDelta),
                                     static_cast<uint16_t>(r.wFirst + r.nDelta),
                                     static_cast<uint16_t>(r.wLast + r.nDelta)};
    int nMatches = 0;
    // The whole lower table is searched because the inverse row need not have the same index. Each
    // table is sorted by its own units, and 0x0178 has its partner far lower, at 0x00FF.
    for (const TavCaseInterval& l : s_aUnicodeLowerCharsIntervals) {
      nMatches +=
          l.nDelta == inverse.nDelta && l.wFirst == inverse.wFirst && l.wLast == inverse.wLast;
    }
    EXPECT_EQ(nMatches, 1) << "no inverse row for upper row " << std::hex << r.wFirst;
  }
  // The total also shows that the loop went over all the rows that hold units, should
  // kTavCaseIntervalRows and the table drift apart.
  EXPECT_EQ(nUpperUnits, 673);
}

// ---------------------------------------------------------------------------
// 16-bit classes

template <size_t N>
void ExpectSortedDisjoint(const TavCharInterval (&aRows)[N], const char* pszName) {
  // The row count N comes from the array type itself, so it cannot disagree with the table. A row
  // for a single unit has equal ends and is allowed, while two rows that share a unit are not.
  SCOPED_TRACE(pszName);
  for (size_t i = 0; i < N; ++i) {
    EXPECT_LE(aRows[i].wFirst, aRows[i].wLast) << i;
    if (i > 0) {
      EXPECT_LT(aRows[i - 1].wLast, aRows[i].wFirst) << i;
    }
  }
}

TEST(CTypeClass, TablesAreSortedAndDisjoint) {
  // The row counts are fixed on purpose: a change to a class table has to be repeated here, so
  // that it does not happen unnoticed.
  EXPECT_EQ(std::size(s_aWCharSpaceIntervals), 6u);
  EXPECT_EQ(std::size(s_aIsWCharNumericIntervals), 28u);
  EXPECT_EQ(std::size(s_aIsWCharAlphas), 185u);
  EXPECT_EQ(std::size(s_aIsWCharAlphaNumerics), 206u);
  ExpectSortedDisjoint(s_aWCharSpaceIntervals, "space");
  ExpectSortedDisjoint(s_aIsWCharNumericIntervals, "numeric");
  ExpectSortedDisjoint(s_aIsWCharAlphas, "alpha");
  ExpectSortedDisjoint(s_aIsWCharAlphaNumerics, "alphanumeric");
  // Merged rows never touch: a gap of at least one unit separates them.
  for (size_t i = 1; i < std::size(s_aIsWCharAlphaNumerics); ++i) {
    // The sum is computed as an int, so it would not wrap to 0 even for a row that ended at
    // 0xFFFF.
    EXPECT_LT(s_aIsWCharAlphaNumerics[i - 1].wLast + 1, s_aIsWCharAlphaNumerics[i].wFirst) << i;
  }
}

// Letters-or-digits has a table of its own with 206 rows, fewer than the 185 and 28 of its two
// sources because neighbours are merged. A change to either source must also be made there, and
// this loop over all units shows when it was not.
TEST(CTypeClass, AlphaNumericIsTheUnionOfLettersAndDigits) {
  for (int i = 0; i <= 0xFFFF; ++i) {
    const char16_t ch = static_cast<char16_t>(i);
    ASSERT_EQ(IsWCharAlphaNumeric(ch), IsWCharAlpha(ch) || IsWCharNumeric(ch)) << std::hex << i;
    // _iswdigit accepts the wide numeric class and not just 0 to 9, so code that goes on to
    // compute unit - '0' must check the range itself.
    ASSERT_EQ(_iswdigit(ch), IsWCharNumeric(ch)) << std::hex << i;
  }
}

TEST(CTypeClass, NotableUnits) {
  // The three flags are independent columns. 0x0E01 is numeric and a letter at once, so code must
  // not treat the classes as exclusive.
  struct Case {
    const char* label;
    char16_t ch;
    bool bSpace;
    bool bNumeric;
    bool bAlpha;
  } cases[] = {
      {"tab", 0x0009, true, false, false},
      {"carriage return", 0x000D, true, false, false},
      {"shift out", 0x000E, false, false, false},
      {"blank", 0x0020, true, false, false},
      {"no-break space", 0x00A0, true, false, false},
      {"next line is not space", 0x0085, false, false, false},
      {"zero width space", 0x200B, true, false, false},
      {"zero width non-joiner", 0x200C, false, false, false},
      {"line separator is not space", 0x2028, false, false, false},
      {"ideographic space", 0x3000, true, false, false},
      {"byte order mark", 0xFEFF, true, false, false},
      {"digit 0", u'0', false, true, false},
      {"digit 9", u'9', false, true, false},
      {"degree sign", 0x00B0, false, true, false},
      {"plus-minus sign", 0x00B1, false, false, false},
      {"Thai ko kai is a digit and a letter", 0x0E01, false, true, true},
      {"box drawing U+2564", 0x2564, false, true, false},
      {"parenthesized small a", 0x249C, false, true, true},
      {"letter A", u'A', false, false, true},
      {"at sign", u'@', false, false, false},
      {"first CJK ideograph", 0x4E00, false, false, true},
      {"last CJK ideograph", 0x9FA5, false, false, true},
      {"beyond CJK", 0x9FA6, false, false, false},
      {"Hangul syllable", 0xAC00, false, false, true},
      {"replacement character", 0xFFFD, false, false, true},
      {"full-width digit", 0xFF10, false, true, false},
      {"last unit", 0xFFFF, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsWCharSpace(c.ch), c.bSpace);
    EXPECT_EQ(IsWCharNumeric(c.ch), c.bNumeric);
    EXPECT_EQ(IsWCharAlpha(c.ch), c.bAlpha);
    // The combined class needs no column, as its expected value follows from the other two flags.
    EXPECT_EQ(IsWCharAlphaNumeric(c.ch), c.bNumeric || c.bAlpha);
  }
}

// Units 0xFF01 to 0xFF5E lie 0xFEE0 above their ASCII forms: 0xFF21 - 0xFEE0 = 0x41, the letter A.
// The small forms follow no single distance, since 0xFE5F and 0xFE60 are neighbours but give 0x23
// and 0x26. The units just outside the block check its limits.
TEST(CTypeClass, NormalWidth) {
  struct Case {
    const char* label;
    char16_t ch;
    char16_t chExpected;
  } cases[] = {
      {"full-width A", 0xFF21, u'A'},
      {"full-width exclamation", 0xFF01, u'!'},
      {"full-width tilde", 0xFF5E, u'~'},
      {"just past the full-width block", 0xFF5F, 0xFF5F},
      {"just before the full-width block", 0xFF00, 0xFF00},
      {"small number sign", 0xFE5F, u'#'},
      {"small ampersand", 0xFE60, u'&'},
      {"small commercial at", 0xFE6B, u'@'},
      {"box drawing to postal mark", 0x2564, 0x3012},
      {"ideographic space unchanged", 0x3000, 0x3000},
      {"ASCII unchanged", u'a', u'a'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WCharToNormalWidth(c.ch), c.chExpected);
  }
}

// ---------------------------------------------------------------------------
// 16-bit comparisons

TEST(CTypeCompare, WcsicmpComparesLowerCasedUnits) {
  // The difference is taken after lowering both units: Z against a gives 122 - 97 = 25, where the
  // raw units would give -7. The text that ends first supplies 0, so "ab" against "AB" and 0x00C4
  // gives -0xE4, the lowered unit.
  struct Case {
    const char* label;
    std::u16string a;
    std::u16string b;
    unsigned long nCount;  // for tav_wcsnicmp
    int nExpected;         // tav_wcsicmp
    int nExpectedN;        // tav_wcsnicmp
  } cases[] = {
      {"differs in c and d", u"ABC", u"abd", 9, -1, -1},
      {"equal ignoring case", u"\x00C0x", u"\x00E0X", 9, 0, 0},
      {"pair far apart in the tables", u"\x0178", u"\x00FF", 9, 0, 0},
      {"lower-cased difference", u"Z", u"a", 9, 'z' - 'a', 'z' - 'a'},
      {"units taken unsigned", u"a", u"\xFFFF", 9, 'a' - 0xFFFF, 'a' - 0xFFFF},
      {"leading part lower", u"ab", u"AB\x00C4", 9, -0xE4, -0xE4},
      {"difference beyond count", u"abX", u"ABy", 2, 'x' - 'y', 0},
      {"equal terminators stop", std::u16string(u"a\0x", 3), std::u16string(u"A\0y", 3), 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tav_wcsicmp(c.a.c_str(), c.b.c_str()), c.nExpected);
    EXPECT_EQ(tav_wcsicoll(c.a.c_str(), c.b.c_str()), c.nExpected);
    // The coll and word forms must return the very same number as tav_wcsicmp, not just its sign,
    // so no language rules take part.
    EXPECT_EQ(tav_wcsiwordcmp(c.a.c_str(), c.b.c_str()), c.nExpected);
    EXPECT_EQ(tav_wcsnicmp(c.a.c_str(), c.b.c_str(), c.nCount), c.nExpectedN);
  }
}

// Equality goes unit by unit, so a match needs the same number of units on both sides. The sharp s
// cannot equal "SS", and 0x01C5 does not equal 0x01C6 because it has no partner in the mapping.
TEST(CTypeCompare, WcsiEqMatchesOneToOnePartners) {
  struct Case {
    const char* label;
    std::u16string a;
    std::u16string b;
    unsigned long nCount;  // for tav_wcsni_eq
    bool bEqual;           // tav_wcsi_eq
    bool bEqualN;          // tav_wcsni_eq
  } cases[] = {
      {"A diaeresis B", u"\x00C4\x0042", u"\x00E4\x0062", 9, true, true},
      {"lower first", u"\x00E4\x0062", u"\x00C4\x0042", 9, true, true},
      {"sharp s is not SS", u"\x00DF", u"SS", 9, false, false},
      {"dotless i is not I", u"\x0131", u"I", 9, false, false},
      {"titlecase is not lower case", u"\x01C5", u"\x01C6", 9, false, false},
      {"Y diaeresis", u"\x0178", u"\x00FF", 9, true, true},
      {"first shorter", u"ab", u"abc", 9, false, false},
      {"second shorter", u"abc", u"AB", 9, false, false},
      {"both empty", u"", u"", 9, true, true},
      {"count runs out before a difference", u"abX", u"ABy", 2, false, true},
      {"count 0", u"a", u"b", 0, false, true},
      {"equal terminators stop", std::u16string(u"a\0x", 3), std::u16string(u"A\0y", 3), 3, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(tav_wcsi_eq(c.a.c_str(), c.b.c_str()), c.bEqual);
    // A count used up without a difference means equal, so count 0 is true even for a and b. A
    // text that ends earlier than the other within the count is unequal, as "ab" and "abc" are
    // with count 9.
    EXPECT_EQ(tav_wcsni_eq(c.a.c_str(), c.b.c_str(), c.nCount), c.bEqualN);
  }
}

}  // namespace

// These checks run in the compiler, so TavHexDigitValue has to stay constexpr, and a wrong value
// stops the build before any test runs.
static_assert(TavHexDigitValue('0') == 0 && TavHexDigitValue('9') == 9);
static_assert(TavHexDigitValue('a') == 10 && TavHexDigitValue('F') == 15);
// The result -1 marks anything that is not a hex digit, and it has to be tested before the value
// is shifted into a number. 0x660 is a decimal digit zero of another script and is refused too.
static_assert(TavHexDigitValue('g') == -1 && TavHexDigitValue(0x660) == -1);
