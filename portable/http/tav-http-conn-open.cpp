// tav-http-conn-open.cpp: opening a connection's socket: the proxy choice,
// and the direct, SOCKS5, FTP proxy and HTTP CONNECT roads, each ending with
// TLS to the server itself when the connection asks for it.
#include <cstring>

#include "portable/core/tav-array.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tav-socks5.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr const char kSocks5Prefix[] = "socks5://";
constexpr int kSocks5PrefixLen = sizeof(kSocks5Prefix) - 1;
// Connect, send and receive time-out towards an HTTP proxy until the
// tunnel is up.
constexpr int kProxyExchangeTimeoutSec = 10;

bool IsSocks5Proxy(const CStr& sProxyHost) {
  return sProxyHost.GetLength() >= kSocks5PrefixLen &&
         sProxyHost.Left(kSocks5PrefixLen).IsEqualNoCase(kSocks5Prefix);
}

// The fields that describe the target while a CONNECT exchange makes the
// connection talk to the proxy.
struct SavedTarget {
  CStr sProxyHost, sHost, sCurrHost, sConnectAddr;
  int32_t nProxyPort, nPort, nCurrPort;
  bool bSSL, bCurrSSL;
  uint32_t nSslFlags;
};

}  // namespace

CStr TavHttpAuthority(const CStr& sHost, int nPort) {
  CStr s;
  // An IPv6 literal needs its brackets, or its colons read as the port's.
  if (sHost.Find(':') >= 0 && sHost.Find('[') != 0)
    s.Format("[%s]:%d", static_cast<const char*>(sHost), nPort);
  else
    s.Format("%s:%d", static_cast<const char*>(sHost), nPort);
  return s;
}

void TavHttpBuildConnectTxn(const CStr& sAuthority, TavHttpTxn& txn) {
  txn.Empty();
  txn.m_sMethodA = "CONNECT";
  txn.m_sUriA = sAuthority;
  txn.m_reqHeaders.SetOutHeader("Connection", "Keep-Alive");
  txn.m_reqHeaders.SetOutHeader("Host", sAuthority);
  txn.m_bAddStdHeaders = false;
  txn.m_bRecvUntilClose = false;
  txn.m_bRetryAfterNetErr = false;
  // A proxy's answer to CONNECT is never a page to follow elsewhere.
  txn.m_bFollowRedirects = false;
}

bool TavHttpConnection::ConnectSocket(bool bLog, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                      CStr& sErr) {
  m_pCallbacks = pCallbacks;
  m_bConnected = false;
  if (m_sHostA.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "cannot connect to host with empty name";
    return false;
  }
  if (m_bUseWinInet) {
    err = TavTErr_Failure;
    sErr = "WinInet is not present on UNIX";
    return false;
  }
  ChooseProxy();
  bool bOk;
  if (!m_bUseProxy || m_sProxyHostA.IsEmpty())
    bOk = ConnectDirect(err, sErr);
  else if (IsSocks5Proxy(m_sProxyHostA))
    bOk = ConnectSocks5(err, sErr);
  else if (m_bUseFtpProxy)
    bOk = ConnectFtpProxy(bLog, err, sErr);
  else
    bOk = ConnectHttpProxy(bLog, err, sErr);
  if (!bOk) {
    // Half-opened roads (a proxy that refused the tunnel) are closed too.
    if (m_sock.m_sock != -1 || m_sock.IsSockConnected()) m_sock.DisconnectSilent();
    m_bConnected = false;
  }
  return bOk;
}

void TavHttpConnection::ChooseProxy() {
  if (QzIsIpAddrPrivate(m_sCurrHostA)) {
    // Private addresses are always reached directly.
    m_sProxyHostA.Empty();
    m_nProxyPort = 0;
    m_bUseProxy = false;
  }
  if (!m_bUseProxy) return;
  QzCritSecLock lock(g_proxy_lock, "TavHttpConnection::ConnectSocket");
  if (m_bUseFtpProxy) {
    if (g_proxy_info.m_bUseProxy_Manual && !g_proxy_info.m_sFtpProxyHost.IsEmpty()) {
      m_sProxyHostA = g_proxy_info.m_sFtpProxyHost;
      m_nProxyPort = g_proxy_info.m_nFTPProxyPort;
      return;
    }
    m_bUseFtpProxy = false;
  }
  if ((g_proxy_info.m_bUseProxy_Auto || g_proxy_info.m_bUseProxy_Manual) &&
      !g_proxy_info.m_sHost.IsEmpty()) {
    m_sProxyHostA = g_proxy_info.m_sHost;
    m_nProxyPort = g_proxy_info.m_nPort;
    m_sProxyUserIdA = g_proxy_info.m_sUserId;
    m_sProxyPasswordA = g_proxy_info.m_sPasswd;
    return;
  }
  m_bUseProxy = false;
}

