// http-recv-headers-test.cpp: header blocks read from a loopback socket and
// from strings, valid and invalid apart, the joining of repeated headers
// and the Content-Range parsers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/net/tests/socket-test-peer.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::S;

// The length goes along explicitly, so the result does not depend on a terminating NUL inside `s`.
// The cast means a text must stay within the range of int.
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// name "=" value "|" of every entry in collection order, straight from the
// records (the collection's own dump hides secret values).
std::string Dump(const CTavHttpHeaders& headers) {
  // The expected dumps rely on the collection's order: entries come sorted by their lower-case
  // key, and of two entries with an equal key the later one comes first. An empty collection gives
  // an empty string.
  std::string s;
  // GetNext returns the entry at `pos` and moves `pos` on, so the loop has no step of its own and
  // ends when `pos` becomes null.
  for (__POSITION* pos = headers.GetHeadPosition(); pos;) {
    const CTavHttpHeaders::CPair* pPair = headers.GetNext(pos);
    s += S(pPair->m_value.m_sNameA) + "=" + S(pPair->m_value.m_sValueA) + "|";
  }
  return s;
}

// Each line has a name of its own (H0, H1, ...), so no two are joined and the entry count equals
// the line count. Lines(500) is the most a head may hold; Lines(501) is one too many.
std::string Lines(int nCount) {
  std::string s;
  for (int i = 0; i < nCount; ++i) s += "H" + std::to_string(i) + ": v\r\n";
  return s;
}

// The results of one socket read.
struct CRead {
  bool bOk = false;
  // -1 stands for no length given and -2 for a chunked body; other results are the Content-Length
  // itself. The start value 0 is neither mark, so a test that expects -1 or -2 also proves that
  // the reader wrote the field.
  int64_t nBodyLen = 0;
  CTavHttpHeaders headers;
  CStr sFirst;
  bool bClose = false;
  // Set when the peer closes before sending any byte of a head, which counts as success and not as
  // an error.
  bool bEnd = false;
  // Counts the bytes of the head as sent, line ends and the final empty line included.
  int64_t nBytes = 0;
  TavTermErr err;
  CStr sErr;
};

// Holds one connection between a loopback peer and the socket under test. Both ends are driven
// from the same thread: a test first sends through `m_fd`, the bytes wait in the socket buffers,
// and then the reader takes them from `m_sock`.
class HttpRecvHeaderTest : public ::testing::Test {
 protected:
  // Also called by hand from test bodies: each call connects `m_sock` anew and points `m_fd` at
  // the new connection, so a case does not see bytes that an earlier one left unread.
  void SetUp() override {
    ASSERT_TRUE(m_sock.ConnectSock("127.0.0.1", "", m_peer.Port(), "", false, false, 0, 5, 30, 30,
                                   nullptr, m_err, m_sErr))
        << S(m_sErr);
    // Connecting first and accepting afterwards works on one thread, because the system completes
    // a connection to a listening socket without waiting for the accept.
    m_fd = m_peer.Accept();
  }
  // The peer sends `sHead` and, with `bClose`, closes; then one read.
  void SendRead(const std::string& sHead, bool bClose, CRead& r) {
    zemo::test::SendAll(m_fd, sHead);
    // The close follows the send, so the reader first gets all of `sHead` and only then meets the
    // end of the connection.
    if (bClose) m_peer.Close(m_fd);
    Read(r);
  }
  // Runs the response reader. Nothing in `r` is reset here, so the tests hand in a fresh CRead for
  // each head and what it holds afterwards belongs to that head alone.
  void Read(CRead& r) {
    r.bOk = vHttpRecvHeader(m_sock, r.nBodyLen, r.headers, r.sFirst, r.bClose, r.bEnd, r.nBytes,
                            r.err, r.sErr);
  }

  zemo::test::CLoopbackPeer m_peer;
  vSocket m_sock;
  // The peer's end of the current connection, replaced by every SetUp.
  int m_fd = -1;
  // Errors of connecting and of direct reads from `m_sock`; a head's own errors go into its CRead.
  TavTermErr m_err;
  CStr m_sErr;
};

struct CValidCase {
  const char* pszLabel;
  std::string sHead;  // after the first line, without the final empty line
  int64_t nBodyLen;
  bool bClose;
  // Headers that steer the framing or the connection are missing from it, because the reader turns
  // them into nBodyLen and bClose. "CONTENT-length: 3" between other lines therefore gives a
  // length of 3 and no entry.
  std::string sDump;
};

