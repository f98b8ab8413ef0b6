// zm-server-webui.cpp: the "Web UI" accept server and the interface's
// hooks.
#include "programs/zemo-server/zm-server-webui.h"

#include "fileserver/qz-main-server-maintainer.h"
#include "fileserver/webui/qz-webui-server.h"
#include "fileserver/webui/qz-webui-sessions.h"
#include "portable/net/tav-server-tree.h"
#include "programs/zemo-server/zm-server-certs.h"
#include "programs/zemo-server/zm-server-loop.h"
#include "programs/zemo-server/zm-server-manage.h"
#include "programs/zemo-server/zm-server-options.h"
#include "qztp/qztp-manage-url.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr const char kWebUIName[] = "Web UI";

// The port the interface was bound to and the setting it came from: a
// restart keeps the port (the restart page polls it), unless the setting
// changed.
int g_nBoundWebUIPort = 0;
int g_nBoundFromSetting = -1;

void CertPaths(const CStr& /*sProfile*/, CStr& sCert, CStr& sKey, CStr& sChain) {
  ZmGetServerCertPaths(g_server, sCert, sKey, sChain);
}

bool ManageUrl(const QztpProduct& product, const QzServAccount& acct, const CStr& sPage, CStr& sUrl,
               TavTermErr& err, CStr& sErr) {
  // A user without an account at the site has nothing to sign in with.
  if (!acct.RegisterWithMediator || acct.IsLocalAcct()) return false;
  return QztpGetManageUrl(product, acct.UserID, acct.GetPwd(), acct.ComputerId, sPage, sUrl, err,
                          sErr);
}

}  // namespace

void ZmInstallWebUIHooks(bool bWebUiNas) {
  g_ServerAboutInfoFunc = &ZmServerAboutInfo;
  g_ServerGetCertPathsFunc = &CertPaths;
  g_ServerGetManageUrlFunc = &ManageUrl;
  g_pQzServCleanUpWebUIAuthData = &QzServCleanUpWebUIAuthData;
  g_sWebUIServerVersion.Format("%d.%d.%d.%d", kZmVerMajor, kZmVerMinor, kZmVerPatch, kZmVerBuild);
  if (bWebUiNas) g_bWebUIBrowserSetupDone.store(true);
  // The settings record's run-time flag, which the explorer's services
  // read, says the same for the whole run: the settings were just loaded,
  // which clears it.
  if (g_bWebUIBrowserSetupDone.load()) {
    QzCritSecLock hold(g_server.Lock(), "ZmInstallWebUIHooks");
    g_server.Settings.m_bBrowserSetupDone = true;
  }
}

TavServerTreeNode* ZmMakeWebUIServer(QzServerSettingsAndUsers& server, CStr& sServing) {
  QzServSettings& s = server.Settings;
  if (!s.m_bWebUiServer) return nullptr;
  auto* p = new QzWebIfaceHttpAcceptServer(kWebUIName);
  p->m_nPort = s.m_nWebUiPort == g_nBoundFromSetting && g_nBoundWebUIPort != 0 ? g_nBoundWebUIPort
                                                                               : s.m_nWebUiPort;
  g_nBoundFromSetting = s.m_nWebUiPort;
  p->m_bLocalOnly = s.m_bWebUiLocalOnly;
  // A port already taken (another server on this computer) gives a port
  // the kernel chooses; the console line names the one in use.
  p->m_bSysAssignedPort = true;
  p->m_pSSLParams = s.m_SSLParams.GetContext() ? &s.m_SSLParams : nullptr;
  sServing += CStr().Format("WebUI at port=%d local=%d; ", s.m_nWebUiPort, s.m_bWebUiLocalOnly);
  return p;
}

void ZmAnnounceWebUIPort() {
  uint16_t nPort = 0;
  TavTermErr err;
  CStr sErr;
  if (!g_server_tree_root.GetAssignedPort(kWebUIName, nPort, err, sErr)) return;
  g_nBoundWebUIPort = nPort;
  ZmLogAndConsole(2, CStr().Format("Web UI at 127.0.0.1:%d, TLS and plain", nPort));
}
