// task-byte-progress-test.cpp: the byte position that a copy task gives
// its progress object, on the local disk. The copy is held at a gate (the
// progress object's stop check, which the transfer asks before every
// chunk) while the test, in the owner's place, takes the task's byte
// position: it grows within a file several chunks long, ends at the job's
// total, never counts an item twice, and a stopped copy reports no more
// than it moved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "filesys/qz-async-task.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;
using std::chrono::seconds;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

constexpr int64_t kChunk = 262144;  // the local disk's transfer size

// A progress object whose stop check and item start wait at a gate: every
// such call from the task's thread is one arrival, held until the test
// releases it.
class CGatedProgress : public CFileOpProgress {
 public:
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    Gate();
    return CFileOpProgress::cbShouldStop(err, sErr);
  }
  // Also held just after an item starts, before its transfer has begun.
  void StartItem(enQzFileOp op, const CStr& sPath, const CFileInfo& info) override {
    CFileOpProgress::StartItem(op, sPath, info);
    Gate();
  }
  void Arm(std::thread::id worker) {
    std::lock_guard<std::mutex> l(m_m);
    m_worker = worker;
    m_bArmed = true;
  }
  void Disarm() {
    std::lock_guard<std::mutex> l(m_m);
    m_bArmed = false;
    m_cv.notify_all();
  }
  // Waits for an arrival after `nSeen` or the end of the run: the number
  // of arrivals, 0 when the run ended, -1 at the deadline.
  int WaitArrival(int nSeen) {
    std::unique_lock<std::mutex> l(m_m);
    if (!m_cv.wait_for(l, seconds(60), [&] { return m_nArrived > nSeen || m_bDone; })) return -1;
    return m_nArrived > nSeen ? m_nArrived : 0;
  }
  void Release(int n) {
    std::lock_guard<std::mutex> l(m_m);
    m_nReleased = n;
    m_cv.notify_all();
  }
  void Done() {
    std::lock_guard<std::mutex> l(m_m);
    m_bDone = true;
    m_bArmed = false;
    m_cv.notify_all();
  }

 private:
  void Gate() {
    std::unique_lock<std::mutex> l(m_m);
    if (!m_bArmed || std::this_thread::get_id() != m_worker) return;
    const int nMe = ++m_nArrived;
    m_cv.notify_all();
    m_cv.wait(l, [&] { return m_nReleased >= nMe || !m_bArmed; });
  }

  std::mutex m_m;
  std::condition_variable m_cv;
  std::thread::id m_worker;
  bool m_bArmed = false;
  bool m_bDone = false;
  int m_nArrived = 0;
  int m_nReleased = 0;
};

struct Reading {
  int64_t nReported;  // what the task gave the progress object
  int64_t nPos;       // the object's highest position
  int64_t nTotal;
  std::string sItem;  // the item in flight
};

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

  // Runs the task on a thread of its own; at every gate arrival the test
  // takes the byte position as an owner's display would, then calls
  // `fnAfter` (which may ask for a stop) and lets the copy go on.
  bool RunGated(CAsyncTask& task, CGatedProgress& progress,
                const std::function<void(const Reading&)>& fnAfter = nullptr) {
    task.m_pProgress = &progress;
    task.SetCallbacks(&progress);
    bool bOk = false;
    std::mutex mStart;
    std::unique_lock<std::mutex> lStart(mStart);
    std::thread worker([&] {
      { std::lock_guard<std::mutex> l(mStart); }
      bOk = task.ExecTask(m_err, m_sErr);
      progress.Done();
    });
    progress.Arm(worker.get_id());
    lStart.unlock();
    for (int nSeen = 0;;) {
      const int n = progress.WaitArrival(nSeen);
      if (n == -1) {
        ADD_FAILURE() << "the copy did not reach its next checkpoint";
        progress.Done();
        break;
      }
      if (n == 0) break;
      Reading r;
      r.nReported = task.UpdateByteProgress();
      {
        QzCritSecLock hold(progress.m_csProgress, "test");
        r.nPos = progress.m_bytes_pos;
        r.nTotal = progress.m_bytes_total;
        r.sItem = S(progress.m_item_path);
      }
      m_readings.push_back(r);
      if (fnAfter) fnAfter(r);
      progress.Release(n);
      nSeen = n;
    }
    worker.join();
    return bOk;
  }

  CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
  std::vector<Reading> m_readings;
};

// Positions that an owner saw while `sItem` was in flight, strictly
// between `nFrom` and `nTo`.
std::vector<int64_t> InFlight(const std::vector<Reading>& readings, const std::string& sItem,
                              int64_t nFrom, int64_t nTo) {
  std::vector<int64_t> out;
  for (const Reading& r : readings) {
    if (r.sItem == sItem && r.nReported > nFrom && r.nReported < nTo &&
        (out.empty() || out.back() != r.nReported))
      out.push_back(r.nReported);
  }
  return out;
}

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
  const std::vector<int64_t> big = InFlight(m_readings, "/big.bin", 0, nBig);
  const std::vector<int64_t> small = InFlight(m_readings, "/d/small.bin", nBig, nBig + nSmall);
  EXPECT_GE(big.size(), 5u);
  EXPECT_GE(small.size(), 2u);
  int64_t nLast = 0;
  for (const Reading& r : m_readings) {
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
  const bool bOk = RunGated(task, progress, [&](const Reading& r) {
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
  EXPECT_GE(InFlight(m_readings, "/doc.bin", 0, nSize).size(), 3u);
  QzCritSecLock hold(progress.m_csProgress, "test");
  EXPECT_EQ(progress.m_bytes_pos, nSize);
  EXPECT_EQ(progress.m_files_done, 1);
}

}  // namespace
}  // namespace zemo::test
