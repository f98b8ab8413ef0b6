// cache-rate-test.cpp: the read-ahead's round-trip meter, its window of
// answers on the way (refusals, the fast start, growth, shrinking, limits)
// and the answer throughput ring; last, a pipeline paced under a test tick
// that wraps.
#include "backends/cache/cache-rate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "portable/sys/tav-tick.h"
#include "testsupport/assert-capture.h"

namespace {

constexpr uint64_t kListing = 65536;   // estimated answer of a listing
constexpr uint64_t kOneBlock = 33792;  // estimated answer of a one-block read
constexpr uint64_t kChunk = 328704;    // estimated answer of a 10-block read
constexpr uint64_t kGiB = 1073741824;
constexpr uint64_t kStart = CRateLimiter::kStartWindow;

CPing Meter(const std::vector<uint64_t>& samples) {
  CPing ping;
  for (uint64_t ms : samples) ping.Ping(ms);
  return ping;
}

// Meters of a given base and average, from the smoothing rule
// average' = (9 × average + sample) / 10: a first sample `nBase`, then
// the one sample that lifts the average to `nAverage`.
CPing Meter(uint64_t nBase, uint64_t nAverage) { return Meter({nBase, 10 * nAverage - 9 * nBase}); }

// Brings the limiter's window to `nWindow` (>= 10,240) through the
// shrinking rule, with nothing left on the way afterwards; that slow answer
// also ends the fast start.
void SetWindow(CRateLimiter& limiter, uint64_t nWindow) {
  const CPing slow = Meter(100, 200);
  const uint64_t nOnTheWay = (nWindow * 100 + 89) / 90;  // 90 % of it is nWindow
  limiter.resetOnTheWay();
  limiter.addOnTheWay(nOnTheWay + 1);
  limiter.answerArrived(1, slow);
  limiter.resetOnTheWay();
  ASSERT_EQ(limiter.window(), nWindow);
}

TEST(CacheRatePing, SmoothedAverageLowestAndBase) {
  struct {
    const char* label;
    std::vector<uint64_t> samples;
    uint64_t average, lowest, base;
  } cases[] = {
      {"first sample sets both", {40}, 40, 40, 40},
      {"lowest is the smoothed value, not the sample", {40, 0}, 36, 36, 36},
      {"a slow sample lifts only the average", {20, 430}, 61, 20, 20},
      {"integer division", {10, 15}, 10, 10, 10},
  };
  for (const auto& c : cases) {
    const CPing ping = Meter(c.samples);
    EXPECT_EQ(ping.average(), c.average) << c.label;
    EXPECT_EQ(ping.lowest(), c.lowest) << c.label;
    EXPECT_EQ(ping.base(), c.base) << c.label;
    EXPECT_FALSE(ping.baselineReady()) << c.label;
  }
  const CPing empty;
  EXPECT_FALSE(empty.hasAverage());
  EXPECT_EQ(empty.base(), kRateNotSet);
  EXPECT_EQ(empty.limitPing(), 0u);
  EXPECT_EQ(empty.increasePing(), 0u);
}

// Three lone round trips in a row above 150 % of the base move the base to
// the smallest of them, before and after the baseline exists; one at or
// below 150 % starts the count again.
TEST(CacheRatePing, LoneRoundTripsFarAboveTheBaseMoveIt) {
  struct {
    const char* label;
    bool baseline;  // 100 samples of 20 ms first, else one
    std::vector<uint64_t> lone;
    bool moved;     // by the last lone round trip
    uint64_t base;  // afterwards
  } cases[] = {
      {"three above 30 ms", false, {52, 50, 55}, true, 50},
      {"the same after the baseline", true, {52, 50, 55}, true, 50},
      {"two are not enough", true, {52, 50}, false, 20},
      {"one at 150 % starts again", true, {52, 50, 30, 52, 50}, false, 20},
      {"and three more move it", true, {52, 30, 60, 61, 62}, true, 60},
      {"at or below 150 %: never", false, {30, 30, 30, 30}, false, 20},
  };
  for (const auto& c : cases) {
    CPing ping;
    for (int i = 0; i < (c.baseline ? CPing::kBaselineSamples : 1); i++) ping.Ping(20);
    ASSERT_EQ(ping.baselineReady(), c.baseline) << c.label;
    bool bMoved = false;
    for (uint64_t ms : c.lone) {
      ping.Ping(ms);
      bMoved = ping.LoneRoundTrip(ms);
    }
    EXPECT_EQ(bMoved, c.moved) << c.label;
    EXPECT_EQ(ping.base(), c.base) << c.label;
  }
  // Round trips below the tick: the base counts as 5 ms, so 8 ms is slow.
  CPing ping;
  ping.Ping(0);
  EXPECT_FALSE(ping.LoneRoundTrip(7));
  EXPECT_FALSE(ping.LoneRoundTrip(8));
  EXPECT_FALSE(ping.LoneRoundTrip(8));
  EXPECT_TRUE(ping.LoneRoundTrip(9));
  EXPECT_EQ(ping.base(), 8u);
}

// A path that moved: the window starts again as on a new path.
TEST(CacheRateLimiter, PathChangedStartsFastAgain) {
  CRateLimiter limiter;
  limiter.addOnTheWay(kChunk);
  limiter.answerArrived(kChunk, Meter(100, 200));  // shrinks to the least
  ASSERT_EQ(limiter.window(), CRateLimiter::kMinWindow);
  ASSERT_FALSE(limiter.fastStart());
  limiter.pathChanged();
  EXPECT_EQ(limiter.window(), kStart);
  EXPECT_TRUE(limiter.fastStart());
  SetWindow(limiter, 5 * kStart);
  limiter.pathChanged();
  EXPECT_EQ(limiter.window(), 5 * kStart) << "a larger window is kept";
}

TEST(CacheRatePing, BaselineIsTheMeanOfTheFirstHundredAndStaysFixed) {
  CPing ping;
  for (uint64_t i = 1; i <= 99; i++) ping.Ping(10 + i);  // 11 .. 109
  EXPECT_FALSE(ping.baselineReady());
  EXPECT_EQ(ping.base(), ping.lowest());
  EXPECT_EQ(ping.base(), 11u);
  ping.Ping(110);
  EXPECT_TRUE(ping.baselineReady());
  EXPECT_EQ(ping.base(), 60u);  // (11 + ... + 110) / 100 = 60.5
  EXPECT_EQ(ping.limitPing(), 90u);
  EXPECT_EQ(ping.increasePing(), 72u);
  for (int i = 0; i < 200; i++) ping.Ping(1);
  EXPECT_EQ(ping.base(), 60u);
  EXPECT_LT(ping.lowest(), 11u);
}

TEST(CacheRateLimiter, ShouldLimitRate) {
  struct {
    const char* label;
    std::vector<uint64_t> samples;  // the meter
    uint64_t onTheWay;
    uint64_t dataSize;
    uint32_t oldestWait;
    bool limit;
  } cases[] = {
      {"no sample: a listing fits the start window", {}, 0, kListing, 0, false},
      {"no sample: so do as many one-block reads as fit (62)",
       {},
       (kStart / kOneBlock - 1) * kOneBlock,
       kOneBlock,
       0,
       false},
      {"no sample: but not one more", {}, kStart / kOneBlock * kOneBlock, kOneBlock, 0, true},
      {"no sample: exactly the window fits", {}, 0, kStart, 0, false},
      {"no sample: one byte more does not", {}, 1, kStart, 0, true},
      {"no sample: the wait plays no part", {}, 0, 100, 100000, false},
      {"base 20: average 61 is above three times", {20, 430}, 0, 100, 0, true},
      {"base 20: average 60 is not", {20, 420}, 0, 100, 0, false},
      {"base 20: average 60, oldest waits 60", {20, 420}, 0, 100, 60, false},
      {"base 20: average 60, oldest waits 61", {20, 420}, 0, 100, 61, true},
      {"base 20: pings fine, the window decides", {20}, kStart - 240, 241, 0, true},
      // Round trips below the tick: the base counts as 5 ms.
      {"base 0: average 15 is near", {0, 150}, 0, 100, 0, false},
      {"base 0: average 16 is not", {0, 160}, 0, 100, 0, true},
      {"base 0: oldest waits 15", {0}, 0, 100, 15, false},
      {"base 0: oldest waits 16", {0}, 0, 100, 16, true},
  };
  for (const auto& c : cases) {
    CRateLimiter limiter;
    limiter.addOnTheWay(c.onTheWay);
    EXPECT_EQ(limiter.shouldLimitRate(c.dataSize, Meter(c.samples), c.oldestWait), c.limit)
        << c.label;
  }
}

TEST(CacheRateLimiter, AlwaysSendsWhenNothingIsInFlight) {
  CRateLimiter limiter;
  const CPing slow = Meter(20, 100);
  limiter.addOnTheWay(kStart);
  EXPECT_TRUE(limiter.shouldLimitRate(kListing, slow, 0));
  EXPECT_TRUE(limiter.wantSend(kListing, slow, 0, 0));
  EXPECT_FALSE(limiter.wantSend(kListing, slow, 0, 1));
  limiter.resetOnTheWay();
  EXPECT_TRUE(limiter.wantSend(100, CPing(), 0, 5));
}

TEST(CacheRateLimiter, AnswerArrivedAdaptsTheWindow) {
  struct {
    const char* label;
    uint64_t base, average;
    uint64_t window;        // before, set through the shrinking rule (past the fast start)
    uint64_t leftOnTheWay;  // after the answer
    uint64_t expected;
  } cases[] = {
      {"above 150 %: 90 % of what is on the way", 100, 151, 10240, 50000, 45000},
      {"above 150 %: never below 10,240", 100, 151, 200000, 10000, 10240},
      {"above 150 %: nothing on the way", 100, 151, 200000, 0, 10240},
      {"above 150 %: may raise a small window", 100, 200, 10240, 1000000, 900000},
      {"below 120 %: grows by 10 %", 100, 119, 10240, 0, 11264},
      {"below 120 %: integer growth", 100, 100, 10241, 0, 11265},
      {"below 120 %: capped at 1 GiB", 100, 119, 1000000000, 0, kGiB},
      {"below 120 %: just below the cap", 100, 119, 976128900, 0, 1073741790},
      {"below 120 %: stays at 1 GiB", 100, 100, kGiB, 0, kGiB},
      {"exactly 120 %: unchanged", 100, 120, 20000, 0, 20000},
      {"between: unchanged", 100, 130, 20000, 5000, 20000},
      {"exactly 150 %: unchanged", 100, 150, 20000, 50000, 20000},
      {"base 0 (below the tick): average 0 grows", 0, 0, 10240, 0, 11264},
      {"base 0: average 5 grows (below 6)", 0, 5, 10240, 0, 11264},
      {"base 0: average 8 shrinks (above 7)", 0, 8, 200000, 50000, 45000},
  };
  for (const auto& c : cases) {
    CRateLimiter limiter;
    SetWindow(limiter, c.window);
    limiter.addOnTheWay(c.leftOnTheWay + 4096);
    limiter.answerArrived(4096, Meter(c.base, c.average));
    EXPECT_EQ(limiter.dataOnTheWay(), static_cast<int64_t>(c.leftOnTheWay)) << c.label;
    EXPECT_EQ(limiter.window(), c.expected) << c.label;
  }
}

TEST(CacheRateLimiter, WithoutSampleOnlyTheBytesOnTheWayChange) {
  CRateLimiter limiter;
  limiter.addOnTheWay(kListing);
  limiter.addOnTheWay(kOneBlock);
  limiter.answerArrived(kListing, CPing());
  EXPECT_EQ(limiter.dataOnTheWay(), static_cast<int64_t>(kOneBlock));
  EXPECT_EQ(limiter.window(), kStart);
  EXPECT_TRUE(limiter.fastStart());
}

// Until the first answer that shrinks the window or fails, a clean answer
// adds its own size when that is more than the 10 %; what ends the start
// ends it for good, and a new connection attempt does not bring it back.
TEST(CacheRateLimiter, FastStartUntilTheFirstShrinkOrFailedAnswer) {
  struct CStep {
    uint64_t average;  // of a base of 100 ms; 0: the answer failed
    uint64_t size;     // the answer's estimate
  };
  struct {
    const char* label;
    std::vector<CStep> steps;
    uint64_t expected;
    bool fastAfter;
  } cases[] = {
      {"a clean 10-block answer adds its size", {{100, kChunk}}, kStart + kChunk, true},
      {"a small answer grows by 10 %", {{119, 4096}}, kStart * 110 / 100, true},
      {"two clean answers add both", {{100, kChunk}, {110, kChunk}}, kStart + 2 * kChunk, true},
      {"120 %: unchanged, the start goes on",
       {{120, kChunk}, {100, kChunk}},
       kStart + kChunk,
       true},
      {"150 %: the same", {{150, kChunk}, {100, kChunk}}, kStart + kChunk, true},
      {"above 150 %: shrinks, and the start is over",
       {{151, kChunk}, {100, kChunk}},
       CRateLimiter::kMinWindow * 110 / 100,
       false},
      {"a failed answer ends it",
       {{0, kChunk}, {100, kChunk}},
       kStart * 110 / 100 * 110 / 100,
       false},
  };
  for (const auto& c : cases) {
    CRateLimiter limiter;
    for (const CStep& step : c.steps) {
      limiter.addOnTheWay(step.size);
      if (step.average == 0) limiter.answerFailed();
      limiter.answerArrived(step.size, Meter(100, step.average == 0 ? 100 : step.average));
    }
    EXPECT_EQ(limiter.window(), c.expected) << c.label;
    EXPECT_EQ(limiter.fastStart(), c.fastAfter) << c.label;
  }
  CRateLimiter limiter;
  limiter.addOnTheWay(kChunk);
  limiter.resetOnTheWay();
  limiter.addOnTheWay(kChunk);
  limiter.answerArrived(kChunk, Meter(100, 100));
  EXPECT_EQ(limiter.window(), kStart + kChunk) << "a new connection keeps the start";
  limiter.answerFailed();
  limiter.resetOnTheWay();
  limiter.addOnTheWay(kChunk);
  limiter.answerArrived(kChunk, Meter(100, 100));
  EXPECT_EQ(limiter.window(), (kStart + kChunk) * 110 / 100) << "nor brings it back";
  // Even the fast start stops at 1 GiB.
  CRateLimiter big;
  for (int i = 0; i < 2000 && big.window() < kGiB; i++) {
    big.addOnTheWay(kGiB / 2);
    big.answerArrived(kGiB / 2, Meter(100, 100));
  }
  EXPECT_EQ(big.window(), kGiB);
}

// Answers that were on the way together open the window during the fast
// start to twice what their rate brings in one base round trip; answers
// that were not, a start that has ended, or unclean answers open nothing,
// and the window never goes past 1 GiB.
TEST(CacheRateLimiter, TheStartOpensToTheRateOfAnswersOnTheWayTogether) {
  struct CAnswer {
    uint32_t sent, arrived;  // ticks, relative to the case's first tick
  };
  // Three 10-block answers doubling the start window, as the rule without
  // their ticks gives them.
  const uint64_t nDoubled = kStart + 3 * kChunk;
  // Two answers behind the first, over 6 ticks (+1 for the tick's
  // resolution), at a base of 50 ms: 2 × 657,408 / 7 × 50.
  const uint64_t nOpened = 2 * (2 * kChunk) / 7 * 50;
  ASSERT_GT(nOpened, nDoubled);
  struct {
    const char* label;
    uint32_t firstTick;
    uint64_t average;  // of a base of 50 ms
    bool failedFirst;  // an answer failed before the train
    uint64_t size;
    std::vector<CAnswer> answers;
    uint64_t expected;
    bool fastAfter;
  } cases[] = {
      {"sent together, they open the window",
       0,
       50,
       false,
       kChunk,
       {{0, 50}, {0, 53}, {0, 56}},
       nOpened,
       true},
      {"the same across the tick's wrap",
       0xFFFFFFD0u,
       50,
       false,
       kChunk,
       {{0, 50}, {0, 53}, {0, 56}},
       nOpened,
       true},
      {"each sent once the one ahead had arrived: nothing to measure",
       0,
       50,
       false,
       kChunk,
       {{0, 50}, {50, 100}, {100, 150}},
       nDoubled,
       true},
      {"sent in the tick the one ahead arrived in: not counted",
       0,
       50,
       false,
       kChunk,
       {{0, 50}, {50, 53}, {53, 56}},
       nDoubled,
       true},
      {"a slow path spaces them out: no more than the doubling",
       0,
       50,
       false,
       kChunk,
       {{0, 50}, {0, 150}, {0, 250}},
       nDoubled,
       true},
      {"after a failed answer the start is over",
       0,
       50,
       true,
       kChunk,
       {{0, 50}, {0, 53}, {0, 56}},
       kStart * 110 / 100 * 110 / 100 * 110 / 100 * 110 / 100,
       false},
      {"answers at 120 % of the base open nothing",
       0,
       60,
       false,
       kChunk,
       {{0, 50}, {0, 53}, {0, 56}},
       kStart,
       true},
      {"never past 1 GiB", 0, 50, false, kGiB / 2, {{0, 1000}, {0, 1000}, {0, 1000}}, kGiB, true},
  };
  for (const auto& c : cases) {
    CRateLimiter limiter;
    const CPing ping = Meter(50, c.average);
    if (c.failedFirst) {
      limiter.addOnTheWay(c.size);
      limiter.answerFailed();
      limiter.answerArrived(c.size, ping, c.firstTick, c.firstTick + 40);
    }
    for (const CAnswer& a : c.answers) {
      limiter.addOnTheWay(c.size);
      limiter.answerArrived(c.size, ping, c.firstTick + a.sent, c.firstTick + a.arrived);
      EXPECT_LE(limiter.window(), kGiB) << c.label;
    }
    EXPECT_EQ(limiter.window(), c.expected) << c.label;
    EXPECT_EQ(limiter.fastStart(), c.fastAfter) << c.label;
    EXPECT_EQ(limiter.dataOnTheWay(), 0) << c.label;
  }
  // A new connection starts a new train: its first answer measures
  // nothing, whatever was sent before.
  CRateLimiter limiter;
  const CPing ping = Meter({50});
  limiter.addOnTheWay(kChunk);
  limiter.answerArrived(kChunk, ping, 0, 50);
  limiter.resetOnTheWay();
  limiter.addOnTheWay(kChunk);
  limiter.answerArrived(kChunk, ping, 0, 53);
  EXPECT_EQ(limiter.window(), kStart + 2 * kChunk);
  // A shrink ends the start: a train after it opens nothing.
  limiter.addOnTheWay(kChunk);
  limiter.answerArrived(kChunk, Meter(50, 76), 60, 140);
  EXPECT_FALSE(limiter.fastStart());
  const uint64_t nShrunk = limiter.window();
  EXPECT_EQ(nShrunk, CRateLimiter::kMinWindow);
  for (uint32_t t : {141u, 142u, 143u}) {
    limiter.addOnTheWay(kChunk);
    limiter.answerArrived(kChunk, ping, 100, t);
  }
  EXPECT_EQ(limiter.window(), nShrunk * 110 / 100 * 110 / 100 * 110 / 100);
}

TEST(CacheRateLimiter, GrowthStopsAtOneGiB) {
  CRateLimiter limiter;
  const CPing steady = Meter({20});
  uint64_t nPrev = limiter.window();
  int nAnswers = 0;
  for (; nAnswers < 1000 && limiter.window() < kGiB; nAnswers++) {
    limiter.addOnTheWay(kOneBlock);
    limiter.answerArrived(kOneBlock, steady);
    ASSERT_GT(limiter.window(), nPrev) << "answer " << nAnswers;
    ASSERT_LE(limiter.window(), kGiB) << "answer " << nAnswers;
    nPrev = limiter.window();
  }
  EXPECT_EQ(limiter.window(), kGiB);
  limiter.addOnTheWay(kOneBlock);
  limiter.answerArrived(kOneBlock, steady);
  EXPECT_EQ(limiter.window(), kGiB);
}

TEST(CacheRateLimiter, MisuseIsReportedAndLeavesNothingOnTheWay) {
  zemo::test::CAssertCapture capture;
  CRateLimiter limiter;
  limiter.shouldLimitRate(0, CPing(), 0);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"dataSize > 0"});
  capture.Clear();
  limiter.answerArrived(0, CPing());
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"dataSize > 0"});
  capture.Clear();
  // An answer that was never counted must not open the window for later
  // requests.
  limiter.addOnTheWay(100);
  limiter.answerArrived(kOneBlock, CPing());
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"m_dataOnTheWay >= 0"});
  EXPECT_EQ(limiter.dataOnTheWay(), 0);
  EXPECT_TRUE(limiter.shouldLimitRate(kStart + 1, CPing(), 0));
}

