// http-client-peers-test.cpp: the HTTP client through its entry points
// against real peers: nginx (fixed, gzip and chunked bodies, redirects,
// Basic authentication, credentials dropped on a redirect to another host
// name), a Python Digest server (RFC 2617 with qop=auth, and a server
// whose nonce is always stale), tinyproxy (CONNECT with Basic proxy
// authentication) and an in-test server sending malformed replies.
// Every peer runs on a port of its own and is stopped at the end of its
// test; a missing program skips the test.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tav-http-send.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CPeerProcess;
using zemo::test::HaveProgram;

namespace {

std::string S(const CStr& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

class CLog : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const CStr& sText, void*) override { m_sLog += S(sText) + "\n"; }
  bool cbShouldLog(eLogLevel) override { return true; }
  std::string m_sLog;
};

struct Result {
  bool bOk;
  TavTermErr err;
  CStr sErr;
};

Result Get(const std::string& sUrl, TavHttpTxn& txn, const char* pszUser = "",
           const char* pszPassword = "", ICopyCallbacks* pCallbacks = nullptr) {
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl.c_str();
  target.m_sUserIdA = pszUser;
  target.m_sPasswordA = pszPassword;
  target.m_bUseProxy = false;
  target.SetTimeoutRetries(10, 1);
  if (txn.m_sMethodA.IsEmpty()) txn.m_sMethodA = "GET";
  Result r{false, TavTermErr(), CStr()};
  r.bOk = DoTavHttpTxnAndClose(txn, target, pCallbacks, r.err, r.sErr);
  return r;
}

// ---------------------------------------------------------------------------
// nginx

class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
    TavHttpSetAllowBasicOverPlainHttp(true);
    const std::string p = m_dir.Path(), sPort = std::to_string(m_nginx.Port());
    mkdir((p + "/www").c_str(), 0755);
    mkdir((p + "/www/secret").c_str(), 0755);
    m_dir.Write("www/hello.txt", "hello from nginx\n");
    m_dir.Write("www/secret/hello.txt", "the secret page\n");
    m_sBig = std::string(200000, 'z') + "end";
    m_dir.Write("www/big.txt", m_sBig);
    FILE* pipe = popen("openssl passwd -apr1 'pw:with:colons'", "r");
    char szHash[256] = {};
    ASSERT_NE(pipe, nullptr);
    ASSERT_NE(fgets(szHash, sizeof(szHash), pipe), nullptr);
    pclose(pipe);
    m_dir.Write("htpasswd", std::string("alice:") + szHash);
    zemo::test::CNginxConfig config;
    config.sHttp =
        "log_format auth '$host $request_uri auth=[$http_authorization]';\n"
        "  gzip on; gzip_types *; gzip_min_length 0;";
    config.sAccessLog = p + "/access.log auth";
    config.sServer = "root " + p +
                     "/www;\n"
                     "    location /secret/ { auth_basic \"zemo\"; auth_basic_user_file " +
                     p +
                     "/htpasswd; }\n"
                     "    location = /redir { return 301 /hello.txt; }\n"
                     "    location = /loop { return 302 /loop; }\n"
                     "    location = /tohost { return 302 http://localhost:" +
                     sPort +
                     "/secret/hello.txt; }\n"
                     "    location = /tofile { return 302 file:///etc/passwd; }";
    ASSERT_TRUE(m_nginx.Start(config)) << m_dir.Read("error.log");
  }
  void TearDown() override { TavHttpSetAllowBasicOverPlainHttp(false); }
  std::string Url(const std::string& sPath, const char* pszHost = "127.0.0.1") const {
    return std::string("http://") + pszHost + ":" + std::to_string(m_nginx.Port()) + sPath;
  }
  std::string AccessLog() const { return m_dir.Read("access.log"); }

  zemo::test::CTempDir m_dir;
  zemo::test::CNginxPeer m_nginx{m_dir.Path()};
  std::string m_sBig;
};

