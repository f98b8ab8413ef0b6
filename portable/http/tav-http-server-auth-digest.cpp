// tav-http-server-auth-digest.cpp: the server side of HTTP Digest (RFC
// 2617, MD5, with or without qop "auth").
//
// The request's own target is what the response must cover: a response
// computed for another "uri" is refused, so that credentials seen on one
// request cannot be replayed for another. Without qop there is no nonce
// count; such a nonce is good for one request (it is then treated as
// count 1), and the client's next request gets a fresh stale nonce.

#include <openssl/crypto.h>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-server-auth-internal.h"
#include "portable/http/tav-http-server-auth.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Refuse(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Refused;
  sErr = sText;
  return false;
}

CStr Quoted(const CStr& s) { return GfPrintableA(s.Left(80)); }

bool ReadNonceCount(const CStr& sNc, int64_t& nNc) {
  nNc = 0;
  int i = 0;
  for (; i < sNc.GetLength(); i++) {
    const char ch = sNc[i];
    const int nValue = (ch >= '0' && ch <= '9')   ? ch - '0'
                       : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                       : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                  : -1;
    if (nValue < 0) break;
    if (i == 8) return false;  // the count is at most 8 hex digits
    nNc = nNc * 16 + nValue;
  }
  return i > 0;
}

// qop and nc as the expected response needs them: nNc 1 without qop.
bool ReadQop(const QzAuthMethod& method, int64_t& nNc, TavTermErr& err, CStr& sErr) {
  const CStr sQop = method.GetParam("qop");
  nNc = 1;
  if (sQop.IsEmpty()) return true;
  if (!sQop.IsEqualNoCase("auth"))
    return Refuse("Digest Auth: unsupported qop: " + Quoted(sQop), err, sErr);
  const CStr sNc = method.GetParam("nc");
  if (sNc.IsEmpty()) return Refuse("Digest Auth: qop=auth, but no nonce-count ", err, sErr);
  if (!ReadNonceCount(sNc, nNc))
    return Refuse("Digest Auth: bad nonce-count (nc) value", err, sErr);
  return true;
}

CStr ExpectedResponse(const QzAuthMethod& method, const CStr& sHa1, const CStr& sHa2) {
  const CStr sNonce = method.GetParam("nonce");
  if (method.GetParam("qop").IsEmpty()) return QzMd5HashAsHexStr(sHa1 + ":" + sNonce + ":" + sHa2);
  return QzMd5HashAsHexStr(sHa1 + ":" + sNonce + ":" + method.GetParam("nc") + ":" +
                           method.GetParam("cnonce") + ":auth:" + sHa2);
}

}  // namespace

bool QzServAuthSession::CheckDigest(TavHttpServerTxn& txn, const QzAuthMethod& method,
                                    const CStr& sRealm, QzServGetAuthFn pfnGetAuth, void* pContext,
                                    TavTermErr& err, CStr& sErr) {
  if (!m_bOfferDigest) return Refuse("We do not offer Digest Auth", err, sErr);
  if (!TakeUserId(txn, method.GetParam("username"), err, sErr)) return false;
  const CStr sUserId = m_sUserIdA;
  const CStr sClientRealm = method.GetParam("realm");
  if (sClientRealm != sRealm)
    return Refuse("Digest Auth: incorrect Realm: " + Quoted(sClientRealm), err, sErr);
  CStr sAlgorithm = method.GetParam("algorithm");
  if (!sAlgorithm.IsEmpty() && !sAlgorithm.IsEqualNoCase("MD5"))
    return Refuse("Digest Auth: unknown algorithm: " + Quoted(sAlgorithm), err, sErr);
  if (method.GetParam("uri") != txn.m_sUriA)
    return Refuse("Digest Auth: uri does not match the request", err, sErr);
  int64_t nNc = 1;
  if (!ReadQop(method, nNc, err, sErr)) return false;
  const CStr sNonce = method.GetParam("nonce");
  if (!FindNonce(sNonce, nNc, err, sErr)) return false;
  m_sNonceA = sNonce;
  CStr sHa1;
  if (!AskSecret(TavAuth_Digest, pfnGetAuth, pContext, sHa1, err, sErr)) return false;
  const CStr sHa2 = QzMd5HashAsHexStr(txn.m_sMethodA + ":" + method.GetParam("uri"));
  const CStr sExpected = ExpectedResponse(method, sHa1.MakeLower(), sHa2);
  const CStr sResponse = method.GetParam("response");
  if (sResponse.GetLength() != sExpected.GetLength() ||
      CRYPTO_memcmp(sResponse.GetRawString(), sExpected.GetRawString(),
                    static_cast<size_t>(sExpected.GetLength())) != 0) {
    m_bBadCredentials = true;
    return Refuse("Wrong password for user " + sUserId.Left(40), err, sErr);
  }
  if (!ClaimNonceCount(sNonce, nNc, err, sErr)) return false;
  if (!method.GetParam("qop").IsEmpty()) m_nNonceCount = static_cast<int32_t>(nNc + 1);
  return true;
}
