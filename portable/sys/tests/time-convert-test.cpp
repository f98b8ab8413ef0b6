// Tests of date parsing, Internet dates, FILETIME values, FAT adjustment,
// time filters and calendar arithmetic.
//
// Expected seconds are constants computed apart from this code (Python's
// calendar.timegm and email.utils.parsedate_tz, local times shifted by the
// zone's fixed offset by hand). Local times run in Central European time,
// set as a POSIX rule string so no zone database is needed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "portable/sys/tav-time-convert.h"
#include "testsupport/assert-capture.h"
#include "testsupport/env-scope.h"

namespace {

using CStr = TAV::CStringT<char>;

// POSIX counts offsets west of Greenwich, so CET-1 means UTC+1. Summer time runs from the last
// Sunday in March, at the default hour of 02:00, to the last Sunday in October at 03:00.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr int64_t k20240115Midnight = 1705273200;  // 2024-01-15 00:00 CET
constexpr int64_t k20240115At102030 = 1705310430;  // 2024-01-15 10:20:30 CET
constexpr uint32_t k1994Nov06 = 784111777;         // 1994-11-06 08:49:37 UTC
constexpr int64_t kSummerNoon = 1719828000;        // 2024-07-01 12:00 CEST
constexpr int64_t kWinterNoon = 1705748400;        // 2024-01-20 12:00 CET

// At namespace scope because the time source is a plain function, which can't carry state of its
// own.
int64_t g_nFakeNow = 0;
int64_t FakeNow() { return g_nFakeNow; }

class TimeConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The C library takes over a changed TZ reliably only after tzset, so the two calls belong
    // together.
    setenv("TZ", kCentralEurope, 1);
    tzset();
  }
  // Undoes both global changes, the time source and the zone. TZ has to be restored before tzset,
  // or the library would keep the test's rule for whatever runs next.
  void TearDown() override {
    TavSetCurrentTimeSource(nullptr);
    m_env.Restore();
    tzset();
  }
  static void SetNow(int64_t nNow) {
    g_nFakeNow = nNow;
    TavSetCurrentTimeSource(&FakeNow);
  }

 private:
  // Built together with the fixture, and so before SetUp overwrites TZ.
  zemo::test::CEnvVarScope m_env{{"TZ"}};
};

enum class Parser { Date, Sql, Log };

// The expected time is compared for failures too: a refused text must leave the null time in the
// output, not the old value.
struct ParseCase {
  const char* pszLabel;
  Parser parser;
  const char* pszText;
  bool bOk;
  int64_t nExpected;  // 0: the null time
};

bool RunParser(Parser p, const char* pszText, CTime& t) {
  switch (p) {
    case Parser::Date:
      return TavParseDateYYYYMMDD(pszText, t);
    case Parser::Sql:
      return TavParseSQLDateTimeStr(pszText, t);
    case Parser::Log:
      return TavParseLogDateTimeStr(pszText, t);
  }
  // Reached only for a value that is none of the enumerators.
  return false;
}

// The short slashed date has 8 characters like the compact form and is read as such, which fails.
// Day 30 of February 2024 becomes 1 March, 00:00 CET, because that February has 29 days. Empty
// text is an error for the plain date parser, but succeeds with the null time for the SQL and log
// parsers.
TEST_F(TimeConvertTest, OwnDateTextsParse) {
  const ParseCase kCases[] = {
      {"compact date", Parser::Date, "20240115", true, k20240115Midnight},
      {"dashed date", Parser::Date, "2024-01-15", true, k20240115Midnight},
      {"slashed date", Parser::Date, "2024/01/15", true, k20240115Midnight},
      {"short slashed date is only read compact", Parser::Date, "2024/1/5", false, 0},
      {"seven characters", Parser::Date, "2024011", false, 0},
      {"empty date", Parser::Date, "", false, 0},
      {"day past month end rolls over", Parser::Date, "2024-02-30", true, 1709247600},
      {"sql with blank", Parser::Sql, "2024-01-15 10:20:30", true, k20240115At102030},
      {"sql with T", Parser::Sql, "2024-01-15T10:20:30", true, k20240115At102030},
      {"sql fourteen digits", Parser::Sql, "20240115102030", true, k20240115At102030},
      {"sql date alone", Parser::Sql, "2024-01-15", true, k20240115Midnight},
      {"sql zero date", Parser::Sql, "0000-00-00 00:00:00", false, 0},
      {"sql empty", Parser::Sql, "", true, 0},
      {"sql too short", Parser::Sql, "2024-1-", false, 0},
      {"log stamp", Parser::Log, "240115-102030", true, k20240115At102030},
      {"log stamp without seconds", Parser::Log, "240115-1020", false, 0},
      {"log empty", Parser::Log, "", true, 0},
  };
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    // Neither zero nor an expected result, so a parser that leaves the output alone is noticed.
    CTime t(12345);
    EXPECT_EQ(RunParser(c.parser, c.pszText, t), c.bOk);
    EXPECT_EQ(t.GetTime(), c.nExpected);
  }
}

