// http-client-test.cpp: the transaction entry points and the attempt loop
// against a loopback fixture server that records every request: the
// request target, bodies, keep-alive and pooled reuse (accepted sockets
// counted), the five-attempt limit, the reconnect after a dropped
// connection, skipping an unread body, local files and redirects to them,
// the server's error code and reason; then GETs and keep-alive sequences
// against a real nginx.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tav-http-send.h"
#include "portable/http/tests/http-fixture-server.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CHttpFixtureServer;
using zemo::test::HttpFixtureReply;
using zemo::test::HttpFixtureResponse;

namespace {

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

HttpFixtureReply Ok(const std::string& sBody) { return {HttpFixtureResponse(200, sBody), false}; }

std::string RequestLine(const std::string& sRequest) {
  return sRequest.substr(0, sRequest.find("\r\n"));
}

std::string BodyOf(const std::string& sRequest) {
  return sRequest.substr(sRequest.find("\r\n\r\n") + 4);
}

class HttpClientTest : public ::testing::Test {
 protected:
  CStr Url(const CHttpFixtureServer& server, const char* pszPath) {
    CStr s;
    s.Format("http://127.0.0.1:%d%s", server.Port(), pszPath);
    return s;
  }
  bool Run(const CHttpFixtureServer& server, const char* pszPath) {
    target.Empty();
    target.m_sUrlA = Url(server, pszPath);
    if (txn.m_sMethodA.IsEmpty()) txn.m_sMethodA = "GET";
    return DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr);
  }

  TavHttpConnectoid target;
  TavHttpTxn txn;
  TavTermErr err;
  CStr sErr;
};

TEST_F(HttpClientTest, UrlWithoutPathSendsSlashAndGetsTheBody) {
  CHttpFixtureServer server([](int, const std::string&) { return Ok("hello"); });
  ASSERT_TRUE(server.IsOk());
  ASSERT_TRUE(Run(server, "")) << S(sErr);
  EXPECT_EQ(txn.m_nStatus, 200);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "hello");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(RequestLine(server.Requests()[0]), "GET / HTTP/1.1");
  EXPECT_NE(
      server.Requests()[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"),
      std::string::npos);
}

TEST_F(HttpClientTest, HostLineOfAnIpv6Target) {
  CHttpFixtureServer server([](int, const std::string&) { return Ok(""); }, true);
  if (!server.IsOk()) GTEST_SKIP() << "no IPv6 loopback here";
  target.m_sUrlA.Format("http://[::1]:%d/v6?q=1", server.Port());
  txn.m_sMethodA = "GET";
  ASSERT_TRUE(DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) << S(sErr);
  std::string sReq = server.Requests().at(0);
  EXPECT_EQ(RequestLine(sReq), "GET /v6?q=1 HTTP/1.1");
  EXPECT_NE(sReq.find("\r\nHost: [::1]:" + std::to_string(server.Port()) + "\r\n"),
            std::string::npos)
      << sReq;
}

