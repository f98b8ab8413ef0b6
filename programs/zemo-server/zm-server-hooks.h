// zm-server-hooks.h: what the shared file-server code and the management
// interface reach of the daemon: signing the computer's server out of the
// product account, reloading a server user's static servers when their
// things file changed, and the remote-file-access home targets (the
// computer's removable drives and mounted network shares) of a user.
//
// `ZmInstallServerHooks` installs the two file-server hooks
// (`g_pLoadServerAccountsIfChanged`, `g_pAppendServerHomeTargets`) before
// the servers start.
//
// Sign-out and the client's profile folder. The management caller names
// the client's profile folder; only an absolute path without "." or ".."
// components that is a folder (not a link) is accepted, and in it only the
// three account files are deleted (links among them are removed, never
// followed). Without a folder the sign-out deletes no file.
//
// Thread-safety: `LoadZemoThingsIfChanged` runs on connection threads and
// serialises on `g_ZemoAccounts_CritSec`; sign-out relies on the settings
// store's own lock; the home targets work on the caller's data only.
#pragma once

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-home-conn-target.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-mount.h"

// Removes the local account and the user `sUserId` from the server, turns
// the server off the mediator, saves settings and users, deletes
// "/ZemoAcct.tic", "/LocalAcct.tic" and "/Zemo.tix" in `sProfileFolder` and
// clears the process's account record. Failures: "QzAccountSignOut: " +
// the save's message; "QzAccountSignOut: bad profile folder: " + folder
// (nothing is changed then). A user that cannot be deleted, or a file that
// cannot be deleted, is logged and the sign-out goes on.
bool QzAccountSignOut(const TAV::CStringT<char>& sUserId, const TAV::CStringT<char>& sProfileFolder,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// Reloads the process's static servers from "<home of SysUserID>/.zemo/
// zemo-things.tic" when that file's information (name, size, time)
// differs from the last load; `bChanged` tells whether it did. A user
// without SysUserID, an unknown system user and an unreadable file leave
// everything as it is.
void LoadZemoThingsIfChanged(QzServAccount& acct, bool& bChanged);

// Candidate targets of one kind: appended to `list`; false with an error.
using ZmTargetListFn = bool (*)(const QzServAccount& acct, QzHomeConnTargets& list, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// Appends the user's removable drives (ShowNonSystemDrives) and network
// shares (ShowNetworkShares) to `targets`: folder names made unique
// without case ("%s (%d)" from 2 on), a target whose URL is already there
// skipped, each with the user's quota and the quota key
// "<UserID>/<ComputerId>/<folder name>". Failures: "Cannot list non-system
// drives: " or "Cannot list network shares: " + the lister's text, and the
// kind-6 texts of the list updates; `targets` is then unchanged.
bool ZmAppendRemoteFileAccessHomeTargets(const QzServAccount& acct, QzHomeConnTargets& targets,
                                         ICopyCallbacks* pCallbacks, TavTermErr& err,
                                         TAV::CStringT<char>& sErr);
// The same with the two candidate listers given (null: none of that kind).
bool ZmAppendRemoteFileAccessHomeTargetsFrom(const QzServAccount& acct, QzHomeConnTargets& targets,
                                             ICopyCallbacks* pCallbacks, ZmTargetListFn pfnDrives,
                                             ZmTargetListFn pfnShares, TavTermErr& err,
                                             TAV::CStringT<char>& sErr);

// The computer's non-system drives and the network shares mounted on it,
// as home targets, from the mount table (`TavGetMTab`). The account is not
// looked at: every user who asks sees the same volumes. On failure `list`
// is unchanged; on success the volumes are appended.
//
// A drive is a mount of a "/dev/" device that is removable (`isRemovable`:
// not the system volume, on USB or flagged removable) and not a loop
// device (`isDiskImage`). A share is a mount of a network file-system type
// (`ZmIsNetworkFsType`). Both skip the product's own mount folders
// (`UnixFileSys::IsZemoMountPoint`), the root folder and a folder listed
// before. FolderName and DisplayName are the mount folder's last
// component, TargetUrl its file URL, ReadOnly the "ro" mount option.
// Failure: kind 6 and "Cannot list mounted file systems: " + the table's
// text.
bool ZmListNonSystemDrives(const QzServAccount& acct, QzHomeConnTargets& list, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// The computer's accounts as `TavOsUserProps` Tic records, for the tunnel
// verb "GetOsUserAccounts" (installed as `g_pQzListOsUserAccounts`).
bool ZmListOsUserAccountsTic(TAV::CStringT<char>& sBody, TavTermErr& err, TAV::CStringT<char>& sErr);
bool ZmListNetworkShares(const QzServAccount& acct, QzHomeConnTargets& list, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// The same choices over a given table; they cannot fail.
void ZmNonSystemDrivesFromMTab(const TAV::CTavList<CMTabEntry>& mtab, QzHomeConnTargets& list);
void ZmNetworkSharesFromMTab(const TAV::CTavList<CMTabEntry>& mtab, QzHomeConnTargets& list);

void ZmInstallServerHooks();
