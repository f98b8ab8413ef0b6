// The four-part version number read from texts (user agents, version
// files), printed and compared, and the error kind of an HTTP status.
#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-http-server-txn.h"

using CStr = TAV::CStringT<char>;

namespace {

// Checks tables of version texts and HTTP statuses against the values they must turn into.
// Versions are compared in printed form after the constructor or Parse has read them, while the
// ordering cases compare the objects directly. Std converts library strings for gtest's
// comparisons and messages.
std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(VerVector, ReadFromText) {
  struct Case {
    const char* pszText;
    const char* pszVer;
  };
  const Case cases[] = {
      {"2.6.4.4", "2.6.4.4"},    {"2.6.4.4beta", "2.6.4.4"},
      {"2.6.4.4.9", "2.6.4.4"},  {"2.6.4.4 (Linux; x86_64)", "2.6.4.4"},
      {"2.6.4", "0.0.0.0"},      {"", "0.0.0.0"},
      {" 2.6.4.4", "0.0.0.0"},   {"2. 6.4.4", "0.0.0.0"},  // cut at the blank
      {"2.\t6.4.4", "2.6.4.4"},                            // a tab is not a cut point
      {"300.1.1.1", "44.1.1.1"}, {"-1.0.0.0", "255.0.0.0"},
      {"+1.2.3.4", "1.2.3.4"},   {"a.b.c.d", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    const TavVerVector v{CStr(c.pszText)};
    EXPECT_EQ(Std(v.StrA()), c.pszVer) << "'" << c.pszText << "'";
    EXPECT_EQ(Std(v.StrVerA()), c.pszVer) << "'" << c.pszText << "'";
    TavVerVector parsed(9, 9, 9, 9);
    parsed.Parse(c.pszText);
    EXPECT_EQ(Std(parsed.StrA()), c.pszVer) << "'" << c.pszText << "'";
  }
}

TEST(VerVector, PartsKeepTheirLowEightBits) {
  EXPECT_EQ(Std(TavVerVector(256, -1, 257, 7).StrA()), "0.255.1.7");
  EXPECT_EQ(Std(TavVerVector().StrA()), "0.0.0.0");
  EXPECT_EQ(Std(TavVerVector(1, 2, 3, 40).StrVerXXA()), "01.02.03.40");
  EXPECT_EQ(Std(TavVerVector(255, 0, 0, 0).StrVerXXA()), "255.00.00.00");
}

TEST(VerVector, Comparisons) {
  struct Case {
    TavVerVector a, b;
    bool bGreaterOrEqual;
  };
  // The leftmost differing part decides. As a signed byte, 200 would be -56 and sort below 100.
  const Case cases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, true},
      {{1, 10, 0, 0}, {1, 9, 255, 255}, true},  // numbers, not texts
      {{0, 0, 0, 1}, {0, 0, 1, 0}, false},
      {{2, 0, 0, 0}, {1, 255, 255, 255}, true},
      {{200, 0, 0, 0}, {100, 0, 0, 0}, true},  // parts are unsigned
      {{2, 6, 4, 0}, {2, 6, 5, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Std(c.a.StrA()) + " vs " + Std(c.b.StrA()));
    EXPECT_EQ(c.a >= c.b, c.bGreaterOrEqual);
    EXPECT_EQ(c.a < c.b, !c.bGreaterOrEqual);
  }
}

TEST(HttpStatusKind, Table) {
  struct Case {
    int nStatus;
    int nKind;
  };
  // 200 and 399 mark the ends of kind 0, with 199 and 400 as the neighbours outside it. Values
  // that are no status at all, 0 and -1, give the general kind 9.
  const Case cases[] = {{200, 0},  {304, 0}, {399, 0}, {400, 9},  {401, 2}, {402, 9}, {403, 9},
                        {404, 17}, {405, 9}, {409, 9}, {410, 17}, {411, 9}, {500, 9}, {506, 9},
                        {507, 10}, {508, 9}, {199, 9}, {100, 9},  {0, 9},   {-1, 9}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(QzErrCodeFromHttpStatus(c.nStatus)), c.nKind) << c.nStatus;
}

}  // namespace
