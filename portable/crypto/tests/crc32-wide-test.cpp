// crc32-wide-test.cpp: `TavCrc32` over buffers long enough for the
// 256-bit folding (where the processor has it) against zlib's table
// method: every length around its steps, odd starts, continued checks and
// the sizes of a transfer's blocks.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "portable/crypto/tav-digest.h"

namespace {

std::vector<unsigned char> Noise(size_t n) {
  std::vector<unsigned char> v(n);
  uint32_t nSeed = 987654321;
  for (auto& b : v) {
    nSeed = nSeed * 1103515245 + 12345;
    b = static_cast<unsigned char>(nSeed >> 16);
  }
  return v;
}

uint32_t Zlib(uint32_t nStart, const unsigned char* p, size_t n) {
  return static_cast<uint32_t>(crc32_z(nStart, p, n));
}

TEST(Crc32Wide, AgreesWithZlibAroundEveryStepOfTheLongBuffers) {
  const std::vector<unsigned char> data = Noise(1 << 20);
  for (size_t nOff : {0u, 1u, 13u, 32u}) {
    for (size_t n = 240; n <= 1100; n++) {
      const unsigned char* p = data.data() + nOff;
      ASSERT_EQ(TavCrc32(0xCBF43926u, p, n), Zlib(0xCBF43926u, p, n))
          << "offset " << nOff << " length " << n;
    }
  }
  struct CCase {
    const char* pszLabel;
    size_t nOff, nLen;
  } aCases[] = {
      {"a 32 KiB block", 0, 32768},
      {"a 256 KiB read", 0, 262144},
      {"a 256 KiB read, odd start", 7, 262144},
      {"odd length", 3, 262144 - 129},
      {"most of the buffer", 5, (1 << 20) - 5},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    const unsigned char* p = data.data() + c.nOff;
    EXPECT_EQ(TavCrc32(p, c.nLen), Zlib(0, p, c.nLen));
    // Continued over two pieces, the first not a multiple of 16.
    const uint32_t nFirst = TavCrc32(0u, p, 1001);
    EXPECT_EQ(TavCrc32(nFirst, p + 1001, c.nLen - 1001), Zlib(0, p, c.nLen));
  }
}

}  // namespace
