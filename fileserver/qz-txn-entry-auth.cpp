// qz-txn-entry-auth.cpp: the authentication step of the QZTP transaction
// entry, the credential lookup of the file server and the thread's
// impersonation after a login (rules: qz-txn-entry.h, qz-impersonate.h).
//
// Every login goes through the HTTP server's authentication
// (portable/http/tav-http-server-auth.h): Digest only (no Basic, whose
// password would travel in each request), nonces bound to the connection,
// the failed-login lockout per peer address and user, and the same answer
// for an unknown user and a wrong password.
//
// The login comes first, from the request's head alone: before it the
// entry reads no body into memory and makes no registry record, so that a
// caller who cannot log in leaves nothing behind. An unknown server user
// takes the same path as a known one, checked against a credential that
// matches nothing, so that the two answers cannot be told apart.
#include "fileserver/qz-impersonate.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry-internal.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-password.h"
#include "portable/net/tav-server-stats.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

namespace {

void SetAuthFlags(QzServAuthSession& auth) {
  auth.m_bOfferBasic = false;
  auth.m_bOfferDigest = true;
  auth.m_bStoreSessions = false;
}

void NoteAuthState(QzTxnCall& c, const char* pszState) {
  QzCritSecLock lock(g_server_thread_stats_lock, "QzProcessOneQztpTxn");
  TavServerThreadStats& st = g_server_thread_stats[TavGetCurrThreadId()];
  st.m_sState = pszState;
  st.m_sUser = c.sClientUser;
  st.m_sComputer = c.txn.GetInHeader("virt-comp");
  st.m_sSession = c.txn.m_sSessionA;
}

// The thread takes the user's system account. When that fails the user is
// served with the server's own rights only where the setting allows it.
bool Impersonate(QzTxnCall& c) {
  CStr sWhy;
  TavTermErr errWhy;
  if (FsImpersonateThread(c.account, c.pCallbacks, errWhy, sWhy)) return true;
  c.Log(2, "Impersonation: " + sWhy);
  if (QzGetServeWithoutImpersonation()) return true;
  c.err = errWhy;
  return c.ErrorReply(500, sWhy, "SendRespError-6");
}

// The HTTP authentication sees the request target as the client sent it
// (a Digest response is bound to it), not the path that the router's
// normalisation put in its place; the path is back when this goes.
class CRequestTargetScope {
 public:
  explicit CRequestTargetScope(TavHttpServerTxn& txn) : m_txn(txn), m_sPath(txn.m_sUriA) {
    if (txn.m_sMethodA.CompareNoCase("POST") == 0) txn.m_sUriA = "/" + txn.m_sVerbA;
  }
  ~CRequestTargetScope() { m_txn.m_sUriA = m_sPath; }
  CRequestTargetScope(const CRequestTargetScope&) = delete;
  CRequestTargetScope& operator=(const CRequestTargetScope&) = delete;

 private:
  TavHttpServerTxn& m_txn;
  CStr m_sPath;
};

bool PrepAuth(QzTxnCall& c, TavUserIdPasswd& ctx, bool& bRespond) {
  SetAuthFlags(c.auth);
  CRequestTargetScope target(c.txn);
  return c.auth.ServerPrepAuthResp(c.txn, kQzServerRealm, &QzServGetAuth, &ctx, bRespond, nullptr,
                                   c.sock, c.err, c.sErr);
}

// The clear password of the account as the store holds it now, decrypted
// once per connection: the connection's memo is keyed by the user id, the
// encrypted form and the in-memory key, so a changed password (another
// encrypted form) is decrypted and checked afresh at the next request. A
// removed user never gets here (the lookup before refuses it).
CStr ConnectionPassword(QzTxnCall& c) {
  QzServAuthSession::SecretMemo& memo = c.auth.m_secretMemo;
  const TAV::CStringT<char16_t> sKey = QzGetServAccountMemKey();
  const CStr sSource =
      c.account.UserID + "\n" + c.account.PwdBuiltinEnc + "\n" + GfUnicodeToUtf8(sKey);
  if (!memo.m_sSourceA.IsEmpty() && memo.m_sSourceA == sSource) return memo.m_sSecretA;
  CStr sClear, sWhy;
  TavTermErr errWhy;
  if (!QzDecryptStringA(c.account.PwdBuiltinEnc, sKey, sClear, errWhy, sWhy)) {
    memo = QzServAuthSession::SecretMemo();
    return c.account.GetPwd();  // what an undecryptable password always gave
  }
  memo.m_sSourceA = sSource;
  memo.m_sSecretA = sClear;
  return sClear;
}

// The prepared challenge or refusal of a login that did not pass, sent.
// Nothing of the request has been kept: its body is drained by the send
// (never held in memory) so that the connection carries the client's next
// try, which a Digest nonce bound to this connection needs.
bool SendRefusal(QzTxnCall& c) {
  c.bResult = c.txn.SendStoredResponse(c.sock, c.err, c.sErr);
  return false;
}

// The login against `ctx`: true when it passed; false when the refusal is
// prepared (`bRefused`) or the check failed (`c.bResult` false).
bool CheckLogin(QzTxnCall& c, TavUserIdPasswd& ctx, bool& bRefused) {
  bRefused = false;
  if (!PrepAuth(c, ctx, bRefused)) {
    c.bResult = false;
    return false;
  }
  return !bRefused;
}

// A "user" that names no server user: the login is checked against a
// credential that matches none, so that the answer is the one a wrong
// password gets, byte for byte, and nothing is recorded.
bool RefuseUnknownUser(QzTxnCall& c) {
  NoteAuthState(c, c.bSameUser ? "Auth-SAME" : "Auth-CS");
  TavUserIdPasswd none;
  bool bRefused = false;
  if (CheckLogin(c, none, bRefused)) {  // never: `none` matches no login
    c.err = TavTErr_Refused;
    c.sErr = kQzAuthBadCredentialsText;
    c.bResult = false;
    return false;
  }
  return bRefused && SendRefusal(c);
}

// Own-password login of the server user itself.
bool LoginSameUser(QzTxnCall& c) {
  if (!c.bRequestAuth) return true;  // the server asks for no login
  NoteAuthState(c, "Auth-SAME");
  TavUserIdPasswd ctx;
  ctx.UserId = c.account.UserID;
  ctx.Password = ConnectionPassword(c);
  bool bRefused = false;
  if (!CheckLogin(c, ctx, bRefused)) return bRefused && SendRefusal(c);
  const CStr& sAuthUser = c.auth.m_sUserIdA;
  if (sAuthUser != kQzLimitedUser && !sAuthUser.IsEmpty() && sAuthUser != c.sUser) {
    return c.ErrorReply(500, "Users disagree: auth '" + sAuthUser + "' vs '" + c.sUser + "'");
  }
  return true;
}

// Shared-secret login of a client of another user.
bool LoginSharedSecret(QzTxnCall& c) {
  QzTxnSharedSecret(c);
  c.Log(5, "  Use Shared Secret: userid=" + c.secret.UserId);
  NoteAuthState(c, "Auth-CS");
  bool bRefused = false;
  if (CheckLogin(c, c.secret, bRefused)) return true;
  if (!bRefused) return false;
  if (QzTxnRetryGrantsOnRefusal(c)) return false;
  return SendRefusal(c);
}

// The computer a delegated login means to reach, once the login passed
// (before it, the answer would tell the account's computer id to anyone).
bool CheckComputer(QzTxnCall& c) {
  if (!c.bDeleAuth) return true;
  const CStr sComputer = c.txn.GetInHeader("computer");
  if (sComputer.CompareNoCase(c.account.ComputerId.GetRawString()) == 0) return true;
  return c.Reply(525, TavTErr_Closing,
                 "Calling Wrong Computer: " + sComputer + " != " + c.account.ComputerId);
}

}  // namespace

