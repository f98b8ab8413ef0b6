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
// SCRAM ("tavauth"): a client-first message makes the callback give the
// user's stored verifier (method 11) and gets the server-first challenge
// (401); the client-final message is checked against the verifier and the
// success response carries the server's final message. For a user the
// callback does not know (kind 2 or 17) the server answers with a
// challenge from a made-up verifier (salt and keys derived from a
// per-process secret and the user name, so it is the same every time), and
// the login then fails as a wrong password would: unknown users and wrong
// passwords look alike here too. The steps of the exchange (a challenge
// due, a client that must start over) are answered 401 and are not
// counted as failed logins; a wrong proof is. The user id of a SCRAM
// credential for the failed-login table is the exchange's user name.
//
// Thread-safety: a session belongs to its connection's thread. The nonce
// table (`g_auth_entries_guard`), the failure table
// (`g_auth_failures_guard`, which also guards the limits) and the SCRAM
// session table (`TavScramAuthServerSessions::m_lock`) are shared by all
// threads and always used under their locks. Nothing here blocks except on those locks; the responses are prepared, not
// sent. Time comes from `CTime::GetCurrentTime`, so tests can move it with
// `TavSetCurrentTimeSource`.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-scram.h"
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

// ---------------------------------------------------------------------------
// The SCRAM scheme "TavAuth", server half (tav-http-server-auth-scram.cpp)
//
// One `TavHttpScramAuthServer` per connection (in its `QzServAuthSession`)
// reads the client's "tavauth" credentials and writes the server's
// challenge ("WWW-Authenticate: TavAuth sid=...,data=...") and final
// message ("x-tav-auth-finalmessage: TavAuth sid=...,data=..."); the
// header layouts are tav-http-auth.h's. The exchange lives either in the
// object (it ends with the connection) or, with
// `SetStoreSessionsBetweenConnections`, in the process-wide session table
// under its session id (16 random bytes, URL-safe Base64), where any
// connection from the same peer address may continue it.
//
// Session table rules: a session lives from the answer to a client-first
// message until it is idle for `kTavScramSessionIdleSec`, a request under
// it fails (other than by asking for the verifier), it is presented from
// another peer address ("Session expired"; the client starts over) or it
// is cancelled. At `kTavScramMaxSessions` the least recently used session
// makes room. Idle time comes from `CTime::GetCurrentTime` (tests move it
// with `TavSetCurrentTimeSource`).
//
// Thread-safety: a `TavHttpScramAuthServer` belongs to its connection's
// thread. The table is shared and every access holds its lock
// "TavScramAuthServerSessions" (recursive), also while a message of a
// stored session is parsed and verified (HMACs only, no PBKDF2).

// Seconds a stored session lives without a request.
inline constexpr int64_t kTavScramSessionIdleSec = 60;
// Most sessions the table holds.
inline constexpr int kTavScramMaxSessions = 10000;

class TavHttpScramAuthServer {
 public:
  void SetRealm(const TAV::CStringT<char>& sRealm) { m_realm = sRealm; }
  void SetStoreSessionsBetweenConnections(bool bStore) { m_store_sessions = bStore; }
  // Forgets the session id and the failure mark.
  void Empty();

