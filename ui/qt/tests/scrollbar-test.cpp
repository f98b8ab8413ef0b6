// scrollbar-test.cpp: the scroll state's rules, the scroller's knob, page
// clicks and knob drags reported to the listeners, the layout and the
// flat track.
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include "ui/qt/tav-scroller.h"
#include "ui/qt/tav-ui-scrollbar.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using SB = CTavUIScrollBar;

TEST(ScrollBarTest, SetSubset) {
  struct Case {
    const char* label;
    SB::StateVars before;
    SB::Info info;
    int range;
    unsigned pageSize;
    int position;
  } cases[] = {
      {"page raised to 20 then lowered to the range", {}, SB::Info::All(0, 10, 5), 10, 10, 0},
      {"position kept at most the range", {}, SB::Info::All(50, 40, 30), 40, 30, 40},
      {"negative position stays", {}, SB::Info::All(-5, 100, 30), 100, 30, -5},
      {"position alone keeps the rest", SB::StateVars(10, 100, 50), SB::Info::Pos(70), 100, 50, 70},
      {"page below 20 raised", SB::StateVars(0, 100, 50), SB::Info::PosAndPageSize(0, 3), 100, 20, 0},
      {"negative range leaves page at 20", {}, SB::Info::All(0, -10, 5), -10, 20, -10},
      {"range and position", SB::StateVars(0, 0, 0), SB::Info::PosAndRange(5, 8), 8, 8, 5},
  };
  for (const Case& c : cases) {
    SB::StateVars vars = c.before;
    vars.SetSubset(c.info);
    EXPECT_EQ(vars.range, c.range) << c.label;
    EXPECT_EQ(vars.pageSize, c.pageSize) << c.label;
    EXPECT_EQ(vars.position, c.position) << c.label;
  }
}

struct CScrollLog {
  std::vector<std::pair<SB::EnScrollEvents, int>> events;
  bool bAnswer = true;
  bool OnScroll(SB::EnScrollEvents e, int nPos) {
    events.emplace_back(e, nPos);
    return bAnswer;
  }
};

void RunQueued() {
  QApplication::processEvents();
  QApplication::processEvents();
}

struct CShownBar {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<SB> sp;
  CScrollLog log, second;
};

std::unique_ptr<CShownBar> ShowBar() {
  auto p = std::make_unique<CShownBar>();
  p->pWindow = zemo::test::MakeWindow(120, 220);
  p->sp = CRefCountingPtr<SB>(new SB(SB::Orientation::Vertical()));
  p->sp->OnScroll(&p->log, &CScrollLog::OnScroll)->OnScroll(&p->second, &CScrollLog::OnScroll);
  EXPECT_TRUE(p->sp->Initialize(p->pWindow.get(), true));
  p->sp->UpdateLayout(TavRect(100, 0, 100 + SB::GetRegularScrollerWidth(), 200), true);
  p->sp->SetScrollInfo(SB::Info::All(0, 1000, 100));
  RunQueued();
  return p;
}

QRect KnobOf(TavScroller* pScroller) {
  QStyleOptionSlider option;
  option.initFrom(pScroller);
  option.orientation = pScroller->orientation();
  option.minimum = pScroller->minimum();
  option.maximum = pScroller->maximum();
  option.sliderPosition = pScroller->sliderPosition();
  option.sliderValue = pScroller->value();
  option.pageStep = pScroller->pageStep();
  option.singleStep = pScroller->singleStep();
  return pScroller->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                            pScroller);
}

TEST(ScrollBarTest, PageClicksReportTheNewPosition) {
  auto p = ShowBar();
  TavScroller* pScroller = p->sp->Scroller();
  ASSERT_NE(pScroller, nullptr);
  EXPECT_TRUE(p->log.events.empty());  // setting the state reports nothing
  const QRect knob = KnobOf(pScroller);
  EXPECT_NEAR(knob.height() / double(knob.height() + (pScroller->height() - knob.height())), 0.1, 0.1);
  QTest::mouseClick(pScroller, Qt::LeftButton, {}, QPoint(pScroller->width() / 2, knob.bottom() + 20));
  RunQueued();
  ASSERT_EQ(p->log.events.size(), 1u);
  EXPECT_EQ(p->log.events[0].first, SB::ScrollNextPage);
  EXPECT_NEAR(p->log.events[0].second, 100, 1);
  EXPECT_EQ(p->second.events.size(), 1u);  // a true answer does not stop the others

  // At the end a page-down keeps the range and still reports once.
  p->sp->SetScrollInfo(SB::Info::Pos(1000));
  RunQueued();
  p->log.events.clear();
  const QRect end = KnobOf(pScroller);
  QTest::mouseClick(pScroller, Qt::LeftButton, {}, QPoint(pScroller->width() / 2, end.top() - 20));
  RunQueued();
  ASSERT_EQ(p->log.events.size(), 1u);
  EXPECT_EQ(p->log.events[0].first, SB::ScrollPrevPage);
  EXPECT_NEAR(p->log.events[0].second, 900, 1);
}

