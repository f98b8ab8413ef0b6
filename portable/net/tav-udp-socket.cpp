// tav-udp-socket.cpp: the IPv4 datagram socket, its receive in one-second
// attempts and the poll over several sockets in 500-ms slices.
//
// Stopping a blocked receive. Another thread never closes the descriptor:
// between its close and the owner's next recvfrom the number could be
// handed to a new file and the owner would read a stranger's socket.
// Instead it marks the socket aborted and shuts it down; Linux then wakes
// a blocked recvfrom (also on an unconnected UDP socket) with a result of
// 0, which the owner tells from an empty datagram by the mark. The owner
// closes the descriptor itself.
#include "portable/net/tav-udp-socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket-base.h"

std::atomic<int64_t> g_nUdpBytesSent{0};
std::atomic<int64_t> g_nUdpReqsRecd{0};
std::atomic<int64_t> g_nUdpBytesRecd{0};

namespace {

using CStr = TAV::CStringT<char>;

CStr HostPort(const CStr& sHost, int nPort) {
  CStr s;
  s.Format("%s:%d", sHost.GetRawString(), nPort);
  return s;
}

// A datagram as a log shows it: line ends as "|", the rest printable.
CStr LogForm(const CStr& sData) {
  CStr s(sData);
  s.Replace("\r\n", "|");
  return GfPrintableA(s);
}

bool Closed(TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "UDP socket closed";
  return false;
}

}  // namespace

void vUdpSocket::Init() {
  m_sock.store(-1, std::memory_order_release);
  m_aborted.store(false, std::memory_order_release);
  m_callbacks = nullptr;
  m_owner.SetNull();
}

bool vUdpSocket::IsOwnerThread() const {
  return m_owner.IsNull() || m_owner == TavGetCurrThreadId();
}

void vUdpSocket::TakeOwnership() {
  std::lock_guard<std::mutex> lock(m_close_lock);
  m_owner = TavGetCurrThreadId();
}

bool vUdpSocket::Disconnect() {
  std::lock_guard<std::mutex> lock(m_close_lock);
  int hSock = m_sock.load(std::memory_order_acquire);
  if (hSock == -1) return true;
  if (!IsOwnerThread()) {
    m_aborted.store(true, std::memory_order_release);
    shutdown(hSock, SHUT_RDWR);  // ENOTCONN on an unconnected socket, but it wakes
    return true;
  }
  CloseDescriptor();
  return true;
}

void vUdpSocket::CloseDescriptor() {
  int hSock = m_sock.exchange(-1, std::memory_order_acq_rel);
  if (hSock != -1) close(hSock);
}

vUdpSocket::~vUdpSocket() {
  std::lock_guard<std::mutex> lock(m_close_lock);
  CloseDescriptor();
}

bool vUdpSocket::Create(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  {
    std::lock_guard<std::mutex> lock(m_close_lock);
    CloseDescriptor();
  }
  int hSock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (hSock < 0) return TavSockSetError(errno, -1, "creating UDP socket", "", err, sErr);
  std::lock_guard<std::mutex> lock(m_close_lock);
  m_aborted.store(false, std::memory_order_release);
  m_owner = TavGetCurrThreadId();
  m_callbacks = pCallbacks;
  m_sock.store(hSock, std::memory_order_release);
  return true;
}

bool vUdpSocket::SetTimeout(int nOption, int nSeconds, TavTermErr& err, CStr& sErr) {
  timeval tv = {};
  tv.tv_sec = nSeconds;
  if (setsockopt(GetDescriptor(), SOL_SOCKET, nOption, &tv, sizeof(tv)) != 0)
    return TavSockSetError(errno, GetDescriptor(), "setting timeout", "", err, sErr);
  return true;
}

bool vUdpSocket::SetBoolOption(int nOption, int nValue, TavTermErr& err, CStr& sErr) {
  if (setsockopt(GetDescriptor(), SOL_SOCKET, nOption, &nValue, sizeof(nValue)) != 0)
    return TavSockSetError(errno, GetDescriptor(), "setting option", "", err, sErr);
  return true;
}

