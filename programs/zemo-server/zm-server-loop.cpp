// zm-server-loop.cpp: the start of the servers and the service loop.
#include "programs/zemo-server/zm-server-loop.h"

#include <atomic>
#include <vector>

#include "fileserver/qz-back-worker.h"
#include "fileserver/qz-main-server-maintainer.h"
#include "fileserver/qz-main-server.h"
#include "fileserver/qz-registration.h"
#include "fileserver/qz-server-cert.h"
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-session-upkeep.h"
#include "filesys/qz-file-sys-lib.h"
#include "platform/zm-computer-ids.h"
#include "platform/zm-sys-text.h"
#include "portable/files/tav-file-query.h"
#include "portable/net/tav-daemonize.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-tree.h"
#include "portable/streams/tav-server-localize.h"
#include "portable/sys/tav-console.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "programs/zemo-server/zm-server-certs.h"
#include "programs/zemo-server/zm-server-hooks.h"
#include "programs/zemo-server/zm-server-maint.h"
#include "programs/zemo-server/zm-server-webui.h"
#include "programs/zemo-server/zm-web-proxy.h"

using CStr = TAV::CStringT<char>;

namespace {

std::atomic<bool> g_bConsoleEcho{false};

// The servers `ZmBuildServerTree` added whose threads have not started yet
// (main thread only). A start that fails before their threads run takes
// them out of the tree and deletes them: left in it, the loop's wait for
// the tree would wait for threads that never come, until it gives up and
// ends the process.
std::vector<TavServerTreeNode*> g_unstarted;

void AddUnstarted(TavServerTreeNode* p) {
  g_server_tree_root.AddServer(p);
  g_unstarted.push_back(p);
}

void DropUnstartedServers() {
  for (TavServerTreeNode* p : g_unstarted) {
    p->RemoveServer();
    delete p;
  }
  g_unstarted.clear();
}

// The tree's status reports: "<server>[<stage letter>] :<s1> <s3> <s2>",
// then the request and its answer where the report names them (a refused
// request's line says what was asked and why it was refused).
void ZmServerTreeLog(eLogLevel nLevel, QzConnectStage eStage, const CStr& sServer, const CStr& s1,
                     const CStr& s2, const CStr& s3, const CStr&, const CStr& s5,
                     const CStr& s6) {
  CStr s;
  s.Format("%s[%c] :%s %s %s", sServer.GetRawString(), 'A' + static_cast<int>(eStage) % 26,
           s1.GetRawString(), s3.GetRawString(), s2.GetRawString());
  for (const CStr* p : {&s5, &s6})
    if (!p->IsEmpty()) s += " " + *p;
  QzServerAppendToLog(nLevel, 0, s, nullptr);
}

// The addresses of a list separated by commas or blanks, into `addrs`.
void SplitAddresses(const CStr& sList, TAV::CTavArray<CStr>& addrs) {
  CStr sOne;
  for (int i = 0; i <= sList.GetLength(); ++i) {
    const char c = i < sList.GetLength() ? sList[i] : ',';
    if (c != ',' && c != ' ' && c != '\t') {
      sOne += c;
    } else if (!sOne.IsEmpty()) {
      addrs.Add(sOne);
      sOne.Empty();
    }
  }
}

bool Fail(TavTermErr&, CStr& sErr, const char* pszPrefix) {
  sErr = CStr(pszPrefix) + sErr;
  return false;
}

bool LoadSettings(QzServerSettingsAndUsers& server, TavTermErr& err, CStr& sErr) {
  TavGetOsComputerIds();
  if (!server.LoadSettingsAndUsers("zemo-server", err, sErr)) {
    // A settings file that cannot be read must not be served with defaults
    // in its place: the start stops and the file stays as it is.
    g_lf.WriteDateLogFmtA("QzLoadAndStartServer: cannot load server settings: err=%s\n",
                          sErr.GetRawString());
    return Fail(err, sErr, "cannot load server settings: ");
  }
  server.NormalizeQzServerAccounts();
  QzCritSecLock hold(server.Lock(), "ZmLoadAndStartServer");
  QzServSettings& s = server.Settings;
  CStr sLogFolder = s.m_sEffectiveLogFolder;
  if (sLogFolder.GetLength() > 1 && sLogFolder[sLogFolder.GetLength() - 1] == '/')
    sLogFolder = sLogFolder.Left(sLogFolder.GetLength() - 1);
  if (!sLogFolder.IsEmpty() && sLogFolder != server.ProfileFolder)
    g_lf.WriteDateLogFmtA("=== ZmLoadAndStartServer: switching to log folder: %s\n",
                          sLogFolder.GetRawString());
  if (!s.m_sLogPrefix.IsEmpty()) g_lf.m_pLogFile->SetLogPrefix(s.m_sLogPrefix);
  if (!sLogFolder.IsEmpty()) g_lf.m_pLogFile->SetLogFolder(sLogFolder, true);
  g_server_tree_root.m_progress.m_pfnStatus = &ZmServerTreeLog;
  g_server_tree_root.m_progress.m_pfnLog = &QzServerAppendToLog;
  g_nLogLevel = s.m_eLogLevel;
  TAV::CTavArray<CStr> proxies;
  SplitAddresses(s.m_sTrustedRevProxies, proxies);
  TavHttpSetTrustedRevProxies(proxies);
  return true;
}

bool InitTls(QzServerSettingsAndUsers& server, TavTermErr& err, CStr& sErr) {
  CStr sCert, sKey, sChain, sCiphers;
  ZmGetServerCertPaths(server, sCert, sKey, sChain);
  {
    QzCritSecLock hold(server.Lock(), "ZmLoadAndStartServer");
    sCiphers = server.Settings.m_sSSLAllowedCiphers;
    if (!server.Settings.m_SSLParams.m_bSSLAllowed &&
        !server.Settings.m_SSLParams.m_bPlainAllowed) {
      err = TavTErr_Failure;
      sErr = "Both plain and SSL connections not allowed";
      return false;
    }
  }
  g_lf.WriteDateLogFmtA("=== We are on computer %s.%s.%s ===\n",
                        server.GetCompIdListStr().GetRawString(),
                        server.GetAdminListStr().GetRawString(), "zemo");
  ZmRenewServerCertificate(server);
  ZmGetServerCertPaths(server, sCert, sKey, sChain);
  if (sCert.IsEmpty() || !TavDoesItemExist(sCert)) {
    // None in the settings or the resources: this installation makes its
    // own key pair and self-signed certificate in the profile folder on its
    // first start (and finds them in the settings afterwards); a configured
    // certificate that is missing or damaged stops the start.
    QzServerCertFiles files;
    if (!QzPrepareServerCertificate(server, files, err, sErr)) {
      Fail(err, sErr, "Cannot prepare the server certificate: ");
      QzServerAppendToLog(0, 0, sErr, nullptr);
      return false;
    }
    sCert = files.m_sCertificatePath;
    sKey = files.m_sPrivateKeyPath;
    sChain = files.m_sChainPath;
    ZmLogAndConsole(2, CStr(files.m_bMadeNew ? "Made a self-signed certificate, SHA-256 "
                                             : "Certificate fingerprint SHA-256 ") +
                           files.m_sFingerprint);
  }
  ZmLogAndConsole(2, CStr("Certificate at ") + sCert);
  QzCritSecLock hold(server.Lock(), "ZmLoadAndStartServer");
  if (!OpenSSL_SecureServerInit(server.Settings.m_SSLParams, false, sCert, sKey, sChain, sCiphers,
                                &g_server_tree_root.m_progress, err, sErr)) {
    Fail(err, sErr, "Cannot Init SecureServer SSL: ");
    QzServerAppendToLog(0, 0, sErr, nullptr);
    return false;
  }
  return true;
}

bool SaveAssignedPort(QzServerSettingsAndUsers& server, TavTermErr& err, CStr& sErr) {
  server.ComputeOfficial();
  if (server.OfficialForwarder.load()) return true;
  bool bDynamic;
  int nStored;
  {
    QzCritSecLock hold(server.Lock(), "SaveAssignedPort");
    bDynamic = server.Settings.m_bQztpFilePortDynamic;
    nStored = server.Settings.m_nQztpFilePort;
  }
  uint16_t nPort = 0;
  CStr sPortErr;
  TavTermErr portErr;
  if (!g_server_tree_root.GetAssignedPort("FileServer", nPort, portErr, sPortErr)) {
    if (bDynamic)
      g_lf.WriteDateLogFmtA("Cannot get dynamic QZTP TCP port: %s\n", sPortErr.GetRawString());
    return true;
  }
  ZmLogAndConsole(2, CStr().Format("File server at 127.0.0.1:%d (TLS and plain)", nPort));
  ZmAnnounceWebUIPort();
  if (!bDynamic || nPort == nStored) return true;
  {
    QzCritSecLock hold(server.Lock(), "SaveAssignedPort");
    server.Settings.m_nQztpFilePort = nPort;
  }
  if (!server.SaveSettings("SaveAssignedPort-TCP", err, sErr))
    return Fail(err, sErr, "Cannot Save Server settings for TCP port: ");
  return true;
}

// Binds the servers, keeps a dynamic port and takes the service user; on
// failure no server has started, and none is left in the tree.
bool BindAndSwitch(QzServerSettingsAndUsers& server, const CStr& sSysUid, const CStr& sSysGid,
                   TavTermErr& err, CStr& sErr) {
  bool bOk = true;
  if (!g_server_tree_root.BindAll(err, sErr)) {
    bOk = Fail(err, sErr, "Cannot Bind Servers: ");
  } else if (!SaveAssignedPort(server, err, sErr)) {
    bOk = false;
  } else if (!QzDaemonizeServer(sSysUid, sSysGid, &ZmServerSignalHandler, err, sErr)) {
    bOk = Fail(err, sErr, "Cannot Daemonize Servers: ");
  }
  if (!bOk) DropUnstartedServers();
  g_unstarted.clear();  // from here on their threads own them
  return bOk;
}

// The pages' texts are not needed to serve files: a broken language folder
// is reported and the start goes on.
void StartLocalization() {
  TavTermErr err;
  CStr sErr;
  if (!ZmStartServerLocalization(ZmResourceFolder(), err, sErr))
    ZmLogAndConsole(0, "TavServer_StartLocalization: " + sErr);
}

}  // namespace

