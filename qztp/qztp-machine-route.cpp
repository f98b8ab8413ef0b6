// qztp-machine-route.cpp: the state machine's way to the computer: the
// resolution and the choice between direct and forwarder in a pass, the
// HTTP target for each way (and for a plain URL), the routing headers, the
// time-outs, and the relay's arrangement and pipe start.
#include "portable/core/tav-core-hooks.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/net/tav-tls-lib.h"
#include "portable/sys/tav-log.h"
#include "qztp/qztp-machine-internal.h"

using CStr = TAV::CStringT<char>;
using Step = QztpMachineCall::Step;

namespace {

// Ports below this are no real ports: such a computer is reached through
// the forwarder only.
constexpr int32_t kLowestRealPort = 5;
// The pause before a session's first request while a just-started direct
// test may already answer (milliseconds).
constexpr int kFirstRequestPauseMs = 1000;
// Bound of the pipe starts a forwarder may ask to repeat in one call.
constexpr int kMaxPipeStarts = 199;

CStr Num(int32_t n) {
  CStr s;
  s.Format("%d", n);
  return s;
}

}  // namespace

Step QztpMachineCall::Resolve() {
  if (T.ResolveComp(T.m_arrange, err, sErr)) {
    const QmArrangeConnectComputer& a = T.m_arrange;
    T.m_bDirectOnly = a.m_bDirectOnly;
    T.m_sResolveKeyA.Format("%s:%s-%s:%d-%s:%d-%s", static_cast<const char*>(T.m_sMyIpA),
                            static_cast<const char*>(T.m_sIntlIpA),
                            static_cast<const char*>(a.m_sExtIpA), a.m_nExtPort,
                            static_cast<const char*>(a.m_sIntlIpA), a.m_nIntlPort,
                            static_cast<const char*>(a.m_sCompIdA));
    TavWriteFsLogFmtA(T.m_pCallbacks, 2, ">> Resolved %s.%s to %s:%d-%s:%d",
                      static_cast<const char*>(T.m_sCompIdA),
                      static_cast<const char*>(T.m_sUserIdA), static_cast<const char*>(a.m_sExtIpA),
                      a.m_nExtPort, static_cast<const char*>(a.m_sIntlIpA), a.m_nIntlPort);
    return Step::kProceed;
  }
  sErr = "Resolve: " + sErr;
  if (err != kQzErrConnectivity) return Fail();
  T.SetResolveAgain(sErr, true);
  T.m_bForwRequested = true;
  if (!T.m_bRetry) return Fail();
  return Wait(sErr) ? Step::kNextPass : Fail();
}

int QztpMachineCall::ChooseWay(bool bSameNet, Step& next) {
  next = Step::kProceed;
  const QmArrangeConnectComputer& a = T.m_arrange;
  if (T.m_bDirectOnly) return 1;
  if (T.m_bForwRequested) {
    T.Log(2, "Forwarder requested because of previous connection problem");
    return 0;
  }
  if ((bSameNet ? a.m_nIntlPort : a.m_nExtPort) < kLowestRealPort) return 0;
  bool bStarted = false;
  const int nWay = QztpCacheChooseWay(T, bStarted);
  if (bStarted && m_nPasses == 1 && m_pCur != nullptr && m_pCur->m_txn.m_nSeqNo == 1) {
    TAV::TavCoreSleepMilliSec(kFirstRequestPauseMs);
    next = Step::kNextPass;
  }
  return nWay;
}

Step QztpMachineCall::VirtualPass() {
  const QmArrangeConnectComputer& a = T.m_arrange;
  if (a.m_sUserIdA.IsEmpty() || a.m_sCompIdA.IsEmpty() || a.m_sExtIpA.IsEmpty()) {
    const Step s = Resolve();
    if (s != Step::kProceed) return s;
  }
  const bool bSameNet = a.m_sExtIpA == T.m_sMyIpA;
  Step next;
  const int nWay = ChooseWay(bSameNet, next);
  if (next != Step::kProceed) return next;
  if (nWay != T.m_nDirectConn && T.m_http.IsConnected()) {
    sErr.Format("Asked to ReConnect because DirectConnect changed %d -> %d", T.m_nDirectConn, nWay);
    T.Log(2, sErr);
    T.m_nDirectConn = -1;
    T.m_http.Disconnect(true);
    if (!T.m_bRetry) {
      err = kQzErrMustRetry;
      return Step::kFalse;
    }
  }
  if (!T.m_http.IsConnected()) BuildVirtualTarget(nWay, bSameNet);
  return Step::kProceed;
}

