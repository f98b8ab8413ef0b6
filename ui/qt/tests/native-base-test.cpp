// Tests of the native element base, its view, the window registry and the
// modal service.
#include <QLineEdit>
#include <QPushButton>

#include "testsupport/assert-capture.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tav-window.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CAssertCapture;
using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;
using zemo::test::Settle;
using zemo::test::WaitFor;

namespace {

// A counted element held for the test.
CRefCountingPtr<CPlainNativeElement> MakeElement(QWidget* pParentView, const TavRect& rc) {
  // Initialize comes first because it makes the view that UpdateLayout then places. The caller
  // must call Uninitialize before the last reference goes, or the destructor reports the assertion
  // "!m_bInitialized". EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  EXPECT_TRUE(sp->Initialize(pParentView, true));
  sp->UpdateLayout(rc, true);
  return sp;
}

TEST(NativeBase, InitializeTwiceMakesOneView) {
  auto pWindow = MakeWindow(200, 100);
  auto sp = MakeElement(pWindow.get(), TavRect(10, 10, 60, 40));
  QWidget* pView = sp->BackgroundView();
  ASSERT_NE(pView, nullptr);
  EXPECT_TRUE(sp->Initialize(pWindow.get(), true));
  EXPECT_EQ(sp->BackgroundView(), pView);
  EXPECT_EQ(pWindow->findChildren<TavView*>().size(), 1);
  // TavRect takes edges, not a size: left 10, top 10, right 60, bottom 40 become a view of 50 x 30
  // at (10, 10).
  EXPECT_EQ(pView->geometry(), QRect(10, 10, 50, 30));
  EXPECT_TRUE(sp->IsWindow());
  sp->Uninitialize(true);
  EXPECT_FALSE(sp->IsWindow());
}

TEST(NativeBase, HiddenDelayedElementMakesNothing) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  // Both settings are in place before Initialize, which still answers true although it makes no
  // view. Success therefore does not promise that BackgroundView() is set.
  sp->SetDelayInit(true);
  sp->SetProperty(EnTavUIStyleId::Visible, CTavUIVariant(false));
  EXPECT_TRUE(sp->Initialize(pWindow.get(), true));
  EXPECT_EQ(sp->BackgroundView(), nullptr);
  EXPECT_FALSE(sp->IsWindow());
}

TEST(NativeBase, InitializeDisabled) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  // The second argument is the enabled state the element starts with.
  EXPECT_TRUE(sp->Initialize(pWindow.get(), false));
  EXPECT_FALSE(sp->IsEnabled());
  sp->Uninitialize(true);
}

TEST(NativeBase, SizeProperties) {
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  TavSize size;
  // A width counts as fixed when minimum and preferred agree: 100 against 120 gives no size, 100
  // against 100 gives a width of 100 with the height left at 0. SetSize then replaces both and
  // gives 200 x 50.
  sp->SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(100));
  sp->SetProperty(EnTavUIStyleId::PreferredWidth, CTavUIVariant(120));
  EXPECT_FALSE(sp->GetSize(size));
  sp->SetProperty(EnTavUIStyleId::PreferredWidth, CTavUIVariant(100));
  ASSERT_TRUE(sp->GetSize(size));
  EXPECT_EQ(size, TavSize(100, 0));
  sp->SetSize(TavSize(200, 50));
  ASSERT_TRUE(sp->GetSize(size));
  EXPECT_EQ(size, TavSize(200, 50));
}

TEST(NativeBase, DestroyedInitialisedReportsOnceAndLeavesNoView) {
  auto pWindow = MakeWindow(100, 100);
  // Declared outside the inner scope so that it is already capturing when the element is destroyed
  // at the scope's end.
  CAssertCapture capture;
  {
    auto sp = MakeElement(pWindow.get(), TavRect(0, 0, 50, 50));
  }
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"!m_bInitialized"});
  // The view goes through the event loop, later than the element, so its absence has to be waited
  // for.
  EXPECT_TRUE(WaitFor([&] { return pWindow->findChildren<TavView*>().isEmpty(); }));
}

