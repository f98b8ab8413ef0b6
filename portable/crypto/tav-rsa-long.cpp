// tav-rsa-long.cpp: RSA key pairs and checks over PEM texts, single RSA
// blocks, and the long-string format "srs1"/"srs2".
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>

#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-rsa.h"

namespace {

using CStr = TAV::CStringT<char>;
using TavAutoDecoderCtx = AutoFreeCryptoObject<OSSL_DECODER_CTX, &OSSL_DECODER_CTX_free>;
using TavAutoCipherCtx = AutoFreeCryptoObject<EVP_CIPHER_CTX, &EVP_CIPHER_CTX_free>;

// Sizes in bytes. PKCS#1 v1.5 padding takes at least 11 bytes of a block, the secret is 32
// password bytes followed by an 8-byte salt, the head is a 4-byte tag plus a 2-byte block length,
// and the check sum is a CRC-32.
constexpr int kPkcs1Overhead = 11, kSecretSize = 40, kHeadSize = 6, kCrcSize = 4;
const char kDecryptFailed[] = "Cannot decrypt: wrong RSA key or damaged data";

// Takes the error text before clearing the queue, since clearing first would lose it. Returns
// false so that callers can fail in one statement.
bool FailSsl(const char* pszPrefix, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  CStr sSsl = OpenSSL_GetLastErrorStr(false);
  OpenSSL_ClearErrors();
  if (sSsl.IsEmpty()) sSsl = "OpenSSL failure";
  sErr = CStr(pszPrefix) + sSsl;
  return false;
}

}  // namespace

// The structure name "type-specific" limits the decoder to the bare PKCS#1 form of an RSA public
// key. The decoder stores its result through the address of `pKey`, and the caller owns the
// returned key.
EVP_PKEY* TavReadRsaPublicKeyPkcs1(const CStr& sPem) {
  EVP_PKEY* pKey = nullptr;
  TavAutoDecoderCtx dec(OSSL_DECODER_CTX_new_for_pkey(&pKey, "PEM", "type-specific", "RSA",
                                                      EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
  const auto* p = reinterpret_cast<const unsigned char*>(sPem.GetRawString());
  size_t n = static_cast<size_t>(sPem.GetLength());
  if (!dec || OSSL_DECODER_from_data(dec, &p, &n) != 1 || pKey == nullptr) {
    EVP_PKEY_free(pKey);
    return nullptr;
  }
  return pKey;
}

namespace {

// The private or public key of the text into `key`.
bool ReadKey(const CStr& sPem, bool bPrivate, TavCryptoKeyPair& key, TavTermErr& err, CStr& sErr) {
  // Drops errors left by earlier calls, so that a failure text built below describes this read.
  OpenSSL_ClearErrors();
  if (bPrivate) {
    // The cache returns a reference of its own for the caller, so the key outlives its cache
    // entry. Kind 0 (private) and kind 1 (public, below) keep the two ways of reading one text
    // apart in the cache.
    key.Attach(TavRsaCachedKey(sPem, 0, &TavReadPrivateKeyPem));
    CStr sLoadErr;
    // A text that does not read is read again for the loader's error text.
    if (!key.IsValid() &&
        !key.LoadFromBuffer(sPem.GetRawString(), sPem.GetLength(), err, sLoadErr)) {
      err = TavTErr_Failure;
      sErr = "Cannot parse RSA private key: " + sLoadErr;
      return false;
    }
  } else {
    key.Attach(TavRsaCachedKey(sPem, 1, &TavReadRsaPublicKeyPkcs1));
    if (!key.IsValid()) return FailSsl("Cannot parse RSA public key: ", err, sErr);
  }
  // The private reader accepts PEM keys of other algorithms too, such as EC, so the type is tested
  // before RSA padding is set on the key.
  if (EVP_PKEY_is_a(key.GetKey(), "RSA") != 1) return TavCryptoFail("not an RSA key", err, sErr);
  return true;
}

// One block operation on a context set up for it.
bool RunBlock(EVP_PKEY* pKey, bool bPrivate, bool bEncrypt, const unsigned char* pIn, size_t nIn,
              CStr& sOut) {
  // Exactly one of the four cases runs. "Encrypting" with the private key is a signature with no
  // digest set, so the input is padded as it stands; "decrypting" with the public key recovers
  // that input. The init call and the later operation must be of the same case.
  TavAutoPkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pKey, nullptr));
  if (!ctx) return false;
  int rc = 0;
  if (bPrivate && bEncrypt) rc = EVP_PKEY_sign_init(ctx);
  if (bPrivate && !bEncrypt) rc = EVP_PKEY_decrypt_init(ctx);
  if (!bPrivate && bEncrypt) rc = EVP_PKEY_encrypt_init(ctx);
  if (!bPrivate && !bEncrypt) rc = EVP_PKEY_verify_recover_init(ctx);
  if (rc != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1) return false;
  // `nOut` goes in as the buffer's capacity, the modulus size, and comes back as the length
  // written, which is shorter when a block is opened.
  size_t nOut = static_cast<size_t>(EVP_PKEY_get_size(pKey));
  CStr sBuf;
  auto* pOut = reinterpret_cast<unsigned char*>(sBuf.GetBuffer(static_cast<int>(nOut)));
  if (pOut == nullptr) return false;
  if (bPrivate && bEncrypt) rc = EVP_PKEY_sign(ctx, pOut, &nOut, pIn, nIn);
  if (bPrivate && !bEncrypt) rc = EVP_PKEY_decrypt(ctx, pOut, &nOut, pIn, nIn);
  if (!bPrivate && bEncrypt) rc = EVP_PKEY_encrypt(ctx, pOut, &nOut, pIn, nIn);
  if (!bPrivate && !bEncrypt) rc = EVP_PKEY_verify_recover(ctx, pOut, &nOut, pIn, nIn);
  // A block that opens to zero bytes counts as a failure, and `sOut` is then empty.
  const bool bOk = rc == 1 && nOut > 0;
  sBuf.ReleaseBufferSetLength(bOk ? static_cast<int>(nOut) : 0);
  sOut = sBuf;
  return bOk;
}

// Low byte first: 256 in two bytes becomes 00 01, which `GetLE` reads back as (1 << 8) | 0 = 256.
void PutLE(CStr& s, uint32_t n, int nBytes) {
  for (int i = 0; i < nBytes; ++i) s.AppendChar(static_cast<char>((n >> (8 * i)) & 0xFF));
}

uint32_t GetLE(const unsigned char* p, int nBytes) {
  uint32_t n = 0;
  for (int i = nBytes - 1; i >= 0; --i) n = (n << 8) | p[i];
  return n;
}

// Key and IV of the long forms from the 40-byte secret.
bool DeriveKeyIv(const unsigned char* pSecret, bool bLegacy, unsigned char* pKey,
                 unsigned char* pIv) {
  // The first 32 bytes of the secret serve as password and the last 8 as salt. The legacy branch
  // is reached only when decrypting "srs1" texts that have a body. `EVP_BytesToKey` returns the
  // key length, hence the test against 0.
  if (bLegacy) {
    return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), pSecret + 32, pSecret, 32, 1, pKey, pIv) >
           0;
  }
  // Of the 64 derived bytes, 0 to 31 are the key and 32 to 47 the IV; the rest is unused. Hash,
  // iteration count and this split belong to the "srs2" format: changing one makes existing texts
  // unreadable.
  unsigned char ab[64];
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pSecret), 32, pSecret + 32, 8, 1,
                        EVP_sha256(), sizeof ab, ab) != 1) {
    return false;
  }
  memcpy(pKey, ab, 32);
  memcpy(pIv, ab + 32, 16);
  OPENSSL_cleanse(ab, sizeof ab);
  return true;
}

