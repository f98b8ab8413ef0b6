// qztp-multiplex.cpp: the multiplexed waits of QZTP transports (contracts
// in qztp-multiplex.h).
//
// One step of one transport (`Multiplexing`) keeps four flags while it
// loops: what the last peek or flush still needs from the socket (read,
// write), and in which direction the peek and the flush wait (TLS may need
// a write to go on reading, or a read to go on writing). It peeks once at
// what is already buffered before it waits at all. The wait over several
// transports (`QztpMultiplexWait`) makes one poll over every socket that
// awaits an answer or holds unsent requests, and peeks or flushes those
// the poll found ready, and before each poll those whose TLS layer already
// holds bytes (a client connection reads ahead: an answer taken off the
// kernel with the one before is no longer pollable). Both peek with a state of their own for the
// whole call: a later call peeks the buffered bytes again from the start, which costs a scan and
// never a read.
#include "qztp/qztp-multiplex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "portable/http/tav-http-peek.h"
#include "portable/net/tav-socket-base.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kSliceMs = 2000;
constexpr uint32_t k32KBuffer = 32768;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool NotMultiplexing(TavTermErr& err, CStr& sErr) {
  TAV_ASSERT_EX(false, 0, "m_http.m_sock.m_bNonBlockingSend", 0);
  err = kQzErrLocal;
  sErr = "cannot multiplexing: socket should be in non blocking mode";
  return false;
}

// A failure of the transport's socket: a lost connection leaves the
// transport disconnected with its unanswered requests to be sent again.
bool Failed(QztpTransport& t, const char* pszPrefix, TavTermErr& err, CStr& sErr) {
  sErr = pszPrefix + sErr;
  if (err == kQzErrConnectivity) t.SetSendAgain("Multiplexing: " + sErr, true);
  return false;
}

uint32_t Unsent(const vSocket& s) { return s.m_send_buf_ix - s.m_send_buf_start; }

// The limit of a wait that expects the peer to move: the socket's longer
// time-out since the last byte peeked or written.
class CMoveClock {
 public:
  explicit CMoveClock(const vSocket& s)
      : m_s(s), m_nLimitMs(1000LL * std::max(s.m_recv_timeout, s.m_send_timeout)) {}
  // The milliseconds left (0 or less: passed), or -1 when nothing is
  // expected of the peer.
  int64_t Left(bool bExpecting, uint64_t nPeeked) {
    if (nPeeked != m_nPeeked || Unsent(m_s) != m_nUnsent) {
      m_nPeeked = nPeeked;
      m_nUnsent = Unsent(m_s);
      m_nLastMove = NowMs();
    }
    if (!bExpecting && Unsent(m_s) == 0) return -1;
    return std::max<int64_t>(m_nLimitMs - (NowMs() - m_nLastMove), 0);
  }

 private:
  const vSocket& m_s;
  int64_t m_nLimitMs;
  int64_t m_nLastMove = NowMs();
  uint64_t m_nPeeked = 0;
  uint32_t m_nUnsent = Unsent(m_s);
};

bool TimedOut(vSocket& s, TavTermErr& err, CStr& sErr) {
  return TavSockSetError(ETIMEDOUT, s.m_sock, "multiplexed wait", s.GetDescr(), err, sErr);
}

// One call of `QztpTransport::Multiplexing`.
class CMuxStep {
 public:
  CMuxStep(QztpTransport& t, bool bFlush, bool bPeek, TavTermErr& err, CStr& sErr)
      : T(t),
        S(t.m_http.m_sock),
        m_bFlush(bFlush),
        m_bPeek(bPeek),
        err(err),
        sErr(sErr),
        m_clock(S) {}
  bool SetBuffer();
  bool FirstPeek(bool& bReady, int64_t& nLength);
  bool Loop(bool& bFlushed, bool& bReady, int64_t& nLength, CSocketEvent* pWake);

 private:
  // Peeks once; `bDone` when the answer is whole.
  bool Peek(bool bReadable, bool& bDone, bool& bWantRead, bool& bWantWrite) {
    if (!TavHttpPeekHeaderSmallBody(S, bReadable, m_peek, bWantRead, bWantWrite, err, sErr))
      return Failed(T, "Cannot select: ", err, sErr);
    bDone = !bWantRead && !bWantWrite;
    return true;
  }
  bool Wait(CSocketEvent* pWake, bool& bCanRead, bool& bCanWrite);
  bool AfterWait(bool bCanRead, bool bCanWrite, bool& bReady, int64_t& nLength);
  bool Flush(bool& bFlushed);

