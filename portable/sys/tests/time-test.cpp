// Tests of time values, spans and their texts.
//
// Every test that breaks a time down sets its own TZ (POSIX rule strings,
// so no zone database is needed) and the fixture restores the caller's.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <string>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "testsupport/env-scope.h"

namespace {

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr int64_t kLastBreakable = 4294944000LL;  // 2106-02-07 00:00:00 UTC
constexpr int64_t k20240315 = 1710493953;         // 2024-03-15 09:12:33 UTC

std::string U8(const TAV::CStringT<char16_t>& s) { return GfUnicodeToUtf8(s).GetRawString(); }

class TimeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    m_env.Restore();
    tzset();
  }
  static void UseTz(const char* pszTz) {
    setenv("TZ", pszTz, 1);
    tzset();
  }

 private:
  zemo::test::CEnvVarScope m_env{{"TZ"}};
};

TEST_F(TimeTest, SpansAndArithmetic) {
  CTimeSpan span(1, 2, 3, 4);
  EXPECT_EQ(span.GetTotalSeconds(), 86400 + 7200 + 180 + 4);
  CTime t(1000);
  EXPECT_EQ((t + CTimeSpan(5)).GetTime(), 1005);
  t -= CTimeSpan(1000);
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ((CTime(10) - CTime(25)).GetTimeSpan(), -15);
  EXPECT_LT(CTime(1), CTime(2));
  t = 42;
  EXPECT_EQ(t.GetTime(), 42);
  EXPECT_TRUE(CTimeSpan(5) >= CTimeSpan(5));
  EXPECT_FALSE(CTimeSpan(-6) >= CTimeSpan(-5));
}

TEST_F(TimeTest, RangeAndLocalFormatting) {
  UseTz("UTC");
  TAV::CStringT<char> sMsg;
  EXPECT_TRUE(QzIsTime64InRange(kLastBreakable, sMsg));
  EXPECT_TRUE(QzIsTime64InRange(-1, sMsg)) << "no lower bound";
  EXPECT_FALSE(QzIsTime64InRange(kLastBreakable + 1, sMsg));
  EXPECT_STREQ(sMsg, "time is out of range [1980-2106]: ffffa501");
  CTime t(k20240315);
  struct tm tmLocal;
  ASSERT_NE(t.GetLocalTm(&tmLocal), nullptr);
  EXPECT_EQ(tmLocal.tm_mday, 15);
  EXPECT_EQ(CTime(kLastBreakable + 1).GetLocalTm(&tmLocal), nullptr);
  EXPECT_EQ(t.GetLocalTm(nullptr), nullptr);
  EXPECT_TRUE(t.FormatLocal(u"%Y%m%d") == u"20240315");
  EXPECT_STREQ(CTimeToStrLocalShortA(t), "240315-091233");
  EXPECT_TRUE(t.FormatLocal(nullptr).IsEmpty());
}

// The 2038 (signed 32-bit) and 2106 (unsigned 32-bit) edges, in a zone
// east of UTC so that local and UTC breakdowns differ.
TEST_F(TimeTest, BoundsOf2038And2106) {
  UseTz("JST-9");
  struct {
    int64_t nTime;
    const char* pszGmt;
    const char* pszLocal;
  } const kConvertible[] = {
      {2147483647LL, "2038-01-19 03:14:07", "2038-01-19 12:14:07"},
      {2147483648LL, "2038-01-19 03:14:08", "2038-01-19 12:14:08"},
      {kLastBreakable, "2106-02-07 00:00:00", "2106-02-07 09:00:00"},
  };
  for (const auto& c : kConvertible) {
    EXPECT_STREQ(CTime(c.nTime).FormatGmtA("%Y-%m-%d %H:%M:%S"), c.pszGmt) << c.nTime;
    EXPECT_STREQ(CTimeToStrLocalA(c.nTime), c.pszLocal) << c.nTime;
    EXPECT_EQ(U8(CTimeToStrLocal(c.nTime)), c.pszLocal) << c.nTime;
  }

  const CTime tPast(kLastBreakable + 1);
  struct tm tmv;
  EXPECT_EQ(tPast.GetGmtTm(&tmv), nullptr);
  EXPECT_EQ(tPast.GetLocalYear(), 0);
  EXPECT_EQ(tPast.GetLocalMonth(), 0);
  EXPECT_EQ(tPast.GetLocalDay(), 0);
  EXPECT_EQ(tPast.GetLocalDayOfWeek(), -1);
  EXPECT_EQ(tPast.GetLocalHour(), -1);
  EXPECT_EQ(tPast.GetLocalMinute(), -1);
  EXPECT_EQ(tPast.GetLocalSecond(), -1);
  EXPECT_TRUE(tPast.FormatLocalA("%Y").IsEmpty());
  EXPECT_TRUE(tPast.FormatGmt(u"%Y").IsEmpty());
  EXPECT_STREQ(CTimeToStrGeneralA(tPast, "%Y", true), "(bad-time-1)");
  EXPECT_STREQ(CTimeToStrGeneralA(tPast, "%Y", false), "(bad-time-1)");
  EXPECT_TRUE(TavIsTimeBad(tPast));
}

