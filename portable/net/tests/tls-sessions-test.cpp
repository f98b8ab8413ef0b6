// tls-sessions-test.cpp: the client session store: the 256 limit, replacing,
// ageing, removal, one store per context, and resumption of a session from
// a real handshake.
#include "portable/net/tav-tls-sessions.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "portable/net/tav-tls-lib.h"
#include "portable/net/tests/tls-lib-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;

// Records every session OpenSSL frees, through an ex-data slot whose free
// function runs when the last reference goes.
std::set<SSL_SESSION*> g_freed;

// OpenSSL calls this while it frees a session, and the address goes into g_freed, where Freed()
// looks it up. That is how the tests see that a store gave up its reference, since a freed session
// may not be read any more. Most of the work follows one path: NewSession makes a session,
// AddReplaceSession takes over its reference, and the test then compares the store's content with
// g_freed. The last two tests use the stores kept per SSL_CTX instead and hold
// g_SSLSessionCacheLock around them.
void OnSessionFree(void* pParent, void*, CRYPTO_EX_DATA*, int, long, void*) {
  g_freed.insert(static_cast<SSL_SESSION*>(pParent));
}

// Tests hand the reference they get from NewSession to the store and do not free it themselves; a
// second free would break the count.
class TlsSessionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Once per suite, because every call registers a further slot with its own free function.
    s_nSlot = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, nullptr, &OnSessionFree);
  }
  // OpenSSL may reuse the address of a freed session, so an entry left by an earlier test could
  // make a live session look freed.
  void SetUp() override { g_freed.clear(); }
  void TearDown() override { m_store.RemoveAllSessions(); }

  // A session created at `nTime` (seconds since the epoch).
  static SSL_SESSION* NewSession(int64_t nTime) {
    SSL_SESSION* p = SSL_SESSION_new();
    // OnSessionFree ignores the value stored here and takes the session from its parent argument.
    SSL_SESSION_set_ex_data(p, s_nSlot, p);
    SSL_SESSION_set_time(p, static_cast<long>(nTime));
    return p;
  }
  static CStr Key(int n) {
    CStr s;
    s.Format("host%d:10.0.0.1:443", n);
    return s;
  }
  bool Freed(SSL_SESSION* p) const { return g_freed.count(p) != 0; }

  static inline int s_nSlot = -1;
  TavSSLSessionStore m_store;
};

// The loop makes 257 additions, one more than the limit, so adding key 256 pushes out key 0 and
// nothing else. All sessions carry the same time, which leaves the order of adding to decide.
TEST_F(TlsSessionsTest, FullStoreEvictsTheOldestKey) {
  std::vector<SSL_SESSION*> arr;
  for (int i = 0; i <= 256; i++) {
    arr.push_back(NewSession(1000));
    m_store.AddReplaceSession(Key(i), arr.back());
  }
  EXPECT_EQ(256u, m_store.GetCount());
  EXPECT_EQ(nullptr, m_store.GetSession(Key(0)));
  EXPECT_TRUE(Freed(arr[0]));
  EXPECT_EQ(1u, g_freed.size());
  EXPECT_EQ(arr[1], m_store.GetSession(Key(1)));
  EXPECT_EQ(arr[256], m_store.GetSession(Key(256)));
}

TEST_F(TlsSessionsTest, ReplacingFreesTheOldSessionAndRenewsTheKey) {
  // Fills the store exactly to its limit. Replacing a key that is already there must then evict
  // nothing, so the count stays at 256.
  for (int i = 0; i < 256; i++) m_store.AddReplaceSession(Key(i), NewSession(1000));
  SSL_SESSION* pOld = m_store.GetSession(Key(0));
  // Made while pOld is still alive, so the two cannot share an address and Freed(pOld) is clear.
  SSL_SESSION* pNew = NewSession(1000);
  m_store.AddReplaceSession(Key(0), pNew);
  EXPECT_TRUE(Freed(pOld));
  EXPECT_EQ(256u, m_store.GetCount());
  EXPECT_EQ(pNew, m_store.GetSession(Key(0)));
  // Key 0 is the newest now, so key 1 goes first.
  m_store.AddReplaceSession(Key(999), NewSession(1000));
  EXPECT_EQ(pNew, m_store.GetSession(Key(0)));
  EXPECT_EQ(nullptr, m_store.GetSession(Key(1)));

  // The same session handed again comes with its own new reference.
  SSL_SESSION_up_ref(pNew);
  // The store drops the reference it held and keeps the one passed in, so the count goes from 2 to
  // 1. Without the extra reference that drop would free a session which is still stored.
  m_store.AddReplaceSession(Key(0), pNew);
  EXPECT_FALSE(Freed(pNew));
  // This drops the last reference; if the replacement had leaked one, pNew would not be freed
  // here.
  m_store.RemoveSession(Key(0));
  EXPECT_TRUE(Freed(pNew));
}

