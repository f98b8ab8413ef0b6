// qz-seqno.cpp: the sequence check, the taking up of a file verb into the
// session's stored transactions and the finish after it was served (rules:
// qz-seqno.h).
#include "fileserver/qz-seqno.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-server-bounds.h"
#include "fileserver/qz-server-sessions.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

int32_t Working(const QmDirectOrReceiverSession& sess) {
  return sess.FileSession()->m_nWorking.load(std::memory_order_acquire);
}

// 518 with the header that tells the client to wait for the reply.
void SetStillComputing(TavHttpServerTxn& txn, const CStr& sReason) {
  CTavHttpHeaders headers;
  headers.SetOutHeader("progress", "ServerStillComputingResponse");
  txn.SetRespHeader(518, sReason, headers);
}

void SetRefusal500(TavHttpServerTxn& txn, const CStr& sReason) {
  txn.SetRespHeader(500, sReason, CTavHttpHeaders());
}

// The lowest stored sequence number; false when nothing is stored.
bool LowestStored(const QmDirectOrReceiverSession& sess, int32_t& nLowest) {
  nLowest = INT32_MAX;
  for (__POSITION* pos = sess.StoredTxns.GetStartPosition(); pos != nullptr;) {
    int32_t nKey = sess.StoredTxns.GetNextKey(pos);
    if (nKey < nLowest) nLowest = nKey;
  }
  return !sess.StoredTxns.IsEmpty();
}

// The header's value as it may be quoted in a reason: printable, short.
CStr Quotable(const CStr& sValue) {
  constexpr int kMaxQuoted = 32;
  CStr s = sValue.GetLength() > kMaxQuoted ? sValue.Left(kMaxQuoted) + "..." : sValue;
  for (int i = 0; i < s.GetLength(); i++) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if (ch < 0x20 || ch >= 0x7F) s.SetAt(i, '_');
  }
  return s;
}

// Whether the transaction's number is one the rules allow: "x-tav-seqno",
// when present, is a plain decimal number (spaces around it aside) no
// larger than `kQzSeqMaxSeqNo` and equal to `m_nSeqNo`; without the
// header, `m_nSeqNo` is no larger than `kQzSeqMaxSeqNo`. (Numbers below 1
// are refused by the check's step 2.) False, with the number as received
// in `sShown`, otherwise: the request loop keeps the digits before a bad
// character and saturates a number too large, so `m_nSeqNo` alone cannot
// tell.
bool SeqNoAllowed(const TavHttpServerTxn& txn, CStr& sShown) {
  const CTavHttpHeader* pHeader = txn.m_inHeaders.Lookup("x-tav-seqno");
  if (pHeader == nullptr) {
    if (txn.m_nSeqNo <= kQzSeqMaxSeqNo) return true;
    sShown.Format("%d", txn.m_nSeqNo);
    return false;
  }
  CStr sValue = pHeader->m_sValueA;
  sValue.Trim();
  // Ten digits hold every allowed number; more would overflow the sum.
  bool bDigits = !sValue.IsEmpty() && sValue.GetLength() <= 10;
  int64_t nValue = 0;
  for (int i = 0; bDigits && i < sValue.GetLength(); i++) {
    bDigits = sValue[i] >= '0' && sValue[i] <= '9';
    nValue = nValue * 10 + (sValue[i] - '0');
  }
  if (bDigits && nValue <= kQzSeqMaxSeqNo && nValue == txn.m_nSeqNo) return true;
  sShown = Quotable(pHeader->m_sValueA);
  return false;
}

// Removes the entry of `nSeq` (the lowest stored, or the oldest the server
// reclaims) and moves `SeqFree` past it, so that a repeat of it is refused
// rather than run again. Every stored number is at most `kQzSeqMaxSeqNo`,
// so the one past it fits.
void EvictLowest(QmDirectOrReceiverSession& sess, int32_t nSeq) {
  CRefCountingPtr<QmStoredTxn> sp;
  if (!sess.StoredTxns.Lookup(nSeq, sp)) return;
  sess.ChangeStoredBytes(-sp->ChargedBytes);
  sess.StoredTxns.RemoveKey(nSeq);
  if (nSeq < INT32_MAX && nSeq + 1 > sess.SeqFree) sess.SeqFree = nSeq + 1;
}

