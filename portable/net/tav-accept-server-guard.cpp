// tav-accept-server-guard.cpp: the accept server's guard of its connection
// limit: deadlines of request heads and of request bodies' progress, the
// limit per client address, and making room at a limit by closing the
// connection that has waited longest on its client.
//
// Approach. Every connection thread keeps one atomic word saying what it
// waits for and since when (tav-accept-server.h). The accept thread reads
// those words under the node's lock (so every connection it looks at is
// alive) and claims one for closing by exchanging the word it saw for
// "closed"; the connection thread changes its word the same way, so of two
// changes that meet exactly one wins: either the guard closes a waiting
// connection, or the connection starts working first and the guard leaves
// it alone. Only then is the socket aborted (which wakes the blocked
// receive from this thread).
//
// Bodies. A connection whose body arrives restarts its wait each time the
// minimum of bytes has come, so the wait's start tells how long the body
// has brought less than that: past the deadline it is closed like an
// overdue head; at a limit it is a candidate for making room only once
// that has lasted `kTavGuardBodyStallMs`, so a flowing body is never taken
// for a waiting one; a body only drained for a response (`kDrain`) is one
// at once, since nothing that is needed waits on it.
//
// Accounting. A connection counts for its address from the moment it is
// started until it ends or the guard closes it, whichever comes first; the
// closed ones are counted in `m_nClosing` until their threads end, so that
// a limit compares with the connections actually served.
//
// Cost. A sweep or a search for a victim is one pass over the children
// (a few thousand atomic loads at most), made at most every
// `kTavGuardSweepMs` or when a limit is reached; the per-address count is
// one map update under a lock of its own per connection start and end.
#include "portable/net/tav-accept-server.h"

#include "portable/net/tav-server-stats.h"

namespace {

using CStr = TAV::CStringT<char>;
using EClientWait = TavConnectServer::EClientWait;

const char* OverdueReason(EClientWait eWait) {
  switch (eWait) {
    case EClientWait::kHead:
      return "RequestHeadTimeout";
    case EClientWait::kBody:
    case EClientWait::kDrain:
      return "RequestBodyTimeout";
    default:
      return "IdleTimeout";
  }
}

// Whether a connection in `eWait` since `nStartMs` waits on its client, so
// that closing it may make room.
bool WaitsOnClient(EClientWait eWait, int64_t nStartMs, int64_t nNowMs) {
  if (eWait == EClientWait::kIdle || eWait == EClientWait::kHead || eWait == EClientWait::kDrain)
    return true;
  return eWait == EClientWait::kBody && nNowMs - nStartMs >= kTavGuardBodyStallMs;
}

}  // namespace

int TavAcceptServer::PerAddrLimit() const {
  if (m_nMaxConnectionsPerAddr > 0) return m_nMaxConnectionsPerAddr;
  return m_nMaxConnections - m_nMaxConnections / 4;
}

void TavAcceptServer::AddrCountChange(const CStr& sAddr, int nDelta) {
  QzCritSecLock lock(m_csAddrs, "TavAcceptServer::AddrCountChange");
  int& nCount = m_mapAddrCount[sAddr];
  nCount += nDelta;
  if (nCount <= 0) m_mapAddrCount.RemoveKey(sAddr);
}

int TavAcceptServer::GetConnectionsForAddr(const CStr& sAddr) {
  QzCritSecLock lock(m_csAddrs, "TavAcceptServer::GetConnectionsForAddr");
  int nCount = 0;
  m_mapAddrCount.Lookup(sAddr, nCount);
  return nCount;
}

bool TavAcceptServer::CloseWaiting(TavConnectServer* pConn, uint64_t nSeen, const char* pszWhy) {
  const uint64_t nClosed = TavConnectServer::PackWait(EClientWait::kClosed, 0, 0);
  if (!pConn->m_nWaitWord.compare_exchange_strong(nSeen, nClosed, std::memory_order_acq_rel))
    return false;
  m_nClosing.fetch_add(1);
  AddrCountChange(pConn->m_sClientAddr, -1);
  Log(2, GetName() + ": " + pConn->m_sClientAddr + ": closing a connection: " + pszWhy);
  pConn->m_socket.DisconnectAbort(pszWhy);
  return true;
}

