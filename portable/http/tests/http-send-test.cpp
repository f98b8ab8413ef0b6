// http-send-test.cpp: the request sender, byte for byte on a loopback TCP
// pair: request line, Host line, the client's own headers and their order,
// body framing (plain, chunked, from a file), the authentication headers
// of each state, the refusals (bad body length, header injection, Basic
// over plain HTTP) and the redaction of the request log line.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-send.h"
#include "portable/http/tests/http-fixture-server.h"
#include "portable/sys/tav-time.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTcpPair;

namespace {

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Sun, 06 Nov 1994 08:49:37 GMT
int64_t FixedNow() { return 784111777; }

class CLogCapture : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const CStr& sText, void*) override { lines.push_back(S(sText)); }
  bool cbShouldLog(eLogLevel) override { return true; }
  std::vector<std::string> lines;
};

// A connection whose socket is the client end of a loopback pair, with the
// current host, port and TLS flag the Host line is written from.
class HttpSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair.IsOk());
    TavSetCurrentTimeSource(&FixedNow);
    conn.m_sock.AttachToSocket(pair.fdClient, reinterpret_cast<sockaddr*>(&pair.peerAddr), 5, 5);
    SetHost("example.org", 8080, false);
    txn.m_sMethodA = "GET";
    txn.m_sUriA = "/";
  }
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    TavHttpSetAllowBasicOverPlainHttp(false);
  }
  void SetHost(const char* pszHost, int nPort, bool bSsl) {
    conn.m_sHostA = conn.m_sCurrHostA = pszHost;
    conn.m_nPort = conn.m_nCurrPort = nPort;
    conn.m_bSSL = conn.m_bCurrSSL = bSsl;
  }
  // What the sender wrote, once its socket's sending side is shut.
  std::string Sent() {
    shutdown(conn.m_sock.GetSocketDescriptor(), SHUT_WR);
    return pair.ReadToEof();
  }
  bool Send() { return TavHttpSendHeaderSmallBody(conn, txn, err, sErr); }

  CTcpPair pair;
  TavHttpConnection conn;
  TavHttpTxn txn;
  TavTermErr err;
  CStr sErr;
};

TEST_F(HttpSendTest, BodilessGetCarriesStandardHeadersInNameOrder) {
  ASSERT_TRUE(Send()) << S(sErr);
  std::string sExpected =
      "GET / HTTP/1.1\r\nHost: example.org:8080\r\nConnection: Keep-Alive\r\n"
      "Content-Length: 0\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
      "User-Agent: " +
      S(TavHttpDefaultUserAgent()) + "\r\n\r\n";
  EXPECT_EQ(Sent(), sExpected);
  EXPECT_EQ(txn.m_nReqHeaderLen, static_cast<int32_t>(sExpected.size()));
  EXPECT_EQ(S(TavHttpDefaultUserAgent()).rfind("TavSocket/12.11.12.2 (Linux ", 0), 0u);
}

TEST_F(HttpSendTest, UserAgentOfTheProgram) {
  g_sHttpUserAgentA = "ZemoClient/2.6.4.4";
  CStr sAgent = TavHttpDefaultUserAgent();
  g_sHttpUserAgentA.Empty();
  EXPECT_EQ(S(sAgent).rfind("ZemoClient/2.6.4.4 (Linux ", 0), 0u) << S(sAgent);
}

