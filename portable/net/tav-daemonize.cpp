// tav-daemonize.cpp: identity switch, detaching, and the signal thread.
#include "portable/net/tav-daemonize.h"

#include "portable/sys/tav-ipc-lock.h"
#include "portable/sys/tav-log.h"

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
#include <vector>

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

bool SysFail(TavTermErr& err, CStr& sErr, const char* pszCall) {
  return Fail(err, sErr, CStr(pszCall) + ": " + strerror(errno));
}

// The passwd entry of `sUid` (a decimal id or a login name).
bool LookUpUser(const CStr& sUid, passwd& pw, std::vector<char>& buf, TavTermErr& err, CStr& sErr) {
  passwd* pFound = nullptr;
  unsigned long nUid = 0;
  const int nErr = ParseId(sUid, nUid)
                       ? getpwuid_r(static_cast<uid_t>(nUid), &pw, buf.data(), buf.size(), &pFound)
                       : getpwnam_r(sUid.GetRawString(), &pw, buf.data(), buf.size(), &pFound);
  if (nErr == 0 && pFound != nullptr) return true;
  return Fail(err, sErr, CStr("unknown user ") + sUid + ": no entry in the passwd database");
}

bool LookUpGroup(const CStr& sGid, gid_t& gid, TavTermErr& err, CStr& sErr) {
  unsigned long nGid = 0;
  if (ParseId(sGid, nGid)) {
    gid = static_cast<gid_t>(nGid);
    return true;
  }
  group gr{};
  group* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(sGid.GetRawString(), &gr, buf.data(), buf.size(), &pFound) != 0 ||
      pFound == nullptr)
    return Fail(err, sErr, CStr("unknown group ") + sGid);
  gid = gr.gr_gid;
  return true;
}

// The user's groups in the group database, with `gid` first.
std::vector<gid_t> GroupList(const char* pszUser, gid_t gid) {
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  if (getgrouplist(pszUser, gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (getgrouplist(pszUser, gid, groups.data(), &n) < 0) n = 0;
  }
  groups.resize(static_cast<size_t>(n > 0 ? n : 0));
  if (groups.empty()) groups.push_back(gid);
  return groups;
}

// After the switch every id must be the new one and root out of reach:
// a process that could take uid 0 back has dropped nothing.
bool CheckSwitched(uid_t uid, gid_t gid, TavTermErr& err, CStr& sErr) {
  uid_t r = 0, e = 0, su = 0;
  gid_t rg = 0, eg = 0, sg = 0;
  if (getresuid(&r, &e, &su) != 0 || getresgid(&rg, &eg, &sg) != 0)
    return SysFail(err, sErr, "getresuid");
  if (r != uid || e != uid || su != uid || rg != gid || eg != gid || sg != gid)
    return Fail(err, sErr, "the process ids did not all change");
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0))
    return Fail(err, sErr, "root could be regained after the switch");
  if (gid != 0 && (setgid(0) == 0 || setegid(0) == 0))
    return Fail(err, sErr, "group 0 could be regained after the switch");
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

bool QzSwitchProcessIdentity(const CStr& sUid, const CStr& sGid, TavTermErr& err, CStr& sErr) {
  passwd pw{};
  std::vector<char> buf(16384);
  if (!LookUpUser(sUid, pw, buf, err, sErr)) return false;
  gid_t gid = pw.pw_gid;
  if (!sGid.IsEmpty() && !LookUpGroup(sGid, gid, err, sErr)) return false;
  const uid_t uid = pw.pw_uid;
  if (geteuid() == 0) {
    // Groups first, then the group, then the user: each later step takes
    // away the right to the earlier ones.
    const std::vector<gid_t> groups = GroupList(pw.pw_name, gid);
    if (setgroups(groups.size(), groups.data()) != 0) return SysFail(err, sErr, "setgroups");
  }
  if (setresgid(gid, gid, gid) != 0) return SysFail(err, sErr, "setgid");
  if (setresuid(uid, uid, uid) != 0) return SysFail(err, sErr, "setuid");
  return CheckSwitched(uid, gid, err, sErr);
}

bool QzSetProcessUidGid(const CStr& sUid, const CStr& sGid, TavTermErr& err, CStr& sErr) {
  if (QzSwitchProcessIdentity(sUid, sGid, err, sErr)) return true;
  sErr = "Cannot SetProcessUidGid: " + sErr;
  g_lf.WriteDateLogA((sErr + "\n").GetRawString());
  return false;
}

bool QzDaemonizeServer(const CStr& sUid, const CStr& sGid, TavSignalHandlerFn pfnHandler,
                       TavTermErr& err, CStr& sErr) {
  if (!sUid.IsEmpty() && !g_bDaemonized) {
    if (!QzSetProcessUidGid(sUid, sGid, err, sErr)) return false;
    CStr sLockErr;
    if (GetInterProcessMutexLockDir().IsEmpty() && !TavInterProcessMutexStartUp("", sLockErr))
      g_lf.WriteDateLogFmtA("TavInterprocessMutexStartUp: error=%s\n", sLockErr.GetRawString());
    if (daemon(0, 0) != 0) return Fail(err, sErr, CStr("daemon: ") + strerror(errno));
    g_bDaemonized = true;
  }
  QzSetupServerForBigDeeds();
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
