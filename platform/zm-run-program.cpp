// zm-run-program.cpp: posix_spawn with an argument vector, then waitpid.
#include "platform/zm-run-program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

using CStr = TAV::CStringT<char>;

bool ZmRunProgramAndWait(const TAV::CTavArray<CStr>& args, TavTermErr& err, CStr& sErr) {
  if (args.GetCount() == 0) {
    err = TavTErr_Failure;
    sErr = "cannot start : no program";
    return false;
  }
  std::vector<char*> argv;
  for (size_t i = 0; i < args.GetCount(); ++i)
    argv.push_back(const_cast<char*>(args[i].GetRawString()));
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    err = TavTErr_Failure;
    sErr.Format("cannot start %s: %s", argv[0], strerror(rc));
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  err = TavTErr_Failure;
  if (WIFEXITED(status))
    sErr.Format("%s exited with status %d", argv[0], WEXITSTATUS(status));
  else
    sErr.Format("%s ended by signal %d", argv[0], WTERMSIG(status));
  return false;
}
