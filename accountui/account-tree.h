// account-tree.h: `CAccountTree`, the account tree of the client and the
// explorer, so far the least its dialogs and the explorer's copies and
// moves need: its model, its active state and the start of a task with
// its progress window. The tree's view (items, navigation, the action
// menu) is not here yet.
//
//   CAccountTree tree;
//   tree.Init(&model);
//   tree.StartTaskWithDialog(true, spTask, pDlg);   // pDlg: the task's record
//
// Thread-safety: UI thread only.
#pragma once

#include "accountui/account-tree-model.h"
#include "filesys/qz-connect-info.h"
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

  // Opens the connection edit dialog for the account and, on OK, adds or
  // updates the account and its home folder through the model's account
  // manager; true when it was stored. (Defined with the connection edit
  // dialog.)
  bool EditAccount(QzConnectInfo& conn, const TAV::CStringT<char>& sAcctKey,
                   const TAV::CStringT<char16_t>& sHomeFolder, const TAV::CStringT<char>& sAcctName,
                   bool bClone, CTime tLastModified, bool bPrivateBrowser);

 private:
  CAccountTreeModel* m_pModel = nullptr;
  bool m_bActive = false;
};
