// socket-tunnel-test.cpp: the tunnel relay between real peers: curl to
// nginx through it, a half-close by nc -N, a reset of the server side by
// the fault proxy, a stop request, and the idle expiry on an injected
// clock.
#include "portable/net/tav-socket-tunnel.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "testsupport/child-process.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// One relay on its own thread: it accepts one connection on a loopback
// port and relays it to `nTarget`.
struct CRelay {
  int nPort = 0;
  bool bOk = false;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  unsigned long long nRecd = 0, nSent = 0;
  bool bClientOpen = false, bServerOpen = false;  // after the relay
  std::thread thread;

  bool Start(int nTarget, ICopyCallbacks* pCallbacks = nullptr) {
    const int fdListen = zemo::test::ListenLoopback(1, nPort);
    if (fdListen < 0) return false;
    thread = std::thread([this, fdListen, nTarget, pCallbacks] {
      sockaddr_in from{};
      socklen_t nLen = sizeof from;
      const int fd = accept(fdListen, reinterpret_cast<sockaddr*>(&from), &nLen);
      close(fdListen);
      vSocket client, server;
      client.AttachToSocket(fd, reinterpret_cast<sockaddr*>(&from), 90, 90);
      if (!server.ConnectSockToIpAddr("127.0.0.1", static_cast<uint32_t>(nTarget), "", 10,
                                      nullptr, err, sErr))
        return;
      CTime tNow;
      bOk = QzRunSocketTunnel(client, server, nullptr, "T", tNow, &nRecd, &nSent, pCallbacks,
                              err, sErr);
      bClientOpen = client.GetSocketDescriptor() >= 0;
      bServerOpen = server.GetSocketDescriptor() >= 0;
    });
    return true;
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~CRelay() { Join(); }
};

int Connect(int nPort) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(nPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A server for one connection: `fn` gets the accepted descriptor.
struct CServer {
  int nPort = 0;
  std::thread thread;
  bool Start(std::function<void(int)> fn) {
    const int fdListen = zemo::test::ListenLoopback(1, nPort);
    if (fdListen < 0) return false;
    thread = std::thread([fdListen, fn] {
      const int fd = accept(fdListen, nullptr, nullptr);
      close(fdListen);
      if (fd >= 0) fn(fd);
      if (fd >= 0) close(fd);
    });
    return true;
  }
  ~CServer() {
    if (thread.joinable()) thread.join();
  }
};

std::string ReadAll(int fd) {
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

TEST(SocketTunnel, CurlFetchesFromNginxThroughTheRelay) {
  if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  zemo::test::CTempDir dir;
  std::string sBody;
  for (int i = 0; sBody.size() < 3 * 1024 * 1024; ++i) sBody += std::to_string(i) + ",";
  dir.Write("big.txt", sBody);
  zemo::test::CNginxPeer nginx(dir.Path());
  zemo::test::CNginxConfig config;
  config.sServer = "root " + dir.Path() + ";";
  ASSERT_TRUE(nginx.Start(config));
  CRelay relay;
  ASSERT_TRUE(relay.Start(nginx.Port()));
  zemo::test::CChild curl;
  ASSERT_TRUE(curl.Start({"/usr/bin/curl", "-s", "-o", dir.File("got.txt"), "-H",
                          "Connection: close",
                          "http://127.0.0.1:" + std::to_string(relay.nPort) + "/big.txt"}));
  EXPECT_EQ(curl.Wait(), 0) << curl.Out();
  relay.Join();
  EXPECT_TRUE(dir.Read("got.txt") == sBody) << "the body arrived whole";
  EXPECT_TRUE(relay.bOk) << relay.sErr.GetRawString();
  EXPECT_GT(relay.nRecd, sBody.size());
  EXPECT_EQ(relay.nRecd, relay.nSent) << "every byte read was written";
}

// nc -N sends its input and shuts its sending side down; the server reads
// to the end only once the relay has passed the half-close on, answers and
// closes. Both sides then close in order.
TEST(SocketTunnel, AHalfCloseIsPassedOnAfterTheDataBeforeIt) {
  CServer server;
  ASSERT_TRUE(server.Start([](int fd) {
    const std::string s = ReadAll(fd);
    const std::string sReply = "got " + std::to_string(s.size()) + " bytes";
    ssize_t nIgnored = write(fd, sReply.data(), sReply.size());
    (void)nIgnored;
  }));
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort));
  const std::string sInput(200000, 'x');
  zemo::test::CChild nc;
  ASSERT_TRUE(nc.Start({"/usr/bin/nc", "-N", "127.0.0.1", std::to_string(relay.nPort)}, {},
                       sInput));
  EXPECT_EQ(nc.Wait(), 0);
  relay.Join();
  EXPECT_EQ(nc.Out(), "got 200000 bytes");
  EXPECT_TRUE(relay.bOk) << relay.sErr.GetRawString();
  EXPECT_FALSE(relay.bClientOpen);
  EXPECT_FALSE(relay.bServerOpen);
}

// The server side is reset: what the server sent before still reaches
// the client, and the relay fails with the server side's receive error.
TEST(SocketTunnel, AResetOfTheServerSideDeliversWhatCameBeforeAndFails) {
  std::atomic<bool> bSent{false};
  CServer server;
  ASSERT_TRUE(server.Start([&](int fd) {
    const std::string s(100 * 1024, 'y');
    ssize_t nIgnored = write(fd, s.data(), s.size());
    (void)nIgnored;
    bSent = true;
    ReadAll(fd);  // until the proxy cuts
  }));
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(server.nPort));
  CRelay relay;
  ASSERT_TRUE(relay.Start(proxy.Port()));
  const int fd = Connect(relay.nPort);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(proxy.WaitForBytes(zemo::test::EFaultDir::kToClient, 100 * 1024, 60000));
  std::string sGot;
  char buf[65536];
  while (sGot.size() < 100 * 1024) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    sGot.append(buf, static_cast<size_t>(n));
  }
  proxy.CutAll(zemo::test::EFaultCut::kReset);
  sGot += ReadAll(fd);
  close(fd);
  relay.Join();
  EXPECT_EQ(sGot.size(), 100u * 1024);
  EXPECT_FALSE(relay.bOk);
  EXPECT_EQ(relay.err, TavTErr_Network);
  EXPECT_EQ(std::string(relay.sErr.GetRawString()).rfind("ServerPipe: receive: ", 0), 0u)
      << relay.sErr.GetRawString();
}

