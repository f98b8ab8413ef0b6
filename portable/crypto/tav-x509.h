// tav-x509.h: `TavX509Certificate`, one X.509 certificate as an OpenSSL
// certificate object: loading from PEM, writing back, its names, dates and
// extended key usages, its description (`TavCertificateDesc`), the test
// whether it can serve a TLS server with a key, validity at a time, and
// verification against the trusted roots (tav-crypto-lib.h) with the
// verified chain written out.
//
// PEM reading never prompts for a pass phrase. Copies share the certificate
// by reference count. Every failure sets kind 6 and a text unless said
// otherwise; a failed load leaves the object empty. Times are UTC seconds.
//
// Thread-safety: an object is used by one thread at a time; objects sharing
// one certificate may live on different threads. The verification creates
// its own context over the shared trust store, so any number may run.
#pragma once

#include <openssl/types.h>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/sys/tav-time.h"

class TavX509Certificate {
 public:
  TavX509Certificate() = default;
  TavX509Certificate(const TavX509Certificate& other) { CopyFrom(other); }
  TavX509Certificate& operator=(const TavX509Certificate& other) {
    CopyFrom(other);
    return *this;
  }
  ~TavX509Certificate() { Free(); }

  void CopyFrom(const TavX509Certificate& other);
  void Free();
  bool IsValid() const { return m_pCert != nullptr; }
  // The certificate object itself, no reference added; null when empty.
  X509* GetCert() const { return m_pCert; }
  // Holds `pCert`, taking over the caller's reference.
  void Attach(X509* pCert);

  // The first certificate of a PEM file or text. Texts: "empty certificate
  // path", the file texts of `TavCryptoKeyPair::LoadFromFile`, "NULL
  // certificate buffer", "certificate is empty", "certificate too large
  // (%d)", "reading key: " and OpenSSL's errors.
  bool LoadFromFile(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool LoadFromBuffer(const char* pData, int nLength, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The PEM text ("no key" when empty).
  bool StoreToString(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The DER form in standard Base64 on one line. Texts: "invalid/NULL
  // certificate", "failed to extract DER form".
  bool GetBody(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The SHA-256 digest of the DER form as upper-case hexadecimal byte pairs
  // joined by ":" (the form `openssl x509 -fingerprint -sha256` prints).
  // Texts: "invalid/NULL certificate", "X509_digest() failed".
  bool GetSha256Fingerprint(TAV::CStringT<char>& sOut, TavTermErr& err,
                            TAV::CStringT<char>& sErr) const;
  // The subject's or issuer's common name, empty when it has none.
  bool GetSubjectCN(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetIssuerCN(TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Start and end of validity (null on failure). Texts: "NULL notBefore
  // time", "cannot convert notBefore time", "invalid time" (before 1970),
  // and the notAfter forms.
  bool GetNotBefore(CTime& t, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetNotAfter(CTime& t, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The extended key usage identifiers (empty without the extension).
  bool GetKeyUsage(TavStringSet& set, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Fills the description; on failure it is left untouched.
  bool GetInfo(TavCertificateDesc& desc, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // True when the certificate and the key can serve a TLS server: the TLS
  // layer's acceptance tests (hook) and the key matching the certificate.
  // Texts: "invalid/NULL certificate", "invalid/NULL private key", "private
  // key does not match", and the hook's.
  bool IsGoodForTLS(const TavCryptoKeyPair& key, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Valid at `t`: from the start (inclusive) to the end (exclusive). Texts:
  // "certificate is not yet active", "certificate has expired".
  bool IsActiveAt(const CTime& t, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Verifies against the trusted roots without a time check and writes the
  // chain as PEM texts, each followed by "\n", this certificate first; the
  // trust anchor only when `bIncludeAnchor`.
  bool ComposeChain(const bool& bIncludeAnchor, TAV::CStringT<char>& sOut, TavTermErr& err,
                    TAV::CStringT<char>& sErr) const;
  // Verifies at `t`: every certificate of the chain must be valid then.
  // Failure: OpenSSL's text of the verification error and " (at '%s')" with
  // the common name of the certificate where it stopped.
  bool VerifyWithChainAt(const CTime& t, TavTermErr& err, TAV::CStringT<char>& sErr) const;

 private:
  bool ProcessChain(bool bIncludeAnchor, const CTime* pTime, TAV::CStringT<char>* pOut,
                    TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTime(bool bStart, CTime& t, TavTermErr& err, TAV::CStringT<char>& sErr) const;

  X509* m_pCert = nullptr;  // one reference owned; null when empty
};

// The first entry of the identifier (`NID_commonName`...) in the name as
// UTF-8; empty when there is none. Texts: "NULL X509_NAME",
// "ASN1_STRING_to_UTF8() failed".
bool X509GetNameText(const X509_NAME* pName, int nNid, TAV::CStringT<char>& sOut, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
