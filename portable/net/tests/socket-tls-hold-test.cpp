// socket-tls-hold-test.cpp: short replies that a TLS server connection
// keeps back while the next request is already here: the writer's hold and
// its flush before a wait (`TavSendBehind` over a socket pair), and a
// server whose held reply the client waits for before it sends the rest of
// the next request, against our own client.
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "portable/net/tav-socket-send-behind.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tav-tls-server-params.h"
#include "portable/net/tests/tls-loopback-fixture.h"

namespace {

using CStr = TAV::CStringT<char>;

// Bytes the peer end of a socket pair can read now (no wait).
std::string Readable(int fd) {
  std::string s;
  char ach[4096];
  for (;;) {
    const ssize_t n = recv(fd, ach, sizeof(ach), MSG_DONTWAIT);
    if (n <= 0) return s;
    s.append(ach, static_cast<size_t>(n));
  }
}

TEST(SendBehindHold, KeepsShortRepliesBackOnlyAsLongAsNothingWaitsForThem) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    TavSendBehind w(fds[0], 5);
    // An owner that does not flush before it waits (a client connection)
    // never has a block held.
    ASSERT_TRUE(w.Append("one,", 4));
    EXPECT_FALSE(w.Hold(true));
    w.AllowHold();
    // Nothing to read: no hold; the caller's buffers holding the next
    // request: held, and nothing reaches the peer.
    EXPECT_FALSE(w.Hold(false));
    EXPECT_TRUE(w.Hold(true));
    EXPECT_EQ(Readable(fds[1]), "");
    // The next request still in the caller's buffers: the next short reply
    // is held for it too.
    ASSERT_TRUE(w.Append("two,", 4));
    EXPECT_TRUE(w.Hold(true));
    // The limit of holds in a row: the next one is refused, the flush sends all.
    ASSERT_TRUE(w.Append("three,", 6));
    EXPECT_FALSE(w.Hold(true));
    EXPECT_TRUE(w.Flush());
    EXPECT_EQ(Readable(fds[1]), "one,two,three,");
    // Input waiting in the kernel only: the kernel is not asked (that would
    // cost each send a second system call), so the reply goes at once; and
    // the flush before a read of the kernel sends what was held, input
    // waiting there or not.
    ASSERT_EQ(send(fds[1], "?", 1, 0), 1);
    ASSERT_TRUE(w.Append("four,", 5));
    EXPECT_FALSE(w.Hold(false));
    EXPECT_TRUE(w.Flush());
    EXPECT_EQ(Readable(fds[1]), "four,");
    ASSERT_TRUE(w.Append("five,", 5));
    EXPECT_TRUE(w.Hold(true));
    EXPECT_TRUE(w.FlushBeforeWait());
    EXPECT_EQ(Readable(fds[1]), "five,");
    char ch = 0;
    ASSERT_EQ(recv(fds[0], &ch, 1, 0), 1);
    ASSERT_TRUE(w.Append("six", 3));
    EXPECT_TRUE(w.Hold(true));
    EXPECT_TRUE(w.FlushBeforeWait());
    EXPECT_EQ(Readable(fds[1]), "six");
    // More than a short reply is never held.
    std::vector<unsigned char> big(kTavSendBehindInline + 1, 'b');
    ASSERT_TRUE(w.Append(big.data(), big.size()));
    EXPECT_FALSE(w.Hold(true));
    EXPECT_TRUE(w.Drain());
    EXPECT_EQ(Readable(fds[1]).size(), big.size());
  }
  close(fds[0]);
  close(fds[1]);
}

// A reply too long for the inline rule but short enough for the idle one
// (one 32 KiB block of a random read and its head) is on its way when the
// flush returns while the caller's buffers hold no next request: it is
// written by the caller, not left to the writer thread's wake-up, also
// while input waits in the kernel (which is not asked).
TEST(SendBehindHold, WritesAMidSizedReplyAtOnceWhileNoInputIsBuffered) {
  struct CCase {
    const char* pszLabel;
    bool bKernelInput;  // the peer sent a byte before each reply
    bool bHoldAsked;    // the owner told `Hold` no request is buffered
  } aCases[] = {
      {"no input, flush alone", false, false},
      {"no input, after the hold's question", false, true},
      {"input in the kernel", true, true},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const int nBuf = 1 << 20;
    ASSERT_EQ(setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &nBuf, sizeof(nBuf)), 0);
    ASSERT_EQ(setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &nBuf, sizeof(nBuf)), 0);
    {
      TavSendBehind w(fds[0], 5);
      w.AllowHold();
      const std::vector<unsigned char> reply(kTavSendBehindInline + 300, 'r');
      for (int i = 0; i < 3; i++) {
        if (c.bKernelInput) ASSERT_EQ(send(fds[1], "?", 1, 0), 1);
        ASSERT_TRUE(w.Append(reply.data(), reply.size()));
        if (c.bHoldAsked) EXPECT_FALSE(w.Hold(false));
        ASSERT_TRUE(w.Flush());
        EXPECT_EQ(Readable(fds[1]).size(), reply.size()) << "reply " << i;
      }
      EXPECT_TRUE(w.Drain());
    }
    close(fds[0]);
    close(fds[1]);
  }
}

