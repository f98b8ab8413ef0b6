// http-scram-test.cpp: the SCRAM scheme "TavAuth" over HTTP. The client
// and server halves pass real header values to each other; the session
// table runs under an injected clock (idle expiry, another peer address,
// replays, wrong proofs, its size bound); the server authentication looks
// verifiers up, answers unknown users like wrong passwords and counts
// failed logins; and our HTTP client logs in to our HTTP server (offering
// Digest beside TavAuth) in one connection, across connections and from a
// second loopback address.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <string>

#include "http-fixture-server.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-scram.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tests/server-test-log.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The realm is also part of the Digest secret that GetAuth computes, so both schemes have to use
// this one value.
constexpr const char* kRealm = "Zemo Server";
// The kind that comes with a false return when the exchange merely needs another step. The tests
// use it to tell "not finished" from a refusal.
constexpr TavErrType kPending = static_cast<TavErrType>(12);

// alice's verifier (password "secret-pw"), made once.
const TavAuthStoredData& AliceVerifier() {
  // A static local is initialized once even when several threads arrive together, which matters
  // because GetAuth calls this from server threads too. Deriving the keys takes 4096 iterations,
  // so repeating it for each login would slow the tests.
  static const TavAuthStoredData s_data = [] {
    TavAuthStoredData data;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(
        data.GenerateForPassword("secret-pw", TavAuthStoredData::enSCRAM_SHA256, 4096, err, sErr));
    return data;
  }();
  return s_data;
}

// The one "tavauth" record of a header value, with the map it lives in.
struct CParsed {
  // Pass true for an "Authorization" value sent by a client and false for a challenge or final
  // message sent by a server. Get returns a reference into the map, so keep the object alive while
  // the record is in use.
  CParsed(const CStr& sValue, bool bCredentials) {
    enTavAuthMethod eChosen = TavAuth_None;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(TavHttpGetAuthMethod(sValue, methods, bCredentials, eChosen, err, sErr))
        << S(sValue) << ": " << S(sErr);
    EXPECT_EQ(eChosen, TavAuth_TavAuth) << S(sValue);
  }
  const QzAuthMethod& Get() { return methods["tavauth"]; }
  QzAuthMethodMap methods;
};

// Global because the time source is installed as a plain function pointer, which has no place for
// a fixture object.
std::atomic<int64_t> g_nNow{0};
int64_t FakeNow() { return g_nNow.load(); }

// ---------------------------------------------------------------------------
// The two halves and the session table, under the injected clock

class ScramHalvesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later than every session any earlier test left, so they all expire.
    g_nNow = std::max<int64_t>(g_nNow.load(), time(nullptr)) + 3600;
    // Install the clock before the cleanup, since the cleanup has to judge ages by the advanced
    // time; the hour added above is far beyond the idle limit.
    TavSetCurrentTimeSource(&FakeNow);
    TavHttpScramAuthServer::CleanupExpiredSessions();
    ASSERT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 0u);
  }
  void TearDown() override {
    // Expire this test's sessions while the fake clock still runs. They carry its timestamps,
    // which may lie ahead of the real time that nullptr brings back.
    g_nNow += 3600;
    TavHttpScramAuthServer::CleanupExpiredSessions();
    TavSetCurrentTimeSource(nullptr);
  }

  // bStore decides where an exchange lives: in the server object alone, as for one connection, or
  // in the shared session table, where other server objects can find it.
  static void Setup(TavHttpScramAuthServer& server, bool bStore) {
    server.SetRealm(kRealm);
    server.SetStoreSessionsBetweenConnections(bStore);
  }

  // Runs `sValue` ("Authorization") through `server` as a request from
  // `pszHost`; hands in alice's verifier when it is asked for.
  bool Deliver(TavHttpScramAuthServer& server, const CStr& sValue, const char* pszHost) {
    CParsed parsed(sValue, true);
    bool bNeedsVerifier = false;
    // This returns true when a request is fully accepted. The client's first message therefore
    // returns false with kPending and asks for the verifier.
    const bool bOk = server.ParseClientRequest(parsed.Get(), pszHost, m_bStartOver, bNeedsVerifier,
                                               m_sUser, m_sAccount, m_err, m_sErr);
    if (!bOk && m_err == kPending && bNeedsVerifier) {
      const TavAuthStoredData& v = AliceVerifier();
      // m_keys holds two keys of equal length, one after the other, and the server takes them
      // separately.
      const int nHalf = v.m_keys.GetLength() / 2;
      // This must happen before Answer asks for the response header, because the challenge carries
      // the salt and the iteration count.
      server.SetUserAuthInfo("acct-alice", v.GetAlgorithm(), v.m_salt,
                             static_cast<uint32_t>(v.m_iterations), v.m_keys.Left(nHalf),
                             v.m_keys.Mid(nHalf));
    }
    return bOk;
  }
  // The client's next "Authorization" value through the server.
  bool Send(TavHttpScramAuthClient& client, TavHttpScramAuthServer& server,
            const char* pszHost = "127.0.0.1", const char* pszPassword = "secret-pw") {
    // The value is kept in m_sLastValue so that a test can deliver the very same header again as a
    // replay.
    EXPECT_TRUE(client.GetAuthRequestHeader("alice", pszPassword, m_sLastValue, m_err, m_sErr));
    return Deliver(server, m_sLastValue, pszHost);
  }
  // The server's due header back to the client; true when the client
  // verified a final message.
  bool Answer(TavHttpScramAuthServer& server, TavHttpScramAuthClient& client) {
    CTavHttpHeaders headers;
    EXPECT_TRUE(server.GetAuthResponseHeader(headers, m_err, m_sErr));
    CStr sValue = headers.GetInHeader("WWW-Authenticate");
    // A challenge and a final message travel in different headers. When neither is present there
    // is nothing for the client to check, and the result is false with m_err and m_sErr as the
    // header call left them.
    if (sValue.IsEmpty()) sValue = headers.GetInHeader("x-tav-auth-finalmessage");
    if (sValue.IsEmpty()) return false;
    CParsed parsed(sValue, false);
    return client.ParseServerResponse(parsed.Get(), m_err, m_sErr);
  }
  // A whole login: the realm challenge, the first message and its
  // challenge, the final message and the server's final message.
  void Login(TavHttpScramAuthClient& client, TavHttpScramAuthServer& server,
             const char* pszHost = "127.0.0.1") {
    // Written by hand in place of the server's first 401, as the server object is not asked before
    // the client has something to send.
    CParsed challenge(CStr("TavAuth realm=\"") + kRealm + "\"", false);
    EXPECT_FALSE(client.ParseServerResponse(challenge.Get(), m_err, m_sErr));
    EXPECT_EQ(S(m_sErr), "[TavAuth: sending first client message]");
    // The first message names the user but proves nothing yet, so the server answers with a
    // pending state and a challenge.
    EXPECT_FALSE(Send(client, server, pszHost));
    EXPECT_EQ(m_err, kPending) << S(m_sErr);
    EXPECT_EQ(S(m_sUser), "alice");
    EXPECT_TRUE(server.WantsToSendResponse());
    EXPECT_FALSE(Answer(server, client));
    EXPECT_EQ(S(m_sErr), "[TavAuth: sending final client message]");
    // A fatal assertion leaves just this function, which is why callers wrap Login in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Send(client, server, pszHost)) << S(m_sErr);
    // The account comes from the verifier data that Deliver hands in, not from the name the client
    // sent; the two differ on purpose.
    EXPECT_EQ(S(m_sAccount), "acct-alice");
    EXPECT_EQ(server.GetState(), TavScramAuthServer::enClientVerified);
    ASSERT_TRUE(Answer(server, client)) << S(m_sErr);
    EXPECT_EQ(client.GetState(), TavScramAuthClient::enServerVerified);
  }
  // One re-authenticated request, verified both ways.
  bool Again(TavHttpScramAuthClient& client, TavHttpScramAuthServer& server,
             const char* pszHost = "127.0.0.1") {
    // A refused request skips the answer. Unlike Login, this takes a single header in each
    // direction, because the session already exists.
    return Send(client, server, pszHost) && Answer(server, client);
  }

  bool m_bStartOver = false;
  CStr m_sUser, m_sAccount, m_sLastValue;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ScramHalvesTest, OneConnectionLoginAndReauthentication) {
  TavHttpScramAuthClient client;
  TavHttpScramAuthServer server;
  Setup(server, false);
  ASSERT_NO_FATAL_FAILURE(Login(client, server));
  EXPECT_EQ(S(m_sLastValue).rfind("TavAuth sid=\"" + S(client.GetSessionId()) + "\",data=\"", 0),
            0u);
  EXPECT_EQ(client.GetSessionId().GetLength(), 22);
  // Several rounds, since each one has to build on the state left by the round before.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(Again(client, server)) << i << ": " << S(m_sErr);
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 0u) << "nothing stored";

  // The same header twice is a replay.
  ASSERT_TRUE(Send(client, server));
  // The header was valid a moment ago, and the repeat alone makes it fail.
  EXPECT_FALSE(Deliver(server, m_sLastValue, "127.0.0.1"));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: protocol error");

  // A final message under another session id gets a new one, which the
  // client does not take for its own.
  TavHttpScramAuthClient other;
  TavHttpScramAuthServer fresh;
  Setup(fresh, false);
  ASSERT_NO_FATAL_FAILURE(Login(other, fresh));
  CStr sValue;
  ASSERT_TRUE(other.GetAuthRequestHeader("alice", "secret-pw", sValue, m_err, m_sErr));
  sValue.Replace(other.GetSessionId(), "AAAAAAAAAAAAAAAAAAAAAA");
  // This server does not store sessions and works with the exchange it holds itself, so the
  // foreign id does not stop the request from being accepted.
  ASSERT_TRUE(Deliver(fresh, sValue, "127.0.0.1")) << S(m_sErr);
  EXPECT_FALSE(Answer(fresh, other));
  EXPECT_EQ(S(m_sErr), "Session expired");
}

TEST_F(ScramHalvesTest, StoredSessionsAcrossConnectionsAndHosts) {
  TavHttpScramAuthClient client;
  // Each server object plays one connection. Because all three store their sessions, they can meet
  // through the shared table.
  TavHttpScramAuthServer first, second, third;
  Setup(first, true);
  Setup(second, true);
  Setup(third, true);
  ASSERT_NO_FATAL_FAILURE(Login(client, first));
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 1u);
  EXPECT_TRUE(Again(client, second)) << "another connection of the same host: " << S(m_sErr);
  EXPECT_TRUE(Again(client, first)) << S(m_sErr);

  // The session is tied to the address it was opened from. A valid header from another address is
  // refused and also removes the session.
  EXPECT_FALSE(Send(client, third, "127.0.0.2"));
  EXPECT_EQ(S(m_sErr), "Session expired");
  EXPECT_TRUE(m_bStartOver);
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 0u) << "the session is gone";
  // The original host has lost the session as well, so the client must log in anew rather than
  // retry.
  EXPECT_FALSE(Send(client, first, "127.0.0.1"));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: reauth");
  EXPECT_TRUE(m_bStartOver);

  // The client starts over from the new host.
  ASSERT_NO_FATAL_FAILURE(Login(client, third, "127.0.0.2"));
  EXPECT_TRUE(Again(client, third, "127.0.0.2"));
}

