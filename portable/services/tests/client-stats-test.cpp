// Covers the traffic accounting of an official server: the client tables,
// the thread record, the weights, the access of each transaction with its
// hour window, and the bytes on every level of the address tree.
#include <gtest/gtest.h>

#include "portable/http/tav-http-server-txn.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/net/tav-server-stats.h"
#include "portable/services/tav-server-client-stats.h"
#include "portable/sys/tav-thread.h"

namespace {

using CStr = TAV::CStringT<char>;

// Takes the lock for the lookup and ignores Lookup's result: n starts at 0, so that a key without
// an entry can read as 0. The tests take this number before and after a request and compare the
// difference, because the tables are globals that earlier tests may have filled.
int64_t Count(TavClientStatsTable& table, const char* pszKey) {
  QzCritSecLock hold(g_global_stats_cs, "test");
  int64_t n = 0;
  table.Lookup(pszKey, n);
  return n;
}

// Passes false for the three flags that Request sets to true. The test that expects exactly 3
// requests after three calls of Request relies on this lookup not adding a fourth.
TavIPaddrAggrNode* Node(const char* pszAddr) {
  bool bNew = false;
  return TavLookupCreateIpAddrInTree(pszAddr, false, false, false, bNew, nullptr, nullptr);
}

// One request as the file server makes it: lookup with counting, then the
// client statistics, then the accounting once answered.
void Request(TavHttpServerTxn& txn, bool bResult) {
  bool bNew = false;
  // This lookup has to come first because it sets bNew, which TavProcessUserAgentEtc is then
  // given. On failure ASSERT_NE returns from Request but not from the calling test, which carries
  // on.
  ASSERT_NE(nullptr, TavLookupCreateIpAddrInTree(txn.m_sClientIpA, true, true, true, bNew, nullptr,
                                                 nullptr));
  TavProcessUserAgentEtc(txn, bNew);
  TavProcessTxnOutgoing(txn, bResult, txn.m_sUserIdA, nullptr);
}

// The three requests share one address, so the node reaches 3 while each table key grows by 1.
// Keys are parts joined with '^': "curl" and "7.88" are counted under "curl^7.88".
TEST(ClientStats, ANewAddressCountsOnceInEachTableButEveryRequest) {
  TavHttpServerTxn txn;
  txn.m_sClientIpA = "192.0.2.7";
  txn.m_sBrowserA = "curl";
  txn.m_sBrowserVerA = "7.88";
  txn.m_sOsA = "Linux";
  txn.m_sOsVerA = "0006";
  txn.m_sOsDetailA = "Linux 6";
  const int64_t nType = Count(g_BrowsersType_stats, "curl");
  const int64_t nVer = Count(g_BrowserVer_stats, "curl^7.88");
  const int64_t nDetail = Count(g_OSVer_detailed, "Linux^0006^Linux 6");
  const int64_t nSummary = Count(g_OSVer_summary, "Linux");
  for (int i = 0; i < 3; i++) Request(txn, true);
  EXPECT_EQ(3, Node("192.0.2.7")->m_nRequests.load());
  EXPECT_EQ(nType + 1, Count(g_BrowsersType_stats, "curl"));
  EXPECT_EQ(nVer + 1, Count(g_BrowserVer_stats, "curl^7.88"));
  EXPECT_EQ(nDetail + 1, Count(g_OSVer_detailed, "Linux^0006^Linux 6"));
  EXPECT_EQ(nSummary + 1, Count(g_OSVer_summary, "Linux"));
  // One hold of the lock covers the walk and the total, so both belong to the same moment. GetNext
  // returns the entry and moves pos on, which is why the loop has no step of its own.
  QzCritSecLock hold(g_global_stats_cs, "test");
  EXPECT_EQ(0, g_SSLmodeStats.GetCount());  // the switch is off
  int64_t nSum = 0;
  for (__POSITION* pos = g_BrowsersType_stats.GetHeadPosition(); pos != nullptr;)
    nSum += g_BrowsersType_stats.GetNext(pos)->m_value;
  EXPECT_EQ(g_nBrowsersType_total, nSum);
}

TEST(ClientStats, KeysWithMarkupCharactersCountAsCorrupted) {
  // Client and OS are judged apart: "it's" spoils both client keys but leaves the summary at
  // "Linux", while "Lin<ux" spoils the detail key alone. A null pszDetailKey means the detail
  // count is not checked for that row.
  const struct {
    const char *pszClient, *pszOsDisplay;
    const char *pszClientKey, *pszVerKey, *pszDetailKey, *pszSummaryKey;
  } rows[] = {
      {"it's", "Linux", "-corrupted-client-", "-corrupted-clientver-", nullptr, "Linux"},
      {"okclient", "Lin<ux", "okclient", "okclient^1", "-corrupted-osver-detail-", "Linux"},
      {"a|b", "Linux", "-corrupted-client-", "-corrupted-clientver-", nullptr, "Linux"},
  };
  int i = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszClient);
    TavHttpServerTxn txn;
    txn.m_sClientIpA.Format("192.0.2.%d", 100 + i++);
    txn.m_sBrowserA = r.pszClient;
    txn.m_sBrowserVerA = "1";
    txn.m_sOsA = "Linux";
    txn.m_sOsDetailA = r.pszOsDisplay;
    const int64_t nClient = Count(g_BrowsersType_stats, r.pszClientKey);
    const int64_t nVer = Count(g_BrowserVer_stats, r.pszVerKey);
    const int64_t nDetail = r.pszDetailKey ? Count(g_OSVer_detailed, r.pszDetailKey) : 0;
    const int64_t nSummary = Count(g_OSVer_summary, r.pszSummaryKey);
    Request(txn, true);
    EXPECT_EQ(nClient + 1, Count(g_BrowsersType_stats, r.pszClientKey));
    EXPECT_EQ(nVer + 1, Count(g_BrowserVer_stats, r.pszVerKey));
    if (r.pszDetailKey) {
      EXPECT_EQ(nDetail + 1, Count(g_OSVer_detailed, r.pszDetailKey));
    }
    EXPECT_EQ(nSummary + 1, Count(g_OSVer_summary, r.pszSummaryKey));
  }
}

