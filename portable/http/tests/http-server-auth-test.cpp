// http-server-auth-test.cpp: server-side authentication against
// transactions filled directly (no sockets): Basic, Digest with and without
// qop (the RFC 2617 example as known answer), "tavmd5", nonce binding,
// expiry and replay, the uri check, identical answers for unknown users
// and wrong passwords, the lockout per address and user id with an injected
// clock and settable limits.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Every expiry and lockout test reads this one clock. Tests only move it forward and nothing
// resets it, so its value carries over from test to test; count from its current value, not from
// the starting number.
std::atomic<int64_t> g_nNow{1700000000};
int64_t FakeNow() { return g_nNow.load(); }

// Users: "Mufasa" / "Circle Of Life" and "alice" / "secret-pw".
bool GetAuth(const CStr& /*sUserId*/, CStr& sAccount, enTavAuthMethod eMethod, CStr& sSecret,
             void* pContext, TavTermErr& err, CStr& sErr) {
  // The context has to be a CStr with the realm. Run and the lock test pass &m_sRealm, the same
  // string they give the server as realm, so the Digest hash below is made over the realm of the
  // challenge.
  const CStr& sRealm = *static_cast<const CStr*>(pContext);
  CStr sPassword;
  if (sAccount == "Mufasa") sPassword = "Circle Of Life";
  if (sAccount == "alice") sPassword = "secret-pw";
  // A name that matched neither line above still has an empty password, and that is the whole test
  // for an unknown user. A user added here with an empty password would be taken for unknown.
  if (sPassword.IsEmpty()) {
    err = TavTerr_NotFound;
    sErr = "no such user " + sAccount;
    return false;
  }
  // The secret's form follows the method: for Basic the MD5 of the password alone, for Digest the
  // MD5 of account, realm and password joined by colons. Another method leaves sSecret as it came,
  // and the function still returns true.
  if (eMethod == TavAuth_Basic) sSecret = QzMd5HashAsHexStr(sPassword);
  if (eMethod == TavAuth_Digest)
    sSecret = QzMd5HashAsHexStr(sAccount + ":" + sRealm + ":" + sPassword);
  return true;
}

// Gathers the text of every log call whatever its level, so that a test can check afterwards that
// no password or hash was written to the log.
class CLogCapture : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel /*nLevel*/, const CStr& sText, void* /*pContext*/) override {
    m_sAll += Std(sText) + "\n";
  }
  std::string m_sAll;
};