// An element with all-events listeners that goes while initialised still
// tells them it is uninitialised, and its own destruction is not started a
// second time by the reference the dispatch holds (ASan: double free).
TEST(NativeBase, DestroyedWithAllEventsListenerTellsItOnce) {
  auto pWindow = MakeWindow(100, 100);
  CAssertCapture capture;
  // Must outlive the element, because the event it records is sent while the element is being
  // destroyed.
  zemo::test::CEventLog log;
  {
    auto sp = MakeElement(pWindow.get(), TavRect(0, 0, 50, 50));
    zemo::test::ListenAll(sp, &log);
  }
  EXPECT_EQ(log.Count(ITavUIElement::enEvent_Uninitialized), 1);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"!m_bInitialized"});
}

// Life: deferred work pending on a view whose element is gone reaches
// nothing (ASan catches a use after free).
TEST(NativeBase, LifeRelayoutPendingAfterDestruction) {
  auto pWindow = MakeWindow(100, 100);
  CAssertCapture capture;
  QPointer<QWidget> pView;
  {
    CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    auto* pTavView = qobject_cast<TavView*>(sp->BackgroundView());
    pView = pTavView;
    sp->Uninitialize(false);  // the view stays in place
    pTavView->onScrollChanged();
    pTavView->onLayoutChanged();
    // Proves that there is deferred work to outlive the element; without it the test could pass
    // with nothing pending.
    EXPECT_TRUE(pTavView->isUpdatePending());
    sp->InvalidateStyle();
  }
  // Lets the pending work run now that the element is gone. Getting past this point is the whole
  // result, hence the bare SUCCEED().
  Settle();
  SUCCEED();
}

TEST(NativeBase, DelayedUpdatesCoalesce) {
  auto pWindow = MakeWindow(100, 100);
  auto sp = MakeElement(pWindow.get(), TavRect(0, 0, 50, 50));
  auto* pView = qobject_cast<TavView*>(sp->BackgroundView());
  // Creating and placing the element may have laid it out already, so the test compares against
  // this count instead of zero.
  const int nBefore = sp->m_nDoUpdateLayout;
  sp->ResetCache(0x2 | 0x100);
  pView->onLayoutChanged();
  pView->onLayoutChanged();
  pView->onScrollChanged();
  EXPECT_TRUE(WaitFor([&] { return !pView->isUpdatePending(); }));
  // Gives an unwanted second update time to arrive; right after the wait a difference of 1 could
  // be read too early. Three notifications have to end in one layout.
  Settle();
  EXPECT_EQ(sp->m_nDoUpdateLayout - nBefore, 1);
  sp->Uninitialize(true);
}

// Coordinates: a view off the window's origin, two levels deep.
TEST(NativeBase, CoordinatesRoundTrip) {
  auto pWindow = MakeWindow(300, 200);
  pWindow->move(40, 30);
  // The inner view lies at (30, 25) inside an outer view at (20, 15), so its origin is (50, 40)
  // from the window's. Mixing up the levels would show as a wrong offset.
  auto spOuter = MakeElement(pWindow.get(), TavRect(20, 15, 220, 165));
  auto spInner = MakeElement(spOuter->BackgroundView(), TavRect(30, 25, 130, 105));
  // Taken from Qt instead of computed from the move above, since a window manager may place the
  // window elsewhere.
  const QPoint origin = spInner->BackgroundView()->mapToGlobal(QPoint(0, 0));
  const TavRect rc = spInner->GetScreenPosition();
  EXPECT_EQ(rc.Left(), origin.x());
  EXPECT_EQ(rc.Top(), origin.y());
  EXPECT_EQ(rc.Width(), 100);
  EXPECT_EQ(rc.Height(), 80);
  // The inner view is 100 x 80, so (99, 79) is its last pixel and (-3, 200) lies outside: the
  // conversion shifts points and must not clamp them to the view.
  const struct { int x, y; } cases[] = {{0, 0}, {5, 10}, {99, 79}, {-3, 200}};
  for (const auto& c : cases) {
    const TavPoint pt(c.x, c.y);
    const TavPoint back = spInner->ToRelative(spInner->ToScreen(pt));
    EXPECT_EQ(back.X(), c.x);
    EXPECT_EQ(back.Y(), c.y);
  }
  // The screen origin of the inner view, not its frame in its parent.
  const TavPoint rel = spInner->ToRelative(TavPoint(origin.x() + 5, origin.y() + 10));
  EXPECT_EQ(rel.X(), 5);
  EXPECT_EQ(rel.Y(), 10);
  // The inner element goes first, because its view is a child of the outer view and Qt destroys
  // children with their parent.
  spInner->Uninitialize(true);
  spOuter->Uninitialize(true);
}

