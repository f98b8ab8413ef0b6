// back-worker-test.cpp: back workers copying folders between local file
// systems: progress read from another thread while a copy runs (its items
// reported to the server's progress object), a copy stopped at a gate
// through its worker and not through the server, the worker table while
// workers start, end and are removed, and the worker's own log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "fileserver/qz-back-worker.h"
#include "portable/net/tav-server-progress.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-log.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string ReadAll(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& sPath, size_t nSize, char c) {
  std::ofstream out(sPath, std::ios::binary);
  out << std::string(nSize, c);
}

// A tree of `nFolders` folders with `nFiles` files each; returns its bytes.
int64_t MakeTree(const std::string& sRoot, int nFolders, int nFiles, size_t nSize) {
  int64_t nBytes = 0;
  mkdir(sRoot.c_str(), 0755);
  for (int d = 0; d < nFolders; d++) {
    const std::string sDir = sRoot + "/d" + std::to_string(d);
    mkdir(sDir.c_str(), 0755);
    for (int f = 0; f < nFiles; f++) {
      WriteFile(sDir + "/f" + std::to_string(f) + ".bin", nSize + f, static_cast<char>('a' + f));
      nBytes += static_cast<int64_t>(nSize + f);
    }
  }
  return nBytes;
}

// A local file system whose listing of a folder named "gate" holds, on
// its second listing (the copy's, after the measurement's), until the
// test opens the gate, telling the test that it has arrived.
class CGatedFs : public UnixFileSys {
 public:
  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override {
    const std::string s = S(sPath);
    if (m_pArrived != nullptr && s.size() >= 5 && s.compare(s.size() - 5, 5, "/gate") == 0 &&
        ++m_nGateListings == 2) {
      TavTermErr e;
      CStr t;
      m_pArrived->SetEvent(e, t);
      m_pOpen->WaitForEvent(TavEvent::kInfinite, e, t);
    }
    return UnixFileSys::ListDir(sPath, bRecursive, entries, err, sErr);
  }
  TavEvent* m_pArrived = nullptr;
  TavEvent* m_pOpen = nullptr;
  std::atomic<int> m_nGateListings{0};
};

// The server's progress object as the storage operations hand it to a
// worker, its log lines kept.
class CProgressLog {
 public:
  CProgressLog() {
    s_pThis = this;
    m_progress.m_pfnLog = &Func;
  }
  ~CProgressLog() { s_pThis = nullptr; }
  // The lines holding `sPart`.
  int Count(const std::string& sPart) {
    std::lock_guard<std::mutex> hold(m_lock);
    int n = 0;
    for (const std::string& s : m_lines) n += s.find(sPart) != std::string::npos ? 1 : 0;
    return n;
  }
  QzServerProgress m_progress;

 private:
  static void Func(eLogLevel, int, const CStr& sText, void*) {
    std::lock_guard<std::mutex> hold(s_pThis->m_lock);
    s_pThis->m_lines.push_back(S(sText));
  }
  static inline CProgressLog* s_pThis = nullptr;
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class BackWorker : public ::testing::Test {
 protected:
  void TearDown() override { QzStopAllBackWorkers("test end"); }

  // Connects `pFs` to the local folder `sPath` with `w` as its callbacks.
  void Connect(UnixFileSys* pFs, const std::string& sPath, QzBackWorker* w) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + sPath).c_str();
    ASSERT_TRUE(pFs->ConnectFS(coords, w, m_err, m_sErr)) << S(m_sErr);
  }
  // Prepares `w` to copy `sSrc` into `sDst` (made here), its log in the
  // temporary folder as `sLogName`.
  void Prepare(QzBackWorker* w, const std::string& sSrc, const std::string& sDst,
               UnixFileSys* pSrc = nullptr) {
    mkdir(sDst.c_str(), 0755);
    if (pSrc == nullptr) pSrc = new UnixFileSys;
    auto* pDst = new UnixFileSys;
    Connect(pSrc, sSrc, w);
    Connect(pDst, sDst, w);
    QzFolderCoords src, dst;
    src.conn.m_sUrlA = ("file://" + sSrc).c_str();
    dst.conn.m_sUrlA = ("file://" + sDst).c_str();
    ASSERT_TRUE(w->Prepare(sDst.c_str(), src, dst, pSrc, pDst));
    w->m_LogFile.SetLogFolder(m_dir.Path().c_str(), false);
    w->m_LogFile.SetLogName(("worker-" + std::to_string(m_nLogs++) + ".log").c_str());
  }

  zemo::test::CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
  int m_nLogs = 0;
};

