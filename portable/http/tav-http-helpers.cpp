// tav-http-helpers.cpp: entity tags, Accept preferences, path patterns and
// allowed IPv4 ranges.
//
// Accept qualities are read without the C library's locale-bound number
// conversion: under a locale with a decimal comma "q=0.9" would read as 0
// and the type be dropped.

#include "portable/http/tav-http-helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "portable/files/tav-file-info.h"

namespace {

using CStr = TAV::CStringT<char>;

// One media range of an Accept header.
struct CAcceptEntry {
  CStr sRange;
  float fQuality = 1.0f;
};

// The number after "=", as "%f" would read it but in the C locale: leading
// white space and a "+" are allowed; false when no finite number starts
// there.
bool ReadQuality(const CStr& sText, float& fOut) {
  const char* p = sText.GetRawString();
  const char* pEnd = p + sText.GetLength();
  while (p < pEnd && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' ||
                      *p == '\f')) {
    p++;
  }
  if (p < pEnd && *p == '+') p++;
  float f = 0;
  const std::from_chars_result res = std::from_chars(p, pEnd, f, std::chars_format::general);
  if (res.ec != std::errc() || !std::isfinite(f)) return false;
  fOut = f;
  return true;
}

// The path without query, fragment and trailing "/".
CStr BarePath(const CStr& sPath) {
  const int nCut = sPath.FindOneOf("?#");
  CStr s = nCut < 0 ? sPath : sPath.Left(nCut);
  while (!s.IsEmpty() && s[s.GetLength() - 1] == '/') s = s.Left(s.GetLength() - 1);
  return s;
}

bool StartsWith(const CStr& s, const CStr& sPrefix) {
  return s.GetLength() >= sPrefix.GetLength() && s.Left(sPrefix.GetLength()) == sPrefix;
}

bool StarPatternMatch(const CStr& sPath, const CStr& sPattern) {
  if (sPattern == "*") return true;
  const CStr sQ = BarePath(sPath);
  const int nLen = sPattern.GetLength();
  const bool bLead = sPattern[0] == '*', bTrail = sPattern[nLen - 1] == '*';
  if (bLead && bTrail) return sQ.Find(sPattern.Mid(1, nLen - 2).GetRawString()) >= 0;
  if (bLead) {
    const CStr sEnd = sPattern.Mid(1);
    return sQ.GetLength() >= sEnd.GetLength() && sQ.Right(sEnd.GetLength()) == sEnd;
  }
  return StartsWith(sQ, sPattern.Left(nLen - 1));
}

// After the matched text at nI: the pattern ended in "/" (something must be
// below), "?" (a query or fragment must follow) or named an exact path.
bool TailMatches(const CStr& sPath, int nI, char cEnd) {
  const int nLen = sPath.GetLength();
  if (cEnd == '/') {
    return nI < nLen && sPath[nI] == '/' && nI + 1 < nLen && sPath[nI + 1] != '?' &&
           sPath[nI + 1] != '#';
  }
  if (cEnd == '?') {
    if (nI >= nLen) return false;
    bool bQuery = false;
    for (char ch : {'/', '?', '#'}) {
      if (nI < nLen && sPath[nI] == ch) {
        nI++;
        if (nI >= nLen) return false;
        bQuery = bQuery || ch != '/';
      }
    }
    return bQuery;
  }
  if (nI >= nLen) return true;
  char c = sPath[nI];
  if (c == '/') {
    if (nI + 1 == nLen) return true;
    c = sPath[nI + 1];
  }
  return c == '?' || c == '#';
}