TEST_F(TimeTest, GeneralTextsAndPlaceholders) {
  UseTz(kCentralEurope);
  const std::string s130(130, 'x');
  const std::string s127(127, 'x');
  const std::string s600(600, 'x');
  struct {
    const char* pszLabel;
    int64_t nTime;
    const char* pszFormat;  // null: no pattern
    bool bLocal;
    std::string sExpected;
  } const kCases[] = {
      {"null time", 0, "%Y", true, "(null-time)"},
      {"null time in UTC", 0, "%Y", false, "(null-time)"},
      {"past 2106", kLastBreakable + 1, "%Y", true, "(bad-time-1)"},
      {"empty pattern", k20240315, "", true, "(bad-time-2)"},
      {"null pattern", k20240315, nullptr, true, "(bad-time-2)"},
      {"local", k20240315, "%H:%M", true, "10:12"},
      {"utc", k20240315, "%H:%M", false, "09:12"},
      {"127 units fit", k20240315, s127.c_str(), true, s127},
      {"more than 512 bytes", k20240315, s600.c_str(), true, "(bad-time-2)"},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(CTimeToStrGeneralA(c.nTime, c.pszFormat, c.bLocal), c.sExpected.c_str())
        << c.pszLabel;
    const TAV::CStringT<char16_t> sPattern =
        c.pszFormat ? GfUtf8ToUnicode(c.pszFormat) : TAV::CStringT<char16_t>();
    EXPECT_EQ(
        U8(CTimeToStrGeneral(c.nTime, c.pszFormat ? sPattern.GetRawString() : nullptr, c.bLocal)),
        c.sExpected)
        << c.pszLabel;
  }
  // Past 127 bytes the 8-bit form fails, the UTF-16 form cuts.
  EXPECT_STREQ(CTimeToStrGeneralA(k20240315, s130.c_str(), true), "(bad-time-2)");
  EXPECT_TRUE(CTime(k20240315).FormatLocalA(s130.c_str()).IsEmpty());
  const TAV::CStringT<char16_t> s130W = GfUtf8ToUnicode(s130.c_str());
  EXPECT_EQ(U8(CTimeToStrGeneral(k20240315, s130W, true)), s127);
  EXPECT_EQ(U8(CTime(k20240315).FormatLocal(s130W)), s127);

  EXPECT_EQ(U8(CTimeToStrLocal(CTime())), "(null-time)");
  EXPECT_STREQ(CTimeToStrLocalA(CTime()), "(null-time)");
  EXPECT_TRUE(CTimeToStrLocalFmtd(CTime()).IsEmpty());
  EXPECT_TRUE(CTimeToStrLocalFmtdA(CTime()).IsEmpty());
  EXPECT_STREQ(CTimeToStrLocalFmtdA(k20240315), "2024-03-15 10:12:33");
}

TEST_F(TimeTest, LocalParts) {
  UseTz(kCentralEurope);
  const CTime t(k20240315);  // Friday 10:12:33 local
  EXPECT_EQ(t.GetLocalYear(), 2024);
  EXPECT_EQ(t.GetLocalMonth(), 3);
  EXPECT_EQ(t.GetLocalDay(), 15);
  EXPECT_EQ(t.GetLocalDayOfWeek(), 5);
  EXPECT_EQ(t.GetLocalHour(), 10);
  EXPECT_EQ(t.GetLocalMinute(), 12);
  EXPECT_EQ(t.GetLocalSecond(), 33);
}

TEST_F(TimeTest, TimesFrom2076AreBad) {
  UseTz(kCentralEurope);
  const CTime t2076(false, 2076, 1, 1, 0, 0, 0, -1);
  EXPECT_TRUE(TavIsTimeBad(t2076));
  EXPECT_FALSE(TavIsTimeBad(t2076 - CTimeSpan(1)));
  // The year counts in local time: 2075-12-31 23:30 UTC is 2076 here.
  EXPECT_TRUE(TavIsTimeBad(CTime(true, 2075, 12, 31, 23, 30, 0, 0)));
}

