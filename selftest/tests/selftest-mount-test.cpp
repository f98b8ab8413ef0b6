// selftest-mount-test.cpp: the self-tests on a volume mounted for real: the
// server daemon serves a folder, this process mounts it through a mount
// point (as root, through mount(2)) and runs the sets through the mount,
// with the mount point's own test hook and diagnostics; the direct paths
// are the served folder itself. Skips without root or /dev/fuse.
#include <gtest/gtest.h>

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-folder-coords.h"
#include "mounter/tests/remote-mount-fixture.h"
#include "selftest/tests/selftest-support.h"
#include "selftest/zm-mount-test-hook.h"

namespace zemo::test {
namespace {

class SelfTestMount : public InProcessMount {
 protected:
  void SetUp() override {
    InProcessMount::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterLocalFs(m_dir.File("profile"));
    TuneForTests(64);
    m_mp = std::make_unique<ZemoMountPoint>();
    if (ThroughProxy()) {
      ASSERT_TRUE(m_proxy.Start(m_nPort));
    }
    const int nPort = ThroughProxy() ? m_proxy.Port() : m_nPort;
    m_mp->m_conn.m_sUrlA = ("qztps://127.0.0.1:" + std::to_string(nPort) + "/").c_str();
    m_mp->m_conn.m_sUserIdA = "alice";
    m_mp->m_conn.SetPwd("alice-pw");
    m_mp->m_conn.m_nonper.m_nReconnectSeconds = ThroughProxy() ? 1 : 5;
    m_mp->m_sName = "studio.zemo";
    m_mp->m_sCacheName = "studio";
    m_mp->SetMountFolder(m_sMnt.c_str());
    m_mp->Volume().progress().setLevel(getenv("ZEMO_MOUNT_VERBOSE") != nullptr ? 4 : 1);
    // The cache gives space back as soon as its disk runs short (under
    // about 5 GiB free), and these sets check that what they wrote stays
    // cached: the cache sees a roomy disk, whatever this machine has left.
    m_mp->Volume().cacheData().m_pfnFreeDiskSpace = &RoomyDisk;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_mp->MountDrive(false, err, sErr)) << S(sErr);
    ASSERT_TRUE(m_mp->WaitMounted(150)) << S(m_mp->GetState(false).m_sErr);
    m_hook = std::make_unique<CZemoMountTest>(*m_mp);
    ASSERT_EQ(mkdir(Mnt("work").c_str(), 0777), 0);
  }
  void TearDown() override {
    if (m_mp) {
      TavTermErr err;
      CStr sErr;
      m_mp->StartUnmountDrive(true, err, sErr);
      m_mp->WaitUnmountDrive(err, sErr);
    }
    m_hook.reset();
    m_mp.reset();
    InProcessMount::TearDown();
  }
  // Runs `set` through the mount: files and folders in "work" of the share.
  std::string Run(zemo_test_set set, const std::string& sName) {
    const CStr file = Mnt("work/" + sName + ".data").c_str();
    // The broken cache test's second path is the file's store in the cache.
    const CStr direct = set == zemo_test_broken_cache
                            ? (CacheFolder() + "/share/work/" + sName + ".data").c_str()
                            : Srv("work/" + sName + ".data").c_str();
    const CStr folder = Mnt("work/" + sName).c_str();
    const CStr directFolder = Srv("work/" + sName).c_str();
    // The store of a file over 25 MiB is sliced, as that test expects.
    if (set == zemo_test_broken_cache) TuneForTests(1);
    // The folders exist when a developer runs a test; the direct side is
    // emptied and made again by the tests themselves.
    mkdir(S(folder).c_str(), 0777);
    TavTermErr err;
    CStr msg;
    EXPECT_TRUE(zemo_run_test_set(m_mp->m_conn, set, "", file, direct, folder, directFolder,
                                  &m_mp->m_diagnose, m_hook.get(), err, msg))
        << S(msg);
    return InfoText(m_mp->m_diagnose);
  }