void QztpMachineCall::BuildVirtualTarget(int nWay, bool bSameNet) {
  const QmArrangeConnectComputer& a = T.m_arrange;
  TavHttpConnectoid& c = T.m_connectoid;
  T.m_nDirectConn = nWay;
  T.m_http.Disconnect(true);
  c.m_bSkipCertCheck = false;
  c.m_sUrlA.Empty();
  c.m_sConnectAddrA.Empty();
  if (nWay == 0) {
    T.m_sViaUserIdA = a.m_sForwUserIdA;
    T.m_sViaCompIdA = a.m_sForwCompIdA;
    const bool bLocal = T.m_sMyIpA == a.m_sForwExtIpA;
    c.m_sHostA = bLocal ? a.m_sForwLocalIpA : a.m_sForwExtIpA;
    c.m_nPort = bLocal ? a.m_nForwLocalPort : a.m_nForwExtPort;
    return;
  }
  T.m_sViaUserIdA = T.m_sUserIdA;
  T.m_sViaCompIdA = T.m_sCompIdA;
  c.m_sHostA = bSameNet ? a.m_sIntlIpA : a.m_sExtIpA;
  c.m_nPort = bSameNet ? a.m_nIntlPort : a.m_nExtPort;
  if (bSameNet) {
    c.m_bUseProxy = false;
    c.m_nSslFlags |= TAV_SSL_OWN_SERVER_CHECK;
  }
  if (!T.m_bDirectOnly) {
    c.m_sConnectAddrA = c.m_sHostA;
    c.m_sHostA = T.m_sCompIdA + "." + T.m_sUserIdA + "." + T.m_product.m_sProductWordA;
    if (!bSameNet) c.m_nSslFlags |= TAV_SSL_OWN_SERVER_CHECK;
  }
}

void QztpMachineCall::PlainOnce() {
  if (!T.m_sUserIdA.IsEmpty()) return;
  T.m_sUserIdA = T.m_sToUserIdVirtA;
  T.m_nDirectConn = 1;
  T.m_bDirectOnly = true;
  TavHttpConnectoid& c = T.m_connectoid;
  QzQztpConnToHttpConn(T.m_connInfo, c);
  if (c.m_sHostA.IsEmpty()) {
    UrlParts parts;
    TavTermErr errUrl;
    CStr sUrlErr;
    if (TavParseUrl(T.m_connInfo.m_sUrlA, parts, errUrl, sUrlErr)) {
      c.m_sHostA = parts.m_sServer;
      c.m_nPort = parts.m_nPort != 0 ? parts.m_nPort : T.m_product.m_nDefaultServerPort;
    }
  }
  c.m_sUrlA.Empty();
  // An address literal keeps the certificate check: the certificate must
  // name the address (an IP entry of its alternative names). Only the
  // connection's own flag turns the check off.
  c.m_bSkipCertCheck = T.m_connInfo.m_bIgnoreBadCerts;
}

void QztpMachineCall::RoutingHeaders(TavHttpTxn& txn) {
  CTavHttpHeaders& h = txn.m_reqHeaders;
  if (T.m_bVirtHost) {
    h.SetOutHeader("dele-auth", "1");
    h.SetOutHeader("fr-user", T.m_sFromUserIdA);
  } else {
    h.SetOutHeader("dele-auth", "0");
  }
  h.SetOutHeader("user", T.m_sUserIdA);
  h.SetOutHeader("virt-user", T.m_sToUserIdVirtA);
  h.SetOutHeader("computer", T.m_sCompIdA);
  h.SetOutHeader("virt-comp", T.m_sToCompIdVirtA);
  h.SetOutHeader("ticket-key", T.m_sTicketKeyA);
  h.SetOutHeader("ticket-new", "1");
  h.SetOutHeader("ticket", "x");
}

