// zm-tunnels-tab.h: `CTunnelsTab`, the dashboard tab "Tunnels"
// ("tunnels"): the tunnel sets of the account manager
// (`g_zemo_acct_manager`), one row per set in name order (letter case
// ignored): its name, its tunnels one a line, and where it runs now ("Used
// in:" and the computer or SSH server) with an "Edit" button ("OnEdit").
// "Add" ("tunnels_add-tunnel", "OnAddTunnel") and "Remove"
// ("tunnels_remove-tunnel", "OnRemoveTunnel", enabled while a row is
// selected) stand above the list. Adding and editing run the tunnel group
// dialog (zm-tunnel-group-dlg.h); the store is saved and synchronised
// after each change. Removing asks nothing, and tunnels of a removed set
// that run go on running.
//
// The list is rebuilt only when the store changed (its things time and
// generation) since the last rebuild, when the tab is shown and after a
// change made here.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <map>

#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-dashboard.h"

class CTavTunnelGroupDialog;

class CTunnelsTab : public CDashboardRowsTab {
 public:
  explicit CTunnelsTab(CZemoDashboardDlg* pDashboard);

  CStr GetContent() override;
  void HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) override;
  void EnableControls() override;
  void UpdateGUI() override;
  bool IsUpdateEnabled() const override { return m_bUpdates; }

  void UpdateTunnelList();
  bool AddNewTunnel(TavTermErr& err, CStr& sErr);
  bool RemoveTunnel(TavTermErr& err, CStr& sErr);
  void UpdateTunnel();
  void OnRemoveTunnel();
  CStr GetSelectedTunnelKey() const;
  static int CompareTunnelSet(const TavSocketClientTunnelInfoSet& a,
                              const TavSocketClientTunnelInfoSet& b);
  static CStr DecorateText(const CStr& sText);
  static CStr MakeActionButton(const CStr& sCaption, const CStr& sEvent);
  // The third cell's text: "Used in: " and where the set of the key runs,
  // or empty.
  static CStr WhereRunning(const CStr& sSetKey);
  // The list is rebuilt at the next refresh.
  void ForceRebuild() { m_shown = ZmThingsVersionForced(); }

  // Tests: runs the dialog instead of `DoModal` (its result); null
  // restores the modal run.
  static void SetDialogHook(std::function<int(CTavTunnelGroupDialog&)> fn);
  static int RunGroupDialog(CTavTunnelGroupDialog& dlg, CZemoDashboardDlg* pDashboard);

 private:
  void UpdateLayout();
  bool Save(const char* pszReason);

  ZmThingsVersion m_shown;
  bool m_bUpdates = false;
  int m_nLayoutState = 0;         // 0 not laid out, 1 signed in, 2 not
  std::map<int, CStr> m_rowKeys;  // item id -> set key
};