TEST_F(NginxTest, FixedGzipAndChunkedBodies) {
  TavHttpTxn txn;
  Result r = Get(Url("/hello.txt"), txn);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_EQ(txn.m_nStatus, 200);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "hello from nginx\n");
  EXPECT_TRUE(txn.m_bRespBodyComplete);

  // nginx compresses on the fly without a length: a chunked gzip body.
  TavHttpTxn zipped;
  zipped.m_reqHeaders.SetOutHeader("Accept-Encoding", "gzip");
  r = Get(Url("/big.txt"), zipped);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_EQ(S(zipped.GetRecvHeader("content-encoding")), "gzip");
  EXPECT_LT(zipped.m_nRespBodyLen, static_cast<int64_t>(m_sBig.size()));
  EXPECT_TRUE(S(zipped.m_sRecvBodyStrA) == m_sBig);

  TavHttpTxn head;
  head.m_sMethodA = "HEAD";
  r = Get(Url("/big.txt"), head);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_TRUE(head.m_sRecvBodyStrA.IsEmpty());
}

TEST_F(NginxTest, RedirectsAndTheirLimits) {
  TavHttpTxn txn;
  Result r = Get(Url("/redir"), txn);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "hello from nginx\n");

  TavHttpTxn loop;
  r = Get(Url("/loop"), loop);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(static_cast<int>(r.err.m_eErr), 12);
  EXPECT_NE(S(r.sErr).find("; TavHttpSendReceive: Too many attempts"), std::string::npos);

  TavHttpTxn file;
  r = Get(Url("/tofile"), file);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.err.m_eErr, TavTErr_Failure);
  EXPECT_EQ(file.m_sRecvBodyStrA.Find("root:"), -1);
}

TEST_F(NginxTest, BasicAuthenticationAndRedirectToAnotherHost) {
  TavHttpTxn txn;
  CLog log;
  Result r = Get(Url("/secret/hello.txt"), txn, "alice", "pw:with:colons", &log);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "the secret page\n");
  EXPECT_EQ(log.m_sLog.find("pw:with"), std::string::npos);

  TavHttpTxn wrong;
  r = Get(Url("/secret/hello.txt"), wrong, "alice", "nope");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(static_cast<int>(r.err.m_eErr), 2);
  EXPECT_EQ(S(r.sErr).rfind("Incorrect Basic auth UserID or Password: ", 0), 0u) << S(r.sErr);

  // Authenticated on 127.0.0.1, redirected to "localhost": the credentials
  // stay behind, so the new host's challenge cannot be answered.
  TavHttpTxn moved;
  moved.m_reqHeaders.SetOutHeader("Authorization", "Basic YWxpY2U6cHc6d2l0aDpjb2xvbnM=");
  r = Get(Url("/tohost"), moved, "alice", "pw:with:colons");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(static_cast<int>(r.err.m_eErr), 2) << S(r.sErr);
  // nginx writes its access line as it finishes the request, which may be
  // just after the client has the answer: wait (bounded) for the line.
  std::string sAccessLog = AccessLog();
  for (int i = 0; i < 500 && sAccessLog.find("\nlocalhost ") == std::string::npos &&
                  sAccessLog.rfind("localhost ", 0) != 0;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sAccessLog = AccessLog();
  }
  std::istringstream lines(sAccessLog);
  int nLocalhostLines = 0;
  for (std::string sLine; std::getline(lines, sLine);) {
    if (sLine.rfind("localhost ", 0) != 0) continue;
    ++nLocalhostLines;
    EXPECT_NE(sLine.find("auth=[-]"), std::string::npos) << sLine;  // nginx: "-" for none
  }
  EXPECT_GE(nLocalhostLines, 1);
}

// ---------------------------------------------------------------------------
// Python: Digest with qop=auth

