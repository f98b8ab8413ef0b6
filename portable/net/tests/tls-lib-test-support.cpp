// tls-lib-test-support.cpp: test keys, certificates and in-memory handshakes.
#include "portable/net/tests/tls-lib-test-support.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace zemo::test {

// Makes the keys, certificates, revocation lists and server contexts that TLS tests need, and runs
// a handshake between two sessions in memory. The encoders write to a memory BIO, which one helper
// turns into a string and frees. Each server context is new, but they share one key and
// certificate kept for the whole process.
EVP_PKEY* MakeKey(bool bRsa) { return bRsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"); }

namespace {

// The certificate serves as both issuer and subject, as it signs itself. Its public key must
// already be set, because the "hash" key identifier is computed from it. X509_add_ext stores a
// copy, so the extension is freed here.
void AddExt(X509* pCert, int nNid, const char* pszValue) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, pCert, pCert, nullptr, nullptr, 0);
  X509_EXTENSION* pExt = X509V3_EXT_conf_nid(nullptr, &ctx, nNid, pszValue);
  X509_add_ext(pCert, pExt, -1);
  X509_EXTENSION_free(pExt);
}

// Takes ownership of the BIO. The data pointer refers to the BIO's own buffer, so the bytes are
// copied before the free, and the explicit length keeps zero bytes in DER output.
std::string BioText(BIO* pBio) {
  char* pData = nullptr;
  const long nLen = BIO_get_mem_data(pBio, &pData);
  std::string s(pData, static_cast<size_t>(nLen));
  BIO_free(pBio);
  return s;
}

}  // namespace

X509* MakeCert(EVP_PKEY* pKey, const std::string& sCN, int nFromDays, int nToDays,
               const char* pszEku, const char* pszSan) {
  // Gives each certificate its own serial number, so two with the same name stay distinct. The
  // counter has no lock, so certificates are to be made on one thread at a time.
  static long s_nSerial = 1;
  X509* pCert = X509_new();
  X509_set_version(pCert, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(pCert), s_nSerial++);
  // Days become seconds, so -1 gives a start 86400 seconds in the past.
  X509_gmtime_adj(X509_getm_notBefore(pCert), static_cast<long>(nFromDays) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(pCert), static_cast<long>(nToDays) * 86400);
  X509_NAME* pName = X509_get_subject_name(pCert);
  X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(sCN.c_str()), -1, -1, 0);
  X509_set_issuer_name(pCert, pName);
  X509_set_pubkey(pCert, pKey);
  AddExt(pCert, NID_basic_constraints, "critical,CA:TRUE");
  AddExt(pCert, NID_subject_key_identifier, "hash");
  if (pszEku != nullptr) AddExt(pCert, NID_ext_key_usage, pszEku);
  if (pszSan != nullptr) AddExt(pCert, NID_subject_alt_name, pszSan);
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above.
  X509_sign(pCert, pKey, EVP_sha256());
  return pCert;
}

X509_CRL* MakeCrl(X509* pIssuer, EVP_PKEY* pKey) {
  X509_CRL* pCrl = X509_CRL_new();
  // The encoded version is one less than its name, so 1 means a version 2 list.
  X509_CRL_set_version(pCrl, 1);
  X509_CRL_set_issuer_name(pCrl, X509_get_subject_name(pIssuer));
  // A null first argument allocates a new time. The set1 calls copy it, so both times are freed
  // here.
  ASN1_TIME* pNow = X509_gmtime_adj(nullptr, 0);
  ASN1_TIME* pNext = X509_gmtime_adj(nullptr, 86400);
  X509_CRL_set1_lastUpdate(pCrl, pNow);
  X509_CRL_set1_nextUpdate(pCrl, pNext);
  ASN1_TIME_free(pNow);
  ASN1_TIME_free(pNext);
  X509_CRL_sign(pCrl, pKey, EVP_sha256());
  return pCrl;
}

std::string ToPem(X509* pCert) {
  BIO* pBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(pBio, pCert);
  return BioText(pBio);
}

std::string ToPem(X509_CRL* pCrl) {
  BIO* pBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(pBio, pCrl);
  return BioText(pBio);
}

std::string ToDer(X509* pCert) {
  BIO* pBio = BIO_new(BIO_s_mem());
  i2d_X509_bio(pBio, pCert);
  return BioText(pBio);
}

bool MemoryHandshake(SSL* pClient, SSL* pServer) {
  BIO* pClientBio = nullptr;
  BIO* pServerBio = nullptr;
  if (BIO_new_bio_pair(&pClientBio, 0, &pServerBio, 0) != 1) return false;
  SSL_set_bio(pClient, pClientBio, pClientBio);
  SSL_set_bio(pServer, pServerBio, pServerBio);
  SSL_set_connect_state(pClient);
  SSL_set_accept_state(pServer);
  bool bClientDone = false, bServerDone = false;
  // Each round moves at least one flight; a handshake needs a handful.
  for (int nRound = 0; nRound < 20 && !(bClientDone && bServerDone); nRound++) {
    // A side that has finished is not driven again; it counts as successful while the other
    // catches up.
    const int rcClient = bClientDone ? 1 : SSL_do_handshake(pClient);
    const int rcServer = bServerDone ? 1 : SSL_do_handshake(pServer);
    bClientDone = rcClient == 1;
    bServerDone = rcServer == 1;
    const int nClientErr = bClientDone ? SSL_ERROR_NONE : SSL_get_error(pClient, rcClient);
    const int nServerErr = bServerDone ? SSL_ERROR_NONE : SSL_get_error(pServer, rcServer);
    // Waiting to read means that the peer's next flight is still due, so any other error ends the
    // loop. If both sides wait for each other, the limit of 20 rounds ends it.
    const bool bClientStuck = !bClientDone && nClientErr != SSL_ERROR_WANT_READ;
    const bool bServerStuck = !bServerDone && nServerErr != SSL_ERROR_WANT_READ;
    if (bClientStuck || bServerStuck) break;
  }
  // A refused handshake is an expected result in some tests, and its errors must not show up in
  // later checks of the queue.
  ERR_clear_error();
  return bClientDone && bServerDone;
}

SSL_CTX* MakeServerContext(int nMaxVersion, const char* pszCiphers) {
  // Made once, since generating an RSA key is slow. Each context takes its own references, so
  // freeing a context leaves the pair usable for the next one.
  static EVP_PKEY* s_pKey = MakeKey(true);
  static X509* s_pCert = MakeCert(s_pKey, "localhost", -1, 2, "serverAuth", "DNS:localhost");
  SSL_CTX* pCtx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(pCtx, s_pCert);
  SSL_CTX_use_PrivateKey(pCtx, s_pKey);
  // Let the test server offer what OpenSSL 3 would refuse by default, so
  // the refusal seen is the client's.
  SSL_CTX_set_security_level(pCtx, 0);
  SSL_CTX_set_min_proto_version(pCtx, 0);
  if (nMaxVersion != 0) SSL_CTX_set_max_proto_version(pCtx, nMaxVersion);
  if (pszCiphers != nullptr) SSL_CTX_set_cipher_list(pCtx, pszCiphers);
  return pCtx;
}

}  // namespace zemo::test
