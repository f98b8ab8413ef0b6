// cache-write-behind-pipe-test.cpp: how the write-behind fills its pipe
// against the real file server: a file written in full requests keeps its
// one descriptor from request to request (one open, one close), a caller
// that needs the file gets the kept descriptor closed before its wait
// ends, a file written and flushed again and again keeps one descriptor
// until it is idle and its flushes ask nothing more, a flush after the
// worker sent everything opens nothing, the verbs on the way never exceed
// the conveyor depth, requests queued behind the one being sent go out in
// its write verb (up to 1 MiB, only where they go on where it ends; a
// connection lost before the answer keeps every one of their blocks
// dirty), and a write stored in pieces keeps every piece's unsent blocks
// across a stop.
//
// The server's answers are held back by the fault proxy (a bandwidth of
// one byte a second towards the client) while the writes are made, so
// that each write meets the worker with its earlier requests unanswered,
// whatever the speed of the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "backends/cache/cache-connect.h"
#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

constexpr uint32_t kBlock = 32768;
constexpr uint32_t kFull = 8 * kBlock;  // one full request

class WriteBehindPipe : public CacheWorkers {
 protected:
  // Opens `sPath` for writing on a new mount, with the worker connected:
  // a small write, answered. (The server's distance is the fixture's, not
  // measured: a loaded machine's round trips must not decide it.)
  std::unique_ptr<CWorkerMount> OpenForWrite(const std::string& sPath) {
    auto m = Mount();
    CFileInfo info;
    EXPECT_TRUE(m->front.OpenFile(1, C(sPath), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(Write(m->front, 1, 0, "x")) << S(m_sErr);
    m->WaitWriteBehind(sPath);
    return m;
  }
  // Makes `sPath` here and opens it for writing as `nDescr`: a writer of a
  // file made a moment ago, which opens nothing of its own on the server.
  void CreateAndOpen(CWorkerMount& m, uint64_t nDescr, const std::string& sPath) {
    ASSERT_TRUE(m.front.CreateEmptyFile(nDescr + 100, C(sPath), m_err, m_sErr)) << S(m_sErr);
    CFileInfo info;
    ASSERT_TRUE(m.front.OpenFile(nDescr, C(sPath), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  }
  void HoldAnswers() { m_proxy.SetBandwidth(EFaultDir::kToClient, 1); }
  // A distant server: a round trip of 24 ms from the next connection on,
  // and the workers told so (they would take the server for close by
  // while no answer came within 10 ms, which a loaded machine may not
  // give them however near it is).
  void SetDistance() {
    m_proxy.SetDelay(EFaultDir::kToServer, 12);
    m_proxy.SetDelay(EFaultDir::kToClient, 12);
    cacheSetServerDistance(ECacheServerDistance::kFar);
  }
  // Waits until the client sent `n` more bytes than `nFrom`.
  void WaitSent(int64_t nFrom, int64_t n) {
    ASSERT_TRUE(m_proxy.WaitForBytes(EFaultDir::kToServer, nFrom + n, 20000));
  }
  int64_t Sent() { return m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToServer)]; }
  // Opens `sPath` as `nDescr` on `m` as `OpenForWrite` does.
  void OpenAnother(CWorkerMount& m, uint64_t nDescr, const std::string& sPath) {
    CFileInfo info;
    ASSERT_TRUE(m.front.OpenFile(nDescr, C(sPath), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Write(m.front, nDescr, 0, "x")) << S(m_sErr);
    m.WaitWriteBehind(sPath);
  }
  // Makes `writes` (position, bytes) on `nDescr` while the worker waits
  // for the file's lock to send the first of them, so that the others are
  // all queued behind it when it sends. The lock is recursive: the writes
  // take it again on this thread.
  void WriteWhileTheWorkerWaits(CWorkerMount& m, uint64_t nDescr, const std::string& sPath,
                                const std::vector<std::pair<uint64_t, std::string>>& writes) {
    CCacheFileDataAutoRelease holder;
    int nUse = 0;
    CCacheFileData* p = m.data.cacheFileDataWithPath(C(sPath), holder, nUse, false);
    ASSERT_NE(p, nullptr);
    QzCritSecLock lock(p->m_file_cs, "test");
    for (const auto& w : writes)
      ASSERT_TRUE(Write(m.front, nDescr, w.first, w.second)) << S(m_sErr);
  }
  // The sizes of the write verbs sent from the `nFrom`th on.
  std::vector<uint32_t> WritesSince(CWorkerMount& m, size_t nFrom) {
    std::lock_guard<std::mutex> g(m.counts.mu);
    return std::vector<uint32_t>(m.counts.writeSizes.begin() + static_cast<long>(nFrom),
                                 m.counts.writeSizes.end());
  }
  // The writes the front sent itself.
  int FrontWrites(CWorkerMount& m) {
    std::lock_guard<std::mutex> g(m.fgCounts.mu);
    return m.fgCounts.wholeWrites;
  }
  size_t WriteCount(CWorkerMount& m) {
    std::lock_guard<std::mutex> g(m.counts.mu);
    return m.counts.writeSizes.size();
  }
};

TEST_F(WriteBehindPipe, ASequentialWriteOpensAndClosesItsFileOnce) {
  auto m = OpenForWrite("/alice/seq.bin");
  int nOpens = 0, nCloses = 0;
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    nOpens = m->counts.opens;
    nCloses = m->counts.closes;
  }
  ASSERT_GE(nOpens, 1);
  ASSERT_EQ(nCloses, nOpens) << "the warm-up's write opened and closed the file";
  HoldAnswers();
  // Three full requests, each written after the previous one went out.
  const std::string sData = WorkerPattern(3 * kFull, 7);
  for (int i = 0; i < 3; i++) {
    const int64_t nBefore = Sent();
    ASSERT_TRUE(Write(m->front, 1, uint64_t{kFull} * i, sData.substr(size_t{kFull} * i, kFull)))
        << S(m_sErr);
    WaitSent(nBefore, kFull);
  }
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    EXPECT_EQ(m->counts.opens, nOpens + 1) << "one open for the three requests";
    EXPECT_EQ(m->counts.closes, nCloses) << "the descriptor stays open for the next write";
  }
  NetworkUp();
  // A caller that needs the file (a flush, a rename) waits until the kept
  // descriptor is closed too.
  m->WaitWriteBehind("/alice/seq.bin");
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    EXPECT_EQ(m->counts.opens, nOpens + 1);
    EXPECT_EQ(m->counts.closes, nCloses + 1);
    EXPECT_EQ(m->counts.inFlight, 0);
  }
  EXPECT_EQ(m->DirtyBlocks("/alice/seq.bin"), 0);
  EXPECT_EQ(ReadFile(m_dir.File("alice/seq.bin")), sData);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/seq.bin")), sData);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(WriteBehindPipe, TheVerbsOnTheWayNeverExceedTheConveyorDepth) {
  auto m = OpenForWrite("/alice/deep.bin");
  HoldAnswers();
  const uint32_t nDepth = cacheConveyorDepth();
  ASSERT_GE(nDepth, 2u);
  // A depth's worth of requests at once (79 blocks: below the dirty
  // blocks at which a writer waits), with their open and close one verb
  // more each than the depth takes: the worker sends as many as the depth
  // allows and then waits for answers.
  const size_t nSize = size_t{kBlock} * (nDepth * 8 - 1) - 1000;
  const std::string sData = WorkerPattern(nSize, 9);
  const int64_t nBefore = Sent();
  ASSERT_TRUE(Write(m->front, 1, 0, sData)) << S(m_sErr);
  WaitSent(nBefore, int64_t{kFull} * (nDepth - 1));
  NetworkUp();
  m->WaitWriteBehind("/alice/deep.bin");
  EXPECT_EQ(m->DirtyBlocks("/alice/deep.bin"), 0);
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    EXPECT_LE(m->counts.mostInFlight, static_cast<int>(nDepth));
    EXPECT_GE(m->counts.mostInFlight, static_cast<int>(nDepth) - 1) << "the pipe was kept full";
    EXPECT_EQ(m->counts.opens, m->counts.closes);
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/deep.bin")), sData);
  EXPECT_EQ(m->Errors(), "");
}

