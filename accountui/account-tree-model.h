// account-tree-model.h: the least of the account tree's model that the
// explorer and the account dialogs rely on: the item kinds, the account
// manager the models share, the file-system log delegate handed to the
// dialogs, and the tasks of long file operations with their progress
// records.
//
// A task is a file job (`CAsyncTask`) run on the model's worker pool with
// a progress record (`CAccountTreeOpProgress`, usually the operation's
// window). The model owns both once they are inserted: a record whose
// task has completed and whose window has closed is deleted on the UI
// thread (when the task completes, at the next insertion, at `RemoveTask`
// or with the model).
//
//   CExplorerOpDialog* pDlg = new CExplorerOpDialog("delete", u"Delete");
//   CAccountTreeModel::TaskPtr spTask;
//   int nId = model.InsertTask(new CDeleteTask(coords, paths), pDlg,
//                              CAccountTreeTask::enOpDelete, spTask);
//   tree.StartTaskWithDialog(true, spTask, pDlg);
//
// Thread-safety: UI thread only; the jobs run on the model's workers and
// reach the UI only through their progress records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "accountui/account-tree-progress.h"
#include "filesys/qz-account-manager.h"
#include "portable/sys/tav-task-context.h"
#include "ui/core/tav-ui-delegates.h"

// The file-system log delegate: a level and a text.
using IAccountTreeLogDelegate =
    ITavDelegate_Ret2T<ITavReference, bool, int const, TAV::CStringT<char> const&>;

// One long operation of the tree.
class CAccountTreeTask {
 public:
  enum EnOp : int32_t {
    enOpNone = 0,
    enOpDownload = 1,
    enOpUpload = 2,
    enOpDelete = 3,
    enOpNewFolder = 4,
    enOpRename = 5,
    enOpPaste = 6,
    enOpDetails = 7,
    enOpCopy = 9,
    enOpMove = 10,
    enOpSpecialFolder = 13,  // the coordinates of a special folder
  };

  int m_nId = 0;                                        // the model's task id, from 1
  int32_t m_nOp = enOpNone;                             // the operation kind
  TAV::CStringT<char> m_sTargetItem;                    // the item the operation acts on (URL)
  TAV::CStringT<char> m_sDesc;                          // the job's description
  uint8_t m_nFlags = 0;                                 // bit 0: running
  std::unique_ptr<CAsyncTask> m_pJob;                   // the file job
  std::unique_ptr<CAccountTreeOpProgress> m_pProgress;  // its record (often its window)
  CRefCountingPtr<ITavTask> m_spTask;                   // the framework task that runs the job
};

class CAccountTreeModel {
 public:
  using TaskPtr = CRefCountingPtr<ITavTask>;

  // The kinds of the tree's items (`GetItemType`).
  enum EnItemType : int32_t {
    enItemNone = 0,
    enItemBookmark = 4,
    enItemRootFolder = 8,
    enItemAccount = 9,
    enItemServer = 10,
    enItemFolder = 11,
    enItemFile = 12,
  };

  CAccountTreeModel();
  ~CAccountTreeModel();
  CAccountTreeModel(const CAccountTreeModel&) = delete;
  CAccountTreeModel& operator=(const CAccountTreeModel&) = delete;

  // The account manager (not owned) and the log delegate (not owned; may
  // be null) that the model passes to its dialogs. Both outlive the model.
  void Init(IAccountManager* pAccountManager, IAccountTreeLogDelegate* pLog);
  IAccountManager* GetAccountManager() const { return m_pAccountManager; }
  IAccountTreeLogDelegate* GetLogDelegate() const { return m_pLog; }

  // Takes the job and its record over and makes the framework task that
  // runs it on a worker: the job gets the record as progress and
  // callbacks, the record gets the job attached, and the job ends with
  // the record's `Finalize`. The task is not started (`spTask->Start()` or
  // `CAccountTree::StartTaskWithDialog` starts it). The new task id.
  int InsertTask(CAsyncTask* pJob, CAccountTreeOpProgress* pProgress, int32_t nOp, TaskPtr& spTask);
  // The description and flag byte of each task, in insertion order.
  struct CTaskEntry {
    int m_nId;
    TAV::CStringT<char> m_sDesc;
    uint8_t m_nFlags;
  };
  void GetTaskList(std::vector<CTaskEntry>& out) const;
  // The task of the id, or null.
  CAccountTreeTask* LookupTask(int nId);
  // Deletes a completed task's record (a running one is only marked, and
  // goes when it completes and its window has closed). False for an
  // unknown id.
  bool RemoveTask(int nId);
  // Stops every task: `StopAndCloseGUI("StopTasks")` on each record. With
  // `bWait`, also waits until every job has ended.
  void StopTasks(bool bWait);
  size_t GetTaskCount() const { return m_tasks.size(); }

  // The UI-thread step after a job ended (success or failure).
  bool OnJobEnded(int nId);

 private:
  void Sweep();

  IAccountManager* m_pAccountManager = nullptr;
  IAccountTreeLogDelegate* m_pLog = nullptr;
  std::vector<std::unique_ptr<CAccountTreeTask>> m_tasks;
  int m_nNextId = 1;
  std::unique_ptr<TavTaskExecContext> m_pContext;  // workers of the jobs
};
