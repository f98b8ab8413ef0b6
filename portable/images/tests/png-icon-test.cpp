// Tests of the icon data made from PNG bytes: the two headers byte for
// byte at their published offsets, the mask, the colour masks for 32 and
// 24 bits, and the refusal of a mask over 4 MiB.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "portable/images/tav-png.h"
#include "portable/images/tests/png-test-support.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Reads the header as raw bytes instead of by member name, so the tests check where each value
// lies in memory. The top byte is widened first because shifting it by 24 as an int could reach
// the sign bit.
uint32_t Le32At(const void* p, size_t nOffset) {
  const unsigned char* b = static_cast<const unsigned char*>(p) + nOffset;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t Le16At(const void* p, size_t nOffset) {
  const unsigned char* b = static_cast<const unsigned char*>(p) + nOffset;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// A PNG of the given size, all pixels one colour, in colour type 6 or 2.
std::string SolidPng(uint32_t nWidth, uint32_t nHeight, bool bAlpha) {
  const std::string sPixel = bAlpha ? std::string("\x10\x20\x30\x40", 4) : "\x10\x20\x30";
  std::string sRows;
  for (uint32_t y = 0; y < nHeight; y++) {
    // Each row starts with filter type 0, so the pixel bytes after it are stored as they are.
    sRows += '\0';
    for (uint32_t x = 0; x < nWidth; x++) sRows += sPixel;
  }
  return imgtest::PngSignature() + imgtest::Ihdr(nWidth, nHeight, 8, bAlpha ? 6 : 2) +
         imgtest::Chunk("IDAT", imgtest::Zlib(sRows)) + imgtest::Iend();
}

// Collects the outputs of one Make call. The two headers have no initialiser here, so read them
// only after Make has returned true.
struct IconData {
  tagBITMAPINFOHEADER mask;
  TAV::CTavArray<unsigned char> aMaskColours, aMaskBits, aColourMasks, aPixels;
  BITMAPV5HEADER colour;
};

bool Make(const std::string& sPng, IconData& d, S& sErr) {
  return TavGetIconDataFromPNGFileBytes(Bytes(sPng), sPng.size(), d.mask, d.aMaskColours,
                                        d.aMaskBits, d.colour, d.aColourMasks, d.aPixels, sErr);
}

// The tests below read by number, so these offsets tie the numbers to the members. The last one,
// 120, plus its 4 bytes gives the 124 expected as the size of the colour header.
TEST(PngIconTest, HeadersAreThePublishedLayout) {
  EXPECT_EQ(offsetof(tagBITMAPINFOHEADER, biSizeImage), 20u);
  EXPECT_EQ(offsetof(tagBITMAPINFOHEADER, biClrImportant), 36u);
  EXPECT_EQ(offsetof(BITMAPV5HEADER, bV5RedMask), 40u);
  EXPECT_EQ(offsetof(BITMAPV5HEADER, bV5Endpoints), 60u);
  EXPECT_EQ(offsetof(BITMAPV5HEADER, bV5GammaRed), 96u);
  EXPECT_EQ(offsetof(BITMAPV5HEADER, bV5Reserved), 120u);
}

// The width of 33 is one more than a 32-bit word holds, so the mask needs a second word per row: 8
// bytes by 10 rows is 80.
TEST(PngIconTest, ThirtyTwoBitIcon) {
  IconData d;
  S sErr;
  ASSERT_TRUE(Make(SolidPng(33, 10, true), d, sErr)) << sErr.GetRawString();

  // The mask: rows of 33 bits round up to 8 bytes.
  const void* m = &d.mask;
  EXPECT_EQ(Le32At(m, 0), 40u);
  EXPECT_EQ(Le32At(m, 4), 33u);
  EXPECT_EQ(Le32At(m, 8), 10u);
  EXPECT_EQ(Le16At(m, 12), 1u);
  EXPECT_EQ(Le16At(m, 14), 1u);
  EXPECT_EQ(Le32At(m, 16), 0u);
  EXPECT_EQ(Le32At(m, 20), 80u);
  for (size_t off = 24; off < 40; off += 4) EXPECT_EQ(Le32At(m, off), 0u) << off;
  ASSERT_EQ(d.aMaskBits.GetCount(), 80u);
  // Every bit is set, the 31 padding bits of each row included.
  for (size_t i = 0; i < 80; i++) EXPECT_EQ(d.aMaskBits[i], 255) << i;
  ASSERT_EQ(d.aMaskColours.GetCount(), 8u);
  // Two four-byte colour entries, white for bit 0 and black for bit 1. The length is explicit
  // because the text contains zero bytes.
  EXPECT_EQ(std::memcmp(d.aMaskColours.GetData(), "\xff\xff\xff\xff\0\0\0\0", 8), 0);

  // The colour header of a 32-bit bitmap with bit fields.
  const void* c = &d.colour;
  EXPECT_EQ(Le32At(c, 0), 124u);
  EXPECT_EQ(Le32At(c, 4), 33u);
  EXPECT_EQ(Le32At(c, 8), 10u);
  EXPECT_EQ(Le16At(c, 12), 1u);
  EXPECT_EQ(Le16At(c, 14), 32u);
  EXPECT_EQ(Le32At(c, 16), 3u);
  EXPECT_EQ(Le32At(c, 20), 33u * 10 * 4);
  // The masks apply to a little-endian word, so a blue mask of 0xFF means that blue is the first
  // byte in memory.
  EXPECT_EQ(Le32At(c, 40), 0x00FF0000u);
  EXPECT_EQ(Le32At(c, 44), 0x0000FF00u);
  EXPECT_EQ(Le32At(c, 48), 0x000000FFu);
  EXPECT_EQ(Le32At(c, 52), 0xFF000000u);
  for (size_t off = 56; off < 124; off += 4) EXPECT_EQ(Le32At(c, off), 0u) << off;
  ASSERT_EQ(d.aColourMasks.GetCount(), 16u);
  // The same four masks again as bytes, in the order red, green, blue, alpha.
  EXPECT_EQ(std::memcmp(d.aColourMasks.GetData(),
                        "\0\0\xff\0"
                        "\0\xff\0\0"
                        "\xff\0\0\0"
                        "\0\0\0\xff",
                        16),
            0);
  ASSERT_EQ(d.aPixels.GetCount(), 33u * 10 * 4);
  // The source pixel 10 20 30 40 comes out with red and blue swapped and its colour not multiplied
  // by alpha; multiplied, red would be 16 * 64 / 255 = 4.
  EXPECT_EQ(std::memcmp(d.aPixels.GetData(), "\x30\x20\x10\x40", 4), 0);
}

TEST(PngIconTest, TwentyFourBitIconLeavesTheColourMasksAlone) {
  IconData d;
  // Filled beforehand with a size and a value that the call would disturb if it wrote to or
  // emptied the array.
  d.aColourMasks.SetCount(3);
  d.aColourMasks[0] = 7;
  S sErr;
  ASSERT_TRUE(Make(SolidPng(5, 3, false), d, sErr)) << sErr.GetRawString();
  const void* c = &d.colour;
  EXPECT_EQ(Le16At(c, 14), 24u);
  EXPECT_EQ(Le32At(c, 16), 0u);
  // 45 bytes of tightly packed pixels; rows rounded up to words would give 48.
  EXPECT_EQ(Le32At(c, 20), 5u * 3 * 3);
  // At 24 bits the header masks sit one byte higher than at 32 bits, and the alpha mask is zero.
  EXPECT_EQ(Le32At(c, 40), 0xFF000000u);
  EXPECT_EQ(Le32At(c, 44), 0x00FF0000u);
  EXPECT_EQ(Le32At(c, 48), 0x0000FF00u);
  EXPECT_EQ(Le32At(c, 52), 0u);
  ASSERT_EQ(d.aColourMasks.GetCount(), 3u);
  EXPECT_EQ(d.aColourMasks[0], 7);
  EXPECT_EQ(Le32At(&d.mask, 20), 4u * 3);
}

// A one-bit greyscale PNG of 8192 columns (1024 bytes per row, as the mask).
std::string WideGreyPng(uint32_t nHeight) {
  std::string sRows;
  for (uint32_t y = 0; y < nHeight; y++) sRows += '\0' + std::string(1024, '\xff');
  return imgtest::PngSignature() + imgtest::Ihdr(8192, nHeight, 1, 0) +
         imgtest::Chunk("IDAT", imgtest::Zlib(sRows)) + imgtest::Iend();
}

// 4096 rows of 1024 bytes are exactly 4194304 and still pass; one more row is refused.
TEST(PngIconTest, MaskOfFourMiBIsTheLargest) {
  IconData d;
  S sErr = "untouched";
  EXPECT_TRUE(Make(WideGreyPng(4096), d, sErr));
  EXPECT_EQ(d.aMaskBits.GetCount(), 4194304u);
  // 8192 x 4097: a mask of 4195328 bytes.
  EXPECT_FALSE(Make(WideGreyPng(4097), d, sErr));
  // This refusal returns false without writing a text, so a caller cannot rely on sErr to explain
  // it.
  EXPECT_STREQ(sErr.GetRawString(), "untouched");
}

TEST(PngIconTest, PassesTheDecoderText) {
  IconData d;
  S sErr;
  EXPECT_FALSE(Make("not a png at all", d, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "wrong format");
}

// Rows round up to 4 bytes and the sign of the height is ignored: 1 x -3 at 24 bits is 3 bytes,
// rounded to 4, times 3 rows. The last case gives 17179869176, which needs the 64-bit result.
TEST(PngIconTest, BitmapSizeRoundsRowsToWords) {
  struct Case {
    int32_t nWidth, nHeight;
    uint16_t nBits;
    uint64_t nSize;
  };
  const Case cases[] = {
      {33, 10, 1, 80},
      {32, 1, 1, 4},
      {1, -3, 24, 12},
      {5, 2, 24, 32},
      {0x7FFFFFFF, 2, 32, 0x7FFFFFFFull * 8},
  };
  for (const Case& c : cases) {
    tagBITMAPINFOHEADER hdr{};
    hdr.biWidth = c.nWidth;
    hdr.biHeight = c.nHeight;
    hdr.biBitCount = c.nBits;
    EXPECT_EQ(GetBitmapSize(hdr), c.nSize) << c.nWidth << "x" << c.nHeight << "x" << c.nBits;
  }
}

}  // namespace