// Requests queued behind the one the worker sends to a distant server
// ride along in its write verb where they go on where it ends, up to
// 1 MiB; a gap, a partial block or a block written again ends the verb.
// Whatever went together, after the flush and the close the server holds
// every byte, the size and the time the cache gives, and nothing stays
// dirty. Close by, every request keeps a verb of its own.
TEST_F(WriteBehindPipe, RequestsQueuedBehindTheOneSentGoInItsWrite) {
  SetDistance();
  constexpr uint32_t kMiB = 4 * kFull;
  struct Case {
    const char* label;
    uint32_t prefill;  // bytes written and flushed first (writes beyond the
                       // end would wait for the worker)
    std::vector<std::pair<uint64_t, uint32_t>> writes;  // position, size
    std::vector<uint32_t> verbs;                        // the write verbs' sizes
  };
  const Case cases[] = {
      {"four requests, one verb", 0, {{0, kMiB}}, {kMiB}},
      {"more than 1 MiB", 0, {{0, kMiB + 2 * kFull}}, {kMiB, 2 * kFull}},
      {"a partial last block ends the verb", 0, {{0, 3 * kFull + 100}}, {3 * kFull + 100}},
      {"a gap", 3 * kFull, {{0, kFull}, {2 * kFull, kFull}}, {kFull, kFull}},
      {"a block written again goes in a verb of its own",
       0,
       {{0, 2 * kFull}, {0, kBlock}},
       {2 * kFull, kBlock}},
  };
  auto m = Mount();
  uint64_t nDescr = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string sName = "alice/ride-" + std::to_string(nDescr) + ".bin";
    const std::string sPath = "/" + sName;
    OpenAnother(*m, nDescr, sPath);
    std::string sExpected = "x";
    if (c.prefill > 0) {
      sExpected = WorkerPattern(c.prefill, 59);
      ASSERT_TRUE(Write(m->front, nDescr, 0, sExpected)) << S(m_sErr);
      ASSERT_TRUE(m->front.FlushFile(nDescr, m_err, m_sErr)) << S(m_sErr);
    }
    const size_t nFrom = WriteCount(*m);
    std::vector<std::pair<uint64_t, std::string>> writes;
    int nSeed = 60;
    for (const auto& w : c.writes) {
      writes.emplace_back(w.first, WorkerPattern(w.second, nSeed++));
      if (sExpected.size() < w.first + w.second) sExpected.resize(w.first + w.second, '\0');
      sExpected.replace(w.first, w.second, writes.back().second);
    }
    const int nFrontWrites = FrontWrites(*m);
    WriteWhileTheWorkerWaits(*m, nDescr, sPath, writes);
    ASSERT_TRUE(m->front.FlushFile(nDescr, m_err, m_sErr)) << S(m_sErr);  // the fsync
    EXPECT_EQ(m->DirtyBlocks(sPath), 0);
    EXPECT_EQ(FrontWrites(*m), nFrontWrites) << "the worker's answers left blocks to send";
    EXPECT_TRUE(SameBytes(ReadFile(m_dir.File(sName)), sExpected)) << "after the flush";
    EXPECT_EQ(WritesSince(*m, nFrom), c.verbs);
    ASSERT_TRUE(m->front.CloseFile(nDescr, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(ReadFile(m_dir.File(sName)), sExpected)) << "after the close";
    struct stat st;
    ASSERT_EQ(stat(m_dir.File(sName).c_str(), &st), 0);
    CFileInfo info;
    ASSERT_TRUE(m->front.GetInfo(C(sPath), info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(info.size, static_cast<int64_t>(sExpected.size()));
    EXPECT_EQ(static_cast<int64_t>(info.tMod_s), static_cast<int64_t>(st.st_mtime));
    nDescr++;
  }
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    EXPECT_LE(m->counts.mostInFlight, static_cast<int>(cacheConveyorDepth()));
  }
  // The server close by: four requests, four verbs.
  NetworkUp();
  cacheSetServerDistance(ECacheServerDistance::kNear);
  OpenAnother(*m, nDescr, "/alice/near.bin");
  const size_t nFrom = WriteCount(*m);
  const std::string sData = WorkerPattern(kMiB, 80);
  WriteWhileTheWorkerWaits(*m, nDescr, "/alice/near.bin", {{0, sData}});
  ASSERT_TRUE(m->front.FlushFile(nDescr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(WritesSince(*m, nFrom), (std::vector<uint32_t>{kFull, kFull, kFull, kFull}));
  ASSERT_TRUE(m->front.CloseFile(nDescr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/near.bin")), sData));
  EXPECT_EQ(m->Errors(), "");
}

// A file that a caller needs closed right after its writes (a copy without
// fsync renamed at once): whether that wait reaches the last request before
// it would ride along (it then goes with its close in a verb of its own) or
// after, every byte reaches the server in whole requests and the descriptor
// is closed there.
TEST_F(WriteBehindPipe, AFileClosedRightAfterItsWritesSendsThemAllAndClosesIt) {
  SetDistance();
  auto m = Mount();
  for (uint64_t nDescr = 1; nDescr <= 3; nDescr++) {
    const std::string sName = "alice/copy-" + std::to_string(nDescr) + ".bin";
    OpenAnother(*m, nDescr, "/" + sName);
    const size_t nFrom = WriteCount(*m);
    const std::string sData = WorkerPattern(4 * kFull + 100, 90 + static_cast<int>(nDescr));
    WriteWhileTheWorkerWaits(*m, nDescr, "/" + sName, {{0, sData}});
    m->WaitWriteBehind("/" + sName);  // needs no lock of the file: it is quick
    EXPECT_TRUE(SameBytes(ReadFile(m_dir.File(sName)), sData));
    ASSERT_TRUE(m->front.CloseFile(nDescr, m_err, m_sErr)) << S(m_sErr);
    uint64_t nTotal = 0;
    for (uint32_t n : WritesSince(*m, nFrom)) nTotal += n;
    EXPECT_EQ(nTotal, sData.size()) << "every request went once";
  }
  EXPECT_TRUE(m->counts.WaitUntil([&] { return m->counts.opens == m->counts.closes; }))
      << "a descriptor stayed open on the server";
  EXPECT_EQ(m->Errors(), "");
}

// A connection lost while a write verb that carries several requests is
// unanswered: none of their blocks counts as sent, a flush while the
// server is out of reach fails and keeps them, and the flush once it is
// back sends them all.
TEST_F(WriteBehindPipe, ALostAnswerOfARiddenWriteKeepsEveryBlockDirty) {
  constexpr uint32_t kMiB = 4 * kFull;
  SetDistance();
  auto m = OpenForWrite("/alice/cut.bin");
  const size_t nFrom = WriteCount(*m);
  HoldAnswers();
  const std::string sData = WorkerPattern(kMiB, 70);
  const int64_t nBefore = Sent();
  WriteWhileTheWorkerWaits(*m, 1, "/alice/cut.bin", {{0, sData}});
  WaitSent(nBefore, kMiB);
  EXPECT_EQ(WritesSince(*m, nFrom), std::vector<uint32_t>{kMiB});
  NetworkDown();
  m->WaitWriteBehind("/alice/cut.bin");
  EXPECT_EQ(m->DirtyBlocks("/alice/cut.bin"), 32);
  EXPECT_FALSE(m->front.FlushFile(1, m_err, m_sErr)) << "a flush without the server succeeded";
  EXPECT_EQ(m->DirtyBlocks("/alice/cut.bin"), 32);
  NetworkUp();
  ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->DirtyBlocks("/alice/cut.bin"), 0);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/cut.bin")), sData));
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/cut.bin")), sData));
}

// A file that is written and flushed again and again (a database's
// journal or log): the worker keeps its one descriptor from request to
// request, each flush waits for the server's answer and asks the server
// nothing more (the answer carried the file's record), and the descriptor
// is closed once the file has been idle for a while.
TEST_F(WriteBehindPipe, AFileFlushedAgainAndAgainKeepsOneDescriptor) {
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, C("/alice/log.db"), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  int nOpens = 0, nCloses = 0, nInfos = 0;
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    nOpens = m->counts.opens;
    nCloses = m->counts.closes;
  }
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    nInfos = m->fgCounts.infos;
  }
  std::string sAll;
  for (int i = 0; i < 3; i++) {
    const std::string sPiece = WorkerPattern(1000, 20 + i);
    ASSERT_TRUE(Write(m->front, 1, sAll.size(), sPiece)) << S(m_sErr);
    sAll += sPiece;
    ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(ReadFile(m_dir.File("alice/log.db")), sAll) << "after flush " << i;
    EXPECT_EQ(m->DirtyBlocks("/alice/log.db"), 0);
  }
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    EXPECT_EQ(m->counts.opens, nOpens + 1) << "one open for the three requests";
    EXPECT_EQ(m->counts.closes, nCloses) << "the descriptor stays open between the flushes";
  }
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    EXPECT_EQ(m->fgCounts.infos, nInfos) << "a flush needs no question of its own";
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  // Idle, the kept descriptor is closed by the worker itself.
  EXPECT_TRUE(m->counts.WaitUntil([&] { return m->counts.closes == nCloses + 1; }));
  EXPECT_EQ(ReadFile(m_dir.File("alice/log.db")), sAll);
  ASSERT_TRUE(m->front.GetInfo(C("/alice/log.db"), info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, static_cast<int64_t>(sAll.size()));
  EXPECT_EQ(m->Errors(), "");
}

// A descriptor whose file was checked a moment ago writes without an open
// of its own on the server; once the worker has sent every block, its
// flush waits for the worker's answers and still opens nothing (nor does
// its close close anything).
TEST_F(WriteBehindPipe, AFlushAfterTheWorkerSentEverythingOpensNothing) {
  auto m = Mount();
  // Two writers of the file just made: neither opens it on the server yet.
  CreateAndOpen(*m, 2, "/alice/db-journal");
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(3, C("/alice/db-journal"), 16 | 2, info, m_err, m_sErr))
      << S(m_sErr);
  // Nor does the first write: the creation a moment ago was the check.
  ASSERT_TRUE(Write(m->front, 2, 0, "head")) << S(m_sErr);
  int nOpens = 0, nCloses = 0;
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    nOpens = m->fgCounts.wholeOpens;
    nCloses = m->fgCounts.wholeCloses;
  }
  const std::string sData = WorkerPattern(5000, 31);
  ASSERT_TRUE(Write(m->front, 3, 0, sData)) << S(m_sErr);
  ASSERT_TRUE(m->front.FlushFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/db-journal")), sData);
  EXPECT_EQ(m->DirtyBlocks("/alice/db-journal"), 0);
  ASSERT_TRUE(m->front.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    EXPECT_EQ(m->fgCounts.wholeOpens, nOpens);
    EXPECT_EQ(m->fgCounts.wholeCloses, nCloses);
  }
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/db-journal")), sData);
  EXPECT_EQ(m->Errors(), "");
}

// Small writes that follow one another while the file's last request is
// unanswered (a database's journal: a header, page records, their
// checksums) wait and go out as one request when the answer comes, not one
// request each resending the whole block; the flush sends what waits.
TEST_F(WriteBehindPipe, SmallWritesWhileOneIsOnItsWayGoOutAsOneRequest) {
  auto m = OpenForWrite("/alice/journal");
  size_t nRequests = 0;
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    nRequests = m->counts.writeSizes.size();
  }
  HoldAnswers();
  std::string sAll = WorkerPattern(512, 40);
  const int64_t nBefore = Sent();
  ASSERT_TRUE(Write(m->front, 1, 0, sAll)) << S(m_sErr);
  WaitSent(nBefore, 512);  // the first goes at once
  for (int i = 0; i < 10; i++) {
    const std::string sPiece = WorkerPattern(i % 2 == 0 ? 4 : 1024, 41 + i);
    ASSERT_TRUE(Write(m->front, 1, sAll.size(), sPiece)) << S(m_sErr);
    sAll += sPiece;
  }
  NetworkUp();
  ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->DirtyBlocks("/alice/journal"), 0);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/journal")), sAll));
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    ASSERT_EQ(m->counts.writeSizes.size(), nRequests + 2) << "one request for the ten writes";
    EXPECT_EQ(m->counts.writeSizes.back(), sAll.size());
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/journal")), sAll));
  EXPECT_EQ(m->Errors(), "");
}

