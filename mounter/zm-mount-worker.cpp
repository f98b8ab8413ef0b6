// zm-mount-worker.cpp: one worker connection of a mount point (see
// zm-mount-worker.h).
#include "mounter/zm-mount-worker.h"

#include "mounter/qzsp-mounter-fs.h"
#include "mounter/zm-mount-point-base.h"
#include "mounter/zm-mounter-hooks.h"
#include "portable/files/tav-folder-make.h"

using CStr = TAV::CStringT<char>;

// Keeps one session to the server with an optional cache front over it, and sends listings and
// reads to whichever of the two is active. Connect swaps in a clone of the mount point's reference
// file system and then builds the front on top of it. The front points at that file system, so it
// is reset and freed first. The cache option is read once here; later changes come through
// SetCachingEnabled.
ZemoMountWorker::ZemoMountWorker() : m_bCachingDisabled(ZmProgramOptions().m_bDisableCache ? 1 : 0) {}

ZemoMountWorker::~ZemoMountWorker() {
  Disconnect();
  m_descrPaths.clear();
  m_waiters.clear();
}

void ZemoMountWorker::CreateFS() {
  if (!m_bCachingDisabled && !m_cacheFS) m_cacheFS = std::make_unique<CCacheFileSys>();
  if (!m_qzspFS) m_qzspFS = std::make_unique<QzspFileSys>();
}

void ZemoMountWorker::InitFS() {
  if (!m_bCachingDisabled && m_cacheFS) m_cacheFS->InitFS(false);
  if (m_qzspFS) m_qzspFS->InitFS(false);
}

void ZemoMountWorker::FreeFS() {
  // The front goes first: it points at the protocol file system.
  m_cacheFS.reset();
  m_qzspFS.reset();
}

QzFileSys* ZemoMountWorker::GetFS() {
  CreateFS();
  if (m_bCachingDisabled) return m_qzspFS.get();
  return m_cacheFS.get();
}

QzspFileSys* ZemoMountWorker::GetQzspFileSys() {
  CreateFS();
  return m_qzspFS.get();
}

void ZemoMountWorker::SetCachingEnabled(bool bEnabled) {
  const int32_t nDisabled = bEnabled ? 0 : 1;
  if (nDisabled == m_bCachingDisabled) return;
  // Disconnect must run under the old flag: InitFS skips the front once caching counts as
  // disabled.
  Disconnect();
  m_bCachingDisabled = nDisabled;
}

// Only the protocol session counts; the front's own state is not asked, even with caching on.
bool ZemoMountWorker::IsConnected() { return m_qzspFS && m_qzspFS->IsConnected(); }

void ZemoMountWorker::ForceStop(const CStr& sReason) {
  if (!m_bCachingDisabled && m_cacheFS) m_cacheFS->ForceStop(sReason);
  if (m_qzspFS) m_qzspFS->ForceStop(sReason);
}

bool ZemoMountWorker::ListDir(const CStr& sPath, bool bComplete, TAV::CTavList<CFileInfo>& list,
                              bool& bCompleteOut, TavTermErr& err, CStr& sErr) {
  if (m_bCachingDisabled ? !m_qzspFS : !m_cacheFS) {
    TAV_ASSERT_EX(false, 0, m_bCachingDisabled ? "m_qzspFS.m_p" : "m_cacheFS.m_p", 0);
    err = TavTErr_Failure;
    sErr = "cannot list dir, FS was not created";
    return false;
  }
  // Without the front, bComplete is not used and bCompleteOut keeps the caller's value.
  if (m_bCachingDisabled) return m_qzspFS->ListDir(sPath, false, list, err, sErr);
  return m_cacheFS->ListDir(sPath, bComplete, list, bCompleteOut, err, sErr);
}

bool ZemoMountWorker::ReadBufPosn(uint64_t nDescr, uint64_t nPos, uint8_t* pBuf, uint32_t nLen,
                                  uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  QzFileSys* p = m_bCachingDisabled ? static_cast<QzFileSys*>(m_qzspFS.get()) : m_cacheFS.get();
  if (p == nullptr) {
    err = TavTErr_Failure;
    sErr = "cannot read buf, FS was not created";
    return false;
  }
  return p->ReadBufPosn(nDescr, nPos, pBuf, nLen, nRead, err, sErr);
}

uint64_t ZemoMountWorker::GetNewDescr(const CStr& sPath) {
  // Counts the handles bound to this worker, so each descriptor needs exactly one ReleaseDescr,
  // which lowers the count without checking the number.
  m_stickyCounter++;
  const uint64_t n = m_descrs.GetNewDescr();
  m_descrPaths[n] = sPath;
  return n;
}

void ZemoMountWorker::ReleaseDescr(uint64_t nDescr) {
  m_stickyCounter--;
  m_descrs.ReleaseDescr(nDescr);
  m_descrPaths.erase(nDescr);
}

bool ZemoMountWorker::Connect(ZemoMountPointBase& mp, int, QzCritSecLock& lock,
                              TavTermErr& err, CStr& sErr) {
  CreateFS();
  TAV_SOFTASSERT(m_bBusy);
  // The clone is made without the lock, so m_bBusy must stay set to keep other requests off the
  // worker meanwhile. The lock is taken again before the first return, as the caller still expects
  // to hold it.
  lock.Unlock("ZemoMountWorker::Connect");
  // The front points at the old protocol file system: both go.
  if (m_cacheFS) m_cacheFS->InitFS(false);
  m_qzspFS.reset();
  std::unique_ptr<QzFileSys> pClone(mp.fileSystemClone(err, sErr));
  lock.Lock("ZemoMountWorker::Connect");
  TAV_SOFTASSERT(m_bBusy);
  if (!pClone) return false;
  // The type is checked while pClone still owns the object, so a clone of the wrong type is
  // deleted on return.
  if (dynamic_cast<QzspFileSys*>(pClone.get()) == nullptr) {
    err = TavTErr_Failure;
    sErr = "the clone is not a protocol file system";
    return false;
  }
  m_qzspFS.reset(static_cast<QzspFileSys*>(pClone.release()));
  if (m_bCachingDisabled) return true;
  const ZemoProgramOptions opts = ZmProgramOptions();
  const CStr sRoot =
      opts.m_sCachePath.IsEmpty() ? CQzspMounterFileSystem::defaultCachePath() : opts.m_sCachePath;
  const CStr sFolder = sRoot + "/" + mp.m_sCacheName;
  if (!QzCreateFolderPath(sRoot, 2147484141u, err, sErr)) {
    Disconnect();
    return false;
  }
  CreateFS();
  // The size is widened to 64 bits before it is multiplied: 4096 times 1048576 is 4294967296, one
  // more than 32 bits can hold.
  m_cacheFS->InitCacheFileSys(mp.m_cacheData, m_qzspFS.get(), &mp, mp.GetNotifyChanges(), sFolder,
                              static_cast<uint64_t>(opts.m_nCacheSize) * 1048576u,
                              static_cast<uint64_t>(opts.m_llCacheSpeed), &mp.m_diagnose);
  QzFolderCoords coords;
  coords.conn = mp.m_conn;
  if (!m_cacheFS->ConnectFS(coords, mp.m_pCallbacks, err, sErr)) {
    Disconnect();
    return false;
  }
  return true;
}