bool WithinOwnerBounds(const QmDirectOrReceiverSession& sess) {
  TavTermErr err;
  CStr sErr;
  return QzStoredBytesBelowBounds(sess.UserUsage, sess.ServerUsage, err, sErr);
}

// ---------------------------------------------------------------------------
// Room on the server: the stored replies of idle sessions

// The order in which entries are taken up, over every session.
std::atomic<int64_t> s_nStoredOrder{0};

bool ServerAtBound(const QmDirectOrReceiverSession& sess) {
  TavTermErr err;
  CStr sErr;
  return !QzStoredBytesBelowBounds(nullptr, sess.ServerUsage, err, sErr);
}

// No transaction holds the session (a relay receiver's own unit aside) and
// no file verb runs on it. REQUIRES: its `SessionLock` held.
bool IsIdle(const QmDirectOrReceiverSession& sess) {
  const QzFileServerSession* pFiles = sess.FileSession();
  if (pFiles != nullptr && pFiles->m_nWorking.load(std::memory_order_acquire) != 0) return false;
  return sess.BusyCount.load(std::memory_order_acquire) <= (sess.ReceiverRunning ? 1 : 0);
}

// Every registered session but `self`, at the moment of the call. The
// table lock and each user's lock are taken one at a time, never a session
// lock under them; a user whose lock is held at the moment is passed over.
std::vector<CRefCountingPtr<QmDirectOrReceiverSession>> OtherSessions(
    const QmDirectOrReceiverSession& self) {
  std::vector<CRefCountingPtr<QmDirectOrReceiverSession>> sessions;
  TAV::CTavArray<CStr> userIds;
  QzServerUserIds(userIds);
  for (size_t i = 0; i < userIds.GetCount(); i++) {
    CRefCountingPtr<QmDirectOrReceiverUser> spUser = QzFindServerUser(userIds[i]);
    if (!spUser) continue;
    QzCritSecLock hold(spUser->UserLock, "QzSeqReclaim-Users", false);
    if (!hold.TryLock("QzSeqReclaim-Users")) continue;
    for (__POSITION* pos = spUser->Sessions.GetStartPosition(); pos != nullptr;) {
      CRefCountingPtr<QmDirectOrReceiverSession> sp = spUser->Sessions.GetNextValue(pos);
      if (sp && static_cast<QmDirectOrReceiverSession*>(sp) != &self) sessions.push_back(sp);
    }
  }
  return sessions;
}

// One stored reply of another session that the server may take back.
struct CReclaimable {
  int64_t nOrder;
  int32_t nSeq;
  CRefCountingPtr<QmDirectOrReceiverSession> sp;
};

// The replies that idle sessions hold, oldest first. Each session is read
// under its own lock, taken only when that needs no wait (the caller holds
// its own session's lock).
std::vector<CReclaimable> ReclaimableReplies(const QmDirectOrReceiverSession& self) {
  std::vector<CReclaimable> replies;
  for (CRefCountingPtr<QmDirectOrReceiverSession>& sp : OtherSessions(self)) {
    if (sp->SessionLock.IsLocked()) continue;
    QzCritSecLock hold(sp->SessionLock, "QzSeqReclaim-List", false);
    if (!hold.TryLock("QzSeqReclaim-List") || !IsIdle(*sp)) continue;
    for (__POSITION* pos = sp->StoredTxns.GetStartPosition(); pos != nullptr;) {
      const QmStoredTxnMap::CPair* p = sp->StoredTxns.GetNext(pos);
      if (p->m_value->eState == QmStoredTxn::kReplied && p->m_value->ChargedBytes > 0)
        replies.push_back({p->m_value->StoredOrder, p->m_key, sp});
    }
  }
  std::sort(replies.begin(), replies.end(),
            [](const CReclaimable& a, const CReclaimable& b) { return a.nOrder < b.nOrder; });
  return replies;
}

// While the server's stored bytes are at their bound, the oldest stored
// replies of idle sessions, whoever's, go, so that what idle sessions keep
// for resends never locks out a user who is working. A session that turned
// busy meanwhile, or whose lock is held, keeps its replies.
void ReclaimFromIdleSessions(const QmDirectOrReceiverSession& self) {
  if (!ServerAtBound(self)) return;
  for (const CReclaimable& r : ReclaimableReplies(self)) {
    if (!ServerAtBound(self)) return;
    if (r.sp->SessionLock.IsLocked()) continue;
    QzCritSecLock hold(r.sp->SessionLock, "QzSeqReclaim-Evict", false);
    if (!hold.TryLock("QzSeqReclaim-Evict") || !IsIdle(*r.sp)) continue;
    CRefCountingPtr<QmStoredTxn> spEntry;
    if (r.sp->StoredTxns.Lookup(r.nSeq, spEntry) && spEntry->StoredOrder == r.nOrder)
      EvictLowest(*r.sp, r.nSeq);
  }
}

