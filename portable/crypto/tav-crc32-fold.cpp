// tav-crc32-fold.cpp: the CRC-32 of `TavCrc32` (tav-digest.h) over long
// buffers by carry-less multiplication, on processors that have it.
//
// The transfer protocol checks every request and reply body with CRC-32,
// so the check runs over every byte a file transfer moves. zlib's table
// method does about 1 byte per cycle; folding 64 bytes at a time with
// PCLMULQDQ does several times that. The method: four 128-bit lanes are
// multiplied by x^(512±32) mod P and added to the next 64 bytes, then
// folded into one lane, reduced to 64 and to 32 bits (Barrett). All values
// are bit-reflected, as the CRC is. The constants are powers of x modulo
// P = 0x104C11DB7, reflected:
//   k1 = x^(4*128+32) mod P, k2 = x^(4*128-32) mod P (fold by 512 bits),
//   k3 = x^(128+32) mod P,   k4 = x^(128-32) mod P   (fold by 128 bits),
//   k5 = x^64 mod P, the polynomial itself and mu = x^64 / P.
// Processors with the 256-bit form (VPCLMULQDQ) fold eight lanes, 128
// bytes a step, over buffers of 256 bytes or more. Buffers shorter than 64
// bytes, the tail after the last 16-byte step and processors without the
// instruction go to zlib's `crc32_z`.
#include "portable/crypto/tav-crc32-fold.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The shortest buffer the 256-bit method takes.
constexpr size_t kWideMin = 256;

uint32_t ZlibCrc(uint32_t nCrc, const unsigned char* p, size_t n) {
  return static_cast<uint32_t>(crc32_z(nCrc, p, n));
}

#if defined(__x86_64__)

// One fold of lane `x` by the pair `k` onto `next`.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// From one 128-bit lane, folded over the rest of the 16-byte blocks
// (`n` a multiple of 16), to the raw CRC register.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishLane(__m128i x1, const unsigned char* p,
                                                             size_t n) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  for (; n >= 16; p += 16, n -= 16)
    x1 = Fold(x1, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  // 128 to 64 bits, then 64 to 32 bits.
  __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
  x2r = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00), x2r);
  // Barrett reduction.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// The raw (not inverted) CRC register over `n` bytes, n >= 64 and a
// multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(uint32_t nReg, const unsigned char* p,
                                                             size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  auto load = [](const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(nReg)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = Fold(x1, k1k2, load(p));
    x2 = Fold(x2, k1k2, load(p + 16));
    x3 = Fold(x3, k1k2, load(p + 32));
    x4 = Fold(x4, k1k2, load(p + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  return FinishLane(x1, p, n);
}

#define TAV_CRC_WIDE_TARGET __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

TAV_CRC_WIDE_TARGET inline __m256i LoadWide(const unsigned char* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// One fold of both lanes of `x` by the pair `k` onto `next`.
TAV_CRC_WIDE_TARGET inline __m256i FoldWide(__m256i x, __m256i k, __m256i next) {
  const __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
  const __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

// The same as `FoldBlocks` with 256-bit registers: eight lanes, 128 bytes
// a step, folded by 1024 bits (k = x^(1024+32) and x^(1024-32) mod P), then
// into one lane by 128 bits at a time. n >= 256 and a multiple of 16.
TAV_CRC_WIDE_TARGET uint32_t FoldBlocksWide(uint32_t nReg, const unsigned char* p, size_t n) {
  const __m256i k = _mm256_set_epi64x(0x014a7fe880, 0x01e88ef372, 0x014a7fe880, 0x01e88ef372);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  __m256i y1 = _mm256_xor_si256(LoadWide(p),
                                _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(nReg))));
  __m256i y2 = LoadWide(p + 32), y3 = LoadWide(p + 64), y4 = LoadWide(p + 96);
  p += 128;
  n -= 128;
  for (; n >= 128; p += 128, n -= 128) {
    y1 = FoldWide(y1, k, LoadWide(p));
    y2 = FoldWide(y2, k, LoadWide(p + 32));
    y3 = FoldWide(y3, k, LoadWide(p + 64));
    y4 = FoldWide(y4, k, LoadWide(p + 96));
  }
  const __m256i ys[] = {y1, y2, y3, y4};
  __m128i x1 = _mm256_castsi256_si128(y1);
  for (int i = 0; i < 4; i++) {
    if (i > 0) x1 = Fold(x1, k3k4, _mm256_castsi256_si128(ys[i]));
    x1 = Fold(x1, k3k4, _mm256_extracti128_si256(ys[i], 1));
  }
  return FinishLane(x1, p, n);
}

#undef TAV_CRC_WIDE_TARGET

bool HaveClmul() {
  // Also right when first asked from another unit's static initialiser.
  static const bool s_b = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return s_b;
}

bool HaveWideClmul() {
  static const bool s_b = [] {
    __builtin_cpu_init();
    return HaveClmul() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
  }();
  return s_b;
}

#endif

}  // namespace

// `nCrc` continued over `n` bytes at `p`, as zlib's `crc32_z` counts it.
uint32_t TavCrc32Fold(uint32_t nCrc, const unsigned char* p, size_t n) {
#if defined(__x86_64__)
  if (n >= 64 && HaveClmul()) {
    const size_t nBlocks = n & ~static_cast<size_t>(15);
    nCrc = n >= kWideMin && HaveWideClmul() ? ~FoldBlocksWide(~nCrc, p, nBlocks)
                                            : ~FoldBlocks(~nCrc, p, nBlocks);
    p += nBlocks;
    n -= nBlocks;
  }
#endif
  return n == 0 ? nCrc : ZlibCrc(nCrc, p, n);
}
