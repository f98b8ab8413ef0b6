// qz-home-fs-server.cpp: building a server user's home targets from the
// account and the folder grants.
//
// The steps run in a fixed order (own folders, the daemon's hook, the
// choice between grants, own folders and the whole server, then the checks
// every target must pass); each step is one function below.
#include "fileserver/qz-home-fs-server.h"

#include <strings.h>

#include "backends/local/server-quota.h"
#include "fileserver/qz-file-server-session.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

QzAppendServerHomeTargetsFn g_pAppendServerHomeTargets = nullptr;

namespace {

const char* Z(const CStr& s) { return s.GetRawString(); }

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The quota key of an own folder: "<user>/<computer>/<folder name>".
CStr OwnQuotaKey(const QzServAccount& acct, const CStr& sFolderName) {
  return acct.UserID + "/" + acct.ComputerId + "/" + sFolderName;
}

// Step 2: the home folder as the one own target.
void AddHomeFolder(const QzServAccount& acct, QmServerFolderGrants& g, ICopyCallbacks* pCallbacks,
                   bool& bOwn) {
  if (acct.HomeFolder.IsEmpty()) return;
  QzHomeConnTarget t;
  t.FolderName = QzGetFileNameOfIntFilePathA(acct.HomeFolder);
  t.DisplayName = t.FolderName;
  t.TargetUrl = acct.HomeFolder;
  QzNormalizeConnTargetUrl(t.TargetUrl);
  t.ReadOnly = acct.ReadOnly ? 1 : 0;
  t.QuotaStorageKey = OwnQuotaKey(acct, t.FolderName);
  t.QuotaBytes = acct.DiskQuota;
  if (t.QuotaBytes > 0)
    g_Server_QuotaUsage_DB.SetDiskQuota(t.QuotaStorageKey, t.QuotaBytes, pCallbacks);
  TavWriteFsLogFmtA(pCallbacks, 5,
                    "QzStuffHomeFsForServerTop: m_sHomeFolder: FolderName=%s TargetUrl=%s "
                    "ReadOnly=%d",
                    Z(t.FolderName), Z(t.TargetUrl), static_cast<int>(t.ReadOnly));
  g.Targets.RemoveAll();
  g.Targets.Add(t);
  g.ServerTopMode = false;
  bOwn = true;
}

// Step 3.1: drops the entries whose folder does not exist (or is a link).
void DropMissingMapped(QzServAccountHomeMap::CMap& map, ICopyCallbacks* pCallbacks) {
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    __POSITION* cur = pos;
    auto* pPair = map.GetNext(pos);
    CStr sUrl = pPair->m_value.IsEmpty() ? CStr() : pPair->m_value.Mid(1);
    QzNormalizeConnTargetUrl(sUrl);
    const CStr sPath = QzConvertFileUrlToFilePath(sUrl);
    if (!sPath.IsEmpty() && TavIsFolder(sPath)) continue;
    TavWriteFsLogFmtA(pCallbacks, 5,
                      "QzStuffHomeFsForServerTop: skip home mapping: m_sName=%s m_sTargetUrl=%s\n",
                      Z(pPair->m_key), Z(sUrl));
    map.RemoveAtPos(cur);
  }
}

// Step 3: the home mapping replaces the home folder.
bool AddHomeMapping(const QzServAccount& acct, bool bCheckMapped, QmServerFolderGrants& g,
                    ICopyCallbacks* pCallbacks, bool& bOwn, TavTermErr& err, CStr& sErr) {
  if (acct.HomeMapping.Map().IsEmpty()) return true;
  QzServAccountHomeMap mapping = acct.HomeMapping;
  QzServAccountHomeMap::CMap& map = mapping.Map();
  if (bCheckMapped) DropMissingMapped(map, pCallbacks);
  if (map.IsEmpty()) return Fail(err, sErr, "mapped home folders unavailable");
  g.Targets.RemoveAll();
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = map.GetNext(pos);
    QzHomeConnTarget t;
    t.FolderName = pPair->m_key;
    t.DisplayName = pPair->m_key;
    const CStr& sValue = pPair->m_value;
    t.TargetUrl = sValue.IsEmpty() ? CStr() : sValue.Mid(1);
    QzNormalizeConnTargetUrl(t.TargetUrl);
    t.ReadOnly = (!sValue.IsEmpty() && sValue[0] == 'R') ? 1 : 0;
    t.QuotaStorageKey = OwnQuotaKey(acct, t.FolderName);
    t.QuotaBytes = acct.DiskQuota;
    // Each mapped folder is limited by the account's quota under its own
    // key; without the quota in its entry the folder would have no room.
    if (t.QuotaBytes > 0)
      g_Server_QuotaUsage_DB.SetDiskQuota(t.QuotaStorageKey, t.QuotaBytes, pCallbacks);
    TavWriteFsLogFmtA(pCallbacks, 5,
                      "QzStuffHomeFsForServerTop: m_HomeMapping: FolderName=%s TargetUrl=%s "
                      "ReadOnly=%d",
                      Z(t.FolderName), Z(t.TargetUrl), static_cast<int>(t.ReadOnly));
    g.Targets.Add(t);
  }
  g.ServerTopMode = false;
  bOwn = true;
  return true;
}

