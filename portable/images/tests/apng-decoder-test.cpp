// Tests of the animated PNG decoder on files made by hand: where the
// default image goes, the frame clock (delays, plays, boundaries, wrap),
// dispose and blend operations, the refusals of the header, the body and
// the composition (each by its text), and the bounds that keep a hostile
// file from writing past its tables or asking for gigabytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/images/tav-png.h"
#include "portable/images/tests/png-test-support.h"
#include "portable/sys/tav-tick.h"

namespace {

using S = TAV::CStringT<char>;
using imgtest::Actl;
using imgtest::Chunk;
using imgtest::Fctl;
using imgtest::Fdat;
using imgtest::Iend;
using imgtest::Ihdr;
using imgtest::Zlib;

// The time in milliseconds that FakeTick hands to the decoder. Tests move it by hand, so frame
// choice depends on these numbers and not on how fast a test runs.
uint32_t g_nNow = 0;
uint32_t FakeTick() { return g_nNow; }

// Colours are written 0xRRGGBBAA, the order that RgbaRows and Word take. The decoder's output
// words put alpha on top instead, so compare against Word(kRed) and not kRed.
const uint32_t kRed = 0xFF0000FF, kGreen = 0x00FF00FF, kBlue = 0x0000FFFF, kClear = 0x00000000;

// Premultiplied words of opaque colours given as 0xRRGGBBAA.
uint32_t Word(uint32_t nRgba) {
  // Moves alpha to the top byte and scales each colour by alpha / 255, rounding down. For
  // 0xFFFFFF80 alpha is 128 and each colour becomes 255 * 128 / 255 = 128, giving 0x80808080. With
  // alpha 0 the whole word is 0.
  const uint32_t a = nRgba & 255;
  return (a << 24) | ((nRgba >> 24) * a / 255) << 16 | (((nRgba >> 16) & 255) * a / 255) << 8 |
         ((nRgba >> 8) & 255) * a / 255;
}

// Compressed RGBA rows of one colour.
std::string Solid(uint32_t nWidth, uint32_t nHeight, uint32_t nRgba) {
  // The vector holds one entry per pixel, and the width tells RgbaRows where to break it into
  // rows.
  return Zlib(imgtest::RgbaRows(std::vector<uint32_t>(nWidth * nHeight, nRgba), nWidth));
}

std::string Idat(const std::string& sCompressed) { return Chunk("IDAT", sCompressed); }

// One decoder serves a whole test, and several tests load file after file into it. ReadHeader and
// ReadBody therefore have to replace what the previous file left, including after a refusal
// halfway through.
class ApngDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A start other than zero means that frame times come out right only when taken relative to
    // the start tick.
    g_nNow = 5000;
    TavSetTickSource(FakeTick);
  }
  // The tick source is set through a free function and not through m_dec, so it has to be taken
  // back here or FakeTick would stay in place for later tests.
  void TearDown() override { TavSetTickSource(nullptr); }

  // Reads the header and the body of `sFile` (the signature is added);
  // "" on success, else "header: " or "body: " and the text.
  std::string Load(const std::string& sFile) {
    // A named local keeps the bytes in place until both reads are done. The stream is gone when
    // Load returns, so everything Draw needs must be held in m_dec by then.
    const std::string sBytes = imgtest::PngSignature() + sFile;
    TavMemReadStream stream(reinterpret_cast<const unsigned char*>(sBytes.data()), sBytes.size());
    TavTermErr err;
    S sErr;
    stream.Open(true, err, sErr);
    // ReadHeader takes the signature and IHDR, and ReadBody goes on from the same stream position
    // with the chunks after it. The order is fixed, and a refused header ends the load before the
    // body is touched.
    if (!m_dec.ReadHeader(&stream, err, sErr)) return "header: " + std::string(sErr.GetRawString());
    if (!m_dec.ReadBody(&stream, err, sErr)) return "body: " + std::string(sErr.GetRawString());
    return "";
  }

  // DecodeNextFrame at `nAt` ms after StartAnimation; "" on success.
  std::string Show(uint32_t nAt) {
    // Needs an earlier StartAnimation, which sets m_nStartTick. The sum is unsigned and may wrap
    // past 2^32, as the tick itself does.
    g_nNow = m_dec.m_nStartTick + nAt;
    return Draw();
  }

  // Draws at the current g_nNow. While the animation is stopped this gives the still image,
  // whatever the clock says.
  std::string Draw() {
    // The buffer gets exactly one word per pixel, filled with a pattern that no test expects, so a
    // pixel the decoder fails to write shows up in the comparison. The cast makes the product
    // size_t wide.
    m_aBuf.assign(static_cast<size_t>(m_dec.m_nWidth) * m_dec.m_nHeight, 0xDEADBEEF);
    S sErr;
    if (!m_dec.DecodeNextFrame(m_aBuf.data(), m_nDelay, sErr)) return sErr.GetRawString();
    return "";
  }

  TavApngDecoder m_dec;
  std::vector<uint32_t> m_aBuf;
  // Delay reported by the last successful draw: 0 for a plain PNG, the shown frame's full delay
  // while playing, and 0xFFFFFFFF once the last play is over.
  uint32_t m_nDelay = 0;
};

