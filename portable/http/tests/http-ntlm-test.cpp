// The HTTP client's "NTLM" scheme: the Base64 NTLMv2 messages of
// `TavNtlmAuth`, and whole logins (at a server, and at a proxy on CONNECT)
// against a stand-in on a loopback port that checks each
// AUTHENTICATE_MESSAGE against the password as a server does
// (tests/ntlm-verifier.h). Debian has no HTTP server with an NTLM login of
// its own, so the stand-in plays the server.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/http/tav-ntlm.h"
#include "portable/http/tests/http-fixture-server.h"
#include "portable/http/tests/ntlm-verifier.h"

using Str = TAV::CStringT<char>;
using zemo::test::NtlmBytes;

namespace {

std::string B64(const NtlmBytes& v) {
  return std::string(TavBase64EncodeBinary(v.data(), static_cast<int>(v.size()), false));
}

NtlmBytes UnB64(const std::string& s) {
  Str sOut;
  TavBase64Decode8(Str(s.c_str()), sOut);
  return NtlmBytes(reinterpret_cast<const unsigned char*>(sOut.GetRawString()),
                   reinterpret_cast<const unsigned char*>(sOut.GetRawString()) + sOut.GetLength());
}

// The protocol example's challenge with REQUEST_TARGET set, so that its
// target name "Server" is read.
NtlmBytes ServerChallenge() {
  NtlmBytes c = zemo::test::NtlmExampleChallenge();
  c[20] |= 0x04;
  return c;
}

void ChallengeRecord(const std::string& sToken, QzAuthMethodMap& methods) {
  QzAuthMethod& m = methods["ntlm"];
  m.m_sNameA = "ntlm";
  m.m_sTokenA = sToken.c_str();
}

// The value of header sName (any case) in a request head; empty if none.
std::string Header(const std::string& sRequest, const std::string& sName) {
  std::string sLower = sRequest;
  for (char& c : sLower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::string sKey = "\r\n" + sName + ": ";
  size_t n = sLower.find(sKey);
  if (n == std::string::npos) return "";
  n += sKey.size();
  return sRequest.substr(n, sRequest.find("\r\n", n) - n);
}

std::string Reply(const std::string& sStatus, const std::string& sExtra, const std::string& sBody) {
  return "HTTP/1.1 " + sStatus + "\r\n" + sExtra +
         "Content-Length: " + std::to_string(sBody.size()) + "\r\n\r\n" + sBody;
}

// A server whose page needs an NTLM login of one password; it records the
// user and domain of every AUTHENTICATE_MESSAGE it checked.
class CNtlmStandIn {
 public:
  explicit CNtlmStandIn(std::u16string sPassword, NtlmBytes challenge = ServerChallenge(),
                        bool bProxy = false)
      : m_bProxy(bProxy),
        m_sPassword(std::move(sPassword)),
        m_challenge(std::move(challenge)),
        m_server([this](int, const std::string& sReq) { return Answer(sReq); }) {}

  int Port() const { return m_server.Port(); }
  int Accepted() const { return m_server.Accepted(); }
  bool IsOk() const { return m_server.IsOk(); }
  std::vector<zemo::test::NtlmVerdict> Verdicts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_verdicts;
  }
  int Negotiates() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nNegotiates;
  }
  int V1Negotiates() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nV1Negotiates;
  }

 private:
  zemo::test::HttpFixtureReply Answer(const std::string& sReq) {
    // As a proxy it asks for the login on CONNECT and then serves the
    // tunnelled request itself.
    if (m_bProxy && sReq.rfind("CONNECT ", 0) != 0) return {Reply("200 OK", "", "via proxy")};
    const std::string sStatus = m_bProxy ? "407 Proxy Authentication Required" : "401 Unauthorized";
    const std::string sAskName = m_bProxy ? "Proxy-Authenticate: NTLM" : "WWW-Authenticate: NTLM";
    const std::string kAsk = sAskName + "\r\n";
    std::string sAuth = Header(sReq, m_bProxy ? "proxy-authorization" : "authorization");
    if (sAuth.rfind("NTLM ", 0) != 0) return {Reply(sStatus, kAsk, "login")};
    NtlmBytes msg = UnB64(sAuth.substr(5));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (msg.size() >= 12 && msg[8] == 1) {
      m_nNegotiates++;
      if (IsNtlmV1(msg)) m_nV1Negotiates++;
      m_negotiate = msg;
      return {Reply(sStatus, sAskName + " " + B64(m_challenge) + "\r\n", "challenge")};
    }
    zemo::test::NtlmVerdict v =
        IsNtlmV1(m_negotiate)
            ? VerifyV1(msg)
            : zemo::test::NtlmVerify(m_negotiate, m_challenge, msg, m_sPassword.c_str());
    m_verdicts.push_back(v);
    if (!v.bOk) return {Reply(sStatus, kAsk, "refused")};
    if (m_bProxy) return {"HTTP/1.1 200 Connection established\r\n\r\n"};
    return {Reply("200 OK", "", "ntlm ok")};
  }

  static bool IsNtlmV1(const NtlmBytes& neg) {
    return neg.size() >= 16 && tav_peek_num_LE<uint32_t>(neg.data() + 12) == 0xA0000207;
  }
  // An NTLMv1 Type 3: the NT response is DESL of the NT hash over the
  // challenge (the primitives themselves are checked against the published
  // vectors below).
  zemo::test::NtlmVerdict VerifyV1(const NtlmBytes& msg) {
    zemo::test::NtlmVerdict v;
    NtlmBytes nt, user, domain;
    if (!zemo::test::NtlmField(msg, 20, nt) || !zemo::test::NtlmField(msg, 36, user) ||
        !zemo::test::NtlmField(msg, 28, domain) || nt.size() != 24) {
      v.sWhy = "not an NTLMv1 Type 3";
      return v;
    }
    unsigned char hash[16], want[24];
    GetMD4Hash(TAV::CStringT<char16_t>(m_sPassword.c_str()), hash);
    GetLmResp(hash, m_challenge.data() + 24, want);
    v.bOk = std::equal(nt.begin(), nt.end(), want);
    if (!v.bOk) v.sWhy = "NTLMv1 response does not match the password";
    v.sUser = zemo::test::NtlmText(user);
    v.sDomain = zemo::test::NtlmText(domain);
    return v;
  }

  bool m_bProxy;
  std::u16string m_sPassword;
  NtlmBytes m_challenge;
  std::mutex m_mutex;
  NtlmBytes m_negotiate;
  int m_nNegotiates = 0;
  int m_nV1Negotiates = 0;
  std::vector<zemo::test::NtlmVerdict> m_verdicts;
  zemo::test::CHttpFixtureServer m_server;  // last: stops before the rest goes
};

