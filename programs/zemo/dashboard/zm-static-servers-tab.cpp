// zm-static-servers-tab.cpp: the SSH servers tab (see
// zm-static-servers-tab.h).
#include "programs/zemo/dashboard/zm-static-servers-tab.h"

#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sys/wait.h>

#include "accountui/account-tree-dialogs.h"
#include "accountui/edit-account-dialog.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-ctype.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-secret-handover.h"
#include "programs/zemo/app/zm-remote-desktop-ui.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "programs/zemo/dashboard/zm-dashboard-async.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "qztp/qz-client-tunnels.h"
#include "ssh/ssh-multi-connection.h"
#include "ssh/ssh-options.h"
#include "ssh/ssh-transport.h"
#include "ssh/ssh-tunnel-server.h"
#include "ui/markup/ttables-html-menu.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

namespace {

// Lists the user's SSH servers and runs terminals, tunnels and file explorers for them. Rows are
// built from the account manager and compared with a cached copy; each row id maps to an account
// key, which the actions look up again before they use it. Button and menu events meet in one
// handler, and changes to accounts go to the manager first and are then saved in a worker. Running
// terminals and tunnels live in a shared registry, keyed by server and service type, which also
// decides what may be started or stopped. Tunnels open on a worker thread and report back through
// a completion callback.
std::function<bool(const CStr&)>& ConfirmHook() {
  static std::function<bool(const CStr&)> s_fn;
  return s_fn;
}
// Gets the current name, fills in the new one and returns false for a cancelled prompt. The
// function-local static is built on first use, so a hook can be set at any point of program
// start-up.
std::function<bool(const CStr&, CStr&)>& RenameHook() {
  static std::function<bool(const CStr&, CStr&)> s_fn;
  return s_fn;
}
// Takes the place of TavStartSSHClient with the same arguments, so it has to fill in the process
// object as well as report success.
CStaticServersTab::StartClientFn& StartClientHook() {
  static CStaticServersTab::StartClientFn s_fn;
  return s_fn;
}

CStaticServersTab::EditDialogFn& EditDialogHook() {
  static CStaticServersTab::EditDialogFn s_fn;
  return s_fn;
}

// Guards g_explorers. It is not recursive, which is why ZmDashLaunchExplorer calls the reaper
// before it takes the lock itself.
std::mutex g_explorersLock;
std::vector<pid_t> g_explorers;  // started, not yet reaped

// The SSH connection of a kind-5 entry.
struct CSshTunnelHolder {
  // Declared before pConn, which keeps a raw pointer to the transport: members are destroyed in
  // reverse order, so the connection goes first.
  std::unique_ptr<SSHTransportImpl> pTransport;
  std::unique_ptr<SSHMultiConnection> pConn;
  // Stays -1 until the session channel has been opened.
  int nChannel = -1;
};

// Compares the 7 characters of the scheme, case-sensitively; a key in capitals does not match.
bool IsSftpKey(const CStr& sKey) { return strncmp(sKey.GetRawString(), "sftp://", 7) == 0; }

// Whether the terminal registered for the server is alive.
bool SshConnected(const CStr& sKey) {
  // The shared pointer keeps the entry, and with it the lock taken below, alive even if the entry
  // leaves the registry meanwhile.
  TavClientTunnelPtr p = GetClientSideTunnel(sKey, kQzTunnelSshTerminal);
  if (!p) return false;
  QzCritSecLock hold(p->m_procLock, "CStaticServersTab::SshConnected");
  return p->m_clientProcess.IsProcessAlive();
}

// An empty key and a key whose set cannot be found both give "none", so the result is for display
// and cannot be used to tell the two apart.
CStr TunnelSetName(const CStr& sKey) {
  TavSocketClientTunnelInfoSet set;
  TavTermErr err;
  CStr sErr;
  if (sKey.IsEmpty() || !g_zemo_acct_manager.GetTunnelSetByKey(sKey, set, err, sErr)) return "none";
  return set.m_sDescription;
}

}  // namespace

void CStaticServersTab::SetConfirmHook(std::function<bool(const CStr&)> fn) {
  ConfirmHook() = std::move(fn);
}
void CStaticServersTab::SetRenameHook(std::function<bool(const CStr&, CStr&)> fn) {
  RenameHook() = std::move(fn);
}
void CStaticServersTab::SetStartClientHook(StartClientFn fn) { StartClientHook() = std::move(fn); }

// UpdateServerList rebuilds the rows only when this finds a difference, so a field newly added to
// the row has to be compared here to show its changes.
bool CStaticServersTab::ServerAccountInfo::IsEqual(const ServerAccountInfo& o) const {
  return sAccountKey == o.sAccountKey && sName == o.sName && sTunnelSetKey == o.sTunnelSetKey &&
         sComment == o.sComment && bSshConnected == o.bSshConnected;
}

// Ignores case, so "alpha" and "Alpha" compare as equal; the stable sort then leaves them in the
// manager's order.
int CStaticServersTab::ServerAccountInfo::Compare(const ServerAccountInfo& a,
                                                  const ServerAccountInfo& b) {
  return tav_stricmp(a.sName.GetRawString(), b.sName.GetRawString());
}

CStaticServersTab::CStaticServersTab(CZemoDashboardDlg* pDashboard)
    : CDashboardRowsTab(pDashboard, "ssh_servers", "SSH Servers", "SSH Servers",
                        "These are your servers where you can log in remotely:", 1) {
  // The order has to match the cells filled in by UpdateServerList: name, buttons, tunnel set,
  // comment.
  m_columns = {{"device", "Device", 150, 20},
               {"remote_desktop", "Remote Desktop", 300, 20},
               {"tunnels", "Tunnels", 80, 20},
               {"comment", "Comment", 200, 20}};
}

// Defined here, where the type that m_pAsync owns is complete, as destroying a unique_ptr
// requires.
CStaticServersTab::~CStaticServersTab() = default;

