// transport-test.cpp: the QZTP transport against a responder on loopback:
// the framing on the wire, sequence numbers across reconnects, a cut in
// the middle of a transaction, the answers with a wrong sequence number,
// the statuses the state machine acts on, the ping, the certificate
// check of an address URL and a server gone silent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/crypto/tav-digest.h"
#include "portable/sys/tav-os-ids.h"
#include "qztp/qztp-transport.h"
#include "qztp/tests/qztp-test-util.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/peer-process.h"
#include "testsupport/qztp-responder.h"

namespace {

using CStr = TAV::CStringT<char>;
using qztp_test::Std;
using qztp_test::Tav;
using zemo::test::CQztpResponder;

void NoSleep(int) {}

// Sleeps of the back-off return at once, so recovery runs without waiting.
class CFastSleep {
 public:
  CFastSleep() : m_saved(TAV::TavGetCoreHooks()) {
    TAV::CTavCoreHooks hooks = m_saved;
    hooks.pfnSleepMilliSec = &NoSleep;
    TAV::TavInstallCoreHooks(hooks);
  }
  ~CFastSleep() { TAV::TavInstallCoreHooks(m_saved); }

 private:
  TAV::CTavCoreHooks m_saved;
};

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_QzAcct_conn.CompId = "laptop1";
    g_sOSversionA = "Linux test";
    g_sOsNetMacAddrA.Empty();
  }
  void StartPlain() { ASSERT_TRUE(m_resp.Start()); }
  QztpConnInfo Conn(int nPort, bool bSSL = false) {
    QztpConnInfo ci;
    ci.m_sUrlA =
        Tav((bSSL ? "qztps://127.0.0.1:" : "qztp://127.0.0.1:") + std::to_string(nPort) + "/");
    ci.m_sUserIdA = "u1";
    ci.SetPwd("pw1");
    ci.m_bSSL = bSSL;
    ci.m_bUseProxy = false;
    return ci;
  }
  void Prepare(QztpTransport& t, int nPort, bool bSSL = false) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(t.PrepareTransport(Conn(nPort, bSSL), nullptr, err, sErr)) << Std(sErr);
  }
  // One synchronous "Echo"; the answer's body, or "ERR:" and the text.
  std::string Echo(QztpTransport& t, const std::string& sBody, TavTermErr* pErr = nullptr) {
    TavHttpTxn txn;
    txn.m_sSendBodyStrA = Tav(sBody);
    TavTermErr err;
    CStr sErr;
    const bool bOk = t.QztpSendRecv(txn, "Echo", "", err, sErr);
    if (pErr != nullptr) *pErr = err;
    return bOk ? Std(txn.m_sRecvBodyStrA) : "ERR:" + Std(sErr);
  }

  CQztpResponder m_resp;
  CFastSleep m_fast;
};