void TavAcceptServer::SweepOverdue(bool bNow) {
  const int64_t nNow = TavConnectServer::NowMs();
  if (!bNow && nNow - m_nLastSweepMs < kTavGuardSweepMs) return;
  m_nLastSweepMs = nNow;
  QzCritSecLock lock(m_cs, "TavAcceptServer::SweepOverdue");
  for (__POSITION* pos = m_children.GetHeadPosition(); pos != nullptr;) {
    auto* pConn = dynamic_cast<TavConnectServer*>(m_children.GetNext(pos));
    if (pConn == nullptr) continue;
    const uint64_t nWord = pConn->m_nWaitWord.load(std::memory_order_acquire);
    const EClientWait eWait = TavConnectServer::WaitKind(nWord);
    const int nDeadline = TavConnectServer::WaitDeadlineSec(nWord);
    if (eWait == EClientWait::kWorking || eWait == EClientWait::kClosed || nDeadline == 0) continue;
    if (nNow - TavConnectServer::WaitStartMs(nWord) < static_cast<int64_t>(nDeadline) * 1000)
      continue;
    CloseWaiting(pConn, nWord, OverdueReason(eWait));
  }
}

bool TavAcceptServer::CloseLongestWaiting(const CStr* pAddr) {
  // A connection may change its wait between the pass and the claim; then
  // the pass is made again, a few times at most.
  for (int nAttempt = 0; nAttempt < 3; nAttempt++) {
    const int64_t nNow = TavConnectServer::NowMs();
    QzCritSecLock lock(m_cs, "TavAcceptServer::CloseLongestWaiting");
    TavConnectServer* pBest = nullptr;
    uint64_t nBestWord = 0;
    for (__POSITION* pos = m_children.GetHeadPosition(); pos != nullptr;) {
      auto* pConn = dynamic_cast<TavConnectServer*>(m_children.GetNext(pos));
      if (pConn == nullptr) continue;
      const uint64_t nWord = pConn->m_nWaitWord.load(std::memory_order_acquire);
      const EClientWait eWait = TavConnectServer::WaitKind(nWord);
      if (!WaitsOnClient(eWait, TavConnectServer::WaitStartMs(nWord), nNow)) continue;
      if (pAddr != nullptr && pConn->m_sClientAddr != *pAddr) continue;
      if (pBest == nullptr ||
          TavConnectServer::WaitStartMs(nWord) < TavConnectServer::WaitStartMs(nBestWord)) {
        pBest = pConn;
        nBestWord = nWord;
      }
    }
    if (pBest == nullptr) return false;
    const char* pszWhy = pAddr != nullptr ? "TooManyConnectionsFromAddress" : "TooManyConnections";
    if (CloseWaiting(pBest, nBestWord, pszWhy)) return true;
  }
  return false;
}

int64_t TavAcceptServer::ServedCount() const {
  return static_cast<int64_t>(GetServerCountUnlocked()) -
         m_nClosing.load(std::memory_order_relaxed);
}

bool TavAcceptServer::MakeRoomFor(const CStr& sAddr) {
  const bool bFull = ServedCount() >= m_nMaxConnections;
  g_bTooManyConnections = bFull;
  const bool bAddrFull = GetConnectionsForAddr(sAddr) >= PerAddrLimit();
  if (!bFull && !bAddrFull) return true;
  // Overdue heads go first: closing them may be room enough.
  SweepOverdue(true);
  if (bAddrFull) {
    return GetConnectionsForAddr(sAddr) < PerAddrLimit() || CloseLongestWaiting(&sAddr);
  }
  return ServedCount() < m_nMaxConnections || CloseLongestWaiting(nullptr);
}