struct Result {
  bool bOk;
  TavTermErr err;
  Str sErr;
  Str sBody;
};

Result Get(int nPort, const char* pszUser, const char* pszPassword) {
  TavHttpConnectoid target;
  target.m_sUrlA = ("http://127.0.0.1:" + std::to_string(nPort) + "/page").c_str();
  target.m_sUserIdA = pszUser;
  target.m_sPasswordA = pszPassword;
  target.m_bUseProxy = false;
  target.SetTimeoutRetries(10, 1);
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  Result r{false, TavTermErr(), Str(), Str()};
  r.bOk = DoTavHttpTxnAndClose(txn, target, nullptr, r.err, r.sErr);
  r.sBody = txn.m_sRecvBodyStrA;
  return r;
}

}  // namespace

TEST(HttpNtlm, MessagesOfOneExchange) {
  TavNtlmAuth ntlm;
  Str sType1, sType3, sErr;
  TavTermErr err;
  EXPECT_FALSE(ntlm.GetNtlmType3(u"alice", u"pw", sType3, err, sErr));
  EXPECT_EQ(std::string(sErr), "no NTLM challenge");

  ASSERT_TRUE(ntlm.GetNtlmType1(sType1, err, sErr));
  NtlmBytes neg = UnB64(std::string(sType1));
  ASSERT_EQ(neg.size(), 40u);
  EXPECT_EQ(tav_peek_num_LE<uint32_t>(neg.data() + 12), kTavNtlmV2Flags);  // no signing

  const struct Case {
    const char* pszLabel;
    std::string sToken;
    const char* pszErr;
  } refused[] = {
      {"no token", "", "empty NTLM method"},
      {"not Base64 of anything", "!!!!", "empty NTLM method"},
      {"too short", B64(NtlmBytes(31, 1)),
       "bad NTLM challenge: input too small (expected >= 56 bytes, got 31"},
  };
  for (const Case& c : refused) {
    QzAuthMethodMap methods;
    ChallengeRecord(c.sToken, methods);
    EXPECT_FALSE(ntlm.ParseNtlmType2(methods, err, sErr)) << c.pszLabel;
    EXPECT_EQ(std::string(sErr), c.pszErr) << c.pszLabel;
    EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
    EXPECT_FALSE(ntlm.m_bHaveChallenge) << c.pszLabel;
  }
  QzAuthMethodMap none;
  EXPECT_FALSE(ntlm.ParseNtlmType2(none, err, sErr));
  EXPECT_EQ(std::string(sErr), "empty NTLM method");

  QzAuthMethodMap methods;
  ChallengeRecord(B64(ServerChallenge()), methods);
  ASSERT_TRUE(ntlm.ParseNtlmType2(methods, err, sErr)) << sErr;
  EXPECT_EQ(ntlm.GetDomain(), u"Server");
  EXPECT_EQ(ntlm.m_abChallenge[0], 0x01);
  EXPECT_EQ(ntlm.m_abChallenge[7], 0xef);

  // The domain: named before a backslash, none with an at sign, else the
  // target name. A copy of the state answers the same challenge.
  const struct User {
    const char16_t* pszUser;
    const char16_t* pszWantUser;
    const char16_t* pszWantDomain;
  } users[] = {
      {u"CORP\\alice", u"alice", u"CORP"},
      {u"alice@corp.example", u"alice@corp.example", u""},
      {u"alice", u"alice", u"Server"},
  };
  TavNtlmAuth copy = ntlm;
  for (const User& u : users) {
    ASSERT_TRUE(copy.GetNtlmType3(u.pszUser, u"pw", sType3, err, sErr)) << sErr;
    zemo::test::NtlmVerdict v =
        zemo::test::NtlmVerify(neg, ServerChallenge(), UnB64(std::string(sType3)), u"pw");
    ASSERT_TRUE(v.bOk) << v.sWhy;
    EXPECT_EQ(v.sUser, u.pszWantUser);
    EXPECT_EQ(v.sDomain, u.pszWantDomain);
  }
  EXPECT_FALSE(ntlm.GetNtlmType3(u"", u"pw", sType3, err, sErr));
  EXPECT_EQ(err, TavTErr_Refused);

  // A new Type 1 starts a new exchange.
  ASSERT_TRUE(ntlm.GetNtlmType1(sType1, err, sErr));
  EXPECT_FALSE(ntlm.GetNtlmType3(u"alice", u"pw", sType3, err, sErr));
}

