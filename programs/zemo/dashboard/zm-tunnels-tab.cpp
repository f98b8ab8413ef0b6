// zm-tunnels-tab.cpp: the tunnels tab (see zm-tunnels-tab.h).
#include "programs/zemo/dashboard/zm-tunnels-tab.h"

#include <algorithm>
#include <vector>

#include "mounter/zm-mounted-servers.h"
#include "portable/core/tav-ctype.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dashboard/zm-tunnel-group-dlg.h"
#include "qztp/qz-client-tunnels.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

namespace {

std::function<int(CTavTunnelGroupDialog&)>& DialogHook() {
  static std::function<int(CTavTunnelGroupDialog&)> s_fn;
  return s_fn;
}

QWidget* Parent(CZemoDashboardDlg* p) { return p != nullptr ? p->GetWindow() : nullptr; }

}  // namespace

void CTunnelsTab::SetDialogHook(std::function<int(CTavTunnelGroupDialog&)> fn) {
  DialogHook() = std::move(fn);
}

int CTunnelsTab::RunGroupDialog(CTavTunnelGroupDialog& dlg, CZemoDashboardDlg* pDashboard) {
  if (DialogHook()) return DialogHook()(dlg);
  (void)pDashboard;
  return dlg.DoModal(0);
}

CTunnelsTab::CTunnelsTab(CZemoDashboardDlg* pDashboard)
    : CDashboardRowsTab(pDashboard, "tunnels", "Tunnels", "Tunnels",
                        "These are your tunnels where you can establish connections between "
                        "client and server",
                        1) {
  // With ids, so that their widths are saved apart.
  m_columns = {{"name", "Name", 100, 20},
               {"description", "Description", 400, 20},
               {"comment", "Comment", 300, 20}};
}

CStr CTunnelsTab::GetContent() {
  CStr s = CZemoDashboardTab::GetContent();
  const CStr sBar =
      "<tr><td><table gaps=\"6\"><tr>"
      "<td><button id=\"" +
      Id("add-tunnel") +
      "\" onclick=\"OnAddTunnel\" tooltiptext=\"Click to add new Tunnel group\">Add</button></td>"
      "<td><button id=\"" +
      Id("remove-tunnel") +
      "\" onclick=\"OnRemoveTunnel\" tooltiptext=\"Click to remove Tunnel group\">Remove</button>"
      "</td>"
      "</tr></table></td></tr>\n";
  const int nAt = s.Find(CStr("<tr><td id=\"") + Id("error") + "\"");
  return nAt < 0 ? s + sBar : CStr(s.GetRawString(), nAt) + sBar + CStr(s.GetRawString() + nAt);
}

int CTunnelsTab::CompareTunnelSet(const TavSocketClientTunnelInfoSet& a,
                                  const TavSocketClientTunnelInfoSet& b) {
  return tav_stricmp(a.m_sDescription.GetRawString(), b.m_sDescription.GetRawString());
}

CStr CTunnelsTab::DecorateText(const CStr& sText) {
  return "<span style=\"width:flexy;word-wrap:break-word\">" + sText + "</span>";
}

CStr CTunnelsTab::MakeActionButton(const CStr& sCaption, const CStr& sEvent) {
  return "<span class=\"explore_button\" style=\"min-width:80px;text-align:middle\" "
         "cursor=\"pointer\" onclick=\"" +
         sEvent +
         "\"><img src=\"const://?name=" + (TavIsDarkTheme() ? "edit_dark.svg" : "edit.svg") +
         "\" width=\"16px\" height=\"16px\"/>" + sCaption + "</span>";
}

CStr CTunnelsTab::WhereRunning(const CStr& sSetKey) {
  TavClientTunnelPtr p = GetClientSideTunnelByTunnelKey(sSetKey);
  if (!p) return CStr();
  CStr sWhere;
  switch (p->m_nServiceType) {
    case kQzTunnelSetQztp: {
      ZemoMountPoint* pMp = nullptr;
      ZemoMountedServer* pServer = nullptr;
      if (ZemoFindMountPointOrServer(p->m_sUrl, &pMp, &pServer) && pServer != nullptr) {
        sWhere = pServer->m_sName;
        const int nDot = sWhere.Find('.');
        if (nDot >= 0) sWhere = sWhere.Left(nDot);
      } else {
        sWhere = p->m_sUrl;
      }
      break;
    }
    case kQzTunnelSetSsh:
    case kQzTunnelSshTerminal: {
      ZemoStaticServer server;
      TavTermErr err;
      CStr sErr;
      if (g_zemo_acct_manager.GetStaticServerByKey(p->m_sUrl, server, err, sErr))
        sWhere = server.Name.IsEmpty() ? QzGetServerNoPortOfUrl(p->m_sUrl) : server.Name;
      else
        sWhere = p->m_sUrl;
      break;
    }
    default:
      sWhere = p->m_sUrl;
  }
  return "Used in: " + sWhere;
}