bool QzTxnLogin(QzTxnCall& c) {
  CStr sWhy;
  c.bKnownUser = g_server.GetUser(c.sUser, c.account, sWhy);
  if (!c.bKnownUser) {
    c.Log(3, "Login for no server user: " + GfPrintableA(c.sUser.Left(80)) + ": " + sWhy);
    return RefuseUnknownUser(c);
  }
  for (;;) {
    const bool bIn = c.bSameUser ? LoginSameUser(c) : LoginSharedSecret(c);
    if (!c.bRetryGrants) return bIn && CheckComputer(c);
    c.bRetryGrants = false;  // once: the grants are fetched again
  }
}

bool QzTxnAfterLogin(QzTxnCall& c) {
  if (c.bSameUser && c.bRequestAuth && c.auth.m_sUserIdA == kQzLimitedUser) {
    const CStr& v = c.txn.m_sVerbA;
    if (v.CompareNoCase("GetShadowCopy") == 0 || v.CompareNoCase("GetVolumeSnapshot") == 0 ||
        v.CompareNoCase("Connect") == 0 || v.CompareNoCase("Disconnect") == 0) {
      QzClearThreadImpersonationMarker();
      return true;
    }
    c.spSession->SecondsToWait = 10;
    return c.ErrorReply(403, "Forbidden for Limited User", "SendRespError-7");
  }
  // Without a login (the setting) the user is still served as its system
  // account when it has one: the server's own rights are never lent to it
  // silently.
  return Impersonate(c);
}

bool QzServGetAuth(const CStr& sUserId, CStr& sAccount, enTavAuthMethod eMethod, CStr& sSecret,
                   void* pContext, TavTermErr& err, CStr& sErr) {
  CStr sPassword;
  if (sUserId == kQzLimitedUser) {
    err = TavTerr_NotFound;
    sErr = "the limited user has no password on this server";
    return false;
  }
  if (pContext != nullptr) {
    const TavUserIdPasswd& ctx = *static_cast<const TavUserIdPasswd*>(pContext);
    // A context without a user id holds no credential: it matches no
    // login, not even an empty one.
    if (ctx.UserId.IsEmpty() || sUserId != ctx.UserId) {
      err = TavTerr_NotFound;
      sErr = "User not found: " + sUserId;
      return false;
    }
    sAccount = ctx.UserId;
    sPassword = ctx.Password;
  } else {
    QzServAccount acct;
    if (!g_server.FindUser(sUserId, acct, sErr)) {
      err = TavTerr_NotFound;
      return false;
    }
    sAccount = acct.UserID;
    sPassword = acct.GetPwd();
  }
  if (eMethod == TavAuth_Digest) {
    sSecret = QzMd5HashAsHexStr(sUserId + ":" + kQzServerRealm + ":" + sPassword);
  } else if (eMethod == TavAuth_Basic) {
    sSecret = QzMd5HashAsHexStr(sPassword);
  } else {
    err = TavTErr_Refused;
    sErr = "bad auth method";
    return false;
  }
  return true;
}
