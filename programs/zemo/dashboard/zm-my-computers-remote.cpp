// zm-my-computers-remote.cpp: the remote sessions of the My Computers tab
// (see `CMyComputersTab` in zm-servers-tab.h).
#include <QWidget>

#include "filesys/qz-file-sys-lib.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-rdp-client.h"
#include "programs/zemo/app/zm-remote-desktop-ui.h"
#include "programs/zemo/dashboard/zm-dashboard-async.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dialogs/zm-remote-connection-dlg.h"
#include "programs/zemo/dialogs/zm-select-account-dlg.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/qztp-product.h"
#include "qztp/zemo-account-manager.h"

using CStr = TAV::CStringT<char>;

namespace {

ZmChooseRemoteAccountFn& ChooseHook() {
  static ZmChooseRemoteAccountFn s_fn;
  return s_fn;
}

// The account chooser over the remote computer's accounts. Closed without a
// choice: a user stop (no message); a failed query: its error.
int DefaultChoose(const QztpConnInfo& ci, const CStr& sPreselected, bool bAllAccounts,
                  CStr& sChosen, TavTermErr& err, CStr& sErr) {
  CRemoteDesktopSelectUserAccountDialog dlg(ci, sPreselected, bAllAccounts, kUserFormatAccount);
  const int nCode = dlg.DoModal(0);
  if (nCode != 1) {
    err = TavTermErr(TavTErr_UserStop);
    sErr = "Canceled by User";
    return nCode;
  }
  if (dlg.ChosenUserId().IsEmpty() && dlg.ErrorKind() != TavTErr_None) {
    err = dlg.ErrorKind();
    sErr = dlg.ErrorText();
    return 0;
  }
  sChosen = dlg.ChosenUserId();
  return 1;
}

ZmChooseRemoteAccountFn Chooser() {
  return ChooseHook() ? ChooseHook() : ZmChooseRemoteAccountFn(&DefaultChoose);
}

const char* const kWhat[] = {"", "RDC", "VNC", "WebProxy"};

}  // namespace

void CMyComputersTab::SetChooseAccountHook(ZmChooseRemoteAccountFn fn) {
  ChooseHook() = std::move(fn);
}

CMyComputersTab::~CMyComputersTab() = default;

int CMyComputersTab::Outstanding() const { return m_pAsync ? m_pAsync->Outstanding() : 0; }

CStr CMyComputersTab::GetContent() {
  CStr s = CDashboardServersTab::GetContent();
  const CStr sBar = "<tr><td id=\"" + Id("progress") +
                    "\" class=\"tab_progress\" style=\"width:flexy\">Connecting...</td></tr>\n";
  const int nAt = s.Find(CStr("<tr><td id=\"") + Id("error") + "\"");
  return nAt < 0 ? s + sBar : CStr(s.GetRawString(), nAt) + sBar + CStr(s.GetRawString() + nAt);
}

void CMyComputersTab::ShowProgress(bool bShow) {
  if (m_pDashboard == nullptr || m_pDashboard->GetElementById(Id("progress")) == nullptr) return;
  m_pDashboard->SetVisible(Id("progress"), bShow);
}

