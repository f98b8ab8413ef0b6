// listen-socket-test.cpp: listening sockets on loopback with kernel-chosen
// ports: accepting over IPv4 and IPv6, bind failures, stop requests,
// bounded waits, and aborts from a thread other than the accepting owner.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "portable/net/tav-listen-socket.h"
#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

QzSockAddr Loopback(int nFamily, uint16_t nPort) {
  QzSockAddr addr;
  std::memset(&addr, 0, sizeof(addr));
  if (nFamily == AF_INET6) {
    addr.in6.sin6_family = AF_INET6;
    addr.in6.sin6_addr = in6addr_loopback;
    addr.in6.sin6_port = htons(nPort);
  } else {
    addr.in4.sin_family = AF_INET;
    addr.in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.in4.sin_port = htons(nPort);
  }
  return addr;
}

int AddrLen(const QzSockAddr& addr) {
  return addr.sa.sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

uint16_t PortOf(const QzSockAddr& addr) {
  return ntohs(addr.sa.sa_family == AF_INET6 ? addr.in6.sin6_port : addr.in4.sin_port);
}

bool HaveIpv6Loopback() {
  int h = socket(AF_INET6, SOCK_STREAM, 0);
  if (h == -1) return false;
  QzSockAddr addr = Loopback(AF_INET6, 0);
  bool bOk = bind(h, &addr.sa, AddrLen(addr)) == 0;
  close(h);
  return bOk;
}

int CountOpenDescriptors() {
  int n = 0;
  DIR* pDir = opendir("/proc/self/fd");
  if (pDir == nullptr) return -1;
  while (readdir(pDir) != nullptr) ++n;
  closedir(pDir);
  return n;
}

// A plain client connection to a loopback port; the kernel completes it
// into the listen queue, so no accept needs to run yet.
struct Client {
  int h = -1;
  Client(int nFamily, uint16_t nPort) {
    QzSockAddr addr = Loopback(nFamily, nPort);
    h = socket(nFamily, SOCK_STREAM, 0);
    if (h != -1 && connect(h, &addr.sa, AddrLen(addr)) != 0) {
      close(h);
      h = -1;
    }
  }
  ~Client() {
    if (h != -1) close(h);
  }
  // True when the server side closed the connection without sending. The
  // poll only bounds a failing case; a closed peer is readable at once.
  bool SeesClosed() const {
    pollfd p = {h, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    char ch;
    ssize_t n = recv(h, &ch, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }
};

// Callbacks that count stop queries and answer "stop" from query `nStopAt`
// on (0: never).
class ScriptedStop : public ICopyCallbacks {
 public:
  explicit ScriptedStop(int nStopAt) : m_nStopAt(nStopAt) {}
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    ++m_nQueries;
    if (m_nStopAt == 0 || m_nQueries < m_nStopAt) return false;
    err = TavTErr_UserStop;
    sErr = "stopped by test";
    return true;
  }
  int m_nStopAt;
  int m_nQueries = 0;
};

class ListenSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TavTermErr err = TavTErr_None;
    CStr sErr;
    ASSERT_TRUE(TavSocketStartUp(err, sErr)) << S(sErr);
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
    g_lf.m_pLogFile->SetLogName("net.log");
  }
  void TearDown() override { g_lf.m_pLogFile->SetLogName(""); }
  std::string Log() const { return m_dir.Read("net.log"); }
  // Closes the log (so it holds no descriptor) and removes its file.
  void CloseLog() {
    g_lf.m_pLogFile->SetLogName("");
    unlink(m_dir.File("net.log").c_str());
  }

  // Binds `ls` to loopback of the family on a kernel-chosen port; 0 on
  // failure (the test has failed then).
  static uint16_t BindLoopback(vListenSocket& ls, int nFamily, ICopyCallbacks* pCallbacks) {
    QzSockAddr addr = Loopback(nFamily, 0);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_TRUE(ls.BindToPort(&addr.sa, AddrLen(addr), pCallbacks, err, sErr)) << S(sErr);
    QzSockAddr bound;
    if (!ls.GetSockName(bound, err, sErr)) {
      ADD_FAILURE() << S(sErr);
      return 0;
    }
    EXPECT_EQ(bound.sa.sa_family, nFamily);
    return PortOf(bound);
  }

  zemo::test::CTempDir m_dir;
};

