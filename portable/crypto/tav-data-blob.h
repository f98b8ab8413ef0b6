// tav-data-blob.h: the data encryption blob: a byte buffer encrypted under
// a password into a self-checking blob, its reader, the Base64 text form
// for strings, the base-128 numbers of the blob's second version, and the
// parameters of the password string encryption for callers that encrypt
// on their own.
//
// Two versions, told apart by the first two bytes (FORMAT.md beside this
// header has the layouts):
//  - version 1: AES-256-CBC under a key and IV from EVP_BytesToKey (SHA-1)
//    or PBKDF2-HMAC-SHA1 over an 8-byte salt; the first 8 bytes of the
//    data's SHA-1 and its length ride inside the cipher text. The blob does
//    not say which derivation made it: writer and reader are told the same
//    by their callers.
//  - version 2: AES-256-GCM under a key and IV from PBKDF2-HMAC-SHA512 over
//    a salt of 1 to 1023 bytes, with base-128 numbers in the header.
// Both end in the CRC-32 of everything before it, so that damage is told
// apart from a wrong password.
//
// Which version is written. `TavEncryptData` writes version 1 and
// `TavEncryptDataV2` version 2. The text form `TavEncryptString` writes
// version 1 only when the caller asks for the fixed salt: such texts are
// repeatable (one password, one text), which the records that compare
// stored texts rely on, and other installations store the same texts. Asked
// for a random salt, it writes version 2 with 32 random bytes of salt and
// at least `kTavDataBlobV2Iterations` iterations, whatever the count,
// padding and derivation it was given. Every reader reads both versions.
//
// The fixed salt is the salt setting of the password string encryption
// (`QzGetPasswordSalt`, tav-password.h; "Rw8mKo3Q" unless a program set
// another).
//
// Writers report no error: a violated precondition (see each writer) or a
// failure of the random source or of OpenSSL is the fatal assertion
// "FALSE"; when an installed hook lets the program go on, the output is
// empty. A writer never writes a blob that its reader would refuse.
//
// Readers: true with the plain data. A wrong password (and for version 1 a
// wrong derivation choice, or a damaged blob whose check was recomputed)
// is a failure told apart from damage: false with `bWrongPassword` set,
// kind 6 and "wrong decryption password", the output empty. Every other
// failure leaves `bWrongPassword` clear, sets kind 6 and one of the texts
// listed at the reader.
//
// Usage:
//   TAV::CStringT<char> sText, sBack;
//   TavEncryptString(sSecret, sKey, true, 10, 64, true, sText);  // repeatable
//   if (!TavDecryptString(sText, sKey, sBack, err, sErr)) ...
//
// Thread-safety: no state is shared between calls; every call makes and
// frees its own OpenSSL contexts, so any number may run at once. The salt
// setting is read under its own lock.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-temp-buffer.h"

// The work buffer of the reader: 4096 bytes inside, more on the heap.
using TavDataBlobBuffer = TAV::CTempBuffer<unsigned char, 4096>;

// The iteration count of new version 2 blobs made by the text form with a
// random salt: PBKDF2-HMAC-SHA512 at the count recommended for password
// derived keys today.
inline constexpr int kTavDataBlobV2Iterations = 210000;

// ---------------------------------------------------------------------------
// Writers

// Writes a version 1 blob of the `nLength` bytes at `pData` into `sOut`
// (replaced). `bFixedSalt` chooses the fixed salt, else 8 random bytes;
// `bPBKDF2` the PBKDF2 derivation, else EVP_BytesToKey. `nPadding` 0 means
// no block padding (the data length plus 12 must then be a multiple of
// 16), any other value PKCS padding; it is stored as given.
// REQUIRES (else the fatal assertion "FALSE" and an empty `sOut`):
// `nIterations` and `nPadding` fit the header's 16-bit fields (1 to 65535
// and 0 to 65535), the blob stays below 2^31 bytes.
void TavEncryptData(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                    bool bFixedSalt, bool bPBKDF2, int nIterations, int nPadding,
                    TAV::CStringT<char>& sOut);
