// tav-socket-tunnel.cpp: the tunnel relay.
//
// Each endpoint owns the queue of bytes waiting to be sent TO it; a byte
// received from an endpoint is copied into the queues of its destinations
// (the client's go to the server and the mirror, the server's to the
// client). With a single destination (no mirror) the bytes are received
// straight into that queue's free run, so each byte is copied only by the
// kernel on its way in and out, as a plain read/write relay does. Sending
// writes straight from the queue's contiguous runs. A
// pass: check for a stop, pass on ends of stream, check the expiry, build
// the poll set from the queues (read a source only while its destinations
// have room), wait, then serve each endpoint in index order.
//
// TLS may ask to repeat a write when the socket is readable or a read
// when it is writable; the retry state keeps that request until it is
// served, with the length it was made with.
//
// The kernel road: between two plain sockets without a mirror, bytes move
// with splice(2) through a pipe per destination, never entering this
// process (the socket's pages are handed on, not copied). The pipe is part
// of the destination's queue: its bytes come after those of the ring
// (which takes only what the socket had already buffered before the
// relay), the two together stay within the queue's 256 KiB, and every
// rule above (flow control, end of stream after delivery, the drain) reads
// their sum. splice cannot be told MSG_NOSIGNAL, so SIGPIPE is blocked on
// the relay's thread while it runs and one it raised is taken back.
#include "portable/net/tav-socket-tunnel.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "portable/core/tav-circular-buffer.h"
#include "portable/core/tav-string-util.h"
#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

using EnEndpoint = int;
constexpr EnEndpoint kClient = 0, kServer = 1, kMirror = 2;
constexpr unsigned long kQueueSize = 0x40000;
constexpr int kRelaySpan = 90, kDrainSpan = 3;

struct TunnelEndpoint {
  vSocket* socket = nullptr;        // not owned
  int tlsState = 0;                 // 0 none; 1/2 repeat send when readable/writable; 3/4 receive
  unsigned long long retryLen = 0;  // the length the pending TLS operation is repeated with
  CStr closedReason;                // set: out of the relay
  bool eofRecd = false;             // the peer closed its sending side
  bool eofPassed = false;           // every destination's sending side is shut down
  bool pending = false;             // the socket held received bytes when the set was built
  unsigned char dest = 0;           // bit i: bytes go to endpoint i
  TavCircularBuffer queue;          // bytes waiting to be sent to this endpoint
  CStr label;                       // "-C", "-S", "-M"
  // The kernel road (see the file comment): a pipe of bytes spliced from
  // the source for this endpoint, after those of `queue`. -1: no pipe.
  int pipeRead = -1, pipeWrite = -1;
  unsigned long pipeBytes = 0;  // bytes in the pipe
  bool pipeFull = false;        // the pipe refused more while holding bytes

  // Bytes waiting to be sent to this endpoint, queue and pipe.
  unsigned long Queued() const { return queue.GetAvailable() + pipeBytes; }
  // Bytes that may still be queued for it; 0 while the pipe is full.
  unsigned long Room() const { return pipeFull ? 0 : kQueueSize - Queued(); }
};

class TunnelContext {
 public:
  TunnelContext(const CStr& sTag, ICopyCallbacks* pCallbacks)
      : m_sTag(sTag), m_pCallbacks(pCallbacks) {}
  ~TunnelContext();
  TunnelContext(const TunnelContext&) = delete;
  TunnelContext& operator=(const TunnelContext&) = delete;

  // Gives the client and the server side their pipes when both are plain
  // sockets without a mirror, recording or replay; otherwise (or when a
  // pipe cannot be had) every byte takes the queues.
  void SetUpSplicing();
  bool Splicing() const { return m_bSplicing; }

