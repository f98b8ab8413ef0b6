// cache-leftover-faults-test.cpp: states of one cached file that must not
// let old data come back: a cut of a file whose size the cache does not
// know yet keeps no block past the new end, least of all an unsent one.
#include <gtest/gtest.h>

#include <cstdint>

#include "filesys/cache/cache-blocks.h"
#include "filesys/cache/cache-file-data.h"

namespace {

using CStr = TAV::CStringT<char>;

TEST(CacheLength, ACutOfAFileOfUnknownSizeDropsTheUnsentBlocksPastTheEnd) {
  struct SCase {
    const char* label;
    int64_t length;
    uint64_t keptBlocks;  // blocks 0..keptBlocks-1 stay
  };
  const SCase cases[] = {
      {"to nothing", 0, 0},
      {"inside the first block", 100, 1},
      {"on a block boundary", 2 * 32768, 2},
      {"past the blocks held", 9 * 32768, 4},
  };
  for (const SCase& c : cases) {
    CCacheFileData file(nullptr, nullptr);
    file.m_fileSize = -1;  // not known yet
    for (uint64_t b = 0; b < 4; b++) {
      file.markBlockValid(b);
      file.markBlockDirty(b);
    }
    TavTermErr err;
    CStr text;
    EXPECT_TRUE(file.setDiskFileLength(c.length, err, text)) << c.label;
    EXPECT_EQ(file.m_fileSize, c.length) << c.label;
    EXPECT_EQ(file.countDirtyBlocks(), c.keptBlocks) << c.label;
    for (uint64_t b = 0; b < 4; b++) {
      EXPECT_EQ(file.isBlockDirty(b), b < c.keptBlocks) << c.label << ", block " << b;
      EXPECT_EQ(file.isBlockValidWithData(b), b < c.keptBlocks) << c.label << ", block " << b;
    }
  }
}

}  // namespace
