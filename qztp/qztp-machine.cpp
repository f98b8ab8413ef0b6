// qztp-machine.cpp: the send and receive state machine under every
// transport call: its entry, passes and attempts, and the connect, send
// and receive steps with their recovery (reconnect, resend, re-resolve,
// back-off), within fixed limits.
//
// Outcomes are recorded in the stored copy of the request concerned, so
// that a failure surfaces when the caller collects that request.
#include "filesys/qz-account-info.h"
#include "portable/http/tav-http-recv-resp.h"
#include "portable/http/tav-http-send.h"
#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/sys/tav-log.h"
#include "qztp/qztp-machine-internal.h"

using CStr = TAV::CStringT<char>;
using Step = QztpMachineCall::Step;

namespace {
// Two connect failures within this many seconds reconnect at once.
constexpr int64_t kFastReconnectSec = 11;
// The back-off limit of one wait for a server that answered 518.
constexpr int kWait518LimitSec = 180;
}  // namespace

bool QztpTransport::QztpSendRecvMachine(TavTermErr& err, CStr& sErr) {
  QztpMachineCall call(*this, err, sErr);
  return call.Run();
}

bool QztpMachineCall::Run() {
  T.m_bSent = T.m_bReceived = false;
  if (!T.m_bWantSend && T.m_bWantRecv && T.m_nSeqNoReqOut <= T.m_nSeqNoRspIn) T.m_bWantSend = true;
  if (T.m_bWantSend && !PrepareRequest()) return false;
  for (;;) {
    if (T.m_bWantSend) {
      const Step s = Pass();
      if (s == Step::kFalse) return false;
      if (s == Step::kNextPass) continue;
    }
    const Step s = Attempts();
    if (s == Step::kTrue) return true;
    if (s == Step::kFalse) return false;
  }
}

QztpStoredTxn* QztpMachineCall::RequestToSend() {
  QztpStoredTxn* p = T.FindTxn(T.m_nSeqNoReqOut);
  if (p == nullptr) {
    err = kQzErrLocal;
    sErr = "Cannot get transaction to Send";
    return nullptr;
  }
  T.m_bSent = true;
  m_pCur = p;
  return p;
}

bool QztpMachineCall::PrepareRequest() {
  QztpStoredTxn* p = RequestToSend();
  if (p == nullptr) return false;
  CTavHttpHeaders& h = p->m_txn.m_reqHeaders;
  CStr sSeqNo;
  sSeqNo.Format("%d", T.m_nSeqNoReqOut);
  h.SetOutHeader("accept-encoding", "gzip");
  h.SetOutHeader("uri", p->m_txn.m_sApiPathA);
  h.SetOutHeader("x-tav-session", T.m_sSessionIdA);
  h.SetOutHeader("x-tav-seqno", sSeqNo);
  T.m_sFromUserIdA = T.m_connInfo.m_sUserIdA;
  QzAddQztpHeaders(p->m_txn, p->m_txn.m_sMethodA, T.m_sToUserIdVirtA, g_QzAcct_conn.CompId);
  if (T.m_bVirtHost && !T.m_sToCompIdVirtA.IsEmpty() && T.m_sToUserIdVirtA.IsEmpty()) {
    err = kQzErrLocal;
    sErr = "Connect UserId and CompId cannot be empty";
    return false;
  }
  return true;
}

Step QztpMachineCall::Fail() {
  if (m_pCur != nullptr) {
    m_pCur->m_bOk = false;
    m_pCur->m_err = err;
    m_pCur->m_sErrA = sErr;
  }
  return Step::kFalse;
}

bool QztpMachineCall::StopTest() {
  if (T.m_pCallbacks == nullptr || !T.m_pCallbacks->cbShouldStop(err, sErr)) return true;
  Fail();
  return false;
}

