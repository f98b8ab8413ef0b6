// tav-http-server-auth-check.cpp: checking one set of credentials by
// scheme: "tavmd5", Basic and Digest (the SCRAM scheme's check is in
// tav-http-server-auth-scram.cpp).
//
// Comparisons of secrets and of values derived from them run in constant
// time, so that the time of a refusal tells nothing about how much of a
// guess was right. Refusal texts name the user id at most, never the
// password, its hash or the token that carries them.
//
// A Digest nonce is checked twice: before the password (cheap refusal of
// a stale nonce) and after it, when the nonce count is claimed. Claiming
// only after a correct response keeps a third party who saw the nonce from
// using up its counts.

#include <openssl/crypto.h>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-server-auth-internal.h"
#include "portable/http/tav-http-server-auth.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr TavErrType kServerErr = static_cast<TavErrType>(9);

bool Fail(TavErrType eKind, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = eKind;
  sErr = sText;
  return false;
}

// Equal length (public: every compared text is a 32-digit digest) and
// equal bytes, compared in constant time.
bool SecretEqual(const CStr& a, const CStr& b) {
  if (a.GetLength() != b.GetLength()) return false;
  return CRYPTO_memcmp(a.GetRawString(), b.GetRawString(), static_cast<size_t>(a.GetLength())) == 0;
}

CStr Lower(const CStr& s) {
  CStr sCopy = s;
  sCopy.MakeLower();
  return sCopy;
}

}  // namespace

bool QzServAuthSession::ParseCheckServerAuth(TavHttpServerTxn& txn, const CStr& sAuthorization,
                                             const CStr& sRealm, QzServGetAuthFn pfnGetAuth,
                                             void* pContext, TavTermErr& err, CStr& sErr) {
  SParsedAuth parsed;
  ParseAuthorization(sAuthorization, parsed);
  return CheckParsedAuth(txn, sAuthorization, parsed, sRealm, pfnGetAuth, pContext, err, sErr);
}

bool QzServAuthSession::CheckParsedAuth(TavHttpServerTxn& txn, const CStr& sAuthorization,
                                        SParsedAuth& parsed, const CStr& sRealm,
                                        QzServGetAuthFn pfnGetAuth, void* pContext,
                                        TavTermErr& err, CStr& sErr) {
  m_bBadCredentials = false;
  m_bScramStep = false;
  if (!parsed.bParsed) {
    err = parsed.err;
    sErr = parsed.sErr;
    return Fail(kServerErr, "parsing header: " + sErr, err, sErr);
  }
  QzAuthMethodMap& methods = parsed.methods;
  switch (parsed.eChosen) {
    case TavAuth_TavMd5:
      return CheckTavMd5(txn, methods["tavmd5"], pfnGetAuth, pContext, err, sErr);
    case TavAuth_Basic:
      return CheckBasic(txn, methods["basic"], pfnGetAuth, pContext, err, sErr);
    case TavAuth_Digest:
      return CheckDigest(txn, methods["digest"], sRealm, pfnGetAuth, pContext, err, sErr);
    case TavAuth_TavAuth:
      return CheckTavAuth(txn, methods["tavauth"], sRealm, pfnGetAuth, pContext, err, sErr);
    default:
      return Fail(TavTErr_Refused,
                  "Auth method not acceptable: " + QzAuthSchemeWord(sAuthorization), err, sErr);
  }
}

bool QzServAuthSession::TakeUserId(TavHttpServerTxn& txn, const CStr& sUserId, TavTermErr& err,
                                   CStr& sErr) {
  m_sUserIdA = sUserId;
  if (!QzIsServerUserIdGood(sUserId, err, sErr)) return false;
  txn.m_sUserIdA = sUserId;
  return true;
}

// The callback gets the session's user id as its in-out account name, so
// that a mapped id becomes the session's.
bool QzServAuthSession::AskSecret(enTavAuthMethod eMethod, QzServGetAuthFn pfnGetAuth,
                                  void* pContext, CStr& sSecret, TavTermErr& err, CStr& sErr) {
  const CStr sAsSent = m_sUserIdA;
  if (pfnGetAuth(sAsSent, m_sUserIdA, eMethod, sSecret, pContext, err, sErr)) return true;
  m_bBadCredentials = err == TavTErr_Refused || err == TavTerr_NotFound;
  return false;
}

