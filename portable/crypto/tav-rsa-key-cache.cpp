// tav-rsa-key-cache.cpp: the per-thread cache of key objects read from RSA
// PEM texts. Reading a PEM key costs as much as an RSA signature with
// OpenSSL 3's decoders; callers sign and check with few keys.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"

namespace {

constexpr int kEntries = 4;

struct CEntry {
  int nKind = -1;
  TAV::CStringT<char> sPem;
  EVP_PKEY* pKey = nullptr;
};

// Most recently used first; the keys are freed (and cleansed by OpenSSL)
// when the thread ends or an entry is pushed out.
struct CCache {
  CEntry entries[kEntries];
  ~CCache() {
    for (CEntry& e : entries) EVP_PKEY_free(e.pKey);
  }
};

thread_local CCache t_cache;

bool SameText(const TAV::CStringT<char>& a, const TAV::CStringT<char>& b) {
  return a.GetLength() == b.GetLength() &&
         memcmp(a.GetRawString(), b.GetRawString(), static_cast<size_t>(a.GetLength())) == 0;
}

}  // namespace

EVP_PKEY* TavRsaCachedKey(const TAV::CStringT<char>& sPem, int nKind,
                          EVP_PKEY* (*pfnRead)(const TAV::CStringT<char>&)) {
  CEntry* entries = t_cache.entries;
  for (int i = 0; i < kEntries; ++i) {
    if (entries[i].pKey == nullptr || entries[i].nKind != nKind || !SameText(entries[i].sPem, sPem))
      continue;
    CEntry hit = entries[i];
    for (int k = i; k > 0; --k) entries[k] = entries[k - 1];
    entries[0] = hit;
    EVP_PKEY_up_ref(hit.pKey);
    return hit.pKey;
  }
  EVP_PKEY* pKey = pfnRead(sPem);
  if (pKey == nullptr) return nullptr;
  EVP_PKEY_free(entries[kEntries - 1].pKey);
  for (int k = kEntries - 1; k > 0; --k) entries[k] = entries[k - 1];
  entries[0] = CEntry{nKind, sPem, pKey};
  EVP_PKEY_up_ref(pKey);
  return pKey;
}

EVP_PKEY* TavReadPrivateKeyPem(const TAV::CStringT<char>& sPem) {
  BIO* pBio = BIO_new_mem_buf(sPem.GetRawString(), sPem.GetLength());
  if (pBio == nullptr) return nullptr;
  EVP_PKEY* pKey = PEM_read_bio_PrivateKey(pBio, nullptr, &TavPemPassphraseCb, nullptr);
  BIO_free(pBio);
  return pKey;
}
