// zm-public-link-dlg.cpp: the public link dialog (see zm-public-link-dlg.h).
#include "programs/zemo/dashboard/zm-public-link-dlg.h"

#include <QStandardPaths>

#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-setup-texts.h"
#include "filesys/qz-fs-url.h"
#include "mounter/mounter-driver.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

const ZmPubLinkExpiry g_ExpTimeOptions[8] = {
    {205, false, 10},  {206, false, 30},  {207, false, 60},   {208, false, 180},
    {209, false, 480}, {210, true, 1440}, {211, false, 4320}, {212, false, 10080}};

namespace {

const int kDefaultRow = 5;

std::function<bool(bool, CStr&)>& ChooserHook() {
  static std::function<bool(bool, CStr&)> s_fn;
  return s_fn;
}
std::function<void(CTavUINewHtmlDialog&)>& TipHook() {
  static std::function<void(CTavUINewHtmlDialog&)> s_fn;
  return s_fn;
}

CStr T(const char* pszKey, const char* pszEnglish) {
  return QzSetupMarkupEscape(QzSetupStr(pszKey, pszEnglish));
}

CStr Trimmed(CStr s) {
  s.Trim();
  return s;
}

CStr WithoutTrailingSlash(CStr s) {
  if (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  return s;
}

bool EndsNoCase(const CStr& s, const char* pszEnd) {
  const int n = static_cast<int>(strlen(pszEnd));
  return s.GetLength() >= n && s.Right(n).CompareNoCase(pszEnd) == 0;
}

}  // namespace

void CCreatePubLinkDlg::SetChooserHook(std::function<bool(bool, CStr&)> fn) {
  ChooserHook() = std::move(fn);
}
void CCreatePubLinkDlg::SetTipDialogHook(std::function<void(CTavUINewHtmlDialog&)> fn) {
  TipHook() = std::move(fn);
}

CCreatePubLinkDlg::CCreatePubLinkDlg(EnOpenMode eMode, CSharingUIDelegate& delegate)
    : CSharingDlgBase(delegate), m_eMode(eMode) {}

int CCreatePubLinkDlg::SelectedRow() {
  if (m_bKept) return m_nKeptRow;
  const int n = m_bLoaded ? GetIndexOfSelectedItem("expiration_time_select") : -1;
  return n >= 0 && n < 8 ? n : kDefaultRow;
}

int CCreatePubLinkDlg::GetLinkExpirationTime() { return g_ExpTimeOptions[SelectedRow()].nMinutes; }

unsigned CCreatePubLinkDlg::GetLinkExpirationTimeStrID() {
  return g_ExpTimeOptions[SelectedRow()].nTextId;
}

CStr CCreatePubLinkDlg::GetPath() { return m_bKept ? m_sKeptPath : CSharingDlgBase::GetPath(); }

void CCreatePubLinkDlg::KeepFields() {
  m_sKeptPath = CSharingDlgBase::GetPath();
  m_nKeptRow = SelectedRow();
  m_bKept = true;
}

CStr CCreatePubLinkDlg::GetHtml() {
  const bool bDark = TavIsDarkTheme();
  CStr sIcons = GetIcons();
  sIcons.Replace("<!-- _product_logo_svg_ -->", LoadLogoSVG().GetRawString());
  const CStr sHelp = T("CreatePubLinkDlg_Help_Expiration",
                       "The link will be automatically deleted after this period for security "
                       "purposes.");
  CStr sHeight;
  sHeight.Format("%d", CalcExpiredGroupHeight());
  CStr s = "<html><head><title>" + T("CreatePubLinkDlg_Title", "ZEMO - Create Public Link") +
           "</title>\n" + sIcons + "<style>\n.bg { background-color: " +
           (bDark ? "rgb(40,40,40); color: rgb(200,200,200)" : "#FFFFFF") +
           "; }\n.caption { font-weight: bold; padding-right: 6px; }\n"
           ".error { color: rgb(255,0,0); }\n.note { color: rgb(128,128,128); }\n"
           ".tip_button { padding: 3px; color: " +
           (bDark ? "rgb(200,200,200)" : "rgb(117,117,117)") +
           "; }\nbutton { min-width: 80px; min-height: 24px; }\n</style>\n</head>\n"
           "<body class=\"bg\"><table columngap=\"10\" cellpadding=\"18\" "
           "style=\"width:400px\"><tr>"
           "<td valign=\"middle\"><img id=\"logo\" src=\"const://?name=logo.svg\" width=\"32\" "
           "height=\"32\"></td><td><table gaps=\"6\">\n"
           "<tr><td id=\"computer_group\" class=\"input_group\"><span id=\"computer_caption\" "
           "class=\"caption\">" +
           T("AddShareDlg_Computer", "From Computer") + "</span> <span id=\"computer_text\">" +
           QzSetupMarkupEscape(m_sDeviceName) + "</span></td></tr>\n";
  if (m_sPath.IsEmpty()) {
    s += "<tr><td id=\"path_group\" class=\"input_group\"><table gaps=\"6\">"
         "<tr><td><span id=\"item_path_text\" class=\"caption\">" +
         T("CreatePubLinkDlg_ItemPath", "Item Path") +
         "</span><span id=\"file_path_text\" class=\"caption\">" +
         T("CreatePubLinkDlg_File", "File") +
         "</span><span id=\"folder_path_text\" class=\"caption\">" +
         T("CreatePubLinkDlg_Folder", "Folder") +
         "</span></td></tr>\n"
         "<tr><td><input type=\"text\" id=\"path_input\" class=\"control\" "
         "style=\"width:flexy\" onchange=\"OnFileChange\"></td></tr>\n"
         "<tr><td id=\"empty_path_error_text\" class=\"error\" "
         "style=\"width:flexy;overflow:hidden;word-wrap:break-word\">" +
         T("CreatePubLinkDlg_SelectFile", "Select a file to share") +
         "</td></tr>\n<tr><td id=\"invalid_path_error_text\" class=\"error\" "
         "style=\"width:flexy;overflow:hidden;word-wrap:break-word\">" +
         T("CreatePubLinkDlg_InvalidPath", "This path does not exist") +
         "</td></tr>\n"
         "<tr><td><table columngap=\"9\"><tr><td><button id=\"select_file_button\" "
         "onclick=\"OnBrowseForFile\">" +
         T("CreatePubLinkDlg_ButtonSelectFile", "Select File...") +
         "</button></td><td><button id=\"select_folder_button\" onclick=\"OnBrowseForFolder\">" +
         T("CreatePubLinkDlg_ButtonSelectFolder", "Select Folder...") +
         "</button></td></tr></table></td></tr>\n"
         "<tr><td><table columngap=\"6\"><tr><td><img id=\"tip_picture\" src=\"const://?name=" +
         (bDark ? "tip-dark.svg" : "tip.svg") +
         "\" width=\"14\" height=\"14\"></td><td style=\"width:280px\"><a id=\"tip_button\" class=\"tip_button\" "
         "onclick=\"OnClickRemotePubLinkTip\">" +
         (m_eMode == kBrowseMode ? T("CreatePubLinkDlg_RemoteSharingTip_Mac",
                                     "How to share a remote item using Finder")
                                 : CStr()) +
         "</a></td></tr></table></td></tr>\n"
         "</table></td></tr>\n";
  } else {
    s += "<tr><td id=\"path_group\" class=\"input_group\"><table columngap=\"6\"><tr>"
         "<td class=\"caption\">" +
         T("CreatePubLinkDlg_File", "File") +
         ":</td><td id=\"file_text\" style=\"width:flexy;overflow:hidden;word-wrap:break-word\">" +
         QzSetupMarkupEscape(TavConvertOfficialPathToDisplay(m_sPath)) +
         "</td></tr></table></td></tr>\n";
  }
  s += "<tr><td id=\"expires_group\" cellheight=\"" + sHeight +
       "\"><table gaps=\"4\"><tr><td tooltiptext=\"" + sHelp +
       "\"><table columngap=\"6\"><tr><td class=\"caption\">" +
       T("CreatePubLinkDlg_ExpiresIn", "Expires in") +
       ":</td><td align=\"left\"><select id=\"expiration_time_select\" tooltiptext=\"" + sHelp +
       "\">";
  for (const ZmPubLinkExpiry& e : g_ExpTimeOptions)
    s += "<option>" + QzSetupMarkupEscape(TavSharingDurationText(e.nTextId)) + "</option>";
  s += "</select></td></tr></table></td></tr>\n<tr><td class=\"note\" style=\"width:300px\">" +
       T("CreatePubLinkDlg_Note", "The link will be publicly available until it expires.") +
       "</td></tr></table></td></tr>\n"
       "<tr><td align=\"right\" style=\"padding-top:12px\"><table columngap=\"9\"><tr>"
       "<td><button id=\"cancel_button\" focusable=\"false\" onclick=\"OnCancel\">" +
       T("Btn_Cancel", "Cancel") +
       "</button></td><td><button id=\"create_button\" default=\"true\" focusable=\"false\" "
       "onclick=\"OnCreate\">" +
       T("CreatePubLinkDlg_ButtonCreate", "Create Link") +
       "</button></td></tr></table></td></tr>\n"
       "</table></td></tr></table></body></html>";
  return s;
}

void CCreatePubLinkDlg::SetItemPathCaption() {
  if (m_eMode != kBrowseMode) return;
  SetVisible("item_path_text",
             m_eItemType != kSharingItemFile && m_eItemType != kSharingItemFolder);
  SetVisible("file_path_text", m_eItemType == kSharingItemFile);
  SetVisible("folder_path_text", m_eItemType == kSharingItemFolder);
}

void CCreatePubLinkDlg::ChooseItem(bool bFolder) {
  CStr sChosen;
  bool bOk = false;
  if (!bFolder && (m_sBrowseFolder.IsEmpty() || !TavIsFolder(m_sBrowseFolder))) {
    const QStringList docs = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    m_sBrowseFolder = docs.isEmpty() ? CStr() : CStr(docs.first().toUtf8().constData());
  }
  if (ChooserHook()) {
    bOk = ChooserHook()(bFolder, sChosen);
  } else if (bFolder) {
    CStrW sResult;
    bOk = TavFolderOpenDialog(
        GetHandle(),
        GfUtf8ToUnicode(QzSetupStr("AddShareDlg_SelectFolder", "Select a folder to share")), 65,
        GfUtf8ToUnicode(GetText("path_input")), sResult);
    if (bOk) sChosen = GfUnicodeToUtf8(sResult);
  } else {
    CStrW sResult;
    bOk = TavFileOpenDialog(true, u"", u"", 0, u"", GfUtf8ToUnicode(m_sBrowseFolder), GetHandle(),
                            sResult);
    if (bOk) sChosen = GfUnicodeToUtf8(sResult);
  }
  if (!bOk) return;
  const EnSharingItemType eType = bFolder ? kSharingItemFolder : kSharingItemFile;
  TavTermErr err;
  CStr sErr;
  if (!SetItemPath(WithoutTrailingSlash(sChosen), eType, err, sErr))
    g_lf.WriteDateLogFmtA("CCreatePubLinkDlg: %s\n", sErr.GetRawString());
  m_eItemType = eType;
  SetItemPathCaption();
}

bool CCreatePubLinkDlg::ValidateInput() {
  if (m_eMode == kBrowseMode) {
    CStr sText = Trimmed(GetText("path_input"));
    bool bExists = false;
    if (!m_sDeviceUrl.IsEmpty()) {
      CStr sServerPath = sText;
      sServerPath.Replace("\\", "/");
      if (!sServerPath.IsEmpty() && sServerPath[0] != '/') sServerPath = "/" + sServerPath;
      CStr sLocal, sErr;
      TavTermErr err;
      if (!m_delegate.ServerPathToLocalPath(m_sDeviceUrl, sServerPath, sLocal, err, sErr)) {
        g_lf.WriteDateLogFmtA("ShowRemoteFolderInSystemFileBrowser ERR: %s", sErr.GetRawString());
        return false;
      }
      bExists = true;
    } else {
      bExists = m_eItemType == kSharingItemFile ? TavIsFile(sText) : TavIsFolder(sText);
    }
    if (sText.IsEmpty() || !bExists) {
      SetErrorEditColor("path_input");
      SetFocusById("path_input");
      SetVisible("empty_path_error_text", sText.IsEmpty());
      SetVisible("invalid_path_error_text", !sText.IsEmpty());
      AdjustWindowHeight();
      return false;
    }
    SetDefaultEditColor("path_input");
    SetVisible("empty_path_error_text", false);
    SetVisible("invalid_path_error_text", false);
    AdjustWindowHeight();
  }
  return TavEnableFileServingIfNeededForDevice(GetDeviceName());
}

void CCreatePubLinkDlg::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sId == "OnLoad") {
    if (m_eMode == kBrowseMode) {
      SetItemPathCaption();
      for (const char* pszId : {"computer_caption", "computer_text", "computer_group",
                                "empty_path_error_text", "invalid_path_error_text"})
        SetVisible(pszId, false);
    } else {
      SetDeviceHost(m_sDeviceName);
      m_eItemType = kSharingItemFile;
    }
    AdjustWindowHeight();
    SetSelectedItem("expiration_time_select", kDefaultRow);
  } else if (sId == "OnBrowseForFile" || sId == "OnBrowseForFolder") {
    ChooseItem(sId == "OnBrowseForFolder");
  } else if (sId == "OnFileChange") {
    if (m_eMode == kBrowseMode && m_sDeviceUrl.IsEmpty()) {
      const CStr sText = Trimmed(GetText("path_input"));
      m_eItemType = TavIsFile(sText)     ? kSharingItemFile
                    : TavIsFolder(sText) ? kSharingItemFolder
                                         : kSharingItemUnspecified;
      SetItemPathCaption();
    }
    SetVisible("empty_path_error_text", false);
    SetVisible("invalid_path_error_text", false);
    SetDefaultEditColor("path_input");
    AdjustWindowHeight();
  } else if (sId == "OnClickRemotePubLinkTip") {
    bPassOn = false;
    CRemotePubLinkTipDlg tip;
    if (!tip.Init()) return;
    if (TipHook())
      TipHook()(tip);
    else
      tip.DoModal(GetHandle());
  } else if (sId == "OnCreate") {
    bPassOn = false;
    if (m_bEnding || !ValidateInput()) return;
    KeepFields();
    m_bEnding = true;
    EndDialog(1);
  } else {
    HandleEndingEvent(sId, pEvent, bPassOn);
  }
}

