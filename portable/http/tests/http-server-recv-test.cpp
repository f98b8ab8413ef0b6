// http-server-recv-test.cpp: receiving requests in the server transaction:
// request heads and body-length rules, refusals of malformed heads, bodies
// read whole, in pieces and skipped, keep-alive positions, "100-continue",
// the trusted reverse-proxy rule, checksum headers and numeric headers.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/http/tests/http-server-txn-pair.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerTxnPair;
using zemo::test::Std;
using zemo::test::Tav;

// One row of the head table: the bytes sent, then the values the transaction's fields must hold
// once `ReceiveRequest` returns.
struct CHeadCase {
  const char* pszLabel;
  std::string sRequest;
  const char* pszMethod;
  const char* pszUri;
  // Zero or more is a byte count, -1 is a body that runs until the client closes, and -2 is a
  // chunked body.
  int64_t nLength;
  // True when `ReceiveRequest` leaves nothing of the body to read, because there is none or
  // because it was stored along with the head.
  bool bBodyDone;
  const char* pszBody;
  int nMinor;
  bool bCloseAfter;
};

// Without a length header the method and the version decide together: POST under 1.0 gets -1 and
// stays open-ended, while DELETE under 1.0 and GET get 0 and are done at once.
TEST(HttpServerRecv, RequestHeadsAndBodyLengthRules) {
  const CHeadCase cases[] = {
      {"GET 1.1 no length", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/", 0, true, "", 1, false},
      {"POST 1.0 no length runs to close", "POST /x HTTP/1.0\r\n\r\n", "POST", "/x", -1, false, "",
       0, true},
      {"DELETE 1.0 no length", "DELETE /x HTTP/1.0\r\n\r\n", "DELETE", "/x", 0, true, "", 0, true},
      {"1.1 close", "GET /z HTTP/1.1\r\nConnection: close\r\n\r\n", "GET", "/z", 0, true, "", 1,
       true},
      {"lower-case version", "get /q http/1.1\r\n\r\n", "get", "/q", 0, true, "", 1, false},
      {"token specials in method", "M-SEARCH!#$%&'*+.^_`|~ * HTTP/1.1\r\n\r\n",
       "M-SEARCH!#$%&'*+.^_`|~", "*", 0, true, "", 1, false},
      {"blanks around the target", "GET  /t  HTTP/1.1\r\n\r\n", "GET", "/t", 0, true, "", 1, false},
      {"small body read with head", "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "POST",
       "/p", 5, true, "hello", 1, false},
      {"chunked stays in socket", "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "POST",
       "/c", -2, false, "", 1, false},
  };
  for (const CHeadCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CServerTxnPair pair;
    pair.Send(c.sRequest);
    TavHttpServerTxn txn;
    // Starts at the opposite of the expected value, so the check below also proves that
    // `ReceiveRequest` writes it.
    bool bEof = true;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
    EXPECT_FALSE(bEof);
    // The method is kept as the client spelled it: the lower-case row expects "get", not "GET".
    EXPECT_EQ(Std(txn.m_sMethodA), c.pszMethod);
    EXPECT_EQ(Std(txn.m_sVerbA), c.pszMethod);
    EXPECT_EQ(Std(txn.m_sUriA), c.pszUri);
    EXPECT_EQ(txn.m_nRecvContentLength, c.nLength);
    EXPECT_EQ(txn.m_bRecvBodyDone, c.bBodyDone);
    EXPECT_EQ(Std(txn.m_sRecvBodyStrA), c.pszBody);
    EXPECT_EQ(Std(txn.m_sClientIpA), "127.0.0.1");
    // Counts head and body together. The small-body row gives 18 bytes of request line, 19 of
    // Content-Length, 2 for the blank line and 5 of "hello", so 44.
    EXPECT_EQ(txn.m_nRecvBytes, static_cast<int64_t>(c.sRequest.size()));
    EXPECT_EQ(txn.m_nHttpMinor, c.nMinor);
    EXPECT_EQ(txn.m_bCloseAfterResponse, c.bCloseAfter);
  }
}

// A close before the first byte is a success, not an error: the call returns true and reports the
// end through `bEof`. A caller therefore has to look at `bEof` before it uses the transaction,
// whose method is still empty.
TEST(HttpServerRecv, CleanCloseBeforeRequestIsEndOfStream) {
  CServerTxnPair pair;
  pair.ShutdownSend();
  TavHttpServerTxn txn;
  bool bEof = false;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  EXPECT_TRUE(bEof);
  EXPECT_TRUE(txn.m_sMethodA.IsEmpty());
}

// One malformed request. The status is checked twice, in `m_nRecvRefuseStatus` and in the answer
// on the wire, while `pszErrPart` is looked up in the server's own error text and not in the
// answer.
struct CRefuseCase {
  const char* pszLabel;
  std::string sRequest;
  int nStatus;
  const char* pszErrPart;
};

TEST(HttpServerRecv, MalformedHeadsAreRefusedAndClosed) {
  // 600 short headers come to about 6500 bytes, far less than the 40000-byte line in the last row,
  // so it is the number of headers and not their size that gets this request refused.
  std::string sFlood = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 600; i++) sFlood += "X-H" + std::to_string(i) + ": v\r\n";
  sFlood += "\r\n";
  // Syntax errors and contradicting length headers give 400, a length too large to hold gives 413,
  // and too many or too long header lines give 431.
  const CRefuseCase cases[] = {
      {"version only", " HTTP/1.1\r\n\r\n", 400, "Bad HTTP Req Line tail: ' HTTP/1.1'"},
      {"no target", "GET HTTP/1.1\r\n\r\n", 400, "Bad HTTP Req Line tail"},
      {"blank target", "GET  HTTP/1.1\r\n\r\n", 400, "Bad HTTP Req Line tail"},
      {"bare version", "HTTP/1.1\r\n\r\n", 400, "Bad HTTP Req Line tail"},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 400, "Bad HTTP Req Line tail: 'GET / HTTP/2.0'"},
      {"binary method", "\x01\x02\xff\xfe junk HTTP/1.1\r\n\r\n", 400,
       "Bad HTTP Req Line method: '"},
      {"separator in method", "GE(T / HTTP/1.1\r\n\r\n", 400, "Bad HTTP Req Line method"},
      {"blank inside the target", "GET /a b HTTP/1.1\r\n\r\n", 400,
       "Bad HTTP Req Line target: 'GET /a b HTTP/1.1'"},
      {"control byte in the target", "GET /a\x01b HTTP/1.1\r\n\r\n", 400,
       "Bad HTTP Req Line target"},
      {"tab in the target", "GET /a\tb HTTP/1.1\r\n\r\n", 400, "Bad HTTP Req Line target"},
      {"DEL in the target", "GET /a\x7f HTTP/1.1\r\n\r\n", 400, "Bad HTTP Req Line target"},
      {"high byte in the target", "GET /caf\xc3\xa9 HTTP/1.1\r\n\r\n", 400,
       "Bad HTTP Req Line target"},
      {"CL and TE", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       400, "Both Content-Length and Transfer-Encoding"},
      {"overflowing length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       413, "Bad Content-Length"},
      {"header flood", sFlood, 431, "More than 500 HTTP headers"},
      {"line too long", "GET / HTTP/1.1\r\nX: " + std::string(40000, 'a') + "\r\n\r\n", 431,
       "too long"},
  };
  for (const CRefuseCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CServerTxnPair pair;
    TavHttpServerTxn txn;
    TavTermErr err;
    CStr sErr;
    // Starts true so that the refusal has to write false. `bOk`, `err` and `sErr` belong to the
    // server thread until `join`, and are read only after it.
    bool bOk = true;
    // The refusal closes gracefully, waiting for the client's close: the
    // server side runs on its own thread.
    std::thread server([&] {
      bool bEof = false;
      bOk = txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr);
    });
    // The server thread is already reading here, so even the 40000-byte header line can drain
    // while it is being sent.
    pair.Send(c.sRequest);
    // The order matters: read the answer, close the client, then join. Joining before the close
    // would leave this thread waiting for a server that itself waits for the client.
    std::string sAnswer = pair.ReadResponse();
    pair.CloseClient();
    server.join();
    EXPECT_FALSE(bOk);
    EXPECT_EQ(err, TavTErr_Closing);
    EXPECT_NE(Std(sErr).find(c.pszErrPart), std::string::npos) << Std(sErr);
    EXPECT_EQ(txn.m_nRecvRefuseStatus, c.nStatus);
    // `rfind(prefix, 0)` can match at position 0 alone, so a result of 0 means "starts with". The
    // blank after the number keeps a longer number from matching.
    EXPECT_EQ(sAnswer.rfind("HTTP/1.1 " + std::to_string(c.nStatus) + " ", 0), 0u) << sAnswer;
    EXPECT_NE(sAnswer.find("Connection: close\r\n"), std::string::npos);
    EXPECT_FALSE(pair.Server().IsSockConnected());
  }
}

