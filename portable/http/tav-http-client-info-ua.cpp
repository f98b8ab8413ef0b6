// tav-http-client-info-ua.cpp: the two User-Agent roads, the system's own
// programs and everything else (browsers). See tav-http-client-info.h.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "portable/http/tav-http-client-info-internal.h"
#include "portable/http/tav-http-client-info.h"

namespace tav_client_info {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool StartsNoCase(const std::string& s, const char* pszPrefix) {
  return strncasecmp(s.c_str(), pszPrefix, std::strlen(pszPrefix)) == 0;
}

bool EqualNoCase(const std::string& s, const char* psz) { return strcasecmp(s.c_str(), psz) == 0; }

std::string VersionBin222(const std::string& s) {
  int a = 0, b = 0, c = 0;
  if (std::sscanf(s.c_str(), "%d.%d.%d", &a, &b, &c) < 1) return "";
  char ach[40];
  std::snprintf(ach, sizeof(ach), "%02d%02d%02d", a, b, c);
  return ach;
}

}  // namespace tav_client_info

using namespace tav_client_info;

namespace {

constexpr const char* kClientTags[] = {"glimfora", "tavsocket", "msie",  "opr",     "edg",
                                       "chrome",   "firefox",   "opera", "dolphin", "cpu iphone os",
                                       "iphone",   "cpu os",    "ipad",  "safari",  "sleipnir",
                                       "trident",  "java"};
constexpr int kClientTagCount = 17;
constexpr const char* kOsTags[] = {"windowsphone", "windowsrt", "windows", "macos",
                                   "ios",          "intel mac", "android", "linux",
                                   "blackberry",   "java",      "j2me",    "cros"};
constexpr int kOsTagCount = 12;
constexpr const char* kClientNames[] = {"trident", "IE",         "msie",     "IE",       "opr",
                                        "Opera",   "glimfora-a", "Glimfora", "glimfora", "Glimfora",
                                        "firefox", "Firefox",    "edg",      "Edge"};
constexpr const char* kOsNames[] = {"windows nt 5.0",
                                    "Windows 2000",
                                    "windows nt 5.1",
                                    "Windows XP",
                                    "windows nt 5.2",
                                    "Windows Server 2003",
                                    "windows nt 6.0",
                                    "Windows Vista",
                                    "windows nt 6.1",
                                    "Windows 7",
                                    "windows nt 6.2",
                                    "Windows 8",
                                    "windows nt 6.3",
                                    "Windows 8.1",
                                    "windows nt 10.0",
                                    "Windows 10",
                                    "home server",
                                    "Windows XP Home Server",
                                    "storage server 2003",
                                    "Windows Storage Server 2003",
                                    "windows server 2003",
                                    "Windows Server 2003",
                                    "server 2003 r2",
                                    "Windows Server 2003 R2",
                                    "server 2008 r2",
                                    "Windows Server 2008 R2",
                                    "server 2008",
                                    "Windows Server 2008",
                                    "server windows 8",
                                    "Server Windows 8",
                                    "windows 8.1",
                                    "Windows 8.1",
                                    "windows 8",
                                    "Windows 8",
                                    "windows 7",
                                    "Windows 7",
                                    "vista",
                                    "Windows Vista",
                                    "xp home",
                                    "Windows XP",
                                    "xp pro",
                                    "Windows XP",
                                    "win 2000",
                                    "Windows 2000",
                                    "linux",
                                    "Linux",
                                    "intel mac",
                                    "MacOS",
                                    "cros",
                                    "ChromeOS",
                                    "iphone",
                                    "iPhone",
                                    "ipad",
                                    "iPad"};
constexpr int kOsNameCount = 54;

int ClientTag(const std::string& sLower) {
  return _FindMatchingTag(kClientTags, kClientTagCount, 1, sLower.c_str());
}
bool HasOsTag(const std::string& sLower) {
  return _FindMatchingTag(kOsTags, kOsTagCount, 1, sLower.c_str()) >= 0;
}
// The display name of the first OS tag in `s` (lower-cased); empty: none.
std::string OsName(const std::string& s) {
  const int i = _FindMatchingTag(kOsNames, kOsNameCount, 2, Lower(s).c_str());
  return i < 0 ? "" : kOsNames[i + 1];
}

std::string CutAt(const std::string& s, char c) {
  const size_t n = s.find(c);
  return n == std::string::npos ? s : s.substr(0, n);
}

std::string Replace(std::string s, const std::string& sFrom, const std::string& sTo) {
  for (size_t n = 0; (n = s.find(sFrom, n)) != std::string::npos; n += sTo.size())
    s.replace(n, sFrom.size(), sTo);
  return s;
}

std::string WinBin(int nMajor, int nMinor, int nBuild) {
  char ach[48];
  std::snprintf(ach, sizeof(ach), "%02d%01d%05d", nMajor, nMinor, nBuild);
  return ach;
}

// ---- the system's own programs ----

std::string OldWindowsBin(const std::string& d) {
  struct Row {
    const char* psz;
    bool bPrefix;
    const char* pszBin;
  };
  static const Row kRows[] = {
      {"windows 11", false, "10022000"},
      {"windows 10", true, "10019000"},
      {"windows 8.1", false, "06200000"},
      {"windows 8", false, "06200000"},
      {"server windows 8", false, "06200000"},
      {"windows server 2012", true, "06200000"},
      {"windows 7", false, "06100000"},
      {"windows vista", false, "06000000"},
      {"vista", false, "06000000"},
      {"windows server 2008", true, "06000000"},
      {"server 2008", true, "06000000"},
      {"windows xp", false, "05100000"},
      {"windows xp pro", false, "05200000"},
      {"xp pro", false, "05200000"},
      {"windows server 2003", false, "05200000"},
      {"server 2003", true, "05200000"},
      {"windows 2000", false, "05000000"},
  };
  for (const Row& r : kRows) {
    if (r.bPrefix ? StartsNoCase(d, r.psz) : EqualNoCase(d, r.psz)) return r.pszBin;
  }
  return "04000000";
}

void OwnWindows(CClientInfo& info) {
  info.sOsType = "windows";
  std::string d = CutAt(info.sDisplay, ',');
  const size_t nSemi = d.find(';');
  if (nSemi == std::string::npos) {
    info.sDisplay = d;
    info.sOsVerBin = OldWindowsBin(d);
    return;
  }
  const std::string sVer = Lower(TrimBlanks(d.substr(nSemi + 1)));
  d = TrimBlanks(d.substr(0, nSemi));
  int a = 0, b = 0, c = 0, e = 0;
  if (std::sscanf(sVer.c_str(), "%d.%d.%d-%d", &a, &b, &c, &e) == 4 ||
      std::sscanf(sVer.c_str(), "wnd-%d.%d.%d-%d", &a, &b, &c, &e) == 4) {
    info.sOsVerBin = WinBin(a, b, c);
    if (a == 10 && b == 0 && c > 19999 && EqualNoCase(d, "windows 10")) d = "Windows 11";
  } else {
    info.sOsVerBin = "w!" + sVer;
  }
  info.sDisplay = d;
}

std::string Bin222Of(int a, int b, int c) {
  char ach[40];
  std::snprintf(ach, sizeof(ach), "%02d%02d%02d", a, b, c);
  return ach;
}

void OwnApple(const std::string& sVerPart, CClientInfo& info) {
  info.sOsType = StartsNoCase(info.sOsType, "macos") ? "macos" : "ios";
  std::string d = CutAt(info.sDisplay, '(');
  d = TrimBlanks(Replace(d, "Version ", ""));
  d = Replace(d, "macOS", "MacOS");
  const size_t nSemi = d.find(';');
  int a = 0, b = 0, c = 0;
  if (nSemi == std::string::npos) {
    const char* p = sVerPart.c_str();
    if (std::sscanf(p, "%d.%d.%d", &a, &b, &c) == 3 ||
        std::sscanf(p, "Version %d.%d.%d", &a, &b, &c) == 3 ||
        std::sscanf(p, "Version %d.%d", &a, &b) == 2 || std::sscanf(p, "%d.%d", &a, &b) == 2)
      info.sOsVerBin = Bin222Of(a, b, c);
    else
      info.sOsVerBin = "z!" + sVerPart;
  } else {
    const std::string sVer = Lower(TrimBlanks(d.substr(nSemi + 1)));
    const char* p = sVer.c_str();
    if (std::sscanf(p, "%d.%d.%d", &a, &b, &c) == 3 ||
        std::sscanf(p, "ios %d.%d.%d", &a, &b, &c) == 3 || std::sscanf(p, "%d.%d", &a, &b) == 2)
      info.sOsVerBin = Bin222Of(a, b, c);
    else
      info.sOsVerBin = "m!" + sVer;
    d = CutAt(d, ',');
  }
  info.sDisplay = d;
}

bool OwnNas(const std::string sOsTypeLower, CClientInfo& info) {  // a copy: info.sOsType changes
  struct Row {
    const char* pszPrefix;
    const char* pszType;
    const char* pszRead;
    const char* pszFormat;
    const char* pszMarker;
  };
  static const Row kRows[] = {
      {"nas-wd-", "nas-wd", "%d.%d.%d", "%01d%02d%03d", "w!"},
      {"nas-synology-", "nas-synology", "%d.%d-%d", "%01d%01d%05d", "s!"},
      {"nas-qnap-", "nas-qnap", "%d.%d.%d", "%01d%01d%01d", "q!"},
      {"nas-asustor-", "nas-asustor", "%d.%d.%d.", "%01d%01d%01d", "t!"},
  };
  for (const Row& r : kRows) {
    if (sOsTypeLower.rfind(r.pszPrefix, 0) != 0) continue;
    info.sClient = "qztp";
    info.sOsType = r.pszType;
    const std::string sText = sOsTypeLower.substr(std::strlen(r.pszPrefix));
    int a = 0, b = 0, c = 0;
    if (sText.empty()) {
      info.sOsVerBin.clear();
    } else if (std::sscanf(sText.c_str(), r.pszRead, &a, &b, &c) == 3) {
      char ach[48];
      std::snprintf(ach, sizeof(ach), r.pszFormat, a, b, c);
      info.sOsVerBin = ach;
    } else {
      info.sOsVerBin = r.pszMarker + sText;
    }
    return true;
  }
  return false;
}

}  // namespace

