// socket-tunnel-test.cpp: the tunnel relay between real peers: curl to
// nginx through it, a half-close by nc -N, TLS on either side with
// `openssl s_server` and `s_client`, the mirror (a copy of the client's
// bytes; a failing mirror is dropped), a reset of the server side by the
// fault proxy (also with 100 KiB still queued for the client), a stop
// request, and the idle expiry on an injected clock.
#include "portable/net/tav-socket-tunnel.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "portable/net/tav-tls-server-params.h"
#include "portable/net/tests/tls-test-support.h"
#include "testsupport/child-process.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// How the relay's sockets are made, beyond the plain defaults.
struct CRelayOptions {
  ICopyCallbacks* pCallbacks = nullptr;
  int nMirrorPort = 0;                             // connect a mirror there
  const TavSSLserverParams* pClientTls = nullptr;  // the client side speaks TLS as server
  SSL_CTX* pServerTlsCtx = nullptr;                // the server side speaks TLS as client
  int nClientSendBuf = 0;                          // SO_SNDBUF of the client side
};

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
    CRelayOptions options;
    options.pCallbacks = pCallbacks;
    return Start(nTarget, options);
  }
  bool Start(int nTarget, const CRelayOptions& o) {
    const int fdListen = zemo::test::ListenLoopback(1, nPort);
    if (fdListen < 0) return false;
    thread = std::thread([this, fdListen, nTarget, o] { Run(fdListen, nTarget, o); });
    return true;
  }
  void Run(int fdListen, int nTarget, const CRelayOptions& o) {
    sockaddr_in from{};
    socklen_t nLen = sizeof from;
    const int fd = accept(fdListen, reinterpret_cast<sockaddr*>(&from), &nLen);
    close(fdListen);
    if (o.nClientSendBuf > 0)
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &o.nClientSendBuf, sizeof o.nClientSendBuf);
    vSocket client, server, mirror;
    client.AttachToSocket(fd, reinterpret_cast<sockaddr*>(&from), 90, 90);
    if (o.pClientTls != nullptr && !client.SwitchServerToSecure(o.pClientTls, err, sErr)) return;
    if (!server.ConnectSockToIpAddr("127.0.0.1", static_cast<uint32_t>(nTarget), "", 10, nullptr,
                                    err, sErr))
      return;
    if (o.pServerTlsCtx != nullptr) {
      server.m_pSSL_ctx = o.pServerTlsCtx;
      if (!server.SwitchClientToSecure("localhost", "", err, sErr)) return;
    }
    if (o.nMirrorPort > 0 &&
        !mirror.ConnectSockToIpAddr("127.0.0.1", static_cast<uint32_t>(o.nMirrorPort), "", 10,
                                    nullptr, err, sErr))
      return;
    CTime tNow;
    bOk = QzRunSocketTunnel(client, server, o.nMirrorPort > 0 ? &mirror : nullptr, "T", tNow,
                            &nRecd, &nSent, o.pCallbacks, err, sErr);
    bClientOpen = client.GetSocketDescriptor() >= 0;
    bServerOpen = server.GetSocketDescriptor() >= 0;
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~CRelay() { Join(); }
};

// Callbacks that count the relay's data log lines ("T Recd-S 4096") per
// name and side, so that a test can wait for the relay to have read or
// written so many bytes (bounded wait, never a sleep).
class CByteCounter : public ICopyCallbacks {
 public:
  bool cbShouldLog(eLogLevel) override { return true; }
  void cbLog(eLogLevel, const CStr& sText, void*) override {
    const std::string s(sText.GetRawString(), sText.GetLength());
    long long nCount = 0;
    char achName[32] = {0};
    if (std::sscanf(s.c_str(), "T %31s %lld", achName, &nCount) != 2) return;
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string sName = achName;
    if (sName == "Recd-S" || sName == "RecdBuf-S") m_nFromServer += nCount;
    if (sName == "Sent-C") m_nToClient += nCount;
    m_cv.notify_all();
  }
  // True once `nBytes` came from the server side, within 60 seconds.
  bool WaitFromServer(long long nBytes) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_nFromServer >= nBytes; });
  }
  long long ToClient() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nToClient;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  long long m_nFromServer = 0, m_nToClient = 0;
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

