// sock-event-test.cpp: event sets, the poll over them and the socket-pair
// wake-up event, with real descriptors and a second thread.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket-base.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A connected pair of local stream sockets, closed at the end of the scope.
struct Pair {
  int a = -1;
  int b = -1;
  Pair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      a = fds[0];
      b = fds[1];
    }
  }
  ~Pair() {
    CloseA();
    CloseB();
  }
  void CloseA() {
    if (a != -1) close(a);
    a = -1;
  }
  void CloseB() {
    if (b != -1) close(b);
    b = -1;
  }
  void SendToB() { ASSERT_EQ(write(a, "x", 1), 1); }
};

// Whether the event's wait end is readable right now.
bool WaitEndReadable(const CSocketEvent& ev) {
  TavSockEventSet set;
  set.SetWantRead(ev.WaitSocket());
  TavTermErr err;
  CStr sErr;
  return TavSockSelect(set, 0, err, sErr) && set.CanRead(ev.WaitSocket());
}

int CountOpenDescriptors() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) n++;
  closedir(dir);
  return n;
}

// A descriptor number above the 1023 that `select` could never take,
// duplicated from `fd`; -1 when the process may not open that many.
int DupAbove1023(int fd) {
  rlimit lim = {};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  const rlim_t kWanted = 2100;
  if (lim.rlim_cur < kWanted && lim.rlim_max >= kWanted) {
    lim.rlim_cur = kWanted;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  return fcntl(fd, F_DUPFD_CLOEXEC, 2000);
}

// ---------------------------------------------------------------------------
// TavSockEventSet

TEST(SockEventSetTest, WantsAccumulateOnOneEntryPerDescriptorInOrderAdded) {
  TavSockEventSet set;
  EXPECT_EQ(set.GetFirstSd(), -1);
  set.SetWantRead(5);
  set.SetWantError(7);
  set.SetWantWrite(5);
  set.SetWantRead(3);
  set.SetWantRead(7);

  struct Want {
    int fd;
    short events;
  };
  const Want expected[] = {{5, POLLIN | POLLOUT}, {7, POLLERR | POLLIN}, {3, POLLIN}};
  ASSERT_EQ(set.GetCount(), 3u);
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(set.GetEntries()[i].fd, expected[i].fd);
    EXPECT_EQ(set.GetEntries()[i].events, expected[i].events);
    EXPECT_EQ(set.Find(expected[i].fd), &set.GetEntries()[i]);
    EXPECT_TRUE(set.HasSocket(expected[i].fd));
  }
  EXPECT_EQ(set.GetFirstSd(), 5);
  EXPECT_EQ(set.Find(9), nullptr);
  EXPECT_FALSE(set.CanRead(9));
  EXPECT_FALSE(set.CanRead(5)) << "nothing is found before a poll";

  set.Clear();
  EXPECT_EQ(set.GetCount(), 0u);
  EXPECT_EQ(set.GetFirstSd(), -1);
  EXPECT_FALSE(set.HasSocket(5));
  set.SetWantWrite(8);
  EXPECT_EQ(set.GetFirstSd(), 8) << "a cleared set takes a new first descriptor";
}

// ---------------------------------------------------------------------------
// TavSockSelect

enum Want { kRead = 1, kWrite = 2, kError = 4 };

TEST(SockSelectTest, ReportsReadinessAndHangUpByWhatWasWanted) {
  enum Peer { kIdle, kSentData, kClosed };
  struct Case {
    const char* label;
    Peer peer;
    int want;
    bool read, write, error;
  };
  const Case cases[] = {
      {"data waiting, read wanted", kSentData, kRead, true, false, false},
      {"idle, read and write wanted", kIdle, kRead | kWrite, false, true, false},
      {"data waiting, read and write wanted", kSentData, kRead | kWrite, true, true, false},
      {"hung up, read wanted: readable, not an error", kClosed, kRead, true, false, false},
      {"hung up, write wanted", kClosed, kWrite, false, true, false},
      {"hung up, only error wanted", kClosed, kError, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Pair p;
    ASSERT_NE(p.a, -1);
    if (c.peer == kSentData) p.SendToB();
    if (c.peer == kClosed) p.CloseA();
    TavSockEventSet set;
    if (c.want & kRead) set.SetWantRead(p.b);
    if (c.want & kWrite) set.SetWantWrite(p.b);
    if (c.want & kError) set.SetWantError(p.b);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavSockSelect(set, 10000, err, sErr)) << S(sErr);
    EXPECT_EQ(set.CanRead(p.b), c.read);
    EXPECT_EQ(set.CanWrite(p.b), c.write);
    EXPECT_EQ(set.HaveError(p.b), c.error);
  }
}

