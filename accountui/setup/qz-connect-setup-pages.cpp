// qz-connect-setup-pages.cpp: the pages of the account setup wizard (see
// qz-connect-setup-pages.h).
#include "accountui/setup/qz-connect-setup-pages.h"

#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-connect-setup-dlg.h"
#include "accountui/setup/qz-setup-proxy-dlg.h"
#include "accountui/setup/qz-setup-texts.h"
#include "platform/zm-open-file.h"
#include "portable/core/tav-string-util.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/mail/tav-mail-addr.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account.h"
#include "ui/markup/ttables-html-dialog.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// The product's logo: a blue rounded square with a white "Z".
const char kLogoSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24mm\" height=\"24mm\" "
    "viewBox=\"0 0 24 24\">"
    "<rect x=\"0.5\" y=\"0.5\" width=\"23\" height=\"23\" rx=\"5\" ry=\"5\" fill=\"#1F6FEB\"/>"
    "<path d=\"M6.5 6.5 H17.5 V8.6 L9.6 15.4 H17.5 V17.5 H6.5 V15.4 L14.4 8.6 H6.5 Z\" "
    "fill=\"#FFFFFF\"/></svg>";
const char kDotSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\">"
    "<circle cx=\"6\" cy=\"6\" r=\"4\" fill=\"#9A9A9A\"/></svg>";
const char kErrSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\">"
    "<path d=\"M2 2 L10 10 M10 2 L2 10\" stroke=\"#D0021B\" stroke-width=\"2\"/></svg>";
const char kOkSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\">"
    "<path d=\"M1.5 6.5 L4.5 9.5 L10.5 2.5\" stroke=\"#2E9E44\" stroke-width=\"2\" "
    "fill=\"none\"/></svg>";

CStr Const(const char* pszName, const char* pszSvg) {
  return CStr("<const name=\"") + pszName + "\">" + pszSvg + "</const>\n";
}

// The text of a key, escaped for the markup.
CStr T(const char* pszKey, const char* pszEnglish) {
  return QzSetupMarkupEscape(QzSetupStr(pszKey, pszEnglish));
}

const char kStyle[] =
    "<style>\n"
    ".title { font-size: 22px; font-weight: bold; }\n"
    ".caption { font-size: 13px; }\n"
    ".err { color: #D0021B; font-size: 12px; }\n"
    ".link { color: #1F6FEB; }\n"
    "</style>\n";

CStr Head() {
  return CStr("<html>\n<head>\n<title>Zemo</title>\n<!-- _images_ -->\n") + kStyle + "</head>\n";
}

CStr WelcomeMarkup() {
  return Head() +
         "<body>\n<table gaps=\"14\" cellpadding=\"20\">\n"
         "<tr><td align=\"center\"><img id=\"pLogo\" src=\"const://?name=logo.svg\" width=\"96\" "
         "height=\"96\"></td></tr>\n"
         "<tr><td align=\"center\" class=\"title\">" +
         T("QzConnSetup_ConfigureTitle", "Configure Quorvane Account") +
         "</td></tr>\n"
         "<tr><td align=\"center\"><button id=\"pLoginBtn\" default=\"true\" onclick=\"OnLogin\">" +
         T("QzConnSetup_Login", "Log In") +
         "</button></td></tr>\n"
         "<tr><td align=\"center\"><button id=\"pSignUpBtn\" onclick=\"OnCreate\">" +
         T("QzConnSetup_SignUp", "Sign Up") +
         "</button></td></tr>\n"
         "<tr><td align=\"center\" class=\"link\"><a id=\"pProxyLink\" onclick=\"OnSetupProxy\">" +
         T("QzConnSetup_ProxyTitle", "Connection Proxy Options") +
         "</a></td></tr>\n</table>\n</body>\n</html>\n";
}

