// fs-monitor-decode.h: turning raw inotify events into folder changes.
//
// The folder monitor (fs-monitor.h) reads the bytes of its inotify
// descriptor and hands them to `FsMonDecodeEvents`, which works out, with
// no system call, what they mean: the changes to report, the folders to
// start or stop watching, and the three conditions of the whole tree (the
// root was deleted or moved, the root's file system was unmounted, the
// kernel's event queue overflowed). The monitor then carries the actions
// out. Keeping the decoder free of the kernel lets every event sequence be
// tested from made-up bytes.
//
// Paths here are relative to the monitored root: "" for the root itself,
// otherwise "/" followed by the names below it ("/a/b.txt").
//
// Thread-safety: none; the monitor's thread alone uses its table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "filesys/qz-fs-item-change.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// The folders being watched: inotify watch descriptor to relative path.
class CFsMonWatchTable {
 public:
  CFsMonWatchTable() = default;
  CFsMonWatchTable(const CFsMonWatchTable&) = delete;
  CFsMonWatchTable& operator=(const CFsMonWatchTable&) = delete;

  // Records (or re-records) the folder of a watch.
  void Set(int nWd, const TAV::CStringT<char>& sPath);
  // The folder of a watch; null when the watch is not known.
  const TAV::CStringT<char>* Find(int nWd) const;
  void Forget(int nWd);
  // Every watch whose folder is `sOld` or below it now has `sNew` in place
  // of that beginning (a folder renamed inside the tree).
  void RenameTree(const TAV::CStringT<char>& sOld, const TAV::CStringT<char>& sNew);
  // Forgets every watch of `sPath` and below and appends its descriptor to
  // `wds` (a folder that left the tree).
  void TakeTree(const TAV::CStringT<char>& sPath, TAV::CTavArray<int>& wds);
  // Forgets every watch whose descriptor is not in `keep` and appends it to
  // `wds` (after a full rescan).
  void TakeAllBut(const TAV::CTavArray<int>& keep, TAV::CTavArray<int>& wds);
  void RemoveAll() { m_map.RemoveAll(); }
  uint64_t GetCount() const { return m_map.GetCount(); }

  int m_nRootWd = -1;  // the root's watch; -1 when none

 private:
  TAV::CTavMap<int, TAV::CStringT<char>> m_map;
};

// One thing the monitor has to do for a decoded event.
struct CFsMonAction {
  enum EKind {
    kChange,        // report m_sPath with m_eType
    kWatchTree,     // watch m_sPath and every folder below it; report m_eType for it
    kUnwatch,       // remove the watch m_nWd
    kRootChanged,   // the root folder was deleted or moved away
    kDisconnected,  // the root's file system was unmounted
    kOverflow,      // the kernel dropped events: changes were lost
  };

  EKind m_eKind = kChange;
  TAV::CStringT<char> m_sPath;
  CFsItemChange::fsChangeType m_eType = CFsItemChange::fsUnknown;
  // kWatchTree: the folder is new, so the items found in it while it is
  // first scanned are reported as created (they may predate its watch);
  // its own change (fsUnknown: none) is reported once it is watched and
  // before its contents. Without: the folder came in whole, and its change
  // is reported once the whole tree below it is watched, so that an owner
  // who reads the folder on that report misses nothing made after.
  bool m_bReportContents = false;
  int m_nWd = -1;

  using tav_relocatable = std::true_type;  // a string and scalars
};

// The event mask every watch of the monitor asks for.
uint32_t FsMonWatchMask();

// True for the items that change often and interest no user: ".DS_Store",
// items with the extension ".download" or inside a folder that has it, and
// names beginning with "." that end in "-Spotlight".
bool FsMonIsNoise(const TAV::CStringT<char>& sPath);

// Decodes `nLen` bytes of whole `struct inotify_event` records, appending
// actions to `actions` in event order and keeping `table` in step with
// renames, removals and watches the kernel dropped (IN_IGNORED).
//  - creations, deletions, modifications and moves of named items give
//    kChange (IN_ATTRIB only when `bReportMetadata`, as fsMetadata); noise
//    (`FsMonIsNoise`) gives no change;
//  - a folder created or moved in from outside gives kWatchTree, which
//    carries the folder's own change (none for noise); one moved
//    within the tree renames its watches; one moved out (a move-from with
//    no move-to in the same bytes) gives kUnwatch for each of its watches;
//  - on the root's watch: IN_DELETE_SELF or IN_MOVE_SELF gives
//    kRootChanged; IN_UNMOUNT gives kDisconnected and ends the decoding
//    (later events of the bytes are dropped). IN_UNMOUNT of another watch
//    belongs to another file system mounted in the tree and is ignored;
//  - IN_Q_OVERFLOW gives kOverflow.
// Events of unknown watches and a trailing partial record are skipped.
void FsMonDecodeEvents(const void* pBuf, size_t nLen, bool bReportMetadata, CFsMonWatchTable& table,
                       TAV::CTavList<CFsMonAction>& actions);

// Looks up mount `nMountId` in the text of /proc/self/mountinfo. True when
// found, with its mount point (octal escapes such as "\040" decoded) in
// `sMountPoint`; false leaves `sMountPoint` unchanged.
bool FsMonFindMount(const TAV::CStringT<char>& sMountInfo, uint64_t nMountId,
                    TAV::CStringT<char>& sMountPoint);
