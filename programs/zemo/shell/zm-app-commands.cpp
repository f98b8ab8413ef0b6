// zm-app-commands.cpp: the application object's menu and commands, on-demand
// mounting, the explorer and the file browser, unmount all, the one-time
// password and sign-out (see zm-app.h).
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <mutex>
#include <set>
#include <thread>

#include "accountui/run-with-progress-dialog.h"
#include "accountui/setup/qz-connect-setup-dlg.h"
#include "backends/http/qz-oauth2-consent.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-account-info.h"
#include "filesys/qz-connect-info.h"
#include "filesys/qz-file-sys-lib.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "platform/zm-os-users.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-process.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-app-core.h"
#include "programs/zemo/app/zm-misc-ui.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dialogs/zm-about-dlg.h"
#include "programs/zemo/options/zm-common-icons.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-crash-report.h"
#include "programs/zemo/shell/zm-windows.h"
#include "programs/zemo/zm-client-options.h"
#include "programs/zemo/zm-client.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/qztp-manage-url.h"
#include "qztp/zemo-account-manager.h"
#include "ui/markup/tav-ui-html-async.h"
#include "ui/markup/ttables-html-menu.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-native-menu.h"

using CStr = TAV::CStringT<char>;

namespace {

// Runs the client's commands: a static table becomes menu markup, ComposeMenu hides the entries
// that do not suit the sign-in state, and a click sends the entry's command string to
// ProcessHtmlEvent, which calls the matching method. Mounting, unmounting, the one-time password
// and sign-out work on the shared server list and review result, each read and changed under its
// own lock. Sign-out and the password request first take the drives off through
// UnmountAndRemoveAllWithProgress. Started programs are remembered by process id until
// ReapChildren collects them.
struct MenuEntry {
  const char* pszId;  // "" none; "-" a rule
  // Becomes the onclick value in the markup and is the string that ProcessHtmlEvent compares, so a
  // renamed command has to change in both places.
  const char* pszCommand;
  const char* pszIcon;
  const char* pszDarkIcon;  // "" none
  const char* pszLabel;
  const char* pszEnglish;
};

// The order here is the display order. ComposeMenu shows and hides entries by id, so an entry with
// an empty id stays visible in both menus. A command without a branch in ProcessHtmlEvent would do
// nothing but write a log line when clicked.
constexpr MenuEntry kMenu[] = {
    {"show_dashboard", "CmdShowDashboard", "zemo_logo.svg", "", "IDS_Menu_ShowDashboard",
     "Dashboard"},
    {"refresh", "CmdUpdateComputers", "refresh.svg", "refresh_dark.svg", "IDS_Menu_Refresh",
     "Refresh"},
    {"", "CmdLaunchExplorer", "explore-zemo.svg", "", "IDS_Menu_LaunchExplorer", "ZEMO Explorer"},
    {"-", "", "", "", "", ""},
    {"signin", "CmdAccountSetup", "change_account.svg", "change_account_dark.svg",
     "IDS_Zm_Explorer_MenuItem_SignIn", "Sign In..."},
    {"changeaccount", "CmdChangeAccount", "change_account.svg", "change_account_dark.svg",
     "IDS_Zm_Explorer_MenuItem_SetupAccount", "Change ZEMO Account"},
    {"signout", "CmdSignOut", "sign_out.svg", "sign_out_dark.svg",
     "IDS_Zm_Explorer_MenuItem_LogOff", "Sign Out"},
    {"manageaccount", "CmdManageAccount", "manage_account.svg", "manage_account_dark.svg",
     "IDS_Zm_Explorer_MenuItem_ManageAccount", "Manage ZEMO Account"},
    {"-", "", "", "", "", ""},
    {"", "CmdProgramOptions", "preferences.svg", "preferences_dark.svg", "IDS_Menu_ProgOptions",
     "Program Options"},
    {"-", "", "", "", "", ""},
    {"", "CmdAbout", "about.svg", "about_dark.svg", "IDS_Zm_Explorer_MenuItem_About", "About"},
    {"", "CmdContactSupport", "contact_support.svg", "contact_support_dark.svg",
     "IDS_Zm_Explorer_MenuItem_ContactSupport", "Contact Support"},
    {"diagnostics", "CmdShowDiagnostics", "preferences.svg", "preferences_dark.svg",
     "IDS_Menu_ShowDiagnostics", "Show Diagnostic Window"},
    {"sleepsim", "OnSleepCommon", "preferences.svg", "", "Sleep Sim", "Sleep Sim"},
    {"wakeupsim", "OnWakeupCommon", "preferences.svg", "", "Wakeup Sim", "Wakeup Sim"},
    {"setupfsd", "OnSetupZemoFSD", "preferences.svg", "", "Setup ZemoFSD (test)",
     "Setup ZemoFSD (test)"},
    {"removefsd", "OnRemoveOldZemoFSD", "preferences.svg", "", "Remove old ZemoFSDs (test)",
     "Remove old ZemoFSDs (test)"},
    {"-", "", "", "", "", ""},
    {"", "CmdQuit", "exit.svg", "exit_dark.svg", "IDS_Zm_Explorer_MenuItem_Exit", "Exit"},
};

// A label naming a localized text stays a name the toolkit replaces when a
// language table holds it; else the built-in English text stands.
CStr MenuLabel(const MenuEntry& e) {
  // A label without the prefix, such as "Sleep Sim", is already the text to show, and pszEnglish
  // is not consulted.
  if (strncmp(e.pszLabel, "IDS_", 4) != 0) return e.pszLabel;
  CStr sText;
  // The lookup only tests that a translation exists. The text it finds is dropped, because the
  // returned name is what the toolkit replaces later.
  if (CLocalizedString::StringIdToLocalized(e.pszLabel, sText)) return e.pszLabel;
  return e.pszEnglish;
}

// Guards g_fnFolderOpener, which is replaced and copied under this lock but called outside it.
std::mutex g_openerMutex;
CZemoApp::FolderOpenerFn g_fnFolderOpener;

// Guards g_explorers. XdgOpen and LaunchZemoExplorerWithParam append to the list and ReapChildren
// removes from it; a started program left out of it would stay a zombie after its end for as long
// as the client runs.
std::mutex g_explorersMutex;
std::vector<pid_t> g_explorers;  // started, not reaped yet

// The desktop's opener of a folder, off the GUI thread's way: `xdg-open`
// started and left to run (reaped with the explorers).
bool XdgOpen(const CStr& sPath, CStr& sErr) {
  CTavProcessHandle process;
  TavTermErr err;
  const std::string sXdg = ZmFindProgramOnPath({"xdg-open"});
  if (sXdg.empty()) {
    sErr = "xdg-open is not installed (package xdg-utils)";
    return false;
  }
  // args owns the characters that argv points into, so it must be complete before the pointers are
  // taken and must outlive the spawn call. The closing null pointer marks the end of the argument
  // list.
  std::vector<std::string> args = {sXdg, sPath.GetRawString()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, hence the full path found above. It returns the error number
  // instead of setting errno, which is why rc goes to strerror.
  const int rc = posix_spawn(&pid, sXdg.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    sErr.Format("Cannot start \"%s\": %s", sXdg.c_str(), strerror(rc));
    return false;
  }
  std::lock_guard<std::mutex> lock(g_explorersMutex);
  g_explorers.push_back(pid);
  return true;
}

// The content of the progress window where none exists (no display): the
// worker's messages go to the log.
class CLogContent : public ITavUIHtmlContainer {
 public:
  void SetFocusById(const CStr&) override {}
  void SetVisible(const CStr&, bool) override {}
  void SetEnabled(const CStr&, bool) override {}
  CStr GetText(const CStr&) override { return CStr(); }
  // Of everything the unmount worker reports, only the "pMessage" text is kept; progress values
  // are dropped.
  void SetText(const CStr& sId, const CStr& sText) override {
    if (sId == "pMessage") g_lf.WriteDateLogFmtA("Unmounting All: %s\n", sText.GetRawString());
  }
  void AppendText(const CStr&, const CStr&) override {}
  void AppendLine(const CStr&, const CStr&) override {}
  bool GetCheckBoxCheck(const CStr&) override { return false; }
  void SetCheckBoxCheck(const CStr&, bool) override {}
  int32_t GetItemCount(const CStr&) override { return 0; }
  int32_t GetIndexOfSelectedItem(const CStr&) override { return -1; }
  void SetSelectedItem(const CStr&, int32_t) override {}
  void AddItem(const CStr&, const CStr&) override {}
  void RemoveItem(const CStr&, int32_t) override {}
  int32_t GetNumericValue(const CStr&) override { return 0; }
  void SetNumericValue(const CStr&, int32_t) override {}
  void SetProgressRange(const CStr&, int32_t) override {}
  void SetProgressValue(const CStr&, int32_t) override {}
  void SetImageName(const CStr&, const CStr&) override {}
  void SetHtmlProperty(const CStr&, const CStr&, const CStr&) override {}
};

// The statuses of every mount point, read under the list's lock.
struct MountSnapshot {
  // The key with which a mount point is found again after the locks are released. A snapshot holds
  // no pointer into the list, so it stays usable when entries vanish.
  std::string sUrl;
  CStr sName;
  // The status at the moment of copying. It may be out of date as soon as the locks are released,
  // so the code that waits for an unmount asks the mount point again.
  int32_t nStatus;
};

// Takes the list's lock first and then each server's lock, the same order as in
// UnmountAndRemoveAllFunc; the reverse order elsewhere could deadlock. Returning copies lets
// callers sleep and update the progress window with neither lock held.
std::vector<MountSnapshot> SnapshotMountPoints() {
  std::vector<MountSnapshot> out;
  QzCritSecLock list(g_ListedServersCS, "UnmountAndRemoveAllFunc");
  for (auto& kv : g_ListedServers) {
    QzCritSecLock lock(kv.second->m_server_cs, "UnmountAndRemoveAllFunc - server.m_server_cs");
    for (auto& mp : kv.second->m_mountPoints)
      out.push_back({mp.first, mp.second->m_sName, mp.second->GetStatus()});
  }
  return out;
}

void SleepMs(int nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(nMs)); }
// The waits of the unmount go through this pointer, so a replacement set by SetSleep can shorten
// them.
CZemoApp::SleepFn s_pfnSleepMs = SleepMs;

// The options, one line each: name, "=", value.
CStr OptionsListing(const ZemoClientOptions& o) {
  CStr s, sLine;
  // Widening to long long lets flags, counts and 64-bit values share one format; a flag prints as
  // 0 or 1.
  auto add = [&](const char* pszName, long long n) {
    sLine.Format("%s=%lld\n", pszName, n);
    s += sLine;
  };
  add("m_nAutomountInterval", o.m_shell.m_nAutomountInterval);
  add("m_bStartWithOS", o.m_shell.m_bStartWithOS);
  add("StartMinimized", o.m_shell.m_bStartMinimized);
  add("PreventSystemIdleSleep", o.m_shell.m_bPreventSystemIdleSleep);
  add("bMountSMBletters", o.m_program.m_bMountSMBletters);
  add("bShowDeadDevices", o.m_shell.m_bShowDeadDevices);
  add("DisableCache", o.m_program.m_bDisableCache);
  s += "m_sCachePath=" + o.m_program.m_sCachePath + "\n";
  add("CacheSize", o.m_program.m_nCacheSize);
  add("m_llCacheSpeed", o.m_program.m_llCacheSpeed);
  add("LogLevel", o.m_shell.m_llLogLevel);
  add("RetainLogsDays", o.m_shell.m_nRetainLogsDays);
  return s;
}

}  // namespace

