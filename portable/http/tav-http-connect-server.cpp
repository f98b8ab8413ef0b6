// tav-http-connect-server.cpp: the keep-alive request loop of one HTTP
// connection and the HTTP accept server's hand-over.
//
// The statistics record of the connection thread is created and removed by
// `TavConnectServer::ThreadFuncBase`; the loop only moves it through its
// states ("+Recv+", "Processing", "- " or "[ERR]", "LAST-<wait>",
// "-Wait/Final-") and keeps the live-thread count of the client address.
// Each request takes the statistics lock twice here (its start, and its
// end together with the state it leaves the connection in); the receiver
// and the senders add one hold per counted block of bytes.
#include "portable/http/tav-http-connect-server.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "portable/http/tav-http-server-stats.h"
#include "portable/net/tav-server-stats.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;
using EClientWait = TavConnectServer::EClientWait;

constexpr const char* kStatsHolder = "TavHttpConnectServer::ThreadFunc";

// A millisecond tick for the transaction's start; only differences of two
// ticks mean anything, so the monotonic clock (wrapping at 32 bits) serves.
uint32_t TickMs() { return static_cast<uint32_t>(TavConnectServer::NowMs()); }

// The state texts of the loop, made once per thread (tav-server-stats.h).
const CStr& StateRecv() {
  static thread_local const TavStatsText s_text("+Recv+");
  return s_text.Text();
}
const CStr& StateDone(bool bOk) {
  static thread_local const TavStatsText s_ok("- ");
  static thread_local const TavStatsText s_err("[ERR]");
  return bOk ? s_ok.Text() : s_err.Text();
}
const CStr& StateFinal() {
  static thread_local const TavStatsText s_text("-Wait/Final-");
  return s_text.Text();
}

void SetStatsState(TavThreadId id, const CStr& sState) {
  QzCritSecLock lock(g_server_thread_stats_lock, kStatsHolder);
  g_server_thread_stats[id].m_sState = sState;
}

// The end of a request in one hold: processing over, the request counted,
// and the state the connection waits in. Every processed request is
// counted, not only the connection's first, so that a status page shows
// how much a keep-alive connection carried. `sState` receives the old
// state text, let go of after the hold.
void EndProcessingStats(TavThreadId id, CStr& sState) {
  const CTime tNow = CTime::GetCurrentTime();
  QzCritSecLock lock(g_server_thread_stats_lock, kStatsHolder);
  TavServerThreadStats& stats = g_server_thread_stats[id];
  stats.m_bProcessing = false;
  TavStatsSwapText(stats.m_sState, sState);
  stats.m_tProcessingEnd = tNow;
  stats.m_nRequests++;
}

bool ClosedByGuard(TavTermErr& err, CStr& sErr) {
  err = TavTErr_Network;
  sErr = "connection closed while waiting for its client";
  return false;
}

}  // namespace

TavHttpConnectServer::TavHttpConnectServer(const CStr& sName) : TavConnectServer(sName) {
  m_bReportsClientWaits = true;
}

TavHttpConnectServer::~TavHttpConnectServer() = default;

void TavHttpConnectServer::StopAll(const CStr& sReason) { TavConnectServer::StopAll(sReason); }

void TavHttpConnectServer::OnExit(QzServAuthSession&) {}

bool TavHttpConnectServer::StopRequested() {
  // A stop ends the connection quietly: its reason is not the loop's error.
  TavTermErr err;
  CStr sErr;
  return m_pCallbacks != nullptr && m_pCallbacks->cbShouldStop(err, sErr);
}

bool TavHttpConnectServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  m_self = TavGetCurrThreadId();
  g_http_server_threads_stats.ThreadStarted(m_self, m_socket.GetHostName());
  bool bOk = true;
  {
    QzServAuthSession session;
    m_bFirstRequest = true;
    bool bGoOn = true;
    while (bOk && bGoOn) bOk = ServeOne(session, bGoOn, err, sErr);
    SetStatsState(m_self, StateFinal());
    OnExit(session);
    Log(5, bOk ? CStr("Direct get-out OK") : "Direct get-out err=" + sErr);
  }
  g_http_server_threads_stats.ThreadEnded(m_self);
  return bOk;
}

// One pass of the loop. `bGoOn` false with success: the connection ended
// normally (stop, client closed, handler closed the socket).
bool TavHttpConnectServer::ServeOne(QzServAuthSession& session, bool& bGoOn, TavTermErr& err,
                                    CStr& sErr) {
  bGoOn = false;
  if (StopRequested()) return true;
  if (m_bFirstRequest) {
    SetStatsState(m_self, StateRecv());
  } else {
    bool bArrived = false;
    if (!WaitForNextRequest(bArrived, err, sErr)) return false;
    if (!bArrived) return true;
  }
  TavHttpServerTxn txn;
  txn.m_nStartTickMs[0] = TickMs();
  // The body's waits go to the guard too, so that a body that trickles in
  // is cut like a head that does.
  txn.m_pConnServer = this;
  bool bEndOfStream = false;
  if (!txn.ReceiveRequest(m_socket, this, bEndOfStream, err, sErr)) return false;
  if (bEndOfStream) return true;
  // Served from here on: the head (and a body read with it) has come. A
  // body the handler reads later is waited for under its own deadline.
  if (!SetClientWait(EClientWait::kWorking, 0)) return ClosedByGuard(err, sErr);
  SettleAddresses(txn);
  g_http_server_threads_stats.ProcessingStarted(m_self, txn.m_sVerbA, txn.m_sUriA);
  if (StopRequested()) return true;
  const bool bOk = ProcessRequest(txn, m_socket, session, err, sErr);
  if (!AfterRequest(txn, bOk, bGoOn)) {
    Log(3, sErr);
    return false;
  }
  return true;
}

