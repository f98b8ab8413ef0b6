// peer-cred-test.cpp: the owner of the peer's socket of a loopback TCP
// connection as the kernel reports it: over IPv4, IPv6 and an IPv4 client
// of a dual-stack listener; a descriptor that is no connection is refused.
// Also the web proxy's questions: whether a peer is this process, whether
// a connection leads to one of its listening ports, and that a connection
// it relays is never taken for root's.
#include "fileserver/qz-peer-cred.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A listener, a client and the accepted end; -1 where a step failed.
struct CPair {
  int nListen = -1, nClient = -1, nServer = -1;
  ~CPair() {
    for (int fd : {nListen, nClient, nServer})
      if (fd >= 0) close(fd);
  }
};

// `bListen6`: listen on "::" (dual stack) or "::1"; `bClient6`: connect
// over IPv6. False when this host lacks the family.
bool MakePair(bool bListen6, bool bDualStack, bool bClient6, CPair& p) {
  p.nListen = socket(bListen6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (p.nListen < 0) return false;
  sockaddr_storage ss{};
  socklen_t n = 0;
  if (bListen6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(ss);
    a.sin6_family = AF_INET6;
    a.sin6_addr = bDualStack ? in6addr_any : in6addr_loopback;
    const int nOff = 0;
    setsockopt(p.nListen, IPPROTO_IPV6, IPV6_V6ONLY, &nOff, sizeof nOff);
    n = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(ss);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    n = sizeof a;
  }
  if (bind(p.nListen, reinterpret_cast<sockaddr*>(&ss), n) != 0 || listen(p.nListen, 4) != 0 ||
      getsockname(p.nListen, reinterpret_cast<sockaddr*>(&ss), &n) != 0)
    return false;
  const uint16_t nPort = bListen6 ? reinterpret_cast<sockaddr_in6&>(ss).sin6_port
                                  : reinterpret_cast<sockaddr_in&>(ss).sin_port;
  sockaddr_storage to{};
  socklen_t nTo = 0;
  if (bClient6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(to);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = nPort;
    nTo = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(to);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = nPort;
    nTo = sizeof a;
  }
  p.nClient = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (p.nClient < 0 || connect(p.nClient, reinterpret_cast<sockaddr*>(&to), nTo) != 0) return false;
  p.nServer = accept(p.nListen, nullptr, nullptr);
  return p.nServer >= 0;
}

TEST(PeerCred, OwnerOfThePeerSocketOverEachFamily) {
  const struct {
    const char* pszLabel;
    bool bListen6, bDual, bClient6;
  } cases[] = {
      {"IPv4", false, false, false},
      {"IPv6", true, false, true},
      {"IPv4 client of a dual-stack listener", true, true, false},
  };
  for (const auto& c : cases) {
    CPair p;
    if (!MakePair(c.bListen6, c.bDual, c.bClient6, p)) {
      std::cout << c.pszLabel << ": not available here\n";
      continue;
    }
    uid_t uid = 12345;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzLoopbackPeerUid(p.nServer, uid, err, sErr)) << c.pszLabel << ": " << S(sErr);
    EXPECT_EQ(uid, geteuid()) << c.pszLabel;
    // The client's own end asks for the server's socket: owned by us too.
    ASSERT_TRUE(QzLoopbackPeerUid(p.nClient, uid, err, sErr)) << c.pszLabel << ": " << S(sErr);
    EXPECT_EQ(uid, geteuid()) << c.pszLabel;
  }
}

// A peer socket given to another user (root may hand a socket over) is
// reported with that user, not with the process's.
TEST(PeerCred, ThePeerSocketsOwnerNotTheProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a socket away";
  CPair p;
  p.nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(p.nListen, reinterpret_cast<sockaddr*>(&a), n), 0);
  ASSERT_EQ(listen(p.nListen, 4), 0);
  ASSERT_EQ(getsockname(p.nListen, reinterpret_cast<sockaddr*>(&a), &n), 0);
  p.nClient = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(fchown(p.nClient, 65534, 65534), 0) << strerror(errno);
  ASSERT_EQ(connect(p.nClient, reinterpret_cast<sockaddr*>(&a), n), 0);
  p.nServer = accept(p.nListen, nullptr, nullptr);
  ASSERT_GE(p.nServer, 0);
  uid_t uid = 0;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzLoopbackPeerUid(p.nServer, uid, err, sErr)) << S(sErr);
  EXPECT_EQ(uid, 65534u);
  EXPECT_FALSE(QzPeerIsSystemUser(p.nServer, "root", err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  EXPECT_NE(S(sErr).find("belongs to system user 65534"), std::string::npos) << S(sErr);
}

TEST(PeerCred, RefusesWhatIsNoLoopbackConnection) {
  TavTermErr err;
  CStr sErr;
  uid_t uid = 0;
  EXPECT_FALSE(QzLoopbackPeerUid(-1, uid, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_FALSE(QzLoopbackPeerUid(fds[0], uid, err, sErr)) << "a Unix socket is no TCP connection";
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(QzPeerIsSystemUser(-1, "root", err, sErr));
}

// The checks of this process's own sockets, on the pair's three sockets.
TEST(PeerCred, ThisProcessAndItsListeners) {
  CPair p;
  ASSERT_TRUE(MakePair(false, false, false, p));
  TavTermErr err;
  CStr sErr;
  bool b = false;
  ASSERT_TRUE(QzPeerIsThisProcess(p.nServer, b, err, sErr)) << S(sErr);
  EXPECT_TRUE(b) << "the client end is this process's";
  ASSERT_TRUE(QzLeadsToOwnListener(p.nClient, b, err, sErr)) << S(sErr);
  EXPECT_TRUE(b) << "the listener is this process's";
  close(p.nListen);
  p.nListen = -1;
  ASSERT_TRUE(QzLeadsToOwnListener(p.nClient, b, err, sErr)) << S(sErr);
  EXPECT_FALSE(b) << "no listener any more";
  EXPECT_FALSE(QzPeerIsThisProcess(-1, b, err, sErr));
  EXPECT_FALSE(QzLeadsToOwnListener(-1, b, err, sErr));
}

// Fault pinned: the daemon's web proxy connects as the daemon's user, so
// a connection it relayed to the daemon was root's and passed the
// administrator and system-user checks for any local client.
TEST(PeerCred, AConnectionTheWebProxyRelaysIsNoAdministratorsNorRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "the checks pass only for root here";
  CPair p;
  ASSERT_TRUE(MakePair(false, false, false, p));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzPeerIsAdministrator(p.nServer, err, sErr)) << S(sErr);
  {
    const QzRelayedConnScope relayed(p.nClient);
    EXPECT_FALSE(QzPeerIsAdministrator(p.nServer, err, sErr));
    EXPECT_EQ(err, TavTErr_AccessDenied);
    EXPECT_NE(S(sErr).find("web proxy"), std::string::npos) << S(sErr);
    EXPECT_FALSE(QzPeerIsSystemUser(p.nServer, "root", err, sErr));
    EXPECT_NE(S(sErr).find("web proxy"), std::string::npos) << S(sErr);
  }
  EXPECT_TRUE(QzPeerIsAdministrator(p.nServer, err, sErr)) << S(sErr);
  EXPECT_TRUE(QzPeerIsSystemUser(p.nServer, "root", err, sErr)) << S(sErr);
}

}  // namespace
