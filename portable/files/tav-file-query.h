// tav-file-query.h: questions about one local item by its path, and changes
// of its flags, permissions and times.
//
// `TavGetFileInfo` turns the status of an item (never following a symbolic
// link) into the file information record `CFileInfo`; the yes/no queries
// are thin wrappers over it and ignore its error. `TavProcessFileInfoBasedOnName`
// marks items the system must leave alone because of their name.
// `QzMakeWritable` is the repair step that writers run once before retrying
// after "access denied".
//
// On this platform:
//  - ReadOnly is the file system's immutable flag (FS_IMMUTABLE_FL). It is
//    read from the item's status and changed with the FS_IOC_GETFLAGS and
//    FS_IOC_SETFLAGS ioctls; the item's other flags are kept. A file system
//    without flags (ENOTTY, EOPNOTSUPP) has "no flags": nothing to read or
//    clear, and only a request to set ReadOnly there fails. Changing the
//    flag needs the privilege to do so (root).
//  - Hidden is the dot at the start of a name; no flag stores it, so
//    `TavSetFileAttributes` does not act on the Hidden bit.
//  - Symbolic links carry no flags and no permissions of their own: the
//    changing operations leave a link alone and never act on its target.
//  - The creation time is the birth time where the file system records it,
//    otherwise the status-change time.
//
// All paths are UTF-8 with "/" separators. Fallible operations return true
// on success; on failure false with `err` and `sErr` filled (system errors
// as "%s (error %d)" with the kind of `GetSysErr`: 17 not found, 7 access
// denied, 20 exists, 10 disk full, 6 other).
//
// Thread-safety: no state of its own; every function may run on any
// thread. The remembered temporary folder is read through its query hook.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"
#include "portable/sys/tav-time.h"

// The remembered temporary folder (empty until one was asked for). The unit
// that keeps it installs this query; it must be thread-safe (return a copy
// taken under its lock). Null, the default, means no remembered folder.
using TavCurrentTempFolderQuery = TAV::CStringT<char> (*)();
void TavSetCurrentTempFolderQuery(TavCurrentTempFolderQuery pfnQuery);

// Fills `fi` from the status of the item at `sPath` ("/" when empty); a
// symbolic link is described itself, not its target. The record is emptied
// first and its name stays empty.
//  - symbolic link: a link with no target kind, size 0;
//  - folder: a folder, size 0; regular file: a file with its size;
//  - device, FIFO or socket: a link with no target kind, size 0, and the
//    special-item bit `QzAttr_Special`;
//  - `dwBitAttrs`: the permission bits with `QzAttr_UnixBits`; ReadOnly
//    for an immutable item; System when owner and group are both 0; Temp
//    for "/tmp", "/usr/tmp", "/var/tmp" and the remembered temporary folder
//    themselves (whole path, ignoring case), not for items inside them;
//  - `tMod_s` the modification time, `tCre_s` the birth time (or the
//    status-change time where none is recorded), both cut to 32 bits.
// On failure: false, `fi` empty, `err` the mapped kind and `sErr` "cannot
// get file info: " and the system text; an unknown item type gives kind 6
// and "link to non-file <path>".
bool TavGetFileInfo(const TAV::CStringT<char>& sPath, CFileInfo& fi, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

// True when `TavGetFileInfo` succeeds: a file, folder, link or special item.
bool TavDoesItemExist(const TAV::CStringT<char>& sPath);
// True for a regular file (a symbolic link is not a file here).
bool TavIsFile(const TAV::CStringT<char>& sPath);
// True for a regular file, a symbolic link or a special item.
bool TavIsFileOrLink(const TAV::CStringT<char>& sPath);
// True for a real folder only. A symbolic link is not a folder, whatever
// its target, so that walks over a tree never leave it through a link; a
// caller that means to follow a link asks `TavGetLinkTargetInfo`.
bool TavIsFolder(const TAV::CStringT<char>& sPath);
// True for a symbolic link or a special item (recorded as a link).
bool TavIsLink(const TAV::CStringT<char>& sPath);

// Adds `QzAttr_Disregard` to `fi` when the last component of `sPath` is a
// name the system leaves alone: "$recycle.bin", "System Volume
// Information", "pagefile.sys", ".Trashes", ".Trash", ".fseventsd"
// (ignoring case); "RECYCLER", "#recycle", "#recycled", "#snapshot",
// ".@__thumb", ".@__desc", ".@__qini", "@eaDir", "lost+found" (exact).
// Does nothing for an empty path.
void TavProcessFileInfoBasedOnName(const TAV::CStringT<char>& sPath, CFileInfo& fi);

// Applies an attribute word to the item (not following a link):
//  - the immutable flag is set when `dwAttrs` has ReadOnly and cleared
//    when it has not; the item's other flags are kept. Failure: "cannot
//    lchflags: " and the system text.
//  - the permissions become `QzAttrTavToUnix(dwAttrs)` (changed while the
//    item is not immutable, which would refuse them). Failure: "cannot
//    chmod: " and the system text.
// A symbolic link is left unchanged and the call succeeds. Devices, FIFOs
// and sockets get the permissions only (opening them to reach their flags
// could act on the device).
bool TavSetFileAttributes(const TAV::CStringT<char>& sPath, uint32_t dwAttrs, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// The item's modification time (`tMod_s` of `TavGetFileInfo`, whose error
// it passes on); `tMod` is 0 on failure.
bool TavGetFileModTime(const TAV::CStringT<char>& sPath, uint32_t& tMod, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// Sets the access and modification time to `tMod` (whole seconds). A
// symbolic link's target is changed. Failure: kind 6 whatever the system
// error, and "cannot set mod time of file <path>: <system text>".
bool TavSetFileModTime(const TAV::CStringT<char>& sPath, CTime tMod, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// Applies only `tMod` (the creation and access times are accepted and not
// used): a null `tMod` changes nothing and succeeds, otherwise as
// `TavSetFileModTime`.
bool TavSetFileTimes(const TAV::CStringT<char>& sPath, CTime tCreate, CTime tAccess, CTime tMod,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// Clears the immutable flag of the item ("/" when the path is empty),
// keeping its other flags and its permissions. A missing item succeeds
// when `bMustExist` is false. Failures: "cannot get file info: " or
// "cannot lchflags: " and the system text.
bool QzRemoveReadonly(const TAV::CStringT<char>& sPath, bool bMustExist, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// Clears the immutable flag of the item (which may be missing) and then of
// its parent folder (which must exist): the path up to its last "/" ("/"
// for "/name", "." for a bare name). Failure: the step's message after
// "making file writable: ".
bool QzMakeWritable(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);

// Follows the link at `sPath` on purpose and describes its final target:
// a folder, or a file with its size; both times are the target's
// modification time. False when the target is missing ("cannot stat link
// <path>: <system text>", mapped kind) or is no file or folder (kind 6,
// "link to non-file <path>"). `fi` is emptied first.
bool TavGetLinkTargetInfo(const TAV::CStringT<char>& sPath, CFileInfo& fi, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// Reads the target text of the symbolic link at `sPath` (at most 4096
// bytes) into `sTarget`. The three flags are set to false and carry nothing
// else on this platform. Failure: `sTarget` empty, the mapped kind and
// "cannot read link <path>: <system text>".
bool TavGetLinkTarget(const TAV::CStringT<char>& sPath, bool& bFlag1, TAV::CStringT<char>& sTarget,
                      bool& bFlag2, bool& bFlag3, TavTermErr& err, TAV::CStringT<char>& sErr);
