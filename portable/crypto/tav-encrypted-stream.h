// tav-encrypted-stream.h: the two password-encrypted streams.
//
//  - `TavEncryptedStream`, the legacy form: an 8-byte salt, then AES-256-CBC
//    with PKCS#7 padding; key and IV from `EVP_BytesToKey` (SHA-1, the salt,
//    the password's bytes, 1024 iterations). No check value: a wrong
//    password shows at the last block. The encryption layer of the
//    compressed-and-encrypted file form (gzip over this over a file).
//  - `TavEncryptedStreamEx`, the "qzencst1" container: a self-describing
//    header (method, iteration count, salt, options), a random prefix closed
//    by a check byte, the payload, and for the authenticated methods a
//    16-byte tag. The account record keeps its private key in one (method
//    4, 40000 iterations, the no-padding option set).
// Both stored forms are written down in FORMAT.md beside this file.
//
// Reading returns every payload byte before the data's end is checked (the
// last CBC block's padding, or the tag): a wrong password or changed data
// shows at the end, as kind 2 and "Wrong password" for the container and
// kind 6 "EVP_DecryptFinal error on last block" for the legacy form. A
// caller that must not act on unverified data reads to the end (kind 19)
// first. The CBC methods without padding check nothing at the end.
//
// Usage:
//   TAV::CTavAutoPtr<TavStream> pInner(...open string stream...), pEnc;
//   if (!TavOpenEncryptedStreamWrite(pInner, sPw, TavStreamEnc_AesGcmSha512,
//                                    40000, true, pEnc, err, sErr)) return false;
//   pEnc->PutStr(sKey, err, sErr);
//   if (!pEnc->Close(err, sErr)) return false;  // the tag, then the inner stream
//
// Thread-safety: a stream is used by one thread at a time. Key derivation
// blocks for as long as its iterations take; keys of 50000 iterations or
// more are kept in the process's slow-KDF cache (tav-kdf.h).
#pragma once

#include <openssl/evp.h>

#include <cstdint>

#include "portable/core/tav-auto-obj-ptr.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/streams/tav-stream.h"

enum EnTavStreamEncryptionAlgorithm : int32_t {
  TavStreamEnc_AesCbcBytesToKey = 0,  // AES-256-CBC, EVP_BytesToKey (SHA-1)
  TavStreamEnc_AesCbcSha1 = 1,        // AES-256-CBC, PBKDF2-HMAC-SHA-1
  TavStreamEnc_AesCbcSha256 = 2,      // AES-256-CBC, PBKDF2-HMAC-SHA-256
  TavStreamEnc_AesCbcSha512 = 3,      // AES-256-CBC, PBKDF2-HMAC-SHA-512
  TavStreamEnc_AesGcmSha512 = 4,      // AES-256-GCM, PBKDF2-HMAC-SHA-512
  TavStreamEnc_ChaChaPolySha512 = 5,  // ChaCha20-Poly1305, PBKDF2-HMAC-SHA-512
};

// The legacy password-encrypted stream over its owned inner stream (open
// already, read or written only through `GetChar` and `PutChar`). The
// position counts plain bytes; line feeds are not counted.
class TavEncryptedStream : public TavStream {
 public:
  explicit TavEncryptedStream(const TAV::CStringT<char>& sPassword);
  ~TavEncryptedStream() override;

  // Takes the inner stream; before `Open`.
  void SetInnerStream(TAV::CTavAutoPtr<TavStream>& pInner) { m_pInnerStream = pInner; }

