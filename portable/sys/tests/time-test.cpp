// Tests of time values, spans and their texts.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "portable/sys/tav-time.h"
#include "portable/sys/tav-log.h"

namespace {

TEST(Time, SpansAndArithmetic) {
  CTimeSpan span(1, 2, 3, 4);
  EXPECT_EQ(span.GetTotalSeconds(), 86400 + 7200 + 180 + 4);
  CTime t(1000);
  EXPECT_EQ((t + CTimeSpan(5)).GetTime(), 1005);
  t -= CTimeSpan(1000);
  EXPECT_TRUE(t.IsNull());
  EXPECT_EQ((CTime(10) - CTime(25)).GetTimeSpan(), -15);
  EXPECT_LT(CTime(1), CTime(2));
}

TEST(Time, RangeAndLocalFormatting) {
  setenv("TZ", "UTC", 1);
  tzset();
  TAV::CStringT<char> sMsg;
  EXPECT_TRUE(QzIsTime64InRange(4294944000LL, sMsg));
  EXPECT_FALSE(QzIsTime64InRange(4294944001LL, sMsg));
  EXPECT_STREQ(sMsg, "time is out of range [1980-2106]: ffffa501");
  CTime t(1710493953);  // 2024-03-15 09:12:33 UTC
  struct tm tmLocal;
  ASSERT_NE(t.GetLocalTm(&tmLocal), nullptr);
  EXPECT_EQ(tmLocal.tm_mday, 15);
  EXPECT_EQ(CTime(4294944001LL).GetLocalTm(&tmLocal), nullptr);
  EXPECT_TRUE(t.FormatLocal(u"%Y%m%d") == u"20240315");
  EXPECT_STREQ(CTimeToStrLocalShortA(t), "240315-091233");
  EXPECT_TRUE(t.FormatLocal(nullptr).IsEmpty());
}

}  // namespace
