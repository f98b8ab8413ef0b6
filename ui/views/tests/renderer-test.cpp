// Renderer tests: backgrounds by row state, the text renderer's size and
// insets, the pixels of the expander, progress bar, delimiter, drop marker
// and sort arrow, clipped and composed drawing, and the palettes with
// their named colours (light and dark).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>

#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-ui-text.h"
#include "ui/views/tav-tree-mvc-renderer.h"
#include "ui/qt/tests/qt-test-app.h"

namespace {

QApplication& App() { return zemo::test::TestApp(); }

// A canvas of the size, filled white, with a draw context on it.
struct Canvas {
  // The painter stays open on the image between calls, and the context holds a plain pointer to
  // the painter member. At and PaintedWidth restart that same painter, so the context stays valid
  // after a pixel has been read.
  Canvas(int w, int h) : image(w, h, QImage::Format_ARGB32_Premultiplied) {
    App();
    image.fill(Qt::white);
    painter.begin(&image);
    context.m_pContext = &painter;
  }
  QColor At(int x, int y) {
    // Painting is ended so that the image is complete before it is read. The begin that follows
    // resets the painter's pen, brush, clip and transform, so the next drawing starts from the
    // defaults.
    painter.end();
    const QColor c = image.pixelColor(x, y);
    painter.begin(&image);
    return c;
  }
  // The columns of row y whose pixel is not white.
  int PaintedWidth(int y) {
    painter.end();
    int n = 0;
    for (int x = 0; x < image.width(); x++) n += image.pixelColor(x, y) != QColor(Qt::white);
    painter.begin(&image);
    return n;
  }
  // Declared before the painter, so it is destroyed after it: a painter must not outlive the image
  // it is active on.
  QImage image;
  QPainter painter;
  CTavUIElementDrawContext context;
};

// A colour text of red, green and blue, opaque.
COLORREF RGB(int r, int g, int b) {
  // Red sits in the lowest byte and blue in the third, with the alpha byte on top: RGB(1, 2, 3)
  // gives 0xFF030201.
  return static_cast<COLORREF>(r | (g << 8) | (b << 16)) | 0xFF000000u;
}
CTavUIVariant Hex(COLORREF c) {
  TAV::CStringT<char16_t> s;
  StringFromCOLORREF(c, s);
  return CTavUIVariant(s);
}

}  // namespace

TEST(Renderer, BackgroundByRowState) {
  CRefCountingPtr<CTavUITreeMVCRenderer> sp(new CTavUITreeMVCFillBackgroundRenderer);
  // 24 is 16 + 8, and there the focused colour wins over the alternative one. 2 and 32 leave the
  // normal background in place.
  struct Case {
    unsigned nState;
    const char16_t* expected;  // empty: no background
  } cases[] = {{0, u"normal"},   {8, u"focused"}, {1, u"focused"}, {16, u"odd"},
               {24, u"focused"}, {2, u"normal"},  {32, u"normal"}};
  sp->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(u"normal"));
  sp->BackgroundColorForFocusedState(CTavUIVariant(u"focused"))
      ->AlternativeBackgroundColor(CTavUIVariant(u"odd"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nState);
    // One renderer serves all cases, so the state of the previous one is cleared first. Reset must
    // keep the three colours, which are set only once, before the loop.
    sp->Reset();
    sp->StateFromFlags(c.nState);
    TAV::CStringT<char16_t> s;
    EXPECT_TRUE(sp->GetBackgroundColorStyle(s));
    EXPECT_EQ(s, TAV::CStringT<char16_t>(c.expected));
  }
  // Only the property of the state is consulted.
  CRefCountingPtr<CTavUITreeMVCRenderer> spPlain(new CTavUITreeMVCFillBackgroundRenderer);
  // Only the normal background is set. In the focused state there is no fallback to it: the lookup
  // returns false and leaves the caller's string as it was, which the preset "kept" makes visible.
  spPlain->BackgroundColor(Hex(RGB(10, 20, 30)));
  spPlain->StateFromFlags(1);
  TAV::CStringT<char16_t> s(u"kept");
  EXPECT_FALSE(spPlain->GetBackgroundColorStyle(s));
  EXPECT_EQ(s, TAV::CStringT<char16_t>(u"kept"));
  Canvas canvas(10, 10);
  TavRect rc(0, 0, 10, 10);
  // Still focused and without a colour for that state, the cell stays white. After Reset the same
  // call paints the normal background.
  spPlain->CellRender(rc, canvas.context);
  EXPECT_EQ(canvas.At(5, 5), QColor(Qt::white));
  spPlain->Reset();
  spPlain->CellRender(rc, canvas.context);
  EXPECT_EQ(canvas.At(5, 5), QColor(10, 20, 30));
  EXPECT_FALSE(spPlain->m_bFocused);
}

