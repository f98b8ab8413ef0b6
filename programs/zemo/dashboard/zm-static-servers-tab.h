// zm-static-servers-tab.h: `CStaticServersTab`, the dashboard tab "SSH
// Servers" ("ssh_servers"): the servers added by hand whose key begins
// with "sftp://", one row per server in name order: its name (the host
// when it has none), the SSH button ("Connect", or "Connected" while its
// terminal runs), the tunnel group chosen for it and its comment. The menu
// starts and stops the group's tunnels over an SSH connection of the
// client's own, chooses the group, opens the terminal's options, renames
// and removes the server; "Remove" ("ssh_servers_remove-server") asks
// first with the address, port and user shown.
//
// The SSH tunnels open on the tab's asynchronous actions: the connection,
// its host-key question (zm-host-key-dlg.h, asked on the GUI thread while
// the worker waits) and the login never hold the window. A tunnel whose
// port cannot be bound fails the whole start, and nothing of it stays.
// Started tunnels and terminals outlive the tab and the window.
//
// The rows are collected from the store on every tick while the tab is
// shown; the list is rebuilt only when they changed.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "portable/files/tav-process.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-dashboard.h"

class CEditAccountDialog;
class CHtmlListAsyncActions;
class QzFolderConnOptsFileList;
class TavClientSideTunnel;

// Starts the explorer (`zemo-explorer`) on `location`: its command line
// has "/conn=" with the coordinates' text form (the account key and the
// folder, no connection) and "/secret-fd=3"; the connection's record
// with its secrets (password, tokens, key) is written on the child's
// descriptor 3, never on the command line, where every user of the
// computer reads it. The started programs are reaped on the dashboard's
// ticks (`ZmDashReapExplorers`).
bool ZmDashLaunchExplorer(const QzFolderConnOptsFileList& location, pid_t& pid, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
void ZmDashReapExplorers();

class CStaticServersTab : public CDashboardRowsTab {
 public:
  struct ServerAccountInfo {
    CStr sAccountKey, sName, sTunnelSetKey, sComment;
    bool bSshConnected = false;
    bool IsEqual(const ServerAccountInfo& o) const;
    static int Compare(const ServerAccountInfo& a, const ServerAccountInfo& b);
  };

  explicit CStaticServersTab(CZemoDashboardDlg* pDashboard);
  ~CStaticServersTab() override;

  CStr GetContent() override;
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void EnableControls() override;
  void UpdateGUI() override;
  bool IsUpdateEnabled() const override { return m_bUpdates; }
  void ShowContextMenu(const TavPoint& pt) override;

  void UpdateServerList();
  static void GetServerAccounts(std::vector<ServerAccountInfo>& rows);
  CStr GetSelectedAccountKey() const;
  // The menu of the selected server (empty when none).
  CStr BuildContextMenuMarkup() const;
  bool RemoveServer();
  void StartSSHSession();
  // False when nothing was started (a refusal is told).
  bool StartSSHTunnels();
  void StopSSHTunnels();
  void OnServerTunnelSet(const CStr& sSetKey);
  void OnRename();
  void OnShowSSHOptions();
  // "OnAddServer": the connection dialog on the SFTP form, then the new
  // server stored under its URL; "OnEditSSHConnection": the selected
  // server's connection in the dialog, stored back on Save.
  void AddServer();
  void EditConnectionSettings();
  // "OnStartExplore": the explorer on the server's home folder. The
  // connection's secrets go on the explorer's descriptor 3
  // (`ZmDashLaunchExplorer`), never on its command line.
  void StartExplore();
  int Outstanding() const;

  static CStr DecorateText(const CStr& sText);
  static CStr MakeButtonHTML(const CStr& sCaption, const CStr& sEvent, const char* pszImage);
  static CStr DecorateRemoteButtons(const ServerAccountInfo& row);
  static CStr MakeTunnelControl(int i, const CStr& sKey);
  // Fills the registry entry (kind 5) and opens its SSH connection and
  // listeners (see the top of this file).
  static bool InitSSHTunnels(const ZemoStaticServer& server,
                             const TavSocketClientTunnelInfoSet& set, TavClientSideTunnel& entry,
                             TavTermErr& err, CStr& sErr);
  static void SSHTunnelSetFree(TavClientSideTunnel* pEntry);

  // Seams: the confirmation of a removal (true: Yes), the new name (false:
  // cancelled), the terminal's start.
  static void SetConfirmHook(std::function<bool(const CStr& sText)> fn);
  static void SetRenameHook(std::function<bool(const CStr& sCurrent, CStr& sNew)> fn);
  using StartClientFn =
      std::function<bool(const QzConnectInfo& ci, const TavSocketClientTunnelInfoSet& set,
                         CTavProcessHandle& process, TavTermErr& err, CStr& sErr)>;
  static void SetStartClientHook(StartClientFn fn);
  // Runs the connection dialog (configured and titled); its result (1:
  // saved). Default: `DoModal` over the dashboard window.
  using EditDialogFn = std::function<int(CEditAccountDialog& dlg)>;
  static void SetEditDialogHook(EditDialogFn fn);

 private:
  void UpdateLayout();
  QWidget* Parent() const;

  bool m_bUpdates = false;
  int m_nLayoutState = 0;
  std::vector<ServerAccountInfo> m_cache;  // as last shown, in the store's order
  std::map<int, CStr> m_rowKeys;           // item id -> server key
  std::unique_ptr<CHtmlListAsyncActions> m_pAsync;
};
