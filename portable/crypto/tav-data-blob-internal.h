// tav-data-blob-internal.h: the key derivations and limits shared by the
// writers and the reader of the data encryption blob; include
// tav-data-blob.h instead.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

#include "portable/core/tav-auto-obj-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

namespace tav_data_blob {

// Blobs, cipher texts and plain data stay below 2^31 bytes (OpenSSL counts
// in int).
inline constexpr uint64_t kMaxSize = 0x7FFFFFFF;
inline constexpr int kV1HeaderSize = 14;  // version, iterations, padding, salt
inline constexpr int kV1SaltSize = 8;
inline constexpr int kV1PlainHeader = 12;  // digest prefix and length
inline constexpr int kV1DigestPrefix = 8;
inline constexpr int kV2KeyIVSize = 44;  // 32 key bytes, 12 IV bytes
inline constexpr int kV2IVSize = 12;
inline constexpr int kV2TagSize = 16;
inline constexpr uint64_t kV2MaxIterations = 0x3FFFFFF;
inline constexpr uint64_t kV2MaxSalt = 1023;
inline constexpr int kCheckSize = 4;

using CipherCtx = TavAutoObjPtr<EVP_CIPHER_CTX, &EVP_CIPHER_CTX_new, &EVP_CIPHER_CTX_free>;

// The 32-byte key followed by the IV (16 bytes for version 1, 12 for
// version 2); cleansed when it goes.
struct KeyIV {
  unsigned char ab[64];
  const unsigned char* Key() const { return ab; }
  const unsigned char* IV() const { return ab + 32; }
  ~KeyIV();
};

// Version 1: EVP_BytesToKey (AES-256-CBC, SHA-1) or PBKDF2-HMAC-SHA1 (64
// bytes, key and IV the first 48) over the 8-byte salt. False, kind 6,
// "PBKDF2 failed" or "key derivation failed".
bool DeriveV1(const TAV::CStringT<char>& sPassword, const unsigned char* pSalt8, bool bPBKDF2,
              int nIterations, KeyIV& k, TavTermErr& err, TAV::CStringT<char>& sErr);
// Version 2: PBKDF2-HMAC-SHA512, 44 bytes. False, kind 6, "PBKDF2 failed".
bool DeriveV2(const TAV::CStringT<char>& sPassword, const unsigned char* pSalt, int nSalt,
              int nIterations, KeyIV& k, TavTermErr& err, TAV::CStringT<char>& sErr);

}  // namespace tav_data_blob
