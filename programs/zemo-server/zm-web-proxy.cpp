// zm-web-proxy.cpp: the SOCKS5 web proxy of the daemon.
#include "programs/zemo-server/zm-web-proxy.h"

#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-tunnel.h"
#include "portable/net/tav-socks5.h"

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
  ++m_nConnections;
  auto* pConn = new TavProxyConnectServer(CStr().Format("WebProxy:%u", m_nConnections));
  return StartConnectServer(pConn, accepted, err, sErr);
}

TavProxyConnectServer::TavProxyConnectServer(const CStr& sName) : TavConnectServer(sName) {}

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
  Log(3, GetName() + ": Connect done");
  Log(2, CStr().Format("%s: %s Connecting %s:%u", GetName().GetRawString(),
                       GetName().GetRawString(), sHost.GetRawString(), nPort));
  if (!m_target.ConnectSock(sHost, "", nPort, "", false, false, 0, kProxyTimeoutSec,
                            kProxyTimeoutSec, kProxyTimeoutSec, m_pCallbacks, err, sErr))
    return Fail(sErr);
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
