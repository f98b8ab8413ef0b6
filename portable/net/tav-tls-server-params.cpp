// tav-tls-server-params.cpp: the server's TLS record, its certificate and
// key loading with the pair check, and the server context with its chain,
// cipher order and protocol floor.
#include "portable/net/tav-tls-server-params.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/net/tav-cert-check.h"
#include "portable/net/tav-tls-lib.h"
#include "portable/sys/tav-lock.h"

using CStr = TAV::CStringT<char>;

namespace {

// Each part of a chain is read up to this many bytes.
constexpr uint32_t kChainPartMax = 262144;

// Sets the failure kind and replaces the text in one call. The false result lets a failing step
// end its caller with "return Fail(...)", so no path can return false with only one of the two
// filled in.
bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// The library compares key and certificate on a throw-away session of the
// shared client context, so the check applies the same security level that
// the connections will.
bool CheckPairOnSession(X509* pCert, EVP_PKEY* pKey, TavTermErr& err, CStr& sErr) {
  // Borrowed from the library set-up call and not freed here. Only the session made from it
  // belongs to this function, and it goes on every return path.
  SSL_CTX* pCtx = nullptr;
  CStr sInit;
  if (!OpenSSL_Init_V23_global(pCtx, nullptr, err, sInit)) {
    err = TavTErr_Failure;
    sErr = "Cannot init SSL: " + sInit;
    return false;
  }
  TavAutoSsl ssl(SSL_new(pCtx));
  if (!ssl) return Fail(err, sErr, "Cannot create new SSL session");
  // The session takes its own references to the certificate and the key, so its end leaves the
  // caller's objects as they were.
  if (SSL_use_certificate(ssl, pCert) <= 0) return Fail(err, sErr, "SSL_use_certificate() failed");
  if (SSL_use_PrivateKey(ssl, pKey) <= 0) return Fail(err, sErr, "SSL_use_RSAPrivateKey() failed");
  if (SSL_check_private_key(ssl) <= 0)
    return Fail(err, sErr, "Bad server certificate/private key pair");
  return true;
}

}  // namespace

void TavSSLserverParams::CopyFrom(const TavSSLserverParams& other) {
  // Without this test a self-copy would free the certificate first and then try to take a
  // reference to the freed object.
  if (&other == this) return;
  // The old pointer is overwritten without being freed, because a record never owns its context.
  m_pContext = other.m_pContext;
  m_bSSLAllowed = other.m_bSSLAllowed;
  m_bPlainAllowed = other.m_bPlainAllowed;
  if (m_pCert) X509_free(m_pCert);
  m_pCert = nullptr;
  // The pointer is stored only when the reference was really gained. Otherwise it stays null, so
  // ReleaseCertAndKey cannot drop a reference that this record never had.
  if (other.m_pCert && X509_up_ref(other.m_pCert) == 1) m_pCert = other.m_pCert;
  m_key = other.m_key;
  m_sCertPath = other.m_sCertPath;
  m_sKeyPath = other.m_sKeyPath;
  m_nTag = other.m_nTag;
}

// May run any number of times: the pointer is nulled after the free, so the destructor does no
// harm after an explicit call or a failed load.
void TavSSLserverParams::ReleaseCertAndKey() {
  if (m_pCert) X509_free(m_pCert);
  m_pCert = nullptr;
  m_key.Free();
}

// Nulls the pointer of this record only. Copies keep the old value, which dangles from here on.
void TavSSLserverParams::ReleaseSSLContext() {
  if (m_pContext) OpenSSL_Context_Free(m_pContext);
  m_pContext = nullptr;
}

bool TavSSLserverParams::LoadCertificate(const CStr& sCertFile, const CStr& sKeyFile,
                                         TavTermErr& err, CStr& sErr) {
  m_sCertPath.Empty();
  m_sKeyPath.Empty();
  // Drops the previous pair before loading, which also hands the loader a null pointer to fill
  // instead of one that still holds a reference.
  ReleaseCertAndKey();
  CStr sLoad;
  if (!OpenSSL_Load_Certificate(sCertFile, TavCertFile_PEM, m_pCert, err, sLoad)) {
    sErr = sCertFile + ": " + sLoad;
    return false;
  }
  if (!m_pCert) {
    TAV_SOFTASSERT(m_pCert);
    return Fail(err, sErr, "NULL certificate after load");
  }
  if (!m_key.LoadFromFile(sKeyFile, err, sErr)) return false;
  if (!CheckPairOnSession(m_pCert, m_key.GetKey(), err, sErr)) return false;
  // The paths are stored last, after the pair check, so a non-empty path means that the whole load
  // succeeded.
  m_sCertPath = sCertFile;
  m_sKeyPath = sKeyFile;
  return true;
}

