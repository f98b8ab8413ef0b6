// zm-mount-lookups.cpp: lookups over the mounted servers, control of
// mount points, the state snapshot, folders shared with the user, and the
// preparation of the mount root (see zm-mounted-servers.h).
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "mounter/mounter-driver.h"
#include "mounter/zm-mount-names.h"
#include "mounter/zm-mounted-servers.h"
#include "portable/files/tav-mount.h"
#include "portable/files/tav-temp-path.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

}  // namespace

// --- folders shared with the user ----------------------------------------------------

CStr ZemoComputeFolderGrantMountPointUrl(const CStr& sToUser, const CStr& sToComp,
                                         const CStr& sWord) {
  CStr sName = sToComp, sPath;
  const int n = sToComp.Find('/');
  if (n >= 0) {
    sName = sToComp.Left(n);
    sPath = sToComp.Mid(n);
  }
  CStr s;
  s.Format("qztps://%s.%s.%s", sName.GetRawString(), sToUser.GetRawString(), sWord.GetRawString());
  return s + sPath;
}

ZemoMountedServer* ZemoFindSharedWithMeFolderByNewName(const CStr& sName) {
  for (auto& kv : g_ListedServers)
    if (kv.second->m_eKind == 2 && kv.second->m_sNewName == sName) return kv.second.get();
  return nullptr;
}

bool ZemoIsSharedWithMeFolderBeingRenamed(const CStr& sUrl) {
  ZemoMountedServer* p = nullptr;
  ZemoFindMountPointOrServer(sUrl, nullptr, &p);
  return p != nullptr && p->IsBeingRenamed();
}

bool ZemoIsSharedWithMeFolderBeingRemoved(const CStr& sUrl) {
  ZemoMountedServer* p = nullptr;
  ZemoFindMountPointOrServer(sUrl, nullptr, &p);
  return p != nullptr && p->IsRemovalStarted();
}

// --- lookups ------------------------------------------------------------------------------

CStr ZemoTrimUrlToServerRoot(const CStr& sUrl) {
  const int n = sUrl.Find("//");
  if (n < 0) return sUrl;
  const int nSlash = sUrl.Find('/', n + 2);
  return nSlash < 0 ? sUrl : sUrl.Left(nSlash);
}

bool ZemoFindMountPointOrServer(const CStr& sUrl, ZemoMountPoint** ppMp,
                                ZemoMountedServer** ppServer) {
  if (ppMp != nullptr) *ppMp = nullptr;
  if (ppServer != nullptr) *ppServer = nullptr;
  // Servers are keyed by their URL, which may end in "/".
  auto it = g_ListedServers.find(Key(ZemoTrimUrlToServerRoot(sUrl)));
  if (it == g_ListedServers.end())
    it = g_ListedServers.find(Key(ZemoTrimUrlToServerRoot(sUrl) + "/"));
  if (it == g_ListedServers.end()) return false;
  if (ppServer != nullptr) *ppServer = it->second.get();
  auto mp = it->second->m_mountPoints.find(Key(sUrl));
  if (mp == it->second->m_mountPoints.end()) return false;
  if (ppMp != nullptr) *ppMp = mp->second.get();
  return true;
}

bool ZemoFindMountPointOrServerNoCase(const CStr& sUrl, ZemoMountPoint** ppMp,
                                      ZemoMountedServer** ppServer) {
  const bool bFound = ZemoFindMountPointOrServer(sUrl, ppMp, ppServer);
  if (bFound || ppMp == nullptr) return bFound;
  for (auto& kv : g_ListedServers) {
    ZemoMountedServer& srv = *kv.second;
    if (srv.m_sUrl.GetLength() != sUrl.GetLength() ||
        strcasecmp(srv.m_sUrl.GetRawString(), sUrl.GetRawString()) != 0)
      continue;
    for (auto& m : srv.m_mountPoints)
      if (m.second->GetStatus() != eZmMsOffline) {
        *ppMp = m.second.get();
        if (ppServer != nullptr) *ppServer = &srv;
        return true;
      }
  }
  return false;
}

