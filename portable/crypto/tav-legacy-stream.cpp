// tav-legacy-stream.cpp: the legacy password-encrypted stream (salt, then
// AES-256-CBC with PKCS#7 padding), and the CBC read and write steps the
// container reuses.
//
// Decryption goes one ciphertext byte at a time: OpenSSL holds the newest
// complete block back until it knows whether it is the last, so a block
// comes out only when the next one is complete, and the padding is checked
// when the inner stream ends.
#include <openssl/crypto.h>

#include "portable/crypto/tav-encrypted-stream.h"
#include "portable/crypto/tav-random.h"
#include "portable/crypto/tav-stream-exact.h"

namespace {

using CStr = TAV::CStringT<char>;

// EVP_BytesToKey reads exactly 8 bytes of salt, so this size can't change on its own.
constexpr int kSaltLen = 8;
// Part of the stream format: another count gives another key, and existing streams would no longer
// decrypt.
constexpr int kLegacyIterations = 1024;

bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const char* pszMsg) {
  err = eKind;
  sErr = pszMsg;
  return false;
}

// Key (32 bytes) and IV (16 bytes) of the legacy form.
bool LegacyKey(const CStr& sPassword, const unsigned char* pSalt, unsigned char (&key)[32],
               unsigned char (&iv)[16]) {
  // Key and IV need 48 bytes together, so three SHA-1 results of 20 bytes are chained and the last
  // 12 bytes are left over. The return value is the key length, 32 for this cipher, or 0 on
  // failure.
  return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), pSalt,
                        reinterpret_cast<const unsigned char*>(sPassword.GetRawString()),
                        sPassword.GetLength(), kLegacyIterations, key, iv) == 32;
}

}  // namespace

TavEncryptedStream::TavEncryptedStream(const CStr& sPassword) : m_sPassword(sPassword) {}

TavEncryptedStream::~TavEncryptedStream() {
  // Closing a writer here still emits its final block, but any error is lost. Code that must know
  // whether the data was fully written calls Close itself.
  TavTermErr err;
  CStr sErr;
  Close(err, sErr);
}

void TavEncryptedStream::ResetBlocks() {
  m_nBlockFill = 0;
  m_nBlockPos = 0;
  m_bFinal = false;
}

bool TavEncryptedStream::Open(bool bRead, TavTermErr& err, CStr& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  if (m_pInnerStream == nullptr) return Fail(err, sErr, TavTErr_Failure, "no inner stream");
  unsigned char salt[kSaltLen], key[32], iv[16];
  if (bRead) {
    m_bDecryptError = false;
    // The salt comes first in the stream and must be consumed before the key can be derived.
    if (!TavStreamGetExact(*m_pInnerStream, salt, kSaltLen, err, sErr)) return false;
  } else {
    CStr sSaltErr;
    if (!TavGenSalt8(salt, err, sSaltErr)) {
      sErr = "EVP_BytesToKey: TavGenSalt8 error: " + sSaltErr;
      return false;
    }
  }
  EVP_CIPHER_CTX_reset(m_ctx);
  if (!LegacyKey(m_sPassword, salt, key, iv))
    return Fail(err, sErr, TavTErr_Failure, "EVP_BytesToKey error");
  bool bInit = bRead ? EVP_DecryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1
                     : EVP_EncryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1;
  // The cipher context has its own copy by now, so the local ones are wiped before the result is
  // tested, whether or not it succeeded.
  OPENSSL_cleanse(key, sizeof(key));
  OPENSSL_cleanse(iv, sizeof(iv));
  if (!bInit) {
    return Fail(err, sErr, TavTErr_Failure,
                bRead ? "EVP_DecryptInit_ex error" : "EVP_EncryptInit_ex error");
  }
  // The salt is written only after the cipher is ready, so a failed setup puts nothing into the
  // inner stream.
  if (!bRead) {
    for (unsigned char ch : salt) {
      if (!m_pInnerStream->PutChar(ch, err, sErr)) return false;
    }
  }
  ResetBlocks();
  m_bOpen = true;
  return true;
}

