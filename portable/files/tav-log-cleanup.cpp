// tav-log-cleanup.cpp: log and temporary-file clean-up
// (tav-log-cleanup.h). The listings come from `QzListDir`, whose records
// describe a symbolic link itself, so a link is recognised without
// following it and skipped.
#include "portable/files/tav-log-cleanup.h"

#include <map>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;
using CStrList = TAV::CTavList<CStr>;

uint32_t QzCutoffTimeFromRetainDays(int nDays, int nHours) {
  uint32_t tNow = static_cast<uint32_t>(CTime::GetCurrentTime().GetTime());
  int32_t nBack = nDays > 0 ? nDays * 86400 : nHours * 3600;
  return tNow - static_cast<uint32_t>(nBack);
}

namespace {

bool IsLogName(const CStr& sPath) {
  return StrRightEqNoCase(QzGetFileNameOfIntFilePathA(sPath), ".log");
}

void CleanupWalk(CLogFile& log, const CStr& sPath, uint32_t tCutoff, const CFileInfo& fi,
                 CStrList& deleted) {
  if (fi.IsLink()) return;  // never followed, never deleted
  if (fi.IsFolderNotLink()) {
    TAV::CTavList<CFileInfo> items;
    TavTermErr err;
    CStr sErr;
    if (!QzListDir(sPath, items, err, sErr)) return;
    for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& item = items.GetNext(pos);
      CleanupWalk(log, sPath + "/" + item.sNameA, tCutoff, item, deleted);
    }
    return;
  }
  if (!fi.IsFileNotLink() || !IsLogName(sPath) || fi.tMod_s == 0 || fi.tMod_s >= tCutoff) return;
  TavTermErr err;
  CStr sErr;
  if (QzDeleteFile(sPath, err, sErr)) {
    deleted.AddTail(sPath);
  } else {
    CStr sLine;
    sLine.Format("QzCleanUpLogs: cannot delete file %s: %s\n", sPath.GetRawString(),
                 sErr.GetRawString());
    log.WriteDateLogA(sLine.GetRawString());
  }
}

}  // namespace

void CleanupLogs(CLogFile& log, const CStr& sPath, int nDays, int nHours, CFileInfo fi,
                 CStrList& deleted) {
  QzCritSecLock lock(log.GetLock(), "CLogFile::CleanupLogs");
  uint32_t tCutoff = QzCutoffTimeFromRetainDays(nDays, nHours);
  if (sPath.IsEmpty()) {
    log.WriteDateLogA("CLogFile::CleanupLogs: empty folder path\n");
    return;
  }
  TavTermErr err;
  CStr sErr;
  if (fi.IsEmpty() && !TavGetFileInfo(sPath, fi, err, sErr)) return;
  CleanupWalk(log, sPath, tCutoff, fi, deleted);
}

namespace {

int FreePercent(const CStr& sFolder, bool& bOk) {
  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  TavTermErr err;
  CStr sErr;
  bOk = TavGetFreeDiskSpace(sFolder, nAvail, nFree, nTotal, err, sErr);
  if (!bOk) {
    g_lf.WriteDateLogFmtA("CLogFile::RemoveOldLogs: cannot get free space: %s\n",
                          sErr.GetRawString());
    return -1;
  }
  return nTotal > 0 ? static_cast<int>(nAvail * 100 / nTotal) : 0;
}

}  // namespace

