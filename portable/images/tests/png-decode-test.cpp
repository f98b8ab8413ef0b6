// Tests of PNG to bitmap: every colour type and depth, as Python's imaging
// library writes and decodes them, compared pixel by pixel; the refusals
// (no signature, short and damaged files, images too large); the stream
// forms.
#include <gtest/gtest.h>

#include <string>

#include "portable/files/tav-file-stream.h"
#include "portable/images/tav-png.h"
#include "portable/images/tests/png-test-support.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;
using imgtest::Chunk;

// The decoder takes unsigned bytes while std::string holds char. The pointer is good only while
// the string lives and keeps its size.
const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The bitmap (bottom-up, blue first) against top-down RGBA; "" when equal.
std::string CompareBitmap(const TAV::CTavArray<unsigned char>& aPixels, uint32_t nBits,
                          const std::string& sRgba, uint32_t nWidth, uint32_t nHeight) {
  const uint32_t nStep = nBits / 8;
  // Rows are expected without padding, so 13 x 7 at 24 bits must give exactly 273 bytes. The early
  // return also keeps the reads from aPixels below inside the array.
  if (aPixels.GetCount() != static_cast<size_t>(nWidth) * nHeight * nStep) {
    return "pixel array of " + std::to_string(aPixels.GetCount()) + " bytes";
  }
  for (uint32_t y = 0; y < nHeight; y++) {
    for (uint32_t x = 0; x < nWidth; x++) {
      // The array holds the bottom row first: in an image 7 rows high, y = 0 is found in row 6,
      // which at 13 pixels of 3 bytes starts at offset 234. The reference has 4 bytes a pixel at
      // either depth.
      const unsigned char* got = aPixels.GetData() + ((nHeight - 1 - y) * nWidth + x) * nStep;
      const unsigned char* want = Bytes(sRgba) + (y * nWidth + x) * 4;
      // Blue and red swap places between the two layouts. Alpha is compared only at 32 bits, since
      // a 24-bit pixel has no byte for it.
      const bool bSame = got[0] == want[2] && got[1] == want[1] && got[2] == want[0] &&
                         (nStep == 3 || got[3] == want[3]);
      if (!bSame) {
        return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") differs";
      }
    }
  }
  return "";
}

class PngDecodeTest : public ::testing::Test {
 protected:
  zemo::test::CTempDir m_dir;
};

// The script leaves a .png and a .rgba for each line of cases.txt, whose fields are width, height,
// bits and a flag for the animated decoder. That flag is not read here: TavDecodePNG has to accept
// every case, packed, interlaced and grey-alpha ones included.
TEST_F(PngDecodeTest, EveryColourTypeAndDepthMatchesPil) {
  if (!imgtest::HavePil()) GTEST_SKIP() << "no python3-pil";
  ASSERT_TRUE(imgtest::RunPython(imgtest::kPngSetScript, {m_dir.Path()}, m_dir.File("log.txt")))
      << m_dir.Read("log.txt");
  const auto cases = imgtest::ReadCases(m_dir.Read("cases.txt"));
  // Pins the size of the set, so that an empty or shortened cases.txt cannot pass by looping over
  // less. A case added to the script changes this number.
  ASSERT_EQ(cases.size(), 21u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sName);
    const std::string sPng = m_dir.Read(c.sName + ".png");
    uint32_t nWidth = 0, nHeight = 0, nBits = 0;
    TAV::CTavArray<unsigned char> aPixels;
    TavTermErr err;
    S sErr;
    ASSERT_TRUE(TavDecodePNG(Bytes(sPng), sPng.size(), nWidth, nHeight, nBits, aPixels, err, sErr))
        << sErr.GetRawString();
    EXPECT_EQ(nWidth, static_cast<uint32_t>(c.aFields[0]));
    EXPECT_EQ(nHeight, static_cast<uint32_t>(c.aFields[1]));
    // Ends the test on a mismatch, as nBits sets the pixel step of the comparison that follows.
    ASSERT_EQ(nBits, static_cast<uint32_t>(c.aFields[2]));
    EXPECT_EQ(CompareBitmap(aPixels, nBits, m_dir.Read(c.sName + ".rgba"), nWidth, nHeight), "");
  }
}

