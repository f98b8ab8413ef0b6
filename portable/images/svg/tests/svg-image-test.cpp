// Tests of SVG images: documents drawn at several scales against cairosvg
// (through Python) within a small tolerance, the document's size in
// physical units at 72 dpi, and every refusal by its text.
#include "portable/images/svg/tav-svg-image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "portable/files/tav-file-stream.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;

// Draws argv[1] (an SVG file) at 72 dpi and scale argv[2] with cairosvg
// and writes the pixels as straight RGBA into argv[3].
const char kCairoSvg[] = R"PY(
import sys, io, traceback
try:
    import cairosvg
    from PIL import Image
    png = cairosvg.svg2png(bytestring=open(sys.argv[1], 'rb').read(), dpi=72, scale=float(sys.argv[2]))
    im = Image.open(io.BytesIO(png)).convert('RGBA')
    print(im.size[0], im.size[1])
    open(sys.argv[3], 'wb').write(im.tobytes())
except Exception:
    traceback.print_exc(file=sys.stdout)
    sys.exit(1)
)PY";

// The size comes from width and height alone, as there is no viewBox. The shapes mix opaque and
// half-transparent fills, a stroke and slanted edges. Other tests use this document as one known
// to load, with a width of 40.
const char kShapes[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">)svg"
    R"svg(<rect x="2" y="3" width="20" height="12" fill="#c03020"/>)svg"
    R"svg(<circle cx="28" cy="18" r="9" fill="#2050e0" fill-opacity="0.5" stroke="#101010" stroke-width="2"/>)svg"
    R"svg(<path d="M2 28 L18 16 L22 28 Z" fill="#20a040"/></svg>)svg";

// At 72 dpi, 2in by 1in make 144 x 72 pixels, so one viewBox unit is 0.72 pixel and the
// rectangle's left edge falls at 7.2.
const char kPhysicalUnits[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="1in" viewBox="0 0 200 100">)svg"
    R"svg(<rect x="10" y="10" width="80" height="80" fill="#ffcc00"/>)svg"
    R"svg(<ellipse cx="150" cy="50" rx="40" ry="30" fill="#6600cc" opacity="0.75"/></svg>)svg";

const char kGradient[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 50 20">)svg"
    R"svg(<defs><linearGradient id="g"><stop offset="0" stop-color="#ff0000"/>)svg"
    R"svg(<stop offset="1" stop-color="#0000ff" stop-opacity="0.2"/></linearGradient></defs>)svg"
    R"svg(<rect width="50" height="20" fill="url(#g)"/></svg>)svg";

// googletest builds a new fixture for each test, so a test starts with no document loaded and may
// check that state first.
class SvgImageTest : public ::testing::Test {
 protected:
  // Goes through the overload that takes the document as a string; LoadsFromAStream covers the one
  // that takes a stream. A failure leaves its code in m_err and its text in m_sErr.
  bool Load(const char* pszText) { return m_svg.Load(S(pszText), m_err, m_sErr); }

  zemo::test::CTempDir m_dir;
  // The resolution has to equal the dpi=72 given to cairosvg, or documents sized in inches would
  // differ in size between the two.
  TavSVGImage m_svg{72};
  TavTermErr m_err;
  S m_sErr;
};

TEST_F(SvgImageTest, MatchesCairoSvg) {
  // The probe imports both modules the script needs, so a machine without them skips the test
  // instead of failing it.
  if (!zemo::test::RunToEnd({"/usr/bin/python3", "-c", "import cairosvg, PIL"}))
    GTEST_SKIP() << "no python3-cairosvg";
  struct Case {
    const char* pszName;
    const char* pszSvg;
    float fWidth, fHeight;  // the document's size in pixels
  };
  const Case cases[] = {
      {"shapes", kShapes, 40, 30},
      {"physical units", kPhysicalUnits, 144, 72},
      {"viewBox only", kGradient, 50, 20},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load(c.pszSvg)) << m_sErr.GetRawString();
    EXPECT_EQ(m_svg.GetViewBoxWidth(), c.fWidth) << c.pszName;
    EXPECT_EQ(m_svg.GetViewBoxHeight(), c.fHeight) << c.pszName;
    m_dir.Write("doc.svg", c.pszSvg);
    // The factor 2.5 puts many edges inside pixels, which tests antialiasing, yet gives whole
    // image sizes for all three documents, such as 100 x 75 for the shapes.
    for (float fScale : {1.0f, 2.5f}) {
      SCOPED_TRACE(std::string(c.pszName) + " at " + std::to_string(fScale));
      // The script prints the image size on success and a traceback on failure, both to standard
      // output, so size.txt serves as the result and as the failure message.
      ASSERT_TRUE(zemo::test::RunToEnd({"/usr/bin/python3", "-c", kCairoSvg, m_dir.File("doc.svg"),
                                        std::to_string(fScale), m_dir.File("want.rgba")},
                                       m_dir.File("size.txt")))
          << m_dir.Read("size.txt");
      // Adding 0.5 before the cast rounds to the nearest pixel instead of cutting off, should the
      // product fall just below a whole number.
      const int nWidth = static_cast<int>(c.fWidth * fScale + 0.5f);
      const int nHeight = static_cast<int>(c.fHeight * fScale + 0.5f);
      // The sizes must agree before any pixel is compared, since a different width would shift the
      // rows against each other. The newline is the one that Python's print adds.
      ASSERT_EQ(m_dir.Read("size.txt"),
                std::to_string(nWidth) + " " + std::to_string(nHeight) + "\n");
      // The buffer starts with a nonzero pattern, so a pixel that Rasterize leaves untouched shows
      // up as a difference, even where the picture is transparent.
      std::vector<uint32_t> buf(static_cast<size_t>(nWidth) * nHeight, 0xDEADBEEF);
      ASSERT_TRUE(m_svg.Rasterize(nWidth, nHeight, fScale, buf.data(), m_err, m_sErr))
          << m_sErr.GetRawString();
      const std::string sWant = m_dir.Read("want.rgba");
      ASSERT_EQ(sWant.size(), buf.size() * 4);
      const unsigned char* pGot = reinterpret_cast<const unsigned char*>(buf.data());
      const unsigned char* pWant = reinterpret_cast<const unsigned char*>(sWant.data());
      // Both draw with cairo; edges may be antialiased a little apart, and
      // colours of nearly transparent pixels differ most after dividing by
      // alpha, so those count by alpha only.
      long nSum = 0;
      int nWorst = 0;
      for (size_t i = 0; i < sWant.size(); i++) {
        const bool bColour = i % 4 != 3;
        // Setting the two low bits of i gives the alpha byte of the same pixel: for i = 5, the
        // green of the second pixel, that is byte 7. A colour is skipped if either side's alpha is
        // below 32.
        if (bColour && (pWant[i | 3] < 32 || pGot[i | 3] < 32)) continue;
        const int d = std::abs(pGot[i] - pWant[i]);
        nSum += d;
        if (d > nWorst) nWorst = d;
      }
      // The first limit catches one badly wrong byte, the second a small error spread over the
      // picture. At 40 x 30 there are 4800 bytes, so their differences must add up to less than
      // 480.
      EXPECT_LE(nWorst, 12);
      EXPECT_LT(static_cast<double>(nSum) / static_cast<double>(sWant.size()), 0.1);
    }
  }
}

// At scale 2 the 2 x 2 square covers columns and rows 0 to 3 of the 8 x 8 target. Its edges fall
// between pixels, so the values can be compared exactly.
TEST_F(SvgImageTest, ScaleEnlargesFromTheTopLeft) {
  ASSERT_TRUE(
      Load(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)svg"
           R"svg(<rect width="2" height="2" fill="#ff0000" fill-opacity="0.5"/></svg>)svg"));
  std::vector<uint32_t> buf(8 * 8);
  ASSERT_TRUE(m_svg.Rasterize(8, 8, 2, buf.data(), m_err, m_sErr)) << m_sErr.GetRawString();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf.data());
  // Straight alpha: a half-transparent red stays full red.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 4), std::string("\xff\0\0\x80", 4));
  // The index is row * 8 + column: (3, 3) is the last pixel inside the square, while (4, 4) and
  // column 4 of row 0 are the first ones outside.
  EXPECT_EQ(buf[3 * 8 + 3], buf[0]);
  EXPECT_EQ(buf[4 * 8 + 4], 0u);
  EXPECT_EQ(buf[0 * 8 + 4], 0u);
}

TEST_F(SvgImageTest, Refusals) {
  std::vector<uint32_t> buf(4);
  EXPECT_EQ(m_svg.GetViewBoxWidth(), 0);
  // The width and height are bad too, so the expected text shows that the missing document is
  // reported before the size.
  EXPECT_FALSE(m_svg.Rasterize(0, 0, 1, buf.data(), m_err, m_sErr));
  EXPECT_STREQ(m_sErr.GetRawString(), "NULL image");
  EXPECT_EQ(m_err, TavTErr_Failure);

  ASSERT_TRUE(Load(kShapes));
  struct Case {
    int nWidth, nHeight;
    float fScale;
    uint32_t* pBuf;
    const char* pszErr;
  };
  // The first row has a bad width and a bad height and expects the text for the width, which fixes
  // the order of the checks. The last row asks for far more pixels than the buffer's four, so it
  // must be refused before anything is written; 40000 exceeds the largest side of a cairo image
  // surface.
  const Case cases[] = {
      {0, -1, 1, buf.data(), "bad target width"},
      {2, 0, 1, buf.data(), "bad target height"},
      {2, 2, 1, nullptr, "NULL target buffer"},
      {2, 2, 0, buf.data(), "bad scale factor"},
      {2, 2, -1, buf.data(), "bad scale factor"},
      {40000, 1, 1, buf.data(), "failed to create rasterizer"},
  };
  for (const Case& c : cases) {
    // Cleared so that a code left by the round before cannot satisfy the check below.
    m_err = TavTErr_None;
    EXPECT_FALSE(m_svg.Rasterize(c.nWidth, c.nHeight, c.fScale, c.pBuf, m_err, m_sErr)) << c.pszErr;
    EXPECT_STREQ(m_sErr.GetRawString(), c.pszErr);
    EXPECT_EQ(m_err, TavTErr_Failure);
  }
}

// A malformed document fails and leaves nothing loaded: the one before is
// gone too.
TEST_F(SvgImageTest, MalformedDocumentsFail) {
  // The cases are empty input, a document cut off inside a tag, plain text, and well-formed XML
  // whose root is not svg.
  for (const char* pszBad : {"", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect",
                             "not xml at all", "<html><body/></html>"}) {
    // A good document is loaded again in each round, so the width of 0 below shows that the failed
    // load dropped it; otherwise it would still be 40.
    ASSERT_TRUE(Load(kShapes));
    m_err = TavTErr_None;
    EXPECT_FALSE(Load(pszBad)) << pszBad;
    EXPECT_STREQ(m_sErr.GetRawString(), "failed to parse SVG");
    EXPECT_EQ(m_err, TavTErr_Failure);
    EXPECT_EQ(m_svg.GetViewBoxWidth(), 0);
    std::vector<uint32_t> buf(4);
    // Size, scale and buffer are all valid here, which leaves the missing document as the reason
    // for the refusal.
    EXPECT_FALSE(m_svg.Rasterize(2, 2, 1, buf.data(), m_err, m_sErr));
    EXPECT_STREQ(m_sErr.GetRawString(), "NULL image");
  }
}

// A document of no area draws nothing: a filter on it used to end the
// program inside librsvg (a fuzz finding).
TEST_F(SvgImageTest, DocumentWithoutAreaDrawsNothing) {
  for (const char* pszSize : {"width=\"16\" height=\"0\"", "width=\"0\" height=\"16\""}) {
    const std::string sDoc =
        std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + pszSize +
        "><filter id=\"f\"><feGaussianBlur stdDeviation=\"1\"/></filter>"
        "<rect width=\"16\" height=\"16\" fill=\"#00f\" filter=\"url(#f)\"/></svg>";
    ASSERT_TRUE(Load(sDoc.c_str())) << m_sErr.GetRawString();
    std::vector<uint32_t> buf(16 * 16, 0xDEADBEEF);
    // Drawing nothing counts as success, but the target must still be cleared: all 256 pixels have
    // to change from the fill pattern to 0.
    EXPECT_TRUE(m_svg.Rasterize(16, 16, 1, buf.data(), m_err, m_sErr)) << m_sErr.GetRawString();
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0u), 16 * 16) << pszSize;
  }
}