// One item of an allowed-range list against the address's four numbers.
bool OctetPatternAllows(const CStr& sItem, const unsigned (&anAddr)[4]) {
  int nStart = 0;
  for (int nPart = 0; nPart < 4; nPart++) {
    if (nStart > sItem.GetLength()) return true;  // missing trailing parts match
    const int nDot = sItem.Find('.', nStart);
    CStr sPart = nDot < 0 ? sItem.Mid(nStart) : sItem.Mid(nStart, nDot - nStart);
    nStart = nDot < 0 ? sItem.GetLength() + 1 : nDot + 1;
    sPart.Trim();
    if (sPart.IsEmpty() || sPart == "*") continue;
    const int nDash = sPart.Find('-');
    if (nDash >= 0) {
      CStr sLow = sPart.Left(nDash), sHigh = sPart.Mid(nDash + 1);
      sLow.Trim();
      sHigh.Trim();
      const unsigned long nLow = strtoul(sLow.GetRawString(), nullptr, 10);
      const unsigned long nHigh = strtoul(sHigh.GetRawString(), nullptr, 10);
      if (anAddr[nPart] < nLow || anAddr[nPart] > nHigh) return false;
    } else if (anAddr[nPart] != strtoul(sPart.GetRawString(), nullptr, 10)) {
      return false;
    }
  }
  return true;
}

int CountOf(const CStr& s, char ch) {
  int n = 0;
  for (int i = 0; i < s.GetLength(); i++) n += s[i] == ch;
  return n;
}

bool ItemAllows(const CStr& sItem, uint32_t nAddr, const unsigned (&anAddr)[4]) {
  if (CountOf(sItem, '.') == 6 && CountOf(sItem, '-') == 1) {
    const int nDash = sItem.Find('-');
    CStr sLow = sItem.Left(nDash), sHigh = sItem.Mid(nDash + 1);
    sLow.Trim();
    sHigh.Trim();
    const uint32_t nLow = IPStrToDword(sLow), nHigh = IPStrToDword(sHigh);
    if (sLow.IsEmpty() || sHigh.IsEmpty() || nLow == 0 || nHigh == 0) return false;
    return nAddr >= nLow && nAddr <= nHigh;
  }
  return OctetPatternAllows(sItem, anAddr);
}

}  // namespace

TAV::CStringT<char> TavHttpMakeETag(const CFileInfo& info) {
  static const char kHex[] = "0123456789ABCDEF";
  const uint64_t nSize = static_cast<uint64_t>(info.size);
  unsigned char ab[12];
  for (int i = 0; i < 8; i++) ab[i] = static_cast<unsigned char>(nSize >> (8 * i));
  for (int i = 0; i < 4; i++) ab[8 + i] = static_cast<unsigned char>(info.tMod_s >> (8 * i));
  CStr s;
  for (unsigned char b : ab) {
    s.AppendChar(kHex[b >> 4]);
    s.AppendChar(kHex[b & 15]);
  }
  return s;
}

bool TavHttpIsInETagList(const TAV::CStringT<char>& sTag, const TAV::CStringT<char>& sList) {
  if (sList.IsEmpty()) return false;
  CStr sElem;
  for (int i = 0; i <= sList.GetLength(); i++) {
    const bool bEnd = i == sList.GetLength();
    if (!bEnd && sList[i] == ' ') continue;
    if (!bEnd && sList[i] != ',') {
      sElem.AppendChar(sList[i]);
      continue;
    }
    if (sElem.IsEmpty()) return false;
    if (sElem.GetLength() > 1 && (sElem[0] == 'W' || sElem[0] == 'w') && sElem[1] == '/') {
      sElem = sElem.Mid(2);
    }
    if (!sElem.IsEmpty() && sElem[0] == '"') sElem = sElem.Mid(1);
    if (!sElem.IsEmpty() && sElem[sElem.GetLength() - 1] == '"') {
      sElem = sElem.Left(sElem.GetLength() - 1);
    }
    if (sElem.IsEmpty()) return false;
    if (sElem[0] == '*' || sElem == sTag) return true;
    sElem.Empty();
  }
  return false;
}

