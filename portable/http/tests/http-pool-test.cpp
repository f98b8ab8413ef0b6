// http-pool-test.cpp: the connection pool: last-in-first-out reuse, the
// maximum, idle expiry on an injected clock, and the keys that keep TLS
// and plain connections and different users' connections apart.
#include <unistd.h>

#include <gtest/gtest.h>

#include "portable/http/tav-http-pool.h"
#include "portable/sys/tav-time.h"
#include "testsupport/peer-process.h"

using CStr = TAV::CStringT<char>;
using CConnPtr = TAV::CTavAutoPtr<TavHttpConnection>;

namespace {

int64_t g_nFakeNow = 1700000000;
int64_t FakeNow() { return g_nFakeNow; }

// A loopback listener whose backlog completes the connects; nothing is
// ever read, which is all a parked connection needs.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fd = zemo::test::ListenLoopback(64, m_nPort);
    ASSERT_GE(m_fd, 0);
    TavSetCurrentTimeSource(&FakeNow);
  }
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    if (m_fd >= 0) close(m_fd);
  }

  TavHttpConnectoid Target(const char* pszUser = "", const char* pszPassword = "") const {
    TavHttpConnectoid t;
    t.m_sHostA = "127.0.0.1";
    t.m_nPort = m_nPort;
    t.m_sUserIdA = pszUser;
    t.m_sPasswordA = pszPassword;
    return t;
  }
  // A connected connection for `target`.
  CConnPtr Connected(TavHttpConnectoid target) {
    CConnPtr p(new TavHttpConnection);
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(p->ConnectHttp(target, nullptr, err, sErr)) << static_cast<const char*>(sErr);
    return p;
  }

  int m_fd = -1;
  int m_nPort = 0;
};

TEST_F(PoolTest, ReusesTheMostRecentlyParkedFirst) {
  TavHttpConnectionPool pool;
  CConnPtr p1 = Connected(Target());
  CConnPtr p2 = Connected(Target());
  TavHttpConnection* pFirst = p1;
  TavHttpConnection* pSecond = p2;
  pool.PutConnection(Target(), p1);
  pool.PutConnection(Target(), p2);
  EXPECT_FALSE(p1);
  EXPECT_EQ(pool.GetTotalCount(), 2);

  CConnPtr p;
  ASSERT_TRUE(pool.FindConnection(Target(), p));
  EXPECT_EQ(static_cast<TavHttpConnection*>(p), pSecond);
  ASSERT_TRUE(pool.FindConnection(Target(), p));
  EXPECT_EQ(static_cast<TavHttpConnection*>(p), pFirst);
  EXPECT_TRUE(p->IsConnected());
  EXPECT_FALSE(pool.FindConnection(Target(), p));
  EXPECT_EQ(static_cast<TavHttpConnection*>(p), pFirst);  // untouched
  EXPECT_EQ(pool.GetTotalCount(), 0);
}

TEST_F(PoolTest, RefusesWhatItCannotKeep) {
  TavHttpConnectionPool pool;
  CConnPtr pIdle(new TavHttpConnection);
  pool.PutConnection(Target(), pIdle);
  EXPECT_FALSE(pIdle);
  EXPECT_EQ(pool.GetTotalCount(), 0);

  pool.SetMaxConnections(2);
  for (int i = 0; i < 3; ++i) {
    CConnPtr p = Connected(Target());
    pool.PutConnection(Target(), p);
    EXPECT_FALSE(p);
  }
  EXPECT_EQ(pool.GetTotalCount(), 2);

  TavHttpConnectionPool none;
  none.SetMaxConnections(0);
  CConnPtr p = Connected(Target());
  none.PutConnection(Target(), p);
  EXPECT_EQ(none.GetTotalCount(), 0);
}

TEST_F(PoolTest, ConnectionOfAnotherUserIsNotParkedUnderThisTarget) {
  TavHttpConnectionPool pool;
  CConnPtr p = Connected(Target("alice", "secret-a"));
  pool.PutConnection(Target("bob", "secret-b"), p);
  EXPECT_FALSE(p);
  EXPECT_EQ(pool.GetTotalCount(), 0);
}

