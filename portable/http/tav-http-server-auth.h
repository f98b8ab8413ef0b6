// tav-http-server-auth.h: HTTP authentication on the server side.
//
// Every HTTP server of the system authenticates its clients here: Basic,
// Digest (RFC 2617, MD5, with or without qop "auth"), the system's MD5
// scheme "tavmd5" and the SCRAM scheme "tavauth". One `QzServAuthSession`
// lives per connection (the connection loop makes it) and is handed to
// every request handler. A handler that needs a user calls
// `ServerPrepAuthResp`; when the out flag comes back set, the transaction
// holds a prepared 401, 403 or 500 response (with a challenge where
// one belongs) that the handler sends instead of serving the request.
//
// Usage:
//   bool bRespond = false;
//   session.ServerPrepAuthResp(txn, "Zemo Server", MyGetAuth, pCtx, bRespond, nullptr,
//                              sock, err, sErr);
//   if (bRespond) return txn.SendStoredResponse(sock, err, sErr);
//   // txn.m_sUserIdA is the authenticated user
//
// Safety rules kept here:
//  - Digest nonces are 16 bytes of OpenSSL's strong generator (32 lower-case
//    hex digits). Without the process-wide nonce table a nonce is bound to
//    the session (connection) that issued it and lives
//    `kQzDigestNonceLifeSec`; with the table it lives as long in the table
//    and is accepted on any connection.
//  - The nonce count is enforced per nonce: a count not above the last one
//    accepted is a replay and is refused like a stale nonce (a fresh nonce
//    with "stale=true"). Without qop a nonce is good for one request.
//  - The Digest "uri" must equal the request's target exactly.
//  - Failed logins are counted per peer address (`m_sClientIpA`) and user
//    id together: `QzAuthLockoutLimits::m_nMaxFailures` within its window
//    lock that pair; each further failure after a lock locks it again,
//    twice as long each time. Credentials of a locked pair are not checked;
//    the answer is that of a wrong password plus "Retry-After". Other user
//    ids from the same address (users behind one NAT or relay) and the same
//    user from other addresses are not affected. Requests without a peer
//    address are not counted. The table is bounded.
//  - An unknown user and a wrong password get the same response: the
//    "reason" header and the page say `kQzAuthBadCredentialsText`; the
//    detailed failure goes only to the log and the error out-parameters.
//  - Passwords, hashes and credential tokens never appear in a log line,
//    a response or an error text; secrets are compared in constant time
//    (`CRYPTO_memcmp`).
//  - Basic is offered and accepted only when the caller sets
//    `m_bOfferBasic` (it carries the password itself: callers set it only
//    where the connection is protected).
//
// SCRAM ("tavauth"): the SCRAM server of the cryptography layer is not
// available yet. `TavHttpScramAuthServer` here is its least form: it checks
// the realm and otherwise refuses with kind 6, so "tavauth" credentials get
// a 500 response naming that; `m_bOfferTavAuth` still offers the scheme.
//
// Thread-safety: a session belongs to its connection's thread. The nonce
// table (`g_auth_entries_guard`) and the failure table
// (`g_auth_failures_guard`, which also guards the limits) are shared by all threads and always used
// under their locks. Nothing here blocks except on those locks; the responses are prepared, not
// sent. Time comes from `CTime::GetCurrentTime`, so tests can move it with
// `TavSetCurrentTimeSource`.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

// Seconds a Digest nonce is good for after its challenge.
inline constexpr int64_t kQzDigestNonceLifeSec = 1200;
// Most nonces the process-wide table holds; at the limit the one closest
// to expiry makes room.
inline constexpr int kQzDigestMaxNonceEntries = 20000;
// Rejections on one connection from which 403 replaces 401.
inline constexpr int kQzAuthRejectsFor403 = 5;
// The connection waits at most this long for the next request after a
// rejection.
inline constexpr int kQzAuthWaitAfterRejectSec = 9;
// The failed-login lockout of one peer address and user id.
struct QzAuthLockoutLimits {
  // Failures within the window that lock the pair.
  int m_nMaxFailures = 10;
  // The failure window, from the first failure counted in it.
  int64_t m_nWindowSec = 300;
  // The first lock; each further one is twice as long, at most the longest.
  int64_t m_nFirstLockSec = 300;
  int64_t m_nMaxLockSec = 86400;
  // A pair that was locked is forgotten after this long without failures.
  int64_t m_nForgetSec = 86400;
  // Most pairs the table holds; at the limit spent records make room first,
  // then the unlocked one that failed longest ago.
  int m_nMaxEntries = 4096;
};
// The limits in force (the defaults above unless set).
QzAuthLockoutLimits QzAuthGetLockoutLimits();
// Sets the limits and empties the table. For tests and start-up.
void QzAuthSetLockoutLimits(const QzAuthLockoutLimits& limits);
// Pairs in the table now.
int QzAuthLockoutEntryCount();
// The client-facing text of every wrong user id or password.
inline constexpr const char* kQzAuthBadCredentialsText = "Wrong user id or password";