// AES-256-CBC with PKCS#7 padding over `nIn` bytes.
bool Aes(bool bEncrypt, const unsigned char* pKey, const unsigned char* pIv,
         const unsigned char* pIn, int nIn, CStr& sOut) {
  TavAutoCipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, pKey, pIv, bEncrypt ? 1 : 0) != 1)
    return false;
  CStr sBuf;
  // Padding adds 1 to 16 bytes, so 16 spare bytes suffice: 300 bytes of input give 304, and 304
  // give 320.
  auto* pOut = reinterpret_cast<unsigned char*>(sBuf.GetBuffer(nIn + 16));
  int n1 = 0, n2 = 0;
  const bool bOk = pOut != nullptr && EVP_CipherUpdate(ctx, pOut, &n1, pIn, nIn) == 1 &&
                   EVP_CipherFinal_ex(ctx, pOut + n1, &n2) == 1;
  // On failure the length is set to 0, so bytes already decrypted before a padding error do not
  // reach the caller.
  if (pOut != nullptr) sBuf.ReleaseBufferSetLength(bOk ? n1 + n2 : 0);
  sOut = sBuf;
  return bOk;
}

}  // namespace

bool TavRSAGenerateKeyPair(int nBits, unsigned nExponent, CStr& sPrivatePem, CStr& sPublicPem,
                           TavTermErr& err, CStr& sErr) {
  // Emptied first, so that a failed call does not leave the caller's old keys looking like new
  // ones.
  sPrivatePem.Empty();
  sPublicPem.Empty();
  TavCryptoKeyPair key;
  if (!key.GenerateRSA(nExponent, nBits, err, sErr)) return false;
  if (!key.StoreRSAPrivateToString(sPrivatePem, err, sErr)) {
    sErr.Insert(0, "writing private key: ");
    return false;
  }
  if (!key.StoreRSAPublicToString(sPublicPem, err, sErr)) {
    // Withdraws the private half, so the caller never holds a key without its partner.
    sPrivatePem.Empty();
    sErr.Insert(0, "writing public key: ");
    return false;
  }
  return true;
}

