// tav-http-server-auth-scram.cpp: the server half of the SCRAM scheme
// "TavAuth" and the process-wide table of stored exchanges.
//
// The table. Sessions are filed by session id in a map and, in order of
// last use, in a list (least recently used first); each points at the
// other's entry. Every use moves a session to the list's end, so expiry
// walks from the front and stops at the first session used within the idle
// time, and the session that makes room at the size bound is the front
// one. A client-first message from anyone makes a session; the bound keeps
// a flood of them from growing the table without limit, at the price of
// pushing out the oldest idle logins first.
//
// One exchange, two requests: the client-first request makes the session
// (state 2), the caller hands in the verifier (3) and the challenge goes
// out (4); the client-final request finds the session, is parsed (5) and
// verified (6), and the success response carries the final message (8).
// Later requests re-authenticate under the same session id.

#include <mutex>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/http/tav-http-scram-header.h"
#include "portable/http/tav-http-server-auth.h"

namespace {

using CStr = TAV::CStringT<char>;

// Not a failure: the first message was accepted and the caller must now supply the verifier.
// ParseStored keeps the session on this value, and CheckTavAuth goes on to the password lookup.
constexpr TavErrType kPending = static_cast<TavErrType>(12);

// The result is false in every case, so a caller can set both error outputs and leave in one
// return statement.
bool Fail(TavErrType eKind, const char* pszText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = pszText;
  return false;
}

// The PBKDF2 count a made-up verifier names.
constexpr uint32_t kFakeIterations = 10000;

// The made-up verifier of a user the password lookup does not know: salt
// and keys from a random per-process secret and the user name, so that
// every challenge for that name looks the same, as a real user's does.
void FakeVerifier(const CStr& sUser, CStr& sSalt, CStr& sServerKey, CStr& sStoredKey) {
  // The secret is drawn once and then kept: a new one per call would give the same unknown name a
  // different salt in each challenge. call_once makes concurrent first requests wait until the
  // bytes are filled in.
  static unsigned char s_abSecret[32];
  static std::once_flag s_once;
  std::call_once(s_once, [] { TavGenerateRandomBytes(s_abSecret, sizeof(s_abSecret)); });
  const CStr sSecret(reinterpret_cast<const char*>(s_abSecret), sizeof(s_abSecret));
  const TavAuthAlgCommon alg(TavAuthAlgCommon::enAuthAlgSha256);
  alg._hmac(sSecret, "salt:" + sUser, sSalt);
  // HMAC-SHA-256 gives 32 bytes, of which the salt keeps 16; the two keys stay at 32. The
  // differing prefixes make three unrelated values out of one secret and one name.
  sSalt.Truncate(16);
  alg._hmac(sSecret, "server:" + sUser, sServerKey);
  alg._hmac(sSecret, "stored:" + sUser, sStoredKey);
}

// The user name of a client-first message ("n=" after the header), or
// empty.
CStr FirstMessageUser(const CStr& sMessage) {
  // Walks the comma-separated attributes. For "n,,n=alice,r=abc" the pieces are "n" (too short),
  // "" and then "n=alice", which yields "alice". A client-final message normally has no such
  // attribute and gives an empty name. Unescaping comes after the split, so an escaped comma in a
  // name cannot end the attribute early.
  int nStart = 0;
  for (;;) {
    const int nComma = sMessage.Find(',', nStart);
    const CStr sAttr = nComma < 0 ? sMessage.Mid(nStart) : sMessage.Mid(nStart, nComma - nStart);
    if (sAttr.GetLength() >= 2 && sAttr[0] == 'n' && sAttr[1] == '=')
      return TavAuthAlgCommon::UnescapeUserName(sAttr.Mid(2));
    if (nComma < 0) return CStr();
    nStart = nComma + 1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The session table

TavScramAuthServerSessions& TavScramAuthServerSessions::Get() {
  // Built on first use. The reference is handed out without locking; the methods of
  // TavHttpScramAuthServer take m_lock before they touch the table and hold it as long as they use
  // a session pointer.
  static TavScramAuthServerSessions s_sessions;
  return s_sessions;
}

// Removes a session from both structures. The map entry goes first, because its position is read
// from the list entry, which the second line destroys.
void TavScramAuthServerSessions::RemoveAt(__POSITION* posAccess) {
  m_sessions.RemoveAtPos(m_access.GetAt(posAccess).m_session_pos);
  m_access.RemoveAt(posAccess);
}

void TavScramAuthServerSessions::CleanupOldSessions() {
  const CTime tCutOff = CTime::GetCurrentTime() - CTimeSpan(kTavScramSessionIdleSec);
  while (!m_access.IsEmpty()) {
    __POSITION* pos = m_access.GetHeadPosition();
    const CTime tUsed = m_access.GetAt(pos).m_time;
    // A session used exactly kTavScramSessionIdleSec ago is already expired, as the comparison is
    // strict. A time of zero counts as expired too. The early return relies on the list being
    // ordered by last use.
    if (tUsed.GetTime() != 0 && tUsed > tCutOff) return;
    RemoveAt(pos);
  }
}

// Expired sessions are swept before the lookup, so one that has idled too long is never returned.
// A hit counts as a use: the move to the tail and the new time belong together, or the list order
// that the sweep depends on would break. The pointer is good only until the session is removed, so
// the caller must hold the lock.
TavScramAuthServerSessions::Session* TavScramAuthServerSessions::FindSession(const CStr& sSid) {
  CleanupOldSessions();
  CSessions::CPair* pPair = m_sessions.Lookup(sSid);
  if (pPair == nullptr) return nullptr;
  Session& session = pPair->m_value;
  m_access.MoveToTail(session.m_access_pos);
  m_access.GetAt(session.m_access_pos).m_time = CTime::GetCurrentTime();
  return &session;
}

TavScramAuthServerSessions::Session* TavScramAuthServerSessions::FindCreateSession(
    const CStr& sSid) {
  if (Session* pFound = FindSession(sSid)) return pFound;
  // Room is made before the insertion, so the new session cannot be the one pushed out. At the
  // bound, one removal leaves one free place and the insertion fills it again.
  while (m_sessions.GetCount() >= static_cast<uint64_t>(kTavScramMaxSessions) &&
         !m_access.IsEmpty())
    RemoveAt(m_access.GetHeadPosition());
  Session& session = m_sessions[sSid];
  SessionAccess access;
  // The map entry must exist before its position can be stored in the list entry, and the list
  // entry before its position can be stored in the session. Both links are needed by RemoveAt.
  access.m_session_pos = m_sessions.Lookup(sSid);
  access.m_time = CTime::GetCurrentTime();
  session.m_access_pos = m_access.AddTail(access);
  return &session;
}

// Unlike FindSession this neither sweeps nor counts as a use, so merely asking for a session's
// user name does not prolong its life.
const TavScramAuthServerSessions::Session* TavScramAuthServerSessions::PeekSession(
    const CStr& sSid) const {
  const CSessions::CPair* pPair = m_sessions.Lookup(sSid);
  return pPair == nullptr ? nullptr : &pPair->m_value;
}

bool TavScramAuthServerSessions::RemoveSession(const CStr& sSid) {
  CSessions::CPair* pPair = m_sessions.Lookup(sSid);
  if (pPair == nullptr) return false;
  RemoveAt(pPair->m_value.m_access_pos);
  return true;
}

// Compares with both the login name and the account id, byte for byte, so a user whose two names
// differ is found by either. Exchanges still in progress are removed as well.
void TavScramAuthServerSessions::RemoveSessionsOfUser(const CStr& sUser) {
  for (__POSITION* pos = m_access.GetHeadPosition(); pos != nullptr;) {
    __POSITION* posThis = pos;
    // GetNext moves pos on before the entry may be removed; advancing from a removed entry would
    // read freed list data.
    const SessionAccess& access = m_access.GetNext(pos);
    const TavScramAuthServer& server =
        static_cast<CSessions::CPair*>(access.m_session_pos)->m_value.m_server;
    if (StrEqBytes(server.GetClientUserName(), sUser) ||
        StrEqBytes(server.GetClientUserAccountId(), sUser))
      RemoveAt(posThis);
  }
}

// ---------------------------------------------------------------------------
// TavHttpScramAuthServer

void TavHttpScramAuthServer::Empty() {
  // Leaves m_server alone; CancelSession clears that separately when the exchange lives in this
  // object.
  m_sid.Empty();
  m_auth_failed = false;
}

// True means that a client-final message was verified. False with kPending means a first message
// whose user needs a verifier; any other false is a refusal or an error. The exchange state lives
// in the shared table or in m_server, depending on m_store_sessions.
bool TavHttpScramAuthServer::ParseClientRequest(const QzAuthMethod& method, const CStr& sPeerHost,
                                                bool& bStartOver, bool& bNeedsVerifier, CStr& sUser,
                                                CStr& sAccount, TavTermErr& err, CStr& sErr) {
  bStartOver = false;
  bNeedsVerifier = false;
  sUser.Empty();
  sAccount.Empty();
  // With stored sessions the id must come from this request alone, so one left by an earlier
  // request on this object is dropped. Without them it is kept, to be compared with the request's
  // id below.
  if (m_store_sessions) m_sid.Empty();
  const CStr sRealm = method.GetParam("realm");
  const CStr sSid = method.GetParam("sid");
  const CStr sData = method.GetParam("data");
  CStr sMessage;
  if (!sData.IsEmpty() && !TavBase64Decode8(sData, sMessage))
    return Fail(TavTErr_Refused, "TavAuth: bad request - bad base64 encoding", err, sErr);
  // A realm in the request clears the id and the failure mark before it is compared. Without
  // stored sessions this means that the id comparison further down fails and a new id is made. A
  // request without a realm skips the comparison.
  if (!sRealm.IsEmpty()) {
    Empty();
    if (!m_realm.IsEmpty() && !StrEqBytes(m_realm, sRealm)) {
      err = TavTErr_Refused;
      // The realm is the client's own text, so it is cut to 80 characters and made printable
      // before it enters the message.
      sErr = "Wrong realm: " + GfPrintableA(sRealm.Left(80));
      return false;
    }
  }
  if (m_store_sessions)
    return ParseStored(sSid, sMessage, sPeerHost, bStartOver, bNeedsVerifier, sUser, sAccount, err,
                       sErr);
  // Here the state is a member, so both requests of an exchange must reach this same object. The
  // id is kept only if the request repeats the current one.
  if (!m_server.ParseClientMessage(sMessage, bStartOver, err, sErr)) return false;
  if (sSid.IsEmpty() || !StrEqBytes(sSid, m_sid)) {
    if (!TavScramNewToken(m_sid, err, sErr)) return false;
  }
  return UpdateStateAfterClientMessage(m_server, bNeedsVerifier, sUser, sAccount, err, sErr);
}

// Holds the table lock for the whole step, because the parser and the verification work on the
// session in place while other threads could otherwise evict it.
bool TavHttpScramAuthServer::ParseStored(const CStr& sSid, const CStr& sMessage,
                                         const CStr& sPeerHost, bool& bStartOver,
                                         bool& bNeedsVerifier, CStr& sUser, CStr& sAccount,
                                         TavTermErr& err, CStr& sErr) {
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::ParseClientRequest-2");
  // An unknown or expired id is no error at this point: the message is then handled below as the
  // start of a new exchange, under a new id.
  TavScramAuthServerSessions::Session* pSession =
      sSid.IsEmpty() ? nullptr : table.FindSession(sSid);
  if (pSession != nullptr) {
    // A session belongs to the address that opened it. From any other address it is removed and
    // the client is told to start over.
    if (!StrEqBytes(pSession->m_host, sPeerHost)) {
      bStartOver = true;
      table.RemoveSession(sSid);
      return Fail(TavTErr_Refused, "Session expired", err, sErr);
    }
    if (!pSession->m_server.ParseClientMessage(sMessage, bStartOver, err, sErr)) {
      table.RemoveSession(sSid);
      return false;
    }
    m_sid = sSid;
    if (UpdateStateAfterClientMessage(pSession->m_server, bNeedsVerifier, sUser, sAccount, err,
                                      sErr))
      return true;
    // A pending exchange still awaits its verifier and must survive; after any other failure the
    // session is removed. The id stays in m_sid, so GetState can still report a rejected proof
    // through m_auth_failed.
    if (err != kPending) table.RemoveSession(sSid);
    return false;
  }
  // Parsed in a local object first and filed only when the message was accepted, so a malformed
  // request neither takes a place in the table nor pushes out another login.
  TavScramAuthServer server;
  if (!server.ParseClientMessage(sMessage, bStartOver, err, sErr)) return false;
  CStr sNewSid;
  if (!TavScramNewToken(sNewSid, err, sErr)) return false;
  m_sid = sNewSid;
  const bool bResult =
      UpdateStateAfterClientMessage(server, bNeedsVerifier, sUser, sAccount, err, sErr);
  if (!bResult && err != kPending) return false;
  TavScramAuthServerSessions::Session* pNew = table.FindCreateSession(sNewSid);
  pNew->m_server = server;
  pNew->m_host = sPeerHost;
  return bResult;
}

// Turns the parser's state into the next action: a first message asks for the verifier, a final
// one is verified at once, and everything else is refused. With stored sessions the caller holds
// the table lock, so nothing here may take it.
bool TavHttpScramAuthServer::UpdateStateAfterClientMessage(TavScramAuthServer& server,
                                                           bool& bNeedsVerifier, CStr& sUser,
                                                           CStr& sAccount, TavTermErr& err,
                                                           CStr& sErr) {
  switch (server.GetState()) {
    case TavScramAuthServer::enClientFirstMessageReceived:
      sUser = server.GetClientUserName();
      sAccount.Empty();
      bNeedsVerifier = true;
      return Fail(kPending, "[TavAuth: getting auth data from DB]", err, sErr);
    case TavScramAuthServer::enClientFinalMessageReceived:
      sUser = server.GetClientUserName();
      // When no account id was set with the verifier, the login name serves as the account.
      sAccount =
          server.GetClientUserAccountId().IsEmpty() ? sUser : server.GetClientUserAccountId();
      if (!server.VerifyClient(err, sErr)) {
        m_auth_failed = true;
        return false;
      }
      m_auth_failed = false;
      return true;
    default:
      return Fail(TavTErr_Refused, "TavAuth: Bad request", err, sErr);
  }
}

void TavHttpScramAuthServer::SetUserAuthInfo(const CStr& sAccountId,
                                             TavAuthAlgCommon::EnAlgorithm eAlg, const CStr& sSalt,
                                             uint32_t nIterations, const CStr& sServerKey,
                                             const CStr& sStoredKey) {
  if (!m_store_sessions) {
    m_server.SetUserAuthInfo(sAccountId, eAlg, sSalt, nIterations, sServerKey, sStoredKey);
    return;
  }
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::SetUserAuthInfo");
  // The lock was released during the password lookup, so the session may have been evicted since.
  // The verifier is then dropped, and GetAuthResponseHeader finds no session and writes no
  // challenge.
  if (TavScramAuthServerSessions::Session* pSession = table.FindSession(m_sid))
    pSession->m_server.SetUserAuthInfo(sAccountId, eAlg, sSalt, nIterations, sServerKey,
                                       sStoredKey);
}

// With stored sessions this takes the table lock and counts as a use of the session, so it must
// not be called with that lock held.
int32_t TavHttpScramAuthServer::GetState() {
  if (!m_store_sessions) return m_server.GetState();
  if (m_sid.IsEmpty()) return 0;
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::GetState");
  if (const TavScramAuthServerSessions::Session* pSession = table.FindSession(m_sid))
    return pSession->m_server.GetState();
  // A rejected proof has already removed its session, so the rejection is remembered in this
  // object. Without that, a wrong password would look like no exchange at all.
  return m_auth_failed ? TavScramAuthServer::enClientRejected : 0;
}

bool TavHttpScramAuthServer::WantsToSendResponse() {
  // True once the verifier is set and while the challenge is still to be made.
  return !m_sid.IsEmpty() && GetState() == TavScramAuthServer::enSetUserInfo;
}

bool TavHttpScramAuthServer::GetAuthResponseHeader(CTavHttpHeaders& headers, TavTermErr& err,
                                                   CStr& sErr) {
  if (!m_store_sessions) return GetAuthResponseHeader(m_server, m_sid, headers, err, sErr);
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::GetAuthResponseHeader");
  TavScramAuthServerSessions::Session* pSession = table.FindSession(m_sid);
  // A session that has vanished is not an error: the response simply goes out without the header.
  if (pSession == nullptr) return true;
  return GetAuthResponseHeader(pSession->m_server, m_sid, headers, err, sErr);
}

// Writes a header in two states only: the challenge, with a fresh nonce, or the final message
// after verification. In other states the headers stay untouched and the result is still true.
// Both values carry the session id, which the client must send back to continue.
bool TavHttpScramAuthServer::GetAuthResponseHeader(TavScramAuthServer& server, const CStr& sSid,
                                                   CTavHttpHeaders& headers, TavTermErr& err,
                                                   CStr& sErr) {
  if (server.GetState() == TavScramAuthServer::enSetUserInfo) {
    CStr sNonce;
    if (!TavScramNewToken(sNonce, err, sErr)) return false;
    headers.SetOutHeader("WWW-Authenticate",
                         TavScramHeaderValue(sSid, server.MakeServerFirstMessage(sNonce)));
  } else if (server.GetState() == TavScramAuthServer::enClientVerified) {
    CStr sFinal;
    if (!server.MakeServerFinalMessage(sFinal, err, sErr)) return false;
    headers.SetOutHeader("x-tav-auth-finalmessage", TavScramHeaderValue(sSid, sFinal));
  }
  return true;
}

void TavHttpScramAuthServer::CancelSession() {
  if (m_store_sessions && !m_sid.IsEmpty()) {
    TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
    QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::CancelSession");
    // Must run before Empty() below, which clears the id that names the session.
    table.RemoveSession(m_sid);
  }
  if (!m_store_sessions) m_server.Empty();
  Empty();
}

// Only the name the client claims, proven or not. A first message names the user itself; for later
// messages the name comes from the session the id refers to. The result is empty when neither is
// known.
CStr TavHttpScramAuthServer::GetClaimedUserName(const QzAuthMethod& method) const {
  CStr sMessage;
  const CStr sData = method.GetParam("data");
  if (!sData.IsEmpty()) TavBase64Decode8(sData, sMessage);
  CStr sUser = FirstMessageUser(sMessage);
  if (!sUser.IsEmpty()) return sUser;
  const CStr sSid = method.GetParam("sid");
  if (!m_store_sessions) return StrEqBytes(sSid, m_sid) ? m_server.GetClientUserName() : CStr();
  if (sSid.IsEmpty()) return CStr();
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::GetClaimedUserName");
  const TavScramAuthServerSessions::Session* pSession = table.PeekSession(sSid);
  return pSession == nullptr ? CStr() : pSession->m_server.GetClientUserName();
}

// Ends the user's stored sessions only; an exchange held in an object's own m_server is not
// reached.
void TavHttpScramAuthServer::CancelAllSessionsOfUser(const CStr& sUser) {
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::CancelAllSessionsOfUser");
  table.RemoveSessionsOfUser(sUser);
}

uint64_t TavHttpScramAuthServer::GetSessionsCount() {
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::GetSessionsCount");
  return table.GetCount();
}

// FindSession sweeps as well, so this matters for times when no request looks up a session.
void TavHttpScramAuthServer::CleanupExpiredSessions() {
  TavScramAuthServerSessions& table = TavScramAuthServerSessions::Get();
  QzCritSecLock lock(table.m_lock, "TavHttpScramAuthServer::CleanupExpiredSessions");
  table.CleanupOldSessions();
}

// ---------------------------------------------------------------------------
// The scheme's check in the server authentication (QzServAuthSession)

bool QzServAuthSession::CheckTavAuth(TavHttpServerTxn& txn, const QzAuthMethod& method,
                                     const CStr& sRealm, QzServGetAuthFn pfnGetAuth, void* pContext,
                                     TavTermErr& err, CStr& sErr) {
  // Realm and storage mode must be set before the parse, which reads both.
  m_scram.SetRealm(sRealm);
  m_scram.SetStoreSessionsBetweenConnections(m_bStoreSessions);
  bool bStartOver = false, bNeedsVerifier = false;
  CStr sUser, sAccount;
  if (m_scram.ParseClientRequest(method, txn.m_sClientIpA, bStartOver, bNeedsVerifier, sUser,
                                 sAccount, err, sErr)) {
    m_sScramUserA = sAccount;
    if (!TakeUserId(txn, sUser, err, sErr)) return false;
    // The lock was released after the verification, so the session can be gone by now. The login
    // still stands; only the final message is left out.
    if (m_scram.GetState() != TavScramAuthServer::enClientVerified) return true;
    return m_scram.GetAuthResponseHeader(txn.m_outHeaders, err, sErr);
  }
  m_sUserIdA = sUser;
  m_sScramUserA.Empty();
  if (err == kPending && bNeedsVerifier)
    return TakeScramVerifier(txn, pfnGetAuth, pContext, err, sErr);
  m_bScramStep = bStartOver;
  // Only a rejected proof marks the credentials as bad. A first message that leads to a challenge
  // has already left through TakeScramVerifier.
  m_bBadCredentials = m_scram.GetState() == TavScramAuthServer::enClientRejected;
  return false;
}

// The verifier of the client-first message's user, handed to the exchange;
// then the challenge is due. A failure here ends the exchange.
bool QzServAuthSession::TakeScramVerifier(TavHttpServerTxn& txn, QzServGetAuthFn pfnGetAuth,
                                          void* pContext, TavTermErr& err, CStr& sErr) {
  if (!TakeUserId(txn, m_sUserIdA, err, sErr)) {
    m_scram.CancelSession();
    return false;
  }
  // The lookup gets its own error variables, so that an unknown user's lookup error does not reach
  // the caller and show that the name does not exist.
  CStr sStored, sLookupErr;
  TavTermErr lookupErr;
  if (!pfnGetAuth(m_sUserIdA, m_sScramUserA, TavAuth_TavAuth, sStored, pContext, lookupErr,
                  sLookupErr)) {
    // Only "refused" and "not found" mean an unknown user, who gets a made-up verifier and a
    // normal challenge and fails at the proof. Other errors, such as a failing store, end the
    // exchange and are reported as they are.
    if (lookupErr != TavTErr_Refused && lookupErr != TavTerr_NotFound) {
      m_scram.CancelSession();
      err = lookupErr;
      sErr = sLookupErr;
      return false;
    }
    CStr sSalt, sServerKey, sStoredKey;
    FakeVerifier(m_sUserIdA, sSalt, sServerKey, sStoredKey);
    m_scram.SetUserAuthInfo(m_sScramUserA, TavAuthAlgCommon::enAuthAlgSha256, sSalt,
                            kFakeIterations, sServerKey, sStoredKey);
  } else {
    TavAuthStoredData data;
    if (!data.FromStr(sStored, err, sErr)) {
      m_scram.CancelSession();
      return false;
    }
    const TavAuthAlgCommon::EnAlgorithm eAlg = data.GetAlgorithm();
    // The range test relies on the accepted algorithms having consecutive values from SHA-256 to
    // SHA-512.
    if (eAlg < TavAuthAlgCommon::enAuthAlgSha256 || eAlg > TavAuthAlgCommon::enAuthAlgSha512) {
      m_scram.CancelSession();
      return Fail(static_cast<TavErrType>(9), "TavAuth: unsupported auth data", err, sErr);
    }
    // The field holds the server key followed by the stored key, in equal halves. 64 bytes is the
    // least possible, two SHA-256 keys of 32 bytes; with SHA-512 it is 128 bytes, and each half is
    // 64.
    if (data.m_keys.GetLength() < 64) {
      m_scram.CancelSession();
      return Fail(static_cast<TavErrType>(9), "TavAuth: bad auth data in DB", err, sErr);
    }
    const int nHalf = data.m_keys.GetLength() / 2;
    m_scram.SetUserAuthInfo(m_sScramUserA, eAlg, data.m_salt,
                            static_cast<uint32_t>(data.m_iterations), data.m_keys.Left(nHalf),
                            data.m_keys.Mid(nHalf));
  }
  // The successful outcome of this step is still a refusal: the client has proven nothing yet, and
  // the challenge goes out with the refusing response. The flag tells this step from a failed
  // login.
  m_bScramStep = true;
  return Fail(TavTErr_Refused, "[TavAuth: sending challenge]", err, sErr);
}