const std::vector<CValidCase>& ValidSocketCases() {
  // The rules to notice: blanks and tabs are trimmed at the ends of a value but kept inside it;
  // "close" counts as a whole token, so "keep-alive, close" sets bClose and "closed, upgrade" does
  // not; repeats are joined with "; " under the first spelling of the name, while Set-Cookie and
  // Cookie lines each keep an entry. With a=1 sent before b=2, the dump shows b=2 first.
  static const std::vector<CValidCase> cases = {
      {"plain, value trimmed", "Host: a\r\nX-A: \t v w \t\r\n", -1, false, "Host=a|X-A=v w|"},
      {"length with a blank after it", "Content-Length: 12 \r\n", 12, false, ""},
      {"empty length", "Content-Length:\r\n", 0, false, ""},
      {"largest length", "Content-Length: 9223372036854775807\r\n", INT64_MAX, false, ""},
      {"chunked in capitals", "Transfer-Encoding: CHUNKED\r\n", -2, false, ""},
      {"other coding ignored", "Transfer-Encoding: gzip, chunked\r\n", -1, false, ""},
      {"close in capitals", "Connection: CLOSE\r\n", -1, true, ""},
      {"proxy close", "Proxy-Connection: close\r\n", -1, true, ""},
      {"close in a token list", "Connection: keep-alive, close\r\n", -1, true, ""},
      {"a token that only begins with close", "Connection: closed, upgrade\r\n", -1, false, ""},
      {"repeats joined, first name kept", "X-N: 1\r\nx-n: 2\r\nX-n: 3\r\n", -1, false,
       "X-N=1; 2; 3|"},
      {"set-cookie lines stay apart", "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n", -1, false,
       "Set-Cookie=b=2|Set-Cookie=a=1|"},
      {"cookie lines stay apart", "cookie: a\r\nCookie: b\r\n", -1, false, "Cookie=b|cookie=a|"},
      {"nothing after the colon", "X-E:\r\n", -1, false, "X-E=|"},
      {"names keep the case they came in", "x-low: 1\r\nX-Mixed: 2\r\nCONTENT-length: 3\r\n", 3,
       false, "x-low=1|X-Mixed=2|"},
      {"framing names only begin alike", "Connections: close\r\nContent-Lengths: x\r\n", -1, false,
       "Connections=close|Content-Lengths=x|"},
      {"token punctuation and DEL", "!#$%&*+-.^_|~\x7f: v\r\n", -1, false, "!#$%&*+-.^_|~\x7f=v|"},
      {"bare line feeds", "A: b\n", -1, false, "A=b|"},
      {"500 header lines", Lines(500), -1, false, ""},
  };
  return cases;
}

// All cases run over one connection, so each also checks the one before it: a head not consumed to
// its last byte would leave remains in front of the next first line.
TEST_F(HttpRecvHeaderTest, ValidHeadsGiveTheirResults) {
  for (const CValidCase& c : ValidSocketCases()) {
    SCOPED_TRACE(c.pszLabel);
    const std::string sMsg = "HTTP/1.1 200 OK\r\n" + c.sHead + "\r\n";
    CRead r;
    SendRead(sMsg, false, r);
    // A failed read leaves the shared connection at an unknown place, so the test ends here and
    // does not go on to the next case.
    ASSERT_TRUE(r.bOk) << S(r.sErr);
    EXPECT_EQ("HTTP/1.1 200 OK", S(r.sFirst));
    EXPECT_EQ(c.nBodyLen, r.nBodyLen);
    EXPECT_EQ(c.bClose, r.bClose);
    EXPECT_FALSE(r.bEnd);
    EXPECT_EQ(static_cast<int64_t>(sMsg.size()), r.nBytes);
    // The case with 500 lines is told by its first name, H0. It has no dump in the table, so its
    // entries are counted instead.
    if (c.sHead.rfind("H0:", 0) == 0) {
      EXPECT_EQ(500u, r.headers.GetCount());
    } else {
      EXPECT_EQ(c.sDump, Dump(r.headers));
    }
  }
}

struct CInvalidCase {
  const char* pszLabel;
  // The final empty line is part of the text here, unlike in CValidCase, so a case has full
  // control over its line ends.
  std::string sHead;  // after the first line
  // Compared with the numeric value of the reader's error kind.
  int nKind;
  std::string sErr;
};

// A bad character in a name ends what the message quotes: "Bad Name" yields "Bad", and an empty
// name yields nothing. That is also why a credential line without a colon shows just its name,
// since the blank or tab after it is the bad character. Equal repeated lengths are refused like
// differing ones, and 9223372036854775808 is one more than the largest length accepted.
const std::vector<CInvalidCase>& InvalidSocketCases() {
  static const std::vector<CInvalidCase> cases = {
      {"folded continuation", "A: b\r\n  c\r\n\r\n", 9, "Bad HTTP Req header line char: "},
      {"blank in name", "Bad Name: x\r\n\r\n", 9, "Bad HTTP Req header line char: Bad"},
      {"separator in name", "A@b: x\r\n\r\n", 9, "Bad HTTP Req header line char: A"},
      {"non-ASCII in name", "A\xe9: x\r\n\r\n", 9, "Bad HTTP Req header line char: A"},
      {"control in name", "A\x01: x\r\n\r\n", 9, "Bad HTTP Req header line char: A"},
      {"empty name", ": x\r\n\r\n", 9, "Bad HTTP Req header line char: "},
      {"no colon", "NoColon\r\n\r\n", 9, "Bad HTTP Req header line no colon: NoColon"},
      {"no colon, credential not quoted", "Authorization Basic c2VjcmV0\r\n\r\n", 9,
       "Bad HTTP Req header line char: Authorization"},
      {"no colon, cookie not quoted", "Set-Cookie\tsid=s3cr3t\r\n\r\n", 9,
       "Bad HTTP Req header line char: Set-Cookie"},
      {"CR without LF", "A: b\rc\r\n\r\n", 9, "No LF after CR at the end of line of HTTP header"},
      {"second length", "Content-Length: 1\r\nContent-Length: 1\r\n\r\n", 9,
       "Duplicate Content-Length line in HTTP header"},
      {"two numbers", "Content-Length: 1 2\r\n\r\n", 9, "Bad Content-Length HTTP header: 1 2"},
      {"negative length", "Content-Length: -1\r\n\r\n", 9, "Bad Content-Length HTTP header: -1"},
      {"length overflows", "Content-Length: 9223372036854775808\r\n\r\n", 9,
       "Bad Content-Length HTTP header: 9223372036854775808"},
      {"huge length", "Content-Length: 99999999999999999999999\r\n\r\n", 9,
       "Bad Content-Length HTTP header: 99999999999999999999999"},
      {"length then chunked", "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n", 9,
       "Both Content-Length and Transfer-Encoding in HTTP header"},
      {"chunked then length", "Transfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n", 9,
       "Both Content-Length and Transfer-Encoding in HTTP header"},
      {"other coding and length", "Transfer-Encoding: gzip\r\nContent-Length: 10\r\n\r\n", 9,
       "Both Content-Length and Transfer-Encoding in HTTP header"},
      {"501 header lines", Lines(501) + "\r\n", 9, "More than 500 HTTP headers"},
      {"line too long", "A: " + std::string(32766, 'x') + "\r\n\r\n", 9,
       "vHttpRecvHeader: HTTP header line too long at 32768 chars"},
  };
  return cases;
}

