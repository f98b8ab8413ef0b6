// zm-os-users.h: the operating-system users: who runs the program, the
// local accounts, the user's e-mail address, administrators, and the
// account record `TavOsUserProps` with its Tic form (what the file server's
// "GetOsUserAccounts" reply carries).
//
// On Linux:
//  - the user is the password database's name of the real user id (never
//    the environment's USER, which anyone can set); there is no account
//    domain, so the domain name is the same name;
//  - the local accounts are those of the password database whose user id
//    lies between UID_MIN and UID_MAX of /etc/login.defs (1000 and 60000
//    when it says nothing); the full name is the GECOS field up to its
//    first ",";
//  - an administrator is a member of the group "sudo" (getgrouplist);
//  - the e-mail address is the "Email" property of the user's record in
//    AccountsService on the system bus (empty when the service is not
//    there or knows none);
//  - logons by name and password are not supported here (the file server
//    checks its own users' passwords).
//
// Thread-safety: plain functions; the account list walks the password
// database under a process-wide lock.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

class ICopyCallbacks;

// One operating-system account. Only the first three fields are filled
// here; the others are carried so that another peer's record survives a
// read and a write.
struct TavOsUserProps {
  using tav_relocatable = std::true_type;  // strings and a flag only

  TAV::CStringT<char> m_sAccountName;  // a: the short (POSIX) name
  TAV::CStringT<char> m_sProfilePath;  // p: the home folder
  TAV::CStringT<char> m_sFullName;     // n: the full name
  TAV::CStringT<char> m_sDomain;       // d: empty for local accounts
  bool m_bFlagO = false;               // o
  TAV::CStringT<char> m_sTextE;        // e

  // "[", the six fields in the order above (all of them, empty ones too),
  // "]".
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Reads the fields in any order up to "]"; unknown tags are skipped; a
  // field the record lacks keeps its value.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
};

// The e-mail address of the user who runs the program, or empty (always
// empty for root). The callbacks are not used.
TAV::CStringT<char> QzSysUserEmail(ICopyCallbacks* pCallbacks = nullptr);
// The name of the user who runs the program; false with a text when the
// password database has no entry for the real user id.
bool QzGetSysUserName(TAV::CStringT<char>& sName, TAV::CStringT<char>& sErr);
// `QzGetSysUserName`, or "-(cannot get UserName)-" and its text.
TAV::CStringT<char> QzSysUserName();
// The same pair for the name with its domain (here: the same name).
bool QzGetDomainUserName(TAV::CStringT<char>& sName, TAV::CStringT<char>& sErr);
TAV::CStringT<char> QzDomainUserName();
// True when the real user id is 0.
bool QzIsUserSystem();

// Appends a record for every local account (existing entries stay) and
// returns true; the flag has no effect here.
bool TavGetLocalOsUserList(TAV::CTavList<TavOsUserProps>& list, bool bAll, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// Whether the user who runs the program is an administrator (in the group
// "sudo"); false with a text when the user or the group cannot be looked up.
bool TavMacIsCurrentUserInAdminGroup(bool& bIsAdmin, TAV::CStringT<char>& sErr);

// Not supported here: false with "not supported" (no caller needs a logon
// by password on this system).
bool TavLogonUser(const TAV::CStringT<char>& sUser, const TAV::CStringT<char>& sPassword,
                  intptr_t& hToken, TavTermErr& err, TAV::CStringT<char>& sErr);
// Do nothing and return true (the file server switches identities itself).
bool TavImpersonateUser(intptr_t hToken, TavTermErr& err, TAV::CStringT<char>& sErr);
bool TavRevertImpersonation(intptr_t hToken, TavTermErr& err, TAV::CStringT<char>& sErr);
// Empties the group; false with "not implemented".
bool TavGetPrimaryGroupOfUser(const TAV::CStringT<char>& sUser, TAV::CStringT<char>& sGroup,
                              TAV::CStringT<char>& sErr);