bool QzServAuthSession::CheckTavMd5(TavHttpServerTxn& txn, const QzAuthMethod& method,
                                    QzServGetAuthFn pfnGetAuth, void* pContext, TavTermErr& err,
                                    CStr& sErr) {
  const int nColon = method.m_sTokenA.Find(':');
  if (nColon < 0) return Fail(kServerErr, "Bad TavMD5 Auth format", err, sErr);
  if (!TakeUserId(txn, method.m_sTokenA.Left(nColon), err, sErr)) return false;
  CStr sSecret;
  if (!AskSecret(TavAuth_Basic, pfnGetAuth, pContext, sSecret, err, sErr)) {
    err = TavTErr_Refused;
    m_bBadCredentials = true;
    return false;
  }
  if (!SecretEqual(Lower(sSecret), Lower(method.m_sTokenA.Mid(nColon + 1)))) {
    m_bBadCredentials = true;
    return Fail(TavTErr_Refused, "TavMD5 Auth: incorrect Password", err, sErr);
  }
  return true;
}

bool QzServAuthSession::CheckBasic(TavHttpServerTxn& txn, const QzAuthMethod& method,
                                   QzServGetAuthFn pfnGetAuth, void* pContext, TavTermErr& err,
                                   CStr& sErr) {
  if (!m_bOfferBasic) return Fail(TavTErr_Refused, "We do not offer Basic Auth", err, sErr);
  const CStr sDecoded = TavBase64Decode8(method.m_sTokenA);
  const int nColon = sDecoded.Find(':');
  if (nColon < 0) return Fail(kServerErr, "Bad Basic Auth format", err, sErr);
  if (!TakeUserId(txn, sDecoded.Left(nColon), err, sErr)) return false;
  const CStr sUserId = m_sUserIdA;
  CStr sSecret;
  if (!AskSecret(TavAuth_Basic, pfnGetAuth, pContext, sSecret, err, sErr)) return false;
  if (!SecretEqual(Lower(sSecret), QzMd5HashAsHexStr(sDecoded.Mid(nColon + 1)))) {
    m_bBadCredentials = true;
    return Fail(TavTErr_Refused, "Basic Auth for User " + sUserId + ": incorrect password", err,
                sErr);
  }
  return true;
}

bool QzServAuthSession::FailStale(const char* pszWhy, TavTermErr& err, CStr& sErr) {
  m_bStale = true;
  return Fail(TavTErr_Refused, CStr("Digest Auth: Stale Nonce") + pszWhy, err, sErr);
}

// The first look at the nonce, before the password is checked.
bool QzServAuthSession::FindNonce(const CStr& sNonce, int64_t nNc, TavTermErr& err, CStr& sErr) {
  if (m_bStoreSessions) {
    CStr sOpaque;
    const QzNonceState eState = QzDigestTableCheck(sNonce, nNc, false, sOpaque);
    if (eState == QzNonceState::Missing) return FailStale("", err, sErr);
    m_sOpaqueA = sOpaque;
    if (eState == QzNonceState::Replayed) return FailStale(" (nonce count replayed)", err, sErr);
    return true;
  }
  // Without the table only the nonce this session issued is good.
  if (m_sNonceA.IsEmpty() || !SecretEqual(sNonce, m_sNonceA) ||
      CTime::GetCurrentTime() >= m_tNonceExpires)
    return FailStale("", err, sErr);
  if (nNc < m_nNonceNextNc) return FailStale(" (nonce count replayed)", err, sErr);
  return true;
}

bool QzServAuthSession::ClaimNonceCount(const CStr& sNonce, int64_t nNc, TavTermErr& err,
                                        CStr& sErr) {
  if (!m_bStoreSessions) {
    m_nNonceNextNc = nNc + 1;
    return true;
  }
  CStr sOpaque;
  const QzNonceState eState = QzDigestTableCheck(sNonce, nNc, true, sOpaque);
  if (eState == QzNonceState::Missing) return FailStale("", err, sErr);
  if (eState == QzNonceState::Replayed) return FailStale(" (nonce count replayed)", err, sErr);
  return true;
}
