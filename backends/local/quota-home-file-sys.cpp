// quota-home-file-sys.cpp: the life cycle, properties, usage figures and
// path operations of `QuotaHomeFileSys` (rules: quota-home-file-sys.h).
//
// Each accounted operation reads in named steps: map the path (which makes
// its target current and refuses the cache file's name), work out the
// change in used space from the sizes involved, then hand the home file
// system's operation to `Charged`, which reserves a growth before it and
// gives it back when it fails, or commits a shrink after it succeeded.
#include "backends/local/quota-home-file-sys.h"

#include <strings.h>

#include "portable/files/tav-file-io.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// What the database's measure counts for a folder: its entry in the
// parent's listing and its own block.
constexpr int64_t kFolderCharge = 2 * kQzQuotaBlock;

CStr WithoutTrailingSlashes(CStr s) {
  while (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s.Truncate(s.GetLength() - 1);
  return s;
}

}  // namespace

QuotaHomeFileSys::QuotaHomeFileSys() { InitFS(true); }

QuotaHomeFileSys::~QuotaHomeFileSys() { InitFS(false); }

void QuotaHomeFileSys::InitFS(bool bFromConstructor) {
  // Every storage target's usage is saved, not only the current one's: the
  // running totals would otherwise wait for the next measurement.
  for (size_t i = 0; !bFromConstructor && i < Targets.GetCount(); i++) {
    const QzHomeConnTarget& t = Targets[i];
    if (t.QuotaBytes <= 0 || t.FrUserId != "storage" || t.QuotaStorageKey.IsEmpty()) continue;
    QzServerQuotaUsageEntry& entry =
        g_Server_QuotaUsage_DB.Entry(t.QuotaStorageKey, "QuotaHomeFileSys::Disconnect");
    QzCritSecLock hold(entry.Lock, "QuotaHomeFileSys::Disconnect-2");
    if (entry.m_sCacheFilePath.IsEmpty() || !entry.CacheRead) continue;
    TavTermErr err;
    CStr sErr;
    const char* pszPath = entry.m_sCacheFilePath.GetRawString();
    if (QzServerQuotaUsageDB::SaveQuotaEntryToCache(entry, err, sErr)) {
      TavWriteFsLogFmtA(m_pCallbacks, 2, "QuotaHomeFileSys::Disconnect: cache file saved: %s",
                        pszPath);
    } else {
      TavWriteFsLogFmtA(m_pCallbacks, 1, "QuotaHomeFileSys::Disconnect: writing file %s: %s",
                        pszPath, sErr.GetRawString());
    }
  }
  HomeFileSys::InitFS(bFromConstructor);
  // The reset closed every descriptor: their records go with them.
  QuotaDescrs.RemoveAll();
}

QzFileSys* QuotaHomeFileSys::Clone() {
  QuotaHomeFileSys* pNew = new QuotaHomeFileSys();
  pNew->Targets.Copy(Targets);
  return pNew;
}

CStr QuotaHomeFileSys::GetStr(eFsProps nProp) {
  if (nProp == QzFsProp_DisplayName) return CStr("Home Folders + Quota");
  if (nProp == QzFsProp_Scheme) return CStr("qhome://");
  return HomeFileSys::GetStr(nProp);
}

void QuotaHomeFileSys::SetPropBool(eFsProps, bool) {}

void QuotaHomeFileSys::SetPropStr(eFsProps nProp, const CStr&) {
  if (nProp == static_cast<eFsProps>(137)) TAV_SOFTASSERT(false);
}

// --- Usage figures -------------------------------------------------------------

bool QuotaHomeFileSys::GetQuotaDiskUsage(int64_t& nUsed, int64_t& nFree, TavTermErr& err,
                                         CStr& sErr) {
  return g_Server_QuotaUsage_DB.GetQuotaDiskUsage(CurTarget.QuotaStorageKey, nUsed, nFree, err,
                                                  sErr);
}

bool QuotaHomeFileSys::CommitQuotaDiskUsage(int64_t nDelta, TavTermErr& err, CStr& sErr) {
  if (nDelta == 0) return true;
  return g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(CurTarget.QuotaStorageKey, nDelta, err, sErr);
}