bool ZemoFindMountPointUrlWithName(const CStr& sName, CStr& sUrl) {
  for (auto& kv : g_ListedServers)
    for (auto& m : kv.second->m_mountPoints)
      if (m.second->m_sMountFolderName == sName) {
        sUrl = m.second->m_conn.m_sUrlA;
        return true;
      }
  return false;
}

bool ZemoFindMountPointWithLocalPath(const CStr& sLocalPath, CStr& sUrl, CStr& sServerPath) {
  CStr sPath = sLocalPath;
  sPath.Replace('\\', '/');
  for (auto& kv : g_ListedServers)
    for (auto& m : kv.second->m_mountPoints) {
      const CStr sFolder = m.second->MountFolder();
      const int n = sFolder.GetLength();
      if (n == 0 || sPath.Left(n) != sFolder || (sPath.GetLength() > n && sPath[n] != '/'))
        continue;
      sServerPath = ZmTransPathA(sPath.Mid(n));
      sUrl = m.second->m_conn.m_sUrlA;
      return true;
    }
  return false;
}

bool ZmGetLocalPathForServerPath(const CStr& sUrl, const CStr& sServerPath, CStr& sLocal,
                                 TavTermErr& err, CStr& sErr) {
  ZemoMountPoint* mp = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &mp, nullptr) || mp->MountFolder().IsEmpty()) {
    err = static_cast<TavErrType>(17);
    sErr.Format("Cannot get mount point for: %s", sUrl.GetRawString());
    return false;
  }
  {
    QzCritSecLock ref(mp->m_refFS.m_qzsp_ref_cs, "ZmGetLocalPathForServerPath");
    CFileInfo info;
    if (mp->m_refFS.m_p && mp->m_refFS.m_p->IsConnected() &&
        !mp->m_refFS.m_p->GetInfo(sServerPath, info, err, sErr)) {
      sErr += " " + sServerPath;
      return false;
    }
  }
  sLocal = mp->MountFolder() + mp->ConvertToMountedLocalPath(sServerPath);
  return true;
}

bool ZemoHaveMountStatusesChanged(const char* pszTag, const std::map<std::string, int32_t>& saved) {
  const std::string sTag = pszTag;
  if (!g_ListedServersCS.TryLock((sTag + " - TryLock").c_str())) {
    ZmMountLog(
        "%s: TryLock failed for g_ListedServersCS, there is a blocking process: review, "
        "cleaning, etc.",
        pszTag);
    return false;
  }
  bool bChanged = false;
  for (auto& kv : g_ListedServers) {
    if (g_bZmShuttingDown || bChanged) break;
    ZemoMountedServer& srv = *kv.second;
    QzCritSecLock lock(srv.m_server_cs, "ZemoHaveMountStatusesChanged - m_server_cs");
    if (!srv.m_bListed) continue;
    for (auto& m : srv.m_mountPoints) {
      auto it = saved.find(Key(m.second->m_conn.m_sUrlA));
      if (it != saved.end() && it->second != m.second->GetStatus()) bChanged = true;
    }
  }
  g_ListedServersCS.Unlock();
  return bChanged;
}

// --- control ------------------------------------------------------------------------------

void ZemoForcedUnmount(const std::vector<CStr>& urls) {
  for (const CStr& sUrl : urls) {
    ZemoMountPoint* mp = nullptr;
    if (!ZemoFindMountPointOrServer(sUrl, &mp, nullptr)) {
      ZmMountLog("ZemoForcedUnmount %s not found", sUrl.GetRawString());
      continue;
    }
    ZmMountLog("ZemoForcedUnmount %s", sUrl.GetRawString());
    TavTermErr err;
    CStr sErr;
    mp->StartUnmountDrive(true, err, sErr);
  }
}

void SleepMountPoint(const CStr& sUrl) {
  ZemoMountPoint* mp = nullptr;
  if (ZemoFindMountPointOrServer(sUrl, &mp, nullptr)) mp->ForceSleep();
}

