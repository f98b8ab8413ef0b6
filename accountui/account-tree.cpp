// account-tree.cpp: the account tree's task start and its file actions.
#include "accountui/account-tree.h"

#include "accountui/account-tree-address-bar.h"
#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
#include "accountui/credentials-dialog.h"
#include "accountui/explorer-item-prop-dialog.h"
#include "accountui/explorer-op-dialog.h"
#include "accountui/folder-prop-dialog.h"
#include "filesys/qz-fs-protect.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-dialog.h"

bool CAccountTree::Init(CAccountTreeModel* pModel) {
  m_pModel = pModel;
  return pModel != nullptr;
}

// Starts the task and shows its window only if needed: with bWait, a task that ends within ten
// waits finishes without its window appearing. Meanwhile the calling thread is held up. Without
// bWait the window shows at once.
void CAccountTree::StartTaskWithDialog(bool bWait, const CRefCountingPtr<ITavTask>& spTask,
                                       CTavUIDialog* pDialog) {
  TAV_SOFTASSERT(spTask);
  TAV_SOFTASSERT(pDialog != nullptr);
  if (!spTask || pDialog == nullptr) return;
  // The window is created, still hidden, before the task starts, so it is there when the task
  // first reports.
  pDialog->Create(0);
  spTask->Start();
  if (bWait) {
    for (int i = 0; i < 10; ++i) {
      spTask->Wait(100);
      if (spTask->GetState() == TavTaskState_Done) {
        // Never shown, the window's timer never runs (a hidden window's
        // timers wait): the record lets its owner go now.
        if (auto* pRecord = dynamic_cast<CAccountTreeOpProgress*>(pDialog)) pRecord->ReleaseWaits();
        return;
      }
    }
  }
  pDialog->ShowAndActivate();
}

// --- The file actions

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// "/a/b" gives "b"; a name without a slash comes back whole, and a path ending in a slash gives an
// empty name.
CStr LastName(const CStr& sPath) {
  const int n = sPath.ReverseFind('/');
  return n >= 0 ? sPath.Mid(n + 1) : sPath;
}

// Gives an empty string for an item at the top, such as "/a". Join accepts that as the root, so
// the two together turn "/a" into "/new" on a rename.
CStr ParentOf(const CStr& sPath) {
  const int n = sPath.ReverseFind('/');
  return n > 0 ? sPath.Left(n) : CStr("");
}

CStr Join(const CStr& sFolder, const CStr& sName) {
  if (sFolder.IsEmpty() || sFolder == CStr("/")) return CStr("/") + sName;
  return sFolder + "/" + sName;
}

void ToList(const std::vector<CStr>& v, TAV::CTavList<CStr>& l) {
  for (const CStr& s : v) l.AddTail(s);
}

// Edits the strings inside the list, through the reference. It cuts by length without comparing,
// so each item must really begin with the prefix.
void RemoveCommonPrefixOf(TAV::CTavList<CStr>& items, const CStr& sPrefix) {
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    CStr& s = items.GetNext(pos);
    s = s.Mid(sPrefix.GetLength());
  }
}

}  // namespace

// Points the tree at a file system the caller owns, without listing it. The model and the rows
// stay as they are.
void CAccountTree::SetLocation(const QzFolderCoords& coords, QzFileSys* pFs, const CStr& sFolder) {
  DropNavigation();
  m_bItemsListed = false;
  m_coords = coords;
  m_pFs = pFs;
  m_spShownFs.reset();
  if (pFs != nullptr) {
    m_spShownFs = std::make_shared<CTreeFs>();
    // m_pOwned is left empty here: the tree does not delete pFs, so the caller must keep it alive
    // while the tree uses it.
    m_spShownFs->m_pFs = pFs;
  }
  m_sFolder = sFolder;
  m_selection.clear();
}