// --- Where the default image goes

TEST_F(ApngDecoderTest, PlainPngIsShownStillEvenWhenAnimating) {
  ASSERT_EQ(Load(Ihdr(2, 1, 8, 6) + Idat(Zlib(imgtest::RgbaRows({kRed, 0xFFFFFF80}, 2))) + Iend()),
            "");
  // Without an acTL the frame count stays 0, yet m_asFrames has one entry: slot 0 is where a
  // default image outside the animation goes.
  EXPECT_EQ(m_dec.m_nNumFrames, 0u);
  ASSERT_EQ(m_dec.m_asFrames.GetCount(), 1u);
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_nDelay, 0u);
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{0xFFFF0000, 0x80808080}));
  // Starting is allowed with no frames to play. The still image stays, with delay 0, at whatever
  // time it is drawn.
  m_dec.StartAnimation();
  ASSERT_EQ(Show(1234), "");
  EXPECT_EQ(m_nDelay, 0u);
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{0xFFFF0000, 0x80808080}));
}

TEST_F(ApngDecoderTest, ImageDataAfterTheFirstFrameControlIsFrameOne) {
  // Fctl takes the sequence number, width, height, x and y offset, delay numerator and
  // denominator, dispose op and blend op. Actl takes the frame count and the number of plays, 0
  // meaning without end. fcTL and fdAT chunks share one sequence count, here 0, 1, 2, while IDAT
  // carries no number.
  ASSERT_EQ(Load(Ihdr(1, 1, 8, 6) + Actl(2, 0) + Fctl(0, 1, 1, 0, 0, 1, 10, 0, 0) +
                 Idat(Solid(1, 1, kRed)) + Fctl(1, 1, 1, 0, 0, 1, 10, 0, 0) +
                 Fdat(2, Solid(1, 1, kGreen)) + Iend()),
            "");
  // The fcTL came before the IDAT, so the image data belongs to frame 1 and slot 0, kept for a
  // separate default image, stays empty.
  EXPECT_TRUE(m_dec.m_asFrames[0].IsEmpty());
  ASSERT_EQ(Draw(), "");  // stopped: frame 1
  EXPECT_EQ(m_aBuf[0], Word(kRed));
  m_dec.StartAnimation();
  // Frame 1 lasts 1/10 s = 100 ms, so 150 ms falls in frame 2.
  ASSERT_EQ(Show(150), "");
  EXPECT_EQ(m_aBuf[0], Word(kGreen));
}

TEST_F(ApngDecoderTest, DefaultImageOutsideTheAnimationIsShownWhileStopped) {
  // Here the IDAT comes before any fcTL, which makes it a separate default image. It is not
  // counted in the acTL, whose single frame is the red one.
  ASSERT_EQ(Load(Ihdr(1, 1, 8, 6) + Actl(1, 0) + Idat(Solid(1, 1, kBlue)) +
                 Fctl(0, 1, 1, 0, 0, 1, 10, 0, 0) + Fdat(1, Solid(1, 1, kRed)) + Iend()),
            "");
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_aBuf[0], Word(kBlue));
  m_dec.StartAnimation();
  // The loop is 100 ms long and plays without end, so 250 ms is in the third play. Blue must not
  // come back between plays, and the delay is the frame's full 100 ms even at 50 ms, not the time
  // left.
  for (uint32_t nAt : {0u, 50u, 100u, 250u}) {
    ASSERT_EQ(Show(nAt), "");
    EXPECT_EQ(m_aBuf[0], Word(kRed)) << nAt;
    EXPECT_EQ(m_nDelay, 100u);
  }
  m_dec.StopAnimation();
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_aBuf[0], Word(kBlue));
}

// --- The clock

