// url-match-test.cpp: URL resolution, scheme families, comparison
// regardless of scheme, and groups of equivalent domains.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url-match.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

std::string Std(const CStr& s) { return std::string(s, s.GetLength()); }
CWStr W(const char* psz) { return GfUtf8ToUnicode(psz); }

TEST(UrlMatch, ResolvesReferences) {
  const struct {
    const char* pszBase;
    const char* pszRef;
    const char* pszOut;
  } cases[] = {
      {"http://h/a/b", "c", "http://h/a/b/c"},
      {"http://h/a/b", "/x?y", "http://h/x?y"},
      {"http://h/a", "https://k/z", "https://k/z"},
      {"http://h/a", "http://k:x/", "http://h/a"},  // the reference does not parse
      {":x", "c", "c"},                             // the base does not parse
      {"http://h/a/b", "mailto:x", "mailto://h/a/b/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Std(TavResolveUrl(CStr(c.pszBase), CStr(c.pszRef))), c.pszOut) << c.pszRef;
  }
}

TEST(UrlMatch, SchemesAndComparison) {
  EXPECT_TRUE(TavIsSameUrlType(CStr("https"), CStr("ftp")));
  EXPECT_TRUE(TavIsSameUrlType(CStr("sftp"), CStr("sftp")));
  EXPECT_FALSE(TavIsSameUrlType(CStr("sftp"), CStr("ftp")));
  EXPECT_FALSE(TavIsSameUrlType(CStr("HTTP"), CStr("http")));
  EXPECT_TRUE(TavIsHttpSchema(CStr("https")));
  EXPECT_FALSE(TavIsHttpSchema(CStr("ftp")));
  EXPECT_TRUE(HttpUrlEqRegardlessOfScheme(CStr("http://H/x"), CStr("https://h/X")));
  EXPECT_FALSE(HttpUrlEqRegardlessOfScheme(CStr("ftp://h/x"), CStr("http://h/x")));
  EXPECT_TRUE(HttpUrlEqRegardlessOfScheme(CStr("h/x"), CStr("HTTPS://h/x")));
}

TEST(DomainMatchTest, GroupsAreNotTransitive) {
  DomainMatch m;
  DomainMatch::CLines lines;
  lines.AddTail(W("a.test b.test"));
  lines.AddTail(W("c.test b.test"));
  m.AddFromLines(lines);
  EXPECT_TRUE(m.IsMatch(W("a.test"), W("b.test")));
  EXPECT_TRUE(m.IsMatch(W("b.test"), W("c.test")));
  EXPECT_FALSE(m.IsMatch(W("a.test"), W("c.test")));
  EXPECT_FALSE(m.IsMatch(W("c.test"), W("a.test")));
  // Only equal texts ignore case.
  EXPECT_TRUE(m.IsMatch(W("A.TEST"), W("a.test")));
  EXPECT_FALSE(m.IsMatch(W("A.TEST"), W("b.test")));
  DomainMatch::CLines out;
  m.AddToLines(out);
  ASSERT_EQ(out.GetCount(), 2u);
  EXPECT_TRUE(out.GetHead() == W("a.test b.test"));
  EXPECT_TRUE(out.GetTail() == W("c.test b.test"));
}

TEST(DomainMatchTest, WildcardsSeparatorsAndJoining) {
  DomainMatch m;
  m.AddEquivalentDomainsFromStrA(CStr("shop.* store.test"));
  EXPECT_TRUE(m.IsMatch(W("shop.de"), W("store.test")));
  EXPECT_TRUE(m.IsMatch(W("store.test"), W("shop.de")));
  EXPECT_FALSE(m.IsMatch(W("shop.museum"), W("store.test")));
  m.AddEquivalentDomainsFromStrA(CStr(" ; , "));
  EXPECT_EQ(m.GetGroupCount(), 1u);
  m.AddEquivalentDomainsFromStrA(CStr("a.test=b.test"));
  EXPECT_EQ(m.GetGroupCount(), 2u);
  EXPECT_TRUE(m.IsMatch(W("b.test"), W("a.test")));

  DomainMatch j;
  j.AddEquivalentDomains(W("x.test"), W("y.test"));
  EXPECT_EQ(j.GetGroupCount(), 1u);
  j.AddEquivalentDomains(W("y.test"), W("z.test"));
  EXPECT_EQ(j.GetGroupCount(), 1u);
  EXPECT_TRUE(j.IsMatch(W("x.test"), W("z.test")));
  j.AddEquivalentDomains(W("X.test"), W("x.test"));  // equal ignoring case: nothing
  EXPECT_FALSE(j.IsMatch(W("X.test"), W("y.test")));

  // Append renumbers the other's groups; Copy replaces.
  DomainMatch both;
  both.Copy(m);
  both.Append(j);
  EXPECT_EQ(both.GetGroupCount(), 3u);
  EXPECT_TRUE(both.IsMatch(W("x.test"), W("y.test")));
  EXPECT_TRUE(both.IsMatch(W("shop.com"), W("store.test")));
  EXPECT_FALSE(both.IsMatch(W("x.test"), W("a.test")));
  both.Copy(j);
  EXPECT_EQ(both.GetGroupCount(), 1u);
  DomainMatch d;
  d.AddDefaultEquivalences();
  EXPECT_EQ(d.GetGroupCount(), 11u);
}

}  // namespace
