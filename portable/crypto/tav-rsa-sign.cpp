// tav-rsa-sign.cpp: RSA signatures, the DER form of public keys, and
// RSA-OAEP decryption.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-rsa.h"

namespace {

using CStr = TAV::CStringT<char>;
using TavAutoMdCtx = AutoFreeCryptoObject<EVP_MD_CTX, &EVP_MD_CTX_free>;

// The error text is taken before the queue is cleared; the other way round, only the fallback text
// would remain. It returns false, so a caller can set both error outputs and leave in one
// statement.
bool FailSsl(const CStr& sPrefix, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  CStr sSsl = OpenSSL_GetLastErrorStr(false);
  OpenSSL_ClearErrors();
  if (sSsl.IsEmpty()) sSsl = "OpenSSL failure";
  sErr = sPrefix + sSsl;
  return false;
}

// Null stands for a hash value outside the two enumerators, for example one cast from an integer.
// TavRSASign and TavRSAVerify turn it into "Internal error".
const EVP_MD* DigestOf(EnTavRSASignHash eHash) {
  switch (eHash) {
    case enTavRSASignHash_SHA1:
      return EVP_sha1();
    case enTavRSASignHash_SHA256:
      return EVP_sha256();
  }
  return nullptr;
}

bool ReadPrivate(const CStr& sKey, TavCryptoKeyPair& key, const char* pszPrefix, TavTermErr& err,
                 CStr& sErr) {
  // OpenSSL keeps its errors in a queue per thread, so leftovers of earlier calls are dropped
  // before this key is read.
  OpenSSL_ClearErrors();
  key.Attach(TavRsaCachedKey(sKey, 0, &TavReadPrivateKeyPem));
  CStr sLoadErr;
  // A key the cache did not deliver is parsed here directly, which also gives an error text to
  // report. The type test runs for both sources, and after a successful load only, so GetKey() is
  // not asked for a missing key. An EC key that loads with no error text ends as "not an RSA key".
  if ((!key.IsValid() &&
       !key.LoadFromBuffer(sKey.GetRawString(), sKey.GetLength(), err, sLoadErr)) ||
      EVP_PKEY_is_a(key.GetKey(), "RSA") != 1) {
    err = TavTErr_Failure;
    sErr = CStr(pszPrefix) + (sLoadErr.IsEmpty() ? CStr("not an RSA key") : sLoadErr);
    return false;
  }
  return true;
}

// A SubjectPublicKeyInfo PEM key; only a text that does not read at all is
// read again as PKCS#1.
EVP_PKEY* ReadAnyPublicUncached(const CStr& sPem) {
  // The BIO reads the bytes of sPem in place, without a copy, so the text must stay unchanged
  // while the BIO is in use.
  TavAutoBio bio(BIO_new_mem_buf(sPem.GetRawString(), sPem.GetLength()));
  EVP_PKEY* pKey = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  if (pKey != nullptr) return pKey;
  // The failed first read has queued errors. Dropping them makes a later error text speak of the
  // PKCS#1 attempt.
  OpenSSL_ClearErrors();
  return TavReadRsaPublicKeyPkcs1(sPem);
}

EVP_PKEY* ReadAnyPublic(const CStr& sPem) {
  return TavRsaCachedKey(sPem, 2, &ReadAnyPublicUncached);
}

}  // namespace

bool TavRSASign(const unsigned char* pData, unsigned int nLength, const CStr& sKey,
                EnTavRSASignHash eHash, CStr& sSignature, TavTermErr& err, CStr& sErr) {
  sSignature.Empty();
  TavCryptoKeyPair key;
  if (!ReadPrivate(sKey, key, "Cannot parse RSA private key: ", err, sErr)) return false;
  const EVP_MD* pMd = DigestOf(eHash);
  TAV_ASSERT_EX(pMd != nullptr, 0, "FALSE", 0);
  if (pMd == nullptr) return TavCryptoFail("Internal error", err, sErr);
  TavAutoMdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pCtx = nullptr;
  // This is the largest signature the key can make, 256 bytes for a 2048-bit key. nSig enters
  // EVP_DigestSign as the room in the buffer and comes back as the length written.
  size_t nSig = static_cast<size_t>(EVP_PKEY_get_size(key.GetKey()));
  auto* pOut = reinterpret_cast<unsigned char*>(sSignature.GetBuffer(static_cast<int>(nSig)));
  // Stands in for a null pData, so that OpenSSL gets a real address for empty data. It is a single
  // byte, so a null pData must come with nLength 0.
  static const unsigned char kNone = 0;
  // The order is fixed: EVP_DigestSignInit fills in pCtx, which belongs to ctx and is not freed
  // here, and the padding can be set on it only afterwards. The first step that fails skips the
  // rest.
  const bool bOk =
      ctx && pOut != nullptr && EVP_DigestSignInit(ctx, &pCtx, pMd, nullptr, key.GetKey()) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(pCtx, RSA_PKCS1_PADDING) == 1 &&
      EVP_DigestSign(ctx, pOut, &nSig, pData != nullptr ? pData : &kNone, nLength) == 1;
  // GetBuffer is closed on success and on failure alike; length 0 drops whatever a failed signing
  // left in the buffer.
  if (pOut != nullptr) sSignature.ReleaseBufferSetLength(bOk ? static_cast<int>(nSig) : 0);
  return bOk || FailSsl("Cannot sign data: ", err, sErr);
}

