// tav-crypt-aes.cpp: the deterministic AES string encryption (see the
// header for the form).
#include "portable/crypto/tav-crypt-aes.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-random.h"

using CStr = TAV::CStringT<char>;

namespace {

// Seals and opens byte strings with AES-256-CBC in two forms that share one round count, one
// cipher runner and one 8-bit check. Both sealers compute the check over the clear bytes and
// append it last; both openers read it from the end, decrypt and compare. The forms differ in the
// salt: the repeatable one computes it from the check, so the check must exist before the key can
// be derived, while the random one stores its salt in front.
constexpr int kKeySize = 32;
constexpr int kIvSize = 16;
// The count is part of both stored forms: another value derives other keys, and texts sealed
// before would no longer open.
constexpr int kRounds = 1024;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using CCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Key and IV from the password and the salt that the check byte gives.
bool DeriveKey(const CStr& sPassword, unsigned char c, unsigned char* pKey, unsigned char* pIv) {
  unsigned char salt[8];
  // The cast wraps modulo 256: check 250 gives 250, 1, 8, 15, 22, 29, 36, 43. Equal check and
  // password therefore give equal key and IV.
  for (int i = 0; i < 8; ++i) salt[i] = static_cast<unsigned char>(c + 7 * i);
  const int n = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt,
                               reinterpret_cast<const unsigned char*>(sPassword.GetRawString()),
                               sPassword.GetLength(), kRounds, pKey, pIv);
  if (n > 0) return true;
  ERR_clear_error();
  return false;
}

// Runs the whole of `pIn` through a started context; what the final step
// rejects adds nothing (the check byte decides).
CStr RunCipher(EVP_CIPHER_CTX* ctx, const unsigned char* pIn, int nIn, bool bEncrypt) {
  CStr sOut;
  // Padding adds 1 to 16 bytes, so the output never exceeds nIn + 16; 3 bytes in give 16 out, all
  // of them from the final step.
  char* p = sOut.GetBuffer(nIn + kIvSize + 1);
  if (p == nullptr) TAV::ThrowMemoryException();
  int nOut = 0;
  int nFinal = 0;
  auto* pOut = reinterpret_cast<unsigned char*>(p);
  if (bEncrypt) {
    if (EVP_EncryptUpdate(ctx, pOut, &nOut, pIn, nIn) != 1) nOut = 0;
    if (EVP_EncryptFinal_ex(ctx, pOut + nOut, &nFinal) != 1) nFinal = 0;
  } else {
    if (EVP_DecryptUpdate(ctx, pOut, &nOut, pIn, nIn) != 1) nOut = 0;
    // Bad padding, the usual result of a wrong key, makes this step fail; the blocks before the
    // last are already in the output and stay there.
    if (EVP_DecryptFinal_ex(ctx, pOut + nOut, &nFinal) != 1) nFinal = 0;
  }
  // Rejected padding leaves entries in the thread's OpenSSL error queue; left there, they would
  // turn up in a later, unrelated error report.
  ERR_clear_error();
  // The length is given outright because the bytes may contain zeros.
  sOut.ReleaseBuffer(nOut + nFinal);
  return sOut;
}

}  // namespace

void TavCrc8Bytes(const void* pData, int nCount, unsigned char& c) {
  const auto* p = static_cast<const unsigned char*>(pData);
  for (int i = 0; i < nCount; ++i) {
    // The shift left by 7 leaves bits above the low eight, and the cast drops them together with
    // the carry. From 0, "abc" goes to 97, then 176 + 98 = 274, kept as 18, then 9 + 99 = 108.
    c = static_cast<unsigned char>(((c >> 1) | (c << 7)) + p[i]);
  }
}

void TavCrc8StrA(const CStr& s, unsigned char& c) {
  TavCrc8Bytes(s.GetRawString(), s.GetLength(), c);
}

bool TavEncryptAesRepeatable(const CStr& sPlain, const CStr& sPassword, CStr& sOut, TavTermErr& err,
                             CStr& sErr) {
  unsigned char c = 0;
  // The check comes first because the salt, and so key and IV, depend on it: "abc" has check 108,
  // so its salt starts 108, 115, 122.
  TavCrc8StrA(sPlain, c);
  unsigned char key[kKeySize], iv[kIvSize];
  if (!DeriveKey(sPassword, c, key, iv)) {
    return TavCryptoFail("TavEncryptAesRepeatable: EVP_BytesToKey error", err, sErr);
  }
  CCipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
    ERR_clear_error();
    return TavCryptoFail("TavEncryptAesRepeatable: EVP_EncryptInit_ex error", err, sErr);
  }
  sOut = RunCipher(ctx.get(), reinterpret_cast<const unsigned char*>(sPlain.GetRawString()),
                   sPlain.GetLength(), true);
  // The reader needs this byte before it can decrypt, so it stands outside the cipher text: 16 + 1
  // bytes for "abc".
  sOut.AppendChar(static_cast<char>(c));
  return true;
}

