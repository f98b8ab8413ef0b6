// account-tree-model.cpp: the tree's tasks and their progress records.
#include "accountui/account-tree-model.h"

#include "accountui/account-tree-actions.h"

using CStr = TAV::CStringT<char>;

namespace {

// Runs one job on a worker and finalizes its record.
class CAccountTreeJobAction : public CTavActionBase {
 public:
  // Holds plain pointers: the model's task record owns both objects and is not swept while the
  // started task is incomplete.
  CAccountTreeJobAction(CAsyncTask* pJob, CAccountTreeOpProgress* pProgress)
      : CTavActionBase("account-tree-job"), m_pJob(pJob), m_pProgress(pProgress) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err, CStr& msg) override {
    const bool bOk = m_pJob->ExecTask(err, msg);
    // The outcome is recorded before m_bRunning is cleared, so whoever sees the job as ended under
    // the lock also finds its result in the record.
    m_pProgress->Finalize(bOk, err, msg);
    QzCritSecLock lock(m_pProgress->m_csProgress, "CAccountTreeJobAction::Execute");
    m_pJob->m_bRunning = false;
    return bOk;
  }

 private:
  CAsyncTask* m_pJob;
  CAccountTreeOpProgress* m_pProgress;
};

// A sweep of the model on the UI thread, later (never from inside the
// window that just closed).
class CSweepLater : public CTavActionBase {
 public:
  explicit CSweepLater(CAccountTreeModel* pModel) : m_pModel(pModel) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&) override {
    // Ids start at 1, so 0 matches no record: no done hook is called and only the sweep runs.
    m_pModel->OnJobEnded(0);
    return true;
  }

 private:
  CAccountTreeModel* m_pModel;
};

// The failure continuation: the model's end step, the error is the
// record's business.
class CJobEndedOnError : public CTavActionBase {
 public:
  CJobEndedOnError(CAccountTreeModel* pModel, int nId) : m_pModel(pModel), m_nId(nId) {}
  using CTavActionBase::Execute;
  // Returns true although the job failed; the error was already handed to the record by Finalize.
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr&, CStr&) override {
    m_pModel->OnJobEnded(m_nId);
    return true;
  }

 private:
  CAccountTreeModel* m_pModel;
  int m_nId;
};

}  // namespace

CAccountTreeModel::CAccountTreeModel() : m_pContext(new TavTaskExecContext(8, 0)) {}

// The order matters. Jobs are stopped and awaited while their records still exist, then the
// context goes, and the window hooks are cleared last because they would use the context that is
// now null.
CAccountTreeModel::~CAccountTreeModel() {
  StopTasks(true);
  m_pContext.reset();  // no continuation runs after this
  for (auto& p : m_tasks) {
    if (p->m_pProgress) p->m_pProgress->m_onGuiGone = nullptr;
  }
  m_tasks.clear();
}

void CAccountTreeModel::Init(IAccountManager* pAccountManager, IAccountTreeLogDelegate* pLog) {
  m_pAccountManager = pAccountManager;
  m_pLog = pLog;
}

int CAccountTreeModel::InsertTask(CAsyncTask* pJob, CAccountTreeOpProgress* pProgress, int32_t nOp,
                                  TaskPtr& spTask) {
  // Clears finished records first; the new one is not in the list yet and cannot be affected.
  Sweep();
  auto pRec = std::make_unique<CAccountTreeTask>();
  pRec->m_nId = m_nNextId++;
  pRec->m_nOp = nOp;
  pRec->m_pJob.reset(pJob);
  pRec->m_pProgress.reset(pProgress);
  pRec->m_sDesc = pJob->GetDescA();
  // Set before the task is started. It keeps a waiting record from being swept, since a task that
  // has not started does not count as running there.
  pRec->m_nFlags = 1;
  pJob->m_pProgress = pProgress;
  pJob->SetCallbacks(pProgress);
  // The hook only queues a sweep. Sweeping directly could delete the record while its own window
  // is still closing.
  pProgress->m_onGuiGone = [this] { m_pContext->StartOnMain(new CSweepLater(this)); };
  {
    QzCritSecLock lock(pProgress->m_csProgress, "CAccountTreeModel::InsertTask");
    pProgress->m_pTask = pJob;
    pJob->m_bRunning = true;  // queued counts as begun: the window waits for it
  }
  spTask = m_pContext->CreateTask(new CAccountTreeJobAction(pJob, pProgress));
  // Success and failure each get a continuation, and both end in OnJobEnded with this id. They
  // carry the id, not the record, so a record already removed is simply not found.
  spTask->NextOnMain(new CGenericGUICallbackAction<CAccountTreeModel, int>(
      this, &CAccountTreeModel::OnJobEnded, pRec->m_nId));
  spTask->OnErrorOnMain(new CJobEndedOnError(this, pRec->m_nId));
  pRec->m_spTask = spTask;
  const int nId = pRec->m_nId;
  m_tasks.push_back(std::move(pRec));
  return nId;
}

