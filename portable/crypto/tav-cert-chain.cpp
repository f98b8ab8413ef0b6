// tav-cert-chain.cpp: the server certificate check and the chain composer.
#include "portable/crypto/tav-cert-chain.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-x509.h"

namespace {

using CStr = TAV::CStringT<char>;

// Loads a server certificate from a PEM file, either to describe it and match it with its key, or
// to build the chain sent along with it. Chain building joins the certificate and the shared trust
// store in one OpenSSL store context, verifies there, and then copies out the chain that
// verification left in that same context. The trust store is borrowed and is not released here.
constexpr int kMaxNameBytes = 256;

// Must run while the context is still alive: the error code and the certificate at which
// verification stopped are both read from it, and that certificate stays the context's own. A name
// longer than 255 bytes is cut by the buffer; without a common name the text is OpenSSL's alone.
bool VerifyFailed(X509_STORE_CTX* pCtx, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = X509_verify_cert_error_string(X509_STORE_CTX_get_error(pCtx));
  X509* pAt = X509_STORE_CTX_get_current_cert(pCtx);
  if (pAt == nullptr) return false;
  X509_NAME* pName = X509_get_subject_name(pAt);
  if (pName == nullptr) return TavCryptoFail("NULL subject name", err, sErr);
  char szCN[kMaxNameBytes] = {};
  if (X509_NAME_get_text_by_NID(pName, NID_commonName, szCN, sizeof szCN) > 0) {
    sErr.AppendFormat(", at '%s'", szCN);
  }
  return false;
}

bool AppendChain(X509_STORE_CTX* pCtx, bool bIncludeRoot, CStr& sChain, TavTermErr& err,
                 CStr& sErr) {
  STACK_OF(X509)* pChain = X509_STORE_CTX_get0_chain(pCtx);
  if (pChain == nullptr) return TavCryptoFail("NULL chain", err, sErr);
  int n = sk_X509_num(pChain);
  // The chain runs from the certificate to its anchor, so dropping the last entry drops the
  // anchor. Three certificates give two; a self-signed certificate that is its own anchor gives an
  // empty text.
  if (!bIncludeRoot && n >= 1) n--;
  for (int i = 0; i < n; ++i) {
    X509* pCert = sk_X509_value(pChain, i);
    if (pCert == nullptr) return TavCryptoFail("NULL certificate in chain", err, sErr);
    // The chain belongs to the context, so the wrapper is given a reference of its own to release.
    X509_up_ref(pCert);
    TavX509Certificate cert;
    cert.Attach(pCert);
    CStr sPem;
    if (!cert.StoreToString(sPem, err, sErr)) {
      sErr.Insert(0, "failed to write certificate: ");
      return false;
    }
    sChain += sPem;
    sChain += "\n";
  }
  return true;
}

}  // namespace

bool TavReadAndVerifyCertificate(const CStr& sCertFile, const CStr& sKeyFile, bool bCheckKey,
                                 TavCertificateDesc& desc, TavTermErr& err, CStr& sErr) {
  desc = TavCertificateDesc();
  TavX509Certificate cert;
  if (!cert.LoadFromFile(sCertFile, err, sErr)) {
    sErr.Insert(0, "loading from file: ");
    return false;
  }
  if (!cert.GetInfo(desc, err, sErr)) {
    sErr.Insert(0, "getting certificate info: ");
    return false;
  }
  if (!bCheckKey || sKeyFile.IsEmpty()) return true;
  TavCryptoKeyPair key;
  return key.LoadFromFile(sKeyFile, err, sErr) && cert.IsGoodForTLS(key, err, sErr);
}

bool TavComposeCertificateChain(const CStr& sCertFile, bool bIncludeRoot, bool bPartialChain,
                                CStr& sChain, TavTermErr& err, CStr& sErr) {
  sChain.Empty();
  X509_STORE* pStore = TavCryptoGetTrustStore(err, sErr);
  if (pStore == nullptr) {
    err = TavTErr_Failure;
    sErr.Insert(0, "failed to initialize context: ");
    return false;
  }
  TavX509Certificate cert;
  if (!cert.LoadFromFile(sCertFile, err, sErr)) {
    err = TavTErr_Failure;
    sErr.Insert(0, "failed to read certificate: ");
    return false;
  }
  TavAutoX509StoreCtx ctx(X509_STORE_CTX_new());
  if (!ctx) return TavCryptoFail("failed to allocate store context", err, sErr);
  // The null argument is the list of untrusted helper certificates, so intermediates have to be
  // found in the trust store itself.
  if (X509_STORE_CTX_init(ctx, pStore, cert.GetCert(), nullptr) != 1) {
    err = TavTErr_Failure;
    sErr = OpenSSL_GetLastErrorStr(false);
    return false;
  }
  // Comes after the init call, which sets up the context's parameters afresh, and before
  // verification, which reads them.
  if (bPartialChain) X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_PARTIAL_CHAIN);
  if (X509_verify_cert(ctx) != 1) return VerifyFailed(ctx, err, sErr);
  if (!AppendChain(ctx, bIncludeRoot, sChain, err, sErr)) return false;
  sChain.Trim();
  return true;
}
