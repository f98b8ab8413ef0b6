// tav-http-client-info-internal.h: the steps of tav-http-client-info.h,
// shared by its files. Include tav-http-client-info.h instead.
#pragma once

#include <string>

namespace tav_client_info {

// The six fields while they are being worked out.
struct CClientInfo {
  std::string sClient, sClientVer, sOsType, sOsVerBin, sDisplay, sSize;
};

std::string Lower(std::string s);
// Without leading and trailing blanks and tabs.
std::string TrimBlanks(const std::string& s);
bool StartsNoCase(const std::string& s, const char* pszPrefix);
bool EqualNoCase(const std::string& s, const char* psz);
// Up to three dotted numbers of `s` in the 2-2-2 format ("10.15.7" gives
// "101507", "13" gives "130000"); empty when `s` does not begin with one.
std::string VersionBin222(const std::string& s);

// The rest of a User-Agent of the system's own programs after the product
// prefix: version, blank, "(os description)".
void ParseOwnProgram(const std::string& sRest, CClientInfo& info);
// Any other User-Agent.
void ParseBrowser(const std::string& sUa, CClientInfo& info);

}  // namespace tav_client_info
