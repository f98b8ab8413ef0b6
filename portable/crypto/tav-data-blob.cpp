// tav-data-blob.cpp: the writers of the data encryption blob (both
// versions), the text form's encryption, the shared key derivations, the
// parameters of the password string encryption and the base-128 numbers
// (tav-data-blob.h).
//
// A writer builds the blob in the output string's own buffer, sized up
// front to the largest blob the data can give, and cuts it to the bytes
// written. Key material lives in a `KeyIV` that is cleansed on every path.
#include "portable/crypto/tav-data-blob.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-data-blob-internal.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-kdf.h"
#include "portable/crypto/tav-password.h"
#include "portable/crypto/tav-random.h"

namespace tav_data_blob {

// A plain memset on an object about to go may be dropped by the compiler; OPENSSL_cleanse is not.
KeyIV::~KeyIV() { OPENSSL_cleanse(ab, sizeof(ab)); }

namespace {

// Derives nOut bytes into the start of k.ab. The callers ask for 64 or 44, and nOut must not
// exceed the 64 bytes that k.ab holds.
bool Pbkdf2(const TAV::CStringT<char>& sPassword, const unsigned char* pSalt, int nSalt,
            const char* pszDigest, int nIterations, int nOut, KeyIV& k, TavTermErr& err,
            TAV::CStringT<char>& sErr) {
  TAV::CTavArray<unsigned char> arrSalt, arrOut;
  if (!arrSalt.SetCount(static_cast<size_t>(nSalt))) TAV::ThrowMemoryException();
  if (nSalt > 0) memcpy(arrSalt.GetData(), pSalt, static_cast<size_t>(nSalt));
  // The count set here is the only way TavPBKDF2 learns how many bytes are wanted, so it must be
  // set before the call.
  if (!arrOut.SetCount(static_cast<size_t>(nOut))) TAV::ThrowMemoryException();
  TAV::CStringT<char> sIgnored;
  const bool bOk = TavPBKDF2(sPassword, sPassword.GetLength(), pszDigest, arrSalt, nIterations,
                             arrOut, err, sIgnored);
  if (bOk) memcpy(k.ab, arrOut.GetData(), static_cast<size_t>(nOut));
  // Runs on success and failure alike, since the array is a second copy of the key material and
  // would otherwise be released with it.
  OPENSSL_cleanse(arrOut.GetData(), arrOut.GetCount());
  if (!bOk) {
    // Replaces whatever the derivation reported, so callers see one kind and one text for every
    // PBKDF2 failure.
    err = TavTErr_Failure;
    sErr = "PBKDF2 failed";
  }
  return bOk;
}

}  // namespace

bool DeriveV1(const TAV::CStringT<char>& sPassword, const unsigned char* pSalt8, bool bPBKDF2,
              int nIterations, KeyIV& k, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (bPBKDF2) return Pbkdf2(sPassword, pSalt8, kV1SaltSize, "sha1", nIterations, 64, k, err, sErr);
  const unsigned char* pPw =
      reinterpret_cast<const unsigned char*>(static_cast<const char*>(sPassword));
  // The result is the key length, 32 for AES-256, so any other value is a failure. The key goes to
  // the start of k.ab and the IV to offset 32, where KeyIV::IV() looks for it and where the PBKDF2
  // branch also puts it.
  if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), pSalt8, pPw, sPassword.GetLength(), nIterations,
                     k.ab, k.ab + 32) != 32) {
    err = TavTErr_Failure;
    sErr = "key derivation failed";
    return false;
  }
  return true;
}

bool DeriveV2(const TAV::CStringT<char>& sPassword, const unsigned char* pSalt, int nSalt,
              int nIterations, KeyIV& k, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // The 44 bytes fill the key and the 12-byte IV; the rest of k.ab stays unset and must not be
  // read.
  return Pbkdf2(sPassword, pSalt, nSalt, "sha512", nIterations, kV2KeyIVSize, k, err, sErr);
}

}  // namespace tav_data_blob

using namespace tav_data_blob;

