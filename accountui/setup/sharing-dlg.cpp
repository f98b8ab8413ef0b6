// sharing-dlg.cpp: the share dialog (see sharing-dlg.h).
#include "accountui/setup/sharing-dlg.h"

#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-setup-texts.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/sys/tav-log.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CStr T(const char* pszKey, const char* pszEnglish) {
  return QzSetupMarkupEscape(QzSetupStr(pszKey, pszEnglish));
}

CStr Trimmed(CStr s) {
  s.Trim();
  return s;
}

}  // namespace

CSharingDlg::CSharingDlg(CSharingUIDelegate& delegate) : CSharingDlgBase(delegate) {}

CStr CSharingDlg::GetHtml() {
  CStr s = "<html><head><title>" + T("AddShareDlg_Title", "Share Folder") + "</title>\n" +
           GetIcons() +
           "<style>.caption { font-weight: bold; }\n"
           ".error { color: #D0021B; font-size: 12px; }\n"
           ".hint { color: #8A8A8A; font-size: 12px; }</style>\n"
           "</head><body><table gaps=\"6\" cellpadding=\"20\">\n"
           "<tr><td id=\"computer_group\"><span id=\"computer_caption\" class=\"caption\">" +
           T("AddShareDlg_Computer", "From Computer") +
           "</span> <span id=\"computer_text\">-</span></td></tr>\n";
  if (m_sPath.IsEmpty()) {
    s += "<tr><td class=\"caption\">" + T("AddShareDlg_LocalFolder", "Folder path") +
         "</td></tr>\n"
         "<tr><td><table columngap=\"8\"><tr><td><input type=\"text\" id=\"path_input\" "
         "size=\"22\" onchange=\"OnFolderChange\"></td>"
         "<td><button id=\"browse_button\" onclick=\"OnBrowse\">" +
         T("Btn_Browse", "Browse") +
         "</button></td></tr></table></td></tr>\n"
         "<tr><td id=\"empty_path_error_text\" class=\"error\">" +
         T("AddShareDlg_SelectFolder", "Select a folder to share") +
         "</td></tr>\n"
         "<tr><td id=\"invalid_path_error_text\" class=\"error\">" +
         T("AddShareDlg_InvalidFolder", "This folder does not exist") + "</td></tr>\n";
  } else {
    s += "<tr><td class=\"caption\">" + T("AddShareDlg_Folder", "Share folder") +
         "</td></tr>\n<tr><td id=\"folder_text\">" + QzSetupMarkupEscape(m_sPath) + "</td></tr>\n";
  }
  s += "<tr><td class=\"caption\">" + T("AddShareDlg_WithUserEmail", "Recipient's email") +
       "</td></tr>\n"
       "<tr><td><input type=\"text\" id=\"to_user_email\" size=\"26\" "
       "onchange=\"OnEmailChange\"></td></tr>\n"
       "<tr><td id=\"email_error_text\" class=\"error\">" +
       T("QzConnSetup_ErrInvalidEmail", "Enter a valid Email address") +
       "</td></tr>\n"
       "<tr><td><input type=\"checkbox\" id=\"read_only\">" +
       T("ListOfSharesDlg_Column_ReadOnly", "Read-Only") +
       "</td></tr>\n"
       "<tr><td id=\"shared_folder_name_group\"><table gaps=\"4\">"
       "<tr><td class=\"caption\">" +
       T("AddShareDlg_SharedFolderName", "Share Name") +
       "</td></tr>"
       "<tr><td><input type=\"text\" id=\"shared_folder_name_input\" size=\"26\" "
       "onchange=\"OnSharedFolderNameChange\"></td></tr>"
       "<tr><td id=\"shared_folder_name_hint_text\" class=\"hint\">" +
       T("AddShareDlg_SharedFolderNameHint",
         "This is the name the recipient will see in \"Shared With Me\" Dashboard tab.") +
       "</td></tr>"
       "<tr><td id=\"shared_folder_name_error_text\" class=\"error\">-</td></tr>"
       "</table></td></tr>\n"
       "<tr><td align=\"right\"><table columngap=\"8\"><tr>"
       "<td><button id=\"share_button\" default=\"true\" onclick=\"OnShare\">" +
       T("Cmd_Share", "Share") +
       "</button></td><td><button id=\"cancel_button\" onclick=\"OnCancel\">" +
       T("Btn_Cancel", "Cancel") + "</button></td></tr></table></td></tr>\n</table></body></html>";
  CStr sLogo = m_delegate.GetLogoSVG();
  s.Replace("<!-- _product_logo_svg_ -->", sLogo.GetRawString());
  return s;
}

