// tav-cookies.cpp: cookie header parsing, merging, sending and the Tic form.
#include "portable/http/tav-cookies.h"

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-txn.h"

CTavHttpCookies::CTavHttpCookies(const CTavHttpCookies& other) : CTavHttpCookies() {
  m_map.Copy(other.m_map);
}

CTavHttpCookies& CTavHttpCookies::operator=(const CTavHttpCookies& other) {
  if (this != &other) m_map.Copy(other.m_map);
  return *this;
}

TAV::CStringT<char> QzGetCookieTokenA(const TAV::CStringT<char>& sText, bool bStopAtEquals,
                                      int& nPos, bool& bEnd) {
  bEnd = false;
  const int nLength = sText.GetLength();
  // A NUL inside the text ends it, as the end of a C string would.
  auto ByteAt = [&](int i) { return i >= 0 && i < nLength ? sText[i] : '\0'; };
  if (nPos < 0) nPos = 0;
  while (ByteAt(nPos) == ' ' || ByteAt(nPos) == '\t') nPos++;
  char ch = ByteAt(nPos);
  if (ch == '\0') {
    bEnd = true;
    return TAV::CStringT<char>();
  }
  if (ch == ';' || (bStopAtEquals && ch == '=')) {
    nPos++;
    return TAV::CStringT<char>(ch == ';' ? ";" : "=");
  }
  int iStart = nPos;
  while ((ch = ByteAt(nPos)) != '\0' && ch != ';' && !(bStopAtEquals && ch == '=')) nPos++;
  return sText.Mid(iStart, nPos - iStart);
}

namespace {

bool IsIgnoredAttribute(const TAV::CStringT<char>& sName) {
  static const char* const kIgnored[] = {"comment",  "max-age", "version",
                                         "httponly", "secure",  "expires"};
  for (const char* pszName : kIgnored) {
    if (sName.IsEqualNoCase(TAV::CStringT<char>(pszName))) return true;
  }
  return false;
}

// One name=value pair of a Set-Cookie header: an attribute of the current
// cookie or a new cookie, which then becomes current.
void ApplyResponsePair(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sValue,
                       CTavHttpCookies& jar, TAV::CStringT<char>& sCurrent,
                       TAV::CStringT<char>& sDomainOut) {
  if (IsIgnoredAttribute(sName)) return;
  if (sName.IsEqualNoCase(TAV::CStringT<char>("path"))) {
    if (!sCurrent.IsEmpty()) jar.m_map[sCurrent].m_sPathA = sValue;
    return;
  }
  if (sName.IsEqualNoCase(TAV::CStringT<char>("domain"))) {
    TAV::CStringT<char> sDomain(sValue);
    sDomain.MakeLower();
    sDomain.Trim();
    sDomain.Trim('.');
    if (sDomain.IsEmpty()) return;
    if (!sCurrent.IsEmpty()) jar.m_map[sCurrent].m_sDomainA = sDomain;
    if (sDomainOut.IsEmpty()) sDomainOut = sDomain;
    return;
  }
  CTavHttpCookie& cookie = jar.m_map[sName];
  cookie.m_sNameA = sName;
  cookie.m_sValueA = sValue;
  sCurrent = sName;
}

// Parses one header value; see `TavParseCookies` for the grammar.
void ParseOneHeader(const TAV::CStringT<char>& sText, bool bRequestSide, CTavHttpCookies& jar,
                    TAV::CStringT<char>& sDomainOut) {
  TAV::CStringT<char> sCurrent;
  int nPos = 0;
  bool bEnd = false;
  for (;;) {
    TAV::CStringT<char> sName = QzGetCookieTokenA(sText, true, nPos, bEnd);
    if (bEnd) return;
    if (QzGetCookieTokenA(sText, true, nPos, bEnd) != "=") return;
    TAV::CStringT<char> sValue = QzGetCookieTokenA(sText, false, nPos, bEnd);
    if (bEnd) return;
    TAV::CStringT<char> sSep;
    if (sValue == ";") {
      sValue.Empty();
      sSep = ";";
    } else {
      sSep = QzGetCookieTokenA(sText, true, nPos, bEnd);
    }
    if (bRequestSide) {
      CTavHttpCookie& cookie = jar.m_map[sName];
      cookie.m_sNameA = sName;
      cookie.m_sValueA = sValue;
    } else {
      ApplyResponsePair(sName, sValue, jar, sCurrent, sDomainOut);
    }
    if (sSep != ";") return;
  }
}

}  // namespace