// m_pAsync is created by the first tunnel start; until then nothing can be outstanding.
int CStaticServersTab::Outstanding() const { return m_pAsync ? m_pAsync->Outstanding() : 0; }

QWidget* CStaticServersTab::Parent() const {
  return m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr;
}

CStr CStaticServersTab::GetContent() {
  CStr s = CZemoDashboardTab::GetContent();
  const CStr sBar =
      "<tr><td><table gaps=\"6\"><tr>"
      "<td><button id=\"" +
      Id("add-server") +
      "\" onclick=\"OnAddServer\" tooltiptext=\"Click to add new SSH Server\">Add</button>"
      "</td><td><button id=\"" +
      Id("remove-server") +
      "\" onclick=\"OnRemoveServer\" tooltiptext=\"Click to remove SSH Server\">Remove</button>"
      "</td><td id=\"" +
      Id("progress") +
      "\" class=\"tab_progress\" style=\"width:flexy\">Starting tunnels...</td>"
      "</tr></table></td></tr>\n";
  // The button bar goes in front of the error row of the base class's markup. If that row is not
  // found, the bar is appended at the end instead of being lost.
  const int nAt = s.Find(CStr("<tr><td id=\"") + Id("error") + "\"");
  return nAt < 0 ? s + sBar : CStr(s.GetRawString(), nAt) + sBar + CStr(s.GetRawString() + nAt);
}

// --- rows ------------------------------------------------------------------------------

void CStaticServersTab::GetServerAccounts(std::vector<ServerAccountInfo>& rows) {
  // Reads the manager's current state on each call and keeps its order; sorting is left to
  // UpdateServerList.
  rows.clear();
  std::vector<ZemoStaticServer> servers;
  ZmDashListThings(g_zemo_acct_manager, &servers, nullptr);
  for (const ZemoStaticServer& s : servers) {
    // Other kinds of static servers share the same manager list and are left out here.
    if (!IsSftpKey(s.Key)) continue;
    ServerAccountInfo r;
    r.sAccountKey = s.Key;
    // A server without a name of its own is shown by its host, without the port.
    r.sName = s.Name.IsEmpty() ? QzGetServerNoPortOfUrl(s.Conn.m_sUrlA) : s.Name;
    r.sTunnelSetKey = s.TunnelSetKey;
    r.sComment = s.Conn.m_sCommentA;
    // Asked anew on each pass, so a terminal that has ended turns the row's button from
    // "Connected" back to "Connect" at the next refresh.
    r.bSshConnected = SshConnected(s.Key);
    rows.push_back(r);
  }
}

// Names and comments are free text, so they are escaped before they become part of the cell's
// markup.
CStr CStaticServersTab::DecorateText(const CStr& sText) {
  return "<span style=\"width:flexy;word-wrap:break-word\">" + ZmDashEscape(sText) + "</span>";
}

// Caption and event name go into the markup unescaped, so callers must pass fixed texts. A null or
// empty image name gives a button with text only.
CStr CStaticServersTab::MakeButtonHTML(const CStr& sCaption, const CStr& sEvent,
                                       const char* pszImage) {
  CStr s = "<span class=\"action_button\" cursor=\"pointer\" onclick=\"" + sEvent + "\">";
  if (pszImage != nullptr && *pszImage != 0)
    s += CStr("<img src=\"const://?name=") + pszImage + "\" width=\"16px\" height=\"16px\"/>";
  return s + sCaption + "</span>";
}

// The first button fires OnStartSSH in both states; for a live terminal StartSSHSession just logs
// and returns.
CStr CStaticServersTab::DecorateRemoteButtons(const ServerAccountInfo& row) {
  return MakeButtonHTML(row.bSshConnected ? "Connected" : "Connect", "OnStartSSH",
                        row.bSshConnected ? "ssh_connected.svg" : "ssh_disconnected.svg") +
         MakeButtonHTML("Explore", "OnStartExplore", "explore-zemo.svg") +
         MakeButtonHTML("Edit", "OnEditSSHConnection", "edit.svg");
}

// Here i is the row's position after sorting, so row 2 gets "tunnelEditBtn2" and "OnSetTunnel2".
// The ids belong to positions, not servers, and can move to another server when the list is
// rebuilt.
CStr CStaticServersTab::MakeTunnelControl(int i, const CStr& sKey) {
  CStr sId;
  sId.Format("%d", i);
  return "<span id=\"tunnelEditBtn" + sId + "\" class=\"mount_button\" onclick=\"OnSetTunnel" +
         sId +
         "\" onmouseevent=\"OnMouseEvent\" cursor=\"pointer\"><span "
         "style=\"width:flexy;word-wrap:break-word;text-align:middle\">" +
         ZmDashEscape(TunnelSetName(sKey)) + "</span></span>";
}

// Does nothing while the data is unchanged, which makes it cheap to call on each GUI update and
// keeps the list from being redrawn without need.
void CStaticServersTab::UpdateServerList() {
  std::vector<ServerAccountInfo> rows;
  GetServerAccounts(rows);
  bool bSame = rows.size() == m_cache.size();
  for (size_t i = 0; bSame && i < rows.size(); i++) bSame = rows[i].IsEqual(m_cache[i]);
  // The row count is checked as well, so that rows emptied elsewhere are filled again although the
  // cached data still matches.
  if (bSame && m_rows.size() == rows.size()) return;
  // Cached before sorting: the next call compares against rows in the manager's order, and a
  // sorted copy would look different each time the two orders differ.
  m_cache = rows;
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ServerAccountInfo& a, const ServerAccountInfo& b) {
                     return ServerAccountInfo::Compare(a, b) < 0;
                   });
  // Has to be read before m_rowKeys is cleared, since the selected id can be turned into a key
  // only through that map.
  const CStr sKeep = GetSelectedAccountKey();
  m_rows.clear();
  m_rowKeys.clear();
  m_nSelectedItem = -1;
  for (size_t i = 0; i < rows.size(); i++) {
    Row r;
    // Each rebuild hands out new ids, so an id kept from the earlier list does not point at a
    // different server now.
    r.nItemId = m_nNextItemId++;
    r.sKey = rows[i].sAccountKey;
    r.cells = {DecorateText(rows[i].sName), DecorateRemoteButtons(rows[i]),
               MakeTunnelControl(static_cast<int>(i), rows[i].sTunnelSetKey),
               DecorateText(rows[i].sComment)};
    m_rowKeys[r.nItemId] = rows[i].sAccountKey;
    // The selection follows the account key, not the position. If the server is gone,
    // m_nSelectedItem stays -1 and nothing is selected.
    if (!sKeep.IsEmpty() && r.sKey == sKeep) m_nSelectedItem = r.nItemId;
    m_rows.push_back(std::move(r));
  }
  SyncList();
}

