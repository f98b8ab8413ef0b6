// Tests of the copy callbacks: stop, ignore, pause and delay.
//
// Sleeps and log entries go through the core hooks, which these tests
// replace with recorders, so pauses and delays are served without waiting.
#include "portable/core/tav-copy-callbacks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the current test's hooks have seen. onSleep lets a test lift a pause or request a stop in
// the middle of a wait, on the same thread, at an exact sleep count and without a second thread.
struct Recorder {
  std::vector<int> sleeps;
  std::vector<std::string> logs;
  std::function<void(int)> onSleep;  // called after each recorded sleep
};
// Points at the running fixture's rec, because the hooks are captureless lambdas and cannot hold
// it. Valid only between SetUp and TearDown.
Recorder* g_rec = nullptr;

class CopyCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = &rec;
    TAV::CTavCoreHooks hooks{};
    hooks.pfnWriteLog = [](const char* p) { g_rec->logs.emplace_back(p); };
    hooks.pfnSleepMilliSec = [](int n) {
      // Recorded before onSleep runs, so a callback that looks at sleeps.size() already counts the
      // current sleep.
      g_rec->sleeps.push_back(n);
      if (g_rec->onSleep) g_rec->onSleep(n);
    };
    TAV::TavInstallCoreHooks(hooks);
  }
  void TearDown() override {
    // The hooks go first, since they dereference g_rec without a check.
    TAV::TavInstallCoreHooks(TAV::CTavCoreHooks{});
    g_rec = nullptr;
  }
  Recorder rec;
};

// Records the log lines of the virtual cbLog.
class LoggingCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const TAV::CStringT<char>& sText, void*) override {
    lines.emplace_back(sText.GetRawString());
  }
  std::vector<std::string> lines;
};

TEST_F(CopyCallbacksTest, FreshObjectNeverStops) {
  ICopyCallbacks cb;
  TavTermErr err;
  // The preset text shows that queries which find no stop leave the caller's message alone.
  TAV::CStringT<char> sErr("untouched");
  EXPECT_FALSE(cb.cbShouldStop(err, sErr));
  EXPECT_FALSE(cb.cbMustStop(err, sErr));
  EXPECT_FALSE(cb.cbIsIgnoringStop());
  EXPECT_TRUE(cb.cbStopPause(err, sErr));
  EXPECT_TRUE(cb.cbMayContinue(err, sErr));
  EXPECT_TRUE(cb.GetStopReason().IsEmpty());
  EXPECT_EQ(err, TavTErr_None);
  EXPECT_STREQ(sErr, "untouched");
  EXPECT_TRUE(rec.sleeps.empty());
}

