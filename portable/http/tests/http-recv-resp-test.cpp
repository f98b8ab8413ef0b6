// http-recv-resp-test.cpp: the response reader against a scripted loopback
// server: status lines, interim and body-less responses, in-memory bodies
// and their checks, the authentication exchanges step by step (with their
// bounds), redirects (with the credentials dropped when the host or TLS
// changes, and schemes other than http and https refused) and the log line
// (no secrets).
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tests/http-fixture-server.h"
#include "portable/http/tests/http-test-util.h"
#include "testsupport/peer-process.h"

using CStr = TAV::CStringT<char>;
using zemo::test::Gzip;

namespace {

std::string S(const CStr& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// Accepts one connection, writes the script and, with bCloseAfter, closes
// at once; otherwise it waits until the client closes.
class CScriptServer {
 public:
  CScriptServer(std::string sScript, bool bCloseAfter = false) : m_sScript(std::move(sScript)) {
    m_fd = zemo::test::ListenLoopback(4, m_nPort);
    m_thread = std::thread([this, bCloseAfter] {
      int c = accept(m_fd, nullptr, nullptr);
      if (c < 0) return;
      (void)!write(c, m_sScript.data(), m_sScript.size());
      if (!bCloseAfter) {
        char buf[4096];
        while (read(c, buf, sizeof(buf)) > 0) {
        }
      }
      close(c);
    });
  }
  ~CScriptServer() {
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    close(m_fd);
  }
  int Port() const { return m_nPort; }

 private:
  std::string m_sScript;
  int m_fd = -1;
  int m_nPort = 0;
  std::thread m_thread;
};

class CLog : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const CStr& sText, void*) override { m_sLog += S(sText) + "\n"; }
  bool cbShouldLog(eLogLevel) override { return true; }
  std::string m_sLog;
};

class RecvRespTest : public ::testing::Test {
 protected:
  // Connects m_conn to a server playing `sScript`.
  void Play(const std::string& sScript, bool bCloseAfter = false) {
    m_pServer = std::make_unique<CScriptServer>(sScript, bCloseAfter);
    TavHttpConnectoid target;
    target.m_sHostA = "127.0.0.1";
    target.m_nPort = m_pServer->Port();
    target.m_sUserIdA = "user";
    target.m_sPasswordA = "secret-pw";
    target.m_bKeepCookies = true;
    target.SetTimeoutRetries(10, 1);
    ASSERT_TRUE(m_conn.ConnectHttp(target, &m_log, m_err, m_sErr)) << S(m_sErr);
    m_conn.InitRequest();
    m_txn.m_sMethodA = "GET";
    m_txn.m_sUriA = "/start";
  }
  bool Read() {
    m_err = TavTErr_None;
    m_sErr.Empty();
    return TavHttpRecvHeaderSmallBody(m_conn, m_txn, m_err, m_sErr);
  }

  std::unique_ptr<CScriptServer> m_pServer;
  CLog m_log;
  TavHttpConnection m_conn;
  TavHttpTxn m_txn;
  TavTermErr m_err;
  CStr m_sErr;
};

// ---------------------------------------------------------------------------
// Status lines