// Holds the last request and its answer in m_txn. Run replaces that transaction, while Challenge,
// Reason and DigestAnswer read from it, so what a test wants from an answer has to be read before
// the next Run. The session belongs to the test and carries the connection's state from one Run to
// the next.
class ServerAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TavSetCurrentTimeSource(&FakeNow);
    m_sock.m_callbacks = &m_log;
    static std::atomic<int> s_nPeer{1};
    m_sPeer.Format("198.51.100.%d", s_nPeer.fetch_add(1));
  }
  void TearDown() override {
    // The socket holds a plain pointer to m_log, and the time source is set for the whole process.
    // Both are undone here so that nothing later logs into this fixture or runs on the test clock.
    m_sock.m_callbacks = nullptr;
    TavSetCurrentTimeSource(nullptr);
  }

  // A fresh request from this test's peer, with `sAuth` as "authorization"
  // when not empty; runs ServerPrepAuthResp. True when the credentials were
  // accepted (no response prepared).
  bool Run(QzServAuthSession& session, const CStr& sAuth, const char* pszUri = "/dir/index.html",
           const char* pszRealm = "Zemo Server") {
    // Starting from an empty transaction keeps the challenge, reason and body of the request
    // before from being taken for this one's.
    m_txn = TavHttpServerTxn();
    m_txn.m_sMethodA = "GET";
    m_txn.m_sVerbA = "GET";
    m_txn.m_sUriA = pszUri;
    m_txn.m_sClientIpA = m_sPeer;
    // An empty sAuth means that the request has no such header at all, which is a different case
    // from a header with an empty value.
    if (!sAuth.IsEmpty()) m_txn.m_inHeaders.SetOutHeader("authorization", sAuth);
    m_sRealm = pszRealm;
    // Starts as true so that an accepted request proves the call wrote false; a value left
    // untouched would count as a refusal.
    bool bRespond = true;
    TavTermErr err;
    CStr sErr;
    // The return value says that the check could be carried out, not that the user got in:
    // refusals, and even the 500 for an unreadable header, return true here. The verdict is in
    // bRespond.
    EXPECT_TRUE(session.ServerPrepAuthResp(m_txn, m_sRealm, &GetAuth, &m_sRealm, bRespond, nullptr,
                                           m_sock, err, sErr));
    EXPECT_EQ(bRespond, !session.m_bAuthenticated);
    return !bRespond;
  }
  CStr Challenge() const { return m_txn.m_outHeaders.GetInHeader("WWW-Authenticate"); }
  CStr Reason() const { return m_txn.m_outHeaders.GetInHeader("reason"); }

  // The client's Digest answer to the last challenge (the client side of
  // this library), for the next request.
  CStr DigestAnswer(TavDigestAuth& client, const char* pszUser, const char* pszPassword,
                    const char* pszUri = "/dir/index.html") {
    QzAuthMethodMap methods;
    enTavAuthMethod eChosen = TavAuth_None;
    TavTermErr err;
    CStr sErr;
    // Works only after a Run that was refused, since an accepted request leaves no challenge in
    // m_txn to parse.
    EXPECT_TRUE(TavHttpGetAuthMethod(Challenge(), methods, false, eChosen, err, sErr)) << Std(sErr);
    bool bStale = false;
    // From here on the client object holds the nonce and the password, and NextDigestAnswer signs
    // with them. Parsing a new challenge replaces them, so one client can change its user or
    // follow a new nonce.
    client.Parse(methods, pszUser, pszPassword, bStale);
    return NextDigestAnswer(client, pszUser, pszUri);
  }
  CStr NextDigestAnswer(TavDigestAuth& client, const char* pszUser,
                        const char* pszUri = "/dir/index.html") {
    CTavHttpHeaders headers;
    // Each call signs with the next count under the nonce last parsed: nc 1 right after Parse,
    // then nc 2. The user name is passed in anew, so a test can put another name on an answer made
    // with the parsed user's password.
    client.WriteReq("GET", pszUri, pszUser, headers);
    return headers.GetInHeader("Authorization");
  }

  CLogCapture m_log;
  vSocket m_sock;
  TavHttpServerTxn m_txn;
  CStr m_sPeer;
  CStr m_sRealm;
};

// The text is encoded as given and the caller supplies the colon, so a text without one makes a
// malformed header on purpose.
CStr BasicAuth(const char* pszUserPassword) {
  return "Basic " + TavBase64Encode(CStr(pszUserPassword), false);
}

// RFC 2617 section 3.5: the nonce the server issued and the client's answer.
constexpr const char* kMufasaNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
// The response is the right one for password "Circle Of Life", method GET and nc 1. The nonce in
// the text has to stay equal to kMufasaNonce, because DigestRefusals finds and replaces it by that
// constant.
constexpr const char* kMufasaAuth =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, "
    "nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

// The server draws its nonces itself, so a fixed known answer can only match when its nonce is
// written straight into the session. It is good for 60 seconds of the test clock and expects nc 1
// first.
void IssueMufasaNonce(QzServAuthSession& session) {
  session.m_sNonceA = kMufasaNonce;
  session.m_tNonceExpires = CTime(g_nNow.load() + 60);
  session.m_nNonceNextNc = 1;
}

TEST_F(ServerAuthTest, NoCredentialsGetsDigestChallenge) {
  QzServAuthSession session;
  EXPECT_FALSE(Run(session, ""));
  EXPECT_EQ(401, m_txn.m_nRespStatus);
  EXPECT_EQ("Unauthorized", Std(m_txn.m_sRespReasonA));
  const std::string sChallenge = Std(Challenge());
  // Position 0 is required, not just presence, so the order of realm, qop and nonce and their
  // exact spelling are part of what is checked.
  ASSERT_EQ(0u, sChallenge.find("Digest realm=\"Zemo Server\",qop=\"auth\",nonce=\""))
      << sChallenge;
  EXPECT_NE(std::string::npos, sChallenge.find("\",algorithm=MD5"));
  EXPECT_EQ(std::string::npos, sChallenge.find("stale"));
  EXPECT_EQ(32, session.m_sNonceA.GetLength());
  EXPECT_EQ(Std(session.m_sNonceA), Std(session.m_sNonceA.MakeLower()));
  EXPECT_NE(std::string::npos, Std(m_txn.m_sSendBodyStrA).find("for Realm Zemo Server"));
  // Asking for credentials is the normal first step of a login, so it must not bring the delay
  // that follows a rejected password.
  EXPECT_EQ(0, m_txn.m_nWaitForNextSec);

  const CStr sFirst = session.m_sNonceA;
  Run(session, "");
  EXPECT_NE(Std(sFirst), Std(session.m_sNonceA)) << "every challenge draws a new nonce";
}

