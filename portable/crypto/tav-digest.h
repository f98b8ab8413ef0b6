// tav-digest.h: message digests (MD4, MD5, SHA-1, SHA-256) in the forms
// their callers want, the incremental digest object, CRC-32 and the
// big-endian readers of a number at the end of a buffer.
//
// Every digest is OpenSSL's: MD5, SHA-1 and SHA-256 through the EVP
// interface of the default provider; MD4 through OpenSSL's low-level MD4
// function, which works without loading the legacy provider (OpenSSL 3
// keeps MD4 out of its default provider). CRC-32 is zlib's. This unit only
// fixes which facility is called and how the result is presented:
//  - raw digests go into caller buffers of the digest's size (MD4 and MD5
//    16 bytes, SHA-1 20, SHA-256 32);
//  - hex text is two lower-case digits per byte in byte order (32, 40 and
//    64 characters for MD5, SHA-1 and SHA-256);
//  - Base64 text is `TavBase64EncodeBinary`'s: the standard alphabet with
//    "=" padding, or the URL-safe alphabet without padding, one line;
//  - a GUID record receives the 16 MD5 bytes in memory order, so on this
//    little-endian machine `TavGuidToStr` shows digest bytes 3, 2, 1, 0 as
//    its first group.
//
// Inputs are a pointer and a byte count. A null pointer with a count of 0
// is the empty input; a null pointer with a non-zero count is refused as
// the failure of the function (it is never read).
//
// Thread-safety: the free functions keep no state and may run on any
// number of threads at once. A `TavMessageDigest` is used by one thread at
// a time.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-encode.h"

// ---------------------------------------------------------------------------
// One-shot digests

// The MD5 digest of `nLength` bytes at `pData` into the 16 bytes at
// `pDigest`; true. On failure (the library fails, or `pData` is null with a
// non-zero length): false, `sErr` = "cannot compute hash", `pDigest`
// untouched.
bool QzMd5HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest,
                    TAV::CStringT<char>& sErr);
// The MD5 digest into a GUID record, byte for byte in memory order; fails
// as `QzMd5HashAsBin` (the record then untouched).
bool QzMd5HashAsGuid(const void* pData, unsigned int nLength, TavPortGUID& guid,
                     TAV::CStringT<char>& sErr);
// The MD5 digest as 32 lower-case hex digits; an empty string on failure.
TAV::CStringT<char> QzMd5HashAsHexStr2(const void* pData, unsigned int nLength);
// The same over the string's bytes (its whole length, NUL bytes included).
TAV::CStringT<char> QzMd5HashAsHexStr(const TAV::CStringT<char>& str);
// `QzMd5HashAsHexStr2` with a signed length; a negative length is refused
// (an empty string).
TAV::CStringT<char> GfGetMD5Hash(const void* pData, int nLength);
// Base64 of the 16 digest bytes of the string's bytes, standard alphabet
// with padding: 24 characters ending in "=="; an empty string on failure.
TAV::CStringT<char> QzMd5HashAsBase64(const TAV::CStringT<char>& str);

// The MD4 digest into the 16 bytes at `pDigest`; true. On failure: false,
// `sErr` = "cannot compute MD4", `pDigest` untouched.
bool TavMd4HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest,
                     TAV::CStringT<char>& sErr);

// The SHA-1 digest into the 20 bytes at `pDigest`. A failure is an internal
// fault: the fatal assertion "false" (level 1); should a hook let the
// program go on, `pDigest` is left untouched.
void TavSha1HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest);
// The SHA-1 digest as 40 lower-case hex digits; an empty string on failure.
TAV::CStringT<char> TavSha1HashAsHexStr(const void* pData, unsigned int nLength);

// The SHA-256 digest into the 32 bytes at `pDigest`; failures as
// `TavSha1HashAsBin`.
void QzSha256HashAsBin(const void* pData, unsigned int nLength, unsigned char* pDigest);
// The SHA-256 digest as 64 lower-case hex digits; an empty string on
// failure.
TAV::CStringT<char> QzSha256HashAsHexStr(const void* pData, unsigned int nLength);
// Base64 of the 32 digest bytes: the standard alphabet with padding (44
// characters, the last "=") when `bUrlSafe` is false, the URL-safe alphabet
// without padding (43 characters) when it is true; empty on failure.
TAV::CStringT<char> TavSha256HashAsBase64Str(const void* pData, unsigned int nLength,
                                             bool bUrlSafe);
// The same over the string's bytes.
TAV::CStringT<char> TavSha256HashAsBase64Str(const TAV::CStringT<char>& str, bool bUrlSafe);

// ---------------------------------------------------------------------------
// CRC-32