TEST(SocketTunnel, AStopRequestEndsTheRelayWithSuccess) {
  CServer server;
  ASSERT_TRUE(server.Start([](int fd) { ReadAll(fd); }));
  ICopyCallbacks callbacks;
  callbacks.cbSetStop(false, "asked");
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort, &callbacks));
  const int fd = Connect(relay.nPort);
  relay.Join();
  close(fd);
  EXPECT_TRUE(relay.bOk);
  EXPECT_EQ(std::string(relay.sErr.GetRawString()).rfind("User Stop: ", 0), 0u)
      << relay.sErr.GetRawString();
  EXPECT_TRUE(relay.bClientOpen) << "left to the caller";
}

std::atomic<int64_t> g_nClock{1000000};
int64_t TestClock() { return g_nClock.fetch_add(60); }  // every reading a minute later

TEST(SocketTunnel, AnIdleTunnelExpiresAndLeavesBothSocketsOpen) {
  CServer server;
  ASSERT_TRUE(server.Start([](int fd) { ReadAll(fd); }));
  TavSetCurrentTimeSource(&TestClock);
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort));
  const int fd = Connect(relay.nPort);
  relay.Join();
  TavSetCurrentTimeSource(nullptr);
  close(fd);
  EXPECT_TRUE(relay.bOk) << relay.sErr.GetRawString();
  EXPECT_TRUE(relay.bClientOpen);
  EXPECT_TRUE(relay.bServerOpen);
}

}  // namespace
