// Tests of the generic text element and the static text: sizes from the
// font and character counts, line-break modes, text ids, insets, and the
// text colour taken from the enclosing pane.
#include <QFontMetricsF>
#include <QPainter>

#include "testsupport/assert-capture.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-ui-text.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::MakeWindow;
using zemo::test::Settle;

namespace {

// The value does not fit a positive int, so the cast keeps the bits and gives a negative number.
// The low byte FF is full red and the high byte FF is full alpha.
constexpr int kRed = static_cast<int>(0xFF0000FFu);  // COLORREF: alpha, blue, green, red

// The unit of MinWidthChars: the size tests below multiply this width by the character count.
double WWidth(CTavUIStatic* p) {
  return TavUIGetTextSize(p->GetQFont(), TAV::CStringT<char16_t>(u"W")).width;
}

TEST(Static, InheritsTheTextColourOfItsPane) {
  auto pWindow = MakeWindow(200, 60);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  // Full block glyphs give large solid areas, so a sampled pixel shows the text colour and not a
  // mix with the background at a thin stroke's edge.
  CRefCountingPtr<CTavUIStatic> spText(new CTavUIStatic(u"\u2588\u2588\u2588\u2588"));
  spPane->Layout().Add(spText)->EndLayout();
  // The colour is set on the pane alone; the text element gets none of its own, so red pixels can
  // only come by inheritance.
  spPane->SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(kRed));
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 200, 60), true);
  Settle();
  const QImage shot = pWindow->grab().toImage();
  // Inside the second block glyph, at half its height.
  const int nW = static_cast<int>(QFontMetricsF(spText->GetQFont()).horizontalAdvance(u'\u2588'));
  const int nH = static_cast<int>(QFontMetricsF(spText->GetQFont()).height());
  // With an advance of 8, for example, x is 8 + 4 = 12, the middle of the second glyph, away from
  // the seams between glyphs.
  const QColor c = shot.pixelColor(nW + nW / 2, nH / 2);
  const bool bOk = c.red() > 200 && c.green() < 60 && c.blue() < 60;
  zemo::test::CheckShot(shot, "static-inherited-colour", bOk);
  EXPECT_TRUE(bOk) << c.name().toStdString();
  spPane->Uninitialize(true);
}

// Formatted text: the label draws the formats (a red run among black
// text); the element's own text stays, `GetText` answers the plain text,
// and a plain text set later is shown plainly again.
TEST(Static, AttributedTextIsDrawnWithItsFormats) {
  auto pWindow = MakeWindow(240, 60);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CTavUIStatic> spText(new CTavUIStatic(u"plain"));
  spPane->Layout().Add(spText)->Flexy()->EndLayout();
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 240, 60), true);
  QTextCharFormat red;
  red.setForeground(QColor(255, 0, 0));
  red.setFontWeight(QFont::Bold);
  TavAttributedString text(QStringLiteral("ab "));
  // Four solid blocks make the red run big enough to be counted by pixels; the plain "ab " and "
  // cd" around it carry no format.
  text.append(TavAttributedString(QString(4, QChar(0x2588)), red));
  text.append(QStringLiteral(" cd"));
  spText->SetAttributedText(text);
  Settle();
  EXPECT_TRUE(spText->GetText() == TAV::CStringT<char16_t>(u"ab \u2588\u2588\u2588\u2588 cd"));
  EXPECT_EQ(spText->TextField()->textFormat(), Qt::RichText);
  const QImage shot = pWindow->grab().toImage();
  // Counting over the whole image keeps the test free of the exact place of the run; more than 20
  // red pixels are enough.
  int nRed = 0;
  for (int y = 0; y < shot.height(); y++) {
    for (int x = 0; x < shot.width(); x++) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) nRed++;
    }
  }
  zemo::test::CheckShot(shot, "static-attributed-text", nRed > 20);
  EXPECT_GT(nRed, 20);
  // The tags are there on purpose: if the field stayed in rich text mode, they would be taken as
  // markup and the word shown bold without them.
  spText->SetText(u"again <b>plain</b>");
  EXPECT_EQ(spText->TextField()->textFormat(), Qt::PlainText);
  EXPECT_EQ(spText->TextField()->text(), QStringLiteral("again <b>plain</b>"));
  EXPECT_TRUE(spText->GetText() == TAV::CStringT<char16_t>(u"again <b>plain</b>"));
  spPane->Uninitialize(true);
}