bool CMyComputersTab::DoRemoteDesktopConnect(int nType) {
  QWidget* pParent = m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr;
  if (nType == 1 && !CZmOutsideRdpClient::Shared().FoundSomeInstalled()) {
    ZmDashShowErrorMessage(pParent, "Cannot start RDP client",
                           CZmOutsideRdpClient::InstallSuggestion());
    return false;
  }
  CStr sUrl;
  if (!GetSelectedItemUrl(sUrl)) return false;
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer)) {
    g_lf.WriteDateLogFmtA("ZmRemoteDesktop failed, err %s ===\n", "");
    return false;
  }
  if (pServer == nullptr) {
    TAV_SOFTASSERT(false);
    return false;
  }
  if (TavServerTreeRoot* pTree = QzTunnelFindByServer(sUrl, nType, false);
      pTree != nullptr && pTree->GetServerCount() > 0) {
    // A session of this type runs: its program is the user's already.
    TavClientTunnelPtr p = GetClientSideTunnel(sUrl, nType);
    bool bAlive = false;
    if (p) {
      QzCritSecLock hold(p->m_procLock, "DoRemoteDesktopConnect");
      bAlive = p->m_clientProcess.IsProcessAlive();
    }
    g_lf.WriteDateLogFmtA("DoRemoteDesktopConnect: %s session of \"%s\" runs already%s\n",
                          kWhat[nType], sUrl.GetRawString(), bAlive ? "" : " (program ended)");
    if (bAlive) return false;
  }
  const QztpConnInfo ci = QzAccountToQztpConn(sUrl);
  TavTermErr err;
  CStr sErr, sExtraArgs;
  if (nType == 2 && !CreateDefaultVNCOptions(ci, Chooser(), err, sErr)) {
    if (err != TavTErr_UserStop) ZmDashShowErrorMessage(pParent, "ZEMO Error", sErr);
    return false;
  }
  if (nType == 3 && !SetupWebProxyBrowser(ci, sExtraArgs, err, sErr)) {
    ZmDashShowErrorMessage(pParent, "ZEMO Error", sErr);
    return false;
  }
  g_lf.WriteDateLogFmtA("Dashboard -> %s: %s connection to \"%s\"\n", m_sTabId.GetRawString(),
                        kWhat[nType], sUrl.GetRawString());
  // The connection window opens the tunnel and starts the program; it
  // closes by itself once the session runs and shows a failure itself.
  CRemoteDesktopConnectionDialog dlg;
  dlg.m_nType = nType;
  dlg.m_ci = ci;
  dlg.m_product = pServer->m_product;
  if (dlg.m_product.m_sProductWordA.IsEmpty()) QzSetupDefaultProduct(dlg.m_product);
  if (nType == 3) dlg.m_sExtraArgs = sExtraArgs;
  dlg.DoModal(m_pDashboard != nullptr ? m_pDashboard->GetHandle() : 0);
  return true;
}

void CMyComputersTab::DoShowRemoteDesktopOptions(int nType) {
  CStr sUrl;
  if (!GetSelectedItemUrl(sUrl)) return;
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pServer == nullptr) {
    TAV_SOFTASSERT(false);
    return;
  }
  if (nType != 2) return;
  TavTermErr err;
  CStr sErr;
  if (!ShowVNCOptions(QzAccountToQztpConn(sUrl), Chooser(), err, sErr) && err != TavTErr_UserStop)
    ZmDashShowErrorMessage(m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr,
                           "ZEMO Error", sErr);
}

void CMyComputersTab::AppendThisTabMenuItems(const CSelectedServerInfo& info, CStr& s) const {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  const bool bFound = ZemoFindMountPointOrServer(info.sUrl, &pMp, &pServer) && pServer != nullptr;
  const ZmGuiMountListEntry* pEntry = EntryOf(info.sUrl);
  const bool bOnline =
      pEntry != nullptr ? pEntry->m_status != eZmMsOffline : info.status != eZmMsOffline;
  const bool bThis = bFound && pServer->m_bThisComputer;
  const bool bRdp = bOnline && (!bFound || (pServer->m_servicePorts[0] > 0 && !bThis));
  const bool bVnc = bOnline && (!bFound || (pServer->m_servicePorts[1] > 0 && !bThis));
  auto item = [](const char* pszEvent, bool bEnabled, const char* pszText) {
    return CStr("<p onclick=\"") + pszEvent + "\" enabled=\"" + (bEnabled ? "1" : "0") + "\">" +
           pszText + "</p>";
  };
  s += "<hr/>";
  s += item("OnRDCConnection", bRdp, "Remote Desktop Connection");
  s += "<hr/>";
  s += item("OnVNCConnection", bVnc, "VNC Connection");
  s += item("OnShowVNCOptions", bVnc, "VNC connection options");
  if (!bFound || bThis || !bOnline) return;
  // The tunnel sets: one runs for a computer at a time, and a set runs for
  // one computer at a time.
  s += "<hr/>";
  CStr sRunningKey;
  int32_t nRunningType = 0;
  const bool bRuns = GetTunnelSetKeyByServerUrl(info.sUrl, sRunningKey, nRunningType);
  s += CStr("<p enabled=\"") + (bRuns ? "0" : "1") + "\">Start Tunnels";
  if (!bRuns) {
    std::vector<TavSocketClientTunnelInfoSet> sets;
    ZmDashListThings(g_zemo_acct_manager, nullptr, &sets);
    for (const TavSocketClientTunnelInfoSet& set : sets) {
      g_lf.WriteDateLogFmtA("CDashboardServersTab::ShowContextMenu: TunnelSet=%s\n",
                            set.StrA(true).GetRawString());
      const bool bFree = !GetClientSideTunnelByTunnelKey(set.m_sName);
      s += "<p onclick=\"OnStartTunnelSet_" + set.m_sName + "\" enabled=\"" + (bFree ? "1" : "0") +
           "\">" + ZmDashEscape(set.m_sDescription) + "</p>";
    }
  }
  s += "</p>";
  s += item("OnStopTunnels", bRuns && nRunningType == kQzTunnelSetQztp, "Stop Tunnels");
}