TEST_F(ScramHalvesTest, IdleSessionsExpire) {
  TavHttpScramAuthClient client;
  TavHttpScramAuthServer server, other;
  Setup(server, true);
  Setup(other, true);
  ASSERT_NO_FATAL_FAILURE(Login(client, server));
  // Four uses 30 seconds apart make 120 seconds in total, so the session survives just because
  // each use restarts its idle time.
  for (int i = 0; i < 4; i++) {
    g_nNow += 30;
    EXPECT_TRUE(Again(client, server)) << "used every 30 seconds: " << S(m_sErr);
  }
  // 59 idle seconds are still allowed, and the cleanup keeps the session; the next second makes it
  // 60 and ends it.
  g_nNow += 59;
  TavHttpScramAuthServer::CleanupExpiredSessions();
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 1u);
  g_nNow += 1;
  // Sent through the second server object, which holds no exchange of its own and depends on the
  // table.
  EXPECT_FALSE(Send(client, other));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: reauth");
  EXPECT_TRUE(m_bStartOver);
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 0u);
}

TEST_F(ScramHalvesTest, ReplayedHeaderIsRefused) {
  TavHttpScramAuthClient client;
  TavHttpScramAuthServer server, replayer;
  Setup(server, true);
  Setup(replayer, true);
  ASSERT_NO_FATAL_FAILURE(Login(client, server));
  const CStr sFinal = m_sLastValue;  // state 8 now
  // The replay arrives on another connection and is still recognised, because what was already
  // used is kept with the stored session.
  EXPECT_FALSE(Deliver(replayer, sFinal, "127.0.0.1"));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: protocol error");
  // The replay ended the session; the client's next request starts over.
  EXPECT_FALSE(Send(client, server));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: reauth");

  // A re-authentication replayed while the exchange is in state 6 (no
  // final message built yet).
  ASSERT_NO_FATAL_FAILURE(Login(client, server));
  // Send without Answer leaves the server verified but with its final message not yet built, the
  // point at which this replay must be caught too.
  ASSERT_TRUE(Send(client, server));
  EXPECT_EQ(server.GetState(), TavScramAuthServer::enClientVerified);
  EXPECT_FALSE(Deliver(replayer, m_sLastValue, "127.0.0.1"));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: protocol error");
}

// The fault: only the latest header was refused, so the header of an
// earlier request was accepted again once a later one had come.
TEST_F(ScramHalvesTest, OlderVerifiedHeadersAreReplaysToo) {
  // Both storage modes are covered, as the record of used headers must work in the server object
  // as well as in the table.
  for (const bool bStore : {false, true}) {
    SCOPED_TRACE(bStore ? "stored sessions" : "one connection");
    TavHttpScramAuthClient client;
    TavHttpScramAuthServer server;
    Setup(server, bStore);
    ASSERT_NO_FATAL_FAILURE(Login(client, server));
    const CStr sFirst = m_sLastValue;
    ASSERT_TRUE(Again(client, server)) << S(m_sErr);
    const CStr sSecond = m_sLastValue;
    // After this third request both saved headers are older than the latest accepted one.
    ASSERT_TRUE(Again(client, server)) << S(m_sErr);
    for (const CStr* pOld : {&sFirst, &sSecond}) {
      EXPECT_FALSE(Deliver(server, *pOld, "127.0.0.1"));
      // A stored session ends with the first replay; the next finds none.
      const bool bEnded = bStore && pOld != &sFirst && S(m_sErr) == "SCRAM Auth: reauth";
      EXPECT_TRUE(bEnded || S(m_sErr) == "SCRAM Auth: protocol error") << S(m_sErr);
    }
  }
}

TEST_F(ScramHalvesTest, WrongProofAndCancelling) {
  TavHttpScramAuthClient client;
  TavHttpScramAuthServer server;
  Setup(server, true);
  CParsed challenge(CStr("TavAuth realm=\"") + kRealm + "\"", false);
  client.ParseServerResponse(challenge.Get(), m_err, m_sErr);
  // The wrong password makes no difference yet: the first message carries no proof, and the server
  // answers with its usual challenge.
  EXPECT_FALSE(Send(client, server, "127.0.0.1", "wrong-pw"));
  EXPECT_FALSE(Answer(server, client));
  // This message carries the proof made from the wrong password, so the refusal comes here.
  EXPECT_FALSE(Send(client, server, "127.0.0.1", "wrong-pw"));
  EXPECT_EQ(S(m_sErr), "Wrong password");
  EXPECT_EQ(server.GetState(), TavScramAuthServer::enClientRejected);
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 0u);
  // A rejected exchange leaves the table at once, so the same session cannot be used for a second
  // guess; the answer is to start over.
  EXPECT_FALSE(Deliver(server, m_sLastValue, "127.0.0.1"));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: reauth");

  // Sessions of an account go whatever user name opened them.
  TavHttpScramAuthClient a, b;
  TavHttpScramAuthServer sa, sb;
  Setup(sa, true);
  Setup(sb, true);
  ASSERT_NO_FATAL_FAILURE(Login(a, sa));
  ASSERT_NO_FATAL_FAILURE(Login(b, sb));
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 2u);
  // The argument is the account from the verifier data and not the login name "alice"; both
  // sessions belong to it and go together.
  TavHttpScramAuthServer::CancelAllSessionsOfUser("acct-alice");
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(), 0u);
  EXPECT_FALSE(Send(a, sa));
  EXPECT_TRUE(m_bStartOver);
}