CStr LoginMarkup() {
  return Head() +
         "<body>\n<table gaps=\"8\" cellpadding=\"20\">\n"
         "<tr><td class=\"title\">" +
         T("QzConnSetup_LoginTitle", "Login") +
         "</td></tr>\n"
         "<tr><td><input type=\"text\" id=\"pEmail\" onchange=\"OnEmailChange\" placeholder=\"" +
         T("QzConnSetup_Email_Tip", "Enter email") +
         "\" size=\"26\"></td></tr>\n"
         "<tr><td id=\"pEmailErr\" class=\"err\">-</td></tr>\n"
         "<tr><td><input type=\"password\" id=\"pPassword\" size=\"26\"></td></tr>\n"
         "<tr><td id=\"pPwdErr\" class=\"err\">-</td></tr>\n"
         "<tr><td class=\"link\"><a id=\"pForgot\" onclick=\"OnForgotPassword\">" +
         T("QzConnSetup_ForgotPassword", "Forgot password?") +
         "</a></td></tr>\n"
         "<tr><td id=\"pOfflinePage\"><input type=\"checkbox\" id=\"pOffline\" "
         "onclick=\"OnOffline\">" +
         T("QzConnSetup_StOfflinerActMode", "Offline mode") +
         "</td></tr>\n"
         "<tr><td><button id=\"pSubmitBtn\" default=\"true\" onclick=\"OnSubmit\">" +
         T("QzConnSetup_Login", "Log In") +
         "</button></td></tr>\n"
         "<tr><td id=\"pSignUpTable\"><table columngap=\"6\"><tr><td>" +
         T("QzConnSetup_NewQuorvaneAccount", "New to Quorvane?") +
         "</td><td class=\"link\"><a id=\"pCreateLink\" onclick=\"OnCreateAccountPage\">" +
         T("QzConnSetup_CreateAccount", "Create Account") +
         "</a></td></tr></table></td></tr>\n</table>\n</body>\n</html>\n";
}

CStr Rule(const char* pszName, const char* pszId, const CStr& sText) {
  CStr s = "<tr><td><table columngap=\"6\"><tr>";
  s += CStr("<td><img id=\"pDef") + pszName +
       "PasswordImage\" src=\"const://?name=res_def.svg\" "
       "width=\"12\" height=\"12\"></td>";
  s += CStr("<td><img id=\"pErr") + pszName +
       "PasswordImage\" src=\"const://?name=res_err.svg\" "
       "width=\"12\" height=\"12\"></td>";
  s += CStr("<td><img id=\"pOk") + pszName +
       "PasswordImage\" src=\"const://?name=res_ok.svg\" "
       "width=\"12\" height=\"12\"></td>";
  s += CStr("<td id=\"") + pszId + "\" class=\"caption\">" + sText +
       "</td></tr></table></td></tr>\n";
  return s;
}

CStr CreateMarkup() {
  return Head() +
         "<body>\n<table gaps=\"8\" cellpadding=\"20\">\n"
         "<tr><td class=\"title\">" +
         T("QzConnSetup_CreateAccountTitle", "Create Account") +
         "</td></tr>\n"
         "<tr><td><input type=\"text\" id=\"pEmail\" onchange=\"OnEmailChange\" placeholder=\"" +
         T("QzConnSetup_Email_Tip", "Enter email") +
         "\" size=\"26\"></td></tr>\n"
         "<tr><td id=\"pEmailErr\" class=\"err\">" +
         T("QzConnSetup_ErrInvalidEmail", "Enter a valid Email address") +
         "</td></tr>\n"
         "<tr><td><input type=\"password\" id=\"pPassword\" onchange=\"OnPasswordChange\" "
         "size=\"26\"></td></tr>\n" +
         Rule("Min", "pMinPassword", T("QzConnSetup_PasswordMinLen", "8 or more characters")) +
         Rule("Spec", "pSpecPassword",
              T("QzConnSetup_PasswordMinSpecSym", "At least 4 non-numeric characters")) +
         "<tr><td><input type=\"password\" id=\"pConfPassword\" onchange=\"OnConfPasswordChange\" "
         "size=\"26\"></td></tr>\n"
         "<tr><td id=\"pConfPasswordErr\" class=\"err\">" +
         T("QzConnSetup_ErrPasswordMatch", "The passwords do not match") +
         "</td></tr>\n"
         "<tr><td><input type=\"text\" id=\"pName\" onchange=\"OnConfPasswordChange\" "
         "placeholder=\"" +
         T("QzConnSetup_YourName_Tip", "Enter First and Last Name") +
         "\" size=\"26\"></td></tr>\n"
         "<tr><td id=\"pNameErr\" class=\"err\">-</td></tr>\n"
         "<tr><td><button id=\"pSubmitBtn\" default=\"true\" onclick=\"OnSubmit\">" +
         T("QzConnSetup_CreateAccount", "Create Account") +
         "</button></td></tr>\n"
         "<tr><td><table columngap=\"6\"><tr><td>" +
         T("QzConnSetup_HaveQuorvaneAccount", "Already have an account?") +
         "</td><td class=\"link\"><a id=\"pLoginLink\" onclick=\"OnLoginAccountPage\">" +
         T("QzConnSetup_Login", "Log In") +
         "</a></td></tr></table></td></tr>\n</table>\n</body>\n</html>\n";
}

