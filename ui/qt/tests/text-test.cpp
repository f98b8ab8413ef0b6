// text-test.cpp: text sizes, the colour and paragraph rules of a style
// set, and drawing a text with its background and alignment.
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/core/tav-ui-style-props.h"
#include "ui/qt/tav-ui-text.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

// A size in pixels, not points, keeps the measures independent of the screen's resolution.
QFont TestFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  return font;
}

TEST(TextTest, TextSize) {
  zemo::test::TestApp();
  const TavSize w = TavUIGetTextSize(TestFont(), TAV::CStringT<char16_t>(u"W"));
  const TavSize empty = TavUIGetTextSize(TestFont(), TAV::CStringT<char16_t>());
  EXPECT_EQ(empty.width, 0);
  // An empty text has no width but keeps the height of a line.
  EXPECT_EQ(empty.height, w.height);
  EXPECT_GT(w.height, 10);
  const TavSize wide = TavUIGetTextSize(TestFont(), TAV::CStringT<char16_t>(u"WWWW"), true, true);
  // Widths may be fractional, so four W are compared with a tolerance of 1 and not exactly.
  EXPECT_NEAR(wide.width, 4 * w.width, 1.0);
  EXPECT_EQ(wide.height, TavUIGetTextSize(TestFont(), TAV::CStringT<char16_t>(u"WWWW")).height);
  const TavSize dot = TavUIGetTextSize(TestFont(), TAV::CStringT<char16_t>(u"."));
  // The height comes from the font and not from the glyph: a dot is as high as a W.
  EXPECT_EQ(dot.height, w.height);
}

TEST(TextTest, SizeToFitAddsTwo) {
  zemo::test::TestApp();
  QLabel label(QStringLiteral("a few words that wrap"));
  label.setWordWrap(true);
  const TavSize fit = TavUIComputeSizeToFitText(&label, 60);
  EXPECT_EQ(fit.width, 62);
  // The 2 is added to the width only after measuring: the height is the one for 60, not for the 62
  // returned.
  EXPECT_EQ(fit.height, label.heightForWidth(60));
  QPushButton button(QStringLiteral("OK"));
  // The limit of 500 is wider than the button needs, so it plays no part and the size hint plus 2
  // remains.
  EXPECT_EQ(TavUIComputeSizeToFitText(&button, 500).width, button.sizeHint().width() + 2);
}

