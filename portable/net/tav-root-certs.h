// tav-root-certs.h: which certification authorities a TLS client trusts:
// the root sets, the system's trust anchors, and the certificate lookup
// method through which OpenSSL loads a set, or a PEM or DER file, into the
// certificate store of a TLS context.
//
//   X509_STORE* pStore = SSL_CTX_get_cert_store(pCtx);
//   tav_X509_STORE_load_locations(pStore, "system_cacert");  // 1 or 0
//
// Set names: "embedded_cacert" is the built-in set followed by the extra
// sets named in `g_ssl_custom_root_ca_names` ("BRENQ", "TEST"); on this
// platform these sets ship empty, and each is read from the PEM file its
// setting in `g_ssl_root_ca_files` names. "system_cacert" is the system's
// anchors, read from the distribution's bundle (Debian's ca-certificates:
// "/etc/ssl/certs/ca-certificates.crt"). Any other name is a file path.
//
// Expired roots are dropped while loading, except those whose subject
// names the maker or one of its products. PEM reads never prompt for a
// pass phrase.
//
// Thread-safety: the settings are set by a program before its first TLS
// connection. Loading runs under `g_ssl_lock` (tav-tls-lib.h), which
// `tav_X509_STORE_load_locations` takes itself (the lock is recursive).
// Failures are reported on the calling thread's OpenSSL error queue.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-crypto-objects.h"

// --- Settings

// Where the root sets come from. An empty path is an empty set.
struct TavRootCaFiles {
  TAV::CStringT<char> m_sEmbedded;  // the built-in set (PEM)
  TAV::CStringT<char> m_sBrenq;     // the extra set "BRENQ" (PEM)
  TAV::CStringT<char> m_sTest;      // the extra set "TEST" (PEM)
  TAV::CStringT<char> m_sSystem = "/etc/ssl/certs/ca-certificates.crt";  // the anchors
};
extern TavRootCaFiles g_ssl_root_ca_files;

// Comma-separated names of extra sets trusted with the built-in one; names
// compare ignoring case and blanks around them. Empty by default.
extern TAV::CStringT<char> g_ssl_custom_root_ca_names;

// Fingerprints (SHA-256 or SHA-1 in hexadecimal, any case) of system
// anchors never to trust. Empty by default.
extern TAV::CTavArray<TAV::CStringT<char>> g_ssl_excluded_root_fingerprints;

// --- The system certificate store

// Certificates by fingerprint: the SHA-256 of the DER form in lower-case
// hexadecimal.
using TavCertificateMap = TAV::CTavMap<TAV::CStringT<char>, TavCertificateDesc>;

class ITavSystemCertificateStore {
 public:
  ITavSystemCertificateStore() = default;
  virtual ~ITavSystemCertificateStore() = default;
  ITavSystemCertificateStore(const ITavSystemCertificateStore&) = delete;
  ITavSystemCertificateStore& operator=(const ITavSystemCertificateStore&) = delete;

  virtual bool Open(const TAV::CStringT<char>& sStoreName, TAV::CStringT<char>& sErr) = 0;
  virtual void Close() = 0;
  // Empties `map` and fills it with the store's trust anchors.
  virtual bool ListCertificates(TavCertificateMap& map, TAV::CStringT<char>& sErr) = 0;
};

// The distribution's bundle of trust anchors (`g_ssl_root_ca_files.m_sSystem`
// at the time of listing). Every root is listed as a TLS server anchor
// ("1.3.6.1.5.5.7.3.1" its only usage, whatever the certificate says).
class TavLinuxCertificateStore : public ITavSystemCertificateStore {
 public:
  // Always true; the name is not looked at.
  bool Open(const TAV::CStringT<char>& sStoreName, TAV::CStringT<char>& sErr) override;
  // Does nothing.
  void Close() override;
  // A missing or unreadable bundle lists nothing and succeeds. Each
  // certificate's value has the subject's organisation ("O") as display name
  // (empty when it has none).
  // Failure (the map then holds what was listed before): "getting simple
  // cert name: " and the certificate layer's text.
  bool ListCertificates(TavCertificateMap& map, TAV::CStringT<char>& sErr) override;
};

// Frees any store `holder` has and puts a new platform store in it.
void GetSystemCertificateStore(TAV::CTavAutoPtr<ITavSystemCertificateStore>& holder);

// --- Root sets as PEM text

// The built-in set; empty when its file is unset or unreadable.
TAV::CStringT<char> TavGetRootCertificates();
// The built-in set followed by the extra sets of `g_ssl_custom_root_ca_names`
// ("BRENQ", "TEST"; other names add nothing).
TAV::CStringT<char> TavGetConfiguredRootCertificates();
// The system's anchors usable for TLS server authentication, not excluded,
// each as a PEM block; empty when the store cannot be opened or listed.
void TavGetSystemRootCertificates(TAV::CStringT<char>& sOut);

// --- Loading into a certificate store

// Loads the set `pszName` ("embedded_cacert", "system_cacert" or a PEM file
// path) into `pStore`: 1 when anything was loaded (or a named set is
// empty), else 0 with the reason queued.
int tav_X509_STORE_load_locations(X509_STORE* pStore, const char* pszName);

// The lookup method's control function: serves only X509_L_FILE_LOAD (1).
// `nType` X509_FILETYPE_PEM loads certificates and revocation lists,
// X509_FILETYPE_ASN1 one DER certificate; X509_FILETYPE_DEFAULT is a
// program error (assertion). 1 when at least one item was loaded, else 0.
int tav_by_file_ctrl(X509_LOOKUP* pLookup, int nCmd, const char* pszName, long nType, char** ppRet);

// Certificates and revocation lists of a set or a PEM file into the
// lookup's store; the number loaded (0 with the reason queued). Any type
// other than PEM goes to `tav_X509_load_cert_file`.
int tav_X509_load_cert_crl_file(X509_LOOKUP* pLookup, const char* pszName, int nType);

// Certificates only, from a PEM file (all of them) or a DER file (one);
// the number added, 0 on failure; a null file name gives 1.
int tav_X509_load_cert_file(X509_LOOKUP* pLookup, const char* pszFile, int nType);
