// The web proxy: a page of a real nginx through it, its loopback-only
// listener, and a stop of the tree that aborts both sockets of a relay.
// Faults pinned: a local user (nobody) reached the daemon's own file port
// through the proxy, which the daemon then took for root's (the
// administrator's diagnostic path answered, "SetLocalSystemUserId root"
// was accepted), and connections that never greet were kept for ever, a
// thread each.
#include "programs/zemo-server/zm-web-proxy.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fileserver/tests/main-server-test-util.h"
#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-run-program.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CPeerProcess;
using zemo::test::CTempDir;

namespace {

// A loopback TCP socket: a listener on a kernel-chosen port, or a client.
int Listen(int& nPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return -1;
  nPort = ntohs(a.sin_port);
  return fd;
}

int Connect(int nPort) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(nPort));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads exactly `n` bytes within 10 seconds.
bool ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 10000) != 1) return false;
    ssize_t k = recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// True when `fd` reports its end (EOF or reset) within 10 seconds.
bool SeesEnd(int fd) {
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, 10000) != 1) return false;
  char ch;
  return recv(fd, &ch, 1, 0) <= 0;
}

// A SOCKS5 CONNECT to 127.0.0.1:`nTarget` through the proxy at `nProxy`.
int Socks5Connect(int nProxy, int nTarget) {
  int fd = Connect(nProxy);
  if (fd < 0) return -1;
  const unsigned char hello[] = {5, 1, 0};
  unsigned char reply[10];
  unsigned char req[] = {5,
                         1,
                         0,
                         1,
                         127,
                         0,
                         0,
                         1,
                         static_cast<unsigned char>(nTarget >> 8),
                         static_cast<unsigned char>(nTarget & 0xFF)};
  if (send(fd, hello, sizeof(hello), MSG_NOSIGNAL) != 3 || !ReadAll(fd, reply, 2) || reply[1] != 0 ||
      send(fd, req, sizeof(req), MSG_NOSIGNAL) != 10 || !ReadAll(fd, reply, 10) || reply[1] != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What a SOCKS5 client got from the proxy, as a child's exit code.
enum EProxyOutcome {
  kNoConnect = 1,       // the proxy's port did not accept
  kEndAtGreeting = 10,  // the connection ended before the method reply
  kEndAtConnect = 11,   // ... before the CONNECT reply
  kNoReply = 12,        // CONNECT answered, then no reply to the request
  // otherwise the HTTP status divided by 100
};

// The first line of an HTTP reply on `fd` to its status / 100, else kNoReply.
int ReplyClass(int fd) {
  unsigned char buf[16];
  if (!ReadAll(fd, buf, 12) || std::string(reinterpret_cast<char*>(buf), 7) != "HTTP/1.")
    return kNoReply;
  return buf[9] - '0';
}

// Greeting, CONNECT to 127.0.0.1:`nTarget`, then `sRequest`, through the
// proxy at `nProxy`; the outcome.
int ThroughProxy(int nProxy, int nTarget, const std::string& sRequest) {
  const int fd = Connect(nProxy);
  if (fd < 0) return kNoConnect;
  const unsigned char hello[] = {5, 1, 0};
  unsigned char reply[10];
  const unsigned char req[] = {5,
                               1,
                               0,
                               1,
                               127,
                               0,
                               0,
                               1,
                               static_cast<unsigned char>(nTarget >> 8),
                               static_cast<unsigned char>(nTarget & 0xFF)};
  int nOutcome = kEndAtGreeting;
  if (send(fd, hello, sizeof(hello), MSG_NOSIGNAL) == 3 && ReadAll(fd, reply, 2)) {
    nOutcome = kEndAtConnect;
    if (send(fd, req, sizeof(req), MSG_NOSIGNAL) == 10 && ReadAll(fd, reply, 10) && reply[1] == 0) {
      nOutcome = kNoReply;
      if (send(fd, sRequest.data(), sRequest.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(sRequest.size()))
        nOutcome = ReplyClass(fd);
    }
  }
  close(fd);
  return nOutcome;
}

// `sRequest` straight to 127.0.0.1:`nPort`; the outcome.
int Direct(int nPort, const std::string& sRequest) {
  const int fd = Connect(nPort);
  if (fd < 0) return kNoConnect;
  int nOutcome = kNoReply;
  if (send(fd, sRequest.data(), sRequest.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(sRequest.size()))
    nOutcome = ReplyClass(fd);
  close(fd);
  return nOutcome;
}

// Runs `fn` in a child process as user nobody (uid and gid 65534) and
// gives its exit code; -1 when the child did not end within 60 seconds.
// The child makes system calls only (no locks of the parent's threads).
int AsNobody(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      _exit(98);
    _exit(fn());
  }
  if (pid < 0) return -1;
  const int fdPid = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd p{fdPid, POLLIN, 0};
  const bool bEnded = fdPid >= 0 && poll(&p, 1, 60000) == 1;
  if (fdPid >= 0) close(fdPid);
  if (!bEnded) kill(pid, SIGKILL);
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  return bEnded && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// socat in another process, relaying its port to 127.0.0.1:`nTo`: a
// target of the proxy that is not this process's own port.
bool StartForwarder(CPeerProcess& socat, int nTo, int& nPort) {
  if (!zemo::test::HaveProgram("/usr/bin/socat")) return false;
  nPort = zemo::test::FreeLoopbackPort();
  return socat.StartPiped({"/usr/bin/socat", "-d", "-d",
                           "TCP-LISTEN:" + std::to_string(nPort) + ",bind=127.0.0.1,reuseaddr",
                           "TCP:127.0.0.1:" + std::to_string(nTo)}) &&
         socat.WaitFor("listening on");
}

// Whether the kernel lists a TCP listener on 127.0.0.1:`nPort` only.
std::string ListenAddressOf(int nPort) {
  std::ifstream in("/proc/net/tcp");
  std::string sLine;
  char szWant[8];
  snprintf(szWant, sizeof(szWant), ":%04X", nPort);
  while (std::getline(in, sLine)) {
    // "  sl  local_address rem_address   st ..."; state 0A is LISTEN.
    char szLocal[64], szRemote[64], szState[8];
    if (sscanf(sLine.c_str(), "%*d: %63s %63s %7s", szLocal, szRemote, szState) != 3) continue;
    std::string sLocal(szLocal);
    if (std::string(szState) == "0A" && sLocal.size() > 5 &&
        sLocal.substr(sLocal.size() - 5) == szWant)
      return sLocal.substr(0, sLocal.size() - 5);
  }
  return "";
}

class WebProxyTest : public ::testing::Test {
 protected:
  void TearDown() override { m_root.StopWaitAll("test end", 0); }
  void Start(TavSOCKSProxyAcceptServer* pProxy) {
    m_pProxy = pProxy;
    m_root.AddServer(pProxy);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << sErr.GetRawString();
    m_nPort = g_nWebProxyIpPort.load();
    ASSERT_NE(m_nPort, 0);
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();
  }
  // nginx serving "hello.txt" ("proxied page\n") from a folder of its own.
  bool StartNginx() {
    m_pageDir.Write("hello.txt", "proxied page\n");
    m_pNginx = std::make_unique<CNginxPeer>(m_pageDir.Path());
    CNginxConfig config;
    config.sServer = "root " + m_pageDir.Path() + ";";
    return m_pNginx->Start(config);
  }
  TavServerTreeRoot m_root;
  TavSOCKSProxyAcceptServer* m_pProxy = nullptr;
  int m_nPort = 0;
  CTempDir m_pageDir;
  std::unique_ptr<CNginxPeer> m_pNginx;
};

// The proxy's clients are this process's own connections (the tunnels of
// the file server); those get the page.
TEST_F(WebProxyTest, AConnectionOfThisProcessFetchesAPageOfNginx) {
  if (!CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  ASSERT_TRUE(StartNginx());
  Start(new TavSOCKSProxyAcceptServer(0));
  const std::string sUrl = m_pNginx->Url("/hello.txt");
  const int nNginx = std::atoi(sUrl.c_str() + sUrl.rfind(':') + 1);
  int fd = Socks5Connect(m_nPort, nNginx);
  ASSERT_GE(fd, 0);
  const std::string sGet = "GET /hello.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(send(fd, sGet.data(), sGet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(sGet.size()));
  std::string sReply;
  char buf[4096];
  pollfd pfd{fd, POLLIN, 0};
  while (poll(&pfd, 1, 10000) == 1) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    sReply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_EQ(sReply.rfind("HTTP/1.1 200", 0), 0u) << sReply;
  EXPECT_NE(sReply.find("\r\n\r\nproxied page\n"), std::string::npos) << sReply;
}

// Another local program (curl) is no client of the proxy.
TEST_F(WebProxyTest, AnotherProcessIsRefused) {
  if (!CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  ASSERT_TRUE(StartNginx());
  Start(new TavSOCKSProxyAcceptServer(0));

  TAV::CTavArray<CStr> args;
  for (const char* psz : {"/usr/bin/curl", "-sS", "--max-time", "20", "--socks5"}) args.Add(psz);
  args.Add(CStr().Format("127.0.0.1:%d", m_nPort));
  args.Add(m_pNginx->Url("/hello.txt").c_str());
  TavRunOptions opts;
  opts.nLimitSec = 30;
  int nStatus = -1;
  CStr sOut;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavRunProgram(args, opts, nStatus, &sOut, err, sErr)) << sErr.GetRawString();
  EXPECT_NE(nStatus, 0) << sOut.GetRawString();
  EXPECT_EQ(std::string(sOut.GetRawString()).find("proxied page"), std::string::npos);
  EXPECT_EQ(m_pProxy->ConnectionCount(), 0u) << "a connection server was made for it";
}

TEST_F(WebProxyTest, ListensOnLoopbackOnlyWhateverWasSet) {
  auto* pProxy = new TavSOCKSProxyAcceptServer(0);
  pProxy->m_bLocalOnly = false;
  pProxy->m_sListenAddr = "0.0.0.0";
  Start(pProxy);
  EXPECT_EQ(ListenAddressOf(m_nPort), "0100007F");  // 127.0.0.1, little-endian hex
}

TEST_F(WebProxyTest, AStopOfTheTreeAbortsBothSocketsOfARelay) {
  int nTarget = 0;
  int fdListen = Listen(nTarget);
  ASSERT_GE(fdListen, 0);
  // The relay's target is another process (this process's own ports are
  // no target); it passes everything on to the listener here.
  CPeerProcess socat;
  int nForwarder = 0;
  if (!StartForwarder(socat, nTarget, nForwarder)) {
    close(fdListen);
    GTEST_SKIP() << "socat is not installed or did not start";
  }
  Start(new TavSOCKSProxyAcceptServer(0));
  int fdClient = Socks5Connect(m_nPort, nForwarder);
  ASSERT_GE(fdClient, 0);
  // The relay carries bytes before the stop.
  ASSERT_EQ(send(fdClient, "ping", 4, MSG_NOSIGNAL), 4);
  pollfd pfd{fdListen, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 10000), 1);
  int fdTarget = accept(fdListen, nullptr, nullptr);
  ASSERT_GE(fdTarget, 0);
  unsigned char buf[4];
  ASSERT_TRUE(ReadAll(fdTarget, buf, 4));

  m_root.StopAll("test stop");
  EXPECT_TRUE(SeesEnd(fdClient));
  EXPECT_TRUE(SeesEnd(fdTarget));
  close(fdClient);
  close(fdTarget);
  close(fdListen);
}

// A client that has not sent its greeting and CONNECT request in time is
// closed; one that has goes on relaying.
TEST_F(WebProxyTest, AGreetingPastItsDeadlineIsClosed) {
  int nTarget = 0;
  int fdListen = Listen(nTarget);
  ASSERT_GE(fdListen, 0);
  CPeerProcess socat;
  int nForwarder = 0;
  if (!StartForwarder(socat, nTarget, nForwarder)) {
    close(fdListen);
    GTEST_SKIP() << "socat is not installed or did not start";
  }
  auto* pProxy = new TavSOCKSProxyAcceptServer(0);
  pProxy->m_nRequestHeadSec = 1;
  Start(pProxy);
  const int fdRelay = Socks5Connect(m_nPort, nForwarder);
  ASSERT_GE(fdRelay, 0);
  const int fdSilent = Connect(m_nPort);
  ASSERT_GE(fdSilent, 0);
  EXPECT_TRUE(SeesEnd(fdSilent)) << "kept past its deadline";
  // The relay has outlived the deadline as well, and still carries bytes.
  pollfd pfd{fdListen, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 10000), 1);
  const int fdTarget = accept(fdListen, nullptr, nullptr);
  ASSERT_GE(fdTarget, 0);
  ASSERT_EQ(send(fdRelay, "ping", 4, MSG_NOSIGNAL), 4);
  unsigned char buf[4];
  EXPECT_TRUE(ReadAll(fdTarget, buf, 4));
  for (int fd : {fdSilent, fdRelay, fdTarget, fdListen}) close(fd);
}

// At its bound the proxy makes room by closing the connection that has
// waited longest in its greeting.
TEST_F(WebProxyTest, SilentConnectionsAreBounded) {
  Start(new TavSOCKSProxyAcceptServer(0));
  std::vector<int> fds;
  for (int i = 0; i < kZmWebProxyMaxConnections + 2; ++i) {
    fds.push_back(Connect(m_nPort));
    ASSERT_GE(fds.back(), 0);
  }
  // Two of the oldest silent connections are closed to make room. Which
  // two is the guard's to choose among those that began waiting in the
  // same millisecond, so the test only counts the ends it sees.
  std::vector<pollfd> pfds;
  for (int fd : fds) pfds.push_back({fd, POLLIN, 0});
  size_t nEnded = 0;
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (nEnded < 2 && std::chrono::steady_clock::now() < tEnd) {
    if (poll(pfds.data(), pfds.size(), 100) < 0) break;
    for (pollfd& p : pfds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char ch;
      EXPECT_LE(recv(p.fd, &ch, 1, 0), 0) << "a silent connection got bytes";
      p.fd = -1;  // seen; poll passes over it from now on
      ++nEnded;
    }
  }
  EXPECT_GE(nEnded, 2u) << "silent connections past the bound stayed";
  EXPECT_NE(pfds.back().fd, -1) << "the newest connection was closed";
  // The newest is served: it greets and is answered.
  const unsigned char hello[] = {5, 1, 0};
  unsigned char reply[2];
  ASSERT_EQ(send(fds.back(), hello, 3, MSG_NOSIGNAL), 3);
  EXPECT_TRUE(ReadAll(fds.back(), reply, 2));
  EXPECT_LE(m_pProxy->GetConnectionsForAddr("127.0.0.1"), kZmWebProxyMaxConnections);
  for (int fd : fds) close(fd);
}

// A local user (nobody) and the daemon's file server behind the proxy.
class WebProxyAndFileServer : public zemo::test::FileServerE2E {
 protected:
  void TearDown() override {
    m_proxyRoot.StopWaitAll("test end", 0);
    FileServerE2E::TearDown();
  }
  void StartProxy() {
    m_pProxy = new TavSOCKSProxyAcceptServer(0);
    m_proxyRoot.AddServer(m_pProxy);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_proxyRoot.BindAll(err, sErr)) << sErr.GetRawString();
    m_nProxy = g_nWebProxyIpPort.load();
    ASSERT_TRUE(m_proxyRoot.StartAll(err, sErr)) << sErr.GetRawString();
  }
  static bool Logged(const char* pszText) {
    return zemo::test::CServerLog::Text().find(pszText) != std::string::npos;
  }
  TavServerTreeRoot m_proxyRoot;
  TavSOCKSProxyAcceptServer* m_pProxy = nullptr;
  int m_nProxy = 0;
};

const char kToken[] = "Tk3xQ9mLrV2pWs7Z";

std::string Get(const std::string& sPath) {
  return "GET " + sPath + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

std::string SetSystemUserRoot() {
  return "POST /SetLocalSystemUserId HTTP/1.1\r\nHost: x\r\nuser: alice\r\nuri: /\r\n"
         "sysuserid: root\r\nx-tav-session: S-raw\r\nx-tav-seqno: 1\r\n"
         "Content-Length: 0\r\n\r\n";
}

// What nobody is refused directly, nobody is refused through the proxy:
// the proxy does not serve another process at all.
TEST_F(WebProxyAndFileServer, ALocalUserGetsNothingOfTheDaemonThroughTheProxy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (to run a child as nobody)";
  zemo::test::CRouterSettingsScope settings(kToken, false);
  StartProxy();
  const struct {
    const char* pszLabel;
    std::string sRequest;
    int nDirect;  // the outcome straight to the file server
  } cases[] = {
      {"the administrator's diagnostic path", Get(std::string("/crash-") + kToken), 4},
      {"SetLocalSystemUserId root", SetSystemUserRoot(), 4},
  };
  const int nProxy = m_nProxy, nFile = m_nPort;
  for (const auto& c : cases) {
    const std::string sRequest = c.sRequest;
    EXPECT_EQ(AsNobody([&] { return Direct(nFile, sRequest); }), c.nDirect) << c.pszLabel;
    EXPECT_EQ(AsNobody([&] { return ThroughProxy(nProxy, nFile, sRequest); }), kEndAtGreeting)
        << c.pszLabel;
  }
  EXPECT_FALSE(Logged("IT WILL")) << zemo::test::CServerLog::Text();
  EXPECT_FALSE(Logged("SetLocalSystemUserId: root")) << zemo::test::CServerLog::Text();
  EXPECT_EQ(m_pProxy->ConnectionCount(), 0u);
}

// A thousand connections of nobody that never greet are closed as they
// come: none of them gets a thread.
TEST_F(WebProxyAndFileServer, ALocalUsersSilentConnectionsAreClosedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root (to run a child as nobody)";
  StartProxy();
  const int nProxy = m_nProxy;
  const int nEnded = AsNobody([&] {
    std::vector<int> fds;
    for (int i = 0; i < 1000; ++i) {
      const int fd = Connect(nProxy);
      if (fd < 0) break;
      fds.push_back(fd);
    }
    int n = 0;
    for (int fd : fds) n += SeesEnd(fd) ? 1 : 0;
    return n == 1000 ? 0 : 1;
  });
  EXPECT_EQ(nEnded, 0) << "not all 1000 connections were closed";
  EXPECT_EQ(m_pProxy->ConnectionCount(), 0u);
}

// The daemon's own tunnels may use the proxy, but not to reach the daemon
// itself: there every connection would be root's.
TEST_F(WebProxyAndFileServer, NoRelayToAPortOfThisServer) {
  zemo::test::CRouterSettingsScope settings(kToken, false);
  StartProxy();
  const struct {
    const char* pszLabel;
    int nTarget;
  } cases[] = {
      {"the file server", m_nPort},
      {"the proxy itself", m_nProxy},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThroughProxy(m_nProxy, c.nTarget, Get(std::string("/crash-") + kToken)), kNoReply)
        << c.pszLabel;
  EXPECT_FALSE(Logged("IT WILL")) << zemo::test::CServerLog::Text();
}

}  // namespace
