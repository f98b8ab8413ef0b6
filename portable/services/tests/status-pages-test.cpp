// Covers the common status pages as the page builders make them: the
// routing of sub-paths, the running time, the address tree's links and
// level pages, the bandwidth table's thresholds, the thread table and
// the client tables. The clock is the test's.
#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-http-server-txn.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-server-tree.h"
#include "portable/services/tav-server-client-stats.h"
#include "portable/services/tav-server-status.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int64_t kNow = 1800000000;
int64_t TestNow() { return kNow; }

struct Clock {
  Clock() { TavSetCurrentTimeSource(&TestNow); }
  ~Clock() { TavSetCurrentTimeSource(nullptr); }
};

std::string Page(const char* pszRest, const char* pszRestQuery = nullptr, bool* pbKnown = nullptr) {
  CStr sPage;
  const bool b = TavServerStats_AddCommonResponses(pszRest, pszRestQuery ? pszRestQuery : pszRest,
                                                   "/tav-stats", 1048576, 1048576, nullptr, sPage);
  if (pbKnown) *pbKnown = b;
  return sPage.GetRawString();
}

bool Has(const std::string& s, const std::string& sPart) {
  return s.find(sPart) != std::string::npos;
}

void Account(const char* pszAddr, int64_t nRecd, int64_t nSent, int nErrors,
             int64_t tStart = kNow) {
  TavHttpServerTxn txn;
  txn.m_sClientIpA = pszAddr;
  txn.m_tRecvStart = CTime(tStart);
  txn.m_nRecvBytes = nRecd;
  txn.m_nSentBytes = nSent;
  txn.m_nRespStatus = 200;
  bool bNew = false;
  TavLookupCreateIpAddrInTree(pszAddr, true, true, true, bNew, nullptr, nullptr);
  TavProcessTxnOutgoing(txn, nErrors == 0, "", nullptr);
  txn.m_nRecvBytes = txn.m_nSentBytes = 0;
  for (int i = 1; i < nErrors; i++) TavProcessTxnOutgoing(txn, false, "", nullptr);
}

