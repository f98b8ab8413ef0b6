// tav-encrypted-stream.cpp: the "qzencst1" container.
//
// The CBC methods (0 to 3) reuse the legacy stream's block-by-block steps;
// the authenticated ones (4, 5) keep the last 16 ciphertext bytes in a
// ring: each new byte from the inner stream pushes the oldest one out to be
// decrypted, so that when the inner stream ends the ring holds exactly the
// tag. Their data is thus always 16 bytes behind the inner stream, and one
// byte is decrypted per byte read (the inputs are small: keys and similar
// records).
//
// Key material is 64 bytes: PBKDF2-HMAC with the method's digest (methods
// 1 to 5), or `EVP_BytesToKey` over the first 8 salt bytes (method 0). Keys
// of slow derivations are kept in the process's slow-KDF cache, so a
// container read again under the same password and salt costs no second
// derivation.
#include "portable/crypto/tav-encrypted-stream.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "portable/core/tav-temp-buffer.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-random.h"
#include "portable/crypto/tav-stream-exact.h"

namespace {

using TAV::CStringT;

constexpr char kMagic[] = "qzencst1";
constexpr uint32_t kMaxIterations = 67108864;
constexpr int kTagBytes = 16;
constexpr int kKeyMaterial = 64;
constexpr int kIvOffset = 32;
constexpr uint32_t kMaxPrefixScan = 1048576;
constexpr unsigned char kCheckStart = 0x5A;  // start of the prefix's running check value

bool Fail(TavTermErr& err, CStringT<char>& sErr, TavErrType eKind, const char* pszMsg) {
  err = eKind;
  sErr = pszMsg;
  return false;
}

const EVP_CIPHER* CipherOf(int nMethod) {
  if (nMethod == TavStreamEnc_AesGcmSha512) return EVP_aes_256_gcm();
  if (nMethod == TavStreamEnc_ChaChaPolySha512) return EVP_chacha20_poly1305();
  return EVP_aes_256_cbc();
}

const EVP_MD* DigestOf(int nMethod) {
  if (nMethod <= TavStreamEnc_AesCbcSha1) return EVP_sha1();
  if (nMethod == TavStreamEnc_AesCbcSha256) return EVP_sha256();
  return EVP_sha512();
}

int SaltLengthOf(int nMethod) { return nMethod <= TavStreamEnc_AesCbcSha256 ? 16 : 32; }

bool KnownMethod(int nMethod) {
  return nMethod >= TavStreamEnc_AesCbcBytesToKey && nMethod <= TavStreamEnc_ChaChaPolySha512;
}

// The 64 bytes of key material; `bUseCache` asks the slow-KDF cache first.
bool DeriveKey(int nMethod, const CStringT<char>& sPassword, const unsigned char* pSalt, int nSalt,
               uint32_t nIterations, bool bUseCache, unsigned char (&key)[kKeyMaterial],
               TavTermErr& err, CStringT<char>& sErr) {
  memset(key, 0, sizeof(key));
  const char* pPw = sPassword.GetRawString();
  int nPw = sPassword.GetLength();
  int nIter = static_cast<int>(nIterations);
  if (nMethod == TavStreamEnc_AesCbcBytesToKey) {
    unsigned char salt8[8] = {};
    memcpy(salt8, pSalt, nSalt < 8 ? nSalt : 8);
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt8,
                       reinterpret_cast<const unsigned char*>(pPw), nPw, nIter, key,
                       key + kIvOffset) != 32) {
      return Fail(err, sErr, TavTErr_Failure, "EVP_BytesToKey error");
    }
    return true;
  }
  const EVP_MD* pMd = DigestOf(nMethod);
  if (bUseCache && TavSlowKDFCache_UseKey(pPw, nPw, nIter, pMd, pSalt, nSalt, key, kKeyMaterial)) {
    return true;
  }
  if (PKCS5_PBKDF2_HMAC(pPw, nPw, pSalt, nSalt, nIter, pMd, kKeyMaterial, key) != 1) {
    return Fail(err, sErr, TavTErr_Failure, "PKCS5_PBKDF2_HMAC error");
  }
  TavSlowKDFCache_PutKey(pPw, nPw, nIter, pMd, pSalt, nSalt, key, kKeyMaterial);
  return true;
}

}  // namespace

