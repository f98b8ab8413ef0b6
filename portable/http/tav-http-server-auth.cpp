// tav-http-server-auth.cpp: the handlers' entry point of the server
// authentication, the challenges and the user id check.
//
// What the client is told is kept apart from what the log is told: a
// refused login always reads `kQzAuthBadCredentialsText` in the response,
// whether the user is unknown or the password wrong, so that the answers do
// not sort user ids into existing and unknown ones.

#include "portable/http/tav-http-server-auth.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/http/tav-http-server-auth-internal.h"
#include "portable/sys/tav-log-rate.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr TavErrType kServerErr = static_cast<TavErrType>(9);

// Kinds that mean "the client's credentials were refused", as opposed to
// malformed input or an internal failure.
bool IsRefusal(const TavTermErr& err) { return err == TavTErr_Refused || err == TavTerr_NotFound; }

void Log(vSocket& sock, eLogLevel nLevel, const CStr& sText) {
  if (sock.m_callbacks != nullptr) sock.m_callbacks->cbLog(nLevel, sText, nullptr);
}

// Any client causes refused logins at will: their lines are bounded.
void LogRefusedLogin(vSocket& sock, eLogLevel nLevel, const CStr& sText) {
  CStr sCount;
  if (!g_refusedLoginLogRate.Admit(sCount)) return;
  if (!sCount.IsEmpty()) Log(sock, nLevel, sCount);
  Log(sock, nLevel, sText);
}

// 16 bytes of the strong generator as 32 lower-case hex digits.
bool NewNonce(CStr& sNonce, TavTermErr& err, CStr& sErr) {
  unsigned char abRandom[16];
  if (!TavGenerateRandomBytes(abRandom, sizeof(abRandom), err, sErr)) {
    sErr = "cannot make a nonce: " + sErr;
    return false;
  }
  sNonce = TavByteArrayToHexStrA(abRandom, sizeof(abRandom), true);
  return true;
}

void ReleaseHeldLock(QzCritSecLock* pHeldLock) {
  if (pHeldLock != nullptr && pHeldLock->IsLocked()) pHeldLock->Unlock("SendStoredResponse-2");
}

}  // namespace

// The user id the credentials name, read without checking anything: with
// the peer address, the key of the failed-login table. Empty for schemes
// that name none here and for credentials that do not parse.
void QzServAuthSession::ParseAuthorization(const CStr& sAuth, SParsedAuth& parsed) {
  parsed.bParsed =
      TavHttpGetAuthMethod(sAuth, parsed.methods, true, parsed.eChosen, parsed.err, parsed.sErr);
}

CStr QzServAuthSession::ClaimedUserId(SParsedAuth& parsed) {
  if (!parsed.bParsed) return CStr();
  QzAuthMethodMap& methods = parsed.methods;
  const enTavAuthMethod eChosen = parsed.eChosen;
  if (eChosen == TavAuth_Digest) return methods["digest"].GetParam("username");
  if (eChosen == TavAuth_TavAuth) {
    m_scram.SetStoreSessionsBetweenConnections(m_bStoreSessions);
    return m_scram.GetClaimedUserName(methods["tavauth"]);
  }
  CStr sPair;
  if (eChosen == TavAuth_Basic) sPair = TavBase64Decode8(methods["basic"].m_sTokenA);
  if (eChosen == TavAuth_TavMd5) sPair = methods["tavmd5"].m_sTokenA;
  const int nColon = sPair.Find(':');
  return nColon < 0 ? CStr() : sPair.Left(nColon);
}

bool QzIsServerUserIdGood(const CStr& sUserId, TavTermErr& err, CStr& sErr) {
  TAV::CStringT<char16_t> sWide;
  CStr sConvErr;
  if (!GfUtf8ToUnicode(sUserId, sWide, sConvErr)) {
    err = kServerErr;
    sErr = "Bad UTF-8 in UserId: " + GfPrintableA(sUserId.Left(80));
    return false;
  }
  for (int i = 0; i < sWide.GetLength(); i++) {
    if (sWide[i] < 32) {
      err = kServerErr;
      sErr = "Control character in UserId";
      return false;
    }
  }
  return true;
}

