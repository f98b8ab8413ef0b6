// dav-xml-parser.cpp: the WebDAV PROPFIND reply reader (dav-xml-parser.h).
//
// The reader is a small state machine over expat's events. A "response"
// (or "library") start empties the record and sets the in-response bit;
// texts are only looked at inside a response, by the element that holds
// them; a "propstat" start forgets the properties named so far, so that the
// "status" at its end judges only the properties of its own "prop"; the
// "response" end completes the record (a file unless a "collection" was
// seen) and appends it when it had an href.
#include "backends/webdav/dav-xml-parser.h"

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-time-convert.h"

namespace {

using CStr = TAV::CStringT<char>;

// The most bytes of a binary reply quoted in a parse error.
constexpr int kBinaryQuote = 8192;

bool Is(const CStr& sName, const char* pszWanted) { return StrEqNoCase(sName, CStr(pszWanted)); }

// Whether `s` is well-formed UTF-8 (the strict decoder's verdict).
bool IsUtf8(const CStr& s) {
  TAV::CStringT<char16_t> sWide;
  CStr sErr;
  return GfUtf8ToUnicode(s, sWide, sErr);
}

bool IsItemProp(const CStr& sName) {
  return Is(sName, "resourcetype") || Is(sName, "getlastmodified") ||
         Is(sName, "getcontentlength") || Is(sName, "quota-used-bytes") ||
         Is(sName, "quota-available-bytes");
}

}  // namespace

CDavXmlParser::CDavXmlParser() { Init(true); }

void CDavXmlParser::onStart(const CStr& sName, const char**) {
  if (Is(sName, "response") || Is(sName, "library")) {
    m_item.Empty();
    m_nState = kInResponse;
  } else if (Is(sName, "propstat")) {
    m_props.RemoveAll();
  } else if (IsItemProp(sName)) {
    m_props.AddTail(sName);
  }
}

void CDavXmlParser::OnHref(const CStr& sText) {
  UrlParts url;
  TavTermErr errUrl;
  CStr sUrlErr;
  CStr sPath = TavParseUrl(sText, url, errUrl, sUrlErr) ? url.m_sPath + url.m_sExtra : sText;
  sPath = GfUrlUnEscape8(sPath);
  CStr sUtf8, sConvErr;
  // A name that is not UTF-8 is read as the system's code page; the
  // conversion never fails, so there is nothing to report.
  QzDecodeUtf8Path(IsUtf8(sPath), sPath, sUtf8, sConvErr);
  m_item.sNameA = sUtf8;
  m_nState |= kHrefSeen;
  QzRemoveTailSlash(m_item.sNameA);
}

void CDavXmlParser::OnStatus(const CStr& sText) {
  if (StrLeftEqNoCase(sText, CStr("HTTP/1.1 200")) || StrLeftEqNoCase(sText, CStr("HTTP/1.0 200")))
    return;
  for (__POSITION* pos = m_props.GetHeadPosition(); pos;) {
    const CStr& sProp = m_props.GetNext(pos);
    if (Is(sProp, "resourcetype") || Is(sProp, "getlastmodified") ||
        (Is(sProp, "getcontentlength") && !(m_nState & kCollection))) {
      m_item.rc = false;
      m_item.size = 0;
      m_item.sErr = sText;
      m_nState |= kLengthKnown;
      return;
    }
  }
}

