// spin-test.cpp: the spin and its edit buddy: arrow presses write the
// value, typing moves the stepper, limits hold without wrapping.
#include <gtest/gtest.h>

#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-spin.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

struct CShownSpin {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<CTavUIEdit> spEdit;
  CRefCountingPtr<CTavUISpin> spSpin;
};

CShownSpin ShowSpin(int nMin, int nMax, int nValue, bool bRange = true) {
  CShownSpin s{zemo::test::MakeWindow(160, 40), CRefCountingPtr<CTavUIEdit>(new CTavUIEdit),
               CRefCountingPtr<CTavUISpin>(new CTavUISpin)};
  EXPECT_TRUE(s.spEdit->Initialize(s.pWindow.get(), true));
  s.spEdit->UpdateLayout(TavRect(0, 0, 100, 24), true);
  s.spEdit->SetValue(CTavUIVariant(nValue));
  if (bRange) s.spSpin->Range(nMin, nMax);
  s.spSpin->SetBuddy(CRefCountingPtr<ITavUIElement>(s.spEdit.operator CTavUIEdit*()));
  EXPECT_TRUE(s.spSpin->Initialize(s.pWindow.get(), true));
  s.spSpin->UpdateLayout(TavRect(100, 0, 116, 24), true);
  return s;
}

TEST(SpinTest, ArrowsWriteAndTypingMoves) {
  auto s = ShowSpin(0, 10, 5);
  TavStepper* pStepper = s.spSpin->Stepper();
  ASSERT_NE(pStepper, nullptr);
  EXPECT_EQ(pStepper->integerValue(), 5);  // taken from the buddy
  QTest::mouseClick(pStepper->upButton(), Qt::LeftButton);
  EXPECT_EQ(s.spEdit->LineEdit()->text(), "6");
  s.spEdit->LineEdit()->clear();
  QTest::keyClicks(s.spEdit->LineEdit(), QStringLiteral("8"));
  EXPECT_EQ(pStepper->integerValue(), 8);
  QTest::mouseClick(pStepper->downButton(), Qt::LeftButton);
  EXPECT_EQ(s.spEdit->LineEdit()->text(), "7");
  s.spSpin->Uninitialize(true);
  s.spEdit->Uninitialize(true);
}

TEST(SpinTest, LimitsHoldAndDoNotWrap) {
  auto s = ShowSpin(0, 10, 10);
  QTest::mouseClick(s.spSpin->Stepper()->upButton(), Qt::LeftButton);
  EXPECT_EQ(s.spEdit->LineEdit()->text(), "10");
  s.spSpin->Range(1, 3);  // after the views: the stepper keeps its limits
  EXPECT_EQ(s.spSpin->Stepper()->maximum(), 10);
  s.spSpin->Uninitialize(true);
  s.spEdit->Uninitialize(true);

  auto none = ShowSpin(0, 0, 4, false);
  EXPECT_EQ(none.spSpin->Stepper()->minimum(), 0);
  EXPECT_EQ(none.spSpin->Stepper()->maximum(), 0);
  EXPECT_TRUE(none.spSpin->Stepper()->toolTip().isEmpty());
  none.spSpin->Uninitialize(true);
  none.spEdit->Uninitialize(true);
}

// The stepper takes the element's whole frame, at the first layout and at
// every later one, so it can be seen and pressed.
TEST(SpinTest, StepperFollowsTheElementSize) {
  auto s = ShowSpin(0, 10, 5);
  TavStepper* pStepper = s.spSpin->Stepper();
  const struct {
    TavRect rc;
    QSize size;
  } cases[] = {{TavRect(100, 0, 116, 24), QSize(16, 24)},
               {TavRect(100, 0, 120, 40), QSize(20, 40)},
               {TavRect(90, 4, 104, 22), QSize(14, 18)}};
  for (const auto& c : cases) {
    s.spSpin->UpdateLayout(c.rc, true);
    zemo::test::Settle();
    EXPECT_EQ(pStepper->geometry(), QRect(QPoint(0, 0), c.size));
    EXPECT_TRUE(pStepper->isVisibleTo(s.pWindow.get()));
    EXPECT_GT(pStepper->upButton()->height(), 0);
    EXPECT_GT(pStepper->downButton()->height(), 0);
  }
  QTest::mouseClick(pStepper->upButton(), Qt::LeftButton);
  EXPECT_EQ(s.spEdit->LineEdit()->text(), "6");
  s.spSpin->Uninitialize(true);
  s.spEdit->Uninitialize(true);
}

TEST(SpinTest, EditOutlivesTheSpin) {
  auto s = ShowSpin(0, 10, 5);
  s.spSpin->Uninitialize(true);
  s.spSpin.Release();  // the edit's listener stays with the edit
  QTest::keyClicks(s.spEdit->LineEdit(), QStringLiteral("1"));  // reaches no spin (ASan)
  EXPECT_EQ(s.spEdit->LineEdit()->text(), "51");
  s.spEdit->Uninitialize(true);
}

}  // namespace
