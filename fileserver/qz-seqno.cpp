// qz-seqno.cpp: the sequence check, the taking up of a file verb into the
// session's stored transactions and the finish after it was served (rules:
// qz-seqno.h).
#include "fileserver/qz-seqno.h"

#include <climits>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-server-bounds.h"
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

// Removes the entry of `nSeq`, the lowest stored, and moves `SeqFree` past
// it, so that a repeat of it is refused rather than run again. Every
// stored number is at most `kQzSeqMaxSeqNo`, so the one past it fits.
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

// The verbs that give back what the session holds are never refused for
// a bound: their replies are small, and refusing them would keep the
// session's files and file system.
bool GivesBack(const CStr& sVerb) {
  return sVerb == "Disconnect" || sVerb == "CloseFile" || sVerb == "CloseFileEx";
}

// Before `nSeq` is taken up: while the user's or the server's stored bytes
// are at their bound, the session's own entries below `nSeq` go, oldest
// first. False, with the refusal in `txn`, when that is not enough.
bool MakeRoomToStore(QmDirectOrReceiverSession& sess, TavHttpServerTxn& txn, int32_t nSeq) {
  TavTermErr err;
  CStr sErr;
  int32_t nLowest = 0;
  while (!QzStoredBytesBelowBounds(sess.UserUsage, sess.ServerUsage, err, sErr)) {
    if (LowestStored(sess, nLowest) && nLowest < nSeq) {
      EvictLowest(sess, nLowest);
      continue;
    }
    if (GivesBack(txn.m_sVerbA)) return true;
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
// other entries go.
void AccountReply(QmDirectOrReceiverSession& sess, QmStoredTxn& stored, int32_t nSeq) {
  CRefCountingPtr<QmStoredTxn> spInMap;
  if (!sess.StoredTxns.Lookup(nSeq, spInMap) || static_cast<QmStoredTxn*>(spInMap) != &stored)
    return;
  stored.ChargedBytes = stored.HeldBytes();
  sess.ChangeStoredBytes(stored.ChargedBytes);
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
