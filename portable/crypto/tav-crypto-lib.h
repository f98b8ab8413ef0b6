// tav-crypto-lib.h: OpenSSL start-up, the texts of OpenSSL's error queue
// and the seam through which the TLS layer lends its trust store and its
// server acceptance test to the certificate code of this unit.
//
// Start-up. Every operation of this unit that needs the library calls
// `TavCryptoInit` first. The TLS layer (portable/net) installs its own
// process-wide initialisation with `TavCryptoInstallLibHooks`; until it does,
// OpenSSL's crypto initialisation with its error strings is used, which
// is all that key, certificate and random-number code needs.
//
// Error texts work on the calling thread's error queue only; they live here,
// the lowest unit that reports OpenSSL errors, and the TLS layer uses them
// too.
//
// Trust store. Certificate verification (`TavX509Certificate`) trusts the
// store that the hook gives: the TLS layer's shared client context's store
// once installed; before that, a process-wide store with the system's
// roots (OpenSSL's default paths, /etc/ssl/certs on Debian).
//
// Thread-safety: the hooks are installed once at start-up, before other
// threads use the library; everything else may run on any thread.
#pragma once

#include <openssl/types.h>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The services the TLS layer lends. A null member keeps the default.
struct CTavCryptoHooks {
  // Initialises OpenSSL for the process; true when it is ready.
  bool (*pfnInit)(TavTermErr& err, TAV::CStringT<char>& sErr) = nullptr;
  // The certificate store holding the process's trusted roots, owned by the
  // installer; null with an error on failure.
  X509_STORE* (*pfnGetTrustStore)(TavTermErr& err, TAV::CStringT<char>& sErr) = nullptr;
  // OpenSSL's acceptance tests of a TLS server certificate and key under the
  // TLS layer's settings; true when both may serve. The default accepts.
  bool (*pfnCheckServerPair)(X509* pCert, EVP_PKEY* pKey, TavTermErr& err,
                             TAV::CStringT<char>& sErr) = nullptr;
};

// Replaces the hooks; a null member restores that member's default.
void TavCryptoInstallLibHooks(const CTavCryptoHooks& hooks);
const CTavCryptoHooks& TavCryptoGetLibHooks();

// Makes sure OpenSSL is initialised; true when ready. On failure the text is
// the initialiser's and the kind is the one it set (6 by default).
bool TavCryptoInit(TavTermErr& err, TAV::CStringT<char>& sErr);

// The trusted-root store (see above); null, kind 6 and a text on failure.
X509_STORE* TavCryptoGetTrustStore(TavTermErr& err, TAV::CStringT<char>& sErr);

// The code of the oldest queued error, left in the queue; 0 when none.
unsigned long OpenSSL_GetLastError();
// The library's text for one error code.
TAV::CStringT<char> OpenSSL_GetErrorText(unsigned long nCode);
// Removes the oldest queued error and returns its text followed by "[%x]"
// with its code and, when it carries a text, " (%s)" with that text; with
// `bWithPlace` the source file and "(%d): " with its line come first. Empty
// when the queue is empty.
TAV::CStringT<char> OpenSSL_GetLastErrorStr(bool bWithPlace);
// Every queued error as `OpenSSL_GetLastErrorStr` gives it, each followed by
// a line feed; the queue is empty afterwards. Empty when there was none.
TAV::CStringT<char> OpenSSL_GetAllErrorsStr(bool bWithPlace);
// Empties the calling thread's error queue.
void OpenSSL_ClearErrors();

// A pass-phrase callback (OpenSSL's pem_password_cb) for every PEM read of
// the system: OpenSSL's default would prompt on the terminal. With `pUser`
// null it refuses (an encrypted PEM then fails to load); otherwise `pUser`
// is a NUL-terminated pass phrase that it supplies.
int TavPemPassphraseCb(char* pBuf, int nSize, int nRwFlag, void* pUser);
