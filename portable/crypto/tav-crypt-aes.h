// tav-crypt-aes.h: the deterministic and the random-salt AES string
// encryption and their 8-bit check.
//
// The deterministic form gives equal outputs for equal inputs under one
// password, so that an encrypted value can be found again by encrypting the
// plain one. The mediator seals the secret of a folder-grant ticket in this
// form, and the file server opens it.
//
// Form: AES-256-CBC with standard padding of the plain text, followed by
// one check byte, the 8-bit check of the plain text started at 0. Key and
// IV come from OpenSSL's EVP_BytesToKey (AES-256-CBC, SHA-1, 1024 rounds)
// over the password's bytes and an 8-byte salt made from the check c: byte
// i is (c + 7 * i) mod 256. The salt is not stored; the reader rebuilds it
// from the check byte, which is also the only test of the password (a
// wrong password goes unnoticed about one time in 256).
//
// The random-salt form gives a different output every time and hides the
// length of short texts: 8 random salt bytes; AES-256-CBC with standard
// padding of a filler block (a count byte m and m filler bytes, m = 32 - n
// for a text of n < 32 bytes, else 0) followed by the text; one check byte,
// the 8-bit check of filler block and text. Key and IV as above from the
// stored salt.
//
//   CStr sSealed, sOpen;
//   TavEncryptAesRepeatable("abc", "pw", sSealed, err, sErr);  // 17 bytes
//   TavDecryptAesRepeatable(sSealed, "pw", sOpen, err, sErr);  // "abc"
//
// Thread-safety: no state; any number of threads at once.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The 8-bit check: for each byte b, rotate `c` right by one bit, then add
// b modulo 256. The caller chooses the start value and may continue over
// several pieces.
void TavCrc8Bytes(const void* pData, int nCount, unsigned char& c);
void TavCrc8StrA(const TAV::CStringT<char>& s, unsigned char& c);

// Encrypts `sPlain` (raw bytes) under `sPassword` into the form above
// (16 * (n / 16 + 1) + 1 bytes). Failures (kind 6):
// "TavEncryptAesRepeatable: EVP_BytesToKey error", "TavEncryptAesRepeatable:
// EVP_EncryptInit_ex error"; `sOut` is then undefined.
bool TavEncryptAesRepeatable(const TAV::CStringT<char>& sPlain,
                             const TAV::CStringT<char>& sPassword, TAV::CStringT<char>& sOut,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
// Opens the form above. Failures (kind 6): 9 bytes or fewer "TavDecryptAes:
// string to decrypt too short, likely caused by wrong encryption password
// or options"; a check byte that does not match "TavDecryptAes: bad
// decryption password or options"; "TavDecryptAesRepeatable:
// EVP_BytesToKey error", "TavDecryptAesRepeatable: EVP_EncryptInit_ex
// error". `sOut` holds nothing usable after a failure.
bool TavDecryptAesRepeatable(const TAV::CStringT<char>& sEncrypted,
                             const TAV::CStringT<char>& sPassword, TAV::CStringT<char>& sOut,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// Encrypts `sPlain` under `sPassword` into the random-salt form (57 bytes
// for texts up to 32 bytes). Failures (kind 6): "TavEncryptAesRandom32:
// TavGenSalt8 error: " and the generator's text, "TavEncryptAesRandom32:
// EVP_BytesToKey error", "TavEncryptAesRandom32: EVP_EncryptInit_ex error".
bool TavEncryptAesRandom32(const TAV::CStringT<char>& sPlain, const TAV::CStringT<char>& sPassword,
                           TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr);
// Opens the random-salt form. Failures (kind 6): 17 bytes or fewer
// "TavDecryptAesRandom32: string to decrypt too short: " and the printable
// input; a check byte that does not match, or a filler count beyond the
// decrypted bytes, "bad decryption password"; "TavDecryptAesRandom32:
// EVP_BytesToKey error", "TavDecryptAesRandom32: EVP_EncryptInit_ex error".
bool TavDecryptAesRandom32(const TAV::CStringT<char>& sEncrypted,
                           const TAV::CStringT<char>& sPassword, TAV::CStringT<char>& sOut,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
