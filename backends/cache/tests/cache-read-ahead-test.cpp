// cache-read-ahead-test.cpp: the read-ahead worker against the real file
// server: the window that grows with sequential reads, the data it brings,
// short answers and changed files with local changes.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "backends/cache/cache-folder.h"
#include "backends/cache/tests/cache-read-ahead-checked.h"
#include "backends/cache/tests/cache-worker-mount.h"
#include "portable/sys/tav-tick.h"

namespace zemo::test {
namespace {

TEST(FolderReadAhead, NeedValidate) {
  const uint32_t now = getTickCountInMilliSec();
  struct Case {
    const char* label;
    uint32_t validTime;
    bool changed;
    bool expected;
  };
  const Case cases[] = {
      {"never listed", CCacheFolder::kNeverListed, false, false},
      {"to be checked again", CCacheFolder::kRevalidate, false, true},
      {"59 s old", now - 59000, false, false},
      {"60,000 ms old", now - 60000, false, true},
      {"old but changed", now - 70000, true, false},
  };
  for (const Case& c : cases) {
    CCacheFolder f;
    f.m_validTime = c.validTime;
    f.m_changed = c.changed;
    EXPECT_EQ(cacheFolderNeedValidate(f), c.expected) << c.label;
  }
}

TEST(FolderReadAhead, CheckBudgetGrowsToFiveHundred) {
  CReadAhead ra;  // not started: nothing is queued, only the budgets move
  CCacheFolder f;
  f.m_validTime = getTickCountInMilliSec();
  CFileInfo sub;
  sub.sNameA = "sub";
  sub.bIsFolder = true;
  f.setItem("sub", sub);
  f.createCacheForFolder("sub")->m_validTime = CCacheFolder::kRevalidate;
  const int expected[] = {1, 3, 7, 15, 31, 63, 127, 255, 500, 500};
  for (int want : expected) {
    ra.scheduleFolderCheckReadAhead("/f", f);
    EXPECT_EQ(f.m_checkBudget, want);
  }
}

class ReadAhead : public CAssertChecked<CacheWorkers> {
 protected:
  // Moves the server file's time back, so that the cache sees a change.
  void Age(const std::string& sFile, int nSeconds) {
    struct stat st;
    ASSERT_EQ(stat(sFile.c_str(), &st), 0);
    struct timeval tv[2] = {{st.st_mtime - nSeconds, 0}, {st.st_mtime - nSeconds, 0}};
    ASSERT_EQ(utimes(sFile.c_str(), tv), 0);
  }
  bool WaitIdle(CWorkerMount& m, const std::string& sPath) {
    return m.data.m_readAhead.waitReadAheadOfPath(C(sPath));
  }
};

TEST_F(ReadAhead, WindowGrowsWithEachSequentialRead) {
  const std::string sData = WorkerPattern(16 << 20);
  WriteFile(m_dir.File("alice/seq.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/seq.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  // Each read of the next block doubles the window of 10-block chunks
  // beyond the end of the read, from four chunks (more than the largest
  // read): 4, 8, 16, 32 chunks.
  const int64_t nExpected[] = {40, 81, 162, 323};
  for (int i = 0; i < 4; i++) {
    std::string sOut;
    ASSERT_TRUE(Read(m->front, 1, static_cast<uint64_t>(i) * 32768, 32768, sOut)) << S(m_sErr);
    EXPECT_EQ(sOut, sData.substr(static_cast<size_t>(i) * 32768, 32768));
    ASSERT_TRUE(WaitIdle(*m, "/alice/seq.bin"));
    EXPECT_EQ(m->FurthestReadAhead(), nExpected[i]) << "after read " << i;
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAhead, SequentialReadGetsTheServerBytes) {
  const std::string sData = WorkerPattern((3 << 20) + 1234, 3);
  WriteFile(m_dir.File("alice/all.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/all.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sAll, sOut;
  for (uint64_t pos = 0; pos < sData.size(); pos += 65536) {
    ASSERT_TRUE(Read(m->front, 1, pos, 65536, sOut)) << S(m_sErr);
    sAll += sOut;
    // Once the worker has the file open (its connection may take a while
    // on a loaded machine), the reader never outruns all of its answers.
    if (pos == 0) {
      ASSERT_TRUE(WaitIdle(*m, "/alice/all.bin"));
    }
  }
  EXPECT_TRUE(sAll == sData) << "sizes " << sAll.size() << " and " << sData.size();
  EXPECT_GT(m->ReadAheadRequests(), 5u);
  EXPECT_EQ(m->counts.blockingRequests, 0) << "the worker's socket is not multiplexed";
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAhead, AShortAnswerDoesNotCutTheFile) {
  WriteFile(m_dir.File("alice/short.bin"), WorkerPattern(200 * 32768));
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/short.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 32768, sOut)) << S(m_sErr);
  ASSERT_TRUE(WaitIdle(*m, "/alice/short.bin"));  // the worker has the file open
  // The server's file shrinks behind the cache's back: the next chunks
  // (beyond the first read's four) come back empty.
  ASSERT_EQ(truncate(m_dir.File("alice/short.bin").c_str(), 40000), 0);
  ASSERT_TRUE(Read(m->front, 1, 32768, 32768, sOut)) << S(m_sErr);
  ASSERT_TRUE(WaitIdle(*m, "/alice/short.bin"));
  ASSERT_GE(m->FurthestReadAhead(), 60);
  int64_t nSize = 0;
  bool bValid = true;
  ASSERT_TRUE(m->FileState("/alice/short.bin", 50, nSize, bValid));
  EXPECT_EQ(nSize, 200 * 32768);
  EXPECT_FALSE(bValid);
  m->front.CloseFile(1, m_err, m_sErr);
}

TEST_F(ReadAhead, AChangedFileKeepsItsLocalChanges) {
  const std::string sOld = WorkerPattern(16 * 32768, 1);
  WriteFile(m_dir.File("alice/chg.bin"), sOld);
  auto m = Mount();
  // The write-behind is off: the written block stays dirty in the cache.
  ASSERT_TRUE(m->data.DisableWriteBehind(true, m.get(), m_err, m_sErr)) << S(m_sErr);
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/chg.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  const std::string sNew(32768, 'n');
  ASSERT_TRUE(Write(m->front, 1, 5 * 32768, sNew)) << S(m_sErr);
  ASSERT_EQ(m->DirtyBlocks("/alice/chg.bin"), 1);
  Age(m_dir.File("alice/chg.bin"), 100);
  // The read-ahead's own open of the file, made now, sees the new time.
  ASSERT_TRUE(Read(m->front, 1, 0, 32768, sOut)) << S(m_sErr);
  ASSERT_TRUE(WaitIdle(*m, "/alice/chg.bin"));
  EXPECT_EQ(m->DirtyBlocks("/alice/chg.bin"), 1);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  const std::string sServer = ReadFile(m_dir.File("alice/chg.bin"));
  ASSERT_EQ(sServer.size(), sOld.size());
  EXPECT_TRUE(sServer.substr(5 * 32768, 32768) == sNew);
}

TEST_F(ReadAhead, EnteringAFolderListsASiblingAhead) {
  for (const char* psz : {"alice/a", "alice/b", "alice/c"}) {
    ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    WriteFile(m_dir.File(std::string(psz) + "/f.txt"), psz);
  }
  auto m = Mount();
  TAV::CTavList<CFileInfo> items;
  bool bComplete = false;
  ASSERT_TRUE(m->front.ListDir("/alice", true, items, bComplete, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.ListDir("/alice/a", true, items, bComplete, m_err, m_sErr)) << S(m_sErr);
  // The parent has one child node (the folder entered): one sibling ahead.
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/b"));
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/c"));
  std::string sAhead;
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    ASSERT_EQ(m->counts.listings.size(), 1u);
    sAhead = m->counts.listings[0];
  }
  EXPECT_TRUE(sAhead == "/alice/b" || sAhead == "/alice/c") << sAhead;
  const size_t nBefore = m->fgCounts.listings.size();
  ASSERT_TRUE(m->front.ListDir(C(sAhead), true, items, bComplete, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->fgCounts.listings.size(), nBefore) << "the listing read ahead was not used";
  ASSERT_EQ(items.GetCount(), 1u);
  EXPECT_EQ(S(items.GetHead().sNameA), "f.txt");
}

TEST_F(ReadAhead, OpeningAFileReadsASmallNeighbourAhead) {
  ASSERT_EQ(mkdir(m_dir.File("alice/s").c_str(), 0755), 0);
  WriteFile(m_dir.File("alice/s/open.txt"), "opened");
  const std::string sSmall = WorkerPattern(102399, 4);
  WriteFile(m_dir.File("alice/s/small.bin"), sSmall);
  Age(m_dir.File("alice/s/small.bin"), 60);  // fetched well after its time: kept
  WriteFile(m_dir.File("alice/s/large.bin"), WorkerPattern(102400));
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/s/open.txt", 8, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(WaitIdle(*m, "/alice/s/small.bin"));
  {
    // One pass of one file: the only small file nobody holds.
    std::lock_guard<std::mutex> g(m->counts.mu);
    ASSERT_EQ(m->counts.readPositions.size(), 1u);
    EXPECT_EQ(m->counts.readPositions[0], 0u);
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  const size_t nBefore = m->fgCounts.readPositions.size();
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/s/small.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 2, 0, 102399, sOut)) << S(m_sErr);
  EXPECT_TRUE(sOut == sSmall);
  EXPECT_EQ(m->fgCounts.readPositions.size(), nBefore) << "the small file was fetched again";
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAhead, DeletingAFileClosesTheWorkersOpenFirst) {
  WriteFile(m_dir.File("alice/del.bin"), WorkerPattern(30 * 32768));
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/del.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 32768, sOut)) << S(m_sErr);
  ASSERT_TRUE(WaitIdle(*m, "/alice/del.bin"));  // the worker holds its own open
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.DeleteFile("/alice/del.bin", m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(Exists(m_dir.File("alice/del.bin")));
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(ReadAhead, ALostConnectionIsMadeAgainAndTheReadGoesOn) {
  const std::string sData = WorkerPattern(4 << 20, 6);
  WriteFile(m_dir.File("alice/lost.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/lost.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sAll, sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 32768, sOut)) << S(m_sErr);
  sAll += sOut;
  ASSERT_TRUE(WaitIdle(*m, "/alice/lost.bin"));
  // Every connection breaks; new ones are taken again.
  m_proxy.CutAll(EFaultCut::kReset);
  for (uint64_t pos = 32768; pos < sData.size(); pos += 65536) {
    if (!Read(m->front, 1, pos, 65536, sOut)) {
      // The front's own read may meet the cut: it is asked again.
      ASSERT_TRUE(Read(m->front, 1, pos, 65536, sOut)) << S(m_sErr);
    }
    sAll += sOut;
  }
  EXPECT_TRUE(sAll == sData);
  EXPECT_GE(m->counts.clones.load(), 2) << "the read-ahead did not connect again";
  m->front.CloseFile(1, m_err, m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

}  // namespace
}  // namespace zemo::test
