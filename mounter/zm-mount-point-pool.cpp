// zm-mount-point-pool.cpp: the mount point's eight worker connections and
// its reference connection (see zm-mount-point-base.h).
//
// Picking a worker: the first worker with the fewest bound handles wins,
// unless another with that count is idle; a busy worker is waited for in
// the order of arrival (its waiter queue). The wait is bounded by the
// hang limit: a request stuck behind a hanging command fails with a
// time-out rather than block its thread for ever, and the hang detection
// unmounts meanwhile.
//
// The reference connection is the only one that logs in; workers and the
// cache's background work get clones of it on cloned sessions. Its
// reconnects are announced through `CRefSession`, and while one runs the
// hang scan uses the shorter limit.
#include <cerrno>
#include <chrono>

#include "mounter/mounter-services.h"
#include "mounter/zm-mount-point-base.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

// Called with `m_mp_workers_cs` held: the time is atomic, so that no pick
// takes the mount point's lock after the pool's (the sleep and `Linger`
// take them the other way round).
void ZemoMountPointBase::MakeActive() { m_lastActivity = ZmNowSeconds(); }

// Called with the pool lock held through `lock`, and returns with it held on every path, so the
// caller can mark the worker busy before another thread gets in. Only the sleep on the event runs
// unlocked. True means the worker was idle when last looked at under the lock; nothing is reserved
// here.
bool ZemoMountPointBase::WaitForWorker(ZemoMountWorker& wkr, int nIndex, QzCritSecLock& lock,
                                       const char* pszTag, TavTermErr& err, CStr& sErr) {
  // The deadline is fixed once, so wake-ups that lead to nothing don't extend it. With a limit of
  // 60 s, a thread woken after 20 s that finds the worker taken again sleeps 40 s at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_hangSeconds);
  // A loop, since `ReleaseWorker` only clears `m_bBusy` and wakes a waiter: another thread may
  // take the worker before the woken one has the lock again. The loser then queues anew, at the
  // back.
  while (wkr.m_bBusy) {
    // The cast drops fractions, so a rest of 0.9 ms counts as 0 and ends the wait.
    const int64_t nMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
    if (nMs <= 0) {
      formatLocalError(err, sErr, ETIMEDOUT, "Cannot wait for worker, fs_ix=%d", nIndex);
      // Set after `formatLocalError`, so that the caller gets the time-out code whatever that call
      // stored in `err`; the text stays.
      err = TavTErr_Timeout;
      return false;
    }
    TavEvent ev;
    ev.CreateEvent("", false, false);
    // The queue holds a pointer to an event on this stack. It has to be out of the queue before
    // this turn of the loop ends: `ReleaseWorker` takes it out when it wakes the thread, the code
    // below does so otherwise.
    wkr.m_waiters.push_back(&ev);
    lock.Unlock(pszTag);
    TavTermErr e;
    CStr s;
    const bool bWoken = ev.WaitForEvent(static_cast<uint32_t>(nMs), e, s);
    // Taken before `ev` goes out of scope. `ReleaseWorker` calls `SetEvent` under this lock, so
    // the event can't be destroyed while it is being set.
    lock.Lock(pszTag);
    if (!bWoken) {
      // Not woken: the event must leave the queue before it goes.
      for (auto it = wkr.m_waiters.begin(); it != wkr.m_waiters.end(); ++it)
        if (*it == &ev) {
          wkr.m_waiters.erase(it);
          break;
        }
      // A time-out isn't reported here: the loop looks at `m_bBusy` once more and still takes a
      // worker freed at the last moment. Other wait errors end the request.
      if (e != TavTErr_Timeout) {
        TAV_SOFTASSERT(bWoken);
        err = TavTErr_Failure;
        sErr.Format("Cannot wait for worker, fs_ix=%d", nIndex);
        return false;
      }
    }
  }
  return true;
}

