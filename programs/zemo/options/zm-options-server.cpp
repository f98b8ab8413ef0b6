// zm-options-server.cpp: the Server tab: the state of the local server
// that shares this computer (sharing on or off, the served folders, the
// web proxy, screen sharing, and its log settings, read-only), read from
// the running daemon; its buttons run the set-up at once. Also the
// client's read of the daemon's settings through the management
// interface, and the host operations' defaults.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "platform/zm-open-file.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "programs/zemo/options/zm-server-setting-dlgs.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "ui/markup/tav-html.h"

// POSIX leaves the declaration of this variable to the program. OpenSharingSettings hands it to
// the new process, which then inherits this process's environment, including what a desktop
// program needs to find the display.
extern char** environ;

using CStr = TAV::CStringT<char>;

namespace {

// The Server tab's icon on a 30 x 30 view box without a fixed size, and
// the shield of the Change buttons.
const char kServerIcons[] =
    "<const name='tab-icon-server.svg'><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 "
    "30'><rect x='6' y='5' width='18' height='8' rx='1.5' fill='none' stroke='#686a6a' "
    "stroke-width='2'/><rect x='6' y='17' width='18' height='8' rx='1.5' fill='none' "
    "stroke='#686a6a' stroke-width='2'/><circle cx='20' cy='9' r='1.5' fill='#57919a'/><circle "
    "cx='20' cy='21' r='1.5' fill='#57919a'/></svg></const>"
    "<const name='tab-icon-server-dark.svg'><svg xmlns='http://www.w3.org/2000/svg' "
    "viewBox='0 0 30 30'><rect x='6' y='5' width='18' height='8' rx='1.5' fill='none' "
    "stroke='#c1c1c1' stroke-width='2'/><rect x='6' y='17' width='18' height='8' rx='1.5' "
    "fill='none' stroke='#c1c1c1' stroke-width='2'/></svg></const>"
    "<const name='shield.svg'><svg xmlns='http://www.w3.org/2000/svg' width='20' height='20' "
    "viewBox='0 0 20 20'><path d='M10 2 L17 5 V10 C17 14 14 17 10 18 C6 17 3 14 3 10 V5 Z' "
    "fill='#57919a'/></svg></const>";

// The items stand in level order, so the daemon's level is also the item index. LoadOwnValues
// checks for 0 to 5, which has to follow any change to this list.
const char kLogItems[] =
    "<option>0 - Critical</option><option>1 - Errors</option><option>2 - Actions</option>"
    "<option>3 - Details</option><option>4 - Transaction</option><option>5 - Debug</option>";

// Rows that GetContent puts into the screen sharing table. The two onclick names are handled at
// the end of HandleHtmlEvent.
const char kVncContent[] =
    "<tr><td cellwidth='flexy'>Configure built-in Screen Sharing</td><td align='right'><a "
    "id='system_settings_link' "
    "onclick='OnSystemSettings'>System Settings</a> <a id='online_manual_link' "
    "onclick='OnManual'>ZEMO manual</a></td></tr>";

// An account counts as signed in only with both a user id and a password. UpdateServingStatus
// enables the two sharing Change buttons by this.
bool SignedIn(const QzAccountInfo& acct) {
  return !acct.UserId.IsEmpty() && !acct.GetPwd().IsEmpty();
}

}  // namespace

// ------------------------------------------------------- the daemon's state

