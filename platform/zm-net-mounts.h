// zm-net-mounts.h: SMB shares of a server mounted through the kernel's
// CIFS client (`mount.cifs`, run as root), found again in the mount table
// (type "cifs"), and unmounted.
//
// A silent mount goes into a folder of our own making, "tav-mp.XXXXXXXXXX"
// inside a given mount root (ten characters chosen by mkdtemp); that
// prefix is also how the mounts of this code are told from others. The
// user name and password reach `mount.cifs` in a credentials file of mode
// 0600 in a private folder (0700), removed after the mount, never on the
// command line; a user name "DOMAIN\user" gives the file's domain. An
// empty user name or "guest" (any case) mounts as guest. AFP has no client
// on Linux: "afp://" is refused.
//
// Server URLs: "smb://host[:port]/share[/path]". A mount belongs to a server
// when the hosts are equal (exactly, case counts) and the server's path
// begins with the mount's "/share".
//
// Every call blocks; a mount waits for `mount.cifs` (at most 120 seconds).
// No state is kept; any thread.
#pragma once

#include <functional>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

// A new unique folder path "tav-mp.XXXXXXXXXX" in `sMountRoot` ("/media"
// when it is empty or not absolute); made (mode 0700) when `bCreate`.
// Empty when no name could be had.
TAV::CStringT<char> tavGenerateMountPoint(bool bCreate, const TAV::CStringT<char16_t>& sMountRoot);

// Splits "smb://host/share/dir/file" into "smb://host/share" and
// "/dir/file" ("smb://host/share": an empty path; "smb://host": the server
// "smb://host" and "/"). False, outputs untouched, without a scheme or a
// host.
bool CrackUNCUrl(const TAV::CStringT<char16_t>& sUrl, TAV::CStringT<char16_t>& sServer,
                 TAV::CStringT<char16_t>& sPath);

// The mount folders of the server's CIFS mounts, in mount-table order;
// with `bSilentOnly` only folders named "tav-mp.*"; `filter`, when set,
// must accept the folder.
std::vector<TAV::CStringT<char>> allMPForServer(
    const TAV::CStringT<char16_t>& sServer,
    const std::function<bool(const TAV::CStringT<char>&)>& filter, bool bSilentOnly);
// The first mount folder of any mount of the server; empty when none.
TAV::CStringT<char16_t> mountPointForServer(const TAV::CStringT<char16_t>& sServer);

// Mounts the server's share silently in `sMountRoot`; an existing silent
// mount of it is answered at once. True with the folder in `sMountPath`.
// Failures: a stop of `pCallbacks` (their kind and text); kind 6 "AFP
// shares cannot be mounted on this system", "not an SMB share URL: ...",
// "a user name or password holds a line break", "cannot make a mount
// folder in ..."; and those of `resolveMacNetworkError` for what
// `mount.cifs` reported. A failed mount removes its folder.
bool mountServerSilent(const TAV::CStringT<char16_t>& sServer, const TAV::CStringT<char16_t>& sUser,
                       const TAV::CStringT<char16_t>& sPassword,
                       const TAV::CStringT<char16_t>& sMountRoot, bool bAllowUI,
                       ICopyCallbacks* pCallbacks, TAV::CStringT<char16_t>& sMountPath,
                       TAV::CStringT<char>& sErr, TavTermErr& err);

// The kind and text of `mount.cifs`'s "mount error(<errno>)": 13 (EACCES)
// and 1 (EPERM) kind 7 "<server> User name or password is incorrect"; 2
// (ENOENT) and 6 (ENXIO) kind 17 "<server> Network share does not exist";
// 19 (ENODEV) kind 6 "<server> The kernel has no CIFS client"; 16 (EBUSY)
// kind 20 "<server> The share is mounted already"; any other kind 4
// "<server> mount error <n>: <system text>".
void resolveMacNetworkError(int nCode, const TAV::CStringT<char>& sServer,
                            TAV::CStringT<char>& sErr, TavTermErr& err);

// Unmounts the server's silent mounts (`bWait`: a plain unmount, which
// waits for the share; otherwise a lazy one) and removes each folder that
// is no longer a mount. False when there were none or one stayed mounted.
bool unmountServerSilent(const TAV::CStringT<char16_t>& sServer, bool bWait);

// Unmounts (forced) what is still mounted on the "tav-mp.*" folders of
// `sMountRoot` and removes the folders, which are removed only when empty.
// True when every folder went; a missing root is clean.
bool cleanupSilentShares(const TAV::CStringT<char16_t>& sMountRoot);