  bool AttachSocket(EnEndpoint i, vSocket& sock, const char* pszLabel, int nTimeout,
                    TavTermErr& err, CStr& sErr);
  void LogEvent(int nLevel, const CStr& sEvent, const CStr& sText);
  void LogData(EnEndpoint i, const char* pszName, const void* pData, unsigned long nCount);
  void ExtendExpiry() {
    if (!IsDraining()) m_expiry = CTime::GetCurrentTime() + CTimeSpan(m_nSpan);
  }
  bool IsDraining() const { return m_draining >= 0; }
  void StartDrain(EnEndpoint i, const CStr& sReason);
  bool IsDrainComplete() const;
  bool ProcessEOFs(TavTermErr& err, CStr& sErr);
  bool PrimaryEOFComplete() const;
  int PrepareEventSet(TavSockEventSet& set);
  unsigned long GetPeerCapacity(EnEndpoint i) const;
  bool PushReceivedData(EnEndpoint i, const unsigned char* pData, unsigned long nCount);
  bool DestinationsDrained(EnEndpoint i) const;
  bool ShutdownSendDestinations(EnEndpoint i, TavTermErr& err, CStr& sErr);
  void DetachMirror(const CStr& sReason);
  bool HandleSocketError(EnEndpoint i, const char* pszOp, CStr& sErr);

  TunnelEndpoint& Ep(EnEndpoint i) { return m_eps[static_cast<size_t>(i)]; }
  const TunnelEndpoint& Ep(EnEndpoint i) const { return m_eps[static_cast<size_t>(i)]; }
  int Count() const { return static_cast<int>(m_eps.size()); }
  bool Takes(EnEndpoint i) const { return i < Count() && Ep(i).closedReason.IsEmpty(); }

  CTime m_expiry;
  int m_nSpan = kRelaySpan;
  EnEndpoint m_draining = -1;
  CStr m_sDrainReason;
  bool m_bPending = false;

 private:
  std::vector<TunnelEndpoint> m_eps;
  bool m_bSplicing = false;
  CStr m_sTag;
  ICopyCallbacks* m_pCallbacks;
};

TunnelContext::~TunnelContext() {
  for (TunnelEndpoint& ep : m_eps) {
    if (ep.pipeRead >= 0) close(ep.pipeRead);
    if (ep.pipeWrite >= 0) close(ep.pipeWrite);
  }
}

// A pipe as large as the queue, so that its slots do not fill long before
// its bytes do; a smaller one (the size refused) only fills sooner.
constexpr int kPipeSize = 1 << 20;

void TunnelContext::SetUpSplicing() {
  if (Count() != 2) return;
  for (EnEndpoint i : {kClient, kServer}) {
    const vSocket& sock = *Ep(i).socket;
    if (sock.m_bSSL || sock.m_recording || sock.m_replaying) return;
  }
  for (EnEndpoint i : {kClient, kServer}) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
    Ep(i).pipeRead = fds[0];
    Ep(i).pipeWrite = fds[1];
  }
  m_bSplicing = true;
}

bool TunnelContext::AttachSocket(EnEndpoint i, vSocket& sock, const char* pszLabel, int nTimeout,
                                 TavTermErr& err, CStr& sErr) {
  if (!sock.Flush(err, sErr)) {
    sErr = "flush: " + sErr;
    return false;
  }
  sock.SetSendRecvTimeout(nTimeout);
  if (!sock.SetSocketBlocking(false, err, sErr)) {
    err = TavTErr_Failure;
    sErr = "switching to non-blocking mode: " + sErr;
    return false;
  }
  if (Count() <= i) m_eps.resize(static_cast<size_t>(i) + 1);
  TunnelEndpoint& ep = Ep(i);
  ep.socket = &sock;
  ep.label = pszLabel;
  if (!ep.queue.Allocate(kQueueSize)) {
    err = TavTErr_Failure;
    sErr = "failed to allocate FIFO";
    return false;
  }
  return true;
}

void TunnelContext::LogEvent(int nLevel, const CStr& sEvent, const CStr& sText) {
  if (!m_pCallbacks || !m_pCallbacks->cbShouldLog(nLevel)) return;
  CStr s;
  s.AppendFormat("%s %s: %s", m_sTag.GetRawString(), sEvent.GetRawString(), sText.GetRawString());
  m_pCallbacks->cbLog(nLevel, s, nullptr);
}