TEST_F(ListenSocketTest, AcceptsOverEachFamily) {
  const struct {
    const char* label;
    int nFamily;
    const char* pszPeer;
    const char* pszDescr;
  } cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", "at 127.0.0.1:0"},
      {"IPv6", AF_INET6, "::1", "at [::1]:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.nFamily == AF_INET6 && !HaveIpv6Loopback()) continue;
    vListenSocket ls;
    uint16_t nPort = BindLoopback(ls, c.nFamily, nullptr);
    ASSERT_NE(nPort, 0);
    EXPECT_EQ(S(ls.GetDescr()), c.pszDescr);
    Client client(c.nFamily, nPort);
    ASSERT_NE(client.h, -1);
    ASSERT_EQ(write(client.h, "hello\r\n", 7), 7);

    vSocket conn;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    ASSERT_TRUE(ls.AcceptSock(conn, 0, 30, 30, err, sErr)) << S(sErr);
    EXPECT_TRUE(conn.IsSockConnected());
    EXPECT_EQ(S(conn.GetHostName()), c.pszPeer);
    EXPECT_EQ(conn.GetOurPort(), nPort);
    CStr sLine;
    bool bEnd = false;
    ASSERT_TRUE(conn.RecvLine(sLine, 100, bEnd, err, sErr)) << S(sErr);
    EXPECT_EQ(S(sLine), "hello");
  }
}

