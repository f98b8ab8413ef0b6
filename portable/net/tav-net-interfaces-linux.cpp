// tav-net-interfaces-linux.cpp: the default gateway and the best route
// through netlink RTM_GETROUTE exchanges. Each call opens its own socket, so
// concurrent queries never see each other's replies; replies are still
// matched by sequence number.

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-net-interfaces.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr uint32_t kGatewaySeq = 1000;
constexpr uint32_t kRouteSeq = 1001;

// Closes the netlink socket on every path.
class CNetlinkSocket {
 public:
  CNetlinkSocket() : m_hSock(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~CNetlinkSocket() {
    if (m_hSock >= 0) close(m_hSock);
  }
  CNetlinkSocket(const CNetlinkSocket&) = delete;
  CNetlinkSocket& operator=(const CNetlinkSocket&) = delete;
  int Get() const { return m_hSock; }

 private:
  int m_hSock;
};

struct RouteRequest {
  nlmsghdr hdr;
  rtmsg rtm;
  char attrs[64];
};

void AddAttr(RouteRequest& req, unsigned short nType, const void* pData, size_t nLen) {
  auto* pAttr =
      reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.hdr.nlmsg_len));
  pAttr->rta_type = nType;
  pAttr->rta_len = static_cast<unsigned short>(RTA_LENGTH(nLen));
  memcpy(RTA_DATA(pAttr), pData, nLen);
  req.hdr.nlmsg_len = NLMSG_ALIGN(req.hdr.nlmsg_len) + RTA_ALIGN(pAttr->rta_len);
}

bool Send(const CNetlinkSocket& sock, const RouteRequest& req, CStr& sErr) {
  if (sock.Get() < 0) {
    sErr.Format("failed to create netlink socket, error %d", errno);
    return false;
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const ssize_t n = sendto(sock.Get(), &req, req.hdr.nlmsg_len, 0,
                           reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
  if (n != static_cast<ssize_t>(req.hdr.nlmsg_len)) {
    sErr.Format("write() on netlink socket failed, error %d", n < 0 ? errno : 0);
    return false;
  }
  return true;
}

// One datagram; a datagram from anyone but the kernel (port 0) is refused,
// so that no other process can inject a route.
ssize_t Receive(const CNetlinkSocket& sock, void* pBuf, size_t nSize, CStr& sErr) {
  sockaddr_nl from{};
  socklen_t nFrom = sizeof(from);
  const ssize_t n =
      recvfrom(sock.Get(), pBuf, nSize, 0, reinterpret_cast<sockaddr*>(&from), &nFrom);
  if (n < 0) {
    sErr.Format("read() on netlink socket failed, error %d", errno);
  } else if (n == 0) {
    sErr = "unexpected EOF on netlink socket read()";
  } else if (from.nl_pid != 0) {
    sErr = "netlink reply not from the kernel";
    return -1;
  }
  return n > 0 ? n : -1;
}

// The IPv4 address of attribute `nType` of a route message, or empty.
CStr RouteAddr(const nlmsghdr* pMsg, unsigned short nType, uint32_t* pPriority = nullptr) {
  const auto* pRtm = static_cast<const rtmsg*>(NLMSG_DATA(pMsg));
  int nLen = static_cast<int>(RTM_PAYLOAD(pMsg));
  CStr sAddr;
  for (const rtattr* pAttr = RTM_RTA(pRtm); RTA_OK(pAttr, nLen); pAttr = RTA_NEXT(pAttr, nLen)) {
    if (pAttr->rta_type == nType && RTA_PAYLOAD(pAttr) >= sizeof(in_addr)) {
      sockaddr_in sin{};
      sin.sin_family = AF_INET;
      memcpy(&sin.sin_addr, RTA_DATA(pAttr), sizeof(in_addr));
      sAddr = TavInetNtoA(reinterpret_cast<const sockaddr*>(&sin), false);
    } else if (pPriority != nullptr && pAttr->rta_type == RTA_PRIORITY &&
               RTA_PAYLOAD(pAttr) >= sizeof(uint32_t)) {
      memcpy(pPriority, RTA_DATA(pAttr), sizeof(uint32_t));
    }
  }
  return sAddr;
}

bool IsDefaultViaGateway(const nlmsghdr* pMsg) {
  if (pMsg->nlmsg_type != RTM_NEWROUTE || pMsg->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
    return false;
  }
  const auto* pRtm = static_cast<const rtmsg*>(NLMSG_DATA(pMsg));
  return pRtm->rtm_family == AF_INET && pRtm->rtm_dst_len == 0 &&
         pRtm->rtm_table == RT_TABLE_MAIN && pRtm->rtm_type == RTN_UNICAST;
}

RouteRequest MakeRequest(uint16_t nFlags, uint32_t nSeq) {
  RouteRequest req{};
  req.hdr.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  req.hdr.nlmsg_type = RTM_GETROUTE;
  req.hdr.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | nFlags);
  req.hdr.nlmsg_seq = nSeq;
  req.rtm.rtm_family = AF_INET;
  return req;
}

bool Fail(TavTermErr& err) {
  err = TavTErr_Failure;
  return false;
}

}  // namespace

