// qz-fs-verbs-sysuser.cpp: the session verb "SetLocalSystemUserId", with
// which the elevation connection of a local program names the system user
// it acts for. The name ("sysuserid") is believed only when the kernel
// reports that very user as the owner of the peer's socket of the
// connection the request came on (qz-peer-cred.h); any other request is
// refused and changes nothing.
#include "fileserver/qz-fs-verbs-internal.h"
#include "fileserver/qz-peer-cred.h"

using CStr = TAV::CStringT<char>;

bool QzFsVerbSetLocalSystemUserId(QzFsVerbCall& call) {
  const CStr sId = call.txn.GetInHeader("sysuserid");
  if (!QzPeerIsSystemUser(QzCurrentConnSocket(), sId, call.err, call.sErr)) {
    call.sErr = "SetLocalSystemUserId refused: " + call.sErr;
    QzFsLog(call, call.sErr);
    return QzFsReplyErr(call, 500);
  }
  call.FS()->SetSystemUserId(sId);
  QzFsLog(call, "SetLocalSystemUserId: " + sId);
  return QzFsReplyOk(call, 200, "OK");
}