  // Reads the "realm", "sid" and "data" parameters and runs the message
  // through the exchange of the session (stored) or of this object. True
  // when the client was verified: `sUser` is its user name, `sAccount` the
  // account id handed in with the verifier (or the user name). False with
  // kind 12, "[TavAuth: getting auth data from DB]" and `bNeedsVerifier`:
  // a client-first message was taken; hand the user's verifier to
  // `SetUserAuthInfo` and answer with the challenge. `bStartOver`: the
  // client must begin a new exchange (its session was presented from
  // another host, or its final message found no exchange). Other failures
  // (kind 2): "TavAuth: bad request - bad base64 encoding", "Wrong realm: "
  // and the realm, "Session expired", "TavAuth: Bad request", the SCRAM
  // server's (TavScramAuthServer::ParseClientMessage, VerifyClient).
  bool ParseClientRequest(const QzAuthMethod& method, const TAV::CStringT<char>& sPeerHost,
                          bool& bStartOver, bool& bNeedsVerifier, TAV::CStringT<char>& sUser,
                          TAV::CStringT<char>& sAccount, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Hands the user's verifier to the current exchange (nothing when its
  // session is gone).
  void SetUserAuthInfo(const TAV::CStringT<char>& sAccountId, TavAuthAlgCommon::EnAlgorithm eAlg,
                       const TAV::CStringT<char>& sSalt, uint32_t nIterations,
                       const TAV::CStringT<char>& sServerKey,
                       const TAV::CStringT<char>& sStoredKey);
  // The state of the current exchange (`TavScramAuthServer::EnState`): 0
  // without one; 7 when a stored session was removed after a wrong proof.
  int32_t GetState();
  // A challenge (server-first message) is due: state 3.
  bool WantsToSendResponse();
  // Sets the due header on `headers`: the challenge in state 3 (with a
  // fresh server nonce), the final message in state 6; nothing otherwise.
  // Failure: the random generator's or the signature's error (kind 6).
  bool GetAuthResponseHeader(CTavHttpHeaders& headers, TavTermErr& err, TAV::CStringT<char>& sErr);
  static bool GetAuthResponseHeader(TavScramAuthServer& server, const TAV::CStringT<char>& sSid,
                                    CTavHttpHeaders& headers, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);
  // Ends the current exchange and removes its session.
  void CancelSession();
  // The user name a "tavauth" credential claims, read without checking
  // anything: the "n=" of a client-first message, else the user of the
  // exchange its session id names (empty when there is none).
  TAV::CStringT<char> GetClaimedUserName(const QzAuthMethod& method) const;

  // Removes the sessions whose user name or account id is `sUser` exactly.
  static void CancelAllSessionsOfUser(const TAV::CStringT<char>& sUser);
  static uint64_t GetSessionsCount();
  static void CleanupExpiredSessions();

  // The step after a parsed message: state 2 asks for the verifier (kind
  // 12), state 5 verifies the proof; any other state "TavAuth: Bad
  // request" (kind 2).
  bool UpdateStateAfterClientMessage(TavScramAuthServer& server, bool& bNeedsVerifier,
                                     TAV::CStringT<char>& sUser, TAV::CStringT<char>& sAccount,
                                     TavTermErr& err, TAV::CStringT<char>& sErr);

 private:
  bool ParseStored(const TAV::CStringT<char>& sSid, const TAV::CStringT<char>& sMessage,
                   const TAV::CStringT<char>& sPeerHost, bool& bStartOver, bool& bNeedsVerifier,
                   TAV::CStringT<char>& sUser, TAV::CStringT<char>& sAccount, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_realm;
  TAV::CStringT<char> m_sid;  // session id of the current exchange
  bool m_store_sessions = false;
  TavScramAuthServer m_server;  // the exchange, without stored sessions
  bool m_auth_failed = false;   // the last stored session failed its proof
};

// The process-wide table of stored exchanges. Every member function
// requires `m_lock` held by the caller.
class TavScramAuthServerSessions {
 public:
  struct Session {
    TavScramAuthServer m_server;
    TAV::CStringT<char> m_host;          // peer address that opened it
    __POSITION* m_access_pos = nullptr;  // its entry in m_access
  };
  struct SessionAccess {
    __POSITION* m_session_pos = nullptr;  // its pair in m_sessions
    CTime m_time;                         // last use; null at first
  };

  // The one table (made on first use, destroyed at exit).
  static TavScramAuthServerSessions& Get();

  // Removes the expired sessions, then the session of `sSid`, marked as
  // used now; null when there is none.
  Session* FindSession(const TAV::CStringT<char>& sSid);
  // FindSession, or a new session (the least recently used one removed at
  // `kTavScramMaxSessions`).
  Session* FindCreateSession(const TAV::CStringT<char>& sSid);
  // The session without cleaning up or marking it used; null when none.
  const Session* PeekSession(const TAV::CStringT<char>& sSid) const;
  bool RemoveSession(const TAV::CStringT<char>& sSid);
  void RemoveSessionsOfUser(const TAV::CStringT<char>& sUser);
  // Removes every session idle for `kTavScramSessionIdleSec` or more.
  void CleanupOldSessions();
  uint64_t GetCount() const { return m_sessions.GetCount(); }

  QzAutoCriticalSection m_lock{"TavScramAuthServerSessions"};

 private:
  using CSessions = TAV::CTavMap<TAV::CStringT<char>, Session>;
  void RemoveAt(__POSITION* posAccess);

  CSessions m_sessions{17, 0.75f, 0.25f, 2.25f, 10};
  TAV::CTavList<SessionAccess> m_access{10};  // least recently used first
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
  // then Basic, then the SCRAM challenge when one is due or else "TavAuth
  // realm=", each replacing the one before, as offered. False only when no
  // nonce can be drawn (kind 6).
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
                    const TAV::CStringT<char>& sRealm, QzServGetAuthFn pfnGetAuth, void* pContext,
                    TavTermErr& err, TAV::CStringT<char>& sErr);
  bool TakeScramVerifier(TavHttpServerTxn& txn, QzServGetAuthFn pfnGetAuth, void* pContext,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
  // One "authorization" value parsed once per request, for both the
  // lockout's claimed user id and the check.
  struct SParsedAuth {
    QzAuthMethodMap methods;
    enTavAuthMethod eChosen = TavAuth_None;
    bool bParsed = false;
    TavTermErr err;
    TAV::CStringT<char> sErr;
  };
  static void ParseAuthorization(const TAV::CStringT<char>& sAuth, SParsedAuth& parsed);
  bool CheckParsedAuth(TavHttpServerTxn& txn, const TAV::CStringT<char>& sAuthorization,
                       SParsedAuth& parsed, const TAV::CStringT<char>& sRealm,
                       QzServGetAuthFn pfnGetAuth, void* pContext, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
  TAV::CStringT<char> ClaimedUserId(SParsedAuth& parsed);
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
                        SParsedAuth& parsed, const TAV::CStringT<char>& sClaimed, const TAV::CStringT<char>& sRealm,
                        QzServGetAuthFn pfnGetAuth, void* pContext, QzCritSecLock* pHeldLock,
                        bool& bRespond, vSocket& sock);
  void PrepareChallenge(TavHttpServerTxn& txn, const TAV::CStringT<char>& sRealm,
                        bool bHadCredentials, vSocket& sock);

  bool m_bBadCredentials = false;  // the last failure was a wrong user id or password
  bool m_bScramStep = false;       // the last failure was a step of the SCRAM exchange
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