void CAccountTreeModel::GetTaskList(std::vector<CTaskEntry>& out) const {
  out.clear();
  for (const auto& p : m_tasks) out.push_back({p->m_nId, p->m_sDesc, p->m_nFlags});
}

CAccountTreeTask* CAccountTreeModel::LookupTask(int nId) {
  for (auto& p : m_tasks) {
    if (p->m_nId == nId) return p.get();
  }
  return nullptr;
}

bool CAccountTreeModel::RemoveTask(int nId) {
  CAccountTreeTask* pRec = LookupTask(nId);
  if (pRec == nullptr) return false;
  pRec->m_nFlags |= 2;  // removal asked
  // A task that never started gets no end step to clear bit 0, so it is cleared here; otherwise
  // the record would stay. A running task keeps the bit until OnJobEnded.
  if (!pRec->m_spTask || !pRec->m_spTask->IsStarted() || pRec->m_spTask->IsCompleted())
    pRec->m_nFlags &= uint8_t(~1u);
  Sweep();
  return true;
}

// All records are told to stop before the first wait, so the jobs can wind down side by side.
// Tasks that were never started are not waited for, as they would never complete.
void CAccountTreeModel::StopTasks(bool bWait) {
  for (auto& p : m_tasks) {
    if (p->m_pProgress && p->m_spTask && !p->m_spTask->IsCompleted())
      p->m_pProgress->StopAndCloseGUI("StopTasks");
  }
  if (!bWait) return;
  for (auto& p : m_tasks) {
    if (p->m_spTask && p->m_spTask->IsStarted()) p->m_spTask->Wait(WaitTimeInterval::kInfinite);
  }
}

bool CAccountTreeModel::OnJobEnded(int nId) {
  CAccountTreeTask* pRec = LookupTask(nId);
  if (pRec != nullptr) {
    pRec->m_nFlags &= uint8_t(~1u);
    // The hook gets a reference to the record, so it runs before the sweep that may delete it.
    if (m_onTaskDone) m_onTaskDone(*pRec);
  }
  Sweep();
  return true;
}

// A record goes once its job is not running and its window has gone (a
// record that is no window counts as gone once removal was asked).
void CAccountTreeModel::Sweep() {
  for (size_t i = 0; i < m_tasks.size();) {
    CAccountTreeTask* p = m_tasks[i].get();
    const bool bRunning = p->m_spTask && p->m_spTask->IsStarted() && !p->m_spTask->IsCompleted();
    const bool bGone = !p->m_pProgress || p->m_pProgress->IsGuiGone() || (p->m_nFlags & 2) != 0;
    if (!bRunning && (p->m_nFlags & 1) == 0 && bGone) {
      // Unhooked before deletion, so that destroying the record cannot queue another sweep.
      if (p->m_pProgress) p->m_pProgress->m_onGuiGone = nullptr;
      m_tasks.erase(m_tasks.begin() + long(i));
      // The next record has moved into position i, so the index must not advance.
      continue;
    }
    ++i;
  }
}

bool CAccountTreeModel::SwitchToSingleFolder(const QzFolderCoords& coords) {
  // The kind is checked before anything is stored, so a refusal leaves the current mode and
  // coordinates as they were.
  const int nType = QzGetAdapterFSType(coords.opts);
  if (nType == 0) return false;
  m_nSingleType = nType;
  m_singleCoords = coords;
  return true;
}

void CAccountTreeModel::LeaveSingleFolder() {
  m_nSingleType = 0;
  m_singleCoords = QzFolderCoords();
}

void CAccountTreeModel::Reset() {
  LeaveSingleFolder();
  m_items.clear();
  // With this false the emptied model counts as the root and not as an empty folder.
  m_bFolderShown = false;
}
