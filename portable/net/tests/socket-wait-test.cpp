// socket-wait-test.cpp: the waits of a stream socket over a loopback
// connection: the event wait woken by data, by the event from another
// thread and by a stop request, buffered bytes before any poll, its
// refusals and its failures, the wait for more than the buffer holds, and
// the relay wait between two sockets, with short and very long time-outs.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <thread>

#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket.h"
#include "portable/net/tests/socket-test-peer.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CLoopbackPeer;
using zemo::test::S;
using zemo::test::SendAll;

// Returns once thread `tid` of this process sleeps in a poll, once `bDone`
// is set, or when its kernel wait cannot be read. The minute is only a
// guard against a hang: a thread that reaches its poll gets there at once.
void WaitUntilInPoll(pid_t tid, const std::atomic<bool>& bDone) {
  const auto tGuard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  const std::string sPath = "/proc/self/task/" + std::to_string(tid) + "/wchan";
  while (!bDone.load() && std::chrono::steady_clock::now() < tGuard) {
    std::string sWchan;
    std::ifstream(sPath) >> sWchan;
    if (sWchan.empty() || sWchan == "0" || sWchan.find("poll") != std::string::npos) return;
    std::this_thread::yield();
  }
}

// A connected vSocket and the raw descriptor of its far end.
class SocketWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sock.ConnectSock("127.0.0.1", "", m_peer.Port(), "", false, false, 0, 0, 0, 0,
                                   nullptr, m_err, m_sErr))
        << S(m_sErr);
    m_fd = m_peer.Accept();
    ASSERT_TRUE(m_event.Create(m_err, m_sErr)) << S(m_sErr);
  }
  struct CResult {
    bool bOk = false, bCanRead = false, bCanWrite = false;
    TavTermErr err;
    std::string sErr;
  };
  CResult Wait(bool bRead, bool bWrite, CSocketEvent* pEvent, int nTimeoutMs = -1) {
    CResult r;
    CStr sErr;
    r.bOk = m_sock.SelectWithEvent(bRead, bWrite, r.bCanRead, r.bCanWrite, pEvent, nTimeoutMs,
                                   r.err, sErr);
    r.sErr = S(sErr);
    return r;
  }
  // The wait on a second thread while `act` runs on this one.
  CResult WaitWhile(bool bRead, CSocketEvent* pEvent, const std::function<void()>& act) {
    CResult r;
    std::thread waiter([&] { r = Wait(bRead, false, pEvent); });
    act();
    waiter.join();
    return r;
  }

  CLoopbackPeer m_peer;
  vSocket m_sock;
  int m_fd = -1;
  CSocketEvent m_event;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(SocketWaitTest, WakesOnDataFromThePeer) {
  const CResult r = WaitWhile(true, &m_event, [&] { SendAll(m_fd, "x"); });
  EXPECT_TRUE(r.bOk) << r.sErr;
  EXPECT_TRUE(r.bCanRead);
  EXPECT_FALSE(r.bCanWrite);
}

