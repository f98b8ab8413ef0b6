// zm-mount-point-base.cpp: the mount point's thread, its mount process
// and watch loop, unmounting, background tasks and the state record (see
// zm-mount-point-base.h).
#include "mounter/zm-mount-point-base.h"

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "mounter/mounter-services.h"
#include "mounter/zm-mounter-hooks.h"
#include "portable/files/tav-file-ops.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

ZemoMountPointBase::ZemoMountPointBase(ICopyCallbacks* pCallbacks) : m_pCallbacks(pCallbacks) {}

// The mount point must already be unmounted, because nothing here ends a mount. The order matters:
// tasks first, then their context, then the connections.
ZemoMountPointBase::~ZemoMountPointBase() {
  TAV_SOFTASSERT(m_mp_state.m_mount_status != eZmMsMounted);
  // Each background action keeps a plain pointer to this mount point, so the wait has no time
  // limit. Leaving earlier would let a task run on a destroyed object.
  for (auto& t : m_tasks)
    if (t) t->Wait(TavEvent::kInfinite);
  m_taskContext.reset();
  ReleaseConnections();
  for (auto& t : m_tasks) t = nullptr;
}

void ZemoMountPointBase::ReleaseConnections() {
  // Each worker's lock is released before the next one is taken and before the reference lock, so
  // this function never holds two of them at once.
  for (auto& w : m_workers) {
    QzCritSecLock wl(w.m_worker_cs, "ReleaseConnections");
    w.Disconnect();
  }
  QzCritSecLock lock(m_refFS.m_qzsp_ref_cs, "ReleaseConnections");
  m_refFS.m_p.reset();
}

// Callers such as MountDrive and UnmountAndStopAll already hold m_mount_point_cs when they call
// this, so the lock has to allow a second entry by the same thread.
void ZemoMountPointBase::SetStatus(int32_t nStatus) {
  QzCritSecLock lock(m_mount_point_cs, "SetStatus");
  m_mp_state.m_mount_status = nStatus;
  g_bRequestMountStatePush = true;
  WakeLoop();
}

int32_t ZemoMountPointBase::GetStatus() {
  QzCritSecLock lock(m_mount_point_cs, "GetStatus");
  return m_mp_state.m_mount_status;
}

// --- mount ------------------------------------------------------------------

bool ZemoMountPointBase::MountDrive(bool bThisComputer, TavTermErr& err, CStr& sErr) {
  // A thread whose mount was ended is on its way out: it is waited for
  // (outside the lock its end takes) so that the mount point mounts again.
  const int32_t nBefore = GetStatus();
  // ThreadFuncBase takes m_mount_point_cs at its end. A caller that holds the lock and waited for
  // that thread would block it forever, so such a caller skips the wait, as does the mount thread
  // itself.
  const bool bHeldHere =
      m_mount_point_cs.IsLocked() && m_mount_point_cs.GetLockerThreadId() == TavGetCurrThreadId();
  if (IsRunning() && nBefore != eZmMsMounting && nBefore != eZmMsMounted && !bHeldHere &&
      !(m_thread_id == TavGetCurrThreadId()))
    WaitAndRelease();
  QzCritSecLock lock(m_mount_point_cs, "MountDrive");
  if (g_bZmShuttingDown) {
    err = TavTErr_Failure;
    sErr = "Not Mount because Shutting down";
    return false;
  }
  // The status is read again under the lock, since it may have changed after nBefore was taken and
  // during the wait above.
  const int32_t nStatus = m_mp_state.m_mount_status;
  if (nStatus != eZmMsOnlineUnMounted && nStatus != eZmMsMounting) {
    err = TavTErr_Failure;
    sErr = "Not Mount because not eZmMsOnlineUnMounted or eZmMsMounting";
  } else if (IsRunning()) {
    err = TavTErr_Failure;
    sErr = "Not Mount because previous thread still running";
  } else {
    TAV_SOFTASSERT(!m_conn.m_sUrlA.IsEmpty());
    TAV_SOFTASSERT(GetDiskLetter() == 0 || (GetDiskLetter() >= 'A' && GetDiskLetter() <= 'Z'));
    // The status changes before the thread starts, and MountPointProcess therefore accepts
    // Mounting as well as Online.
    SetStatus(eZmMsMounting);
    // A stop request left over from an earlier unmount would otherwise end the new watch loop on
    // its first pass.
    m_bStopRequested = false;
    // This computer's cache starts no read-ahead or write-behind.
    m_cacheData.m_workersDisabled = bThisComputer;
    ReleaseThread();  // a finished thread of an earlier mount
    return StartThread(err, sErr);
  }
  ZmMountLog("ZemoMountPointBase::MountDrive: %s\n", sErr.GetRawString());
  return false;
}

