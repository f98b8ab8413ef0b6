// tav-scram.cpp: the algorithm part that both ends of a SCRAM exchange
// share (digests, salted password and keys, nonce alphabet, user-name
// escaping) and the stored verifier with its text form.
//
// Every OpenSSL call is checked. A digest, HMAC or PBKDF2 that fails
// leaves its output empty and fails its caller: the buffers it would have
// filled are never read, so a failure can never turn into predictable key
// material (OpenSSL 3 refuses, for instance, a PBKDF2 count of 0).

#include "portable/crypto/tav-scram.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>

#include "portable/core/tav-numconv.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"

namespace {

using CStr = TAV::CStringT<char>;

// Sets both error outputs and returns false, so a caller can report and leave in one statement.
bool Fail(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// The lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides. Only the length test can end early; equal-length keys are compared to the last byte.
bool SecretEqual(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() &&
         CRYPTO_memcmp(a.GetRawString(), b.GetRawString(), static_cast<size_t>(a.GetLength())) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TavAuthAlgCommon

void TavAuthAlgCommon::SetAlgorithm(EnAlgorithm eAlgorithm) {
  // The digests and lengths are cleared before the switch, so the two paths that return early
  // leave null pointers and zeros. The other methods test for exactly that before they compute,
  // and nothing of a previously set variant survives.
  m_algorithm = eAlgorithm;
  m_pbkdf2_hash_impl = nullptr;
  m_hash_impl = nullptr;
  m_salted_password_length = 0;
  m_pbkdf2_hash_length = 0;
  switch (eAlgorithm) {
    case enAuthAlgNone:
      return;
    case enAuthAlgSha1:
      m_hash_impl = m_pbkdf2_hash_impl = EVP_sha1();
      break;
    case enAuthAlgSha224:
      m_hash_impl = m_pbkdf2_hash_impl = EVP_sha224();
      break;
    case enAuthAlgSha256:
    case enAuthAlgSha256PwdMd5:
      m_hash_impl = m_pbkdf2_hash_impl = EVP_sha256();
      break;
    case enAuthAlgSha256Pbkdf2Sha512:
      // This is the one variant where the two digests differ: the salted password gets 64 bytes
      // from SHA-512, while the keys made by HMAC and H stay at 32 bytes.
      m_hash_impl = EVP_sha256();
      m_pbkdf2_hash_impl = EVP_sha512();
      break;
    case enAuthAlgSha512:
      m_hash_impl = m_pbkdf2_hash_impl = EVP_sha512();
      break;
    default:
      TAV_ASSERT_EX(false, 0, "FALSE", 1);
      return;
  }
  // Each case that reaches this point has set the PBKDF2 digest, so the pointer is not null here.
  m_pbkdf2_hash_length = static_cast<uint32_t>(EVP_MD_get_size(m_pbkdf2_hash_impl));
  m_salted_password_length = m_pbkdf2_hash_length;
}

uint32_t TavAuthAlgCommon::GetHashLength() const {
  return m_hash_impl == nullptr ? 0 : static_cast<uint32_t>(EVP_MD_get_size(m_hash_impl));
}

bool TavAuthAlgCommon::CalcSaltedPassword(const CStr& sPassword, const CStr& sSalt,
                                          uint32_t nIterations, CStr& sSalted, TavTermErr& err,
                                          CStr& sErr) const {
  // Emptied before any check, so each early return below leaves no old value behind.
  sSalted.Empty();
  const bool bReady =
      m_pbkdf2_hash_impl != nullptr && m_pbkdf2_hash_length != 0 && m_salted_password_length != 0;
  TAV_ASSERT_EX(bReady, 0,
                "m_pbkdf2_hash_impl!=NULL && m_pbkdf2_hash_length!=0 && "
                "m_salted_password_length!=0",
                1);
  const char* pszFail = "SCRAM Auth: cannot compute the salted password";
  // OpenSSL takes the count as an int, so a value above INT_MAX must be stopped before the cast
  // below could make it negative.
  if (!bReady || nIterations == 0 || nIterations > static_cast<uint32_t>(INT_MAX))
    return Fail(pszFail, err, sErr);
  const CStr sInput =
      m_algorithm == enAuthAlgSha256PwdMd5 ? QzMd5HashAsHexStr(sPassword) : sPassword;
  // An MD5 hex text has 32 characters, so an empty one cannot be a digest. Going on would run
  // PBKDF2 over an empty input, and the result would no longer depend on the password. An empty
  // password in the other variants is passed on as it is.
  if (m_algorithm == enAuthAlgSha256PwdMd5 && sInput.IsEmpty()) return Fail(pszFail, err, sErr);
  unsigned char abOut[EVP_MAX_MD_SIZE];
  // The length is the output size of one digest, so it fits in abOut, which has room for the
  // largest digest OpenSSL offers.
  const int nLength = static_cast<int>(m_salted_password_length);
  const int nOk = PKCS5_PBKDF2_HMAC(sInput.GetRawString(), sInput.GetLength(),
                                    reinterpret_cast<const unsigned char*>(sSalt.GetRawString()),
                                    sSalt.GetLength(), static_cast<int>(nIterations),
                                    m_pbkdf2_hash_impl, nLength, abOut);
  if (nOk != 1) return Fail(pszFail, err, sErr);
  sSalted = CStr(reinterpret_cast<const char*>(abOut), nLength);
  // Wipes the stack copy of the salted password once the caller's string holds it.
  OPENSSL_cleanse(abOut, sizeof(abOut));
  return true;
}

bool TavAuthAlgCommon::CalcInternalKeys(const CStr& sSalted, CStr& sClientKey, CStr& sServerKey,
                                        CStr& sStoredKey, TavTermErr& err, CStr& sErr) const {
  // The results are collected in locals and handed over only when all three steps succeeded, so a
  // caller never sees a mix of new and old keys.
  CStr sClient, sServer, sStored;
  // Both labels are 10 bytes long; the terminating zero is not part of the HMAC input. The order
  // matters, since the StoredKey is the hash of the client key made first.
  if (!_hmac(sSalted, "Client Key", 10, sClient) || !_hmac(sSalted, "Server Key", 10, sServer) ||
      !_hash(sClient.GetRawString(), static_cast<size_t>(sClient.GetLength()), sStored)) {
    sClientKey.Empty();
    sServerKey.Empty();
    sStoredKey.Empty();
    return Fail("SCRAM Auth: cannot compute the keys", err, sErr);
  }
  sClientKey = sClient;
  sServerKey = sServer;
  sStoredKey = sStored;
  return true;
}

bool TavAuthAlgCommon::CalcStoredInfo(const CStr& sPassword, const CStr& sSalt,
                                      uint32_t nIterations, CStr& sServerKey, CStr& sStoredKey,
                                      TavTermErr& err, CStr& sErr) const {
  CStr sSalted, sClientKey;
  // Cleared here as well, because when CalcSaltedPassword fails, CalcInternalKeys does not run and
  // would not empty them.
  sServerKey.Empty();
  sStoredKey.Empty();
  return CalcSaltedPassword(sPassword, sSalt, nIterations, sSalted, err, sErr) &&
         CalcInternalKeys(sSalted, sClientKey, sServerKey, sStoredKey, err, sErr);
}

bool TavAuthAlgCommon::CheckPassword(const CStr& sPassword, const CStr& sSalt, uint32_t nIterations,
                                     const CStr& sServerKey, const CStr& sStoredKey) const {
  // The error details stay in these locals; the caller learns only true or false.
  CStr sServer, sStored, sErr;
  TavTermErr err;
  if (!CalcStoredInfo(sPassword, sSalt, nIterations, sServer, sStored, err, sErr)) return false;
  // Both comparisons run, so the time does not tell which key differed.
  const bool bServer = SecretEqual(sServer, sServerKey);
  const bool bStored = SecretEqual(sStored, sStoredKey);
  return bServer && bStored;
}

bool TavAuthAlgCommon::_hash(const void* pData, size_t nCount, unsigned char* pOut,
                             unsigned int* pnLength) const {
  *pnLength = 0;
  // A null pointer is accepted only for an empty input, which is then hashed through the address
  // of s_empty.
  if (m_hash_impl == nullptr || (pData == nullptr && nCount != 0)) return false;
  static const unsigned char s_empty = 0;
  return EVP_Digest(pData != nullptr ? pData : &s_empty, nCount, pOut, pnLength, m_hash_impl,
                    nullptr) == 1;
}

bool TavAuthAlgCommon::_hash(const void* pData, size_t nCount, CStr& sOut) const {
  unsigned char abOut[EVP_MAX_MD_SIZE];
  unsigned int nLength = 0;
  sOut.Empty();
  if (!_hash(pData, nCount, abOut, &nLength)) return false;
  // The length is passed explicitly because a digest may contain zero bytes.
  sOut = CStr(reinterpret_cast<const char*>(abOut), static_cast<int>(nLength));
  return true;
}

bool TavAuthAlgCommon::_hmac(const void* pKey, size_t nKey, const void* pMsg, size_t nMsg,
                             CStr& sOut) const {
  sOut.Empty();
  // HMAC takes the key length as an int, so a longer key is refused before the cast.
  if (m_hash_impl == nullptr || nKey > static_cast<size_t>(INT_MAX)) return false;
  static const unsigned char s_empty = 0;
  unsigned char abOut[EVP_MAX_MD_SIZE];
  unsigned int nLength = 0;
  if (HMAC(m_hash_impl, pKey != nullptr ? pKey : &s_empty, static_cast<int>(nKey),
           static_cast<const unsigned char*>(pMsg != nullptr ? pMsg : &s_empty), nMsg, abOut,
           &nLength) == nullptr)
    return false;
  sOut = CStr(reinterpret_cast<const char*>(abOut), static_cast<int>(nLength));
  return true;
}

// The string overloads pass the stored length and not a C string length, so zero bytes in keys and
// messages count.
bool TavAuthAlgCommon::_hmac(const CStr& sKey, const void* pMsg, size_t nMsg, CStr& sOut) const {
  return _hmac(sKey.GetRawString(), static_cast<size_t>(sKey.GetLength()), pMsg, nMsg, sOut);
}

bool TavAuthAlgCommon::_hmac(const CStr& sKey, const CStr& sMsg, CStr& sOut) const {
  return _hmac(sKey, sMsg.GetRawString(), static_cast<size_t>(sMsg.GetLength()), sOut);
}

void TavAuthAlgCommon::MakeNonceValid(CStr& sNonce) {
  for (int i = 0; i < sNonce.GetLength(); i++) {
    // Working on the unsigned byte keeps the remainder from going negative. Byte 0 gives 0 - 33 =
    // 223 modulo 256, 223 % 94 = 35, and 35 + 33 = 68, which is "D". Byte 127 gives 94 % 94 = 0
    // and so "!".
    const unsigned char b = static_cast<unsigned char>(sNonce[i]);
    char v = static_cast<char>(static_cast<unsigned char>(b - 33) % 94 + 33);
    // A comma separates the attributes of a message, so one inside the nonce would cut it short
    // when the other end splits the text.
    if (v == ',') v = '~';
    if (v != static_cast<char>(b)) sNonce.SetAt(i, v);
  }
}

// One pass over the input, so the "=" of an inserted sequence is not escaped again: "a,b=c"
// becomes "a=2Cb=3Dc".
CStr TavAuthAlgCommon::EscapeUserName(const CStr& sName) {
  CStr sOut;
  for (int i = 0; i < sName.GetLength(); i++) {
    const char ch = sName[i];
    if (ch == ',')
      sOut += "=2C";
    else if (ch == '=')
      sOut += "=3D";
    else
      sOut += ch;
  }
  return sOut;
}

// One pass from left to right, so decoded output is not decoded again: "=3D2C" yields "=2C" and
// not a comma. Only upper-case sequences match; "=2c" is copied as it stands.
CStr TavAuthAlgCommon::UnescapeUserName(const CStr& sEscaped) {
  CStr sOut;
  const int nLength = sEscaped.GetLength();
  for (int i = 0; i < nLength; i++) {
    const char ch = sEscaped[i];
    if (ch == '=' && i + 2 < nLength && sEscaped[i + 1] == '2' && sEscaped[i + 2] == 'C') {
      sOut += ',';
      // Together with the loop's own step this moves past all three characters of the sequence.
      i += 2;
    } else if (ch == '=' && i + 2 < nLength && sEscaped[i + 1] == '3' && sEscaped[i + 2] == 'D') {
      sOut += '=';
      i += 2;
    } else {
      // The server splits a message at commas before it calls this, so a name taken from a message
      // holds none.
      TAV_ASSERT_EX(ch != ',', 0, "FALSE", 0);
      sOut += ch;
    }
  }
  return sOut;
}

// ---------------------------------------------------------------------------
// TavAuthStoredData

void TavAuthStoredData::Empty() {
  m_type = enNone;
  m_iterations = 0;
  m_salt.Empty();
  m_keys.Empty();
}

TavAuthAlgCommon::EnAlgorithm TavAuthStoredData::GetAlgorithm() const {
  // The range check must come before the shift: type 0 plus 2 would otherwise name the SHA-224
  // variant.
  if (m_type < enSCRAM_SHA256 || m_type > enSCRAM_SHA512) return TavAuthAlgCommon::enAuthAlgNone;
  return static_cast<TavAuthAlgCommon::EnAlgorithm>(m_type + 2);
}

CStr TavAuthStoredData::ToStr() const {
  if (m_type == enNone) return CStr();
  if (m_type < enSCRAM_SHA256 || m_type > enSCRAM_SHA512) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return CStr();
  }
  static const char* const kFormats[] = {"0:%d:%s:%s", "1:%d:%s:%s", "2:%d:%s:%s", "3:%d:%s:%s"};
  CStr s;
  // The type check above keeps the index within 0 to 3. Type 2, for example, picks the format that
  // starts with "1:".
  s.Format(kFormats[m_type - 1], m_iterations,
           static_cast<const char*>(TavBase64Encode(m_salt, true)),
           static_cast<const char*>(TavBase64Encode(m_keys, true)));
  return s;
}

bool TavAuthStoredData::FromStr(const CStr& sText, TavTermErr& err, CStr& sErr) {
  Empty();
  CStr asFields[4];
  int nStart = 0;
  // Cuts the text at the colons. The first field must be followed by one; after that the loop
  // stops at the first field without a colon, and the fields not reached stay empty.
  for (int i = 0; i < 4; i++) {
    const int nColon = sText.Find(':', nStart);
    if (i == 0 && nColon < 0) return Fail("Wrong data format", err, sErr);
    asFields[i] = nColon < 0 ? sText.Mid(nStart) : sText.Mid(nStart, nColon - nStart);
    if (nColon < 0) break;
    nStart = nColon + 1;
  }
  const CStr& sType = asFields[0];
  if (sType.GetLength() != 1 || sType[0] < '0' || sType[0] > '3')
    return Fail("Wrong data format", err, sErr);
  // Reverses the digit that ToStr writes: "1" becomes type 2. The check above limits the result to
  // 1 to 4.
  m_type = static_cast<EnType>(sType[0] - '0' + 1);
  m_iterations = tav_atoi(asFields[1]);
  if (!TavBase64Decode8(asFields[2], m_salt) || !TavBase64Decode8(asFields[3], m_keys))
    return Fail("Wrong data format", err, sErr);
  return true;
}

bool TavAuthStoredData::GenerateForPassword(const CStr& sPassword, EnType eType,
                                            int32_t nIterations, TavTermErr& err, CStr& sErr) {
  Empty();
  const bool bKnown = eType == enSCRAM_SHA256 || eType == enSCRAM_SHA256_PBKDF2_HMAC_SHA256_MD5 ||
                      eType == enSCRAM_SHA256_PBKDF2_HMAC_SHA512 || eType == enSCRAM_SHA512;
  TAV_ASSERT_EX(bKnown, 0,
                "type==enSCRAM_SHA256 || type==enSCRAM_SHA256_PBKDF2_HMAC_SHA256_MD5 || "
                "type==enSCRAM_SHA256_PBKDF2_HMAC_SHA512 || type==enSCRAM_SHA512",
                1);
  if (!bKnown) return Fail("SCRAM Auth: unknown verifier type", err, sErr);
  // Refused before a salt is drawn, and before the cast to unsigned below, which would turn -1
  // into 4294967295.
  if (nIterations <= 0) return Fail("SCRAM Auth: cannot compute the salted password", err, sErr);
  char abSalt[16];
  if (!TavGenerateRandomBytes(abSalt, sizeof(abSalt), err, sErr)) return false;
  const CStr sSalt(abSalt, sizeof(abSalt));
  // Uses the same shift as GetAlgorithm, so a later check with that method's variant computes the
  // same keys.
  const TavAuthAlgCommon alg(static_cast<TavAuthAlgCommon::EnAlgorithm>(eType + 2));
  CStr sServerKey, sStoredKey;
  if (!alg.CalcStoredInfo(sPassword, sSalt, static_cast<uint32_t>(nIterations), sServerKey,
                          sStoredKey, err, sErr))
    return false;
  // The record is filled only after every step that can fail, so an error leaves it as Empty made
  // it.
  m_type = eType;
  m_iterations = nIterations;
  m_salt = sSalt;
  // No separator is stored, so a reader has to split at the hash length of the variant: with
  // SHA-256, bytes 0 to 31 are the ServerKey and 32 to 63 the StoredKey.
  m_keys = sServerKey + sStoredKey;
  return true;
}