namespace {
QzAutoCriticalSection g_csServingWhat{"g_sServingWhat"};
CStr g_sServingWhat;
}  // namespace

CStr ZmGetServingWhat() {
  QzCritSecLock hold(g_csServingWhat, "ZmGetServingWhat");
  return g_sServingWhat;
}

void ZmSetServingWhat(const CStr& sText) {
  QzCritSecLock hold(g_csServingWhat, "ZmSetServingWhat");
  g_sServingWhat = sText;
}

void ZmSetConsoleEcho(bool bEcho) { g_bConsoleEcho.store(bEcho); }

void ZmLogAndConsole(int nLevel, const CStr& sText) {
  QzServerAppendToLog(nLevel, 0, sText, nullptr);
  if (g_bConsoleEcho.load()) TavConsolePrintA("%s\n", sText.GetRawString());
}

bool ZmStartServerLocalization(const CStr& sResources, TavTermErr& err, CStr& sErr) {
  if (sResources.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "no resources folder for the language files";
    return false;
  }
  {
    QzCritSecLock hold(g_lang_map_lock, "ZmStartServerLocalization");
    g_sLocalizeGfsFolderPath = sResources + "/lang";
  }
  return TavServer_StartLocalization(g_sLocalizeGfsFolderPath, g_lang_map, err, sErr);
}

