// txn-entry-before-login-test.cpp: what a caller who has not logged in can
// make the file server do, through the real router and entry over plain
// HTTP on loopback (our own raw client, so requests can be shaped freely):
// many such requests leave no registry record, no mediator request and a
// bounded log; an unknown user gets exactly the answer of a wrong password;
// a large body is not read before the login; ticket keys without a record
// cost the mediator only a bounded number of requests per address; refused
// logins write a bounded number of lines per interval and a count. The
// real client is still served over TLS afterwards.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/qz-folder-grants.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/sys/tav-log-rate.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-grants.h"

namespace zemo::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One reply as it came off the wire.
struct CRawReply {
  int nStatus = 0;
  std::string sHead, sBody;
  // The value of the first header `sName` (any case), empty when absent.
  std::string Header(const std::string& sName) const {
    std::string sLower = sHead;
    for (char& ch : sLower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    std::string sKey = "\r\n" + sName + ":";
    for (char& ch : sKey) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    size_t n = sLower.find(sKey);
    if (n == std::string::npos) return std::string();
    n += sKey.size();
    while (n < sHead.size() && sHead[n] == ' ') n++;
    return sHead.substr(n, sHead.find("\r\n", n) - n);
  }
};

// A plain TCP connection carrying raw requests, read back reply by reply.
class CRawConn {
 public:
  explicit CRawConn(int nPort) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{60, 0};  // a guard against a server that never answers
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(nPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_bOk = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~CRawConn() { close(m_fd); }
  CRawConn(const CRawConn&) = delete;
  CRawConn& operator=(const CRawConn&) = delete;

  bool Ok() const { return m_bOk; }
  bool Send(const std::string& s) {
    size_t nDone = 0;
    while (nDone < s.size()) {
      const ssize_t n = send(m_fd, s.data() + nDone, s.size() - nDone, MSG_NOSIGNAL);
      if (n <= 0) return false;
      nDone += static_cast<size_t>(n);
    }
    return true;
  }
  // The next reply; false when the connection ended before a whole one.
  bool Read(CRawReply& r) {
    r = CRawReply();
    size_t nEnd;
    while ((nEnd = m_sIn.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return false;
    r.sHead = m_sIn.substr(0, nEnd + 4);
    m_sIn.erase(0, nEnd + 4);
    r.nStatus = std::atoi(r.sHead.c_str() + 9);
    const size_t nLength = std::strtoul(r.Header("Content-Length").c_str(), nullptr, 10);
    while (m_sIn.size() < nLength)
      if (!Fill()) return false;
    r.sBody = m_sIn.substr(0, nLength);
    m_sIn.erase(0, nLength);
    return true;
  }

 private:
  bool Fill() {
    char buf[65536];
    const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    m_sIn.append(buf, static_cast<size_t>(n));
    return true;
  }
  int m_fd = -1;
  bool m_bOk = false;
  std::string m_sIn;
};

std::string Request(const std::string& sVerb, const Headers& headers,
                    const std::string& sBody = "") {
  std::string s = "POST /" + sVerb + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : headers) s += k + ": " + v + "\r\n";
  s += "Content-Length: " + std::to_string(sBody.size()) + "\r\n\r\n";
  return s + sBody;
}

std::string Md5(const std::string& s) { return S(QzMd5HashAsHexStr(C(s))); }

// The Digest login of `sUser` with `sPwd` for a POST of `sVerb`, answering
// the challenge in `challenge`.
std::string DigestLogin(const CRawReply& challenge, const std::string& sVerb,
                        const std::string& sUser, const std::string& sPwd, int nNc = 1) {
  std::smatch m;
  const std::string sAuth = challenge.Header("WWW-Authenticate");
  const std::string sNonce =
      std::regex_search(sAuth, m, std::regex("nonce=\"([^\"]*)\"")) ? m[1].str() : "";
  const std::string sOpaque =
      std::regex_search(sAuth, m, std::regex("opaque=\"([^\"]*)\"")) ? m[1].str() : "";
  char szNc[16];
  snprintf(szNc, sizeof(szNc), "%08x", nNc);
  const std::string sUri = "/" + sVerb;
  const std::string sHa1 = Md5(sUser + ":Zemo Server:" + sPwd);
  const std::string sHa2 = Md5("POST:" + sUri);
  const std::string sResp = Md5(sHa1 + ":" + sNonce + ":" + szNc + ":c0ffee:auth:" + sHa2);
  return "Digest username=\"" + sUser + "\", realm=\"Zemo Server\", nonce=\"" + sNonce +
         "\", uri=\"" + sUri + "\", qop=auth, nc=" + szNc + ", cnonce=\"c0ffee\", response=\"" +
         sResp + "\", opaque=\"" + sOpaque + "\", algorithm=MD5";
}

// A reply with what differs on every reply anyway (nonce, opaque, date)
// blanked out, so that two replies can be compared byte for byte.
std::string Masked(const CRawReply& r) {
  std::string s =
      std::regex_replace(r.sHead, std::regex("(nonce|opaque)=\"[0-9a-f]*\""), "$1=\"*\"");
  s = std::regex_replace(s, std::regex("\r\nDate: [^\r]*"), "\r\nDate: *");
  return s + r.sBody;
}

// The log lines of the plain server that would reach the process log.
struct CLineCount {
  static void Func(eLogLevel nLevel, int, const CStr& sText, void*) {
    if (nLevel > g_nLogLevel) return;
    s_nLines++;
    std::lock_guard<std::mutex> hold(s_mutex);
    s_kinds[S(sText).substr(0, 32)]++;
  }
  static std::string Kinds() {
    std::lock_guard<std::mutex> hold(s_mutex);
    std::string s;
    for (const auto& [k, n] : s_kinds) s += std::to_string(n) + " x " + k + "\n";
    return s;
  }
  // Lines (of the first 32 bytes' kinds) that begin with `sPrefix`.
  static int64_t CountStarting(const std::string& sPrefix) {
    std::lock_guard<std::mutex> hold(s_mutex);
    int64_t n = 0;
    for (const auto& [k, c] : s_kinds)
      if (k.rfind(sPrefix, 0) == 0) n += c;
    return n;
  }
  static void Reset() {
    s_nLines = 0;
    std::lock_guard<std::mutex> hold(s_mutex);
    s_kinds.clear();
  }
  static inline std::atomic<int64_t> s_nLines{0};
  static inline std::mutex s_mutex;
  static inline std::map<std::string, int64_t> s_kinds;
};

size_t RegistryUsers() {
  TAV::CTavArray<CStr> ids;
  QzServerUserIds(ids);
  return ids.GetCount();
}

class BeforeLogin : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    m_med.AddAccount("bob", "bob-med-pw");
    m_grants.AddServerUser("alice", "alice-pw");
    AttachMediatorGrantRoutes(m_med, m_grants);
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr))
        << S(sErr);
    CLineCount::Reset();
    m_plain.m_progress.m_pfnLog = &CLineCount::Func;
    auto* pServer = new QzMainHttpAcceptServer("PlainServer");
    pServer->m_nPort = 0;
    pServer->m_bSysAssignedPort = true;
    m_plain.AddServer(pServer);
    ASSERT_TRUE(m_plain.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_plain.GetAssignedPort("PlainServer", nPort, err, sErr)) << S(sErr);
    m_nPlainPort = nPort;
    ASSERT_TRUE(m_plain.StartAll(err, sErr)) << S(sErr);
    g_nLogLevel = 2;  // the server's default
    QzSetGrantFetchLimits(QzGrantFetchLimits());
  }
  void TearDown() override {
    m_plain.StopWaitAll("test end", 30);
    if (HasFailure()) std::cout << "plain server log kinds:\n" << CLineCount::Kinds();
    m_med.Stop();
    QzResetProductMediators();
    QzSetGrantFetchLimits(QzGrantFetchLimits());
    QzAuthSetLockoutLimits(QzAuthLockoutLimits());  // forgets this test's failed logins
    TavHttpSetServerBodyMemoryLimit(kTavSrvBodyMemoryDefault);
    FileServerE2E::TearDown();
  }

  // The two replies of a login on a fresh connection: the challenge to a
  // request without a login, then the answer to the login of `sLoginUser`
  // with `sPwd` against it.
  void TwoTries(const Headers& headers, const std::string& sLoginUser, const std::string& sPwd,
                CRawReply& first, CRawReply& second) {
    CRawConn conn(m_nPlainPort);
    ASSERT_TRUE(conn.Ok());
    ASSERT_TRUE(conn.Send(Request("Connect", headers)));
    ASSERT_TRUE(conn.Read(first));
    Headers withLogin = headers;
    withLogin.push_back({"authorization", DigestLogin(first, "Connect", sLoginUser, sPwd)});
    ASSERT_TRUE(conn.Send(Request("Connect", withLogin)));
    ASSERT_TRUE(conn.Read(second));
  }

  CMediatorStandin m_med;
  CMediatorGrantRoutes m_grants{m_med};
  TavServerTreeRoot m_plain;
  int m_nPlainPort = 0;
};