TEST(HttpSendHostLine, ByPortTlsAndCallerHeader) {
  struct Case {
    const char* pszLabel;
    const char* pszHost;
    int nPort;
    bool bSsl;
    const char* pszCallerHost;
    const char* pszLine;
  } cases[] = {
      {"443 with TLS", "h.example", 443, true, nullptr, "Host: h.example\r\n"},
      {"443 plain", "h.example", 443, false, nullptr, "Host: h.example:443\r\n"},
      {"80 plain", "h.example", 80, false, nullptr, "Host: h.example\r\n"},
      {"80 with TLS", "h.example", 80, true, nullptr, "Host: h.example:80\r\n"},
      {"IPv6 literal", "::1", 8080, false, nullptr, "Host: [::1]:8080\r\n"},
      {"IPv6 default port", "fe80::2", 80, false, nullptr, "Host: [fe80::2]\r\n"},
      {"caller Host", "h.example", 8080, false, "caller.example", "Host: caller.example\r\n"},
  };
  for (const Case& c : cases) {
    CTcpPair pair;
    ASSERT_TRUE(pair.IsOk());
    TavHttpConnection conn;
    conn.m_sock.AttachToSocket(pair.fdClient, reinterpret_cast<sockaddr*>(&pair.peerAddr), 5, 5);
    conn.m_sHostA = conn.m_sCurrHostA = c.pszHost;
    conn.m_nPort = conn.m_nCurrPort = c.nPort;
    conn.m_bCurrSSL = c.bSsl;
    TavHttpTxn txn;
    txn.m_sMethodA = "GET";
    txn.m_sUriA = "/x?y=1";
    if (c.pszCallerHost) txn.m_reqHeaders.SetOutHeader("host", c.pszCallerHost);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavHttpSendHeaderSmallBody(conn, txn, err, sErr)) << c.pszLabel << ": " << S(sErr);
    shutdown(conn.m_sock.GetSocketDescriptor(), SHUT_WR);
    std::string sSent = pair.ReadToEof();
    EXPECT_EQ(sSent.rfind(std::string("GET /x?y=1 HTTP/1.1\r\n") + c.pszLine, 0), 0u)
        << c.pszLabel << ": " << sSent;
    EXPECT_EQ(sSent.find("Host:", sSent.find("Host:") + 1), std::string::npos) << c.pszLabel;
  }
}

TEST_F(HttpSendTest, StandardHeadersReplaceCallersAndAreLeftOutWithoutTheFlag) {
  txn.m_reqHeaders.SetOutHeader("Connection", "close");
  ASSERT_TRUE(Send()) << S(sErr);
  std::string sSent = Sent();
  EXPECT_NE(sSent.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos) << sSent;
  EXPECT_EQ(sSent.find("close"), std::string::npos) << sSent;

  CTcpPair pair2;
  TavHttpConnection conn2;
  conn2.m_sock.AttachToSocket(pair2.fdClient, reinterpret_cast<sockaddr*>(&pair2.peerAddr), 5, 5);
  conn2.m_sCurrHostA = "proxy.example";
  conn2.m_nCurrPort = 3128;
  TavHttpTxn connect;
  connect.m_sMethodA = "CONNECT";
  connect.m_sUriA = "target.example:443";
  connect.m_bAddStdHeaders = false;
  ASSERT_TRUE(TavHttpSendHeaderSmallBody(conn2, connect, err, sErr)) << S(sErr);
  shutdown(conn2.m_sock.GetSocketDescriptor(), SHUT_WR);
  EXPECT_EQ(pair2.ReadToEof(),
            "CONNECT target.example:443 HTTP/1.1\r\nHost: proxy.example:3128\r\n"
            "Content-Length: 0\r\n\r\n");
}

TEST_F(HttpSendTest, PlainBodyInModeZero) {
  txn.m_sMethodA = "POST";
  txn.m_sSendBodyStrA = "a=1&b=2";
  txn.m_bAddStdHeaders = false;
  ASSERT_TRUE(Send()) << S(sErr);
  EXPECT_EQ(Sent(),
            "POST / HTTP/1.1\r\nHost: example.org:8080\r\nContent-Length: 7\r\n\r\na=1&b=2");
}

TEST_F(HttpSendTest, ChunkedBodyStreamedByTheCaller) {
  txn.m_sMethodA = "PUT";
  txn.m_bAddStdHeaders = false;
  txn.m_nReqBodyMode = TavBody_CallSeq;
  txn.m_nSendBodyLen = -2;
  ASSERT_TRUE(Send()) << S(sErr);
  std::string sPiece(300, 'q');
  ASSERT_TRUE(TavHttpSendBodyStr(conn, txn, CStr(sPiece.data(), 300), err, sErr)) << S(sErr);
  ASSERT_TRUE(TavHttpSendFlush(conn, txn, err, sErr)) << S(sErr);
  std::string sHead =
      "PUT / HTTP/1.1\r\nHost: example.org:8080\r\nTransfer-Encoding: chunked\r\n\r\n";
  EXPECT_EQ(Sent(), sHead + "12c\r\n" + sPiece + "\r\n0\r\n\r\n");
  EXPECT_EQ(txn.m_nReqHeaderLen, static_cast<int32_t>(sHead.size() + 300));
}

