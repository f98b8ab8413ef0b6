// qz-client-tunnels.cpp: the tunnel table, the listener and connection
// servers of a tunnel, and the opening of one.
#include "qztp/qz-client-tunnels.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <vector>

#include "filesys/qz-account-info.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-accept-server.h"
#include "portable/net/tav-peer-cred.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-tunnel.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

// The remote's own refusals are of kind 9 in this system's numbering.
constexpr TavErrType kServerErr = static_cast<TavErrType>(9);
constexpr TavErrType kDisconnected = static_cast<TavErrType>(14);

CStr Fmt(const char* pszFormat, int n) {
  char buf[160];
  snprintf(buf, sizeof(buf), pszFormat, n);
  return CStr(buf);
}

struct CKeyHash {
  size_t operator()(const TavClientTunnelKey& k) const { return k.Hash(); }
};

QzAutoCriticalSection g_Client_Tunnels_guard{"g_Client_Tunnels_guard"};
std::unordered_map<TavClientTunnelKey, TavClientTunnelPtr, CKeyHash> g_Client_Tunnels;

// The listening server of one tunnel.
class QzTunnelAcceptServer : public TavAcceptServer {
 public:
  QzTunnelAcceptServer(const CStr& sName, TavClientSideTunnel* pTunnel)
      : TavAcceptServer(sName), m_pTunnel(pTunnel) {}

  bool ThreadFunc(TavTermErr& err, CStr& sErr) override;
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override;

  // The primary transport is made ready once; every connection clones it.
  bool PrepareClone(QztpTransport& clone, int ports[3], TavTermErr& err, CStr& sErr);

  TavClientSideTunnel* const m_pTunnel;  // owns the tree this server is in
  QztpConnInfo m_connInfo;
  QztpProduct m_product;
  CStr m_sTarget;
  CStr m_sClientExe, m_sArg1, m_sArg2;
  QzTunnelClientStartFn m_pfnClientStart = nullptr;

 private:
  // Whether the viewer started for the tunnel has ended (its handle is then
  // closed).
  bool ClientEnded();

  QzAutoCriticalSection m_PrimaryTransport_cs{"PrimaryTransport_cs"};
  QztpTransport m_primary;
  bool m_bPrimaryReady = false;
  int m_ports[3] = {0, 0, 0};  // remote desktop, VNC, web proxy
};

// One tunnelled connection.
class QzTunnelConnectServer : public TavConnectServer {
 public:
  explicit QzTunnelConnectServer(QzTunnelAcceptServer* pListener)
      : TavConnectServer("Tunnel"), m_pListener(pListener) {}

  bool ThreadFunc(TavTermErr& err, CStr& sErr) override;
  void StopAll(const CStr& sReason) override {
    TavConnectServer::StopAll(sReason);
    m_transport.m_http.DisconnectAbort(sReason.GetRawString());
  }

 private:
  bool PrepareRemote(TavTermErr& err, CStr& sErr);

  QzTunnelAcceptServer* const m_pListener;  // the parent; outlives this server
  QztpTransport m_transport;
};

bool QzTunnelAcceptServer::ClientEnded() {
  QzCritSecLock hold(m_pTunnel->m_procLock, "QzTunnelAcceptServer::ClientEnded");
  CTavProcessHandle& proc = m_pTunnel->m_clientProcess;
  if (!proc.IsValid()) return false;
  TavTermErr err;
  CStr sErr;
  // Reaping fails while the process runs and then keeps the handle.
  return proc.Close(err, sErr) || !proc.IsValid();
}

