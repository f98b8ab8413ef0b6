// zm-dashboard.cpp: the dashboard window and its tab base (see
// zm-dashboard.h).
#include "programs/zemo/dashboard/zm-dashboard.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <ctime>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "programs/zemo/dashboard/zm-static-servers-tab.h"
#include "programs/zemo/dashboard/zm-tunnels-tab.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/shell/zm-app.h"

using CStr = TAV::CStringT<char>;

namespace {

// Serves twice: as the window's minimum size and as the least saved size CreateAndShow accepts.
constexpr int kMinWidth = 770, kMinHeight = 420;

// Writes "Dashboard shown" to the log once the window's first paint is
// done (the line after the paint's other work), then goes.
class CFirstPaintLog : public QObject {
 public:
  using QObject::QObject;
  // A filter sees the paint event before the window handles it, hence the zero timer: its callback
  // runs from the event loop after the paint is done. The timer is bound to this object, so it is
  // dropped if the window, its parent, goes first. Returning false lets the event through to the
  // window.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Paint && !m_bSeen) {
      m_bSeen = true;
      pWatched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] {
        g_lf.WriteDateLogA("Dashboard shown\n");
        deleteLater();
      });
    }
    return false;
  }

 private:
  bool m_bSeen = false;
};

constexpr const char* kSelected = "#d1e0e2";
// The same colour as the ".tab_selector" background in BuildHTML, so a tab that is left blends
// into the selector again; change both together.
constexpr const char* kUnselected = "#f2f5f5";

// Replaces character by character in one pass, so the "&" of an entity just written is not escaped
// again: "a<b" becomes "a&lt;b". Quotes are covered too, which lets the result stand inside an
// attribute.
CStr Escape(const CStr& s) {
  CStr r;
  for (int i = 0; i < s.GetLength(); i++) {
    switch (s[i]) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += s[i];
    }
  }
  return r;
}

// The position in the table becomes the tab's index, and pszId picks its class in the dashboard's
// constructor. The other fields are passed on only to a plain CZemoDashboardTab, so an edit of
// them here does not reach a tab that has its own class.
struct TabDef {
  const char* pszId;
  const char* pszName;
  const char* pszHeader;
  const char* pszDescription;
  int nProduct;
};

// The eight tabs, in this order.
constexpr TabDef kTabs[] = {
    {"devices", "My Computers", "My Computers",
     "The computers of your account. Mount one to work with its files in the Zemo folder.", 1},
    {"ssh_servers", "SSH Servers", "SSH Servers",
     "Servers you reach over SSH: terminals, tunnels and their files.", 1},
    {"tunnels", "Tunnels", "Tunnels", "Tunnels to services of your computers.", 1},
    {"qz_devices", "Quorvane Computers", "Quorvane Computers",
     "The computers of your Quorvane account.", 0},
    {"shared_with_me", "Shared with Me", "Shared with Me", "Folders other people share with you.",
     1},
    {"storage", "Online Storage", "Online Storage", "Your online storage.", 1},
    {"shared_by_me", "Shared by Me", "Shared by Me", "Folders you share with other people.", 1},
    {"public_file_links", "Public Links", "Public Links",
     "Links to files and folders that remain publicly accessible to anyone with them until "
     "expiration:",
     1},
};

}  // namespace

// --- tab base -----------------------------------------------------------------

CZemoDashboardTab::CZemoDashboardTab(CZemoDashboardDlg* pDashboard, const char* pszTabId,
                                     const char* pszName, const char* pszHeader,
                                     const char* pszDescription, int nProduct)
    : m_pDashboard(pDashboard),
      m_sTabId(pszTabId),
      m_sName(pszName),
      m_sHeader(pszHeader),
      m_sDescription(pszDescription),
      m_nProduct(nProduct) {}

// For the tab "tunnels" the suffix "list" gives "tunnels_list". The prefix keeps ids and events of
// different tabs apart within the one document.
CStr CZemoDashboardTab::Id(const char* pszSuffix) const { return m_sTabId + "_" + pszSuffix; }

