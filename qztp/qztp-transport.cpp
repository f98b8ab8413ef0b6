// qztp-transport.cpp: the transport's lifecycle, the framing of one
// transaction, the synchronous and pipelined call forms, the ping and the
// statistics text.
#include "qztp/qztp-transport.h"

#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

TAV::CStringT<char> QztpTransport::m_sProfileFolder;
std::atomic<uint32_t> QztpTransport::g_dwRequestCounter{0};

namespace {

// The back-off limit of a ping (seconds).
constexpr int kPingLimitSec = 15;

// Errors after which the call forms drop the connection and move the counters together through
// DropAndResync. After other failures the synchronous form and ReceiveAnswer count the request as
// answered and let CollectAnswer report its stored outcome.
bool ResetsConveyor(TavErrType e) {
  return e == kQzErrConnectivity || e == kQzErrMustRetry || e == kQzErrUserStop;
}

}  // namespace

QztpTransport::QztpTransport() {
  QzSetupDefaultProduct(m_product);
  Init();
}

QztpTransport::~QztpTransport() { Init(); }

// Also serves as the destructor's clean-up and the first step of PrepareTransport, so it must free
// what it forgets: EmptyTxns deletes the requests that m_txns holds as raw pointers. m_product and
// m_nConnectionsMade are not touched, so a product set beforehand survives PrepareTransport.
void QztpTransport::Init() {
  m_pCallbacks = nullptr;
  m_arrange.Empty();
  m_connInfo = QztpConnInfo();
  m_connectoid.Empty();
  m_http.Init();
  m_bRetry = true;
  m_bGaveUp = m_bVirtHost = m_bDirectOnly = m_bForwRequested = false;
  m_nDirectConn = -1;
  m_nArrangeAttempt = 0;
  m_tLastResponse = CTime();
  for (CStr* p : {&m_sIntlIpA, &m_sMyIpA, &m_sFromUserIdA, &m_sToUserIdVirtA, &m_sUserIdA,
                  &m_sToCompIdVirtA, &m_sCompIdA, &m_sViaUserIdA, &m_sViaCompIdA, &m_sResolveKeyA,
                  &m_sSessionIdA, &m_sTicketKeyA, &m_sTicketA})
    p->Empty();
  m_authState.Empty();
  // ReqIn is the number the next request gets; ReqOut moves with requests sent, RspIn with answers
  // received, RspOut with answers handed out. Equal counters mean that nothing is in flight.
  m_nSeqNoReqIn = m_nSeqNoReqOut = m_nSeqNoRspIn = m_nSeqNoRspOut = 1;
  EmptyTxns();
  m_bWantSend = m_bWantRecv = m_bSent = m_bReceived = false;
  m_pRefSession = nullptr;
  m_bClonePending = false;
  m_backoff.Init();
}

bool QztpTransport::PrepareTransport(const QztpConnInfo& ci, ICopyCallbacks* pCallbacks,
                                     TavTermErr& err, CStr& sErr) {
  Init();
  SetCallbacks(pCallbacks);
  m_connInfo = ci;
  // Retries after a break give up within the caller's time-out too.
  m_backoff.m_nLimitSec = QzCapToConnTimeout(ci, m_backoff.m_nLimitSec);
  m_connectoid.Empty();
  GenerateUniqSession();
  TavWriteFsLogFmtA(m_pCallbacks, 3, "Connecting to Server %s on session %s",
                    static_cast<const char*>(TavQuoteUrlForText(ci.m_sUrlA)),
                    static_cast<const char*>(m_sSessionIdA));
  CStr sHost = QzGetServerNoPortOfUrl(ci.m_sUrlA);
  if (const int nAt = sHost.ReverseFind('@'); nAt >= 0) sHost = sHost.Mid(nAt + 1);
  // With product word zemo, the host mac1.john.zemo has 14 characters and the suffix .zemo has 5,
  // so nRest is 9 and sRest is mac1.john; its last dot splits it into computer mac1 and user john.
  // A host shorter than the suffix gives a negative nRest and counts as a plain address.
  const CStr sSuffix = "." + m_product.m_sProductWordA;
  const int nRest = sHost.GetLength() - sSuffix.GetLength();
  if (nRest >= 0 && sHost.Right(sSuffix.GetLength()).IsEqualNoCase(sSuffix)) {
    m_bVirtHost = true;
    const CStr sRest = sHost.Left(nRest);
    const int nDot = sRest.ReverseFind('.');
    m_sToCompIdVirtA = nDot >= 0 ? sRest.Left(nDot) : CStr();
    m_sToUserIdVirtA = nDot >= 0 ? sRest.Mid(nDot + 1) : sRest;
    // Without a dot before the suffix there is no computer part: john.zemo and .zemo both end
    // here.
    if (m_sToCompIdVirtA.IsEmpty()) {
      err = kQzErrLocal;
      sErr = "m_sToCompIdVirtA is empty";
      return false;
    }
    return true;
  }
  m_sToUserIdVirtA = ci.m_sUserIdA;
  return true;
}

