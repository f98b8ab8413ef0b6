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
//   QzConnPeerScope peer(sock.GetSocketDescriptor());   // in the entry
//   uid_t uid;
//   if (!QzLoopbackPeerUid(QzCurrentConnSocket(), uid, err, sErr)) ...
//
// Thread-safety: the recorded socket is the calling thread's own; the
// lookup opens its own netlink socket per call.
#pragma once

#include <sys/types.h>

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

// Whether `sSysUser` (a login name) is the owner of the peer's socket of
// `fd`; false with the reason otherwise (kind 7 for a mismatch or an
// unknown name).
bool QzPeerIsSystemUser(int fd, const TAV::CStringT<char>& sSysUser, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// Whether the owner of the peer's socket of `fd` administers this
// computer: uid 0, or a user whose groups in the passwd and group
// databases hold "sudo". False with the reason otherwise (kind 7 for a
// user who is none, a user id without a passwd entry, or a peer that is not
// on loopback; the lookup's errors as for `QzLoopbackPeerUid`).
bool QzPeerIsAdministrator(int fd, TavTermErr& err, TAV::CStringT<char>& sErr);