TEST_F(ApngDecoderTest, DelayFromTheFraction) {
  struct Case {
    uint16_t nNum, nDen;
    uint32_t nMs;
  };
  // A numerator of 0 gives 50 ms whatever the denominator. A denominator of 0 counts as 100, so
  // 7/0 is 7 * 1000 / 100 = 70 ms. The division rounds down: 1/3 gives 333, and 1/1001 gives 0,
  // which is not raised to 50 because its numerator is not 0.
  const Case cases[] = {{0, 5, 50},  {0, 0, 50},   {7, 0, 70},
                        {1, 3, 333}, {1, 1001, 0}, {3, 2, 1500}};
  for (const Case& c : cases) {
    ASSERT_EQ(Load(Ihdr(1, 1, 8, 6) + Actl(1, 0) + Fctl(0, 1, 1, 0, 0, c.nNum, c.nDen, 0, 0) +
                   Idat(Solid(1, 1, kRed)) + Iend()),
              "");
    // m_mapFrames is keyed by the frame number, counted from 1.
    EXPECT_EQ(m_dec.m_mapFrames.Lookup(1)->m_value.m_nDelay, c.nMs) << c.nNum << "/" << c.nDen;
    EXPECT_EQ(m_dec.m_nLoopDuration, c.nMs);
  }
}

// Frame 1 red for 100 ms, frame 2 green for 200 ms, played twice.
std::string TwoFramesTwice() {
  return Ihdr(1, 1, 8, 6) + Actl(2, 2) + Fctl(0, 1, 1, 0, 0, 1, 10, 0, 0) +
         Idat(Solid(1, 1, kRed)) + Fctl(1, 1, 1, 0, 0, 2, 10, 0, 0) + Fdat(2, Solid(1, 1, kGreen)) +
         Iend();
}

TEST_F(ApngDecoderTest, FrameChoiceByTime) {
  ASSERT_EQ(Load(TwoFramesTwice()), "");
  EXPECT_EQ(m_dec.m_nLoopDuration, 300u);
  m_dec.StartAnimation();
  struct Step {
    uint32_t nAt;
    uint32_t nColour;
    uint32_t nDelay;
  };
  // An exact boundary shows the earlier frame; the second play wraps to
  // frame 1; once both plays are over the last frame stays.
  const Step steps[] = {
      {0, kRed, 100},     {100, kRed, 100},          {101, kGreen, 200},
      {300, kRed, 100},   {301, kRed, 100},          {401, kGreen, 200},
      {599, kGreen, 200}, {600, kGreen, 0xFFFFFFFF}, {100000, kGreen, 0xFFFFFFFF}};
  // The loop lasts 300 ms. At 300 the second play is at its time 0, so the boundary rule holds
  // inside a play but not at its end. 401 is 101 ms into the second play, just past frame 1. At
  // 600 = 2 * 300 both plays are over and the delay becomes 0xFFFFFFFF.
  for (const Step& s : steps) {
    ASSERT_EQ(Show(s.nAt), "") << s.nAt;
    EXPECT_EQ(m_aBuf[0], Word(s.nColour)) << s.nAt;
    EXPECT_EQ(m_nDelay, s.nDelay) << s.nAt;
  }
}

TEST_F(ApngDecoderTest, ClockWrapsWithTheTick) {
  ASSERT_EQ(Load(TwoFramesTwice()), "");
  // The animation starts 16 ticks before the 32-bit counter wraps, and the clock must be set
  // before StartAnimation reads it. At the draw the tick is 34, below the start, but the unsigned
  // difference is still 50, inside frame 1's 100 ms. A signed or wider difference would go wrong
  // here.
  g_nNow = 0xFFFFFFF0;
  m_dec.StartAnimation();
  g_nNow = 0xFFFFFFF0 + 50;  // wrapped to 34
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_aBuf[0], Word(kRed));
  EXPECT_EQ(m_nDelay, 100u);
}

// Frame 1 blends a half-transparent pixel over whatever the target held:
// it must start from a clear image every time.
TEST_F(ApngDecoderTest, FrameOneStartsClear) {
  ASSERT_EQ(Load(Ihdr(1, 1, 8, 6) + Actl(2, 0) + Fctl(0, 1, 1, 0, 0, 1, 10, 0, 1) +
                 Idat(Solid(1, 1, 0xFF000080)) + Fctl(1, 1, 1, 0, 0, 1, 10, 0, 1) +
                 Fdat(2, Solid(1, 1, 0x0000FF80)) + Iend()),
            "");
  // Red at alpha 128, premultiplied: alpha 128 and red 255 * 128 / 255 = 128.
  const uint32_t nFrame1 = 0x80800000;
  // The second draw would differ from the first if anything of the earlier composition were kept.
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(Draw(), "");  // the buffer is full of 0xDEADBEEF first
    EXPECT_EQ(m_aBuf[0], nFrame1);
  }
  m_dec.StartAnimation();
  ASSERT_EQ(Show(50), "");
  EXPECT_EQ(m_aBuf[0], nFrame1);
  ASSERT_EQ(Show(150), "");
  // The new pixel leaves 127/255 of what lies below: alpha is 128 + 128 * 127 / 255 = 128 + 63 =
  // 0xBF, red is 63 = 0x3F, and blue is the new 0x80.
  EXPECT_EQ(m_aBuf[0], 0xBF3F0080u);  // blue at 128 over it
  ASSERT_EQ(Show(250), "");           // wrapped
  EXPECT_EQ(m_aBuf[0], nFrame1);
}