// Sends `s` as far as the peer takes it. A peer that has gone ends it with
// an error, never with SIGPIPE, which would end the whole test process
// without a word about the test that failed.
bool SendAll(int fd, const std::string& s) {
  size_t nDone = 0;
  while (nDone < s.size()) {
    const ssize_t n = send(fd, s.data() + nDone, s.size() - nDone, MSG_NOSIGNAL);
    if (n <= 0) return false;
    nDone += static_cast<size_t>(n);
  }
  return true;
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
  ASSERT_TRUE(
      curl.Start({"/usr/bin/curl", "-s", "-o", dir.File("got.txt"), "-H", "Connection: close",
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
    SendAll(fd, sReply);
  }));
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort));
  const std::string sInput(200000, 'x');
  zemo::test::CChild nc;
  ASSERT_TRUE(
      nc.Start({"/usr/bin/nc", "-N", "127.0.0.1", std::to_string(relay.nPort)}, {}, sInput));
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
    SendAll(fd, s);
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

// Patterned bytes both ways at once through the relay (which splices
// between plain sockets): each side gets exactly what the other sent, in
// order, and both close in order.
TEST(SocketTunnel, BothDirectionsAtOnceArriveIntactAndInOrder) {
  auto Pattern = [](size_t n, unsigned nSeed) {
    std::string s(n, '\0');
    unsigned x = nSeed;
    for (char& c : s) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 16);
    }
    return s;
  };
  const std::string sUp = Pattern(8u << 20, 1), sDown = Pattern(6u << 20, 2);
  auto WriteAllThenShut = [](int fd, const std::string& s) {
    SendAll(fd, s);
    shutdown(fd, SHUT_WR);
  };
  std::string sAtServer;
  CServer server;
  ASSERT_TRUE(server.Start([&](int fd) {
    std::thread w([&] { WriteAllThenShut(fd, sDown); });
    sAtServer = ReadAll(fd);
    w.join();
  }));
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort));
  const int fd = Connect(relay.nPort);
  ASSERT_GE(fd, 0);
  std::thread w([&] { WriteAllThenShut(fd, sUp); });
  const std::string sAtClient = ReadAll(fd);
  w.join();
  close(fd);
  relay.Join();
  server.thread.join();
  EXPECT_TRUE(sAtServer == sUp) << sAtServer.size() << " of " << sUp.size();
  EXPECT_TRUE(sAtClient == sDown) << sAtClient.size() << " of " << sDown.size();
  EXPECT_TRUE(relay.bOk) << relay.sErr.GetRawString();
  EXPECT_EQ(relay.nRecd, sUp.size() + sDown.size());
  EXPECT_EQ(relay.nSent, relay.nRecd);
}

// A client whose receive window is small, so that what the relay has for
// it stays in the relay's queue until it reads.
int ConnectSmallWindow(int nPort) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int nSize = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nSize, sizeof nSize);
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