void TunnelContext::LogData(EnEndpoint i, const char* pszName, const void* pData,
                            unsigned long nCount) {
  if (nCount == 0 || !m_pCallbacks || !m_pCallbacks->cbShouldLog(3)) return;
  CStr s;
  s.AppendFormat("%s %s%s %d", m_sTag.GetRawString(), pszName, Ep(i).label.GetRawString(),
                 static_cast<int>(nCount));
  // Spliced bytes never pass through this process: only their count.
  if (g_nLogLevel > 3 && pData != nullptr)
    s += " [[" + GfPrintableA(pData, static_cast<int>(nCount)) + "]]";
  m_pCallbacks->cbLog(3, s, nullptr);
}

void TunnelContext::StartDrain(EnEndpoint i, const CStr& sReason) {
  m_nSpan = kDrainSpan;
  m_expiry = CTime::GetCurrentTime() + CTimeSpan(kDrainSpan);
  m_draining = i;
  m_sDrainReason = sReason;
}

bool TunnelContext::IsDrainComplete() const {
  const TunnelEndpoint& ep = Ep(m_draining);
  return ep.Queued() == 0 && ep.tlsState == 0;
}

bool TunnelContext::DestinationsDrained(EnEndpoint i) const {
  for (EnEndpoint d = 0; d < Count(); ++d) {
    if (!(Ep(i).dest & (1u << d))) continue;
    if (Ep(d).Queued() != 0 || Ep(d).tlsState != 0) return false;
  }
  return true;
}

bool TunnelContext::ShutdownSendDestinations(EnEndpoint i, TavTermErr& err, CStr& sErr) {
  for (EnEndpoint d = 0; d < Count(); ++d) {
    if (!(Ep(i).dest & (1u << d)) || !Takes(d)) continue;
    if (Ep(d).socket->ShutdownSend(1, err, sErr)) continue;
    if (d == kMirror) {
      DetachMirror(sErr);
      continue;
    }
    err = TavTErr_Network;
    return HandleSocketError(d, "send shutdown", sErr);
  }
  return true;
}

bool TunnelContext::ProcessEOFs(TavTermErr& err, CStr& sErr) {
  for (EnEndpoint i = 0; i < Count(); ++i) {
    TunnelEndpoint& ep = Ep(i);
    if (!Takes(i) || !ep.eofRecd) continue;
    if (i == kMirror) {
      DetachMirror("mirror EOF");
    } else if (!ep.eofPassed && DestinationsDrained(i)) {
      ep.eofPassed = true;
      if (!ShutdownSendDestinations(i, err, sErr)) return false;
      if (IsDraining()) return true;
    }
  }
  return true;
}

bool TunnelContext::PrimaryEOFComplete() const {
  for (EnEndpoint i : {kClient, kServer}) {
    const TunnelEndpoint& ep = Ep(i);
    if (!ep.eofRecd || !ep.eofPassed || ep.Queued() != 0 || ep.tlsState != 0) return false;
  }
  return true;
}

unsigned long TunnelContext::GetPeerCapacity(EnEndpoint i) const {
  unsigned long n = kQueueSize;
  for (EnEndpoint d = 0; d < Count(); ++d)
    if (Ep(i).dest & (1u << d)) n = std::min(n, Ep(d).Room());
  return n;
}