// Client-first messages from anyone make sessions; the table keeps at most
// kTavScramMaxSessions and pushes out the least recently used first, so a
// login in use survives a flood.
TEST_F(ScramHalvesTest, SessionTableIsBounded) {
  TavHttpScramAuthClient client;
  TavHttpScramAuthServer server, flood;
  Setup(server, true);
  Setup(flood, true);
  ASSERT_NO_FATAL_FAILURE(Login(client, server));
  QzAuthMethodMap methods;
  // A SCRAM client-first message: "n,," says there is no channel binding, then come the user and
  // the nonce. No sid is given, so each delivery opens another session.
  methods["tavauth"].m_params["data"] = TavBase64Encode(CStr("n,,n=mallory,r=abc"), false);
  const QzAuthMethod& first = methods["tavauth"];
  bool bNeedsVerifier = false;
  // The flood alone exceeds the bound by 50, so without any further use the login made before it
  // would be among the first pushed out.
  const int nFlood = kTavScramMaxSessions + 50;
  for (int i = 0; i < nFlood; i++) {
    EXPECT_FALSE(flood.ParseClientRequest(first, "203.0.113.9", m_bStartOver, bNeedsVerifier,
                                          m_sUser, m_sAccount, m_err, m_sErr));
    if (i == nFlood / 2) {
      // Using the session halfway makes it newer than the flood entries before it, and those are
      // then dropped first.
      EXPECT_TRUE(Again(client, server)) << S(m_sErr);
    }
  }
  EXPECT_EQ(TavHttpScramAuthServer::GetSessionsCount(),
            static_cast<uint64_t>(kTavScramMaxSessions));
  EXPECT_TRUE(Again(client, server)) << "the login in use survived: " << S(m_sErr);
}

