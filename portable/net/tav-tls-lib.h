// tav-tls-lib.h: the TLS library layer every TLS user goes through: the
// once-per-process set-up of OpenSSL, the one shared client TLS context,
// further contexts for servers, cipher lists and the ECDH curve, the client
// check flags, and the clean-up at the end of a program. The texts of
// OpenSSL's error queue (`OpenSSL_GetAllErrorsStr` ...) come with
// tav-crypto-lib.h, included here.
//
//   SSL_CTX* pCtx = nullptr;
//   if (!OpenSSL_Init_V23_global(pCtx, pCallbacks, err, sErr)) return false;
//   SSL* pSsl = SSL_new(pCtx);  // every client connection uses pCtx
//
// Safe defaults whatever a caller's flags say: every context made here
// refuses protocols older than TLS 1.2 and starts with
// `TAV_SSL_DEFAULT_CIPHERS`, which holds no RC4, DES, 3DES, export, MD5,
// anonymous or static-key suites. The historic lists (`TAV_SSL_LEGACY_*`)
// are reachable only by passing one explicitly to `OpenSSL_SetCipherList`;
// OpenSSL 3 skips the names it no longer has. PEM loading through a context
// made here never prompts for a pass phrase.
//
// Trusted roots of the shared client context: the set "embedded_cacert"
// and, when `g_ssl_use_system_roots` is set at its creation (the default on
// this platform, where the built-in set ships empty), the system's anchors
// (tav-root-certs.h). A set that loads nothing is logged through the copy
// callbacks at level 2 and never fails the creation.
//
// Thread-safety: any thread may call in. `g_ssl_lock` serialises set-up,
// context creation, clean-up, cipher-list changes and root and chain
// loading; `g_SSLSessionCacheLock` guards the session stores
// (tav-tls-sessions.h); when both are needed, `g_ssl_lock` is taken first.
// The shared context is used by many connections at once without a lock of
// this layer (OpenSSL locks its own objects). Error texts work on the
// calling thread's queue and take no lock.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/sys/tav-lock.h"

// --- Client check flags (the word a client switch takes)

constexpr uint32_t TAV_SSL_NO_SSLV3 = 0x1;
constexpr uint32_t TAV_SSL_NO_TLSV1 = 0x2;
constexpr uint32_t TAV_SSL_NO_TLSV1_1 = 0x4;
constexpr uint32_t TAV_SSL_NO_TLSV1_2 = 0x8;
constexpr uint32_t TAV_SSL_TLSEXT_PADDING = 0x10;
constexpr uint32_t TAV_SSL_USE_DEFAULT_CIPHERS = 0x20;
constexpr uint32_t TAV_SSL_USE_RESTRICTED_CIPHERS = 0x40;
constexpr uint32_t TAV_SSL_USE_NO_ECDHE_CIPHERS = 0x80;
constexpr uint32_t TAV_SSL_SERVER_NAME = 0x100;
constexpr uint32_t TAV_SSL_NO_SESSION_CACHE = 0x200;
constexpr uint32_t TAV_SSL_OWN_SERVER_CHECK = 0x400;
// Padding, the default list, server name indication, no session cache.
constexpr uint32_t TAV_SSL_DEFAULT_FLAGS = 0x330;

// --- Cipher lists (TLS 1.2; TLS 1.3 suites are OpenSSL's own)

// Forward-secret AEAD suites first, then forward-secret CBC suites with
// SHA-2. No SHA-1 suite, so the restricted list is the same.
#define TAV_SSL_DEFAULT_CIPHERS                                                  \
  "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"                   \
  "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"                   \
  "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"                   \
  "ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA256:" \
  "ECDHE-RSA-AES128-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305:" \
  "DHE-RSA-AES128-GCM-SHA256"
#define TAV_SSL_RESTRICTED_CIPHERS TAV_SSL_DEFAULT_CIPHERS
// The default list without its ECDHE suites with AES-256.
#define TAV_SSL_NO_ECDHE_CIPHERS                                                 \
  "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"                   \
  "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"                   \
  "ECDHE-ECDSA-AES128-SHA256:ECDHE-RSA-AES128-SHA256:DHE-RSA-AES256-GCM-SHA384:" \
  "DHE-RSA-CHACHA20-POLY1305:DHE-RSA-AES128-GCM-SHA256"

// The historic lists, for an explicit `OpenSSL_SetCipherList` only: they
// hold suites (RC4, DES, export, MD5) that no connection should offer.
extern const char* const TAV_SSL_LEGACY_DEFAULT_CIPHERS;
// The legacy list without "ECDHE-RSA-AES256-SHA", "AES256-SHA",
// "ECDHE-RSA-AES128-SHA" and "AES128-SHA".
extern const char* const TAV_SSL_LEGACY_RESTRICTED_CIPHERS;
// The legacy list without its first six names (ECDHE with AES-256).
extern const char* const TAV_SSL_LEGACY_NO_ECDHE_CIPHERS;

