// account-tree.h: `CAccountTree`, the account tree of the client and the
// explorer: its model, its active state, the start of a task with its
// progress window, the file actions on the folder it shows and the items
// selected there (new folder, delete, rename, details, clipboard copy and
// paste), each with its dialogs, and its view (account-tree-view.cpp): a
// list of the model's items (the accounts at the root, else the items of
// one folder of a file system of the registry), navigation to folder
// coordinates or a URL, the focused item, the checkbox modes and the
// effective selection. Its owner may also set the folder and the
// selection itself (`SetLocation`, `SetSelection`).
//
// Navigation never waits on the file system: `NavigateTo`, `NavigateToURL`,
// `OnActionOpen`, `OnActionRefresh` and `NavigateUp` start the connection
// and the listing on a worker of the tree and return; the folder shown,
// the model's items and the list change only when the listing has
// arrived, on the UI thread, which then raises the navigation-done event
// (or the navigation-error event, the folder shown kept). A navigation
// started while another runs replaces it: only the last one's result is
// shown or reported. `IsNavigating` tells whether one is still on its way.
//
//   CAccountTree tree;
//   tree.Init(&model);
//   pane->Layout().Add(tree.GetElement());
//   tree.m_spOnNavigationDone = ...;           // the folder has arrived
//   tree.NavigateToURL("file:///home/ann/docs");  // returns at once
//   ... once done: tree.SetSelection({"/docs/a.txt"});
//   tree.OnActionDelete();                     // asks, then the progress window
//
// Thread-safety: UI thread only; the listings run on the tree's workers,
// each file system used by one thread at a time.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "accountui/account-tree-model.h"
#include "filesys/qz-connect-info.h"
#include "portable/core/tav-set.h"
#include "portable/sys/tav-time.h"

class CAccountTreeAddressBar;
class CTavUIDialog;
class TavTaskExecContext;
class CTavUIListViewNew;
class CTavUIEvent;
class ITavUIElement;
class CTavUITreeMVCIter;

class CAccountTree {
 public:
  CAccountTree();
  ~CAccountTree();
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
  // (A navigation on its way is dropped.)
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
  // The account of the focused item (not the local disk) in the connection
  // edit dialog, or a copy of it saved as a new account with `bClone`;
  // the accounts at the root are listed again after a save. False when
  // there is no such item, it was cancelled or could not be stored.
  // (Defined with the account tree's dialogs.)
  bool OnActionEditAccount(bool bClone);
  // The folder options dialog of the focused folder (or account), else of
  // the folder shown, its coordinates resolved through the account
  // manager. True when the dialog saved.
  bool OnActionFolderOptions();

  // --- The view (account-tree-view.cpp)
  using CStr = TAV::CStringT<char>;
  using FocusEvent = ITavDelegate_Ret0T<ITavReference, bool>;
  using ItemEvent = ITavDelegate_Ret2T<ITavReference, bool, CAccountTree*, int>;
  using NavDoneEvent = ITavDelegate_Ret3T<ITavReference, bool, CAccountTree*, const CStr&, bool>;
  using NavErrorEvent = ITavDelegate_Ret2T<ITavReference, bool, CAccountTree*, const CStr&>;