namespace {

using CStr = TAV::CStringT<char>;

// A writer's precondition or a library failure: the fatal assertion, and
// no blob when the program goes on.
void WriterFails(CStr& sOut) {
  TAV_ASSERT_EX(false, 0, "FALSE", 1);
  sOut.Empty();
}

// The first 8 bytes of the SHA-1 of the data.
bool Sha1Prefix(const void* pData, uint64_t nLength, unsigned char* pOut8) {
  TavAutoObjPtr<EVP_MD_CTX, &EVP_MD_CTX_new, &EVP_MD_CTX_free> ctx;
  unsigned char abMd[EVP_MAX_MD_SIZE];
  unsigned int nMd = 0;
  // The update is skipped for empty data, whose pointer may be null; the digest is then that of
  // zero bytes.
  if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr) != 1 ||
      (nLength > 0 && EVP_DigestUpdate(ctx, pData, static_cast<size_t>(nLength)) != 1) ||
      EVP_DigestFinal_ex(ctx, abMd, &nMd) != 1 || nMd < kV1DigestPrefix) {
    return false;
  }
  memcpy(pOut8, abMd, kV1DigestPrefix);
  return true;
}

// Encrypts `n` bytes onto `pOut + nPos`, advancing `nPos`.
bool EncryptPart(EVP_CIPHER_CTX* ctx, const void* p, int n, unsigned char* pOut, int& nPos) {
  if (n == 0) return true;
  int nOut = 0;
  // The output count can differ from n: in CBC mode the 12-byte plain header alone gives 0 bytes,
  // because OpenSSL waits for a full block of 16. The position therefore advances by nOut.
  if (EVP_EncryptUpdate(ctx, pOut + nPos, &nOut, static_cast<const unsigned char*>(p), n) != 1)
    return false;
  nPos += nOut;
  return true;
}

// Appends the CRC-32 of the `nPos` bytes before it.
void AppendCheck(unsigned char* pBlob, int& nPos) {
  // Has to come last, because the check covers every byte written so far, header included.
  tav_poke_num_LE<unsigned int>(TavCrc32(pBlob, static_cast<uint64_t>(nPos)), pBlob + nPos,
                                kCheckSize);
  nPos += kCheckSize;
}

// Steps 5 to 10 of version 1 into the output's buffer; the bytes written
// or -1.
int WriteV1(const void* pData, int nLength, const unsigned char* pSalt, const KeyIV& k,
            int nIterations, int nPadding, unsigned char* pOut) {
  CipherCtx ctx;
  unsigned char abPlainHead[kV1PlainHeader];
  // With padding off, the final step below succeeds only if 12 + nLength is a multiple of 16: 20
  // data bytes work, 21 end in -1 and the writers' assertion.
  if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k.Key(), k.IV()) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, nPadding != 0 ? 1 : 0) != 1 ||
      !Sha1Prefix(pData, static_cast<uint64_t>(nLength), abPlainHead)) {
    return -1;
  }
  // Completes the 12-byte plain header: Sha1Prefix filled bytes 0 to 7, and the length goes into 8
  // to 11. CheckPlainV1 tests both after decryption.
  tav_poke_num_LE<unsigned int>(static_cast<unsigned int>(nLength), abPlainHead + 8, 4);
  tav_poke_num_LE<unsigned short>(1, pOut, 2);
  // The casts to 16 bits here and for the padding lose nothing, because TavEncryptData refuses
  // values above 0xFFFF.
  tav_poke_num_LE<unsigned short>(static_cast<unsigned short>(nIterations), pOut + 2, 2);
  tav_poke_num_LE<unsigned short>(static_cast<unsigned short>(nPadding), pOut + 4, 2);
  memcpy(pOut + 6, pSalt, kV1SaltSize);
  int nPos = kV1HeaderSize;
  int nFinal = 0;
  // Header and data go through one cipher stream, so the header must come first. With 5 data
  // bytes, 17 plain bytes are padded to 32 and the blob is 14 + 32 + 4 = 50 bytes.
  if (!EncryptPart(ctx, abPlainHead, kV1PlainHeader, pOut, nPos) ||
      !EncryptPart(ctx, pData, nLength, pOut, nPos) ||
      EVP_EncryptFinal_ex(ctx, pOut + nPos, &nFinal) != 1) {
    return -1;
  }
  nPos += nFinal;
  AppendCheck(pOut, nPos);
  return nPos;
}

