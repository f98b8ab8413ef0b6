// tav-crc32-fold.h: the fast CRC-32 behind `TavCrc32` (tav-digest.h);
// internal to this folder.
#pragma once

#include <cstddef>
#include <cstdint>

// `nCrc` (a finished CRC-32, 0 to start) continued over `n` bytes at `p`,
// exactly as zlib's `crc32_z` counts it, by carry-less multiplication where
// the processor has it (tav-crc32-fold.cpp).
uint32_t TavCrc32Fold(uint32_t nCrc, const unsigned char* p, size_t n);
