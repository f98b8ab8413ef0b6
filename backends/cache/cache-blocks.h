// cache-blocks.h: block arithmetic and the block bitmaps of a cached file.
//
// A cached file is counted in blocks of `FILE_CACHE_BLOCK_SIZE` (32768)
// bytes: block b covers [b * 32768, (b + 1) * 32768). Its state lives in
// bitmaps held in `CTavBlob`s: block b is bit (b & 7) of byte (b >> 3),
// least significant first; a block beyond a bitmap's length is unmarked.
// Group tests look at 8, 16, 32 or 64 blocks starting at a multiple of the
// group size; a group that reaches beyond the bitmap answers false.
//
// Thread-safety: plain functions; the cached file's lock guards its
// bitmaps.
#pragma once

#include <cstdint>

#include "portable/core/tav-blob.h"

// 0 for size <= 0, else ((size - 1) >> 15) + 1.
int64_t blockCountWithSize(int64_t size);
// -1 for size <= 0, else (size - 1) >> 15.
int64_t finalBlockIndexWithSize(int64_t size);
// 0 for size <= 0, else ((size - 1) & 0x7FFF) + 1.
int64_t finalBlockSize(int64_t size);
// The first block of [position, position + size) and how many it covers.
void blocksWithBuffer(uint64_t position, uint64_t size, uint64_t& first, uint64_t& count);

bool isBlockMarked(const CTavBlob& blob, uint64_t b);
// All `n` (8, 16, 32 or 64) bits from `b` (a multiple of n) set.
bool areBlocksMarked(const CTavBlob& blob, uint64_t b, int n);
// Any of the `n` bits from `b` set.
bool isAtLeastOneBlockMarked(const CTavBlob& blob, uint64_t b, int n);
// The OR of the group in the three bitmaps (blob3 may be null) is all ones
// (`areBlocksOrMarked`) or zero (`areBlocksOrUnmarked`); `n` may also be 1.
bool areBlocksOrMarked(const CTavBlob& b1, const CTavBlob& b2, const CTavBlob* b3, uint64_t b,
                       int n);
bool areBlocksOrUnmarked(const CTavBlob& b1, const CTavBlob& b2, const CTavBlob* b3, uint64_t b,
                         int n);
// The first block of [b, e) whose bit is clear in every one of the
// bitmaps (b3 may be null); e when there is none. Whole bytes of blocks
// are passed over at once.
uint64_t firstBlockUnmarkedInAll(const CTavBlob& b1, const CTavBlob& b2, const CTavBlob* b3,
                                 uint64_t b, uint64_t e);
// The number of consecutive set bits from `b`, whole bytes at a time.
uint64_t countMarkedRun(const CTavBlob& blob, uint64_t b);
// Clears bit b (counted); nothing beyond the length.
void unmarkBlock(CTavBlob& blob, uint64_t& count, uint64_t b);
// Sets bit b (counted). REQUIRES: the bitmap reaches b.
void setBlockBit(CTavBlob& blob, uint64_t& count, uint64_t b);
// Sets the length to `bytes`, zero-filling growth.
void resizeBlob(CTavBlob& blob, size_t bytes);
// Byte i = b >> 3: below the length an exact fit cuts to i + 1 bytes and a
// loose one leaves it; otherwise grows to i + 1 (exact) or i + 100 (loose).
void resizeBlobToFit(CTavBlob& blob, uint64_t b, bool exact);
// Highest set bit; -1 when none.
int64_t indexOfLastMarkedBlock(const CTavBlob& blob);
// Set bits of the whole bitmap.
uint64_t countMarkedBlocks(const CTavBlob& blob);