// The last descriptor of a file closes: the descriptor the worker kept open
// for the next write goes at once (what follows a close, a time set or a
// rename, then finds it closed or on its way), not after a second idle.
TEST_F(WriteBehindPipe, TheLastCloseOfAFileClosesTheKeptDescriptorAtOnce) {
  auto m = Mount();
  // A file made here a moment ago: its descriptor opens nothing of its own
  // on the server, so its close waits for no answer.
  CreateAndOpen(*m, 1, "/alice/kept.txt");
  ASSERT_TRUE(Write(m->front, 1, 0, "x")) << S(m_sErr);
  ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
  int nCloses = 0;
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    nCloses = m->counts.closes;
  }
  ASSERT_EQ(m->data.m_writeBehind.countWriteBehindWithPath(C("/alice/kept.txt")), 0)
      << "the descriptor is kept, with nothing queued";
  HoldAnswers();
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->data.m_writeBehind.countWriteBehindWithPath(C("/alice/kept.txt")), 1)
      << "the kept descriptor's close is queued with the last close";
  NetworkUp();
  EXPECT_TRUE(m->counts.WaitUntil([&] { return m->counts.closes == nCloses + 1; }));
  EXPECT_EQ(ReadFile(m_dir.File("alice/kept.txt")), "x");
  EXPECT_EQ(m->Errors(), "");
}