TEST(HttpNtlm, LoginAgainstAStandInServer) {
  CNtlmStandIn server(u"s3cret");
  ASSERT_TRUE(server.IsOk());
  Result r = Get(server.Port(), "CORP\\alice", "s3cret");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(std::string(r.sBody), "ntlm ok");
  std::vector<zemo::test::NtlmVerdict> verdicts = server.Verdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].bOk);
  EXPECT_EQ(verdicts[0].sUser, u"alice");
  EXPECT_EQ(verdicts[0].sDomain, u"CORP");
  // NTLM authenticates the connection: all three requests went over one.
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(server.Negotiates(), 1);

  r = Get(server.Port(), "bob", "s3cret");
  ASSERT_TRUE(r.bOk) << r.sErr;
  verdicts = server.Verdicts();
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[1].sDomain, u"Server");
}

TEST(HttpNtlm, WrongPasswordIsAnAuthenticationFailure) {
  CNtlmStandIn server(u"s3cret");
  ASSERT_TRUE(server.IsOk());
  Result r = Get(server.Port(), "CORP\\alice", "wrong");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.err, TavTErr_Refused) << r.sErr;
  EXPECT_NE(std::string(r.sErr).find("Incorrect NTLM Auth UserID or Password"), std::string::npos)
      << r.sErr;
  std::vector<zemo::test::NtlmVerdict> verdicts = server.Verdicts();
  ASSERT_FALSE(verdicts.empty());
  EXPECT_EQ(verdicts[0].sWhy, "NTProofStr does not match the password");
}