TEST_F(ScramHalvesTest, ClientChecksOfTheServersHeaders) {
  // An empty client realm accepts whatever the server names, while a set one must match. The third
  // case sends exchange data to a client that has not started an exchange.
  struct Case {
    const char* pszLabel;
    const char* pszClientRealm;
    const char* pszChallenge;
    const char* pszError;
  } cases[] = {
      {"any realm when none is set", "", "TavAuth realm=\"other\"",
       "[TavAuth: sending first client message]"},
      {"realm of another server", kRealm, "TavAuth realm=\"other\"", "Wrong realm: other"},
      {"no exchange waits", kRealm, "TavAuth sid=\"x\",data=\"cj14\"", "Unathorized"},
  };
  for (const Case& c : cases) {
    TavHttpScramAuthClient client;
    client.SetRealm(c.pszClientRealm);
    CParsed parsed(c.pszChallenge, false);
    EXPECT_FALSE(client.ParseServerResponse(parsed.Get(), m_err, m_sErr)) << c.pszLabel;
    EXPECT_EQ(S(m_sErr), c.pszError) << c.pszLabel;
  }
  TavHttpScramAuthClient client;
  CStr sValue;
  // Without a challenge the client does not know the realm and sends it empty, which still opens
  // an exchange.
  ASSERT_TRUE(client.GetAuthRequestHeader("alice", "pw", sValue, m_err, m_sErr));
  EXPECT_EQ(S(sValue).rfind("TavAuth realm=\"\",data=\"", 0), 0u) << S(sValue);

  // A signature that does not verify, and a session id other than the
  // challenge's.
  TavHttpScramAuthServer server;
  Setup(server, false);
  ASSERT_NO_FATAL_FAILURE(Login(client, server));
  ASSERT_TRUE(Send(client, server));
  CTavHttpHeaders headers;
  // The final message is taken but not given to the client, so the client is still waiting when
  // the altered copies arrive.
  ASSERT_TRUE(server.GetAuthResponseHeader(headers, m_err, m_sErr));
  const CStr sFinal = headers.GetInHeader("x-tav-auth-finalmessage");
  // The 6 skips the characters data=\" so that nData points at the first character of the encoded
  // value.
  const int nData = sFinal.Find("data=\"") + 6;
  // The session id stays right and the data is replaced, so the signature is the one thing left to
  // fail.
  CStr sBad = sFinal.Left(nData) + TavBase64Encode(CStr("v=AAAA"), false) + "\"";
  CStr sOtherSid = sFinal;
  sOtherSid.Replace(client.GetSessionId(), "other");
  CParsed other(sOtherSid, false);
  // The foreign id goes first. It does not end the client's exchange, as the next header still
  // gets as far as the signature check.
  EXPECT_FALSE(client.ParseServerResponse(other.Get(), m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Session expired");
  CParsed bad(sBad, false);
  EXPECT_FALSE(client.ParseServerResponse(bad.Get(), m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: Server signature mismatch");
}

// ---------------------------------------------------------------------------
// The server authentication (QzServAuthSession) with SCRAM

// alice: her verifier; shorty: a verifier of 63 key bytes; everyone else
// is unknown (kind 17).
bool GetAuth(const CStr& sUserId, CStr& sAccount, enTavAuthMethod eMethod, CStr& sSecret, void*,
             TavTermErr& err, CStr& sErr) {
  if (eMethod == TavAuth_Digest && sUserId == "alice") {
    // Digest works from the MD5 of "user:realm:password" in hex, so this secret has a different
    // form from a SCRAM verifier.
    sSecret = QzMd5HashAsHexStr(CStr("alice:") + kRealm + ":secret-pw");
    return true;
  }
  if (eMethod != TavAuth_TavAuth ||
      (sUserId != "alice" && sUserId != "shorty" && sUserId != "lowcount")) {
    err = TavTerr_NotFound;
    sErr = "no such user";
    return false;
  }
  if (sUserId == "lowcount") {
    TavAuthStoredData data;
    // 50 iterations can be generated and stored, but lie below what the client agrees to work
    // with.
    EXPECT_TRUE(data.GenerateForPassword("pw", TavAuthStoredData::enSCRAM_SHA256, 50, err, sErr));
    sSecret = data.ToStr();
    return true;
  }
  if (sUserId == "shorty") {
    // The stored text holds the algorithm, the count, the salt and the keys, separated by colons.
    // 63 key bytes cannot be split into two keys of equal length, which makes the record unusable.
    sSecret = "0:4096:AQID:" + TavBase64Encode(CStr('k', 63), true);
    return true;
  }
  // The account is filled in for alice alone; for the two special users it stays as the caller
  // passed it.
  sAccount = "acct-alice";
  sSecret = AliceVerifier().ToStr();
  return true;
}

class ScramServerAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> s_nPeer{1};
    m_sPeer.Format("198.51.100.%d", 100 + s_nPeer.fetch_add(1));
  }
  // One request with `sAuth`; true when accepted.
  bool Run(const CStr& sAuth) {
    // A new transaction for each request with the same m_session is how requests on one connection
    // look to the server side.
    m_txn = TavHttpServerTxn();
    m_txn.m_sMethodA = "GET";
    m_txn.m_sUriA = "/";
    m_txn.m_sClientIpA = m_sPeer;
    if (!sAuth.IsEmpty()) m_txn.m_inHeaders.SetOutHeader("authorization", sAuth);
    bool bRespond = true;
    TavTermErr err;
    CStr sErr;
    // The call succeeds even when access is denied. The verdict is in bRespond: true means a
    // response such as a challenge is ready to be sent, false means the request may go on.
    EXPECT_TRUE(m_session.ServerPrepAuthResp(m_txn, kRealm, &GetAuth, nullptr, bRespond, nullptr,
                                             m_sock, err, sErr));
    return !bRespond;
  }
  CStr Out(const char* pszName) const { return m_txn.m_outHeaders.GetInHeader(pszName); }
  // Feeds the response's SCRAM header to the client.
  bool ToClient(TavHttpScramAuthClient& client, const char* pszHeader) {
    const CStr sValue = Out(pszHeader);
    if (sValue.IsEmpty()) return false;
    CParsed parsed(sValue, false);
    return client.ParseServerResponse(parsed.Get(), m_err, m_sErr);
  }
  // A login of `pszUser`: true when accepted and the server proven.
  bool Login(TavHttpScramAuthClient& client, const char* pszUser, const char* pszPassword) {
    // A new session object stands for a new connection, so no exchange is left from an earlier
    // login.
    m_session = QzServAuthSession();
    // TavAuth is the one scheme switched on here, which is why the challenge below can be compared
    // as a whole.
    m_session.m_bOfferTavAuth = true;
    EXPECT_FALSE(Run(""));
    EXPECT_EQ(S(Out("WWW-Authenticate")), std::string("TavAuth realm=\"") + kRealm + "\"");
    ToClient(client, "WWW-Authenticate");
    CStr sValue;
    EXPECT_TRUE(client.GetAuthRequestHeader(pszUser, pszPassword, sValue, m_err, m_sErr));
    // Being accepted on the first message would mean access without any proof, so that counts as a
    // failed login.
    if (Run(sValue)) return false;
    // Saved now because the next Run replaces m_txn; tests can then look at the challenge and at
    // the last response separately.
    m_sChallenge = Out("WWW-Authenticate");
    m_nChallengeStatus = m_txn.m_nRespStatus;
    m_sChallengeReason = Out("reason");
    // The client's step must end as pending. Any other kind means there was no usable challenge or
    // that the client refused it.
    if (ToClient(client, "WWW-Authenticate") || m_err != kPending) return false;
    EXPECT_TRUE(client.GetAuthRequestHeader(pszUser, pszPassword, sValue, m_err, m_sErr));
    if (!Run(sValue)) return false;
    // Being let in is not enough: the server's final message must verify as well.
    return ToClient(client, "x-tav-auth-finalmessage");
  }

  QzServAuthSession m_session;
  TavHttpServerTxn m_txn;
  vSocket m_sock;
  CStr m_sPeer, m_sChallenge, m_sChallengeReason;
  int m_nChallengeStatus = 0;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ScramServerAuthTest, LoginThroughTheHandlersEntryPoint) {
  TavHttpScramAuthClient client;
  ASSERT_TRUE(Login(client, "alice", "secret-pw")) << S(m_sErr);
  EXPECT_EQ(m_nChallengeStatus, 401);
  EXPECT_EQ(S(m_sChallengeReason), "[TavAuth: sending challenge]");
  EXPECT_EQ(S(m_sChallenge).rfind("TavAuth sid=\"", 0), 0u);
  // The transaction keeps the name the client sent, while the session keeps the account from the
  // verifier data.
  EXPECT_EQ(S(m_txn.m_sUserIdA), "alice");
  EXPECT_EQ(S(m_session.m_sScramUserA), "acct-alice");
  EXPECT_TRUE(m_session.m_bAuthenticated);
  // Later requests carry their proof in the first header, so one Run is enough and no further
  // challenge is needed.
  for (int i = 0; i < 2; i++) {
    CStr sValue;
    ASSERT_TRUE(client.GetAuthRequestHeader("alice", "secret-pw", sValue, m_err, m_sErr));
    ASSERT_TRUE(Run(sValue)) << i;
    EXPECT_TRUE(ToClient(client, "x-tav-auth-finalmessage")) << S(m_sErr);
  }
}

TEST_F(ScramServerAuthTest, UnusableVerifierIsAnInternalError) {
  TavHttpScramAuthClient client;
  EXPECT_FALSE(Login(client, "shorty", "pw"));
  // The exchange stops at the challenge step with a server error instead of a 401, as the stored
  // record is at fault and not the password.
  EXPECT_EQ(m_nChallengeStatus, 500);
  EXPECT_EQ(S(m_sChallengeReason), "TavAuth: bad auth data in DB");

  // A verifier with a count below 100 is served as it is; the client
  // refuses to work with it.
  TavHttpScramAuthClient low;
  EXPECT_FALSE(Login(low, "lowcount", "pw"));
  // The server's part looks normal here; the refusal is the client's, which is why the text is
  // found in m_sErr and not in the response.
  EXPECT_EQ(m_nChallengeStatus, 401);
  EXPECT_EQ(S(m_sErr), "SCRAM Auth: bad server response - iterations count is too low");
}

// An unknown user is challenged like a known one (the same made-up salt
// every time) and refused like a wrong password.
TEST_F(ScramServerAuthTest, UnknownUsersLookLikeWrongPasswords) {
  TavHttpScramAuthClient client;
  EXPECT_FALSE(Login(client, "nobody", "pw"));
  EXPECT_EQ(m_nChallengeStatus, 401);
  EXPECT_EQ(S(m_sChallengeReason), "[TavAuth: sending challenge]");
  const CStr sSalt = client.m_client.GetSalt();
  EXPECT_EQ(sSalt.GetLength(), 16);
  // m_txn now holds the answer to the final message, so the unknown user got through the whole
  // exchange before being refused.
  EXPECT_EQ(m_txn.m_nRespStatus, 401);
  const CStr sUnknownReason = Out("reason");
  EXPECT_EQ(S(sUnknownReason), kQzAuthBadCredentialsText);

  TavHttpScramAuthClient again;
  EXPECT_FALSE(Login(again, "nobody", "pw2"));
  // A salt that changed between attempts would reveal that the user does not exist, so it has to
  // be the same for the same name, whatever the password.
  EXPECT_TRUE(StrEqBytes(again.m_client.GetSalt(), sSalt));

  TavHttpScramAuthClient wrong;
  EXPECT_FALSE(Login(wrong, "alice", "wrong-pw"));
  EXPECT_EQ(m_txn.m_nRespStatus, 401);
  // Status and reason must match those for the unknown user, or the text itself would tell which
  // names exist.
  EXPECT_EQ(S(Out("reason")), S(sUnknownReason));
}

// Wrong proofs are failed logins of the exchange's user; the exchange's
// own steps are not, and a locked user gets no challenge.
TEST_F(ScramServerAuthTest, FailedLoginsAreCountedPerUser) {
  QzAuthLockoutLimits lim;
  // The limits apply to the whole process, so the old ones are kept and put back at the end for
  // the tests that follow.
  const QzAuthLockoutLimits old = QzAuthGetLockoutLimits();
  lim.m_nMaxFailures = 2;
  QzAuthSetLockoutLimits(lim);
  // Each good login passes through 401 answers on its way. Five of them in a row, with a limit of
  // 2, show that those steps are not counted as failures.
  for (int i = 0; i < 5; i++) {
    TavHttpScramAuthClient client;
    EXPECT_TRUE(Login(client, "alice", "secret-pw")) << i << ": " << S(m_sErr);
  }
  for (int i = 0; i < lim.m_nMaxFailures; i++) {
    TavHttpScramAuthClient client;
    EXPECT_FALSE(Login(client, "alice", "wrong-pw"));
  }
  TavHttpScramAuthClient client;
  // The password is right this time, so the refusal can come from the lock alone.
  EXPECT_FALSE(Login(client, "alice", "secret-pw"));
  // Find gives a negative index when the text is absent, so the saved header must not contain a
  // session id.
  EXPECT_FALSE(m_sChallenge.Find("sid=") >= 0) << "no challenge for a locked user";
  EXPECT_FALSE(S(Out("Retry-After")).empty());
  QzAuthSetLockoutLimits(old);
}

// ---------------------------------------------------------------------------
// Our HTTP client against our HTTP server

std::atomic<int> g_nRequests{0};

class CScramConn : public TavHttpConnectServer {
 public:
  explicit CScramConn(const CStr& sName) : TavHttpConnectServer(sName) {}

  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
                      TavTermErr& err, CStr& sErr) override {
    // Counted before authentication, so that refused requests are included and the tests can check
    // the number of round trips.
    ++g_nRequests;
    session.m_bOfferDigest = true;
    session.m_bOfferTavAuth = true;
    // The path picks the storage mode. It must be set before ServerPrepAuthResp, which runs the
    // exchange.
    session.m_bStoreSessions = txn.m_sUriA == "/stored";
    bool bRespond = false;
    if (!session.ServerPrepAuthResp(txn, kRealm, &GetAuth, nullptr, bRespond, nullptr, sock, err,
                                    sErr))
      return false;
    // The challenge or refusal is already stored in txn and needs just to be sent; the return
    // value then tells whether sending worked.
    if (bRespond) return txn.SendStoredResponse(sock, err, sErr);
    // The body repeats the user and the peer address, so the client side can check who was let in
    // and from where.
    txn.m_sSendBodyStrA = "user=" + txn.m_sUserIdA + " from=" + txn.m_sClientIpA;
    return txn.SendResponseA(200, "OK", sock, err, sErr);
  }
};

class CScramServer : public TavHttpAcceptServer {
 public:
  CScramServer() : TavHttpAcceptServer("SCRAM") {
    m_bLocalOnly = true;
    // The system picks a free port, which avoids clashes between test runs; SetUp asks for the
    // number after binding.
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    // Each accepted connection gets its own CScramConn.
    return AcceptFork_AddServer(new CScramConn(GetName()), accepted, err, sErr);
  }
};

class ScramHttpE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    CServerLogSink::Get().Clear();
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
    m_root.AddServer(new CScramServer);
    TavTermErr err;
    CStr sErr;
    // Binding comes first because the assigned port is known just after it, and the port is read
    // before the threads start.
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("SCRAM", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override {
    // The client lets go of its connection before the servers are stopped; afterwards no server
    // thread may be left alive.
    m_conn.Init();
    m_root.StopWaitAll("test end", 0);
    EXPECT_EQ(g_nTavServerThreadCountLive.load(), 0);
  }

  // The first request of `m_conn` (connecting it) for `pszPath`.
  bool Open(const char* pszPath, const char* pszPassword = "secret-pw") {
    TavHttpConnectoid target;
    target.m_sUrlA.Format("http://127.0.0.1:%d%s", m_nPort, pszPath);
    target.m_sUserIdA = "alice";
    target.m_sPasswordA = pszPassword;
    target.m_bUseProxy = false;
    m_txn = TavHttpTxn();
    m_txn.m_sMethodA = "GET";
    // The counter is global and never reset, so each call works with the difference. This holds
    // because the tests send one request at a time.
    const int nBefore = g_nRequests.load();
    const bool bOk = DoTavHttpNoClose(target, m_conn, m_txn, nullptr, m_err, m_sErr);
    m_nRequestsTaken = g_nRequests.load() - nBefore;
    return bOk;
  }
  // A further request on `m_conn` (reopened when closed).
  bool Next(const char* pszPath) {
    m_txn = TavHttpTxn();
    m_txn.m_sMethodA = "GET";
    // Just the path is given: host and credentials are those the connection remembers from Open.
    m_txn.m_sUriA = pszPath;
    const int nBefore = g_nRequests.load();
    const bool bOk = TavHttpSendReceiveTxn(m_txn, m_conn, m_err, m_sErr);
    m_nRequestsTaken = g_nRequests.load() - nBefore;
    return bOk;
  }
  std::string Body() const { return S(m_txn.m_sRecvBodyStrA); }

  TavServerTreeRoot m_root;
  int m_nPort = 0;
  TavHttpConnection m_conn;
  TavHttpTxn m_txn;
  int m_nRequestsTaken = 0;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ScramHttpE2E, LoginBesideDigestAndRequestsOnOneConnection) {
  ASSERT_TRUE(Open("/conn")) << S(m_sErr);
  EXPECT_EQ(Body(), "user=alice from=127.0.0.1");
  EXPECT_EQ(m_nRequestsTaken, 3) << "no credentials, client-first, client-final";
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 11);
  // The client must have checked the server's final message too, and not just received a 200.
  EXPECT_EQ(m_conn.m_authState.m_Scram.GetState(), TavScramAuthClient::enServerVerified);
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(Next("/conn")) << S(m_sErr);
    EXPECT_EQ(m_nRequestsTaken, 1) << "re-authenticated in the request itself";
    EXPECT_EQ(Body(), "user=alice from=127.0.0.1");
  }
}

