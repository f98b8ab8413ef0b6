// Tests of the event path: Qt input through the view and its forwarder to
// toolkit events.
#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-ui-events.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CEventLog;
using zemo::test::CPlainNativeElement;
using zemo::test::Listen;
using zemo::test::ListenAll;
using zemo::test::MakeWindow;
using zemo::test::Settle;
using zemo::test::WaitFor;

namespace {

// A window with an element (mouse events logged, clicks logged through
// the all-events listener) at (20, 10), 100 x 60.
struct CInputFixture {
  // Declared before the element, so the window is destroyed after it.
  std::unique_ptr<QWidget> pWindow = MakeWindow(200, 120);
  CRefCountingPtr<CPlainNativeElement> sp{new CPlainNativeElement};
  CEventLog mouse;
  CEventLog all;
  TavView* pView = nullptr;

  CInputFixture() {
    Listen(sp, ITavUIElement::enEvent_Mouse, &mouse);
    ListenAll(sp, &all);
    EXPECT_TRUE(sp->Initialize(pWindow.get(), true));
    // The edges give 100 x 60 at (20, 10), so a point (7, 9) in the view is (27, 19) in the
    // window.
    sp->UpdateLayout(TavRect(20, 10, 120, 70), true);
    pView = qobject_cast<TavView*>(sp->BackgroundView());
  }
  // The body runs while the logs still exist, so the event that tells listeners of the
  // uninitialisation finds them alive. An element destroyed while still initialised would report
  // an assertion instead.
  ~CInputFixture() { sp->Uninitialize(true); }
  int Clicks() const { return all.Count(ITavUIElement::enEvent_Click); }
  // Searches from the newest event back and gives null when there was no click, so check Clicks()
  // before using the result. The pointer leads into the vector and is good until the events
  // change.
  const CTavUIEvent* LastClick() const {
    for (auto it = all.events.rbegin(); it != all.events.rend(); ++it) {
      if (it->m_nEventCode == ITavUIElement::enEvent_Click) return &*it;
    }
    return nullptr;
  }
};

TEST(NativeEvents, PressReleaseClickWithPosition) {
  CInputFixture f;
  QTest::mouseClick(f.pView, Qt::LeftButton, Qt::NoModifier, QPoint(7, 9));
  // The press and the release make the two entries. The click is a separate event with its own
  // code, so it shows in the all-events log and not in this one.
  ASSERT_EQ(f.mouse.events.size(), 2u);
  const CTavUIEvent& press = f.mouse.events[0];
  const CTavUIEvent& release = f.mouse.events[1];
  EXPECT_EQ(press.m_nMouseEventCode, ITavUIElement::enMouse_Button);
  EXPECT_TRUE(press.m_bDown);
  EXPECT_EQ(press.m_nMouseButton, enTavButtonLeft);
  EXPECT_EQ(press.m_nX, 7);
  EXPECT_EQ(press.m_nY, 9);
  EXPECT_FALSE(release.m_bDown);
  EXPECT_EQ(f.Clicks(), 1);
  EXPECT_FALSE(f.LastClick()->m_bDoubleClick);
}

TEST(NativeEvents, ButtonsOfThePress) {
  const struct {
    const char* label;
    Qt::MouseButton button;
    int nExpected;
  } cases[] = {{"left", Qt::LeftButton, 1}, {"middle", Qt::MiddleButton, 2},
               {"right", Qt::RightButton, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CInputFixture f;
    QTest::mouseClick(f.pView, c.button, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(f.mouse.events.size(), 2u);
    EXPECT_EQ(f.mouse.events[0].m_nMouseButton, c.nExpected);
    // The three buttons deliver press and release alike, but just the left one turns the pair into
    // a click.
    EXPECT_EQ(f.Clicks(), c.button == Qt::LeftButton ? 1 : 0);
  }
}

TEST(NativeEvents, DoubleClickFlags) {
  CInputFixture f;
  // What a widget gets of a double click: press, release, double-click
  // press, release.
  const QPointF pt(5, 5);
  const QPointF global = f.pView->mapToGlobal(pt);
  // Built by hand and sent directly, so the test does not depend on the system's double-click
  // interval.
  const QEvent::Type types[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
  for (QEvent::Type type : types) {
    const bool bUp = type == QEvent::MouseButtonRelease;
    // Qt reports the buttons held after the event, so a release of the sole pressed button carries
    // NoButton in that argument.
    QMouseEvent event(type, pt, global, Qt::LeftButton, bUp ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(f.pView, &event);
  }
  std::vector<std::pair<int, bool>> seen;
  const int nMouse = ITavUIElement::enEvent_Mouse, nClick = ITavUIElement::enEvent_Click;
  for (const CTavUIEvent& e : f.all.events) {
    // The all-events log holds other kinds too; without this filter they would break the
    // comparison with the expected order.
    if (e.m_nEventCode == nMouse || e.m_nEventCode == nClick) {
      seen.emplace_back(e.m_nEventCode, e.m_bDoubleClick);
    }
  }
  // A click follows its release and carries the same flag. The first press, release and click are
  // plain, and the second three are marked as a double click.
  const std::vector<std::pair<int, bool>> expected = {
      {nMouse, false}, {nMouse, false}, {nClick, false},
      {nMouse, true},  {nMouse, true},  {nClick, true}};
  EXPECT_EQ(seen, expected);
}

TEST(NativeEvents, DisabledElementGetsNoClick) {
  CInputFixture f;
  f.sp->SetEnabled(false);
  QTest::mouseClick(f.pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(f.Clicks(), 0);
}

// A click needs a press on the same view: a release after a press
// elsewhere fires none, even after an earlier full click.
TEST(NativeEvents, ReleaseAfterPressElsewhere) {
  CInputFixture f;
  CRefCountingPtr<CPlainNativeElement> spOther(new CPlainNativeElement);
  CEventLog other;
  Listen(spOther, ITavUIElement::enEvent_Mouse, &other);
  ASSERT_TRUE(spOther->Initialize(f.pWindow.get(), true));
  spOther->UpdateLayout(TavRect(130, 10, 190, 70), true);
  // A full click first, so that a pressed state left behind by it would show: the foreign release
  // further down would then count as a second click.
  QTest::mouseClick(f.pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(f.Clicks(), 1);
  QTest::mousePress(spOther->BackgroundView(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // QTest delivers the release to the widget it is given, not to the one that was pressed, which
  // is what makes this sequence possible.
  QTest::mouseRelease(f.pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(f.Clicks(), 1);
  QTest::mouseRelease(spOther->BackgroundView(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  spOther->Uninitialize(true);
}

TEST(NativeEvents, HandledReleaseFiresNoClick) {
  CInputFixture f;
  // The log now answers true for the events it gets, which marks them as handled; a handled
  // release must not go on to become a click.
  f.mouse.bAnswer = true;
  QTest::mouseClick(f.pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(f.Clicks(), 0);
}

// Without a mouse listener the view lets the press through to its parent.
TEST(NativeEvents, NoMouseListenerFallsThrough) {
  CInputFixture f;
  CRefCountingPtr<CPlainNativeElement> spChild(new CPlainNativeElement);
  ASSERT_TRUE(spChild->Initialize(f.pView, true));
  spChild->UpdateLayout(TavRect(10, 10, 40, 40), true);
  QTest::mouseClick(spChild->BackgroundView(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  ASSERT_EQ(f.mouse.events.size(), 2u);
  // The child lies at (10, 10) in the parent's view, so its point (3, 4) arrives as (13, 14).
  EXPECT_EQ(f.mouse.events[0].m_nX, 13);
  EXPECT_EQ(f.mouse.events[0].m_nY, 14);
  spChild->Uninitialize(true);
}

// A child that listens but leaves the press: the press and the release go
// on to the parent, in the parent's coordinates; a child that takes the
// press keeps it.
TEST(NativeEvents, PressTheChildLeftReachesTheParent) {
  CInputFixture f;
  CRefCountingPtr<CPlainNativeElement> spChild(new CPlainNativeElement);
  CEventLog child;
  Listen(spChild, ITavUIElement::enEvent_Mouse, &child);
  ASSERT_TRUE(spChild->Initialize(f.pView, true));
  spChild->UpdateLayout(TavRect(10, 10, 40, 40), true);
  QTest::mouseClick(spChild->BackgroundView(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  ASSERT_EQ(child.events.size(), 2u);
  EXPECT_EQ(child.events[0].m_nX, 3);
  ASSERT_EQ(f.mouse.events.size(), 2u);
  // Checks the release as well as the press, since both must be translated from the child's (3, 4)
  // to the parent's (13, 14).
  for (const CTavUIEvent& e : f.mouse.events) {
    EXPECT_EQ(e.m_nX, 13);
    EXPECT_EQ(e.m_nY, 14);
  }
  EXPECT_TRUE(f.mouse.events[0].m_bDown);
  EXPECT_FALSE(f.mouse.events[1].m_bDown);
  child.bAnswer = true;
  // Emptied so that the second click is judged alone: with the child answering true, the parent
  // must see neither press nor release.
  f.mouse.events.clear();
  QTest::mouseClick(spChild->BackgroundView(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  EXPECT_TRUE(f.mouse.events.empty());
  spChild->Uninitialize(true);
}

TEST(NativeEvents, HoverOnceEach) {
  CInputFixture f;
  // Calls the handler directly with null events, so the sequence does not depend on a real
  // pointer.
  TavEventHandler* pHandler = f.pView->eventHandler();
  pHandler->mouseEntered(nullptr);
  pHandler->mouseEntered(nullptr);
  pHandler->mouseMoved(nullptr);
  pHandler->mouseExited(nullptr);
  pHandler->mouseExited(nullptr);
  pHandler->mouseMoved(nullptr);
  std::vector<int> codes;
  for (const CTavUIEvent& e : f.mouse.events) codes.push_back(e.m_nMouseEventCode);
  // Six calls leave three events. The second enter and the second exit repeat a known state, and
  // the last move comes after the pointer has left, so these fire nothing.
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 3}));
}

TEST(NativeEvents, HoverThroughTheView) {
  CInputFixture f;
  // Qt reports moves without a pressed button just to widgets that track the mouse, so the hover
  // moves need this.
  f.pView->setForceMouseTracking(true);
  // Under a real X server the pointer's events come back asynchronously.
  auto count = [&](int nCode) { return f.mouse.Count(ITavUIElement::enEvent_Mouse, nCode); };
  // The point (5, 100) lies outside the element, which covers x 20 to 120 and y 10 to 70, while
  // (50, 40) lies inside. Starting outside makes the second move a real entry.
  QTest::mouseMove(f.pWindow.get(), QPoint(5, 100));
  QTest::mouseMove(f.pWindow.get(), QPoint(50, 40));
  EXPECT_TRUE(WaitFor([&] { return count(ITavUIElement::enMouse_Entered) == 1; }));
  QTest::mouseMove(f.pWindow.get(), QPoint(55, 45));
  // At least one, because the window system may report more than one move; enter and exit are held
  // to exactly one.
  EXPECT_TRUE(WaitFor([&] { return count(ITavUIElement::enMouse_Moved) >= 1; }));
  QTest::mouseMove(f.pWindow.get(), QPoint(5, 100));
  EXPECT_TRUE(WaitFor([&] { return count(ITavUIElement::enMouse_Exited) == 1; }));
  EXPECT_EQ(count(ITavUIElement::enMouse_Entered), 1);
}

// With drag bubbling on, a drag over a child without listeners reaches the
// parent with the bubbled flag and the parent's own position.
TEST(NativeEvents, DragBubbling) {
  CInputFixture f;
  CRefCountingPtr<CPlainNativeElement> spChild(new CPlainNativeElement(f.sp));
  spChild->SetParentElement(f.sp);
  ASSERT_TRUE(spChild->Initialize(f.pView, true));
  spChild->UpdateLayout(TavRect(10, 10, 40, 40), true);
  auto* pChildView = qobject_cast<TavView*>(spChild->BackgroundView());
  const QPointF local(4, 6);
  // A drag in Qt is a move event with no button of its own and the held button in the button
  // state.
  QMouseEvent drag(QEvent::MouseMove, local, pChildView->mapToGlobal(local), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  // Bubbling is not switched on yet, so the same drag must be refused and leave the parent's log
  // empty.
  EXPECT_FALSE(pChildView->eventHandler()->mouseDragged(&drag));
  EXPECT_TRUE(f.mouse.events.empty());
  pChildView->eventHandler()->setHandlingBubblingForEventWithCode(ITavUIElement::enMouse_Dragged);
  // The parent's answer has to travel back through the child's handler, so true is set here to
  // tell it apart from the false above.
  f.mouse.bAnswer = true;
  EXPECT_TRUE(pChildView->eventHandler()->mouseDragged(&drag));
  ASSERT_EQ(f.mouse.events.size(), 1u);
  EXPECT_EQ(f.mouse.events[0].m_nMouseEventCode, ITavUIElement::enMouse_Dragged);
  EXPECT_TRUE(f.mouse.events[0].m_bFromChild);
  // The drag at (4, 6) in the child, which lies at (10, 10), becomes (14, 16) in the parent.
  EXPECT_EQ(f.mouse.events[0].m_nX, 14);
  EXPECT_EQ(f.mouse.events[0].m_nY, 16);
  spChild->Uninitialize(true);
  spChild->OnRemovedFromParent();
}

TEST(NativeEvents, KeyCodes) {
  const struct {
    const char* label;
    Qt::Key key;
    int nCode;
  } cases[] = {
      {"J", Qt::Key_J, 74},          {"K", Qt::Key_K, 75},
      {"L", Qt::Key_L, 76},          {"M", Qt::Key_M, 77},
      {"W", Qt::Key_W, 87},          {"apostrophe", Qt::Key_Apostrophe, 222},
      {"left", Qt::Key_Left, 37},    {"up", Qt::Key_Up, 38},
      {"right", Qt::Key_Right, 39},  {"down", Qt::Key_Down, 40},
      {"backspace", Qt::Key_Backspace, 46}, {"delete", Qt::Key_Delete, 46},
      {"F5", Qt::Key_F5, 116},       {"page up", Qt::Key_PageUp, 136},
      {"page down", Qt::Key_PageDown, 137}, {"return", Qt::Key_Return, 13},
      {"enter", Qt::Key_Enter, 13},  {"escape", Qt::Key_Escape, 27},
      {"digit 5", Qt::Key_5, 53},    {"F1", Qt::Key_F1, 112},
  };
  auto pWindow = MakeWindow(100, 100);
  auto* pView = new CTavKeyHandlingView(pWindow.get());
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  CEventLog keys;
  Listen(sp, ITavUIElement::enEvent_Keyboard, &keys);
  // The element is not initialised here and has no view of its own; being the owner of this view
  // is enough for it to receive the keys.
  pView->setOwner(sp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The log is shared by the rows, so it is emptied before each key; a key click then gives
    // exactly two events, down and up.
    keys.events.clear();
    QTest::keyClick(pView, c.key);
    ASSERT_EQ(keys.events.size(), 2u);
    EXPECT_EQ(keys.events[0].m_nKeyCode, c.nCode);
    EXPECT_TRUE(keys.events[0].m_bDown);
    EXPECT_FALSE(keys.events[1].m_bDown);
  }
  // The view belongs to the window, which is destroyed after the element, so the tie is cut while
  // both still exist.
  pView->setOwner(nullptr);
}

TEST(NativeEvents, Modifiers) {
  const struct {
    const char* label;
    Qt::KeyboardModifiers modifiers;
    int nMask;
  } cases[] = {{"none", Qt::NoModifier, 0},
               {"alt", Qt::AltModifier, 1},
               {"ctrl", Qt::ControlModifier, 2},
               {"shift", Qt::ShiftModifier, 4},
               {"meta", Qt::MetaModifier, 8},
               {"shift and meta", Qt::ShiftModifier | Qt::MetaModifier, 12},
               {"keypad alone", Qt::KeypadModifier, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CInputFixture f;
    QTest::mouseClick(f.pView, Qt::LeftButton, c.modifiers, QPoint(5, 5));
    ASSERT_FALSE(f.mouse.events.empty());
    // The modifiers are bits that add up: shift 4 and meta 8 give 12. The keypad flag that Qt also
    // reports as a modifier has no bit and must leave 0.
    EXPECT_EQ(f.mouse.events[0].m_nControlButtons, c.nMask);
  }
}

// The context menu: the right button and the menu key; Ctrl with the left
// button stays a press.
TEST(NativeEvents, ContextMenu) {
  CInputFixture f;
  CEventLog menu;
  Listen(f.sp, ITavUIElement::enEvent_ContextMenu, &menu);
  f.pView->setHasContextMenu(true);
  QTest::mouseClick(f.pView, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  // Ctrl with the left button opens no menu, and both its press and its release still reach the
  // mouse listener.
  EXPECT_EQ(menu.events.size(), 0u);
  EXPECT_EQ(f.mouse.events.size(), 2u);
  QTest::mousePress(f.pView, Qt::RightButton, Qt::NoModifier, QPoint(8, 3));
  // Counted between press and release, which shows that the menu is asked for on the press, at the
  // position in the view.
  ASSERT_EQ(menu.events.size(), 1u);
  EXPECT_EQ(menu.events[0].m_nX, 8);
  EXPECT_EQ(menu.events[0].m_nY, 3);
  QTest::mouseRelease(f.pView, Qt::RightButton, Qt::NoModifier, QPoint(8, 3));
  // The keyboard reason is what Qt reports for the menu key. Sent straight to the view, it must
  // add a second menu event to the one from the right button.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
  QApplication::sendEvent(f.pView, &key);
  EXPECT_EQ(menu.events.size(), 2u);
}

TEST(NativeEvents, NullElementFiresNothing) {
  EXPECT_FALSE(HandleLeftMouseDown(nullptr, nullptr));
  EXPECT_FALSE(HandleClick(nullptr, nullptr));
  EXPECT_FALSE(HandleEnterDown(nullptr));
  EXPECT_FALSE(GetCursorPos(nullptr));
  TavPoint pt;
  // The position itself is not compared, as it depends on where the pointer happens to be.
  EXPECT_TRUE(GetCursorPos(&pt));
}

TEST(NativeEvents, SyntheticKeys) {
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  CEventLog keys;
  Listen(sp, ITavUIElement::enEvent_Keyboard, &keys);
  // The element has no view here: these helpers fire the key event on it directly. Each call makes
  // one event, unlike a real key click with its down and up, and uses the code that KeyCodes lists
  // for Up, Down and Return.
  HandleMoveUp(sp);
  HandleMoveDown(sp);
  HandleEnterDown(sp);
  ASSERT_EQ(keys.events.size(), 3u);
  EXPECT_EQ(keys.events[0].m_nKeyCode, 38);
  EXPECT_EQ(keys.events[1].m_nKeyCode, 40);
  EXPECT_EQ(keys.events[2].m_nKeyCode, 13);
}

// The picture's view delivers its release after the event when asked to;
// a view destroyed before then delivers nothing.
TEST(NativeEvents, ImageViewAsyncRelease) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
  CEventLog mouse;
  Listen(sp, ITavUIElement::enEvent_Mouse, &mouse);
  ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
  auto* pView = new TavImageView(pWindow.get());
  pView->setGeometry(0, 0, 50, 50);
  pView->show();
  pView->setOwner(sp);
  pView->setAsyncOnClickHandler(true);
  QTest::mouseClick(pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // The press is delivered at once and the release is still pending, so one event is seen here and
  // the second has to be waited for.
  EXPECT_EQ(mouse.events.size(), 1u);
  EXPECT_TRUE(WaitFor([&] { return mouse.events.size() == 2; }));
  // Life: the view and its forwarder go with a release pending.
  QTest::mouseClick(pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // Deleting the view takes the pending release with it. Qt removes a deleted child from its
  // parent, so the window does not delete it again.
  delete pView;
  Settle();
  // Two events from the first click and the press of the second make 3; Settle() has given a stray
  // release the time to show up as a fourth.
  EXPECT_EQ(mouse.events.size(), 3u);
  sp->Uninitialize(true);
}

// Life: an element destroyed while its view still takes events gets none.
TEST(NativeEvents, DestroyedElementGetsNoRelease) {
  auto pWindow = MakeWindow(200, 100);
  CEventLog mouse;
  QPointer<QWidget> pView;
  {
    CRefCountingPtr<CPlainNativeElement> sp(new CPlainNativeElement);
    Listen(sp, ITavUIElement::enEvent_Mouse, &mouse);
    ASSERT_TRUE(sp->Initialize(pWindow.get(), true));
    sp->UpdateLayout(TavRect(0, 0, 100, 100), true);
    pView = sp->BackgroundView();
    QTest::mousePress(pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // False leaves the view in the window although the element goes at the end of this scope; the
    // check of the QPointer below confirms that the view is still there.
    sp->Uninitialize(false);
  }
  ASSERT_TRUE(pView);
  QTest::mouseRelease(pView, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // Just the press was logged: the view took the release but had no element left to tell.
  EXPECT_EQ(mouse.events.size(), 1u);
  Settle();
}

}  // namespace
