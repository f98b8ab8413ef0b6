// tav-file-ops.h: the operations that change local files and folders:
// copy a file (whole, or its bytes alone), move or rename, copy a folder
// tree, delete a file, a folder, a folder's content, a tree, the empty
// folders of a tree or the files matching a mask, and measure the disk
// usage of a tree; and the listings of one folder they are built on.
// (Making one folder or a path of folders is tav-folder-make.h.)
//
// Paths are UTF-8 with "/" separators. Fallible operations return true, or
// false with the kind of `GetSysErr` (7 access denied, 17 not found, 20
// already exists, 21 folder not empty, 10 disk full, 6 other) and a text
// that names the path(s) and the system error.
//
// Repair and retry: a call refused for lack of permission is repaired once
// with `QzMakeWritable` (the immutable flag of the item and its folder
// cleared) and tried again once.
//
// Tree operations report to an optional `ICopyCallbacks` (null: no
// reports) through `cbLog`: level 1 failures, 2 removed empty folders, 3
// each item handled. Symbolic links are never followed by a deletion: a
// link is removed, not what it points to.
//
// Thread-safety: no state; any thread. Two operations on overlapping paths
// at once are the callers' business. Nothing here is cancellable except
// `QzComputeFolderDiskUsage` (its callbacks' stop request).
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"

// ---------------------------------------------------------------------------
// Listing one folder (tav-folder-list.cpp)

// Appends a record (`TavGetFileInfo`, with `sNameA` the entry's name) for
// every item of the folder but "." and ".."; devices, FIFOs and sockets
// are left out, and so are items that vanish while being read. Failures:
// "cannot list folder %s: %s", "cannot read folder %s: %s" (the records
// read before stay appended).
bool QzListDir(const TAV::CStringT<char>& sFolder, TAV::CTavList<CFileInfo>& list, TavTermErr& err,
               TAV::CStringT<char>& sErr);