TEST(CacheRateRate, RingOfTwentySeconds) {
  struct CStep {
    uint32_t second;
    uint64_t bytes;
    uint64_t rate;
  };
  struct {
    const char* label;
    std::vector<CStep> steps;
  } cases[] = {
      {"one second spans no time", {{100, 5000, 0}, {100, 7000, 0}}},
      {"two seconds", {{100, 1000, 0}, {101, 1000, 2000000}}},
      {"same second again adds", {{100, 1000, 0}, {102, 1000, 1000000}, {102, 2000, 2000000}}},
      {"gaps count as time", {{10, 3000, 0}, {13, 3000, 2000000}}},
  };
  for (const auto& c : cases) {
    CRate rate;
    for (size_t i = 0; i < c.steps.size(); i++) {
      EXPECT_EQ(rate.calculateRate(c.steps[i].second, c.steps[i].bytes), c.steps[i].rate)
          << c.label << ", step " << i;
    }
  }
}

TEST(CacheRateRate, TheTwentyFirstSecondPushesTheFirstOut) {
  CRate rate;
  EXPECT_EQ(rate.calculateRate(1, 1000000), 0u);
  for (uint32_t s = 2; s <= 20; s++) rate.calculateRate(s, 100);
  // Seconds 1 to 20 in the ring.
  EXPECT_EQ(rate.calculateRate(20, 0), (1000000u + 19 * 100) * 1000 / 19);
  // Second 21 replaces second 1: seconds 2 to 21 remain.
  EXPECT_EQ(rate.calculateRate(21, 100), 20u * 100 * 1000 / 19);
  // And the ring keeps turning: second 22 replaces second 2.
  EXPECT_EQ(rate.calculateRate(22, 100), 20u * 100 * 1000 / 19);
}

