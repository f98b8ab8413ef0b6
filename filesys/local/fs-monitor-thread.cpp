// fs-monitor-thread.cpp: the monitor's thread: watching the tree with
// inotify, serving its events, and noticing that the root's mount is gone.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "filesys/local/fs-monitor.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// For `inotify_add_watch`, ENOSPC means the user's watch limit, but strerror would speak of a full
// disk, so that one code gets its own text.
const char* WatchErrorText(int nErrno) {
  if (nErrno == ENOSPC) {
    return "the limit of inotify watches is reached (fs.inotify.max_user_watches)";
  }
  return strerror(nErrno);
}

// Some file systems leave `d_type` as DT_UNKNOWN, and only then is a stat needed. A link to a
// folder counts as no folder either way, and so does an entry that is gone before the stat.
bool IsFolderEntry(int fdDir, const dirent* pEntry) {
  if (pEntry->d_type != DT_UNKNOWN) return pEntry->d_type == DT_DIR;
  struct stat st;
  return fstatat(fdDir, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int UnixFileSysMon::AddWatch(int fd, const char* pszPath, uint32_t nMask) {
  return inotify_add_watch(fd, pszPath, nMask);
}

// The event is set on both paths, so a thread waiting for the start wakes on failure too and finds
// the reason in `StartError`. On success both flags are set before the event, so the waiter sees
// them in place.
bool UnixFileSysMon::ThreadFuncBase(TavTermErr&, CStr&) {
  TavTermErr errEv;
  CStr sErrEv;
  if (!OpenWatches(StartError)) {
    CloseWatches();
    m_evStarted.SetEvent(errEv, sErrEv);
    return false;
  }
  Disconnected = false;
  Monitoring = true;
  m_evStarted.SetEvent(errEv, sErrEv);
  ServeEvents();
  CloseWatches();
  return true;
}

bool UnixFileSysMon::OpenWatches(CStr& sErr) {
  // IN_NONBLOCK is what lets `ServeEvents` read until the queue is empty; a blocking descriptor
  // would hang there after the last event and miss a stop request.
  m_fdInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fdInotify < 0) {
    sErr.Format("failed to start inotify: %s", strerror(errno));
    return false;
  }
  m_watches.RemoveAll();
  // Only the root's watch is essential. `WatchTree` skips folders below it that cannot be watched,
  // and the mount lookup may fail without stopping the start.
  int nWd = AddWatch(m_fdInotify, RootPath, FsMonWatchMask());
  if (nWd < 0) {
    sErr.Format("failed to add inotify watch for path: %s (%s)", RootPath.GetRawString(),
                WatchErrorText(errno));
    return false;
  }
  m_watches.Set(nWd, CStr());
  m_watches.m_nRootWd = nWd;
  // Paths are relative to the root, which is the empty string. Its second watch here returns the
  // same descriptor, and fsUnknown with no contents means that items already present are not
  // reported.
  WatchTree(CStr(), false, CFsItemChange::fsUnknown, nullptr);

  // The root's mount, to notice when it leaves the mount table. Without it
  // the unmount event of the root's watch is the only sign.
  struct statx stx;
  m_bRootMountKnown = false;
  if (statx(AT_FDCWD, RootPath, 0, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID)) {
    m_fdMountInfo = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    CStr sText;
    // The mount point is stored now because the table no longer lists it once the mount is gone.
    if (m_fdMountInfo >= 0 && ReadMountInfo(sText) &&
        FsMonFindMount(sText, stx.stx_mnt_id, m_sRootMountPoint)) {
      m_nRootMountId = stx.stx_mnt_id;
      m_bRootMountKnown = true;
    }
  }
  return true;
}

// Also cleans up after an `OpenWatches` that failed halfway: negative descriptors are skipped, and
// closed ones become -1 so that none is closed twice.
void UnixFileSysMon::CloseWatches() {
  if (m_fdInotify >= 0) close(m_fdInotify);  // drops every watch
  if (m_fdMountInfo >= 0) close(m_fdMountInfo);
  m_fdInotify = -1;
  m_fdMountInfo = -1;
  m_watches.RemoveAll();
  m_watches.m_nRootWd = -1;
}

void UnixFileSysMon::ServeEvents() {
  // Whole events only, aligned as the kernel writes them.
  alignas(inotify_event) char buf[64 * 1024];
  // The kernel signals a changed mount table with POLLPRI and POLLERR, while POLLIN would be ready
  // all the time. The table comes last so that a count of 2 leaves it out.
  pollfd fds[3] = {{m_fdInotify, POLLIN, 0}, {m_fdStop, POLLIN, 0}, {m_fdMountInfo, POLLPRI, 0}};
  nfds_t nFds = m_fdMountInfo >= 0 ? 3 : 2;
  while (!StopRequested) {
    if (poll(fds, nFds, -1) < 0) {
      if (errno == EINTR) continue;
      TavWriteFsLogFmtA(Callbacks != nullptr ? Callbacks : &g_callback, 1,
                        "folder monitor: poll failed: %s", strerror(errno));
      Disconnected = true;  // no change would be seen any more
      return;
    }
    // A stop wins over events that are already waiting; those are not read.
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      ssize_t nRead;
      while ((nRead = read(m_fdInotify, buf, sizeof(buf))) > 0) FolderDidChanged(buf, nRead);
      // EAGAIN is the normal end of the queue. After EINTR the next poll reports whatever is still
      // unread.
      if (nRead < 0 && errno != EAGAIN && errno != EINTR) {
        TavWriteFsLogFmtA(Callbacks != nullptr ? Callbacks : &g_callback, 1,
                          "folder monitor: reading inotify events failed: %s", strerror(errno));
        Disconnected = true;
        return;
      }
    }
    if (nFds == 3 && (fds[2].revents & (POLLPRI | POLLERR)) != 0) CheckRootMount();
  }
}

