// cache-read-ahead-drop-test.cpp: the read-ahead worker drops stale work
// against the real file server: block reads of a file its reader left 31
// seconds ago never go out, and a queue that reaches 100,000 requests
// loses its oldest ones (and the opens of files left without reads), so
// that it stays bounded. The worker's connection is held back by a gate
// until the queue is set up.
#include <gtest/gtest.h>

#include <ctime>

#include "backends/cache/cache-blocks.h"
#include "backends/cache/tests/cache-read-ahead-checked.h"
#include "backends/cache/tests/cache-worker-mount.h"

namespace zemo::test {
namespace {

class ReadAheadDrop : public CAssertChecked<CCacheFixture<CGatedMount>> {
 protected:
  CCacheFileData* Cached(CGatedMount& m, const char* path, CCacheFileDataAutoRelease& holder) {
    int nUse = 0;
    return m.data.cacheFileDataWithPath(path, holder, nUse, false);
  }
  static bool Marked(CCacheFileData* p, uint64_t b) {
    QzCritSecLock lock(p->m_file_cs, "test");
    return isBlockMarked(p->m_readAheadBlocks, b);
  }
};

TEST_F(ReadAheadDrop, BlockReadsOfAFileLeftFor31SecondsNeverGoOut) {
  const struct {
    const char* label;
    const char* path;
    uint32_t lastRead;  // seconds before the worker gets its connection
    bool sent;
  } cases[] = {{"read 31 s ago", "/alice/stale.bin", 31, false},
               {"read just now", "/alice/fresh.bin", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(m_dir.File(std::string(c.path).substr(1)), Pattern(1 << 20));
    auto m = Mount();
    CFileInfo info;
    ASSERT_TRUE(m->front.OpenFile(1, c.path, 8, info, m_err, m_sErr)) << S(m_sErr);
    std::string sOut;
    ASSERT_TRUE(Read(m->front, 1, 0, 32768, sOut)) << S(m_sErr);
    CCacheFileDataAutoRelease holder;
    CCacheFileData* p = Cached(*m, c.path, holder);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Marked(p, 1)) << "the read scheduled the next blocks";
    {
      QzCritSecLock lock(p->m_file_cs, "test");
      p->m_lastReadTime = static_cast<uint32_t>(time(nullptr)) - c.lastRead;
    }
    m->Open();
    ASSERT_TRUE(m->data.m_readAhead.waitReadAheadOfPath(c.path));
    EXPECT_EQ(m->ReadAheadRequests() > 0, c.sent);
    EXPECT_FALSE(Marked(p, 1));
    std::string sData;
    ASSERT_TRUE(Read(m->front, 1, 32768, 32768, sData)) << S(m_sErr);
    EXPECT_TRUE(SameBytes(sData, Pattern(1 << 20).substr(32768, 32768)));
    ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(m->Errors(), "");
  }
}

TEST_F(ReadAheadDrop, AFullQueueDropsItsOldestRequestsAndTheOpensLeftWithout) {
  WriteFile(m_dir.File("alice/qa.bin"), Pattern(200000));
  WriteFile(m_dir.File("alice/qb.bin"), Pattern(200000));
  auto m = Mount();
  CFileInfo info;
  ASSERT_TRUE(m->front.OpenFile(1, "/alice/qa.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.OpenFile(2, "/alice/qb.bin", 8, info, m_err, m_sErr)) << S(m_sErr);
  CCacheFileDataAutoRelease ha, hb;
  CCacheFileData* pa = Cached(*m, "/alice/qa.bin", ha);
  CCacheFileData* pb = Cached(*m, "/alice/qb.bin", hb);
  ASSERT_TRUE(pa != nullptr && pb != nullptr);
  CReadAhead& ra = m->data.m_readAhead;
  {
    QzCritSecLock lock(pa->m_file_cs, "test");
    ASSERT_TRUE(ra.scheduleReadAhead(pa, 0, 1, -3));  // an open and one block read
  }
  // Half as many again as the queue may hold, one block each: every time
  // the queue reaches its limit the requests but the newest 75,600 go.
  const uint64_t nB = kReadAheadQueueLimit * 3 / 2;
  {
    QzCritSecLock lock(pb->m_file_cs, "test");
    for (uint64_t b = 0; b < nB; b++) ASSERT_TRUE(ra.scheduleReadAhead(pb, b, 1, -3)) << b;
    const uint64_t nKept = countMarkedBlocks(pb->m_readAheadBlocks);
    EXPECT_GE(nKept, kReadAheadKeepRecent);
    EXPECT_LT(nKept, kReadAheadQueueLimit);
    // What is left is the newest requests, without a gap.
    EXPECT_FALSE(isBlockMarked(pb->m_readAheadBlocks, nB - nKept - 1));
    EXPECT_TRUE(isBlockMarked(pb->m_readAheadBlocks, nB - nKept));
    EXPECT_TRUE(isBlockMarked(pb->m_readAheadBlocks, nB - 1));
    EXPECT_NE(pb->m_readAheadDescr, ~0ULL) << "the file with reads keeps its open";
  }
  {
    QzCritSecLock lock(pa->m_file_cs, "test");
    EXPECT_FALSE(isBlockMarked(pa->m_readAheadBlocks, 0));
    EXPECT_EQ(pa->m_readAheadDescr, ~0ULL) << "its open went with its last read";
    EXPECT_EQ(pa->m_readAheadInUse, 0);
    EXPECT_EQ(pa->m_openCounter, 1) << "only the front's own open is left";
  }
  ra.cancelReadAheads();  // nothing of it goes to the server
  m->Open();
  ASSERT_TRUE(m->front.CloseFile(1, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m->front.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m->Errors(), "");
}

}  // namespace
}  // namespace zemo::test
