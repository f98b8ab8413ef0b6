// unix-file-sys-item.cpp: how a path operation of `UnixFileSys` finds the
// one item it acts on (`UfsOpenItem`, unix-file-sys-internal.h), and the
// changes of flags and permissions made on that item rather than on a
// path: the attribute word and the permission repair.
//
// The immutable flag is changed with the FS_IOC_GETFLAGS and
// FS_IOC_SETFLAGS ioctls, which need a descriptor opened for reading; the
// pinned O_PATH descriptor is reopened through /proc/self/fd for them, so
// the flag changes on the very item that was examined. Links and special
// items are never opened (a link carries no flags here; opening a device
// may act on it).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backends/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

// ---------------------------------------------------------------------------
// The item

CUfsItem::~CUfsItem() {
  if (m_fdPinned >= 0) close(m_fdPinned);
  if (m_fdDir >= 0) close(m_fdDir);
}

void CUfsItem::SetLocalPath(const CStr& sLocalPath) {
  m_sFull = sLocalPath;
  m_sLeaf = sLocalPath;
  m_fdDir = AT_FDCWD;
  m_nDirErr = 0;
}

int CUfsItem::Statx(struct statx& stx) const {
  if (m_nDirErr != 0) return m_nDirErr;
  return UfsStatx(m_fdDir, m_sLeaf, AT_SYMLINK_NOFOLLOW, stx);
}

