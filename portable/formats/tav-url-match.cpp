// tav-url-match.cpp: URL resolution and scheme families, and the groups of
// equivalent domains.
#include "portable/formats/tav-url-match.h"

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

std::u16string Key(const CWStr& s) {
  return std::u16string(s.GetRawString(), static_cast<size_t>(s.GetLength()));
}

// "name.*" for a host whose last label has one to four characters; empty
// otherwise.
CWStr WildcardOf(const CWStr& sHost) {
  const int iDot = sHost.ReverseFind(u'.');
  if (iDot < 0) return CWStr();
  const int nLast = sHost.GetLength() - iDot - 1;
  if (nLast < 1 || nLast > 4) return CWStr();
  return sHost.Left(iDot) + CWStr(u".*");
}

CStr WithoutHttpPrefix(const CStr& s) {
  if (s.Left(7).IsEqualNoCase(CStr("http://"))) return s.Mid(7);
  if (s.Left(8).IsEqualNoCase(CStr("https://"))) return s.Mid(8);
  return s;
}

// Sister domains of large sites, in groups of 4, 4, 7, 4, 6, 3, 2, 2, 3, 2
// and 2.
const char* const kDefaultGroups[] = {
    "google.com google.de google.co.uk google.fr",
    "amazon.com amazon.de amazon.co.uk amazon.fr",
    "microsoft.com live.com outlook.com office.com hotmail.com msn.com bing.com",
    "apple.com icloud.com me.com mac.com",
    "ebay.com ebay.de ebay.co.uk ebay.fr ebay.it ebay.es",
    "yahoo.com yahoo.de yahoo.co.uk",
    "facebook.com messenger.com",
    "paypal.com paypal.me",
    "wikipedia.org wikimedia.org wiktionary.org",
    "github.com githubusercontent.com",
    "dropbox.com dropboxusercontent.com",
};

}  // namespace

CStr TavResolveUrl(const CStr& sBase, const CStr& sReference) {
  UrlParts ref, base;
  TavTermErr err;
  CStr sErr;
  if (!TavParseUrl(sReference, ref, err, sErr)) return sBase;
  if (!ref.IsRelative()) return ref.GetUrl();
  if (!TavParseUrl(sBase, base, err, sErr)) return sReference;
  ref.ResolveFrom(base);
  return ref.GetUrl();
}

bool TavIsHttpOrFtpSchema(const CStr& sScheme) {
  return sScheme == "http" || sScheme == "https" || sScheme == "ftp" || sScheme == "ftps";
}

bool TavIsHttpSchema(const CStr& sScheme) { return sScheme == "http" || sScheme == "https"; }

bool TavIsSameUrlType(const CStr& sScheme1, const CStr& sScheme2) {
  return sScheme1 == sScheme2 || (TavIsHttpOrFtpSchema(sScheme1) && TavIsHttpOrFtpSchema(sScheme2));
}

bool HttpUrlEqRegardlessOfScheme(const CStr& sUrl1, const CStr& sUrl2) {
  return WithoutHttpPrefix(sUrl1).IsEqualNoCase(WithoutHttpPrefix(sUrl2));
}

void DomainMatch::Init() {
  m_groups.clear();
  m_index.clear();
}

void DomainMatch::AddDefaultEquivalences() {
  for (const char* psz : kDefaultGroups) AddEquivalentDomainsFromStrA(CStr(psz));
}

void DomainMatch::AddEquivalentDomainsFromStrA(const CStr& sText) {
  AddEquivalentDomainsFromStr(GfUtf8ToUnicode(sText));
}

void DomainMatch::AddEquivalentDomainsFromStr(const CWStr& sText) {
  std::vector<CWStr> pieces;
  int iStart = 0;
  for (int i = 0; i <= sText.GetLength(); i++) {
    const bool bEnd = i == sText.GetLength();
    if (!bEnd && sText[i] != u' ' && sText[i] != u'=' && sText[i] != u',' && sText[i] != u';')
      continue;
    CWStr sPiece = sText.Mid(iStart, i - iStart);
    sPiece.Trim();
    if (!sPiece.IsEmpty()) pieces.push_back(sPiece);
    iStart = i + 1;
  }
  AddEquivalentDomainsGroup(pieces);
}

