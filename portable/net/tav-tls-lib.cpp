// tav-tls-lib.cpp: OpenSSL set-up and clean-up, the shared client context,
// server contexts, cipher lists, the ECDH curve, and the hooks lent to the
// crypto library.
#include "portable/net/tav-tls-lib.h"

#include <openssl/conf.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "portable/net/tav-root-certs.h"
#include "portable/net/tav-tls-sessions.h"

// Taken by the entry points that create, configure or free contexts. The functions named Unlocked
// expect it to be held already, which lets those entry points call them without locking twice.
QzAutoCriticalSection g_ssl_lock("g_ssl_lock");
QzAutoCriticalSection g_SSLSessionCacheLock("g_SSLSessionCacheLock");
// Read once, while OpenSSL_Init_V23_global builds the shared context. A later change has no effect
// on that context; OpenSSL_LoadSystemRootCACerts adds the system roots to it instead.
bool g_ssl_use_system_roots = true;

// The pieces join into one string, so each piece but the last must end in ":". Without it two
// names would fuse into one unknown name, which OpenSSL skips without an error.
const char* const TAV_SSL_LEGACY_DEFAULT_CIPHERS =
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:"
    "ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA:ECDHE-ECDSA-AES256-SHA:"
    "SRP-DSS-AES-256-CBC-SHA:SRP-RSA-AES-256-CBC-SHA:SRP-AES-256-CBC-SHA:"
    "DHE-DSS-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-SHA256:"
    "DHE-DSS-AES256-SHA256:DHE-RSA-AES256-SHA:DHE-DSS-AES256-SHA:DHE-RSA-CAMELLIA256-SHA:"
    "DHE-DSS-CAMELLIA256-SHA:ECDH-RSA-AES256-GCM-SHA384:ECDH-ECDSA-AES256-GCM-SHA384:"
    "ECDH-RSA-AES256-SHA384:ECDH-ECDSA-AES256-SHA384:ECDH-RSA-AES256-SHA:ECDH-ECDSA-AES256-SHA:"
    "AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:CAMELLIA256-SHA:PSK-AES256-CBC-SHA:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:"
    "SRP-DSS-AES-128-CBC-SHA:SRP-RSA-AES-128-CBC-SHA:SRP-AES-128-CBC-SHA:"
    "DHE-DSS-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES128-SHA256:"
    "DHE-DSS-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA:DHE-RSA-SEED-SHA:"
    "DHE-DSS-SEED-SHA:DHE-RSA-CAMELLIA128-SHA:DHE-DSS-CAMELLIA128-SHA:"
    "ECDH-RSA-AES128-GCM-SHA256:ECDH-ECDSA-AES128-GCM-SHA256:ECDH-RSA-AES128-SHA256:"
    "ECDH-ECDSA-AES128-SHA256:ECDH-RSA-AES128-SHA:ECDH-ECDSA-AES128-SHA:AES128-GCM-SHA256:"
    "AES128-SHA256:AES128-SHA:SEED-SHA:CAMELLIA128-SHA:IDEA-CBC-SHA:PSK-AES128-CBC-SHA:"
    "ECDHE-RSA-RC4-SHA:ECDHE-ECDSA-RC4-SHA:ECDH-RSA-RC4-SHA:ECDH-ECDSA-RC4-SHA:RC4-SHA:RC4-MD5:"
    "PSK-RC4-SHA:SRP-DSS-3DES-EDE-CBC-SHA:SRP-RSA-3DES-EDE-CBC-SHA:SRP-3DES-EDE-CBC-SHA:"
    "PSK-3DES-EDE-CBC-SHA:EDH-RSA-DES-CBC-SHA:EDH-DSS-DES-CBC-SHA:DES-CBC-SHA:"
    "EXP-EDH-RSA-DES-CBC-SHA:EXP-EDH-DSS-DES-CBC-SHA:EXP-DES-CBC-SHA:EXP-RC2-CBC-MD5:EXP-RC4-MD5";

