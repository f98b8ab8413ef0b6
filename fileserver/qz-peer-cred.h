// qz-peer-cred.h: who is at the other end of a loopback connection, as the
// kernel knows it.
//
// A verb that must not believe what the client says about itself (the
// local system user of the elevation connection) asks the kernel instead:
// the connection's transaction entry records the socket it serves on the
// serving thread (`QzConnPeerScope`), and `QzLoopbackPeerUid`
// (portable/net/tav-peer-cred.h) reports the user id that owns the peer's
// socket. `QzPeerIsAdministrator` applies the administrator
// rule of this system (root, or a member of the group "sudo": the rule of
// portable/sys/tav-os-info.h) to that owner.
//
// The daemon's own web proxy and its tunnels connect from this process, so
// the kernel names the daemon's user (root) as the owner of every
// connection they relay. Such a connection is never taken for root's: each
// outgoing connection is registered while it relays (`QzRelayedConnScope`),
// and both checks refuse a peer that is one of them. The proxy itself asks
// `QzPeerIsThisProcess` who may use it and `QzLeadsToOwnListener` where a
// relay must not go.
//
//   QzConnPeerScope peer(sock.GetSocketDescriptor());   // in the entry
//   uid_t uid;
//   if (!QzLoopbackPeerUid(QzCurrentConnSocket(), uid, err, sErr)) ...
//
// Thread-safety: the recorded socket is the calling thread's own; the
// lookup opens its own netlink socket per call; the registry of relayed
// connections has its own lock.
#pragma once

#include <sys/types.h>

#include <string>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-peer-cred.h"

// Records `fd` as the socket of the connection this thread serves while the
// scope lives; the earlier one comes back after it.
class QzConnPeerScope {
 public:
  explicit QzConnPeerScope(int fd);
  ~QzConnPeerScope();
  QzConnPeerScope(const QzConnPeerScope&) = delete;
  QzConnPeerScope& operator=(const QzConnPeerScope&) = delete;

 private:
  int m_nPrevious;
};

// The socket recorded for the calling thread, -1 when none.
int QzCurrentConnSocket();

// Marks the connected socket `fd` (an outgoing connection of the web
// proxy) as relayed while the scope lives: a connection of this process
// whose peer is that socket is no one's but the proxy's client's, so the
// checks below refuse it. `fd` must be connected when the scope starts.
class QzRelayedConnScope {
 public:
  explicit QzRelayedConnScope(int fd);
  ~QzRelayedConnScope();
  QzRelayedConnScope(const QzRelayedConnScope&) = delete;
  QzRelayedConnScope& operator=(const QzRelayedConnScope&) = delete;

 private:
  std::string m_sKey;  // the socket's local end; empty when it had none
};

// Whether the peer's socket of the TCP connection `fd` is held by this
// process (one of its own threads opened the connection): a socket of
// this process whose ends are the connection's, swapped. False without an
// error when another process holds it; false with the reason (kind 7 for a
// descriptor that is no connection, or a system error) otherwise.
bool QzPeerIsThisProcess(int fd, bool& bOurs, TavTermErr& err, TAV::CStringT<char>& sErr);

// Whether the connected socket `fd` leads to a listening socket of this
// process: one bound to the peer's address and port, or to the wildcard
// address and the port when the peer's address is this computer's.
// `bOwn` false, true returned, when it leads elsewhere; false with the
// reason when `fd` is no connection.
bool QzLeadsToOwnListener(int fd, bool& bOwn, TavTermErr& err, TAV::CStringT<char>& sErr);

// Whether `sSysUser` (a login name) is the owner of the peer's socket of
// `fd`; false with the reason otherwise (kind 7 for a mismatch or an
// unknown name, or a connection relayed by this process's web proxy).
bool QzPeerIsSystemUser(int fd, const TAV::CStringT<char>& sSysUser, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// Whether the owner of the peer's socket of `fd` administers this
// computer: uid 0, or a user whose groups in the passwd and group
// databases hold "sudo". False with the reason otherwise (kind 7 for a
// user who is none, a user id without a passwd entry, a peer that is not
// on loopback, or a connection relayed by this process's web proxy; the
// lookup's errors as for `QzLoopbackPeerUid`).
bool QzPeerIsAdministrator(int fd, TavTermErr& err, TAV::CStringT<char>& sErr);
