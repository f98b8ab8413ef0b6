// tav-listen-socket.cpp: binding, accepting and closing a listening socket.
//
// Stopping an accept thread rests on one property of the system: shutting
// a listening descriptor down wakes a thread blocked in `accept` (which
// fails with EINVAL) or in `poll` on it (which reports a hang-up). An abort
// from another thread therefore marks the socket closed (the descriptor
// field becomes -1) and shuts the descriptor down, but does not close it:
// the owner may be just about to pass the number to `accept` or `poll`,
// and a closed number can be handed out again at once by another thread's
// `open` or `socket`. The shut-down descriptor waits in `m_hAbortedSock`
// until the owner's `Disconnect` (or the destructor) closes it.
//
// Taking, parking and closing descriptors, and writing the address, run
// under `m_cs`: without it an owner's `Disconnect` could run between an
// abort's taking and parking of the descriptor and miss it, or close it
// before the abort has shut it down. The lock is never held while waiting
// or accepting; the accept path reads the descriptor atomically.
#include "portable/net/tav-listen-socket.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kClosedErr[] = "not accepting on closed listen socket";

// Whether `nLen` bytes at `pAddr` are a whole address of a family a TCP
// listener can bind, and fit the object's own record.
bool AddressFits(const sockaddr* pAddr, int nLen) {
  if (pAddr == nullptr || nLen < 0 || static_cast<size_t>(nLen) > sizeof(QzSockAddr)) return false;
  if (static_cast<size_t>(nLen) < sizeof(sa_family_t)) return false;
  if (pAddr->sa_family == AF_INET) return static_cast<size_t>(nLen) >= sizeof(sockaddr_in);
  if (pAddr->sa_family == AF_INET6) return static_cast<size_t>(nLen) >= sizeof(sockaddr_in6);
  return false;
}

void ShutAndClose(int hSock) {
  shutdown(hSock, SHUT_RDWR);
  close(hSock);
}

}  // namespace

void vListenSocket::Init() {
  m_hSock.store(-1, std::memory_order_release);
  std::memset(&m_addr, 0, sizeof(m_addr));
  m_nAddrLen = 0;
  m_pCallbacks.store(nullptr, std::memory_order_release);
  m_owner.store(0, std::memory_order_release);
  m_bAccepting.store(false, std::memory_order_release);
}

void vListenSocket::CloseDescriptors() {
  QzCritSecLock lock(m_cs, "vListenSocket::CloseDescriptors");
  int hSock = m_hSock.exchange(-1, std::memory_order_acq_rel);
  if (hSock != -1) ShutAndClose(hSock);
  int hAborted = m_hAbortedSock.exchange(-1, std::memory_order_acq_rel);
  if (hAborted != -1) close(hAborted);
}

void vListenSocket::Disconnect() {
  QzCritSecLock lock(m_cs, "vListenSocket::Disconnect");
  CloseDescriptors();
  Init();
}

void vListenSocket::DisconnectAbort(const CStr& sReason) {
  int64_t nOwner = m_owner.load(std::memory_order_acquire);
  if (nOwner == 0 || TavThreadId(nOwner) == TavGetCurrThreadId()) {
    g_lf.WriteDateLogFmtA("ListenSocket %s disconnected from Inside. owner=%lld reason=%s\n",
                          GetDescr().GetRawString(), static_cast<long long>(nOwner),
                          sReason.GetRawString());
    Disconnect();
    return;
  }
  CStr sDescr;
  {
    QzCritSecLock lock(m_cs, "vListenSocket::DisconnectAbort");
    int hSock = m_hSock.exchange(-1, std::memory_order_acq_rel);
    if (hSock == -1) return;
    shutdown(hSock, SHUT_RDWR);
    // Only one abort can take a descriptor, and a re-bind closes what an
    // earlier abort left, so anything found here is no longer in use.
    int hEarlier = m_hAbortedSock.exchange(hSock, std::memory_order_acq_rel);
    if (hEarlier != -1) close(hEarlier);
    sDescr = GetDescr();
  }
  g_lf.WriteDateLogFmtA("ListenSocket %s disconnected from OUTside. owner=%lld reason=%s\n",
                        sDescr.GetRawString(), static_cast<long long>(nOwner),
                        sReason.GetRawString());
}

CStr vListenSocket::GetDescr() const {
  CStr sDescr("at ");
  sDescr += TavInetNtoA(&m_addr.sa, true);
  return sDescr;
}

bool vListenSocket::GetSockName(QzSockAddr& addr, TavTermErr& err, CStr& sErr) {
  std::memset(&addr, 0, sizeof(addr));
  socklen_t nLen = sizeof(addr);
  if (getsockname(m_hSock.load(std::memory_order_acquire), &addr.sa, &nLen) != 0) {
    err = TavTErr_Failure;
    sErr = "cannot get sockname";
    Disconnect();
    return false;
  }
  return true;
}

