// tav-key-pair.h: `TavCryptoKeyPair`, one asymmetric key (RSA or P-256)
// with its private part, as an OpenSSL key object.
//
// It generates keys, loads a private key from a PEM file or buffer (any
// type OpenSSL reads: PKCS#8 and the traditional RSA and EC forms), and
// writes the private or public key as PEM text. Copies share the key object
// by reference count; nothing changes a key once it exists, so copies may
// be read on different threads.
//
// PEM reading never prompts: an encrypted key is refused (OpenSSL's default
// would ask for a pass phrase on the terminal).
//
// Every failure sets kind 6 and a text unless said otherwise; a failed
// generation or load leaves the pair empty (each frees first). Key files
// and buffers hold at most 1,048,576 bytes.
//
// Thread-safety: a pair is used by one thread at a time.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class TavCryptoKeyPair {
 public:
  TavCryptoKeyPair() = default;
  TavCryptoKeyPair(const TavCryptoKeyPair& other) { CopyFrom(other); }
  TavCryptoKeyPair& operator=(const TavCryptoKeyPair& other) {
    CopyFrom(other);
    return *this;
  }
  ~TavCryptoKeyPair() { Free(); }

  // Unless `other` is this pair: frees the key, then shares the other's
  // (empty when the reference cannot be taken).
  void CopyFrom(const TavCryptoKeyPair& other);
  void Free();
  bool IsValid() const { return m_pKey != nullptr; }
  // "NULL" when empty; else OpenSSL's short name of the algorithm
  // ("rsaEncryption", "id-ecPublicKey"), or "unknown (nid=%d)".
  TAV::CStringT<char> GetType() const;
  // The key object itself, no reference added; null when empty.
  EVP_PKEY* GetKey() const { return m_pKey; }
  // Frees the held key and takes over `pKey` (its one reference); a key
  // holding only a public half may be written with the public forms.
  void Attach(EVP_PKEY* pKey) {
    Free();
    m_pKey = pKey;
  }

  // A new RSA key of `nBits` bits (at most 16384) with the public exponent
  // (0 means 65537; an even one fails with "public exponent %lu is not
  // odd"). Other texts: "RSA bits too large: %d", "SSL Init: " and the
  // initialiser's text (its kind), "RSA key generation failed: " and
  // OpenSSL's errors.
  bool GenerateRSA(uint64_t nExponent, int nBits, TavTermErr& err, TAV::CStringT<char>& sErr);
  // A new key on prime256v1 (NIST P-256).
  bool GenerateP256(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The private key of a PEM file. Texts: "empty key path", "key file not
  // found at '%s'", the opener's text, "failed to get key file size: ..."
  // (its kind), "'%s': key file too large", "reading key file: ...", and
  // those of `LoadFromBuffer`.
  bool LoadFromFile(const TAV::CStringT<char>& sPath, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The first private key of the PEM text. Texts: "NULL key buffer", "key is
  // empty", "key too large (%d)", "reading key: " and OpenSSL's errors.
  bool LoadFromBuffer(const char* pData, int nLength, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The key as PEM text (the string emptied first; "no key" when empty):
  // PKCS#8 private key, PKCS#1 RSA private key ("failed to extract RSA key
  // (maybe key is not RSA?)" for another type), SubjectPublicKeyInfo, PKCS#1
  // RSA public key.
  bool StorePrivateToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                            TAV::CStringT<char>& sErr) const;
  bool StoreRSAPrivateToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                               TAV::CStringT<char>& sErr) const;
  bool StorePublicToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                           TAV::CStringT<char>& sErr) const;
  bool StoreRSAPublicToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                              TAV::CStringT<char>& sErr) const;

 private:
  EVP_PKEY* m_pKey = nullptr;  // one reference owned; null when empty
};

// The bytes written to a memory BIO, flushed, as `sOut`. Failure (no kind
// set; callers set 6): "NULL bio", "BIO_flush() failed", "bad memory BIO
// buffer"; `sOut` is then empty.
bool EndBioWriteString(BIO* pBio, TAV::CStringT<char>& sOut, TAV::CStringT<char>& sErr);
