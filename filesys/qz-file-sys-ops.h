// qz-file-sys-ops.h: free functions over any file system that the file
// operations use: the extensions of temporary and lock files, the disk
// usage of a whole file system and the file system's self test.
//
// They call only the file system's own virtual operations, so they work
// for every backend. They take no lock and run on the thread that owns the
// file system.
#pragma once

#include <cstdint>

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The extension of lock files: the file system's forced extension (string
// property 3), or ".qzl".
TAV::CStringT<char> QzGetLockFileExt(QzFileSys* pFs);
// The extension of the temporary file for `sName`: the forced extension;
// else the extension of `sName` from its last "."; else ".tmp".
TAV::CStringT<char> QzGetTempFileExt(const TAV::CStringT<char>& sName, QzFileSys* pFs);
// The forced extension, or `sExt` when there is none.
TAV::CStringT<char> QzGetFileExt(QzFileSys* pFs, const TAV::CStringT<char>& sExt);

// The space the whole file system uses, in `nTotal`: every plain file its
// size raised to a multiple of `nBlockSize` (an empty file one block),
// every other entry (folders, links) one block; with `nBlockSize` 0 exact
// sizes and nothing for other entries. Walks breadth-first from the root,
// listing each folder once (links are not followed). Failures: kind 6 and
// "null FS" or "FS not connected" (with a soft assertion); a failed
// listing with "failed to list directory: " in front of its text.
// `nTotal` then holds the count so far.
bool QzComputeFsDiskUsage(QzFileSys* pFs, int nBlockSize, int64_t& nTotal, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// Writes, time-stamps and reads back a temporary file in the root of a
// connected file system: uploads "Testing " + the resolved URL of the root
// to "/_qz_test_<pid>_<n>.tmp", sets its modification time three days
// back, reads the time back and deletes the file. Failures: the step's
// error ("setting mod time: ", "getting mod time: " in front) or kind 6
// and "mod time differs". No test file is left once the upload succeeded.
bool QzTestFileSystem(QzFileSys* pFs, TavTermErr& err, TAV::CStringT<char>& sErr);
