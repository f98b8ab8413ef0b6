// fs-monitor-thread.cpp: the monitor's thread: watching the tree with
// inotify, serving its events, and noticing that the root's mount is gone.
//
// The thread never resolves a path string. The tree is walked depth first
// from descriptors: a folder's listing is read through its own descriptor,
// and each folder found in it is opened from that descriptor by its name
// with O_NOFOLLOW, so a link (or a folder swapped for one) is never
// entered. A walk keeps one descriptor per level open, not one per folder,
// so deep and wide trees cost no more descriptors than their depth. A
// folder named in a later event is reached from the root's descriptor one
// name at a time, in the same way (`OpenInTree`), and so is the item whose
// time a change carries.
//
// The root itself is not kept open between batches of events: an open
// descriptor would keep its file system from being unmounted and its
// deletion from being reported. For each batch it is opened again by its
// path, following no link, and used only when it is still the same folder
// (device and inode; the root's watch keeps the inode from being reused).
// Once the root has been moved away or replaced, nothing new below it is
// watched.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backends/local/fs-monitor.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

const char* WatchErrorText(int nErrno) {
  if (nErrno == ENOSPC) {
    return "the limit of inotify watches is reached (fs.inotify.max_user_watches)";
  }
  return strerror(nErrno);
}

bool IsFolderEntry(int fdDir, const dirent* pEntry) {
  if (pEntry->d_type != DT_UNKNOWN) return pEntry->d_type == DT_DIR;
  struct stat st;
  return fstatat(fdDir, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Opens `sPath` ("" for the folder itself, else "/" and names) from the
// folder open as `fdFrom`, one name at a time and following no link:
// `nFlags` for the last name, O_PATH | O_DIRECTORY for the folders on the
// way. Returns the descriptor, or -1 with errno.
int OpenNoFollow(int fdFrom, const CStr& sPath, int nFlags) {
  if (sPath.IsEmpty()) return openat(fdFrom, ".", nFlags | O_CLOEXEC);
  int fd = fdFrom;
  int nStart = 1;  // the path begins with "/"
  for (;;) {
    const int nSlash = sPath.Find('/', nStart);
    const bool bLast = nSlash < 0;
    const CStr sName = sPath.Mid(nStart, bLast ? sPath.GetLength() - nStart : nSlash - nStart);
    int fdNext = -1;
    if (sName.IsEmpty() || sName == "." || sName == "..") {
      errno = ENOENT;  // never a name of the tree
    } else {
      const int nOpen = bLast ? nFlags : (O_PATH | O_DIRECTORY);
      do {
        fdNext = openat(fd, sName, nOpen | O_NOFOLLOW | O_CLOEXEC);
      } while (fdNext < 0 && errno == EINTR);
    }
    const int nErrno = errno;
    if (fd != fdFrom) close(fd);
    errno = nErrno;
    if (fdNext < 0 || bLast) return fdNext;
    fd = fdNext;
    nStart = nSlash + 1;
  }
}

}  // namespace

// One folder of a walk: its listing, held open as the descriptor its
// subfolders are opened from, and the names of the subfolders still to
// walk.
struct UnixFileSysMon::CWalkFolder {
  DIR* pDir = nullptr;
  CStr sRelPath;
  std::vector<CStr> subfolders;
  size_t nNext = 0;  // the next of `subfolders` to walk
};

int UnixFileSysMon::AddWatch(int fdFolder, const char*, uint32_t nMask) {
  char szProc[64];
  snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", fdFolder);
  return inotify_add_watch(m_fdInotify, szProc, nMask);
}

int UnixFileSysMon::OpenInTree(const CStr& sRelPath, int nFlags) {
  const int fdRoot = RootFd();
  return fdRoot < 0 ? -1 : OpenNoFollow(fdRoot, sRelPath, nFlags);
}

int UnixFileSysMon::RootFd() {
  if (m_fdRoot >= 0) return m_fdRoot;
  // Without the root's watch its inode, and so its number, may be reused.
  if (m_watches.m_nRootWd < 0) return errno = ESTALE, -1;
  const int fdSlash = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fdSlash < 0) return -1;
  const int fd = OpenNoFollow(fdSlash, RootPath == "/" ? CStr() : RootPath, O_RDONLY | O_DIRECTORY);
  const int nErrno = errno;
  close(fdSlash);
  if (fd < 0) return errno = nErrno, -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != m_nRootDev || st.st_ino != m_nRootIno) {
    close(fd);  // another folder now has the root's path
    return errno = ESTALE, -1;
  }
  return m_fdRoot = fd;
}

