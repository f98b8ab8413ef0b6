// unix-file-sys-internal.h: helpers shared by the operation files of
// `UnixFileSys` (listing, names, metadata, links). Not for other units.
//
// Every path operation starts with `UfsMapItem`: the file system must be
// connected, the path must map inside the root (`MapPath`), and the folder
// that holds the item must lie inside the root with links resolved
// (`ParentInsideRoot`), so that a symbolic link among the path's folders
// never carries an operation outside the root. The item itself is then
// acted on without following it where the system allows (lstat, lchown,
// l*xattr, utimensat with AT_SYMLINK_NOFOLLOW); operations that must
// follow it open it beneath the root (`OpenBeneath`).
//
// The information record is filled from statx, which on Linux carries the
// birth time (STATX_BTIME) and the immutable flag (STATX_ATTR_IMMUTABLE)
// that the plain stat record lacks.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include "filesys/local/unix-file-sys.h"

// The full local path of `sPath` for an operation on that item. Failures:
// kind 6 and "file system not connected" before `ConnectFS`; kind 7 and
// "path is outside the root folder: " + the path when the path or the
// folder holding the item leads outside the root.
bool UfsMapItem(UnixFileSys& fs, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFull,
                TavTermErr& err, TAV::CStringT<char>& sErr);

// The `GetSysErr` text of `nErrno` with its kind, except that EXDEV (what
// `OpenBeneath` reports for a path that would leave the root) is kind 7
// and "path leads outside the root folder".
TAV::CStringT<char> UfsSysErr(int nErrno, TavTermErr& err);

// statx of `sFull` (`nFlags`: AT_SYMLINK_NOFOLLOW or 0) relative to
// `nDirFd`, retried on EINTR. Returns 0 or an errno.
int UfsStatx(int nDirFd, const char* pszPath, int nFlags, struct statx& stx);
// The plain stat fields of a statx record.
void UfsStatFromStatx(const struct statx& stx, struct stat& st);

// The whole stat mapping of an item described by statx: the attribute word
// from the mode, `StatUnixToTav`, then what only statx carries: ReadOnly
// for an immutable item and the birth time as the creation time (when
// `m_bBirthTime` and the file system records it; else the modification
// time).
bool UfsDescribe(UnixFileSys& fs, const struct statx& stx, const TAV::CStringT<char>& sFull,
                 CFileInfo& info, TavTermErr& err, TAV::CStringT<char>& sErr);

// Sets the owner text (user[:group], names or numbers) on the item itself
// (lchown, not following a link), without the setting check of
// `SetFileOwner`: for the owner the server configured for new items.
// Failure: "SetFileOwner cannot lchown: " + system text.
bool UfsLchown(const TAV::CStringT<char>& sFull, const TAV::CStringT<char>& sOwner, TavTermErr& err,
               TAV::CStringT<char>& sErr);