void QztpTransport::GenerateUniqSession() {
  struct tm lt = {};
  const bool bTime = CTime::GetCurrentTime().GetLocalTm(&lt) != nullptr;
  // tm_year counts from 1900, so 125 becomes 25. When the local time cannot be had, the date and
  // time part reads -20000000_-1-1-1 and the computer, process, thread and counter alone tell ids
  // apart.
  const int nYear = bTime ? lt.tm_year + 1900 - 2000 : -2000;
  const int nMon = bTime ? lt.tm_mon + 1 : 0, nDay = bTime ? lt.tm_mday : 0;
  const int nHour = bTime ? lt.tm_hour : -1, nMin = bTime ? lt.tm_min : -1;
  const int nSec = bTime ? lt.tm_sec : -1;
  const uint32_t nCounter = g_dwRequestCounter.fetch_add(1) + 1;
  m_sSessionIdA.Format("S-%s-%02d%02d%02d_%02d%02d%02d-%x-%lld-%06ld",
                       static_cast<const char*>(QzGetComputerName()), nYear, nMon, nDay, nHour,
                       nMin, nSec, TavGetProcessId(), static_cast<long long>(TavGetCurrThreadId()),
                       static_cast<long>(nCounter));
}

void QztpTransport::SetCallbacks(ICopyCallbacks* pCallbacks) {
  m_pCallbacks = pCallbacks;
  m_http.SetCallbacks(pCallbacks);
  m_backoff.m_pCallbacks = pCallbacks;
  m_backoff.m_tStart = CTime::GetCurrentTime();
}

void QztpTransport::ForceStop(const char* pszReason) { m_http.DisconnectAbort(pszReason); }

void QztpTransport::Log(int nLevel, const CStr& sText) {
  // The text is passed as an argument, not as the format, because it can hold percent signs from
  // server headers.
  TavWriteFsLogFmtA(m_pCallbacks, nLevel, "%s", static_cast<const char*>(sText));
}

// ---- the conveyor -------------------------------------------------------

QztpStoredTxn* QztpTransport::FindTxn(int32_t nSeqNo) {
  auto* pPair = m_txns.Lookup(nSeqNo);
  return pPair != nullptr ? pPair->m_value : nullptr;
}

void QztpTransport::StoreTxn(int32_t nSeqNo, const TavHttpTxn& txn) {
  // The map holds raw pointers, so an entry already under this number has to be deleted before
  // SetAt overwrites it.
  RemoveTxn(nSeqNo);
  auto* pStored = new QztpStoredTxn;
  pStored->m_txn = txn;
  pStored->m_txn.m_nSeqNo = nSeqNo;
  m_txns.SetAt(nSeqNo, pStored);
}

void QztpTransport::RemoveTxn(int32_t nSeqNo) {
  QztpStoredTxn* p = FindTxn(nSeqNo);
  if (p == nullptr) return;
  m_txns.RemoveKey(nSeqNo);
  delete p;
}

void QztpTransport::EmptyTxns() {
  // GetNext moves pos on before the value is deleted, and the map's own pairs stay until
  // RemoveAll, so the walk is not disturbed.
  for (__POSITION* pos = m_txns.GetStartPosition(); pos != nullptr;)
    delete m_txns.GetNext(pos)->m_value;
  m_txns.RemoveAll();
}