CStr ServerMarkup() {
  return Head() +
         "<body>\n<table gaps=\"8\" cellpadding=\"20\">\n"
         "<tr><td class=\"title\">" +
         T("QzConnSetup_ServerTitle", "Serve files to other devices?") +
         "</td></tr>\n"
         "<tr><td class=\"caption\">" +
         T("QzConnSetup_ServerCaption",
           "Your other devices can reach the files of this computer through your account.") +
         "</td></tr>\n"
         "<tr><td>" +
         T("QzConnSetup_ComputerID", "Computer Name") +
         "</td></tr>\n"
         "<tr><td><input type=\"text\" id=\"pCompID\" onchange=\"OnCompIDChange\" "
         "size=\"26\"></td></tr>\n"
         "<tr><td id=\"pCompIdErr\" class=\"err\">-</td></tr>\n"
         "<tr><td class=\"caption\">" +
         T("QzConnSetup_ComputerCaption", "The name under which your devices list this computer.") +
         "</td></tr>\n"
         "<tr><td><input type=\"checkbox\" id=\"pServeFiles\" onclick=\"OnServeFiles\">" +
         T("QzConnSetup_ServeFiles", "Serve files to other devices") +
         "</td></tr>\n"
         "<tr><td id=\"pDirectAddrModePage\"><input type=\"checkbox\" id=\"pDirectAddrMode\" "
         "onclick=\"OnDirectAddrMode\">" +
         T("QzConnSetup_StNoDiscoveryMode", "Direct Addressing setup") +
         "</td></tr>\n"
         "<tr><td id=\"pNoMediatorPage\"><table gaps=\"4\">"
         "<tr><td><input type=\"text\" id=\"pDirectUserId\" onchange=\"OnCompIDChange\" "
         "size=\"26\"></td></tr>"
         "<tr><td id=\"pDirectUserIdErr\" class=\"err\">-</td></tr>"
         "<tr><td><input type=\"password\" id=\"pDirectPwd1\" size=\"26\"></td></tr>"
         "<tr><td><input type=\"password\" id=\"pDirectPwd2\" size=\"26\"></td></tr>"
         "<tr><td id=\"pDirectPwdErr\" class=\"err\">-</td></tr>"
         "</table></td></tr>\n"
         "<tr><td><button id=\"pSubmitBtn\" default=\"true\" onclick=\"OnSubmit\">" +
         T("Cmd_Next", "Next") + "</button></td></tr>\n</table>\n</body>\n</html>\n";
}

CStr FinishedMarkup() {
  return Head() +
         "<body>\n<table gaps=\"14\" cellpadding=\"20\">\n"
         "<tr><td align=\"center\"><img id=\"pLogo\" src=\"const://?name=logo.svg\" width=\"96\" "
         "height=\"96\"></td></tr>\n"
         "<tr><td align=\"center\" id=\"pTitle\" class=\"title\">" +
         T("QzConnSetup_CompleteTitle", "Completing Account Setup") +
         "</td></tr>\n"
         "<tr><td align=\"center\"><button id=\"pSubmitBtn\" default=\"true\" "
         "onclick=\"OnSubmit\">" +
         T("Cmd_Close", "Close") + "</button></td></tr>\n</table>\n</body>\n</html>\n";
}

CStr WithImages(CStr sMarkup, const CStr& sConsts) {
  sMarkup.Replace("<!-- _images_ -->", sConsts);
  return sMarkup;
}

CStr Utf8Trimmed(const CStr& s, bool bLower) {
  CStrW w = GfUtf8ToUnicode(s);
  w.Trim();
  if (bLower) w.MakeLower();
  return GfUnicodeToUtf8(w);
}

bool IsGoodEmail(const CStr& s) {
  int nPos = -1;
  TavTermErr err;
  CStr sErr;
  return TavIsGoodEmailAddr(s, true, nPos, err, sErr);
}

// The progress window of the commit: a progress bar and a message line.
class CSetupProgressDialog : public CTavUINewHtmlDialog {
 public:
  explicit CSetupProgressDialog(const CStr& sTitle) {
    TavTermErr err;
    CStr sErr;
    const CStr s = "<html><head><title>" + QzSetupMarkupEscape(sTitle) +
                   "</title></head><body><table gaps=\"10\" cellpadding=\"20\">"
                   "<tr><td><progress id=\"pProgress\" max=\"100\"></progress></td></tr>"
                   "<tr><td id=\"pMessage\">-</td></tr></table></body></html>";
    m_bLoaded = LoadFromHtml(s, err, sErr);
    TAV_ASSERT_EX(m_bLoaded, 0, "rc", 0);
  }
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override {
    // The commit cannot be broken off half-way: the window stays.
    if (sId == "OnCmd" && pEvent != nullptr && pEvent->m_nCommandId == 2) bPassOn = false;
  }
  bool m_bLoaded = false;
};

}  // namespace

