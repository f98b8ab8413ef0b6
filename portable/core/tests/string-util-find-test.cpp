// Tests of the substring and set searches and replace-all, with the
// examples of their rules in labelled tables, and a forward replace-all
// against a plain find/replace loop over a larger text.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

TEST(FindSubString, Cases) {
  struct {
    const char* label;
    const char16_t* text;
    const char16_t* pattern;
    int iStart;
    bool bCase;
    bool bBackward;
    int nExpected;
  } const cases[] = {
      {"forward case-sensitive", u"Hello", u"lo", 0, true, false, 3},
      {"case differs", u"Hello", u"LO", 0, true, false, -1},
      {"no case", u"Hello", u"LO", 0, false, false, 3},
      {"backward start pulled back", u"Hello", u"l", 10, true, true, 3},
      {"forward start beyond n-m", u"Hello", u"lo", 4, true, false, -1},
      {"backward from 0 looks at 0 only", u"Hello", u"e", 0, true, true, -1},
      {"backward from 0 matching at 0", u"Hello", u"h", 0, false, true, 0},
      {"negative forward start", u"Hello", u"H", -1, true, false, -1},
      {"unicode fold", u"STRA\u00C4E", u"\u00E4", 0, false, false, 4},
      {"empty pattern", u"abc", u"", 3, true, false, 3},
      {"empty pattern beyond", u"abc", u"", 4, true, false, -1},
      {"empty pattern backward", u"abc", u"", 9, true, true, 3},
      {"longer pattern", u"ab", u"abc", 0, false, false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GfFindSubString(W(c.text), c.pattern, c.iStart, c.bCase, c.bBackward), c.nExpected)
        << c.label;
    const S s8 = GfUnicodeToUtf8(W(c.text));
    if (s8.GetLength() == W(c.text).GetLength()) {  // ASCII: the 8-bit form agrees
      EXPECT_EQ(GfFindSubStringA(s8, GfUnicodeToUtf8(W(c.pattern)).GetRawString(), c.iStart,
                                 c.bCase, c.bBackward),
                c.nExpected)
          << c.label << " (8-bit)";
    }
  }
  // 8-bit: only ASCII letters fold.
  EXPECT_EQ(GfFindSubStringA(S("\xC3\x89"
                               "COLE"),
                             "\xC3\x89", 0, false, false),
            0);
  EXPECT_EQ(GfFindSubStringA(S("\xC3\x89"
                               "COLE"),
                             "\xC3\xA9", 0, false, false),
            -1);
  EXPECT_EQ(GfFindNoCaseA(S("\xC3\x89"
                            "COLE"),
                          "cole", 0, false),
            2);
  EXPECT_EQ(GfFindNoCase(W(u"x.TXT"), u".txt", 9, true), 1);
}

TEST(FindNoCaseChar, Cases) {
  EXPECT_EQ(GfFindNoCase(W(u"B\u00C4R"), u'\u00E4', 0, false), 1);
  EXPECT_EQ(GfFindNoCase(W(u"abcA"), u'a', 99, true), 3);
  EXPECT_EQ(GfFindNoCase(W(u"abcA"), u'A', 1, false), 3);
  EXPECT_EQ(GfFindNoCase(W(u"abc"), u'x', 0, false), -1);
  EXPECT_EQ(GfFindNoCase(W(u""), u'x', 0, true), -1);
}

TEST(FindSets, Cases) {
  EXPECT_EQ(GfFindOneOf(W(u"a:b/c"), u"/:", 0, false), 1);
  EXPECT_EQ(GfFindOneOf(W(u"a:b/c"), u"/:", 4, true), 3);
  EXPECT_EQ(GfFindOneOf(W(u"a:b/c"), u"", 0, false), -1);
  EXPECT_EQ(GfFindOneOf(W(u"a:b/c"), nullptr, 0, false), -1);
  EXPECT_EQ(GfFindOneOf(W(u"a:b/c"), u"/", 5, true), -1);
  EXPECT_EQ(GfFindNotOneOf(W(u"  x "), u" ", 0, false), 2);
  EXPECT_EQ(GfFindNotOneOf(W(u"  x "), u" ", 3, true), 2);
  EXPECT_EQ(StrFindNotOneOf(S("a. "), ". ", 2, false), -1);
  EXPECT_EQ(StrFindNotOneOf(S("a. "), ". ", 0, false), 0);
  EXPECT_EQ(StrFindNotOneOf(S("a. "), ". ", 2, true), 0);
}

TEST(ReplaceStr, Cases) {
  W w(u"a////b");
  EXPECT_GT(GfReplaceStr(w, u"//", u"/", 0, true, false), 0);
  EXPECT_EQ(w, W(u"a//b"));
  EXPECT_GT(GfReplaceStr(w, u"//", u"/", 0, true, false), 0);
  EXPECT_EQ(w, W(u"a/b"));
  EXPECT_EQ(GfReplaceStr(w, u"//", u"/", 0, true, false), 0);

  struct {
    const char* label;
    const char* text;
    const char* from;
    const char* to;
    int iStart;
    bool bCase;
    bool bBackward;
    const char* expected;
  } const cases[] = {
      {"forward never rescans", "aaaa", "aa", "a", 0, true, false, "aa"},
      {"backward rescans", "aaaa", "aa", "a", 4, true, true, "a"},
      {"no case", "xAbyaB", "ab", "-", 0, false, false, "x-y-"},
      {"from a start", "abab", "ab", "X", 1, true, false, "abX"},
      {"to longer", "a.b.c", ".", "::", 0, true, false, "a::b::c"},
      {"null to deletes", "a.b.c", ".", nullptr, 0, true, false, "abc"},
      {"empty from changes nothing", "abc", "", "x", 0, true, false, "abc"},
      {"null from changes nothing", "abc", nullptr, "x", 0, true, false, "abc"},
      {"backward no case", "ABab", "ab", "c", 9, false, true, "cc"},
  };
  for (const auto& c : cases) {
    S s(c.text);
    const int n = GfReplaceStrA(s, c.from, c.to, c.iStart, c.bCase, c.bBackward);
    EXPECT_STREQ(s.GetRawString(), c.expected) << c.label;
    EXPECT_EQ(n > 0, std::string(c.text) != c.expected) << c.label;
  }
}

// A larger text with many matches: the one-pass forward replace gives what a
// plain find/replace loop gives.
TEST(ReplaceStr, AgainstFindReplaceLoop) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += (i % 7 == 0) ? "needle" : "hay" + std::to_string(i);
  std::string expected = text;
  for (size_t p = expected.find("needle"); p != std::string::npos;
       p = expected.find("needle", p + 3)) {
    expected.replace(p, 6, "pin");
  }
  S s(text.c_str());
  EXPECT_GT(GfReplaceStrA(s, "needle", "pin", 0, true, false), 0);
  EXPECT_EQ(std::string(s.GetRawString()), expected);
}

}  // namespace