bool ZmReadLocalServerSettings(TavTermErr& err, CStr& sErr) {
  // The answer goes into a local object first, so a failed connection or request leaves g_server
  // as it was.
  QzServerSettingsAndUsers got;
  TavFileServerManager m;
  // The request is made only if the connection succeeded. Either failure leaves its own kind in
  // err and its reason in sErr, which gets a common prefix below.
  if (!m.ConnectFSM(g_LocalAcct_conn.UserId, g_LocalAcct_conn.GetPwd(), err, sErr) ||
      !m.GetServerSettingsUsers(got, err, sErr)) {
    sErr = "Cannot read the local server's settings: " + sErr;
    return false;
  }
  QzServAccountMap users;
  got.GetUserListCopy(users);
  // Held to the end of the function, so that others who take this lock do not see the new settings
  // together with the old users.
  QzCritSecLock hold(g_server.Lock(), "ZmReadLocalServerSettings");
  // The port the manager reached the daemon on stays the client's.
  const int32_t nPort = g_server.Settings.m_nQztpFilePort;
  g_server.Settings = got.Settings;
  // Only a reported port of 0 is replaced by the client's former one. With 8000 held before, an
  // answer of 0 gives 8000 and an answer of 9000 gives 9000.
  if (g_server.Settings.m_nQztpFilePort == 0) g_server.Settings.m_nQztpFilePort = nPort;
  // The users to delete are walked in a copy, because deleting from g_server while stepping
  // through its own list would disturb the walk. All old users go before the new ones are added,
  // so accounts the daemon no longer has do not linger.
  QzServAccountMap old;
  g_server.GetUserListCopy(old);
  CStr sIgnored;
  for (__POSITION* pos = old.GetStartPosition(); pos != nullptr;)
    g_server.DeleteUser(old.GetNext(pos)->m_key, sIgnored);
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;)
    g_server.AddUser(users.GetNext(pos)->m_value, sIgnored);
  return true;
}

QzAccountInfo IZemoOptionsHost::SignedInAccount() { return g_QzAcct_conn; }

bool IZemoOptionsHost::RefreshLocalServer(TavTermErr& err, CStr& sErr) {
  return ZmReadLocalServerSettings(err, sErr);
}

// The failure kind differs from the one for a user's cancel, so AfterSetup shows this text in an
// error box.
bool IZemoOptionsHost::RunServerSetup(int, QWidget*, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "the local server set-up is not available in this version";
  return false;
}

bool IZemoOptionsHost::RunWebProxySetup(TavTermErr& err, CStr& sErr) {
  return ZmWebProxySetup(CStr(), nullptr, err, sErr);
}

bool IZemoOptionsHost::OpenSharingSettings(TavTermErr& err, CStr& sErr) {
  // The desktop's sharing pane (GNOME's settings); an argument vector, no
  // shell.
  const char* const argv[] = {"gnome-control-center", "sharing", nullptr};
  // The thread below captures the process id by value because this function returns before the
  // settings window closes. Without the waitpid the ended child would stay a zombie until this
  // program exits.
  pid_t pid = 0;
  // posix_spawnp searches PATH for the program and returns an error number rather than -1, so any
  // nonzero result is a failure. The cast only satisfies the parameter type; the strings are not
  // modified.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    err = TavTErr_Failure;
    sErr = "No desktop sharing settings found: install the package gnome-control-center";
    return false;
  }
  // It runs on its own; its end is only reaped.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// There is no result for the caller, so a failure to open the address is visible only in the log.
void IZemoOptionsHost::OpenUrl(const CStr& sUrl) {
  TavTermErr err;
  CStr sErr;
  if (!ZmOpenUrl(sUrl, err, sErr)) g_lf.WriteDateLogFmtA("OpenUrl: %s\n", sErr.GetRawString());
}

// ------------------------------------------------------------- the tab

CZemoServerTab::CZemoServerTab(IZemoOptionsHost& host)
    : CZemoOptionsTab(host, "Server", "program-server-tab") {}

CStr CZemoServerTab::GetIcons() { return kServerIcons; }