void QuotaHomeFileSys::UpdateStats(int64_t nBytes) {
  const CStr& sKey = CurTarget.QuotaStorageKey;
  if (m_pCallbacks == nullptr || !m_pCallbacks->cbShouldLog(3)) {
    g_Server_QuotaUsage_DB.AddTransaction(sKey, nBytes);
    return;
  }
  CStr sText;
  g_Server_QuotaUsage_DB.AddTransaction(sKey, nBytes, &sText);
  TavWriteFsLogFmtA(m_pCallbacks, 3, "QuotaHomeFileSys::UpdateStats: key=%s %s",
                    sKey.GetRawString(), sText.GetRawString());
}

// --- Shared steps ----------------------------------------------------------------

namespace {

// Whether the last component of the "/"-separated `s` is the cache file's
// name (letter case ignored).
bool NamesCacheFile(const CStr& s) {
  const CStr sPath = WithoutTrailingSlashes(s);
  const int iSlash = sPath.ReverseFind('/');
  const CStr sName = iSlash < 0 ? sPath : sPath.Mid(iSlash + 1);
  return strcasecmp(sName.GetRawString(), kQzQuotaCacheName) == 0;
}

}  // namespace

bool QuotaHomeFileSys::RefuseCacheFile(const CStr& sTargetPath, TavTermErr& err, CStr& sErr) {
  if (CurTargetFs == nullptr || CurTarget.QuotaBytes <= 0) return true;
  const CStr sFolder = WithoutTrailingSlashes(QzConvertFileUrlToFilePath(CurTarget.TargetUrl));
  const CStr sCache = QzServerQuotaUsageDB::CacheFilePathOf(sFolder);
  // A folder ending in "/_store" keeps its cache file in its parent, out
  // of the user's reach.
  if (sCache.Left(sFolder.GetLength() + 1) != sFolder + "/") return true;
  // The name is refused at every depth: a link to a folder above would
  // otherwise lead "link/.stats.tic" to the root's cache file.
  if (!NamesCacheFile(sTargetPath)) return true;
  err = TavTErr_AccessDenied;
  sErr = CStr("Access denied: ") + kQzQuotaCacheName + " is kept by the server";
  return false;
}

bool QuotaHomeFileSys::MapChecked(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  CStr sTargetPath;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  return RefuseCacheFile(sTargetPath, err, sErr);
}

bool QuotaHomeFileSys::SizeOf(const CStr& sPath, bool& bExists, int64_t& nSize, TavTermErr& err,
                              CStr& sErr) {
  bExists = false;
  nSize = 0;
  CFileInfo info;
  if (!HomeFileSys::GetInfo(sPath, info, err, sErr)) return false;
  bExists = true;
  nSize = info.size;
  return true;
}

bool QuotaHomeFileSys::CopiedSize(const CStr& sPath, int64_t& nSize, TavTermErr& err, CStr& sErr) {
  nSize = 0;
  CFileInfo info;
  if (!HomeFileSys::GetInfo(sPath, info, err, sErr)) return false;
  // A copy reads through a link: what it writes is the size of the file
  // the link leads to, not of the link's text.
  if (info.bIsLink && !HomeFileSys::GetLinkTargetInfo(sPath, info, err, sErr)) return false;
  nSize = info.size;
  return true;
}

bool QuotaHomeFileSys::Charged(const CStr& sKey, int64_t nQuota, int64_t nNeed, int64_t nDelta,
                               const char* pszOp, TavTermErr& err, CStr& sErr,
                               const std::function<bool()>& op) {
  if (nQuota <= 0) return op();
  // An entry whose first load failed (a folder that could not be measured
  // when the session began) is loaded again here, so that one bad moment
  // does not refuse every change for the life of the process.
  QzServerQuotaUsageEntry* pEntry = nullptr;
  TavTermErr errLoad;
  CStr sLoad;
  g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(sKey, CStr(), false, pEntry, m_pCallbacks, errLoad,
                                                 sLoad);
  const int64_t nReserve = nDelta > 0 ? nDelta : 0;
  if (nNeed < nReserve) nNeed = nReserve;
  if ((nNeed > 0 || nReserve > 0) &&
      !g_Server_QuotaUsage_DB.ReserveQuotaDiskUsage(sKey, nNeed, nReserve, pszOp, err, sErr)) {
    return false;
  }
  if (!op()) {
    TavTermErr errBack;
    CStr sBack;
    if (nReserve > 0) g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(sKey, -nReserve, errBack, sBack);
    return false;
  }
  if (nDelta >= 0) return true;
  return g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(sKey, nDelta, err, sErr);
}