TEST_F(RecvRespTest, StatusLines) {
  struct Case {
    const char* pszLabel;
    const char* pszLine;
    bool bOk;
    int nStatus;
    const char* pszReasonOrErr;
  };
  const Case cases[] = {
      {"no reason", "HTTP/1.1 200", true, 200, ""},
      {"reason", "HTTP/1.0 404 Not  Found", true, 404, "Not  Found"},
      {"no digits", "HTTP/1.1  odd", true, 0, "odd"},
      {"huge status", "HTTP/1.1 99999999999999999999 X", true, 9999990, "X"},
      {"letter after digits", "HTTP/1.1 200x OK", false, 0,
       "Bad HTTP Line Spaces: 'HTTP/1.1 200x OK'"},
      {"version 2", "HTTP/2 200 OK", false, 0, "Bad HTTP Resp Line Prefix: 'HTTP/2 200 OK'"},
      {"no blank", "HTTP/1.1200 OK", false, 0, "Bad HTTP Resp Line Prefix: 'HTTP/1.1200 OK'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CScriptServer server(std::string(c.pszLine) + "\r\nContent-Length: 0\r\n\r\n");
    vSocket sock;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(sock.ConnectSock("127.0.0.1", "", server.Port(), "", false, false, 0, 5, 5, 5,
                                 nullptr, err, sErr));
    int64_t nLen = 5, nBytes = 0;
    CTavHttpHeaders headers;
    int32_t nStatus = -1;
    CStr sReason;
    bool bClose = true;
    const bool bOk =
        vHttpRecvResponseHeader(sock, nLen, headers, nStatus, sReason, bClose, nBytes, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << S(sErr);
    if (bOk) {
      EXPECT_GE(nStatus, c.nStatus);
      if (c.nStatus < 1000) {
        EXPECT_EQ(nStatus, c.nStatus);
      }
      EXPECT_EQ(S(sReason), c.pszReasonOrErr);
      EXPECT_FALSE(bClose);
    } else {
      EXPECT_EQ(static_cast<int>(err.m_eErr), 9);
      EXPECT_EQ(S(sErr), c.pszReasonOrErr);
    }
  }
}

TEST_F(RecvRespTest, EndOfStreamBeforeReplyIsNetworkError) {
  Play("", true);
  EXPECT_FALSE(Read());
  EXPECT_EQ(m_err.m_eErr, TavTErr_Network);
  EXPECT_EQ(S(m_sErr), "Unexpected EOF when reading reply");
}

// ---------------------------------------------------------------------------
// Interim, body-less and until-close responses

TEST_F(RecvRespTest, ContinueThenOkIsOneExchange) {
  Play("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  ASSERT_TRUE(Read()) << S(m_sErr);
  EXPECT_EQ(m_txn.m_nStatus, 200);
  EXPECT_EQ(S(m_txn.m_sRecvBodyStrA), "hi");
  EXPECT_TRUE(m_txn.m_bRespBodyComplete);
  EXPECT_TRUE(m_conn.m_bRequestSucceeded);
}

TEST_F(RecvRespTest, ContinueIsTheAnswerWithoutStatusCheck) {
  Play("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
  m_txn.m_bCheckStatus = false;
  ASSERT_TRUE(Read());
  EXPECT_EQ(m_txn.m_nStatus, 100);
  EXPECT_TRUE(m_txn.m_bRespBodyComplete);
}

TEST_F(RecvRespTest, EndlessInterimResponsesAreBounded) {
  std::string s;
  for (int i = 0; i < kTavHttpMaxInterimResponses + 1; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
  Play(s);
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 9);
}

TEST_F(RecvRespTest, BodylessResponsesLeaveTheNextOneOnTheSocket) {
  Play(
      "HTTP/1.1 204 No Content\r\n\r\n"
      "HTTP/1.1 304 Not Modified\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
  for (int nStatus : {204, 304}) {
    ASSERT_TRUE(Read()) << S(m_sErr);
    EXPECT_EQ(m_txn.m_nStatus, nStatus);
    EXPECT_EQ(m_txn.m_nRespBodyLen, 0);
    EXPECT_TRUE(m_txn.m_bRespBodyComplete);
  }
  m_txn.m_sMethodA = "HEAD";
  ASSERT_TRUE(Read()) << S(m_sErr);
  EXPECT_EQ(m_txn.m_nRespBodyLen, 5);
  EXPECT_TRUE(m_txn.m_bRespBodyComplete);
  EXPECT_TRUE(m_txn.m_sRecvBodyStrA.IsEmpty());
  m_txn.m_sMethodA = "GET";
  ASSERT_TRUE(Read()) << S(m_sErr);
  EXPECT_EQ(S(m_txn.m_sRecvBodyStrA), "abc");
  EXPECT_TRUE(m_conn.m_sock.IsSockConnected());
}

TEST_F(RecvRespTest, UntilCloseBodyMarksTheConnectionToClose) {
  Play("HTTP/1.1 200 OK\r\n\r\nall of it", true);
  m_txn.m_bRecvUntilClose = true;
  ASSERT_TRUE(Read()) << S(m_sErr);
  EXPECT_EQ(S(m_txn.m_sRecvBodyStrA), "all of it");
  EXPECT_EQ(m_txn.m_nRespBodyLen, 9);
  EXPECT_TRUE(m_conn.m_bCloseAfterResponse);
  EXPECT_FALSE(m_conn.m_sock.IsSockConnected());
}

TEST_F(RecvRespTest, StreamedSuccessBodyStaysOnTheSocket) {
  Play("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
  m_txn.m_nRespBodyMode = TavBody_CallSeq;
  ASSERT_TRUE(Read());
  EXPECT_FALSE(m_txn.m_bRespBodyComplete);
  CStr sBody;
  ASSERT_TRUE(m_txn.RecvBodyStr(m_conn, sBody, m_err, m_sErr));
  EXPECT_EQ(S(sBody), "body");
}

// ---------------------------------------------------------------------------
// Bodies: size limit, integrity headers, gzip

TEST_F(RecvRespTest, OneGibibyteSuccessBodyFailsBeforeReading) {
  Play("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\nxyz");
  EXPECT_FALSE(Read());
  EXPECT_EQ(m_err.m_eErr, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "Response body is too long for memory, 1073741824 bytes");
  EXPECT_FALSE(m_conn.IsConnected());
}

TEST_F(RecvRespTest, OneGibibyteErrorBodyIsSkipped) {
  Play("HTTP/1.1 500 Oops\r\nContent-Length: 1073741824\r\n\r\nxyz");
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 9);
  EXPECT_EQ(S(m_sErr), "Server says: Oops (status code 500)");
  EXPECT_NE(m_log.m_sLog.find("Error Response body is too long for memory, 1073741824 bytes"),
            std::string::npos);
}

TEST_F(RecvRespTest, OneGibibyteStreamedBodyGoesToTheCaller) {
  Play("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\nxyz");
  m_txn.m_nRespBodyMode = TavBody_CallSeq;
  EXPECT_TRUE(Read()) << S(m_sErr);
  EXPECT_EQ(m_txn.m_nRespBodyLen, 1073741824);
}

TEST_F(RecvRespTest, IntegrityHeaders) {
  const std::string sBody = "checked body";
  char szCrc[16];
  snprintf(szCrc, sizeof(szCrc), "%u", TavCrc32(sBody.data(), sBody.size()));
  char szHex[16];
  snprintf(szHex, sizeof(szHex), "%x", TavCrc32(sBody.data(), sBody.size()));
  const std::string sMd5 = S(QzMd5HashAsHexStr(CStr(sBody.c_str())));
  std::string sMd5Upper = sMd5;
  for (char& c : sMd5Upper) c = static_cast<char>(toupper(c));
  struct Case {
    const char* pszLabel;
    std::string sHeader;
    bool bOk;
  };
  const Case cases[] = {
      {"decimal crc", std::string("x-tav-content-crc32: ") + szCrc, true},
      {"hex crc", std::string("x-tav-content-crc32: ") + szHex, false},
      {"md5 any case", "x-tav-content-md5: " + sMd5Upper, true},
      {"wrong md5", "x-tav-content-md5: 00112233445566778899aabbccddeeff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    m_conn.Init();
    Play("HTTP/1.1 200 OK\r\n" + c.sHeader + "\r\nContent-Length: " + std::to_string(sBody.size()) +
         "\r\n\r\n" + sBody);
    EXPECT_EQ(Read(), c.bOk) << S(m_sErr);
    if (!c.bOk) {
      EXPECT_EQ(m_err.m_eErr, TavTErr_Network);
      EXPECT_EQ(S(m_sErr).rfind("[BODY] Client Received from Server: ", 0), 0u) << S(m_sErr);
    }
  }
}

TEST_F(RecvRespTest, GzipBodies) {
  const std::string sZipped = Gzip("hello, gzip");
  Play("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
       std::to_string(sZipped.size()) + "\r\n\r\n" + sZipped +
       "HTTP/1.1 200 OK\r\nContent-Encoding: GZIP\r\nContent-Length: 12\r\n\r\n" +
       sZipped.substr(0, 12));
  ASSERT_TRUE(Read()) << S(m_sErr);
  EXPECT_EQ(S(m_txn.m_sRecvBodyStrA), "hello, gzip");
  EXPECT_EQ(m_txn.m_nRespBodyLen, static_cast<int64_t>(sZipped.size()));
  EXPECT_FALSE(Read());
  EXPECT_EQ(m_err.m_eErr, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "[BODY] Cannot unzip response body: gzip inflate failed");
}

TEST_F(RecvRespTest, FailedBodyReadEmptiesHeadersAndCloses) {
  Play("HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 10\r\n\r\nshort", true);
  EXPECT_FALSE(Read());
  EXPECT_EQ(S(m_sErr).rfind("Receiving body: ", 0), 0u) << S(m_sErr);
  EXPECT_TRUE(m_txn.m_respHeaders.IsEmpty());
  EXPECT_FALSE(m_conn.IsConnected());
}

// ---------------------------------------------------------------------------
// Status decisions

TEST_F(RecvRespTest, PlainFailures) {
  struct Case {
    const char* pszLabel;
    const char* pszLine;
    bool bViaProxy;
    int nKind;
    const char* pszText;
  };
  const Case cases[] = {
      {"404", "HTTP/1.1 404 Nope", false, 17, "Not Found by server"},
      {"507", "HTTP/1.1 507 Full", false, 10, "Server says: Full (status code 507)"},
      {"503 direct", "HTTP/1.1 503 Busy", false, 9, "Server says: Busy (status code 503)"},
      {"503 proxy", "HTTP/1.1 503 Busy", true, 4, "Proxy reported Connection error: Busy"},
      {"504 proxy", "HTTP/1.1 504 Late", true, 4, "Proxy reported timeout: Late"},
      {"418", "HTTP/1.1 418 Teapot", false, 9, "Server says: Teapot (status code 418)"},
      {"401 without challenge", "HTTP/1.1 401 No", false, 9, "Server says: No (status code 401)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    m_conn.Init();
    Play(std::string(c.pszLine) + "\r\nContent-Length: 0\r\n\r\n");
    m_conn.m_bInConnectExchange = c.bViaProxy;
    EXPECT_FALSE(Read());
    EXPECT_EQ(static_cast<int>(m_err.m_eErr), c.nKind);
    EXPECT_EQ(S(m_sErr), c.pszText);
    m_conn.m_bInConnectExchange = false;
  }
}

TEST_F(RecvRespTest, UpgradeRequiredSwitchesToTlsOnce) {
  Play("HTTP/1.1 426 Upgrade\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12);
  EXPECT_EQ(S(m_sErr), "[Forcing SSL]");
  EXPECT_TRUE(m_conn.m_bCurrSSL);
  EXPECT_TRUE(m_conn.m_bSSL);
  m_conn.Init();
  Play("HTTP/1.1 426 Upgrade\r\nContent-Length: 0\r\n\r\n");
  m_conn.m_bCurrSSL = true;  // as if the socket spoke TLS already
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 9);
}

// ---------------------------------------------------------------------------
// Authentication exchanges

std::string Challenge(const std::string& sHeader, int nTimes) {
  std::string s;
  for (int i = 0; i < nTimes; ++i)
    s += "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + sHeader +
         "\r\nContent-Length: 0\r\n\r\n";
  return s;
}

TEST_F(RecvRespTest, BasicExchange) {
  Play(Challenge("Basic realm=\"r\"", 2));
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12);
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 1);
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 2);
  EXPECT_EQ(S(m_sErr),
            "Incorrect Basic auth UserID or Password: Server says: Unauthorized (status code 401)");
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 0);
}

TEST_F(RecvRespTest, OtpPromptWinsOverTheChallenge) {
  Play(
      "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=r\r\notp-prompt: Enter code\r\n"
      "Content-Length: 0\r\n\r\n");
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 3);
  EXPECT_EQ(S(m_sErr), "Enter code");
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 0);
}

TEST_F(RecvRespTest, DigestStaleNonceLoopIsBounded) {
  Play(Challenge("Digest realm=\"r\", nonce=\"n1\", qop=\"auth\", stale=true", 6));
  EXPECT_FALSE(Read());
  EXPECT_EQ(S(m_sErr).rfind("[requesting Digest auth]: ", 0), 0u) << S(m_sErr);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_FALSE(Read());
    EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12) << i;
    EXPECT_EQ(m_conn.m_authState.m_nDigestStaleCount, i);
  }
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 2);
  EXPECT_EQ(S(m_sErr), "Digest authentication failed due to everlasting nonce expiration");
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 0);
}