TEST(NativeBase, WindowNumbersAndHandles) {
  auto pA = MakeWindow(50, 50);
  auto pB = MakeWindow(50, 50);
  const int nA = TavWindowNumber(pA.get());
  const int nB = TavWindowNumber(pB.get());
  EXPECT_NE(nA, nB);
  // Asking again gives the same number, so it can be kept as a name for the window.
  EXPECT_EQ(TavWindowNumber(pA.get()), nA);
  EXPECT_EQ(TavWindowFromNumber(nB), pB.get());
  auto sp = MakeElement(pA.get(), TavRect(0, 0, 10, 10));
  // The handle is the window number cast to a pointer type, not an address: it must go through
  // TavWindowFromNumber and must not be dereferenced.
  EXPECT_EQ(sp->GetHWND(), reinterpret_cast<HWND>(static_cast<intptr_t>(nA)));
  sp->Uninitialize(true);
  QWidget* pRaw = pB.get();
  pB.reset();
  // A number kept after its window is gone resolves to null instead of a dangling pointer.
  EXPECT_EQ(TavWindowFromNumber(nB), nullptr);
  (void)pRaw;
}

TEST(NativeBase, KeyViewLoopIsCoalescedAndDepthFirst) {
  auto pWindow = MakeWindow(300, 100);
  auto* pFirst = new QPushButton(QStringLiteral("1"), pWindow.get());
  auto* pBox = new QWidget(pWindow.get());
  auto* pEdit = new QLineEdit(pBox);
  auto* pSecond = new QPushButton(QStringLiteral("2"), pBox);
  auto* pLast = new QPushButton(QStringLiteral("3"), pWindow.get());
  // Order the children against their natural tab order first.
  QWidget::setTabOrder(pLast, pFirst);
  auto sp1 = MakeElement(pWindow.get(), TavRect(0, 0, 10, 10));
  auto sp2 = MakeElement(pWindow.get(), TavRect(0, 0, 10, 10));
  // Two elements were made, yet the order is not rebuilt at once: the work is marked pending and
  // done from the event loop, so the tab order must not be read before the wait below.
  EXPECT_TRUE(TavIsKeyViewLoopPending(pWindow.get()));
  EXPECT_TRUE(WaitFor([&] { return !TavIsKeyViewLoopPending(pWindow.get()); }));
  // The next widget that Tab reaches.
  auto next = [](QWidget* p) {
    // Steps over widgets that Tab does not stop at, such as pBox. The focus chain is a ring, so
    // the search ends at the latest when it comes back to a widget that takes Tab.
    do p = p->nextInFocusChain();
    while (!(p->focusPolicy() & Qt::TabFocus));
    return p;
  };
  // Depth first means that the children of pBox come between its neighbours: "1", the edit, "2",
  // then "3".
  EXPECT_EQ(next(pFirst), pEdit);
  EXPECT_EQ(next(pEdit), pSecond);
  EXPECT_EQ(next(pSecond), pLast);
  // With recalculation switched off, making another element must leave nothing pending, and the
  // window keeps its present tab order.
  TavSetDisableRecalcKeyViewLoop(pWindow.get(), true);
  EXPECT_TRUE(TavDisableRecalcKeyViewLoop(pWindow.get()));
  auto sp3 = MakeElement(pWindow.get(), TavRect(0, 0, 10, 10));
  EXPECT_FALSE(TavIsKeyViewLoopPending(pWindow.get()));
  sp1->Uninitialize(true);
  sp2->Uninitialize(true);
  sp3->Uninitialize(true);
}