bool TavEncryptedStreamEx::IsAEADCipher(int nMethod) {
  return nMethod == TavStreamEnc_AesGcmSha512 || nMethod == TavStreamEnc_ChaChaPolySha512;
}

bool TavEncryptedStreamEx::IsStreamCipher(int nMethod) { return IsAEADCipher(nMethod); }

TavEncryptedStreamEx::TavEncryptedStreamEx(const CStringT<char>& sPassword)
    : TavEncryptedStream(sPassword) {}

TavEncryptedStreamEx::TavEncryptedStreamEx(const CStringT<char>& sPassword,
                                           EnTavStreamEncryptionAlgorithm eMethod,
                                           uint32_t nIterations, bool bNoPadding)
    : TavEncryptedStream(sPassword),
      m_eMethod(eMethod),
      m_bNoPadding(bNoPadding),
      m_nIterations(nIterations) {}

TavEncryptedStreamEx::~TavEncryptedStreamEx() {
  TavTermErr err;
  CStringT<char> sErr;
  Close(err, sErr);
}

bool TavEncryptedStreamEx::Open(bool bRead, TavTermErr& err, CStringT<char>& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  if (m_pInnerStream == nullptr) return Fail(err, sErr, TavTErr_Failure, "no inner stream");
  m_bWindowFilled = false;
  m_nPlain = -1;
  m_nRing = 0;
  ResetBlocks();
  return bRead ? OpenRead(err, sErr) : OpenWrite(err, sErr);
}

bool TavEncryptedStreamEx::ReadHeader(unsigned char (&salt)[256], TavTermErr& err,
                                      CStringT<char>& sErr) {
  TavStream& in = *m_pInnerStream;
  unsigned char b[8];
  if (!TavStreamGetExact(in, b, 8, err, sErr)) return false;
  if (memcmp(b, kMagic, 8) != 0) return Fail(err, sErr, TavTErr_Failure, "Wrong file format");
  unsigned char nOptions, nMethod, nSalt;
  if (!TavStreamGetExact(in, nOptions, err, sErr) || !TavStreamGetExact(in, nMethod, err, sErr)) {
    return false;
  }
  if (!KnownMethod(nMethod)) return Fail(err, sErr, TavTErr_Failure, "Unknown ecryption method");
  if (!TavStreamGetExact(in, b, 4, err, sErr)) return false;
  uint32_t nIter = tav_peek_num_LE<uint32_t>(b, 4);
  if (nIter == 0 || nIter > kMaxIterations) {
    return Fail(err, sErr, TavTErr_Failure,
                "Wrong encryption parameters, please try to update Glimfora application");
  }
  memset(salt, 0, sizeof(salt));
  if (!TavStreamGetExact(in, nSalt, err, sErr) || !TavStreamGetExact(in, salt, nSalt, err, sErr)) {
    return false;
  }
  m_bNoPaddingRead = false;
  if (nOptions != 0) {
    if (!TavStreamGetExact(in, b[0], err, sErr)) return false;
    m_bNoPaddingRead = (b[0] & 1) != 0;
    if (!TavStreamSkipExact(in, nOptions - 1u, err, sErr)) return false;
  }
  m_eMethodRead = static_cast<EnTavStreamEncryptionAlgorithm>(nMethod);
  m_nIterationsRead = nIter;
  m_nSaltRead = nSalt;
  return true;
}

