// tav-digest.cpp: the one-shot digests, CRC-32 and the incremental digest
// over OpenSSL's EVP interface and zlib.
#include "portable/crypto/tav-digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/md4.h>
#include <zlib.h>

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/core/tav-utf8-nocase.h"
#include "portable/crypto/tav-crc32-fold.h"

namespace {

constexpr unsigned int kMd5Size = 16;
constexpr unsigned int kSha1Size = 20;
constexpr unsigned int kSha256Size = 32;

// EVP_Digest reads nothing for a count of 0, but it is given a valid
// pointer all the same rather than relying on that.
const unsigned char kNoBytes = 0;

// The digest methods fetched from the default provider once for the
// process: the library's EVP_md5() and the like fetch again on every use,
// which costs more than hashing the few bytes of a login check. The
// library's own method when the fetch fails.
const EVP_MD* Fetched(const char* pszName, const EVP_MD* pLegacy) {
  EVP_MD* pMd = EVP_MD_fetch(nullptr, pszName, nullptr);
  if (pMd != nullptr) return pMd;  // kept for the process's life
  ERR_clear_error();
  return pLegacy;
}

const EVP_MD* Md5() {
  static const EVP_MD* const s_pMd = Fetched("MD5", EVP_md5());
  return s_pMd;
}

const EVP_MD* Sha1() {
  static const EVP_MD* const s_pMd = Fetched("SHA1", EVP_sha1());
  return s_pMd;
}

const EVP_MD* Sha256() {
  static const EVP_MD* const s_pMd = Fetched("SHA256", EVP_sha256());
  return s_pMd;
}

// Digests `nLength` bytes into `pOut`, which receives exactly `nExpected`
// bytes or nothing. False when the input is a null pointer with bytes to
// read, when the library fails or gives another size.
bool EvpDigest(const EVP_MD* pMd, const void* pData, unsigned int nLength, unsigned char* pOut,
               unsigned int nExpected) {
  if (pData == nullptr && nLength != 0) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nDigest = 0;
  if (EVP_Digest(pData != nullptr ? pData : &kNoBytes, nLength, digest, &nDigest, pMd, nullptr) !=
          1 ||
      nDigest != nExpected) {
    // The queue is the thread's; a stale entry would be blamed on the next
    // operation that reads it.
    ERR_clear_error();
    return false;
  }
  memcpy(pOut, digest, nExpected);
  return true;
}

TAV::CStringT<char> HexOf(const unsigned char* pDigest, unsigned int nSize) {
  return TavByteArrayToHexStrA(pDigest, static_cast<int>(nSize), true);
}

}  // namespace

uint32_t TavCrc32(uint32_t nStart, const void* pData, uint64_t nLength) {
  if (pData == nullptr) return nStart;
  return TavCrc32Fold(nStart, static_cast<const unsigned char*>(pData),
                      static_cast<size_t>(nLength));
}

TAV::CStringT<char> TavCrc32A(const TAV::CStringT<char>& s) {
  TAV::CStringT<char> sOut;
  sOut.Format("%lu", static_cast<unsigned long>(
                         TavCrc32(s.GetRawString(), static_cast<uint64_t>(s.GetLength()))));
  return sOut;
}

