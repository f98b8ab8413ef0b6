// tav-random.h: the system's random bytes and numbers: strong random bytes
// from OpenSSL's generator, numbers below a bound, salts, nonce texts and
// bytes from the operating system's random device.
//
// Strong randomness is OpenSSL's `RAND_bytes`. A failure of the generator
// is never passed off as random bytes: the forms with an error report
// return false, the others end in the fatal assertion "FALSE" (nothing
// random can be trusted once the generator fails).
//
// `TavGenSalt8_Unsafe` is weak: for values that must differ, never for
// secrets.
//
// Thread-safety: every function may run on any number of threads; the
// nonce counter is atomic. `TavGenSalt8_Unsafe` uses the C library's shared
// `rand` state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Fills `nCount` bytes at `pBuf` after making sure OpenSSL is initialised;
// true. False when the count is negative, the initialisation fails
// ("SSL Init: " and its text, its kind; a soft assertion "FALSE") or the
// generator fails (kind 6, "RAND_bytes() failed"); the buffer is then not
// to be used.
bool TavGenerateRandomBytes(void* pBuf, int nCount, TavTermErr& err, TAV::CStringT<char>& sErr);
// A string of `nCount` random bytes; empty for a count of 0 or less. A
// failure of the form above is the fatal assertion "FALSE" (empty result
// when the program goes on).
TAV::CStringT<char> TavGenerateRandomBytes(int nCount);
// Fills `nCount` bytes without initialising OpenSSL first; a failure of the
// generator is the fatal assertion "FALSE".
void TavGenerateRandomBytes(void* pBuf, int nCount);
// Eight strong random bytes, as the reporting form of
// `TavGenerateRandomBytes`.
bool TavGenSalt8(unsigned char* pSalt8, TavTermErr& err, TAV::CStringT<char>& sErr);
// Eight weak bytes: four from `rand` (seeded once from the processor clock)
// and the low 32 bits of `clock` little-endian.
void TavGenSalt8_Unsafe(unsigned char* pSalt8);
// One strong random byte.
unsigned int TavGenerateRandomByte();
// A number below `nRange`, every value equally likely: drawn from as many
// random bytes as the bound has significant bytes, and drawn again while
// the draw falls in the incomplete last multiple of the bound. A bound of 0 is the fatal assertion
// "range>0" (0 when the program goes on).
uint32_t TavGenerateRandomUInt(uint32_t nRange);
uint64_t TavGenerateRandomUInt64(uint64_t nRange);
// A unique, unguessable text of 32 lower-case hex digits: the MD5 of the
// prefix, ":", 32 strong random bytes and a process-wide counter.
void TavGenerateNonce(const TAV::CStringT<char>& sPrefix, TAV::CStringT<char>& sNonce);
// `nCount` bytes (at least 4) from "/dev/urandom" into `arr`, the last four
// then replaced by the millisecond clock, little-endian. False with the
// system error's text and kind when the device cannot be opened or read,
// kind 6 and "/dev/urandom too short" when it delivers too few bytes, kind
// 6 and "too few random bytes requested" for a count below 4.
bool TavGetRandomness(int nCount, TAV::CTavArray<unsigned char>& arr, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// The little-endian value of the `nSize` bytes at `p`: a shorter field
// gives the low-order bytes, a longer one its first sizeof(T) bytes.
template <typename T>
T tav_peek_num_LE(const void* p, size_t nSize) {
  static_assert(std::is_unsigned_v<T>, "an unsigned number type");
  const unsigned char* pb = static_cast<const unsigned char*>(p);
  size_t nTake = nSize < sizeof(T) ? nSize : sizeof(T);
  T nValue = 0;
  for (size_t i = nTake; i-- > 0;) nValue = static_cast<T>((nValue << 8) | pb[i]);
  return nValue;
}

// Writes `nValue` little-endian into the first min(`nSize`, sizeof(T))
// bytes at `p` and zeroes the bytes beyond sizeof(T).
template <typename T>
void tav_poke_num_LE(void* p, size_t nSize, T nValue) {
  static_assert(std::is_unsigned_v<T>, "an unsigned number type");
  unsigned char* pb = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < nSize; i++) {
    pb[i] = i < sizeof(T) ? static_cast<unsigned char>(nValue >> (8 * i)) : 0;
  }
}