// Runs on the mount point's thread and covers its whole life: mount, watch, clean up. It returns
// true even after a failure; the outcome is reported through m_mp_state, not through the thread's
// result.
bool ZemoMountPointBase::ThreadFuncBase(TavTermErr&, CStr&) {
  TavTermErr& err = m_mp_state.m_err;
  CStr& sErr = m_mp_state.m_sErr;
  // The process fills locals because it can run as long as the volume stays mounted. They are
  // copied into the shared record under m_mp_state_cs only when it has ended.
  TavTermErr e;
  CStr s;
  const bool bOk = MountPointProcess(e, s);
  {
    QzCritSecLock lock(m_mp_state_cs, "ThreadFuncBase");
    err = e;
    sErr = s;
  }
  if (bOk)
    ZmMountLog("ZemoMountPointBase::ThreadFuncBase: MountPointProcess ret OK\n");
  else
    ZmMountLog("ZemoMountPointBase::ThreadFuncBase: MountPointProcess ERR=%s\n", s.GetRawString());
  {
    // MountDrive and the unmount functions take the same lock, so none of them can act on the
    // mount point halfway through this clean-up.
    QzCritSecLock lock(m_mount_point_cs, "QzMountPointThreadFunc");
    TavTermErr e2;
    CStr s2;
    if (!DeleteLink(e2, s2)) ZmMountLog("UnmountDrive: DeleteLink: err=%s\n", s2.GetRawString());
    ZmMountLog("ZemoMountPointBase::ThreadFuncBase: FINAL rc_mount=%d\n", bOk ? 1 : 0);
    // A mount that did not happen leaves the point Online with its reason;
    // a mounted volume that failed later is unmounted and Offline.
    if (!bOk && e != TavTErr_UserStop && m_bProcessMounted)
      UnmountAndStopAll(eZmMsOffline, eZmMsOffline);
  }
  {
    // The reference connection goes with the thread. From here isSleeping reports true and
    // GetShareInfo answers that the mount point is not connected.
    QzCritSecLock lock(m_refFS.m_qzsp_ref_cs, "ThreadFuncBase");
    m_refFS.m_p.reset();
  }
  // The error text and the reference connection can change here without a SetStatus call, so the
  // push of the state is requested separately.
  g_bRequestMountStatePush = true;
  ZmMountLog("ZemoMountPointBase::ThreadFuncBase: ret OK");
  return true;
}

// Returns true when a stop request ended the watch or no watch was wanted, and false when the
// mount or a later check failed. ThreadFuncBase combines that result with m_bProcessMounted to
// decide whether the volume still has to be unmounted.
bool ZemoMountPointBase::MountPointProcess(TavTermErr& err, CStr& sErr) {
  {
    // The lock covers only the checks and the option update. It is released before DoMountDrive,
    // so a slow mount does not block threads that ask for the status.
    QzCritSecLock lock(m_mount_point_cs, "MountPointProcess");
    ZemoMountOptions opts;
    opts.m_sUrl = m_conn.m_sUrlA;
    ZemoGetMountOptions(opts);
    if (g_bZmShuttingDown) {
      err = TavTErr_Failure;
      sErr = "shutting down";
      return false;
    }
    // MountDrive made this check before it started the thread, but it has released the lock since,
    // so the status may be another one by now.
    const int32_t nStatus = m_mp_state.m_mount_status;
    if (nStatus != eZmMsOnlineUnMounted && nStatus != eZmMsMounting) {
      err = TavTErr_Failure;
      sErr = "not eZmMsOnlineUnMounted";
      return false;
    }
    // The options were read first and are written back whole, so only the time of the last mount
    // changes.
    opts.m_nLastMTime = ZmNowSeconds();
    ZemoPutMountOptions(opts);
  }
  // Linux mounts on folders: a stored drive letter is kept, never used.
  SetDiskLetter(0);
  ZmMountLog("No letter assigned for the disk\n");
  // An unmount leaves the stop set on these callbacks. Without the reset the new mount would start
  // with that old stop still in force.
  m_pCallbacks->cbResetStop("Before Mount");
  // Stays false until DoMountDrive has succeeded, so a failed mount is not unmounted by
  // ThreadFuncBase and the point stays Online.
  m_bProcessMounted = false;
  if (!DoMountDrive(err, sErr)) {
    // The reason is in the state before the status says the mount ended.
    {
      QzCritSecLock st(m_mp_state_cs, "MountPointProcess");
      m_mp_state.m_err = err;
      m_mp_state.m_sErr = sErr;
    }
    SetStatus(eZmMsOnlineUnMounted);
    return false;
  }
  m_bProcessMounted = true;
  SetStatus(eZmMsMounted);
  ZmMountLog("MountPointProcess: Mount Finished OK: %s\n", m_sName.GetRawString());
  // Without the watch loop the thread ends here while the status stays Mounted. A later unmount
  // then finds no running thread to stop.
  if (m_bNoMonitorLoop) return true;
  // From here on a false return concerns a mounted volume: unless the error is a user stop,
  // ThreadFuncBase unmounts it and ends in Offline.
  if (!RefreshReferenceFileSystem(err, sErr)) return false;
  for (;;) {
    if (m_pUserActivity != nullptr &&
        !m_pUserActivity->userActive(m_conn.m_sUrlA, m_inCommands.IsWorking()))
      ReadAheadRestart();
    if (DueToSleep()) GoToSleep();
    ScanHangs();
    noActivity();
    if (!CheckVolume(err, sErr)) return false;
    // A stop that cuts the wait below short is honoured here, one refresh and one set of checks
    // later. If one of those fails first, the process ends with false instead.
    if (m_bStopRequested) {
      m_bStopRequested = false;
      SetHangingState(false);
      return true;
    }
    {
      std::unique_lock<std::mutex> lk(m_loopLock);
      m_loopCv.wait_for(lk, std::chrono::seconds(1), [this] { return m_bStopRequested.load(); });
    }
    if (!RefreshReferenceFileSystem(err, sErr)) return false;
  }
}