CStr CSharingDlg::GetShareName() {
  return m_bKept ? m_sKeptName : Trimmed(GetText("shared_folder_name_input"));
}

CStr CSharingDlg::GetEmail() { return m_bKept ? m_sKeptEmail : GetText("to_user_email"); }

bool CSharingDlg::GetReadOnly() {
  return m_bKept ? m_bKeptReadOnly : GetCheckBoxCheck("read_only");
}

CStr CSharingDlg::GetPath() { return m_bKept ? m_sKeptPath : CSharingDlgBase::GetPath(); }

void CSharingDlg::KeepFields() {
  m_sKeptPath = CSharingDlgBase::GetPath();
  m_sKeptEmail = GetText("to_user_email");
  m_sKeptName = Trimmed(GetText("shared_folder_name_input"));
  m_bKeptReadOnly = GetCheckBoxCheck("read_only");
  m_bKept = true;
}

void CSharingDlg::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == "OnLoad") {
    bPassOn = false;
    SetDeviceHost(m_sDeviceName);
    if (m_sPath.IsEmpty()) {
      SetVisible("empty_path_error_text", false);
      SetVisible("invalid_path_error_text", false);
    }
    SetVisible("email_error_text", false);
    SetVisible("shared_folder_name_error_text", false);
    SetCheckBoxCheck("read_only", true);
    if (!m_sPath.IsEmpty()) FillSharedFolderNameProposal();
    AdjustWindowHeight();
  } else if (sId == "OnBrowse") {
    bPassOn = false;
    CStrW sChosen;
    const CStr sPrompt = QzSetupStr("AddShareDlg_SelectFolder", "Select a folder to share");
    if (!TavFolderOpenDialog(GetHandle(), GfUtf8ToUnicode(sPrompt), 65,
                             GfUtf8ToUnicode(GetText("path_input")), sChosen))
      return;
    CStr sPath = GfUnicodeToUtf8(sChosen);
    if (sPath.GetLength() > 1 && sPath[sPath.GetLength() - 1] == '/')
      sPath = sPath.Left(sPath.GetLength() - 1);
    TavTermErr err;
    CStr sErr;
    if (SetItemPath(sPath, kSharingItemFolder, err, sErr)) FillSharedFolderNameProposal();
  } else if (sId == "OnFolderChange") {
    bPassOn = false;
    const CStr sText = Trimmed(GetText("path_input"));
    SetVisible("empty_path_error_text", false);
    SetVisible("invalid_path_error_text", false);
    SetDefaultEditColor("path_input");
    if (!sText.IsEmpty() && TavIsFolder(sText)) FillSharedFolderNameProposal();
    AdjustWindowHeight();
  } else if (sId == "OnEmailChange") {
    bPassOn = false;
    SetVisible("email_error_text", false);
    SetDefaultEditColor("to_user_email");
    AdjustWindowHeight();
  } else if (sId == "OnSharedFolderNameChange") {
    bPassOn = false;
    SetVisible("shared_folder_name_error_text", false);
    SetDefaultEditColor("shared_folder_name_input");
    AdjustWindowHeight();
  } else {
    HandleEndingEvent(sId, pEvent, bPassOn);
  }
}

