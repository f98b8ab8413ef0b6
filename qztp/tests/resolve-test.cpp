// resolve-test.cpp: computers addressed by virtual host: resolution through
// the mediator stand-in, the forwarder when the direct port is refused,
// the background direct test and the connection cache (kept across a
// restart), the mediator's refusals, a mediator gone silent, and session
// clones through the forwarder stand-in.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-core-hooks.h"
#include "qztp/qztp-cache.h"
#include "qztp/qztp-transport.h"
#include "qztp/tests/qztp-test-util.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/forwarder-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/qztp-responder.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using qztp_test::Std;
using qztp_test::Tav;
using zemo::test::CQztpResponder;

void NoSleep(int) {}

// Joins every background test that was started.
void JoinTests() {
  std::vector<QztpTestThread*> tests;
  {
    QzCritSecLock lock(g_QztpCache_cs, "test");
    for (__POSITION* pos = g_QztpCache.m_map.GetStartPosition(); pos != nullptr;) {
      QztpCacheIpAddrInfo* p = g_QztpCache.m_map.GetNext(pos)->m_value;
      if (p->m_pTest != nullptr) tests.push_back(p->m_pTest);
    }
  }
  for (QztpTestThread* p : tests) p->WaitAndRelease();
}

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedHooks = TAV::TavGetCoreHooks();
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = &NoSleep;
    TAV::TavInstallCoreHooks(hooks);
    g_QzAcct_conn.CompId = "laptop1";
    {
      QzCritSecLock lock(g_QztpCache_cs, "test");
      g_QztpCache.Empty();
      g_QztpCache.m_sPathA.Empty();
      g_QztpCache.m_bNoSave = false;
    }
    QztpTransport::m_sProfileFolder = Tav(m_dir.Path());
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_med.AddAccount("u1", "pw1");
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr));
    ASSERT_TRUE(m_resp.Start());
    m_forw.SetTarget(m_resp.Port());
    ASSERT_TRUE(m_forw.Start());
  }
  void TearDown() override {
    JoinTests();
    QztpTransport::Cleanup();
    QzResetProductMediators();
    TAV::TavInstallCoreHooks(m_savedHooks);
  }
  // Computer c1 of u1 on "this" network: its internal port is `nDirectPort`.
  void AddComputer(int nDirectPort) {
    zemo::test::CStandinComputer c;
    c.sUser = "u1";
    c.sComp = "c1";
    c.sExtIp = m_med.m_sRequesterExtIp;
    c.nExtPort = 43333;
    c.sIntlIp = "127.0.0.1";
    c.nIntlPort = nDirectPort;
    c.sForwUser = "fw";
    c.sForwComp = "f1";
    c.sForwExtIp = m_med.m_sRequesterExtIp;
    c.nForwExtPort = 1;
    c.sForwLocalIp = "127.0.0.1";
    c.nForwLocalPort = m_forw.Port();
    c.sTicketKey = "tk1";
    c.sTicket = "secret-ticket";
    m_med.AddComputer(c);
  }
  bool Prepare(QztpTransport& t, const char* pszUrl = "qztp://c1.u1.zemo/") {
    QzSetupDefaultProduct(t.m_product);
    QztpConnInfo ci;
    ci.m_sUrlA = pszUrl;
    ci.m_sUserIdA = "u1";
    ci.SetPwd("pw1");
    ci.m_bUseProxy = false;
    TavTermErr err;
    CStr sErr;
    return t.PrepareTransport(ci, nullptr, err, sErr);
  }
  std::string Echo(QztpTransport& t, const std::string& sBody, TavTermErr* pErr = nullptr) {
    TavHttpTxn txn;
    txn.m_sSendBodyStrA = Tav(sBody);
    TavTermErr err;
    CStr sErr;
    const bool bOk = t.QztpSendRecv(txn, "Echo", "", err, sErr);
    if (pErr != nullptr) *pErr = err;
    return bOk ? Std(txn.m_sRecvBodyStrA) : "ERR:" + Std(sErr);
  }
  // Resolutions answered (the Digest challenge before each not counted).
  int Resolutions() {
    int n = 0;
    for (const auto& seen : m_med.Seen())
      n += seen.sPath == "/comp-coords" && seen.headers.count("authorization") ? 1 : 0;
    return n;
  }
  std::string LastHeader(zemo::test::CStandinServer& s, const std::string& sPath,
                         const char* pszName) {
    std::string sValue = "<none>";
    for (const auto& seen : s.Seen())
      if (seen.sPath == sPath && seen.headers.count(pszName)) sValue = seen.headers.at(pszName);
    return sValue;
  }

  TAV::CTavCoreHooks m_savedHooks;
  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CMediatorStandin m_med;
  zemo::test::CForwarderStandin m_forw;
  CQztpResponder m_resp;
};