// The texts are starting values that UpdateServingStatus and LoadOwnValues replace by element id.
// The two markup comments inside are placeholders for the screen sharing rows and the log levels.
CStr CZemoServerTab::GetContent() {
  CStr s =
      "<fieldset tooltiptext='Enable or disable sharing from this computer. Sharing lets you "
      "remotely access this computer&#39;s data and remote desktop to it from your other devices "
      "and share its folders with others, via ZEMO.'><legend>General</legend><table width='100%' "
      "class='page-group'>"
      "<tr><td id='serve_files_status' cellwidth='flexy'>Enable sharing from this computer: OFF"
      "</td><td align='right'><img src='const://?name=shield.svg' width='20' height='20'><button "
      "id='change_serve_files_button' onclick='OnServeFilesChange'>Change</button></td></tr>"
      "<tr><td colspan='2'><div id='file_server_root_folders_div'><table width='100%'><tr><td "
      "cellwidth='flexy'>Folder that are served:</td><td id='file_server_root_folders_summary' "
      "cellwidth='flexy'>-</td><td align='right'><img src='const://?name=shield.svg' width='20' "
      "height='20'><button "
      "id='file_server_root_folders_button' onclick='OnFileServerRootFolders'>Change</button>"
      "</td></tr></table></div></td></tr></table></fieldset>"
      "<fieldset tooltiptext='Enabling a WebProxy server allows you to browse the internet "
      "through this computer from your other devices where ZEMO is installed'><legend>Web Proxy "
      "server</legend><table width='100%' class='page-group'><tr><td id='web_proxy_status' "
      "cellwidth='flexy'>Web Proxy server is not configured or started</td><td align='right'><img "
      "src='const://?name=shield.svg' width='20' height='20'><button id='web_proxy_button' "
      "onclick='OnWebProxySettings'>Change</button></td></tr></table></fieldset>"
      "<fieldset tooltiptext='Configuring a VNC server allows you to remotely control a "
      "computer&#39;s graphical desktop environment over a network from your other devices via "
      "ZEMO.'><legend>Screen Sharing via VNC</legend><table width='100%' class='page-group'><!-- "
      "_vnc_content_ -->"
      "</table></fieldset>"
      "<fieldset><legend>Server Logs</legend><table class='page-group'>"
      "<tr><td cellwidth='flexy'>Level of log detail</td><td><select id='server_log_level'><!-- "
      "_items_ -->"
      "</select></td></tr>"
      "<tr><td cellwidth='flexy'>Retain logs for this many days:</td><td><input "
      "id='server_log_retain_days'>"
      "</td></tr>"
      "</table><div id='server_log_folder_div'><table class='page-group'><tr><td "
      "cellwidth='flexy'>Store logs in folder:</td><td>"
      "<input id='server_log_folder' style='min-width: 260px'></td></tr></table></div>"
      "</fieldset>";
  // The placeholder must match the text above character for character; otherwise it stays an
  // invisible markup comment and the table remains empty.
  s.Replace("<!-- _vnc_content_ -->", kVncContent);
  s.Replace("<!-- _items_ -->", kLogItems);
  return s;
}

// The read comes first, because the status and the log fields are filled from g_server. A failed
// read is logged and does not stop the loading: sharing is then shown as off, and the log fields
// show what g_server already held.
void CZemoServerTab::LoadOwnValues() {
  TavTermErr err;
  CStr sErr;
  m_bServerRead = m_app.RefreshLocalServer(err, sErr);
  if (!m_bServerRead) m_guiLog.WriteFunctionError("RefreshLocalServer", err, sErr);
  UpdateServingStatus();
  int32_t nLevel = 0, nDays = 0;
  CStr sFolder;
  {
    // The values are copied out and the lock is released before the document is touched, so
    // drawing does not hold up others who need the server's settings.
    QzCritSecLock hold(g_server.Lock(), "CZemoServerTab::LoadOwnValues");
    nLevel = g_server.Settings.m_eLogLevel;
    nDays = g_server.Settings.m_nRetainLogDays;
    sFolder = g_server.Settings.m_sGeneralLogFolder;
  }
  // A level without an item in the list leaves the selection as the markup made it.
  if (nLevel >= 0 && nLevel <= 5) m_pDoc->SetSelectedItem("server_log_level", nLevel);
  // The log fields are disabled because this tab's SaveOwnValues stores nothing; they only show
  // the daemon's settings.
  m_pDoc->SetEnabled("server_log_level", false);
  m_pDoc->SetText("server_log_retain_days", CStr().Format("%d", nDays));
  m_pDoc->SetEnabled("server_log_retain_days", false);
  // Without a folder of its own in the settings, the whole row is hidden rather than shown empty.
  if (!sFolder.IsEmpty()) {
    m_pDoc->SetText("server_log_folder", sFolder);
    m_pDoc->SetEnabled("server_log_folder", false);
  } else {
    m_pDoc->SetVisible("server_log_folder_div", false);
  }
}

