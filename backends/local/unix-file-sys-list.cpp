// unix-file-sys-list.cpp: listing, item information and free space of
// `UnixFileSys`, and the helpers every operation file shares
// (unix-file-sys-internal.h).
//
// A paged listing keeps its folder stream open between pages; the token of
// a page is "|<thread id>|<telldir position>|" and is only compared with
// the one issued last. Entries are described with statx relative to the
// listed folder's descriptor: the folder was opened beneath the root, so
// the entries are the folder's own, whatever links lie on the path to it,
// and the kernel does not walk the whole path again for every entry.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "backends/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

// ---------------------------------------------------------------------------
// Shared helpers

bool UfsMapItem(UnixFileSys& fs, const CStr& sPath, CStr& sFull, TavTermErr& err, CStr& sErr) {
  if (!fs.IsConnected()) {
    err = TavTErr_Failure;
    sErr = "file system not connected";
    return false;
  }
  return fs.MapPath(sPath, sFull, err, sErr);
}

CStr UfsSysErr(int nErrno, TavTermErr& err) {
  if (nErrno == EXDEV) {
    err = TavTErr_AccessDenied;
    return CStr("path leads outside the root folder");
  }
  return GetSysErr(static_cast<unsigned int>(nErrno), err);
}

int UfsStatx(int nDirFd, const char* pszPath, int nFlags, struct statx& stx) {
  const unsigned int nMask = STATX_BASIC_STATS | STATX_BTIME;
  for (;;) {
    if (statx(nDirFd, pszPath, nFlags | AT_STATX_SYNC_AS_STAT, nMask, &stx) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

void UfsStatFromStatx(const struct statx& stx, struct stat& st) {
  st = {};
  st.st_mode = stx.stx_mode;
  st.st_uid = stx.stx_uid;
  st.st_gid = stx.stx_gid;
  st.st_size = static_cast<off_t>(stx.stx_size);
  st.st_nlink = stx.stx_nlink;
  st.st_mtim.tv_sec = stx.stx_mtime.tv_sec;
  st.st_ctim.tv_sec = stx.stx_ctime.tv_sec;
  st.st_atim.tv_sec = stx.stx_atime.tv_sec;
}

bool UfsDescribe(UnixFileSys& fs, const struct statx& stx, const CStr& sFull, CFileInfo& info,
                 TavTermErr& err, CStr& sErr) {
  struct stat st;
  UfsStatFromStatx(stx, st);
  info.dwBitAttrs = stx.stx_mode & 07777;
  QzAttrUnixToTav(info.dwBitAttrs);
  if (!fs.StatUnixToTav(st, sFull, info, err, sErr)) return false;
  if ((stx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
      (stx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0 && (info.dwBitAttrs & QzAttr_Special) == 0) {
    info.dwBitAttrs |= QzAttr_ReadOnly;
  }
  if (fs.m_bBirthTime && (stx.stx_mask & STATX_BTIME) != 0 && stx.stx_btime.tv_sec > 0) {
    info.tCre_s = static_cast<uint32_t>(stx.stx_btime.tv_sec);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The stat mapping

namespace {

bool PathIs(const CStr& sPath, const char* pszOther) { return sPath.CompareNoCase(pszOther) == 0; }

// Linux keeps removable volumes below these folders ("/run/media/<user>"
// for each user); they take the place of the Mac's "/Volumes".
bool IsMountRoot(const CStr& sPath) {
  if (PathIs(sPath, "/media") || PathIs(sPath, "/mnt")) return true;
  CStr sUser;
  return StrLeftEqRem(sPath, "/run/media/", sUser) && !sUser.IsEmpty() && sUser.Find('/') < 0;
}

// 7 for the computer's root, 3 and "Mount Root" for a folder that holds
// volumes, 4 and "Disk" for a volume directly inside one.
void SetAbilities(const CStr& sFull, CFileInfo& info) {
  if (sFull == "/") {
    info.dwAbilities = 7;
    return;
  }
  if (IsMountRoot(sFull)) {
    info.dwAbilities = 3;
    info.sComment = "Mount Root";
    return;
  }
  if (IsMountRoot(QzGetFolderPathOfIntFilePathA(sFull))) {
    info.dwAbilities = 4;
    info.sComment = "Disk";
  }
}

}  // namespace

bool UnixFileSys::StatUnixToTav(const struct stat& st, const CStr& sFullPath, CFileInfo& info,
                                TavTermErr& err, CStr& sErr) {
  switch (st.st_mode & S_IFMT) {
    case S_IFDIR:
      info.SetFolder();
      info.nCkSumType = 0;
      info.sCheckSumA.Empty();
      break;
    case S_IFLNK:
      info.bIsLink = true;
      info.size = 0;
      break;
    case S_IFREG:
      info.SetFile();
      info.size = static_cast<int64_t>(st.st_size);
      break;
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
    case S_IFSOCK:
      info.bIsLink = true;
      info.bIsFile = false;
      info.size = 0;
      info.dwBitAttrs = QzAttr_Special;
      break;
    default:
      err = TavTerr_NotFound;
      sErr = "unknown file type";
      return false;
  }
  if (st.st_uid == 0 && st.st_gid == 0) info.dwBitAttrs |= QzAttr_System;
  info.tMod_s = static_cast<uint32_t>(st.st_mtim.tv_sec);
  info.tCre_s = info.tMod_s;
  if (sFullPath.IsEmpty()) return true;
  TavProcessFileInfoBasedOnName(sFullPath, info);
  // The folders marked below are all short; most paths are not.
  if (sFullPath.GetLength() > 11) return true;
  if (PathIs(sFullPath, "/lost+found") || PathIs(sFullPath, "/dev")) {
    info.dwBitAttrs |= QzAttr_Disregard;
  }
  if (PathIs(sFullPath, "/tmp") || PathIs(sFullPath, "/usr/tmp") || PathIs(sFullPath, "/var/tmp")) {
    info.dwBitAttrs |= QzAttr_Temp;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Information

bool UnixFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  info.Empty();
  if (IsZemoMountPoint(sPath)) {
    err = TavTerr_NotFound;
    sErr.Format("file %s within zemo mount point: server work with it", sPath.GetRawString());
    return false;
  }
  CUfsItem item;
  if (!UfsOpenItem(*this, sPath, item, err, sErr)) return false;
  const CStr& sFull = item.m_sFull;
  struct statx stx;
  const int nErr = item.Statx(stx);
  if (nErr != 0) {
    CStr sSys = UfsSysErr(nErr, err);
    sErr.Format("cannot lstat file %s: %s", sFull.GetRawString(), sSys.GetRawString());
    if (!ShouldElevate(err)) return false;
    return Elevate("GetInfo", false, err, sErr, [&](TavTermErr& e, CStr& s) {
      return m_ElevatedFS.GetInfo(QzConvertFilePathToFileUrl(sFull), info, e, s);
    });
  }
  if (!UfsDescribe(*this, stx, sFull, info, err, sErr)) return false;
  SetAbilities(sFull, info);
  return true;
}

bool UnixFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                   int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  int fd;
  do {
    fd = OpenBeneath(sFull, O_PATH, 0);
  } while (fd < 0 && errno == EINTR);
  const int nOpenErr = fd < 0 ? errno : 0;
  CTavHandle h(fd);
  if (fd >= 0 && TavGetFreeDiskSpaceByHandle(h, nAvail, nFree, nTotal, err, sErr)) return true;
  if (fd < 0) {
    sErr = "cannot get free space: ";
    sErr += UfsSysErr(nOpenErr, err);
  }
  // Refused for leaving the root: not a question for the local server.
  if (nOpenErr == EXDEV || !ShouldElevate(err)) return false;
  return Elevate("GetFreeDiskSpace", false, err, sErr, [&](TavTermErr& e, CStr& s) {
    return m_ElevatedFS.GetFreeDiskSpace(QzConvertFilePathToFileUrl(sFull), nFree, nTotal, nAvail,
                                         e, s);
  });
}

// ---------------------------------------------------------------------------
// Listing

void UnixFileSys::InitPagedListDirState(bool bFromConstructor) {
  m_sPagedListDirPath.Empty();
  m_sPagedListDirToken.Empty();
  if (!bFromConstructor && m_hPagedListDir != nullptr) closedir(m_hPagedListDir);
  m_hPagedListDir = nullptr;
}

// The whole folder as one page, read straight into the caller's list: the
// same entries as page after page (a listing that starts from the empty
// token never meets a stale one), without copying every record from page
// to result.
bool UnixFileSys::ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                          TavTermErr& err, CStr& sErr) {
  CStr sNextToken;
  return ListDirPaged(sPath, bRecursive, INT_MAX, CStr(), entries, sNextToken, err, sErr);
}

namespace {

// The temporary name of an operation in progress (a rename that differs
// only in letter case, a copy put in place at its end): "<name>._qztmp".
bool IsOwnTemporaryName(const char* pszName) {
  static const char kSuffix[] = "._qztmp";
  const size_t n = strlen(pszName), nSuffix = sizeof kSuffix - 1;
  return n > nSuffix && memcmp(pszName + n - nSuffix, kSuffix, nSuffix) == 0;
}

// Entries a listing never returns: "." and ".." (unless asked for), the
// system's own temporary names and types other than file, link and folder.
// Names that begin with "._" are ordinary files on Linux (rsync names its
// temporary files so) and are listed. An entry of unknown type is kept:
// some Linux file systems report every entry so, and the stat that follows
// decides.
bool SkipEntry(const struct dirent& de, bool bWithDots) {
  const char* pszName = de.d_name;
  if (pszName[0] == '.' && (pszName[1] == 0 || (pszName[1] == '.' && pszName[2] == 0))) {
    return !bWithDots;
  }
  if (IsOwnTemporaryName(pszName)) return true;
  return de.d_type != DT_REG && de.d_type != DT_LNK && de.d_type != DT_DIR &&
         de.d_type != DT_UNKNOWN;
}

}  // namespace

// Opens the folder of a new paged listing beneath the root. False with
// "cannot list folder <full path>: " and the system's text when it cannot
// be opened.
static bool OpenListing(UnixFileSys& fs, const CStr& sFull, DIR*& pDir, TavTermErr& err,
                        CStr& sErr) {
  int fd;
  do {
    fd = fs.OpenBeneath(sFull, O_RDONLY | O_DIRECTORY, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    pDir = fdopendir(fd);
    if (pDir != nullptr) return true;
    const int nErr = errno;
    close(fd);
    errno = nErr;
  }
  const int nErr = errno;
  sErr = "cannot list folder " + sFull + ": " + UfsSysErr(nErr, err);
  errno = nErr;
  return false;
}

// What the entries of one page share: the folder's paths with a trailing
// "/", to which each entry's name is appended in place (no allocation per
// entry), and whether entries may lie in the product's mount folder.
struct CPageContext {
  CPageContext(UnixFileSys& fs, const CStr& sFolderPath, const CStr& sFolderFull)
      : sPath(sFolderPath), sFull(sFolderFull == "/" ? CStr() : sFolderFull) {
    QzAddTailSlash(sPath);
    sFull += "/";
    nPathLen = sPath.GetLength();
    nFullLen = sFull.GetLength();
    // The mount folder is one folder of the home folder: entries are in
    // it when the listed folder is, and may be when it is the home folder.
    bRoot = sFolderFull == fs.GetServerPath(CStr());
    bAllInMount = UnixFileSys::IsZemoMountPoint(sFolderPath);
    bMayBeInMount = !bAllInMount && UnixFileSys::IsZemoMountPoint(sPath + "Zemo");
  }
  const CStr& Full(const char* pszName) {
    sFull.Truncate(nFullLen);
    sFull += pszName;
    return sFull;
  }
  bool InMount(const char* pszName) {
    if (!bMayBeInMount) return bAllInMount;
    sPath.Truncate(nPathLen);
    sPath += pszName;
    return UnixFileSys::IsZemoMountPoint(sPath);
  }

  CStr sPath;
  CStr sFull;
  int nPathLen = 0;
  int nFullLen = 0;
  CUfsListOwners* pOwners = nullptr;  // the extended listing's, when it lists this folder
  bool bRoot = false;                 // the listed folder is the root: its ".." lies outside
  bool bAllInMount = false;
  bool bMayBeInMount = false;
};

// The name to describe an entry by: the root's ".." is described as the
// root itself, since the folder above the root is not the caller's to see.
static const char* ParentEntryName(const CPageContext& ctx, const char* pszName) {
  return ctx.bRoot && strcmp(pszName, "..") == 0 ? "." : pszName;
}

// One listed entry: described relative to the open folder; a failure is
// carried in the entry. False when the entry is to be dropped (a special
// file).
static bool DescribeEntry(UnixFileSys& fs, DIR* pDir, CPageContext& ctx, const char* pszName,
                          CFileInfo& info) {
  TavTermErr err;
  CStr sErr;
  struct statx stx;
  bool bOk = false;
  if (ctx.InMount(pszName)) {
    err = TavTerr_NotFound;
    sErr.Format("file %s%s within zemo mount point: server work with it", ctx.sPath.GetRawString(),
                ctx.bMayBeInMount ? "" : pszName);
  } else if (const int nErr =
                 UfsStatx(dirfd(pDir), ParentEntryName(ctx, pszName), AT_SYMLINK_NOFOLLOW, stx);
             nErr != 0) {
    CStr sSys = UfsSysErr(nErr, err);
    sErr.Format("cannot lstat file %s: %s", ctx.Full(pszName).GetRawString(), sSys.GetRawString());
  } else {
    bOk = UfsDescribe(fs, stx, ctx.Full(pszName), info, err, sErr);
    if (bOk && ctx.pOwners != nullptr && strcmp(pszName, ".") != 0 && strcmp(pszName, "..") != 0) {
      ctx.pOwners->ids[pszName] = {stx.stx_uid, stx.stx_gid};
    }
  }
  if (!bOk) {
    info.dwBitAttrs = 0;
    info.rc = false;
    info.eErr = err;
    info.sErr = sErr;
  }
  info.sNameA = pszName;
  if ((info.dwBitAttrs & QzAttr_Special) != 0) return false;
  if (pszName[0] == '.') info.dwBitAttrs |= QzAttr_Hidden;
  return true;
}

// A continuing page must name the folder and the token of the listing in
// progress; anything else forgets the listing and fails with kind 23, on
// which the caller starts again from the beginning.
static bool CheckPageToken(UnixFileSys& fs, const CStr& sFull, const CStr& sToken, TavTermErr& err,
                           CStr& sErr) {
  err = TavTErr_BadPageToken;
  if (sFull != fs.m_sPagedListDirPath) {
    sErr = "bad page token: path changed:";
    sErr += sFull + " expecting: " + fs.m_sPagedListDirPath;
  } else if (sToken != fs.m_sPagedListDirToken) {
    sErr = "bad page token: ";
    sErr += sToken + " expecting: " + fs.m_sPagedListDirToken;
  } else if (fs.m_hPagedListDir == nullptr) {
    TAV_SOFTASSERT(fs.m_hPagedListDir != nullptr);
    sErr = "bad page token: no handle: token=";
    sErr += sToken + " path=" + fs.m_sPagedListDirPath;
  } else {
    err = TavTErr_None;
    return true;
  }
  fs.InitPagedListDirState(false);
  return false;
}

// Reads entries until the page holds `nPageSize` entries read (kept or
// skipped) or the folder ends. A full page stores the listing's state and
// returns its token; the end forgets the state and returns no token.
static bool ReadPage(UnixFileSys& fs, const CStr& sPath, const CStr& sFull, int nPageSize,
                     TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                     CStr& sErr) {
  DIR* pDir = fs.m_hPagedListDir;
  CPageContext ctx(fs, sPath, sFull);
  if (fs.m_pListOwners != nullptr && fs.m_pListOwners->sPrefix == sPath + "/") {
    ctx.pOwners = fs.m_pListOwners;
  }
  for (int nRead = 0; nRead < nPageSize;) {
    errno = 0;
    const struct dirent* pEntry = readdir(pDir);
    if (pEntry == nullptr) {
      if (errno == EINTR) continue;
      const int nErr = errno;
      fs.InitPagedListDirState(false);
      if (nErr == 0) return true;
      sErr = UfsSysErr(nErr, err);
      return false;
    }
    nRead++;
    if (SkipEntry(*pEntry, fs.m_bListWithDots)) continue;
    // Filled in place: the record is not copied into the list.
    CFileInfo& info = entries.GetAt(entries.AddTail());
    if (!DescribeEntry(fs, pDir, ctx, pEntry->d_name, info)) {
      entries.RemoveTailNoReturn();
      continue;
    }
    if (fs.m_pCallbacks != nullptr && fs.m_pCallbacks->cbShouldStop(err, sErr)) {
      fs.InitPagedListDirState(false);
      return false;
    }
  }
  fs.m_sPagedListDirPath = sFull;
  fs.m_sPagedListDirToken.Format(
      "|%lld|%ld|", static_cast<long long>(TavGetCurrThreadId().m_thread_id_64), telldir(pDir));
  sNextToken = fs.m_sPagedListDirToken;
  return true;
}

bool UnixFileSys::ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize,
                               const CStr& sToken, TAV::CTavList<CFileInfo>& entries,
                               CStr& sNextToken, TavTermErr& err, CStr& sErr) {
  entries.RemoveAll();
  sNextToken.Empty();
  if (bRecursive) {
    err = TavTErr_Failure;
    sErr = "UnixFileSys::ListDirPaged cannot do Recursive";
    return false;
  }
  if (nPageSize < 1) {
    err = TavTErr_Failure;
    sErr.Format("UnixFileSys::ListDirPaged: bad page size (%d)", nPageSize);
    return false;
  }
  CStr sFull;
  if (!UfsMapItem(*this, sPath, sFull, err, sErr)) return false;
  if (!sToken.IsEmpty()) {
    if (!CheckPageToken(*this, sFull, sToken, err, sErr)) return false;
  } else {
    InitPagedListDirState(false);
    if (!OpenListing(*this, sFull, m_hPagedListDir, err, sErr)) {
      // Refused for leaving the root: not a question for the local server.
      if (errno == EXDEV || !ShouldElevate(err)) return false;
      return Elevate("ListDir", false, err, sErr, [&](TavTermErr& e, CStr& s) {
        return m_ElevatedFS.ListDir(QzConvertFilePathToFileUrl(sFull), false, entries, e, s);
      });
    }
  }
  return ReadPage(*this, sPath, sFull, nPageSize, entries, sNextToken, err, sErr);
}

// The entries' owners are taken from the listing's own stat while the base
// lists (the owner of "<path>/<name>" as `GetFileOwner` gives it, without
// opening the folder and stating the entry a second time per entry).
bool UnixFileSys::ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                            const TAV::CTavList<CStr>& extraNames,
                            TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) {
  if ((nFlags & QzFsList_Owners) == 0 || m_pListOwners != nullptr) {
    return QzFileSys::ListDirEx(sPath, nFlags, nPageSize, extraNames, entries, err, sErr);
  }
  CUfsListOwners owners;
  owners.sPrefix = sPath + "/";
  m_pListOwners = &owners;
  const bool bOk = QzFileSys::ListDirEx(sPath, nFlags, nPageSize, extraNames, entries, err, sErr);
  m_pListOwners = nullptr;
  return bOk;
}
