// tav-tls-sessions.h: the client session store for TLS resumption: per TLS
// context, the sessions of recent connections keyed by
// "<host>:<ip address>:<port>" (`TavSocketGetSSLSessionKey`).
//
//   QzCritSecLock lock(g_SSLSessionCacheLock, "caller");
//   TavSSLSessionStore& store = GetSSLSessionStore(pCtx);
//   store.RemoveOldSessions(CTime::GetCurrentTime());
//   if (SSL_SESSION* p = store.GetSession(sKey)) SSL_set_session(pSsl, p);
//
// A store holds at most 256 sessions; the least recently stored goes first.
// Sessions of 300 seconds or more are dropped by `RemoveOldSessions`, which
// looks at most once per 150 seconds. The store owns one reference to each
// session it holds.
//
// Thread-safety: none of its own; every call, and every use of a session
// handed out by `GetSession` until the caller's TLS session took its own
// reference, runs under `g_SSLSessionCacheLock` (tav-tls-lib.h). When
// `g_ssl_lock` is needed too, it is taken first.
#pragma once

#include <openssl/ssl.h>

#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

class TavSSLSessionStore {
 public:
  static constexpr uint64_t kMaxSessions = 256;
  static constexpr int64_t kMaxAgeSeconds = 300;
  static constexpr int64_t kAgeingIntervalSeconds = 150;

  TavSSLSessionStore() = default;
  // Frees the sessions still held (the stores of the process go at its
  // end, before the TLS library's own clean-up).
  ~TavSSLSessionStore() { RemoveAllSessions(); }
  TavSSLSessionStore(const TavSSLSessionStore&) = delete;
  TavSSLSessionStore& operator=(const TavSSLSessionStore&) = delete;

  // The session of `sKey`, or null. It stays the store's; the caller's TLS
  // session takes its own reference (SSL_set_session).
  SSL_SESSION* GetSession(const TAV::CStringT<char>& sKey);
  // Stores `pSession` under `sKey`, taking over the caller's reference. A
  // session already stored under the key is freed; when the store is full,
  // the oldest entry is freed. The key becomes the most recent.
  void AddReplaceSession(const TAV::CStringT<char>& sKey, SSL_SESSION* pSession);
  // Frees and forgets the session of `sKey`; an unknown key is ignored.
  void RemoveSession(const TAV::CStringT<char>& sKey);
  // Frees sessions created 300 seconds or more before `tNow`, oldest first,
  // stopping at the first younger one; does nothing until 150 seconds after
  // the previous look (the first call on a store only starts that clock).
  void RemoveOldSessions(const CTime& tNow);
  // Frees every session, oldest first.
  void RemoveAllSessions();

  uint64_t GetCount() const { return m_sessions.GetCount(); }

 private:
  TAV::CTavMap<TAV::CStringT<char>, SSL_SESSION*> m_sessions;  // one reference each
  TAV::CTavList<TAV::CStringT<char>> m_age;                    // every key once; newest at the head
  CTime m_tNextAgeing;                                         // null until the first ageing call
};

// The store of `pCtx`, created empty on the first request and kept until
// the process ends. REQUIRES: `g_SSLSessionCacheLock` held.
TavSSLSessionStore& GetSSLSessionStore(SSL_CTX* pCtx);
