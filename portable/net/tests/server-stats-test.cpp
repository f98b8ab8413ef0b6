// server-stats-test.cpp: the per-thread statistics table: records made on
// first use, signed thread-id order, removal, and the start-time ordering.
#include "portable/net/tav-server-stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lookup only searches and gives null for an unknown id, while the index operator adds a blank
// record. The second access to id 5 must return the record already changed through r.
TEST(ServerStatsTest, RecordsAreMadeOnFirstUseAndOrderedBySignedId) {
  TavServerThreadStatsMap map;
  EXPECT_EQ(map.Lookup(5), nullptr);
  TavServerThreadStats& r = map[5];
  EXPECT_TRUE(r.m_sState.IsEmpty());
  EXPECT_TRUE(r.m_tThreadStart.IsNull());
  EXPECT_EQ(r.m_nRequests, 0);
  EXPECT_EQ(r.m_nBytesReceived, 0);
  EXPECT_FALSE(r.m_bProcessing);
  r.m_sState = "InitSock";
  EXPECT_STREQ(map[5].m_sState.GetRawString(), "InitSock");  // the same record
  map[INT64_MIN + 1];                                        // top bit set: sorts first
  map[2];
  map[INT64_MAX];
  EXPECT_EQ(map.GetCount(), 4u);
  std::vector<int64_t> ids;
  for (__POSITION* pos = map.GetHeadPosition(); pos != nullptr;) {
    ids.push_back(map.GetNext(pos)->m_key);
  }
  // Compared as unsigned numbers, INT64_MIN + 1 would have its top bit set and come last; signed
  // order puts it before 2.
  EXPECT_EQ(ids, (std::vector<int64_t>{INT64_MIN + 1, 2, 5, INT64_MAX}));
  EXPECT_TRUE(map.RemoveKey(5));
  // Removing an id that is already gone reports false and changes nothing.
  EXPECT_FALSE(map.RemoveKey(5));
  EXPECT_EQ(map.Lookup(5), nullptr);
  EXPECT_EQ(map.GetCount(), 3u);
}

TEST(ServerStatsTest, StartTimeOrderingPutsOlderThreadsFirst) {
  TavServerThreadStatsMap map;
  map[1].m_tThreadStart = CTime(1000);
  map[2].m_tThreadStart = CTime(1030);
  __POSITION* pos = map.GetHeadPosition();
  const TavServerThreadStatsMap::CPair* pFirst = map.GetNext(pos);
  const TavServerThreadStatsMap::CPair* pSecond = map.GetNext(pos);
  // The result is the first start time minus the second in seconds: 1000 - 1030 = -30, so the
  // older thread sorts first, and equal times give 0.
  EXPECT_EQ(CompareThreadsByStartedTimeCB(pFirst, pSecond), -30);
  EXPECT_EQ(CompareThreadsByStartedTimeCB(pSecond, pFirst), 30);
  EXPECT_EQ(CompareThreadsByStartedTimeCB(pFirst, pFirst), 0);
}

}  // namespace
