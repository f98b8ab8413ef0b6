// domain-names-test.cpp: domain name shapes, IPv4 ranges and prefixes,
// registrable domains (with the psl tool as the judge of public suffixes)
// and reversed host names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-host-names.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string Std(const CStr& s) { return std::string(s, s.GetLength()); }

TEST(DomainNames, ShapeOfDomainNames) {
  const std::string s253(253, 'a'), s254(254, 'a');
  std::string s100Dots = "a", s101Dots = "a";
  for (int i = 0; i < 100; i++) s100Dots += ".a";
  s101Dots = s100Dots + ".a";
  const struct {
    std::string sText;
    bool bValid;
  } cases[] = {
      {"a", true},   {"a.b", true}, {"a..b", true},   {"a--b", true},    {"-a", false},
      {"a-", false}, {".a", false}, {"a.", false},    {"a_b", false},    {"", false},
      {s253, true},  {s254, false}, {s100Dots, true}, {s101Dots, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sText.substr(0, 20));
    EXPECT_EQ(TavIsValidDomainName(CStr(c.sText.c_str())), c.bValid);
    EXPECT_EQ(TavIsValidDomainName(GfUtf8ToUnicode(c.sText.c_str())), c.bValid);
    EXPECT_EQ(TavIsValidDomainDisplayName(GfUtf8ToUnicode(c.sText.c_str())), c.bValid);
  }
  // Letters beyond ASCII pass only as a display name.
  const TAV::CStringT<char16_t> sUnicode(u"b\u00FCcher.de");
  EXPECT_FALSE(TavIsValidDomainName(sUnicode));
  EXPECT_TRUE(TavIsValidDomainDisplayName(sUnicode));
  EXPECT_FALSE(TavIsValidDomainDisplayName(TAV::CStringT<char16_t>(u"a\u263Ab.de")));
}

TEST(DomainNames, Ipv4RangesAndPrefixes) {
  EXPECT_TRUE(IsIPv4AddressRange(CStr("10.0.0.1-9")));
  EXPECT_FALSE(IsIPv4AddressRange(CStr("10.0.0.1-10.0.0.9")));
  EXPECT_FALSE(IsIPv4AddressRange(CStr("10.0.0.*")));
  EXPECT_FALSE(IsIPv4AddressRange(CStr("")));
  EXPECT_EQ(Std(TavIpAddrPrefix(CStr("10.1.2.3"), 2)), "10.1");
  EXPECT_EQ(Std(TavIpAddrPrefix(CStr("10.1.2.3"), 0)), "");
  EXPECT_EQ(Std(TavIpAddrPrefix(CStr("10.1"), 3)), "10.1");
}

TEST(DomainNames, RegistrableDomain) {
  const struct {
    const char* pszHost;
    const char* pszDomain;
    const char* pszName;
    const char* pszSuffix;
  } cases[] = {
      {"H.B.CO.UK", "b.co.uk", "b", ".co.uk"},
      {"co.uk", "co.uk", "co", ".uk"},
      {"localhost", "localhost", "localhost", ""},
      {"10.0.0.1", "10.0.0.1", "10.0.0.1", ""},
      {"www.example.com", "example.com", "example", ".com"},
      {"a.b.unknowntld", "b.unknowntld", "b", ".unknowntld"},
      {"www.xn--bcher-kva.de",
       "b\xC3\xBC"
       "cher.de",
       "b\xC3\xBC"
       "cher",
       ".de"},
      {".de", ".de", "", ".de"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszHost);
    EXPECT_EQ(Std(TavGetDomainFromHostName(CStr(c.pszHost))), c.pszDomain);
    CStr sName, sSuffix;
    TavGetDomainFromHostName(CStr(c.pszHost), sName, sSuffix);
    EXPECT_EQ(Std(sName), c.pszName);
    EXPECT_EQ(Std(sSuffix), c.pszSuffix);
  }
}

// The psl tool of libpsl's package names the same public suffix.
TEST(DomainNames, PublicSuffixAgreesWithPsl) {
  const std::vector<std::string> hosts = {
      "h.b.co.uk",
      "example.com",
      "a.b.c.kawasaki.jp",
      "city.kawasaki.jp",
      "s3.amazonaws.com",
      "x.github.io",
      "www.bbc.co.uk",
      "com",
      "a.b.c.d.e.f.g.h.i.j.k.co.uk",
  };
  std::vector<std::string> args = {"psl", "--print-unreg-domain"};
  args.insert(args.end(), hosts.begin(), hosts.end());
  zemo::test::CTempDir dir;
  if (!zemo::test::RunToEnd(args, dir.File("out.txt"))) GTEST_SKIP() << "no psl";
  const std::string sOut = dir.Read("out.txt");
  for (const auto& h : hosts) {
    SCOPED_TRACE(h);
    const size_t pos = sOut.find(h + ": ");
    ASSERT_NE(pos, std::string::npos);
    const size_t nl = sOut.find('\n', pos);
    const std::string sSuffix = sOut.substr(pos + h.size() + 2, nl - pos - h.size() - 2);
    const int p = TavFindDomainPublicSuffix(CStr(h.c_str()));
    ASSERT_GE(p, 0);
    EXPECT_EQ(h.substr(static_cast<size_t>(p)), sSuffix);
  }
}

TEST(DomainNames, ReversedHostsAndAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"A.B.C", "c.b.a"}, {"Bob@A.B.C", "c.b.a!bob"}, {"a.b.", ".b.a"},
      {"", ""},           {"a..b", "b..a"},           {"host", "host"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Std(TavReverseHostOrEmail(CStr(c.first))), c.second) << c.first;
  }
}

}  // namespace