TEST(Static, SizesFromCharacterCountsAndTheFont) {
  zemo::test::TestApp();
  struct Case {
    const char* pszName;
    const char16_t* pszText;
    int nMinWidthChars;
    bool bWrap;  // WordWrap (else single line, no wrap)
    int nExtraWidth;
  };
  // The counts and extras are chosen so that each rule shows: a single "i" is far narrower than
  // five W, so the count decides, while the rows without a count leave the width to the text and
  // the extra.
  const Case cases[] = {
      {"short text, five W", u"i", 5, true, 0},
      {"own width, no count", u"Hello", 0, true, 0},
      {"wrapping, no count", u"Hello world", 0, true, 3},
      {"not wrapping, extra twice", u"Hello", 0, false, 4},
      {"not wrapping, count replaces the text's part", u"i", 5, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(c.pszText));
    sp->SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(c.nMinWidthChars));
    if (!c.bWrap) sp->SingleLine()->NoWordWrap();
    sp->m_nExtraWidth = c.nExtraWidth;
    // Comes after the properties and the extra width are set and before anything is measured, so
    // that the sizes below are taken with the case's style.
    sp->RenewStyle();
    const double dW = WWidth(sp);
    // The limit is the largest float, which means no width limit: this is the text's natural size,
    // the base of the expectations below.
    const TavSize natural = TavUIComputeSizeToFitText(sp->GetControlCell(), 3.4028235e38f);
    const TavSize computed = sp->ComputeSize();
    if (c.nMinWidthChars > 0) {
      // A character count is a lower bound, not a fixed width: the larger of the natural width
      // plus the extra and the W widths wins. The product is cut to an int, not rounded.
      EXPECT_EQ(computed.Width(), std::max(natural.Width() + c.nExtraWidth,
                                           static_cast<int>(dW * c.nMinWidthChars)));
      TavSize adjusted(300, 0);
      sp->AdjustSize(adjusted);
      EXPECT_GE(adjusted.Width(), static_cast<int>(dW * c.nMinWidthChars));
    } else {
      EXPECT_EQ(computed.Width(), natural.Width() + c.nExtraWidth);
    }
    const TavSize minSize = sp->GetMinSize();
    if (c.bWrap && c.nMinWidthChars == 0) {
      // Wrapping text can shrink to a fixed 10 plus the extra and one line of height: 10 for
      // "Hello" and 13 for "Hello world" with its extra of 3.
      EXPECT_EQ(minSize.Width(), 10 + c.nExtraWidth);
      EXPECT_EQ(minSize.Height(),
                static_cast<int>(QFontMetricsF(sp->GetQFont()).lineSpacing()));
    } else if (!c.bWrap && c.nMinWidthChars == 0) {
      // ComputeSize has already added the extra once and the minimum adds it again: with an extra
      // of 4, computed is natural + 4 and the minimum natural + 8.
      EXPECT_EQ(minSize.Width(), computed.Width() + c.nExtraWidth);
    } else if (!c.bWrap) {
      // The text's own width is taken out and the W widths put in its place. If W were 12 wide and
      // "i" 4, computed would be 60 and the minimum 60 - 4 + 5 * 12 = 116.
      const double dText = TavUIGetTextSize(sp->GetQFont(), sp->GetText()).width;
      EXPECT_EQ(minSize.Width(), static_cast<int>(computed.width - dText + dW * c.nMinWidthChars));
    }
  }
}

