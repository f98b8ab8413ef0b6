// inet-helpers-test.cpp: the private-window templates and the bucket name
// rule on tables of valid and invalid inputs.
#include "backends/http/qz-inet-helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CStr = TAV::CStringT<char>;

TEST(InetHelpers, PrivateModeCommandLines) {
  const struct {
    const char* pszPath;
    const char* pszTemplate;
  } cases[] = {
      {"C:/Program Files/Google/Chrome/Application/CHROME.EXE", "--incognito <url>"},
      {"/opt/firefox.exe", "-private-window <url>"},
      {"iexplore.exe", "-private <url>"},
      {"C:/Apps/Opera/launcher.exe", "--private <url>"},
      {"C:/Users/u/YandexBrowser/Application/browser.exe", "--incognito <url>"},
      {"C:/Other/launcher.exe", ""},
      {"/usr/bin/firefox", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    EXPECT_EQ(std::string(GetPrivateModeCommandLine(c.pszPath).GetRawString()), c.pszTemplate);
  }
}

TEST(InetHelpers, BucketNames) {
  for (const char* pszGood : {"abc", "a1-b_c2", "0zz",
                              "a-------------------------------------------------------------9"}) {
    SCOPED_TRACE(pszGood);
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(IsGoodBucketName(pszGood, err, sErr)) << sErr.GetRawString();
  }
  const std::string s64(64, 'a');
  const struct {
    std::string sName;
    const char* pszErr;
  } bad[] = {
      {"ab", "Bucket name is shorter than 3 characters"},
      {s64, "Bucket name cannot be longer than 63 characters"},
      {"-abc", "Bucket names must start and end with a number or letter"},
      {"abC", "Bucket names must start and end with a number or letter"},
      {"aBc",
       "Bucket names can only contain lowercase letters, numeric characters, dashes(-), "
       "underscores(_)"},
      {"a.c",
       "Bucket names can only contain lowercase letters, numeric characters, dashes(-), "
       "underscores(_)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.sName);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(IsGoodBucketName(c.sName.c_str(), err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(std::string(sErr.GetRawString()), c.pszErr);
  }
}

}  // namespace