namespace {
// Set by a stop signal, never cleared: the service loop ends at its next
// turn whatever a restart asked.
std::atomic<bool> g_bStopBySignal{false};
}  // namespace

bool ZmLoadAndStartServer(QzServerSettingsAndUsers& server, const CStr& sSysUid,
                          const CStr& sSysGid, bool bWebUiNas, TavTermErr& err, CStr& sErr) {
  g_lf.WriteDateLogFmtA("=== ZmLoadAndStartServer: m_sServerProfilePath=%s\n",
                        server.ProfileFolder.GetRawString());
  // From here a stop request (a signal) is kept: the wait of the
  // certificate renewal and the start both hear it.
  g_server_tree_root.m_eServerState.store(0);
  if (g_bStopBySignal.load()) g_server_tree_root.StopAll("stop requested by a signal");
  if (!LoadSettings(server, err, sErr) || !InitTls(server, err, sErr)) return false;
  StartLocalization();
  server.WebResourcesFolder = ZmGetResourcesFolder() + "/html-templates";
  server.ResourcesFolder = ZmGetResourcesFolder();
  ZmInstallServerHooks();
  ZmInstallWebUIHooks(bWebUiNas);
  ZmBuildServerTree(server);
  if (!BindAndSwitch(server, sSysUid, sSysGid, err, sErr)) return false;
  if (!g_server_tree_root.StartAll(err, sErr)) return Fail(err, sErr, "Cannot Start Servers: ");
  // A stop signal may have come in while the servers started: it set the
  // state to "stop requested", which must not be overwritten with
  // "running" (the loop would then never end), and servers started after
  // it must hear it too.
  int32_t nStarting = 0;
  if (!g_server_tree_root.m_eServerState.compare_exchange_strong(nStarting, 1))
    g_server_tree_root.StopAll("stop requested while starting");
  ZmLogAndConsole(2, "=== Server Has Started ===");
  return true;
}