TEST_F(ApngDecoderTest, BenchmarkComposesEveryFrame) {
  ASSERT_EQ(Load(TwoFramesTwice()), "");
  std::vector<uint32_t> buf(1);
  S sErr;
  // The clock is not moved and StartAnimation is not called, so the green of frame 2 shows that
  // the benchmark goes through the frames without regard to time.
  ASSERT_TRUE(m_dec.DecodeBenchmark(buf.data(), sErr)) << sErr.GetRawString();
  EXPECT_EQ(buf[0], Word(kGreen));
}

// --- Dispose and blend operations

// A 3 x 1 red image; frame 2 paints its middle pixel green and is
// disposed of by `nDispose`; frame 3 draws nothing over the whole image.
std::string MiddleFrame(int nDispose) {
  // Frame 3 is fully transparent and blended over, so it shows the canvas just as the disposal of
  // frame 2 left it. Blend op 0 would replace the canvas with clear pixels and hide the difference
  // between the dispose operations.
  return Ihdr(3, 1, 8, 6) + Actl(3, 0) + Fctl(0, 3, 1, 0, 0, 1, 10, 0, 0) +
         Idat(Solid(3, 1, kRed)) + Fctl(1, 1, 1, 1, 0, 1, 10, nDispose, 0) +
         Fdat(2, Solid(1, 1, kGreen)) + Fctl(3, 3, 1, 0, 0, 1, 10, 0, 1) +
         Fdat(4, Solid(3, 1, kClear)) + Iend();
}

TEST_F(ApngDecoderTest, DisposeOperations) {
  struct Case {
    int nDispose;
    uint32_t nMiddle;  // frame 3's middle pixel
  };
  // Operation 0 keeps the green, 1 clears the area to 0, and 2 brings back the red that was there
  // before frame 2.
  const Case cases[] = {{0, Word(kGreen)}, {1, 0}, {2, Word(kRed)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nDispose);
    ASSERT_EQ(Load(MiddleFrame(c.nDispose)), "");
    m_dec.StartAnimation();
    // Disposal takes place when the next frame is composed, so frame 2 itself looks the same in
    // all three cases.
    ASSERT_EQ(Show(150), "");
    EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{Word(kRed), Word(kGreen), Word(kRed)}));
    // Only frame 2's own area is disposed of; the pixels on either side stay red.
    ASSERT_EQ(Show(250), "");
    EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{Word(kRed), c.nMiddle, Word(kRed)}));
  }
}

// Regression: the saved area of "restore" frames kept growing, so the
// second of two such frames in a row was restored from the first's pixels.
TEST_F(ApngDecoderTest, TwoRestoringFramesInARow) {
  // Frames 2 and 3 both restore, but their areas differ: frame 2 covers both pixels, frame 3 only
  // the right one. Frame 4 is transparent and blended over, so it shows the canvas after both are
  // undone.
  ASSERT_EQ(Load(Ihdr(2, 1, 8, 6) + Actl(4, 0) + Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0) +
                 Idat(Zlib(imgtest::RgbaRows({kRed, kGreen}, 2))) +
                 Fctl(1, 2, 1, 0, 0, 1, 10, 2, 0) + Fdat(2, Solid(2, 1, kBlue)) +
                 Fctl(3, 1, 1, 1, 0, 1, 10, 2, 0) + Fdat(4, Solid(1, 1, kBlue)) +
                 Fctl(5, 2, 1, 0, 0, 1, 10, 0, 1) + Fdat(6, Solid(2, 1, kClear)) + Iend()),
            "");
  m_dec.StartAnimation();
  ASSERT_EQ(Show(150), "");
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{Word(kBlue), Word(kBlue)}));
  // Frame 2 is undone to red and green first, then frame 3 paints the right pixel blue.
  ASSERT_EQ(Show(250), "");
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{Word(kRed), Word(kBlue)}));
  // Taking frame 3's one pixel from the start of what was saved for frame 2 would put red on the
  // right instead of green.
  ASSERT_EQ(Show(350), "");
  // Frame 3 is undone: back to what frame 2 left behind, which is frame 1.
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{Word(kRed), Word(kGreen)}));
}