TEST_F(SvgImageTest, SecondDocumentReplacesTheFirst) {
  ASSERT_TRUE(Load(kShapes));
  ASSERT_TRUE(Load(kGradient));
  // The two documents differ in width, 40 against 50, so the width tells which one is held.
  EXPECT_EQ(m_svg.GetViewBoxWidth(), 50);
}

TEST_F(SvgImageTest, LoadsFromAStream) {
  m_dir.Write("doc.svg", kPhysicalUnits);
  TavFileStream stream(S(m_dir.File("doc.svg").c_str()));
  ASSERT_TRUE(stream.Open(true, m_err, m_sErr));
  ASSERT_TRUE(m_svg.Load(&stream, m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(m_svg.GetViewBoxWidth(), 144);

  EXPECT_FALSE(m_svg.Load(nullptr, m_err, m_sErr));
  EXPECT_STREQ(m_sErr.GetRawString(), "NULL in stream");
  EXPECT_EQ(m_err, TavTErr_Failure);

  // A stream that fails other than at its end: a folder opened as a file.
  TavFileStream folder(S(m_dir.Path().c_str()));
  // Opening the folder succeeds; the error arises once Load reads from it, which is the path under
  // test.
  ASSERT_TRUE(folder.Open(true, m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_FALSE(m_svg.Load(&folder, m_err, m_sErr));
  EXPECT_NE(m_err, TavTErr_EndOfData);
  EXPECT_NE(m_err, TavTErr_None);
  // A failure to read differs from a failure to parse, which drops the old document. The refused
  // null stream above left it in place as well.
  EXPECT_EQ(m_svg.GetViewBoxWidth(), 144);  // the document loaded before stays
}

}  // namespace
