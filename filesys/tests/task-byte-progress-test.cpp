// task-byte-progress-test.cpp: the byte position that a copy task gives
// its progress object, on the local disk. The copy is held at a gate (the
// progress object's stop check, which the transfer asks before every
// chunk, and its item start) while the test, in the owner's place, takes
// the task's byte position: it grows within a file several chunks long, ends at the job's
// total, never counts an item twice, and a stopped copy reports no more
// than it moved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "filesys/qz-async-task.h"
#include "filesys/tests/task-test-util.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

constexpr int64_t kChunk = 262144;  // the local disk's transfer size

class TaskByteProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    TavTermErr err;
    CStr sErr;
    ASSERT_EQ(mkdir(m_dir.File("profile").c_str(), 0700), 0);
    ASSERT_TRUE(QzLocalFileSysInit(CStr(m_dir.File("profile").c_str()), nullptr, err, sErr)) << S(sErr);
    ASSERT_EQ(mkdir(m_dir.File("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.File("b").c_str(), 0755), 0);
  }
  void TearDown() override { FileSysLib::Cleanup(); }

  QzFolderCoords Coords(const std::string& sSub) {
    QzFolderCoords c;
    c.conn.m_sUrlA = ("file://" + m_dir.File(sSub)).c_str();
    return c;
  }
  QzFolderConnOptsFileList Sel(const std::string& sSub, std::initializer_list<const char*> items) {
    QzFolderConnOptsFileList l;
    l.m_fc = Coords(sSub);
    for (const char* p : items) l.items.AddTail(CStr(p));
    return l;
  }
  void Make(const std::string& sName, int64_t nSize) {
    std::string s(static_cast<size_t>(nSize), '\0');
    for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    m_dir.Write(sName, s);
  }
  int64_t SizeOf(const std::string& sName) {
    struct stat st;
    return stat(m_dir.File(sName).c_str(), &st) == 0 ? st.st_size : -1;
  }

  bool RunGated(CAsyncTask& task, CGatedProgress& progress,
                const std::function<void(const CByteReading&)>& fnAfter = nullptr) {
    return RunTaskAtGate(task, progress, m_err, m_sErr, m_readings, fnAfter);
  }

  CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
  std::vector<CByteReading> m_readings;
};

TEST_F(TaskByteProgress, PositionsGrowWithinEachFileAndEndAtTheTotal) {
  const int64_t nBig = 9 * kChunk + 1000, nSmall = 3 * kChunk + 17;
  ASSERT_EQ(mkdir(m_dir.File("a/d").c_str(), 0755), 0);
  Make("a/big.bin", nBig);
  Make("a/d/small.bin", nSmall);
  CGatedProgress progress;
  CCopyMoveTask task(Sel("a", {"/big.bin", "/d"}), Coords("b"), CStr());
  ASSERT_TRUE(RunGated(task, progress)) << S(m_sErr);
  ASSERT_EQ(m_dir.Read("b/big.bin"), m_dir.Read("a/big.bin"));
  ASSERT_EQ(m_dir.Read("b/d/small.bin"), m_dir.Read("a/d/small.bin"));

  // Inside each file the position moves chunk by chunk; the second file
  // starts from the first one's size, not from 0 and not counted twice.
  const std::vector<int64_t> big = PositionsWithin(m_readings, "/big.bin", 0, nBig);
  const std::vector<int64_t> small = PositionsWithin(m_readings, "/d/small.bin", nBig, nBig + nSmall);
  EXPECT_GE(big.size(), 5u);
  EXPECT_GE(small.size(), 2u);
  int64_t nLast = 0;
  for (const CByteReading& r : m_readings) {
    EXPECT_GE(r.nReported, nLast) << "the position went back";
    EXPECT_LE(r.nReported, nBig + nSmall);
    EXPECT_EQ(r.nPos, r.nReported);
    if (r.nTotal > 0) nLast = r.nReported;
  }

  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_total, nBig + nSmall);
  EXPECT_EQ(progress.m_bytes_pos, nBig + nSmall);
  EXPECT_EQ(progress.m_percent, 100u);
  EXPECT_EQ(progress.m_items_total, 3);
  EXPECT_EQ(progress.m_files_done, 2);
  EXPECT_EQ(progress.m_folders_done, 1);
}

// Stopped in the middle of a file: the job's position is what was moved
// when the stop came, not the file's size, and the item still counts.
TEST_F(TaskByteProgress, StoppedCopyReportsNoMoreThanItMoved) {
  const int64_t nSize = 8 * kChunk;
  Make("a/big.bin", nSize);
  CGatedProgress progress;
  CCopyMoveTask task(Sel("a", {"/big.bin"}), Coords("b"), CStr());
  int64_t nAtStop = -1;
  const bool bOk = RunGated(task, progress, [&](const CByteReading& r) {
    if (nAtStop < 0 && r.sItem == "/big.bin" && r.nReported >= 3 * kChunk) {
      nAtStop = r.nReported;
      progress.cbSetStop(false, CStr("Stop requested by user"));
    }
  });
  ASSERT_FALSE(bOk);
  EXPECT_EQ(m_err, TavTErr_UserStop) << S(m_sErr);
  ASSERT_GT(nAtStop, 0);
  EXPECT_LT(nAtStop, nSize);
  EXPECT_EQ(task.UpdateByteProgress(), 0);  // nothing finished, nothing in flight

  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_items_done, 0);
  EXPECT_EQ(progress.m_bytes_pos, nAtStop);
  EXPECT_LT(progress.m_percent, 100u);
  EXPECT_EQ(progress.m_files_done, 1);
  const int64_t nWritten = SizeOf("b/big.bin");
  if (nWritten >= 0) {
    EXPECT_LE(progress.m_bytes_pos, nWritten);
  }
}

// A file fetched on its own (the fetch task) reports the same way.
TEST_F(TaskByteProgress, FetchReportsWithinTheFile) {
  const int64_t nSize = 6 * kChunk + 5;
  Make("a/doc.bin", nSize);
  CEnvVarScope env({"HOME", "XDG_CONFIG_HOME", "XDG_DOWNLOAD_DIR"}, true);
  setenv("HOME", m_dir.File("home").c_str(), 1);
  CGatedProgress progress;
  CGetTempFileTask task(Coords("a"), CStr("/doc.bin"));
  task.m_bOpenInShell = false;
  task.m_bToDownloads = false;
  const bool bOk = RunGated(task, progress);
  ASSERT_TRUE(bOk) << S(m_sErr);
  EXPECT_GE(PositionsWithin(m_readings, "/doc.bin", 0, nSize).size(), 3u);
  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_pos, nSize);
  EXPECT_EQ(progress.m_files_done, 1);
}

}  // namespace
}  // namespace zemo::test
