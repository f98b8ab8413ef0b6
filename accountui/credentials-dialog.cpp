// credentials-dialog.cpp: the credentials and encryption password dialogs.
#include "accountui/credentials-dialog.h"

#include "accountui/account-tree-utils.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStr T(const char* pszId, const char* pszEnglish) {
  return AccountUiEscape(AccountUiText(pszId, pszEnglish));
}
CStr E(const CStrW& s) { return AccountUiEscape(GfUnicodeToUtf8(s)); }

const char kStyle[] =
    "button { min-width: 80px; min-height: 24px; }"
    ".big { font-size: 15px; }"
    ".label { padding-right: 6px; }"
    "input { min-width: 300px; }";

}  // namespace

// --- CCredentialsDialog

CCredentialsDialog::CCredentialsDialog(const CStrW& sUrl, const CStrW& sExplanation,
                                       LogDelegate* pLog)
    : m_sUrl(sUrl), m_sExplanation(sExplanation), m_pLog(pLog) {}

// The test stops (with its continuations) before the dialog goes.
CCredentialsDialog::~CCredentialsDialog() { m_pContext.reset(); }

bool CCredentialsDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  CStrW sShown = m_sUrl;
  const CStrW sPrefix = QzGetPrefixOfUrl(m_sUrl);
  if (!sPrefix.IsEmpty() && StrLeftEqNoCase(m_sUrl, sPrefix))
    sShown = m_sUrl.Mid(sPrefix.GetLength());
  const CStr s =
      CStr("<html><head><title>Authentication Required</title><style>") + kStyle +
      "</style></head><body cellpadding='20px' rowgap='12'>"
      "<div id='pPrompt' class='big'>" +
      E(CStrW(u"Authentication is required to access ") + sShown) +
      "</div><div id='pExplain' class='big'>" + E(m_sExplanation) +
      "</div><table rowgap='12' columngap='6'><tr><td class='label' align='right'>" +
      T("Str_UserID", "User ID") +
      "</td><td cellwidth='flexy'><input id='pUserID' type='text' onchange='OnUsernameChanged'>"
      "</td></tr><tr><td class='label' align='right'>" +
      T("Str_Password", "Password") +
      "</td><td cellwidth='flexy'><input id='pPassword' type='password'></td></tr></table>"
      "<div align='right' cellwidth='flexy'><button id='pOK' default onclick='OnBtnOk'>" +
      T("Btn_Ok", "OK") + "</button> <button id='pCancel' onclick='OnCancel'>" +
      T("Btn_Cancel", "Cancel") + "</button></div></body></html>";
  m_bLoaded = LoadFromHtml(s, err, sErr);
  if (!m_bLoaded) return false;
  NoResize();
  SetInitialSizeMin(480, -1);
  SetInitialSizeMax(480, -1);
  SetEnabled("pOK", false);
  return true;
}

int CCredentialsDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

void CCredentialsDialog::SetReadOnlyUserID(const CStr& sUserId) {
  m_bReadOnlyUser = true;
  SetText("pUserID", sUserId);
  SetEnabled("pUserID", false);
  SetEnabled("pOK", true);
}

bool CCredentialsDialog::OnUsernameChanged() {
  if (!m_bTesting) SetEnabled("pOK", !GetText("pUserID").IsEmpty());
  return true;
}

void CCredentialsDialog::ReadFields() {
  m_sUserId = GfUtf8ToUnicode(GetText("pUserID"));
  m_sPassword = GfUtf8ToUnicode(GetText("pPassword"));
}

void CCredentialsDialog::EnableButtons(bool bEnable) {
  SetEnabled("pOK", bEnable && !GetText("pUserID").IsEmpty());
  SetEnabled("pCancel", bEnable);
}

bool CCredentialsDialog::OnBtnOk() {
  if (m_bTesting || GetText("pUserID").IsEmpty()) return true;
  m_bTesting = true;
  EnableButtons(false);
  ReadFields();
  QzFolderCoords coords;
  coords.conn.m_sUrlA = GfUnicodeToUtf8(m_sUrl);
  coords.conn.SetPwd(GfUnicodeToUtf8(m_sPassword));
  coords.conn.m_sUserIdA = GfUnicodeToUtf8(m_sUserId);
  StartConnectionTest(this, coords, m_pLog, m_pContext,
                      &CCredentialsDialog::OnCredentialsCheckError,
                      &CCredentialsDialog::OnCredentialsCheckSuccess);
  return true;
}