// The handler's password lookup. `sUserId` is the id as the client sent
// it; `sAccount` is the session's user id (methods 1, 2), which the
// callback may map to the user's real id. `sSecret` receives, by method:
// 1 (Basic and "tavmd5") the lower-case hex MD5 of the password, 2 (Digest)
// the HA1, hex MD5 of "user:realm:password", 11 (SCRAM) the stored
// verifier text. False fails the login with the callback's kind and text;
// kinds 2 and 17 count as a wrong user id or password.
using QzServGetAuthFn = bool (*)(const TAV::CStringT<char>& sUserId, TAV::CStringT<char>& sAccount,
                                 enTavAuthMethod eMethod, TAV::CStringT<char>& sSecret,
                                 void* pContext, TavTermErr& err, TAV::CStringT<char>& sErr);

// The least form of the SCRAM server (see the file comment).
class TavHttpScramAuthServer {
 public:
  void SetRealm(const TAV::CStringT<char>& sRealm) { m_sRealmA = sRealm; }
  void SetStoreSessionsBetweenConnections(bool bStore) { m_bStoreSessions = bStore; }
  // Reads the "tavauth" credentials. A "realm" parameter other than the
  // realm: kind 2, "Wrong realm: " and the realm (printable, cut). Otherwise
  // kind 6, "SCRAM authentication is not supported yet". The outputs are
  // emptied.
  bool ParseClientRequest(const QzAuthMethod& method, const TAV::CStringT<char>& sClientIp,
                          bool& bNeedsVerifier, TAV::CStringT<char>& sUserId,
                          TAV::CStringT<char>& sAccount, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sRealmA;
  bool m_bStoreSessions = false;
};

// A value of the process-wide nonce table.
struct TavServDigestAuthSession {
  TAV::CStringT<char> m_sNonceA;
  TAV::CStringT<char> m_sOpaqueA;
  CTime m_tExpires;       // seconds since 1970
  int64_t m_nNextNc = 1;  // lowest nonce count still acceptable
};

class QzServAuthSession {
 public:
  QzServAuthSession() = default;
  ~QzServAuthSession() = default;
  QzServAuthSession(const QzServAuthSession&) = delete;
  QzServAuthSession& operator=(const QzServAuthSession&) = delete;
  QzServAuthSession(QzServAuthSession&&) = default;
  QzServAuthSession& operator=(QzServAuthSession&&) = default;

