// The folder manager: the user folder made (twice is fine), the dashboard
// link created, kept, replaced and removed, and the managed items removed
// without touching folders or the user's own files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "mounter/mounter-driver.h"
#include "programs/zemo/shell/zm-folder-manager.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a check for its content
// fails with a message instead of stopping the test.
std::string Read(const std::string& s) {
  std::ifstream f(s);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The folder manager takes its root from the global g_sZmMountFolderRoot, so each test points it
// into its own temporary folder and TearDown puts the old value back; without that, later tests
// would work on a folder that is gone.
class FolderManager : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sSaved = g_sZmMountFolderRoot;
    // Neither "home" nor "Zemo" exists yet under the temporary folder, so creating the user folder
    // has to make the missing parent as well.
    m_sRoot = m_dir.Path() + "/home/Zemo";
    g_sZmMountFolderRoot = m_sRoot.c_str();
  }
  void TearDown() override { g_sZmMountFolderRoot = m_sSaved; }
  zemo::test::CTempDir m_dir;
  std::string m_sRoot;
  CStr m_sSaved;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(FolderManager, TheUserFolderAndItsDashboardLink) {
  EXPECT_FALSE(ZemoFolderManager::UserZemoFolderExists());
  EXPECT_TRUE(ZemoFolderManager::ShowDashboardLinkCreate(false, m_err, m_sErr))
      << "removing without a folder: nothing to do";
  ASSERT_TRUE(ZemoFolderManager::CreateRequiredFolders(m_err, m_sErr)) << m_sErr.GetRawString();
  ASSERT_TRUE(ZemoFolderManager::CreateRequiredFolders(m_err, m_sErr)) << "a second time";
  struct stat st;
  ASSERT_EQ(stat(m_sRoot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  const std::string sLink = m_sRoot + "/Show Dashboard.desktop";
  ASSERT_TRUE(ZemoFolderManager::ShowDashboardLinkCreate(true, m_err, m_sErr, "/opt/my zemo/zemo"))
      << m_sErr.GetRawString();
  const std::string sContent = Read(sLink);
  // The program path contains a space, so the quotes are needed to keep it one argument; the
  // newline in the search proves that nothing follows /showdashboard.
  EXPECT_NE(sContent.find("Exec=\"/opt/my zemo/zemo\" /showdashboard\n"), std::string::npos)
      << sContent;
  ASSERT_EQ(stat(sLink.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "file managers run it";
  const ino_t nInode = st.st_ino;
  ASSERT_TRUE(ZemoFolderManager::ShowDashboardLinkCreate(true, m_err, m_sErr, "/opt/my zemo/zemo"));
  ASSERT_EQ(stat(sLink.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, nInode) << "the same link is left as it is";
  ASSERT_TRUE(ZemoFolderManager::ShowDashboardLinkCreate(true, m_err, m_sErr, "/usr/bin/zemo"));
  EXPECT_NE(Read(sLink).find("Exec=\"/usr/bin/zemo\""), std::string::npos) << "an old one replaced";
  // symlink() fails when the name exists, so the real link file has to go first.
  unlink(sLink.c_str());
  ASSERT_EQ(symlink("/etc/passwd", sLink.c_str()), 0);
  ASSERT_TRUE(ZemoFolderManager::ShowDashboardLinkCreate(true, m_err, m_sErr, "/usr/bin/zemo"));
  // lstat looks at the link itself; stat would follow it to /etc/passwd, a regular file, and the
  // check would pass with the symbolic link still there.
  ASSERT_EQ(lstat(sLink.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "a symbolic link of that name is replaced, never followed";
  EXPECT_NE(Read("/etc/passwd").find("root"), std::string::npos);
  ASSERT_TRUE(ZemoFolderManager::ShowDashboardLinkCreate(false, m_err, m_sErr));
  EXPECT_NE(lstat(sLink.c_str(), &st), 0);
}

TEST_F(FolderManager, ManagedItemsGoAndEverythingElseStays) {
  ASSERT_TRUE(ZemoFolderManager::CreateRequiredFolders(m_err, m_sErr));
  ASSERT_EQ(mkdir((m_sRoot + "/office").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((m_sRoot + "/UserData").c_str(), 0755), 0);
  std::ofstream(m_sRoot + "/notes.txt") << "mine";
  ASSERT_EQ(symlink("/nowhere", (m_sRoot + "/old-bookmark").c_str()), 0);
  // This link leads back to the root, so a removal that followed it would reach the folders and
  // notes.txt checked below.
  ASSERT_EQ(symlink(m_sRoot.c_str(), (m_sRoot + "/loop").c_str()), 0);
  ASSERT_TRUE(ZemoFolderManager::ShowDashboardLinkCreate(true, m_err, m_sErr, "/usr/bin/zemo"));
  ASSERT_TRUE(ZemoFolderManager::RemoveZemoManagedItemsFromUserZemoFolder(m_err, m_sErr))
      << m_sErr.GetRawString();
  struct stat st;
  EXPECT_EQ(stat((m_sRoot + "/office").c_str(), &st), 0);
  EXPECT_EQ(stat((m_sRoot + "/UserData").c_str(), &st), 0);
  EXPECT_EQ(Read(m_sRoot + "/notes.txt"), "mine") << "the user's own file stays";
  // The target never existed, so stat would fail even if the link had stayed; only lstat shows
  // that the link itself is gone.
  EXPECT_NE(lstat((m_sRoot + "/old-bookmark").c_str(), &st), 0);
  EXPECT_NE(lstat((m_sRoot + "/loop").c_str(), &st), 0);
  EXPECT_NE(lstat((m_sRoot + "/Show Dashboard.desktop").c_str(), &st), 0);
}

}  // namespace