// Refuses the root, an empty path and any path whose last name QzIsSafeEntryName rejects. All
// offending paths are collected, one to a line, with an empty one shown as "/".
bool CAccountTree::IsSafeToDelete(const std::vector<CStr>& paths, CStr& sOffending) {
  sOffending.Empty();
  for (const CStr& sPath : paths) {
    if (sPath.IsEmpty() || sPath == CStr("/") || !QzIsSafeEntryName(LastName(sPath)))
      sOffending += (sPath.IsEmpty() ? CStr("/") : sPath) + "\n";
  }
  return sOffending.IsEmpty();
}

// The names already in use in the current folder, for the dialogs that ask for a new one. Without
// a shown file system the set is empty.
CTavSet<CStr> CAccountTree::FolderNames() {
  CTavSet<CStr> names;
  if (!m_spShownFs) return names;
  if (m_bItemsListed) {
    // The names the tree listed (the UI thread never waits on a file
    // system that a listing may hold).
    for (size_t i = 0; i < m_pModel->GetItemCount(); i++) {
      // Taken from the path, not from the shown name, which may differ. Lower case makes "Docs"
      // and "docs" clash, so whoever searches the set must lower the name first.
      CStr sName = LastName(m_pModel->GetItem(int(i))->m_sPath);
      sName.MakeLower();
      names.AddItem(sName);
    }
    return names;
  }
  // Reached when no listing stands behind the tree, as after SetLocation; the file system is then
  // asked directly under its lock.
  std::lock_guard<std::mutex> lock(m_spShownFs->m_cs);
  TavTermErr err;
  CStr sErr;
  GetSetOfFilesInDir(m_spShownFs->m_pFs, m_sFolder, names, err, sErr);
  return names;
}

// Registers the job with the model, which hands back the task to start. The callers here pass one
// heap object as both record and dialog: the record takes the progress, the dialog is its window.
// It must outlive this call, as the task may still run.
int CAccountTree::StartJob(CAsyncTask* pJob, CAccountTreeOpProgress* pRecord, CTavUIDialog* pDialog,
                           int32_t nOp, bool bWait) {
  CAccountTreeModel::TaskPtr spTask;
  m_nLastTaskId = m_pModel->InsertTask(pJob, pRecord, nOp, spTask);
  StartTaskWithDialog(bWait, spTask, pDialog);
  return m_nLastTaskId;
}

bool CAccountTree::OnActionNewFolder() {
  if (m_pModel == nullptr || m_pFs == nullptr) return false;
  CFolderPropDialog dlg;
  dlg.m_bShowType = false;
  dlg.m_bShowTest = false;
  dlg.m_sTitle = AccountUiText("Cmd_NewFolder", "New Folder");
  dlg.m_sFolderLabel = AccountUiText("Browse_NewFolder_Prompt_1", "New folder to create in '%1'");
  dlg.m_sFolderLabel.Replace("%1", m_pFs->GetDisplayUrl(m_sFolder));
  dlg.m_taken = FolderNames();
  // Proposes the first free number: with "new folder 1" taken, the field starts with "New Folder
  // 2". If all 99 are in use, no name is proposed.
  for (int i = 1; i <= 99; ++i) {
    CStr sName;
    sName.Format("New Folder %d", i);
    CStr sLower = sName;
    sLower.MakeLower();
    if (!dlg.m_taken.Find(sLower)) {
      dlg.m_sFolderName = sName;
      break;
    }
  }
  dlg.m_pFs = m_pFs;
  dlg.m_sParentUrl = m_pFs->GetUrl(m_sFolder);
  // Any other result leaves the folder unchanged, since no task has been created yet.
  if (dlg.DoModal(0) != 1) return false;
  auto* pOp = new CExplorerOpDialog("new_folder", u"Creating folder");
  pOp->HideFrom();
  pOp->HideTo();
  StartJob(new CMakeFolderTask(m_coords, Join(m_sFolder, dlg.m_sFolderName)), pOp, pOp,
           CAccountTreeTask::enOpNewFolder, true);
  return true;
}

