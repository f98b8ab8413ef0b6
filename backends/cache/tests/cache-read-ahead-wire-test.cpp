// cache-read-ahead-wire-test.cpp: block reads of the read-ahead that go
// on from one another leave as one larger wire read against the real file
// server, also while the conveyor still has room: each block is asked for
// once, the reads follow on in file order, no wire read is above the server's
// largest, and a write that takes one of the block reads away (queued or
// on the wire) leaves the others of the same wire read stored; a read of
// the front above the server's largest read is fetched in pieces.
#include <gtest/gtest.h>

#include <map>

#include "backends/cache/cache-file-data.h"
#include "backends/cache/tests/cache-read-ahead-checked.h"
#include "backends/cache/tests/cache-worker-mount.h"
#include "portable/net/tav-socket-base.h"

namespace zemo::test {
namespace {

constexpr uint64_t kBlock = 32768;

// A distant server (20 ms round trips through the fault proxy, and the
// workers told so rather than left to measure it), and a conveyor depth of
// 1: every block read fills the conveyor (and leaves with nothing on the
// way), so the block reads queued behind it ride along whatever the rate
// limiter's window.
class ReadAheadWire : public CAssertChecked<CacheWorkers> {
 protected:
  void SetUp() override {
    m_nDepth = g_nConveyorDepth.exchange(1);
    CAssertChecked<CacheWorkers>::SetUp();
    m_proxy.SetDelay(EFaultDir::kToServer, 10);
    m_proxy.SetDelay(EFaultDir::kToClient, 10);
    cacheSetServerDistance(ECacheServerDistance::kFar);
  }
  void TearDown() override {
    CAssertChecked<CacheWorkers>::TearDown();
    g_nConveyorDepth = m_nDepth;
  }
  // Schedules block reads of `nChunks` chunks of 10 blocks from chunk
  // `nFirst` of `sPath` at once: the worker's open of the file is answered
  // under the file's lock, so every chunk is queued before the first block
  // read goes out.
  void ScheduleChunks(CWorkerMount& m, const std::string& sPath, int nChunks, int nFirst = 0) {
    CCacheFileDataAutoRelease holder;
    int nUse = 0;
    CCacheFileData* p = m.data.cacheFileDataWithPath(C(sPath), holder, nUse, false);
    ASSERT_NE(p, nullptr);
    QzCritSecLock lock(p->m_file_cs, "test");
    for (int k = nFirst; k < nFirst + nChunks; k++) {
      ASSERT_TRUE(m.data.m_readAhead.scheduleReadAhead(p, 10 * static_cast<uint64_t>(k), 10, 0));
    }
  }
  // Checks that the wire reads follow on from block 0 to `nBlocks` (each
  // block asked for once) and stay within the server's largest read;
  // returns how many asked for more than one chunk.
  static size_t ExpectFollowOn(const std::map<uint64_t, uint32_t>& reads, uint64_t nBlocks) {
    uint64_t nNext = 0;
    size_t nLarger = 0;
    for (const auto& [nPos, nSize] : reads) {
      EXPECT_EQ(nPos, nNext) << "a gap or an overlap before block " << nPos / kBlock;
      EXPECT_LE(nSize, 32 * kBlock) << "read at block " << nPos / kBlock;
      if (nSize > 10 * kBlock) nLarger++;
      nNext = nPos + nSize;
    }
    EXPECT_EQ(nNext, nBlocks * kBlock);
    return nLarger;
  }
  // Blocks 0 to `nBlocks` of `sPath` are valid in the cache.
  static void ExpectStored(CWorkerMount& m, const std::string& sPath, uint64_t nBlocks) {
    for (uint64_t b = 0; b < nBlocks; b++) {
      int64_t nSize = 0;
      bool bValid = false;
      ASSERT_TRUE(m.FileState(sPath, b, nSize, bValid));
      EXPECT_TRUE(bValid) << "block " << b;
    }
  }
  // The workers' block reads by position (bytes), their sizes summed per
  // block so that a block asked for twice shows.
  static std::map<uint64_t, uint32_t> WireReads(CWorkerMount& m) {
    std::lock_guard<std::mutex> g(m.counts.mu);
    std::map<uint64_t, uint32_t> reads;
    for (size_t i = 0; i < m.counts.readPositions.size(); i++) {
      reads[m.counts.readPositions[i]] += m.counts.readSizes[i];
    }
    return reads;
  }
  uint32_t m_nDepth = 0;
};

TEST_F(ReadAheadWire, ConsecutiveChunksLeaveAsOneReadOfAtMostOneMebibyte) {
  const std::string sData = WorkerPattern(60 * kBlock, 11);
  WriteFile(m_dir.File("alice/wire.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/wire.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  ScheduleChunks(*m, "/alice/wire.bin", 5);
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/wire.bin"));
  const std::map<uint64_t, uint32_t> reads = WireReads(*m);
  // Blocks 0-49 once each, in reads that follow on: 30 blocks (a fourth
  // chunk would pass 32), then the last two chunks together.
  EXPECT_GE(ExpectFollowOn(reads, 50), 1u) << "no block reads went out together";
  EXPECT_EQ(reads.size(), 2u);
  ExpectStored(*m, "/alice/wire.bin", 50);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 60 * kBlock, sOut)) << S(m_sErr);
  EXPECT_TRUE(sOut == sData);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

// A write into the first chunk while it is queued or on the wire together
// with the next two: that chunk's answer is dropped, the other two are
// stored, and every written byte reads back.
TEST_F(ReadAheadWire, AWriteIntoOneChunkKeepsTheOthersOfItsRead) {
  const std::string sServer = WorkerPattern(40 * kBlock, 12);
  WriteFile(m_dir.File("alice/cut.bin"), sServer);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/cut.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ScheduleChunks(*m, "/alice/cut.bin", 3);
  const std::string sNew = "written into the first chunk";
  ASSERT_TRUE(Write(m->front, 1, 5 * kBlock + 100, sNew)) << S(m_sErr);
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/cut.bin"));
  for (uint64_t b = 10; b < 30; b++) {
    int64_t nSize = 0;
    bool bValid = false;
    ASSERT_TRUE(m->FileState("/alice/cut.bin", b, nSize, bValid));
    EXPECT_TRUE(bValid) << "block " << b << " of a chunk no write touched";
  }
  std::string sExpected = sServer, sOut;
  sExpected.replace(5 * kBlock + 100, sNew.size(), sNew);
  ASSERT_TRUE(Read(m->front, 1, 0, 40 * kBlock, sOut)) << S(m_sErr);
  EXPECT_TRUE(sOut == sExpected);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(ReadFile(m_dir.File("alice/cut.bin")) == sExpected);
  EXPECT_EQ(m->Errors(), "");
}

// A read through the front larger than the server's largest read, of
// blocks nobody fetched yet: the missing run is fetched in pieces the
// server accepts.
TEST_F(ReadAheadWire, AReadAboveTheServersLargestIsFetchedInPieces) {
  const std::string sData = WorkerPattern(80 * kBlock + 123, 13);
  WriteFile(m_dir.File("alice/large.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/large.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 80 * kBlock + 123, sOut)) << S(m_sErr);
  EXPECT_TRUE(sOut == sData);
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    for (uint32_t n : m->fgCounts.readSizes) EXPECT_LE(n, 32 * kBlock);
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

// The same distant server with the usual conveyor of ten: block reads
// that go on from one another ride together while the conveyor still has
// room, not only once it is full; every block is still asked for once, the
// reads follow on in file order, and what is stored is the server's data.
class ReadAheadWireDeep : public ReadAheadWire {
 protected:
  void SetUp() override {
    ReadAheadWire::SetUp();
    g_nConveyorDepth = 10;
  }
};

TEST_F(ReadAheadWireDeep, ChunksRideTogetherBeforeTheConveyorIsFull) {
  const std::string sData = WorkerPattern(100 * kBlock, 14);
  WriteFile(m_dir.File("alice/deep.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/deep.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  // The first chunk alone (with the worker's open): its answers give the
  // worker its round trip.
  ScheduleChunks(*m, "/alice/deep.bin", 1);
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/deep.bin"));
  ScheduleChunks(*m, "/alice/deep.bin", 9, 1);
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/deep.bin"));
  const std::map<uint64_t, uint32_t> reads = WireReads(*m);
  EXPECT_GE(ExpectFollowOn(reads, 100), 1u) << "no block reads went out together";
  EXPECT_LT(reads.size(), 10u) << "one wire read per chunk";
  ExpectStored(*m, "/alice/deep.bin", 100);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 100 * kBlock, sOut)) << S(m_sErr);
  EXPECT_TRUE(sOut == sData);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

}  // namespace
}  // namespace zemo::test