TEST_F(ScramHttpE2E, WrongPasswordIsRefused) {
  EXPECT_FALSE(Open("/conn", "wrong-pw"));
  EXPECT_EQ(m_err, TavTErr_Refused);
  EXPECT_EQ(S(m_sErr).rfind("Incorrect TavAuth UserID or Password: ", 0), 0u) << S(m_sErr);
  // A refused login leaves no authentication state behind that a later request could continue
  // from.
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 0);
}

TEST_F(ScramHttpE2E, AcrossConnections) {
  // Stored sessions: a new connection continues the exchange.
  ASSERT_TRUE(Open("/stored")) << S(m_sErr);
  // This closes the socket but keeps the authentication state, as the single request needed below
  // shows.
  m_conn.Disconnect(false);
  ASSERT_TRUE(Next("/stored")) << S(m_sErr);
  EXPECT_EQ(m_nRequestsTaken, 1);
  EXPECT_EQ(Body(), "user=alice from=127.0.0.1");

  // One exchange per connection: the new connection's server knows none,
  // so the client starts over.
  ASSERT_TRUE(Open("/conn")) << S(m_sErr);
  m_conn.Disconnect(false);
  // The client still sends its old session header. The server refuses it and the client then logs
  // in within the same call, which makes three requests.
  ASSERT_TRUE(Next("/conn")) << S(m_sErr);
  EXPECT_EQ(m_nRequestsTaken, 3) << "refused, client-first, client-final";
  EXPECT_GE(CServerLogSink::Get().Count("Auth Error: SCRAM Auth: reauth"), 1);
}

