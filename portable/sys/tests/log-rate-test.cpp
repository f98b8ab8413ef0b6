// The bound on the log lines of one kind of event: a number of lines per
// interval, then a count of the rest with the first line of a later
// interval. The clock is the test's.
#include "portable/sys/tav-log-rate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CStr = TAV::CStringT<char>;

int64_t s_nNow = 0;
int64_t FakeNow() { return s_nNow; }

class LogRateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_nNow = 5000;
    TavSetLogRateClock(FakeNow);
  }
  void TearDown() override { TavSetLogRateClock(nullptr); }
  // `n` lines offered now; how many were let through. `sCount` is the
  // count that came with the first one.
  static int Offer(CTavLogRate& rate, int n, std::string& sCount) {
    int nThrough = 0;
    sCount.clear();
    for (int i = 0; i < n; ++i) {
      CStr s;
      if (rate.Admit(s)) ++nThrough;
      if (i == 0) sCount = s.GetRawString();
      EXPECT_TRUE(i == 0 || s.IsEmpty()) << "a count with line " << i;
    }
    return nThrough;
  }
};

TEST_F(LogRateTest, ManyLinesInOneIntervalGiveABoundedNumberAndACount) {
  CTavLogRate rate("Refused logins", 5, 60);
  std::string sCount;
  EXPECT_EQ(Offer(rate, 1000, sCount), 5);
  EXPECT_EQ(sCount, "");
  s_nNow += 59;  // still the same interval
  EXPECT_EQ(Offer(rate, 10, sCount), 0);
  s_nNow += 1;  // the next one: its first line brings the count
  EXPECT_EQ(Offer(rate, 7, sCount), 5);
  EXPECT_EQ(sCount, "Refused logins: 1005 more lines not logged in 60 seconds");
  s_nNow += 600;
  EXPECT_EQ(Offer(rate, 3, sCount), 3);
  EXPECT_EQ(sCount, "Refused logins: 2 more lines not logged in 60 seconds");
  s_nNow += 60;  // nothing was left out: no count
  EXPECT_EQ(Offer(rate, 1, sCount), 1);
  EXPECT_EQ(sCount, "");
}

TEST_F(LogRateTest, AClockSetBackStartsANewInterval) {
  CTavLogRate rate("Lines", 2, 60);
  std::string sCount;
  EXPECT_EQ(Offer(rate, 4, sCount), 2);
  s_nNow -= 10;
  EXPECT_EQ(Offer(rate, 1, sCount), 1);
  EXPECT_EQ(sCount, "Lines: 2 more lines not logged in 60 seconds");
}

}  // namespace
