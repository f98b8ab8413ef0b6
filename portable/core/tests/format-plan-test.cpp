// format-plan-test.cpp: the string class's formatting, whose writing walk
// takes the conversions and string lengths its measuring walk recorded,
// against the engine on its own and the C library; and the fixed-point
// conversions the engine writes without snprintf.
#include <gtest/gtest.h>
#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "portable/core/tav-format.h"
#include "portable/core/tav-string.h"

namespace {

using StrA = TAV::CStringT<char>;
using StrW = TAV::CStringT<char16_t>;

// The engine without a plan: measure, then write into the measured size.
std::string Unplanned(const char* pszFormat, ...) {
  va_list ap, apWrite;
  va_start(ap, pszFormat);
  va_copy(apWrite, ap);
  const int n = TavGetFormattedLengthAV(pszFormat, ap);
  std::string s(size_t(n > 0 ? n : 0) + 1, '\x7F');
  const int nWritten = TavFormatStringAV(s.data(), n + 1, pszFormat, apWrite);
  va_end(apWrite);
  va_end(ap);
  EXPECT_GE(nWritten, 0) << pszFormat;
  s.resize(size_t(nWritten > 0 ? nWritten : 0));
  return s;
}

std::string CLibrary(const char* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  char sz[4096];
  const int n = std::vsnprintf(sz, sizeof sz, pszFormat, ap);
  va_end(ap);
  return n < 0 ? std::string("<error>") : std::string(sz, size_t(n));
}

TEST(FormatPlan, PlannedWritingGivesTheSameText) {
  const std::string s0, s1("a"), s7("abcdefg"), s8("abcdefgh"), s9("abcdefghi");
  const std::string s64(64, 'x'), s1000(1000, 'y');
  struct Case {
    const char* label;
    StrA got;
    std::string unplanned;
    std::string expected;  // what the C library writes
  };
#define ROW(fmt, ...)                                                                          \
  Case {                                                                                       \
    fmt, StrA().Format(fmt, __VA_ARGS__), Unplanned(fmt, __VA_ARGS__), CLibrary(fmt, __VA_ARGS__) \
  }
  const std::vector<Case> cases = {
      ROW("[%s]", s0.c_str()),
      ROW("[%s]", s1.c_str()),
      ROW("%s|%s|%s", s7.c_str(), s8.c_str(), s9.c_str()),
      ROW("%s%s", s64.c_str(), s1000.c_str()),
      ROW("%.0s|%.3s|%.20s", s9.c_str(), s9.c_str(), s9.c_str()),
      ROW("%2.5s|%-10s|%10s|%3s", s7.c_str(), s8.c_str(), s1.c_str(), s9.c_str()),
      ROW("%*s|%-*s|%.*s", 6, s1.c_str(), 4, s7.c_str(), 2, s9.c_str()),
      // The same text twice, and literal text of every run length.
      ROW("%s and again %s.", s8.c_str(), s8.c_str()),
      ROW("a literal run longer than the inline scan %s%%%s 100%%", s1.c_str(), s7.c_str()),
      ROW("%s %d %lld %.2f %5.1f %e %x", "line", -42, -1234567890123LL, 3.14159, 2.25, 1e-5,
          0xBEEFu),
      // More conversions than a plan records: the rest are parsed again.
      ROW("%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s%d%s", 1, "a", 2, "bb", 3, "ccc", 4, "d", 5, "e",
          6, "f", 7, "g", 8, "h", 9, "i", 10, "jjjjjjjjjj"),
  };
#undef ROW
  for (const Case& c : cases) {
    EXPECT_STREQ(c.got.GetRawString(), c.expected.c_str()) << c.label;
    EXPECT_EQ(c.got.GetLength(), static_cast<int>(c.expected.size())) << c.label;
    EXPECT_EQ(c.unplanned, c.expected) << c.label;
  }

  // A precision below the width caps the whole field (unlike the C
  // library).
  EXPECT_STREQ(StrA().Format("%5.2s|%-6.3s|", s7.c_str(), s7.c_str()).GetRawString(), "ab|abc|");

  // Appending measures and writes with a plan too; null gives "(null)".
  StrA s("x=");
  s.AppendFormat("%s|%5s|%.2s", s9.c_str(), static_cast<const char*>(nullptr), "\xC3\xA9z");
  EXPECT_STREQ(s.GetRawString(), "x=abcdefghi|(null)|\xC3\xA9");
  StrW w;
  w.Format(u"%s-%S-%.3s", u"wide", "narrow", u"abcdef");
  EXPECT_TRUE(std::u16string(w.GetRawString()) == u"wide-narrow-abc");
}

// The plain fixed-point conversions bypass snprintf; their text must be the
// C library's, digit for digit, rounding ties to even included.
TEST(FormatPlan, PlainFixedPointMatchesTheCLibrary) {
  std::vector<double> values = {0.0,    -0.0,       0.125,      0.375,   2.5,     -2.5,
                                0.5,    1.5,        1e22,       1e23,    5e-324,  DBL_MAX,
                                -DBL_MAX, DBL_MIN,  3.14159,    2.675,   1.005,   999999.9999995,
                                0.045,  123456789.125, 1e-7,    9.9999999e15};
  uint64_t x = 0x9E3779B97F4A7C15ull;
  while (values.size() < 400) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    double d;
    std::memcpy(&d, &x, sizeof d);
    // Keep magnitudes where the digits are of interest and the text short.
    if (std::isfinite(d) && std::fabs(d) < 1e30) values.push_back(d);
    values.push_back(static_cast<double>(x % 100000) / 1000.0);
  }
  for (double d : values) {
    for (int nPrec : {0, 1, 2, 3, 6, 10, 17, 20}) {
      char szTav[1024];
      char szFormat[16];
      std::snprintf(szFormat, sizeof szFormat, "%%.%df", nPrec);
      ASSERT_GE(tav_sprintf(szTav, sizeof szTav, szFormat, d), 0);
      ASSERT_EQ(std::string(szTav), CLibrary(szFormat, d)) << szFormat << " of " << d;
    }
    char szTav[1024];
    tav_sprintf(szTav, sizeof szTav, "%f", d);
    ASSERT_EQ(std::string(szTav), CLibrary("%f", d));
  }
  // Values that are not finite go to the C library as before.
  EXPECT_EQ(std::string(StrA().Format("%.2f|%f", INFINITY, -NAN).GetRawString()),
            CLibrary("%.2f|%f", INFINITY, -NAN));
}