void DomainMatch::AddFromLines(const CLines& lines) {
  for (__POSITION* pos = lines.GetHeadPosition(); pos != nullptr;) {
    AddEquivalentDomainsFromStr(lines.GetNext(pos));
  }
}

void DomainMatch::AddToLines(CLines& lines) const {
  for (const Group& group : m_groups) {
    if (group.m_order.empty()) continue;
    CWStr sLine;
    for (const CWStr& s : group.m_order) {
      if (!sLine.IsEmpty()) sLine += u' ';
      sLine += s;
    }
    lines.AddTail(sLine);
  }
}

void DomainMatch::AddEquivalentDomainsGroup(const std::vector<CWStr>& domains) {
  if (domains.empty()) return;
  m_groups.emplace_back();
  const int nGroup = static_cast<int>(m_groups.size()) - 1;
  Group& group = m_groups.back();
  for (const CWStr& s : domains) {
    if (!s.IsEmpty() && group.m_set.insert(Key(s)).second) group.m_order.push_back(s);
  }
  for (const CWStr& s : domains) {
    if (!s.IsEmpty()) m_index[Key(s)].push_back(nGroup);
  }
}

void DomainMatch::AddToGroup(int nGroup, const CWStr& sDomain) {
  Group& group = m_groups[static_cast<size_t>(nGroup)];
  if (group.m_set.insert(Key(sDomain)).second) group.m_order.push_back(sDomain);
}

void DomainMatch::AddEquivalentDomains(const CWStr& sDomain1, const CWStr& sDomain2) {
  if (sDomain1.IsEqualNoCase(sDomain2)) return;
  auto it1 = m_index.find(Key(sDomain1));
  auto it2 = m_index.find(Key(sDomain2));
  if (it1 != m_index.end() && it2 != m_index.end()) {
    it1->second.insert(it1->second.end(), it2->second.begin(), it2->second.end());
    it2->second = it1->second;
  } else if (it1 != m_index.end() || it2 != m_index.end()) {
    const bool bFirst = it1 != m_index.end();
    const std::vector<int> numbers = bFirst ? it1->second : it2->second;
    const CWStr& sNew = bFirst ? sDomain2 : sDomain1;
    m_index[Key(sNew)] = numbers;
    for (int n : numbers) AddToGroup(n, sNew);
  } else if (!sDomain1.IsEmpty() && !sDomain2.IsEmpty()) {
    AddEquivalentDomainsGroup({sDomain1, sDomain2});
  }
}

const std::vector<int>* DomainMatch::FindEntry(const CWStr& sHost, bool bWildcard) const {
  const CWStr sKey = bWildcard ? WildcardOf(sHost) : sHost;
  if (sKey.IsEmpty()) return nullptr;
  auto it = m_index.find(Key(sKey));
  return it == m_index.end() ? nullptr : &it->second;
}

bool DomainMatch::GroupHolds(const Group& group, const CWStr& sHost) const {
  if (group.m_set.count(Key(sHost)) != 0) return true;
  const CWStr sWild = WildcardOf(sHost);
  return !sWild.IsEmpty() && group.m_set.count(Key(sWild)) != 0;
}

bool DomainMatch::IsMatch(const CWStr& sHost1, const CWStr& sHost2) const {
  if (sHost1.IsEqualNoCase(sHost2)) return true;
  const std::vector<int>* pEntry = FindEntry(sHost1, false);
  if (pEntry == nullptr) pEntry = FindEntry(sHost1, true);
  if (pEntry == nullptr) return false;
  for (int n : *pEntry) {
    if (GroupHolds(m_groups[static_cast<size_t>(n)], sHost2)) return true;
  }
  return false;
}

void DomainMatch::Copy(const DomainMatch& other) {
  if (&other == this) return;
  Init();
  m_groups = other.m_groups;
  m_index = other.m_index;
}

void DomainMatch::Append(const DomainMatch& other) {
  const int nBefore = static_cast<int>(m_groups.size());
  const std::vector<Group> groups = other.m_groups;
  const auto index = other.m_index;
  m_groups.insert(m_groups.end(), groups.begin(), groups.end());
  for (const auto& [sKey, numbers] : index) {
    std::vector<int>& entry = m_index[sKey];
    for (int n : numbers) entry.push_back(n + nBefore);
  }
}
