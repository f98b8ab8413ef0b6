// account-tree.h: `CAccountTree`, the account tree of the client and the
// explorer, so far the least its dialogs and the explorer's copies and
// moves need: its model, its active state, the start of a task with its
// progress window, and the file actions on the folder it shows and the
// items selected there (new folder, delete, rename, details, clipboard
// copy and paste), each with its dialogs. The tree's view (items,
// navigation, the action menu) is not here yet: its owner tells it the
// folder and the selection.
//
//   CAccountTree tree;
//   tree.Init(&model);
//   tree.SetLocation(coords, pFs, "/docs");   // pFs connected to coords
//   tree.SetSelection({"/docs/a.txt"});
//   tree.OnActionDelete();                     // asks, then the progress window
//
// Thread-safety: UI thread only.
#pragma once

#include <vector>

#include "accountui/account-tree-model.h"
#include "filesys/qz-connect-info.h"
#include "portable/core/tav-set.h"
#include "portable/sys/tav-time.h"

class CTavUIDialog;

class CAccountTree {
 public:
  CAccountTree() = default;
  CAccountTree(const CAccountTree&) = delete;
  CAccountTree& operator=(const CAccountTree&) = delete;

  // The model (not owned; it outlives the tree).
  bool Init(CAccountTreeModel* pModel);
  CAccountTreeModel* GetModel() const { return m_pModel; }
  void SetActive(bool bActive) { m_bActive = bActive; }
  bool IsActive() const { return m_bActive; }

  // Creates the dialog's window and starts the task. With `bWait` it
  // checks the task up to ten times 100 ms apart (the UI thread's queued
  // work runs meanwhile) and returns without showing the window once the
  // task is done; otherwise, or when it is not done by then, the window is
  // shown and activated. The dialog belongs to the task's record in the
  // model (it closes itself); a missing task or dialog is a soft assertion.
  void StartTaskWithDialog(bool bWait, const CRefCountingPtr<ITavTask>& spTask,
                           CTavUIDialog* pDialog);

  // The folder shown: the file system's coordinates, the connected file
  // system (not owned; it outlives the tree's tasks) and the folder's path
  // in it. The selection: paths in that file system.
  void SetLocation(const QzFolderCoords& coords, QzFileSys* pFs,
                   const TAV::CStringT<char>& sFolder);
  void SetSelection(const std::vector<TAV::CStringT<char>>& paths) { m_selection = paths; }
  const std::vector<TAV::CStringT<char>>& GetSelection() const { return m_selection; }

  // False with the offending items (a line each) when a selected item must
  // not be deleted: the file system's root, or a name that is no name.
  bool IsSafeToDelete(const std::vector<TAV::CStringT<char>>& paths,
                      TAV::CStringT<char>& sOffending);

  // The file actions. Each asks what it needs (a name, a confirmation),
  // then starts the job with its progress window and returns true; false
  // when nothing was started (no folder, nothing selected, cancelled, or
  // refused with a message). The task ids of the started jobs are in
  // `m_nLastTaskId`.
  bool OnActionNewFolder();
  bool OnActionDelete();
  bool OnActionRename();
  bool OnActionDetails();
  bool OnActionClipboardCopy();
  bool OnActionClipboardPaste();
  int m_nLastTaskId = 0;

  // Opens the connection edit dialog for the account and, on OK, adds or
  // updates the account and its home folder through the model's account
  // manager; true when it was stored. (Defined with the connection edit
  // dialog.)
  bool EditAccount(QzConnectInfo& conn, const TAV::CStringT<char>& sAcctKey,
                   const TAV::CStringT<char16_t>& sHomeFolder, const TAV::CStringT<char>& sAcctName,
                   bool bClone, CTime tLastModified, bool bPrivateBrowser);

 private:
  // The names in the folder shown, lower-cased (read from the file system).
  CTavSet<TAV::CStringT<char>> FolderNames();
  int StartJob(CAsyncTask* pJob, CAccountTreeOpProgress* pRecord, CTavUIDialog* pDialog,
               int32_t nOp, bool bWait);

  CAccountTreeModel* m_pModel = nullptr;
  bool m_bActive = false;
  QzFolderCoords m_coords;
  QzFileSys* m_pFs = nullptr;  // not owned
  TAV::CStringT<char> m_sFolder;
  std::vector<TAV::CStringT<char>> m_selection;
};
