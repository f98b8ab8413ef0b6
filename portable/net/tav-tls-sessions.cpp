// tav-tls-sessions.cpp: the per-context client session stores.
#include "portable/net/tav-tls-sessions.h"

#include "portable/core/tav-base.h"

namespace {

// The stores of the process, one per TLS context, keyed by pointer value.
TAV::CTavMap<SSL_CTX*, TavSSLSessionStore>& SessionCache() {
  static TAV::CTavMap<SSL_CTX*, TavSSLSessionStore> s_cache;
  return s_cache;
}

}  // namespace

SSL_SESSION* TavSSLSessionStore::GetSession(const TAV::CStringT<char>& sKey) {
  auto* pPair = m_sessions.Lookup(sKey);
  if (pPair == nullptr) return nullptr;
  TAV_ASSERT(pPair->m_value);
  return pPair->m_value;
}

void TavSSLSessionStore::AddReplaceSession(const TAV::CStringT<char>& sKey, SSL_SESSION* pSession) {
  if (auto* pPair = m_sessions.Lookup(sKey)) {
    SSL_SESSION* pPrevSession = pPair->m_value;
    TAV_ASSERT(pPrevSession);
    // Also when the caller hands the same session again: it passed a new
    // reference, so the old one is the one to drop.
    SSL_SESSION_free(pPrevSession);
    pPair->m_value = pSession;
    __POSITION* sess_pos = m_age.Find(sKey);
    TAV_ASSERT(sess_pos);
    if (sess_pos != nullptr) m_age.MoveToHead(sess_pos);
    return;
  }
  if (m_sessions.GetCount() >= kMaxSessions) {
    __POSITION* oldest_session_pos = m_age.GetTailPosition();
    TAV_ASSERT(oldest_session_pos);
    // A copy: the key's node is freed on the way.
    if (oldest_session_pos != nullptr) RemoveSession(TAV::CStringT<char>(m_age.GetTail()));
  }
  m_sessions.SetAt(sKey, pSession);
  m_age.AddHead(sKey);
}

void TavSSLSessionStore::RemoveSession(const TAV::CStringT<char>& sKey) {
  auto* pPair = m_sessions.Lookup(sKey);
  if (pPair == nullptr) return;
  SSL_SESSION* pSession = pPair->m_value;
  TAV_ASSERT(pSession);
  SSL_SESSION_free(pSession);
  __POSITION* queue_pos = m_age.Find(sKey);
  TAV_ASSERT(queue_pos);
  if (queue_pos != nullptr) m_age.RemoveAt(queue_pos);
  m_sessions.RemoveKey(sKey);
}

void TavSSLSessionStore::RemoveOldSessions(const CTime& tNow) {
  if (m_tNextAgeing.IsNull()) m_tNextAgeing = tNow + CTimeSpan(kAgeingIntervalSeconds);
  if (tNow < m_tNextAgeing) return;
  while (!m_age.IsEmpty()) {
    const TAV::CStringT<char> sKey = m_age.GetTail();
    SSL_SESSION* pSession = GetSession(sKey);
    const int64_t nCreated = pSession != nullptr ? SSL_SESSION_get_time(pSession) : 0;
    if (nCreated == 0 || tNow.GetTime() - nCreated < kMaxAgeSeconds) break;
    RemoveSession(sKey);
  }
  m_tNextAgeing = tNow + CTimeSpan(kAgeingIntervalSeconds);
}

void TavSSLSessionStore::RemoveAllSessions() {
  while (!m_age.IsEmpty()) {
    const TAV::CStringT<char> sKey = m_age.GetTail();
    const uint64_t nBefore = m_age.GetCount();
    RemoveSession(sKey);
    // A key the map lost must not keep this loop going.
    if (m_age.GetCount() == nBefore) m_age.RemoveTailNoReturn();
  }
  m_sessions.RemoveAll();
}

TavSSLSessionStore& GetSSLSessionStore(SSL_CTX* pCtx) { return SessionCache()[pCtx]; }