TEST_F(RecvRespTest, DigestWrongPassword) {
  Play(Challenge("Digest realm=\"r\", nonce=\"n1\"", 2));
  EXPECT_FALSE(Read());
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 2);
  EXPECT_FALSE(m_conn.m_authState.m_Digest.m_sSessKeyA.IsEmpty());
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 2);
  EXPECT_EQ(S(m_sErr).rfind("Incorrect Digest auth UserID or Password: ", 0), 0u);
}

TEST_F(RecvRespTest, Sig1TimeSkewIsBounded) {
  Play(Challenge("TAV-SIG1 realm=r", 1) +
       Challenge("TAV-SIG1 TimeSkewTooLarge=1, MyTime=\"2024-01-02T03:04:05.000Z\"", 3));
  EXPECT_FALSE(Read());
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 10);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(Read());
    EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12) << S(m_sErr);
  }
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 2);
  EXPECT_EQ(S(m_sErr), "TavSig1 failed due to constant time skew");
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 0);
  EXPECT_EQ(m_conn.m_authState.m_nSig1SkewCount, 0);
}

TEST_F(RecvRespTest, UnsupportedSchemeAndProxyBasic) {
  Play(Challenge("Negotiate abc", 1) +
       "HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=p\r\nContent-Length: 0\r\n\r\n"
       "HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=p\r\nContent-Length: 0\r\n\r\n");
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 2);
  EXPECT_EQ(S(m_sErr).rfind("Auth method not supported: Negotiate abc, Error: ", 0), 0u);
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12);
  EXPECT_EQ(S(m_sErr), "[requesting Proxy Basic Auth]");
  EXPECT_EQ(m_conn.m_authState.m_nProxyAuthState, 1);
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 1);
  EXPECT_EQ(S(m_sErr), "Incorrect Proxy Basic Authentication Credentials");
}