TEST_F(ServerAuthTest, DigestKnownAnswerWithQop) {
  QzServAuthSession session;
  IssueMufasaNonce(session);
  EXPECT_TRUE(Run(session, kMufasaAuth, "/dir/index.html", "testrealm@host.com"));
  EXPECT_EQ("Mufasa", Std(m_txn.m_sUserIdA));
  // The stored count is one past the last accepted nc: after nc 1 it stands at 2, which is why the
  // same header sent again is refused.
  EXPECT_EQ(2, session.m_nNonceCount);

  // The same request again is a replay of nc 1.
  EXPECT_FALSE(Run(session, kMufasaAuth, "/dir/index.html", "testrealm@host.com"));
  EXPECT_TRUE(session.m_bStale);
  EXPECT_EQ(401, m_txn.m_nRespStatus);
  // In Digest, stale=true tells the client to repeat the request with the new nonce and the
  // password it has, without asking the user again.
  EXPECT_NE(std::string::npos, Std(Challenge()).find("stale=true,"));
}

TEST_F(ServerAuthTest, DigestRefusals) {
  const std::string sAuth = kMufasaAuth;
  // Swaps the first match in the good header. The text to replace has to occur there, otherwise
  // the search yields npos and std::string::replace throws.
  auto Replace = [&](const std::string& sFrom, const std::string& sTo) {
    std::string s = sAuth;
    s.replace(s.find(sFrom), sFrom.size(), sTo);
    return s;
  };
  // Each row departs from the accepted request in one point, so the reason found in the answer
  // belongs to that point. In the row for another target the header is unchanged and the request's
  // own uri differs.
  struct Case {
    const char* pszLabel;
    std::string sAuth;
    const char* pszUri;
    const char* pszReason;
  } cases[] = {
      {"upper-case response",
       Replace("6629fae49393a05397450978507c4ef1", "661836FB78CA348CA0BBFCB376B644AA"),
       "/dir/index.html", kQzAuthBadCredentialsText},
      {"request for another target", sAuth, "/secret/other.html",
       "Digest Auth: uri does not match the request"},
      {"another realm", Replace("realm=\"testrealm@host.com\"", "realm=\"other\""),
       "/dir/index.html", "Digest Auth: incorrect Realm: other"},
      {"unknown algorithm", sAuth + ", algorithm=SHA-1", "/dir/index.html",
       "Digest Auth: unknown algorithm: SHA-1"},
      {"qop auth-int", Replace("qop=auth", "qop=auth-int"), "/dir/index.html",
       "Digest Auth: unsupported qop: auth-int"},
      {"bad nc", Replace("nc=00000001", "nc=zz"), "/dir/index.html",
       "Digest Auth: bad nonce-count (nc) value"},
      {"nonce never issued", Replace(kMufasaNonce, "0123456789abcdef0123456789abcdef"),
       "/dir/index.html", "Digest Auth: Stale Nonce"},
  };
  for (const Case& c : cases) {
    // A new session for each row keeps the rejections from adding up. On one connection the later
    // rows would reach the limit at which the answer changes from 401 to 403.
    QzServAuthSession session;
    IssueMufasaNonce(session);
    EXPECT_FALSE(Run(session, CStr(c.sAuth.c_str()), c.pszUri, "testrealm@host.com")) << c.pszLabel;
    EXPECT_EQ(401, m_txn.m_nRespStatus) << c.pszLabel;
    EXPECT_EQ(c.pszReason, Std(Reason())) << c.pszLabel;
  }
}

TEST_F(ServerAuthTest, DigestWithoutQopIsGoodForOneRequest) {
  QzServAuthSession session;
  IssueMufasaNonce(session);
  // Without qop the response is the MD5 of HA1, nonce and HA2, where HA1 covers user, realm and
  // password and HA2 covers method and target. No count takes part, so the server cannot tell a
  // second use from a replay and treats the nonce as used up.
  const CStr sHa1 = QzMd5HashAsHexStr("Mufasa:testrealm@host.com:Circle Of Life");
  const CStr sHa2 = QzMd5HashAsHexStr("GET:/dir/index.html");
  const CStr sResponse = QzMd5HashAsHexStr(sHa1 + ":" + kMufasaNonce + ":" + sHa2);
  const CStr sAuth = "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"" +
                     CStr(kMufasaNonce) + "\", uri=\"/dir/index.html\", response=\"" + sResponse +
                     "\"";
  EXPECT_TRUE(Run(session, sAuth, "/dir/index.html", "testrealm@host.com"));
  EXPECT_FALSE(Run(session, sAuth, "/dir/index.html", "testrealm@host.com"));
  EXPECT_TRUE(session.m_bStale);
}

