// zm-file-handles.cpp: the open-file set of a mount point (see
// zm-file-handles.h).
#include "mounter/zm-file-handles.h"

#include "backends/cache/cache-diagnose.h"
#include "mounter/zm-mount-point-state.h"
#include "mounter/zm-mount-worker.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

uint64_t CZemoFileHandleSet::Add(const ZemoFileHandle& handle) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::Add");
  const uint64_t nId = ++m_lastId;
  m_handles[nId] = handle;
  return nId;
}

bool CZemoFileHandleSet::Remove(uint64_t nId) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::Remove");
  if (m_handles.erase(nId) == 0) return false;
  if (m_handles.empty()) m_lastId = 0;
  return true;
}

void CZemoFileHandleSet::RemoveAll() {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::RemoveAll");
  m_handles.clear();
  m_lastId = 0;
}

size_t CZemoFileHandleSet::GetCount() {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::GetCount");
  return m_handles.size();
}

bool CZemoFileHandleSet::FindByID(uint64_t nId, ZemoFileHandle& out) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::FindByID");
  auto it = m_handles.find(nId);
  if (it == m_handles.end()) return false;
  out = it->second;
  return true;
}

bool CZemoFileHandleSet::ContainsID(uint64_t nId) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::Contains");
  return m_handles.count(nId) != 0;
}

bool CZemoFileHandleSet::AdjustFileBusyCountByID(uint64_t nId, int64_t nDelta) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::UpdateHandleByID");
  auto it = m_handles.find(nId);
  if (it == m_handles.end()) return false;
  it->second.m_busyCount += nDelta;
  return true;
}

bool CZemoFileHandleSet::SetToReopenByID(uint64_t nId, bool bReopen) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::UpdateHandleByID");
  auto it = m_handles.find(nId);
  if (it == m_handles.end()) return false;
  it->second.m_bReopen = bReopen;
  return true;
}

bool CZemoFileHandleSet::FindFirstBusyHandle(ZemoFileHandle& out) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::FindFirstBusyHandle");
  for (const auto& kv : m_handles)
    if (kv.second.m_busyCount != 0) {
      out = kv.second;
      return true;
    }
  return false;
}

void CZemoFileHandleSet::CloseAllFilesForSleep(ZemoMountWorker* pWorkers, int nCount,
                                               CQztpDiagnose* pDiagnose) {
  QzCritSecLock lock(m_cs, "CZemoFileHandleSet::CloseAllFilesForSleep");
  for (int i = 0; i < nCount; i++) CloseAllWorkerFilesForSleepUnsafe(pWorkers[i], i, pDiagnose);
}

void CZemoFileHandleSet::CloseAllWorkerFilesForSleepUnsafe(ZemoMountWorker& worker, int nIndex,
                                                           CQztpDiagnose* pDiagnose) {
  TAV_SOFTASSERT(m_cs.IsLocked());
  QzCritSecLock lock(worker.m_worker_cs, "CloseAllFilesForSleep");
  for (auto& kv : m_handles) {
    ZemoFileHandle& h = kv.second;
    if (h.m_nKind != 1 || h.m_wkrIndex < 0 || h.m_wkrIndex != nIndex || h.m_bReopen) continue;
    ZmMountLog("Sleep mount point: m_sFilePath=%s fs_ix=%d\n", h.m_sFilePath.GetRawString(),
               nIndex);
    if (pDiagnose != nullptr) pDiagnose->sleepMountPoint("Sleep mount point - close " + h.m_sFilePath);
    TavTermErr err;
    CStr sErr;
    worker.GetFS()->CloseFile(h.m_descr, err, sErr);
    h.m_bReopen = true;
  }
}

void CZemoFileHandleSet::TraceOpenedFiles() { QzCritSecLock lock(m_cs, "TraceOpenedFiles"); }

CActiveFileHandleFromStack::~CActiveFileHandleFromStack() {
  if (m_pfileHandle == nullptr) return;
  if (m_pcs != nullptr) {
    QzCritSecLock lock(*m_pcs, "~CActiveFileHandleFromStack");
    m_pfileHandle->m_busyCount--;
  } else {
    m_pfileHandle->m_busyCount--;
  }
}

void CActiveFileHandleFromStack::AssignInStack(ZemoFileHandle* pHandle,
                                               QzAutoCriticalSection* pcs) {
  TAV_SOFTASSERT(!m_pcs);
  TAV_SOFTASSERT(!m_pfileHandle);
  if (m_pcs != nullptr || m_pfileHandle != nullptr) return;
  m_pfileHandle = pHandle;
  m_pcs = pcs;
  m_pfileHandle->m_busyCount++;
}

CActiveFileHandleFromSet::~CActiveFileHandleFromSet() {
  if (m_pSet != nullptr) m_pSet->AdjustFileBusyCountByID(m_nId, -1);
}

bool CActiveFileHandleFromSet::AssignInSet(CZemoFileHandleSet* pSet, uint64_t nId) {
  TAV_SOFTASSERT(!m_pSet);
  if (m_pSet != nullptr) return false;
  if (!pSet->AdjustFileBusyCountByID(nId, 1)) return false;
  m_pSet = pSet;
  m_nId = nId;
  return true;
}
