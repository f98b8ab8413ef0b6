// tav-file-delete.cpp: deleting files, folders and trees, and measuring a
// tree's disk usage (tav-file-ops.h). The tree walks list each folder
// completely before they act on its items, and never enter a symbolic
// link: the records of `QzListDir` describe a link itself.
#include <unistd.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-gf.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

namespace {

void Report(ICopyCallbacks* pCallbacks, eLogLevel nLevel, const CStr& sText) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(nLevel, sText, nullptr);
}

CStr Fmt2(const char* pszFmt, const CStr& s1, const CStr& s2) {
  CStr s;
  s.Format(pszFmt, s1.GetRawString(), s2.GetRawString());
  return s;
}

}  // namespace

bool QzDeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  for (int nTry = 0;; ++nTry) {
    if (unlink(sPath.GetRawString()) == 0) return true;
    int nErrno = errno;
    sErr = Fmt2("cannot delete file %s: %s", sPath, GetSysErr(static_cast<unsigned>(nErrno), err));
    if (nErrno != EACCES || nTry > 0) return false;
    TavTermErr errFix;
    CStr sFix;
    if (!QzMakeWritable(sPath, errFix, sFix)) {
      err = errFix;
      sErr += CStr("; fixing permissions: ") + sFix;
      return false;
    }
  }
}

void QzDeleteFileNoRc(const CStr& sPath) {
  TavTermErr err;
  CStr sErr;
  QzDeleteFile(sPath, err, sErr);
}

bool QzDeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  for (bool bRepaired = false;;) {
    if (rmdir(sPath.GetRawString()) == 0) return true;
    int nErrno = errno;
    if (nErrno == EINTR) continue;
    sErr =
        Fmt2("cannot delete folder %s: %s", sPath, GetSysErr(static_cast<unsigned>(nErrno), err));
    if (err != TavTErr_AccessDenied || bRepaired) return false;
    bRepaired = true;
    TavTermErr errFix;
    CStr sFix;
    if (!QzMakeWritable(sPath, errFix, sFix)) {
      err = errFix;
      sErr += CStr("; fixing permissions: ") + sFix;
      return false;
    }
  }
}

namespace {

struct CContentWalk {
  bool bStopOnItem;
  bool bStopOnFolder;
  TAV::CTavList<CStr>& failed;
  ICopyCallbacks* pCallbacks;
};

// One item of the content deletion. False: stop the walk.
bool DeleteItem(const CStr& sPath, const CFileInfo& fi, int nDepth, CContentWalk& walk,
                TavTermErr& err, CStr& sErr) {
  if (fi.IsLink()) {
    if (QzDeleteFile(sPath, err, sErr) || QzDeleteFolder(sPath, err, sErr)) {
      Report(walk.pCallbacks, 3, "Deleted Link: " + sPath);
      return true;
    }
    Report(walk.pCallbacks, 1, Fmt2("Cannot Delete Link %s: %s", sPath, sErr));
    if (walk.bStopOnItem) return false;
    walk.failed.AddTail("Delete Link: " + sErr);
  } else if (fi.IsFileNotLink()) {
    if (QzDeleteFile(sPath, err, sErr)) {
      Report(walk.pCallbacks, 3, "Deleted file: " + sPath);
      return true;
    }
    Report(walk.pCallbacks, 1, Fmt2("Cannot delete file '%s': %s", sPath, sErr));
    if (walk.bStopOnItem) return false;
    walk.failed.AddTail("Delete File: " + sErr);
  } else if (fi.IsFolderNotLink()) {
    if (nDepth == 0) return true;
    if (!QzDeleteFolderContent(sPath, nDepth > 0 ? nDepth - 1 : nDepth, walk.bStopOnItem,
                               walk.bStopOnFolder, walk.failed, walk.pCallbacks, err, sErr)) {
      return false;
    }
    if (QzDeleteFolder(sPath, err, sErr)) {
      Report(walk.pCallbacks, 3, "Deleted folder: " + sPath);
      return true;
    }
    Report(walk.pCallbacks, 1, Fmt2("Cannot delete folder '%s': %s", sPath, sErr));
    if (walk.bStopOnFolder) return false;
    walk.failed.AddTail("Delete Folder: " + sErr);
  } else {
    TAV_SOFTASSERT(fi.IsLink() || fi.IsFileNotLink() || fi.IsFolderNotLink());
  }
  return true;
}

}  // namespace