// The message start is completed with the input text, since the parser appends the text it
// refused.
struct InetCase {
  const char* pszLabel;
  const char* pszText;
  bool bOk;
  uint32_t nExpected;
  const char* pszMsgStart;  // for failures
};

// A zone offset is subtracted from the written time: 10:49:37 +0200 and 14:19:37 +0530 are both
// 08:49:37 UTC, and so is 03:19:37-05:30. The messages tell two stages apart: "cannot parse" for
// text that fits no known form, "cannot convert" for well-formed text with fields or a result out
// of range. The last 32-bit second is 2106-02-07T06:28:15Z; one second more is refused.
TEST_F(TimeConvertTest, InternetDatesParse) {
  const InetCase kCases[] = {
      {"rfc 1123 GMT", "Sun, 06 Nov 1994 08:49:37 GMT", true, k1994Nov06, ""},
      {"rfc 1123 utc lower case", "Sun, 06 nov 1994 08:49:37 utc", true, k1994Nov06, ""},
      {"rfc 1123 +0200", "Sun, 06 Nov 1994 10:49:37 +0200", true, k1994Nov06, ""},
      {"rfc 1123 +0530 takes the minutes", "Sun, 06 Nov 1994 14:19:37 +0530", true, k1994Nov06, ""},
      {"iso Z", "1994-11-06T08:49:37Z", true, k1994Nov06, ""},
      {"iso fraction and offset", "1994-11-06T10:49:37.123+02:00", true, k1994Nov06, ""},
      {"iso negative offset", "1994-11-06T03:19:37-05:30", true, k1994Nov06, ""},
      {"iso without zone", "1994-11-06T08:49:37", true, k1994Nov06, ""},
      {"iso basic offset is not an offset", "1994-11-06T08:49:37+0200", true, k1994Nov06, ""},
      {"rfc without zone", "Sun, 06 Nov 1994 08:49:37", false, 0, "cannot parse inet time: "},
      {"bad month", "Sun, 06 Noo 1994 08:49:37 GMT", false, 0, "bad month in date: "},
      {"empty", "", false, 0, "cannot parse inet time: "},
      {"hour 24 is refused", "Sun, 06 Nov 1994 24:49:37 GMT", false, 0,
       "cannot convert inet time: "},
      {"minute 60 is refused", "1994-11-06T08:60:37Z", false, 0, "cannot convert inet time: "},
      {"day 31 of November is refused", "1994-11-31T08:49:37Z", false, 0,
       "cannot convert inet time: "},
      {"day 0 is refused", "Sun, 00 Nov 1994 08:49:37 GMT", false, 0, "cannot convert inet time: "},
      {"month 13 is refused", "1994-13-06T08:49:37Z", false, 0, "cannot convert inet time: "},
      {"before 1970 is refused, not wrapped", "1969-12-31T23:59:59Z", false, 0,
       "cannot convert inet time: "},
      {"last 32-bit second", "2106-02-07T06:28:15Z", true, 4294967295U, ""},
      {"past 32 bits is refused, not wrapped", "2106-02-07T06:28:16Z", false, 0,
       "cannot convert inet time: "},
      {"offset hours past 23 are refused", "1994-11-06T08:49:37+24:00", false, 0,
       "cannot parse inet time: "},
  };
  for (const InetCase& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    uint32_t n = 77;
    TavTermErr err;
    CStr sMsg;
    EXPECT_EQ(QzInetTimeToUnixTime(c.pszText, n, err, sMsg), c.bOk);
    if (c.bOk) {
      EXPECT_EQ(n, c.nExpected);
    } else {
      EXPECT_EQ(err, kTavTErr_BadInetTime);
      // The whole input is quoted in the message; for empty text just the start remains.
      EXPECT_EQ(std::string(sMsg.GetRawString()), std::string(c.pszMsgStart) + c.pszText);
    }
  }
}

