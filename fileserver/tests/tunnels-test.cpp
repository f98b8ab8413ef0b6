// Covers the tunnel verbs: "BuildTcpTunnel" relays a client's own
// connection to nginx (plain) and to openssl s_server (TLS, "/s"), bad end
// points are refused, another user's client gets no tunnel, a tunnel to
// this server's own port is no administrator's connection there, and
// "CheckAvailableServices" reports the probed services (listeners on
// kernel-chosen ports, the real ports too when they are free), with the
// registration's cached form.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "fileserver/qz-avail-services.h"
#include "fileserver/qz-tunnels.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-os-info.h"

namespace zemo::test {
namespace {

class Tunnels : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    QzCritSecLock hold(g_server.Lock(), "Tunnels");
    g_server.Settings.m_bRequestAuthentication = false;
  }
  void TearDown() override {
    {
      QzCritSecLock hold(g_server.Lock(), "Tunnels");
      g_server.Settings.m_bRequestAuthentication = true;
    }
    g_nRdcProbePort = 3389;
    g_nVncProbePort = 5900;
    g_nWebProxyIpPort = 0;
    FileServerE2E::TearDown();
  }
  // One raw transaction on a TLS connection of our own that stays open;
  // the reply's status line and head.
  bool Open(vSocket& sock, const std::string& sVerb, const std::string& sUri, std::string& sHead,
            const std::string& sUser = "alice") {
    TavTermErr err;
    CStr sErr;
    if (!sock.ConnectSock("127.0.0.1", "", m_nPort, "", true, false, 0, 10, 30, 30, nullptr, err,
                          sErr)) {
      sHead = S(sErr);
      return false;
    }
    const std::string sReq = "POST /" + sVerb + " HTTP/1.1\r\nHost: 127.0.0.1\r\nuser: " + sUser +
                             "\r\nfr-user: " + sUser + "\r\nuri: " + sUri +
                             "\r\nx-tav-session: S-tun-" + std::to_string(++m_nSession) +
                             "\r\nx-tav-seqno: 1\r\nContent-Length: 0\r\n\r\n";
    if (!sock.SendString(C(sReq), err, sErr) || !sock.Flush(err, sErr)) return false;
    sHead.clear();
    for (;;) {
      CStr sLine;
      bool bEnd = false;
      if (!sock.RecvLine(sLine, 8192, bEnd, err, sErr) || bEnd) return !sHead.empty();
      if (sLine.IsEmpty()) return true;
      sHead += S(sLine) + "\n";
    }
  }
  // Sends `sData` through the tunnel and reads until `sWant` came (or the
  // other side closed).
  static std::string Through(vSocket& sock, const std::string& sData, const std::string& sWant) {
    TavTermErr err;
    CStr sErr;
    if (!sock.SendString(C(sData), err, sErr) || !sock.Flush(err, sErr)) return "send: " + S(sErr);
    std::string sGot;
    while (sGot.find(sWant) == std::string::npos) {
      char buf[4096];
      uint32_t nGot = 0;
      bool bEnd = false;
      if (!sock.RecvSome(buf, sizeof(buf), nGot, bEnd, err, sErr) || bEnd) break;
      sGot.append(buf, nGot);
    }
    return sGot;
  }
  int m_nSession = 0;
};

TEST_F(Tunnels, ATunnelReachesNginx) {
  if (!CNginxPeer::Installed()) GTEST_SKIP() << "no nginx";
  std::filesystem::create_directories(m_dir.File("nginx"));
  CNginxPeer nginx(m_dir.File("nginx"));
  CNginxConfig conf;
  conf.sServer = "location / { return 200 'nginx behind the tunnel'; }";
  ASSERT_TRUE(nginx.Start(conf));
  vSocket sock;
  std::string sHead;
  ASSERT_TRUE(Open(sock, "BuildTcpTunnel", "127.0.0.1:" + std::to_string(nginx.Port()), sHead))
      << sHead;
  ASSERT_EQ(0u, sHead.find("HTTP/1.1 200")) << sHead;
  const std::string sGot =
      Through(sock, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "behind the tunnel");
  EXPECT_NE(std::string::npos, sGot.find("nginx behind the tunnel")) << sGot;
  EXPECT_NE(std::string::npos, sGot.find("Server: nginx")) << sGot;
}