TEST_F(HttpSendTest, FileBodyGoesOutIn32KiBPieces) {
  zemo::test::CTempDir dir;
  std::string sData(70000, '\0');
  for (size_t i = 0; i < sData.size(); ++i) sData[i] = static_cast<char>('a' + i % 26);
  dir.Write("body.bin", sData);
  txn.m_bAddStdHeaders = false;
  txn.m_nReqBodyMode = TavBody_CallSeq;
  txn.m_nSendBodyLen = -2;
  ASSERT_TRUE(Send()) << S(sErr);
  ASSERT_TRUE(TavHttpSendBodyFile(conn, txn, dir.File("body.bin").c_str(), err, sErr)) << S(sErr);
  ASSERT_TRUE(TavHttpSendFlush(conn, txn, err, sErr)) << S(sErr);
  std::string sSent = Sent();
  std::string sBody = sSent.substr(sSent.find("\r\n\r\n") + 4);
  EXPECT_EQ(sBody, "8000\r\n" + sData.substr(0, 32768) + "\r\n8000\r\n" +
                       sData.substr(32768, 32768) + "\r\n1170\r\n" + sData.substr(65536) +
                       "\r\n0\r\n\r\n");

  EXPECT_FALSE(TavHttpSendBodyFile(conn, txn, dir.File("missing").c_str(), err, sErr));
  EXPECT_EQ(S(sErr).rfind("cannot open file to read: ", 0), 0u) << S(sErr);
}

TEST_F(HttpSendTest, BadBodyLengthsAreRefusedBeforeAnythingIsSent) {
  {
    zemo::test::CAssertCapture capture;
    txn.m_nReqBodyMode = TavBody_CallSeq;
    txn.m_nSendBodyLen = -5;
    EXPECT_FALSE(Send());
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), "bad send body length");
    EXPECT_EQ(capture.Exprs().size(), 1u);
  }
  // A caller buffer "of chunked length" would be read 4 GiB far.
  txn.m_nReqBodyMode = TavBody_Buf;
  txn.m_nSendBodyLen = -2;
  EXPECT_FALSE(Send());
  EXPECT_EQ(S(sErr), "bad send body length");
  txn.m_nReqBodyMode = 7;
  EXPECT_FALSE(Send());
  EXPECT_EQ(S(sErr), "bad type of body upload");
  EXPECT_EQ(Sent(), "");
}

TEST_F(HttpSendTest, InjectedLineBreaksAreRefused) {
  struct Case {
    const char* pszLabel;
    const char* pszMethod;
    const char* pszUri;
    const char* pszName;
    const char* pszValue;
  } cases[] = {
      {"method", "GET / HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET", "/", "X-A", "1"},
      {"method blank", "GET /x", "/", "X-A", "1"},
      {"URI CR LF", "GET", "/a\r\nX-Evil: 1", "X-A", "1"},
      {"URI LF", "GET", "/a\nX-Evil: 1", "X-A", "1"},
      {"URI blank", "GET", "/a HTTP/1.0", "X-A", "1"},
      {"value", "GET", "/", "X-A", "v\r\nX-Evil: 1"},
      {"value NUL", "GET", "/", "X-A", "v\0w"},
      {"name colon", "GET", "/", "X-A: b", "1"},
      {"name LF", "GET", "/", "X-A\nX-Evil", "1"},
  };
  for (const Case& c : cases) {
    txn.m_sMethodA = c.pszMethod;
    txn.m_sUriA = c.pszUri;
    txn.m_reqHeaders.Empty();
    CStr sValue = c.pszValue;
    if (std::string(c.pszLabel) == "value NUL") sValue = CStr("v\0w", 3);
    txn.m_reqHeaders.SetOutHeader(c.pszName, sValue);
    EXPECT_FALSE(Send()) << c.pszLabel;
    EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
    EXPECT_EQ(S(sErr).rfind("Refused request: ", 0), 0u) << c.pszLabel << ": " << S(sErr);
  }
  EXPECT_EQ(Sent(), "");
}