int TunnelContext::PrepareEventSet(TavSockEventSet& set) {
  set.Clear();
  m_bPending = false;
  int nWatched = 0;
  for (EnEndpoint i = 0; i < Count(); ++i) {
    TunnelEndpoint& ep = Ep(i);
    ep.pending = false;
    if (!Takes(i) || (IsDraining() && i != m_draining)) continue;
    const int fd = ep.socket->GetSocketDescriptor();
    if (fd < 0) continue;
    bool bWatched = false;
    // A TLS read that wants the socket readable (state 3: records without
    // application data, such as TLS 1.3 session tickets) does not hold up
    // writes: the queue is still written. Watching the read alone would
    // leave a server that waits for our bytes waiting for ever.
    if (ep.tlsState != 0 && ep.tlsState != 3) {
      if (ep.tlsState == 1 || ep.tlsState == 3)
        set.SetWantRead(fd);
      else
        set.SetWantWrite(fd);
      bWatched = true;
    } else {
      if (ep.tlsState == 3) {
        set.SetWantRead(fd);
        bWatched = true;
      } else if (!IsDraining() && !ep.eofRecd && GetPeerCapacity(i) > 0) {
        set.SetWantRead(fd);
        bWatched = true;
        if (ep.socket->GetReadyToReadBytes() > 0) ep.pending = m_bPending = true;
      }
      if (ep.Queued() > 0) {
        set.SetWantWrite(fd);
        bWatched = true;
      }
    }
    if (bWatched) {
      set.SetWantError(fd);
      ++nWatched;
    }
  }
  return nWatched;
}

bool TunnelContext::PushReceivedData(EnEndpoint i, const unsigned char* pData,
                                     unsigned long nCount) {
  if (IsDraining()) return true;
  for (EnEndpoint d = 0; d < Count(); ++d)
    if ((Ep(i).dest & (1u << d)) && !Ep(d).queue.Write(pData, nCount)) return false;
  return true;
}

void TunnelContext::DetachMirror(const CStr& sReason) {
  if (Count() <= kMirror) return;
  TunnelEndpoint& m = Ep(kMirror);
  Ep(kClient).dest &= static_cast<unsigned char>(~(1u << kMirror));
  if (!m.closedReason.IsEmpty()) return;
  m.closedReason = sReason.IsEmpty() ? CStr("detached") : sReason;
  m.tlsState = 0;
  m.socket->DisconnectSilent();
}

bool TunnelContext::HandleSocketError(EnEndpoint i, const char* pszOp, CStr& sErr) {
  DetachMirror(sErr);
  if (i == kMirror) return true;
  sErr = CStr(i == kClient ? "ClientPipe: " : "ServerPipe: ") + pszOp + ": " + sErr;
  TunnelEndpoint& ep = Ep(i);
  ep.closedReason = sErr;
  ep.socket->DisconnectSilent();
  if (IsDraining()) return false;
  StartDrain(i == kClient ? kServer : kClient, sErr);
  return true;
}

// Moves what the pipe of endpoint `i` holds to its socket, without
// blocking. A full socket leaves the rest for the next pass.
bool SpliceOut(TunnelEndpoint& ep, EnEndpoint i, TunnelContext& ctx, unsigned long long* pSent,
               TavTermErr& err, CStr& sErr) {
  vSocket& sock = *ep.socket;
  const ssize_t n = splice(ep.pipeRead, nullptr, sock.m_sock, nullptr, ep.pipeBytes,
                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return true;
    return TavSockSetError(errno, sock.m_sock, "sending data", sock.GetDescr(), err, sErr);
  }
  ep.pipeBytes -= static_cast<unsigned long>(n);
  ep.pipeFull = false;
  sock.m_bytes_sent += n;
  g_nTotalBytesSent.fetch_add(n, std::memory_order_relaxed);
  ctx.LogData(i, "Sent", nullptr, static_cast<unsigned long>(n));
  if (pSent) *pSent += static_cast<unsigned long long>(n);
  if (n > 0) ctx.ExtendExpiry();
  return true;
}

// Moves up to `nCapacity` bytes from the socket of endpoint `i` into the
// pipe of its destination `d`, without blocking.
bool SpliceIn(unsigned long nCapacity, TunnelEndpoint& ep, EnEndpoint i, TunnelEndpoint& dst,
              TunnelContext& ctx, unsigned long long* pRecd, TavTermErr& err, CStr& sErr) {
  vSocket& sock = *ep.socket;
  const ssize_t n = splice(sock.m_sock, nullptr, dst.pipeWrite, nullptr, nCapacity,
                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) {
      // Either the socket had nothing after all or the pipe's slots are
      // used up; only a pipe that holds bytes can be full, and those bytes
      // leaving clear the mark, so it never stops the relay for good.
      if (dst.pipeBytes > 0) dst.pipeFull = true;
      return true;
    }
    return TavSockSetError(errno, sock.m_sock, "receiving data", sock.GetDescr(), err, sErr);
  }
  if (n == 0) {
    ctx.LogEvent(2, "Recv" + ep.label, "EOF");
    ep.eofRecd = true;
    ctx.ExtendExpiry();
    return true;
  }
  dst.pipeBytes += static_cast<unsigned long>(n);
  sock.m_bytes_recv += n;
  g_nTotalBytesRecd.fetch_add(n, std::memory_order_relaxed);
  ctx.LogData(i, "Recd", nullptr, static_cast<unsigned long>(n));
  if (pRecd) *pRecd += static_cast<unsigned long long>(n);
  ctx.ExtendExpiry();
  return true;
}