// Fault pinned: this process opens the tunnel's connection, so the kernel
// named root as its owner and a tunnel to the server's own port passed the
// administrator's check of the diagnostic paths.
TEST_F(Tunnels, ATunnelToThisServerIsNoAdministratorsConnection) {
  if (!QzIsUserInAdminGroupNow()) GTEST_SKIP() << "the test's user is no administrator";
  const char kToken[] = "Tk3xQ9mLrV2pWs7Z";
  CRouterSettingsScope settings(kToken, false);
  vSocket sock;
  std::string sHead;
  ASSERT_TRUE(Open(sock, "BuildTcpTunnel", "127.0.0.1:" + std::to_string(m_nPort), sHead)) << sHead;
  ASSERT_EQ(0u, sHead.find("HTTP/1.1 200")) << sHead;
  const std::string sGot = Through(
      sock, std::string("GET /crash-") + kToken + " HTTP/1.1\r\nHost: x\r\n\r\n", "\r\n\r\n");
  EXPECT_EQ(0u, sGot.find("HTTP/1.1 404")) << sGot;
  EXPECT_EQ(std::string::npos, CServerLog::Text().find("IT WILL")) << CServerLog::Text();
}

TEST_F(Tunnels, ATlsTunnelReachesOpensslServer) {
  REQUIRE_PROGRAM("/usr/bin/openssl");
  int nPort = FreeLoopbackPort();
  CPeerProcess server;
  ASSERT_TRUE(server.Start({"/usr/bin/openssl", "s_server", "-quiet", "-accept",
                            "127.0.0.1:" + std::to_string(nPort), "-cert", m_certs.m_sCert, "-key",
                            m_certs.m_sKey, "-www"},
                           nPort));
  vSocket sock;
  std::string sHead;
  ASSERT_TRUE(Open(sock, "BuildTcpTunnel", "127.0.0.1:" + std::to_string(nPort) + "/S", sHead))
      << sHead;
  ASSERT_EQ(0u, sHead.find("HTTP/1.1 200")) << sHead;
  // What arrives is s_server's page in clear: the server did the TLS.
  const std::string sGot = Through(sock, "GET / HTTP/1.0\r\n\r\n", "</HTML>");
  EXPECT_NE(std::string::npos, sGot.find("s_server")) << sGot;
}

TEST_F(Tunnels, BadEndPointsAndOtherUsersAreRefused) {
  const int nClosed = FreeLoopbackPort();
  const struct {
    const char* pszLabel;
    std::string sUri, sUser;
    std::string sStatus, sReason;
  } rows[] = {
      {"no colon", "localhost", "alice", "HTTP/1.1 400", "reason: Bad tunnel end point: localhost"},
      {"letters after the port", "127.0.0.1:80x", "alice", "HTTP/1.1 400",
       "reason: Bad port end point: 80x"},
      {"nothing listens", "127.0.0.1:" + std::to_string(nClosed), "alice", "HTTP/1.1 500",
       "reason: Cannot connect destination 127.0.0.1:" + std::to_string(nClosed) + ": "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszLabel);
    vSocket sock;
    std::string sHead;
    ASSERT_TRUE(Open(sock, "BuildTcpTunnel", r.sUri, sHead, r.sUser)) << sHead;
    EXPECT_EQ(0u, sHead.find(r.sStatus)) << sHead;
    EXPECT_NE(std::string::npos, sHead.find(r.sReason)) << sHead;
  }
  const CCurlResult other = RunCurl(
      m_certs.m_sCert, m_dir,
      {"--digest", "-u", "bob:bob-pw", "-H", "user: alice", "-H", "fr-user: bob", "-H",
       "virt-comp: v", "-H", "ticket-key: tk", "-H", "uri: 127.0.0.1:1", "-H",
       "x-tav-session: S-other", "-H", "x-tav-seqno: 1", "--data-binary", "",
       Url("/BuildTcpTunnel")});
  EXPECT_NE(200, other.nStatus) << other.sHead;
}