// The server side is reset while 100 KiB for the client wait in the
// relay's queue (the client has not read yet): the client still gets all
// of them when it reads within the 3-second drain, then an orderly close;
// the relay fails with the server side's receive error.
TEST(SocketTunnel, AResetOfTheServerSideWithBytesQueuedDrainsThemToTheClient) {
  constexpr size_t kQueued = 100 * 1024;
  CServer server;
  ASSERT_TRUE(server.Start([&](int fd) {
    const std::string s(kQueued, 'q');
    SendAll(fd, s);
    ReadAll(fd);  // until the proxy cuts
  }));
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(server.nPort));
  CByteCounter counter;
  CRelayOptions options;
  options.pCallbacks = &counter;
  options.nClientSendBuf = 4096;
  CRelay relay;
  ASSERT_TRUE(relay.Start(proxy.Port(), options));
  const int fd = ConnectSmallWindow(relay.nPort);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(counter.WaitFromServer(kQueued)) << "the relay read the server's bytes";
  const long long nDeliveredBeforeCut = counter.ToClient();
  proxy.CutAll(zemo::test::EFaultCut::kReset);
  const std::string sGot = ReadAll(fd);
  close(fd);
  relay.Join();
  EXPECT_LT(nDeliveredBeforeCut, static_cast<long long>(kQueued)) << "bytes were still queued";
  EXPECT_EQ(sGot.size(), kQueued);
  EXPECT_EQ(sGot.find_first_not_of('q'), std::string::npos);
  EXPECT_FALSE(relay.bOk);
  EXPECT_EQ(relay.err, TavTErr_Network);
  EXPECT_EQ(std::string(relay.sErr.GetRawString()).rfind("ServerPipe: receive: ", 0), 0u)
      << relay.sErr.GetRawString();
  EXPECT_FALSE(relay.bClientOpen) << "closed after the drain";
}

// The mirror gets a copy of everything the client sent, and is closed
// when both sides have closed in order.
TEST(SocketTunnel, TheMirrorGetsACopyOfTheClientsBytes) {
  std::string sMirrored;
  CServer mirror;
  ASSERT_TRUE(mirror.Start([&](int fd) { sMirrored = ReadAll(fd); }));
  CServer server;
  ASSERT_TRUE(server.Start([](int fd) {
    const std::string s = ReadAll(fd);
    const std::string sReply = "got " + std::to_string(s.size()) + " bytes";
    SendAll(fd, sReply);
  }));
  CRelayOptions options;
  options.nMirrorPort = mirror.nPort;
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort, options));
  std::string sInput;
  for (int i = 0; sInput.size() < 150000; ++i) sInput += std::to_string(i) + ";";
  zemo::test::CChild nc;
  ASSERT_TRUE(
      nc.Start({"/usr/bin/nc", "-N", "127.0.0.1", std::to_string(relay.nPort)}, {}, sInput));
  EXPECT_EQ(nc.Wait(), 0);
  relay.Join();
  mirror.thread.join();
  EXPECT_EQ(nc.Out(), "got " + std::to_string(sInput.size()) + " bytes");
  EXPECT_TRUE(sMirrored == sInput) << "mirrored " << sMirrored.size() << " bytes";
  EXPECT_TRUE(relay.bOk) << relay.sErr.GetRawString();
}

// A mirror that resets while the client's bytes flow is dropped; the
// tunnel goes on. The mirror waits for its first bytes before it resets:
// one that reset at once could do so before the relay's own connect had
// read its outcome, and the relay would never start.
TEST(SocketTunnel, AFailingMirrorIsDroppedAndTheTunnelGoesOn) {
  CServer mirror;
  ASSERT_TRUE(mirror.Start([](int fd) {
    char c;
    if (read(fd, &c, 1) != 1) return;
    const linger l = {1, 0};  // close with a reset
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }));
  CServer server;
  ASSERT_TRUE(server.Start([](int fd) {
    const std::string s = ReadAll(fd);
    const std::string sReply = "got " + std::to_string(s.size()) + " bytes";
    SendAll(fd, sReply);
  }));
  CRelayOptions options;
  options.nMirrorPort = mirror.nPort;
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort, options));
  const std::string sInput(300000, 'm');
  zemo::test::CChild nc;
  ASSERT_TRUE(
      nc.Start({"/usr/bin/nc", "-N", "127.0.0.1", std::to_string(relay.nPort)}, {}, sInput));
  EXPECT_EQ(nc.Wait(), 0);
  relay.Join();
  EXPECT_EQ(nc.Out(), "got 300000 bytes");
  EXPECT_TRUE(relay.bOk) << relay.sErr.GetRawString();
}

