// qz-main-server.cpp: the routing of one request of the file server and
// its accept server (routes: qz-main-server.h).
#include "fileserver/qz-main-server.h"

#include <unistd.h>
#include "fileserver/qz-peer-cred.h"

#include "fileserver/qz-browser-tunnel.h"
#include "fileserver/qz-public-links.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-status-pages.h"
#include "fileserver/qz-storage-ops.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/http/tav-http-client-info.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-server-tree.h"
#include "portable/services/tav-server-client-stats.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

QzServerProcessManageRequestFn g_pQzServerProcessManageRequest = nullptr;

namespace {

QzAutoCriticalSection g_routeSettingsLock{"QzMainServerSettings"};
TAV::CTavArray<CStr> g_mediatorIpAddrs;  // guarded by g_routeSettingsLock

bool StartsNoCase(const CStr& s, const char* pszPrefix) {
  const CStr sPrefix(pszPrefix);
  return s.GetLength() >= sPrefix.GetLength() &&
         s.Left(sPrefix.GetLength()).CompareNoCase(pszPrefix) == 0;
}

void NoteIncoming(const TavHttpServerTxn& txn) {
  QzCritSecLock lock(g_server_thread_stats_lock, "ProcessRequest");
  TavServerThreadStats& st = g_server_thread_stats[TavGetCurrThreadId()];
  st.m_sState = "Incoming";
  st.m_sRequest = txn.m_sVerbA;
}

// Counts the client of an official server's request; false when its
// address has no node in the statistics tree.
bool CountIncoming(TavHttpServerTxn& txn) {
  bool bNew = false;
  if (TavLookupCreateIpAddrInTree(txn.m_sClientIpA, true, true, true, bNew, nullptr, nullptr) ==
      nullptr)
    return false;
  TavHttpGetClientBrowserOs(txn);
  TavProcessUserAgentEtc(txn, bNew);
  return true;
}

CStr DiagnosticPathToken() {
  QzCritSecLock hold(g_server.Lock(), "QzMainHttpConnectServer::DiagnosticPathToken");
  return g_server.Settings.m_sDiagnosticPathToken;
}

// A plain request from a peer that is not on loopback would carry logins
// and files across the network in clear. The connection's own peer counts
// (not a forwarded client address): a proxy on this computer that ends TLS
// speaks to us over loopback.
bool PlainFromElsewhere(const vSocket& sock) {
  if (sock.GetSSLflag() || QzIsLoopbackAddr(sock.GetHostName())) return false;
  QzCritSecLock hold(g_server.Lock(), "QzMainHttpConnectServer::PlainFromElsewhere");
  return !g_server.Settings.m_bQztpAllowPlainRemote;
}

}  // namespace

void QzSetMediatorIpAddrs(const TAV::CTavArray<CStr>& addrs) {
  QzCritSecLock lock(g_routeSettingsLock, "QzSetMediatorIpAddrs");
  g_mediatorIpAddrs.RemoveAll();
  for (size_t i = 0; i < addrs.GetCount(); i++) g_mediatorIpAddrs.Add(addrs[i]);
}

bool QzIsMediatorIpAddr(const CStr& sAddr) {
  QzCritSecLock lock(g_routeSettingsLock, "QzIsMediatorIpAddr");
  for (size_t i = 0; i < g_mediatorIpAddrs.GetCount(); i++)
    if (g_mediatorIpAddrs[i] == sAddr) return true;
  return false;
}

int QzDiagnosticAssertLevel(bool bReleaseBuild) { return bReleaseBuild ? 0 : 1; }

bool QzIsLoopbackAddr(const CStr& sAddr) {
  return sAddr == "::1" || StartsNoCase(sAddr, "127.") || StartsNoCase(sAddr, "::ffff:127.");
}

void QzMainHttpConnectServer::OnExit(QzServAuthSession&) {}

QzServerProgress* QzMainHttpConnectServer::Progress() {
  return GetRoot() != nullptr ? &GetRoot()->m_progress : &g_server_tree_root.m_progress;
}

void QzMainHttpConnectServer::Log(int nLevel, const CStr& sText) {
  if (ICopyCallbacks* p = GetCallbacks()) p->cbLog(nLevel, sText, nullptr);
}

bool QzMainHttpConnectServer::ReplyStatus(TavHttpServerTxn& txn, vSocket& sock, int nStatus,
                                          TavErrType eKind, const CStr& sReason, TavTermErr& err,
                                          CStr& sErr) {
  txn.SetRespError(nStatus, eKind, sReason);
  return txn.SendStoredResponse(sock, err, sErr);
}