TEST(SockSelectTest, ReportsEachDescriptorOnItsOwnIncludingNumbersAbove1023) {
  Pair ready, idle, hungUp, high;
  ASSERT_NE(high.a, -1);
  int nHigh = DupAbove1023(high.b);
  if (nHigh == -1) GTEST_SKIP() << "cannot open a descriptor above 1023";
  ready.SendToB();
  hungUp.CloseA();
  high.SendToB();

  TavSockEventSet set;
  for (int fd : {ready.b, idle.b, hungUp.b, nHigh}) set.SetWantRead(fd);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSockSelect(set, 10000, err, sErr)) << S(sErr);
  EXPECT_TRUE(set.CanRead(ready.b));
  EXPECT_FALSE(set.CanRead(idle.b));
  EXPECT_TRUE(set.CanRead(hungUp.b));
  EXPECT_TRUE(set.CanRead(nHigh));
  for (int fd : {ready.b, idle.b, hungUp.b, nHigh}) EXPECT_FALSE(set.HaveError(fd)) << fd;
  close(nHigh);
}

TEST(SockSelectTest, NothingReadyInTimeIsTimeout) {
  Pair idle;
  struct Case {
    const char* label;
    bool withDescriptor;
    int timeoutMs;
  };
  const Case cases[] = {
      {"empty set waits the time-out", false, 20},
      {"idle descriptor", true, 30},
      {"idle descriptor, only a look", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TavSockEventSet set;
    if (c.withDescriptor) set.SetWantRead(idle.b);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavSockSelect(set, c.timeoutMs, err, sErr));
    EXPECT_EQ(err, TavTErr_Timeout);
    EXPECT_EQ(S(sErr), "timeout");
    EXPECT_FALSE(set.CanRead(idle.b));
  }
}

TEST(SockSelectTest, ClosedDescriptorIsNamedWithItsEntryIndex) {
  Pair ready;
  ready.SendToB();
  int nClosed = dup(ready.a);
  ASSERT_NE(nClosed, -1);
  close(nClosed);

  TavSockEventSet set;
  set.SetWantRead(ready.b);
  set.SetWantRead(nClosed);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavSockSelect(set, 10000, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr),
            "invalid socket descriptor #" + std::to_string(nClosed) + " at poll() entry #1");
  EXPECT_FALSE(set.CanRead(ready.b)) << "a failed poll reports no readiness";
  char c;
  EXPECT_EQ(read(ready.b, &c, 1), 1) << "the ready socket is not touched";
}

TEST(SockSelectTest, FailedPollIsReportedAsSocketError) {
  // poll refuses more entries than the process may open descriptors;
  // negative descriptors are otherwise ignored, so none need be open.
  TavSockEventSet set;
  for (int fd = -2; fd >= -9; fd--) set.SetWantRead(fd);
  rlimit saved = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  TavTermErr err;
  CStr sErr;
  bool bOk = TavSockSelect(set, 0, err, sErr);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "[select on socket ]: Invalid argument");
}

// Whether thread `tid` of this process is asleep in the kernel; true when
// that cannot be read, so that a caller waiting for it never hangs.
bool ThreadIsSleeping(pid_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return true;
  char buf[512] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, f);
  fclose(f);
  // The state follows the command name, which is in parentheses.
  const char* p = strrchr(buf, ')');
  return n == 0 || p == nullptr || p[1] == 0 || p[2] == 'S';
}

std::atomic<int> g_nSignalsSeen{0};
void CountSignal(int) { g_nSignalsSeen.fetch_add(1); }

TEST(SockSelectTest, InterruptingSignalsAreNotReported) {
  struct sigaction act = {};
  struct sigaction old = {};
  act.sa_handler = CountSignal;  // no SA_RESTART: the poll returns EINTR
  sigemptyset(&act.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &act, &old), 0);

  CSocketEvent ev;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.Create(err, sErr)) << S(sErr);
  bool bOk = false;
  std::atomic<bool> bDone{false};
  TavTermErr errWait;
  CStr sErrWait;
  std::atomic<pid_t> nWaiterTid{0};
  std::thread waiter([&] {
    nWaiterTid.store(gettid());
    TavSockEventSet set;
    set.SetWantRead(ev.WaitSocket());
    bOk = TavSockSelect(set, -1, errWait, sErrWait) && set.CanRead(ev.WaitSocket());
    bDone.store(true);
  });
  // Each signal is sent once the waiter sleeps (in the poll) and handled
  // before the next is sent; a wait that gives up on one ends the sending.
  g_nSignalsSeen.store(0);
  while (nWaiterTid.load() == 0) std::this_thread::yield();
  for (int i = 1; i <= 5 && !bDone.load(); i++) {
    while (!bDone.load() && !ThreadIsSleeping(nWaiterTid.load())) std::this_thread::yield();
    pthread_kill(waiter.native_handle(), SIGUSR1);
    while (g_nSignalsSeen.load() < i && !bDone.load()) std::this_thread::yield();
  }
  EXPECT_TRUE(ev.Signal(err, sErr)) << S(sErr);
  waiter.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_TRUE(bOk) << S(sErrWait);
}

// ---------------------------------------------------------------------------
// CSocketEvent

