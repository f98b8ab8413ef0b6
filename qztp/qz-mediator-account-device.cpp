// qz-mediator-account-device.cpp: the operations that speak for this
// device or server rather than read or change the account: going offline,
// leaving a relay, the computer id check and device events.
#include "portable/http/tav-http-client.h"
#include "qztp/qz-mediator-account-internal.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;

bool TavQzAccountGoOffline(const CStr& sUserId, const CStr& sPassword, const CStr& sComputerId,
                           TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           CStr& sErr) {
  if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
  TavHttpConnectoid target;
  QzMediatorConn(target, "godown", sUserId, sPassword, true);
  target.SetTimeoutRetries(kQzGoOfflineTimeoutSec, kQzGoOfflineRetries);
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("computer", sComputerId);
  QzAddQztpHeaders(txn, "POST", sUserId, sComputerId);
  if (!DoTavHttpConnTxnAndClose(txn, target, conn, pCallbacks, err, sErr)) {
    QzAddTavErrCodeReason(txn, err, sErr);
    return false;
  }
  return pCallbacks == nullptr || !pCallbacks->cbShouldStop(err, sErr);
}

bool TavUnregisterServerFrForw(const CStr& sUserId, const CStr& sCompId, const CStr& sRelayHost,
                               int32_t nRelayPort, TavHttpConnection& conn,
                               ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "unregister-server", sUserId, sCompId);
  txn.m_reqHeaders.SetOutHeader("computer", sCompId);
  TavHttpConnectoid target;
  target.m_sUrlA.Format("https://%s:%d/unregister-server", static_cast<const char*>(sRelayHost),
                        static_cast<int>(nRelayPort));
  target.m_sHostA = sRelayHost;
  target.m_nPort = nRelayPort;
  target.m_bSSL = true;
  target.m_sUserIdA = sUserId;
  target.m_bUseProxy = true;
  target.SetTimeoutRetries(kQzGoOfflineTimeoutSec, kQzGoOfflineRetries);
  return DoTavHttpConnTxnAndClose(txn, target, conn, pCallbacks, err, sErr);
}

bool TavQzAccountCheckCompDup(const QztpProduct& product, const QzAccountInfo& acct,
                              const CStr& sCompIdToCheck, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("computer", sCompIdToCheck);
  QzAddQztpHeaders(txn, "GET", acct.UserId, acct.CompId);
  return QzMedAcctSend(product, "check-comp-dup", acct.UserId, acct.GetPwd(), txn, err, sErr);
}

bool TavQzAccountReportDeviceEvent(const QztpProduct& product, const QzAccountInfo& acct,
                                   const CStr& sEventPath, const CStr& sOtp, CStr& sPrompt,
                                   TavTermErr& err, CStr& sErr) {
  if (acct.OfflineMode) {
    err = TavTErr_Failure;
    sErr = "No Mediator mode";
    return false;
  }
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "POST", acct.UserId, acct.CompId);
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("appkey", acct.AppKey);
  h.SetOutHeader("affid", acct.AdffId);
  h.SetOutHeader("otp-cando", "1");
  h.SetOutHeader("otp-value", sOtp);
  if (QzMedAcctSend(product, sEventPath, acct.UserId, acct.GetPwd(), txn, err, sErr)) return true;
  sPrompt = txn.GetRecvHeader("otp-prompt");
  return false;
}