// A wrapping label asks for its text on one line (its longest line), as
// long as that is no wider than 80 average characters with no limit given;
// with a limit it wraps only where the limit cuts (Qt's own size hint is a
// narrow block of a few lines).
TEST(TextTest, WrappingLabelAsksForItsLine) {
  zemo::test::TestApp();
  const QString kShort = QStringLiteral("A message of a few words that fits on one line");
  const QString kLong = kShort + QStringLiteral(
                                     ", and then more words than a line of eighty average "
                                     "characters holds, so it wraps at that");
  // The limit 3.4028235e38f is the largest float and stands for no limit. A limit of 2000 is wider
  // than both texts in this font, so even the long one stays on one line: the cap of 80 characters
  // does not apply once a limit is given.
  struct Case {
    const char* pszLabel;
    QString sText;
    float fLimit;
    int nLines;  // 0: wrapped at the cap
  } cases[] = {
      {"short, no limit", kShort, 3.4028235e38f, 1},
      {"short, a wider limit", kShort, 2000, 1},
      {"two lines: the longer one", kShort + QStringLiteral("\nx"), 3.4028235e38f, 2},
      {"long, no limit: the cap", kLong, 3.4028235e38f, 0},
      {"long, a wide limit: one line", kLong, 2000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    QLabel label(c.sText);
    label.setFont(TestFont());
    label.setWordWrap(true);
    const QFontMetrics fm(label.font());
    // With no flags the metrics honour newlines, so for the two-line text this is the width of the
    // longer line.
    const int nLine = fm.size(0, c.sText).width();
    const TavSize fit = TavUIComputeSizeToFitText(&label, c.fLimit);
    if (c.nLines == 0) {
      // With an average character of 7 pixels, for example, the cap is 560 and the result 562; the
      // height is again that for the width without the 2.
      EXPECT_EQ(fit.width, fm.averageCharWidth() * 80 + 2);
      EXPECT_EQ(fit.height, label.heightForWidth(fm.averageCharWidth() * 80));
      EXPECT_GT(fit.height, fm.height());
    } else {
      EXPECT_EQ(fit.width, nLine + 2);
      EXPECT_EQ(fit.height, label.heightForWidth(nLine));
      // Bounds the height by the expected number of lines, with 2 pixels to spare, so an extra
      // wrap would fail here.
      EXPECT_LE(fit.height, fm.lineSpacing() * c.nLines + 2);
    }
  }
}

TEST(TextTest, ColourRules) {
  zemo::test::TestApp();
  const QPalette palette = QApplication::palette();
  // The rows give the order of the sources: a colour text that can be read, then the system colour
  // index, then the palette's ButtonText. The index 0xFFFFFF counts as no colour. Colour texts run
  // alpha, blue, green, red, so "#FF0000FF" is red, where Qt's own reading of the same text would
  // give blue.
  struct Case {
    const char* label;
    CTavUIVariant foreground;  // undefined: absent
    CTavUIVariant sysColor;
    QColor expected;
  } cases[] = {
      {"neither", CTavUIVariant(), CTavUIVariant(), palette.color(QPalette::ButtonText)},
      {"no-colour index", CTavUIVariant(), CTavUIVariant(0xFFFFFF), palette.color(QPalette::ButtonText)},
      {"colour text", CTavUIVariant(u"#FF0000FF"), CTavUIVariant(5), QColor(Qt::red)},
      {"unknown name falls to the index", CTavUIVariant(u"nope"), CTavUIVariant(13),
       palette.color(QPalette::Highlight)},
      {"unknown name, no index", CTavUIVariant(u"nope"), CTavUIVariant(), palette.color(QPalette::ButtonText)},
  };
  for (const Case& c : cases) {
    CTavUIStylePropertySet style;
    // An undefined value is not set at all, so the property is truly absent from the set.
    if (c.foreground.IsDefined()) style.SetProperty(EnTavUIStyleId::ForegroundColor, c.foreground);
    if (c.sysColor.IsDefined()) style.SetProperty(EnTavUIStyleId::ForegroundSysColor, c.sysColor);
    EXPECT_EQ(CTavUIGetTextForegroundColor(style), c.expected) << c.label;
  }
  CTavUIStylePropertySet none;
  CTavUIElementDrawContext context;
  EXPECT_EQ(CTavUIGetTextBackgroundColor(none, context), palette.color(QPalette::Base));
  // For the background the context's text is read as a colour when the style has none; with
  // neither, the palette's Base is used.
  context.m_sText = u"#FF00FF00";
  EXPECT_EQ(CTavUIGetTextBackgroundColor(none, context), QColor(Qt::green));
  CTavUIStylePropertySet blue;
  blue.SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(u"#FFFF0000"));
  // The context still carries green here, so blue shows that the style's own colour comes first.
  EXPECT_EQ(CTavUIGetTextBackgroundColor(blue, context), QColor(Qt::blue));
}

TEST(TextTest, ParagraphRules) {
  struct Case {
    const char* label;
    std::vector<std::pair<int, CTavUIVariant>> props;
    Qt::Alignment alignment;
    QTextOption::WrapMode wrap;
    Qt::TextElideMode elide;
  } cases[] = {
      {"nothing", {}, Qt::AlignLeft, QTextOption::NoWrap, Qt::ElideNone},
      {"left", {{EnTavUIStyleId::CellHorizontalAlign, 1}}, Qt::AlignLeft, QTextOption::NoWrap, Qt::ElideNone},
      {"right", {{EnTavUIStyleId::CellHorizontalAlign, 2}}, Qt::AlignRight, QTextOption::NoWrap, Qt::ElideNone},
      {"centre", {{EnTavUIStyleId::CellHorizontalAlign, 0}}, Qt::AlignHCenter, QTextOption::NoWrap, Qt::ElideNone},
      {"char wrap first", {{EnTavUIStyleId::CharWrap, true}, {EnTavUIStyleId::WordWrap, true}},
       Qt::AlignLeft, QTextOption::WrapAnywhere, Qt::ElideNone},
      {"word wrap without multiline", {{EnTavUIStyleId::WordWrap, true}}, Qt::AlignLeft,
       QTextOption::WordWrap, Qt::ElideNone},
      {"end ellipsis", {{EnTavUIStyleId::EndEllipsis, true}}, Qt::AlignLeft, QTextOption::NoWrap, Qt::ElideRight},
      {"end ellipsis needs single line",
       {{EnTavUIStyleId::EndEllipsis, true}, {EnTavUIStyleId::Multiline, true}}, Qt::AlignLeft,
       QTextOption::NoWrap, Qt::ElideNone},
      {"path ellipsis", {{EnTavUIStyleId::PathEllipsis, true}}, Qt::AlignLeft, QTextOption::NoWrap,
       Qt::ElideMiddle},
  };
  // Alignment 0 is centre, 1 left and 2 right, and an absent one is left. Character wrap goes
  // before word wrap. Unlike the static's line-break modes, word wrap works here without
  // multi-line, while the end ellipsis is dropped as soon as multi-line is set.
  for (const Case& c : cases) {
    CTavUIStylePropertySet style;
    for (const auto& [nId, value] : c.props) style.SetProperty(nId, value);
    const CTavUITextParagraphStyle p = CTavUIGetTextParagraphStyle(style);
    EXPECT_EQ(p.alignment, c.alignment) << c.label;
    EXPECT_EQ(p.wrap, c.wrap) << c.label;
    EXPECT_EQ(p.elide, c.elide) << c.label;
  }
}