std::atomic<bool> g_bMounterInitialized{false};

// A null pointer puts the real sleep back, so the waiting code can call through the pointer
// without a test.
void CZemoApp::SetSleep(SleepFn pfn) { s_pfnSleepMs = pfn != nullptr ? pfn : SleepMs; }

// --- the menu ------------------------------------------------------------------------------

CStr CZemoApp::MenuMarkup() {
  CStr sIcons;
  ZemoDashboard_GetCommonIcons(sIcons);
  CStr s = "<html><head>" + sIcons + "</head>";
  CStr sBody;
  // GetMenuIcon loads its images at the same size of 16.
  sBody.Format("<body iconsize=%d>", 16);
  s += sBody;
  for (const MenuEntry& e : kMenu) {
    // A rule has neither a command nor an icon, so it is written here and the item code below is
    // skipped.
    if (strcmp(e.pszId, "-") == 0) {
      s += "<hr/>";
      continue;
    }
    CStr sItem = "<p";
    // ShowItem addresses entries by this id; entries without one cannot be hidden.
    if (*e.pszId != 0) sItem += CStr(" id=\"") + e.pszId + "\"";
    sItem += CStr(" onclick=\"") + e.pszCommand + "\">";
    sItem += CStr("<img src=\"const://?name=") + e.pszIcon + "\">";
    // The dark icon is a second image with a media condition, written only when the table names
    // one. "signin" therefore gets two images and "show_dashboard" one.
    if (*e.pszDarkIcon != 0)
      sItem += CStr("<img src=\"const://?name=") + e.pszDarkIcon + "\" media=\"dark\">";
    sItem += MenuLabel(e) + "</p>";
    s += sItem;
  }
  s += "</body></html>";
  return s;
}

