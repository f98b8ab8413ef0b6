// tav-kdf.cpp: MACs, PBKDF2 and the slow-KDF cache.
#include "portable/crypto/tav-kdf.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <cstring>

#include "portable/core/tav-rbtree.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

namespace {

// Runs OpenSSL's one-shot HMAC and returns the MAC length, or 0 on failure, which the four public
// wrappers below then check against their digest's size. `pOut` must have room for the digest's
// whole output, up to 64 bytes for SHA-512.
uint32_t Hmac(const EVP_MD* pMd, const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
              unsigned char* pOut) {
  unsigned int cbSignature = 0;
  // OpenSSL wants a non-null key pointer even for an empty key.
  static const unsigned char s_bEmpty = 0;
  // A null message gets the same one-byte address as a null key. With a length of 0 nothing is
  // read through it, so a null pointer may only come with a zero length.
  if (HMAC(pMd, pKey != nullptr ? pKey : &s_bEmpty, static_cast<int>(cbKey),
           static_cast<const unsigned char*>(pMsg != nullptr ? pMsg : &s_bEmpty), cbMsg, pOut,
           &cbSignature) == nullptr) {
    // The length is forced to 0 so that a failure can't pass a caller's size check.
    cbSignature = 0;
  }
  return cbSignature;
}

}  // namespace

uint32_t TavMd5Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                    unsigned char* pOut) {
  uint32_t cbSignature = Hmac(EVP_md5(), pKey, cbKey, pMsg, cbMsg, pOut);
  // A failed HMAC arrives here as 0, so this catches both an OpenSSL failure and an unexpected
  // size. The three functions below work the same way.
  TAV_ASSERT(16 == cbSignature);
  return cbSignature;
}

uint32_t TavSha1Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                     unsigned char* pOut) {
  uint32_t cbSignature = Hmac(EVP_sha1(), pKey, cbKey, pMsg, cbMsg, pOut);
  TAV_ASSERT(20 == cbSignature);
  return cbSignature;
}

uint32_t TavSha256Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                       unsigned char* pOut) {
  uint32_t cbSignature = Hmac(EVP_sha256(), pKey, cbKey, pMsg, cbMsg, pOut);
  TAV_ASSERT(32 == cbSignature);
  return cbSignature;
}

uint32_t TavSha512Hmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                       unsigned char* pOut) {
  uint32_t cbSignature = Hmac(EVP_sha512(), pKey, cbKey, pMsg, cbMsg, pOut);
  TAV_ASSERT(64 == cbSignature);
  return cbSignature;
}

using TavAutoMac = AutoFreeCryptoObject<EVP_MAC, &EVP_MAC_free>;
using TavAutoMacCtx = AutoFreeCryptoObject<EVP_MAC_CTX, &EVP_MAC_CTX_free>;

uint32_t TavAes128Cmac(const void* pKey, uint32_t cbKey, const void* pMsg, uint32_t cbMsg,
                       unsigned char* pOut) {
  TavAutoMac mac(EVP_MAC_fetch(nullptr, "CMAC", nullptr));
  // The context takes its own reference to the fetched MAC, so the two holders may be released
  // independently. If the fetch failed the context stays null and the chain below stops at its
  // first test.
  TavAutoMacCtx ctx(mac ? EVP_MAC_CTX_new(mac) : nullptr);
  // This is a writable array because the OSSL_PARAM constructor takes a non-const pointer. The
  // parameter list only points at it, so it must live until EVP_MAC_init has run.
  char szCipher[] = "AES-128-CBC";
  OSSL_PARAM aParams[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, szCipher, 0),
                          OSSL_PARAM_construct_end()};
  // The MAC is built here first, so `pOut` is touched only once all 16 bytes are known to be good.
  unsigned char abMac[EVP_MAX_MD_SIZE];
  size_t digest_len = 0;
  // Evaluation stops at the first failure, so no step runs on a null context or a key that isn't
  // 16 bytes long. An empty message skips the update and still has a valid CMAC, which makes a
  // null `pMsg` acceptable when `cbMsg` is 0.
  bool bOk =
      ctx && cbKey == 16 && pKey != nullptr &&
      EVP_MAC_init(ctx, static_cast<const unsigned char*>(pKey), cbKey, aParams) == 1 &&
      (cbMsg == 0 || EVP_MAC_update(ctx, static_cast<const unsigned char*>(pMsg), cbMsg) == 1) &&
      EVP_MAC_final(ctx, abMac, &digest_len, sizeof(abMac)) == 1;
  // EVP_MAC_final may not have run, or may have failed partway, so the length is reset before it
  // is tested.
  if (!bOk) digest_len = 0;
  TAV_SOFTASSERT(digest_len == 16);
  if (digest_len != 16) return 0;
  std::memcpy(pOut, abMac, 16);
  return 16;
}