  QztpTransport& T;
  vSocket& S;
  const bool m_bFlush, m_bPeek;
  TavTermErr& err;
  CStr& sErr;
  CTavHttpPeek m_peek;
  CMoveClock m_clock;
  bool m_bNeedRead = false, m_bNeedWrite = false;
  bool m_bPeekDir = false;   // the peek waits for writability
  bool m_bFlushDir = false;  // the flush waits for readability
};

bool CMuxStep::SetBuffer() {
  uint32_t nSize = 0;
  if (!S.GetSocketSendBufferSize(nSize, err, sErr)) return false;
  // Linux reports twice the size that was set (its bookkeeping share).
  if (nSize == k32KBuffer || nSize == 2 * k32KBuffer) return true;
  return S.SetSocketSendBufferSize(k32KBuffer, true, err, sErr);
}

bool CMuxStep::FirstPeek(bool& bReady, int64_t& nLength) {
  m_bNeedWrite = m_bFlush;
  if (!m_bPeek) return true;
  bool bDone = false, bWantRead = false, bWantWrite = false;
  if (!Peek(false, bDone, bWantRead, bWantWrite)) return false;
  if (bDone) {
    bReady = true;
    nLength = static_cast<int64_t>(m_peek.m_nTotalPeeked);
    return true;
  }
  m_bNeedRead = true;
  m_bNeedWrite = bWantWrite || m_bFlush;
  return true;
}

bool CMuxStep::Wait(CSocketEvent* pWake, bool& bCanRead, bool& bCanWrite) {
  const bool bRead = m_bNeedRead || (m_bPeek && !m_bPeekDir);
  const bool bWrite = m_bNeedWrite || S.HasUnsentBytes() || (m_bFlush && !m_bFlushDir);
  const int64_t nLeft = m_clock.Left(m_bPeek, m_peek.m_nTotalPeeked);
  if (nLeft == 0) {
    TimedOut(S, err, sErr);
    return Failed(T, "Cannot select: ", err, sErr);
  }
  const int nTimeout = nLeft < 0 ? -1 : static_cast<int>(std::min<int64_t>(nLeft, INT32_MAX));
  // Every buffered byte has been peeked at by now: only new ones help.
  if (S.SelectForMoreWithEvent(bRead, bWrite, bCanRead, bCanWrite, pWake, nTimeout, err, sErr))
    return true;
  if (err == TavTErr_Timeout) TimedOut(S, err, sErr);
  return Failed(T, "Cannot select: ", err, sErr);
}

bool CMuxStep::AfterWait(bool bCanRead, bool bCanWrite, bool& bReady, int64_t& nLength) {
  m_bNeedWrite = false;
  m_bNeedRead = false;
  if (!m_bPeek || !(m_bPeekDir ? bCanWrite : bCanRead)) return true;
  bool bDone = false, bWantRead = false, bWantWrite = false;
  if (!Peek(true, bDone, bWantRead, bWantWrite)) return false;
  if (bDone) {
    bReady = true;
    nLength = static_cast<int64_t>(m_peek.m_nTotalPeeked);
    return true;
  }
  m_bNeedRead = bWantRead;
  m_bNeedWrite = bWantWrite;
  if (bWantWrite)
    m_bPeekDir = true;
  else if (bWantRead)
    m_bPeekDir = false;
  return true;
}

bool CMuxStep::Flush(bool& bFlushed) {
  bool bWantRead = false, bWantWrite = false, bAll = false;
  if (!S.NonBlockFlush(bWantRead, bWantWrite, bAll, err, sErr))
    return Failed(T, "Cannot NonBlockFlush: ", err, sErr);
  if (bAll && m_bFlush) {
    bFlushed = true;
    return true;
  }
  if ((bAll && m_bPeek) || bWantRead) m_bNeedRead = true;
  if (bWantRead)
    m_bFlushDir = true;
  else if (bWantWrite)
    m_bFlushDir = false;
  if (bWantWrite) m_bNeedWrite = true;
  return true;
}

bool CMuxStep::Loop(bool& bFlushed, bool& bReady, int64_t& nLength, CSocketEvent* pWake) {
  for (;;) {
    bool bCanRead = false, bCanWrite = false;
    if (!Wait(pWake, bCanRead, bCanWrite)) return false;
    if (!bCanRead && !bCanWrite) return true;  // the wake event
    if (!AfterWait(bCanRead, bCanWrite, bReady, nLength)) return false;
    if (bReady) return true;
    if (!(m_bFlushDir ? bCanRead : bCanWrite)) continue;
    if (!Flush(bFlushed)) return false;
    if (bFlushed) return true;
  }
}

}  // namespace

