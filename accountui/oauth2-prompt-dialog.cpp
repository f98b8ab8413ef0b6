// oauth2-prompt-dialog.cpp: the OAuth2 sign-in question.
#include "accountui/oauth2-prompt-dialog.h"

#include "accountui/account-tree-utils.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr T(const char* pszId, const char* pszEnglish) {
  return AccountUiEscape(AccountUiText(pszId, pszEnglish));
}

}  // namespace

COAuth2PromptDialog::COAuth2PromptDialog() { NoStandardButton(TavWindowButton(1)); }

bool COAuth2PromptDialog::Load(TavTermErr& err, CStr& sErr) {
  if (m_bLoaded) return true;
  CStr sPrompt = AccountUiEscape(m_sPrompt);
  sPrompt.Replace("\n", "<br>");
  CStr s =
      CStr("<html><head><title>") +
      T("Browse_Str_OAuth2Interact", "Interactive authentication needed") +
      "</title><style>"
      "button { min-width: 80px; min-height: 24px; }"
      "</style></head><body cellpadding='18px' rowgap='9'>"
      "<div id='prompt'><!-- prompt --></div>"
      "<div><input id='private-browser-mode' type='checkbox'><label for='private-browser-mode'>" +
      T("Browse_Account_PrivateBrowserMode", "Private browser mode") +
      "</label></div>"
      "<div align='right' cellwidth='flexy'><button id='button-ok' default onclick='OnOK'>" +
      T("Btn_Ok", "OK") + "</button> <button id='button-cancel' onclick='OnCancel'>" +
      T("Btn_Cancel", "Cancel") + "</button></div></body></html>";
  s.Replace("<!-- prompt -->", sPrompt);
  m_bLoaded = LoadFromHtml(s, err, sErr);
  if (!m_bLoaded) {
    TAV_SOFTASSERT(false);
    CAccountTreeUtils::ShowErrorMessage(GetHandle(), "Error", sErr);
    return false;
  }
  bool b = true;
  HandleHtmlEvent("OnLoad", nullptr, b);
  return true;
}

int COAuth2PromptDialog::DoModal(long nParent) {
  TavTermErr err;
  CStr sErr;
  if (!Load(err, sErr)) return 2;
  return CTavUIDialog::DoModal(nParent);
}

void COAuth2PromptDialog::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == CStr("OnLoad")) {
    SetCheckBoxCheck("private-browser-mode", m_bPrivateBrowserMode);
    SetFocusById("button-ok");
  } else if (sId == CStr("OnOK") ||
             (sId == CStr("OnCmd") && pEvent != nullptr && pEvent->m_nCommandId == 1)) {
    bPassOn = false;
    m_bPrivateBrowserMode = GetCheckBoxCheck("private-browser-mode");
    EndDialog(1);
  } else if (sId == CStr("OnCancel")) {
    bPassOn = false;
    EndDialog(2);
  }
}