// Each case on a fresh connection: a failed read leaves the rest of the
// head unread.
TEST_F(HttpRecvHeaderTest, MalformedHeadsFailWithTheirTexts) {
  for (const CInvalidCase& c : InvalidSocketCases()) {
    SCOPED_TRACE(c.pszLabel);
    SetUp();
    CRead r;
    SendRead("GET / HTTP/1.1\r\n" + c.sHead, false, r);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(c.nKind, static_cast<int>(r.err));
    EXPECT_EQ(c.sErr, S(r.sErr));
    // The two secret texts stand in one case each, but the check runs for all of them. It would
    // still fail if somebody changed an expected message so that it quotes the secret.
    EXPECT_EQ(std::string::npos, S(r.sErr).find("c2VjcmV0"));
    EXPECT_EQ(std::string::npos, S(r.sErr).find("s3cr3t"));
  }
}

// The limit covers the whole line without its line end: "A: " is 3 characters, and 3 + 32765 =
// 32768 still passes. The "line too long" case has one more x, which makes 32769, and fails.
TEST_F(HttpRecvHeaderTest, LongestLineIsAccepted) {
  CRead r;
  SendRead("GET / HTTP/1.1\r\nA: " + std::string(32765, 'x') + "\r\n\r\n", false, r);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  // Lookup goes by the lower-case key, so "a" finds the header sent as "A".
  EXPECT_EQ(32765, r.headers.GetInHeader("a").GetLength());
}

// The socket reader does not skip empty lines before the first line, whereas
// vHttpParseStringHeaders does.
TEST_F(HttpRecvHeaderTest, EmptyLineFirstFails) {
  CRead r;
  SendRead("\r\nGET / HTTP/1.1\r\n\r\n", false, r);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(9, static_cast<int>(r.err));
  EXPECT_EQ("No HTTP Request-Line/Status-Line received", S(r.sErr));
}

// Success with bEnd set lets a caller tell a connection that ended between heads from one that
// broke off inside a head.
TEST_F(HttpRecvHeaderTest, CloseBeforeAnyByteIsAnIdleEnd) {
  CRead r;
  SendRead("", true, r);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_TRUE(r.bEnd);
  EXPECT_TRUE(r.sFirst.IsEmpty());
  EXPECT_EQ(0, r.nBytes);
  EXPECT_EQ(-1, r.nBodyLen);
}

// The three cuts fall inside the first line, after it and after a header line. One received byte
// is enough to turn the end of the connection from an idle end into an error.
TEST_F(HttpRecvHeaderTest, CloseInsideTheHeadFails) {
  for (const char* pszHead : {"GET", "GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nA: b\r\n"}) {
    SCOPED_TRACE(pszHead);
    SetUp();
    CRead r;
    SendRead(pszHead, true, r);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(4, static_cast<int>(r.err));
    EXPECT_EQ("socket EOF while receiving HTTP header", S(r.sErr));
  }
}

// Two pipelined requests: the first read must stop at its empty line and
// leave the second request (and its body) to the next reader.
TEST_F(HttpRecvHeaderTest, ReadsExactlyOneHead) {
  zemo::test::SendAll(m_fd,
                      "POST /a HTTP/1.1\r\nContent-Length: 4\r\n\r\nbodyGET /b HTTP/1.1\r\n\r\n");
  // Nothing is left of the first request's length in the second result, which must be -1 although
  // the first one was 4.
  CRead r1;
  Read(r1);
  ASSERT_TRUE(r1.bOk) << S(r1.sErr);
  EXPECT_EQ(4, r1.nBodyLen);
  char ach[4];
  // The body has to be taken off the connection between the two heads. Without this the second
  // Read would start at "body" and return "bodyGET /b HTTP/1.1" as its first line.
  ASSERT_TRUE(m_sock.RecvBuf(ach, 4, m_err, m_sErr)) << S(m_sErr);
  // `ach` has no terminating NUL, hence the explicit length.
  EXPECT_EQ("body", std::string(ach, 4));
  CRead r2;
  Read(r2);
  ASSERT_TRUE(r2.bOk) << S(r2.sErr);
  EXPECT_EQ("GET /b HTTP/1.1", S(r2.sFirst));
  EXPECT_EQ(-1, r2.nBodyLen);
}

// Heads that follow each other on one connection, each read into a fresh
// collection, as the server does: a header's name, case and value are the
// ones of its own head, whatever the one before it held.
TEST_F(HttpRecvHeaderTest, HeadersThatChangeBetweenHeadsOfOneConnection) {
  // In the third head both spellings share the key "x-seq", so its two lines become one entry,
  // "X-SEQ=3; 4", named after the first line. The fourth head has no headers and must come out
  // empty, although the memory of three others lies right before it.
  const struct {
    std::string sHead;
    std::string sDump;
    // The lower-case keys in collection order, each followed by a blank.
    std::string sKeys;
  } kHeads[] = {
      {"GET /1 HTTP/1.1\r\nX-Seq: 1\r\nUser: alice\r\n\r\n", "User=alice|X-Seq=1|", "user x-seq "},
      {"GET /2 HTTP/1.1\r\nx-seq: 2\r\nX-New: n\r\n\r\n", "X-New=n|x-seq=2|", "x-new x-seq "},
      {"GET /3 HTTP/1.1\r\nX-SEQ: 3\r\nX-Seq: 4\r\n\r\n", "X-SEQ=3; 4|", "x-seq "},
      {"GET /4 HTTP/1.1\r\n\r\n", "", ""},
  };
  std::string sAll;
  for (const auto& h : kHeads) sAll += h.sHead;
  // All heads are sent before the first read, so a reader that took more than its own head would
  // spoil the next one.
  zemo::test::SendAll(m_fd, sAll);
  for (const auto& h : kHeads) {
    SCOPED_TRACE(h.sHead);
    CRead r;
    Read(r);
    ASSERT_TRUE(r.bOk) << S(r.sErr);
    EXPECT_EQ(h.sDump, Dump(r.headers));
    std::string sKeys;
    for (__POSITION* pos = r.headers.GetHeadPosition(); pos;)
      sKeys += S(r.headers.GetNext(pos)->m_key) + " ";
    EXPECT_EQ(h.sKeys, sKeys);
  }
}