bool vListenSocket::BindToPort(const sockaddr* pAddr, int nAddrLen, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, CStr& sErr) {
  if (!TavSocketStartUp(err, sErr)) return false;
  CloseDescriptors();
  m_owner.store(TavGetCurrThreadId(), std::memory_order_release);
  m_pCallbacks.store(pCallbacks, std::memory_order_release);
  if (!AddressFits(pAddr, nAddrLen)) {
    err = TavTErr_Failure;
    sErr = "bad listen address";
    return false;
  }
  int hSock = socket(pAddr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (hSock == -1)
    return TavSockSetError(errno, -1, "creating socket", GetDescr().GetRawString(), err, sErr);
  m_hSock.store(hSock, std::memory_order_release);
  const char* pszAction = nullptr;
  int nOn = 1;
  if (setsockopt(hSock, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn)) != 0) {
    pszAction = "setting bind option";
  } else {
    {
      QzCritSecLock lock(m_cs, "vListenSocket::BindToPort");
      m_nAddrLen = nAddrLen;
      std::memcpy(&m_addr, pAddr, static_cast<size_t>(nAddrLen));
    }
    if (bind(hSock, pAddr, static_cast<socklen_t>(nAddrLen)) != 0)
      pszAction = "binding socket";
    else if (listen(hSock, kTavListenBacklog) != 0)
      pszAction = "calling listen";
  }
  if (pszAction == nullptr) return true;
  int nErr = errno;
  TavSockSetError(nErr, hSock, pszAction, GetDescr().GetRawString(), err, sErr);
  Disconnect();
  return false;
}

bool vListenSocket::AskStop(TavTermErr& err, CStr& sErr) {
  ICopyCallbacks* pCallbacks = m_pCallbacks.load(std::memory_order_acquire);
  return pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr);
}

bool vListenSocket::ClosedFail(TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = kClosedErr;
  return false;
}

// Slices are counted, not timed: a slice that ends early because the
// descriptor became ready leaves the loop, so only full slices add up.
bool vListenSocket::WaitForConnection(int nWaitSec, TavTermErr& err, CStr& sErr) {
  const int64_t nLimitMs = static_cast<int64_t>(nWaitSec) * 1000;
  for (int64_t nElapsedMs = 0; nElapsedMs < nLimitMs; nElapsedMs += m_nSliceMs) {
    int hSock = m_hSock.load(std::memory_order_acquire);
    if (hSock == -1) return ClosedFail(err, sErr);
    TavSockEventSet set;
    set.SetWantRead(hSock);
    set.SetWantError(hSock);
    TavTermErr errWait = TavTErr_None;
    CStr sWaitErr;
    bool bReady = TavSockSelect(set, m_nSliceMs, errWait, sWaitErr);
    if (AskStop(err, sErr)) return false;
    if (m_hSock.load(std::memory_order_acquire) == -1) return ClosedFail(err, sErr);
    if (bReady) return true;
    if (errWait != TavTErr_Timeout) {
      err = errWait;
      sErr = "[accepting conn " + GetDescr() + "]: " + sWaitErr;
      return false;
    }
  }
  err = TavTErr_Failure;
  sErr = "accept is waiting too long";
  return false;
}

bool vListenSocket::AcceptSock(vSocket& sock, int nWaitSec, int nSendTimeout, int nRecvTimeout,
                               TavTermErr& err, CStr& sErr) {
  sock.Init();
  if (AskStop(err, sErr)) return false;
  if (nWaitSec != 0 && !WaitForConnection(nWaitSec, err, sErr)) return false;
  int hSock = m_hSock.load(std::memory_order_acquire);
  if (hSock == -1) return ClosedFail(err, sErr);
  QzSockAddr peer{};
  socklen_t nPeerLen = sizeof(peer);
  m_bAccepting.store(true, std::memory_order_release);
  int hConn = accept4(hSock, &peer.sa, &nPeerLen, SOCK_CLOEXEC);
  int nErr = errno;
  m_bAccepting.store(false, std::memory_order_release);
  // A connection that arrived together with an abort or a stop belongs to
  // nobody: close it rather than leak it.
  if (m_hSock.load(std::memory_order_acquire) == -1) {
    if (hConn != -1) close(hConn);
    return ClosedFail(err, sErr);
  }
  if (AskStop(err, sErr)) {
    if (hConn != -1) close(hConn);
    return false;
  }
  if (hConn == -1)
    return TavSockSetError(nErr, hSock, "accepting connection", GetDescr().GetRawString(), err,
                           sErr);
  sock.AttachToSocket(hConn, &peer.sa, nSendTimeout, nRecvTimeout);
  return true;
}