// Picks a worker, waits for it, marks it busy and connects it if needed. On success the worker
// stays busy and the caller owes a `ReleaseWorker(nIndex)`. With `bForHandle` and a handle, the
// handle is also bound to the worker by a new descriptor, which outlives that release and goes
// with `ReleaseDescr`. On failure nothing stays taken, `pFS` is null and `nIndex` is -1.
bool ZemoMountPointBase::GetWorker(int& nIndex, bool bForHandle, ZemoFileHandle* pHandle,
                                   CActiveFileHandleFromStack* pHolder, QzFileSys*& pFS,
                                   TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_mp_workers_cs, "getworker");
  pFS = nullptr;
  nIndex = -1;
  // The handle is marked unbound first, so that after a failure it holds no descriptor or index of
  // an earlier binding.
  if (pHandle != nullptr) {
    pHandle->m_descr = ~0ULL;
    pHandle->m_wkrIndex = -1;
  }
  if (g_bZmShuttingDown) {
    err = TavTErr_UserStop;
    sErr = "stopped by user";
    return false;
  }
  int ix = 0;
  for (int i = 1; i < ZEMO_NO_WORKER_FS; i++)
    if (m_workers[i].m_stickyCounter < m_workers[ix].m_stickyCounter) ix = i;
  // With counters 2, 1, 1, 3 and worker 1 busy, the first loop gives 1 and this one moves on to 2.
  // If the workers with the lowest count are all busy, the first of them is waited for, even when
  // a worker with more handles is idle.
  for (int i = 0; i < ZEMO_NO_WORKER_FS; i++)
    if (m_workers[i].m_stickyCounter == m_workers[ix].m_stickyCounter && !m_workers[i].m_bBusy) {
      ix = i;
      break;
    }
  MakeActive();
  ZemoMountWorker& wkr = m_workers[ix];
  const bool bBind = bForHandle && pHandle != nullptr;
  uint64_t nDescr = ~0ULL;
  // The descriptor is taken before the wait, while the pool lock still covers the choice. Each
  // failure below therefore has to call `giveBack`, with the pool lock held.
  if (bBind) nDescr = wkr.GetNewDescr(pHandle->m_sFilePath);
  auto giveBack = [&] {
    if (bBind) wkr.ReleaseDescr(nDescr);
  };
  if (!WaitForWorker(wkr, ix, lock, "getworker", err, sErr)) {
    giveBack();
    return false;
  }
  // Tested after the wait and not before, since the wait gives up the lock and the flag can change
  // meanwhile.
  if (wkr.m_bLinger) {
    giveBack();
    err = TavTErr_UserStop;
    sErr = "worker in linger state";
    return false;
  }
  // Set under the pool lock. From here on the worker belongs to this thread, so the pool lock can
  // go while the connect waits for the network and other threads can pick other workers.
  wkr.m_bBusy = true;
  lock.Unlock("getworker");
  bool bOk = false;
  {
    QzCritSecLock wl(wkr.m_worker_cs, "ZemoMountPointBase::GetWorker-2");
    // Both calls get the same `err` and `sErr`, so the caller sees the reason of whichever one
    // ended the request. A stop request saves the connect attempt.
    if (!m_pCallbacks->cbShouldStop(err, sErr) && ConnectWorker(wkr, ix, wl, err, sErr)) {
      pFS = wkr.GetFS();
      bOk = true;
    }
  }
  // Giving back the descriptor and binding the handle both need the pool lock again.
  lock.Lock("getworker");
  if (!bOk) {
    giveBack();
    // `ReleaseWorker` takes the pool lock itself, so it is dropped first.
    lock.Unlock("getworker");
    ReleaseWorker(ix);
    pFS = nullptr;
    return false;
  }
  nIndex = ix;
  // The handle gets its binding only now that the worker is connected; up to here it reads as
  // unbound.
  if (bBind) {
    pHandle->m_descr = nDescr;
    pHandle->m_wkrIndex = ix;
    if (pHolder != nullptr) pHolder->AssignInStack(pHandle, &m_mp_workers_cs);
  }
  return true;
}

