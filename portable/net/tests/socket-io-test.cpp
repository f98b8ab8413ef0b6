// socket-io-test.cpp: buffered sending and receiving of vSocket against a
// loopback peer: lines, exact blocks, bodies by length, files, time-outs, a
// peer that closes early, non-blocking sends, peeking, half-closing, and
// the traffic recorder and replayer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <string>
#include <thread>

#include "portable/net/tav-socket.h"
#include "portable/net/tests/socket-test-peer.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::RecvUpTo;
using zemo::test::S;
using zemo::test::SendAll;

// A pattern whose every position differs from its neighbours, so lost,
// doubled or reordered bytes show.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // Each row of 26 letters is shifted by one, so losing exactly 26 bytes shows too: s[0] is 'a',
  // s[1] is 'h', and s[26] is (182 + 1) % 26 = 1, 'b'. The text repeats after 26 * 26 = 676 bytes.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// Gives each test a connected pair: `m_sock` is the side under test, and `m_fd` is the far end,
// driven with plain system calls through SendAll and RecvUpTo. `m_err` and `m_sErr` are shared by
// the calls of a test, so a check on them speaks of the last call that set them.
class SocketIoTest : public ::testing::Test {
 protected:
  void SetUp() override { Reconnect(30); }

  // A fresh connection whose time-outs are `nTimeout` seconds.
  void Reconnect(int nTimeout) {
    // A failed ASSERT returns from Reconnect alone. Called from SetUp it keeps the test body from
    // running; called inside a test the body goes on.
    ASSERT_TRUE(m_sock.ConnectSock("127.0.0.1", "", m_peer.Port(), "", false, false, 0, 5, nTimeout,
                                   nTimeout, nullptr, m_err, m_sErr))
        << S(m_sErr);
    // Replaces the number of the earlier peer end without closing it; `m_peer` keeps that
    // descriptor until its own destructor runs.
    m_fd = m_peer.Accept();
  }

  // Declared before `m_sock`, hence destroyed after it: the peer's descriptors are still open when
  // the socket under test goes away. The listener also outlives every Reconnect, so the port stays
  // the same within a test.
  zemo::test::CLoopbackPeer m_peer;
  vSocket m_sock;
  // Owned by `m_peer`, not by the fixture. After m_peer.Close(m_fd) the number is stale until the
  // next Reconnect.
  int m_fd = -1;  // the peer's end
  TavTermErr m_err;
  CStr m_sErr;
};

// ---------------------------------------------------------------------------
// Sending

