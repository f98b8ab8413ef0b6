// http-server-send-test.cpp: sending responses from the server
// transaction: the status line and common headers, stored bodies and HEAD,
// call-sequence bodies (chunked and by length), gzip selection, error page
// escaping, stored bodies of every size, the 1 GiB refusal, status error
// kinds, copies between transactions and the outcome report to the server
// tree.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "portable/http/tav-http-server-txn.h"
#include "portable/http/tests/http-server-txn-pair.h"
#include "portable/net/tav-server-tree.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerTxnPair;
using zemo::test::Std;
using zemo::test::Tav;

// A received request on a fresh pair, ready for a response.
class HttpServerSend : public ::testing::Test {
 protected:
  // `ASSERT_TRUE` needs a function returning void and on failure leaves this helper alone, so the
  // calling test still runs its next line.
  void Receive(const std::string& sRequest) {
    m_pair.Send(sRequest);
    bool bEof = false;
    ASSERT_TRUE(m_txn.ReceiveRequest(m_pair.Server(), nullptr, bEof, m_err, m_sErr)) << Std(m_sErr);
  }
  // Cuts behind the blank line, whose "\r\n\r\n" is 4 characters long. `Head` and `Body` both need
  // a text that contains it: for a missing separator the sum wraps around to 3.
  std::string Head(const std::string& s) { return s.substr(0, s.find("\r\n\r\n") + 4); }
  std::string Body(const std::string& s) { return s.substr(s.find("\r\n\r\n") + 4); }

  CServerTxnPair m_pair;
  TavHttpServerTxn m_txn;
  TavTermErr m_err;
  CStr m_sErr;
};

// One response status. A null `pszErrHeader` means that no "x-tav-err" header may appear at all.
struct CStatusCase {
  const char* pszLabel;
  int nStatus;
  const char* pszReason;
  const char* pszStatusLine;
  const char* pszErrHeader;  // null: none
};

TEST(HttpServerSendStatus, StatusLineReasonAndErrorKind) {
  // For 404 and 500 the standard phrase comes first and the caller's reason follows in brackets,
  // while "OK" under 200 is not repeated. 207 shows the caller's reason as it stands, 99 is padded
  // to "099", and a control character turns into "_". That last literal is split because "\x01b"
  // would be read as one byte, 0x1b.
  const CStatusCase cases[] = {
      {"404 with own reason", 404, "no such file", "HTTP/1.1 404 Not Found (no such file)\r\n",
       "x-tav-err: 17"},
      {"200 OK alone", 200, "OK", "HTTP/1.1 200 OK\r\n", nullptr},
      {"207 keeps reason", 207, "Multi", "HTTP/1.1 207 Multi\r\n", nullptr},
      {"two-digit status", 99, "odd", "HTTP/1.1 099 odd\r\n", "x-tav-err: 9"},
      {"control characters", 500,
       "a\x01"
       "b",
       "HTTP/1.1 500 Server Error (a_b)\r\n", "x-tav-err: 9"},
  };
  for (const CStatusCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CServerTxnPair pair;
    pair.Send("GET / HTTP/1.1\r\n\r\n");
    TavHttpServerTxn txn;
    TavTermErr err;
    CStr sErr;
    bool bEof = false;
    ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr));
    txn.m_sSendBodyStrA = "body";
    ASSERT_TRUE(txn.SendResponseA(c.nStatus, c.pszReason, pair.Server(), err, sErr)) << Std(sErr);
    std::string s = pair.ReadResponse();
    EXPECT_EQ(s.rfind(c.pszStatusLine, 0), 0u) << s;
    EXPECT_NE(s.find("server-id: -\r\n"), std::string::npos);
    EXPECT_NE(s.find("Content-Length: 4\r\n"), std::string::npos);
    // Compares presence with expectation, so a header that appears on a successful status fails
    // just like one that is missing on an error.
    EXPECT_EQ(s.find("x-tav-err") != std::string::npos, c.pszErrHeader != nullptr) << s;
    if (c.pszErrHeader) {
      EXPECT_NE(s.find(c.pszErrHeader), std::string::npos) << s;
    }
    EXPECT_EQ(s.substr(s.size() - 4), "body");
  }
}