bool QztpMachineCall::Wait(const CStr& sReason) {
  CStr sWhat;
  const QztpStoredTxn* p = m_pCur;
  sWhat.Format("%s:%d", p != nullptr ? static_cast<const char*>(p->m_txn.m_sApiVerbA) : "",
               T.m_nSeqNoRspIn);
  const CStr sCopy = sReason;
  return T.m_backoff.Wait(sWhat, sCopy, err, sErr);
}

Step QztpMachineCall::Pass() {
  QztpStoredTxn* p = RequestToSend();
  if (p == nullptr) return Step::kFalse;
  if (!StopTest()) return Step::kFalse;
  if (m_nPasses >= QztpTransport::kMaxPasses) {
    sErr += "; Still cannot connect to Server";
    return Fail();
  }
  m_nPasses++;
  if (T.m_bVirtHost) {
    const Step s = VirtualPass();
    if (s != Step::kProceed) return s;
  } else {
    PlainOnce();
  }
  if (T.m_connectoid.m_sHostA.IsEmpty() || T.m_connectoid.m_nPort == 0) {
    err = kQzErrConnectivity;
    sErr.Format("Computer has no IP addr or port: %s:%d",
                static_cast<const char*>(T.m_connectoid.m_sHostA), T.m_connectoid.m_nPort);
    return Fail();
  }
  RoutingHeaders(p->m_txn);
  return Step::kProceed;
}

Step QztpMachineCall::Attempts() {
  m_t = 0;
  m_t0 = CTime::GetCurrentTime();
  for (;;) {
    if (T.m_bWantSend) {
      if (RequestToSend() == nullptr) return Step::kFalse;
      if (!StopTest()) return Step::kFalse;
      if (m_t >= QztpTransport::kMaxAttempts) {
        sErr += "; QztpSendRecvMachine: Too many retries";
        return Fail();
      }
      const Step s = T.m_http.IsConnected() ? Send() : Connect();
      if (s == Step::kNextAttempt) {
        m_t++;
        continue;
      }
      if (s != Step::kReceive) return s;
      m_t++;
    }
    const Step s = Receive();
    if (s != Step::kNextAttempt) return s;
    m_t++;
  }
}

Step QztpMachineCall::Connect() {
  if (!T.m_bWantRecv) {
    T.m_bWantRecv = true;
    T.Log(3, "Get Response right away, as we just reconnected");
  }
  if (T.m_pRefSession != nullptr) T.m_pRefSession->AnnounceReconnect(&T, true);
  ApplyTimeouts();
  if (T.m_connInfo.m_bQztpPlainDirect && T.m_nDirectConn == 1) {
    const CStr& sAddr = T.m_connectoid.m_sConnectAddrA.IsEmpty() ? T.m_connectoid.m_sHostA
                                                                 : T.m_connectoid.m_sConnectAddrA;
    if (QzIsIpAddrPrivate(sAddr)) {
      T.m_connectoid.m_bSSL = false;
      T.Log(3, "Direct connection with QztpPlainDirect option: use plain-text protocol");
    }
  }
  if (!StopTest()) return Step::kFalse;
  const bool bOk = T.m_http.ConnectHttp(T.m_connectoid, T.m_pCallbacks, err, sErr);
  if (!StopTest()) return Step::kFalse;
  if (bOk) return OnConnected();
  if (err == TavTErr_TlsFailure) {
    // The certificate is checked against the address like a name: say
    // which host failed it.
    sErr = "Certificate check failed for " + T.m_connectoid.m_sHostA + ": " + sErr;
  }
  return OnConnectFailed();
}

Step QztpMachineCall::OnConnected() {
  T.m_nConnectionsMade++;
  QzSockAddr addr;
  TavTermErr errName;
  CStr sName;
  if (T.m_http.m_sock.GetSockName(addr, errName, sName))
    T.m_sIntlIpA = TavInetNtoA(&addr.sa, false);
  else
    T.m_sIntlIpA = "cannot get local IP addr: " + sName;
  LogConnected();
  T.m_http.m_authState = T.m_authState;
  if (T.m_nDirectConn != 0) {
    T.m_bClonePending = false;
    if (T.m_pRefSession != nullptr) T.m_pRefSession->AnnounceReconnect(&T, false);
    TicketCredentials();
    return Send();
  }
  return Relay();
}

