// http-recv-body-test.cpp: response bodies read from a scripted loopback
// peer (by length, chunked with extensions and trailers, until close,
// malformed and cut-off framings), the chunk helpers, gzip decoding with
// its bounds (a streamed gzip bomb among them) and the request CRC header.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/http/tests/http-test-util.h"
#include "portable/net/tests/socket-test-peer.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::Gzip;
using zemo::test::S;

CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// A connection whose far end is a thread that writes a script.
class CScriptedPeer {
 public:
  CScriptedPeer() {
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(m_conn.m_sock.ConnectSock("127.0.0.1", "", m_peer.Port(), "", false, false, 0, 5,
                                          30, 30, nullptr, err, sErr))
        << S(sErr);
    m_fd = m_peer.Accept();
  }
  // Closing our end first frees a peer still blocked in a send.
  ~CScriptedPeer() {
    m_conn.m_sock.DisconnectSilent();
    Join();
  }
  CScriptedPeer(const CScriptedPeer&) = delete;
  CScriptedPeer& operator=(const CScriptedPeer&) = delete;

  // The peer runs `fnWrite` on its own thread, then with `bClose` ends its
  // side of the stream.
  void Serve(std::function<void(int)> fnWrite, bool bClose) {
    m_thread = std::thread([this, fnWrite, bClose] {
      fnWrite(m_fd);
      if (bClose) shutdown(m_fd, SHUT_WR);
    });
  }
  void Serve(const std::string& sScript, bool bClose) {
    Serve([sScript](int fd) { zemo::test::SendAll(fd, sScript); }, bClose);
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

  // A response whose header announced `nLength`, as the header reader
  // leaves it.
  void Expect(int64_t nLength) {
    m_txn.Empty();
    m_txn.m_nRespBodyMode = TavBody_CallSeq;
    m_txn.m_nRespBodyLen = nLength;
    m_conn.m_nChunkRemaining = 0;
  }
  // Calls `RecvBodyBuf` with `nBuf` bytes until the body is done or a call
  // fails; returns the bytes each call placed.
  std::vector<uint32_t> ReadAll(uint32_t nBuf, std::string& sBody, bool& bOk) {
    std::vector<uint32_t> calls;
    std::vector<char> buf(nBuf);
    bOk = true;
    while (bOk && !m_txn.m_bRespBodyComplete && calls.size() < 100000) {
      uint32_t n = 0;
      bOk = m_txn.RecvBodyBuf(m_conn, buf.data(), nBuf, n, m_err, m_sErr);
      sBody.append(buf.data(), n);
      calls.push_back(n);
    }
    return calls;
  }
  std::string NextLine() {
    CStr sLine;
    bool bEnd = false;
    EXPECT_TRUE(TavHttpRecvBodyLine(m_conn, m_txn, sLine, bEnd, m_err, m_sErr)) << S(m_sErr);
    return S(sLine);
  }

  zemo::test::CLoopbackPeer m_peer;
  TavHttpConnection m_conn;
  TavHttpTxn m_txn;
  TavTermErr m_err;
  CStr m_sErr;

 private:
  int m_fd = -1;
  std::thread m_thread;
};

// ---------------------------------------------------------------------------
// Chunk-size lines

TEST(QzGetChunkLengthTest, ValidLines) {
  struct {
    const char* pszLabel;
    const char* pszLine;
    int64_t nLength;
  } const cases[] = {
      {"capitals", "1A", 26},
      {"small letters", "1a", 26},
      {"blank and any text", "1a any text", 26},
      {"tab and text", "1a\tx", 26},
      {"extension", "1a;name=value", 26},
      {"extension after a blank", "1a ;name", 26},
      {"many leading zeros", "000000000000000000000000001a", 26},
      {"largest", "3fffffff", 1073741823},
      {"zero", "0", 0},
      {"empty line", "", 0},
      {"leading blank", " 5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    int64_t n = -1;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(QzGetChunkLength(c.pszLine, n, err, sErr)) << S(sErr);
    EXPECT_EQ(c.nLength, n);
  }
}

TEST(QzGetChunkLengthTest, InvalidLines) {
  struct {
    const char* pszLabel;
    std::string sLine;
    std::string sErr;
  } const cases[] = {
      {"not hex", "1g", "bad chunk length: 1g"},
      {"sign", "-1", "bad chunk length: -1"},
      {"extension without size", ";x", "bad chunk length: ;x"},
      {"control byte", std::string("5\x01", 2), "bad chunk length: 5&#1;"},
      {"above the body limit", "40000000", "chunk too long: 40000000"},
      {"would wrap 64 bits", "10000000000000000", "chunk too long: 10000000000000000"},
      {"long line cut", std::string(200, 'f'), "chunk too long: " + std::string(128, 'f') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    int64_t n = -1;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzGetChunkLength(C(c.sLine), n, err, sErr));
    EXPECT_EQ(9, static_cast<int>(err));
    EXPECT_EQ(c.sErr, S(sErr));
    EXPECT_EQ(0, n);
  }
}

// ---------------------------------------------------------------------------
// The incremental reader

TEST(HttpRecvBodyTest, ChunksComeOnePerCall) {
  CScriptedPeer p;
  p.Serve("5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\nNEXT\r\n", false);
  p.Expect(-2);
  std::string sBody;
  bool bOk = false;
  EXPECT_EQ((std::vector<uint32_t>{5, 3, 0}), p.ReadAll(65536, sBody, bOk));
  ASSERT_TRUE(bOk) << S(p.m_sErr);
  EXPECT_EQ("helloabc", sBody);
  EXPECT_EQ(8, p.m_txn.m_nRespBodyRecv);
  EXPECT_EQ(8, p.m_txn.m_nBytesRecv);
  EXPECT_EQ("NEXT", p.NextLine());  // the stream stands after the body
}

TEST(HttpRecvBodyTest, ExtensionsAndTrailersAreSkipped) {
  CScriptedPeer p;
  p.Serve("5;name=\"v\"\r\nhello\r\n3 ignored\r\nabc\r\n0;last\r\nX-Sum: 1\r\nY: 2\r\n\r\nNEXT\r\n",
          false);
  p.Expect(-2);
  std::string sBody;
  bool bOk = false;
  p.ReadAll(4, sBody, bOk);
  ASSERT_TRUE(bOk) << S(p.m_sErr);
  EXPECT_EQ("helloabc", sBody);
  EXPECT_EQ("NEXT", p.NextLine());
}

TEST(HttpRecvBodyTest, SmallBufferSplitsChunks) {
  CScriptedPeer p;
  p.Serve("5\r\nhello\r\n0\r\n\r\n", false);
  p.Expect(-2);
  std::string sBody;
  bool bOk = false;
  EXPECT_EQ((std::vector<uint32_t>{2, 2, 1, 0}), p.ReadAll(2, sBody, bOk));
  EXPECT_TRUE(bOk) << S(p.m_sErr);
  EXPECT_EQ("hello", sBody);
}

struct CBadChunked {
  const char* pszLabel;
  std::string sScript;
  bool bClose;
  int nKind;
  std::string sErr;
};

// Malformed and cut-off chunked bodies: never done, the connection closed.
TEST(HttpRecvBodyTest, BadChunkedBodiesFail) {
  std::string sManyTrailers = "0\r\n";
  for (int i = 0; i <= kTavHttpMaxTrailerLines; ++i) sManyTrailers += "T: v\r\n";
  const char kCut[] = "socket closed while receiving chunked body";
  const CBadChunked cases[] = {
      {"size wraps 64 bits", "ffffffffffffffffffff\r\n", false, 9,
       "chunk too long: ffffffffffffffffffff"},
      {"size above the limit", "7fffffffffffffff\r\n", false, 9,
       "chunk too long: 7fffffffffffffff"},
      {"bad hex", "zz\r\nzz\r\n", false, 9, "bad chunk length: zz"},
      {"data longer than its size", "5\r\nhelloXX\r\n0\r\n\r\n", false, 9, "bad chunk closing: XX"},
      {"trailer line not a field", "0\r\nnot a field\r\n\r\n", false, 9,
       "bad chunk closing: not a field"},
      {"too many trailer fields", sManyTrailers + "\r\n", false, 9,
       "too many chunked trailer fields"},
      {"closed in the size line", "5", true, 4, kCut},
      {"closed mid-chunk", "5\r\nhel", true, 4, kCut},
      {"closed before the closing line", "5\r\nhello", true, 4, kCut},
      {"closed before the last chunk", "5\r\nhello\r\n", true, 4, kCut},
      {"closed after the last chunk", "5\r\nhello\r\n0\r\n", true, 4, kCut},
      {"closed in the trailer", "0\r\nX: 1\r\n", true, 4, kCut},
  };
  for (const CBadChunked& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CScriptedPeer p;
    p.Serve(c.sScript, c.bClose);
    p.Expect(-2);
    std::string sBody;
    bool bOk = true;
    p.ReadAll(65536, sBody, bOk);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(c.nKind, static_cast<int>(p.m_err));
    EXPECT_EQ(c.sErr, S(p.m_sErr));
    EXPECT_FALSE(p.m_txn.m_bRespBodyComplete);
    EXPECT_FALSE(p.m_conn.m_sock.IsSockConnected());
    EXPECT_TRUE(p.m_conn.m_bCloseAfterResponse);
  }
}

TEST(HttpRecvBodyTest, ZeroLengthIsDoneWithoutReading) {
  CScriptedPeer p;
  p.Serve("NEXT\r\n", false);
  p.Expect(0);
  std::string sBody;
  bool bOk = false;
  EXPECT_EQ((std::vector<uint32_t>{0}), p.ReadAll(16, sBody, bOk));
  EXPECT_TRUE(bOk);
  EXPECT_EQ("NEXT", p.NextLine());
}

TEST(HttpRecvBodyTest, LengthFillsEachBuffer) {
  CScriptedPeer p;
  p.Serve("0123456789NEXT\r\n", false);
  p.Expect(10);
  std::string sBody;
  bool bOk = false;
  EXPECT_EQ((std::vector<uint32_t>{4, 4, 2}), p.ReadAll(4, sBody, bOk));
  EXPECT_TRUE(bOk) << S(p.m_sErr);
  EXPECT_EQ("0123456789", sBody);
  EXPECT_EQ("NEXT", p.NextLine());
  uint32_t n = 7;
  EXPECT_TRUE(p.m_txn.RecvBodyBuf(p.m_conn, &n, sizeof(n), n, p.m_err, p.m_sErr));
  EXPECT_EQ(0u, n);  // done: further calls place nothing
}

TEST(HttpRecvBodyTest, LengthCutShortFails) {
  CScriptedPeer p;
  p.Serve("0123", true);
  p.Expect(10);
  std::string sBody;
  bool bOk = true;
  p.ReadAll(64, sBody, bOk);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(4, static_cast<int>(p.m_err));
  EXPECT_EQ("RecvBobyBuf: socket closed after 4 of 10 body bytes", S(p.m_sErr));
  EXPECT_EQ(4, p.m_txn.m_nRespBodyRecv);
  EXPECT_FALSE(p.m_txn.m_bRespBodyComplete);
}

TEST(HttpRecvBodyTest, NoLengthReadsUntilClose) {
  const std::string sData(300000, 'q');  // more than one receive buffer
  CScriptedPeer p;
  p.Serve(sData, true);
  p.Expect(-1);
  std::string sBody;
  bool bOk = false;
  p.ReadAll(100000, sBody, bOk);
  EXPECT_TRUE(bOk) << S(p.m_sErr);
  EXPECT_EQ(sData, sBody);
  EXPECT_TRUE(p.m_txn.m_bRespBodyComplete);
}

TEST(HttpRecvBodyTest, StringFormReadsAtMostHalfAMebibyte) {
  const std::string sData(600000, 'z');
  CScriptedPeer p;
  p.Serve("927c0\r\n" + sData + "\r\n0\r\n\r\n", false);
  p.Expect(-2);
  CStr s1, s2, s3;
  ASSERT_TRUE(p.m_txn.RecvBodyStr(p.m_conn, s1, p.m_err, p.m_sErr)) << S(p.m_sErr);
  ASSERT_TRUE(p.m_txn.RecvBodyStr(p.m_conn, s2, p.m_err, p.m_sErr)) << S(p.m_sErr);
  ASSERT_TRUE(p.m_txn.RecvBodyStr(p.m_conn, s3, p.m_err, p.m_sErr)) << S(p.m_sErr);
  EXPECT_EQ(524288, s1.GetLength());
  EXPECT_EQ(600000 - 524288, s2.GetLength());
  EXPECT_TRUE(s3.IsEmpty());
  EXPECT_TRUE(p.m_txn.m_bRespBodyComplete);
  EXPECT_EQ(sData, S(s1) + S(s2));
}

TEST(HttpRecvBodyTest, SystemHttpStackIsNotReached) {
  CScriptedPeer p;
  p.Expect(5);
  p.m_conn.m_bUseWinInet = true;
  char ach[8];
  uint32_t n = 1;
  EXPECT_FALSE(p.m_txn.RecvBodyBuf(p.m_conn, ach, sizeof(ach), n, p.m_err, p.m_sErr));
  EXPECT_EQ(6, static_cast<int>(p.m_err));
  EXPECT_EQ("TavHttpRecvBodyBuf: not reached", S(p.m_sErr));
  EXPECT_EQ(0u, n);
}

TEST(HttpRecvBodyTest, CloseKeepsOnlyAFullyReadConnection) {
  struct {
    const char* pszLabel;
    bool bCloseFlag;
    bool bReadBody;
    bool bStaysOpen;
  } const cases[] = {
      {"body read, keep-alive", false, true, true},
      {"server asked to close", true, true, false},
      {"body left unread", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CScriptedPeer p;
    p.Serve("3\r\nabc\r\n0\r\n\r\n", false);
    p.Join();
    p.Expect(-2);
    p.m_conn.m_bCloseAfterResponse = c.bCloseFlag;
    if (c.bReadBody) {
      std::string sBody;
      bool bOk = false;
      p.ReadAll(64, sBody, bOk);
      ASSERT_TRUE(bOk);
    }
    EXPECT_TRUE(TavHttpRecvBodyClose(p.m_conn, p.m_txn));
    EXPECT_EQ(c.bStaysOpen, p.m_conn.m_sock.IsSockConnected());
  }
}

// ---------------------------------------------------------------------------
// Whole chunks from a socket

TEST(QzGetChunkTest, ChunksThenEmptyAtTheEnd) {
  CScriptedPeer p;
  p.Serve("5;x=1\r\nhello\r\n3\r\nabc\r\n0\r\nTrailer: v\r\n\r\nNEXT\r\n", false);
  std::vector<std::string> chunks;
  TavTermErr err;
  CStr sErr;
  for (;;) {
    CStr sChunk;
    ASSERT_TRUE(QzGetChunk(p.m_conn.m_sock, sChunk, err, sErr)) << S(sErr);
    if (sChunk.IsEmpty()) break;
    chunks.push_back(S(sChunk));
  }
  EXPECT_EQ((std::vector<std::string>{"hello", "abc"}), chunks);
  EXPECT_EQ("NEXT", p.NextLine());
}

TEST(QzGetChunkTest, BadOrCutChunksFail) {
  const char kCut[] = "socket closed while receiving chunked content";
  const CBadChunked cases[] = {
      {"closed before a size line", "", true, 4, kCut},
      {"closed mid-chunk", "5\r\nhe", true, 4, "socket closed while receiving message body"},
      {"closed before the closing line", "5\r\nhello", true, 4, kCut},
      {"closed after the last chunk", "0\r\n", true, 4, kCut},
      {"no empty line after the data", "2\r\nhello\r\n", false, 9, "bad chunk closing: llo"},
      {"size above the limit", "40000000\r\n", false, 9, "chunk too long: 40000000"},
  };
  for (const CBadChunked& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CScriptedPeer p;
    p.Serve(c.sScript, c.bClose);
    CStr sChunk;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzGetChunk(p.m_conn.m_sock, sChunk, err, sErr));
    EXPECT_EQ(c.nKind, static_cast<int>(err));
    EXPECT_EQ(c.sErr, S(sErr));
  }
}

// ---------------------------------------------------------------------------
// Gzip

// Text that compresses about 2:1, so no ratio bound applies.
std::string MixedText(size_t nSize) {
  std::string s(nSize, ' ');
  uint32_t x = 12345;
  for (char& ch : s) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>('a' + ((x >> 16) & 15));
  }
  return s;
}

struct CUnzip {
  bool bOk;
  TavTermErr err;
  CStr sErr;
};

CUnzip Unzip(const char* pszCoding, CStr& sBody, int64_t nMaxOut = kTavHttpMaxUnzipBody) {
  CUnzip r;
  r.bOk = TavUnzipResponseBody(pszCoding, sBody, r.err, r.sErr, nMaxOut);
  return r;
}

TEST(TavUnzipResponseBodyTest, CodingsAndMembers) {
  const std::string sText = "The quick brown fox jumps over the lazy dog. " + MixedText(100000);
  const std::string sZip = Gzip(sText);
  struct {
    const char* pszLabel;
    const char* pszCoding;
    std::string sBody;
    std::string sResult;
  } const cases[] = {
      {"gzip", "gzip", sZip, sText},
      {"gzip in capitals", "GZIP", sZip, sText},
      {"two members: the first only", "gzip", sZip + Gzip("second"), sText},
      {"deflate left alone", "deflate", sZip, sZip},
      {"no coding left alone", "", "plain", "plain"},
      {"gzip in a list left alone", "gzip, identity", sZip, sZip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStr sBody = C(c.sBody);
    CUnzip r = Unzip(c.pszCoding, sBody);
    EXPECT_TRUE(r.bOk) << S(r.sErr);
    EXPECT_TRUE(S(sBody) == c.sResult);
  }
}

TEST(TavUnzipResponseBodyTest, BadBodiesFailAndStayAsReceived) {
  const std::string sZip = Gzip(MixedText(50000));
  std::string sNotGzip = sZip;
  sNotGzip[0] = 'x';
  const std::string sBig = MixedText(3 * 1024 * 1024);
  struct {
    const char* pszLabel;
    std::string sBody;
    int64_t nMaxOut;
    std::string sErr;
  } const cases[] = {
      {"cut short", sZip.substr(0, sZip.size() / 2), kTavHttpMaxUnzipBody, "gzip inflate failed"},
      {"trailer missing", sZip.substr(0, sZip.size() - 4), kTavHttpMaxUnzipBody,
       "gzip inflate failed"},
      {"not gzip", sNotGzip, kTavHttpMaxUnzipBody, "gzip inflate failed"},
      {"empty", "", kTavHttpMaxUnzipBody, "gzip inflate failed"},
      {"larger than the limit", Gzip(sBig), 1024 * 1024,
       "gzip inflate refused: decoded body larger than 1048576 bytes"},
      {"one byte over the limit", Gzip(std::string(1001, 'a')), 1000,
       "gzip inflate refused: decoded body larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CStr sBody = C(c.sBody);
    CUnzip r = Unzip("gzip", sBody, c.nMaxOut);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(9, static_cast<int>(r.err));
    EXPECT_EQ(c.sErr, S(r.sErr));
    EXPECT_TRUE(S(sBody) == c.sBody);
  }
  CStr sExact = C(Gzip(std::string(1000, 'a')));
  EXPECT_TRUE(Unzip("gzip", sExact, 1000).bOk);
  EXPECT_EQ(1000, sExact.GetLength());
}

TEST(TavUnzipResponseBodyTest, LargeOrdinaryBodyDecodes) {
  // Past the ratio floor; repeats a mebibyte further apart than deflate's
  // window reaches, so the whole still compresses about 2:1.
  const std::string sMiB = MixedText(1 << 20);
  std::string sText;
  for (int i = 0; i < 34; ++i) sText += sMiB;
  CStr sBody = C(Gzip(sText));
  CUnzip r = Unzip("gzip", sBody);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_TRUE(S(sBody) == sText);
}

// A gzip stream of `nPieces` MiB of zeros, compressed once and repeated:
// after a full flush deflate starts afresh, so equal input gives equal
// bytes. The trailer holds the CRC and size of the whole stream.
std::string GzipZerosMiB(int nPieces) {
  const std::string sZeros(1 << 20, '\0');
  z_stream zs = {};
  EXPECT_EQ(Z_OK, deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY));
  auto Run = [&zs](const std::string& sIn, int nFlush) {
    std::string sOut(deflateBound(&zs, sIn.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sIn.data()));
    zs.avail_in = static_cast<uInt>(sIn.size());
    zs.next_out = reinterpret_cast<Bytef*>(sOut.data());
    zs.avail_out = static_cast<uInt>(sOut.size());
    deflate(&zs, nFlush);
    sOut.resize(sOut.size() - zs.avail_out);
    return sOut;
  };
  const std::string sHead = Run(std::string(), Z_NO_FLUSH);  // nothing yet: header pending
  const std::string sFirst = Run(sZeros, Z_FULL_FLUSH);      // header + first piece
  const std::string sPiece = Run(sZeros, Z_FULL_FLUSH);
  deflateEnd(&zs);
  std::string s = sHead + sFirst;
  uLong nCrc = crc32(0, reinterpret_cast<const Bytef*>(sZeros.data()), sZeros.size());
  const uLong nPieceCrc = nCrc;
  for (int i = 1; i < nPieces; ++i) {
    s += sPiece;
    nCrc = crc32_combine(nCrc, nPieceCrc, static_cast<z_off_t>(sZeros.size()));
  }
  s += std::string("\x03\x00", 2);  // final empty block
  const uint32_t nSize = static_cast<uint32_t>(static_cast<uint64_t>(nPieces) << 20);
  for (uint32_t v : {static_cast<uint32_t>(nCrc), nSize})
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

TEST(TavUnzipResponseBodyTest, ZeroStreamIsValidGzip) {
  CStr sBody = C(GzipZerosMiB(3));
  CUnzip r = Unzip("gzip", sBody);
  ASSERT_TRUE(r.bOk) << S(r.sErr);
  EXPECT_EQ(3 << 20, sBody.GetLength());
}

// 2 GiB of zeros in about 2 MiB, sent as a chunked gzip response: the
// decoder gives up at the ratio bound, long before the 1 GiB limit.
TEST(TavUnzipResponseBodyTest, StreamedGzipBombIsRefused) {
  const std::string sBomb = GzipZerosMiB(2048);
  CScriptedPeer p;
  p.Serve(
      [&sBomb](int fd) {
        zemo::test::SendAll(fd,
                            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n");
        char achSize[32];
        for (size_t nAt = 0; nAt < sBomb.size(); nAt += 65536) {
          const size_t n = std::min<size_t>(65536, sBomb.size() - nAt);
          snprintf(achSize, sizeof(achSize), "%zx\r\n", n);
          zemo::test::SendAll(fd, achSize + sBomb.substr(nAt, n) + "\r\n");
        }
        zemo::test::SendAll(fd, "0\r\n\r\n");
      },
      false);
  CStr sFirst;
  bool bClose = false, bEnd = false;
  int64_t nLen = 0, nHead = 0;
  p.Expect(0);
  ASSERT_TRUE(vHttpRecvHeader(p.m_conn.m_sock, nLen, p.m_txn.m_respHeaders, sFirst, bClose, bEnd,
                              nHead, p.m_err, p.m_sErr))
      << S(p.m_sErr);
  p.m_txn.m_nRespBodyLen = nLen;
  CStr sBody;
  while (!p.m_txn.m_bRespBodyComplete) {
    CStr sPart;
    ASSERT_TRUE(p.m_txn.RecvBodyStr(p.m_conn, sPart, p.m_err, p.m_sErr)) << S(p.m_sErr);
    sBody += sPart;
  }
  ASSERT_EQ(static_cast<int>(sBomb.size()), sBody.GetLength());
  CUnzip r = Unzip(p.m_txn.GetRecvHeader("content-encoding"), sBody);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(9, static_cast<int>(r.err));
  EXPECT_EQ("gzip inflate refused: compression ratio above 1000:1 (gzip bomb?)", S(r.sErr));
  EXPECT_EQ(static_cast<int>(sBomb.size()), sBody.GetLength());
}

// ---------------------------------------------------------------------------
// Request CRC header

TEST(Crc32RequestBodyTest, SetsTheUnsignedCrcOfTheBody) {
  TavHttpTxn txn;
  txn.Crc32RequestBody();
  EXPECT_TRUE(txn.m_reqHeaders.IsEmpty());
  txn.SetSendBinString("abc", 3);
  txn.m_reqHeaders.SetOutHeader("X-Tav-Content-CRC32", "1");
  txn.Crc32RequestBody();
  EXPECT_EQ("891568578", S(txn.m_reqHeaders.GetInHeader("x-tav-content-crc32")));
  EXPECT_EQ(1u, txn.m_reqHeaders.GetCount());
  txn.SetSendBinString("\xff\xfe\x00", 3);  // its CRC has the top bit set: no minus sign
  txn.Crc32RequestBody();
  const uint32_t nCrc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("\xff\xfe\x00"), 3));
  EXPECT_EQ(std::to_string(nCrc), S(txn.m_reqHeaders.GetInHeader("x-tav-content-crc32")));
}

// ---------------------------------------------------------------------------
// Large bodies: buffers big enough to be received into directly

// The body (several socket buffers long) comes whole, and nothing after it
// is consumed: the next response still stands on the stream, whether the
// caller's buffer is received into directly or filled through the socket's
// buffer.
TEST(HttpRecvBodyTest, LargeBodiesStopAtTheirEnd) {
  const std::string sA = MixedText(300000), sB = MixedText(400001);
  char szSizes[64];
  std::snprintf(szSizes, sizeof(szSizes), "%zx\r\n", sA.size());
  std::string sChunked = szSizes + sA + "\r\n";
  std::snprintf(szSizes, sizeof(szSizes), "%zx\r\n", sB.size());
  sChunked += szSizes + sB + "\r\n0\r\n\r\nNEXT\r\n";
  const struct {
    const char* pszLabel;
    int64_t nLength;
    uint32_t nBuf;
    std::string sScript;
  } cases[] = {
      {"by length, 1 MiB buffer", 700001, 1 << 20, sA + sB + "NEXT\r\n"},
      {"by length, 40000-byte buffer", 700001, 40000, sA + sB + "NEXT\r\n"},
      {"by length, 1000-byte buffer", 700001, 1000, sA + sB + "NEXT\r\n"},
      {"chunked, 1 MiB buffer", -2, 1 << 20, sChunked},
      {"chunked, 40000-byte buffer", -2, 40000, sChunked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CScriptedPeer p;
    p.Serve(c.sScript, false);
    p.Expect(c.nLength);
    std::string sBody;
    bool bOk = false;
    const std::vector<uint32_t> calls = p.ReadAll(c.nBuf, sBody, bOk);
    ASSERT_TRUE(bOk) << S(p.m_sErr);
    EXPECT_TRUE(sBody == sA + sB) << sBody.size() << " bytes";
    EXPECT_EQ(700001, p.m_txn.m_nRespBodyRecv);
    EXPECT_EQ("NEXT", p.NextLine());
    // Each call fills the buffer unless the body or its chunk ends first.
    if (c.nLength >= 0) {
      for (size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_EQ(c.nBuf, calls[i]) << i;
    } else if (c.nBuf > sB.size()) {
      EXPECT_EQ((std::vector<uint32_t>{300000, 400001, 0}), calls);
    }
  }
}

}  // namespace
