// http-backoff-test.cpp: the exponential back-off: the wait sequences, the
// overall limit and its message, stop requests during a sleep, the log
// lines and recovery. Sleeps go to a recorder that moves an injected clock
// forward instead of waiting, so whole back-offs run at once.
#include "portable/http/tav-http-backoff.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "portable/core/tav-core-hooks.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int64_t kStartTime = 1700000000;

// The injected clock and sleep: every sleep is recorded and moves the
// clock on by its length.
struct FakeTime {
  int64_t nNowMs = kStartTime * 1000;
  std::vector<int> sleeps;         // every sleep, in milliseconds
  std::function<void()> onSecond;  // after each one-second sleep
};
FakeTime* g_time = nullptr;

int64_t FakeNow() { return g_time->nNowMs / 1000; }
void FakeSleep(int nMs) {
  g_time->sleeps.push_back(nMs);
  g_time->nNowMs += nMs;
  if (nMs == 1000 && g_time->onSecond) g_time->onSecond();
}

// Records the log lines of the virtual cbLog.
class RecordingCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    lines.push_back(std::to_string(nLevel) + " " + sText.GetRawString());
  }
  std::vector<std::string> lines;
};

class BackoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_time = &m_time;
    m_saved = TAV::TavGetCoreHooks();
    TAV::CTavCoreHooks hooks = m_saved;
    hooks.pfnSleepMilliSec = &FakeSleep;
    TAV::TavInstallCoreHooks(hooks);
    TavSetCurrentTimeSource(&FakeNow);
  }
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    TAV::TavInstallCoreHooks(m_saved);
    g_time = nullptr;
  }

  // One Wait; returns its result and, in `nSeconds`, the whole seconds it
  // slept. Checks that the random part came last and stayed under 500 ms.
  bool WaitOnce(QzExpBackoff& b, int& nSeconds, TavTermErr& err, CStr& sErr) {
    const size_t nBefore = m_time.sleeps.size();
    const bool bOk = b.Wait("srv", "boom", err, sErr);
    nSeconds = 0;
    for (size_t i = nBefore; i < m_time.sleeps.size(); ++i) {
      if (bOk && i + 1 == m_time.sleeps.size()) {
        EXPECT_GE(m_time.sleeps[i], 0);
        EXPECT_LT(m_time.sleeps[i], 500);
      } else {
        EXPECT_EQ(m_time.sleeps[i], 1000);
        ++nSeconds;
      }
    }
    return bOk;
  }
  // The whole seconds of `nWaits` granted waits in a row.
  std::vector<int> Sequence(QzExpBackoff& b, int nWaits) {
    std::vector<int> seconds;
    for (int i = 0; i < nWaits; ++i) {
      TavTermErr err;
      CStr sErr("boom");
      int nSeconds = 0;
      EXPECT_TRUE(WaitOnce(b, nSeconds, err, sErr)) << "wait " << i;
      seconds.push_back(nSeconds);
    }
    return seconds;
  }

  FakeTime m_time;
  TAV::CTavCoreHooks m_saved{};
};

TEST_F(BackoffTest, InitialValuesOfEachStart) {
  RecordingCallbacks cb;
  QzExpBackoff b;
  EXPECT_EQ(b.m_nMaxWaitSec, 30);
  EXPECT_EQ(b.m_nCurWaitSec, 1);
  EXPECT_EQ(b.m_nLimitSec, 90);
  EXPECT_EQ(b.m_nWaitCount, 0);
  EXPECT_TRUE(b.m_tStart.IsNull());
  EXPECT_EQ(b.m_pCallbacks, nullptr);

  b.StartReq(45, &cb);
  EXPECT_EQ(b.m_nMaxWaitSec, 30);
  EXPECT_EQ(b.m_nCurWaitSec, 4);
  EXPECT_EQ(b.m_nLimitSec, 45);
  EXPECT_EQ(b.m_tStart.GetTime(), kStartTime);
  EXPECT_EQ(b.m_pCallbacks, &cb);

  b.Init();
  EXPECT_EQ(b.m_nCurWaitSec, 1);
  EXPECT_EQ(b.m_nLimitSec, 90);
  EXPECT_TRUE(b.m_tStart.IsNull());
  EXPECT_EQ(b.m_pCallbacks, nullptr);
}