TEST_F(ServerAuthTest, DigestRoundTripWithClientAndReplay) {
  QzServAuthSession session;
  // This request without credentials is there for its challenge, which DigestAnswer then reads out
  // of m_txn.
  Run(session, "");
  TavDigestAuth client;
  // Kept in a variable because it is sent twice: first as nc 1, then again after nc 2 was
  // accepted, when the server already expects 3.
  const CStr sFirst = DigestAnswer(client, "alice", "secret-pw");
  EXPECT_TRUE(Run(session, sFirst));
  EXPECT_EQ("alice", Std(m_txn.m_sUserIdA));
  EXPECT_TRUE(Run(session, NextDigestAnswer(client, "alice"))) << "nc 2 follows nc 1";
  EXPECT_EQ(3, session.m_nNonceCount);
  EXPECT_FALSE(Run(session, sFirst)) << "nc 1 again is a replay";
  EXPECT_TRUE(session.m_bStale);
  EXPECT_EQ(0, m_txn.m_nWaitForNextSec) << "a replay is answered as a stale nonce";
}

// One connection whose requests change their headers from one to the next:
// each request's credentials are parsed and checked on their own, nothing
// taken over from the request before (user, target, count, response).
TEST_F(ServerAuthTest, EveryRequestOfAConnectionIsCheckedOnItsOwn) {
  QzServAuthSession session;
  Run(session, "");
  TavDigestAuth client;
  // The steps run in order on one session and depend on each other. A step with bFreshChallenge
  // needs a refused request before it, since only a refusal leaves a challenge to answer; that is
  // why refused and fresh steps alternate after the first three.
  struct Step {
    const char* label;
    const char* user;
    const char* password;
    const char* signedUri;   // the target the client's answer covers
    const char* requestUri;  // the target the request asks for
    bool bFreshChallenge;    // the client answers the last challenge anew
    bool bSpoilResponse;     // one digit of the response changed
    bool bAccepted;
  } const steps[] = {
      {"first login", "alice", "secret-pw", "/a", "/a", true, false, true},
      {"next count, other target", "alice", "secret-pw", "/b/c", "/b/c", false, false, true},
      {"a response that does not match", "alice", "secret-pw", "/b/c", "/b/c", false, true,
       false},
      {"again after the refusal", "alice", "secret-pw", "/a", "/a", true, false, true},
      {"credentials of one target for another", "alice", "secret-pw", "/a", "/other", false,
       false, false},
      {"another user on the same connection", "Mufasa", "Circle Of Life", "/a", "/a", true,
       false, true},
      {"the first user's name on that user's answer", "alice", "secret-pw", "/a", "/a", false,
       false, false},
      {"the first user again", "alice", "secret-pw", "/z", "/z", true, false, true},
  };
  for (const Step& st : steps) {
    CStr sAuth = st.bFreshChallenge ? DigestAnswer(client, st.user, st.password, st.signedUri)
                                    : NextDigestAnswer(client, st.user, st.signedUri);
    if (st.bSpoilResponse) {
      // The 10 is the length of the text up to and including the opening quote, so i is the index
      // of the first digit of the response.
      const int i = sAuth.Find("response=\"") + 10;
      // Exchanging the digit for 0 or 1 keeps the response well formed and is sure to change it,
      // so the refusal comes from comparing the response and not from parsing the header.
      sAuth.SetAt(i, sAuth[i] == '0' ? '1' : '0');
    }
    EXPECT_EQ(st.bAccepted, Run(session, sAuth, st.requestUri)) << st.label;
    if (st.bAccepted) {
      EXPECT_EQ(st.user, Std(m_txn.m_sUserIdA)) << st.label;
    }
  }
  // A header that does not parse is not a refusal of the user: a 500.
  EXPECT_FALSE(Run(session, "Digest nonce=a b"));
  EXPECT_EQ(500, m_txn.m_nRespStatus);
}

