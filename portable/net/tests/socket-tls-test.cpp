// socket-tls-test.cpp: the TLS switches of a vSocket against real peers
// (`openssl s_server` and `s_client` on loopback) and an in-process server:
// protocol versions, server name indication, certificate checks, own-server
// trust, session reuse, server time-out, server replies of every size and
// in order behind long ones, the server's writer at close, after the peer
// left and for a peer that stops reading, a reset during a TLS read and a
// server that never answers the handshake, and a reply the client read ahead
// with the one before it.
#include "portable/net/tav-socket-tls.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "portable/net/tav-cert-check.h"
#include "portable/net/tav-tls-sessions.h"
#include "portable/net/tests/tls-test-support.h"
#include "testsupport/fault-proxy.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CPeerProcess;
using zemo::test::CTlsCerts;
using zemo::test::FreeLoopbackPort;

constexpr uint32_t kCacheFlags = TAV_SSL_DEFAULT_FLAGS & ~TAV_SSL_NO_SESSION_CACHE;

// The server end of a test: waits for the client's close, then closes.
void AwaitCloseAndDisconnect(vSocket& s) {
  TavTermErr err;
  CStr sErr;
  unsigned char ch = 0;
  bool bEnd = false;
  s.RecvByte(ch, bEnd, err, sErr);
  s.DisconnectNice();
}

class SocketTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pCerts = new CTlsCerts;
    bool bOk = s_pCerts->Ok() && s_pCerts->MakeLeaf("srv", "localhost", "DNS:localhost") &&
               s_pCerts->MakeLeaf("other", "other.test", "DNS:other.test,IP:127.0.0.1") &&
               s_pCerts->MakeLeaf("expired", "localhost", "DNS:localhost", false, -1) &&
               s_pCerts->MakeLeaf("p256", "localhost", "DNS:localhost", true) &&
               s_pCerts->MakeRoot("own", "Own Servers Root") &&
               s_pCerts->MakeLeafOf("own", "box", "box.zemo.test", "DNS:box.zemo.test") &&
               s_pCerts->MakeLeafOf("own", "oldbox", "box.zemo.test", "DNS:box.zemo.test", -1);
    s_bCertsOk = bOk;
  }
  static void TearDownTestSuite() {
    delete s_pCerts;
    s_pCerts = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(s_bCertsOk);
    // A client context that trusts the test root only, so every verdict
    // comes from the certificates made here.
    m_pCtx = SSL_CTX_new(TLS_method());
    ASSERT_NE(m_pCtx, nullptr);
    ASSERT_EQ(SSL_CTX_load_verify_locations(m_pCtx, Cert("ca.pem").c_str(), nullptr), 1);
    SSL_CTX_set_session_cache_mode(m_pCtx, SSL_SESS_CACHE_SERVER);
  }
  void TearDown() override {
    g_ssl_own_server_trust.m_arrSuffixes.RemoveAll();
    g_ssl_own_server_trust.m_arrRootFingerprints.RemoveAll();
    if (m_pCtx) {
      QzCritSecLock lock(g_SSLSessionCacheLock, "SocketTlsTest");
      GetSSLSessionStore(m_pCtx).RemoveAllSessions();
    }
    SSL_CTX_free(m_pCtx);
  }

  static std::string Cert(const std::string& sName) { return s_pCerts->Path(sName); }

  // s_server on a free port with `arrExtra` options; waits for "ACCEPT".
  int StartServer(CPeerProcess& peer, const std::vector<std::string>& arrExtra) {
    const int nPort = FreeLoopbackPort();
    std::vector<std::string> args = {"openssl", "s_server", "-accept",
                                     "127.0.0.1:" + std::to_string(nPort), "-rev"};
    args.insert(args.end(), arrExtra.begin(), arrExtra.end());
    EXPECT_TRUE(peer.StartPiped(args));
    EXPECT_TRUE(peer.WaitFor("ACCEPT")) << peer.Output();
    return nPort;
  }

  // Connects in the clear to 127.0.0.1 under the name `sHost`, with this
  // test's client context.
  void ConnectPlain(vSocket& s, const char* pszHost, int nPort) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(s.ConnectSock(pszHost, "127.0.0.1", nPort, "", false, false, 0, 5, 5, 5, nullptr,
                              err, sErr))
        << sErr.GetRawString();
    s.m_pSSL_ctx = m_pCtx;
  }

  static std::vector<std::string> Serve(const std::string& sName) {
    return {"-cert", Cert(sName + ".pem"), "-key", Cert(sName + ".key")};
  }

  static inline CTlsCerts* s_pCerts = nullptr;
  static inline bool s_bCertsOk = false;
  SSL_CTX* m_pCtx = nullptr;
};