namespace {

constexpr uint32_t kCrc24Reflected = 0xAD85DD;

constexpr std::array<uint32_t, 256> MakeCrc24Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ kCrc24Reflected : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

const std::array<uint32_t, 256> TAV_CRC24_LUT = MakeCrc24Table();

uint32_t TavCrc24(const void* pData, uint64_t nLength) {
  const auto* p = static_cast<const unsigned char*>(pData);
  uint32_t crc = 0xFFFFFF;
  for (uint64_t i = 0; i < nLength; ++i) crc = TAV_CRC24_LUT[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFF;
}

// ---------------------------------------------------------------------------
// One-shot digests

bool QzMd5HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest,
                    TAV::CStringT<char>& sErr) {
  if (pDigest == nullptr || !EvpDigest(Md5(), pData, nLength, pDigest, kMd5Size)) {
    sErr = "cannot compute hash";
    return false;
  }
  return true;
}

bool QzMd5HashAsGuid(const void* pData, unsigned int nLength, TavPortGUID& guid,
                     TAV::CStringT<char>& sErr) {
  unsigned char digest[kMd5Size];
  if (!QzMd5HashAsBin(pData, nLength, digest, sErr)) return false;
  static_assert(sizeof(guid) == sizeof(digest));
  memcpy(&guid, digest, sizeof(digest));
  return true;
}

TAV::CStringT<char> QzMd5HashAsHexStr2(const void* pData, unsigned int nLength) {
  unsigned char digest[kMd5Size];
  if (!EvpDigest(Md5(), pData, nLength, digest, kMd5Size)) return TAV::CStringT<char>();
  return HexOf(digest, kMd5Size);
}

TAV::CStringT<char> QzMd5HashAsHexStr(const TAV::CStringT<char>& str) {
  return QzMd5HashAsHexStr2(str.GetRawString(), static_cast<unsigned int>(str.GetLength()));
}

TAV::CStringT<char> GfGetMD5Hash(const void* pData, int nLength) {
  if (nLength < 0) return TAV::CStringT<char>();
  return QzMd5HashAsHexStr2(pData, static_cast<unsigned int>(nLength));
}

TAV::CStringT<char> QzMd5HashAsBase64(const TAV::CStringT<char>& str) {
  unsigned char digest[kMd5Size];
  if (!EvpDigest(Md5(), str.GetRawString(), static_cast<unsigned int>(str.GetLength()), digest,
                 kMd5Size)) {
    return TAV::CStringT<char>();
  }
  return TavBase64EncodeBinary(digest, kMd5Size, false);
}

bool TavMd4HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest,
                     TAV::CStringT<char>& sErr) {
  if (pDigest == nullptr || (pData == nullptr && nLength != 0)) {
    sErr = "cannot compute MD4";
    return false;
  }
  // OpenSSL 3 serves MD4 through EVP only from its legacy provider, and
  // loading that provider would change every other fetch of the process.
  // The low-level function needs no provider; it is deprecated, not gone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const unsigned char* pDone = MD4(
      static_cast<const unsigned char*>(pData != nullptr ? pData : &kNoBytes), nLength, pDigest);
#pragma GCC diagnostic pop
  if (pDone == nullptr) {
    ERR_clear_error();
    sErr = "cannot compute MD4";
    return false;
  }
  return true;
}

void TavSha1HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest) {
  if (pDigest == nullptr || !EvpDigest(Sha1(), pData, nLength, pDigest, kSha1Size)) {
    TAV_ASSERT_EX(false, 0, "false", 1);
  }
}

TAV::CStringT<char> TavSha1HashAsHexStr(const void* pData, unsigned int nLength) {
  unsigned char digest[kSha1Size];
  if (!EvpDigest(Sha1(), pData, nLength, digest, kSha1Size)) return TAV::CStringT<char>();
  return HexOf(digest, kSha1Size);
}

void QzSha256HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest) {
  if (pDigest == nullptr || !EvpDigest(Sha256(), pData, nLength, pDigest, kSha256Size)) {
    TAV_ASSERT_EX(false, 0, "false", 1);
  }
}

TAV::CStringT<char> QzSha256HashAsHexStr(const void* pData, unsigned int nLength) {
  unsigned char digest[kSha256Size];
  if (!EvpDigest(Sha256(), pData, nLength, digest, kSha256Size)) return TAV::CStringT<char>();
  return HexOf(digest, kSha256Size);
}

TAV::CStringT<char> TavSha256HashAsBase64Str(const void* pData, unsigned int nLength,
                                             bool bUrlSafe) {
  unsigned char digest[kSha256Size];
  if (!EvpDigest(Sha256(), pData, nLength, digest, kSha256Size)) return TAV::CStringT<char>();
  return TavBase64EncodeBinary(digest, kSha256Size, bUrlSafe);
}

TAV::CStringT<char> TavSha256HashAsBase64Str(const TAV::CStringT<char>& str, bool bUrlSafe) {
  return TavSha256HashAsBase64Str(str.GetRawString(), static_cast<unsigned int>(str.GetLength()),
                                  bUrlSafe);
}

// ---------------------------------------------------------------------------
// CRC-32

