// fault-proxy-test.cpp: the fault proxy over real loopback sockets: plain
// forwarding with half-closes and counts, delay and bandwidth as lower
// bounds on time, cuts, both ways of refusing, the black hole, and the
// way back to normal. The test is both client and server; every wait is a
// poll with a time-out, never a sleep.
#include "testsupport/fault-proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "testsupport/peer-process.h"

namespace {

using zemo::test::CFaultProxy;
using zemo::test::CFaultProxyCounts;
using zemo::test::EFaultCut;
using zemo::test::EFaultDir;
using zemo::test::EFaultRefuse;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;

bool ReadableWithin(int fd, int nMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, nMs) == 1;
}

// A socket that owns its descriptor.
class CSock {
 public:
  explicit CSock(int fd = -1) : m_fd(fd) {}
  ~CSock() { Reset(); }
  CSock(CSock&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
  CSock& operator=(CSock&& o) noexcept {
    Reset();
    std::swap(m_fd, o.m_fd);
    return *this;
  }
  int fd() const { return m_fd; }
  bool ok() const { return m_fd >= 0; }
  void Reset() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

  bool Send(const std::string& s) const {
    return send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // Reads until `n` bytes arrived; less when the peer ends first or
  // nothing comes for ten seconds.
  std::string Recv(size_t n) const {
    std::string s;
    char buf[16384];
    while (s.size() < n && ReadableWithin(m_fd, kWaitMs)) {
      const ssize_t r = recv(m_fd, buf, std::min(sizeof(buf), n - s.size()), 0);
      if (r <= 0) break;
      s.append(buf, static_cast<size_t>(r));
    }
    return s;
  }
  // Waits for the peer's end: 0 for an orderly close, the errno of a
  // failed read (ECONNRESET for an RST), -1 when data or nothing came.
  int WaitEnd() const {
    if (!ReadableWithin(m_fd, kWaitMs)) return -1;
    char c;
    const ssize_t r = recv(m_fd, &c, 1, 0);
    return r == 0 ? 0 : r < 0 ? errno : -1;
  }
  // True when there is nothing to read and no end right now.
  bool Silent() const { return !ReadableWithin(m_fd, 0); }

 private:
  int m_fd;
};

CSock AcceptWithin(int fdListen) {
  if (!ReadableWithin(fdListen, kWaitMs)) return CSock();
  return CSock(accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC));
}

// A proxy in front of a listening socket of the test's own.
class FaultProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_listen = CSock(zemo::test::ListenLoopback(16, m_nServerPort));
    ASSERT_TRUE(m_listen.ok());
    ASSERT_TRUE(m_proxy.Start(m_nServerPort));
    ASSERT_GT(m_proxy.Port(), 0);
  }

  // A client connected through the proxy and the server's end of it,
  // once the proxy has counted its connection to the server.
  struct Pair {
    CSock client, server;
  };
  Pair Connect() {
    const int nUpstream = m_proxy.Counts().nUpstream;
    Pair p;
    p.client = CSock(zemo::test::ConnectLoopback(m_proxy.Port()));
    EXPECT_TRUE(p.client.ok());
    if (p.client.ok()) p.server = AcceptWithin(m_listen.fd());
    EXPECT_TRUE(p.server.ok());
    EXPECT_TRUE(m_proxy.WaitFor(
        [nUpstream](const CFaultProxyCounts& c) { return c.nUpstream > nUpstream; }, kWaitMs));
    return p;
  }
  // The two ends still talk, both ways.
  void ExpectTalks(const Pair& p, const std::string& sLabel) {
    ASSERT_TRUE(p.client.Send("ping")) << sLabel;
    EXPECT_EQ(p.server.Recv(4), "ping") << sLabel;
    ASSERT_TRUE(p.server.Send("pong")) << sLabel;
    EXPECT_EQ(p.client.Recv(4), "pong") << sLabel;
  }
  bool WaitOpen(int n) {
    return m_proxy.WaitFor([n](const CFaultProxyCounts& c) { return c.nOpen == n; }, kWaitMs);
  }

  CSock m_listen;
  int m_nServerPort = 0;
  CFaultProxy m_proxy;
};