bool QzServAuthSession::GenerateServerAuth(TavHttpServerTxn& txn, const CStr& sRealm,
                                           TavTermErr& err, CStr& sErr) {
  if (m_bOfferDigest) {
    CStr sNonce, sOpaque;
    if (!NewNonce(sNonce, err, sErr) || !NewNonce(sOpaque, err, sErr)) return false;
    m_sNonceA = sNonce;
    m_sOpaqueA = sOpaque;
    m_tNonceExpires = CTime::GetCurrentTime() + CTimeSpan(kQzDigestNonceLifeSec);
    m_nNonceNextNc = 1;
    if (m_bStoreSessions) {
      TavServDigestAuthSession entry;
      entry.m_sNonceA = m_sNonceA;
      entry.m_sOpaqueA = m_sOpaqueA;
      entry.m_tExpires = m_tNonceExpires;
      QzDigestTableInsert(entry);
    }
    CStr sValue = "Digest realm=\"" + sRealm + "\",qop=\"auth\",nonce=\"" + m_sNonceA + "\",";
    if (m_bStale) sValue += "stale=true,";
    sValue += "opaque=\"" + m_sOpaqueA + "\",algorithm=MD5";
    txn.m_outHeaders.SetOutHeader("WWW-Authenticate", sValue);
  }
  if (m_bOfferBasic)
    txn.m_outHeaders.SetOutHeader("WWW-Authenticate", "Basic realm=\"" + sRealm + "\"");
  if (m_scram.WantsToSendResponse()) {
    if (!m_scram.GetAuthResponseHeader(txn.m_outHeaders, err, sErr)) return false;
  } else if (m_bOfferTavAuth) {
    txn.m_outHeaders.SetOutHeader("WWW-Authenticate", "TavAuth realm=\"" + sRealm + "\"");
  }
  return true;
}

void QzServAuthSession::PrepareChallenge(TavHttpServerTxn& txn, const CStr& sRealm,
                                         bool bHadCredentials, vSocket& sock) {
  CStr sBody;
  sBody.Format("<html><h2>Please Enter Correct UserID and Password for Realm %s</h2></html>",
               static_cast<const char*>(sRealm));
  txn.m_eSendBodyMode = TavBody_OneStr;
  txn.m_sSendBodyStrA = sBody;
  if (!bHadCredentials || m_bStale || m_bScramStep) {
    txn.SetResponseA(401, "Unauthorized");
    LogRefusedLogin(sock, 2, "Sending Auth Requested response");
  } else {
    txn.SetResponseA(m_nAuthAttempts < kQzAuthRejectsFor403 ? 401 : 403, "Unauthorized");
    LogRefusedLogin(sock, 2, "Sending Auth REJECTED response");
    txn.m_nWaitForNextSec = kQzAuthWaitAfterRejectSec;
  }
}