// Headers of a delegated login of a client of another user ("fr-user") to
// alice's computer with the ticket key `sTicket`.
Headers OtherUser(const std::string& sUser, const std::string& sClient, const std::string& sTicket,
                  const std::string& sSession) {
  return {{"user", sUser},
          {"uri", "/"},
          {"x-tav-session", sSession},
          {"x-tav-seqno", "1"},
          {"dele-auth", "1"},
          {"computer", "server1"},
          {"fr-user", sClient},
          {"virt-comp", sClient + "-virt"},
          {"ticket-key", sTicket}};
}

// The fault: before any login, a "user" header made a user record, a
// session id a session, a ticket key a grant record and a request to the
// mediator; none of them ever went, and the cleanup pass logged a line
// per session at every pass.
TEST_F(BeforeLogin, ManyRequestsWithoutALoginLeaveNothingBehind) {
  constexpr int kRequests = 100000;
  constexpr int kConnections = 4;
  constexpr int kBatch = 32;  // requests in flight per connection
  const struct {
    const char* pszLabel;
    std::string (*make)(int i);
  } kinds[] = {
      {"unknown user, new session",
       [](int i) {
         const std::string n = std::to_string(i);
         return Request("Connect", {{"user", "nobody-" + n},
                                    {"uri", "/"},
                                    {"x-tav-session", "S-" + n},
                                    {"x-tav-seqno", "1"},
                                    {"fr-os-compid", "dev-" + n}});
       }},
      {"real user, new session",
       [](int i) {
         const std::string n = std::to_string(i);
         return Request("Connect", {{"user", "alice"},
                                    {"uri", "/"},
                                    {"x-tav-session", "S-" + n},
                                    {"x-tav-seqno", "1"},
                                    {"fr-os-compid", "dev-" + n}});
       }},
      {"real user, file verb in a new session",
       [](int i) {
         const std::string n = std::to_string(i);
         return Request("ListDir", {{"user", "alice"},
                                    {"uri", "/alice"},
                                    {"x-tav-session", "S-" + n},
                                    {"x-tav-seqno", "2"}});
       }},
      {"client of another user, new ticket key",
       [](int i) {
         const std::string n = std::to_string(i);
         return Request("Connect", OtherUser("alice", "mallory-" + n, "tk-" + n, "S-" + n));
       }},
      {"unknown user with a login",
       [](int i) {
         const std::string n = std::to_string(i);
         Headers h = {{"user", "nobody-" + n},
                      {"uri", "/"},
                      {"x-tav-session", "S-" + n},
                      {"x-tav-seqno", "1"}};
         h.push_back({"authorization", "Digest username=\"nobody-" + n +
                                           "\", realm=\"Zemo Server\", nonce=\"00\", "
                                           "uri=\"/Connect\", response=\"00\""});
         return Request("Connect", h);
       }},
  };
  const int nKinds = static_cast<int>(std::size(kinds));
  std::atomic<int> nAnswered{0}, nNot401{0};
  std::vector<std::thread> threads;
  CLineCount::Reset();
  for (int k = 0; k < kConnections; k++) {
    threads.emplace_back([&, k] {
      CRawConn conn(m_nPlainPort);
      if (!conn.Ok()) return;
      for (int i = k; i < kRequests;) {
        std::string sBatch;
        int nSent = 0;
        for (; nSent < kBatch && i < kRequests; nSent++, i += kConnections)
          sBatch += kinds[i % nKinds].make(i);
        if (!conn.Send(sBatch)) return;
        for (int n = 0; n < nSent; n++) {
          CRawReply r;
          if (!conn.Read(r)) return;
          nAnswered++;
          if (r.nStatus != 401) nNot401++;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(nAnswered.load(), kRequests);
  EXPECT_EQ(nNot401.load(), 0);

  EXPECT_EQ(RegistryUsers(), 0u) << "no user record, so no session, device or grant record";
  EXPECT_EQ(m_med.Count("/server-get-grants"), 0) << "the mediator was never asked";
  EXPECT_EQ(QzGrantFetchAddressCount(), 0);
  EXPECT_LE(QzAuthLockoutEntryCount(), QzAuthGetLockoutLimits().m_nMaxEntries);
  // At the default level a request leaves only the HTTP layer's line on
  // its challenge, and one more on a refused login; the entry adds none
  // (the server's own lines, as its connection threads start, aside).
  const int nWithLogin = kRequests / nKinds;
  EXPECT_LE(CLineCount::s_nLines.load(), kRequests + nWithLogin + 2 * kConnections)
      << CLineCount::Kinds();

  // A cleanup pass, even at the level that shows it, writes one line (the
  // server's connection threads may still log their own ends meanwhile).
  CLineCount::Reset();
  g_nLogLevel = 3;
  CStr sHtml;
  EXPECT_TRUE(QzCleanupDirectOrReceiverSessions(false, false, &m_plain.m_progress, sHtml));
  EXPECT_EQ(CLineCount::CountStarting("Cleanup Session"), 1) << CLineCount::Kinds();
  g_nLogLevel = 2;

  // The real client is served as ever, and is all the registry holds.
  CQztpClient c;
  OpenConnected(c, "alice");
  CQztpResult r = c.Call("ListDir", "/alice");
  EXPECT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(RegistryUsers(), 1u);
  auto spUser = QzFindServerUser("alice");
  ASSERT_TRUE(spUser);
  EXPECT_EQ(spUser->Sessions.GetCount(), 1u);
}

// The status reports of the process's server tree ("Server[J] ..." in the
// daemon's log), counted with the plain server's lines.
void CountStatus(eLogLevel nLevel, QzConnectStage eStage, const CStr& sServer, const CStr& s1,
                 const CStr& s2, const CStr& s3, const CStr&, const CStr&, const CStr&) {
  CStr s;
  s.Format("%s[%c] :%s %s %s", sServer.GetRawString(), 'A' + static_cast<int>(eStage) % 26,
           s1.GetRawString(), s3.GetRawString(), s2.GetRawString());
  CLineCount::Func(nLevel, 0, s, nullptr);
}

int64_t s_nRateNow = 0;
int64_t RateNow() { return s_nRateNow; }

// The fault: each request without a login wrote two lines (the challenge
// and the error status), some 27 MB a minute from one client. Now the
// lines of refused logins are bounded per interval, and the first line of
// the next interval brings the count of those left out.
TEST_F(BeforeLogin, RefusedLoginsWriteABoundedNumberOfLinesAndACount) {
  constexpr int kRequests = 2000;
  constexpr int kBatch = 50;
  // The tree's reports and the bound's clock are the test's until its end.
  struct CScope {
    QzServerProgress& progress = g_server_tree_root.m_progress;
    QzServerStatusFunc pfnStatus = progress.m_pfnStatus;
    decltype(progress.m_pfnLog) pfnLog = progress.m_pfnLog;
    CScope() {
      progress.m_pfnStatus = &CountStatus;
      progress.m_pfnLog = &CLineCount::Func;
      TavSetLogRateClock(RateNow);
    }
    ~CScope() {
      TavSetLogRateClock(nullptr);
      progress.m_pfnStatus = pfnStatus;
      progress.m_pfnLog = pfnLog;
    }
  } scope;
  s_nRateNow = 1000000;
  const std::string sRefused = Request(
      "Connect", {{"user", "alice"}, {"uri", "/"}, {"x-tav-session", "S-r"}, {"x-tav-seqno", "1"}});
  CRawConn conn(m_nPlainPort);
  ASSERT_TRUE(conn.Ok());
  auto refuse = [&](int n) {
    for (int i = 0; i < n; i += kBatch) {
      std::string sBatch;
      for (int k = 0; k < kBatch && i + k < n; ++k) sBatch += sRefused;
      ASSERT_TRUE(conn.Send(sBatch));
      for (int k = 0; k < kBatch && i + k < n; ++k) {
        CRawReply r;
        ASSERT_TRUE(conn.Read(r));
        ASSERT_EQ(r.nStatus, 401);
      }
    }
  };
  auto lines = [] {
    return CLineCount::CountStarting("Sending Auth") + CLineCount::CountStarting("Server[") +
           CLineCount::CountStarting("Refused logins: ");
  };
  // Whatever earlier tests of this process left in the bound goes first.
  s_nRateNow += 1000;
  refuse(1);
  CLineCount::Reset();

  refuse(kRequests);
  const int64_t nWritten = lines();
  EXPECT_LE(nWritten, kTavLogRateLines) << CLineCount::Kinds();
  EXPECT_GT(CLineCount::CountStarting("Sending Auth Requested response"), 0);

  CLineCount::Reset();
  s_nRateNow += kTavLogRateIntervalSec;
  refuse(1);
  const std::string sKinds = CLineCount::Kinds();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(sKinds, m, std::regex("1 x Refused logins: ([0-9]+) more")))
      << sKinds;
  // Every line of the two thousand refusals is written or counted.
  EXPECT_EQ(std::stoll(m[1].str()) + nWritten, 2 * kRequests) << sKinds;
  EXPECT_EQ(CLineCount::CountStarting("Sending Auth Requested response"), 1) << sKinds;
}

// The fault: an unknown user got 500 "Cannot get user: ...", a real one
// with a wrong password 401, so that a name could be told to exist.
TEST_F(BeforeLogin, AnUnknownUserGetsTheAnswerOfAWrongPassword) {
  const struct {
    const char* pszLabel;
    Headers known, unknown;  // alice's request, and the same for no such user
    std::string sLoginKnown, sLoginUnknown;
  } cases[] = {
      {"own password",
       {{"user", "alice"}, {"uri", "/"}, {"x-tav-session", "S-k1"}, {"x-tav-seqno", "1"}},
       {{"user", "nobody"}, {"uri", "/"}, {"x-tav-session", "S-k1"}, {"x-tav-seqno", "1"}},
       "alice",
       "nobody"},
      {"client of another user, ticket refused by the mediator",
       OtherUser("alice", "bob", "tk-unknown", "S-k2"),
       OtherUser("nobody", "bob", "tk-unknown", "S-k2"), "tk-unknown", "tk-unknown"},
      {"delegated login to another computer",
       {{"user", "alice"},
        {"uri", "/"},
        {"x-tav-session", "S-k3"},
        {"x-tav-seqno", "1"},
        {"dele-auth", "1"},
        {"fr-user", "alice"},
        {"computer", "not-server1"}},
       {{"user", "nobody"},
        {"uri", "/"},
        {"x-tav-session", "S-k3"},
        {"x-tav-seqno", "1"},
        {"dele-auth", "1"},
        {"fr-user", "nobody"},
        {"computer", "not-server1"}},
       "alice",
       "nobody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRawReply known1, known2, unknown1, unknown2;
    TwoTries(c.known, c.sLoginKnown, "not-the-password", known1, known2);
    TwoTries(c.unknown, c.sLoginUnknown, "not-the-password", unknown1, unknown2);
    EXPECT_EQ(known1.nStatus, 401);
    EXPECT_EQ(known2.nStatus, 401);
    EXPECT_EQ(Masked(unknown1), Masked(known1));
    EXPECT_EQ(Masked(unknown2), Masked(known2));
    EXPECT_EQ(known2.Header("reason"), kQzAuthBadCredentialsText) << known2.sHead;
  }
  EXPECT_EQ(RegistryUsers(), 0u) << "neither try left a record";
}

TEST_F(BeforeLogin, AnUnknownUserIsRefusedWhenNoLoginIsAskedFor) {
  {
    QzCritSecLock lock(g_server.Lock(), "test");
    g_server.Settings.m_bRequestAuthentication = false;
  }
  CRawConn conn(m_nPlainPort);
  ASSERT_TRUE(conn.Ok());
  CRawReply r;
  for (const char* pszUser : {"alice", "nobody"}) {
    ASSERT_TRUE(conn.Send(Request(
        "Connect",
        {{"user", pszUser}, {"uri", "/"}, {"x-tav-session", "S-open"}, {"x-tav-seqno", "1"}})));
    ASSERT_TRUE(conn.Read(r));
    EXPECT_EQ(r.nStatus, std::string(pszUser) == "alice" ? 200 : 401) << pszUser << r.sHead;
  }
  {
    QzCritSecLock lock(g_server.Lock(), "test");
    g_server.Settings.m_bRequestAuthentication = true;
  }
  EXPECT_TRUE(QzFindServerUser("alice"));
  EXPECT_FALSE(QzFindServerUser("nobody"));
}

// The fault: the entry read the whole body into memory before the login.
// With the server's body memory below the body's size, reading it would
// be refused with 503; the login is answered first, the body drained
// without being held, and the connection carries the login that follows.
TEST_F(BeforeLogin, ALargeBodyIsNotReadBeforeTheLogin) {
  TavHttpSetServerBodyMemoryLimit(768 * 1024);
  const std::string sBig(4 << 20, 'x');
  const Headers h = {{"user", "alice"}, {"uri", "/"}, {"x-tav-session", "S-big"}};
  CRawConn conn(m_nPlainPort);
  ASSERT_TRUE(conn.Ok());
  Headers first = h;
  first.push_back({"x-tav-seqno", "1"});
  ASSERT_TRUE(conn.Send(Request("Connect", first, sBig)));
  CRawReply challenge;
  ASSERT_TRUE(conn.Read(challenge));
  EXPECT_EQ(challenge.nStatus, 401) << challenge.sHead;
  EXPECT_FALSE(QzFindServerUser("alice"));

  Headers login = first;
  login.push_back({"authorization", DigestLogin(challenge, "Connect", "alice", "alice-pw", 1)});
  ASSERT_TRUE(conn.Send(Request("Connect", login)));
  CRawReply r;
  ASSERT_TRUE(conn.Read(r));
  EXPECT_EQ(r.nStatus, 200) << r.sHead;

  // Once logged in the body is read, and this one is more than the bound:
  // refused with 503 and the connection closed (which may cut the send or
  // the reply short). It is never served.
  Headers again = h;
  again.push_back({"x-tav-seqno", "2"});
  again.push_back({"authorization", DigestLogin(challenge, "Connect", "alice", "alice-pw", 2)});
  conn.Send(Request("Connect", again, sBig));
  const bool bReply = conn.Read(r);
  EXPECT_TRUE(!bReply || r.nStatus == 503) << r.sHead;
}

// Ticket keys that the server holds no grants for each cost a request to
// the mediator before the login can be checked; from one address only a
// bounded number do, and a key the mediator refuses leaves no record.
TEST_F(BeforeLogin, TicketKeysWithoutARecordAskTheMediatorABoundedNumberOfTimes) {
  QzGrantFetchLimits limits;
  limits.m_nPerWindow = 3;
  QzSetGrantFetchLimits(limits);
  CRawConn conn(m_nPlainPort);
  ASSERT_TRUE(conn.Ok());
  for (int i = 0; i < 20; i++) {
    const std::string sTicket = "tk-probe-" + std::to_string(i);
    Headers h = OtherUser("alice", "bob", sTicket, "S-probe-" + std::to_string(i));
    h.push_back({"authorization", "Digest username=\"" + sTicket +
                                      "\", realm=\"Zemo Server\", nonce=\"00\", uri=\"/Connect\", "
                                      "response=\"00\""});
    ASSERT_TRUE(conn.Send(Request("Connect", h)));
    CRawReply r;
    ASSERT_TRUE(conn.Read(r)) << i;
    EXPECT_TRUE(r.nStatus == 401 || r.nStatus == 403) << i << r.sHead;
  }
  EXPECT_EQ(m_grants.Answered(), 3);
  EXPECT_EQ(RegistryUsers(), 0u) << "refused tickets leave nothing";

  // A key the mediator vouches for is kept (it is bounded by the tickets
  // that exist), though the login failed; no session is made for it.
  QzSetGrantFetchLimits(QzGrantFetchLimits());
  ASSERT_EQ(mkdir(m_dir.File("alice/shared").c_str(), 0755), 0);
  QmUserFolderGrant g;
  g.m_sFrUserIdA = "alice";
  g.m_sFrCompIdA = "server1";
  g.m_sFrFolderA = C(m_dir.File("alice/shared"));
  g.m_sToUserIdA = "bob";
  g.m_sToServerA = "server1";
  g.m_sToFolderA = "Shared";
  m_grants.AddTicket({"tk-real", "bob", "bob-virt", "real-secret", {g}});
  const Headers real = OtherUser("alice", "bob", "tk-real", "S-real");
  CRawConn own(m_nPlainPort);
  ASSERT_TRUE(own.Ok());
  CRawReply challenge, refused;
  ASSERT_TRUE(own.Send(Request("Connect", real)));
  ASSERT_TRUE(own.Read(challenge));
  Headers guess = real;
  guess.push_back({"authorization", DigestLogin(challenge, "Connect", "tk-real", "a guess")});
  ASSERT_TRUE(own.Send(Request("Connect", guess)));
  ASSERT_TRUE(own.Read(refused));
  EXPECT_TRUE(refused.nStatus == 401 || refused.nStatus == 403) << refused.sHead;
  auto spUser = QzFindServerUser("alice");
  ASSERT_TRUE(spUser);
  EXPECT_NE(QzFindFolderGrants(*spUser, "tk-real"), nullptr);
  EXPECT_EQ(spUser->Sessions.GetCount(), 0u);

  // With the right secret the same connection logs in and is served.
  Headers right = real;
  right.push_back({"authorization", DigestLogin(refused, "Connect", "tk-real", "real-secret")});
  ASSERT_TRUE(own.Send(Request("Connect", right)));
  CRawReply r;
  ASSERT_TRUE(own.Read(r));
  EXPECT_EQ(r.nStatus, 200) << r.sHead;
  EXPECT_EQ(spUser->Sessions.GetCount(), 1u);
}

int64_t g_tFakeNow = 1700000000;
int64_t FakeNow() { return g_tFakeNow; }

// The count behind the bound above: per address, per window, and a table
// that stays within its size whatever the number of addresses.
TEST(GrantFetchBound, CountsPerAddressWithinAWindowInATableOfBoundedSize) {
  TavSetCurrentTimeSource(&FakeNow);
  QzGrantFetchLimits limits;
  limits.m_nPerWindow = 2;
  limits.m_nWindowSec = 60;
  limits.m_nMaxAddresses = 3;
  QzSetGrantFetchLimits(limits);
  const struct {
    const char* pszLabel;
    int64_t nAdvance;  // seconds the clock moves first
    const char* pszAddr;
    bool bAllowed;
  } steps[] = {
      {"first of a", 0, "198.51.100.1", true},
      {"second of a", 0, "198.51.100.1", true},
      {"third of a, same window", 59, "198.51.100.1", false},
      {"another address is not held up", 0, "198.51.100.2", true},
      {"a in its next window", 1, "198.51.100.1", true},
      {"a clock set back opens a window", -3600, "198.51.100.1", true},
  };
  for (const auto& st : steps) {
    g_tFakeNow += st.nAdvance;
    EXPECT_EQ(QzGrantFetchAllowed(st.pszAddr), st.bAllowed) << st.pszLabel;
  }
  for (int i = 0; i < 100; i++) QzGrantFetchAllowed(C("203.0.113." + std::to_string(i)));
  EXPECT_EQ(QzGrantFetchAddressCount(), 3);
  QzSetGrantFetchLimits(QzGrantFetchLimits());
  TavSetCurrentTimeSource(nullptr);
}

}  // namespace
}  // namespace zemo::test