TEST_F(CopyCallbacksTest, SoftAndHardStopsReportTheReason) {
  ICopyCallbacks cb;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  cb.cbSetStop(false, "x");
  EXPECT_TRUE(cb.cbShouldStop(err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_STREQ(sErr, "x");
  // cbMustStop answers only for a hard stop, while cbShouldStop answers for both kinds.
  EXPECT_FALSE(cb.cbMustStop(err, sErr));
  EXPECT_FALSE(cb.cbStopPause(err, sErr));
  ASSERT_EQ(rec.logs.size(), 1u);
  EXPECT_EQ(rec.logs[0], "cbSetStop: bMustStop=0 sReason=x\n");

  cb.cbSetStop(true, "y");
  cb.cbIgnoreStop();
  EXPECT_TRUE(cb.cbShouldStop(err, sErr));  // a hard stop gets through
  EXPECT_TRUE(cb.cbMustStop(err, sErr));
  EXPECT_STREQ(sErr, "hard-stopped by y");
  // The state is 0 for no stop, 1 for a soft and 2 for a hard one.
  EXPECT_EQ(cb.GetShouldStop_2(), 2);
}

// Regression: a soft request after a hard one used to lower the state to a
// soft stop, which an ignoring worker would then not see.
TEST_F(CopyCallbacksTest, SoftRequestAfterHardKeepsHardStop) {
  ICopyCallbacks cb;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  cb.cbSetStop(true, "hard");
  // The later soft request changes neither the state nor the reason, so the message still names
  // "hard".
  cb.cbSetStop(false, "soft");
  EXPECT_EQ(cb.GetShouldStop_2(), 2);
  cb.cbIgnoreStop();
  EXPECT_TRUE(cb.cbMustStop(err, sErr));
  EXPECT_STREQ(sErr, "hard-stopped by hard");
}

TEST_F(CopyCallbacksTest, IgnoreCounterHidesSoftStops) {
  ICopyCallbacks cb;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  cb.cbSetStop(false, "x");
  cb.cbIgnoreStop();
  // The delay is set to show that cbStopPause, while stops are ignored, returns true at once and
  // does not start the wait.
  cb.cbSetDelay(1700);
  EXPECT_FALSE(cb.cbShouldStop(err, sErr));
  EXPECT_TRUE(cb.cbIsIgnoringStop());
  EXPECT_TRUE(cb.cbStopPause(err, sErr));
  EXPECT_TRUE(rec.sleeps.empty());  // no delay served while ignoring
  cb.cbUnIgnoreStop();
  cb.cbUnIgnoreStop();  // unbalanced: -1 still hides soft stops
  EXPECT_EQ(cb.GetIgnoreStop(), -1);
  EXPECT_FALSE(cb.cbShouldStop(err, sErr));
  // The two queries treat -1 differently: it hides a soft stop, yet it is not reported as
  // ignoring.
  EXPECT_FALSE(cb.cbIsIgnoringStop());
}

TEST_F(CopyCallbacksTest, ResetClearsRequestsAndLogsOnlyAfterAStop) {
  ICopyCallbacks cb;
  cb.cbResetStop("nothing to reset");
  EXPECT_TRUE(rec.logs.empty());
  cb.cbSetStop(false, "x");
  cb.cbIgnoreStop();
  cb.cbSetPause(1);
  cb.cbResetStop("again");
  ASSERT_EQ(rec.logs.size(), 2u);
  EXPECT_EQ(rec.logs[1], "cbResetStop: sReason=again\n");
  EXPECT_TRUE(cb.GetStopReason().IsEmpty());
  EXPECT_EQ(cb.GetShouldStop_2(), 0);
  EXPECT_EQ(cb.GetShouldPause(), 0);
  // Reset also drops the ignore count. A cbUnIgnoreStop that was still due from before the reset
  // would then take it to -1, which hides soft stops.
  EXPECT_EQ(cb.GetIgnoreStop(), 0);
}

TEST_F(CopyCallbacksTest, PauseLiftedAfterThreeSleepsResumes) {
  // The pause messages go through the virtual cbLog, so this test needs the subclass to see them.
  LoggingCallbacks cb;
  cb.cbSetPause(1);
  rec.onSleep = [&](int) {
    // The pause is lifted during the third sleep and noticed right after it, so no fourth sleep
    // follows.
    if (rec.sleeps.size() == 3) cb.cbSetPause(0);
  };
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_TRUE(cb.cbStopPause(err, sErr));
  EXPECT_EQ(rec.sleeps, (std::vector<int>{1000, 1000, 1000}));
  EXPECT_EQ(cb.lines, (std::vector<std::string>{"Paused", "Resumed"}));
}

TEST_F(CopyCallbacksTest, StopDuringPauseEndsIt) {
  ICopyCallbacks cb;
  cb.cbSetPause(1);
  // The pause is never lifted here; the stop alone ends it after one sleep, and the same call
  // reports the reason.
  rec.onSleep = [&](int) { cb.cbSetStop(false, "user"); };
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(cb.cbStopPause(err, sErr));
  EXPECT_EQ(rec.sleeps.size(), 1u);
  EXPECT_STREQ(sErr, "user");
}

TEST_F(CopyCallbacksTest, UnliftedPauseStopsSoftlyAfterTwentyMinutes) {
  ICopyCallbacks cb;
  cb.cbSetPause(1);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_FALSE(cb.cbStopPause(err, sErr));
  // One sleep is 1000 ms, so 20 minutes are 20 * 60 = 1200 sleeps. The pause then turns into a
  // soft stop and is cleared, so later calls report the stop and do not wait again.
  EXPECT_EQ(rec.sleeps.size(), 1200u);
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_STREQ(sErr, "Auto-Stopped after 20 min on Pause");
  EXPECT_EQ(cb.GetShouldStop_2(), 1);
  EXPECT_EQ(cb.GetShouldPause(), 0);
}

TEST_F(CopyCallbacksTest, PendingDelayIsSleptInHalfSecondSteps) {
  ICopyCallbacks cb;
  cb.cbSetDelay(1700);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_TRUE(cb.cbStopPause(err, sErr));
  // 1700 ms is three steps of 500 and a rest of 200. Serving the delay uses it up, so the next
  // call does not wait again.
  EXPECT_EQ(rec.sleeps, (std::vector<int>{500, 500, 500, 200}));
  EXPECT_EQ(cb.GetDelayMs(), 0u);
}

TEST_F(CopyCallbacksTest, StopDuringDelayShortensItButIsReportedLater) {
  ICopyCallbacks cb;
  cb.cbSetDelay(1700);
  rec.onSleep = [&](int) {
    if (rec.sleeps.size() == 1) cb.cbSetStop(false, "user");
  };
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_TRUE(cb.cbStopPause(err, sErr));
  // The stop arrives during the first step with 1200 ms left, and a single sleep of 200 replaces
  // them. This call still returns true; the next one reports the stop.
  EXPECT_EQ(rec.sleeps, (std::vector<int>{500, 200}));
  EXPECT_FALSE(cb.cbStopPause(err, sErr));
}

// The reason is stored before the state is published: a worker that sees
// the stop always sees its reason.
TEST_F(CopyCallbacksTest, ReasonIsVisibleWithTheStop) {
  // One round could pass by luck of timing, so the race is run 200 times, each with a fresh
  // object.
  for (int round = 0; round < 200; ++round) {
    ICopyCallbacks cb;
    std::thread owner([&] { cb.cbSetStop(false, "because"); });
    TavTermErr err;
    TAV::CStringT<char> sErr;
    // Polls without sleeping, so the reason is read as soon as possible after the state becomes
    // visible.
    while (!cb.cbShouldStop(err, sErr)) {
    }
    EXPECT_STREQ(sErr, "because");
    // The thread uses cb by reference and must end before cb does; destroying a thread that is
    // still joinable would also terminate the process.
    owner.join();
  }
}

}  // namespace
