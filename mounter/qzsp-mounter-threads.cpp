// qzsp-mounter-threads.cpp: the per-thread file systems of the
// remote-computer mounter (a cache front per serving thread, each
// worker's over its own clone of the reference file system) and the
// clone sessions of the transfer protocol.
#include <chrono>

#include "mounter/qzsp-mounter-fs.h"
#include "portable/sys/tav-tick.h"

using CStr = CMounterFileSystem::CStr;

int CQzspMounterFileSystem::fileSystem(CCacheFileSys*& pFs, TavTermErr& err, CStr& sErr) {
  const int64_t t = TavGetCurrThreadId();
  pFs = nullptr;
  QzCritSecLock lock(m_cs, "fileSystem");
  m_diagnose.sleepMountPoint("");
  auto it = m_cacheFileSys.find(t);
  if (it != m_cacheFileSys.end()) {
    pFs = it->second.get();
    return 0;
  }
  QzFolderCoords coords;
  coords.conn = m_connInfo;
  QzFileSys* pRemote = nullptr;
  if (t != m_cacheDataOnlyThreadId) {
    lock.Unlock("fileSystem");
    std::unique_ptr<QzFileSys> pClone(fileSystemClone(err, sErr));
    lock.Lock("fileSystem");
    if (!pClone) {
      sErr = "filesystem: " + sErr;
      return QzToUnixErrorCode(err);
    }
    pRemote = pClone.get();
    m_qztpFileSys[t] = std::move(pClone);
  }
  auto pFront = std::make_unique<CCacheFileSys>();
  pFront->InitCacheFileSys(m_cacheData, pRemote, this, this, cachePath(), 20000000000ULL,
                           m_cacheSpeed, &m_diagnose);
  if (!pFront->ConnectFS(coords, &m_progress, err, sErr)) {
    m_qztpFileSys.erase(t);
    sErr = "filesystem: " + sErr;
    return QzToUnixErrorCode(err);
  }
  if (pRemote != nullptr) m_lastActivityTick = getTickCountInMilliSec();
  pFs = pFront.get();
  m_cacheFileSys[t] = std::move(pFront);
  return 0;
}

// Under `m_cs`: the files open on a front that is about to be freed are
// closed there (their data goes to the server) and put to sleep, so that
// they reopen on their next use instead of reaching a freed front.
void CQzspMounterFileSystem::sleepHandlesOn(const QzFileSys* pFront) {
  for (auto& kv : m_fileHandles) {
    SQzspFileHandle* h = kv.second;
    if (h->m_pFS != pFront || h->m_bAsleep) continue;
    putToSleep(h);
  }
}

void CQzspMounterFileSystem::destroyThread() {
  const int64_t t = TavGetCurrThreadId();
  QzCritSecLock lock(m_cs, "destroyThread");
  auto it = m_cacheFileSys.find(t);
  if (it != m_cacheFileSys.end()) {
    sleepHandlesOn(it->second.get());
    it->second->InitFS(false);
    m_cacheFileSys.erase(it);
  }
  auto itc = m_qztpFileSys.find(t);
  if (itc != m_qztpFileSys.end()) {
    itc->second->InitFS(false);
    m_qztpFileSys.erase(itc);
  }
}

// Under `m_cs` (or with no other thread left): every front first, then the
// clones they stand on.
void CQzspMounterFileSystem::dropThreadStacks() {
  for (auto& kv : m_cacheFileSys) sleepHandlesOn(kv.second.get());
  for (auto& kv : m_cacheFileSys) kv.second->InitFS(false);
  m_cacheFileSys.clear();
  for (auto& kv : m_qztpFileSys) kv.second->InitFS(false);
  m_qztpFileSys.clear();
}

QzFileSys* CQzspMounterFileSystem::fileSystemClone(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "fileSystem");
  QzFolderCoords coords;
  coords.conn = m_connInfo;
  if (!m_refFS.IsConnected()) {
    int nCmd = m_diagnose.commandEnter("connect fs", m_connInfo.m_sUrlA);
    auto t0 = std::chrono::steady_clock::now();
    bool bOk = m_refFS.ConnectFS(coords, &m_progress, err, sErr);
    if (std::chrono::steady_clock::now() - t0 >= std::chrono::seconds(4))
      printf("Connect File System Initial %s\n", m_connInfo.m_sUrlA.GetRawString());
    m_diagnose.commandLeave(nCmd);
    if (!bOk) return nullptr;
  }
  int nCmd = m_diagnose.commandEnter("clone fs", m_connInfo.m_sUrlA);
  QzFileSys* p = m_refFS.CloneToConnect(&m_progress, err, sErr);
  if (p != nullptr) static_cast<QzspFileSys*>(p)->m_pRefSession = this;
  m_diagnose.commandLeave(nCmd);
  lock.Unlock("fileSystem");
  if (p == nullptr) return nullptr;
  if (!p->ConnectCloned(coords, &m_progress, err, sErr)) {
    m_progress.cbLog(1, "Cannot ConnectCloned, error " + sErr, nullptr);
    delete p;
    return nullptr;
  }
  return p;
}

bool CQzspMounterFileSystem::NewCloneSession(QztpTransport* pTransport,
                                             QmArrangeConnectComputer& arrange, TavTermErr& err,
                                             CStr& sErr) {
  QzCritSecLock lock(m_refCs, "NewCloneSession");
  if (pTransport == static_cast<QztpTransport*>(&m_refFS)) {
    pTransport->m_pRefSession = this;
    err = TavTErr_Failure;
    sErr = "NewCloneSession: reference fs";
    return false;
  }
  if (!m_refFS.IsConnected()) {
    err = TavTErr_Failure;
    sErr = "NewCloneSession: no reference fs";
    return false;
  }
  bool bOk = m_refFS.NewCloneSessionTxn(arrange, err, sErr);
  pTransport->m_pRefSession = bOk ? this : nullptr;
  return bOk;
}

void CQzspMounterFileSystem::AnnounceReconnect(QztpTransport* pTransport, bool bStarting) {
  QzCritSecLock ref(m_refCs, "AnnounceReconnect");
  if (pTransport != static_cast<QztpTransport*>(&m_refFS)) return;
  QzCritSecLock lock(m_inCommandCs, "AnnounceReconnect");
  m_bReconnecting = bStarting;
  if (!bStarting)
    for (auto& kv : m_in_commands) kv.first->Reset();
}

bool CQzspMounterFileSystem::isReference(QztpTransport* pTransport) {
  QzCritSecLock ref(m_refCs, "isReference");
  return pTransport == static_cast<QztpTransport*>(&m_refFS);
}