TEST_F(ResolveTest, ResolvesAndFallsBackToTheForwarderWhenDirectIsRefused) {
  AddComputer(zemo::test::FreeLoopbackPort());  // nobody listens there
  QztpTransport t;
  ASSERT_TRUE(Prepare(t));
  EXPECT_EQ(Echo(t, "via forwarder"), "via forwarder");
  EXPECT_EQ(t.m_nDirectConn, 0);
  EXPECT_EQ(Std(t.m_sTicketA), "secret-ticket");
  EXPECT_EQ(Std(t.m_sMyIpA), m_med.m_sRequesterExtIp);

  const struct {
    const char* pszName;
    const char* pszValue;
  } coords[] = {{"verb", "GET"},     {"user", "u1"},    {"fr-computer", "laptop1"},
                {"to-user", "u1"},   {"to-comp", "c1"}, {"secure", "0"},
                {"ticket-new", "1"}, {"can-pipe", "1"}, {"fr-local-ip", "127.0.0.1"}};
  for (const auto& c : coords)
    EXPECT_EQ(LastHeader(m_med, "/comp-coords", c.pszName), c.pszValue) << c.pszName;

  const QmArrangeConnectComputer a = m_forw.LastArranged();
  EXPECT_EQ(Std(a.m_sRequesterUserIdA), "u1");
  EXPECT_EQ(Std(a.m_sUserIdA), "u1");
  EXPECT_EQ(Std(a.m_sCompIdA), "c1");
  EXPECT_EQ(Std(a.m_sTargetCompA), "c1");
  EXPECT_EQ(Std(a.m_sSessionIdA), Std(t.m_sSessionIdA));
  EXPECT_EQ(m_forw.m_nPipes.load(), 1);

  const struct {
    const char* pszName;
    const char* pszValue;
  } routing[] = {{"dele-auth", "1"},    {"fr-user", "u1"},   {"user", "u1"},
                 {"computer", "c1"},    {"virt-comp", "c1"}, {"virt-user", "u1"},
                 {"ticket-key", "tk1"}, {"ticket", "x"}};
  for (const auto& c : routing)
    EXPECT_EQ(LastHeader(m_resp, "/Echo", c.pszName), c.pszValue) << c.pszName;
  // The ticket itself never travels in a header.
  EXPECT_EQ(LastHeader(m_resp, "/Echo", "authorization"), "<none>");
}