TEST_F(PoolTest, KeysSeparateTlsCredentialsAndCertificates) {
  struct Case {
    const char* pszLabel;
    void (*pfnChange)(TavHttpConnectoid&);
    bool bSameKey;
  };
  const Case cases[] = {
      {"path only", [](TavHttpConnectoid& t) { t.m_sUrlA = "http://127.0.0.1/other"; }, true},
      {"tls flag", [](TavHttpConnectoid& t) { t.m_bSSL = true; }, false},
      {"password", [](TavHttpConnectoid& t) { t.m_sPasswordA = "pw2"; }, false},
      {"user id", [](TavHttpConnectoid& t) { t.m_sUserIdA = "u2"; }, false},
      // "u:x" + "pw" must not meet "u" + "x:pw" whatever the separator.
      {"colon moved",
       [](TavHttpConnectoid& t) {
         t.m_sUserIdA = "u:x";
         t.m_sPasswordA = "pw";
       },
       false},
      {"client certificate", [](TavHttpConnectoid& t) { t.m_sClientCertA = "/c.pem"; }, false},
      {"certificate check", [](TavHttpConnectoid& t) { t.m_bSkipCertCheck = true; }, false},
      {"connect address", [](TavHttpConnectoid& t) { t.m_sConnectAddrA = "10.0.0.1"; }, false},
  };
  TavHttpConnectoid base = Target("u", "x:pw");
  for (const Case& c : cases) {
    TavHttpConnectoid other = Target("u", "x:pw");
    c.pfnChange(other);
    EXPECT_EQ(TavHttpConnectionPool::MakeKey(base) == TavHttpConnectionPool::MakeKey(other),
              c.bSameKey)
        << c.pszLabel;
  }
}

TEST_F(PoolTest, PlainConnectionIsNeverHandedOutForTls) {
  TavHttpConnectionPool pool;
  CConnPtr p = Connected(Target());
  pool.PutConnection(Target(), p);
  TavHttpConnectoid tls = Target();
  tls.m_bSSL = true;
  CConnPtr pOut;
  EXPECT_FALSE(pool.FindConnection(tls, pOut));
  EXPECT_FALSE(pool.FindConnection(Target("u", "pw"), pOut));
  EXPECT_TRUE(pool.FindConnection(Target(), pOut));
}

TEST_F(PoolTest, CleanupDropsIdleAndDeadConnections) {
  TavHttpConnectionPool pool;
  CConnPtr pOld = Connected(Target("old", ""));
  pool.PutConnection(Target("old", ""), pOld);
  g_nFakeNow += 2;
  CConnPtr pNew = Connected(Target());
  pool.PutConnection(Target(), pNew);
  ASSERT_EQ(pool.GetTotalCount(), 2);

  g_nFakeNow += 599;  // the old one idled 601 seconds, the new one 599
  pool.CleanupOld();
  EXPECT_EQ(pool.GetTotalCount(), 1);
  CConnPtr p;
  EXPECT_FALSE(pool.FindConnection(Target("old", ""), p));
  ASSERT_TRUE(pool.FindConnection(Target(), p));

  // A connection that died while parked goes at the next clean-up.
  TavHttpConnection* pRaw = p;
  pool.PutConnection(Target(), p);
  pRaw->DisconnectSilent();
  pool.CleanupOld();
  EXPECT_EQ(pool.GetTotalCount(), 0);
  EXPECT_FALSE(pool.FindConnection(Target(), p));
}

TEST_F(PoolTest, GetConnectionKeepsAFittingOneAndParksAnother) {
  TavHttpConnectionPool pool;
  CConnPtr p = Connected(Target("alice", "a"));
  TavHttpConnection* pAlice = p;
  bool bFromPool = true;
  pool.GetConnection(Target("alice", "a"), p, bFromPool);
  EXPECT_FALSE(bFromPool);
  EXPECT_EQ(static_cast<TavHttpConnection*>(p), pAlice);

  pool.GetConnection(Target("bob", "b"), p, bFromPool);
  EXPECT_FALSE(bFromPool);
  ASSERT_TRUE(p);
  EXPECT_NE(static_cast<TavHttpConnection*>(p), pAlice);
  EXPECT_FALSE(p->IsConnected());
  EXPECT_EQ(pool.GetTotalCount(), 1);

  pool.GetConnection(Target("alice", "a"), p, bFromPool);
  EXPECT_TRUE(bFromPool);
  EXPECT_EQ(static_cast<TavHttpConnection*>(p), pAlice);
}

}  // namespace
