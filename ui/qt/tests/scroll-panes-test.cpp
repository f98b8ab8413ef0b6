// Tests of the scroll view and the scrollable panes.
#include <QScrollBar>
#include <QWheelEvent>

#include "ui/qt/tav-ui-scrollable-pane.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;

namespace {

class CSized : public CPlainNativeElement {
 public:
  CSized(int w, int h) { SetSize(TavSize(w, h)); }
};

// A scrollable table pane with one child of the size, flexible.
CRefCountingPtr<CTavUITablePaneWnd> MakeScrolling(int w, int h, bool bH, bool bV,
                                                   CRefCountingPtr<CSized>* pChild = nullptr) {
  CRefCountingPtr<CTavUITablePaneWnd> sp(new CTavUITablePaneWnd);
  CRefCountingPtr<CSized> child(new CSized(w, h));
  sp->Layout().Add(child)->EndLayout();
  if (bH) sp->HScroll(CTavUIVariant(true));
  if (bV) sp->VScroll(CTavUIVariant(true));
  if (pChild) *pChild = child;
  return sp;
}

struct CScrollListener {
  std::vector<std::pair<int, int>> offsets;
  bool On(int x, int y) {
    offsets.emplace_back(x, y);
    return false;
  }
};

TEST(ScrollPanes, BarsOnDemand) {
  const struct {
    const char* label;
    int w, h;
    bool bH, bV;
    bool bShowH, bShowV;
    int nShrinkWidth;
  } cases[] = {
      {"fits", 100, 80, true, true, false, false, 0},
      {"exactly the height", 100, 150, true, true, false, false, 0},
      {"taller", 100, 400, false, true, false, true, 0},
      {"scrolling off", 500, 500, false, false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pWindow = MakeWindow(300, 200);
    auto sp = MakeScrolling(c.w, c.h, c.bH, c.bV);
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    sp->UpdateLayout(TavRect(0, 0, 200, 150), true);
    TavScrollView* pScroll = sp->GetScrollView();
    QApplication::processEvents();
    EXPECT_EQ(pScroll->horizontalScrollBar()->isVisible(), c.bShowH);
    EXPECT_EQ(pScroll->verticalScrollBar()->isVisible(), c.bShowV);
    if (!c.bH && !c.bV) {
      EXPECT_EQ(sp->GetView()->size(), QSize(200, 150));
    }
    sp->Uninitialize(true);
  }
}

// Taller than the pane, and wide enough only without the vertical bar: the
// content is squeezed beside the bar (down to its minimum), no second bar.
TEST(ScrollPanes, SqueezeBesideTheBar) {
  zemo::test::TestApp();
  const int nBar = TavScrollView().scrollerBreadth();
  const struct {
    const char* label;
    int nMinWidth;
    int nDocWidth;
  } cases[] = {{"squeezed to the clip", 100, 200 - nBar}, {"kept at the minimum", 197, 197}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pWindow = MakeWindow(300, 200);
    CRefCountingPtr<CTavUITablePaneWnd> sp(new CTavUITablePaneWnd);
    CRefCountingPtr<CPlainNativeElement> child(new CPlainNativeElement);
    child->SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(c.nMinWidth));
    child->SetProperty(EnTavUIStyleId::PreferredWidth, CTavUIVariant(199));
    child->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(400));
    child->SetProperty(EnTavUIStyleId::PreferredHeight, CTavUIVariant(400));
    sp->Layout().Add(child)->EndLayout();
    sp->VScroll(CTavUIVariant(true));
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    sp->UpdateLayout(TavRect(0, 0, 200, 150), true);
    QApplication::processEvents();
    EXPECT_EQ(sp->GetView()->width(), c.nDocWidth);
    EXPECT_GT(sp->GetShrinkWidth(), 0);
    EXPECT_EQ(sp->GetPaneInsetX(), sp->GetShrinkWidth());
    EXPECT_TRUE(sp->GetScrollView()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(sp->GetScrollView()->horizontalScrollBar()->isVisible());
    sp->Uninitialize(true);
  }
}

TEST(ScrollPanes, OffsetsReachListenersOnce) {
  auto pWindow = MakeWindow(300, 200);
  auto sp = MakeScrolling(100, 600, false, true);
  CScrollListener listener;
  sp->OnScrollChanged(&listener, &CScrollListener::On);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 200, 150), true);
  sp->GetScrollView()->scrollToPoint(QPoint(0, 40));
  sp->GetScrollView()->scrollToPoint(QPoint(0, 40));
  ASSERT_EQ(listener.offsets.size(), 1u);
  EXPECT_EQ(listener.offsets[0], std::make_pair(0, 40));
  TavPoint pt;
  sp->GetScrollOffset(pt);
  EXPECT_EQ(pt.Y(), 40);
  sp->Uninitialize(true);
}