// --- base

CSetupWizardPage::CSetupWizardPage(QzConnectSetupDlg* pWizard, int nPageId, const CStr& sMarkup)
    : CTavUIHtmlAsyncT<CBaseHTMLWizardPage>(pWizard, nPageId, sMarkup.GetRawString()) {}

QzConnectSetupDlg* CSetupWizardPage::Wizard() const {
  return static_cast<QzConnectSetupDlg*>(m_pWizard);
}

void CSetupWizardPage::SetBorder(const CStr& sField, bool bError) {
  SetHtmlProperty(sField, "border-color",
                  bError             ? "rgb(255,0,0)"
                  : TavIsDarkTheme() ? "rgb(70,70,70)"
                                     : "rgb(196,196,196)");
}

void CSetupWizardPage::MarkField(const CStr& sField, const CStr& sErrLabel, const CStr& sText) {
  if (!sErrLabel.IsEmpty()) {
    if (!sText.IsEmpty()) SetText(sErrLabel, sText);
    SetVisible(sErrLabel, true);
  }
  SetBorder(sField, true);
  SetFocusById(sField);
}

void CSetupWizardPage::ClearField(const CStr& sField, const CStr& sErrLabel) {
  if (!sErrLabel.IsEmpty()) SetVisible(sErrLabel, false);
  SetBorder(sField, false);
}

void CSetupWizardPage::Cancel(bool& bPassOn, const char* pszLog) {
  QzConnectSetupDlg* pWiz = Wizard();
  if (pWiz->m_bCloseConfirmed) return;  // the wizard's own handling closes it
  bPassOn = false;
  if (pszLog != nullptr) {
    // Logged only when the user confirms, before the wizard ends.
    const CStr sWhy = QzSetupStr(
        "QzConnSetup_ExplainWhy",
        "A Quorvane account lets your devices find this computer, reach its files from anywhere "
        "and share folders with others. This is why account setup is required.\n\n"
        "Do you still want to Cancel Account Setup?");
    if (QzFsMsgBox(pWiz->GetHandle(), sWhy, 4) != 6) return;
    g_lf.WriteDateLogFmtA("%s", pszLog);
    pWiz->m_bCloseConfirmed = true;
    pWiz->EndDialog(2);
    return;
  }
  pWiz->ConfirmCancel();
}

// --- welcome

CAccountWelcomePage::CAccountWelcomePage(QzConnectSetupDlg* pWizard)
    : CSetupWizardPage(pWizard, QzConnectSetupDlg::kWelcomePage,
                       WithImages(WelcomeMarkup(), Const("logo.svg", kLogoSvg))) {}

void CAccountWelcomePage::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  const int nCmd = sId == "OnCmd" && pEvent != nullptr ? pEvent->m_nCommandId : 0;
  if (sId == "OnLoad") {
    bPassOn = false;
  } else if (sId == "OnLogin" || nCmd == 1) {
    bPassOn = false;
    Wizard()->PostShowPage(QzConnectSetupDlg::kLoginPage);
  } else if (sId == "OnCreate") {
    bPassOn = false;
    Wizard()->PostShowPage(QzConnectSetupDlg::kCreatePage);
  } else if (sId == "OnSetupProxy") {
    bPassOn = false;
    CSetupProxyOptionsDialog dlg;
    dlg.DoModal(Wizard()->GetHandle());
  } else if (nCmd == 2) {
    Cancel(bPassOn, nullptr);
  }
}

// --- login

CAccountLoginPage::CAccountLoginPage(QzConnectSetupDlg* pWizard)
    : CSetupWizardPage(pWizard, QzConnectSetupDlg::kLoginPage, LoginMarkup()) {}

