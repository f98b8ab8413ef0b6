// tav-smb-file-monitor.cpp: change monitoring of the SMB share file system
// (tav-smb-file-sys.h): `TavSmbFileMonitor` keeps one CHANGE_NOTIFY
// outstanding on a clone connection and collects the notifications into
// the file system's change list; `GetChangedItems` converts them.
#include <unistd.h>

#include <ctime>
#include <memory>

#include "backends/smbshare/tav-smb-file-sys.h"
#include "portable/sys/tav-tasks.h"

using CStr = TAV::CStringT<char>;

namespace {

// Sets the general failure kind with the message and returns false, so that a caller can report an
// error and leave in one statement: `return Fail(...)`.
bool Fail(TavTermErr& err, CStr& sErr, const CStr& sMsg) {
  err = TavTErr_Failure;
  sErr = sMsg;
  return false;
}

// `ReceiveChangeNotify` gives this kind while the watch still stands, so the callers wait again or
// carry on without sending a new request.
constexpr TavErrType kTryAgain = static_cast<TavErrType>(12);
// Notifications were lost on the way. The watch has then been used up, and both places that meet
// this kind queue a change marker and send a new request.
constexpr TavErrType kOverflow = static_cast<TavErrType>(18);

}  // namespace

// The monitor's action, run on the file system's one monitor worker.
class TavSmbFileMonitor : public CTavActionBase {
 public:
  // Takes over the client, but only borrows the change list and its lock from the file system.
  // Both must outlive the worker, which is why `StopMonitoring` waits for the worker before it
  // lets go of the task.
  TavSmbFileMonitor(std::unique_ptr<TavSmbFileClient> pClient, const TavSmbFileDescriptor& folder,
                    uint32_t nFilter, TavSmbNotifyList* pChanges, QzAutoCriticalSection* pLock)
      : CTavActionBase("tav-smb-monitor"),
        m_pClient(std::move(pClient)),
        m_folder(folder),
        m_nFilter(nFilter),
        m_pChanges(pChanges),
        m_pLock(pLock) {}

  using CTavActionBase::Execute;
  // Returns true only after a cancel. On any failure the error ends the task, and
  // `GetChangedItems` or `StartMonitoring` fetches it later with `GetError`.
  bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
               CStr& sErr) override {
    if (!m_pClient) return Fail(err, sErr, "null client");
    if (!m_pChanges) return Fail(err, sErr, "null change list");
    if (!m_pLock) return Fail(err, sErr, "null change list guard");
    // Keep-alive requests go through a second client, because `m_pClient` is taken up with waiting
    // for its outstanding notification.
    TavSmbFileClient keepAlive;
    if (!keepAlive.CloneConnect(*m_pClient, nullptr, err, sErr)) {
      sErr = "connecting keep-alive client: " + sErr;
      return false;
    }
    // The result is held back so that the keep-alive client is disconnected after a cancel and
    // after an error alike.
    bool bOk = Loop(callback, keepAlive, err, sErr);
    keepAlive.Disconnect();
    return bOk;
  }

 private:
  bool Loop(const CRefCountingPtr<ITavActionCallback>& callback, TavSmbFileClient& keepAlive,
            TavTermErr& err, CStr& sErr) {
    int nTimeouts = 0;
    // Without a callback there is nothing to cancel the loop, and it then ends only on an error.
    while (!callback || !callback->IsCanceled()) {
      TavSmbNotifyList got;
      bool bTimedOut = false;
      // Each pass has its own error variables, so that an ordinary timeout leaves nothing in the
      // caller's `err` and `sErr`.
      TavTermErr e;
      CStr s;
      // Waits at most 500 ms, which also bounds how long a quiet monitor takes to notice a cancel.
      bool bOk = m_pClient->ReceiveChangeNotify(500, got, bTimedOut, e, s);
      if (!bOk && bTimedOut) {
        // Eleven quiet waits of 500 ms, about 5.5 seconds, lead to one keep-alive request. A
        // received batch of changes starts the count again.
        if (++nTimeouts >= 11) {
          nTimeouts = 0;
          if (!keepAlive.KeepAlive(err, sErr)) return false;
        }
        continue;
      }
      if (!bOk && e == kTryAgain) continue;
      if (!bOk && e == kOverflow) {
        {
          // The lock covers only the list. It is released before the next request is sent, so that
          // a reader of the list does not wait for the network.
          QzCritSecLock lock(*m_pLock, "TavSmbFileMonitor::Execute");
          TavSmbFileNotifyInformation marker;
          // The marker takes its place in the queue like a notification; `GetChangedItems`
          // recognises it by its action and reports an overflow.
          marker.m_nAction = TavSmbFileSys::kChangeMarker;
          m_pChanges->AddTail(marker);
        }
        if (!m_pClient->SendChangeNotify(m_folder, m_nFilter, err, sErr)) return false;
        continue;
      }
      if (!bOk) {
        err = e;
        sErr = s;
        return false;
      }
      // A timeout can also arrive with a successful result. It is counted in the same way, and the
      // watch is not renewed because it has not been answered.
      if (bTimedOut) {
        if (++nTimeouts >= 11) {
          nTimeouts = 0;
          if (!keepAlive.KeepAlive(err, sErr)) return false;
        }
        continue;
      }
      // A completed notification uses up its request, so the next one is sent first, before the
      // batch is handed over. If that fails, the loop ends and this batch is not queued.
      if (!m_pClient->SendChangeNotify(m_folder, m_nFilter, err, sErr)) return false;
      {
        QzCritSecLock lock(*m_pLock, "TavSmbFileMonitor::Execute-2");
        m_pChanges->AddTailList(&got);
      }
      nTimeouts = 0;
    }
    return true;
  }

  std::unique_ptr<TavSmbFileClient> m_pClient;
  // The folder handle that `StartMonitoring` opened through this same client; every renewal of the
  // watch names it.
  TavSmbFileDescriptor m_folder;
  uint32_t m_nFilter;
  // Shared with the threads that call the file system, so it is touched only while `m_pLock` is
  // held.
  TavSmbNotifyList* m_pChanges;
  QzAutoCriticalSection* m_pLock;
};

