// process-limits-test.cpp: the limits a server raises and the steps of
// QzDaemonizeServer that run without detaching. Each case runs in a forked
// child (limits and signal masks are process-wide), which reports the
// kernel's view afterwards; its log lines go to a file the parent reads.
#include <poll.h>
#include <pwd.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "portable/net/tav-daemonize.h"
#include "portable/sys/tav-log.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Runs `fn` in a forked child with the process log in `sLogDir`; returns
// what `fn` returned, or "" when the child gave nothing in time.
std::string InChild(const std::string& sLogDir, const std::function<std::string()>& fn) {
  // The pipe carries one short text from child to parent. The parent drops its copy of the write
  // end below, because read() reports the end of the data only once the last writer has closed.
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // Redirecting the log after the fork changes the child's copy of the logger and leaves the
    // parent's alone.
    g_lf.m_pLogFile->SetLogFolder(sLogDir.c_str(), false);
    g_lf.m_pLogFile->SetLogName("limits.log");
    const std::string s = fn() + "\n";
    g_lf.m_pLogFile->SetLogName("");
    ssize_t nIgnored = write(fds[1], s.data(), s.size());
    (void)nIgnored;
    // _exit skips the destructors and exit handlers copied from the parent, so the child does not
    // run the test program's own shutdown.
    _exit(0);
  }
  close(fds[1]);
  std::string sOut;
  pollfd p{fds[0], POLLIN, 0};
  char buf[512];
  ssize_t n = 0;
  // The 60 seconds apply to each wait, not to the whole run. A timeout or the end of the data
  // leaves the loop with whatever has arrived so far.
  while (poll(&p, 1, 60000) > 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
    sOut.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  kill(pid, SIGKILL);  // a guard: the child has ended by now unless it hung
  // The pid stays reserved until this wait, so the kill above cannot hit an unrelated process even
  // when the child has already exited.
  waitpid(pid, nullptr, 0);
  if (!sOut.empty() && sOut.back() == '\n') sOut.pop_back();
  return sOut;
}

// As the log writes it: no limit is -1.
std::string Num(rlim_t n) { return n == RLIM_INFINITY ? "-1" : std::to_string(n); }

// The search resumes one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
int Count(const std::string& s, const std::string& sWhat) {
  int n = 0;
  for (size_t i = s.find(sWhat); i != std::string::npos; i = s.find(sWhat, i + 1)) ++n;
  return n;
}