// ---------------------------------------------------------------------------
// Certificate chains

namespace {

using TavAutoBioMem = AutoFreeCryptoObject<BIO, &BIO_free_all>;

// Reads the first certificate of `pBio` into the context; the rest become
// its extra chain. Runs under g_ssl_lock.
bool LoadChainFromBio(SSL_CTX* pContext, BIO* pBio, TavTermErr& err, CStr& sErr) {
  // The error queue belongs to the thread and may hold leftovers from earlier calls. They must go
  // first, because the checks below treat any queued error as a failure of this load.
  ERR_clear_error();
  pem_password_cb* pfnCb = SSL_CTX_get_default_passwd_cb(pContext);
  void* pCbData = SSL_CTX_get_default_passwd_cb_userdata(pContext);
  // A certificate never needs a pass phrase; the refusing callback keeps a
  // stray encrypted block from prompting on the terminal.
  if (!pfnCb) pfnCb = &TavPemPassphraseCb;
  TavAutoX509 first(PEM_read_bio_X509_AUX(pBio, nullptr, pfnCb, pCbData));
  if (!first) {
    ERR_raise(ERR_LIB_SSL, ERR_R_PEM_LIB);
    err = TavTErr_Failure;
    sErr = OpenSSL_GetAllErrorsStr(false);
    return false;
  }
  // The context takes its own reference, so the local one is still released on return. A queued
  // error counts as failure even when the call itself reports success.
  if (SSL_CTX_use_certificate(pContext, first) <= 0 || ERR_peek_error() != 0) {
    OpenSSL_ClearErrors();
    return Fail(err, sErr, "key/certificate mismatch");
  }
  SSL_CTX_clear_extra_chain_certs(pContext);
  for (;;) {
    X509* pCa = PEM_read_bio_X509(pBio, nullptr, pfnCb, pCbData);
    if (!pCa) break;
    // On success the context takes over the reference, so pCa is freed only on failure. The error
    // then still queued makes the check after the loop report it.
    if (SSL_CTX_add_extra_chain_cert(pContext, pCa) == 0) {
      X509_free(pCa);
      break;
    }
  }
  // Running out of certificates also ends in a null read, with "no start line" as the last error.
  // With three certificates in the text, the loop adds two and its third read stops this way,
  // which is success. Any other last error means a damaged block or a failed add.
  const unsigned long nLast = ERR_peek_last_error();
  if (ERR_GET_LIB(nLast) == ERR_LIB_PEM && ERR_GET_REASON(nLast) == PEM_R_NO_START_LINE) {
    OpenSSL_ClearErrors();
    return true;
  }
  err = TavTErr_Failure;
  sErr = OpenSSL_GetAllErrorsStr(false);
  sErr.Remove('\n');
  return false;
}

}  // namespace

bool OpenSSL_LoadCertificateChainStr(SSL_CTX* pContext, const CStr& sPem, TavTermErr& err,
                                     CStr& sErr) {
  TAV_ASSERT_EX(pContext, 0, "pSSL_context", 1);
  if (!pContext) return Fail(err, sErr, "NULL SSL context");
  // The BIO reads the string's memory in place, without a copy, so sPem must stay unchanged until
  // the load is over.
  TavAutoBioMem bio(BIO_new_mem_buf(sPem.GetRawString(), sPem.GetLength()));
  if (!bio) return Fail(err, sErr, "failed to create memory-based BIO\n");
  QzCritSecLock lock(g_ssl_lock, "OpenSSL_LoadCertificateChainStr");
  return LoadChainFromBio(pContext, bio, err, sErr);
}

bool OpenSSL_LoadCertificateChain(SSL_CTX* pContext, const CStr& sFile, TavTermErr& err,
                                  CStr& sErr) {
  TAV_ASSERT_EX(pContext, 0, "pSSL_context", 1);
  if (!pContext) return Fail(err, sErr, "NULL SSL context");
  BIO* pBio = nullptr;
  unsigned char* pBuf = nullptr;
  if (!MakeBioFromFile(sFile, pBio, pBuf, err, sErr)) return false;
  bool bOk;
  {
    QzCritSecLock lock(g_ssl_lock, "OpenSSL_LoadCertificateChain");
    bOk = LoadChainFromBio(pContext, pBio, err, sErr);
  }
  // The BIO goes before the buffer that was handed out with it, and both go whether or not the
  // load succeeded.
  BIO_free(pBio);
  delete[] pBuf;
  return bOk;
}

