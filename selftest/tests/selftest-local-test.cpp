// selftest-local-test.cpp: every self-test set run on a plain local folder
// (the mount path and the direct path are the same folder, the hook the
// local model): each ends with its complete text, and reports only the
// checks that a disk without a cache cannot pass.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
  }
  // Runs one set with the usual paths; the info text it left.
  std::string Run(zemo_test_set set) {
    const CStr file = m_dir.File("work/file.data").c_str();
    const CStr folder = m_dir.File("work/folder").c_str();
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

// One set on the local folder: its complete text, and only the checks a
// disk without a cache cannot pass.
struct SLocalRow {
  const char* pszName;
  zemo_test_set set;
  const char* pszText;
  std::set<std::string> reports;
};
void PrintTo(const SLocalRow& row, std::ostream* os) { *os << row.pszName; }

class SelfTestLocalSet : public SelfTestLocal, public ::testing::WithParamInterface<SLocalRow> {};

TEST_P(SelfTestLocalSet, CompletesOnALocalFolder) {
  const SLocalRow& row = GetParam();
  MakeStore();
  CAssertCapture capture;
  EXPECT_EQ(Run(row.set), row.pszText);
  EXPECT_EQ(Reported(capture), row.reports) << Join(Reported(capture));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, SelfTestLocalSet,
    ::testing::Values(
        SLocalRow{"commands", zemo_test_fs_commands, "Fs Commands Complete", {}},
        SLocalRow{"eof", zemo_test_eof, "Eof Complete", {}},
        SLocalRow{"random", zemo_test_random_rw, "Random Read Write Complete", {}},
        SLocalRow{"parallel", zemo_test_file_parallel, "Parallel Read Write Complete", {}},
        // No cache that could be reset here.
        SLocalRow{"changes", zemo_test_file_change, "File Change Complete", {"g_wasReset"}},
        SLocalRow{"move", zemo_test_fs_move, "file move complete", {}},
        SLocalRow{"delete", zemo_test_fs_delete, "file delete test complete", {}},
        // Linux sets no creation time and keeps no hidden flag.
        SLocalRow{"attr",
                  zemo_test_fs_attr,
                  "file attr test complete",
                  {"dwCreTime == create.m_dwCreTime", "dwCreTime == newCreTime",
                   "file_info.m_dwBitAttrs & QZ_FILE_ATTR_HIDDEN"}},
        // Nothing fails on a local disk, and root writes a read-only file.
        SLocalRow{"netfail", zemo_test_net_fail, "net fail test complete", {"FALSE"}},
        // A disk without a cache holds every file whole, damaged store or not.
        SLocalRow{"brokencache",
                  zemo_test_broken_cache,
                  "broken cache test complete",
                  {"!ptest->isFileCachedCompletly(path)"}},
        SLocalRow{"faileddisk", zemo_test_failed_disk, "failed disk test complete", {}},
        SLocalRow{"dirtime", zemo_test_fs_dir_mod_time, "directory mod_time test complete", {}},
        SLocalRow{"openfiles", zemo_test_opened_files, "test open files complete", {}}),
    [](const ::testing::TestParamInfo<SLocalRow>& info) { return std::string(info.param.pszName); });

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

namespace zemo::test {
namespace {

// The console's road: a detached run on its own thread that frees itself;
// its labels entered and left, its text in the diagnostics.
TEST_F(SelfTestLocal, ADetachedRunShowsItsTextInTheDiagnostics) {
  QzConnectInfo conn;
  const CStr file = m_dir.File("work/file.data").c_str();
  zemo_test_thread(conn, zemo_test_file_parallel, "studio", "", file, "", "", "", &m_diag, &m_hook);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (InfoText(m_diag).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(InfoText(m_diag), "Parallel Read Write Complete");
  CStr sText;
  m_diag.updateDiagnose(sText);
  EXPECT_EQ(S(sText).find("parallel read write"), std::string::npos);  // both labels left
}

}  // namespace
}  // namespace zemo::test
