// tav-data-blob-read.cpp: the reader of the data encryption blob and its
// string and text forms (tav-data-blob.h).
//
// The check at the end is tested first, so that damage (a changed byte, a
// cut blob) is "Wrong CRC" and never reaches the cipher. Past it, whatever
// the cipher rejects (the padding or the digest prefix of version 1, the
// tag of version 2) means the key was wrong: the wrong-password outcome,
// a failure that its flag tells apart from damage. The work buffer is
// erased on every failure after decryption, so no bytes of a partial
// decryption stay behind.
#include <openssl/evp.h>

#include <cstring>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-data-blob-internal.h"
#include "portable/crypto/tav-data-blob.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"

using namespace tav_data_blob;

namespace {

using CStr = TAV::CStringT<char>;

bool Fail(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// Marks the failure as a wrong key and drops what was decrypted. The buffer is erased while it
// still has its count, then emptied. The flag is raised nowhere else in the reader, so every other
// failure leaves it false.
bool WrongPassword(bool& bWrongPassword, TavDataBlobBuffer& out, TavTermErr& err, CStr& sErr) {
  bWrongPassword = true;
  out.Erase();
  out.SetCount(0);
  return Fail("wrong decryption password", err, sErr);
}

// What one read needs: the body (the blob without its check), the password
// and the outputs.
struct Read {
  // Points into the caller's blob and is not owned; the blob must outlive the read. The reference
  // members below write straight to the caller's outputs.
  const unsigned char* pBody;
  uint64_t nBody;
  const CStr& sPassword;
  bool bPBKDF2;
  bool& bWrongPassword;
  TavDataBlobBuffer& out;
  TavTermErr& err;
  CStr& sErr;
};

// Steps 9 to 11 of version 1 on the decrypted plain block.
bool CheckPlainV1(Read& r, int nPlain) {
  // The plain block holds the digest prefix in bytes 0 to 7, the data length in bytes 8 to 11, low
  // byte first, and the data from byte 12.
  unsigned char* p = r.out.GetData();
  // A wrong key can still end in bytes that look like valid padding, so the block may be garbage
  // of any length. The size is tested before the length field is read.
  if (nPlain < kV1PlainHeader) return WrongPassword(r.bWrongPassword, r.out, r.err, r.sErr);
  const uint32_t nLength = tav_peek_num_LE<unsigned int>(p + 8, 4);
  // The sum is made in 64 bits because a garbage length can be as high as 0xFFFFFFFF, which would
  // wrap in 32 bits and pass. Bytes after the data are tolerated.
  if (static_cast<uint64_t>(nPlain) < kV1PlainHeader + static_cast<uint64_t>(nLength))
    return WrongPassword(r.bWrongPassword, r.out, r.err, r.sErr);
  TavAutoObjPtr<EVP_MD_CTX, &EVP_MD_CTX_new, &EVP_MD_CTX_free> md;
  unsigned char abMd[EVP_MAX_MD_SIZE];
  unsigned int nMd = 0;
  if (md == nullptr || EVP_DigestInit_ex(md, EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(md, p + kV1PlainHeader, nLength) != 1) {
    r.out.Erase();
    r.out.SetCount(0);
    return Fail("sha1 update failed", r.err, r.sErr);
  }
  if (EVP_DigestFinal_ex(md, abMd, &nMd) != 1 || nMd < kV1DigestPrefix) {
    r.out.Erase();
    r.out.SetCount(0);
    return Fail("sha1 final failed", r.err, r.sErr);
  }
  // Only the first 8 of SHA-1's 20 bytes are stored in the blob, so only those are compared.
  if (memcmp(abMd, p, kV1DigestPrefix) != 0)
    return WrongPassword(r.bWrongPassword, r.out, r.err, r.sErr);
  // Source and target overlap once the data is longer than 12 bytes, which memcpy does not allow.
  // The new count then cuts off the header's 12 bytes and anything after the data.
  memmove(p, p + kV1PlainHeader, nLength);
  r.out.SetCount(nLength);
  return true;
}

bool ReadV1(Read& r) {
  if (r.nBody <= static_cast<uint64_t>(kV1HeaderSize))
    return Fail("Bad encrypted data", r.err, r.sErr);
  const uint64_t nCipher = r.nBody - kV1HeaderSize;
  // Keeps the buffer size below, cipher text plus 16, within kMaxSize and lets nCipher be cast to
  // int.
  if (nCipher > kMaxSize - 16) return Fail("Bad encrypted data", r.err, r.sErr);
  // The header is version at 0, iterations at 2, padding flag at 4, salt at 6 and cipher text from
  // 14. WriteV1 writes the same offsets, so the two must change together.
  const unsigned nIterations = tav_peek_num_LE<unsigned short>(r.pBody + 2, 2);
  const unsigned nPadding = tav_peek_num_LE<unsigned short>(r.pBody + 4, 2);
  KeyIV k;
  if (!DeriveV1(r.sPassword, r.pBody + 6, r.bPBKDF2, static_cast<int>(nIterations), k, r.err,
                r.sErr)) {
    return false;
  }
  CipherCtx ctx;
  if (ctx == nullptr || EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k.Key(), k.IV()) != 1)
    return Fail("decrypt init failed", r.err, r.sErr);
  // With padding off, the final step still fails when the cipher text is not a whole number of
  // 16-byte blocks, and that is reported as a wrong password.
  EVP_CIPHER_CTX_set_padding(ctx, nPadding != 0 ? 1 : 0);
  // Room for one block more than the cipher text: OpenSSL's rule for the
  // update's output.
  r.out.SetCount(static_cast<size_t>(nCipher) + 16);
  int nPlain = 0, nFinal = 0;
  // The update holds back the last block when padding is on, and the final step strips it. For 5
  // data bytes the cipher text is 32 bytes: the update gives 16, the final step 1, and the 17
  // bytes are the 12-byte header and the data.
  if (EVP_DecryptUpdate(ctx, r.out.GetData(), &nPlain, r.pBody + kV1HeaderSize,
                        static_cast<int>(nCipher)) != 1) {
    r.out.Erase();
    r.out.SetCount(0);
    return Fail("decrypt update failed", r.err, r.sErr);
  }
  if (EVP_DecryptFinal_ex(ctx, r.out.GetData() + nPlain, &nFinal) != 1)
    return WrongPassword(r.bWrongPassword, r.out, r.err, r.sErr);
  return CheckPlainV1(r, nPlain + nFinal);
}

// Step 5 and 6 of version 2: the numbers, the salt and the cipher text.
struct V2Parts {
  int nIterations;
  // Both pointers refer to the body in Read, so they are valid only as long as the caller's blob.
  const unsigned char* pSalt;
  int nSalt;
  const unsigned char* pCipher;
  int nCipher;
};

bool ParseV2(Read& r, V2Parts& v) {
  unsigned long long nIter = 0, nSalt = 0;
  unsigned int nIterBytes = 0, nSaltBytes = 0;
  CStr sReason;
  const size_t nBody = static_cast<size_t>(r.nBody);
  // The salt length starts where the iteration count ended, so the second decode needs the byte
  // count that the first one returned.
  if (!TavDecodeUIntFromBase128Bytes(r.pBody, nBody, 2, nIter, nIterBytes, r.err, sReason) ||
      !TavDecodeUIntFromBase128Bytes(r.pBody, nBody, 2 + nIterBytes, nSalt, nSaltBytes, r.err,
                                     sReason)) {
    r.sErr = "Cannot decrypt: " + sReason;
    return false;
  }
  const uint64_t nHead = 2 + nIterBytes + nSaltBytes;
  // The order of these tests matters. The salt length is limited first, so adding it cannot wrap;
  // the body is then known to hold head, salt and tag, so the subtraction cannot go below zero.
  if (nIter < 1 || nIter > kV2MaxIterations || nSalt < 1 || nSalt > kV2MaxSalt ||
      r.nBody < nHead + nSalt + kV2TagSize || r.nBody - nHead - nSalt - kV2TagSize > kMaxSize - 1) {
    return Fail("Cannot decrypt: invalid data", r.err, r.sErr);
  }
  v.nIterations = static_cast<int>(nIter);
  v.pSalt = r.pBody + nHead;
  v.nSalt = static_cast<int>(nSalt);
  v.pCipher = v.pSalt + nSalt;
  // What remains between salt and tag. A 100-byte body with 10000 iterations (2 bytes), a salt
  // length of 32 (1 byte) and that salt leaves 100 - 5 - 32 - 16 = 47 bytes. Zero is valid and
  // stands for empty data.
  v.nCipher = static_cast<int>(r.nBody - nHead - nSalt - kV2TagSize);
  return true;
}

bool ReadV2(Read& r) {
  V2Parts v{};
  if (!ParseV2(r, v)) return false;
  KeyIV k;
  if (!DeriveV2(r.sPassword, v.pSalt, v.nSalt, v.nIterations, k, r.err, r.sErr)) {
    r.sErr = "Cannot decrypt: PBKDF2 failed";
    return false;
  }
  CipherCtx ctx;
  if (ctx == nullptr || EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
    return Fail("decrypt init failed", r.err, r.sErr);
  // The IV length belongs between choosing the cipher and giving the IV, which is why the
  // initialisation is split into three calls.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kV2IVSize, nullptr) != 1)
    return Fail("decrypt init #2 failed", r.err, r.sErr);
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, k.Key(), k.IV()) != 1)
    return Fail("decrypt init #3 failed", r.err, r.sErr);
  r.out.SetCount(static_cast<size_t>(v.nCipher) + 1);
  int nPlain = 0, nFinal = 0;
  if (v.nCipher > 0 &&
      EVP_DecryptUpdate(ctx, r.out.GetData(), &nPlain, v.pCipher, v.nCipher) != 1) {
    r.out.Erase();
    r.out.SetCount(0);
    return Fail("decrypt update failed", r.err, r.sErr);
  }
  // The tag is not changed by OpenSSL; the cast only meets its signature.
  void* pTag = const_cast<unsigned char*>(v.pCipher + v.nCipher);
  // The tag has to be in place before the final step, which compares it; until then the bytes in
  // the buffer are unverified.
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kV2TagSize, pTag) != 1) {
    r.out.Erase();
    r.out.SetCount(0);
    return Fail("set GCM tag failed", r.err, r.sErr);
  }
  // The header is not passed to the cipher as additional data, but iterations and salt feed the
  // key derivation, so a different value there gives another key and fails here too.
  if (EVP_DecryptFinal_ex(ctx, r.out.GetData() + nPlain, &nFinal) != 1)
    return WrongPassword(r.bWrongPassword, r.out, r.err, r.sErr);
  r.out.SetCount(static_cast<size_t>(nPlain + nFinal));
  return true;
}

}  // namespace