// Every server counts its requests and their bytes for the status pages;
// an official one also per address and client.
void QzMainHttpConnectServer::CountOutgoing(TavHttpServerTxn& txn, bool bStats, bool bResult,
                                            const CStr& /*sErr*/) {
  if (bStats)
    TavProcessTxnOutgoing(txn, bResult, txn.m_sUserIdA, Progress());
  else
    TavCountServedTxn(txn);
}

bool QzMainHttpConnectServer::FromLoopback(const TavHttpServerTxn& txn) const {
  return QzIsLoopbackAddr(txn.m_sClientIpA) &&
         (m_sConnClientIpA.IsEmpty() || QzIsLoopbackAddr(m_sConnClientIpA));
}

// The diagnostic paths (see the header). `bDone` false: the request is
// none of theirs.
bool QzMainHttpConnectServer::RouteDiagnostic(TavHttpServerTxn& txn, vSocket& sock, bool& bDone,
                                              TavTermErr& err, CStr& sErr) {
  // A POST's path is the file it names: a file's name never reaches here.
  bDone = txn.m_sMethodA.CompareNoCase("POST") != 0 &&
          (StartsNoCase(txn.m_sUriA, "/crash-") || StartsNoCase(txn.m_sUriA, "/assert-"));
  if (!bDone) return true;
  const CStr sToken = DiagnosticPathToken();
  const bool bCrash = !sToken.IsEmpty() && txn.m_sUriA == "/crash-" + sToken;
  const bool bAssert = !sToken.IsEmpty() && txn.m_sUriA == "/assert-" + sToken;
  TavTermErr errPeer;
  CStr sWhy;
  if (!(bCrash || bAssert) || !FromLoopback(txn) ||
      !QzPeerIsAdministrator(sock.GetSocketDescriptor(), errPeer, sWhy)) {
    if (!sWhy.IsEmpty()) Log(2, "Diagnostic path refused: " + sWhy);
    return ReplyStatus(txn, sock, 404, TavTerr_NotFound, "not found", err, sErr);
  }
  Log(0, bCrash ? "===== IT WILL CRASH NOW =====\n" : "===== IT WILL ASSERT NOW =====\n");
  if (bAssert)
    TavAssertFailedLine(__FILE__, __LINE__, 0, "false", QzDiagnosticAssertLevel(kQzReleaseBuild));
  return ReplyStatus(txn, sock, 200, TavTErr_None, "OK", err, sErr);
}

// A public link; a failure is shown on an HTML page while the connection
// is open.
bool QzMainHttpConnectServer::RouteLink(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err,
                                        CStr& sErr) {
  if (QzProcessLinksTxn(txn, sock, Progress(), err, sErr)) return true;
  if (!sock.IsSockConnected()) {
    Log(1, "=== PubLink ERROR NoRet: " + sErr + "\n");
    return true;
  }
  Log(1, "=== PubLink ERROR Html: " + sErr + "\n");
  const CStr sShown = sErr;
  return txn.SendRespErrorWithHtmlA(200, sShown, sock, err, sErr);
}

// Routes 9 to 14 of the table, after normalisation. `bDone` false: none
// matched.
bool QzMainHttpConnectServer::RouteSpecial(TavHttpServerTxn& txn, vSocket& sock,
                                           QzServAuthSession& auth, bool& bDone, TavTermErr& err,
                                           CStr& sErr) {
  const bool bResult = RouteDiagnostic(txn, sock, bDone, err, sErr);
  if (bDone) return bResult;
  bDone = true;
  if (txn.m_sVerbA == "PING") return ReplyStatus(txn, sock, 200, TavTErr_None, "OK", err, sErr);
  if (StartsNoCase(txn.m_sUriA, "/tav-stats"))
    return QzProcessQzStatsRequest(txn, sock, auth, Progress(), err, sErr);
  if (!txn.GetInHeader("manage-method").IsEmpty()) {
    if (g_pQzServerProcessManageRequest != nullptr)
      return g_pQzServerProcessManageRequest(txn, sock, auth, err, sErr);
    sErr = "No ServerProcessManageRequest";
    return txn.SendRespError(500, sErr, sock, err, sErr);
  }
  if (txn.m_sSessionA.IsEmpty() && StartsNoCase(txn.m_sUriA, "/link"))
    return RouteLink(txn, sock, err, sErr);
  bDone = false;
  return true;
}