constexpr const char kDigestServer[] = R"PY(
import hashlib, http.server, sys, re
USER, PASSWORD, REALM = 'bob', 'digest-pw', 'zemo'
def md5(s): return hashlib.md5(s.encode()).hexdigest()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def reply(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def passport(self):
        auth = self.headers.get('Authorization', '')
        if self.path == '/nexus':
            port = self.server.server_address[1]
            return self.reply(200, b'', [('PassportURLs', 'DARealm=x,DALogin=127.0.0.1:%d/login,DAReg=y' % port)])
        if self.path == '/login':
            if 'sign-in=bob' in auth and 'pwd=digest-pw' in auth and 'id=7' in auth:
                return self.reply(200, b'', [('Authentication-Info', "Passport1.4 da-status=success,from-PP='t=TICKET'")])
            return self.reply(401, b'', [('WWW-Authenticate', 'Passport1.4 da-status=failed')])
        if auth == 'Passport1.4 from-PP=t=TICKET':
            return self.reply(200, b'passport ok')
        self.reply(302, b'', [('Location', '/pp'), ('WWW-Authenticate', 'Passport1.4 lc=1033,id=7')])
    def do_GET(self):
        if self.path in ('/nexus', '/login', '/pp'): return self.passport()
        stale = self.path == '/stale'
        auth = self.headers.get('Authorization', '')
        p = dict(re.findall(r'(\w+)="?([^",]*)"?', auth))
        if auth.startswith('Digest ') and not stale and p.get('qop') == 'auth':
            ha1 = md5(USER + ':' + REALM + ':' + PASSWORD)
            ha2 = md5('GET:' + p.get('uri', ''))
            want = md5(':'.join([ha1, p.get('nonce', ''), p.get('nc', ''), p.get('cnonce', ''), 'auth', ha2]))
            if p.get('username') == USER and p.get('response') == want and p.get('uri') == self.path:
                return self.reply(200, b'digest ok')
        challenge = 'Digest realm="%s", nonce="n%d", qop="auth"%s' % (
            REALM, id(self), ', stale=true' if stale and auth else '')
        self.reply(401, b'no', [('WWW-Authenticate', challenge)])
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
open(sys.argv[1], 'w').write(str(srv.server_address[1]))
srv.serve_forever()
)PY";

// Starts the server above from `dir` on the port it chooses (in `nPort`).
bool StartDigestServer(const zemo::test::CTempDir& dir, CPeerProcess& server, int& nPort) {
  dir.Write("digest.py", kDigestServer);
  return server.Start({"/usr/bin/python3", dir.File("digest.py"), dir.File("port")}, nPort,
                      dir.File("port"));
}

TEST(HttpPeersDigest, QopAuthAndStaleNonceBound) {
  if (!HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  zemo::test::CTempDir dir;
  CPeerProcess server;
  int nPort = 0;
  ASSERT_TRUE(StartDigestServer(dir, server, nPort));
  const std::string sRoot = "http://127.0.0.1:" + std::to_string(nPort);
  TavHttpTxn txn;
  Result r = Get(sRoot + "/page?x=1", txn, "bob", "digest-pw");
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "digest ok");

  TavHttpTxn wrong;
  r = Get(sRoot + "/page", wrong, "bob", "bad");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(static_cast<int>(r.err.m_eErr), 2);

  TavHttpTxn stale;
  r = Get(sRoot + "/stale", stale, "bob", "digest-pw");
  EXPECT_FALSE(r.bOk);
  EXPECT_NE(static_cast<int>(r.err.m_eErr), 0);
  EXPECT_NE(S(r.sErr).find("stale"), std::string::npos) << S(r.sErr);
}

TEST(HttpPeersPassport, LoginThroughTheSignInService) {
  if (!HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  zemo::test::CTempDir dir;
  CPeerProcess server;
  int nPort = 0;
  ASSERT_TRUE(StartDigestServer(dir, server, nPort));
  const std::string sRoot = "http://127.0.0.1:" + std::to_string(nPort);
  TavHttpSetPassportNexusUrl((sRoot + "/nexus").c_str());
  TavHttpTxn txn;
  Result r = Get(sRoot + "/pp", txn, "bob", "digest-pw");
  EXPECT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "passport ok");
  TavHttpTxn wrong;
  r = Get(sRoot + "/pp", wrong, "bob", "bad");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(S(r.sErr).rfind("Passport auth error: ", 0), 0u) << S(r.sErr);
  TavHttpSetPassportNexusUrl("https://nexus.passport.com/rdr/pprdr.asp");
}