// Gets the worker a handle is already bound to. There is no choice of another one, since the
// handle's descriptor was given out by this worker. The wait, the busy mark and the connect go as
// in `GetWorker`, but a failure leaves the binding alone, and `g_bZmShuttingDown` isn't looked at.
// After success the caller owes a `ReleaseWorker`.
bool ZemoMountPointBase::GetWorkerWithIndex(ZemoFileHandle& handle,
                                            CActiveFileHandleFromStack* pHolder, QzFileSys*& pFS,
                                            TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_mp_workers_cs, "ZemoMountPointBase::GetWorkerWithIndex");
  pFS = nullptr;
  const int ix = handle.m_wkrIndex;
  TAV_ASSERT_EX(ix >= 0, 0, "FileHandle.m_wkrIndex >= 0", 0);
  TAV_ASSERT_EX(ix < ZEMO_NO_WORKER_FS, 0, "FileHandle.m_wkrIndex < ZEMO_NO_WORKER_FS", 0);
  // Repeats the assertions as a plain check, so that an unbound handle (-1) ends in an error and
  // not in an access outside `m_workers`.
  if (ix < 0 || ix >= ZEMO_NO_WORKER_FS) {
    err = TavTErr_Failure;
    sErr = "file handle has no worker";
    return false;
  }
  MakeActive();
  ZemoMountWorker& wkr = m_workers[ix];
  if (!WaitForWorker(wkr, ix, lock, "GetWorkerWithIndex", err, sErr)) return false;
  if (wkr.m_bLinger) {
    err = TavTErr_Failure;
    sErr = "worker in linger state";
    return false;
  }
  // A handle bound here should have been counted, so a zero counter means that the binding and the
  // count have drifted apart.
  TAV_SOFTASSERT(wkr.m_stickyCounter);
  wkr.m_bBusy = true;
  pFS = wkr.GetFS();
  lock.Unlock("GetWorkerWithIndex");
  bool bOk = false;
  {
    QzCritSecLock wl(wkr.m_worker_cs, "ZemoMountPointBase::GetWorkerWithIndex-4");
    if (!m_pCallbacks->cbShouldStop(err, sErr) && ConnectWorker(wkr, ix, wl, err, sErr)) {
      pFS = wkr.GetFS();
      bOk = true;
    }
  }
  if (!bOk) {
    if (pFS != nullptr) ReleaseWorker(ix);
    pFS = nullptr;
    return false;
  }
  // The holder is given the handle together with the pool lock's address, and is filled in while
  // that lock is held.
  lock.Lock("GetWorkerWithIndex");
  if (pHolder != nullptr) pHolder->AssignInStack(&handle, &m_mp_workers_cs);
  return true;
}

// Takes the worker through the overload above first, and only then ties the holder to the entry
// `nHandleId` of `m_fileHandles`. A failed request never touches the set.
bool ZemoMountPointBase::GetWorkerWithIndex(uint64_t nHandleId, ZemoFileHandle& handle,
                                            CActiveFileHandleFromSet* pHolder, QzFileSys*& pFS,
                                            TavTermErr& err, CStr& sErr) {
  if (!GetWorkerWithIndex(handle, pHolder, pFS, err, sErr)) return false;
  if (pHolder != nullptr) pHolder->AssignInSet(&m_fileHandles, nHandleId);
  return true;
}

// Ends the busy time begun by `GetWorker` or `GetWorkerWithIndex`. It doesn't unbind a handle:
// that is `ReleaseDescr`. The pool lock is taken here, so callers come without it.
void ZemoMountPointBase::ReleaseWorker(int nIndex) {
  QzCritSecLock lock(m_mp_workers_cs, "ReleaseWorker");
  TAV_ASSERT_EX(nIndex >= 0 && nIndex < ZEMO_NO_WORKER_FS, 0,
                "fs_ix >= 0 && fs_ix < ZEMO_NO_WORKER_FS", 0);
  if (nIndex < 0 || nIndex >= ZEMO_NO_WORKER_FS) return;
  ZemoMountWorker& wkr = m_workers[nIndex];
  TAV_ASSERT_EX(wkr.m_bBusy, 0, "m_workers[fs_ix].m_bBusy", 0);
  wkr.m_bBusy = false;
  // One release wakes one waiter, the oldest. The worker isn't handed over: the woken thread tests
  // `m_bBusy` again in `WaitForWorker`. Setting the event under the lock keeps it alive, as it
  // lives on the waiter's stack.
  if (!wkr.m_waiters.empty()) {
    TavEvent* p = wkr.m_waiters.front();
    wkr.m_waiters.pop_front();
    TavTermErr err;
    CStr sErr;
    const bool res = p->SetEvent(err, sErr);
    TAV_ASSERT_EX(res, 0, "res", 0);
  }
}

// Undoes the binding made by `GetWorker`. The values refused, -1 and ~0, are the ones an unbound
// handle carries. The worker's busy state is left alone.
void ZemoMountPointBase::ReleaseDescr(int nIndex, uint64_t nDescr) {
  TAV_ASSERT_EX(nIndex != -1, 0, "fs_ix != -1", 0);
  TAV_ASSERT_EX(nDescr != ~0ULL, 0, "fs_handle != -1", 0);
  if (nIndex < 0 || nIndex >= ZEMO_NO_WORKER_FS || nDescr == ~0ULL) return;
  QzCritSecLock lock(m_mp_workers_cs, "ReleaseDescr");
  m_workers[nIndex].ReleaseDescr(nDescr);
}