// Returns a newly allocated image built from the one that TavGetIconImage finds, so the caller's
// object is separate from that one. An empty name or an icon that is not found gives null.
CTavUIImage* CZemoApp::GetMenuIcon(const CStr& sName) {
  if (sName.IsEmpty()) return nullptr;
  CTavUIQtImage* p = TavGetIconImage(sName, 16);
  return p != nullptr ? new CTavUIQtImage(p->GetImage()) : nullptr;
}

// Builds the menu anew from the markup on each call. With bStatus true it has the Dashboard entry
// and no Refresh, with false the reverse. A null pMenu stops after the visibility step, which
// still checks that the markup loads. The result is false only when the markup cannot be loaded,
// and then pMenu keeps its old entries.
bool CZemoApp::ComposeMenu(bool bStatus, QMenu* pMenu, CStr& sErr) {
  CTavUIHtmlMenu menu;
  TavTermErr err;
  if (!menu.LoadFromHtml(MenuMarkup(), err, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return false;
  }
  menu.ShowItem("show_dashboard", bStatus);
  menu.ShowItem("refresh", !bStatus);
  // The sign-in state is read once, at composing time, so a menu composed earlier has to be
  // refilled after the state changes.
  if (IsSignedIn()) {
    menu.ShowItem("signin", false);
  } else {
    menu.ShowItem("changeaccount", false);
    menu.ShowItem("signout", false);
    menu.ShowItem("manageaccount", false);
  }
  // These entries are hidden in both menus, though ProcessHtmlEvent still accepts their commands.
  for (const char* psz : {"diagnostics", "sleepsim", "wakeupsim", "setupfsd", "removefsd"})
    menu.ShowItem(psz, false);
  if (pMenu == nullptr) return true;
  // Without this, a refill would add the entries a second time below the old ones.
  pMenu->clear();
  CTavUIMenu native(pMenu);
  native.InsertMenuItems(0, menu.GetMenu(), nullptr, nullptr, nullptr);
  native.Detach();
  for (QAction* a : pMenu->actions()) {
    // Rules carry no command and are skipped. For the others the command also gives the object
    // name, for example "zemo-menu-CmdQuit", and the action's data.
    const QString sCmd = a->property("representedObject").toString();
    if (sCmd.isEmpty()) continue;
    a->setObjectName("zemo-menu-" + sCmd);
    a->setData(sCmd);
    // The command is captured by value, because the loop variable is gone when the click arrives.
    // Passing this as the context ends the connection together with the application object.
    connect(a, &QAction::triggered, this, [this, sCmd] {
      if (!ProcessHtmlEvent(sCmd))
        g_lf.WriteDateLogFmtA("onMenuItemSelected: unknown HTML menu event: %s\n",
                              sCmd.toUtf8().constData());
    });
  }
  return true;
}

// Call this after each change of the sign-in state, since the visible entries are fixed when the
// menu is composed. Without a status menu it does nothing.
void CZemoApp::RefillStatusMenu() {
  if (!m_pMenu) return;
  CStr sErr;
  if (!ComposeMenu(true, m_pMenu.get(), sErr))
    g_lf.WriteDateLogFmtA("ComposeMenu: %s\n", sErr.GetRawString());
}

// The menu object is created once and reused, but its entries are composed on every call, so they
// match the sign-in state at that moment. The application keeps ownership of the returned pointer.
// Without windows the result is null.
QMenu* CZemoApp::DashboardMenu() {
  if (!m_bWindows) return nullptr;
  if (!m_pDashboardMenu) {
    m_pDashboardMenu = std::make_unique<QMenu>();
    m_pDashboardMenu->setObjectName("zemo-dashboard-menu");
  }
  CStr sErr;
  if (!ComposeMenu(false, m_pDashboardMenu.get(), sErr))
    g_lf.WriteDateLogFmtA("ComposeMenu: %s\n", sErr.GetRawString());
  return m_pDashboardMenu.get();
}

// Signed in takes both a user email and a review result of code 0. With code 3, for which
// EnterOtpForProduct asks for a password, or the codes 2 and 6 that SignOut sets, the answer is
// false even if an email is present. The result is copied under its lock and judged afterwards.
bool CZemoApp::IsSignedIn() const {
  CServersReviewResult r;
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "IsSignedIn");
    r = g_ZemoServersReviewResult;
  }
  return !g_QzAcct_conn.UserEmail.IsEmpty() && r.m_nCode == 0;
}

// --- the command table -------------------------------------------------------------------

bool CZemoApp::ProcessHtmlEvent(const QString& s) {
  // The return value says only whether the string was recognized: a command that failed or was
  // cancelled still gives true. The comparison is exact and case-sensitive.
  if (s == "CmdShowDashboard")
    CmdShowDashboard();
  else if (s == "CmdUpdateComputers")
    CmdUpdateComputers();
  else if (s == "CmdLaunchExplorer")
    CmdLaunchExplorer();
  else if (s == "CmdAccountSetup")
    CmdAccountSetup();
  else if (s == "CmdChangeAccount")
    CmdChangeAccount();
  else if (s == "CmdSignOut")
    CmdSignOut();
  else if (s == "CmdManageAccount")
    CmdManageAccount();
  else if (s == "CmdProgramOptions")
    CmdProgramOptions();
  else if (s == "CmdAbout")
    CmdAbout();
  else if (s == "CmdContactSupport")
    CmdContactSupport();
  else if (s == "CmdShowDiagnostics")
    CmdShowDiagnostics();
  else if (s == "OnSleepCommon")
    OnSleepCommon();
  else if (s == "OnWakeupCommon")
    StartTimer(5000);
  else if (s == "OnSetupZemoFSD" || s == "OnRemoveOldZemoFSD")
    ;
  else if (s == "CmdQuit")
    CmdQuit();
  else
    return false;
  return true;
}

