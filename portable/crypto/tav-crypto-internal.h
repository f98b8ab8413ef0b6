// tav-crypto-internal.h: helpers shared by the key and certificate units
// of this folder; not for use outside it.
#pragma once

#include <cstddef>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Files of keys and certificates hold at most this many bytes.
inline constexpr int kTavMaxKeyFileSize = 1048576;

// Reads a whole key or certificate file of at most kTavMaxKeyFileSize bytes
// into `arr`. Texts (kind 6 unless said): "key file not found at '%s'", the
// system error of the open, "failed to get key file size: " and the system
// error (its kind), "'%s': key file too large", "reading key file: " and
// the system error.
// (The files layer sits above this one, so this reads with POSIX calls.)
bool TavReadCryptoFile(const TAV::CStringT<char>& sPath, TAV::CTavArray<unsigned char>& arr,
                       TavTermErr& err, TAV::CStringT<char>& sErr);

// Sets kind 6 and the text; false.
inline bool TavCryptoFail(const char* pszText, TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

typedef struct evp_pkey_st EVP_PKEY;
// The RSA key of a PKCS#1 "RSA PUBLIC KEY" PEM text (one reference, the
// caller's), or null when the text does not read (tav-rsa-long.cpp).
EVP_PKEY* TavReadRsaPublicKeyPkcs1(const TAV::CStringT<char>& sPem);

// The key objects of the RSA texts a thread used last (tav-rsa-key-cache.cpp),
// so that signing or checking many times with one key reads its PEM text
// once. `nKind` tells the readings of one text apart; `pfnRead` reads a
// text not in the cache. Returns one reference, the caller's; null when the
// text does not read (nothing is remembered then).
EVP_PKEY* TavRsaCachedKey(const TAV::CStringT<char>& sPem, int nKind,
                          EVP_PKEY* (*pfnRead)(const TAV::CStringT<char>&));
// A private key PEM text (PKCS#1 or PKCS#8, never prompting), uncached.
EVP_PKEY* TavReadPrivateKeyPem(const TAV::CStringT<char>& sPem);