// TLS on either side, with the openssl command line as the peer.
class SocketTunnelTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pCerts = new zemo::test::CTlsCerts;
    s_bOk = s_pCerts->Ok() && s_pCerts->MakeLeaf("srv", "localhost", "DNS:localhost,IP:127.0.0.1");
  }
  static void TearDownTestSuite() {
    delete s_pCerts;
    s_pCerts = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_bOk) << "test certificates"; }
  static std::string Cert(const char* psz) { return s_pCerts->Path(psz); }
  static inline zemo::test::CTlsCerts* s_pCerts = nullptr;
  static inline bool s_bOk = false;
};

// The server side is `openssl s_server -rev` over TLS (it answers each
// line reversed): many lines through the relay's TLS retries, then the
// client's half-close becomes the TLS close and both sides end in order.
// Regression: the server's TLS 1.3 session tickets arrive first and leave
// a read that wants the socket readable; the relay once stopped writing
// then, and the server waited for the lines until the idle expiry.
TEST_F(SocketTunnelTls, TlsServerSideWithOpensslServer) {
  zemo::test::CPeerProcess peer;
  const int nServerPort = zemo::test::FreeLoopbackPort();
  ASSERT_TRUE(peer.StartPiped({"openssl", "s_server", "-accept",
                               "127.0.0.1:" + std::to_string(nServerPort), "-rev", "-naccept", "1",
                               "-cert", Cert("srv.pem"), "-key", Cert("srv.key")}));
  ASSERT_TRUE(peer.WaitFor("ACCEPT")) << peer.Output();
  SSL_CTX* pCtx = SSL_CTX_new(TLS_method());
  ASSERT_NE(pCtx, nullptr);
  ASSERT_EQ(SSL_CTX_load_verify_locations(pCtx, Cert("ca.pem").c_str(), nullptr), 1);
  CRelayOptions options;
  options.pServerTlsCtx = pCtx;
  CRelay relay;
  ASSERT_TRUE(relay.Start(nServerPort, options));
  const int fd = Connect(relay.nPort);
  ASSERT_GE(fd, 0);
  std::string sInput, sWant;
  for (int i = 0; i < 2000; ++i) {
    std::string sLine = "line " + std::to_string(i) + " " + std::string(60, 'a' + i % 26);
    sInput += sLine + "\n";
    sWant += std::string(sLine.rbegin(), sLine.rend()) + "\n";
  }
  std::thread writer([&] { SendAll(fd, sInput); });
  std::string sGot;
  char buf[65536];
  while (sGot.size() < sWant.size()) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    sGot.append(buf, static_cast<size_t>(n));
  }
  writer.join();
  shutdown(fd, SHUT_WR);
  sGot += ReadAll(fd);
  close(fd);
  relay.Join();
  SSL_CTX_free(pCtx);
  EXPECT_TRUE(sGot == sWant) << sGot.size() << " of " << sWant.size() << " bytes";
  EXPECT_TRUE(relay.bOk) << relay.sErr.GetRawString();
  EXPECT_FALSE(relay.bServerOpen);
}

// The client side is `openssl s_client`, the relay's client socket the TLS
// server; the server side is a plain echo. A large answer crosses the
// relay's TLS writes.
TEST_F(SocketTunnelTls, TlsClientSideWithOpensslClient) {
  CServer server;
  ASSERT_TRUE(server.Start([](int fd) {
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      std::string sReply(buf, static_cast<size_t>(n));
      if (sReply.find("big") != std::string::npos) sReply = std::string(300000, 'z') + "\nEND\n";
      if (!SendAll(fd, sReply)) break;
    }
  }));
  TavSSLserverParams params;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(OpenSSL_SecureServerInit(params, false, Cert("srv.pem").c_str(),
                                       Cert("srv.key").c_str(), "", "", nullptr, err, sErr))
      << sErr.GetRawString();
  CRelayOptions options;
  options.pClientTls = &params;
  CRelay relay;
  ASSERT_TRUE(relay.Start(server.nPort, options));
  zemo::test::CPeerProcess client;
  ASSERT_TRUE(client.StartPiped(
      {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(relay.nPort), "-quiet",
       "-CAfile", Cert("ca.pem"), "-verify_return_error", "-servername", "localhost"},
      true));
  ASSERT_TRUE(client.WriteStdin("hello through tls\n"));
  ASSERT_TRUE(client.WaitFor("hello through tls")) << client.Output();
  ASSERT_TRUE(client.WriteStdin("big\n"));
  ASSERT_TRUE(client.WaitFor("END")) << client.Output().size();
  EXPECT_NE(client.Output().find(std::string(300000, 'z')), std::string::npos);
  client.Stop();
  relay.Join();
  EXPECT_GE(relay.nRecd, 300000u + 4u);
  params.ReleaseSSLContext();
}

