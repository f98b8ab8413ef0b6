// tav-http-server-auth-tables.cpp: the process-wide Digest nonce table and
// the failed-login table of the server authentication.
//
// Both tables are bounded: an unauthenticated client can make the server
// file a nonce with every request and a failure with every wrong password
// (for a new user id each time), so each table makes room at its limit
// instead of growing. The failure table gives up, in this order, records
// that have nothing left to say (no lock in force, no failure for a long
// time), then the unlocked record whose latest failure is oldest, and a
// locked one only when every record is locked.

#include <atomic>

#include "portable/core/tav-array.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/http/tav-http-server-auth-internal.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

// The failures of one address and user id.
struct QzAuthPairFailures {
  int32_t m_nFailures = 0;     // in the window, before the first lock
  int64_t m_tWindowStart = 0;  // first failure counted in the window
  int32_t m_nLocks = 0;        // locks imposed so far
  int64_t m_tLockedUntil = 0;  // end of the lock in force (or of the last)
  int64_t m_tLastFailure = 0;
};

using CNonceMap = TAV::CTavMap<CStr, TavServDigestAuthSession>;
using CPeerMap = TAV::CTavMap<CStr, QzAuthPairFailures>;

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
// The count of `PeerTable`, kept beside it for the readers of every
// request: with no failure recorded anywhere (the usual state) a good
// login takes no lock shared by all connections.
std::atomic<uint64_t> s_nPeerEntries{0};
// Declared after the lock in a function that changes the table: the count
// is stored before the lock is left.
class CPeerCountMirror {
 public:
  CPeerCountMirror() = default;
  CPeerCountMirror(const CPeerCountMirror&) = delete;
  CPeerCountMirror& operator=(const CPeerCountMirror&) = delete;
  ~CPeerCountMirror() { s_nPeerEntries.store(PeerTable().GetCount(), std::memory_order_release); }
};
QzAutoCriticalSection& PeerGuard() {
  static QzAutoCriticalSection g_auth_failures_guard("g_auth_failures_guard");
  return g_auth_failures_guard;
}

int64_t Now() { return CTime::GetCurrentTime().GetTime(); }

// Guarded by PeerGuard().
QzAuthLockoutLimits& Limits() {
  static QzAuthLockoutLimits g_limits;
  return g_limits;
}

// Address and user id as one key; the id in lower case, so that spelling
// it differently buys no more guesses. The address cannot hold a blank.
CStr PairKey(const CStr& sPeer, const CStr& sUserId) {
  CStr sId = sUserId;
  sId.MakeLower();
  return sPeer + " " + sId;
}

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

bool WindowOpen(const QzAuthPairFailures& rec, int64_t nNow, const QzAuthLockoutLimits& lim) {
  return nNow - rec.m_tWindowStart < lim.m_nWindowSec && nNow >= rec.m_tWindowStart;
}

bool IsLocked(const QzAuthPairFailures& rec, int64_t nNow) { return nNow < rec.m_tLockedUntil; }

// Nothing left to say: no lock in force, and quiet long enough that the
// next failure may start from the beginning.
bool IsSpent(const QzAuthPairFailures& rec, int64_t nNow, const QzAuthLockoutLimits& lim) {
  if (IsLocked(rec, nNow)) return false;
  const int64_t nQuiet = nNow - rec.m_tLastFailure;
  return nQuiet < 0 || nQuiet >= (rec.m_nLocks > 0 ? lim.m_nForgetSec : lim.m_nWindowSec);
}

// The seconds of the lock number nLock (1, 2, ...): the first lock's
// length, doubled with each further lock, at most the longest lock.
int64_t LockSeconds(int32_t nLock, const QzAuthLockoutLimits& lim) {
  int64_t nSec = lim.m_nFirstLockSec;
  for (int32_t i = 1; i < nLock && nSec < lim.m_nMaxLockSec; i++) nSec *= 2;
  return nSec < lim.m_nMaxLockSec ? nSec : lim.m_nMaxLockSec;
}

