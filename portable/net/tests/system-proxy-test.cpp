// Tests of the system proxy query over the proxy environment variables and
// of the no_proxy matching.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "portable/net/tav-system-proxy.h"
#include "testsupport/env-scope.h"

namespace {

using CStr = TAV::CStringT<char>;

// Checks how the proxy for a URL is chosen from environment variables, how its value is split into
// host, port and credentials, how bad values are reported and how a no_proxy list exempts hosts.
// The fixture isolates the proxy variables, and a table case sets just its own before asking.
// Query wraps the call under test and seeds its outputs with markers, so that "no proxy" can be
// told from an answer. The list matcher is also called directly, without the environment.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Log lines the query sends to its callbacks.
class RecordingCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    // The pair keeps the level as a plain int, which is why the checks compare it with a number.
    lines.push_back({nLevel, S(sText)});
  }
  std::vector<std::pair<int, std::string>> lines;
};

// Clears every proxy variable for one test and puts the old values back.
class SystemProxyTest : public ::testing::Test {
 protected:
  // Clearing first keeps the variables of one table case out of the next; the final 1 lets setenv
  // overwrite a value that exists.
  void SetVars(const std::vector<std::pair<const char*, const char*>>& vars) {
    m_env.ClearAll();
    for (const auto& v : vars) setenv(v.first, v.second, 1);
  }
  // Both spellings of each variable are listed, because a name left out would let the settings of
  // the machine running the tests change the results.
  zemo::test::CEnvVarScope m_env{
      {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY",
       "no_proxy", "NO_PROXY", "auto_proxy", "AUTO_PROXY"},
      true};
};

// Holds the outputs of one query as standard types, which the test macros can compare and print.
struct Answer {
  bool bOk = false;
  std::string host = "untouched";
  int port = -1;
  std::string user, password, err;
  int errKind = 0;
};

Answer Query(const char* pszUrl, ICopyCallbacks* pCallbacks = nullptr) {
  // A host still reading "untouched" with port -1 means the call wrote neither, which is how the
  // tables express a direct connection.
  CStr sHost("untouched"), sUser, sPasswd, sErr;
  int nPort = -1;
  TavTermErr err;
  Answer a;
  // The host and port arguments are the same for each query, so different answers come from the
  // URL and the environment alone.
  a.bOk = TavGetSystemProxySettings("ignored", 443, pszUrl, sHost, nPort, sUser, sPasswd,
                                    pCallbacks, err, sErr);
  a.host = S(sHost);
  a.port = nPort;
  a.user = S(sUser);
  a.password = S(sPasswd);
  a.err = S(sErr);
  a.errKind = err.m_eErr;
  return a;
}

