// fs-monitor.h: `UnixFileSysMon`, the change monitor of one local folder
// tree.
//
// The local file system owns one monitor: it starts it on a folder, asks
// it now and then what changed since the last question (`GetChanged`) and
// stops it. The monitor runs a thread of its own that watches every folder
// of the tree with inotify (folders created or moved in later are watched
// as they appear, folders deleted or moved out are dropped) and queues one
// `CFsItemChange` per change, with paths relative to the monitored folder.
//
// Only folders of the tree are ever watched, listed or examined, whatever
// happens to the names meanwhile: the monitored folder is opened once and
// kept open, every folder below it is opened from its parent's descriptor
// (or walked to from the root's, one name at a time) without following a
// symbolic link, and the watch is added, the listing read and the time of
// an item taken through those descriptors (the watch through the
// descriptor's /proc/self/fd entry). A folder swapped for a link to some
// other place is therefore never watched, nor anything below that link.
//
// Besides single changes the owner learns of three conditions:
//  - changes were lost: the kernel's event queue overflowed, the monitor's
//    own queue passed 12000 changes, or the system's limit of inotify
//    watches (fs.inotify.max_user_watches) left folders unwatched. The next
//    `GetChanged` gives one "Overflow" record with an empty path; the owner
//    has to look at the whole folder again. While folders are left
//    unwatched every `GetChanged` says so, and the log has said why;
//  - the monitored folder itself was deleted or moved away:
//    `NoteMonitorRootChanged`. Changes inside a moved folder are still
//    reported, but folders made in it afterwards are not watched and
//    changes carry no time (0): the monitor reaches the tree only through
//    the folder's path, and only while that path leads to the same folder;
//  - the monitored folder's file system went away (unmounted, or its mount
//    gone from /proc/self/mountinfo): the monitor is disconnected and
//    `GetChanged` fails until it is started again. Only the root's own file
//    system changes this state; other volumes coming and going never do.
//
// Changes made by this process are reported like any other: inotify does
// not tell who made a change, so the ignore-self flag is kept but has no
// effect.
//
// A derived class that overrides the notices or `AddWatch` stops the
// monitor in its own destructor: the thread calls them until it ends.
//
// Thread-safety: one owner thread starts, questions and stops the monitor;
// `GetChanged`, `IsMonitoring` and `IsDisconnected` may be called from any
// thread. The change queue is guarded by the monitor's lock; the notices
// run on the monitor's thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "backends/local/fs-monitor-decode.h"
#include "filesys/qz-fs-item-change.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"

class UnixFileSysMon : public TavThread {
 public:
  // Changes queued beyond this drop the oldest and mark an overflow.
  static constexpr size_t kMaxQueuedChanges = 12000;

  // An idle monitor: reset, disconnected, not monitoring.
  UnixFileSysMon();
  // Stops the monitor when it still runs (its thread reads the object).
  ~UnixFileSysMon() override;
  UnixFileSysMon(const UnixFileSysMon&) = delete;
  UnixFileSysMon& operator=(const UnixFileSysMon&) = delete;

  // The reset before a start: no callbacks, no overflow, not monitoring, no
  // stop request, disconnected, the ignore-self flag from the argument.
  void init(bool bIgnoreSelf);