void UnixFileSysMon::FolderDidChanged(const void* pBuf, size_t nLen) {
  TAV::CTavList<CFsMonAction> actions;
  FsMonDecodeEvents(pBuf, nLen, ReportAttrChanges || ReportOwnerChanges, m_watches, actions);
  while (!actions.IsEmpty()) ApplyAction(actions.RemoveHead());
}

void UnixFileSysMon::ApplyAction(const CFsMonAction& action) {
  switch (action.m_eKind) {
    case CFsMonAction::kChange:
      // The time is read when the action is applied, not when the event arose, so a deleted item
      // gets time 0.
      AddChangedItem(action.m_sPath, action.m_eType, ItemTime(action.m_sPath), true);
      break;
    case CFsMonAction::kWatchTree:
      WatchTree(action.m_sPath, action.m_bReportContents, action.m_eType, nullptr);
      break;
    case CFsMonAction::kUnwatch:
      inotify_rm_watch(m_fdInotify, action.m_nWd);  // fails when the kernel dropped it first
      break;
    case CFsMonAction::kRootChanged:
      NoteMonitorRootChanged();
      break;
    case CFsMonAction::kDisconnected:
      Disconnected = true;
      break;
    case CFsMonAction::kOverflow:
      // The lost events cannot be recovered: the mark tells the owner so, and the rescan only
      // repairs the watches without reporting what it finds.
      MarkOverflow();
      Resync();
      break;
  }
}

void UnixFileSysMon::ReportOwn(const CStr& sRelPath, CFsItemChange::fsChangeType eType) {
  if (eType != CFsItemChange::fsUnknown) AddChangedItem(sRelPath, eType, ItemTime(sRelPath), true);
}

