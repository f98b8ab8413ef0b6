// qz-impersonate.h: running one request's file operations as the system
// account of a server user.
//
// A server user may be served as an operating-system account of this
// computer (`QzServAccount::Impersonate` with `SysUserID` naming it). When
// the daemon runs as root, the thread that serves the user's request takes
// that account's file-system identity for the request: `setfsuid` and
// `setfsgid` (thread-wide on Linux, they change only the ids the kernel
// checks file access with) and the account's supplementary groups through
// the raw `setgroups` system call (glibc's `setgroups()` changes every
// thread of the process; the system call changes the calling thread
// only). The kernel drops the file capabilities of root (DAC override and
// the like) while the file-system uid is not 0, so the account's own
// permissions apply. `QzEndThreadImpersonation` gives the thread its own
// identity back; the transaction entry calls it before the thread serves
// its next request (`QzThreadImpersonationScope`).
//
// When the daemon is not root, the thread can only act as the account
// when the account is the daemon's own user (nothing changes then, and
// that is reported as success). In every other case impersonation fails
// and says why; it never reports success for ids it did not take. Whether
// a user whose impersonation fails is still served, with the daemon's own
// rights, is the setting `QzSetServeWithoutImpersonation` (off by default:
// such requests are refused).
//
// Thread-safety: every function works on the calling thread's own state
// (thread-local marker and ids); the setting is atomic.
#pragma once

#include <sys/types.h>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

class QzServAccount;

// Whether a user whose impersonation fails may be served with the daemon's
// own rights (false by default). Any thread.
void QzSetServeWithoutImpersonation(bool bAllow);
bool QzGetServeWithoutImpersonation();

// Marks the calling thread as acting for `acct`'s system account:
//  - the thread already acts for a system account: nothing; true;
//  - `acct.Impersonate` off or `SysUserID` empty: nothing; true;
//  - otherwise the account is looked up and the thread's file-system ids
//    and groups become its ids (see the file comment); "Impersonated " +
//    `SysUserID` is logged at level 2 through `pCallbacks` (may be null).
// Failure: "User Impersonation failed: " + why (an unknown account,
// kind 17; no root rights, kind 7; a system call that did not take, kind
// 6), logged at level 2; the thread is left with its own identity.
bool FsImpersonateThread(const QzServAccount& acct, ICopyCallbacks* pCallbacks, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

// Gives the calling thread its own file-system ids and groups back and
// clears its marker. Does nothing on a thread that does not impersonate.
void QzEndThreadImpersonation();

// Clears the calling thread's marker without changing its ids (a limited
// user's allowed verbs run with no account of their own).
void QzClearThreadImpersonationMarker();

// Whether the calling thread acts for a system account, and its uid then
// (-1 otherwise).
bool QzThreadIsImpersonating();
uid_t QzThreadImpersonatedUid();

// Ends the calling thread's impersonation when it goes out of scope.
class QzThreadImpersonationScope {
 public:
  QzThreadImpersonationScope() = default;
  ~QzThreadImpersonationScope() { QzEndThreadImpersonation(); }
  QzThreadImpersonationScope(const QzThreadImpersonationScope&) = delete;
  QzThreadImpersonationScope& operator=(const QzThreadImpersonationScope&) = delete;
};