TEST(Renderer, TextSizeAndInsets) {
  App();
  CRefCountingPtr<CTavUITreeMVCTextRenderer> sp(new CTavUITreeMVCTextRenderer);
  // Values other than zero, so that a renderer without text can be seen to leave the size alone
  // while still returning true.
  TavSize size(7, 9);
  EXPECT_TRUE(sp->GetCellPreferredSize(size));  // empty: untouched
  EXPECT_EQ(size.Width(), 7);
  sp->SetProperty(EnTavUIStyleId::PaddingLeft, CTavUIVariant(2));
  sp->SetProperty(EnTavUIStyleId::PaddingTop, CTavUIVariant(3));
  sp->SetProperty(EnTavUIStyleId::PaddingRight, CTavUIVariant(4));
  sp->SetProperty(EnTavUIStyleId::PaddingBottom, CTavUIVariant(5));
  sp->SetCellValue("Hello");
  // Measured with the font that the renderer's own style resolves to, so the expected size does
  // not depend on which fonts the machine has.
  const TavSize text =
      TavUIGetTextSize(CTavUIQtResourceManager::Get()->GetFontHandle(&sp->GetStyle()), u"Hello");
  ASSERT_TRUE(sp->GetCellPreferredSize(size));
  // The padding adds 2 + 4 = 6 to the width and 3 + 5 = 8 to the height.
  EXPECT_DOUBLE_EQ(size.width, text.width + 6);
  EXPECT_DOUBLE_EQ(size.height, text.height + 8);
  Canvas canvas(100, 40);
  TavRect rc(10, 10, 90, 35);
  // CellRender shrinks the rectangle it is given by the padding: left 10 + 2 = 12, top 10 + 3 =
  // 13, right 90 - 4 = 86, bottom 35 - 5 = 30. A caller that needs the full cell afterwards must
  // pass a copy.
  sp->CellRender(rc, canvas.context);
  EXPECT_EQ(rc, TavRect(12, 13, 86, 30));
  // Reset empties the value, the style stays.
  sp->Reset();
  EXPECT_TRUE(sp->GetValue().IsEmpty());
  EXPECT_NE(sp->GetProperty(EnTavUIStyleId::PaddingLeft), nullptr);
}

