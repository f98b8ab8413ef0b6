// tav-encrypted-stream.cpp: the "qzencst1" container, authenticated methods.
//
// Reading keeps the last 16 ciphertext bytes in a ring: each new byte from
// the inner stream pushes the oldest one out to be decrypted, so that when
// the inner stream ends the ring holds exactly the tag. The data is thus
// always 16 bytes behind the inner stream, and one byte is decrypted per
// byte read (the inputs are small: keys and similar records).
#include "portable/crypto/tav-encrypted-stream.h"

#include <openssl/crypto.h>

#include <cstdlib>

#include "portable/crypto/tav-random.h"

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

bool IsAead(int nMethod) {
  return nMethod == TavStreamEnc_AesGcmSha512 || nMethod == TavStreamEnc_ChaChaPolySha512;
}

const EVP_CIPHER* CipherOf(int nMethod) {
  return nMethod == TavStreamEnc_AesGcmSha512 ? EVP_aes_256_gcm() : EVP_chacha20_poly1305();
}

// Refuses the methods that are not built here and the unknown ones.
bool CheckMethod(int nMethod, TavTermErr& err, CStringT<char>& sErr) {
  if (nMethod < 0 || nMethod > TavStreamEnc_ChaChaPolySha512) {
    return Fail(err, sErr, TavTErr_Failure, "Unknown ecryption method");
  }
  if (!IsAead(nMethod)) {
    err = TavTErr_Failure;
    sErr.Format("encryption method %d not supported yet", nMethod);
    return false;
  }
  return true;
}

// One byte of the inner stream; its end is "Truncated data".
bool GetExact(TavStream& inner, unsigned char& ch, TavTermErr& err, CStringT<char>& sErr) {
  if (inner.GetChar(ch, err, sErr)) return true;
  if (err == TavTErr_EndOfData) return Fail(err, sErr, TavTErr_Failure, "Truncated data");
  return false;
}

bool DeriveKey(const CStringT<char>& sPassword, const TAV::CTavArray<unsigned char>& arrSalt,
               uint32_t nIterations, unsigned char (&key)[kKeyMaterial], TavTermErr& err,
               CStringT<char>& sErr) {
  if (PKCS5_PBKDF2_HMAC(sPassword.GetRawString(), sPassword.GetLength(), arrSalt.GetData(),
                        static_cast<int>(arrSalt.GetCount()), static_cast<int>(nIterations),
                        EVP_sha512(), kKeyMaterial, key) != 1) {
    return Fail(err, sErr, TavTErr_Failure, "PKCS5_PBKDF2_HMAC error");
  }
  return true;
}

}  // namespace

TavEncryptedStreamEx::TavEncryptedStreamEx(const CStringT<char>& sPassword)
    : m_sPassword(sPassword) {}

TavEncryptedStreamEx::TavEncryptedStreamEx(const CStringT<char>& sPassword,
                                           EnTavStreamEncryptionAlgorithm eMethod,
                                           uint32_t nIterations, bool bNoPadding)
    : m_sPassword(sPassword),
      m_eMethod(eMethod),
      m_nIterations(nIterations),
      m_bNoPadding(bNoPadding) {}

TavEncryptedStreamEx::~TavEncryptedStreamEx() {
  TavTermErr err;
  CStringT<char> sErr;
  Close(err, sErr);
}

bool TavEncryptedStreamEx::Open(bool bRead, TavTermErr& err, CStringT<char>& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  if (m_pInnerStream == nullptr) return Fail(err, sErr, TavTErr_Failure, "no inner stream");
  m_bWindowFilled = false;
  m_bFinal = false;
  m_nPlain = -1;
  m_nRing = 0;
  return bRead ? OpenRead(err, sErr) : OpenWrite(err, sErr);
}

bool TavEncryptedStreamEx::ReadHeader(TAV::CTavArray<unsigned char>& arrSalt, TavTermErr& err,
                                      CStringT<char>& sErr) {
  TavStream& in = *m_pInnerStream;
  unsigned char b[4];
  for (int i = 0; i < 8; i++) {
    if (!GetExact(in, b[0], err, sErr)) return false;
    if (b[0] != static_cast<unsigned char>(kMagic[i])) {
      return Fail(err, sErr, TavTErr_Failure, "Wrong file format");
    }
  }
  unsigned char nOptions, nMethod, nSalt;
  if (!GetExact(in, nOptions, err, sErr) || !GetExact(in, nMethod, err, sErr)) return false;
  if (!CheckMethod(nMethod, err, sErr)) return false;
  for (int i = 0; i < 4; i++) {
    if (!GetExact(in, b[i], err, sErr)) return false;
  }
  uint32_t nIter = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  if (nIter == 0 || nIter > kMaxIterations) {
    return Fail(err, sErr, TavTErr_Failure,
                "Wrong encryption parameters, please try to update Glimfora application");
  }
  if (!GetExact(in, nSalt, err, sErr)) return false;
  arrSalt.SetCount(nSalt);
  for (int i = 0; i < nSalt; i++) {
    if (!GetExact(in, arrSalt[i], err, sErr)) return false;
  }
  // Option bytes: the no-padding bit concerns the CBC methods only.
  for (int i = 0; i < nOptions; i++) {
    if (!GetExact(in, b[0], err, sErr)) return false;
  }
  m_eMethodRead = static_cast<EnTavStreamEncryptionAlgorithm>(nMethod);
  m_nIterationsRead = nIter;
  return true;
}

