// tav-daemonize.cpp: identity switch, detaching, and the signal thread.
#include "portable/net/tav-daemonize.h"

#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

using CStr = TAV::CStringT<char>;

namespace {

std::atomic<TavSignalHandlerFn> g_pfnSignalHandler{nullptr};
bool g_bSignalThreadStarted = false;  // main thread only
bool g_bDaemonized = false;           // main thread only

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool ParseId(const CStr& s, unsigned long& n) {
  if (s.IsEmpty()) return false;
  char* pEnd = nullptr;
  errno = 0;
  n = strtoul(s.GetRawString(), &pEnd, 10);
  return errno == 0 && pEnd && *pEnd == 0;
}

bool SwitchIdentity(const CStr& sUid, const CStr& sGid, TavTermErr& err, CStr& sErr) {
  unsigned long nUid = 0, nGid = 0;
  if (!ParseId(sUid, nUid)) {
    struct passwd* pw = getpwnam(sUid.GetRawString());
    if (!pw) return Fail(err, sErr, CStr("unknown user ") + sUid);
    nUid = pw->pw_uid;
    if (sGid.IsEmpty()) nGid = pw->pw_gid;
  }
  if (!sGid.IsEmpty() && !ParseId(sGid, nGid)) {
    struct group* gr = getgrnam(sGid.GetRawString());
    if (!gr) return Fail(err, sErr, CStr("unknown group ") + sGid);
    nGid = gr->gr_gid;
  }
  gid_t gid = static_cast<gid_t>(nGid);
  if (getegid() != gid || geteuid() != static_cast<uid_t>(nUid)) {
    if (geteuid() == 0 && setgroups(1, &gid) != 0)
      return Fail(err, sErr, CStr("setgroups: ") + strerror(errno));
    if (setgid(gid) != 0) return Fail(err, sErr, CStr("setgid: ") + strerror(errno));
    if (setuid(static_cast<uid_t>(nUid)) != 0)
      return Fail(err, sErr, CStr("setuid: ") + strerror(errno));
  }
  return true;
}

void SignalThread(sigset_t set) {
  for (;;) {
    int nSig = 0;
    if (sigwait(&set, &nSig) != 0) continue;
    TavSignalHandlerFn pfn = g_pfnSignalHandler.load();
    if (pfn) pfn(nSig);
  }
}

}  // namespace

bool QzDaemonizeServer(const CStr& sUid, const CStr& sGid, TavSignalHandlerFn pfnHandler,
                       TavTermErr& err, CStr& sErr) {
  if (!sUid.IsEmpty() && !g_bDaemonized) {
    if (!SwitchIdentity(sUid, sGid, err, sErr)) return false;
    if (daemon(0, 0) != 0) return Fail(err, sErr, CStr("daemon: ") + strerror(errno));
    g_bDaemonized = true;
  }
  g_pfnSignalHandler.store(pfnHandler);
  if (g_bSignalThreadStarted) return true;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
    return Fail(err, sErr, "Cannot set signal handler for SIGINT");
  std::thread(SignalThread, set).detach();
  g_bSignalThreadStarted = true;
  return true;
}
