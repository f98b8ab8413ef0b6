// mounter-driver.h: the kernel side of driver mode on Linux: the FUSE
// device check, the mounted volumes of this process, and the cleaning of
// stale mounts that an earlier run left behind.
//
// The FUSE module is part of the kernel, so there is nothing to install,
// check, load or start: `kextStartDriver` checks that "/dev/fuse" is
// there and usable (as root it opens it; a user mounts through the setuid
// "fusermount3", which must be present). The kernel's protocol version is
// read from the INIT exchange of each volume (`CMounterFileSystem`).
//
// A volume of ours is a "fuse.zemo" mount whose source is "zemo-<pid>" of
// the process that serves it. One whose process is gone is stale: its
// mount point answers "Transport endpoint is not connected". The cleanup
// lazily unmounts it (umount2 with MNT_DETACH as root, "fusermount3 -uz"
// as a user) and removes its folder.
//
// Thread-safety: the functions may run on any thread; the cleanup and the
// mounts of this process are serialised by `g_kextMountPointsLock`.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

class CMounterFileSystem;

// Set when `kextCleanupOldPoints` completed in this process.
extern bool g_kextOldPointsCleaned;
// The volumes this process has mounted, by mount path, and their lock
// ("g_mountLock").
extern TAV::CTavMap<TAV::CStringT<char>, CMounterFileSystem*> g_kextMountPoints;
extern QzAutoCriticalSection g_kextMountPointsLock;

// The program that mounts and unmounts for a user.
extern const char* const kFusermountPath;

// True when "/dev/fuse" exists as a character device and opens for
// reading and writing; false with kind 6 and "FUSE device /dev/fuse is
// not available: " + the system's text.
bool ZmCheckFuseDevice(TavTermErr& err, TAV::CStringT<char>& sErr);

// Makes sure a volume can be mounted: as root the device check above; as
// a user the device exists and "fusermount3" can be run ("fusermount3 is
// not available: " + the system's text).
bool kextStartDriver(TavTermErr& err, TAV::CStringT<char>& sErr);

// The folder that holds one mount folder per mounted computer: the
// setting `g_sZmMountFolderRoot` when it is not empty, else "~/Zemo".
// Its folder for stray items is "UserData" inside it.
extern TAV::CStringT<char> g_sZmMountFolderRoot;
bool ZmGetMountFolderRoot(TAV::CStringT<char>& sRoot, TavTermErr& err, TAV::CStringT<char>& sErr);

// The extended attribute that marks a mount folder this system made; its
// value is the folder's path.
inline constexpr const char* kZmMountFolderMark = "user.zemomountpoint";
// True for a folder (not a link) that carries the mark: one of ours. Only
// such folders are ever removed or moved by the cleanups of the mount root.
bool ZmIsOwnMountFolder(const TAV::CStringT<char>& sPath);

// Once per process: unmounts the stale volumes of ours (see the file
// comment), then tidies the mount root. Mounts of this process and of
// running processes are left alone. A volume that cannot be unmounted is
// skipped (its folder kept), or with `bStrict` fails the call ("can not
// unmount point %s"). The folder of an unmounted volume is removed
// (`DeleteFolderWithDSStore` with `bDelete`, else `removeMountPoint`);
// its failure fails the call with `bDelete` or `bStrict`. In the mount
// root, an empty folder of ours (`ZmIsOwnMountFolder`) is removed the
// same way; anything else is the user's and stays where it is (logged).
// Failures: "can not get mount points" (/proc/self/mountinfo unreadable),
// "can not open dir /Zemo".
bool kextCleanupOldPoints(bool bDelete, TavTermErr& err, TAV::CStringT<char>& sErr, bool bStrict);

// Removes an empty folder, also one that holds only a ".DS_Store" of its
// own device; without `bStrict` a failure is ignored. Failures: "can not
// remove dir" (ENOTEMPTY for other content), "can not remove DS_Store".
bool DeleteFolderWithDSStore(const TAV::CStringT<char>& sPath, bool bStrict, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// Removes a mount point folder (empty). Kind 17 when it is not there.
bool removeMountPoint(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);

// Unmounts `sPath`: as root umount2 (lazily with `bLazy`), as a user
// "fusermount3 -u" (with -z when lazy). The system's reason on failure.
bool ZmUnmountFuse(const TAV::CStringT<char>& sPath, bool bLazy, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