// Each case sets its starting limits in a child, makes one call there and compares the kernel's
// soft limit and the log lines with the table.
TEST(ProcessLimits, SoftLimitsAreRaisedUpToTheHardLimitAndNeverLowered) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  // The second case starts with a soft limit of 10240, which setrlimit refuses under a smaller
  // hard limit.
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < 10240)
    GTEST_SKIP() << "the hard limit of open files is below 10240";
  const struct {
    const char* pszLabel;
    int nResource;
    rlim_t nSoft, nHard;  // set in the child first; RLIM_INFINITY for the hard: keep it
    std::function<void()> call;
    std::string sWhat, sSoft;  // the log name and the soft limit afterwards
    // Three lines are expected when the limit is raised, among them the original and the new
    // value. One line, the original value, is expected when there is nothing to raise, as with
    // 10240 open files and a request for 8192.
    int nLines;                // log lines of this limit
  } cases[] = {
      {"files from 256 to 8192", RLIMIT_NOFILE, 256, RLIM_INFINITY, [] { QzSetFileHandles(8192); },
       "File Handles", "8192", 3},
      {"files already at 10240", RLIMIT_NOFILE, 10240, RLIM_INFINITY,
       [] { QzSetFileHandles(8192); }, "File Handles", "10240", 1},
      {"files capped by a hard limit of 4096", RLIMIT_NOFILE, 256, 4096,
       [] { QzSetFileHandles(8192); }, "File Handles", "4096", 3},
      {"threads from 100 to 9999", RLIMIT_NPROC, 100, 20000, [] { QzSetMaxThreads(9999); },
       "Max Threads", "9999", 3},
      {"core files from 0 to no limit", RLIMIT_CORE, 0, RLIM_INFINITY,
       [] { QzSetCoreFileSize(-1); }, "Core File Size", "-1", 3},
      {"core files capped by the hard limit", RLIMIT_CORE, 0, 1 << 20,
       [] { QzSetCoreFileSize(1 << 30); }, "Core File Size", "1048576", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // A new directory for each case keeps the line counts below from including the log of an
    // earlier case.
    zemo::test::CTempDir dir;
    const std::string sOut = InChild(dir.Path(), [&] {
      rlimit lim{};
      getrlimit(c.nResource, &lim);
      lim.rlim_cur = c.nSoft;
      // Lowering a hard limit cannot be undone without privilege, which is one reason the case
      // runs in a child. With a hard limit of 4096, a request for 8192 has to end at 4096.
      if (c.nHard != RLIM_INFINITY) lim.rlim_max = c.nHard;
      if (setrlimit(c.nResource, &lim) != 0) return std::string("cannot set up");
      c.call();
      // The result is read back from the kernel, so the check does not depend on what the call
      // logs.
      getrlimit(c.nResource, &lim);
      return Num(lim.rlim_cur);
    });
    EXPECT_EQ(sOut, c.sSoft);
    const std::string sLog = dir.Read("limits.log");
    EXPECT_EQ(Count(sLog, "=== " + c.sWhat + " original: " + std::to_string(c.nSoft) + " ==="), 1)
        << sLog;
    EXPECT_EQ(Count(sLog, "=== " + c.sWhat), c.nLines) << sLog;
    if (c.nLines == 3) {
      EXPECT_EQ(Count(sLog, "=== " + c.sWhat + " new: " + c.sSoft + " bytes ==="), 1) << sLog;
    }
  }
}

// The stack size a thread started now gets.
std::string NewThreadStack() {
  // The size is taken inside a new thread, since a changed default applies to threads created
  // afterwards. The thread writes to n on this stack, and the join below makes it finish before n
  // is read or goes away.
  size_t n = 0;
  pthread_t t;
  if (pthread_create(
          &t, nullptr,
          [](void* p) -> void* {
            pthread_attr_t attr;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
              pthread_attr_getstacksize(&attr, static_cast<size_t*>(p));
              pthread_attr_destroy(&attr);
            }
            return nullptr;
          },
          &n) != 0)
    return "no thread";
  pthread_join(t, nullptr);
  return std::to_string(n);
}

// The child returns three sizes separated by blanks: before the calls, after asking for 64 MiB,
// and after asking for less.
TEST(ProcessLimits, TheStackOfNewThreadsGrowsButDoesNotShrink) {
  zemo::test::CTempDir dir;
  const std::string sOut = InChild(dir.Path(), [] {
    const std::string sBefore = NewThreadStack();
    QzSetStackSize(64u << 20);
    const std::string sAfter = NewThreadStack();
    // 0x80000 is 524288 bytes, or 512 KiB, which is below the 64 MiB already in force.
    QzSetStackSize(0x80000);
    return sBefore + " " + sAfter + " " + NewThreadStack();
  });
  const size_t nBlank = sOut.find(' ');
  ASSERT_NE(nBlank, std::string::npos) << sOut;
  // stoul stops at the first blank, so this compares the first of the three sizes. It shows that
  // the starting value was below 64 MiB and the raise had something to do.
  EXPECT_LT(std::stoul(sOut), 64ul << 20);
  EXPECT_EQ(sOut.substr(nBlank + 1), std::to_string(64u << 20) + " " + std::to_string(64u << 20))
      << "raised to 64 MiB, then kept when 512 KiB is asked";
  const std::string sLog = dir.Read("limits.log");
  // The count of one also covers the second call: keeping the larger size must not log another
  // adjustment.
  EXPECT_EQ(Count(sLog, "=== Stack Size adjust to 67108864 ==="), 1) << sLog;
  EXPECT_EQ(Count(sLog, "=== Stack Size new: 67108864 bytes ==="), 1) << sLog;
  EXPECT_EQ(Count(sLog, "wrong platform"), 0) << sLog;
}

