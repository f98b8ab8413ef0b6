// tav-cert-chain.h: the checks a server runs on the certificate it is about
// to serve: describe it and match it with its key, and compose its chain up
// to a trusted root so that the intermediates can be sent with it.
//
// The trust store is the crypto layer's (`TavCryptoGetTrustStore`: the TLS
// layer's client context once installed); nothing here changes it.
//
// Thread-safety: any thread; the store is only read.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-crypto-objects.h"

// Loads the PEM certificate file and describes it in `desc`; with
// `bCheckKey` and a key file name, also loads the key and checks that the
// two make a usable TLS identity (the description stays filled when that
// fails). Texts: "loading from file: " or "getting certificate info: " and
// the step's text; the key loader's and the check's own texts.
bool TavReadAndVerifyCertificate(const TAV::CStringT<char>& sCertFile,
                                 const TAV::CStringT<char>& sKeyFile, bool bCheckKey,
                                 TavCertificateDesc& desc, TavTermErr& err,
                                 TAV::CStringT<char>& sErr);

// Verifies the PEM certificate file (its first certificate) against the
// trust store at the current time and gives the chain as PEM texts, the
// certificate first, separated by empty lines and trimmed; without
// `bIncludeRoot` the last (the anchor) is left out. `bPartialChain` lets
// verification end at any certificate of the store. Texts (kind 6):
// "failed to initialize context: ", "failed to read certificate: ",
// OpenSSL's verification text and ", at '<common name>'", "NULL chain",
// "failed to write certificate: ".
bool TavComposeCertificateChain(const TAV::CStringT<char>& sCertFile, bool bIncludeRoot,
                                bool bPartialChain, TAV::CStringT<char>& sChain, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