bool QzMainHttpConnectServer::ProcessRequest(TavHttpServerTxn& txn, vSocket& sock,
                                             QzServAuthSession& auth, TavTermErr& err, CStr& sErr) {
  if (!g_server.OfficialComputed.load()) g_server.ComputeOfficial();
  if (txn.m_sVerbA.IsEmpty()) {
    g_server_tree_root.m_progress.SetStatus(1, QzStage_EmptyMethod, GetName(), "", txn.m_sClientIpA,
                                            "", "", txn.m_sUriA, "");
    err = TavTErr_Failure;
    sErr = "Method is empty";
    return ReplyStatus(txn, sock, 400, TavTErr_Closing, sErr, err, sErr);
  }
  NoteIncoming(txn);
  if (txn.m_sVerbA == "GET" && txn.m_sUriA == "/")
    return ReplyStatus(txn, sock, 200, TavTErr_None, "OK", err, sErr);
  // Before any route that can carry a login, a ticket key or a file: the
  // browser tunnel's and the mediator's as much as the transfer protocol's.
  if (PlainFromElsewhere(sock)) {
    Log(2, "Refused a plain request from " + sock.GetHostName());
    return ReplyStatus(txn, sock, 403, TavTErr_AccessDenied,
                       "Plain connections from other computers are refused: connect with TLS", err,
                       sErr);
  }
  // Official servers keep request statistics (the status pages show them).
  const bool bStats = g_server.OfficialForwarder.load() || g_server.OfficialStorage.load();
  if (bStats && !CountIncoming(txn)) {
    TAV_SOFTASSERT(false);
    err = TavTErr_Failure;
    sErr = "TavLookupCreateIpAddrInTree: no IP node";
    return ReplyStatus(txn, sock, 400, TavTErr_Closing, sErr, err, sErr);
  }
  if (StartsNoCase(txn.m_sUriA, "/Z_time_checker")) {
    g_server_tree_root.m_progress.SetStatus(2, QzStage_TimeQuery, GetName(), "", txn.m_sClientIpA,
                                            "", "", txn.m_sUriA, txn.m_sVerbA);
    txn.m_sSendBodyStrA.Format("%d", static_cast<int>(CTime::GetCurrentTime().GetTime()));
    return ReplyStatus(txn, sock, 200, TavTErr_None, "OK", err, sErr);
  }
  if (txn.m_sVerbA.CompareNoCase("POST") == 0 && StartsNoCase(txn.m_sUriA, "/Med")) {
    if (!QzIsMediatorIpAddr(m_sConnClientIpA)) {
      sErr = "Only Mediator may call MedDiskUsage, not " + m_sConnClientIpA;
      return ReplyStatus(txn, sock, 500, TavTErr_Closing, sErr, err, sErr);
    }
    return QzProcessStorageFileOps(txn, sock, Progress(), err, sErr);
  }
  // The browser tunnel reads the target as the browser sent it, before
  // the transfer protocol's shape is given to it.
  if (txn.m_sSessionA.IsEmpty() && QzIsWebUiPath(txn.m_sUriA)) {
    CStr sBrowser;
    sBrowser.Format("BrowserDirect-%ld", static_cast<long>(gettid()));
    CRefCountingPtr<QmDirectOrReceiverSession> spBrowser;
    const bool bResult =
        QzProcessWebUiTunnel(txn, sBrowser, spBrowser, sock, auth, Progress(), err, sErr);
    CountOutgoing(txn, bStats, bResult, sErr);
    return bResult;
  }
  QzGetNormalizeUrlVerb(txn);
  bool bDone = false;
  const bool bResult = RouteSpecial(txn, sock, auth, bDone, err, sErr);
  if (bDone) {
    if (txn.GetInHeader("manage-method").IsEmpty()) CountOutgoing(txn, bStats, bResult, sErr);
    return bResult;
  }
  if (g_server.OfficialForwarder.load()) {
    return ReplyStatus(txn, sock, 525, TavTErr_Closing,
                       "Calling Forwarder with File Verb -- Reconnect: " + txn.m_sVerbA, err, sErr);
  }
  CRefCountingPtr<QmDirectOrReceiverSession> spSession;
  const bool bOk = QzProcessOneQztpTxn(txn, sock, spSession, auth, Progress(), err, sErr);
  CountOutgoing(txn, bStats, bOk, sErr);
  Log(5, bOk ? CStr("Direct Session will read more") : "Session Error: " + sErr);
  return bOk;
}

QzMainHttpAcceptServer::QzMainHttpAcceptServer(const CStr& sName) : TavHttpAcceptServer(sName) {
  m_nPort = 43333;
  m_bLocalOnly = true;
}

bool QzMainHttpAcceptServer::AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) {
  return AcceptFork_AddServer(new QzMainHttpConnectServer(GetName()), accepted, err, sErr);
}
