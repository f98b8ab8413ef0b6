// qztp-multiplex.h: multiplexed use of QZTP transports: a worker that
// pipelines requests on a non-blocking socket waits for its next answer,
// for its pending output to drain, or for a wake event, without blocking
// in a read; and one thread waits on the answers of several transports.
//
// A transport enters multiplexed mode with `StartMultiplexing` once it is
// connected (a first synchronous transaction connects it). Requests then
// go out with `QztpReqStoreSend`, which writes what the kernel takes and
// keeps the rest in the socket's send buffer. An answer is collected with
// `QztpRspRecvStore` only after a wait has reported it whole in the
// receive buffer, so that the ordinary readers never wait on the
// non-blocking socket.
//
//   t.StartMultiplexing(false, err, sErr);
//   t.QztpReqStoreSend(txn, "ReadBufPosn", "", err, sErr);
//   bool bFlushed, bReady;  int64_t nLen;
//   for (;;) {
//     if (!t.Multiplexing(true, true, bFlushed, bReady, &wake, false, pCb, nLen, err, sErr))
//       return false;            // kind 4: reconnect; the transport already
//                                // marked its unanswered requests to go again
//     if (bReady) break;         // t.QztpRspRecvStore(answer, err, sErr)
//     if (!bFlushed) ... the wake event fired: take the new work, wake.Reset(...)
//   }
//
// `Multiplexing` is the step of one transport (`QztpTransport`,
// qztp-transport.h). `QztpMultiplexWait` below waits on several at once.
//
// Limits: a wait that expects an answer, or holds unsent requests, gives
// up when nothing moves on the socket for the socket's receive (or send)
// time-out, as a blocking read or write would: kind 4, "Cannot select:
// [multiplexed wait <host>:<port>]: Time out". (`QztpMultiplexWait` is
// bounded by its own time-out instead.) A wait that expects nothing ends only on the
// wake event or a stop request of the callbacks (asked every 2 seconds).
//
// After a network failure (kind 4) the transport is left as its state
// machine leaves it after a lost connection: disconnected, with every
// unanswered request marked to be sent again, so that `QztpRspRecvStore`
// reconnects, sends it again under its own sequence number (the computer
// answers a repeat from its store instead of running it twice) and hands
// out its one answer; a worker that prefers to drop its queue calls
// `RemoveTxnsDisconnect(true)`. The connection's new socket is blocking:
// call `StartMultiplexing` again.
//
// Errors: kind 6 "cannot multiplexing: socket should be in non blocking
// mode" (and a soft assertion) when the transport is not in multiplexed
// mode; the peek's and the wait's failures prefixed "Cannot select: ",
// the flush's "Cannot NonBlockFlush: "; the callbacks' stop.
//
// Thread-safety: each transport belongs to the thread that waits on it;
// only the wake event may be signalled from another thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-sock-event.h"
#include "qztp/qztp-transport.h"

// One transport of `QztpMultiplexWait`.
struct QztpMultiplexSlot {
  QztpTransport* m_pTransport = nullptr;  // in multiplexed mode; not owned
  bool m_bWaitAnswer = false;             // in: an answer is awaited on it
  bool m_bAnswerReady = false;            // out: its next answer is whole in the buffer
  int64_t m_nAnswerLength = 0;            // out: that answer's size in bytes
};

// Waits until the next answer of at least one slot that awaits one is
// whole in its transport's receive buffer, or `pWake` (may be null) is
// signalled, at most `nTimeoutMs` milliseconds (0: only look). Unsent
// requests of every slot are written as their sockets take them, also for
// slots that await nothing. Returns true with `m_bAnswerReady` and
// `m_nAnswerLength` set on every slot whose answer is ready (collect each
// with its transport's `QztpRspRecvStore`), or with none set when the
// event fired (not reset here). False: `nFailed` names the slot whose
// transport failed (not in multiplexed mode, its peek, flush or socket;
// texts as for `Multiplexing`; a kind 4 failure leaves that transport as
// described above) and the other slots are untouched; `nFailed` -1 for
// kind 6 "bad timeout %d" (negative), kind 15 "timeout", kind 4 "error on
// pEvent socket", the poll's failure or a stop of `pCallbacks`. The
// callbacks are given to every slot's socket.
bool QztpMultiplexWait(QztpMultiplexSlot* pSlots, int nCount, CSocketEvent* pWake, int nTimeoutMs,
                       ICopyCallbacks* pCallbacks, int& nFailed, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