// Returns bare table rows: BuildHTML supplies the table around them, so an override has to return
// rows as well.
CStr CZemoDashboardTab::GetContent() {
  CStr s;
  s += "<tr><td id=\"" + Id("header") + "\" class=\"tab_header\">" + Escape(m_sHeader) +
       "</td></tr>\n";
  s += "<tr><td id=\"" + Id("description") + "\" class=\"tab_description\">" +
       Escape(m_sDescription) + "</td></tr>\n";
  // The error row is part of the markup from the start and Init hides it; ShowError later replaces
  // the "-". The button's event carries the tab id, as in "tunnels_OnFix", so only its own tab
  // answers it.
  s += "<tr><td id=\"" + Id("error") +
       "\"><table gaps=\"6\" class=\"tab_error_message\">"
       "<tr><td id=\"" +
       Id("error_text") +
       "\" class=\"error_message_summary\">-</td></tr>"
       "<tr><td><button id=\"" +
       Id("error_fix") + "\" onclick=\"" + Id("OnFix") +
       "\">Try Again</button></td></tr></table></td></tr>\n";
  s += "<tr><td style=\"width:flexy;height:flexy\"><table id=\"" + Id("list") +
       "\" style=\"width:flexy;height:flexy;min-height:240px\"><tr><td> </td></tr>"
       "</table></td></tr>\n";
  return s;
}

// The two activation events leave bPassOn alone, because ShowTabWithIndex sends them straight to
// one tab. "OnFix" arrives through the dialog's loop over the tabs, so it is marked as taken to
// end that loop.
void CZemoDashboardTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent*, bool& bPassOn) {
  if (sEvent == "OnActivate") {
    m_bActive = true;
  } else if (sEvent == "OnDeactivate") {
    m_bActive = false;
  } else if (sEvent == Id("OnFix")) {
    bPassOn = false;
    HideError();
    // Only raises a flag; the review does not run inside this call.
    g_bAccelerateServerReview = true;
  }
}

// Sets the text before showing the panel, so an earlier message does not appear first. The
// elements exist only once Init has loaded the markup.
void CZemoDashboardTab::ShowError(const CStr& sText) {
  m_pDashboard->SetText(Id("error_text"), sText);
  m_pDashboard->SetVisible(Id("error"), true);
}

void CZemoDashboardTab::HideError() { m_pDashboard->SetVisible(Id("error"), false); }

// --- the window ----------------------------------------------------------------

CZemoDashboardDlg::CZemoDashboardDlg(CZemoApp* pApp) : m_pApp(pApp) {
  // Tabs are attached in table order, so the index in m_tabs, in the element ids and in
  // "_OnSelectTab" events is the same number.
  for (const TabDef& t : kTabs) {
    const CStr sId(t.pszId);
    if (sId == "devices")
      AttachTab(new CMyComputersTab(this));
    else if (sId == "shared_with_me")
      AttachTab(new CSharedWithMeTab(this));
    else if (sId == "storage")
      AttachTab(new CStorageTab(this));
    else if (sId == "qz_devices")
      AttachTab(new CQuorvaneComputersTab(this));
    else if (sId == "shared_by_me")
      AttachTab(new CSharedByMeTab(this));
    else if (sId == "public_file_links")
      AttachTab(new CPublicFileLinksTab(this));
    else if (sId == "tunnels")
      AttachTab(new CTunnelsTab(this));
    else if (sId == "ssh_servers")
      AttachTab(new CStaticServersTab(this));
    else
      AttachTab(new CZemoDashboardTab(this, t.pszId, t.pszName, t.pszHeader, t.pszDescription,
                                      t.nProduct));
  }
  m_nStorageTab = GetTabIndex("storage");
}

CZemoDashboardDlg::~CZemoDashboardDlg() = default;

