// qz-seqno.h: sequence numbers and stored replies of a session's QZTP
// transactions.
//
// A QZTP client numbers the transactions of a session 1, 2, 3 ... in
// "x-tav-seqno", may send several before the first is answered, over
// several connections, and sends one again when its connection broke before
// the reply came. The server keeps the session's last file verbs with their
// replies (`QmDirectOrReceiverSession::StoredTxns`) so that a repeated
// transaction never runs its file operation twice.
//
// The check (`QzSeqCheckTxn`, with `SessionLock` held), for sequence number
// `seq`:
//  0. a number the rules do not allow: "x-tav-seqno" that is not a plain
//     decimal number (a sign, a bad character, no digits) or is above
//     `kQzSeqMaxSeqNo` (so one that the request loop saturated or cut
//     short): 500, "Server cannot find stored transaction (bad sequence
//     number <the value as received>), report to support"; numbers below
//     1 get the answer of step 2;
//  1. `seq` is stored: with its reply, that reply is sent again, whatever
//     its place among the stored ones; still running, 518 with the header
//     "progress": "ServerStillComputingResponse". (A stored copy whose verb
//     ended without a sendable reply counts as not stored.)
//  2. `seq` below `SeqFree` (its entry is gone): 500, "Server cannot find
//     stored transaction (deleted already) %d < %d, report to support".
//  3. `seq` other than `SeqCur` + 1 is a revived session or a skip forward
//     (or a gap being filled): logged, then as below.
//  4. another verb of the session is running: 518 (or, after 3600 seconds,
//     the running one is asked to stop and this one gets 500 "Server cannot
//     stop file operation, report to support"); a stop request of the
//     callbacks ends the transaction without a reply.
//  5. otherwise the transaction is taken up.
// Taking up a file verb (`QzSeqServeFileVerb`) stores a copy of the request
// under `seq`, serves the verb on it without the lock, and keeps the reply
// there; the reply to send is copied into the caller's transaction under
// the lock, so a stored copy is never sent or changed outside it.
//
// Bounds: at most `kQzSeqMaxStoredTxns` entries and, of stored replies,
// about `kQzSeqMaxStoredBytes` per session; the oldest go first and
// `SeqFree` moves past them (so a repeat of one of them gets the 500 of
// step 2, never a second run). The entry just served always stays. The
// request body of a stored copy is dropped once its verb is served. Every
// entry goes with the session record (`Empty`, or its last reference).
// The stored bytes also count for the session's user and the server
// (`QmDirectOrReceiverSession::ChangeStoredBytes`, bounds in
// qz-server-bounds.h). At the server's bound the oldest stored replies of
// idle sessions go first, whichever user's (idle: no transaction holds
// the session but a relay receiver, no file verb runs; entries in the
// order they were taken up, `QmStoredTxn::StoredOrder`), so that what idle
// sessions keep for resends never locks out a user who works. Then, while
// the user's or the server's bound is reached, a session that takes up a
// file verb lets its own entries below the new number go, oldest first,
// and one that stores a reply lets its other entries go. A file verb that
// still finds a bound reached is refused unrun (503, kind `kQzErrBound`,
// "stored replies of this user reached their bound of N bytes" or "... on
// this server ..."), and nothing is stored for it, with two exceptions:
// the verbs that give back what a session holds ("Disconnect",
// "CloseFile", "CloseFileEx"), and a user who holds no stored reply at
// all, which is never refused for what others store (the server's bound is
// passed by at most one reply per such user, which its next verb gives
// back first).
//
// Arithmetic: every number taken up is at most `kQzSeqMaxSeqNo`, so
// `seq` + 1 and `SeqFree` always fit in 32 bits.
//
// Thread-safety: every function here REQUIRES the session's `SessionLock`
// held through the `QzCritSecLock` it is given (or, for the check, by the
// caller); the working count of the file-server session is changed
// atomically. Under it, the taking back of idle sessions' replies takes
// the registry's table lock (qz-server-sessions.h; every holder holds it
// alone), then each user's `UserLock` and each other session's
// `SessionLock` one at a time and only when that needs no wait
// (`TryLock`), so two sessions doing so at once never wait for each other.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/sys/tav-lock.h"
#include "qztp/qm-server-session.h"

// The largest sequence number taken up: one below the type's largest, so
// that the number after it is one too.
inline constexpr int32_t kQzSeqMaxSeqNo = INT32_MAX - 1;
// Stored transactions per session.
inline constexpr int kQzSeqMaxStoredTxns = 12;
// Stored reply bytes per session kept beside the entry just served.
inline constexpr int64_t kQzSeqMaxStoredBytes = 16 * 1024 * 1024;
// Seconds after which a running file operation is given up.
inline constexpr int64_t kQzSeqGiveUpSeconds = 3600;

enum class QzSeqCheckResult {
  kTakeUp,   // go on: take the transaction up
  kReply,    // `txn` holds the reply: release `SessionLock` with the tag, then send it
  kStopped,  // a stop was requested: end the transaction (true) without a reply
};

// The sequence check of `txn` (its `m_nSeqNo`) against `sess`.
// `bJustAccepted`: the transaction is the first of a session that was just
// accepted (a revived session is logged as such). `pszUnlockTag` receives
// the holder tag with which the caller releases `SessionLock` before it
// sends a `kReply`. REQUIRES: `SessionLock` held; `sess` has a file-server
// session.
QzSeqCheckResult QzSeqCheckTxn(QmDirectOrReceiverSession& sess, TavHttpServerTxn& txn,
                               bool bJustAccepted, ICopyCallbacks* pCallbacks,
                               const char*& pszUnlockTag);

// For "Connect", the tunnel verbs and "NewCloneSession", which are taken
// up without being stored: `SeqCur` := `seq`. REQUIRES: `SessionLock` held.
void QzSeqTakeUpUnstored(QmDirectOrReceiverSession& sess, int32_t nSeq);

// Serves one file verb on a stored copy: runs `fnServe` on it and leaves
// the reply in it (the file-server session's `ServeQZTPrequest`).
using QzSeqServeFn =
    std::function<bool(TavHttpServerTxn& stored, TavTermErr& err, TAV::CStringT<char>& sErr)>;

// Takes up the file verb of `txn` after a `kTakeUp` check (`SessionLock`
// held from the check on, never released in between), serves it with
// `fnServe` with `SessionLock` released, then finishes under it
// ("Disconnect" drops the session's file system unless another verb runs;
// a refused snapshot verb and "Disconnect" clear the snapshot mark; the
// reply gets its CRC-32 header; the file system's statistics count the
// bytes). `lock` holds `SessionLock` on entry and is released on return.
// Log lines go to `pCallbacks` (may be null).
// True: `txn` holds the reply to send (the refusal of a stored-bytes
// bound, when one is reached, without `fnServe` run). False: `fnServe`
// failed (its `err` and `sErr`); the stored copy keeps no sendable reply,
// so a repeat runs again.
bool QzSeqServeFileVerb(QmDirectOrReceiverSession& sess, QzCritSecLock& lock, TavHttpServerTxn& txn,
                        const QzSeqServeFn& fnServe, ICopyCallbacks* pCallbacks, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