namespace tav_client_info {

void ParseOwnProgram(const std::string& sRest, CClientInfo& info) {
  const size_t nSpace = sRest.find(' ');
  info.sClientVer = sRest.substr(0, nSpace);
  std::string d = nSpace == std::string::npos ? "" : TrimBlanks(sRest.substr(nSpace + 1));
  while (!d.empty() && d.front() == '(') d.erase(0, 1);
  while (!d.empty() && d.back() == ')') d.pop_back();
  info.sDisplay = d;
  const size_t nWord = d.find(' ');
  std::string sType = d.substr(0, nWord);
  while (!sType.empty() && (sType.back() == ';' || sType.back() == ' ')) sType.pop_back();
  while (!sType.empty() && (sType.front() == ';' || sType.front() == ' ')) sType.erase(0, 1);
  info.sOsType = Lower(sType);
  const std::string sVerPart = nWord == std::string::npos ? "" : TrimBlanks(d.substr(nWord + 1));
  const std::string& t = info.sOsType;
  if (t == "windows" || t == "winxp" || t == "winserver" || t == "xp" || t == "vista" ||
      t == "server") {
    OwnWindows(info);
  } else if (t.rfind("macos", 0) == 0 || t.rfind("ios", 0) == 0 || t.rfind("ipad", 0) == 0) {
    OwnApple(sVerPart, info);
  } else if (t.rfind("cfnetwork", 0) == 0) {
    info.sOsType = "ios";
  } else if (OwnNas(t, info)) {
  } else if (t.rfind("linux-", 0) == 0) {
    info.sOsType = "linux";
    info.sOsVerBin.clear();
  }
}

}  // namespace tav_client_info

