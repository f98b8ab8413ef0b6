// tls-lib-test-support.h: what the tests of the TLS library layer share:
// keys and self-signed certificates made with OpenSSL's API, PEM and DER
// files of them, and a TLS handshake between two sessions over an
// in-memory BIO pair (no sockets, no threads).
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace zemo::test {

// A new key: RSA 2048 or P-256; the caller frees it.
EVP_PKEY* MakeKey(bool bRsa);

// A self-signed CA certificate for `pKey` with subject "/CN=<sCN>", valid
// from `nFromDays` to `nToDays` days from now (negative: the past), with
// the extended key usage `pszEku` ("serverAuth", "clientAuth"; null: none)
// and `pszSan` ("DNS:localhost"; null: none). The caller frees it.
X509* MakeCert(EVP_PKEY* pKey, const std::string& sCN, int nFromDays, int nToDays,
               const char* pszEku = nullptr, const char* pszSan = nullptr);

// An empty revocation list issued by `pIssuer`, signed with `pKey`.
X509_CRL* MakeCrl(X509* pIssuer, EVP_PKEY* pKey);

std::string ToPem(X509* pCert);
std::string ToPem(X509_CRL* pCrl);
std::string ToDer(X509* pCert);

// Runs the handshake of a client and a server session joined by a BIO
// pair until both finish or neither can go on. True when both finished.
// The sessions own the pair afterwards.
bool MemoryHandshake(SSL* pClient, SSL* pServer);

// A server context with an RSA certificate for "localhost" (made once per
// process), at most `nMaxVersion` (0: any) and, when not null, the TLS 1.2
// cipher list `pszCiphers`. The caller frees it.
SSL_CTX* MakeServerContext(int nMaxVersion = 0, const char* pszCiphers = nullptr);

}  // namespace zemo::test
