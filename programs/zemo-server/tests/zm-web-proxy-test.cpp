// The web proxy: curl through it to a real nginx, its loopback-only
// listener, and a stop of the tree that aborts both sockets of a relay.
#include "programs/zemo-server/zm-web-proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-run-program.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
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
  unsigned char req[] = {5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(nTarget >> 8),
                         static_cast<unsigned char>(nTarget & 0xFF)};
  if (send(fd, hello, sizeof(hello), 0) != 3 || !ReadAll(fd, reply, 2) || reply[1] != 0 ||
      send(fd, req, sizeof(req), 0) != 10 || !ReadAll(fd, reply, 10) || reply[1] != 0) {
    close(fd);
    return -1;
  }
  return fd;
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
    m_root.AddServer(pProxy);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << sErr.GetRawString();
    m_nPort = g_nWebProxyIpPort.load();
    ASSERT_NE(m_nPort, 0);
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();
  }
  TavServerTreeRoot m_root;
  int m_nPort = 0;
};

TEST_F(WebProxyTest, CurlFetchesAPageOfNginxThroughTheProxy) {
  if (!CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  CTempDir dir;
  dir.Write("hello.txt", "proxied page\n");
  CNginxPeer nginx(dir.Path());
  CNginxConfig config;
  config.sServer = "root " + dir.Path() + ";";
  ASSERT_TRUE(nginx.Start(config));
  Start(new TavSOCKSProxyAcceptServer(0));

  TAV::CTavArray<CStr> args;
  for (const char* psz : {"/usr/bin/curl", "-sS", "--max-time", "20", "--socks5"}) args.Add(psz);
  args.Add(CStr().Format("127.0.0.1:%d", m_nPort));
  args.Add(nginx.Url("/hello.txt").c_str());
  TavRunOptions opts;
  opts.nLimitSec = 30;
  int nStatus = -1;
  CStr sOut;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavRunProgram(args, opts, nStatus, &sOut, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(nStatus, 0) << sOut.GetRawString();
  EXPECT_STREQ(sOut.GetRawString(), "proxied page\n");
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
  Start(new TavSOCKSProxyAcceptServer(0));
  int fdClient = Socks5Connect(m_nPort, nTarget);
  ASSERT_GE(fdClient, 0);
  pollfd pfd{fdListen, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 10000), 1);
  int fdTarget = accept(fdListen, nullptr, nullptr);
  ASSERT_GE(fdTarget, 0);
  // The relay carries bytes before the stop.
  ASSERT_EQ(send(fdClient, "ping", 4, 0), 4);
  unsigned char buf[4];
  ASSERT_TRUE(ReadAll(fdTarget, buf, 4));

  m_root.StopAll("test stop");
  EXPECT_TRUE(SeesEnd(fdClient));
  EXPECT_TRUE(SeesEnd(fdTarget));
  close(fdClient);
  close(fdTarget);
  close(fdListen);
}

}  // namespace