TEST_F(TransportTest, FramingHeadersOnTheWire) {
  StartPlain();
  QztpTransport t;
  Prepare(t, m_resp.Port());
  TavHttpTxn txn;
  txn.m_sSendBodyStrA = "hello";
  txn.m_reqHeaders.SetOutHeader("dix", "7");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(t.QztpSendRecv(txn, "Echo", "dir/a b.txt", err, sErr)) << Std(sErr);
  EXPECT_EQ(Std(txn.m_sRecvBodyStrA), "hello");
  EXPECT_EQ(Std(txn.GetRecvHeader("x-tav-seqno")), "1");

  const auto seen = m_resp.Seen();
  ASSERT_EQ(seen.size(), 1u);
  const auto& h = seen[0].headers;
  auto Has = [&](const char* psz) { return h.count(psz) ? h.at(psz) : std::string("<none>"); };
  EXPECT_EQ(seen[0].sMethod, "POST");
  EXPECT_EQ(seen[0].sPath, "/Echo");
  const struct {
    const char* pszName;
    std::string sValue;
  } cases[] = {
      {"uri", "dir/a%20b.txt"},
      {"x-tav-content-crc32", "907060870"},
      {"x-tav-seqno", "1"},
      {"x-tav-session", Std(t.m_sSessionIdA)},
      {"accept-encoding", "gzip"},
      {"verb", "POST"},
      {"user", "u1"},
      {"virt-user", "u1"},
      {"fr-computer", "laptop1"},
      {"fr-os-name-ver", "Linux test"},
      {"fr-netmacaddr", "<none>"},  // empty identity texts are left out
      {"dele-auth", "0"},
      {"fr-user", "<none>"},  // a plain URL names no requesting user
      {"computer", "<none>"},
      {"ticket-new", "1"},
      {"ticket", "x"},
      {"dix", "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(Has(c.pszName), c.sValue) << c.pszName;
  EXPECT_EQ(Std(t.m_sSessionIdA).rfind("S-", 0), 0u);
}

TEST_F(TransportTest, SessionIdsDifferInOneSecondAndThread) {
  QztpTransport a, b;
  a.GenerateUniqSession();
  b.GenerateUniqSession();
  EXPECT_NE(Std(a.m_sSessionIdA), Std(b.m_sSessionIdA));
}

TEST_F(TransportTest, VirtualHostSplitsAtTheLastDot) {
  const struct {
    const char* pszUrl;
    bool bOk;
    const char *pszComp, *pszUser;
  } cases[] = {
      {"qztps://c1.u1.zemo/", true, "c1", "u1"},
      {"qztps://c1.x.u1.ZEMO/share", true, "c1.x", "u1"},
      {"qztps://.zemo/", false, "", ""},
  };
  for (const auto& c : cases) {
    QztpTransport t;
    QztpConnInfo ci;
    ci.m_sUrlA = c.pszUrl;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(t.PrepareTransport(ci, nullptr, err, sErr), c.bOk) << c.pszUrl;
    if (!c.bOk) {
      EXPECT_EQ(Std(sErr), "m_sToCompIdVirtA is empty");
      continue;
    }
    EXPECT_TRUE(t.m_bVirtHost);
    EXPECT_EQ(Std(t.m_sToCompIdVirtA), c.pszComp);
    EXPECT_EQ(Std(t.m_sToUserIdVirtA), c.pszUser);
  }
}

TEST_F(TransportTest, SequenceNumbersRunOnAcrossReconnects) {
  StartPlain();
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_resp.Port()));
  QztpTransport t;
  Prepare(t, proxy.Port());
  EXPECT_EQ(Echo(t, "a"), "a");
  EXPECT_EQ(Echo(t, "b"), "b");
  proxy.CutAll(zemo::test::EFaultCut::kClose);
  ASSERT_TRUE(proxy.Normal());
  EXPECT_EQ(Echo(t, "c"), "c");
  std::vector<std::string> seqnos;
  for (const auto& s : m_resp.Seen()) seqnos.push_back(s.headers.at("x-tav-seqno"));
  // The cut connection's request is sent again with its own number.
  ASSERT_GE(seqnos.size(), 3u);
  EXPECT_EQ(seqnos.front(), "1");
  EXPECT_EQ(seqnos.back(), "3");
  EXPECT_EQ(m_resp.Executed("Echo"), 3);
  EXPECT_EQ(t.m_nSeqNoReqIn, 4);
}

TEST_F(TransportTest, CutInTheMiddleOfATransactionCompletesItOnce) {
  StartPlain();
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_resp.Port()));
  std::atomic<bool> bCut{false};
  // The resend can be answered while the cutting call is still on its way
  // back; the proxy must outlive it.
  std::promise<void> cutReturned;
  m_resp.m_onExecute = [&](const std::string& sVerb) {
    if (sVerb == "Echo" && !bCut) {
      bCut = true;  // the verb ran; its answer never reaches the client
      proxy.CutAll(zemo::test::EFaultCut::kReset);
      cutReturned.set_value();
    }
  };
  QztpTransport t;
  Prepare(t, proxy.Port());
  EXPECT_EQ(Echo(t, "once"), "once");
  EXPECT_TRUE(bCut);
  if (bCut) cutReturned.get_future().wait();
  EXPECT_EQ(m_resp.Executed("Echo"), 1);  // the resend got the stored answer
  EXPECT_GE(proxy.Counts().nAccepted, 2);
}