TEST(ClientStats, TheThreadRecordTakesTheVersionOfItsKind) {
  const struct {
    const char* pszClient;
    TavVerVector ver;
    const char* pszVersion;
  } rows[] = {
      {"QzTp-Client", TavVerVector(5, 2, 0, 17), "5.2.0.17"},
      {"qztp", TavVerVector(255, 255, 255, 255), "255.255.255.255"},
      {"Firefox", TavVerVector(5, 2, 0, 17), "120.0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszClient);
    TavHttpServerTxn txn;
    txn.m_sBrowserA = r.pszClient;
    txn.m_sBrowserVerA = "120.0";
    txn.m_sOsDetailA = "Debian 12";
    txn.m_uaVersion = r.ver;
    // bNew is false here, so the thread record has to be filled for known addresses as well.
    TavProcessUserAgentEtc(txn, false);
    // st refers into a shared table, so the lock stays held until the three comparisons are done.
    QzCritSecLock hold(g_server_thread_stats_lock, "test");
    const TavServerThreadStats& st = g_server_thread_stats[TavGetCurrThreadId()];
    EXPECT_STREQ(r.pszVersion, st.m_sClientVersion);
    EXPECT_STREQ(r.pszClient, st.m_sClientType);
    EXPECT_STREQ("Debian 12", st.m_sClientOs);
  }
}

// The rows pin which rule wins. With "create", 404 gives 5 and 401 gives 2, so these statuses beat
// the verb, while 300 and 405 leave it at 10. A 400 on "translate" gives 5, not the 20 of a 200.
TEST(ClientStats, WeightsFollowStatusUriAndVerb) {
  const struct {
    int nStatus;
    const char *pszVerb, *pszUri;
    int nWeight;
  } rows[] = {
      {404, "create", "/x", 5},       {304, "GET", "/x", 1},
      {401, "create", "/x", 2},       {300, "create", "/x", 10},
      {405, "create", "/x", 10},      {200, "UPDATESHARED", "/x", 10},
      {200, "GET", "Translate", 20},  {200, "deleteshared", "/x", 1},
      {200, "deletshared", "/x", 10}, {400, "GET", "translate", 5},
      {200, "NewCert", "/x", 10},     {500, "GET", "/x", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.nStatus) + " " + r.pszVerb + " " + r.pszUri);
    TavHttpServerTxn txn;
    txn.m_nRespStatus = r.nStatus;
    txn.m_sVerbA = r.pszVerb;
    txn.m_sUriA = r.pszUri;
    EXPECT_EQ(r.nWeight, TavComputeTxnWeight(txn, nullptr));
  }
}