// The same heads read under the request rules with the connection's memo
// of its last head: each reads as without it; a line that comes again with
// the same name and value takes the last head's strings (one buffer), a
// changed value is a string of its own, and a credential is never kept.
TEST_F(HttpRecvHeaderTest, HeadMemoReusesRepeatedLinesAndReadsTheSame) {
  // The second head swaps User-Agent and X-Seq, so reuse must not depend on a line keeping its
  // place. The third changes the case of a name and repeats X-Seq, so the joined value "2; 3" has
  // to be built although its first part was in the head before.
  const std::string kHeads[] = {
      "GET /1 HTTP/1.1\r\nUser-Agent: ua1\r\nX-Seq: 1\r\nAuthorization: Digest "
      "a=1\r\nX-Tav-Session: t\r\n\r\n",
      "GET /2 HTTP/1.1\r\nX-Seq: 2\r\nUser-Agent: ua1\r\nAuthorization: Digest "
      "a=1\r\nX-Tav-Session: t\r\n\r\n",
      "GET /3 HTTP/1.1\r\nuser-agent: ua1\r\nX-Seq: 2\r\nX-Seq: 3\r\n\r\n",
  };
  std::string sAll;
  for (const std::string& s : kHeads) sAll += s;
  zemo::test::SendAll(m_fd, sAll);
  // One memo serves all three reads; it is the only thing handed from one head to the next.
  CTavHttpHeadMemo memo;
  // All three results stay alive until the end because the test compares buffers. Had an earlier
  // string been freed, a new one could land at the same address and look shared.
  CRead r[3];
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(kHeads[i]);
    int nRefuse = 0;
    r[i].bOk = vHttpRecvRequestHeader(m_sock, r[i].nBodyLen, r[i].headers, r[i].sFirst, r[i].bClose,
                                      r[i].bEnd, r[i].nBytes, nRefuse, r[i].err, r[i].sErr, nullptr,
                                      &memo);
    ASSERT_TRUE(r[i].bOk) << S(r[i].sErr);
    EXPECT_EQ(static_cast<int64_t>(kHeads[i].size()), r[i].nBytes);
    // Checked after every head, since the memo's lines change with each read.
    for (const CTavHttpHeadMemo::CLine& line : memo.m_last)
      EXPECT_FALSE(TavIsSecretHttpHeader(line.sKey)) << "a secret was kept: " << S(line.sKey);
  }
  EXPECT_EQ("Authorization=Digest a=1|User-Agent=ua1|X-Seq=1|X-Tav-Session=t|", Dump(r[0].headers));
  EXPECT_EQ("Authorization=Digest a=1|User-Agent=ua1|X-Seq=2|X-Tav-Session=t|", Dump(r[1].headers));
  EXPECT_EQ("user-agent=ua1|X-Seq=2; 3|", Dump(r[2].headers));
  // Gives the value's buffer, so the comparisons below are about identity and not about text. The
  // key must be in lower case and present, because the result of Lookup is dereferenced unchecked.
  const auto Value = [](const CRead& read, const char* pszKey) {
    return read.headers.Lookup(pszKey)->m_sValueA.GetRawString();
  };
  EXPECT_EQ(Value(r[0], "user-agent"), Value(r[1], "user-agent"));  // the same line again
  EXPECT_NE(Value(r[0], "x-seq"), Value(r[1], "x-seq"));            // a new value
  // Both values read "Digest a=1", yet the buffers differ: a secret header is not kept in the
  // memo, so the second head makes its own string.
  EXPECT_NE(Value(r[0], "authorization"), Value(r[1], "authorization"));
  EXPECT_NE(Value(r[1], "user-agent"), Value(r[2], "user-agent"));  // the name's case changed
  // Sharing the old line would have brought back the old spelling "User-Agent".
  EXPECT_EQ("user-agent", S(r[2].headers.Lookup("user-agent")->m_sNameA));
}

// The memo under the response rules (a client's connection): bare line
// feeds, a line moved to another place, a repeated value taken over.
TEST_F(HttpRecvHeaderTest, HeadMemoUnderTheResponseRules) {
  // X-B moves from second to first place and keeps its value, so its buffer is shared. X-A changes
  // from 1 to 2. The line ends differ between the heads, which must not hinder the reuse.
  zemo::test::SendAll(m_fd,
                      "HTTP/1.1 200 OK\nX-A: 1\nX-B: b\nContent-Length: 0\n\n"
                      "HTTP/1.1 200 OK\r\nX-B: b\r\nX-A: 2\r\nContent-Length: 3\r\n\r\n");
  CTavHttpHeadMemo memo;
  CRead r[2];
  for (CRead& read : r) {
    read.bOk = vHttpRecvHeader(m_sock, read.nBodyLen, read.headers, read.sFirst, read.bClose,
                               read.bEnd, read.nBytes, read.err, read.sErr, &memo);
    ASSERT_TRUE(read.bOk) << S(read.sErr);
  }
  EXPECT_EQ("X-A=1|X-B=b|", Dump(r[0].headers));
  EXPECT_EQ("X-A=2|X-B=b|", Dump(r[1].headers));
  // A length of 0 is a result of its own, distinct from -1 for no length, and it is not carried
  // over into the second head.
  EXPECT_EQ(0, r[0].nBodyLen);
  EXPECT_EQ(3, r[1].nBodyLen);
  EXPECT_EQ(r[0].headers.Lookup("x-b")->m_sValueA.GetRawString(),
            r[1].headers.Lookup("x-b")->m_sValueA.GetRawString());
}

