// video-test.cpp: the video element over an animated PNG the test writes
// (three frames of one colour each), from memory and from a file; a file
// that cannot be opened and one broken past its header draw nothing.
#include <zlib.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-video.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CTempDir;

void Put32(std::string& s, uint32_t n) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((n >> (8 * i)) & 0xFF);
}

void Chunk(std::string& png, const char* pszType, const std::string& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(pszType, 4) + data;
  png += body;
  Put32(png, static_cast<uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The zlib stream of a 4 by 4 RGBA image of one colour (filter 0 rows).
std::string Pixels(uint8_t r, uint8_t g, uint8_t b) {
  std::string raw;
  for (int y = 0; y < 4; ++y) {
    raw += '\0';
    for (int x = 0; x < 4; ++x) raw += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), '\xff'};
  }
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(n);
  return out;
}

std::string FrameControl(uint32_t nSequence) {
  std::string s;
  Put32(s, nSequence);
  Put32(s, 4);  // width
  Put32(s, 4);  // height
  Put32(s, 0);  // x
  Put32(s, 0);  // y
  s += {'\0', '\x01', '\0', '\x0a', '\0', '\0'};  // delay 1/10 s, dispose none, blend source
  return s;
}

// Three frames, red, green and blue, played forever.
std::string ThreeFrameApng() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  Put32(ihdr, 4);
  Put32(ihdr, 4);
  ihdr += {'\x08', '\x06', '\0', '\0', '\0'};  // 8 bits, RGBA
  Chunk(png, "IHDR", ihdr);
  std::string actl;
  Put32(actl, 3);
  Put32(actl, 0);
  Chunk(png, "acTL", actl);
  Chunk(png, "fcTL", FrameControl(0));
  Chunk(png, "IDAT", Pixels(255, 0, 0));
  const uint8_t colours[2][3] = {{0, 255, 0}, {0, 0, 255}};
  uint32_t nSequence = 1;
  for (const auto& c : colours) {
    Chunk(png, "fcTL", FrameControl(nSequence++));
    std::string fdat;
    Put32(fdat, nSequence++);
    Chunk(png, "fdAT", fdat + Pixels(c[0], c[1], c[2]));
  }
  Chunk(png, "IEND", "");
  return png;
}

TAV::CStringT<char> Bytes(const std::string& s) {
  return TAV::CStringT<char>(s.data(), static_cast<int>(s.size()));
}

struct CShown {
  CRefCountingPtr<CTavUIVideo> sp;
  std::unique_ptr<QWidget> pWindow;
};

CShown Show(CTavUIVideo* pVideo) {
  CShown shown{CRefCountingPtr<CTavUIVideo>(pVideo), zemo::test::MakeWindow(60, 40)};
  EXPECT_TRUE(shown.sp->Initialize(shown.pWindow.get(), true));
  shown.sp->UpdateLayout(TavRect(10, 10, 30, 30), true);
  return shown;
}

TEST(VideoTest, PlaysFromMemory) {
  zemo::test::TestApp();
  auto* pVideo = new CTavUIVideo;
  pVideo->FromMemory(Bytes(ThreeFrameApng()));
  CShown shown = Show(pVideo);
  EXPECT_FALSE(pVideo->HasError()) << pVideo->GetError().GetRawString();
  EXPECT_EQ(pVideo->ComputeSize().width, 4);
  EXPECT_TRUE(pVideo->IsRefreshing());
  EXPECT_TRUE(shown.sp->Initialize(shown.pWindow.get(), true));  // loads once only
  // Which frame shows depends on the clock; each is one opaque colour
  // stretched over the element.
  const QImage shot = shown.pWindow->grab().toImage();
  const std::set<QRgb> frames = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  EXPECT_TRUE(frames.count(shot.pixelColor(12, 12).rgb())) << shot.pixelColor(12, 12).name().toStdString();
  EXPECT_EQ(shot.pixelColor(12, 12), shot.pixelColor(27, 27));
  EXPECT_FALSE(frames.count(shot.pixelColor(5, 5).rgb()));
  EXPECT_TRUE(pVideo->HasFrameImage());
  if (::testing::Test::HasFailure()) zemo::test::SaveShot(shot, "VideoTest.PlaysFromMemory");
  pVideo->StopVideo();
  EXPECT_FALSE(pVideo->IsRefreshing());
  shown.sp->Uninitialize(true);
  EXPECT_FALSE(pVideo->IsRefreshing());
  EXPECT_FALSE(pVideo->HasFrameImage());
}

TEST(VideoTest, BrokenSourcesDrawNothing) {
  zemo::test::TestApp();
  CTempDir dir;
  const std::string sGood = ThreeFrameApng();
  // Cut inside the first frame's data: the header reads, the body fails.
  dir.Write("broken.png", sGood.substr(0, 70));
  struct Case {
    const char* label;
    std::string path;
    int width;  // the canvas the header gave
  } cases[] = {
      {"broken past the header", dir.File("broken.png"), 4},
      {"file not there", dir.File("absent.png"), 0},
  };
  for (const Case& c : cases) {
    auto* pVideo = new CTavUIVideo;
    pVideo->FromFile(TAV::CStringT<char>(c.path.c_str()));
    CShown shown = Show(pVideo);
    EXPECT_TRUE(pVideo->HasError()) << c.label;
    EXPECT_FALSE(pVideo->GetError().IsEmpty()) << c.label;
    EXPECT_EQ(pVideo->ComputeSize().width, c.width) << c.label;
    // Fault pinned: redraws decoded into a null buffer; they draw nothing.
    const QImage shot = shown.pWindow->grab().toImage();
    EXPECT_EQ(shot.pixelColor(15, 15), shown.pWindow->palette().color(QPalette::Window)) << c.label;
    EXPECT_FALSE(pVideo->HasFrameImage()) << c.label;
    EXPECT_NE(std::u16string(pVideo->ToString().GetRawString()).find(u"m_bError=1"), std::u16string::npos)
        << c.label;
    shown.sp->Uninitialize(true);
  }
}

TEST(VideoTest, SourcesReplaceEachOther) {
  zemo::test::TestApp();
  CRefCountingPtr<CTavUIVideo> sp(new CTavUIVideo);
  sp->FromMemory(Bytes(ThreeFrameApng()));
  sp->FromFile(TAV::CStringT<char>("/nonexistent/x.png"));
  auto pWindow = zemo::test::MakeWindow(20, 20);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  EXPECT_TRUE(sp->HasError());  // the data was forgotten: the path is the source
  EXPECT_EQ(sp->ComputeSize().width, 0);
  sp->Uninitialize(true);
}

}  // namespace
