// Dialog timers: intervals wait for OnInit, timeouts asked for before it
// are dropped, intervals pause while the window is closed, a callback may
// kill its own timer and close its dialog, ids of the other kind assert.
#include <QApplication>
#include <QElapsedTimer>

#include "testsupport/assert-capture.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CPlainNativeElement;
using zemo::test::TestApp;
using zemo::test::WaitFor;

using CSized = zemo::test::CSizedElement;

// Checks the timer rules of CTavUIDialog by counting callback runs in a CTicks while the Qt event
// loop turns. The tests register timers with InitTimer, whose first argument picks an interval
// (true) or a timeout (false), and move the dialog through Create, ShowWindow and Close, mostly by
// way of ShowAndInit. WaitFor covers ticks that must come, while Settle gives unwanted ticks time
// to show up before a count is compared.
class CTimedDialog : public CTavUIDialog {
 public:
  CTimedDialog() { content()->Layout().Add(new CSized(80, 40))->EndLayout(); }
};

struct CTicks {
  int n = 0;
  CTavUIDialog* pDialog = nullptr;
  bool bKillAndClose = false;
  bool Tick() {
    n++;
    if (bKillAndClose && pDialog) {
      // Both calls run inside the timer's own callback, so the entry and the window are asked to
      // go while the tick is still on the stack.
      pDialog->KillInterval(7);
      pDialog->Close();
    }
    return false;
  }
  ITavUITimerCallback* Callback() {
    return new CTavSimpleEventHandlerT<CTicks>(this, &CTicks::Tick);
  }
};

// Creates a window only when there is none, so it serves both the first show and reopening after
// Close. A failed ASSERT ends this helper alone; the calling test goes on.
void ShowAndInit(CTavUIDialog& dialog) {
  if (!dialog.IsWindow()) {
    ASSERT_TRUE(dialog.Create(0));
  }
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
}

TEST(DialogTimers, IntervalWaitsForOnInit) {
  TestApp();
  CTimedDialog dialog;
  CTicks ticks;
  dialog.InitTimer(true, 1, 20, false, ticks.Callback());
  EXPECT_TRUE(dialog.IsTimerWaiting(1));
  ASSERT_TRUE(dialog.Create(0));
  // Created but not shown: no OnInit, no firing.
  zemo::test::Settle();
  zemo::test::Settle();
  EXPECT_EQ(ticks.n, 0);
  ShowAndInit(dialog);
  EXPECT_FALSE(dialog.IsTimerWaiting(1));
  EXPECT_TRUE(WaitFor([&] { return ticks.n >= 3; }));
}

TEST(DialogTimers, EarlyTimeoutIsDropped) {
  TestApp();
  CTimedDialog dialog;
  CTicks early, late;
  dialog.InitTimer(false, 2, 10, false, early.Callback());
  EXPECT_FALSE(dialog.HasTimer(2));
  ShowAndInit(dialog);
  dialog.InitTimer(false, 3, 10, false, late.Callback());
  ASSERT_TRUE(WaitFor([&] { return late.n == 1; }));
  // The extra loop time would reveal a second run if the timeout repeated.
  zemo::test::Settle();
  EXPECT_EQ(late.n, 1);
  EXPECT_EQ(early.n, 0);
  // A fired timeout lingers until killed.
  EXPECT_TRUE(dialog.HasTimer(3));
  dialog.KillTimeout(3);
  EXPECT_FALSE(dialog.HasTimer(3));
}

TEST(DialogTimers, SameIdReplaces) {
  TestApp();
  CTimedDialog dialog;
  CTicks first, second;
  ShowAndInit(dialog);
  dialog.InitTimer(true, 4, 10, false, first.Callback());
  // No event loop runs between the two calls, so the first callback cannot tick before it is
  // replaced and its count must stay 0.
  dialog.InitTimer(true, 4, 10, false, second.Callback());
  ASSERT_TRUE(WaitFor([&] { return second.n >= 2; }));
  EXPECT_EQ(first.n, 0);
}

TEST(DialogTimers, IntervalPausesWhileClosed) {
  TestApp();
  CTimedDialog dialog;
  CTicks ticks;
  ShowAndInit(dialog);
  dialog.InitTimer(true, 5, 10, false, ticks.Callback());
  ASSERT_TRUE(WaitFor([&] { return ticks.n >= 1; }));
  dialog.Close();
  EXPECT_TRUE(dialog.HasTimer(5));
  EXPECT_TRUE(dialog.IsTimerWaiting(5));
  // Read straight after Close, before the loop turns again, so a tick that still arrives makes the
  // counts differ.
  const int nAtClose = ticks.n;
  zemo::test::Settle();
  zemo::test::Settle();
  EXPECT_EQ(ticks.n, nAtClose);
  ShowAndInit(dialog);
  EXPECT_TRUE(WaitFor([&] { return ticks.n > nAtClose; }));
}

TEST(DialogTimers, CallbackKillsItsTimerAndClosesTheDialog) {
  TestApp();
  CTimedDialog dialog;
  CTicks ticks;
  ticks.pDialog = &dialog;
  ticks.bKillAndClose = true;
  ShowAndInit(dialog);
  dialog.InitTimer(true, 7, 10, false, ticks.Callback());
  ASSERT_TRUE(WaitFor([&] { return !dialog.IsWindow(); }));
  zemo::test::Settle();
  EXPECT_EQ(ticks.n, 1);
  EXPECT_FALSE(dialog.HasTimer(7));
}

TEST(DialogTimers, DestroyingTheDialogRemovesItsTimers) {
  TestApp();
  // Declared outside the block so that the counter outlives the dialog and can be read after its
  // destruction.
  CTicks ticks;
  {
    CTimedDialog dialog;
    ShowAndInit(dialog);
    dialog.InitTimer(true, 8, 10, false, ticks.Callback());
  }
  const int n = ticks.n;
  zemo::test::Settle();
  zemo::test::Settle();
  EXPECT_EQ(ticks.n, n);
}

TEST(DialogTimers, KillingTheOtherKindAsserts) {
  TestApp();
  zemo::test::CAssertCapture capture;
  CTimedDialog dialog;
  CTicks ticks;
  dialog.InitTimer(true, 9, 1000, false, ticks.Callback());
  dialog.KillTimeout(9);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"!pair->m_value.m_bPeriodic"});
  // The wrong kind of kill is reported, yet the entry is removed all the same.
  EXPECT_FALSE(dialog.HasTimer(9));
  dialog.KillInterval(12345);  // no entry: nothing
  EXPECT_EQ(capture.Exprs().size(), 1u);
}

}  // namespace