void TavRemoveOldLogs(const CStr& sFolder, int nMinFreePercent, int& nPercent, CStrList& deleted) {
  nPercent = -1;
  CLogFile* pLog = g_lf.m_pLogFile;
  if (pLog == nullptr) return;
  QzCritSecLock lock(pLog->GetLock(), "TavRemoveOldLogs");
  if (sFolder.IsEmpty()) {
    g_lf.WriteDateLogA("CLogFile::RemoveOldLogs: empty folder path\n");
    return;
  }
  TAV::CTavList<CFileInfo> items;
  TavTermErr err;
  CStr sErr;
  if (!QzListDir(sFolder, items, err, sErr)) {
    g_lf.WriteDateLogFmtA("CLogFile::RemoveOldLogs: cannot list: %s\n", sErr.GetRawString());
    return;
  }
  std::map<uint32_t, CStr> byTime;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = items.GetNext(pos);
    if (fi.IsFileNotLink() && IsLogName(fi.sNameA)) byTime[fi.tMod_s] = sFolder + "/" + fi.sNameA;
  }
  bool bOk = true;
  for (const auto& [tMod, sPath] : byTime) {
    if (FreePercent(sFolder, bOk) >= nMinFreePercent || !bOk) break;
    if (QzDeleteFile(sPath, err, sErr)) {
      deleted.AddTail(sPath);
    } else {
      g_lf.WriteDateLogFmtA("RemoveOldLogs: cannot delete file %s: %s\n", sPath.GetRawString(),
                            sErr.GetRawString());
    }
  }
  if (bOk) nPercent = FreePercent(sFolder, bOk);
}

void QzCleanUpTempFiles(const CStr& sFolder, int nDays, CStrList& deleted) {
  TavTermErr err;
  CStr sErr, sTemp;
  if (!QzGetTempFolderPath(sFolder, sTemp, err, sErr)) return;
  CStrList found;
  for (const char* pszMask : {"qztm_*", "qz*.tmp", "Quorvane*.zip", "qz_crash*.zip"}) {
    QzListDirFiles(sTemp, pszMask, true, false, true, found, err, sErr);
  }
  QzListDirFiles(sFolder, "*._qztmp", true, false, true, found, err, sErr);
  uint32_t tCutoff = QzCutoffTimeFromRetainDays(nDays, 0);
  for (__POSITION* pos = found.GetHeadPosition(); pos != nullptr;) {
    const CStr& sPath = found.GetNext(pos);
    // The listing names links as well: only real files are candidates.
    if (!TavIsFile(sPath)) continue;
    uint32_t tMod = 0;
    if (!TavGetFileModTime(sPath, tMod, err, sErr) || tMod >= tCutoff) continue;
    if (QzDeleteFile(sPath, err, sErr)) {
      deleted.AddTail(sPath);
    } else {
      g_lf.WriteDateLogFmtA("QzCleanUpTempFiles: cannot delete %s: %s\n", sPath.GetRawString(),
                            sErr.GetRawString());
    }
  }
}

void QzCleanupAllExceptLatestFiles(const CStr& sFolder, const CStr& sMask, int nKeep) {
  CStrList names;
  TavTermErr err;
  CStr sErr;
  if (!QzListDirFiles(sFolder, sMask, true, false, false, names, err, sErr)) {
    g_lf.WriteDateLogFmtA("QzCleanupAllExceptLatestFiles: cannot find %s/%s: %s\n",
                          sFolder.GetRawString(), sMask.GetRawString(), sErr.GetRawString());
    return;
  }
  std::map<uint32_t, CStr> byTime;
  for (__POSITION* pos = names.GetHeadPosition(); pos != nullptr;) {
    const CStr& sName = names.GetNext(pos);
    CFileInfo fi;
    if (!TavGetFileInfo(sFolder + "/" + sName, fi, err, sErr)) {
      g_lf.WriteDateLogFmtA("QzCleanupAllExceptLatestFiles: cannot GetInfo: %s: %s\n",
                            sName.GetRawString(), sErr.GetRawString());
      continue;
    }
    if (fi.IsFileNotLink()) byTime[fi.tMod_s] = sName;
  }
  int nDelete = static_cast<int>(byTime.size()) - nKeep;
  for (auto it = byTime.begin(); nDelete > 0 && it != byTime.end(); ++it, --nDelete) {
    CStr sPath = sFolder + "/" + it->second;
    if (!QzDeleteFile(sPath, err, sErr)) {
      g_lf.WriteDateLogFmtA("QzCleanupAllExceptLatestFiles: cannot Delete files: %s: %s\n",
                            sPath.GetRawString(), sErr.GetRawString());
    }
  }
}
