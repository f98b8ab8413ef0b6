// account-tree.cpp: the account tree's task start and its file actions.
#include "accountui/account-tree.h"

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-utils.h"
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

void CAccountTree::StartTaskWithDialog(bool bWait, const CRefCountingPtr<ITavTask>& spTask,
                                       CTavUIDialog* pDialog) {
  TAV_SOFTASSERT(spTask);
  TAV_SOFTASSERT(pDialog != nullptr);
  if (!spTask || pDialog == nullptr) return;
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

CStr LastName(const CStr& sPath) {
  const int n = sPath.ReverseFind('/');
  return n >= 0 ? sPath.Mid(n + 1) : sPath;
}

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

void RemoveCommonPrefixOf(TAV::CTavList<CStr>& items, const CStr& sPrefix) {
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    CStr& s = items.GetNext(pos);
    s = s.Mid(sPrefix.GetLength());
  }
}

}  // namespace

void CAccountTree::SetLocation(const QzFolderCoords& coords, QzFileSys* pFs, const CStr& sFolder) {
  DropNavigation();
  m_bItemsListed = false;
  m_coords = coords;
  m_pFs = pFs;
  m_spShownFs.reset();
  if (pFs != nullptr) {
    m_spShownFs = std::make_shared<CTreeFs>();
    m_spShownFs->m_pFs = pFs;
  }
  m_sFolder = sFolder;
  m_selection.clear();
}

bool CAccountTree::IsSafeToDelete(const std::vector<CStr>& paths, CStr& sOffending) {
  sOffending.Empty();
  for (const CStr& sPath : paths) {
    if (sPath.IsEmpty() || sPath == CStr("/") || !QzIsSafeEntryName(LastName(sPath)))
      sOffending += (sPath.IsEmpty() ? CStr("/") : sPath) + "\n";
  }
  return sOffending.IsEmpty();
}

CTavSet<CStr> CAccountTree::FolderNames() {
  CTavSet<CStr> names;
  if (!m_spShownFs) return names;
  if (m_bItemsListed) {
    // The names the tree listed (the UI thread never waits on a file
    // system that a listing may hold).
    for (size_t i = 0; i < m_pModel->GetItemCount(); i++) {
      CStr sName = LastName(m_pModel->GetItem(int(i))->m_sPath);
      sName.MakeLower();
      names.AddItem(sName);
    }
    return names;
  }
  std::lock_guard<std::mutex> lock(m_spShownFs->m_cs);
  TavTermErr err;
  CStr sErr;
  GetSetOfFilesInDir(m_spShownFs->m_pFs, m_sFolder, names, err, sErr);
  return names;
}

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
  if (dlg.DoModal(0) != 1) return false;
  auto* pOp = new CExplorerOpDialog("new_folder", u"Creating folder");
  pOp->HideFrom();
  pOp->HideTo();
  StartJob(new CMakeFolderTask(m_coords, Join(m_sFolder, dlg.m_sFolderName)), pOp, pOp,
           CAccountTreeTask::enOpNewFolder, true);
  return true;
}

bool CAccountTree::OnActionDelete() {
  if (m_pModel == nullptr || m_pFs == nullptr || m_selection.empty()) return false;
  CStr sOffending;
  if (!IsSafeToDelete(m_selection, sOffending)) {
    CAccountTreeUtils::ShowErrorMessage(0, "Cannot delete", sOffending);
    return false;
  }
  CStr sList;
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

bool CAccountTree::OnActionRename() {
  if (m_pModel == nullptr || m_pFs == nullptr || m_selection.size() != 1) return false;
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

bool CAccountTree::OnActionDetails() {
  if (m_pModel == nullptr || m_pFs == nullptr || m_selection.size() != 1) return false;
  const CStr sPath = m_selection[0];
  auto* pDlg = new CExplorerItemPropDialog(GfUtf8ToUnicode(m_pFs->GetUrl(sPath)),
                                           CAccountTreeModel::enItemFile,
                                           CStrW(account_tree_palette.background) + u"_color",
                                           CStrW(account_tree_palette.divider) + u"_color");
  StartJob(new CGetItemDetailsTask(m_pFs, sPath), pDlg, pDlg, CAccountTreeTask::enOpDetails, false);
  return true;
}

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