TEST(SocketEventTest, AnotherThreadWakesAWaitOnSeveralDescriptors) {
  CSocketEvent ev;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.Create(err, sErr)) << S(sErr);
  Pair idle1, idle2;
  bool bOk = false, bWoken = false, bIdleRead = true;
  TavTermErr errWait;
  CStr sErrWait;
  std::thread waiter([&] {
    TavSockEventSet set;
    set.SetWantRead(idle1.b);
    set.SetWantRead(ev.WaitSocket());
    set.SetWantRead(idle2.b);
    bOk = TavSockSelect(set, -1, errWait, sErrWait);
    bWoken = set.CanRead(ev.WaitSocket());
    bIdleRead = set.CanRead(idle1.b) || set.CanRead(idle2.b);
  });
  std::thread signaller([&] {
    TavTermErr e;
    CStr s;
    EXPECT_TRUE(ev.Signal(e, s)) << S(s);
  });
  signaller.join();
  waiter.join();
  ASSERT_TRUE(bOk) << S(sErrWait);
  EXPECT_TRUE(bWoken);
  EXPECT_FALSE(bIdleRead);

  EXPECT_TRUE(ev.Reset(err, sErr)) << S(sErr);
  EXPECT_FALSE(WaitEndReadable(ev)) << "a reset event no longer wakes a wait";
}

TEST(SocketEventTest, ManySignalsNeverBlockAndOneResetDrainsThem) {
  // One byte per signal would fill the pair after a few hundred signals and
  // block the signaller inside the event's lock.
  CSocketEvent ev;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.Create(err, sErr)) << S(sErr);
  std::vector<std::thread> signallers;
  for (int t = 0; t < 4; t++) {
    signallers.emplace_back([&ev] {
      TavTermErr e;
      CStr s;
      for (int i = 0; i < 5000; i++) ASSERT_TRUE(ev.Signal(e, s)) << S(s);
    });
  }
  for (std::thread& t : signallers) t.join();
  EXPECT_TRUE(WaitEndReadable(ev));
  EXPECT_TRUE(ev.Reset(err, sErr)) << S(sErr);
  EXPECT_FALSE(WaitEndReadable(ev));
  EXPECT_TRUE(ev.Reset(err, sErr)) << "a reset of an unsignalled event reads nothing";

  ASSERT_TRUE(ev.Signal(err, sErr));
  EXPECT_TRUE(WaitEndReadable(ev)) << "the event signals again after a reset";
}

TEST(SocketEventTest, ResetOfNeverSignalledEventReadsNothing) {
  CSocketEvent ev;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(ev.Reset(err, sErr)) << "not even created";
  ASSERT_TRUE(ev.Create(err, sErr)) << S(sErr);
  EXPECT_TRUE(ev.Reset(err, sErr));
  EXPECT_EQ(err, TavTErr_None);
  EXPECT_FALSE(WaitEndReadable(ev));
}

TEST(SocketEventTest, CloseIsIdempotentAndSignalAfterCloseFailsCleanly) {
  CSocketEvent ev;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.Create(err, sErr)) << S(sErr);
  int nWait = ev.WaitSocket();
  EXPECT_NE(fcntl(nWait, F_GETFD) & FD_CLOEXEC, 0) << "no leak into child programs";

  EXPECT_TRUE(ev.Close(err, sErr));
  EXPECT_EQ(ev.WaitSocket(), -1);
  EXPECT_EQ(fcntl(nWait, F_GETFD), -1);
  EXPECT_TRUE(ev.Close(err, sErr));
  EXPECT_EQ(err, TavTErr_None);

  EXPECT_FALSE(ev.Signal(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "[event: sending data ]: Bad socket descriptor");
}

TEST(SocketEventTest, CreateAgainAndDestructionLeakNoDescriptors) {
  int nBefore = CountOpenDescriptors();
  int nWait = -1;
  {
    CSocketEvent ev;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(ev.Create(err, sErr));
    ASSERT_TRUE(ev.Signal(err, sErr));
    int nAfterFirst = CountOpenDescriptors();
    ASSERT_TRUE(ev.Create(err, sErr));
    EXPECT_EQ(CountOpenDescriptors(), nAfterFirst);
    EXPECT_FALSE(WaitEndReadable(ev)) << "a new pair starts unsignalled";
    nWait = ev.WaitSocket();
  }
  EXPECT_EQ(fcntl(nWait, F_GETFD), -1);
  EXPECT_EQ(CountOpenDescriptors(), nBefore);
}

TEST(SocketEventTest, SignalToClosedWaitEndFailsWithoutSigpipe) {
  struct sigaction dfl = {};
  struct sigaction old = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);

  CSocketEvent ev;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.Create(err, sErr));
  close(ev.WaitSocket());  // the pair's peer vanishes behind the event's back
  bool bSignalled = ev.Signal(err, sErr);
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_FALSE(bSignalled);
  EXPECT_EQ(err, TavTErr_Network);
  EXPECT_EQ(S(sErr),
            "[event: sending data ]: Broken pipe (upload/download dropped by other party)");

  err = TavTErr_None;
  EXPECT_TRUE(ev.Close(err, sErr)) << "close never fails";
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "[event: close waiting ]: Bad socket descriptor");
  EXPECT_EQ(ev.WaitSocket(), -1);
}

}  // namespace