// ---- browsers and other programs ----

namespace {

// What the scan of a browser's User-Agent keeps between tokens.
struct CScan {
  int nBest = -1;          // best client-tag position so far; -1 none
  std::string sFirstName;  // name of the first product token
  std::string sFirstItem;  // first comment item that is not "compatible"
  bool bDeviceMayFollow = false;
  bool bVersionAwaited = false;
};

bool Better(const CClientInfo& info, const CScan& scan, int nTag) {
  return nTag >= 0 && (info.sClient.empty() || nTag < scan.nBest);
}

void ProductToken(const std::string& sToken, CScan& scan, CClientInfo& info) {
  if (StartsNoCase(sToken, "mobile")) return;
  const std::string sName = CutAt(sToken, '/');
  if (scan.sFirstName.empty()) scan.sFirstName = sName;
  const int nTag = ClientTag(Lower(sName));
  if (Better(info, scan, nTag)) {
    info.sClient = sToken;
    scan.nBest = nTag;
  }
  if (StartsNoCase(info.sClient, "iphone") || StartsNoCase(info.sClient, "ipad")) {
    info.sOsType = "ios";
    info.sDisplay = info.sClient;
  }
}

// "cpu iphone os 16_1 like ..." gives "iOS 16.1".
std::string AppleDisplay(const std::string& sItem, size_t nPrefix) {
  std::string sVer = CutAt(sItem.substr(nPrefix), ' ');
  return "iOS " + Replace(sVer, "_", ".");
}

void DeviceItem(const std::string& sItem, const std::string& sLower, CScan& scan,
                CClientInfo& info) {
  const bool bLocale = sItem.size() == 5 && sItem[2] == '-';
  if (sItem.size() <= 2 || bLocale || sLower.rfind("mobile", 0) == 0 || sLower.rfind("rv:", 0) == 0)
    return;
  std::string sDevice = sItem;
  const size_t nLast = sDevice.rfind(' ');
  if (nLast != std::string::npos) sDevice = TrimBlanks(sDevice.substr(0, nLast));
  if (StartsNoCase(sDevice, "device/")) sDevice.erase(0, 7);
  if (!sDevice.empty()) info.sDisplay += " " + sDevice;
  scan.bDeviceMayFollow = false;
}

void CommentItem(const std::string& sItem, CScan& scan, CClientInfo& info) {
  const std::string sLower = Lower(sItem);
  if (scan.sFirstItem.empty() && !sItem.empty() && sLower != "compatible") scan.sFirstItem = sItem;
  const int nTag = ClientTag(sLower);
  if (nTag < 0) {
    const bool bOpen = info.sDisplay.empty() || StartsNoCase(info.sDisplay, "linux") ||
                       EqualNoCase(info.sDisplay, "windows");
    if (bOpen && HasOsTag(sLower)) {
      info.sDisplay = sItem;
      scan.bDeviceMayFollow = sLower.rfind("linux", 0) == 0 || sLower.rfind("android", 0) == 0;
      scan.bVersionAwaited = false;
    } else if (scan.bDeviceMayFollow) {
      DeviceItem(sItem, sLower, scan, info);
    } else if (scan.bVersionAwaited && sLower.rfind("rv:", 0) == 0) {
      size_t n = 3;
      while (n < sItem.size() && isdigit(static_cast<unsigned char>(sItem[n]))) ++n;
      info.sClientVer = sItem.substr(3, n - 3);
      scan.bVersionAwaited = false;
    }
    return;
  }
  if (!Better(info, scan, nTag)) return;
  if (sLower.rfind("glimfora-a", 0) == 0 &&
      (info.sDisplay.empty() || !StartsNoCase(info.sDisplay, "android"))) {
    info.sClient = sItem;
    info.sDisplay = "Android";
  } else if (sLower.rfind("cpu iphone os ", 0) == 0) {
    info.sClient = "iPhone";
    info.sDisplay = AppleDisplay(sItem, 14);
  } else if (sLower.rfind("cpu os ", 0) == 0 && info.sClient == "iPad") {
    info.sDisplay = AppleDisplay(sItem, 7);
  } else {
    info.sClient = sItem;
  }
  scan.nBest = nTag;
  scan.bDeviceMayFollow = false;
  scan.bVersionAwaited = true;
}

// Trimmed, at most 50 characters, "-bad-text-" when not printable ASCII.
std::string Clean(const std::string& s) {
  std::string t = TrimBlanks(s).substr(0, 50);
  for (char c : t) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u > 127) return "-bad-text-";
  }
  return t;
}