void ReadAheadRestart(const CStr& sUrl) {
  ZemoMountPoint* mp = nullptr;
  if (ZemoFindMountPointOrServer(sUrl, &mp, nullptr)) mp->ReadAheadRestart();
}

void ZemoForceWait(const CStr& sUrl, int nSeconds) {
  ZemoMountPoint* mp = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &mp, nullptr)) {
    ZmMountLog("ZemoForceWait %s not found", sUrl.GetRawString());
    return;
  }
  mp->m_softHangSeconds += nSeconds;
  ZmMountLog("ZemoForceWait %s new timeout %i", sUrl.GetRawString(),
             static_cast<int>(mp->m_softHangSeconds));
}

void ZemoTraceMounts() {
  QzCritSecLock list(g_ListedServersCS, "ZemoTraceMounts");
  for (auto& kv : g_ListedServers) {
    QzCritSecLock lock(kv.second->m_server_cs, "ZemoTraceMounts");
    for (auto& m : kv.second->m_mountPoints)
      ZmMountLog("%s m_mount_status=%i", m.second->m_conn.m_sUrlA.GetRawString(),
                 m.second->GetStatus());
  }
}

bool ZemoIsRemoteMountPointListed(const QztpProduct& product, const QzAccountInfo& acct) {
  const CStr sThis = ZemoTrimUrlToServerRoot(ThisComputerUrl(product, acct));
  for (auto& kv : g_ListedServers) {
    if (!sThis.IsEmpty() && ZemoTrimUrlToServerRoot(kv.second->m_sUrl) == sThis) continue;
    for (auto& m : kv.second->m_mountPoints)
      if (m.second->GetStatus() > eZmMsOffline) return true;
  }
  return false;
}

void RefreshMountPointWithPath(const CStr& sLocalPath) {
  CStr sUrl, sServerPath;
  if (!ZemoFindMountPointWithLocalPath(sLocalPath, sUrl, sServerPath)) {
    ZmMountLog("cannot find mount point for local path %s", sLocalPath.GetRawString());
    return;
  }
  ZemoMountPoint* mp = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &mp, nullptr)) {
    ZmMountLog("cannot find mount point for local url %s", sUrl.GetRawString());
    return;
  }
  const CStr sFolder =
      sServerPath.GetLength() > 0 && sServerPath[0] == '/' ? sServerPath : "/" + sServerPath;
  mp->m_cacheData.invalidateCacheFolder(sFolder);
  mp->Volume().cacheData().invalidateCacheFolder(sFolder);
}

uint64_t ZemoSpeedMeasure(const CStr& sUrl, const CStr& sPath) {
  ZemoMountPoint* mp = nullptr;
  return ZemoFindMountPointOrServer(sUrl, &mp, nullptr) ? mp->SpeedMeasure(sPath) : 0;
}

bool ZemoListMountPointsDiagnose(std::map<std::string, CStr>& out) {
  QzCritSecLock list(g_ListedServersCS, "ZemoListMountPointsDiagnose");
  for (auto& kv : g_ListedServers)
    for (auto& m : kv.second->m_mountPoints)
      if (m.second->GetStatus() == eZmMsMounted) {
        CStr sText;
        m.second->m_diagnose.updateDiagnose(sText);
        out[Key(m.second->m_conn.m_sUrlA)] = sText;
      }
  return true;
}

bool ZemoMountPointDiagnose(const CStr& sUrl, CStr& sText) {
  QzCritSecLock list(g_ListedServersCS, "ZemoMountPointDiagnose");
  for (auto& kv : g_ListedServers)
    for (auto& m : kv.second->m_mountPoints)
      if (m.second->GetStatus() == eZmMsMounted && m.second->m_conn.m_sUrlA == sUrl) {
        m.second->m_diagnose.updateDiagnose(sText);
        return true;
      }
  return false;
}