void CTunnelsTab::UpdateTunnelList() {
  const ZmThingsVersion now = ZmThingsVersionOf(g_zemo_acct_manager);
  if (now == m_shown) return;
  m_shown = now;
  m_rows.clear();
  m_rowKeys.clear();
  m_nSelectedItem = -1;
  std::vector<TavSocketClientTunnelInfoSet> sets;
  ZmDashListThings(g_zemo_acct_manager, nullptr, &sets);
  std::stable_sort(
      sets.begin(), sets.end(),
      [](const TavSocketClientTunnelInfoSet& a, const TavSocketClientTunnelInfoSet& b) {
        return CompareTunnelSet(a, b) < 0;
      });
  for (const TavSocketClientTunnelInfoSet& set : sets) {
    CStr sText = ZmDashEscape(set.StrA(false));
    CStr sLines;
    for (int i = 0; i < sText.GetLength(); i++) {
      if (sText[i] == '\n')
        sLines += "<br>";
      else
        sLines += sText[i];
    }
    Row r;
    r.nItemId = m_nNextItemId++;
    r.sKey = set.m_sName;
    r.cells.push_back(DecorateText(ZmDashEscape(set.m_sDescription)));
    r.cells.push_back(DecorateText(sLines));
    const CStr sWhere = WhereRunning(set.m_sName);
    r.cells.push_back(DecorateText(ZmDashEscape(sWhere)) + MakeActionButton("Edit", "OnEdit"));
    m_rowKeys[r.nItemId] = set.m_sName;
    m_rows.push_back(std::move(r));
  }
  SyncList();
}

CStr CTunnelsTab::GetSelectedTunnelKey() const {
  auto it = m_rowKeys.find(m_nSelectedItem);
  return it == m_rowKeys.end() ? CStr() : it->second;
}

bool CTunnelsTab::Save(const char* pszReason) {
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.SaveAndSyncInWorker(pszReason, err, sErr)) {
    ZmDashShowErrorMessage(Parent(m_pDashboard), "Tunnels", sErr);
    return false;
  }
  ForceRebuild();
  return true;
}

bool CTunnelsTab::AddNewTunnel(TavTermErr& err, CStr& sErr) {
  g_lf.WriteDateLogA("Dashboard -> Tunnels: button pushed: \"Add\"\n");
  TavSocketClientTunnelInfoSet set;
  set.m_sDescription = "(enter)";
  CTavTunnelGroupDialog dlg(set);
  if (RunGroupDialog(dlg, m_pDashboard) != 1) return true;
  TavSocketClientTunnelInfoSet edited = dlg.Group();
  if (!g_zemo_acct_manager.AddNewTunnelSet(edited.m_sName, edited, err, sErr)) {
    ZmDashShowErrorMessage(Parent(m_pDashboard), "Tunnels", sErr);
    return false;
  }
  return Save("AddNewTunnel");
}

bool CTunnelsTab::RemoveTunnel(TavTermErr& err, CStr& sErr) {
  const CStr sKey = GetSelectedTunnelKey();
  if (sKey.IsEmpty()) return false;
  g_lf.WriteDateLogFmtA("Dashboard -> Tunnels: remove \"%s\"\n", sKey.GetRawString());
  if (!g_zemo_acct_manager.DeleteTunnelSetByKey(sKey, err, sErr)) {
    ZmDashShowErrorMessage(Parent(m_pDashboard), "Tunnels", sErr);
    return false;
  }
  return Save("Remove Tunnel");
}

void CTunnelsTab::OnRemoveTunnel() {
  TavTermErr err;
  CStr sErr;
  if (RemoveTunnel(err, sErr)) UpdateTunnelList();
}

void CTunnelsTab::UpdateTunnel() {
  const CStr sKey = GetSelectedTunnelKey();
  if (sKey.IsEmpty()) return;
  TavSocketClientTunnelInfoSet set;
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.GetTunnelSetByKey(sKey, set, err, sErr)) return;
  CTavTunnelGroupDialog dlg(set);
  if (RunGroupDialog(dlg, m_pDashboard) != 1) return;
  const TavSocketClientTunnelInfoSet& edited = dlg.Group();
  if (!g_zemo_acct_manager.UpdateTunnelSetByKey(edited.m_sName, edited, err, sErr)) {
    ZmDashShowErrorMessage(Parent(m_pDashboard), "Tunnels", sErr);
    return;
  }
  Save("UpdateTunnel");
}

void CTunnelsTab::EnableControls() {
  if (m_pDashboard != nullptr && m_pDashboard->GetElementById(Id("remove-tunnel")) != nullptr)
    m_pDashboard->SetEnabled(Id("remove-tunnel"), !GetSelectedTunnelKey().IsEmpty());
}

void CTunnelsTab::UpdateLayout() {
  const bool bSigned = CDashboardServersTab::IsProductSignedIn(m_pDashboard, m_nProduct);
  m_nLayoutState = bSigned ? 1 : 2;
  CDashboardServersTab::ShowSignInLayout(*this, bSigned);
  if (m_pListView != nullptr) m_pListView->Relayout();
}

void CTunnelsTab::UpdateGUI() {
  const int nState = CDashboardServersTab::IsProductSignedIn(m_pDashboard, m_nProduct) ? 1 : 2;
  if (nState != m_nLayoutState) UpdateLayout();
  UpdateTunnelList();
}

void CTunnelsTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (sEvent == "OnActivate") {
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    bPassOn = false;
    ForceRebuild();
    m_bUpdates = true;
    UpdateTunnelList();
    if (m_pDashboard != nullptr && m_pDashboard->GetElementById(Id("remove-tunnel")) != nullptr)
      m_pDashboard->SetEnabled(Id("remove-tunnel"), false);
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
  if (!m_bActive) return;  // the row and toolbar events are those of the tab shown
  TavTermErr err;
  CStr sErr;
  if (sEvent == "OnAddTunnel") {
    bPassOn = false;
    AddNewTunnel(err, sErr);
  } else if (sEvent == "OnRemoveTunnel") {
    bPassOn = false;
    OnRemoveTunnel();
  } else if (sEvent == "OnEdit") {
    bPassOn = false;
    UpdateTunnel();
  } else {
    if (sEvent == Id("OnFix")) m_nLayoutState = 0;
    CZemoDashboardTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
  }
}
