// tav-http-conn.cpp: the life of a `TavHttpConnection`: construction, reset,
// closing, the set-up from a target, the per-request host check, the small
// accessors and the hook through which CONNECT exchanges run the
// send-and-receive loop.
#include "portable/http/tav-http-conn.h"

#include <atomic>

using CStr = TAV::CStringT<char>;

namespace {

// Set once at start-up by the entry-point unit; read by every CONNECT.
std::atomic<TavHttpSendReceiveFn> g_pfnSendReceive{nullptr};

constexpr TavErrType kTavErrMustRetry = static_cast<TavErrType>(12);
// Each round is itself a send-and-receive loop of several attempts.
constexpr int kMaxProxyAuthRounds = 5;

}  // namespace

void TavHttpSetSendReceiveHook(TavHttpSendReceiveFn pfn) {
  g_pfnSendReceive.store(pfn, std::memory_order_release);
}

bool TavHttpRunSendReceiveHook(TavHttpConnection& conn, TavHttpTxn& txn, TavTermErr& err,
                               CStr& sErr) {
  TavHttpSendReceiveFn pfn = g_pfnSendReceive.load(std::memory_order_acquire);
  if (!pfn) {
    err = TavTErr_Failure;
    sErr = "no HTTP send-and-receive loop is installed";
    return false;
  }
  return pfn(conn, txn, err, sErr);
}

TavHttpConnection::TavHttpConnection() { Init(); }

TavHttpConnection::~TavHttpConnection() { Init(); }

void TavHttpConnection::Init() {
  DisconnectSilent();
  m_sHostA.Empty();
  m_sConnectAddrA.Empty();
  m_nPort = 0;
  m_bSSL = false;
  m_bAllowIPv6 = true;
  m_nSslFlags = 0x330;
  m_sUrlA.Empty();
  m_sUserIdA.Empty();
  m_sPasswordA.Empty();
  m_sClientCertA.Empty();
  m_bUseProxy = true;
  m_bUseFtpProxy = false;
  m_sProxyUserIdA.Empty();
  m_sProxyPasswordA.Empty();
  m_pCallbacks = nullptr;
  m_bUseWinInet = false;
  m_bSkipCertCheck = false;
  m_bKeepCookies = false;
  m_sCurrUrlA.Empty();
  m_sCurrHostA.Empty();
  m_sPeerAddrA.Empty();
  m_nCurrPort = 0;
  m_bCurrSSL = false;
  m_nRetries = 1;
  m_nConnectTimeoutSec = 0;
  m_nSendTimeoutSec = 90;
  m_nRecvTimeoutSec = 90;
  m_sock.Init();
  m_bConnected = false;
  m_bRequestSucceeded = false;
  m_sLastRequestUriA.Empty();
  m_authState.Empty();
  m_sProxyHostA.Empty();
  m_nProxyPort = 0;
  m_bInConnectExchange = false;
  m_bCloseAfterResponse = false;
  m_nRedirectCount = 0;
  m_cookies.Empty();
  m_nChunkRemaining = 0;
}

void TavHttpConnection::SetCallbacks(ICopyCallbacks* pCallbacks) {
  m_sock.SetCallbacks(pCallbacks);
  m_pCallbacks = pCallbacks;
}

bool TavHttpConnection::Disconnect(bool bAbort) {
  m_sock.DisconnectOnly(bAbort);
  m_sock.Init();
  m_bConnected = false;
  return true;
}

void TavHttpConnection::InitRequest() {
  if (!m_sCurrHostA.IsEmpty() && !m_bInConnectExchange && !m_bUseWinInet &&
      (m_sCurrHostA != m_sHostA || m_nCurrPort != m_nPort || m_bCurrSSL != m_bSSL)) {
    // The connected flag stays set: the sender sees the closed socket and
    // reopens it to the new host.
    m_sock.DisconnectSilent();
  }
  m_sCurrHostA = m_sHostA;
  m_nCurrPort = m_nPort;
  m_bCurrSSL = m_bSSL;
}

