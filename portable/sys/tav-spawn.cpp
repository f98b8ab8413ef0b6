// tav-spawn.cpp: posix_spawn with an argument vector and optional output
// pipe, the pipe reader, waitpid, and the background reaper.
#include "portable/sys/tav-spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

using CStr = TAV::CStringT<char>;

namespace {

// The child's signal state and standard descriptors.
class CSpawnSetup {
 public:
  CSpawnSetup() {
    posix_spawnattr_init(&m_attr);
    posix_spawn_file_actions_init(&m_actions);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&m_attr, &none);
    posix_spawnattr_setsigdefault(&m_attr, &all);
    posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~CSpawnSetup() {
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attr);
  }
  CSpawnSetup(const CSpawnSetup&) = delete;
  CSpawnSetup& operator=(const CSpawnSetup&) = delete;

  posix_spawnattr_t m_attr;
  posix_spawn_file_actions_t m_actions;
};

}  // namespace

bool TavSpawnProgram(const TAV::CTavArray<CStr>& args, const TavSpawnOptions& opt, pid_t& pid,
                     int& fdOut, TavTermErr& err, CStr& sErr) {
  fdOut = -1;
  if (args.GetCount() == 0) {
    err = TavTErr_Failure;
    sErr = "cannot start : no program";
    return false;
  }
  std::vector<char*> argv;
  for (size_t i = 0; i < args.GetCount(); ++i)
    argv.push_back(const_cast<char*>(args[i].GetRawString()));
  argv.push_back(nullptr);
  CSpawnSetup setup;
  int fds[2] = {-1, -1};
  if (opt.bStdoutPipe) {
    if (pipe2(fds, O_CLOEXEC) != 0) {
      err = TavTErr_Failure;
      sErr.Format("cannot start %s: %s", argv[0], strerror(errno));
      return false;
    }
    posix_spawn_file_actions_adddup2(&setup.m_actions, fds[1], 1);
    if (opt.bStderrToPipe) posix_spawn_file_actions_adddup2(&setup.m_actions, fds[1], 2);
  } else if (opt.bStdoutToNull) {
    posix_spawn_file_actions_addopen(&setup.m_actions, 1, "/dev/null", O_WRONLY, 0);
  }
  int rc = opt.bSearchPath
               ? posix_spawnp(&pid, argv[0], &setup.m_actions, &setup.m_attr, argv.data(), environ)
               : posix_spawn(&pid, argv[0], &setup.m_actions, &setup.m_attr, argv.data(), environ);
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

void TavReadPipeToEnd(int fd, CStr& sOut) {
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sOut.Append(buf, static_cast<int>(n));
  }
  close(fd);
}

bool TavWaitChild(pid_t pid, int& nStatus) {
  nStatus = 0;
  for (;;) {
    if (waitpid(pid, &nStatus, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

void TavReapChildLater(pid_t pid) {
  std::thread([pid] {
    int nStatus = 0;
    TavWaitChild(pid, nStatus);
  }).detach();
}

bool ZmRunProgramAndWait(const TAV::CTavArray<CStr>& args, TavTermErr& err, CStr& sErr) {
  pid_t pid = 0;
  int fd = -1;
  if (!TavSpawnProgram(args, TavSpawnOptions{}, pid, fd, err, sErr)) return false;
  const char* pszProg = args[0].GetRawString();
  int status = 0;
  TavWaitChild(pid, status);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  err = TavTErr_Failure;
  if (WIFEXITED(status))
    sErr.Format("%s exited with status %d", pszProg, WEXITSTATUS(status));
  else
    sErr.Format("%s ended by signal %d", pszProg, WTERMSIG(status));
  return false;
}

bool TavRunProgramCollect(const TAV::CTavArray<CStr>& args, bool bWithStderr, CStr& sOut,
                          int& nStatus, TavTermErr& err, CStr& sErr) {
  TavSpawnOptions opt;
  opt.bSearchPath = true;
  opt.bStdoutPipe = true;
  opt.bStderrToPipe = bWithStderr;
  pid_t pid = 0;
  int fd = -1;
  if (!TavSpawnProgram(args, opt, pid, fd, err, sErr)) return false;
  TavReadPipeToEnd(fd, sOut);
  if (!TavWaitChild(pid, nStatus)) {
    err = TavTErr_Failure;
    sErr.Format("cannot wait for %s", args[0].GetRawString());
    return false;
  }
  return true;
}
