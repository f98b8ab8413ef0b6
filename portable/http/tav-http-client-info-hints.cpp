// tav-http-client-info-hints.cpp: the client hints of Chromium-family
// browsers ("sec-ch-ua" and the platform, mobile and model hints) over
// what the User-Agent said. See tav-http-client-info.h.
#include <cstdio>
#include <string>

#include "portable/http/tav-http-client-info-internal.h"
#include "portable/http/tav-http-client-info.h"

using CStr = TAV::CStringT<char>;
using CBrands = TAV::CRBMap<CStr, CStr>;
using namespace tav_client_info;

namespace {

constexpr const char* kKnownBrands[] = {"OperaMobile",    "Google Chrome", "Opera",
                                        "Microsoft Edge", "Yandex",        "Chromium"};

std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr Tav(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Trimmed and without double quotes.
std::string HintValue(const CTavHttpHeaders& headers, const char* pszName) {
  std::string s = TrimBlanks(Std(headers.GetInHeader(pszName)));
  std::string t;
  for (char c : s) {
    if (c != '"') t += c;
  }
  return t;
}

}  // namespace

void TavHttpParseClientHints_UserAgentBrands(const CStr& sValue, CBrands& brands) {
  const std::string s = Std(sValue);
  size_t nFrom = 0;
  for (;;) {
    size_t q[4];
    size_t nAt = nFrom;
    bool bFour = true;
    for (size_t& n : q) {
      n = s.find('"', nAt);
      if (n == std::string::npos) {
        bFour = false;
        break;
      }
      nAt = n + 1;
    }
    if (!bFour) return;
    if (s.compare(q[1] + 1, q[2] - q[1] - 1, ";v=") == 0)
      brands.SetAt(Tav(s.substr(q[0] + 1, q[1] - q[0] - 1)),
                   Tav(s.substr(q[2] + 1, q[3] - q[2] - 1)));
    const size_t nComma = s.find(',', q[3] + 1);
    if (nComma == std::string::npos) return;
    nFrom = nComma + 1;
  }
}

void TavHttpParseClientHints_UserAgentHeaders(const CTavHttpHeaders& headers, CStr& sBrand,
                                              CStr& sBrandVer) {
  sBrand.Empty();
  sBrandVer.Empty();
  CBrands brands, full;
  TavHttpParseClientHints_UserAgentBrands(headers.GetInHeader("sec-ch-ua"), brands);
  TavHttpParseClientHints_UserAgentBrands(headers.GetInHeader("sec-ch-ua-full-version-list"), full);
  for (const char* pszBrand : kKnownBrands) {
    CStr sVer;
    if (!brands.Lookup(CStr(pszBrand), sVer)) continue;
    CStr sFull;
    sBrandVer = full.Lookup(CStr(pszBrand), sFull) ? sFull : sVer;
    const std::string b = pszBrand;
    sBrand = b == "Google Chrome" || b == "Chromium" ? "Chrome"
             : b == "Microsoft Edge"                 ? "Edge"
                                                     : pszBrand;
    return;
  }
}

void TavHttpParseClientHints_PlatformHeaders(const CTavHttpHeaders& headers, CStr& sType,
                                             CStr& sVerBin, CStr& sDisplay) {
  sType.Empty();
  sVerBin.Empty();
  sDisplay.Empty();
  std::string sPlatform = HintValue(headers, "sec-ch-ua-platform");
  std::string sVersion = HintValue(headers, "sec-ch-ua-platform-version");
  if (sPlatform.empty()) return;
  if (sPlatform == "Windows") {
    const size_t nDot = sVersion.find('.');
    if (nDot == std::string::npos || nDot == 0) return;
    const std::string sMajor = sVersion.substr(0, nDot);
    if (sMajor.size() > 6 || sMajor.find_first_not_of("0123456789") != std::string::npos) return;
    const int n = std::stoi(sMajor);
    if (n >= 1 && n <= 10) {
      sType = "windows";
      sVerBin = "10000000";
      sDisplay = "Windows 10";
    } else if (n > 12) {
      sType = "windows";
      sVerBin = "10022000";
      sDisplay = "Windows 11";
    }
    return;
  }
  if (sPlatform == "macOS") sPlatform = "MacOS";
  std::string sNoBlanks;
  for (char c : sPlatform) {
    if (c != ' ') sNoBlanks += c;
  }
  sPlatform = sNoBlanks;
  for (char& c : sVersion) {
    if (c == '_') c = '.';
  }
  const std::string sLower = Lower(sPlatform);
  sType = Tav(sLower);
  if (sLower == "linux" || sLower == "chromeos") {
    sDisplay = Tav(sPlatform);
    return;
  }
  sDisplay = Tav(sPlatform + " " + sVersion);
  sVerBin = Tav(VersionBin222(sVersion));
}

void TavHttpUpdateClientInfoFromClientHintsHeaders(const CTavHttpHeaders& headers, CStr& sClient,
                                                   CStr& sClientVer, CStr& sOsType, CStr& sOsVerBin,
                                                   CStr& sOsDisplay, CStr& sSize) {
  CStr sBrand, sBrandVer, sType, sVerBin, sDisplay;
  TavHttpParseClientHints_UserAgentHeaders(headers, sBrand, sBrandVer);
  TavHttpParseClientHints_PlatformHeaders(headers, sType, sVerBin, sDisplay);
  const bool bPhone = TrimBlanks(Std(headers.GetInHeader("sec-ch-ua-mobile"))) == "?1";
  const std::string sModel = HintValue(headers, "sec-ch-ua-model");
  if (!sModel.empty() && !sDisplay.IsEmpty()) sDisplay += CStr(" ") + Tav(sModel);
  if (sSize.IsEmpty() && bPhone) sSize = "phone";
  if (!sBrand.IsEmpty() && !sBrandVer.IsEmpty()) {
    sClient = sBrand;
    sClientVer = sBrandVer;
  }
  const bool bAll = !sType.IsEmpty() && !sVerBin.IsEmpty() && !sDisplay.IsEmpty();
  if (bAll || (!sType.IsEmpty() && !sDisplay.IsEmpty() && sOsVerBin.IsEmpty())) {
    sOsType = sType;
    sOsVerBin = sVerBin;
    sOsDisplay = sDisplay;
  }
}