void FinishClient(const CScan& scan, CClientInfo& info) {
  if (info.sClient.empty()) info.sClient = scan.sFirstName;
  info.sClient = Clean(info.sClient);
  const size_t nCut = info.sClient.find_first_of("/ ");
  if (nCut != std::string::npos) {
    if (info.sClientVer.empty()) info.sClientVer = info.sClient.substr(nCut + 1);
    info.sClient.erase(nCut);
  }
  const int i = _FindMatchingTag(kClientNames, 14, 2, Lower(info.sClient).c_str());
  if (i >= 0) info.sClient = kClientNames[i + 1];
  if (info.sClient.empty()) info.sClient = "-unknown-";
}

// os_ver_bin of an Apple or Android version text after its OS prefix.
std::string AppleBin(const std::string& sRest) {
  if (sRest.empty()) return "";
  const std::string s = VersionBin222(sRest);
  return s.empty() ? "m!" + sRest : s;
}

void FinishDisplay(const CScan& scan, CClientInfo& info) {
  if (info.sDisplay.empty()) info.sDisplay = scan.sFirstItem;
  std::string& d = info.sDisplay;
  d = Clean(d);
  const std::string sLower = Lower(d);
  auto Rest = [&](size_t n) { return TrimBlanks(d.substr(n)); };
  if (sLower.rfind("windows nt ", 0) == 0) {
    info.sOsType = "windows";
    int a = 0, b = 0;
    const std::string sRest = Rest(11);
    info.sOsVerBin =
        std::sscanf(sRest.c_str(), "%d.%d", &a, &b) == 2 ? WinBin(a, b, 0) : "w!" + sRest;
    const std::string sName = OsName(d);
    if (!sName.empty()) d = sName;
  } else if (sLower.rfind("windows ", 0) == 0) {
    info.sOsType = "windows";
  } else if (sLower.rfind("macos", 0) == 0 || sLower.rfind("intel mac os x", 0) == 0) {
    info.sOsType = "macos";
    d = Replace(d, "_", ".");
    info.sOsVerBin = AppleBin(Rest(sLower.rfind("macos", 0) == 0 ? 5 : 14));
    const std::string sName = OsName(d);
    if (!sName.empty()) d = sName + " " + d.substr(d.rfind(' ') + 1);
  } else if (sLower.rfind("ios", 0) == 0 || sLower.rfind("iphone", 0) == 0 ||
             sLower.rfind("ipad", 0) == 0) {
    info.sOsType = "ios";
    const size_t nPrefix = sLower.rfind("ios", 0) == 0 ? 3 : sLower.rfind("iphone", 0) == 0 ? 6 : 4;
    info.sOsVerBin = AppleBin(Replace(Rest(nPrefix), "_", "."));
    if (EqualNoCase(info.sClient, "iphone")) info.sSize = "phone";
    if (EqualNoCase(info.sClient, "ipad")) info.sSize = "tablet";
  } else if (sLower.rfind("android", 0) == 0) {
    info.sOsType = "android";
    info.sOsVerBin = AppleBin(Rest(7));
  } else if (sLower.rfind("cros", 0) == 0) {
    info.sOsType = "chromeos";
    d = OsName(d);
  } else if (sLower.rfind("linux", 0) == 0) {
    info.sOsType = "linux";
  }
  info.sOsType = Lower(info.sOsType);
  if (info.sOsType.empty()) info.sOsType = "-unknown-";
}

}  // namespace

namespace tav_client_info {

void ParseBrowser(const std::string& sUa, CClientInfo& info) {
  CScan scan;
  size_t i = 0;
  const size_t n = sUa.size();
  while (i < n) {
    if (sUa[i] == ' ' || sUa[i] == '\t') {
      ++i;
      continue;
    }
    if (sUa[i] != '(') {
      size_t j = sUa.find_first_of("( \t", i);
      if (j == std::string::npos) j = n;
      ProductToken(sUa.substr(i, j - i), scan, info);
      i = j;
      continue;
    }
    size_t j = sUa.find(')', i + 1);
    if (j == std::string::npos) j = n;
    const std::string sComment = sUa.substr(i + 1, j - i - 1);
    size_t k = 0;
    while (k <= sComment.size()) {
      size_t e = sComment.find(';', k);
      if (e == std::string::npos) e = sComment.size();
      CommentItem(TrimBlanks(sComment.substr(k, e - k)), scan, info);
      k = e + 1;
    }
    scan.bDeviceMayFollow = false;
    if (!info.sClient.empty() && !info.sDisplay.empty()) break;
    i = j + 1;
  }
  FinishClient(scan, info);
  FinishDisplay(scan, info);
}

}  // namespace tav_client_info
