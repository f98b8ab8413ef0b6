// tav-mount.h: the volume that holds a path, from the mount table.
#pragma once

#include "portable/core/tav-string.h"

// The mount table entry whose mount folder is the longest one holding
// `sPath` (absolute): its device, mount folder, file-system type and
// options. Failures: "GetMountPoint: Path is empty", "... is not absolute",
// the table cannot be read.
bool TavGetMountPoint(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFsName,
                      TAV::CStringT<char>& sDir, TAV::CStringT<char>& sType,
                      TAV::CStringT<char>& sOpts, TAV::CStringT<char>& sErr);
