// tav-http-server-auth-tables.cpp: the process-wide Digest nonce table and
// the failed-login table of the server authentication.
//
// Both tables are bounded: an unauthenticated client can make the server
// file a nonce with every request and a failure with every wrong password,
// so each table makes room at its limit instead of growing.

#include "portable/core/tav-array.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/http/tav-http-server-auth-internal.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

struct QzAuthPeerFailures {
  int32_t m_nFailures = 0;
  int64_t m_tWindowStart = 0;
};

using CNonceMap = TAV::CTavMap<CStr, TavServDigestAuthSession>;
using CPeerMap = TAV::CTavMap<CStr, QzAuthPeerFailures>;

// Built on first use, so that no other unit's static initialisation can
// meet them unconstructed.
CNonceMap& NonceTable() {
  static CNonceMap g_auth_entries(17, 0.75f, 0.25f, 2.25f, 10);
  return g_auth_entries;
}
QzAutoCriticalSection& NonceGuard() {
  static QzAutoCriticalSection g_auth_entries_guard("g_auth_entries_guard");
  return g_auth_entries_guard;
}
CPeerMap& PeerTable() {
  static CPeerMap g_auth_failures(17, 0.75f, 0.25f, 2.25f, 10);
  return g_auth_failures;
}
QzAutoCriticalSection& PeerGuard() {
  static QzAutoCriticalSection g_auth_failures_guard("g_auth_failures_guard");
  return g_auth_failures_guard;
}

int64_t Now() { return CTime::GetCurrentTime().GetTime(); }

// Keys are gathered first: removing while walking could rehash the map
// under the walk.
void SweepExpiredNonces(CNonceMap& map, int64_t nNow) {
  TAV::CTavArray<CStr> expired;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const CNonceMap::CPair* pPair = map.GetNext(pos);
    if (pPair->m_value.m_tExpires.GetTime() <= nNow) expired.Add(pPair->m_key);
  }
  for (int i = 0; i < static_cast<int>(expired.GetCount()); i++) map.RemoveKey(expired[i]);
}

void RemoveSoonestNonce(CNonceMap& map) {
  const CNonceMap::CPair* pSoonest = nullptr;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const CNonceMap::CPair* pPair = map.GetNext(pos);
    if (pSoonest == nullptr || pPair->m_value.m_tExpires < pSoonest->m_value.m_tExpires)
      pSoonest = pPair;
  }
  if (pSoonest != nullptr) map.RemoveKey(CStr(pSoonest->m_key));
}

bool WindowOpen(const QzAuthPeerFailures& rec, int64_t nNow) {
  return nNow - rec.m_tWindowStart < kQzAuthFailureWindowSec && nNow >= rec.m_tWindowStart;
}

void MakeRoomForPeer(CPeerMap& map, int64_t nNow) {
  TAV::CTavArray<CStr> ended;
  const CPeerMap::CPair* pOldest = nullptr;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const CPeerMap::CPair* pPair = map.GetNext(pos);
    if (!WindowOpen(pPair->m_value, nNow)) ended.Add(pPair->m_key);
    if (pOldest == nullptr || pPair->m_value.m_tWindowStart < pOldest->m_value.m_tWindowStart)
      pOldest = pPair;
  }
  if (ended.GetCount() == 0 && pOldest != nullptr) ended.Add(pOldest->m_key);
  for (int i = 0; i < static_cast<int>(ended.GetCount()); i++) map.RemoveKey(ended[i]);
}

}  // namespace

QzNonceState QzDigestTableCheck(const CStr& sNonce, int64_t nNc, bool bClaim, CStr& sOpaque) {
  QzCritSecLock lock(NonceGuard(), "QzServAuthSession::ParseCheckServerAuth");
  CNonceMap& map = NonceTable();
  SweepExpiredNonces(map, Now());
  CNonceMap::CPair* pPair = map.Lookup(sNonce);
  if (pPair == nullptr) return QzNonceState::Missing;
  sOpaque = pPair->m_value.m_sOpaqueA;
  if (nNc < pPair->m_value.m_nNextNc) return QzNonceState::Replayed;
  if (bClaim) pPair->m_value.m_nNextNc = nNc + 1;
  return QzNonceState::Good;
}

void QzDigestTableInsert(const TavServDigestAuthSession& entry) {
  QzCritSecLock lock(NonceGuard(), "QzServAuthSession::GenerateServerAuth");
  CNonceMap& map = NonceTable();
  if (map.GetCount() >= static_cast<uint64_t>(kQzDigestMaxNonceEntries)) {
    SweepExpiredNonces(map, Now());
    if (map.GetCount() >= static_cast<uint64_t>(kQzDigestMaxNonceEntries)) RemoveSoonestNonce(map);
  }
  map.SetAt(entry.m_sNonceA, entry);
}

bool QzAuthPeerBlocked(const CStr& sPeer, int64_t& nRetryAfter) {
  nRetryAfter = 0;
  if (sPeer.IsEmpty()) return false;
  QzCritSecLock lock(PeerGuard(), "QzAuthPeerBlocked");
  CPeerMap& map = PeerTable();
  const CPeerMap::CPair* pPair = map.Lookup(sPeer);
  if (pPair == nullptr) return false;
  const int64_t nNow = Now();
  if (!WindowOpen(pPair->m_value, nNow)) {
    map.RemoveKey(sPeer);
    return false;
  }
  if (pPair->m_value.m_nFailures < kQzAuthMaxFailuresPerPeer) return false;
  nRetryAfter = pPair->m_value.m_tWindowStart + kQzAuthFailureWindowSec - nNow;
  if (nRetryAfter < 1) nRetryAfter = 1;
  return true;
}

void QzAuthNoteFailure(const CStr& sPeer) {
  if (sPeer.IsEmpty()) return;
  QzCritSecLock lock(PeerGuard(), "QzAuthNoteFailure");
  CPeerMap& map = PeerTable();
  const int64_t nNow = Now();
  CPeerMap::CPair* pPair = map.Lookup(sPeer);
  if (pPair == nullptr && map.GetCount() >= static_cast<uint64_t>(kQzAuthMaxPeerEntries))
    MakeRoomForPeer(map, nNow);
  QzAuthPeerFailures& rec = pPair != nullptr ? pPair->m_value : map[sPeer];
  if (pPair == nullptr || !WindowOpen(rec, nNow)) {
    rec.m_nFailures = 0;
    rec.m_tWindowStart = nNow;
  }
  rec.m_nFailures++;
}