// A flush (the close(2) of a database file) with nothing left to send,
// the fsync before it having sent everything: it asks the server nothing,
// and the file's size and time stay what the server holds, its mode the
// one set after the writes.
TEST_F(WriteBehindPipe, AFlushWithNothingLeftToSendAsksNothing) {
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, C("/alice/main.db"), 16 | 2, info, m_err, m_sErr))
      << S(m_sErr);
  const std::string sData = WorkerPattern(8192, 50);
  ASSERT_TRUE(Write(m->front, 1, 0, sData)) << S(m_sErr);
  ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);  // the fsync
  ASSERT_TRUE(m->front.SetAttributes(C("/alice/main.db"), QzAttr_UnixBits | 0600, m_err, m_sErr))
      << S(m_sErr);
  int nInfos = 0;
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    nInfos = m->fgCounts.infos;
  }
  ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);  // the close(2)
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    EXPECT_EQ(m->fgCounts.infos, nInfos) << "the flush asked the server for the file's record";
  }
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("alice/main.db").c_str(), &st), 0);
  ASSERT_TRUE(m->front.GetInfo(C("/alice/main.db"), info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, static_cast<int64_t>(sData.size()));
  EXPECT_EQ(static_cast<int64_t>(info.tMod_s), static_cast<int64_t>(st.st_mtime));
  EXPECT_EQ(info.dwBitAttrs & 0777, 0600u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/main.db")), sData));
  EXPECT_EQ(m->Errors(), "");
}

// A write larger than one request is stored piece by piece, with the
// file's lock given up between the pieces; the table is saved once, when
// the whole write is stored. A client that stops right after such a write
// returned (its cache folder as it was then) loses none of its blocks: the
// next mount sends every byte.
TEST_F(CacheE2E, EveryPieceOfALargeWriteSurvivesAStopAfterTheWrite) {
  const std::string sFolder = m_sCache + ".zemo.cache", sSnap = m_dir.File("snapshot");
  // From byte 1000 to 1000 bytes past the fourth request's end: a partial
  // first and last block, five pieces.
  const uint64_t nPosn = 1000;
  const std::string sData = WorkerPattern(4 * kFull, 11);
  {
    auto m = Mount();
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(5, "/alice/big.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(Write(m->front, 5, nPosn, sData)) << S(m_sErr);
    ASSERT_EQ(std::system(("cp -a " + sFolder + " " + sSnap).c_str()), 0);
    NetworkDown();
    m->Unmount();
  }
  ASSERT_EQ(std::system(("rm -rf " + sFolder + " && mv " + sSnap + " " + sFolder).c_str()), 0);
  EXPECT_TRUE(ReadFile(m_dir.File("alice/big.bin")).empty());
  NetworkUp();
  auto m = Mount();
  EXPECT_TRUE(SameBytes(ReadFile(m_dir.File("alice/big.bin")), std::string(nPosn, '\0') + sData))
      << m->Errors();
}

}  // namespace
}  // namespace zemo::test
