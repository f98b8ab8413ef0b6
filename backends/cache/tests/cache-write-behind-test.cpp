// cache-write-behind-test.cpp: the write-behind worker: the merging of
// written ranges, requests of at most 8 blocks (write verbs of at most 32)
// against the real file server, and dirty blocks that survive a lost
// server and a failed write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

TEST(IncrementalWriteBehind, MergesOverlappingAndAdjoiningRanges) {
  struct Case {
    const char* label;
    uint64_t i1;
    int c1, l1;
    uint64_t i2;
    int c2, l2;
    bool ok;
    uint64_t ni;
    int nc, nl;
  };
  const int F = 32768;
  const Case cases[] = {
      {"inside", 0, 4, F, 1, 2, F, true, 0, 4, F},
      {"inside, same end keeps larger size", 0, 4, 100, 3, 1, 200, true, 0, 4, 200},
      {"starts inside, ends after", 0, 4, F, 2, 4, 50, true, 0, 6, 50},
      {"starts before, ends inside", 4, 4, 10, 2, 3, F, true, 2, 6, 10},
      {"old inside new", 4, 2, F, 3, 5, 77, true, 3, 5, 77},
      {"new follows full block", 0, 2, F, 2, 3, 9, true, 0, 5, 9},
      {"old follows new", 5, 2, 9, 3, 2, F, true, 3, 4, 9},
      {"follows a partial block", 0, 2, 100, 2, 1, F, false, 0, 0, 0},
      {"gap", 0, 2, F, 3, 1, F, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t ni = 0;
    int nc = 0, nl = 0;
    EXPECT_EQ(incrementalWriteBehind(c.i1, c.c1, c.l1, c.i2, c.c2, c.l2, ni, nc, nl), c.ok)
        << c.label;
    if (!c.ok) continue;
    EXPECT_EQ(ni, c.ni) << c.label;
    EXPECT_EQ(nc, c.nc) << c.label;
    EXPECT_EQ(nl, c.nl) << c.label;
  }
}

TEST_F(CacheWorkers, WriteGoesOutInRequestsOfAtMostEightBlocks) {
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/w.bin", 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
  const std::string sData = WorkerPattern(20 * 32768 + 1000);
  ASSERT_TRUE(Write(m->front, 1, 0, sData)) << S(m_sErr);
  m->WaitWriteBehind("/alice/w.bin");
  EXPECT_EQ(m->DirtyBlocks("/alice/w.bin"), 0);
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/w.bin")), sData);
  std::lock_guard<std::mutex> g(m->counts.mu);
  // 21 blocks: requests of 8 + 8 + 5, the last one partial; a request
  // still queued when the one before it goes out rides in its verb, so the
  // verbs carry whole requests, every one but the last ending on a
  // request's end.
  ASSERT_GE(m->counts.writeSizes.size(), 1u);
  ASSERT_LE(m->counts.writeSizes.size(), 3u);
  uint64_t nTotal = 0;
  for (size_t i = 0; i < m->counts.writeSizes.size(); i++) {
    nTotal += m->counts.writeSizes[i];
    if (i + 1 < m->counts.writeSizes.size()) {
      EXPECT_EQ(nTotal % 262144u, 0u) << i;
    }
  }
  EXPECT_EQ(nTotal, sData.size());
  EXPECT_EQ(m->counts.blockingRequests, 0) << "the worker's socket is not multiplexed";
  EXPECT_EQ(m->Errors(), "");
}

bool g_bPressure = false;
bool TestPressure() { return g_bPressure; }

// The slices of `sPath` whose write-back the cache started.
std::vector<uint64_t> WriteBackStarted(CWorkerMount& m, const std::string& sPath) {
  CCacheFileDataAutoRelease holder;
  int nUse = 0;
  CCacheFileData* p = m.data.cacheFileDataWithPath(C(sPath), holder, nUse, false);
  if (p == nullptr) return {};
  QzCritSecLock lock(p->m_file_cs, "test");
  return std::vector<uint64_t>(p->m_writeBackStarted.begin(), p->m_writeBackStarted.end());
}

// A file written across six slice files (block 0 of each, 25 MiB apart):
// while the kernel is at its write-back threshold, the write-back of all
// but the newest three slices is started as the writer moves on; without
// that pressure none. Either way every written byte reaches the server and
// reads back from the cache, and nothing stays dirty.
TEST_F(CacheWorkers, UnderDirtyPressureTheCopysWriteBackStartsEarlyAndNothingIsLost) {
  for (bool bPressure : {true, false}) {
    g_bPressure = bPressure;
    cacheSetDirtyPressureSource(TestPressure);
    auto m = Mount();
    const std::string sName = bPressure ? "alice/pressed.bin" : "alice/calm.bin";
    const std::string sPath = "/" + sName;
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(1, C(sPath), 16 | 2, info, m_err, m_sErr)) << S(m_sErr);
    std::vector<std::string> blocks;
    for (uint64_t i = 0; i < 6; i++) {
      blocks.push_back(WorkerPattern(32768, static_cast<int>(i) + 1));
      ASSERT_TRUE(Write(m->front, 1, i * kCacheSliceMaxBlocks * 32768, blocks.back()))
          << S(m_sErr);
    }
    const std::vector<uint64_t> started = WriteBackStarted(*m, sPath);
    if (bPressure) {
      // The first block went to the file's first data file before the file
      // was split into slices; the newest three slices stay as they are.
      EXPECT_EQ(started, (std::vector<uint64_t>{800, 1600}));
    } else {
      EXPECT_TRUE(started.empty());
    }
    ASSERT_TRUE(m->front.FlushFile(1, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->DirtyBlocks(sPath), 0);
    for (uint64_t i = 0; i < 6; i++) {
      std::string sOut;
      ASSERT_TRUE(Read(m->front, 1, i * kCacheSliceMaxBlocks * 32768, 32768, sOut)) << S(m_sErr);
      EXPECT_TRUE(sOut == blocks[i]) << "cached block of slice " << i;
    }
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    const std::string sServer = ReadFile(m_dir.File(sName));
    ASSERT_EQ(sServer.size(), (5 * kCacheSliceMaxBlocks + 1) * 32768);
    for (uint64_t i = 0; i < 6; i++)
      EXPECT_TRUE(sServer.compare(i * kCacheSliceMaxBlocks * 32768, 32768, blocks[i]) == 0)
          << "server's block of slice " << i;
    EXPECT_EQ(m->Errors(), "");
  }
  cacheSetDirtyPressureSource(nullptr);
}

TEST_F(CacheWorkers, ASingleWriterDoesNotWaitForTheServerWithinThePipe) {
  // Twenty one-block writes stay within what the worker's pipe carries:
  // with the server out of reach each of them returns at once, the blocks
  // stay dirty, and the close sends them once the server is back.
  WriteFile(m_dir.File("alice/one.bin"), "old");
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/one.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(Write(m->front, 1, 0, "new")) << S(m_sErr);
  m->WaitWriteBehind("/alice/one.bin");
  NetworkDown();
  const std::string sData = WorkerPattern(20 * 32768, 3);
  for (size_t nPos = 0; nPos < sData.size(); nPos += 32768)
    ASSERT_TRUE(Write(m->front, 1, nPos, sData.substr(nPos, 32768))) << nPos << ": " << S(m_sErr);
  m->WaitWriteBehind("/alice/one.bin");
  EXPECT_EQ(m->DirtyBlocks("/alice/one.bin"), 20);
  NetworkUp();
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/one.bin")), sData);
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(CacheWorkers, DirtyBlocksSurviveALostServerAndGoOutWhenItIsBack) {
  WriteFile(m_dir.File("alice/s.bin"), "old");
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/s.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  // A first write while the server is there: the file is open for writing.
  ASSERT_TRUE(Write(m->front, 1, 0, "new")) << S(m_sErr);
  m->WaitWriteBehind("/alice/s.bin");
  ASSERT_EQ(ReadFile(m_dir.File("alice/s.bin")), "new");
  NetworkDown();
  const std::string sData = WorkerPattern(3 * 32768, 5);
  ASSERT_TRUE(Write(m->front, 1, 0, sData)) << S(m_sErr);
  m->WaitWriteBehind("/alice/s.bin");  // the worker cannot connect: its queue is dropped
  EXPECT_EQ(m->DirtyBlocks("/alice/s.bin"), 3);
  EXPECT_EQ(ReadFile(m_dir.File("alice/s.bin")), "new");
  NetworkUp();
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(ReadFile(m_dir.File("alice/s.bin")), sData);
  // A lost connection is no error of the cache.
  EXPECT_EQ(m->Errors(), "");
}

TEST_F(CacheWorkers, AFailedRemoteWriteLeavesTheBlocksDirty) {
  WriteFile(m_dir.File("alice/f.bin"), std::string(65536, 'a'));
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/f.bin", 8 | 2, info, m_err, m_sErr)) << S(m_sErr);
  std::string sOut;
  ASSERT_TRUE(Read(m->front, 1, 0, 65536, sOut)) << S(m_sErr);
  // The worker's own open of the file fails: it is gone on the server.
  ASSERT_EQ(unlink(m_dir.File("alice/f.bin").c_str()), 0);
  ASSERT_TRUE(Write(m->front, 1, 0, std::string(65536, 'b'))) << S(m_sErr);
  m->WaitWriteBehind("/alice/f.bin");
  EXPECT_EQ(m->DirtyBlocks("/alice/f.bin"), 2);
  EXPECT_NE(m->Errors().find("write behind cannot write /alice/f.bin"), std::string::npos);
  TavTermErr err;
  CStr sErr;
  m->front.CloseFile(1, err, sErr);
}

}  // namespace
}  // namespace zemo::test