bool ZmBuildServerTree(QzServerSettingsAndUsers& server) {
  QzCritSecLock hold(server.Lock(), "ZmBuildServerTree");
  QzServSettings& s = server.Settings;
  CStr sServing;
  // This product's port mappings carry its own tag and lie from 43000 on.
  g_sUPNP_tagA = "Zemo";
  g_nQZTP_ext_port_start = 43000;
  s.m_bQztpManageServer = true;
  if (TavServerTreeNode* pWebUI = ZmMakeWebUIServer(server, sServing)) AddUnstarted(pWebUI);
  if (s.m_bQztpFileServer || s.m_bUserForwarder) {
    if (s.m_nMaxConnections == 0) s.m_nMaxConnections = 2048;
    bool bDynamic = s.m_bQztpFilePortDynamic &&
                    (s.m_bQztpFileLocalOnly || (s.m_bGlobalDiscovery && !server.OfficialStorage));
    int nPorts[2] = {s.m_nQztpFilePort, s.m_nQztpFilePort_2};
    const char* pszNames[2] = {"FileServer", "SecServer"};
    for (int i = 0; i < 2; ++i) {
      if (i == 1 && nPorts[1] == 0) break;
      auto* p = new QzMainHttpAcceptServer(pszNames[i]);
      p->m_nPort = nPorts[i];
      p->m_bSysAssignedPort = i == 0 ? bDynamic : s.m_bQztpFilePortDynamic;
      p->m_sListenAddr = s.m_sListenOnlyIpAddrA;
      p->m_bLocalOnly = s.m_bQztpFileLocalOnly;
      p->m_pSSLParams = s.m_SSLParams.GetContext() ? &s.m_SSLParams : nullptr;
      p->m_nMaxConnections = s.m_nMaxConnections;
      AddUnstarted(p);
      if (i == 0)
        sServing += CStr().Format("M1 ip=%s:%d loc=%d File=%d Forw=%d MaxConn=%d\n",
                                  s.m_sListenOnlyIpAddrA.GetRawString(), nPorts[0],
                                  s.m_bQztpFileLocalOnly, s.m_bQztpFileServer,
                                  s.m_bUserForwarder, s.m_nMaxConnections);
      else
        sServing += CStr().Format("M2 ip=%s:%d Loc=%d MaxConn=%d\n",
                                  s.m_sListenOnlyIpAddrA.GetRawString(), nPorts[1],
                                  s.m_bQztpFileLocalOnly, s.m_nMaxConnections);
    }
    auto* pMaint = new QzMainServerMaintainer();
    pMaint->m_nRetainLogDays = s.m_nRetainLogDays;
    AddUnstarted(pMaint);
    AddUnstarted(new ZemoServerMaintainer(server));
    sServing += "ZemoMaint\n";
  }
  if (s.m_bWebProxyServer) {
    // Always a port the kernel chooses; `g_nWebProxyIpPort` tells which.
    AddUnstarted(new TavSOCKSProxyAcceptServer(0));
    sServing += "WebProxy server at dynamic port; ";
  }
  if (s.m_bGlobalDiscovery) {
    AddUnstarted(new QzMediatorRegisterServer("MediatorRegister+UPNP"));
    sServing += "MedReg+UPNP\n";
  }
  sServing.Replace("\n", "<br>");
  ZmSetServingWhat(sServing);
  return true;
}

void ZmServerSignalHandler(int nSignal) {
  if (nSignal == 2 || nSignal == 6 || nSignal == 15) {
    ZmLogAndConsole(2, CStr().Format("=== Caught signal %d, stopping ===", nSignal));
    // A stop asked for while a restart is under way ends the process: the
    // flag is set before the stop, so a start that resets the server state
    // after it still hears it.
    g_bStopBySignal.store(true);
    g_server_tree_root.StopAll(CStr().Format("Signal %d", nSignal));
  } else {
    ZmLogAndConsole(2, CStr().Format("=== Ignore signal %d ===", nSignal));
  }
}

int ZmRunServiceLoop(const CStr& sSysUid, const CStr& sSysGid, bool bWebUiNas) {
  for (;;) {
    TavTermErr err;
    CStr sErr;
    if (!ZmLoadAndStartServer(g_server, sSysUid, sSysGid, bWebUiNas, err, sErr)) {
      ZmLogAndConsole(0, CStr("ZmLoadAndStartServer: ") + sErr);
      g_server_tree_root.StopWaitAll("start failed", 30);
      QzStopAllBackWorkers("the server stops");
      return 2;
    }
    while (g_server_tree_root.m_eServerState.load() == 1) QzSleepSec(1, false);
    g_server_tree_root.WaitAll(30);
    QzRemoveDirectServerSessions();
    if (!g_server_tree_root.m_bRestarting.exchange(false) || g_bStopBySignal.load()) break;
    ZmLogAndConsole(2, "=== GOING TO RESTART===");
    g_lf.CloseLog(true);
    g_lf.m_pLogFile->ResetLog();
    ZmLogAndConsole(2, "=== RESTARTED ===");
    QzCritSecLock hold(g_server.Lock(), "restart");
    g_server.Settings.m_SSLParams.ReleaseSSLContext();
  }
  {
    QzCritSecLock hold(g_server.Lock(), "exit");
    g_server.Settings.m_SSLParams.ReleaseSSLContext();
  }
  // No storage copy outlives the program (a restart lets them run on).
  QzStopAllBackWorkers("the server stops");
  FileSysLib::Cleanup();
  ZmLogAndConsole(2, "=== Console Mode EXIT ===");
  return 0;
}
