// The sidebar as the GTK bookmarks file: the folder of mounted computers
// added once, items told apart by path and name, other lines kept, odd
// characters escaped the way file managers read them.
#include "platform/zm-sidebar.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CEnvVarScope;
using zemo::test::CTempDir;

namespace {

class SidebarTest : public ::testing::Test {
 protected:
  void SetUp() override { m_env.Set("XDG_CONFIG_HOME", m_dir.Path().c_str()); }
  std::string File() { return m_dir.Read("gtk-3.0/bookmarks"); }
  CTempDir m_dir;
  CEnvVarScope m_env;
  CStr m_sErr;
};

TEST_F(SidebarTest, TheMountFolderIsAddedOnce) {
  const CStr sPath = (m_dir.Path() + "/home/ann/Zemo").c_str();
  EXPECT_FALSE(isMacPlacesPresent(sPath, "Zemo"));
  EXPECT_TRUE(MacAddItemToPlaces(sPath, "Zemo", m_sErr)) << m_sErr.GetRawString();
  EXPECT_TRUE(isMacPlacesPresent(sPath, "Zemo"));
  EXPECT_FALSE(MacAddItemToPlaces(sPath, "Zemo", m_sErr));
  EXPECT_TRUE(m_sErr.IsEmpty());
  EXPECT_EQ(File(), "file://" + m_dir.Path() + "/home/ann/Zemo Zemo\n");
  struct stat st {};
  ASSERT_EQ(stat(m_dir.File("gtk-3.0/bookmarks").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SidebarTest, OtherLinesStayAndAnotherNameIsAnotherItem) {
  mkdir(m_dir.File("gtk-3.0").c_str(), 0755);
  m_dir.Write("gtk-3.0/bookmarks",
              "file:///home/ann/Music\nsftp://host/srv Server\nfile:///home/ann/Zemo Zemo\n");
  EXPECT_TRUE(isMacPlacesPresent("/home/ann/Zemo", "Zemo"));
  EXPECT_FALSE(isMacPlacesPresent("/home/ann/Music", "Music"));  // no name on that line
  EXPECT_TRUE(isMacPlacesPresent("/home/ann/Music", ""));
  EXPECT_TRUE(MacAddItemToPlaces("/home/ann/Zemo", "Computers", 0u, m_sErr));
  EXPECT_TRUE(MacRemoveItemFromPlaces("/home/ann/Zemo", "Zemo", m_sErr));
  EXPECT_FALSE(MacRemoveItemFromPlaces("/home/ann/Zemo", "Zemo", m_sErr));
  EXPECT_EQ(File(),
            "file:///home/ann/Music\nsftp://host/srv Server\nfile:///home/ann/Zemo Computers\n");
}

TEST_F(SidebarTest, PathsAreEscapedAndReadBack) {
  const struct {
    const char* pszLabel;
    const char* pszPath;
    const char* pszUri;
  } cases[] = {
      {"blank", "/srv/My Files", "file:///srv/My%20Files"},
      {"percent", "/srv/100%", "file:///srv/100%25"},
      {"UTF-8", "/srv/Gr\xc3\xbc\xc3\x9f" "e", "file:///srv/Gr%C3%BC%C3%9Fe"},
      {"hash and question mark", "/srv/a#b?c", "file:///srv/a%23b%3Fc"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(MacAddItemToPlaces(c.pszPath, "N", m_sErr)) << c.pszLabel;
    EXPECT_NE(File().find(std::string(c.pszUri) + " N\n"), std::string::npos) << c.pszLabel;
    EXPECT_TRUE(isMacPlacesPresent(c.pszPath, "N")) << c.pszLabel;
  }
}

TEST_F(SidebarTest, ARelativePathIsRefused) {
  EXPECT_FALSE(MacAddItemToPlaces("Zemo", "Zemo", "", m_sErr));
  EXPECT_STREQ(m_sErr.GetRawString(), "Couldn't make path ref for path Zemo");
}

// Only the permission bits count: everyone means owner, group and others.
TEST(FilePermissions, ReadableAndWritableByEveryone) {
  zemo::test::CTempDir dir;
  const struct {
    mode_t mode;
    bool bAll;
  } rows[] = {{0666, true},  {0777, true},  {0644, false}, {0066, false},
              {0662, false}, {0606, false}, {0000, false}};
  const std::string sFile = dir.File("f");
  dir.Write("f", "x");
  for (const auto& r : rows) {
    ASSERT_EQ(chmod(sFile.c_str(), r.mode), 0);
    bool bAll = !r.bAll;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(TavIsFileRWToAll(sFile.c_str(), bAll, err, sErr)) << std::oct << r.mode;
    EXPECT_EQ(bAll, r.bAll) << std::oct << r.mode;
  }
  bool bAll = true;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(TavIsFileRWToAll(dir.File("missing").c_str(), bAll, err, sErr));
  EXPECT_FALSE(bAll);
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("stat(): ", 0), 0u) << sErr.GetRawString();
}

}  // namespace