void MakeRoomForPair(CPeerMap& map, int64_t nNow, const QzAuthLockoutLimits& lim) {
  TAV::CTavArray<CStr> spent;
  const CPeerMap::CPair* pOldestFree = nullptr;
  const CPeerMap::CPair* pOldest = nullptr;
  for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
    const CPeerMap::CPair* pPair = map.GetNext(pos);
    const QzAuthPairFailures& rec = pPair->m_value;
    if (IsSpent(rec, nNow, lim)) spent.Add(pPair->m_key);
    if (pOldest == nullptr || rec.m_tLastFailure < pOldest->m_value.m_tLastFailure) pOldest = pPair;
    if (!IsLocked(rec, nNow) &&
        (pOldestFree == nullptr || rec.m_tLastFailure < pOldestFree->m_value.m_tLastFailure))
      pOldestFree = pPair;
  }
  if (spent.GetCount() == 0 && pOldestFree != nullptr) spent.Add(pOldestFree->m_key);
  if (spent.GetCount() == 0 && pOldest != nullptr) spent.Add(pOldest->m_key);
  for (int i = 0; i < static_cast<int>(spent.GetCount()); i++) map.RemoveKey(spent[i]);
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

QzAuthLockoutLimits QzAuthGetLockoutLimits() {
  QzCritSecLock lock(PeerGuard(), "QzAuthGetLockoutLimits");
  return Limits();
}

void QzAuthSetLockoutLimits(const QzAuthLockoutLimits& limits) {
  QzCritSecLock lock(PeerGuard(), "QzAuthSetLockoutLimits");
  CPeerCountMirror mirror;
  Limits() = limits;
  PeerTable().RemoveAll();
}

int QzAuthLockoutEntryCount() {
  QzCritSecLock lock(PeerGuard(), "QzAuthLockoutEntryCount");
  return static_cast<int>(PeerTable().GetCount());
}

bool QzAuthPairLocked(const CStr& sPeer, const CStr& sUserId, int64_t& nRetryAfter) {
  nRetryAfter = 0;
  if (sPeer.IsEmpty() || s_nPeerEntries.load(std::memory_order_acquire) == 0) return false;
  QzCritSecLock lock(PeerGuard(), "QzAuthPairLocked");
  CPeerCountMirror mirror;
  CPeerMap& map = PeerTable();
  if (map.GetCount() == 0) return false;
  const CStr sKey = PairKey(sPeer, sUserId);
  const CPeerMap::CPair* pPair = map.Lookup(sKey);
  if (pPair == nullptr) return false;
  const int64_t nNow = Now();
  if (!IsLocked(pPair->m_value, nNow)) {
    if (IsSpent(pPair->m_value, nNow, Limits())) map.RemoveKey(sKey);
    return false;
  }
  nRetryAfter = pPair->m_value.m_tLockedUntil - nNow;
  return true;
}

void QzAuthNoteFailure(const CStr& sPeer, const CStr& sUserId) {
  if (sPeer.IsEmpty()) return;
  QzCritSecLock lock(PeerGuard(), "QzAuthNoteFailure");
  CPeerCountMirror mirror;
  CPeerMap& map = PeerTable();
  const QzAuthLockoutLimits& lim = Limits();
  const int64_t nNow = Now();
  const CStr sKey = PairKey(sPeer, sUserId);
  CPeerMap::CPair* pPair = map.Lookup(sKey);
  if (pPair != nullptr && IsSpent(pPair->m_value, nNow, lim)) {
    map.RemoveKey(sKey);
    pPair = nullptr;
  }
  if (pPair == nullptr && map.GetCount() >= static_cast<uint64_t>(lim.m_nMaxEntries))
    MakeRoomForPair(map, nNow, lim);
  QzAuthPairFailures& rec = pPair != nullptr ? pPair->m_value : map[sKey];
  rec.m_tLastFailure = nNow;
  if (rec.m_nLocks > 0) {
    // Once locked, every further failure locks again, each time longer.
    rec.m_nLocks++;
    rec.m_tLockedUntil = nNow + LockSeconds(rec.m_nLocks, lim);
    return;
  }
  if (pPair == nullptr || !WindowOpen(rec, nNow, lim)) {
    rec.m_nFailures = 0;
    rec.m_tWindowStart = nNow;
  }
  if (++rec.m_nFailures < lim.m_nMaxFailures) return;
  rec.m_nLocks = 1;
  rec.m_tLockedUntil = nNow + LockSeconds(1, lim);
}

void QzAuthNoteSuccess(const CStr& sPeer, const CStr& sUserId) {
  if (sPeer.IsEmpty() || s_nPeerEntries.load(std::memory_order_acquire) == 0) return;
  QzCritSecLock lock(PeerGuard(), "QzAuthNoteSuccess");
  CPeerCountMirror mirror;
  CPeerMap& map = PeerTable();
  if (map.GetCount() > 0) map.RemoveKey(PairKey(sPeer, sUserId));
}