bool TavEncryptedStreamEx::OpenRead(TavTermErr& err, CStringT<char>& sErr) {
  TAV::CTavArray<unsigned char> arrSalt;
  if (!ReadHeader(arrSalt, err, sErr)) return false;
  unsigned char key[kKeyMaterial];
  if (!DeriveKey(m_sPassword, arrSalt, m_nIterationsRead, key, err, sErr)) return false;
  EVP_CIPHER_CTX_reset(m_ctx);
  bool bInit =
      EVP_DecryptInit_ex(m_ctx, CipherOf(m_eMethodRead), nullptr, key, key + kIvOffset) == 1;
  OPENSSL_cleanse(key, sizeof(key));
  if (!bInit) return Fail(err, sErr, TavTErr_Failure, "EVP_DecryptInit_ex error");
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
  if (!CheckMethod(m_eMethod, err, sErr)) return false;
  TAV::CTavArray<unsigned char> arrSalt;
  arrSalt.SetCount(32);
  if (!TavGenerateRandomBytes(arrSalt.GetData(), 32, err, sErr)) {
    sErr.Insert(0, "TavGenerateRandomBytes error: ");
    return false;
  }
  unsigned char key[kKeyMaterial];
  if (!DeriveKey(m_sPassword, arrSalt, m_nIterations, key, err, sErr)) return false;
  unsigned char header[8 + 2 + 4 + 1 + 32 + 1];
  int n = 0;
  for (int i = 0; i < 8; i++) header[n++] = static_cast<unsigned char>(kMagic[i]);
  header[n++] = m_bNoPadding ? 1 : 0;
  header[n++] = static_cast<unsigned char>(m_eMethod);
  for (int i = 0; i < 4; i++) header[n++] = static_cast<unsigned char>(m_nIterations >> (8 * i));
  header[n++] = 32;
  for (int i = 0; i < 32; i++) header[n++] = arrSalt[i];
  if (m_bNoPadding) header[n++] = 1;
  EVP_CIPHER_CTX_reset(m_ctx);
  bool bInit = EVP_EncryptInit_ex(m_ctx, CipherOf(m_eMethod), nullptr, key, key + kIvOffset) == 1;
  OPENSSL_cleanse(key, sizeof(key));
  if (!m_pInnerStream->PutBytes(header, static_cast<unsigned int>(n), err, sErr)) return false;
  if (!bInit) return Fail(err, sErr, TavTErr_Failure, "EVP_EncryptInit_ex error");
  m_bOpen = true;
  if (WritePrefix(err, sErr)) return true;
  m_bOpen = false;
  return false;
}

bool TavEncryptedStreamEx::WritePrefix(TavTermErr& err, CStringT<char>& sErr) {
  // The prefix needs no strength, only the rule that no byte equals the
  // running value at its place.
  int nLength = 32 + rand() % 224;
  unsigned char nRunning = kCheckStart;
  for (int i = 0; i < nLength; i++) {
    unsigned char ch = static_cast<unsigned char>(rand() & 0xFF);
    if (ch == nRunning) ch = static_cast<unsigned char>(rand() & 0xFF);
    if (ch == nRunning) ch = static_cast<unsigned char>(ch + 1);
    if (!PutChar(ch, err, sErr)) return false;
    nRunning ^= ch;
  }
  return PutChar(nRunning, err, sErr);
}

bool TavEncryptedStreamEx::PutChar(unsigned char ch, TavTermErr& err, CStringT<char>& sErr) {
  unsigned char out[32];
  int nOut = 0;
  if (EVP_EncryptUpdate(m_ctx, out, &nOut, &ch, 1) != 1 || nOut > 1) {
    return Fail(err, sErr, TavTErr_Failure, "PutChar encryption error");
  }
  if (nOut == 1 && !m_pInnerStream->PutChar(out[0], err, sErr)) return false;
  m_nPos++;
  return true;
}

bool TavEncryptedStreamEx::GetChar(unsigned char& ch, TavTermErr& err, CStringT<char>& sErr) {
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
    for (int i = 0; i < kTagBytes; i++) {
      if (!GetExact(in, m_tagWindow[i], err, sErr)) return false;
    }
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

bool TavEncryptedStreamEx::Close(TavTermErr& err, CStringT<char>& sErr) {
  if (!m_bOpen) return true;
  if (!m_bRead) {
    unsigned char out[32], tag[kTagBytes];
    int nOut = 0;
    if (EVP_EncryptFinal_ex(m_ctx, out, &nOut) != 1 || nOut != 0) {
      Init();
      return Fail(err, sErr, TavTErr_Failure, "flush encryption error");
    }
    if (EVP_CIPHER_CTX_ctrl(m_ctx, EVP_CTRL_AEAD_GET_TAG, kTagBytes, tag) != 1) {
      Init();
      return Fail(err, sErr, TavTErr_Failure, "EVP_CIPHER_CTX_ctrl(EVP_CTRL_GCM_GET_TAG) error");
    }
    if (!m_pInnerStream->PutBytes(tag, kTagBytes, err, sErr)) {
      sErr.Insert(0, "failed to put AEAD tag: ");
      Init();
      return false;
    }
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