bool ZemoMountPointBase::CheckVolume(TavTermErr&, CStr&) { return true; }

void ZemoMountPointBase::WakeLoop() {
  // Callers set m_bStopRequested before they come here. Taking the lock means the loop has either
  // not tested the flag yet, and will see it, or is already waiting and gets the notification, so
  // a stop is not missed between test and wait.
  std::lock_guard<std::mutex> lk(m_loopLock);
  m_loopCv.notify_all();
}

// --- sleep and hangs ----------------------------------------------------------

bool ZemoMountPointBase::DueToSleep() {
  // The vetoes come before the time test, so a busy worker or an open busy handle holds back even
  // a forced sleep. The value 1 then stays in m_lastActivity and the next pass tries again, unless
  // new activity overwrites it.
  QzCritSecLock lock(m_mount_point_cs, "CheckForSleep");
  {
    QzCritSecLock st(m_mp_state_cs, "IsSleeping");
    if (m_mp_state.m_bSleeping) return false;
  }
  {
    QzCritSecLock wl(m_mp_workers_cs, "CheckForSleep");
    for (auto& w : m_workers)
      if (w.m_bBusy) return false;
  }
  ZemoFileHandle busy;
  if (m_fileHandles.FindFirstBusyHandle(busy)) {
    m_diagnose.sleepMountPoint("Sleep mount point - wait " + busy.m_sFilePath + " is busy");
    return false;
  }
  // The special values 0 and 1 are due at once. Otherwise, with m_sleepSeconds at 180 and the last
  // activity at second 1000, the point stays awake at 1179 and is due at 1180.
  return m_lastActivity == 0 || m_lastActivity == 1 ||
         ZmNowSeconds() - m_lastActivity >= m_sleepSeconds;
}

void ZemoMountPointBase::GoToSleep() {
  QzCritSecLock lock(m_mount_point_cs, "Sleep mount point - close files");
  // Read before the files are closed, because other threads may overwrite the atomic activity time
  // while this function works.
  const bool bForced = m_lastActivity == 1;
  // Files are closed first because each handle is bound to a worker, and closing it there needs
  // that worker's connection.
  m_fileHandles.CloseAllFilesForSleep(m_workers, ZEMO_NO_WORKER_FS, &m_diagnose);
  for (int i = 0; i < ZEMO_NO_WORKER_FS; i++) {
    CStr s;
    s.Format("Sleep mount point - disconnect FS at index %i", i);
    m_diagnose.sleepMountPoint(s);
    DisconnectWorker(i);
  }
  // A request can pick and reconnect a worker meanwhile, since picks do not take m_mount_point_cs.
  // In that case the sleep is given up: the reference connection stays and a later pass decides
  // again.
  for (auto& w : m_workers) {
    QzCritSecLock wl(w.m_worker_cs, "Sleep mount point - verify");
    if (w.m_qzspFS && w.m_qzspFS->IsConnected()) return;
  }
  {
    QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "Sleep mount point");
    if (m_refFS.m_p && m_refFS.m_p->IsConnected()) {
      m_refFS.m_p->InitFS(false);
      SetSleepingState(true);
    }
    m_refFS.m_p.reset();
  }
  // The volume keeps its own idle sleep; only a forced sleep reaches it.
  if (bForced) SleepVolume();
  SetSleepingState(true);
  m_diagnose.sleepMountPoint("All FS are disconnected and MP is sleeping");
}

