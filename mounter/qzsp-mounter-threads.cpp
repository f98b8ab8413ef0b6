// qzsp-mounter-threads.cpp: the per-thread file systems of the
// remote-computer mounter (a cache front per serving thread, each
// worker's over its own clone of the reference file system), the reader
// descriptors of read-only files on workers other than their opener, and
// the clone sessions of the transfer protocol.
#include <chrono>
#include <iterator>
#include <vector>

#include "mounter/mounter-names.h"
#include "mounter/qzsp-mounter-fs.h"
#include "portable/sys/tav-tick.h"

using CStr = CMounterFileSystem::CStr;

int CQzspMounterFileSystem::fileSystem(const CFrontUse&, CCacheFileSys*& pFs, TavTermErr& err,
                                       CStr& sErr) {
  const int64_t t = TavGetCurrThreadId();
  pFs = nullptr;
  QzCritSecLock lock(m_cs, "fileSystem");
  if (m_bDropping) {
    // A new front would connect the cache state while the sleep's last
    // front still disconnects it.
    lock.Unlock("fileSystem");
    waitUntil([&] {
      QzCritSecLock l(m_cs, "fileSystem");
      return m_bDropping;
    });
    lock.Lock("fileSystem");
    if (m_bDropping) {
      err = TavTErr_UserStop;
      sErr = "filesystem: the volume ends";
      return QzToUnixErrorCode(err);
    }
  }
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
    // A connection kept warm spares the worker the handshake and the login.
    std::unique_ptr<QzFileSys> pClone(takeWarmClone());
    if (!pClone) {
      m_progress.cbLog(3, "No connection kept warm for a worker: connecting one", nullptr);
      lock.Unlock("fileSystem");
      pClone.reset(fileSystemClone(err, sErr));
      lock.Lock("fileSystem");
    }
    if (!pClone) {
      sErr = "filesystem: " + sErr;
      return QzToUnixErrorCode(err);
    }
    pRemote = pClone.get();
    m_qztpFileSys[t] = std::move(pClone);
    warmConnections();  // the one taken is made again, for the next worker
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
// they reopen on their next use instead of reaching a freed front; reader
// descriptors on it are closed and forgotten (the next read opens anew).
void CQzspMounterFileSystem::sleepHandlesOn(const QzFileSys* pFront) {
  closeReadersOn(pFront);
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
    std::unique_ptr<QzFileSys> pClone = std::move(itc->second);
    m_qztpFileSys.erase(itc);
    // The connection stays warm for the worker that starts next (no other
    // thread ever used it: nothing of this thread's is left in it).
    if (keepWarm(pClone)) {
      m_progress.cbLog(3, "An idle worker ended; its connection is kept warm", nullptr);
    } else {
      pClone->InitFS(false);
      warmConnections();
    }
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
    warmConnections(1);  // after the volume's sleep: the workers' connections again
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

// Reader descriptors. A read-only handle is read on whichever worker the
// base hands its READs to (many at once for a reader with many requests
// in flight); a worker other than the opener reads through a descriptor
// of its own on its own front, so that each fetch from the server goes
// over that worker's connection. The descriptor lives until the handle
// closes; it is closed on its own worker (a front belongs to its
// thread), which the closing worker wakes and waits for.

bool CQzspMounterFileSystem::readsOnAnyWorker(void* handle) {
  return static_cast<const SQzspFileHandle*>(handle)->m_openMode == 520;
}

bool CQzspMounterFileSystem::readsAsReader(const SQzspFileHandle* h) {
  return h->m_openMode == 520 && h->m_thread != TavGetCurrThreadId();
}

bool CQzspMounterFileSystem::descriptorForRead(SQzspFileHandle* h, CCacheFileSys* pFs,
                                               uint64_t& nDescr, TavTermErr& err, CStr& sErr) {
  nDescr = h->m_nDescr;
  if (!readsAsReader(h)) return true;
  const int64_t t = TavGetCurrThreadId();
  CStr sPath;
  {
    QzCritSecLock lock(m_cs, "descriptorForRead");
    auto it = h->m_readers.find(t);
    if (it != h->m_readers.end() && it->second.m_pFS == pFs) {
      nDescr = it->second.m_nDescr;
      return true;
    }
    sPath = h->m_path;
    nDescr = m_nextDescr++;
  }
  CFileInfo info;
  if (!pFs->OpenFile(nDescr, ZmTransPath(sPath), 520, info, err, sErr)) return false;
  QzCritSecLock lock(m_cs, "descriptorForRead");
  h->m_readers[t] = SQzspReader{pFs, nDescr};
  return true;
}

void CQzspMounterFileSystem::closeReaders(SQzspFileHandle* h) {
  {
    QzCritSecLock lock(m_cs, "closeReaders");
    if (h->m_readers.empty()) return;
    for (auto& kv : h->m_readers) m_readerCloses[kv.first].push_back({kv.second, h});
    m_nReaderCloses += h->m_readers.size();
    h->m_readers.clear();
  }
  wakeWorkers();
  waitUntil([&] {
    QzCritSecLock lock(m_cs, "closeReaders");
    for (auto& kv : m_readerCloses)
      for (auto& c : kv.second)
        if (c.m_owner == h) return true;
    return false;
  });
}

// The entries stay listed until they are closed: the handle's close waits
// for exactly that.
void CQzspMounterFileSystem::workerTurn() {
  if (m_nReaderCloses.load(std::memory_order_relaxed) == 0) return;  // set before the wake
  CFrontUse use(*this);  // the fronts of the copied entries stay meanwhile
  const int64_t t = TavGetCurrThreadId();
  std::vector<SReaderClose> closes;
  {
    QzCritSecLock lock(m_cs, "workerTurn");
    auto it = m_readerCloses.find(t);
    if (it == m_readerCloses.end()) return;
    closes = it->second;
  }
  for (auto& c : closes) {
    TavTermErr err;
    CStr sWhy;
    CMacInCommandTimeout timeout(this, "close file", CStr());
    c.m_reader.m_pFS->CloseFile(c.m_reader.m_nDescr, err, sWhy);
  }
  {
    QzCritSecLock lock(m_cs, "workerTurn");
    auto it = m_readerCloses.find(t);
    if (it != m_readerCloses.end()) {
      auto& v = it->second;
      for (auto& c : closes) {
        for (auto i = v.begin(); i != v.end(); ++i) {
          if (i->m_owner == c.m_owner && i->m_reader.m_nDescr == c.m_reader.m_nDescr) {
            v.erase(i);
            --m_nReaderCloses;
            break;
          }
        }
      }
      if (v.empty()) m_readerCloses.erase(it);
    }
  }
  noteChange();
}

void CQzspMounterFileSystem::closeReadersOn(const QzFileSys* pFront) {
  auto closeIf = [&](const SQzspReader& r) {
    if (pFront != nullptr && r.m_pFS != pFront) return false;
    TavTermErr err;
    CStr sWhy;
    r.m_pFS->CloseFile(r.m_nDescr, err, sWhy);
    return true;
  };
  bool bAny = false;
  for (auto& kv : m_fileHandles) {
    auto& readers = kv.second->m_readers;
    for (auto it = readers.begin(); it != readers.end();)
      it = closeIf(it->second) ? readers.erase(it) : std::next(it);
  }
  for (auto it = m_readerCloses.begin(); it != m_readerCloses.end();) {
    auto& v = it->second;
    for (auto i = v.begin(); i != v.end();) {
      if (closeIf(i->m_reader)) {
        i = v.erase(i);
        --m_nReaderCloses;
        bAny = true;
      } else {
        ++i;
      }
    }
    it = v.empty() ? m_readerCloses.erase(it) : std::next(it);
  }
  if (bAny) noteChange();
}