// Succeeds when the text parses and holds an RSA key; nothing more is examined. The parsed key
// stays in this thread's cache, so using the same text soon afterwards skips the parse.
bool TavRSACheckPublicKey(const CStr& sPublicPem, TavTermErr& err, CStr& sErr) {
  TavCryptoKeyPair key;
  return ReadKey(sPublicPem, false, key, err, sErr);
}

bool TavRSACheckPrivateKey(const CStr& sPrivatePem, TavTermErr& err, CStr& sErr) {
  TavCryptoKeyPair key;
  return ReadKey(sPrivatePem, true, key, err, sErr);
}

bool TavRSANormalizePublicKey(const CStr& sPublicPem, CStr& sNormalized, TavTermErr& err,
                              CStr& sErr) {
  sNormalized.Empty();
  TavCryptoKeyPair key;
  return ReadKey(sPublicPem, false, key, err, sErr) &&
         key.StoreRSAPublicToString(sNormalized, err, sErr);
}

bool TavRSAEqualPublicKeys(const CStr& sPublicA, const CStr& sPublicB, bool& bEqual,
                           TavTermErr& err, CStr& sErr) {
  bEqual = false;
  // Identical texts are equal without being parsed, so a true result here does not show that they
  // are valid keys.
  if (sPublicA.GetLength() == sPublicB.GetLength() &&
      memcmp(sPublicA.GetRawString(), sPublicB.GetRawString(),
             static_cast<size_t>(sPublicA.GetLength())) == 0) {
    bEqual = true;
    return true;
  }
  // Texts that differ, for instance only in line breaks, are compared after both are rewritten by
  // the same writer. If either does not parse, the call returns false and `bEqual` says nothing
  // about the keys.
  CStr sA, sB;
  if (!TavRSANormalizePublicKey(sPublicA, sA, err, sErr) ||
      !TavRSANormalizePublicKey(sPublicB, sB, err, sErr)) {
    return false;
  }
  bEqual = sA == sB;
  return true;
}

bool TavRSAGetKeySize(const CStr& sPrivatePem, int& nSize, TavTermErr& err, CStr& sErr) {
  nSize = 0;
  TavCryptoKeyPair key;
  if (!ReadKey(sPrivatePem, true, key, err, sErr)) return false;
  // The size is in bytes, not bits: 256 for a 2048-bit key.
  nSize = EVP_PKEY_get_size(key.GetKey());
  return true;
}

bool TavRSAEncDecShort(const unsigned char* pData, int nLength, const CStr& sKey, bool bPrivateKey,
                       bool bEncrypt, CStr& sOut, TavTermErr& err, CStr& sErr) {
  sOut.Empty();
  TavCryptoKeyPair key;
  if (!ReadKey(sKey, bPrivateKey, key, err, sErr)) return false;
  const int k = EVP_PKEY_get_size(key.GetKey());
  // With a 2048-bit key k is 256, so at most 245 bytes fit into one block.
  if (bEncrypt && nLength > k - kPkcs1Overhead) {
    return TavCryptoFail("Cannot encrypt data - block is too large", err, sErr);
  }
  if (!bEncrypt && nLength > k) return TavCryptoFail("bad data", err, sErr);
  // A negative length passes both comparisons above and must be stopped here, before the cast to
  // `size_t` turns it into a huge count.
  if (nLength < 0 || (pData == nullptr && nLength > 0)) return TavCryptoFail("bad data", err, sErr);
  // Stands in for a null `pData` of length 0, so that OpenSSL is given a real address.
  static const unsigned char kNone = 0;
  if (RunBlock(key.GetKey(), bPrivateKey, bEncrypt, pData != nullptr ? pData : &kNone,
               static_cast<size_t>(nLength), sOut)) {
    return true;
  }
  sOut.Empty();
  if (bEncrypt) return FailSsl("Cannot encrypt data: ", err, sErr);
  // Every decryption failure reads the same: the text must not tell a
  // padding failure from any other (a padding oracle).
  OpenSSL_ClearErrors();
  return TavCryptoFail(kDecryptFailed, err, sErr);
}