void ZemoMountPointBase::ScanHangs() {
  bool bHanging = false;
  int64_t nLargest = 0;
  std::vector<CInCommandTimeout*> soft;
  CStr sSoft;
  {
    // The pointers collected in the soft list are valid only while this lock keeps the commands
    // registered. Their description is therefore built before the lock is released.
    QzCritSecLock lock(m_inCommands.m_in_command_timeout_cs, "ScanHangs");
    const int64_t now = ZmNowSeconds();
    for (auto& kv : m_inCommands.m_in_commands) {
      CInCommandTimeout* c = kv.first;
      const int64_t e = now - c->m_start;
      // The start lies in the future, for example after the clock was set back, so no meaningful
      // age can be computed.
      if (e < 0) continue;
      if (e > nLargest) nLargest = e;
      // From 16 seconds on a command is only logged, once per pass; the hanging state does not
      // change yet.
      if (e >= 16) {
        CStr s = CInCommandTimeout::TimeoutDescription({c});
        s.Replace("\r\n", " |");
        ZmMountLog("Hanged: %s command stuck for %lu \r\n", s.GetRawString(),
                   static_cast<unsigned long>(e));
      }
      // With the default limits of 40 and 180, a command aged 41 to 180 seconds is a soft hang and
      // one aged 181 a hang. While reconnecting, 41 seconds already count as a hang.
      if (m_bReconnecting) {
        if (e > m_softHangSeconds) bHanging = true;
      } else if (e > m_hangSeconds) {
        bHanging = true;
      } else if (e > m_softHangSeconds) {
        soft.push_back(c);
      }
    }
    if (!soft.empty()) sSoft = CInCommandTimeout::TimeoutDescription(soft);
  }
  // One hanging command outweighs all soft ones. SetHangingState also clears the soft text, so the
  // two descriptions never show together.
  if (bHanging) {
    SetHangingState(true);
  } else if (!soft.empty()) {
    SetSoftHangingState(sSoft, static_cast<uint32_t>(nLargest));
  } else {
    SetHangingState(false);
    return;
  }
  // A hanging mount point never goes to sleep.
  QzCritSecLock lock(m_mount_point_cs, "commandHang");
  // Moving the activity time to now restarts the idle period on every hanging pass. It also
  // replaces a pending forced sleep, whose mark is the value 1.
  m_lastActivity = ZmNowSeconds();
}

// --- unmount ------------------------------------------------------------------

void ZemoMountPointBase::ForceStopAll(const CStr& sReason) {
  for (auto& w : m_workers) w.ForceStop(sReason);
  {
    // The lock keeps another thread from dropping the reference connection between the null test
    // and the call.
    QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "ForceStopAll");
    if (m_refFS.m_p) m_refFS.m_p->ForceStop(sReason);
  }
  m_cacheData.ForceStop(sReason);
}

// Shows eDuring while the unmount runs and eAfter once it is done; the thread's failure path
// passes Offline for both. The lock is held throughout, so no mount can start in between. It does
// not wait for the thread to end, which is left to WaitUnmountDrive.
void ZemoMountPointBase::UnmountAndStopAll(ZemoMountPointStatus eDuring,
                                           ZemoMountPointStatus eAfter) {
  const CStr sReason = "ZemoMountPointBase::UnmountAndStopAll";
  QzCritSecLock lock(m_mount_point_cs, "ZemoMountPointBase::UnmountAndStopAll");
  SetStatus(eDuring);
  m_pCallbacks->cbSetStop(true, sReason);
  TavTermErr err;
  CStr sErr;
  // A failed unmount is only logged, because the thread and the connections have to be stopped in
  // either case.
  if (!DoUnmountDrive(err, sErr))
    ZmMountLog("ZemoMountPointBase::UnmountAndStopAll: DoUnmountDrive ERR: %s\n",
               sErr.GetRawString());
  if (IsRunning()) {
    m_bStopRequested = true;
    WakeLoop();
  }
  ForceStopAll(sReason);
  m_pCallbacks->cbSetStop(true, sReason);
  if (eAfter != eDuring) SetStatus(eAfter);
}

bool ZemoMountPointBase::UnmountRefused(const char* pszWho, bool bForce, bool bCheckWork,
                                        TavTermErr& err, CStr& sErr) {
  // An unmounted point can still have its link, so the link is removed even though the unmount
  // itself is refused.
  if (m_mp_state.m_mount_status != eZmMsMounted) {
    TavTermErr e2;
    CStr s2;
    if (!DeleteLink(e2, s2))
      ZmMountLog("%s: DeleteLink for NOT mounted ERR=%s\n", pszWho, s2.GetRawString());
    err = TavTErr_Failure;
    sErr = "NOT mounted, so skip UnMount: " + m_sName;
    return true;
  }
  if (bCheckWork && !bForce && m_inCommands.IsWorking()) {
    // The empty message is how a caller recognises a refusal because of running work; err is left
    // as it was.
    sErr.Empty();
    return true;
  }
  return false;
}

