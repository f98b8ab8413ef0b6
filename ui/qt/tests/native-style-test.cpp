// Tests of the style side of the native element base: the effective style
// painted as backgrounds, and bursts of property changes applied once.
#include <QLabel>

#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;
using zemo::test::Settle;
using zemo::test::WaitFor;

namespace {

constexpr int kRed = static_cast<int>(0xFF0000FFu);   // COLORREF: alpha, blue, green, red
// In this byte order FF0000 is blue, whereas QColor's usual RGB notation would read it as red.
constexpr int kBlue = static_cast<int>(0xFFFF0000u);
constexpr int kWhite = static_cast<int>(0xFFFFFFFFu);

// One background and two sample points. A single point could not tell a gradient from a flat fill,
// or a stretched image from one drawn at its own size.
struct BackgroundCase {
  const char* pszName;
  std::vector<std::pair<int, CTavUIVariant>> props;
  QPoint ptA;
  QColor expectedA;  // invalid: not checked
  QPoint ptB;
  QColor expectedB;
};

// Each channel may be off by up to 39. The gradient samples lie a few pixels inside the edges, so
// they are slightly mixed: about 3 percent of the way along is some 8 levels out of 255.
bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

TEST(NativeStyle, BackgroundsFromTheStyle) {
  // The picture is 10 by 10 but the view is 100 by 100, so green at (96, 96) shows that it was
  // scaled up and not drawn once in the corner.
  const char* pszSvg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
      "<rect width='10' height='10' fill='#00ff00'/></svg>";
  zemo::test::TestApp();
  const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255), green(0, 255, 0);
  // A plain colour wins when a system colour is set too. The vertical gradient starts at the
  // bottom: the start colour, blue, is expected at y = 97 and the end colour, white, at y = 2.
  const std::vector<BackgroundCase> cases = {
      {"colour", {{EnTavUIStyleId::BackgroundColor, CTavUIVariant(kRed)}}, {50, 50}, red,
       {5, 5}, red},
      {"system colour without a colour",
       {{EnTavUIStyleId::BackgroundSysColor, CTavUIVariant(13)}}, {50, 50}, GetSysQColor(13),
       {5, 95}, GetSysQColor(13)},
      {"colour before system colour",
       {{EnTavUIStyleId::BackgroundColor, CTavUIVariant(kRed)},
        {EnTavUIStyleId::BackgroundSysColor, CTavUIVariant(13)}},
       {50, 50}, red, {5, 5}, red},
      {"vertical gradient, no middle stop",
       {{EnTavUIStyleId::BackgroundGradient_Start, CTavUIVariant(kBlue)},
        {EnTavUIStyleId::BackgroundGradient_End, CTavUIVariant(kWhite)},
        {EnTavUIStyleId::BackgroundGradient_Vertical, CTavUIVariant(true)}},
       {50, 97}, blue, {50, 2}, white},
      {"SVG data at the view's size",
       {{EnTavUIStyleId::BackgroundImageData,
         CTavUIVariant(TAV::CStringT<char16_t>(GfUtf8ToUnicode(pszSvg)))}},
       {3, 3}, green, {96, 96}, green},
  };
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    auto pWindow = MakeWindow(100, 100);
    CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
    // Set before Initialize, so the first style applied to the new views must already include
    // them.
    for (const auto& [nId, value] : c.props) sp->SetProperty(nId, value);
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    // The element fills the whole window, so the sample points are the same in the window's
    // picture as in the element.
    sp->UpdateLayout(TavRect(0, 0, 100, 100), true);
    Settle();
    const QImage shot = pWindow->grab().toImage();
    const bool bOk = Near(shot.pixelColor(c.ptA), c.expectedA) &&
                     Near(shot.pixelColor(c.ptB), c.expectedB);
    zemo::test::CheckShot(shot, "native-style-background", bOk);
    EXPECT_TRUE(bOk) << shot.pixelColor(c.ptA).name().toStdString() << " "
                     << shot.pixelColor(c.ptB).name().toStdString();
    // Takes the element's views down while their parent window still exists; both go at the end of
    // each pass.
    sp->Uninitialize(true);
  }
}

// Counts the applications and then passes them on, so the pixels can be checked along with the
// count.
class CStyleCounting : public CPlainNativeElement {
 public:
  int nApplied = 0;
  void ApplyStyle() override {
    nApplied++;
    CPlainNativeElement::ApplyStyle();
  }
};

// Three property changes within one event: one deferred application,
// which paints the last colour.
TEST(NativeStyle, PropertyBurstAppliesOnce) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CStyleCounting> sp(new CStyleCounting);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 100, 100), true);
  Settle();
  // Setting up may apply the style as well, so only the growth from here on is compared.
  const int nBase = sp->nApplied;
  sp->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(kBlue));
  sp->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(kWhite));
  sp->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(kRed));
  // Still pending after the third change, so the setters only ask for an application and do not
  // paint at once.
  EXPECT_TRUE(sp->IsStyleUpdatePending());
  EXPECT_TRUE(WaitFor([&] { return !sp->IsStyleUpdatePending(); }));
  // Gives a surplus second application time to run before the count is read.
  Settle();
  EXPECT_EQ(sp->nApplied - nBase, 1);
  const QImage shot = pWindow->grab().toImage();
  EXPECT_EQ(shot.pixelColor(50, 50), QColor(255, 0, 0));
  sp->Uninitialize(true);
}