bool TunnelSend(TunnelEndpoint& ep, EnEndpoint i, TunnelContext& ctx, unsigned long long* pSent,
                TavTermErr& err, CStr& sErr) {
  // The ring's bytes came first; the pipe's follow once it is empty.
  if (ep.queue.GetAvailable() == 0 && ep.pipeBytes > 0)
    return SpliceOut(ep, i, ctx, pSent, err, sErr);
  for (int nRun = 0; nRun < 2; ++nRun) {
    unsigned long nLen = 0;
    const unsigned char* p = ep.queue.PrepareRead(nLen);
    if (nLen == 0) return true;
    if ((ep.tlsState == 1 || ep.tlsState == 2) && ep.retryLen < nLen)
      nLen = static_cast<unsigned long>(ep.retryLen);
    ep.tlsState = 0;
    bool bWantRead = false, bWantWrite = false;
    uint32_t nWritten = 0;
    const uint32_t nTry = static_cast<uint32_t>(nLen);
    if (!ep.socket->PhysSendBuf(p, nTry, false, bWantRead, bWantWrite, nWritten, err, sErr))
      return false;
    if (!ep.queue.CommitRead(nWritten)) {
      TAV_SOFTASSERT(!"send FIFO commit failed");
      err = TavTErr_Failure;
      sErr = "send FIFO commit failed";
      return false;
    }
    ctx.LogData(i, "Sent", p, nWritten);
    if (pSent) *pSent += nWritten;
    if (ep.socket->GetSSLflag() && (bWantRead || bWantWrite)) {
      ep.tlsState = bWantRead ? 1 : 2;
      ep.retryLen = nLen;
    }
    if (nWritten > 0) ctx.ExtendExpiry();
    if (ep.tlsState != 0 || nWritten < nTry) return true;
  }
  return true;
}

// Where the bytes of endpoint `i` are received: with one destination and
// no drain, straight into the free run of that destination's queue (one
// copy less than the scratch buffer; the capacity shrinks to the run);
// otherwise the scratch buffer, from which `PushReceivedData` copies.
// `pQueue` is the queue to commit to, null for the scratch road.
unsigned char* ReceiveTarget(TunnelContext& ctx, EnEndpoint i, unsigned char* pScratch,
                             unsigned long& nCapacity, TavCircularBuffer*& pQueue) {
  pQueue = nullptr;
  const unsigned m = ctx.Ep(i).dest;
  if (ctx.IsDraining() || m == 0 || (m & (m - 1)) != 0) return pScratch;
  const EnEndpoint d = __builtin_ctz(m);
  unsigned long nRun = 0;
  unsigned char* p = ctx.Ep(d).queue.PrepareWrite(nRun);
  if (p == nullptr) return pScratch;
  nCapacity = std::min(nCapacity, nRun);
  pQueue = &ctx.Ep(d).queue;
  return p;
}

// Hands `n` received bytes at `p` to the destinations.
bool Deliver(TunnelContext& ctx, EnEndpoint i, TavCircularBuffer* pQueue, const unsigned char* p,
             unsigned long n) {
  return pQueue != nullptr ? pQueue->CommitWrite(n) : ctx.PushReceivedData(i, p, n);
}