TEST_F(TimeConvertTest, UnknownZoneIsSoftAssertedAndTakenAsUtc) {
  // Collects the soft assertion raised for the unknown zone name. The call itself still succeeds.
  zemo::test::CAssertCapture capture;
  uint32_t n = 0;
  TavTermErr err;
  CStr sMsg;
  EXPECT_TRUE(QzInetTimeToUnixTime("Sun, 06 Nov 1994 08:49:37 EST", n, err, sMsg));
  // With EST applied as five hours behind UTC the result would be 18000 seconds larger, so this
  // value shows that the zone was ignored.
  EXPECT_EQ(n, k1994Nov06);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

TEST_F(TimeConvertTest, InternetDatesWriteAndReadBack) {
  CStr sOut, sMsg;
  ASSERT_TRUE(QzUnixTimeToInetTime(k1994Nov06, sOut, sMsg));
  EXPECT_STREQ(sOut.GetRawString(), "Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(QzUnixTimeToInetTime2(k1994Nov06, sOut, sMsg));
  EXPECT_STREQ(sOut.GetRawString(), "1994-11-06T08:49:37.000Z");
  // The largest value lies past the breakdown bound of 2106-02-07 00:00.
  EXPECT_FALSE(QzUnixTimeToInetTime(4294967295U, sOut, sMsg));
  EXPECT_STREQ(sMsg.GetRawString(), "time out of range");
  // Every written form reads back to the same seconds.
  for (uint32_t n : {1U, 951782400U, 2145830400U, 4294944000U}) {
    // The samples are 1 second after the epoch, the leap day 2000-02-29, 2037-12-31, and
    // 2106-02-07 00:00 UTC, which is the bound itself and still accepted.
    SCOPED_TRACE(n);
    uint32_t nBack = 0;
    TavTermErr err;
    ASSERT_TRUE(QzUnixTimeToInetTime(n, sOut, sMsg));
    ASSERT_TRUE(QzInetTimeToUnixTime(sOut, nBack, err, sMsg));
    EXPECT_EQ(nBack, n);
    // This form ends in ".000Z", so reading it back also takes the parser through a fraction.
    ASSERT_TRUE(QzUnixTimeToInetTime2(n, sOut, sMsg));
    ASSERT_TRUE(QzInetTimeToUnixTime(sOut, nBack, err, sMsg));
    EXPECT_EQ(nBack, n);
  }
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Units(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
// The inverse of Units: the narrowing cast keeps the low 32 bits.
FILETIME Ft(uint64_t n) {
  return FILETIME{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)};
}

TEST_F(TimeConvertTest, FileTimesConvert) {
  // Zero seconds is treated as "no time" and gives a zero FILETIME, not the 1970 epoch value. From
  // 1 on, the result is the epoch offset plus 10,000,000 units of 100 ns per second.
  EXPECT_EQ(Units(UnixTimeToFileTime(0)), 0U);
  EXPECT_EQ(Units(UnixTimeToFileTime(1)), 116444736000000000ULL + 10000000ULL);
  // Just the low 32 bits of the seconds count, so 0x100000001 converts like 1.
  EXPECT_EQ(Units(UnixTimeToFileTime(0x100000001LL)), Units(UnixTimeToFileTime(1)));
  EXPECT_EQ(Units(UnixTimeToFileTimeAdj(0, true)), 0U);
  struct Case {
    const char* pszLabel;
    uint64_t nUnits;
    uint32_t nOne;  // one-argument form
    bool bTwo;      // two-argument form
    uint32_t nTwo;
  };
  // The two forms differ in telling zero from failure. At the epoch both give 0, but the
  // two-argument form also returns true. For the largest 32-bit second the one-argument form gives
  // 0, while the other returns 4294967295.
  const Case kCases[] = {
      {"zero", 0, 0, false, 0},
      {"the epoch", 116444736000000000ULL, 0, true, 0},
      {"before the epoch", 116444735999999999ULL, 0, false, 0},
      {"one second", 116444736010000000ULL, 1, true, 1},
      {"largest 32-bit second", 116444736000000000ULL + 4294967295ULL * 10000000ULL, 0, true,
       4294967295U},
      {"past 32 bits", 116444736000000000ULL + 4294967296ULL * 10000000ULL, 0, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(FileTimeToUnixTime(Ft(c.nUnits)), c.nOne);
    // The starting value 99 shows that a failed conversion sets the output to 0.
    uint32_t n = 99;
    EXPECT_EQ(FileTimeToUnixTime(Ft(c.nUnits), n), c.bTwo);
    EXPECT_EQ(n, c.nTwo);
    // Without adjustment this form agrees with the value of the two-argument form, not with that
    // of the one-argument form.
    EXPECT_EQ(FileTimeToUnixTimeAdj(Ft(c.nUnits), false), c.nTwo);
  }
}

// The shift depends on whether "now" and t lie on different sides of daylight saving, not on t
// alone. With now in summer and t in winter, writing takes off 3600 and reading adds it:
// 1705748400 becomes 1705744800 or 1705752000. With now in winter and t in summer the signs swap,
// and within one season nothing changes.
TEST_F(TimeConvertTest, FatAdjustmentFollowsDaylightSaving) {
  struct Case {
    const char* pszLabel;
    int64_t nNow;
    uint32_t t;
    uint32_t nWrite, nRead;
  };
  const Case kCases[] = {
      {"now summer, t winter", kSummerNoon, kWinterNoon, kWinterNoon - 3600, kWinterNoon + 3600},
      {"now winter, t summer", kWinterNoon, kSummerNoon, kSummerNoon + 3600, kSummerNoon - 3600},
      {"both summer", kSummerNoon, kSummerNoon + 86400, kSummerNoon + 86400, kSummerNoon + 86400},
      {"both winter", kWinterNoon, kWinterNoon + 86400, kWinterNoon + 86400, kWinterNoon + 86400},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    SetNow(c.nNow);
    EXPECT_EQ(UnixTimeForWriteFatAdj(c.t), c.nWrite);
    EXPECT_EQ(UnixTimeForReadFatAdj(c.t), c.nRead);
    uint32_t nBack = 0;
    // With the adjust flag, converting to a FILETIME shifts like a write, and converting from one
    // shifts like a read.
    ASSERT_TRUE(FileTimeToUnixTime(UnixTimeToFileTimeAdj(c.t, true), nBack));
    EXPECT_EQ(nBack, c.nWrite);
    EXPECT_EQ(FileTimeToUnixTimeAdj(UnixTimeToFileTime(c.t), true), c.nRead);
  }
}

TEST_F(TimeConvertTest, Time32RangeCheck) {
  CStr sMsg;
  EXPECT_TRUE(QzIsTime32InRange(0, sMsg));
  EXPECT_TRUE(QzIsTime32InRange(2145830400U, sMsg));  // 2037-12-31 00:00:00 UTC
  // The upper bound is inclusive: midnight UTC on 2037-12-31 passes and the next second fails. The
  // message shows local time, so 00:00:01 UTC appears as 01:00:01 CET.
  EXPECT_FALSE(QzIsTime32InRange(2145830401U, sMsg));
  EXPECT_STREQ(sMsg.GetRawString(), "time is out of range [1980-2037]: 2037-12-31 01:00:01");
}

// What a failure leaves behind depends on the kind of text. Relative texts starting with a sign
// store the current time first, so a bad unit or number leaves "now" in the output. Date texts
// leave it untouched on failure.
TEST_F(TimeConvertTest, TimeFilters) {
  const int64_t kNow = k20240115At102030;
  struct Case {
    const char* pszLabel;
    const char* pszText;
    bool bOk;
    int64_t nExpected;  // for failures: what the output holds
  };
  const int64_t kUntouched = 5;
  const Case kCases[] = {
      {"plus two hours", "+2h", true, kNow + 7200},
      {"minus thirty minutes", "-30m", true, kNow - 1800},
      {"plus one day", "+1d", true, kNow + 86400},
      {"bad unit leaves now", "+1x", false, kNow},
      {"bad number leaves now", "+zzd", false, kNow},
      {"a date", "2024/1/5", true, 1704409200},
      {"year before 1970", "1969/12/31", false, kUntouched},
      {"month 13", "2024/13/1", false, kUntouched},
      {"day 32", "2024/1/32", false, kUntouched},
      {"two characters", "ab", false, kUntouched},
      {"not a date", "abc", false, kUntouched},
  };
  // A frozen clock makes the offsets exact: "+2h" is now + 7200 with no tolerance.
  SetNow(kNow);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CTime t(kUntouched);
    EXPECT_EQ(QzFilterTimeFromString(c.pszText, t), c.bOk);
    EXPECT_EQ(t.GetTime(), c.nExpected);
  }
}

TEST_F(TimeConvertTest, TimeRanges) {
  SetNow(k20240115At102030);
  struct Case {
    const char* pszLabel;
    const char* pszText;
    const char* pszMsg;  // null: success
  };
  // The comma count is checked on the whole text, the two times on their own parts, and each
  // message quotes the piece it refers to. Blanks are not trimmed: in "-1d, +1d" the second part
  // starts with a blank, so it is not taken as relative, and the message shows two blanks in a
  // row.
  const Case kCases[] = {
      {"no comma", "+1d", "no comma in time range: +1d"},
      {"two commas", "a,b,c", "more than one comma in time range: a,b,c"},
      {"bad first", "zz,+1d", "first time bad in range: zz"},
      {"bad second", "-1d,+1q", "second time bad in range: +1q"},
      {"blank before sign", "-1d, +1d", "second time bad in range:  +1d"},
      {"two days around now", "-1d,+1d", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CTime tFrom, tTo;
    CStr sMsg;
    EXPECT_EQ(QzFilterTimeRangeFromString(c.pszText, tFrom, tTo, sMsg), c.pszMsg == nullptr);
    if (c.pszMsg) {
      EXPECT_STREQ(sMsg.GetRawString(), c.pszMsg);
    } else {
      // From now - 86400 to now + 86400, which is 172800 seconds.
      EXPECT_EQ((tTo - tFrom).GetTotalSeconds(), 2 * 86400);
    }
  }
}

TEST_F(TimeConvertTest, Calendar) {
  EXPECT_EQ(TavGetLocalDayStartTime(CTime(k20240115At102030)).GetTime(), k20240115Midnight);
  // The expected value is 2024-01-01 00:00 CET, one hour before the same midnight in UTC.
  EXPECT_EQ(TavGetLocalMonthStartTime(CTime(k20240115At102030)).GetTime(), 1704063600);
  // One second past 2106-02-07 00:00 UTC the time can no longer be broken down into fields, and
  // the null time comes back.
  EXPECT_TRUE(TavGetLocalDayStartTime(CTime(4294944001LL)).IsNull());
  const struct {
    int nYear, nMonth, nDays;
  } kMonths[] = {{2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29},
                 {2023, 2, 28}, {2024, 4, 30}, {2024, 12, 31}};
  // The years cover the Gregorian rules: 1900 divides by 100 but not by 400 and has no leap day,
  // while 2000 divides by 400 and has one.
  for (const auto& m : kMonths) EXPECT_EQ(TavGetDaysInMonth(m.nYear, m.nMonth), m.nDays);
  zemo::test::CAssertCapture capture;
  // An invalid month gives 0 along with a soft assertion of level 0, so a caller that divides by
  // the result must check it first.
  EXPECT_EQ(TavGetDaysInMonth(2024, 13), 0);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

TEST_F(TimeConvertTest, CalendarDaysIgnoreDaylightSaving) {
  // Across the spring change of 2024-03-31 and the autumn one of 10-27.
  const CTime tBeforeSpring(false, 2024, 3, 30, 23, 30, 0, -1);
  const CTime tAfterSpring(false, 2024, 3, 31, 0, 30, 0, -1);
  const CTime tBeforeAutumn(false, 2024, 10, 26, 23, 30, 0, -1);
  const CTime tAfterAutumn(false, 2024, 11, 2, 0, 30, 0, -1);
  // These times are one hour apart but lie on neighboring dates: dates are counted, not elapsed
  // time. The sign is that of the first argument minus the second, as the swapped call shows.
  EXPECT_EQ(TavGetTimeIntervalInCalendarDays(tAfterSpring, tBeforeSpring), 1);
  EXPECT_EQ(TavGetTimeIntervalInCalendarDays(tBeforeSpring, tAfterSpring), -1);
  // From 26 October 23:30 to 2 November 00:30 less than seven full days pass, even with the hour
  // gained in between. The dates still differ by 7.
  EXPECT_EQ(TavGetTimeIntervalInCalendarDays(tAfterAutumn, tBeforeAutumn), 7);
  // 00:30 plus an hour is 01:30 on the same date, so the difference is 0.
  EXPECT_EQ(TavGetTimeIntervalInCalendarDays(tAfterSpring, tAfterSpring + CTimeSpan(3600)), 0);
  // Starts at 1 so that the 0 below must have been stored by the call.
  int nDiff = 1;
  SetNow(kSummerNoon);
  ASSERT_TRUE(QzGetUtcMinusLocalDiff(nDiff));
  EXPECT_EQ(nDiff, 0);
}

}  // namespace