// ---------------------------------------------------------------------------
// Redirects

std::string Redirect(const std::string& sLocation) {
  return "HTTP/1.1 302 Found\r\nLocation: " + sLocation + "\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(RecvRespTest, RedirectOnTheSameServerKeepsTheSocket) {
  Play(Redirect("/next?a=1#frag") + Redirect("//127.0.0.1:" + std::string("1") + "/x"));
  m_txn.m_sMethodA = "POST";
  const int nPort = m_conn.m_nCurrPort;
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12);
  EXPECT_EQ(S(m_sErr), "[Redirecting]");
  EXPECT_EQ(S(m_txn.m_sUriA), "/next?a=1");
  EXPECT_EQ(S(m_txn.m_sMethodA), "POST");
  EXPECT_TRUE(m_conn.m_sock.IsSockConnected());
  EXPECT_EQ(m_conn.m_nCurrPort, nPort);
  EXPECT_EQ(S(m_conn.m_sUserIdA), "user");
  // Same host, other port: the socket closes, the credentials stay.
  EXPECT_FALSE(Read());
  EXPECT_EQ(m_conn.m_nCurrPort, 1);
  EXPECT_FALSE(m_conn.m_sock.IsSockConnected());
  EXPECT_EQ(S(m_conn.m_sUserIdA), "user");
}

