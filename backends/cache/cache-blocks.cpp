// cache-blocks.cpp: block arithmetic and bitmap operations (cache-blocks.h).
#include "backends/cache/cache-blocks.h"

#include <algorithm>
#include <cstring>

#include "backends/cache/cache-defs.h"

// Converts byte sizes and positions to block numbers, and tests, edits and scans the bitmaps that
// hold one bit per block. Group tests pass through GroupOk and GroupBytes, which load the group
// into one integer to compare with zero or all ones; the scans go byte by byte instead and accept
// bitmaps of different lengths. A caller that keeps a count of marks hands it to setBlockBit and
// unmarkBlock, and must grow the bitmap with resizeBlobToFit before setting a bit past its end.
int64_t blockCountWithSize(int64_t size) {
  TAV_SOFTASSERT(size >= -1);
  return size <= 0 ? 0 : ((size - 1) >> kCacheBlockShift) + 1;
}

int64_t finalBlockIndexWithSize(int64_t size) {
  return size <= 0 ? -1 : (size - 1) >> kCacheBlockShift;
}

// Subtracting before the mask makes a full last block come out as 32768 rather than 0; a size of
// 32769 gives 1.
int64_t finalBlockSize(int64_t size) { return size <= 0 ? 0 : ((size - 1) & 0x7FFF) + 1; }

// The offset inside the first block is added to the size, so a short range across a boundary
// counts both blocks: position 32767 with size 2 gives first 0 and count 2.
void blocksWithBuffer(uint64_t position, uint64_t size, uint64_t& first, uint64_t& count) {
  first = position >> kCacheBlockShift;
  count =
      static_cast<uint64_t>(blockCountWithSize(static_cast<int64_t>((position & 0x7FFF) + size)));
}

bool isBlockMarked(const CTavBlob& blob, uint64_t b) {
  const uint64_t i = b >> 3;
  if (i >= blob.GetLength()) return false;
  return (blob.GetData()[i] >> (b & 7)) & 1;
}

namespace {

// A wrong group size makes the test answer false, but a misaligned b is only asserted, so callers
// must pass a multiple of n.
bool GroupOk(uint64_t b, int n) {
  if (n != 8 && n != 16 && n != 32 && n != 64) {
    TAV_SOFTASSERT(false && "FALSE");
    return false;
  }
  TAV_SOFTASSERT(b % static_cast<uint64_t>(n) == 0);
  return true;
}

// The n / 8 bytes of a group, or false when they reach beyond the bitmap.
bool GroupBytes(const CTavBlob& blob, uint64_t b, int n, uint64_t& value) {
  const uint64_t i = b >> 3, nBytes = static_cast<uint64_t>(n) / 8;
  if (i + nBytes > blob.GetLength()) return false;
  // The copy fills only n / 8 bytes; the rest must be zero for the comparison with GroupAllOnes to
  // hold.
  value = 0;
  memcpy(&value, blob.GetData() + i, nBytes);
  return true;
}

// Shifting a 64-bit value by 64 is undefined in C++, hence the separate case; 16 gives 0xFFFF.
uint64_t GroupAllOnes(int n) { return n == 64 ? ~0ULL : ((1ULL << n) - 1); }

// The return value tells whether the group could be read, not whether it is marked. A single block
// goes through isBlockMarked, so beyond the end it reads as 0, whereas a larger group fails if one
// of the bitmaps is too short.
bool OrGroup(const CTavBlob& b1, const CTavBlob& b2, const CTavBlob* b3, uint64_t b, int n,
             uint64_t& value) {
  if (n == 1) {
    value = (isBlockMarked(b1, b) || isBlockMarked(b2, b) || (b3 && isBlockMarked(*b3, b))) ? 1 : 0;
    return true;
  }
  if (!GroupOk(b, n)) return false;
  uint64_t v1 = 0, v2 = 0, v3 = 0;
  if (!GroupBytes(b1, b, n, v1) || !GroupBytes(b2, b, n, v2)) return false;
  if (b3 != nullptr && !GroupBytes(*b3, b, n, v3)) return false;
  value = v1 | v2 | v3;
  return true;
}

}  // namespace

bool areBlocksMarked(const CTavBlob& blob, uint64_t b, int n) {
  uint64_t v = 0;
  return GroupOk(b, n) && GroupBytes(blob, b, n, v) && v == GroupAllOnes(n);
}

// False does not prove the group clear: a one-byte bitmap with bit 0 set answers false for n = 16.
bool isAtLeastOneBlockMarked(const CTavBlob& blob, uint64_t b, int n) {
  uint64_t v = 0;
  return GroupOk(b, n) && GroupBytes(blob, b, n, v) && v != 0;
}

bool areBlocksOrMarked(const CTavBlob& b1, const CTavBlob& b2, const CTavBlob* b3, uint64_t b,
                       int n) {
  uint64_t v = 0;
  return OrGroup(b1, b2, b3, b, n, v) && v == (n == 1 ? 1 : GroupAllOnes(n));
}