// Gives up on whatever is in flight by moving three counters to the next request number: with
// ReqIn 8 and RspOut 5, requests 5 to 7 are abandoned and all four counters become 8. ReqIn is not
// lowered, so an answer to an abandoned request cannot match a later one.
void QztpTransport::ResyncCounters() {
  m_nSeqNoRspIn = m_nSeqNoRspOut = m_nSeqNoReqOut = m_nSeqNoReqIn;
}

// With bEmpty false the stored copies stay in m_txns although the counters have moved past them;
// EmptyTxns frees them, at the latest from Init.
void QztpTransport::DropAndResync(bool bEmpty) {
  if (bEmpty) EmptyTxns();
  m_http.Disconnect(true);
  ResyncCounters();
}

bool QztpTransport::RemoveTxnsDisconnect(bool bRemoveAll, TavTermErr&, CStr&) {
  DropAndResync(bRemoveAll);
  return true;
}

// ---- framing and the call forms ------------------------------------------

void QztpTransport::Frame(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPathArg) {
  txn.m_sApiVerbA = sVerb;
  txn.m_sApiPathA = QzEscapeUrlPC(sPathArg);
  if (txn.m_nReqBodyMode == TavBody_Str) txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
  if (!txn.m_sSendBodyStrA.IsEmpty()) txn.Crc32RequestBody();
  txn.m_sMethodA = "POST";
  txn.m_sUriA = "/" + sVerb;
  txn.m_bCheckStatus = true;
  txn.m_bFollowRedirects = false;
}

// Hands out the stored answer under `m_nSeqNoRspOut` (steps shared by the
// synchronous and the pipelined receive).
bool QztpTransport::CollectAnswer(TavHttpTxn& txn, const char* pszWho, bool bEmptyOnMiss,
                                  TavTermErr& err, CStr& sErr) {
  const int32_t nSeqNo = m_nSeqNoRspOut;
  QztpStoredTxn* pStored = FindTxn(nSeqNo);
  if (pStored == nullptr) {
    TAV_SOFTASSERT(false);
    err = kQzErrLocal;
    sErr.Format("%s: cannot find stored received transaction %d", pszWho, nSeqNo);
    DropAndResync(bEmptyOnMiss);
    return false;
  }
  txn = pStored->m_txn;
  // The outcome is copied out because RemoveTxn frees pStored. The counter moves on for a failed
  // request too, so the next call gets the next request's answer.
  const bool bOk = pStored->m_bOk;
  TavTermErr errStored = pStored->m_err;
  const CStr sStored = pStored->m_sErrA;
  RemoveTxn(nSeqNo);
  m_nSeqNoRspOut++;
  if (!bOk) {
    // A request the machine never got to record keeps the machine's error.
    if (errStored != TavTErr_None) {
      err = errStored;
      sErr = sStored;
    }
    QzAddTavErrCodeReason(txn, err, sErr);
    return false;
  }
  // An answer must name the request it answers: a missing or different
  // number means the stream belongs to another request, never a success.
  int nAnswer = 0;
  CStr sParse;
  const CStr sSeqNo = txn.GetRecvHeader("x-tav-seqno");
  // Request 5 answered with 4, with text that is no number or with no header at all ends here. One
  // shifted answer puts the following ones in doubt as well, so the connection and all stored
  // requests go, not just this one.
  if (sSeqNo.IsEmpty() || !QzParseInt32(sSeqNo, "x-tav-seqno", nAnswer, err, sParse) ||
      nAnswer != nSeqNo) {
    err = kQzErrServer;
    sErr.Format("%s: the answer's x-tav-seqno '%s' does not match request %d", pszWho,
                static_cast<const char*>(GfPrintableA(sSeqNo)), nSeqNo);
    Log(2, sErr);
    DropAndResync(true);
    return false;
  }
  return true;
}