bool TavDecryptAesRepeatable(const CStr& sEncrypted, const CStr& sPassword, CStr& sOut,
                             TavTermErr& err, CStr& sErr) {
  if (sEncrypted.GetLength() <= 9) {
    return TavCryptoFail(
        "TavDecryptAes: string to decrypt too short, likely caused by wrong encryption password "
        "or options",
        err, sErr);
  }
  // The length test above leaves at least 9 body bytes, so the index of the check byte is valid.
  const int nBody = sEncrypted.GetLength() - 1;
  const auto* pIn = reinterpret_cast<const unsigned char*>(sEncrypted.GetRawString());
  const unsigned char c = pIn[nBody];
  unsigned char key[kKeySize], iv[kIvSize];
  if (!DeriveKey(sPassword, c, key, iv)) {
    return TavCryptoFail("TavDecryptAesRepeatable: EVP_BytesToKey error", err, sErr);
  }
  CCipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
    ERR_clear_error();
    return TavCryptoFail("TavDecryptAesRepeatable: EVP_EncryptInit_ex error", err, sErr);
  }
  sOut = RunCipher(ctx.get(), pIn, nBody, false);
  unsigned char check = 0;
  // An empty text is sealed with check 0 and its empty result gives 0 again, so it opens as the
  // empty text.
  TavCrc8StrA(sOut, check);
  if (check != c) {
    sOut.Empty();
    return TavCryptoFail("TavDecryptAes: bad decryption password or options", err, sErr);
  }
  return true;
}

namespace {

// EVP_BytesToKey reads exactly eight salt bytes, and the reader finds the body by this offset.
constexpr int kSaltSize = 8;
constexpr int kFillTo = 32;

// Key and IV from the password and a stored 8-byte salt.
bool DeriveKeyFromSalt(const CStr& sPassword, const unsigned char* pSalt, unsigned char* pKey,
                       unsigned char* pIv) {
  const int n = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), pSalt,
                               reinterpret_cast<const unsigned char*>(sPassword.GetRawString()),
                               sPassword.GetLength(), kRounds, pKey, pIv);
  if (n > 0) return true;
  ERR_clear_error();
  return false;
}

}  // namespace

bool TavEncryptAesRandom32(const CStr& sPlain, const CStr& sPassword, CStr& sOut, TavTermErr& err,
                           CStr& sErr) {
  unsigned char salt[kSaltSize];
  CStr sSaltErr;
  if (!TavGenSalt8(salt, err, sSaltErr)) {
    return TavCryptoFail("TavEncryptAesRandom32: TavGenSalt8 error: " + sSaltErr, err, sErr);
  }
  unsigned char key[kKeySize], iv[kIvSize];
  if (!DeriveKeyFromSalt(sPassword, salt, key, iv)) {
    return TavCryptoFail("TavEncryptAesRandom32: EVP_BytesToKey error", err, sErr);
  }
  CCipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
    ERR_clear_error();
    return TavCryptoFail("TavEncryptAesRandom32: EVP_EncryptInit_ex error", err, sErr);
  }
  // The context holds its own expanded key after the init, so the local copy can go before the
  // cipher runs.
  OPENSSL_cleanse(key, sizeof key);
  // The filler block: its count byte and as many filler bytes. The filler
  // is random too, so it tells nothing about the text.
  const int nFill = sPlain.GetLength() < kFillTo ? kFillTo - sPlain.GetLength() : 0;
  unsigned char abFill[kFillTo + 1];
  abFill[0] = static_cast<unsigned char>(nFill);
  if (!TavGenerateRandomBytes(abFill + 1, nFill, err, sSaltErr)) {
    return TavCryptoFail("TavEncryptAesRandom32: TavGenSalt8 error: " + sSaltErr, err, sErr);
  }
  CStr sBlock(reinterpret_cast<const char*>(abFill), nFill + 1);
  sBlock += sPlain;
  unsigned char c = 0;
  // The check covers the count byte and the filler too, not the text alone, so the reader must
  // compute it before cutting them off.
  TavCrc8StrA(sBlock, c);
  sOut = CStr(reinterpret_cast<const char*>(salt), kSaltSize);
  sOut += RunCipher(ctx.get(), reinterpret_cast<const unsigned char*>(sBlock.GetRawString()),
                    sBlock.GetLength(), true);
  sOut.AppendChar(static_cast<char>(c));
  return true;
}

bool TavDecryptAesRandom32(const CStr& sEncrypted, const CStr& sPassword, CStr& sOut,
                           TavTermErr& err, CStr& sErr) {
  if (sEncrypted.GetLength() <= kSaltSize + 9) {
    return TavCryptoFail(
        "TavDecryptAesRandom32: string to decrypt too short: " + GfPrintableA(sEncrypted), err,
        sErr);
  }
  const auto* pIn = reinterpret_cast<const unsigned char*>(sEncrypted.GetRawString());
  // What lies between salt and check byte; at least 9 bytes, since inputs of 17 or fewer were
  // refused.
  const int nBody = sEncrypted.GetLength() - kSaltSize - 1;
  const unsigned char c = pIn[kSaltSize + nBody];
  unsigned char key[kKeySize], iv[kIvSize];
  if (!DeriveKeyFromSalt(sPassword, pIn, key, iv)) {
    return TavCryptoFail("TavDecryptAesRandom32: EVP_BytesToKey error", err, sErr);
  }
  CCipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1) {
    ERR_clear_error();
    return TavCryptoFail("TavDecryptAesRandom32: EVP_EncryptInit_ex error", err, sErr);
  }
  OPENSSL_cleanse(key, sizeof key);
  const CStr sBlock = RunCipher(ctx.get(), pIn + kSaltSize, nBody, false);
  unsigned char check = 0;
  TavCrc8StrA(sBlock, check);
  // A garbled result may pass the check byte; its count byte must still lie
  // within what was decrypted.
  const int nFill = sBlock.IsEmpty() ? -1 : static_cast<unsigned char>(sBlock[0]);
  // For an empty text the count is 32 and the block 33 bytes, so 32 + 1 is just allowed and
  // Mid(33) leaves nothing.
  if (check != c || nFill < 0 || nFill + 1 > sBlock.GetLength()) {
    sOut.Empty();
    return TavCryptoFail("bad decryption password", err, sErr);
  }
  sOut = sBlock.Mid(nFill + 1);
  return true;
}
