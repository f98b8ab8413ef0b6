// socket-tls-client-writer-test.cpp: a client TLS connection that hands its
// records to a writer of its own (`vSocket::UseTlsWriter`) and sends
// non-blocking, as a multiplexing transport does: the sends never wait for
// a peer that does not read (a wait for writability is a wait for room in
// the writer), every byte arrives in order once the peer reads, a close
// waits for the writer, and a peer that left fails the sends instead of
// leaving them waiting.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "portable/net/tav-socket-send-behind.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tests/tls-loopback-fixture.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr uint32_t kPiece = 256u << 10;

// Ends a test's server thread on every way out of the test (a failed
// assertion included): `release` unblocks it, then it is joined.
class CEndPeer {
 public:
  CEndPeer(std::thread& t, std::function<void()> release) : m_t(t), m_release(std::move(release)) {}
  ~CEndPeer() {
    m_release();
    Join();
  }
  void Join() {
    if (m_t.joinable()) m_t.join();
  }

 private:
  std::thread& m_t;
  std::function<void()> m_release;
};

void Release(std::promise<void>& go) {
  try {
    go.set_value();
  } catch (const std::future_error&) {
  }
}

unsigned char PatternAt(uint64_t i) { return static_cast<unsigned char>((i * 7 + i / 251) & 0xFF); }