// Step 6: one target per grant, nothing else.
bool TakeGrants(bool bStorageMode, QmServerFolderGrants& g, ICopyCallbacks* pCallbacks,
                TavTermErr& err, CStr& sErr) {
  g.Targets.RemoveAll();
  bool bDirect = false;
  for (__POSITION* pos = g.Grants.GetStartPosition(); pos != nullptr;) {
    QzHomeConnTarget& t = g.Grants.GetNext(pos)->m_value;
    QzNormalizeConnTargetUrl(t.TargetUrl);
    if (t.QuotaStorageKey.IsEmpty()) {
      return Fail(err, sErr, "Grant QZTP 2: empty m_sQuotaStorageKey name in grant");
    }
    if (bStorageMode) t.CaseInsensitive = 1;
    TavWriteFsLogFmtA(pCallbacks, 5, "QzStuffHomeFsForServerTop: m_granted_folder: %s",
                      Z(t.StrA()));
    g.Targets.Add(t);
    if (t.QuotaBytes > 0)
      g_Server_QuotaUsage_DB.SetDiskQuota(t.QuotaStorageKey, t.QuotaBytes, pCallbacks);
    if (t.FolderName.IsEmpty()) {
      g.DirectTranslation = true;
      bDirect = true;
    }
    // Checked after every grant, so that the map's order does not decide
    // whether a root grant may come with others.
    if (bDirect && g.Targets.GetCount() > 1) {
      return Fail(err, sErr, "Grant QZTP: more than one grant in Direct Translation mode");
    }
  }
  g.ServerTopMode = false;
  return true;
}

// True when a component of the URL's path is "..".
bool HasParentComponent(const CStr& sUrl) {
  const char* p = sUrl.GetRawString();
  const char* pEnd = p + sUrl.GetLength();
  const char* pStart = p;
  for (; p <= pEnd; ++p) {
    if (p != pEnd && *p != '/') continue;
    if (p - pStart == 2 && pStart[0] == '.' && pStart[1] == '.') return true;
    pStart = p + 1;
  }
  return false;
}

// Step 7, the storage cut: a storage folder below a "/_store/" component
// keeps its usage with that "/_store" folder (cut after the first one); a
// path that ends in "/_store" stays.
CStr StorageQuotaFolder(const CStr& sPath, ICopyCallbacks* pCallbacks) {
  static const char kStore[] = "/_store";
  const int nStore = static_cast<int>(sizeof(kStore) - 1);
  if (sPath.GetLength() >= nStore &&
      strcasecmp(sPath.GetRawString() + sPath.GetLength() - nStore, kStore) == 0) {
    return sPath;
  }
  const int iStore = sPath.Find("/_store/");
  if (iStore < 0) return sPath;
  const CStr sCut = sPath.Left(iStore + nStore);
  TavWriteFsLogFmtA(pCallbacks, 2, "LoadQuotaEntryFromCache: ADJUSTED TO: sFolderPath=%s", Z(sCut));
  return sCut;
}

