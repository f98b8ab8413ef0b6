// qz-fs-protect.h: the safety checks and path helpers that the file
// server, the file operations, the account tree and the asynchronous tasks
// share: the system-folder guard `DoesNotDamageSystem`, the common parent
// of a selection, the guess whether a listing belongs to an encrypting
// overlay, the archive storage classes and a guard that makes a callbacks
// object ignore soft stops for one scope.
//
// The system-folder guard judges where a path really lands on this
// computer, never the text it was given: ".", ".." and repeated "/" are
// resolved, and the symbolic links of the deepest part of the path that
// exists are followed (so "/home/../etc", "//etc" and a link to /etc in a
// user's folder all land in /etc). Protected are "/" itself and
// everything in /bin, /boot, /dev, /etc, /lib, /lib32, /lib64, /libx32,
// /opt, /proc, /root, /run, /sbin, /sys, /usr and /var, and the hidden
// entries directly in /home ("/home/.x"). Paths of other file systems
// ("sftp://", "qztps://") are never refused.
//
// Thread-safety: every function is re-entrant (the protected list is a
// constant table); `QzFolderLooksEncrypted` draws from the process-wide
// `rand()`.
#pragma once

#include "filesys/qz-connect-info.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/files/tav-file-info.h"

// True when `bProtect` is off, or when the item `sPath` of `pFS` (its
// `GetResolvedUrl`, a plain path taken as "file://" + path) lies outside
// the protected locations above. Refused (false, kind 7): a protected
// location, and a local path that `pFS` cannot place (an empty resolved
// URL: the path climbs above the root or holds a NUL); the text is "Skip
// operation that would damage system: " + `sPath`, the caller's own path
// (never the local location behind it). A null `pFS` gives kind 6 and
// "DoesNotDamageSystem: null FS instance". Blocks only for the local
// file-system lookups that follow links.
bool DoesNotDamageSystem(const TAV::CStringT<char>& sPath, bool bProtect, QzFileSys* pFS,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// The same guard for an operation on the item's name rather than on what
// it leads to (a deletion, either end of a move, a new folder or link): the
// links of the folders on the way are followed, the item itself is not, so
// a link in a user's folder that points into /etc may be removed or
// renamed, while a name inside /etc stays refused.
bool DoesNotDamageSystemName(const TAV::CStringT<char>& sPath, bool bProtect, QzFileSys* pFS,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// The real location of the absolute local path `sPath`: the deepest
// existing leading part with its links followed (`realpath`), then the
// remaining names with "." and ".." applied as text. "/" for an empty or
// relative path.
TAV::CStringT<char> QzRealLocalLocation(const TAV::CStringT<char>& sPath);

// The folder that holds every path of `paths` (byte comparison of the
// paths with "/" appended): "/a/b/c.txt" and "/a/b/d.txt" give "/a/b",
// "/a/bc/x" and "/a/bd/y" give "/a", one path "/a/b/c" gives "/a/b";
// empty when nothing is shared beyond the leading "/" or there are no
// paths.
TAV::CStringT<char> QzGetCommonParentFolder(const TAV::CTavList<TAV::CStringT<char>>& paths);
// Removes `sPrefix` from the front of every path (nothing for an empty
// prefix). REQUIRES: every path begins with it; one that does not is
// reported by a soft assertion ("strncmp(sItem, sPfx, sPfx.GetLength())==0")
// and left as it is. Always true.
bool RemoveCommonPrefix(TAV::CTavList<TAV::CStringT<char>>& paths,
                        const TAV::CStringT<char>& sPrefix);
// The same for one path (assertion "strncmp(str, sPfx, sPfx.GetLength()) == 0").
void RemoveCommonPrefix1(TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sPrefix);

// True when `sName` has at least 23 characters, each an ASCII letter, a
// digit, "+", "-", "/" or "_" (the look of an encrypted name).
bool QzItemNameLooksEncrypted(const TAV::CStringT<char>& sName);
// Judges a listing from a random sample of its first 3000 entries, at
// most `fPercent` per cent of the sample being allowed plain names: 0 does
// not look encrypted (also for no entries), 1 too few entries to judge,
// 2 looks encrypted.
int QzFolderLooksEncrypted(const TAV::CTavList<CFileInfo>& entries, float fPercent);

// True when the connection's storage class is "GLACIER", "GLACIER_IR" or
// "DEEP_ARCHIVE" (whole text, ASCII case ignored): objects that cannot be
// read at once.
bool QzIsColdStorageClass(const QzConnectInfo& conn);

// While it lives, the callbacks object (may be null) ignores soft stop
// requests (`cbIgnoreStop` at construction, `cbUnIgnoreStop` at the end);
// guards nest.
class TavAutoIgnoreStop {
 public:
  explicit TavAutoIgnoreStop(ICopyCallbacks* pCallbacks) : m_pCallbacks(pCallbacks) {
    if (m_pCallbacks != nullptr) m_pCallbacks->cbIgnoreStop();
  }
  ~TavAutoIgnoreStop() {
    if (m_pCallbacks != nullptr) m_pCallbacks->cbUnIgnoreStop();
  }
  TavAutoIgnoreStop(const TavAutoIgnoreStop&) = delete;
  TavAutoIgnoreStop& operator=(const TavAutoIgnoreStop&) = delete;

 private:
  ICopyCallbacks* m_pCallbacks;
};
