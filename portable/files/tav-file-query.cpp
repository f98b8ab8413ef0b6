// tav-file-query.cpp: local item queries over statx, and the changes of
// flags, permissions and times.
//
// The status comes from statx without following links, because it gives
// what lstat gives plus the birth time and the immutable attribute, so a
// query never has to open the item. Only a change of the immutable flag
// opens the item (the flag ioctls need a descriptor); links and special
// items are never opened, since a link cannot carry flags on this platform
// and opening a device may act on it.
#include "portable/files/tav-file-query.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

std::atomic<TavCurrentTempFolderQuery> g_pfnTempFolderQuery{nullptr};

// Fills `err` and `sErr` with `sPrefix` and the system text of `nErrno`;
// returns false so that callers can `return Fail(...)`.
bool Fail(int nErrno, const char* pszPrefix, TavTermErr& err, CStr& sErr) {
  sErr = pszPrefix;
  sErr += GetSysErr(static_cast<unsigned int>(nErrno), err);
  return false;
}

const char* PathOrRoot(const CStr& sPath) { return sPath.IsEmpty() ? "/" : sPath.GetRawString(); }

// statx with lstat's meaning: the link itself, no automount. 0 or errno.
int StatNoFollow(const char* pszPath, struct statx& stx) {
  if (statx(AT_FDCWD, pszPath, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_BASIC_STATS | STATX_BTIME, &stx) == 0) {
    return 0;
  }
  return errno;
}

