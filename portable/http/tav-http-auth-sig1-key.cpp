// tav-http-auth-sig1-key.cpp: the secret and the signing key of the
// signed-request scheme.
//
// The password never leaves the client: both sides hold the secret (the
// MD5 text of user id, realm and password), stretch it with PBKDF2 over
// the request's random salt, and narrow the result with a chain of HMACs
// over the date, the realm, the derivation type and the salt, so that a
// key binds to one day, one realm and one salt. Intermediate keys are
// wiped once used.

#include "portable/http/tav-http-auth.h"

#include <openssl/crypto.h>

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-kdf.h"

namespace {

using TAV::CStringT;

// The label that opens the first HMAC key; signer and verifier share it.
constexpr char kKeyLabel[] = "TavSig1";
constexpr int kPbkdf2Rounds = 10000;
constexpr int kPbkdf2Bytes = 64;
constexpr uint32_t kHmacBytes = 32;

bool FailKey(TavTermErr& err, CStringT<char>& sErr, int nStep) {
  err = TavTErr_Failure;
  sErr.Format("SHA256_HMAC() failed (%d)", nStep);
  return false;
}

}  // namespace

void TavSig1Auth::ComputeSecret(const TAV::CStringT<char>& sUserId,
                                const TAV::CStringT<char>& sRealm,
                                const TAV::CStringT<char>& sPassword,
                                TAV::CStringT<char>& sSecret) {
  CStringT<char> sText = sUserId + ":" + sRealm + ":" + sPassword;
  sSecret = QzMd5HashAsHexStr(sText);
  OPENSSL_cleanse(sText.GetBuffer(), static_cast<size_t>(sText.GetLength()));
}

bool TavSig1Auth::DeriveKey(const TAV::CStringT<char>& sDate, const TAV::CStringT<char>& sSecret,
                            const TAV::CStringT<char>& sRealm, const TAV::CStringT<char>& sKdfType,
                            const TAV::CTavArray<unsigned char>& arrSalt,
                            TAV::CTavArray<unsigned char>& arrKey, TavTermErr& err,
                            TAV::CStringT<char>& sErr) {
  arrKey.RemoveAll();
  if (!sKdfType.IsEqualNoCase("FAST")) {
    err = TavTErr_Failure;
    sErr.Format("unsupported key derivation type '%s'", sKdfType.GetRawString());
    return false;
  }
  TAV::CTavArray<unsigned char> arrStretched;
  arrStretched.SetCount(kPbkdf2Bytes);
  if (!TavPBKDF2(sSecret.GetRawString(), sSecret.GetLength(), "sha256", arrSalt, kPbkdf2Rounds,
                 arrStretched, err, sErr)) {
    err = TavTErr_Failure;
    sErr = "PBKDF2: " + sErr;
    return false;
  }
  CStringT<char> sK0 =
      CStringT<char>(kKeyLabel) + TavByteArrayToHexStrA(arrStretched.GetData(), kPbkdf2Bytes, true);
  OPENSSL_cleanse(arrStretched.GetData(), arrStretched.GetCount());

  unsigned char k1[kHmacBytes], k2[kHmacBytes], k3[kHmacBytes], key[kHmacBytes];
  const uint32_t n1 =
      TavSha256Hmac(sK0.GetRawString(), static_cast<uint32_t>(sK0.GetLength()),
                    sDate.GetRawString(), static_cast<uint32_t>(sDate.GetLength()), k1);
  OPENSSL_cleanse(sK0.GetBuffer(), static_cast<size_t>(sK0.GetLength()));
  bool bOk = n1 == kHmacBytes || FailKey(err, sErr, 1);
  bOk = bOk && (TavSha256Hmac(k1, kHmacBytes, sRealm.GetRawString(),
                              static_cast<uint32_t>(sRealm.GetLength()), k2) == kHmacBytes ||
                FailKey(err, sErr, 2));
  bOk = bOk && (TavSha256Hmac(k2, kHmacBytes, sKdfType.GetRawString(),
                              static_cast<uint32_t>(sKdfType.GetLength()), k3) == kHmacBytes ||
                FailKey(err, sErr, 3));
  bOk = bOk && (TavSha256Hmac(k3, kHmacBytes, arrSalt.GetData(),
                              static_cast<uint32_t>(arrSalt.GetCount()), key) == kHmacBytes ||
                FailKey(err, sErr, 4));
  if (bOk) {
    arrKey.SetCount(kHmacBytes);
    std::memcpy(arrKey.GetData(), key, kHmacBytes);
  }
  OPENSSL_cleanse(k1, sizeof(k1));
  OPENSSL_cleanse(k2, sizeof(k2));
  OPENSSL_cleanse(k3, sizeof(k3));
  OPENSSL_cleanse(key, sizeof(key));
  return bOk;
}