// A signal handler receives nothing but the signal number, so the descriptor it writes to has to
// be global. write() is among the calls permitted in a handler, and SIGINT (2) and SIGTERM (15)
// fit in the one byte sent.
int g_nSignalPipe = -1;
void WriteSignal(int nSignal) {
  const char ch = static_cast<char>(nSignal);
  ssize_t nIgnored = write(g_nSignalPipe, &ch, 1);
  (void)nIgnored;
}

TEST(Daemonize, WithoutAUserTheProcessStaysAndBothSignalsReachTheHandler) {
  zemo::test::CTempDir dir;
  const std::string sOut = InChild(dir.Path(), [] {
    int fds[2];
    if (pipe(fds) != 0) return std::string("no pipe");
    g_nSignalPipe = fds[1];
    TavTermErr err;
    CStr sErr;
    const pid_t pidBefore = getpid();
    if (!QzDaemonizeServer("", "", &WriteSignal, err, sErr))
      return std::string("failed: ") + sErr.GetRawString();
    // A detached daemon would have a new pid and normally a new parent, so both are checked.
    std::string s = getpid() == pidBefore && getppid() != 1 ? "attached" : "detached";
    for (int nSig : {SIGINT, SIGTERM}) {
      kill(getpid(), nSig);
      char ch = 0;
      pollfd p{fds[0], POLLIN, 0};
      // A signal that does not reach the handler leaves its number out of the text, and the
      // comparison in the parent then fails.
      if (poll(&p, 1, 30000) > 0 && read(fds[0], &ch, 1) == 1) s += " " + std::to_string(ch);
    }
    return s;
  });
  EXPECT_EQ(sOut, "attached " + std::to_string(SIGINT) + " " + std::to_string(SIGTERM));
  const std::string sLog = dir.Read("limits.log");
  // These two lines show that the steps for the limits ran even though the process stayed
  // attached.
  EXPECT_EQ(Count(sLog, "=== Stack Size original: "), 1) << sLog;
  EXPECT_EQ(Count(sLog, "=== Max Threads original: "), 1) << sLog;
}

// A failed switch used to be logged and passed over, so the daemon kept
// root; it now fails the start.
TEST(Daemonize, AFailedIdentitySwitchFailsAndDoesNotDetach) {
  // The loop above the use of this number moves on until the passwd database has no entry for it,
  // so the switch must fail on whatever machine runs the test.
  uid_t nFree = 4242424;
  while (getpwuid(nFree) != nullptr) ++nFree;
  const std::string sFree = std::to_string(nFree);
  zemo::test::CTempDir dir;
  const std::string sOut = InChild(dir.Path(), [&] {
    TavTermErr err;
    CStr sErr;
    const pid_t pidBefore = getpid();
    const bool bOk = QzDaemonizeServer(sFree.c_str(), "", &WriteSignal, err, sErr);
    // The text records the return value, the pid and the uid. The uid must still be the parent's,
    // which shows that the failed switch changed nothing.
    return std::string(bOk ? "ok" : "failed") + (getpid() == pidBefore ? " attached " : " ") +
           std::to_string(getuid()) + " " + sErr.GetRawString();
  });
  const std::string sText =
      "Cannot SetProcessUidGid: unknown user " + sFree + ": no entry in the passwd database";
  EXPECT_EQ(sOut, "failed attached " + std::to_string(getuid()) + " " + sText);
  EXPECT_EQ(Count(dir.Read("limits.log"), sText), 1);
}

}  // namespace