// Regression: replacing divided by 256, so full white became 254.
TEST_F(ApngDecoderTest, ReplacingKeepsFullWhite) {
  // A plain image is drawn by replacing. Dividing by 255 gives 255 * 255 / 255 = 255 and 255 * 128
  // / 255 = 128; dividing by 256 would give 254 and 127.
  ASSERT_EQ(
      Load(Ihdr(2, 1, 8, 6) + Idat(Zlib(imgtest::RgbaRows({0xFFFFFFFF, 0xFFFFFF80}, 2))) + Iend()),
      "");
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{0xFFFFFFFF, 0x80808080}));
  // 16 bits: the high bytes count.
  std::string sRow = std::string(1, '\0') + std::string(8, '\xff');
  // One 16-bit RGBA pixel takes 8 bytes after the row's filter byte.
  ASSERT_EQ(Load(Ihdr(1, 1, 16, 6) + Idat(Zlib(sRow)) + Iend()), "");
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_aBuf[0], 0xFFFFFFFFu);
}

// Greyscale and RGB pixels of the tRNS colour are transparent: replacing
// clears them, blending over leaves the canvas.
TEST_F(ApngDecoderTest, TransparentColourOfGreyAndRgb) {
  // tRNS holds a grey sample as two bytes, high byte first, so this is 0x0040 and matches the
  // 8-bit pixel 0x40. The lengths are spelled out because the strings contain zero bytes, at which
  // a plain literal would be cut off.
  const std::string sGrey = Ihdr(2, 1, 8, 0) + Chunk("tRNS", std::string("\0\x40", 2)) +
                            Idat(Zlib(std::string("\0\x40\x41", 3))) + Iend();
  ASSERT_EQ(Load(sGrey), "");
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{0, 0xFF414141}));
  // The tRNS colour is three two-byte samples, 1, 2 and 3. Frame 2's first pixel has that colour,
  // so blending over leaves frame 1's 0x506070 there, while its second pixel, 0x102030, is opaque
  // and covers the canvas.
  const std::string sRgb =
      Ihdr(2, 1, 8, 2) + Actl(2, 0) + Chunk("tRNS", std::string("\0\1\0\2\0\3", 6)) +
      Fctl(0, 2, 1, 0, 0, 1, 10, 0, 0) + Idat(Zlib(std::string("\0\x50\x60\x70\x50\x60\x70", 7))) +
      Fctl(1, 2, 1, 0, 0, 1, 10, 0, 1) + Fdat(2, Zlib(std::string("\0\1\2\3\x10\x20\x30", 7))) +
      Iend();
  ASSERT_EQ(Load(sRgb), "");
  m_dec.StartAnimation();
  ASSERT_EQ(Show(150), "");
  EXPECT_EQ(m_aBuf, (std::vector<uint32_t>{0xFF506070, 0xFF102030}));
}

// --- Refusals

struct Refusal {
  const char* pszName;
  std::string sFile;  // without the signature
  // Compared with the whole text. Errors from Load carry its "header: " or "body: " prefix, which
  // also fixes the stage that refuses; errors from Draw have none.
  const char* pszErr;
};