// --- Path operations -------------------------------------------------------------

bool QuotaHomeFileSys::GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal,
                                        int64_t& nAvail, TavTermErr& err, CStr& sErr) {
  if (!MapChecked(sPath, err, sErr)) return false;
  if (CurTargetFs == nullptr || !HaveQuota())
    return HomeFileSys::GetFreeDiskSpace(sPath, nFree, nTotal, nAvail, err, sErr);
  int64_t nUsed = 0;
  if (!GetQuotaDiskUsage(nUsed, nFree, err, sErr)) {
    nFree = 0;
    return false;
  }
  nAvail = nFree;
  nTotal = CurTarget.QuotaBytes;
  return true;
}

bool QuotaHomeFileSys::DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!MapChecked(sPath, err, sErr)) return false;
  const bool bQuota = CurTargetFs != nullptr && HaveQuota();
  const CStr sKey = CurTarget.QuotaStorageKey;
  int64_t nDelta = 0;
  if (bQuota) {
    bool bExists = false;
    int64_t nSize = 0;
    if (!SizeOf(sPath, bExists, nSize, err, sErr)) return false;
    nDelta = -QzQuotaCharge(nSize);
  }
  return Charged(sKey, bQuota ? CurTarget.QuotaBytes : 0, 0, nDelta, "DeleteFile", err, sErr,
                 [&] { return HomeFileSys::DeleteFile(sPath, err, sErr); });
}

bool QuotaHomeFileSys::MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!MapChecked(sPath, err, sErr)) return false;
  const int64_t nQuota = CurTargetFs != nullptr ? CurTarget.QuotaBytes : 0;
  return Charged(CurTarget.QuotaStorageKey, nQuota, kFolderCharge, kFolderCharge, "MakeFolder", err,
                 sErr, [&] { return HomeFileSys::MakeFolder(sPath, err, sErr); });
}

bool QuotaHomeFileSys::DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!MapChecked(sPath, err, sErr)) return false;
  const int64_t nQuota = CurTargetFs != nullptr ? CurTarget.QuotaBytes : 0;
  return Charged(CurTarget.QuotaStorageKey, nQuota, 0, -kFolderCharge, "DeleteFolder", err, sErr,
                 [&] { return HomeFileSys::DeleteFolder(sPath, err, sErr); });
}

bool QuotaHomeFileSys::CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info,
                                  TavTermErr& err, CStr& sErr) {
  if (!MapChecked(sTo, err, sErr) || !MapChecked(sFrom, err, sErr)) return false;
  const bool bQuota = CurTargetFs != nullptr && HaveQuota();
  const CStr sKey = CurTarget.QuotaStorageKey;
  const int64_t nQuota = CurTarget.QuotaBytes;
  int64_t nDelta = 0;
  if (bQuota) {
    bool bExists = false;
    int64_t nSrc = 0, nDst = 0;
    if (!CopiedSize(sFrom, nSrc, err, sErr)) return false;
    if (!SizeOf(sTo, bExists, nDst, err, sErr) && err != TavTerr_NotFound) return false;
    nDelta = QzQuotaCharge(nSrc) - (bExists ? QzQuotaCharge(nDst) : 0);
  }
  return Charged(sKey, bQuota ? nQuota : 0, 0, nDelta, "CopyFileFs", err, sErr,
                 [&] { return HomeFileSys::CopyFileFs(sFrom, sTo, info, err, sErr); });
}

bool QuotaHomeFileSys::MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  if (!MapChecked(sTo, err, sErr) || !MapChecked(sFrom, err, sErr)) return false;
  const bool bQuota = CurTargetFs != nullptr && HaveQuota();
  const CStr sKey = CurTarget.QuotaStorageKey;
  const int64_t nQuota = CurTarget.QuotaBytes;
  int64_t nDelta = 0;
  // A change of letter case alone finds the moved file itself under the
  // new name where names fold case: nothing is replaced then.
  if (bQuota && sFrom.CompareNoCase(sTo) != 0) {
    bool bExists = false;
    int64_t nDst = 0;
    TavTermErr errInfo;
    CStr sInfo;
    if (SizeOf(sTo, bExists, nDst, errInfo, sInfo)) nDelta = -QzQuotaCharge(nDst);
  }
  return Charged(sKey, bQuota ? nQuota : 0, 0, nDelta, "MoveFile", err, sErr,
                 [&] { return HomeFileSys::MoveFile(sFrom, sTo, err, sErr); });
}