  // Starts watching the tree of `sPath` (an absolute local path; symbolic
  // links are resolved and the paths of changes are relative to the
  // resolved folder) and returns once the whole tree is watched. Changes
  // from then on are queued. `pCallbacks` (may be null, not owned) receives
  // the log lines of the monitor. Failures, all kind 6 unless the thread
  // layer says otherwise:
  //  - "can not start monitor, because it already been started" while
  //    monitoring;
  //  - "not valid path: %s" for an empty or relative path;
  //  - the thread's failure to start the watch, e.g. "failed to add inotify
  //    watch for path: %s (%s)" with the system's reason.
  // After a failure the monitor is idle.
  // The folder is opened once, here, and watched through that descriptor;
  // a folder that cannot be opened fails with "failed to add inotify watch
  // for path: %s (%s)" (the path as given, the system's reason).
  bool StartMonitoring(const TAV::CStringT<char>& sPath, ICopyCallbacks* pCallbacks,
                       bool bIgnoreSelf, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The same for the folder open as `fdFolder` (a folder descriptor opened
  // for reading, O_RDONLY | O_DIRECTORY; the caller keeps it and may close
  // it once this returns): for an owner that opened the folder itself,
  // beneath its own root, so that no path is resolved again. The monitored
  // folder's path (`GetRootPath`) is where the descriptor's folder lies.
  // Failures as above; "failed to add inotify watch for path: /proc/self/
  // fd/<n> (%s)" when the descriptor cannot be used.
  bool StartMonitoringFd(int fdFolder, ICopyCallbacks* pCallbacks, bool bIgnoreSelf,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
  // Stops the thread and waits for it; nothing queued afterwards. Always
  // true; `sErr` is not touched. Nothing to do when idle.
  bool StopMonitoring(TAV::CStringT<char>& sErr);
  bool IsMonitoring() const { return Monitoring.load(); }
  bool IsDisconnected() const { return Disconnected.load(); }
  // True once, since the start, a folder of the tree could not be watched
  // because the system's limit of inotify watches was reached.
  bool IsWatchLimitReached() const { return WatchLimitReached.load(); }

  // Moves the queued changes, oldest first, to the end of `changes`,
  // leaving out a change whose path (byte for byte) is already in the list,
  // including entries the list held before. After changes were lost (see
  // above) the queue is dropped instead and one change is appended: empty
  // path, fsOverflow, the current time. True on success. While
  // disconnected (also before the first start and after a start failure):
  // false, kind 6 and "folder monitor is disconnected: %s" with the
  // monitored folder; the queue is left as it was.
  bool GetChanged(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

  // Called when the volume mounted at `sVolumePath` has gone: when the
  // monitored folder is that path or lies below it (letter case counts; an
  // empty path or "/" holds everything) the monitor becomes disconnected.
  // Any other volume leaves the state as it was. Returns the state after
  // the call (true: disconnected).
  bool DisconnectDetected(const TAV::CStringT<char>& sVolumePath);

  // The monitored folder as resolved by the latest start; "" before.
  const TAV::CStringT<char>& GetRootPath() const { return RootPath; }

  // The thread's body: watches the tree and serves its events until the
  // stop request. On failure sets the start error and returns false.
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // Notices for derived classes, called on the monitor's thread. The base
  // versions: nothing for a change; a log line for the other two.
  virtual void NoteFileSystemChanged(const CFsItemChange& change, bool bComplete);
  virtual void NoteFileMonitorOverFlowed();
  virtual void NoteMonitorRootChanged();

  // Set by the owner before the start. Either makes attribute changes
  // (mode, owner, extended attributes: inotify tells them apart from
  // nothing else) reported as fsMetadata; with neither they are not
  // reported.
  bool ReportAttrChanges = false;
  bool ReportOwnerChanges = false;

 protected:
  // Reports a change whose path is relative to the root (time: the item's
  // modification time, 0 when it is gone). With `bComplete` it is queued:
  // a change equal in path and type to the newest queued one is dropped
  // (a file being written reports one modification, not thousands); beyond
  // `kMaxQueuedChanges` the oldest goes and the overflow is marked.
  void AddChangedItem(const CFsItemChange& change, bool bComplete);
  void AddChangedItem(const TAV::CStringT<char>& sRelPath, CFsItemChange::fsChangeType eType,
                      CTime tTime, bool bComplete);

  // Adds the inotify watch of the folder open as `fdFolder` (through its
  // /proc/self/fd entry, never a path) and returns its watch descriptor,
  // or -1 with errno. `pszPath` is that folder's absolute path, for the
  // texts and for derived classes: a seam for tests of the watch limit.
  virtual int AddWatch(int fdFolder, const char* pszPath, uint32_t nMask);

 private:
  struct CWalkFolder;  // one folder of a walk (fs-monitor-thread.cpp)

  // The start after the root is open as `m_fdRoot`.
  bool StartThreadOnRoot(ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
  void CloseRoot();
  bool OpenWatches(TAV::CStringT<char>& sErr);
  void CloseWatches();
  void ServeEvents();
  void FolderDidChanged(const void* pBuf, size_t nLen);
  void ApplyAction(const CFsMonAction& action);
  void WatchTree(const TAV::CStringT<char>& sRelPath, bool bReportContents,
                 CFsItemChange::fsChangeType eOwnType, TAV::CTavArray<int>* pSeen);
  // Watches the folder open as `fd` (taken over) and makes it a walk's
  // folder; false (and `fd` closed) when it cannot be watched or listed.
  bool WatchFolder(int fd, const TAV::CStringT<char>& sRelPath, TAV::CTavArray<int>* pSeen,
                   CWalkFolder& folder);
  // Reads the folder's listing: its subfolders to walk and, with
  // `bReportContents`, every item reported as created.
  void ListFolder(CWalkFolder& folder, bool bReportContents);
  void ReportOwn(const TAV::CStringT<char>& sRelPath, CFsItemChange::fsChangeType eType);
  // Opens the folder or item `sRelPath` of the tree from the root's
  // descriptor, one name at a time, following no link: `nFlags` for the
  // last name, O_PATH | O_DIRECTORY for the folders on the way. -1 with
  // errno when a name is missing, is a link or leads nowhere.
  int OpenInTree(const TAV::CStringT<char>& sRelPath, int nFlags);
  // The root's descriptor: the one the start opened, or else the folder at
  // `RootPath` (opened following no link) when it is still the root's own
  // inode, which the root's watch keeps from being reused. -1 with errno
  // (ESTALE: the root is gone from its path) otherwise.
  int RootFd();
  void ReleaseRoot();
  void Resync();
  void NoteWatchLimit(const TAV::CStringT<char>& sRelPath);
  void MarkOverflow();
  bool ReadMountInfo(TAV::CStringT<char>& sText);
  void CheckRootMount();
  // The modification time of the item of the tree (0 when it cannot be
  // found there), and of the item `sName` in the folder open as `fdFolder`.
  CTime ItemTime(const TAV::CStringT<char>& sRelPath);
  static CTime ItemTimeAt(int fdFolder, const TAV::CStringT<char>& sName);

  // Shared with the owner's threads.
  TAV::CStringT<char> RootPath;  // written only while no thread runs
  bool Overflowed = false;       // guarded by ChangeLock
  bool IgnoreSelf = false;
  std::atomic<bool> Disconnected{true};
  std::atomic<bool> Monitoring{false};
  std::atomic<bool> StopRequested{false};
  std::atomic<bool> WatchLimitReached{false};
  QzAutoCriticalSection ChangeLock{"FileSysMon::ChangeLock"};
  TAV::CTavList<CFsItemChange> Changes;  // guarded by ChangeLock
  ICopyCallbacks* Callbacks = nullptr;
  TAV::CStringT<char> StartError;  // written by the thread before it signals m_evStarted
  TavEvent m_evStarted;            // the thread watches the tree, or has given up
  int m_fdStop = -1;               // eventfd: a count above 0 asks the thread to end
  // The monitored folder, O_RDONLY: opened by the start and closed by the
  // thread once the tree is watched; then opened again by the thread
  // (`RootFd`) for each batch of events and closed after it.
  int m_fdRoot = -1;

  // The monitor's thread alone.
  int m_fdInotify = -1;
  int m_fdMountInfo = -1;
  dev_t m_nRootDev = 0;  // the root's identity, for `RootFd`
  ino_t m_nRootIno = 0;
  uint64_t m_nRootMountId = 0;
  bool m_bRootMountKnown = false;
  TAV::CStringT<char> m_sRootMountPoint;
  CFsMonWatchTable m_watches;
};