  // The list element to lay out (made by `Init`).
  ITavUIElement* GetElement();
  CTavUIListViewNew* GetListView() const { return m_pList.get(); }
  // Shows the folder of the coordinates' URL in its file system (a
  // kind of the registry, connected on a worker). With `bLastIsName` the
  // URL's last name is an item to focus in its parent folder. Once the
  // listing has arrived, the navigation-done event (tree, URL of the
  // folder, flag); when connecting or listing fails, the navigation-error
  // event (tree, text) and what was shown stays. True when the
  // navigation began; false (with the error event at once) when no kind
  // of the registry serves the URL.
  bool NavigateTo(const QzFolderCoords& coords, bool bLastIsName);
  // The URL resolved through the model's account manager (plain
  // coordinates of the URL without one), then `NavigateTo`.
  bool NavigateToURL(const CStr& sUrl);
  // The accounts at the root, the local file system's item focused (no
  // listing; a navigation on its way is dropped).
  void SelectExpandLocalFileSys();
  // Opens the focused item: a folder or an account is navigated into; a
  // file is not opened here (false).
  bool OnActionOpen();
  // Lists the folder shown again, the focused item kept by name; false
  // when nothing is shown (a failing listing is the navigation error).
  // While a navigation is on its way, nothing more is listed.
  bool OnActionRefresh();
  // The parent folder of the one shown; false at a file system's top.
  bool NavigateUp();
  // Whether a navigation has begun whose result has not yet come (the
  // list shows the busy cursor meanwhile).
  bool IsNavigating() const { return m_nNavEnded != m_nNavStarted; }
  // The URL of the folder shown (empty at the root of accounts).
  CStr GetCurrentURL() const;
  const QzFolderCoords& GetCoords() const { return m_coords; }
  const CStr& GetFolder() const { return m_sFolder; }
  // The focused item's index in the model, -1 when none.
  int GetCurrentItem();
  // Focuses the item of the model's index (no selection change).
  void SetCurrentItem(int nItem);
  // 0 none, 1 ticks on files and folders, 2 on folders only.
  void SetCheckboxMode(int nMode) { m_nCheckboxMode = nMode; }
  int GetCheckboxMode() const { return m_nCheckboxMode; }
  bool GetBrowseDialogMode() const { return false; }
  // Ticks an item (checkbox modes only; a file in mode 2 is refused).
  bool SetItemChecked(int nItem, bool bChecked);
  // The paths that an action works on: in checkbox mode the ticked items,
  // otherwise the selected rows, else the focused one; items that are no
  // file or folder of the file system (accounts) are left out. Also the
  // tree's selection afterwards.
  void ComputeEffectiveSelection(std::vector<CStr>& paths);
  // --- Encrypted and compressed folders
  // The folder shown, seen through the encrypting (decrypt) or the
  // compressing overlay: the encryption password is asked (and tried on
  // the folder), then the folder-coordinates-picked event gets the
  // folder's coordinates with the overlay's folder options (the tree
  // navigates to them itself without a handler). False when nothing is
  // shown, a navigation is on its way, the tree already shows such a
  // folder, or the question was cancelled.
  bool OnActionDecryptFolder();
  bool OnActionCompressedFolder();
  // Where the back button leaves a single folder shown through an overlay.
  void SetSingleFolderReturnCoodrs(const QzFolderCoords& coords) { m_returnCoords = coords; }
  const QzFolderCoords& GetSingleFolderReturnCoords() const { return m_returnCoords; }
  // Clears the coordinates shown (the owner re-initialises the tree).
  void ClearCoords();
  // The address bar the tree's extras go to (not owned; may be null).
  void SetAddressBar(CAccountTreeAddressBar* pBar) { m_pAddressBar = pBar; }
  // The bar's overlay buttons for the model's single-folder type: inside
  // an overlay its leave button; else, while a folder is shown, the enter
  // buttons where they may apply: both for an empty folder, decrypt where
  // names have the form of encrypted names (marked sure when all have),
  // compressed where an item is a stored archive (".qzzip").
  void UpdateAddressBarExtras(int32_t nSingleType);

  // Whether the detail columns (size, path) are shown.
  void ShowDetails(bool bShow);
  bool IsShowingDetails() const { return m_bDetails; }
  QzFileSys* GetFileSys() const { return m_pFs; }
  TavTermErr m_lastErr;
  CStr m_sLastError;  // the text of the last navigation error