bool QzTunnelAcceptServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  ICopyCallbacks* pCallbacks = GetCallbacks();
  m_listen.SetCallbacks(pCallbacks);
  if (m_pfnClientStart != nullptr) {
    CStr sMsg;
    bool bStarted;
    {
      QzCritSecLock hold(m_pTunnel->m_procLock, "QzTunnelAcceptServer::StartClient");
      bStarted = m_pfnClientStart(m_sClientExe, m_sArg1, m_sArg2, m_connInfo, m_nPort,
                                  m_pTunnel->m_clientProcess, sMsg);
    }
    if (!bStarted) {
      if (sMsg.IsEmpty()) sMsg = "Cannot start the client program";
      m_pTunnel->FinishSetUp(sMsg);
      return Fail(TavTErr_Failure, sMsg, err, sErr);
    }
  }
  for (;;) {
    TavTermErr errStop;
    CStr sStop;
    if (pCallbacks != nullptr && pCallbacks->cbShouldStop(errStop, sStop)) {
      m_listen.Close();
      return true;
    }
    vSocket sock;
    TavTermErr errAcc;
    CStr sAcc;
    const bool bGot = m_listen.AcceptSock(sock, 5, m_nSendTimeout, m_nRecvTimeout, errAcc, sAcc);
    if (pCallbacks != nullptr && pCallbacks->cbShouldStop(errStop, sStop)) {
      Log(1, "=== QzTunnelAcceptServer: AcceptSock: should stop, exit: " + sStop);
      return true;
    }
    if (!m_listen.IsConnected()) {
      Log(1, CStr("=== QzTunnelAcceptServer: AcceptSock: Listen Socket disconnected"));
      return Fail(TavTErr_Failure, "Listen Socket disconnected", err, sErr);
    }
    if (bGot) {
      TavTermErr errFork;
      CStr sFork;
      if (!AcceptFork(sock, errFork, sFork)) {
        Log(1, "!!!LOAD!!! AcceptFork failed, will retry: " + sFork);
        WaitCheckStop(1, errFork, sFork);
      }
      continue;
    }
    if (ClientEnded()) {
      m_listen.Close();
      // Nothing else would end the wait of the opener: the viewer is gone
      // before any connection was set up.
      if (m_pTunnel->m_nState.load() == 0)
        m_pTunnel->FinishSetUp("client program ended before connecting");
      return true;
    }
  }
}

bool QzTunnelAcceptServer::AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) {
  // Only this program's own user may use the tunnel: the port is open to
  // every local account.
  uid_t uid = 0;
  TavTermErr errPeer;
  CStr sPeer;
  if (!QzLoopbackPeerUid(accepted.GetSocketDescriptor(), uid, errPeer, sPeer) ||
      uid != geteuid()) {
    if (sPeer.IsEmpty()) sPeer = Fmt("the peer's socket belongs to uid %d", static_cast<int>(uid));
    Log(1, "QzTunnelAcceptServer: connection refused: " + sPeer);
    accepted.DisconnectAbort("not this user's connection");
    return true;
  }
  auto* pConn = new QzTunnelConnectServer(this);
  return StartConnectServer(pConn, accepted, err, sErr);
}

bool QzTunnelAcceptServer::PrepareClone(QztpTransport& clone, int ports[3], TavTermErr& err,
                                        CStr& sErr) {
  QzCritSecLock hold(m_PrimaryTransport_cs, "QzTunnelConnectServer::PrepareRemote-Clone");
  if (!m_bPrimaryReady) {
    Log(3, CStr("QzTunnelConnectServer::PrepareRemote: PrepareTransport PRIMARY"));
    m_primary.m_product = m_product;
    if (!m_primary.PrepareTransport(m_connInfo, GetCallbacks(), err, sErr)) return false;
    m_primary.m_product = m_product;
    m_primary.m_bRetry = true;
    m_primary.m_backoff.StartReq(120, GetCallbacks());
    int nRdc = 0, nVnc = 0, nWeb = 0;
    if (!QzAskAboutRemoteTunnels(m_primary, nRdc, nVnc, nWeb, err, sErr)) return false;
    m_ports[0] = nRdc;
    m_ports[1] = nVnc;
    m_ports[2] = nWeb;
    m_bPrimaryReady = true;
    Log(3, "QzTunnelConnectServer::PrepareRemote: CloneTransport: sess=" + m_primary.m_sSessionIdA);
  }
  if (!m_primary.CloneTransport(clone, err, sErr)) {
    clone.Init();
    return false;
  }
  for (int i = 0; i < 3; ++i) ports[i] = m_ports[i];
  return true;
}

