// zm-public-link-dlg.cpp: the public link dialog (see zm-public-link-dlg.h).
#include "programs/zemo/dashboard/zm-public-link-dlg.h"

#include <sys/stat.h>
#include <QFileDialog>
#include <QStandardPaths>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/dashboard/zm-dashboard-async.h"
#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

const ZmPubLinkExpiry g_ExpTimeOptions[8] = {
    {"10 minutes", 10}, {"30 minutes", 30}, {"1 hour", 60},   {"3 hours", 180},
    {"8 hours", 480},   {"1 day", 1440},    {"3 days", 4320}, {"1 week", 10080}};

namespace {

std::function<bool(bool, CStr&)>& ChooserHook() {
  static std::function<bool(bool, CStr&)> s_fn;
  return s_fn;
}
std::function<void(const CStr&)>& MessageHook() {
  static std::function<void(const CStr&)> s_fn;
  return s_fn;
}

int TypeOf(const CStr& sPath) {
  struct stat st;
  if (sPath.IsEmpty() || stat(sPath.GetRawString(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : S_ISREG(st.st_mode) ? 1 : 0;
}

CStr Trimmed(const CStr& s) {
  std::string t = s.GetRawString();
  const size_t b = t.find_first_not_of(" \t");
  if (b == std::string::npos) return CStr();
  return t.substr(b, t.find_last_not_of(" \t") - b + 1).c_str();
}

CStr Markup(const CStr& sFixed) {
  CStr s =
      "<html>\n<head>\n<title>ZEMO - Create Public Link</title>\n<style>\n"
      ".bg { background-color: #FFFFFF; }\n"
      ".caption { font-weight: bold; padding-right: 6px; }\n"
      ".error { color: rgb(255,0,0); }\n"
      ".note { color: rgb(128,128,128); }\n"
      "</style>\n</head>\n<body class=\"bg\">\n"
      "<table gaps=\"10\" cellpadding=\"18\" style=\"width:440px\">\n";
  if (sFixed.IsEmpty()) {
    s += "<tr><td><table gaps=\"6\"><tr>"
         "<td id=\"item_path_text\" class=\"caption\">Item Path</td>"
         "<td id=\"file_path_text\" class=\"caption\">File</td>"
         "<td id=\"folder_path_text\" class=\"caption\">Folder</td></tr></table></td></tr>\n"
         "<tr><td><input type=\"text\" id=\"path_input\" onchange=\"OnFileChange\" "
         "style=\"width:400px\"></td></tr>\n"
         "<tr><td id=\"empty_path_error_text\" class=\"error\">Select a file to share</td></tr>\n"
         "<tr><td id=\"invalid_path_error_text\" class=\"error\">This path does not exist</td>"
         "</tr>\n"
         "<tr><td><table gaps=\"9\"><tr><td><button id=\"select_file\" "
         "onclick=\"OnBrowseForFile\">Select File...</button></td><td><button "
         "id=\"select_folder\" onclick=\"OnBrowseForFolder\">Select Folder...</button></td>"
         "</tr></table></td></tr>\n";
  } else {
    s += "<tr><td><table gaps=\"6\"><tr><td class=\"caption\">File:</td><td id=\"file_text\" "
         "style=\"width:340px;word-wrap:break-word\">" +
         ZmDashEscape(sFixed) + "</td></tr></table></td></tr>\n";
  }
  s += "<tr><td><table gaps=\"6\"><tr><td class=\"caption\" tooltiptext=\"The link will be "
       "automatically deleted after this period for security purposes.\">Expires in:</td><td>"
       "<select id=\"expiration_time_select\">";
  for (const ZmPubLinkExpiry& e : g_ExpTimeOptions) s += CStr("<option>") + e.pszText + "</option>";
  s += "</select></td></tr></table></td></tr>\n"
       "<tr><td class=\"note\">The link will be publicly available until it expires.</td></tr>\n"
       "<tr><td id=\"create_progress\">Creating the link...</td></tr>\n"
       "<tr><td id=\"create_error_text\" class=\"error\" "
       "style=\"width:400px;word-wrap:break-word\">-</td></tr>\n"
       "<tr><td><table gaps=\"9\"><tr><td style=\"width:flexy\"> </td>"
       "<td><button id=\"cancel_button\" onclick=\"OnCancel\">Cancel</button></td>"
       "<td><button id=\"create_button\" onclick=\"OnCreate\" default=\"1\">Create Link</button>"
       "</td></tr></table></td></tr>\n"
       "</table>\n</body>\n</html>\n";
  return s;
}

}  // namespace

void CCreatePubLinkDlg::SetChooserHook(std::function<bool(bool, CStr&)> fn) {
  ChooserHook() = std::move(fn);
}
void CCreatePubLinkDlg::SetMessageHook(std::function<void(const CStr&)> fn) {
  MessageHook() = std::move(fn);
}

CCreatePubLinkDlg::CCreatePubLinkDlg(const CStr& sPath) : m_sFixedPath(sPath) {
  TavTermErr err;
  CStr sErr;
  const bool rc = LoadFromHtml(Markup(sPath), err, sErr);
  TAV_ASSERT_EX(rc, 0, "FALSE", 0);
  if (!rc) return;
  SetSelectedItem("expiration_time_select", 5);
  SetVisible("create_progress", false);
  SetVisible("create_error_text", false);
  if (m_sFixedPath.IsEmpty()) {
    SetVisible("empty_path_error_text", false);
    SetVisible("invalid_path_error_text", false);
    SetItemPathCaption();
  } else {
    m_nItemType = 1;
  }
}

CCreatePubLinkDlg::~CCreatePubLinkDlg() = default;

int CCreatePubLinkDlg::GetLinkExpirationTime() {
  const int n = GetIndexOfSelectedItem("expiration_time_select");
  return g_ExpTimeOptions[n >= 0 && n < 8 ? n : 5].nMinutes;
}

void CCreatePubLinkDlg::SetItemPathCaption() {
  if (!m_sFixedPath.IsEmpty()) return;
  SetVisible("item_path_text", m_nItemType != 1 && m_nItemType != 2);
  SetVisible("file_path_text", m_nItemType == 1);
  SetVisible("folder_path_text", m_nItemType == 2);
}

void CCreatePubLinkDlg::SetItemPath(const CStr& sPath, int nType) {
  CStr s = sPath;
  while (s.GetLength() > 1 && s[s.GetLength() - 1] == '/') s.Truncate(s.GetLength() - 1);
  SetText("path_input", s);
  m_nItemType = nType;
  SetVisible("empty_path_error_text", false);
  SetVisible("invalid_path_error_text", false);
  SetItemPathCaption();
}

void CCreatePubLinkDlg::ResolveItem(const CStr& sLocal, CStr& sDevice, CStr& sPath) {
  sDevice = g_QzAcct_conn.CompId;
  sPath = sLocal;
  if (!g_ListedServersCS.TryLock("CCreatePubLinkDlg::ResolveItem")) return;
  for (auto& kv : g_ListedServers) {
    for (auto& mkv : kv.second->m_mountPoints) {
      const CStr sFolder = mkv.second->MountFolder();
      if (sFolder.IsEmpty()) continue;
      const int n = sFolder.GetLength();
      if (sLocal.GetLength() >= n &&
          strncmp(sLocal.GetRawString(), sFolder.GetRawString(), n) == 0 &&
          (sLocal.GetLength() == n || sLocal[n] == '/')) {
        sDevice = ZemoGetServerNameOfUrl(kv.second->m_sUrl);
        sPath = sLocal.GetLength() == n ? CStr("/") : CStr(sLocal.GetRawString() + n);
      }
    }
  }
  g_ListedServersCS.Unlock();
}

bool CCreatePubLinkDlg::ValidateInput() {
  if (!m_sFixedPath.IsEmpty()) return true;
  const CStr sText = Trimmed(GetText("path_input"));
  const int nType = TypeOf(sText);
  if (!sText.IsEmpty() && nType != 0) {
    m_nItemType = nType;
    SetVisible("empty_path_error_text", false);
    SetVisible("invalid_path_error_text", false);
    return true;
  }
  SetFocusById("path_input");
  SetVisible("empty_path_error_text", sText.IsEmpty());
  SetVisible("invalid_path_error_text", !sText.IsEmpty());
  return false;
}

void CCreatePubLinkDlg::OnCreate() {
  if (m_bCreating || !ValidateInput()) return;
  const CStr sLocal = m_sFixedPath.IsEmpty() ? Trimmed(GetText("path_input")) : m_sFixedPath;
  CStr sDevice, sPath;
  ResolveItem(sLocal, sDevice, sPath);
  const bool bFolder = m_nItemType == 2;
  const int nMinutes = GetLinkExpirationTime();
  m_bCreating = true;
  SetVisible("create_error_text", false);
  SetVisible("create_progress", true);
  SetEnabled("create_button", false);
  SetEnabled("cancel_button", false);
  const QzAccountInfo acct = g_QzAcct_conn;
  auto spId = std::make_shared<CStr>();
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  m_pAsync->Run(
      [acct, sDevice, sPath, bFolder, nMinutes, spId](TavTermErr& err, CStr& sErr) {
        QztpProduct product;
        QzSetupDefaultProduct(product);
        return TavQzAccountAddPubLink(product, acct, sDevice, sPath, bFolder, nMinutes, *spId, err,
                                      sErr);
      },
      [this, spId, bFolder](bool bOk, TavTermErr, const CStr& sErr) {
        m_bCreating = false;
        SetVisible("create_progress", false);
        SetEnabled("create_button", true);
        SetEnabled("cancel_button", true);
        if (!bOk) {
          SetText("create_error_text", "The link could not be created: " + sErr);
          SetVisible("create_error_text", true);
          return;
        }
        g_bUpdatePublicLinksToFiles = true;
        m_sLinkUrl = ZmMakePublicLinkURL(*spId, bFolder);
        const CStr sMsg = "The public link was created:\n" + m_sLinkUrl;
        if (MessageHook())
          MessageHook()(sMsg);
        else
          ZmMsgBoxSimple(GetWindow(), sMsg.GetRawString(), 0x40);
        EndDialog(1);
      });
}

void CCreatePubLinkDlg::HandleHtmlEvent(const CStr& sEventId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sEventId == "OnLoad") {
    SetSelectedItem("expiration_time_select", 5);
    SetVisible("create_progress", false);
    SetVisible("create_error_text", false);
    if (m_sFixedPath.IsEmpty()) {
      SetVisible("empty_path_error_text", false);
      SetVisible("invalid_path_error_text", false);
      SetItemPathCaption();
    }
  } else if (sEventId == "OnBrowseForFile" || sEventId == "OnBrowseForFolder") {
    const bool bFolder = sEventId == "OnBrowseForFolder";
    CStr sChosen;
    bool bOk;
    if (ChooserHook()) {
      bOk = ChooserHook()(bFolder, sChosen);
    } else {
      const QString sStart = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      const QString s = bFolder
                            ? QFileDialog::getExistingDirectory(
                                  GetWindow(), QStringLiteral("Select a folder to share"), sStart)
                            : QFileDialog::getOpenFileName(GetWindow(), QString(), sStart);
      bOk = !s.isEmpty();
      sChosen = s.toUtf8().constData();
    }
    if (bOk) SetItemPath(sChosen, bFolder ? 2 : 1);
  } else if (sEventId == "OnFileChange") {
    if (m_sFixedPath.IsEmpty()) {
      m_nItemType = TypeOf(Trimmed(GetText("path_input")));
      SetItemPathCaption();
      SetVisible("empty_path_error_text", false);
      SetVisible("invalid_path_error_text", false);
    }
  } else if (sEventId == "OnCreate") {
    bPassOn = false;
    OnCreate();
  } else if (sEventId == "OnCancel") {
    bPassOn = false;
    if (!m_bCreating) EndDialog(2);
  } else if (sEventId == "OnCmd" && pEvent != nullptr && pEvent->m_nCommandId == 1) {
    bPassOn = false;
    OnCreate();
  }
}

bool ZmCreatePublicLinkGUI(const CStr& sItemPath, long nParentWindow) {
  ZmInstallFileServingCheck();
  CCreatePubLinkDlg dlg(sItemPath);
  return dlg.DoModal(nParentWindow) == 1;
}
