// http-conn-test.cpp: the client connection: set-up from a target, the
// per-request host check, the proxy choice, and the roads to the server
// through real peers: microsocks (SOCKS5, with and without login) and
// tinyproxy (CONNECT with Basic proxy authentication), with TLS run end to
// end through the tunnel against `openssl s_server`.
//
// The CONNECT exchange runs through the send-and-receive hook; the tests
// install a small stand-in that speaks just enough HTTP to the proxy
// (Basic proxy authentication after a 407).
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/http/tav-http-recv-headers.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CPeerProcess;
using zemo::test::FreeLoopbackPort;
using zemo::test::HaveProgram;

namespace {

std::string S(const CStr& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// A name that is no private address, reached through the connect address.
constexpr const char kTargetName[] = "zemo-target.invalid";

// ---------------------------------------------------------------------------
// Peers

// A plain target on loopback that answers every connection with "hello\n".
class CHelloServer {
 public:
  CHelloServer() {
    m_fd = zemo::test::ListenLoopback(16, m_nPort);
    m_thread = std::thread([this] {
      for (;;) {
        int c = accept(m_fd, nullptr, nullptr);
        if (c < 0) return;
        (void)!write(c, "hello\n", 6);
        close(c);
      }
    });
  }
  ~CHelloServer() {
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
  }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
  std::thread m_thread;
};

// ---------------------------------------------------------------------------
// The stand-in for the send-and-receive loop: CONNECT with Basic proxy
// authentication once the proxy asked for it.

struct SeenRequest {
  std::string sMethod, sUri, sHost, sConnection;
  bool bAddStd = true, bUntilClose = true, bRetry = true, bInExchange = false;
};
std::vector<SeenRequest> g_seen;

bool StandInSendReceive(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  g_seen.push_back({S(txn.m_sMethodA), S(txn.m_sUriA), S(txn.m_reqHeaders.GetInHeader("Host")),
                    S(txn.m_reqHeaders.GetInHeader("Connection")), txn.m_bAddStdHeaders,
                    txn.m_bRecvUntilClose, txn.m_bRetryAfterNetErr, conn.m_bInConnectExchange});
  for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
    conn.InitRequest();
    if (!conn.m_sock.IsSockConnected() && !conn.ConnectSocket(false, nullptr, err, sErr))
      return false;
    CStr sReq = txn.m_sMethodA + " " + txn.m_sUriA + " HTTP/1.1\r\n";
    for (__POSITION* pos = txn.m_reqHeaders.GetHeadPosition(); pos;) {
      const CTavHttpHeader& h = txn.m_reqHeaders.GetNext(pos)->m_value;
      sReq += h.m_sNameA + ": " + h.m_sValueA + "\r\n";
    }
    if (conn.m_authState.m_nProxyAuthState != 0) {
      CStr sCred = conn.m_sProxyUserIdA + ":" + conn.m_sProxyPasswordA;
      sReq += "Proxy-Authorization: Basic " + TavBase64Encode(sCred, false) + "\r\n";
    }
    sReq += "Content-Length: 0\r\n\r\n";
    if (!conn.m_sock.SendString(sReq, err, sErr) || !conn.m_sock.Flush(err, sErr)) return false;
    int64_t nLen = 0, nBytes = 0;
    CTavHttpHeaders headers;
    CStr sFirst;
    bool bClose = false, bEnd = false;
    if (!vHttpRecvHeader(conn.m_sock, nLen, headers, sFirst, bClose, bEnd, nBytes, err, sErr))
      return false;
    txn.m_nStatus = atoi(S(sFirst).substr(9, 3).c_str());
    if (txn.m_nStatus == 200) return true;
    if (txn.m_nStatus != 407 || conn.m_authState.m_nProxyAuthState != 0 ||
        conn.m_sProxyUserIdA.IsEmpty())
      break;
    conn.m_authState.m_nProxyAuthState = 1;
    conn.m_sock.DisconnectSilent();  // the 407 carried a body and a close
  }
  // tinyproxy answers refused credentials with 401.
  bool bAuth = txn.m_nStatus == 407 || txn.m_nStatus == 401;
  err = bAuth ? static_cast<TavErrType>(1) : static_cast<TavErrType>(9);
  sErr.Format("proxy answered %d", txn.m_nStatus);
  return false;
}

// Log lines of a connection, to show that no secret reaches them.
class CLogCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const CStr& sText, void*) override { m_sLog += S(sText) + "\n"; }
  bool cbShouldLog(eLogLevel) override { return true; }
  std::string m_sLog;
};