// Called with the worker marked busy and its own lock held in `lock`, but without the pool lock. A
// connected worker returns at once; otherwise the mount point is taken out of its sleeping state
// before the connect.
bool ZemoMountPointBase::ConnectWorker(ZemoMountWorker& worker, int nIndex, QzCritSecLock& lock,
                                       TavTermErr& err, CStr& sErr) {
  if (worker.IsConnected()) return true;
  m_diagnose.SetUrl(m_conn.m_sUrlA);
  SetSleepingState(false);
  m_diagnose.sleepMountPoint("");
  const int nCmd = m_diagnose.commandEnter("connect fs", m_conn.m_sUrlA);
  CStr sName;
  sName.Format("connect %i file system", nIndex);
  bool bOk;
  {
    // The block ends the command record together with the connect, before `commandLeave`, which
    // runs for success and failure alike to match `commandEnter`.
    CInCommandTimeout cmd(m_inCommands, sName, "", m_conn.m_sUrlA, m_pCallbacks, nullptr);
    bOk = worker.Connect(*this, nIndex, lock, err, sErr);
  }
  m_diagnose.commandLeave(nCmd);
  return bOk;
}

void ZemoMountPointBase::DisconnectWorker(int nIndex) {
  ZemoMountWorker& wkr = m_workers[nIndex];
  QzCritSecLock lock(wkr.m_worker_cs, "DisconnectWorker");
  wkr.CreateFS();
  CStr sName;
  sName.Format("Disconnect %i file system", nIndex);
  CInCommandTimeout cmd(m_inCommands, sName, "", m_conn.m_sUrlA, m_pCallbacks, wkr.GetFS());
  wkr.Disconnect();
}

// `holder` gets a new object even when the connect fails, and what it held before is destroyed.
// `ConnectReferenceFileSystem` relies on this when it uses the pointer before looking at the
// result.
bool ZemoMountPointBase::ConnectRemoteFileSystem(std::unique_ptr<QzspFileSys>& holder,
                                                 ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                 CStr& sErr) {
  holder = std::make_unique<QzspFileSys>();
  holder->m_product = m_product;
  QzFolderCoords coords;
  coords.conn = m_conn;
  return holder->ConnectFS(coords, pCallbacks, err, sErr);
}

// Replaces the reference connection. Its callers, `fileSystemClone` and `ConnectMountPoint`, hold
// `m_qzsp_ref_cs`, since `m_refFS.m_p` is swapped here.
bool ZemoMountPointBase::ConnectReferenceFileSystem(TavTermErr& err, CStr& sErr) {
  {
    QzCritSecLock lock(m_inCommands.m_in_command_timeout_cs, "ConnectReferenceFileSystem");
    m_bReconnecting = true;
  }
  ZmMountLog("Connect reference file system %s\r\n", m_conn.m_sUrlA.GetRawString());
  m_refFS.m_p.reset();
  const bool bOk = ConnectRemoteFileSystem(m_refFS.m_p, m_pCallbacks, err, sErr);
  m_refFS.m_p->m_pRefSession = this;
  {
    QzCritSecLock lock(m_inCommands.m_in_command_timeout_cs, "ConnectReferenceFileSystem");
    // Cleared whether or not the connect worked; otherwise the shorter hang limit would stay in
    // force. The timers are restarted after that, with this lock released.
    m_bReconnecting = false;
  }
  m_inCommands.RestartTimers();
  if (!bOk) {
    ZmMountLog("Connect reference file system %s, error %s\r\n",
               m_refFS.m_p->GetUrl("").GetRawString(), sErr.GetRawString());
    sErr = "cannot connect mount point: " + sErr;
  }
  return bOk;
}

// Pings the reference connection once `MountReport` has switched the monitoring on. A missing or
// unconnected reference counts as success: reconnecting is left to `fileSystemClone`.
bool ZemoMountPointBase::RefreshReferenceFileSystem(TavTermErr& err, CStr& sErr) {
  if (!m_bRefMonitoring) return true;
  const int64_t now = ZmNowSeconds();
  // After a ping at second 1000, calls up to 1040 return at once and the one at 1041 pings again.
  // The time is stored before the ping, so a failed one isn't repeated sooner either.
  if (m_lastRefPing != 0 && now - m_lastRefPing < 41) return true;
  m_lastRefPing = now;
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "RefreshReferenceFileSystem");
  if (!m_refFS.m_p || !m_refFS.m_p->IsConnected()) return true;
  CStr sPing;
  if (!m_refFS.m_p->Ping(err, sPing)) {
    sErr = "Reference FS: " + sPing;
    return false;
  }
  return true;
}