// Takes ownership of the tab. The saved state is applied here, long before the window exists, so
// the column widths are known when OnWindowCreated places the list. The options are held in a
// local because p is used after the lookup.
void CZemoDashboardDlg::AttachTab(CZemoDashboardTab* pTab) {
  const CDashboardState state = ZmClientOptions().m_dashboardState;
  if (const CDashboardTabState* p = state.GetTabState(pTab->GetTabId().GetRawString()))
    pTab->ApplyState(*p);
  m_tabs.emplace_back(pTab);
}

CStr CZemoDashboardDlg::BuildTabSelectorId(int n) {
  CStr s;
  s.Format("tab-selector-id-%d", n);
  return s;
}

CStr CZemoDashboardDlg::BuildTabContentElementId(int n) {
  CStr s;
  s.Format("tab-id-%d", n);
  return s;
}

// Needs the tabs attached, since it asks each for its name and content. All tabs' contents go into
// one document; switching tabs later only changes visibility and loads nothing.
CStr CZemoDashboardDlg::BuildHTML() const {
  CStr s =
      "<html>\n<head>\n<title>ZEMO Dashboard</title>\n<style>\n"
      ".dashboard_body { background-color: #fafafa; color: #1a1a1a; }\n"
      ".tab_selector { background-color: #f2f5f5; }\n"
      ".tab_header { font-size: 20px; font-weight: bold; }\n"
      ".tab_description { font-size: 13px; }\n"
      ".account_name { font-size: 14px; }\n"
      ".error_message_summary { font-size: 14px; color: #b00020; }\n"
      "</style>\n</head>\n<body class=\"dashboard_body\">\n"
      "<table style=\"width:flexy;height:flexy\" gaps=\"0\">\n"
      "<tr><td style=\"width:flexy\"><table gaps=\"12\" cellpadding=\"8\" "
      "style=\"width:flexy\"><tr>"
      "<td id=\"main_menu\" class=\"menu_button\" onclick=\"OnMainMenu\">Menu</td>"
      "<td id=\"account_info\" class=\"account_name\" style=\"width:flexy\">-</td>"
      "<td id=\"welcome_link\" onclick=\"OnWelcomePageLink\" "
      "tooltiptext=\"Show ZEMO Welcome Page\">How it works</td>"
      "</tr></table></td></tr>\n"
      "<tr><td style=\"width:flexy;height:flexy\"><table style=\"width:flexy;height:flexy\" "
      "gaps=\"0\"><tr>\n"
      "<td valign=\"top\" style=\"height:flexy\">"
      "<table id=\"tab_selector\" class=\"tab_selector\" gaps=\"0\" cellpadding=\"8\" "
      "style=\"height:flexy\">\n"
      "<tr><td id=\"zemo_folder\" onclick=\"OnOpenZemoFolder\" "
      "tooltiptext=\"Show the ZEMO root folder\">ZEMO Folder</td></tr>\n";
  for (int i = 0; i < GetTabCount(); i++) {
    CStr sRow;
    // The index is written into the event name: the third row gets the id "tab-selector-id-2" and
    // sends "_OnSelectTab2", which HandleHtmlEvent takes apart again.
    sRow.Format("<tr><td id=\"%s\" onclick=\"_OnSelectTab%d\">",
                BuildTabSelectorId(i).GetRawString(), i);
    s += sRow + Escape(m_tabs[static_cast<size_t>(i)]->GetName()) + "</td></tr>\n";
  }
  // The empty stretching row takes up the spare height and so keeps the selector's entries
  // together at the top.
  s += "<tr><td style=\"height:flexy\"> </td></tr>\n</table></td>\n"
       "<td valign=\"top\" style=\"width:flexy;height:flexy\">"
       "<table id=\"tab_container\" cellpadding=\"18\" style=\"width:flexy;height:flexy\">\n";
  // The contents are stacked in one container and would all show at once if Init did not hide
  // them.
  for (int i = 0; i < GetTabCount(); i++) {
    s += "<tr><td id=\"" + BuildTabContentElementId(i) +
         "\" style=\"width:flexy;height:flexy\" valign=\"top\"><table gaps=\"9\" "
         "style=\"width:flexy;height:flexy\">\n" +
         m_tabs[static_cast<size_t>(i)]->GetContent() + "</table></td></tr>\n";
  }
  s += "</table></td></tr></table></td></tr>\n</table>\n</body>\n</html>\n";
  return s;
}

