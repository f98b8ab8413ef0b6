// counters-rates-test.cpp: windows and averages of the rate counters on an
// injected clock.
#include <gtest/gtest.h>

#include <atomic>

#include "portable/http/tav-counters-rates.h"

namespace {

std::atomic<int64_t> g_nNow{1000000};
int64_t Now() { return g_nNow.load(); }

class CountersRatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nNow = 1000000;
    TavSetCurrentTimeSource(&Now);
  }
  void TearDown() override { TavSetCurrentTimeSource(nullptr); }
};

TEST_F(CountersRatesTest, WindowsAndAverages) {
  // Each step: advance the clock, add (or only read), then the count and
  // average of counter 1 that must follow.
  const struct {
    const char* pszLabel;
    int64_t nAdvance;
    int32_t nAdd;       // -100: no increment, only a read
    int32_t nCount;
    float fAverage;
  } kSteps[] = {
      {"two in one second add up", 0, 3, 3, 0.0f},
      {"same second", 0, 4, 7, 0.0f},
      {"negative counts as 0", 0, -5, 7, 0.0f},
      {"after 10 s the rate is 7/10", 10, 2, 2, 0.7f / 30.0f},
      {"a window of rate 30", 0, 28, 30, 0.7f / 30.0f},
      {"closes with rate 30", 1, -100, 0, (0.7f / 30.0f * 29.0f + 30.0f) / 30.0f},
  };
  CountersRates rates;
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.pszLabel);
    g_nNow += s.nAdvance;
    if (s.nAdd != -100) {
      EXPECT_EQ(rates.IncCounter(1, s.nAdd), s.nCount);
    }
    EXPECT_EQ(rates.GetCountPerSec(1), s.nCount);
    EXPECT_FLOAT_EQ(rates.GetAverageCountPerSec(1), s.fAverage);
  }
}

TEST_F(CountersRatesTest, ThirtyPerSecondFromZeroGivesOne) {
  CountersRates rates;
  rates.IncCounter(5, 30);
  g_nNow += 1;
  rates.UpdateStats();
  EXPECT_FLOAT_EQ(rates.GetAverageCountPerSec(5), 1.0f);
  EXPECT_EQ(rates.GetCountPerSec(5), 0);
}

TEST_F(CountersRatesTest, UnknownIdsAndInit) {
  CountersRates rates;
  EXPECT_EQ(rates.IncCounter(2, -1), 0);  // created with count 0
  EXPECT_EQ(rates.GetCountPerSec(9), 0);
  EXPECT_EQ(rates.GetAverageCountPerSec(9), 0.0f);
  rates.IncCounter(3, 60);
  g_nNow += 2;
  EXPECT_FLOAT_EQ(rates.GetAverageCountPerSec(3), 1.0f);
  rates.Init();
  EXPECT_EQ(rates.GetAverageCountPerSec(3), 0.0f);
  EXPECT_EQ(rates.IncCounter(3, 1), 1);
}

}  // namespace