TEST_F(BackoffTest, WaitsDoubleUpToTheCeiling) {
  QzExpBackoff fresh;
  fresh.m_nLimitSec = -1;
  EXPECT_EQ(Sequence(fresh, 7), (std::vector<int>{1, 2, 4, 8, 16, 30, 30}));

  QzExpBackoff started;
  started.StartReq(-1, nullptr);
  EXPECT_EQ(Sequence(started, 6), (std::vector<int>{4, 8, 16, 30, 30, 30}));
  EXPECT_EQ(started.m_nWaitCount, 6);
}

// A wait that is not positive, or beyond the ceiling, still ends up
// between one second and the ceiling: a retry loop never spins.
TEST_F(BackoffTest, CurrentWaitStaysWithinBounds) {
  struct Case {
    const char* label;
    int32_t nCur, nMax, nSleptSec, nNext;
  } cases[] = {
      {"zero", 0, 30, 0, 1},
      {"negative", -5, 30, 0, 1},
      {"above the ceiling", 40, 30, 40, 30},
      {"ceiling of zero", 3, 0, 3, 1},
  };
  for (const Case& c : cases) {
    QzExpBackoff b;
    b.StartReq(-1, nullptr);
    b.m_nCurWaitSec = c.nCur;
    b.m_nMaxWaitSec = c.nMax;
    TavTermErr err;
    CStr sErr;
    int nSeconds = -1;
    EXPECT_TRUE(WaitOnce(b, nSeconds, err, sErr)) << c.label;
    EXPECT_EQ(nSeconds, c.nSleptSec) << c.label;
    EXPECT_EQ(b.m_nCurWaitSec, c.nNext) << c.label;
  }
}

TEST_F(BackoffTest, LimitOfZeroGivesUpAtOnce) {
  QzExpBackoff b;
  b.StartReq(0, nullptr);
  TavTermErr err;
  CStr sErr("connect failed");
  int nSeconds = -1;
  EXPECT_FALSE(WaitOnce(b, nSeconds, err, sErr));
  EXPECT_EQ(err, QzExpBackoff::kErrGaveUp);
  EXPECT_STREQ(sErr, "no reply after 0(0)-sec timeout on srv: connect failed");
  EXPECT_TRUE(m_time.sleeps.empty());
}

TEST_F(BackoffTest, LimitOfTenAllowsTwoWaits) {
  QzExpBackoff b;
  b.StartReq(10, nullptr);
  EXPECT_EQ(Sequence(b, 2), (std::vector<int>{4, 8}));

  TavTermErr err;
  CStr sErr("connect failed");
  int nSeconds = -1;
  EXPECT_FALSE(WaitOnce(b, nSeconds, err, sErr));
  EXPECT_EQ(nSeconds, 0);
  EXPECT_EQ(err, QzExpBackoff::kErrGaveUp);
  EXPECT_STREQ(sErr, "no reply after 12(10)-sec timeout on srv: connect failed");

  // Giving up again with the same text does not add a second prefix.
  EXPECT_FALSE(WaitOnce(b, nSeconds, err, sErr));
  EXPECT_STREQ(sErr, "no reply after 12(10)-sec timeout on srv: connect failed");
}

TEST_F(BackoffTest, NegativeLimitNeverGivesUp) {
  QzExpBackoff b;
  b.StartReq(-1, nullptr);
  m_time.nNowMs += 10LL * 365 * 86400 * 1000;  // ten years later
  EXPECT_EQ(Sequence(b, 1), (std::vector<int>{4}));
}

// Regression: a clock stepped back behind the start time held off the
// limit by the whole step; now the limit counts from the new time.
TEST_F(BackoffTest, ClockSteppedBackStillGivesUp) {
  QzExpBackoff b;
  b.StartReq(10, nullptr);
  m_time.nNowMs -= 3600LL * 1000;
  EXPECT_EQ(Sequence(b, 2), (std::vector<int>{4, 8}));
  TavTermErr err;
  CStr sErr("x");
  int nSeconds = -1;
  EXPECT_FALSE(WaitOnce(b, nSeconds, err, sErr));
  EXPECT_STREQ(sErr, "no reply after 12(10)-sec timeout on srv: x");
}