TEST_F(HttpClientTest, PlainAndChunkedRequestBodies) {
  CHttpFixtureServer server([](int, const std::string&) { return Ok("done"); });
  ASSERT_TRUE(server.IsOk());
  txn.m_sMethodA = "POST";
  txn.m_sSendBodyStrA = "plain body";
  ASSERT_TRUE(Run(server, "/p")) << S(sErr);
  std::string sPlain = server.Requests().at(0);
  EXPECT_NE(sPlain.find("\r\nContent-Length: 10\r\n"), std::string::npos) << sPlain;
  EXPECT_EQ(BodyOf(sPlain), "plain body");

  // Streamed: the loop sends the header only; the caller sends the body
  // and reads the response, which ends the chunked body.
  TavHttpConnection conn;
  TavHttpTxn put;
  put.m_sMethodA = "PUT";
  put.m_nReqBodyMode = TavBody_CallSeq;
  put.m_nSendBodyLen = -2;
  target.Empty();
  target.m_sUrlA = Url(server, "/c");
  ASSERT_TRUE(TavHttpOpenConn(target, conn, put, nullptr, err, sErr)) << S(sErr);
  ASSERT_TRUE(TavHttpSendReceiveTxn(put, conn, err, sErr)) << S(sErr);
  ASSERT_TRUE(TavHttpSendBodyStr(conn, put, "first;", err, sErr));
  ASSERT_TRUE(TavHttpSendBodyStr(conn, put, "second", err, sErr));
  ASSERT_TRUE(TavHttpRecvHeaderSmallBody(conn, put, err, sErr)) << S(sErr);
  EXPECT_EQ(put.m_nStatus, 200);
  std::string sChunked = server.Requests().at(1);
  EXPECT_EQ(RequestLine(sChunked), "PUT /c HTTP/1.1");
  EXPECT_NE(sChunked.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_EQ(sChunked.find("Content-Length"), std::string::npos);
  EXPECT_EQ(BodyOf(sChunked), "6\r\nfirst;\r\n6\r\nsecond\r\n0\r\n\r\n");
}

TEST_F(HttpClientTest, TwentyKeepAliveGetsThroughThePoolUseOneSocket) {
  CHttpFixtureServer server(
      [](int nIndex, const std::string&) { return Ok("n" + std::to_string(nIndex)); });
  ASSERT_TRUE(server.IsOk());
  TavHttpConnectionPool pool;
  int nFromPool = 0;
  for (int i = 0; i < 20; ++i) {
    TavHttpConnectoid t;
    t.m_sUrlA = Url(server, "/k");
    TavHttpTxn get;
    get.m_sMethodA = "GET";
    TAV::CTavAutoPtr<TavHttpConnection> pConn;
    bool bFromPool = false;
    ASSERT_TRUE(TavHttpOpenConnFromPool(t, pConn, pool, bFromPool, get, nullptr, err, sErr))
        << i << ": " << S(sErr);
    nFromPool += bFromPool ? 1 : 0;
    ASSERT_TRUE(TavHttpSendReceiveTxn(get, *pConn, err, sErr)) << i << ": " << S(sErr);
    EXPECT_EQ(S(get.m_sRecvBodyStrA), "n" + std::to_string(i));
    pool.PutConnection(t, pConn);
  }
  EXPECT_EQ(nFromPool, 19);
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_EQ(server.Requests().size(), 20u);
}

TEST_F(HttpClientTest, RedirectChainsWithinFiveAttempts) {
  struct Case {
    const char* pszLabel;
    int nRedirects;
    bool bOk;
  } cases[] = {{"four redirects then 200", 4, true}, {"five redirects", 5, false}};
  for (const Case& c : cases) {
    int nRedirects = c.nRedirects;
    CHttpFixtureServer server([nRedirects](int nIndex, const std::string&) {
      if (nIndex < nRedirects)
        return HttpFixtureReply{
            HttpFixtureResponse(302, "", "Location: /r" + std::to_string(nIndex + 1) + "\r\n"),
            false};
      return Ok("landed");
    });
    ASSERT_TRUE(server.IsOk());
    txn.Empty();
    bool bOk = Run(server, "/r0");
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << S(sErr);
    EXPECT_EQ(server.Requests().size(), 5u) << c.pszLabel;
    EXPECT_EQ(server.Accepted(), 1) << c.pszLabel;
    if (c.bOk) {
      EXPECT_EQ(S(txn.m_sRecvBodyStrA), "landed");
      EXPECT_EQ(RequestLine(server.Requests()[4]), "GET /r4 HTTP/1.1");
    } else {
      EXPECT_EQ(err, static_cast<TavErrType>(12)) << c.pszLabel;
      EXPECT_NE(S(sErr).find("; TavHttpSendReceive: Too many attempts"), std::string::npos)
          << S(sErr);
    }
  }
}

TEST_F(HttpClientTest, DroppedConnectionIsReopenedOnce) {
  struct Case {
    const char* pszLabel;
    int nDrops;
    bool bRetry;
    bool bOk;
    size_t nRequests;
  } cases[] = {
      {"one drop, retried", 1, true, true, 2},
      {"two drops", 2, true, false, 2},
      {"one drop, no retry", 1, false, false, 1},
  };
  for (const Case& c : cases) {
    int nDrops = c.nDrops;
    CHttpFixtureServer server([nDrops](int nIndex, const std::string&) {
      if (nIndex < nDrops) return HttpFixtureReply{"", true};
      return Ok("ok");
    });
    ASSERT_TRUE(server.IsOk());
    txn.Empty();
    txn.m_bRetryAfterNetErr = c.bRetry;
    bool bOk = Run(server, "/d");
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << S(sErr);
    if (!c.bOk) {
      EXPECT_EQ(err, TavTErr_Network) << c.pszLabel << ": " << S(sErr);
    }
    EXPECT_EQ(server.Requests().size(), c.nRequests) << c.pszLabel;
  }
}

TEST_F(HttpClientTest, UnreadBodyIsSkippedBeforeTheNextRequest) {
  const std::string sBig(2 * 1024 * 1024, 'B');
  CHttpFixtureServer server([&sBig](int nIndex, const std::string&) {
    if (nIndex == 0) return Ok(sBig);
    if (nIndex == 1)
      return HttpFixtureReply{
          "HTTP/1.1 200 X\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
          false};
    return Ok("third");
  });
  ASSERT_TRUE(server.IsOk());
  TavHttpConnection conn;
  target.m_sUrlA = Url(server, "/big");
  txn.m_sMethodA = "GET";
  txn.m_nRespBodyMode = TavBody_CallSeq;
  ASSERT_TRUE(DoTavHttpNoClose(target, conn, txn, nullptr, err, sErr)) << S(sErr);
  EXPECT_EQ(txn.m_nRespBodyLen, static_cast<int64_t>(sBig.size()));
  EXPECT_FALSE(txn.m_bRespBodyComplete);
  // The same transaction goes again on the kept connection: its 2 MiB body
  // is consumed first, in pieces, and the connection stays.
  txn.m_sUriA = "/chunked";
  ASSERT_TRUE(TavHttpSendReceiveTxn(txn, conn, err, sErr)) << S(sErr);
  EXPECT_EQ(txn.m_nRespBodyLen, -2);
  txn.m_sUriA = "/third";
  txn.m_nRespBodyMode = TavBody_Str;
  ASSERT_TRUE(TavHttpSendReceiveTxn(txn, conn, err, sErr)) << S(sErr);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "third");
  EXPECT_EQ(server.Accepted(), 1);
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(RequestLine(server.Requests()[1]), "GET /chunked HTTP/1.1");
  EXPECT_EQ(RequestLine(server.Requests()[2]), "GET /third HTTP/1.1");
}