// The CRC-32 (ISO-HDLC: reflected, initial and final value inverted; zlib's
// `crc32` started at 0) of `nLength` bytes at `pData`, any 64-bit length.
// No bytes give 0; a null pointer gives 0 whatever the length.
uint32_t TavCrc32(const void* pData, uint64_t nLength);
// The same CRC-32 continued from `nStart` (0 starts a new check), so that a
// check can run over several pieces.
uint32_t TavCrc32(uint32_t nStart, const void* pData, uint64_t nLength);
// The CRC-32 of the string's bytes as decimal digits; "0" for none.
TAV::CStringT<char> TavCrc32A(const TAV::CStringT<char>& s);

// The reflected CRC-24 with the polynomial 0xBBA1B5 (0xAD85DD reflected),
// start and final XOR 0xFFFFFF, through the 256-entry table
// `TAV_CRC24_LUT`: "123456789" gives 0x4E86CB, no bytes 0.
uint32_t TavCrc24(const void* pData, uint64_t nLength);
extern const std::array<uint32_t, 256> TAV_CRC24_LUT;

// ---------------------------------------------------------------------------
// Incremental digest
//
// Usage:
//   TavMessageDigest md;
//   if (!md.Initialize("sha256", err, sErr) || !md.Update(p, n, err, sErr) ||
//       !md.Final(arrDigest, err, sErr)) ...
//
// States: empty (no context: after construction, `Free`, a failed
// `Initialize`), ready (a digest selected and being fed), finished (after a
// successful `Final`). Only a ready object is fed or finished; `Initialize`
// starts a ready object from any state, discarding what was fed. Every
// failure sets `err` to `TavTErr_Failure` (6) and `sErr` to its text.
// Not copied; one thread at a time.
class TavMessageDigest {
 public:
  TavMessageDigest() = default;
  ~TavMessageDigest() { Free(); }
  TavMessageDigest(const TavMessageDigest&) = delete;
  TavMessageDigest& operator=(const TavMessageDigest&) = delete;

  // Selects and starts "md5", "sha1" or "sha256", the name compared without
  // regard to case. Failure: "unknown digest %s" (the name as passed) or
  // "EVP_DigestInit_ex() failed"; the object is then empty.
  bool Initialize(const TAV::CStringT<char>& sName, TavTermErr& err, TAV::CStringT<char>& sErr);
  // True when the object is ready: a digest is selected and not finished.
  bool IsInitialized() const;
  // Feeds `nCount` bytes at `pData`. Failure: "digest context was not
  // initialized" (not ready), "null buffer" (a null `pData`, whatever the
  // count) or "EVP_DigestUpdate() failed"; the object stays as it was.
  bool Update(const void* pData, uint64_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Sizes `arrDigest` to the digest size and finishes into it; the object
  // is then finished. Failure: "digest context was not initialized", "zero
  // digest size" or "EVP_DigestFinal_ex() failed" (the array's content is
  // then not to be used). A failed allocation raises
  // `TAV::CTavMemoryException`.
  bool Final(TAV::CTavArray<unsigned char>& arrDigest, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Finishes into the `nCapacity` bytes at `pBuf`. `nDigestSize` is set to
  // 0, then to the digest size once it is known. Failure: "digest context
  // was not initialized" and "null digest buffer" (size 0), "digest buffer
  // too small (%d < %d)" with the capacity and the digest size (nothing
  // written; the object stays ready), "EVP_DigestFinal_ex() failed".
  bool Final(unsigned char* pBuf, int nCapacity, int& nDigestSize, TavTermErr& err,
             TAV::CStringT<char>& sErr);
  // Frees the context; the object is empty.
  void Free();

 private:
  bool CheckReady(TavTermErr& err, TAV::CStringT<char>& sErr) const;

  EVP_MD_CTX* m_pCtx = nullptr;  // owned; null when empty
  bool m_bReady = false;         // a digest is selected and not finished
};

// ---------------------------------------------------------------------------
// Big-endian readers

// The last min(nSize, sizeof(T)) bytes of the `nSize` bytes at `pData`
// read as an unsigned big-endian number; earlier bytes are ignored. A size
// of 0 or a null pointer gives 0. Used with `unsigned int` and
// `unsigned short`.
template <typename T>
T tav_peek_num_BE(const void* pData, size_t nSize) {
  static_assert(std::is_unsigned_v<T>, "an unsigned number type");
  if (pData == nullptr) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  size_t nTake = nSize < sizeof(T) ? nSize : sizeof(T);
  T nValue = 0;
  for (size_t i = nSize - nTake; i < nSize; ++i) nValue = static_cast<T>((nValue << 8) | p[i]);
  return nValue;
}
