// cache-write-behind-pipe-test.cpp: how the write-behind fills its pipe
// against the real file server: a file written in full requests keeps its
// one descriptor from request to request (one open, one close), a caller
// that needs the file gets the kept descriptor closed before its wait
// ends, the verbs on the way never exceed the conveyor depth, and a write
// stored in pieces keeps every piece's unsent blocks across a stop.
//
// The server's answers are held back by the fault proxy (a bandwidth of
// one byte a second towards the client) while the writes are made, so
// that each write meets the worker with its earlier requests unanswered,
// whatever the speed of the machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "backends/cache/cache-connect.h"
#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

constexpr uint32_t kBlock = 32768;
constexpr uint32_t kFull = 8 * kBlock;  // one full request

class WriteBehindPipe : public CacheWorkers {
 protected:
  // Opens `sPath` for writing on a new mount, with the worker connected
  // (a first small write, answered).
  std::unique_ptr<CWorkerMount> OpenForWrite(const std::string& sPath) {
    auto m = Mount();
    CFileInfo info;
    EXPECT_TRUE(m->front.OpenFile(1, C(sPath), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(Write(m->front, 1, 0, "x")) << S(m_sErr);
    m->WaitWriteBehind(sPath);
    return m;
  }
  void HoldAnswers() { m_proxy.SetBandwidth(EFaultDir::kToClient, 1); }
  // Waits until the client sent `n` more bytes than `nFrom`.
  void WaitSent(int64_t nFrom, int64_t n) {
    ASSERT_TRUE(m_proxy.WaitForBytes(EFaultDir::kToServer, nFrom + n, 20000));
  }
  int64_t Sent() { return m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToServer)]; }
};

TEST_F(WriteBehindPipe, ASequentialWriteOpensAndClosesItsFileOnce) {
  auto m = OpenForWrite("/alice/seq.bin");
  int nOpens = 0, nCloses = 0;
  {
    std::lock_guard<std::mutex> g(m->counts.mu);
    nOpens = m->counts.opens;
    nCloses = m->counts.closes;
  }
  ASSERT_EQ(nOpens, 1);
  ASSERT_EQ(nCloses, 1);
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