bool QztpTransport::Multiplexing(bool bFlush, bool bPeek, bool& bFlushed, bool& bResponseReady,
                                 CSocketEvent* pWake, bool b32KBuffer, ICopyCallbacks* pCallbacks,
                                 int64_t& nResponseLength, TavTermErr& err, CStr& sErr) {
  bFlushed = bResponseReady = false;
  m_http.m_sock.SetCallbacks(pCallbacks);
  if (!m_http.m_sock.m_nonblocking_send) return NotMultiplexing(err, sErr);
  CMuxStep step(*this, bFlush, bPeek, err, sErr);
  if (b32KBuffer && !step.SetBuffer()) return false;
  if (!step.FirstPeek(bResponseReady, nResponseLength)) return false;
  if (bResponseReady) return true;
  return step.Loop(bFlushed, bResponseReady, nResponseLength, pWake);
}

// ---- one thread, several transports ---------------------------------------

namespace {

// What one slot's peek keeps for the whole call.
struct CSlotPeek {
  CTavHttpPeek peek;
  bool bPeekWrite = false;  // the peek waits for writability (TLS)
};

class CMuxWait {
 public:
  CMuxWait(QztpMultiplexSlot* pSlots, int nCount, ICopyCallbacks* pCallbacks, int& nFailed,
           TavTermErr& err, CStr& sErr)
      : m_pSlots(pSlots),
        m_nCount(nCount),
        m_pCallbacks(pCallbacks),
        m_nFailed(nFailed),
        err(err),
        sErr(sErr),
        m_peeks(static_cast<size_t>(nCount)) {}
  bool Prepare(bool& bAny);
  bool Run(CSocketEvent* pWake, int nTimeoutMs);

 private:
  vSocket& Sock(int i) { return m_pSlots[i].m_pTransport->m_http.m_sock; }
  bool SlotFailed(int i, const char* pszPrefix) {
    m_nFailed = i;
    return Failed(*m_pSlots[i].m_pTransport, pszPrefix, err, sErr);
  }
  bool Peek(int i, bool bReadable, bool& bAny);
  bool PeekHeld(bool& bAny);
  void Build(CSocketEvent* pWake);
  bool Serve(int i, bool& bAny);
  bool Stop() { return m_pCallbacks != nullptr && m_pCallbacks->cbShouldStop(err, sErr); }