struct CRequestRuleCase {
  const char* pszLabel;
  std::string sHead;  // the whole head, empty line included
  // Refused cases carry a 0 here that is not compared.
  int64_t nBodyLen;   // when accepted
  // Otherwise the HTTP status to answer with: 400 for malformed framing, 413 for a length beyond
  // the range, 431 for too many or too large headers, 501 for a coding that is not implemented.
  int nRefuse;        // 0: accepted
  std::string sErr;   // when refused
};

// The server's reader frames requests strictly: codings, empty lengths and
// bare line feeds that the response rules let pass are refused, each with
// the status that answers it.
TEST_F(HttpRecvHeaderTest, RequestRulesRefuseAmbiguousFraming) {
  const std::string sRl = "POST / HTTP/1.1\r\n";
  // A single line with it has 30007 characters and passes the line limit, so the refusal of three
  // such lines can only come from the joined size, 3 * 30000 + 2 * 2 = 90004.
  const std::string sBig(30000, 'j');
  // Chunked must come last and just once. "gzip, chunked" is well formed but not implemented,
  // hence 501; "chunked, gzip" and "chunked, chunked" are malformed, hence 400. Several
  // Transfer-Encoding lines are judged as one list joined with ", ", so splitting the codings over
  // lines gives the same answer. Empty list elements are passed over, but a value with no coding
  // at all is refused. A list such as "5, 5" is no valid length even though its numbers agree.
  const std::vector<CRequestRuleCase> cases = {
      {"chunked", sRl + "Transfer-Encoding: chunked\r\n\r\n", -2, 0, ""},
      {"chunked in capitals", sRl + "Transfer-Encoding: Chunked\r\n\r\n", -2, 0, ""},
      {"empty list element", sRl + "Transfer-Encoding: , chunked\r\n\r\n", -2, 0, ""},
      {"a length", sRl + "Content-Length: 7\r\n\r\n", 7, 0, ""},
      {"gzip before chunked", sRl + "Transfer-Encoding: gzip, chunked\r\n\r\n", 0, 501,
       "Transfer-Encoding not implemented: gzip, chunked"},
      {"gzip line, chunked line",
       sRl + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", 0, 501,
       "Transfer-Encoding not implemented: gzip, chunked"},
      {"chunked twice", sRl + "Transfer-Encoding: chunked, chunked\r\n\r\n", 0, 400,
       "Bad Transfer-Encoding in HTTP request: chunked, chunked"},
      {"chunked line twice",
       sRl + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 0, 400,
       "Bad Transfer-Encoding in HTTP request: chunked, chunked"},
      {"chunked not last", sRl + "Transfer-Encoding: chunked, gzip\r\n\r\n", 0, 400,
       "Bad Transfer-Encoding in HTTP request: chunked, gzip"},
      {"look-alike", sRl + "Transfer-Encoding: xchunked\r\n\r\n", 0, 400,
       "Bad Transfer-Encoding in HTTP request: xchunked"},
      {"identity", sRl + "Transfer-Encoding: identity\r\n\r\n", 0, 400,
       "Bad Transfer-Encoding in HTTP request: identity"},
      {"chunked with a parameter", sRl + "Transfer-Encoding: chunked;q=1\r\n\r\n", 0, 400,
       "Bad Transfer-Encoding in HTTP request: chunked;q=1"},
      {"empty coding", sRl + "Transfer-Encoding:\r\n\r\n", 0, 400,
       "Bad Transfer-Encoding in HTTP request: "},
      {"length and coding", sRl + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 0, 400,
       "Both Content-Length and Transfer-Encoding in HTTP header"},
      {"empty length", sRl + "Content-Length:\r\n\r\n", 0, 400, "Bad Content-Length HTTP header: "},
      {"differing lengths", sRl + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 0, 400,
       "Duplicate Content-Length line in HTTP header"},
      {"length list", sRl + "Content-Length: 5, 5\r\n\r\n", 0, 400,
       "Bad Content-Length HTTP header: 5, 5"},
      {"length beyond 64 bits", sRl + "Content-Length: 99999999999999999999\r\n\r\n", 0, 413,
       "Bad Content-Length HTTP header: 99999999999999999999"},
      {"bare LF after the request line", "POST / HTTP/1.1\nHost: a\r\n\r\n", 0, 400,
       "Bare LF at the end of line of HTTP header"},
      {"bare LF after a header", sRl + "Host: a\n\r\n", 0, 400,
       "Bare LF at the end of line of HTTP header"},
      {"bare LF as the empty line", sRl + "Host: a\r\n\n", 0, 400,
       "Bare LF at the end of line of HTTP header"},
      {"CR CR LF", sRl + "Host: a\r\r\n\r\n", 0, 400,
       "No LF after CR at the end of line of HTTP header"},
      {"501 lines", sRl + Lines(501) + "\r\n", 0, 431, "More than 500 HTTP headers"},
      {"joined value too long",
       sRl + "X-Dup: " + sBig + "\r\nX-Dup: " + sBig + "\r\nX-Dup: " + sBig + "\r\n\r\n", 0, 431,
       "HTTP header X-Dup too long when joined"},
  };
  for (const CRequestRuleCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    SetUp();
    zemo::test::SendAll(m_fd, c.sHead);
    CRead r;
    // Starts at -1 so that an accepted request also proves that the reader writes the 0.
    int nRefuse = -1;
    r.bOk = vHttpRecvRequestHeader(m_sock, r.nBodyLen, r.headers, r.sFirst, r.bClose, r.bEnd,
                                   r.nBytes, nRefuse, r.err, r.sErr);
    EXPECT_EQ(c.nRefuse, nRefuse);
    if (c.nRefuse == 0) {
      ASSERT_TRUE(r.bOk) << S(r.sErr);
      EXPECT_EQ(c.nBodyLen, r.nBodyLen);
      continue;
    }
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(9, static_cast<int>(r.err));
    EXPECT_EQ(c.sErr, S(r.sErr));
  }
}