TEST(ClientStats, EachTransactionIsOneAccessOfItsAddress) {
  const struct {
    int64_t nBodyLength;
    const char *pszQuery, *pszUri, *pszOutBody, *pszAccessUri;
  } rows[] = {
      {-2, "", "/a", "-2", "/a"},
      {1234567, "x=1", "/b", "1,234,567", "/b?x=1"},
      {-1, "", "", "-1", "/"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszOutBody);
    TavHttpServerTxn txn;
    txn.m_sClientIpA = "203.0.113.50";
    txn.m_tRecvStart = CTime(50000);
    txn.m_sVerbA = "GET";
    txn.m_sUriA = r.pszUri;
    txn.m_sQueryA = r.pszQuery;
    txn.m_sUserIdA = "ann";
    txn.m_nRespStatus = 200;
    txn.m_sRespReasonA = "OK";
    txn.m_nSendContentLength = r.nBodyLength;
    txn.m_nRecvBytes = 10;
    txn.m_nSentBytes = 20;
    Request(txn, true);
    ASSERT_NE(nullptr, txn.m_pIpAccess);
    const TavIpAccessData& a = *txn.m_pIpAccess;
    EXPECT_STREQ(r.pszOutBody, a.m_sOutBody);
    EXPECT_STREQ(r.pszAccessUri, a.m_sUri);
    EXPECT_STREQ("ann", a.m_sSite);
    EXPECT_STREQ("OK", a.m_sReason);
    EXPECT_EQ(200, a.m_nCode);
    // 10 bytes received plus 20 sent.
    EXPECT_EQ(30, a.m_nXferBytes);
    EXPECT_EQ(1, a.m_nWeight);
    EXPECT_FALSE(a.m_bNetErr);
  }
}

// A failed handler counts as an error of the hour; an access more than an
// hour later takes it back off.
TEST(ClientStats, TheHourWindowTakesErrorsBackOff) {
  TavHttpServerTxn txn;
  txn.m_sClientIpA = "203.0.113.60";
  txn.m_tRecvStart = CTime(100000);
  txn.m_nRespStatus = 500;
  txn.m_nSentBytes = 7;
  Request(txn, false);
  // st is kept across the later requests, so the checks below see the same counters change in
  // place.
  TavIPaddrStats* st = Node("203.0.113.60")->m_pStats;
  EXPECT_TRUE(txn.m_pIpAccess->m_bNetErr);
  EXPECT_EQ(1, st->m_nErr_HR);
  EXPECT_EQ(0, st->m_nOK_HR);
  txn.m_tRecvStart = CTime(100000 + 3600);  // not yet more than an hour
  txn.m_nRespStatus = 200;
  Request(txn, true);
  EXPECT_EQ(1, st->m_nErr_HR);
  EXPECT_EQ(1, st->m_nOK_HR);
  // The access at 100000 is now 3601 seconds old and leaves the window with its error and its 7
  // bytes. Those at 103600 and 103601 stay, giving 2 good ones and 2 * 7 = 14 bytes.
  txn.m_tRecvStart = CTime(100000 + 3601);
  Request(txn, true);
  EXPECT_EQ(0, st->m_nErr_HR);
  EXPECT_EQ(2, st->m_nOK_HR);
  EXPECT_EQ(14, st->m_nBytes_Last_HOUR);
}

TEST(ClientStats, BytesCountOnEveryLevelAndTheRoot) {
  const int64_t nRootRecd = g_IPaddr_tree_root.m_nTotalRecd.load();
  const int64_t nRootSent = g_IPaddr_tree_root.m_nTotalSent.load();
  TavHttpServerTxn txn;
  txn.m_sClientIpA = "10.1.2.3";
  txn.m_nRecvBytes = 300;
  txn.m_nSentBytes = 4000;
  Request(txn, true);
  // No other test here uses an address under 10, so these nodes can be compared exactly. The root
  // also takes the traffic of other tests, so the checks after the loop hold it to a lower bound.
  for (const char* psz : {"10", "10.1", "10.1.2", "10.1.2.3"}) {
    SCOPED_TRACE(psz);
    TavIPaddrAggrNode* p = Node(psz);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(300, p->m_nTotalRecd.load());
    EXPECT_EQ(4000, p->m_nTotalSent.load());
  }
  EXPECT_LE(nRootRecd + 300, g_IPaddr_tree_root.m_nTotalRecd.load());
  EXPECT_LE(nRootSent + 4000, g_IPaddr_tree_root.m_nTotalSent.load());
  const TavClientStats st = TavGetClientStats();
  EXPECT_LE(4000, st.nBytesOut);
}

}  // namespace
