// tav-kdf.h: message authentication codes (HMAC over MD5, SHA-1, SHA-256
// and SHA-512; AES-128-CMAC), PBKDF2 chosen by digest name, and the
// process-wide cache of keys from slow derivations.
//
// The slow-KDF cache. Deriving a key with 50000 or more PBKDF2 iterations
// takes long enough that a container opened again under the same password
// and salt should not pay it twice. The cache remembers such keys:
//   if (!TavSlowKDFCache_UseKey(pw, nPw, nIter, EVP_sha256(), salt, nSalt, key, 64)) {
//     PKCS5_PBKDF2_HMAC(...key...);
//     TavSlowKDFCache_PutKey(pw, nPw, nIter, EVP_sha256(), salt, nSalt, key, 64);
//   }
// An entry's cache key is "%s\n%d\n%p\n%d": the Base64 SHA-256 of the
// password, a line feed and a random per-process secret; the iterations;
// the digest descriptor's address; the key length. So the cache never
// holds the password, and entries of one cache key are told apart by their
// salt. Adding evicts every entry older than 300 seconds; a lookup does not
// look at age. Below 50000 iterations nothing is cached or looked up.
//
// Thread-safety: the MAC and PBKDF2 functions keep no state; the cache
// takes its critical section "SlowKDFCache" for every operation.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// HMACs of `cbMsg` bytes at `pMsg` under `cbKey` bytes at `pKey` into the
// output (16, 20, 32, 64 bytes); the MAC length is returned. A length other
// than the digest's is the fatal assertion "16 == cbSignature" (and so on).
uint32_t TavMd5Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                    unsigned char* pOut);
uint32_t TavSha1Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                     unsigned char* pOut);
uint32_t TavSha256Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                       unsigned char* pOut);
uint32_t TavSha512Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                       unsigned char* pOut);
// AES-128-CMAC under a 16-byte key into 16 bytes; 16. When OpenSSL refuses
// the key or fails, nothing is written, 0 is returned and the soft
// assertion "digest_len == 16" is traced.
uint32_t TavAes128Cmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                       unsigned char* pOut);

// PBKDF2 of the password and salt into `arrOut`, whose size is the number of
// bytes derived (an empty array is sized to 64 first). `sDigest` is "sha1"
// (exactly), or "md5", "sha256", "sha512" in any case. Failure (kind 6):
// "unknown digest %s", or OpenSSL's last error text.
bool TavPBKDF2(const char* pPassword, int nPassword, const TAV::CStringT<char>& sDigest,
               const TAV::CTavArray<unsigned char>& arrSalt, int nIterations,
               TAV::CTavArray<unsigned char>& arrOut, TavTermErr& err, TAV::CStringT<char>& sErr);

// True and the key copied out when the cache holds a key for these
// arguments of exactly `nKey` bytes; false on a miss, below 50000
// iterations, and for a null salt (soft assertion "FALSE").
bool TavSlowKDFCache_UseKey(const void* pPassword, int nPassword, int nIterations,
                            const EVP_MD* pDigest, const void* pSalt, int nSalt,
                            unsigned char* pKey, int nKey);
// Stores the key for these arguments (50000 iterations or more only); an
// entry with the same salt already there keeps its key.
void TavSlowKDFCache_PutKey(const void* pPassword, int nPassword, int nIterations,
                            const EVP_MD* pDigest, const void* pSalt, int nSalt,
                            const unsigned char* pKey, int nKey);
// Removes every entry and makes a new process secret on next use.
void TavSlowKDFCache_Clear();