TEST_F(ListenSocketTest, BindToAnAddressInUseFailsOnceAndLeavesTheObjectClosed) {
  const struct {
    const char* label;
    int nFamily;
    const char* pszHost;
  } cases[] = {
      {"IPv4", AF_INET, "127.0.0.1"},
      {"IPv6", AF_INET6, "[::1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.nFamily == AF_INET6 && !HaveIpv6Loopback()) continue;
    vListenSocket first;
    uint16_t nPort = BindLoopback(first, c.nFamily, nullptr);
    ASSERT_NE(nPort, 0);

    vListenSocket second;
    QzSockAddr addr = Loopback(c.nFamily, nPort);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(second.BindToPort(&addr.sa, AddrLen(addr), nullptr, err, sErr));
    EXPECT_EQ(err, TavTErr_Network);
    EXPECT_EQ(S(sErr), "[binding socket at " + std::string(c.pszHost) + ":" +
                           std::to_string(nPort) + "]: Address is already in use");
    EXPECT_FALSE(second.IsConnected());
    EXPECT_EQ(S(second.GetDescr()), "at :0");

    // The first listener is untouched by the failed bind.
    Client client(c.nFamily, nPort);
    vSocket conn;
    EXPECT_TRUE(first.AcceptSock(conn, 0, 30, 30, err, sErr)) << S(sErr);
  }
}

TEST_F(ListenSocketTest, BadAddressesAreRefusedBeforeAnySocketIsMade) {
  QzSockAddr v4 = Loopback(AF_INET, 0);
  QzSockAddr local;
  std::memset(&local, 0, sizeof(local));
  local.sa.sa_family = AF_UNIX;
  unsigned char big[64] = {};
  std::memcpy(big, &v4, sizeof(sockaddr_in));
  const struct {
    const char* label;
    const sockaddr* pAddr;
    int nLen;
  } cases[] = {
      {"null address", nullptr, 16},
      {"IPv4 record cut short", &v4.sa, 8},
      {"negative length", &v4.sa, -1},
      {"longer than any address", reinterpret_cast<sockaddr*>(big), sizeof(big)},
      {"not an IP family", &local.sa, sizeof(sockaddr_in)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vListenSocket ls;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(ls.BindToPort(c.pAddr, c.nLen, nullptr, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), "bad listen address");
    EXPECT_FALSE(ls.IsConnected());
  }
  // An address no interface has is the system's refusal, not ours.
  QzSockAddr foreign = Loopback(AF_INET, 0);
  inet_pton(AF_INET, "192.0.2.1", &foreign.in4.sin_addr);
  vListenSocket ls;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_FALSE(ls.BindToPort(&foreign.sa, AddrLen(foreign), nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Network);
  EXPECT_EQ(S(sErr), "[binding socket at 192.0.2.1:0]: Address is not available on remote machine");
}

TEST_F(ListenSocketTest, RebindingReleasesTheEarlierPort) {
  vListenSocket ls;
  uint16_t nFirst = BindLoopback(ls, AF_INET, nullptr);
  ASSERT_NE(nFirst, 0);
  ASSERT_NE(BindLoopback(ls, AF_INET, nullptr), 0);

  vListenSocket other;
  QzSockAddr addr = Loopback(AF_INET, nFirst);
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_TRUE(other.BindToPort(&addr.sa, AddrLen(addr), nullptr, err, sErr)) << S(sErr);
}

TEST_F(ListenSocketTest, ClosedSocketRefusesToAcceptOrName) {
  vListenSocket ls;
  vSocket conn;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_FALSE(ls.AcceptSock(conn, 0, 30, 30, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "not accepting on closed listen socket");
  QzSockAddr addr;
  EXPECT_FALSE(ls.GetSockName(addr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "cannot get sockname");
}

TEST_F(ListenSocketTest, StopRequestsEndTheAcceptAndDropTheConnection) {
  const struct {
    const char* label;
    int nWaitSec;
    int nStopAt;         // the stop query that says stop
    bool bClientClosed;  // the connection was taken from the queue and closed
  } cases[] = {
      {"before accepting", 0, 1, false},
      {"right after a blocking accept", 0, 2, true},
      {"after the wait, before accepting", 5, 2, false},
      {"after the wait and the accept", 5, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedStop stop(c.nStopAt);
    vListenSocket ls;
    uint16_t nPort = BindLoopback(ls, AF_INET, &stop);
    ASSERT_NE(nPort, 0);
    Client client(AF_INET, nPort);
    ASSERT_NE(client.h, -1);

    vSocket conn;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(ls.AcceptSock(conn, c.nWaitSec, 30, 30, err, sErr));
    EXPECT_EQ(err, TavTErr_UserStop);
    EXPECT_EQ(S(sErr), "stopped by test");
    EXPECT_FALSE(conn.IsSockConnected());
    EXPECT_TRUE(ls.IsConnected());
    if (c.bClientClosed) {
      EXPECT_TRUE(client.SeesClosed());
    } else {
      ls.SetCallbacks(nullptr);
      EXPECT_TRUE(ls.AcceptSock(conn, 0, 30, 30, err, sErr)) << S(sErr);
    }
  }
}

TEST_F(ListenSocketTest, BoundedWaitCountsWholeSlices) {
  const struct {
    const char* label;
    int nWaitSec;
    int nSliceMs;
    bool bClient;
    int nQueries;  // stop queries: one before the wait, one per slice, one after accept
  } cases[] = {
      {"negative wait fails at once", -1, 5000, false, 1},
      {"slices fill the wait", 1, 250, false, 5},
      {"a partial slice is waited whole", 1, 400, false, 4},
      {"a waiting client ends the first slice", 5, 5000, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedStop count(0);
    vListenSocket ls;
    ls.SetAcceptSliceMs(c.nSliceMs);
    uint16_t nPort = BindLoopback(ls, AF_INET, &count);
    ASSERT_NE(nPort, 0);
    Client client(AF_INET, c.bClient ? nPort : 0);

    vSocket conn;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    bool bOk = ls.AcceptSock(conn, c.nWaitSec, 30, 30, err, sErr);
    EXPECT_EQ(bOk, c.bClient) << S(sErr);
    if (!c.bClient) {
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_EQ(S(sErr), "accept is waiting too long");
    }
    EXPECT_EQ(count.m_nQueries, c.nQueries);
  }
}

// The owner binds and accepts on a thread of its own; the test thread
// connects and then aborts the listener.
TEST_F(ListenSocketTest, AbortFromAnotherThreadWakesTheAcceptingOwner) {
  const struct {
    const char* label;
    int nWaitSec;
  } cases[] = {
      {"blocked in accept", 0},
      // One slice longer than any test may run: only the abort can end it.
      {"waiting in a slice", 7200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CloseLog();
    int nOpenBefore = CountOpenDescriptors();
    g_lf.m_pLogFile->SetLogName("net.log");
    vListenSocket ls;
    std::promise<std::pair<uint16_t, int64_t>> bound;
    std::promise<void> firstDone;
    bool bFirst = false, bSecond = true;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    std::thread owner([&] {
      ls.SetAcceptSliceMs(3600 * 1000);
      uint16_t nPort = BindLoopback(ls, AF_INET, nullptr);
      bound.set_value({nPort, TavGetCurrThreadId()});
      vSocket conn;
      bFirst = ls.AcceptSock(conn, c.nWaitSec, 30, 30, err, sErr);
      firstDone.set_value();
      bSecond = ls.AcceptSock(conn, c.nWaitSec, 30, 30, err, sErr);
      ls.Disconnect();
    });
    auto [nPort, nOwner] = bound.get_future().get();
    {
      Client client(AF_INET, nPort);
      firstDone.get_future().wait();
    }
    if (c.nWaitSec == 0) {
      while (!ls.IsAccepting()) std::this_thread::yield();
    }
    ls.DisconnectAbort("test stop");
    EXPECT_FALSE(ls.IsConnected());
    owner.join();

    EXPECT_TRUE(bFirst);
    EXPECT_FALSE(bSecond);
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), "not accepting on closed listen socket");
    std::string sLine =
        "ListenSocket at 127.0.0.1:0 disconnected from OUTside. owner=" + std::to_string(nOwner) +
        " reason=test stop\n";
    EXPECT_NE(Log().find(sLine), std::string::npos) << Log();
    CloseLog();
    // The shut-down listener and both connections are closed by now.
    EXPECT_EQ(CountOpenDescriptors(), nOpenBefore);
  }
}

TEST_F(ListenSocketTest, AbortOnTheOwnerThreadClosesAtOnce) {
  vListenSocket ls;
  uint16_t nPort = BindLoopback(ls, AF_INET, nullptr);
  ASSERT_NE(nPort, 0);
  ls.DisconnectAbort("done");
  EXPECT_FALSE(ls.IsConnected());
  EXPECT_EQ(S(ls.GetDescr()), "at :0");
  std::string sLine = "ListenSocket at 127.0.0.1:0 disconnected from Inside. owner=" +
                      std::to_string(static_cast<int64_t>(TavGetCurrThreadId())) + " reason=done\n";
  EXPECT_NE(Log().find(sLine), std::string::npos) << Log();

  // The port is free again.
  vListenSocket other;
  QzSockAddr addr = Loopback(AF_INET, nPort);
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_TRUE(other.BindToPort(&addr.sa, AddrLen(addr), nullptr, err, sErr)) << S(sErr);
}

TEST_F(ListenSocketTest, OnlyTheFirstAbortFromOutsideActs) {
  int nOpenBefore = CountOpenDescriptors();
  vListenSocket ls;
  uint16_t nPort = BindLoopback(ls, AF_INET, nullptr);
  ASSERT_NE(nPort, 0);
  std::thread([&] { ls.DisconnectAbort("first"); }).join();
  std::thread([&] { ls.DisconnectAbort("second"); }).join();
  EXPECT_FALSE(ls.IsConnected());
  std::string sLog = Log();
  EXPECT_NE(sLog.find("disconnected from OUTside. owner="), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("reason=first\n"), std::string::npos) << sLog;
  EXPECT_EQ(sLog.find("reason=second"), std::string::npos) << sLog;

  // The owner's Disconnect closes the descriptor the abort only shut down.
  ls.Disconnect();
  CloseLog();
  EXPECT_EQ(CountOpenDescriptors(), nOpenBefore);
}

}  // namespace