bool TavEncryptedStream::CbcGetChar(unsigned char& ch, TavTermErr& err, CStr& sErr) {
  if (TakeLookAhead(ch)) return true;
  if (m_bEof) return Fail(err, sErr, TavTErr_EndOfData, "Unexpected EOF in GetChar");
  // Runs until a step yields plain bytes, since many single-byte updates yield none. If the
  // plaintext length is a multiple of 16, the last block is all padding: the final step yields 0
  // bytes and the next pass reports the end.
  while (m_nBlockPos >= m_nBlockFill) {
    if (m_bFinal) {
      m_bEof = true;
      return Fail(err, sErr, TavTErr_EndOfData, "EVP EndOfFile");
    }
    m_nBlockPos = 0;
    m_nBlockFill = 0;
    unsigned char chIn;
    int nOut = 0;
    if (m_pInnerStream->GetChar(chIn, err, sErr)) {
      if (EVP_DecryptUpdate(m_ctx, m_block, &nOut, &chIn, 1) != 1) {
        // Marks failures of the cipher itself, such as bad padding after a wrong password. Errors
        // of the inner stream leave the flag alone.
        m_bDecryptError = true;
        return Fail(err, sErr, TavTErr_Failure, "EVP_DecryptUpdate error");
      }
    } else {
      // Only a true end of data may lead to the padding check; other inner errors are passed on
      // unchanged.
      if (err != TavTErr_EndOfData) return false;
      if (EVP_DecryptFinal_ex(m_ctx, m_block, &nOut) != 1) {
        m_bDecryptError = true;
        return Fail(err, sErr, TavTErr_Failure, "EVP_DecryptFinal error on last block");
      }
      m_bFinal = true;
    }
    m_nBlockFill = nOut;
  }
  ch = m_block[m_nBlockPos++];
  m_nPos++;
  return true;
}

bool TavEncryptedStream::GetChar(unsigned char& ch, TavTermErr& err, CStr& sErr) {
  return CbcGetChar(ch, err, sErr);
}

bool TavEncryptedStream::PutChar(unsigned char ch, TavTermErr& err, CStr& sErr) {
  unsigned char out[32];
  int nOut = 0;
  // One byte in gives either nothing or a whole block: 15 bytes are held back and the 16th
  // releases 16.
  if (EVP_EncryptUpdate(m_ctx, out, &nOut, &ch, 1) != 1 || nOut > 31) {
    TAV_SOFTASSERT(false);
    return Fail(err, sErr, TavTErr_Failure, "PutChar encryption error");
  }
  for (int i = 0; i < nOut; i++) {
    if (!m_pInnerStream->PutChar(out[i], err, sErr)) return false;
  }
  m_nPos++;
  return true;
}

bool TavEncryptedStream::FinishEncryption(TavTermErr& err, CStr& sErr) {
  unsigned char out[32];
  int nOut = 0;
  // Padding always adds 1 to 16 bytes, so 20 plain bytes become 32 and 32 become 48.
  if (EVP_EncryptFinal_ex(m_ctx, out, &nOut) != 1 || nOut > 16) {
    TAV_SOFTASSERT(false);
    Init();
    return Fail(err, sErr, TavTErr_Failure, "flush encryption error");
  }
  for (int i = 0; i < nOut; i++) {
    if (!m_pInnerStream->PutChar(out[i], err, sErr)) return false;
  }
  return true;
}

bool TavEncryptedStream::Close(TavTermErr& err, CStr& sErr) {
  if (!m_bOpen) return true;
  // The last block must go out before the context is reset, which discards the held bytes, and
  // before the inner stream is closed.
  if (!m_bRead && !FinishEncryption(err, sErr)) return false;
  EVP_CIPHER_CTX_reset(m_ctx);
  bool bOk = m_pInnerStream->Close(err, sErr);
  Init();
  return bOk;
}

bool TavOpenLegacyEncryptedStream(TAV::CTavAutoPtr<TavStream>& pSource, const CStr& sPassword,
                                  bool bRead, TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err,
                                  CStr& sErr) {
  auto* pNew = new TavEncryptedStream(sPassword);
  // The holder deletes the new stream if Open fails. `pOut` is assigned only after success.
  TAV::CTavAutoPtr<TavStream> pHolder(pNew);
  pNew->SetInnerStream(pSource);
  if (!pNew->Open(bRead, err, sErr)) return false;
  pOut = pHolder;
  return true;
}