bool CSharingDlg::ValidateInput() {
  if (m_sPath.IsEmpty()) {
    CStr sText = Trimmed(GetText("path_input"));
    bool bGood = !sText.IsEmpty();
    if (bGood && !m_sDeviceUrl.IsEmpty()) {
      sText.Replace("\\", "/");
      if (sText[0] != '/') sText = "/" + sText;
      CStr sLocal, sErr;
      TavTermErr err;
      if (!m_delegate.ServerPathToLocalPath(m_sDeviceUrl, sText, sLocal, err, sErr)) {
        g_lf.WriteDateLogFmtA("ServerPathToLocalPath ERR: %s\n", sErr.GetRawString());
        return false;
      }
    } else if (bGood) {
      bGood = TavIsFolder(sText);
    }
    if (!bGood) {
      SetErrorEditColor("path_input");
      SetFocusById("path_input");
      SetVisible("empty_path_error_text", sText.IsEmpty());
      SetVisible("invalid_path_error_text", !sText.IsEmpty());
      SetVisible("email_error_text", false);
      SetVisible("shared_folder_name_error_text", false);
      SetDefaultEditColor("to_user_email");
      SetDefaultEditColor("shared_folder_name_input");
      AdjustWindowHeight();
      return false;
    }
    SetDefaultEditColor("path_input");
    SetVisible("empty_path_error_text", false);
    SetVisible("invalid_path_error_text", false);
    AdjustWindowHeight();
  }
  CStrW wEmail = GfUtf8ToUnicode(Trimmed(GetText("to_user_email")));
  wEmail.MakeLower();
  int nPos = -1;
  TavTermErr err;
  CStr sErr;
  if (!TavIsGoodEmailAddr(GfUnicodeToUtf8(wEmail), true, nPos, err, sErr)) {
    SetErrorEditColor("to_user_email");
    SetFocusById("to_user_email");
    SetVisible("email_error_text", true);
    AdjustWindowHeight();
    return false;
  }
  SetDefaultEditColor("to_user_email");
  SetVisible("email_error_text", false);
  CStr sRule;
  if (!TavIsShareNameValid(GetShareName(), sRule)) {
    SetErrorEditColor("shared_folder_name_input");
    SetFocusById("shared_folder_name_input");
    SetText("shared_folder_name_error_text", sRule);
    SetVisible("shared_folder_name_error_text", true);
    AdjustWindowHeight();
    return false;
  }
  SetDefaultEditColor("shared_folder_name_input");
  SetVisible("shared_folder_name_error_text", false);
  AdjustWindowHeight();
  return TavEnableFileServingIfNeededForDevice(GetDeviceName());
}

bool TavShareFolderGUIWithOptions(const CStr& sUrl, long hParent, CSharingUIDelegate* pDelegate) {
  std::unique_ptr<CSharingUIDelegate> pDefault;
  if (pDelegate == nullptr) {
    pDefault.reset(GetDefaultSharingUIDelegate());
    pDelegate = pDefault.get();
  }
  CSharingDlg dlg(*pDelegate);
  TavTermErr err;
  CStr sErr;
  if (!dlg.Init(sUrl, err, sErr)) {
    QzFsMsgBox(hParent, "Failed to init unified sharing dialog: " + sErr, QzMsgBox_Stop);
    return false;
  }
  if (dlg.DoModal(hParent) != 1) return false;
  return TavShareFolderPrivate(dlg.GetDeviceName(), dlg.GetPath(), dlg.GetEmail(),
                               dlg.GetShareName(), dlg.GetReadOnly(), hParent);
}

// --- the unified sharing dialog

