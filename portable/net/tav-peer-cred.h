// tav-peer-cred.h: who owns the other end of a loopback TCP connection, as
// the kernel knows it.
//
// `QzLoopbackPeerUid` finds the peer's own socket through the
// socket-diagnostics netlink interface (NETLINK_SOCK_DIAG, inet_diag: the
// TCP socket whose local address pair is our peer's and whose remote pair
// is ours) and reports the user id that owns it. Only a peer on a loopback
// address can be on this computer; any other is refused. Services that
// listen on loopback use it to serve only their own user, or to learn who
// a local client really is.
//
//   uid_t uid;
//   if (!QzLoopbackPeerUid(sock.GetSocketDescriptor(), uid, err, sErr)) ...
//
// Thread-safety: each call opens its own netlink socket.
#pragma once

#include <sys/types.h>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The owner of the peer's socket of the TCP connection `fd`. Failures
// (kind 7 unless the system failed): no connection socket; a peer that is
// not on a loopback address ("the peer <address> is not on this
// computer"); no such socket found; the netlink errors.
bool QzLoopbackPeerUid(int fd, uid_t& uid, TavTermErr& err, TAV::CStringT<char>& sErr);
