// tav-encrypted-stream.h: the password-encrypted stream container
// ("qzencst1"), a stream that encrypts what is written to it into an inner
// stream and decrypts what it reads from one. The account record keeps its
// private key in such a container (AES-256-GCM, 40000 iterations).
//
// Stored form, all in the inner stream:
//   "qzencst1"                   8-byte magic
//   option count E               1 byte (1 when the no-padding option is set)
//   method M                     1 byte (`EnTavStreamEncryptionAlgorithm`)
//   iteration count              4 bytes, little-endian; readers take 1 to 67108864
//   salt length S, salt          1 + S bytes (32 for the authenticated methods)
//   option bytes                 E bytes; bit 0 of the first: no padding
//   ciphertext                   of: a random prefix of 32 to 255 bytes, a check
//                                byte, the payload
//   tag                          16 bytes (authenticated methods)
// Key material: 64 bytes of PBKDF2-HMAC with the method's digest over the
// password's bytes, the salt and the iteration count; the key is bytes 0 to
// 31 and the initialisation vector starts at byte 32 (the cipher's 12
// bytes). The prefix hides where the payload starts: a running check value
// starts at a fixed byte, no prefix byte equals it at its place, it becomes
// its exclusive or with each prefix byte, and the first byte equal to it is
// the check byte that ends the prefix.
//
// Methods built: 4 (AES-256-GCM, PBKDF2-SHA-512) and 5 (ChaCha20-Poly1305,
// PBKDF2-SHA-512), the authenticated ones. The AES-CBC methods 0 to 3 are
// refused with "encryption method %d not supported yet" on both sides.
//
// Reading an authenticated container returns every payload byte before the
// tag at its end is checked: the end of the data (kind 19, "End of
// encrypted stream") is reported only after the tag matched, and a wrong
// password or changed data gives kind 2 and "Wrong password" there (or at
// `Open`, when the prefix cannot be found). A caller that must not act on
// unauthenticated data reads to the end before using it.
//
// Thread-safety: a stream is used by one thread at a time.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-obj-ptr.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/streams/tav-stream.h"

enum EnTavStreamEncryptionAlgorithm : int32_t {
  TavStreamEnc_AesCbcBytesToKey = 0,  // not built
  TavStreamEnc_AesCbcSha1 = 1,        // not built
  TavStreamEnc_AesCbcSha256 = 2,      // not built
  TavStreamEnc_AesCbcSha512 = 3,      // not built
  TavStreamEnc_AesGcmSha512 = 4,
  TavStreamEnc_ChaChaPolySha512 = 5,
};

class TavEncryptedStreamEx : public TavStream {
 public:
  // For reading: the method and iteration count come from the header.
  explicit TavEncryptedStreamEx(const TAV::CStringT<char>& sPassword);
  // For writing with the method, iteration count and no-padding option.
  TavEncryptedStreamEx(const TAV::CStringT<char>& sPassword, EnTavStreamEncryptionAlgorithm eMethod,
                       uint32_t nIterations, bool bNoPadding);
  // Closes (completing a written container); a failure is lost, so writers
  // call `Close` themselves.
  ~TavEncryptedStreamEx() override;

  // Takes the inner stream, which must be open (for reading or writing as
  // this stream will be). Call before `Open`.
  void SetInnerStream(TAV::CTavAutoPtr<TavStream>& pInner) { m_pInnerStream = pInner; }

  // Reading: the header, the key and the prefix (see the file comment).
  // Failures: kind 6 with "Wrong file format", "Truncated data", "Unknown
  // ecryption method", "encryption method %d not supported yet", "Wrong
  // encryption parameters, please try to update Glimfora application" (an
  // iteration count of 0 or above 67108864), "PKCS5_PBKDF2_HMAC error",
  // "EVP_DecryptInit_ex error"; kind 2 with "Wrong password". Writing: the
  // header and the prefix; failures: "Unknown ecryption method", the not
  // supported text, "TavGenerateRandomBytes error: ...", the key errors,
  // "EVP_EncryptInit_ex error", and the inner stream's write errors.
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Encrypts one byte into the inner stream; "PutChar encryption error".
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Writing: the tag, then the inner stream is closed. Reading: nothing is
  // verified; the inner stream is closed.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // After a read `Open`: the method and iteration count of the header.
  EnTavStreamEncryptionAlgorithm GetMethodRead() const { return m_eMethodRead; }
  uint32_t GetIterationsRead() const { return m_nIterationsRead; }

 private:
  bool OpenRead(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadHeader(TAV::CTavArray<unsigned char>& arrSalt, TavTermErr& err,
                  TAV::CStringT<char>& sErr);
  bool OpenWrite(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WritePrefix(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SkipPrefix(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool FillPlain(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CheckTag(TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sPassword;
  EnTavStreamEncryptionAlgorithm m_eMethod = TavStreamEnc_AesGcmSha512;  // to write
  uint32_t m_nIterations = 1024;                                         // to write
  bool m_bNoPadding = false;                                             // to write
  EnTavStreamEncryptionAlgorithm m_eMethodRead = TavStreamEnc_AesGcmSha512;
  uint32_t m_nIterationsRead = 0;
  TavAutoObjPtr<EVP_CIPHER_CTX, &EVP_CIPHER_CTX_new, &EVP_CIPHER_CTX_free> m_ctx;
  unsigned char m_tagWindow[16] = {};  // the last 16 ciphertext bytes read, a ring
  int m_nRing = 0;                     // the ring's oldest byte
  bool m_bWindowFilled = false;
  bool m_bFinal = false;  // the tag has been checked
  int m_nPlain = -1;      // a decrypted byte not yet returned; -1: none
};

// Wraps the open stream of `pSource` (which moves into the new stream; on
// failure it is deleted with it) in a container opened for reading; on
// success `pOut` holds it and `eMethod` and `nIterations` tell what the
// header said. Failures are those of `Open`; `pOut` stays empty.
bool TavOpenEncryptedStreamRead(TAV::CTavAutoPtr<TavStream>& pSource,
                                const TAV::CStringT<char>& sPassword,
                                TAV::CTavAutoPtr<TavStream>& pOut,
                                EnTavStreamEncryptionAlgorithm& eMethod, uint32_t& nIterations,
                                TavTermErr& err, TAV::CStringT<char>& sErr);
// The same for writing: header and prefix are written at once. The
// container is complete once `pOut`'s stream is closed (or released).
bool TavOpenEncryptedStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource,
                                 const TAV::CStringT<char>& sPassword,
                                 EnTavStreamEncryptionAlgorithm eMethod, uint32_t nIterations,
                                 bool bNoPadding, TAV::CTavAutoPtr<TavStream>& pOut,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);
