// fs-monitor.cpp: the owner's side of the folder monitor: start (opening
// the monitored folder once), stop, the change queue and its collection,
// the connected state and the notices.
#include "backends/local/fs-monitor.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "portable/core/tav-string-traits.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

UnixFileSysMon::UnixFileSysMon() {
  init(false);
  m_evStarted.CreateEvent("FileSysMon::Started", true, false);
}

UnixFileSysMon::~UnixFileSysMon() {
  // Left running, the thread would go on reading a destroyed object.
  CStr sErr;
  StopMonitoring(sErr);
}

void UnixFileSysMon::init(bool bIgnoreSelf) {
  Callbacks = nullptr;
  {
    QzCritSecLock lock(ChangeLock, "UnixFileSysMon::init");
    Overflowed = false;
  }
  Monitoring = false;
  StopRequested = false;
  WatchLimitReached = false;
  IgnoreSelf = bIgnoreSelf;
  Disconnected = true;
}

namespace {

bool FailOpen(const char* pszPath, int nErrno, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr.Format("failed to add inotify watch for path: %s (%s)", pszPath, strerror(nErrno));
  return false;
}

// Where the folder open as `fd` lies, from its /proc/self/fd entry.
bool FolderPathOf(int fd, CStr& sPath, int& nErrno) {
  char szProc[64];
  snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", fd);
  char buf[PATH_MAX];
  const ssize_t n = readlink(szProc, buf, sizeof buf);
  if (n < 0 || n >= static_cast<ssize_t>(sizeof buf) || buf[0] != '/') {
    nErrno = n < 0 ? errno : ENAMETOOLONG;
    return false;
  }
  sPath = CStr(buf, static_cast<int>(n));
  return true;
}

}  // namespace