bool TavPBKDF2(const char* pPassword, int nPassword, const TAV::CStringT<char>& sDigest,
               const TAV::CTavArray<unsigned char>& arrSalt, int nIterations,
               TAV::CTavArray<unsigned char>& arrOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  const EVP_MD* pMd = nullptr;
  if (sDigest == "sha1") {
    pMd = EVP_sha1();
  } else if (StrEqNoCase(sDigest, "md5")) {
    pMd = EVP_md5();
  } else if (StrEqNoCase(sDigest, "sha256")) {
    pMd = EVP_sha256();
  } else if (StrEqNoCase(sDigest, "sha512")) {
    pMd = EVP_sha512();
  } else {
    err = TavTErr_Failure;
    sErr.Format("unknown digest %s", static_cast<const char*>(sDigest));
    return false;
  }
  // This has to come before the derivation, which takes both its output length and its buffer from
  // the array. A caller wanting 32 bytes passes an array already sized to 32.
  if (arrOut.GetCount() == 0) arrOut.SetCount(64);
  static const unsigned char s_bEmpty = 0;
  // An empty array may have no buffer, so the salt pointer is aimed at a real byte while the
  // length stays 0.
  const unsigned char* pSalt = arrSalt.GetCount() > 0 ? arrSalt.GetData() : &s_bEmpty;
  // OpenSSL reads a password length of -1 as a request to use strlen, which is one more reason why
  // a null password is replaced by an empty string.
  if (PKCS5_PBKDF2_HMAC(pPassword != nullptr ? pPassword : "", nPassword, pSalt,
                        static_cast<int>(arrSalt.GetCount()), nIterations, pMd,
                        static_cast<int>(arrOut.GetCount()), arrOut.GetData()) != 1) {
    err = TavTErr_Failure;
    sErr = OpenSSL_GetLastErrorStr(false);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The slow-KDF cache

namespace {

constexpr int kSlowIterations = 50000;
constexpr int64_t kMaxAgeSeconds = 300;

// Holds derived keys in a tree that allows several entries under one cache key, one for each salt.
// The public methods build the cache key first and then take `m_cs` for the tree work.
class SlowKDFCache {
 public:
  struct KeyInfo {
    TAV::CStringT<char> m_sSalt;  // raw bytes
    TAV::CStringT<char> m_sKey;   // raw bytes
  };
  struct _Entry {
    // Set once when the entry is added. A lookup doesn't renew it, so frequent use doesn't extend
    // an entry's life.
    CTime m_tAdded;
    KeyInfo m_info;
  };

  bool UseKey(const void* pPw, int nPw, int nIter, const EVP_MD* pMd, int nKey, const void* pSalt,
              int nSalt, KeyInfo& info);
  void AddKey(const void* pPw, int nPw, int nIter, const EVP_MD* pMd, const void* pSalt, int nSalt,
              const unsigned char* pKey, int nKey);
  void RemoveKeys(const void* pPw, int nPw, int nIter, const EVP_MD* pMd, int nKey);
  void Clear();

 private:
  TAV::CStringT<char> GetCacheKey(const void* pPw, int nPw, int nIter, const EVP_MD* pMd, int nKey);
  // Lengths are compared first, so memcmp stays within the stored salt. Comparing raw memory also
  // makes zero bytes inside a salt count, which a C string comparison would not.
  static bool SameSalt(const KeyInfo& info, const void* pSalt, int nSalt) {
    return info.m_sSalt.GetLength() == nSalt &&
           (nSalt == 0 || std::memcmp(static_cast<const char*>(info.m_sSalt), pSalt,
                                      static_cast<size_t>(nSalt)) == 0);
  }

  QzAutoCriticalSection m_cs{"SlowKDFCache"};
  TAV::CStringT<char> m_sSecret;  // Base64 of 16 random bytes; empty until used
  TAV::CRBTree<TAV::CStringT<char>, _Entry> m_entries{10};  // several entries per cache key
};

SlowKDFCache& TheCache() {
  // Built on the first call. C++ guarantees that threads arriving together get one fully
  // constructed object.
  static SlowKDFCache s_cache;
  return s_cache;
}

// Takes and releases `m_cs` itself, so the methods below call it before taking the lock for the
// tree. With 100000 iterations and a 64-byte key, the result is the hash, 100000, the digest's
// address and 64, each on its own line.
TAV::CStringT<char> SlowKDFCache::GetCacheKey(const void* pPw, int nPw, int nIter,
                                              const EVP_MD* pMd, int nKey) {
  TAV::CStringT<char> sJoined(static_cast<const char*>(pPw), nPw);
  sJoined += "\n";
  {
    // The lock covers creating and reading the secret, so two first callers can't end up with
    // different ones. Hashing happens after it is released.
    QzCritSecLock lock(m_cs, "GetCacheKey");
    if (m_sSecret.IsEmpty()) m_sSecret = TavBase64Encode(TavGenerateRandomBytes(16), false);
    sJoined += m_sSecret;
  }
  TAV::CStringT<char> sKey;
  sKey.Format("%s\n%d\n%p\n%d", static_cast<const char*>(TavSha256HashAsBase64Str(sJoined, false)),
              nIter, static_cast<const void*>(pMd), nKey);
  return sKey;
}

bool SlowKDFCache::UseKey(const void* pPw, int nPw, int nIter, const EVP_MD* pMd, int nKey,
                          const void* pSalt, int nSalt, KeyInfo& info) {
  // Clears the caller's result first, so a miss never leaves an older key in it.
  info = KeyInfo();
  if (pSalt == nullptr) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return false;
  }
  TAV::CStringT<char> sKey = GetCacheKey(pPw, nPw, nIter, pMd, nKey);
  QzCritSecLock lock(m_cs, "UseKey");
  // Entries with equal cache keys are neighbours in the tree. The walk starts at the one Find
  // returns and ends at the first different key.
  for (__POSITION* pos = m_entries.Find(sKey); pos != nullptr;) {
    const auto* pPair = m_entries.GetNext(pos);
    if (!(pPair->m_key == sKey)) break;
    if (SameSalt(pPair->m_value.m_info, pSalt, nSalt)) {
      info = pPair->m_value.m_info;
      return true;
    }
  }
  return false;
}

void SlowKDFCache::AddKey(const void* pPw, int nPw, int nIter, const EVP_MD* pMd, const void* pSalt,
                          int nSalt, const unsigned char* pKey, int nKey) {
  TAV::CStringT<char> sKey = GetCacheKey(pPw, nPw, nIter, pMd, nKey);
  CTime now = CTime::GetCurrentTime();
  QzCritSecLock lock(m_cs, "AddKey");
  // GetNext moves `pos` on before the current node is removed, so the walk never continues from a
  // deleted node. An entry aged exactly 300 seconds stays; one aged 301 goes.
  for (__POSITION* pos = m_entries.GetHeadPosition(); pos != nullptr;) {
    __POSITION* cur = pos;
    const auto* pPair = m_entries.GetNext(pos);
    if ((now - pPair->m_value.m_tAdded).GetTimeSpan() > kMaxAgeSeconds) m_entries.RemoveAt(cur);
  }
  for (__POSITION* pos = m_entries.Find(sKey); pos != nullptr;) {
    const auto* pPair = m_entries.GetNext(pos);
    if (!(pPair->m_key == sKey)) break;
    // Expired entries are already gone at this point, so a match is still fresh. It keeps its key
    // and its original time.
    if (SameSalt(pPair->m_value.m_info, pSalt, nSalt)) return;
  }
  _Entry entry;
  entry.m_tAdded = now;
  entry.m_info.m_sSalt.SetString(static_cast<const char*>(pSalt), nSalt);
  entry.m_info.m_sKey.SetString(reinterpret_cast<const char*>(pKey), nKey);
  m_entries.RBInsert(sKey, entry);
}

// Drops the entries of one cache key whatever their salt. Find is called again after each
// deletion, so no position is kept across a change to the tree.
void SlowKDFCache::RemoveKeys(const void* pPw, int nPw, int nIter, const EVP_MD* pMd, int nKey) {
  TAV::CStringT<char> sKey = GetCacheKey(pPw, nPw, nIter, pMd, nKey);
  QzCritSecLock lock(m_cs, "RemoveKeys");
  while (auto* pNode = m_entries.Find(sKey)) m_entries.RBDelete(pNode);
}

void SlowKDFCache::Clear() {
  QzCritSecLock lock(m_cs, "Clear");
  m_entries.RemoveAll();
  // The empty secret makes GetCacheKey draw a new one, after which the same password hashes to a
  // different cache key. It is dropped under the same lock as the entries.
  m_sSecret.Empty();
}

}  // namespace

bool TavSlowKDFCache_UseKey(const void* pPassword, int nPassword, int nIterations,
                            const EVP_MD* pDigest, const void* pSalt, int nSalt,
                            unsigned char* pKey, int nKey) {
  // Tested before anything else, so fast derivations cost neither a hash nor a lock.
  if (nIterations < kSlowIterations) return false;
  SlowKDFCache::KeyInfo info;
  if (!TheCache().UseKey(pPassword, nPassword, nIterations, pDigest, nKey, pSalt, nSalt, info))
    return false;
  // The copy below writes `nKey` bytes into the caller's buffer, so the stored length must match
  // exactly.
  if (info.m_sKey.GetLength() != nKey) {
    TheCache().RemoveKeys(pPassword, nPassword, nIterations, pDigest, info.m_sKey.GetLength());
    return false;
  }
  std::memcpy(pKey, static_cast<const char*>(info.m_sKey), static_cast<size_t>(nKey));
  return true;
}

void TavSlowKDFCache_PutKey(const void* pPassword, int nPassword, int nIterations,
                            const EVP_MD* pDigest, const void* pSalt, int nSalt,
                            const unsigned char* pKey, int nKey) {
  // A null salt is silently ignored here, whereas a lookup with one raises an assertion.
  if (nIterations < kSlowIterations || pSalt == nullptr || pKey == nullptr) return;
  TheCache().AddKey(pPassword, nPassword, nIterations, pDigest, pSalt, nSalt, pKey, nKey);
}

void TavSlowKDFCache_Clear() { TheCache().Clear(); }