bool TunnelReceiveOnce(unsigned long nCapacity, TunnelEndpoint& ep, EnEndpoint i,
                       TunnelContext& ctx, unsigned char* pScratch, unsigned long long* pRecd,
                       TavTermErr& err, CStr& sErr) {
  const uint32_t nBuffered = ep.socket->BytesReadyToReceive();
  TavCircularBuffer* pQueue = nullptr;
  if (ctx.Splicing() && nBuffered == 0 && !ctx.IsDraining()) {
    TunnelEndpoint& dst = ctx.Ep(i == kClient ? kServer : kClient);
    if (dst.queue.GetAvailable() == 0)
      return SpliceIn(nCapacity, ep, i, dst, ctx, pRecd, err, sErr);
  }
  if (nBuffered > 0) {
    pScratch = ReceiveTarget(ctx, i, pScratch, nCapacity, pQueue);
    const uint32_t n = std::min<uint32_t>(nBuffered, static_cast<uint32_t>(nCapacity));
    if (!ep.socket->RecvBuf(pScratch, n, err, sErr)) return false;
    if (!Deliver(ctx, i, pQueue, pScratch, n)) {
      TAV_SOFTASSERT(!"failed to push buffered data to peers");
      err = TavTErr_Failure;
      sErr = "failed to push buffered data to peers";
      return false;
    }
    ctx.LogData(i, "RecdBuf", pScratch, n);
    ctx.ExtendExpiry();
    if (pRecd) *pRecd += n;
    return true;
  }
  if ((ep.tlsState == 3 || ep.tlsState == 4) && ep.retryLen < nCapacity)
    nCapacity = static_cast<unsigned long>(ep.retryLen);
  ep.tlsState = 0;
  pScratch = ReceiveTarget(ctx, i, pScratch, nCapacity, pQueue);
  uint32_t nGot = 0;
  bool bEnd = false, bWantRead = false, bWantWrite = false;
  if (!ep.socket->PhysRecvBuf(pScratch, static_cast<uint32_t>(nCapacity), nGot, bEnd, false,
                              bWantRead, bWantWrite, err, sErr))
    return false;
  if (nGot == 0 && !bEnd && ep.socket->GetSocketDescriptor() < 0) {
    err = TavTErr_Network;
    sErr = "PhysRecvBuf() has closed the socket";
    return false;
  }
  if (!Deliver(ctx, i, pQueue, pScratch, nGot)) {
    TAV_SOFTASSERT(!"failed to push data to peers");
    err = TavTErr_Failure;
    sErr = "failed to push data to peers";
    return false;
  }
  ctx.LogData(i, "Recd", pScratch, nGot);
  if (bEnd) {
    ctx.LogEvent(2, "Recv" + ep.label, "EOF");
    ep.eofRecd = true;
  }
  if (ep.socket->GetSSLflag() && !bEnd && (bWantRead || bWantWrite)) {
    ep.tlsState = bWantRead ? 3 : 4;
    ep.retryLen = nCapacity - nGot;
  }
  if (nGot > 0 || bEnd) ctx.ExtendExpiry();
  if (pRecd) *pRecd += nGot;
  return true;
}

// A TLS read hands out at most one record (16 KiB) while the socket may
// already hold many more, decrypted or not: those are taken in the same
// pass, up to the destinations' room. One record per pass would leave
// bytes pending pass after pass, and the wait's pause between two such
// passes would hold a fast TLS source to about 16 KiB a millisecond.
bool TunnelReceive(unsigned long nCapacity, TunnelEndpoint& ep, EnEndpoint i, TunnelContext& ctx,
                   unsigned char* pScratch, unsigned long long* pRecd, TavTermErr& err,
                   CStr& sErr) {
  for (;;) {
    unsigned long long nGot = 0;
    if (!TunnelReceiveOnce(nCapacity, ep, i, ctx, pScratch, &nGot, err, sErr)) return false;
    if (pRecd) *pRecd += nGot;
    if (nGot == 0 || !ep.socket->GetSSLflag() || ep.tlsState != 0 || ep.eofRecd ||
        ctx.IsDraining() || ep.socket->GetReadyToReadBytes() <= 0)
      return true;
    nCapacity = ctx.GetPeerCapacity(i);
    if (nCapacity == 0) return true;
  }
}