namespace {

// The transfer-protocol connection and product of a listed computer, for
// its tunnels; false (error text empty) when the mounter does not know it.
bool QztpComputerOf(const CStr& sUrl, QztpConnInfo& ci, QztpProduct& product, TavTermErr& err,
                    CStr& sErr) {
  ZemoMountPoint* pMp = nullptr;
  ZemoMountedServer* pServer = nullptr;
  if (!ZemoFindMountPointOrServer(sUrl, &pMp, &pServer) || pServer == nullptr) {
    g_lf.WriteDateLogFmtA("ZmRemoteDesktop failed, err %s ===\n", sErr.GetRawString());
    if (err.m_eErr == TavTErr_None) err = TavTErr_Failure;
    return false;
  }
  ci = QzAccountToQztpConn(sUrl);
  product = pServer->m_product;
  if (product.m_sProductWordA.IsEmpty()) QzSetupDefaultProduct(product);
  return true;
}

}  // namespace

bool CMyComputersTab::InitQZTPTunnels(const CStr& sUrl, const TavSocketClientTunnelInfoSet& set,
                                      TavClientTunnelPtr& pTunnel, TavTermErr& err, CStr& sErr) {
  QztpConnInfo ci;
  QztpProduct product;
  if (!QztpComputerOf(sUrl, ci, product, err, sErr)) return false;
  return QzTunnelSetStart(product, ci, set, pTunnel, err, sErr);
}

void CMyComputersTab::StartTunnels(const CStr& sTunnelSetKey) {
  QWidget* pParent = m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr;
  CSelectedServerInfo info;
  if (!GetSelectedServerInfo(info)) return;
  TavSocketClientTunnelInfoSet set;
  TavTermErr err;
  CStr sErr;
  if (!g_zemo_acct_manager.GetTunnelSetByKey(sTunnelSetKey, set, err, sErr)) {
    ZmDashShowErrorMessage(pParent, "StartQZTPTunnels", "GetTunnelSetByKey: " + sErr);
    return;
  }
  // The computer is looked up here (the mounter's lists are the window's);
  // the listeners are bound and started on a worker, so the window goes on
  // answering while they start.
  QztpConnInfo ci;
  QztpProduct product;
  if (!QztpComputerOf(info.sUrl, ci, product, err, sErr)) {
    g_lf.WriteDateLogFmtA("InitQZTPTunnels failed: %s\n", sErr.GetRawString());
    ZmDashShowErrorMessage(pParent, "StartQZTPTunnels", sErr);
    return;
  }
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  m_nStarting++;
  ShowProgress(true);
  const CStr sUrl = info.sUrl;
  m_pAsync->Run(
      [ci, product, set](TavTermErr& e, CStr& s) {
        TavClientTunnelPtr pTunnel;
        return QzTunnelSetStart(product, ci, set, pTunnel, e, s);
      },
      [this, sUrl, set](bool bOk, TavTermErr, const CStr& s) {
        m_nStarting--;
        ShowProgress(m_nStarting > 0);
        if (bOk) {
          g_lf.WriteDateLogFmtA("QZTP tunnels \"%s\" started for \"%s\"\n",
                                set.m_sDescription.GetRawString(), sUrl.GetRawString());
          return;
        }
        // A failed start registered nothing and left nothing listening.
        g_lf.WriteDateLogFmtA("InitQZTPTunnels failed: %s\n", s.GetRawString());
        ZmDashShowErrorMessage(m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr,
                               "StartQZTPTunnels", s);
      });
}

