// tav-url-match.h: decisions about URLs above the parser: resolving a
// reference against a base, scheme families, comparing web addresses
// regardless of "http" and "https", and groups of equivalent domains.
//
// `DomainMatch` decides whether two site domains count as the same site: a
// company's several domain names form one group, and a wildcard entry
// "name.*" stands for that name under any last label of one to four
// characters ("shop.*" covers "shop.de" and "shop.com").
//
//   DomainMatch m;
//   m.AddEquivalentDomainsFromStrA("a.test b.test");
//   m.IsMatch(u"a.test", u"b.test");  // true
//
// Equivalence is not transitive across groups: a domain in two groups
// matches the members of both, but those do not match each other through
// it. Only equal texts match ignoring case; every lookup is exact.
//
// Thread-safety: the free functions depend on their arguments only; a
// `DomainMatch` is filled before it is queried and not shared while it
// changes.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"

// The reference made absolute against the base: a reference that does not
// parse gives the base text; one that is not relative (it has a scheme and
// a server) comes back rebuilt; otherwise a base that does not parse gives
// the reference text, else the reference completed from the base's whole
// path as its folder ("c" against "http://h/a/b" gives "http://h/a/b/c").
TAV::CStringT<char> TavResolveUrl(const TAV::CStringT<char>& sBase,
                                  const TAV::CStringT<char>& sReference);
// The scheme is exactly "http", "https", "ftp" or "ftps".
bool TavIsHttpOrFtpSchema(const TAV::CStringT<char>& sScheme);
// The scheme is exactly "http" or "https".
bool TavIsHttpSchema(const TAV::CStringT<char>& sScheme);
// Equal byte for byte, or both of the HTTP and FTP family.
bool TavIsSameUrlType(const TAV::CStringT<char>& sScheme1, const TAV::CStringT<char>& sScheme2);
// Each text loses a leading "http://", or else a leading "https://" (in any
// case); the rests are compared ignoring case.
bool HttpUrlEqRegardlessOfScheme(const TAV::CStringT<char>& sUrl1,
                                 const TAV::CStringT<char>& sUrl2);

class DomainMatch {
 public:
  using CWStr = TAV::CStringT<char16_t>;
  using CLines = TAV::CTavList<CWStr>;

  // One group of equivalent domains: its texts as a set and in the order
  // they were first added.
  struct Group {
    std::set<std::u16string> m_set;
    std::vector<CWStr> m_order;
  };

  // Empties the groups and the index.
  void Init();
  // The eleven built-in groups of sister domains of large web sites.
  void AddDefaultEquivalences();
  // The text cut at every ' ', '=', ',' and ';', each piece trimmed, empty
  // pieces dropped, the rest one group. The 8-bit form reads UTF-8.
  void AddEquivalentDomainsFromStrA(const TAV::CStringT<char>& sText);
  void AddEquivalentDomainsFromStr(const CWStr& sText);
  // One group per line.
  void AddFromLines(const CLines& lines);
  // One line per group that has domains: its domains in the order added,
  // joined by one space.
  void AddToLines(CLines& lines) const;
  // A new group of the non-empty domains (nothing for an empty list); every
  // non-empty entry, as often as it occurs, gets the group's number.
  void AddEquivalentDomainsGroup(const std::vector<CWStr>& domains);
  // Makes two domains equivalent: joins their groups' numbers when both
  // have groups, adds the new one to the other's groups when one has, or
  // makes a new group of the two.
  void AddEquivalentDomains(const CWStr& sDomain1, const CWStr& sDomain2);
  // Whether the two hosts count as the same site.
  bool IsMatch(const CWStr& sHost1, const CWStr& sHost2) const;
  // This object becomes a copy of `other`.
  void Copy(const DomainMatch& other);
  // `other`'s groups follow this object's, its index entries renumbered.
  void Append(const DomainMatch& other);

  size_t GetGroupCount() const { return m_groups.size(); }

 private:
  const std::vector<int>* FindEntry(const CWStr& sHost, bool bWildcard) const;
  bool GroupHolds(const Group& group, const CWStr& sHost) const;
  void AddToGroup(int nGroup, const CWStr& sDomain);

  std::vector<Group> m_groups;
  std::map<std::u16string, std::vector<int>> m_index;
};