// The rows of `rc` that hold text ink: a pixel with much red (the
// background is blue, the text white, antialiased).
std::pair<int, int> InkedRows(const QImage& image, const QRect& rc) {
  // Both stay -1 when no row has ink, and the caller must check for that before using them. The
  // loops include bottom() and right(), which in a QRect are the last row and column inside it.
  int nFirst = -1, nLast = -1;
  for (int y = rc.top(); y <= rc.bottom(); ++y)
    for (int x = rc.left(); x <= rc.right(); ++x)
      if (image.pixelColor(x, y).red() > 160) {
        if (nFirst < 0) nFirst = y;
        nLast = y;
        // One inked pixel settles the row, so the scan goes on with the next one.
        break;
      }
  return {nFirst, nLast};
}

TEST(TextTest, DrawFillsWholeAndCentresText) {
  zemo::test::TestApp();
  struct Case {
    const char* label;
    int vertical;  // -1: absent
    bool centred;
  } cases[] = {{"top", 1, false}, {"bottom draws from the top", 2, false}, {"centre", 0, true}};
  for (const Case& c : cases) {
    CTavUIStylePropertySet style;
    style.SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(u"#FFFF0000"));  // blue
    style.SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(u"#FFFFFFFF"));  // white
    style.SetProperty(EnTavUIStyleId::FontSize, CTavUIVariant(12));
    if (c.vertical >= 0) style.SetProperty(EnTavUIStyleId::CellVerticalAlign, CTavUIVariant(c.vertical));
    QImage canvas(100, 60, QImage::Format_ARGB32_Premultiplied);
    // Black differs from the blue background, so any part the drawing fails to fill shows.
    canvas.fill(Qt::black);
    {
      // The painter lives in its own block so that it has ended before the canvas is read below.
      QPainter painter(&canvas);
      CTavUIElementDrawContext context;
      context.m_pContext = &painter;
      // The first rectangle is the whole area for the background; the second, 10 pixels smaller on
      // each side, is the place of the text.
      CTavUIDrawText("HHH", style, TavRect(0, 0, 100, 60), TavRect(10, 10, 90, 50), context);
    }
    // Both sampled points lie outside the text's rectangle, near opposite corners, so they are
    // blue only if the fill takes the whole area.
    EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::blue)) << c.label;  // the padding
    EXPECT_EQ(canvas.pixelColor(97, 57), QColor(Qt::blue)) << c.label;
    const auto [nTop, nBottom] = InkedRows(canvas, QRect(0, 0, 100, 60));
    ASSERT_GE(nTop, 0) << c.label;
    if (c.centred) {
      // The text's rectangle runs from 10 to 50, so its middle is 30; 3 pixels are allowed for
      // where the capitals sit within the line.
      EXPECT_NEAR((nTop + nBottom) / 2.0, 30, 3) << c.label;
    } else {
      // Ink that starts above row 16 belongs to text set at the rectangle's top, 10. Bottom
      // alignment, value 2, is expected to give the same place as top.
      EXPECT_LT(nTop, 16) << c.label;
    }
    // HasFailure covers the whole test, so after one failed case the pictures of the later ones
    // are saved too.
    if (::testing::Test::HasFailure()) zemo::test::SaveShot(canvas, c.label);
  }
}

}  // namespace
