// unix-file-sys-internal.h: helpers shared by the operation files of
// `UnixFileSys` (listing, names, metadata, links). Not for other units.
//
// No path string is resolved twice. An operation on one item finds it
// once, with `UfsOpenItem`: the path is mapped (`MapPath`), the folder that
// holds the item is opened beneath the root (`OpenBeneath`, which resolves
// every link on the way and refuses any that leads out), and the item is
// then named by its last component relative to that folder descriptor.
// The system calls that follow (statx, unlinkat, renameat2, mkdirat,
// symlinkat, readlinkat, utimensat and fchownat without following a link)
// look up that one name only, so swapping a folder of the path for a link
// between the check and the call changes nothing: the folder is already
// open. Operations that make several calls on the item pin it first with
// an O_PATH descriptor (`CUfsItem::Pin`) and act on that; calls that take
// only a path (ACLs, extended attributes, a permission change) reach the
// pinned item through /proc/self/fd. Operations that follow the item's
// own link (opening a file, listing a folder, free space, the real path)
// open the whole path beneath the root with `OpenBeneath` and work on the
// descriptor.
//
// The information record is filled from statx, which on Linux carries the
// birth time (STATX_BTIME) and the immutable flag (STATX_ATTR_IMMUTABLE)
// that the plain stat record lacks.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "backends/local/unix-file-sys.h"

// The full local path of `sPath`, mapped only. Failures: kind 6 and "file
// system not connected" before `ConnectFS`; kind 7 and "path is outside
// the root folder: " + the path when the path leaves the root. For the
// operations that then open the whole path with `OpenBeneath`.
bool UfsMapItem(UnixFileSys& fs, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sFull,
                TavTermErr& err, TAV::CStringT<char>& sErr);

// One item as a path operation acts on it: the descriptor of its folder,
// opened beneath the root, and its name in that folder ("." for the root
// itself). When the folder could not be opened for a reason other than
// leaving the root (missing, not a folder, no right to search it), the
// item holds that errno instead and every call through it reports it, so
// each operation words the failure as it words a failure of its own call.
// Owns its descriptors. Not copyable.
class CUfsItem {
 public:
  using CStr = TAV::CStringT<char>;

  CUfsItem() = default;
  CUfsItem(const CUfsItem&) = delete;
  CUfsItem& operator=(const CUfsItem&) = delete;
  ~CUfsItem();

  // An item named by a local absolute path outside any root (the source of
  // `MoveFileFromLocal`): the calls resolve the path as it is.
  void SetLocalPath(const CStr& sLocalPath);
  bool IsLocalPath() const { return m_fdDir == AT_FDCWD; }

  // Runs `fn(fdFolder, pszName)` (a call returning 0, or -1 with errno),
  // repeated on EINTR. Returns 0 or the errno (the folder's when it could
  // not be opened).
  template <typename Fn>
  int Run(Fn&& fn) const {
    if (m_nDirErr != 0) return m_nDirErr;
    for (;;) {
      if (fn(m_fdDir, m_sLeaf.GetRawString()) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }
  // statx of the item itself (a link is not followed). 0 or an errno.
  int Statx(struct statx& stx) const;
  // Opens the item itself as O_PATH without following a link, once; later
  // calls return the same descriptor. Returns it, or -1 with errno.
  int Pin();
  // "/proc/self/fd/<n>" of the pinned descriptor: the path form through
  // which calls that only take a path reach exactly the pinned item.
  CStr PinnedPath() const;

  CStr m_sFull;         // the full local path, for texts and elevation
  CStr m_sLeaf;         // the item's name in its folder
  int m_fdDir = -1;     // the folder, O_PATH; AT_FDCWD for a local path
  int m_nDirErr = 0;    // why the folder could not be opened, or 0
  int m_fdPinned = -1;  // `Pin`'s descriptor
};

// Finds `sPath`'s item as described above. Failures: those of
// `UfsMapItem`, and kind 7 with "path is outside the root folder: " + the
// path when the folder lies outside the root or a link on the way leads
// out.
bool UfsOpenItem(UnixFileSys& fs, const TAV::CStringT<char>& sPath, CUfsItem& item, TavTermErr& err,
                 TAV::CStringT<char>& sErr);

// The `GetSysErr` text of `nErrno` with its kind, except that EXDEV (what
// `OpenBeneath` reports for a path that would leave the root) is kind 7
// and "path leads outside the root folder".
TAV::CStringT<char> UfsSysErr(int nErrno, TavTermErr& err);

// statx of `pszPath` (`nFlags`: AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH or 0)
// relative to `nDirFd`, retried on EINTR. Returns 0 or an errno.
int UfsStatx(int nDirFd, const char* pszPath, int nFlags, struct statx& stx);

// The owners that an extended listing with owners collects as it lists:
// the user and group ids of each entry as the listing's own statx found
// them (relative to the listed folder, beneath the root, links not
// followed: what `GetFileOwner` of "<listed path>/<name>" would stat), and
// the names of the ids met so far. It lives for one `ListDirEx`, during
// which `GetFileOwner` of an entry it holds answers from it instead of
// opening the folder and stating the entry again. "." and "..", entries
// whose stat failed and the extra names are not held: they take the
// ordinary way.
struct CUfsListOwners {
  TAV::CStringT<char> sPrefix;  // the listed path as given, and "/"
  std::unordered_map<std::string, std::pair<uid_t, gid_t>> ids;  // by entry name
  std::unordered_map<uid_t, TAV::CStringT<char>> users;
  std::unordered_map<gid_t, TAV::CStringT<char>> groups;
};

// `GetFileOwner` from the listing in progress: true with `bFound` false
// when `sPath` is none of its entries.
bool UfsListedOwner(UnixFileSys& fs, const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sOwner,
                    bool& bFound, TavTermErr& err, TAV::CStringT<char>& sErr);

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
// (fchownat without following a link), without the setting check of
// `SetFileOwner`. Failure: "SetFileOwner cannot lchown: " + system text.
bool UfsLchown(const CUfsItem& item, const TAV::CStringT<char>& sOwner, TavTermErr& err,
               TAV::CStringT<char>& sErr);

// Gives the item just made the owner for new items (`m_sNewItemOwnerA`),
// on the item itself through its folder descriptor, by the rules of
// `SetFileOwnerIfYouCan`: nothing to do without such an owner; a refusal
// is repeated through the local server where the process may elevate; a
// failure gets the prefix "UnixFileSys::SetFileOwnerIfYouCan: " and fails,
// except on a network share, where it is logged ("Give up on
// SetFileOwner: SMB error=%s"), the owner for new items is emptied and the
// call succeeds.
bool UfsGiveNewItemOwner(UnixFileSys& fs, const CUfsItem& item, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

// The attribute word on the pinned item, as `TavSetFileAttributes` does on
// a path: the immutable flag from ReadOnly (other flags kept), the
// permission bits; a link is left alone. Failures: "cannot lchflags: " or
// "cannot chmod: " and the system text.
bool UfsSetAttributes(CUfsItem& item, uint32_t dwAttrs, TavTermErr& err, TAV::CStringT<char>& sErr);

// The repair before one retry, as `QzMakeWritable` does on a path: clears
// the immutable flag of the item (which may be missing) and of its folder.
// Failure: "making file writable: " and the step's text.
bool UfsMakeWritable(CUfsItem& item, TavTermErr& err, TAV::CStringT<char>& sErr);