Step QztpMachineCall::OnConnectFailed() {
  if (!T.m_bRetry || err != kQzErrConnectivity) return Fail();
  const int64_t nSince = CTime::GetCurrentTime().GetTime() - m_t0.GetTime();
  // Quick reconnects stay within the caller's time-out: a server that
  // accepts and then stays silent must not multiply it.
  const int nLimit = T.m_connInfo.m_nTimeoutSec;
  const bool bInWindow = nSince <= kFastReconnectSec && (nLimit <= 0 || nSince < nLimit);
  if (m_t <= 1 && bInWindow) {
    T.SetSendAgain("Fast Reconnect after ConnectHttp Err: " + sErr, true);
    return Step::kNextAttempt;
  }
  if (T.m_bVirtHost && !T.m_bDirectOnly) {
    T.SetResolveAgain("ReArrange after ConnectHttp Err: " + sErr, true);
    T.m_bForwRequested = true;
    return Step::kNextPass;
  }
  if (T.m_connectoid.m_sHostA == "127.0.0.1" || !T.m_http.m_sProxyHostA.IsEmpty() ||
      T.m_http.m_bInConnectExchange)
    return Fail();
  T.m_http.Disconnect(true);
  if (Wait(sErr)) {
    T.SetSendAgain("Reconnect Direct after ConnectHttp Err: " + sErr, true);
    return Step::kNextAttempt;
  }
  T.m_bGaveUp = true;
  return Fail();
}

Step QztpMachineCall::MustRetry(const char* pszWhere) {
  TavWriteFsLogFmtA(T.m_pCallbacks, 5, "MustRetry after %s: %s", pszWhere,
                    static_cast<const char*>(sErr));
  T.m_bWantSend = T.m_bWantRecv = true;
  T.m_nSeqNoReqOut = T.m_nSeqNoRspIn;
  return Step::kNextAttempt;
}

Step QztpMachineCall::Send() {
  QztpStoredTxn* p = RequestToSend();
  if (p == nullptr) return Step::kFalse;
  const int nTimeout =
      QzCapToConnTimeout(T.m_connInfo, p->m_txn.m_sApiVerbA == "Disconnect" ? 5 : 30);
  T.m_connectoid.m_nSendTimeoutSec = T.m_connectoid.m_nRecvTimeoutSec = nTimeout;
  if (!StopTest()) return Step::kFalse;
  const bool bOk = TavHttpSendHeaderSmallBody(T.m_http, p->m_txn, err, sErr);
  if (!StopTest()) return Step::kFalse;
  if (bOk) {
    p->m_bOk = true;
    return Step::kReceive;
  }
  sErr = "Send: " + sErr;
  if (QzIsFinalErr(err) || !T.m_bRetry) return Fail();
  if (err == kQzErrMustRetry) return MustRetry("Send");
  if (err != kQzErrConnectivity) return Fail();
  if (Wait(sErr)) {
    T.SetSendAgain("ReConnect after Send Err: " + sErr, true);
    return Step::kNextPass;
  }
  T.m_bGaveUp = true;
  return Fail();
}

Step QztpMachineCall::Receive() {
  if (!T.m_bWantRecv) return Step::kTrue;
  T.m_bReceived = true;
  QztpStoredTxn* p = T.FindTxn(T.m_nSeqNoRspIn);
  if (p == nullptr) {
    err = kQzErrLocal;
    sErr = "Cannot get transaction to Receive";
    return Step::kFalse;
  }
  m_pCur = p;
  const bool bOk = TavHttpRecvHeaderSmallBody(T.m_http, p->m_txn, err, sErr);
  if (!StopTest()) return Step::kFalse;
  if (!bOk) return ReceiveFailed(*p);
  T.m_tLastResponse = CTime::GetCurrentTime();
  T.m_bGaveUp = false;
  T.m_backoff.Recover();
  T.m_bForwRequested = false;
  T.m_authState = T.m_http.m_authState;
  p->m_bOk = true;
  return Step::kTrue;
}