// Without a selection, or with an id that is no longer in the map, the key is empty; the actions
// on a selected server test for that before doing anything.
CStr CStaticServersTab::GetSelectedAccountKey() const {
  auto it = m_rowKeys.find(m_nSelectedItem);
  return it == m_rowKeys.end() ? CStr() : it->second;
}

// --- the menu ----------------------------------------------------------------------------

CStr CStaticServersTab::BuildContextMenuMarkup() const {
  // An empty result means there is no server to show a menu for, and ShowContextMenu then opens
  // none.
  const CStr sKey = GetSelectedAccountKey();
  ZemoStaticServer server;
  TavTermErr err;
  CStr sErr;
  if (sKey.IsEmpty() || !g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr))
    return CStr();
  const CStr& K = server.TunnelSetKey;
  bool bStart = false, bStop = false, bChoice = true;
  // Start is offered only when the chosen set runs nowhere. If this server runs it, the choice is
  // locked, and Stop is offered only for a tunnel entry, not when the set belongs to the SSH
  // terminal. If another server runs it, both Start and Stop stay off, but another set can be
  // chosen.
  if (!K.IsEmpty()) {
    TavClientTunnelPtr p = GetClientSideTunnelByTunnelKey(K);
    if (p && p->m_sUrl == sKey) {
      bChoice = false;
      bStop = p->m_nServiceType == kQzTunnelSetSsh;
    } else if (!p) {
      bStart = true;
    }
  }
  // Tunnels of an earlier group of this server still run: they are
  // stopped first (one SSH tunnel entry per server).
  if (GetClientSideTunnel(sKey, kQzTunnelSetSsh)) {
    // Example: set A is chosen while set B still runs for this server. A alone would enable Start;
    // this turns Start off and Stop on, and leaves the choice of set open.
    bStart = false;
    bStop = true;
  }
  auto item = [](const CStr& sEvent, bool bEnabled, bool bMarked, const CStr& sText) {
    return "<p onclick=\"" + sEvent + "\" enabled=\"" + (bEnabled ? "1" : "0") + "\" value=\"" +
           (bMarked ? "1" : "0") + "\">" + sText + "</p>";
  };
  CStr s = item("OnStartTunnels", bStart, false, "Start Tunnels");
  s += item("OnStopTunnels", bStop, false, "Stop Tunnels");
  s += CStr("<p enabled=\"") + (bChoice ? "1" : "0") + "\">Select Tunnels";
  if (bChoice) {
    // The event ends right after the underscore, so the set key cut from it is empty, which stands
    // for no set. The item is disabled when that is already the case.
    s += item("OnServerTunnelSet_", !K.IsEmpty(), K.IsEmpty(), "none");
    std::vector<TavSocketClientTunnelInfoSet> sets;
    ZmDashListThings(g_zemo_acct_manager, nullptr, &sets);
    for (const TavSocketClientTunnelInfoSet& set : sets) {
      // Keys are compared without regard to case. The current set is marked and disabled, so
      // choosing it again cannot cause a needless save.
      const bool bCurrent = set.m_sName.CompareNoCase(K) == 0 && !K.IsEmpty();
      s += item("OnServerTunnelSet_" + set.m_sName, !bCurrent, bCurrent,
                ZmDashEscape(set.m_sDescription));
    }
  }
  s += "</p><hr/>";
  s += item("OnShowSSHOptions", true, false, "SSH options");
  s += "<hr/>";
  s += item("OnRename", true, false, "Rename");
  s += item("OnRemoveServer", true, false, "Remove");
  return s;
}

// The chosen item's event goes through HandleHtmlEvent, so a menu item and a button with the same
// event name run the same code.
void CStaticServersTab::ShowContextMenu(const TavPoint& pt) {
  const CStr sItems = BuildContextMenuMarkup();
  if (sItems.IsEmpty() || m_pDashboard == nullptr) return;
  CTavUIHtmlMenu menu;
  TavTermErr err;
  CStr sErr;
  if (!menu.LoadFromHtml("<html><head></head><body iconsize=16>" + sItems + "</body></html>", err,
                         sErr)) {
    ZmMsgBoxSimple(Parent(), ("parsing menu: " + sErr).GetRawString(), 16);
    return;
  }
  if (QWidget* pWnd = Parent()) {
    // The point is relative to the dashboard window, while the menu is placed in screen
    // coordinates.
    const QPoint at = pWnd->mapToGlobal(QPoint(static_cast<int>(pt.X()), static_cast<int>(pt.Y())));
    menu.ShowAt(TavPoint(at.x(), at.y()), 0, nullptr);
  }
  const CStr sEvent = menu.GetResultEventId();
  if (sEvent.IsEmpty()) return;
  bool bPass = true;
  HandleHtmlEvent(sEvent, nullptr, bPass);
}

// --- actions -------------------------------------------------------------------------------

