// tav-log-cleanup.h: keeping log folders and temporary folders from
// growing without end: old log files by age, the oldest log files while
// the volume is short of space, the program's old temporary files, and all
// but the newest files that match a mask.
//
// The walks never follow a symbolic link: a link inside a log folder is
// neither entered nor deleted, so a daemon running as root deletes nothing
// outside the folder it was given and a cycle of links ends the walk
// rather than looping. Everything reports through log lines; nothing
// returns an error.
//
// Thread-safety: `CleanupLogs` holds the given log's lock for its walk,
// `TavRemoveOldLogs` the process log's; the others take no lock.
#pragma once

#include <cstdint>

#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/sys/tav-log.h"

// Now minus `nDays` × 86400 seconds when `nDays` > 0, else now minus
// `nHours` × 3600 (32-bit Unix time).
uint32_t QzCutoffTimeFromRetainDays(int nDays, int nHours);
// Deletes the files whose name ends in ".log" (any case) with a
// modification time before the cutoff, under `sPath` at any depth
// (`fi` describes `sPath`; empty: it is looked up). Deleted paths are
// appended to `deleted`; failures go to `log` ("QzCleanUpLogs: cannot
// delete file %s: %s").
void CleanupLogs(CLogFile& log, const TAV::CStringT<char>& sPath, int nDays, int nHours,
                 CFileInfo fi, TAV::CTavList<TAV::CStringT<char>>& deleted);
// Deletes the ".log" files of the folder, oldest first, while the volume's
// available share (available × 100 / total) is below `nMinFreePercent`;
// `nPercent` is the share afterwards (-1 when unknown; a volume that
// reports no size counts as full).
void TavRemoveOldLogs(const TAV::CStringT<char>& sFolder, int nMinFreePercent, int& nPercent,
                      TAV::CTavList<TAV::CStringT<char>>& deleted);
// Deletes the program's temporary files older than `nDays`: "qztm_*",
// "qz*.tmp", "Quorvane*.zip", "qz_crash*.zip" of the temporary folder of
// `sFolder` (`QzGetTempFolderPath`) and "*._qztmp" of `sFolder` itself.
void QzCleanUpTempFiles(const TAV::CStringT<char>& sFolder, int nDays,
                        TAV::CTavList<TAV::CStringT<char>>& deleted);
// Keeps the `nKeep` newest files of the folder that match `sMask` and
// deletes the others.
void QzCleanupAllExceptLatestFiles(const TAV::CStringT<char>& sFolder,
                                   const TAV::CStringT<char>& sMask, int nKeep);
