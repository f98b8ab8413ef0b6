// The application's timed work: the periodic review and the hourly account
// synchronisation on a stepped clock, the tick that does not re-enter, and
// the log cleaner thread (the first clean-up forced, later ones daily or
// when ordered).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <fstream>

#include "mounter/zm-mount-point-state.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "programs/zemo/app/zm-app-core.h"
#include "programs/zemo/shell/zm-app.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CEnvVarScope;
using zemo::test::CTempDir;

std::atomic<int64_t> g_tNow{1000000};
int64_t TestNow() { return g_tNow.load(); }
std::atomic<int> g_nSyncCalls{0}, g_nSyncRequested{0};
void CountingSync() {
  g_nSyncCalls++;
  if (g_bRequest_ZemoAccountSync.exchange(false)) g_nSyncRequested++;
}

class ZemoAppClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ZmSetAppClock(&TestNow);
    ZmSetAccountSyncHook(&CountingSync);
    g_nSyncCalls = 0;
    g_nSyncRequested = 0;
    g_bAccelerateServerReview = false;
    g_bRequest_ZemoAccountSync = false;
  }
  void TearDown() override {
    ZmSetAppClock(nullptr);
    ZmSetAccountSyncHook(nullptr);
    g_bAccelerateServerReview = false;
  }
};

TEST_F(ZemoAppClock, TheReviewIsAskedEveryIntervalAndTheAccountSyncEveryHour) {
  CZemoAppTickState tick;
  struct Step {
    int64_t nAt;             // seconds after the start
    bool bPendingBefore;     // a review request is already waiting
    bool bReviewAfter;       // g_bAccelerateServerReview after the tick
    int nSyncRequestsSoFar;  // synchronisations requested so far
  };
  const Step steps[] = {
      {0, false, true, 1},  // the first tick asks for both
      {1, false, false, 1},    {59, false, false, 1},
      {60, false, true, 1},    // 60 seconds later: a review
      {61, true, true, 1},     // a pending request is left alone...
      {119, false, false, 1},  // ...and did not move the interval
      {120, false, true, 1},   {3599, false, true, 1},
      {3600, false, false, 2},  // an hour: the next synchronisation
      {3601, false, false, 2},
  };
  const int64_t t0 = g_tNow;
  for (const Step& s : steps) {
    g_tNow = t0 + s.nAt;
    g_bAccelerateServerReview = s.bPendingBefore;
    tick.OnTick(60);
    EXPECT_EQ(g_bAccelerateServerReview.load(), s.bReviewAfter) << "at " << s.nAt;
    EXPECT_EQ(g_nSyncRequested.load(), s.nSyncRequestsSoFar) << "at " << s.nAt;
  }
  EXPECT_EQ(g_nSyncCalls.load(), 10) << "the manager is asked on every tick";
}

// The tick's synchronisation: reaching the manager from inside a tick that
// runs a nested loop (a modal dialog) does not start a second tick.
CZemoApp* g_pApp = nullptr;
std::atomic<int> g_nNestedTicks{0};
void NestedTickSync() {
  g_nSyncCalls++;
  const int n = g_pApp->Ticks();
  g_pApp->OnRepeatingTimer();
  if (g_pApp->Ticks() != n) g_nNestedTicks++;
}