// Shows g_server's present state without reading the daemon, so callers refresh g_server and
// m_bServerRead first. It runs on loading and again after each set-up.
void CZemoServerTab::UpdateServingStatus() {
  bool bSharingOff = true, bWebProxy = false;
  {
    QzCritSecLock hold(g_server.Lock(), "CZemoServerTab::UpdateServingStatus");
    // A server that could not be read shares nothing that the tab knows of.
    bSharingOff = !m_bServerRead || g_server.Settings.m_bQztpFileLocalOnly;
    bWebProxy = g_server.Settings.m_bWebProxyServer;
  }
  m_pDoc->SetText("serve_files_status", bSharingOff ? "Enable sharing from this computer: OFF"
                                                    : "Enable sharing from this computer: ON");
  // The two sharing buttons depend on the sign-in, and the web proxy button further down depends
  // on sharing. Signed out with sharing on, only the web proxy button is enabled.
  const bool bSignedIn = SignedIn(m_app.SignedInAccount());
  m_pDoc->SetEnabled("change_serve_files_button", bSignedIn);
  m_pDoc->SetEnabled("file_server_root_folders_button", bSignedIn);
  // With sharing off the folder row is hidden, and its summary is not computed.
  m_pDoc->SetVisible("file_server_root_folders_div", !bSharingOff);
  if (!bSharingOff) UpdateFileServerRootFolders();
  // Sharing off takes precedence over the daemon's web proxy flag: even if the flag is set, the
  // text says that the proxy cannot be configured.
  if (bSharingOff) {
    m_pDoc->SetText("web_proxy_status",
                    "Web Proxy server cannot be configured because sharing from this computer is "
                    "off");
    m_pDoc->SetEnabled("web_proxy_button", false);
  } else {
    m_pDoc->SetText("web_proxy_status", bWebProxy
                                            ? "Web Proxy server is started"
                                            : "Web Proxy server is not configured or started");
    m_pDoc->SetEnabled("web_proxy_button", true);
  }
}

// Builds the full list and a summary of as many leading names as fit into 50 characters,
// separators counted. Names of 30, 25 and 3 characters give the first name and ", ...", because 30
// + 2 + 25 is 57. An ellipsis is added after the limit is checked, so a cut summary can reach 55
// characters.
void CZemoServerTab::SummarizeFolders(const TAV::CTavArray<CStr>& aNames, CStr& sSummary,
                                      CStr& sFull) {
  sSummary.Empty();
  sFull.Empty();
  bool bOverflow = false;
  for (int i = 0; i < aNames.GetSize(); ++i) {
    const CStr& sName = aNames[static_cast<size_t>(i)];
    const CStr sSep = sFull.IsEmpty() ? CStr() : CStr(", ");
    sFull += sSep + sName;
    // After the first name that does not fit, later ones go only into the full list, even short
    // ones. The summary is thus an unbroken start of the list, with nothing left out in the
    // middle.
    if (bOverflow) continue;
    const CStr sNext = sSummary + (sSummary.IsEmpty() ? CStr() : CStr(", ")) + sName;
    if (sNext.GetLength() <= 50)
      sSummary = sNext;
    else
      bOverflow = true;
  }
  if (bOverflow) {
    // If already the first name is longer than 50 characters, the summary is just "...", without a
    // leading comma.
    if (!sSummary.IsEmpty()) sSummary += ", ";
    sSummary += "...";
  }
  if (sSummary.IsEmpty()) {
    sSummary = "-";
    sFull = "-";
  }
}

