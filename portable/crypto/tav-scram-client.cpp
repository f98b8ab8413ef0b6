// tav-scram-client.cpp: the client end of a SCRAM exchange.
//
// The messages follow RFC 5802 without channel binding ("n,," and
// "c=biws"). The AuthMessage of every client-final and re-authentication
// message is the bare client-first part, the server-first message and the
// final part without proof, so a re-authentication differs from the first
// final message only in its "r=" value and needs no new PBKDF2: the keys
// come from the exchange, or from the cache that outlives exchanges.
//
// The server-first message decides how much work the client does: its
// count is bounded on both sides, so that a server (or a peer posing as
// one) can neither have the client derive keys with a trivial count nor
// keep it busy with an enormous one.

#include <openssl/crypto.h>

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-garble.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-scram.h"

namespace {

using CStr = TAV::CStringT<char>;

// The kind for messages that break the protocol. Failures of the client's own computation use
// TavTErr_Failure, and a login the server turns down uses TavTErr_Refused.
constexpr TavErrType kBadMessage = static_cast<TavErrType>(9);

// The attribute value of "x=..." (the first two characters are the name).
CStr Value(const CStr& sAttr) { return sAttr.Mid(2); }

// The length is tested before the characters are read. "r=" alone passes and has an empty value,
// so callers must test for emptiness themselves.
bool HasName(const CStr& sAttr, char chName) {
  return sAttr.GetLength() >= 2 && sAttr[0] == chName && sAttr[1] == '=';
}

// Splits at "," (empty attributes included).
template <typename F>
void ForEachAttribute(const CStr& sMessage, F&& fn) {
  // "r=ab,,i=5" is handed to fn as "r=ab", "" and "i=5"; an empty message gives one empty
  // attribute. fn returns false to stop the walk early.
  int nStart = 0;
  for (;;) {
    const int nComma = sMessage.Find(',', nStart);
    if (!fn(nComma < 0 ? sMessage.Mid(nStart) : sMessage.Mid(nStart, nComma - nStart))) return;
    if (nComma < 0) return;
    nStart = nComma + 1;
  }
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so the duration does not
// tell how much of a signature matched. It needs equal lengths, hence the test before it.
bool BytesEqual(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() &&
         CRYPTO_memcmp(a.GetRawString(), b.GetRawString(), static_cast<size_t>(a.GetLength())) == 0;
}

}  // namespace

// The starting variant is kept apart because the server's "o=" option can change the current one;
// Empty() and each accepted client-first state go back to it.
TavScramAuthClient::TavScramAuthClient(EnAlgorithm eAlgorithm)
    : TavAuthAlgCommon(eAlgorithm), m_default_algorithm(eAlgorithm) {}

// Clears the exchange but not the cache, so a later exchange with the same password, salt, count
// and variant can skip the key derivation.
void TavScramAuthClient::Empty() {
  m_state = enNotStarted;
  m_user.Empty();
  m_garbled_password.Empty();
  m_client_nonce.Empty();
  m_client_first.Empty();
  m_client_first_bare.Empty();
  m_server_first.Empty();
  m_nonce.Empty();
  m_salt.Empty();
  m_iterations = 0;
  m_salted_password.Empty();
  m_client_key.Empty();
  m_stored_key.Empty();
  m_auth_message.Empty();
  m_server_key.Empty();
  m_server_final.Empty();
  m_server_signature.Empty();
  m_server_error.Empty();
  SetAlgorithm(m_default_algorithm);
}

void TavScramAuthClient::EmptyCache() {
  if (!m_cache_valid) return;
  m_cache_valid = false;
  m_cache_garbled_password.Empty();
  m_cache_salt.Empty();
  m_cache_iterations = 0;
  m_cache_algorithm = enAuthAlgNone;
  m_cache_salted_password.Empty();
  m_cache_client_key.Empty();
  m_cache_server_key.Empty();
  m_cache_stored_key.Empty();
}

// In enFailed the parsers and VerifyServer refuse to go on; MakeClientFirstMessage starts a new
// exchange.
bool TavScramAuthClient::Fail(TavErrType eKind, const char* pszText, TavTermErr& err, CStr& sErr) {
  m_state = enFailed;
  err = eKind;
  sErr = pszText;
  return false;
}

CStr TavScramAuthClient::MakeClientFirstMessage(const CStr& sUser, const CStr& sPassword,
                                                const CStr& sNonce) {
  Empty();
  m_user = sUser;
  m_garbled_password = GarblePassword(sPassword);
  m_client_nonce = sNonce;
  // The nonce may be altered here, so the stored form is the one sent and the one the server's
  // answer is compared with.
  MakeNonceValid(m_client_nonce);
  m_client_first_bare.Format("n=%s,r=%s", static_cast<const char*>(EscapeUserName(sUser)),
                             static_cast<const char*>(m_client_nonce));
  m_client_first = "n,," + m_client_first_bare;
  m_state = enClientFirstMessageSent;
  return m_client_first;
}

bool TavScramAuthClient::ParseServerFirstMessage(const CStr& sMessage, TavTermErr& err,
                                                 CStr& sErr) {
  if (m_state != enClientFirstMessageSent)
    return Fail(kBadMessage, "SCRAM Auth: unexpected server response", err, sErr);
  // The results of an earlier message go first. The new values are gathered in locals and stored
  // after the last check, so a refused message leaves these members empty.
  m_server_first.Empty();
  m_nonce.Empty();
  m_salt.Empty();
  m_iterations = 0;
  SetAlgorithm(m_default_algorithm);
  CStr sNonce, sSalt, sOption;
  bool bHaveCount = false, bBadSalt = false;
  uint32_t nCount = 0;
  // Attributes may come in any order and unknown names are skipped. If "r=" or "i=" appears twice,
  // the last one counts. A salt that does not decode ends the walk at once.
  ForEachAttribute(sMessage, [&](const CStr& sAttr) {
    if (HasName(sAttr, 'r')) {
      sNonce = Value(sAttr);
    } else if (HasName(sAttr, 's')) {
      if (!TavBase64Decode8(Value(sAttr), sSalt)) bBadSalt = true;
    } else if (HasName(sAttr, 'i')) {
      bHaveCount = true;
      nCount = tav_atou(Value(sAttr));
    } else if (HasName(sAttr, 'o')) {
      sOption = Value(sAttr);
    }
    return !bBadSalt;
  });
  if (bBadSalt)
    return Fail(kBadMessage, "SCRAM Auth: bad server response - bad base64 encoding", err, sErr);
  if (!bHaveCount)
    return Fail(kBadMessage, "SCRAM Auth: bad server response - no iterations count", err, sErr);
  // Both limits are themselves allowed. They are tested before any key derivation, whose cost
  // grows with the count.
  if (nCount < kTavScramMinIterations)
    return Fail(kBadMessage, "SCRAM Auth: bad server response - iterations count is too low", err,
                sErr);
  if (nCount > kTavScramMaxIterations)
    return Fail(kBadMessage, "SCRAM Auth: bad server response - iterations count is too high", err,
                sErr);
  if (sNonce.IsEmpty() || sSalt.IsEmpty())
    return Fail(kBadMessage, "SCRAM Auth: bad server response", err, sErr);
  // The server's nonce must start with the client's: for "abc", "abcXYZ" passes and "abXYZ" fails.
  // This ties the answer to this exchange, and MakeClientNextMessage later relies on it to cut the
  // nonce in two.
  if (sNonce.GetLength() < m_client_nonce.GetLength() ||
      !StrEqBytes(sNonce.Left(m_client_nonce.GetLength()), m_client_nonce))
    return Fail(kBadMessage, "SCRAM Auth: bad server response - nonce mismatch", err, sErr);
  m_server_first = sMessage;
  m_nonce = sNonce;
  m_salt = sSalt;
  m_iterations = nCount;
  // Any other option, or none, leaves the default variant set above.
  if (sOption == "s512")
    SetAlgorithm(enAuthAlgSha512);
  else if (sOption == "s256ps512")
    SetAlgorithm(enAuthAlgSha256Pbkdf2Sha512);
  else if (sOption == "pwdMD5")
    SetAlgorithm(enAuthAlgSha256PwdMd5);
  m_state = enServerFirstMessageRecieved;
  // This must follow the choice of variant, as it compares m_algorithm. The password is not
  // compared here; TakeKeys does that.
  if (m_cache_valid && (!StrEqBytes(m_cache_salt, m_salt) || m_cache_iterations != m_iterations ||
                        m_cache_algorithm != m_algorithm))
    EmptyCache();
  return true;
}

// The salted password and the three keys of this exchange: from the cache
// when it was made for the same password, salt, count and variant, else
// derived (and cached).
bool TavScramAuthClient::TakeKeys(TavTermErr& err, CStr& sErr) {
  // The passwords are compared in garbled form, which works as long as equal passwords garble to
  // equal texts. A hit saves the whole PBKDF2 run.
  if (m_cache_valid && StrEqBytes(m_cache_garbled_password, m_garbled_password) &&
      StrEqBytes(m_cache_salt, m_salt) && m_cache_iterations == m_iterations &&
      m_cache_algorithm == m_algorithm) {
    m_salted_password = m_cache_salted_password;
    m_client_key = m_cache_client_key;
    m_server_key = m_cache_server_key;
    m_stored_key = m_cache_stored_key;
    return true;
  }
  // The old entry goes before the derivation and the new one is marked valid only after both steps
  // succeed, so a failure leaves an empty cache rather than a mixed one.
  EmptyCache();
  if (!CalcSaltedPassword(UnGarblePassword(m_garbled_password), m_salt, m_iterations,
                          m_salted_password, err, sErr) ||
      !CalcInternalKeys(m_salted_password, m_client_key, m_server_key, m_stored_key, err, sErr))
    return false;
  m_cache_valid = true;
  m_cache_garbled_password = m_garbled_password;
  m_cache_salt = m_salt;
  m_cache_iterations = m_iterations;
  m_cache_algorithm = m_algorithm;
  m_cache_salted_password = m_salted_password;
  m_cache_client_key = m_client_key;
  m_cache_server_key = m_server_key;
  m_cache_stored_key = m_stored_key;
  return true;
}

// "c=biws,r=<nonce>,p=<proof>" over the stored keys; keeps the AuthMessage.
bool TavScramAuthClient::BuildFinal(CStr& sOut, TavTermErr& err, CStr& sErr) {
  sOut.Empty();
  // MakeClientNextMessage comes here without calling TakeKeys, so this catches a call made before
  // any keys were derived.
  if (m_client_key.IsEmpty() || m_stored_key.IsEmpty()) {
    m_state = enFailed;
    err = TavTErr_Failure;
    sErr = "SCRAM Auth: no keys";
    return false;
  }
  const CStr sWithoutProof = "c=biws,r=" + m_nonce;
  // VerifyServer computes its HMAC over this same text, so it must stay unchanged until the
  // server's answer is checked. Each new final message replaces it, and an answer is then checked
  // against the latest one.
  m_auth_message = m_client_first_bare + "," + m_server_first + "," + sWithoutProof;
  CStr sSignature;
  if (!_hmac(m_stored_key, m_auth_message, sSignature)) {
    m_state = enFailed;
    err = TavTErr_Failure;
    sErr = "SCRAM Auth: cannot compute the client signature";
    return false;
  }
  TAV_ASSERT_EX(sSignature.GetLength() == m_client_key.GetLength(), 0,
                "client_signatureA.GetLength()==m_client_key.GetLength()", 1);
  // The XOR below reads nLength bytes from both strings, so unequal lengths must stop here even
  // where the assertion does not end the program.
  if (sSignature.GetLength() != m_client_key.GetLength()) {
    m_state = enFailed;
    err = TavTErr_Failure;
    sErr = "SCRAM Auth: cannot compute the client signature";
    return false;
  }
  const int nLength = m_client_key.GetLength();
  CStr sProof = m_client_key;
  char* pProof = sProof.GetBuffer();
  if (pProof == nullptr) {
    m_state = enFailed;
    err = static_cast<TavErrType>(11);
    sErr = "SCRAM Auth: out of memory";
    return false;
  }
  // The proof is the client key XOR the signature. A key byte 0x5A and a signature byte 0x0F give
  // 0x55; the server, which can compute the signature from its stored key, gets 0x55 ^ 0x0F = 0x5A
  // back and can hash the result to check it.
  tav_memxor(pProof, m_client_key.GetRawString(), sSignature.GetRawString(),
             static_cast<size_t>(nLength));
  sProof.ReleaseBufferSetLength(nLength);
  sOut = sWithoutProof + ",p=" + TavBase64Encode(sProof, false);
  return true;
}

bool TavScramAuthClient::MakeClientFinalMessage(CStr& sOut, TavTermErr& err, CStr& sErr) {
  TAV_ASSERT_EX(m_state == enServerFirstMessageRecieved, 0, "m_state==enServerFirstMessageRecieved",
                0);
  sOut.Empty();
  // TakeKeys reports the error but does not touch the state, so it is set here; BuildFinal sets it
  // itself.
  if (!TakeKeys(err, sErr)) {
    m_state = enFailed;
    return false;
  }
  if (!BuildFinal(sOut, err, sErr)) return false;
  m_state = enClientFinalMessageSent;
  return true;
}

bool TavScramAuthClient::MakeClientNextMessage(const CStr& sNonce, CStr& sOut, TavTermErr& err,
                                               CStr& sErr) {
  TAV_ASSERT_EX(m_state == enClientFinalMessageSent || m_state == enServerVerified, 0,
                "m_state==enClientFinalMessageSent || m_state==enServerVerified", 0);
  // Swaps the client's part of the nonce and keeps the server's. With client nonce "abc", full
  // nonce "abcXYZ" and new nonce "de", Mid(3) gives "XYZ" and the result is "deXYZ". The cut must
  // come before m_client_nonce is replaced, since its old length marks the place. An empty or
  // unchanged nonce leaves "r=" as it was.
  if (!sNonce.IsEmpty() && !StrEqBytes(sNonce, m_client_nonce)) {
    const CStr sServerPart = m_nonce.Mid(m_client_nonce.GetLength());
    m_client_nonce = sNonce;
    m_nonce = sNonce + sServerPart;
  }
  // On success the state stays as it is, which is why ParseServerFinalMessage also accepts
  // enServerVerified.
  return BuildFinal(sOut, err, sErr);
}

bool TavScramAuthClient::ParseServerFinalMessage(const CStr& sMessage, TavTermErr& err,
                                                 CStr& sErr) {
  if (m_state != enClientFinalMessageSent && m_state != enServerVerified)
    return Fail(kBadMessage, "SCRAM Auth: unexpected server response", err, sErr);
  m_server_final.Empty();
  m_server_signature.Empty();
  CStr sSignature;
  bool bHaveSignature = false, bDone = false, bResult = true;
  ForEachAttribute(sMessage, [&](const CStr& sAttr) {
    if (HasName(sAttr, 'v')) {
      // After a failed decode bHaveSignature is still set, but bDone is tested first below, so
      // Fail's result is what the caller gets.
      if (!TavBase64Decode8(Value(sAttr), sSignature)) {
        bResult =
            Fail(kBadMessage, "SCRAM Auth: bad server response - bad base64 encoding", err, sErr);
        bDone = true;
      }
      bHaveSignature = true;
    } else if (HasName(sAttr, 'e')) {
      m_server_error = Value(sAttr);
      bDone = true;
      // These two values become a plain "Unauthorized", which does not tell an unknown user from
      // another refusal; the raw value stays in m_server_error. Other values go into the error
      // text. An "e=" that follows a valid "v=" still makes the message a failure.
      if (m_server_error == "unknown-user" || m_server_error == "other-error") {
        m_state = enAuthRejected;
        err = TavTErr_Refused;
        sErr = "Unauthorized";
      } else {
        m_state = enServerError;
        err = kBadMessage;
        sErr = "SCRAM Auth: " + m_server_error;
      }
      bResult = false;
    }
    return !bDone;
  });
  if (bDone) return bResult;
  if (!bHaveSignature || sSignature.IsEmpty())
    return Fail(kBadMessage, "SCRAM Auth: bad server response", err, sErr);
  // The signature is only stored here. The server has proved nothing until VerifyServer returns
  // true.
  m_server_final = sMessage;
  m_server_signature = sSignature;
  m_state = enServerFinalMessageRecieved;
  return true;
}

bool TavScramAuthClient::VerifyServer(TavTermErr& err, CStr& sErr) {
  if (m_state != enServerFinalMessageRecieved && m_state != enServerVerified)
    return Fail(kBadMessage, "SCRAM Auth: unexpected server response", err, sErr);
  CStr sExpected;
  // The expected signature is the HMAC of the kept AuthMessage under the server key, which shows
  // that the other end knows that key too.
  if (m_server_key.IsEmpty() || !_hmac(m_server_key, m_auth_message, sExpected))
    return Fail(TavTErr_Failure, "SCRAM Auth: cannot compute the server signature", err, sErr);
  if (!BytesEqual(sExpected, m_server_signature))
    return Fail(kBadMessage, "SCRAM Auth: Server signature mismatch", err, sErr);
  m_state = enServerVerified;
  return true;
}

const CStr& TavScramAuthClient::GetNonce() const {
  // The comparison depends on the order of the state enumerators, so a new state must be placed
  // with this and the next two getters in mind.
  TAV_ASSERT_EX(m_state >= enServerFirstMessageRecieved, 0,
                "m_state >= enServerFirstMessageRecieved", 0);
  return m_nonce;
}

const CStr& TavScramAuthClient::GetSalt() const {
  TAV_ASSERT_EX(m_state >= enServerFirstMessageRecieved, 0,
                "m_state >= enServerFirstMessageRecieved", 0);
  return m_salt;
}

uint32_t TavScramAuthClient::GetHashIterations() const {
  TAV_ASSERT_EX(m_state >= enServerFirstMessageRecieved, 0,
                "m_state >= enServerFirstMessageRecieved", 0);
  return m_iterations;
}

// The text comes from an "e=" attribute in the server-final message; the two asserted states are
// the ones set along with it.
const CStr& TavScramAuthClient::GetServerError() const {
  TAV_ASSERT_EX(m_state == enAuthRejected || m_state == enServerError, 0,
                "m_state==enAuthRejected || m_state==enServerError", 0);
  return m_server_error;
}

CStr TavScramAuthClient::GarblePassword(const CStr& sPassword) {
  CStr s = sPassword;
  GfSimpleGarbleA(s);
  return s;
}

// The same call undoes the garbling, so GfSimpleGarbleA has to be its own inverse; otherwise
// TakeKeys would derive keys from a wrong password.
CStr TavScramAuthClient::UnGarblePassword(const CStr& sGarbled) {
  CStr s = sGarbled;
  GfSimpleGarbleA(s);
  return s;
}
