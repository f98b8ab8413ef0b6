// Covers the expansion of path variables: the computer and user names,
// environment pairs (never expanded twice), the date parts and slashes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "portable/files/tav-path.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

int64_t g_tFake = 0;
int64_t FakeNow() { return g_tFake; }

CStr Expand(const char* psz) {
  CStr s = psz;
  QzExpandPath(s);
  return s;
}

TEST(PathExpand, VariablesEnvironmentAndDates) {
  setenv("USER", "anna", 1);
  setenv("ZEMO_PCT", "a%HOME%b", 1);
  setenv("HOME", "/home/anna", 1);
  g_tFake = CTime(false, 2024, 3, 5, 7, 9, 0, -1).GetTime();
  TavSetCurrentTimeSource(&FakeNow);
  struct {
    const char* pszIn;
    const char* pszWant;
  } cases[] = {
      {"/Users/%USERNAME%/Documents", "/Users/anna/Documents"},
      {"/backup/%YYYY%-%MM%-%DD% %HH%:%II% w%WOM% d%DOW%", "/backup/2024-03-05 07:09 w1 d2"},
      {"50%/%HOME%", "50%/%HOME%"},      // the lone "%" pairs with the variable's first one
      {"/x/%ZEMO_PCT%", "/x/a%HOME%b"},  // inserted as it is
      {"/x/%NO_SUCH_ZEMO_VAR%", "/x/%NO_SUCH_ZEMO_VAR%"},
      {"a\\b\\c", "a/b/c"},
  };
  for (const auto& c : cases) EXPECT_EQ(CStr(c.pszWant), Expand(c.pszIn)) << c.pszIn;
  g_tFake = CTime(false, 2024, 3, 8, 12, 0, 0, -1).GetTime();
  EXPECT_EQ(CStr("2"), Expand("%WOM%"));
  TavSetCurrentTimeSource(nullptr);

  CStr sPath = "%COMPUTERNAME%/x", sName, sValue;
  QzExpandPath(sPath, &sName, &sValue);
  EXPECT_EQ(CStr("%COMPUTERNAME%"), sName);
  EXPECT_EQ(QzGetComputerName(), sValue);
  EXPECT_EQ(QzGetComputerName() + "/x", sPath);
  CStr sOther = "%HOME%/y", sN2 = "keep", sV2 = "keep";
  QzExpandPath(sOther, &sN2, &sV2);
  EXPECT_EQ(CStr("keep"), sN2);
}

}  // namespace