// Appends the names (or `sFolder` + "/" + name with `bFullPaths`) of the
// entries that match `sMask` (`QzPathMatchPattern`; empty for all), by the
// type the folder reports: folders when `bFolders`; regular files when
// `bFiles`; symbolic links always (their target is not examined). Other
// types are skipped. Failures as `QzListDir`, and "cannot lstat file %s:
// %s" for an entry of unreported type that cannot be examined.
bool QzListDirFiles(const TAV::CStringT<char>& sFolder, const TAV::CStringT<char>& sMask,
                    bool bFiles, bool bFolders, bool bFullPaths,
                    TAV::CTavList<TAV::CStringT<char>>& list, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Copy and move (tav-file-copy.cpp)

// Copies the bytes of `sSrc` to `sDest` (32 KiB blocks); `nCopied` counts
// them. With `bOverwrite` an existing destination is truncated; without,
// the destination must not exist (it is created exclusively, so an
// existing file, or a link planted there, is never written through: kind
// 20). Nothing but the bytes is copied; a failure leaves the partial
// destination. Failures: "cannot open file %s for read: %s", "cannot open
// file %s for write: %s", "cannot read file %s: %s", "cannot write file
// %s: %s", "cannot close file %s: %s".
bool QzCopyFile(const TAV::CStringT<char>& sSrc, const TAV::CStringT<char>& sDest, bool bOverwrite,
                int64_t& nCopied, TavTermErr& err, TAV::CStringT<char>& sErr);
// Copies the bytes through the local file handles (256 KiB blocks); the
// destination is created or truncated with 0644. Read and write failures
// carry "cannot read file: " / "cannot write file: " before the handle's
// message.
bool QzCopyFileBodyOnly(const TAV::CStringT<char>& sSrc, const TAV::CStringT<char>& sDest,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// Renames; across volumes a file is copied and its source removed (a
// failed removal leaves the copy: "cannot move file, deleting source:
// %s"). A non-empty destination folder is kind 20. Failure: "cannot move
// file: %s -> %s: %s".
bool QzMoveFile(const TAV::CStringT<char>& sSrc, const TAV::CStringT<char>& sDest, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// As `QzMoveFile`, but a folder cannot cross volumes ("cannot move
// directory due to EXDEV"); "cannot move folder: %s -> %s: %s".
bool QzMoveFolder(const TAV::CStringT<char>& sSrc, const TAV::CStringT<char>& sDest,
                  ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
// Copies the tree: the destination folder is made (an existing one is
// accepted) with `dwFolderAttrs`; the files of the source that match
// `sMask` (top folder only; empty for all) are copied with `QzCopyFile`
// and `bOverwrite`, then every subfolder, files before folders, in
// listing order. `nCopied` grows by the bytes of every file copied.
// Symbolic links: a link to a file is copied as the file's bytes; any
// other link is made again as a link with the same target text, never
// followed, so a link back into the tree cannot make the copy endless.
// Stops at the first failure, with the step's prefix ("QzCopyFolder: copy
// file: ", "QzCopyFolder: making dest folder: ", "QzCopyFolder: list
// source files: ", ...).
bool QzCopyFolder(const TAV::CStringT<char>& sSrc, const TAV::CStringT<char>& sDest,
                  const TAV::CStringT<char>& sMask, bool bOverwrite, uint32_t dwFolderAttrs,
                  ICopyCallbacks* pCallbacks, int64_t& nCopied, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Delete and measure (tav-file-delete.cpp)

// Removes a file or link (repaired once on EACCES). Failure: "cannot
// delete file %s: %s".
bool QzDeleteFile(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
// `QzDeleteFile`, ignoring any failure.
void QzDeleteFileNoRc(const TAV::CStringT<char>& sPath);
// Removes an empty folder. Failure: "cannot delete folder %s: %s".
bool QzDeleteFolder(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
// Removes the items of the folder: files and links always; subfolders when
// `nDepth` is not 0 (emptied first with `nDepth` - 1, a negative depth
// has no limit). An item that cannot be removed stops the operation
// (false) under the matching stop flag, otherwise its message is appended
// to `failed` and the walk goes on. False only when it stopped.
bool QzDeleteFolderContent(const TAV::CStringT<char>& sFolder, int nDepth, bool bStopOnItemError,
                           bool bStopOnFolderError, TAV::CTavList<TAV::CStringT<char>>& failed,
                           ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
// Deletes the content (as above) and, with `bDeleteItself`, the folder. A
// missing folder succeeds. A failure to remove the folder itself is false
// only under `bStopOnFolderError`.
bool QzRecursiveDeleteFolder(const TAV::CStringT<char>& sFolder, bool bDeleteItself, int nDepth,
                             bool bStopOnItemError, bool bStopOnFolderError,
                             ICopyCallbacks* pCallbacks, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// `QzRecursiveDeleteFolder` with both stop flags clear: best effort.
bool QzRecursiveDeleteFolderX(const TAV::CStringT<char>& sFolder, bool bDeleteItself, int nDepth,
                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// Removes the empty folders of the tree bottom-up (links are not
// entered); the starting folder (level 0) stays. Failures are reported to
// the callbacks only.
void QzDeleteEmptyFolders(const TAV::CStringT<char>& sFolder, int nLevel,
                          ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
// Adds to `nTotal` the disk usage of the tree: one block per folder and
// link, each file's size rounded up to whole blocks (`nBlock` 0: exact
// sizes); folders are counted in their parent's listing and again by
// their own measurement. The callbacks may stop it (their kind and text).
// Failure: "cannot read folder: " and the listing's message.
bool QzComputeFolderDiskUsage(const TAV::CStringT<char>& sFolder, int32_t nBlock, int64_t& nTotal,
                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// Deletes the files of the folder (not its subfolders) that match the
// mask of `CTavFileFind::FindByMask` ("*" or "*.*"). Each failure adds the
// line "%s: %s\n" (path, message) to `sErr`; true when none failed.
bool TavDeleteFilesByMask(const TAV::CStringT<char>& sFolder, const TAV::CStringT<char>& sMask,
                          TAV::CStringT<char>& sErr);