// Whether only the server's bound is reached and the session's user holds
// no stored reply anywhere: such a user is never refused for what others
// store.
bool RefusedOnlyForOthers(const QmDirectOrReceiverSession& sess) {
  TavTermErr err;
  CStr sErr;
  if (!QzStoredBytesBelowBounds(sess.UserUsage, nullptr, err, sErr)) return false;
  const QmUsage* pUser = sess.UserUsage;
  return pUser != nullptr ? pUser->StoredBytes.load(std::memory_order_acquire) == 0
                          : sess.StoredBytes == 0;
}

// The verbs that give back what the session holds are never refused for
// a bound: their replies are small, and refusing them would keep the
// session's files and file system.
bool GivesBack(const CStr& sVerb) {
  return sVerb == "Disconnect" || sVerb == "CloseFile" || sVerb == "CloseFileEx";
}

// Before `nSeq` is taken up: at the server's bound the oldest replies of
// idle sessions go first; then, while the user's or the server's stored
// bytes are at their bound, the session's own entries below `nSeq`, oldest
// first. False, with the refusal in `txn`, when that is not enough.
bool MakeRoomToStore(QmDirectOrReceiverSession& sess, TavHttpServerTxn& txn, int32_t nSeq) {
  ReclaimFromIdleSessions(sess);
  TavTermErr err;
  CStr sErr;
  int32_t nLowest = 0;
  while (!QzStoredBytesBelowBounds(sess.UserUsage, sess.ServerUsage, err, sErr)) {
    if (LowestStored(sess, nLowest) && nLowest < nSeq) {
      EvictLowest(sess, nLowest);
      continue;
    }
    if (GivesBack(txn.m_sVerbA) || RefusedOnlyForOthers(sess)) return true;
    txn.SetRespError(kQzBoundStatus, err, sErr);
    // As for any refused snapshot verb: the session holds no snapshot.
    if (txn.m_sVerbA == "GetVolumeSnapshot" || txn.m_sVerbA == "GetShadowCopy")
      sess.FileSession()->m_bSnapshotVerb = false;
    return false;
  }
  return true;
}

// Step 4 of the check: another file verb of the session is running.
QzSeqCheckResult CheckOtherRunning(QmDirectOrReceiverSession& sess, TavHttpServerTxn& txn,
                                   ICopyCallbacks* pCallbacks, const char*& pszUnlockTag) {
  int32_t nSeq = txn.m_nSeqNo;
  TavTermErr errStop;
  CStr sStop;
  if (pCallbacks != nullptr && pCallbacks->cbShouldStop(errStop, sStop))
    return QzSeqCheckResult::kStopped;
  if (sess.OpStartTime != 0) {
    int64_t nElapsed = CTime::GetCurrentTime().GetTime() - sess.OpStartTime;
    TavWriteFsLogFmtA(pCallbacks, 2,
                      "SKIP forward seq-no: %s: telapsed=%d: %d -> %d: waiting FILEOP to stop",
                      sess.SessionId.GetRawString(), static_cast<int>(nElapsed), sess.SeqCur, nSeq);
    if (nElapsed >= kQzSeqGiveUpSeconds) {
      sess.StopAll("Skip Ahead after 1 hour");
      SetRefusal500(txn, "Server cannot stop file operation, report to support");
      pszUnlockTag = "SendRespError-8";
      return QzSeqCheckResult::kReply;
    }
  }
  CStr sReason;
  sReason.Format("Server is still computing response %d: Skipped forward %d to %d", Working(sess),
                 sess.SeqCur, nSeq);
  SetStillComputing(txn, sReason);
  pszUnlockTag = "SendRespError-9";
  return QzSeqCheckResult::kReply;
}