TEST(ScrollBarTest, KnobDragReportsThumbPositions) {
  auto p = ShowBar();
  TavScroller* pScroller = p->sp->Scroller();
  const QPoint centre = KnobOf(pScroller).center();
  QTest::mousePress(pScroller, Qt::LeftButton, {}, centre);
  QTest::mouseMove(pScroller, centre + QPoint(0, 40));
  QTest::mouseRelease(pScroller, Qt::LeftButton, {}, centre + QPoint(0, 40));
  RunQueued();
  ASSERT_FALSE(p->log.events.empty());
  for (const auto& [event, nPos] : p->log.events) EXPECT_EQ(event, SB::ScrollThumbPos);
  EXPECT_GT(p->log.events.back().second, 100);
  SB::Info info;
  p->sp->GetScrollInfo(info);
  EXPECT_EQ(info.vars.position, p->log.events.back().second);
}

TEST(ScrollBarTest, LayoutRangeZeroAndTrack) {
  auto p = ShowBar();
  p->sp->SetScrollInfo(SB::Info::All(0, 0, 0));
  RunQueued();
  EXPECT_EQ(p->sp->Scroller()->maximum(), 0);  // a full-length knob at 0
  p->sp->DrawEdgeBorder(false);
  p->sp->UpdateLayout(TavRect(90, 0, 90 + 14, 200), true);
  EXPECT_EQ(p->sp->GetPosition().Left(), 91);
  EXPECT_EQ(p->sp->GetPosition().Width(), 14);
  p->sp->SetScrollInfo(SB::Info::All(0, 1000, 100));
  RunQueued();
  const QImage shot = p->sp->Scroller()->grab().toImage();
  // The flat track, below the knob, in the named colour (#fafafa light).
  const QRect knob = KnobOf(p->sp->Scroller());
  const bool bTrack = shot.pixelColor(1, knob.bottom() + 30) == QColor(0xfa, 0xfa, 0xfa);
  const bool bKnob = shot.pixelColor(knob.center()) != QColor(0xfa, 0xfa, 0xfa);
  EXPECT_TRUE(bTrack);
  EXPECT_TRUE(bKnob);
  zemo::test::CheckShot(shot, "scrollbar-track", bTrack && bKnob);
  p->sp->SetVisible(false);
  EXPECT_FALSE(p->sp->IsVisible());
}

}  // namespace

namespace {

TEST(ScrollBarTest, CornerBetweenTwoScrollers) {
  auto pWindow = zemo::test::MakeWindow(200, 150);
  const int w = SB::GetRegularScrollerWidth();
  CRefCountingPtr<SB> spV(new SB(SB::Orientation::Vertical()));
  CRefCountingPtr<SB> spH(new SB(SB::Orientation::Horizontal()));
  ASSERT_TRUE(spV->Initialize(pWindow.get(), true));
  EXPECT_EQ(TavFindScrollersGap(pWindow.get()), nullptr);  // one scroller: no corner
  ASSERT_TRUE(spH->Initialize(pWindow.get(), true));
  SpaceBetweenScrollbars* pGap = TavFindScrollersGap(pWindow.get());
  ASSERT_NE(pGap, nullptr);
  spV->UpdateLayout(TavRect(200 - w, 0, 200, 150 - w), true);
  spH->UpdateLayout(TavRect(0, 150 - w, 200 - w, 150), true);
  EXPECT_EQ(pGap->geometry(), QRect(200 - w, 150 - w, w, w));
  EXPECT_FALSE(pGap->isHidden());
  const QImage shot = pWindow->grab().toImage();
  EXPECT_EQ(shot.pixelColor(200 - w + 2, 150 - w + 2), QColor(0xfa, 0xfa, 0xfa));
  if (::testing::Test::HasFailure()) zemo::test::SaveShot(shot, "ScrollBarTest.Corner");
  spH->SetVisible(false);
  EXPECT_TRUE(pGap->isHidden());
  spH->SetVisible(true);
  EXPECT_TRUE(pGap->isHidden());  // until the next layout
  spH->UpdateLayout(TavRect(0, 150 - w, 200 - w, 150), true);
  EXPECT_FALSE(pGap->isHidden());
}

TEST(ScrollBarTest, GridLines) {
  const QRectF rc(0, 0, 10, 20);
  struct Case {
    TavGridLine::Pos pos;
    QPointF start, end;
  } cases[] = {{TavGridLine::PosMinY, {0, 0}, {10, 0}},
               {TavGridLine::PosMaxY, {0, 20}, {10, 20}},
               {TavGridLine::PosMinX, {0, 0}, {0, 20}},
               {TavGridLine::PosMaxX, {10, 0}, {10, 20}}};
  for (const Case& c : cases) {
    const TavGridLine line(rc, c.pos);
    EXPECT_EQ(line.start, c.start) << c.pos;
    EXPECT_EQ(line.end, c.end) << c.pos;
  }
  EXPECT_TRUE(TAV::CStringT<char16_t>(scrollbar_palette.background) == u"scrollbar_background_color");
}

}  // namespace
