// Tests of the display numbers: grouping with the default and with other
// separators, the locale's separators read through a locale object of our
// own, byte units, short forms, size texts and ranges (overflow reported),
// and the plain conversions, from the examples of their rules.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "portable/core/tav-string-util.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

std::string U8(const W& w) { return GfUnicodeToUtf8(w).GetRawString(); }

// Sets the two separators for one test and restores them after it.
class SeparatorScope {
 public:
  SeparatorScope(const char16_t* pszThou, const char16_t* pszDec)
      : m_sThou(g_sThouSep), m_sDec(g_sDecSep) {
    g_sThouSep = pszThou;
    g_sDecSep = pszDec;
  }
  ~SeparatorScope() {
    g_sThouSep = m_sThou;
    g_sDecSep = m_sDec;
  }

 private:
  W m_sThou;
  W m_sDec;
};

TEST(DisplayNumbers, DefaultGrouping) {
  SeparatorScope scope(u"", u"");
  EXPECT_EQ(U8(Count64ToStringThou3(1234567)), "1,234,567");
  EXPECT_EQ(U8(Count64ToStringThou3(999)), "999");
  EXPECT_EQ(U8(Count64ToStringThou3(-1234567)), "-1,234,567");
  EXPECT_EQ(U8(Count64ToStringThou3(-123456)), "-123,456");
  EXPECT_EQ(U8(Count32ToStringThou3(4294967295u)), "4,294,967,295");
  EXPECT_STREQ(Count32ToStringThou3A(1000).GetRawString(), "1,000");
  EXPECT_EQ(U8(CountFloatToStringThou3(1234.5f)), "1,234.50");
  EXPECT_STREQ(CountFloatToStringThou3A(-1234.5f).GetRawString(), "-1,234.50");
  EXPECT_STREQ(Count64ToStringThou3A(-123456).GetRawString(), "-123,456");
  EXPECT_STREQ(Count64ToStringThou3A(LLONG_MIN).GetRawString(), "-9,223,372,036,854,775,808");
}

TEST(DisplayNumbers, OtherSeparators) {
  SeparatorScope scope(u".", u",");
  EXPECT_EQ(U8(CountFloatToStringThou3(1234.5f)), "1.234,50");
  EXPECT_STREQ(CountFloatToStringThou3A(1234.5f).GetRawString(), "1.234,50");
  EXPECT_STREQ(Count64ToStringThou3A(-123456).GetRawString(), "-123,456") << "locale-free";
  SeparatorScope scope2(u"\u202F", u"\u066B");
  EXPECT_EQ(U8(CountStringToThou3W(W(u"1234567.25"))), "1\u202F234\u202F567\u066B25");
  EXPECT_STREQ(CountStringToThou3A(S("1234.5")).GetRawString(),
               "1\xE2\x80\xAF"
               "234\xD9\xAB"
               "5");
}

