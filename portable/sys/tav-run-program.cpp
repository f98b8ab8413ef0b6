// tav-run-program.cpp: posix_spawn with an argument vector; the output pipe
// and the child's process descriptor are watched together with poll(2), so
// the output is drained while the child runs and the limit is kept without
// sleeping.
#include "portable/sys/tav-run-program.h"
#include "portable/sys/tav-spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

using CStr = TAV::CStringT<char>;

namespace {

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The environment of the child: the caller's, with `extra` added or
// replacing entries of the same name.
std::vector<std::string> ChildEnv(const TAV::CTavArray<CStr>& extra) {
  std::vector<std::string> env;
  for (char** pp = environ; pp != nullptr && *pp != nullptr; ++pp) {
    const char* pszEq = strchr(*pp, '=');
    size_t nName = pszEq ? static_cast<size_t>(pszEq - *pp) : strlen(*pp);
    bool bReplaced = false;
    for (size_t i = 0; i < extra.GetCount(); ++i) {
      const char* pszX = extra[i].GetRawString();
      if (strncmp(pszX, *pp, nName) == 0 && pszX[nName] == '=') bReplaced = true;
    }
    if (!bReplaced) env.emplace_back(*pp);
  }
  for (size_t i = 0; i < extra.GetCount(); ++i) env.emplace_back(extra[i].GetRawString());
  return env;
}

// Spawns the child; `fdOut` (or -1) becomes its standard output and error.
int Spawn(char* const* argv, char* const* envp, int fdOut, const TAV::CTavArray<int>& keep,
          pid_t& pid) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (fdOut >= 0) {
    posix_spawn_file_actions_adddup2(&fa, fdOut, 1);
    posix_spawn_file_actions_adddup2(&fa, fdOut, 2);
  }
  // dup2 onto the same number clears close-on-exec in the child only.
  for (size_t i = 0; i < keep.GetCount(); ++i)
    posix_spawn_file_actions_adddup2(&fa, keep[i], keep[i]);
  int rc = TavPosixSpawnClean(pid, argv[0], fa, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  return rc;
}

// Reads what is there; false at the end of the output or on an error
// (`nErr` then set, 0 for the end).
bool Drain(int fd, CStr* psOut, int& nErr) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    if (psOut) psOut->Append(buf, static_cast<int>(n));
    return true;
  }
  nErr = n == 0 ? 0 : errno;
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Waits for the child (and drains `fdOut`) until it ends or the deadline
// (0: none) passes. True with `status` when it ended.
bool WaitChild(pid_t pid, int fdOut, int64_t nDeadline, CStr* psOut, int& status, int& nReadErr) {
  int fdPid = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    int nWait = -1;
    if (nDeadline != 0) {
      int64_t nLeft = nDeadline - NowMs();
      if (nLeft <= 0) {
        if (fdPid >= 0) close(fdPid);
        return false;
      }
      nWait = static_cast<int>(nLeft);
    }
    if (fdPid < 0 && fdOut < 0) nWait = nWait < 0 || nWait > 50 ? 50 : nWait;
    struct pollfd pfd[2];
    int n = 0;
    if (fdOut >= 0) pfd[n++] = {fdOut, POLLIN, 0};
    if (fdPid >= 0) pfd[n++] = {fdPid, POLLIN, 0};
    if (poll(pfd, n, fdPid < 0 && nWait < 0 ? 50 : nWait) < 0 && errno != EINTR) break;
    if (fdOut >= 0 && (pfd[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
        !Drain(fdOut, psOut, nReadErr)) {
      fdOut = -1;  // the end of the output; the child may still run
    }
  }
  if (fdPid >= 0) close(fdPid);
  while (fdOut >= 0 && Drain(fdOut, psOut, nReadErr)) {
  }
  return true;
}

}  // namespace

bool TavRunProgram(const TAV::CTavArray<CStr>& args, const TavRunOptions& opts, int& nStatus,
                   CStr* psOut, TavTermErr& err, CStr& sErr) {
  nStatus = -1;
  if (psOut) psOut->Empty();
  if (args.GetCount() == 0) {
    err = TavTErr_Failure;
    sErr = "cannot start : no program";
    return false;
  }
  std::vector<char*> argv;
  for (size_t i = 0; i < args.GetCount(); ++i)
    argv.push_back(const_cast<char*>(args[i].GetRawString()));
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnv(opts.env);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (psOut && pipe2(fds, O_CLOEXEC) != 0) {
    err = TavTErr_Failure;
    sErr.Format("cannot start %s: %s", argv[0], strerror(errno));
    return false;
  }
  pid_t pid = 0;
  int rc = Spawn(argv.data(), envp.data(), fds[1], opts.keepFds, pid);
  if (fds[1] >= 0) close(fds[1]);
  if (rc != 0) {
    if (fds[0] >= 0) close(fds[0]);
    err = TavTErr_Failure;
    sErr.Format("cannot start %s: %s", argv[0], strerror(rc));
    return false;
  }
  int64_t nDeadline = opts.nLimitSec > 0 ? NowMs() + int64_t(opts.nLimitSec) * 1000 : 0;
  int status = 0, nReadErr = 0;
  bool bEnded = WaitChild(pid, fds[0], nDeadline, psOut, status, nReadErr);
  if (!bEnded) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (fds[0] >= 0) close(fds[0]);
  err = TavTErr_Failure;
  if (!bEnded) {
    sErr = "command hang";
    return false;
  }
  if (nReadErr != 0) {
    sErr.Format("cannot read output of %s: %s", argv[0], strerror(nReadErr));
    return false;
  }
  if (!WIFEXITED(status)) {
    sErr.Format("%s ended by signal %d", argv[0], WTERMSIG(status));
    return false;
  }
  err = TavTErr_None;
  nStatus = WEXITSTATUS(status);
  return true;
}

bool TavRunProgramAndWait(const TAV::CTavArray<CStr>& args, TavTermErr& err, CStr& sErr) {
  TavRunOptions opts;
  int nStatus = 0;
  if (!TavRunProgram(args, opts, nStatus, nullptr, err, sErr)) return false;
  if (nStatus == 0) return true;
  err = TavTErr_Failure;
  sErr.Format("%s exited with status %d", args[0].GetRawString(), nStatus);
  return false;
}