TEST_F(HttpSendTest, ServerAuthenticationHeaders) {
  conn.m_sUserIdA = "user";
  conn.m_sPasswordA = "pa:ss";
  conn.m_authState.m_nAuthState = 1;
  conn.m_bCurrSSL = true;  // Basic goes only over TLS
  ASSERT_TRUE(Send()) << S(sErr);
  EXPECT_NE(Sent().find("\r\nAuthorization: Basic " +
                        S(TavBase64Encode(CStr("user:pa:ss"), false)) + "\r\n"),
            std::string::npos);
}

TEST_F(HttpSendTest, BasicOverPlainHttpNeedsTheSetting) {
  conn.m_sUserIdA = "user";
  conn.m_sPasswordA = "secret";
  conn.m_authState.m_nAuthState = 1;
  EXPECT_FALSE(Send());
  EXPECT_EQ(err, TavTErr_Refused);
  EXPECT_EQ(S(sErr), "Basic authentication over plain HTTP refused for example.org");
  txn.m_reqHeaders.Empty();
  TavHttpSetAllowBasicOverPlainHttp(true);
  ASSERT_TRUE(Send()) << S(sErr);
  std::string sSent = Sent();
  // One request on the wire: the refused one wrote nothing.
  EXPECT_EQ(sSent.find("GET ", 1), std::string::npos) << sSent;
  EXPECT_NE(sSent.find("\r\nAuthorization: Basic "), std::string::npos) << sSent;
}

TEST_F(HttpSendTest, AuthenticationStatesThatCannotBeAnswered) {
  struct Case {
    const char* pszLabel;
    int nState;
    const char* pszUser;
    TavErrType eKind;
    const char* pszTextStart;
  } cases[] = {
      {"NTLM without user", 3, "", TavTErr_Refused,
       "Server requests authentication 3, but you have not provided even UserID"},
      {"unknown state", 42, "u", TavTErr_Refused, "bad auth state 42, report to support@"},
  };
  for (const Case& c : cases) {
    conn.m_sUserIdA = c.pszUser;
    conn.m_authState.m_nAuthState = c.nState;
    EXPECT_FALSE(Send()) << c.pszLabel;
    EXPECT_EQ(err, c.eKind) << c.pszLabel;
    EXPECT_EQ(S(sErr).rfind(c.pszTextStart, 0), 0u) << c.pszLabel << ": " << S(sErr);
  }
  EXPECT_EQ(Sent(), "");
}

TEST_F(HttpSendTest, ProxyCredentialsOnlyInTheConnectExchange) {
  conn.m_sProxyUserIdA = "puser";
  conn.m_sProxyPasswordA = "ppass";
  conn.m_authState.m_nProxyAuthState = 1;
  conn.m_sUserIdA = "user";
  conn.m_sPasswordA = "secret";
  conn.m_authState.m_nAuthState = 1;
  conn.m_bCurrSSL = true;
  ASSERT_TRUE(Send()) << S(sErr);
  conn.m_bInConnectExchange = true;
  TavHttpTxn connect;
  connect.m_sMethodA = "CONNECT";
  connect.m_sUriA = "example.org:443";
  connect.m_bAddStdHeaders = false;
  ASSERT_TRUE(TavHttpSendHeaderSmallBody(conn, connect, err, sErr)) << S(sErr);
  std::string sSent = Sent();
  size_t nConnect = sSent.find("CONNECT ");
  ASSERT_NE(nConnect, std::string::npos);
  std::string sGet = sSent.substr(0, nConnect), sConnect = sSent.substr(nConnect);
  EXPECT_EQ(sGet.find("Proxy-Authorization"), std::string::npos) << sGet;
  EXPECT_NE(sGet.find("\r\nAuthorization: Basic"), std::string::npos) << sGet;
  EXPECT_NE(sConnect.find("\r\nProxy-Authorization: Basic " +
                          S(TavBase64Encode(CStr("puser:ppass"), false)) + "\r\n"),
            std::string::npos)
      << sConnect;
  // The server's credentials are not the proxy's business.
  EXPECT_EQ(sConnect.find("\r\nAuthorization:"), std::string::npos) << sConnect;
}

