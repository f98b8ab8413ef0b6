// qzsp-file-sys-elevate.cpp: the elevation connection of the local file
// system: this object connected to the local server, which runs with
// administrator rights, as the local server account, with the user's
// system name told to the server.
#include "backends/qzsp/qzsp-file-sys.h"
#include "backends/qzsp/qzsp-local-user.h"
#include "portable/formats/tav-policy.h"
#include "qztp/qz-local-credentials.h"

using CStr = QzspFileSys::CStr;

namespace {

void ElevLog(ICopyCallbacks* pCallbacks, const CStr& sText) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(2, sText, nullptr);
}

}  // namespace

bool QzspFileSys::QztpLocalConnect(bool bCopyLockedFiles, ICopyCallbacks* pCallbacks,
                                   TavTermErr& err, CStr& sErr) {
  m_backoff.StartReq(m_Coords.conn.m_nonper.m_nReconnectSeconds, QztpTransport::m_pCallbacks);
  if (IsConnected()) return true;
  InitFS(false);
  CStr sRefusal;
  if (GetPolicy("NoLocalElevation").m_bFlag) {
    sRefusal = "Elevation Denied by NoLocalElevation policy";
  } else if (!g_bIsUserInAdminGroup) {
    sRefusal = "Access Denied to Limited User " + QzSysUserName();
  }
  if (!sRefusal.IsEmpty()) {
    ElevLog(pCallbacks, sRefusal);
    err = TavTErr_Failure;
    sErr = sRefusal;
    return false;
  }
  QztpConnInfo local;
  if (!TavGetLocalCredentials(local, err, sErr)) return false;
  QzFolderCoords coords;
  coords.conn.m_sUserIdA = local.m_sUserIdA;
  coords.conn.SetPwd(local.GetPwd());
  coords.conn.m_bUseProxy = false;
  coords.conn.m_nonper.m_bCopyLockedFiles = bCopyLockedFiles;
  coords.conn.m_sUrlA.Format("qztp://127.0.0.1:%d/file://",
                             static_cast<int>(g_nQztpElevatedFilePort.load()));
  ElevLog(pCallbacks, "Connecting to Elevated Local Quorvane Server to complete operation");
  if (!ConnectFS(coords, pCallbacks, err, sErr)) {
    ElevLog(pCallbacks, "Cannot connect to local Quorvane server: " + sErr);
    return false;
  }
  if (SetLocalSystemUserId(QzDomainUserName(), err, sErr)) return true;
  ElevLog(pCallbacks, "Cannot ForceSetSystemUserId: " + sErr);
  return false;
}

bool QzspFileSys::SetLocalSystemUserId(const CStr& sUserId, TavTermErr& err, CStr& sErr) {
  m_sSystemUserIdA = sUserId;
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("sysuserid", sUserId);
  return FileApiTxn(txn, "SetLocalSystemUserId", "", err, sErr);
}
