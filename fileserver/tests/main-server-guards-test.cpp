// main-server-guards-test.cpp: the router's guards over real sockets: the
// diagnostic paths answer only an administrator on loopback and only when
// the settings name a token (one GET once ended the server with a built-in
// token), and plain requests from another computer are refused unless the
// settings allow them (logins and files crossed the network in clear).
// "Another computer" is this host's own non-loopback address, so the
// connection's peer is not on loopback.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileserver/tests/main-server-test-util.h"
#include "portable/sys/tav-os-info.h"
#include "testsupport/assert-capture.h"

namespace zemo::test {
namespace {

const char kToken[] = "Tk3xQ9mLrV2pWs7Z";
const char kOldBuiltInToken[] = "Rb8QmTy2LpXe6WsK";

// This host's first IPv4 address that is not on loopback; empty if none.
std::string NonLoopbackAddress() {
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) != 0) return "";
  std::string sAddr;
  for (ifaddrs* p = pList; p != nullptr && sAddr.empty(); p = p->ifa_next) {
    if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
    if ((p->ifa_flags & IFF_UP) == 0 || (p->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char sz[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, sz, sizeof sz);
    if (std::string(sz).rfind("127.", 0) != 0) sAddr = sz;
  }
  freeifaddrs(pList);
  return sAddr;
}

struct CRawReply {
  int nStatus = 0;  // 0: no reply
  std::string sHead;
};

// One plain HTTP request on a fresh connection to `sHost`. With `nOwner`
// >= 0 the client socket is given to that user before it connects (root
// only): the kernel then reports the peer as that user.
CRawReply RawRequest(const std::string& sHost, int nPort, const std::string& sRequest,
                     int nOwner = -1) {
  CRawReply r;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return r;
  timeval guard{30, 0};  // a failure guard only
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(nPort));
  inet_pton(AF_INET, sHost.c_str(), &to.sin_addr);
  const bool bReady =
      (nOwner < 0 || fchown(fd, static_cast<uid_t>(nOwner), static_cast<gid_t>(nOwner)) == 0) &&
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, sRequest.data(), sRequest.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(sRequest.size());
  char buf[4096];
  ssize_t n = 0;
  while (bReady && r.sHead.find("\r\n\r\n") == std::string::npos &&
         (n = recv(fd, buf, sizeof buf, 0)) > 0)
    r.sHead.append(buf, static_cast<size_t>(n));
  close(fd);
  if (r.sHead.rfind("HTTP/1.", 0) == 0 && r.sHead.size() > 12)
    r.nStatus = std::atoi(r.sHead.c_str() + 9);
  return r;
}

std::string Get(const std::string& sPath) {
  return "GET " + sPath + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// A QZTP transaction as a client sends its first one, without a login.
std::string QztpPost(const std::string& sVerb, const std::string& sUri,
                     const std::string& sExtra = "") {
  return "POST /" + sVerb + " HTTP/1.1\r\nHost: x\r\nuser: alice\r\nuri: " + sUri +
         "\r\nx-tav-session: S-raw\r\nx-tav-seqno: 1\r\n" + sExtra + "Content-Length: 0\r\n\r\n";
}

bool IsAdministrator() { return QzIsUserInAdminGroupNow(); }

// ---------------------------------------------------------------------------
// The two settings

// Off by default, kept in "settings.tix" like the other settings.
TEST(RouterGuardSettings, OffByDefaultAndKeptInTheSettingsFile) {
  CTempDir dir;
  TavTermErr err;
  CStr sErr;
  QzServerSettingsAndUsers store;
  ASSERT_TRUE(store.InitFolders(C(dir.File("profile")), err, sErr)) << S(sErr);
  ASSERT_TRUE(store.LoadSettings("test", err, sErr)) << S(sErr);  // none yet: the defaults
  EXPECT_TRUE(store.Settings.m_sDiagnosticPathToken.IsEmpty());
  EXPECT_FALSE(store.Settings.m_bQztpAllowPlainRemote);
  const std::string sWritten = ReadFile(dir.File("profile/settings.tix"));
  EXPECT_NE(sWritten.find("QztpAllowPlainRemote = No\n"), std::string::npos) << sWritten;
  EXPECT_NE(sWritten.find("DiagnosticPathToken = \"\"\n"), std::string::npos) << sWritten;

  store.Settings.m_sDiagnosticPathToken = kToken;
  store.Settings.m_bQztpAllowPlainRemote = true;
  ASSERT_TRUE(store.SaveSettings("test", err, sErr)) << S(sErr);
  QzServerSettingsAndUsers again;
  ASSERT_TRUE(again.InitFolders(C(dir.File("profile")), err, sErr)) << S(sErr);
  ASSERT_TRUE(again.LoadSettings("test", err, sErr)) << S(sErr);
  EXPECT_EQ(S(again.Settings.m_sDiagnosticPathToken), kToken);
  EXPECT_TRUE(again.Settings.m_bQztpAllowPlainRemote);
}

// ---------------------------------------------------------------------------
// The diagnostic paths

class DiagnosticPaths : public FileServerE2E {
 protected:
  CRawReply Loopback(const std::string& sRequest, int nOwner = -1) {
    return RawRequest("127.0.0.1", m_nPort, sRequest, nOwner);
  }
  static bool Logged(const char* pszBanner) {
    return CServerLog::Text().find(pszBanner) != std::string::npos;
  }
};

TEST_F(DiagnosticPaths, WithoutATokenInTheSettingsThereAreNone) {
  {
    QzCritSecLock hold(g_server.Lock(), "test");
    ASSERT_TRUE(g_server.Settings.m_sDiagnosticPathToken.IsEmpty()) << "a token by default";
  }
  CAssertCapture asserts;
  for (const std::string& sPath :
       {std::string("/assert-") + kOldBuiltInToken, std::string("/crash-") + kOldBuiltInToken,
        std::string("/assert-"), std::string("/crash-")}) {
    CRawReply r = Loopback(Get(sPath));
    EXPECT_EQ(r.nStatus, 404) << sPath << "\n" << r.sHead;
  }
  EXPECT_TRUE(asserts.Reports().empty());
  EXPECT_FALSE(Logged("IT WILL"));
}

// Every request that may not use the paths gets the same 404 and no banner.
TEST_F(DiagnosticPaths, RefusedRequestsGetNotFound) {
  CRouterSettingsScope settings(kToken, false);
  const bool bRoot = geteuid() == 0;
  if (!bRoot && IsAdministrator()) GTEST_SKIP() << "needs root (to hand a socket to nobody)";
  const struct {
    const char* pszLabel;
    std::string sRequest;
    int nOwner;
  } cases[] = {
      {"a user who is no administrator", Get(std::string("/assert-") + kToken), bRoot ? 65534 : -1},
      {"crash path, no administrator", Get(std::string("/crash-") + kToken), bRoot ? 65534 : -1},
      {"another token", Get(std::string("/assert-") + kOldBuiltInToken), -1},
      {"the token in other letter case", Get("/assert-tk3xq9mlrv2pws7z"), -1},
      {"the token with more after it", Get(std::string("/assert-") + kToken + "x"), -1},
  };
  CAssertCapture asserts;
  for (const auto& c : cases) {
    CRawReply r = Loopback(c.sRequest, c.nOwner);
    EXPECT_EQ(r.nStatus, 404) << c.pszLabel << "\n" << r.sHead;
  }
  EXPECT_TRUE(asserts.Reports().empty());
  EXPECT_FALSE(Logged("IT WILL")) << CServerLog::Text();
}

// A POST's path is the file it names: a file called like a diagnostic path
// is a file, never a diagnostic request.
TEST_F(DiagnosticPaths, AFileNamedLikeThePathIsNoDiagnosticRequest) {
  CRouterSettingsScope settings(kToken, false);
  CAssertCapture asserts;
  CRawReply r = Loopback(QztpPost("GetInfo", std::string("/assert-") + kToken));
  EXPECT_NE(r.nStatus, 200) << r.sHead;
  EXPECT_NE(r.nStatus, 404) << "went to the transfer protocol: " << r.sHead;
  EXPECT_TRUE(asserts.Reports().empty());
  EXPECT_FALSE(Logged("IT WILL"));
}

TEST_F(DiagnosticPaths, AnAdministratorOnLoopbackGetsThemAnswered) {
  if (!IsAdministrator()) GTEST_SKIP() << "the test's user is no administrator";
  CRouterSettingsScope settings(kToken, false);
  CAssertCapture asserts;  // a debug build's fatal report does not end the test
  CRawReply r = Loopback(Get(std::string("/crash-") + kToken));
  EXPECT_EQ(r.nStatus, 200) << r.sHead;
  EXPECT_TRUE(Logged("===== IT WILL CRASH NOW =====")) << CServerLog::Text();
  EXPECT_TRUE(asserts.Reports().empty());

  r = Loopback(Get(std::string("/assert-") + kToken));
  EXPECT_EQ(r.nStatus, 200) << r.sHead;
  EXPECT_TRUE(Logged("===== IT WILL ASSERT NOW =====")) << CServerLog::Text();
  ASSERT_EQ(asserts.Exprs(), std::vector<std::string>{"false"});
  EXPECT_EQ(asserts.Levels(), std::vector<int>{QzDiagnosticAssertLevel(kQzReleaseBuild)});
  // The server still serves.
  EXPECT_EQ(Loopback(Get("/")).nStatus, 200);
}

// Only a debug build ends on the assert path: a shipped server logs the
// assertion and goes on (a fatal level would abort the process).
TEST(DiagnosticAssertLevel, ReleaseBuildsNeverEndTheProcess) {
  EXPECT_EQ(QzDiagnosticAssertLevel(true), 0);
  EXPECT_EQ(QzDiagnosticAssertLevel(false), 1);
}

// ---------------------------------------------------------------------------
// Plain requests from another computer

// The fixture's loopback server, and one more router listening on this
// host's non-loopback address, with a certificate for that address.
class PlainFromElsewhere : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    m_sAddr = NonLoopbackAddress();
    if (m_sAddr.empty()) GTEST_SKIP() << "this host has no address beyond loopback";
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_remoteCerts.Make("DNS:localhost,IP:127.0.0.1,IP:" + m_sAddr));
    ASSERT_TRUE(m_remoteCerts.TrustForClients());
    ASSERT_TRUE(OpenSSL_SecureServerInit(m_remoteTls, false, C(m_remoteCerts.m_sCert),
                                         C(m_remoteCerts.m_sKey), "", "", nullptr, err, sErr))
        << S(sErr);
    auto* pServer = new QzMainHttpAcceptServer("FileServer");
    pServer->m_nPort = 0;
    pServer->m_bSysAssignedPort = true;
    pServer->m_bLocalOnly = false;
    pServer->m_sListenAddr = C(m_sAddr);
    pServer->m_pSSLParams = &m_remoteTls;
    m_remoteRoot.m_progress.m_pfnLog = &CServerLog::Func;
    m_remoteRoot.AddServer(pServer);
    ASSERT_TRUE(m_remoteRoot.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_remoteRoot.GetAssignedPort("FileServer", nPort, err, sErr)) << S(sErr);
    m_nRemotePort = nPort;
    ASSERT_TRUE(m_remoteRoot.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override {
    m_remoteRoot.StopWaitAll("test end", 30);
    m_remoteTls.ReleaseSSLContext();
    FileServerE2E::TearDown();
  }
  CRawReply Remote(const std::string& sRequest) {
    return RawRequest(m_sAddr, m_nRemotePort, sRequest);
  }
  // Our client logged in as alice, over TLS or plain, to `sHost`.
  CQztpResult ConnectAs(const std::string& sHost, int nPort, bool bTls) {
    QztpConnInfo ci;
    ci.m_sUrlA = C((bTls ? "qztps://" : "qztp://") + sHost + ":" + std::to_string(nPort) + "/");
    ci.m_sUserIdA = "alice";
    ci.SetPwd("alice-pw");
    ci.m_bSSL = bTls;
    ci.m_bUseProxy = false;
    CQztpClient client;
    TavTermErr err;
    CStr sErr;
    if (!client.m_t.PrepareTransport(ci, nullptr, err, sErr)) {
      CQztpResult r;
      r.sErr = S(sErr);
      return r;
    }
    return client.Call("Connect", "/");
  }

  std::string m_sAddr;
  CStandinCerts m_remoteCerts;
  TavSSLserverParams m_remoteTls;
  TavServerTreeRoot m_remoteRoot;
  int m_nRemotePort = 0;
};

TEST_F(PlainFromElsewhere, RefusedUnlessTheSettingsAllowThem) {
  const struct {
    const char* pszLabel;
    std::string sRequest;
  } refused[] = {
      {"a transaction", QztpPost("Connect", "/")},
      {"a management request", QztpPost("Connect", "/", "manage-method: GetStatus\r\n")},
  };
  for (const auto& c : refused) {
    CRawReply r = Remote(c.sRequest);
    EXPECT_EQ(r.nStatus, 403) << c.pszLabel << "\n" << r.sHead;
    EXPECT_NE(r.sHead.find("Plain connections from other computers are refused: connect with TLS"),
              std::string::npos)
        << c.pszLabel << "\n"
        << r.sHead;
    EXPECT_EQ(r.sHead.find("WWW-Authenticate"), std::string::npos) << "no login offered in clear";
  }
  CQztpResult plain = ConnectAs(m_sAddr, m_nRemotePort, false);
  EXPECT_FALSE(plain.bOk);
  EXPECT_EQ(plain.nStatus, 403) << plain.sErr;
  // What carries no login or file is still answered.
  EXPECT_EQ(Remote(Get("/")).nStatus, 200);

  CRouterSettingsScope settings("", true);
  CRawReply r = Remote(QztpPost("Connect", "/"));
  EXPECT_EQ(r.nStatus, 401) << "the login challenge, as over TLS\n" << r.sHead;
  plain = ConnectAs(m_sAddr, m_nRemotePort, false);
  EXPECT_TRUE(plain.bOk) << plain.nStatus << " " << plain.sErr << "\n" << CServerLog::Text();
}

// Regression: the browser tunnel's route ran before the guard, so a plain
// browser on another computer got folder pages and downloads, its ticket
// key in clear. Every web route is refused before it runs.
TEST_F(PlainFromElsewhere, WebRoutesAreRefusedBeforeTheyRun) {
  const std::string sFiles = "/web-ui/user-alice/comp-server1/files/?tkey=k1";
  const std::string sCookie = "Cookie: user_id=alice\r\n";
  const struct {
    const char* pszLabel;
    std::string sRequest;
  } routes[] = {
      {"folder page of the tunnel",
       "GET " + sFiles + " HTTP/1.1\r\nHost: x\r\n" + sCookie + "\r\n"},
      {"the tunnel in capitals",
       "GET /WEB-UI/user-alice/comp-server1/files/a.txt?tkey=k1 HTTP/1.1\r\nHost: x\r\n" + sCookie +
           "\r\n"},
      {"explorer call of the tunnel",
       "POST /web-ui/user-alice/comp-server1/session-s1/explorer HTTP/1.1\r\nHost: x\r\n" +
           sCookie + "Content-Length: 0\r\n\r\n"},
      {"job server of the tunnel",
       "GET /web-ui/user-alice/comp-server1/session-s1/jobs HTTP/1.1\r\nHost: x\r\n" + sCookie +
           "\r\n"},
      {"status pages", Get("/tav-stats")},
      {"a status page", Get("/tav-stats/threads-live")},
      {"a public link", Get("/link/abc")},
      {"the time query", Get("/Z_time_checker")},
      {"the mediator's storage route",
       "POST /MedDiskUsage HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"},
      {"PING", "PING / HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  for (const auto& c : routes) {
    SCOPED_TRACE(c.pszLabel);
    CRawReply r = Remote(c.sRequest);
    EXPECT_EQ(r.nStatus, 403) << r.sHead;
    EXPECT_NE(r.sHead.find("Plain connections from other computers are refused: connect with TLS"),
              std::string::npos)
        << r.sHead;
    EXPECT_EQ(r.sHead.find("WWW-Authenticate"), std::string::npos) << r.sHead;
  }
  EXPECT_EQ(CServerLog::Text().find("QzProcessWebUiTunnel"), std::string::npos) << "the tunnel ran";
  // Allowed by the settings, the request reaches the tunnel (which refuses
  // it for want of the browsing account's cookie before it asks the
  // mediator for grants).
  CRouterSettingsScope settings("", true);
  CRawReply r = Remote(Get(sFiles));
  EXPECT_NE(r.nStatus, 403) << r.sHead;
  EXPECT_NE(CServerLog::Text().find("QzProcessWebUiTunnel"), std::string::npos);
}

TEST_F(PlainFromElsewhere, TlsFromElsewhereAndPlainOnLoopbackAreServed) {
  CQztpResult r = ConnectAs(m_sAddr, m_nRemotePort, true);
  EXPECT_TRUE(r.bOk) << r.nStatus << " " << r.sErr << "\n" << CServerLog::Text();
  r = ConnectAs("127.0.0.1", m_nPort, false);
  EXPECT_TRUE(r.bOk) << r.nStatus << " " << r.sErr << "\n" << CServerLog::Text();
}

TEST_F(PlainFromElsewhere, DiagnosticPathsAreNotFoundFromElsewhere) {
  CRouterSettingsScope settings(kToken, true);
  CAssertCapture asserts;
  for (const char* pszPath : {"/crash-", "/assert-"}) {
    CRawReply r = Remote(Get(pszPath + std::string(kToken)));
    EXPECT_EQ(r.nStatus, 404) << pszPath << "\n" << r.sHead;
  }
  EXPECT_TRUE(asserts.Reports().empty());
  EXPECT_EQ(CServerLog::Text().find("IT WILL"), std::string::npos);
}

}  // namespace
}  // namespace zemo::test
