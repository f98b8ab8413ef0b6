// tav-accept-server-conn.cpp: the connection server's thread: statistics,
// claiming the socket, TLS (configured or sensed) and the final close.
//
// Order at the end of the thread matters: the statistics record goes and
// the live count drops before the server leaves its accept server, so that
// whoever waited for the tree finds the table and the counters settled;
// leaving the tree is the last use of anything shared (the thread layer
// deletes the object afterwards). Before that the connection settles its
// account with the accept server's guard: one exchange of its wait word
// tells whether the guard closed it (and counted it off already).
#include "portable/net/tav-accept-server.h"

#include <algorithm>

#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tav-tls-lib.h"

namespace {

// Stores a fresh record under `id`.
void StartStatsRecord(TavThreadId id, const char* pszState, const TAV::CStringT<char>& sPeer,
                      CTime tStart) {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavConnectServer::ThreadFuncBase");
  TavServerThreadStats& stats = g_server_thread_stats[id];
  stats = TavServerThreadStats();
  stats.m_sState = pszState;
  stats.m_sClientAddr = sPeer;
  stats.m_tThreadStart = tStart;
  stats.m_tProcessingStart = tStart;
}

void SetStatsState(TavThreadId id, const char* pszState) {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavConnectServer::ThreadFuncBase-2");
  g_server_thread_stats[id].m_sState = pszState;
}

// The first byte of a TLS handshake record, of a TLS application data
// record, or of an SSL 2 style client hello.
bool IsTlsFirstByte(unsigned char ch) { return ch == 0x16 || ch == 0x17 || ch == 0x80; }

}  // namespace

TavConnectServer::TavConnectServer(const TAV::CStringT<char>& sName) : TavServerTreeNode(sName) {}

int64_t TavConnectServer::NowMs() { return TavSockNowMs(); }

bool TavConnectServer::SetClientWait(EClientWait eWait, int nDeadlineSec) {
  nDeadlineSec = std::clamp(nDeadlineSec, 0, kTavMaxClientWaitSec);
  const uint64_t nNew = PackWait(eWait, eWait == EClientWait::kWorking ? 0 : NowMs(), nDeadlineSec);
  uint64_t nOld = m_nWaitWord.load(std::memory_order_relaxed);
  do {
    if (WaitKind(nOld) == EClientWait::kClosed) return false;
  } while (!m_nWaitWord.compare_exchange_weak(nOld, nNew, std::memory_order_acq_rel));
  return true;
}

bool TavConnectServer::BeginBodyWait(bool bNeeded) {
  if (!m_bReportsClientWaits) return true;
  m_nBodyWindowBytes = 0;
  m_nBodyWindowStartMs = NowMs();
  m_eBodyWait = bNeeded ? EClientWait::kBody : EClientWait::kDrain;
  return SetClientWait(m_eBodyWait, m_nRequestBodySec);
}

bool TavConnectServer::BodyProgress(int64_t nBytes) {
  if (!m_bReportsClientWaits || nBytes <= 0) return !IsClosedByGuard();
  m_nBodyWindowBytes += nBytes;
  if (m_nBodyWindowBytes < m_nRequestBodyMinBytes) return !IsClosedByGuard();
  // The minimum came: a new window, which also tells the guard the body
  // flows (its wait start is recent).
  m_nBodyWindowBytes = 0;
  m_nBodyWindowStartMs = NowMs();
  return SetClientWait(m_eBodyWait, m_nRequestBodySec);
}

bool TavConnectServer::EndBodyWait() {
  if (!m_bReportsClientWaits) return true;
  return SetClientWait(EClientWait::kWorking, 0);
}

bool TavConnectServer::IsClosedByGuard() const {
  return WaitKind(m_nWaitWord.load(std::memory_order_acquire)) == EClientWait::kClosed;
}

bool TavConnectServer::IsBodyOverdue() const {
  return m_nRequestBodySec > 0 &&
         NowMs() - m_nBodyWindowStartMs >= static_cast<int64_t>(m_nRequestBodySec) * 1000;
}

void TavConnectServer::LeaveAcceptServer() {
  if (m_pAcceptServer == nullptr) return;
  // From here on the guard can no longer claim the connection.
  const uint64_t nLast = m_nWaitWord.exchange(PackWait(EClientWait::kWorking, 0, 0));
  if (WaitKind(nLast) == EClientWait::kClosed) {
    m_pAcceptServer->m_nClosing.fetch_sub(1);
  } else {
    m_pAcceptServer->AddrCountChange(m_sClientAddr, -1);
  }
}

TavConnectServer::~TavConnectServer() = default;