bool QzServAuthSession::ServerPrepAuthResp(TavHttpServerTxn& txn, const CStr& sRealm,
                                           QzServGetAuthFn pfnGetAuth, void* pContext,
                                           bool& bRespond, QzCritSecLock* pHeldLock, vSocket& sock,
                                           TavTermErr& err, CStr& sErr) {
  m_bAuthenticated = false;
  m_bStale = false;
  m_bScramStep = false;
  bRespond = false;
  const CStr sAuth = txn.GetInHeader("authorization");
  const bool bHadCredentials = !sAuth.IsEmpty();
  int64_t nRetryAfter = 0;
  if (bHadCredentials) {
    SParsedAuth parsed;
    ParseAuthorization(sAuth, parsed);
    const CStr sClaimed = ClaimedUserId(parsed);
    if (QzAuthPairLocked(txn.m_sClientIpA, sClaimed, nRetryAfter)) {
      // Not checked, and answered as a wrong password.
      LogRefusedLogin(sock, 1,
                      "Auth Error: too many failed logins of this user id from " +
                          GfPrintableA(txn.m_sClientIpA));
      m_nNonceCount = 0;
      txn.m_outHeaders.SetOutHeader("reason",
                                    m_bHideAuthReason ? "Unauthorized" : kQzAuthBadCredentialsText);
    } else if (!CheckCredentials(txn, sAuth, parsed, sClaimed, sRealm, pfnGetAuth, pContext, pHeldLock,
                                 bRespond, sock)) {
      return true;  // accepted, or a 500 prepared
    }
  }
  m_nAuthAttempts++;
  ReleaseHeldLock(pHeldLock);
  if (!GenerateServerAuth(txn, sRealm, err, sErr)) {
    txn.SetResponseA(500, sErr);
    bRespond = true;
    return false;
  }
  PrepareChallenge(txn, sRealm, bHadCredentials, sock);
  if (nRetryAfter > 0) {
    CStr sRetry;
    sRetry.Format("%lld", static_cast<long long>(nRetryAfter));
    txn.m_outHeaders.SetOutHeader("Retry-After", sRetry);
  }
  bRespond = true;
  return true;
}

// Returns true when the caller goes on to challenge (the credentials were
// refused), false when it is done: the credentials were accepted, or an
// internal failure prepared a 500.
bool QzServAuthSession::CheckCredentials(TavHttpServerTxn& txn, const CStr& sAuth,
                                         SParsedAuth& parsed, const CStr& sClaimed, const CStr& sRealm,
                                         QzServGetAuthFn pfnGetAuth, void* pContext,
                                         QzCritSecLock* pHeldLock, bool& bRespond, vSocket& sock) {
  TavTermErr failErr;
  CStr sFail;
  if (CheckParsedAuth(txn, sAuth, parsed, sRealm, pfnGetAuth, pContext, failErr, sFail)) {
    m_bAuthenticated = true;
    m_nAuthAttempts = 0;
    QzAuthNoteSuccess(txn.m_sClientIpA, sClaimed);
    return false;
  }
  if (IsRefusal(failErr))
    LogRefusedLogin(sock, 2, "Auth Error: " + sFail);
  else
    Log(sock, 1, "Auth Error: " + sFail);
  m_nNonceCount = 0;
  if (!IsRefusal(failErr)) {
    ReleaseHeldLock(pHeldLock);
    txn.m_outHeaders.SetOutHeader("reason", sFail);
    txn.SetResponseA(500, sFail);
    bRespond = true;
    return false;
  }
  const char* pszReason = m_bHideAuthReason   ? "Unauthorized"
                          : m_bBadCredentials ? kQzAuthBadCredentialsText
                                              : static_cast<const char*>(sFail);
  txn.m_outHeaders.SetOutHeader("reason", pszReason);
  if (!m_bStale && !m_bScramStep) QzAuthNoteFailure(txn.m_sClientIpA, sClaimed);
  return true;
}

bool TavParseAuthentication(TavHttpServerTxn& txn, TavTermErr& err, CStr& sErr) {
  const CStr sAuth = txn.GetInHeader("authorization");
  QzAuthMethodMap methods;
  enTavAuthMethod eChosen = TavAuth_None;
  if (!TavHttpGetAuthMethod(sAuth, methods, true, eChosen, err, sErr)) {
    sErr = "parsing header: " + sErr;
    return false;
  }
  if (eChosen == TavAuth_Basic) {
    const CStr sDecoded = TavBase64Decode8(methods["basic"].m_sTokenA);
    const int nColon = sDecoded.Find(':');
    if (nColon < 0) {
      err = kServerErr;
      sErr = "Bad Basic Auth format";
      return false;
    }
    txn.m_sUserIdA = sDecoded.Left(nColon);
    return true;
  }
  if (eChosen == TavAuth_Digest) {
    txn.m_sUserIdA = methods["digest"].GetParam("username");
    return true;
  }
  err = TavTErr_Refused;
  sErr = "Auth method not acceptable: " + QzAuthSchemeWord(sAuth);
  return false;
}