TEST_F(SocketWaitTest, WakesOnTheEventFromAnotherThreadAndLeavesItSignalled) {
  const CResult r = WaitWhile(true, &m_event, [&] {
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(m_event.Signal(err, sErr)) << S(sErr);
  });
  EXPECT_TRUE(r.bOk) << r.sErr;
  EXPECT_FALSE(r.bCanRead);
  EXPECT_FALSE(r.bCanWrite);
  EXPECT_EQ(TavTErr_None, r.err);
  EXPECT_EQ("", r.sErr);
  // The owner resets it; until then every wait ends at once.
  EXPECT_TRUE(Wait(true, false, &m_event).bOk);
  EXPECT_FALSE(Wait(true, false, &m_event).bCanRead);
  ASSERT_TRUE(m_event.Reset(m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(TavTErr_Timeout, Wait(true, false, &m_event, 0).err);
}

TEST_F(SocketWaitTest, BufferedBytesAreReadableBeforeTheEventIsLookedAt) {
  SendAll(m_fd, "line\nrest");
  CStr sLine;
  bool bEnd = false;
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  ASSERT_GT(m_sock.GetReadyToReadBytes(), 0);
  ASSERT_TRUE(m_event.Signal(m_err, m_sErr));
  const CResult r = Wait(true, false, &m_event);
  EXPECT_TRUE(r.bOk) << r.sErr;
  EXPECT_TRUE(r.bCanRead);
}

// A peek that stopped short has seen the buffered bytes: its wait is for
// new ones, or a non-blocking reader would spin on the buffer.
TEST_F(SocketWaitTest, WaitForMoreIgnoresTheBytesAlreadyBuffered) {
  SendAll(m_fd, "line\nrest");
  CStr sLine, sErr;
  bool bEnd = false, bCanRead = false, bCanWrite = false;
  ASSERT_TRUE(m_sock.RecvLine(sLine, 100, bEnd, m_err, m_sErr)) << S(m_sErr);
  ASSERT_GT(m_sock.BytesReadyToReceive(), 0u);
  TavTermErr err;
  EXPECT_FALSE(
      m_sock.SelectForMoreWithEvent(true, false, bCanRead, bCanWrite, nullptr, 0, err, sErr))
      << "the buffered bytes made the socket readable";
  EXPECT_EQ(err, TavTErr_Timeout) << S(sErr);
  EXPECT_FALSE(bCanRead);
  SendAll(m_fd, "more");
  ASSERT_TRUE(
      m_sock.SelectForMoreWithEvent(true, false, bCanRead, bCanWrite, &m_event, 10000, err, sErr))
      << S(sErr);
  EXPECT_TRUE(bCanRead);
}

TEST_F(SocketWaitTest, WritableSocketAndTimeOut) {
  const CResult w = Wait(false, true, nullptr);
  EXPECT_TRUE(w.bOk) << w.sErr;
  EXPECT_TRUE(w.bCanWrite);
  const CResult t = Wait(true, false, &m_event, 0);
  EXPECT_FALSE(t.bOk);
  EXPECT_EQ(TavTErr_Timeout, t.err);
  EXPECT_EQ("timeout", t.sErr);
}

TEST_F(SocketWaitTest, StopRequestFromAnotherThreadEndsTheWaitWithinASlice) {
  ICopyCallbacks callbacks;
  m_sock.SetCallbacks(&callbacks);
  const CResult r = WaitWhile(true, nullptr, [&] { callbacks.cbSetStop(true, "stop now"); });
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(TavTErr_UserStop, r.err);
  m_sock.SetCallbacks(nullptr);
}

TEST_F(SocketWaitTest, Refusals) {
  const CResult none = Wait(false, false, nullptr);
  EXPECT_FALSE(none.bOk);
  EXPECT_EQ(TavTErr_Failure, none.err);
  EXPECT_EQ("Wrong select with want read and want write both false", none.sErr);
  m_sock.DisconnectSilent();
  const CResult closed = Wait(true, false, &m_event);
  EXPECT_FALSE(closed.bOk);
  EXPECT_EQ(TavTErr_Failure, closed.err);
  EXPECT_EQ("cannot select: socket is not connected", closed.sErr);
}

TEST_F(SocketWaitTest, HangUpWhileOnlyTheEventIsWantedIsASocketError) {
  // Both directions ended: the connection is hung up (a peer's end alone
  // only makes it readable).
  m_peer.Close(m_fd);
  ASSERT_EQ(0, shutdown(m_sock.GetSocketDescriptor(), SHUT_WR));
  const CResult r = Wait(false, false, &m_event);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(TavTErr_Failure, r.err);
  EXPECT_EQ("Unknown socket error", r.sErr);
  // A reader sees the hang-up as readable, and then the end of the stream.
  const CResult rd = Wait(true, false, &m_event);
  EXPECT_TRUE(rd.bOk) << rd.sErr;
  EXPECT_TRUE(rd.bCanRead);
}

TEST_F(SocketWaitTest, RelayWaitBetweenTwoSockets) {
  vSocket server;
  ASSERT_TRUE(server.ConnectSock("127.0.0.1", "", m_peer.Port(), "", false, false, 0, 0, 0, 0,
                                 nullptr, m_err, m_sErr))
      << S(m_sErr);
  const int fdServer = m_peer.Accept();
  const bool want[4] = {true, false, true, false};
  bool ready[4] = {true, true, true, true};
  EXPECT_TRUE(vSocket::Select2ReadWrite(m_sock, server, want, 0, ready, nullptr, m_err, m_sErr));
  EXPECT_EQ(TavTErr_Timeout, m_err);
  for (bool b : ready) EXPECT_FALSE(b);

  SendAll(fdServer, "to the server side");
  zemo::test::WaitReadable(server.GetSocketDescriptor());
  const bool wantAll[4] = {true, true, true, false};
  ASSERT_TRUE(vSocket::Select2ReadWrite(m_sock, server, wantAll, 5, ready, nullptr, m_err, m_sErr));
  EXPECT_FALSE(ready[0]);
  EXPECT_TRUE(ready[1]);
  EXPECT_TRUE(ready[2]);
  EXPECT_FALSE(ready[3]);

  server.DisconnectSilent();
  EXPECT_FALSE(vSocket::Select2ReadWrite(m_sock, server, want, 0, ready, nullptr, m_err, m_sErr));
  EXPECT_EQ("cannot select: socket_server is not connected", S(m_sErr));
}

// The relay wait's seconds were multiplied by 1000 in an int: 2^29
// seconds wrapped to 0, a wait that only looked and reported a time-out at
// once. Each of these long time-outs waits until the data comes, sent from
// this thread once the wait sleeps in its poll.
TEST_F(SocketWaitTest, RelayWaitWithALongTimeOutWaitsForTheData) {
  vSocket server;
  ASSERT_TRUE(server.ConnectSock("127.0.0.1", "", m_peer.Port(), "", false, false, 0, 0, 0, 0,
                                 nullptr, m_err, m_sErr))
      << S(m_sErr);
  const int fdServer = m_peer.Accept();
  const struct {
    const char* pszLabel;
    int nTimeoutSec;
  } cases[] = {
      {"2^29 seconds", 1 << 29},
      {"INT_MAX seconds", INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const bool want[4] = {true, false, true, false};
    bool ready[4] = {false, false, false, false};
    bool bOk = false;
    TavTermErr err;
    CStr sErr;
    std::atomic<pid_t> nTid{0};
    std::atomic<bool> bDone{false};
    std::thread waiter([&] {
      nTid.store(gettid());
      bOk = vSocket::Select2ReadWrite(m_sock, server, want, c.nTimeoutSec, ready, nullptr, err,
                                      sErr);
      bDone.store(true);
    });
    while (nTid.load() == 0) std::this_thread::yield();
    WaitUntilInPoll(nTid.load(), bDone);
    SendAll(fdServer, "x");
    waiter.join();
    EXPECT_TRUE(bOk) << S(sErr);
    EXPECT_FALSE(ready[0]);
    EXPECT_TRUE(ready[2]) << "the wait ended before the data came: " << S(sErr);
    char ch = 0;
    ASSERT_EQ(1, recv(server.GetSocketDescriptor(), &ch, 1, 0));
  }
}

}  // namespace