bool CStaticServersTab::RemoveServer() {
  // Returns true only when the server was deleted and the save was accepted; the caller refreshes
  // the list on true.
  const CStr sKey = GetSelectedAccountKey();
  ZemoStaticServer server;
  TavTermErr err;
  CStr sErr;
  if (sKey.IsEmpty() || !g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr))
    return false;
  // Used when the URL cannot be parsed or names no host. Together with port 22, the standard SSH
  // port, this gives the question something to show for a URL that carries no port.
  CStr sAddress = QzGetServerNoPortOfUrl(server.Conn.m_sUrlA);
  int nPort = 22;
  UrlParts parts;
  TavTermErr errUrl;
  CStr sUrlErr;
  if (TavParseUrl(server.Conn.m_sUrlA, parts, errUrl, sUrlErr)) {
    if (!parts.m_sServer.IsEmpty()) sAddress = parts.m_sServer;
    if (parts.m_nPort > 0) nPort = parts.m_nPort;
  }
  CStr sPort;
  sPort.Format("%d", nPort);
  // The plain text is for the hook; the dialog gets the same facts as an escaped table.
  const CStr sText = "Do you really want to delete Account?\nServer Address: " + sAddress +
                     "\nPort: " + sPort + "\nUser ID: " + server.Conn.m_sUserIdA;
  bool bYes = false;
  if (ConfirmHook()) {
    bYes = ConfirmHook()(sText);
  } else {
    const CStr sExtra = "<table gaps=\"9\"><tr><td>Server Address</td><td>" +
                        ZmDashEscape(sAddress) + "</td></tr><tr><td>Port</td><td>" + sPort +
                        "</td></tr><tr><td>User ID</td><td>" +
                        ZmDashEscape(server.Conn.m_sUserIdA) + "</td></tr></table>";
    CConfirmDialog dlg(CStr(), u"Delete account", u"Do you really want to delete Account?", sExtra);
    // 6 is the dialog's Yes, the same value that StartSSHSession tests for; any other result,
    // closing included, keeps the account.
    bYes = dlg.DoModal(0) == 6;
  }
  if (!bYes) return false;
  // The save runs only if the deletion succeeded, and one message reports whichever step failed.
  if (!g_zemo_acct_manager.DeleteStaticServerByKey(sKey, err, sErr) ||
      !g_zemo_acct_manager.SaveAndSyncInWorker("Remove SSH server", err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "Delete account", sErr);
    return false;
  }
  return true;
}

// Allows one live terminal per server and one user per tunnel set. If the set is taken, the user
// may still connect without tunnels.
void CStaticServersTab::StartSSHSession() {
  const CStr sKey = GetSelectedAccountKey();
  if (sKey.IsEmpty()) return;
  if (SshConnected(sKey)) {
    // The terminal runs: its window is the user's already.
    g_lf.WriteDateLogFmtA("StartSSHSession: the terminal of \"%s\" runs already\n",
                          sKey.GetRawString());
    return;
  }
  ZemoStaticServer server;
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "StartSSHSession", "GetStaticServerByKey: " + sErr);
    return;
  }
  TavSocketClientTunnelInfoSet set;
  CStr K = server.TunnelSetKey;
  if (!K.IsEmpty()) {
    if (!g_zemo_acct_manager.GetTunnelSetByKey(K, set, err, sErr)) {
      ZmDashShowErrorMessage(Parent(), "StartSSHSession", "GetTunnelByKey: " + sErr);
      return;
    }
    // Looks for the set under any server, not just this one: a set in use elsewhere is not started
    // a second time.
    if (GetClientSideTunnelByTunnelKey(K)) {
      const CStr sAsk = "Tunnels " + set.m_sDescription +
                        " is already in use.\nDo you want to connect to the server without "
                        "tunnels?";
      const bool bYes = ConfirmHook() ? ConfirmHook()(sAsk)
                                      : ZmMsgBoxSimple(Parent(), sAsk.GetRawString(), 0x44) == 6;
      if (!bYes) return;
      // Both are cleared: the empty set makes the client start without tunnels, and the empty key
      // keeps the new entry from being registered as a user of the set.
      K.Empty();
      set.Empty();
    }
  }
  // Created before the start because the process object lives inside it. It enters the registry
  // only after success, so a failed start leaves nothing behind.
  auto pEntry = std::make_shared<TavClientSideTunnel>(sKey, kQzTunnelSshTerminal);
  const bool bOk = StartClientHook()
                       ? StartClientHook()(server.Conn, set, pEntry->m_clientProcess, err, sErr)
                       : TavStartSSHClient(server.Conn, set, pEntry->m_clientProcess, err, sErr);
  if (!bOk) {
    ZmDashShowErrorMessage(Parent(), "StartSSHClient failed", sErr);
    return;
  }
  // Set before the entry is added, so that a lookup by tunnel set finds the terminal as the set's
  // user from the first moment.
  pEntry->m_sTunnelSetKey = K;
  QzTunnelAdd(pEntry);
}

// The entry's free callback, also called directly when a start fails. The connection is released
// before the transport it points to. Clearing m_pContext makes a second call do nothing.
void CStaticServersTab::SSHTunnelSetFree(TavClientSideTunnel* pEntry) {
  auto* pHolder = static_cast<CSshTunnelHolder*>(pEntry->m_pContext);
  if (pHolder == nullptr) return;
  pHolder->pConn.reset();
  pHolder->pTransport.reset();
  delete pHolder;
  pEntry->m_pContext = nullptr;
}