// The steps share one store and its clock, so their order counts. The skipped look at t0 + 100
// does not restart the clock, or t0 + 150 would come too early as well. C is 250 s old at t0 + 150
// and stays, 350 s old at t0 + 250 when no scan runs, and 400 s old at t0 + 300 when it goes.
TEST_F(TlsSessionsTest, AgeingRunsEvery150SecondsAndStopsAtTheFirstYoungSession) {
  const int64_t t0 = 1'000'000;
  // Stored oldest first.
  SSL_SESSION* pA = NewSession(t0 - 400);
  SSL_SESSION* pB = NewSession(t0 - 350);
  SSL_SESSION* pC = NewSession(t0 - 100);
  m_store.AddReplaceSession(Key(1), pA);
  m_store.AddReplaceSession(Key(2), pB);
  m_store.AddReplaceSession(Key(3), pC);
  struct Step {
    const char* pszLabel;
    int64_t t;
    size_t nLeft;
  };
  const Step steps[] = {
      {"first call only starts the clock, old sessions stay", t0, 3},
      {"100 s later: too early", t0 + 100, 3},
      {"150 s later: A and B are old, C (250 s) stops the scan", t0 + 150, 1},
      {"100 s after that look: too early although C is old now", t0 + 250, 1},
      {"150 s after it: C goes", t0 + 300, 0},
  };
  for (const Step& step : steps) {
    m_store.RemoveOldSessions(CTime(step.t));
    EXPECT_EQ(step.nLeft, m_store.GetCount()) << step.pszLabel;
  }
  EXPECT_TRUE(Freed(pA) && Freed(pB) && Freed(pC));
}

TEST_F(TlsSessionsTest, AgeingRemovesOldestFirstUpToAYoungOne) {
  const int64_t t = 2'000'000;
  SSL_SESSION* pOld1 = NewSession(t - 400);
  SSL_SESSION* pYoung = NewSession(t - 10);
  SSL_SESSION* pOld2 = NewSession(t - 500);
  m_store.AddReplaceSession(Key(1), pOld1);
  m_store.AddReplaceSession(Key(2), pYoung);
  m_store.AddReplaceSession(Key(3), pOld2);  // old, but stored after the young one
  // The first call only starts the clock. The second comes exactly 150 s later and scans, when the
  // ages are 400, 10 and 500 s in the order of storing.
  m_store.RemoveOldSessions(CTime(t - 150));
  m_store.RemoveOldSessions(CTime(t));
  EXPECT_TRUE(Freed(pOld1));
  EXPECT_FALSE(Freed(pYoung));
  EXPECT_FALSE(Freed(pOld2)) << "the scan stops at the first young session";
  EXPECT_EQ(2u, m_store.GetCount());
}

TEST_F(TlsSessionsTest, RemovalOfUnknownKeysAndOfEverything) {
  m_store.RemoveAllSessions();
  // An unknown key is no error on an empty store; the same key is tried again below with two
  // sessions stored, and both must stay.
  m_store.RemoveSession("nobody:1.2.3.4:1");
  EXPECT_EQ(0u, m_store.GetCount());
  SSL_SESSION* pA = NewSession(1);
  SSL_SESSION* pB = NewSession(1);
  m_store.AddReplaceSession(Key(1), pA);
  m_store.AddReplaceSession(Key(2), pB);
  m_store.RemoveSession("nobody:1.2.3.4:1");
  EXPECT_EQ(2u, m_store.GetCount());
  m_store.RemoveAllSessions();
  EXPECT_EQ(0u, m_store.GetCount());
  EXPECT_TRUE(Freed(pA) && Freed(pB));
}