// ---------------------------------------------------------------------------
// tinyproxy: CONNECT with Basic proxy authentication

TEST(HttpPeersProxy, ConnectWithBasicProxyAuthentication) {
  if (!HaveProgram("/usr/bin/tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  if (!HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  zemo::test::CTempDir dir;
  CPeerProcess target;
  int nTargetPort = 0;
  ASSERT_TRUE(StartDigestServer(dir, target, nTargetPort));
  int nProxyPort = zemo::test::FreeLoopbackPort();
  dir.Write("tinyproxy.conf", "Port " + std::to_string(nProxyPort) +
                                  "\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                  "BasicAuth puser ppass\nLogLevel Critical\nConnectPort " +
                                  std::to_string(nTargetPort) + "\n");
  CPeerProcess proxy;
  ASSERT_TRUE(
      proxy.Start({"/usr/bin/tinyproxy", "-d", "-c", dir.File("tinyproxy.conf")}, nProxyPort));
  CTavProxyInfo saved;
  {
    QzCritSecLock lock(g_proxy_lock, "HttpPeersProxy");
    saved = g_proxy_info;
    g_proxy_info = CTavProxyInfo();
    g_proxy_info.m_bUseProxy_Auto = false;
    g_proxy_info.m_bUseProxy_Manual = true;
    g_proxy_info.m_sHost = "127.0.0.1";
    g_proxy_info.m_nPort = nProxyPort;
    g_proxy_info.m_sUserId = "puser";
    g_proxy_info.m_sPasswd = "ppass";
  }
  TavHttpConnectoid t;
  // A name that is no private address, so that the proxy is used; the
  // connect address makes the tunnel reach the loopback target.
  t.m_sUrlA = ("http://zemo-target.invalid:" + std::to_string(nTargetPort) + "/page").c_str();
  t.m_sConnectAddrA = "127.0.0.1";
  t.m_sUserIdA = "bob";
  t.m_sPasswordA = "digest-pw";
  t.SetTimeoutRetries(10, 1);
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  CLog log;
  TavTermErr err;
  CStr sErr;
  const bool bOk = DoTavHttpTxnAndClose(txn, t, &log, err, sErr);
  {
    QzCritSecLock lock(g_proxy_lock, "HttpPeersProxy");
    g_proxy_info = saved;
  }
  ASSERT_TRUE(bOk) << S(sErr);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "digest ok");
  EXPECT_EQ(log.m_sLog.find("ppass"), std::string::npos);
  EXPECT_EQ(log.m_sLog.find("digest-pw"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Malformed replies

// Answers every connection with the same bytes and closes it.
class CBadServer {
 public:
  explicit CBadServer(std::string sReply) : m_sReply(std::move(sReply)) {
    m_fd = zemo::test::ListenLoopback(8, m_nPort);
    m_thread = std::thread([this] {
      for (;;) {
        int c = accept(m_fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[8192];
        (void)!read(c, buf, sizeof(buf));
        (void)!write(c, m_sReply.data(), m_sReply.size());
        shutdown(c, SHUT_WR);
        while (read(c, buf, sizeof(buf)) > 0) {
        }
        close(c);
      }
    });
  }
  ~CBadServer() {
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
  }
  int Port() const { return m_nPort; }

 private:
  std::string m_sReply;
  int m_fd = -1;
  int m_nPort = 0;
  std::thread m_thread;
};

TEST(HttpPeersMalformed, RepliesAreRefused) {
  struct Case {
    const char* pszLabel;
    const char* pszReply;
    int nKind;
  };
  const Case cases[] = {
      {"overflowing length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nx",
       9},
      {"bad chunk size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", 9},
      {"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a little", 4},
      {"truncated chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc", 4},
      {"length and chunked",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       9},
      {"garbage", "SSH-2.0-OpenSSH\r\n\r\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CBadServer server(c.pszReply);
    TavHttpTxn txn;
    Result r = Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/", txn);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(static_cast<int>(r.err.m_eErr), c.nKind) << S(r.sErr);
  }
}

}  // namespace