namespace {

struct CDuration {
  unsigned nTextId;
  const char* pszKey;
  const char* pszEnglish;
  unsigned nMinutes;
};
const CDuration kDurations[] = {
    {9030, "UnifiedSharingDlg_ExpOpt_10Min", "10 minutes", 10},
    {9031, "UnifiedSharingDlg_ExpOpt_30Min", "30 minutes", 30},
    {9032, "UnifiedSharingDlg_ExpOpt_1Hour", "1 hour", 60},
    {9033, "UnifiedSharingDlg_ExpOpt_3Hours", "3 hours", 180},
    {9034, "UnifiedSharingDlg_ExpOpt_8Hours", "8 hours", 480},
    {9035, "UnifiedSharingDlg_ExpOpt_1Day", "1 day", 1440},
    {9036, "UnifiedSharingDlg_ExpOpt_3Days", "3 days", 4320},
    {9037, "UnifiedSharingDlg_ExpOpt_1Week", "1 week", 10080},
};
const int kDefaultDuration = 5;

int DurationIndex(int n) { return n >= 0 && n < 8 ? n : kDefaultDuration; }

}  // namespace

CUnifiedSharingDlg::CUnifiedSharingDlg(CSharingUIDelegate& delegate) : CSharingDlgBase(delegate) {}

bool CUnifiedSharingDlg::Init(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  m_bOpenMode = sUrl.IsEmpty();
  return CSharingDlgBase::Init(sUrl, err, sErr);
}

CStr CUnifiedSharingDlg::GetDeviceTextStyleAttr() { return "style=\"padding-left: 9px;\""; }

