// account-tree-dialogs.cpp: the confirmation and the item name dialogs,
// and the account tree's commands that open the connection edit and the
// folder options dialogs.
#include "accountui/account-tree-dialogs.h"

#include <algorithm>

#include "accountui/account-tree-utils.h"
#include "accountui/account-tree.h"
#include "accountui/folder-fs-options-dialog.h"
#include "filesys/qz-async-task.h"
#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// Both dialogs put this sheet in their markup, and the item name dialog appends its own rule for
// the input right behind it. The pieces join into one string without separators, so each one must
// be a complete rule.
const char kDialogStyle[] =
    "body { background-color: white; padding: 20px; }"
    ".caption { font-size: 17px; padding-bottom: 12px; }"
    ".text { padding-bottom: 12px; }"
    ".error { color: rgb(204,0,0); padding-top: 6px; }"
    ".buttons { padding-top: 14px; text-align: right; }"
    "button { min-width: 80px; min-height: 24px; }";

// The width of the dialogs' texts: at least this, and wrapped past the
// larger one.
constexpr int kTextMinWidth = 360;
constexpr int kTextMaxWidth = 560;

// Turns wide text into escaped UTF-8 for the markup. Captions, texts and the initial name must
// pass through here before they are concatenated, or a "<" or "&" in a file name would be read as
// markup.
CStr E(const CStrW& s) { return AccountUiEscape(GfUnicodeToUtf8(s)); }

}  // namespace

// --- CConfirmDialog

CConfirmDialog::CConfirmDialog(const CStr& sName, const CStrW& sCaption, const CStrW& sText,
                               const CStr& sExtraMarkup)
    : m_sName(sName), m_sCaption(sCaption), m_sText(sText), m_sExtra(sExtraMarkup) {}

// Builds the markup once and remembers success. SetDefaultNoButton therefore has to be called
// before the first Load, since the default button is fixed in the markup. A failed load leaves
// m_bLoaded false, so the next call tries again.
bool CConfirmDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  const CStr sYes = AccountUiEscape(AccountUiText("Btn_Yes", "Yes"));
  const CStr sNo = AccountUiEscape(AccountUiText("Btn_No", "No"));
  // The texts are as wide as their longest line needs, up to a width
  // past which they wrap (a wrapping text alone asks for a narrow column).
  const int nWidth = std::max(
      kTextMinWidth, std::max(AccountUiTextWidth(GfUnicodeToUtf8(m_sCaption), kTextMaxWidth, 17),
                              AccountUiTextWidth(GfUnicodeToUtf8(m_sText), kTextMaxWidth)));
  // The caption carries the computed width for the whole column: a longest line measured at 420
  // gives min-width 420px, one measured at 200 gives 360px. m_sExtra goes in as it is, because it
  // is meant to hold markup and its caller has already escaped it.
  CStr s = CStr("<html><head><title>") + E(m_sCaption) + "</title><style>" + kDialogStyle +
           "</style></head><body cellpadding='20px'>"
           "<div id='pCaption' class='caption' cellwidth='flexy' style='width:flexy; min-width: " +
           CStr().Format("%dpx", nWidth) + "'>" + E(m_sCaption) +
           "</div>"
           "<div id='pText' class='text' cellwidth='flexy' style='width:flexy'>" +
           E(m_sText) +
           "</div>"
           "<div id='pExtra'>" +
           m_sExtra +
           "</div>"
           "<div class='buttons'>";
  // Yes stays first in both branches; only the "default" attribute moves.
  if (m_bDefaultNo)
    s += "<button id='pYes' onclick='OnYes'>" + sYes +
         "</button><button id='pNo' default "
         "onclick='OnNo'>" +
         sNo + "</button>";
  else
    s += "<button id='pYes' default onclick='OnYes'>" + sYes +
         "</button><button id='pNo' "
         "onclick='OnNo'>" +
         sNo + "</button>";
  s += "</div></body></html>";
  m_bLoaded = LoadFromHtml(s, err, sErr);
  return m_bLoaded;
}

// Loads on demand, so a caller may also call Load first and change elements before showing the
// dialog. A load failure returns 2, the same as closing the window, so a caller that acts only on
// 6 does nothing.
int CConfirmDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

// Other events leave bPassOn as the caller set it; only the two answers are consumed here.
void CConfirmDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool& bPassOn) {
  if (sId == CStr("OnYes")) {
    bPassOn = false;
    EndDialog(6);
  } else if (sId == CStr("OnNo")) {
    bPassOn = false;
    EndDialog(7);
  }
}

// --- CItemNameDialog

CItemNameDialog::CItemNameDialog(const CStr& sName, const CStrW& sCaption,
                                 const CStrW& sInitialName, const CTavSet<CStr>& taken,
                                 const CStrW& sPrompt, const CStrW& sConfirm)
    : m_sName(sName),
      m_sCaption(sCaption),
      m_sInitial(sInitialName),
      m_sPrompt(sPrompt),
      m_sConfirm(sConfirm),
      m_taken(taken) {}