  // Events (any may be null).
  CRefCountingPtr<FocusEvent> m_spOnFocus;
  CRefCountingPtr<ItemEvent> m_spOnCurrentItemChanged;
  CRefCountingPtr<NavDoneEvent> m_spOnNavigationDone;
  CRefCountingPtr<NavErrorEvent> m_spOnNavigationError;
  using CoordsEvent = ITavDelegate_Ret1T<ITavReference, bool, QzFolderCoords&>;
  CRefCountingPtr<CoordsEvent> m_spOnFolderCoordsPicked;

 private:
  // A file system the tree connected, with the lock that keeps it to one
  // thread at a time (a listing on a worker, a look on the UI thread).
  struct CTreeFs {
    std::unique_ptr<QzFileSys> m_pOwned;  // null for one the owner lent
    QzFileSys* m_pFs = nullptr;
    std::mutex m_cs;
  };
  // One navigation: what to list, then what came (filled on a worker).
  struct CNavJob {
    int m_nSeq = 0;
    QzFolderCoords m_coords;
    std::shared_ptr<CTreeFs> m_spFs;
    bool m_bConnect = false;  // a new file system, connected first
    CStr m_sFolder;
    CStr m_sFocusName;
    bool m_bFlag = false;
    bool m_bOk = false;
    TavTermErr m_err;
    CStr m_sError;  // the navigation error's text
    std::vector<CAccountTreeModel::CItem> m_items;
    void Run();
  };
  class CNavListAction;
  class CNavShowAction;
  class CDetailsJob;

  void BuildView();
  void FillView();
  // Lists `sFolder` of the tree's file system `spFs` on a worker.
  bool ShowFolder(const QzFolderCoords& coords, const std::shared_ptr<CTreeFs>& spFs,
                  const CStr& sFolder, const CStr& sFocusName, bool bFlag);
  bool StartNavigation(const std::shared_ptr<CNavJob>& spJob);
  // The listing has come (UI thread).
  void OnNavigationResult(CNavJob& job);
  void DropNavigation();
  // The list's busy cursor while a navigation is on its way.
  void ShowBusy(bool bBusy);
  void NavigationError(const CStr& sText);
  bool OnListFocus(CTavUITreeMVCIter item);
  bool OnListKey(CTavUIEvent* pEvent);
  void OnListMouse(CTavUIEvent* pEvent, CTavUITreeMVCIter item, unsigned short nColumn,
                   unsigned short nField);
  int ItemOfRow(const CTavUITreeMVCIter& item);

  std::unique_ptr<CTavUIListViewNew> m_pList;
  // Connected by the view; kept for the tasks given `m_pFs`.
  std::vector<std::shared_ptr<CTreeFs>> m_fileSystems;
  std::shared_ptr<CTreeFs> m_spShownFs;  // the one of the folder shown
  int m_nNavStarted = 0;                 // the last navigation begun
  int m_nNavEnded = 0;                   // the last one shown, failed or dropped
  bool m_bItemsListed = false;           // the model holds the folder shown
  // Null once the tree has gone: the results still on their way find it.
  std::shared_ptr<CAccountTree*> m_spSelf;
  std::shared_ptr<std::atomic<int>> m_spLatestNav;    // m_nNavStarted, for the workers
  std::unique_ptr<TavTaskExecContext> m_pNavContext;  // the listings' workers
  int m_nCheckboxMode = 0;
  bool m_bDetails = true;

  // The names in the folder shown, lower-cased (read from the file system).
  CTavSet<TAV::CStringT<char>> FolderNames();
  int StartJob(CAsyncTask* pJob, CAccountTreeOpProgress* pRecord, CTavUIDialog* pDialog,
               int32_t nOp, bool bWait);

  bool EnterOverlay(int32_t nKind);

  CAccountTreeModel* m_pModel = nullptr;
  CAccountTreeAddressBar* m_pAddressBar = nullptr;
  QzFolderCoords m_returnCoords;
  bool m_bActive = false;
  QzFolderCoords m_coords;
  QzFileSys* m_pFs = nullptr;  // not owned
  TAV::CStringT<char> m_sFolder;
  std::vector<TAV::CStringT<char>> m_selection;
};