TEST_F(RecvRespTest, RedirectToAnotherHostDropsCredentials) {
  Play(Redirect("http://LocalHost:8080/other"));
  m_conn.m_authState.m_nAuthState = 1;
  m_txn.m_reqHeaders.SetOutHeader("Authorization", "Basic dXNlcjpzZWNyZXQtcHc=");
  m_txn.m_reqHeaders.SetOutHeader("Cookie", "sid=1");
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12);
  EXPECT_EQ(S(m_conn.m_sCurrHostA), "LocalHost");
  EXPECT_EQ(m_conn.m_nCurrPort, 8080);
  EXPECT_EQ(S(m_conn.m_sCurrUrlA), "http://LocalHost:8080/other");
  EXPECT_FALSE(m_conn.IsConnected());
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 0);
  EXPECT_TRUE(m_conn.m_sUserIdA.IsEmpty());
  EXPECT_TRUE(m_conn.m_sPasswordA.IsEmpty());
  EXPECT_TRUE(m_txn.m_reqHeaders.GetInHeader("Authorization").IsEmpty());
  EXPECT_TRUE(m_txn.m_reqHeaders.GetInHeader("Cookie").IsEmpty());
}

TEST_F(RecvRespTest, RedirectFromTlsToPlainDropsCredentials) {
  Play(Redirect("http://127.0.0.1/plain"));
  m_conn.m_bCurrSSL = true;  // as if the page came over TLS
  m_conn.m_authState.m_nAuthState = 2;
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 12);
  EXPECT_FALSE(m_conn.m_bCurrSSL);
  EXPECT_EQ(m_conn.m_authState.m_nAuthState, 0);
  EXPECT_TRUE(m_conn.m_sPasswordA.IsEmpty());
}