TEST(StatusPages, SubPathsAreRoutedByTheirRules) {
  Clock clock;
  const struct {
    const char *pszRest, *pszRestQuery;
    bool bKnown;
    const char* pszWant;
  } rows[] = {
      {"", nullptr, true, "<tr><td><a href='/tav-stats/threads-work'>Threads Working</a></td>"},
      {"/SERVER-CHECK", nullptr, true, "<p><h2>Server Check</h2>"},
      {"/malloc", nullptr, true, "<p><h2>TC Malloc Stats</h2></center><p>\nNO TCMALLOC"},
      {"/MALLOC", nullptr, false, ""},
      {"/ip-addrs-write", nullptr, false, ""},
      {"/ssl-modes", nullptr, true,
       "<p><h2>SSL modes, protocols, ciphers</h2><table border=1>\n"
       "<tr><td>Mode</td><td>Count</td><td>%</td>\n</table>\n"},
      {"/sms", nullptr, true, ""},
      {"/memory", nullptr, true, "Resident (KiB)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszRest);
    bool bKnown = false;
    const std::string s = Page(r.pszRest, r.pszRestQuery, &bKnown);
    EXPECT_EQ(r.bKnown, bKnown);
    if (!r.bKnown) {
      EXPECT_EQ("", s);
    }
    EXPECT_TRUE(Has(s, r.pszWant)) << s;
  }
  EXPECT_FALSE(Has(Page(""), "ssl-modes'>TLS modes")) << "no TLS mode counted";
}

TEST(StatusPages, TheMainPageShowsTheRunningTimeAndTheTreeLinks) {
  Clock clock;
  const CTime tBefore = g_tServerStarted.load();
  g_tServerStarted = CTime(kNow - 90061);
  std::string s = Page("");
  EXPECT_TRUE(Has(s, "<tr><td>Running</td><td align=right>1d 1h 1m 1s</td>\n")) << s;
  EXPECT_TRUE(Has(s, "%APP_SPECIFIC_COLUMN%"));
  EXPECT_TRUE(Has(s, "<tr><td>Disk</td><td>% free</td><td>Free</td><td>Total</td>\n"));
  Account("10.1.2.3", 10, 10, 0);
  s = Page("");
  EXPECT_TRUE(Has(s, "<tr><td><a href='/tav-stats/bytes'>Bytes by URI/IP</a></td>\n"));
  EXPECT_TRUE(Has(s, "<a href='/tav-stats/ip-addrs-blocked'>Blocked (0)</a>"));
  // Three ways to ask for one address, and the root for none.
  const std::string sTree = Page("/ip-addrs-tree", "/ip-addrs-tree?ipaddr=10.1.2.3");
  EXPECT_TRUE(Has(sTree, "<tr><td>10.1.2.3</td>")) << sTree;
  EXPECT_EQ(sTree, Page("/ip-addrs-tree/10.1.2.3"));
  EXPECT_EQ(sTree, Page("/IP-ADDRS-TREE/10.1.2.3"));
  const std::string sRoot = Page("/ip-addrs-tree");
  EXPECT_TRUE(Has(sRoot, "<tr><td>*</td>")) << sRoot;
  EXPECT_TRUE(Has(sRoot, "<a href='/tav-stats/ip-addrs-tree/10'>10</a>")) << sRoot;
  g_tServerStarted = tBefore;
}

TEST(StatusPages, TheBandwidthTableListsBigOrFailingAddresses) {
  Clock clock;
  g_tServerStarted = CTime(kNow - 10);
  Account("172.31.0.1", 1048576, 0, 0);
  Account("172.31.0.2", 1048575, 1048575, 19);
  Account("172.31.0.3", 0, 0, 20);
  const std::string s = Page("/bytes");
  EXPECT_TRUE(Has(s, "<a href='/tav-stats/ip-addrs-tree/172.31.0.1'>172.31.0.1</a>")) << s;
  EXPECT_FALSE(Has(s, "172.31.0.2'>")) << s;
  EXPECT_TRUE(Has(s, "<a href='/tav-stats/ip-addrs-tree/172.31.0.3'>172.31.0.3</a>"));
  EXPECT_TRUE(Has(s, "<td align=right>20</td><td align=right>0</td>")) << s;
  EXPECT_LT(s.find("172.31.0.1'>"), s.find("172.31.0.3'>")) << "address order";
  g_tServerStarted = CTime(kNow);
  EXPECT_EQ("", Page("/bytes")) << "not yet running a second";
}

// The statistics of an address, under its node's lock.
template <class F>
void WithStats(const char* pszAddr, F f) {
  bool bNew = false;
  TavIPaddrAggrNode* p =
      TavLookupCreateIpAddrInTree(pszAddr, false, false, false, bNew, nullptr, nullptr);
  ASSERT_NE(p, nullptr) << pszAddr;
  QzCritSecLock hold(p->m_cs, "test");
  ASSERT_NE(p->m_pStats, nullptr) << pszAddr;
  f(*p->m_pStats);
}

TEST(StatusPages, AddressListsSelectByTheirFilterAndEscapeEveryValue) {
  Clock clock;
  Account("198.51.100.1", 10, 10, 0);               // active, fine
  Account("198.51.100.2", 10, 10, 3);               // active, with errors
  Account("198.51.100.3", 10, 10, 0, kNow - 7200);  // seen two hours ago
  Account("198.51.100.10", 10, 10, 0);              // blocked, agent with markup
  WithStats("198.51.100.10", [](TavIPaddrStats& st) {
    st.m_bBlocked = true;
    st.m_bHuman = true;
    st.m_sUserAgent = "<script>alert(1)</script>";
    st.m_sAction = "deny & log";
  });
  const std::string sLink = "<a href='/tav-stats/ip-addrs-tree/198.51.100.";
  const struct {
    const char* pszRest;
    std::vector<const char*> listed, notListed;
  } rows[] = {
      {"/ip-addrs-all", {"1", "2", "3", "10"}, {}},
      {"/ip-addrs-active", {"1", "2", "10"}, {"3"}},
      {"/ip-addrs-errors", {"2"}, {"1", "3", "10"}},
      {"/ip-addrs-blocked", {"10"}, {"1", "2", "3"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszRest);
    bool bKnown = false;
    const std::string s = Page(r.pszRest, nullptr, &bKnown);
    EXPECT_TRUE(bKnown);
    for (const char* psz : r.listed) EXPECT_TRUE(Has(s, sLink + psz + "'>")) << psz << "\n" << s;
    for (const char* psz : r.notListed) EXPECT_FALSE(Has(s, sLink + psz + "'>")) << psz;
    EXPECT_FALSE(Has(s, "<script>")) << s;
  }
  const std::string sAll = Page("/ip-addrs-all");
  EXPECT_LT(sAll.find(sLink + "2'>"), sAll.find(sLink + "10'>")) << "numeric order";
  EXPECT_TRUE(Has(sAll, "198.51.100.10</a></td><td>*H</td>")) << sAll;
  EXPECT_TRUE(Has(sAll, "<td>&lt;script&gt;alert(1)&lt;/script&gt;</td><td>deny &amp; log</td>"))
      << sAll;
  EXPECT_TRUE(Has(sAll, "198.51.100.2</a></td><td></td>")) << "no markers";
  // The plain list of blocked addresses.
  const std::string sBlk = Page("/ip-addrs-blklist");
  EXPECT_TRUE(Has(sBlk, "<pre>\n")) << sBlk;
  EXPECT_TRUE(Has(sBlk, "\n198.51.100.10\n")) << sBlk;
  EXPECT_FALSE(Has(sBlk, "198.51.100.1\n")) << sBlk;
  EXPECT_FALSE(Has(sBlk, "<a href")) << sBlk;
  // Names are exact.
  bool bKnown = true;
  EXPECT_EQ("", Page("/IP-ADDRS-ALL", nullptr, &bKnown));
  EXPECT_FALSE(bKnown);
  WithStats("198.51.100.10", [](TavIPaddrStats& st) { st.m_bBlocked = st.m_bHuman = false; });
}

TEST(StatusPages, TheThreadTableCountsItsRows) {
  Clock clock;
  QzCritSecLock hold(g_server_thread_stats_lock, "test");
  g_server_thread_stats.RemoveAll();
  for (int64_t id : {900001, 900002, 900003}) {
    TavServerThreadStats& st = g_server_thread_stats[TavThreadId(id)];
    st.m_tThreadStart = CTime(kNow - 100);
    st.m_tProcessingStart = CTime(kNow - 65);
    st.m_tProcessingEnd = CTime(kNow - 60);
    st.m_sUser = "<b>";
  }
  g_server_thread_stats[TavThreadId(900002)].m_bProcessing = true;
  hold.Unlock("test");
  CStr sLive, sWork;
  TavServerAddToHtml_ThreadStats("/threads-live", false, sLive);
  TavServerAddToHtml_ThreadStats("/threads-work", false, sWork);
  EXPECT_TRUE(Has(sLive.GetRawString(), "<h2>Live Threads: 3</h2>")) << sLive;
  EXPECT_TRUE(Has(sWork.GetRawString(), "<h2>Working Threads: 1</h2>")) << sWork;
  EXPECT_TRUE(Has(sLive.GetRawString(),
                  "<tr><td>900001</td><td></td><td></td><td>&lt;b&gt;</td><td></td> <td></td>"
                  "<td></td> <td align=right>0</td><td align=right>0</td><td align=right>5</td>"
                  "<td align=right>60</td><td align=right>100</td>"))
      << sLive;
}

TEST(StatusPages, ClientTablesShowCountsAndTruncatedPercentages) {
  Clock clock;
  for (const char* psz : {"OsPageA", "OsPageA", "OsPageB"}) {
    TavHttpServerTxn txn;
    txn.m_sOsA = psz;
    TavProcessUserAgentEtc(txn, true);
  }
  const std::string s = Page("/os-ver-summary");
  EXPECT_TRUE(Has(s,
                  "<p><h2>Operating Systems Summary</h2><table border=1>\n"
                  "<tr><td>OS</td><td align=right>Count</td><td>%</td>\n"));
  int64_t nTotal;
  {
    QzCritSecLock hold(g_global_stats_cs, "test");
    nTotal = g_nOSVer_summary_total;
  }
  char szRow[128];
  snprintf(szRow, sizeof szRow, "<tr><td>OsPageA</td><td align=right>2</td><td>%02d</td>\n",
           static_cast<int>(2 * 100 / nTotal));
  EXPECT_TRUE(Has(s, szRow)) << s;
}

}  // namespace