void TavParseCookies(const CTavHttpHeaders& headers, bool bRequestSide, CTavHttpCookies& jar,
                     TAV::CStringT<char>& sDomain) {
  const TAV::CStringT<char> sWanted(bRequestSide ? "cookie" : "set-cookie");
  // Walked from the tail: among equal keys the newest entry comes first,
  // and the header received last must be the one whose cookies win.
  for (__POSITION* pos = headers.GetTailPosition(); pos != nullptr;) {
    const CTavHttpHeaders::CPair* pPair = headers.GetPrev(pos);
    if (!pPair->m_key.IsEqualNoCase(sWanted)) continue;
    ParseOneHeader(pPair->m_value.m_sValueA, bRequestSide, jar, sDomain);
  }
}

void TavAddCookies(CTavHttpCookies& jar, const CTavHttpCookies& other, bool& bChanged) {
  bChanged = false;
  if (&jar == &other) return;
  for (__POSITION* pos = other.m_map.GetStartPosition(); pos != nullptr;) {
    const CTavHttpCookies::CMap::CPair* pPair = other.m_map.GetNext(pos);
    CTavHttpCookies::CMap::CPair* pOld = jar.m_map.Lookup(pPair->m_key);
    if (pOld != nullptr) {
      if (pOld->m_value.m_sValueA != pPair->m_value.m_sValueA) bChanged = true;
      pOld->m_value = pPair->m_value;
    } else {
      jar.m_map.SetAt(pPair->m_key, pPair->m_value);
    }
  }
}

bool TavCookieDomainMatches(const TAV::CStringT<char>& sDomain, const TAV::CStringT<char>& sHost) {
  if (sDomain.IsEmpty()) return false;
  if (sDomain.IsEqualNoCase(sHost)) return true;
  int nDiff = sHost.GetLength() - sDomain.GetLength();
  return nDiff > 0 && sHost[nDiff - 1] == '.' && sHost.Mid(nDiff).IsEqualNoCase(sDomain);
}

void TavAdoptResponseCookies(CTavHttpCookies& jar, CTavHttpCookies& parsed,
                             const TAV::CStringT<char>& sHost, bool& bChanged) {
  TAV::CStringT<char> sLowerHost(sHost);
  sLowerHost.MakeLower();
  for (__POSITION* pos = parsed.m_map.GetStartPosition(); pos != nullptr;) {
    __POSITION* posThis = pos;
    CTavHttpCookie& cookie = parsed.m_map.GetNext(pos)->m_value;
    if (cookie.m_sDomainA.IsEmpty()) cookie.m_sDomainA = sLowerHost;
    // A domain the answering host does not belong to would let one server
    // plant cookies that the client then sends to another.
    if (!TavCookieDomainMatches(cookie.m_sDomainA, sLowerHost)) parsed.m_map.RemoveAtPos(posThis);
  }
  TavAddCookies(jar, parsed, bChanged);
}

void TavGlueCookiesTogether(const CTavHttpCookies& jar, TAV::CStringT<char>& sText) {
  bool bFirst = true;
  for (__POSITION* pos = jar.m_map.GetStartPosition(); pos != nullptr;) {
    const CTavHttpCookies::CMap::CPair* pPair = jar.m_map.GetNext(pos);
    if (!bFirst) sText += "; ";
    bFirst = false;
    sText += pPair->m_key;
    sText += "=";
    sText += pPair->m_value.m_sValueA;
  }
}

void TavAddCookiesToRequestHeader(const CTavHttpCookies& jar, CTavHttpHeaders& headers,
                                  const TAV::CStringT<char>& sHost) {
  TAV::CStringT<char> sText;
  for (__POSITION* pos = jar.m_map.GetStartPosition(); pos != nullptr;) {
    const CTavHttpCookies::CMap::CPair* pPair = jar.m_map.GetNext(pos);
    if (!TavCookieDomainMatches(pPair->m_value.m_sDomainA, sHost)) continue;
    if (!sText.IsEmpty()) sText += "; ";
    sText += pPair->m_key;
    sText += "=";
    sText += pPair->m_value.m_sValueA;
  }
  headers.SetOutHeaderNU("Cookie", sText);
}

void TavCopyHeadersForwardFromMapToMap(const CTavHttpHeaders& source, CTavHttpHeaders& target) {
  if (&source == &target) return;
  target.Empty();
  for (__POSITION* pos = source.GetHeadPosition(); pos != nullptr;) {
    const CTavHttpHeaders::CPair* pPair = source.GetNext(pos);
    if (pPair->m_key.IsEqualNoCase(TAV::CStringT<char>("expect"))) continue;
    const CTavHttpHeader& header = pPair->m_value;
    target.SetOutHeaderNU(header.m_sNameA.IsEmpty() ? pPair->m_key : header.m_sNameA,
                          header.m_sValueA);
  }
}
