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
#include <functional>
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

  // The UI-thread step after a job ended (success or failure): the
  // task-done hook, then the sweep.
  bool OnJobEnded(int nId);
  // Told of every task that ended (on the UI thread); may be empty.
  std::function<void(const CAccountTreeTask&)> m_onTaskDone;

  // --- The items the view shows (account-tree-view.cpp)
  // The columns of an item's values (`GetColumnValue`).
  enum EnColumn : int {
    enColDisplayName = 3,
    enColPath = 9,
  };
  struct CItem {
    int32_t m_nType = enItemNone;
    TAV::CStringT<char> m_sName;        // shown
    TAV::CStringT<char> m_sPath;        // in the item's file system ("/a/b"); empty for accounts
    TAV::CStringT<char> m_sUrl;         // the item's official URL
    TAV::CStringT<char> m_sAccountKey;  // the account it belongs to
    int64_t m_nSize = -1;               // files only
    bool m_bChecked = false;            // the tick of the checkbox modes
  };
  // The root: the local file system, then the accounts of every
  // registered kind that the account manager holds (none without one).
  // The previous items go.
  void SyncAccounts();
  // The items of the folder `sFolder` of the connected `pFs`, whose
  // coordinates are `coords`: folders first, then files, each in the
  // explorer's natural order. False with the listing's error; the items
  // shown before stay then.
  bool FillFolder(const QzFolderCoords& coords, QzFileSys* pFs, const TAV::CStringT<char>& sFolder,
                  TavTermErr& err, TAV::CStringT<char>& sErr);
  // The two halves of `FillFolder`: the listing, in that order, into
  // `items` (any thread: it touches no model; `pFs` serves that thread
  // for the call), and the items taken into the model (UI thread).
  static bool ListFolderItems(const QzFolderCoords& coords, QzFileSys* pFs,
                              const TAV::CStringT<char>& sFolder, std::vector<CItem>& items,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
  void SetFolderItems(std::vector<CItem> items);
  size_t GetItemCount() const { return m_items.size(); }
  const CItem* GetItem(int nItem) const;
  CItem* GetItem(int nItem);
  // enItemNone for an index that is no item.
  int32_t GetItemType(int nItem) const;
  TAV::CStringT<char> GetURL(int nItem) const;
  TAV::CStringT<char> GetAccountKey(int nItem) const;
  // The value of an item's column (3, 9); empty for others.
  TAV::CStringT<char> GetColumnValue(int nItem, int nColumn) const;
  // The index of the item of that name, -1 when none.
  int FindItemByName(const TAV::CStringT<char>& sName) const;
  // Whether the items are a folder's (false: the root of accounts).
  bool IsFilled() const { return m_bFolderShown; }

  // --- Single-folder mode: the tree shows one folder through the
  // encrypting or compressing overlay its folder options select, and
  // nothing above it.
  // False (and no change) when the options select no overlay.
  bool SwitchToSingleFolder(const QzFolderCoords& coords);
  bool IsSingleFolderMode() const { return m_nSingleType != 0; }
  // The overlay kind (`QzGetAdapterFSType`: 1 encrypting, 2 compressing),
  // 0 outside single-folder mode.
  int32_t GetSingleModeType() const { return m_nSingleType; }
  const QzFolderCoords& GetSingleFolderCoords() const { return m_singleCoords; }
  // Leaves single-folder mode; the items stay.
  void LeaveSingleFolder();
  // Leaves single-folder mode and empties the items (the tasks stay).
  void Reset();

 private:
  void Sweep();

  IAccountManager* m_pAccountManager = nullptr;
  IAccountTreeLogDelegate* m_pLog = nullptr;
  std::vector<std::unique_ptr<CAccountTreeTask>> m_tasks;
  std::vector<CItem> m_items;
  bool m_bFolderShown = false;
  int32_t m_nSingleType = 0;
  QzFolderCoords m_singleCoords;
  int m_nNextId = 1;
  std::unique_ptr<TavTaskExecContext> m_pContext;  // workers of the jobs
};