TEST_F(HttpClientTest, SkipBodyByLength) {
  TavHttpConnection conn;
  TavHttpTxn t;
  t.m_nRespBodyLen = 0;
  EXPECT_TRUE(TavHttpClientSkipBody(conn, t, err, sErr));
  EXPECT_TRUE(t.m_bRespBodyComplete);
  t.m_bRespBodyComplete = false;
  t.m_nRespBodyLen = -7;
  EXPECT_FALSE(TavHttpClientSkipBody(conn, t, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "bad incoming body length -7");
}

TEST_F(HttpClientTest, LocalFilesOnlyWhenAskedFor) {
  zemo::test::CTempDir dir;
  std::string sData(1024 * 1024, 'f');
  sData[0] = 'F';
  dir.Write("one-mib", sData);
  target.m_sUrlA = ("file://" + dir.File("one-mib")).c_str();
  txn.m_sMethodA = "GET";
  EXPECT_FALSE(DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr).rfind("Local file URL refused: ", 0), 0u) << S(sErr);
  EXPECT_TRUE(txn.m_sRecvBodyStrA.IsEmpty());

  ASSERT_TRUE(DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr, TavHttp_AllowLocalFile))
      << S(sErr);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), sData.substr(0, 262144));
  EXPECT_EQ(txn.m_nStatus, 0);

  target.m_sUrlA = "ftp://example.org/x";
  EXPECT_FALSE(DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr, TavHttp_AllowLocalFile));
  EXPECT_EQ(S(sErr), "DoTavHttpTxnAndClose bad URL: ftp://example.org/x");
}