bool TavEncryptedStreamEx::StartCipher(int nMethod, bool bNoPadding, bool bEncrypt,
                                       const unsigned char* pKey, TavTermErr& err,
                                       CStringT<char>& sErr) {
  EVP_CIPHER_CTX_reset(m_ctx);
  const EVP_CIPHER* pCipher = CipherOf(nMethod);
  bool bInit = bEncrypt ? EVP_EncryptInit_ex(m_ctx, pCipher, nullptr, pKey, pKey + kIvOffset) == 1
                        : EVP_DecryptInit_ex(m_ctx, pCipher, nullptr, pKey, pKey + kIvOffset) == 1;
  if (!bInit) {
    EVP_CIPHER_CTX_reset(m_ctx);
    return Fail(err, sErr, TavTErr_Failure,
                bEncrypt ? "EVP_EncryptInit_ex error" : "EVP_DecryptInit_ex error");
  }
  if (!IsAEADCipher(nMethod) && bNoPadding) EVP_CIPHER_CTX_set_padding(m_ctx, 0);
  return true;
}

bool TavEncryptedStreamEx::OpenRead(TavTermErr& err, CStringT<char>& sErr) {
  m_bDecryptError = false;
  unsigned char salt[256];
  if (!ReadHeader(salt, err, sErr)) return false;
  unsigned char key[kKeyMaterial];
  bool bOk = DeriveKey(m_eMethodRead, m_sPassword, salt, static_cast<int>(m_nSaltRead),
                       m_nIterationsRead, true, key, err, sErr) &&
             StartCipher(m_eMethodRead, m_bNoPaddingRead, false, key, err, sErr);
  OPENSSL_cleanse(key, sizeof(key));
  if (!bOk) return false;
  m_bOpen = true;
  if (SkipPrefix(err, sErr)) return true;
  EVP_CIPHER_CTX_reset(m_ctx);
  m_bOpen = false;
  return false;
}

bool TavEncryptedStreamEx::SkipPrefix(TavTermErr& err, CStringT<char>& sErr) {
  unsigned char nRunning = kCheckStart;
  for (uint32_t n = 0; n < kMaxPrefixScan; n++) {
    unsigned char ch;
    if (!GetChar(ch, err, sErr)) {
      if (err == TavTErr_EndOfData) return Fail(err, sErr, TavTErr_Refused, "Wrong password");
      return false;
    }
    if (ch == nRunning) return true;
    nRunning ^= ch;
  }
  return Fail(err, sErr, TavTErr_Refused, "Wrong password");
}

bool TavEncryptedStreamEx::OpenWrite(TavTermErr& err, CStringT<char>& sErr) {
  if (!KnownMethod(m_eMethod)) {
    TAV_SOFTASSERT(KnownMethod(m_eMethod));
    return Fail(err, sErr, TavTErr_Failure, "Unknown ecryption method");
  }
  // A count the readers refuse would make a container nobody can open.
  if (m_nIterations == 0 || m_nIterations > kMaxIterations) {
    err = TavTErr_Failure;
    sErr.Format("Wrong encryption parameters: iteration count %u outside 1 to %u", m_nIterations,
                kMaxIterations);
    return false;
  }
  const int nSalt = SaltLengthOf(m_eMethod);
  unsigned char salt[32];
  if (!TavGenerateRandomBytes(salt, nSalt, err, sErr)) {
    sErr.Insert(0, "TavGenerateRandomBytes error: ");
    return false;
  }
  unsigned char key[kKeyMaterial];
  if (!DeriveKey(m_eMethod, m_sPassword, salt, nSalt, m_nIterations, false, key, err, sErr)) {
    return false;
  }
  unsigned char header[8 + 2 + 4 + 1 + 32 + 1];
  int n = 0;
  memcpy(header, kMagic, 8);
  n = 8;
  header[n++] = m_bNoPadding ? 1 : 0;
  header[n++] = static_cast<unsigned char>(m_eMethod);
  tav_poke_num_LE(header + n, 4, m_nIterations);
  n += 4;
  header[n++] = static_cast<unsigned char>(nSalt);
  memcpy(header + n, salt, static_cast<size_t>(nSalt));
  n += nSalt;
  if (m_bNoPadding) header[n++] = 1;
  bool bOk = m_pInnerStream->PutBytes(header, static_cast<unsigned int>(n), err, sErr) &&
             StartCipher(m_eMethod, m_bNoPadding, true, key, err, sErr);
  OPENSSL_cleanse(key, sizeof(key));
  if (!bOk) return false;
  m_bOpen = true;
  if (WritePrefix(err, sErr)) return true;
  m_bOpen = false;
  return false;
}