// Many elements invalidated in one event are applied once each, in the
// order they asked, by one posted call; an element whose views went before
// the call gets nothing.
TEST(NativeStyle, DeferredApplicationsRunOncePerElementInOrder) {
  auto pWindow = MakeWindow(100, 100);
  std::vector<int> order;
  // Notes its index on every application, before the counting base paints.
  struct CLogged : CStyleCounting {
    std::vector<int>* pOrder = nullptr;
    int nIndex = 0;
    void ApplyStyle() override {
      // Null while the elements are set up, so their first applications leave no trace in the
      // order.
      if (pOrder) pOrder->push_back(nIndex);
      CStyleCounting::ApplyStyle();
    }
  };
  std::vector<CRefCountingPtr<CLogged>> elements;
  for (int i = 0; i < 20; i++) {
    CRefCountingPtr<CLogged> sp(new CLogged);
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    // Twenty strips, each 5 pixels wide, fill the 100 pixels side by side; element 7 covers x from
    // 35 up to 40.
    sp->UpdateLayout(TavRect(i * 5, 0, i * 5 + 5, 100), true);  // left, top, right, bottom
    elements.push_back(sp);
  }
  Settle();
  // The requests go from 19 down to 0, against the order of creation, so a queue sorted by
  // creation would fail. The second change to each element must not add a second entry.
  for (int i = 19; i >= 0; i--) {
    elements[i]->pOrder = &order;
    elements[i]->nIndex = i;
    elements[i]->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(kBlue));
    elements[i]->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(kRed));
  }
  elements[7]->Uninitialize(true);  // its views go before the queue runs
  // Uninitializing also drops the pending request, so no one waits for an application that will
  // not come.
  EXPECT_FALSE(elements[7]->IsStyleUpdatePending());
  // Element 0 asked last, so with requests served in order the others are done when it is.
  ASSERT_TRUE(WaitFor([&] { return !elements[0]->IsStyleUpdatePending(); }));
  Settle();
  std::vector<int> expected;
  // Leaves 19 entries: 19 down to 8, then 6 down to 0.
  for (int i = 19; i >= 0; i--) {
    if (i != 7) expected.push_back(i);
  }
  EXPECT_EQ(order, expected);
  const QImage shot = pWindow->grab().toImage();
  // Samples the middle of a strip, for instance x = 32 for element 6 and x = 42 for element 8.
  // These two lie on either side of the removed element and must still be painted.
  for (int i : {0, 6, 8, 19}) {
    EXPECT_EQ(shot.pixelColor(i * 5 + 2, 50), QColor(255, 0, 0)) << "element " << i;
  }
  for (auto& sp : elements) {
    // Element 7 was taken down earlier and is passed over.
    if (sp->IsInitialized()) sp->Uninitialize(true);
  }
}

// A colour set fills in the colours and the gradient stops.
TEST(NativeStyle, ColourSetSetsGradient) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 100, 100), true);
  // The second and third colours become the gradient's ends. They use the same byte order as the
  // constants above, so 0xFFFF0000 is blue, expected at the left edge, and white is expected at
  // the right.
  CTavUIQtColor colours(0xFF000000u, 0xFFFF0000u, 0xFFFFFFFFu, false);
  sp->SetColor(&colours);
  Settle();
  const QImage shot = pWindow->grab().toImage();
  const bool bOk = Near(shot.pixelColor(2, 50), QColor(0, 0, 255)) &&
                   Near(shot.pixelColor(97, 50), QColor(255, 255, 255));
  zemo::test::CheckShot(shot, "native-style-colour-set", bOk);
  EXPECT_TRUE(bOk);
  sp->SetColor(nullptr);  // the base's own clearing only
  sp->Uninitialize(true);
}

// FontStyle 12 on a label: underline and strike-out, no italic; the text
// colour follows ForegroundColor. A later change to 2 turns them round.
TEST(NativeStyle, TextAttributesOfALabel) {
  auto pWindow = MakeWindow(100, 40);
  CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(u"Text"));
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 100, 40), true);
  // Lists all three attributes, so those that must be off are checked as well as those that must
  // be on.
  struct Case {
    const char* pszName;
    int nFontStyle;
    bool bItalic, bUnderline, bStrikeOut;
  };
  // The style is a set of bits: 12 is 8 + 4 and shares none with 2. Both cases use the same label,
  // so the second one has to clear underline and strike-out as well as set italic.
  const Case cases[] = {
      {"underline and strike-out", 12, false, true, true},
      {"italic only", 2, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    sp->SetProperty(EnTavUIStyleId::FontStyle, CTavUIVariant(c.nFontStyle));
    sp->SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(kRed));
    // Property changes are applied later, so the font and palette are read only after the events
    // have run.
    Settle();
    const QFont font = sp->TextField()->font();
    EXPECT_EQ(font.italic(), c.bItalic);
    EXPECT_EQ(font.underline(), c.bUnderline);
    EXPECT_EQ(font.strikeOut(), c.bStrikeOut);
    EXPECT_EQ(sp->TextField()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  }
  sp->Uninitialize(true);
}

// A cursor image reaches the background view; without one the cursor
// set earlier stays.
TEST(NativeStyle, CursorOfTheElement) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  // Set before Initialize, so the cursor has to be carried over when the views are set up.
  sp->SetCursor(CTavUIQtImage::CursorPointingHand());
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  EXPECT_EQ(sp->BackgroundView()->cursor().shape(), Qt::PointingHandCursor);
  sp->SetCursor(nullptr);
  // Called directly, so there is no deferred update to wait for. With a null cursor it leaves the
  // view's pointing hand alone and does not go back to the arrow.
  sp->ApplyStyle();
  EXPECT_EQ(sp->BackgroundView()->cursor().shape(), Qt::PointingHandCursor);
  sp->Uninitialize(true);
}

}  // namespace