// A pipeline as the read-ahead worker runs it: send while the limiter
// lets it, take the oldest answer when its round trip has passed, with
// ages measured from the millisecond tick, which here starts just before
// its 32-bit wrap.
uint32_t g_nTick = 0;
uint32_t TestTick() { return g_nTick; }

class CacheRatePipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nTick = 0xFFFFFF00u;
    TavSetTickSource(TestTick);
  }
  void TearDown() override { TavSetTickSource(nullptr); }

  // Runs `nAnswers` answers, each `nRoundTrip` ms after its request was
  // sent, and never sooner than `m_nSpacing` ms after the answer ahead of
  // it (the path carries one answer at a time), with at most the conveyor's
  // depth of requests in flight; returns the most requests in flight at
  // once.
  uint64_t Run(int nAnswers, uint32_t nRoundTrip) {
    uint64_t nMost = 0;
    for (int i = 0; i < nAnswers; i++) {
      for (;;) {
        const uint32_t nAge =
            m_sent.empty() ? 0 : TavTickDiff(m_sent.front(), getTickCountInMilliSec());
        if (m_sent.size() >= kConveyorDepth) break;
        if (!m_limiter.wantSend(m_nAnswer, m_ping, nAge, m_sent.size())) break;
        m_limiter.addOnTheWay(m_nAnswer);
        m_alone.push_back(m_sent.empty());
        m_sent.push_back(getTickCountInMilliSec());
      }
      if (m_sent.size() > nMost) nMost = m_sent.size();
      uint32_t nDue = m_sent.front() + nRoundTrip;
      if (m_bArrived && TavTickDiff(nDue, m_lastArrival + m_nSpacing) < 0x80000000u)
        nDue = m_lastArrival + m_nSpacing;
      if (TavTickDiff(getTickCountInMilliSec(), nDue) < 0x80000000u) g_nTick = nDue;
      m_bArrived = true;
      m_lastArrival = getTickCountInMilliSec();
      m_limiter.answerArrived(m_nAnswer, m_ping, m_sent.front(), getTickCountInMilliSec());
      const uint32_t nRoundTrip = TavTickDiff(m_sent.front(), getTickCountInMilliSec());
      m_ping.Ping(nRoundTrip);
      if (m_bFollowPath && m_alone.front() && m_ping.LoneRoundTrip(nRoundTrip))
        m_limiter.pathChanged();
      m_sent.pop_front();
      m_alone.pop_front();
    }
    return nMost;
  }

  static constexpr size_t kConveyorDepth = 10;  // the worker's requests in flight at most
  uint64_t m_nAnswer = kOneBlock;               // every request's estimated answer
  uint32_t m_nSpacing = 1;                      // ms the path takes for one answer
  bool m_bArrived = false;
  uint32_t m_lastArrival = 0;  // tick of the last answer
  bool m_bFollowPath = false;  // lone round trips may move the base, as the worker's do
  std::deque<bool> m_alone;    // per request in flight: sent while none was
  CPing m_ping;
  CRateLimiter m_limiter;
  std::deque<uint32_t> m_sent;  // send ticks of the requests in flight, oldest first
};