TEST(Static, WrapAndEllipsisBecomeLineBreakModes) {
  zemo::test::TestApp();
  struct Case {
    const char* pszName;
    bool bMultiline, bWordWrap, bCharWrap, bEndEllipsis, bPathEllipsis;
    TavLineBreakMode expected;
  };
  // The rows pin the precedence: character wrap beats word wrap, and both need multi-line. The end
  // ellipsis wins on one line, but with multi-line it is passed over and the path ellipsis cuts
  // the middle. What is left is clipped.
  const Case cases[] = {
      {"multi-line, char and word wrap", true, true, true, false, false,
       TavLineBreakMode::CharWrap},
      {"multi-line, word wrap", true, true, false, false, false, TavLineBreakMode::WordWrap},
      {"one line, end and path ellipsis", false, false, false, true, true,
       TavLineBreakMode::TruncateTail},
      {"multi-line, end and path ellipsis", true, false, false, true, true,
       TavLineBreakMode::TruncateMiddle},
      {"one line, nothing", false, false, false, false, false, TavLineBreakMode::Clip},
      {"one line, word wrap", false, true, false, false, false, TavLineBreakMode::Clip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(u"A rather long text to cut short"));
    sp->SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(c.bMultiline));
    sp->SetProperty(EnTavUIStyleId::WordWrap, CTavUIVariant(c.bWordWrap));
    sp->SetProperty(EnTavUIStyleId::CharWrap, CTavUIVariant(c.bCharWrap));
    sp->SetProperty(EnTavUIStyleId::EndEllipsis, CTavUIVariant(c.bEndEllipsis));
    sp->SetProperty(EnTavUIStyleId::PathEllipsis, CTavUIVariant(c.bPathEllipsis));
    sp->RenewStyle();
    EXPECT_EQ(sp->TextField()->lineBreakMode(), c.expected);
    const bool bWraps =
        c.expected == TavLineBreakMode::WordWrap || c.expected == TavLineBreakMode::CharWrap;
    EXPECT_EQ(sp->TextField()->wordWrap(), bWraps);
    // 60 pixels are too narrow for the sample text, so the truncating modes have to show their
    // ellipsis.
    sp->TextField()->resize(60, 20);
    const QString sShown = sp->TextField()->shownText();
    if (c.expected == TavLineBreakMode::TruncateTail) {
      EXPECT_TRUE(sShown.endsWith(QChar(0x2026))) << sShown.toStdString();
    } else if (c.expected == TavLineBreakMode::TruncateMiddle) {
      // A cut in the middle keeps the start of the text, hence the check for the leading A besides
      // the ellipsis.
      EXPECT_TRUE(sShown.contains(QChar(0x2026)) && sShown.startsWith(u'A'));
    } else {
      // Wrapping and clipping leave the string whole; only the two truncating modes alter what is
      // shown.
      EXPECT_EQ(sShown, QStringLiteral("A rather long text to cut short"));
    }
  }
}

// Knows the id 7 alone. For other ids it answers false and leaves sText untouched.
bool Translate(unsigned int nId, TAV::CStringT<char16_t>& sText) {
  if (nId != 7) return false;
  sText = u"seven";
  return true;
}

TEST(Static, TextIdIsTranslatedWhenTheViewsAreMade) {
  auto pWindow = MakeWindow(100, 40);
  // The translator is static, shared by all elements, so the one found here is kept and put back
  // at the end.
  const auto pfBefore = CTavUIElementBase::GetTextIDTranslator();
  CTavUIElementBase::SetTextIDTranslator(&Translate);
  CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(7));
  // Construction only stores the id; the text stays empty until Initialize asks the translator.
  EXPECT_TRUE(sp->GetText().IsEmpty());
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  EXPECT_TRUE(sp->GetText() == TAV::CStringT<char16_t>(u"seven"));
  EXPECT_TRUE(sp->GetValue().GetString() == TAV::CStringT<char16_t>(u"seven"));
  sp->Uninitialize(true);
  // The field outlives the views.
  EXPECT_TRUE(sp->GetText() == TAV::CStringT<char16_t>(u"seven"));
  CRefCountingPtr<CTavUIStatic> spNone(new CTavUIStatic(0));
  // Id 0 stays 0 after an update, although the installed translator does not know it.
  spNone->UpdateTextId();
  EXPECT_EQ(spNone->GetTextId(), 0u);
  // A null translator cannot be installed; the test's stays when there
  // was none before.
  if (pfBefore) CTavUIElementBase::SetTextIDTranslator(pfBefore);
}

