// zm-sharing-delegate.cpp: the product's side of the sharing dialogs (see
// zm-sharing-delegate.h).
#include "programs/zemo/dashboard/zm-sharing-delegate.h"

#include "accountui/account-tree-utils.h"
#include "accountui/setup/sharing-dlg-base.h"
#include "mounter/mounter-driver.h"
#include "mounter/zm-mounted-servers.h"
#include "accountui/setup/qz-setup-texts.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

// Connects the sharing dialogs to the product: it supplies the mount folder root and translates
// between local paths and server URLs through the table of mounted computers. Link texts and the
// file-serving question are forwarded to the product's own functions. A newly created public link
// only sets a global flag. The second half builds a small tip dialog as one HTML string with its
// pictures embedded; its Init must load that string before the dialog is run, and its event
// handler then closes it.
bool CZemoSharingDlgDelegate::OnCreate(CSharingDlgBase* pDlg, TavTermErr& err, CStr& sErr) {
  CStr sRoot;
  if (!ZmGetMountFolderRoot(sRoot, err, sErr)) return false;
  if (pDlg != nullptr) pDlg->SetZemoRootPath(sRoot);
  return true;
}

// Works only for paths under a current mount. The mount's URL is cut down to the server root
// first, because a mount may start at a subfolder while sServerPath is joined to the root.
bool CZemoSharingDlgDelegate::LocalPathToRemoteUrl(const CStr& sPath, CStr& sUrl, TavTermErr& err,
                                                   CStr& sErr) {
  CStr sMountUrl, sServerPath;
  if (!ZemoFindMountPointWithLocalPath(sPath, sMountUrl, sServerPath)) {
    err = TavTErr_Failure;
    sErr.Format("'%s' is not inside a mounted computer's folder", sPath.GetRawString());
    return false;
  }
  // Trailing slashes go, so that the join below puts exactly one between root and path: "root/"
  // with "/docs" and "root/" with "docs" both give "root/docs", and an empty path gives "root/".
  CStr sRoot = ZemoTrimUrlToServerRoot(sMountUrl);
  while (!sRoot.IsEmpty() && sRoot[sRoot.GetLength() - 1] == '/') sRoot = sRoot.Left(sRoot.GetLength() - 1);
  sUrl = sRoot + (sServerPath.IsEmpty() || sServerPath[0] != '/' ? "/" : "") + sServerPath;
  return true;
}

bool CZemoSharingDlgDelegate::ServerPathToLocalPath(const CStr& sDeviceUrl, const CStr& sServerPath,
                                                    CStr& sLocalPath, TavTermErr& err, CStr& sErr) {
  return ZmGetLocalPathForServerPath(sDeviceUrl, sServerPath, sLocalPath, err, sErr);
}

// Everything that is not kSharingItemFolder gets the file form of the link.
CStr CZemoSharingDlgDelegate::MakePublicLinkURL(const CStr& sLinkId, EnSharingItemType eType) {
  return ZmMakePublicLinkURL(sLinkId, eType == kSharingItemFolder);
}

CStr CZemoSharingDlgDelegate::FormatPublicLinkURLForDisplay(const CStr& sUrl) {
  return ZmFormatPublicLinkURLForDisplay(sUrl);
}

CStr CZemoSharingDlgDelegate::GetLogoSVG() { return LoadLogoSVG(); }

// Nothing is fetched here; the flag is left for the public links tab to act on.
void CZemoSharingDlgDelegate::OnPublicLinkCreate() { g_bUpdatePublicLinksToFiles = true; }

CStr LoadLogoSVG() {
  CStr sSvg;
  const CStr sBase = TavGetResourcePath("zemo");
  TavTermErr err;
  CStr sErr;
  // An empty resource path is caught first, so that no attempt is made to read a file called just
  // ".svg".
  if (sBase.IsEmpty() || !TavReadFileIntoString(sBase + ".svg", 65536, sSvg, err, sErr))
    TAV_SOFTASSERT(false);
  return sSvg;
}

// Wraps the call in a function without parameters, so that its address fits the
// g_CheckEnableFileServing pointer. No user is named.
bool ZmEnableFileServing() { return ZmEnableFileServingWithUser(nullptr, g_pZmCopyCallbacks); }

void ZmInstallFileServingCheck() { g_CheckEnableFileServing = &ZmEnableFileServing; }

// --- the tip dialog