// The same decoder reads from any stream: here a file stream.
TEST_F(PngDecodeTest, DecodesFromAFileStream) {
  const std::string sRows = imgtest::RgbaRows({0xFF000080, 0x00FF00FF}, 1);
  m_dir.Write("two.png", imgtest::PngSignature() + imgtest::Ihdr(1, 2, 8, 6) +
                             Chunk("IDAT", imgtest::Zlib(sRows)) + imgtest::Iend());
  TavFileStream stream(m_dir.File("two.png").c_str());
  TavTermErr err;
  S sErr;
  ASSERT_TRUE(stream.Open(true, err, sErr)) << sErr.GetRawString();
  uint32_t nWidth = 0, nHeight = 0, nBits = 0;
  TAV::CTavArray<unsigned char> aPixels;
  ASSERT_TRUE(_DecodePNG(&stream, nWidth, nHeight, nBits, aPixels, err, sErr));
  ASSERT_EQ(nBits, 32u);
  // Bottom-up: the image's second row (green) comes first.
  const unsigned char want[8] = {0, 255, 0, 255, 0, 0, 255, 128};
  ASSERT_EQ(aPixels.GetCount(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(aPixels.GetData()), 8),
            std::string(reinterpret_cast<const char*>(want), 8));
}

TEST_F(PngDecodeTest, RefusesWhatIsNotAUsablePng) {
  const std::string sGood = imgtest::PngSignature() + imgtest::Ihdr(4, 4, 8, 2) +
                            Chunk("IDAT", imgtest::Zlib(std::string(4 * 13, '\x07'))) +
                            imgtest::Iend();
  std::string sBadCrc = sGood;
  // Index 29 is the first CRC byte: 8 bytes of signature, 8 of chunk length and type, 13 of header
  // data. Flipping one bit is certain to change it.
  sBadCrc[8 + 8 + 13] ^= 1;  // the IHDR CRC
  // 8193 x 8193 is over the 64 Mi pixel bound; the header alone is valid.
  const std::string sHuge = imgtest::PngSignature() + imgtest::Ihdr(8193, 8193, 8, 0) +
                            Chunk("IDAT", imgtest::Zlib(std::string(100, '\0'))) + imgtest::Iend();
  struct Case {
    const char* pszName;
    std::string sBytes;
    const char* pszErr;
  };
  // Cutting 20 bytes removes the 12-byte IEND chunk, the 4-byte CRC of IDAT and the last 4 bytes
  // of its compressed data.
  const Case cases[] = {
      {"empty", "", "wrong format"},
      {"seven signature bytes", sGood.substr(0, 7), "wrong format"},
      {"signature only", sGood.substr(0, 8), "wrong format"},
      {"truncated in the image data", sGood.substr(0, sGood.size() - 20), "wrong format"},
      {"damaged header CRC", sBadCrc, "wrong format"},
      {"not a PNG", "GIF89a and more bytes", "wrong format"},
      {"over the pixel bound", sHuge, "image is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    uint32_t nWidth = 0, nHeight = 0, nBits = 0;
    TAV::CTavArray<unsigned char> aPixels;
    TavTermErr err;
    S sErr;
    EXPECT_FALSE(
        TavDecodePNG(Bytes(c.sBytes), c.sBytes.size(), nWidth, nHeight, nBits, aPixels, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_STREQ(sErr.GetRawString(), c.pszErr);
  }
}

TEST_F(PngDecodeTest, SignatureCheck) {
  const std::string sSig = imgtest::PngSignature();
  EXPECT_TRUE(TavIsPNGFileBytes(Bytes(sSig), 8));
  EXPECT_FALSE(TavIsPNGFileBytes(Bytes(sSig), 7));
  EXPECT_FALSE(TavIsPNGFileBytes(nullptr, 8));
  std::string sWrong = sSig;
  // Only the last of the eight bytes is changed, so a check that stops earlier would fail here.
  sWrong[7] = 'x';
  EXPECT_FALSE(TavIsPNGFileBytes(Bytes(sWrong), 8));
}

// The record starts at a value that a refusal does not use, which shows that a null stream sets
// the text but leaves err as it was. The refusals above set TavTErr_Failure instead.
TEST_F(PngDecodeTest, NullStreamLeavesTheErrorRecord) {
  uint32_t nWidth = 0, nHeight = 0, nBits = 0;
  TAV::CTavArray<unsigned char> aPixels;
  TavTermErr err = TavTErr_Timeout;
  S sErr;
  EXPECT_FALSE(_DecodePNG(nullptr, nWidth, nHeight, nBits, aPixels, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "no input data");
  EXPECT_EQ(err, TavTErr_Timeout);
}

}  // namespace