TEST_F(FaultProxyTest, ForwardsBothWaysWithHalfClosesAndCounts) {
  Pair p = Connect();
  ExpectTalks(p, "plain");
  shutdown(p.client.fd(), SHUT_WR);
  EXPECT_EQ(p.server.WaitEnd(), 0);    // the client's end reached the server
  ASSERT_TRUE(p.server.Send("late"));  // the other way still works
  EXPECT_EQ(p.client.Recv(4), "late");
  p.server.Reset();
  EXPECT_EQ(p.client.WaitEnd(), 0);
  EXPECT_TRUE(WaitOpen(0));

  Pair p2 = Connect();
  Pair p3 = Connect();
  EXPECT_TRUE(m_proxy.WaitForConnections(3, kWaitMs));
  EXPECT_TRUE(WaitOpen(2));
  const CFaultProxyCounts c = m_proxy.Counts();
  EXPECT_EQ(c.nAccepted, 3);
  EXPECT_EQ(c.nUpstream, 3);
  EXPECT_EQ(c.nRefused, 0);
  EXPECT_EQ(c.nBytes[static_cast<int>(EFaultDir::kToServer)], 4);
  EXPECT_EQ(c.nBytes[static_cast<int>(EFaultDir::kToClient)], 8);
}

TEST_F(FaultProxyTest, DelayIsALowerBoundEachWay) {
  constexpr int kDelayMs = 20;
  m_proxy.SetDelay(EFaultDir::kToServer, kDelayMs);
  m_proxy.SetDelay(EFaultDir::kToClient, kDelayMs);
  Pair p = Connect();
  const auto t0 = Clock::now();
  ASSERT_TRUE(p.client.Send("ping"));
  ASSERT_EQ(p.server.Recv(4), "ping");
  const auto tThere = Clock::now();
  ASSERT_TRUE(p.server.Send("pong"));
  ASSERT_EQ(p.client.Recv(4), "pong");
  const auto tBack = Clock::now();
  EXPECT_GE(tThere - t0, std::chrono::milliseconds(kDelayMs));
  EXPECT_GE(tBack - t0, std::chrono::milliseconds(2 * kDelayMs));
}

// Connections holding bytes at once: the count goes up with each held
// way and down as each is delivered; the peak keeps the most until reset.
TEST_F(FaultProxyTest, CountsConnectionsHoldingBytesAndTheirPeak) {
  const int kTo = static_cast<int>(EFaultDir::kToServer);
  Pair p1 = Connect();
  Pair p2 = Connect();
  m_proxy.SetDelay(EFaultDir::kToServer, 200);  // long enough for both to be held together
  ASSERT_TRUE(p1.client.Send("a1"));
  ASSERT_TRUE(p2.client.Send("b2"));
  ASSERT_TRUE(
      m_proxy.WaitFor([&](const CFaultProxyCounts& c) { return c.nQueued[kTo] == 4; }, kWaitMs));
  EXPECT_EQ(m_proxy.Counts().nHolding[kTo], 2);
  EXPECT_EQ(p1.server.Recv(2), "a1");
  EXPECT_EQ(p2.server.Recv(2), "b2");
  ASSERT_TRUE(
      m_proxy.WaitFor([&](const CFaultProxyCounts& c) { return c.nHolding[kTo] == 0; }, kWaitMs));
  EXPECT_EQ(m_proxy.Counts().nPeakHolding[kTo], 2);
  m_proxy.ResetPeaks();
  EXPECT_EQ(m_proxy.Counts().nPeakHolding[kTo], 0);
  ASSERT_TRUE(p1.client.Send("c3"));
  EXPECT_EQ(p1.server.Recv(2), "c3");
  EXPECT_EQ(m_proxy.Counts().nPeakHolding[kTo], 1);
}