namespace {

const char kTipSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"176\" height=\"180\" viewBox=\"0 0 176 180\">"
    "<rect x=\"8\" y=\"8\" width=\"160\" height=\"164\" rx=\"10\" fill=\"#f3f6f5\" "
    "stroke=\"#9aa5a2\"/><rect x=\"24\" y=\"30\" width=\"128\" height=\"18\" rx=\"3\" "
    "fill=\"#2f6fd6\"/><rect x=\"24\" y=\"60\" width=\"128\" height=\"12\" rx=\"3\" "
    "fill=\"#c8d0ce\"/><rect x=\"24\" y=\"84\" width=\"96\" height=\"12\" rx=\"3\" "
    "fill=\"#c8d0ce\"/><rect x=\"24\" y=\"108\" width=\"112\" height=\"12\" rx=\"3\" "
    "fill=\"#c8d0ce\"/></svg>";
// The same shapes and 176 by 180 size as the light picture, with only the colours changed; a
// change to the drawing has to be made in both.
const char kTipDarkSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"176\" height=\"180\" viewBox=\"0 0 176 180\">"
    "<rect x=\"8\" y=\"8\" width=\"160\" height=\"164\" rx=\"10\" fill=\"#323232\" "
    "stroke=\"#5a5a5a\"/><rect x=\"24\" y=\"30\" width=\"128\" height=\"18\" rx=\"3\" "
    "fill=\"#32537b\"/><rect x=\"24\" y=\"60\" width=\"128\" height=\"12\" rx=\"3\" "
    "fill=\"#505050\"/><rect x=\"24\" y=\"84\" width=\"96\" height=\"12\" rx=\"3\" "
    "fill=\"#505050\"/><rect x=\"24\" y=\"108\" width=\"112\" height=\"12\" rx=\"3\" "
    "fill=\"#505050\"/></svg>";

const char kShareVia[] = "Share Item via Zemo using Finder";

}  // namespace

CRemotePubLinkTipDlg::CRemotePubLinkTipDlg() { NoResize(); }

// Embeds both pictures as named constants in the page head, where the img element finds its
// picture by name instead of reading a file.
CStr CRemotePubLinkTipDlg::GetIcons() {
  return CStr("<const name=\"tip.svg\">") + kTipSvg + "</const>\n<const name=\"tip-dark.svg\">" +
         kTipDarkSvg + "</const>\n";
}

// Colours are chosen when the string is built, so a theme change shows only after the markup is
// built and loaded again.
CStr CRemotePubLinkTipDlg::GetHtml() {
  const bool bDark = TavIsDarkTheme();
  CStr sTip = "Command-click a file or folder in Finder and 'Share via %1...' "
              "(Remote items inside %1 folder can also be shared).";
  // The product name is put in before the text is escaped for the markup; kShareVia goes in
  // unescaped and so must stay free of markup characters.
  sTip.Replace("%1", "Zemo");
  return CStr("<html><head><title>") + kShareVia + "</title>\n" + GetIcons() +
         "<style>\n.bg { background-color: " + (bDark ? "rgb(40,40,40); color: rgb(200,200,200)" : "#FFFFFF") +
         "; }\n.header { font-weight: bold; font-size: 18px; color: " +
         (bDark ? "rgb(216,217,217)" : "rgb(38,38,38)") +
         "; padding-top: 12px; }\n.tip { font-size: 14px; color: " +
         (bDark ? "rgb(203,204,204)" : "rgb(38,38,38)") +
         "; padding-top: 8px; }\nbutton { min-width: 80px; min-height: 24px; }\n</style></head>\n"
         "<body class=\"bg\"><table gaps=\"10\" cellpadding=\"18\" style=\"width:365px\">\n"
         "<tr><td align=\"center\"><img id=\"tip_picture\" src=\"const://?name=tip.svg\" "
         "width=\"176\" height=\"180\"></td></tr>\n"
         "<tr><td id=\"header_text\" class=\"header\" style=\"width:329px\">" + kShareVia + "</td></tr>\n"
         "<tr><td id=\"tip_text\" class=\"tip\" style=\"width:329px;overflow:hidden;"
         "word-wrap:break-word\">" + QzSetupMarkupEscape(sTip) + "</td></tr>\n"
         "<tr><td align=\"center\" style=\"padding-top:12px\"><button id=\"ok_button\" "
         "default=\"true\" focusable=\"false\" onclick=\"OnOk\">OK</button></td></tr>\n"
         "</table></body></html>";
}

bool CRemotePubLinkTipDlg::Init() {
  SetWindowTitle(GfUtf8ToUnicode(kShareVia));
  TavTermErr err;
  CStr sErr;
  if (LoadFromHtml(GetHtml(), err, sErr)) return true;
  TAV_SOFTASSERT(false);
  QzFsMsgBox(GetHandle(), sErr, QzMsgBox_Stop);
  return false;
}

// Both events end the dialog with the same result, 2. Other events leave bPassOn as the caller set
// it.
void CRemotePubLinkTipDlg::HandleHtmlEvent(const CStr& sId, CTavUIEvent*, bool& bPassOn) {
  if (sId == "OnOk" || sId == "OnCmd") {
    bPassOn = false;
    EndDialog(2);
  }
}