// With neither a length nor chunking, the end of this HTTP/1.0 body is the client's half-close.
// The body is larger than the 262144-byte cap on one piece: 300000 - 262144 leaves 37856 bytes,
// hence at least two pieces.
TEST(HttpServerRecv, BodyUntilCloseInPieces) {
  CServerTxnPair pair;
  std::string sBody(300000, 'z');
  pair.Send("POST /up HTTP/1.0\r\n\r\n");
  // Sending 300000 bytes can block until the other side reads, so it runs beside the reading loop.
  // `ShutdownSend` then marks the end of the body; without it the loop would wait for more.
  std::thread writer([&] {
    pair.Send(sBody);
    pair.ShutdownSend();
  });
  TavHttpServerTxn txn;
  bool bEof = false;
  TavTermErr err;
  CStr sErr, sPiece;
  ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  std::string sGot;
  int nPieces = 0;
  // `RecvBodyOneStr` replaces the piece on each call and sets `m_bRecvBodyDone` once it has seen
  // the end, so the caller has to collect the pieces itself.
  do {
    ASSERT_TRUE(txn.RecvBodyOneStr(pair.Server(), sPiece, err, sErr)) << Std(sErr);
    EXPECT_LE(sPiece.GetLength(), 262144);
    sGot += Std(sPiece);
    nPieces++;
  } while (!txn.m_bRecvBodyDone);
  writer.join();
  EXPECT_EQ(sGot, sBody);
  EXPECT_GE(nPieces, 2);
  // The length starts as -1 for a body that runs to the close, and becomes the real total once the
  // end has been seen.
  EXPECT_EQ(txn.m_nRecvContentLength, 300000);
  EXPECT_EQ(txn.m_nRecvBodyBytes, 300000);
}