// Starts the unmount and returns without joining the thread. WaitUnmountDrive is the second half,
// which joins it and resets the pool.
bool ZemoMountPointBase::StartUnmountDrive(bool bForce, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_mount_point_cs, "ZemoMountPoint::StartUnmountDrive");
  if (UnmountRefused("StartUnmountDrive", bForce, true, err, sErr)) return false;
  ZmMountLog("StartUnmountDrive %s\r\n", m_conn.m_sUrlA.GetRawString());
  SetStatus(eZmMsUnMounting);
  m_pCallbacks->cbSetStop(true, "Unmount");
  TavTermErr e2;
  CStr s2;
  if (!DoUnmountDrive(e2, s2))
    ZmMountLog("StartUnmountDrive: DoUnmountDrive ERR: %s\n", s2.GetRawString());
  if (IsRunning()) {
    m_bStopRequested = true;
    WakeLoop();
  }
  ForceStopAll("StartUnmountDrive");
  m_pCallbacks->cbSetStop(true, "StartUnmountDrive");
  return true;
}

// The refusals are checked now, on the caller's thread, and the task does not repeat them. True
// means that an unmount was requested, or that one was already running, not that it succeeded.
bool ZemoMountPointBase::StartUnmountDriveAsync(bool bForce, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_mount_point_cs, "ZemoMountPoint::StartUnmountDriveAsync");
  if (UnmountRefused("StartUnmountDriveAsync", bForce, true, err, sErr)) return false;
  ZmMountLog("ZemoMountPointBase::StartUnmountDriveAsync: Continue with url=  %s\r\n",
             m_conn.m_sUrlA.GetRawString());
  RunBackgroundTask(enMountPointBackgroundTask_Unmount);
  return true;
}

bool ZemoMountPointBase::DoUnmountDrive(TavTermErr&, CStr&) { return true; }

// Returns true even when a worker did not finish in time; the reason then stays in err and sErr. A
// remount therefore goes ahead after a hung request.
bool ZemoMountPointBase::WaitUnmountDrive(TavTermErr& err, CStr& sErr) {
  // Joined before any lock is taken, because the thread needs m_mount_point_cs to finish.
  WaitAndRelease();
  {
    QzCritSecLock lock(m_mount_point_cs, "WaitUnmountDrive");
    CStr sLinger;
    if (!Linger(err, sLinger)) sErr = "Cannot run unmount (linger): " + sLinger;
    m_bStopRequested = false;
  }
  for (auto& w : m_workers) {
    QzCritSecLock wl(w.m_worker_cs, "WaitUnmountDrive");
    w.CreateFS();
    w.InitFS();
    TAV_SOFTASSERT(!w.m_bBusy);
  }
  m_cacheData.WaitAndRelease();
  {
    // The bookkeeping is reset in a loop of its own, so m_mp_workers_cs is not held together with
    // a worker's own lock.
    QzCritSecLock wl(m_mp_workers_cs, "WaitUnmountDrive");
    for (auto& w : m_workers) {
      w.m_descrs.m_descrs_present.RemoveAll();
      // Descriptor numbers start again from 0. The open handles, which are bound to the old
      // numbers, are dropped below so that none can match a new descriptor.
      w.m_descrs.m_nextDescr = 0;
      w.m_descrPaths.clear();
      w.m_waiters.clear();
      w.m_stickyCounter = 0;
      // Linger set this mark, and while it stands a request for a worker fails. Clearing it opens
      // the pool for the next mount.
      w.m_bLinger = false;
    }
  }
  m_fileHandles.RemoveAll();
  m_pCallbacks->cbResetStop("CleanupDrive");
  TavTermErr e2;
  CStr s2;
  if (!DeleteLink(e2, s2)) ZmMountLog("WaitUnmountDrive: DeleteLink ERR=%s\n", s2.GetRawString());
  return true;
}