bool TavHttpConnection::ConnectDirect(TavTermErr& err, CStr& sErr) {
  m_sProxyHostA.Empty();
  m_nProxyPort = 0;
  int nPort = m_nCurrPort;
  if (nPort == 0) {
    TAV_ASSERT_EX(false, 0, "m_nCurrPort != 0", 0);
    nPort = m_bCurrSSL ? 443 : 80;
  }
  m_sock.SetAllowIPv6(m_bAllowIPv6);
  m_sock.m_client_cert = m_sClientCertA;
  if (!m_sock.ConnectSockWithRetry(m_sCurrHostA, GetCurrConnectAddr(), static_cast<uint32_t>(nPort),
                                   "", m_bCurrSSL, m_bSkipCertCheck, m_nSslFlags, m_nRetries,
                                   m_nConnectTimeoutSec, m_nSendTimeoutSec, m_nRecvTimeoutSec,
                                   m_pCallbacks, err, sErr))
    return false;
  m_sPeerAddrA = m_sock.GetIPaddr();
  m_bConnected = true;
  return true;
}

bool TavHttpConnection::SwitchToTlsIfAsked(TavTermErr& err, CStr& sErr) {
  m_sock.m_skip_cert_check = m_bSkipCertCheck;
  if (!m_bCurrSSL) return true;
  return TavSocketSwitchClientToSecure(m_sock, m_sCurrHostA, m_sClientCertA, m_nSslFlags, err,
                                       sErr);
}

bool TavHttpConnection::ConnectSocks5(TavTermErr& err, CStr& sErr) {
  CStr sSocksHost = m_sProxyHostA.Mid(kSocks5PrefixLen);
  m_sock.SetAllowIPv6(m_bAllowIPv6);
  if (!m_sock.ConnectSock(sSocksHost, "", static_cast<uint32_t>(m_nProxyPort), "", false, false,
                          0x330, 0, m_nSendTimeoutSec, m_nRecvTimeoutSec, m_pCallbacks, err,
                          sErr)) {
    sErr = "cannot connect to SOCKS5 proxy: " + sErr;
    return false;
  }
  // Method 0 always; the username/password method only when the proxy
  // settings carry a user, so no credentials go to a proxy that did not
  // ask for them.
  TAV::CTavArray<unsigned char> methods;
  methods.Add(Socks5Auth_None);
  if (!m_sProxyUserIdA.IsEmpty()) methods.Add(Socks5Auth_UserPass);
  uint8_t nChosen = 0;
  if (!TavSocks5Hello(m_sock, methods, nChosen, err, sErr, m_sProxyUserIdA, m_sProxyPasswordA)) {
    sErr = "SOCKS5 proxy handshake: " + sErr;
    return false;
  }
  // Like the direct road, a connect address is what is reached.
  const CStr sConnectAddr = GetCurrConnectAddr();
  const CStr& sTarget = sConnectAddr.IsEmpty() ? m_sCurrHostA : sConnectAddr;
  if (!TavSocks5Connect(m_sock, sTarget, static_cast<uint32_t>(m_nCurrPort), err, sErr)) {
    sErr = "SOCKS5 connect: " + sErr;
    return false;
  }
  if (!SwitchToTlsIfAsked(err, sErr)) return false;
  m_bConnected = true;
  return true;
}

