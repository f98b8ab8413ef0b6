// qzsp-local-user.h: the facts about the logged-in system user that the
// elevation connection needs: the user's names and whether the user is an
// administrator.
//
// On Linux an administrator is root (user id 0) or a member of the group
// "sudo" (the process's own groups); there is no account domain, so the
// name with its domain is the login name.
//
// Thread-safety: the functions read the system's user database and may run
// on any thread; `g_bIsUserInAdminGroup` is set once, before `main`, and
// only read afterwards (tests may set it).
#pragma once

#include "portable/core/tav-string.h"
#include "portable/sys/tav-os-info.h"

// The short login name of the effective user; "-(cannot get UserName)-"
// when the user database has none.
TAV::CStringT<char> QzSysUserName();
// The login name with its account domain (none on Linux: the login name);
// "-(cannot get DomainUserName)-" when the user database has none.
TAV::CStringT<char> QzDomainUserName();
// Whether the effective user is root or the process is in the group "sudo".
bool QzIsUserInAdminGroupNow();

// `QzIsUserInAdminGroupNow()` at start-up.
extern bool g_bIsUserInAdminGroup;
