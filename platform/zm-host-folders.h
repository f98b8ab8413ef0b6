// zm-host-folders.h: the program's own folders on this host: the system
// data folder, the inter-process lock folder, the daemon's default server
// profile and the cache root.
//
// As root the folders are the system's: "/var/lib/zemo", its "shared"
// folder and "/var/lib/zemo/server". For any other user they are the
// user's own: $XDG_CONFIG_HOME/Zemo (default ~/.config/Zemo) for data,
// $XDG_RUNTIME_DIR/zemo (default the per-user temporary folder
// $TMPDIR/zemo-<uid>) for locks, and $XDG_STATE_HOME/Zemo/server (default
// ~/.local/state/Zemo/server) for the profile.
//
// The lock folder is shared between the processes of the system: as root
// it is made with mode 01777 (world-writable only with the sticky bit, so
// nobody removes or replaces another's lock files); a user's is 0700 and
// must be owned by that user. An existing folder that fails those rules is
// refused, never re-used.
//
// Thread-safety: plain functions; the folder set-up is for start-up.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The system data folder (see the file comment); not created.
TAV::CStringT<char> ZmSystemDataFolder();
// The inter-process lock folder (see the file comment): the inter-process
// mutex's own default (`TavDefaultInterProcessLockDir`); not created.
TAV::CStringT<char> ZmSharedLockFolder();
// The default server profile folder (see the file comment); not created.
TAV::CStringT<char> ZmDefaultServerProfileFolder();
// The root of the disk caches of mounted computers: "/var/cache/zemo" as
// root, $XDG_CACHE_HOME/Zemo (default ~/.cache/Zemo) for any other user;
// not created.
TAV::CStringT<char> ZmUserCacheFolder();

// Creates the lock folder with its missing parents and its mode (01777 as
// root, 0700 otherwise) and checks it: a folder (not a link), owned by
// root or by the user, and not writable by others without the sticky bit.
// Failures (kind 6): "cannot make folder %s: %s", "%s is not a folder",
// "%s has a wrong owner or mode".
bool ZmSetupSharedLockFolder(const TAV::CStringT<char>& sFolder, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// Sets up `sFolder` as the lock folder (`ZmSetupSharedLockFolder`) and
// starts the inter-process mutex on it (`TavInterProcessMutexStartUp`). A
// folder that fails the set-up is never handed to the mutex, whose locks
// then fail. Failures: those of the set-up; kind 6 and "cannot start the
// inter-process mutex: " + its message.
bool ZmStartInterProcessLock(const TAV::CStringT<char>& sFolder, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
