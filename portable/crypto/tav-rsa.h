// tav-rsa.h: RSA keys as PEM texts: key pairs, the public half of a
// private key, checks, canonical public keys, private keys between PEM and
// DER, single RSA blocks and the long-string format (tav-rsa-long.cpp).
//
// Private keys are read in the PKCS#1 and the PKCS#8 form and written in
// PKCS#1; public keys are the PKCS#1 "RSA PUBLIC KEY" form only.
//
// The long-string format seals data of any length with an RSA key (raw
// bytes, numbers little-endian, described in FORMAT.md):
//   "srs1", L (16 bits), the data in one RSA block (PKCS#1 v1.5), CRC-32
//     of all before it: data of at most k - 11 bytes (k the modulus size);
//   "srs2", L, a 40-byte random secret S in one RSA block, the data in
//     AES-256-CBC (PKCS#7 padding) under the key and IV of PBKDF2-HMAC-SHA256
//     (password S[0..31], salt S[32..39], 1 iteration), CRC-32: longer data.
// The legacy form "srs1" with AES bytes (EVP_BytesToKey, SHA-1) is read.
//
// Opening a sealed text tells only "corrupted data" (too short, a bad
// length), "unknown data format" (another tag) and one text for everything
// the decryption decides ("Cannot decrypt: wrong RSA key or damaged data"):
// a caller who feeds altered texts learns nothing about where the RSA
// padding, the secret or the AES padding failed.
//
// Keys are texts: PEM texts as OpenSSL reads and writes them, DER as raw
// bytes in an 8-bit string. PEM reading never prompts; an encrypted PEM key
// is refused. Every failure sets kind 6 and OpenSSL's error text (or the
// text given below) and empties the output.
//
// Thread-safety: plain functions over the caller's texts.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The public half of the PEM private key (PKCS#1 or PKCS#8) as a PKCS#1 RSA
// public key PEM text ("-----BEGIN RSA PUBLIC KEY-----"). A key that is not
// RSA fails with "not an RSA key".
bool TavRSAGetPublicKeyFromPrivateKey(const TAV::CStringT<char>& sPrivatePem,
                                      TAV::CStringT<char>& sPublicPem, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);

// With `bFromDer`: a DER private key (PKCS#8 or the traditional RSA form)
// becomes an unencrypted PKCS#1 RSA private key PEM text. Without: an RSA
// private key PEM text (PKCS#1 or PKCS#8, unencrypted) becomes an
// unencrypted PKCS#8 DER key. A key that is not RSA fails with "not an RSA
// key"; a conversion that writes nothing fails with "empty result".
bool TavRSAConvertPrivateKeyBetweenPEMandDER(const TAV::CStringT<char>& sIn, bool bFromDer,
                                             TAV::CStringT<char>& sOut, TavTermErr& err,
                                             TAV::CStringT<char>& sErr);

// A new RSA key pair (`nExponent` 0 means 65537) as PKCS#1 PEM texts.
bool TavRSAGenerateKeyPair(int nBits, unsigned nExponent, TAV::CStringT<char>& sPrivatePem,
                           TAV::CStringT<char>& sPublicPem, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// True when the text reads as a PKCS#1 public key, respectively a private
// key.
bool TavRSACheckPublicKey(const TAV::CStringT<char>& sPublicPem, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
bool TavRSACheckPrivateKey(const TAV::CStringT<char>& sPrivatePem, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// The public key written again by OpenSSL: the canonical text.
bool TavRSANormalizePublicKey(const TAV::CStringT<char>& sPublicPem,
                              TAV::CStringT<char>& sNormalized, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// `bEqual` true for byte-identical texts (not read), else when both
// normalise to the same text; a normalisation failure fails.
bool TavRSAEqualPublicKeys(const TAV::CStringT<char>& sPublicA, const TAV::CStringT<char>& sPublicB,
                           bool& bEqual, TavTermErr& err, TAV::CStringT<char>& sErr);
// The modulus size of the private key in bytes (256 for 2048 bits).
bool TavRSAGetKeySize(const TAV::CStringT<char>& sPrivatePem, int& nSize, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// One RSA block with PKCS#1 v1.5 padding: private encrypt (signature
// padding), private decrypt, public encrypt, public decrypt (recovering
// what the private key sealed). Encrypting takes at most k - 11 bytes
// ("Cannot encrypt data - block is too large"); decrypting at most k ("bad
// data"). Every decryption failure gives "Cannot decrypt: wrong RSA key or
// damaged data"; an operation that yields no bytes fails.
bool TavRSAEncDecShort(const unsigned char* pData, int nLength, const TAV::CStringT<char>& sKey,
                       bool bPrivateKey, bool bEncrypt, TAV::CStringT<char>& sOut, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// Seals `sData` in the long-string format with the private (`bPrivateKey`)
// or the public key.
bool TavRSAEncryptLongStr(const TAV::CStringT<char>& sData, const TAV::CStringT<char>& sKey,
                          bool bPrivateKey, TAV::CStringT<char>& sOut, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// Opens a long-string text with the other key of the pair.
bool TavRSADecryptLongStr(const TAV::CStringT<char>& sData, const TAV::CStringT<char>& sKey,
                          bool bPrivateKey, TAV::CStringT<char>& sOut, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// The digest of a signature.
enum EnTavRSASignHash : int {
  enTavRSASignHash_SHA1 = 0,
  enTavRSASignHash_SHA256 = 1,
};
// The PKCS#1 v1.5 signature (k bytes) of the digest of `nLength` bytes
// under the PEM private key. Failures: "Cannot parse RSA private key: ",
// "Cannot sign data: " and OpenSSL's text; "Internal error" for another
// hash value (after the key has read).
bool TavRSASign(const unsigned char* pData, unsigned int nLength, const TAV::CStringT<char>& sKey,
                EnTavRSASignHash eHash, TAV::CStringT<char>& sSignature, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// Checks the signature of the data under the public key (SubjectPublicKeyInfo
// PEM, else PKCS#1 PEM): true when the check ran, `bValid` when it holds.
// Signatures over SHA-1 are refused ("SHA-1 signatures are not accepted"):
// SHA-1 no longer protects data from outside against forgery. Failures:
// "Cannot parse RSA public key: ", "Cannot verify signature: " and
// OpenSSL's text, "Internal error".
bool TavRSAVerify(const unsigned char* pData, unsigned int nLength, EnTavRSASignHash eHash,
                  const TAV::CStringT<char>& sSignature, const TAV::CStringT<char>& sPublicKey,
                  bool& bValid, TavTermErr& err, TAV::CStringT<char>& sErr);
// The DER SubjectPublicKeyInfo of a PKCS#1 public key (`bIsPublic`) or of
// the public half of a private key.
bool TavRSAConvertPublicKeyPEMtoDER(const TAV::CStringT<char>& sKey, bool bIsPublic,
                                    TAV::CStringT<char>& sDer, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);
// RSA-OAEP decryption (no label) with the OAEP and MGF1 digests named as
// OpenSSL names them ("sha256"). Failures: "unsupported OAEP message digest
// %s", "unsupported MGF1 message digest %s", "failed to read private key: ",
// the context steps' texts, "zero-length output", and for every failure of
// the decryption itself one text, "EVP_PKEY_decrypt failed" (no detail that
// would tell a padding failure from another).
bool TavRSAOAEPDecrypt(const TAV::CStringT<char>& sData, const TAV::CStringT<char>& sPrivateKey,
                       const TAV::CStringT<char>& sOaepDigest,
                       const TAV::CStringT<char>& sMgf1Digest, TAV::CStringT<char>& sPlain,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