TEST_F(RecvRespTest, RedirectsToOtherSchemesAreRefused) {
  for (const char* pszLocation :
       {"file:///etc/passwd", "ftp://127.0.0.1/x", "javascript:alert(1)"}) {
    SCOPED_TRACE(pszLocation);
    m_conn.Init();
    Play(Redirect(pszLocation));
    EXPECT_FALSE(Read());
    EXPECT_EQ(m_err.m_eErr, TavTErr_Failure);
    EXPECT_EQ(S(m_sErr).rfind("Redirect to a URL that is not http or https refused: ", 0), 0u)
        << S(m_sErr);
    EXPECT_EQ(S(m_txn.m_sUriA), "/start");
  }
}

TEST_F(RecvRespTest, RedirectEdgeCases) {
  Play("HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n" + Redirect("sub/page") + Redirect("/a") +
       Redirect("/b") + Redirect("/c"));
  EXPECT_FALSE(Read());
  EXPECT_EQ(static_cast<int>(m_err.m_eErr), 9);
  EXPECT_EQ(S(m_sErr), "Cannot get redirect location");
  m_txn.m_sUriA = "/dir/index.html";
  EXPECT_FALSE(Read());
  EXPECT_EQ(S(m_txn.m_sUriA), "/dir/sub/page");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Read());
  // Four redirects on the connection: the fourth is not logged.
  size_t nLogged = 0;
  for (size_t nPos = 0; (nPos = m_log.m_sLog.find("Redirecting to ", nPos)) != std::string::npos;
       ++nPos)
    ++nLogged;
  EXPECT_EQ(nLogged, 3u);
  EXPECT_EQ(m_conn.m_nRedirectCount, 4);
}