// Logs in, opens a session channel, binds each wanted port and then starts the listeners. It
// blocks, so it runs on the worker with the entry's lock held. On failure it leaves what was built
// so far in the entry, and the caller has to free it.
bool CStaticServersTab::InitSSHTunnels(const ZemoStaticServer& server,
                                       const TavSocketClientTunnelInfoSet& set,
                                       TavClientSideTunnel& entry, TavTermErr& err, CStr& sErr) {
  UrlParts parts;
  if (!TavParseUrl(server.Conn.m_sUrlA, parts, err, sErr)) return false;
  // A URL without a port parses to 0 and gets the standard SSH port 22.
  const int nPort = parts.m_nPort != 0 ? parts.m_nPort : 22;
  entry.m_sTunnelSetKey = set.m_sName;
  auto* pHolder = new CSshTunnelHolder;
  // Attached, together with the free function, before the first step that can fail after it, so
  // that each later return leaves a state which SSHTunnelSetFree can clean up.
  entry.m_pContext = pHolder;
  entry.m_pfnFree = &SSHTunnelSetFree;
  TavSSHConnectionOptions opts;
  opts.m_nTimeoutMs = 0;
  opts.m_sUser = server.Conn.m_sUserIdA;
  opts.m_sKeyData = server.Conn.m_sPrivateKeyA;
  // The account has a single stored password; with a private key it unlocks the key, without one
  // it is the login password.
  if (!opts.m_sKeyData.IsEmpty())
    opts.m_sPassphrase = server.Conn.GetPwd();
  else
    opts.m_sPassword = server.Conn.GetPwd();
  // No prompts of its own: the login asks nothing. Not "non-interactive"
  // either, so that a host key seen for the first time (or changed) is
  // asked about through the program's host-key prompts instead of being
  // refused unasked.
  opts.m_bNonInteractive = false;
  const char* pszHome = getenv("HOME");
  if (pszHome == nullptr) {
    err = TavTErr_Failure;
    sErr = "cannot generate hostkeys path: HOME is not set";
    return false;
  }
  CStr sHosts = pszHome;
  // Adds the separator only if it is missing, so a HOME with or without a final slash leads to the
  // same file.
  if (sHosts.IsEmpty() || sHosts[sHosts.GetLength() - 1] != '/') sHosts += "/";
  opts.m_sKnownHostsFile = sHosts + ".zemo/sshhostkeys.txt";
  opts.m_pCallbacks = entry.Callbacks();
  pHolder->pTransport = std::make_unique<SSHTransportImpl>();
  if (!pHolder->pTransport->Connect(parts.m_sServer, nPort, opts, entry.Callbacks(), err, sErr)) {
    pHolder->pTransport.reset();
    return false;
  }
  pHolder->pTransport->SetCallbacks(entry.Callbacks());
  pHolder->pConn = std::make_unique<SSHMultiConnection>(pHolder->pTransport.get());
  // A channel of the transport's shared connection; the tunnel listeners below use that same
  // connection, so one login serves the whole set.
  if (!pHolder->pConn->OpenChannel("session", 65536, 65536, pHolder->nChannel, err, sErr)) {
    sErr = "failed to open session channel: " + sErr;
    return false;
  }
  for (__POSITION* pos = set.m_tunnels.GetStartPosition(); pos != nullptr;) {
    const TavSocketClientTunnelInfo& t = set.m_tunnels.GetNext(pos)->m_value;
    // Disabled entries and SOCKS entries are passed over without a message.
    if (!t.m_bEnabled || t.m_bSocks) continue;
    auto* pListener = new TavSSHTunnelAcceptServer(pHolder->pConn.get(), t, 65536, 65536);
    TavTermErr errBind;
    CStr sBind;
    // Ports are bound one after another before anything is started. One port that cannot be bound
    // ends the whole start, so a set does not run in part.
    if (!pListener->BindToPort(errBind, sBind)) {
      // The name is taken while the listener still exists, since it may come from the listener
      // itself, which is deleted below.
      const CStr sName = t.m_sComment.IsEmpty() ? pListener->GetName() : t.m_sComment;
      sErr = "SSH Tunnel \"" + sName + "\" has not been started: " + sBind;
      err = TavTErr_Failure;
      delete pListener;
      return false;
    }
    // From here on the tree holds the listener and this function no longer deletes it.
    entry.m_serverTree.AddServer(pListener);
  }
  // Reached with no listener when each entry was skipped; that counts as success, and the SSH
  // connection stays open.
  if (entry.m_serverTree.GetServerCount() == 0) return true;
  entry.m_serverTree.m_eServerState = 1;
  return entry.m_serverTree.StartAll(err, sErr);
}