bool CItemNameDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  const CStr sCancel = AccountUiEscape(AccountUiText("Btn_Cancel", "Cancel"));
  // The initial name sits inside a quoted attribute value, so it needs the escaping as much as the
  // visible texts do.
  CStr s = CStr("<html><head><title>") + E(m_sCaption) + "</title><style>" + kDialogStyle +
           "input { min-width: 320px; min-height: 24px; }"
           "</style></head><body>"
           "<div id='pPrompt' class='text'>" +
           E(m_sPrompt) +
           "</div>"
           "<input id='pName' type='text' value='" +
           E(m_sInitial) +
           "'>"
           "<div id='pErrorRow' class='error'><span id='pError'>*</span></div>"
           "<div class='buttons'><button id='pOK' default onclick='OnOK'>" +
           E(m_sConfirm) + "</button><button id='pCancel' onclick='OnCancel'>" + sCancel +
           "</button></div></body></html>";
  m_bLoaded = LoadFromHtml(s, err, sErr);
  // The error line is created with a placeholder and hidden as soon as the elements exist. Verify
  // fills and shows it later.
  if (m_bLoaded) SetVisible("pErrorRow", false);
  return m_bLoaded;
}

// A load failure gives the same result as Cancel, and m_sResult then stays unset.
int CItemNameDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

// The tests run in order and the first failure supplies the message. Case is ignored only for the
// lookup: " Docs " is trimmed to "Docs", looked up as "docs", and stored in m_sResult as "Docs". A
// failed check leaves m_sResult untouched.
bool CItemNameDialog::Verify() {
  CStr sName = GetText("pName");
  sName.Trim();
  CStr sError;
  if (sName.IsEmpty())
    sError = AccountUiText("ExplorerDlg_NewFolderName_Tip", "Enter a name");
  else if (!QzIsSafeEntryName(sName))
    sError = AccountUiText("ExplorerDlg_NewFolderBadName", "Invalid name");
  else if (CStr(sName).MakeLower(), m_taken.Find(CStr(sName).MakeLower()))
    sError =
        AccountUiText("ExplorerDlg_NewFolderNameExists", "An item with such name already exists");
  if (sError.IsEmpty()) {
    m_sResult = GfUtf8ToUnicode(sName);
    return true;
  }
  SetText("pError", AccountUiEscape(sError));
  SetVisible("pErrorRow", true);
  SetHtmlProperty("pName", "border-color", "rgb(255,0,0)");
  SetFocusById("pName");
  // Comes after the error line is made visible, because that line changes the height of the
  // content.
  AdjustWindowPos(32);
  return false;
}

void CItemNameDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  // A command event with id 1 counts as pressing OK. The pointer is tested before the id is read,
  // as an event may come without one.
  const bool bOkCmd = sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1;
  if (sId == CStr("OnOK") || bOkCmd) {
    bPassOn = false;
    // A rejected name keeps the dialog open for another try; the event is consumed either way.
    if (Verify()) EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    EndDialog(2);
  }
}

// --- The account tree's commands that open the account dialogs

namespace {

// A folder path of the tree ("/a/b") as a bookmark key below `sBase`.
CStr BookmarkKeyOf(const CStr& sBase, const CStr& sPath) {
  // Slashes are stripped from both ends of the path and from the end of the base, so exactly one
  // separates them: base "srv/" with "/a/b/" gives "srv/a/b".
  CStr sRel = sPath;
  while (!sRel.IsEmpty() && sRel[0] == '/') sRel = sRel.Mid(1);
  while (!sRel.IsEmpty() && sRel[sRel.GetLength() - 1] == '/') sRel.Truncate(sRel.GetLength() - 1);
  CStr sKey = sBase;
  while (!sKey.IsEmpty() && sKey[sKey.GetLength() - 1] == '/') sKey.Truncate(sKey.GetLength() - 1);
  // The top folder "/" has nothing left after stripping and maps to the base itself, without a
  // trailing slash.
  if (sRel.IsEmpty()) return sKey;
  return sKey.IsEmpty() ? sRel : sKey + "/" + sRel;
}

// The key of a folder in its account: what its URL adds to the account's
// URL (a tree shown from a URL below the account's top has no folder in
// its coordinates), else the shown folder's key joined with the path.
CStr FolderKeyInAccount(IAccountManager& mgr, const CStr& sAcctKey, const CStr& sFolderUrl,
                        const CStr& sShownKey, const CStr& sPath) {
  QzConnectInfo acct;
  if (!sAcctKey.IsEmpty() && mgr.GetAccountConnByKey(sAcctKey, acct) && !acct.m_sUrlA.IsEmpty()) {
    CStr sTop = acct.m_sUrlA;
    const int n = sTop.GetLength();
    // The prefix is compared without regard to case, but the key is cut from the folder's own URL
    // and keeps its spelling.
    if (sFolderUrl.GetLength() >= n && sFolderUrl.Left(n).CompareNoCase(sTop) == 0) {
      const CStr sRest = sFolderUrl.Mid(n);
      if (sRest.IsEmpty() || sRest[0] == '/' || sTop[n - 1] == '/')
        return BookmarkKeyOf(CStr(), sRest);
    }
  }
  return BookmarkKeyOf(sShownKey, sPath);
}

CStrW FolderOptionsText() {
  CStrW s;
  // A missing or empty translation falls back to the English text, so the title is never blank.
  if (QzTranslateIDToString(8944, s) && !s.IsEmpty()) return s;
  return u"Folder Options";
}

}  // namespace