// Written out in full, not derived from the default legacy list, so a change to one list has to be
// repeated in the others by hand.
const char* const TAV_SSL_LEGACY_RESTRICTED_CIPHERS =
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-SHA384:"
    "ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA:"
    "SRP-DSS-AES-256-CBC-SHA:SRP-RSA-AES-256-CBC-SHA:SRP-AES-256-CBC-SHA:"
    "DHE-DSS-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-SHA256:"
    "DHE-DSS-AES256-SHA256:DHE-RSA-AES256-SHA:DHE-DSS-AES256-SHA:DHE-RSA-CAMELLIA256-SHA:"
    "DHE-DSS-CAMELLIA256-SHA:ECDH-RSA-AES256-GCM-SHA384:ECDH-ECDSA-AES256-GCM-SHA384:"
    "ECDH-RSA-AES256-SHA384:ECDH-ECDSA-AES256-SHA384:ECDH-RSA-AES256-SHA:ECDH-ECDSA-AES256-SHA:"
    "AES256-GCM-SHA384:AES256-SHA256:CAMELLIA256-SHA:PSK-AES256-CBC-SHA:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA:"
    "SRP-DSS-AES-128-CBC-SHA:SRP-RSA-AES-128-CBC-SHA:SRP-AES-128-CBC-SHA:"
    "DHE-DSS-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES128-SHA256:"
    "DHE-DSS-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA:DHE-RSA-SEED-SHA:"
    "DHE-DSS-SEED-SHA:DHE-RSA-CAMELLIA128-SHA:DHE-DSS-CAMELLIA128-SHA:"
    "ECDH-RSA-AES128-GCM-SHA256:ECDH-ECDSA-AES128-GCM-SHA256:ECDH-RSA-AES128-SHA256:"
    "ECDH-ECDSA-AES128-SHA256:ECDH-RSA-AES128-SHA:ECDH-ECDSA-AES128-SHA:AES128-GCM-SHA256:"
    "AES128-SHA256:SEED-SHA:CAMELLIA128-SHA:IDEA-CBC-SHA:PSK-AES128-CBC-SHA:"
    "ECDHE-RSA-RC4-SHA:ECDHE-ECDSA-RC4-SHA:ECDH-RSA-RC4-SHA:ECDH-ECDSA-RC4-SHA:RC4-SHA:RC4-MD5:"
    "PSK-RC4-SHA:SRP-DSS-3DES-EDE-CBC-SHA:SRP-RSA-3DES-EDE-CBC-SHA:SRP-3DES-EDE-CBC-SHA:"
    "PSK-3DES-EDE-CBC-SHA:EDH-RSA-DES-CBC-SHA:EDH-DSS-DES-CBC-SHA:DES-CBC-SHA:"
    "EXP-EDH-RSA-DES-CBC-SHA:EXP-EDH-DSS-DES-CBC-SHA:EXP-DES-CBC-SHA:EXP-RC2-CBC-MD5:EXP-RC4-MD5";

