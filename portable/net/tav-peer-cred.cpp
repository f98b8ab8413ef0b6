// tav-peer-cred.cpp: the owner of the peer's socket of a loopback TCP
// connection, found through sock_diag / inet_diag.
#include "portable/net/tav-peer-cred.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

bool SysFail(const char* pszWhat, TavTermErr& err, CStr& sErr) {
  const int nErr = errno;
  return Fail(TavTErr_Failure, CStr(pszWhat) + ": " + strerror(nErr), err, sErr);
}

// One end of a connection in the form the lookup needs.
struct CEnd {
  int nFamily = AF_UNSPEC;
  uint8_t addr[16] = {};  // network order; 4 bytes for AF_INET
  uint16_t nPort = 0;     // network order
};

// The end in `ss`; a v4-mapped IPv6 address becomes the IPv4 one.
CEnd EndOf(const sockaddr_storage& ss) {
  CEnd e;
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    e.nFamily = AF_INET;
    std::memcpy(e.addr, &a.sin_addr, 4);
    e.nPort = a.sin_port;
  } else if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    e.nPort = a.sin6_port;
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) {
      e.nFamily = AF_INET;
      std::memcpy(e.addr, a.sin6_addr.s6_addr + 12, 4);
    } else {
      e.nFamily = AF_INET6;
      std::memcpy(e.addr, a.sin6_addr.s6_addr, 16);
    }
  }
  return e;
}

bool IsLoopback(const CEnd& e) {
  if (e.nFamily == AF_INET) return e.addr[0] == 127;
  static const uint8_t kLoop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return e.nFamily == AF_INET6 && std::memcmp(e.addr, kLoop6, 16) == 0;
}

CStr AddrText(const CEnd& e) {
  char sz[INET6_ADDRSTRLEN] = "?";
  inet_ntop(e.nFamily == AF_INET6 ? AF_INET6 : AF_INET, e.addr, sz, sizeof sz);
  CStr s;
  s.Format("%s:%u", sz, static_cast<unsigned>(ntohs(e.nPort)));
  return s;
}

// The request for the one TCP socket whose local pair is `local` and whose
// remote pair is `remote` (an exact lookup, not a dump).
struct CDiagRequest {
  nlmsghdr nlh;
  inet_diag_req_v2 req;
};

CDiagRequest MakeRequest(const CEnd& local, const CEnd& remote) {
  CDiagRequest msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  msg.req.sdiag_family = static_cast<uint8_t>(local.nFamily);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = local.nPort;
  msg.req.id.idiag_dport = remote.nPort;
  std::memcpy(msg.req.id.idiag_src, local.addr, local.nFamily == AF_INET ? 4 : 16);
  std::memcpy(msg.req.id.idiag_dst, remote.addr, remote.nFamily == AF_INET ? 4 : 16);
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return msg;
}

// The kernel's answer: the socket's owner, no such socket (`bFound`
// false), or an error.
bool ReadReply(const char* pData, ssize_t n, const CEnd& local, const CEnd& remote, bool& bFound,
               uid_t& uid, TavTermErr& err, CStr& sErr) {
  const auto* pHdr = reinterpret_cast<const nlmsghdr*>(pData);
  if (!NLMSG_OK(pHdr, static_cast<unsigned>(n)))
    return Fail(TavTErr_Failure, "sock_diag: short reply", err, sErr);
  if (pHdr->nlmsg_type == NLMSG_ERROR) {
    const auto* pErr = static_cast<const nlmsgerr*>(NLMSG_DATA(pHdr));
    if (pErr->error == -ENOENT) return true;
    errno = -pErr->error;
    return SysFail("sock_diag", err, sErr);
  }
  if (pHdr->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      pHdr->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return Fail(TavTErr_Failure, "sock_diag: unexpected reply", err, sErr);
  const auto* pDiag = static_cast<const inet_diag_msg*>(NLMSG_DATA(pHdr));
  if (pDiag->id.idiag_sport != local.nPort || pDiag->id.idiag_dport != remote.nPort)
    return Fail(TavTErr_Failure, "sock_diag: a reply for another socket", err, sErr);
  bFound = true;
  uid = pDiag->idiag_uid;
  return true;
}

// Asks the kernel for the owner of the socket with these pairs.
bool LookupOwner(const CEnd& local, const CEnd& remote, bool& bFound, uid_t& uid, TavTermErr& err,
                 CStr& sErr) {
  bFound = false;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return SysFail("socket(NETLINK_SOCK_DIAG)", err, sErr);
  const CDiagRequest msg = MakeRequest(local, remote);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) <
      0) {
    const bool b = SysFail("sock_diag request", err, sErr);
    close(fd);
    return b;
  }
  std::vector<char> buf(8192);
  const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
  const int nRecvErr = errno;
  close(fd);
  if (n < 0) {
    errno = nRecvErr;
    return SysFail("sock_diag reply", err, sErr);
  }
  return ReadReply(buf.data(), n, local, remote, bFound, uid, err, sErr);
}

// The v4-mapped IPv6 form of an IPv4 end.
CEnd Mapped(const CEnd& e) {
  CEnd m;
  m.nFamily = AF_INET6;
  m.nPort = e.nPort;
  m.addr[10] = m.addr[11] = 0xFF;
  std::memcpy(m.addr + 12, e.addr, 4);
  return m;
}

}  // namespace

bool QzLoopbackPeerUid(int fd, uid_t& uid, TavTermErr& err, CStr& sErr) {
  if (fd < 0) return Fail(TavTErr_AccessDenied, "no connection to ask the kernel about", err, sErr);
  sockaddr_storage ours{}, theirs{};
  socklen_t nOurs = sizeof ours, nTheirs = sizeof theirs;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &nOurs) < 0)
    return SysFail("getsockname", err, sErr);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &nTheirs) < 0)
    return SysFail("getpeername", err, sErr);
  const CEnd local = EndOf(ours), peer = EndOf(theirs);
  if (!IsLoopback(peer) || !IsLoopback(local) || peer.nFamily != local.nFamily)
    return Fail(TavTErr_AccessDenied, "the peer " + AddrText(peer) + " is not on this computer",
                err, sErr);
  // The peer's socket: its local pair is our remote one and the other way.
  bool bFound = false;
  if (!LookupOwner(peer, local, bFound, uid, err, sErr)) return false;
  if (bFound) return true;
  if (ours.ss_family == AF_INET6 && peer.nFamily == AF_INET) {
    // A dual-stack peer socket keeps the mapped form.
    if (!LookupOwner(Mapped(peer), Mapped(local), bFound, uid, err, sErr)) return false;
    if (bFound) return true;
  }
  return Fail(TavTErr_AccessDenied, "no socket of the peer " + AddrText(peer) + " found", err,
              sErr);
}
