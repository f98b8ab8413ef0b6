// tav-password.h: the stored form of passwords (the password string
// encryption), the master password and salt settings, the bit-scramble
// garbling of passwords, and RC4.
//
// The password string encryption. Account, connection, server-user and
// mail-server passwords sit in their records in this form; the record
// field tells which password or key a value is under (a value carries no
// marker). For a plain text P (8-bit, normally UTF-8) under a 32-byte key K
// and a 16-byte IV V:
//   1. C = TavCrc32(P), over all of P's bytes;
//   2. T = P followed by C as exactly 8 lower-case hex digits ("%08x");
//   3. E = AES-256-CBC of T under K and V with PKCS#7 padding, so E has
//      16 * (floor(len(T) / 16) + 1) bytes;
//   4. the stored text is E in Base64, standard alphabet, "=" padding, one
//      line.
// The empty plain text is stored as the empty string, unencrypted. Under a
// password, K and V come from OpenSSL's EVP_BytesToKey with AES-256-CBC,
// SHA-1, the 8-byte salt setting, the password's UTF-8 bytes and 10
// iterations. Readers accept Base64 in either alphabet with any white space
// or stray characters inside, and a CRC suffix in either letter case.
// Values stored under the master password are what the records call
// garbled passwords.
//
// Settings. The master password and the salt are process-wide settings
// with the defaults every stored value so far was written under. A program
// that keeps its own values sets both once at start-up, from its
// configuration, before it starts other threads and before it reads or
// writes a stored value:
//   TavTermErr err; TAV::CStringT<char> sErr;
//   if (!QzSetMasterPassword(sFromConfig, err, sErr) ||
//       !QzSetPasswordSalt(sSaltFromConfig, err, sErr)) ... // refuse to start
// Every program of an installation must use the same values, since each
// reads what the others stored, and stored values only decrypt under the
// values they were written with. Neither value is ever logged or put into
// an error text.
//
// Errors. Decryption tells its caller only that a text does not decrypt:
// a wrong padding (a wrong key or password, a damaged text) and a wrong
// check sum give one and the same error and leave no trace that tells them
// apart, so a peer that submits altered texts learns nothing about their
// padding. On any failure the plain text output is emptied.
//
// Thread-safety: every function runs on its caller's thread with its own
// cipher context and buffers; any number may run at once. The settings are
// guarded by a lock, so a late change is safe, yet only values set before
// use give consistent results.
#pragma once

#include <openssl/evp.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-obj-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// ---------------------------------------------------------------------------
// Settings

