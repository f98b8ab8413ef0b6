// tav-socket-connect.cpp: connecting a vSocket: name resolution, the tries
// over the resolved addresses, one attempt with a time-out, and retries of
// the whole connect.
//
// Tries. A name with one address gets one try of 30 seconds (or the given
// time-out); a name with several addresses gets two passes over the list,
// 10 seconds (or the given time-out) per address in the first and three
// times that in the second, so that one dead address does not use up the
// whole wait while a slow but live one still gets a long second chance.
//
// One attempt connects non-blocking and waits with poll for the time-out,
// then reads the outcome from SO_ERROR; the descriptor is blocking again
// afterwards. A configured source address that cannot be used fails the
// attempt: going out from another address than the one the caller asked
// for could pass a firewall rule or a route the caller meant to use.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "portable/core/tav-array.h"
#include "portable/core/tav-string-traits.h"
#include "portable/formats/tav-host-names.h"
#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-resolve.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;
using CAddrList = TAV::CTavArray<CStr>;

// Parses one address text of ConnectSockToIpAddr into `addr`.
bool ParseAddr(const CStr& sAddr, uint32_t nPort, QzSockAddr& addr, socklen_t& nLen,
               TavTermErr& err, CStr& sErr) {
  CStr sParseErr;
  if (!sAddr.IsEmpty() && sAddr[0] == '[') {
    nLen = sizeof(sockaddr_in6);
    if (TavInetAtoNIpv6(sAddr, static_cast<int>(nPort), addr.in6, err, sParseErr)) return true;
    sErr = "Bad IPv6 address: " + sAddr + ": " + sParseErr;
    return false;
  }
  if (IsIPv4Address(sAddr, false)) {
    nLen = sizeof(sockaddr_in);
    if (TavInetAtoNIpv4(sAddr, static_cast<int>(nPort), addr.in4, err, sParseErr)) return true;
    sErr = "Bad IPv4 address: " + sAddr + ": " + sParseErr;
    return false;
  }
  nLen = sizeof(sockaddr_in6);
  if (TavInetAtoNIpv6(sAddr, static_cast<int>(nPort), addr.in6, err, sParseErr)) return true;
  err = TavTErr_Failure;
  sErr = "Badly formatted IP address: " + sAddr;
  return false;
}

}  // namespace

bool vSocket::ConnectSock(const CStr& sHost, const CStr& sAltAddr, uint32_t nPort,
                          const CStr& sBindAddr, bool bSSL, bool bSkipCertCheck, uint32_t nSslFlags,
                          int nConnectTimeout, int nSendTimeout, int nRecvTimeout,
                          ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (!TavSocketStartUp(err, sErr)) return false;
  if (m_connected || m_sock != -1) DisconnectSilent();
  if (nPort == 0) {
    TAV_ASSERT_EX(false, 0, "false", 0);
    nPort = 80;
  }
  {
    // An abort from another thread reads these.
    QzCritSecLock lock(m_sock_lock, "vSocket::ConnectSock");
    m_thread_id = TavGetCurrThreadId();
    m_aborted.store(false, std::memory_order_release);
    m_callbacks = pCallbacks;
    m_host_name = sHost;
    m_ext_port = nPort;
  }
  m_bytes_sent = m_bytes_recv = 0;
  m_bSSL = bSSL;
  m_skip_cert_check = bSkipCertCheck;
  if (nSendTimeout == 0) nSendTimeout = kTavSocketDefaultTimeout;
  if (nRecvTimeout == 0) nRecvTimeout = kTavSocketDefaultTimeout;

  CStr sName = sAltAddr.IsEmpty() ? sHost : sAltAddr;
  sName.Trim();
  CAddrList list;
  if (!TavResolveIpName(sName, static_cast<int>(nPort), true, m_allow_ipv6, nConnectTimeout, list,
                        pCallbacks, err, sErr))
    return false;
  if (list.IsEmpty()) {
    err = TavTErr_Network;
    sErr = "No records returned when resolving " + sName;
    return false;
  }
  if (!ConnectToResolved(list, nPort, sBindAddr, nConnectTimeout, pCallbacks, err, sErr))
    return false;
  SetSendRecvTimeout(nSendTimeout, nRecvTimeout);
  if (m_bSSL) {
    // Never falls back to the clear: a failed switch has disconnected.
    return TavSocketSwitchClientToSecure(*this, m_host_name, m_client_cert, nSslFlags, err, sErr);
  }
  return true;
}

bool vSocket::ConnectToResolved(const CAddrList& list, uint32_t nPort, const CStr& sBindAddr,
                                int nConnectTimeout, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                CStr& sErr) {
  const size_t nCount = list.GetCount();
  const int nPasses = nCount == 1 ? 1 : 2;
  int nTimeout = nConnectTimeout != 0 ? nConnectTimeout : (nCount == 1 ? 30 : 10);
  err = TavTErr_None;
  for (int nPass = 0; nPass < nPasses; ++nPass) {
    for (size_t i = 0; i < nCount; ++i) {
      if (ConnectSockToIpAddr(list[i], nPort, sBindAddr, nTimeout, pCallbacks, err, sErr))
        return true;
      DisconnectOnly(true);
      // An abort from another thread ends the whole connect, not one try.
      if (m_aborted.load(std::memory_order_acquire)) return false;
      if (i + 1 < nCount) {
        if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
        if (TavErrFullStop(err)) return false;
      }
    }
    nTimeout *= 3;
  }
  return false;
}