// Takes one request through the whole conveyor: with all counters at 5 it is stored under 5 and
// ReqIn becomes 6, the machine's return moves ReqOut and RspIn to 6, and CollectAnswer removes
// request 5 and moves RspOut to 6. The next synchronous call needs the counters equal again.
bool QztpTransport::QztpSendRecv(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPathArg,
                                 TavTermErr& err, CStr& sErr) {
  // Framing comes before StoreTxn because that call copies: later changes to the caller's txn do
  // not reach the stored request.
  Frame(txn, sVerb, sPathArg);
  // CollectAnswer hands out the oldest answer, so with pipelined requests still open this call
  // would get one that belongs to another request. The open ones are abandoned and the call
  // carries on.
  if (m_nSeqNoRspOut != m_nSeqNoReqIn || m_nSeqNoRspOut != m_nSeqNoRspIn) {
    CStr sMsg;
    sMsg.Format(
        "Conveyor txns are out of sync, dropped the whole thing: verb=%s m_nSeqNoRspOut=%d "
        "m_nSeqNoReqIn=%d m_nSeqNoRspOut=%d m_nSeqNoRspIn=%d",
        static_cast<const char*>(sVerb), m_nSeqNoRspOut, m_nSeqNoReqIn, m_nSeqNoRspOut,
        m_nSeqNoRspIn);
    sErr = sMsg;
    Log(2, sMsg);
    m_http.Disconnect(true);
    ResyncCounters();
  }
  StoreTxn(m_nSeqNoReqIn, txn);
  m_nSeqNoReqIn++;
  m_bWantSend = m_bWantRecv = true;
  if (!QztpSendRecvMachine(err, sErr) && ResetsConveyor(err)) {
    DropAndResync(false);
    return false;
  }
  m_nSeqNoReqOut++;
  m_nSeqNoRspIn++;
  if (!CollectAnswer(txn, "QztpSendRecv", false, err, sErr)) return false;
  TAV_SOFTASSERT(m_nSeqNoRspOut == m_nSeqNoReqIn && m_nSeqNoRspOut == m_nSeqNoRspIn);
  return true;
}

bool QztpTransport::QztpReqStoreSend(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPathArg,
                                     TavTermErr& err, CStr& sErr) {
  Frame(txn, sVerb, sPathArg);
  StoreTxn(m_nSeqNoReqIn, txn);
  m_nSeqNoReqIn++;
  m_bWantSend = true;
  m_bWantRecv = false;
  if (!QztpSendRecvMachine(err, sErr)) {
    if (ResetsConveyor(err)) DropAndResync(true);
    return false;
  }
  // An answer can come in while the machine is sending. The flag is cleared as the answer is
  // counted, so that it is counted once.
  if (m_bReceived) {
    m_bReceived = false;
    m_nSeqNoRspIn++;
  }
  m_nSeqNoReqOut++;
  return true;
}

// A body the caller gave memory for is received there when its answer is
// still to come (one received earlier is in its text); the stored request
// holds the memory only during this call.
bool QztpTransport::QztpRspRecvStore(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  const int32_t nSeqNo = m_nSeqNoRspOut;
  QztpStoredTxn* pDest = nullptr;
  // RspOut below RspIn means that the answer is already in, so the caller's memory would come too
  // late for it.
  if (txn.m_pRecvBodyDest != nullptr && m_nSeqNoRspOut >= m_nSeqNoRspIn) pDest = FindTxn(nSeqNo);
  if (pDest != nullptr) {
    pDest->m_txn.m_pRecvBodyDest = txn.m_pRecvBodyDest;
    pDest->m_txn.m_nRecvBodyDestSize = txn.m_nRecvBodyDestSize;
  }
  const bool bOk = ReceiveAnswer(err, sErr);
  // Looked up again because ReceiveAnswer may have emptied the conveyor, which deletes the request
  // the old pointer refers to.
  if (pDest != nullptr && (pDest = FindTxn(nSeqNo)) != nullptr) {
    pDest->m_txn.m_pRecvBodyDest = nullptr;
    pDest->m_txn.m_nRecvBodyDestSize = 0;
  }
  if (!bOk) return false;
  return CollectAnswer(txn, "QztpRspRecvStore", true, err, sErr);
}