TEST_F(HttpSendTest, RequestLogLineRedactsSecrets) {
  CLogCapture log;
  conn.SetCallbacks(&log);
  txn.m_sUriA = "/api?access_token=tok123&name=plain&sig=s1g";
  txn.m_reqHeaders.SetOutHeader("Authorization", "Bearer sekrit-bearer");
  txn.m_reqHeaders.SetOutHeader("Cookie", "sid=cookie-value");
  txn.m_reqHeaders.SetOutHeader("X-Tav-Session", "session-value");
  ASSERT_TRUE(Send()) << S(sErr);
  ASSERT_EQ(log.lines.size(), 1u);
  const std::string& sLine = log.lines[0];
  EXPECT_EQ(
      sLine.rfind("CReq-> example.org:8080[0] GET /api?access_token=[redacted]&name=plain", 0), 0u)
      << sLine;
  for (const char* pszSecret : {"tok123", "s1g", "sekrit-bearer", "cookie-value", "session-value"})
    EXPECT_EQ(sLine.find(pszSecret), std::string::npos) << pszSecret << " in " << sLine;
  // The wire still carries them.
  EXPECT_NE(Sent().find("Bearer sekrit-bearer"), std::string::npos);
}

TEST(HttpSendChunk, LastChunkAndDate) {
  CTcpPair pair;
  ASSERT_TRUE(pair.IsOk());
  vSocket sock;
  sock.AttachToSocket(pair.fdClient, reinterpret_cast<sockaddr*>(&pair.peerAddr), 5, 5);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(vHttpPutChunk(sock, "abc", 3, err, sErr));
  ASSERT_TRUE(vHttpPutChunk(sock, nullptr, 0, err, sErr));
  ASSERT_TRUE(sock.Flush(err, sErr));
  shutdown(sock.GetSocketDescriptor(), SHUT_WR);
  EXPECT_EQ(pair.ReadToEof(), "3\r\nabc\r\n0\r\n\r\n");

  CStr sDate;
  ASSERT_TRUE(TavHttpFormatDate(951782400, sDate));  // a leap day
  EXPECT_EQ(S(sDate), "Tue, 29 Feb 2000 00:00:00 GMT");
}

// Every attempt of a transaction (here the one after a redirect) carries
// one Cookie header with the jar as it is then, not one more per attempt.
TEST(HttpSendCookies, EachAttemptCarriesOneCookieHeaderWithTheCurrentJar) {
  using zemo::test::CHttpFixtureServer;
  using zemo::test::HttpFixtureReply;
  using zemo::test::HttpFixtureResponse;
  CHttpFixtureServer server([](int nIndex, const std::string&) {
    if (nIndex == 0) return HttpFixtureReply{HttpFixtureResponse(200, "", "Set-Cookie: a=1\r\n")};
    if (nIndex == 1)
      return HttpFixtureReply{
          HttpFixtureResponse(302, "", "Location: /next\r\nSet-Cookie: b=2\r\n")};
    return HttpFixtureReply{HttpFixtureResponse(200, "done")};
  });
  ASSERT_TRUE(server.IsOk());
  TavHttpConnectoid target;
  target.m_sUrlA.Format("http://127.0.0.1:%d/first", server.Port());
  target.m_bUseProxy = false;
  target.m_bKeepCookies = true;
  target.SetTimeoutRetries(10, 1);
  TavHttpConnection conn;
  TavHttpTxn first;
  first.m_sMethodA = "GET";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavHttpOpenConn(target, conn, first, nullptr, err, sErr)) << S(sErr);
  ASSERT_TRUE(TavHttpSendReceiveTxn(first, conn, err, sErr)) << S(sErr);
  TavHttpTxn second;
  second.m_sMethodA = "GET";
  second.m_sUriA = "/second";
  ASSERT_TRUE(TavHttpSendReceiveTxn(second, conn, err, sErr)) << S(sErr);
  EXPECT_EQ(S(second.m_sRecvBodyStrA), "done");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const struct {
    const char* pszLabel;
    size_t nIndex;
    std::vector<std::string> expected;
  } cases[] = {
      {"empty jar", 0, {}},
      {"first attempt", 1, {"a=1"}},
      {"after the redirect", 2, {"a=1; b=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const std::string& sReq = requests[c.nIndex];
    std::vector<std::string> values;
    for (size_t n = 0; (n = sReq.find("\r\nCookie: ", n)) != std::string::npos; ++n) {
      const size_t nStart = n + 10;
      values.push_back(sReq.substr(nStart, sReq.find("\r\n", nStart) - nStart));
    }
    EXPECT_EQ(values, c.expected) << sReq;
  }
}

}  // namespace