// The response rules keep what clients relied on, but bound joined values
// the same way.
TEST_F(HttpRecvHeaderTest, JoinedValuesAreBoundedForResponsesToo) {
  // Each line has 20005 characters, well within the line limit, so only the joined value can grow
  // too long.
  const std::string sPart(20000, 'v');
  std::string sHead = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 3; ++i) sHead += "Via: " + sPart + "\r\n";
  CRead r;
  SendRead(sHead + "\r\n", false, r);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  // Three values and two separators "; " make 60004 characters, which are accepted. The fourth
  // line below would bring the value to 80006.
  EXPECT_EQ(3 * 20000 + 2 * 2, r.headers.GetInHeader("via").GetLength());
  SetUp();
  CRead r2;
  SendRead(sHead + "Via: " + sPart + "\r\n\r\n", false, r2);
  EXPECT_FALSE(r2.bOk);
  EXPECT_EQ(9, static_cast<int>(r2.err));
  EXPECT_EQ("HTTP header Via too long when joined", S(r2.sErr));
}

// Feeds the peer's bytes a few at a time, each piece just before the
// socket's next network read asks for more (the stop query comes first in
// every read), so the reader meets every possible cut.
class CFeedOnRead : public ICopyCallbacks {
 public:
  CFeedOnRead(int fd, std::string sData, size_t nPiece)
      : m_fd(fd), m_sData(std::move(sData)), m_nPiece(nPiece) {}
  // Sends at most one piece per query and returns false, which lets the read go on to fetch it.
  // Once everything is sent, the query does nothing more.
  bool cbShouldStop(TavTermErr&, CStr&) override {
    if (m_nPos < m_sData.size()) {
      const size_t n = std::min(m_nPiece, m_sData.size() - m_nPos);
      zemo::test::SendAll(m_fd, m_sData.substr(m_nPos, n));
      m_nPos += n;
    }
    return false;
  }

 private:
  int m_fd;
  std::string m_sData;
  size_t m_nPiece;
  // Bytes sent so far. It never passes the size of `m_sData`, since a piece is cut to what
  // remains, so substr stays in range.
  size_t m_nPos = 0;
};

// A head that arrives a few bytes at a time, CR and LF in separate
// arrivals, reads as it does in one piece, under both rules.
TEST_F(HttpRecvHeaderTest, LinesSplitAcrossArrivals) {
  // The first 34 bytes precede the q's, so a piece of 4096 bytes ends in the middle of X-Long,
  // while a piece of 1 byte parts every CR from its LF.
  const std::string sHead = "GET /x HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(5000, 'q') +
                            "\r\nX-N: 1\r\nx-n: 2\r\n\r\n";
  for (size_t nPiece : {size_t(1), size_t(2), size_t(7), size_t(4096)}) {
    for (bool bRequest : {false, true}) {
      SCOPED_TRACE(std::to_string(nPiece) + (bRequest ? " request" : " response"));
      SetUp();
      CFeedOnRead feed(m_fd, sHead, nPiece);
      // Set after SetUp, so that the pieces go to the new connection's `m_fd`, which `feed` took
      // when it was built.
      m_sock.SetCallbacks(&feed);
      CRead r;
      int nRefuse = 0;
      r.bOk = bRequest ? vHttpRecvRequestHeader(m_sock, r.nBodyLen, r.headers, r.sFirst, r.bClose,
                                                r.bEnd, r.nBytes, nRefuse, r.err, r.sErr)
                       : vHttpRecvHeader(m_sock, r.nBodyLen, r.headers, r.sFirst, r.bClose, r.bEnd,
                                         r.nBytes, r.err, r.sErr);
      // `m_sock` outlives `feed`, so the pointer is withdrawn before the assertion below, which
      // can leave the function.
      m_sock.SetCallbacks(nullptr);
      ASSERT_TRUE(r.bOk) << S(r.sErr);
      EXPECT_EQ("GET /x HTTP/1.1", S(r.sFirst));
      EXPECT_EQ(static_cast<int64_t>(sHead.size()), r.nBytes);
      EXPECT_EQ(5000, r.headers.GetInHeader("x-long").GetLength());
      EXPECT_EQ("1; 2", S(r.headers.GetInHeader("x-n")));
      EXPECT_EQ("a", S(r.headers.GetInHeader("host")));
    }
  }
  // A carriage return at the end of one arrival and a wrong byte at the
  // start of the next still fail.
  SetUp();
  // The request line takes 16 bytes and "A: b" with its CR takes 5, so a piece of 21 ends exactly
  // on the CR and the next one starts with "c".
  CFeedOnRead feed(m_fd, "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", 21);
  m_sock.SetCallbacks(&feed);
  CRead r;
  Read(r);
  m_sock.SetCallbacks(nullptr);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ("No LF after CR at the end of line of HTTP header", S(r.sErr));
}

