// zm-select-account-dlg.cpp: the remote computer's account chooser.
#include "programs/zemo/dialogs/zm-select-account-dlg.h"

#include <cstdlib>

#include "qztp/qz-client-tunnels.h"
#include "qztp/qztp-product.h"
#include "qztp/qztp-transport.h"
#include "ui/core/tav-ui-event.h"
#include "ui/markup/tav-html.h"

using CStr = TAV::CStringT<char>;

namespace {

// The message and the accounts span the three columns as flexible cells
// (the message takes the window's width before it wraps); the buttons
// stand at the right of their row: the column before them takes the free
// width (it holds a blank: the layout widens no column without content).
const char kMarkup[] =
    "<html><head><title>Select an user account</title><style>"
    ".dlg-body { padding: 18px; gaps: 9px; background-color: white; }"
    ".dlg-button { min-width: 80px; min-height: 24px; }"
    ".dlg-table { min-width: 360px; }"
    "</style></head><body class='dlg-body' onload='OnLoad'><table width='100%' gaps='9' "
    "class='dlg-table'><tr><td id='pMessage' colspan='3' cellwidth='flexy'>-</td></tr>"
    "<tr><td colspan='3' cellwidth='flexy'><div id='pUsers'></div></td></tr>"
    "<tr><td cellwidth='flexy'>\xC2\xA0</td><td><button id='pOKButton' class='dlg-button' "
    "onclick='OnOk' default='true'>OK</button></td><td><button id='pCloseButton' "
    "class='dlg-button' onclick='OnClose'>Close</button></td></tr>"
    "</table></body></html>";

bool SameId(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b.GetRawString()) == 0;
}

// The server part of the URL up to its first "." (all of it without one).
CStr ComputerOfUrl(const CStr& sUrl) {
  CStr s = sUrl;
  const int nScheme = s.Find("://");
  if (nScheme >= 0) s = s.Mid(nScheme + 3);
  const int nSlash = s.Find('/');
  if (nSlash >= 0) s = s.Left(nSlash);
  const int nDot = s.Find('.');
  return nDot >= 0 ? s.Left(nDot) : s;
}

}  // namespace

CRemoteDesktopSelectUserAccountDialog::CRemoteDesktopSelectUserAccountDialog(
    const QztpConnInfo& ci, const CStr& sPreselected, bool bAllAccounts, enUserFormatType eFormat)
    : m_ci(ci), m_sPreselected(sPreselected), m_bAllAccounts(bAllAccounts), m_eFormat(eFormat) {
  m_sComputer = ComputerOfUrl(ci.m_sUrlA);
  NoStandardButton(kTavWindowMiniaturizeButton);
  TavTermErr err;
  CStr sErr;
  m_bLoaded = LoadFromHtml(kMarkup, err, sErr);
  TAV_SOFTASSERT(m_bLoaded);
}

CRemoteDesktopSelectUserAccountDialog::~CRemoteDesktopSelectUserAccountDialog() {
  // A query still running is told to stop; the task context the base
  // destroys waits for it.
  m_callbacks.cbSetStop(true, "Cancel account selection");
  for (int i = 0; i < 150 && m_bStarted && !m_bStopped && IsAsyncWorkerRunning(); ++i) {
  }
}

CStr CRemoteDesktopSelectUserAccountDialog::CreateHtmlUserId(int n) {
  CStr s;
  s.Format("pUserID%d", n);
  return s;
}

CStr CRemoteDesktopSelectUserAccountDialog::CreateUserId(const TavOsUserProps& user) const {
  switch (m_eFormat) {
    case kUserFormatDomainUser:
      return user.m_sDomain.IsEmpty() ? user.m_sAccountName
                                      : user.m_sDomain + "\\" + user.m_sAccountName;
    case kUserFormatUserName:
    case kUserFormatAccount:
    default:
      return user.m_sAccountName;
  }
}

const TavOsUserProps* CRemoteDesktopSelectUserAccountDialog::AccountAt(int n) const {
  int i = 0;
  for (__POSITION* pos = m_accounts.GetHeadPosition(); pos != nullptr; ++i) {
    const TavOsUserProps& u = m_accounts.GetNext(pos);
    if (i == n) return &u;
  }
  return nullptr;
}

bool CRemoteDesktopSelectUserAccountDialog::GetUserAccounsFunc(ITavUIHtmlContainer*, void* pData,
                                                               TavTermErr& err, CStr& sErr) {
  auto* pDlg = static_cast<CRemoteDesktopSelectUserAccountDialog*>(pData);
  if (pDlg == nullptr) {
    TAV_SOFTASSERT(false);
    err = TavTErr_Failure;
    sErr = "NULL dialog";
    return false;
  }
  QztpTransport transport;
  transport.Init();
  QzSetupZemoProduct(transport.m_product);
  if (!transport.PrepareTransport(pDlg->m_ci, &pDlg->m_callbacks, err, sErr)) return false;
  transport.m_bRetry = true;
  transport.m_backoff.StartReq(120, &pDlg->m_callbacks);
  return QztpGetOsUserAccounts(transport, pDlg->m_accounts, err, sErr);
}