TEST(Renderer, ExpanderTriangles) {
  // The shapes are checked by sample pixels. With "1" the triangle is wide at the top and points
  // down, so the lower corners are empty. With an empty value it is wide at the left and points
  // right, so the right corners are empty.
  struct Case {
    const char* value;
    std::vector<std::pair<int, int>> inside, outside;
  } cases[] = {
      {"1", {{8, 4}, {8, 8}, {6, 5}, {10, 5}}, {{3, 10}, {13, 10}, {8, 14}}},
      {"", {{5, 8}, {4, 5}, {4, 11}, {8, 8}}, {{12, 4}, {12, 12}, {14, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CRefCountingPtr<CTavUITreeMVCExpanderRenderer> sp(new CTavUITreeMVCExpanderRenderer);
    sp->SetCellValue(c.value);
    Canvas canvas(16, 16);
    TavRect rc(0, 0, 16, 16);
    sp->CellRender(rc, canvas.context);
    // Grey 140 is the colour used when no foreground is set; the renderer after this loop replaces
    // it with its own.
    for (auto [x, y] : c.inside) EXPECT_EQ(canvas.At(x, y), QColor(140, 140, 140)) << x << "," << y;
    for (auto [x, y] : c.outside) EXPECT_EQ(canvas.At(x, y), QColor(Qt::white)) << x << "," << y;
  }
  CRefCountingPtr<CTavUITreeMVCExpanderRenderer> sp(new CTavUITreeMVCExpanderRenderer);
  sp->ForegroundColor(Hex(RGB(200, 0, 0)));
  sp->SetCellValue("1");
  TavSize size;
  EXPECT_TRUE(sp->GetCellPreferredSize(size));
  EXPECT_EQ(size.Width(), 16);
  Canvas canvas(16, 16);
  TavRect rc(0, 0, 16, 16);
  sp->CellRender(rc, canvas.context);
  EXPECT_EQ(canvas.At(8, 5), QColor(200, 0, 0));
  sp->Reset();
  EXPECT_FALSE(sp->IsExpanded());
}

TEST(Renderer, ProgressBars) {
  // The bar is the cell width times the percentage, in whole pixels: 33 % of 97 is 32.01, so 32.
  // Values over 100 are not cut to the cell, but the huge one comes out as 100000 %. The colour
  // after the semicolon is six hex digits with red first, and spaces around the parts are allowed.
  // Three digits or a digit that is not hex keep the default green.
  struct Case {
    const char* value;
    int nWidth;
    int nBar;  // width of the bar in the compose rectangle (0: empty)
    QColor color;
  } cases[] = {
      {"50", 200, 100, QColor(6, 176, 37)},
      {"33", 97, 32, QColor(6, 176, 37)},
      {" 50 ; FF0000 ", 200, 100, QColor(255, 0, 0)},
      {"50;F00", 200, 100, QColor(6, 176, 37)},
      {"50;0000FF", 200, 100, QColor(0, 0, 255)},
      {"50;G00000", 200, 100, QColor(6, 176, 37)},
      {"0", 200, 0, QColor()},
      {"-5", 200, 0, QColor()},
      {"", 200, 0, QColor()},
      {"abc", 200, 0, QColor()},
      {"150", 100, 150, QColor(6, 176, 37)},
      {"99999999999", 100, 100000, QColor(6, 176, 37)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CRefCountingPtr<CTavUITreeMVCProgressBarRenderer> sp(new CTavUITreeMVCProgressBarRenderer);
    sp->SetCellValue(c.value);
    TavRect rc(0, 0, c.nWidth, 10);
    // GetComposeRect overwrites its argument with the bar's rectangle, so the drawing below uses a
    // separate `cell`.
    EXPECT_TRUE(sp->GetComposeRect(rc));
    EXPECT_EQ(rc.Width(), c.nBar);
    Canvas canvas(200, 10);
    TavRect cell(0, 0, c.nWidth, 10);
    TavRect clip(0, 0, 200, 10);
    sp->CellComposeSafe(cell, clip, canvas.context, 0, false, 255);
    // The bar may be wider than its cell, but drawing stops at the cell's edge: "150" in a cell of
    // 100 has a bar of 150 and paints 100 columns.
    const int nShown = std::min(c.nBar, c.nWidth);
    EXPECT_EQ(canvas.PaintedWidth(5), c.nBar > 0 ? std::min(nShown, 200) : 0);
    // Rows without a bar carry a default QColor, which is invalid, so no colour is compared for
    // them.
    if (c.color.isValid()) {
      EXPECT_EQ(canvas.At(0, 5), c.color);
    }
    sp->Reset();
    // After Reset the percentage is -1, which can be told apart from a real 0 %.
    EXPECT_EQ(sp->GetPercent(), -1);
  }
}

// A clip over the right half: the cell is drawn into an image of the
// visible half and blended there.
TEST(Renderer, ComposeIntoTheVisiblePart) {
  CRefCountingPtr<CTavUITreeMVCProgressBarRenderer> sp(new CTavUITreeMVCProgressBarRenderer);
  sp->SetCellValue("100;0000FF");
  Canvas canvas(200, 10);
  TavRect cell(0, 0, 200, 10);
  sp->CellComposeSafe(cell, TavRect(100, 0, 200, 10), canvas.context, 0, false, 255);
  EXPECT_EQ(canvas.At(50, 5), QColor(Qt::white));
  EXPECT_EQ(canvas.At(150, 5), QColor(0, 0, 255));
  // Exactly the clipped half is painted, at its own place and not moved to the left edge of the
  // cell.
  EXPECT_EQ(canvas.PaintedWidth(5), 100);
  // Half opacity blends with what is below.
  sp->CellComposeSafe(cell, TavRect(0, 0, 100, 10), canvas.context, 0, false, 128);
  // The left half was still white. Blue at opacity 128 leaves 255 - 128 = 127 of the red, while
  // blue is 255 in both colours and stays so. The tolerance of 2 allows for rounding in the blend.
  const QColor half = canvas.At(50, 5);
  EXPECT_NEAR(half.red(), 127, 2);
  EXPECT_EQ(half.blue(), 255);
  // An empty clip, or a cell under a pixel, draws nothing.
  Canvas other(200, 10);
  // The clip from 300 to 400 does not meet the cell, which ends at 200, so their intersection is
  // empty.
  sp->CellComposeSafe(cell, TavRect(300, 0, 400, 10), other.context, 0, false, 255);
  TavRect thin(0, 0, 0, 10);
  sp->CellComposeSafe(thin, TavRect(0, 0, 200, 10), other.context, 0, false, 255);
  // The direct path has to handle a cell of zero width just like the composing one above.
  sp->CellRenderSafe(thin, TavRect(0, 0, 200, 10), other.context);
  EXPECT_EQ(other.PaintedWidth(5), 0);
}

TEST(Renderer, ClippedRendering) {
  CRefCountingPtr<CTavUITreeMVCRenderer> sp(new CTavUITreeMVCFillBackgroundRenderer);
  sp->BackgroundColor(Hex(RGB(0, 128, 0)));
  Canvas canvas(100, 10);
  TavRect cell(0, 0, 100, 10);
  // The cell is 100 wide but the clip lets through only columns 20 to 49, which makes 30.
  sp->CellRenderSafe(cell, TavRect(20, 0, 50, 10), canvas.context);
  EXPECT_EQ(canvas.PaintedWidth(5), 30);
  EXPECT_EQ(canvas.At(30, 5), QColor(0, 128, 0));
  // Without a painter nothing happens.
  CTavUIElementDrawContext none;
  // There is nothing to compare here: the test passes if both calls return although the context
  // has no painter.
  sp->CellRenderSafe(cell, cell, none);
  sp->CellComposeSafe(cell, cell, none, 0, false, 255);
}

TEST(Renderer, DelimiterAndDropMarker) {
  App();
  // The manager is shared by the whole process, so the folder is set here instead of being taken
  // as an earlier test left it.
  CTavUIQtResourceManager::Get()->SetResourcesFolder(QString());
  const QColor paletteDelimiter = QColorFromString(tree_mvc_default_colors.delimiter);
  const QColor paletteFocused = QColorFromString(tree_mvc_default_colors.delimiter_focused);
  const QColor paletteDrop = QColorFromString(tree_mvc_default_colors.drop_marker);
  // A name that does not resolve gives an invalid colour, which would make the comparisons below
  // meaningless, so the test stops here.
  ASSERT_TRUE(paletteDelimiter.isValid());
  struct Case {
    const char* name;
    unsigned nState;
    bool bColours;
    QColor expected;
  } cases[] = {
      {"plain, palette", 0, false, paletteDelimiter},
      {"focused, palette", 1, false, paletteFocused},
      {"plain, own background", 0, true, QColor(1, 2, 3)},
      {"focused, own foreground", 1, true, QColor(4, 5, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRefCountingPtr<CTavUITreeMVCDelimiterRenderer> sp(new CTavUITreeMVCDelimiterRenderer);
    // Both colours are set in either case, so the state alone selects: the background when plain,
    // the foreground when focused. Without them the renderer takes the palette's two delimiter
    // colours.
    if (c.bColours) sp->BackgroundColor(Hex(RGB(1, 2, 3)))->ForegroundColor(Hex(RGB(4, 5, 6)));
    sp->StateFromFlags(c.nState);
    Canvas canvas(1, 10);
    TavRect rc(0, 0, 1, 10);
    sp->CellRender(rc, canvas.context);
    EXPECT_EQ(canvas.At(0, 5), c.expected);
  }
  CRefCountingPtr<CTavUITreeMVCDropMarkerRenderer> spDrop(new CTavUITreeMVCDropMarkerRenderer);
  spDrop->BackgroundColor(Hex(RGB(1, 2, 3)));  // not consulted
  Canvas canvas(10, 2);
  TavRect rc(0, 0, 10, 2);
  spDrop->CellRender(rc, canvas.context);
  EXPECT_EQ(canvas.At(5, 1), paletteDrop);
  CRefCountingPtr<CTavUITreeMVCFocusFrameRenderer> spFrame(new CTavUITreeMVCFocusFrameRenderer);
  Canvas frame(20, 10);
  TavRect rcFrame(0, 0, 20, 10);
  spFrame->CellRender(rcFrame, frame.context);
  // The frame covers only the border: x = 0 lies on the left edge, while the middle of the cell
  // must keep what was there.
  EXPECT_EQ(frame.At(0, 5), QColorFromString(tree_mvc_default_colors.focus_rect));
  EXPECT_EQ(frame.At(10, 5), QColor(Qt::white));
}

TEST(Renderer, SortArrows) {
  App();
  // Draws on a transparent image, not on the white Canvas, so that alpha alone tells painted
  // pixels from empty ones whether the theme gives dark or light strokes.
  auto Draw = [](CTavUITreeMVCSortOrderRenderer* p, const char* value) {
    p->SetCellValue(value);
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    CTavUIElementDrawContext context;
    context.m_pContext = &painter;
    TavRect rc(0, 0, 24, 24);
    p->CellRender(rc, context);
    // The painter still refers to the image, so it has to finish before the image is returned.
    painter.end();
    return image;
  };
  // The row of the first painted pixel, and whether the strokes are light.
  auto FirstRow = [](const QImage& image) {
    for (int y = 0; y < image.height(); y++) {
      for (int x = 0; x < image.width(); x++) {
        // The threshold skips the faint pixels that smoothing leaves around a stroke.
        if (qAlpha(image.pixel(x, y)) > 128) return y;
      }
    }
    return -1;
  };
  auto Light = [](const QImage& image) {
    for (int y = 0; y < image.height(); y++) {
      for (int x = 0; x < image.width(); x++) {
        const QColor c = image.pixelColor(x, y);
        // Stricter than in FirstRow, because a half transparent pixel says little about the
        // stroke's colour. The first nearly solid pixel decides.
        if (c.alpha() > 200) return c.lightness() > 128;
      }
    }
    return false;
  };
  CRefCountingPtr<CTavUITreeMVCSortOrderRenderer> sp(new CTavUITreeMVCSortOrderRenderer);
  // Forced before the first drawing, so that the appearance of the desktop running the test does
  // not matter.
  TavForceLightTheme();
  const QImage down = Draw(sp, "1");
  const QImage up = Draw(sp, "0");
  const QImage empty = Draw(sp, "");
  // FirstRow returns -1 for an image with nothing on it, and that would pass the "less than" check
  // below.
  ASSERT_GE(FirstRow(down), 0);
  EXPECT_LT(FirstRow(down), FirstRow(up));  // the down chevron starts higher
  EXPECT_EQ(up, empty);
  EXPECT_FALSE(Light(down));
  sp->Reset();  // keeps the value
  EXPECT_EQ(Draw(sp, "1"), down);
  // The same renderer must change its strokes without being created again, so the theme has to be
  // looked up at drawing time.
  TavForceDarkTheme();
  EXPECT_TRUE(Light(Draw(sp, "1")));
  // Checks the way back as well, and leaves the light theme for tests that run later in the
  // process.
  TavForceLightTheme();
  EXPECT_FALSE(Light(Draw(sp, "1")));
  TavSize size;
  EXPECT_TRUE(sp->GetCellPreferredSize(size));
  EXPECT_EQ(size.Width(), 12);
}

// Every palette name is a colour of colors.json in both appearances.
TEST(Palette, NamesAndNamedColours) {
  App();
  struct Case {
    // Entries of tree_mvc_default_colors convert to the string directly, while those of
    // list_view_palette go through a variant. Both must end up as the name of a colour.
    TAV::CStringT<char16_t> name;
    const char16_t* expected;
  } cases[] = {
      {tree_mvc_default_colors.delimiter, u"tree_mvc_delimiter_color"},
      {tree_mvc_default_colors.delimiter_focused, u"tree_mvc_delimiter_focused_color"},
      {tree_mvc_default_colors.drop_marker, u"tree_mvc_drop_marker_color"},
      {tree_mvc_default_colors.focus_rect, u"tree_mvc_focus_rect_color"},
      {CTavUIVariant(list_view_palette.background).GetString(), u"list_view_background_color"},
      {CTavUIVariant(list_view_palette.focused_background).GetString(),
       u"list_view_focused_background_color"},
      {CTavUIVariant(list_view_palette.alternative_background).GetString(),
       u"list_view_alternative_background_color"},
      {CTavUIVariant(list_view_palette.text).GetString(), u"list_view_text_color"},
      {CTavUIVariant(list_view_palette.delimiter).GetString(), u"list_view_delimiter_color"},
      {CTavUIVariant(list_view_palette.delimiter_focused).GetString(),
       u"list_view_delimiter_focused_color"},
      {CTavUIVariant(list_view_palette.header_background).GetString(),
       u"list_view_header_background_color"},
  };
  CTavUIQtResourceManager* pManager = CTavUIQtResourceManager::Get();
  pManager->SetResourcesFolder(QString());
  // The palette belongs to the whole application, so it is saved here and put back after every
  // dark lookup.
  const QPalette saved = QApplication::palette();
  QPalette dark = saved;
  // A dark window with light text is what makes the manager pick the dark values; the theme
  // functions of the arrow test are not used here.
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  for (const Case& c : cases) {
    const QString sName = QString::fromUtf16(c.name.GetRawString(), c.name.GetLength());
    SCOPED_TRACE(sName.toStdString());
    EXPECT_EQ(c.name, TAV::CStringT<char16_t>(c.expected));
    QApplication::setPalette(saved);
    const QColor light = pManager->GetQColor(sName);
    QApplication::setPalette(dark);
    // The same name is looked up a second time under the other palette. A result remembered by
    // name alone would return the light colour again and fail the comparison below.
    const QColor darkColor = pManager->GetQColor(sName);
    QApplication::setPalette(saved);
    EXPECT_TRUE(light.isValid());
    EXPECT_TRUE(darkColor.isValid());
    EXPECT_NE(light, darkColor);
  }
  // The declared light values are those of the catalog.
  EXPECT_EQ(QColorFromCOLORREF(tree_mvc_default_colors.drop_marker.m_nColor),
            pManager->GetQColor(QStringLiteral("tree_mvc_drop_marker_color")));
}
