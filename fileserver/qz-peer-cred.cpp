// qz-peer-cred.cpp: the thread's connection socket and the checks of the
// peer's owner (found by portable/net/tav-peer-cred.h).
#include "fileserver/qz-peer-cred.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

using CStr = TAV::CStringT<char>;

namespace {

thread_local int t_nConnSocket = -1;

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

// One end of a connection as a text that compares equal for equal ends:
// "<address>|<port>", a v4-mapped IPv6 address in its IPv4 form. Empty for
// an end that is not IPv4 or IPv6.
std::string EndKey(const sockaddr_storage& ss, bool bWithPort = true) {
  char sz[INET6_ADDRSTRLEN] = "";
  unsigned nPort = 0;
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    inet_ntop(AF_INET, &a.sin_addr, sz, sizeof sz);
    nPort = ntohs(a.sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr))
      inet_ntop(AF_INET, a.sin6_addr.s6_addr + 12, sz, sizeof sz);
    else
      inet_ntop(AF_INET6, &a.sin6_addr, sz, sizeof sz);
    nPort = ntohs(a.sin6_port);
  } else {
    return std::string();
  }
  std::string s = sz;
  if (bWithPort) s += "|" + std::to_string(nPort);
  return s;
}

unsigned PortOf(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
  return 0;
}

bool IsWildcard(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(ss).sin_addr.s_addr == htonl(INADDR_ANY);
  return ss.ss_family == AF_INET6 &&
         IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr);
}

// Both ends of the connection `fd`.
bool EndsOf(int fd, sockaddr_storage& local, sockaddr_storage& peer) {
  socklen_t nLocal = sizeof local, nPeer = sizeof peer;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &nLocal) == 0 &&
         getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &nPeer) == 0 &&
         !EndKey(local).empty() && !EndKey(peer).empty();
}

bool NoConnection(int fd, TavTermErr& err, CStr& sErr) {
  CStr s;
  s.Format("descriptor %d is no TCP connection", fd);
  return Fail(TavTErr_AccessDenied, s, err, sErr);
}

// Calls `fn` for every socket descriptor this process holds, until it
// returns true (found). False when the descriptor list cannot be read.
bool ForEachOwnSocket(const std::function<bool(int)>& fn, bool& bFound) {
  bFound = false;
  DIR* pDir = opendir("/proc/self/fd");
  if (pDir == nullptr) return false;
  const int nDirFd = dirfd(pDir);
  while (dirent* pEntry = readdir(pDir)) {
    char* pEnd = nullptr;
    const long n = std::strtol(pEntry->d_name, &pEnd, 10);
    if (pEnd == pEntry->d_name || *pEnd != 0 || n == nDirFd) continue;
    struct stat st {};
    if (fstat(static_cast<int>(n), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (fn(static_cast<int>(n))) {
      bFound = true;
      break;
    }
  }
  closedir(pDir);
  return true;
}

// Whether the address of `ss` is this computer's: loopback, or one of its
// interfaces'.
bool IsOwnAddress(const sockaddr_storage& ss) {
  const std::string sAddr = EndKey(ss, false);
  if (sAddr.rfind("127.", 0) == 0 || sAddr == "::1") return true;
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) != 0) return false;
  bool bOwn = false;
  for (ifaddrs* p = pList; p != nullptr && !bOwn; p = p->ifa_next) {
    if (p->ifa_addr == nullptr ||
        (p->ifa_addr->sa_family != AF_INET && p->ifa_addr->sa_family != AF_INET6))
      continue;
    sockaddr_storage a{};
    std::memcpy(&a, p->ifa_addr,
                p->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    bOwn = EndKey(a, false) == sAddr;
  }
  freeifaddrs(pList);
  return bOwn;
}

// The local ends of the connections the web proxy relays now.
std::mutex s_relayedLock;
std::multiset<std::string> s_relayed;

bool IsRelayedPeer(int fd) {
  sockaddr_storage local{}, peer{};
  if (!EndsOf(fd, local, peer)) return false;
  std::lock_guard<std::mutex> hold(s_relayedLock);
  return s_relayed.count(EndKey(peer)) != 0;
}

bool RelayedRefusal(TavTermErr& err, CStr& sErr) {
  return Fail(TavTErr_AccessDenied,
              "the connection comes through this server's web proxy, for another client", err,
              sErr);
}

}  // namespace