TEST_F(TimeTest, CalendarFields) {
  UseTz(kCentralEurope);
  struct {
    const char* pszLabel;
    bool bUtc;
    int y, mo, d, h, mi, s, dst;
    const char* pszUtc;  // the result as UTC text
  } const kCases[] = {
      {"utc", true, 2024, 3, 15, 9, 12, 33, 0, "2024-03-15 09:12:33"},
      {"local winter", false, 2024, 3, 15, 10, 12, 33, -1, "2024-03-15 09:12:33"},
      {"local summer", false, 2024, 7, 1, 12, 0, 0, -1, "2024-07-01 10:00:00"},
      {"summer taken as standard", false, 2024, 7, 1, 12, 0, 0, 0, "2024-07-01 11:00:00"},
      {"29 February 2023", true, 2023, 2, 29, 0, 0, 0, 0, "2023-03-01 00:00:00"},
      {"month 13", true, 2023, 13, 1, 0, 0, 0, 0, "2024-01-01 00:00:00"},
      {"day 0", true, 2024, 3, 0, 0, 0, 0, 0, "2024-02-29 00:00:00"},
      {"one second after the epoch", true, 1970, 1, 1, 0, 0, 1, 0, "1970-01-01 00:00:01"},
  };
  for (const auto& c : kCases) {
    const CTime t(c.bUtc, c.y, c.mo, c.d, c.h, c.mi, c.s, c.dst);
    EXPECT_STREQ(t.FormatGmtA("%Y-%m-%d %H:%M:%S"), c.pszUtc) << c.pszLabel;
  }
  // Local 2023-02-29 is local 2023-03-01, not a failure.
  EXPECT_STREQ(CTimeToStrLocalA(CTime(false, 2023, 2, 29, 8, 0, 0, -1)), "2023-03-01 08:00:00");

  struct {
    const char* pszLabel;
    int y, mo, d, h, mi, s;
  } const kInvalid[] = {
      {"the instant -1", 1969, 12, 31, 23, 59, 59},
      {"year underflows", INT_MIN, 1, 1, 0, 0, 0},
      {"month underflows", 2024, INT_MIN, 1, 0, 0, 0},
  };
  for (const auto& c : kInvalid) {
    EXPECT_THROW(CTime(true, c.y, c.mo, c.d, c.h, c.mi, c.s, 0), TAV::CTavInvalidArgException)
        << c.pszLabel;
  }
}

TEST_F(TimeTest, NextMonth) {
  UseTz(kCentralEurope);
  struct {
    const char* pszLabel;
    int y, mo, d, h;
    const char* pszExpected;  // local
  } const kCases[] = {
      {"over the year end", 2024, 12, 15, 10, "2025-01-15 10:00:00"},
      {"31 January", 2023, 1, 31, 10, "2023-03-03 10:00:00"},
      {"31 January, leap year", 2024, 1, 31, 10, "2024-03-02 10:00:00"},
      {"into summer time", 2024, 3, 15, 12, "2024-04-15 12:00:00"},
      {"into winter time", 2024, 10, 15, 12, "2024-11-15 12:00:00"},
  };
  for (const auto& c : kCases) {
    const CTime t(false, c.y, c.mo, c.d, c.h, 0, 0, -1);
    EXPECT_STREQ(CTimeToStrLocalA(CTimeNextMonth(t)), c.pszExpected) << c.pszLabel;
  }
  EXPECT_TRUE(CTimeNextMonth(kLastBreakable + 1).IsNull());
}