// ---------------------------------------------------------------------------
// Queries of a socket

TEST_F(SocketTlsTest, PlainSocketReportsPlaintextAndKeyNeedsHostName) {
  vSocket s;
  EXPECT_STREQ(TavSocketGetSSLMode(s).GetRawString(), "plaintext");
  EXPECT_TRUE(TavSocketGetSSLSessionKey(s).IsEmpty());
  s.m_ip_addr = "127.0.0.1";
  s.m_ext_port = 443;
  EXPECT_TRUE(TavSocketGetSSLSessionKey(s).IsEmpty()) << "an address alone gives no key";
  s.m_host_name = "example.org";
  EXPECT_STREQ(TavSocketGetSSLSessionKey(s).GetRawString(), "example.org:127.0.0.1:443");
}

TEST_F(SocketTlsTest, ReuseNeedsASessionInTheOtherSocket) {
  vSocket s, other;
  CStr sErr;
  EXPECT_FALSE(TavSocketReuseSSLSession(s, other, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "session reuse: null SSL instance in other socket");
  other.m_pSSL_instance = SSL_new(m_pCtx);
  EXPECT_FALSE(TavSocketReuseSSLSession(s, other, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "No SSL session is available in other socket");
  EXPECT_STREQ(TavSocketGetSSLMode(other).GetRawString(), "no session");
}

// ---------------------------------------------------------------------------
// Client switch against s_server

struct CClientCase {
  const char* pszLabel;
  std::vector<std::string> arrServer;  // s_server options beyond -accept and -rev
  const char* pszHost;                 // name connected to (always 127.0.0.1)
  uint32_t nFlags;
  bool bSkipCheck;
  bool bOk;
  TavErrType eErr;                 // when !bOk
  const char* pszMode;             // prefix of the mode when bOk; part of the message otherwise
  const char* pszClientCert = "";  // PEM file with certificate and key
};

TEST_F(SocketTlsTest, ClientSwitchAgainstOpensslServer) {
  // The default certificate names other.test (and 127.0.0.1); the one for
  // the server name "localhost" is served only when the client sent it.
  auto sni = [](const char* pszVersion) {
    std::vector<std::string> v = Serve("other");
    for (const char* p : {"-servername", "localhost", "-cert2"}) v.push_back(p);
    v.push_back(Cert("srv.pem"));
    v.push_back("-key2");
    v.push_back(Cert("srv.key"));
    v.push_back(pszVersion);
    return v;
  };
  auto only = [](const char* pszName, const char* pszVersion) {
    std::vector<std::string> v = Serve(pszName);
    v.push_back(pszVersion);
    return v;
  };
  auto needClient = [&only]() {
    std::vector<std::string> v = only("srv", "-tls1_2");
    v.insert(v.end(), {"-Verify", "1", "-verify_return_error", "-CAfile", Cert("ca.pem")});
    return v;
  };
  s_pCerts->Dir().Write("client.pem",
                        s_pCerts->Dir().Read("srv.pem") + s_pCerts->Dir().Read("srv.key"));
  const uint32_t kNoSni = TAV_SSL_DEFAULT_FLAGS & ~TAV_SSL_SERVER_NAME;
  const CClientCase aCases[] = {
      {"TLS 1.2, server name seen", sni("-tls1_2"), "localhost", TAV_SSL_DEFAULT_FLAGS, false, true,
       TavTErr_None, "TLS1.2 "},
      {"TLS 1.3, server name seen", sni("-tls1_3"), "localhost", TAV_SSL_DEFAULT_FLAGS, false, true,
       TavTErr_None, "TLS1.3 "},
      {"P-256 server key", only("p256", "-tls1_2"), "localhost", TAV_SSL_DEFAULT_FLAGS, false, true,
       TavTErr_None, "TLS1.2 ECDHE-ECDSA-"},
      {"IP literal sends no server name", sni("-tls1_3"), "127.0.0.1", TAV_SSL_DEFAULT_FLAGS, false,
       true, TavTErr_None, "TLS1.3 "},
      {"without the flag no server name", sni("-tls1_3"), "localhost", kNoSni, false, false,
       TavTErr_TlsFailure, "didn't match server name 'localhost'"},
      {"certificate for another name", only("other", "-tls1_3"), "localhost", TAV_SSL_DEFAULT_FLAGS,
       false, false, TavTErr_TlsFailure, "Name(s) in certificate"},
      {"skip flag accepts another name", only("other", "-tls1_3"), "localhost",
       TAV_SSL_DEFAULT_FLAGS, true, true, TavTErr_None, "TLS1.3 "},
      {"expired certificate", only("expired", "-tls1_2"), "localhost", TAV_SSL_DEFAULT_FLAGS, false,
       false, TavTErr_TlsFailure, "error 10"},
      {"floor holds without protocol flags", only("srv", "-tls1_1"), "localhost", 0, false, false,
       TavTErr_TlsFailure, "Cannot switch to TLS mode"},
      {"client certificate asked, none given", needClient(), "localhost", TAV_SSL_DEFAULT_FLAGS,
       false, false, TavTErr_TlsFailure, "Cannot switch to TLS mode"},
      {"client certificate asked and given", needClient(), "localhost", TAV_SSL_DEFAULT_FLAGS,
       false, true, TavTErr_None, "TLS1.2 ", "client.pem"},
  };
  for (const CClientCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    CPeerProcess peer;
    std::vector<std::string> arrServer = c.arrServer;
    if (arrServer.back() == "-tls1_1")
      arrServer.insert(arrServer.end(), {"-cipher", "DEFAULT:@SECLEVEL=0"});
    const int nPort = StartServer(peer, arrServer);
    vSocket s;
    ConnectPlain(s, c.pszHost, nPort);
    s.m_skip_cert_check = c.bSkipCheck;
    TavTermErr err;
    CStr sErr;
    const CStr sClient = *c.pszClientCert ? Cert(c.pszClientCert).c_str() : "";
    const bool bOk = TavSocketSwitchClientToSecure(s, c.pszHost, sClient, c.nFlags, err, sErr);
    ASSERT_EQ(bOk, c.bOk) << sErr.GetRawString();
    if (!bOk) {
      EXPECT_EQ(err, c.eErr);
      EXPECT_NE(sErr.Find(c.pszMode), -1) << sErr.GetRawString();
      EXPECT_FALSE(s.IsSockConnected()) << "a failed switch disconnects";
      continue;
    }
    EXPECT_TRUE(s.GetSSLflag());
    EXPECT_EQ(TavSocketGetSSLMode(s).Find(c.pszMode), 0) << TavSocketGetSSLMode(s).GetRawString();
    ASSERT_TRUE(s.SendLine("hello", err, sErr)) << sErr.GetRawString();
    CStr sLine;
    bool bEnd = false;
    ASSERT_TRUE(s.RecvLine(sLine, 100, bEnd, err, sErr)) << sErr.GetRawString();
    EXPECT_STREQ(sLine.GetRawString(), "olleh");
  }
}

// ---------------------------------------------------------------------------
// Own-server trust

struct COwnCase {
  const char* pszLabel;
  const char* pszLeaf;  // served with the own root in its chain
  const char* pszHost;
  bool bPin;
  bool bOk;
};

TEST_F(SocketTlsTest, OwnServerPinTrustsTheRootButNotWrongNamesOrDates) {
  X509* pRoot = nullptr;
  TavTermErr err;
  CStr sErr, sPrint;
  ASSERT_TRUE(OpenSSL_Load_Certificate(Cert("own.pem").c_str(), TavCertFile_PEM, pRoot, err, sErr));
  ComputeCertFingerprint(pRoot, true, sPrint);
  X509_free(pRoot);
  const COwnCase aCases[] = {
      {"pinned root, matching name", "box", "box.zemo.test", true, true},
      {"pinned root does not excuse another name", "box", "other.zemo.test", true, false},
      {"pinned root does not excuse expiry", "oldbox", "box.zemo.test", true, false},
      {"without the pin the root is unknown", "box", "box.zemo.test", false, false},
  };
  for (const COwnCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    g_ssl_own_server_trust.m_arrSuffixes.RemoveAll();
    g_ssl_own_server_trust.m_arrRootFingerprints.RemoveAll();
    g_ssl_own_server_trust.m_arrSuffixes.Add(".zemo.test");
    if (c.bPin) g_ssl_own_server_trust.m_arrRootFingerprints.Add(sPrint);
    std::vector<std::string> arrServer = Serve(c.pszLeaf);
    arrServer.insert(arrServer.end(), {"-cert_chain", Cert("own.pem"), "-tls1_3"});
    CPeerProcess peer;
    const int nPort = StartServer(peer, arrServer);
    vSocket s;
    ConnectPlain(s, c.pszHost, nPort);
    const bool bOk = TavSocketSwitchClientToSecure(
        s, c.pszHost, "", TAV_SSL_DEFAULT_FLAGS | TAV_SSL_OWN_SERVER_CHECK, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << sErr.GetRawString();
    if (!bOk) {
      EXPECT_EQ(err, TavTErr_TlsFailure) << sErr.GetRawString();
    }
  }
}

// ---------------------------------------------------------------------------
// Session reuse

TEST_F(SocketTlsTest, SessionReuseOnTheSecondConnection) {
  struct CCase {
    const char* pszLabel;
    uint32_t nFlags;
    bool bExplicit;  // the second socket reuses the first's session itself
    bool bReused;
  } aCases[] = {
      {"store on: second connection resumes", kCacheFlags, false, true},
      {"default flags: store untouched", TAV_SSL_DEFAULT_FLAGS, false, false},
      {"explicit reuse of the other socket's session", TAV_SSL_DEFAULT_FLAGS, true, true},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    CPeerProcess peer;
    std::vector<std::string> arrServer = Serve("srv");
    arrServer.push_back("-tls1_2");
    const int nPort = StartServer(peer, arrServer);
    TavTermErr err;
    CStr sErr;
    vSocket first, second;
    ConnectPlain(first, "localhost", nPort);
    ASSERT_TRUE(TavSocketSwitchClientToSecure(first, "localhost", "", c.nFlags, err, sErr))
        << sErr.GetRawString();
    EXPECT_FALSE(SSL_session_reused(first.m_pSSL_instance));
    const CStr sKey = TavSocketGetSSLSessionKey(first);
    ConnectPlain(second, "localhost", nPort);  // waits in the backlog: s_server serves one
    if (c.bExplicit) {
      ASSERT_TRUE(TavSocketReuseSSLSession(second, first, sErr));
    }
    first.DisconnectNice();
    ASSERT_TRUE(TavSocketSwitchClientToSecure(second, "localhost", "", c.nFlags, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(SSL_session_reused(second.m_pSSL_instance) == 1, c.bReused);
    QzCritSecLock lock(g_SSLSessionCacheLock, "SocketTlsTest");
    SSL_SESSION* pStored = GetSSLSessionStore(m_pCtx).GetSession(sKey);
    EXPECT_EQ(pStored != nullptr, (c.nFlags & TAV_SSL_NO_SESSION_CACHE) == 0);
  }
}

// ---------------------------------------------------------------------------
// Server switch

class SocketTlsServerTest : public SocketTlsTest {
 protected:
  void SetUp() override {
    SocketTlsTest::SetUp();
    m_fdListen = zemo::test::ListenLoopback(4, m_nPort);
    ASSERT_GE(m_fdListen, 0);
  }
  void TearDown() override {
    close(m_fdListen);
    SocketTlsTest::TearDown();
  }
  // Accepts the next connection into `s` with `nTimeout` seconds.
  void Accept(vSocket& s, int nTimeout) {
    sockaddr_in peer{};
    socklen_t nLen = sizeof(peer);
    const int fd = accept(m_fdListen, reinterpret_cast<sockaddr*>(&peer), &nLen);
    ASSERT_GE(fd, 0);
    s.AttachToSocket(fd, reinterpret_cast<sockaddr*>(&peer), nTimeout, nTimeout);
  }
  // Connected to our server on `m_nPort` and switched to TLS as "localhost".
  void ConnectTls(vSocket& c) {
    ASSERT_NO_FATAL_FAILURE(ConnectPlain(c, "localhost", m_nPort));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavSocketSwitchClientToSecure(c, "localhost", "", err, sErr))
        << sErr.GetRawString();
  }
  void LoadParams(TavSSLserverParams& params, const char* pszName) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(OpenSSL_SecureServerInit(params, false, Cert(std::string(pszName) + ".pem").c_str(),
                                         Cert(std::string(pszName) + ".key").c_str(), "", "",
                                         nullptr, err, sErr))
        << sErr.GetRawString();
  }

  int m_fdListen = -1;
  int m_nPort = 0;
};

TEST_F(SocketTlsServerTest, ServerSwitchAgainstOpensslClient) {
  struct CCase {
    const char* pszLabel;
    const char* pszCert;
    const char* pszVersion;
    bool bOk;
    const char* pszMode;
  } aCases[] = {
      {"TLS 1.2, RSA key", "srv", "-tls1_2", true, "TLS1.2 ECDHE-RSA-"},
      {"TLS 1.3, RSA key", "srv", "-tls1_3", true, "TLS1.3 "},
      {"TLS 1.2, P-256 key", "p256", "-tls1_2", true, "TLS1.2 ECDHE-ECDSA-"},
      {"TLS 1.1 client refused", "srv", "-tls1_1", false, ""},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    TavSSLserverParams params;
    LoadParams(params, c.pszCert);
    CPeerProcess client;
    ASSERT_TRUE(client.StartPiped({"openssl", "s_client", "-connect",
                                   "127.0.0.1:" + std::to_string(m_nPort), c.pszVersion, "-CAfile",
                                   Cert("ca.pem"), "-verify_return_error", "-servername",
                                   "localhost", "-cipher", "DEFAULT:@SECLEVEL=0"}));
    vSocket s;
    Accept(s, 5);
    TavTermErr err;
    CStr sErr;
    const bool bOk = TavSocketSwitchServerToSecure(s, &params, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << sErr.GetRawString();
    if (bOk) {
      EXPECT_EQ(TavSocketGetSSLMode(s).Find(c.pszMode), 0) << TavSocketGetSSLMode(s).GetRawString();
      EXPECT_TRUE(client.WaitFor("Verify return code: 0 (ok)")) << client.Output();
    }
    s.DisconnectSilent();
    params.ReleaseSSLContext();
  }
}

TEST_F(SocketTlsServerTest, ServerSwitchRefusesMissingParametersAndTimesOut) {
  TavTermErr err;
  CStr sErr;
  {
    const int fd = zemo::test::ConnectLoopback(m_nPort);
    ASSERT_GE(fd, 0);
    vSocket s;
    Accept(s, 1);
    EXPECT_FALSE(TavSocketSwitchServerToSecure(s, nullptr, err, sErr));
    EXPECT_STREQ(sErr.GetRawString(), "NULL SSL Server params");
    EXPECT_FALSE(s.IsSockConnected());
    close(fd);
  }
  TavSSLserverParams params;
  LoadParams(params, "srv");
  const int fd = zemo::test::ConnectLoopback(m_nPort);
  ASSERT_GE(fd, 0);
  vSocket s;
  Accept(s, 1);  // the client sends nothing
  EXPECT_FALSE(TavSocketSwitchServerToSecure(s, &params, err, sErr));
  EXPECT_EQ(err, TavTErr_Network);
  EXPECT_STREQ(sErr.GetRawString(), "Timeout when accepting");
  EXPECT_FALSE(s.IsSockConnected());
  close(fd);
  params.ReleaseSSLContext();
}

// A reset in the middle of a TLS connection is a failure of the read that
// meets it, never a regular end of the stream: a caller reading a body to
// its end would take a cut body for a whole one.
TEST_F(SocketTlsServerTest, ResetDuringTlsReadIsAFailureNotAnEnd) {
  TavSSLserverParams params;
  LoadParams(params, "srv");
  std::thread server([&] {
    vSocket s;
    Accept(s, 5);
    TavTermErr err;
    CStr sErr;
    if (!TavSocketSwitchServerToSecure(s, &params, err, sErr)) return;
    unsigned char ch = 0;
    bool bEnd = false;
    s.RecvByte(ch, bEnd, err, sErr);  // the client's byte: its handshake is over
    // A reset with no close alert: linger 0 on the bare descriptor, closed
    // behind the TLS layer's back.
    const int fd = s.GetSocketDescriptor();
    linger lg = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    close(fd);
    s.InvalidateSocketDescriptor();
    s.DisconnectSilent();
  });
  vSocket c;
  ASSERT_NO_FATAL_FAILURE(ConnectTls(c));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.SendLine("x", err, sErr));
  server.join();
  CStr sBody;
  EXPECT_FALSE(c.RecvBufTillTheEnd(sBody, err, sErr)) << "the reset was taken for an end";
  params.ReleaseSSLContext();
}

// A server's records collect before they go to the kernel; none may stay
// behind once a send returns. Each reply answers one request byte and the
// server then waits for the next, so a reply held back would hang the
// exchange (the time-outs turn that into a failure). Large sends without a
// flush go to the kernel straight from the caller's bytes; small ones wait
// in the socket's buffer for the flush that ends a reply.
TEST_F(SocketTlsServerTest, ServerRepliesOfEverySizeArriveBeforeTheNextRequest) {
  struct CCase {
    const char* pszLabel;
    uint32_t nSize;
    bool bFlush;
  } aCases[] = {
      {"one byte", 1, true},
      {"one record less a byte", 16383, true},
      {"a record and a byte", 16385, true},
      {"direct send without a flush", 40000, false},
      {"more than the coalescing buffer, no flush", 300000, false},
      {"several buffers, flushed", 1100000, true},
      {"one byte after the large ones", 1, true},
  };
  auto Byte = [](uint32_t nCase, uint32_t i) {
    return static_cast<unsigned char>((i * 131u + nCase * 7u) >> 3);
  };
  TavSSLserverParams params;
  LoadParams(params, "srv");
  std::thread server([&] {
    vSocket s;
    Accept(s, 5);
    TavTermErr err;
    CStr sErr;
    if (!TavSocketSwitchServerToSecure(s, &params, err, sErr)) return;
    for (uint32_t n = 0; n < std::size(aCases); ++n) {
      unsigned char ch = 0;
      bool bEnd = false;
      if (!s.RecvByte(ch, bEnd, err, sErr) || bEnd) return;
      std::vector<unsigned char> reply(aCases[n].nSize);
      for (uint32_t i = 0; i < reply.size(); ++i) reply[i] = Byte(n, i);
      if (!s.SendBuf(reply.data(), aCases[n].nSize, err, sErr)) return;
      if (aCases[n].bFlush && !s.Flush(err, sErr)) return;
    }
    AwaitCloseAndDisconnect(s);
  });
  vSocket c;
  ASSERT_NO_FATAL_FAILURE(ConnectTls(c));
  TavTermErr err;
  CStr sErr;
  for (uint32_t n = 0; n < std::size(aCases); ++n) {
    SCOPED_TRACE(aCases[n].pszLabel);
    ASSERT_TRUE(c.SendBuf("?", 1, err, sErr) && c.Flush(err, sErr)) << sErr.GetRawString();
    std::vector<unsigned char> got(aCases[n].nSize);
    ASSERT_TRUE(c.RecvBuf(got.data(), aCases[n].nSize, err, sErr)) << sErr.GetRawString();
    uint32_t nBad = 0;
    for (uint32_t i = 0; i < got.size(); ++i) nBad += got[i] != Byte(n, i);
    EXPECT_EQ(nBad, 0u);
  }
  c.DisconnectNice();
  server.join();
  params.ReleaseSSLContext();
}

// Short replies sent while a long one is still on its way join the blocks
// waiting for the writer; they must still arrive whole and in order.
TEST_F(SocketTlsServerTest, ShortRepliesBehindLongOnesKeepTheirOrder) {
  constexpr uint32_t kLong = 600u << 10;
  constexpr int kShort = 50;
  auto Piece = [](int n, uint32_t nSize) {
    std::vector<unsigned char> v(nSize);
    for (uint32_t i = 0; i < nSize; ++i) v[i] = static_cast<unsigned char>(n * 37 + i);
    return v;
  };
  std::vector<std::vector<unsigned char>> pieces;
  pieces.push_back(Piece(0, kLong));
  for (int n = 1; n <= kShort; ++n) pieces.push_back(Piece(n, 100 + n));
  pieces.push_back(Piece(kShort + 1, kLong));
  pieces.push_back(Piece(kShort + 2, 1));
  TavSSLserverParams params;
  LoadParams(params, "srv");
  std::thread server([&] {
    vSocket s;
    Accept(s, 5);
    TavTermErr err;
    CStr sErr;
    if (!TavSocketSwitchServerToSecure(s, &params, err, sErr) ||
        !s.SetSocketSendBufferSize(65536, true, err, sErr))
      return;
    for (const auto& piece : pieces)
      if (!s.SendBuf(piece.data(), static_cast<uint32_t>(piece.size()), err, sErr) ||
          !s.Flush(err, sErr))
        return;
    unsigned char ch = 0;
    bool bEnd = false;
    s.RecvByte(ch, bEnd, err, sErr);  // the client's close
  });
  vSocket c;
  ASSERT_NO_FATAL_FAILURE(ConnectTls(c));
  TavTermErr err;
  CStr sErr;
  for (size_t n = 0; n < pieces.size(); ++n) {
    std::vector<unsigned char> got(pieces[n].size());
    ASSERT_TRUE(c.RecvBuf(got.data(), static_cast<uint32_t>(got.size()), err, sErr))
        << "piece " << n << ": " << sErr.GetRawString();
    EXPECT_TRUE(got == pieces[n]) << "piece " << n;
  }
  c.DisconnectSilent();
  server.join();
  params.ReleaseSSLContext();
}

// A large reply goes out on the connection's writer thread. Closing right
// after it must not cut it: the close waits for the writer (the client
// starts reading only once the server is closing, and small kernel buffers
// keep most of the reply, which fits the writer's queue, with the writer
// until then). And once the peer is
// gone, a send fails instead of piling replies up for nobody.
TEST_F(SocketTlsServerTest, ServerWriterDrainsBeforeCloseAndFailsOncePeerIsGone) {
  constexpr uint32_t kReply = 768u << 10;
  TavSSLserverParams params;
  LoadParams(params, "srv");
  {
    std::mutex mutex;
    std::condition_variable cv;
    bool bClosing = false;
    std::thread server([&] {
      vSocket s;
      Accept(s, 5);
      TavTermErr err;
      CStr sErr;
      bool bOk = TavSocketSwitchServerToSecure(s, &params, err, sErr) &&
                 s.SetSocketSendBufferSize(65536, true, err, sErr);
      std::vector<unsigned char> reply(kReply);
      for (uint32_t i = 0; i < kReply; ++i) reply[i] = static_cast<unsigned char>(i % 251);
      bOk = bOk && s.SendBuf(reply.data(), kReply, err, sErr) && s.Flush(err, sErr);
      {
        std::lock_guard<std::mutex> lock(mutex);
        bClosing = true;
      }
      cv.notify_one();
      if (bOk) s.DisconnectNice();
    });
    vSocket c;
    ConnectPlain(c, "localhost", m_nPort);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(c.SetSocketRecvBufferSize(65536, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(TavSocketSwitchClientToSecure(c, "localhost", "", err, sErr))
        << sErr.GetRawString();
    {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [&] { return bClosing; });
    }
    CStr sAll;
    EXPECT_TRUE(c.RecvBufTillTheEnd(sAll, err, sErr)) << sErr.GetRawString();
    c.DisconnectSilent();
    server.join();
    ASSERT_EQ(static_cast<uint32_t>(sAll.GetLength()), kReply) << "the close cut the reply";
    uint32_t nBad = 0;
    for (uint32_t i = 0; i < kReply; ++i)
      nBad += static_cast<unsigned char>(sAll.GetRawString()[i]) != i % 251;
    EXPECT_EQ(nBad, 0u);
  }
  bool bFailed = false;
  CStr sFailure;
  std::thread server([&] {
    vSocket s;
    Accept(s, 5);
    TavTermErr err;
    CStr sErr;
    if (!TavSocketSwitchServerToSecure(s, &params, err, sErr)) return;
    unsigned char ch = 0;
    bool bEnd = false;
    s.RecvByte(ch, bEnd, err, sErr);  // the client's handshake is over
    std::vector<unsigned char> reply(1u << 20, 'r');
    for (int n = 0; n < 256 && !bFailed; ++n)
      bFailed = !s.SendBuf(reply.data(), static_cast<uint32_t>(reply.size()), err, sErr) ||
                !s.Flush(err, sErr);
    sFailure = sErr;
  });
  {
    vSocket c;
    ASSERT_NO_FATAL_FAILURE(ConnectTls(c));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(c.SendLine("x", err, sErr));
    c.DisconnectSilent();  // gone without reading a byte
  }
  server.join();
  EXPECT_TRUE(bFailed) << "256 MiB were taken for a peer that had left";
  EXPECT_NE(sFailure.Find("SSL sending"), -1) << sFailure.GetRawString();
  params.ReleaseSSLContext();
}

// A client that stops reading holds the server's sends back: replies wait
// with the connection's writer only up to its bound (small kernel buffers
// keep the kernel's share small), and the send fails once the kernel took
// nothing within the send time-out, instead of holding replies without end.
TEST_F(SocketTlsServerTest, ServerWriterHoldsBoundedRepliesForAPeerThatStopsReading) {
  constexpr uint32_t kPiece = 1u << 20;
  TavSSLserverParams params;
  LoadParams(params, "srv");
  int nTaken = 0;
  bool bFailed = false;
  std::thread server([&] {
    vSocket s;
    Accept(s, 1);
    TavTermErr err;
    CStr sErr;
    if (!TavSocketSwitchServerToSecure(s, &params, err, sErr) ||
        !s.SetSocketSendBufferSize(65536, true, err, sErr))
      return;
    unsigned char ch = 0;
    bool bEnd = false;
    if (!s.RecvByte(ch, bEnd, err, sErr)) return;
    std::vector<unsigned char> piece(kPiece, 'p');
    for (; nTaken < 64; ++nTaken)
      if (!s.SendBuf(piece.data(), kPiece, err, sErr) || !s.Flush(err, sErr)) break;
    bFailed = nTaken < 64;
  });
  vSocket c;
  ConnectPlain(c, "localhost", m_nPort);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.SetSocketRecvBufferSize(65536, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(TavSocketSwitchClientToSecure(c, "localhost", "", err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(c.SendLine("x", err, sErr));
  server.join();  // the client reads nothing
  c.DisconnectSilent();
  EXPECT_TRUE(bFailed) << "64 MiB were taken for a client that reads nothing";
  EXPECT_LE(nTaken, 4) << "MiB held for a client that reads nothing";
  params.ReleaseSSLContext();
}

// A server that accepts and then never answers (a black hole between the
// two) fails the client's handshake within the receive time-out the caller
// gave, as a transport failure; the bound of 10 times that only catches a
// hang (a loaded machine under the sanitizers has taken over 3 times).
TEST(SocketTlsSilentServer, FailsTheClientHandshakeWithinTheTimeout) {
  int nPort = 0;
  const int fdListen = zemo::test::ListenLoopback(4, nPort);
  ASSERT_GE(fdListen, 0);
  zemo::test::CFaultProxy proxy;
  ASSERT_TRUE(proxy.Start(nPort));
  proxy.BlackHole();
  constexpr int kTimeout = 1;
  vSocket c;
  TavTermErr err;
  CStr sErr;
  const auto tStart = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.ConnectSock("localhost", "127.0.0.1", proxy.Port(), "", true, false,
                             TAV_SSL_DEFAULT_FLAGS, kTimeout, kTimeout, kTimeout, nullptr, err,
                             sErr));
  const auto nTook = std::chrono::steady_clock::now() - tStart;
  EXPECT_EQ(err, TavTErr_Network) << sErr.GetRawString();
  EXPECT_NE(sErr.Find("Cannot switch to TLS mode"), -1) << sErr.GetRawString();
  EXPECT_FALSE(c.IsSockConnected());
  EXPECT_LT(nTook, std::chrono::seconds(10 * kTimeout)) << "the handshake hung";
  EXPECT_TRUE(
      proxy.WaitFor([](const zemo::test::CFaultProxyCounts& n) { return n.nSwallowed > 0; }, 5000))
      << "the client hello never reached the silent server";
  proxy.Stop();
  close(fdListen);
}

}  // namespace

// A client reads ahead: one read(2) takes in every record the kernel holds.
// A second reply that came with the first then sits in the TLS layer, not
// in the kernel, and a wait for readability must see it at once instead of
// polling the descriptor until its time-out.
TEST_F(SocketTlsServerTest, ReplyReadAheadWithTheFirstIsReadableAtOnce) {
  TavSSLserverParams params;
  LoadParams(params, "srv");
  std::promise<uint64_t> sent;  // the bytes the server put on the wire
  std::thread server([&] {
    vSocket s;
    Accept(s, 5);
    TavTermErr err;
    CStr sErr;
    if (!TavSocketSwitchServerToSecure(s, &params, err, sErr)) return sent.set_value(0);
    // Two replies, two records.
    const bool bOk = s.SendBuf("first", 5, err, sErr) && s.Flush(err, sErr) &&
                     s.SendBuf("second", 6, err, sErr) && s.Flush(err, sErr);
    sent.set_value(bOk ? BIO_number_written(SSL_get_wbio(s.m_pSSL_instance)) : 0);
    AwaitCloseAndDisconnect(s);
  });
  vSocket c;
  ASSERT_NO_FATAL_FAILURE(ConnectTls(c));
  TavTermErr err;
  CStr sErr;
  const uint64_t nSent = sent.get_future().get();
  ASSERT_GT(nSent, 0u);
  // Both replies in the kernel before the first is read.
  const uint64_t nTaken = BIO_number_read(SSL_get_rbio(c.m_pSSL_instance));
  std::vector<char> wire(nSent - nTaken);
  ASSERT_EQ(recv(c.GetSocketDescriptor(), wire.data(), wire.size(), MSG_PEEK | MSG_WAITALL),
            static_cast<ssize_t>(wire.size()));
  char first[5];
  ASSERT_TRUE(c.RecvBuf(first, sizeof(first), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(std::string(first, sizeof(first)), "first");
  char ch = 0;
  ASSERT_EQ(recv(c.GetSocketDescriptor(), &ch, 1, MSG_PEEK | MSG_DONTWAIT), -1)
      << "the second reply stayed in the kernel: nothing was read ahead";
  EXPECT_EQ(c.BytesReadyToReceive(), 0u);
  EXPECT_TRUE(c.TlsHoldsBytes());
  bool bCanRead = false, bCanWrite = false;
  ASSERT_TRUE(c.SelectWithEvent(true, false, bCanRead, bCanWrite, nullptr, 20000, err, sErr))
      << "the wait polled the kernel: " << sErr.GetRawString();
  EXPECT_TRUE(bCanRead);
  char second[6];
  ASSERT_TRUE(c.RecvBuf(second, sizeof(second), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(std::string(second, sizeof(second)), "second");
  EXPECT_FALSE(c.TlsHoldsBytes());
  c.DisconnectNice();
  server.join();
  params.ReleaseSSLContext();
}