// A set m_fnMsgBox answers in place of the box and has to return the same classic codes. The
// styles used here combine buttons and icon: 68 is 0x44, Yes and No with the information icon; 36
// is 0x24, Yes and No with the question icon; 16 is 0x10, OK with the stop icon.
int CZemoApp::MsgBox(const std::string& sText, unsigned nStyle) {
  if (m_fnMsgBox) return m_fnMsgBox(sText, nStyle);
  return ZmMsgBoxSimple(m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr, sText,
                        nStyle);
}

// Gives 0 when there is no dashboard or its window is gone, so callers can pass the result on
// without a test of their own.
long CZemoApp::MainWindowHandle() const {
  return m_pDashboard != nullptr && m_pDashboard->IsWindow() ? m_pDashboard->GetHandle() : 0;
}

void CZemoApp::CmdShowDashboard() { ShowDashboard(""); }

// Only raises two flags and returns; no server is contacted in this call.
void CZemoApp::CmdUpdateComputers() {
  g_bAccelerateServerReview = true;
  g_bRequest_ZemoAccountSync = true;
}

// The computers are stopped before the wizard may change the account and started again afterwards.
// Without windows the wizard is skipped and what remains is a restart of the computers.
void CZemoApp::CmdAccountSetup() {
  StopComputers("account setup");
  if (m_bWindows && ZmHaveWindows()) {
    // The account setup wizard always runs from this command: without a
    // user id the setup counts as needed. A cancelled wizard leaves the
    // account as it was.
    const CStr sUserId = g_QzAcct_conn.UserId;
    g_QzAcct_conn.UserId.Empty();
    TavTermErr err = TavTErr_None;
    CStr sErr;
    QWidget* pParent = m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr;
    if (!ZmAccountSetupIfNeeded(true, true, pParent, g_pZmCopyCallbacks, err, sErr)) {
      // The old id comes back only if the field is still empty, so an id that the wizard stored
      // before it failed is not overwritten.
      if (g_QzAcct_conn.UserId.IsEmpty()) g_QzAcct_conn.UserId = sUserId;
      g_lf.WriteDateLogFmtA("CmdAccountSetup: %s\n", sErr.GetRawString());
    }
  }
  // Reached after success, failure and a skipped wizard alike, because StopComputers above has
  // already run.
  StartComputers();
  RefillStatusMenu();
  if (m_pDashboard != nullptr) m_pDashboard->UpdateDashboardUserInformation();
}

// The question is asked only when something is mounted, and any answer but 6 (Yes) changes
// nothing. SignOut has already erased the account when the wizard opens, so cancelling the wizard
// leaves the user signed out.
void CZemoApp::CmdChangeAccount() {
  if (HaveSomeMounted() &&
      MsgBox("You have mounted drives for some devices. This operation requires them to be "
             "unmounted. Are you sure you want to unmount them all?",
             68) != 6)
    return;
  SignOut();
  CmdAccountSetup();
}

void CZemoApp::CmdLaunchExplorer() {
  TavTermErr err;
  CStr sErr;
  if (!LaunchZemoExplorerWithParam("", err, sErr)) {
    g_lf.WriteDateLogFmtA("LaunchZemoExplorerWithParam(strEmptyA, ...) failed, sErr='%s'\n",
                          sErr.GetRawString());
    MsgBox(sErr.GetRawString(), 16);
  }
}

// Success means that the process was started, not that its window is open; the call does not wait
// for it. An empty sParam is left out, so the explorer then gets no argument at all, not an empty
// one. On failure err and sErr are set and nothing is added to the list of started programs.
bool CZemoApp::LaunchZemoExplorerWithParam(const CStr& sParam, TavTermErr& err, CStr& sErr) {
  const CStr sExe = ZmCompanionProgramPath("zemo-explorer");
  if (sExe.IsEmpty()) {
    err = static_cast<TavErrType>(6);
    sErr = "The ZEMO Explorer (zemo-explorer) is not installed next to the client nor on PATH";
    return false;
  }
  std::vector<std::string> args = {sExe.GetRawString()};
  if (!sParam.IsEmpty()) args.push_back(sParam.GetRawString());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, sExe.GetRawString(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    err = static_cast<TavErrType>(6);
    sErr.Format("Cannot start \"%s\": %s", sExe.GetRawString(), strerror(rc));
    return false;
  }
  g_lf.WriteDateLogFmtA("LaunchZemoExplorerWithParam: started %s (pid %d)\n", sExe.GetRawString(),
                        static_cast<int>(pid));
  std::lock_guard<std::mutex> lock(g_explorersMutex);
  g_explorers.push_back(pid);
  return true;
}

// Returns a copy. A program that has ended stays in it until ReapChildren has run.
std::vector<int> CZemoApp::StartedPrograms() {
  std::lock_guard<std::mutex> lock(g_explorersMutex);
  return std::vector<int>(g_explorers.begin(), g_explorers.end());
}

void CZemoApp::ReapChildren() {
  std::lock_guard<std::mutex> lock(g_explorersMutex);
  for (auto it = g_explorers.begin(); it != g_explorers.end();) {
    int st = 0;
    // Each recorded process is asked about by its own id, so the exit status of a child started
    // elsewhere in the program is not taken away. WNOHANG returns 0 for one that still runs, and
    // it stays in the list.
    const pid_t r = waitpid(*it, &st, WNOHANG);
    // ECHILD means that the process is no longer a child to wait for, so its entry goes too;
    // otherwise it would be retried on every call.
    if (r == *it || (r < 0 && errno == ECHILD))
      it = g_explorers.erase(it);
    else
      ++it;
  }
}

void CZemoApp::CmdManageAccount() {
  QztpProduct product = g_zemoProduct;
  CStr sUrl, sErr;
  TavTermErr err;
  bool bOk = QztpGetManageUrl(product, g_QzAcct_conn.UserId, g_QzAcct_conn.GetPwd(),
                              g_QzAcct_conn.CompId, "", sUrl, err, sErr);
  // The browser step runs only after the address was obtained, so sErr keeps the message of
  // whichever step failed first.
  if (bOk) bOk = QzShowUrlInDefaultBrowser(sUrl, err, sErr);
  if (!bOk) {
    const CStr sText =
        "Enroll this Computer into Zemo Account using Tools -> Zemo Account Setup:\n" + sErr;
    g_lf.WriteDateLogFmtA("Manage Zemo Account Error: %s\n", sText.GetRawString());
    MsgBox(sText.GetRawString(), 16);
  }
}