bool TavHttpParseAcceptHeader(const TAV::CStringT<char>& sValue, float fQDefault,
                              TAV::CTavArray<TAV::CStringT<char>>& arrTypes, TavTermErr& /*err*/,
                              TAV::CStringT<char>& /*sErr*/) {
  std::vector<CAcceptEntry> entries;
  int nStart = 0;
  for (;;) {
    const int nComma = sValue.Find(',', nStart);
    const CStr sElem = nComma < 0 ? sValue.Mid(nStart) : sValue.Mid(nStart, nComma - nStart);
    const int nSemi = sElem.Find(';');
    CAcceptEntry entry;
    entry.sRange = nSemi < 0 ? sElem : sElem.Left(nSemi);
    entry.fQuality = fQDefault;
    if (nSemi >= 0) {
      const CStr sParams = sElem.Mid(nSemi + 1);
      const int nEq = sParams.Find('=');
      if (nEq < 0 || !ReadQuality(sParams.Mid(nEq + 1), entry.fQuality)) {
        entry.fQuality = fQDefault;
      }
    }
    entry.sRange.Trim();
    entry.sRange.MakeLower();
    if (!entry.sRange.IsEmpty() && entry.fQuality != 0.0f) entries.push_back(entry);
    if (nComma < 0) break;
    nStart = nComma + 1;
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CAcceptEntry& a, const CAcceptEntry& b) {
                     return a.fQuality > b.fQuality;
                   });
  for (const CAcceptEntry& entry : entries) arrTypes.Add(entry.sRange);
  return true;
}

bool TavHttpTestURIPathMatch(const TAV::CStringT<char>& sPath,
                             const TAV::CStringT<char>& sPattern) {
  if (sPattern.IsEmpty() || sPattern == "/") {
    return sPath.IsEmpty() || sPath == "/" || StartsWith(sPath, "/?") || StartsWith(sPath, "/#");
  }
  if (sPattern[0] == '*' || sPattern[sPattern.GetLength() - 1] == '*') {
    return StarPatternMatch(sPath, sPattern);
  }
  const CStr sQ = BarePath(sPath);
  const char cEnd = sPattern[sPattern.GetLength() - 1];
  const CStr sM = cEnd == '/' || cEnd == '?' ? sPattern.Left(sPattern.GetLength() - 1) : sPattern;
  int nAt = 0;
  if (sPattern[0] == '/') {
    if (!StartsWith(sQ, sM)) return false;
  } else {
    nAt = sQ.Find(sM.GetRawString());
    if (nAt < 0) return false;
  }
  return TailMatches(sPath, nAt + sM.GetLength(), cEnd);
}

uint32_t IPStrToDword(const TAV::CStringT<char>& sIp) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (sscanf(sIp.GetRawString(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return 0;
  return ((a & 0xFFu) << 24) | ((b & 0xFFu) << 16) | ((c & 0xFFu) << 8) | (d & 0xFFu);
}

bool IsIPInAllowedRanges(const TAV::CStringT<char>& sIp, const TAV::CStringT<char>& sRanges) {
  if (sRanges.IsEmpty()) return true;
  unsigned anAddr[4] = {};
  if (sscanf(sIp.GetRawString(), "%u.%u.%u.%u", &anAddr[0], &anAddr[1], &anAddr[2],
             &anAddr[3]) != 4) {
    return false;
  }
  const uint32_t nAddr = IPStrToDword(sIp);
  bool bExamined = false;
  int nStart = 0;
  for (;;) {
    const int nSep = sRanges.FindOneOf(" ,;", nStart);
    CStr sItem = nSep < 0 ? sRanges.Mid(nStart) : sRanges.Mid(nStart, nSep - nStart);
    sItem.Trim();
    if (!sItem.IsEmpty()) {
      bExamined = true;
      if (ItemAllows(sItem, nAddr, anAddr)) return true;
    }
    if (nSep < 0) break;
    nStart = nSep + 1;
  }
  return !bExamined;
}
