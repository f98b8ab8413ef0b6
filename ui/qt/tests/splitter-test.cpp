// Tests of the splitter in a table pane.
#include <QMouseEvent>

#include "ui/qt/tav-ui-splitter.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;

namespace {

struct CSplitterListener {
  std::vector<int> codes;
  std::vector<int> proposed;
  int nReplace = 4;
  bool bAccept = true;
  bool On(ITavUIElement* pSplitter, CTavUITableLayout::EnSplitterNotifyCode code, int* pOffset) {
    (void)pSplitter;
    codes.push_back(code);
    if (pOffset) {
      proposed.push_back(*pOffset);
      *pOffset = nReplace;
    }
    return bAccept;
  }
};

// a | splitter | b in a 300 x 100 pane.
struct CSplitFixture {
  std::unique_ptr<QWidget> pWindow = MakeWindow(320, 120);
  CRefCountingPtr<CTavUITablePane> spPane{new CTavUITablePane};
  CRefCountingPtr<CPlainNativeElement> a{new CPlainNativeElement};
  CRefCountingPtr<CPlainNativeElement> b{new CPlainNativeElement};
  CTavUISplitter* pSplitter = nullptr;
  CSplitterListener listener;

  explicit CSplitFixture(bool bVertical = true) {
    if (bVertical) {
      a->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(80));
      // The layout builder hands the splitter back through the pointer. The fixture keeps no
      // reference of its own to it, so pSplitter is to be used only while spPane lives.
      spPane->Layout().Add(a)->Width(100)->AddVertSplitter(&pSplitter)->Add(b)->Flexy()->EndLayout();
    } else {
      spPane->Layout().AddRow(a)->Height(40)->AddHorizSplitter(&pSplitter)->AddRow(b)->Flexy()->EndLayout();
    }
    pSplitter->OnSplitterNotify(&listener, &CSplitterListener::On);
    EXPECT_TRUE(spPane->Initialize(pWindow.get(), true));
    spPane->UpdateLayout(TavRect(0, 0, 300, 100), true);
  }
  // The destructor body runs before the members are destroyed, so the window and the listener
  // still exist while the pane takes its views down.
  ~CSplitFixture() { spPane->Uninitialize(true); }
  QWidget* Line() const { return pSplitter->GetSplitterView(); }
  // Drags the line's centre by the delta.
  void Drag(QPoint delta) {
    const QPoint centre = Line()->rect().center();
    QTest::mousePress(Line(), Qt::LeftButton, Qt::NoModifier, centre);
    // Built by hand as a move with the left button held: no button caused the event, but the held
    // set names the left one. Local and global positions are shifted by the same delta, so both
    // describe the same drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(centre + delta),
                     Line()->mapToGlobal(QPointF(Line()->width() / 2.0, Line()->height() / 2.0) +
                                         QPointF(delta)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Line(), &move);
    QTest::mouseRelease(Line(), Qt::LeftButton, Qt::NoModifier, centre + delta);
    // The tests read a's width or height only after this update.
    spPane->Update(false);
  }
};

int a_width(const CSplitFixture& f) { return f.a->GetPosition().Width(); }

// A 10-point drag that a listener makes 4 fires a move of x 4, y 0; the
// table layout moves the boundary by that offset less half the bar.
TEST(Splitter, ListenerAdjustsTheDrag) {
  CSplitFixture f;
  zemo::test::CEventLog mouse;
  zemo::test::Listen(f.pSplitter, ITavUIElement::enEvent_Mouse, &mouse);
  const int nBefore = a_width(f);
  f.Drag(QPoint(10, 0));
  // Three notifications arrive, but only one carries an offset: proposed holds a single 10.
  EXPECT_EQ(f.listener.codes, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(f.listener.proposed, (std::vector<int>{10}));
  ASSERT_EQ(mouse.events.size(), 3u);  // press, move, release
  EXPECT_EQ(mouse.events[1].m_nMouseEventCode, ITavUIElement::enMouse_Moved);
  EXPECT_EQ(mouse.events[1].m_nX, 4);
  EXPECT_EQ(mouse.events[1].m_nY, 0);
  EXPECT_EQ(a_width(f) - nBefore, 4 - 2);
}

TEST(Splitter, HorizontalOffsetGrowsDownwards) {
  CSplitFixture f(false);
  // Equal to the real drag, so the listener changes nothing here and a grows by 12 - 2 = 10.
  f.listener.nReplace = 12;
  const int nBefore = f.a->GetPosition().Height();
  f.Drag(QPoint(0, 12));
  EXPECT_EQ(f.listener.proposed, (std::vector<int>{12}));
  EXPECT_EQ(f.a->GetPosition().Height() - nBefore, 12 - 2);
}

TEST(Splitter, DisabledLineStartsNothing) {
  CSplitFixture f;
  f.pSplitter->GetSplitterView()->setEnabledForTracking(false);
  f.Drag(QPoint(10, 0));
  EXPECT_TRUE(f.listener.codes.empty());
}

TEST(Splitter, NoAcceptingListenerMovesNothing) {
  CSplitFixture f;
  // On still writes 4 into the offset. That a keeps its width shows that the answer decides, not
  // the offset.
  f.listener.bAccept = false;
  const int nBefore = f.a->GetPosition().Width();
  f.Drag(QPoint(10, 0));
  EXPECT_EQ(f.a->GetPosition().Width(), nBefore);
}

TEST(Splitter, LineIsPaintedInTheMiddle) {
  CSplitFixture f;
  f.pSplitter->SetLineWidth(2);
  const QColor red(255, 0, 0);
  f.pSplitter->SetForegroundColor(&red);
  const QImage shot = f.Line()->grab().toImage();
  const int w = shot.width();
  // The middle column must be red and column 0 must not, so a view filled wholly with the line
  // colour fails too.
  const bool bOk = shot.pixelColor(w / 2, 10) == red && shot.pixelColor(0, 10) != red;
  zemo::test::CheckShot(shot, "splitter-line", bOk);
  EXPECT_TRUE(bOk);
}

}  // namespace
