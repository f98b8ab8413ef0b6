// Covers the cleaning and checking of paths and file names.
#include "portable/files/tav-path-normalize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CStr = TAV::CStringT<char>;

// The nStart column matters: the rows with 0 keep "/a/../b" and "a/../b" unchanged. With 1, ".."
// removes the name before it, but stays if there is none ("/../b") or if an empty component
// precedes it ("/a//../b").
TEST(PathNormalize, ComponentWalk) {
  struct {
    const char* pszIn;
    int nStart;
    const char* pszWant;
  } cases[] = {
      {"/a/./b", 1, "/a/b"},      {"/a/b/../c", 1, "/a/c"},
      {"/a/b/./../c", 1, "/a/c"}, {"/a/..", 1, ""},
      {"/a/", 1, "/a"},           {"/", 1, ""},
      {"/a/../b", 0, "/a/../b"},  {"/../b", 1, "/../b"},
      {"a/../b", 0, "a/../b"},    {"/a//../b", 1, "/a//../b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CStr(c.pszWant), TavNormalizePathA(c.pszIn, '/', c.nStart)) << c.pszIn;
  }
  // Doubled separators go as well as the dots: "x/.." cancels out, and the empty components and
  // the tail "/" vanish, leaving "/a/b".
  EXPECT_EQ(CStr("/a/b"), TavGetNormalizedPathA("/a//x/..//b/"));
  CStr s = "/a//b///c";
  TavNormalizeDirSepsA(s);
  EXPECT_EQ(CStr("/a/b/c"), s);
  // A text of exactly two separators is not collapsed, unlike the doubled ones inside "/a//b///c".
  s = "//";
  TavNormalizeDirSepsA(s);
  EXPECT_EQ(CStr("//"), s);
}

TEST(PathNormalize, ReplacingAndCheckingNames) {
  bool bChanged = false;
  // Each bad character gets its own "_", so ">:" becomes "__". TavMakeValidFileName below turns
  // the run ":*" into a single "_".
  EXPECT_EQ(CStr("a_b__c"), QzNormalizePath("a<b>:c", true, false, bChanged));
  EXPECT_TRUE(bChanged);
  // bChanged is still true from the call before, so this also proves that an unchanged text resets
  // it.
  EXPECT_EQ(CStr("a/b"), QzNormalizePath("a/b", false, false, bChanged));
  EXPECT_FALSE(bChanged);
  EXPECT_EQ(CStr("a_b"), QzNormalizePath("a/b", true, true, bChanged));
  // Only the last component counts, "?" is compared as "_", and case is ignored.
  EXPECT_TRUE(QzRightEqNormalized("dir/Report?.TXT", "report_.txt"));

  CStr sErr;
  EXPECT_TRUE(TavIsGoodFilePath("/a:b", sErr));
  EXPECT_FALSE(TavIsGoodFilePath("/a?b", sErr));
  // The position counts from 0: "/a?b" has its "?" at index 2.
  EXPECT_EQ(CStr("Bad char at position 2: ?"), sErr);
  EXPECT_FALSE(TavIsGoodFilePath("a", sErr));
  EXPECT_EQ(CStr("File Path must start with '/'"), sErr);

  struct {
    const char* pszName;
    bool bValid;
  } names[] = {{"ok.txt", true}, {".hidden", false}, {"end.", false},   {"end ", false},
               {" lead", false}, {"a:b", false},     {"tab\tx", false}, {"", false}};
  for (const auto& c : names) EXPECT_EQ(c.bValid, TavIsValidFileName(c.pszName)) << c.pszName;

  CStr sName = "a:*b";
  EXPECT_TRUE(TavMakeValidFileName(sName, 0));
  EXPECT_EQ(CStr("a_b"), sName);
  sName = ".hidden";
  EXPECT_FALSE(TavMakeValidFileName(sName, 0));
  // Blanks and dots at the end must be stripped together, because the dot only becomes the tail
  // once the last blank is gone.
  sName = "  name. ";
  EXPECT_TRUE(TavNormalizeFileName(sName, 0, false));
  EXPECT_EQ(CStr("name"), sName);
}

TEST(PathNormalize, ShorteningKeepsCharactersWhole) {
  // 150 two-byte characters: 300 bytes, cut to 255 with ".txt" kept.
  std::string sBase;
  for (int i = 0; i < 150; ++i) sBase += "\xC3\xA9";
  CStr sName = (sBase + ".txt").c_str();
  ASSERT_TRUE(TavShorterFileNameByUtf8Length(sName, 255, 0, true, false));
  EXPECT_LE(sName.GetLength(), 255);
  // 255 - 4 leaves 251 bytes for the base, an odd number, so whole two-byte characters can fill at
  // most 250.
  EXPECT_EQ(0, (sName.GetLength() - 4) % 2);  // no character cut in half
  EXPECT_EQ(sName.GetLength() - 4, sName.Find(".txt"));
  CStr sShort = "short.txt";
  EXPECT_FALSE(TavShorterFileNameByUtf8Length(sShort, 255, 0, true, false));
  CStr sDigest = (std::string(100, 'x') + ".bin").c_str();
  ASSERT_TRUE(TavShorterFileNameByUtf8Length(sDigest, 60, 0, true, true));
  EXPECT_EQ(60, sDigest.GetLength());
}

}  // namespace