bool TavDecryptData(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                    bool bPBKDF2, bool& bWrongPassword, TavDataBlobBuffer& out, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  bWrongPassword = false;
  out.SetCount(0);
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  if (p == nullptr) nLength = 0;
  // Six bytes would be a version and a check with nothing between them. From 7 on the body has at
  // least 3 bytes, so reading the version is in bounds. Null data counts as empty and ends here.
  if (nLength <= 6) {
    err = TavTErr_Failure;
    sErr = "String to decrypt too short: " + GfPrintableA(p, static_cast<int>(nLength));
    return false;
  }
  const uint64_t nBody = nLength - kCheckSize;
  // The check is the last 4 bytes, low byte first, and covers everything before them, the version
  // included.
  if (tav_peek_num_LE<unsigned int>(p + nBody, kCheckSize) != TavCrc32(p, nBody))
    return Fail("Wrong CRC", err, sErr);
  Read r{p, nBody, sPassword, bPBKDF2, bWrongPassword, out, err, sErr};
  switch (tav_peek_num_LE<unsigned short>(p, 2)) {
    case 1:
      return ReadV1(r);
    case 2:
      return ReadV2(r);
    default:
      return Fail("Unknown data format", err, sErr);
  }
}

bool TavDecryptData(const void* pData, uint64_t nLength, const TAV::CStringT<char>& sPassword,
                    bool bPBKDF2, bool& bWrongPassword, TAV::CStringT<char>& sOut, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  sOut.Empty();
  // The plain data is decrypted into this buffer and copied to the string only after the whole
  // read succeeded, so a failed read leaves sOut empty.
  TavDataBlobBuffer work;
  if (!TavDecryptData(pData, nLength, sPassword, bPBKDF2, bWrongPassword, work, err, sErr))
    return false;
  const size_t nPlain = work.GetCount();
  bool bOk = nPlain <= kMaxSize;
  if (!bOk) {
    Fail("Decrypted output is too large", err, sErr);
  } else if (nPlain > 0) {
    char* pOut = sOut.GetBuffer(static_cast<int>(nPlain));
    if (pOut != nullptr) memcpy(pOut, work.GetData(), nPlain);
    sOut.ReleaseBufferSetLength(pOut != nullptr ? static_cast<int>(nPlain) : 0);
  }
  // Reached after success and after the size failure alike, so the working copy is wiped in both
  // cases.
  work.Erase();
  return bOk;
}

bool TavDecryptString(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sPassword,
                      bool bPBKDF2, TAV::CStringT<char>& sOut, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  sOut.Empty();
  int nBlob = 0;
  // The first call has no buffer and serves only to put the needed size in nBlob; its result is
  // ignored because the second call decides.
  Base64Decode(sText, sText.GetLength(), nullptr, &nBlob);
  TAV::CTempBuffer<unsigned char, 2048> blob;
  unsigned char* pBlob = blob.Allocate(static_cast<size_t>(nBlob));
  if (pBlob == nullptr || !Base64Decode(sText, sText.GetLength(), pBlob, &nBlob))
    return Fail("Bad base64 data for decryption", err, sErr);
  // This form does not hand the flag on; its callers can tell a wrong password only by the error
  // text.
  bool bWrongPassword = false;
  return TavDecryptData(pBlob, static_cast<uint64_t>(nBlob), sPassword, bPBKDF2, bWrongPassword,
                        sOut, err, sErr);
}

bool TavDecryptString(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sPassword,
                      TAV::CStringT<char>& sOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // The false selects the EVP_BytesToKey derivation and matters for version 1 blobs only; ReadV2
  // does not look at it.
  return TavDecryptString(sText, sPassword, false, sOut, err, sErr);
}