// `SetResponseA` works out the error kind with no connection involved. 200 and 399 mark the ends
// of the range without error, 199 and 400 just outside it both give `TavTErr_Closing`, and 401,
// 404, 410 and 507 have kinds of their own.
TEST(HttpServerSendStatus, ErrorKindOfStatus) {
  const struct {
    int nStatus;
    TavErrType eErr;
  } cases[] = {{200, TavTErr_None},     {399, TavTErr_None},     {400, TavTErr_Closing},
               {401, TavTErr_Refused},  {410, TavTerr_NotFound}, {404, TavTerr_NotFound},
               {507, TavTErr_DiskFull}, {199, TavTErr_Closing}};
  for (const auto& c : cases) {
    TavHttpServerTxn txn;
    EXPECT_TRUE(txn.SetResponseA(c.nStatus, "r"));
    EXPECT_EQ(txn.m_respErr, c.eErr) << c.nStatus;
  }
}

// The sequence number and the session are echoed from the request, and the reason "fine" appears
// twice: in brackets on the status line and in a header of its own.
TEST_F(HttpServerSend, SessionHeadersAndReasonHeader) {
  g_sHttpRespClaimedServerA = "ZemoServer/1.2.3.4";
  Receive("GET / HTTP/1.1\r\nx-tav-seqno: 5\r\nx-tav-session: abc\r\n\r\n");
  ASSERT_TRUE(m_txn.SendResponseA(200, "fine", m_pair.Server(), m_err, m_sErr)) << Std(m_sErr);
  // The server name is a global and would otherwise show up in the responses of later tests.
  g_sHttpRespClaimedServerA.Empty();
  std::string s = m_pair.ReadResponse();
  EXPECT_EQ(s.rfind("HTTP/1.1 200 OK (fine)\r\n", 0), 0u) << s;
  for (const char* psz : {"x-tav-seqno: 5\r\n", "x-tav-session: abc\r\n", "reason: fine\r\n",
                          "server: ZemoServer/1.2.3.4\r\n", "Content-Length: 0\r\n"})
    EXPECT_NE(s.find(psz), std::string::npos) << psz << "\n" << s;
}

// With the status headers off, the reason replaces the standard phrase: "404 gone away", not "404
// Not Found (gone away)". Content-Length still goes out, since on a persistent connection the
// client needs it to find the end of the response.
TEST_F(HttpServerSend, StatusHeadersOffKeepsReasonAndAddsNothing) {
  Receive("GET / HTTP/1.1\r\nx-tav-seqno: 5\r\n\r\n");
  m_txn.m_bAddStatusHeaders = false;
  ASSERT_TRUE(m_txn.SendResponseA(404, "gone away", m_pair.Server(), m_err, m_sErr));
  std::string s = m_pair.ReadResponse();
  EXPECT_EQ(s.rfind("HTTP/1.1 404 gone away\r\n", 0), 0u) << s;
  for (const char* psz : {"reason:", "x-tav-err:", "server-id:", "x-tav-seqno:"})
    EXPECT_EQ(s.find(psz), std::string::npos) << psz;
  EXPECT_NE(s.find("Content-Length: 0\r\n"), std::string::npos);
}

// The second request is there to show where the first response ends: if any of the 1000 body bytes
// were sent, they would stand before the 204 line.
TEST_F(HttpServerSend, HeadAnnouncesLengthWithoutBody) {
  Receive("HEAD /f HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n\r\n");
  m_txn.m_sSendBodyStrA = Tav(std::string(1000, 'x'));
  ASSERT_TRUE(m_txn.SendResponseA(200, "OK", m_pair.Server(), m_err, m_sErr));
  TavHttpServerTxn next;
  bool bEof = false;
  ASSERT_TRUE(next.ReceiveRequest(m_pair.Server(), nullptr, bEof, m_err, m_sErr));
  ASSERT_TRUE(next.SendResponseA(204, "", m_pair.Server(), m_err, m_sErr));
  std::string s = m_pair.ReadUntil("HTTP/1.1 204 No Content\r\n");
  EXPECT_NE(s.find("Content-Length: 1000\r\n"), std::string::npos);
  // Looking for a bare "x" works because neither request sends a sequence number or session; an
  // echoed "x-tav-" header would match too.
  EXPECT_EQ(s.find('x'), std::string::npos) << "a HEAD body leaked";
}