TEST(NativeBase, FrontWindowByActivation) {
  auto pA = MakeWindow(50, 50);
  auto pB = MakeWindow(50, 50);
  TavWindowNumber(pA.get());
  TavWindowNumber(pB.get());
  const QStringList names{QStringLiteral("QWidget")};
  pB->activateWindow();
  // Activation goes through the window system and may arrive late, so the front window is polled
  // for instead of being read once.
  EXPECT_TRUE(WaitFor([&] { return TavTopWindowWithClassNameIn(names, 0) == pB.get(); }));
  pA->activateWindow();
  EXPECT_TRUE(WaitFor([&] { return TavTopWindowWithClassNameIn(names, 0) == pA.get(); }));
  // The index counts from the front: after A's activation 0 is A and 1 is B. An index past the
  // end, or a class name that no window has, gives null.
  EXPECT_EQ(TavTopWindowWithClassNameIn(names, 1), pB.get());
  EXPECT_EQ(TavTopWindowWithClassNameIn(names, 50), nullptr);
  EXPECT_EQ(TavTopWindowWithClassNameIn(QStringList{QStringLiteral("QDialog")}, 0), nullptr);
}

TEST(NativeBase, CenterOnScreen) {
  auto pWindow = MakeWindow(200, 100);
  TavCenterOnScreen(pWindow.get(), nullptr);
  const QRect area = pWindow->screen()->availableGeometry();
  const QRect frame = pWindow->frameGeometry();
  // One pixel of tolerance covers rounding: a frame 200 wide at x = 0 in an area 201 wide has its
  // centre at 99, while the area's is at 100.
  EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
  EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}

// Modal: a closes-window element ends the loop with its code and hides
// the window; -1 takes the element's id.
TEST(NativeBase, ClosesWindowInModalLoop) {
  const struct {
    const char* label;
    int nCode;
    int nId;
    int nExpected;
  } cases[] = {{"code 2", 2, 7, 2}, {"id when -1", -1, 7, 7}};
  zemo::test::TestApp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pWindow = std::make_unique<QWidget>();
    pWindow->resize(100, 100);
    CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
    sp->SetID(c.nId);
    sp->SetProperty(EnTavUIStyleId::ClosesWindow, CTavUIVariant(c.nCode));
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    sp->UpdateLayout(TavRect(0, 0, 100, 100), true);
    // Queued before RunModal, which blocks; the timer fires once the modal loop processes events,
    // and there the service must name this window as modal.
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(CTavModalService::ModalWindow(), pWindow.get());
      sp->FireSimpleEvent(ITavUIElement::enEvent_Click, false);
    });
    EXPECT_EQ(CTavModalService::RunModal(pWindow.get()), c.nExpected);
    EXPECT_FALSE(pWindow->isVisible());
    EXPECT_EQ(CTavModalService::ModalWindow(), nullptr);
    sp->Uninitialize(true);
  }
}

TEST(NativeBase, SheetWithoutVisibleParentRunsModally) {
  zemo::test::TestApp();
  QWidget parent;
  QWidget sheet;
  sheet.resize(80, 60);
  int nResult = 0;
  // Must be queued before BeginSheet: the parent is not shown, so that call runs a loop and
  // returns after its end, with nResult already set.
  QTimer::singleShot(0, [] { CTavModalService::StopModal(5); });
  CTavModalService::BeginSheet(&sheet, &parent, [&](int n) { nResult = n; });
  EXPECT_EQ(nResult, kTavModalStopResponse);
}

TEST(NativeBase, ClosesWindowEndsSheet) {
  auto pParent = MakeWindow(200, 200);
  auto pSheet = std::make_unique<QWidget>();
  pSheet->resize(80, 60);
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  sp->SetProperty(EnTavUIStyleId::ClosesWindow, CTavUIVariant(3));
  ASSERT_TRUE(sp->Initialize(pSheet.get(), true));
  int nResult = 0;
  // The parent is visible here, so the call returns with the sheet up. The click below then
  // delivers the result before FireSimpleEvent returns, which is why no wait follows.
  CTavModalService::BeginSheet(pSheet.get(), pParent.get(), [&](int n) { nResult = n; });
  EXPECT_TRUE(CTavModalService::IsSheet(pSheet.get()));
  EXPECT_EQ(CTavModalService::SheetParent(pSheet.get()), pParent.get());
  sp->FireSimpleEvent(ITavUIElement::enEvent_Click, false);
  EXPECT_EQ(nResult, 3);
  EXPECT_FALSE(pSheet->isVisible());
  EXPECT_FALSE(CTavModalService::IsSheet(pSheet.get()));
  sp->Uninitialize(true);
}