  // The entry point of the handlers. Always true, except when a challenge
  // cannot be made (the generator fails: kind 6 with its text; a 500 is
  // then prepared). bRespond set: the transaction holds a prepared response
  // to send instead of serving the request; clear: the credentials were
  // accepted, the user id is in `txn.m_sUserIdA` (as sent) and
  // `m_sUserIdA` (as the callback mapped it). `pHeldLock`, when given, is
  // released (tag "SendStoredResponse-2") before a response is prepared.
  // Log lines go to `sock`'s callbacks.
  bool ServerPrepAuthResp(TavHttpServerTxn& txn, const TAV::CStringT<char>& sRealm,
                          QzServGetAuthFn pfnGetAuth, void* pContext, bool& bRespond,
                          QzCritSecLock* pHeldLock, vSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Checks one "authorization" value. Failure kinds: 9 for unparsable or
  // malformed credentials ("parsing header: ", "Bad Basic Auth format",
  // "Bad TavMD5 Auth format", "Bad UTF-8 in UserId: ", "Control character
  // in UserId"); 2 for refusals (scheme not offered or unknown, wrong
  // password, Digest realm, algorithm, qop, nc, uri, "Digest Auth: Stale
  // Nonce" with `m_bStale` set); the callback's own kind.
  bool ParseCheckServerAuth(TavHttpServerTxn& txn, const TAV::CStringT<char>& sAuthorization,
                            const TAV::CStringT<char>& sRealm, QzServGetAuthFn pfnGetAuth,
                            void* pContext, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Sets "WWW-Authenticate" on the response: Digest (new nonce and opaque),
  // then Basic, then "TavAuth realm=", each replacing the one before, as
  // offered. False only when no nonce can be drawn (kind 6).
  bool GenerateServerAuth(TavHttpServerTxn& txn, const TAV::CStringT<char>& sRealm, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sUserIdA;     // user id of the last credentials examined
  TAV::CStringT<char> m_sScramUserA;  // account name of the SCRAM exchange
  TAV::CStringT<char> m_sSessionText1A, m_sSessionText2A;  // kept for the file server
  // A handler's memo of one secret for this connection, so that a secret
  // that is costly to obtain (a password decrypted from its stored form) is
  // obtained once per connection rather than once per request. The handler
  // fills both fields and uses `m_sSecretA` only while the source it holds
  // now equals `m_sSourceA`, so a changed secret is seen at the next
  // request. Never logged; gone with the connection.
  struct SecretMemo {
    TAV::CStringT<char> m_sSourceA;
    TAV::CStringT<char> m_sSecretA;
  };
  SecretMemo m_secretMemo;
  bool m_bOfferBasic = false;
  bool m_bOfferDigest = true;
  bool m_bOfferTavAuth = false;
  bool m_bStoreSessions = false;  // nonces in the process-wide table
  bool m_bAuthenticated = false;
  bool m_bStale = false;  // last Digest failure: stale or replayed nonce
  bool m_bHideAuthReason = false;
  int32_t m_nAuthAttempts = 0;    // challenges since the last success
  int32_t m_nNonceCount = 0;      // last accepted nc + 1; 0 after a failure
  TAV::CStringT<char> m_sNonceA;  // last issued, or last used by the client
  TAV::CStringT<char> m_sOpaqueA;
  CTime m_tNonceExpires;       // end of the issued nonce's life (no table)
  int64_t m_nNonceNextNc = 1;  // lowest nc still acceptable (no table)
  TavHttpScramAuthServer m_scram;

 private:
  bool CheckTavMd5(TavHttpServerTxn& txn, const QzAuthMethod& method, QzServGetAuthFn pfnGetAuth,
                   void* pContext, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckBasic(TavHttpServerTxn& txn, const QzAuthMethod& method, QzServGetAuthFn pfnGetAuth,
                  void* pContext, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckDigest(TavHttpServerTxn& txn, const QzAuthMethod& method,
                   const TAV::CStringT<char>& sRealm, QzServGetAuthFn pfnGetAuth, void* pContext,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckTavAuth(TavHttpServerTxn& txn, const QzAuthMethod& method,
                    const TAV::CStringT<char>& sRealm, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool TakeUserId(TavHttpServerTxn& txn, const TAV::CStringT<char>& sUserId, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  bool AskSecret(enTavAuthMethod eMethod, QzServGetAuthFn pfnGetAuth, void* pContext,
                 TAV::CStringT<char>& sSecret, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool FindNonce(const TAV::CStringT<char>& sNonce, int64_t nNc, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
  bool ClaimNonceCount(const TAV::CStringT<char>& sNonce, int64_t nNc, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  bool FailStale(const char* pszWhy, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckCredentials(TavHttpServerTxn& txn, const TAV::CStringT<char>& sAuth,
                        const TAV::CStringT<char>& sClaimed, const TAV::CStringT<char>& sRealm,
                        QzServGetAuthFn pfnGetAuth, void* pContext, QzCritSecLock* pHeldLock,
                        bool& bRespond, vSocket& sock);
  void PrepareChallenge(TavHttpServerTxn& txn, const TAV::CStringT<char>& sRealm,
                        bool bHadCredentials, vSocket& sock);

  bool m_bBadCredentials = false;  // the last failure was a wrong user id or password
};

// The user id must be valid UTF-8 without characters below 32. Failure:
// kind 9, "Bad UTF-8 in UserId: " and the id in printable form, or
// "Control character in UserId".
bool QzIsServerUserIdGood(const TAV::CStringT<char>& sUserId, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// Reads the user id of the request's Basic or Digest credentials into
// `txn.m_sUserIdA` without checking any password. Failure: "parsing
// header: " and the parser's text (its kind), kind 9 "Bad Basic Auth
// format", kind 2 "Auth method not acceptable: " and the scheme name.
bool TavParseAuthentication(TavHttpServerTxn& txn, TavTermErr& err, TAV::CStringT<char>& sErr);