TEST_F(RecvRespTest, RedirectNotFollowedIsTheAnswer) {
  Play(Redirect("/elsewhere"));
  m_txn.m_bFollowRedirects = false;
  EXPECT_TRUE(Read());
  EXPECT_EQ(m_txn.m_nStatus, 302);
  EXPECT_EQ(S(m_txn.m_sUriA), "/start");
}

// The target is reached through its connect address (the host name is
// never resolved); the redirect names another host, which must be the one
// connected to, not the first host's address with the new port.
TEST(RecvRespRedirectTest, AnotherHostIsReachedWithoutTheConnectAddress) {
  using zemo::test::CHttpFixtureServer;
  using zemo::test::HttpFixtureReply;
  using zemo::test::HttpFixtureResponse;
  CHttpFixtureServer second([](int, const std::string&) {
    return HttpFixtureReply{HttpFixtureResponse(200, "second"), false};
  });
  ASSERT_TRUE(second.IsOk());
  const std::string sLocation = "http://127.0.0.1:" + std::to_string(second.Port()) + "/there";
  CHttpFixtureServer first(
      [&](int, const std::string&) {
        return HttpFixtureReply{HttpFixtureResponse(302, "", "Location: " + sLocation + "\r\n"),
                                false};
      },
      true);
  if (!first.IsOk()) GTEST_SKIP() << "no IPv6 loopback here";
  TavHttpConnectoid target;
  target.m_sUrlA.Format("http://first.invalid:%d/start", first.Port());
  target.m_sConnectAddrA = "::1";
  target.m_bUseProxy = false;
  target.SetTimeoutRetries(10, 1);
  TavHttpConnection conn;
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(DoTavHttpNoClose(target, conn, txn, nullptr, err, sErr)) << S(sErr);
  EXPECT_EQ(txn.m_nStatus, 200);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "second");
  // The address stays the target's, but stands for it alone.
  EXPECT_TRUE(conn.GetCurrConnectAddr().IsEmpty());
  EXPECT_EQ(S(conn.m_sConnectAddrA), "::1");
  ASSERT_EQ(first.Requests().size(), 1u);
  ASSERT_EQ(second.Requests().size(), 1u);
  EXPECT_EQ(second.Requests()[0].rfind("GET /there HTTP/1.1\r\n", 0), 0u) << second.Requests()[0];
}

// ---------------------------------------------------------------------------
// Cookies and the log line

TEST_F(RecvRespTest, CookiesAndLogLineCarryNoSecrets) {
  const std::string sBody = "{\"access_token\":\"tok-123\"}";
  Play(
      "HTTP/1.1 200 OK\r\nSet-Cookie: sid=cookie-val; path=/\r\n"
      "Set-Cookie: evil=1; domain=other.example\r\nContent-Length: " +
      std::to_string(sBody.size()) + "\r\n\r\n" + sBody +
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain" + Redirect("/next?code=abc-secret-code"));
  ASSERT_TRUE(Read()) << S(m_sErr);
  EXPECT_NE(m_conn.m_cookies.m_map.Lookup(CStr("sid")), nullptr);
  EXPECT_EQ(m_conn.m_cookies.m_map.Lookup(CStr("evil")), nullptr);
  ASSERT_TRUE(Read());
  EXPECT_FALSE(Read());
  EXPECT_NE(m_log.m_sLog.find("CRsp<- 127.0.0.1:"), std::string::npos);
  EXPECT_NE(m_log.m_sLog.find("b=plain"), std::string::npos) << m_log.m_sLog;
  for (const char* pszSecret : {"cookie-val", "tok-123", "abc-secret-code"})
    EXPECT_EQ(m_log.m_sLog.find(pszSecret), std::string::npos) << pszSecret << "\n" << m_log.m_sLog;
}

}  // namespace