bool TavHttpConnection::ConnectFtpProxy(bool bLog, TavTermErr& err, CStr& sErr) {
  if (bLog && m_pCallbacks) {
    CStr s;
    s.Format("Using FTP proxy %s:%d to connect to host %s:%d",
             static_cast<const char*>(m_sProxyHostA), m_nProxyPort,
             static_cast<const char*>(m_sCurrHostA), m_nCurrPort);
    m_pCallbacks->cbLog(2, s, nullptr);
  }
  m_sock.SetAllowIPv6(m_bAllowIPv6);
  if (!m_sock.ConnectSock(m_sProxyHostA, "", static_cast<uint32_t>(m_nProxyPort), "", false, false,
                          0x330, 0, m_nSendTimeoutSec, m_nRecvTimeoutSec, m_pCallbacks, err,
                          sErr)) {
    sErr = "cannot connect to FTP proxy: " + sErr;
    return false;
  }
  m_bConnected = true;
  return true;
}

// Makes the connection talk to the proxy for the CONNECT request, then
// describes the target again, whatever the outcome.
bool TavHttpConnection::RunConnectExchange(const CStr& sAuthority, TavHttpTxn& txn, TavTermErr& err,
                                           CStr& sErr) {
  SavedTarget saved{m_sProxyHostA, m_sHostA,    m_sCurrHostA, m_sConnectAddrA, m_nProxyPort,
                    m_nPort,       m_nCurrPort, m_bSSL,       m_bCurrSSL,      m_nSslFlags};
  m_sHostA = m_sProxyHostA;
  m_nPort = m_nProxyPort;
  m_bSSL = false;
  // A socket reopened during the exchange goes to the proxy, not to the
  // target's connect address.
  m_sConnectAddrA.Empty();
  m_sProxyHostA.Empty();
  m_nProxyPort = 0;
  m_bUseProxy = false;
  m_bInConnectExchange = true;
  TavHttpBuildConnectTxn(sAuthority, txn);
  bool bOk = TavHttpRunSendReceiveHook(*this, txn, err, sErr);
  m_sHostA = saved.sHost;
  m_sCurrHostA = saved.sCurrHost;
  m_sConnectAddrA = saved.sConnectAddr;
  m_nPort = saved.nPort;
  m_nCurrPort = saved.nCurrPort;
  m_bSSL = saved.bSSL;
  m_bCurrSSL = saved.bCurrSSL;
  m_nSslFlags = saved.nSslFlags;
  m_bInConnectExchange = false;
  if (bOk) {
    m_sProxyHostA = saved.sProxyHost;
    m_nProxyPort = saved.nProxyPort;
    m_bUseProxy = true;
  }
  return bOk;
}

bool TavHttpConnection::ConnectHttpProxy(bool bLog, TavTermErr& err, CStr& sErr) {
  m_sock.SetAllowIPv6(m_bAllowIPv6);
  if (!m_sock.ConnectSock(m_sProxyHostA, "", static_cast<uint32_t>(m_nProxyPort), "", false, false,
                          0x330, kProxyExchangeTimeoutSec, kProxyExchangeTimeoutSec,
                          kProxyExchangeTimeoutSec, m_pCallbacks, err, sErr))
    return false;
  const CStr sConnectAddr = GetCurrConnectAddr();
  CStr sAuthority =
      TavHttpAuthority(sConnectAddr.IsEmpty() ? m_sCurrHostA : sConnectAddr, m_nCurrPort);
  if (bLog && m_pCallbacks) {
    CStr s;
    s.Format("Using CONNECT proxy %s:%d to connect to host %s",
             static_cast<const char*>(m_sProxyHostA), m_nProxyPort,
             static_cast<const char*>(sAuthority));
    m_pCallbacks->cbLog(2, s, nullptr);
  }
  CStr sProxyHost = m_sProxyHostA;
  int32_t nProxyPort = m_nProxyPort;
  TavHttpTxn txn;
  if (!RunConnectExchange(sAuthority, txn, err, sErr)) {
    if (txn.m_nStatus != 503 && txn.m_nStatus != 504) sErr = "Connecting via Proxy: " + sErr;
    return false;
  }
  if (!m_sock.IsSockConnected()) {
    err = TavTErr_Network;
    sErr.Format("Proxy %s:%d closed connection after CONNECT", static_cast<const char*>(sProxyHost),
                nProxyPort);
    return false;
  }
  m_sock.SetSendRecvTimeout(m_nSendTimeoutSec, m_nSendTimeoutSec);
  if (!SwitchToTlsIfAsked(err, sErr)) return false;
  m_bConnected = true;
  return true;
}