TEST_F(BackWorker, CopiesAFolderWhileAnotherThreadReadsItsProgress) {
  const int64_t nBytes = MakeTree(m_dir.File("src"), 6, 12, 50000);
  ASSERT_EQ(symlink("d0/f0.bin", m_dir.File("src/link").c_str()), 0);
  const int64_t nItems = 6 + 6 * 12 + 1;
  CRefCountingPtr<QzBackWorker> w = QzFindOrAddBackWorker(m_dir.File("dst").c_str(), "test");
  ASSERT_NO_FATAL_FAILURE(Prepare(w, m_dir.File("src"), m_dir.File("dst")));
  EXPECT_FALSE(w->HasNoFileSystems());
  g_nLogLevel = 2;
  CProgressLog server;
  w->ReportTo(&server.m_progress);

  // The reader runs until the copy has ended and checks that the figures
  // only grow and stay within the source's.
  std::atomic<bool> bReaderOk{true};
  std::atomic<int64_t> nReads{0};
  std::thread reader([&] {
    int64_t nLastBytes = 0, nLastItems = 0;
    while (!w->HasEnded()) {
      const int64_t nCurr = w->CurrBytes(), nItemsNow = w->CurrItems();
      if (nCurr < nLastBytes || nItemsNow < nLastItems || nCurr > nBytes || nItemsNow > nItems)
        bReaderOk = false;
      nLastBytes = nCurr;
      nLastItems = nItemsNow;
      (void)w->TotalBytes();
      (void)w->TotalItems();
      (void)w->ItemBytesInFlight();
      const CStr sItem = w->GetCurItem();
      const CStr sErr = w->GetErrorText();
      w->SetStatusLine("<p>progress " + sItem + "\n");
      (void)w->GetStatusLine();
      (void)w->HasNoFileSystems();
      nReads++;
    }
  });
  ASSERT_TRUE(w->Start(m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(w->Start(m_err, m_sErr)) << "a second start while it runs";
  ASSERT_TRUE(w->WaitForEnd());
  reader.join();

  EXPECT_TRUE(bReaderOk);
  EXPECT_GT(nReads.load(), 0);
  EXPECT_TRUE(w->GetResult()) << S(w->GetErrorText());
  EXPECT_FALSE(w->IsRunning());
  EXPECT_TRUE(w->HasNoFileSystems());
  EXPECT_EQ(w->TotalBytes(), nBytes);
  EXPECT_EQ(w->TotalItems(), nItems);
  EXPECT_EQ(w->CurrBytes(), nBytes);
  EXPECT_EQ(w->CurrItems(), nItems);
  EXPECT_GT(w->GetStartTime(), 0);
  EXPECT_EQ(ReadAll(m_dir.File("dst/d5/f11.bin")), ReadAll(m_dir.File("src/d5/f11.bin")));
  char szLink[64] = {};
  EXPECT_GT(readlink(m_dir.File("dst/link").c_str(), szLink, sizeof(szLink) - 1), 0);
  EXPECT_STREQ(szLink, "d0/f0.bin");
  const std::string sLog = ReadAll(m_dir.File("worker-0.log"));
  EXPECT_NE(sLog.find("QzFsCopyFolder: START: file://"), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("m_TotalBytes=" + std::to_string(nBytes) + " m_TotalItems=" +
                      std::to_string(nItems)),
            std::string::npos)
      << sLog;
  EXPECT_NE(sLog.find("QzFsCopyFolder: FINISHED OK"), std::string::npos) << sLog;
  // Every item the copy made was reported to the server's progress object,
  // and not to the worker's own log.
  EXPECT_EQ(server.Count("CopyFolder copied File: "), 6 * 12);
  EXPECT_EQ(server.Count("CopyFolder created Folder "), 6);
  EXPECT_EQ(server.Count("CopyFolder copied Link: "), 1);
  EXPECT_EQ(sLog.find("CopyFolder copied File: "), std::string::npos) << sLog;
}

TEST_F(BackWorker, EndsEachKindOfSource) {
  struct Case {
    const char* pszName;
    int nFolders, nFiles;  // the tree; -1 folders: no source folder at all
    bool bFileSystems;     // prepared with both file systems
    bool bResult;
    const char* pszLog;  // a line the log holds
  } cases[] = {
      {"empty source", 0, 0, true, true, "m_TotalBytes=0 m_TotalItems=0"},
      {"one folder of files", 1, 3, true, true, "QzFsCopyFolder: FINISHED OK"},
      {"source gone after connecting", -1, 0, true, false, "QzFsMeasureFolder: ERR: "},
      {"never prepared", 0, 0, false, false, "QzFsCopyFolder: START:"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const std::string sSrc = m_dir.File("s" + std::to_string(n)),
                      sDst = m_dir.File("t" + std::to_string(n));
    n++;
    MakeTree(sSrc, c.nFolders < 0 ? 0 : c.nFolders, c.nFiles, 10);
    CRefCountingPtr<QzBackWorker> w = QzFindOrAddBackWorker(sDst.c_str(), "test");
    if (c.bFileSystems) {
      ASSERT_NO_FATAL_FAILURE(Prepare(w, sSrc, sDst));
    } else {
      w->m_LogFile.SetLogFolder(m_dir.Path().c_str(), false);
      w->m_LogFile.SetLogName(("worker-" + std::to_string(m_nLogs++) + ".log").c_str());
    }
    if (c.nFolders < 0) rmdir(sSrc.c_str());
    ASSERT_TRUE(w->Start(m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(w->WaitForEnd());
    EXPECT_EQ(w->GetResult(), c.bResult) << S(w->GetErrorText());
    EXPECT_TRUE(w->HasEnded());
    EXPECT_TRUE(w->HasNoFileSystems());
    EXPECT_EQ(w->GetErrorText().IsEmpty(), c.bResult);
    const std::string sLog = ReadAll(m_dir.File("worker-" + std::to_string(m_nLogs - 1) + ".log"));
    EXPECT_NE(sLog.find(c.pszLog), std::string::npos) << sLog;
    EXPECT_TRUE(QzRemoveBackWorker(sDst.c_str(), "test"));
    EXPECT_FALSE(QzFindBackWorker(sDst.c_str(), "test"));
  }
}

// A copy held at a gate is stopped through its worker (as at exit), or the
// server it reports to stops (or restarts) its tree. Only the first ends
// the copy, with the stop's reason; the server's stop state is its own.
TEST_F(BackWorker, ACopyStopsThroughItsWorkerOnly) {
  const struct {
    const char* pszLabel;
    bool bStopWorker;  // else the server's progress object is stopped
  } rows[] = {{"the worker stopped", true}, {"the server stopped", false}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    const std::string sSrc = m_dir.File("src" + std::to_string(n)),
                      sDst = m_dir.File("dst" + std::to_string(n));
    n++;
    MakeTree(sSrc, 1, 0, 0);
    mkdir((sSrc + "/gate").c_str(), 0755);
    for (int i = 0; i < 4; i++) WriteFile(sSrc + "/gate/g" + std::to_string(i), 300000, 'g');
    TavEvent arrived, open;
    arrived.CreateEvent("arrived", true, false);
    open.CreateEvent("open", true, false);
    auto* pSrc = new CGatedFs;
    pSrc->m_pArrived = &arrived;
    pSrc->m_pOpen = &open;
    CRefCountingPtr<QzBackWorker> w = QzFindOrAddBackWorker(sDst.c_str(), "test");
    ASSERT_NO_FATAL_FAILURE(Prepare(w, sSrc, sDst, pSrc));
    CProgressLog server;
    w->ReportTo(&server.m_progress);
    ASSERT_TRUE(w->Start(m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(arrived.WaitForEvent(TavEvent::kInfinite, m_err, m_sErr));
    EXPECT_TRUE(w->IsRunning());
    if (row.bStopWorker)
      w->RequestStop("server stops");
    else
      server.m_progress.cbSetStop(false, "Stopping All Servers");
    ASSERT_TRUE(open.SetEvent(m_err, m_sErr));
    ASSERT_TRUE(w->WaitForEnd());
    EXPECT_TRUE(w->HasNoFileSystems());
    EXPECT_FALSE(w->IsRunning());
    if (row.bStopWorker) {
      EXPECT_FALSE(w->GetResult());
      EXPECT_NE(S(w->GetErrorText()).find("server stops"), std::string::npos)
          << S(w->GetErrorText());
      EXPECT_LT(w->CurrBytes(), w->TotalBytes());
      // Stopping one copy leaves the server it reports to running.
      EXPECT_EQ(server.m_progress.GetShouldStop_2(), 0);
    } else {
      EXPECT_TRUE(w->GetResult()) << S(w->GetErrorText());
      EXPECT_EQ(ReadAll(sDst + "/gate/g3"), std::string(300000, 'g'));
      EXPECT_EQ(w->CurrItems(), w->TotalItems());
      EXPECT_EQ(w->CurrBytes(), w->TotalBytes());
    }
  }
}

TEST_F(BackWorker, TheTableStaysWholeWhileWorkersStartEndAndAreRemoved) {
  MakeTree(m_dir.File("src"), 2, 3, 1000);
  constexpr int kWorkers = 40;  // past the table's first growth
  std::atomic<bool> bDone{false};
  std::atomic<int64_t> nListed{0};
  std::thread lister([&] {
    while (!bDone) {
      for (CRefCountingPtr<QzBackWorker>& sp : QzListBackWorkers(true, "lister")) {
        (void)sp->GetKey();
        (void)sp->GetStatusLine();
        (void)sp->CurrBytes();
        (void)sp->GetCurItem();
        nListed++;
      }
      (void)QzListBackWorkers(false, "lister");
    }
  });
  std::vector<CRefCountingPtr<QzBackWorker>> workers;
  for (int i = 0; i < kWorkers; i++) {
    const std::string sDst = m_dir.File("dst" + std::to_string(i));
    CRefCountingPtr<QzBackWorker> w = QzFindOrAddBackWorker(sDst.c_str(), "start");
    ASSERT_NO_FATAL_FAILURE(Prepare(w, m_dir.File("src"), sDst));
    ASSERT_TRUE(w->Start(m_err, m_sErr)) << S(m_sErr);
    // Every other worker leaves the table while it runs; it lives on.
    if (i % 2 == 1) {
      EXPECT_TRUE(QzRemoveBackWorker(sDst.c_str(), "remove"));
    }
    workers.push_back(w);
  }
  for (CRefCountingPtr<QzBackWorker>& w : workers) ASSERT_TRUE(w->WaitForEnd());
  bDone = true;
  lister.join();
  for (int i = 0; i < kWorkers; i++) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(workers[i]->GetResult()) << S(workers[i]->GetErrorText());
    EXPECT_EQ(ReadAll(m_dir.File("dst" + std::to_string(i) + "/d1/f2.bin")),
              ReadAll(m_dir.File("src/d1/f2.bin")));
    EXPECT_EQ(static_cast<bool>(QzFindBackWorker(m_dir.File("dst" + std::to_string(i)).c_str(),
                                                 "find")),
              i % 2 == 0);
  }
  EXPECT_TRUE(QzListBackWorkers(true, "end").empty());
  EXPECT_EQ(QzListBackWorkers(false, "end").size(), static_cast<size_t>(kWorkers / 2));
}

TEST_F(BackWorker, LogsOnlyAtTheGlobalLevel) {
  CRefCountingPtr<QzBackWorker> w = QzBackWorker::Create();
  w->m_LogFile.SetLogFolder(m_dir.Path().c_str(), false);
  w->m_LogFile.SetLogName("levels.log");
  const int nOld = g_nLogLevel;
  g_nLogLevel = 1;
  struct Case {
    const char* pszName;
    eLogLevel nLevel;
    bool bWritten;
  } cases[] = {{"error at level 1", 1, true}, {"detail at level 1", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(w->cbShouldLog(c.nLevel), c.bWritten);
    w->cbLog(c.nLevel, c.pszName, nullptr);
  }
  g_nLogLevel = nOld;
  w->m_LogFile.CloseLog(false);
  const std::string sLog = ReadAll(m_dir.File("levels.log"));
  EXPECT_NE(sLog.find("error at level 1\n"), std::string::npos) << sLog;
  EXPECT_EQ(sLog.find("detail at level 1"), std::string::npos) << sLog;
}

}  // namespace
