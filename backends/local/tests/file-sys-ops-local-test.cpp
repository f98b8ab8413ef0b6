// file-sys-ops-local-test.cpp: the base operations that every backend
// gets, run over the real local and home file systems: the disk usage of a
// whole file system, the self test, the case-only rename and the extended
// listing's package marks, dots and owners.
#include "filesys/qz-file-sys-ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "backends/local/home-file-sys.h"
#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Takes the length from the string itself, so a zero byte inside a name is kept and shows up in a
// comparison.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class FsOpsLocalTest : public ::testing::Test {
 protected:
  // The sizes and names made here are what the tests below count on: 1 byte, 0 bytes and 5000
  // bytes, the last one folder down. A change here changes the expected totals and listings.
  void SetUp() override {
    ASSERT_EQ(mkdir(m_dir.File("sub").c_str(), 0755), 0);
    m_dir.Write("one", "x");
    m_dir.Write("empty", "");
    m_dir.Write("sub/big", std::string(5000, 'b'));
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.Path()).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  zemo::test::CTempDir m_dir;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(FsOpsLocalTest, DiskUsageByBlocks) {
  struct Case {
    int nBlockSize;
    int64_t nTotal;
  } cases[] = {
      {4096, 4096 + 4096 + 8192 + 4096},  // one, empty, sub/big, the folder sub
      {0, 1 + 0 + 5000},                  // exact sizes, nothing for folders
      {1000, 1000 + 1000 + 5000 + 1000},
  };
  // With blocks of 4096 the 5000 bytes of sub/big take two blocks, 8192, and the empty file still
  // takes one, 20480 in all. With blocks of 1000 they fill exactly five, so nothing is rounded up
  // and the total is 8000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nBlockSize);
    // No real total is -1, so a call that succeeds without setting the result fails the
    // comparison.
    int64_t nTotal = -1;
    ASSERT_TRUE(QzComputeFsDiskUsage(&m_fs, c.nBlockSize, nTotal, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(nTotal, c.nTotal);
  }
}

TEST_F(FsOpsLocalTest, SelfTestLeavesNothingBehind) {
  ASSERT_TRUE(QzTestFileSystem(&m_fs, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"empty", "one", "sub"}));
}

TEST_F(FsOpsLocalTest, SelfTestThroughAHomeFolder) {
  HomeFileSys home;
  QzHomeConnTarget target;
  target.FolderName = "T";
  target.TargetUrl = ("file://" + m_dir.Path()).c_str();
  home.AddTarget(target);
  // The single target is shown as "/" itself, so the self test works directly in the temporary
  // folder and not in a list of targets.
  home.DirectTranslation = 1;
  ASSERT_TRUE(home.ConnectFS(QzFolderCoords(), nullptr, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(QzTestFileSystem(&home, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Names().size(), 3u);
}

TEST_F(FsOpsLocalTest, SelfTestOnAReadOnlyFolderFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ASSERT_EQ(chmod(m_dir.Path().c_str(), 0555), 0);
  // These two checks do not end the test when they fail, so the permissions are still put back
  // below.
  EXPECT_FALSE(QzTestFileSystem(&m_fs, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied) << S(m_sErr);
  // Entries cannot be removed from a folder without write permission, so it must be restored
  // before the fixture's folder is cleaned up.
  ASSERT_EQ(chmod(m_dir.Path().c_str(), 0755), 0);
}

TEST_F(FsOpsLocalTest, ChangeFileNameCase) {
  ASSERT_TRUE(m_fs.ChangeFileNameCase("/one", "/One", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("One"), "x");
  // The listing shows the spelling stored on disk. "One" now sorts before "empty" because capitals
  // come first bytewise.
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"One", "empty", "sub"}));
}

TEST_F(FsOpsLocalTest, ExtendedListingOfAFolder) {
  ASSERT_EQ(mkdir(m_dir.File("sub/App").c_str(), 0755), 0);
  // The "Contents" folder inside "App" is what the package mark checked below depends on.
  ASSERT_EQ(mkdir(m_dir.File("sub/App/Contents").c_str(), 0755), 0);
  // The link holds the relative text "big", and the listing must give that text back, not a
  // resolved path.
  ASSERT_EQ(symlink("big", m_dir.File("sub/link").c_str()), 0);
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(m_fs.ListDirEx("/sub",
                             QzFsList_Dots | QzFsList_Packages | QzFsList_Owners | QzFsList_Links,
                             0, TAV::CTavList<CStr>(), entries, m_err, m_sErr))
      << S(m_sErr);
  // "." and ".." once each, whether the backend or the base added them.
  std::map<std::string, int> seen;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& info = entries.GetNext(pos);
    SCOPED_TRACE(S(info.sNameA));
    seen[S(info.sNameA)]++;
    if (info.sNameA == "App") {
      EXPECT_NE(info.dwBitAttrs & 0x100000, 0u);
    } else if (info.sNameA == "big") {
      EXPECT_EQ(info.dwBitAttrs & 0x100000, 0u);
      EXPECT_FALSE(info.sOwner.IsEmpty());
    } else if (info.sNameA == "link") {
      EXPECT_EQ(S(info.sLinkTarget), "big");
    }
  }
  // Comparing the counts finds missing, extra and repeated names at once: a second "." would count
  // 2.
  EXPECT_EQ(seen,
            (std::map<std::string, int>{{".", 1}, {"..", 1}, {"App", 1}, {"big", 1}, {"link", 1}}));
}

}  // namespace