int CUfsItem::Pin() {
  if (m_fdPinned >= 0) return m_fdPinned;
  if (m_nDirErr != 0) return errno = m_nDirErr, -1;
  do {
    m_fdPinned = openat(m_fdDir, m_sLeaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (m_fdPinned < 0 && errno == EINTR);
  return m_fdPinned;
}

CStr CUfsItem::PinnedPath() const {
  CStr s;
  s.Format("/proc/self/fd/%d", m_fdPinned);
  return s;
}

bool UfsOpenItem(UnixFileSys& fs, const CStr& sPath, CUfsItem& item, TavTermErr& err, CStr& sErr) {
  if (!UfsMapItem(fs, sPath, item.m_sFull, err, sErr)) return false;
  CStr sFolder;
  const int iSlash = item.m_sFull.ReverseFind('/');
  if (item.m_sFull == fs.GetServerPath(CStr()) || iSlash < 0) {
    // The root itself: its own folder lies outside the root.
    sFolder = item.m_sFull;
    item.m_sLeaf = ".";
  } else {
    sFolder = iSlash == 0 ? CStr("/") : item.m_sFull.Left(iSlash);
    item.m_sLeaf = item.m_sFull.Mid(iSlash + 1);
  }
  int fd;
  do {
    fd = fs.OpenBeneath(sFolder, O_PATH | O_DIRECTORY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    item.m_fdDir = fd;
    return true;
  }
  if (errno != EXDEV) {
    item.m_nDirErr = errno;
    return true;
  }
  err = TavTErr_AccessDenied;
  sErr = "path is outside the root folder: ";
  sErr += sPath;
  return false;
}

// ---------------------------------------------------------------------------
// Flags and permissions of an item

namespace {

bool Fail(int nErrno, const char* pszPrefix, TavTermErr& err, CStr& sErr) {
  sErr = pszPrefix;
  sErr += GetSysErr(static_cast<unsigned int>(nErrno), err);
  return false;
}

// -1 when the file system does not report the attribute, else 0 or 1.
int ImmutableState(const struct statx& stx) {
  if ((stx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) == 0) return -1;
  return (stx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0 ? 1 : 0;
}

bool CanCarryFlags(const struct statx& stx) {
  return S_ISREG(stx.stx_mode) || S_ISDIR(stx.stx_mode);
}

// Sets or clears FS_IMMUTABLE_FL of the file or folder at `sProcPath` (a
// pinned item), keeping its other flags. A file system without flags has
// nothing to clear.
bool SetImmutable(const CStr& sProcPath, bool bImmutable, TavTermErr& err, CStr& sErr) {
  const int fd = open(sProcPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(errno, "cannot lchflags: ", err, sErr);
  int nFlags = 0;
  int rc = ioctl(fd, FS_IOC_GETFLAGS, &nFlags);
  if (rc == 0) {
    int nNew = bImmutable ? (nFlags | FS_IMMUTABLE_FL) : (nFlags & ~FS_IMMUTABLE_FL);
    if (nNew != nFlags) rc = ioctl(fd, FS_IOC_SETFLAGS, &nNew);
  } else if ((errno == ENOTTY || errno == EOPNOTSUPP) && !bImmutable) {
    rc = 0;
  }
  const int nErrno = errno;
  close(fd);
  return rc == 0 || Fail(nErrno, "cannot lchflags: ", err, sErr);
}

// Clears the immutable flag of the item open as `fd` (O_PATH), opening it
// only when it is (or may be) set.
bool ClearImmutable(int fd, const CStr& sProcPath, TavTermErr& err, CStr& sErr) {
  struct statx stx;
  if (const int nErr = UfsStatx(fd, "", AT_EMPTY_PATH, stx); nErr != 0) {
    return Fail(nErr, "cannot get file info: ", err, sErr);
  }
  if (!CanCarryFlags(stx) || ImmutableState(stx) == 0) return true;
  return SetImmutable(sProcPath, false, err, sErr);
}

CStr ProcPath(int fd) {
  CStr s;
  s.Format("/proc/self/fd/%d", fd);
  return s;
}

}  // namespace

bool UfsSetAttributes(CUfsItem& item, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  const int fd = item.Pin();
  struct statx stx;
  const int nErr = fd < 0 ? errno : UfsStatx(fd, "", AT_EMPTY_PATH, stx);
  if (nErr != 0) return Fail(nErr, "cannot lchflags: ", err, sErr);
  // A link has neither flags nor permissions here.
  if (S_ISLNK(stx.stx_mode)) return true;
  const CStr sProc = item.PinnedPath();
  // An immutable item refuses chmod: the flag is cleared before a change of
  // permissions and set again after it.
  const bool bWant = (dwAttrs & QzAttr_ReadOnly) != 0;
  const uint32_t nMode = QzAttrTavToUnix(dwAttrs);
  const bool bModeChanges = (stx.stx_mode & 07777) != nMode;
  int nState = CanCarryFlags(stx) ? ImmutableState(stx) : 0;
  if (nState != 0 && (!bWant || bModeChanges)) {
    if (!SetImmutable(sProc, false, err, sErr)) return false;
    nState = 0;
  }
  if (bModeChanges && fchmodat(AT_FDCWD, sProc, static_cast<mode_t>(nMode), 0) != 0) {
    return Fail(errno, "cannot chmod: ", err, sErr);
  }
  if (bWant && nState != 1 && CanCarryFlags(stx)) return SetImmutable(sProc, true, err, sErr);
  return true;
}

bool UfsMakeWritable(CUfsItem& item, TavTermErr& err, CStr& sErr) {
  bool bOk = true;
  if (item.IsLocalPath()) {
    bOk = QzMakeWritable(item.m_sFull, err, sErr);
    return bOk;
  }
  // The item may be missing (a new name in a frozen folder).
  const int fd = item.Pin();
  if (fd >= 0) {
    bOk = ClearImmutable(fd, item.PinnedPath(), err, sErr);
  } else if (errno != ENOENT) {
    bOk = Fail(errno, "cannot get file info: ", err, sErr);
  }
  if (bOk && item.m_nDirErr != 0) bOk = Fail(item.m_nDirErr, "cannot get file info: ", err, sErr);
  if (bOk) bOk = ClearImmutable(item.m_fdDir, ProcPath(item.m_fdDir), err, sErr);
  if (!bOk) sErr.Insert(0, "making file writable: ");
  return bOk;
}
