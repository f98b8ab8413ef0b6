// http-server-stats-test.cpp: live threads per client address and the
// state changes of an HTTP connection in the thread statistics table.
#include "portable/http/tav-http-server-stats.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/net/tav-server-stats.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

int64_t g_nNow = 1700000000;
int64_t FakeNow() { return g_nNow; }

class HttpServerStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { TavSetCurrentTimeSource(&FakeNow); }
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    QzCritSecLock lock(g_server_thread_stats_lock, "HttpServerStatsTest");
    for (TavThreadId id : {m_id, m_id2}) g_server_thread_stats.RemoveKey(id);
  }
  TavServerThreadStats Record(TavThreadId id) {
    QzCritSecLock lock(g_server_thread_stats_lock, "HttpServerStatsTest");
    TavServerThreadStats* p = g_server_thread_stats.Lookup(id);
    return p ? *p : TavServerThreadStats();
  }
  bool HasRecord(TavThreadId id) {
    QzCritSecLock lock(g_server_thread_stats_lock, "HttpServerStatsTest");
    return g_server_thread_stats.Lookup(id) != nullptr;
  }

  // Ids far from those the thread layer hands out.
  TavThreadId m_id{int64_t(1) << 50};
  TavThreadId m_id2{(int64_t(1) << 50) + 1};
  TavHttpServerThreadsStats m_stats;
};

TEST_F(HttpServerStatsTest, RequestTextIsCutAtFiftyCharacters) {
  struct CCase {
    const char* pszLabel;
    std::string sUri;  // after "GET "
    std::string sExpected;
  } aCases[] = {
      {"49 characters kept", std::string(45, 'a'), "GET " + std::string(45, 'a')},
      {"50 characters cut", std::string(46, 'a'), "GET " + std::string(46, 'a') + "..."},
      {"long cut", std::string(200, 'b'), "GET " + std::string(46, 'b') + "..."},
      // "é" is two bytes starting at byte 49: the cut does not split it.
      {"UTF-8 not split", std::string(45, 'c') + "\xC3\xA9xyz",
       "GET " + std::string(45, 'c') + "..."},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    m_stats.ProcessingStarted(m_id, "GET", c.sUri.c_str());
    EXPECT_STREQ(Record(m_id).m_sRequest.GetRawString(), c.sExpected.c_str());
  }
}

TEST_F(HttpServerStatsTest, RequestLifecycleMovesStateTimesAndCounters) {
  m_stats.ThreadStarted(m_id, "10.0.0.1");
  m_stats.ReceivingStarted(m_id);
  TavServerThreadStats r = Record(m_id);
  EXPECT_STREQ(r.m_sState.GetRawString(), "Wait/Recv");
  EXPECT_TRUE(r.m_tProcessingStart.IsNull());

  m_stats.AddBytesReceived(m_id, 300);
  m_stats.AddBytesReceived(m_id, 200);
  m_stats.ProcessingStarted(m_id, "PUT", "/a/b");
  r = Record(m_id);
  EXPECT_TRUE(r.m_bProcessing);
  EXPECT_STREQ(r.m_sState.GetRawString(), "Processing");
  EXPECT_STREQ(r.m_sRequest.GetRawString(), "PUT /a/b");
  EXPECT_EQ(r.m_tProcessingStart.GetTime(), g_nNow);
  EXPECT_TRUE(r.m_tProcessingEnd.IsNull());
  EXPECT_EQ(r.m_nBytesReceived, 500);

  m_stats.SendingStarted(m_id);
  EXPECT_STREQ(Record(m_id).m_sState.GetRawString(), "Sending");
  m_stats.AddBytesSent(m_id, 7);
  g_nNow += 5;
  m_stats.ProcessingEnded(m_id);
  r = Record(m_id);
  EXPECT_FALSE(r.m_bProcessing);
  EXPECT_STREQ(r.m_sState.GetRawString(), "-");
  EXPECT_EQ(r.m_tProcessingEnd.GetTime(), g_nNow);
  EXPECT_EQ(r.m_nRequests, 1);
  EXPECT_EQ(r.m_nBytesSent, 7);

  m_stats.Disconnecting(m_id);
  EXPECT_STREQ(Record(m_id).m_sState.GetRawString(), "Disconnecting");
  m_stats.ThreadEnded(m_id);
  r = Record(m_id);
  EXPECT_STREQ(r.m_sState.GetRawString(), "Exiting");
  // The record stays for the connection thread to remove.
  EXPECT_TRUE(HasRecord(m_id));
}

TEST_F(HttpServerStatsTest, LiveThreadsPerAddress) {
  EXPECT_EQ(m_stats.GetThreadsForIP("10.0.0.1"), 0);
  EXPECT_FALSE(HasRecord(m_id));  // asking creates no record
  m_stats.ThreadStarted(m_id, "10.0.0.1");
  m_stats.ThreadStarted(m_id2, "10.0.0.1");
  EXPECT_EQ(m_stats.GetThreadsForIP("10.0.0.1"), 2);
  m_stats.ThreadEnded(m_id);
  EXPECT_EQ(m_stats.GetThreadsForIP("10.0.0.1"), 1);
  m_stats.ThreadEnded(m_id2);
  EXPECT_EQ(m_stats.GetThreadsForIP("10.0.0.1"), 0);
  m_stats.ThreadStarted(m_id, "10.0.0.2");
  m_stats.RemoveAll();
  EXPECT_EQ(m_stats.GetThreadsForIP("10.0.0.2"), 0);
  EXPECT_TRUE(HasRecord(m_id));
}

TEST_F(HttpServerStatsTest, RealHostNameMovesTheCountOnce) {
  m_stats.ThreadStarted(m_id, "proxy");
  m_stats.GotRealHostName(m_id, "proxy");  // the same: nothing changes
  EXPECT_TRUE(Record(m_id).m_sFirstClientAddr.IsEmpty());
  m_stats.GotRealHostName(m_id, "client-1");
  m_stats.GotRealHostName(m_id, "client-2");
  const TavServerThreadStats r = Record(m_id);
  EXPECT_STREQ(r.m_sClientAddr.GetRawString(), "client-2");
  EXPECT_STREQ(r.m_sFirstClientAddr.GetRawString(), "proxy");
  EXPECT_EQ(m_stats.GetThreadsForIP("proxy"), 0);
  EXPECT_EQ(m_stats.GetThreadsForIP("client-1"), 0);
  EXPECT_EQ(m_stats.GetThreadsForIP("client-2"), 1);
  m_stats.ThreadEnded(m_id);
  EXPECT_EQ(m_stats.GetThreadsForIP("client-2"), 0);
}

TEST(HttpServerStatsMapTest, IncrAndDecrInsertMissingKeys) {
  TavStringCountMap map;
  IncrValueInMap(map, "a");
  IncrValueInMap(map, "a");
  DecrValueInMap(map, "b");
  EXPECT_EQ(map["a"], 2);
  EXPECT_EQ(map["b"], -1);
}

}  // namespace
