// tav-crypto-lib.cpp: OpenSSL start-up defaults, error texts and the hooks
// through which the TLS layer takes over.
#include "portable/crypto/tav-crypto-lib.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <cstring>

namespace {

// Keeps a table of three functions, filled at start with defaults that need no TLS layer;
// TavCryptoInit and TavCryptoGetTrustStore call through it, so another layer can replace them. The
// table is a plain global without a lock, so hooks must be in place before other threads use it.
// The remaining functions turn OpenSSL's per-thread error queue into text, and a callback supplies
// PEM passphrases.
bool DefaultInit(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1) return true;
  err = TavTErr_Failure;
  sErr = "OPENSSL_init_crypto() failed";
  return false;
}

// The system roots, made once and kept for the life of the process: callers
// borrow the store as they borrow the TLS layer's.
X509_STORE* DefaultTrustStore(TavTermErr& err, TAV::CStringT<char>& sErr) {
  // The initializer runs once, even when several threads arrive together. If the default paths
  // cannot be set, the store is still handed out; a null store is remembered too, so later calls
  // fail the same way.
  static X509_STORE* s_pStore = [] {
    X509_STORE* p = X509_STORE_new();
    if (p != nullptr && X509_STORE_set_default_paths(p) != 1) ERR_clear_error();
    return p;
  }();
  if (s_pStore == nullptr) {
    err = TavTErr_Failure;
    sErr = "NULL store";
  }
  return s_pStore;
}

bool DefaultCheckServerPair(X509*, EVP_PKEY*, TavTermErr&, TAV::CStringT<char>&) { return true; }

CTavCryptoHooks g_hooks{&DefaultInit, &DefaultTrustStore, &DefaultCheckServerPair};

}  // namespace

void TavCryptoInstallLibHooks(const CTavCryptoHooks& hooks) {
  // A null member puts the default back, so the pointers called below are never null.
  g_hooks.pfnInit = hooks.pfnInit != nullptr ? hooks.pfnInit : &DefaultInit;
  g_hooks.pfnGetTrustStore =
      hooks.pfnGetTrustStore != nullptr ? hooks.pfnGetTrustStore : &DefaultTrustStore;
  g_hooks.pfnCheckServerPair =
      hooks.pfnCheckServerPair != nullptr ? hooks.pfnCheckServerPair : &DefaultCheckServerPair;
}

const CTavCryptoHooks& TavCryptoGetLibHooks() { return g_hooks; }

bool TavCryptoInit(TavTermErr& err, TAV::CStringT<char>& sErr) {
  return g_hooks.pfnInit(err, sErr);
}

X509_STORE* TavCryptoGetTrustStore(TavTermErr& err, TAV::CStringT<char>& sErr) {
  return g_hooks.pfnGetTrustStore(err, sErr);
}

// Peeks at the oldest queued error and leaves it in the queue.
unsigned long OpenSSL_GetLastError() { return ERR_peek_error(); }

TAV::CStringT<char> OpenSSL_GetErrorText(unsigned long nCode) {
  char szBuf[1024];
  ERR_error_string_n(nCode, szBuf, sizeof(szBuf));
  return TAV::CStringT<char>(szBuf);
}

TAV::CStringT<char> OpenSSL_GetLastErrorStr(bool bWithPlace) {
  const char* pszFile = nullptr;
  const char* pszData = nullptr;
  int nLine = 0;
  int nFlags = 0;
  // Takes the oldest entry out of the queue, so a second call reports the next one.
  unsigned long nCode = ERR_get_error_all(&pszFile, &nLine, nullptr, &pszData, &nFlags);
  TAV::CStringT<char> s;
  if (nCode == 0) return s;
  if (bWithPlace && pszFile != nullptr) s.Format("%s(%d): ", pszFile, nLine);
  s += OpenSSL_GetErrorText(nCode);
  s.AppendFormat("[%lx]", nCode);
  // The data is printable text only when this flag is set.
  if ((nFlags & ERR_TXT_STRING) != 0 && pszData != nullptr && *pszData != '\0') {
    s.AppendFormat(" (%s)", pszData);
  }
  return s;
}

TAV::CStringT<char> OpenSSL_GetAllErrorsStr(bool bWithPlace) {
  TAV::CStringT<char> s;
  // Each pass removes one entry, so the loop ends with an empty queue.
  while (ERR_peek_error() != 0) {
    s += OpenSSL_GetLastErrorStr(bWithPlace);
    s += "\n";
  }
  return s;
}

void OpenSSL_ClearErrors() { ERR_clear_error(); }

int TavPemPassphraseCb(char* pBuf, int nSize, int, void* pUser) {
  if (pUser == nullptr || pBuf == nullptr || nSize <= 0) return -1;
  size_t nLen = std::strlen(static_cast<const char*>(pUser));
  // The passphrase must be shorter than the buffer: with nSize 8, 7 bytes pass and 8 give -1. No
  // terminator is written; the returned length counts.
  if (nLen >= static_cast<size_t>(nSize)) return -1;
  std::memcpy(pBuf, pUser, nLen);
  return static_cast<int>(nLen);
}