void CAccountLoginPage::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  QzConnectSetupDlg* pWiz = Wizard();
  const int nCmd = sId == "OnCmd" && pEvent != nullptr ? pEvent->m_nCommandId : 0;
  if (sId == "OnLoad") {
    bPassOn = false;
    SetText("pEmail", pWiz->m_acct.UserEmail);
    SetVisible("pOfflinePage", pWiz->m_bAdvancedOptions);
    SetVisible("pOffline", pWiz->m_bAdvancedOptions);
    SetCheckBoxCheck("pOffline", pWiz->m_bAdvancedOptions && pWiz->m_bOfflineAct_Mode);
    SetVisible("pSignUpTable", pWiz->m_acct.UserEmail.IsEmpty());
    SetVisible("pEmailErr", false);
    SetVisible("pPwdErr", false);
  } else if (sId == "OnEmailChange") {
    bPassOn = false;
  } else if (sId == "OnOffline") {
    bPassOn = false;
    if (pWiz->m_bOfflineAct_Mode) {
      pWiz->m_bOfflineAct_Mode = false;
    } else {
      const CStr sTip = QzSetupStr(
          "QzConnSetup_StOfflineMode_Tip",
          "In offline mode the program does not contact the mediator: no online services are "
          "available and the server must run in direct addressing mode. Do you want to go on?");
      pWiz->m_bOfflineAct_Mode = QzFsMsgBox(pWiz->GetHandle(), sTip, 4) == 6;
    }
    SetCheckBoxCheck("pOffline", pWiz->m_bOfflineAct_Mode);
  } else if (sId == "OnForgotPassword") {
    bPassOn = false;
    TavTermErr e;
    CStr s;
    if (!ZmOpenUrl(pWiz->m_product.m_sManageUrlA + "/pass-reset", e, s))
      g_lf.WriteDateLogFmtA("OnForgotPassword: %s\n", s.GetRawString());
  } else if (sId == "OnSubmit" || nCmd == 1) {
    bPassOn = false;
    if (Submit())
      g_lf.WriteDateLogFmtA("=== CAccountLoginPage: Show Next Page\n");
    else
      ResizeWizard();
  } else if (sId == "OnCreateAccountPage") {
    bPassOn = false;
    pWiz->PostShowPage(QzConnectSetupDlg::kCreatePage);
  } else if (nCmd == 2) {
    Cancel(bPassOn, "=== CAccountLoginPage: EndDialog(IDCANCEL)\n");
  }
}

bool CAccountLoginPage::Submit() {
  QzConnectSetupDlg* pWiz = Wizard();
  const CStr sId = Utf8Trimmed(GetText("pEmail"), true);
  pWiz->m_acct.UserId = sId;
  CStr sMsg;
  if (!IsGoodEmail(sId) && !QzIsGoodConnectUserId(sId, true, sMsg)) {
    MarkField("pEmail", "pEmailErr",
              QzSetupStr("QzConnSetup_ErrBadEmail", "Email or UserId is invalid"));
    ResizeWizard();
    return false;
  }
  ClearField("pEmail", "pEmailErr");
  const CStr sPwd = Utf8Trimmed(GetText("pPassword"), false);
  pWiz->m_acct.SetPwd(sPwd);
  if (sPwd.GetLength() < 4) {
    MarkField("pPassword", "pPwdErr",
              QzSetupStr("QzConnSetup_ErrPasswordShort", "Password is too short"));
    ResizeWizard();
    return false;
  }
  ClearField("pPassword", "pPwdErr");
  if (pWiz->m_acct.CompId.IsEmpty()) pWiz->m_acct.CompId = QzGetCompNameA();
  pWiz->PostShowPage(QzConnectSetupDlg::kServerPage);
  return true;
}

// --- create

CAccountCreatePage::CAccountCreatePage(QzConnectSetupDlg* pWizard)
    : CSetupWizardPage(
          pWizard, QzConnectSetupDlg::kCreatePage,
          WithImages(CreateMarkup(), Const("res_def.svg", kDotSvg) + Const("res_err.svg", kErrSvg) +
                                         Const("res_ok.svg", kOkSvg))) {}

void CAccountCreatePage::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  const int nCmd = sId == "OnCmd" && pEvent != nullptr ? pEvent->m_nCommandId : 0;
  if (sId == "OnLoad") {
    bPassOn = false;
    SetVisible("pEmailErr", false);
    SetVisible("pConfPasswordErr", false);
    SetVisible("pNameErr", false);
    SetPasswordState(0);
  } else if (sId == "OnEmailChange" || sId == "OnPasswordChange" || sId == "OnConfPasswordChange") {
    bPassOn = false;
  } else if (sId == "OnSubmit" || nCmd == 1) {
    bPassOn = false;
    if (Submit())
      g_lf.WriteDateLogFmtA("=== CAccountCreatePage: Show Next Page\n");
    else
      ResizeWizard();
  } else if (sId == "OnLoginAccountPage") {
    bPassOn = false;
    Wizard()->PostShowPage(QzConnectSetupDlg::kLoginPage);
  } else if (nCmd == 2) {
    Cancel(bPassOn, "=== CAccountCreatePage: EndDialog(IDCANCEL)\n");
  }
}