void UnixFileSysMon::ReleaseRoot() {
  if (m_fdRoot >= 0) close(m_fdRoot);
  m_fdRoot = -1;
}

bool UnixFileSysMon::ThreadFuncBase(TavTermErr&, CStr&) {
  TavTermErr errEv;
  CStr sErrEv;
  const bool bWatching = OpenWatches(StartError);
  // Held open, the root could be neither unmounted nor reported deleted
  // (the kernel keeps the folder while a descriptor is open): from now on
  // it is opened again for each batch of events, and only when it is
  // still the very same folder.
  ReleaseRoot();
  if (!bWatching) {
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
  m_fdInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_fdInotify < 0) {
    sErr.Format("failed to start inotify: %s", strerror(errno));
    return false;
  }
  m_watches.RemoveAll();
  struct stat st;
  if (fstat(m_fdRoot, &st) != 0) {
    sErr.Format("failed to add inotify watch for path: %s (%s)", RootPath.GetRawString(),
                strerror(errno));
    return false;
  }
  m_nRootDev = st.st_dev;
  m_nRootIno = st.st_ino;
  int nWd = AddWatch(m_fdRoot, RootPath, FsMonWatchMask());
  if (nWd < 0) {
    sErr.Format("failed to add inotify watch for path: %s (%s)", RootPath.GetRawString(),
                WatchErrorText(errno));
    return false;
  }
  m_watches.Set(nWd, CStr());
  m_watches.m_nRootWd = nWd;
  WatchTree(CStr(), false, CFsItemChange::fsUnknown, nullptr);

  // The root's mount, to notice when it leaves the mount table. Without it
  // the unmount event of the root's watch is the only sign.
  struct statx stx;
  m_bRootMountKnown = false;
  if (statx(m_fdRoot, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 &&
      (stx.stx_mask & STATX_MNT_ID)) {
    m_fdMountInfo = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    CStr sText;
    if (m_fdMountInfo >= 0 && ReadMountInfo(sText) &&
        FsMonFindMount(sText, stx.stx_mnt_id, m_sRootMountPoint)) {
      m_nRootMountId = stx.stx_mnt_id;
      m_bRootMountKnown = true;
    }
  }
  return true;
}

void UnixFileSysMon::CloseWatches() {
  ReleaseRoot();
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
    if (fds[1].revents != 0) return;
    if (fds[0].revents != 0) {
      ssize_t nRead;
      while ((nRead = read(m_fdInotify, buf, sizeof(buf))) > 0) FolderDidChanged(buf, nRead);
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
  ReleaseRoot();
}

void UnixFileSysMon::ApplyAction(const CFsMonAction& action) {
  switch (action.m_eKind) {
    case CFsMonAction::kChange:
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
      MarkOverflow();
      Resync();
      break;
  }
}

void UnixFileSysMon::ReportOwn(const CStr& sRelPath, CFsItemChange::fsChangeType eType) {
  if (eType != CFsItemChange::fsUnknown) AddChangedItem(sRelPath, eType, ItemTime(sRelPath), true);
}

void UnixFileSysMon::WatchTree(const CStr& sRelPath, bool bReportContents,
                               CFsItemChange::fsChangeType eOwnType, TAV::CTavArray<int>* pSeen) {
  std::vector<CWalkFolder> stack(1);
  int fd;
  do {
    fd = OpenInTree(sRelPath, O_RDONLY | O_DIRECTORY);
  } while (fd < 0 && errno == EINTR);
  // Watch first, report after: whatever the owner does on the report, a
  // change made inside from then on has an event. A folder that cannot be
  // opened (gone meanwhile, or no longer a folder) is still reported: its
  // parent's watch saw it.
  const bool bTop = fd >= 0 && WatchFolder(fd, sRelPath, pSeen, stack.back());
  if (!bTop) stack.clear();
  if (bReportContents) ReportOwn(sRelPath, eOwnType);
  if (bTop) ListFolder(stack.back(), bReportContents);
  while (!stack.empty() && !StopRequested) {
    CWalkFolder& parent = stack.back();
    if (parent.nNext == parent.subfolders.size()) {
      closedir(parent.pDir);
      stack.pop_back();
      continue;
    }
    const CStr sName = parent.subfolders[parent.nNext++];
    const CStr sChild = parent.sRelPath + "/" + sName;
    do {
      fd = openat(dirfd(parent.pDir), sName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    CWalkFolder child;
    if (fd >= 0 && WatchFolder(fd, sChild, pSeen, child)) {
      ListFolder(child, bReportContents);
      stack.push_back(std::move(child));
    }
  }
  for (CWalkFolder& left : stack) closedir(left.pDir);  // stopped part-way
  if (!bReportContents) ReportOwn(sRelPath, eOwnType);
}

bool UnixFileSysMon::WatchFolder(int fd, const CStr& sRelPath, TAV::CTavArray<int>* pSeen,
                                 CWalkFolder& folder) {
  const int nWd = AddWatch(fd, RootPath + sRelPath, FsMonWatchMask());
  if (nWd < 0) {
    // A folder gone meanwhile is reported by its parent's watch.
    if (errno == ENOSPC) NoteWatchLimit(sRelPath);
    close(fd);
    return false;
  }
  m_watches.Set(nWd, sRelPath);
  if (pSeen != nullptr) pSeen->Add(nWd);
  folder.pDir = fdopendir(fd);
  if (folder.pDir == nullptr) {
    close(fd);
    return false;
  }
  folder.sRelPath = sRelPath;
  return true;
}

void UnixFileSysMon::ListFolder(CWalkFolder& folder, bool bReportContents) {
  const int fdDir = dirfd(folder.pDir);
  while (const dirent* pEntry = readdir(folder.pDir)) {
    if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0) continue;
    const CStr sName = pEntry->d_name;
    // Items made before the new folder's watch existed have no event.
    if (bReportContents && !FsMonIsNoise(folder.sRelPath + "/" + sName)) {
      AddChangedItem(folder.sRelPath + "/" + sName, CFsItemChange::fsCreated,
                     ItemTimeAt(fdDir, sName), true);
    }
    if (IsFolderEntry(fdDir, pEntry)) folder.subfolders.push_back(sName);
  }
}

void UnixFileSysMon::Resync() {
  // Lost events may have hidden new folders, renames and removals: watch
  // what is there now and drop the watches of what is not.
  TAV::CTavArray<int> seen;
  WatchTree(CStr(), false, CFsItemChange::fsUnknown, &seen);
  TAV::CTavArray<int> gone;
  m_watches.TakeAllBut(seen, gone);
  for (size_t i = 0; i < gone.GetCount(); i++) inotify_rm_watch(m_fdInotify, gone[i]);
}

void UnixFileSysMon::NoteWatchLimit(const CStr& sRelPath) {
  if (WatchLimitReached.exchange(true)) return;
  TavWriteFsLogFmtA(Callbacks != nullptr ? Callbacks : &g_callback, 0,
                    "folder monitor: %s: cannot watch %s%s; changes may be missed until the "
                    "monitor is restarted with a higher limit",
                    WatchErrorText(ENOSPC), RootPath.GetRawString(), sRelPath.GetRawString());
  NoteFileMonitorOverFlowed();
}

void UnixFileSysMon::MarkOverflow() {
  {
    QzCritSecLock lock(ChangeLock, "UnixFileSysMon::MarkOverflow");
    Overflowed = true;
  }
  NoteFileMonitorOverFlowed();
}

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
  if (FsMonFindMount(sText, m_nRootMountId, sPoint)) return;
  m_bRootMountKnown = false;
  DisconnectDetected(m_sRootMountPoint);
}

CTime UnixFileSysMon::ItemTimeAt(int fdFolder, const CStr& sName) {
  struct stat st;
  return fstatat(fdFolder, sName, &st, AT_SYMLINK_NOFOLLOW) == 0 ? CTime(st.st_mtim.tv_sec)
                                                                 : CTime(0);
}

CTime UnixFileSysMon::ItemTime(const CStr& sRelPath) {
  const int nSlash = sRelPath.ReverseFind('/');
  const int fdFolder =
      OpenInTree(nSlash <= 0 ? CStr() : sRelPath.Left(nSlash), O_PATH | O_DIRECTORY);
  if (fdFolder < 0) return CTime(0);
  // The root itself is "." of its own descriptor.
  const CTime t = ItemTimeAt(fdFolder, sRelPath.IsEmpty() ? CStr(".") : sRelPath.Mid(nSlash + 1));
  close(fdFolder);
  return t;
}
