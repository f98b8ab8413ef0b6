// qztp-resolve.cpp: `QztpTransport::ResolveComp`, where a computer of the
// account is, asked of the mediator with GET "/comp-coords", and the
// decryption of the ticket that comes with the answer.
#include "filesys/qz-account-info.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-password.h"
#include "portable/http/tav-http-client.h"
#include "portable/net/tav-ip-text.h"
#include "portable/sys/tav-log.h"
#include "qztp/qztp-transport.h"

using CStr = TAV::CStringT<char>;

namespace {

// Requests a session must have taken before an unknown computer counts as
// a passing fault (worth retrying) rather than a final one.
constexpr int32_t kRequestsBeforeRetryUnknown = 9;

bool Fail(TavTermErr& err, CStr& sErr, TavErrType e, const CStr& sText) {
  err = e;
  sErr = sText;
  return false;
}

// The mediator's refusal turned into the kind the state machine acts on.
void ClassifyRefusal(const TavHttpTxn& txn, int32_t nSeqNoReqIn, TavTermErr& err, CStr& sErr) {
  if (err == kQzErrServer && (txn.m_nStatus == 515 || sErr.Find("(not found)") >= 0 ||
                              sErr.Find("is not registered") >= 0)) {
    err = nSeqNoReqIn > kRequestsBeforeRetryUnknown ? kQzErrConnectivity : kQzErrConnectFinal;
    return;
  }
  if (err == kQzErrAuthRejected) {
    CStr sReason = txn.GetRecvHeader("reason");
    if (sReason.ToLower().Find("but client cannot request it") >= 0) err = kQzErrNeedsCustomGuiAuth;
  }
}

// A silent mediator holds the call no longer than the connection's
// time-out either (a connect time-out of 0 is the socket's own default).
void CapToConnTimeout(const QztpConnInfo& ci, TavHttpConnectoid& med) {
  if (ci.m_nTimeoutSec <= 0) return;
  med.m_nConnectTimeoutSec = med.m_nConnectTimeoutSec == 0
                                 ? ci.m_nTimeoutSec
                                 : QzCapToConnTimeout(ci, med.m_nConnectTimeoutSec);
  med.m_nSendTimeoutSec = QzCapToConnTimeout(ci, med.m_nSendTimeoutSec);
  med.m_nRecvTimeoutSec = QzCapToConnTimeout(ci, med.m_nRecvTimeoutSec);
}

}  // namespace

// The ticket: Base64 text, encrypted under the MD5 (hex) of "<user>:<mediator
// display name>:<password>".
static bool DecryptTicket(QztpTransport& t, const CStr& sTicket, TavTermErr& err, CStr& sErr) {
  if (TavBase64Decode8(sTicket).IsEmpty()) {
    // The ticket itself stays out of the text: error texts reach logs.
    CStr sText;
    sText.Format("Cannot decode ticket: %d bytes of no Base64", sTicket.GetLength());
    return Fail(err, sErr, kQzErrLocal, sText);
  }
  const CStr sKey = QzMd5HashAsHexStr(t.m_sFromUserIdA + ":" + t.m_product.m_sMediatorDisplayNameA +
                                      ":" + t.m_connInfo.GetPwd());
  return QzDecryptStringA(sTicket, GfUtf8ToUnicode(sKey), t.m_sTicketA, err, sErr);
}

bool QztpTransport::ResolveComp(QmArrangeConnectComputer& arrange, TavTermErr& err, CStr& sErr) {
  if (!m_connectoid.m_sHostA.IsEmpty() && !arrange.m_sForwExtIpA.IsEmpty()) return true;
  QzQztpConnToHttpConn(m_connInfo, m_connectoid);
  TavHttpTxn txn;
  txn.m_sUriA = "/comp-coords";
  QzAddQztpHeaders(txn, "GET", m_sFromUserIdA, g_QzAcct_conn.CompId);
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("to-user", m_sToUserIdVirtA);
  h.SetOutHeader("to-comp", m_sToCompIdVirtA);
  h.SetOutHeader("secure", m_connectoid.m_bSSL ? "1" : "0");
  h.SetOutHeader("x-tav-session", m_sSessionIdA);
  h.SetOutHeader("ticket-new", "1");
  if (m_connInfo.m_bOtpCanDo) h.SetOutHeader("otp-cando", "1");
  TavHttpConnectoid med;
  m_product.GetClientMediatorConn(med, "comp-coords", m_connectoid.m_sUserIdA,
                                  m_connectoid.m_sPasswordA, m_connectoid.m_bUseProxy);
  CapToConnTimeout(m_connInfo, med);
  for (;;) {
    if (m_pCallbacks != nullptr && m_pCallbacks->cbShouldStop(err, sErr)) return false;
    TavHttpConnection conn;
    if (!conn.ConnectHttp(med, m_pCallbacks, err, sErr)) {
      if (!m_bRetry || err != kQzErrConnectivity) return false;
      sErr = "Cannot connect to Mediator (no Internet connection): " + sErr;
      CStr sWhat;
      sWhat.Format("Med-Get:%d", m_nSeqNoRspIn);
      if (m_backoff.Wait(sWhat, CStr(sErr), err, sErr)) continue;
      m_bGaveUp = true;
      return false;
    }
    QzSockAddr addr;
    if (!conn.m_sock.GetSockName(addr, err, sErr)) {
      sErr = "cannot get local IP addr: " + sErr;
      return false;
    }
    m_sIntlIpA = TavInetNtoA(&addr.sa, false);
    h.SetOutHeader("fr-local-ip", m_sIntlIpA);
    h.SetOutHeader("can-pipe", "1");
    if (m_pCallbacks != nullptr && m_pCallbacks->cbShouldStop(err, sErr)) return false;
    if (!TavHttpSendReceiveTxn(txn, conn, err, sErr)) {
      QzAddTavErrCodeReason(txn, err, sErr);
      ClassifyRefusal(txn, m_nSeqNoReqIn, err, sErr);
      return false;
    }
    break;
  }
  if (!QzCheckMediatorTag(m_product, txn, sErr)) return false;
  arrange.Empty();
  if (!arrange.FromTic(txn.m_sRecvBodyStrA, err, sErr)) return false;
  m_sMyIpA = arrange.m_sRequesterExtIpA;
  if (m_sMyIpA.IsEmpty())
    return Fail(err, sErr, kQzErrConnectivity, "Mediator did not tell us our external IP address");
  if (!arrange.m_sTicketKeyA.IsEmpty() && !arrange.m_sTicketA.IsEmpty()) {
    m_sTicketKeyA = arrange.m_sTicketKeyA;
    if (!DecryptTicket(*this, arrange.m_sTicketA, err, sErr)) return false;
  }
  m_sUserIdA = arrange.m_sUserIdA;
  m_sCompIdA = arrange.m_sCompIdA;
  if (arrange.m_bDirectOnly || !arrange.m_sForwExtIpA.IsEmpty()) return true;
  return Fail(err, sErr, kQzErrServer,
              "No Assigned Forwarder for this Server, may be old Server version, so Update your "
              "Server to the latest version: " +
                  m_sCompIdA + "." + m_sUserIdA);
}