void CRemoteDesktopSelectUserAccountDialog::GetUserAccounsFuncDoneFunc(bool bOk, TavTermErr err,
                                                                       const CStr& sErr) {
  m_bStopped = true;
  if (!bOk) {
    if (err == TavTErr_UserStop) {
      EndDialog(2);
      return;
    }
    m_err = err;
    m_sErr = sErr;
    m_sChosen.Empty();
    EndDialog(1);
    return;
  }
  const int nCount = m_accounts.GetCount();
  if (nCount == 0) {
    m_sChosen.Empty();
    EndDialog(1);
    return;
  }
  if (m_sPreselected.IsEmpty() && nCount == 1) {
    m_sChosen = CreateUserId(*AccountAt(0));
    EndDialog(1);
    return;
  }
  if (!m_bAllAccounts) {
    for (__POSITION* pos = m_accounts.GetHeadPosition(); pos != nullptr;) {
      const CStr sId = CreateUserId(m_accounts.GetNext(pos));
      if (SameId(sId, m_sPreselected)) {
        m_sChosen = sId;
        EndDialog(1);
        return;
      }
    }
  }
  // The list: the preselected account checked, else the first.
  CStr sEntries, sChecked;
  m_sChosen.Empty();
  int n = 0;
  for (__POSITION* pos = m_accounts.GetHeadPosition(); pos != nullptr; ++n) {
    const CStr sId = CreateUserId(m_accounts.GetNext(pos));
    const CStr sHtmlId = CreateHtmlUserId(n);
    if (sChecked.IsEmpty() && SameId(sId, m_sPreselected)) {
      m_sChosen = sId;
      sChecked = sHtmlId;
    }
    CStr sEntry;
    sEntry.Format(
        "\n<div>\n\t<input id=\"%s\" type=\"radio\" name=\"user-group\" "
        "onclick=\"OnSelectUser%d\">\n\t<label for=\"%s\">%s</label>\n</div>\n",
        sHtmlId.GetRawString(), n, sHtmlId.GetRawString(), SimpleDOM::HtmlEscapeForOutput(sId).GetRawString());
    sEntries += sEntry;
  }
  ReplaceContent("pUsers", sEntries);
  if (sChecked.IsEmpty()) {
    m_sChosen = CreateUserId(*AccountAt(0));
    sChecked = CreateHtmlUserId(0);
  }
  SetCheckBoxCheck(sChecked, true);
  SetEnabled("pOKButton", true);
  CStr sMsg = CStr("User accounts registered on ") + m_sComputer;
  SetText("pMessage", sMsg);
  AdjustWindowPos(32);
}

void CRemoteDesktopSelectUserAccountDialog::CloseDialog() {
  m_err = TavTErr_UserStop;
  m_sErr = "Cancel account selection";
  if (m_bStopped) {
    EndDialog(2);
    return;
  }
  m_callbacks.cbSetStop(true, m_sErr);
}

void CRemoteDesktopSelectUserAccountDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent,
                                                            bool& bPassOn) {
  if (sId == CStr("OnLoad")) {
    if (m_bStarted) return;
    m_bStarted = true;
    SetText("pMessage", m_bAllAccounts ? CStr("Returning all user accounts registered on ") +
                                             m_sComputer + "..."
                                       : CStr("Checking ") + m_sPreselected +
                                             " account registered on " + m_sComputer + "...");
    SetEnabled("pOKButton", false);
    StartAsync(
        &CRemoteDesktopSelectUserAccountDialog::GetUserAccounsFunc,
        [this](ITavUIAsyncUpdateTarget*, bool bOk, TavTermErr err, CStr sErr) {
          GetUserAccounsFuncDoneFunc(bOk, err, sErr);
        },
        this);
    return;
  }
  const CStr sSelect = "OnSelectUser";
  if (sId.GetLength() > sSelect.GetLength() && sId.Left(sSelect.GetLength()) == sSelect) {
    const int n = atoi(sId.Mid(sSelect.GetLength()).GetRawString());
    if (const TavOsUserProps* p = n >= 0 ? AccountAt(n) : nullptr) m_sChosen = CreateUserId(*p);
    return;
  }
  if (sId == CStr("OnOk")) {
    TAV_SOFTASSERT(m_bStopped);
    EndDialog(1);
    return;
  }
  if (sId == CStr("OnClose")) {
    CloseDialog();
    return;
  }
  if (sId == CStr("OnCmd") && pEvent != nullptr) {
    bPassOn = false;  // the dialog ends only through the steps below
    if (pEvent->m_nCommandId == 2) CloseDialog();
    if (pEvent->m_nCommandId == 1 && m_bStopped) EndDialog(1);
    return;
  }
}