QzRelayedConnScope::QzRelayedConnScope(int fd) {
  sockaddr_storage local{}, peer{};
  if (!EndsOf(fd, local, peer)) return;
  m_sKey = EndKey(local);
  std::lock_guard<std::mutex> hold(s_relayedLock);
  s_relayed.insert(m_sKey);
}

QzRelayedConnScope::~QzRelayedConnScope() {
  if (m_sKey.empty()) return;
  std::lock_guard<std::mutex> hold(s_relayedLock);
  auto it = s_relayed.find(m_sKey);
  if (it != s_relayed.end()) s_relayed.erase(it);
}

bool QzPeerIsThisProcess(int fd, bool& bOurs, TavTermErr& err, CStr& sErr) {
  bOurs = false;
  sockaddr_storage local{}, peer{};
  if (fd < 0 || !EndsOf(fd, local, peer)) return NoConnection(fd, err, sErr);
  // The peer's socket has our ends swapped.
  const std::string sWantLocal = EndKey(peer), sWantPeer = EndKey(local);
  auto matches = [&](int n) {
    sockaddr_storage l{}, p{};
    return n != fd && EndsOf(n, l, p) && EndKey(l) == sWantLocal && EndKey(p) == sWantPeer;
  };
  if (!ForEachOwnSocket(matches, bOurs)) {
    const int nErr = errno;
    return Fail(TavTErr_Failure, CStr("/proc/self/fd: ") + strerror(nErr), err, sErr);
  }
  return true;
}

bool QzLeadsToOwnListener(int fd, bool& bOwn, TavTermErr& err, CStr& sErr) {
  bOwn = false;
  sockaddr_storage local{}, peer{};
  if (fd < 0 || !EndsOf(fd, local, peer)) return NoConnection(fd, err, sErr);
  const std::string sPeer = EndKey(peer);
  const unsigned nPort = PortOf(peer);
  int nOwnAddr = -1;  // whether the peer is this computer, asked once when needed
  auto listensThere = [&](int n) {
    int nListening = 0;
    socklen_t nLen = sizeof nListening;
    sockaddr_storage bound{};
    socklen_t nBound = sizeof bound;
    if (getsockopt(n, SOL_SOCKET, SO_ACCEPTCONN, &nListening, &nLen) != 0 || nListening == 0 ||
        getsockname(n, reinterpret_cast<sockaddr*>(&bound), &nBound) != 0 || PortOf(bound) != nPort)
      return false;
    if (EndKey(bound) == sPeer) return true;
    if (!IsWildcard(bound)) return false;
    if (nOwnAddr < 0) nOwnAddr = IsOwnAddress(peer) ? 1 : 0;
    return nOwnAddr == 1;
  };
  if (!ForEachOwnSocket(listensThere, bOwn)) {
    const int nErr = errno;
    return Fail(TavTErr_Failure, CStr("/proc/self/fd: ") + strerror(nErr), err, sErr);
  }
  return true;
}

QzConnPeerScope::QzConnPeerScope(int fd) : m_nPrevious(t_nConnSocket) { t_nConnSocket = fd; }

QzConnPeerScope::~QzConnPeerScope() { t_nConnSocket = m_nPrevious; }

int QzCurrentConnSocket() { return t_nConnSocket; }

bool QzPeerIsSystemUser(int fd, const CStr& sSysUser, TavTermErr& err, CStr& sErr) {
  if (IsRelayedPeer(fd)) return RelayedRefusal(err, sErr);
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
  if (IsRelayedPeer(fd)) return RelayedRefusal(err, sErr);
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
