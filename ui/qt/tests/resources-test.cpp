// resources-test.cpp: colour texts and conversions, fonts, images and the
// resource manager, over a resources folder the tests write.
#include <QPainter>
#include <QPalette>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-color-text.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-font.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CTempDir;

// Checks how colour texts, fonts and images turn into Qt objects. Tests that need the application
// share a fixture, which points the one resource manager at a temporary folder; a test writes its
// files there and then looks them up by path, name, id or style. Results are compared as colour
// texts, size texts or single pixels of a small canvas. The case for doubled pixels runs this same
// program again as a child, because the scale factor can't change once the application is up.
TAV::CStringT<char> A(const std::string& s) { return TAV::CStringT<char>(s.c_str()); }

// Saves the image under the test's name when the test has failed.
void SaveIfFailed(const QImage& image, const char* pszWhat) {
  // HasFailure covers the whole test so far, so the call belongs after the checks on the image; an
  // earlier failure in the same test saves it too.
  if (!::testing::Test::HasFailure()) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string sName = std::string(info->test_suite_name()) + "." + info->name() + "." + pszWhat;
  zemo::test::SaveShot(image, sName.c_str());
}

// An invalid QColor would otherwise read as opaque black, so it gets a word of its own. Qt writes
// alpha, red, green, blue, while the colour texts under test run alpha, blue, green, red:
// "#FF0000FF" is red there and comes out here as "#ffff0000".
std::string Hex(const QColor& c) {
  if (!c.isValid()) return "invalid";
  return c.name(QColor::HexArgb).toStdString();
}

// A 10 by 10 red square, the whole view box.
constexpr const char* kRedSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
    "<rect width='10' height='10' fill='#ff0000'/></svg>";

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application has to exist before its palette can be saved.
    zemo::test::TestApp();
    m_savedPalette = QApplication::palette();
    CTavUIQtResourceManager::Get()->SetResourcesFolder(QString::fromStdString(m_dir.Path()));
  }
  // Palette and resources folder belong to the whole program, so a test that changes them would
  // otherwise colour the results of those after it.
  void TearDown() override {
    QApplication::setPalette(m_savedPalette);
    CTavUIQtResourceManager::Get()->SetResourcesFolder(QString());
  }
  CTempDir m_dir;
  QPalette m_savedPalette;
};

// --- Colour texts

TEST(ColorTextTest, Parse) {
  // The value is the text's hex number with red in the lowest byte. Reading stops at the first
  // character that isn't a digit: "#12ZZZZZZ" gives 0x12, but a text with no digit at all after
  // the hash is refused.
  struct Case {
    const char* label;
    const char16_t* text;
    bool ok;
    COLORREF value;
  } cases[] = {
      {"opaque red", u"#FF0000FF", true, 0xFF0000FF},
      {"lower case", u"#ff808080", true, 0xFF808080},
      {"clear", u"#00000000", true, 0},
      {"leading digits only", u"#12ZZZZZZ", true, 0x12},
      {"no digit", u"#ZZZZZZZZ", false, 0},
      {"seven characters", u"#FFFFFF", false, 0},
      {"no hash", u"0xFF0000FF", false, 0},
      {"empty", u"", false, 0},
  };
  for (const Case& c : cases) {
    // A marker that none of the texts yields: a refused text must leave the caller's value as it
    // was.
    COLORREF clr = 0xDEADBEEF;
    EXPECT_EQ(StringToCOLORREF(TAV::CStringT<char16_t>(c.text), clr), c.ok) << c.label;
    EXPECT_EQ(clr, c.ok ? c.value : 0xDEADBEEF) << c.label;
  }
}

TEST(ColorTextTest, WriteAndRoundTrip) {
  TAV::CStringT<char16_t> s;
  // Zero is a real colour, fully clear black, and is written with all eight digits.
  StringFromCOLORREF(0, s);
  EXPECT_TRUE(s == u"#00000000");
  TAV::CStringT<char16_t> sKept(u"kept");
  // The value for no colour writes nothing, so the caller's string keeps what it held.
  StringFromCOLORREF(kTavNoColor, sKept);
  EXPECT_TRUE(sKept == u"kept");
  StringFromCOLORREF(0xFF0000FF, s);
  EXPECT_TRUE(s == u"#FF0000FF");
  COLORREF clr = 0;
  ASSERT_TRUE(StringToCOLORREF(s, clr));
  EXPECT_EQ(clr, 0xFF0000FFu);
}