TEST_F(TransportTest, PipelinedRequestsAnswerInOrderAndSurviveACut) {
  StartPlain();
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(m_resp.Port()));
  QztpTransport t;
  Prepare(t, proxy.Port());
  TavTermErr err;
  CStr sErr;
  for (int i = 0; i < 5; i++) {
    TavHttpTxn txn;
    txn.m_sSendBodyStrA = Tav("p" + std::to_string(i));
    ASSERT_TRUE(t.QztpReqStoreSend(txn, "Echo", "", err, sErr)) << Std(sErr);
  }
  for (int i = 0; i < 5; i++) {
    if (i == 2) {
      proxy.CutAll(zemo::test::EFaultCut::kClose);
      ASSERT_TRUE(proxy.Normal());
    }
    TavHttpTxn txn;
    ASSERT_TRUE(t.QztpRspRecvStore(txn, err, sErr)) << i << ": " << Std(sErr);
    EXPECT_EQ(Std(txn.m_sRecvBodyStrA), "p" + std::to_string(i));
  }
  EXPECT_EQ(m_resp.Executed("Echo"), 5);
}

TEST_F(TransportTest, AnAnswerWithAnotherSequenceNumberIsAnError) {
  StartPlain();
  QztpTransport t;
  Prepare(t, m_resp.Port());
  for (int nCase = 0; nCase < 2; nCase++) {
    m_resp.m_bOmitSeqNo = nCase == 0;
    m_resp.m_nSeqNoShift = nCase == 1 ? 5 : 0;
    TavTermErr err;
    const std::string sOut = Echo(t, "x", &err);
    EXPECT_EQ(sOut.rfind("ERR:", 0), 0u) << nCase;
    EXPECT_NE(sOut.find("does not match request"), std::string::npos) << sOut;
    EXPECT_EQ(err, kQzErrServer);
  }
  m_resp.m_bOmitSeqNo = false;
  m_resp.m_nSeqNoShift = 0;
  EXPECT_EQ(Echo(t, "y"), "y");  // the transport goes on afterwards
}

TEST_F(TransportTest, StatusesOfAPlainUrl) {
  StartPlain();
  const struct {
    int nStatus;
    TavErrType eErr;
  } cases[] = {{401, kQzErrAuthRejected},
               {403, kQzErrAuthRejected},
               {515, kQzErrServer},
               {525, kQzErrServer}};
  for (const auto& c : cases) {
    QztpTransport t;
    Prepare(t, m_resp.Port());
    m_resp.Force("Echo", {c.nStatus});
    TavTermErr err;
    const std::string sOut = Echo(t, "s", &err);
    EXPECT_EQ(sOut, "ERR:server: forced " + std::to_string(c.nStatus)) << c.nStatus;
    EXPECT_EQ(err, c.eErr) << c.nStatus;
  }
}

TEST_F(TransportTest, Status518WaitsAndSendsAgain) {
  StartPlain();
  QztpTransport t;
  Prepare(t, m_resp.Port());
  m_resp.Force("Echo", {518, 518});
  EXPECT_EQ(Echo(t, "late"), "late");
  EXPECT_EQ(m_resp.Count("/Echo"), 3);
  EXPECT_EQ(t.m_backoff.m_nLimitSec, 90);  // the longer limit was for one wait only
}

TEST_F(TransportTest, PingAnswered401IsNoSuccess) {
  StartPlain();
  QztpTransport t;
  Prepare(t, m_resp.Port());
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(t.Ping(err, sErr)) << Std(sErr);
  EXPECT_TRUE(t.m_bRetry);
  m_resp.Force("SimplePing", {401});
  EXPECT_FALSE(t.Ping(err, sErr));
  EXPECT_FALSE(t.m_bRetry);
  EXPECT_EQ(t.m_backoff.m_nLimitSec, 15);
  ASSERT_TRUE(t.Ping(err, sErr)) << Std(sErr);  // a good ping allows retries again
  EXPECT_TRUE(t.m_bRetry);
}

TEST_F(TransportTest, PingOfAnUnreachableComputerFailsAtOnce) {
  const int nPort = zemo::test::FreeLoopbackPort();
  QztpTransport t;
  Prepare(t, nPort);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(t.Ping(err, sErr));
  EXPECT_EQ(err, kQzErrConnectivity) << Std(sErr);
  EXPECT_FALSE(t.m_bRetry);
}