bool ZemoMountPointBase::Linger(TavTermErr& err, CStr& sErr) {
  TAV_SOFTASSERT(m_mount_point_cs.IsLocked());
  bool bOk = true;
  for (int i = 0; i < ZEMO_NO_WORKER_FS; i++) {
    ZemoMountWorker& w = m_workers[i];
    QzCritSecLock wl(m_mp_workers_cs, "linger");
    // The deadline is set once per worker, so repeated wake-ups do not extend it. With the default
    // of 180 seconds, eight hung workers can take 8 x 180 = 1440 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_hangSeconds);
    // Being woken does not reserve the worker: another thread may have taken it before the locks
    // are back, so the busy mark is tested again.
    while (w.m_bBusy) {
      TavEvent ev;
      ev.CreateEvent("", false, false);
      w.m_waiters.push_front(&ev);
      // Both locks are let go during the wait, since the thread using the worker may need them to
      // finish. They are taken back with m_mount_point_cs first, which keeps the lock order.
      wl.Unlock("linger");
      const int nLocks = m_mount_point_cs.IsLocked() ? 1 : 0;
      if (nLocks) m_mount_point_cs.Unlock();
      const auto left = deadline - std::chrono::steady_clock::now();
      // A passed deadline is clamped to 0. Cast to an unsigned 32-bit value, -5 ms would become
      // 4294967291 ms, a wait of about 49 days.
      const int64_t nMs =
          std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
      TavTermErr e;
      CStr s;
      const bool bWoken = ev.WaitForEvent(static_cast<uint32_t>(nMs), e, s);
      if (nLocks) m_mount_point_cs.Lock("linger");
      wl.Lock("linger");
      // The list holds the address of an event on this stack frame, so it must be gone before the
      // event is destroyed. If the event was already taken off the list, the search simply finds
      // nothing.
      for (auto it = w.m_waiters.begin(); it != w.m_waiters.end(); ++it)
        if (*it == &ev) {
          w.m_waiters.erase(it);
          break;
        }
      // A wait that timed out just as the worker became free is no failure; the loop condition
      // then ends the wait normally.
      if (!bWoken && w.m_bBusy) {
        // The worker's request hangs: the unmount goes on without it.
        formatLocalError(err, sErr, ETIMEDOUT, "Cannot wait for worker, fs_ix=%d", i);
        err = TavTErr_Timeout;
        bOk = false;
        break;
      }
    }
    // The mark is set even after a time-out. The requests still queued are then woken, so that
    // they see it and give up instead of waiting for their own time-out.
    w.m_bLinger = true;
    while (!w.m_waiters.empty()) {
      TavEvent* p = w.m_waiters.front();
      w.m_waiters.pop_front();
      TavTermErr e;
      CStr s;
      if (!p->SetEvent(e, s)) {
        TAV_SOFTASSERT(false);
        bOk = false;
      }
    }
  }
  return bOk;
}

bool ZemoMountPointBase::DeleteLink(TavTermErr& err, CStr& sErr) {
  if (!m_bLinkCreated) return true;
  // Cleared before the attempt, so each created link is deleted at most once. The thread's end, a
  // refused unmount and WaitUnmountDrive can all call this, and the later calls return true
  // without doing anything.
  m_bLinkCreated = false;
  return QzDeleteFolder(m_sLinkPath, err, sErr);
}

bool ZemoMountPointBase::DeleteMountFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return QzDeleteFolder(sPath, err, sErr);
}

// --- background tasks -----------------------------------------------------------

bool ZemoMountPointBase::CBackgroundAction::Execute(const CRefCountingPtr<ITavActionCallback>&,
                                                    TavTermErr& err, CStr& msg) {
  switch (m_eType) {
    case enMountPointBackgroundTask_Unmount:
      m_pMp->UnmountAndStopAll(eZmMsUnMounting, eZmMsOnlineUnMounted);
      return true;
    case enMountPointBackgroundTask_Mount:
      // The previous mount's thread is joined and the pool reset first; MountDrive refuses while
      // an old thread still runs.
      if (!m_pMp->WaitUnmountDrive(err, msg)) {
        ZmMountLog("enMountPointBackgroundTask_Mount err=%s\n", msg.GetRawString());
        return false;
      }
      // Success means only that the mount thread was started. Whether the volume gets mounted
      // shows later in the status and the state record.
      if (!m_pMp->MountDrive(m_pMp->m_bThisComputer, err, msg)) {
        ZmMountLog("enMountPointBackgroundTask_Mount: %s\n", m_pMp->GetState(false).m_sErr.GetRawString());
        return false;
      }
      return true;
    case enMountPointBackgroundTask_CheckConnection:
      m_pMp->RefreshNoConnectionStatus();
      return true;
  }
  return true;
}

void ZemoMountPointBase::RunBackgroundTask(EnMountPointBackgroundTaskType eType) {
  if (!m_taskContext) m_taskContext = std::make_unique<TavTaskExecContext>(3, 0);
  TAV_SOFTASSERT(eType < 3);
  if (eType >= 3) return;
  // At most one task of a type runs at a time. A request made while one is running is dropped, not
  // queued.
  if (m_tasks[eType] && m_tasks[eType]->IsRunning()) return;
  m_tasks[eType] = m_taskContext->Start(new CBackgroundAction(this, eType));
}

bool ZemoMountPointBase::RunBackgroundTaskAfter(EnMountPointBackgroundTaskType ePrevious,
                                                EnMountPointBackgroundTaskType eType, bool bOnMain,
                                                TavTermErr& err, CStr& sErr) {
  // Chaining needs a task to follow, and RunBackgroundTask creates both the context and that task,
  // so it must have been called for ePrevious before.
  if (!m_taskContext) {
    err = TavTErr_Failure;
    sErr = "ZemoMountPointBase::RunBackgroundTaskAfter failed: no task context created";
    ZmMountLog("%s\r\n", sErr.GetRawString());
    return false;
  }
  if (!m_tasks[ePrevious]) {
    err = TavTErr_Failure;
    sErr = "ZemoMountPointBase::RunBackgroundTaskAfter failed: no previous task found";
    ZmMountLog("%s\r\n", sErr.GetRawString());
    return false;
  }
  if (m_tasks[eType] && m_tasks[eType]->IsRunning()) return true;
  CRefCountingPtr<ITavAction> action(new CBackgroundAction(this, eType));
  m_tasks[eType] = bOnMain ? m_tasks[ePrevious]->NextOnMain(action) : m_tasks[ePrevious]->Next(action);
  return true;
}