// ---------------------------------------------------------------------------
// The server context

namespace {

bool AddChain(SSL_CTX* pContext, const CStr& sCertFile, const CStr& sChainFile, TavTermErr& err,
              CStr& sErr) {
  CStr sCert, sChain, sMsg;
  if (!QzReadFileIntoString(sCertFile, kChainPartMax, sCert, err, sMsg)) {
    sErr = "Reading server certificate for chain: " + sMsg;
    return false;
  }
  if (!QzReadFileIntoString(sChainFile, kChainPartMax, sChain, err, sMsg)) {
    sErr = "Reading chain file for chain: " + sMsg;
    return false;
  }
  // The server's certificate must come first, since the loader makes the first one the context's
  // own. The line feed keeps the END line of one file apart from the BEGIN line of the next when
  // the first file lacks a final line break. At most 262144 + 1 + 262144 = 524289 characters are
  // passed.
  if (!OpenSSL_LoadCertificateChainStr(pContext, sCert + "\n" + sChain, err, sMsg)) {
    sErr = "Cannot load certificate chain: " + sMsg;
    return false;
  }
  return true;
}

// The TLS 1.2 floor and the server's cipher order, each checked in the
// options the library reports back.
bool RestrictProtocols(SSL_CTX* pContext, TavTermErr& err, CStr& sErr) {
  SSL_CTX_set_options(pContext, SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 |
                                    SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Reads the options back, so a library that ignored one of them fails the set-up instead of
  // serving with weaker settings.
  const uint64_t nOpts = SSL_CTX_get_options(pContext);
  if (!(nOpts & SSL_OP_NO_SSLv3)) return Fail(err, sErr, "Failed to disable SSLv3");
  if (!(nOpts & SSL_OP_NO_TLSv1)) return Fail(err, sErr, "Failed to disable TLSv1");
  if (!(nOpts & SSL_OP_NO_TLSv1_1)) return Fail(err, sErr, "Failed to disable TLSv1.1");
  if (!(nOpts & SSL_OP_CIPHER_SERVER_PREFERENCE))
    return Fail(err, sErr, "Failed to set cipher server preference");
  return true;
}

bool CheckFiles(const CStr& sCertFile, const CStr& sKeyFile, CStr& sErr) {
  if (!TavIsFileOrLink(sCertFile)) {
    sErr = "Server certificate file not found: " + sCertFile;
    return false;
  }
  if (!TavIsFileOrLink(sKeyFile)) {
    sErr = "Server key file not found: " + sKeyFile;
    return false;
  }
  return true;
}

}  // namespace

bool OpenSSL_SecureServerInit(TavSSLserverParams& params, bool /*bFlag*/, const CStr& sCertFile,
                              const CStr& sKeyFile, const CStr& sChainFile, CStr sCiphers,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  SSL_CTX* pContext = nullptr;
  CStr sMsg;
  if (!OpenSSL_Init_Context(pContext, false, pCallbacks, err, sMsg)) {
    sErr = "Cannot Init SSL: " + sMsg;
    return false;
  }
  params.SetContext(pContext);
  // Whatever the cipher list, nothing older than TLS 1.2 is served.
  SSL_CTX_set_min_proto_version(pContext, TLS1_2_VERSION);
  if (!CheckFiles(sCertFile, sKeyFile, sErr)) return false;
  if (!params.LoadCertificate(sCertFile, sKeyFile, err, sMsg)) {
    sErr = "Cannot load certificate/private key pair: " + sMsg;
    return false;
  }
  // A chain file that does not exist is skipped without an error; one that exists but cannot be
  // used fails the set-up. AddChain has already written the complete text.
  if (TavIsFileOrLink(sChainFile) && !AddChain(pContext, sCertFile, sChainFile, err, sErr))
    return false;
  if (sCiphers.IsEmpty()) sCiphers = kTavServerDefaultCiphers;
  // Only the exact text counts: "ALL:!aNULL" goes on as a custom list. The minimum version is
  // already set by now, so this return skips just the list, the options and the curve.
  if (sCiphers == "ALL") return true;
  if (!OpenSSL_SetCipherList(pContext, sCiphers, err, sMsg)) {
    sErr = "Cannot use custom cipher list: " + sCiphers;
    return false;
  }
  if (!RestrictProtocols(pContext, err, sErr)) return false;
  if (!OpenSSL_SetECDHPerfectSecrecy(pContext, "prime256v1", err, sMsg)) {
    sErr = "Failed to set ECDH support: " + sMsg;
    return false;
  }
  return true;
}
