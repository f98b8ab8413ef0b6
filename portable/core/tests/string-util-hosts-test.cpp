// Tests of the certificate host-name matcher (a wildcard covers one label
// and never a public suffix; suffixes checked against the psl command) and
// of the name-value lists.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using S = TAV::CStringT<char>;

TEST(HostMatch, Templates) {
  struct {
    const char* host;
    const char* templ;
    bool bMatch;
  } const cases[] = {
      {"w.e.c", "*.e.c", true},
      {"e.c", "*.e.c", false},
      {"a.b.e.c", "*.e.c", false},  // one label only
      {"a.c", "*.c", false},
      {"WWW.Example.COM", "www.example.com", true},
      {"www.example.com", "*.example.com", true},
      {"www.example.com.", "www.example.com", false},
      {"www.example.com", "www.example.com.", false},
      {"evil.co.uk", "*.co.uk", false},
      {"shop.example.co.uk", "*.example.co.uk", true},
      {"x.github.io", "*.github.io", false},
      {"evil.com", "*.com", false},
      {"www.example.com", "w*.example.com", false},
      {"www.example.com", "www.*.com", false},
      {"w*.example.com", "w*.example.com", false},
      {"", "", false},
      {"a..com", "a..com", false},
      {"\xC3\xA9t\xC3\xA9.example.com", "\xC3\x89T\xC3\x89.example.com", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TavMatchHostnameToTemplate(S(c.host), S(c.templ)), c.bMatch)
        << c.host << " / " << c.templ;
  }
}

TEST(HostMatch, LabelChecks) {
  S sErr("keep");
  EXPECT_TRUE(IsValidHostnameLabel(S("abc"), false, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "keep");
  EXPECT_FALSE(IsValidHostnameLabel(S(""), true, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "empty domain label");
  EXPECT_FALSE(IsValidHostnameLabel(S("a\0b", 3), true, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "contains binary zeros");
  EXPECT_FALSE(IsValidHostnameLabel(S("*"), false, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "cannot contain wildcards");
  EXPECT_TRUE(IsValidHostnameLabel(S("*"), true, sErr));
}

// Our suffix test against the psl command over the same list.
TEST(HostMatch, PublicSuffixesAgainstPsl) {
  if (!zemo::test::HaveProgram("/usr/bin/psl")) GTEST_SKIP() << "psl not installed";
  const std::vector<std::string> domains = {
      "com", "co.uk",      "example.com",      "github.io",   "user.github.io",   "e.c",
      "c",   "uk",         "bbc.co.uk",        "kawasaki.jp", "city.kawasaki.jp", "blogspot.com",
      "de",  "example.de", "s3.amazonaws.com", "xn--p1ai",
  };
  std::vector<std::string> args = {"psl", "--is-public-suffix"};
  args.insert(args.end(), domains.begin(), domains.end());
  zemo::test::CTempDir dir;
  ASSERT_TRUE(zemo::test::RunToEnd(args, dir.File("out.txt")));
  std::istringstream in(dir.Read("out.txt"));
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) {
    const size_t iColon = line.rfind(": ");
    ASSERT_NE(iColon, std::string::npos) << line;
    const std::string domain = line.substr(0, iColon);
    const bool bSuffix = line.substr(iColon + 2) == "1";
    EXPECT_EQ(TavIsPublicSuffix(S(domain.c_str())), bSuffix) << domain;
    ++n;
  }
  EXPECT_EQ(n, domains.size());
}

TEST(NameValuePairs, ParseAndWrite) {
  CTavNameValueMap map;
  TavParseNameValuePairs(S("a:1,B:2"), false, ',', map);
  EXPECT_EQ(map.GetCount(), 2u);
  S sValue;
  ASSERT_TRUE(map.Lookup(S("b"), sValue));
  EXPECT_STREQ(sValue.GetRawString(), "2");
  S sOut;
  TavNameValuePairsToString(map, ',', sOut);
  EXPECT_STREQ(sOut.GetRawString(), "a:1,B:2");

  map.SetAt(S("c"), S("x,y:z\\w"));
  TavNameValuePairsToString(map, ',', sOut);
  EXPECT_STREQ(sOut.GetRawString(), "a:1,B:2,c:x\\,y:z\\w");
  CTavNameValueMap back;
  TavParseNameValuePairs(sOut, false, ',', back);
  ASSERT_TRUE(back.Lookup(S("C"), sValue));
  EXPECT_STREQ(sValue.GetRawString(), "x,y:z\\w");

  TavParseNameValuePairs(S(" a : 1 , b : 2 "), true, ',', map);
  ASSERT_TRUE(map.Lookup(S("a"), sValue));
  EXPECT_STREQ(sValue.GetRawString(), "1");
  ASSERT_TRUE(map.Lookup(S("b"), sValue));
  EXPECT_STREQ(sValue.GetRawString(), "2");

  TavParseNameValuePairs(S("a:1,a:2,:x,b:3"), false, ',', map);
  ASSERT_TRUE(map.Lookup(S("a"), sValue));
  EXPECT_STREQ(sValue.GetRawString(), "2");
  // After an empty name the next bytes are a name, and a bare name takes
  // the following item as its value.
  ASSERT_TRUE(map.Lookup(S("x"), sValue));
  EXPECT_STREQ(sValue.GetRawString(), "b:3");

  TavParseNameValuePairs(S(""), false, ',', map);
  EXPECT_EQ(map.GetCount(), 0u);
  TavNameValuePairsToString(map, ',', sOut);
  EXPECT_TRUE(sOut.IsEmpty());
}

}  // namespace