bool ZemoMountPointBase::WaitBackgroundTask(EnMountPointBackgroundTaskType eType,
                                            uint32_t nMilliSec) {
  return !m_tasks[eType] || m_tasks[eType]->Wait(nMilliSec);
}

void ZemoMountPointBase::ScheduleRemount() {
  TavTermErr err;
  CStr sErr;
  // The client has no main-thread task loop: the remount runs on the
  // context's workers once the unmount task is done.
  if (!RunBackgroundTaskAfter(enMountPointBackgroundTask_Unmount, enMountPointBackgroundTask_Mount,
                              false, err, sErr))
    ZmMountLog("ScheduleRemount failed: %s\r\n", sErr.GetRawString());
}

void ZemoMountPointBase::RefreshErrorState() {
  // GetState returns a copy, so m_mp_state_cs is no longer held when the check is started.
  const TavErrType e = GetState(false).m_err;
  if (e == 4 || e == 6 || e == 9 || e == 12 || e == 14)
    RunBackgroundTask(enMountPointBackgroundTask_CheckConnection);
}

void ZemoMountPointBase::RefreshNoConnectionStatus() {
  ZmMountLog("Check the ability to connect to a remote (reference) file system. URL: %s\r\n",
             m_conn.m_sUrlA.GetRawString());
  // A throwaway connection that only answers whether the computer can be reached; it closes when
  // the function returns. It does not use m_pCallbacks, on which an earlier unmount leaves the
  // stop set.
  std::unique_ptr<QzspFileSys> p;
  TavTermErr err;
  CStr sErr;
  if (ConnectRemoteFileSystem(p, &g_callback, err, sErr)) {
    QzCritSecLock lock(m_mount_point_cs, "RefreshNoConnectionStatus");
    {
      QzCritSecLock st(m_mp_state_cs, "RefreshNoConnectionStatus");
      m_mp_state.m_err = TavTErr_None;
      m_mp_state.m_sErr.Empty();
    }
    // MountDrive refuses an Offline point, so going back to Online is what allows a new mount. If
    // the check fails, status and error stay as they were.
    SetStatus(eZmMsOnlineUnMounted);
  } else {
    ZmMountLog("Error when checking the ability to connect to a remote (reference) file system "
               "%s, error %s\r\n",
               m_conn.m_sUrlA.GetRawString(), sErr.GetRawString());
  }
}

// --- state ----------------------------------------------------------------------

ZemoMountPointState ZemoMountPointBase::GetState(bool bRefreshDiagnostics) {
  // The caller gets its own copy of the record, consistent as of this moment, and needs no lock to
  // read it.
  QzCritSecLock lock(m_mp_state_cs, "ZemoMountPointBase::GetState()");
  if (bRefreshDiagnostics && m_diagnose.isDiagnosisChanged())
    m_diagnose.updateDiagnose(m_mp_state.m_sDiagnostics);
  return m_mp_state;
}

char ZemoMountPointBase::GetDiskLetter() {
  QzCritSecLock lock(m_mp_state_cs, "ZemoMountPointBase::GetDiskLetter()");
  return m_mp_state.m_cDiskLetter;
}

void ZemoMountPointBase::SetDiskLetter(char c) {
  QzCritSecLock lock(m_mp_state_cs, "SetDiskLetter");
  m_mp_state.m_cDiskLetter = c;
}

void ZemoMountPointBase::SetSleepingState(bool b) {
  QzCritSecLock lock(m_mp_state_cs, "SetSleepingState");
  m_mp_state.m_bSleeping = b;
}

void ZemoMountPointBase::SetHangingState(bool b) {
  QzCritSecLock lock(m_mp_state_cs, "SetHangingState");
  m_mp_state.m_bHanging = b;
  m_mp_state.m_sSoftHang.Empty();
  m_mp_state.m_nSoftHangSeconds = 0;
}

void ZemoMountPointBase::SetSoftHangingState(const CStr& sText, uint32_t nSeconds) {
  QzCritSecLock lock(m_mp_state_cs, "SetSoftHangingState");
  // A soft hang sets the same flag as a full one. Readers tell them apart by the text and seconds,
  // which SetHangingState leaves empty and 0.
  m_mp_state.m_bHanging = true;
  m_mp_state.m_sSoftHang = sText;
  m_mp_state.m_nSoftHangSeconds = nSeconds;
}