bool TavEncryptedStreamEx::WritePrefix(TavTermErr& err, CStringT<char>& sErr) {
  // The prefix needs no strength, only the rule that no byte equals the
  // running value at its place.
  uint32_t nLength = 32 + static_cast<uint32_t>(rand()) % (m_nPrefixBound - 32);
  unsigned char nRunning = kCheckStart;
  for (uint32_t i = 0; i < nLength; i++) {
    unsigned char ch = static_cast<unsigned char>(rand() & 0xFF);
    if (ch == nRunning) ch = static_cast<unsigned char>(rand() & 0xFF);
    if (ch == nRunning) ch = static_cast<unsigned char>(ch + 1);
    if (!PutChar(ch, err, sErr)) return false;
    nRunning ^= ch;
  }
  return PutChar(nRunning, err, sErr);
}

bool TavEncryptedStreamEx::GetChar(unsigned char& ch, TavTermErr& err, CStringT<char>& sErr) {
  if (IsAEADCipher(m_eMethodRead)) return AeadGetChar(ch, err, sErr);
  if (CbcGetChar(ch, err, sErr)) return true;
  if (m_bDecryptError) return Fail(err, sErr, TavTErr_Refused, "Wrong password");
  return false;
}

bool TavEncryptedStreamEx::AeadGetChar(unsigned char& ch, TavTermErr& err, CStringT<char>& sErr) {
  if (TakeLookAhead(ch)) return true;
  if (m_bEof) return Fail(err, sErr, TavTErr_EndOfData, "Unexpected EOF in GetChar");
  if (m_nPlain < 0 && !FillPlain(err, sErr)) return false;
  ch = static_cast<unsigned char>(m_nPlain);
  m_nPlain = -1;
  m_nPos++;
  return true;
}

bool TavEncryptedStreamEx::FillPlain(TavTermErr& err, CStringT<char>& sErr) {
  if (m_bFinal) {
    m_bEof = true;
    return Fail(err, sErr, TavTErr_EndOfData, "End of encrypted stream");
  }
  TavStream& in = *m_pInnerStream;
  if (!m_bWindowFilled) {
    if (!TavStreamGetExact(in, m_tagWindow, kTagBytes, err, sErr)) return false;
    m_bWindowFilled = true;
    m_nRing = 0;
  }
  unsigned char chNew;
  if (!in.GetChar(chNew, err, sErr)) {
    if (err != TavTErr_EndOfData) return false;
    return CheckTag(err, sErr);
  }
  unsigned char chPlain;
  int nOut = 0;
  if (EVP_DecryptUpdate(m_ctx, &chPlain, &nOut, &m_tagWindow[m_nRing], 1) != 1 || nOut != 1) {
    return Fail(err, sErr, TavTErr_Failure, "EVP_DecryptUpdate error");
  }
  m_tagWindow[m_nRing] = chNew;
  m_nRing = (m_nRing + 1) % kTagBytes;
  m_nPlain = chPlain;
  return true;
}

bool TavEncryptedStreamEx::CheckTag(TavTermErr& err, CStringT<char>& sErr) {
  unsigned char tag[kTagBytes];
  for (int i = 0; i < kTagBytes; i++) tag[i] = m_tagWindow[(m_nRing + i) % kTagBytes];
  if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag) != 1) {
    return Fail(err, sErr, TavTErr_Failure, "EVP_CIPHER_CTX_ctrl(EVP_CTRL_GCM_SET_TAG) error");
  }
  unsigned char out[32];
  int nOut = 0;
  if (EVP_DecryptFinal_ex(m_ctx, out, &nOut) != 1) {
    return Fail(err, sErr, TavTErr_Refused, "Wrong password");
  }
  m_bFinal = true;
  m_bEof = true;
  return Fail(err, sErr, TavTErr_EndOfData, "End of encrypted stream");
}

