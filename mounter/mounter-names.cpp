// mounter-names.cpp: mounted names and path translation.
#include "mounter/mounter-names.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include <string>

using CStr = TAV::CStringT<char>;

namespace {

bool StartsNoCase(const std::string& s, const char* pszPrefix) {
  size_t n = strlen(pszPrefix);
  return s.size() >= n && strncasecmp(s.c_str(), pszPrefix, n) == 0;
}

void ReplaceAll(std::string& s, char chOld, const char* pszNew) {
  std::string out;
  for (char c : s) {
    if (c == chOld)
      out += pszNew;
    else
      out += c;
  }
  s.swap(out);
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The dotted suffix after the last "." of the name, as the share suffix
// rules give it (empty when none applies).
std::string DottedSuffix(const std::string& sDotted) {
  if (sDotted.size() < 7) return "";
  CStr x(sDotted.c_str());
  if (shareNameWithSuffix(".zemo/", x)) return x.GetRawString();
  if (sDotted.size() < 11) return "";
  if (shareNameWithSuffix(".quorvane/", x)) return x.GetRawString();
  return "";
}

}  // namespace

bool shareNameWithSuffix(const char* pszPrefix, CStr& sText) {
  std::string s = sText.GetRawString();
  if (!StartsNoCase(s, pszPrefix)) return false;
  s.erase(0, strlen(pszPrefix));
  if (!s.empty() && s.back() == '/') s.pop_back();
  ReplaceAll(s, '/', "-");
  ReplaceAll(s, ':', "#");
  sText = s.c_str();
  return true;
}

CStr mountedNameWithUrl(const CStr& sName, const CStr& sComment, const CStr& sPostfix) {
  std::string s = sName.GetRawString();
  if (StartsNoCase(s, "qztp://"))
    s.erase(0, 7);
  else if (StartsNoCase(s, "qztps:/"))
    s.erase(0, std::min<size_t>(8, s.size()));
  std::string r = s, x;
  size_t p = r.rfind('.');
  if (p != std::string::npos) {
    x = DottedSuffix(r.substr(p));
    r.erase(p);
  }
  p = r.rfind('.');
  if (p != std::string::npos) r.erase(p);
  if (!x.empty()) r += "-" + x;
  size_t nHost = s.find("//");
  if (nHost != std::string::npos) {
    size_t nEnd = s.find('/', nHost + 2);
    std::string h =
        s.substr(nHost + 2, nEnd == std::string::npos ? std::string::npos : nEnd - nHost - 2);
    if (!h.empty()) r += "-" + h;
  }
  std::string c = sComment.GetRawString();
  if (!c.empty()) {
    ReplaceAll(c, '/', "#");
    ReplaceAll(c, '\\', "#");
    ReplaceAll(c, ' ', "-");
    r += "-" + c;
  }
  if (!sPostfix.IsEmpty()) r += std::string("-") + sPostfix.GetRawString();
  return CStr(r.c_str());
}

CStr ZmTransPath(const CStr& sPath) {
  std::string p = sPath.GetRawString();
  if (!p.empty() && p.back() == '/') p.pop_back();
  if (p.size() >= 3 && p[0] == '/' && IsUpper(p[1]) && p[2] == '#') {
    if (p.size() >= 4 && p[3] == '#') {
      p[2] = ':';
      p[3] = '-';
    } else {
      size_t n = p.find('/', 1);
      p = std::string("/") + p[1] + ":" + (n == std::string::npos ? "" : p.substr(n));
    }
  }
  if (p.size() >= 6 && p.compare(0, 6, "/root-") == 0) {
    size_t i = p.find('/', 5);
    if (i != std::string::npos && p.size() >= i + 3 && IsUpper(p[i + 1]) && p[i + 2] == '#') {
      size_t j = p.find('/', i + 2);
      p = "/" + p.substr(1, i - 1) + "/" + p[i + 1] + ":" +
          (j == std::string::npos ? "" : p.substr(j));
    }
  }
  return CStr(p.c_str());
}