void ZemoMountPointBase::ForceSleep() {
  {
    QzCritSecLock lock(m_mount_point_cs, "GetWorker-MakeActive");
    // Nothing is closed here. The value 1 is a request that DueToSleep finds on the mount point's
    // own thread, which then does the work.
    m_lastActivity = 1;
  }
  WakeLoop();
}

bool ZemoMountPointBase::isSleeping() {
  QzCritSecLock lock(m_refFS.m_qzsp_ref_cs, "isSleeping");
  // Looks at the reference connection, not at m_bSleeping, so a point that has never connected or
  // whose thread has ended also counts as sleeping.
  return !m_refFS.m_p || !m_refFS.m_p->IsConnected();
}

void ZemoMountPointBase::AddIOError(TavTermErr err, const CStr& sText) {
  QzCritSecLock lock(m_mp_state_cs, "SetIOError");
  auto& list = m_mp_state.m_ioErrors;
  list.push_back({ZmNowSeconds(), err, sText});
  while (list.size() > ZemoMountPointState::kMaxIOErrors) list.pop_front();
}

void ZemoMountPointBase::Review() {
  TAV::CTavArray<SCacheError> errors;
  m_cacheData.getErrors(errors);
  for (size_t i = 0; i < errors.GetCount(); i++) {
    ZmMountLog("Cache error: mount point = %s: error %s\n", m_conn.m_sUrlA.GetRawString(),
               errors[i].text.GetRawString());
    AddIOError(errors[i].err, errors[i].text);
  }
}

void ZemoMountPointBase::DisableDiskCache(bool b) {
  // The cache's error goes no further than these locals, so a caller does not learn that the
  // switch failed. The other cache switches below work the same way.
  TavTermErr err;
  CStr sErr;
  m_cacheData.DisableDiskCache(b, err, sErr);
}

void ZemoMountPointBase::DisableCache(bool b) {
  TavTermErr err;
  CStr sErr;
  m_cacheData.DisableCache(b, err, sErr);
}

void ZemoMountPointBase::CleanupCache(uint64_t nFlags) {
  TavTermErr err;
  CStr sErr;
  m_cacheData.CleanupCache(nFlags, err, sErr);
}

void ZemoMountPointBase::DisableReadAhead(bool b) {
  // The cache is handed this mount point for the call, and the lock keeps other threads from
  // replacing or dropping the reference connection meanwhile.
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "DisableReadAhead");
  TavTermErr err;
  CStr sErr;
  m_cacheData.DisableReadAhead(b, this, err, sErr);
}

void ZemoMountPointBase::DisableWriteBehind(bool b) {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "DisableWriteBehind");
  TavTermErr err;
  CStr sErr;
  m_cacheData.DisableWriteBehind(b, this, err, sErr);
}

void ZemoMountPointBase::ReadAheadRestart() { m_diagnose.readAheadRestart(m_conn.m_sUrlA); }

bool ZemoMountPointBase::IsReadOnly(const CStr& sPath) {
  QzCritSecLock lock(m_mount_point_cs, "IsReadOnly");
  for (const CStr& p : m_readOnlyPrefixes) {
    // A match must end at a path element: the prefix "docs/a" covers "docs/a" and "docs/a/b" but
    // not "docs/ab".
    const int n = p.GetLength();
    if (sPath.GetLength() >= n && sPath.Left(n) == p &&
        (sPath.GetLength() == n || sPath[n] == '/'))
      return true;
  }
  return false;
}

bool ZemoMountPointBase::minServerVer(const CStr& sServer) {
  static const char kPrefix[] = "ZemoServer/";
  const int nPrefix = static_cast<int>(sizeof kPrefix - 1);
  if (sServer.Left(nPrefix) != kPrefix) return true;
  CStr sRest = sServer.Mid(nPrefix);
  const int nBlank = sRest.Find(' ');
  if (nBlank >= 0) sRest = sRest.Left(nBlank);
  int v[4];
  // All four numbers are required, so "ZemoServer/0.5.5" is rejected. The %i format reads a
  // leading 0 as octal, so a part written "010" counts as 8.
  if (sscanf(sRest.GetRawString(), "%i.%i.%i.%i", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
  const int want[4] = {0, 5, 5, 0};
  for (int i = 0; i < 4; i++)
    if (v[i] != want[i]) return v[i] > want[i];
  return true;
}

CStr ZemoMountPointBase::GetShareInfo() {
  QzCritSecLock ref(m_refFS.m_qzsp_ref_cs, "GetShareInfo");
  // The statistics come from the live connection only. A sleeping mount point is not woken for
  // them and gets the fixed text instead.
  if (m_refFS.m_p && m_refFS.m_p->IsConnected()) return m_refFS.m_p->GetFSStat();
  return "Mount point is not connected, probably in sleep mode";
}