TEST(DisplayNumbers, LocaleSeparators) {
  const W sThou = g_sThouSep;
  const W sDec = g_sDecSep;
  const char* pszOld = getenv("LC_ALL");
  const std::string sOld = pszOld != nullptr ? pszOld : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  QzGetDecimalDigitsLen();
  const W sGotThou = g_sThouSep;
  const W sGotDec = g_sDecSep;
  setenv("LC_ALL", "C", 1);
  QzGetDecimalDigitsLen();
  EXPECT_EQ(U8(g_sDecSep), ".");
  EXPECT_EQ(U8(g_sThouSep), "");
  if (pszOld != nullptr) {
    setenv("LC_ALL", sOld.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  g_sThouSep = sThou;
  g_sDecSep = sDec;
  // The process's own numeric locale was not changed.
  EXPECT_STREQ(localeconv()->decimal_point, ".");
  if (U8(sGotDec) == ".") GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(U8(sGotThou), ".");
  EXPECT_EQ(U8(sGotDec), ",");
}

TEST(DisplayNumbers, ByteUnits) {
  SeparatorScope scope(u"", u"");
  struct {
    long long n;
    const char* kmg2;
    const char* kmg10;
  } const cases[] = {
      {0, "0.00", "0.00"},
      {999, "999.00", "999.00"},
      {1000, "1,000.00", "1.00 KB"},
      {1023, "1,023.00", "1.02 KB"},
      {1024, "1.00 KB", "1.02 KB"},
      {999999, "976.56 KB", "1,000.00 KB"},
      {1048575, "1,024.00 KB", "1.05 MB"},
      {1000000000, "953.67 MB", "1.00 GB"},
      {1073741824, "1.00 GB", "1.07 GB"},
      {-2500, "-2,500.00", "-2.50 KB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(Count64ToStringKMG2(c.n)), c.kmg2) << c.n;
    EXPECT_EQ(U8(Count64ToStringKMG10(c.n)), c.kmg10) << c.n;
    EXPECT_STREQ(Count64ToStringKMG10A(c.n).GetRawString(), c.kmg10) << c.n;
    EXPECT_EQ(U8(QzFormatByteSize(c.n)), c.kmg10) << c.n;
  }
}

TEST(DisplayNumbers, ShortForms) {
  SeparatorScope scope(u"", u"");
  EXPECT_EQ(U8(Count64ToStringKM(9999)), "9,999");
  EXPECT_EQ(U8(Count64ToStringKM(10000)), "10K");
  EXPECT_EQ(U8(Count64ToStringKM(9999999)), "9,999K");
  EXPECT_EQ(U8(Count64ToStringKM(10000000)), "10M");
  EXPECT_EQ(U8(Count64ToStringKM(-50000)), "-50,000");
  EXPECT_EQ(U8(Count32ToStringKM(4294967295u)), "4,294M");
}

TEST(DisplayNumbers, SizeTexts) {
  struct {
    const char* text;
    long long n;
  } const cases[] = {
      {"", 0},
      {"10K", 10240},
      {"2m", 2097152},
      {"K", 0},
      {"1KB", kTavKMFailure},
      {"1.5K", kTavKMFailure},
      {"-1", kTavKMFailure},
      {"K1", kTavKMFailure},
      {"9223372036854775807", kTavKMFailure},
      {"9223372036854775806", 9223372036854775806LL},
      {"9223372036854775808", kTavKMFailure},
      {"99999999999999999999", kTavKMFailure},
      {"9007199254740992K", kTavKMFailure},
      {"8796093022207M", 8796093022207LL * 1048576},
  };
  for (const auto& c : cases) EXPECT_EQ(StringKMtoCount64(S(c.text)), c.n) << c.text;

  long long a = 0, b = 0;
  S sErr;
  EXPECT_TRUE(StringToCountRange64(S("1K,2M"), a, b, sErr));
  EXPECT_EQ(a, 1024);
  EXPECT_EQ(b, 2097152);
  EXPECT_TRUE(StringToCountRange64(S(",5"), a, b, sErr));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 5);
  struct {
    const char* text;
    const char* err;
  } const bad[] = {
      {"1K", "no comma in size range: 1K"},
      {"1,2,3", "more than one comma in size range: 1,2,3"},
      {"x,2", "first size bad in range: x"},
      {"1, 2", "second size bad in range:  2"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(StringToCountRange64(S(c.text), a, b, sErr)) << c.text;
    EXPECT_STREQ(sErr.GetRawString(), c.err);
  }
}

TEST(DisplayNumbers, PlainConversions) {
  EXPECT_EQ(U8(TavIntToString(-2147483647 - 1)), "-2147483648");
  EXPECT_EQ(U8(TavLongToString(-5)), "-5");
  EXPECT_STREQ(TavLongToStringA(123).GetRawString(), "123");
  EXPECT_EQ(U8(TavInt64ToString(LLONG_MIN)), "-9223372036854775808");
  EXPECT_STREQ(TavInt64ToStringA(LLONG_MAX).GetRawString(), "9223372036854775807");
  EXPECT_EQ(U8(TavULongToString(4294967295u)), "4294967295");
  EXPECT_STREQ(TavULongToStringA(0).GetRawString(), "0");
  EXPECT_EQ(U8(TavUInt64ToString(ULLONG_MAX)), "18446744073709551615");
  EXPECT_STREQ(TavUInt64ToStringA(42).GetRawString(), "42");
  EXPECT_STREQ(TavUInt64ToHexA(0xABCDEFull).GetRawString(), "0xabcdef");
  EXPECT_STREQ(TavUInt64ToHexA(0).GetRawString(), "0x0");
  struct {
    double d;
    unsigned int n;
    const char* text;
  } const floats[] = {
      {0.1, 14, "0.1"},          {1.0, 14, "1.0"},
      {100.0, 14, "100.0"},      {1e20, 14, "1.0e+20"},
      {2.0 / 3, 2, "0.66"},      {-2.5, 14, "-2.5"},
      {1.25e-7, 14, "1.25e-07"}, {123456.789, 1, "123456.7"},
  };
  for (const auto& c : floats) EXPECT_EQ(U8(TavFloatToString(c.d, c.n)), c.text) << c.d;
}

}  // namespace