Step QztpMachineCall::ReceiveFailed(QztpStoredTxn& req) {
  sErr = "Recv: " + sErr;
  if (QzIsFinalErr(err)) return Fail();
  if (err == kQzErrConnectivity) {
    // Without retries (a ping) no wait is made: the failure is returned.
    if (!T.m_bRetry || !Wait(sErr)) {
      T.m_bGaveUp = true;
      return Fail();
    }
    T.SetSendAgain("ReArrange after Recv Err: " + sErr, true);
    return Step::kNextPass;
  }
  const int nStatus = req.m_txn.m_nStatus;
  const bool bVirt = T.m_bVirtHost;
  if (bVirt && (nStatus == 401 || nStatus == 403)) {
    if (err == kQzErrMustRetry) return MustRetry("Recv");
    Refine(req);
    if (err == kQzErrAuthRejected && m_nAuthReResolves < QztpTransport::kMaxAuthReResolves) {
      T.SetResolveAgain(sErr, true);
      m_nAuthReResolves++;
      // Without retries (a ping) a refused login is a failure, never a
      // success.
      if (T.m_bRetry) return Step::kNextPass;
    }
    return Fail();
  }
  if (bVirt && nStatus == 515) {
    Refine(req);
    const CStr sText = "Server moved to a different Forwarder: " + sErr;
    if (Wait(sText)) {
      T.SetSendAgain(sText, true);
      return Step::kNextAttempt;
    }
    T.SetResolveAgain(sText, true);
    T.m_bForwRequested = true;
    return Step::kNextPass;
  }
  if (nStatus == 518) {
    const int32_t nSaved = T.m_backoff.m_nLimitSec;
    T.m_backoff.m_nLimitSec = kWait518LimitSec;
    const CStr sText = "Waiting for Server to respond (518): " + sErr;
    const bool bAgain = Wait(sText);
    T.m_backoff.m_nLimitSec = nSaved;
    if (!bAgain) return Fail();
    T.SetSendAgain(sText, true);
    return Step::kNextAttempt;
  }
  if (bVirt && nStatus == 525) {
    Refine(req);
    T.SetResolveAgain("Got to wrong computer, retry via Forwarder: " + sErr, true);
    T.m_bForwRequested = true;
    return Step::kNextPass;
  }
  if (err == kQzErrMustRetry) return MustRetry("Recv");
  Refine(req);
  return Fail();
}

// ---- the recovery steps of the transport --------------------------------

void QztpTransport::SetSendAgain(const CStr& sMsg, bool bDisconnect) {
  Log(bDisconnect ? 2 : 5, sMsg);
  m_bWantSend = m_bWantRecv = true;
  m_nSeqNoReqOut = m_nSeqNoRspIn;
  if (bDisconnect) m_http.Disconnect(true);
}

void QztpTransport::SetResolveAgain(const CStr& sMsg, bool bDisconnect) {
  TavWriteFsLogFmtA(m_pCallbacks, 3, "%s, Session %s:%d", static_cast<const char*>(sMsg),
                    static_cast<const char*>(m_sSessionIdA), m_nSeqNoRspOut);
  m_bWantSend = m_bWantRecv = true;
  m_nSeqNoReqOut = m_nSeqNoRspIn;
  if (bDisconnect) m_http.Disconnect(true);
  m_connectoid.Empty();
  m_http.Init();
  m_http.SetCallbacks(m_pCallbacks);
  m_arrange.Empty();
  if (!m_sResolveKeyA.IsEmpty()) QztpCacheStampAttempt(m_sResolveKeyA);
}
