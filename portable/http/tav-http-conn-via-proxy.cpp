// tav-http-conn-via-proxy.cpp: `TavConnectSocketViaProxyOrDirect`, a bare
// socket for another protocol (mail, whois), opened directly or through a
// CONNECT tunnel of an HTTP proxy.
#include "portable/http/tav-http-conn.h"
#include "portable/net/tav-socket-tls.h"

using CStr = TAV::CStringT<char>;

namespace {

// The tunnel through the proxy; on success the temporary connection's
// socket is connected to the target through it.
bool OpenTunnel(TavHttpConnection& conn, const CStr& sProxyHost, int nProxyPort, const CStr& sHost,
                int nPort, int nTimeoutSec, ICopyCallbacks* pCallbacks, TavTermErr& err,
                CStr& sErr) {
  conn.m_sHostA = conn.m_sCurrHostA = sProxyHost;
  conn.m_nPort = conn.m_nCurrPort = nProxyPort;
  // The proxy itself is reached directly, never through the effective one.
  conn.m_bUseProxy = false;
  conn.m_nConnectTimeoutSec = conn.m_nSendTimeoutSec = conn.m_nRecvTimeoutSec = nTimeoutSec;
  if (!conn.ConnectSocket(false, pCallbacks, err, sErr)) return false;
  TavHttpTxn txn;
  TavHttpBuildConnectTxn(TavHttpAuthority(sHost, nPort), txn);
  conn.m_bInConnectExchange = true;
  bool bOk = TavHttpRunSendReceiveHook(conn, txn, err, sErr);
  conn.m_bInConnectExchange = false;
  if (bOk && !conn.m_sock.IsSockConnected()) {
    err = TavTErr_Network;
    sErr.Format("Proxy %s:%d closed connection after CONNECT", static_cast<const char*>(sProxyHost),
                nProxyPort);
    return false;
  }
  return bOk;
}

}  // namespace

bool TavConnectSocketViaProxyOrDirect(const CStr& sProxyHost, int nProxyPort, const CStr& sHost,
                                      int nPort, const CStr& sBindAddr, bool bSSL,
                                      bool bSkipCertCheck, int nTimeoutSec, vSocket& sock,
                                      ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (sProxyHost.IsEmpty()) {
    return sock.ConnectSockWithRetry(sHost, "", static_cast<uint32_t>(nPort), sBindAddr, bSSL,
                                     bSkipCertCheck, 0, 1, nTimeoutSec, nTimeoutSec, nTimeoutSec,
                                     pCallbacks, err, sErr);
  }
  TavHttpConnection conn;
  if (!OpenTunnel(conn, sProxyHost, nProxyPort, sHost, nPort, nTimeoutSec, pCallbacks, err, sErr))
    return false;
  conn.m_sock.DetachTo(sock, TavThreadId());
  // The caller asked for these whatever the road: TLS in particular must
  // run end to end with the target, never stop at the proxy.
  sock.SetSendRecvTimeout(nTimeoutSec == 0 ? kTavSocketDefaultTimeout : nTimeoutSec);
  sock.m_skip_cert_check = bSkipCertCheck;
  if (bSSL && !TavSocketSwitchClientToSecure(sock, sHost, "", TAV_SSL_DEFAULT_FLAGS, err, sErr))
    return false;
  return true;
}
