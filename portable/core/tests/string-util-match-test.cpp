// Tests of the natural order, the logical order, the wildcard matcher and
// the path rules, from the examples of their rules; the wildcard matcher
// also against the C library's fnmatch for the flags both know.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

// A result of -1 means a sorts before b. The checks below ask for exactly -1, 0 or 1, not just for
// a sign.
int Nat(const char16_t* a, const char16_t* b) { return TavStrCompareNaturalW(a, b); }

TEST(NaturalOrder, Examples) {
  // Digit runs compare by value: 2 is less than 10, although the character 2 is greater than the
  // character 1.
  EXPECT_EQ(Nat(u"file2", u"file10"), -1);
  EXPECT_EQ(Nat(u"file10", u"file2"), 1);
  // A run that begins with 0 compares digit by digit from the left. The zeros are equal and 2
  // beats 1, so file02 sorts after file010 although 2 is less than 10.
  EXPECT_EQ(Nat(u"file02", u"file010"), 1);
  EXPECT_EQ(Nat(u"file02", u"file1"), -1);
  EXPECT_EQ(Nat(u"a b", u"ab"), 0);
  // By code unit, _ (0x5F) follows 0 (0x30) and ~ (0x7E) follows a (0x61). The natural order puts
  // both signs first, so a plain code unit compare would fail here.
  EXPECT_EQ(Nat(u"_a", u"0a"), -1);
  EXPECT_EQ(Nat(u"~x", u"a"), -1);
  EXPECT_EQ(Nat(u"a", u"~x"), 1);
  EXPECT_EQ(Nat(u"A", u"a"), -1);
  EXPECT_EQ(Nat(u"a", u"A"), 1);
  // By code unit B (0x42) comes before a (0x61). The result 1 shows that letters compare without
  // case first, and that case decides just between equal letters, as with A and a above.
  EXPECT_EQ(Nat(u"B", u"a"), 1);
  EXPECT_EQ(Nat(u"x12y", u"x12y"), 0);
  EXPECT_EQ(Nat(u"x12", u"x12y"), -1);
  EXPECT_EQ(Nat(u"__a", u"__b"), -1);
  EXPECT_EQ(Nat(u"", u""), 0);
  // The right-aligned compare lets the longer run win, so 123 beats 45. With equal lengths the
  // first differing digit decides, here 3 against 4.
  EXPECT_EQ(TavStrCompareNaturalRightW(u"123", u"45"), 1);
  EXPECT_EQ(TavStrCompareNaturalRightW(u"123", u"124"), -1);
  EXPECT_EQ(TavStrCompareNaturalLeftW(u"05", u"049"), 1);
}

TEST(LogicalOrder, NumbersAndCase) {
  // Just the sign of the result is checked, so callers must not rely on exact values such as -1.
  EXPECT_LT(StrCmpLogicalW(W(u"file2"), W(u"file10")), 0);
  EXPECT_GT(StrCmpLogicalW(W(u"file10"), W(u"File2")), 0);
  EXPECT_EQ(StrCmpLogicalW(W(u"ABC"), W(u"abc")), 0);
  EXPECT_LT(StrCmpLogicalW(W(u"abc"), W(u"abd")), 0);
  EXPECT_NE(StrCmpLogicalW(W(u"\u00E9"), W(u"e")), 0);
  EXPECT_LT(StrCmpLogicalW(W(u"v1.9"), W(u"v1.10")), 0);
}