bool TavRSAEncryptLongStr(const CStr& sData, const CStr& sKey, bool bPrivateKey, CStr& sOut,
                          TavTermErr& err, CStr& sErr) {
  sOut.Empty();
  TavCryptoKeyPair key;
  if (!ReadKey(sKey, bPrivateKey, key, err, sErr)) return false;
  const int k = EVP_PKEY_get_size(key.GetKey());
  const auto* pData = reinterpret_cast<const unsigned char*>(sData.GetRawString());
  // The same limit as for a single block: with a 2048-bit key, 245 bytes go directly into the RSA
  // block, while 246 take the AES route.
  const bool bShort = sData.GetLength() <= k - kPkcs1Overhead;
  unsigned char abSecret[kSecretSize];
  CStr sBlock, sBody;
  if (bShort) {
    if (!RunBlock(key.GetKey(), bPrivateKey, true, pData, static_cast<size_t>(sData.GetLength()),
                  sBlock)) {
      return FailSsl("", err, sErr);
    }
  } else {
    unsigned char abKey[32], abIv[16];
    // The order matters: the secret must be filled before it is wrapped and before key and IV are
    // derived from it. The RSA block carries only the secret; the data goes into `sBody`.
    const bool bOk = RAND_bytes(abSecret, kSecretSize) == 1 &&
                     RunBlock(key.GetKey(), bPrivateKey, true, abSecret, kSecretSize, sBlock) &&
                     DeriveKeyIv(abSecret, false, abKey, abIv) &&
                     Aes(true, abKey, abIv, pData, sData.GetLength(), sBody);
    // Wiped before the result is tested, so the failure path leaves no key material on the stack
    // either.
    OPENSSL_cleanse(abSecret, sizeof abSecret);
    OPENSSL_cleanse(abKey, sizeof abKey);
    if (!bOk) return FailSsl("", err, sErr);
  }
  sOut = bShort ? "srs1" : "srs2";
  // Layout: tag, block length, RSA block, AES body, CRC. With a 2048-bit key, 300 bytes of data
  // give 4 + 2 + 256 + 304 + 4 = 570 bytes; a short text gives 266, having no body.
  PutLE(sOut, static_cast<uint32_t>(sBlock.GetLength()), 2);
  sOut += sBlock;
  sOut += sBody;
  // The check sum covers everything before it, tag and length included; it is computed as an
  // argument, before its own bytes are appended.
  PutLE(sOut, TavCrc32(sOut.GetRawString(), static_cast<uint64_t>(sOut.GetLength())), 4);
  return true;
}

bool TavRSADecryptLongStr(const CStr& sData, const CStr& sKey, bool bPrivateKey, CStr& sOut,
                          TavTermErr& err, CStr& sErr) {
  sOut.Empty();
  const int n = sData.GetLength();
  const auto* p = reinterpret_cast<const unsigned char*>(sData.GetRawString());
  // Ensures that the tag, the length field and the check sum can be read without running past the
  // end.
  if (n < kHeadSize + kCrcSize) return TavCryptoFail("corrupted data", err, sErr);
  const bool bSrs1 = memcmp(p, "srs1", 4) == 0;
  if (!bSrs1 && memcmp(p, "srs2", 4) != 0) return TavCryptoFail("unknown data format", err, sErr);
  const int nBlock = static_cast<int>(GetLE(p + 4, 2));
  // Keeps the block between head and check sum, so the offsets below stay inside the data and
  // `nRest` cannot be negative. For 570 bytes the largest accepted value is 560.
  if (nBlock < 1 || nBlock > n - kHeadSize - kCrcSize) {
    return TavCryptoFail("corrupted data", err, sErr);
  }
  // From here on every failure reads the same, a damaged check sum
  // included: what fails must not be told apart.
  if (GetLE(p + n - kCrcSize, 4) != TavCrc32(p, static_cast<uint64_t>(n - kCrcSize))) {
    return TavCryptoFail(kDecryptFailed, err, sErr);
  }
  CStr sOpened;
  if (!TavRSAEncDecShort(p + kHeadSize, nBlock, sKey, bPrivateKey, false, sOpened, err, sErr)) {
    return false;
  }
  const int nRest = n - nBlock - kHeadSize - kCrcSize;
  // The absence of a body, not the tag, marks a short text: 266 - 256 - 6 - 4 = 0. An "srs1" text
  // with a body goes on below with the legacy derivation.
  if (nRest == 0) {
    sOut = sOpened;
    return true;
  }
  unsigned char abKey[32], abIv[16];
  // The length test must come first, because `DeriveKeyIv` reads 40 bytes without checking.
  const bool bOk = sOpened.GetLength() == kSecretSize &&
                   DeriveKeyIv(reinterpret_cast<const unsigned char*>(sOpened.GetRawString()),
                               bSrs1, abKey, abIv) &&
                   Aes(false, abKey, abIv, p + kHeadSize + nBlock, nRest, sOut);
  OPENSSL_cleanse(abKey, sizeof abKey);
  if (!bOk) {
    sOut.Empty();
    OpenSSL_ClearErrors();
    return TavCryptoFail(kDecryptFailed, err, sErr);
  }
  return true;
}