TEST_F(TimeTest, SpanParts) {
  struct {
    int64_t nSpan;
    int64_t nDays, nTotalHours, nTotalMinutes;
    int nHours, nMinutes, nSeconds;
  } const kCases[] = {
      {90061, 1, 25, 1501, 1, 1, 1},
      {-90, 0, 0, -1, 0, -1, -30},
      {-90061, -1, -25, -1501, -1, -1, -1},
      {0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : kCases) {
    const CTimeSpan s(c.nSpan);
    EXPECT_EQ(s.GetDays(), c.nDays) << c.nSpan;
    EXPECT_EQ(s.GetTotalHours(), c.nTotalHours) << c.nSpan;
    EXPECT_EQ(s.GetTotalMinutes(), c.nTotalMinutes) << c.nSpan;
    EXPECT_EQ(s.GetHours(), c.nHours) << c.nSpan;
    EXPECT_EQ(s.GetMinutes(), c.nMinutes) << c.nSpan;
    EXPECT_EQ(s.GetSeconds(), c.nSeconds) << c.nSpan;
  }
}

TEST_F(TimeTest, SpanFormat) {
  struct {
    int64_t nSpan;
    const char16_t* pszFormat;
    const char* pszExpected;
  } const kCases[] = {
      {90061, u"%D %H:%M:%S", "1 01:01:01"},
      {90061, u"%#D %#H:%#M:%#S", "1 1:1:1"},
      {90061, u"%#H", "1"},
      {90061, u"%x", ""},
      {90061, u"%#x|", "|"},
      {90061, u"%%", "%"},
      {90061, u"%#%", "%"},
      {90061, u"100%", "100"},
      {90061, u"100%#", "100"},
      {90061, u"D H M S", "D H M S"},
      {-90, u"%M:%S", "-1:-30"},
      {50 * 86400 + 3 * 3600, u"%D days %H hours", "50 days 03 hours"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(U8(CTimeSpan(c.nSpan).Format(c.pszFormat)), c.pszExpected)
        << U8(TAV::CStringT<char16_t>(c.pszFormat));
  }
  EXPECT_THROW(CTimeSpan(1).Format(nullptr), TAV::CTavInvalidArgException);
}

TEST_F(TimeTest, DurationTexts) {
  struct {
    int64_t nSpan;
    const char* pszExpected;
  } const kCases[] = {
      {0, "0 sec"},          {59, "59 sec"},
      {61, "01:01"},         {3599, "59:59"},
      {3600, "01:00:00"},    {4 * 86400 - 1, "95:59:59"},
      {4 * 86400, "4 days"}, {400 * 86400 + 5, "400 days"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(U8(TavFormatTimeSpan(c.nSpan)), c.pszExpected) << c.nSpan;
    EXPECT_STREQ(TavFormatTimeSpanA(c.nSpan), c.pszExpected) << c.nSpan;
  }
}

TEST_F(TimeTest, IntervalAndSpeedTexts) {
  struct {
    uint32_t nStart, nEnd;
    const char* pszExpected;
  } const kIntervals[] = {
      {1000, 3500, "2.50 seconds"},
      {3500, 1000, "0.00 seconds"},
      {5, 5, "0.00 seconds"},
      {0xFFFFFF00u, 0x100, "0.00 seconds"},  // the tick counter wrapped
  };
  for (const auto& c : kIntervals) {
    EXPECT_STREQ(TavFormatTimeIntervalSec(c.nStart, c.nEnd), c.pszExpected)
        << c.nStart << ".." << c.nEnd;
  }

  struct {
    uint32_t nStart, nEnd;
    int64_t nBytes;
    const char* pszExpected;
  } const kSpeeds[] = {
      {1000, 3000, 4096, "2.00 KiB/s"}, {5, 5, 4096, "many MiB/s"},
      {3000, 1000, 4096, "many MiB/s"}, {0, 1000, 1023, "1023.00 bytes/s"},
      {0, 1000, 1024, "1.00 KiB/s"},    {0, 1000, 1048575, "1024.00 KiB/s"},
      {0, 1000, 1048576, "1.00 MiB/s"}, {0, 500, 0, "0.00 bytes/s"},
  };
  for (const auto& c : kSpeeds) {
    EXPECT_STREQ(TavFormatIntervalSpeed(c.nStart, c.nEnd, c.nBytes), c.pszExpected)
        << c.nStart << ".." << c.nEnd << " " << c.nBytes;
  }
}

int64_t FixedNow() { return 1234567890; }

TEST_F(TimeTest, InjectedClock) {
  TavSetCurrentTimeSource(&FixedNow);
  EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1234567890);
  TavSetCurrentTimeSource(nullptr);
  const int64_t nBefore = time(nullptr);
  const int64_t nNow = CTime::GetCurrentTime().GetTime();
  EXPECT_LE(nBefore, nNow);
  EXPECT_LE(nNow, static_cast<int64_t>(time(nullptr)));
}

// The coarse seconds follow an installed source, and otherwise the
// monotonic clock: never 0, never backwards, and never ahead of it by more
// than the origin's shift of one.
TEST_F(TimeTest, CoarseSecondsFollowTheSourceOrTheMonotonicClock) {
  TavSetCurrentTimeSource(&FixedNow);
  EXPECT_EQ(TavGetCoarseSeconds(), 1234567890);
  TavSetCurrentTimeSource(nullptr);
  const int64_t nFirst = TavGetCoarseSeconds();
  int64_t nLast = nFirst;
  for (int i = 0; i < 1000; ++i) {
    const int64_t n = TavGetCoarseSeconds();
    EXPECT_GE(n, nLast);
    nLast = n;
  }
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  EXPECT_GT(nFirst, 0);
  EXPECT_LE(nLast, static_cast<int64_t>(ts.tv_sec) + 1);
}

}  // namespace