TEST_F(SocketIoTest, SendLineWritesCrLfAndFlushes) {
  // No Flush follows: the six bytes (four letters, CR, LF) reach the peer because SendLine writes
  // the buffer out itself. If they stayed behind, RecvUpTo would block, as the peer's end has no
  // time-out.
  ASSERT_TRUE(m_sock.SendLine("QUIT", m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_sock.IsFlushed());
  EXPECT_EQ("QUIT\r\n", RecvUpTo(m_fd, 6));
}

TEST_F(SocketIoTest, BulkSendsArriveWholeAndInOrder) {
  // Small pieces, then pieces larger than the send buffer, then a remainder
  // that only Flush writes: the peer must get every byte in order.
  const std::string data = Pattern(3 * kTavSocketBufSize + 12345);
  // The peer reads on a second thread because the data can exceed what the kernel holds; with
  // nobody reading, a blocking send would never finish.
  std::string got;
  std::thread reader([&] { got = RecvUpTo(m_fd, data.size()); });
  size_t nDone = 0;
  for (size_t nPiece : {size_t(1), size_t(100), size_t(4096), size_t(kTavSocketBufSize) + 3,
                        size_t(2) * kTavSocketBufSize}) {
    // A guard that keeps the pieces inside `data` if the sizes are changed. With these it does not
    // bite: the pieces add up to three buffers plus 1 + 100 + 4096 + 3 = 4200 bytes, which leaves
    // 12345 - 4200 = 8145 for SendString.
    nPiece = std::min(nPiece, data.size() - nDone);
    ASSERT_TRUE(m_sock.SendBuf(data.data() + nDone, static_cast<uint32_t>(nPiece), m_err, m_sErr))
        << S(m_sErr);
    nDone += nPiece;
  }
  ASSERT_TRUE(m_sock.SendString(CStr(data.data() + nDone, static_cast<int>(data.size() - nDone)),
                                m_err, m_sErr));
  ASSERT_TRUE(m_sock.Flush(m_err, m_sErr)) << S(m_sErr);
  reader.join();
  EXPECT_EQ(data.size(), got.size());
  // Compared as a bool, so a mismatch does not print both long strings; the size check before it
  // gives the useful numbers.
  EXPECT_TRUE(data == got);
  // The counter covers the whole connection, and exact equality means that no byte is counted
  // twice, once when buffered and again when flushed.
  EXPECT_EQ(static_cast<int64_t>(data.size()), m_sock.m_bytes_sent);
}

TEST_F(SocketIoTest, NonBlockingSendKeepsWhatTheKernelRefuses) {
  bool bWantRead = false, bWantWrite = false, bFlushed = false;
  // With `m_nonblocking_send` still off, NonBlockFlush refuses the call with error kind 6 instead
  // of falling back to a blocking flush.
  EXPECT_FALSE(m_sock.NonBlockFlush(bWantRead, bWantWrite, bFlushed, m_err, m_sErr));
  EXPECT_EQ(6, static_cast<int>(m_err));

  m_sock.m_nonblocking_send = true;
  const std::string data = Pattern(16 * 1024 * 1024);  // far beyond both kernel buffers
  // 16 MiB is 256 pieces of 65536 bytes, so the last piece ends exactly at the end of `data`. Each
  // SendBuf must succeed although nobody reads yet: what the kernel does not take stays in the
  // socket's own buffer.
  for (size_t i = 0; i < data.size(); i += 65536)
    ASSERT_TRUE(m_sock.SendBuf(data.data() + i, 65536, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_sock.NonBlockFlush(bWantRead, bWantWrite, bFlushed, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(bFlushed);  // the peer has not read yet: the rest waits in the buffer

  std::string got;
  // Started only now, because the check above depends on a peer that has read nothing.
  std::thread reader([&] { got = RecvUpTo(m_fd, data.size()); });
  // The flags of the previous NonBlockFlush steer the loop: poll for writability only when it
  // asked for that, then flush again until it reports that nothing is left. The 10 second limit on
  // poll turns a stalled peer into a failure rather than a hang.
  while (!bFlushed) {
    if (bWantWrite) {
      pollfd pfd = {m_sock.GetSocketDescriptor(), POLLOUT, 0};
      ASSERT_EQ(1, poll(&pfd, 1, 10000));
    }
    ASSERT_TRUE(m_sock.NonBlockFlush(bWantRead, bWantWrite, bFlushed, m_err, m_sErr)) << S(m_sErr);
  }
  reader.join();
  EXPECT_TRUE(data == got);
}

TEST_F(SocketIoTest, PhysicalNonBlockingWriteOnAFullKernelBufferWantsWrite) {
  // A small send buffer makes the kernel refuse data after fewer rounds.
  ASSERT_TRUE(m_sock.SetSocketSendBufferSize(4096, true, m_err, m_sErr)) << S(m_sErr);
  const std::string block = Pattern(65536);
  bool bWantRead = false, bWantWrite = false;
  // Starts at 1 so that the loop is entered; the first call that writes nothing ends it. The cap
  // of 10000 rounds keeps the loop finite should the kernel go on accepting.
  uint32_t nWritten = 1;
  for (int i = 0; i < 10000 && nWritten != 0; ++i)
    ASSERT_TRUE(m_sock.PhysSendBuf(block.data(), 65536, false, bWantRead, bWantWrite, nWritten,
                                   m_err, m_sErr))
        << S(m_sErr);
  // A full kernel buffer is no error for PhysSendBuf: it returns true with zero bytes written,
  // sets the want-write flag and leaves the connection up, so the caller can poll and try again.
  EXPECT_EQ(0u, nWritten);
  EXPECT_TRUE(bWantWrite);
  EXPECT_TRUE(m_sock.IsSockConnected());
}

// ---------------------------------------------------------------------------
// Receiving

TEST_F(SocketIoTest, LinesAreCutAtLineFeeds) {
  // The limit counts the characters without the line end: a line of exactly kTavSocketMaxLine plus
  // CR LF passes, and one more character before the LF fails.
  const std::string sLong(kTavSocketMaxLine, 'x');
  const struct {
    const char* label;
    std::string wire;
    bool close;  // the peer closes after the wire bytes
    bool ok;
    std::string line;
    bool end;
  } cases[] = {
      {"CR CR LF", "abc\r\r\n", false, true, "abc", false},
      {"bare LF", "abc\n", false, true, "abc", false},
      {"inner CR kept", "a\rb\r\n", false, true, "a\rb", false},
      {"end after a partial line", "abc", true, true, "abc", true},
      {"longest line", sLong + "\r\n", false, true, sLong, false},
      {"one character too many", sLong + "y\n", false, false, "", false},
  };
  for (const auto& c : cases) {
    // Each case needs its own connection: a peer that closed, or the rest of a line that was
    // refused, would spill into the next case.
    Reconnect(30);
    SendAll(m_fd, c.wire);
    // The kernel still delivers the bytes sent before the close, so RecvLine sees "abc" first and
    // then the end of the stream.
    if (c.close) m_peer.Close(m_fd);
    CStr sLine;
    bool bEnd = false;
    bool bOk = m_sock.RecvLine(sLine, kTavSocketMaxLine, bEnd, m_err, m_sErr);
    EXPECT_EQ(c.ok, bOk) << c.label << ": " << S(m_sErr);
    if (!c.ok) {
      // An overlong line has its own kind, 9, apart from the 4 that time-outs and early closes
      // give.
      EXPECT_EQ(9, static_cast<int>(m_err)) << c.label;
      EXPECT_EQ(0, S(m_sErr).find("line too long: xxxx")) << c.label;
      // The message quotes only the first 128 characters of the line and then three dots, so its
      // length does not grow with what the peer sends.
      EXPECT_EQ(std::string("line too long: ") + std::string(128, 'x') + "...", S(m_sErr));
      continue;
    }
    EXPECT_TRUE(c.line == S(sLine)) << c.label;
    EXPECT_EQ(c.end, bEnd) << c.label;
  }
}

TEST_F(SocketIoTest, SeveralLinesInOneArrivalComeOneByOne) {
  SendAll(m_fd, "one\r\ntwo\r\n\r\nthree");
  m_peer.Close(m_fd);
  std::vector<std::string> lines;
  // `bEnd` ends the loop, not an empty line: the third line is empty in mid-stream. The last one,
  // "three", has no line feed and comes together with `bEnd` set.
  for (;;) {
    CStr sLine;
    bool bEnd = false;
    ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
    lines.push_back(S(sLine));
    if (bEnd) break;
  }
  EXPECT_EQ((std::vector<std::string>{"one", "two", "", "three"}), lines);
}

TEST_F(SocketIoTest, ExactBlockFailsWhenThePeerClosesEarly) {
  SendAll(m_fd, "abcd");
  m_peer.Close(m_fd);
  char ach[11];
  // The filler shows what RecvBuf writes: the string compare below passes only if RecvBuf itself
  // puts a zero at index 4, right behind the partial data. The array has 11 places for a request
  // of 10.
  memset(ach, '#', sizeof(ach));
  EXPECT_FALSE(m_sock.RecvBuf(ach, 10, m_err, m_sErr));
  EXPECT_EQ(4, static_cast<int>(m_err));
  EXPECT_EQ("Premature EOF. Received 4 bytes out of 10", S(m_sErr));
  EXPECT_STREQ("abcd", ach);
}

TEST_F(SocketIoTest, ExactBlocksTakeBufferedBytesThenReadStraightIn) {
  const std::string data = Pattern(5 * kTavSocketBufSize);
  std::thread writer([&] { SendAll(m_fd, data); });
  std::string got(data.size(), '\0');
  // A short read may pull more than ten bytes into the socket's buffer. The next call has to hand
  // those out first, starting at byte 10, before it reads from the descriptor again; otherwise the
  // pattern would come out of order.
  ASSERT_TRUE(m_sock.RecvBuf(got.data(), 10, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(
      m_sock.RecvBuf(got.data() + 10, static_cast<uint32_t>(data.size() - 10), m_err, m_sErr))
      << S(m_sErr);
  writer.join();
  EXPECT_TRUE(data == got);
  // Bytes that passed through the buffer and bytes read straight into the caller's memory are both
  // counted, each once.
  EXPECT_EQ(static_cast<int64_t>(data.size()), m_sock.m_bytes_recv);
}

TEST_F(SocketIoTest, BodyByLength) {
  CStr sBody;
  // The peer has sent nothing so far, so a body of length zero must succeed without reading, or
  // this call would wait.
  EXPECT_TRUE(m_sock.GetChunkByLength(0, sBody, m_err, m_sErr));
  EXPECT_TRUE(sBody.IsEmpty());
  // 1073741824 is 2^30, one byte count that is already too long. The refusal comes before any read
  // and costs nothing: the same connection carries the transfer below.
  EXPECT_FALSE(m_sock.GetChunkByLength(1073741824, sBody, m_err, m_sErr));
  EXPECT_EQ(6, static_cast<int>(m_err));
  EXPECT_EQ("chunk too long: 1073741824", S(m_sErr));
  EXPECT_FALSE(m_sock.GetChunkByLength(-1, sBody, m_err, m_sErr));

  // A header line and a body larger than the buffer, sent together.
  const std::string body = Pattern(3 * kTavSocketBufSize + 17);
  // The header is just a line here; no length is parsed from it. "tail" follows the body so that a
  // read of one byte too many or too few would show in the next line.
  std::thread writer([&] { SendAll(m_fd, "Content-Length\r\n" + body + "tail\r\n"); });
  CStr sLine;
  bool bEnd = false;
  // Reading the header line can already bring the start of the body into the buffer;
  // GetChunkByLength has to begin with those bytes.
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_sock.GetChunkByLength(static_cast<int64_t>(body.size()), sBody, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(body == S(sBody));
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("tail", S(sLine));
  writer.join();
}

TEST_F(SocketIoTest, BodyCutShortByThePeerKeepsWhatCame) {
  SendAll(m_fd, "12345");
  m_peer.Close(m_fd);
  CStr sBody;
  // A short body is an error of kind 4, yet the bytes that came stay in `sBody` for the caller.
  EXPECT_FALSE(m_sock.GetChunkByLength(100, sBody, m_err, m_sErr));
  EXPECT_EQ(4, static_cast<int>(m_err));
  EXPECT_EQ("socket closed while receiving message body", S(m_sErr));
  EXPECT_EQ("12345", S(sBody));
}

// The string grows with the bytes that came: a peer that announces almost
// 1 GiB and sends five bytes has claimed about 1 MiB, not the gigabyte.
TEST_F(SocketIoTest, BodyByLengthClaimsMemoryAsTheBytesCome) {
  SendAll(m_fd, "12345");
  m_peer.Close(m_fd);
  CStr sBody;
  // The maximum itself is accepted: the failure is the early close, not "chunk too long".
  EXPECT_FALSE(m_sock.GetChunkByLength(kTavSocketMaxBody, sBody, m_err, m_sErr));
  EXPECT_EQ("socket closed while receiving message body", S(m_sErr));
  EXPECT_EQ("12345", S(sBody));
  // 2 << 20 is 2097152 bytes, which leaves room above the first claim of about 1 MiB while staying
  // far below the announced length.
  EXPECT_LE(sBody.GetAllocLength(), 2 << 20);

  Reconnect(30);
  // 5 MiB and 3 bytes, 5242883 in all, make the string grow several times and end on an odd
  // remainder.
  const std::string body = Pattern(5 * (1 << 20) + 3);
  std::thread writer([&] { SendAll(m_fd, body + "next\r\n"); });
  ASSERT_TRUE(m_sock.GetChunkByLength(static_cast<int64_t>(body.size()), sBody, m_err, m_sErr))
      << S(m_sErr);
  // `sBody` still held "12345" from the failed call; equality shows that the new body replaces the
  // old content rather than being appended.
  EXPECT_TRUE(body == S(sBody));
  CStr sLine;
  bool bEnd = false;
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("next", S(sLine));
  writer.join();
}

TEST_F(SocketIoTest, DirectReadsTakeBufferedBytesFirstAndNeverMore) {
  // An empty buffer: three bytes go straight in, the rest stays unread.
  SendAll(m_fd, "xyzline\r\nABCDEFGH");
  char ach[100];
  uint32_t nGot = 0;
  bool bEnd = false;
  ASSERT_TRUE(m_sock.RecvSomeDirect(ach, 3, nGot, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("xyz", std::string(ach, nGot));
  // With an empty buffer the read goes past it: nothing beyond the three requested bytes was
  // pulled in, so a caller may go on reading the descriptor by other means.
  EXPECT_EQ(0u, m_sock.BytesReadyToReceive());
  CStr sLine;
  // RecvLine does go through the buffer and brings "ABCDEFGH" in behind the line, which sets up
  // the buffered reads that follow.
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("line", S(sLine));
  // Buffered bytes: taken from the buffer, at most the count asked.
  ASSERT_TRUE(m_sock.RecvSomeDirect(ach, 5, nGot, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("ABCDE", std::string(ach, nGot));
  // Asks for 100 bytes and gets the 3 left in the buffer. The peer is still open, so waiting for
  // more would block here.
  ASSERT_TRUE(m_sock.RecvSomeDirect(ach, sizeof(ach), nGot, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("FGH", std::string(ach, nGot));
  m_peer.Close(m_fd);
  ASSERT_TRUE(m_sock.RecvSomeDirect(ach, sizeof(ach), nGot, bEnd, m_err, m_sErr)) << S(m_sErr);
  // The end of the stream is a success with zero bytes and `bEnd` set, not an error.
  EXPECT_EQ(0u, nGot);
  EXPECT_TRUE(bEnd);
}

TEST_F(SocketIoTest, ViewsAndSkipsKeepTheStreamPosition) {
  const std::string big = Pattern(3 * kTavSocketBufSize + 5);
  std::thread writer([&] { SendAll(m_fd, "head:" + big + "END\r\n"); });
  const unsigned char* p = nullptr;
  uint32_t nAvail = 0;
  bool bEnd = false;
  // The view points into the socket's own buffer. How much it shows depends on what has arrived,
  // so the test relies on one byte at least and no more.
  ASSERT_TRUE(m_sock.RecvView(p, nAvail, bEnd, m_err, m_sErr)) << S(m_sErr);
  ASSERT_GE(nAvail, 1u);
  EXPECT_EQ('h', static_cast<char>(p[0]));
  // The view consumes nothing until told.
  ASSERT_TRUE(m_sock.RecvView(p, nAvail, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ('h', static_cast<char>(p[0]));
  char ach[5];
  ASSERT_TRUE(m_sock.RecvBuf(ach, 5, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("head:", std::string(ach, 5));
  // Skips all but the last byte of `big`. The next view must start at exactly that byte, which
  // shows an error of one in either direction.
  ASSERT_TRUE(m_sock.SkipBytes(static_cast<int64_t>(big.size()) - 1, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_sock.RecvView(p, nAvail, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(big.back(), static_cast<char>(p[0]));
  // Steps over the byte just viewed; without this the line below would begin with it instead of
  // "END".
  m_sock.ConsumeBuffered(1);
  CStr sLine;
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("END", S(sLine));
  writer.join();

  SendAll(m_fd, "abc");
  m_peer.Close(m_fd);
  // The text names the 10 bytes asked for, not the 3 that could be skipped.
  EXPECT_FALSE(m_sock.SkipBytes(10, m_err, m_sErr));
  EXPECT_EQ(4, static_cast<int>(m_err));
  EXPECT_EQ("socket closed while skipping 10 bytes", S(m_sErr));
}

TEST_F(SocketIoTest, LinesTellTheCarriageReturnsBeforeTheirEnd) {
  const struct {
    const char* wire;
    const char* line;
    int nCRs;
  } cases[] = {{"a\r\n", "a", 1}, {"a\n", "a", 0}, {"a\r\r\n", "a", 2}, {"b\rc\r\n", "b\rc", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    Reconnect(30);
    SendAll(m_fd, c.wire);
    CStr sLine;
    bool bEnd = false;
    // Starts at -1 so that the expected 0 for a bare LF has to be written by the call.
    int nCRs = -1;
    ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, nCRs, m_err, m_sErr)) << S(m_sErr);
    // Carriage returns directly before the LF are cut off and counted; one inside the line stays
    // in it and is not counted, as in "b\rc\r\n", which gives "b\rc" and 1.
    EXPECT_EQ(c.line, S(sLine));
    EXPECT_EQ(c.nCRs, nCRs);
  }
}

TEST_F(SocketIoTest, TillTheEndAppendsEverything) {
  const std::string data = Pattern(kTavSocketBufSize + 99);
  std::thread writer([&] {
    // The close is part of the data flow: RecvBufTillTheEnd has no length to go by and returns
    // when the stream ends, which it takes as success.
    SendAll(m_fd, data);
    m_peer.Close(m_fd);
  });
  CStr str("head:");
  ASSERT_TRUE(m_sock.RecvBufTillTheEnd(str, m_err, m_sErr)) << S(m_sErr);
  writer.join();
  EXPECT_TRUE("head:" + data == S(str));
}

TEST_F(SocketIoTest, ReceiveFileWritesTheNextBytes) {
  zemo::test::CTempDir dir;
  SendAll(m_fd, "0123456789rest");
  int64_t nReceived = 0;
  ASSERT_TRUE(m_sock.ReceiveFile(dir.File("f").c_str(), 10, nReceived, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(10, nReceived);
  EXPECT_EQ("0123456789", dir.Read("f"));
  // Five zeroed places for four bytes, so the text is terminated for the compare. Reading "rest"
  // shows that ReceiveFile took ten bytes from the stream and left the others.
  char ach[5] = {};
  ASSERT_TRUE(m_sock.RecvBuf(ach, 4, m_err, m_sErr));
  EXPECT_STREQ("rest", ach);

  SendAll(m_fd, "abc");
  m_peer.Close(m_fd);
  // On a short transfer the error carries both counts, 3 received and 10 expected.
  EXPECT_FALSE(m_sock.ReceiveFile(dir.File("g").c_str(), 10, nReceived, m_err, m_sErr));
  EXPECT_EQ(4, static_cast<int>(m_err));
  EXPECT_EQ("Downloaded 3 bytes which is less than expected 10 bytes", S(m_sErr));
  EXPECT_EQ("abc", dir.Read("g"));  // the partial file stays
}

TEST_F(SocketIoTest, SilentPeerTimesOutAndTheConnectionCloses) {
  // One second for the receive time-out keeps the test short; the peer stays open and sends
  // nothing.
  Reconnect(1);
  const std::string descr = "127.0.0.1:" + std::to_string(m_peer.Port());
  CStr sLine;
  bool bEnd = false;
  EXPECT_FALSE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr));
  EXPECT_EQ(4, static_cast<int>(m_err));
  // Two layers build the text: RecvLine puts "receiving line: " in front of the message of the
  // lower read, which names the peer in brackets.
  EXPECT_EQ("receiving line: [receiving data " + descr + "]: Timeout (EWOULDBLOCK)", S(m_sErr));
  // A timed-out connection is not kept for another try, unlike one stopped by a callback (see
  // StopRequestLeavesTheConnectionOpen).
  EXPECT_FALSE(m_sock.IsSockConnected());
}

TEST_F(SocketIoTest, FirstBytesSwitchTheReceiveTimeout) {
  // The connection starts with 30 seconds; this value takes over once data has arrived.
  m_sock.m_recv_timeout_after_data = 7;
  SendAll(m_fd, "x");
  unsigned char ch = 0;
  bool bEnd = false;
  ASSERT_TRUE(m_sock.RecvByte(ch, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ('x', ch);
  EXPECT_EQ(7, m_sock.m_recv_timeout);
  timeval tv = {};
  socklen_t nLen = sizeof(tv);
  // Asks the kernel as well, because the field alone does not limit a read; SO_RCVTIMEO does.
  getsockopt(m_sock.GetSocketDescriptor(), SOL_SOCKET, SO_RCVTIMEO, &tv, &nLen);
  EXPECT_EQ(7, tv.tv_sec);
}

// Callbacks that already request a stop when constructed, so the first check the socket makes ends
// the operation without a second thread.
class CStopNow : public ICopyCallbacks {
 public:
  CStopNow() { cbSetStop(true, "test stop"); }
};

TEST_F(SocketIoTest, StopRequestLeavesTheConnectionOpen) {
  CStopNow stop;
  m_sock.SetCallbacks(&stop);
  SendAll(m_fd, "data\n");
  CStr sLine;
  bool bEnd = false;
  // "data\n" is already on its way, so the stop wins over available bytes; the second read below
  // proves that they were not lost.
  EXPECT_FALSE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr));
  EXPECT_EQ(TavTErr_UserStop, m_err);
  EXPECT_TRUE(m_sock.IsSockConnected());
  // Needed for two reasons: the stop request is still set and would end the next read too, and
  // `stop` is destroyed at the end of the test body, before the fixture's `m_sock`.
  m_sock.SetCallbacks(nullptr);
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("data", S(sLine));
}

TEST_F(SocketIoTest, UnconnectedSocketRefusesIo) {
  vSocket s;
  CStr sLine;
  bool bEnd = false;
  EXPECT_FALSE(s.RecvLine(sLine, 100, bEnd, m_err, m_sErr));
  EXPECT_EQ("receiving line: Cannot Receive on disconnected socket", S(m_sErr));
  EXPECT_FALSE(s.SendLine("x", m_err, m_sErr));
  EXPECT_EQ("Cannot Send on disconnected socket", S(m_sErr));
  // Kind 6, not the network kind 4: using a socket that was never connected is the caller's
  // mistake.
  EXPECT_EQ(6, static_cast<int>(m_err));
}

// ---------------------------------------------------------------------------
// Peeking and half-closing

TEST_F(SocketIoTest, PeekBufTellsHowManyArrivedWithoutConsuming) {
  SendAll(m_fd, "abc");
  zemo::test::WaitReadable(m_sock.GetSocketDescriptor());
  char ach[8];
  memset(ach, '#', sizeof(ach));
  uint32_t nPeeked = 0;
  // Asks for 8 bytes and returns with the 3 that are there, without waiting for the rest.
  ASSERT_TRUE(m_sock.PeekBuf(ach, 8, nPeeked, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(3u, nPeeked);
  // The zero after "abc" comes from PeekBuf, as the array was filled with '#'. It is added when
  // fewer bytes came than were asked for; the exact-size case below has no room for it.
  EXPECT_STREQ("abc", ach);

  // All asked bytes present: nothing is written past the buffer (a heap
  // block of exactly that size, watched by the address sanitizer).
  std::unique_ptr<char[]> pExact(new char[2]);
  ASSERT_TRUE(m_sock.PeekBuf(pExact.get(), 2, nPeeked, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(2u, nPeeked);
  EXPECT_EQ("ab", std::string(pExact.get(), 2));

  char achAll[4] = {};
  // Both peeks left the bytes in place, so an ordinary read still gets them from the start.
  ASSERT_TRUE(m_sock.RecvBuf(achAll, 3, m_err, m_sErr));
  EXPECT_STREQ("abc", achAll);
}

TEST_F(SocketIoTest, PeekBufWaitsOnANonBlockingDescriptorAndTimesOut) {
  Reconnect(2);
  // On such a descriptor a plain receive returns at once; PeekBuf has to wait by itself and still
  // keep to the 2 second time-out.
  ASSERT_TRUE(m_sock.SetSocketBlocking(false, m_err, m_sErr)) << S(m_sErr);
  char ach[4];
  uint32_t nPeeked = 0;
  EXPECT_FALSE(m_sock.PeekBuf(ach, 1, nPeeked, m_err, m_sErr));
  EXPECT_EQ(4, static_cast<int>(m_err));
  EXPECT_TRUE(S(m_sErr).find("[peeking data 127.0.0.1:") == 0) << S(m_sErr);
  EXPECT_FALSE(m_sock.IsSockConnected());

  Reconnect(30);
  m_peer.Close(m_fd);
  // The overload without a count has no way to report a partial peek: a peer that closed without
  // sending makes it fail.
  EXPECT_FALSE(m_sock.PeekBuf(ach, 1, m_err, m_sErr));
  EXPECT_EQ("Connection closed", S(m_sErr));
}

TEST_F(SocketIoTest, PeekByteAndPeekBufferReadOnlyWhenTold) {
  unsigned char ch = 0;
  bool bEnd = false, bReadable = false, bWantRead = false, bWantWrite = false;
  // `bReadable` is the caller's word that poll reported data. While it is false, PeekByte succeeds
  // without touching the descriptor and asks for a read through `bWantRead`.
  ASSERT_TRUE(m_sock.PeekByte(0, ch, bEnd, bReadable, bWantRead, bWantWrite, m_err, m_sErr));
  EXPECT_TRUE(bWantRead);  // not readable: nothing is read

  SendAll(m_fd, "hello");
  zemo::test::WaitReadable(m_sock.GetSocketDescriptor());
  bReadable = true;
  ASSERT_TRUE(m_sock.PeekByte(0, ch, bEnd, bReadable, bWantRead, bWantWrite, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_FALSE(bWantRead);
  EXPECT_EQ('h', ch);
  // One byte was asked for, but the read brought all five that had arrived into the buffer.
  EXPECT_EQ(5u, m_sock.BytesReadyToReceive());

  uint32_t nAvail = 0;
  bReadable = false;
  // Starts at offset 1 and asks for 10: of the 5 buffered bytes 5 - 1 = 4 lie behind the offset.
  // That is less than asked and `bReadable` is false, so it also reports that it wants to read.
  ASSERT_TRUE(
      m_sock.PeekBuffer(1, 10, nAvail, bEnd, bReadable, bWantRead, bWantWrite, m_err, m_sErr));
  EXPECT_EQ(4u, nAvail);
  EXPECT_TRUE(bWantRead);
  CStr sLine;
  SendAll(m_fd, "\n");
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr));
  EXPECT_EQ("hello", S(sLine));  // peeking consumed nothing
}

TEST_F(SocketIoTest, HasBytesToReadLooksWithoutWaiting) {
  // No data is reported as false with kind 6 and "no bytes", so a caller must not take every false
  // as a broken connection.
  EXPECT_FALSE(m_sock.HasBytesToRead(m_err, m_sErr));
  EXPECT_EQ(6, static_cast<int>(m_err));
  EXPECT_EQ("no bytes", S(m_sErr));
  SendAll(m_fd, "x");
  zemo::test::WaitReadable(m_sock.GetSocketDescriptor());
  EXPECT_TRUE(m_sock.HasBytesToRead(m_err, m_sErr));
}

TEST_F(SocketIoTest, ShutdownSendEndsOnlyOurDirection) {
  EXPECT_FALSE(m_sock.ShutdownSend(0, m_err, m_sErr));
  EXPECT_EQ("bad timeout 0", S(m_sErr));
  EXPECT_EQ(6, static_cast<int>(m_err));
  // ShutdownSend comes after an explicit Flush, since SendString may leave the text in the buffer.
  ASSERT_TRUE(m_sock.SendString("last", m_err, m_sErr) && m_sock.Flush(m_err, m_sErr));
  ASSERT_TRUE(m_sock.ShutdownSend(5, m_err, m_sErr)) << S(m_sErr);
  // Asks for 100 bytes and returns after 4, which it can do only because the stream has ended;
  // otherwise the read would block.
  EXPECT_EQ("last", RecvUpTo(m_fd, 100));  // then the end of the stream
  SendAll(m_fd, "reply\n");
  CStr sLine;
  bool bEnd = false;
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ("reply", S(sLine));
}

// ---------------------------------------------------------------------------
// Recording and replay

TEST_F(SocketIoTest, RecordingKeepsBothDirectionsLineByLine) {
  zemo::test::CTempDir dir;
  const std::string path = dir.File("rec.txt");
  ASSERT_TRUE(m_sock.StartRecording(path.c_str(), m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_sock.SendLine("HELO x", m_err, m_sErr));
  // The file of this longer exchange survives the close, while the short exchange in the next test
  // leaves none.
  const std::string greeting(120, 'g');
  SendAll(m_fd, "250 " + greeting + "\r\npart");
  CStr sLine;
  bool bEnd = false;
  ASSERT_TRUE(m_sock.RecvLine(sLine, 1000, bEnd, m_err, m_sErr));
  ASSERT_TRUE(m_sock.SendLine("QUIT", m_err, m_sErr));  // cuts the received "part"
  m_sock.DisconnectSilent();
  // ">:" marks sent lines and "<:" received ones. "part" is recorded although the test never read
  // it: the recorder keeps what came from the peer, not what the caller took. As it had no line
  // end when the direction changed, it is closed with "<#=#>" and a line feed.
  EXPECT_EQ(">:HELO x\r\n<:250 " + greeting + "\r\n<:part<#=#>\n>:QUIT\r\n", dir.Read("rec.txt"));
}

TEST_F(SocketIoTest, RecordingOfAQuietConnectionIsDeletedAtClose) {
  zemo::test::CTempDir dir;
  ASSERT_TRUE(m_sock.StartRecording(dir.File("rec.txt").c_str(), m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_sock.SendLine("HELO x", m_err, m_sErr));
  SendAll(m_fd, "250 ok\r\n");
  CStr sLine;
  bool bEnd = false;
  ASSERT_TRUE(m_sock.RecvLine(sLine, 1000, bEnd, m_err, m_sErr));
  m_sock.DisconnectSilent();
  // The directory must be empty, so not even a file of length zero may remain.
  EXPECT_TRUE(dir.Names().empty());
}

TEST(SocketReplayTest, ReplayAnswersFromTheRecordingWithoutANetwork) {
  zemo::test::CTempDir dir;
  // The order of the lines is the script: one send, then two receives, the second an empty line.
  dir.Write("rec.txt", ">:QUIT\n<:220 ready\n<:\n");
  vSocket s;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(s.StartReplaying(dir.File("rec.txt").c_str(), err, sErr)) << S(sErr);
  ASSERT_TRUE(s.SendLine("quit", err, sErr)) << S(sErr);  // compared without case
  CStr sLine;
  bool bEnd = false;
  ASSERT_TRUE(s.RecvLine(sLine, 100, bEnd, err, sErr)) << S(sErr);
  EXPECT_EQ("220 ready", S(sLine));
  ASSERT_TRUE(s.RecvLine(sLine, 100, bEnd, err, sErr)) << S(sErr);
  EXPECT_EQ("", S(sLine));
  // Past the last line a receive succeeds with `bEnd` set, like a peer that closed, whereas a send
  // fails because no recorded line is left to compare it with.
  ASSERT_TRUE(s.RecvLine(sLine, 100, bEnd, err, sErr)) << S(sErr);
  EXPECT_TRUE(bEnd);
  EXPECT_FALSE(s.SendLine("more", err, sErr));
  EXPECT_EQ("ReplayingSocketSend: file too short", S(sErr));
}

TEST(SocketReplayTest, ReplayRefusesLinesThatDoNotFit) {
  const struct {
    const char* label;
    std::string file;
    uint32_t size;
    std::string text;
  } cases[] = {
      {"line without prefix", "x\n", 100, "ReplayingSocket: line too short: x"},
      {"buffer too small", "<:0123456789\n", 8,
       "ReplayingSocket: buffer too small 12 > 8: <:0123456789"},
  };
  for (const auto& c : cases) {
    zemo::test::CTempDir dir;
    dir.Write("rec.txt", c.file);
    vSocket s;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(s.StartReplaying(dir.File("rec.txt").c_str(), err, sErr)) << S(sErr);
    char ach[100];
    uint32_t nGot = 0;
    bool bEnd = false, bWantRead = false, bWantWrite = false;
    // Calls the physical read directly, because here the test can choose the buffer size. `ach`
    // really has 100 bytes; `c.size` is only what the call is told.
    EXPECT_FALSE(s.PhysRecvBuf(ach, c.size, nGot, bEnd, true, bWantRead, bWantWrite, err, sErr))
        << c.label;
    EXPECT_EQ(c.text, S(sErr)) << c.label;
  }
}

}  // namespace
