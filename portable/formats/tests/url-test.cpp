// Tests of the URL record and parser: valid and invalid inputs in separate
// labelled tables (IPv6 hosts with zones, user information, "file" and
// "otpauth" forms, the exact error texts), the port range, rebuilding and
// re-parsing, resolution against a base, the port rules, and the text
// functions that cut pieces out of URL text.
#include "portable/formats/tav-url.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/assert-capture.h"

namespace {

using S = TAV::CStringT<char>;
using W = TAV::CStringT<char16_t>;

std::string Std(const S& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
std::u16string Std(const W& s) { return std::u16string(s.GetRawString(), size_t(s.GetLength())); }
S Bytes(const std::string& s) { return S(s.data(), int(s.size())); }

UrlParts Parse(const std::string& sUrl) {
  UrlParts parts;
  TavTermErr err;
  S sErr;
  EXPECT_TRUE(TavParseUrl(Bytes(sUrl), parts, err, sErr)) << sUrl << ": " << Std(sErr);
  return parts;
}

// ---------------------------------------------------------------------------
// Valid inputs

struct ValidCase {
  const char* pszLabel;
  std::string sUrl;
  const char* pszScheme;
  const char* pszServer;
  int nPort;
  const char* pszPath;
  const char* pszExtra;
  const char* pszRebuilt;  // GetUrl
  bool bReparses;          // GetUrl parses back into the same record
};

const ValidCase kValid[] = {
    {"scheme lower-cased, default port dropped", "HTTP://MyHost:80/a?b#c", "http", "MyHost", 0,
     "/a", "?b#c", "http://MyHost/a?b#c", true},
    {"user and password dropped", "http://bob:secret@host:8080/p", "http", "host", 8080, "/p", "",
     "http://host:8080/p", true},
    {"user only dropped", "https://bob@host/", "https", "host", 0, "/", "", "https://host/", true},
    {"empty authority after user", "http://user@/x", "http", "", 0, "/x", "", "http:/x", true},
    {"empty authority", "http:///x", "http", "", 0, "/x", "", "http:/x", true},
    {"IPv6 with zone and port", "https://[fe80::1%25en0]:8443/x", "https", "fe80::1%25en0", 8443,
     "/x", "", "https://[fe80::1%25en0]:8443/x", true},
    {"IPv6 with plain zone", "http://[fe80::1%eth0]/", "http", "fe80::1%eth0", 0, "/", "",
     "http://[fe80::1%eth0]/", true},
    {"IPv6 loopback default port", "https://[::1]:443", "https", "::1", 0, "", "", "https://[::1]",
     true},
    {"IPv6 with user info", "sftp://u:p@[2001:db8::7]:22/home", "sftp", "2001:db8::7", 22, "/home",
     "", "sftp://[2001:db8::7]:22/home", true},
    {"IPv4 mapped IPv6", "http://[::ffff:10.0.0.1]/", "http", "::ffff:10.0.0.1", 0, "/", "",
     "http://[::ffff:10.0.0.1]/", true},
    {"'#' inside brackets does not end the authority", "http://[::1#a]/", "http", "::1#a", 0, "/",
     "", "http://[::1#a]/", true},
    {"ftps keeps 990", "ftps://host:990/", "ftps", "host", 990, "/", "", "ftps://host:990/", true},
    {"ftp default port", "ftp://host:21/", "ftp", "host", 0, "/", "", "ftp://host/", true},
    {"port 0 is none", "http://host:0/", "http", "host", 0, "/", "", "http://host/", true},
    {"highest port", "http://host:65535/", "http", "host", 65535, "/", "", "http://host:65535/",
     true},
    {"leading zeros in port", "http://host:00080/", "http", "host", 0, "/", "", "http://host/",
     true},
    {"space in host", "http://ho st/", "http", "ho st", 0, "/", "", "http://ho st/", true},
    {"host punctuation", "qztp://my_pc-1.(home)$/", "qztp", "my_pc-1.(home)$", 0, "/", "",
     "qztp://my_pc-1.(home)$/", true},
    {"UTF-8 host", "http://h\xC3\xA9llo/", "http", "h\xC3\xA9llo", 0, "/", "",
     "http://h\xC3\xA9llo/", true},
    {"parameters start the extra", "http://h/a;b?c", "http", "h", 0, "/a", ";b?c", "http://h/a;b?c",
     true},
    {"query ends the authority", "http://h?q=1", "http", "h", 0, "", "?q=1", "http://h?q=1", true},
    {"fragment ends the authority", "http://h#f", "http", "h", 0, "", "#f", "http://h#f", true},
    {"backslashes", "http://h\\a\\b", "http", "h", 0, "/a/b", "", "http://h/a/b", true},
    {"drive letter is a scheme", "C:\\dir\\f.txt", "c", "", 0, "/dir/f.txt", "", "c:/dir/f.txt",
     true},
    {"digit first: no scheme", "1abc:x", "", "", 0, "1abc:x", "", "1abc:x", true},
    {"scheme with + - .", "svn+ssh.x-y://h/r", "svn+ssh.x-y", "h", 0, "/r", "", "svn+ssh.x-y://h/r",
     true},
    {"no scheme, authority", "//host/p", "", "host", 0, "/p", "", "//host/p", true},
    {"urn", "urn:a:b", "urn", "", 0, "a:b", "", "urn:a:b", true},
    {"relative path", "a/b?c", "", "", 0, "a/b", "?c", "a/b?c", true},
    {"empty text", "", "", "", 0, "", "", "", true},
    {"NUL byte in path", std::string("http://h/a\0b", 12), "http", "h", 0, "/a", "", "http://h/a",
     true},  // the path is checked apart below
    {"file with three slashes", "file:///Users/a b", "file", "", 0, "/Users/a b", "",
     "file:/Users/a b", true},
    {"file keeps '?' and backslashes", "FILE://C:\\dir\\x?y#z", "file", "", 0, "C:/dir/x?y#z", "",
     "file:C:/dir/x?y#z", false},
    {"file without slashes", "file:/a?b", "file", "", 0, "/a", "?b", "file:/a?b", true},
    {"otpauth", "otpauth://totp/Acme:bob?issuer=Acme", "otpauth", "totp", 0, "/Acme:bob",
     "?issuer=Acme", "otpauth://totp/Acme:bob?issuer=Acme", true},
    {"otpauth without label", "otpauth://hotp?secret=X", "otpauth", "hotp", 0, "", "?secret=X",
     "otpauth://hotp?secret=X", true},
    {"otpauth label keeps '#' and backslash", "otpauth://totp/A#\\b?s=1", "otpauth", "totp", 0,
     "/A#\\b", "?s=1", "otpauth://totp/A#\\b?s=1", true},
};

TEST(UrlParse, ValidInputs) {
  for (const auto& c : kValid) {
    SCOPED_TRACE(c.pszLabel);
    UrlParts parts;
    parts.m_sPath = "left over";
    TavTermErr err;
    S sErr;
    ASSERT_TRUE(TavParseUrl(Bytes(c.sUrl), parts, err, sErr)) << Std(sErr);
    EXPECT_EQ(err, TavTErr_None);
    EXPECT_EQ(Std(parts.m_sScheme), c.pszScheme);
    EXPECT_EQ(Std(parts.m_sServer), c.pszServer);
    EXPECT_EQ(parts.m_nPort, c.nPort);
    if (c.sUrl.find('\0') == std::string::npos) {
      EXPECT_EQ(Std(parts.m_sPath), c.pszPath);
      EXPECT_EQ(Std(parts.m_sExtra), c.pszExtra);
      EXPECT_EQ(Std(parts.GetUrl()), c.pszRebuilt);
    } else {
      EXPECT_EQ(Std(parts.m_sPath), std::string("/a\0b", 4));
      EXPECT_EQ(Std(parts.GetUrl()), c.sUrl);
    }
    if (c.bReparses) {
      EXPECT_EQ(Parse(Std(parts.GetUrl())), parts) << Std(parts.GetUrl());
    }
  }
}

// ---------------------------------------------------------------------------
// Invalid inputs

struct InvalidCase {
  const char* pszLabel;
  std::string sUrl;
  std::string sMessage;
};

const InvalidCase kInvalid[] = {
    {"leading colon", "://h/", "Bad URL: cannot start with ':': ://h/"},
    {"two '@'", "http://a@b@c/", "Bad URL: more than one '@' in user info: http://a@b@c/"},
    {"empty IPv6", "http://[]/", "Bad URL: IP v6 address is empty: http://[]/"},
    {"no closing bracket", "http://[::1/", "Bad URL: invalid IP v6 address in URL: http://[::1/"},
    {"character after ']'", "http://[::1]x/",
     "Bad URL: invalid character at 13 in URL: http://[::1]x/"},
    {"character inside brackets", "http://[::g-1]/",
     "Bad URL: invalid character at 12 in URL: http://[::g-1]/"},
    {"empty host before port", "http://:80/", "Bad URL: host name is empty: http://:80/"},
    {"empty port", "http://host:/", "Bad URL: port part is empty: http://host:/"},
    {"empty port after IPv6", "http://[::1]:/", "Bad URL: port part is empty: http://[::1]:/"},
    {"port not decimal", "http://host:8x/",
     "Bad URL: port must be a decimal number: http://host:8x/"},
    {"negative port", "http://host:-1/", "Bad URL: port must be a decimal number: http://host:-1/"},
    {"second colon in port", "http://[::1]:1:2/",
     "Bad URL: port must be a decimal number: http://[::1]:1:2/"},
    {"port above 65535", "http://host:65536/",
     "Bad URL: port number is out of range: http://host:65536/"},
    {"port 99999", "http://host:99999/",
     "Bad URL: port number is out of range: http://host:99999/"},
    {"port past 32 bits", "http://host:4294967377/",
     "Bad URL: port number is out of range: http://host:4294967377/"},
    {"bad host character", "http://h<st/",
     "Bad URL: invalid character 60 at 9 in URL: http://h<st/"},
    {"'[' inside a plain host", "http://a[1]/",
     "Bad URL: invalid character 91 at 9 in URL: http://a[1]/"},
    {"otpauth without '?'", "otpauth://totp/Acme", "Bad 'otpauth:' URI"},
    {"otpauth without '/' or '?'", "otpauth://totp", "Bad 'otpauth:' URI"},
};

TEST(UrlParse, InvalidInputsGiveExactTexts) {
  for (const auto& c : kInvalid) {
    SCOPED_TRACE(c.pszLabel);
    UrlParts parts;
    TavTermErr err;
    S sErr;
    EXPECT_FALSE(TavParseUrl(Bytes(c.sUrl), parts, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(Std(sErr), c.sMessage);
  }
}

// Error texts travel into logs and dialogs: a password in the user
// information never appears in them, and control bytes are shown as
// character references instead of breaking the line.
TEST(UrlParse, ErrorTextsHidePasswordsAndControlBytes) {
  const InvalidCase cases[] = {
      {"password before an empty port", "http://bob:s3cret@host:/",
       "Bad URL: port part is empty: http://bob:***@host:/"},
      {"password with two '@'", "http://bob:pa@ss@host/",
       "Bad URL: more than one '@' in user info: http://bob:***@host/"},
      {"password before a bad IPv6", "http://u:pw@[::1]x/",
       "Bad URL: invalid character at 18 in URL: http://u:***@[::1]x/"},
      {"password before a bad host", "ftp://u:pw@h^/",
       "Bad URL: invalid character 94 at 13 in URL: ftp://u:***@h^/"},
      {"no scheme", "//u:pw@h:x", "Bad URL: port must be a decimal number: //u:***@h:x"},
      {"empty password stays", "http://u:@h:/", "Bad URL: port part is empty: http://u:@h:/"},
      {"carriage return", "http://h:x/\r",
       "Bad URL: port must be a decimal number: http://h:x/\\r"},
      {"control byte in host", "http://h\x01/",
       "Bad URL: invalid character 1 at 9 in URL: http://h&#1;/"},
      {"NUL byte", std::string("://\0", 4), "Bad URL: cannot start with ':': ://&#0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    UrlParts parts;
    TavTermErr err;
    S sErr;
    EXPECT_FALSE(TavParseUrl(Bytes(c.sUrl), parts, err, sErr));
    EXPECT_EQ(Std(sErr), c.sMessage);
  }
}

TEST(UrlParse, ResetsTheRecordFirst) {
  UrlParts parts(S("x"), S("y"), 5, S("/z"), S("?w"));
  TavTermErr err;
  S sErr;
  ASSERT_TRUE(TavParseUrl(S("/p"), parts, err, sErr));
  EXPECT_EQ(parts, UrlParts(S(""), S(""), 0, S("/p"), S("")));
}

TEST(UrlParse, TextMayBeAFieldOfTheRecord) {
  UrlParts parts(S(""), S(""), 0, S("https://h:8443/a?b"), S("?old"));
  TavTermErr err;
  S sErr;
  ASSERT_TRUE(TavParseUrl(parts.m_sPath, parts, err, sErr)) << Std(sErr);
  EXPECT_EQ(parts, UrlParts(S("https"), S("h"), 8443, S("/a"), S("?b")));
  parts.m_sExtra = "http://[::1]:/";
  EXPECT_FALSE(TavParseUrl(parts.m_sExtra, parts, err, sErr));
  EXPECT_EQ(Std(sErr), "Bad URL: port part is empty: http://[::1]:/");
}

// ---------------------------------------------------------------------------
// Ports

TEST(UrlParts, NormalizedAndEffectivePorts) {
  struct {
    const char* pszScheme;
    int nPort;
    int nNormalized;
    int nEffective;  // of a record holding the normalised port
  } const cases[] = {
      {"http", 80, 0, 80},        {"http", 443, 443, 443}, {"https", 443, 0, 443},
      {"https", 80, 80, 80},      {"ftp", 21, 0, 21},      {"ftps", 990, 990, 990},
      {"ftps", 0, 0, 990},        {"HTTP", 80, 80, 80},    {"http", 0, 0, 80},
      {"qztp", 8080, 8080, 8080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszScheme) + ":" + std::to_string(c.nPort));
    EXPECT_EQ(UrlParts::GetNormalizedPort(S(c.pszScheme), c.nPort), c.nNormalized);
    UrlParts parts;
    parts.SetParts(S(c.pszScheme), S("h"), c.nPort, S("/"), S(""));
    EXPECT_EQ(parts.m_nPort, c.nNormalized);
    EXPECT_EQ(parts.GetEffectivePort(), c.nEffective);
  }
}

TEST(UrlParts, EffectivePortOfUnknownSchemeIsSoftAssertion) {
  zemo::test::CAssertCapture capture;
  const UrlParts parts(S("qztp"), S("h"), 0, S(""), S(""));
  EXPECT_EQ(parts.GetEffectivePort(), 80);
  ASSERT_EQ(capture.Reports().size(), 1u);
  EXPECT_EQ(capture.Reports()[0].sExpr, "false");
  EXPECT_EQ(capture.Reports()[0].nLevel, 0);
}

TEST(UrlParts, ConstructorAndShortSetPartsKeepOrClearFields) {
  UrlParts parts(S("http"), S("h"), 80, S("p"), S("?x"));
  EXPECT_EQ(parts.m_nPort, 80);  // stored unchanged
  EXPECT_EQ(Std(parts.GetUrl()), "http://h:80/p?x");
  parts.SetParts(S("https"), S("g"));
  EXPECT_EQ(parts, UrlParts(S("https"), S("g"), 0, S(""), S("")));
}

// ---------------------------------------------------------------------------
// Rebuilding and comparing

TEST(UrlParts, RebuildsFromFields) {
  struct {
    const char* pszLabel;
    UrlParts parts;
    const char* pszRoot;
    const char* pszUrl;
    const char* pszPathAndExtra;
  } const cases[] = {
      {"all fields", UrlParts(S("http"), S("h"), 81, S("/a"), S("?q")), "http://h:81",
       "http://h:81/a?q", "/a?q"},
      {"path without slash", UrlParts(S("http"), S("h"), 0, S("a"), S("")), "http://h",
       "http://h/a", "a"},
      {"IPv6 server", UrlParts(S("https"), S("fe80::1%25en0"), 8443, S(""), S("")),
       "https://[fe80::1%25en0]:8443", "https://[fe80::1%25en0]:8443", ""},
      {"no server: port not written", UrlParts(S("file"), S(""), 5, S("/Users/a b"), S("")),
       "file:", "file:/Users/a b", "/Users/a b"},
      {"no scheme", UrlParts(S(""), S("h"), 0, S("/p"), S("#f")), "//h", "//h/p#f", "/p#f"},
      {"nothing", UrlParts(), "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(Std(c.parts.GetServerRootUrl()), c.pszRoot);
    EXPECT_EQ(Std(c.parts.GetUrl()), c.pszUrl);
    EXPECT_EQ(Std(c.parts.GetPathAndExtra()), c.pszPathAndExtra);
  }
}

TEST(UrlParts, EqualityComparesEveryField) {
  const UrlParts a(S("http"), S("Host"), 1, S("/P"), S("?E"));
  struct {
    const char* pszLabel;
    UrlParts b;
    bool bEqual;
    bool bEqualNoCase;
  } const cases[] = {
      {"same", a, true, true},
      {"scheme case", UrlParts(S("HTTP"), S("Host"), 1, S("/P"), S("?E")), false, true},
      {"server case", UrlParts(S("http"), S("host"), 1, S("/P"), S("?E")), false, true},
      {"path case", UrlParts(S("http"), S("Host"), 1, S("/p"), S("?E")), false, true},
      {"extra case", UrlParts(S("http"), S("Host"), 1, S("/P"), S("?e")), false, true},
      {"port", UrlParts(S("http"), S("Host"), 2, S("/P"), S("?E")), false, false},
      {"extra", UrlParts(S("http"), S("Host"), 1, S("/P"), S("")), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_EQ(a.IsEqual(c.b), c.bEqual);
    EXPECT_EQ(a == c.b, c.bEqual);
    EXPECT_EQ(a.IsEqualNoCase(c.b), c.bEqualNoCase);
  }
}

TEST(UrlParts, MoveLeavesTheSourceIntact) {
  UrlParts a(S("http"), S("h"), 8, S("/p"), S("?e"));
  UrlParts b;
  b = std::move(a);
  EXPECT_EQ(b, UrlParts(S("http"), S("h"), 8, S("/p"), S("?e")));
  EXPECT_EQ(a, b);  // a move copies
}

// ---------------------------------------------------------------------------
// Relative URLs and resolution

TEST(UrlParts, RelativePaths) {
  struct {
    const char* pszScheme;
    const char* pszPath;
    bool bRelative;
  } const cases[] = {
      {"http", "", false},           {"http", "/a", false},   {"http", "a", true},
      {"http", "C:/x", true},        {"file", "C:/x", false}, {"file", "c:", false},
      {"file", "\\\\srv\\s", false}, {"file", "\\x", true},   {"file", "1:", true},
      {"file", "C", true},           {"", "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszScheme) + " " + c.pszPath);
    EXPECT_EQ(UrlParts::IsRelativePath(S(c.pszScheme), S(c.pszPath)), c.bRelative);
  }
  EXPECT_TRUE(Parse("//h/a").IsRelative());    // no scheme
  EXPECT_TRUE(Parse("http:/a").IsRelative());  // no server
  EXPECT_FALSE(Parse("x://h").IsRelative());   // no path
  EXPECT_FALSE(Parse("http://h/a").IsRelative());
}

TEST(UrlParts, ResolvesAgainstBase) {
  struct {
    const char* pszLabel;
    const char* pszRef;
    const char* pszBase;
    const char* pszResolved;   // ResolveFrom: the base path is a folder
    const char* pszReference;  // ResolveReferenceFrom: the base names a file
  } const cases[] = {
      {"relative path", "c", "http://h/a/b", "http://h/a/b/c", "http://h/a/c"},
      {"base folder with slash", "c", "http://h/a/", "http://h/a/c", "http://h/a/c"},
      {"base without path", "c", "http://h:81", "http://h:81/c", "http://h:81/c"},
      {"base path without slash", "c", "//h?x", "//h/c", "//h/c"},
      {"query only", "?q=1", "http://h/a/b?z", "http://h?q=1", "http://h?q=1"},
      {"absolute path", "/x", "https://h:8443/a", "https://h:8443/x", "https://h:8443/x"},
      {"own server keeps own port", "//g/x", "http://h:81/a", "http://g/x", "http://g/x"},
      {"own scheme and server", "ftp://g/x", "http://h/a", "ftp://g/x", "ftp://g/x"},
      {"dot segments stay", "../c", "http://h/a/b", "http://h/a/b/../c", "http://h/a/../c"},
      {"file drive is absolute", "file:C:/x", "file:/base/f", "file:C:/x", "file:C:/x"},
      {"IPv6 base", "x", "http://[::1]:8/d/f", "http://[::1]:8/d/f/x", "http://[::1]:8/d/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const UrlParts base = Parse(c.pszBase);
    UrlParts resolved = Parse(c.pszRef);
    resolved.ResolveFrom(base);
    EXPECT_EQ(Std(resolved.GetUrl()), c.pszResolved);
    UrlParts reference = Parse(c.pszRef);
    reference.ResolveReferenceFrom(base);
    EXPECT_EQ(Std(reference.GetUrl()), c.pszReference);
  }
}

TEST(UrlParts, ResolvesAgainstItself) {
  UrlParts parts(S(""), S(""), 0, S("a/b"), S("?q"));
  parts.ResolveFrom(parts);
  EXPECT_EQ(Std(parts.m_sPath), "a/b/a/b");
  EXPECT_EQ(Std(parts.m_sExtra), "?q");
}

// ---------------------------------------------------------------------------
// Text functions

TEST(UrlText, CutsPiecesOutOfUrlText) {
  struct {
    const char* pszUrl;
    const char* pszServer;
    const char* pszServerNoPort;
    const char* pszPrefixServer;
    const char* pszDir;
    const char* pszPrefix;
  } const cases[] = {
      {"http://u@h:81/x", "u@h:81", "u@h", "http://u@h:81", "/x", "http://"},
      {"http://h", "h", "h", "http://h", "", "http://"},
      {"qztp://h/a/b://c", "h", "h", "qztp://h", "/a/b://c", "qztp://"},
      {"h:1/p", "h:1", "h", "h:1", "/p", ""},
      {"/a/b", "", "", "/a/b", "", ""},
      {"abc/d", "abc", "abc", "abc", "/d", ""},
      {"ab", "ab", "ab", "ab", "", ""},
      {"", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    const S sUrl(c.pszUrl);
    EXPECT_EQ(Std(QzGetServerOfUrl(sUrl)), c.pszServer);
    EXPECT_EQ(Std(QzGetServerNoPortOfUrl(sUrl)), c.pszServerNoPort);
    EXPECT_EQ(Std(QzGetPrefixServerOfUrl(sUrl)), c.pszPrefixServer);
    EXPECT_EQ(Std(QzGetDirOfUrl(sUrl)), c.pszDir);
    EXPECT_EQ(Std(QzGetPrefixOfUrlA(sUrl)), c.pszPrefix);
  }
}

TEST(UrlText, Utf16Forms) {
  struct {
    const char16_t* pszUrl;
    const char16_t* pszServer;
    const char16_t* pszPrefix;
    const char16_t* pszPlainPrefix;
  } const cases[] = {
      {u"https://h\u00E9/", u"h\u00E9", u"https://", u"http://"},
      {u"ftps://h", u"h", u"ftps://", u"ftp://"},
      {u"http://h/", u"h", u"http://", u"http://"},
      {u"http://p/?u=https://x", u"p", u"http://", u"http://"},
      {u"s://x", u"x", u"s://", u"://"},
      {u"no prefix", u"no prefix", u"", u""},
  };
  for (const auto& c : cases) {
    const W sUrl(c.pszUrl);
    EXPECT_EQ(Std(QzGetServerOfUrl(sUrl)), c.pszServer);
    EXPECT_EQ(Std(QzGetPrefixOfUrl(sUrl)), c.pszPrefix);
    EXPECT_EQ(Std(QzGetPlainPrefixOfUrl(sUrl)), c.pszPlainPrefix);
  }
}

}  // namespace