bool QzDeleteFolderContent(const CStr& sFolder, int nDepth, bool bStopOnItemError,
                           bool bStopOnFolderError, TAV::CTavList<CStr>& failed,
                           ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> items;
  if (!QzListDir(sFolder, items, err, sErr)) {
    Report(pCallbacks, 1, Fmt2("Cannot list folder '%s': %s", sFolder, sErr));
    if (bStopOnFolderError) return false;
    failed.AddTail(sErr);
    return true;
  }
  CContentWalk walk{bStopOnItemError, bStopOnFolderError, failed, pCallbacks};
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = items.GetNext(pos);
    if (!DeleteItem(sFolder + "/" + fi.sNameA, fi, nDepth, walk, err, sErr)) return false;
  }
  return true;
}

bool QzRecursiveDeleteFolder(const CStr& sFolder, bool bDeleteItself, int nDepth,
                             bool bStopOnItemError, bool bStopOnFolderError,
                             ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (!TavDoesItemExist(sFolder)) return true;
  TAV::CTavList<CStr> failed;
  if (!QzDeleteFolderContent(sFolder, nDepth, bStopOnItemError, bStopOnFolderError, failed,
                             pCallbacks, err, sErr)) {
    return false;
  }
  if (!bDeleteItself || QzDeleteFolder(sFolder, err, sErr)) return true;
  Report(pCallbacks, 1, Fmt2("Cannot delete folder '%s': %s", sFolder, sErr));
  return !bStopOnFolderError;
}

bool QzRecursiveDeleteFolderX(const CStr& sFolder, bool bDeleteItself, int nDepth,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  return QzRecursiveDeleteFolder(sFolder, bDeleteItself, nDepth, false, false, pCallbacks, err,
                                 sErr);
}

void QzDeleteEmptyFolders(const CStr& sFolder, int nLevel, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> items;
  if (!QzListDir(sFolder, items, err, sErr)) {
    sErr.Insert(0, "Cannot list folder: ");
    if (err != TavTerr_NotFound) Report(pCallbacks, 1, "QzDeleteEmptyFolders: " + sErr);
    return;
  }
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = items.GetNext(pos);
    if (fi.IsFolderNotLink()) {
      QzDeleteEmptyFolders(sFolder + "/" + fi.sNameA, nLevel + 1, pCallbacks, err, sErr);
    }
  }
  if (nLevel == 0) return;
  items.RemoveAll();
  if (!QzListDir(sFolder, items, err, sErr)) {
    sErr.Insert(0, "Cannot list folder: ");
    Report(pCallbacks, 1, "QzDeleteEmptyFolders: " + sErr);
    return;
  }
  if (!items.IsEmpty()) return;
  if (QzDeleteFolder(sFolder, err, sErr)) {
    Report(pCallbacks, 2, "QzDeleteEmptyFolders: Deleted folder: " + sFolder);
  } else {
    sErr.Insert(0, "Cannot delete folder: ");
    Report(pCallbacks, 1, "QzDeleteEmptyFolders: " + sErr);
  }
}

bool QzComputeFolderDiskUsage(const CStr& sFolder, int32_t nBlock, int64_t& nTotal,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> items;
  if (!QzListDir(sFolder, items, err, sErr)) {
    sErr.Insert(0, "cannot read folder: ");
    return false;
  }
  nTotal += nBlock;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = items.GetNext(pos);
    if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
    if (fi.IsFileNotLink()) {
      nTotal += nBlock == 0 ? fi.size : ((fi.size - 1) / nBlock + 1) * nBlock;
    } else if (fi.IsFolderNotLink()) {
      nTotal += nBlock;
      if (!QzComputeFolderDiskUsage(sFolder + "/" + fi.sNameA, nBlock, nTotal, pCallbacks, err,
                                    sErr)) {
        return false;
      }
    } else {
      nTotal += nBlock;
    }
  }
  return true;
}

bool TavDeleteFilesByMask(const CStr& sFolder, const CStr& sMask, CStr& sErr) {
  CTavFileFind find;
  bool bAllDeleted = true;
  for (bool bMore = find.FindByMask(sFolder, sMask); bMore;) {
    bMore = find.FindNextFile();
    if (find.IsDots() || find.IsDirectory()) continue;
    TavTermErr err;
    CStr sOne;
    if (!QzDeleteFile(find.GetFilePath(), err, sOne)) {
      sErr.AppendFormat("%s: %s\n", find.GetFilePath().GetRawString(), sOne.GetRawString());
      bAllDeleted = false;
    }
  }
  return bAllDeleted;
}