void CZemoApp::CmdProgramOptions() {
  g_lf.WriteDateLogA("Zemo Program Options dialog: Open\n");
  // The dialog works on this fresh copy. Only result 1 writes it back, and the next opening loads
  // the stored options again. nResult starts as 2, the cancel code.
  m_options = ZmClientOptions();
  int nResult = 2;
  if (m_fnRunOptions) {
    nResult = m_fnRunOptions(*this);
  } else {
    nResult = ZmRunProgramOptions(*this, MainWindowHandle(), [] { QCoreApplication::quit(); });
  }
  if (nResult == 1) ZmPutClientOptions(m_options);
  // On a cancel, too, the listing shows what the dialog left in m_options, which may differ from
  // the stored options.
  g_lf.WriteDateLogFmtA("=== Zemo Program Options dialog: %s. Options:\n%s",
                        nResult == 1 ? "Saved" : "Cancelled",
                        OptionsListing(m_options).GetRawString());
}

CStr CZemoApp::GetVersionDetails() { return GetDetailsTextExplorer(); }

void CZemoApp::CmdAbout() {
  if (!m_bWindows || !ZmHaveWindows()) {
    g_lf.WriteDateLogFmtA("About: Zemo %s\n", kZmClientVersion);
    return;
  }
  // The fields are filled before the m_fnAbout branch, so a replacement receives the same contents
  // that the real dialog would show.
  CQzAboutDlg dlg;
  dlg.m_sProductName = "Zemo";
  dlg.m_sShortName = "zemo";
  dlg.m_sDetails = GetVersionDetails();
  dlg.m_sVersion = kZmClientVersion;
  if (m_fnAbout) {
    m_fnAbout(dlg);
    return;
  }
  dlg.DoModal(MainWindowHandle());
}

void CZemoApp::CmdContactSupport() { ZemoSendSupportTicket(false, MainWindowHandle()); }

void CZemoApp::CmdShowDiagnostics() {
  if (m_pDiagnostics == nullptr) return;
  m_pDiagnostics->Activate();
  m_pDiagnostics->ShowMessage(true, "Diagnostics Active");
}

// With nothing mounted no question is asked. Without a display ZmMsgBoxSimple answers 36 with 7
// (No), so unless m_fnMsgBox says otherwise, mounted servers keep the client from quitting by this
// route.
bool CZemoApp::CanQuit() {
  return !HaveSomeMounted() || MsgBox("You have mounted servers. Close anyway?", 36) == 6;
}

void CZemoApp::CmdQuit() {
  g_lf.WriteDateLogA("CmdQuit\n");
  if (CanQuit()) QCoreApplication::quit();
}

bool CZemoApp::CmdEnableFileServing(const CStr& sPath) {
  return ZmEnableFileServingIfNeeded(sPath,
                                     m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr);
}

// --- on-demand mounting ------------------------------------------------------------------

void CZemoApp::CmdMount(const CStr& sUrl, bool bOpen) {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  // Held to the end of the method, because pMp points into the listed servers and
  // UnmountAndRemoveAllFunc clears that list under the same lock.
  QzCritSecLock list(g_ListedServersCS, "CmdMount");
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pMp == nullptr) return;
  if (pMp->m_bThisComputer) {
    g_lf.WriteDateLogFmtA("OnDemandMount: refuse to Mount This Comp: %s\n", sUrl.GetRawString());
    return;
  }
  if (pMp->GetStatus() != eZmMsOnlineUnMounted) {
    g_lf.WriteDateLogFmtA("OnDemandMount: refuse to Mount not Online and UnMounted: %s\n",
                          sUrl.GetRawString());
    return;
  }
  g_lf.WriteDateLogFmtA("CmdMount: %s set to mount\n", sUrl.GetRawString());
  // The wish to open the drive is recorded before the mount is requested, so it is in place
  // however soon the mount finishes. A missing record is only logged and the mount goes ahead.
  auto it = m_mpGui.find(sUrl.GetRawString());
  if (it == m_mpGui.end())
    g_lf.WriteDateLogFmtA("CmdMount: Warning!!! no GUI info for mount point with url: %s\n",
                          sUrl.GetRawString());
  else if (bOpen)
    it->second.m_bOpenWhenMounted = true;
  pMp->SetToMount(bOpen);
}

void CZemoApp::CmdMountAndOpenFolder(const CStr& sUrl, const CStr& sFolder) {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  QzCritSecLock list(g_ListedServersCS, "CmdMountAndOpenFolder");
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pMp == nullptr) {
    g_lf.WriteDateLogFmtA("CmdMountAndOpenFolder: cannot find fount point for server: %s\n",
                          sUrl.GetRawString());
    return;
  }
  if (pMp->m_bThisComputer) {
    g_lf.WriteDateLogFmtA("CmdMountAndOpenFolder: refuse to Mount This Comp: %s\n",
                          sUrl.GetRawString());
    return;
  }
  if (pMp->GetStatus() != eZmMsOnlineUnMounted) {
    g_lf.WriteDateLogFmtA("CmdMountAndOpenFolder: refuse to Mount not Online and UnMounted: %s\n",
                          sUrl.GetRawString());
    return;
  }
  g_lf.WriteDateLogFmtA("CmdMountAndOpenFolder: %s set to mount\n", sUrl.GetRawString());
  auto it = m_mpGui.find(sUrl.GetRawString());
  if (it != m_mpGui.end()) {
    // All three fields are set before SetToMount below, so the folder is known by the time the
    // mount is done.
    it->second.m_bOpenWhenMounted = true;
    it->second.m_bOpenFolder = true;
    it->second.m_sFolderToOpen = sFolder;
  } else {
    g_lf.WriteDateLogFmtA(
        "CmdMountAndOpenFolder: Warning!!! no GUI info for mount point with url: %s\n",
        sUrl.GetRawString());
  }
  // Passes false, unlike CmdMount with its bOpen: the request to open travels in the GUI record
  // set above. Without such a record the drive is still mounted, but the folder is not remembered.
  pMp->SetToMount(false);
}

