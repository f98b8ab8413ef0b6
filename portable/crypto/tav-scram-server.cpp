// tav-scram-server.cpp: the server end of a SCRAM exchange.
//
// The server never sees the password. It verifies the client's proof:
// ClientKey = proof XOR HMAC(StoredKey, AuthMessage) must hash to the
// StoredKey; and proves itself with HMAC(ServerKey, AuthMessage). Both keys
// come from the stored verifier that the caller hands in between the first
// two messages.
//
// Re-authentication: after a verified message the client may send another
// final message with a new client part of the nonce; the server part must
// stay. The AuthMessage is rebuilt from the bare client-first part, the
// server-first message and the new final part, so each message has its
// own proof. A message that repeats the nonce of any message the exchange
// verified is a replay and is refused: an eavesdropper of one request
// cannot authenticate again with its header, however many requests came
// after it. The exchange keeps those nonces for as long as it lasts (the
// HTTP layer ends idle exchanges), at most `kTavScramMaxVerifiedNonces`;
// then the client starts over with a new exchange, which forgets them
// along with the server nonce they were bound to.

#include <openssl/crypto.h>

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-scram.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Refuse(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Refused;
  sErr = pszText;
  return false;
}

bool HasName(const CStr& sAttr, char chName) {
  return sAttr.GetLength() >= 2 && sAttr[0] == chName && sAttr[1] == '=';
}

// The attributes of a client message that the server reads.
struct CClientAttrs {
  CStr sFirst;  // the first attribute, unchanged
  CStr sUser;   // "n=" as sent
  CStr sNonce;  // "r="
  CStr sProof;  // "p=", decoded
  bool bUser = false, bNonce = false, bProof = false;
};

// Splits at "," and reads "n=", "r=" and "p="; false when "p=" does not
// decode. The header "n" and empty or other attributes are skipped.
bool ReadAttrs(const CStr& sMessage, CClientAttrs& a) {
  int nStart = 0;
  for (bool bFirst = true;; bFirst = false) {
    const int nComma = sMessage.Find(',', nStart);
    const CStr sAttr = nComma < 0 ? sMessage.Mid(nStart) : sMessage.Mid(nStart, nComma - nStart);
    if (bFirst) a.sFirst = sAttr;
    if (HasName(sAttr, 'n')) {
      a.sUser = sAttr.Mid(2);
      a.bUser = true;
    } else if (HasName(sAttr, 'r')) {
      a.sNonce = sAttr.Mid(2);
      a.bNonce = true;
    } else if (HasName(sAttr, 'p')) {
      if (!TavBase64Decode8(sAttr.Mid(2), a.sProof)) return false;
      a.bProof = true;
    }
    if (nComma < 0) return true;
    nStart = nComma + 1;
  }
}

}  // namespace

void TavScramAuthServer::Empty() {
  m_state = enNotStarted;
  m_user_name.Empty();
  m_client_first.Empty();
  m_client_first_bare.Empty();
  m_client_nonce.Empty();
  m_account_id.Empty();
  m_salt.Empty();
  m_iterations = 0;
  m_server_key.Empty();
  m_stored_key.Empty();
  m_server_nonce.Empty();
  m_nonce.Empty();
  m_server_first.Empty();
  m_client_final.Empty();
  m_client_final_without_proof.Empty();
  m_client_proof.Empty();
  m_auth_message.Empty();
  m_verified_nonces.clear();
}

void TavScramAuthServer::TakeFirst(const CStr& sMessage, const CStr& sUser, const CStr& sNonce) {
  Empty();
  m_client_first = sMessage;
  m_user_name = UnescapeUserName(sUser);
  m_client_nonce = sNonce;
  m_client_first_bare.Format("n=%s,r=%s", static_cast<const char*>(sUser),
                             static_cast<const char*>(sNonce));
  m_state = enClientFirstMessageReceived;
}

