// tav-mount.h: which mounted file system holds a path, the mount table,
// whether a folder is empty and its items in name order, the values of
// one section of a simple configuration file, and the check that the
// program's volume is not nearly full.
//
// The mount table is /proc/self/mountinfo: the kernel writes a blank, tab,
// line feed and backslash in a name as "\040", "\011", "\012" and "\134",
// which are decoded. A mount folder holds a path only at a "/" boundary
// ("/mnt/data" holds "/mnt/data" and "/mnt/data/x", not "/mnt/database").
//
// Thread-safety: no state; any thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"

struct CMTabEntry {
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> m_sFsName;  // mounted from (device or share)
  TAV::CStringT<char> m_sDir;     // the mount folder
  TAV::CStringT<char> m_sType;    // the file-system type
  TAV::CStringT<char> m_sOpts;    // the mount options ("rw,nosuid,...")
};

// Decodes one line of /proc/self/mountinfo; false for a line of another
// shape.
bool TavParseMountInfoLine(const TAV::CStringT<char>& sLine, CMTabEntry& entry);
// Appends the mounted file systems. Failures: "cannot read mount table:
// %s", "failed to gather mounts information" (nothing found).
bool TavGetMTab(TAV::CTavList<CMTabEntry>& list, TAV::CStringT<char>& sErr);
// The mount that holds the absolute path: the longest mount folder that
// equals the path or is followed in it by "/" (of equally long ones the
// later, which covers the earlier; "rootfs" entries and empty folders are
// passed over). Failures:
// "GetMountPoint: Path is empty", "GetMountPoint: Path is not absolute",
// the table's, "no matching mount point".
bool TavGetMountPoint(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFsName,
                      TAV::CStringT<char>& sDir, TAV::CStringT<char>& sType,
                      TAV::CStringT<char>& sOpts, TAV::CStringT<char>& sErr);
// The same choice over a given table.
bool TavFindMountPoint(const TAV::CTavList<CMTabEntry>& list, const TAV::CStringT<char>& sPath,
                       CMTabEntry& found, TAV::CStringT<char>& sErr);
// False here.
bool IsWesternDigitalNAS();

// True when the folder holds no item ("." and ".." aside); a folder that
// cannot be read counts as empty.
bool TavIsFolderEmpty(const TAV::CStringT<char>& sFolder);
// The folder's items (`QzListDir`) stored in `items` by name.
bool QzListDirSorted(const TAV::CStringT<char>& sFolder,
                     TAV::CRBMap<TAV::CStringT<char>, CFileInfo>& items, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

using CTavConfigValues = TAV::CRBMap<TAV::CStringT<char>, TAV::CStringT<char>,
                                     TAV::CStringElementTraitsI<TAV::CStringT<char>>>;
// The key-value lines of one section ("[name]", compared ignoring ASCII
// case; lines before the first section form the section ""); "#" starts a
// comment line; keys and values are trimmed and unquoted. The map is
// emptied first. Failures: the open's and the read's.
bool TavGetValuesFromConfigFile(const TAV::CStringT<char>& sPath,
                                const TAV::CStringT<char>& sSection, CTavConfigValues& values,
                                TavTermErr& err, TAV::CStringT<char>& sErr);

// True when `nAvail` is below 5 GiB and either below 100 MiB or below a
// twentieth of `nTotal`.
bool TavIsDiskSpaceTooLow(int64_t nAvail, int64_t nTotal);
// Checks the volume of the program's folder (`g_sExeDirA`); a failure to
// read it is logged ("Disk of %s: free space error=%s"). When too low,
// `bTooLow` and the message "System disk (%s) space is way too low: %lld
// Mbytes"; with `bLog` the figures and the message also go to the log.
void QzCheckSystemDiskFreeSpace(bool bLog, bool& bTooLow, TAV::CStringT<char>& sMsg);