// The master password: "Rw5tKd8mPz" unless a program set another.
TAV::CStringT<char16_t> QzGetMasterPassword();
// Sets the master password. Refused (false, `err` = `TavTErr_Failure`,
// `sErr` = "the master password must not be empty", the setting unchanged)
// for an empty text.
bool QzSetMasterPassword(const TAV::CStringT<char16_t>& sPassword, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// The 8-byte salt of every derivation: "Rw8mKo3Q" unless a program set
// another.
TAV::CStringT<char> QzGetPasswordSalt();
// Sets the salt. Refused (false, `err` = `TavTErr_Failure`, `sErr` = "the
// password salt must be 8 bytes", the setting unchanged) unless `sSalt` is
// exactly 8 bytes.
bool QzSetPasswordSalt(const TAV::CStringT<char>& sSalt, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// The cipher context

// Holds one AES-256-CBC cipher context for one encryption or decryption.
// The context is reset at construction and before it is freed. Not copied.
class CCryptContext {
 public:
  CCryptContext();
  ~CCryptContext();
  CCryptContext(const CCryptContext&) = delete;
  CCryptContext& operator=(const CCryptContext&) = delete;

  // Derives the 32-byte key and the 16-byte IV from the password's UTF-8
  // bytes and the salt setting (EVP_BytesToKey, SHA-1, 10 iterations); the
  // arrays are sized to 32 and 16. False when the library fails (the
  // arrays' contents are then not to be used). An empty password is
  // derived like any other. A failed allocation raises
  // `TAV::CTavMemoryException`.
  static bool _InitKey(const TAV::CStringT<char16_t>& sPassword,
                       TAV::CTavArray<unsigned char>& arrKey, TAV::CTavArray<unsigned char>& arrIV);

  // Start AES-256-CBC encryption or decryption under the key and IV. False
  // unless the key has exactly 32 and the IV exactly 16 bytes, or when the
  // context could not be made or the library refuses.
  bool InitEnc(const TAV::CTavArray<unsigned char>& arrKey,
               const TAV::CTavArray<unsigned char>& arrIV);
  bool InitDec(const TAV::CTavArray<unsigned char>& arrKey,
               const TAV::CTavArray<unsigned char>& arrIV);

  // The held context for the cipher calls; null when it could not be made.
  operator EVP_CIPHER_CTX*() { return m_ctx; }

 private:
  bool Init(const TAV::CTavArray<unsigned char>& arrKey, const TAV::CTavArray<unsigned char>& arrIV,
            bool bEncrypt);

  TavAutoObjPtr<EVP_CIPHER_CTX, &EVP_CIPHER_CTX_new, &EVP_CIPHER_CTX_free> m_ctx;
};

// ---------------------------------------------------------------------------
// Password string encryption
//
// Encryption: true with the stored text in `sEncrypted` (replaced); on
// failure false, `sErr` set, no error kind, `sEncrypted` unchanged.
// Decryption: true with the plain text in `sPlain`; on failure false,
// `err` = `TavTErr_Failure`, `sErr` set and `sPlain` emptied.
// An empty input gives an empty output and true before any other check.

// Encrypts under a key and IV. Errors: "bad Key size (%d)", "bad IV size
// (%d)" (the array's length), "QzEncryptString: input too long" (the
// stored text would not fit a string), "QzEncryptString: failed to init
// context" (with a soft assertion), and for an internal failure of the
// library "QzEncryptString: Failed to init encryption", "... Failed to
// encrypt" or "... Failed to complete encryption" (each with the fatal
// assertion "ret").
bool QzEncryptStringKeyA(const TAV::CStringT<char>& sPlain,
                         const TAV::CTavArray<unsigned char>& arrKey,
                         const TAV::CTavArray<unsigned char>& arrIV,
                         TAV::CStringT<char>& sEncrypted, TAV::CStringT<char>& sErr);
// Encrypts under a key and IV derived from `sPassword`; a failed
// derivation gives "cipher initialization failed".
bool QzEncryptStringA(const TAV::CStringT<char>& sPlain, const TAV::CStringT<char16_t>& sPassword,
                      TAV::CStringT<char>& sEncrypted, TAV::CStringT<char>& sErr);
// `QzEncryptStringA` of the plain text's UTF-8 form.
bool QzEncryptString(const TAV::CStringT<char16_t>& sPlain,
                     const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char>& sEncrypted,
                     TAV::CStringT<char>& sErr);

// Decrypts under a key and IV. Errors: "bad Key size (%d)", "bad IV size
// (%d)"; "QzDecryptString: input too short" when the text decodes to 8
// bytes or fewer (a text of no Base64 characters at all also reports the
// soft assertion "cbDest != 0"); "QzDecryptString: Failed to complete
// decryption" whenever the text does not decrypt to a value with a
// matching check sum (wrong key, damaged text, wrong padding, missing or
// wrong check sum: one text for all); for an internal failure of the
// library "QzDecryptString: Failed to init encryption" or
// "QzDecryptString: Failed to decrypt" (with a soft assertion).
bool QzDecryptStringKeyA(const TAV::CStringT<char>& sEncrypted,
                         const TAV::CTavArray<unsigned char>& arrKey,
                         const TAV::CTavArray<unsigned char>& arrIV, TAV::CStringT<char>& sPlain,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// Decrypts under a key and IV derived from `sPassword`; a failed derivation
// gives "cipher initialization failed".
bool QzDecryptStringA(const TAV::CStringT<char>& sEncrypted,
                      const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char>& sPlain,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
// `QzDecryptStringA`, the result read as UTF-8 leniently (malformed bytes
// become U+FFFD).
bool QzDecryptString(const TAV::CStringT<char>& sEncrypted,
                     const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char16_t>& sPlain,
                     TavTermErr& err, TAV::CStringT<char>& sErr);

// The plain text of a value stored under the master password; a value that
// does not decrypt gives the soft assertion "bDec" and the empty string.
TAV::CStringT<char16_t> QzPwdUngarble(const TAV::CStringT<char>& sEncrypted);

// ---------------------------------------------------------------------------
// Bit-scramble garbling (an older form that nothing stores)

// One character per byte of the password's UTF-8 form: the byte scrambled
// by the library's self-inverse bit permutation, then widened through code
// page 1252.
TAV::CStringT<char16_t> QzGarblePwd(const TAV::CStringT<char16_t>& sPassword);
// Undoes `QzGarblePwd`: true with the password. Fails (false, `err` =
// `TavTErr_Failure`, `sPassword` unchanged) when the unscrambled bytes are
// not UTF-8, with "cannot decrypt password: bad UTF-8 sequence at pos %d";
// no part of the password reaches the text.
bool QzUnGarblePwd(const TAV::CStringT<char16_t>& sGarbled, TAV::CStringT<char16_t>& sPassword,
                   TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// RC4 (the same call encrypts and decrypts)

// RC4 over `nCount` bytes at `pData` in place, keyed with the MD5 digest of
// the NUL-terminated UTF-16 password's code units, two bytes each, low byte
// first (a null password counts as empty). `nCount` does not change.
// Failure: false, `sErr` = "cannot compute hash" (or "null buffer" for a
// null `pData` with a non-zero count), the data unchanged.
bool QzEncryptDecryptRC4(void* pData, unsigned int& nCount, const char16_t* pszPassword,
                         TAV::CStringT<char>& sErr);
// The same keyed with the MD5 digest of the NUL-terminated 8-bit password.
bool QzEncryptDecryptRC4A(void* pData, unsigned int& nCount, const char* pszPassword,
                          TAV::CStringT<char>& sErr);
// RC4 over the whole data array in place, keyed with all bytes of the key
// array. Failure: false, `sErr` = "key buffer too small: %d < 16" for a key
// of fewer than 16 bytes, the data unchanged.
bool QzEncryptDecryptRC4(const TAV::CTavArray<unsigned char>& arrKey,
                         TAV::CTavArray<unsigned char>& arrData, TAV::CStringT<char>& sErr);