// True means only that the start was handed to the worker; a login or port failure is reported
// later by the completion callback. Everything that can be checked without the network is checked
// first.
bool CStaticServersTab::StartSSHTunnels() {
  const CStr sKey = GetSelectedAccountKey();
  if (sKey.IsEmpty()) return false;
  ZemoStaticServer server;
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "StartSSHTunnels", "GetStaticServerByKey: " + sErr);
    return false;
  }
  // The menu enables Start Tunnels only for a server with a set, so arriving here without one
  // points to a programming error.
  if (server.TunnelSetKey.IsEmpty()) {
    TAV_SOFTASSERT(false);
    return false;
  }
  TavSocketClientTunnelInfoSet set;
  if (!g_zemo_acct_manager.GetTunnelSetByKey(server.TunnelSetKey, set, err, sErr)) {
    // Told as well: the server names a group that is gone.
    ZmDashShowErrorMessage(Parent(), "StartSSHTunnels", "GetTunnelByKey: " + sErr);
    return false;
  }
  // A set may be in use once in the whole program, by a terminal or by tunnels; the message names
  // the server that has it.
  if (TavClientTunnelPtr p = GetClientSideTunnelByTunnelKey(set.m_sName)) {
    ZmDashShowErrorMessage(
        Parent(), "StartSSHTunnels",
        "TunnelSet \"" + set.m_sDescription + "\" is already in use: \"" + p->m_sUrl + "\"");
    return false;
  }
  // A server has room for one tunnel entry, so tunnels of a set chosen earlier have to be stopped
  // before another set can start.
  if (TavClientTunnelPtr p = GetClientSideTunnel(sKey, kQzTunnelSetSsh)) {
    TavSocketClientTunnelInfoSet running;
    TavTermErr e2;
    CStr s2;
    // The running set may have been deleted from the manager since it started; the message then
    // shows its key.
    if (!g_zemo_acct_manager.GetTunnelSetByKey(p->m_sTunnelSetKey, running, e2, s2))
      running.m_sDescription = p->m_sTunnelSetKey;
    ZmDashShowErrorMessage(Parent(), "StartSSHTunnels",
                           "The tunnels \"" + running.m_sDescription +
                               "\" of this server are running: stop them first");
    return false;
  }
  // Counts all entries, disabled ones too; a set with only disabled entries gets past this check.
  if (set.m_tunnels.GetCount() == 0) {
    ZmDashShowErrorMessage(Parent(), "StartSSHTunnels",
                           "Empty TunnelSet \"" + set.m_sDescription + "\"");
    return false;
  }
  // Registered at once, so that the set counts as used while it opens.
  auto pEntry = std::make_shared<TavClientSideTunnel>(sKey, kQzTunnelSetSsh);
  pEntry->m_sTunnelSetKey = set.m_sName;
  QzTunnelAdd(pEntry);
  // Made on first use and kept, so that Outstanding counts overlapping starts for different
  // servers together.
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  if (m_pDashboard != nullptr && m_pDashboard->GetElementById(Id("progress")) != nullptr)
    m_pDashboard->SetVisible(Id("progress"), true);
  // The worker gets its own copies of server and set, so later edits in the account manager do not
  // reach it. Both callbacks share the entry, which therefore lives until the second one is done.
  m_pAsync->Run(
      [server, set, pEntry](TavTermErr& e, CStr& s) {
        // Held for the whole opening, login included, so code that takes the same lock waits until
        // the start has succeeded or failed.
        QzCritSecLock hold(pEntry->m_Lock, "StartSSHTunnels");
        return InitSSHTunnels(server, set, *pEntry, e, s);
      },
      [this, pEntry, server, set](bool bOk, TavTermErr, const CStr& s) {
        // This action still counts as outstanding during its own callback, so more than 1 means
        // that another start is running and the progress text has to stay.
        if (m_pDashboard != nullptr && m_pDashboard->GetElementById(Id("progress")) != nullptr)
          m_pDashboard->SetVisible(Id("progress"), Outstanding() > 1);
        if (bOk) {
          g_lf.WriteDateLogFmtA("SSH tunnels \"%s\" started for \"%s\"\n",
                                set.m_sDescription.GetRawString(), server.Key.GetRawString());
          return;
        }
        g_lf.WriteDateLogFmtA("InitSSHTunnels failed: %s\n", s.GetRawString());
        // The user may have stopped these tunnels and started new ones while the login was
        // running. Closing by server key would then hit the newer entry, so it is done only while
        // the registered entry is this one.
        if (GetClientSideTunnel(server.Key, kQzTunnelSetSsh) == pEntry) {
          CloseClientSideTunnel(server.Key, kQzTunnelSetSsh);
        } else {
          // No longer the registered entry, so nobody else will clean it up: listeners first,
          // because they use the connection that is freed next.
          pEntry->StopServers("InitSSHTunnels failed");
          SSHTunnelSetFree(pEntry.get());
        }
        ZmDashShowErrorMessage(Parent(), "StartSSHTunnels", s);
      });
  return true;
}

// Closes only the tunnel entry; a terminal open for the same server keeps running, along with
// tunnels of its own.
void CStaticServersTab::StopSSHTunnels() {
  const CStr sKey = GetSelectedAccountKey();
  if (sKey.IsEmpty()) return;
  if (CloseClientSideTunnel(sKey, kQzTunnelSetSsh))
    g_lf.WriteDateLogFmtA("SSH tunnels for \"%s\" stopped\n", sKey.GetRawString());
}

// An empty sSetKey takes the server's set away. The choice applies to the next start and does not
// touch tunnels that already run.
void CStaticServersTab::OnServerTunnelSet(const CStr& sSetKey) {
  const CStr sKey = GetSelectedAccountKey();
  if (sKey.IsEmpty()) return;
  g_lf.WriteDateLogFmtA(
      "CStaticServersTab::OnServerTunnelSet: selected: ssh_server=%s TunnelSetId=%s\n",
      sKey.GetRawString(), sSetKey.GetRawString());
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.UpdateStaticServerTunnelSet(sKey, sSetKey, err, sErr)) {
    g_lf.WriteDateLogFmtA("OnServerTunnelSet: ERR %s\n", sErr.GetRawString());
    ZmDashShowErrorMessage(Parent(), "ZEMO Error", sErr);
    return;
  }
  // The list reads the manager's memory, so the new choice shows at once, without waiting for the
  // save.
  UpdateServerList();
  if (!g_zemo_acct_manager.SaveAndSyncInWorker("Rename Account", err, sErr))
    g_lf.WriteDateLogFmtA("OnServerTunnelSet: Cannot Save: %s\n", sErr.GetRawString());
}

void CStaticServersTab::OnRename() {
  g_lf.WriteDateLogA("Dashboard -> SSH Servers: context menu item selected: \"Rename\"\n");
  const CStr sKey = GetSelectedAccountKey();
  ZemoStaticServer server;
  TavTermErr err;
  CStr sErr;
  if (sKey.IsEmpty() || !g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr)) return;
  // The prompt starts with the name the row shows, which is the host for an unnamed server.
  const CStr sCurrent =
      server.Name.IsEmpty() ? QzGetServerNoPortOfUrl(server.Conn.m_sUrlA) : server.Name;
  CStr sNew;
  if (RenameHook()) {
    if (!RenameHook()(sCurrent, sNew)) return;
  } else {
    const QString q = QString::fromUtf8(sCurrent.GetRawString());
    const TAV::CStringT<char16_t> sInit(reinterpret_cast<const char16_t*>(q.utf16()));
    CItemNameDialog dlg("rename", u"Rename " + sInit, sInit, CTavSet<CStr>(), u"Enter new name",
                        u"Rename");
    // Any result but 1 counts as cancelled.
    if (dlg.DoModal(0) != 1) return;
    sNew = QString::fromUtf16(dlg.m_sResult.GetRawString()).toUtf8().constData();
  }
  // An unchanged name ends here. For an unnamed server this also avoids storing the host as its
  // name.
  if (sNew == sCurrent) return;
  if (!g_zemo_acct_manager.RenameStaticServer(sKey, sNew, err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "Cannot rename account", sErr);
    return;
  }
  // The new name is already in the manager and reaches the row at the next UpdateGUI; a failed
  // save is only logged.
  if (!g_zemo_acct_manager.SaveAndSyncInWorker("Rename Account", err, sErr))
    g_lf.WriteDateLogFmtA("GUI Cannot Save: %s\n", sErr.GetRawString());
}