bool QuotaHomeFileSys::MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                                         CStr& sErr) {
  if (!MapChecked(sTo, err, sErr)) return false;
  const bool bQuota = CurTargetFs != nullptr && HaveQuota();
  int64_t nDelta = 0;
  if (bQuota) {
    int64_t nLocal = 0, nDst = 0;
    bool bExists = false;
    if (!QzGetFileSize(sLocalPath, nLocal, err, sErr)) return false;
    if (!SizeOf(sTo, bExists, nDst, err, sErr) && err != TavTerr_NotFound) return false;
    nDelta = QzQuotaCharge(nLocal) - (bExists ? QzQuotaCharge(nDst) : 0);
  }
  return Charged(CurTarget.QuotaStorageKey, bQuota ? CurTarget.QuotaBytes : 0, 0, nDelta,
                 "MoveFileFromLocal", err, sErr,
                 [&] { return HomeFileSys::MoveFileFromLocal(sLocalPath, sTo, err, sErr); });
}

bool QuotaHomeFileSys::SetFileLengthByName(const CStr& sPath, const uint64_t& nLength,
                                           const uint32_t& nValue, TavTermErr& err, CStr& sErr) {
  if (!MapChecked(sPath, err, sErr)) return false;
  const bool bQuota = CurTargetFs != nullptr && HaveQuota();
  int64_t nDelta = 0;
  if (bQuota) {
    if (nLength > static_cast<uint64_t>(INT64_MAX / 2)) {
      err = TavTErr_DiskFull;
      sErr = "Not enough free space (SetFileLength)";
      return false;
    }
    // A missing file is made by the call.
    bool bExists = false;
    int64_t nOld = 0;
    if (!SizeOf(sPath, bExists, nOld, err, sErr) && err != TavTerr_NotFound) return false;
    nDelta = QzQuotaCharge(static_cast<int64_t>(nLength)) - (bExists ? QzQuotaCharge(nOld) : 0);
  }
  return Charged(
      CurTarget.QuotaStorageKey, bQuota ? CurTarget.QuotaBytes : 0, 0, nDelta, "SetFileLength", err,
      sErr, [&] { return HomeFileSys::SetFileLengthByName(sPath, nLength, nValue, err, sErr); });
}

// --- The cache file's name, refused everywhere else --------------------------------

bool QuotaHomeFileSys::GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::GetInfo(sPath, info, err, sErr);
}

bool QuotaHomeFileSys::GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::GetInfoEx(sPath, info, err, sErr);
}

bool QuotaHomeFileSys::CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err,
                                  CStr& sErr) {
  if (!MapChecked(sLinkPath, err, sErr)) return false;
  // Nor may a link lead to the cache file under another name.
  if (NamesCacheFile(sTarget) && !RefuseCacheFile(sTarget, err, sErr)) return false;
  return HomeFileSys::CreateLink(sLinkPath, sTarget, err, sErr);
}

bool QuotaHomeFileSys::DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::DeleteLink(sPath, err, sErr);
}

bool QuotaHomeFileSys::SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err,
                                     CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::SetAttributes(sPath, dwAttrs, err, sErr);
}

bool QuotaHomeFileSys::SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre,
                                      TavTermErr& err, CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::SetFileModTime(sPath, tMod, tCre, err, sErr);
}

bool QuotaHomeFileSys::SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                        TavTermErr& err, CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::SetExtendedAttrs(sPath, attrs, err, sErr);
}

bool QuotaHomeFileSys::SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err,
                                    CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::SetFileOwner(sPath, sOwner, err, sErr);
}

bool QuotaHomeFileSys::SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err,
                                  CStr& sErr) {
  return MapChecked(sPath, err, sErr) && HomeFileSys::SetFileACL(sPath, sAcl, err, sErr);
}

bool QuotaHomeFileSys::MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) {
  return MapChecked(sTo, err, sErr) && MapChecked(sFrom, err, sErr) &&
         HomeFileSys::MoveFolder(sFrom, sTo, err, sErr);
}