bool vSocket::ConnectSockToIpAddr(const CStr& sAddr, uint32_t nPort, const CStr& sBindAddr,
                                  int nTimeout, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                  CStr& sErr) {
  QzSockAddr addr = {};
  socklen_t nLen = 0;
  if (!ParseAddr(sAddr, nPort, addr, nLen, err, sErr)) return false;
  int hSock = socket(addr.sa.sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (hSock == -1) return TavSockSetError(errno, -1, "creating socket", GetDescr(), err, sErr);
  {
    QzCritSecLock lock(m_sock_lock, "vSocket::ConnectSockToIpAddr");
    m_sock = hSock;
  }
  m_ip_addr = sAddr;
  if (!sBindAddr.IsEmpty() && !BindSource(sBindAddr, err, sErr)) return false;
  bool bOk = ConnectWithTimeout(&addr.sa, nLen, nTimeout, err, sErr);
  if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
  if (!bOk) return false;
  m_connected = true;
  return true;
}

bool vSocket::BindSource(const CStr& sBindAddr, TavTermErr& err, CStr& sErr) {
  sockaddr_in local = {};
  CStr sParseErr;
  if (!TavInetAtoNIpv4(sBindAddr, 0, local, err, sParseErr)) {
    err = TavTErr_Failure;
    sErr = "Bad bind address: " + sBindAddr + ": " + sParseErr;
    return false;
  }
  if (bind(m_sock, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) return true;
  int nErrno = errno;
  CStr sAction = "binding to " + sBindAddr;
  TavSockSetError(nErrno, m_sock, sAction, GetDescr(), err, sErr);
  g_lf.WriteDateLogFmtA("vSocket::ConnectSockToIpAddr: cannot bind to %s: %s\n",
                        sBindAddr.GetRawString(), sErr.GetRawString());
  return false;
}

bool vSocket::ConnectWithTimeout(const sockaddr* pAddr, socklen_t nLen, int nTimeout,
                                 TavTermErr& err, CStr& sErr) {
  int nFlags = fcntl(m_sock, F_GETFL, 0);
  fcntl(m_sock, F_SETFL, nFlags | O_NONBLOCK);
  int nErrno = 0;
  if (connect(m_sock, pAddr, nLen) != 0) nErrno = errno;
  if (nErrno == EINPROGRESS || nErrno == EINTR) {
    const int64_t nEnd = TavSockNowMs() + static_cast<int64_t>(nTimeout) * 1000;
    pollfd pfd = {m_sock, POLLOUT, 0};
    int nRc;
    do {
      int64_t nLeft = nEnd - TavSockNowMs();
      nRc = poll(&pfd, 1, nLeft > 0 ? static_cast<int>(nLeft) : 0);
    } while (nRc < 0 && errno == EINTR);
    if (nRc < 0) {
      nErrno = errno;
    } else if (nRc == 0) {
      nErrno = ETIMEDOUT;
    } else {
      socklen_t nOptLen = sizeof(nErrno);
      if (getsockopt(m_sock, SOL_SOCKET, SO_ERROR, &nErrno, &nOptLen) != 0) nErrno = errno;
    }
  }
  fcntl(m_sock, F_SETFL, nFlags & ~O_NONBLOCK);
  if (nErrno == 0 && m_aborted.load(std::memory_order_acquire)) nErrno = ECONNABORTED;
  if (nErrno != 0) return TavSockSetError(nErrno, m_sock, "connecting", GetDescr(), err, sErr);
  return true;
}

bool vSocket::ConnectSockWithRetry(const CStr& sHost, const CStr& sAltAddr, uint32_t nPort,
                                   const CStr& sBindAddr, bool bSSL, bool bSkipCertCheck,
                                   uint32_t nSslFlags, int nAttempts, int nConnectTimeout,
                                   int nSendTimeout, int nRecvTimeout, ICopyCallbacks* pCallbacks,
                                   TavTermErr& err, CStr& sErr) {
  const int nWait = nConnectTimeout != 0 ? nConnectTimeout : kTavSocketDefaultTimeout;
  for (int nAttempt = 1;; ++nAttempt) {
    const int64_t nStart = TavSockNowMs();
    if (ConnectSock(sHost, sAltAddr, nPort, sBindAddr, bSSL, bSkipCertCheck, nSslFlags,
                    nConnectTimeout, nSendTimeout, nRecvTimeout, pCallbacks, err, sErr))
      return true;
    if (!TavErrNetwork(err) || nAttempt >= nAttempts) return false;
    const int nTook = static_cast<int>((TavSockNowMs() - nStart) / 1000);
    TavTermErr errStop;
    CStr sStop;
    if (!TavSleepSecStoppable(nWait - nTook, pCallbacks, errStop, sStop)) {
      err = errStop;
      sErr = sStop;
      return false;
    }
    nConnectTimeout *= 2;
  }
}

bool TavSleepSecStoppable(int nSeconds, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (nSeconds <= 0) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
    QzSleepSec(1, false);
    return true;
  }
  const CTime tEnd = TavTimeAheadSeconds(nSeconds);
  do {
    QzSleepSec(1, false);
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
  } while (CTime::GetCurrentTime() < tEnd);
  return true;
}