class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedProxy = g_proxy_info;
    SetProxy(false, "", 0, "", "");
    TavHttpSetSendReceiveHook(&StandInSendReceive);
    g_seen.clear();
  }
  void TearDown() override {
    TavHttpSetSendReceiveHook(nullptr);
    QzCritSecLock lock(g_proxy_lock, "ConnTest");
    g_proxy_info = m_savedProxy;
  }
  static void SetProxy(bool bManual, const char* pszHost, int nPort, const char* pszUser,
                       const char* pszPassword) {
    QzCritSecLock lock(g_proxy_lock, "ConnTest");
    g_proxy_info = CTavProxyInfo();
    g_proxy_info.m_bUseProxy_Auto = false;
    g_proxy_info.m_bUseProxy_Manual = bManual;
    g_proxy_info.m_sHost = pszHost;
    g_proxy_info.m_nPort = nPort;
    g_proxy_info.m_sUserId = pszUser;
    g_proxy_info.m_sPasswd = pszPassword;
  }
  static TavHttpConnectoid Target(int nPort, bool bSSL = false) {
    TavHttpConnectoid t;
    t.m_sHostA = kTargetName;
    t.m_sConnectAddrA = "127.0.0.1";
    t.m_nPort = nPort;
    t.m_bSSL = bSSL;
    t.m_bSkipCertCheck = true;
    t.SetTimeoutRetries(10, 1);
    return t;
  }
  // Reads one line from a connected connection.
  static std::string ReadLine(TavHttpConnection& conn) {
    CStr sLine;
    bool bEnd = false;
    TavTermErr err;
    CStr sErr;
    if (!conn.m_sock.RecvLine(sLine, 1000, bEnd, err, sErr)) return "error: " + S(sErr);
    return S(sLine);
  }

  CTavProxyInfo m_savedProxy;
};

