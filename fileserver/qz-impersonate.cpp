// qz-impersonate.cpp: per-thread file-system identity of a served system
// account (rules: qz-impersonate.h).
//
// The ids are changed with raw system calls so that only the calling
// thread changes: glibc broadcasts `setgroups` to every thread, and the
// file-system ids are per thread in the kernel. Every change is read back
// (`setfsuid(-1)` returns the current id without changing it) before it is
// reported as done.
#include "fileserver/qz-impersonate.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "fileserver/qz-serv-account.h"

using CStr = TAV::CStringT<char>;

namespace {

std::atomic<bool> g_bServeWithoutImpersonation{false};

// The thread's marker and the ids it had before it took an account's.
struct ThreadIdentity {
  bool bMarked = false;   // acting for a system account
  bool bChanged = false;  // the ids below were changed and must be restored
  uid_t uid = static_cast<uid_t>(-1);
  uid_t savedFsUid = 0;
  gid_t savedFsGid = 0;
  std::vector<gid_t> savedGroups;
};

thread_local ThreadIdentity t_identity;

uid_t CurrentFsUid() { return static_cast<uid_t>(syscall(SYS_setfsuid, -1)); }
gid_t CurrentFsGid() { return static_cast<gid_t>(syscall(SYS_setfsgid, -1)); }

bool SetThreadGroups(const std::vector<gid_t>& groups) {
  return syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

std::vector<gid_t> ThreadGroups() {
  const int n = getgroups(0, nullptr);
  std::vector<gid_t> groups(n > 0 ? static_cast<size_t>(n) : 0);
  if (n > 0 && getgroups(n, groups.data()) != n) groups.clear();
  return groups;
}

struct AccountIds {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

bool LookUpAccount(const CStr& sName, AccountIds& ids, TavTermErr& err, CStr& sErr) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* pFound = nullptr;
  if (getpwnam_r(sName.GetRawString(), &pw, buf.data(), buf.size(), &pFound) != 0 ||
      pFound == nullptr) {
    err = TavTerr_NotFound;
    sErr = "no system account " + sName;
    return false;
  }
  ids.uid = pw.pw_uid;
  ids.gid = pw.pw_gid;
  int n = 64;
  ids.groups.resize(static_cast<size_t>(n));
  if (getgrouplist(pw.pw_name, pw.pw_gid, ids.groups.data(), &n) < 0) {
    ids.groups.resize(static_cast<size_t>(n));
    if (getgrouplist(pw.pw_name, pw.pw_gid, ids.groups.data(), &n) < 0) n = 0;
  }
  ids.groups.resize(static_cast<size_t>(n > 0 ? n : 0));
  return true;
}

// Takes `ids` on this thread; on any failure the thread's own ids are back.
bool TakeIds(const AccountIds& ids, TavTermErr& err, CStr& sErr) {
  ThreadIdentity& t = t_identity;
  t.savedFsUid = CurrentFsUid();
  t.savedFsGid = CurrentFsGid();
  t.savedGroups = ThreadGroups();
  t.bChanged = true;
  // Groups and gid first: once the fsuid is not 0 the thread may lack the
  // right to change them.
  const bool bOk = SetThreadGroups(ids.groups) &&
                   (syscall(SYS_setfsgid, ids.gid), CurrentFsGid() == ids.gid) &&
                   (syscall(SYS_setfsuid, ids.uid), CurrentFsUid() == ids.uid);
  if (bOk) return true;
  QzEndThreadImpersonation();
  err = TavTErr_Failure;
  sErr.Format("the thread's file-system ids did not change to uid %u gid %u",
              static_cast<unsigned>(ids.uid), static_cast<unsigned>(ids.gid));
  return false;
}

bool Impersonate(const QzServAccount& acct, TavTermErr& err, CStr& sErr) {
  AccountIds ids;
  if (!LookUpAccount(acct.SysUserID, ids, err, sErr)) return false;
  if (geteuid() != 0) {
    // Without root rights the thread can act only as the daemon's own user.
    if (ids.uid == geteuid()) {
      t_identity.bChanged = false;
      t_identity.uid = ids.uid;
      return true;
    }
    err = TavTErr_AccessDenied;
    sErr = "the server does not run as root and cannot act as " + acct.SysUserID;
    return false;
  }
  if (!TakeIds(ids, err, sErr)) return false;
  t_identity.uid = ids.uid;
  return true;
}

}  // namespace

void QzSetServeWithoutImpersonation(bool bAllow) { g_bServeWithoutImpersonation = bAllow; }
bool QzGetServeWithoutImpersonation() { return g_bServeWithoutImpersonation; }

bool FsImpersonateThread(const QzServAccount& acct, ICopyCallbacks* pCallbacks, TavTermErr& err,
                         CStr& sErr) {
  if (t_identity.bMarked) return true;
  if (!acct.Impersonate || acct.SysUserID.IsEmpty()) return true;
  CStr sWhy;
  if (!Impersonate(acct, err, sWhy)) {
    sErr = "User Impersonation failed: " + sWhy;
    if (pCallbacks != nullptr) pCallbacks->cbLog(2, sErr, nullptr);
    return false;
  }
  t_identity.bMarked = true;
  if (pCallbacks != nullptr) pCallbacks->cbLog(2, "Impersonated " + acct.SysUserID, nullptr);
  return true;
}

void QzEndThreadImpersonation() {
  ThreadIdentity& t = t_identity;
  if (t.bChanged) {
    // The uid first: back at 0 the thread may set its gid and groups again.
    syscall(SYS_setfsuid, t.savedFsUid);
    syscall(SYS_setfsgid, t.savedFsGid);
    SetThreadGroups(t.savedGroups);
  }
  t = ThreadIdentity();
}

void QzClearThreadImpersonationMarker() { t_identity.bMarked = false; }

bool QzThreadIsImpersonating() { return t_identity.bMarked; }

uid_t QzThreadImpersonatedUid() {
  return t_identity.bMarked ? t_identity.uid : static_cast<uid_t>(-1);
}