// Steps 6 to 8 of version 2; the bytes written or -1.
int WriteV2(const void* pData, int nLength, const CStr& sSalt, const KeyIV& k, int nIterations,
            unsigned char* pOut) {
  CipherCtx ctx;
  if (ctx == nullptr ||
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kV2IVSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, k.Key(), k.IV()) != 1) {
    return -1;
  }
  const CStr sIter = TavEncodeUIntToBase128Bytes(static_cast<unsigned int>(nIterations));
  const CStr sSaltLen = TavEncodeUIntToBase128Bytes(static_cast<unsigned>(sSalt.GetLength()));
  tav_poke_num_LE<unsigned short>(2, pOut, 2);
  int nPos = 2;
  // ParseV2 reads in this order. The salt length must precede the salt, as nothing else marks
  // where the salt ends and the cipher text begins.
  for (const CStr* p : {&sIter, &sSaltLen, &sSalt}) {
    memcpy(pOut + nPos, static_cast<const char*>(*p), static_cast<size_t>(p->GetLength()));
    nPos += p->GetLength();
  }
  int nFinal = 0;
  if (!EncryptPart(ctx, pData, nLength, pOut, nPos) ||
      EVP_EncryptFinal_ex(ctx, pOut + nPos, &nFinal) != 1) {
    return -1;
  }
  nPos += nFinal;
  // The tag exists only after the final step. It follows the cipher text directly, where ReadV2
  // looks for it, and precedes the check.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kV2TagSize, pOut + nPos) != 1) return -1;
  nPos += kV2TagSize;
  AppendCheck(pOut, nPos);
  return nPos;
}

// Writes into `sOut` with a buffer of `nMax` bytes; the writer's failure
// is the writers' fatal assertion.
template <typename Write>
void WriteInto(CStr& sOut, uint64_t nMax, const Write& write) {
  // The size has to fit the int that GetBuffer takes. The caller's nMax must be a true upper
  // bound, since the callback is not told the buffer's size.
  if (nMax > kMaxSize) return WriterFails(sOut);
  char* p = sOut.GetBuffer(static_cast<int>(nMax));
  if (p == nullptr) return WriterFails(sOut);
  const int nWritten = write(reinterpret_cast<unsigned char*>(p));
  // The buffer is released before WriterFails touches the string again; a failed write releases it
  // at length 0, so no partial blob remains.
  sOut.ReleaseBufferSetLength(nWritten < 0 ? 0 : nWritten);
  if (nWritten < 0) WriterFails(sOut);
}

}  // namespace

void TavEncryptData(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                    bool bFixedSalt, bool bPBKDF2, int nIterations, int nPadding,
                    TAV::CStringT<char>& sOut) {
  sOut.Empty();
  // Iterations and padding must fit their 16-bit header fields, and the length must fit an int
  // with room for what the blob adds. A null pointer is accepted only with length 0.
  if (nIterations < 1 || nIterations > 0xFFFF || nPadding < 0 || nPadding > 0xFFFF ||
      nLength > kMaxSize - 102 || (pData == nullptr && nLength > 0)) {
    return WriterFails(sOut);
  }
  unsigned char abSalt[kV1SaltSize];
  TavTermErr err = TavTErr_None;
  CStr sErr;
  if (bFixedSalt) {
    const CStr sFixed = QzGetPasswordSalt();
    // Copies exactly 8 bytes, so the text from QzGetPasswordSalt must have at least that many.
    memcpy(abSalt, static_cast<const char*>(sFixed), kV1SaltSize);
  } else if (!TavGenSalt8(abSalt, err, sErr)) {
    return WriterFails(sOut);
  }
  KeyIV k;
  if (!DeriveV1(sPassword, abSalt, bPBKDF2, nIterations, k, err, sErr)) return WriterFails(sOut);
  const int n = static_cast<int>(nLength);
  // The 16 is the most that CBC padding can add, and the bound can be reached: 4 data bytes make
  // 16 plain bytes, padding adds a whole block, and 14 + 32 + 4 = 50 equals 14 + 12 + 4 + 16 + 4.
  WriteInto(
      sOut, kV1HeaderSize + kV1PlainHeader + nLength + 16 + kCheckSize,
      [&](unsigned char* p) { return WriteV1(pData, n, abSalt, k, nIterations, nPadding, p); });
}

