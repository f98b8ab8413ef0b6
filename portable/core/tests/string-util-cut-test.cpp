// string-util-cut-test.cpp: containment tests and the helpers that cut a
// string at a character, a set or a substring, and split it in two.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

// Goes by the stored length, so an embedded NUL would not hide a difference behind it.
std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
std::u16string Std(const W& s) { return std::u16string(s.GetRawString(), size_t(s.GetLength())); }

TEST(StringUtilCut, Containment) {
  struct {
    const char* label;
    S text, needle;
    bool bContains, bContainsNoCase;
  } const cases[] = {
      {"present", S("Hello World"), S("World"), true, true},
      {"case differs", S("Hello World"), S("world"), false, true},
      {"absent", S("abc"), S("x"), false, false},
      {"empty needle", S("abc"), S(""), true, true},
      {"non-ASCII case is not folded", S("\xC3\xA9t\xC3\xA9"), S("\xC3\x89"), false, false},
  };
  // Case folding covers ASCII letters. The last row looks for the bytes C3 89 in text holding C3
  // A9, the same letter in the other case, and must not find them. An empty needle is found in any
  // text.
  for (const auto& c : cases) {
    EXPECT_EQ(StrContains(c.text, c.needle), c.bContains) << c.label;
    EXPECT_EQ(StrContainsNoCase(c.text, c.needle), c.bContainsNoCase) << c.label;
  }
  // With no characters there is none to break the rule, so empty text passes both checks.
  EXPECT_TRUE(StrContainsOnlyDigits(S("")));
  EXPECT_TRUE(StrContainsOnlyLetters(S("")));
  EXPECT_TRUE(StrContainsOnlyLetters(S("abcXYZ")));
  EXPECT_FALSE(StrContainsOnlyLetters(S("ab1")));
  EXPECT_FALSE(StrContainsOnlyLetters(S("\xC3\xA9")));

  // The explicit count keeps the byte after the zero; built from plain literals both strings would
  // be "a" and compare equal.
  const S sA("a\0b", 3), sB("a\0c", 3);
  EXPECT_FALSE(StrEqBytes(sA, sB)) << "bytes after an embedded zero count";
  EXPECT_TRUE(StrEqBytes(sA, S("a\0b", 3)));
  EXPECT_FALSE(StrEqBytes(S("ab"), S("abc")));
}

TEST(StringUtilCut, SuffixTails) {
  S s("FILE.TXT");
  // The suffix matches without regard to ASCII case and is cut from s in place. The second call
  // finds no suffix left, returns false and leaves s alone.
  EXPECT_TRUE(StrTrimRightTail(s, S(".txt")));
  EXPECT_EQ(Std(s), "FILE");
  EXPECT_FALSE(StrTrimRightTail(s, S(".txt")));
  EXPECT_EQ(Std(s), "FILE");
  EXPECT_EQ(Std(StrBeforeSuffixA(S("name.Zip"), S(".ZIP"))), "name");
  EXPECT_EQ(Std(StrBeforeSuffixA(S("name.tar"), S(".zip"))), "name.tar");
  // "caf" matches "CAF", but the final bytes A9 and 89 differ.
  EXPECT_FALSE(StrRightEqNoCase(S("caf\xC3\xA9"), S("CAF\xC3\x89")))
      << "non-ASCII letters must match exactly";
}

