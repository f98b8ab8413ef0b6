// tav-file-ops.h: deleting, moving and listing local items, and the mount
// table entry of a path.
//
// The small set of whole-item operations that caches and local helpers need
// beside the handle functions of tav-file-io.h: delete a file, an empty
// folder or a whole folder tree, move a file or a folder, list a folder, and
// find the volume (mount point, device, file-system type) that holds a path.
//
// Conventions as in tav-file-io.h: true on success; on failure false with
// the kind of `GetSysErr` (7 access denied, 17 not found, 20 already exists,
// 21 not empty, 10 disk full, 6 other) and a message that names the path.
// Links are never followed by the deletions: a link is removed, not its
// target.
//
// Thread-safety: no state; the file system decides the outcome of races.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"

// Deletes a file or a link. Access denied repairs the item's folder once
// (`QzMakeWritable`) and tries again. Failure: "Cannot delete file
// '<path>': <system text>".
bool QzDeleteFile(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
// Deletes an empty folder. Failure: "Cannot delete folder '<path>':
// <system text>".
bool QzDeleteFolder(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
// Deletes the folder `sPath` with everything below it (links are removed,
// not followed); with `bDeleteRoot` false only its content. `nDepth` -1 has
// no depth limit; `pCallbacks` (may be null) is asked before each item
// whether to stop (then kind 13, "stopped"). A missing `sPath` fails with
// kind 17. The first failure ends the walk.
bool QzRecursiveDeleteFolderX(const TAV::CStringT<char>& sPath, bool bDeleteRoot, int nDepth,
                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// Renames a file (or a link); across volumes the file is copied, then the
// source deleted. An existing file at `sTo` is replaced. Failure: "Cannot
// move '<from>' to '<to>': <system text>".
bool QzMoveFile(const TAV::CStringT<char>& sFrom, const TAV::CStringT<char>& sTo, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// Renames a folder; fails across volumes. `pCallbacks` is not used yet (a
// rename is one step). Failure as `QzMoveFile`.
bool QzMoveFolder(const TAV::CStringT<char>& sFrom, const TAV::CStringT<char>& sTo,
                  ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
// The entries of a folder without "." and "..", each with the record of
// `TavGetFileInfo` (an entry that vanished meanwhile is left out), appended
// to `list` in the order the system gives. Failure: "Cannot list folder
// '<path>': <system text>".
bool QzListDir(const TAV::CStringT<char>& sPath, TAV::CTavList<CFileInfo>& list, TavTermErr& err,
               TAV::CStringT<char>& sErr);
// The entry of the mount table ("/proc/self/mountinfo") whose mount folder
// is the longest prefix of the absolute path `sPath` (whole components).
// Failures: "GetMountPoint: Path is empty", "GetMountPoint: Path is not
// absolute", "no matching mount point", or the table's open error.
bool TavGetMountPoint(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sDevice,
                      TAV::CStringT<char>& sMountPoint, TAV::CStringT<char>& sType,
                      TAV::CStringT<char>& sOptions, TAV::CStringT<char>& sErr);