TEST_F(ResolveTest, DirectTestFeedsTheCacheWhichSurvivesARestart) {
  AddComputer(m_resp.Port());
  {
    QztpTransport t;
    ASSERT_TRUE(Prepare(t));
    EXPECT_EQ(Echo(t, "one"), "one");
  }
  JoinTests();
  const std::string sFile = m_dir.File("qztp-connect-cache.tic");
  struct stat st = {};
  ASSERT_EQ(stat(sFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string sText = m_dir.Read("qztp-connect-cache.tic");
  EXPECT_EQ(sText.rfind("[m(\n[a=", 0), 0u) << sText;
  EXPECT_NE(sText.find("-c1|]"), std::string::npos) << sText;

  // A restart: the cache comes back from its file.
  {
    QzCritSecLock lock(g_QztpCache_cs, "test");
    g_QztpCache.Empty();
    g_QztpCache.m_sPathA.Empty();
  }
  const int nTests = g_QztpCache.m_nTestsDone.load();
  const int nPipes = m_forw.m_nPipes.load();
  QztpTransport t;
  ASSERT_TRUE(Prepare(t));
  EXPECT_EQ(Echo(t, "two"), "two");
  EXPECT_EQ(t.m_nDirectConn, 1);
  EXPECT_EQ(m_forw.m_nPipes.load(), nPipes);           // no relay needed
  EXPECT_EQ(g_QztpCache.m_nTestsDone.load(), nTests);  // and no new test
  EXPECT_EQ(LastHeader(m_resp, "/Echo", "host").rfind("c1.u1.zemo", 0), 0u);
}

TEST_F(ResolveTest, MediatorRefusals) {
  AddComputer(zemo::test::FreeLoopbackPort());
  {
    QztpTransport t;
    ASSERT_TRUE(Prepare(t, "qztp://nosuch.u1.zemo/"));
    TavTermErr err;
    const std::string sOut = Echo(t, "x", &err);
    EXPECT_EQ(err, kQzErrConnectFinal) << sOut;  // early in a session: final
    EXPECT_NE(sOut.find("Resolve: "), std::string::npos) << sOut;
  }
  {
    m_med.m_sMedTag = "ZEMO-MED-TAG";  // differs in case only
    QztpTransport t;
    ASSERT_TRUE(Prepare(t));
    const std::string sOut = Echo(t, "x");
    EXPECT_NE(sOut.find("Not Mediator Response: "), std::string::npos) << sOut;
    m_med.m_sMedTag = "ZEMO-Med-TAG";
  }
  {
    m_med.m_nFailStatus = 401;
    m_med.m_sFailReason = "login BUT CLIENT CANNOT REQUEST IT";
    m_med.m_nFailKind = 2;
    QztpTransport t;
    ASSERT_TRUE(Prepare(t));
    TavTermErr err;
    Echo(t, "x", &err);
    EXPECT_EQ(err, kQzErrNeedsCustomGuiAuth);
  }
}

// A mediator that accepts and then never answers fails the call within
// the connection's time-out; the bound of 3 times that only catches a hang.
TEST_F(ResolveTest, SilentMediatorFailsWithinTheConnectionTimeout) {
  AddComputer(m_resp.Port());
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_med.Port()));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", proxy.Port(), err, sErr));
  proxy.BlackHole();
  constexpr int kTimeout = 1;
  QztpTransport t;
  QzSetupDefaultProduct(t.m_product);
  QztpConnInfo ci;
  ci.m_sUrlA = "qztp://c1.u1.zemo/";
  ci.m_sUserIdA = "u1";
  ci.SetPwd("pw1");
  ci.m_bUseProxy = false;
  ci.m_nTimeoutSec = kTimeout;
  ASSERT_TRUE(t.PrepareTransport(ci, nullptr, err, sErr)) << Std(sErr);
  const auto tStart = std::chrono::steady_clock::now();
  const std::string sOut = Echo(t, "x", &err);
  const auto nTook = std::chrono::steady_clock::now() - tStart;
  EXPECT_NE(sOut.find("Resolve: "), std::string::npos) << sOut;
  EXPECT_TRUE(err == kQzErrConnectivity || err == kQzErrDisconnected) << err << " " << sOut;
  EXPECT_LT(nTook, std::chrono::seconds(3 * kTimeout)) << "the resolution hung: " << sOut;
  EXPECT_GT(proxy.Counts().nSwallowed, 0) << "nothing reached the silent mediator";
}

TEST_F(ResolveTest, Status525ResolvesAgainAndGoesThroughTheForwarder) {
  AddComputer(m_resp.Port());
  QztpTransport t;
  ASSERT_TRUE(Prepare(t));
  EXPECT_EQ(Echo(t, "a"), "a");
  const int nCoords = Resolutions();
  const int nPipes = m_forw.m_nPipes.load();
  m_resp.Force("Echo", {525});
  EXPECT_EQ(Echo(t, "b"), "b");
  EXPECT_EQ(Resolutions(), nCoords + 1);
  EXPECT_EQ(m_forw.m_nPipes.load(), nPipes + 1);
  EXPECT_EQ(t.m_nDirectConn, 0);
}

TEST_F(ResolveTest, VirtualPingAnswered401FailsAndResolvesAgain) {
  AddComputer(zemo::test::FreeLoopbackPort());
  QztpTransport t;
  ASSERT_TRUE(Prepare(t));
  EXPECT_EQ(Echo(t, "a"), "a");
  m_resp.Force("SimplePing", {401});
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(t.Ping(err, sErr));
  EXPECT_EQ(err, kQzErrAuthRejected) << Std(sErr);
  EXPECT_TRUE(t.m_arrange.m_sCompIdA.IsEmpty());  // resolved again next time
}

TEST_F(ResolveTest, CloneThroughTheForwarder) {
  AddComputer(zemo::test::FreeLoopbackPort());
  QztpTransport origin;
  ASSERT_TRUE(Prepare(origin));
  EXPECT_EQ(Echo(origin, "origin"), "origin");
  ASSERT_EQ(origin.m_nDirectConn, 0);
  QztpTransport clone;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(origin.CloneTransport(clone, err, sErr)) << Std(sErr);
  EXPECT_NE(Std(clone.m_sSessionIdA), Std(origin.m_sSessionIdA));
  EXPECT_EQ(m_forw.m_nCreateSessions.load(), 1);
  EXPECT_EQ(LastHeader(m_forw, "/CreateSession", "x-tav-session"), Std(clone.m_sSessionIdA));
  EXPECT_EQ(m_resp.Executed("NewCloneSession"), 1);
  QmArrangeConnectComputer told;
  for (const auto& s : m_resp.Seen()) {
    if (s.sPath == "/NewCloneSession") {
      ASSERT_TRUE(told.FromTic(Tav(s.sBody), err, sErr));
    }
  }
  EXPECT_EQ(Std(told.m_sSessionIdA), Std(clone.m_sSessionIdA));

  const int nArranged = m_forw.Count("/arrange-connect-forw");
  EXPECT_EQ(Echo(clone, "clone"), "clone");
  EXPECT_EQ(m_forw.Count("/arrange-connect-forw"), nArranged);  // straight to the pipe
  EXPECT_EQ(LastHeader(m_resp, "/Echo", "x-tav-session"), Std(clone.m_sSessionIdA));
}