TEST_F(HttpClientTest, RedirectToALocalFileIsRefused) {
  zemo::test::CTempDir dir;
  dir.Write("secret.txt", "local secret");
  std::string sLocation = "file://" + dir.File("secret.txt");
  CHttpFixtureServer server([&sLocation](int, const std::string&) {
    return HttpFixtureReply{HttpFixtureResponse(302, "", "Location: " + sLocation + "\r\n"), false};
  });
  ASSERT_TRUE(server.IsOk());
  target.m_sUrlA = Url(server, "/go");
  txn.m_sMethodA = "GET";
  // Even a caller that reads local files itself does not let a peer pick one.
  EXPECT_FALSE(DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr, TavHttp_AllowLocalFile));
  EXPECT_NE(err, TavTErr_None);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA).find("local secret"), std::string::npos);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, StopRequestEndsTheExchange) {
  CHttpFixtureServer server([](int, const std::string&) { return Ok("x"); });
  ASSERT_TRUE(server.IsOk());
  ICopyCallbacks callbacks;
  callbacks.cbSetStop(true, "user pressed stop");
  target.m_sUrlA = Url(server, "/s");
  txn.m_sMethodA = "GET";
  EXPECT_FALSE(DoTavHttpTxnAndClose(txn, target, &callbacks, err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_NE(S(sErr).find("user pressed stop"), std::string::npos) << S(sErr);
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClientErrCode, ServerCodeAndReason) {
  struct Case {
    const char* pszLabel;
    TavErrType eIn;
    const char* pszCode;
    TavErrType eOut;
  } cases[] = {
      {"local kind 6 becomes 9", static_cast<TavErrType>(9), "6", static_cast<TavErrType>(9)},
      {"not found kept", static_cast<TavErrType>(9), "17", TavTerr_NotFound},
      {"not a number", static_cast<TavErrType>(9), "abc", static_cast<TavErrType>(9)},
      {"zero is no success", static_cast<TavErrType>(9), "0", static_cast<TavErrType>(9)},
      {"network error: headers not consulted", TavTErr_Network, "17", TavTErr_Network},
  };
  for (const Case& c : cases) {
    TavHttpTxn txn;
    txn.m_bCheckSeqNo = true;
    txn.m_respHeaders.SetOutHeader("x-tav-err", c.pszCode);
    txn.m_respHeaders.SetOutHeader("reason", "disk on fire");
    TavTermErr err = c.eIn;
    CStr sErr = "Server says: X (status code 500)";
    QzAddTavErrCodeReason(txn, err, sErr);
    EXPECT_EQ(err, c.eOut) << c.pszLabel;
    EXPECT_FALSE(txn.m_bCheckSeqNo) << c.pszLabel;
    if (c.eIn == TavTErr_Network) {
      EXPECT_EQ(S(sErr), "Server says: X (status code 500)") << c.pszLabel;
    } else {
      EXPECT_EQ(S(sErr), "server: disk on fire") << c.pszLabel;
      EXPECT_EQ(S(txn.m_sErrTextA), "server: disk on fire") << c.pszLabel;
      EXPECT_EQ(txn.m_errServer, c.eOut) << c.pszLabel;
    }
  }
}

TEST(HttpClientReceiveBody, FramingsOnASocket) {
  zemo::test::CTcpPair pair;
  ASSERT_TRUE(pair.IsOk());
  vSocket sock;
  sock.AttachToSocket(pair.fdClient, reinterpret_cast<sockaddr*>(&pair.peerAddr), 5, 5);
  pair.Write("4\r\nwiki\r\n5\r\npedia\r\n0\r\n\r\nexact!rest-to-close");
  pair.ClosePeer();
  TavTermErr err;
  CStr sErr, sBody = "kept:";
  int64_t nLen = -2;
  ASSERT_TRUE(vHttpReceiveBody(sock, false, nLen, sBody, err, sErr)) << S(sErr);
  EXPECT_EQ(S(sBody), "kept:wikipedia");
  EXPECT_EQ(nLen, 9);
  nLen = 6;
  ASSERT_TRUE(vHttpReceiveBody(sock, false, nLen, sBody, err, sErr)) << S(sErr);
  EXPECT_EQ(S(sBody), "exact!");
  nLen = -1;
  ASSERT_TRUE(vHttpReceiveBody(sock, false, nLen, sBody, err, sErr));
  EXPECT_EQ(S(sBody), "exact!");
  ASSERT_TRUE(vHttpReceiveBody(sock, true, nLen, sBody, err, sErr)) << S(sErr);
  EXPECT_EQ(S(sBody), "rest-to-close");
  EXPECT_EQ(nLen, 13);
  nLen = 5;
  EXPECT_FALSE(vHttpReceiveBody(sock, false, nLen, sBody, err, sErr));
  EXPECT_FALSE(sock.IsSockConnected());
}

// ---------------------------------------------------------------------------
// nginx

TEST(HttpClientNginx, FixedFilesAndKeepAliveSequences) {
  if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  zemo::test::CTempDir dir;
  mkdir(dir.File("www").c_str(), 0755);
  zemo::test::CNginxPeer nginx(dir.Path());
  zemo::test::CNginxConfig config;
  config.sHttp = "keepalive_requests 1000;";
  config.sServer = "location / { root " + dir.Path() + "/www; }";
  ASSERT_TRUE(nginx.Start(config)) << dir.Read("error.log");
  std::string sBig(300000, '\0');
  for (size_t i = 0; i < sBig.size(); ++i) sBig[i] = static_cast<char>(i * 7 % 251);
  dir.Write("www/small.txt", "small file\n");
  dir.Write("www/big.bin", sBig);
  CStr sBase;
  sBase.Format("http://127.0.0.1:%d", nginx.Port());
  TavTermErr err;
  CStr sErr;

  TavHttpConnectoid target;
  target.m_sUrlA = sBase + "/small.txt";
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  ASSERT_TRUE(DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) << S(sErr);
  EXPECT_EQ(txn.m_nStatus, 200);
  EXPECT_EQ(S(txn.m_sRecvBodyStrA), "small file\n");

  target.m_sUrlA = sBase + "/missing.txt";
  txn.Empty();
  txn.m_sMethodA = "GET";
  EXPECT_FALSE(DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr));
  EXPECT_EQ(txn.m_nStatus, 404);
  EXPECT_EQ(err, TavTerr_NotFound);

  // A keep-alive sequence on one kept connection, alternating files.
  TavHttpConnection conn;
  target.m_sUrlA = sBase + "/big.bin";
  txn.Empty();
  txn.m_sMethodA = "GET";
  ASSERT_TRUE(DoTavHttpNoClose(target, conn, txn, nullptr, err, sErr)) << S(sErr);
  ASSERT_EQ(S(txn.m_sRecvBodyStrA), sBig);
  int nFd = conn.m_sock.GetSocketDescriptor();
  for (int i = 0; i < 10; ++i) {
    txn.m_sUriA = i % 2 ? "/big.bin" : "/small.txt";
    ASSERT_TRUE(TavHttpSendReceiveTxn(txn, conn, err, sErr)) << i << ": " << S(sErr);
    EXPECT_EQ(S(txn.m_sRecvBodyStrA), i % 2 ? sBig : "small file\n") << i;
  }
  EXPECT_EQ(conn.m_sock.GetSocketDescriptor(), nFd);

  // Through the pool: the second and later requests reuse the parked one.
  TavHttpConnectionPool pool;
  int nFromPool = 0;
  for (int i = 0; i < 5; ++i) {
    TavHttpConnectoid t;
    t.m_sUrlA = sBase + "/small.txt";
    TavHttpTxn get;
    get.m_sMethodA = "GET";
    TAV::CTavAutoPtr<TavHttpConnection> pConn;
    bool bFromPool = false;
    ASSERT_TRUE(TavHttpOpenConnFromPool(t, pConn, pool, bFromPool, get, nullptr, err, sErr));
    ASSERT_TRUE(TavHttpSendReceiveTxn(get, *pConn, err, sErr)) << S(sErr);
    EXPECT_EQ(S(get.m_sRecvBodyStrA), "small file\n");
    nFromPool += bFromPool ? 1 : 0;
    pool.PutConnection(t, pConn);
  }
  EXPECT_EQ(nFromPool, 4);
}

}  // namespace