// The stored copy of `txn`'s request, with the fields the dispatch reads.
void CopyRequest(TavHttpServerTxn& stored, const TavHttpServerTxn& txn) {
  TavSrvTxnCopyRecvToRecv(stored, txn);
  stored.m_sLocalHostPortA = txn.m_sLocalHostPortA;
  stored.m_bSSL = txn.m_bSSL;
  stored.m_bClientSSL = txn.m_bClientSSL;
  stored.m_sMethodA = txn.m_sMethodA;
  stored.m_sUserIdA = txn.m_sUserIdA;
  stored.m_sQueryA = txn.m_sQueryA;
  stored.m_sUserAgentA = txn.m_sUserAgentA;
  stored.m_bRecvBodyDone = txn.m_bRecvBodyDone;
  stored.m_nRecvBytes = txn.m_nRecvBytes;
}

// Steps 1 to 4 of taking up: room in the store, the entry, the session's
// times and the working count.
CRefCountingPtr<QmStoredTxn> TakeUp(QmDirectOrReceiverSession& sess, const TavHttpServerTxn& txn) {
  int32_t nSeq = txn.m_nSeqNo;
  int32_t nLowest = 0;
  while (sess.StoredTxns.GetCount() >= static_cast<uint64_t>(kQzSeqMaxStoredTxns) &&
         LowestStored(sess, nLowest))
    EvictLowest(sess, nLowest);
  sess.SeqCur = nSeq;
  CRefCountingPtr<QmStoredTxn> sp(new QmStoredTxn);
  sp->StoredOrder = s_nStoredOrder.fetch_add(1, std::memory_order_relaxed) + 1;
  CopyRequest(sp->Txn, txn);
  sess.StoredTxns.SetAt(nSeq, sp);
  if (txn.m_sVerbA.IsEqualNoCase("Disconnect")) sess.SecondsToWait = 10;
  int64_t tNow = CTime::GetCurrentTime().GetTime();
  sess.LastActivity = tNow;
  sess.OpStartTime = tNow;
  sess.FileSession()->m_nWorking.fetch_add(1, std::memory_order_acq_rel);
  return sp;
}

// The finish under `SessionLock` after a successful dispatch; the reply to
// send goes into `txn`.
void Finish(QmDirectOrReceiverSession& sess, QmStoredTxn& stored, TavHttpServerTxn& txn,
            ICopyCallbacks* pCallbacks) {
  QzFileServerSession& fs = *sess.FileSession();
  TavHttpServerTxn& reply = stored.Txn;
  if (reply.m_sVerbA == "Disconnect") {
    if (Working(sess) >= 2)
      TavWriteFsLogFmtA(pCallbacks, 2, "Cannot Disconnect Session, it is still working");
    else
      fs.FreeFS();
  }
  bool bSnapshot = reply.m_sVerbA == "GetVolumeSnapshot" || reply.m_sVerbA == "GetShadowCopy";
  if ((bSnapshot && reply.m_nRespStatus >= 400) || reply.m_sVerbA == "Disconnect")
    fs.m_bSnapshotVerb = false;
  reply.Crc32ResponseBody();
  if (fs.m_pFS != nullptr)
    fs.m_pFS->UpdateStats(reply.m_nRecvBytes + reply.m_sSendBodyStrA.GetLength());
  // The request is not needed to answer a repeat; its reply is.
  reply.m_sRecvBodyStrA.Empty();
  stored.eState = QmStoredTxn::kReplied;
  TavSrvTxnCopySendToSend(txn, reply);
}

// Counts the reply of `stored` (when it is still in the store) and keeps
// the bytes bound, the session's and its owners', by letting the oldest
// replies of idle sessions (at the server's bound), then the session's
// oldest other entries go.
void AccountReply(QmDirectOrReceiverSession& sess, QmStoredTxn& stored, int32_t nSeq) {
  CRefCountingPtr<QmStoredTxn> spInMap;
  if (!sess.StoredTxns.Lookup(nSeq, spInMap) || static_cast<QmStoredTxn*>(spInMap) != &stored)
    return;
  stored.ChargedBytes = stored.HeldBytes();
  sess.ChangeStoredBytes(stored.ChargedBytes);
  ReclaimFromIdleSessions(sess);
  int32_t nLowest = 0;
  while (
      (sess.StoredBytes - stored.ChargedBytes > kQzSeqMaxStoredBytes || !WithinOwnerBounds(sess)) &&
      LowestStored(sess, nLowest) && nLowest != nSeq)
    EvictLowest(sess, nLowest);
}