void QztpMachineCall::ApplyTimeouts() {
  TavHttpConnectoid& c = T.m_connectoid;
  const bool bLoopback = c.m_sHostA == "127.0.0.1";
  c.m_nRetries = bLoopback ? 0 : 1;
  // The caller's time-out bounds every wait of the connection, the TLS
  // handshake included: a silent server must not hold the caller longer.
  c.m_nConnectTimeoutSec = QzCapToConnTimeout(T.m_connInfo, bLoopback ? 10 : 30);
  c.m_nSendTimeoutSec = c.m_nRecvTimeoutSec =
      QzCapToConnTimeout(T.m_connInfo, bLoopback ? 1800 : 30);
}

void QztpMachineCall::TicketCredentials() {
  if (T.m_sFromUserIdA == T.m_sUserIdA) return;
  T.m_http.m_sUserIdA = T.m_sTicketKeyA;
  T.m_http.m_sPasswordA = T.m_sTicketA;
}

void QztpMachineCall::LogConnected() {
  const QmArrangeConnectComputer& a = T.m_arrange;
  const char* pszLabel = a.m_sExtIpA == T.m_sMyIpA ? "LOCAL" : "REMOTE";
  const TavHttpConnectoid& c = T.m_connectoid;
  if (T.m_nDirectConn != 0) {
    TavWriteFsLogFmtA(T.m_pCallbacks, 2, "%s C:%s(%s) -> S:%s:%d", pszLabel,
                      static_cast<const char*>(T.m_sMyIpA), static_cast<const char*>(T.m_sIntlIpA),
                      static_cast<const char*>(c.m_sHostA), c.m_nPort);
    return;
  }
  TavWriteFsLogFmtA(
      T.m_pCallbacks, 2, "%s C:%s(%s) -> F:%s.%s.%s(%s:%d) -> S:%s:%d(%s:%d)", pszLabel,
      static_cast<const char*>(T.m_sMyIpA), static_cast<const char*>(T.m_sIntlIpA),
      static_cast<const char*>(a.m_sForwCompIdA), static_cast<const char*>(a.m_sForwUserIdA),
      static_cast<const char*>(T.m_product.m_sProductWordA), static_cast<const char*>(c.m_sHostA),
      c.m_nPort, static_cast<const char*>(a.m_sExtIpA), a.m_nExtPort,
      static_cast<const char*>(a.m_sIntlIpA), a.m_nIntlPort);
}

Step QztpMachineCall::Relay() {
  if (!T.m_bClonePending) {
    if (T.m_pRefSession != nullptr && !T.m_pRefSession->isReference(&T)) {
      T.m_nArrangeAttempt++;
      T.m_arrange.m_nAttempt = T.m_nArrangeAttempt;
      TavTermErr errClone;
      CStr sClone;
      if (T.m_pRefSession->NewCloneSession(&T, T.m_arrange, errClone, sClone)) {
        T.m_bClonePending = true;
      } else if (errClone == kQzErrMustRetry) {
        err = errClone;
        sErr = sClone;
        T.SetResolveAgain(sErr, true);
        T.m_bForwRequested = false;
        return Step::kNextPass;
      }
    }
    if (!StopTest()) return Step::kFalse;
  }
  if (T.m_bClonePending) {
    T.m_bClonePending = false;
    return PipeStart();
  }
  return Arrange();
}