TEST(HttpNtlm, ChallengeThatDoesNotParseEndsTheRequest) {
  NtlmBytes bad = ServerChallenge();
  bad[8] = 3;  // not a CHALLENGE_MESSAGE
  CNtlmStandIn server(u"s3cret", bad);
  ASSERT_TRUE(server.IsOk());
  Result r = Get(server.Port(), "alice", "s3cret");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.err, TavTErr_Refused) << r.sErr;
  EXPECT_NE(std::string(r.sErr).find("bad NTLM challenge: bad MessageType (3)"), std::string::npos)
      << r.sErr;
  EXPECT_TRUE(server.Verdicts().empty());  // no Type 3 was sent
}

TEST(HttpNtlm, ProxyLoginOnConnect) {
  CNtlmStandIn proxy(u"proxy-pw", ServerChallenge(), true);
  ASSERT_TRUE(proxy.IsOk());
  CTavProxyInfo saved;
  {
    QzCritSecLock lock(g_proxy_lock, "HttpNtlm");
    saved = g_proxy_info;
    g_proxy_info = CTavProxyInfo();
    g_proxy_info.m_bUseProxy_Auto = false;
    g_proxy_info.m_bUseProxy_Manual = true;
    g_proxy_info.m_sHost = "127.0.0.1";
    g_proxy_info.m_nPort = proxy.Port();
    g_proxy_info.m_sUserId = "CORP\\pat";
    g_proxy_info.m_sPasswd = "proxy-pw";
  }
  TavHttpConnectoid t;
  // A name that is no private address, so that the proxy is used.
  t.m_sUrlA = "http://zemo-target.invalid:8080/page";
  t.m_sConnectAddrA = "127.0.0.1";
  t.SetTimeoutRetries(10, 1);
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  TavTermErr err;
  Str sErr;
  const bool bOk = DoTavHttpTxnAndClose(txn, t, nullptr, err, sErr);
  {
    QzCritSecLock lock(g_proxy_lock, "HttpNtlm");
    g_proxy_info = saved;
  }
  ASSERT_TRUE(bOk) << sErr;
  EXPECT_EQ(std::string(txn.m_sRecvBodyStrA), "via proxy");
  std::vector<zemo::test::NtlmVerdict> verdicts = proxy.Verdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].bOk) << verdicts[0].sWhy;
  EXPECT_EQ(verdicts[0].sUser, u"pat");
  EXPECT_EQ(verdicts[0].sDomain, u"CORP");
}