bool TavScramAuthServer::TakeFinal(const CStr& sMessage, const CStr& sFirstAttr, const CStr& sNonce,
                                   const CStr& sProof, TavTermErr& err, CStr& sErr) {
  if ((m_state == enClientVerified || m_state == enServerFinalMessageSent) &&
      StrEqBytes(sNonce, m_nonce))
    return Refuse("SCRAM Auth: protocol error", err, sErr);
  if (m_verified_nonces.count(
          std::string(sNonce.GetRawString(), static_cast<size_t>(sNonce.GetLength()))) != 0)
    return Refuse("SCRAM Auth: protocol error", err, sErr);
  if (!StrEqBytes(sNonce, m_nonce)) {
    const bool bPrefixed = m_nonce.GetLength() >= m_client_nonce.GetLength() &&
                           StrEqBytes(m_nonce.Left(m_client_nonce.GetLength()), m_client_nonce);
    const CStr sServerPart = bPrefixed ? m_nonce.Mid(m_client_nonce.GetLength()) : CStr();
    const int nClientPart = sNonce.GetLength() - sServerPart.GetLength();
    if (nClientPart < 0 || !StrEqBytes(sNonce.Mid(nClientPart), sServerPart))
      return Refuse("SCRAM Auth: server nonce mismatch", err, sErr);
    m_nonce = sNonce;
    m_client_nonce = sNonce.Left(nClientPart);
  }
  m_client_final = sMessage;
  m_client_proof = sProof;
  m_client_final_without_proof = sFirstAttr + ",r=" + m_nonce;
  m_state = enClientFinalMessageReceived;
  return true;
}

bool TavScramAuthServer::ParseClientMessage(const CStr& sMessage, bool& bStartOver, TavTermErr& err,
                                            CStr& sErr) {
  bStartOver = false;
  CClientAttrs a;
  if (!ReadAttrs(sMessage, a)) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: bad request - bad base64 encoding", err, sErr);
  }
  if (a.bUser && a.bNonce && !a.bProof) {
    TakeFirst(sMessage, a.sUser, a.sNonce);
    return true;
  }
  if (!a.bUser && a.bNonce && a.bProof) {
    switch (m_state) {
      case enNotStarted:
        bStartOver = true;
        return Refuse("SCRAM Auth: reauth", err, sErr);
      case enSetUserInfo:
      case enServerFirstMessageSent:
      case enClientFinalMessageReceived:
      case enClientVerified:
      case enServerFinalMessageSent:
        if (m_verified_nonces.size() >= static_cast<size_t>(kTavScramMaxVerifiedNonces)) {
          Empty();
          bStartOver = true;
          return Refuse("SCRAM Auth: reauth", err, sErr);
        }
        return TakeFinal(sMessage, a.sFirst, a.sNonce, a.sProof, err, sErr);
      default:
        return Refuse("SCRAM Auth: protocol error", err, sErr);
    }
  }
  m_state = enFailed;
  return Refuse("SCRAM Auth: bad request", err, sErr);
}

bool TavScramAuthServer::ParseClientFirstMessage(const CStr& sMessage, TavTermErr& err,
                                                 CStr& sErr) {
  Empty();
  CClientAttrs a;
  ReadAttrs(sMessage, a);  // a proof that does not decode is skipped here
  if (!a.bUser || !a.bNonce) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: bad request", err, sErr);
  }
  TakeFirst(sMessage, a.sUser, a.sNonce);
  return true;
}

bool TavScramAuthServer::ParseClientFinalMessage(const CStr& sMessage, TavTermErr& err,
                                                 CStr& sErr) {
  if (m_state != enServerFirstMessageSent && m_state != enClientVerified) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: unexpected request", err, sErr);
  }
  CClientAttrs a;
  if (!ReadAttrs(sMessage, a)) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: bad request - bad base64 encoding", err, sErr);
  }
  if (!a.bProof) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: bad request", err, sErr);
  }
  m_client_final = sMessage;
  m_client_proof = a.sProof;
  m_client_final_without_proof = a.sFirst + ",r=" + m_nonce;
  m_state = enClientFinalMessageReceived;
  return true;
}

void TavScramAuthServer::SetUserAuthInfo(const CStr& sAccountId, EnAlgorithm eAlgorithm,
                                         const CStr& sSalt, uint32_t nIterations,
                                         const CStr& sServerKey, const CStr& sStoredKey) {
  TAV_ASSERT_EX(m_state == enClientFirstMessageReceived, 0, "m_state==enClientFirstMessageReceived",
                0);
  m_account_id = sAccountId;
  m_salt = sSalt;
  m_iterations = nIterations;
  m_server_key = sServerKey;
  m_stored_key = sStoredKey;
  SetAlgorithm(eAlgorithm);
  m_state = enSetUserInfo;
}

