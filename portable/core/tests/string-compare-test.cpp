// Tests of the string class's comparisons, case mapping and free operators.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string.h"

namespace {

using TAV::CStringT;
using StrA = CStringT<char>;
using StrW = CStringT<char16_t>;

// Cuts a comparison result down to -1, 0 or 1, because the size of a non-zero result is not what
// the tests compare: 5 gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
int Sign(int n) { return (n > 0) - (n < 0); }
// Builds the copy from pointer and length, so characters behind an embedded NUL take part in the
// comparison.
std::string Text(const StrA& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The \xC3 row fixes the byte order: as unsigned, 0xC3 is 195 and sorts after 'z' (122), while a
// signed char would make it -61 and turn the result round.
TEST(StringCompareTest, OrdinalComparisonTakesBytesAsUnsigned) {
  struct Case {
    const char* pszLeft;
    const char* pszRight;
    int nSign;
  };
  const Case aCases[] = {
      {"abc", "abd", -1}, {"abc", "ab", 1}, {"ab", "abc", -1}, {"abc", "abc", 0},
      {"", "", 0},        {"\xC3", "z", 1}, {"Z", "a", -1},    {"", "a", -1},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::string(c.pszLeft) + " vs " + c.pszRight);
    StrA s(c.pszLeft);
    EXPECT_EQ(Sign(s.Compare(c.pszRight)), c.nSign);
    EXPECT_EQ(s.IsEqual(c.pszRight), c.nSign == 0);
    EXPECT_EQ(s.IsEqual(StrA(c.pszRight)), c.nSign == 0);
  }
  EXPECT_EQ(StrA("abc").Compare("abd"), -1);  // the difference of the first unequal pair
}

// Folding maps one character to one character and never changes a length. That is why U+00DF does
// not match "SS", and why 8-bit text leaves the bytes of a UTF-8 sequence as they are.
TEST(StringCompareTest, CaseFoldingIsAsciiFor8BitAndUnicodeFor16Bit) {
  EXPECT_EQ(StrA("ABC").CompareNoCase("abc"), 0);
  EXPECT_TRUE(StrA("ABC").IsEqualNoCase("abc"));
  EXPECT_TRUE(StrA("ABC").IsEqualNoCase(StrA("aBc")));
  EXPECT_LT(StrA("abc").CompareNoCase("ABD"), 0);
  // U+00C4 and U+00E4 in UTF-8 differ in their second byte only.
  EXPECT_NE(StrA("\xC3\x84").CompareNoCase("\xC3\xA4"), 0);
  EXPECT_FALSE(StrA("\xC3\x84").IsEqualNoCase(StrA("\xC3\xA4")));
  EXPECT_EQ(StrW(u"\u00C4").CompareNoCase(u"\u00E4"), 0);
  EXPECT_TRUE(StrW(u"\u00C4B").IsEqualNoCase(u"\u00E4b"));
  EXPECT_TRUE(StrW(u"\u0416x").IsEqualNoCase(StrW(u"\u0436X")));
  EXPECT_FALSE(StrW(u"\u00DF").IsEqualNoCase(u"SS"));
}

TEST(StringCompareTest, EqualityOfStringsLooksAtTheLengthsFirst) {
  // The explicit length of 4 puts the NUL and the 'c' into the string. Against another string
  // object the lengths 4 and 2 differ, but a bare pointer carries no length, so that form can only
  // compare up to the NUL.
  const StrA sWithNul("ab\0c", 4);
  const StrA sShort("ab");
  EXPECT_FALSE(sWithNul.IsEqual(sShort));
  EXPECT_FALSE(sWithNul.IsEqualNoCase(StrA("AB")));
  EXPECT_TRUE(sWithNul.IsEqual("ab"));  // a text ends at its NUL
  // The operators compare up to the NUL, like the text forms.
  EXPECT_TRUE(sWithNul == sShort);
  EXPECT_FALSE(StrA("abc").IsEqual(StrA("abd")));
  const StrW wWithNul(u"ab\0c", 4);
  EXPECT_FALSE(wWithNul.IsEqualNoCase(StrW(u"AB")));
}

TEST(StringCompareTest, SixteenBitOrderingsAgreeWithTheirBases) {
  const StrW w(u"Apple");
  // The four texts cover a difference in case only, equality, a later word and a shorter prefix.
  // Only signs are compared, so the orderings may return different magnitudes.
  for (const char16_t* psz : {u"apple", u"Apple", u"Banana", u"App"}) {
    EXPECT_EQ(Sign(w.Collate(psz)), Sign(w.Compare(psz)));
    EXPECT_EQ(Sign(w.WordCompare(psz)), Sign(w.Compare(psz)));
    EXPECT_EQ(Sign(w.CollateNoCase(psz)), Sign(w.CompareNoCase(psz)));
    EXPECT_EQ(Sign(w.WordCompareNoCase(psz)), Sign(w.CompareNoCase(psz)));
  }
}

TEST(StringCompareTest, MakeUpperTouchesOnlyStringsItChanges) {
  StrA sUpper("ABC");
  StrA sCopy(sUpper);
  sUpper.MakeUpper();
  // Equal buffer addresses prove that no private copy was made; comparing the text alone would not
  // show it.
  EXPECT_EQ(sUpper.GetRawString(), sCopy.GetRawString());  // still shared

  StrA sMixed("aBC");
  StrA sMixedCopy(sMixed);
  EXPECT_EQ(&sMixed.MakeUpper(), &sMixed);
  EXPECT_EQ(Text(sMixed), "ABC");
  EXPECT_EQ(Text(sMixedCopy), "aBC");

  // Only the 'x' is mapped. Changing either byte of the two-byte sequence before it would damage
  // the UTF-8 text.
  StrA sUtf8("\xC3\xA4x");
  sUtf8.MakeUpper();
  EXPECT_EQ(Text(sUtf8), "\xC3\xA4X");

  // U+00DF has no single-character upper form here and stays, so the length holds and MakeLower
  // can restore the starting text exactly.
  StrW w(u"stra\u00DFe \u00E0\u0437");
  w.MakeUpper();
  EXPECT_EQ(std::u16string(w.GetRawString()), u"STRA\u00DFE \u00C0\u0417");
  w.MakeLower();
  EXPECT_EQ(std::u16string(w.GetRawString()), u"stra\u00DFe \u00E0\u0437");
}

TEST(StringCompareTest, ToLowerAndToUpperLeaveTheSourceAlone) {
  const StrA s("AbC");
  EXPECT_EQ(Text(s.ToLower()), "abc");
  EXPECT_EQ(Text(s.ToUpper()), "ABC");
  EXPECT_EQ(Text(s), "AbC");
  const StrA sLower("abc");
  EXPECT_EQ(sLower.ToLower().GetRawString(), sLower.GetRawString());  // nothing to map: shared
  char sz[] = "MiXeD";
  // The count limits the mapping: the first three characters "MiX" become "mix" and "eD" stays,
  // giving "mixeD". The caller's own buffer is changed and returned.
  EXPECT_EQ(StrA::ConvertCharsToLowerCase(sz, 3), sz);
  EXPECT_STREQ(sz, "mixeD");
  // The upper form of U+00FF lies above 0xFF, so it exists for 16-bit characters only; the 8-bit
  // form returns the byte unchanged.
  EXPECT_EQ(StrW::XCharToUpper(u'\u00FF'), u'\u0178');
  EXPECT_EQ(StrA::XCharToUpper('\xFF'), '\xFF');
}

TEST(StringCompareTest, RelationalOperators) {
  const StrA a("a");
  const StrA b("b");
  EXPECT_TRUE("a" <= b);
  EXPECT_TRUE(b > "a");
  EXPECT_TRUE(b > a);
  EXPECT_TRUE(a < "b");
  // Equal operands are what tell <= from <; the pairs of different letters would pass with either.
  EXPECT_TRUE(a <= "a");
  EXPECT_FALSE(b <= "a");
  EXPECT_FALSE("b" <= a);
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(b >= a);
  EXPECT_TRUE("b" > a);
  EXPECT_TRUE(a == "a");
  EXPECT_TRUE("a" == a);
  EXPECT_TRUE(a == StrA("a"));
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(a != "b");
  EXPECT_TRUE(StrW(u"x") == u"x");
  EXPECT_TRUE(StrW(u"x") != StrW(u"y"));
}

TEST(StringCompareTest, ConcatenationMakesNewStrings) {
  const StrA s("mid");
  const StrA sLeft = 'x' + s;
  const StrA sRight = s + 'y';
  const StrA sText = "<" + s + ">";
  const StrA sBoth = s + s;
  EXPECT_EQ(Text(sLeft), "xmid");
  EXPECT_EQ(Text(sRight), "midy");
  EXPECT_EQ(Text(sText), "<mid>");
  EXPECT_EQ(Text(sBoth), "midmid");
  EXPECT_EQ(Text(s), "mid");
  // A count of 1 shows that no result still shares the block of the operand.
  EXPECT_EQ(s.GetData()->m_nRefs, 1);
  // The copied left operand is unshared with exactly the room it needs.
  EXPECT_EQ(sRight.GetAllocLength(), 11);
  const StrW w = StrW(u"a") + u"b" + u'c';
  EXPECT_EQ(std::u16string(w.GetRawString()), u"abc");
}

}  // namespace
