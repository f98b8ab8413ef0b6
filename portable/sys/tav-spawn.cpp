// tav-spawn.cpp: posix_spawn with file actions for the output pipe
// (tav-spawn.h).
#include "portable/sys/tav-spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "portable/core/tav-string-util.h"

extern char** environ;

using CStr = TAV::CStringT<char>;

int TavPosixSpawnClean(pid_t& pid, const char* pszPath, const posix_spawn_file_actions_t& actions,
                       char* const argv[], char* const envp[]) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&pid, pszPath, &actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  return rc;
}

bool TavSpawnProgram(const TAV::CTavArray<CStr>& args, TavSpawnOutput output, pid_t& pid,
                     int& fdOut, TavTermErr& err, CStr& sErr) {
  fdOut = -1;
  if (args.GetCount() == 0 || args[0].IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "no program to start";
    return false;
  }
  std::vector<char*> argv;
  for (size_t i = 0; i < args.GetCount(); ++i)
    argv.push_back(const_cast<char*>(args[i].GetRawString()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != TavSpawnOutput::kInherit) {
    if (pipe2(fds, O_CLOEXEC) != 0) {
      err = TavTErr_Failure;
      sErr.Format("cannot start %s: %s", argv[0], strerror(errno));
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (output == TavSpawnOutput::kPipeWithError)
      posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  }
  int rc = TavPosixSpawnClean(pid, argv[0], actions, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (fds[1] >= 0) close(fds[1]);
  if (rc != 0) {
    if (fds[0] >= 0) close(fds[0]);
    err = TavTErr_Failure;
    sErr.Format("cannot start %s: %s", argv[0], strerror(rc));
    return false;
  }
  fdOut = fds[0];
  return true;
}

bool TavReadPipeToEnd(int fd, size_t nMax, CStr& sOut, CStr& sErr) {
  char buf[32768];
  bool bOk = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sErr = GetLastErrorMessage();
      bOk = false;
      break;
    }
    if (n == 0) break;
    size_t nKeep = static_cast<size_t>(sOut.GetLength()) < nMax ? nMax - sOut.GetLength() : 0;
    if (nKeep > static_cast<size_t>(n)) nKeep = static_cast<size_t>(n);
    if (nKeep > 0) sOut += CStr(buf, static_cast<int>(nKeep));
  }
  close(fd);
  return bOk;
}

bool TavWaitForProcess(pid_t pid, int& nStatus, CStr& sErr) {
  for (;;) {
    if (waitpid(pid, &nStatus, 0) == pid) return true;
    if (errno == EINTR) continue;
    sErr = GetLastErrorMessage();
    return false;
  }
}