// Writes a version 2 blob into `sOut` (replaced). An empty `sSalt` means 32
// random bytes. REQUIRES (else the fatal assertion "FALSE" and an empty
// `sOut`): `nIterations` 1 to 67,108,863, a salt of at most 1023 bytes, the
// blob below 2^31 bytes.
void TavEncryptDataV2(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                      const TAV::CStringT<char>& sSalt, int nIterations, TAV::CStringT<char>& sOut);
// The blob of the text's bytes (version 1 with the fixed salt, version 2
// with a random salt: see above) in Base64: the URL-safe alphabet without
// padding when `bUrlSafe`, else the standard one with "=" padding; one
// line. Empty when the writer fails.
void TavEncryptString(const TAV::CStringT<char>& sPlain, const TAV::CStringT<char>& sPassword,
                      bool bFixedSalt, bool bPBKDF2, int nIterations, int nPadding, bool bUrlSafe,
                      TAV::CStringT<char>& sOut);
// The same with the EVP_BytesToKey derivation.
void TavEncryptString(const TAV::CStringT<char>& sPlain, const TAV::CStringT<char>& sPassword,
                      bool bFixedSalt, int nIterations, int nPadding, bool bUrlSafe,
                      TAV::CStringT<char>& sOut);

// ---------------------------------------------------------------------------
// Readers

// Reads a blob of either version; `bPBKDF2` names the derivation of a
// version 1 blob. True with exactly the plain data in `out` (its count).
// On failure `out` holds a count of 0. Texts besides the wrong password
// (kind 6): "String to decrypt too short: " and the printable form of the
// input (6 bytes or fewer), "Wrong CRC", "Unknown data format" (a version
// other than 1 and 2), "Bad encrypted data" (a version 1 body of 14 bytes
// or fewer, or a cipher text of 2^31 bytes or more), "PBKDF2 failed", "key
// derivation failed", "decrypt init failed", "decrypt update failed",
// "sha1 update failed", "sha1 final failed", "Cannot decrypt: " and the
// base-128 reader's text, "Cannot decrypt: invalid data" (a version 2
// number or size out of bounds), "Cannot decrypt: PBKDF2 failed", "decrypt
// init #2 failed", "decrypt init #3 failed", "set GCM tag failed".
bool TavDecryptData(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                    bool bPBKDF2, bool& bWrongPassword, TavDataBlobBuffer& out, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// The same into `sOut` (emptied first; the work buffer is erased after the
// copy). Also fails with "Decrypted output is too large" for plain data of
// 2^31 bytes or more.
bool TavDecryptData(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                    bool bPBKDF2, bool& bWrongPassword, TAV::CStringT<char>& sOut, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// Decodes the Base64 text (either alphabet, stray characters skipped) and
// reads the blob into `sOut`. The wrong password is false, kind 6, "wrong
// decryption password"; a text that cannot be decoded "Bad base64 data for
// decryption"; otherwise the reader's texts. `sOut` is empty on failure.
bool TavDecryptString(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sPassword,
                      bool bPBKDF2, TAV::CStringT<char>& sOut, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// The same for texts made with the EVP_BytesToKey derivation.
bool TavDecryptString(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sPassword,
                      TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Parameters of the password string encryption (tav-password.h)

// The cipher name "aes256-cbc" and the 32-byte key and 16-byte IV that the
// password string encryption uses for the UTF-8 password. On failure
// false, kind 6, "cipher initialization failed", the name empty and key
// and IV of size 0.
bool QzGetEncryptStringParams(const TAV::CStringT<char>& sPassword, TAV::CStringT<char>& sCipher,
                              TAV::CTavArray<unsigned char>& arrKey,
                              TAV::CTavArray<unsigned char>& arrIV, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Base-128 numbers (unsigned LEB128: 7 bits a byte, lowest group first, the
// high bit set when another byte follows)

// The 1 to 10 bytes of the value.
TAV::CStringT<char> TavEncodeUIntToBase128Bytes(unsigned long long nValue);
// Reads one number starting at `nPos` of the `nSize` bytes at `pData`: true
// with the value and the bytes it took. False (kind 6; value and count 0)
// with "incomplete data" when the data end inside the number (or `nPos` is
// at or past the end) and "invalid data" when it exceeds 2^64 - 1.
bool TavDecodeUIntFromBase128Bytes(const void* pData, size_t nSize, size_t nPos,
                                   unsigned long long& nValue, unsigned int& nBytes,
                                   TavTermErr& err, TAV::CStringT<char>& sErr);