bool TavRSAVerify(const unsigned char* pData, unsigned int nLength, EnTavRSASignHash eHash,
                  const CStr& sSignature, const CStr& sPublicKey, bool& bValid, TavTermErr& err,
                  CStr& sErr) {
  // Cleared before the first early return, so a caller who looks at bValid after a failure finds
  // false.
  bValid = false;
  OpenSSL_ClearErrors();
  TavAutoPkey key(ReadAnyPublic(sPublicKey));
  if (!key || EVP_PKEY_is_a(key, "RSA") != 1) {
    return FailSsl("Cannot parse RSA public key: ", err, sErr);
  }
  const EVP_MD* pMd = DigestOf(eHash);
  TAV_ASSERT_EX(pMd != nullptr, 0, "FALSE", 0);
  if (pMd == nullptr) return TavCryptoFail("Internal error", err, sErr);
  // SHA-1 is refused here and not in DigestOf, because TavRSASign still signs with it. As the key
  // is read first, an unreadable key is reported ahead of the refusal.
  if (eHash == enTavRSASignHash_SHA1) {
    return TavCryptoFail("SHA-1 signatures are not accepted", err, sErr);
  }
  TavAutoMdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pCtx = nullptr;
  static const unsigned char kNone = 0;
  // A failure to set the check up is an error of the call, unlike a signature that does not match,
  // which returns true with bValid false.
  if (!ctx || EVP_DigestVerifyInit(ctx, &pCtx, pMd, nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pCtx, RSA_PKCS1_PADDING) != 1) {
    return FailSsl("Cannot verify signature: ", err, sErr);
  }
  const int rc = EVP_DigestVerify(
      ctx, reinterpret_cast<const unsigned char*>(sSignature.GetRawString()),
      static_cast<size_t>(sSignature.GetLength()), pData != nullptr ? pData : &kNone, nLength);
  // 0 is a signature that does not hold; OpenSSL 3 also reports a malformed
  // signature (a wrong length) as a negative value, which is no more than a
  // signature that does not hold either.
  OpenSSL_ClearErrors();
  // The test is for exactly 1; a plain non-zero test would count a negative result as a valid
  // signature.
  bValid = rc == 1;
  return true;
}

bool TavRSAConvertPublicKeyPEMtoDER(const CStr& sKey, bool bIsPublic, CStr& sDer, TavTermErr& err,
                                    CStr& sErr) {
  sDer.Empty();
  OpenSSL_ClearErrors();
  TavCryptoKeyPair key;
  // The public branch reads PKCS#1 only, with no attempt at SubjectPublicKeyInfo as in
  // ReadAnyPublic. The result of LoadFromBuffer is not looked at, since the IsValid test below
  // decides for both branches.
  if (bIsPublic) {
    key.Attach(TavReadRsaPublicKeyPkcs1(sKey));
  } else {
    CStr sLoadErr;
    key.LoadFromBuffer(sKey.GetRawString(), sKey.GetLength(), err, sLoadErr);
  }
  if (!key.IsValid() || EVP_PKEY_is_a(key.GetKey(), "RSA") != 1) return FailSsl("", err, sErr);
  // A null pointer makes i2d_PUBKEY allocate the output itself, so it must be released with
  // OPENSSL_free once the bytes are in sDer. The length is passed along because DER can contain
  // zero bytes.
  unsigned char* pDer = nullptr;
  const int n = i2d_PUBKEY(key.GetKey(), &pDer);
  if (n <= 0 || pDer == nullptr) return FailSsl("", err, sErr);
  sDer = CStr(reinterpret_cast<const char*>(pDer), n);
  OPENSSL_free(pDer);
  return true;
}

