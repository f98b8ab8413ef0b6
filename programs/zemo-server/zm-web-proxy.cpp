// zm-web-proxy.cpp: the SOCKS5 web proxy of the daemon.
//
// Who may use it. The proxy is the far end of the web-proxy tunnels that
// remote clients open through the file server ("BuildTcpTunnel"), so its
// clients are this process's own connections; a connection of any other
// local process is closed on accept, before it costs a thread. The kernel
// would name this process's user (root) as the owner of every connection
// the proxy opens, so a relay to one of the daemon's own listening ports
// is refused, and while a relay runs its outgoing socket is registered
// (`QzRelayedConnScope`), so the administrator and system-user checks of
// the daemon never take it for root's (fileserver/qz-peer-cred.h).
//
// Bounds. The accept server's guard closes a connection whose greeting and
// CONNECT request have not come within `m_nRequestHeadSec`, and at
// `m_nMaxConnections` it closes the one that has waited longest in its
// greeting to make room; relaying connections are never closed by it.
#include "programs/zemo-server/zm-web-proxy.h"

#include "fileserver/qz-peer-cred.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-tunnel.h"
#include "portable/net/tav-socks5.h"
#include "portable/sys/tav-log-rate.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kProxyTimeoutSec = 90;

void SetProxyStats(const char* pszState, unsigned long long nRecd, unsigned long long nSent) {
  const TavThreadId self = TavGetCurrThreadId();
  QzCritSecLock lock(g_server_thread_stats_lock, "TavProxyConnectServer::ThreadFunc");
  TavServerThreadStats& stats = g_server_thread_stats[self];
  stats.m_sClientType = "TavProxyConnectServer";
  stats.m_sState = pszState;
  stats.m_nBytesReceived = static_cast<int64_t>(nRecd);
  stats.m_nBytesSent = static_cast<int64_t>(nSent);
}

}  // namespace

TavSOCKSProxyAcceptServer::TavSOCKSProxyAcceptServer(uint16_t nPort) : TavAcceptServer("WebProxy") {
  m_nPort = nPort;
  m_bSysAssignedPort = nPort == 0;
  m_bLocalOnly = true;
  m_sListenAddr = "127.0.0.1";
  m_nRequestHeadSec = kZmWebProxyGreetingSec;
  m_nMaxConnections = kZmWebProxyMaxConnections;
  // Every client is on loopback: the per-address limit is the whole one.
  m_nMaxConnectionsPerAddr = kZmWebProxyMaxConnections;
}

bool TavSOCKSProxyAcceptServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  if (AcceptLoop(err, sErr)) return true;
  Log(0, "WebProxy:AcceptLoop: " + sErr);
  return false;
}

bool TavSOCKSProxyAcceptServer::BindToPort(TavTermErr& err, CStr& sErr) {
  // Never an outside address, whatever was set after construction.
  m_bLocalOnly = true;
  m_sListenAddr = "127.0.0.1";
  if (!TavAcceptServer::BindToPort(err, sErr)) return false;
  g_nWebProxyIpPort.store(m_nPort);
  return true;
}

bool TavSOCKSProxyAcceptServer::AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) {
  bool bOurs = false;
  TavTermErr errPeer;
  CStr sWhy;
  if (!QzPeerIsThisProcess(accepted.GetSocketDescriptor(), bOurs, errPeer, sWhy) || !bOurs) {
    // Any local process can cause these at will: their lines are bounded.
    static CTavLogRate s_refusals("WebProxy refusals");
    CStr sCount;
    if (s_refusals.Admit(sCount)) {
      if (!sCount.IsEmpty()) Log(1, sCount);
      Log(1, "WebProxy: refused a connection of another process" +
                 (sWhy.IsEmpty() ? CStr() : ": " + sWhy));
    }
    // Handled: the loop goes on accepting at once.
    accepted.DisconnectSilent();
    return true;
  }
  ++m_nConnections;
  auto* pConn = new TavProxyConnectServer(CStr().Format("WebProxy:%u", m_nConnections));
  return StartConnectServer(pConn, accepted, err, sErr);
}

TavProxyConnectServer::TavProxyConnectServer(const CStr& sName) : TavConnectServer(sName) {
  m_bReportsClientWaits = true;
}

bool TavProxyConnectServer::Fail(const CStr& sErr) {
  Log(1, GetName() + ": " + sErr);
  return false;
}

bool TavProxyConnectServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  SetProxyStats("Started tunnel proxy", 0, 0);
  if (!TavServerSocks5Hello(m_socket, err, sErr)) return Fail(sErr);
  Log(3, GetName() + ": Handshake done");
  CStr sHost;
  uint32_t nPort = 0;
  if (!TavServerSocks5Connect(m_socket, sHost, nPort, err, sErr)) return Fail(sErr);
  // The request came whole: from here on the guard leaves the connection be.
  if (!SetClientWait(EClientWait::kWorking, 0)) return Fail("greeting deadline passed");
  Log(3, GetName() + ": Connect done");
  Log(2, CStr().Format("%s: %s Connecting %s:%u", GetName().GetRawString(),
                       GetName().GetRawString(), sHost.GetRawString(), nPort));
  if (!m_target.ConnectSock(sHost, "", nPort, "", false, false, 0, kProxyTimeoutSec,
                            kProxyTimeoutSec, kProxyTimeoutSec, m_pCallbacks, err, sErr))
    return Fail(sErr);
  bool bOwn = false;
  if (!QzLeadsToOwnListener(m_target.GetSocketDescriptor(), bOwn, err, sErr)) return Fail(sErr);
  if (bOwn) {
    m_target.DisconnectAbort("WebProxy: a port of this server");
    return Fail(
        CStr().Format("refused: %s:%u is a port of this server", sHost.GetRawString(), nPort));
  }
  const QzRelayedConnScope relayed(m_target.GetSocketDescriptor());
  CTime tNow = CTime::GetCurrentTime();
  unsigned long long nRecd = 0, nSent = 0;
  const bool bOk = QzRunSocketTunnel(m_socket, m_target, nullptr, GetName(), tNow, &nRecd, &nSent,
                                     m_pCallbacks, err, sErr);
  SetProxyStats("Tunnel proxy done", nRecd, nSent);
  m_target.DisconnectOnly(true);
  TavTermErr stopErr;
  CStr sStop;
  if (!bOk && !(m_pCallbacks && m_pCallbacks->cbShouldStop(stopErr, sStop))) return Fail(sErr);
  return true;
}

void TavProxyConnectServer::StopAll(const CStr& sReason) {
  TavConnectServer::StopAll(sReason);
  m_target.DisconnectAbort("web proxy stopped");
}