// Everything after the load addresses elements by id, so it has to follow LoadFromHtml. On failure
// it returns before any tab is shown and m_nCurrent stays -1.
bool CZemoDashboardDlg::Init(CStr& sErr) {
  TavTermErr err;
  TavTermErr e2;
  CStr s2;
  // The error texts are dropped on purpose of the call: a failed load just counts as having no
  // such account, and the tab's selector entry is hidden below.
  m_bSiblingAccount = LoadQuorvaneConnectAccount(g_qzAccount, e2, s2);
  if (!LoadFromHtml(BuildHTML(), err, sErr)) {
    sErr = "failed to load HTML: " + sErr;
    ZmMsgBoxSimple(nullptr, sErr.GetRawString(), 16);
    return false;
  }
  // Only the selector entry is hidden. The tab stays in m_tabs, so the indexes of the tabs after
  // it do not shift.
  if (!m_bSiblingAccount && GetTabIndex("qz_devices") >= 0)
    SetVisible(BuildTabSelectorId(GetTabIndex("qz_devices")), false);
  UpdateDashboardUserInformation();
  for (int i = 0; i < GetTabCount(); i++) {
    SetVisible(BuildTabContentElementId(i), false);
    m_tabs[static_cast<size_t>(i)]->HideError();
  }
  // m_nCurrent is still -1 here, so index 0 counts as a change and no tab gets "OnDeactivate".
  if (GetTabCount() > 0) ShowTabWithIndex(0, true);
  return true;
}

bool CZemoDashboardDlg::CreateAndShow() {
  const CDashboardWindowState w = ZmClientOptions().m_dashboardState.Window;
  // Both dimensions must reach the minimum: a saved 800 x 400 is rejected for its height, and the
  // window opens at 1250 x 680. The saved position is then ignored too.
  const bool bSize = w.HasValidSize() && w.Width >= kMinWidth && w.Height >= kMinHeight;
  SetMinSize(TavSize(kMinWidth, kMinHeight));
  if (!Create(0)) return false;
  if (QWidget* p = GetWindow()) {
    p->setObjectName("zemo-dashboard");
    p->resize(bSize ? w.Width : 1250, bSize ? w.Height : 680);
    if (bSize && w.HasValidOrigin()) p->move(w.X, w.Y);
  }
  // Called once the window has its size and before it is shown, so the native lists are in place
  // for the first paint.
  for (auto& pTab : m_tabs) pTab->OnWindowCreated();
  // Has to be installed before ShowWindow, or the first paint could pass unseen. The window owns
  // the filter as its child.
  if (QWidget* p = GetWindow()) p->installEventFilter(new CFirstPaintLog(p));
  ShowWindow(1);
  // The sharing dialog is modal: it runs from the window's event loop once
  // this call has returned (not as a task of the main-thread queue, whose
  // other follow-ups, such as the dialog's share name proposal, would wait
  // behind it), and not at all when the window goes first.
  if (!m_sPendingShare.empty() && GetWindow() != nullptr)
    QTimer::singleShot(0, GetWindow(), [this] { AddShare(); });
  return true;
}

int CZemoDashboardDlg::GetTabIndex(const CStr& sTabId) const {
  for (size_t i = 0; i < m_tabs.size(); i++) {
    if (m_tabs[i]->GetTabId() == sTabId) return static_cast<int>(i);
  }
  return -1;
}

// Null for an index out of range, which includes the -1 of m_nCurrent before a tab is shown;
// callers use this in place of a range check.
CZemoDashboardTab* CZemoDashboardDlg::GetTab(int n) const {
  return n >= 0 && n < GetTabCount() ? m_tabs[static_cast<size_t>(n)].get() : nullptr;
}