TEST_F(TransportTest, OutOfSyncConveyorIsDroppedAndTheCallGoesOn) {
  StartPlain();
  QztpTransport t;
  Prepare(t, m_resp.Port());
  TavTermErr err;
  CStr sErr;
  TavHttpTxn txn;
  ASSERT_TRUE(t.QztpReqStoreSend(txn, "Echo", "", err, sErr));
  EXPECT_EQ(Echo(t, "z"), "z");  // the pipelined answer is never collected
}

TEST_F(TransportTest, AnAddressUrlKeepsTheCertificateCheck) {
  zemo::test::CStandinCerts good, noIp;
  ASSERT_TRUE(good.Make());
  ASSERT_TRUE(noIp.Make("DNS:localhost"));
  ASSERT_TRUE(good.TrustForClients());
  ASSERT_TRUE(noIp.TrustForClients());
  {
    CQztpResponder resp;
    ASSERT_TRUE(resp.Start(&good));
    QztpTransport t;
    Prepare(t, resp.Port(), true);
    EXPECT_EQ(Echo(t, "tls"), "tls");
  }
  CQztpResponder resp;
  ASSERT_TRUE(resp.Start(&noIp));
  QztpTransport t;
  Prepare(t, resp.Port(), true);
  TavTermErr err;
  const std::string sOut = Echo(t, "tls", &err);
  EXPECT_EQ(sOut.rfind("ERR:Certificate check failed for 127.0.0.1: ", 0), 0u) << sOut;
  EXPECT_EQ(err, TavTErr_TlsFailure);
  QztpTransport ignoring;
  QztpConnInfo ci = Conn(resp.Port(), true);
  ci.m_bIgnoreBadCerts = true;
  CStr sErr;
  ASSERT_TRUE(ignoring.PrepareTransport(ci, nullptr, err, sErr));
  EXPECT_EQ(Echo(ignoring, "tls"), "tls");
}

TEST_F(TransportTest, ConnInfoLogFormHidesThePassword) {
  QztpConnInfo ci = Conn(1);
  ci.m_sPrivateKeyA = "KEY";
  const std::string s = Std(ci.StrA());
  EXPECT_EQ(s, "url=qztp://127.0.0.1:1/ userid=u1 pass=... hash(PrivateKey)=" +
                   Std(QzMd5HashAsHexStr("KEY")));
  EXPECT_EQ(s.find("pw1"), std::string::npos);
  EXPECT_EQ(Std(ci.GetPwd()), "pw1");
}

// A server that accepts and then never answers (a black hole between the
// two) gives an error within the connection's time-out, whether it went
// silent before the TLS handshake or on an open connection; never a hang.
// The bound of 10 times the time-out only catches a hang (a loaded
// machine under the sanitizers has taken over 3 times the time-out).
TEST_F(TransportTest, SilentServerFailsWithinTheConnectionTimeout) {
  StartPlain();
  constexpr int kTimeout = 1;
  for (const bool bOpenFirst : {false, true}) {
    SCOPED_TRACE(bOpenFirst ? "silent on an open connection" : "silent from the handshake on");
    zemo::test::CFaultProxy proxy;
    ASSERT_TRUE(proxy.Start(m_resp.Port()));
    QztpConnInfo ci = Conn(proxy.Port(), !bOpenFirst);
    ci.m_nTimeoutSec = kTimeout;
    QztpTransport t;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(t.PrepareTransport(ci, nullptr, err, sErr)) << Std(sErr);
    if (bOpenFirst) {
      ASSERT_EQ(Echo(t, "a"), "a");
    }
    proxy.BlackHole();
    const auto tStart = std::chrono::steady_clock::now();
    const std::string sGot = Echo(t, "b", &err);
    const auto nTook = std::chrono::steady_clock::now() - tStart;
    EXPECT_EQ(sGot.rfind("ERR:", 0), 0u) << sGot;
    EXPECT_TRUE(err == kQzErrConnectivity || err == kQzErrDisconnected) << err << " " << sGot;
    EXPECT_LT(nTook, std::chrono::seconds(10 * kTimeout)) << "the transport hung: " << sGot;
    EXPECT_GT(proxy.Counts().nSwallowed, 0) << "nothing reached the silent server";
  }
}

}  // namespace