void TavConnectServer::StopAll(const TAV::CStringT<char>& sReason) {
  Log(2, GetName() + ": Stop received: " + sReason);
  TavServerTreeNode::StopAll(sReason);
  if (m_pCallbacks) m_pCallbacks->cbSetStop(true, sReason);
  m_socket.DisconnectAbort(sReason.GetRawString());
}

bool TavConnectServer::SenseSSLandSwitch(TavTermErr& err, TAV::CStringT<char>& sErr) {
  unsigned char ch = 0;
  if (!m_socket.PeekBuf(&ch, 1, err, sErr)) {
    sErr = "PeekBuf: " + sErr;
    return false;
  }
  if (!IsTlsFirstByte(ch)) return true;
  Log(3, "Accepting SSL/TLS peeked");
  if (!TavSocketSwitchServerToSecure(m_socket, m_pSSLParams, err, sErr)) {
    sErr = "SwitchServerToSecure: " + sErr;
    return false;
  }
  return true;
}

// Sets up TLS on the claimed socket as configured.
bool TavConnectServer::ClaimAndSecure(TavTermErr& err, TAV::CStringT<char>& sErr) {
  // A stop that came before this thread claimed the socket did not reach
  // it through an abort; the work must not start then.
  if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) return false;
  if (!m_pSSLParams || !m_pSSLParams->m_bSSLAllowed) return true;
  if (m_pSSLParams->m_bPlainAllowed) {
    if (SenseSSLandSwitch(err, sErr)) return true;
    sErr = "SwitchingToSSL-1: " + sErr;
    return false;
  }
  Log(3, "Accepting SSL/TLS only");
  if (TavSocketSwitchServerToSecure(m_socket, m_pSSLParams, err, sErr)) return true;
  sErr = "SwitchingToSSL-2: " + sErr;
  return false;
}

// Moves the connection out under the socket's lock (so that an abort from
// another thread never meets the close) and closes it abortively.
void TavConnectServer::CloseConnection() {
  vSocket local;
  {
    QzCritSecLock lock(m_socket.m_sock_lock, "TavConnectServer::CloseConnection");
    m_socket.DetachTo(local, TavGetCurrThreadId());
  }
  local.SetCallbacks(nullptr);
  local.DisconnectOnly(true);
}

bool TavConnectServer::ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) {
  m_tStarted = CTime::GetCurrentTime();
  g_nTavServerThreadCountLive.fetch_add(1);
  g_nTavServerThreadCountTotal.fetch_add(1);
  BeginThread("-C", 3);
  const TavThreadId self = TavGetCurrThreadId();
  TAV::CStringT<char> sPeer;
  bool bOk = true;
  if (m_socket.IsSockConnected()) {
    {
      QzCritSecLock lock(m_socket.m_sock_lock, "TavConnectServer::ThreadFuncBase");
      sPeer = m_socket.GetHostName();
      m_socket.m_thread_id = self;
      m_socket.SetCallbacks(m_pCallbacks);
    }
    StartStatsRecord(self, "InitSock", sPeer, m_tStarted);
    bOk = ClaimAndSecure(err, sErr);
    SetStatsState(self, "ProcInit");
    // A service that does not report its waits is working from here on.
    if (bOk && !m_bReportsClientWaits && !SetClientWait(EClientWait::kWorking, 0)) {
      err = TavTErr_Network;
      sErr = "closed before its work began";
      bOk = false;
    }
    if (bOk) {
      bOk = ThreadFunc(err, sErr);
    } else {
      Log(2, GetName() + ": " + sPeer + ": " + sErr);
    }
    CloseConnection();
  } else {
    StartStatsRecord(self, "NoSocket", sPeer, m_tStarted);
    if (!m_bReportsClientWaits) SetClientWait(EClientWait::kWorking, 0);
    bOk = ThreadFunc(err, sErr);
  }
  if (bOk) {
    Log(3, GetName() + " thread-C stopped OK");
  } else {
    Log(2, GetName() + " thread-C quit: " + sPeer + ": " + sErr);
  }
  {
    QzCritSecLock lock(g_server_thread_stats_lock, "TavConnectServer::ThreadFuncBase-3");
    g_server_thread_stats.RemoveKey(self);
  }
  g_nTavServerThreadCountLive.fetch_sub(1);
  LeaveAcceptServer();
  // The connection's TLS library state (error queue, random generators)
  // goes before it leaves the tree: the waiter may end the process then,
  // and the library's exit clean-up leaves running threads' state unfreed.
  OpenSSL_Cleanup_Thread();
  RemoveServer();
  return bOk;
}