// The request is only queued when SendChangeNotify returns: it goes out
// when the connection's sender gets to it, possibly after requests that
// other users of the shared connection queue later, and a change made
// before the server has the watch is never reported. So the caller waits
// for the server's first answer: the interim STATUS_PENDING that SMB 2
// servers send for a watch they hold, or the completion itself when
// something changed at once (its changes are kept and the watch renewed;
// the server records changes on the handle from its first watch on). SMB 1
// has no interim answer: there the caller waits until the request is on
// the wire, ahead of whatever others send later on the connection, which
// the server takes in order. A server that gives no first answer within
// `kWatchAckMs` is not waited for longer.
bool TavSmbFileSys::AwaitWatch(TavSmbFileClient& client, const TavSmbFileDescriptor& folder,
                               uint32_t nFilter, TavTermErr& err, CStr& sErr) {
  if (client.Proxy().IsSMB1()) {
    TavTermErr e;
    CStr s;
    // A timeout counts as success here: the request stays queued, and the wait only serves to get
    // it out early.
    if (client.Proxy().WaitSent(kWatchAckMs, e, s) || e == TavTErr_Timeout) return true;
    err = e;
    sErr = "watching folder: " + s;
    return false;
  }
  TavSmbNotifyList got;
  bool bTimedOut = false;
  TavTermErr e;
  CStr s;
  // An answer with changes completes the request. The changes are queued for the first
  // `GetChangedItems`, and control falls through to the renewal below.
  if (client.ReceiveChangeNotify(kWatchAckMs, got, bTimedOut, e, s)) {
    QueueChanges(got);
  } else if (e == kOverflow) {
    TavSmbNotifyList marker;
    TavSmbFileNotifyInformation n;
    n.m_nAction = kChangeMarker;
    marker.AddTail(n);
    QueueChanges(marker);
  } else if (e == kTryAgain || bTimedOut) {
    // The request is still outstanding, so sending another here would leave two of them on the
    // handle.
    return true;
  } else {
    err = e;
    sErr = "watching folder: " + s;
    return false;
  }
  if (client.SendChangeNotify(folder, nFilter, err, sErr)) return true;
  sErr = "watching folder: " + sErr;
  return false;
}

// The three choices exclude each other, and owners win over attributes when both flags are set.
// The default 0x1B is 0x10 + 0x8 + 0x2 + 0x1, in SMB terms last write, size, folder names and file
// names.
uint32_t TavSmbFileSys::ComputeCompletionFilter() const {
  if (m_bMonitorOwners) return 0x100;
  if (m_bMonitorAttrs) return 0x4;
  return 0x1B;
}

