// tav-http-connect-server.cpp: the keep-alive request loop of one HTTP
// connection and the HTTP accept server's hand-over.
//
// The statistics record of the connection thread is created and removed by
// `TavConnectServer::ThreadFuncBase`; the loop only moves it through its
// states ("+Recv+", "Processing", "- " or "[ERR]", "LAST-<wait>",
// "-Wait/Final-") and keeps the live-thread count of the client address.
#include "portable/http/tav-http-connect-server.h"

#include <time.h>

#include "portable/http/tav-http-server-stats.h"
#include "portable/net/tav-server-stats.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr const char* kStatsHolder = "TavHttpConnectServer::ThreadFunc";

// A millisecond tick for the transaction's start; only differences of two
// ticks mean anything, so the monotonic clock (wrapping at 32 bits) serves.
uint32_t TickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void SetStatsState(TavThreadId id, const CStr& sState) {
  QzCritSecLock lock(g_server_thread_stats_lock, kStatsHolder);
  g_server_thread_stats[id].m_sState = sState;
}

// Every processed request is counted, not only the connection's first, so
// that a status page shows how much a keep-alive connection carried.
void EndProcessingStats(TavThreadId id, bool bOk) {
  const CTime tNow = CTime::GetCurrentTime();
  QzCritSecLock lock(g_server_thread_stats_lock, kStatsHolder);
  TavServerThreadStats& stats = g_server_thread_stats[id];
  stats.m_bProcessing = false;
  stats.m_sState = bOk ? "- " : "[ERR]";
  stats.m_tProcessingEnd = tNow;
  stats.m_nRequests++;
}

}  // namespace

TavHttpConnectServer::TavHttpConnectServer(const CStr& sName) : TavConnectServer(sName) {}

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
    SetStatsState(m_self, "-Wait/Final-");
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
  if (m_bFirstRequest) SetStatsState(m_self, "+Recv+");
  TavHttpServerTxn txn;
  txn.m_nStartTickMs[0] = TickMs();
  bool bEndOfStream = false;
  if (!txn.ReceiveRequest(m_socket, this, bEndOfStream, err, sErr)) return false;
  if (bEndOfStream) return true;
  SettleAddresses(txn);
  g_http_server_threads_stats.ProcessingStarted(m_self, txn.m_sVerbA, txn.m_sUriA);
  if (StopRequested()) return true;
  const bool bOk = ProcessRequest(txn, m_socket, session, err, sErr);
  EndProcessingStats(m_self, bOk);
  if (!bOk) {
    Log(3, sErr);
    return false;
  }
  if (!m_socket.IsSockConnected()) return true;
  // "Connection: close", an HTTP/1.0 request or a body left in the
  // stream: the receiver or the sender marked the transaction, and the
  // response already said "Connection: close". The sender closes after
  // it; this covers a handler that answered without the senders.
  if (txn.m_bCloseAfterResponse) {
    m_socket.DisconnectNice();
    return true;
  }
  ApplyWaitForNext(txn);
  m_bFirstRequest = false;
  bGoOn = true;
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

void TavHttpConnectServer::ApplyWaitForNext(const TavHttpServerTxn& txn) {
  if (txn.m_nWaitForNextSec == 0) return;
  const bool bOverloaded =
      g_bTooManyConnections.load() || g_nTavServerThreadCountLive.load() >= kTavHttpOverloadThreads;
  const int32_t nWait = bOverloaded ? kTavHttpOverloadWaitSec : txn.m_nWaitForNextSec;
  m_socket.SetRecvTimeout(nWait);
  CStr sText;
  sText.Format("SET-SHORT m_nWaitForNextSec=%d", nWait);
  Log(5, sText);
  sText.Format("LAST-%d", nWait);
  SetStatsState(m_self, sText);
}

TavHttpAcceptServer::TavHttpAcceptServer(const CStr& sName) : TavAcceptServer(sName) {}

TavHttpAcceptServer::~TavHttpAcceptServer() = default;

bool TavHttpAcceptServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  if (AcceptLoop(err, sErr)) return true;
  Log(0, "AcceptLoop: " + sErr);
  return false;
}

bool TavHttpAcceptServer::AcceptFork_AddServer(TavHttpConnectServer* pConn, vSocket& accepted,
                                               TavTermErr& err, CStr& sErr) {
  return StartConnectServer(pConn, accepted, err, sErr);
}