bool TavEncryptedStreamEx::WriteTail(TavTermErr& err, CStringT<char>& sErr) {
  int nBlock = EVP_CIPHER_CTX_block_size(m_ctx);
  if (nBlock <= 1) return true;
  uint64_t nPlain = m_nPos;
  uint64_t nExtra = 32 + static_cast<uint32_t>(rand()) % (m_nPrefixBound - 32);
  uint64_t nTotal = (nPlain + nExtra + nBlock - 1) / nBlock * nBlock;
  unsigned nTail = static_cast<unsigned>(nTotal - nPlain);
  TAV::CTempBuffer<unsigned char, 2048> tail;
  unsigned char* p = tail.Allocate(nTail);
  if (!TavGenerateRandomBytes(p, static_cast<int>(nTail), err, sErr)) {
    sErr.Insert(0, "TavGenerateRandomBytes error: ");
    return false;
  }
  return PutBytes(p, nTail, err, sErr);
}

bool TavEncryptedStreamEx::WriteTag(TavTermErr& err, CStringT<char>& sErr) {
  unsigned char tag[kTagBytes];
  if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_GET_TAG, kTagBytes, tag) != 1) {
    Init();
    return Fail(err, sErr, TavTErr_Failure, "EVP_CIPHER_CTX_ctrl(EVP_CTRL_GCM_GET_TAG) error");
  }
  if (!m_pInnerStream->PutBytes(tag, kTagBytes, err, sErr)) {
    sErr.Insert(0, "failed to put AEAD tag: ");
    Init();
    return false;
  }
  return true;
}

bool TavEncryptedStreamEx::Close(TavTermErr& err, CStringT<char>& sErr) {
  if (!m_bOpen) return true;
  if (!m_bRead) {
    bool bAead = IsAEADCipher(m_eMethod);
    if (!bAead && m_bNoPadding && !WriteTail(err, sErr)) return false;
    if (!FinishEncryption(err, sErr)) return false;
    if (bAead && !WriteTag(err, sErr)) return false;
  }
  EVP_CIPHER_CTX_reset(m_ctx);
  bool bOk = m_pInnerStream->Close(err, sErr);
  Init();
  return bOk;
}

namespace {

bool OpenWrapped(TAV::CTavAutoPtr<TavStream>& pSource, TavEncryptedStreamEx* pNew, bool bRead,
                 TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStringT<char>& sErr) {
  TAV::CTavAutoPtr<TavStream> pHolder(pNew);
  pNew->SetInnerStream(pSource);
  if (!pNew->Open(bRead, err, sErr)) return false;
  pOut = pHolder;
  return true;
}

}  // namespace

bool TavOpenEncryptedStreamRead(TAV::CTavAutoPtr<TavStream>& pSource,
                                const CStringT<char>& sPassword, TAV::CTavAutoPtr<TavStream>& pOut,
                                EnTavStreamEncryptionAlgorithm& eMethod, uint32_t& nIterations,
                                TavTermErr& err, CStringT<char>& sErr) {
  auto* pNew = new TavEncryptedStreamEx(sPassword);
  if (!OpenWrapped(pSource, pNew, true, pOut, err, sErr)) return false;
  eMethod = pNew->GetMethodRead();
  nIterations = pNew->GetIterationsRead();
  return true;
}

bool TavOpenEncryptedStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource,
                                 const CStringT<char>& sPassword,
                                 EnTavStreamEncryptionAlgorithm eMethod, uint32_t nIterations,
                                 bool bNoPadding, TAV::CTavAutoPtr<TavStream>& pOut,
                                 TavTermErr& err, CStringT<char>& sErr) {
  auto* pNew = new TavEncryptedStreamEx(sPassword, eMethod, nIterations, bNoPadding);
  return OpenWrapped(pSource, pNew, false, pOut, err, sErr);
}
