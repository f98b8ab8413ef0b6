// qz-tunnels.cpp: the tunnel verbs; see qz-tunnels.h.
#include "fileserver/qz-tunnels.h"

#include "fileserver/qz-avail-services.h"
#include "fileserver/qz-peer-cred.h"
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-progress.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-tunnel.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

QzListOsUserAccountsFn g_pQzListOsUserAccounts = nullptr;

namespace {

void NoteTunnel(unsigned long long nRecd, unsigned long long nSent, bool bStart) {
  QzCritSecLock hold(g_server_thread_stats_lock, "QzTunnelConnectServer::ThreadFunc");
  TavServerThreadStats& st = g_server_thread_stats[TavGetCurrThreadId()];
  if (bStart) {
    st.m_sCustom = "QzTunnelConnectServer";
    st.m_sState = "Started Tunnel";
  }
  st.m_nBytesReceived += static_cast<int64_t>(nRecd);
  st.m_nBytesSent += static_cast<int64_t>(nSent);
}

bool BuildTcpTunnel(TavHttpServerTxn& txn, const CStr& sSessionId, vSocket& sock,
                    QzServerProgress* pProgress, TavTermErr& err, CStr& sErr) {
  CStr sEnd = txn.m_sUriA;
  const bool bTls = sEnd.GetLength() >= 2 && sEnd.Right(2).CompareNoCase("/s") == 0;
  if (bTls) sEnd = sEnd.Left(sEnd.GetLength() - 2);
  const int nColon = sEnd.Find(':');
  if (nColon < 0) return txn.SendRespError(400, "Bad tunnel end point: " + sEnd, sock, err, sErr);
  const CStr sHost = sEnd.Left(nColon), sPort = sEnd.Mid(nColon + 1);
  int nPort = 0;
  TavTermErr eParse;
  CStr sWhy;
  if (!QzParseInt32(sPort, "port", nPort, eParse, sWhy) || nPort <= 0 || nPort > 65535)
    return txn.SendRespError(400, "Bad port end point: " + sPort, sock, err, sErr);
  vSocket dest;
  TavTermErr eConn;
  CStr sConn;
  if (!dest.ConnectSock(sHost, "", static_cast<uint32_t>(nPort), "", bTls, false, 0, 0, 0, 0,
                        nullptr, eConn, sConn)) {
    err = eConn;
    return txn.SendRespError(500, "Cannot connect destination " + sEnd + ": " + sConn, sock, err,
                             sErr);
  }
  txn.SetResponseA(200, "OK");
  if (!txn.SendStoredResponse(sock, err, sErr)) {
    sErr = "Sending OK: " + sErr;
    return false;
  }
  NoteTunnel(0, 0, true);
  // Relayed for a remote client: never root's to this server's own checks.
  const QzRelayedConnScope relayed(dest.GetSocketDescriptor());
  unsigned long long nRecd = 0, nSent = 0;
  CTime tNow = CTime::GetCurrentTime();
  const bool bOk = QzRunSocketTunnel(sock, dest, nullptr, sSessionId, tNow, &nRecd, &nSent,
                                     pProgress, err, sErr);
  NoteTunnel(nRecd, nSent, false);
  dest.DisconnectOnly(!bOk);
  if (!bOk) sErr = "Tunneling: " + sErr;
  return bOk;
}

void ServiceHeaders(TavHttpServerTxn& txn, const char* pszName,
                    bool (*fn)(int32_t&, TavTermErr&, CStr&)) {
  int32_t nPort = 0;
  TavTermErr e;
  CStr s;
  const CStr sPortHeader = CStr("x-service-") + pszName + "-port";
  if (fn(nPort, e, s)) {
    txn.m_outHeaders.SetOutHeader(sPortHeader, CStr().Format("%u", static_cast<unsigned>(nPort)));
    return;
  }
  s.Replace('\r', '_');
  s.Replace('\n', '_');
  txn.m_outHeaders.SetOutHeader(sPortHeader, "0");
  txn.m_outHeaders.SetOutHeader(CStr("x-service-") + pszName + "-error", s);
}

bool CheckAvailableServices(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (txn.m_sUriA != "remote-desktop") {
    txn.SetRespError(400, TavTErr_Closing, "Bad Service Class: " + txn.m_sUriA);
    return txn.SendStoredResponse(sock, err, sErr);
  }
  ServiceHeaders(txn, "rdc", &IsRdcEnabled);
  ServiceHeaders(txn, "vnc", &IsVncEnabled);
  ServiceHeaders(txn, "webproxy", &IsWebProxyEnabled);
  txn.SetResponseA(200, "OK");
  return txn.SendStoredResponse(sock, err, sErr);
}

bool GetOsUserAccounts(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  CStr sBody, sWhy;
  TavTermErr e;
  if (g_pQzListOsUserAccounts == nullptr) {
    e = TavTErr_Failure;
    sWhy = "no account list on this server";
  }
  if (g_pQzListOsUserAccounts == nullptr || !g_pQzListOsUserAccounts(sBody, e, sWhy)) {
    err = e;
    return txn.SendRespError(500, "Cannot TavGetLocalOsUserList " + sWhy, sock, err, sErr);
  }
  return txn.SendRespHeaderBody(200, "OK", CTavHttpHeaders(), sBody, sock, err, sErr);
}

}  // namespace

bool QzProcessTunnelTxns(TavHttpServerTxn& txn, const CStr& sSessionId, vSocket& sock,
                         QzServerProgress* pProgress, TavTermErr& err, CStr& sErr) {
  if (txn.m_sVerbA == "BuildTcpTunnel")
    return BuildTcpTunnel(txn, sSessionId, sock, pProgress, err, sErr);
  if (txn.m_sVerbA == "CheckAvailableServices") return CheckAvailableServices(txn, sock, err, sErr);
  if (txn.m_sVerbA == "GetOsUserAccounts") return GetOsUserAccounts(txn, sock, err, sErr);
  err = TavTErr_Failure;
  sErr = "Not a Tunnel txn: " + txn.m_sVerbA;
  return false;
}