TEST_F(ServerAuthTest, NonceIsBoundToItsConnectionWithoutTable) {
  // The two sessions stand for two connections. Neither stores its nonces in the shared table, so
  // each knows only the nonce it issued itself.
  QzServAuthSession issuer, other;
  Run(issuer, "");
  TavDigestAuth client;
  const CStr sAuth = DigestAnswer(client, "alice", "secret-pw");
  EXPECT_FALSE(Run(other, sAuth));
  EXPECT_TRUE(other.m_bStale);
  // The refused try on the other connection must not have used up nc 1 of this nonce, so the very
  // same header still works where the nonce was issued.
  EXPECT_TRUE(Run(issuer, sAuth));
}

TEST_F(ServerAuthTest, NonceExpiresWithoutTable) {
  QzServAuthSession session;
  Run(session, "");
  TavDigestAuth client;
  const CStr sAuth = DigestAnswer(client, "alice", "secret-pw");
  // Moves the clock by exactly the lifetime, which checks the edge: a nonce is already stale in
  // the second in which its life ends.
  g_nNow += kQzDigestNonceLifeSec;
  EXPECT_FALSE(Run(session, sAuth));
  EXPECT_TRUE(session.m_bStale);
}

TEST_F(ServerAuthTest, TableNoncesWorkAcrossConnectionsAndExpire) {
  QzServAuthSession issuer, other;
  // With both flags set, nonces and their counts lie in a table common to the sessions: nc 1 is
  // accepted by one, nc 2 by the other, and nc 2 is then refused by the first.
  issuer.m_bStoreSessions = other.m_bStoreSessions = true;
  Run(issuer, "");
  TavDigestAuth client;
  EXPECT_TRUE(Run(other, DigestAnswer(client, "alice", "secret-pw")));
  const CStr sReplay = NextDigestAnswer(client, "alice");
  EXPECT_TRUE(Run(issuer, sReplay));
  EXPECT_FALSE(Run(other, sReplay)) << "the count is enforced across connections";

  g_nNow += kQzDigestNonceLifeSec;
  // The client has not parsed the challenge of the refusal above, so this is nc 3 under the first
  // nonce. The count would be right; the age of the nonce alone makes it stale.
  EXPECT_FALSE(Run(issuer, NextDigestAnswer(client, "alice")));
  EXPECT_EQ("Digest Auth: Stale Nonce", Std(Reason()));
  EXPECT_NE(std::string::npos, Std(Challenge()).find("stale=true,"));
  EXPECT_EQ(401, m_txn.m_nRespStatus);
  EXPECT_EQ(0, m_txn.m_nWaitForNextSec) << "stale is a request for credentials, not a rejection";
  EXPECT_TRUE(Run(issuer, DigestAnswer(client, "alice", "secret-pw")));
}

TEST_F(ServerAuthTest, BasicAndTavMd5) {
  QzServAuthSession session;
  // The password is right here. The refusal shows that a method the session does not offer is
  // turned down whatever the credentials.
  EXPECT_FALSE(Run(session, BasicAuth("alice:secret-pw")));
  EXPECT_EQ("We do not offer Basic Auth", Std(Reason()));

  session.m_bOfferBasic = true;
  EXPECT_TRUE(Run(session, BasicAuth("alice:secret-pw")));
  EXPECT_EQ("alice", Std(m_txn.m_sUserIdA));
  EXPECT_FALSE(Run(session, BasicAuth("alice:secret-pW")));
  EXPECT_EQ(kQzAuthBadCredentialsText, Std(Reason()));

  // Credentials that cannot be split into user and password are a malformed request, so the answer
  // is a 500 and not the 401 of a wrong password.
  EXPECT_FALSE(Run(session, BasicAuth("no-colon-secret")));
  EXPECT_EQ(500, m_txn.m_nRespStatus);
  EXPECT_EQ("Bad Basic Auth format", Std(Reason()));

  const CStr sMd5 = QzMd5HashAsHexStr("secret-pw");
  EXPECT_TRUE(Run(session, "tavmd5 alice:" + sMd5));
  // The upper-case form is made on a copy, because sMd5 is needed unchanged for the search of the
  // log below.
  EXPECT_TRUE(Run(session, "tavmd5 alice:" + CStr(sMd5).MakeUpper())) << "hex in either case";
  EXPECT_FALSE(Run(session, "tavmd5 alice:" + QzMd5HashAsHexStr("wrong")));
  EXPECT_EQ(kQzAuthBadCredentialsText, Std(Reason()));

  // The log holds the lines of every request above, accepted, refused and malformed. Neither the
  // password, its MD5 (which is as good as the password for tavmd5) nor the text that failed to
  // parse may appear in it.
  EXPECT_EQ(std::string::npos, m_log.m_sAll.find("secret-pw"));
  EXPECT_EQ(std::string::npos, m_log.m_sAll.find(Std(sMd5)));
  EXPECT_EQ(std::string::npos, m_log.m_sAll.find("no-colon-secret"));
}