TEST_F(ZemoAppClock, ATickBegunInsideATickReturnsAtOnceAndTheAppRunsTheCleaner) {
  zemo::test::TestApp();
  CTempDir run, profile;
  CEnvVarScope env{{"XDG_RUNTIME_DIR"}};
  setenv("XDG_RUNTIME_DIR", run.Path().c_str(), 1);
  chmod(run.Path().c_str(), 0700);
  CZemoApp app(profile.Path(), profile.Path(), true);
  std::string sErr;
  ASSERT_TRUE(app.Init(sErr)) << sErr;
  g_pApp = &app;
  ZmSetAccountSyncHook(&NestedTickSync);
  const int n = app.Ticks();
  app.OnRepeatingTimer();
  EXPECT_EQ(app.Ticks(), n + 1);
  EXPECT_EQ(g_nNestedTicks.load(), 0);
  EXPECT_GE(g_nSyncCalls.load(), 1);
  // "Refresh" asks for a review and a synchronisation at the next tick,
  // though the hour has not passed.
  ZmSetAccountSyncHook(&CountingSync);
  g_nSyncRequested = 0;
  g_bAccelerateServerReview = false;
  ASSERT_TRUE(app.ProcessHtmlEvent("CmdUpdateComputers"));
  EXPECT_TRUE(g_bAccelerateServerReview.load());
  app.OnRepeatingTimer();
  EXPECT_EQ(g_nSyncRequested.load(), 1);
  ASSERT_NE(app.Cleaner(), nullptr);
  EXPECT_TRUE(zemo::test::WaitFor([&] { return app.Cleaner()->Passes() >= 1; }, 10000))
      << "the first tick starts the log cleaner";
  app.ShutDown();
  g_pApp = nullptr;
}

void WriteOldLog(const std::string& sPath, int nDaysOld) {
  std::ofstream(sPath) << "old\n";
  const time_t t = time(nullptr) - nDaysOld * 86400;
  struct utimbuf ub = {t, t};
  utime(sPath.c_str(), &ub);
}

TEST_F(ZemoAppClock, ACleanUpRunsOncePerTwentyThreeHoursUnlessForced) {
  CTempDir profile, logs;
  std::vector<std::string> deleted;
  WriteOldLog(logs.File("a.log"), 30);
  WriteOldLog(logs.File("recent.log"), 1);
  ZmAppCleanUp(false, profile.Path(), logs.Path(), 15, deleted);
  ASSERT_EQ(deleted.size(), 1u) << "no date stored yet: the clean-up runs";
  EXPECT_EQ(deleted[0], logs.File("a.log"));
  EXPECT_EQ(access(logs.File("recent.log").c_str(), F_OK), 0);

  struct Case {
    int64_t nLater;
    bool bForce;
    bool bRuns;
  } cases[] = {{3600, false, false},
               {82800, false, false},
               {3600, true, true},
               {3600 + 82800, false, false},
               {3601 + 82800, false, true}};
  const int64_t t0 = g_tNow;
  for (const Case& c : cases) {
    WriteOldLog(logs.File("b.log"), 30);
    deleted.clear();
    g_tNow = t0 + c.nLater;
    ZmAppCleanUp(c.bForce, profile.Path(), logs.Path(), 15, deleted);
    EXPECT_EQ(!deleted.empty(), c.bRuns) << c.nLater << (c.bForce ? " forced" : "");
  }
  g_tNow = t0;
}

TEST_F(ZemoAppClock, TheCleanerForcesItsFirstPassAndAnOrderedOne) {
  CTempDir profile, logs;
  // A next date far ahead: only a forced clean-up deletes.
  {
    std::vector<std::string> none;
    ZmAppCleanUp(true, profile.Path(), logs.Path(), 15, none);
  }
  WriteOldLog(logs.File("first.log"), 30);
  g_bZmShuttingDown = false;
  CBackgroundCleanerThread::ResetForTests();
  CBackgroundCleanerThread cleaner(profile.Path(), logs.Path());
  cleaner.Start();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return cleaner.Passes() >= 1; }, 10000));
  EXPECT_NE(access(logs.File("first.log").c_str(), F_OK), 0) << "the first pass is forced";

  WriteOldLog(logs.File("second.log"), 30);
  g_bAccelerateCleanUp = true;
  cleaner.Wake();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return cleaner.Passes() >= 2; }, 10000));
  EXPECT_NE(access(logs.File("second.log").c_str(), F_OK), 0) << "an ordered pass is forced";
  EXPECT_FALSE(g_bAccelerateCleanUp.load());
  cleaner.Stop();
  EXPECT_FALSE(cleaner.Running());
}

}  // namespace