// Despite the name, the ECDHE suites with AES-128 and RC4 are still in this list; only those with
// AES-256 are left out.
const char* const TAV_SSL_LEGACY_NO_ECDHE_CIPHERS =
    "SRP-DSS-AES-256-CBC-SHA:SRP-RSA-AES-256-CBC-SHA:SRP-AES-256-CBC-SHA:"
    "DHE-DSS-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-SHA256:"
    "DHE-DSS-AES256-SHA256:DHE-RSA-AES256-SHA:DHE-DSS-AES256-SHA:DHE-RSA-CAMELLIA256-SHA:"
    "DHE-DSS-CAMELLIA256-SHA:ECDH-RSA-AES256-GCM-SHA384:ECDH-ECDSA-AES256-GCM-SHA384:"
    "ECDH-RSA-AES256-SHA384:ECDH-ECDSA-AES256-SHA384:ECDH-RSA-AES256-SHA:ECDH-ECDSA-AES256-SHA:"
    "AES256-GCM-SHA384:AES256-SHA256:AES256-SHA:CAMELLIA256-SHA:PSK-AES256-CBC-SHA:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-SHA256:"
    "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:"
    "SRP-DSS-AES-128-CBC-SHA:SRP-RSA-AES-128-CBC-SHA:SRP-AES-128-CBC-SHA:"
    "DHE-DSS-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES128-SHA256:"
    "DHE-DSS-AES128-SHA256:DHE-RSA-AES128-SHA:DHE-DSS-AES128-SHA:DHE-RSA-SEED-SHA:"
    "DHE-DSS-SEED-SHA:DHE-RSA-CAMELLIA128-SHA:DHE-DSS-CAMELLIA128-SHA:"
    "ECDH-RSA-AES128-GCM-SHA256:ECDH-ECDSA-AES128-GCM-SHA256:ECDH-RSA-AES128-SHA256:"
    "ECDH-ECDSA-AES128-SHA256:ECDH-RSA-AES128-SHA:ECDH-ECDSA-AES128-SHA:AES128-GCM-SHA256:"
    "AES128-SHA256:AES128-SHA:SEED-SHA:CAMELLIA128-SHA:IDEA-CBC-SHA:PSK-AES128-CBC-SHA:"
    "ECDHE-RSA-RC4-SHA:ECDHE-ECDSA-RC4-SHA:ECDH-RSA-RC4-SHA:ECDH-ECDSA-RC4-SHA:RC4-SHA:RC4-MD5:"
    "PSK-RC4-SHA:SRP-DSS-3DES-EDE-CBC-SHA:SRP-RSA-3DES-EDE-CBC-SHA:SRP-3DES-EDE-CBC-SHA:"
    "PSK-3DES-EDE-CBC-SHA:EDH-RSA-DES-CBC-SHA:EDH-DSS-DES-CBC-SHA:DES-CBC-SHA:"
    "EXP-EDH-RSA-DES-CBC-SHA:EXP-EDH-DSS-DES-CBC-SHA:EXP-DES-CBC-SHA:EXP-RC2-CBC-MD5:EXP-RC4-MD5";