TEST_F(ApngDecoderTest, HeaderRefusals) {
  auto ihdr = [](const std::string& sData) { return Chunk("IHDR", sData); };
  // Builds the 13 data bytes of an IHDR: two 4-byte sizes, then depth, colour type, compression,
  // filter and a final 0 for no interlacing.
  auto fields = [](uint32_t w, uint32_t h, int depth, int type, int comp, int filter) {
    std::string s = imgtest::Be32(w) + imgtest::Be32(h);
    for (int v : {depth, type, comp, filter, 0}) s += static_cast<char>(v);
    return s;
  };
  // The limit is 64 Mi = 67108864 pixels. 8193 x 8193 is 67125249, just above it. For the huge
  // size a 32-bit product would wrap to 1 and pass, so the product must be formed in a wider type.
  // The cases for short input write the length and type by hand, because Chunk would make a
  // complete chunk.
  const Refusal cases[] = {
      {"length over 2^31", imgtest::Be32(0x80000000) + "IHDR",
       "header: header chunk length exceeds 2^31 - 1"},
      {"short length", "\0\0", "header: in header chunk length: unexpected EOF in 32-bit value"},
      {"short type", imgtest::Be32(13) + "IH",
       "header: in header chunk type: unexpected EOF while reading chunk type"},
      {"not IHDR", Chunk("IDAT", std::string(13, '\0')), "header: bad header chunk type"},
      {"too small", ihdr(std::string(12, '\0')), "header: header too small"},
      {"short data", imgtest::Be32(13) + "IHDR" + std::string(5, '\1'),
       "header: in header data: unexpected EOF in chunk data"},
      {"short CRC", (imgtest::Be32(13) + "IHDR" + fields(1, 1, 8, 6, 0, 0)) + "\0\0",
       "header: in header data: reading chunk CRC fieldunexpected EOF in 32-bit value"},
      {"zero width", ihdr(fields(0, 1, 8, 6, 0, 0)), "header: zero image width"},
      {"zero height", ihdr(fields(1, 0, 8, 6, 0, 0)), "header: zero image height"},
      {"over 64 Mi pixels", ihdr(fields(8193, 8193, 8, 6, 0, 0)),
       "header: image too large: 8193 x 8193 pixels"},
      {"huge width", ihdr(fields(0xFFFFFFFF, 0xFFFFFFFF, 8, 6, 0, 0)),
       "header: image too large: 4294967295 x 4294967295 pixels"},
      {"zero depth", ihdr(fields(1, 1, 0, 6, 0, 0)), "header: zero bit depth"},
      {"grey depth 3", ihdr(fields(1, 1, 3, 0, 0, 0)), "header: bad bit depth 3 for colour type 0"},
      {"RGB depth 4", ihdr(fields(1, 1, 4, 2, 0, 0)), "header: bad bit depth 4 for colour type 2"},
      {"indexed depth 16", ihdr(fields(1, 1, 16, 3, 0, 0)),
       "header: bad bit depth 16 for colour type 3"},
      {"colour type 7", ihdr(fields(1, 1, 8, 7, 0, 0)), "header: bad colour type 7"},
      {"compression 1", ihdr(fields(1, 1, 8, 6, 1, 0)), "header: unknown compression method 1"},
      {"filter method 1", ihdr(fields(1, 1, 8, 6, 0, 1)), "header: unknown filter method 1"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(Load(c.sFile), c.pszErr) << c.pszName;
  // 64 Mi pixels exactly pass the header.
  EXPECT_EQ(Load(ihdr(fields(65536, 1024, 8, 6, 0, 0))),
            "body: reading chunk length: unexpected EOF in 32-bit value");
}

TEST_F(ApngDecoderTest, SignatureAndStreamRefusals) {
  // These calls bypass Load, which always passes a stream and a good signature.
  TavTermErr err;
  S sErr;
  EXPECT_FALSE(m_dec.ReadHeader(nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr.GetRawString(), "NULL input stream");
  // Cleared so that the next check proves ReadBody sets the error itself.
  err = TavTErr_None;
  EXPECT_FALSE(m_dec.ReadBody(nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr.GetRawString(), "NULL input stream");

  // The first input ends after 6 of the signature's 8 bytes; the second is complete but has a
  // wrong fourth byte.
  for (const std::string& sBytes :
       {std::string("\x89PNG\r\n", 6), std::string("\x89PNX\r\n\x1a\n", 8)}) {
    TavMemReadStream stream(reinterpret_cast<const unsigned char*>(sBytes.data()), sBytes.size());
    stream.Open(true, err, sErr);
    // Cleared after Open, so the check below shows that bad content is reported by the return
    // value and the text alone, with err left as it was.
    err = TavTErr_None;
    EXPECT_FALSE(m_dec.ReadHeader(&stream, err, sErr));
    EXPECT_STREQ(sErr.GetRawString(),
                 sBytes.size() == 6 ? "unexpected EOF in signature" : "not a PNG");
    EXPECT_EQ(err, TavTErr_None);
  }
}

TEST_F(ApngDecoderTest, BodyRefusals) {
  const std::string sRgba = Ihdr(2, 2, 8, 6);
  const std::string sFrame = Solid(2, 2, kRed);
  // Frame 1 over the whole image, with sequence number 0. IDAT takes no number, so the next fcTL
  // in these cases should be 1 and its fdAT 2.
  const std::string sFctl0 = Fctl(0, 2, 2, 0, 0, 1, 10, 0, 0);
  // Counts and offsets are printed signed, hence -2147483648 and xoffset=-1. In 32 bits 0xFFFFFFFF
  // + 2 wraps to 1, which would seem to fit a width of 2, so the bounds check must not rely on
  // that sum. When acTL declares two frames and only one arrives, the empty second one surfaces as
  // zlib's -5, a buffer error; -3 is its data error.
  const Refusal cases[] = {
      {"interlaced", Ihdr(2, 2, 8, 6, 1) + Iend(), "body: interlaced images not supported"},
      {"grey with alpha", Ihdr(2, 2, 8, 4) + Iend(), "body: unsupported colour type 4"},
      {"ends before IEND", sRgba + Idat(sFrame),
       "body: reading chunk length: unexpected EOF in 32-bit value"},
      {"chunk length over 2^31", sRgba + imgtest::Be32(0x80000000) + "IDAT",
       "body: chunk length exceeds 2^31 - 1"},
      {"short chunk type", sRgba + imgtest::Be32(1) + "ID",
       "body: reading chunk type: unexpected EOF while reading chunk type"},
      {"end inside an IDAT CRC", sRgba + (imgtest::Be32(1) + "IDAT" + "x" + "\0"),
       "body: reading IDAT chunk: reading chunk CRC fieldunexpected EOF in 32-bit value"},
      {"end inside a skipped chunk", sRgba + imgtest::Be32(9) + "teXt" + "abc",
       "body: skipping type teXt chunk: unexpected EOF while skipping chunk"},
      {"end inside a tRNS", sRgba + imgtest::Be32(9) + "tRNS" + "abc",
       "body: reading tRNS transparency data: unexpected EOF in chunk data"},
      {"fcTL without acTL", sRgba + sFctl0 + Iend(), "body: missing acTL chunk, but have fcTL"},
      {"second acTL", sRgba + Actl(1, 0) + Actl(1, 0) + Iend(),
       "body: bad APNG data: acTL chunk after IDAT?"},
      {"acTL after IDAT", sRgba + Idat(sFrame) + Actl(1, 0) + Iend(),
       "body: bad APNG data: acTL chunk after IDAT?"},
      {"short acTL", sRgba + Chunk("acTL", "abcd") + Iend(),
       "body: invalid acTL chunk size 4 (expected 8)"},
      {"zero frames", sRgba + Actl(0, 0) + Iend(), "body: bad acTL num_frames 0"},
      {"2^31 frames", sRgba + Actl(0x80000000, 0) + Iend(),
       "body: bad acTL num_frames -2147483648"},
      {"4097 frames", sRgba + Actl(4097, 0) + Iend(),
       "body: too many frames in acTL: 4097 (at most 4096)"},
      {"4096 frames", sRgba + Actl(4096, 0),
       "body: reading chunk length: unexpected EOF in 32-bit value"},
      {"short fcTL", sRgba + Actl(1, 0) + Chunk("fcTL", std::string(20, '\0')) + Iend(),
       "body: bad fcTL chunk size 20"},
      {"frame too wide", sRgba + Actl(1, 0) + Fctl(0, 2, 2, 1, 0, 1, 10, 0, 0) + Iend(),
       "body: bad fcTL: outside of header image width (xoffset=1,width=2)"},
      {"offset wraps", sRgba + Actl(1, 0) + Fctl(0, 2, 2, 0xFFFFFFFF, 0, 1, 10, 0, 0) + Iend(),
       "body: bad fcTL: outside of header image width (xoffset=-1,width=2)"},
      {"frame too high", sRgba + Actl(1, 0) + Fctl(0, 1, 3, 0, 0, 1, 10, 0, 0) + Iend(),
       "body: bad fcTL: outside of header image height (yoffset=0,height=3)"},
      {"dispose op 3", sRgba + Actl(1, 0) + Fctl(0, 2, 2, 0, 0, 1, 10, 3, 0) + Iend(),
       "body: unrecognized dispose_op value 3 in fcTL"},
      {"blend op 2", sRgba + Actl(1, 0) + Fctl(0, 2, 2, 0, 0, 1, 10, 0, 2) + Iend(),
       "body: unrecognized blend_op value 2 in fcTL"},
      {"first fcTL numbered 1", sRgba + Actl(1, 0) + Fctl(1, 2, 2, 0, 0, 1, 10, 0, 0) + Iend(),
       "body: first fcTL out of sequence: 1"},
      {"fcTL out of sequence",
       sRgba + Actl(2, 0) + sFctl0 + Idat(sFrame) + Fctl(2, 2, 2, 0, 0, 1, 10, 0, 0) + Iend(),
       "body: fcTL out of sequence: expected 1, got 2"},
      {"fdAT skips a number",
       sRgba + Actl(2, 0) + sFctl0 + Idat(sFrame) + Fctl(1, 2, 2, 0, 0, 1, 10, 0, 0) +
           Fdat(3, sFrame) + Iend(),
       "body: fdAT out of sequence: expected 2, got 3"},
      {"short fdAT", sRgba + Actl(1, 0) + sFctl0 + Chunk("fdAT", "abc") + Iend(),
       "body: invalid fdAT chunk, less than 4 bytes"},
      {"fdAT before fcTL", sRgba + Actl(1, 0) + Fdat(0, sFrame) + Iend(),
       "body: missing fcTL before fdAT"},
      {"more frames than acTL declares",
       sRgba + Actl(1, 0) + sFctl0 + Idat(sFrame) + Fctl(1, 2, 2, 0, 0, 1, 10, 0, 0) +
           Fdat(2, sFrame) + Iend(),
       "body: bad APNG data: more frames than acTL num_frames 1"},
      {"fewer frames than acTL declares", sRgba + Actl(2, 0) + sFctl0 + Idat(sFrame) + Iend(),
       "body: zlib error -5"},
      {"PLTE not in threes", Ihdr(2, 2, 8, 3) + Chunk("PLTE", "abcd") + Iend(),
       "body: bad PLTE size (not divisible by 3) 4"},
      {"indexed without PLTE", Ihdr(2, 2, 8, 3) + Idat(sFrame) + Iend(),
       "body: missing PLTE palette data for indexed colour"},
      {"not zlib", sRgba + Idat("not zlib data") + Iend(), "body: zlib error -3"},
  };
  // Interlacing and colour type 4 pass ReadHeader and are refused here, so a header that was
  // accepted does not mean the image can be decoded.
  for (const Refusal& c : cases) EXPECT_EQ(Load(c.sFile), c.pszErr) << c.pszName;
}

TEST_F(ApngDecoderTest, CompositionRefusals) {
  // Each low-depth row is complete, one filter byte and one byte of packed pixels, so the depth is
  // refused and not the length. The palette "abcdef" has two entries, which puts index 2 outside.
  // A row of two RGBA pixels needs 1 + 2 * 4 = 9 bytes, and the last case has 5.
  const Refusal cases[] = {
      {"grey depth 4", Ihdr(2, 1, 4, 0) + Idat(Zlib(std::string(2, '\0'))) + Iend(),
       "unsupported bit depth 4 in colour type 0"},
      {"indexed depth 1",
       Ihdr(8, 1, 1, 3) + Chunk("PLTE", "abcdef") + Idat(Zlib(std::string(2, '\0'))) + Iend(),
       "unsupported bit depth 1 in colour type 3"},
      {"indexed depth 2",
       Ihdr(4, 1, 2, 3) + Chunk("PLTE", "abcdef") + Idat(Zlib(std::string(2, '\0'))) + Iend(),
       "unsupported bit depth 2 in colour type 3"},
      {"indexed depth 4",
       Ihdr(2, 1, 4, 3) + Chunk("PLTE", "abcdef") + Idat(Zlib(std::string(2, '\0'))) + Iend(),
       "unsupported bit depth 4 in colour type 3"},
      {"index past the palette",
       Ihdr(2, 1, 8, 3) + Chunk("PLTE", "abcdef") + Idat(Zlib(std::string("\0\1\2", 3))) + Iend(),
       "pixel value outside of palette range"},
      {"filter type 5", Ihdr(1, 1, 8, 6) + Idat(Zlib(std::string("\5\0\0\0\0", 5))) + Iend(),
       "unsupported filter type 5"},
      {"rows short", Ihdr(2, 1, 8, 6) + Idat(Zlib(std::string(5, '\0'))) + Iend(),
       "incomplete frame, expected 9 got 5"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.pszName);
    // The load must succeed: these faults are found only when the frame is composed.
    ASSERT_EQ(Load(c.sFile), "");
    EXPECT_EQ(Draw(), c.pszErr);
  }
}

TEST_F(ApngDecoderTest, CrcsAreNotChecked) {
  std::string sFile = Ihdr(1, 1, 8, 6) + Idat(Solid(1, 1, kRed)) + Iend();
  // sFile has no signature yet, so the CRC follows 4 bytes of length, 4 of type and 13 of data.
  // The exclusive or with a non-zero value is sure to change the byte.
  sFile[8 + 13] ^= 0x55;  // the IHDR CRC
  ASSERT_EQ(Load(sFile), "");
  ASSERT_EQ(Draw(), "");
  EXPECT_EQ(m_aBuf[0], Word(kRed));
}

TEST_F(ApngDecoderTest, NothingToDisplay) {
  // A file without image data loads without an error; the refusal comes at drawing.
  ASSERT_EQ(Load(Ihdr(1, 1, 8, 6) + Iend()), "");
  EXPECT_EQ(Draw(), "have nothing to display");
  // With a file that can be drawn, the missing buffer is the only reason left to refuse. The call
  // is made directly because Draw passes a real buffer.
  ASSERT_EQ(Load(TwoFramesTwice()), "");
  S sErr;
  uint32_t nDelay;
  EXPECT_FALSE(m_dec.DecodeNextFrame(nullptr, nDelay, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "NULL target buffer");
}

// --- Bounds

// A 1 x 1 frame whose data inflates to 8 MiB: only the 5 bytes its row
// needs are kept.
TEST_F(ApngDecoderTest, InflatesOnlyWhatTheRowsNeed) {
  ASSERT_EQ(Load(Ihdr(1, 1, 8, 6) + Idat(Zlib(std::string(8 << 20, '\0'))) + Iend()), "");
  // One filter byte and four bytes of RGBA. The limit comes from the frame's size and not from the
  // compressed data, so a small file cannot make the decoder hold megabytes.
  EXPECT_EQ(m_dec.m_asFrames[0].GetLength(), 5);
  ASSERT_EQ(Draw(), "");
  // The kept bytes are all zero, a clear pixel. Getting 0 and not the fill pattern shows that the
  // cut-off data was still drawn.
  EXPECT_EQ(m_aBuf[0], 0u);
}

}  // namespace