CStr TavScramAuthServer::MakeServerFirstMessage(const CStr& sServerNonce) {
  TAV_ASSERT_EX(m_state == enSetUserInfo, 0, "m_state==enSetUserInfo", 0);
  m_server_nonce = sServerNonce;
  MakeNonceValid(m_server_nonce);
  m_nonce = m_client_nonce + m_server_nonce;
  m_server_first.Format("r=%s,s=%s,i=%d", static_cast<const char*>(m_nonce),
                        static_cast<const char*>(TavBase64Encode(m_salt, false)),
                        static_cast<int>(m_iterations));
  switch (m_algorithm) {
    case enAuthAlgSha1:
    case enAuthAlgSha256:
      break;
    case enAuthAlgSha256PwdMd5:
      m_server_first += ",o=pwdMD5";
      break;
    case enAuthAlgSha256Pbkdf2Sha512:
      m_server_first += ",o=s256ps512";
      break;
    case enAuthAlgSha512:
      m_server_first += ",o=s512";
      break;
    default:
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      break;
  }
  m_state = enServerFirstMessageSent;
  return m_server_first;
}

bool TavScramAuthServer::VerifyClient(TavTermErr& err, CStr& sErr) {
  if (m_state != enClientFinalMessageReceived) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: unexpected request", err, sErr);
  }
  m_auth_message = m_client_first_bare + "," + m_server_first + "," + m_client_final_without_proof;
  CStr sSignature;
  if (!_hmac(m_stored_key, m_auth_message, sSignature)) {
    m_state = enFailed;
    err = TavTErr_Failure;
    sErr = "SCRAM Auth: cannot compute the client signature";
    return false;
  }
  const int nLength = sSignature.GetLength();
  if (m_client_proof.GetLength() != nLength) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: signature length mismatch", err, sErr);
  }
  unsigned char abKey[64];
  unsigned char abDigest[64];
  unsigned int nDigest = 0;
  tav_memxor(abKey, m_client_proof.GetRawString(), sSignature.GetRawString(),
             static_cast<size_t>(nLength));
  const bool bHashed = _hash(abKey, static_cast<size_t>(nLength), abDigest, &nDigest);
  OPENSSL_cleanse(abKey, sizeof(abKey));
  if (!bHashed) {
    m_state = enFailed;
    err = TavTErr_Failure;
    sErr = "SCRAM Auth: cannot compute the client signature";
    return false;
  }
  if (static_cast<int>(nDigest) != m_stored_key.GetLength()) {
    m_state = enFailed;
    return Refuse("SCRAM Auth: key length mismatch", err, sErr);
  }
  if (CRYPTO_memcmp(abDigest, m_stored_key.GetRawString(), nDigest) != 0) {
    m_state = enClientRejected;
    return Refuse("Wrong password", err, sErr);
  }
  m_state = enClientVerified;
  m_verified_nonces.emplace(m_nonce.GetRawString(), static_cast<size_t>(m_nonce.GetLength()));
  return true;
}

bool TavScramAuthServer::MakeServerFinalMessage(CStr& sOut, TavTermErr& err, CStr& sErr) {
  sOut.Empty();
  if (m_state == enClientVerified) {
    CStr sSignature;
    if (!_hmac(m_server_key, m_auth_message, sSignature)) {
      m_state = enFailed;
      err = TavTErr_Failure;
      sErr = "SCRAM Auth: cannot compute the server signature";
      return false;
    }
    sOut = "v=" + TavBase64Encode(sSignature, false);
  } else if (m_state == enClientRejected) {
    sOut = "e=other-error";
  } else {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    sOut = "e=unexpected-error";
  }
  m_state = enServerFinalMessageSent;
  return true;
}

const CStr& TavScramAuthServer::GetClientNonce() const {
  TAV_ASSERT_EX(m_state >= enClientFirstMessageReceived, 0,
                "m_state >= enClientFirstMessageReceived", 0);
  return m_client_nonce;
}

const CStr& TavScramAuthServer::GetNonce() const {
  TAV_ASSERT_EX(m_state >= enServerFirstMessageSent, 0, "m_state >= enServerFirstMessageSent", 0);
  return m_nonce;
}

const CStr& TavScramAuthServer::GetClientProof() const {
  TAV_ASSERT_EX(m_state >= enClientFinalMessageReceived, 0,
                "m_state >= enClientFinalMessageReceived", 0);
  return m_client_proof;
}