bool CAccountTree::OnActionEditAccount(bool bClone) {
  if (m_pModel == nullptr) return false;
  const CAccountTreeModel::CItem* pItem = m_pModel->GetItem(GetCurrentItem());
  IAccountManager* pMgr = m_pModel->GetAccountManager();
  if (pItem == nullptr || pItem->m_nType != CAccountTreeModel::enItemAccount || pMgr == nullptr)
    return false;
  // The local disk is no connection to edit.
  if (pItem->m_sUrl.Left(7).CompareNoCase("file://") == 0) return false;
  // A copy, because SyncAccounts below replaces the items and pItem must not be used after it.
  const CStr sKey = pItem->m_sAccountKey;
  QzServerAccount acct;
  TavTermErr err;
  CStr sErr;
  if (!pMgr->GetServerAccountByKey(sKey, acct, err, sErr)) {
    CAccountTreeUtils::ShowErrorMessage(0, "Cannot Edit Account", sErr);
    return false;
  }
  QzConnectInfo conn = acct.m_Conn;
  const bool bStored = EditAccount(conn, sKey, GfUtf8ToUnicode(acct.m_sHomePath),
                                   acct.m_sName.IsEmpty() ? acct.m_sKey : acct.m_sName, bClone,
                                   acct.m_tTimeStamp, conn.m_nonper.m_bUsePrivateBrowserMode);
  // Only the root lists accounts, so a shown folder needs no refresh after an edit.
  if (bStored && !m_pModel->IsFilled()) {
    const int nFocus = GetCurrentItem();
    m_pModel->SyncAccounts();
    FillView();
    // Focus is restored by position, not by account, and only if the rebuilt list still reaches
    // that far.
    if (nFocus >= 0 && nFocus < static_cast<int>(m_pModel->GetItemCount())) SetCurrentItem(nFocus);
  }
  return bStored;
}

// Picks the folder in one of three ways: a focused account stands for its top folder, a focused
// folder for itself, and anything else for the folder being shown. The last two need a connected
// file system.
bool CAccountTree::OnActionFolderOptions() {
  if (m_pModel == nullptr || m_pModel->GetAccountManager() == nullptr) return false;
  IAccountManager& mgr = *m_pModel->GetAccountManager();
  const CAccountTreeModel::CItem* pItem = m_pModel->GetItem(GetCurrentItem());
  QzFolderCoords coords;
  CStr sName;
  if (pItem != nullptr && pItem->m_nType == CAccountTreeModel::enItemAccount) {
    coords.sAcctKeyA = pItem->m_sAccountKey;  // the account's own top folder
    coords.conn.m_sUrlA = pItem->m_sUrl;
    sName = pItem->m_sName;
  } else if (m_pFs != nullptr) {
    const bool bFolder = pItem != nullptr && pItem->m_nType == CAccountTreeModel::enItemFolder;
    const CStr sPath = bFolder ? pItem->m_sPath : m_sFolder;
    // Starts from the shown folder's coordinates, so account key and options carry over; only the
    // URL and the server directory are replaced.
    coords = m_coords;
    coords.conn.m_sUrlA = bFolder ? pItem->m_sUrl : GetCurrentURL();
    coords.sServerDirA =
        FolderKeyInAccount(mgr, coords.sAcctKeyA, coords.conn.m_sUrlA, m_coords.sServerDirA, sPath);
    if (bFolder) {
      sName = pItem->m_sName;
    } else {
      // The last name of the folder's URL (the file system's top included).
      CStr sUrl = coords.conn.m_sUrlA;
      // Stops at one character, so that "/" survives as a name.
      while (sUrl.GetLength() > 1 && sUrl[sUrl.GetLength() - 1] == '/')
        sUrl.Truncate(sUrl.GetLength() - 1);
      sName = sUrl.Mid(sUrl.ReverseFind('/') + 1);
      if (sName.IsEmpty()) sName = sUrl;
    }
  } else {
    return false;
  }
  if (!coords.sAcctKeyA.IsEmpty()) {
    TavTermErr err;
    CStr sErr;
    // Completes the coordinates in place, so it has to run before they are copied into the dialog.
    // Coordinates without an account key skip this step and are used as they are.
    if (!mgr.ResolveConnAM(coords, err, sErr)) {
      CAccountTreeUtils::ShowErrorMessage(0, "Cannot Resolve Folder", sErr);
      return false;
    }
  }
  CFolderFSOptionsDialog dlg(mgr);
  dlg.m_sTitle = FolderOptionsText() + u": " + GfUtf8ToUnicode(sName);
  dlg.m_coords = coords;
  // The tree keeps no bookmarks of its own: what was saved is read from
  // the account manager the next time the folder is resolved.
  return dlg.DoModal(0) == 1;
}