TEST_F(ResourcesTest, ColorFromString) {
  std::ofstream(m_dir.File("colors.json"))
      << R"({"panel_color": {"light": "#102030", "dark": "#a0b0c0"}})";
  // The fixture set the folder while it was still empty; it is set again now that the colour file
  // is there.
  CTavUIQtResourceManager::Get()->SetResourcesFolder(QString::fromStdString(m_dir.Path()));
  // The accent expectations are read from the palette, so they hold whatever highlight colour the
  // style brings.
  const QColor accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
  // Hash texts are tried as colours and other texts as names, which are matched with their case.
  // Alpha 0 alone doesn't make a colour invalid: "#000000FF" stays a clear red, while "#00FFFFFF"
  // stands for no colour. "#12ZZZZZZ" reads as 0x12, which lands in red: "#00120000".
  struct Case {
    const char* label;
    QString text;
    std::string expected;
  } cases[] = {
      {"empty", QString(), "invalid"},
      {"opaque red", "#FF0000FF", "#ffff0000"},
      {"transparent red", "#000000FF", "#00ff0000"},
      {"grey", "#FF808080", "#ff808080"},
      {"clear", "#00000000", "#00000000"},
      {"no colour, no name", "#00FFFFFF", "invalid"},
      {"seven characters", "#FFFFFF", "invalid"},
      {"0x form", "0xFF0000FF", "invalid"},
      {"leading digits", "#12ZZZZZZ", "#00120000"},
      {"accent", "default_button_background_accent_color", Hex(accent)},
      {"wizard accent", "wizard_default_button_background_color", Hex(accent)},
      {"accent in other case", "Default_Button_Background_Accent_Color", "invalid"},
      {"named, light", "panel_color", "#ff102030"},
      {"unknown name", "no_such_color", "invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(QColorFromString(c.text)), c.expected) << c.label;
  // For the pressed and hot accents only a valid result is required, not a certain shade.
  EXPECT_TRUE(QColorFromString(QStringLiteral("pressed_button_background_accent_color")).isValid());
  EXPECT_TRUE(QColorFromString(QStringLiteral("hot_button_background_accent_color")).isValid());

  // A dark palette (window darker than its text) picks the dark drawing.
  QPalette dark = QApplication::palette();
  dark.setColor(QPalette::Window, Qt::black);
  dark.setColor(QPalette::WindowText, Qt::white);
  QApplication::setPalette(dark);
  EXPECT_TRUE(TavQtIsDarkPalette());
  // The folder isn't set again here: light or dark is picked from the palette at the time of the
  // lookup.
  EXPECT_EQ(Hex(QColorFromString(QStringLiteral("panel_color"))), "#ffa0b0c0");
}

TEST_F(ResourcesTest, ColorFromVariantAndSystemColors) {
  // An empty variant gives a valid, fully clear colour, unlike an empty text, which gives an
  // invalid one.
  EXPECT_EQ(Hex(QColorFromTavVariant(CTavUIVariant())), "#00000000");
  EXPECT_EQ(Hex(QColorFromTavVariant(CTavUIVariant(0xFF00FF00u))), "#ff00ff00");
  EXPECT_EQ(Hex(QColorFromTavVariant(CTavUIVariant(u"#FF0000FF"))), "#ffff0000");
  // These indexes, the negative one included, give opaque black instead of an invalid colour.
  for (int n : {25, -1, 31}) EXPECT_EQ(Hex(GetSysQColor(n)), "#ff000000") << n;
  EXPECT_EQ(GetSysColor(25), 0xFF000000u);
  const QColor window = QApplication::palette().color(QPalette::Window);
  EXPECT_EQ(Hex(GetSysQColor(5)), Hex(window));
  const COLORREF clrWindow = GetSysColor(5);
  // In a COLORREF red is the lowest byte and blue the third, the reverse of Qt's own packed
  // colours; swapping the two would show here whenever the window colour isn't a grey.
  EXPECT_EQ(static_cast<int>(clrWindow & 0xFF), window.red());
  EXPECT_EQ(static_cast<int>((clrWindow >> 16) & 0xFF), window.blue());
}

TEST_F(ResourcesTest, ColorSets) {
  const CTavUIQtColor* pGray = CTavUIQtColor::BlackOnGray();
  EXPECT_TRUE(pGray->m_sForeground == u"#FF000000");
  EXPECT_TRUE(pGray->m_sBackground == u"#FF808080");
  EXPECT_TRUE(pGray->m_bInitialized);

  CTavUIQtColor noBackground(0xFF000000u, kTavNoColor);
  // No colour is stored as an empty text, not as the digits of its value.
  EXPECT_TRUE(noBackground.m_sBackground.IsEmpty());

  QLinearGradient gradient;
  // The second argument is the start of the gradient and the third its end. With red in the low
  // byte, 0xFF0000FF is red and 0xFFFF0000 blue, so the first stop must read "#ffff0000" and the
  // last "#ff0000ff".
  CTavUIQtColor gradientSet(0xFF000000u, 0xFF0000FFu, 0xFFFF0000u, true);
  EXPECT_TRUE(gradientSet.m_bImageFlag);
  ASSERT_TRUE(gradientSet.GetGradient(gradient));
  EXPECT_EQ(Hex(gradient.stops().front().second), "#ffff0000");
  EXPECT_EQ(Hex(gradient.stops().back().second), "#ff0000ff");
  // The gradient flag alone isn't enough: without an end colour there is no gradient to hand out.
  CTavUIQtColor noEnd(0xFF000000u, 0xFF0000FFu, kTavNoColor, true);
  EXPECT_FALSE(noEnd.GetGradient(gradient));
}

// --- Fonts

TEST(FontTest, Description) {
  bool bGeneric, bItalic, bUnderline, bStrike;
  int nSize, nWeight;
  TAV::CStringT<char16_t> sFace;
  // A negative size counts by its amount, so -16 reads back as 16. Giving a size makes the font a
  // specific one even with an empty face, and its weight starts at the regular 5.
  CTavUIQtFont byName(u"", -16);
  byName.GetFontProperties(bGeneric, sFace, nSize, nWeight, bItalic, bUnderline, bStrike);
  EXPECT_FALSE(bGeneric);
  EXPECT_EQ(nSize, 16);
  EXPECT_EQ(nWeight, 5);
  EXPECT_FALSE(bItalic || bUnderline || bStrike);

  // A font made without arguments is generic and reports 0 for size and weight, leaving both open.
  CTavUIQtFont byDefault;
  byDefault.GetFontProperties(bGeneric, sFace, nSize, nWeight, bItalic, bUnderline, bStrike);
  EXPECT_TRUE(bGeneric);
  EXPECT_TRUE(sFace.IsEmpty());
  EXPECT_EQ(nSize, 0);
  EXPECT_EQ(nWeight, 0);
  // Setting a single trait is enough to end the generic state.
  byDefault.SetItalic(true);
  byDefault.GetFontProperties(bGeneric, sFace, nSize, nWeight, bItalic, bUnderline, bStrike);
  EXPECT_TRUE(bItalic);
  EXPECT_FALSE(bGeneric);

  CTavUIQtFont fine(u"DejaVu Sans", 20);
  fine.SetUnderline(true);
  // This call replaces the description instead of adding to it: the underline set before is gone,
  // and the size reads back as 0, neither the old 20 nor the 9 passed here.
  fine.SetFineFont(9, enFontSizePixels, true);
  fine.GetFontProperties(bGeneric, sFace, nSize, nWeight, bItalic, bUnderline, bStrike);
  EXPECT_EQ(nWeight, 5);
  EXPECT_EQ(nSize, 0);
  EXPECT_FALSE(bGeneric || bUnderline);

  EXPECT_TRUE(CTavUIQtFont(u"Face", 12).ToString() == u"(Face, size=12, bold=5, italic=0)");
}

TEST_F(ResourcesTest, FontHandle) {
  CTavUIQtResourceManager* pManager = CTavUIQtResourceManager::Get();
  // A null style is allowed and gives 17 pixels, not the application's 12.
  EXPECT_EQ(pManager->GetFontHandle(nullptr).pixelSize(), 17);
  // Sizes from 5001 up are generic steps around the application's 12 pixels: 5005 is 12 × 1.2 ×
  // 1.2 = 17.28, so 17. Weight 9 is bold and 3 light, while 7 still counts as normal; style 3 is
  // italic. The system font ignores italic, and an unknown face keeps only its size: 15 pixels,
  // neither bold nor italic.
  struct Case {
    const char* label;
    const char16_t* face;  // null: no FontName
    int size;              // -1000: no FontSize
    int weight;            // -1: no FontWeight
    int style;             // -1: no FontStyle
    int expectedSize;
    QFont::Weight expectedWeight;
    bool expectedItalic;
  } cases[] = {
      {"large", nullptr, 5004, -1, -1, 14, QFont::Normal, false},  // 12 × 1.2
      {"largest", nullptr, 5005, -1, -1, 17, QFont::Normal, false},
      {"smallest", nullptr, 5001, -1, -1, 8, QFont::Normal, false},  // 12 × 11 ÷ 13 ÷ 1.2
      {"negative size", nullptr, -11, -1, -1, 11, QFont::Normal, false},
      {"size 0", nullptr, 0, -1, -1, 12, QFont::Normal, false},
      {"unknown generic size", nullptr, 5099, -1, -1, 12, QFont::Normal, false},
      {"bold fixed width", u"__tavui_font_fixed-width__", 12, 9, -1, 12, QFont::Bold, false},
      {"semibold is regular", nullptr, 12, 7, -1, 12, QFont::Normal, false},
      {"light", nullptr, 12, 3, -1, 12, QFont::Light, false},
      {"system font not italic", nullptr, 12, -1, 3, 12, QFont::Normal, false},
      {"family gets traits", u"DejaVu Sans", 14, 9, 3, 14, QFont::Bold, true},
      {"unknown face", u"No Such Face Anywhere", 15, 9, 3, 15, QFont::Normal, false},
  };
  for (const Case& c : cases) {
    CTavUIStylePropertySet style;
    // Only what the case names is set, since a missing property isn't the same as one that is 0.
    if (c.face != nullptr) style.SetProperty(EnTavUIStyleId::FontName, CTavUIVariant(c.face));
    if (c.size != -1000) style.SetProperty(EnTavUIStyleId::FontSize, CTavUIVariant(c.size));
    if (c.weight != -1) style.SetProperty(EnTavUIStyleId::FontWeight, CTavUIVariant(c.weight));
    if (c.style != -1) style.SetProperty(EnTavUIStyleId::FontStyle, CTavUIVariant(c.style));
    const QFont font = pManager->GetFontHandle(&style);
    EXPECT_EQ(font.pixelSize(), c.expectedSize) << c.label;
    EXPECT_EQ(font.weight(), c.expectedWeight) << c.label;
    EXPECT_EQ(font.italic(), c.expectedItalic) << c.label;
  }
  // An empty name counts as generic, but the system-default name, for all its looks, does not.
  EXPECT_TRUE(CTavUIQtResourceManager::IsGenericFontName(TAV::CStringT<char16_t>()));
  EXPECT_FALSE(CTavUIQtResourceManager::IsGenericFontName(
      TAV::CStringT<char16_t>(u"__tavui_font_system-default__")));
}

// --- Images

QImage Paint(CTavUIQtImage& image, const TavRect& rect, int nWidth, int nHeight,
             bool* pDrawn = nullptr) {
  QImage canvas(nWidth, nHeight, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; cleared first, whatever the drawing doesn't touch reads
  // "#00000000".
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  const bool bDrawn = image.Draw(rect, painter);
  if (pDrawn != nullptr) *pDrawn = bDrawn;
  return canvas;
}

TEST_F(ResourcesTest, SvgFile) {
  // The capital extension is deliberate: the file must be taken for a drawing whatever the case of
  // its ending.
  m_dir.Write("square.SVG", kRedSquare);
  CTavUIQtImage image(A(m_dir.File("square.SVG")), 0, 0);
  ASSERT_TRUE(image.HasSVGSource());
  // The size text is in logical units, while the raster has the screen's pixels: 10 wide at ratio
  // 1, 20 at ratio 2.
  EXPECT_TRUE(image.ToString() == u"10x10");
  const double fRatio = qGuiApp->devicePixelRatio();
  EXPECT_EQ(image.GetImage().width(), static_cast<int>(10 * fRatio));

  // The same size draws the same raster; a new size rasterises again.
  const qint64 nFirst = image.GetImage().cacheKey();
  Paint(image, TavRect::FromDoubles(0, 0, 10, 10), 40, 40);
  // The cache key belongs to the pixel data itself, so an unchanged key proves that nothing was
  // rasterised again, which equal pixels would not.
  EXPECT_EQ(image.GetImage().cacheKey(), nFirst);
  const QImage canvas = Paint(image, TavRect::FromDoubles(0, 0, 30, 30), 40, 40);
  EXPECT_NE(image.GetImage().cacheKey(), nFirst);
  EXPECT_TRUE(image.ToString() == u"30x30");
  // Pixel 25 lies outside the original 10 but inside the 30 asked for, so red here shows that the
  // drawing grew; 35 lies outside both.
  EXPECT_EQ(Hex(canvas.pixelColor(25, 25)), "#ffff0000");
  EXPECT_EQ(Hex(canvas.pixelColor(35, 35)), "#00000000");
  SaveIfFailed(canvas, "canvas");

  // A copy keeps the last raster and never rasterises.
  CTavUIQtImage copy(image);
  EXPECT_FALSE(copy.HasSVGSource());
  Paint(copy, TavRect::FromDoubles(0, 0, 12, 12), 40, 40);
  EXPECT_TRUE(copy.ToString() == u"30x30");
}

// Run by the next test in a child at QT_SCALE_FACTOR=2 (the ratio is
// fixed when the application starts): the raster has twice the pixels and
// draws sharp at the doubled canvas.
TEST_F(ResourcesTest, SvgPixelsFollowTheScaleFactor) {
  // An unset variable reads as 0, so in an ordinary run this test skips itself.
  const int nExpected = qEnvironmentVariableIntValue("ZEMO_TEST_EXPECT_RATIO");
  if (nExpected == 0) GTEST_SKIP() << "run by SvgPixelsDoubleAtScaleTwo";
  ASSERT_EQ(qGuiApp->devicePixelRatio(), nExpected);
  m_dir.Write("dot.svg", kRedSquare);
  CTavUIQtImage image(A(m_dir.File("dot.svg")), 0, 0);
  EXPECT_EQ(image.GetImage().size(), QSize(10 * nExpected, 10 * nExpected));
  EXPECT_TRUE(image.ToString() == u"10x10");
  QImage canvas(20 * nExpected, 20 * nExpected, QImage::Format_ARGB32_Premultiplied);
  // From here the painter counts in logical units: at ratio 2 the 40 pixel canvas is 20 units
  // wide.
  canvas.setDevicePixelRatio(nExpected);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  image.Draw(TavRect::FromDoubles(0, 0, 10, 10), painter);
  painter.end();
  // At ratio 2 the 10 unit square covers pixels 0 to 19. Pixel 19 must be fully red and pixel 20
  // fully clear; an enlarged small raster could blur across that edge.
  EXPECT_EQ(Hex(canvas.pixelColor(10 * nExpected - 1, 10 * nExpected - 1)), "#ffff0000");
  EXPECT_EQ(Hex(canvas.pixelColor(10 * nExpected, 10 * nExpected)), "#00000000");
  SaveIfFailed(canvas, "scaled");
}

TEST(ScaleFactorTest, SvgPixelsDoubleAtScaleTwo) {
  // The child inherits this variable, so it can't start a further child.
  if (qEnvironmentVariableIsSet("ZEMO_TEST_EXPECT_RATIO")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  char szSelf[4096] = {};
  // readlink adds no terminating zero; the zeroed buffer and the one byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", szSelf, sizeof szSelf - 1), 0);
  ASSERT_TRUE(child.Start({szSelf, "--gtest_filter=ResourcesTest.SvgPixelsFollowTheScaleFactor"},
                          {"QT_SCALE_FACTOR=2", "ZEMO_TEST_EXPECT_RATIO=2"}));
  const int nCode = child.Wait();
  EXPECT_EQ(nCode, 0) << child.Out();
  // Exit code 0 isn't proof enough, since a skipped test or a filter that matches nothing also
  // ends with it. The summary line shows that one test really ran and passed.
  EXPECT_NE(child.Out().find("[  PASSED  ] 1 test"), std::string::npos) << child.Out();
}

TEST_F(ResourcesTest, SvgScaleModes) {
  // The square is drawn into an area of 100 by 20. Mode -1 keeps it whole, 20 by 20 at the left
  // edge, so x = 10 is red and x = 90 clear; mode -3 fills the width, so x = 90 is red too.
  struct Case {
    const char* label;
    int mode;
    int x;
    std::string expected;
  } cases[] = {
      {"fit: left square", -1, 10, "#ffff0000"},
      {"fit: right of it", -1, 90, "#00000000"},
      {"fit width: right", -3, 90, "#ffff0000"},
  };
  for (const Case& c : cases) {
    CTavUIQtImage image;
    image.SetSourceSVG(kRedSquare);
    image.SetSVGScaleMode(c.mode, c.mode);
    const QImage canvas = Paint(image, TavRect::FromDoubles(0, 0, 100, 20), 100, 20);
    EXPECT_EQ(Hex(canvas.pixelColor(c.x, 10)), c.expected) << c.label;
    SaveIfFailed(canvas, c.label);
  }
}

TEST_F(ResourcesTest, SvgSourceAndSize) {
  CTavUIQtImage image;
  image.SetSourceSVG(kRedSquare);
  image.SetSizeSVG(16, 16);
  EXPECT_TRUE(image.ToString() == u"16x16");
  // A side of 0 must not shrink the raster to nothing: the image stays at 16 by 16.
  image.SetSizeSVG(0, 16);
  EXPECT_TRUE(image.ToString() == u"16x16");
  // A text that can't be read takes the source away, but the last raster stays and can still be
  // drawn.
  image.SetSourceSVG("not svg at all");
  EXPECT_FALSE(image.HasSVGSource());
  EXPECT_TRUE(image.ToString() == u"16x16");
}

TEST_F(ResourcesTest, MissingResourcesGiveEmptyImages) {
  // Fault pinned: an empty name used to end the program; it gives an empty
  // image now.
  CTavUIQtImage empty(TAV::CStringT<char>(), 0, 0);
  EXPECT_TRUE(empty.GetImage().isNull());
  EXPECT_EQ(empty.GetCursor(), nullptr);
  EXPECT_TRUE(empty.ToString() == u"0x0");

  CTavUIQtImage missing(A(m_dir.File("gone.svg")), 0, 0);
  // Starts as true, so that the false below can only come from Draw.
  bool bDrawn = true;
  Paint(missing, TavRect::FromDoubles(0, 0, 10, 10), 10, 10, &bDrawn);
  EXPECT_FALSE(bDrawn);
  CTavUIQtImage missingName(A("nothing-here"), 0, 0);
  EXPECT_TRUE(missingName.GetImage().isNull());
  EXPECT_EQ(missingName.GetCursor(), nullptr);

  // Some names stand for cursors instead of files; this one gives the cursor for moving sideways.
  CTavUIQtImage vertical(A("vertical"), 0, 0);
  ASSERT_NE(vertical.GetCursor(), nullptr);
  EXPECT_EQ(vertical.GetCursor()->shape(), Qt::SizeHorCursor);
  // A cursor image has no pixels, so there is a shape to show but nothing for Draw to paint.
  CTavUIQtImage hand(CTavUIQtImage::kCursorOpenHand, 0, 0);
  EXPECT_TRUE(hand.GetImage().isNull());
  ASSERT_NE(hand.GetCursor(), nullptr);
  EXPECT_EQ(hand.GetCursor()->shape(), Qt::OpenHandCursor);
  Paint(hand, TavRect::FromDoubles(0, 0, 10, 10), 10, 10, &bDrawn);
  EXPECT_FALSE(bDrawn);
  CTavUIQtImage other(77u, 16, 16);
  EXPECT_TRUE(other.GetImage().isNull());

  // The caller owns the image returned here. A name that isn't found still gives an object, an
  // empty one, so the result can be used without a null check.
  std::unique_ptr<CTavUIImage> pByName(
      CTavUIQtResourceManager::Get()->GetImage(A("no-such-icon.png")));
  ASSERT_NE(pByName, nullptr);
  EXPECT_TRUE(pByName->ToString() == u"0x0");
}

TEST_F(ResourcesTest, CursorFromImage) {
  QImage pixels(8, 8, QImage::Format_ARGB32);
  pixels.fill(Qt::blue);
  CTavUIQtImage image(pixels);
  const QCursor* pCursor = image.GetCursor();
  ASSERT_NE(pCursor, nullptr);
  // Qt would put the hot spot of a picture cursor in the middle, (4, 4) here; it has to be the top
  // left corner.
  EXPECT_EQ(pCursor->hotSpot(), QPoint(0, 0));
  // The cursor is made once and kept by the image, so a second request gives the same pointer.
  EXPECT_EQ(image.GetCursor(), pCursor);
}

std::vector<std::string> g_asAsked;
// Gives the bare name without size or ending, which the manager adds: for id 5 at 16 by 16 it
// looks for icon-16x16.png before icon.png. False means that the id is unknown, and the name is
// left alone.
bool TranslateFive(unsigned nId, TAV::CStringT<char>& sName) {
  if (nId != 5) return false;
  sName = "icon";
  return true;
}

TEST_F(ResourcesTest, ImagesByNameIdAndStyle) {
  // The two files differ in width, 4 and 2, so the width of the result tells which one was found.
  // Neither is 16 wide, which also shows that a bitmap isn't scaled to the size asked for.
  QImage pixels(4, 4, QImage::Format_ARGB32);
  pixels.fill(Qt::green);
  ASSERT_TRUE(pixels.save(QString::fromStdString(m_dir.File("icon-16x16.png"))));
  pixels.scaled(2, 2).save(QString::fromStdString(m_dir.File("icon.png")));
  mkdir(m_dir.File("svg").c_str(), 0700);
  m_dir.Write("svg/square.svg", kRedSquare);

  CTavUIQtResourceManager* pManager = CTavUIQtResourceManager::Get();
  EXPECT_TRUE(pManager->GetQImage(5, 16, 16).isNull());  // no translator yet
  pManager->SetImageIDTranslator(TranslateFive);
  EXPECT_EQ(pManager->GetQImage(5, 16, 16).width(), 4);  // name-16x16 first
  EXPECT_EQ(pManager->GetQImage(5, 16, 0).width(), 2);   // the plain name only
  EXPECT_TRUE(pManager->GetQImage(6, 16, 16).isNull());
  // The bare name is found in the svg subfolder. The size is compared in logical units because the
  // raster grows with the screen's ratio.
  EXPECT_EQ(pManager->GetQImage(A("square.svg")).deviceIndependentSize().toSize(), QSize(10, 10));

  CTavUIStylePropertySet style;
  EXPECT_TRUE(pManager->GetQImage(&style).isNull());
  EXPECT_EQ(pManager->GetImage(&style), nullptr);  // the core falls back then
  style.SetProperty(EnTavUIStyleId::BackgroundImageId, CTavUIVariant(5));
  EXPECT_FALSE(pManager->GetQImage(&style).isNull());
  // Both properties are set now and the file wins: 10x10 is the drawing, where the id would have
  // given the 4 or 2 pixel icon.
  style.SetProperty(EnTavUIStyleId::BackgroundImageFile, CTavUIVariant(u"square.svg"));
  std::unique_ptr<CTavUIImage> pImage(pManager->GetImage(&style));
  EXPECT_TRUE(pImage->ToString() == u"10x10");
  // The core's own accessor must hand out this same Qt manager, so that code which knows only the
  // base class uses the same resources.
  EXPECT_EQ(CTavUIResourceManager::GetResourceManager(), pManager);
}

}  // namespace

namespace {

TEST_F(ResourcesTest, ShippedNamedColors) {
  CTavUIQtResourceManager* pManager = CTavUIQtResourceManager::Get();
  pManager->SetResourcesFolder(QString());  // the program's own resources
  // With no folder set, the manager must fall back to a real one; without it the lookups below
  // would say nothing about the colours.
  ASSERT_FALSE(pManager->GetResourcesFolder().isEmpty());
  for (const char* pszName : {"scrollbar_background_color", "account_tree_background_color",
                              "list_selector_background_color",
                              "zemo_base_dlg_top_line_color_color"})
    EXPECT_TRUE(QColorFromString(QString::fromUtf8(pszName)).isValid()) << pszName;
  // One name is held to its exact value, since a valid colour alone could also be some other one.
  EXPECT_EQ(Hex(QColorFromString(QStringLiteral("scrollbar_background_color"))), "#fffafafa");
}

}  // namespace