CStr CUnifiedSharingDlg::GetHtml() {
  CStr s = "<html><head><title>Zemo - " + T("AddShareDlg_Title", "Share Folder") + "</title>\n" +
           GetIcons() +
           "<style>.caption { font-weight: bold; }\n"
           ".error { color: #D0021B; font-size: 12px; }\n"
           ".hint { color: #8A8A8A; font-size: 12px; }</style>\n"
           "</head><body><table columngap=\"12\" cellpadding=\"20\"><tr>"
           "<td valign=\"top\"><img id=\"logo\" src=\"const://?name=logo.svg\" width=\"32\" "
           "height=\"32\"></td><td><table gaps=\"6\">\n"
           "<tr><td id=\"computer_group\"><span id=\"computer_caption\" class=\"caption\">" +
           T("AddShareDlg_Computer", "From Computer") + "</span> <span id=\"computer_text\" " +
           GetDeviceTextStyleAttr() + ">-</span></td></tr>\n";
  if (!m_sPath.IsEmpty()) {
    s += "<tr><td class=\"caption\">" + T("AddShareDlg_Folder", "Share folder") +
         "</td></tr>\n<tr><td id=\"folder_text\">" + QzSetupMarkupEscape(m_sPath) + "</td></tr>\n";
  } else {
    s += "<tr><td><span id=\"item_path_text\" class=\"caption\">" +
         T("UnifiedSharingDlg_ItemPath", "Item Path") +
         "</span><span id=\"file_path_text\" class=\"caption\">" +
         T("UnifiedSharingDlg_File", "File") +
         "</span><span id=\"folder_path_text\" class=\"caption\">" +
         T("UnifiedSharingDlg_Folder", "Folder") +
         "</span></td></tr>\n"
         "<tr><td><input type=\"text\" id=\"path_input\" size=\"24\" onchange=\"OnFileChange\">"
         "</td></tr>\n"
         "<tr><td id=\"empty_path_error_text\" class=\"error\">" +
         T("UnifiedSharingDlg_SelectFile", "Select a file to share") +
         "</td></tr>\n<tr><td id=\"invalid_path_error_text\" class=\"error\">" +
         T("UnifiedSharingDlg_InvalidPath", "This path does not exist") + "</td></tr>\n";
  }
  s += "<tr><td class=\"caption\">Sharing Type</td></tr>\n"
       "<tr><td><input type=\"radio\" name=\"access_type\" id=\"access_type_private\" "
       "onclick=\"OnClickPrivateAccess\" tooltiptext=\"Private access (invite by email)\">"
       "Private (to another Zemo user)</td></tr>\n"
       "<tr><td><input type=\"radio\" name=\"access_type\" id=\"access_type_public\" "
       "onclick=\"OnClickPublicLink\" tooltiptext=\"Public link (anyone with link)\">"
       "Public (to anyone with the link)</td></tr>\n"
       "<tr><td class=\"caption\">Sharing Options</td></tr>\n"
       "<tr><td id=\"private_group\"><table gaps=\"4\">"
       "<tr><td>" +
       T("AddShareDlg_WithUserEmail", "Recipient's email") +
       "</td></tr><tr><td><input type=\"text\" id=\"to_user_email\" size=\"24\" "
       "onchange=\"OnEmailChange\"></td></tr>"
       "<tr><td id=\"email_error_text\" class=\"error\">" +
       T("QzConnSetup_ErrInvalidEmail", "Enter a valid Email address") +
       "</td></tr><tr><td><input type=\"checkbox\" id=\"read_only\">" +
       T("ListOfSharesDlg_Column_ReadOnly", "Read-Only") + "</td></tr><tr><td>" +
       T("AddShareDlg_SharedFolderName", "Share Name") +
       "</td></tr><tr><td><input type=\"text\" id=\"shared_folder_name_input\" size=\"24\" "
       "onchange=\"OnSharedFolderNameChange\"></td></tr>"
       "<tr><td id=\"shared_folder_name_hint_text\" class=\"hint\">" +
       T("AddShareDlg_SharedFolderNameHint",
         "This is the name the recipient will see in \"Shared With Me\" Dashboard tab.") +
       "</td></tr><tr><td id=\"shared_folder_name_error_text\" class=\"error\">-</td></tr>"
       "</table></td></tr>\n";
  const CStr sHelp = T("UnifiedSharingDlg_Help_Expiration",
                       "The link will be automatically deleted after this period for security "
                       "purposes.");
  s += "<tr><td id=\"public_group\" tooltiptext=\"" + sHelp +
       "\"><table gaps=\"4\"><tr><td><table columngap=\"8\"><tr><td>" +
       T("UnifiedSharingDlg_ExpiresIn", "Expires in") +
       ":</td><td><select id=\"expiration_time_select\" tooltiptext=\"" + sHelp + "\">";
  for (const CDuration& d : kDurations) s += "<option>" + T(d.pszKey, d.pszEnglish) + "</option>";
  s += "</select></td></tr></table></td></tr><tr><td class=\"hint\">" +
       T("UnifiedSharingDlg_Note", "The link will be publicly available until it expires.") +
       "</td></tr></table></td></tr>\n"
       "<tr><td align=\"right\"><table columngap=\"8\"><tr>"
       "<td><button id=\"share_button\" default=\"true\" onclick=\"OnShare\">" +
       T("Cmd_Share", "Share") +
       "</button></td><td><button id=\"cancel_button\" onclick=\"OnCancel\">" +
       T("Btn_Cancel", "Cancel") +
       "</button></td></tr></table></td></tr>\n</table></td></tr></table></body></html>";
  s.Replace("<!-- _product_logo_svg_ -->", m_delegate.GetLogoSVG().GetRawString());
  return s;
}

void CUnifiedSharingDlg::SetAccessMode(EnUnifiedSharingAccessMode eMode) {
  m_eAccessMode = eMode;
  SetVisible("private_group", eMode == kSharingAccessPrivate);
  SetVisible("public_group", eMode != kSharingAccessPrivate);
  AdjustWindowHeight();
}

void CUnifiedSharingDlg::SetItemPathCaption() {
  if (!m_bOpenMode) return;
  SetVisible("item_path_text",
             m_eItemType != kSharingItemFile && m_eItemType != kSharingItemFolder);
  SetVisible("file_path_text", m_eItemType == kSharingItemFile);
  SetVisible("folder_path_text", m_eItemType == kSharingItemFolder);
}

void CUnifiedSharingDlg::UpdateSharedFolderNameHintVisibility() {
  SetVisible("shared_folder_name_hint_text", !m_bEmailInvalid && !m_bNameInvalid);
}

