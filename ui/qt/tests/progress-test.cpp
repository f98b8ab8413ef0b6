// progress-test.cpp: the progress element's range, steps and marquee mode.
#include <gtest/gtest.h>

#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

struct CShownProgress {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<CTavUIProgressBar> sp;
};

// Takes over the raw pointer, and any calls made on it beforehand act on a bar without views. The
// window is declared first in the struct and so outlives the bar.
CShownProgress Show(CTavUIProgressBar* p) {
  CShownProgress shown{zemo::test::MakeWindow(200, 40), CRefCountingPtr<CTavUIProgressBar>(p)};
  EXPECT_TRUE(shown.sp->Initialize(shown.pWindow.get(), true));
  shown.sp->UpdateLayout(TavRect(10, 10, 190, 30), true);
  return shown;
}

TEST(ProgressTest, DeterminateFromZeroToHundred) {
  auto shown = Show(new CTavUIProgressBar);
  QProgressBar* pBar = shown.sp->Indicator();
  ASSERT_NE(pBar, nullptr);
  EXPECT_EQ(pBar->minimum(), 0);
  EXPECT_EQ(pBar->maximum(), 100);
  EXPECT_EQ(pBar->value(), 0);
  EXPECT_EQ(pBar->parentWidget(), shown.sp->BackgroundView());
  shown.sp->SetStepSize(5);
  shown.sp->NextStep();
  shown.sp->NextStep();
  shown.sp->NextStep();
  EXPECT_EQ(pBar->value(), 15);
  // The stored position counts steps, not the bar's value: three steps of 5 give 3 here and 15 on
  // the bar.
  EXPECT_EQ(shown.sp->GetStoredPos(), 3);
  shown.sp->Uninitialize(true);
}

TEST(ProgressTest, PositionBeforeTheViewsShowsLater) {
  auto* p = new CTavUIProgressBar;
  p->SetStep(40);
  auto shown = Show(p);
  // The 40 set before the views existed is not put on the new indicator, which starts at 0; the
  // next SetStep is the first to reach it.
  EXPECT_EQ(shown.sp->Indicator()->value(), 0);
  shown.sp->SetStep(41);
  EXPECT_EQ(shown.sp->Indicator()->value(), 41);
  shown.sp->Uninitialize(true);
}

TEST(ProgressTest, MarqueeThenPositions) {
  auto shown = Show(new CTavUIProgressBar);
  QProgressBar* pBar = shown.sp->Indicator();
  shown.sp->StartMarqueu(30);
  // A QProgressBar whose minimum and maximum are both 0 shows the busy animation.
  EXPECT_EQ(pBar->maximum(), 0);  // busy
  shown.sp->SetStep(10);
  EXPECT_EQ(pBar->maximum(), 100);
  EXPECT_EQ(pBar->value(), 10);
  // The position brought the range back to 100, yet the request for the marquee stays noted.
  EXPECT_TRUE(shown.sp->IsMarqueeRequested());
  shown.sp->SetRange(0);
  shown.sp->SetRange(50);
  EXPECT_EQ(pBar->maximum(), 50);
  shown.sp->Uninitialize(true);

  // Requested before the views exist: they come up busy.
  auto* pEarly = new CTavUIProgressBar;
  // The request is kept until Initialize makes the indicator, and an interval of 0 still counts as
  // one.
  pEarly->StartMarqueu(0);
  auto early = Show(pEarly);
  EXPECT_EQ(early.sp->Indicator()->maximum(), 0);
  early.sp->Uninitialize(true);
}

}  // namespace