void CDavXmlParser::onCharData(const CStr& sText) {
  if (!(m_nState & kInResponse)) return;
  const CStr sElement = Innermost();
  if (sElement.IsEmpty()) {
    m_item.Empty();
    m_nState = 0;
  } else if (Is(sElement, "href")) {
    OnHref(sText);
  } else if (Is(sElement, "getlastmodified")) {
    TavTermErr errTime;
    CStr sTimeErr;
    if (QzInetTimeToUnixTime(sText, m_item.tMod_s, errTime, sTimeErr)) {
      m_nState |= kModTimeParsed;
    } else {
      m_item.rc = false;
      m_item.sErr = sTimeErr;
      m_nState &= ~kModTimeParsed;
    }
    m_item.tCre_s = m_item.tMod_s;
  } else if (Is(sElement, "getcontentlength")) {
    unsigned long long nSize = 0;
    TavTermErr errNum;
    CStr sNumErr;
    if (QzParseUInt64(sText, CStr("getcontentlength"), nSize, errNum, sNumErr) &&
        nSize <= static_cast<unsigned long long>(INT64_MAX)) {
      m_item.size = static_cast<int64_t>(nSize);
      m_nState |= kLengthKnown;
    } else {
      m_item.size = INT64_MAX;
    }
  } else if (Is(sElement, "quota-available-bytes")) {
    long long n = 0;
    TavTermErr errNum;
    CStr sNumErr;
    if (QzParseInt64(sText, CStr("quota-available-bytes"), n, errNum, sNumErr)) {
      m_nQuotaAvailable = n;
      m_nState |= kQuotaAvailParsed;
    } else {
      m_nQuotaAvailable = kUnknown;
    }
  } else if (Is(sElement, "quota-used-bytes")) {
    long long n = 0;
    TavTermErr errNum;
    CStr sNumErr;
    m_nQuotaUsed = QzParseInt64(sText, CStr("quota-used-bytes"), n, errNum, sNumErr) ? n : kUnknown;
    m_nState |= kQuotaUsedSeen;
  } else if (Is(sElement, "status")) {
    OnStatus(sText);
  }
}

void CDavXmlParser::onEnd(const CStr& sName) {
  if (Is(sName, "collection")) {
    if (!(m_nState & kInResponse)) return;
    m_nState |= kCollection;
    m_item.bIsFolder = true;
    m_item.bIsLink = false;
    m_item.bIsFile = false;
    m_item.size = 0;
    m_item.nCkSumType = 0;
    m_item.sCheckSumA.Empty();
  } else if (Is(sName, "response")) {
    if ((m_nState & kInResponse) && (m_nState & kHrefSeen)) {
      if (!(m_nState & kCollection)) {
        m_item.bIsFolder = false;
        m_item.bIsLink = false;
        m_item.bIsFile = true;
        if (!(m_nState & kLengthKnown) && m_bRequireLength) {
          m_item.sErr = "File has no getcontentlength attribute: " + m_item.sNameA;
          m_item.rc = false;
        }
      }
      if (m_pList) m_pList->AddTail(m_item);
    }
    m_nState = 0;
  }
}

bool CDavXmlParser::ParseResponse(const CStr& sXml, TAV::CTavList<CFileInfo>& items,
                                  bool bRequireLength, TavTermErr& err, CStr& sErr) {
  m_pList = &items;
  m_bRequireLength = bRequireLength;
  m_nQuotaAvailable = kUnknown;
  m_nQuotaUsed = kUnknown;
  m_nState = 0;
  m_item.Empty();
  m_props.RemoveAll();
  const bool bOk = Parse(sXml, sErr, true);
  if (!bOk) {
    err = TavTErr_Closing;  // kind 9: the server's reply is malformed
    const auto* p = reinterpret_cast<const unsigned char*>(sXml.GetRawString());
    if (!IsPrintable(p, sXml.GetLength())) {
      const int n = sXml.GetLength() < kBinaryQuote ? sXml.GetLength() : kBinaryQuote;
      sErr += " -- Parsing binary: " + GfPrintableA(p, n);
    }
  }
  m_pList = nullptr;
  return bOk;
}

bool CDavXmlParser::GetSpace(int64_t& nAvailable, int64_t& nUsed) const {
  if (m_nQuotaAvailable == kUnknown || m_nQuotaUsed == kUnknown) {
    nAvailable = 0;
    nUsed = 0;
    return false;
  }
  nAvailable = m_nQuotaAvailable;
  nUsed = m_nQuotaUsed;
  return true;
}