// Whether the status says the item is immutable. When the file system does
// not report the attribute at all, the answer is "unknown" (-1).
int ImmutableState(const struct statx& stx) {
  if ((stx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) == 0) return -1;
  return (stx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0 ? 1 : 0;
}

bool IsNoFlagsError(int nErrno) { return nErrno == ENOTTY || nErrno == EOPNOTSUPP; }

// Sets or clears FS_IMMUTABLE_FL on a regular file or folder, keeping the
// item's other flags. A file system without flags has nothing to clear.
bool SetImmutable(const char* pszPath, bool bImmutable, TavTermErr& err, CStr& sErr) {
  int fd = open(pszPath, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno, "cannot lchflags: ", err, sErr);
  int nFlags = 0;
  int rc = ioctl(fd, FS_IOC_GETFLAGS, &nFlags);
  if (rc == 0) {
    int nNew = bImmutable ? (nFlags | FS_IMMUTABLE_FL) : (nFlags & ~FS_IMMUTABLE_FL);
    if (nNew != nFlags) rc = ioctl(fd, FS_IOC_SETFLAGS, &nNew);
  } else if (IsNoFlagsError(errno) && !bImmutable) {
    rc = 0;
  }
  int nErrno = errno;
  close(fd);
  if (rc != 0) return Fail(nErrno, "cannot lchflags: ", err, sErr);
  return true;
}

bool CanCarryFlags(const struct statx& stx) {
  return S_ISREG(stx.stx_mode) || S_ISDIR(stx.stx_mode);
}

// Brings the immutable flag of the item described by `stx` to `bImmutable`,
// opening the item only when a change is (or may be) needed.
bool ApplyImmutable(const char* pszPath, const struct statx& stx, bool bImmutable, TavTermErr& err,
                    CStr& sErr) {
  if (!CanCarryFlags(stx)) return true;
  int nState = ImmutableState(stx);
  if (nState >= 0 && (nState == 1) == bImmutable) return true;
  return SetImmutable(pszPath, bImmutable, err, sErr);
}

// The no-follow form refuses a link that took the item's place meanwhile.
bool ApplyMode(const char* pszPath, uint32_t nMode, TavTermErr& err, CStr& sErr) {
  if (fchmodat(AT_FDCWD, pszPath, static_cast<mode_t>(nMode), AT_SYMLINK_NOFOLLOW) == 0) {
    return true;
  }
  return Fail(errno, "cannot chmod: ", err, sErr);
}

bool IsTempFolder(const char* pszUsed, const CStr& sPath) {
  static const char* const kTempFolders[] = {"/tmp", "/usr/tmp", "/var/tmp"};
  CStr sUsed(pszUsed);
  for (const char* psz : kTempFolders) {
    if (sUsed.CompareNoCase(psz) == 0) return true;
  }
  TavCurrentTempFolderQuery pfn = g_pfnTempFolderQuery.load();
  if (pfn == nullptr) return false;
  CStr sTemp = pfn();
  return !sTemp.IsEmpty() && sPath.CompareNoCase(sTemp) == 0;
}

// Sets the kind flags and size from the file type; false for a type the
// record cannot describe.
bool SetKind(const struct statx& stx, CFileInfo& fi, bool& bSpecial) {
  bSpecial = false;
  switch (stx.stx_mode & S_IFMT) {
    case S_IFLNK:
      fi.SetLink(false, false);
      return true;
    case S_IFDIR:
      fi.SetFolder();
      return true;
    case S_IFREG:
      fi.SetFile();
      fi.size = static_cast<int64_t>(stx.stx_size);
      return true;
    case S_IFBLK:
    case S_IFCHR:
    case S_IFIFO:
    case S_IFSOCK:
      fi.SetLink(false, false);
      bSpecial = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

void TavSetCurrentTempFolderQuery(TavCurrentTempFolderQuery pfnQuery) {
  g_pfnTempFolderQuery.store(pfnQuery);
}

bool TavGetFileInfo(const CStr& sPath, CFileInfo& fi, TavTermErr& err, CStr& sErr) {
  fi.Empty();
  const char* pszPath = PathOrRoot(sPath);
  struct statx stx;
  if (int nErrno = StatNoFollow(pszPath, stx); nErrno != 0) {
    return Fail(nErrno, "cannot get file info: ", err, sErr);
  }
  bool bSpecial = false;
  if (!SetKind(stx, fi, bSpecial)) {
    fi.Empty();
    err = TavTErr_Failure;
    sErr.Format("link to non-file %s", pszPath);
    return false;
  }
  uint32_t dwAttrs = stx.stx_mode;
  QzAttrUnixToTav(dwAttrs);
  if (bSpecial) dwAttrs |= QzAttr_Special;
  if (ImmutableState(stx) == 1) dwAttrs |= QzAttr_ReadOnly;
  if (stx.stx_uid == 0 && stx.stx_gid == 0) dwAttrs |= QzAttr_System;
  if (IsTempFolder(pszPath, sPath)) dwAttrs |= QzAttr_Temp;
  fi.dwBitAttrs = dwAttrs;
  fi.tMod_s = static_cast<uint32_t>(stx.stx_mtime.tv_sec);
  bool bBirth = (stx.stx_mask & STATX_BTIME) != 0 && stx.stx_btime.tv_sec != 0;
  fi.tCre_s = static_cast<uint32_t>(bBirth ? stx.stx_btime.tv_sec : stx.stx_ctime.tv_sec);
  return true;
}

bool TavDoesItemExist(const CStr& sPath) {
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  return TavGetFileInfo(sPath, fi, err, sErr);
}

bool TavIsFile(const CStr& sPath) {
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  return TavGetFileInfo(sPath, fi, err, sErr) && fi.IsFileOrLinkToFile();
}

bool TavIsFileOrLink(const CStr& sPath) {
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  return TavGetFileInfo(sPath, fi, err, sErr) && fi.IsFileOrLinkToAny();
}

bool TavIsFolder(const CStr& sPath) {
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  return TavGetFileInfo(sPath, fi, err, sErr) && fi.IsFolderNotLink();
}

bool TavIsLink(const CStr& sPath) {
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  return TavGetFileInfo(sPath, fi, err, sErr) && fi.IsLink();
}

void TavProcessFileInfoBasedOnName(const CStr& sPath, CFileInfo& fi) {
  if (sPath.IsEmpty()) return;
  static const char* const kNoCase[] = {"$recycle.bin", "System Volume Information",
                                        "pagefile.sys", ".Trashes",
                                        ".Trash",       ".fseventsd"};
  static const char* const kExact[] = {"RECYCLER",  "#recycle",  "#recycled",
                                       "#snapshot", ".@__thumb", ".@__desc",
                                       ".@__qini",  "@eaDir",    "lost+found"};
  CStr sName = QzGetFileNameOfIntFilePathA(sPath);
  bool bMatch = false;
  for (const char* psz : kNoCase) bMatch = bMatch || sName.CompareNoCase(psz) == 0;
  for (const char* psz : kExact) bMatch = bMatch || sName.Compare(psz) == 0;
  if (bMatch) fi.dwBitAttrs |= QzAttr_Disregard;
}

bool TavSetFileAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  const char* pszPath = PathOrRoot(sPath);
  struct statx stx;
  if (int nErrno = StatNoFollow(pszPath, stx); nErrno != 0) {
    return Fail(nErrno, "cannot lchflags: ", err, sErr);
  }
  // A link has neither flags nor permissions here, and chmod would reach
  // through it to its target.
  if (S_ISLNK(stx.stx_mode)) return true;
  // An immutable item refuses chmod, so the flag is cleared before a change
  // of permissions and set again after it.
  bool bWant = (dwAttrs & QzAttr_ReadOnly) != 0;
  uint32_t nMode = QzAttrTavToUnix(dwAttrs);
  bool bModeChanges = (stx.stx_mode & 07777) != nMode;
  int nState = CanCarryFlags(stx) ? ImmutableState(stx) : 0;
  if (nState != 0 && (!bWant || bModeChanges)) {
    if (!SetImmutable(pszPath, false, err, sErr)) return false;
    nState = 0;
  }
  if (bModeChanges && !ApplyMode(pszPath, nMode, err, sErr)) return false;
  if (bWant && nState != 1 && CanCarryFlags(stx)) return SetImmutable(pszPath, true, err, sErr);
  return true;
}

bool TavGetFileModTime(const CStr& sPath, uint32_t& tMod, TavTermErr& err, CStr& sErr) {
  tMod = 0;
  CFileInfo fi;
  if (!TavGetFileInfo(sPath, fi, err, sErr)) return false;
  tMod = fi.tMod_s;
  return true;
}

bool TavSetFileModTime(const CStr& sPath, CTime tMod, TavTermErr& err, CStr& sErr) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(tMod.GetTime());
  times[0].tv_nsec = 0;
  times[1] = times[0];
  if (utimensat(AT_FDCWD, sPath.GetRawString(), times, 0) != 0) {
    TavTermErr errIgnored;
    sErr.Format("cannot set mod time of file %s: %s", sPath.GetRawString(),
                GetSysErr(static_cast<unsigned int>(errno), errIgnored).GetRawString());
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool TavSetFileTimes(const CStr& sPath, CTime /*tCreate*/, CTime /*tAccess*/, CTime tMod,
                     TavTermErr& err, CStr& sErr) {
  if (tMod.IsNull()) return true;
  return TavSetFileModTime(sPath, tMod, err, sErr);
}

bool QzRemoveReadonly(const CStr& sPath, bool bMustExist, TavTermErr& err, CStr& sErr) {
  const char* pszPath = PathOrRoot(sPath);
  struct statx stx;
  if (int nErrno = StatNoFollow(pszPath, stx); nErrno != 0) {
    if (nErrno == ENOENT && !bMustExist) return true;
    return Fail(nErrno, "cannot get file info: ", err, sErr);
  }
  return ApplyImmutable(pszPath, stx, false, err, sErr);
}

bool QzMakeWritable(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CStr sParent;
  int iSlash = sPath.ReverseFind('/');
  if (iSlash < 0) {
    sParent = ".";  // a bare name lives in the current folder, not in "/"
  } else {
    sParent = iSlash == 0 ? CStr("/") : sPath.Left(iSlash);
  }
  if (!QzRemoveReadonly(sPath, false, err, sErr) || !QzRemoveReadonly(sParent, true, err, sErr)) {
    sErr.Insert(0, "making file writable: ");
    return false;
  }
  return true;
}

bool TavGetLinkTargetInfo(const CStr& sPath, CFileInfo& fi, TavTermErr& err, CStr& sErr) {
  fi.Empty();
  struct stat st;
  if (stat(sPath.GetRawString(), &st) != 0) {
    TavTermErr errSys;
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), errSys);
    err = errSys;
    sErr.Format("cannot stat link %s: %s", sPath.GetRawString(), sSys.GetRawString());
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    fi.SetFolder();
  } else if (S_ISREG(st.st_mode)) {
    fi.SetFile();
    fi.size = static_cast<int64_t>(st.st_size);
  } else if (S_ISLNK(st.st_mode)) {
    fi.SetLink(false, false);
  } else {
    err = TavTErr_Failure;
    sErr.Format("link to non-file %s", sPath.GetRawString());
    return false;
  }
  fi.tMod_s = static_cast<uint32_t>(st.st_mtime);
  fi.tCre_s = fi.tMod_s;
  return true;
}

bool TavGetLinkTarget(const CStr& sPath, bool& bFlag1, CStr& sTarget, bool& bFlag2, bool& bFlag3,
                      TavTermErr& err, CStr& sErr) {
  bFlag1 = bFlag2 = bFlag3 = false;
  sTarget.Empty();
  char buf[4096];
  ssize_t n = readlink(sPath.GetRawString(), buf, sizeof buf);
  if (n < 0) {
    TavTermErr errSys;
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), errSys);
    err = errSys;
    sErr.Format("cannot read link %s: %s", sPath.GetRawString(), sSys.GetRawString());
    return false;
  }
  sTarget = CStr(buf, static_cast<int>(n));
  return true;
}
