// zm-host-users.h: the system's user accounts as the programs need them:
// a user's home folder and ids, looked up in the account database
// (getpwnam_r / getpwuid_r, which read /etc/passwd and whatever else the
// system's name service configures).
//
// A user is named by the text a server user's "SysUserID" holds: an
// account name, or a numeric user id. For the account that runs the
// process, the environment's HOME (when it is an absolute path) wins over
// the database, as it does for every program of the user.
//
// Thread-safety: plain functions over the reentrant lookups.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The home folder of the user `sUser` (name or number). Failure: false,
// kind 6 and "user profile not found: " + the user (an unknown user, or
// one without a home folder).
bool TavGetOsProfilePathByUserId(const TAV::CStringT<char>& sUser, TAV::CStringT<char>& sFolder,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);

// The home folder of the account named `sUser`; empty for a name without
// an account.
TAV::CStringT<char> ZmGetHomeFolderForUser(const TAV::CStringT<char>& sUser);

// The user and group ids of the account named `sUser`; false for an empty
// name or a name without an account.
bool ZmGetAccountIdFromName(const TAV::CStringT<char>& sUser, unsigned& nUid, unsigned& nGid);