namespace {

using CStr = TAV::CStringT<char>;

// Out of memory, or OpenSSL failed to make an object: a full stop.
constexpr TavErrType kErrNoMemory = static_cast<TavErrType>(11);

// A plain flag, read and written under g_ssl_lock. Clean-up sets it back to false, so a later
// set-up runs in full again.
bool g_bSSLinitialized = false;
// Null until the first successful OpenSSL_Init_V23_global and again after clean-up. The lock
// covers the pointer, not its use: callers keep working with the context after the lock is
// released, so clean-up must wait until they are done.
SSL_CTX* g_pSSL_context_v23 = nullptr;

// Reports every failure of NewContext, including a refused protocol floor or cipher list, not just
// a failed allocation.
bool NoMemory(TavTermErr& err, CStr& sErr) {
  err = kErrNoMemory;
  sErr = "SSL: Not enough memory for context";
  return false;
}

// Always returns false, so a caller can set both outputs and its own result in one expression.
bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// Loads a root set; what cannot be loaded is logged, never fatal.
void LoadRootSet(SSL_CTX* pCtx, const char* pszSet, ICopyCallbacks* pCallbacks) {
  // Adds to whatever the store already holds, so calls for several sets accumulate.
  if (tav_X509_STORE_load_locations(SSL_CTX_get_cert_store(pCtx), pszSet) == 1) return;
  CStr sMsg;
  if (CStr(pszSet) == "system_cacert")
    sMsg.Format("SSL: Cannot load trusted root certificates from system: %s",
                OpenSSL_GetAllErrorsStr(false).GetRawString());
  else
    sMsg.Format("SSL: Cannot load trusted root certificates from '%s': %s", pszSet,
                OpenSSL_GetAllErrorsStr(false).GetRawString());
  // Errors left in the thread's queue would turn up in the text of a later, unrelated failure and
  // can mislead SSL_get_error.
  OpenSSL_ClearErrors();
  // With null callbacks the message is dropped, and the context simply trusts fewer roots.
  if (pCallbacks != nullptr) pCallbacks->cbLog(2, sMsg, nullptr);
}

// A context with this layer's floor and defaults: TLS 1.2 and later, the
// default cipher list, and PEM reads that refuse to prompt.
SSL_CTX* NewContext() {
  SSL_CTX* pCtx = SSL_CTX_new(TLS_method());
  if (pCtx == nullptr) return nullptr;
  // Both settings must succeed or the context is freed, so no caller receives one with a lower
  // floor or another list.
  if (SSL_CTX_set_min_proto_version(pCtx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(pCtx, TAV_SSL_DEFAULT_CIPHERS) != 1) {
    SSL_CTX_free(pCtx);
    return nullptr;
  }
  // Without a callback of its own, OpenSSL would ask for a pass phrase on the terminal and stall
  // the process at an encrypted key.
  SSL_CTX_set_default_passwd_cb(pCtx, &TavPemPassphraseCb);
  SSL_CTX_set_default_passwd_cb_userdata(pCtx, nullptr);
  return pCtx;
}

bool HookInit(TavTermErr& err, CStr& sErr) { return OpenSSL_Init_Global(err, sErr); }

// Creates the shared context if need be. The returned store carries no extra reference: it belongs
// to that context, must not be freed by the receiver and ends with clean-up. Null means failure,
// with err and sErr filled in.
X509_STORE* HookTrustStore(TavTermErr& err, CStr& sErr) {
  SSL_CTX* pCtx = nullptr;
  if (!OpenSSL_Init_V23_global(pCtx, nullptr, err, sErr)) return nullptr;
  return SSL_CTX_get_cert_store(pCtx);
}

// Whether a server could serve with this pair: OpenSSL accepts the
// certificate and the key (any key type) and the two belong together.
bool HookCheckServerPair(X509* pCert, EVP_PKEY* pKey, TavTermErr& err, CStr& sErr) {
  SSL_CTX* pCtx = nullptr;
  // The context is a throwaway for this test. It needs no roots, because the certificate's chain
  // is not verified here.
  if (!OpenSSL_Init_Context(pCtx, false, nullptr, err, sErr)) return false;
  bool bOk = true;
  if (SSL_CTX_use_certificate(pCtx, pCert) != 1) {
    bOk = Fail("SSL_CTX_use_certificate() failed: " + OpenSSL_GetAllErrorsStr(false), err, sErr);
  } else if (X509_check_private_key(pCert, pKey) != 1) {
    OpenSSL_ClearErrors();
    err = TavTErr_Refused;
    sErr = "server private key check failed";
    bOk = false;
  } else if (SSL_CTX_use_PrivateKey(pCtx, pKey) != 1) {
    bOk = Fail("SSL_CTX_use_PrivateKey() failed: " + OpenSSL_GetAllErrorsStr(false), err, sErr);
  }
  // Every outcome after creation arrives here, so the context is not leaked. It held its own
  // references, so the caller's certificate and key stay valid.
  OpenSSL_Context_Free(pCtx);
  return bOk;
}

// The comma expression runs the installation during static initialisation and yields true. Both
// locks are defined earlier in this unit and so are constructed before any hook can be called.
const bool s_bHooksInstalled = (TavNetInstallCryptoHooks(), true);

}  // namespace

// The first call comes from the initialiser of s_bHooksInstalled itself; the statement on that
// constant discards its value, so nothing depends on it being set yet.
void TavNetInstallCryptoHooks() {
  (void)s_bHooksInstalled;
  CTavCryptoHooks hooks;
  hooks.pfnInit = &HookInit;
  hooks.pfnGetTrustStore = &HookTrustStore;
  hooks.pfnCheckServerPair = &HookCheckServerPair;
  TavCryptoInstallLibHooks(hooks);
}

// For callers that do not hold g_ssl_lock; code that already holds it calls OpenSSL_Init_Unlocked
// directly.
bool OpenSSL_Init_Global(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_ssl_lock, "OpenSSL_Init_Global");
  return OpenSSL_Init_Unlocked(err, sErr);
}

bool OpenSSL_Init_Unlocked(TavTermErr& /*err*/, CStr& /*sErr*/) {
  if (g_bSSLinitialized) return true;
  // Test and set are two separate steps; the caller's lock is what keeps two threads from both
  // running the set-up.
  g_bSSLinitialized = true;
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  OPENSSL_init_ssl(0, nullptr);
  RAND_poll();
  return true;
}

