// zm-mounter-cache.cpp: the cache folder, its cleanup and its quota for
// every mount point (see zm-mounted-servers.h).
//
// The cache functions of backends/cache name folders without their leading
// "/" (they put it back); the options hold absolute paths.
#include "backends/cache/cache-file-sys.h"
#include "mounter/qzsp-mounter-fs.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-hooks.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr WithoutLeadingSlash(const CStr& s) { return s.GetLength() > 0 && s[0] == '/' ? s.Mid(1) : s; }

}  // namespace

CStr ZemoGetCacheFolderPath() {
  const CStr s = ZmProgramOptions().m_sCachePath;
  return s.IsEmpty() ? CQzspMounterFileSystem::defaultCachePath() : s;
}

int ZemoChangeCache(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  ZemoProgramOptions opts = ZmProgramOptions();
  if (sPath.IsEmpty() && opts.m_sCachePath.IsEmpty()) return 1;
  const CStr sWanted = sPath.IsEmpty() ? CStr() : "/" + WithoutLeadingSlash(sPath);
  const CStr sCurrent =
      opts.m_sCachePath.IsEmpty() ? CStr() : "/" + WithoutLeadingSlash(opts.m_sCachePath);
  CStr sChosen;
  if (!CCacheFileSys::selectCachePath(sWanted, sCurrent, sChosen, err, sErr)) {
    ZmMountLog("ZemoChangeCache: could not determine best diskL err=%s", sErr.GetRawString());
    return 0;
  }
  ZmMountLog("ZemoChangeCache: will use %s", sChosen.GetRawString());
  sChosen = "/" + WithoutLeadingSlash(sChosen);
  if (sChosen == sCurrent) return 1;
  opts.m_sCachePath = sChosen;
  // The new disk's speed is measured before the cache next uses it.
  opts.m_llCacheSpeed = -1;
  ZmPutProgramOptions(opts);
  g_bAccelerateServerReview = true;
  return 2;
}

bool ZemoCleanupCache(CleanupZemoCacheParam& param, TavTermErr& err, CStr& sErr) {
  const CStr sRoot = WithoutLeadingSlash(ZemoGetCacheFolderPath());
  if (param.m_bAll &&
      !CCacheFileSysData::CalcUsedSpace(sRoot, param.m_nFiles, param.m_llBytes, err, sErr))
    return false;
  const bool bOk =
      CCacheFileSysData::cleanOldComputers(sRoot, param.m_bAll, &g_Zemoprogress, err, sErr);
  if (param.m_bAll) g_bAccelerateServerReview = true;
  return bOk;
}

bool ZemoChangeQuota(uint32_t nMiB, TavTermErr&, CStr&) {
  ZemoProgramOptions opts = ZmProgramOptions();
  if (nMiB == opts.m_nCacheSize) return true;
  for (auto& kv : g_ListedServers)
    for (auto& m : kv.second->m_mountPoints) {
      QzCritSecLock lock(m.second->m_mount_point_cs, "ZemoChangeQuota");
      // The mount point's own cache data and its volume's.
      for (CCacheFileSysData* p : {&m.second->m_cacheData, &m.second->Volume().cacheData()}) {
        TavTermErr e;
        CStr s;
        if (!p->SetQuota(static_cast<uint64_t>(nMiB) << 20, e, s))
          ZmMountLog("mounted.m_cacheData.SetQuota: err=%s", s.GetRawString());
      }
    }
  opts.m_nCacheSize = nMiB;
  ZmPutProgramOptions(opts);
  return true;
}
