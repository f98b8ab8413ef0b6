// zm-unicode-internal.h: the generated tables of zm-unicode-tables.cpp.
// Not for callers outside the platform folder: include zm-unicode.h.
//
// Both bitmaps start with a 256-byte index by the high byte of a unit:
// 0 no member in that block, 255 every unit a member, n the n-th 32-byte
// page after the index (bit = low byte, least significant bit first).
#pragma once

#include <cstdint>

struct unicode_mappings16 {
  uint16_t key, value;
};
struct unicode_mappings32 {
  uint32_t key, value;
};

extern const uint8_t __CFUniCharCombiningBitmap[];
extern const uint8_t __CFUniCharDecomposableBitmap[];
// Key: a combining mark; value: pair count (high half) and first pair.
extern const unicode_mappings32 __CFUniCharPrecompSourceTable[];
extern const unsigned int __CFUniCharPrecompSourceTableLen;
// Per mark, a run of (base, composite) pairs sorted by base.
extern const unicode_mappings16 __CFUniCharBMPPrecompDestinationTable[];
// Key: a decomposable character (not a Hangul syllable); value: bit 15
// "the first character decomposes further", bits 12-14 the count (1 or 2),
// bits 0-11 the character (count 1) or its index in the pool (count 2).
extern const unicode_mappings16 __CFUniCharDecompositionTable[];
extern const unsigned short __CFUniCharDecompositionTableLen;
extern const uint16_t __CFUniCharMultipleDecompositionTable[];

// The decomposition descriptors and the source entries by code unit: the
// index gives the page of a unit's high byte (0: none), the page the value
// by its low byte (0: none).
extern const uint8_t g_aZmDecompositionIndex[256];
extern const uint16_t g_aZmDecompositionPages[][256];
extern const uint8_t g_aZmPrecompSourceIndex[256];
extern const uint32_t g_aZmPrecompSourcePages[][256];
