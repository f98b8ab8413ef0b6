// tav-file-ops.cpp: deleting, moving and listing local items, and the
// mount-table lookup (tav-file-ops.h).
#include "portable/files/tav-file-ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

namespace {

bool SysFail(const char* pszWhat, const CStr& sPath, TavTermErr& err, CStr& sErr) {
  const int nErr = errno;
  sErr.Format("%s '%s': %s", pszWhat, sPath.GetRawString(), GetSysErr(nErr, err).GetRawString());
  return false;
}

CStr FolderOf(const CStr& sPath) {
  const int n = sPath.ReverseFind('/');
  if (n < 0) return ".";
  if (n == 0) return "/";
  return sPath.Left(n);
}

bool CopyThenDelete(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  CTavHandle in, out;
  if (!QzOpenLocalFileForRead(sFrom, in, err, sErr)) return false;
  if (!QzOpenLocalFileForWrite(sTo, false, QzAttr_UnixBits | 0600, out, err, sErr)) return false;
  static constexpr uint32_t kChunk = 1 << 20;
  CStr sBuf;
  char* p = sBuf.GetBuffer(kChunk);
  for (;;) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(in, p, kChunk, nRead, err, sErr)) return false;
    if (nRead == 0) break;
    if (!QzWriteLocalFile(out, p, nRead, err, sErr)) return false;
  }
  sBuf.ReleaseBuffer(0);
  if (!out.Close(err, sErr)) return false;
  return QzDeleteFile(sFrom, err, sErr);
}

// One step of the tree walk: the item `sPath`, whatever it is.
bool DeleteItem(const CStr& sPath, int nDepth, ICopyCallbacks* pCallbacks, TavTermErr& err,
                CStr& sErr);

bool DeleteContent(const CStr& sPath, int nDepth, ICopyCallbacks* pCallbacks, TavTermErr& err,
                   CStr& sErr) {
  DIR* pDir = opendir(sPath.GetRawString());
  if (pDir == nullptr) return SysFail("Cannot list folder", sPath, err, sErr);
  bool bOk = true;
  while (bOk) {
    errno = 0;
    struct dirent* pEnt = readdir(pDir);
    if (pEnt == nullptr) {
      if (errno != 0) bOk = SysFail("Cannot list folder", sPath, err, sErr);
      break;
    }
    if (strcmp(pEnt->d_name, ".") == 0 || strcmp(pEnt->d_name, "..") == 0) continue;
    CStr sChild = sPath;
    if (sChild.IsEmpty() || sChild[sChild.GetLength() - 1] != '/') sChild += "/";
    sChild += pEnt->d_name;
    bOk = DeleteItem(sChild, nDepth, pCallbacks, err, sErr);
  }
  closedir(pDir);
  return bOk;
}

bool DeleteItem(const CStr& sPath, int nDepth, ICopyCallbacks* pCallbacks, TavTermErr& err,
                CStr& sErr) {
  if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) {
    err = TavTErr_UserStop;
    sErr = "stopped";
    return false;
  }
  struct stat st;
  if (lstat(sPath.GetRawString(), &st) != 0) {
    return SysFail("Cannot get file info", sPath, err, sErr);
  }
  if (!S_ISDIR(st.st_mode)) return QzDeleteFile(sPath, err, sErr);
  if (nDepth == 0) {
    err = TavTErr_Failure;
    sErr.Format("Cannot delete folder '%s': too deep", sPath.GetRawString());
    return false;
  }
  if (!DeleteContent(sPath, nDepth < 0 ? -1 : nDepth - 1, pCallbacks, err, sErr)) return false;
  return QzDeleteFolder(sPath, err, sErr);
}

}  // namespace

bool QzDeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (unlink(sPath.GetRawString()) == 0) return true;
  if (errno == EACCES || errno == EPERM) {
    TavTermErr errFix;
    CStr sFix;
    if (QzMakeWritable(FolderOf(sPath), errFix, sFix) && unlink(sPath.GetRawString()) == 0) {
      return true;
    }
  }
  return SysFail("Cannot delete file", sPath, err, sErr);
}

bool QzDeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (rmdir(sPath.GetRawString()) == 0) return true;
  return SysFail("Cannot delete folder", sPath, err, sErr);
}

bool QzRecursiveDeleteFolderX(const CStr& sPath, bool bDeleteRoot, int nDepth,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (bDeleteRoot) return DeleteItem(sPath, nDepth, pCallbacks, err, sErr);
  struct stat st;
  if (lstat(sPath.GetRawString(), &st) != 0) {
    return SysFail("Cannot get file info", sPath, err, sErr);
  }
  return DeleteContent(sPath, nDepth, pCallbacks, err, sErr);
}

bool QzMoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (rename(sFrom.GetRawString(), sTo.GetRawString()) == 0) return true;
  if (errno == EXDEV) return CopyThenDelete(sFrom, sTo, err, sErr);
  const int nErr = errno;
  sErr.Format("Cannot move '%s' to '%s': %s", sFrom.GetRawString(), sTo.GetRawString(),
              GetSysErr(nErr, err).GetRawString());
  return false;
}