TEST_F(SystemProxyTest, PicksTheVariableOfTheUrlScheme) {
  const struct {
    const char* label;
    std::vector<std::pair<const char*, const char*>> vars;
    const char* url;
    const char* host;  // "untouched": no proxy
    int port;
    const char* user;
    const char* password;
  } cases[] = {
      {"nothing set", {}, "https://h.example/x", "untouched", -1, "", ""},
      {"https url takes https_proxy",
       {{"https_proxy", "http://sec:3128"}, {"http_proxy", "plain:8080"}},
       "https://h.example/x",
       "sec",
       3128,
       "",
       ""},
      {"http url takes http_proxy",
       {{"https_proxy", "http://sec:3128"}, {"http_proxy", "plain:8080"}},
       "http://h.example/x",
       "plain",
       8080,
       "",
       ""},
      {"all_proxy when the own variable is unset",
       {{"http_proxy", "plain:8080"}, {"all_proxy", "any:9"}},
       "https://h.example/",
       "any",
       9,
       "",
       ""},
      {"other scheme takes all_proxy only",
       {{"https_proxy", "sec:1"}, {"all_proxy", "any:9"}},
       "ftp://h.example/",
       "any",
       9,
       "",
       ""},
      {"upper-case form",
       {{"HTTPS_PROXY", "upper:3128"}},
       "https://h.example/",
       "upper",
       3128,
       "",
       ""},
      {"lower case wins",
       {{"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}},
       "https://h.example/",
       "lower",
       1,
       "",
       ""},
      {"HTTP_PROXY is never read",
       {{"HTTP_PROXY", "injected:80"}},
       "http://h.example/",
       "untouched",
       -1,
       "",
       ""},
      {"socks5 all_proxy",
       {{"all_proxy", "socks5://gw.example:1081"}},
       "https://h.example/",
       "socks5://gw.example",
       1081,
       "",
       ""},
      {"socks5h default port",
       {{"ALL_PROXY", "socks5h://gw"}},
       "https://h.example/",
       "socks5://gw",
       1080,
       "",
       ""},
      {"http default port",
       {{"https_proxy", "http://p.example/"}},
       "https://h.example/",
       "p.example",
       80,
       "",
       ""},
      {"credentials in the url",
       {{"https_proxy", "http://ann:s3:cr@t@p.example:3128"}},
       "https://h.example/",
       "p.example",
       3128,
       "ann",
       "s3:cr@t"},
      {"no_proxy suffix",
       {{"https_proxy", "p:1"}, {"no_proxy", "localhost, .corp.example"}},
       "https://a.corp.example/",
       "untouched",
       -1,
       "",
       ""},
      {"no_proxy non-match",
       {{"https_proxy", "p:1"}, {"no_proxy", "corp.example"}},
       "https://notcorp.example/",
       "p",
       1,
       "",
       ""},
      {"no_proxy star",
       {{"https_proxy", "p:1"}, {"NO_PROXY", "*"}},
       "https://h.example/",
       "untouched",
       -1,
       "",
       ""},
      {"auto_proxy only",
       {{"auto_proxy", "http://wpad/wpad.dat"}},
       "https://h.example/",
       "untouched",
       -1,
       "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetVars(c.vars);
    Answer a = Query(c.url);
    // Finding no proxy is a success too, including when no_proxy exempts the host or only
    // auto_proxy is set.
    ASSERT_TRUE(a.bOk) << a.err;
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.password, c.password);
  }
}

// The message names the variable and not its value, since a proxy value can carry a password. Port
// 99999 is beyond 65535, and `u:pw99@` leaves nothing for the host.
TEST_F(SystemProxyTest, RefusesMalformedValuesWithoutShowingThem) {
  const struct {
    const char* label;
    const char* value;
    const char* err;
  } cases[] = {
      {"bad port", "http://u:pw99@p:99999",
       "bad proxy setting in https_proxy: expected [scheme://][user[:password]@]host[:port]"},
      {"no host", "http://u:pw99@",
       "bad proxy setting in https_proxy: expected [scheme://][user[:password]@]host[:port]"},
      {"https proxy", "https://u:pw99@p:443",
       "unsupported proxy scheme in https_proxy: use http:// or socks5://"},
      {"socks4", "socks4://p:1080",
       "unsupported proxy scheme in https_proxy: use http:// or socks5://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetVars({{"https_proxy", c.value}});
    Answer a = Query("https://h.example/");
    EXPECT_FALSE(a.bOk);
    // Syntax errors and unsupported schemes share one error kind, so only the text tells them
    // apart.
    EXPECT_EQ(a.errKind, 6);
    EXPECT_EQ(a.err, c.err);
    // A refused value must leave the caller's host as it was.
    EXPECT_EQ(a.host, "untouched");
    EXPECT_EQ(a.err.find("pw99"), std::string::npos);
  }
}

TEST_F(SystemProxyTest, BadUrlAndAutoConfigurationAreReported) {
  // This test has set no variable yet, so the failure comes from the URL itself, whose port
  // exceeds 65535.
  Answer a = Query("https://h:99999/");
  EXPECT_FALSE(a.bOk);
  EXPECT_EQ(a.errKind, 6);
  // Searching backwards from position 0 can only match at the start, so this checks the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(a.err.rfind("Bad URL for proxy: ", 0), 0u) << a.err;

  SetVars({{"AUTO_PROXY", "http://wpad/wpad.dat"}});
  RecordingCallbacks cb;
  // Automatic configuration is no error: the query succeeds and says so in one log line.
  a = Query("https://h.example/", &cb);
  EXPECT_TRUE(a.bOk);
  // Must stop the test on a mismatch, because the next lines index the first entry.
  ASSERT_EQ(cb.lines.size(), 1u);
  EXPECT_EQ(cb.lines[0].first, 1);
  EXPECT_EQ(cb.lines[0].second, "proxy auto-configuration is not supported on this system");
}

TEST(SystemProxyNoProxyTest, MatchesHostsAsTheListSays) {
  const struct {
    const char* label;
    const char* host;
    const char* list;
    bool match;
  } cases[] = {
      {"exact name", "localhost", "localhost", true},
      {"suffix", "a.b.example", "example", true},
      {"leading dot matches itself", "example", ".example", true},
      {"star dot", "a.example", "*.example", true},
      {"not a label boundary", "badexample", "example", false},
      {"case", "A.Example", "example", true},
      {"host final dot", "a.example.", "example", true},
      {"blanks and empty entries", "b.org", " , a.org ,  b.org ", true},
      {"ipv4 exact", "10.1.2.3", "10.1.2.3", true},
      {"ipv4 no suffix match", "110.1.2.3", "0.1.2.3", false},
      {"ipv6 in brackets", "::1", "[::1]", true},
      {"star", "anything", "*", true},
      {"star inside is no wildcard", "a.example", "a*", false},
      {"empty list", "a.example", "", false},
      {"empty host", "", "example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The host is passed bare even where the list has brackets, as with `::1` and `[::1]`. In " ,
    // a.org ,  b.org " the empty first entry is skipped and the blanks are trimmed.
    EXPECT_EQ(TavHostMatchesNoProxy(c.host, c.list), c.match);
  }
}

}  // namespace