void CUnifiedSharingDlg::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == "OnLoad") {
    bPassOn = false;
    SetCheckBoxCheck(
        m_eAccessMode == kSharingAccessPrivate ? "access_type_private" : "access_type_public",
        true);
    SetAccessMode(m_eAccessMode);
    if (m_bOpenMode) {
      SetItemPathCaption();
      if (!m_sDeviceName.IsEmpty()) {
        SetVisible("computer_group", false);
        SetVisible("computer_caption", false);
        SetVisible("computer_text", false);
      }
    } else {
      SetDeviceHost(m_sDeviceName);
      m_eItemType = kSharingItemFolder;
    }
    if (m_sPath.IsEmpty()) {
      SetVisible("empty_path_error_text", false);
      SetVisible("invalid_path_error_text", false);
    }
    m_bEmailInvalid = m_bNameInvalid = false;
    SetVisible("email_error_text", false);
    SetVisible("shared_folder_name_error_text", false);
    UpdateSharedFolderNameHintVisibility();
    SetCheckBoxCheck("read_only", true);
    if (m_eAccessMode == kSharingAccessPrivate && !m_sPath.IsEmpty())
      FillSharedFolderNameProposal();
    SetSelectedItem("expiration_time_select", kDefaultDuration);
    AdjustWindowHeight();
  } else if (sId == "OnClickPrivateAccess" || sId == "OnClickPublicLink") {
    bPassOn = false;
    SetAccessMode(sId == "OnClickPrivateAccess" ? kSharingAccessPrivate : kSharingAccessPublicLink);
  } else if (sId == "OnEmailChange") {
    bPassOn = false;
    m_bEmailInvalid = false;
    SetVisible("email_error_text", false);
    UpdateSharedFolderNameHintVisibility();
    SetDefaultEditColor("to_user_email");
    AdjustWindowHeight();
  } else if (sId == "OnSharedFolderNameChange") {
    bPassOn = false;
    m_bNameInvalid = false;
    SetVisible("shared_folder_name_error_text", false);
    UpdateSharedFolderNameHintVisibility();
    SetDefaultEditColor("shared_folder_name_input");
    AdjustWindowHeight();
  } else {
    HandleEndingEvent(sId, pEvent, bPassOn);
  }
}

bool CUnifiedSharingDlg::ValidateInput() {
  if (m_bOpenMode) {
    CStr sText = Trimmed(GetText("path_input"));
    bool bGood = !sText.IsEmpty();
    if (bGood && !m_sDeviceUrl.IsEmpty()) {
      sText.Replace("\\", "/");
      if (sText[0] != '/') sText = "/" + sText;
      CStr sLocal, sErr;
      TavTermErr err;
      if (!m_delegate.ServerPathToLocalPath(m_sDeviceUrl, sText, sLocal, err, sErr)) {
        g_lf.WriteDateLogFmtA("ServerPathToLocalPath ERR: %s\n", sErr.GetRawString());
        return false;
      }
    } else if (bGood) {
      bGood = m_eItemType == kSharingItemFile ? TavIsFile(sText) : TavIsFolder(sText);
    }
    if (!bGood) {
      SetErrorEditColor("path_input");
      SetFocusById("path_input");
      // The empty text's own line (this markup's "empty_path_error_text").
      SetVisible("empty_path_error_text", sText.IsEmpty());
      SetVisible("invalid_path_error_text", !sText.IsEmpty());
      AdjustWindowHeight();
      return false;
    }
    SetDefaultEditColor("path_input");
    SetVisible("empty_path_error_text", false);
    SetVisible("invalid_path_error_text", false);
  }
  if (m_eAccessMode == kSharingAccessPrivate) {
    CStrW wEmail = GfUtf8ToUnicode(Trimmed(GetText("to_user_email")));
    wEmail.MakeLower();
    int nPos = -1;
    TavTermErr err;
    CStr sErr;
    if (!TavIsGoodEmailAddr(GfUnicodeToUtf8(wEmail), true, nPos, err, sErr)) {
      m_bEmailInvalid = true;
      SetErrorEditColor("to_user_email");
      SetVisible("email_error_text", true);
      UpdateSharedFolderNameHintVisibility();
      AdjustWindowHeight();
      return false;
    }
    m_bEmailInvalid = false;
    SetDefaultEditColor("to_user_email");
    SetVisible("email_error_text", false);
    CStr sRule;
    const bool bName = TavIsShareNameValid(Trimmed(GetText("shared_folder_name_input")), sRule);
    m_bNameInvalid = !bName;
    if (bName) {
      SetDefaultEditColor("shared_folder_name_input");
      SetVisible("shared_folder_name_error_text", false);
    } else {
      SetErrorEditColor("shared_folder_name_input");
      SetFocusById("shared_folder_name_input");
      SetText("shared_folder_name_error_text", sRule);
      SetVisible("shared_folder_name_error_text", true);
    }
    UpdateSharedFolderNameHintVisibility();
    AdjustWindowHeight();
    if (!bName) return false;
  }
  return TavEnableFileServingIfNeededForDevice(GetDeviceName());
}