TEST(NativeBase, DrawSkipsInvisibleAndEmpty) {
  struct CDrawing : CPlainNativeElement {
    int n = 0;
    bool DoDraw(TavRect& rc, CTavUIElementDrawContext& context) override {
      (void)rc;
      (void)context;
      // True on each call in this test, so a false from Draw means that Draw stopped before it got
      // here. The final count of 1 confirms that the empty rectangle and the hidden element were
      // both skipped.
      return ++n > 0;
    }
    using CTavUIElementNativeBase::DoDraw;
  };
  CRefCountingPtr<CDrawing> sp(new CDrawing);
  CTavUIElementDrawContext context;
  TavRect empty;
  TavRect rc(0, 0, 10, 10);
  EXPECT_FALSE(sp->Draw(empty, context));
  EXPECT_TRUE(sp->Draw(rc, context));
  sp->SetProperty(EnTavUIStyleId::Visible, CTavUIVariant(false));
  EXPECT_FALSE(sp->Draw(rc, context));
  EXPECT_EQ(sp->n, 1);
}

TEST(NativeBase, BackgroundColourAndGradientPaint) {
  auto pWindow = MakeWindow(200, 100);
  auto spColour = MakeElement(pWindow.get(), TavRect(0, 0, 100, 100));
  auto spGradient = MakeElement(pWindow.get(), TavRect(100, 0, 200, 100));
  const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);
  spColour->SetBackgroundColor(&red);
  spGradient->SetBackgroundGradient(&blue, nullptr, &white, 0);
  const QImage shot = pWindow->grab().toImage();
  const QColor left = shot.pixelColor(110, 50), right = shot.pixelColor(190, 50);
  // The flat colour is compared exactly, the gradient with limits. The samples lie 10 pixels
  // inside its ends at x = 100 and 200: a tenth of the way from blue to white red is about 25,
  // below 60, and at nine tenths about 230, above 200.
  const bool bOk = shot.pixelColor(50, 50) == red && left.blue() > 200 && left.red() < 60 &&
                   right.red() > 200;
  zemo::test::CheckShot(shot, "native-base-background", bOk);
  EXPECT_TRUE(bOk);
  spColour->Uninitialize(true);
  spGradient->Uninitialize(true);
}

}  // namespace

namespace {

class CStyleCounting : public CPlainNativeElement {
 public:
  int nApplied = 0;
  void ApplyStyle() override {
    nApplied++;
    CPlainNativeElement::ApplyStyle();
  }
};

// Style: a burst of invalidations applies once, and views made again (with
// an application pending on the old ones) still get theirs.
TEST(NativeBase, StyleBurstAppliesOnceAndAfterViewsAreMadeAgain) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CStyleCounting> sp(new CStyleCounting);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  // Lets style work left over from Initialize finish, so that the base count below covers just the
  // burst.
  Settle();
  int nBase = sp->nApplied;
  sp->InvalidateStyle();
  sp->InvalidateStyle();
  sp->InvalidateStyle();
  EXPECT_TRUE(WaitFor([&] { return !sp->IsStyleUpdatePending(); }));
  Settle();
  EXPECT_EQ(sp->nApplied - nBase, 1);
  sp->InvalidateStyle();
  sp->Uninitialize(true);  // the pending application dies with the old view
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  Settle();
  nBase = sp->nApplied;
  sp->InvalidateStyle();
  // Tests for more than the base, not for an exact number: the point is that the request lost with
  // the old view does not block new ones.
  EXPECT_TRUE(WaitFor([&] { return sp->nApplied > nBase; }));
  sp->Uninitialize(true);
}

}  // namespace