TEST_F(CacheRatePipeline, OpensUpOnASteadyLinkAndFallsBackWhenItSlows) {
  // Steady 20 ms, 10-block reads: the start window's worth goes first, then
  // the window opens, answer by answer, while the tick wraps (32 ms after
  // the start).
  m_nAnswer = kChunk;
  g_nTick = 0xFFFFFFE0u;
  EXPECT_EQ(Run(1, 20), kStart / kChunk);
  uint64_t nMostSteady = 0;
  for (int i = 0; i < 60 && (nMostSteady < 10 || getTickCountInMilliSec() >= 0xFFFFFFE0u); i++)
    nMostSteady = std::max(nMostSteady, Run(1, 20));
  EXPECT_LT(getTickCountInMilliSec(), 0x1000u) << "the tick wrapped";
  EXPECT_EQ(m_ping.base(), 20u);
  EXPECT_GT(m_limiter.window(), 400000u);
  EXPECT_GE(nMostSteady, 10u);
  // Ten times slower: the average soon exceeds three times the base, the
  // requests in flight drain, and from then on one goes at a time.
  Run(15, 200);
  EXPECT_GT(m_ping.average(), 3 * m_ping.base());
  for (int i = 0; i < 60 && m_sent.size() > 1; i++) Run(1, 200);
  EXPECT_EQ(Run(10, 200), 1u);
  EXPECT_EQ(m_limiter.window(), CRateLimiter::kMinWindow);
  EXPECT_FALSE(m_ping.baselineReady());
}