bool ZmCreatePublicLinkGUI(const CStr& sItemUrl, long nParentWindow) {
  ZmInstallFileServingCheck();
  const CCreatePubLinkDlg::EnOpenMode eMode =
      sItemUrl.IsEmpty() ? CCreatePubLinkDlg::kBrowseMode : CCreatePubLinkDlg::kItemMode;
  CZemoSharingDlgDelegate delegate;
  CCreatePubLinkDlg dlg(eMode, delegate);
  CStr sRoot, sErr;
  TavTermErr err;
  if (!ZmGetMountFolderRoot(sRoot, err, sErr)) {
    QzFsMsgBox(nParentWindow, "failed to get mount root path: " + sErr, QzMsgBox_Stop);
    return false;
  }
  dlg.SetZemoRootPath(sRoot);
  if (eMode == CCreatePubLinkDlg::kItemMode) {
    CStr sDevice, sPath;
    const CStr sPrefix = QzGetPrefixOfUrlA(sItemUrl);
    if (sPrefix.GetLength() == 7 && sPrefix.CompareNoCase("file://") == 0) {
      sPath = QzConvertOfficalUrlToDisplayA(sItemUrl);
    } else {
      const CStr sServer = QzGetServerOfUrl(sItemUrl);
      const int nDot = sServer.Find('.');
      const CStr sFirst = nDot > 0 ? sServer.Left(nDot) : CStr();
      const CStr sRest = nDot > 0 ? sServer.Mid(nDot + 1) : CStr();
      if (sFirst.IsEmpty() || !EndsNoCase(sRest, ".zemo")) {
        CStr sMsg;
        sMsg.Format("unsupported file URL: '%s'", sItemUrl.GetRawString());
        QzFsMsgBox(nParentWindow, sMsg, QzMsgBox_Stop);
        return false;
      }
      sDevice = sFirst;
      sPath = QzGetDirOfUrl(sItemUrl);
    }
    dlg.SetDeviceNameAndPath(sDevice, sPath);
  }
  if (!dlg.Load()) return false;
  if (dlg.DoModal(nParentWindow) != 1) return false;
  return TavCreatePublicLink(dlg.GetDeviceName(), dlg.GetPath(), dlg.GetItemType(),
                             dlg.GetLinkExpirationTime(), dlg.GetLinkExpirationTimeStrID(),
                             &delegate, nParentWindow);
}