bool QzTunnelConnectServer::PrepareRemote(TavTermErr& err, CStr& sErr) {
  m_transport.Init();
  Log(3, CStr(" QzTunnelConnectServer::PrepareRemote STARTED"));
  int ports[3] = {0, 0, 0};
  if (!m_pListener->PrepareClone(m_transport, ports, err, sErr)) return false;
  const int32_t nType = m_pListener->m_pTunnel->m_nServiceType;
  CStr sTarget;
  if (nType > kQzTunnelSetQztp || nType < 0) {
    return Fail(TavTErr_Failure, Fmt("Unknown service type: %d", nType), err, sErr);
  } else if (nType >= kQzTunnelRemoteDesktop && nType <= kQzTunnelWebProxy) {
    static const char* const kOff[3] = {"Remote Desktop is not enabled on server side",
                                        "VNC is not enabled on server side",
                                        "WebProxy is not enabled on server side"};
    const int nPort = ports[nType - 1];
    if (nPort == 0) return Fail(kServerErr, kOff[nType - 1], err, sErr);
    sTarget = m_pListener->m_sTarget + Fmt(":%d", nPort);
  } else {
    sTarget = m_pListener->m_sTarget;
  }
  Log(3, "QzTunnelConnectServer::PrepareRemote: BuildTcpTunnel " + sTarget);
  TavHttpTxn txn;
  if (!m_transport.QztpSendRecv(txn, "BuildTcpTunnel", sTarget, err, sErr)) {
    sErr = "Server Cannot Build Tunnel: " + sErr;
    return false;
  }
  Log(3, "QzTunnelConnectServer::PrepareRemote: EXIT: sess=" + m_transport.m_sSessionIdA);
  return true;
}

bool QzTunnelConnectServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  TavClientSideTunnel* pTunnel = m_pListener->m_pTunnel;
  m_transport.SetCallbacks(GetCallbacks());
  if (!PrepareRemote(err, sErr)) {
    pTunnel->FinishSetUp(sErr.IsEmpty() ? CStr("tunnel set-up failed") : sErr);
    return false;
  }
  pTunnel->FinishSetUp(CStr());
  SetStatus(3, QzStage_LocalOnly, CStr("Started Tunnel"));
  const TavThreadId id = TavGetCurrThreadId();
  {
    QzCritSecLock hold(g_server_thread_stats_lock, "QzTunnelConnectServer");
    TavServerThreadStats& stats = g_server_thread_stats[id];
    stats.m_sState = "Started Tunnel";
    stats.m_sRequest = "QzTunnelConnectServer";
    stats.m_bProcessing = true;
  }
  CTime tNow;
  unsigned long long nRecd = 0, nSent = 0;
  const bool bOk = QzRunSocketTunnel(m_socket, m_transport.m_http.m_sock, nullptr,
                                     CStr("QzTunnelConnectServer"), tNow, &nRecd, &nSent,
                                     GetCallbacks(), err, sErr);
  {
    // The relay counts on its own thread; the record gets the totals.
    QzCritSecLock hold(g_server_thread_stats_lock, "QzTunnelConnectServer-end");
    TavServerThreadStats& stats = g_server_thread_stats[id];
    stats.m_nBytesReceived += static_cast<int64_t>(nRecd);
    stats.m_nBytesSent += static_cast<int64_t>(nSent);
    stats.m_bProcessing = false;
  }
  TavTermErr errStop;
  CStr sStop;
  if (GetCallbacks() != nullptr && GetCallbacks()->cbShouldStop(errStop, sStop)) return true;
  return bOk;
}

// "QZTP Tunnel " and the like, by service type.
CStr ListenerPrefix(int32_t nType) {
  switch (nType) {
    case kQzTunnelRemoteDesktop: return "RDC Tunnel ";
    case kQzTunnelVnc: return "VNC Tunnel ";
    case kQzTunnelWebProxy: return "Web Proxy Tunnel ";
    default: return "QZTP Tunnel ";
  }
}

// Whether the server text names this computer of the signed-in account.
bool IsThisComputer(const CStr& sServer, const QztpProduct& product) {
  const int nDot = sServer.Find('.');
  if (nDot < 0) return false;
  const CStr sComp = sServer.Left(nDot);
  CStr sRest = sServer.Mid(nDot + 1);
  const CStr sTail = "." + product.m_sProductWordA;
  if (!product.m_sProductWordA.IsEmpty() && sRest.GetLength() >= sTail.GetLength() &&
      sRest.Right(sTail.GetLength()).CompareNoCase(sTail) == 0)
    sRest = sRest.Left(sRest.GetLength() - sTail.GetLength());
  return !g_QzAcct_conn.CompId.IsEmpty() && sComp == g_QzAcct_conn.CompId &&
         sRest == g_QzAcct_conn.UserId;
}

}  // namespace