  QztpMultiplexSlot* m_pSlots;
  int m_nCount;
  ICopyCallbacks* m_pCallbacks;
  int& m_nFailed;
  TavTermErr& err;
  CStr& sErr;
  std::vector<CSlotPeek> m_peeks;
  TavSockEventSet m_set;
  bool m_bSendNow = false;  // a slot's writer has room for its unsent bytes
};

bool CMuxWait::Prepare(bool& bAny) {
  for (int i = 0; i < m_nCount; i++) {
    m_pSlots[i].m_bAnswerReady = false;
    m_pSlots[i].m_nAnswerLength = 0;
  }
  for (int i = 0; i < m_nCount; i++) {
    Sock(i).SetCallbacks(m_pCallbacks);
    if (!Sock(i).m_nonblocking_send) {
      m_nFailed = i;
      return NotMultiplexing(err, sErr);
    }
    if (m_pSlots[i].m_bWaitAnswer && !Peek(i, false, bAny)) return false;
  }
  return PeekHeld(bAny);
}

// Answers the TLS layer already took off the kernel: no poll would see
// them, so they are peeked until whole or until only the kernel can help.
bool CMuxWait::PeekHeld(bool& bAny) {
  for (int i = 0; i < m_nCount; i++) {
    while (m_pSlots[i].m_bWaitAnswer && !m_pSlots[i].m_bAnswerReady &&
           !m_peeks[static_cast<size_t>(i)].bPeekWrite && Sock(i).TlsHoldsBytes())
      if (!Peek(i, true, bAny)) return false;
  }
  return true;
}

bool CMuxWait::Peek(int i, bool bReadable, bool& bAny) {
  CSlotPeek& p = m_peeks[static_cast<size_t>(i)];
  bool bWantRead = false, bWantWrite = false;
  if (!TavHttpPeekHeaderSmallBody(Sock(i), bReadable, p.peek, bWantRead, bWantWrite, err, sErr))
    return SlotFailed(i, "Cannot select: ");
  if (!bWantRead && !bWantWrite) {
    m_pSlots[i].m_bAnswerReady = bAny = true;
    m_pSlots[i].m_nAnswerLength = static_cast<int64_t>(p.peek.m_nTotalPeeked);
  }
  p.bPeekWrite = bWantWrite;
  return true;
}

// Sockets that await nothing and hold nothing to send stay out of the
// poll: an idle connection the peer closes is no failure of this wait.
// A socket whose TLS writer has room takes its unsent bytes without a wait
// (`m_bSendNow`: the poll only looks); with no room its room descriptor is
// polled instead of the socket.
void CMuxWait::Build(CSocketEvent* pWake) {
  m_set.Clear();
  m_bSendNow = false;
  for (int i = 0; i < m_nCount; i++) {
    const int sd = Sock(i).m_sock;
    const bool bWait = m_pSlots[i].m_bWaitAnswer;
    const bool bPeekWrite = bWait && m_peeks[static_cast<size_t>(i)].bPeekWrite;
    const bool bUnsent = Sock(i).HasUnsentBytes();
    if (bWait && !bPeekWrite) m_set.SetWantRead(sd);
    if (bPeekWrite) m_set.SetWantWrite(sd);
    if (bUnsent) {
      bool bRoomRead = false;
      const int fd = Sock(i).SendWaitFd(bRoomRead);
      if (fd == -1)
        m_bSendNow = true;
      else if (bRoomRead)
        m_set.SetWantRead(fd);
      else
        m_set.SetWantWrite(sd);
    }
    if (bWait || bUnsent) m_set.SetWantError(sd);
  }
  if (pWake != nullptr) {
    m_set.SetWantRead(pWake->WaitSocket());
    m_set.SetWantError(pWake->WaitSocket());
  }
}

bool CMuxWait::Serve(int i, bool& bAny) {
  vSocket& s = Sock(i);
  const int sd = s.m_sock;
  if (!m_set.HasSocket(sd)) return true;
  if (m_set.HaveError(sd)) {
    s.SetupSockError("SelectSock error", "socket error", err, sErr);
    return SlotFailed(i, "Cannot select: ");
  }
  if (s.HasUnsentBytes() && (s.TlsWriter() != nullptr || m_set.CanWrite(sd))) {
    bool bWantRead = false, bWantWrite = false, bAll = false;
    if (!s.NonBlockFlush(bWantRead, bWantWrite, bAll, err, sErr))
      return SlotFailed(i, "Cannot NonBlockFlush: ");
  }
  if (!m_pSlots[i].m_bWaitAnswer) return true;
  const bool bPeekWrite = m_peeks[static_cast<size_t>(i)].bPeekWrite;
  if (!(bPeekWrite ? m_set.CanWrite(sd) : m_set.CanRead(sd))) return true;
  return Peek(i, true, bAny);
}

bool CMuxWait::Run(CSocketEvent* pWake, int nTimeoutMs) {
  const int64_t nEnd = NowMs() + nTimeoutMs;
  for (;;) {
    if (Stop()) return false;
    Build(pWake);
    const int nSlice =
        m_bSendNow ? 0 : static_cast<int>(std::clamp<int64_t>(nEnd - NowMs(), 0, kSliceMs));
    const bool bOk = TavSockSelect(m_set, nSlice, err, sErr);
    if (Stop()) return false;
    if (!bOk) {
      if (err != TavTErr_Timeout || (NowMs() >= nEnd && !m_bSendNow)) return false;
      if (!m_bSendNow) continue;
      err = TavTErr_None;
      sErr.Empty();
    }
    bool bAny = false;
    for (int i = 0; i < m_nCount; i++)
      if (!Serve(i, bAny)) return false;
    if (!PeekHeld(bAny)) return false;
    if (bAny) return true;
    if (pWake != nullptr && m_set.HaveError(pWake->WaitSocket())) {
      err = TavTErr_Network;
      sErr = "error on pEvent socket";
      return false;
    }
    if (pWake != nullptr && m_set.CanRead(pWake->WaitSocket())) {
      err = TavTErr_None;
      sErr.Empty();
      return true;
    }
  }
}

}  // namespace

bool QztpMultiplexWait(QztpMultiplexSlot* pSlots, int nCount, CSocketEvent* pWake, int nTimeoutMs,
                       ICopyCallbacks* pCallbacks, int& nFailed, TavTermErr& err, CStr& sErr) {
  nFailed = -1;
  if (nTimeoutMs < 0) {
    err = kQzErrLocal;
    sErr.Format("bad timeout %d", nTimeoutMs);
    return false;
  }
  CMuxWait wait(pSlots, nCount, pCallbacks, nFailed, err, sErr);
  bool bAny = false;
  if (!wait.Prepare(bAny)) return false;
  if (bAny) return true;
  return wait.Run(pWake, nTimeoutMs);
}