// The fast start's point: the conveyor full of 1 MiB wire requests (what
// a distant server is sent) within four round trips of a steady 20 ms link
// that carries one such answer in 3 ms: the first two answers that were
// on the way together show the rate, and the window opens to it (doubling
// alone took more than five round trips; growing by 10 % per answer from
// 10,240 bytes, dozens); and still one at a time once the link has slowed
// tenfold.
TEST_F(CacheRatePipeline, FillsTheConveyorWithinFourRoundTrips) {
  m_nAnswer = 32 * 32768 + 1024;
  m_nSpacing = 3;
  const uint32_t nStart = getTickCountInMilliSec();
  uint64_t nMost = 0;
  int nAnswers = 0;
  while (nMost < kConveyorDepth && nAnswers < 200) {
    nMost = std::max(nMost, Run(1, 20));
    nAnswers++;
  }
  EXPECT_GE(nMost, kConveyorDepth);
  EXPECT_LE(TavTickDiff(nStart, getTickCountInMilliSec()), 4u * 20) << nAnswers << " answers";
  EXPECT_TRUE(m_limiter.fastStart());
  Run(40, 200);
  EXPECT_FALSE(m_limiter.fastStart());
  EXPECT_EQ(Run(10, 200), 1u);
}

// A link slower than the start assumed (a 10-block answer every 40 ms
// behind a 20 ms round trip): the answers come spaced out, so their rate
// opens nothing, the round trips grow, and the first answer above 150 %
// of the base shrinks the window and ends the start.
TEST_F(CacheRatePipeline, OnASlowLinkTheStartOpensNothingAndBacksOff) {
  m_nAnswer = kChunk;
  m_nSpacing = 40;
  uint64_t nWidest = m_limiter.window();
  int nAnswers = 0;
  for (; nAnswers < 20 && m_limiter.fastStart(); nAnswers++) {
    Run(1, 20);
    nWidest = std::max(nWidest, m_limiter.window());
  }
  EXPECT_FALSE(m_limiter.fastStart());
  EXPECT_LE(nAnswers, 4);
  EXPECT_LE(nWidest, kStart + kChunk) << "only the first, clean answer grew it";
  EXPECT_LT(m_limiter.window(), kStart);
}

// The path itself becomes 2.5 times slower for good (another route): with
// the base fixed the worker would send one request at a time from then on;
// following the path, it fills the conveyor again within a few round trips.
TEST_F(CacheRatePipeline, AfterThePathSlowedForGoodTheConveyorFillsAgain) {
  m_nAnswer = kChunk;
  m_bFollowPath = true;
  Run(200, 20);
  ASSERT_TRUE(m_ping.baselineReady());
  ASSERT_EQ(m_ping.base(), 20u);
  // The first answers at 50 ms shrink the window and drain the requests
  // on the way until one goes at a time; lone round trips follow.
  for (int i = 0; i < 100000 && m_sent.size() > 1; i++) Run(1, 50);
  ASSERT_EQ(m_sent.size(), 1u);
  const uint32_t nSlowed = getTickCountInMilliSec();
  uint64_t nMost = 0;
  for (int i = 0; i < 200 && nMost < 10; i++) nMost = std::max(nMost, Run(1, 50));
  EXPECT_GE(nMost, 10u);
  EXPECT_EQ(m_ping.base(), 50u);
  EXPECT_LE(TavTickDiff(nSlowed, getTickCountInMilliSec()), 10u * 50);
}

}  // namespace