TEST(Static, InsetsAndAdjustedSize) {
  zemo::test::TestApp();
  struct Case {
    const char* pszName;
    int nPaddingLeft, nEnlargeWidth, nInsetLeft, nPaddingRight;
    int nLeft, nRight;
  };
  // The left inset sums padding, enlargement and inset: 4 + 3 + 0 = 7. The right one has padding
  // and enlargement: 2 + 3 = 5. In the second row 1 + 0 - 5 = -4 is raised to 0.
  const Case cases[] = {
      {"padding and enlargement", 4, 3, 0, 2, 7, 5},
      {"a negative sum is 0", 1, 0, -5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(u"Text"));
    // Measured before any inset is set, so the difference from the adjusted size below is due to
    // the insets alone: 7 + 5 = 12 in the first row.
    TavSize plain(200, 0);
    sp->AdjustSize(plain);
    sp->SetProperty(EnTavUIStyleId::PaddingLeft, CTavUIVariant(c.nPaddingLeft));
    sp->SetProperty(EnTavUIStyleId::PaddingRight, CTavUIVariant(c.nPaddingRight));
    sp->SetProperty(EnTavUIStyleId::EnlargeWidthBy, CTavUIVariant(c.nEnlargeWidth));
    sp->SetProperty(EnTavUIStyleId::InsetLeft, CTavUIVariant(c.nInsetLeft));
    sp->RenewStyle();
    const TavTextInsets insets = sp->CalcInsets();
    EXPECT_EQ(insets.left, c.nLeft);
    EXPECT_EQ(insets.right, c.nRight);
    TavSize adjusted(200, 0);
    sp->AdjustSize(adjusted);
    EXPECT_EQ(adjusted.Width(), plain.Width() + c.nLeft + c.nRight);
  }
}

TEST(Static, HiddenFieldAndEmptyDraw) {
  auto pWindow = MakeWindow(100, 40);
  CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(u"Text"));
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 100, 40), true);
  EXPECT_FALSE(sp->TextField()->isHidden());
  EXPECT_EQ(sp->TextField()->parentWidget(), sp->BackgroundView());
  sp->SetProperty(EnTavUIStyleId::Visible, CTavUIVariant(false));
  // The hidden state is checked after another layout pass with the same rectangle, so the pass
  // must not be skipped because the frame is unchanged.
  sp->UpdateLayout(TavRect(0, 0, 100, 40), true);
  EXPECT_TRUE(sp->TextField()->isHidden());
  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter painter(&image);
  CTavUIElementDrawContext context;
  context.m_pContext = &painter;
  // No width but a height of 10: one empty dimension is enough for DoDraw to answer false, even
  // with a working painter in the context.
  TavRect empty(0, 0, 0, 10);
  EXPECT_FALSE(sp->DoDraw(empty, context));
  sp->Uninitialize(true);
}

// A click on the text reaches the static's listeners.
TEST(Static, ClickOnTheTextReachesListeners) {
  auto pWindow = MakeWindow(120, 40);
  CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(u"Click me"));
  zemo::test::CEventLog all;
  zemo::test::ListenAll(sp, &all);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 120, 40), true);
  Settle();
  // The click goes to the inner text field, not to the element's background view, and must still
  // arrive as exactly one click event.
  QTest::mouseClick(sp->TextField(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(all.Count(ITavUIElement::enEvent_Click), 1);
  sp->Uninitialize(true);
}

}  // namespace