TEST_F(FaultProxyTest, BandwidthIsALowerBoundOnTime) {
  constexpr int64_t kRate = 40000;
  constexpr size_t kSize = 20000;
  m_proxy.SetBandwidth(EFaultDir::kToClient, kRate);
  Pair p = Connect();
  std::string sData(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) sData[i] = static_cast<char>('a' + i % 26);
  const auto t0 = Clock::now();
  ASSERT_TRUE(p.server.Send(sData));
  EXPECT_EQ(p.client.Recv(kSize), sData);  // whole and in order
  const auto tDone = Clock::now();
  // kSize / kRate seconds, less the first burst of 1/50 s.
  EXPECT_GE(tDone - t0, std::chrono::milliseconds(kSize * 1000 / kRate - 20));
  EXPECT_TRUE(m_proxy.WaitForBytes(EFaultDir::kToClient, kSize, kWaitMs));
}

// Under a long delay the proxy holds what it read; the queue limit caps
// that per direction, and a raised limit survives `Normal`.
TEST_F(FaultProxyTest, QueueLimitCapsWhatADelayedWayHolds) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  struct Case {
    const char* label;
    int64_t nLimit;  // 0: the default
    int64_t nSend;
    int64_t nHeldAtLeast;
  } cases[] = {{"default", 0, 3 * kMiB, zemo::test::kDefaultQueueLimit},
               {"raised", 8 * kMiB, 6 * kMiB, 6 * kMiB}};
  const int d = static_cast<int>(EFaultDir::kToServer);
  for (const Case& c : cases) {
    if (c.nLimit > 0) m_proxy.SetQueueLimit(c.nLimit);
    ASSERT_TRUE(m_proxy.Normal()) << c.label;
    m_proxy.SetDelay(EFaultDir::kToServer, 60000);
    Pair p = Connect();
    const std::string sData(static_cast<size_t>(c.nSend), 'q');
    std::thread sender([&] { p.client.Send(sData); });  // blocks once everything is full
    EXPECT_TRUE(m_proxy.WaitFor(
        [&](const CFaultProxyCounts& k) { return k.nQueued[d] >= c.nHeldAtLeast; }, kWaitMs))
        << c.label;
    const int64_t nLimit = c.nLimit > 0 ? c.nLimit : zemo::test::kDefaultQueueLimit;
    EXPECT_LE(m_proxy.Counts().nQueued[d], nLimit + 256 * 1024) << c.label;  // one read past it
    EXPECT_EQ(m_proxy.Counts().nBytes[d], 0) << c.label;
    m_proxy.CutAll(EFaultCut::kReset);
    sender.join();
    EXPECT_EQ(m_proxy.Counts().nQueued[d], 0) << c.label;
  }
}

TEST_F(FaultProxyTest, CutClosesBothEnds) {
  struct Case {
    const char* label;
    EFaultCut how;
    int nEnd;  // what each end reads: 0 a close, ECONNRESET a reset
  } cases[] = {{"reset", EFaultCut::kReset, ECONNRESET}, {"close", EFaultCut::kClose, 0}};
  int nCuts = 0;
  for (const Case& c : cases) {
    Pair p = Connect();
    ExpectTalks(p, c.label);
    m_proxy.CutAll(c.how);
    EXPECT_EQ(p.client.WaitEnd(), c.nEnd) << c.label;
    EXPECT_EQ(p.server.WaitEnd(), c.nEnd) << c.label;
    EXPECT_EQ(m_proxy.Counts().nCut, ++nCuts) << c.label;
    EXPECT_EQ(m_proxy.Counts().nOpen, 0) << c.label;
    // A cut is a single event: the next connection works.
    Pair again = Connect();
    ExpectTalks(again, c.label);
    again.client.Reset();
    again.server.Reset();
    EXPECT_TRUE(WaitOpen(0)) << c.label;
  }
}

