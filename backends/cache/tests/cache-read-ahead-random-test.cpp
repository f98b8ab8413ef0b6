// cache-read-ahead-random-test.cpp: read-ahead against the real file server
// when the reader does not read on: reads that jump read nothing ahead and
// fetch only what they miss, a reader that goes on again starts the window
// from its first step; and
// the stored answers of the read-ahead never cover bytes written while
// they were on the way.
#include <gtest/gtest.h>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/tests/cache-read-ahead-checked.h"
#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

// The byte-wise scans against a bit-by-bit count on bitmaps of mixed
// lengths.
TEST(CacheBitmapScans, AgreeWithBitByBitScans) {
  CTavBlob valid, ahead, zero;
  resizeBlob(valid, 40);
  resizeBlob(ahead, 24);  // shorter: the blocks beyond are unmarked
  uint64_t nDummy = 0;
  for (uint64_t b = 0; b < 320; b++) {
    if (b < 70 || (b >= 90 && b < 200 && b != 150) || b == 255) setBlockBit(valid, nDummy, b);
  }
  for (uint64_t b = 70; b < 88; b++) setBlockBit(ahead, nDummy, b);
  resizeBlob(zero, 40);
  setBlockBit(zero, nDummy, 88);
  auto slowFirst = [&](uint64_t a, uint64_t e) {
    for (uint64_t b = a; b < e; b++) {
      if (!isBlockMarked(valid, b) && !isBlockMarked(ahead, b) && !isBlockMarked(zero, b)) return b;
    }
    return e;
  };
  auto slowRun = [&](uint64_t a) {
    uint64_t n = 0;
    while (isBlockMarked(valid, a + n)) n++;
    return n;
  };
  for (uint64_t a = 0; a < 330; a++) {
    for (uint64_t e : {a, a + 1, a + 9, a + 64, a + 400}) {
      EXPECT_EQ(firstBlockUnmarkedInAll(valid, ahead, &zero, a, e), slowFirst(a, e))
          << "from " << a << " to " << e;
    }
    EXPECT_EQ(countMarkedRun(valid, a), slowRun(a)) << "from " << a;
  }
}

using ReadAheadRandom = CAssertChecked<CacheWorkers>;

constexpr uint64_t kBlock = 32768;

TEST_F(ReadAheadRandom, ReadsThatJumpReadNothingAhead) {
  const std::string sData = WorkerPattern(256 * kBlock, 5);
  WriteFile(m_dir.File("alice/random.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/random.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  // The first read of a descriptor reads four chunks ahead, as any start.
  ASSERT_TRUE(Read(m->front, 1, 0, 4096, sOut)) << S(m_sErr);
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/random.bin"));
  const size_t nAfterFirst = m->ReadAheadRequests();
  EXPECT_EQ(m->FurthestReadAhead(), 40);
  const uint64_t jumps[] = {100, 37, 200, 150, 61, 230, 20, 180, 90, 120};
  for (uint64_t b : jumps) {
    ASSERT_TRUE(Read(m->front, 1, b * kBlock + 100, 4096, sOut)) << S(m_sErr);
    EXPECT_EQ(sOut, sData.substr(b * kBlock + 100, 4096)) << "block " << b;
    ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/random.bin"));
  }
  EXPECT_EQ(m->ReadAheadRequests(), nAfterFirst) << "random reads were read ahead";
  // Reading on from the last jump (still in its block: nothing new), then
  // into the next block: the window starts again with four chunks and
  // grows with the next read.
  ASSERT_TRUE(Read(m->front, 1, 120 * kBlock + 4196, 4096, sOut)) << S(m_sErr);
  ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/random.bin"));
  EXPECT_EQ(m->ReadAheadRequests(), nAfterFirst);
  const int64_t nExpected[] = {159, 199};  // runs stop at the blocks the jumps read
  for (int i = 0; i < 2; i++) {
    const uint64_t nAt = (121 + static_cast<uint64_t>(i)) * kBlock;
    ASSERT_TRUE(Read(m->front, 1, nAt, 4096, sOut)) << S(m_sErr);
    EXPECT_EQ(sOut, sData.substr(nAt, 4096));
    ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath("/alice/random.bin"));
    EXPECT_EQ(m->FurthestReadAhead(), nExpected[i]) << "after read " << i;
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

// Thirty reads that jump, none next to a block read before: each fetches
// only its own block (a reader that keeps missing while it reads on would
// fetch 8 blocks from its 10th miss on).
TEST_F(ReadAheadRandom, RandomMissesFetchOnlyTheirBlocks) {
  const std::string sData = WorkerPattern(256 * kBlock, 9);
  WriteFile(m_dir.File("alice/misses.bin"), sData);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/misses.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  for (uint64_t k = 1; k <= 30; k++) {
    const uint64_t nAt = (k * 37 % 256) * kBlock + 512;
    ASSERT_TRUE(Read(m->front, 1, nAt, 4096, sOut)) << S(m_sErr);
    EXPECT_EQ(sOut, sData.substr(nAt, 4096)) << "read " << k;
  }
  {
    std::lock_guard<std::mutex> g(m->fgCounts.mu);
    ASSERT_GE(m->fgCounts.readSizes.size(), 20u);
    for (size_t i = 0; i < m->fgCounts.readSizes.size(); i++) {
      EXPECT_EQ(m->fgCounts.readSizes[i], kBlock) << "fetch " << i;
    }
  }
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

// A reader that writes ahead of its own reads, while the read-ahead's
// answers of those blocks are on the way or waiting to be stored: every
// written byte is read back, every other byte is the server's.
TEST_F(ReadAheadRandom, WritesAheadOfTheReaderAreNeverCoveredByReadAhead) {
  const std::string sServer = WorkerPattern(400 * kBlock, 7);
  WriteFile(m_dir.File("alice/mixed.bin"), sServer);
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/mixed.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  std::string sExpected = sServer, sOut;
  for (uint64_t b = 0; b < 380; b += 4) {
    ASSERT_TRUE(Read(m->front, 1, b * kBlock, 4 * kBlock, sOut)) << S(m_sErr);
    EXPECT_TRUE(sOut == sExpected.substr(b * kBlock, 4 * kBlock)) << "block " << b;
    // A few bytes into a block the read-ahead has just been asked for.
    const uint64_t nAt = (b + 6) * kBlock + 1000;
    const std::string sNew = "written at block " + std::to_string(b + 6);
    ASSERT_TRUE(Write(m->front, 1, nAt, sNew)) << S(m_sErr);
    sExpected.replace(nAt, sNew.size(), sNew);
  }
  std::string sAll;
  for (uint64_t pos = 0; pos < sExpected.size(); pos += 16 * kBlock) {
    ASSERT_TRUE(Read(m->front, 1, pos, 16 * kBlock, sOut)) << S(m_sErr);
    sAll += sOut;
  }
  EXPECT_TRUE(sAll == sExpected) << "sizes " << sAll.size() << " and " << sExpected.size();
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(ReadFile(m_dir.File("alice/mixed.bin")) == sExpected);
  EXPECT_EQ(m->Errors(), "");
}

}  // namespace
}  // namespace zemo::test