// Opens and watches the folder on the caller's thread and only then starts the worker, so errors
// in the path or the access rights come back directly. An empty inner path is accepted: a whole
// share can be watched, the list of shares cannot.
bool TavSmbFileSys::StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (m_pMonitorTask) return Fail(err, sErr, "already monitoring");
  if (!m_bConnected)
    return Fail(err, sErr, "cannot start monitoring: file system is not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  if (sShare.IsEmpty()) return Fail(err, sErr, "opening folder to monitor: not a share folder");
  // The monitor needs a client of its own, because the worker takes ownership of it and blocks on
  // it while `m_client` goes on serving other calls.
  auto pClient = std::make_unique<TavSmbFileClient>();
  if (!pClient->CloneConnect(m_client, nullptr, err, sErr)) {
    sErr = "monitor client connect: " + sErr;
    return false;
  }
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_Open;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  // Access 0x81 is list folder (0x1) plus read attributes (0x80). Share access 7 lets others read,
  // write and delete meanwhile, disposition 1 opens only what exists, and option 1 demands a
  // folder.
  op.m_nDesiredAccess = 0x81;
  op.m_nShareAccess = 7;
  op.m_nDisposition = 1;
  op.m_nAttributesIn = 0;
  op.m_nOptions = 1;
  bool bLost = false;
  if (!pClient->DoOperation(op, bLost, err, sErr)) {
    sErr = "opening folder to monitor: " + sErr;
    return false;
  }
  // Computed once and given to the worker, so a later change of the owner or attribute flags takes
  // effect only when monitoring is started again.
  const uint32_t nFilter = ComputeCompletionFilter();
  if (!pClient->SendChangeNotify(op.m_handle, nFilter, err, sErr) ||
      !AwaitWatch(*pClient, op.m_handle, nFilter, err, sErr)) {
    // The close gets its own error variables, so that it cannot overwrite the reason why the watch
    // failed.
    TavTermErr e;
    CStr s;
    pClient->Close(op.m_handle, e, s);
    return false;
  }
  // Created on the first start and kept for later ones, since `StopMonitoring` releases only the
  // task.
  if (!m_pMonitorCtx) m_pMonitorCtx = std::make_unique<TavTaskExecContext>(1, 1);
  CRefCountingPtr<ITavAction> pAction(
      new TavSmbFileMonitor(std::move(pClient), op.m_handle, nFilter, &m_changes, &m_changeLock));
  m_pMonitorTask = m_pMonitorCtx->CreateTask(pAction);
  if (!m_pMonitorTask) return Fail(err, sErr, "failed to create monitor task");
  m_pMonitorTask->Start();
  // Polls until the worker has picked up the task, sleeping 100, 200, 400, 800 and then 1000 ms at
  // a time.
  for (int nSleep = 100; m_pMonitorTask->GetState() == TavTaskState_NotStarted;
       nSleep = std::min(nSleep * 2, 1000)) {
    usleep(static_cast<useconds_t>(nSleep) * 1000);
  }
  int32_t nState = m_pMonitorTask->GetState();
  if (nState == TavTaskState_Started) return true;
  // The task can fail this early, for instance when the keep-alive client cannot connect.
  if (nState == TavTaskState_Failed) {
    m_pMonitorTask->GetError(err, sErr);
    sErr = "monitor thread: " + sErr;
  } else {
    Fail(err, sErr, CStr().Format("bad monitor task state %d", nState));
  }
  // Without this reset the next `StartMonitoring` would be refused as already monitoring.
  m_pMonitorTask = nullptr;
  return false;
}

void TavSmbFileSys::QueueChanges(const TavSmbNotifyList& list) {
  QzCritSecLock lock(m_changeLock, "TavSmbFileSys::QueueChanges");
  m_changes.AddTailList(&list);
}

// False also for a task that has failed. Such a task is kept all the same, so that
// `GetChangedItems` can still report its error.
bool TavSmbFileSys::IsMonitoring() {
  return m_pMonitorTask && m_pMonitorTask->GetState() == TavTaskState_Started;
}