bool OpenSSL_Init_V23_global(SSL_CTX*& pCtx, ICopyCallbacks* pCallbacks, TavTermErr& err,
                             CStr& sErr) {
  // Held for the whole creation, so threads arriving together get the same context instead of each
  // building one.
  QzCritSecLock lock(g_ssl_lock, "OpenSSL_Init_V23_global");
  // From the second call on, pCallbacks and g_ssl_use_system_roots are ignored and no roots are
  // loaded.
  if (g_pSSL_context_v23 != nullptr) {
    pCtx = g_pSSL_context_v23;
    return true;
  }
  OpenSSL_Init_Unlocked(err, sErr);
  SSL_CTX* pNew = NewContext();
  if (pNew == nullptr) return NoMemory(err, sErr);
  LoadRootSet(pNew, "embedded_cacert", pCallbacks);
  if (g_ssl_use_system_roots) LoadRootSet(pNew, "system_cacert", pCallbacks);
  SSL_CTX_set_client_cert_cb(pNew, &OpenSSL_ClientCertCallback);
  SSL_CTX_set_session_cache_mode(pNew, SSL_SESS_CACHE_SERVER);
  // Published only when fully configured. A failure above leaves the pointer null, and the next
  // call tries again.
  g_pSSL_context_v23 = pNew;
  pCtx = pNew;
  return true;
}

// Makes a separate context on each call. Unlike the shared one it does not load the system's
// roots, whatever g_ssl_use_system_roots says, and it gets neither the client certificate callback
// nor a session cache mode.
bool OpenSSL_Init_Context(SSL_CTX*& pCtx, bool bLoadRoots, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_ssl_lock, "OpenSSL_Init_Context");
  OpenSSL_Init_Unlocked(err, sErr);
  SSL_CTX* pNew = NewContext();
  if (pNew == nullptr) return NoMemory(err, sErr);
  if (bLoadRoots) LoadRootSet(pNew, "embedded_cacert", pCallbacks);
  pCtx = pNew;
  return true;
}

// SSL_CTX_free drops one reference and accepts null. Sessions made from the context hold
// references of their own, so its memory lasts until the last of them is freed.
void OpenSSL_Context_Free(SSL_CTX* pCtx) { SSL_CTX_free(pCtx); }

// Reports a failed load to the caller, whereas the same failure during creation is only logged. It
// does not change g_ssl_use_system_roots, so a context built after a clean-up follows the flag
// again.
bool OpenSSL_LoadSystemRootCACerts(CStr& sErr) {
  QzCritSecLock lock(g_ssl_lock, "OpenSSL_LoadSystemRootCACerts");
  if (g_pSSL_context_v23 == nullptr) {
    sErr = "SSL context is not initialized yet";
    return false;
  }
  if (tav_X509_STORE_load_locations(SSL_CTX_get_cert_store(g_pSSL_context_v23), "system_cacert") ==
      1)
    return true;
  sErr.Format("SSL: Cannot load trusted root certificates from system: %s",
              OpenSSL_GetAllErrorsStr(false).GetRawString());
  return false;
}

bool OpenSSL_Cleanup_Global(CStr& sErr) {
  QzCritSecLock lockSsl(g_ssl_lock, "OpenSSL_Cleanup_Global");
  // Needed because clean-up empties the session store. Taking the two locks in the opposite order
  // elsewhere could deadlock with this function.
  QzCritSecLock lockSessions(g_SSLSessionCacheLock, "OpenSSL_Cleanup_Global");
  return OpenSSL_Cleanup_Unlocked(sErr);
}

bool OpenSSL_Cleanup_Unlocked(CStr& sErr) {
  if (g_pSSL_context_v23 != nullptr) {
    // The store is looked up through the context pointer, so it has to be emptied before the
    // context is freed.
    GetSSLSessionStore(g_pSSL_context_v23).RemoveAllSessions();
    SSL_CTX_free(g_pSSL_context_v23);
    g_pSSL_context_v23 = nullptr;
  }
  // A second clean-up in a row ends here with false, since the first one reset the flag.
  if (!g_bSSLinitialized) {
    sErr = "SSL Library not initialized";
    return false;
  }
  g_bSSLinitialized = false;
  // The argument 1 unloads the built-in configuration modules too, not just those loaded
  // dynamically.
  CONF_modules_unload(1);
  // Covers the calling thread only; other threads release their own state through
  // OpenSSL_Cleanup_Thread.
  OPENSSL_thread_stop();
  return true;
}