void CAccountCreatePage::SetPasswordState(int nState) {
  m_nPasswordState = nState;
  struct {
    int nBit;
    const char* pszText;
    const char* pszName;
  } rules[] = {{2, "pMinPassword", "Min"}, {4, "pSpecPassword", "Spec"}};
  for (const auto& r : rules) {
    const bool bErr = (nState & r.nBit) != 0 && nState != 1;
    SetVisible(CStr("pDef") + r.pszName + "PasswordImage", !bErr && nState == 0);
    SetVisible(CStr("pErr") + r.pszName + "PasswordImage", bErr);
    SetVisible(CStr("pOk") + r.pszName + "PasswordImage", !bErr && nState != 0);
    // The rule's text in the colour of the class "error" while it fails.
    SetHtmlProperty(r.pszText, "color", bErr ? "rgb(208,2,27)" : "inherit");
  }
}

bool CAccountCreatePage::Submit() {
  QzConnectSetupDlg* pWiz = Wizard();
  pWiz->m_bOfflineAct_Mode = false;
  const CStr sCompId = pWiz->m_acct.CompId.IsEmpty() ? QzGetCompNameA() : pWiz->m_acct.CompId;
  CStr sEmail = Utf8Trimmed(GetText("pEmail"), true);
  if (!IsGoodEmail(sEmail)) {
    MarkField("pEmail", "pEmailErr", "");
    return false;
  }
  QzNormalizeEmail(sEmail);
  ClearField("pEmail", "pEmailErr");
  const CStr sPwd = GetText("pPassword");
  const CStrW w = GfUtf8ToUnicode(sPwd);
  int nNonDigits = 0;
  for (int i = 0; i < w.GetLength(); i++)
    if (!(w[i] >= u'0' && w[i] <= u'9')) nNonDigits++;
  if (w.IsEmpty()) {
    SetPasswordState(0);
    SetBorder("pPassword", true);
    SetFocusById("pPassword");
    return false;
  }
  int nState = 0;
  if (w.GetLength() < 8 || w.GetLength() > 128) nState |= 2;
  if (nNonDigits < 4) nState |= 4;
  if (nState != 0) {
    SetPasswordState(nState);
    SetBorder("pPassword", true);
    SetFocusById("pPassword");
    return false;
  }
  ClearField("pPassword", "");
  SetPasswordState(1);
  if (GetText("pConfPassword") != sPwd) {
    MarkField("pConfPassword", "pConfPasswordErr", "");
    return false;
  }
  ClearField("pConfPassword", "pConfPasswordErr");
  const CStr sName = GetText("pName");
  if (sName.GetLength() < 4) {
    MarkField("pName", "pNameErr", QzSetupStr("QzConnSetup_ErrUserNameShort", "Name is too short"));
    return false;
  }
  if (sName.GetLength() >= 60) {
    MarkField("pName", "pNameErr", QzSetupStr("QzConnSetup_ErrUserNameLong", "Name is too long"));
    return false;
  }
  ClearField("pName", "pNameErr");
  QzAccountInfo acct;
  acct.UserEmail = sEmail;
  acct.SetPwd(sPwd);
  acct.DisplayName = sName;
  CStr sComp = QzGetCompNameA();
  QzNormalizeCompIdA(sComp);
  acct.CompId = sComp.IsEmpty() ? CStr("(unnamed)") : sComp;
  TavTermErr err;
  CStr sErr;
  if (!TavQzAccountCreate(pWiz->m_product, acct, CLocalizedString::GetLanguage(true),
                          pWiz->m_acct.AdffId, err, sErr)) {
    QzFsMsgBox(pWiz->GetHandle(), sErr, 16);
    return false;
  }
  pWiz->m_bAccountCreated = true;
  pWiz->m_acct.UserId = acct.UserId;
  pWiz->m_acct.UserEmail = acct.UserEmail;
  pWiz->m_acct.DisplayName = acct.DisplayName;
  pWiz->m_acct.AcctCreated = acct.AcctCreated;
  pWiz->m_acct.SetPwd(sPwd);
  pWiz->m_acct.CompId = sCompId;
  pWiz->PostShowPage(QzConnectSetupDlg::kServerPage);
  return true;
}

// --- server set-up

CSetupServerPage::CSetupServerPage(QzConnectSetupDlg* pWizard)
    : CSetupWizardPage(pWizard, QzConnectSetupDlg::kServerPage, ServerMarkup()) {}