void CStaticServersTab::OnShowSSHOptions() {
  const CStr sKey = GetSelectedAccountKey();
  if (sKey.IsEmpty()) return;
  ZemoStaticServer server;
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "OnShowSSHOptions", "GetStaticServerByKey: " + sErr);
    return;
  }
  if (!ShowSSHOptions(server.Conn, 0, err, sErr))
    ZmDashShowErrorMessage(Parent(), "OpenSSHOptions failed", sErr);
}

// --- add, edit, explore ---------------------------------------------------------------

void CStaticServersTab::SetEditDialogHook(EditDialogFn fn) { EditDialogHook() = std::move(fn); }

namespace {

// All edit dialogs of the tab pass through here; the callers take 1 as accepted and anything else
// as cancelled.
int RunEditDialog(CEditAccountDialog& dlg) {
  if (EditDialogHook()) return EditDialogHook()(dlg);
  return dlg.DoModal(0);
}

CStr Utf8Of(const TAV::CStringT<char16_t>& s) {
  return CStr(QString::fromUtf16(s.GetRawString(), s.GetLength()).toUtf8().constData());
}

}  // namespace

void CStaticServersTab::AddServer() {
  CEditAccountDialog dlg("account", nullptr);
  // Gives the dialog the scheme to start from. It also matters for the list, which shows only keys
  // that begin with it.
  dlg.m_conn.m_sUrlA = "sftp://";
  // The scheme needs a registered file system; without one no dialog is opened.
  if (FileSysLib::GetFsInfoByUrl(dlg.m_conn.m_sUrlA) == nullptr) {
    TAV_SOFTASSERT(false);
    return;
  }
  dlg.SetWindowTitleA("SSH Server Settings");
  if (RunEditDialog(dlg) != 1) return;
  // The address entered in the dialog becomes the account key under which the server is found from
  // now on.
  const CStr sKey = dlg.m_conn.m_sUrlA;
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.AddNewStaticServer(sKey, dlg.m_conn, Utf8Of(dlg.m_sHomeFolder), err,
                                              sErr)) {
    ZmDashShowErrorMessage(Parent(), "Cannot create new account", sErr);
    return;
  }
  if (!g_zemo_acct_manager.SaveAndSyncInWorker("Add SSH server", err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "Cannot save AccountManager", sErr);
    return;
  }
  UpdateServerList();
}

void CStaticServersTab::EditConnectionSettings() {
  const CStr sKey = GetSelectedAccountKey();
  if (sKey.IsEmpty()) return;
  QzFolderCoords coords;
  coords.sAcctKeyA = sKey;
  TavTermErr err;
  CStr sErr;
  ZemoStaticServer server;
  // Two lookups, because they supply different parts: coords brings the connection and account
  // name, server brings the home folder.
  if (!g_zemo_acct_manager.ResolveStaticServer(coords, err, sErr) ||
      !g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "ResolveConnAM failed", sErr);
    return;
  }
  CEditAccountDialog dlg("account", nullptr);
  dlg.m_conn = coords.conn;
  dlg.m_sAcctKey = sKey;
  const QString qHome = QString::fromUtf8(server.HomePath.GetRawString());
  dlg.m_sHomeFolder = reinterpret_cast<const char16_t*>(qHome.utf16());
  const QString qName = QString::fromUtf8(coords.sAcctNameA.GetRawString());
  dlg.m_sAcctName = reinterpret_cast<const char16_t*>(qName.utf16());
  dlg.SetWindowTitleA(sKey.GetRawString());
  if (RunEditDialog(dlg) != 1) return;
  // Nothing is written to the manager before the dialog is accepted, as it works on its own copy
  // of the connection.
  if (!g_zemo_acct_manager.UpdateStaticServer(dlg.m_sAcctKey, dlg.m_conn,
                                              Utf8Of(dlg.m_sHomeFolder), err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "Cannot update account", sErr);
    return;
  }
  if (!g_zemo_acct_manager.SaveAndSyncInWorker("Update SSH server account", err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "Cannot save accounts", sErr);
    return;
  }
  UpdateServerList();
}

void CStaticServersTab::StartExplore() {
  const CStr sKey = GetSelectedAccountKey();
  if (sKey.IsEmpty()) return;
  QzFolderConnOptsFileList location;
  location.m_fc.sAcctKeyA = sKey;
  TavTermErr err;
  CStr sErr;
  ZemoStaticServer server;
  if (!g_zemo_acct_manager.ResolveStaticServer(location.m_fc, err, sErr) ||
      !g_zemo_acct_manager.GetStaticServerByKey(sKey, server, err, sErr)) {
    ZmDashShowErrorMessage(Parent(), "ResolveConnAM failed", sErr);
    return;
  }
  // The explorer opens in the folder stored as the server's home path.
  location.m_fc.sServerDirA = server.HomePath;
  pid_t pid = 0;
  if (!ZmDashLaunchExplorer(location, pid, err, sErr)) {
    g_lf.WriteDateLogFmtA("LaunchZemoExplorerWithParam(sExplorerParam, ...) failed, sErr='%s'\n",
                          sErr.GetRawString());
    ZmDashShowErrorMessage(Parent(), "ZEMO Error", sErr);
  }
}

