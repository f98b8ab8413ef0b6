// tav-socket-wait.cpp: the two waits of a stream socket that stand on the
// event set and poll of tav-sock-event.h: the wait of one socket that a
// wake-up event can interrupt (the transfer protocol's multiplexed mode
// waits with it), and the relay wait between two sockets.
//
// Both look at the buffered bytes first, so a reader that still has data
// never enters the kernel; the event wait of a peek that needs more than
// the buffer holds (`SelectForMoreWithEvent`) looks at the TLS layer's
// bytes only. A connection with a TLS writer of its own is writable while
// the writer has room (its room descriptor is polled instead). The event wait goes in slices of 2
// seconds so that a stop request is noticed within one slice even when nothing happens on the
// socket or the event.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "portable/net/tav-sock-event.h"
#include "portable/net/tav-socket-internal.h"
#include "portable/net/tav-socket.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kSliceMs = 2000;

bool Fail(TavTermErr& err, CStr& sErr, TavErrType e, const char* pszText) {
  err = e;
  sErr = pszText;
  return false;
}

// Seconds as the poll's milliseconds: computed in 64 bits, since a long
// time-out times 1000 overflows an int (and could wrap to "look only" or to
// "no limit"), and capped at the longest wait poll takes (about 24 days).
// A negative time-out stays negative: no limit.
int TimeoutSecToMs(int nTimeoutSec) {
  if (nTimeoutSec < 0) return -1;
  return static_cast<int>(std::min<int64_t>(int64_t{nTimeoutSec} * 1000, INT_MAX));
}

}  // namespace

bool vSocket::SelectWithEvent(bool bWantRead, bool bWantWrite, bool& bCanRead, bool& bCanWrite,
                              CSocketEvent* pEvent, TavTermErr& err, CStr& sErr) {
  return SelectWithEvent(bWantRead, bWantWrite, bCanRead, bCanWrite, pEvent, -1, err, sErr);
}

bool vSocket::SelectWithEvent(bool bWantRead, bool bWantWrite, bool& bCanRead, bool& bCanWrite,
                              CSocketEvent* pEvent, int nTimeoutMs, TavTermErr& err, CStr& sErr) {
  return WaitWithEvent(true, bWantRead, bWantWrite, bCanRead, bCanWrite, pEvent, nTimeoutMs, err,
                       sErr);
}

bool vSocket::SelectForMoreWithEvent(bool bWantRead, bool bWantWrite, bool& bCanRead,
                                     bool& bCanWrite, CSocketEvent* pEvent, int nTimeoutMs,
                                     TavTermErr& err, CStr& sErr) {
  return WaitWithEvent(false, bWantRead, bWantWrite, bCanRead, bCanWrite, pEvent, nTimeoutMs, err,
                       sErr);
}

bool vSocket::WaitWithEvent(bool bBufferCounts, bool bWantRead, bool bWantWrite, bool& bCanRead,
                            bool& bCanWrite, CSocketEvent* pEvent, int nTimeoutMs, TavTermErr& err,
                            CStr& sErr) {
  bCanRead = bCanWrite = false;
  if (!bWantRead && !bWantWrite && pEvent == nullptr)
    return Fail(err, sErr, TavTErr_Failure,
                "Wrong select with want read and want write both false");
  // poll() skips negative descriptors: without this the wait would only
  // ever end through the event.
  if (m_sock < 0) return Fail(err, sErr, TavTErr_Failure, "cannot select: socket is not connected");
  const int64_t nEnd = nTimeoutMs < 0 ? -1 : TavSockNowMs() + nTimeoutMs;
  TavSockEventSet set;
  for (;;) {
    if (AskStop(err, sErr)) return false;
    if (bWantRead && (bBufferCounts ? GetReadyToReadBytes() > 0 : TlsHoldsBytes())) {
      bCanRead = true;
      return true;
    }
    // Through a writer of the connection's own, writable means room in its
    // queue, which its room descriptor signals.
    bool bRoomRead = false;
    const int nSendFd = bWantWrite ? SendWaitFd(bRoomRead) : m_sock;
    if (bWantWrite && nSendFd == -1) {
      bCanWrite = true;
      return true;
    }
    set.Clear();
    if (bWantRead) set.SetWantRead(m_sock);
    if (bWantWrite && bRoomRead) set.SetWantRead(nSendFd);
    if (bWantWrite && !bRoomRead) set.SetWantWrite(m_sock);
    set.SetWantError(m_sock);
    if (pEvent != nullptr) {
      set.SetWantRead(pEvent->WaitSocket());
      set.SetWantError(pEvent->WaitSocket());
    }
    int nSlice = kSliceMs;
    if (nEnd >= 0) nSlice = static_cast<int>(std::clamp<int64_t>(nEnd - TavSockNowMs(), 0, nSlice));
    const bool bOk = TavSockSelect(set, nSlice, err, sErr);
    if (AskStop(err, sErr)) return false;
    if (!bOk) {
      if (err != TavTErr_Timeout) return false;
      if (nEnd >= 0 && TavSockNowMs() >= nEnd) return false;  // kind 15, "timeout"
      continue;
    }
    if (pEvent != nullptr) {
      if (set.HaveError(pEvent->WaitSocket()))
        return Fail(err, sErr, TavTErr_Network, "error on pEvent socket");
      if (set.CanRead(pEvent->WaitSocket())) {
        err = TavTErr_None;
        sErr.Empty();
        return true;
      }
    }
    if (set.HaveError(m_sock)) {
      SetupSockError("SelectSock error", "socket error", err, sErr);
      return false;
    }
    bCanRead = bWantRead && set.CanRead(m_sock);
    bCanWrite = bWantWrite && (bRoomRead ? set.CanRead(nSendFd) : set.CanWrite(m_sock));
    return true;
  }
}

bool vSocket::Select2ReadWrite(vSocket& client, vSocket& server, const bool* pWant, int nTimeoutSec,
                               bool* pReady, ICopyCallbacks* pCallbacks, TavTermErr& err,
                               CStr& sErr) {
  std::fill(pReady, pReady + 4, false);
  if (!client.IsSockConnected())
    return Fail(err, sErr, TavTErr_Failure, "cannot select: socket_client is not connected");
  if (!server.IsSockConnected())
    return Fail(err, sErr, TavTErr_Failure, "cannot select: socket_server is not connected");
  if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
  if (pWant[0] && client.GetReadyToReadBytes() > 0) pReady[0] = true;
  if (pWant[2] && server.GetReadyToReadBytes() > 0) pReady[2] = true;
  if (pReady[0] || pReady[2]) return true;
  TavSockEventSet set;
  const int sd[2] = {client.m_sock, server.m_sock};
  for (int i = 0; i < 2; i++) {
    if (pWant[2 * i]) set.SetWantRead(sd[i]);
    if (pWant[2 * i + 1]) set.SetWantWrite(sd[i]);
    set.SetWantError(sd[i]);
  }
  if (!TavSockSelect(set, TimeoutSecToMs(nTimeoutSec), err, sErr)) return err == TavTErr_Timeout;
  if (set.HaveError(sd[0])) {
    client.SetupSockError("Select2ReadWrite socket_client error", "select error", err, sErr);
    return false;
  }
  if (set.HaveError(sd[1])) {
    server.SetupSockError("Select2ReadWrite socket_server error", "select error", err, sErr);
    return false;
  }
  for (int i = 0; i < 2; i++) {
    pReady[2 * i] = pWant[2 * i] && set.CanRead(sd[i]);
    pReady[2 * i + 1] = pWant[2 * i + 1] && set.CanWrite(sd[i]);
  }
  return true;
}