TEST_F(TlsSessionsTest, OneStorePerContext) {
  SSL_CTX* pA = SSL_CTX_new(TLS_client_method());
  SSL_CTX* pB = SSL_CTX_new(TLS_client_method());
  // GetSSLSessionStore returns a reference, so the lock covers the use of the store as well as the
  // lookup.
  QzCritSecLock lock(g_SSLSessionCacheLock, "TlsSessionsTest");
  TavSSLSessionStore& storeA = GetSSLSessionStore(pA);
  EXPECT_EQ(&storeA, &GetSSLSessionStore(pA));
  EXPECT_NE(&storeA, &GetSSLSessionStore(pB));
  SSL_SESSION* p = NewSession(1);
  storeA.AddReplaceSession(Key(1), p);
  EXPECT_EQ(p, GetSSLSessionStore(pA).GetSession(Key(1)));
  EXPECT_EQ(nullptr, GetSSLSessionStore(pB).GetSession(Key(1)));
  // TearDown empties only m_store, so this store is emptied here, under the lock and before its
  // context is freed.
  storeA.RemoveAllSessions();
  SSL_CTX_free(pA);
  SSL_CTX_free(pB);
}

TEST_F(TlsSessionsTest, StoredSessionOfARealHandshakeResumes) {
  // A TLS 1.2 session is complete when the handshake ends, so it can be stored right after it. TLS
  // 1.3 sends its tickets later.
  SSL_CTX* pServerCtx = zemo::test::MakeServerContext(TLS1_2_VERSION);
  SSL_CTX* pClientCtx = nullptr;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(OpenSSL_Init_Context(pClientCtx, false, nullptr, err, sErr));
  // With caching for the server side only, OpenSSL does not cache this client's sessions, and the
  // second run has to get its session from the store.
  SSL_CTX_set_session_cache_mode(pClientCtx, SSL_SESS_CACHE_SERVER);
  const CStr sKey = "localhost:127.0.0.1:443";
  // The first run finds no stored session, does a full handshake and stores the result; the second
  // finds it and must resume.
  for (int nRun = 0; nRun < 2; nRun++) {
    SCOPED_TRACE(nRun == 0 ? "full handshake" : "resumed");
    SSL* pClient = SSL_new(pClientCtx);
    SSL* pServer = SSL_new(pServerCtx);
    {
      QzCritSecLock lock(g_SSLSessionCacheLock, "TlsSessionsTest");
      if (SSL_SESSION* pStored = GetSSLSessionStore(pClientCtx).GetSession(sKey)) {
        // SSL_set_session takes a reference of its own, so the store keeps the one it has.
        ASSERT_EQ(1, SSL_set_session(pClient, pStored));
      }
    }
    ASSERT_TRUE(zemo::test::MemoryHandshake(pClient, pServer));
    EXPECT_EQ(nRun == 1, SSL_session_reused(pClient) == 1);
    if (!SSL_session_reused(pClient)) {
      QzCritSecLock lock(g_SSLSessionCacheLock, "TlsSessionsTest");
      // SSL_get1_session raises the reference count, and the store takes over that reference. One
      // borrowed from the connection would be lost with SSL_free below.
      GetSSLSessionStore(pClientCtx).AddReplaceSession(sKey, SSL_get1_session(pClient));
    }
    // A connection freed without a shutdown spoils its session.
    SSL_set_shutdown(pClient, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_set_shutdown(pServer, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(pClient);
    SSL_free(pServer);
  }
  {
    QzCritSecLock lock(g_SSLSessionCacheLock, "TlsSessionsTest");
    GetSSLSessionStore(pClientCtx).RemoveAllSessions();
  }
  OpenSSL_Context_Free(pClientCtx);
  SSL_CTX_free(pServerCtx);
}

}  // namespace
