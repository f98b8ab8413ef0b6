// Covers unique copy names and the product-file detection.
#include "portable/files/tav-unique-name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

TEST(UniqueName, NumbersCopiesAndRemovesEarlierNumbers) {
  zemo::test::CTempDir dir;
  CStr sDir = dir.Path().c_str();
  dir.Write("report.txt", "");
  int32_t n = 0;
  // With the third argument false the result is a full path with its extension, and n receives the
  // number used.
  EXPECT_EQ(sDir + "/report - Copy1.txt",
            GfGetUniqueFileName(sDir, "report.txt", false, nullptr, &n, nullptr));
  EXPECT_EQ(1, n);
  dir.Write("report - Copy1.txt", "");
  // The third argument is now true, so results have neither folder nor extension. "report -
  // Copy3.txt" first loses its number, and "report" then gets 2 because Copy1 exists. "Copy draft"
  // has no number to remove and is free, so it comes back unchanged, as does ".profile", whose
  // leading period starts no extension.
  struct {
    const char* pszName;
    const char* pszPattern;
    const char* pszWant;
  } cases[] = {
      {"report.txt", nullptr, "report - Copy2"},
      {"report - Copy3.txt", nullptr, "report - Copy2"},
      {"report - Copy draft.txt", nullptr, "report - Copy draft"},
      {".profile", nullptr, ".profile"},
      {"report.txt", " (%d)", "report (1)"},
      {"report.txt", " (%s)", "report (%s)1"},  // not an integer format: plain text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CStr(c.pszWant),
              GfGetUniqueFileName(sDir, c.pszName, true, c.pszPattern, nullptr, nullptr))
        << c.pszName;
  }
  dir.Write("backup.gfp", "");
  // The list ends with a null pointer. No file is called plain "backup", but backup.gfp is enough
  // to make the name taken.
  const char* exts[] = {".gfp", ".gfn", nullptr};
  EXPECT_EQ(CStr("backup - Copy1"),
            GfGetUniqueFileName(sDir, "backup", true, nullptr, nullptr, exts));
}

TEST(UniqueName, ProductFiles) {
  // Strict mode narrows the match: the .psw file and the fixed file name count only without it.
  // Extensions match in either case, but a name that is nothing but the extension does not count.
  struct {
    const char* pszName;
    bool bStrict, bWant;
  } cases[] = {{"a.GFP", true, true},
               {".gfp", false, false},
               {"notes.psw", true, false},
               {"notes.psw", false, true},
               {"GLIMFORADATAHERE.TXT", false, true},
               {"GLIMFORADATAHERE.TXT", true, false}};
  for (const auto& c : cases)
    EXPECT_EQ(c.bWant, GfIsGlimforaFile(c.pszName, c.bStrict)) << c.pszName;
  zemo::test::CTempDir dir;
  // A folder named like this does not make the answer true, whereas the ordinary file y.gfn does.
  ASSERT_EQ(0, mkdir(dir.File("x.gft").c_str(), 0755));
  EXPECT_FALSE(DoesFolderContainGlimforaFiles(dir.Path().c_str(), true));
  dir.Write("y.gfn", "");
  EXPECT_TRUE(DoesFolderContainGlimforaFiles(dir.Path().c_str(), true));
}

}  // namespace