// The entry of `nSeq` that a failed dispatch left without a reply goes
// before `nSeq` is taken up again.
void DropUnanswered(QmDirectOrReceiverSession& sess, int32_t nSeq) {
  CRefCountingPtr<QmStoredTxn> spOld;
  if (!sess.StoredTxns.Lookup(nSeq, spOld)) return;
  sess.ChangeStoredBytes(-spOld->ChargedBytes);
  sess.StoredTxns.RemoveKey(nSeq);
}

}  // namespace

QzSeqCheckResult QzSeqCheckTxn(QmDirectOrReceiverSession& sess, TavHttpServerTxn& txn,
                               bool bJustAccepted, ICopyCallbacks* pCallbacks,
                               const char*& pszUnlockTag) {
  int32_t nSeq = txn.m_nSeqNo;
  pszUnlockTag = nullptr;
  CStr sShown;
  if (!SeqNoAllowed(txn, sShown)) {
    SetRefusal500(txn, "Server cannot find stored transaction (bad sequence number " + sShown +
                           "), report to support");
    pszUnlockTag = "SendRespError-7";
    return QzSeqCheckResult::kReply;
  }
  CRefCountingPtr<QmStoredTxn> spStored;
  if (sess.StoredTxns.Lookup(nSeq, spStored)) {
    if (spStored->eState == QmStoredTxn::kRunning) {
      CStr sReason;
      sReason.Format("Server is still computing response %d", Working(sess));
      SetStillComputing(txn, sReason);
      pszUnlockTag = "SendRespError-6";
      return QzSeqCheckResult::kReply;
    }
    if (spStored->eState == QmStoredTxn::kReplied) {
      TavSrvTxnCopySendToSend(txn, spStored->Txn);
      pszUnlockTag = "SendRespError-7";
      return QzSeqCheckResult::kReply;
    }
  }
  if (nSeq < sess.SeqFree) {
    CStr sReason;
    sReason.Format(
        "Server cannot find stored transaction (deleted already) %d < %d, report to support", nSeq,
        sess.SeqFree);
    SetRefusal500(txn, sReason);
    pszUnlockTag = "SendRespError-7";
    return QzSeqCheckResult::kReply;
  }
  if (static_cast<int64_t>(nSeq) != static_cast<int64_t>(sess.SeqCur) + 1) {
    if (sess.SeqCur == 0 && bJustAccepted)
      TavWriteFsLogFmtA(pCallbacks, 2, "Session Revived: %s: seq-no 0 -> %d",
                        sess.SessionId.GetRawString(), nSeq);
    else
      TavWriteFsLogFmtA(pCallbacks, 2, "SKIP forward: %s: seq-no %d -> %d",
                        sess.SessionId.GetRawString(), sess.SeqCur, nSeq);
  }
  if (Working(sess) != 0) return CheckOtherRunning(sess, txn, pCallbacks, pszUnlockTag);
  return QzSeqCheckResult::kTakeUp;
}

void QzSeqTakeUpUnstored(QmDirectOrReceiverSession& sess, int32_t nSeq) { sess.SeqCur = nSeq; }

bool QzSeqServeFileVerb(QmDirectOrReceiverSession& sess, QzCritSecLock& lock, TavHttpServerTxn& txn,
                        const QzSeqServeFn& fnServe, ICopyCallbacks* pCallbacks, TavTermErr& err,
                        CStr& sErr) {
  int32_t nSeq = txn.m_nSeqNo;
  DropUnanswered(sess, nSeq);
  if (!MakeRoomToStore(sess, txn, nSeq)) {
    lock.Unlock("SendRespError-16");
    return true;
  }
  CRefCountingPtr<QmStoredTxn> sp = TakeUp(sess, txn);
  lock.Unlock("QzProcessOneQztpTxn-ServeQZTP");
  bool bOk = fnServe(sp->Txn, err, sErr);
  lock.Lock("QzMainHttpServer::AfterServerQZTPrequest");
  if (bOk) {
    Finish(sess, *sp, txn, pCallbacks);
    AccountReply(sess, *sp, nSeq);
  } else {
    // Nothing of it is sent again: a repeat runs anew on its own request.
    sp->eState = QmStoredTxn::kNoReply;
    sp->Txn.m_sRecvBodyStrA.Empty();
    sp->Txn.m_sSendBodyStrA.Empty();
  }
  sess.OpStartTime = 0;
  lock.Unlock("QzMainHttpServer::AfterServerQZTPrequest");
  sess.FileSession()->m_nWorking.fetch_sub(1, std::memory_order_acq_rel);
  return bOk;
}