void OpenSSL_Cleanup_Thread() { OPENSSL_thread_stop(); }

// Zero tells OpenSSL that no certificate is supplied, and the handshake goes on without one. A
// negative value would suspend it instead.
int OpenSSL_ClientCertCallback(SSL* /*pSsl*/, X509** /*ppCert*/, EVP_PKEY** /*ppKey*/) { return 0; }

bool OpenSSL_SetCipherList(SSL_CTX* pCtx, const CStr& sList, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_ssl_lock, "OpenSSL_SetCipherList");
  if (sList.IsEmpty()) return true;
  // OpenSSL replaces the list before it finds that nothing in it is usable,
  // which would leave the context without TLS 1.2 suites; so the list is
  // tried on a throwaway session first.
  SSL* pTrial = SSL_new(pCtx);
  if (pTrial == nullptr) return Fail(OpenSSL_GetAllErrorsStr(false), err, sErr);
  // Succeeds when at least one name is usable: an unknown name beside
  // "ECDHE-RSA-AES128-GCM-SHA256" is skipped, while a list of unknown names alone is refused.
  const bool bUsable = SSL_set_cipher_list(pTrial, sList) > 0;
  SSL_free(pTrial);
  if (bUsable && SSL_CTX_set_cipher_list(pCtx, sList) > 0) return true;
  return Fail(OpenSSL_GetAllErrorsStr(false), err, sErr);
}

bool OpenSSL_GetCipherList(SSL_CTX* pCtx, CStr& sList, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_ssl_lock, "OpenSSL_GetCipherList");
  // A new session inherits the context's list, so this shows what a connection would offer, TLS
  // 1.3 suites included. It is not connected to anything.
  SSL* pSsl = SSL_new(pCtx);
  if (pSsl == nullptr) {
    err = kErrNoMemory;
    sErr = "failed to initialize SSL session";
    return false;
  }
  // Cleared only once the session exists, so a failure leaves the caller's text as it was.
  sList.Empty();
  // The stack belongs to the session: it is not freed here and must be read before SSL_free.
  STACK_OF(SSL_CIPHER)* pCiphers = SSL_get_ciphers(pSsl);
  for (int i = 0; i < sk_SSL_CIPHER_num(pCiphers); i++)
    sList.AppendFormat("%s:", SSL_CIPHER_get_name(sk_SSL_CIPHER_value(pCiphers, i)));
  // Drops the separator after the last name: "A:B:" has length 4 and becomes "A:B". The test keeps
  // an empty list from asking for length -1.
  if (!sList.IsEmpty()) sList.Truncate(sList.GetLength() - 1);
  SSL_free(pSsl);
  OPENSSL_thread_stop();
  return true;
}

// Takes no lock, unlike the two cipher list functions above.
bool OpenSSL_SetECDHPerfectSecrecy(SSL_CTX* pCtx, const char* pszCurve, TavTermErr& err,
                                   CStr& sErr) {
  CStr sText;
  // Finds any object OpenSSL knows by short name, not just curves: "SHA256" passes this lookup and
  // fails at the group creation below.
  int nNid = OBJ_sn2nid(pszCurve);
  if (nNid == NID_undef) {
    sText.Format("Failed to look up elliptic curve '%s'", pszCurve);
    return Fail(sText, err, sErr);
  }
  // Built only to prove that the identifier names a curve OpenSSL can construct, then freed at
  // once; the context is given the identifier.
  EC_GROUP* pGroup = EC_GROUP_new_by_curve_name(nNid);
  if (pGroup == nullptr) {
    OpenSSL_ClearErrors();
    sText.Format("Failed to create EC_KEY for elliptic curve '%s'", pszCurve);
    return Fail(sText, err, sErr);
  }
  EC_GROUP_free(pGroup);
  // Replaces the context's whole group list with this single entry, so a peer that lacks the curve
  // has no other group to agree on.
  if (SSL_CTX_set1_groups(pCtx, &nNid, 1) != 1) {
    OpenSSL_ClearErrors();
    return Fail("Failed to SSL_CTX_set_tmp_ecdh()", err, sErr);
  }
  err = TavTErr_None;
  return true;
}