// --- Locks and settings

extern QzAutoCriticalSection g_ssl_lock;             // named "g_ssl_lock"
extern QzAutoCriticalSection g_SSLSessionCacheLock;  // named "g_SSLSessionCacheLock"

// Whether the shared client context, when it is made, also trusts the
// system's anchors ("system_cacert"). The HTTP layer sets it from its proxy
// settings ("UseSystemCertificateAuthorities") before the first TLS
// connection. True by default: the built-in set is empty on this platform.
extern bool g_ssl_use_system_roots;

// --- Set-up and clean-up (true on success; `err` and `sErr` on failure)

// Takes `g_ssl_lock` and runs `OpenSSL_Init_Unlocked`.
bool OpenSSL_Init_Global(TavTermErr& err, TAV::CStringT<char>& sErr);
// Initialises OpenSSL (error strings of the TLS and crypto parts, random
// generator seeded from the system) once; later calls return at once.
// Always true. REQUIRES: `g_ssl_lock` held.
bool OpenSSL_Init_Unlocked(TavTermErr& err, TAV::CStringT<char>& sErr);
// The shared client context in `pCtx`, made on the first call (with its
// roots, see above; session cache mode server-only: client sessions live
// in the session store). Failure: kind 11, "SSL: Not enough memory for
// context", `pCtx` untouched. The context belongs to this layer.
bool OpenSSL_Init_V23_global(SSL_CTX*& pCtx, ICopyCallbacks* pCallbacks, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// A new context in `pCtx`, owned by the caller (`OpenSSL_Context_Free`);
// with `bLoadRoots` it trusts "embedded_cacert". Failure as above.
bool OpenSSL_Init_Context(SSL_CTX*& pCtx, bool bLoadRoots, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, TAV::CStringT<char>& sErr);
void OpenSSL_Context_Free(SSL_CTX* pCtx);
// Adds the system's anchors to the existing shared context. False with
// "SSL context is not initialized yet" before it exists, and with "SSL:
// Cannot load trusted root certificates from system: %s" (the queued
// errors) when nothing loads.
bool OpenSSL_LoadSystemRootCACerts(TAV::CStringT<char>& sErr);
// Takes `g_ssl_lock`, then `g_SSLSessionCacheLock`, and runs
// `OpenSSL_Cleanup_Unlocked`. Called once at the end of a program.
bool OpenSSL_Cleanup_Global(TAV::CStringT<char>& sErr);
// Empties the shared context's session store and frees the context; then,
// when the library was initialised, marks it not initialised (the next
// set-up runs again) and releases configuration modules and the thread's
// error state: true. Without initialisation: "SSL Library not
// initialized", false. REQUIRES: both locks held. No connection of the
// shared context may be in use.
bool OpenSSL_Cleanup_Unlocked(TAV::CStringT<char>& sErr);
// Releases the calling thread's OpenSSL state; for a worker before it ends.
void OpenSSL_Cleanup_Thread();
// The shared context's client-certificate callback: never supplies one.
int OpenSSL_ClientCertCallback(SSL* pSsl, X509** ppCert, EVP_PKEY** ppKey);

// --- Cipher lists and curves

// Sets the context's TLS 1.2 cipher list; an empty list changes nothing.
// Refused (no usable name): kind 6 and the queued errors; the context keeps
// its list.
bool OpenSSL_SetCipherList(SSL_CTX* pCtx, const TAV::CStringT<char>& sList, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// The cipher names a new session of the context offers, in order, joined
// by ":" (empty when none). Failure: kind 11, "failed to initialize SSL
// session".
bool OpenSSL_GetCipherList(SSL_CTX* pCtx, TAV::CStringT<char>& sList, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// Makes the curve with OpenSSL short name `pszCurve` ("prime256v1") the
// context's ECDH group. Kind 6 with "Failed to look up elliptic curve
// '%s'", "Failed to create EC_KEY for elliptic curve '%s'" or "Failed to
// SSL_CTX_set_tmp_ecdh()"; success clears `err`.
bool OpenSSL_SetECDHPerfectSecrecy(SSL_CTX* pCtx, const char* pszCurve, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);

// Installs this layer's set-up, trust store and server-pair test into the
// crypto library (tav-crypto-lib.h). Done when this unit is linked;
// idempotent.
void TavNetInstallCryptoHooks();
