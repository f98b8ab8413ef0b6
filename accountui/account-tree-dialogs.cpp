// account-tree-dialogs.cpp: the confirmation and the item name dialogs.
#include "accountui/account-tree-dialogs.h"

#include <algorithm>

#include "accountui/account-tree-utils.h"
#include "filesys/qz-async-task.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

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

CStr E(const CStrW& s) { return AccountUiEscape(GfUnicodeToUtf8(s)); }

}  // namespace

// --- CConfirmDialog

CConfirmDialog::CConfirmDialog(const CStr& sName, const CStrW& sCaption, const CStrW& sText,
                               const CStr& sExtraMarkup)
    : m_sName(sName), m_sCaption(sCaption), m_sText(sText), m_sExtra(sExtraMarkup) {}

bool CConfirmDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  const CStr sYes = AccountUiEscape(AccountUiText("Btn_Yes", "Yes"));
  const CStr sNo = AccountUiEscape(AccountUiText("Btn_No", "No"));
  // The texts are as wide as their longest line needs, up to a width
  // past which they wrap (a wrapping text alone asks for a narrow column).
  const int nWidth = std::max(
      kTextMinWidth, std::max(AccountUiTextWidth(GfUnicodeToUtf8(m_sCaption), kTextMaxWidth, 17),
                              AccountUiTextWidth(GfUnicodeToUtf8(m_sText), kTextMaxWidth)));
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

int CConfirmDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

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
  if (m_bLoaded) SetVisible("pErrorRow", false);
  return m_bLoaded;
}

int CItemNameDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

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
  AdjustWindowPos(32);
  return false;
}

void CItemNameDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  const bool bOkCmd = sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1;
  if (sId == CStr("OnOK") || bOkCmd) {
    bPassOn = false;
    if (Verify()) EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    EndDialog(2);
  }
}
