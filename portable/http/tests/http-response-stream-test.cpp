// http-response-stream-test.cpp: response bodies read through the stream
// interface from a loopback server (by length, chunked, until close,
// gzip-encoded; byte by byte and in blocks), the stream's misuse and end
// states, cut-off and hostile gzip data, and gzip compression of bodies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tav-http-response-stream.h"
#include "portable/http/tests/http-fixture-server.h"
#include "portable/http/tests/http-test-util.h"
#include "portable/net/tests/socket-test-peer.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::Gzip;
using zemo::test::S;

// Passing the length keeps zero bytes inside the text, which random and compressed bodies contain.
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// The same seed gives the same bytes on each run, since the mt19937 sequence is fixed by the C++
// standard; a failure can therefore be repeated. Random bytes also hardly compress, so their gzip
// form stays about as long as the input.
std::string RandomBytes(size_t n, unsigned nSeed) {
  std::mt19937 gen(nSeed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// Decodes with zlib directly rather than through the stream classes, so the compressor's output is
// judged by an independent decoder. bOk needs both a finished gzip stream and no input left over.
std::string Gunzip(const std::string& s, bool& bOk) {
  z_stream zs = {};
  // 31 is 15 + 16: the largest window (15 bits) plus zlib's request for a gzip wrapper, so a bare
  // zlib or raw deflate stream is rejected.
  inflateInit2(&zs, 31);
  std::string sOut;
  char ach[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  zs.avail_in = static_cast<uInt>(s.size());
  int r = Z_OK;
  // Z_OK means there was progress but no end yet. Input that stops early makes inflate return
  // Z_BUF_ERROR once it can do nothing more, so the loop also ends for a cut stream.
  while (r == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(ach);
    zs.avail_out = sizeof(ach);
    r = inflate(&zs, Z_NO_FLUSH);
    // avail_out is the unused rest of the buffer, so the difference is what this one call
    // produced; the last round usually fills just a part.
    sOut.append(ach, sizeof(ach) - zs.avail_out);
  }
  bOk = r == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  return sOut;
}

// The sizes must add up to the body's length and none may be zero, because a zero chunk ends the
// body. For example "abc" with {1, 2} gives "1\r\na\r\n2\r\nbc\r\n0\r\n\r\n".
std::string Chunked(const std::string& sBody, const std::vector<size_t>& sizes) {
  std::string s;
  size_t nAt = 0;
  for (size_t n : sizes) {
    char achLen[32];
    snprintf(achLen, sizeof(achLen), "%zx\r\n", n);
    s += achLen + sBody.substr(nAt, n) + "\r\n";
    nAt += n;
  }
  return s + "0\r\n\r\n";
}

// sFraming holds complete header lines with their own line ends. An empty sCoding leaves the
// Content-Encoding line out altogether, which differs from sending "identity".
std::string Head(const std::string& sFraming, const std::string& sCoding) {
  std::string s = "HTTP/1.1 200 OK\r\n" + sFraming;
  if (!sCoding.empty()) s += "Content-Encoding: " + sCoding + "\r\n";
  return s + "\r\n";
}

// One raw response served per connection, then a GET whose headers are
// received as the client's request loop leaves them for a caller that
// reads the body itself.
class HttpResponseStreamTest : public ::testing::Test {
 protected:
  // With bClose the fixture server drops the connection after the response; this is what ends a
  // body that has no length and what cuts off one that is too short.
  void Serve(const std::string& sResponse, bool bClose = true) {
    // Looping tests call this again for each case, and the assignment then destroys the previous
    // case's server.
    m_pServer = std::make_unique<zemo::test::CHttpFixtureServer>(
        [sResponse, bClose](int, const std::string&) {
          return zemo::test::HttpFixtureReply{sResponse, bClose};
        });
    ASSERT_TRUE(m_pServer->IsOk());
    ASSERT_TRUE(m_conn.m_sock.ConnectSock("127.0.0.1", "", m_pServer->Port(), "", false, false, 0,
                                          5, 30, 30, nullptr, m_err, m_sErr))
        << S(m_sErr);
    ASSERT_TRUE(
        m_conn.m_sock.SendString("GET /body HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", m_err, m_sErr) &&
        m_conn.m_sock.Flush(m_err, m_sErr))
        << S(m_sErr);
    CStr sFirst;
    bool bCloseFlag = false, bEnd = false;
    int64_t nLen = -1, nBytes = 0;
    m_txn.Empty();
    ASSERT_TRUE(vHttpRecvHeader(m_conn.m_sock, nLen, m_txn.m_respHeaders, sFirst, bCloseFlag, bEnd,
                                nBytes, m_err, m_sErr))
        << S(m_sErr);
    // The response stream opens in this mode; MisuseFails shows that it turns TavBody_Str down.
    m_txn.m_nRespBodyMode = TavBody_CallSeq;
    m_txn.m_nRespBodyLen = nLen;
    // A length of -1 after the headers is taken as "no length given", so the end of the connection
    // marks the end of the body.
    m_txn.m_bRecvUntilClose = nLen == -1;
    // The header block has just been read, so no chunk is partly consumed yet.
    m_conn.m_nChunkRemaining = 0;
  }
  void Open() {
    ASSERT_TRUE(TavOpenHttpResponseStream(m_conn, m_txn, m_pStream, m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(m_pStream);
  }
  // Every byte up to the first failed read, whose error stays in m_err.
  std::string ReadBytes() {
    std::string s;
    unsigned char ch;
    while (m_pStream->GetChar(ch, m_err, m_sErr)) s += static_cast<char>(ch);
    return s;
  }
  // `nTotal` bytes in blocks of `nBlock` with `GetStr`.
  std::string ReadBlocks(size_t nTotal, size_t nBlock) {
    std::string s;
    CStr sPart;
    while (s.size() < nTotal) {
      // The last block is cut to what is left: 300010 bytes in blocks of 65537 make four full
      // blocks (262148 bytes) and one of 37862. Asking for a full block there would run past the
      // end of the body.
      const size_t n = std::min(nBlock, nTotal - s.size());
      EXPECT_TRUE(m_pStream->GetStr(sPart, static_cast<unsigned>(n), m_err, m_sErr)) << S(m_sErr);
      // Leaving on a wrong length keeps a failing stream from looping forever, since s would stop
      // growing.
      if (static_cast<size_t>(sPart.GetLength()) != n) break;
      s.append(sPart.GetRawString(), n);
    }
    return s;
  }
  // Call this straight after a failed read, because it first checks the error which that read left
  // in m_err and m_sErr. The first failure names the position; a further read keeps the same kind
  // but says "unexpected EOF".
  void ExpectEnd(const std::string& sText) {
    EXPECT_EQ(TavTErr_EndOfData, m_err.m_eErr);
    EXPECT_EQ(sText, S(m_sErr));
    unsigned char ch;
    EXPECT_FALSE(m_pStream->GetChar(ch, m_err, m_sErr));
    EXPECT_EQ(TavTErr_EndOfData, m_err.m_eErr);
    EXPECT_EQ("unexpected EOF", S(m_sErr));
  }

  // Members are destroyed in reverse order, so the stream goes before the transaction and the
  // connection it was opened on, and the server goes last.
  std::unique_ptr<zemo::test::CHttpFixtureServer> m_pServer;
  TavHttpConnection m_conn;
  TavHttpTxn m_txn;
  TAV::CTavAutoPtr<TavStream> m_pStream;
  TavTermErr m_err;
  CStr m_sErr;
};

struct FramingCase {
  const char* pszLabel;
  std::string sResponse;
  std::string sBody;  // the decoded body
  // Picks the expected wording of the end message; the coding itself is already part of sResponse.
  bool bGzip;
};

// Crosses the ways a body can be delimited (length, chunks, close) with plain and gzip content.
// Both decoding layers thus meet each kind of end.
std::vector<FramingCase> FramingCases() {
  // More than one buffer of the response stream, so refills are crossed.
  const std::string sBig = RandomBytes(300000, 1) + "line\nline\n";
  // A single repeated letter is the opposite of the random body: a few compressed bytes expand to
  // 200000, so one piece of input has to fill output many times over.
  const std::string sText(200000, 'q');
  const std::string sZipped = Gzip(sBig);
  // The chunk sizes of the plain body are 7, 270000 and 30003, together 300010. The tiny first
  // chunk makes a read cross a chunk border early, the large one spans refills. "IDENTITY" and
  // "GZip" check that letter case in the coding name does not matter.
  return {
      {"by length", Head("Content-Length: " + std::to_string(sBig.size()) + "\r\n", "") + sBig,
       sBig, false},
      {"by length, identity coding",
       Head("Content-Length: " + std::to_string(sBig.size()) + "\r\n", "IDENTITY") + sBig, sBig,
       false},
      {"chunked, small chunk then larger",
       Head("Transfer-Encoding: chunked\r\n", "") +
           Chunked(sBig, {7, 270000, sBig.size() - 270007}),
       sBig, false},
      {"until close", Head("Connection: close\r\n", "") + sBig, sBig, false},
      {"gzip by length",
       Head("Content-Length: " + std::to_string(sZipped.size()) + "\r\n", "gzip") + sZipped, sBig,
       true},
      {"gzip chunked",
       Head("Transfer-Encoding: chunked\r\n", "GZip") +
           Chunked(sZipped, {10, 1000, sZipped.size() - 1010}),
       sBig, true},
      {"gzip until close", Head("Connection: close\r\n", "gzip") + Gzip(sText), sText, true},
  };
}

TEST_F(HttpResponseStreamTest, FramingsByteByByte) {
  for (const auto& c : FramingCases()) {
    SCOPED_TRACE(c.pszLabel);
    // The connection object is shared by all cases, so it is reset before the next one connects.
    m_conn.Init();
    Serve(c.sResponse);
    Open();
    const std::string s = ReadBytes();
    EXPECT_TRUE(s == c.sBody) << s.size() << " of " << c.sBody.size() << ": " << S(m_sErr);
    // The position counts decoded bytes, so for gzip cases it is compared with the body's size and
    // not with Content-Length.
    EXPECT_EQ(c.sBody.size(), m_pStream->m_nPos);
    // The line counter starts at 0 and grows with each newline. The random part contributes
    // newlines besides the two appended at the end, so the expected number is counted from the
    // body.
    EXPECT_EQ(static_cast<uint32_t>(std::count(c.sBody.begin(), c.sBody.end(), '\n')),
              m_pStream->m_nLine);
    char achEnd[64];
    // The gzip layer and the plain HTTP layer word their end differently, which also shows which
    // of them the caller was given.
    snprintf(achEnd, sizeof(achEnd),
             c.bGzip ? "End of stream at pos %zu" : "End of HTTP stream at pos %zu",
             c.sBody.size());
    ExpectEnd(achEnd);
    EXPECT_TRUE(m_pStream->IsEof());
    EXPECT_TRUE(m_pStream->Close(m_err, m_sErr));
    EXPECT_FALSE(m_pStream->IsOpen());
  }
}

TEST_F(HttpResponseStreamTest, FramingsInBlocks) {
  for (const auto& c : FramingCases()) {
    SCOPED_TRACE(c.pszLabel);
    m_conn.Init();
    Serve(c.sResponse);
    Open();
    // 65537 is one above a power of two, so block borders drift against buffers of such a size
    // instead of lining up with them.
    EXPECT_TRUE(ReadBlocks(c.sBody.size(), 65537) == c.sBody);
    unsigned char ch;
    // The blocks asked for exactly the body's bytes, so the end has not been reported yet; it
    // takes one more read to meet it.
    EXPECT_FALSE(m_pStream->GetChar(ch, m_err, m_sErr));
    EXPECT_EQ(TavTErr_EndOfData, m_err.m_eErr) << S(m_sErr);
  }
}

TEST_F(HttpResponseStreamTest, EmptyBodyEndsAtPositionZero) {
  for (const char* pszFraming : {"Content-Length: 0\r\n", "Transfer-Encoding: chunked\r\n"}) {
    SCOPED_TRACE(pszFraming);
    m_conn.Init();
    // An empty chunked body still needs its terminating zero chunk, while a length of 0 needs
    // nothing after the headers.
    Serve(Head(pszFraming, "") + (pszFraming[0] == 'T' ? "0\r\n\r\n" : ""));
    Open();
    // Preset to 0 so that the 255 checked below must have been stored by the failing read.
    unsigned char ch = 0;
    EXPECT_FALSE(m_pStream->GetChar(ch, m_err, m_sErr));
    EXPECT_EQ(255, ch);
    ExpectEnd("End of HTTP stream at pos 0");
  }
}

TEST_F(HttpResponseStreamTest, PeekedByteComesFirst) {
  Serve(Head("Content-Length: 3\r\n", "") + "abc");
  Open();
  unsigned char ch = 0;
  ASSERT_TRUE(m_pStream->Peek(ch, m_err, m_sErr));
  EXPECT_EQ('a', ch);
  // Peeking does not move the position, and the read that follows delivers the same 'a' again,
  // giving "abc" and position 3.
  EXPECT_EQ(0u, m_pStream->m_nPos);
  EXPECT_EQ("abc", ReadBytes());
  EXPECT_EQ(3u, m_pStream->m_nPos);
}

TEST_F(HttpResponseStreamTest, MisuseFails) {
  Serve(Head("Content-Length: 3\r\n", "") + "abc");
  // Built directly instead of through TavOpenHttpResponseStream, so that it starts out closed.
  TavHttpResponseStream stream(m_conn, m_txn);
  unsigned char ch;
  // The order of the cases matters, as they share one stream. It must stay closed through the
  // first four, and the last one restores the mode that "bad mode" changed before opening it.
  struct {
    const char* pszLabel;
    std::function<bool()> fn;
    std::string sErr;
  } const cases[] = {
      {"read before open", [&] { return stream.GetChar(ch, m_err, m_sErr); },
       "HTTP response stream is not open"},
      {"open for writing", [&] { return stream.Open(false, m_err, m_sErr); },
       "HTTP response stream is read-only"},
      {"put", [&] { return stream.PutChar('x', m_err, m_sErr); },
       "HTTP response stream is read-only"},
      {"bad mode",
       [&] {
         m_txn.m_nRespBodyMode = TavBody_Str;
         return stream.Open(true, m_err, m_sErr);
       },
       "HTTP response stream: bad receieve body mode 0"},
      {"second open",
       [&] {
         m_txn.m_nRespBodyMode = TavBody_CallSeq;
         // This first opening has to succeed, otherwise the failure of the second would prove
         // nothing.
         EXPECT_TRUE(stream.Open(true, m_err, m_sErr));
         return stream.Open(true, m_err, m_sErr);
       },
       "Stream already open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_FALSE(c.fn());
    EXPECT_EQ(TavTErr_Failure, m_err.m_eErr);
    EXPECT_EQ(c.sErr, S(m_sErr));
  }
}

TEST_F(HttpResponseStreamTest, UnknownCodingOpensNothing) {
  Serve(Head("Content-Length: 3\r\n", "br") + "abc");
  CStr sOther;
  // The pointer is filled beforehand, so finding it empty afterwards shows that a failed open
  // clears the caller's old stream and does not merely leave the pointer alone.
  m_pStream.Attach(new TavStrStream(sOther));
  EXPECT_FALSE(TavOpenHttpResponseStream(m_conn, m_txn, m_pStream, m_err, m_sErr));
  EXPECT_EQ(TavTErr_Failure, m_err.m_eErr);
  EXPECT_EQ("unrecognized Content-Encoding 'br'", S(m_sErr));
  EXPECT_FALSE(m_pStream);
}

// A body or gzip stream that stops early fails at its end, with a kind
// that is not the regular end of data, and the stream stays failed: a
// later read never reports the regular end of a gzip stream that was cut.
TEST_F(HttpResponseStreamTest, CutOffBodiesFail) {
  const std::string sBody = RandomBytes(100000, 2);
  const std::string sZipped = Gzip(sBody);
  const std::string sHalf = sZipped.substr(0, sZipped.size() / 2);
  std::string sCorrupt = sZipped;
  // XOR with a nonzero mask is sure to change the byte. The length stays right, so this case
  // differs from the cut ones: all input arrives but does not decode to a valid stream.
  sCorrupt[sCorrupt.size() / 2] ^= 0x55;
  sCorrupt[sCorrupt.size() / 2 + 1] ^= 0x55;
  const std::string kDecode = "gzip decode error (data)";
  // The chunk header 186a0 is 100000 in hex, exactly the body's size, so in "short chunked" the
  // data is complete and what is missing is the chunk's line end and the final zero chunk.
  struct {
    const char* pszLabel;
    std::string sResponse;
    TavErrType eKind;
    // A prefix, because the gzip case that is short by length goes on with byte counts that depend
    // on the compressed size.
    std::string sErrPrefix;
    std::string sAgain;  // the message of the read after the failure
  } const cases[] = {
      {"short by length", Head("Content-Length: 200000\r\n", "") + sBody, TavTErr_Network,
       "RecvBobyBuf: socket closed after 100000 of 200000 body bytes", "unexpected EOF"},
      {"short chunked", Head("Transfer-Encoding: chunked\r\n", "") + "186a0\r\n" + sBody,
       TavTErr_Network, "socket closed while receiving chunked body", "unexpected EOF"},
      {"gzip cut, framed complete",
       Head("Content-Length: " + std::to_string(sHalf.size()) + "\r\n", "gzip") + sHalf,
       TavTErr_Failure, kDecode, kDecode},
      {"gzip cut, until close", Head("Connection: close\r\n", "gzip") + sHalf, TavTErr_Failure,
       kDecode, kDecode},
      {"gzip cut, short by length",
       Head("Content-Length: " + std::to_string(sZipped.size()) + "\r\n", "gzip") + sHalf,
       TavTErr_Network, "RecvBobyBuf: socket closed after", kDecode},
      {"gzip corrupt", Head("Connection: close\r\n", "gzip") + sCorrupt, TavTErr_Failure, kDecode,
       kDecode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    m_conn.Init();
    Serve(c.sResponse);
    Open();
    // The bytes are dropped here; the call serves to reach the first failure and leave its error
    // in m_err and m_sErr.
    ReadBytes();
    EXPECT_EQ(c.eKind, m_err.m_eErr);
    EXPECT_EQ(c.sErrPrefix, S(m_sErr).substr(0, c.sErrPrefix.size()));
    unsigned char ch;
    EXPECT_FALSE(m_pStream->GetChar(ch, m_err, m_sErr));
    EXPECT_EQ(c.sAgain, S(m_sErr));
    // Cut gzip data may first fail with a network error when the body is also short, but the next
    // read reports the decode error with its own kind.
    if (c.sAgain == kDecode) {
      EXPECT_EQ(TavTErr_Failure, m_err.m_eErr);
    }
  }
}

// 64 MiB of zeros compress to about 64 KiB: the reader refuses at the
// ratio bound of whole-body decoding instead of handing it all out.
TEST_F(HttpResponseStreamTest, GzipBombIsRefused) {
  const std::string sBomb = Gzip(std::string(64 * 1024 * 1024, '\0'));
  Serve(Head("Content-Length: " + std::to_string(sBomb.size()) + "\r\n", "gzip") + sBomb);
  Open();
  CStr sPart;
  // Counts whole 1 MiB blocks that were handed out, so a block refused halfway adds nothing.
  uint64_t nRead = 0;
  while (m_pStream->GetStr(sPart, 1 << 20, m_err, m_sErr)) nRead += 1 << 20;
  EXPECT_EQ(static_cast<TavErrType>(9), m_err.m_eErr);
  EXPECT_EQ("gzip inflate refused: compression ratio above 1000:1 (gzip bomb?)", S(m_sErr));
  // Some output may pass before the ratio is judged, but no more than this floor.
  EXPECT_LE(nRead, static_cast<uint64_t>(kTavHttpUnzipRatioFloor));
}

TEST_F(HttpResponseStreamTest, ZippedBodyReadsBackThroughStream) {
  // One half compresses very well and the other hardly at all, so the compressor's output covers
  // both kinds of data in one stream.
  const std::string sBody = std::string(50000, 'z') + RandomBytes(50000, 3);
  CStr sZipped;
  ASSERT_TRUE(TavZipSendBody(C(sBody), sZipped, m_err, m_sErr)) << S(m_sErr);
  Serve(Head("Content-Length: " + std::to_string(sZipped.GetLength()) + "\r\n", "gzip") +
        S(sZipped));
  Open();
  EXPECT_TRUE(ReadBytes() == sBody);
  EXPECT_EQ(TavTErr_EndOfData, m_err.m_eErr) << S(m_sErr);
}

TEST(TavZipSendBodyTest, RoundTripsThroughZlib) {
  struct {
    const char* pszLabel;
    std::string sBody;
  } const cases[] = {
      {"empty", ""},
      {"text", "hello, hello, hello\n"},
      {"incompressible, several output buffers", RandomBytes(100000, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // The existing text must survive: TavZipSendBody appends to its output, so the gzip data
    // starts at offset 6.
    CStr sZipped("prefix");
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavZipSendBody(C(c.sBody), sZipped, err, sErr)) << S(sErr);
    const std::string s = S(sZipped);
    ASSERT_EQ("prefix", s.substr(0, 6));
    bool bOk = false;
    EXPECT_TRUE(Gunzip(s.substr(6), bOk) == c.sBody);
    EXPECT_TRUE(bOk);
    if (c.sBody.empty()) {
      // An empty gzip stream is a 10-byte header, 2 bytes of empty deflate block and an 8-byte
      // trailer: 20 bytes.
      EXPECT_EQ(20u, s.size() - 6);
    }
    if (c.sBody.size() > 65536) {
      // Checks that the case really outgrows 64 KiB once compressed, as its label claims.
      EXPECT_GT(s.size() - 6, 65536u);
    }
  }
}

}  // namespace