Step QztpMachineCall::Arrange() {
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_sUriA = "/arrange-connect-forw";
  txn.m_bRetryAfterNetErr = false;
  txn.m_bFollowRedirects = false;
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("fr-user", T.m_sFromUserIdA);
  h.SetOutHeader("user", T.m_sUserIdA);
  h.SetOutHeader("computer", T.m_sCompIdA);
  h.SetOutHeader("virt-comp", T.m_sToCompIdVirtA);
  h.SetOutHeader("ticket", "x");
  h.SetOutHeader("x-tav-session", T.m_sSessionIdA);
  h.SetOutHeader("x-tav-seqno", Num(T.m_nSeqNoReqOut));
  QmArrangeConnectComputer rec;
  rec.m_sRequesterUserIdA = rec.m_sRequesterUser2A = T.m_sFromUserIdA;
  rec.m_sUserIdA = T.m_sUserIdA;
  rec.m_sCompIdA = T.m_sCompIdA;
  rec.m_sTargetCompA = T.m_sToCompIdVirtA;
  rec.m_sSessionIdA = T.m_sSessionIdA;
  rec.m_sExtIpA = T.m_arrange.m_sExtIpA;
  rec.m_nExtPort = T.m_arrange.m_nExtPort;
  rec.m_sIntlIpA = T.m_arrange.m_sIntlIpA;
  rec.m_nIntlPort = T.m_arrange.m_nIntlPort;
  rec.m_bSSL = T.m_connectoid.m_bSSL;
  rec.m_nAttempt = ++T.m_nArrangeAttempt;
  txn.m_sSendBodyStrA = rec.ToTic();
  txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
  TavWriteFsLogFmtA(T.m_pCallbacks, 3, "arrange-conn-forw: sess=%s att=%d",
                    static_cast<const char*>(T.m_sSessionIdA), rec.m_nAttempt);
  const bool bOk = TavHttpSendReceiveTxn(txn, T.m_http, err, sErr);
  if (!StopTest()) return Step::kFalse;
  if (bOk) {
    T.m_bClonePending = false;
    return PipeStart();
  }
  sErr = "Arrange: " + sErr;
  T.m_http.Disconnect(true);
  if (QzIsFinalErr(err)) return Fail();
  if (err == kQzErrConnectivity || err == kQzErrMustRetry || txn.m_nStatus == 515 ||
      sErr.Find("seems to be unreachable") >= 0) {
    T.SetResolveAgain("ReArrange after Err: " + sErr, true);
    T.m_bForwRequested = true;
    if (!T.m_bRetry) return Fail();
    if (Wait(sErr)) return Step::kNextPass;
  }
  QzAddTavErrCodeReason(txn, err, sErr);
  return Fail();
}

Step QztpMachineCall::PipeStart() {
  for (int nStart = 0; nStart < kMaxPipeStarts; nStart++) {
    TavHttpTxn txn;
    txn.m_sMethodA = "POST";
    txn.m_sUriA = "/PipeClientStart";
    txn.m_bRetryAfterNetErr = false;
    txn.m_bFollowRedirects = false;
    CTavHttpHeaders& h = txn.m_reqHeaders;
    h.SetOutHeader("user", T.m_sUserIdA);
    h.SetOutHeader("computer", T.m_sCompIdA);
    h.SetOutHeader("ticket", "x");
    h.SetOutHeader("x-tav-session", T.m_sSessionIdA);
    h.SetOutHeader("virt-comp", T.m_sToCompIdVirtA);
    h.SetOutHeader("dele-auth", "1");
    h.SetOutHeader("fr-user", T.m_sFromUserIdA);
    const bool bOk = TavHttpSendReceiveTxn(txn, T.m_http, err, sErr);
    if (!StopTest()) return Step::kFalse;
    if (bOk) {
      if (T.m_pRefSession != nullptr) T.m_pRefSession->AnnounceReconnect(&T, false);
      TicketCredentials();
      return Send();
    }
    sErr = "PipeClientStart: " + sErr;
    if (err == kQzErrMustRetry) {
      TavWriteFsLogFmtA(T.m_pCallbacks, 5, "MustRetry after PipeClientStart: %s",
                        static_cast<const char*>(sErr));
      T.m_bWantSend = T.m_bWantRecv = true;
      T.m_nSeqNoReqOut = T.m_nSeqNoRspIn;
      if (T.m_bRetry) continue;
      return Fail();
    }
    if (QzIsFinalErr(err)) return Fail();
    if (err == kQzErrConnectivity) {
      T.SetResolveAgain("ReArrange after PipeClientStart Err: " + sErr, true);
      T.m_bForwRequested = true;
      return T.m_bRetry ? Step::kNextPass : Fail();
    }
    QzAddTavErrCodeReason(txn, err, sErr);
    T.SetResolveAgain("Give up after /PipeClientStart Err: " + sErr, true);
    return Fail();
  }
  sErr += "; PipeClientStart: too many repeats";
  return Fail();
}