// Turns the server's path into the file systems' form, so `docs\a.txt` becomes `/docs/a.txt`. A
// rename arrives as two notifications, 4 with the old name and 5 with the new one, and stays two
// changes here.
void TavSmbFileSys::SmbNotificationToFsChange(const TavSmbFileNotifyInformation& n,
                                              CFsItemChange& chg) {
  CStr sPath = n.m_sFileName;
  sPath.Replace('\\', '/');
  if (!sPath.IsEmpty() && sPath.GetRawString()[0] != '/') sPath = "/" + sPath;
  switch (n.m_nAction) {
    case 1:
      chg.m_eType = CFsItemChange::fsCreated;
      break;
    case 2:
      chg.m_eType = CFsItemChange::fsDeleted;
      break;
    case 3:
      chg.m_eType = CFsItemChange::fsModified;
      break;
    case 4:
      chg.m_eType = CFsItemChange::fsMovedFrom;
      break;
    case 5:
      chg.m_eType = CFsItemChange::fsMovedTo;
      break;
    case 6:
    case 7:
    case 8:
      chg.m_eType = CFsItemChange::fsModified;
      break;
    default:
      chg.m_eType = CFsItemChange::fsUnknown;
      // With an unknown action the meaning of the name is open as well, so the change is reported
      // without a path.
      sPath.Empty();
      break;
  }
  chg.m_sPath = sPath;
  // The notification carries no time, so this is the moment of conversion and not that of the
  // change.
  chg.m_tTime = CTime(time(nullptr));
}

// Appends to `changes` what the worker has queued since the last call. The limit of 10000 is
// tested between batches: after 9950 entries a full batch of 100 is still added, which gives
// 10050. The rest stays queued for the next call.
bool TavSmbFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err,
                                    CStr& sErr) {
  if (!m_pMonitorTask) return Fail(err, sErr, "monitor not started");
  int32_t nState = m_pMonitorTask->GetState();
  if (nState == TavTaskState_Failed) {
    m_pMonitorTask->GetError(err, sErr);
    return false;
  }
  if (nState != TavTaskState_Started)
    return Fail(err, sErr, CStr().Format("bad monitor task state %d", nState));
  for (size_t nProduced = 0; nProduced < 10000;) {
    TavSmbNotifyList batch;
    {
      QzCritSecLock lock(m_changeLock, "TavSmbFileSys::GetChangedItems");
      // Moves up to 100 entries out under the lock and converts them after releasing it, so the
      // worker is held up only briefly.
      for (int i = 0; i < 100 && !m_changes.IsEmpty(); i++) batch.AddTail(m_changes.RemoveHead());
    }
    if (batch.IsEmpty()) break;
    for (__POSITION* pos = batch.GetHeadPosition(); pos != nullptr;) {
      const TavSmbFileNotifyInformation& n = batch.GetNext(pos);
      if (n.m_nAction == kChangeMarker) {
        // After lost notifications the details are incomplete, so one overflow entry without a
        // path replaces everything in `changes`, including what the caller had there before. The
        // rest of this batch is dropped with it.
        changes.RemoveAll();
        changes.AddTail(CFsItemChange(CStr(), CFsItemChange::fsOverflow, CTime(time(nullptr))));
        return true;
      }
      CFsItemChange chg;
      SmbNotificationToFsChange(n, chg);
      changes.AddTail(chg);
      nProduced++;
    }
  }
  return true;
}

// Can be called at any time, also when nothing was started, and its result is true in each case.
// `InitFS` relies on that, as it calls this from the constructor too.
bool TavSmbFileSys::StopMonitoring(TavTermErr& /*err*/, CStr& /*sErr*/) {
  if (!m_pMonitorCtx || !m_pMonitorTask) return true;
  int32_t nState = m_pMonitorTask->GetState();
  if (nState == TavTaskState_Started) {
    m_pMonitorTask->Cancel(true);
    // Waits until the worker has ended, because it still writes to `m_changes` until then.
    m_pMonitorCtx->WaitAll();
  } else if (nState == TavTaskState_Failed) {
    TavTermErr e;
    CStr s;
    m_pMonitorTask->GetError(e, s);
  }
  m_pMonitorTask = nullptr;
  QzCritSecLock lock(m_changeLock, "TavSmbFileSys::StopMonitoring");
  // Changes left over from this watch must not turn up in the next one.
  m_changes.RemoveAll();
  return true;
}