TAV::CStringT<char> TavHttpConnection::GetCurrConnectAddr() const {
  return m_sCurrHostA.IsEqualNoCase(m_sHostA) ? m_sConnectAddrA : TAV::CStringT<char>();
}

void TavHttpConnection::CopyTarget(TavHttpConnectoid& target, ICopyCallbacks* pCallbacks) {
  if (target.m_sUrlA.IsEmpty()) {
    target.m_sUrlA.Format(target.m_bSSL ? "https://%s:%d" : "http://%s:%d",
                          static_cast<const char*>(target.m_sHostA), target.m_nPort);
  }
  m_sHostA = target.m_sHostA;
  m_sConnectAddrA = target.m_sConnectAddrA;
  m_nPort = target.m_nPort;
  m_bSSL = target.m_bSSL;
  m_nSslFlags = target.m_nSslFlags;
  m_sUrlA = target.m_sUrlA;
  m_sUserIdA = target.m_sUserIdA;
  m_sPasswordA = target.m_sPasswordA;
  m_sClientCertA = target.m_sClientCertA;
  m_bAllowIPv6 = target.m_bAllowIPv6;
  m_bUseProxy = target.m_bUseProxy;
  m_bUseFtpProxy = target.m_bUseFtpProxy;
  m_bUseWinInet = target.m_bUseWinInet;
  m_bSkipCertCheck = target.m_bSkipCertCheck;
  m_bKeepCookies = target.m_bKeepCookies;
  m_pCallbacks = pCallbacks;
  m_sCurrUrlA = m_sUrlA;
  m_sCurrHostA = m_sHostA;
  m_nCurrPort = m_nPort;
  m_bCurrSSL = m_bSSL;
  m_nRetries = target.m_nRetries;
  m_nConnectTimeoutSec = target.m_nConnectTimeoutSec;
  m_nSendTimeoutSec = target.m_nSendTimeoutSec;
  m_nRecvTimeoutSec = target.m_nRecvTimeoutSec;
}

bool TavHttpConnection::ConnectHttp(TavHttpConnectoid& target, ICopyCallbacks* pCallbacks,
                                    TavTermErr& err, CStr& sErr) {
  DisconnectSilent();
  CopyTarget(target, pCallbacks);
  m_bConnected = false;
  m_bRequestSucceeded = false;
  m_sLastRequestUriA.Empty();
  m_sProxyHostA.Empty();
  m_nProxyPort = 0;
  m_bInConnectExchange = false;
  m_authState.Empty();
  m_cookies.Empty();
  for (int nRound = 1;; ++nRound) {
    m_bCloseAfterResponse = false;
    m_nRedirectCount = 0;
    m_sock.m_recv_timeout_after_data = target.m_nRecvTimeoutAfterFirstByteSec;
    if (ConnectSocket(true, pCallbacks, err, sErr)) return true;
    // Kind 12: the proxy wants a further authentication step; the
    // authentication state carries over. A proxy that never settles must
    // not hold the caller forever, hence the bound.
    if (err != kTavErrMustRetry) return false;
    if (nRound >= kMaxProxyAuthRounds) {
      sErr += "; ConnectHttp: too many proxy authentication rounds";
      return false;
    }
  }
}

bool TavHttpConnection::GetCookie(const CStr& sName, CStr& sValue) const {
  const CTavHttpCookies::CMap::CPair* pPair = m_cookies.m_map.Lookup(sName);
  if (pPair) sValue = pPair->m_value.m_sValueA;
  return true;
}

void TavHttpConnection::CollectProgress(int64_t& nProgress) const {
  nProgress = m_sock.m_bytes_sent > m_sock.m_bytes_recv ? m_sock.m_bytes_sent : m_sock.m_bytes_recv;
}

CStr TavHttpConnection::GetCurrServer(bool bWithPort) const {
  CStr s(m_bCurrSSL ? "https://" : "http://");
  s += m_sCurrHostA;
  if (bWithPort && m_nCurrPort != (m_bCurrSSL ? 443 : 80)) s.AppendFormat(":%d", m_nCurrPort);
  return s;
}