// A fixed-point text cut by the destination stops formatting like any cut.
int WriteInto(char* pszDest, int nSize, const char* pszFormat, const char** ppStop, ...) {
  va_list ap;
  va_start(ap, ppStop);
  const int n = TavFormatStringAV(pszDest, nSize, pszFormat, ap, ppStop);
  va_end(ap);
  return n;
}

TEST(FormatPlan, PlainFixedPointIsCutLikeOtherConversions) {
  char sz[5];
  const char* pszFormat = "%.3f!";
  const char* pStop = nullptr;
  EXPECT_EQ(WriteInto(sz, sizeof sz, pszFormat, &pStop, 12.5), 5);
  EXPECT_STREQ(sz, "12.5");
  EXPECT_EQ(pStop, pszFormat + 3);
}

// Every numeric path writes "." on a thread whose locale writes ",".
TEST(FormatPlan, NumbersIgnoreADecimalCommaLocale) {
  const locale_t locComma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
  if (!locComma) GTEST_SKIP() << "no locale with a decimal comma installed";
  const locale_t locOld = uselocale(locComma);
  char szComma[32];
  std::snprintf(szComma, sizeof szComma, "%.1f", 2.5);
  const bool bCommaLocale = std::string(szComma) == "2,5";
  const StrA s = StrA().Format("%.2f %f %8.3f %+.1f %e %g", 3.14159, 0.5, 2.25, 1.25, 1e-5, 0.75);
  const StrW w = StrW().Format(u"%.2f %e", 3.14159, 1e-5);
  uselocale(locOld);
  freelocale(locComma);
  EXPECT_TRUE(bCommaLocale) << "the test locale should write a decimal comma";
  EXPECT_STREQ(s.GetRawString(), "3.14 0.500000    2.250 +1.2 1.000000e-05 0.75");
  EXPECT_TRUE(std::u16string(w.GetRawString()) == u"3.14 1.000000e-05");
}

}  // namespace