// A tinyproxy on a free port that demands "user"/"pass" and lets CONNECT
// reach the given ports.
bool StartTinyproxy(CPeerProcess& peer, const zemo::test::CTempDir& dir, int nPort,
                    const std::vector<int>& ports) {
  std::string sConf = "Port " + std::to_string(nPort) +
                      "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                      "BasicAuth user pass\nLogLevel Critical\n";
  for (int n : ports) sConf += "ConnectPort " + std::to_string(n) + "\n";
  dir.Write("tinyproxy.conf", sConf);
  return peer.Start({"/usr/bin/tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, nPort);
}

// `openssl s_server -www` with a fresh self-signed certificate for the
// target name.
bool StartTlsServer(CPeerProcess& peer, const zemo::test::CTempDir& dir, int nPort) {
  std::string sCmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + std::string(kTargetName) +
      " -keyout " + dir.File("k.pem") + " -out " + dir.File("c.pem") + " >/dev/null 2>&1";
  if (system(sCmd.c_str()) != 0) return false;
  return peer.Start({"/usr/bin/openssl", "s_server", "-quiet", "-www", "-accept",
                     std::to_string(nPort), "-cert", dir.File("c.pem"), "-key", dir.File("k.pem")},
                    nPort);
}

// ---------------------------------------------------------------------------

TEST_F(ConnTest, SetUpWritesTheUrlAndRefusesImpossibleTargets) {
  TavHttpConnectoid t;
  t.m_sHostA = "127.0.0.1";
  t.m_nPort = FreeLoopbackPort();
  t.m_bSSL = true;
  TavHttpConnection conn;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(conn.ConnectHttp(t, nullptr, err, sErr));
  EXPECT_EQ(S(t.m_sUrlA), "https://127.0.0.1:" + std::to_string(t.m_nPort));
  EXPECT_FALSE(conn.IsConnected());

  struct Case {
    const char* pszLabel;
    const char* pszHost;
    bool bWinInet;
    const char* pszText;
  };
  const Case cases[] = {
      {"empty host", "", false, "cannot connect to host with empty name"},
      {"WinInet", "127.0.0.1", true, "WinInet is not present on UNIX"},
  };
  for (const Case& c : cases) {
    TavHttpConnectoid bad;
    bad.m_sHostA = c.pszHost;
    bad.m_nPort = 80;
    bad.m_bUseWinInet = c.bWinInet;
    EXPECT_FALSE(conn.ConnectHttp(bad, nullptr, err, sErr)) << c.pszLabel;
    EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
    EXPECT_EQ(S(sErr), c.pszText) << c.pszLabel;
  }
}

TEST_F(ConnTest, PrivateAddressGoesDirectDespiteAProxy) {
  CHelloServer server;
  SetProxy(true, "192.0.2.1", 3128, "user", "pass");  // never reached
  TavHttpConnectoid t;
  t.m_sHostA = "127.0.0.1";
  t.m_nPort = server.Port();
  TavHttpConnection conn;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(conn.ConnectHttp(t, nullptr, err, sErr)) << S(sErr);
  EXPECT_FALSE(conn.m_bUseProxy);
  EXPECT_TRUE(conn.m_sProxyHostA.IsEmpty());
  EXPECT_EQ(S(conn.m_sPeerAddrA), "127.0.0.1");
  EXPECT_EQ(ReadLine(conn), "hello");
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(ConnTest, InitRequestClosesOnlyForAnotherServer) {
  CHelloServer server;
  TavHttpConnectoid t;
  t.m_sHostA = "127.0.0.1";
  t.m_nPort = server.Port();
  TavHttpConnection conn;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(conn.ConnectHttp(t, nullptr, err, sErr)) << S(sErr);
  conn.InitRequest();
  EXPECT_TRUE(conn.m_sock.IsSockConnected());
  conn.m_sHostA = "127.0.0.2";
  conn.InitRequest();
  EXPECT_FALSE(conn.m_sock.IsSockConnected());
  EXPECT_TRUE(conn.IsConnected());  // the sender reopens
  EXPECT_EQ(S(conn.m_sCurrHostA), "127.0.0.2");
}

TEST_F(ConnTest, CurrentServerText) {
  struct Case {
    bool bSSL;
    int nPort;
    const char* pszExpected;
  };
  const Case cases[] = {{true, 443, "https://h"},
                        {true, 8443, "https://h:8443"},
                        {false, 80, "http://h"},
                        {false, 443, "http://h:443"}};
  for (const Case& c : cases) {
    TavHttpConnection conn;
    conn.m_sCurrHostA = "h";
    conn.m_bCurrSSL = c.bSSL;
    conn.m_nCurrPort = c.nPort;
    EXPECT_EQ(S(conn.GetCurrServer(true)), c.pszExpected);
    EXPECT_EQ(S(conn.GetCurrServer(false)), c.bSSL ? "https://h" : "http://h");
  }
  EXPECT_EQ(S(TavHttpAuthority("::1", 8080)), "[::1]:8080");
  EXPECT_EQ(S(TavHttpAuthority("h", 1)), "h:1");
}

TEST_F(ConnTest, Socks5ReachesTheTargetWithAndWithoutLogin) {
  if (!HaveProgram("/usr/bin/microsocks")) GTEST_SKIP() << "microsocks is not installed";
  CHelloServer server;
  struct Case {
    const char* pszLabel;
    const char* pszUser;
    const char* pszPassword;
    bool bOk;
  };
  const Case cases[] = {{"no login", "", "", true},
                        {"login", "user", "pass", true},
                        {"wrong password", "user", "nope", false}};
  for (const Case& c : cases) {
    int nPort = FreeLoopbackPort();
    CPeerProcess socks;
    std::vector<std::string> args = {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p",
                                     std::to_string(nPort)};
    if (c.pszUser[0]) args.insert(args.end(), {"-u", "user", "-P", "pass"});
    ASSERT_TRUE(socks.Start(args, nPort)) << c.pszLabel;
    SetProxy(true, "SOCKS5://127.0.0.1", nPort, c.pszUser, c.pszPassword);
    TavHttpConnectoid t = Target(server.Port());
    TavHttpConnection conn;
    CLogCallbacks log;
    TavTermErr err;
    CStr sErr;
    bool bOk = conn.ConnectHttp(t, &log, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << S(sErr);
    if (bOk) {
      EXPECT_EQ(ReadLine(conn), "hello") << c.pszLabel;
      EXPECT_TRUE(conn.m_bUseProxy);
    } else {
      EXPECT_EQ(S(sErr).rfind("SOCKS5 proxy handshake: ", 0), 0u) << S(sErr);
      EXPECT_FALSE(conn.IsConnected());
    }
    EXPECT_EQ(log.m_sLog.find("pass"), std::string::npos);
  }
}

TEST_F(ConnTest, ConnectTunnelWithProxyLoginCarriesTls) {
  if (!HaveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  zemo::test::CTempDir dir;
  CHelloServer plain;
  int nTlsPort = FreeLoopbackPort();
  CPeerProcess tls;
  ASSERT_TRUE(StartTlsServer(tls, dir, nTlsPort));
  int nProxyPort = FreeLoopbackPort();
  CPeerProcess proxy;
  ASSERT_TRUE(StartTinyproxy(proxy, dir, nProxyPort, {plain.Port(), nTlsPort}));
  SetProxy(true, "127.0.0.1", nProxyPort, "user", "pass");

  TavTermErr err;
  CStr sErr;
  {
    TavHttpConnectoid t = Target(plain.Port());
    TavHttpConnection conn;
    CLogCallbacks log;
    ASSERT_TRUE(conn.ConnectHttp(t, &log, err, sErr)) << S(sErr);
    EXPECT_EQ(ReadLine(conn), "hello");
    EXPECT_EQ(S(conn.m_sHostA), kTargetName);  // the target again
    EXPECT_EQ(conn.m_nPort, plain.Port());
    EXPECT_EQ(S(conn.m_sProxyHostA), "127.0.0.1");
    EXPECT_FALSE(conn.m_bInConnectExchange);
    ASSERT_EQ(g_seen.size(), 1u);
    const SeenRequest& r = g_seen[0];
    std::string sAuthority = "127.0.0.1:" + std::to_string(plain.Port());
    EXPECT_EQ(r.sMethod, "CONNECT");
    EXPECT_EQ(r.sUri, sAuthority);  // the connect address, not the name
    EXPECT_EQ(r.sHost, sAuthority);
    EXPECT_EQ(r.sConnection, "Keep-Alive");
    EXPECT_FALSE(r.bAddStd || r.bUntilClose || r.bRetry);
    EXPECT_TRUE(r.bInExchange);
    EXPECT_NE(log.m_sLog.find("Using CONNECT proxy 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(log.m_sLog.find("pass"), std::string::npos);
  }
  {
    // TLS runs with the target itself: the certificate is checked for the
    // target's name, so without the skip flag the self-signed one fails.
    TavHttpConnectoid t = Target(nTlsPort, true);
    TavHttpConnection conn;
    ASSERT_TRUE(conn.ConnectHttp(t, nullptr, err, sErr)) << S(sErr);
    EXPECT_TRUE(conn.m_sock.GetSSLflag());
    ASSERT_TRUE(conn.m_sock.SendString("GET / HTTP/1.0\r\n\r\n", err, sErr));
    ASSERT_TRUE(conn.m_sock.Flush(err, sErr));
    EXPECT_EQ(ReadLine(conn).substr(0, 12), "HTTP/1.0 200");
    t.m_bSkipCertCheck = false;
    EXPECT_FALSE(conn.ConnectHttp(t, nullptr, err, sErr));
    EXPECT_EQ(err, TavTErr_TlsFailure) << S(sErr);
  }
  {
    SetProxy(true, "127.0.0.1", nProxyPort, "user", "wrong");
    TavHttpConnectoid t = Target(plain.Port());
    TavHttpConnection conn;
    EXPECT_FALSE(conn.ConnectHttp(t, nullptr, err, sErr));
    EXPECT_EQ(static_cast<int>(err.m_eErr), 1) << S(sErr);
    EXPECT_EQ(S(sErr).rfind("Connecting via Proxy: ", 0), 0u) << S(sErr);
  }
}

TEST_F(ConnTest, WithoutTheLoopAProxiedConnectFailsAndNeverGoesDirect) {
  CHelloServer server;
  // A listener that accepts and never answers stands for the proxy.
  CHelloServer fakeProxy;
  SetProxy(true, "127.0.0.1", fakeProxy.Port(), "", "");
  TavHttpSetSendReceiveHook(nullptr);
  TavHttpConnectoid t = Target(server.Port());
  TavHttpConnection conn;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(conn.ConnectHttp(t, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "Connecting via Proxy: no HTTP send-and-receive loop is installed");
  EXPECT_FALSE(conn.IsConnected());
}

TEST_F(ConnTest, BareSocketThroughProxyGetsTls) {
  if (!HaveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  zemo::test::CTempDir dir;
  int nTlsPort = FreeLoopbackPort();
  CPeerProcess tls;
  ASSERT_TRUE(StartTlsServer(tls, dir, nTlsPort));
  int nProxyPort = FreeLoopbackPort();
  CPeerProcess proxy;
  // This road has no proxy login: a proxy without BasicAuth.
  dir.Write("open.conf", "Port " + std::to_string(nProxyPort) +
                             "\nListen 127.0.0.1\nTimeout 30\nLogLevel Critical\nConnectPort " +
                             std::to_string(nTlsPort) + "\n");
  ASSERT_TRUE(proxy.Start({"/usr/bin/tinyproxy", "-d", "-c", dir.File("open.conf")}, nProxyPort));

  vSocket sock;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavConnectSocketViaProxyOrDirect("127.0.0.1", nProxyPort, "127.0.0.1", nTlsPort, "",
                                               true, true, 10, sock, nullptr, err, sErr))
      << S(sErr);
  EXPECT_TRUE(sock.GetSSLflag());
  ASSERT_TRUE(sock.SendString("GET / HTTP/1.0\r\n\r\n", err, sErr));
  ASSERT_TRUE(sock.Flush(err, sErr));
  CStr sLine;
  bool bEnd = false;
  ASSERT_TRUE(sock.RecvLine(sLine, 1000, bEnd, err, sErr)) << S(sErr);
  EXPECT_EQ(S(sLine).substr(0, 12), "HTTP/1.0 200");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].sUri, "127.0.0.1:" + std::to_string(nTlsPort));
  sock.DisconnectSilent();  // s_server serves one connection at a time

  vSocket checked;
  EXPECT_FALSE(TavConnectSocketViaProxyOrDirect("127.0.0.1", nProxyPort, "127.0.0.1", nTlsPort, "",
                                                true, false, 10, checked, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_TlsFailure) << S(sErr);
}

}  // namespace