// Bodies below 524288 bytes (512 * 1024) are read by `ReceiveRequest` itself, and from that size
// on they stay in the socket for the caller. The two lengths in the loop sit directly on either
// side of that limit.
TEST(HttpServerRecv, SmallBodyLimitAndCutShortBody) {
  for (int64_t nLen : {int64_t(524287), int64_t(524288)}) {
    SCOPED_TRACE(nLen);
    CServerTxnPair pair;
    std::thread writer([&] {
      pair.Send("PUT /f HTTP/1.1\r\nContent-Length: " + std::to_string(nLen) + "\r\n\r\n");
      pair.Send(std::string(static_cast<size_t>(nLen), 'b'));
    });
    TavHttpServerTxn txn;
    bool bEof = false;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
    EXPECT_EQ(txn.m_bRecvBodyDone, nLen < 524288);
    // Called for both lengths: at 524287 the body is already in memory and the call must succeed
    // without changing it, at 524288 it does the reading.
    ASSERT_TRUE(txn.ReadBodyToMemory(pair.Server(), err, sErr)) << Std(sErr);
    writer.join();
    EXPECT_EQ(txn.m_sRecvBodyStrA.GetLength(), nLen);
  }
  CServerTxnPair pair;
  // The announced 600000 bytes lie above the limit, so `ReceiveRequest` succeeds with the head
  // alone. The shortage shows up later, when `RecvBodyOneStr` meets the close after 3 bytes.
  pair.Send("PUT /f HTTP/1.1\r\nContent-Length: 600000\r\n\r\nabc");
  pair.ShutdownSend();
  TavHttpServerTxn txn;
  bool bEof = false;
  TavTermErr err;
  CStr sErr, sPiece;
  ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  EXPECT_FALSE(txn.RecvBodyOneStr(pair.Server(), sPiece, err, sErr));
  EXPECT_EQ(Std(sErr), "Receiving Body is incomplete: 3 vs 600000");
  EXPECT_EQ(err, TavTErr_Closing);
}