// Stored bodies on both sides of the sizes where the head and the first
// bytes of the body go out as one piece and the rest from the body itself:
// each arrives whole, in order, and the next response follows it intact.
TEST(HttpServerSendBody, StoredBodiesOfEverySizeArriveWhole) {
  // 49152 is 3 * 16384, the size from which the body is split, and 49151 lies just below it. 16383
  // is likewise one below 16384.
  const struct {
    const char* pszLabel;
    size_t nSize;
  } cases[] = {{"one byte", 1},
               {"below one record", 16383},
               {"just below split", 49151},
               {"split threshold", 49152},
               {"large", 80000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CServerTxnPair pair;
    pair.Send("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n");
    std::string sBody(c.nSize, '\0');
    // Steps of 7 through 26 letters give a, h, o, v, c and so on, repeating after 26 bytes. A
    // piece misplaced by 16384 bytes lands 4 steps off in that cycle, so it cannot pass for the
    // right one.
    for (size_t i = 0; i < sBody.size(); i++) sBody[i] = static_cast<char>('a' + (i * 7) % 26);
    TavHttpServerTxn txn;
    TavTermErr err;
    CStr sErr;
    bool bEof = false;
    ASSERT_TRUE(txn.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
    txn.m_sSendBodyStrA = Tav(sBody);
    ASSERT_TRUE(txn.SendResponseA(200, "OK", pair.Server(), err, sErr)) << Std(sErr);
    TavHttpServerTxn next;
    ASSERT_TRUE(next.ReceiveRequest(pair.Server(), nullptr, bEof, err, sErr)) << Std(sErr);
    next.m_sSendBodyStrA = "tail";
    ASSERT_TRUE(next.SendResponseA(200, "OK", pair.Server(), err, sErr)) << Std(sErr);
    // The body holds letters only, so the end of the second response is
    // found nowhere before it.
    const std::string s = pair.ReadUntil("\r\n\r\ntail");
    const size_t nHead = s.find("\r\n\r\n") + 4;
    ASSERT_NE(s.find("Content-Length: " + std::to_string(c.nSize) + "\r\n"), std::string::npos);
    // Has to hold before the cuts below, as `substr` throws when its start lies past the end.
    ASSERT_GE(s.size(), nHead + c.nSize);
    // Compared as a bool so that a failure prints one short message and not two texts of up to
    // 80000 letters.
    EXPECT_TRUE(s.compare(nHead, c.nSize, sBody) == 0) << "body bytes differ";
    const std::string sSecond = s.substr(nHead + c.nSize);
    EXPECT_EQ(sSecond.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << sSecond.substr(0, 80);
    EXPECT_EQ(sSecond.substr(sSecond.size() - 4), "tail");
  }
}

// In this mode `SendResponseA` sends the head, `SendBodyStrByStr` adds the data and
// `SendBodyClose` ends it, in that order. A length of -2 selects chunking: 10 bytes go out under
// the hexadecimal size "a", and the close adds the "0" chunk.
TEST_F(HttpServerSend, CallSequenceBodies) {
  Receive("GET / HTTP/1.1\r\n\r\n");
  m_txn.m_eSendBodyMode = TavBody_CallSeq;
  m_txn.m_nSendContentLength = -2;
  ASSERT_TRUE(m_txn.SendResponseA(200, "OK", m_pair.Server(), m_err, m_sErr));
  ASSERT_TRUE(m_txn.SendBodyStrByStr("0123456789", 10, m_pair.Server(), m_err, m_sErr));
  ASSERT_TRUE(m_txn.SendBodyClose(m_pair.Server(), m_err, m_sErr));
  std::string s = m_pair.ReadUntil("0\r\n\r\n");
  EXPECT_NE(Head(s).find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_EQ(Head(s).find("Content-Length"), std::string::npos);
  EXPECT_EQ(Body(s), "a\r\n0123456789\r\n0\r\n\r\n");

  TavHttpServerTxn byLength;
  byLength.m_bRecvBodyDone = true;  // answers no request of its own
  byLength.m_eSendBodyMode = TavBody_CallSeq;
  // Must equal the total of the calls that follow, here 3 + 3, because the head announces it
  // before any data is known.
  byLength.m_nSendContentLength = 6;
  ASSERT_TRUE(byLength.SendResponseA(200, "OK", m_pair.Server(), m_err, m_sErr));
  ASSERT_TRUE(byLength.SendBodyStrByStr("abc", 3, m_pair.Server(), m_err, m_sErr));
  ASSERT_TRUE(byLength.SendBodyStrByStr("def", 3, m_pair.Server(), m_err, m_sErr));
  ASSERT_TRUE(byLength.SendBodyClose(m_pair.Server(), m_err, m_sErr));
  s = m_pair.ReadResponse();
  EXPECT_NE(Head(s).find("Content-Length: 6\r\n"), std::string::npos);
  EXPECT_EQ(Body(s), "abcdef");
  // Sent bytes include the head, not just the 6 bytes of body.
  EXPECT_EQ(byLength.m_nSentBytes, static_cast<int64_t>(s.size()));
}

// Inflates one complete gzip stream in a single call, so the result must fit the 65536-byte
// buffer; the tests here need 4000 at most. Return codes are not looked at: a damaged stream shows
// up as text that differs from the expected body.
std::string Gunzip(const std::string& s) {
  z_stream z = {};
  // 15 is the largest window size, and adding 16 makes zlib expect a gzip wrapper instead of its
  // own.
  inflateInit2(&z, 16 + 15);
  std::string sOut(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(sOut.data());
  z.avail_out = static_cast<uInt>(sOut.size());
  inflate(&z, Z_FINISH);
  sOut.resize(z.total_out);
  inflateEnd(&z);
  return sOut;
}

// `ZipStoredResponse` is called directly, without a connection, on a request header filled in by
// hand. Compression starts at 256 bytes and needs "gzip" among the accepted codings, in any letter
// case and with a weight other than 0.
TEST(HttpServerSendZip, GzipOnlyWhenOffered) {
  const struct {
    const char* pszLabel;
    const char* pszAccept;
    int nLen;
    bool bZip;
  } cases[] = {
      {"255 bytes stay plain", "gzip", 255, false},
      {"256 bytes compressed", "gzip", 256, true},
      {"deflate alone is not gzip", "deflate", 4000, false},
      {"gzip refused by q=0", "gzip;q=0, deflate", 4000, false},
      {"gzip in a list", "deflate, GZIP;q=0.5, br", 4000, true},
      {"nothing offered", "", 4000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavHttpServerTxn txn;
    txn.m_inHeaders.SetOutHeader("accept-encoding", c.pszAccept);
    std::string sBody(static_cast<size_t>(c.nLen), 'q');
    txn.m_sSendBodyStrA = Tav(sBody);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(txn.ZipStoredResponse(err, sErr)) << Std(sErr);
    // Header and body have to agree: a compressed body without the header, or a plain one with it,
    // would be unreadable for the client.
    EXPECT_EQ(txn.m_outHeaders.GetInHeader("content-encoding") == "gzip", c.bZip);
    std::string sGot = Std(txn.m_sSendBodyStrA);
    EXPECT_EQ(c.bZip ? Gunzip(sGot) : sGot, sBody);
  }
}

// The message has to reach the page as text. Characters are escaped once: escaping "&" after "<"
// would turn "&lt;" into "&amp;lt;".
TEST_F(HttpServerSend, ErrorPageEscapesMessage) {
  Receive("GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(m_txn.SendRespErrorWithHtmlA(404, "<script>alert('x')</script>&\"", m_pair.Server(),
                                           m_err, m_sErr));
  std::string s = m_pair.ReadResponse();
  EXPECT_EQ(
      Body(s),
      "<!doctype html><html lang=en><head></head><h2>Server says: &lt;script&gt;alert(&#39;x&#39;)"
      "&lt;/script&gt;&amp;&quot;</h2></html>\n");
  EXPECT_NE(Head(s).find("Content-Type: text/html\r\n"), std::string::npos);
  EXPECT_EQ(m_txn.m_respErr, TavTerr_NotFound);
}

TEST_F(HttpServerSend, HtmlPageAndReasonWithLineBreaks) {
  Receive("GET / HTTP/1.1\r\n\r\n");
  // The title is escaped but the body is inserted untouched, so a caller has to pass finished
  // markup there.
  ASSERT_TRUE(m_txn.SendRespHtml("T&C", "<p>hi</p>", m_pair.Server(), m_err, m_sErr));
  std::string s = m_pair.ReadResponse();
  EXPECT_EQ(Body(s),
            "<!doctype html><html><head><meta "
            "charset=utf-8><title>T&amp;C</title></head>\n<body>\n<p>hi</p>\n"
            "</body>\n</html>");
  TavHttpServerTxn second;
  second.m_bRecvBodyDone = true;
  TavTermErr err = TavTErr_Refused;
  // Carriage return and line feed each become "_", which gives "bad__Injected: 1" on the status
  // line. Left in, they would end that line and start a header of their own.
  ASSERT_TRUE(second.SendRespError(403, "bad\r\nInjected: 1", m_pair.Server(), err, m_sErr));
  s = m_pair.ReadResponse();
  EXPECT_EQ(s.rfind("HTTP/1.1 403 Forbidden (bad__Injected: 1)\r\n", 0), 0u) << s;
  EXPECT_NE(s.find("x-tav-err: 2\r\n"), std::string::npos);
  EXPECT_EQ(s.find("\r\nInjected"), std::string::npos);
}

// The limit itself is already too much: exactly 1073741824 bytes, 2^30, is refused. The check has
// to come before the head is written, so that the connection can still carry another response.
TEST_F(HttpServerSend, GiantBodyRefusedBeforeAnyByte) {
  Receive("GET / HTTP/1.1\r\n\r\n");
  // The length alone matters; the bytes are never touched.
  m_txn.m_sSendBodyStrA.GetBufferSetLength(static_cast<int>(kTavSrvMaxMemBody));
  EXPECT_FALSE(m_txn.SendResponseA(200, "OK", m_pair.Server(), m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "response body too long for one piece: 1073741824");
  EXPECT_EQ(m_err, TavTErr_Failure);
  m_txn.m_sSendBodyStrA.Empty();
  EXPECT_TRUE(m_pair.Server().IsSockConnected());
  TavHttpServerTxn other;
  other.m_bRecvBodyDone = true;
  ASSERT_TRUE(other.SendResponseA(500, "", m_pair.Server(), m_err, m_sErr));
  // The 500 line must be the first thing the client sees; any byte from the refused response would
  // stand before it.
  EXPECT_EQ(m_pair.ReadResponse().rfind("HTTP/1.1 500 Server Error\r\n", 0), 0u);
}

// The second argument of `SendRespChunk` is the position in the sequence: 0 sends the head and the
// first piece, 1 a further piece, 2 the end, and 3 is an error.
TEST_F(HttpServerSend, StoredChunkedPieces) {
  Receive("GET / HTTP/1.1\r\n\r\n");
  m_txn.m_sSendBodyStrA = "abc";
  ASSERT_TRUE(m_txn.SendRespChunk(m_pair.Server(), 0, m_err, m_sErr)) << Std(m_sErr);
  m_txn.m_sSendBodyStrA = "de";
  ASSERT_TRUE(m_txn.SendRespChunk(m_pair.Server(), 1, m_err, m_sErr));
  // "de" is still stored at this point, yet the closing call sends the "0" chunk alone, as the
  // expected body shows.
  ASSERT_TRUE(m_txn.SendRespChunk(m_pair.Server(), 2, m_err, m_sErr));
  EXPECT_FALSE(m_txn.SendRespChunk(m_pair.Server(), 3, m_err, m_sErr));
  EXPECT_EQ(Std(m_sErr), "SendRespChunk: bad nSeq");
  std::string s = m_pair.ReadUntil("0\r\n\r\n");
  EXPECT_EQ(Body(s), "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
}

// Read right after `SendResponseA`, so the tree must have made its report by the time that call
// returns.
std::string g_sLastStatus;
// Flattens one report into "level/stage|s1|...|s6" so that a single comparison covers it; the
// first string argument is left out.
void CaptureStatus(eLogLevel nLevel, QzConnectStage eStage, const CStr&, const CStr& s1,
                   const CStr& s2, const CStr& s3, const CStr& s4, const CStr& s5, const CStr& s6) {
  g_sLastStatus = std::to_string(nLevel) + "/" + std::to_string(static_cast<int>(eStage)) + "|" +
                  Std(s1) + "|" + Std(s2) + "|" + Std(s3) + "|" + Std(s4) + "|" + Std(s5) + "|" +
                  Std(s6);
}

// The fields after level and stage are user, client address, session, sequence number, target and
// outcome. The success comes as 3/60 and the 404 as 1/35, with the caller's reason added once more
// at the end. The first report leaves the session empty although the request sent one along with a
// user; the second has no user and shows "S2".
TEST_F(HttpServerSend, OutcomeReportedToTree) {
  g_server_tree_root.m_progress.m_pfnStatus = &CaptureStatus;
  Receive(
      "GET /path HTTP/1.1\r\nuser: u1\r\nx-tav-seqno: 3\r\nx-tav-session: S\r\n\r\nGET /p2 "
      "HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(m_txn.SendResponseA(200, "OK", m_pair.Server(), m_err, m_sErr));
  EXPECT_EQ(g_sLastStatus, "3/60|u1|127.0.0.1||3|/path|200-OK");
  TavHttpServerTxn next;
  bool bEof = false;
  ASSERT_TRUE(next.ReceiveRequest(m_pair.Server(), nullptr, bEof, m_err, m_sErr));
  next.m_sSessionA = "S2";
  ASSERT_TRUE(next.SendResponseA(404, "nope", m_pair.Server(), m_err, m_sErr));
  EXPECT_EQ(g_sLastStatus, "1/35||127.0.0.1|S2|0|/p2|404-Not Found (nope)-nope");
  // The callback sits in the global tree and would go on receiving reports from later tests.
  g_server_tree_root.m_progress.m_pfnStatus = nullptr;
}

// Hands a received message on as one to be sent: body, length and headers move over, but "Expect"
// and "X-Forwarded-For", which concern the incoming connection, stay behind.
TEST(HttpServerSendCopy, RecvToSendDropsHopHeaders) {
  TavHttpServerTxn src, dst;
  src.m_inHeaders.SetOutHeader("Expect", "100-continue");
  src.m_inHeaders.SetOutHeader("X-Forwarded-For", "1.2.3.4");
  src.m_inHeaders.SetOutHeader("X-Keep", "k");
  src.m_sRecvBodyStrA = "payload";
  src.m_nRecvContentLength = 7;
  // Set beforehand so that the reset to 0 by the copy can be seen.
  dst.m_nSendValue = 9;
  TavSrvTxnCopyRecvToSend(dst, src);
  EXPECT_EQ(Std(dst.m_sSendBodyStrA), "payload");
  EXPECT_EQ(dst.m_nSendContentLength, 7);
  EXPECT_EQ(dst.m_nSendValue, 0);
  EXPECT_EQ(dst.m_outHeaders.GetCount(), 1u);
  EXPECT_EQ(Std(dst.m_outHeaders.GetInHeader("x-keep")), "k");
}

}  // namespace
