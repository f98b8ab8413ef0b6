// tav-ip-text.cpp: IP address texts, 32-bit values and access masks.
//
// The number readers here parse by hand instead of with sscanf or atoi:
// the texts come from peers and settings files, and those functions have
// undefined results for numbers out of range.
#include "portable/net/tav-ip-text.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "portable/core/tav-numconv.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

bool CheckPort(int nPort, TavTermErr& err, CStr& sErr) {
  if (nPort >= 0 && nPort <= 65535) return true;
  err = TavTErr_Failure;
  sErr.Format("Bad port number: %d", nPort);
  return false;
}

bool IsBlank(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// One decimal part at `psz`: white space skipped, then at least one digit.
// The value is kept modulo 256, the only bits a part contributes.
bool ReadPart(const char*& psz, uint32_t& nLow8) {
  const char* p = psz;
  while (IsBlank(*p)) ++p;
  if (*p < '0' || *p > '9') return false;
  uint32_t n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) n = (n * 10 + static_cast<uint32_t>(*p - '0')) & 0xFF;
  nLow8 = n;
  psz = p;
  return true;
}

// The next dot-separated part from `p` (advanced past the part and its
// dot); `bMore` tells whether a dot followed it.
CStr NextPart(const char*& p, bool& bMore) {
  const char* pDot = strchr(p, '.');
  CStr sPart = pDot != nullptr ? CStr(p, static_cast<int>(pDot - p)) : CStr(p);
  bMore = pDot != nullptr;
  p = pDot != nullptr ? pDot + 1 : p + strlen(p);
  return sPart;
}

bool MatchCidr(const char* pszAddr, const char* pszMask, const char* pszSlash) {
  CStr sNet(pszMask, static_cast<int>(pszSlash - pszMask));
  int nBits = tav_atoi(pszSlash + 1);
  uint32_t nNetMask = 0;
  if (nBits >= 32) {
    nNetMask = 0xFFFFFFFFu;
  } else if (nBits > 0) {
    nNetMask = ~(0xFFFFFFFFu >> nBits);
  }
  return (TavIpAddrTextToDword(pszAddr) & nNetMask) == (TavIpAddrTextToDword(sNet) & nNetMask);
}

bool MatchPart(const CStr& sAddrPart, const CStr& sMaskPart) {
  int nDash = sMaskPart.Find('-');
  if (nDash < 0) return sAddrPart == sMaskPart;
  int nLow = tav_atoi(sMaskPart.GetRawString());
  int nHigh = tav_atoi(sMaskPart.GetRawString() + nDash + 1);
  int nValue = tav_atoi(sAddrPart.GetRawString());
  g_lf.WriteDateLogFmtA("TavMatchIpAddrToMask: %d <= %d <= %d\n", nLow, nValue, nHigh);
  return nLow <= nValue && nValue <= nHigh;
}

}  // namespace

CStr TavInetNtoA(const sockaddr* pAddr, bool bWithPort) {
  char achText[INET6_ADDRSTRLEN + 1] = {};
  int nPort = 0;
  bool bIPv6 = false;
  if (pAddr != nullptr && pAddr->sa_family == AF_INET) {
    const auto* p4 = reinterpret_cast<const sockaddr_in*>(pAddr);
    if (inet_ntop(AF_INET, &p4->sin_addr, achText, sizeof(achText)) == nullptr) achText[0] = 0;
    nPort = ntohs(p4->sin_port);
  } else if (pAddr != nullptr && pAddr->sa_family == AF_INET6) {
    const auto* p6 = reinterpret_cast<const sockaddr_in6*>(pAddr);
    if (inet_ntop(AF_INET6, &p6->sin6_addr, achText, sizeof(achText)) == nullptr) achText[0] = 0;
    nPort = ntohs(p6->sin6_port);
    bIPv6 = true;
  }
  CStr s(achText);
  if (!bWithPort) return s;
  CStr sOut;
  sOut.Format(bIPv6 ? "[%s]:%d" : "%s:%d", s.GetRawString(), nPort);
  return sOut;
}

