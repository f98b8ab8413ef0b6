// selftest-local-test.cpp: every self-test set run on a plain local folder
// (the mount path and the direct path are the same folder, the hook the
// local model): each ends with its complete text, and reports only the
// checks that a disk without a cache cannot pass.
#include <gtest/gtest.h>

#include "selftest/tests/selftest-support.h"
#include "selftest/zm-mount-test-hook.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

class SelfTestLocal : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterLocalFs(m_dir.File("profile"));
    TuneForTests(64);
    mkdir(m_dir.File("work").c_str(), 0700);
    mkdir(m_dir.File("store").c_str(), 0700);
    AgedRoots() = {m_dir.File("work")};
  }
  void TearDown() override { AgedRoots().clear(); }
  // Runs one set with the usual paths; the info text it left.
  std::string Run(zemo_test_set set) {
    const CStr file = m_dir.File("work/file.data").c_str();
    // A folder per set: the network failure test leaves a read-only file.
    const CStr folder = m_dir.File("work/folder" + std::to_string(set)).c_str();
    const CStr store = m_dir.File("store/file.data").c_str();
    const bool bTwoFiles = set == zemo_test_file_change;
    const CStr path2 = bTwoFiles ? file : store;
    TavTermErr err;
    CStr msg;
    QzConnectInfo conn;
    EXPECT_TRUE(zemo_run_test_set(conn, set, "", file, path2, folder, folder, &m_diag, &m_hook, err,
                                  msg))
        << S(msg);
    return InfoText(m_diag);
  }
  // The broken cache test damages a store that a cache would have left.
  void MakeStore() {
    m_dir.Write("store/file.data.table", "t");
    mkdir(m_dir.File("store/file.data").c_str(), 0700);
    m_dir.Write("store/file.data/slice_0.dat", std::string(40000, 's'));
    m_dir.Write("store/file.data1", std::string(40000, 's'));
  }

  CTempDir m_dir;
  CQztpDiagnose m_diag;
  CZemoLocalTest m_hook;
};

TEST_F(SelfTestLocal, EverySetCompletesOnALocalFolder) {
  struct {
    zemo_test_set set;
    const char* pszText;
    std::set<std::string> reports;  // checks a disk without a cache fails
  } rows[] = {
      {zemo_test_fs_commands, "Fs Commands Complete", {}},
      {zemo_test_eof, "Eof Complete", {}},
      {zemo_test_random_rw, "Random Read Write Complete", {}},
      {zemo_test_file_parallel, "Parallel Read Write Complete", {}},
      // No cache resets here; and the wait between the two reads of the
      // times ages the file, which a real wait does not.
      {zemo_test_file_change,
       "File Change Complete",
       {"g_wasReset", "file_info1.m_tMod_s == file_info2.m_tMod_s"}},
      {zemo_test_fs_move, "file move complete", {}},
      {zemo_test_fs_delete, "file delete test complete", {}},
      // Linux keeps no creation time and no hidden flag.
      {zemo_test_fs_attr,
       "file attr test complete",
       {"dwCreTime == create.m_dwCreTime", "dwCreTime == newCreTime",
        "dwModTime == create.m_dwModTime", "file_info.m_dwBitAttrs & QZ_FILE_ATTR_HIDDEN"}},
      // Nothing fails on a local disk, and root writes a read-only file.
      {zemo_test_net_fail, "net fail test complete", {"FALSE"}},
      {zemo_test_broken_cache, "broken cache test complete", {"!ptest->isFileCachedCompletly(path)"}},
      {zemo_test_failed_disk, "failed disk test complete", {}},
      {zemo_test_fs_dir_mod_time, "directory mod_time test complete", {}},
      {zemo_test_opened_files, "test open files complete", {}},
  };
  MakeStore();
  for (const auto& row : rows) {
    CAssertCapture capture;
    EXPECT_EQ(Run(row.set), row.pszText) << row.set;
    EXPECT_EQ(Reported(capture), row.reports) << row.set << ": " << Join(Reported(capture));
  }
}

TEST_F(SelfTestLocal, SetFiveRunsNothingAndShowsNothing) {
  EXPECT_EQ(Run(zemo_test_disk_fail), "");
}

TEST_F(SelfTestLocal, AnEmptyDirectFolderFailsBeforeAnyChange) {
  TavTermErr err;
  CStr msg;
  CAssertCapture capture;
  const CStr folder = m_dir.File("work/folder").c_str();
  EXPECT_FALSE(test_fs_commands(nullptr, folder, "", 0, &m_hook, msg));
  EXPECT_EQ(S(msg), "empty path");
  EXPECT_FALSE(test_opened_file(nullptr, folder, "", 0, &m_hook, msg));
  EXPECT_EQ(S(msg), "empty path");
  for (auto* pfn : {&test_fs_move, &test_fs_attr}) {
    msg.Empty();
    EXPECT_FALSE(pfn(nullptr, folder, "", &m_hook, msg));
    EXPECT_EQ(S(msg), "empty path");
  }
}

}  // namespace
}  // namespace zemo::test