void CZemoApp::CmdUnmount(const CStr& sUrl) {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  QzCritSecLock list(g_ListedServersCS, "CmdUnmount");
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pMp == nullptr) return;
  if (pMp->m_bThisComputer) {
    g_lf.WriteDateLogFmtA("OnDemandMount: refuse to UnMount This Comp: %s\n", sUrl.GetRawString());
    return;
  }
  // Only a fully mounted point is asked to unmount. One that is still mounting or already
  // unmounting is refused with a log line, and the call does not wait for the result.
  if (pMp->GetStatus() == eZmMsMounted) {
    g_lf.WriteDateLogFmtA("OnDemandMount: %s: Ask to UnMount\n", sUrl.GetRawString());
    pMp->SetToUnmount();
    return;
  }
  g_lf.WriteDateLogFmtA("OnDemandMount: refuse to UnMount not Mounted Comp: %s\n",
                        sUrl.GetRawString());
}

// --- the file browser ----------------------------------------------------------------------

void CZemoApp::SetFolderOpener(FolderOpenerFn fn) {
  // An empty function brings back the default, xdg-open.
  std::lock_guard<std::mutex> lock(g_openerMutex);
  g_fnFolderOpener = std::move(fn);
}

bool CZemoApp::ShowLocalFolderInSystemFileBrowser(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  FolderOpenerFn fn;
  {
    std::lock_guard<std::mutex> lock(g_openerMutex);
    fn = g_fnFolderOpener;
  }
  // The opener runs after the lock is released, so a slow one does not block SetFolderOpener, and
  // one that calls SetFolderOpener itself does not deadlock.
  const bool bOk = fn ? fn(sPath, sErr) : XdgOpen(sPath, sErr);
  if (!bOk) err = static_cast<TavErrType>(6);
  return bOk;
}

bool CZemoApp::ShowMountedDriveInSystemFileBrowser(ZemoMountPoint& mp, TavTermErr& err,
                                                   CStr& sErr) {
  TAV_ASSERT_EX(mp.GetStatus() == eZmMsMounted, 0,
                "mountPoint.m_mp_state.m_mount_status == eZmMsMounted", 0);
  return ShowLocalFolderInSystemFileBrowser(mp.MountFolder(), err, sErr);
}

bool CZemoApp::ShowRemoteFolderInSystemFileBrowser(const CStr& sUrl, const CStr& sFolder,
                                                   TavTermErr& err, CStr& sErr) {
  CStr sLocal;
  if (!ZmGetLocalPathForServerPath(sUrl, sFolder, sLocal, err, sErr)) {
    g_lf.WriteDateLogFmtA("ShowRemoteFolderInSystemFileBrowser ERR: %s", sErr.GetRawString());
    return false;
  }
  return ShowLocalFolderInSystemFileBrowser(sLocal, err, sErr);
}

// --- unmount all ---------------------------------------------------------------------------

void CZemoApp::UnmountAndRemoveAllWithProgress() {
  // When HaveSomeMounted says no, the list of servers is left as it is and no window appears.
  if (!HaveSomeMounted()) return;
  g_lf.WriteDateLogA("CZemoApp::UnmountAndRemoveAllWithProgress\n");
  bool bOk = false;
  TavTermErr err;
  CStr sErr;
  if (m_bWindows && ZmHaveWindows()) {
    CTavUIHtmlAsyncT<CTavHtmlRunWithProgressDialog> dlg(u"Unmounting All", 100, false, nullptr,
                                                        nullptr);
    // The worker gets the dialog's content for its messages. The completion callback stores the
    // outcome in this method's locals before it ends the dialog, so they are set when DoModal
    // returns because of it.
    dlg.StartAsync([](ITavUIHtmlContainer* pContent, void* pData, TavTermErr& e,
                      CStr& s) { return UnmountAndRemoveAllFunc(pContent, pData, e, s); },
                   [&](ITavUIAsyncUpdateTarget*, bool bSuccess, TavTermErr e, CStr s) {
                     bOk = bSuccess;
                     err = e;
                     sErr = s;
                     dlg.EndDialog(1);
                   },
                   nullptr);
    dlg.DoModal(MainWindowHandle());
  } else {
    CLogContent content;
    // Without windows the same worker runs directly in the calling thread and returns when it is
    // done.
    bOk = UnmountAndRemoveAllFunc(&content, nullptr, err, sErr);
  }
  if (!bOk) MsgBox(sErr.GetRawString(), 16);
  // Set after a failure as well, so the next review comes early in both cases.
  g_bAccelerateServerReview = true;
}

bool CZemoApp::RunServerSetup(int nMode, QWidget* pParent, TavTermErr& err, CStr& sErr) {
  return ZmServerSetup(QzDomainUserName(), ZmClientProfileFolder(), pParent,
                       static_cast<EnZmServerSetupMode>(nMode), g_pZmCopyCallbacks, err, sErr);
}