// Everything the client sees, for comparing two refusals.
std::string Answer(const TavHttpServerTxn& txn) {
  // The challenge and Retry-After are left out on purpose: the nonce differs in each challenge,
  // and the lockout test compares Retry-After by itself.
  return std::to_string(txn.m_nRespStatus) + "|" + Std(txn.m_sRespReasonA) + "|" +
         std::to_string(txn.m_respErr.m_eErr) + "|" + Std(txn.m_outHeaders.GetInHeader("reason")) +
         "|" + Std(txn.m_sSendBodyStrA) + "|" + std::to_string(txn.m_nWaitForNextSec);
}

TEST_F(ServerAuthTest, UnknownUserAndWrongPasswordLookTheSame) {
  QzServAuthSession basic;
  basic.m_bOfferBasic = true;
  basic.m_bOfferDigest = false;
  Run(basic, BasicAuth("alice:wrong"));
  const std::string sWrong = Answer(m_txn);
  // GetAuth fails for this name with an error text of its own, while for alice it succeeds and the
  // comparison fails. Equal answers show that the difference does not reach the client.
  Run(basic, BasicAuth("nobody:wrong"));
  EXPECT_EQ(sWrong, Answer(m_txn));
  EXPECT_EQ(401, m_txn.m_nRespStatus);

  QzServAuthSession digest;
  Run(digest, "");
  TavDigestAuth client;
  Run(digest, DigestAnswer(client, "alice", "wrong"));
  const std::string sDigestWrong = Answer(m_txn);
  Run(digest, DigestAnswer(client, "nobody", "wrong"));
  EXPECT_EQ(sDigestWrong, Answer(m_txn));
  EXPECT_EQ(std::string::npos, sDigestWrong.find("alice"));
}

TEST_F(ServerAuthTest, FifthRejectionOnAConnectionIs403) {
  QzServAuthSession session;
  session.m_bOfferBasic = true;
  for (int i = 1; i <= kQzAuthRejectsFor403; i++) {
    Run(session, BasicAuth("alice:wrong"));
    // The limit itself is the first 403: with a limit of 5, attempts 1 to 4 give 401 and attempt 5
    // gives 403.
    EXPECT_EQ(i < kQzAuthRejectsFor403 ? 401 : 403, m_txn.m_nRespStatus) << "attempt " << i;
    EXPECT_EQ(kQzAuthWaitAfterRejectSec, m_txn.m_nWaitForNextSec);
  }
  // The 403 is no lock, so the right password still gets in and clears the count. This holds as
  // long as the default lockout limit is above kQzAuthRejectsFor403; otherwise the pair would be
  // locked by now.
  EXPECT_TRUE(Run(session, BasicAuth("alice:secret-pw")));
  EXPECT_EQ(0, session.m_nAuthAttempts);
}

// Sets the lockout limits while alive; the table starts empty and the
// defaults come back afterwards.
class CLimitsScope {
 public:
  explicit CLimitsScope(const QzAuthLockoutLimits& limits) { QzAuthSetLockoutLimits(limits); }
  // The limits are global, so the defaults are put back even when an assertion leaves the test
  // early. Scopes do not nest: an inner one would end with the defaults and not with the outer
  // limits.
  ~CLimitsScope() { QzAuthSetLockoutLimits(QzAuthLockoutLimits()); }
};

std::string RetryAfter(const TavHttpServerTxn& txn) {
  return Std(txn.m_outHeaders.GetInHeader("Retry-After"));
}