// The statistics, the close or the keep-alive wait after `ProcessRequest`.
// False when the request failed; `bGoOn` when the next request may come.
bool TavHttpConnectServer::AfterRequest(const TavHttpServerTxn& txn, bool bOk, bool& bGoOn) {
  const bool bConnected = m_socket.IsSockConnected();
  // "Connection: close", an HTTP/1.0 request or a body left in the
  // stream: the receiver or the sender marked the transaction, and the
  // response already said "Connection: close". The sender closes after
  // it; this covers a handler that answered without the senders.
  const bool bKeep = bOk && bConnected && !txn.m_bCloseAfterResponse;
  const int32_t nWait = bKeep ? WaitForNextSec(txn) : 0;
  CStr sState = StateDone(bOk);
  if (nWait != 0) sState.Format("LAST-%d", nWait);
  EndProcessingStats(m_self, sState);
  if (!bOk) return false;
  if (!bConnected) return true;
  if (txn.m_bCloseAfterResponse) {
    m_socket.DisconnectNice();
    return true;
  }
  m_bFirstRequest = false;
  bGoOn = true;
  return true;
}

// Waits for the first byte of the next request, at most the socket's
// receive time-out (capped by `m_nKeepAliveSec`), then starts the head's
// deadline. `bArrived` false with success: a stop came first.
bool TavHttpConnectServer::WaitForNextRequest(bool& bArrived, TavTermErr& err, CStr& sErr) {
  bArrived = false;
  if (m_socket.GetReadyToReadBytes() <= 0) {
    if (!SetClientWait(EClientWait::kIdle, 0)) return ClosedByGuard(err, sErr);
    int nWaitSec = m_socket.m_recv_timeout > 0 ? m_socket.m_recv_timeout : kTavSocketDefaultTimeout;
    if (m_nKeepAliveSec > 0) nWaitSec = std::min(nWaitSec, m_nKeepAliveSec);
    const int64_t nEnd = NowMs() + static_cast<int64_t>(nWaitSec) * 1000;
    // In slices, so a stop that no abort announced is seen too; a peer's
    // end, an abort and an error all show as readable and are the
    // receive's to report.
    for (;;) {
      if (StopRequested()) return true;
      const int64_t nLeft = nEnd - NowMs();
      if (nLeft <= 0) {
        err = TavTErr_Timeout;
        sErr.Format("no next request within %d seconds", nWaitSec);
        return false;
      }
      pollfd pfd{m_socket.GetSocketDescriptor(), POLLIN, 0};
      const int nReady = poll(&pfd, 1, static_cast<int>(std::min<int64_t>(nLeft, 1000)));
      if (nReady > 0 || (nReady < 0 && errno != EINTR)) break;
    }
  }
  if (!SetClientWait(EClientWait::kHead, m_nRequestHeadSec)) return ClosedByGuard(err, sErr);
  bArrived = true;
  return true;
}

// The receiver has already replaced a trusted proxy's address by its
// client's; what is left here is to keep a forged header from anyone else
// away from the handlers and to fix the address for the whole connection.
void TavHttpConnectServer::SettleAddresses(TavHttpServerTxn& txn) {
  if (!TavHttpIsTrustedRevProxy(m_socket.GetHostName())) txn.RemoveHeader("x-forwarded-for");
  if (m_bFirstRequest) {
    m_sConnClientIpA = txn.m_sClientIpA;
    m_sLocalHostA = m_socket.GetOurHostName();
    m_nLocalPort = static_cast<int32_t>(m_socket.GetOurPort());
    g_http_server_threads_stats.GotRealHostName(m_self, m_sConnClientIpA);
  } else {
    txn.m_sClientIpA = m_sConnClientIpA;
  }
  txn.m_sLocalHostPortA.Format("%s:%d", m_sLocalHostA.GetStringWithTrailingZero(), m_nLocalPort);
  m_nReqCount++;
  txn.m_nReqOrdinal = static_cast<uint32_t>(m_nReqCount);
}

// The wait a handler asked for (0: none), cut while the process is
// overloaded, set as the socket's receive time-out.
int32_t TavHttpConnectServer::WaitForNextSec(const TavHttpServerTxn& txn) {
  if (txn.m_nWaitForNextSec == 0) return 0;
  const bool bOverloaded =
      g_bTooManyConnections.load() || g_nTavServerThreadCountLive.load() >= kTavHttpOverloadThreads;
  const int32_t nWait = bOverloaded ? kTavHttpOverloadWaitSec : txn.m_nWaitForNextSec;
  m_socket.SetRecvTimeout(nWait);
  CStr sText;
  sText.Format("SET-SHORT m_nWaitForNextSec=%d", nWait);
  Log(5, sText);
  return nWait;
}

TavHttpAcceptServer::TavHttpAcceptServer(const CStr& sName) : TavAcceptServer(sName) {
  m_nRequestHeadSec = kTavHttpRequestHeadSec;
  m_nRequestBodySec = kTavHttpRequestBodySec;
  m_nRequestBodyMinBytes = kTavHttpRequestBodyMinBytes;
}

TavHttpAcceptServer::~TavHttpAcceptServer() = default;

bool TavHttpAcceptServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  if (AcceptLoop(err, sErr)) return true;
  Log(0, "AcceptLoop: " + sErr);
  return false;
}

bool TavHttpAcceptServer::AcceptFork_AddServer(TavHttpConnectServer* pConn, vSocket& accepted,
                                               TavTermErr& err, CStr& sErr) {
  pConn->m_nKeepAliveSec = m_nKeepAliveSec;
  return StartConnectServer(pConn, accepted, err, sErr);
}
