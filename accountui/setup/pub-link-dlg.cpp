// pub-link-dlg.cpp: the public link result window (see pub-link-dlg.h).
#include "accountui/setup/pub-link-dlg.h"

#include <QApplication>
#include <QClipboard>

#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-setup-texts.h"
#include "backends/http/qz-oauth2-consent.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr T(const char* pszKey, const char* pszEnglish) {
  return QzSetupMarkupEscape(QzSetupStr(pszKey, pszEnglish));
}

}  // namespace

CPubLinkCreationSuccessDlg::CPubLinkCreationSuccessDlg(CSharingUIDelegate& delegate)
    : m_delegate(delegate) {
  NoResize();
}

bool CPubLinkCreationSuccessDlg::Init(const CStr& sDeviceId, const CStr& sPath,
                                      EnSharingItemType eType, const CStr& sUrl,
                                      const CStr& sExpiration) {
  m_sDeviceId = sDeviceId;
  m_sPath = sPath;
  m_eType = eType;
  m_sUrl = sUrl;
  m_sExpiration = sExpiration;
  TavTermErr err;
  CStr sErr;
  if (LoadFromHtml(GetHtml(), err, sErr)) return true;
  TAV_ASSERT_EX(false, 0, "LoadFromHtml", 0);
  QzFsMsgBox(GetHandle(), sErr, QzMsgBox_Stop);
  return false;
}

CStr CPubLinkCreationSuccessDlg::GetIcons() {
  return "<const name=\"logo.svg\">" + m_delegate.GetLogoSVG() + "</const>\n";
}

CStr CPubLinkCreationSuccessDlg::GetHtml() {
  const char* pszLink = TavIsDarkTheme() ? "#6CB4FF" : "#0B3D91";
  CStr sHeight;
  sHeight.Format("%d", CalcLinkGroupHeight());
  CStr s = "<html><head><title>" + T("PubLinkSuccessDlg_Title", "ZEMO - Public Link Created") +
           "</title>\n" + GetIcons() +
           "<style>.caption { font-weight: bold; }\n.link { color: " + pszLink +
           "; }</style></head>"
           "<body><table columngap=\"12\" cellpadding=\"20\"><tr><td valign=\"top\">"
           "<img id=\"logo\" src=\"const://?name=logo.svg\" width=\"32\" height=\"32\"></td>"
           "<td><table gaps=\"6\">\n";
  if (!m_sDeviceId.IsEmpty())
    s += "<tr><td><span class=\"caption\">" + T("AddShareDlg_Computer", "From Computer") +
         "</span> <span id=\"computer_text\">" + QzSetupMarkupEscape(m_sDeviceId) +
         "</span></td></tr>\n";
  s += "<tr><td><span id=\"file_path_text\" class=\"caption\">" +
       T("CreatePubLinkDlg_File", "File") +
       ":</span><span id=\"folder_path_text\" class=\"caption\">" +
       T("CreatePubLinkDlg_Folder", "Folder") + ":</span> <span id=\"item_path\">" +
       QzSetupMarkupEscape(TavConvertOfficialPathToDisplay(m_sPath)) + "</span></td></tr>\n" +
       "<tr><td id=\"link_group\" cellheight=\"" + sHeight +
       "\"><table gaps=\"4\">"
       "<tr><td class=\"caption\">" +
       T("PubLinkSuccessDlg_Link", "Public Link") +
       ":</td></tr><tr><td class=\"link\"><a id=\"link_text\" onclick=\"OnClickLink\">-</a>"
       "</td></tr><tr><td>" +
       T("CreatePubLinkDlg_Expiration", "Link expires in") +
       " <span id=\"expiration_text\">-</span></td></tr></table></td></tr>\n"
       "<tr><td align=\"right\"><table columngap=\"8\"><tr>"
       "<td><button id=\"close_button\" onclick=\"OnClose\">" +
       T("Cmd_Close", "Close") +
       "</button></td><td><button id=\"copy_button\" default=\"true\" onclick=\"OnCopy\">" +
       T("PubLinkSuccessDlg_BtnCopyLinkToClipboard", "Copy to Clipboard") +
       "</button></td></tr></table></td></tr>\n</table></td></tr></table></body></html>";
  return s;
}

void CPubLinkCreationSuccessDlg::SetItemPathCaption() {
  SetVisible("file_path_text", m_eType != kSharingItemFolder);
  SetVisible("folder_path_text", m_eType == kSharingItemFolder);
}

void CPubLinkCreationSuccessDlg::CopyLink() {
  if (qApp == nullptr) return;
  QApplication::clipboard()->setText(QString::fromUtf8(m_sUrl.GetRawString()));
}

void CPubLinkCreationSuccessDlg::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool& bPassOn) {
  if (sId == "OnLoad") {
    bPassOn = false;
    SetText("link_text", m_delegate.FormatPublicLinkURLForDisplay(m_sUrl));
    SetText("expiration_text", m_sExpiration);
    SetItemPathCaption();
    CopyLink();
  } else if (sId == "OnClickLink") {
    bPassOn = false;
    TavTermErr err;
    CStr sErr;
    if (!QzShowUrlInDefaultBrowser(m_sUrl, err, sErr))
      g_lf.WriteDateLogFmtA("CPubLinkCreationSuccessDlg: %s\n", sErr.GetRawString());
  } else if (sId == "OnCopy") {
    bPassOn = false;
    CopyLink();
  } else if (sId == "OnClose") {
    bPassOn = false;
    m_bEnding = true;
    EndDialog(1);
  }
}