// Does nothing when the tab is already current, so "OnActivate" is not repeated. The old tab is
// told before its content is hidden, and m_nCurrent changes before the new tab is told, so its
// handler already sees itself as current. With bNotify false the tabs switch without either event,
// and m_bActive is not updated.
void CZemoDashboardDlg::ShowTabWithIndex(int n, bool bNotify) {
  if (n == m_nCurrent) return;
  if (n < 0 || n >= GetTabCount()) {
    g_lf.WriteDateLogFmtA("Dashboard -> index of selected tab out of range: %d\n", n);
    return;
  }
  bool bPass = true;
  if (CZemoDashboardTab* pOld = GetTab(m_nCurrent)) {
    if (GetElementById(BuildTabSelectorId(m_nCurrent)) != nullptr)
      SetHtmlProperty(BuildTabSelectorId(m_nCurrent), "background-color", kUnselected);
    if (bNotify) pOld->HandleHtmlEvent("OnDeactivate", nullptr, bPass);
    SetVisible(BuildTabContentElementId(m_nCurrent), false);
  }
  m_nCurrent = n;
  if (GetElementById(BuildTabSelectorId(n)) != nullptr)
    SetHtmlProperty(BuildTabSelectorId(n), "background-color", kSelected);
  // Set again because the old tab's handler may have cleared it. Nothing reads the value after the
  // calls.
  bPass = true;
  if (bNotify) GetTab(n)->HandleHtmlEvent("OnActivate", nullptr, bPass);
  SetVisible(BuildTabContentElementId(n), true);
  g_lf.WriteDateLogFmtA("Dashboard -> tab selected: \"%s\"\n", GetTab(n)->GetName().GetRawString());
}

// The first taker wins: the application, then the frame, then the tabs. An event that nobody takes
// leaves bPassOn as the caller set it.
void CZemoDashboardDlg::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (m_pApp != nullptr && m_pApp->ProcessHtmlEvent(QString::fromUtf8(sEvent.GetRawString()))) {
    bPassOn = false;
    return;
  }
  // The prefix is 12 characters long, so "_OnSelectTab3" leaves "3" and shows index 3. Without
  // digits atoi gives 0, the first tab; an index out of range is logged and ignored by
  // ShowTabWithIndex.
  if (sEvent.Left(12) == "_OnSelectTab") {
    bPassOn = false;
    ShowTabWithIndex(atoi(sEvent.Mid(12).GetRawString()), true);
    return;
  }
  if (sEvent == "OnMainMenu") {
    bPassOn = false;
    g_lf.WriteDateLogA("Dashboard -> button pushed: \"Show Dashboard Menu (sandwich button)\"\n");
    if (m_pApp != nullptr) {
      // popup returns at once, so the handler does not wait for the menu to close. The point is
      // given in window coordinates and mapped to the screen.
      QMenu* pMenu = m_pApp->DashboardMenu();
      if (pMenu != nullptr && GetWindow() != nullptr)
        pMenu->popup(GetWindow()->mapToGlobal(QPoint(8, 40)));
    }
    return;
  }
  if (sEvent == "OnWelcomePageLink") {
    bPassOn = false;
    g_lf.WriteDateLogA("Dashboard -> link clicked: \"Welcome Page Link\"\n");
    const CStr sSite = QzGetSupportTicketSettings().sProductServerUrl;
    QDesktopServices::openUrl(QUrl(QString::fromUtf8((sSite + "/welcome").GetRawString())));
    return;
  }
  if (sEvent == "OnOpenZemoFolder") {
    bPassOn = false;
    g_lf.WriteDateLogA("Dashboard -> button pushed: \"Zemo Folder\"\n");
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::homePath() + "/Zemo"));
    return;
  }
  // Hidden tabs are asked as well, so a tab must take only events that carry its own id.
  for (auto& p : m_tabs) {
    p->HandleHtmlEvent(sEvent, pEvent, bPassOn);
    if (!bPassOn) return;
  }
}