// Starts the explorer as a separate process and returns without waiting for it; on success pid is
// set and remembered for reaping.
bool ZmDashLaunchExplorer(const QzFolderConnOptsFileList& location, pid_t& pid, TavTermErr& err,
                          CStr& sErr) {
  // Clears finished explorers at each launch, so the list of pids stays short even if no GUI
  // update has run in between.
  ZmDashReapExplorers();
  const CStr sExe = ZmCompanionProgramPath("zemo-explorer");
  if (sExe.IsEmpty()) {
    err = static_cast<TavErrType>(6);
    sErr = "The ZEMO Explorer (zemo-explorer) is not installed next to the client nor on PATH";
    return false;
  }
  // The text form names the folder only (account key and folder); the
  // connection with its in-memory secrets goes on the pipe, the child's
  // alone.
  QzConnectInfo conn = location.m_fc.conn;
  // Set on a copy, so the caller's connection does not keep the permission to write its tokens out
  // in plain form.
  conn.m_nonper.m_bExportPlainTokens = true;
  CStr sHanded;
  {
    TavStrStream stream(sHanded);
    // The stream has to be closed before sHanded is used, so that everything written has reached
    // the string. Any failure ends the launch before a process exists.
    if (!stream.Open(false, err, sErr) || !conn.PutTic(stream, err, sErr) ||
        !stream.Close(err, sErr))
      return false;
  }
  // A command line can be read by other processes, so it carries only the location and the number
  // of the descriptor, 3, from which the child reads the connection.
  const std::vector<std::string> args = {std::string("/conn=") + location.ToStr().GetRawString(),
                                         "/secret-fd=3"};
  if (!TavStartWithSecrets(sExe.GetRawString(), args, sHanded, pid, err, sErr)) {
    return false;
  }
  g_lf.WriteDateLogFmtA("ZmDashLaunchExplorer: started %s (pid %d)\n", sExe.GetRawString(),
                        static_cast<int>(pid));
  // Taken only for the insertion; the process start above runs without the lock.
  std::lock_guard<std::mutex> hold(g_explorersLock);
  g_explorers.push_back(pid);
  return true;
}

// An ended child stays a zombie until its parent waits for it, so each recorded pid is polled
// here.
void ZmDashReapExplorers() {
  std::lock_guard<std::mutex> hold(g_explorersLock);
  for (auto it = g_explorers.begin(); it != g_explorers.end();) {
    int st = 0;
    // WNOHANG returns 0 at once for a child that still runs, so the GUI thread is not held up.
    const pid_t r = waitpid(*it, &st, WNOHANG);
    // Ended children are dropped, and so are pids that waitpid rejects, which would otherwise be
    // polled forever. erase returns the next element, so only the other branch moves the iterator
    // on.
    if (r == *it || r < 0)
      it = g_explorers.erase(it);
    else
      ++it;
  }
}

// --- the tab -----------------------------------------------------------------------------------

void CStaticServersTab::EnableControls() {
  // The element is looked up first because the page may not have been loaded yet.
  if (m_pDashboard != nullptr && m_pDashboard->GetElementById(Id("remove-server")) != nullptr)
    m_pDashboard->SetEnabled(Id("remove-server"), !GetSelectedAccountKey().IsEmpty());
}

void CStaticServersTab::UpdateLayout() {
  const bool bSigned = CDashboardServersTab::IsProductSignedIn(m_pDashboard, m_nProduct);
  // 1 stands for signed in and 2 for signed out. UpdateGUI compares this with the current state,
  // and 0 matches neither.
  m_nLayoutState = bSigned ? 1 : 2;
  CDashboardServersTab::ShowSignInLayout(*this, bSigned);
  if (m_pListView != nullptr) m_pListView->Relayout();
}

void CStaticServersTab::UpdateGUI() {
  // The layout is redone only when the sign-in state has changed or was reset to 0, not on each
  // update.
  if ((CDashboardServersTab::IsProductSignedIn(m_pDashboard, m_nProduct) ? 1 : 2) != m_nLayoutState)
    UpdateLayout();
  UpdateServerList();
  ZmDashReapExplorers();
}

// Receives the events of the page and the choices of the context menu, where pEvent is null. For
// an event without a branch here, bPassOn is set back to true and the base class decides.
void CStaticServersTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sEvent == "OnActivate") {
    // The base class handles activation before the list is filled and the layout is set.
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    bPassOn = false;
    m_bUpdates = true;
    UpdateServerList();
    if (m_pDashboard != nullptr && m_pDashboard->GetElementById(Id("remove-server")) != nullptr)
      m_pDashboard->SetEnabled(Id("remove-server"), false);
    // Tunnels may still be opening from an earlier visit to the tab, so the progress text follows
    // the actual count.
    if (m_pDashboard != nullptr && m_pDashboard->GetElementById(Id("progress")) != nullptr)
      m_pDashboard->SetVisible(Id("progress"), Outstanding() > 0);
    UpdateLayout();
    return;
  }
  if (sEvent == "OnDeactivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    bPassOn = false;
    m_bUpdates = false;
    if (m_pListView != nullptr) m_pListView->Relayout();
    return;
  }
  // While another tab is active, events are ignored and bPassOn keeps the caller's value.
  if (!m_bActive) return;
  bPassOn = false;
  if (sEvent == "OnRemoveServer") {
    if (RemoveServer()) UpdateServerList();
  } else if (sEvent == "OnStartSSH") {
    StartSSHSession();
  } else if (sEvent == "OnStartTunnels") {
    StartSSHTunnels();
  } else if (sEvent == "OnStopTunnels") {
    StopSSHTunnels();
  } else if (sEvent.Left(18) == "OnServerTunnelSet_") {
    // The prefix is 18 characters long and the rest is the set key; for the item "none" nothing is
    // left, which removes the set.
    OnServerTunnelSet(sEvent.Mid(18));
  } else if (sEvent == "OnShowSSHOptions") {
    OnShowSSHOptions();
  } else if (sEvent == "OnRename") {
    OnRename();
  } else if (sEvent == "OnAddServer") {
    AddServer();
  } else if (sEvent == "OnEditSSHConnection") {
    EditConnectionSettings();
  } else if (sEvent == "OnStartExplore") {
    StartExplore();
  } else {
    bPassOn = true;
    // Resetting to 0 makes the next UpdateGUI lay the tab out again, even if the sign-in state
    // comes out the same as before.
    if (sEvent == Id("OnFix")) m_nLayoutState = 0;
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
  }
}