TEST_F(ResolveTest, CloneOfADirectTransportSendsNothing) {
  QztpTransport origin;
  QztpConnInfo ci;
  ci.m_sUrlA = Tav("qztp://127.0.0.1:" + std::to_string(m_resp.Port()) + "/");
  ci.m_sUserIdA = "u1";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(origin.PrepareTransport(ci, nullptr, err, sErr));
  EXPECT_EQ(Echo(origin, "o"), "o");
  const size_t nSeen = m_resp.Seen().size();
  QztpTransport clone;
  ASSERT_TRUE(origin.CloneTransport(clone, err, sErr));
  EXPECT_EQ(m_resp.Seen().size(), nSeen);
  EXPECT_NE(Std(clone.m_sSessionIdA), Std(origin.m_sSessionIdA));
  EXPECT_EQ(Echo(clone, "c"), "c");
}

// ---- the cache file ---------------------------------------------------------

TEST(QztpCacheFile, RoundTripDuplicatesAndUnreadableFiles) {
  zemo::test::CTempDir dir;
  QztpCache cache;
  cache.m_sPathA = Tav(dir.File("c.tic"));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(cache.LoadFromFile(err, sErr)) << Std(sErr);  // missing: empty, no error
  EXPECT_EQ(cache.m_map.GetCount(), 0u);

  dir.Write("c.tic",
            "[m(\n[a=100|b=100|k:3:K-1|]\n[a=200|b=0|k:5: K-2 |]\n[a=300|b=300|k:3:k-1|])]");
  ASSERT_TRUE(cache.LoadFromFile(err, sErr)) << Std(sErr);
  EXPECT_EQ(cache.m_map.GetCount(), 2u);
  ASSERT_NE(cache.Find("K-1"), nullptr);
  EXPECT_EQ(cache.Find("K-1")->m_tLastAttempt, 300);  // the later duplicate wins
  ASSERT_NE(cache.Find("k-2"), nullptr);              // trimmed, any case
  EXPECT_EQ(cache.Find("K-2")->m_tLastAttempt, 200);
  ASSERT_TRUE(cache.SaveToFile(err, sErr)) << Std(sErr);
  QztpCache again;
  again.m_sPathA = cache.m_sPathA;
  ASSERT_TRUE(again.LoadFromFile(err, sErr));
  EXPECT_EQ(again.m_map.GetCount(), 2u);
  EXPECT_EQ(again.Find("k-1")->m_tLastSuccess, 300);

  dir.Write("c.tic", "[m(\n[a=1|k:9:cut");
  QztpCache damaged;
  damaged.m_sPathA = cache.m_sPathA;
  EXPECT_FALSE(damaged.LoadFromFile(err, sErr));
  EXPECT_NE(Std(sErr).find("c.tic"), std::string::npos) << Std(sErr);
}

TEST(QztpArrangeRecord, TicFormRoundTrip) {
  QmArrangeConnectComputer a;
  a.m_sUserIdA = "u1";
  a.m_sCompIdA = "c1";
  a.m_sExtIpA = "198.51.100.7";
  a.m_nExtPort = 43333;
  a.m_nAttempt = 2;
  a.m_bSSL = true;
  const std::string sTic = Std(a.ToTic());
  EXPECT_EQ(sTic,
            "[u:2:u1|T:0:|v:0:|n:2:c1|N:0:|e:12:198.51.100.7|i:0:|p=43333|P=0|D:0:|d:0:|f:0:|"
            "F=0|g:0:|G=0|s:0:|t:0:|z=1|a=1|m=1|c=0|l:0:|R=2|k:0:|K:0:|o:0:|]");
  QmArrangeConnectComputer b;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(b.FromTic(Tav(sTic), err, sErr));
  EXPECT_EQ(Std(b.ToTic()), sTic);
  QmArrangeConnectComputer c;
  ASSERT_TRUE(c.FromTic("[x:3:abc|n:2:c9|R=5|]", err, sErr));
  EXPECT_EQ(Std(c.m_sCompIdA), "c9");
  EXPECT_EQ(c.m_nAttempt, 5);
}

}  // namespace