// Checks the whole selection before asking: a single refused path stops the deletion of all of
// them, and the message lists the offenders.
bool CAccountTree::OnActionDelete() {
  if (m_pModel == nullptr || m_pFs == nullptr || m_selection.empty()) return false;
  CStr sOffending;
  if (!IsSafeToDelete(m_selection, sOffending)) {
    CAccountTreeUtils::ShowErrorMessage(0, "Cannot delete", sOffending);
    return false;
  }
  CStr sList;
  // The list is shown as markup, so names are escaped; one such as "a<b>" would otherwise be read
  // as a tag.
  for (const CStr& s : m_selection) sList += "<div>" + AccountUiEscape(LastName(s)) + "</div>";
  CStr sQuestion;
  sQuestion.Format("Delete %d items?", int(m_selection.size()));
  CConfirmDialog confirm("delete", GfUtf8ToUnicode(AccountUiText("Cmd_Delete", "Delete")),
                         GfUtf8ToUnicode(sQuestion), sList);
  confirm.SetDefaultNoButton();
  if (confirm.DoModal(0) != 6) return false;
  auto* pOp =
      new CExplorerOpDialog("delete", GfUtf8ToUnicode(AccountUiText("Cmd_Delete", "Delete")));
  pOp->HideTo();
  TAV::CTavList<CStr> paths{10};
  ToList(m_selection, paths);
  StartJob(new CDeleteTask(m_coords, paths), pOp, pOp, CAccountTreeTask::enOpDelete, true);
  return true;
}

// Needs exactly one selected item. The new path keeps the old parent, so the action renames within
// the folder and does not move.
bool CAccountTree::OnActionRename() {
  if (m_pModel == nullptr || m_pFs == nullptr || m_selection.size() != 1) return false;
  // A copy, because a navigation result arriving while the dialog is open would clear m_selection.
  const CStr sPath = m_selection[0];
  CTavSet<CStr> taken = FolderNames();
  CItemNameDialog dlg("rename", GfUtf8ToUnicode(AccountUiText("Cmd_Rename", "Rename")),
                      GfUtf8ToUnicode(LastName(sPath)), taken, u"Enter new name",
                      GfUtf8ToUnicode(AccountUiText("Btn_Ok", "OK")));
  if (dlg.DoModal(0) != 1) return false;
  const CStr sNew = Join(ParentOf(sPath), GfUnicodeToUtf8(dlg.m_sResult));
  auto* pOp = new CExplorerOpDialog("rename", u"Renaming");
  pOp->HideFrom();
  pOp->HideTo();
  StartJob(new CRenameTask(m_coords, sPath, sNew), pOp, pOp, CAccountTreeTask::enOpRename, true);
  return true;
}

// The item details job on the tree's own file system: it takes the file
// system's lock for the time it uses it (a listing of the tree may be on
// its way on the same connection), gives the file system its window's
// callbacks only meanwhile (the window goes before the file system), and
// keeps the file system alive while it runs.
class CAccountTree::CDetailsJob : public CGetItemDetailsTask {
 public:
  // The base class is initialised first, so spFs still holds its pointer when m_pFs is read; the
  // move into the member comes after.
  CDetailsJob(std::shared_ptr<CTreeFs> spFs, const CStr& sPath)
      : CGetItemDetailsTask(spFs->m_pFs, sPath), m_spFs(std::move(spFs)) {}
  // Only remembers the callbacks. Passing them on here would reach the shared file system without
  // its lock, perhaps in the middle of a listing.
  void SetCallbacks(ICopyCallbacks* pCallbacks) override { m_pJobCallbacks = pCallbacks; }
  bool ExecTask(TavTermErr& err, CStr& sErr) override {
    std::lock_guard<std::mutex> lock(m_spFs->m_cs);
    CGetItemDetailsTask::SetCallbacks(m_pJobCallbacks);
    const bool bOk = CGetItemDetailsTask::ExecTask(err, sErr);
    // Done after success and failure alike, and before the lock is released, so the next user of
    // the file system does not report to this window.
    CGetItemDetailsTask::SetCallbacks(nullptr);
    return bOk;
  }

 private:
  std::shared_ptr<CTreeFs> m_spFs;
  ICopyCallbacks* m_pJobCallbacks = nullptr;
};