bool UnixFileSysMon::StartMonitoring(const CStr& sPath, ICopyCallbacks* pCallbacks,
                                     bool bIgnoreSelf, TavTermErr& err, CStr& sErr) {
  if (Monitoring) {
    err = TavTErr_Failure;
    sErr = "can not start monitor, because it already been started";
    return false;
  }
  init(bIgnoreSelf);
  if (sPath.IsEmpty() || sPath[0] != '/') {
    err = TavTErr_Failure;
    sErr.Format("not valid path: %s", sPath.GetRawString());
    return false;
  }
  // The one resolution of the path: links on the way are followed here,
  // and only here.
  int fd;
  do {
    fd = open(sPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailOpen(sPath, errno, err, sErr);
  m_fdRoot = fd;
  int nErrno = 0;
  if (!FolderPathOf(m_fdRoot, RootPath, nErrno)) {
    CloseRoot();
    return FailOpen(sPath, nErrno, err, sErr);
  }
  return StartThreadOnRoot(pCallbacks, err, sErr);
}

bool UnixFileSysMon::StartMonitoringFd(int fdFolder, ICopyCallbacks* pCallbacks, bool bIgnoreSelf,
                                       TavTermErr& err, CStr& sErr) {
  if (Monitoring) {
    err = TavTErr_Failure;
    sErr = "can not start monitor, because it already been started";
    return false;
  }
  init(bIgnoreSelf);
  char szProc[64];
  snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", fdFolder);
  // A new open of the same folder, not a dup: listings read through it
  // must not share the caller's position.
  int fd;
  do {
    fd = openat(fdFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailOpen(szProc, errno, err, sErr);
  m_fdRoot = fd;
  int nErrno = 0;
  if (!FolderPathOf(m_fdRoot, RootPath, nErrno)) {
    CloseRoot();
    return FailOpen(szProc, nErrno, err, sErr);
  }
  return StartThreadOnRoot(pCallbacks, err, sErr);
}

bool UnixFileSysMon::StartThreadOnRoot(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  Callbacks = pCallbacks;
  TAV_ASSERT(!IsRunning());
  m_fdStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_fdStop < 0) {
    CloseRoot();
    err = TavTErr_Failure;
    sErr.Format("cannot start monitor: eventfd: %s", strerror(errno));
    return false;
  }
  TavTermErr errEv;
  CStr sErrEv;
  m_evStarted.ResetEvent(errEv, sErrEv);
  if (!StartThread(err, sErr)) {
    CloseRoot();
    return false;
  }
  m_evStarted.WaitForEvent(TavEvent::kInfinite, errEv, sErrEv);
  if (Monitoring) return true;
  WaitAndRelease();
  CloseRoot();
  err = TavTErr_Failure;
  sErr = StartError;
  return false;
}

void UnixFileSysMon::CloseRoot() {
  if (m_fdStop >= 0) close(m_fdStop);
  if (m_fdRoot >= 0) close(m_fdRoot);
  m_fdStop = -1;
  m_fdRoot = -1;
}

bool UnixFileSysMon::StopMonitoring(CStr&) {
  if (IsValid()) {
    StopRequested = true;
    uint64_t nOne = 1;
    // The counter cannot overflow from one write, so this cannot fail.
    ssize_t nWritten = write(m_fdStop, &nOne, sizeof(nOne));
    TAV_SOFTASSERT(nWritten == sizeof(nOne));
    WaitAndRelease();
  }
  CloseRoot();
  Monitoring = false;
  return true;
}

bool UnixFileSysMon::GetChanged(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                CStr& sErr) {
  if (Disconnected) {
    err = TavTErr_Failure;
    sErr.Format("folder monitor is disconnected: %s", RootPath.GetRawString());
    return false;
  }
  QzCritSecLock lock(ChangeLock, "UnixFileSysMon::GetChanged");
  if (Overflowed || WatchLimitReached) {
    Changes.RemoveAll();
    changes.AddTail(CFsItemChange(CStr(), CFsItemChange::fsOverflow, CTime::GetCurrentTime()));
  } else if (!Changes.IsEmpty()) {
    // A set of the paths in the list keeps the collection linear.
    TAV::CTavMap<CStr, bool> listed;
    for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;) {
      listed.SetAt(changes.GetNext(pos).m_sPath, true);
    }
    while (!Changes.IsEmpty()) {
      CFsItemChange change = Changes.RemoveHead();
      if (listed.Lookup(change.m_sPath) != nullptr) continue;
      listed.SetAt(change.m_sPath, true);
      changes.AddTail(change);
    }
  }
  Overflowed = false;
  return true;
}

bool UnixFileSysMon::DisconnectDetected(const CStr& sVolumePath) {
  CStr sVolume = sVolumePath;
  if (sVolume == "/") sVolume.Empty();
  int n = sVolume.GetLength();
  // Letter case counts: on Linux "/mnt/A" and "/mnt/a" are two volumes.
  bool bHoldsRoot = n == 0 || (RootPath.GetLength() >= n &&
                               strncmp(RootPath.GetRawString(), sVolume.GetRawString(), n) == 0 &&
                               (RootPath.GetLength() == n || RootPath[n] == '/'));
  // Another volume says nothing about the root's own: only a yes changes
  // the state.
  if (bHoldsRoot) Disconnected = true;
  return Disconnected;
}

void UnixFileSysMon::AddChangedItem(const CFsItemChange& change, bool bComplete) {
  NoteFileSystemChanged(change, bComplete);
  if (!bComplete) return;
  bool bNewOverflow = false;
  {
    QzCritSecLock lock(ChangeLock, "UnixFileSysMon::AddChangedItem");
    if (!Changes.IsEmpty()) {
      const CFsItemChange& last = Changes.GetTail();
      if (last.m_eType == change.m_eType && last.m_sPath == change.m_sPath) return;
    }
    Changes.AddTail(change);
    if (Changes.GetCount() > kMaxQueuedChanges) {
      Changes.RemoveHeadNoReturn();
      bNewOverflow = !Overflowed;
      Overflowed = true;
    }
  }
  // Once per overflow, outside the lock: a notice may ask for the changes.
  if (bNewOverflow) NoteFileMonitorOverFlowed();
}

void UnixFileSysMon::AddChangedItem(const CStr& sRelPath, CFsItemChange::fsChangeType eType,
                                    CTime tTime, bool bComplete) {
  AddChangedItem(CFsItemChange(sRelPath, eType, tTime), bComplete);
}

void UnixFileSysMon::NoteFileSystemChanged(const CFsItemChange&, bool) {}

void UnixFileSysMon::NoteFileMonitorOverFlowed() {
  TavWriteFsLogFmtA(Callbacks != nullptr ? Callbacks : &g_callback, 1,
                    "folder monitor: changes were lost under %s; the folder has to be read again",
                    RootPath.GetRawString());
}

void UnixFileSysMon::NoteMonitorRootChanged() {
  TavWriteFsLogFmtA(Callbacks != nullptr ? Callbacks : &g_callback, 1,
                    "folder monitor: the monitored folder was deleted or moved: %s",
                    RootPath.GetRawString());
}