bool vUdpSocket::AssignMulticastInterface(unsigned int nIfaceAddr, TavTermErr& err, CStr& sErr) {
  // Linux reads 12 bytes or more as an ip_mreqn: the family and port fall
  // on its (ignored) group, the address on its interface address and the
  // zero padding on its interface index (none).
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = nIfaceAddr;
  if (setsockopt(GetDescriptor(), IPPROTO_IP, IP_MULTICAST_IF, &addr, sizeof(addr)) != 0)
    return TavSockSetError(errno, GetDescriptor(), "assigning multicast interface", "", err, sErr);
  return true;
}

bool vUdpSocket::JoinMulticastGroup(const CStr& sGroup, const CStr& sIfaceAddr, TavTermErr& err,
                                    CStr& sErr) {
  ip_mreq req = {};
  if (!TavIsIPv4Address(sGroup) || !TavIsIPv4Address(sIfaceAddr)) {
    err = TavTErr_Failure;
    sErr = "Wrong IP addr: " + (TavIsIPv4Address(sGroup) ? sIfaceAddr : sGroup);
    return false;
  }
  req.imr_multiaddr.s_addr = inet_addr(sGroup);
  req.imr_interface.s_addr = inet_addr(sIfaceAddr);
  if (setsockopt(GetDescriptor(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof(req)) != 0)
    return TavSockSetError(errno, GetDescriptor(), "adding to multicast group",
                           sGroup + " " + sIfaceAddr, err, sErr);
  return true;
}

bool vUdpSocket::Bind(const CStr& sHost, int nPort, TavTermErr& err, CStr& sErr) {
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  if (!sHost.IsEmpty() && !TavInetAtoN(sHost, addr.sin_addr, err, sErr)) return false;
  if (nPort != 0) SetBoolOption(SO_REUSEADDR, 1, err, sErr);
  if (bind(GetDescriptor(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    return TavSockSetError(errno, GetDescriptor(), "binding UDP", HostPort(sHost, nPort), err,
                           sErr);
  return true;
}

int vUdpSocket::GetLocalPort() const {
  sockaddr_in addr = {};
  socklen_t nLen = sizeof(addr);
  if (getsockname(GetDescriptor(), reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) return 0;
  return ntohs(addr.sin_port);
}

bool vUdpSocket::SendTo(const CStr& sHost, int nPort, const CStr& sData, TavTermErr& err,
                        CStr& sErr) {
  if (m_callbacks)
    m_callbacks->cbLog(4,
                       "UDP -> " + HostPort(sHost, nPort) + " [[" + LogForm(sData) + "]]",
                       nullptr);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  if (!TavInetAtoN(sHost, addr.sin_addr, err, sErr)) return false;
  ssize_t nSent = sendto(GetDescriptor(), sData.GetRawString(), sData.GetLength(), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (nSent < 0)
    return TavSockSetError(errno, GetDescriptor(), "sending UDP", HostPort(sHost, nPort), err,
                           sErr);
  g_nUdpBytesSent.fetch_add(nSent, std::memory_order_relaxed);
  if (nSent != sData.GetLength()) {
    sErr.Format("Incomplete message sent to UDP socket: %d != %d", static_cast<int>(nSent),
                sData.GetLength());
    return false;
  }
  return true;
}

bool vUdpSocket::RecvFrom(int nWaitSec, int nMaxSize, CStr& sData, CStr& sFromHost,
                          int& nFromPort, TavTermErr& err, CStr& sErr) {
  if (!IsOpen() || m_aborted.load(std::memory_order_acquire)) return Closed(err, sErr);
  if (nMaxSize < 0) nMaxSize = 0;
  if (!SetTimeout(SO_RCVTIMEO, 1, err, sErr)) return false;
  for (int nTry = 0; nTry < nWaitSec; nTry++) {
    sockaddr_storage from = {};
    socklen_t nFromLen = sizeof(from);
    char* pBuf = sData.GetBuffer(nMaxSize + 2);
    ssize_t nRead = recvfrom(GetDescriptor(), pBuf, nMaxSize, 0,
                             reinterpret_cast<sockaddr*>(&from), &nFromLen);
    int nErrno = errno;
    sData.ReleaseBufferSetLength(nRead > 0 ? static_cast<int>(nRead) : 0);
    if (m_aborted.load(std::memory_order_acquire)) return Closed(err, sErr);
    if (nRead >= 0) {
      sFromHost = TavInetNtoA(reinterpret_cast<sockaddr*>(&from), false);
      if (from.ss_family == AF_INET)
        nFromPort = ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port);
      else if (from.ss_family == AF_INET6)
        nFromPort = ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port);
      else {
        err = TavTErr_Failure;
        sErr.Format("UDP bad incoming protocol %d", static_cast<int>(from.ss_family));
        return false;
      }
      if (m_callbacks)
        m_callbacks->cbLog(
            4, "UDP <- " + HostPort(sFromHost, nFromPort) + " [[" + LogForm(sData) + "]]",
            nullptr);
      g_nUdpReqsRecd.fetch_add(1, std::memory_order_relaxed);
      g_nUdpBytesRecd.fetch_add(sData.GetLength(), std::memory_order_relaxed);
      return true;
    }
    if (m_callbacks && m_callbacks->cbShouldStop(err, sErr)) return false;
    if (nErrno != ETIMEDOUT && nErrno != EAGAIN && nErrno != EINTR)
      return TavSockSetError(nErrno, GetDescriptor(), "receiving UDP", "", err, sErr);
  }
  err = static_cast<TavErrType>(12);
  sErr = "nothing received, timeout";
  return false;
}

bool vUdpSocket::Poll(const CTightArray<vUdpSocket>& aSockets,
                      const CTightArray<unsigned short>& aInEvents, int nTimeoutMs,
                      CTightArray<unsigned short>& aOutEvents, ICopyCallbacks* pCallbacks,
                      TavTermErr& err, CStr& sErr) {
  int nCount = aSockets.GetSize();
  if (nCount == 0) {
    err = TavTErr_Failure;
    sErr = "no sockets";
    return false;
  }
  if (aInEvents.GetSize() != nCount) {
    TAV_SOFTASSERT(aInEvents.GetSize() == nCount);
    err = TavTErr_Failure;
    sErr.Format("aSockets size doesn't match aInEvents size (%d != %d)", nCount,
                aInEvents.GetSize());
    return false;
  }
  aOutEvents.SetSize(nCount);
  if (!TavSocketStartUp(err, sErr)) return false;
  int nRemaining = nTimeoutMs;
  for (;;) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
    TavSockEventSet set;
    for (int i = 0; i < nCount; i++) {
      int hSock = aSockets[i].GetDescriptor();
      if (hSock == -1) {
        err = TavTErr_Failure;
        sErr.Format("bad socket descriptor in socket %d", i);
        return false;
      }
      if (aInEvents[i] & kTavUdpEventRead) set.SetWantRead(hSock);
      if (aInEvents[i] & kTavUdpEventWrite) set.SetWantWrite(hSock);
      if (aInEvents[i] & kTavUdpEventError) set.SetWantError(hSock);
    }
    int nSlice = kTavUdpPollSliceMs;
    if (nTimeoutMs >= 0 && nRemaining < kTavUdpPollSliceMs) nSlice = nRemaining > 0 ? nRemaining : 0;
    if (TavSockSelect(set, nSlice, err, sErr)) {
      for (int i = 0; i < nCount; i++) {
        int hSock = aSockets[i].GetDescriptor();
        unsigned short nFound = 0;
        if (set.CanRead(hSock)) nFound |= kTavUdpEventRead;
        if (set.CanWrite(hSock)) nFound |= kTavUdpEventWrite;
        if (set.HaveError(hSock)) nFound |= kTavUdpEventError;
        aOutEvents[i] = nFound;
      }
      return true;
    }
    if (err != TavTErr_Timeout) return false;
    if (nTimeoutMs >= 0) {
      nRemaining -= nSlice;
      if (nRemaining <= 0) {
        err = TavTErr_Timeout;
        sErr = "timeout";
        return false;
      }
    }
  }
}
