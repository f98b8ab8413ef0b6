// tav-http-client-info.cpp: the User-Agent parser and the client-hint
// update. The work is done on std::string copies; the tables decide by
// their order (the first row that matches wins, a lower client-tag
// position beats a higher one).
#include "portable/http/tav-http-client-info.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "portable/crypto/tav-encode.h"
#include "portable/http/tav-http-client-info-internal.h"

using CStr = TAV::CStringT<char>;
using namespace tav_client_info;

namespace {

constexpr const char* kOwnPrefixes[][2] = {
    {"QztpClient/", "qztp"},     {"QuorvaneClient/", "qztp"}, {"Quorvane-Client/", "qztp"},
    {"Quorvane-qvane/", "qztp"}, {"qvane/", "qztp"},          {"QztpServer/", "qztp"},
    {"QztpForw/", "qztp"},       {"QuorvaneServer/", "qztp"}, {"Glimfora/", "Glimfora"},
    {"TavSocket/", "qztp"},
};

std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr Tav(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

}  // namespace

int _FindMatchingTag(const char* const* ppszTags, int nCount, int nStep, const char* pszText) {
  if (nStep < 1) nStep = 1;
  for (int i = 0; i < nCount; i += nStep) {
    if (std::strstr(pszText, ppszTags[i]) != nullptr) return i;
  }
  return -1;
}

void TavHttpParseUserAgentHeader(const CStr& sUserAgent, CStr& sClient, CStr& sClientVer,
                                 CStr& sOsType, CStr& sOsVerBin, CStr& sOsDisplay, CStr& sSize,
                                 ICopyCallbacks* pCallbacks) {
  CClientInfo info;
  const std::string sUa = Std(sUserAgent);
  if (!sUa.empty()) {
    bool bOwn = false;
    for (const auto& row : kOwnPrefixes) {
      if (StartsNoCase(sUa, row[0])) {
        info.sClient = row[1];
        ParseOwnProgram(sUa.substr(std::strlen(row[0])), info);
        bOwn = true;
        break;
      }
    }
    if (!bOwn) ParseBrowser(sUa, info);
  }
  sClient = Tav(info.sClient);
  sClientVer = Tav(info.sClientVer);
  sOsType = Tav(info.sOsType);
  sOsVerBin = Tav(info.sOsVerBin);
  sOsDisplay = Tav(info.sDisplay);
  sSize = Tav(info.sSize);
  if (pCallbacks != nullptr) {
    CStr sLine;
    sLine.Format(
        "TavHttpParseUserAgentHeader: client=%s client_ver=%s os_type=%s os_ver_bin=%s "
        "os_type_ver_dsp='%s' size=%s user-agent='%s'",
        sClient.GetRawString(), sClientVer.GetRawString(), sOsType.GetRawString(),
        sOsVerBin.GetRawString(), sOsDisplay.GetRawString(), sSize.GetRawString(),
        sUserAgent.GetRawString());
    pCallbacks->cbLog(3, sLine, nullptr);
  }
}

void TavHttpGetClientBrowserOs(TavHttpServerTxn& txn, ICopyCallbacks* pCallbacks) {
  CStr sUa = txn.GetInHeader("user-agent");
  sUa.Trim();
  TavHttpParseUserAgentHeader(sUa, txn.m_sBrowserA, txn.m_sBrowserVerA, txn.m_sOsA, txn.m_sOsVerA,
                              txn.m_sOsDetailA, txn.m_sDeviceA, pCallbacks);
  TavHttpUpdateClientInfoFromClientHintsHeaders(txn.m_inHeaders, txn.m_sBrowserA,
                                                txn.m_sBrowserVerA, txn.m_sOsA, txn.m_sOsVerA,
                                                txn.m_sOsDetailA, txn.m_sDeviceA);
  txn.m_sBrowserA.FreeExtra();
  txn.m_sBrowserVerA.FreeExtra();
  txn.m_sOsA.FreeExtra();
  txn.m_sOsVerA.FreeExtra();
  txn.m_sOsDetailA.FreeExtra();
}

void TavAddAcceptClientHintsToOutHttpHeaders(TavHttpServerTxn& txn) {
  if (txn.GetInHeader("sec-ch-ua").IsEmpty()) return;
  if (!txn.GetInHeader("Sec-CH-UA-Full-Version-List").IsEmpty()) return;
  txn.m_outHeaders.SetOutHeader("Accept-CH",
                                "Sec-CH-UA-Full-Version-List, Sec-CH-UA-Arch, Sec-CH-UA-Bitness, "
                                "Sec-CH-UA-Model, Sec-CH-UA-Platform, Sec-CH-UA-Platform-Version");
}

namespace {

// Letters, digits, "+", "-", "/", "_", and "=" only among the last three.
bool LooksBase64(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (isalnum(c) || c == '+' || c == '-' || c == '/' || c == '_') continue;
    if (c == '=' && i + 3 >= s.size()) continue;
    return false;
  }
  return true;
}

void AppendAfter(std::string& sDesc, const char* pszSep, const std::string& sText) {
  if (!sDesc.empty()) sDesc += pszSep;
  sDesc += sText;
}

}  // namespace

CStr TavGetDeviceDesc(TavHttpServerTxn& txn) {
  TavHttpGetClientBrowserOs(txn, nullptr);
  std::string sDesc = Std(txn.m_sBrowserA);
  if (txn.m_sBrowserA.IsEqualNoCase("ie")) sDesc += Std(txn.m_sBrowserVerA);
  const std::string sDisplay = Std(txn.m_sOsDetailA);
  std::string sComp = Std(txn.GetInHeader("x-tav-auth-computerdescr"));
  if (sComp.empty()) {
    AppendAfter(sDesc, " on ", sDisplay);
    return Tav(sDesc);
  }
  if (sComp.find(" on ") == std::string::npos && LooksBase64(sComp)) {
    const std::string sDecoded = Std(TavBase64Decode8(Tav(sComp)));
    if (!sDecoded.empty()) sComp = sDecoded;
  }
  const size_t nOn = sComp.find(" on ");
  if (nOn != std::string::npos && nOn > 0) {
    AppendAfter(sDesc, " of ",
                sComp.substr(0, nOn) + " on " + sComp.substr(nOn + 4) + " (" + sDisplay + ")");
  } else {
    AppendAfter(sDesc, " on ", sDisplay + " (" + sComp + ")");
  }
  return Tav(sDesc);
}