bool ZemoGenClientState(CZemoMounterState& state, TavTermErr&, CStr&) {
  QzCritSecLock list(g_ListedServersCS, "ZemoGenClientState");
  state.m_servers.clear();
  for (auto& kv : g_ListedServers) {
    ZemoMountedServer& srv = *kv.second;
    ZmMountPointState& st = state.m_servers[Key(srv.m_sUrl)];
    const int nDot = srv.m_sName.Find('.');
    st.m_sName = nDot >= 0 ? srv.m_sName.Left(nDot) : srv.m_sName;
    if (srv.m_product.m_sProductWordA != g_zemoProduct.m_sProductWordA) st.m_sName += " (Quorvane)";
    st.m_nStatus = eZmMsOffline;
    for (auto& m : srv.m_mountPoints) {
      st.m_nStatus = m.second->GetStatus();
      ZmMountLog("SaveClientState: comp=%s mp=%s m_mount_state=%d", srv.m_sName.GetRawString(),
                 m.second->m_sMountFolderName.GetRawString(), st.m_nStatus);
    }
  }
  return true;
}

void ZemoUnmountAllServers() {
  QzCritSecLock list(g_ListedServersCS, "ZemoUnmountAllServers");
  for (auto& kv : g_ListedServers) {
    QzCritSecLock lock(kv.second->m_server_cs, "ZemoUnmountAllServers");
    TavTermErr err;
    CStr sErr;
    kv.second->StartUnmountServer(true, err, sErr);
    kv.second->WaitUnmountServer(err, sErr);
  }
}

// --- the mount root ----------------------------------------------------------------------

namespace {

// The mount folders of the system.
std::set<std::string> MountedPaths() {
  std::set<std::string> out;
  TAV::CTavList<CMTabEntry> list;
  CStr sErr;
  TavGetMTab(list, sErr);
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
    out.insert(Key(list.GetNext(pos).m_sDir));
  return out;
}

}  // namespace

bool ZemoInitMounter(ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  CStr sRoot;
  if (!ZmGetMountFolderRoot(sRoot, err, sErr)) {
    ZmMountLog("cannot get the root zemo mount folder%s", sErr.GetRawString());
    return true;
  }
  if (mkdir(sRoot.GetRawString(), 0755) != 0 && errno != EEXIST)
    ZmMountLog("Cannot create Zemo mount folder: %s", strerror(errno));
  const std::set<std::string> mounted = MountedPaths();
  const std::string sTop = sRoot.GetRawString();
  DIR* d = opendir(sTop.c_str());
  if (d == nullptr) {
    ZmMountLog("cannot list zemo mount folder: %s", strerror(errno));
    return true;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 &&
        strcasecmp(e->d_name, "UserData") != 0)
      names.push_back(e->d_name);
  closedir(d);
  for (const std::string& sName : names) {
    const std::string sPath = sTop + "/" + sName;
    // A live mount is never touched, nor anything below it.
    if (mounted.count(sPath) != 0) continue;
    // Only a mount folder this system made is ever removed or moved; a
    // file, link or folder of the user's stays where it is.
    if (!ZmIsOwnMountFolder(CStr(sPath.c_str()))) {
      ZmMountLog("left in the zemo mount folder, not made by Zemo: %s", sPath.c_str());
      continue;
    }
    if (rmdir(sPath.c_str()) == 0) continue;
    // What a user stored in a stale mount folder survives under UserData.
    ZmMountLog("cannot delete zemo mount folder: %s: %s", sPath.c_str(), strerror(errno));
    const std::string sUserData = sTop + "/UserData";
    if (mkdir(sUserData.c_str(), 0755) != 0 && errno != EEXIST) {
      ZmMountLog("cannot create folder for user data: %s", strerror(errno));
      continue;
    }
    CStr sTo, s2;
    TavTermErr e2;
    QzGetTempFileInFolderPath(sUserData.c_str(), sName.c_str(), sTo, e2, s2);
    if (rename(sPath.c_str(), sTo.GetRawString()) != 0)
      ZmMountLog("cannot move to user data folder: %s", strerror(errno));
  }
  // Then the stale volumes of ours whose process is gone (skipped above,
  // being mounts) are unmounted and their folders tidied.
  TavTermErr e2;
  CStr s2;
  if (!kextCleanupOldPoints(false, e2, s2, false)) ZmMountLog("%s", s2.GetRawString());
  return true;
}