// Callbacks that keep the most reads from the server side within one pass
// of the relay (each pass begins by asking whether to stop).
class CReadsPerPass : public ICopyCallbacks {
 public:
  bool cbShouldLog(eLogLevel) override { return true; }
  void cbLog(eLogLevel, const CStr& sText, void*) override {
    long long nCount = 0;
    char achName[32] = {0};
    if (std::sscanf(sText.GetRawString(), "T %31s %lld", achName, &nCount) != 2) return;
    if (std::string(achName) == "Recd-S") m_nMost = std::max(m_nMost.load(), ++m_nThisPass);
  }
  bool cbShouldStop(TavTermErr&, CStr&) override {
    m_nThisPass = 0;
    return false;
  }
  std::atomic<int> m_nMost{0};

 private:
  int m_nThisPass = 0;  // the relay's thread alone
};

// A TLS server that sends a lot (`openssl s_server -WWW` serving 4 MiB):
// the file arrives whole, and a pass takes more than one TLS record (each
// read yields one) when the socket holds more. Regression: every pass took one
// record and the pause between passes with bytes still pending held the
// relay to about 16 MB/s.
TEST_F(SocketTunnelTls, ATlsServerSideSendingFastIsReadManyRecordsAPass) {
  zemo::test::CTempDir dir;
  std::string sFile;
  for (int i = 0; sFile.size() < (4u << 20); ++i) sFile += "block " + std::to_string(i) + "\n";
  dir.Write("big.txt", sFile);
  zemo::test::CPeerProcess peer;
  const int nServerPort = zemo::test::FreeLoopbackPort();
  ASSERT_TRUE(peer.StartPiped({"/bin/sh", "-c",
                               "cd '" + dir.Path() + "' && exec openssl s_server -accept 127.0.0.1:" +
                                   std::to_string(nServerPort) + " -WWW -naccept 1 -cert '" +
                                   Cert("srv.pem") + "' -key '" + Cert("srv.key") + "'"}));
  ASSERT_TRUE(peer.WaitFor("ACCEPT")) << peer.Output();
  SSL_CTX* pCtx = SSL_CTX_new(TLS_method());
  ASSERT_NE(pCtx, nullptr);
  ASSERT_EQ(SSL_CTX_load_verify_locations(pCtx, Cert("ca.pem").c_str(), nullptr), 1);
  CReadsPerPass reads;
  CRelayOptions options;
  options.pServerTlsCtx = pCtx;
  options.pCallbacks = &reads;
  CRelay relay;
  ASSERT_TRUE(relay.Start(nServerPort, options));
  const int fd = Connect(relay.nPort);
  ASSERT_GE(fd, 0);
  const std::string sRequest = "GET /big.txt HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(SendAll(fd, sRequest));
  const std::string sReply = ReadAll(fd);
  close(fd);
  relay.Join();
  SSL_CTX_free(pCtx);
  ASSERT_GT(sReply.size(), sFile.size());
  EXPECT_EQ(sReply.compare(0, 9, "HTTP/1.0 "), 0);
  EXPECT_TRUE(sReply.compare(sReply.size() - sFile.size(), sFile.size(), sFile) == 0);
  EXPECT_GT(reads.m_nMost.load(), 1);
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
