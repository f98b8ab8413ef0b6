// qz-fs-protect.h: `DoesNotDamageSystem`, the guard that keeps a user whose
// account protects the system away from the operating system's folders.
#pragma once

#include "filesys/qz-file-sys.h"

// True when `bProtect` is off or the URL of `sPath` in `pFS`
// (`GetResolvedUrl` with "file://" in front of a plain path) lies under none
// of "file:///bin/", "/sbin/", "/etc/", "/opt/", "/private/", "/var/",
// "/dev/", "/lib/", "/usr/bin/", "/usr/sbin/", "/System/", "/Users/.",
// "/Library/" (also below "file:///Volumes/<name>/"). Otherwise false with
// kind 7 and "Skip operation that would damage system: " + the URL; a null
// `pFS` gives kind 6 and "DoesNotDamageSystem: null FS instance".
bool DoesNotDamageSystem(const TAV::CStringT<char>& sPath, bool bProtect, QzFileSys* pFS,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