// Starts without the wait, unlike the other jobs here: the window is itself the result and has to
// show even when the task ends at once.
bool CAccountTree::OnActionDetails() {
  if (m_pModel == nullptr || !m_spShownFs || m_selection.size() != 1) return false;
  const CStr sPath = m_selection[0];
  auto* pDlg = new CExplorerItemPropDialog(GfUtf8ToUnicode(m_pFs->GetUrl(sPath)),
                                           CAccountTreeModel::enItemFile,
                                           CStrW(account_tree_palette.background) + u"_color",
                                           CStrW(account_tree_palette.divider) + u"_color");
  StartJob(new CDetailsJob(m_spShownFs, sPath), pDlg, pDlg, CAccountTreeTask::enOpDetails, false);
  return true;
}

// Puts the selected paths on the clipboard directly, without a task, so it needs no model.
bool CAccountTree::OnActionClipboardCopy() {
  if (m_pFs == nullptr || m_selection.empty()) return false;
  TavTermErr err;
  CStr sErr;
  TAV::CTavList<CStr> paths{10};
  ToList(m_selection, paths);
  if (!CAccountTreeUtils::CopyFileSysItemsToClipboard(paths, m_pFs, QzClipboardEffect_Copy, err,
                                                      sErr)) {
    CAccountTreeUtils::ShowErrorMessage(0, "Error", sErr);
    return false;
  }
  return true;
}

bool CAccountTree::OnActionClipboardPaste() {
  if (m_pModel == nullptr || m_pFs == nullptr) return false;
  QzFolderConnOptsFileList list;
  EnQzClipboardEffect effect;
  CStr sErr;
  if (!CAccountTreeUtils::GetFileSysItemsFromClipboard(list, effect, sErr)) return false;
  if (list.m_fc.conn.m_sUrlA == CStr("file://")) {
    // Files from a file manager: absolute paths under the bare "file://".
    // The copy job wants a folder URL and names below it (it would join
    // the bare scheme and the paths as "file:/...").
    const CStr sCommon = QzGetCommonParentFolder(list.items);
    list.m_fc.conn.m_sUrlA = CStr("file://") + (sCommon.IsEmpty() ? CStr("/") : sCommon);
    if (!sCommon.IsEmpty()) RemoveCommonPrefixOf(list.items, sCommon);
  }
  auto* pOp = new CExplorerOpDialog("clippaste", u"Copying");
  StartJob(new CCopyMoveTask(list, m_coords, m_sFolder), pOp, pOp, CAccountTreeTask::enOpPaste,
           true);
  return true;
}

// --- Encrypted and compressed folders