uint32_t TavCrc32(const void* pData, uint64_t nLength) {
  if (pData == nullptr) return 0;
  // A size_t count, so lengths beyond 4 GiB are not cut to 32 bits as
  // zlib's crc32 with its uInt count would cut them.
  return TavCrc32Fold(0, static_cast<const unsigned char*>(pData), static_cast<size_t>(nLength));
}

// ---------------------------------------------------------------------------
// TavMessageDigest

bool TavMessageDigest::Initialize(const TAV::CStringT<char>& sName, TavTermErr& err,
                                  TAV::CStringT<char>& sErr) {
  const EVP_MD* pMd = nullptr;
  if (StrEqNoCaseUtf8(sName, "md5")) {
    pMd = Md5();
  } else if (StrEqNoCaseUtf8(sName, "sha1")) {
    pMd = Sha1();
  } else if (StrEqNoCaseUtf8(sName, "sha256")) {
    pMd = Sha256();
  } else {
    Free();
    err = TavTErr_Failure;
    sErr.Format("unknown digest %s", sName.GetRawString());
    return false;
  }
  if (m_pCtx == nullptr) m_pCtx = EVP_MD_CTX_new();
  m_bReady = m_pCtx != nullptr && EVP_DigestInit_ex(m_pCtx, pMd, nullptr) == 1;
  if (!m_bReady) {
    ERR_clear_error();
    Free();
    err = TavTErr_Failure;
    sErr = "EVP_DigestInit_ex() failed";
    return false;
  }
  return true;
}

bool TavMessageDigest::IsInitialized() const { return m_pCtx != nullptr && m_bReady; }

bool TavMessageDigest::CheckReady(TavTermErr& err, TAV::CStringT<char>& sErr) const {
  if (IsInitialized()) return true;
  err = TavTErr_Failure;
  sErr = "digest context was not initialized";
  return false;
}

bool TavMessageDigest::Update(const void* pData, uint64_t nCount, TavTermErr& err,
                              TAV::CStringT<char>& sErr) {
  if (!CheckReady(err, sErr)) return false;
  if (pData == nullptr) {
    err = TavTErr_Failure;
    sErr = "null buffer";
    return false;
  }
  if (EVP_DigestUpdate(m_pCtx, pData, static_cast<size_t>(nCount)) != 1) {
    ERR_clear_error();
    err = TavTErr_Failure;
    sErr = "EVP_DigestUpdate() failed";
    return false;
  }
  return true;
}

bool TavMessageDigest::Final(TAV::CTavArray<unsigned char>& arrDigest, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  if (!CheckReady(err, sErr)) return false;
  int nSize = EVP_MD_CTX_get_size(m_pCtx);
  if (nSize <= 0) {
    err = TavTErr_Failure;
    sErr = "zero digest size";
    return false;
  }
  if (!arrDigest.SetCount(static_cast<size_t>(nSize))) TAV::ThrowMemoryException();
  int nWritten = 0;
  return Final(arrDigest.GetData(), nSize, nWritten, err, sErr);
}

bool TavMessageDigest::Final(unsigned char* pBuf, int nCapacity, int& nDigestSize, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  nDigestSize = 0;
  if (!CheckReady(err, sErr)) return false;
  if (pBuf == nullptr) {
    err = TavTErr_Failure;
    sErr = "null digest buffer";
    return false;
  }
  int nSize = EVP_MD_CTX_get_size(m_pCtx);
  nDigestSize = nSize;
  if (nCapacity < nSize) {
    err = TavTErr_Failure;
    sErr.Format("digest buffer too small (%d < %d)", nCapacity, nSize);
    return false;
  }
  // Whatever the outcome, the digest cannot be fed on: a finished context
  // would go on from a state the library has already padded.
  m_bReady = false;
  unsigned int nWritten = 0;
  if (EVP_DigestFinal_ex(m_pCtx, pBuf, &nWritten) != 1) {
    ERR_clear_error();
    err = TavTErr_Failure;
    sErr = "EVP_DigestFinal_ex() failed";
    return false;
  }
  return true;
}

void TavMessageDigest::Free() {
  if (m_pCtx != nullptr) EVP_MD_CTX_free(m_pCtx);
  m_pCtx = nullptr;
  m_bReady = false;
}