// A separator that is absent gives back the whole text, so the result alone does not tell a caller
// whether a cut was made. LeftToChar and CharToTail cut at the first separator, RightToChar at the
// last.
TEST(StringUtilCut, CutAtCharOrSubstring) {
  struct {
    const char* label;
    S got;
    const char* want;
  } const cases[] = {
      {"LeftToChar", StrLeftToCharA(S("a.b.c"), '.'), "a"},
      {"LeftToChar absent", StrLeftToCharA(S("abc"), '.'), "abc"},
      {"CharToTail", StrCharToTailA(S("a.b.c"), '.'), "b.c"},
      {"CharToTail absent", StrCharToTailA(S("abc"), '.'), "abc"},
      {"RightToChar", StrRightToChar(S("a/b/c"), '/'), "c"},
      {"RightToChar absent", StrRightToChar(S("abc"), '/'), "abc"},
      {"LeftToOneOf", StrLeftToOneOfA(S("key=v;x"), ";="), "key"},
      {"LeftToOneOf absent", StrLeftToOneOfA(S("key"), ";="), "key"},
      {"LeftToStr", StrLeftToStrA(S("a--b--c"), S("--")), "a"},
      {"LeftToStr absent", StrLeftToStrA(S("abc"), S("--")), "abc"},
      {"LeftToNthChar 2", StrLeftToNthCharA(S("a.b.c"), 2, '.'), "a.b"},
      {"LeftToNthChar 3 is beyond", StrLeftToNthCharA(S("a.b.c"), 3, '.'), "a.b.c"},
      {"LeftToNthChar 0 acts as 1", StrLeftToNthCharA(S("a.b.c"), 0, '.'), "a"},
      {"LeftToNthChar -5 acts as 1", StrLeftToNthCharA(S("a.b.c"), -5, '.'), "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Std(c.got), c.want) << c.label;
  // Cuts at the last separator and keeps what comes before it, so "a/b/c" gives "a/b" and not "c".
  EXPECT_EQ(Std(StrSepToRightW(W(u"a/b/c"), u'/')), u"a/b");
  EXPECT_EQ(Std(StrSepToRightW(W(u"abc"), u'/')), u"abc");
}

TEST(StringUtilCut, SplitInTwo) {
  // The table is not const because the calls write into its rows. The outputs start as "old" to
  // show whether a failed split touched them: the OneOf and Str forms put the whole text on the
  // left and clear the right, while the comma form leaves both alone.
  struct {
    const char* label;
    bool bResult;
    S left, right;
    bool bWant;
    const char* wantLeft;
    const char* wantRight;
  } cases[] = {
      {"OneOf", false, S("old"), S("old"), true, "a", "b c"},
      {"OneOf absent", false, S("old"), S("old"), false, "abc", ""},
      {"Str", false, S("old"), S("old"), true, "k", "v::w"},
      {"Str absent", false, S("old"), S("old"), false, "kv", ""},
      {"Comma outside parentheses", false, S("old"), S("old"), true, "f(a,b)", "c"},
      {"Comma only inside", false, S("old"), S("old"), false, "old", "old"},
      {"Comma after an unbalanced close", false, S("old"), S("old"), false, "old", "old"},
  };
  // Calls and rows are tied by index, so a row added or moved above needs the same change here.
  cases[0].bResult = StrSplitByOneOf(S("a b c"), cases[0].left, cases[0].right, " \t");
  cases[1].bResult = StrSplitByOneOf(S("abc"), cases[1].left, cases[1].right, " \t");
  cases[2].bResult = StrSplitByStr(S("k::v::w"), cases[2].left, cases[2].right, S("::"));
  cases[3].bResult = StrSplitByStr(S("kv"), cases[3].left, cases[3].right, S("::"));
  // The comma between a and b lies inside parentheses and is skipped; the split falls on the one
  // after the close.
  cases[4].bResult = StrSplitByComma(S("f(a,b),c"), cases[4].left, cases[4].right);
  cases[5].bResult = StrSplitByComma(S("f(a,b)"), cases[5].left, cases[5].right);
  // A close without an open leaves the nesting unbalanced, so the comma after it does not count as
  // being outside parentheses.
  cases[6].bResult = StrSplitByComma(S("a),b"), cases[6].left, cases[6].right);
  for (const auto& c : cases) {
    EXPECT_EQ(c.bResult, c.bWant) << c.label;
    EXPECT_EQ(Std(c.left), c.wantLeft) << c.label;
    EXPECT_EQ(Std(c.right), c.wantRight) << c.label;
  }
  W sLeft, sRight;
  EXPECT_TRUE(StrSplitByOneOf(W(u"x;y"), sLeft, sRight, u";,"));
  EXPECT_EQ(Std(sLeft), u"x");
  EXPECT_EQ(Std(sRight), u"y");
  EXPECT_TRUE(StrSplitByStr(W(u"x->y"), sLeft, sRight, W(u"->")));
  EXPECT_EQ(Std(sRight), u"y");
  // Reuses the outputs of the split before, so this also shows that sRight, still "y", is cleared
  // on failure.
  EXPECT_FALSE(StrSplitByStr(W(u"xy"), sLeft, sRight, W(u"->")));
  EXPECT_EQ(Std(sLeft), u"xy");
  EXPECT_TRUE(sRight.IsEmpty());
}

TEST(StringUtilCut, RemoveDelimitedSubstring) {
  struct {
    const char* label;
    const char* text;
    const char* open;
    const char* close;
    const char* want;
  } const cases[] = {
      {"remark removed", "x<y>z", "<", ">", "xz"},
      {"only the first", "a(b)c(d)e", "(", ")", "ac(d)e"},
      {"longer delimiters", "250 OK [[id 7]] done", "[[", "]]", "250 OK  done"},
      {"no opening delimiter", "xyz", "<", ">", "xyz"},
      {"close before open is not a close", "a>b<c", "<", ">", "a>b<c"},
      {"unclosed remark kept", "x<yz", "<", ">", "x<yz"},
  };
  // Both delimiters go with the text between them, but the blanks around them stay, hence two
  // spaces after "250 OK". The close is looked for after the open, so in "a>b<c" nothing is
  // removed.
  for (const auto& c : cases) {
    S s(c.text);
    StrRemoveDelimitedSubstring(s, S(c.open), S(c.close));
    EXPECT_EQ(Std(s), c.want) << c.label;
  }
}

}  // namespace