void CMyComputersTab::StopTunnels() {
  CSelectedServerInfo info;
  if (!GetSelectedServerInfo(info)) return;
  // Stopping waits for the tunnels' connections to end (up to 30 seconds):
  // on a worker.
  if (!m_pAsync) m_pAsync = std::make_unique<CHtmlListAsyncActions>();
  const CStr sUrl = info.sUrl;
  m_pAsync->Run(
      [sUrl](TavTermErr& e, CStr&) {
        if (CloseClientSideTunnel(sUrl, kQzTunnelSetQztp)) return true;
        e = TavTErr_Failure;  // nothing ran: nothing to say
        return false;
      },
      [sUrl](bool bOk, TavTermErr, const CStr&) {
        if (bOk) g_lf.WriteDateLogFmtA("QZTP tunnels for \"%s\" stopped\n", sUrl.GetRawString());
      });
}

void CMyComputersTab::HandleHtmlEvent(const CStr& sEvent, CTavUIEvent* pEvent, bool& bPassOn) {
  if (m_bActive) {
    struct {
      const char* pszEvent;
      int nType;
      bool bOptions;
    } const kEvents[] = {{"OnMyComputers_RDP", 1, false},      {"OnMyComputers_VNC", 2, false},
                         {"OnMyComputers_WebProxy", 3, false}, {"OnRDCConnection", 1, false},
                         {"OnVNCConnection", 2, false},        {"OnShowVNCOptions", 2, true}};
    for (const auto& e : kEvents) {
      if (sEvent != e.pszEvent) continue;
      bPassOn = false;
      g_lf.WriteDateLogFmtA("Dashboard -> %s: user action: \"%s\"\n", m_sTabId.GetRawString(),
                            e.pszEvent);
      if (e.bOptions)
        DoShowRemoteDesktopOptions(e.nType);
      else
        DoRemoteDesktopConnect(e.nType);
      return;
    }
    // An empty key too: the account manager refuses it, and that is told.
    if (sEvent.GetLength() >= 17 && sEvent.Left(17) == "OnStartTunnelSet_") {
      bPassOn = false;
      g_lf.WriteDateLogFmtA("Dashboard -> %s: user action: \"%s\"\n", m_sTabId.GetRawString(),
                            sEvent.GetRawString());
      StartTunnels(sEvent.Mid(17));
      return;
    }
    if (sEvent == "OnStopTunnels") {
      bPassOn = false;
      g_lf.WriteDateLogFmtA("Dashboard -> %s: user action: \"OnStopTunnels\"\n",
                            m_sTabId.GetRawString());
      StopTunnels();
      return;
    }
    if (sEvent == "OnMyComputersDoubleClick") {
      bPassOn = false;
      if (!g_bZmDashMounterReady) return;
      TavTermErr err;
      CStr sErr;
      if (!DoMountOpen(err, sErr)) {
        g_lf.WriteDateLogFmtA("DoMountOpen: ERR %s\n", sErr.GetRawString());
        ZmDashShowErrorMessage(m_pDashboard != nullptr ? m_pDashboard->GetWindow() : nullptr,
                               "ZEMO Error", sErr);
      }
      return;
    }
  }
  if (sEvent == "OnActivate") {
    CDashboardServersTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
    ShowProgress(m_nStarting > 0);
    return;
  }
  CDashboardServersTab::HandleHtmlEvent(sEvent, pEvent, bPassOn);
}