// Step 7: every target stays inside its folder, and a quota needs a local
// folder, whose usage entry is then loaded (a failed load is logged and
// left in the error pair; the view is still usable, and the quota file
// system refuses growth under that key until a load succeeds).
bool CheckTarget(const QzHomeConnTarget& t, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) {
  TavWriteFsLogFmtA(pCallbacks, 5, "QzStuffHomeFsForServerTop: target_conn=%s", Z(t.StrA()));
  if (HasParentComponent(t.TargetUrl)) {
    err = TavTErr_AccessDenied;
    sErr = "Home target path leaves its folder: " + t.TargetUrl;
    return false;
  }
  if (t.QuotaBytes <= 0) return true;
  const bool bFileUrl = strncasecmp(t.TargetUrl.GetRawString(), "file://", 7) == 0;
  const bool bStorage = t.FrUserId == "storage";
  if (!bFileUrl)
    return Fail(err, sErr, (bStorage ? "Bad Storage URL: " : "Bad URL for Quota: ") + t.TargetUrl);
  CStr sFolder = QzConvertFileUrlToFilePath(t.TargetUrl);
  while (sFolder.GetLength() > 1 && sFolder[sFolder.GetLength() - 1] == '/')
    sFolder.Truncate(sFolder.GetLength() - 1);
  if (bStorage) {
    TavWriteFsLogFmtA(pCallbacks, 2,
                      "LoadQuotaEntryFromCache: m_sQuotaStorageKey=%s sFolderPath=%s",
                      Z(t.QuotaStorageKey), Z(sFolder));
    sFolder = StorageQuotaFolder(sFolder, pCallbacks);
  }
  QzServerQuotaUsageEntry* pEntry = nullptr;
  if (g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(t.QuotaStorageKey, sFolder, false, pEntry,
                                                     pCallbacks, err, sErr)) {
    TavWriteFsLogFmtA(pCallbacks, 2, "LoadQuotaEntryFromCache: key=%s sCacheFilePath=%s",
                      Z(t.QuotaStorageKey), Z(pEntry->m_sCacheFilePath));
  } else {
    TavWriteFsLogFmtA(pCallbacks, 2, "LoadQuotaEntryFromCache: key=%s: Load ERR: %s",
                      Z(t.QuotaStorageKey), Z(sErr));
  }
  return true;
}

// Steps 4 and 5: the daemon's targets, or the whole server for an
// administrator. `bDone` when the call ends here with success.
bool NoGrants(const QzServAccount& acct, bool bOwn, QmServerFolderGrants& g,
              ICopyCallbacks* pCallbacks, bool& bDone, TavTermErr& err, CStr& sErr) {
  bDone = false;
  if (g_pAppendServerHomeTargets != nullptr) {
    const size_t nBefore = g.Targets.GetCount();
    if (!g_pAppendServerHomeTargets(acct, g.Targets, pCallbacks, err, sErr)) {
      sErr = "Cannot load dynamic server home folders: " + sErr;
      return false;
    }
    if (g.Targets.GetCount() != nBefore) {
      g.ServerTopMode = false;
      return true;
    }
  }
  if (bOwn) return true;
  if (!acct.IsAdmin) {
    return Fail(err, sErr,
                "Limited (Home) user cannot connect to Server Root Folder: " + acct.UserID);
  }
  TavWriteFsLogFmtA(pCallbacks, 5,
                    "QzStuffHomeFsForServerTop: Show Everything: user_acct.m_sSysUserId=%s",
                    Z(acct.SysUserID));
  g.ServerTopMode = true;
  bDone = true;
  return true;
}

}  // namespace

bool QzStuffHomeFsForServerTop(const QzServAccount& acct, bool bStorageMode,
                               bool bCheckMappedFolders, QmServerFolderGrants* pGrants,
                               ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (pGrants == nullptr) return Fail(err, sErr, "QzStuffHomeFsForServerTop: no grants record");
  QmServerFolderGrants& g = *pGrants;
  g.Targets.RemoveAll();
  bool bOwn = false;
  AddHomeFolder(acct, g, pCallbacks, bOwn);
  if (!AddHomeMapping(acct, bCheckMappedFolders, g, pCallbacks, bOwn, err, sErr)) return false;
  if (g.Grants.IsEmpty()) {
    bool bDone = false;
    if (!NoGrants(acct, bOwn, g, pCallbacks, bDone, err, sErr)) return false;
    if (bDone) return true;
  } else if (!TakeGrants(bStorageMode, g, pCallbacks, err, sErr)) {
    return false;
  }
  for (size_t i = 0; i < g.Targets.GetCount(); ++i) {
    if (!CheckTarget(g.Targets[i], pCallbacks, err, sErr)) return false;
  }
  return true;
}