// Asks for a stop at the first query, handing over the error kind and the text that the read is to
// report.
class CStopNow : public ICopyCallbacks {
 public:
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    err = TavTErr_UserStop;
    sErr = "stopped";
    return true;
  }
};

// The complete head is already waiting in the socket, yet the read must fail, because the stop
// query comes before the bytes are fetched.
TEST_F(HttpRecvHeaderTest, StopRequestEndsTheRead) {
  CStopNow stop;
  m_sock.SetCallbacks(&stop);
  CRead r;
  SendRead("GET / HTTP/1.1\r\n\r\n", false, r);
  m_sock.SetCallbacks(nullptr);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(TavTErr_UserStop, static_cast<TavErrType>(r.err));
  // Searched for and not compared as a whole, so the reader may put text around the callback's
  // message.
  EXPECT_NE(std::string::npos, S(r.sErr).find("stopped"));
}

// Four calls leave two entries: the second call is joined to the first because the keys agree in
// lower case, a null value still makes an entry, and an empty name makes none.
TEST(HttpAddHeaderValue, JoinsUnderTheLowerCaseKey) {
  CTavHttpHeaders headers;
  TavAddHeaderValue("WWW-Authenticate", "Basic realm=a", headers);
  TavAddHeaderValue("www-authenticate", "Digest realm=b", headers);
  TavAddHeaderValue("Other", nullptr, headers);
  TavAddHeaderValue("", "ignored", headers);
  ASSERT_EQ(2u, headers.GetCount());
  // "other" comes first although it was added later, because the order follows the keys.
  __POSITION* pos = headers.GetHeadPosition();
  EXPECT_EQ("other", S(headers.GetKeyAt(pos)));
  EXPECT_EQ("Other", S(headers.GetValueAt(pos).m_sNameA));
  // Called just to move `pos`; GetKeyAt and GetValueAt leave it where it is.
  headers.GetNext(pos);
  EXPECT_EQ("www-authenticate", S(headers.GetKeyAt(pos)));
  EXPECT_EQ("WWW-Authenticate", S(headers.GetValueAt(pos).m_sNameA));
  EXPECT_EQ("Basic realm=a; Digest realm=b", S(headers.GetValueAt(pos).m_sValueA));
}

// ---------------------------------------------------------------------------
// Heads held in strings

struct CStringCase {
  const char* pszLabel;
  std::string sText;
  std::string sFirst;
  int64_t nBodyLen;
  std::string sDump;
};

// The string parser is more lenient than the socket reader. It skips leading empty lines, takes
// the end of the text as the end of the head, does not check names, joins Cookie lines into one
// value and accepts an empty text. It has no result for closing, so Connection lines are simply
// left out of the collection. Lines after the first empty line are not read, which is why "After:
// x" is missing.
TEST(HttpParseStringHeaders, ValidTextsGiveTheirResults) {
  const std::vector<CStringCase> cases = {
      {"empty text", "", "", -1, ""},
      {"ends at the empty line",
       "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp\r\n\r\nAfter: x\r\n",
       "NOTIFY * HTTP/1.1", -1, "HOST=239.255.255.250:1900|NT=upnp|"},
      {"ends at the end of the text", "HTTP/1.1 200 OK\nA:  b \t", "HTTP/1.1 200 OK", -1, "A=b|"},
      {"CR at the very end", "X\r\nA: b\r", "X", -1, "A=b|"},
      {"leading empty lines skipped", "\r\n\r\nM-SEARCH * HTTP/1.1\r\nA: 1", "M-SEARCH * HTTP/1.1",
       -1, "A=1|"},
      {"cookies joined", "X\r\nCookie: a\r\ncookie: b\r\n", "X", -1, "Cookie=a; b|"},
      {"connection dropped", "X\r\nConnection: close\r\nProxy-Connection: close\r\n", "X", -1, ""},
      {"names not checked", "X\r\nBad Name: x\r\n", "X", -1, "Bad Name=x|"},
      {"length", "X\r\nContent-Length: 5\r\n", "X", 5, ""},
      {"chunked", "X\r\nTransfer-Encoding: Chunked\r\n", "X", -2, ""},
      {"longest line", "X\r\nA:" + std::string(32766, 'y'), "X", -1,
       "A=" + std::string(32766, 'y') + "|"},
  };
  for (const CStringCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStr sFirst;
    CTavHttpHeaders headers;
    // 0 is not the mark for a missing length, so the cases that expect -1 prove that the parser
    // sets it.
    int64_t nBodyLen = 0;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(vHttpParseStringHeaders(C(c.sText), sFirst, headers, nBodyLen, err, sErr))
        << S(sErr);
    EXPECT_EQ(c.sFirst, S(sFirst));
    EXPECT_EQ(c.nBodyLen, nBodyLen);
    EXPECT_EQ(c.sDump, Dump(headers));
  }
}