// Serves one endpoint after a wait; false ends the relay with the error.
bool ServeEndpoint(TunnelContext& ctx, EnEndpoint i, TavSockEventSet& set, unsigned char* pScratch,
                   unsigned long long* pRecd, unsigned long long* pSent, TavTermErr& err,
                   CStr& sErr) {
  TunnelEndpoint& ep = ctx.Ep(i);
  if (!ep.closedReason.IsEmpty()) return true;
  const int fd = ep.socket->GetSocketDescriptor();
  // A socket in error counts as readable, as select() has it: a read then
  // fails at once with the socket's own error. The wait may see a reset's
  // error before its hang-up, and reading only on the hang-up would leave
  // the bare "select error on socket" in place of "receive: <the reset>".
  const bool bRead = fd >= 0 && (set.CanRead(fd) || set.HaveError(fd));
  const bool bWrite = fd >= 0 && set.CanWrite(fd);
  const bool bSendRetry = (ep.tlsState == 1 && bRead) || (ep.tlsState == 2 && bWrite);
  const bool bRecvRetry = (ep.tlsState == 3 && bRead) || (ep.tlsState == 4 && bWrite);
  const bool bCounted = i != kMirror;
  bool bRan = false, bSkipRecv = bSendRetry;
  // Only a read that wants the socket writable (state 4) must be repeated
  // before anything is written; after one that wants it readable (state 3)
  // the queue may go out first.
  const bool bCanSend = bWrite && (ep.tlsState == 0 || ep.tlsState == 3);
  if (!(bRecvRetry && ep.tlsState == 4) && (bSendRetry || bCanSend)) {
    bRan = true;
    if (!TunnelSend(ep, i, ctx, bCounted ? pSent : nullptr, err, sErr)) {
      ctx.LogEvent(3, "SendError" + ep.label, sErr);
      if (!ctx.HandleSocketError(i, "send", sErr)) return false;
      return true;
    }
    if (ep.tlsState != 0) bSkipRecv = true;
  }
  const bool bReadable = !ep.eofRecd && (ep.pending || bRead) && ctx.GetPeerCapacity(i) > 0;
  if (!bSkipRecv && (bRecvRetry || (!ctx.IsDraining() && ep.tlsState == 0 && bReadable))) {
    bRan = true;
    if (!TunnelReceive(ctx.GetPeerCapacity(i), ep, i, ctx, pScratch, bCounted ? pRecd : nullptr,
                       err, sErr)) {
      ctx.LogEvent(i == kClient ? 2 : 3, "RecvError" + ep.label, sErr);
      return ctx.HandleSocketError(i, "receive", sErr);
    }
  }
  if (!bRan && fd >= 0 && set.HaveError(fd)) {
    err = TavTErr_Network;
    sErr = "select error on socket";
    ctx.LogEvent(2, "SelectError" + ep.label, sErr);
    return ctx.HandleSocketError(i, "TavSockSelect", sErr);
  }
  return true;
}