bool GetDefaultGatewayMac(CStr& sGateway, TavTermErr& /*err*/, CStr& sErr) {
  sGateway.Empty();
  CNetlinkSocket sock;
  if (!Send(sock, MakeRequest(NLM_F_DUMP, kGatewaySeq), sErr)) return false;
  alignas(nlmsghdr) char buf[16384];
  uint32_t nBestPriority = 0;
  for (;;) {
    const ssize_t n = Receive(sock, buf, sizeof(buf), sErr);
    if (n < 0) return false;
    int nLeft = static_cast<int>(n);
    for (const auto* pMsg = reinterpret_cast<const nlmsghdr*>(buf); NLMSG_OK(pMsg, nLeft);
         pMsg = NLMSG_NEXT(pMsg, nLeft)) {
      if (pMsg->nlmsg_seq != kGatewaySeq) continue;
      if (pMsg->nlmsg_type == NLMSG_ERROR) {
        const auto* pError = static_cast<const nlmsgerr*>(NLMSG_DATA(pMsg));
        sErr.Format("RTM error %d", -pError->error);
        sGateway.Empty();
        return false;
      }
      if (pMsg->nlmsg_type == NLMSG_DONE) {
        if (sGateway.IsEmpty()) sErr = "RTM: failed to detect default gateway";
        return !sGateway.IsEmpty();
      }
      if (!IsDefaultViaGateway(pMsg)) continue;
      uint32_t nPriority = 0;
      const CStr sAddr = RouteAddr(pMsg, RTA_GATEWAY, &nPriority);
      if (!sAddr.IsEmpty() && (sGateway.IsEmpty() || nPriority < nBestPriority)) {
        sGateway = sAddr;
        nBestPriority = nPriority;
      }
    }
  }
}

bool TavSocketGetBestRoute(const sockaddr* pDest, bool /*bUnused*/, CStr& sLocal, TavTermErr& err,
                           CStr& sErr) {
  sLocal.Empty();
  if (pDest == nullptr || pDest->sa_family != AF_INET) {
    sErr = "destination is not an IPv4 address";
    return Fail(err);
  }
  RouteRequest req = MakeRequest(0, kRouteSeq);
  req.rtm.rtm_dst_len = 32;
  const auto* pSin = reinterpret_cast<const sockaddr_in*>(pDest);
  AddAttr(req, RTA_DST, &pSin->sin_addr, sizeof(in_addr));
  CNetlinkSocket sock;
  if (!Send(sock, req, sErr)) return Fail(err);
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    const ssize_t n = Receive(sock, buf, sizeof(buf), sErr);
    if (n < 0) return Fail(err);
    int nLeft = static_cast<int>(n);
    for (const auto* pMsg = reinterpret_cast<const nlmsghdr*>(buf); NLMSG_OK(pMsg, nLeft);
         pMsg = NLMSG_NEXT(pMsg, nLeft)) {
      if (pMsg->nlmsg_seq != kRouteSeq) continue;
      if (pMsg->nlmsg_type == NLMSG_ERROR) {
        sErr.Format("RTM error %d", -static_cast<const nlmsgerr*>(NLMSG_DATA(pMsg))->error);
        return Fail(err);
      }
      if (pMsg->nlmsg_type == RTM_NEWROUTE) {
        sLocal = RouteAddr(pMsg, RTA_PREFSRC);
        return true;
      }
    }
  }
}