namespace {

// Whether the name has the stored form of an encrypted name: URL-safe
// Base64 without padding of 16 x k + 1 bytes (23, 44, 66, ... characters).
bool LooksEncrypted(const CStr& sName) {
  const int n = sName.GetLength();
  for (int i = 0; i < n; i++) {
    const char c = sName[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      return false;
  }
  // Unpadded Base64 of m bytes takes (4m + 2) / 3 characters, rounded down: k = 1 means 17 bytes
  // and 70 / 3 = 23. The longest accepted is 343. It is a test of form only: an ordinary name of
  // 23 letters passes as well.
  for (int k = 1; k <= 16; k++)
    if (n == (4 * (16 * k + 1) + 2) / 3) return true;
  return false;
}

}  // namespace

bool CAccountTree::OnActionDecryptFolder() { return EnterOverlay(1); }

bool CAccountTree::OnActionCompressedFolder() { return EnterOverlay(2); }

// Opens the shown folder again through an overlay, encrypted for kind 1 and compressed otherwise.
// It refuses while a navigation is under way, when the folder may still change, and in single
// folder mode.
bool CAccountTree::EnterOverlay(int32_t nKind) {
  if (m_pModel == nullptr || !m_spShownFs || IsNavigating() || m_pModel->IsSingleFolderMode())
    return false;
  QzFolderCoords coords = m_coords;
  coords.conn.m_sUrlA = GetCurrentURL();
  // These options decide in CNavJob::Run whether an overlay is built, by way of
  // QzGetAdapterFSType.
  if (nKind == 1) {
    coords.opts.nCompressType = 0;
    coords.opts.bEncryptBodies = true;
    coords.opts.bEncryptPaths = true;
  } else {
    // Deflate with AES-256; the names as they are.
    coords.opts.nCompressType = 2;
    coords.opts.nCipherType = 2;
    coords.opts.bEncryptBodies = false;
    coords.opts.bEncryptPaths = false;
  }
  const CStrW sTitle =
      nKind == 1
          ? GfUtf8ToUnicode(AccountUiText("Explorer_Decrypt_Folder", "Enter Encrypted Folder"))
          : GfUtf8ToUnicode(
                AccountUiText("Explorer_Compressed_Mode", "Enter Compressed-Encrypted Folder"));
  CEncryptionPasswordDialog dlg(sTitle, coords, nullptr);
  TavTermErr err;
  CStr sErr;
  if (!dlg.Load(err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(0, "Error", sErr);
    return false;
  }
  if (dlg.DoModal(0) != 1) return false;
  coords = dlg.m_coords;  // with the password that was tried
  // A listener takes the coordinates over completely; this tree then stays in its folder.
  if (m_spOnFolderCoordsPicked) {
    m_spOnFolderCoordsPicked->Invoke(coords);
    return true;
  }
  if (!m_pModel->SwitchToSingleFolder(coords)) return false;
  // Saved while m_coords still describes the plain folder, since the navigation's result will
  // replace it. The URL is that of the folder itself, so returning leads there and not to the
  // connection's root.
  m_returnCoords = m_coords;
  m_returnCoords.conn.m_sUrlA = coords.conn.m_sUrlA;
  return NavigateTo(coords, false);
}

// Forgets the location but, unlike SelectExpandLocalFileSys, leaves the model's items alone and
// draws whatever it now holds. The pending navigation goes first, or its result would set a
// location again.
void CAccountTree::ClearCoords() {
  DropNavigation();
  m_coords = QzFolderCoords();
  m_pFs = nullptr;
  m_spShownFs.reset();
  m_bItemsListed = false;
  m_sFolder.Empty();
  m_selection.clear();
  if (m_pModel != nullptr) FillView();
}

// Within an overlay the bar shows that mode and nothing more is examined. Otherwise the stored
// names in the listed folder decide which of the two entry buttons appear.
void CAccountTree::UpdateAddressBarExtras(int32_t nSingleType) {
  if (m_pAddressBar == nullptr) return;
  if (nSingleType == enAdapterEncrypted || nSingleType == enAdapterZip) {
    m_pAddressBar->SetAdapterFolderMode(static_cast<enAdapterTargedFSType>(nSingleType));
    return;
  }
  m_pAddressBar->SetAdapterFolderMode(enAdapterNone);
  // An empty folder may become either; otherwise the buttons come only
  // where stored names show (and leave the bar's room to the URL).
  const bool bFolder = m_spShownFs && m_bItemsListed;
  // Without a listed folder the count is 0 and the model is not touched; bFolder then also hides
  // both buttons, though nNames is 0 as in an empty folder.
  const size_t nCount = bFolder ? m_pModel->GetItemCount() : 0;
  size_t nEncrypted = 0, nNames = 0;
  bool bZip = false;
  for (size_t i = 0; i < nCount; i++) {
    const CStr sName = LastName(m_pModel->GetItem(int(i))->m_sPath);
    // Not counted, so a folder holding nothing else is treated as empty.
    if (sName == CStr(".DS_Store")) continue;
    nNames++;
    if (LooksEncrypted(sName)) nEncrypted++;
    // The suffix has six characters, so the length test asks for at least one character before it.
    if (sName.GetLength() > 6 && sName.Right(6) == CStr(".qzzip")) bZip = true;
  }
  // True only if every counted name fits. With two fitting names out of three the decrypt button
  // shows, but bSure is false.
  const bool bSure = nNames > 0 && nEncrypted == nNames;
  m_pAddressBar->ShowDecryptButton(bFolder && (nNames == 0 || nEncrypted > 0), bSure);
  m_pAddressBar->ShowCompressedFolderButton(bFolder && (nNames == 0 || bZip));
}
