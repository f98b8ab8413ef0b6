// Tests of the string class's searching, extraction, tokenizing and
// trimming members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string.h"
#include "testsupport/assert-capture.h"

namespace {

using TAV::CStringT;
using StrA = CStringT<char>;
using StrW = CStringT<char16_t>;
using Exprs = std::vector<std::string>;

using AssertCapture = zemo::test::CAssertCapture;

// Reads by length, so results with NULs inside are compared in full.
std::string Text(const StrA& s) { return std::string(s.GetRawString(), s.GetLength()); }
// Keeps NULs inside a table text, which the constructor from a plain pointer could not know about.
StrA Bytes(const std::string& s) { return StrA(s.data(), static_cast<int>(s.size())); }

// ---------------------------------------------------------------------------
// Searching

TEST(StringSearchTest, FindCharactersAndTexts) {
  const StrA s("abcabc");
  struct Case {
    const char* pszLabel;
    int nFound;
    int nExpected;
  };
  // The searches run while the table is being built, so the label is what identifies a failed row.
  const Case aCases[] = {
      {"c", s.Find('c'), 2},
      {"c from 3", s.Find('c', 3), 5},
      {"c from 6", s.Find('c', 6), -1},
      {"q", s.Find('q'), -1},
      {"bc", s.Find("bc"), 1},
      {"bc from 2", s.Find("bc", 2), 4},
      {"bc from 6", s.Find("bc", 6), -1},
      {"empty from 6", s.Find("", 6), 6},
      {"empty from 7", s.Find("", 7), -1},
      {"null text", s.Find(static_cast<const char*>(nullptr)), -1},
      {"reverse c", s.ReverseFind('c'), 5},
      {"reverse a", s.ReverseFind('a'), 3},
      {"reverse q", s.ReverseFind('q'), -1},
      {"one of cb", s.FindOneOf("cb"), 1},
      {"one of cb from 3", s.FindOneOf("cb", 3), 4},
      {"one of xyz", s.FindOneOf("xyz"), -1},
      {"one of from 9", s.FindOneOf("a", 9), -1},
  };
  for (const Case& c : aCases) EXPECT_EQ(c.nFound, c.nExpected) << c.pszLabel;
}

TEST(StringSearchTest, NulCharactersInsideTheString) {
  const StrA s = Bytes(std::string("ab\0cd", 5));
  EXPECT_EQ(s.Find('\0'), 2);
  EXPECT_EQ(s.Find('d'), 4);         // a character search looks past the NUL
  EXPECT_EQ(s.Find("cd"), -1);       // a text search stops at it
  EXPECT_EQ(s.FindOneOf("xyz"), 2);  // a NUL belongs to every set
  EXPECT_EQ(s.ReverseFind('a'), 0);
  // Unlike Find with a text, this search goes on behind the NUL and finds "cd" at index 3.
  EXPECT_EQ(s.FindNoCase("CD", 0), 3);
}

// The start is a lower limit for the match: "aBc" begins at 2 in "xxAbC", so a search from 3
// misses it. An empty text is found at the start itself, up to and including the length. The UTF-8
// row finds nothing because 8-bit folding is limited to ASCII.
TEST(StringSearchTest, FindNoCase) {
  struct Case {
    const char* pszText;
    const char* pszFind;
    int iStart;
    int nExpected;
  };
  const Case aCases[] = {
      {"xxabc", "ABC", 0, 2},  {"xxABC", "abc", 0, 2},
      {"xxAbC", "aBc", 3, -1}, {"abc", "", 1, 1},
      {"abc", "", 3, 3},       {"abc", "a", 4, -1},
      {"ab", "abc", 0, -1},    {"\xC3\x84", "\xC3\xA4", 0, -1},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(std::string(c.pszText) + " / " + c.pszFind);
    EXPECT_EQ(StrA(c.pszText).FindNoCase(c.pszFind, c.iStart), c.nExpected);
  }
  EXPECT_EQ(StrA("abc").FindNoCase(nullptr, 0), -1);
  EXPECT_EQ(StrW(u"xx\u00C4b").FindNoCase(u"\u00E4B", 0), 2);
}

TEST(StringSearchTest, NegativeStartsAndNullSetsAreFatal) {
  AssertCapture capture;
  const StrA s("abc");
  EXPECT_EQ(s.Find('a', -1), -1);
  EXPECT_EQ(s.Find("a", -1), -1);
  EXPECT_EQ(s.FindNoCase("a", -1), -1);
  EXPECT_EQ(s.FindOneOf(nullptr), -1);
  EXPECT_EQ(Text(s.SpanIncluding(nullptr)), "");
  int iPos = -2;
  // A refused start also sets the position to -1, the value that marks the end, so a loop that
  // tests for -1 stops.
  EXPECT_EQ(Text(s.Tokenize(",", iPos)), "");
  EXPECT_EQ(iPos, -1);
  // Each refused call leaves one entry, in call order. Find asserts for the character and the text
  // form alike.
  EXPECT_EQ(capture.Exprs(), (Exprs{"iStart >= 0", "iStart >= 0", "iStart >= 0", "pszCharSet!=NULL",
                                    "pszCharSet!=NULL", "iStart >= 0"}));
}

// ---------------------------------------------------------------------------
// Extraction

TEST(StringSearchTest, ExtractionClampsToTheString) {
  const StrA s("abc");
  struct Case {
    const char* pszLabel;
    StrA sResult;
    std::string sExpected;
    bool bShares;
  };
  const Case aCases[] = {
      {"Mid 2", s.Mid(2), "c", false},
      {"Mid 3", s.Mid(3), "", false},
      {"Mid -1", s.Mid(-1), "abc", true},
      {"Mid 0", s.Mid(0), "abc", false},
      {"Mid 1,1", s.Mid(1, 1), "b", false},
      {"Mid 0,3", s.Mid(0, 3), "abc", true},
      {"Mid 0,9", s.Mid(0, 9), "abc", true},
      {"Mid 5,2", s.Mid(5, 2), "", false},
      {"Mid -2,2", s.Mid(-2, 2), "ab", false},
      {"Mid 1,-1", s.Mid(1, -1), "", false},
      {"Left 0", s.Left(0), "", false},
      {"Left 2", s.Left(2), "ab", false},
      {"Left 10", s.Left(10), "abc", true},
      {"Left -1", s.Left(-1), "", false},
      {"Right 2", s.Right(2), "bc", false},
      {"Right 3", s.Right(3), "abc", true},
      {"Right -1", s.Right(-1), "", false},
      {"Span ab", s.SpanIncluding("ba"), "ab", false},
      {"Span x", s.SpanIncluding("x"), "", false},
      {"Span all", s.SpanIncluding("cba"), "abc", true},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(Text(c.sResult), c.sExpected);
    EXPECT_EQ(c.sResult.GetRawString() == s.GetRawString(), c.bShares);
    if (c.sExpected.empty()) {
      // Empty results use the static nil block and cost no allocation.
      EXPECT_TRUE(c.sResult.GetData()->IsNil());
    }
  }
}

TEST(StringSearchTest, ExtractionKeepsNulCharacters) {
  const StrA s = Bytes(std::string("a\0b\0c", 5));
  // Positions count NULs like other characters: 1 to 3 of "a\0b\0c" are NUL, 'b' and NUL.
  EXPECT_EQ(Text(s.Mid(1, 3)), std::string("\0b\0", 3));
  EXPECT_EQ(Text(s.Right(2)), std::string("\0c", 2));
  EXPECT_EQ(Text(s.Mid(0)), std::string("a\0b\0c", 5));
}

// Every token of a text, with the position after each call.
std::vector<std::pair<std::string, int>> Tokens(const StrA& s, const char* pszTokens, int iStart) {
  std::vector<std::pair<std::string, int>> a;
  // The limit of 10 is needed because an empty delimiter set returns the rest of the text without
  // moving the position, so -1 would never come.
  for (int i = 0; i < 10 && iStart != -1; ++i) {
    // Tokenize moves iStart through a reference. The call stands in its own statement so that the
    // next line records the position after it.
    const StrA sToken = s.Tokenize(pszTokens, iStart);
    a.emplace_back(Text(sToken), iStart);
  }
  return a;
}

// Leading delimiters are skipped, and the position is left one behind the delimiter that ended the
// token. In ",a,,b" the 'a' at 1 ends at the comma at 2, giving 3; the next call skips the comma
// at 3 and finds 'b', which ends at the length 5, giving 6. A further call returns an empty text
// and -1.
TEST(StringSearchTest, TokenizeWalksTheTokens) {
  using Walk = std::vector<std::pair<std::string, int>>;
  struct Case {
    std::string sText;
    const char* pszTokens;
    int iStart;
    Walk walk;
  };
  // A NUL ends a token but is not skipped in front of one, so "a,\0b" yields an empty token with
  // position 3 between 'a' and 'b'. Only the position -1 means the end; an empty token does not.
  const Case aCases[] = {
      {",a,,b", ",", 0, {{"a", 3}, {"b", 6}, {"", -1}}},
      {"a,", ",", 0, {{"a", 2}, {"", -1}}},
      {"a b;c", " ;", 0, {{"a", 2}, {"b", 4}, {"c", 6}, {"", -1}}},
      {",,,", ",", 0, {{"", -1}}},
      {"", ",", 0, {{"", -1}}},
      {"abc",
       "",
       1,
       {{"bc", 1},
        {"bc", 1},
        {"bc", 1},
        {"bc", 1},
        {"bc", 1},
        {"bc", 1},
        {"bc", 1},
        {"bc", 1},
        {"bc", 1},
        {"bc", 1}}},
      {"abc", nullptr, 3, {{"", -1}}},
      {std::string("a\0b", 3), ",", 0, {{"a", 2}, {"b", 4}, {"", -1}}},
      {std::string("a,\0b", 4), ",", 0, {{"a", 2}, {"", 3}, {"b", 5}, {"", -1}}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.sText);
    EXPECT_EQ(Tokens(Bytes(c.sText), c.pszTokens, c.iStart), c.walk);
  }
}

// ---------------------------------------------------------------------------
// Trimming

TEST(StringSearchTest, TrimmingRemovesFromTheEnds) {
  struct Case {
    const char* pszLabel;
    std::string sText;
    // Lambdas without captures convert to this plain function pointer. Returning the reference
    // lets the test check that trimming returns the string itself, as chained calls need.
    StrA& (*trim)(StrA&);
    std::string sExpected;
  };
  // Trimming stops at the first character to keep, so "xaxx" loses only the last two. 8-bit white
  // space leaves out 0xA0, which may be part of a UTF-8 sequence. The set form on the right also
  // removes a trailing NUL that the set does not name.
  const Case aCases[] = {
      {"right space", "ab \t\r\n", [](StrA& s) -> StrA& { return s.TrimRight(); }, "ab"},
      {"left space", " \v\fab ", [](StrA& s) -> StrA& { return s.TrimLeft(); }, "ab "},
      {"both space", "  a b  ", [](StrA& s) -> StrA& { return s.Trim(); }, "a b"},
      {"all blanks", "    ", [](StrA& s) -> StrA& { return s.Trim(); }, ""},
      {"high bytes", "\xA0x\xA0", [](StrA& s) -> StrA& { return s.Trim(); }, "\xA0x\xA0"},
      {"right char", "xaxx", [](StrA& s) -> StrA& { return s.TrimRight('x'); }, "xa"},
      {"left char", "xxax", [](StrA& s) -> StrA& { return s.TrimLeft('x'); }, "ax"},
      {"both char", "xxaxx", [](StrA& s) -> StrA& { return s.Trim('x'); }, "a"},
      {"right set", "a-+-", [](StrA& s) -> StrA& { return s.TrimRight("+-"); }, "a"},
      {"left set", "-+a-", [](StrA& s) -> StrA& { return s.TrimLeft("+-"); }, "a-"},
      {"both set", "+a-", [](StrA& s) -> StrA& { return s.Trim("+-"); }, "a"},
      {"empty set", " a ", [](StrA& s) -> StrA& { return s.TrimLeft(""); }, " a "},
      {"null set", " a ",
       [](StrA& s) -> StrA& { return s.Trim(static_cast<const char*>(nullptr)); }, " a "},
      {"nul in set form", std::string("a\0", 2), [](StrA& s) -> StrA& { return s.TrimRight("x"); },
       "a"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    StrA s = Bytes(c.sText);
    StrA sCopy(s);
    EXPECT_EQ(&c.trim(s), &s);
    EXPECT_EQ(Text(s), c.sExpected);
    EXPECT_EQ(Text(sCopy), c.sText);
    // If nothing was trimmed the block must still be shared; a new address would mean a needless
    // copy.
    if (c.sExpected == c.sText) {  // untouched
      EXPECT_EQ(s.GetRawString(), sCopy.GetRawString());
    }
    if (c.sExpected.empty()) {
      EXPECT_TRUE(s.GetData()->IsNil());
    }
  }
}

// The set is not the Unicode White_Space property: it takes the zero width space U+200B, which the
// property leaves out, and keeps U+0085 and U+2028, which the property includes.
TEST(StringSearchTest, SixteenBitWhiteSpaceIsUnicode) {
  StrW w(u"\u00A0\u3000ab\u200B\t");
  w.Trim();
  EXPECT_EQ(std::u16string(w.GetRawString()), u"ab");
  StrW wKeep(u"\u0085ab\u2028");
  wKeep.Trim();
  EXPECT_EQ(std::u16string(wKeep.GetRawString()), u"\u0085ab\u2028");
}

TEST(StringSearchTest, IsAllSpace) {
  // An empty string counts as all space, since it has no character that is not blank.
  EXPECT_TRUE(StrA().IsAllSpace());
  EXPECT_TRUE(StrA(" \t\r\n").IsAllSpace());
  EXPECT_FALSE(StrA(" x ").IsAllSpace());
  // The byte 0xA0 is not a space in 8-bit text, while U+00A0 is one in 16-bit text, the same split
  // as in trimming.
  EXPECT_FALSE(StrA("\xA0").IsAllSpace());
  EXPECT_TRUE(StrW(u"\u00A0 ").IsAllSpace());
}

}  // namespace