  // The mount's folder in the cache root ("<computer>.zemo.cache").
  std::string CacheFolder() {
    for (const std::string& s : CTempDirNames(m_dir.File("cache")))
      if (s.size() > 11 && s.compare(s.size() - 11, 11, ".zemo.cache") == 0)
        return m_dir.File("cache/" + s);
    return m_dir.File("cache/none");
  }
  static std::vector<std::string> CTempDirNames(const std::string& sFolder) {
    std::vector<std::string> out;
    DIR* d = opendir(sFolder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
  }

  static bool RoomyDisk(const CStr&, int64_t& nAvail, int64_t& nFree, int64_t& nTotal,
                        TavTermErr&, CStr&) {
    nTotal = int64_t{1} << 40;
    nAvail = nFree = int64_t{512} << 30;
    return true;
  }

  // True for tests that put the fault proxy between the mount and the server.
  virtual bool ThroughProxy() const { return false; }

  CFaultProxy m_proxy;
  std::unique_ptr<ZemoMountPoint> m_mp;
  std::unique_ptr<CZemoMountTest> m_hook;
};

// One set through the mount: its complete text, and only the checks that a
// FUSE volume cannot pass.
struct SMountRow {
  const char* pszName;
  zemo_test_set set;
  const char* pszText;
  std::set<std::string> reports;
};

void PrintTo(const SMountRow& row, std::ostream* os) { *os << row.pszName; }

class SelfTestMountSet : public SelfTestMount, public ::testing::WithParamInterface<SMountRow> {};

TEST_P(SelfTestMountSet, CompletesThroughTheMount) {
  const SMountRow& row = GetParam();
  CAssertCapture capture;
  EXPECT_EQ(Run(row.set, row.pszName), row.pszText);
  EXPECT_EQ(Reported(capture), row.reports) << Join(Reported(capture));
}

// Not here: the attribute and permission tests set the read-only flag,
// which the local file system keeps as the immutable flag, and the mount
// answers no flag ioctl (ENOTTY); the network failure test needs the fault
// proxy (selftest-net-fail-test.cpp).
//
// The kernel's FUSE protocol carries no creation time: the mount shows
// none where the served disk has one.
const std::set<std::string> kNoBirthTime = {"info1.m_tCre_s == info2.m_tCre_s"};

INSTANTIATE_TEST_SUITE_P(
    Sets, SelfTestMountSet,
    ::testing::Values(
        SMountRow{"commands", zemo_test_fs_commands, "Fs Commands Complete", kNoBirthTime},
        SMountRow{"eof", zemo_test_eof, "Eof Complete", {}},
        SMountRow{"random", zemo_test_random_rw, "Random Read Write Complete", {}},
        SMountRow{"parallel", zemo_test_file_parallel, "Parallel Read Write Complete", {}},
        SMountRow{"changes", zemo_test_file_change, "File Change Complete", {}},
        SMountRow{"move", zemo_test_fs_move, "file move complete", {}},
        SMountRow{"delete", zemo_test_fs_delete, "file delete test complete", {}},
        SMountRow{"brokencache", zemo_test_broken_cache, "broken cache test complete", {}},
        SMountRow{"faileddisk", zemo_test_failed_disk, "failed disk test complete", {}},
        SMountRow{"dirtime", zemo_test_fs_dir_mod_time, "directory mod_time test complete", {}},
        SMountRow{"openfiles", zemo_test_opened_files, "test open files complete", {}}),
    [](const ::testing::TestParamInfo<SMountRow>& info) { return std::string(info.param.pszName); });

// The behaviour the network failure test checks, with the fault proxy
// dropping the server: a write that meets the lost connection fails, and
// the cache then holds no data of the file and no valid tree of its folder;
// a listing that fails leaves the tree invalid, the next one that succeeds
// makes it valid again.
class SelfTestNetFail : public SelfTestMount {
 protected:
  bool ThroughProxy() const override { return true; }
  void DropServer() {
    m_proxy.Refuse(EFaultRefuse::kStopListening);
    m_proxy.CutAll(EFaultCut::kReset);
  }
};

TEST_F(SelfTestNetFail, ALostConnectionLeavesNothingCachedAndTheTreeInvalid) {
  m_hook->setDiskCacheMode(CCacheFileSysData::diskcache_enabled_no_over);
  m_hook->disableWriteBehind(true);
  m_hook->disableReadAhead(true);
  const CStr M = Mnt("work").c_str();
  const CStr file = M + "/file3";
  TavTermErr err;
  CStr msg;
  TAV::CTavAutoPtr<QzFileSys> fs(FileSysLib::CreateByUrl("file:///"));
  ASSERT_TRUE(fs);
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file:///";
  ASSERT_TRUE(fs->ConnectFS(coords, nullptr, err, msg)) << S(msg);
  ASSERT_TRUE(test_fs_net_fail_create(fs, file, msg)) << S(msg);
  TAV::CTavList<CFileInfo> entries;
  ASSERT_TRUE(fs->ListDir(M, false, entries, err, msg)) << S(msg);
  EXPECT_TRUE(m_hook->isFolderTreeCacheValid(M));
  {
    CAssertCapture capture;
    DropServer();
    EXPECT_FALSE(test_fs_net_fail_create(fs, file, msg));
    EXPECT_EQ(Reported(capture), std::set<std::string>({"FALSE"}));
  }
  EXPECT_FALSE(m_hook->isFileCachePresent(file));
  EXPECT_FALSE(m_hook->isFolderTreeCacheValid(M));
  m_hook->resetFolderTreeCacheValid(M);
  EXPECT_FALSE(fs->ListDir(M, false, entries, err, msg));
  EXPECT_FALSE(m_hook->isFolderTreeCacheValid(M));
  ASSERT_TRUE(m_proxy.Normal());
  EXPECT_TRUE(fs->ListDir(M, false, entries, err, msg)) << S(msg);
  EXPECT_TRUE(m_hook->isFolderTreeCacheValid(M));
}

}  // namespace
}  // namespace zemo::test