namespace {

std::string Hex(const unsigned char* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

// Names a host for NTLMv1 for the length of a test.
struct NtlmV1For {
  Str sHost;
  explicit NtlmV1For(const char* psz) : sHost(psz) { TavHttpSetNtlmV1Allowed(sHost, true); }
  ~NtlmV1For() { TavHttpSetNtlmV1Allowed(sHost, false); }
};

}  // namespace

// The NTLMv1 primitives against the published MS-NLMP example: user
// "User", password "Password", server challenge 0123456789abcdef.
TEST(HttpNtlmV1, KnownAnswerVectors) {
  const unsigned char kChallenge[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  unsigned char nt[16], lm[16], resp[24];
  ASSERT_TRUE(GetMD4Hash(u"Password", nt));
  EXPECT_EQ(Hex(nt, 16), "a4f49c406510bdcab6824ee7c30fd852");
  ASSERT_TRUE(GetLmHash(u"Password", lm));
  EXPECT_EQ(Hex(lm, 16), "e52cac67419a9a224a3b108f3fa6cb6d");
  ASSERT_TRUE(GetLmResp(nt, kChallenge, resp));
  EXPECT_EQ(Hex(resp, 24), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
  ASSERT_TRUE(GetLmResp(lm, kChallenge, resp));
  EXPECT_EQ(Hex(resp, 24), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
  // A password of more than 14 units has no LM hash; null pointers fail.
  EXPECT_FALSE(GetLmHash(u"fifteen-letters", lm));
  EXPECT_FALSE(GetMD4Hash(u"x", nullptr));
  EXPECT_FALSE(GetLmResp(nt, nullptr, resp));
  // The key expansion gives odd parity in every byte.
  const unsigned char k7[7] = {0xff, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff};
  unsigned char k8[8];
  GetDESKey(k7, k8);
  for (unsigned char b : k8) EXPECT_EQ(__builtin_popcount(b) % 2, 1) << int(b);
}

// The NTLMv1 messages: the fixed Type 1, a Type 2 of at least 32 bytes,
// and a Type 3 with the LM and NT responses.
TEST(HttpNtlmV1, MessagesOfOneExchange) {
  TavNtlmAuth ntlm;
  ntlm.m_bNtlmV1 = true;
  Str sType1, sType3, sErr;
  TavTermErr err;
  ASSERT_TRUE(ntlm.GetNtlmType1(sType1, err, sErr));
  EXPECT_EQ(sType1.GetLength(), 48);
  NtlmBytes t1 = UnB64(std::string(sType1));
  ASSERT_EQ(t1.size(), 36u);
  EXPECT_EQ(tav_peek_num_LE<uint32_t>(t1.data() + 12), 0xA0000207u);

  QzAuthMethodMap shortOne;
  ChallengeRecord(B64(NtlmBytes(31, 0)), shortOne);
  EXPECT_FALSE(ntlm.ParseNtlmType2(shortOne, err, sErr));
  EXPECT_EQ(std::string(sErr), "returned Type2 is too short");
  NtlmBytes t2(32, 0);
  for (int i = 0; i < 8; ++i) t2[24 + i] = static_cast<unsigned char>(0x11 * (i + 1));
  QzAuthMethodMap methods;
  ChallengeRecord(B64(t2), methods);
  ASSERT_TRUE(ntlm.ParseNtlmType2(methods, err, sErr)) << sErr;
  EXPECT_EQ(ntlm.m_abChallenge[0], 0x11);
  EXPECT_TRUE(ntlm.GetDomain().IsEmpty());

  ASSERT_TRUE(ntlm.GetNtlmType3(u"bob", u"Password", sType3, err, sErr)) << sErr;
  NtlmBytes t3 = UnB64(std::string(sType3));
  ASSERT_EQ(t3.size(), 118u);  // 64 + "bob" + LM + NT
  NtlmBytes lmResp, ntResp, user, key;
  ASSERT_TRUE(zemo::test::NtlmField(t3, 12, lmResp));
  ASSERT_TRUE(zemo::test::NtlmField(t3, 20, ntResp));
  ASSERT_TRUE(zemo::test::NtlmField(t3, 36, user));
  EXPECT_EQ(lmResp.size(), 24u);
  EXPECT_EQ(ntResp.size(), 24u);
  EXPECT_EQ(zemo::test::NtlmText(user), u"bob");
  EXPECT_EQ(tav_peek_num_LE<uint32_t>(t3.data() + 56), 118u);  // session key at the end
  EXPECT_EQ(tav_peek_num_LE<uint32_t>(t3.data() + 60), 0x00000201u);
  // A password of 15 units: no LM response, the NT response still sent.
  ASSERT_TRUE(ntlm.GetNtlmType3(u"CORP\\bob", u"fifteen-letters", sType3, err, sErr)) << sErr;
  t3 = UnB64(std::string(sType3));
  ASSERT_TRUE(zemo::test::NtlmField(t3, 12, lmResp));
  ASSERT_TRUE(zemo::test::NtlmField(t3, 20, ntResp));
  EXPECT_TRUE(lmResp.empty());
  EXPECT_EQ(ntResp.size(), 24u);
  EXPECT_EQ(tav_peek_num_LE<uint32_t>(t3.data() + 16), tav_peek_num_LE<uint32_t>(t3.data() + 24));
}

// The HTTP client sends NTLMv2 to a server unless that server's setting
// allows NTLMv1; then the login is NTLMv1 and the server takes it.
TEST(HttpNtlmV1, OnlyAServerItsSettingNamesGetsNtlmV1) {
  {
    CNtlmStandIn server(u"s3cret");
    ASSERT_TRUE(server.IsOk());
    NtlmV1For other("192.0.2.1");
    Result r = Get(server.Port(), "CORP\\alice", "s3cret");
    ASSERT_TRUE(r.bOk) << r.sErr;
    std::vector<zemo::test::NtlmVerdict> verdicts = server.Verdicts();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts[0].bOk) << verdicts[0].sWhy;  // checked as NTLMv2
    EXPECT_EQ(server.V1Negotiates(), 0);
  }
  {
    CNtlmStandIn server(u"s3cret");
    ASSERT_TRUE(server.IsOk());
    NtlmV1For named("127.0.0.1");
    Result r = Get(server.Port(), "CORP\\alice", "s3cret");
    ASSERT_TRUE(r.bOk) << r.sErr;
    EXPECT_EQ(std::string(r.sBody), "ntlm ok");
    std::vector<zemo::test::NtlmVerdict> verdicts = server.Verdicts();
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts[0].bOk) << verdicts[0].sWhy;
    EXPECT_EQ(verdicts[0].sUser, u"alice");
    EXPECT_EQ(verdicts[0].sDomain, u"CORP");
    EXPECT_EQ(server.V1Negotiates(), 1);
  }
  EXPECT_FALSE(TavHttpIsNtlmV1Allowed("127.0.0.1"));
}

// A proxy named by the NTLMv1 setting (by its host) gets the NTLMv1 login.
TEST(HttpNtlmV1, ProxyNamedByItsHost) {
  NtlmV1For named("127.0.0.1");
  CNtlmStandIn proxy(u"proxy-pw", ServerChallenge(), true);
  ASSERT_TRUE(proxy.IsOk());
  CTavProxyInfo saved;
  {
    QzCritSecLock lock(g_proxy_lock, "HttpNtlm");
    saved = g_proxy_info;
    g_proxy_info = CTavProxyInfo();
    g_proxy_info.m_bUseProxy_Auto = false;
    g_proxy_info.m_bUseProxy_Manual = true;
    g_proxy_info.m_sHost = "127.0.0.1";
    g_proxy_info.m_nPort = proxy.Port();
    g_proxy_info.m_sUserId = "CORP\\pat";
    g_proxy_info.m_sPasswd = "proxy-pw";
  }
  TavHttpConnectoid t;
  // A name that is no private address, so that the proxy is used.
  t.m_sUrlA = "http://zemo-target.invalid:8080/page";
  t.m_sConnectAddrA = "127.0.0.1";
  t.SetTimeoutRetries(10, 1);
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  TavTermErr err;
  Str sErr;
  const bool bOk = DoTavHttpTxnAndClose(txn, t, nullptr, err, sErr);
  {
    QzCritSecLock lock(g_proxy_lock, "HttpNtlm");
    g_proxy_info = saved;
  }
  ASSERT_TRUE(bOk) << sErr;
  EXPECT_EQ(std::string(txn.m_sRecvBodyStrA), "via proxy");
  std::vector<zemo::test::NtlmVerdict> verdicts = proxy.Verdicts();
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_TRUE(verdicts[0].bOk) << verdicts[0].sWhy;
  EXPECT_EQ(verdicts[0].sUser, u"pat");
  EXPECT_EQ(verdicts[0].sDomain, u"CORP");
  EXPECT_EQ(proxy.V1Negotiates(), 1);
}