bool TavInetAtoNIpv4(const CStr& sText, int nPort, sockaddr_in& addr, TavTermErr& err, CStr& sErr) {
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  if (!CheckPort(nPort, err, sErr)) return false;
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  // A text with a NUL inside is not what it looks like: refuse it.
  if (static_cast<int>(strlen(sText)) != sText.GetLength() ||
      inet_pton(AF_INET, sText, &addr.sin_addr) != 1) {
    err = TavTErr_Failure;
    sErr = "Bad IPv4 numeric addr: " + sText;
    return false;
  }
  return true;
}

bool TavInetAtoNIpv6(const CStr& sText, int nPort, sockaddr_in6& addr, TavTermErr& err,
                     CStr& sErr) {
  memset(&addr, 0, sizeof(addr));
  addr.sin6_family = AF_INET6;
  if (!CheckPort(nPort, err, sErr)) return false;
  addr.sin6_port = htons(static_cast<uint16_t>(nPort));
  CStr sAddr = sText;
  int nLen = sAddr.GetLength();
  if (nLen >= 2 && sAddr[0] == '[' && sAddr[nLen - 1] == ']') sAddr = sAddr.Mid(1, nLen - 2);
  addrinfo hints = {};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* pRes = nullptr;
  if (static_cast<int>(strlen(sAddr)) != sAddr.GetLength() ||
      getaddrinfo(sAddr, nullptr, &hints, &pRes) != 0) {
    err = TavTErr_Failure;
    sErr = "Bad IPv6 IP addr: " + sAddr;
    return false;
  }
  bool bOk = pRes != nullptr && pRes->ai_family == AF_INET6;
  if (bOk) {
    TAV_ASSERT_EX(pRes->ai_addrlen == sizeof(sockaddr_in6), 0,
                  "pRes->ai_addrlen == sizeof(sockaddr_v6)", 0);
    memcpy(&addr, pRes->ai_addr,
           pRes->ai_addrlen < sizeof(sockaddr_in6) ? pRes->ai_addrlen : sizeof(sockaddr_in6));
    TAV_ASSERT_EX(addr.sin6_family == AF_INET6, 0, "sockaddr_v6.sin6_family == AF_INET6", 0);
    addr.sin6_port = htons(static_cast<uint16_t>(nPort));
  }
  freeaddrinfo(pRes);
  if (!bOk) {
    err = TavTErr_Failure;
    sErr = "Unresolved IPv6 IP addr: " + sText;
  }
  return bOk;
}

bool TavInetAtoN(const CStr& sText, in_addr& addr, TavTermErr& err, CStr& sErr) {
  in_addr_t n = INADDR_NONE;
  if (static_cast<int>(strlen(sText)) == sText.GetLength()) n = inet_addr(sText);
  if (n == INADDR_NONE) {
    err = TavTErr_Failure;
    sErr = "Wrong IP addr: " + sText;
    return false;
  }
  addr.s_addr = n;
  return true;
}

uint32_t TavIpAddrTextToDword2(const char* pszText, int& nParts) {
  nParts = 0;
  uint32_t nValue = 0;
  const char* p = pszText != nullptr ? pszText : "";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') break;
      ++p;
    }
    uint32_t nPart = 0;
    if (!ReadPart(p, nPart)) break;
    nValue |= nPart << (24 - 8 * i);
    ++nParts;
  }
  return nValue;
}

uint32_t TavIpAddrTextToDword(const char* pszText) {
  int nParts = 0;
  return TavIpAddrTextToDword2(pszText, nParts);
}

CStr TavIpAddrDwordToText(uint32_t nAddr) {
  CStr s;
  s.Format("%u.%u.%u.%u", nAddr >> 24, (nAddr >> 16) & 0xFF, (nAddr >> 8) & 0xFF, nAddr & 0xFF);
  return s;
}

bool TavMatchIpAddrToMask(const char* pszAddr, const char* pszMask) {
  const char* pAddr = pszAddr != nullptr ? pszAddr : "";
  const char* pMask = pszMask != nullptr ? pszMask : "";
  const char* pszSlash = strchr(pMask, '/');
  if (pszSlash != nullptr) return MatchCidr(pAddr, pMask, pszSlash);
  for (;;) {
    bool bAddrMore = false;
    bool bMaskMore = false;
    CStr sAddrPart = NextPart(pAddr, bAddrMore);
    CStr sMaskPart = NextPart(pMask, bMaskMore);
    if (!MatchPart(sAddrPart, sMaskPart)) return false;
    if (!bAddrMore || !bMaskMore) return true;
  }
}
