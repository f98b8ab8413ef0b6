// qztp-clone.cpp: session clones. A directly connected transport's clone
// copies its coordinates and needs nothing on the network; a relayed one
// asks the forwarder for a session ("/CreateSession") and tells the
// computer about it over the existing session ("NewCloneSession").
#include "filesys/qz-account-info.h"
#include "portable/http/tav-http-client.h"
#include "portable/sys/tav-log.h"
#include "qztp/qztp-transport.h"

using CStr = TAV::CStringT<char>;

namespace {

// Clone requests the computer may ask to repeat (must_retry) before the
// clone gives up; each repeat has a fresh session id.
constexpr int kMaxCloneRounds = 10;

void CopyInto(const QztpTransport& o, QztpTransport& c) {
  c.SetCallbacks(o.m_pCallbacks);
  c.m_arrange = o.m_arrange;
  c.m_connInfo = o.m_connInfo;
  c.m_connectoid = o.m_connectoid;
  c.m_sIntlIpA = o.m_sIntlIpA;
  c.m_sMyIpA = o.m_sMyIpA;
  c.m_bVirtHost = o.m_bVirtHost;
  c.m_bDirectOnly = o.m_bDirectOnly;
  c.m_nDirectConn = o.m_nDirectConn;
  c.m_bRetry = true;
  c.m_bGaveUp = c.m_bForwRequested = false;
  c.m_sFromUserIdA = o.m_sFromUserIdA;
  c.m_sToUserIdVirtA = o.m_sToUserIdVirtA;
  c.m_sUserIdA = o.m_sUserIdA;
  c.m_sToCompIdVirtA = o.m_sToCompIdVirtA;
  c.m_sCompIdA = o.m_sCompIdA;
  c.m_sViaUserIdA = o.m_sViaUserIdA;
  c.m_sViaCompIdA = o.m_sViaCompIdA;
  c.m_sResolveKeyA = o.m_sResolveKeyA;
  c.GenerateUniqSession();
  c.m_sTicketKeyA = o.m_sTicketKeyA;
  c.m_sTicketA = o.m_sTicketA;
  c.m_bClonePending = true;
}

}  // namespace

bool QztpTransport::CloneTransport(QztpTransport& clone, TavTermErr& err, CStr& sErr) {
  for (int nRound = 0;; nRound++) {
    CopyInto(*this, clone);
    if (m_nDirectConn >= 1) return true;
    clone.m_arrange = m_arrange;
    clone.m_arrange.m_sSessionIdA = clone.m_sSessionIdA;
    if (NewCloneSessionTxn(clone.m_arrange, err, sErr)) return true;
    if (err != kQzErrMustRetry || nRound + 1 >= kMaxCloneRounds) {
      sErr = "NewCloneSessionTxn: " + sErr;
      return false;
    }
    err = TavTErr_None;
    sErr.Empty();
  }
}

bool QztpTransport::NewCloneSessionTxn(QmArrangeConnectComputer& arrange, TavTermErr& err,
                                       CStr& sErr) {
  const bool bLocal = m_sMyIpA == m_arrange.m_sForwExtIpA;
  TavHttpConnectoid target;
  target.m_sUrlA.Format("http://%s:%d/CreateSession",
                        static_cast<const char*>(bLocal ? m_arrange.m_sForwLocalIpA
                                                        : m_arrange.m_sForwExtIpA),
                        bLocal ? m_arrange.m_nForwLocalPort : m_arrange.m_nForwExtPort);
  target.m_bUseProxy = m_connectoid.m_bUseProxy;
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "CreateSession", m_sUserIdA, g_QzAcct_conn.CompId);
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("x-tav-session", arrange.m_sSessionIdA);
  h.SetOutHeader("virt-user", m_sToUserIdVirtA);
  h.SetOutHeader("computer", m_sCompIdA);
  h.SetOutHeader("virt-comp", m_sToCompIdVirtA);
  h.SetOutHeader("ticket", "x");
  if (!DoTavHttpTxnAndClose(txn, target, m_pCallbacks, err, sErr)) {
    QzAddTavErrCodeReason(txn, err, sErr);
    sErr = "NewCloneSessionTxn: " + sErr;
    return false;
  }
  TavHttpTxn clone;
  clone.m_sSendBodyStrA = arrange.ToTic();
  if (QztpSendRecv(clone, "NewCloneSession", "", err, sErr)) return true;
  if (m_nDirectConn == 0) {
    TavWriteFsLogFmtA(m_pCallbacks, 1, "Cannot NewCloneSessionTxn: %s",
                      static_cast<const char*>(sErr));
    return false;
  }
  err = kQzErrMustRetry;
  sErr = "Cannot NewCloneSessionTxn: state changed";
  return false;
}