using SocketTlsHoldTest = zemo::test::CLoopbackTlsTest;

// The reply to a request of two bytes "<letter><digit>": 20 bytes of the
// letter, or 100,000 for "L" (a reply that goes to the writer's thread).
std::string ReplyTo(char chLetter) { return std::string(chLetter == 'L' ? 100000 : 20, chLetter); }

// The server serves two-byte requests until "q". Each case sends its first
// part in one record (whole requests and the start of the next), waits for
// the replies to the whole ones, and only then sends the rest: a reply
// held back because the next request had begun to arrive would hang the
// exchange until the time-outs, unless it goes out before the server waits
// for the rest.
TEST_F(SocketTlsHoldTest, HeldRepliesGoOutBeforeTheServerWaitsForTheRestOfTheNextRequest) {
  struct CCase {
    const char* pszLabel;
    const char* pszFirst;  // sent in one record
    const char* pszRest;   // sent once the replies to the whole requests came
  } aCases[] = {
      {"a request and half the next", "a1b", "2"},
      {"three requests and half the next", "c1d2e3f", "4"},
      {"a long reply among short ones", "g1L2h3i", "4"},
      {"requests ending on a boundary", "j1k2", "m3"},
  };
  std::thread server([&] {
    sockaddr_in peer{};
    socklen_t nLen = sizeof(peer);
    const int fd = accept(m_fdListen, reinterpret_cast<sockaddr*>(&peer), &nLen);
    if (fd < 0) return;
    vSocket s;
    s.AttachToSocket(fd, reinterpret_cast<sockaddr*>(&peer), 5, 5);
    TavTermErr err;
    CStr sErr;
    if (!TavSocketSwitchServerToSecure(s, &m_params, err, sErr)) return;
    for (;;) {
      char ach[2];
      if (!s.RecvBuf(ach, 2, err, sErr) || ach[0] == 'q') break;
      const std::string sReply = ReplyTo(ach[0]);
      if (!s.SendBuf(sReply.data(), static_cast<uint32_t>(sReply.size()), err, sErr) ||
          !s.Flush(err, sErr))
        break;
    }
    s.DisconnectNice();
  });
  vSocket c;
  TavTermErr err;
  CStr sErr;
  auto Expect = [&](const std::string& sRequests) {
    for (size_t i = 0; i + 1 < sRequests.size(); i += 2) {
      const std::string sWant = ReplyTo(sRequests[i]);
      std::string sGot(sWant.size(), '\0');
      if (!c.RecvBuf(sGot.data(), static_cast<uint32_t>(sGot.size()), err, sErr)) return false;
      EXPECT_EQ(sGot, sWant) << "reply to " << sRequests[i];
    }
    return true;
  };
  auto Send = [&](const std::string& s) {
    return c.SendBuf(s.data(), static_cast<uint32_t>(s.size()), err, sErr) && c.Flush(err, sErr);
  };
  // Failures end the client's part; the server thread is joined in any case.
  [&] {
    ASSERT_TRUE(c.ConnectSock("localhost", "127.0.0.1", m_nPort, "", false, false, 0, 5, 5, 5,
                              nullptr, err, sErr))
        << sErr.GetRawString();
    c.m_pSSL_ctx = m_pCtx;
    ASSERT_TRUE(TavSocketSwitchClientToSecure(c, "localhost", "", err, sErr))
        << sErr.GetRawString();
    for (const CCase& cs : aCases) {
      SCOPED_TRACE(cs.pszLabel);
      const std::string sFirst = cs.pszFirst, sAll = sFirst + cs.pszRest;
      const size_t nWhole = sFirst.size() & ~static_cast<size_t>(1);
      ASSERT_TRUE(Send(sFirst)) << sErr.GetRawString();
      ASSERT_TRUE(Expect(sFirst.substr(0, nWhole)))
          << "a held reply never came: " << sErr.GetRawString();
      ASSERT_TRUE(Send(cs.pszRest)) << sErr.GetRawString();
      ASSERT_TRUE(Expect(sAll.substr(nWhole))) << sErr.GetRawString();
    }
    EXPECT_TRUE(Send("q.")) << sErr.GetRawString();
  }();
  c.DisconnectSilent();
  server.join();
}

}  // namespace