// Works in five steps that each take the locks anew, and its timed sleeps run with no lock held.
// False from the second step leaves the listed servers in place, though mounts in progress have
// been told to stop. Once past that step the result is true: a server that cannot start its
// unmount is logged and the work goes on.
bool CZemoApp::UnmountAndRemoveAllFunc(ITavUIHtmlContainer* pContent, void*, TavTermErr& err,
                                       CStr& sErr) {
  TAV_ASSERT_EX(pContent != nullptr, 0, "pContent", 1);
  if (pContent == nullptr) return false;
  // 1. Mounts in progress are told to stop.
  int nTold = 0;
  {
    QzCritSecLock list(g_ListedServersCS, "UnmountAndRemoveAllFunc");
    for (auto& kv : g_ListedServers) {
      QzCritSecLock lock(kv.second->m_server_cs, "UnmountAndRemoveAllFunc - server.m_server_cs");
      for (auto& mp : kv.second->m_mountPoints) {
        if (mp.second->GetStatus() != eZmMsMounting) continue;
        if (mp.second->m_pCallbacks != nullptr)
          mp.second->m_pCallbacks->cbSetStop(true, "UnmountAndRemoveAllFunc");
        nTold++;
      }
    }
  }
  // Gives the stopped mounts a second to react; skipped when none was told.
  if (nTold > 0) s_pfnSleepMs(1000);
  // 2. They are waited for, at most 15 seconds.
  for (int nWaits = 0;; nWaits++) {
    bool bMounting = false;
    for (const MountSnapshot& s : SnapshotMountPoints()) bMounting |= s.nStatus == eZmMsMounting;
    if (!bMounting) break;
    // Tested before the sleep: the looks with nWaits 0 to 14 are each followed by one second, and
    // the sixteenth look, with nWaits 15, gives up.
    if (nWaits == 15) {
      err = static_cast<TavErrType>(6);
      sErr =
          "Some mount points are still in the process of mounting, could not wait for "
          "completion.";
      return false;
    }
    pContent->SetText("pMessage", "Waiting for some devices to finish mounting...");
    s_pfnSleepMs(1000);
  }
  // 3. The unmounts start.
  std::set<std::string> names;
  // Collected before the unmounts start, because the statuses change after that. The set decides
  // which mount points get a message and a progress step, and its size is the divisor of the
  // progress.
  for (const MountSnapshot& s : SnapshotMountPoints()) {
    if (s.nStatus == eZmMsUnMounting || s.nStatus == eZmMsMounted)
      names.insert(s.sName.GetRawString());
  }
  const int nTotal = static_cast<int>(names.size());
  {
    QzCritSecLock list(g_ListedServersCS, "UnmountAndRemoveAllFunc");
    for (auto& kv : g_ListedServers) {
      QzCritSecLock lock(kv.second->m_server_cs, "UnmountAndRemoveAllFunc - server.m_server_cs");
      TavTermErr e;
      CStr s;
      if (!kv.second->StartUnmountServer(true, e, s))
        g_lf.WriteDateLogFmtA("UnmountAndRemoveAllFunc: StartUnmountServer: ERR %s\n",
                              s.GetRawString());
    }
  }
  // 4. Each is waited for, with its progress; the list's lock is not held
  // while an unmount runs on.
  int nDone = 0;
  for (const MountSnapshot& s : SnapshotMountPoints()) {
    const bool bCounted = names.count(s.sName.GetRawString()) != 0;
    if (bCounted) {
      const std::string sName = s.sName.GetRawString();
      // Shows the name up to its first dot, so "laptop.home" becomes "laptop". Without a dot, find
      // returns npos and substr takes the whole name.
      pContent->SetText("pMessage",
                        ("Unmounting " + sName.substr(0, sName.find('.')) + "...").c_str());
    }
    for (;;) {
      QzCritSecLock list(g_ListedServersCS, "UnmountAndRemoveAllFunc");
      ZemoMountPoint* pMp = nullptr;
      ZemoMountedServer* pServer = nullptr;
      // Looked up by address on every turn, since a pointer from the previous turn may be stale
      // after the lock was released. An entry that has vanished counts as finished.
      if (!ZemoFindMountPointOrServer(s.sUrl.c_str(), &pMp, &pServer) || pMp == nullptr) break;
      const int32_t n = pMp->GetStatus();
      // Any status but mounted and unmounting ends the wait, so points that were never mounted
      // leave the loop on the first turn.
      if (n != eZmMsUnMounting && n != eZmMsMounted) {
        TavTermErr e;
        CStr sE;
        pMp->WaitUnmountDrive(e, sE);
        break;
      }
      // Released before the sleep; otherwise other users of the list would be shut out for as long
      // as the unmount takes.
      list.Unlock("UnmountAndRemoveAllFunc");
      s_pfnSleepMs(100);
    }
    if (bCounted) {
      nDone++;
      // With three differently named mount points the values are 33, 66 and 100, since the integer
      // division drops the remainder.
      pContent->SetProgressValue("pProgress", nTotal > 0 ? nDone * 100 / nTotal : 100);
    }
  }
  // 5. Every listed server goes.
  {
    QzCritSecLock list(g_ListedServersCS, "UnmountAndRemoveAllFunc");
    g_ListedServers.clear();
    g_Zemoprogress.cbResetStop("UnmountAndRemoveAllFunc");
  }
  return true;
}

// --- the one-time password ----------------------------------------------------------------

void CZemoApp::CmdEnterOtp(int eProduct) {
  // Stopped first, because the progress window and the password dialog run their own event loops,
  // in which the timer could fire. It is started again at the end whatever the user answered.
  StopTimer();
  g_lf.WriteDateLogA("CZemoApp::CmdEnterOtp: OTP requested\n");
  g_lf.WriteDateLogA("Unmount All due to OTP requested\n");
  UnmountAndRemoveAllWithProgress();
  EnterOtpForProduct(eProduct);
  g_bAccelerateServerReview = true;
  StartTimer(10);
}

bool CZemoApp::EnterOtpForProduct(int eProduct) {
  CServersReviewResult r;
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "EnterOtpForProduct");
    r = eProduct == 1 ? g_ZemoServersReviewResult : g_QuorvaneServersReviewResult;
  }
  // The user is asked only when the stored review result carries a message and code 3. Otherwise
  // the method returns false without showing anything.
  if (r.m_sMessage.IsEmpty() || r.m_nCode != 3) return false;
  TavTermErr err;
  CStr sErr;
  bool bOk;
  if (m_fnEnterOtp) {
    bOk = m_fnEnterOtp(eProduct, err, sErr);
  } else {
    QzspFileSys fs;
    // Product 1 goes with g_QzAcct_conn and any other value with g_qzAccount, the same split as
    // for the review result above.
    QzConnectInfo conn = QzAccountToConnectInfo(eProduct == 1 ? g_QzAcct_conn : g_qzAccount);
    bOk = fs.GetCredentialsFromUser(conn, MainWindowHandle(), nullptr, err, sErr);
  }
  if (!bOk)
    g_lf.WriteDateLogFmtA(
        "CMainFrame::EnterOTP: GetCredentialsFromUser() returned FALSE. sErr = %s\n",
        sErr.GetRawString());
  return bOk;
}

// --- sign-out ------------------------------------------------------------------------------

void CZemoApp::CmdSignOut() {
  g_lf.WriteDateLogA("=== On Sign Out ===\n");
  const int n = MsgBox(
      "If you sign out, all sharing from this computer and to this computer will be turned "
      "off.\r\nAre you sure, you want to sign out?",
      68);
  // No and Cancel both stop here. Without a display ZmMsgBoxSimple gives 7 for this style, so
  // sign-out then needs an m_fnMsgBox that agrees.
  if (n == 7 || n == 2) return;
  if (HaveSomeMounted() &&
      MsgBox("You have mounted drives for some devices. This operation requires them to be "
             "unmounted. Are you sure you want to unmount them all?",
             68) != 6)
    return;
  // The account's remote sessions and tunnel sets end with it.
  QzTunnelsShutDown();
  SignOut();
  // Signed out, the computers start again without an account (the review
  // runs unconfigured until the next sign-in) and the dashboard shows the
  // signed-out state.
  StartComputers();
  RefillStatusMenu();
  ReopenDashboard(true);
}