// Two requests on one connection: the first one's chunked body is left to
// `SkipBody` by the response, and the second head is read where it starts.
TEST(HttpServerRecv, KeepAliveAfterSkippedChunkedBody) {
  CServerTxnPair pair;
  // Both requests go out in one send, so the second head directly follows the closing "0" chunk.
  // Reading one byte too few or too many of the first body would spoil the second request line.
  pair.Send(
      "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
      "GET /b HTTP/1.1\r\n\r\n");
  TavTermErr err;
  CStr sErr;
  bool bEof = false;
  TavHttpServerTxn first;
  ASSERT_TRUE(first.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  ASSERT_TRUE(first.SendResponseA(200, "OK", pair.Server(), err, sErr)) << Std(sErr);
  EXPECT_TRUE(pair.Server().IsSockConnected());
  // No call here asked for the body; sending the response read it, and the bytes were kept in
  // `m_sRecvBodyStrA`.
  EXPECT_EQ(Std(first.m_sRecvBodyStrA), "hello");
  TavHttpServerTxn second;
  ASSERT_TRUE(second.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  EXPECT_EQ(Std(second.m_sUriA), "/b");
}

// The second chunk's size line carries an extension, "2;x=y", which must be ignored: the size is 2
// and the data is "de".
TEST(HttpServerRecv, ChunkedBodyInPieces) {
  CServerTxnPair pair;
  pair.Send(
      "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n");
  TavTermErr err;
  CStr sErr, sPiece;
  bool bEof = false;
  TavHttpServerTxn txn;
  ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  std::string sGot;
  // The loop goes by `m_bRecvBodyDone` and not by a number of pieces, since how chunks are grouped
  // into pieces is not part of the check.
  while (!txn.m_bRecvBodyDone) {
    ASSERT_TRUE(txn.RecvBodyOneStr(pair.Server(), sPiece, err, sErr)) << Std(sErr);
    sGot += Std(sPiece);
  }
  EXPECT_EQ(sGot, "abcde");
  // Payload bytes alone are counted, 3 + 2 = 5, without size lines, extension or closing chunk.
  EXPECT_EQ(txn.m_nRecvBodyBytes, 5);
}

// The text after the blank line looks like a second request, but a 1.0 POST without a length owns
// everything up to the close. The response must therefore announce the close and carry it out, or
// those bytes could be taken for a new head.
TEST(HttpServerRecv, Http10BodyWithoutLengthClosesAfterResponse) {
  CServerTxnPair pair;
  pair.Send("POST /a HTTP/1.0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n");
  TavTermErr err;
  CStr sErr;
  bool bEof = false;
  TavHttpServerTxn txn;
  ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  bool bSent = false;
  // The send ends in a graceful close that waits for the client, so it runs apart while this
  // thread reads the answer and then closes.
  std::thread server([&] { bSent = txn.SendResponseA(200, "OK", pair.Server(), err, sErr); });
  std::string sAnswer = pair.ReadResponse();
  pair.CloseClient();
  server.join();
  EXPECT_TRUE(bSent) << Std(sErr);
  EXPECT_NE(sAnswer.find("Connection: close\r\n"), std::string::npos) << sAnswer;
  EXPECT_FALSE(pair.Server().IsSockConnected());
}

// The version and "Connection" decide whether the connection outlives the
// response: HTTP/1.0 closes by default, HTTP/1.1 persists unless "close".
TEST(HttpServerRecv, ResponseClosesPerVersionAndConnectionHeader) {
  struct CCase {
    const char* pszLabel;
    const char* pszRequest;
    // Sets the expected header and socket state, and also whether the client closes its end.
    bool bClose;
  };
  const CCase cases[] = {
      {"1.0 GET", "GET /a HTTP/1.0\r\n\r\n", true},
      {"1.1 GET", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"1.1 close", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CServerTxnPair pair;
    pair.Send(c.pszRequest);
    TavTermErr err;
    CStr sErr;
    bool bEof = false;
    TavHttpServerTxn txn;
    ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
    txn.m_sSendBodyStrA = "ok";
    bool bSent = false;
    // A graceful close waits for the client's: the sender runs apart.
    std::thread server([&] { bSent = txn.SendResponseA(200, "OK", pair.Server(), err, sErr); });
    std::string sAnswer = pair.ReadResponse();
    // In the persistent row the server returns without waiting for a close, and the client stays
    // open because the last check expects a live connection.
    if (c.bClose) pair.CloseClient();
    server.join();
    EXPECT_TRUE(bSent) << Std(sErr);
    EXPECT_EQ(sAnswer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << sAnswer;
    EXPECT_EQ(sAnswer.find("Connection: close\r\n") != std::string::npos, c.bClose) << sAnswer;
    EXPECT_EQ(pair.Server().IsSockConnected(), !c.bClose);
  }
}

// `ReceiveRequest` sends the interim "100 Continue" itself and then reads the 4-byte body, which
// is below the in-memory limit. The later reads must not send it again.
TEST(HttpServerRecv, ExpectContinueReadGoesOutOnce) {
  CServerTxnPair pair;
  pair.Send("PUT /e HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  // The client holds back the body until the interim answer has arrived. If the server did not
  // send it first, both sides would wait for each other.
  std::thread writer([&] {
    EXPECT_EQ(pair.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    pair.Send("data");
  });
  TavTermErr err;
  CStr sErr;
  bool bEof = false;
  TavHttpServerTxn txn;
  ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  writer.join();
  EXPECT_TRUE(txn.m_bExpect100Continue);
  // Reading twice is deliberate: the second call must succeed, leave "data" unchanged and put
  // nothing on the wire.
  ASSERT_TRUE(txn.ReadBodyToMemory(pair.Server(), err, sErr)) << Std(sErr);
  ASSERT_TRUE(txn.ReadBodyToMemory(pair.Server(), err, sErr)) << Std(sErr);
  EXPECT_EQ(Std(txn.m_sRecvBodyStrA), "data");
  ASSERT_TRUE(txn.SendResponseA(200, "OK", pair.Server(), err, sErr)) << Std(sErr);
  // The first bytes after the interim answer must already be the 200 line; a repeated 100 would
  // show up here.
  std::string sAnswer = pair.ReadUntil("\r\n\r\n");
  EXPECT_EQ(sAnswer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << sAnswer;
  EXPECT_TRUE(pair.Server().IsSockConnected());
}

// The client was told to go on but never sends its 600000 bytes, and the handler answers without
// reading them. Where the next request would begin is then unknown, so the response has to close
// the connection.
TEST(HttpServerRecv, ExpectContinueUnreadClosesConnection) {
  CServerTxnPair pair;
  pair.Send("PUT /e HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 600000\r\n\r\n");
  TavTermErr err;
  CStr sErr;
  bool bEof = false;
  TavHttpServerTxn txn;
  ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  // Even for a body too large to be read at once, the interim answer goes out during
  // `ReceiveRequest`, before the handler has decided anything.
  EXPECT_EQ(pair.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  txn.m_sSendBodyStrA = "denied";
  bool bSent = false;
  std::thread server([&] { bSent = txn.SendResponseA(403, "no", pair.Server(), err, sErr); });
  std::string sAnswer = pair.ReadResponse();
  pair.CloseClient();
  server.join();
  EXPECT_TRUE(bSent) << Std(sErr);
  EXPECT_EQ(sAnswer.rfind("HTTP/1.1 403 Forbidden (no)\r\n", 0), 0u) << sAnswer;
  EXPECT_NE(sAnswer.find("Connection: close\r\n"), std::string::npos);
  EXPECT_EQ(sAnswer.find("100 Continue"), std::string::npos);
  EXPECT_NE(sAnswer.find("\r\n\r\ndenied"), std::string::npos);
  EXPECT_FALSE(pair.Server().IsSockConnected());
}

// Two requests on one connection from a claimed peer. `pszFirstXff` goes into the first request
// alone, while `pszExpectFirst` and `bExpectSsl` are compared after both.
struct CProxyCase {
  const char* pszLabel;
  const char* pszPeer;
  bool bTrusted;
  const char* pszFirstXff;
  const char* pszExpectFirst;
  bool bExpectSsl;
};

TEST(HttpServerRecv, ForwardedHeadersOnlyFromTrustedProxies) {
  const CProxyCase cases[] = {
      {"private peer not trusted", "10.0.0.5", false, "203.0.113.9", "10.0.0.5", false},
      {"LAN host cannot be localhost", "192.168.1.7", false, "127.0.0.1", "192.168.1.7", false},
      {"trusted proxy", "10.0.0.5", true, "203.0.113.9", "203.0.113.9", true},
      {"trusted proxy chain: last entry", "10.0.0.5", true, "127.0.0.1, 203.0.113.9", "203.0.113.9",
       true},
  };
  for (const CProxyCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TAV::CTavArray<CStr> trusted;
    if (c.bTrusted) trusted.Add(CStr(c.pszPeer));
    // Replaces a process-wide list, so an empty list has to be set as well for the rows without
    // trust; otherwise the proxy of an earlier row would stay in force.
    TavHttpSetTrustedRevProxies(trusted);
    CServerTxnPair pair;
    // The socket really comes from loopback; the peer address that the proxy rule looks at is put
    // in by hand.
    pair.Server().SetHostName(c.pszPeer);
    pair.Send(std::string("GET /1 HTTP/1.1\r\nX-Forwarded-For: ") + c.pszFirstXff +
              "\r\nX-Forwarded-SSL: 1\r\n\r\nGET /2 HTTP/1.1\r\nX-Forwarded-For: 198.51.100.1\r\n"
              "X-Forwarded-SSL: 0\r\n\r\n");
    TavHttpConnProxyMemory memory;
    memory.m_bFirstRequest = true;
    TavTermErr err;
    CStr sErr;
    bool bEof = false;
    TavHttpServerTxn first;
    ASSERT_TRUE(first.ReceiveRequest(pair.Server(), &memory, bEof, err, sErr)) << Std(sErr);
    EXPECT_EQ(Std(first.m_sClientIpA), c.pszExpectFirst);
    EXPECT_EQ(first.m_bClientSSL, c.bExpectSsl);
    // The caller marks the change from first to later request; the same `memory` object must be
    // passed for the whole connection.
    memory.m_bFirstRequest = false;
    TavHttpServerTxn second;
    ASSERT_TRUE(second.ReceiveRequest(pair.Server(), &memory, bEof, err, sErr)) << Std(sErr);
    EXPECT_EQ(Std(second.m_sClientIpA), c.pszExpectFirst);
    EXPECT_EQ(second.m_bClientSSL, c.bExpectSsl);
  }
  // Leaves the process-wide list empty for the tests that follow.
  TavHttpSetTrustedRevProxies(TAV::CTavArray<CStr>());
}

// The body is short enough to be read by `ReceiveRequest`, so a wrong checksum makes that call
// itself fail, with `TavTErr_Network` and not the `TavTErr_Closing` of a refused head. MD5 digits
// compare without regard to case, and the CRC-32 travels as a decimal number.
TEST(HttpServerRecv, ChecksumHeaders) {
  const std::string sBody = "checksummed body";
  const CStr sMd5 = QzMd5HashAsHexStr(Tav(sBody));
  // The wrong row sends this value plus 1. In 32-bit unsigned arithmetic that differs from the
  // right one even if it wraps to 0.
  const uint32_t nCrc = TavCrc32(sBody.data(), sBody.size());
  struct {
    const char* pszLabel;
    std::string sHeader;
    bool bOk;
    const char* pszErr;
  } cases[] = {
      {"md5 upper case", "x-tav-content-md5: " + Std(CStr(sMd5).MakeUpper()), true, ""},
      {"md5 wrong", "x-tav-content-md5: 00000000000000000000000000000000", false,
       "Server Received from Client: Checksum of body does not match x-tav-content-md5 header"},
      {"crc right", "x-tav-content-crc32: " + std::to_string(nCrc), true, ""},
      {"crc wrong", "x-tav-content-crc32: " + std::to_string(nCrc + 1), false,
       "Server Received from Client: CRC-32 of body does not match x-tav-content-crc32 header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CServerTxnPair pair;
    pair.Send("POST / HTTP/1.1\r\n" + c.sHeader +
              "\r\nContent-Length: " + std::to_string(sBody.size()) + "\r\n\r\n" + sBody);
    TavTermErr err;
    CStr sErr;
    bool bEof = false;
    TavHttpServerTxn txn;
    EXPECT_EQ(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr), c.bOk) << Std(sErr);
    if (!c.bOk) {
      EXPECT_EQ(Std(sErr), c.pszErr);
      EXPECT_EQ(err, TavTErr_Network);
    }
  }
}

// Two ways of parsing numbers meet here: the sequence number takes the leading digits, so "7x"
// gives 7, while `GetUInt32` refuses "12a" as a whole.
TEST(HttpServerRecv, NumericHeadersAndProtocolFields) {
  CServerTxnPair pair;
  pair.Send(
      "GET / HTTP/1.1\r\nx-ok: 4294967295\r\nx-big: 4294967296\r\nx-bad: 12a\r\nx-tav-seqno: 7x\r\n"
      "x-tav-session: S1\r\nUser-Agent: Zemo/1.2.3.4 (Linux)\r\nCookie: a=1; b=2\r\n\r\n");
  TavTermErr err;
  CStr sErr;
  bool bEof = false;
  TavHttpServerTxn txn;
  ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
  EXPECT_EQ(txn.m_nSeqNo, 7);
  EXPECT_EQ(Std(txn.m_sSessionA), "S1");
  EXPECT_EQ(Std(txn.m_sUAProductA), "Zemo");
  EXPECT_EQ(txn.m_uaVersion.m_parts[3], 4);
  EXPECT_EQ(Std(txn.GetInHeader("USER-AGENT")), "Zemo/1.2.3.4 (Linux)");
  uint32_t n = 0;
  EXPECT_TRUE(txn.GetUInt32("x-ok", n, err, sErr));
  // 4294967295 is 2^32 - 1, the largest value that fits; one more is refused, not wrapped to 0.
  EXPECT_EQ(n, 4294967295u);
  EXPECT_FALSE(txn.GetUInt32("x-big", n, err, sErr));
  EXPECT_EQ(Std(sErr), "bad x-big: 4294967296");
  EXPECT_FALSE(txn.GetUInt32("x-bad", n, err, sErr));
  EXPECT_EQ(Std(sErr), "bad x-bad: 12a");
  // A missing header is also a failure, but with the text "no ..." instead of "bad ...", so the
  // two can be told apart.
  EXPECT_FALSE(txn.GetUInt32("x-count", n, err, sErr));
  EXPECT_EQ(Std(sErr), "no x-count");
  EXPECT_EQ(err, TavTErr_Failure);
}

}  // namespace