// Walks the tree with a queue instead of recursion: "/a" holding b and c, with d in c, is visited
// as "/a", "/a/b", "/a/c", "/a/c/d". With `bReportContents` the folder is reported right after its
// own watch is set, before its contents; otherwise after the whole walk.
void UnixFileSysMon::WatchTree(const CStr& sRelPath, bool bReportContents,
                               CFsItemChange::fsChangeType eOwnType, TAV::CTavArray<int>* pSeen) {
  TAV::CTavList<CStr> todo;
  todo.AddTail(sRelPath);
  bool bTop = true;
  while (!todo.IsEmpty() && !StopRequested) {
    CStr sFolder = todo.RemoveHead();
    CStr sAbs = RootPath + sFolder;
    int nWd = AddWatch(m_fdInotify, sAbs, FsMonWatchMask());
    // Saved at once, because the report below makes system calls that may overwrite errno.
    int nErrno = errno;
    // Watch first, report after: whatever the owner does on the report, a
    // change made inside from then on has an event.
    if (bTop && bReportContents) ReportOwn(sRelPath, eOwnType);
    bTop = false;
    if (nWd < 0) {
      // A folder gone meanwhile is reported by its parent's watch.
      if (nErrno == ENOSPC) NoteWatchLimit(sFolder);
      continue;
    }
    // The path is stored before the folder is listed, so an item made in between may turn up twice
    // but is not missed.
    m_watches.Set(nWd, sFolder);
    if (pSeen != nullptr) pSeen->Add(nWd);
    DIR* pDir = opendir(sAbs);
    if (pDir == nullptr) continue;
    while (const dirent* pEntry = readdir(pDir)) {
      if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0) continue;
      CStr sChild = sFolder + "/" + pEntry->d_name;
      // Items made before the new folder's watch existed have no event.
      if (bReportContents && !FsMonIsNoise(sChild)) {
        AddChangedItem(sChild, CFsItemChange::fsCreated, ItemTime(sChild), true);
      }
      // Links are not queued, so a link back to a parent cannot make the walk endless. Folders
      // left out of the report as noise are still queued.
      if (IsFolderEntry(dirfd(pDir), pEntry)) todo.AddTail(sChild);
    }
    closedir(pDir);
  }
  if (!bReportContents) ReportOwn(sRelPath, eOwnType);
}

void UnixFileSysMon::Resync() {
  // Lost events may have hidden new folders, renames and removals: watch
  // what is there now and drop the watches of what is not.
  TAV::CTavArray<int> seen;
  // A folder still watched gives back its old descriptor, even after a rename, and its new path
  // replaces the old one. If 1, 2 and 3 were known and only 1 and 3 are seen, 2 is removed.
  WatchTree(CStr(), false, CFsItemChange::fsUnknown, &seen);
  TAV::CTavArray<int> gone;
  m_watches.TakeAllBut(seen, gone);
  for (size_t i = 0; i < gone.GetCount(); i++) inotify_rm_watch(m_fdInotify, gone[i]);
}

void UnixFileSysMon::NoteWatchLimit(const CStr& sRelPath) {
  // The exchange lets only the first failure through, so a large tree over the limit does not log
  // a line for each folder.
  if (WatchLimitReached.exchange(true)) return;
  TavWriteFsLogFmtA(Callbacks != nullptr ? Callbacks : &g_callback, 0,
                    "folder monitor: %s: cannot watch %s%s; changes may be missed until the "
                    "monitor is restarted with a higher limit",
                    WatchErrorText(ENOSPC), RootPath.GetRawString(), sRelPath.GetRawString());
  NoteFileMonitorOverFlowed();
}

void UnixFileSysMon::MarkOverflow() {
  {
    // The lock covers only the flag and is released before the notification is sent.
    QzCritSecLock lock(ChangeLock, "UnixFileSysMon::MarkOverflow");
    Overflowed = true;
  }
  NoteFileMonitorOverFlowed();
}

// The descriptor stays open between calls, hence the rewind. Only a read that reaches the end
// returns true, so a partial table is not mistaken for one that lacks the mount.
bool UnixFileSysMon::ReadMountInfo(CStr& sText) {
  if (lseek(m_fdMountInfo, 0, SEEK_SET) < 0) return false;
  char buf[4096];
  ssize_t nRead;
  sText.Empty();
  while ((nRead = read(m_fdMountInfo, buf, sizeof(buf))) > 0) {
    sText.Append(buf, static_cast<int>(nRead));
  }
  return nRead == 0;
}

void UnixFileSysMon::CheckRootMount() {
  CStr sText;
  CStr sPoint;
  if (!m_bRootMountKnown || !ReadMountInfo(sText)) return;
  // The table changes for any mount on the system, so the root's is looked up by its id. Clearing
  // the flag makes the disconnect get reported once.
  if (FsMonFindMount(sText, m_nRootMountId, sPoint)) return;
  m_bRootMountKnown = false;
  DisconnectDetected(m_sRootMountPoint);
}

// A link gives its own time, not its target's, in whole seconds.
CTime UnixFileSysMon::ItemTime(const CStr& sRelPath) const {
  struct stat st;
  CStr sAbs = RootPath + sRelPath;
  return lstat(sAbs, &st) == 0 ? CTime(st.st_mtim.tv_sec) : CTime(0);
}