void CSetupServerPage::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  QzConnectSetupDlg* pWiz = Wizard();
  const int nCmd = sId == "OnCmd" && pEvent != nullptr ? pEvent->m_nCommandId : 0;
  if (sId == "OnLoad") {
    bPassOn = false;
    SetText("pCompID", pWiz->m_acct.CompId);
    SetVisible("pCompIdErr", false);
    SetCheckBoxCheck("pServeFiles", pWiz->m_bServingFiles);
    if (!pWiz->m_bCanServeFiles) {
      SetCheckBoxCheck("pServeFiles", false);
      SetEnabled("pServeFiles", false);
    }
    if (pWiz->m_bAdvancedOptions) {
      SetVisible("pDirectAddrModePage", true);
      SetCheckBoxCheck("pDirectAddrMode", pWiz->m_bDirectAddressing);
      SetVisible("pNoMediatorPage", pWiz->m_bDirectAddressing);
      if (pWiz->m_bDirectAddressing) {
        SetText("pDirectUserId", pWiz->m_directAcct.UserId);
        SetText("pDirectPwd1", pWiz->m_directAcct.GetPwd());
        SetText("pDirectPwd2", pWiz->m_directAcct.GetPwd());
      }
    } else {
      pWiz->m_bDirectAddressing = false;
      SetVisible("pDirectAddrModePage", false);
      SetVisible("pNoMediatorPage", false);
      SetCheckBoxCheck("pDirectAddrMode", false);
    }
    SetVisible("pDirectUserIdErr", false);
    SetVisible("pDirectPwdErr", false);
    pWiz->m_bImpersonate = false;
  } else if (sId == "OnCompIDChange") {
    bPassOn = false;
  } else if (sId == "OnServeFiles") {
    bPassOn = false;
    pWiz->m_bServingFiles = GetCheckBoxCheck("pServeFiles");
    SetVisible("pDirectAddrModePage", pWiz->m_bAdvancedOptions && pWiz->m_bServingFiles);
    if (!pWiz->m_bServingFiles || !pWiz->m_bAdvancedOptions) {
      SetCheckBoxCheck("pDirectAddrMode", false);
      SetVisible("pNoMediatorPage", false);
    }
    ResizeWizard();
  } else if (sId == "OnDirectAddrMode") {
    bPassOn = false;
    pWiz->m_bDirectAddressing = GetCheckBoxCheck("pDirectAddrMode");
    SetVisible("pNoMediatorPage", pWiz->m_bDirectAddressing);
    ResizeWizard();
  } else if (sId == "OnSubmit" || nCmd == 1) {
    bPassOn = false;
    if (Submit())
      g_lf.WriteDateLogFmtA("=== CSetupServerPage: Show Next Page\n");
    else
      ResizeWizard();
  } else if (nCmd == 2) {
    Cancel(bPassOn, "=== CSetupServerPage: EndDialog(IDCANCEL)\n");
  }
}

bool CSetupServerPage::Submit() {
  QzConnectSetupDlg* pWiz = Wizard();
  TavTermErr err;
  CStr sErr;
  if (!QzConnectSetupDlg::GetElevatedRights(err, sErr)) {
    QzFsMsgBox(pWiz->GetHandle(), sErr, 16);
    return false;
  }
  const CStr sComp = GetText("pCompID");
  CStr sMsg;
  if (!QzIsGoodConnectCompId(sComp, sMsg)) {
    MarkField("pCompID", "pCompIdErr", sMsg);
    return false;
  }
  ClearField("pCompID", "pCompIdErr");
  pWiz->m_bServingFiles = GetCheckBoxCheck("pServeFiles");
  pWiz->m_bDirectAddressing = GetCheckBoxCheck("pDirectAddrMode");
  if (pWiz->m_bDirectAddressing) {
    const CStr sUser = Utf8Trimmed(GetText("pDirectUserId"), true);
    if (!QzIsGoodConnectUserId(sUser, true, sMsg)) {
      MarkField("pDirectUserId", "pDirectUserIdErr", sMsg);
      return false;
    }
    ClearField("pDirectUserId", "pDirectUserIdErr");
    const CStr sPwd1 = GetText("pDirectPwd1");
    if (sPwd1.GetLength() < 8) {
      MarkField("pDirectPwd1", "pDirectPwdErr", "Direct Serving Password is too short");
      return false;
    }
    if (GetText("pDirectPwd2") != sPwd1) {
      MarkField("pDirectPwd2", "pDirectPwdErr",
                QzSetupStr("QzConnSetup_ErrPasswordMatch", "The passwords do not match"));
      return false;
    }
    ClearField("pDirectPwd1", "pDirectPwdErr");
    ClearField("pDirectPwd2", "");
    pWiz->m_directAcct.UserId = sUser;
    pWiz->m_directAcct.SetPwd(sPwd1);
    pWiz->m_acct.CompId = sComp;
  } else {
    pWiz->m_directAcct.UserId.Empty();
    pWiz->m_directAcct.SetPwd("");
    if (pWiz->m_bOfflineAct_Mode && pWiz->m_bServingFiles) {
      QzFsMsgBox(pWiz->GetHandle(),
                 "You cannot Serve Files in Offline Mode + Mediator Mode, so turn on Direct "
                 "Addressing",
                 16);
      return false;
    }
    pWiz->m_acct.CompId = sComp;
  }
  pWiz->m_directAcct.UserEmail.Empty();
  if (pWiz->m_bOfflineAct_Mode) {
    pWiz->m_acct.UserEmail = pWiz->m_acct.UserId;
    QzNormalizeUserIdA(pWiz->m_acct.UserId);
    pWiz->PostShowPage(QzConnectSetupDlg::kFinishedPage);
    return true;
  }
  CStr sOtp;
  for (;;) {
    CStr sDetails, sPrompt;
    if (TavQzAccountGetOTP(pWiz->m_product, pWiz->m_acct, sOtp, true, sDetails, sPrompt, err,
                           sErr)) {
      pWiz->PostShowPage(QzConnectSetupDlg::kFinishedPage);
      return true;
    }
    if (!sDetails.IsEmpty()) QzFsMsgBox(pWiz->GetHandle(), sDetails, 48);
    if (sPrompt.IsEmpty()) {
      QzFsMsgBox(pWiz->GetHandle(), sErr, 16);
      pWiz->PostShowPage(QzConnectSetupDlg::kLoginPage);
      return false;
    }
    if (!pWiz->AskOtp(sPrompt, sOtp)) return false;
  }
}

