// tav-process-limits.cpp: the limits a serving process raises at start-up:
// open files, threads, core files and the stack of new threads.
//
// Every limit is raised, never lowered: a process started with more than a
// server asks for keeps what it has. Each change writes the same dated
// lines to the process log: the original value, the value asked for and
// the value read back, or the system's refusal.
#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "portable/net/tav-daemonize.h"
#include "portable/sys/tav-log.h"

namespace {

// Raises the soft limit of `nResource` to `nWanted` (at most the hard
// limit). `pszWhat` names it in the log lines.
void RaiseSoftLimit(int nResource, const char* pszWhat, rlim_t nWanted) {
  rlimit lim{};
  if (getrlimit(nResource, &lim) != 0) return;
  g_lf.WriteDateLogFmtA("=== %s original: %ld ===\n", pszWhat, static_cast<long>(lim.rlim_cur));
  if (lim.rlim_cur == RLIM_INFINITY || (nWanted != RLIM_INFINITY && lim.rlim_cur >= nWanted))
    return;
  if (lim.rlim_max != RLIM_INFINITY && (nWanted == RLIM_INFINITY || lim.rlim_max < nWanted))
    nWanted = lim.rlim_max;
  lim.rlim_cur = nWanted;
  if (setrlimit(nResource, &lim) != 0) {
    const int nErr = errno;
    g_lf.WriteDateLogFmtA("=== Cannot set %s: err=%d (%s) ===\n", pszWhat, nErr, strerror(nErr));
    return;
  }
  g_lf.WriteDateLogFmtA("=== %s adjust to %ld ===\n", pszWhat, static_cast<long>(nWanted));
  if (getrlimit(nResource, &lim) == 0)
    g_lf.WriteDateLogFmtA("=== %s new: %ld bytes ===\n", pszWhat, static_cast<long>(lim.rlim_cur));
}

}  // namespace

void QzSetFileHandles(unsigned int nWanted) {
  RaiseSoftLimit(RLIMIT_NOFILE, "File Handles", nWanted);
}

void QzSetMaxThreads(unsigned int nThreads) {
  RaiseSoftLimit(RLIMIT_NPROC, "Max Threads", nThreads);
}

void QzSetCoreFileSize(int nBytes) {
  RaiseSoftLimit(RLIMIT_CORE, "Core File Size",
                 nBytes < 0 ? RLIM_INFINITY : static_cast<rlim_t>(nBytes));
}

void QzSetStackSize(unsigned int nBytes) {
  pthread_attr_t attr;
  size_t nOld = 0;
  if (pthread_getattr_default_np(&attr) != 0) return;
  const int nGot = pthread_attr_getstacksize(&attr, &nOld);
  if (nGot == 0)
    g_lf.WriteDateLogFmtA("=== Stack Size original: %ld ===\n", static_cast<long>(nOld));
  if (nGot != 0 || nOld >= nBytes) {
    pthread_attr_destroy(&attr);
    return;
  }
  int nErr = pthread_attr_setstacksize(&attr, nBytes);
  if (nErr == 0) nErr = pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
  if (nErr != 0) {
    g_lf.WriteDateLogFmtA("=== Cannot set Stack Size: err=%d (%s) ===\n", nErr, strerror(nErr));
    return;
  }
  g_lf.WriteDateLogFmtA("=== Stack Size adjust to %ld ===\n", static_cast<long>(nBytes));
  if (pthread_getattr_default_np(&attr) != 0) return;
  if (pthread_attr_getstacksize(&attr, &nOld) == 0)
    g_lf.WriteDateLogFmtA("=== Stack Size new: %ld bytes ===\n", static_cast<long>(nOld));
  pthread_attr_destroy(&attr);
}

void QzSetupServerForBigDeeds() {
  QzSetStackSize(0x80000);
  QzSetMaxThreads(9999);
}