bool CCredentialsDialog::OnCredentialsCheckError(const TavTermErr&, const CStr& sMsg, int) {
  m_bTesting = false;
  EnableButtons(true);
  CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Bad Credentials", sMsg);
  return true;
}

bool CCredentialsDialog::OnCredentialsCheckSuccess(int) {
  m_bTesting = false;
  EnableButtons(true);
  EndDialog(1);
  return true;
}

// Return (command 1) goes through the test like OK: what was typed is
// never accepted untested.
int CCredentialsDialog::OnDialogCommand(int nCommand) {
  if (nCommand == 1) {
    OnBtnOk();
    return 1;
  }
  if (m_bTesting) return 1;
  ReadFields();
  EndDialog(nCommand);
  return 1;
}

void CCredentialsDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnUsernameChanged")) {
    OnUsernameChanged();
  } else if (sId == CStr("OnBtnOk") ||
             (sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1)) {
    bPassOn = false;
    OnBtnOk();
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    if (!m_bTesting) OnDialogCommand(2);
  }
}

// --- CEncryptionPasswordDialog

CEncryptionPasswordDialog::CEncryptionPasswordDialog(const CStrW& sTitle,
                                                     const QzFolderCoords& coords,
                                                     LogDelegate* pLog)
    : m_coords(coords), m_sTitle(sTitle), m_pLog(pLog) {}

CEncryptionPasswordDialog::~CEncryptionPasswordDialog() { m_pContext.reset(); }

bool CEncryptionPasswordDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  CStr sPrompt = AccountUiText("Explorer_EnterEncryptPass", "Enter encryption password for: ");
  CStr sUrl;
  sUrl.Format(" %s", m_coords.conn.m_sUrlA.GetRawString());
  sPrompt += sUrl;
  const CStr s =
      CStr("<html><head><title>") + E(m_sTitle) + "</title><style>" + kStyle +
      "</style></head><body cellpadding='20px' rowgap='12'>"
      "<div id='pPrompt' class='big'>" +
      AccountUiEscape(sPrompt) +
      "</div><input id='pPassword' type='password'>"
      "<div align='right' cellwidth='flexy'><button id='pOK' default onclick='OnBtnOk'>" +
      T("Btn_Ok", "OK") + "</button> <button id='pCancel' onclick='OnCancel'>" +
      T("Btn_Cancel", "Cancel") + "</button></div></body></html>";
  m_bLoaded = LoadFromHtml(s, err, sErr);
  if (!m_bLoaded) return false;
  NoResize();
  SetInitialSizeMin(480, -1);
  SetInitialSizeMax(480, -1);
  return true;
}

int CEncryptionPasswordDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) {
    TAV_SOFTASSERT(false);
    return 2;
  }
  return CTavUIDialog::DoModal(nParent);
}

void CEncryptionPasswordDialog::EnableGroup(bool bEnable) {
  for (const char* pszId : {"pPassword", "pOK", "pCancel"}) SetEnabled(pszId, bEnable);
}

bool CEncryptionPasswordDialog::OnBtnOk() {
  if (m_bTesting) return true;
  m_bTesting = true;
  EnableGroup(false);
  m_sPassword = GetText("pPassword");
  m_coords.opts.SetPwd(m_sPassword);
  StartConnectionTest(this, m_coords, m_pLog, m_pContext,
                      &CEncryptionPasswordDialog::OnPasswordCheckError,
                      &CEncryptionPasswordDialog::OnPasswordCheckSuccess);
  return true;
}

bool CEncryptionPasswordDialog::OnPasswordCheckError(const TavTermErr&, const CStr& sMsg, int) {
  m_bTesting = false;
  EnableGroup(true);
  CAccountTreeUtils::ShowErrorMessage(
      GetHandle(),
      AccountUiText("Explorer_BadEncryptPass", "Failed to decrypt folder (bad password?)"), sMsg);
  return true;
}

bool CEncryptionPasswordDialog::OnPasswordCheckSuccess(int) {
  m_bTesting = false;
  EndDialog(1);
  return true;
}

void CEncryptionPasswordDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent,
                                                bool& bPassOn) {
  if (sId == CStr("OnBtnOk") ||
      (sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1)) {
    bPassOn = false;
    OnBtnOk();
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    if (!m_bTesting) EndDialog(2);
  }
}