bool QzMoveFolder(const CStr& sFrom, const CStr& sTo, ICopyCallbacks*, TavTermErr& err,
                  CStr& sErr) {
  if (rename(sFrom.GetRawString(), sTo.GetRawString()) == 0) return true;
  const int nErr = errno;
  sErr.Format("Cannot move '%s' to '%s': %s", sFrom.GetRawString(), sTo.GetRawString(),
              GetSysErr(nErr, err).GetRawString());
  return false;
}

bool QzListDir(const CStr& sPath, TAV::CTavList<CFileInfo>& list, TavTermErr& err, CStr& sErr) {
  DIR* pDir = opendir(sPath.GetRawString());
  if (pDir == nullptr) return SysFail("Cannot list folder", sPath, err, sErr);
  bool bOk = true;
  for (;;) {
    errno = 0;
    struct dirent* pEnt = readdir(pDir);
    if (pEnt == nullptr) {
      if (errno != 0) bOk = SysFail("Cannot list folder", sPath, err, sErr);
      break;
    }
    if (strcmp(pEnt->d_name, ".") == 0 || strcmp(pEnt->d_name, "..") == 0) continue;
    CStr sChild = sPath;
    if (sChild.IsEmpty() || sChild[sChild.GetLength() - 1] != '/') sChild += "/";
    sChild += pEnt->d_name;
    CFileInfo fi;
    TavTermErr e2;
    CStr s2;
    if (!TavGetFileInfo(sChild, fi, e2, s2)) continue;  // gone meanwhile
    fi.sNameA = pEnt->d_name;
    list.AddTail(fi);
  }
  closedir(pDir);
  return bOk;
}

namespace {

// A field of a mountinfo line, with the octal escapes ("\040") undone.
CStr MountField(const char* p, size_t n) {
  CStr s;
  for (size_t i = 0; i < n; i++) {
    if (p[i] == '\\' && i + 3 < n) {
      const int v = (p[i + 1] - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0');
      s += static_cast<char>(v);
      i += 3;
    } else {
      s += p[i];
    }
  }
  return s;
}

// Splits one line into its space-separated fields.
int SplitFields(const char* pszLine, const char* apField[], size_t anLen[], int nMax) {
  int n = 0;
  const char* p = pszLine;
  while (*p != '\0' && *p != '\n' && n < nMax) {
    while (*p == ' ') p++;
    if (*p == '\0' || *p == '\n') break;
    apField[n] = p;
    while (*p != ' ' && *p != '\0' && *p != '\n') p++;
    anLen[n] = static_cast<size_t>(p - apField[n]);
    n++;
  }
  return n;
}

bool IsPrefixFolder(const CStr& sMount, const CStr& sPath) {
  if (sMount == "/") return true;
  const int n = sMount.GetLength();
  if (sPath.GetLength() < n || strncmp(sPath.GetRawString(), sMount.GetRawString(), n) != 0) {
    return false;
  }
  return sPath.GetLength() == n || sPath[n] == '/';
}

}  // namespace

bool TavGetMountPoint(const CStr& sPath, CStr& sDevice, CStr& sMountPoint, CStr& sType,
                      CStr& sOptions, CStr& sErr) {
  if (sPath.IsEmpty()) {
    sErr = "GetMountPoint: Path is empty";
    return false;
  }
  if (sPath[0] != '/') {
    sErr = "GetMountPoint: Path is not absolute";
    return false;
  }
  FILE* pFile = fopen("/proc/self/mountinfo", "re");
  if (pFile == nullptr) {
    sErr.Format("GetMountPoint: cannot open /proc/self/mountinfo: %s",
                GetLastErrorMessage().GetRawString());
    return false;
  }
  char szLine[8192];
  int nBest = -1;
  while (fgets(szLine, sizeof szLine, pFile) != nullptr) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const char* apField[64];
    size_t anLen[64];
    const int n = SplitFields(szLine, apField, anLen, 64);
    int nDash = -1;
    for (int i = 6; i < n; i++) {
      if (anLen[i] == 1 && apField[i][0] == '-') {
        nDash = i;
        break;
      }
    }
    if (n < 5 || nDash < 0 || nDash + 2 >= n) continue;
    const CStr sMount = MountField(apField[4], anLen[4]);
    if (!IsPrefixFolder(sMount, sPath) || sMount.GetLength() <= nBest) continue;
    nBest = sMount.GetLength();
    sMountPoint = sMount;
    sOptions = MountField(apField[5], anLen[5]);
    sType = MountField(apField[nDash + 1], anLen[nDash + 1]);
    sDevice = MountField(apField[nDash + 2], anLen[nDash + 2]);
  }
  fclose(pFile);
  if (nBest < 0) {
    sErr = "no matching mount point";
    return false;
  }
  return true;
}