void CUnifiedSharingDlg::KeepFields() {
  m_sKeptPath = CSharingDlgBase::GetPath();
  m_sKeptEmail = GetText("to_user_email");
  m_sKeptName = Trimmed(GetText("shared_folder_name_input"));
  m_bKeptReadOnly = GetCheckBoxCheck("read_only");
  m_nKeptIndex = DurationIndex(GetIndexOfSelectedItem("expiration_time_select"));
  m_bKept = true;
}

CStr CUnifiedSharingDlg::GetEmail() { return m_bKept ? m_sKeptEmail : GetText("to_user_email"); }
CStr CUnifiedSharingDlg::GetShareName() {
  return m_bKept ? m_sKeptName : Trimmed(GetText("shared_folder_name_input"));
}
bool CUnifiedSharingDlg::GetReadOnly() {
  return m_bKept ? m_bKeptReadOnly : GetCheckBoxCheck("read_only");
}
CStr CUnifiedSharingDlg::GetPath() { return m_bKept ? m_sKeptPath : CSharingDlgBase::GetPath(); }

int CUnifiedSharingDlg::GetLinkExpirationTime() {
  const int n =
      m_bKept ? m_nKeptIndex : DurationIndex(GetIndexOfSelectedItem("expiration_time_select"));
  return static_cast<int>(kDurations[n].nMinutes);
}

unsigned CUnifiedSharingDlg::GetLinkExpirationTimeStrID() {
  const int n =
      m_bKept ? m_nKeptIndex : DurationIndex(GetIndexOfSelectedItem("expiration_time_select"));
  return kDurations[n].nTextId;
}

bool TavShareFolderWithAccessModeGUI(const CStr& sUrl, long hParent,
                                     CSharingUIDelegate* pDelegate) {
  std::unique_ptr<CSharingUIDelegate> pDefault;
  if (pDelegate == nullptr) {
    pDefault.reset(GetDefaultSharingUIDelegate());
    pDelegate = pDefault.get();
  }
  CUnifiedSharingDlg dlg(*pDelegate);
  TavTermErr err;
  CStr sErr;
  if (!dlg.Init(sUrl, err, sErr)) {
    QzFsMsgBox(hParent, "Failed to init unified sharing dialog: " + sErr, QzMsgBox_Stop);
    return false;
  }
  if (dlg.DoModal(hParent) != 1) return false;
  if (dlg.GetAccessMode() == kSharingAccessPublicLink)
    return TavCreatePublicLink(dlg.GetDeviceName(), dlg.GetPath(), dlg.GetItemType(),
                               dlg.GetLinkExpirationTime(), dlg.GetLinkExpirationTimeStrID(),
                               pDelegate, hParent);
  return TavShareFolderPrivate(dlg.GetDeviceName(), dlg.GetPath(), dlg.GetEmail(),
                               dlg.GetShareName(), dlg.GetReadOnly(), hParent);
}
