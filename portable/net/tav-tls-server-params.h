// tav-tls-server-params.h: `TavSSLserverParams`, the TLS side of a server
// (the certificate and private key it presents, whether it serves TLS and
// plain connections, and the TLS context made for it), and the server
// context set-up with its certificate chain and cipher order.
//
// A server daemon fills one record at start-up:
//   TavSSLserverParams params;
//   if (!OpenSSL_SecureServerInit(params, false, sCert, sKey, sChain, "", nullptr, err, sErr))
//     ...;
// and every accepted TLS connection runs `TavSocketSwitchServerToSecure`
// (tav-socket-tls.h) with it. The record owns one reference to its
// certificate and its key; it does NOT own the context: copies share the
// context pointer without counting it, and the owner of the server calls
// `ReleaseSSLContext` once, when no copy uses the context any longer.
//
// Keys may be of any type OpenSSL serves with (RSA, P-256 ...). Server
// contexts made here refuse everything below TLS 1.2 and let the server's
// cipher order win, unless the cipher list is exactly "ALL" (the library's
// defaults, kept for servers configured that way).
//
// Thread-safety: a record is filled by one thread before the servers start
// and only read afterwards; chain loading takes `g_ssl_lock`.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-key-pair.h"

// The cipher list of a server whose settings name none.
inline constexpr const char* kTavServerDefaultCiphers =
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES256-SHA384";

class TavSSLserverParams {
 public:
  // An empty record: no certificate, no key, no context, TLS and plain
  // connections allowed.
  TavSSLserverParams() = default;
  TavSSLserverParams(const TavSSLserverParams& other) { CopyFrom(other); }
  TavSSLserverParams& operator=(const TavSSLserverParams& other) {
    CopyFrom(other);
    return *this;
  }
  // Releases the certificate and the key; leaves the context alone.
  ~TavSSLserverParams() { ReleaseCertAndKey(); }

  // Unless `other` is this record: shares its context (uncounted), copies
  // the flags, paths and the tag, takes a new reference to its certificate
  // and shares its key.
  void CopyFrom(const TavSSLserverParams& other);

  // Loads the PEM certificate and the private key and proves that they
  // belong together. Success stores both paths. Failure: "<cert path>: "
  // + the loader's text (its kind), "NULL certificate after load", the key
  // loader's text, "Cannot init SSL: ...", "Cannot create new SSL session",
  // "SSL_use_certificate() failed", "SSL_use_RSAPrivateKey() failed", "Bad
  // server certificate/private key pair" (kind 6); the paths are then
  // empty, and what loaded before the failure stays in the record.
  bool LoadCertificate(const TAV::CStringT<char>& sCertFile, const TAV::CStringT<char>& sKeyFile,
                       TavTermErr& err, TAV::CStringT<char>& sErr);

  const TAV::CStringT<char>& GetCertificatePath() const { return m_sCertPath; }
  const TAV::CStringT<char>& GetPrivateKeyPath() const { return m_sKeyPath; }
  X509* GetCertificate() const { return m_pCert; }
  const TavCryptoKeyPair& GetPrivateKey() const { return m_key; }
  SSL_CTX* GetContext() const { return m_pContext; }
  // Stores a context made elsewhere; the record does not own it either.
  void SetContext(SSL_CTX* pContext) { m_pContext = pContext; }

  // Releases the certificate reference and empties the key.
  void ReleaseCertAndKey();
  // Frees the server context, if any. Call once, after the last user.
  void ReleaseSSLContext();

  bool m_bSSLAllowed = true;    // the server accepts TLS ("SSL-Allow")
  bool m_bPlainAllowed = true;  // the server accepts plain connections ("Plain-Allow")
  int32_t m_nTag = 0;           // the owner's own value, carried by copies

 private:
  TAV::CStringT<char> m_sCertPath;  // file of the last successful load
  TAV::CStringT<char> m_sKeyPath;   // file of the last successful load
  X509* m_pCert = nullptr;          // one reference owned; null when empty
  TavCryptoKeyPair m_key;           // empty when not loaded
  SSL_CTX* m_pContext = nullptr;    // not owned (see above)
};

// Makes a new server context into `params` (stored at once; it stays there
// when a later step fails), checks that both files exist, loads the pair
// into the record, adds the chain when `sChainFile` exists, and applies the
// cipher list (empty: `kTavServerDefaultCiphers`; exactly "ALL": library
// defaults, nothing else is set), the TLS 1.2 floor, the server's cipher
// order and the curve prime256v1. `bFlag` changes nothing. Failure texts:
// "Cannot Init SSL: ...", "Server certificate file not found: <path>",
// "Server key file not found: <path>", "Cannot load certificate/private
// key pair: ...", "Reading server certificate for chain: ...", "Reading
// chain file for chain: ...", "Cannot load certificate chain: ...",
// "Cannot use custom cipher list: <list>", "Failed to disable SSLv3",
// "Failed to disable TLSv1", "Failed to disable TLSv1.1", "Failed to set
// cipher server preference", "Failed to set ECDH support: ..."; kinds are
// the failing step's (6 for the library and loading).
bool OpenSSL_SecureServerInit(TavSSLserverParams& params, bool bFlag,
                              const TAV::CStringT<char>& sCertFile,
                              const TAV::CStringT<char>& sKeyFile,
                              const TAV::CStringT<char>& sChainFile, TAV::CStringT<char> sCiphers,
                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// Makes the first certificate of the PEM text the context's certificate
// and the following ones its extra chain (replacing an earlier chain).
// Text without any further certificate is success. Failure (kind 6):
// "failed to create memory-based BIO\n", the library's errors (no
// certificate at all, or a bad block after the first; line feeds removed
// for the latter), "key/certificate mismatch". REQUIRES: pContext not null
// (assertion "pSSL_context").
bool OpenSSL_LoadCertificateChainStr(SSL_CTX* pContext, const TAV::CStringT<char>& sPem,
                                     TavTermErr& err, TAV::CStringT<char>& sErr);
// The same with the text of a file (the whole file).
bool OpenSSL_LoadCertificateChain(SSL_CTX* pContext, const TAV::CStringT<char>& sFile,
                                  TavTermErr& err, TAV::CStringT<char>& sErr);