TEST_F(FaultProxyTest, RefuseByAcceptAndClose) {
  Pair open = Connect();
  m_proxy.Refuse(EFaultRefuse::kAcceptAndClose);
  CSock client(zemo::test::ConnectLoopback(m_proxy.Port()));
  ASSERT_TRUE(client.ok());  // the connect itself succeeds
  EXPECT_EQ(client.WaitEnd(), 0);
  const CFaultProxyCounts c = m_proxy.Counts();
  EXPECT_EQ(c.nRefused, 1);
  EXPECT_EQ(c.nUpstream, 1);                       // only the connection made before
  EXPECT_FALSE(ReadableWithin(m_listen.fd(), 0));  // nothing reached the server
  ExpectTalks(open, "open before the refusal");

  ASSERT_TRUE(m_proxy.Normal());
  ExpectTalks(Connect(), "after Normal");
}

TEST_F(FaultProxyTest, RefuseByNotListening) {
  Pair open = Connect();
  m_proxy.Refuse(EFaultRefuse::kStopListening);
  errno = 0;
  EXPECT_LT(zemo::test::ConnectLoopback(m_proxy.Port()), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ExpectTalks(open, "open before the refusal");

  ASSERT_TRUE(m_proxy.Normal());
  ExpectTalks(Connect(), "after Normal");
  EXPECT_EQ(m_proxy.Counts().nAccepted, 2);
}

TEST_F(FaultProxyTest, BlackHoleSwallowsWithoutClosing) {
  Pair old = Connect();
  m_proxy.BlackHole();
  ASSERT_TRUE(old.client.Send("lost"));
  ASSERT_TRUE(old.server.Send("gone"));
  CSock fresh(zemo::test::ConnectLoopback(m_proxy.Port()));
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE(fresh.Send("void"));
  ASSERT_TRUE(
      m_proxy.WaitFor([](const CFaultProxyCounts& c) { return c.nSwallowed == 12; }, kWaitMs));
  EXPECT_TRUE(old.server.Silent());
  EXPECT_TRUE(old.client.Silent());
  EXPECT_TRUE(fresh.Silent());                     // no answer and no close
  EXPECT_FALSE(ReadableWithin(m_listen.fd(), 0));  // the new one has no server side
  EXPECT_EQ(m_proxy.Counts().nUpstream, 1);
  EXPECT_EQ(m_proxy.Counts().nOpen, 2);

  ASSERT_TRUE(m_proxy.Normal());
  ExpectTalks(old, "old connection after Normal");  // without the swallowed bytes
  ExpectTalks(Connect(), "new connection after Normal");
  EXPECT_TRUE(fresh.Silent());  // stays in the hole until cut
  m_proxy.CutAll(EFaultCut::kClose);
  EXPECT_EQ(fresh.WaitEnd(), 0);
}

TEST_F(FaultProxyTest, UnreachableTargetClosesTheClient) {
  CFaultProxy proxy;
  const int nDeadPort = zemo::test::FreeLoopbackPort();
  ASSERT_GT(nDeadPort, 0);
  ASSERT_TRUE(proxy.Start(nDeadPort));
  CSock client(zemo::test::ConnectLoopback(proxy.Port()));
  ASSERT_TRUE(client.ok());
  EXPECT_EQ(client.WaitEnd(), 0);
  EXPECT_TRUE(
      proxy.WaitFor([](const CFaultProxyCounts& c) { return c.nUpstreamFailed == 1; }, kWaitMs));
}

TEST_F(FaultProxyTest, StopClosesEveryConnection) {
  Pair p = Connect();
  ExpectTalks(p, "before Stop");
  m_proxy.Stop();
  EXPECT_EQ(p.client.WaitEnd(), 0);
  EXPECT_EQ(p.server.WaitEnd(), 0);
  EXPECT_EQ(m_proxy.Port(), 0);
  EXPECT_EQ(m_proxy.Counts().nOpen, 0);
}

}  // namespace