uint32_t TavClientTunnelKey::Hash() const {
  uint32_t h = 0;
  const char* p = m_sUrl.GetRawString();
  for (int i = 0; i < m_sUrl.GetLength(); ++i)
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
  return h + static_cast<uint32_t>(m_nServiceType);
}

TavClientSideTunnel::TavClientSideTunnel(const CStr& sUrl, int32_t nServiceType)
    : m_sUrl(sUrl), m_nServiceType(nServiceType) {}

TavClientSideTunnel::~TavClientSideTunnel() { StopServers("tunnel released"); }

void TavClientSideTunnel::StopServers(const CStr& sReason) {
  {
    QzCritSecLock hold(m_errLock, "TavClientSideTunnel::StopServers");
    m_sStopReason = sReason;
  }
  // The tree forgets its stop once its servers have ended; waiters see the
  // stop by this count.
  m_nStops.fetch_add(1);
  m_serverTree.StopWaitAll(sReason, 30);
}

void TavClientSideTunnel::FinishSetUp(const CStr& sError) {
  {
    QzCritSecLock hold(m_errLock, "TavClientSideTunnel::FinishSetUp");
    m_sError = sError;
  }
  m_nState.fetch_add(1);
}

void TavClientSideTunnel::ResetSetUp() {
  QzCritSecLock hold(m_errLock, "TavClientSideTunnel::ResetSetUp");
  m_sError.Empty();
  m_nState.store(0);
}

CStr TavClientSideTunnel::GetError() {
  QzCritSecLock hold(m_errLock, "TavClientSideTunnel::GetError");
  return m_sError;
}