  // Reading: the salt (kind 6 "Truncated data" when the inner stream ends
  // first), the key, decryption started ("EVP_BytesToKey error",
  // "EVP_DecryptInit_ex error"). Writing: a fresh salt ("EVP_BytesToKey:
  // TavGenSalt8 error: ..."), the key, encryption started
  // ("EVP_EncryptInit_ex error"), the salt written (the inner stream's
  // error).
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The next plain byte. At the end: kind 19 and "EVP EndOfFile" (then
  // "Unexpected EOF in GetChar"). A wrong password, damaged or cut data:
  // kind 6 and "EVP_DecryptFinal error on last block" (after the bytes
  // before the last block) or "EVP_DecryptUpdate error"; the
  // decryption-error flag is set then.
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Encrypts one byte and writes what the cipher gives (0 or 16 bytes for
  // CBC, 1 for the stream ciphers of the container). Kind 6 "PutChar
  // encryption error" (a soft assertion), or the inner stream's error.
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Writing: the last, padded block ("flush encryption error", the stream
  // reset and the inner stream left open; a failed write leaves the stream
  // open). Then the inner stream is closed; its result is the result.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 protected:
  // One read step of CBC decryption (used by the container too).
  bool CbcGetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr);
  // `EVP_EncryptFinal_ex` and its bytes to the inner stream.
  bool FinishEncryption(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Empties the block buffer and clears the final flag.
  void ResetBlocks();

  TAV::CStringT<char> m_sPassword;
  TavAutoObjPtr<EVP_CIPHER_CTX, &EVP_CIPHER_CTX_new, &EVP_CIPHER_CTX_free> m_ctx;
  unsigned char m_block[32] = {};  // plain bytes decrypted, not yet returned
  int32_t m_nBlockFill = 0;
  int32_t m_nBlockPos = 0;
  bool m_bFinal = false;         // the last block has been decrypted
  bool m_bDecryptError = false;  // a decryption step failed
};

// The "qzencst1" container over its owned inner stream. The position
// counts plain bytes, the random prefix and check byte included.
class TavEncryptedStreamEx : public TavEncryptedStream {
 public:
  // For reading: the method and iteration count come from the header.
  explicit TavEncryptedStreamEx(const TAV::CStringT<char>& sPassword);
  // For writing with the method, iteration count and no-padding option
  // (CBC methods: no PKCS#7 padding, a random tail fills the last block and
  // is read back as data, so the payload must carry its own length).
  TavEncryptedStreamEx(const TAV::CStringT<char>& sPassword, EnTavStreamEncryptionAlgorithm eMethod,
                       uint32_t nIterations, bool bNoPadding);
  ~TavEncryptedStreamEx() override;

  // True for the authenticated methods (4 and 5), the only ones with a tag.
  static bool IsAEADCipher(int nMethod);
  // True for the methods whose cipher takes byte by byte (4 and 5).
  static bool IsStreamCipher(int nMethod);

  // Reading: the header, the key and the prefix. Failures: kind 6 with
  // "Wrong file format", "Truncated data", "Unknown ecryption method",
  // "Wrong encryption parameters, please try to update Glimfora
  // application" (an iteration count of 0 or above 67108864),
  // "PKCS5_PBKDF2_HMAC error", "EVP_BytesToKey error", "EVP_DecryptInit_ex
  // error"; kind 2 with "Wrong password" (no prefix end found). Writing:
  // the header and the prefix; failures: "Unknown ecryption method",
  // "Wrong encryption parameters: iteration count %u outside 1 to
  // 67108864", "TavGenerateRandomBytes error: ...", the key errors,
  // "EVP_EncryptInit_ex error", and the inner stream's write errors.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The next plain byte. The end of the payload: kind 19 ("EVP EndOfFile"
  // for CBC, "End of encrypted stream" for the authenticated methods), once
  // the padding or tag matched; a mismatch is kind 2 and "Wrong password".
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Writing: the random tail (CBC without padding), the cipher's last
  // bytes and the tag (authenticated methods), then the inner stream is
  // closed. Reading: nothing is verified; the inner stream is closed.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // After a read `Open`: the method and iteration count of the header.
  EnTavStreamEncryptionAlgorithm GetMethodRead() const { return m_eMethodRead; }
  uint32_t GetIterationsRead() const { return m_nIterationsRead; }

 private:
  bool OpenRead(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadHeader(unsigned char (&salt)[256], TavTermErr& err, TAV::CStringT<char>& sErr);
  bool OpenWrite(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool StartCipher(int nMethod, bool bNoPadding, bool bEncrypt, const unsigned char* pKey,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WritePrefix(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WriteTail(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SkipPrefix(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool AeadGetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool FillPlain(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckTag(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WriteTag(TavTermErr& err, TAV::CStringT<char>& sErr);

  EnTavStreamEncryptionAlgorithm m_eMethod = TavStreamEnc_AesCbcSha256;  // to write
  bool m_bNoPadding = false;                                             // to write
  uint32_t m_nIterations = 1024;                                         // to write
  uint32_t m_nPrefixBound = 256;
  EnTavStreamEncryptionAlgorithm m_eMethodRead = TavStreamEnc_AesCbcSha256;
  bool m_bNoPaddingRead = false;
  uint32_t m_nIterationsRead = 0;
  uint32_t m_nSaltRead = 0;
  unsigned char m_tagWindow[16] = {};  // the last 16 ciphertext bytes read, a ring
  int m_nRing = 0;                     // the ring's oldest byte
  bool m_bWindowFilled = false;
  int m_nPlain = -1;  // an authenticated byte decrypted, not yet returned; -1: none
};

// Factories. The source holder's stream (open already) moves into the new
// stream and the holder is left empty; on failure the source is deleted
// with the new stream and `pOut` is untouched.

// A container opened for reading; `eMethod` and `nIterations` tell what
// the header said.
bool TavOpenEncryptedStreamRead(TAV::CTavAutoPtr<TavStream>& pSource,
                                const TAV::CStringT<char>& sPassword,
                                TAV::CTavAutoPtr<TavStream>& pOut,
                                EnTavStreamEncryptionAlgorithm& eMethod, uint32_t& nIterations,
                                TavTermErr& err, TAV::CStringT<char>& sErr);
// A container opened for writing: header and prefix are written at once.
// It is complete once `pOut`'s stream is closed (or destroyed).
bool TavOpenEncryptedStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource,
                                 const TAV::CStringT<char>& sPassword,
                                 EnTavStreamEncryptionAlgorithm eMethod, uint32_t nIterations,
                                 bool bNoPadding, TAV::CTavAutoPtr<TavStream>& pOut,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);
// A legacy encrypted stream opened for reading (the salt is read) or
// writing (the salt is written).
bool TavOpenLegacyEncryptedStream(TAV::CTavAutoPtr<TavStream>& pSource,
                                  const TAV::CStringT<char>& sPassword, bool bRead,
                                  TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err,
                                  TAV::CStringT<char>& sErr);