// Asks for no confirmation of its own, so callers have to ask first. It leaves the computers
// stopped: CmdSignOut starts them afterwards, and CmdChangeAccount does so through
// CmdAccountSetup.
void CZemoApp::SignOut() {
  g_lf.WriteDateLogA("=== Unmount everything due to SignOut\n");
  // Comes first, while the account data that is erased below is still in place.
  UnmountAndRemoveAllWithProgress();
  g_bZemoAccountSync_ON = false;
  g_zemo_acct_manager.Empty();
  if (!g_QzFs_sProfileFolder.IsEmpty())
    unlink((g_QzFs_sProfileFolder + "/zemo-things.tic").GetRawString());
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "SignOut");
    // From here on IsSignedIn answers false, although the remaining steps may still take a while.
    g_ZemoServersReviewResult.m_nCode = 2;
    g_ZemoServersReviewResult.m_sMessage = "Signed Out";
  }
  // Saved before the account is reset, because the local server needs the id for its own sign-out
  // further down.
  const CStr sUserId = g_QzAcct_conn.UserId;
  g_QzAcct_conn = QzAccountInfo();
  if (m_pReview) {
    m_pReview->Stop();
    m_pReview.reset();
  }
  m_pCleaner->Stop();
  {
    TavFileServerManager manager;
    TavTermErr err;
    CStr sErr;
    // Connecting, signing out and restarting form a chain in which each step runs only if the one
    // before it succeeded. A failure is only logged and the sign-out on this side continues, so a
    // local server that is not running does not block it.
    if (!manager.ConnectFSM(g_LocalAcct_conn.UserId, g_LocalAcct_conn.GetPwd(), err, sErr)) {
      g_lf.WriteDateLogFmtA("=== No Local QzServer: Cannot Connect to ManageAPI: %s ===\n",
                            sErr.GetRawString());
      g_lf.WriteDateLogA("SignOut: cannot Connect to Zemo-Server\n");
    } else if (!manager.SignOut(sUserId, g_QzFs_sFsTempFolder, err, sErr)) {
      g_lf.WriteDateLogFmtA("=== %s ===\n", ("SignOut: " + sErr).GetRawString());
    } else if (!manager.RestartServer(err, sErr)) {
      g_lf.WriteDateLogFmtA("=== %s ===\n",
                            ("SignOut: cannot restart Zemo-Server: " + sErr).GetRawString());
    }
  }
  ZemoReviewAllServers({});
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "SignOut");
    // Set again after the review call, so the state left behind is signed out, whatever result
    // that call stored.
    g_ZemoServersReviewResult.m_nCode = 6;
    g_ZemoServersReviewResult.m_sMessage = "Signed Out";
  }
  RefillStatusMenu();
  UpdateGUI();
  if (m_pDashboard != nullptr) m_pDashboard->UpdateDashboardUserInformation();
  // The profile goes, but for the instance lock: deleting the lock file
  // that this process holds would let a second client start beside it.
  DIR* pDir = opendir(m_sProfile.c_str());
  if (pDir != nullptr) {
    while (dirent* p = readdir(pDir)) {
      // Copied, because the next readdir call may overwrite the entry.
      const std::string sName = p->d_name;
      if (sName == "." || sName == ".." || sName == "zemo.lock") continue;
      const std::string sPath = m_sProfile + "/" + sName;
      struct stat st;
      // lstat does not follow links, so a symbolic link to a folder is removed as a link below and
      // the folder it points to keeps its contents. An entry that cannot be examined is skipped.
      if (lstat(sPath.c_str(), &st) != 0) continue;
      TavTermErr err;
      CStr sErr;
      if (S_ISDIR(st.st_mode)) {
        if (!QzRecursiveDeleteFolder(sPath.c_str(), true, 100, false, false, nullptr, err, sErr))
          g_lf.WriteDateLogFmtA("=== CZemoApp::SignOut: cannot QzRecursiveDeleteFolder: %s ===\n",
                                sErr.GetRawString());
      } else if (unlink(sPath.c_str()) != 0) {
        g_lf.WriteDateLogFmtA("=== CZemoApp::SignOut: cannot QzRecursiveDeleteFolder: %s: %s ===\n",
                              sPath.c_str(), strerror(errno));
      }
    }
    closedir(pDir);
  }
}

// --- the options' host ---------------------------------------------------------------------

bool CZemoApp::IsSharingOff() {
  QzCritSecLock lock(g_server.Lock(), "IsSharingOff");
  return g_server.Settings.m_bQztpFileLocalOnly;
}

void CZemoApp::AccelerateServerReview() { g_bAccelerateServerReview = true; }

void CZemoApp::AccelerateLogCleanUp() {
  // Raised before Wake, so the cleaner finds the flag set when it wakes.
  g_bAccelerateCleanUp = true;
  m_pCleaner->Wake();
}

CStr CZemoApp::GetCachePath() { return ZemoGetCacheFolderPath(); }

bool CZemoApp::SetCachePath(const CStr& sPath) {
  TavTermErr err;
  CStr sErr;
  // The result decides what follows: 0 is a failure and leaves m_options unchanged, 2 means a new
  // folder and takes the drives off first, and any other value just records the path.
  const int n = ZemoChangeCache(sPath, err, sErr);
  if (n == 0) {
    g_lf.WriteDateLogFmtA("SetCachePath: %s\n", sErr.GetRawString());
    return false;
  }
  if (n == 2) {
    // A new cache folder: what is mounted comes off, the review mounts it again.
    g_lf.WriteDateLogA("Unmount All due to the cache folder change\n");
    UnmountAndRemoveAllWithProgress();
  }
  // Changes only the copy in m_options; CmdProgramOptions stores it when the dialog ends with
  // result 1.
  m_options.m_program.m_sCachePath = sPath;
  return true;
}

bool CZemoApp::CleanCache(uint64_t& nFiles, uint64_t& nBytes, TavTermErr& err, CStr& sErr) {
  CleanupZemoCacheParam param;
  param.m_bAll = true;
  if (!ZemoCleanupCache(param, err, sErr)) return false;
  // Both counters are written only after success; on failure the caller's values stay as they
  // were.
  nFiles = param.m_nFiles;
  nBytes = param.m_llBytes;
  return true;
}