bool TavClientSideTunnel::WaitForState(int32_t nCount, TavTermErr& err, CStr& sErr,
                                       int nLimitSec) {
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nLimitSec);
  const uint32_t nStops = m_nStops.load();
  for (;;) {
    if (Callbacks()->cbShouldStop(err, sErr)) return false;
    if (m_nStops.load() != nStops) {
      QzCritSecLock hold(m_errLock, "TavClientSideTunnel::WaitForState");
      return Fail(TavTErr_UserStop, "User Stop: " + m_sStopReason, err, sErr);
    }
    if (m_nState.load() >= nCount) {
      const CStr sError = GetError();
      if (sError.IsEmpty()) return true;
      return Fail(TavTErr_Failure, sError, err, sErr);
    }
    if (std::chrono::steady_clock::now() >= tEnd)
      return Fail(TavTErr_Timeout,
                  Fmt("tunnel set-up did not finish within %d seconds", nLimitSec), err, sErr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool QzTunnelConnect(const QztpProduct& product, const QztpConnInfo& ci, const CStr& sTarget,
                     int32_t nServiceType, const CStr& sClientExe, const CStr& sArg1,
                     const CStr& sArg2, QzTunnelClientStartFn pfnClientStart,
                     TavClientTunnelPtr& pTunnel, TavTermErr& err, CStr& sErr) {
  const CStr& sUrl = ci.m_sUrlA;
  g_lf.WriteDateLogFmtA("QzTunnelConnect: url=%s nServiceType=%d sClientExeName=%s\n",
                        sUrl.GetRawString(), nServiceType, sClientExe.GetRawString());
  if (sUrl.GetLength() < 4 || sUrl.Left(4).CompareNoCase("qztp") != 0)
    return Fail(TavTErr_Failure, "Only QZTP server can build tunnels", err, sErr);
  const CStr sServer = QzGetServerOfUrl(sUrl);
  if (IsThisComputer(sServer, product))
    return Fail(TavTErr_Failure, "You are already on this computer", err, sErr);

  bool bExisted = true;
  {
    QzCritSecLock hold(g_Client_Tunnels_guard, "QzTunnelConnect");
    TavClientTunnelPtr& pSlot = g_Client_Tunnels[TavClientTunnelKey{sUrl, nServiceType}];
    if (!pSlot) {
      pSlot = std::make_shared<TavClientSideTunnel>(sUrl, nServiceType);
      bExisted = false;
    }
    pTunnel = pSlot;
  }
  QzCritSecLock holdTunnel(pTunnel->m_Lock, "QzTunnelConnect");
  if (bExisted) {
    g_lf.WriteDateLogFmtA("QzTunnelConnect: kill tunnel %s: %d\n", sUrl.GetRawString(),
                          nServiceType);
    pTunnel->StopServers("kill existing tunnel");
    pTunnel->Callbacks()->cbResetStop("New Client Tunnel");
    pTunnel->ResetSetUp();
    QzCritSecLock holdProc(pTunnel->m_procLock, "QzTunnelConnect");
    pTunnel->m_clientProcess.Close();
  }
  auto* pListener = new QzTunnelAcceptServer(ListenerPrefix(nServiceType) + sServer, pTunnel.get());
  pListener->m_nPort = 0;
  pListener->m_bSysAssignedPort = true;
  pListener->m_bLocalOnly = true;
  pListener->m_connInfo = ci;
  pListener->m_sTarget = sTarget;
  pListener->m_sClientExe = sClientExe;
  pListener->m_sArg1 = sArg1;
  pListener->m_sArg2 = sArg2;
  pListener->m_pfnClientStart = pfnClientStart;
  pListener->m_product = product;
  pTunnel->m_serverTree.AddServer(pListener);
  pTunnel->Callbacks()->cbResetStop("Starting Tunnel");
  pTunnel->m_serverTree.m_eServerState = 1;
  if (!pTunnel->m_serverTree.BindAll(err, sErr) || !pTunnel->m_serverTree.StartAll(err, sErr)) {
    sErr = "Cannot start Local Server thread: " + sErr;
    pListener->RemoveServer();
    delete pListener;
    return false;
  }
  pTunnel->m_nLocalPort = pListener->GetPort();
  holdTunnel.Unlock("QzTunnelConnect");
  return pTunnel->WaitForState(1, err, sErr);
}

bool QzTunnelSetStart(const QztpProduct& product, const QztpConnInfo& ci,
                      const TavSocketClientTunnelInfoSet& set, TavClientTunnelPtr& pTunnel,
                      TavTermErr& err, CStr& sErr) {
  const CStr& sUrl = ci.m_sUrlA;
  g_lf.WriteDateLogFmtA("QzTunnelSetStart: url=%s set=%s\n", sUrl.GetRawString(),
                        set.m_sName.GetRawString());
  if (sUrl.GetLength() < 4 || sUrl.Left(4).CompareNoCase("qztp") != 0)
    return Fail(TavTErr_Failure, "Only QZTP server can build tunnels", err, sErr);
  const CStr sServer = QzGetServerOfUrl(sUrl);
  if (IsThisComputer(sServer, product))
    return Fail(TavTErr_Failure, "You are already on this computer", err, sErr);
  if (GetClientSideTunnel(sUrl, kQzTunnelSetQztp))
    return Fail(TavTErr_Failure, "QZTP tunnels run already for \"" + sUrl + "\"", err, sErr);

  auto pNew = std::make_shared<TavClientSideTunnel>(sUrl, kQzTunnelSetQztp);
  pNew->m_sTunnelSetKey = set.m_sName;
  std::vector<QzTunnelAcceptServer*> made;
  // Listeners that never started are not the tree's to delete.
  auto dropMade = [&made] {
    for (QzTunnelAcceptServer* p : made) {
      p->RemoveServer();
      delete p;
    }
    made.clear();
  };
  for (__POSITION* pos = set.m_tunnels.GetStartPosition(); pos != nullptr;) {
    const TavSocketClientTunnelInfo& t = set.m_tunnels.GetNext(pos)->m_value;
    if (!t.m_bEnabled) continue;
    auto* pListener = new QzTunnelAcceptServer(sUrl + ":" + t.m_sComment, pNew.get());
    pListener->m_sTarget.Format("%s:%d",
                                t.m_sRemoteHost.IsEmpty() ? "localhost"
                                                          : t.m_sRemoteHost.GetRawString(),
                                static_cast<int>(t.m_nRemotePort));
    pListener->m_nPort = t.m_nLocalPort;
    pListener->m_bSysAssignedPort = false;
    pListener->m_bLocalOnly = true;
    pListener->m_connInfo = ci;
    pListener->m_product = product;
    pNew->m_serverTree.AddServer(pListener);
    made.push_back(pListener);
    TavTermErr errBind;
    CStr sBind;
    if (!pListener->BindToPort(errBind, sBind)) {
      const CStr sWhat = t.m_sComment.IsEmpty() ? pListener->GetName() : t.m_sComment;
      dropMade();
      return Fail(static_cast<TavErrType>(6),
                  "QZTP Tunnel \"" + sWhat + "\" has not been started: " + sBind, err, sErr);
    }
    pNew->Callbacks()->cbResetStop("Starting QZTP Tunnel");
  }
  if (!made.empty()) {
    pNew->m_nLocalPort = made.front()->GetPort();
    pNew->m_serverTree.m_eServerState = 1;
    // Started one by one: a listener whose thread did not start is taken
    // out before the started ones are stopped (the tree would wait for it).
    size_t nStarted = 0;
    while (nStarted < made.size() && made[nStarted]->StartThread(err, sErr)) ++nStarted;
    if (nStarted < made.size()) {
      sErr = "Cannot start Local Server thread: " + sErr;
      for (size_t i = nStarted; i < made.size(); ++i) {
        made[i]->RemoveServer();
        delete made[i];
      }
      pNew->StopServers("QZTP tunnels not started");
      return false;
    }
  }
  {
    QzCritSecLock hold(g_Client_Tunnels_guard, "QzTunnelSetStart");
    TavClientTunnelPtr& pSlot = g_Client_Tunnels[TavClientTunnelKey{sUrl, kQzTunnelSetQztp}];
    if (!pSlot) {
      pSlot = pNew;
      pTunnel = pNew;
      return true;
    }
  }
  // Another start of the same computer won the race: this one ends.
  pNew->StopServers("QZTP tunnels run already");
  return Fail(TavTErr_Failure, "QZTP tunnels run already for \"" + sUrl + "\"", err, sErr);
}

bool QzAskAboutRemoteTunnels(QztpTransport& transport, int& nRdcPort, int& nVncPort,
                             int& nWebProxyPort, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  if (!transport.QztpSendRecv(txn, "CheckAvailableServices", "remote-desktop", err, sErr)) {
    sErr = "Cannot CheckAvailableServices: " + sErr;
    return false;
  }
  const struct {
    const char* pszHeader;
    int* pPort;
  } kHeaders[] = {{"x-service-rdc-port", &nRdcPort},
                  {"x-service-vnc-port", &nVncPort},
                  {"x-service-webproxy-port", &nWebProxyPort}};
  for (const auto& h : kHeaders) {
    const CStr s = txn.GetRecvHeader(h.pszHeader);
    if (!s.IsEmpty()) *h.pPort = atoi(s.GetRawString());
  }
  return true;
}

void QzTunnelAdd(const TavClientTunnelPtr& pTunnel) {
  QzCritSecLock hold(g_Client_Tunnels_guard, "QzTunnelAdd");
  g_Client_Tunnels[TavClientTunnelKey{pTunnel->m_sUrl, pTunnel->m_nServiceType}] = pTunnel;
}

TavClientTunnelPtr GetClientSideTunnel(const CStr& sUrl, int32_t nServiceType) {
  QzCritSecLock hold(g_Client_Tunnels_guard, "GetClientSideTunnel");
  auto it = g_Client_Tunnels.find(TavClientTunnelKey{sUrl, nServiceType});
  return it == g_Client_Tunnels.end() ? nullptr : it->second;
}

TavClientTunnelPtr GetClientSideTunnelByTunnelKey(const CStr& sKey) {
  TavClientTunnelPtr pDropped;
  QzCritSecLock hold(g_Client_Tunnels_guard, "GetClientSideTunnel");
  for (auto it = g_Client_Tunnels.begin(); it != g_Client_Tunnels.end(); ++it) {
    TavClientSideTunnel& t = *it->second;
    if (t.m_sTunnelSetKey != sKey) continue;
    if (t.m_nServiceType == kQzTunnelSshTerminal) {
      bool bAlive;
      {
        QzCritSecLock holdProc(t.m_procLock, "GetClientSideTunnelByTunnelKey");
        TavTermErr err;
        CStr sErr;
        bAlive = t.m_clientProcess.IsValid() && !t.m_clientProcess.Close(err, sErr) &&
                 t.m_clientProcess.IsValid();
      }
      if (!bAlive) {
        if (t.m_pfnFree != nullptr) t.m_pfnFree(&t);
        g_Client_Tunnels.erase(it);
        return nullptr;
      }
    }
    return it->second;
  }
  return nullptr;
}

bool GetTunnelSetKeyByServerUrl(const CStr& sUrl, CStr& sKey, int32_t& nServiceType) {
  QzCritSecLock hold(g_Client_Tunnels_guard, "GetClientSideTunnel");
  for (const auto& [key, p] : g_Client_Tunnels) {
    if (p->m_sUrl == sUrl && !p->m_sTunnelSetKey.IsEmpty()) {
      sKey = p->m_sTunnelSetKey;
      nServiceType = p->m_nServiceType;
      return true;
    }
  }
  return false;
}

bool CloseClientSideTunnel(const CStr& sUrl, int32_t nServiceType) {
  TavClientTunnelPtr p;
  {
    QzCritSecLock hold(g_Client_Tunnels_guard, "CloseClientSideTunnel");
    auto it = g_Client_Tunnels.find(TavClientTunnelKey{sUrl, nServiceType});
    if (it == g_Client_Tunnels.end()) return false;
    p = it->second;
    g_Client_Tunnels.erase(it);
  }
  // Stopped outside the table lock: the servers' threads may look the
  // table up while they end. Holders of the tunnel keep a stopped one.
  p->StopServers("CloseClientSideTunnel");
  if (p->m_pfnFree != nullptr) p->m_pfnFree(p.get());
  return true;
}

TavServerTreeRoot* QzTunnelFindByServer(const CStr& sUrl, int32_t nServiceType, bool bLive) {
  TavClientTunnelPtr p = GetClientSideTunnel(sUrl, nServiceType);
  if (!p) return nullptr;
  if (bLive && p->m_serverTree.GetServerCount() == 0) return nullptr;
  return &p->m_serverTree;
}

void QzTunnelsShutDown() {
  std::vector<TavClientTunnelPtr> all;
  {
    QzCritSecLock hold(g_Client_Tunnels_guard, "QzTunnelsShutDown");
    for (const auto& [key, p] : g_Client_Tunnels) all.push_back(p);
  }
  for (const TavClientTunnelPtr& p : all) {
    p->StopServers("User Close");
    if (p->m_pfnFree != nullptr) p->m_pfnFree(p.get());
  }
}

bool QzWaitForSocket(std::atomic<vSocket*>& slotA, std::atomic<vSocket*>& slotB,
                     std::atomic<bool>* pReadyA, std::atomic<bool>* pReadyB,
                     std::atomic<bool>* pAbandon, ICopyCallbacks* pCallbacks, TavTermErr& err,
                     CStr& sErr) {
  for (int nRound = 0;; ++nRound) {
    if (slotA.load() != nullptr && (pReadyA == nullptr || pReadyA->load()) &&
        (pReadyB == nullptr || pReadyB->load()))
      return true;
    if (nRound >= 60) {
      const char* pszMsg =
          "The other side of the pipe did not connect after 60 sec -- disconnect this side";
      if (vSocket* pA = slotA.load()) pA->DisconnectAbort(pszMsg);
      return Fail(kDisconnected, pszMsg, err, sErr);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (pAbandon != nullptr && pAbandon->load())
      return Fail(kDisconnected, "Abandon Ship command", err, sErr);
    if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
    vSocket* pB = slotB.load();
    if (pB == nullptr || !pB->IsSockConnected())
      return Fail(kDisconnected,
                  "This side of the pipe has closed while waiting for the other side -- "
                  "disconnect this side",
                  err, sErr);
  }
}