TEST_F(Tunnels, AvailableServicesAreProbed) {
  int nRdc = 0, nVnc = 0;
  const int fdRdc = ListenLoopback(4, nRdc), fdVnc = ListenLoopback(4, nVnc);
  ASSERT_GE(fdRdc, 0);
  ASSERT_GE(fdVnc, 0);
  g_nRdcProbePort = nRdc;
  g_nVncProbePort = nVnc;
  g_nWebProxyIpPort = 8080;
  vSocket sock;
  std::string sHead;
  ASSERT_TRUE(Open(sock, "CheckAvailableServices", "remote-desktop", sHead)) << sHead;
  EXPECT_EQ(0u, sHead.find("HTTP/1.1 200")) << sHead;
  EXPECT_NE(std::string::npos, sHead.find("x-service-rdc-port: " + std::to_string(nRdc))) << sHead;
  EXPECT_NE(std::string::npos, sHead.find("x-service-vnc-port: " + std::to_string(nVnc))) << sHead;
  EXPECT_NE(std::string::npos, sHead.find("x-service-webproxy-port: 8080")) << sHead;
  close(fdVnc);
  g_nWebProxyIpPort = 0;
  vSocket sock2;
  ASSERT_TRUE(Open(sock2, "CheckAvailableServices", "remote-desktop", sHead)) << sHead;
  EXPECT_NE(std::string::npos, sHead.find("x-service-vnc-port: 0")) << sHead;
  EXPECT_NE(std::string::npos, sHead.find("x-service-vnc-error: ")) << sHead;
  EXPECT_NE(std::string::npos, sHead.find("x-service-webproxy-error: WebProxy is not running"))
      << sHead;
  vSocket sock3;
  ASSERT_TRUE(Open(sock3, "CheckAvailableServices", "desktop", sHead)) << sHead;
  EXPECT_EQ(0u, sHead.find("HTTP/1.1 400")) << sHead;
  EXPECT_NE(std::string::npos, sHead.find("reason: Bad Service Class: desktop")) << sHead;
  close(fdRdc);
}

TEST_F(Tunnels, TheRealPortsWhenFree) {
  for (int nPort : {3389, 5900})
    if (CanConnectLoopback(nPort)) GTEST_SKIP() << "port " << nPort << " is in use here";
  TavTermErr err;
  CStr sErr;
  int32_t nPort = 0;
  EXPECT_FALSE(IsVncEnabled(nPort, err, sErr));
  EXPECT_EQ(5900, nPort);
  EXPECT_FALSE(IsRdcEnabled(nPort, err, sErr));
  EXPECT_EQ(3389, nPort);
  // Listeners on the real ports (root may bind them).
  int fds[2] = {-1, -1};
  int nIx = 0;
  for (int nReal : {3389, 5900}) {
    fds[nIx] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(nReal));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int nOn = 1;
    setsockopt(fds[nIx], SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    if (bind(fds[nIx], reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fds[nIx], 4) != 0)
      GTEST_SKIP() << "cannot listen on " << nReal;
    nIx++;
  }
  EXPECT_TRUE(IsRdcEnabled(nPort, err, sErr)) << S(sErr);
  EXPECT_TRUE(IsVncEnabled(nPort, err, sErr)) << S(sErr);
  for (int fd : fds) close(fd);
}

TEST(AvailableServicesCache, ChecksAtMostEvery180Seconds) {
  int nVnc = 0;
  const int fd = ListenLoopback(4, nVnc);
  ASSERT_GE(fd, 0);
  g_nVncProbePort = nVnc;
  g_nRdcProbePort = FreeLoopbackPort();
  g_nWebProxyIpPort = 8080;
  g_tAvailableServices_LastChecked = 0;
  const int64_t t0 = 2000000000;
  int32_t nR = -1, nV = -1, nW = -1;
  TavCheckAvailableServicesCached(nR, nV, nW, t0);
  EXPECT_EQ(0, nR);
  EXPECT_EQ(nVnc, nV);
  EXPECT_EQ(8080, nW);
  close(fd);  // a fresh check would find no VNC now
  TavCheckAvailableServicesCached(nR, nV, nW, t0 + 179);
  EXPECT_EQ(nVnc, nV);
  TavCheckAvailableServicesCached(nR, nV, nW, t0 + 180);
  EXPECT_EQ(0, nV);
  g_nVncProbePort = 5900;
  g_nRdcProbePort = 3389;
  g_nWebProxyIpPort = 0;
  g_tAvailableServices_LastChecked = 0;
  g_nVncPort = 0;
  g_nWebProxyPort = 0;
}

}  // namespace
}  // namespace zemo::test