TEST_F(ScramHttpE2E, SecondAddressStartsOver) {
  ASSERT_TRUE(Open("/stored")) << S(m_sErr);
  m_conn.Disconnect(false);
  ASSERT_TRUE(m_conn.m_sock.ConnectSock("127.0.0.1", "", static_cast<uint32_t>(m_nPort),
                                        "127.0.0.2", false, false, 0x330, 0, 0, 0, nullptr, m_err,
                                        m_sErr))
      << S(m_sErr);
  ASSERT_TRUE(Next("/stored")) << S(m_sErr);
  EXPECT_EQ(Body(), "user=alice from=127.0.0.2");
  EXPECT_EQ(m_nRequestsTaken, 3) << "session expired, client-first, client-final";
  EXPECT_EQ(CServerLogSink::Get().Count("Auth Error: Session expired"), 1);
  // The new session belongs to the second address, so the next request is accepted at once.
  ASSERT_TRUE(Next("/stored")) << S(m_sErr);
  EXPECT_EQ(m_nRequestsTaken, 1);
}

// A header seen on the wire, sent again by someone else, is refused; the
// client then logs in again.
TEST_F(ScramHttpE2E, ReplayedHeaderIsRefused) {
  ASSERT_TRUE(Open("/stored")) << S(m_sErr);
  ASSERT_TRUE(Next("/stored")) << S(m_sErr);
  // Taken from the second request, so it is a re-authentication header that the server has already
  // accepted once.
  const CStr sSeen = m_txn.m_reqHeaders.GetInHeader("Authorization");
  ASSERT_EQ(S(sSeen).rfind("TavAuth sid=", 0), 0u);

  TavHttpConnectoid target;
  target.m_sUrlA.Format("http://127.0.0.1:%d/stored", m_nPort);
  target.m_bUseProxy = false;
  // A separate connection without user or password, so the copied header is all it has to offer.
  TavHttpConnection replayer;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  // With status checking off, the 401 comes back as a completed request that can be inspected
  // instead of as an error.
  txn.m_bCheckStatus = false;
  txn.m_reqHeaders.SetOutHeader("Authorization", sSeen);
  ASSERT_TRUE(DoTavHttpNoClose(target, replayer, txn, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(txn.m_nStatus, 401);
  EXPECT_EQ(S(txn.GetRecvHeader("reason")), "SCRAM Auth: protocol error");

  ASSERT_TRUE(Next("/stored")) << S(m_sErr);
  // The replay ended the stored session, so the rightful client is refused once and then needs the
  // two login messages.
  EXPECT_EQ(m_nRequestsTaken, 3);
}

// A server that knows no verifier (it makes up a challenge) cannot prove
// the password: the client refuses its success response.
TEST(ScramHttpImpostor, ServerFinalMessageMustVerify) {
  using zemo::test::CHttpFixtureServer;
  using zemo::test::HttpFixtureReply;
  using zemo::test::HttpFixtureResponse;
  // The reply depends on the request's index: a bare challenge, then an invented one, then a
  // success with a false signature.
  CHttpFixtureServer server([](int nIndex, const std::string& sRequest) {
    if (nIndex == 0)
      return HttpFixtureReply{
          HttpFixtureResponse(401, "", "WWW-Authenticate: TavAuth realm=\"x\"\r\n"), false};
    // The 6 skips data=\" and the value runs up to the next quote.
    const size_t nData = sRequest.find("data=\"") + 6;
    const std::string sFirst = S(
        TavBase64Decode8(CStr(sRequest.substr(nData, sRequest.find('"', nData) - nData).c_str())));
    if (nIndex == 1) {
      const std::string sNonce = sFirst.substr(sFirst.find("r=") + 2);
      // SCRAM requires the server's nonce to begin with the client's, so "srv" is appended to it.
      // With a count of 4096 the client accepts the challenge and goes on to the last step.
      const std::string sServerFirst = "r=" + sNonce + "srv,s=c2FsdA==,i=4096";
      return HttpFixtureReply{
          HttpFixtureResponse(401, "",
                              "WWW-Authenticate: TavAuth sid=\"s1\",data=\"" +
                                  S(TavBase64Encode(CStr(sServerFirst.c_str()), false)) + "\"\r\n"),
          false};
    }
    return HttpFixtureReply{
        HttpFixtureResponse(200, "welcome",
                            "x-tav-auth-finalmessage: TavAuth sid=\"s1\",data=\"" +
                                S(TavBase64Encode(CStr("v=AAAAAAAA"), false)) + "\"\r\n"),
        false};
  });
  ASSERT_TRUE(server.IsOk());
  TavHttpConnectoid target;
  target.m_sUrlA.Format("http://127.0.0.1:%d/", server.Port());
  target.m_sUserIdA = "alice";
  target.m_sPasswordA = "secret-pw";
  target.m_bUseProxy = false;
  TavHttpConnection conn;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  TavTermErr err;
  CStr sErr;
  // The status is 200 and a body is present, yet the call must fail, as the signature does not
  // match the password.
  EXPECT_FALSE(DoTavHttpNoClose(target, conn, txn, nullptr, err, sErr));
  EXPECT_EQ(S(sErr),
            "The server did not prove the password: SCRAM Auth: Server signature mismatch");
  EXPECT_EQ(err, static_cast<TavErrType>(9));
  // The client gives up after the false final message and does not try to log in again.
  EXPECT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(conn.m_authState.m_nAuthState, 0);
}

}  // namespace