bool QztpTransport::ReceiveAnswer(TavTermErr& err, CStr& sErr) {
  // Each pass takes in one answer: with RspOut and RspIn both 5, one pass makes RspIn 6 and the
  // loop ends. When the answer is already in, the machine is not run.
  while (m_nSeqNoRspOut >= m_nSeqNoRspIn) {
    m_bWantSend = false;
    m_bWantRecv = true;
    const bool bOk = QztpSendRecvMachine(err, sErr);
    // The mirror of m_bReceived in QztpReqStoreSend: a request can go out while the machine
    // receives.
    if (m_bSent) {
      m_bSent = false;
      m_nSeqNoReqOut++;
    }
    // Counted even when the machine failed, because CollectAnswer reports the request's own
    // failure when its turn comes; only an error that resets the conveyor ends the loop early.
    m_nSeqNoRspIn++;
    if (!bOk && ResetsConveyor(err)) {
      DropAndResync(true);
      return false;
    }
  }
  return true;
}

bool QztpTransport::Ping(TavTermErr& err, CStr& sErr) {
  m_bRetry = false;
  const int32_t nSavedLimit = m_backoff.m_nLimitSec;
  m_backoff.m_nLimitSec = QzCapToConnTimeout(m_connInfo, kPingLimitSec);
  TavHttpTxn txn;
  if (!QztpSendRecv(txn, "SimplePing", "", err, sErr)) return false;
  // Reached on success only: after a failed ping m_bRetry stays false and the ping's limit stays
  // set. PrepareTransport allows retries again through Init.
  m_bRetry = true;
  m_backoff.m_nLimitSec = nSavedLimit;
  return true;
}

// ---- statistics and multiplexed mode -------------------------------------

CStr QztpTransport::GetFSStat() const {
  CStr s;
  s.Format("server=%s ssl=%i DirectConn=%i ForwCompId=%s host=%s intl_ip=%s my_ip=%s %s:%i",
           static_cast<const char*>(TavQuoteUrlForText(m_connInfo.m_sUrlA)),
           m_connInfo.m_bSSL ? 1 : 0, m_nDirectConn,
           static_cast<const char*>(m_arrange.m_sForwCompIdA),
           static_cast<const char*>(m_sViaCompIdA), static_cast<const char*>(m_sIntlIpA),
           static_cast<const char*>(m_sMyIpA), static_cast<const char*>(m_http.m_sCurrHostA),
           m_http.m_nCurrPort);
  return s;
}

void QztpTransport::GetFSSpecs(bool& bDirect, bool& bCanMultiplex, bool& bBusyTunnel) const {
  bDirect = m_nDirectConn > 0;
  bCanMultiplex = true;
  bBusyTunnel = m_http.m_bInConnectExchange;
}

bool QztpTransport::StartMultiplexing(bool bSmallSendBuffer, TavTermErr& err, CStr& sErr) {
  m_http.m_sock.m_nonblocking_send = true;
  if (bSmallSendBuffer && !m_http.m_sock.SetSocketSendBufferSize(1, true, err, sErr)) return false;
  // A bulk sender's TLS records go to the kernel on a writer thread of the
  // connection, while this thread encrypts the next request and takes the
  // answers in. Without a writer the records are written here, as before.
  if (!bSmallSendBuffer && m_http.m_sock.m_bSSL) {
    // The writer is optional, so its error goes into separate variables and the log, and leaves
    // the caller's err and sErr alone.
    TavTermErr e2;
    CStr s2;
    if (!m_http.m_sock.UseTlsWriter(e2, s2)) Log(2, "StartMultiplexing: " + s2);
  }
  return m_http.m_sock.SetSocketBlocking(false, err, sErr);
}

bool QztpTransport::StopMultiplexing(TavTermErr& err, CStr& sErr) {
  // Undoes the non-blocking mode and the send flag; the send buffer size and the TLS writer are
  // not changed here.
  const bool bOk = m_http.m_sock.SetSocketBlocking(true, err, sErr);
  m_http.m_sock.m_nonblocking_send = false;
  (void)bOk;
  return true;
}

void QztpInstallFsCleanup() { g_pfnQzFsTransportCleanup = &QztpTransport::Cleanup; }
