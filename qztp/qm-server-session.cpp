// qm-server-session.cpp: reference counting and the reset rules of the file
// server's session, user and folder-grant records.
#include "qztp/qm-server-session.h"

int32_t QmUsage::Release() {
  int32_t n = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

int32_t QmStoredTxn::Release() {
  int32_t n = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

int64_t QmStoredTxn::HeldBytes() const {
  return static_cast<int64_t>(Txn.m_sRecvBodyStrA.GetLength()) + Txn.m_sSendBodyStrA.GetLength();
}

QmDirectOrReceiverSession::QmDirectOrReceiverSession() { Empty(); }

QmDirectOrReceiverSession::~QmDirectOrReceiverSession() {
  Empty();
  DropFileSession();
}

int32_t QmDirectOrReceiverSession::Release() {
  int32_t n = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

void QmDirectOrReceiverSession::Empty() {
  PeerAddress.Empty();
  DeviceKey.Empty();
  ClientUser.Empty();
  ClientComputer.Empty();
  LastVerb.Empty();
  LastUri.Empty();
  Fresh = true;
  ReceiverRunning = false;
  IsBrowserSession = false;
  RelaySsl = false;
  SecondsToWait = 179;
  StoredTxns.RemoveAll();
  ChangeStoredBytes(-StoredBytes);
  ReleaseSessionCharge();
  SeqCur = 0;
  SeqFree = 1;
  if (m_pFileSession != nullptr) m_pFileOps->pfnEmpty(m_pFileSession);
  OwnerUser = nullptr;
  LastActivity = 0;
  OpStartTime = 0;
  RelayAttempt = 0;
  BusyCount.store(0, std::memory_order_relaxed);
}

void QmDirectOrReceiverSession::StopAll(const CStr& sReason) {
  if (m_pFileSession != nullptr) m_pFileOps->pfnStopAll(m_pFileSession, sReason);
}

void QmDirectOrReceiverSession::ChangeStoredBytes(int64_t nDelta) {
  StoredBytes += nDelta;
  for (QmUsage* p : {static_cast<QmUsage*>(UserUsage), static_cast<QmUsage*>(ServerUsage)})
    if (p != nullptr) p->StoredBytes.fetch_add(nDelta, std::memory_order_acq_rel);
}

void QmDirectOrReceiverSession::ChargeSession() {
  if (m_bSessionCharged.exchange(true, std::memory_order_acq_rel)) return;
  for (QmUsage* p : {static_cast<QmUsage*>(UserUsage), static_cast<QmUsage*>(ServerUsage)})
    if (p != nullptr) p->Sessions.fetch_add(1, std::memory_order_acq_rel);
}

void QmDirectOrReceiverSession::ReleaseSessionCharge() {
  if (!m_bSessionCharged.exchange(false, std::memory_order_acq_rel)) return;
  for (QmUsage* p : {static_cast<QmUsage*>(UserUsage), static_cast<QmUsage*>(ServerUsage)})
    if (p != nullptr) p->Sessions.fetch_sub(1, std::memory_order_acq_rel);
}

void QmDirectOrReceiverSession::AttachFileSession(QzFileServerSession* p,
                                                  const QmFileSessionOps* pOps) {
  DropFileSession();
  m_pFileSession = p;
  m_pFileOps = p != nullptr ? pOps : nullptr;
}

void QmDirectOrReceiverSession::DropFileSession() {
  if (m_pFileSession != nullptr) m_pFileOps->pfnDelete(m_pFileSession);
  m_pFileSession = nullptr;
  m_pFileOps = nullptr;
}

void QmServerFolderGrants::Empty() {
  TicketKey.Empty();
  Grants.RemoveAll();
  GrantsValid = false;
  GrantsErrKind = TavTErr_Failure;
  GrantsErrText = "Bad Construct";
  ServerTopMode = false;
  DirectTranslation = false;
  HomeStuffed = false;
  GrantsTime = 0;
}

int32_t QmDirectOrReceiverUser::Release() {
  int32_t n = m_nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

bool QmDirectOrReceiverUser::LookupSignedSession(const CStr& sId, int64_t tNow, bool& bValid,
                                                 int64_t nMaxAgeSec) {
  QzCritSecLock hold(UserLock, "LookupSignedSession");
  auto* pEntry = SignedSessions.Lookup(sId);
  if (pEntry == nullptr) return false;
  if (nMaxAgeSec > 0 && tNow - pEntry->m_value.CachedAt >= nMaxAgeSec) {
    SignedSessions.RemoveKey(sId);
    return false;
  }
  bValid = pEntry->m_value.ValidFlag;
  pEntry->m_value.LastUse = tNow;
  return true;
}

void QmDirectOrReceiverUser::CacheSignedSession(const CStr& sId, bool bValid, int64_t tNow) {
  QzCritSecLock hold(UserLock, "CacheSignedSession");
  if (SignedSessions.Lookup(sId) == nullptr &&
      static_cast<int>(SignedSessions.GetCount()) >= kQmMaxSignedSessions) {
    int64_t tOldest = tNow + 86400;
    CStr sOldest;
    bool bFound = false;
    for (__POSITION* pos = SignedSessions.GetStartPosition(); pos != nullptr;) {
      auto* p = SignedSessions.GetNext(pos);
      if (p->m_value.LastUse < tOldest) {
        tOldest = p->m_value.LastUse;
        sOldest = p->m_key;
        bFound = true;
      }
    }
    if (bFound) SignedSessions.RemoveKey(sOldest);
  }
  SignedSessions.SetAt(sId, QzCachedSignedSessionEntry{bValid, tNow, tNow});
}