// Blocks SIGPIPE on this thread for its life (when asked) and takes back
// one that the relay's splices raised before the old mask returns.
class CSigPipeBlock {
 public:
  explicit CSigPipeBlock(bool bOn) : m_bOn(bOn) {
    if (!m_bOn) return;
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
  }
  ~CSigPipeBlock() {
    if (!m_bOn) return;
    if (!sigismember(&m_old, SIGPIPE)) {
      const timespec zero = {0, 0};
      while (sigtimedwait(&m_set, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  CSigPipeBlock(const CSigPipeBlock&) = delete;
  CSigPipeBlock& operator=(const CSigPipeBlock&) = delete;

 private:
  bool m_bOn;
  sigset_t m_set, m_old;
};

// The passes of the relay; false with the error that ended it.
bool RunPasses(TunnelContext& ctx, CTime& tNow, unsigned long long* pRecd,
               unsigned long long* pSent, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  std::vector<unsigned char> scratch(kQueueSize);
  TavSockEventSet set;
  bool bPendingBefore = false;
  ctx.m_expiry = CTime::GetCurrentTime() + CTimeSpan(ctx.m_nSpan);
  for (;;) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) {
      sErr = "User Stop: " + sErr;
      return true;
    }
    if (ctx.IsDraining()) {
      if (ctx.IsDrainComplete()) return true;
    } else {
      if (!ctx.ProcessEOFs(err, sErr)) return false;
      if (ctx.IsDraining()) continue;
      if (ctx.PrimaryEOFComplete()) {
        if (ctx.Takes(kMirror)) {
          ctx.Ep(kMirror).socket->DisconnectNice();
          ctx.Ep(kMirror).closedReason = "primary EOF complete";
        }
        ctx.Ep(kClient).dest &= static_cast<unsigned char>(~(1u << kMirror));
        ctx.Ep(kClient).socket->DisconnectNice();
        ctx.Ep(kServer).socket->DisconnectNice();
        return true;
      }
    }
    if (CTime::GetCurrentTime() >= ctx.m_expiry) return true;
    if (ctx.PrepareEventSet(set) == 0) return true;
    if (ctx.m_bPending && bPendingBefore) usleep(1000);
    bPendingBefore = ctx.m_bPending;
    TavTermErr waitErr;
    CStr sWaitErr;
    if (!TavSockSelect(set, ctx.m_bPending ? 0 : 1000, waitErr, sWaitErr)) {
      if (waitErr != TavTErr_Timeout) {
        err = waitErr;
        sErr = sWaitErr;
        return false;
      }
      if (!ctx.m_bPending) continue;
    }
    tNow = CTime::GetCurrentTime();
    for (EnEndpoint i = 0; i < ctx.Count(); ++i)
      if (!ServeEndpoint(ctx, i, set, scratch.data(), pRecd, pSent, err, sErr)) return false;
  }
}

}  // namespace

bool QzRunSocketTunnel(vSocket& client, vSocket& server, vSocket* pMirror, const CStr& sTag,
                       CTime& tNow, unsigned long long* pRecd, unsigned long long* pSent,
                       ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TunnelContext ctx(sTag, pCallbacks);
  if (!ctx.AttachSocket(kClient, client, "-C", kRelaySpan, err, sErr)) {
    sErr = "client_pipe: " + sErr;
    return false;
  }
  if (!ctx.AttachSocket(kServer, server, "-S", kRelaySpan, err, sErr)) {
    sErr = "server_pipe: " + sErr;
    return false;
  }
  if (pMirror && !ctx.AttachSocket(kMirror, *pMirror, "-M", 40, err, sErr)) {
    sErr = "mirror_pipe: " + sErr;
    return false;
  }
  ctx.Ep(kClient).dest =
      static_cast<unsigned char>((1u << kServer) | (pMirror ? 1u << kMirror : 0));
  ctx.Ep(kServer).dest = 1u << kClient;
  CStr sStarted;
  sStarted.AppendFormat("ClientPipe=%s ServerSock=%s", client.GetDescr().GetRawString(),
                        server.GetDescr().GetRawString());
  ctx.LogEvent(2, "Tunnel Started", sStarted);
  ctx.SetUpSplicing();
  bool bOk;
  {
    CSigPipeBlock block(ctx.Splicing());
    bOk = RunPasses(ctx, tNow, pRecd, pSent, pCallbacks, err, sErr);
  }
  if (ctx.IsDraining()) {
    TunnelEndpoint& ep = ctx.Ep(ctx.m_draining);
    if (ep.closedReason.IsEmpty()) {
      if (ctx.IsDrainComplete())
        ep.socket->DisconnectNice();
      else
        ep.socket->DisconnectSilent();
    }
    if (!bOk && !ep.closedReason.IsEmpty()) return false;  // the draining side failed itself
    err = TavTErr_Network;
    sErr = ctx.m_sDrainReason;
    return false;
  }
  if (!bOk) return false;
  ctx.LogEvent(2, "QzRunSocketTunnel", "ret OK");
  return true;
}