class SocketTlsClientWriterTest : public zemo::test::CLoopbackTlsTest {
 protected:
  // Small kernel buffers on the accepted side too: the writer soon holds
  // what the peer does not take.
  void ConfigureListen(int fd) override {
    const int nRecvBuf = 65536;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nRecvBuf, sizeof(nRecvBuf));
  }

  // The server end: the next connection accepted and switched to TLS.
  bool AcceptTls(vSocket& s) {
    sockaddr_in peer{};
    socklen_t nLen = sizeof(peer);
    const int fd = accept(m_fdListen, reinterpret_cast<sockaddr*>(&peer), &nLen);
    if (fd < 0) return false;
    s.AttachToSocket(fd, reinterpret_cast<sockaddr*>(&peer), 10, 10);
    TavTermErr err;
    CStr sErr;
    // One byte for the client to read: it takes in the session tickets
    // with it, so none lies unread when the client closes (a close with
    // unread bytes resets the connection).
    return TavSocketSwitchServerToSecure(s, &m_params, err, sErr) && s.SendLine("k", err, sErr);
  }

  // The client end: connected, switched to TLS with small kernel buffers
  // (so the writer soon holds what the peer does not take), a writer of
  // its own, non-blocking sends.
  void ConnectWithWriter(vSocket& c) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(c.ConnectSock("localhost", "127.0.0.1", m_nPort, "", false, false, 0, 5, 5, 5,
                              nullptr, err, sErr))
        << sErr.GetRawString();
    c.m_pSSL_ctx = m_pCtx;
    ASSERT_TRUE(c.SetSocketSendBufferSize(65536, true, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(TavSocketSwitchClientToSecure(c, "localhost", "", err, sErr))
        << sErr.GetRawString();
    unsigned char ch = 0;
    bool bEnd = false;
    ASSERT_TRUE(c.RecvByte(ch, bEnd, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(c.UseTlsWriter(err, sErr)) << sErr.GetRawString();
    ASSERT_NE(c.TlsWriter(), nullptr);
    c.m_nonblocking_send = true;
    ASSERT_TRUE(c.SetSocketBlocking(false, err, sErr)) << sErr.GetRawString();
  }

  // One piece of the pattern from byte `nAt` on, queued and flushed
  // without waiting. False when the connection failed.
  static bool SendPiece(vSocket& c, uint64_t nAt, bool& bAll, TavTermErr& err, CStr& sErr) {
    std::vector<unsigned char> piece(kPiece);
    for (uint32_t i = 0; i < kPiece; ++i) piece[i] = PatternAt(nAt + i);
    bool bWantRead = false, bWantWrite = false;
    return c.SendBuf(piece.data(), kPiece, err, sErr) &&
           c.NonBlockFlush(bWantRead, bWantWrite, bAll, err, sErr);
  }
};

// While the peer reads nothing the writer fills up to its bound and the
// sends report would-block (the caller's own buffer keeps the rest); a
// wait for writability ends once the peer reads and the writer has room;
// the close right after the last flush waits for the writer: the peer gets
// every byte, in order.
TEST_F(SocketTlsClientWriterTest, NonBlockingSendsWaitForRoomAndEveryByteArrives) {
  constexpr uint64_t kTotal = 32ull << 20;
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  uint64_t nReceived = 0, nBad = 0;
  std::thread server([&] {
    vSocket s;
    if (!AcceptTls(s)) return;
    started.wait();
    std::vector<char> buf(1u << 20);
    TavTermErr err;
    CStr sErr;
    for (;;) {
      uint32_t nGot = 0;
      bool bEnd = false;
      if (!s.RecvSome(buf.data(), static_cast<uint32_t>(buf.size()), nGot, bEnd, err, sErr)) break;
      for (uint32_t i = 0; i < nGot; ++i)
        nBad += static_cast<unsigned char>(buf[i]) != PatternAt(nReceived + i);
      nReceived += nGot;
      if (bEnd || nGot == 0) break;
    }
  });
  vSocket c;
  CEndPeer end(server, [&] {
    Release(go);
    c.DisconnectSilent();
  });
  ConnectWithWriter(c);
  TavTermErr err;
  CStr sErr;
  uint64_t nQueued = 0;
  bool bAll = true, bStalled = false;
  bool bCanRead = false, bCanWrite = false;
  // The peer does not read: the kernel's buffers and the writer fill, then
  // a wait for writability finds no room.
  while (!bStalled && nQueued < kTotal) {
    if (bAll) {
      ASSERT_TRUE(SendPiece(c, nQueued, bAll, err, sErr)) << sErr.GetRawString();
      nQueued += kPiece;
      continue;
    }
    bStalled =
        !c.SelectForMoreWithEvent(false, true, bCanRead, bCanWrite, nullptr, 200, err, sErr) ||
        !bCanWrite;
    bool bWantRead = false, bWantWrite = false;
    if (!bStalled) {
      ASSERT_TRUE(c.NonBlockFlush(bWantRead, bWantWrite, bAll, err, sErr))
          << (int)err << " " << sErr.GetRawString();
    }
  }
  ASSERT_TRUE(bStalled) << "32 MiB taken by a peer that reads nothing";
  Release(go);
  int nWaits = 0;
  while (nQueued < kTotal || !bAll) {
    if (!bAll) {
      ASSERT_TRUE(
          c.SelectForMoreWithEvent(false, true, bCanRead, bCanWrite, nullptr, 10000, err, sErr))
          << "no room came: " << sErr.GetRawString();
      ++nWaits;
      bool bWantRead = false, bWantWrite = false;
      ASSERT_TRUE(c.NonBlockFlush(bWantRead, bWantWrite, bAll, err, sErr)) << sErr.GetRawString();
      continue;
    }
    ASSERT_TRUE(SendPiece(c, nQueued, bAll, err, sErr)) << sErr.GetRawString();
    nQueued += kPiece;
  }
  EXPECT_GT(nWaits, 0);
  c.DisconnectNice();
  end.Join();
  EXPECT_EQ(nReceived, kTotal) << "the close cut what the writer held";
  EXPECT_EQ(nBad, 0u);
}

// A peer that left: the writer's write fails, and the failure reaches the
// sender as a failed send or flush (the connection closed), never as a
// wait for room without end.
TEST_F(SocketTlsClientWriterTest, APeerThatLeftFailsTheSends) {
  std::thread server([&] {
    vSocket s;
    if (!AcceptTls(s)) return;
    TavTermErr err;
    CStr sErr;
    unsigned char ch = 0;
    bool bEnd = false;
    s.RecvByte(ch, bEnd, err, sErr);
    s.DisconnectSilent();  // gone without reading more
  });
  vSocket c;
  CEndPeer end(server, [&] { c.DisconnectSilent(); });
  ConnectWithWriter(c);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(c.SendBuf("x", 1, err, sErr));
  bool bFailed = false;
  for (int n = 0; n < 1024 && !bFailed; ++n) {
    bool bAll = true;
    bFailed = !SendPiece(c, 0, bAll, err, sErr);
    bool bCanRead = false, bCanWrite = false;
    // A wait may see the broken socket first; the next send must fail.
    if (!bFailed && !bAll)
      (void)c.SelectForMoreWithEvent(false, true, bCanRead, bCanWrite, nullptr, 10000, err, sErr);
  }
  end.Join();
  ASSERT_TRUE(bFailed) << "256 MiB taken for a peer that had left";
  EXPECT_NE(err, TavTErr_Timeout) << "the failure came as a time-out: " << sErr.GetRawString();
  EXPECT_FALSE(c.IsSockConnected()) << "a failed write leaves the connection open";
}

}  // namespace