TEST(ScrollPanes, EnsureVisible) {
  auto pWindow = MakeWindow(300, 200);
  CRefCountingPtr<CTavUITablePaneWnd> sp(new CTavUITablePaneWnd);
  std::vector<CRefCountingPtr<CSized>> rows;
  for (int i = 0; i < 10; i++) {
    rows.emplace_back(new CSized(100, 50));
    sp->Layout().Add(rows.back())->EndRow();
  }
  sp->Layout().EndLayout();
  sp->VScroll(CTavUIVariant(true));
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 200, 150), true);
  TavScrollView* pScroll = sp->GetScrollView();
  // Below: only the vertical offset changes, by the overflow.
  sp->EnsureVisible(rows[5]);
  EXPECT_EQ(pScroll->verticalScrollBar()->value(), rows[5]->GetPosition().Bottom() - 150);
  // Above: its top becomes the visible origin.
  sp->EnsureVisible(rows[1]);
  EXPECT_EQ(pScroll->verticalScrollBar()->value(), rows[1]->GetPosition().Top());
  // Not a direct child: nothing.
  CRefCountingPtr<CSized> stranger(new CSized(1, 1));
  sp->EnsureVisible(stranger);
  EXPECT_EQ(pScroll->verticalScrollBar()->value(), rows[1]->GetPosition().Top());
  sp->Uninitialize(true);
}

// A wheel over an inner pane that cannot scroll reaches the outer one.
TEST(ScrollPanes, WheelHandOver) {
  auto pWindow = MakeWindow(300, 200);
  CRefCountingPtr<CTavUITablePaneWnd> spOuter(new CTavUITablePaneWnd);
  auto spInner = MakeScrolling(50, 50, false, true);  // fits: nothing to scroll
  CRefCountingPtr<CSized> tall(new CSized(100, 600));
  spOuter->Layout().Add(spInner)->Height(100)->EndRow()->Add(tall)->EndLayout();
  spOuter->VScroll(CTavUIVariant(true));
  ASSERT_TRUE(spOuter->Initialize(pWindow.get(), true));
  spOuter->UpdateLayout(TavRect(0, 0, 200, 150), true);
  // A synthesised event is not passed up by Qt: the inner view must leave
  // it unaccepted, and the next widget up (the outer view) takes it.
  auto wheelAt = [](QWidget* pTarget) {
    const QPointF local(10, 10);
    QWheelEvent wheel(local, pTarget->mapToGlobal(local), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pTarget, &wheel);
    return wheel.isAccepted();
  };
  EXPECT_FALSE(wheelAt(spInner->GetScrollView()->viewport()));
  EXPECT_EQ(spInner->GetScrollView()->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(wheelAt(spOuter->GetScrollView()->viewport()));
  EXPECT_GT(spOuter->GetScrollView()->verticalScrollBar()->value(), 0);
  spOuter->Uninitialize(true);
}

// The viewport follows its body's horizontal offset and shows no bar.
TEST(ScrollPanes, ViewportFollowsItsBody) {
  auto pWindow = MakeWindow(300, 300);
  auto spBody = MakeScrolling(600, 400, true, true);
  CRefCountingPtr<CTavUIViewportPane> spHead(new CTavUIViewportPane);
  CRefCountingPtr<CSized> headCell(new CSized(600, 20));
  spHead->Layout().Add(headCell)->EndLayout();
  struct CFollow {
    CTavUIViewportPane* pHead;
    bool On(int x, int y) {
      (void)y;
      pHead->SetContentOffsetX(x);
      return true;
    }
  } follow{spHead};
  spBody->OnScrollChanged(&follow, &CFollow::On);
  spHead->SetContentOffsetX(10);  // before the views: nothing
  ASSERT_TRUE(spHead->Initialize(pWindow.get(), true));
  ASSERT_TRUE(spBody->Initialize(pWindow.get(), true));
  spHead->UpdateLayout(TavRect(0, 0, 200, 20), true);
  spBody->UpdateLayout(TavRect(0, 20, 200, 170), true);
  spBody->GetScrollView()->scrollToPoint(QPoint(75, 30));
  EXPECT_EQ(spHead->GetScrollView()->horizontalScrollBar()->value(), 75);
  EXPECT_EQ(spHead->GetScrollView()->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(spHead->GetScrollView()->horizontalScrollBar()->isVisible());
  spHead->Uninitialize(true);
  spBody->Uninitialize(true);
}

TEST(ScrollPanes, HiddenPaneKeepsViewsAtItsSize) {
  auto pWindow = MakeWindow(300, 200);
  auto sp = MakeScrolling(500, 500, true, true);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  sp->UpdateLayout(TavRect(0, 0, 120, 90), false);
  EXPECT_EQ(sp->GetView()->size(), QSize(120, 90));
  EXPECT_TRUE(sp->GetScrollView()->isHidden());
  sp->Uninitialize(true);
}

// The document area of a scrolling pane shows the window colour beside its
// content, as the rest of the window does (it was left unpainted: black in
// a grab, stale pixels on screen).
TEST(ScrollPanes, TheDocumentAreaIsPaintedInTheWindowColour) {
  auto pWindow = MakeWindow(300, 200);
  auto spTable = MakeScrolling(60, 40, true, true);
  CRefCountingPtr<CTavUIViewportPane> spViewport(new CTavUIViewportPane);
  CRefCountingPtr<CSized> cell(new CSized(60, 20));
  spViewport->Layout().Add(cell)->EndLayout();
  ASSERT_TRUE(spTable->Initialize(pWindow.get(), true));
  ASSERT_TRUE(spViewport->Initialize(pWindow.get(), true));
  spTable->UpdateLayout(TavRect(0, 0, 200, 100), true);
  spViewport->UpdateLayout(TavRect(0, 120, 200, 60), true);
  zemo::test::Settle();
  const QImage shot = pWindow->grab().toImage();
  const QColor window = pWindow->palette().color(QPalette::Window);
  const struct {
    const char* label;
    QPoint at;
  } cases[] = {
      {"table pane beside its content", QPoint(150, 50)},
      {"table pane below its content", QPoint(30, 80)},
      {"viewport pane beside its content", QPoint(150, 130)},
      {"viewport pane below its content", QPoint(30, 170)},
  };
  bool bOk = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(shot.pixelColor(c.at), window) << shot.pixelColor(c.at).name().toStdString();
    bOk = bOk && shot.pixelColor(c.at) == window;
  }
  zemo::test::CheckShot(shot, "scroll-panes-document", bOk);
  spViewport->Uninitialize(true);
  spTable->Uninitialize(true);
}

}  // namespace