bool areBlocksOrUnmarked(const CTavBlob& b1, const CTavBlob& b2, const CTavBlob* b3, uint64_t b,
                         int n) {
  uint64_t v = 0;
  return OrGroup(b1, b2, b3, b, n, v) && v == 0;
}

namespace {
uint8_t ByteAt(const CTavBlob& blob, uint64_t i) {
  return i < blob.GetLength() ? blob.GetData()[i] : 0;
}
}  // namespace

uint64_t firstBlockUnmarkedInAll(const CTavBlob& b1, const CTavBlob& b2, const CTavBlob* b3,
                                 uint64_t b, uint64_t e) {
  auto orByte = [&](uint64_t i) {
    return static_cast<uint8_t>(ByteAt(b1, i) | ByteAt(b2, i) | (b3 ? ByteAt(*b3, i) : 0));
  };
  // Beyond every bitmap each block is unmarked.
  const uint64_t nBits =
      8 * std::max<uint64_t>({b1.GetLength(), b2.GetLength(), b3 ? b3->GetLength() : 0});
  while (b < e) {
    if (b >= nBits) return b;
    const uint8_t v = orByte(b >> 3);
    if ((b & 7) == 0 && v == 0xFF) {
      b += 8;
      continue;
    }
    if ((v & (1u << (b & 7))) == 0) return b;
    b++;
  }
  // Skipping a whole byte can carry b past the end, so e is returned, not b: with b = 0, e = 3 and
  // a first byte of 0xFF, b becomes 8 and the answer is 3.
  return e;
}

// The limit is a whole number of bytes, so a skip cannot overshoot it. Bytes 0xFF 0x07 from block
// 0 give 8 + 3 = 11; a start beyond the bitmap gives 0.
uint64_t countMarkedRun(const CTavBlob& blob, uint64_t b) {
  const uint64_t nStart = b;
  const uint64_t nBits = 8 * static_cast<uint64_t>(blob.GetLength());
  while (b < nBits) {
    const uint8_t v = blob.GetData()[b >> 3];
    if ((b & 7) == 0 && v == 0xFF) {
      b += 8;
      continue;
    }
    if ((v & (1u << (b & 7))) == 0) break;
    b++;
  }
  return b - nStart;
}

void unmarkBlock(CTavBlob& blob, uint64_t& count, uint64_t b) {
  const uint64_t i = b >> 3;
  if (i >= blob.GetLength()) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (b & 7));
  // Only a bit that was set lowers the count, so unmarking twice is harmless; the test for zero
  // keeps the unsigned count from wrapping.
  if (blob.GetData()[i] & bit) {
    blob.GetData()[i] = static_cast<uint8_t>(blob.GetData()[i] & ~bit);
    if (count > 0) count--;
  }
}

void setBlockBit(CTavBlob& blob, uint64_t& count, uint64_t b) {
  const uint64_t i = b >> 3;
  TAV_SOFTASSERT(i < blob.GetLength());
  if (i >= blob.GetLength()) return;
  const uint8_t bit = static_cast<uint8_t>(1u << (b & 7));
  if (!(blob.GetData()[i] & bit)) {
    blob.GetData()[i] = static_cast<uint8_t>(blob.GetData()[i] | bit);
    count++;
  }
}

// Shrinking drops marks without adjusting a count, so a caller that keeps one must account for
// them.
void resizeBlob(CTavBlob& blob, size_t bytes) {
  const size_t nOld = blob.GetLength();
  if (bytes == nOld) return;
  blob.SetLenCopy(static_cast<int>(bytes));
  if (bytes > nOld) memset(blob.GetData() + nOld, 0, bytes - nOld);
}

void resizeBlobToFit(CTavBlob& blob, uint64_t b, bool exact) {
  const uint64_t i = b >> 3;
  if (i < blob.GetLength()) {
    if (exact) resizeBlob(blob, static_cast<size_t>(i + 1));
    return;
  }
  // For block 80 and an empty bitmap, exact gives 11 bytes and loose 110, which spares a resize
  // for the blocks that follow.
  resizeBlob(blob, static_cast<size_t>(exact ? i + 1 : i + 100));
}

int64_t indexOfLastMarkedBlock(const CTavBlob& blob) {
  // The index runs one above the byte so the unsigned loop can end at 0. Bytes 0x01 0x12 0x00 skip
  // the last, then find bit 4 of byte 1: block 12.
  for (size_t i = blob.GetLength(); i > 0; i--) {
    const uint8_t v = blob.GetData()[i - 1];
    if (v == 0) continue;
    for (int bit = 7; bit >= 0; bit--) {
      if ((v >> bit) & 1) return static_cast<int64_t>((i - 1) * 8 + static_cast<size_t>(bit));
    }
  }
  return -1;
}

uint64_t countMarkedBlocks(const CTavBlob& blob) {
  uint64_t n = 0;
  for (size_t i = 0; i < blob.GetLength(); i++) n += numberOfSetBits(blob.GetData()[i]);
  return n;
}