// Not a plain query: it records the state it has just seen, so each change is reported once and
// the caller must refresh on true. The first call returns true in either state. After that only
// the sign-in state and the e-mail are compared.
bool CZemoDashboardDlg::NeedUpdateUserInformation() {
  // Without an application object, a non-empty user id stands for being signed in.
  const bool bSigned = m_pApp != nullptr ? m_pApp->IsSignedIn() : !g_QzAcct_conn.UserId.IsEmpty();
  if (!m_bUserInfoShown || bSigned != m_bLastSignedIn) {
    m_bUserInfoShown = true;
    m_bLastSignedIn = bSigned;
    m_sLastEmail = bSigned ? g_QzAcct_conn.UserEmail : CStr();
    return true;
  }
  if (!bSigned || g_QzAcct_conn.UserEmail == m_sLastEmail) return false;
  m_sLastEmail = g_QzAcct_conn.UserEmail;
  return true;
}

void CZemoDashboardDlg::UpdateDashboardUserInformation() {
  const QzAccountInfo& a = g_QzAcct_conn;
  CStr sText;
  if (!a.UserId.IsEmpty()) {
    // The user id stands in for a missing e-mail. With a display name the bar reads "name
    // (e-mail)", without one just the e-mail or the id.
    const CStr sWho = a.UserEmail.IsEmpty() ? a.UserId : a.UserEmail;
    sText = a.DisplayName.IsEmpty() ? sWho : a.DisplayName + " (" + sWho + ")";
  } else {
    int nCode = 0;
    {
      // Held only while the code is copied; the text is built and set after the lock is released.
      QzCritSecLock lock(g_ZemoServersReviewResultCS, "UpdateDashboardUserInformation");
      nCode = static_cast<int>(g_ZemoServersReviewResult.m_nCode);
    }
    const char* psz = nCode == 2   ? "Signed Out"
                      : nCode == 3 ? "Enter One-Time Password"
                      : nCode == 4 ? "Failed to connect to server"
                                   : "Not signed in";
    sText = CStr("<") + psz + ">";
  }
  SetText("account_info", sText);
}

// Controls are refreshed for the current tab alone, while UpdateGUI runs for each tab that asks
// for it, shown or not. The save check comes last, so a pending save is written from this tick.
void CZemoDashboardDlg::UpdateDashboardGUI() {
  if (NeedUpdateUserInformation()) UpdateDashboardUserInformation();
  if (CZemoDashboardTab* p = GetTab(m_nCurrent)) p->EnableControls();
  for (auto& p : m_tabs) {
    if (p->IsUpdateEnabled()) p->UpdateGUI();
  }
  SaveGuiStateIfNeeded();
}

// Changes a copy of the options and hands the whole copy to the save, so column widths kept in
// memory are written along with the frame.
void CZemoDashboardDlg::SaveGuiState() {
  ZemoClientOptions opts = ZmClientOptions();
  CDashboardWindowState& w = opts.m_dashboardState.Window;
  // A minimised or maximised window has no normal geometry to store. The last saved frame is kept
  // then, but the options are still written.
  if (QWidget* p = GetWindow(); p != nullptr && !p->isMinimized() && !p->isMaximized()) {
    const QRect r = p->geometry();
    if (!w.IsValid() || w.X != r.x() || w.Y != r.y() || w.Width != r.width() ||
        w.Height != r.height()) {
      if (w.SetFrame(r.x(), r.y(), r.width(), r.height()))
        g_lf.WriteDateLogFmtA(
            "CZemoDashboardBase: saved Dashboard window state origin=%d,%d size=%d x %d\n", w.X,
            w.Y, w.Width, w.Height);
    }
  } else {
    g_lf.WriteDateLogA("CZemoDashboardBase: cannot capture normal Dashboard window state\n");
  }
  TavTermErr err;
  CStr sErr;
  // A pending save is cleared only on success. After a failure it stays due, so the next tick
  // tries again.
  if (ZmSaveClientOptions(opts, "Save Dashboard GUI state", err, sErr)) {
    m_bSavePending = false;
  } else {
    g_lf.WriteDateLogFmtA("SaveGuiState: %s\n", sErr.GetRawString());
  }
}