void TavEncryptDataV2(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                      const TAV::CStringT<char>& sSalt, int nIterations,
                      TAV::CStringT<char>& sOut) {
  sOut.Empty();
  // These limits match ParseV2's, so a blob that the reader would refuse for its numbers is not
  // written. They also keep the iterations within 4 base-128 bytes and the salt length within 2.
  if (nIterations < 1 || static_cast<uint64_t>(nIterations) > kV2MaxIterations ||
      static_cast<uint64_t>(sSalt.GetLength()) > kV2MaxSalt || nLength > kMaxSize ||
      (pData == nullptr && nLength > 0)) {
    return WriterFails(sOut);
  }
  // An empty salt asks for 32 random bytes; if the result is still empty, generation failed and no
  // blob is made.
  const CStr sUseSalt = sSalt.IsEmpty() ? TavGenerateRandomBytes(32) : sSalt;
  if (sUseSalt.IsEmpty()) return WriterFails(sOut);
  // 2 + at most 4 bytes of iterations + 2 of salt length + salt + data + tag + check
  const uint64_t nMax =
      2 + 4 + 2 + static_cast<uint64_t>(sUseSalt.GetLength()) + nLength + kV2TagSize + kCheckSize;
  KeyIV k;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  // The length test above allows data up to kMaxSize, so the full size is tested here, before the
  // costly derivation. 100 data bytes with a 32-byte salt give 2 + 4 + 2 + 32 + 100 + 16 + 4 =
  // 160.
  if (nMax > kMaxSize ||
      !DeriveV2(sPassword,
                reinterpret_cast<const unsigned char*>(static_cast<const char*>(sUseSalt)),
                sUseSalt.GetLength(), nIterations, k, err, sErr)) {
    return WriterFails(sOut);
  }
  const int n = static_cast<int>(nLength);
  WriteInto(sOut, nMax,
            [&](unsigned char* p) { return WriteV2(pData, n, sUseSalt, k, nIterations, p); });
}

void TavEncryptString(const TAV::CStringT<char>& sPlain, const TAV::CStringT<char>& sPassword,
                      bool bFixedSalt, bool bPBKDF2, int nIterations, int nPadding, bool bUrlSafe,
                      TAV::CStringT<char>& sOut) {
  CStr sBlob;
  const uint64_t nLength = static_cast<uint64_t>(sPlain.GetLength());
  if (bFixedSalt) {
    // This branch keeps version 1 and passes the iterations on unchanged, so a count outside 1 to
    // 65535 ends in the writer's assertion.
    TavEncryptData(static_cast<const char*>(sPlain), nLength, sPassword, true, bPBKDF2, nIterations,
                   nPadding, sBlob);
  } else {
    // A random salt asks for a fresh secret: the stronger version, at
    // today's work factor at least.
    const int nIter =
        std::clamp(nIterations, kTavDataBlobV2Iterations, static_cast<int>(kV2MaxIterations));
    // The empty salt makes TavEncryptDataV2 draw its own. bPBKDF2 and nPadding have no effect in
    // this branch.
    TavEncryptDataV2(static_cast<const char*>(sPlain), nLength, sPassword, CStr(), nIter, sBlob);
  }
  // A failed writer leaves the blob empty, and the output is then empty as well; a finished blob
  // always has bytes.
  sOut = sBlob.IsEmpty()
             ? CStr()
             : TavBase64EncodeBinary(static_cast<const char*>(sBlob), sBlob.GetLength(), bUrlSafe);
}

