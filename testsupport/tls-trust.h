// tls-trust.h: lets this process's TLS clients trust one more certificate
// (a test server's own), for tests and test tools that connect in-process.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "portable/net/tav-cert-check.h"
#include "portable/net/tav-tls-lib.h"

namespace zemo::test {

// Adds the PEM certificate in `pszFile` to the process's client trust
// store; false with the reason.
inline bool TrustCertificateFile(const char* pszFile, std::string& sWhy) {
  SSL_CTX* pCtx = nullptr;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  X509* pCert = nullptr;
  if (!OpenSSL_Init_V23_global(pCtx, nullptr, err, sErr) ||
      !OpenSSL_Load_Certificate(pszFile, TavCertFile_PEM, pCert, err, sErr)) {
    sWhy = sErr.GetRawString();
    return false;
  }
  X509_STORE_add_cert(SSL_CTX_get_cert_store(pCtx), pCert);
  X509_free(pCert);
  return true;
}

}  // namespace zemo::test