// --- finished

CAccountSetupFinishedPage::CAccountSetupFinishedPage(QzConnectSetupDlg* pWizard)
    : CSetupWizardPage(pWizard, QzConnectSetupDlg::kFinishedPage,
                       WithImages(FinishedMarkup(), Const("logo.svg", kLogoSvg))) {}

void CAccountSetupFinishedPage::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent,
                                                bool& bPassOn) {
  QzConnectSetupDlg* pWiz = Wizard();
  const int nCmd = sId == "OnCmd" && pEvent != nullptr ? pEvent->m_nCommandId : 0;
  if (sId == "OnLoad") {
    bPassOn = false;
    PostHtmlEvent("StartCommit");
  } else if (sId == "StartCommit" || sId == "OnSubmit" || nCmd == 1) {
    bPassOn = false;
    if (m_bCommitted) {
      // The commit is over: the button only ends the wizard.
      pWiz->EndDialog(m_rc ? 1 : 2);
      return;
    }
    if (m_bCommitting) return;
    m_bCommitting = true;
    CSetupProgressDialog progress(
        QzSetupStr("QzConnSetup_CompleteTitle", "Completing Account Setup"));
    progress.Create(pWiz->GetHandle());
    progress.ShowWindow(1);
    TavTermErr err;
    CStr sErr;
    m_rc = pWiz->SaveSettings(&progress, err, sErr);
    progress.DestroyWindow();
    if (!m_rc) {
      g_lf.WriteDateLogFmtA("=== CAccountSetupFinishedPage: EndDialog(error=%s)\n",
                            sErr.GetRawString());
      QzFsMsgBox(pWiz->GetHandle(), sErr, 16);
      m_bCommitted = true;
      pWiz->m_bCloseConfirmed = true;
      pWiz->EndDialog(2);
      return;
    }
    SetText("pTitle", QzSetupStr("QzConnSetup_CompletedTitle", "Account Setup Completed"));
    if (!pWiz->m_bHadStoredAccount)
      SetText("pSubmitBtn", QzSetupStr("QzConnSetup_CompleteStartBtn", "Start Using Quorvane"));
    PostHtmlEvent("FinishCommit");
  } else if (sId == "FinishCommit") {
    bPassOn = false;
    m_bCommitted = true;
    g_lf.WriteDateLogFmtA("=== CAccountSetupFinishedPage: EndDialog(m_rc=%d)\n", m_rc);
    pWiz->m_bCloseConfirmed = true;
    pWiz->EndDialog(m_rc ? 1 : 2);
  } else if (nCmd == 2) {
    bPassOn = false;
    g_lf.WriteDateLogFmtA("=== CAccountSetupFinishedPage: EndDialog(m_rc=%d)\n", m_rc);
    pWiz->m_bCloseConfirmed = true;
    pWiz->EndDialog(m_rc ? 1 : 2);
  }
}