void TavEncryptString(const TAV::CStringT<char>& sPlain, const TAV::CStringT<char>& sPassword,
                      bool bFixedSalt, int nIterations, int nPadding, bool bUrlSafe,
                      TAV::CStringT<char>& sOut) {
  // The false selects EVP_BytesToKey for a fixed salt; with a random salt, PBKDF2 is used
  // regardless.
  TavEncryptString(sPlain, sPassword, bFixedSalt, false, nIterations, nPadding, bUrlSafe, sOut);
}

bool QzGetEncryptStringParams(const TAV::CStringT<char>& sPassword, TAV::CStringT<char>& sCipher,
                              TAV::CTavArray<unsigned char>& arrKey,
                              TAV::CTavArray<unsigned char>& arrIV, TavTermErr& err,
                              TAV::CStringT<char>& sErr) {
  sCipher.Empty();
  // The arrays get the AES-256 key size and the CBC IV size before _InitKey is called. If it
  // fails, both are emptied so that the caller is not left with a partly filled key.
  if (!arrKey.SetCount(32)) TAV::ThrowMemoryException();
  if (!arrIV.SetCount(16)) TAV::ThrowMemoryException();
  if (!CCryptContext::_InitKey(GfUtf8ToUnicode(sPassword), arrKey, arrIV)) {
    arrKey.RemoveAll();
    arrIV.RemoveAll();
    err = TavTErr_Failure;
    sErr = "cipher initialization failed";
    return false;
  }
  sCipher = "aes256-cbc";
  return true;
}

// Writes 7 bits per byte, lowest first, with the top bit set while more follow. 300 gives 0xAC (44
// with the top bit) and 0x02. Zero gives one zero byte, because the loop body runs before the
// value is tested.
TAV::CStringT<char> TavEncodeUIntToBase128Bytes(unsigned long long nValue) {
  CStr s;
  bool bMore = true;
  while (bMore) {
    bMore = nValue >= 128;
    s.AppendChar(static_cast<char>((nValue & 0x7F) | (bMore ? 0x80 : 0)));
    nValue >>= 7;
  }
  return s;
}

// Reads the number at nPos and reports the bytes it took: 0xAC 0x02 gives 44 + 2 * 128 = 300 and
// nBytes 2. On failure both outputs stay 0.
bool TavDecodeUIntFromBase128Bytes(const void* pData, size_t nSize, size_t nPos,
                                   unsigned long long& nValue, unsigned int& nBytes,
                                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  constexpr unsigned long long kMax = ~0ULL;
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  nValue = 0;
  nBytes = 0;
  // This text stands if the input ends before a byte with a clear top bit, or if nPos is already
  // at or past the end.
  const char* pszFault = "incomplete data";
  unsigned long long nMult = 1, nSum = 0;
  for (unsigned int nTaken = 0; nPos < nSize; ++nPos) {
    const unsigned long long g = p[nPos] & 0x7F;
    // Tests before computing, because unsigned overflow would wrap silently. The first half
    // excludes a wrapping product, so the second may use it; g is tested for 0 to avoid dividing
    // by it. At the tenth byte nMult is 2^63, so a digit of 1 fits and 2 is refused.
    if ((g != 0 && nMult > kMax / g) || nSum > kMax - g * nMult) {
      pszFault = "invalid data";
      break;
    }
    nSum += g * nMult;
    ++nTaken;
    if ((p[nPos] & 0x80) == 0) {
      nValue = nSum;
      nBytes = nTaken;
      return true;
    }
    // Only the tenth byte's multiplier, 2^63, is above this bound, so a tenth byte that announces
    // another is refused before nMult can wrap.
    if (nMult > (1ULL << 57) - 1) {
      pszFault = "invalid data";
      break;
    }
    nMult *= 128;
  }
  err = TavTErr_Failure;
  sErr = pszFault;
  return false;
}