TEST(FnMatch, Examples) {
  EXPECT_EQ(tav_fnmatch("*.txt", "a/b.txt", 0), 0);
  // With the path flag a star stops at a slash, so it cannot take "a/b" and the match fails with
  // 1.
  EXPECT_EQ(tav_fnmatch("*.txt", "a/b.txt", TAV_FNM_PATHNAME), 1);
  EXPECT_EQ(tav_fnmatch("[!a-c]x", "dx", 0), 0);
  EXPECT_EQ(tav_fnmatch("[!a-c]x", "bx", 0), 1);
  EXPECT_EQ(tav_fnmatch("[A-C]x", "bx", TAV_FNM_CASEFOLD), 0);
  EXPECT_EQ(tav_fnmatch("[A-C]x", "bx", 0), 1);
  // The star takes b and stops at the slash. The leading directory flag then accepts the unmatched
  // tail "/c".
  EXPECT_EQ(tav_fnmatch("a/*", "a/b/c", TAV_FNM_PATHNAME | TAV_FNM_LEADING_DIR), 0);
  EXPECT_EQ(tav_fnmatch("a/b", "a/b/c", TAV_FNM_LEADING_DIR), 0);
  // Here the text may end early, if it ends at a whole component of the pattern: a/b is a parent
  // of a/b/c. A text with a trailing slash fails, except for the root "/" itself.
  EXPECT_EQ(tav_fnmatch("a/b/c", "a/b", TAV_FNM_PREFIX_DIRS), 0);
  EXPECT_EQ(tav_fnmatch("a/b/c", "a/", TAV_FNM_PREFIX_DIRS), 1);
  EXPECT_EQ(tav_fnmatch("/x", "/", TAV_FNM_PREFIX_DIRS), 0);
  // A backslash at the end of the pattern has nothing to escape and matches a backslash.
  EXPECT_EQ(tav_fnmatch("ab\\", "ab\\", 0), 0);
  EXPECT_EQ(tav_fnmatch("[a-]", "-", 0), 0);
  EXPECT_EQ(tav_fnmatch("[a", "a", 0), 1);
  // The set is passed without its opening bracket. On a hit the result points just past the
  // closing bracket, here after the four characters "a-c]", where matching goes on; a miss gives
  // null.
  const char* pszSet = "a-c]rest";
  EXPECT_EQ(rangematch(pszSet, 'b', 0), pszSet + 4);
  EXPECT_EQ(rangematch(pszSet, 'd', 0), nullptr);
}

// Patterns and texts where our flags mean what the C library's mean: the
// two matchers agree. Two rules of ours differ from the C library's on
// purpose and are left out: a "]" right after "[" closes the set, and a
// bracket expression may match a leading period.
TEST(FnMatch, AgainstLibc) {
  const char* patterns[] = {"*",  "*.c",   "a?c",        "[abc]*", "[!a]*", "\\*x", "*/b",
                            ".*", "a*b*c", "[a-z][0-9]", "*x*y*",  "a/*/c", "?"};
  const char* texts[] = {"",      "a.c",   "abc", "x/b", ".hidden", "*x",  "a1",
                         "a/b/c", "axbyc", "b",   "]",   "a/.c",    "ab/c"};
  // Each row pairs our flags with the C library's, since the numeric values of the two sets need
  // not be equal.
  const int flagSets[][2] = {{0, 0},
                             {TAV_FNM_NOESCAPE, FNM_NOESCAPE},
                             {TAV_FNM_PATHNAME, FNM_PATHNAME},
                             {TAV_FNM_PERIOD, FNM_PERIOD},
                             {TAV_FNM_PATHNAME | TAV_FNM_PERIOD, FNM_PATHNAME | FNM_PERIOD},
                             {TAV_FNM_LEADING_DIR, FNM_LEADING_DIR},
                             {TAV_FNM_CASEFOLD, FNM_CASEFOLD}};
  for (const char* p : patterns) {
    for (const char* t : texts) {
      for (const auto& f : flagSets) {
        // With the period flag the C library refuses a leading period to a bracket expression and
        // ours accepts it, so these combinations would not agree.
        if (p[0] == '[' && t[0] == '.' && (f[0] & TAV_FNM_PERIOD) != 0) continue;
        // Both results are reduced to match or no match, because the standard fixes just zero for
        // a match and leaves the other values open.
        EXPECT_EQ(tav_fnmatch(p, t, f[0]) == 0, fnmatch(p, t, f[1]) == 0)
            << p << " / " << t << " flags " << f[0];
      }
    }
  }
}

TEST(PathPatterns, Folders) {
  struct {
    const char* path;
    const char* pattern;
    bool bMatch;
  } const cases[] = {
      {"docs", "Docs", true},     {"docs/x", "Docs", true},       {"docsx", "Docs", false},
      {"docs", "Docs/*", true},   {"docs/x", "Docs/*", true},     {"docsx", "Docs/*", false},
      {"a.tmp", "*.tmp", true},   {"a.tmp/child", "*.tmp", true}, {"a.tmpx", "*.tmp", false},
      {"x/a.TMP", "*.tmp", true}, {"anything", "", true},         {"docs", "Docs/", true},
      {"doc", "Docs", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QzMatchPathToPattern(S(c.path), S(c.pattern)), c.bMatch)
        << c.path << " / " << c.pattern;
  }
  EXPECT_TRUE(QzPathMatchPattern(S("A.TXT"), S("*.txt")));
  EXPECT_TRUE(QzPathMatchPatt("A.TXT", "a.*"));
  EXPECT_FALSE(QzPathMatchPatt("b.TXT", "a.*"));
}

}  // namespace