// Needs a reference object, connected or not, and starts the monitoring done by
// `RefreshReferenceFileSystem`.
bool ZemoMountPointBase::MountReport(TavTermErr& err, CStr& sErr) {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "MountReport");
  if (!m_refFS.m_p) {
    err = TavTErr_Failure;
    sErr = "file system does not exist";
    return false;
  }
  m_bRefMonitoring = true;
  return true;
}

// Returns a new connected file system that the caller owns, or null with `err` and `sErr` set. A
// lost reference is connected again first, under the reference lock, so that threads asking
// together cause one reconnect and not several.
QzFileSys* ZemoMountPointBase::fileSystemClone(TavTermErr& err, CStr& sErr) {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "fileSystemClone");
  if ((!m_refFS.m_p || !m_refFS.m_p->IsConnected()) && !ConnectReferenceFileSystem(err, sErr))
    return nullptr;
  ZmMountLog("Clone and connect %s\n", m_refFS.m_p->GetUrl("").GetRawString());
  // Copied while the lock is held, as the reference may be replaced once it is released below.
  const QzFolderCoords coords = m_refFS.m_p->m_Coords;
  std::unique_ptr<QzFileSys> pClone(m_refFS.m_p->CloneToConnect(m_pCallbacks, err, sErr));
  if (!pClone) {
    ZmMountLog("Clone and connect %s, error %s\n", m_refFS.m_p->GetUrl("").GetRawString(),
               sErr.GetRawString());
    return nullptr;
  }
  if (auto* p = dynamic_cast<QzspFileSys*>(pClone.get()); p != nullptr) p->m_pRefSession = this;
  // Released before the connect: the clone can ask for its session through `NewCloneSession`,
  // which takes this lock, and other clones needn't wait for this one's network time.
  ref.Unlock("fileSystemClone");
  if (!pClone->ConnectCloned(coords, m_pCallbacks, err, sErr)) {
    ZmMountLog("Cannot ConnectCloned %s, error %s\n", pClone->GetUrl("").GetRawString(),
               sErr.GetRawString());
    return nullptr;
  }
  return pClone.release();
}

bool ZemoMountPointBase::isReference(QztpTransport* pTransport) {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "isReference");
  QztpTransport* pRef = m_refFS.m_p ? static_cast<QztpTransport*>(m_refFS.m_p.get()) : nullptr;
  return pTransport == pRef;
}

// Has the reference connection arrange a session for a clone. The lock is held for the whole
// transaction, so the reference can't be replaced under it. An unconnected reference is an error
// here and isn't reconnected. The reference can't be its own source, so a call on its behalf is
// refused.
bool ZemoMountPointBase::NewCloneSession(QztpTransport* pTransport,
                                         QmArrangeConnectComputer& arrange, TavTermErr& err,
                                         CStr& sErr) {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "NewCloneSession");
  QztpTransport* pRef = m_refFS.m_p ? static_cast<QztpTransport*>(m_refFS.m_p.get()) : nullptr;
  if (pTransport == pRef) {
    err = TavTErr_Failure;
    sErr = "NewCloneSession: cannot be to reference FS";
    return false;
  }
  if (!m_refFS.m_p || !m_refFS.m_p->IsConnected()) {
    err = TavTErr_Failure;
    sErr = "NewCloneSession: no reference FS";
    return false;
  }
  return m_refFS.m_p->NewCloneSessionTxn(arrange, err, sErr);
}

// Reconnects of clones are ignored; only the reference's own switch the hang scan's limit. The
// command lock is taken inside the reference lock, the same order as in
// `ConnectReferenceFileSystem`.
void ZemoMountPointBase::AnnounceReconnect(QztpTransport* pTransport, bool bStarting) {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "AnnounceReconnect");
  QztpTransport* pRef = m_refFS.m_p ? static_cast<QztpTransport*>(m_refFS.m_p.get()) : nullptr;
  if (pTransport == nullptr || pTransport != pRef) return;
  if (bStarting) {
    ZmMountLog("Start reconnect %s\n", m_conn.m_sUrlA.GetRawString());
    QzCritSecLock lock(m_inCommands.m_in_command_timeout_cs, "AnnounceReconnect");
    m_bReconnecting = true;
  } else {
    ZmMountLog("Reconnect %s finished\n", m_conn.m_sUrlA.GetRawString());
    {
      QzCritSecLock lock(m_inCommands.m_in_command_timeout_cs, "AnnounceReconnect");
      m_bReconnecting = false;
    }
    m_inCommands.RestartTimers();
  }
}