// One attacker behind a shared address locks out the user id it guesses,
// not the address: other users behind it, and the same user elsewhere, get
// in. The locked pair's answer is a wrong password's, plus Retry-After.
TEST_F(ServerAuthTest, FailedLoginsLockThePairOnly) {
  const QzAuthLockoutLimits lim;
  QzServAuthSession session;
  session.m_bOfferBasic = true;
  for (int i = 0; i < lim.m_nMaxFailures; i++) Run(session, BasicAuth("alice:guess"));

  // The first session has collected many rejections and would answer 403. Two new sessions make
  // both answers the first rejection of their connection, so that they can be compared in full.
  QzServAuthSession fresh1, fresh2;
  fresh1.m_bOfferBasic = fresh2.m_bOfferBasic = true;
  Run(fresh1, BasicAuth("Mufasa:wrong"));
  const std::string sWrong = Answer(m_txn);
  EXPECT_EQ("", RetryAfter(m_txn));
  EXPECT_FALSE(Run(fresh2, BasicAuth("alice:secret-pw"))) << "locked: not checked";
  EXPECT_EQ(sWrong, Answer(m_txn));
  // The clock has not moved since the failure that set the lock, so the whole first lock time is
  // still left.
  EXPECT_EQ(std::to_string(lim.m_nFirstLockSec), RetryAfter(m_txn));
  EXPECT_FALSE(Challenge().IsEmpty());

  EXPECT_TRUE(Run(session, BasicAuth("Mufasa:Circle Of Life"))) << "other users of the address";
  const CStr sShared = m_sPeer;
  // An address outside the range SetUp gives out, so no test's own peer can have failures recorded
  // under it.
  m_sPeer = "203.0.113.250";
  EXPECT_TRUE(Run(session, BasicAuth("alice:secret-pw"))) << "the user from elsewhere";

  m_sPeer = sShared;
  g_nNow += lim.m_nFirstLockSec - 1;
  EXPECT_FALSE(Run(session, BasicAuth("ALICE:secret-pw"))) << "the id in any case";
  // GetAuth does not know "ALICE", so the refusal alone would prove little. The one second left in
  // Retry-After shows that the lock of "alice" was found. The try does not lengthen the lock
  // either, as the login one second later succeeds.
  EXPECT_EQ("1", RetryAfter(m_txn));
  g_nNow += 1;
  EXPECT_TRUE(Run(session, BasicAuth("alice:secret-pw"))) << "the lock has ended";
}

// Each failure after a lock locks again, twice as long, up to the longest
// lock; a correct login forgets it all.
TEST_F(ServerAuthTest, LockGrowsWhileThePairKeepsFailing) {
  QzAuthLockoutLimits lim;
  lim.m_nMaxFailures = 3;
  lim.m_nFirstLockSec = 10;
  lim.m_nMaxLockSec = 40;
  CLimitsScope scope(lim);
  QzServAuthSession session;
  session.m_bOfferBasic = true;
  for (int i = 0; i < lim.m_nMaxFailures; i++) Run(session, BasicAuth("alice:guess"));
  // Three failures lock for 10 seconds. Each further failure after a lock has run out doubles it
  // to 20 and 40, and the next doubling to 80 is cut to the limit of 40.
  for (int64_t nLock : {10, 20, 40, 40}) {
    // The right password is refused while the lock runs and does not count as a failure, so it can
    // be used to read the time left.
    Run(session, BasicAuth("alice:secret-pw"));
    EXPECT_EQ(std::to_string(nLock), RetryAfter(m_txn));
    g_nNow += nLock;
    Run(session, BasicAuth("alice:guess-again"));  // one failure locks again
  }
  // The last pass of the loop ended with one more failure, so another 40 seconds have to go by
  // before a login can succeed.
  g_nNow += 40;
  EXPECT_TRUE(Run(session, BasicAuth("alice:secret-pw")));
  // Two failures stay below the limit of three. Had the login above not cleared the record, the
  // first of them would have locked again at once.
  for (int i = 0; i < lim.m_nMaxFailures - 1; i++) Run(session, BasicAuth("alice:guess"));
  EXPECT_TRUE(Run(session, BasicAuth("alice:secret-pw"))) << "counting started again";
}

// An attacker cycling user ids fills the table only up to its bound, and
// the records it pushes out are its own unlocked ones, not a lock.
TEST_F(ServerAuthTest, FailureTableIsBounded) {
  QzAuthLockoutLimits lim;
  lim.m_nMaxFailures = 2;
  lim.m_nMaxEntries = 8;
  CLimitsScope scope(lim);
  QzServAuthSession session;
  session.m_bOfferBasic = true;
  // Locks alice first, so that the table already holds one locked record when the 50 other ids
  // compete for its 8 places.
  for (int i = 0; i < lim.m_nMaxFailures; i++) Run(session, BasicAuth("alice:guess"));
  for (int i = 0; i < 50; i++) {
    Run(session, BasicAuth(("user" + std::to_string(i) + ":guess").c_str()));
    // Spreads the records over time. The 50 seconds in total have to stay below the default first
    // lock, or the lock of alice would run out before the check at the end.
    g_nNow += 1;
    EXPECT_LE(QzAuthLockoutEntryCount(), lim.m_nMaxEntries);
  }
  EXPECT_FALSE(Run(session, BasicAuth("alice:secret-pw")));
  EXPECT_FALSE(RetryAfter(m_txn).empty()) << "the lock survived";
}