TEST(HttpParseStringHeaders, MalformedTextsFail) {
  // Every message starts with this prefix, so the table holds just what follows it.
  const std::string sPre = "vHttpParseStringHeaders: ";
  // A quoted line is made printable first: the control character becomes "&#1;", and what follows
  // the name Cookie is replaced by "[redacted]". 18446744073709551616 is 2 to the power of 64,
  // which would wrap to 0 in unsigned 64-bit arithmetic and so pass for an empty body. "A:" with
  // 32767 characters is 32769 long, one beyond the limit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"X\r\nNoColon\r\n", "Bad header line no colon: 'NoColon'"},
      {"X\r\nCookie sid=s3cr3t\r\n", "Bad header line no colon: 'Cookie [redacted]'"},
      {"X\r\nA\x01\r\n", "Bad header line no colon: 'A&#1;'"},
      {"X\r\nA: b\rc\r\n", "No LF after CR at the end of line of HTTP header"},
      {"X\r\rA: b\r\n", "No LF after CR at the end of line of HTTP header"},
      {"X\r\nA:" + std::string(32767, 'y'), "HTTP header line too long at 32768 chars"},
      {"X\r\nContent-Length: 1\r\nContent-Length: 2\r\n",
       "Duplicate Content-Length line in HTTP header"},
      {"X\r\nContent-Length: 1x\r\n", "Bad Content-Length HTTP header: 1x"},
      {"X\r\nContent-Length: 18446744073709551616\r\n",
       "Bad Content-Length HTTP header: 18446744073709551616"},
      {"X\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n",
       "Both Content-Length and Transfer-Encoding in HTTP header"},
  };
  for (const auto& [sText, sWant] : cases) {
    SCOPED_TRACE(sWant);
    CStr sFirst;
    CTavHttpHeaders headers;
    int64_t nBodyLen = 0;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(vHttpParseStringHeaders(C(sText), sFirst, headers, nBodyLen, err, sErr));
    EXPECT_EQ(TavTErr_Failure, static_cast<TavErrType>(err));
    EXPECT_EQ(sPre + sWant, S(sErr));
  }
}

// ---------------------------------------------------------------------------
// Content-Range

TEST(HttpContentRange, ValidRanges) {
  struct {
    const char* pszValue;
    // Both ends are inclusive, so "1233-1233/1234" is the single last byte. A total of "*" is
    // given as -1.
    int64_t nFrom, nTo, nTotal;
  } const cases[] = {
      {"bytes 0-499/1234", 0, 499, 1234},
      {"BYTES 0-499/*", 0, 499, -1},
      {"bytes 1233-1233/1234", 1233, 1233, 1234},
      {"bytes  7 - 9 /10", 7, 9, 10},
      {"bytes 0-9223372036854775806/9223372036854775807", 0, INT64_MAX - 1, INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszValue);
    // -5 is not a result of any case, so a value that was left unset shows.
    int64_t nFrom = -5, nTo = -5, nTotal = -5;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavParseFullContentRange(CStr(c.pszValue), nFrom, nTo, nTotal, err, sErr))
        << S(sErr);
    EXPECT_EQ(c.nFrom, nFrom);
    EXPECT_EQ(c.nTo, nTo);
    EXPECT_EQ(c.nTotal, nTotal);
  }
}

TEST(HttpContentRange, InvalidRanges) {
  // The checks run in the order units, range, total, from against to, then both against the total,
  // and the first failure names the error. "1234-1234/1234" breaks both rules about the total and
  // is reported for its start; "0-1234/1234" breaks just the one about its end. The ends are
  // inclusive, so an end equal to the total is already too large.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"items 0-1/2", "unexpected units in Content-Range 'items 0-1/2'"},
      {"bytes", "unexpected units in Content-Range 'bytes'"},
      {"bytes -5/10", "bad Content-Range (range) 'bytes -5/10'"},
      {"bytes /10", "bad Content-Range (range) 'bytes /10'"},
      {"bytes 0-4 9/10", "bad Content-Range (range) 'bytes 0-4 9/10'"},
      {"bytes 0-x/10", "bad Content-Range (range) 'bytes 0-x/10'"},
      {"bytes 0-9223372036854775808/*",
       "bad Content-Range (range) 'bytes 0-9223372036854775808/*'"},
      {"bytes 0-4/x", "bad Content-Range (total) 'bytes 0-4/x'"},
      {"bytes 0-4/-1", "bad Content-Range (total) 'bytes 0-4/-1'"},
      {"bytes 500-499/1234", "bad Content-Range (from > to) 'bytes 500-499/1234'"},
      {"bytes 1234-1234/1234", "bad Content-Range (from >= total) 'bytes 1234-1234/1234'"},
      {"bytes 0-1234/1234", "bad Content-Range (to >= total) 'bytes 0-1234/1234'"},
      {"bytes 0-0", "bad Content-Range (from >= total) 'bytes 0-0'"},
      // The printable form escapes the line feed too, so the message stays
      // on one log line.
      {"bytes 0-1\r\n/5", "bad Content-Range (range) 'bytes 0-1\\r\\n/5'"},
  };
  for (const auto& [sValue, sWant] : cases) {
    SCOPED_TRACE(sValue);
    int64_t nFrom = 0, nTo = 0, nTotal = 0;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavParseFullContentRange(C(sValue), nFrom, nTo, nTotal, err, sErr));
    EXPECT_EQ(TavTErr_Failure, static_cast<TavErrType>(err));
    EXPECT_EQ(sWant, S(sErr));
  }
}

// The plain form has neither units nor a total. An open end as in "3-" gives 0 for nTo; starting
// from -1 shows that this 0 is written by the parser.
TEST(HttpContentRange, PlainRanges) {
  int64_t nFrom = -1, nTo = -1;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavParseContentRange("3-", nFrom, nTo, err, sErr)) << S(sErr);
  EXPECT_EQ(3, nFrom);
  EXPECT_EQ(0, nTo);
  // A leading minus does not count as the delimiter, so the suffix form "-5" fails with the same
  // text as a lone number. The values of nFrom and nTo after a failure are not checked.
  for (const auto& [pszRange, pszWant] :
       std::vector<std::pair<const char*, const char*>>{{"", "Empty range"},
                                                        {"-5", "No range delimiter found"},
                                                        {"5", "No range delimiter found"}}) {
    SCOPED_TRACE(pszRange);
    EXPECT_FALSE(TavParseContentRange(pszRange, nFrom, nTo, err, sErr));
    EXPECT_EQ(TavTErr_Failure, static_cast<TavErrType>(err));
    EXPECT_EQ(pszWant, S(sErr));
  }
}

}  // namespace