namespace {

// After a layout of the content, focus that was inside it is repaired: a
// focused child that was hidden or disabled hands focus to the content's
// default-focus element; focus that is still good stays, and without a
// default-focus element (nor a focusable parent) nothing takes it.
TEST(ScrollPanes, FocusRepairedInsideTheContentAfterLayout) {
  const struct {
    const char* label;
    std::function<void(ITavUIElement*)> spoil;  // applied to the focused element
    bool bDefaultFocus;                          // on the other element
    bool bMoves;
  } cases[] = {
      {"hidden", [](ITavUIElement* p) { p->SetVisible(false); }, true, true},
      {"disabled", [](ITavUIElement* p) { p->SetEnabled(false); }, true, true},
      {"untouched", [](ITavUIElement*) {}, true, false},
      {"hidden, no default focus", [](ITavUIElement* p) { p->SetVisible(false); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pWindow = zemo::test::MakeWindow(200, 120);
    CRefCountingPtr<CTavUITablePane> spContent(new CTavUITablePane);
    CRefCountingPtr<zemo::test::CSizedElement> a(new zemo::test::CSizedElement(60, 20)),
        b(new zemo::test::CSizedElement(60, 20));
    a->SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(true));
    b->SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(true));
    if (c.bDefaultFocus) a->SetProperty(EnTavUIStyleId::DefaultFocus, CTavUIVariant(true));
    spContent->Layout().Add(a)->EndRow()->Add(b)->EndLayout();
    CRefCountingPtr<CTavUIScrollablePaneWindow> spScroll(new CTavUIScrollablePaneWindow(spContent));
    spScroll->SetProperty(EnTavUIStyleId::VScroll, CTavUIVariant(true));
    ASSERT_TRUE(spScroll->Initialize(pWindow.get(), true));
    spScroll->UpdateLayout(TavRect(0, 0, 200, 120), true);
    b->UpdateFocusState(false, false, false);
    ASSERT_TRUE(b->IsFocused());
    ASSERT_EQ(spContent->GetFocusedChild(), static_cast<ITavUIElement*>(b));
    c.spoil(b);
    spScroll->UpdateLayout(TavRect(0, 0, 200, 110), true);
    EXPECT_EQ(a->IsFocused(), c.bMoves);
    if (c.bMoves) {
      EXPECT_EQ(spContent->GetFocusedChild(), static_cast<ITavUIElement*>(a));
    }
    spScroll->Uninitialize(true);
  }
}

}  // namespace