// Each call moves the due time on, so a run of changes ends in one write: a change in second 100
// is due at 101, and another before that tick, in second 101, moves it to 102.
void CZemoDashboardDlg::ScheduleGuiStateSave() {
  m_bSavePending = true;
  m_tSaveDue = time(nullptr) + 1;
}

void CZemoDashboardDlg::SaveGuiStateIfNeeded() {
  if (m_bSavePending && time(nullptr) >= m_tSaveDue) SaveGuiState();
}

// Returns false without touching the stored options when the tab is unknown, the width is invalid
// or the state refuses the change, since SetColumnWidth works on a local copy.
bool CZemoDashboardDlg::HandleTableColumnResize(const CStr& sTabId, const CStr& sColumn,
                                                int nWidth) {
  if (GetTabIndex(sTabId) < 0) {
    g_lf.WriteDateLogFmtA("CZemoDashboardBase: ignoring resize for unknown table '%s'\n",
                          sTabId.GetRawString());
    return false;
  }
  if (!CDashboardColumnState::IsValidColumnWidth(nWidth)) {
    g_lf.WriteDateLogFmtA(
        "CZemoDashboardBase: ignoring invalid resized width %d for column '%s' in table '%s'\n",
        nWidth, sColumn.GetRawString(), sTabId.GetRawString());
    return false;
  }
  ZemoClientOptions opts = ZmClientOptions();
  if (!opts.m_dashboardState.SetColumnWidth(sTabId.GetRawString(), sColumn.GetRawString(),
                                            nWidth)) {
    g_lf.WriteDateLogFmtA(
        "CZemoDashboardBase: cannot update GUI state for column '%s' in tab '%s'\n",
        sColumn.GetRawString(), sTabId.GetRawString());
    return false;
  }
  // Kept in memory now, written at the first tick a second later.
  ZmPutClientOptions(opts);
  ScheduleGuiStateSave();
  return true;
}

void CZemoDashboardDlg::AddShare() {
  // A request that comes while a sharing dialog runs waits for its end.
  if (m_sPendingShare.empty() || m_bSharing) return;
  // The modal dialog runs an event loop of its own, so AddShare can be called again from inside
  // it. The flag makes such a call return, and the loop below picks up its path.
  m_bSharing = true;
  while (!m_sPendingShare.empty()) {
    // Copied and cleared before the dialog opens, so a path set meanwhile is not wiped afterwards.
    // There is room for one path: a second one set during the dialog replaces the first.
    const CStr sPath = m_sPendingShare.c_str();
    m_sPendingShare.clear();
    g_lf.WriteDateLogFmtA("Dashboard -> share: \"%s\"\n", sPath.GetRawString());
    const int n = GetTabIndex("shared_by_me");
    if (n >= 0) {
      ShowTabWithIndex(n, true);
      if (auto* pTab = dynamic_cast<CSharedByMeTab*>(GetTab(n)))
        pTab->AddSharedFolderWithAccessMode(sPath);
    }
    // Raised after the dialog has ended, once for each path handled.
    g_bAccelerateServerReview = true;
  }
  m_bSharing = false;
}

// Saves at once, whether or not a delayed save is due, while the window's geometry can still be
// read.
bool CZemoDashboardDlg::OnClose() {
  SaveGuiState();
  return true;
}

// The tabs release their native lists before the base class handles the window's end; the reverse
// order would let the window go first.
void CZemoDashboardDlg::OnWindowDestroyed() {
  for (auto& p : m_tabs) p->OnWindowDestroying();
  CTavUIHtmlDialog::OnWindowDestroyed();
}