namespace {

// Looks the two digests up and reads the key.
bool OaepPrepare(const CStr& sKey, const CStr& sOaep, const CStr& sMgf1, const EVP_MD*& pOaep,
                 const EVP_MD*& pMgf1, TavCryptoKeyPair& key, TavTermErr& err, CStr& sErr) {
  pOaep = EVP_get_digestbyname(sOaep.GetRawString());
  if (pOaep == nullptr) {
    sErr.Format("unsupported OAEP message digest %s", sOaep.GetRawString());
    return false;
  }
  pMgf1 = EVP_get_digestbyname(sMgf1.GetRawString());
  if (pMgf1 == nullptr) {
    sErr.Format("unsupported MGF1 message digest %s", sMgf1.GetRawString());
    return false;
  }
  CStr sLoadErr;
  if (!key.LoadFromBuffer(sKey.GetRawString(), sKey.GetLength(), err, sLoadErr)) {
    sErr = "failed to read private key: " + sLoadErr;
    return false;
  }
  return true;
}

}  // namespace

bool TavRSAOAEPDecrypt(const CStr& sData, const CStr& sPrivateKey, const CStr& sOaepDigest,
                       const CStr& sMgf1Digest, CStr& sPlain, TavTermErr& err, CStr& sErr) {
  sPlain.Empty();
  OpenSSL_ClearErrors();
  const EVP_MD* pOaep = nullptr;
  const EVP_MD* pMgf1 = nullptr;
  TavCryptoKeyPair key;
  bool bOk = OaepPrepare(sPrivateKey, sOaepDigest, sMgf1Digest, pOaep, pMgf1, key, err, sErr);
  // OaepPrepare leaves err alone when a digest name is unknown, so the failure kind is set here
  // for every path, and replaced only at the successful end.
  err = TavTErr_Failure;
  if (!bOk) return false;
  TavAutoPkeyCtx ctx(EVP_PKEY_CTX_new(key.GetKey(), nullptr));
  if (!ctx) return FailSsl("EVP_PKEY_CTX_new failed: ", err, sErr);
  // The operation has to be initialised before padding and digests can be set on the context.
  if (EVP_PKEY_decrypt_init(ctx) != 1) return FailSsl("EVP_PKEY_decrypt_init failed: ", err, sErr);
  if (EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) != 1)
    return FailSsl("EVP_PKEY_CTX_set_rsa_padding failed: ", err, sErr);
  if (EVP_PKEY_CTX_set_rsa_oaep_md(ctx, pOaep) != 1)
    return FailSsl("EVP_PKEY_CTX_set_rsa_oaep_md failed: ", err, sErr);
  if (EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, pMgf1) != 1)
    return FailSsl("EVP_PKEY_CTX_set_rsa_mgf1_md failed: ", err, sErr);
  const auto* pIn = reinterpret_cast<const unsigned char*>(sData.GetRawString());
  const size_t nIn = static_cast<size_t>(sData.GetLength());
  size_t nOut = 0;
  // With a null output this call reports only the room needed, 256 bytes for a 2048-bit key. The
  // second call writes the real length to nOut; with SHA-256 for OAEP that is at most 256 - 2 * 32
  // - 2 = 190.
  if (EVP_PKEY_decrypt(ctx, nullptr, &nOut, pIn, nIn) != 1)
    return FailSsl("EVP_PKEY_decrypt(length) failed: ", err, sErr);
  // This tests the room needed, not the plaintext: a message that decrypts to no bytes still
  // succeeds with an empty sPlain.
  if (nOut == 0) return TavCryptoFail("zero-length output", err, sErr);
  auto* pOut = reinterpret_cast<unsigned char*>(sPlain.GetBuffer(static_cast<int>(nOut)));
  bOk = pOut != nullptr && EVP_PKEY_decrypt(ctx, pOut, &nOut, pIn, nIn) == 1;
  if (pOut != nullptr) sPlain.ReleaseBufferSetLength(bOk ? static_cast<int>(nOut) : 0);
  if (!bOk) {
    // One text for every failure of the decryption itself.
    OpenSSL_ClearErrors();
    return TavCryptoFail("EVP_PKEY_decrypt failed", err, sErr);
  }
  err = TavTErr_None;
  return true;
}
