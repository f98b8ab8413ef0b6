// qz-signed-session.cpp: issuing and checking signed session ids.
//
// The verifier decodes Base64 strictly: a field must consist of characters
// of the standard or the URL-safe alphabet (with "=" only as padding at its
// end) and must not leave a lone character over, so that a token altered in
// transit is reported as malformed rather than decoded around its stray
// characters.
#include "qztp/qz-signed-session.h"

#include <openssl/crypto.h>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-random.h"

namespace {

using TAV::CStringT;
using CBytes = TAV::CTavArray<unsigned char>;

constexpr int kNonceBytes = 8;
constexpr int kSignatureBytes = 32;
constexpr int kKeyBytes = 64;
constexpr int kKeyIterations = 16;

bool Fail(TavTermErr& err, CStringT<char>& sErr, const char* pszMsg) {
  err = TavTErr_Failure;
  sErr = pszMsg;
  return false;
}

// Prefixes `sErr` with the context; kind 6.
bool FailWith(TavTermErr& err, CStringT<char>& sErr, const char* pszContext) {
  err = TavTErr_Failure;
  sErr.Insert(0, pszContext);
  return false;
}

// Decodes a Base64 field of either alphabet; false for a character outside
// them, padding inside the field, or a length that leaves one character
// over (it would carry no whole byte).
bool DecodeStrict(const CStringT<char>& sField, CStringT<char>& sOut) {
  int nData = sField.GetLength();
  while (nData > 0 && sField[nData - 1] == '=') nData--;
  if (sField.GetLength() - nData > 2 || nData % 4 == 1) return false;
  for (int i = 0; i < nData; i++) {
    if (DecodeBase64Char(static_cast<unsigned char>(sField[i])) < 0) return false;
  }
  return TavBase64DecodeBinary(sField.GetRawString(), nData, sOut);
}

void BytesOf(const CStringT<char>& s, CBytes& arr) {
  arr.SetCount(s.GetLength());
  for (int i = 0; i < s.GetLength(); i++) arr[i] = static_cast<unsigned char>(s[i]);
}

// The HMAC-SHA-256 of `sText` under a key of `sSecret` and `arrNonce`.
bool Sign(const CStringT<char>& sSecret, const CBytes& arrNonce, const CStringT<char>& sText,
          unsigned char (&sig)[kSignatureBytes], TavTermErr& err, CStringT<char>& sErr) {
  CBytes arrKey;
  if (!QzGetSessionIdKey(sSecret, arrNonce, arrKey, err, sErr)) {
    return FailWith(err, sErr, "computing session key: ");
  }
  uint32_t n = TavSha256Hmac(arrKey.GetData(), static_cast<uint32_t>(arrKey.GetCount()),
                             sText.GetRawString(), static_cast<uint32_t>(sText.GetLength()), sig);
  OPENSSL_cleanse(arrKey.GetData(), arrKey.GetCount());
  if (n != kSignatureBytes) return FailWith(err, sErr, "failed to compute signature");
  return true;
}

// Steps after the signature: the address and the expiry of `sContent`.
bool DecodeContent(const CStringT<char>& sContent, CStringT<char>& sIpAddr, CTime& tExpiry,
                   TavTermErr& err, CStringT<char>& sErr) {
  CStringT<char> sIpField, sExpiryField;
  if (!StrSplitByChar(sContent, sIpField, sExpiryField, '.')) {
    sExpiryField = sIpField;
    sIpField.Empty();
  }
  if (!sIpField.IsEmpty() && !DecodeStrict(sIpField, sIpAddr)) {
    sIpAddr.Empty();
    return Fail(err, sErr, "bad IP address base64");
  }
  if (sExpiryField.IsEmpty()) return Fail(err, sErr, "empty expiration time");
  long long nExpiry = 0;
  if (!QzParseInt64(sExpiryField, "expiration time", nExpiry, err, sErr)) return false;
  if (nExpiry < 0) return Fail(err, sErr, "negative expiration time");
  tExpiry = static_cast<int64_t>(nExpiry);
  if (TavIsTimeBad(tExpiry)) return Fail(err, sErr, "bad expiration time");
  return true;
}

}  // namespace

bool QzGetSessionIdKey(const CStringT<char>& sSecret, const CBytes& arrSalt, CBytes& arrKey,
                       TavTermErr& err, CStringT<char>& sErr) {
  arrKey.SetCount(kKeyBytes);
  if (sSecret.IsEmpty()) return Fail(err, sErr, "empty shared secret");
  if (!TavPBKDF2(sSecret.GetRawString(), sSecret.GetLength(), "sha256", arrSalt, kKeyIterations,
                 arrKey, err, sErr)) {
    return FailWith(err, sErr, "PBKDF2 failed: ");
  }
  return true;
}

bool QzGenerateSignedSessionId(const CStringT<char>& sIpAddr, CTime tExpiry,
                               const CStringT<char>& sSecret, CStringT<char>& sToken,
                               TavTermErr& err, CStringT<char>& sErr) {
  sToken.Empty();
  CBytes arrNonce;
  arrNonce.SetCount(kNonceBytes);
  if (!TavGenerateRandomBytes(arrNonce.GetData(), kNonceBytes, err, sErr)) {
    return FailWith(err, sErr, "generating salt: ");
  }
  CStringT<char> sText = TavBase64EncodeBinary(arrNonce.GetData(), kNonceBytes, true);
  if (!sIpAddr.IsEmpty()) sText += "." + TavBase64Encode(sIpAddr, true);
  sText.AppendFormat(".%u", static_cast<unsigned int>(static_cast<uint32_t>(tExpiry.GetTime())));
  unsigned char sig[kSignatureBytes];
  if (!Sign(sSecret, arrNonce, sText, sig, err, sErr)) return false;
  sToken = sText + "." + TavBase64EncodeBinary(sig, kSignatureBytes, true);
  return true;
}

bool QzVerifySignedSessionId(const CStringT<char>& sToken, const CStringT<char>& sSecret,
                             CStringT<char>& sIpAddr, CTime& tExpiry, TavTermErr& err,
                             CStringT<char>& sErr) {
  sIpAddr.Empty();
  tExpiry = 0;
  int iLastDot = sToken.ReverseFind('.');
  if (iLastDot < 0) return Fail(err, sErr, "no dots");
  CStringT<char> sSigField = sToken.Mid(iLastDot + 1), sSig;
  if (sSigField.IsEmpty()) return Fail(err, sErr, "empty signature");
  if (!DecodeStrict(sSigField, sSig)) return Fail(err, sErr, "bad signature base64");
  if (sSig.GetLength() != kSignatureBytes) return Fail(err, sErr, "bad signature size");

  CStringT<char> sSigned = sToken.Left(iLastDot), sNonceField, sContent, sNonce;
  if (!StrSplitByChar(sSigned, sNonceField, sContent, '.')) {
    return Fail(err, sErr, "no dots in nonce and content");
  }
  if (sNonceField.IsEmpty()) return Fail(err, sErr, "empty nonce");
  if (!DecodeStrict(sNonceField, sNonce)) return Fail(err, sErr, "bad nonce base64");

  CBytes arrNonce;
  BytesOf(sNonce, arrNonce);
  unsigned char sig[kSignatureBytes];
  if (!Sign(sSecret, arrNonce, sSigned, sig, err, sErr)) return false;
  if (CRYPTO_memcmp(sig, sSig.GetRawString(), kSignatureBytes) != 0) {
    return Fail(err, sErr, "bad signature (no match)");
  }
  return DecodeContent(sContent, sIpAddr, tExpiry, err, sErr);
}