TEST_F(ServerAuthTest, StaleNoncesDoNotCountAsFailures) {
  QzServAuthSession session;
  const CStr sStale =
      "Digest username=\"alice\", realm=\"Zemo Server\", nonce=\"00\", uri=\"/dir/index.html\", "
      "response=\"00\"";
  // The nonce was not issued by this session, so each try ends as stale. Had these tries been
  // counted as rejections, the connection would have reached its 403 well before the last one.
  for (int i = 0; i < QzAuthGetLockoutLimits().m_nMaxFailures + 1; i++) Run(session, sStale);
  EXPECT_EQ(401, m_txn.m_nRespStatus);
}

TEST_F(ServerAuthTest, OtherFailuresAndChallenges) {
  struct Case {
    const char* pszLabel;
    const char* pszAuth;
    int nStatus;
    const char* pszReason;
  } cases[] = {
      {"tab in user id", "Digest username=\"al\tice\", realm=\"Zemo Server\"", 500,
       "Control character in UserId"},
      {"bad UTF-8 in user id", "tavmd5 al\xC3(ice:00", 500, "Bad UTF-8 in UserId: al&#195;(ice"},
      {"scheme unknown", "Bearer token=secret-value", 401, "Auth method not acceptable: Bearer"},
      {"SCRAM message malformed", "tavauth realm=\"Zemo Server\",data=\"x\"", 401,
       "SCRAM Auth: bad request"},
      {"unparsable", "Digest a", 500, "parsing header: bad = after name"},
  };
  // The reasons are compared in full because they show what may be echoed: for an unknown scheme
  // its name but not the token after it, and for bad UTF-8 the offending byte 0xC3 as its number
  // 195.
  for (const Case& c : cases) {
    QzServAuthSession session;
    Run(session, c.pszAuth);
    EXPECT_EQ(c.nStatus, m_txn.m_nRespStatus) << c.pszLabel;
    EXPECT_EQ(c.pszReason, Std(Reason())) << c.pszLabel;
  }

  QzServAuthSession both;
  both.m_bOfferBasic = true;
  Run(both, "");
  EXPECT_EQ("Basic realm=\"Zemo Server\"", Std(Challenge())) << "the later challenge wins";
  // The challenges are written in the order Digest, Basic, TavAuth, and the lookup returns the
  // last one, so each method switched on here shows up in place of the one before.
  both.m_bOfferTavAuth = true;
  Run(both, "");
  EXPECT_EQ("TavAuth realm=\"Zemo Server\"", Std(Challenge()));
}

TEST_F(ServerAuthTest, HeldLockIsReleasedBeforeTheResponse) {
  QzAutoCriticalSection cs("ServerAuthTest");
  // The lock is held when the call begins, as with a caller that guards its own data. The call has
  // to release it by the time a response is prepared. Run passes no lock, so this test fills the
  // transaction and makes the call itself.
  QzCritSecLock lock(cs, "test");
  QzServAuthSession session;
  m_txn.m_sClientIpA = m_sPeer;
  m_sRealm = "Zemo Server";
  bool bRespond = false;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(session.ServerPrepAuthResp(m_txn, m_sRealm, &GetAuth, &m_sRealm, bRespond, &lock,
                                         m_sock, err, sErr));
  EXPECT_TRUE(bRespond);
  EXPECT_FALSE(lock.IsLocked());
}

TEST_F(ServerAuthTest, ParseAuthenticationReadsTheUserIdOnly) {
  TavHttpServerTxn txn;
  // No GetAuth and no session take part, so any password will do: the call reads the name for use
  // before or without a login check and proves nothing about the user.
  txn.m_inHeaders.SetOutHeader("authorization", BasicAuth("bob:anything"));
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(TavParseAuthentication(txn, err, sErr));
  EXPECT_EQ("bob", Std(txn.m_sUserIdA));
  txn.m_inHeaders.SetOutHeader("authorization", "Bearer token=abc.def");
  EXPECT_FALSE(TavParseAuthentication(txn, err, sErr));
  EXPECT_EQ("Auth method not acceptable: Bearer", Std(sErr));
}

}  // namespace
