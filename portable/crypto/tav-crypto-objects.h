// tav-crypto-objects.h: the small pieces the cryptography code is built
// from: the owning holder of one OpenSSL object, a copyable set of texts,
// and `TavCertificateDesc`, the library-neutral description of one X.509
// certificate.
//
// `AutoFreeCryptoObject<T, pfnFree>` owns one OpenSSL object of type T and
// frees it with its free function when the holder is destroyed or reset,
// never when it holds null. OpenSSL objects made inside an operation are
// held by one, so they are freed on every path out; `Release` hands a
// finished object on without freeing it:
//   TavAutoBio bio(BIO_new(BIO_s_mem()));
//   if (!bio) ... // allocation failed
// The holder is neither copied nor moved. (Objects that come with their
// own create function are held by `TavAutoObjPtr`, portable/core.)
//
// Thread-safety: none of their own; a holder, a set or a description is
// used by one thread at a time. Descriptions share nothing after a copy.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

template <typename T, void (*pfnFree)(T*)>
class AutoFreeCryptoObject {
 public:
  // Owns p (null allowed).
  explicit AutoFreeCryptoObject(T* p = nullptr) noexcept : m_p(p) {}
  ~AutoFreeCryptoObject() { Reset(); }
  AutoFreeCryptoObject(const AutoFreeCryptoObject&) = delete;
  AutoFreeCryptoObject& operator=(const AutoFreeCryptoObject&) = delete;

  // Frees the held object, if any, and holds p instead.
  void Reset(T* p = nullptr) noexcept {
    if (m_p != nullptr) pfnFree(m_p);
    m_p = p;
  }
  // Gives the object up to the caller, who owns it now; holds null after.
  T* Release() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  T* Get() const noexcept { return m_p; }
  operator T*() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

 private:
  T* m_p;  // owned; null when empty
};

using TavAutoBignum = AutoFreeCryptoObject<BIGNUM, &BN_free>;
using TavAutoPkey = AutoFreeCryptoObject<EVP_PKEY, &EVP_PKEY_free>;
using TavAutoPkeyCtx = AutoFreeCryptoObject<EVP_PKEY_CTX, &EVP_PKEY_CTX_free>;
// A chain of BIOs, freed whole: for reading keys and certificates.
using TavAutoBio = AutoFreeCryptoObject<BIO, &BIO_free_all>;
// One BIO: for writing keys and certificates to text.
using TavAutoBioV = AutoFreeCryptoObject<BIO, &BIO_vfree>;
using TavAutoX509StoreCtx = AutoFreeCryptoObject<X509_STORE_CTX, &X509_STORE_CTX_free>;
using TavAutoX509Name = AutoFreeCryptoObject<X509_NAME, &X509_NAME_free>;
using TavAutoX509 = AutoFreeCryptoObject<X509, &X509_free>;
using TavAutoX509Ext = AutoFreeCryptoObject<X509_EXTENSION, &X509_EXTENSION_free>;

// A set of 8-bit texts compared exactly, in a hash map of 17 bins (load
// 0.75, thresholds 0.25 and 2.25, node blocks of 10). Copies share nothing.
// The iteration order is the map's and not otherwise defined.
// TODO: becomes the core's CTavSet once the core has one; the crypto records
// need a copyable set of texts now.
class TavStringSet {
 public:
  TavStringSet() = default;
  TavStringSet(const TavStringSet& other) { CopyFrom(other); }
  TavStringSet& operator=(const TavStringSet& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  void Add(const TAV::CStringT<char>& s) { m_map.SetAt(s, true); }
  bool Contains(const TAV::CStringT<char>& s) const { return m_map.Lookup(s) != nullptr; }
  uint64_t GetCount() const { return m_map.GetCount(); }
  bool IsEmpty() const { return m_map.IsEmpty(); }
  void RemoveAll() { m_map.RemoveAll(); }
  __POSITION* GetStartPosition() const { return m_map.GetStartPosition(); }
  const TAV::CStringT<char>& GetNext(__POSITION*& pos) const { return m_map.GetNextKey(pos); }

 private:
  void CopyFrom(const TavStringSet& other);

  TAV::CTavMap<TAV::CStringT<char>, bool> m_map;  // the members are the keys
};

// The description of one X.509 certificate, filled by
// `TavX509Certificate::GetInfo` (tav-x509.h) and by certificate stores.
// A new record has empty texts, null times and an empty usage set.
struct TavCertificateDesc {
  TAV::CStringT<char> m_sDisplayName;  // "%s (%s)": subject CN (issuer CN)
  TAV::CStringT<char> m_sSubjectCN;    // empty when the subject has none
  TAV::CStringT<char> m_sIssuerCN;     // empty when the issuer has none
  CTime m_tNotBefore;                  // start of validity, UTC seconds
  CTime m_tNotAfter;                   // end of validity
  TavStringSet m_setIntendedUsage;     // extended key usage OIDs, "1.3.6.1.5.5.7.3.1"...
  TAV::CStringT<char> m_sBody;         // DER in standard Base64, one line

  // "DisplayName='%s' NotBefore='%S' NotAfter='%S'" with the dates in UTC
  // as "%a, %d %b %Y %X GMT", or "beyond 2038 (%lld)" with the seconds when
  // a date cannot be broken down.
  TAV::CStringT<char> GetSummary() const;
  // The usages as names ("Server Authentication", "Client Authentication",
  // "Code Signing", "Secure E-Mail", "Timestamp Signing", "OCSP Signing",
  // "Other" for any other identifier) joined by ", "; empty for none.
  TAV::CStringT<char> GetIntendedUsageStr() const;
};
