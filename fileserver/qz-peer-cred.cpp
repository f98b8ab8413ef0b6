// qz-peer-cred.cpp: the thread's connection socket and the owner of the
// peer's socket of a loopback TCP connection (sock_diag / inet_diag).
#include "fileserver/qz-peer-cred.h"

#include <arpa/inet.h>
#include <grp.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

using CStr = TAV::CStringT<char>;

namespace {

thread_local int t_nConnSocket = -1;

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

QzConnPeerScope::QzConnPeerScope(int fd) : m_nPrevious(t_nConnSocket) { t_nConnSocket = fd; }

QzConnPeerScope::~QzConnPeerScope() { t_nConnSocket = m_nPrevious; }

int QzCurrentConnSocket() { return t_nConnSocket; }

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

bool QzPeerIsSystemUser(int fd, const CStr& sSysUser, TavTermErr& err, CStr& sErr) {
  uid_t uidPeer = 0;
  if (!QzLoopbackPeerUid(fd, uidPeer, err, sErr)) return false;
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (sSysUser.IsEmpty() ||
      getpwnam_r(sSysUser.GetRawString(), &pw, buf.data(), buf.size(), &pFound) != 0 ||
      pFound == nullptr)
    return Fail(TavTErr_AccessDenied, "no system user " + sSysUser, err, sErr);
  if (pw.pw_uid == uidPeer) return true;
  CStr s;
  s.Format("the connection belongs to system user %u, not to %s (%u)",
           static_cast<unsigned>(uidPeer), sSysUser.GetRawString(),
           static_cast<unsigned>(pw.pw_uid));
  return Fail(TavTErr_AccessDenied, s, err, sErr);
}

namespace {

// The groups of `uid` by the passwd and group databases; false when the
// uid has no passwd entry.
bool GroupsOfUid(uid_t uid, CStr& sName, std::vector<gid_t>& groups) {
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &pFound) != 0 || pFound == nullptr) return false;
  sName = pw.pw_name;
  int n = 64;
  groups.resize(static_cast<size_t>(n));
  if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<size_t>(n));
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) n = 0;
  }
  groups.resize(static_cast<size_t>(n > 0 ? n : 0));
  return true;
}

bool GidOfGroup(const char* pszGroup, gid_t& gid) {
  group gr{};
  group* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(pszGroup, &gr, buf.data(), buf.size(), &pFound) != 0 || pFound == nullptr)
    return false;
  gid = gr.gr_gid;
  return true;
}

}  // namespace

bool QzPeerIsAdministrator(int fd, TavTermErr& err, CStr& sErr) {
  uid_t uidPeer = 0;
  if (!QzLoopbackPeerUid(fd, uidPeer, err, sErr)) return false;
  if (uidPeer == 0) return true;
  CStr sName;
  std::vector<gid_t> groups;
  if (!GroupsOfUid(uidPeer, sName, groups)) {
    CStr s;
    s.Format("the connection belongs to user %u, who has no passwd entry",
             static_cast<unsigned>(uidPeer));
    return Fail(TavTErr_AccessDenied, s, err, sErr);
  }
  gid_t gidAdmin = 0;
  if (GidOfGroup("sudo", gidAdmin)) {
    for (gid_t g : groups)
      if (g == gidAdmin) return true;
  }
  CStr s;
  s.Format("the connection belongs to %s (%u), who is no administrator", sName.GetRawString(),
           static_cast<unsigned>(uidPeer));
  return Fail(TavTErr_AccessDenied, s, err, sErr);
}