TEST_F(BackoffTest, StopDuringSleepEndsTheWait) {
  RecordingCallbacks cb;
  QzExpBackoff b;
  b.StartReq(-1, &cb);
  b.m_nCurWaitSec = 20;
  int nSecondsSlept = 0;
  m_time.onSecond = [&] {
    if (++nSecondsSlept == 2) cb.cbSetStop(false, "the user quit");
  };
  TavTermErr err;
  CStr sErr("boom");
  int nSeconds = -1;
  EXPECT_FALSE(WaitOnce(b, nSeconds, err, sErr));
  EXPECT_EQ(nSeconds, 2);  // seen before the third second
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_STREQ(sErr, "the user quit");
}

TEST_F(BackoffTest, LogsAtTheFirstSecondAndEveryThirtieth) {
  RecordingCallbacks cb;
  QzExpBackoff b;
  b.StartReq(-1, &cb);
  b.m_nMaxWaitSec = 61;
  b.m_nCurWaitSec = 61;
  EXPECT_EQ(Sequence(b, 1), (std::vector<int>{61}));
  EXPECT_EQ(cb.lines, (std::vector<std::string>{"2 Waiting for 0 + 0 of 61 sec on srv: boom",
                                                "2 Waiting for 0 + 30 of 61 sec on srv: boom",
                                                "2 Waiting for 0 + 60 of 61 sec on srv: boom"}));
  cb.lines.clear();
  EXPECT_EQ(Sequence(b, 1), (std::vector<int>{61}));
  ASSERT_FALSE(cb.lines.empty());
  EXPECT_EQ(cb.lines[0], "2 Waiting for 61 + 0 of 61 sec on srv: boom");
}

TEST_F(BackoffTest, ReasonMayBeTheErrorText) {
  RecordingCallbacks cb;
  QzExpBackoff b;
  b.StartReq(-1, &cb);
  b.m_nCurWaitSec = 1;
  TavTermErr err;
  CStr sErr("reset by peer");
  EXPECT_TRUE(b.Wait("srv", sErr, err, sErr));
  EXPECT_EQ(cb.lines,
            (std::vector<std::string>{"2 Waiting for 0 + 0 of 1 sec on srv: reset by peer"}));
}

TEST_F(BackoffTest, RecoverRestartsTheLimitAndKeepsTheWait) {
  RecordingCallbacks cb;
  QzExpBackoff b;
  b.StartReq(10, &cb);
  b.Recover();
  EXPECT_TRUE(cb.lines.empty());  // no waits yet: nothing to report

  EXPECT_EQ(Sequence(b, 2), (std::vector<int>{4, 8}));
  cb.lines.clear();
  b.Recover();
  EXPECT_EQ(cb.lines,
            (std::vector<std::string>{"2 Recovered the connection, continuing operations"}));
  EXPECT_EQ(b.m_nWaitCount, 0);
  EXPECT_EQ(b.m_tStart.GetTime(), FakeNow());

  // Elapsed was 12 s, beyond the limit; after the recovery the next wait is
  // granted and resumes at the length already reached.
  EXPECT_EQ(Sequence(b, 1), (std::vector<int>{16}));
  cb.lines.clear();
  b.RefreshReq();
  EXPECT_TRUE(cb.lines.empty());  // RefreshReq restarts without the log line
  EXPECT_EQ(b.m_nCurWaitSec, 30);
}

TEST_F(BackoffTest, WithoutCallbacksNeitherLogsNorStops) {
  QzExpBackoff b;
  b.StartReq(-1, nullptr);
  EXPECT_EQ(Sequence(b, 2), (std::vector<int>{4, 8}));
  b.Recover();  // nothing to log to; must not fail
  EXPECT_EQ(b.m_nWaitCount, 0);
}

TEST_F(BackoffTest, StopAlreadyRequestedSleepsNothing) {
  RecordingCallbacks cb;
  cb.cbSetStop(true, "shutting down");
  QzExpBackoff b;
  b.StartReq(-1, &cb);
  TavTermErr err;
  CStr sErr("boom");
  EXPECT_FALSE(b.Wait("srv", "boom", err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_STREQ(sErr, "shutting down");
  EXPECT_TRUE(m_time.sleeps.empty());
}

}  // namespace