// Shows the folders of the signed-in user's account as found in g_server. Without a user id, or if
// the account is not found there, both texts stay "-"; the second case is also logged.
void CZemoServerTab::UpdateFileServerRootFolders() {
  CStr sSummary = "-", sFull = "-";
  const QzAccountInfo acct = m_app.SignedInAccount();
  if (!acct.UserId.IsEmpty()) {
    QzServAccount user;
    CStr sErr;
    if (!g_server.GetUser(acct.UserId, user, sErr)) {
      m_guiLog.WriteError("Cannot load File Server Root server account: " + sErr, true);
    } else {
      // The served folders are the names of the user's home mapping, in
      // the order of their names.
      std::vector<CStr> names;
      const auto& map = user.HomeMapping.Map();
      for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
        // GetNext of a const map: the map's positions do not change it.
        names.push_back(const_cast<QzServAccountHomeMap::CMap&>(map).GetNext(pos)->m_key);
      }
      // Sorted without regard to case, so that "music" comes between "Documents" and "Videos". The
      // order also decides which names make it into the short summary.
      std::sort(names.begin(), names.end(),
                [](const CStr& a, const CStr& b) { return a.CompareNoCase(b.GetRawString()) < 0; });
      TAV::CTavArray<CStr> aNames;
      for (const CStr& s : names) aNames.Add(s);
      SummarizeFolders(aNames, sSummary, sFull);
    }
  }
  // The names are escaped because they go into markup, once as an attribute and once as text; a
  // folder called "R&D" must not be read as the start of an entity.
  CStr sMarkup;
  // One line: the summary is short, its tooltip has all the names.
  sMarkup.Format("<span style=\"text-overflow: end-ellipsis\" tooltiptext=\"%s\">%s</span>",
                 SimpleDOM::HtmlEscapeForOutput(sFull).GetRawString(), SimpleDOM::HtmlEscapeForOutput(sSummary).GetRawString());
  // Replaces the cell's content as markup, since plain text could not carry the tooltip with the
  // full list.
  m_pDoc->ReplaceContent("file_server_root_folders_summary", sMarkup);
}

// Runs after success, failure and cancel alike, and reads the daemon again instead of assuming
// what the set-up changed. A cancel by the user shows no error box. The log fields are not
// refreshed here; only LoadOwnValues fills them.
void CZemoServerTab::AfterSetup(bool bOk, TavTermErr err, const CStr& sErr) {
  if (!bOk && err != TavTErr_UserStop)
    ZmMsgBoxSimple(nullptr, (CStr("Elevating: ") + sErr).GetRawString(), 0x10);
  // Errors of the new read are not reported. They show through m_bServerRead, which makes
  // UpdateServingStatus present sharing as off.
  TavTermErr e;
  CStr s;
  m_bServerRead = m_app.RefreshLocalServer(e, s);
  UpdateServingStatus();
  m_app.AccelerateServerReview();
}

// The set-up buttons act at once, independent of Save. Each set-up returns its result before
// AfterSetup brings the tab up to date, so the status shown is the one after the set-up. The two
// links change nothing on the tab and skip that step.
bool CZemoServerTab::HandleHtmlEvent(const CStr& sId, CTavUIEvent*) {
  TavTermErr err = TavTErr_None;
  CStr sErr;
  if (sId == CStr("OnServeFilesChange")) {
    m_guiLog.WriteUserAction("button pushed", "Change");
    const bool bOk = m_app.RunServerSetup(1, nullptr, err, sErr);
    AfterSetup(bOk, err, sErr);
    return true;
  }
  if (sId == CStr("OnFileServerRootFolders")) {
    m_guiLog.WriteUserAction("button pushed", "Remote File Access");
    // Mode 2 asks for the served folders, where the button above uses mode 1. The dialog is passed
    // as parent window if the tab has one; otherwise the set-up gets none.
    const bool bOk = m_app.RunServerSetup(
        2, m_pDialog != nullptr ? m_pDialog->ParentWindow() : nullptr, err, sErr);
    AfterSetup(bOk, err, sErr);
    return true;
  }
  if (sId == CStr("OnWebProxySettings")) {
    const bool bOk = m_app.RunWebProxySetup(err, sErr);
    AfterSetup(bOk, err, sErr);
    return true;
  }
  if (sId == CStr("OnSystemSettings")) {
    if (!m_app.OpenSharingSettings(err, sErr)) MsgBox(sErr, 0x10);
    return true;
  }
  if (sId == CStr("OnManual")) {
    m_app.OpenUrl(CStr(kZmManualUrl) + "#screen-sharing-setup");
    return true;
  }
  // Unknown events are left to the other tabs.
  return false;
}
