// tav-http-auth-digest.cpp: the client side of HTTP Digest authentication
// (RFC 2617, MD5 and MD5-sess, with or without qop "auth").
//
// `Parse` turns the "digest" challenge into the session key H(A1), which
// is all the password the later requests need: every request's answer is
// computed from the key, the nonce, the nonce count and H(A2). The client
// nonce is drawn from the strong generator for each challenge, so that a
// server cannot choose the whole input of H(A1) for MD5-sess or of the
// response (RFC 2617 section 4.9).

#include "portable/http/tav-http-auth.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-random.h"

namespace {

using TAV::CStringT;

// True when the comma-separated qop list holds "auth" (any case); other
// values such as "auth-int" alone do not count.
bool QopListHasAuth(const CStringT<char>& sQop) {
  int nStart = 0;
  while (nStart >= 0 && nStart < sQop.GetLength()) {
    const int nComma = sQop.Find(',', nStart);
    const int nEnd = nComma < 0 ? sQop.GetLength() : nComma;
    CStringT<char> sItem = sQop.Mid(nStart, nEnd - nStart);
    if (sItem.Trim().IsEqualNoCase("auth")) return true;
    nStart = nComma < 0 ? -1 : nComma + 1;
  }
  return false;
}

CStringT<char> RandomClientNonce() {
  const CStringT<char> sBytes = TavGenerateRandomBytes(4);
  return TavByteArrayToHexStrA(reinterpret_cast<const unsigned char*>(sBytes.GetRawString()),
                               sBytes.GetLength(), true);
}

}  // namespace

void TavDigestAuth::Empty() {
  m_bQopAuth = 0;
  m_bMd5Sess = false;
  m_sRealmA.Empty();
  m_sNonceA.Empty();
  m_sOpaqueA.Empty();
  m_nNonceCount = 0;
  m_sCnonceA.Empty();
  m_sSessKeyA.Empty();
}

bool TavDigestAuth::Parse(QzAuthMethodMap& methods, const TAV::CStringT<char>& sUserId,
                          const TAV::CStringT<char>& sPassword, bool& bStale) {
  Empty();
  const QzAuthMethod& rec = methods["digest"];
  m_sRealmA = rec.GetParam("realm");
  m_sNonceA = rec.GetParam("nonce");
  m_sOpaqueA = rec.GetParam("opaque");
  m_bMd5Sess = rec.GetParam("algorithm").IsEqualNoCase("MD5-sess");
  m_bQopAuth = QopListHasAuth(rec.GetParam("qop")) ? 1 : 0;
  bStale = rec.GetParam("stale").IsEqualNoCase("true");
  m_sCnonceA = RandomClientNonce();

  CStringT<char> sA1;
  sA1.Format("%s:%s:%s", sUserId.GetRawString(), m_sRealmA.GetRawString(),
             sPassword.GetRawString());
  m_sSessKeyA = QzMd5HashAsHexStr(sA1);
  if (m_bMd5Sess) m_sSessKeyA = QzMd5HashAsHexStr(m_sSessKeyA + ":" + m_sNonceA + ":" + m_sCnonceA);
  return true;
}

void TavDigestAuth::WriteReq(const TAV::CStringT<char>& sMethod, const TAV::CStringT<char>& sUri,
                             const TAV::CStringT<char>& sUserId, CTavHttpHeaders& headers) {
  TAV_ASSERT(!m_sSessKeyA.IsEmpty());
  const CStringT<char> sHA2 = QzMd5HashAsHexStr(sMethod + ":" + sUri);
  CStringT<char> sNc;
  CStringT<char> sResponse;
  if (m_bQopAuth != 0) {
    m_nNonceCount++;
    sNc.Format("%08x", m_nNonceCount);
    sResponse = QzMd5HashAsHexStr(m_sSessKeyA + ":" + m_sNonceA + ":" + sNc + ":" + m_sCnonceA +
                                  ":auth:" + sHA2);
  } else {
    sResponse = QzMd5HashAsHexStr(m_sSessKeyA + ":" + m_sNonceA + ":" + sHA2);
  }

  CStringT<char> sValue;
  sValue.Format("Digest username=\"%s\",realm=\"%s\",uri=\"%s\",algorithm=%s,nonce=\"%s\"",
                sUserId.GetRawString(), m_sRealmA.GetRawString(), sUri.GetRawString(),
                m_bMd5Sess ? "MD5-sess" : "MD5", m_sNonceA.GetRawString());
  if (m_bQopAuth != 0) sValue.AppendFormat(",cnonce=\"%s\"", m_sCnonceA.GetRawString());
  if (!m_sOpaqueA.IsEmpty()) sValue.AppendFormat(",opaque=\"%s\"", m_sOpaqueA.GetRawString());
  if (m_bQopAuth != 0) sValue.AppendFormat(",qop=auth,nc=%s", sNc.GetRawString());
  sValue.AppendFormat(",response=\"%s\"", sResponse.GetRawString());
  headers.SetOutHeader("Authorization", sValue);
}
