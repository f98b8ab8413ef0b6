// qz-inet-helpers.cpp: private-window templates and the bucket name rule
// (qz-inet-helpers.h).
#include "backends/http/qz-inet-helpers.h"

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

bool IsLowerOrDigit(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'); }

bool Fail(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

}  // namespace

CStr GetPrivateModeCommandLine(const CStr& sPath) {
  static const struct {
    const char* pszEnding;
    const char* pszTemplate;
  } kBrowsers[] = {
      {"chrome.exe", "--incognito <url>"},
      {"firefox.exe", "-private-window <url>"},
      {"iexplore.exe", "-private <url>"},
      {"/opera/launcher.exe", "--private <url>"},
      {"/yandexbrowser/application/browser.exe", "--incognito <url>"},
  };
  for (const auto& b : kBrowsers) {
    if (StrRightEqNoCase(sPath, CStr(b.pszEnding))) return b.pszTemplate;
  }
  return CStr();
}

bool IsGoodBucketName(const CStr& sName, TavTermErr& err, CStr& sErr) {
  const int n = sName.GetLength();
  if (n < 3) return Fail("Bucket name is shorter than 3 characters", err, sErr);
  if (n > 63) return Fail("Bucket name cannot be longer than 63 characters", err, sErr);
  if (!IsLowerOrDigit(sName[0]) || !IsLowerOrDigit(sName[n - 1]))
    return Fail("Bucket names must start and end with a number or letter", err, sErr);
  for (int i = 0; i < n; ++i) {
    const char ch = sName[i];
    if (!IsLowerOrDigit(ch) && ch != '-' && ch != '_') {
      return Fail(
          "Bucket names can only contain lowercase letters, numeric characters, dashes(-), "
          "underscores(_)",
          err, sErr);
    }
  }
  return true;
}
