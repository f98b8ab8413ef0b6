// Tests of the proxy settings record, its file "proxy.tix", the effective
// proxy and the start-up loader.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "portable/http/tav-http-proxy.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-tls-lib.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"

// The socket layer's loader, set by the HTTP layer's static installer.
extern TavSocketProxyLoaderFunc g_pfnTavSocketProxyLoader;

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool Has(const std::string& s, const std::string& sPart) {
  return s.find(sPart) != std::string::npos;
}

class RecordingCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    lines.push_back({nLevel, S(sText)});
  }
  std::vector<std::pair<int, std::string>> lines;
};

CTavProxyInfo Manual(const char* pszHost, int nPort) {
  CTavProxyInfo info;
  info.m_bUseProxy_Auto = false;
  info.m_bUseProxy_Manual = true;
  info.m_sHost = pszHost;
  info.m_nPort = nPort;
  return info;
}

// A folder for "proxy.tix", the proxy variables cleared, and the effective
// proxy put back to the defaults afterwards.
class HttpProxyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    m_env.Restore();
    QzCritSecLock lock(g_proxy_lock, "HttpProxyTest");
    g_proxy_info = CTavProxyInfo();
  }
  CStr Folder() const { return m_dir.Path().c_str(); }
  bool Load(CTavProxyInfo& info) { return TavLoadProxyInfo(info, Folder(), m_err, m_sErr); }

  zemo::test::CEnvVarScope m_env{
      {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "auto_proxy",
       "AUTO_PROXY", "ZEMO_SERVER_PROFILE"},
      true};
  zemo::test::CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(HttpProxyTest, SavedSettingsReadBackWithThePasswordProtected) {
  CTavProxyInfo info = Manual("proxy.example", 3128);
  info.m_sUserId = "ann";
  info.m_sPasswd = "pa\"ss\\w0rd\n";
  info.m_sFtpProxyHost = "ftp.example";
  info.m_nFTPProxyPort = 2121;
  info.m_bTrustSystemCAs = false;
  info.m_bServerSettingsApplied = true;
  ASSERT_TRUE(TavSaveProxyInfo(info, Folder(), m_err, m_sErr)) << S(m_sErr);

  // The password is only obscured, so the file is its owner's alone.
  struct stat st {};
  ASSERT_EQ(stat(m_dir.File("proxy.tix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string sFile = m_dir.Read("proxy.tix");
  EXPECT_EQ(sFile.rfind("<ProxyServer>\nUseWinInetProxy = No\nUseProxyBelow = Yes\n"
                        "Host = \"proxy.example\"\nPort = 3128\nUserID = \"ann\"\nPassword = \"",
                        0),
            0u)
      << sFile;
  EXPECT_TRUE(Has(sFile,
                  "\"\nFTPProxyHost = \"ftp.example\"\nFTPProxyPort = 2121\n"
                  "UseSystemCertificateAuthorities = No\n</ProxyServer>\n"))
      << sFile;
  EXPECT_FALSE(Has(sFile, "pa\\\"ss"));
  EXPECT_FALSE(Has(sFile, "w0rd"));

  CTavProxyInfo back;
  ASSERT_TRUE(Load(back)) << S(m_sErr);
  EXPECT_FALSE(back.m_bUseProxy_Auto);
  EXPECT_TRUE(back.m_bUseProxy_Manual);
  EXPECT_EQ(S(back.m_sHost), "proxy.example");
  EXPECT_EQ(back.m_nPort, 3128);
  EXPECT_EQ(S(back.m_sUserId), "ann");
  EXPECT_EQ(S(back.m_sPasswd), "pa\"ss\\w0rd\n");
  EXPECT_EQ(S(back.m_sFtpProxyHost), "ftp.example");
  EXPECT_EQ(back.m_nFTPProxyPort, 2121);
  EXPECT_FALSE(back.m_bTrustSystemCAs);
  EXPECT_FALSE(back.m_bServerSettingsApplied);  // never stored
}

TEST_F(HttpProxyTest, FilesReadFromTheDefaults) {
  const struct {
    const char* label;
    const char* text;
    bool bAuto, bManual;
    const char* host;
    int port;
    const char* passwd;
  } cases[] = {
      {"manual only",
       "<ProxyServer>\n  UseProxyBelow = Yes\n  Host = \"h\"\n  Port = 8080\n"
       "</ProxyServer>\n",
       true, true, "h", 8080, ""},
      {"foreign key skipped",
       "<ProxyServer>\nHost = \"h\"\nColour = \"blue\"\nPort = 1\n"
       "</ProxyServer>\n",
       true, false, "h", 1, ""},
      {"plain password by hand", "<ProxyServer>\nPassword = \"secret\"\n</ProxyServer>\n", true,
       false, "", 0, "secret"},
      {"base64-like plain password",
       "<ProxyServer>\nPassword = \"QUJDREVGR0hJSktMTU5PUFFSU1RVVldY\"\n</ProxyServer>\n", true,
       false, "", 0, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    m_dir.Write("proxy.tix", c.text);
    CTavProxyInfo info;
    ASSERT_TRUE(Load(info)) << S(m_sErr);
    EXPECT_EQ(info.m_bUseProxy_Auto, c.bAuto);
    EXPECT_EQ(info.m_bUseProxy_Manual, c.bManual);
    EXPECT_EQ(S(info.m_sHost), c.host);
    EXPECT_EQ(info.m_nPort, c.port);
    EXPECT_EQ(S(info.m_sPasswd), c.passwd);
    EXPECT_EQ(info.m_nFTPProxyPort, 21);
    EXPECT_TRUE(info.m_bTrustSystemCAs);
  }
}

TEST_F(HttpProxyTest, MissingFileKeepsTheSettingsAndBadFilesFail) {
  CTavProxyInfo info = Manual("keep", 7);
  ASSERT_TRUE(Load(info));
  EXPECT_EQ(S(info.m_sHost), "keep");

  m_dir.Write("proxy.tix", "<ProxyServer>\n\"Host\" = \"h\"\n</ProxyServer>\n");
  EXPECT_FALSE(Load(info));
  EXPECT_EQ(m_err.m_eErr, 6);
  EXPECT_EQ(S(m_sErr), "Cannot Read Proxy settings: string where token expected: Host");

  m_dir.Write("proxy.tix", "<ProxyServer>\nHost = \"h\"\n");
  EXPECT_FALSE(Load(info));
  EXPECT_EQ(S(m_sErr).rfind("Cannot Read Proxy settings: ", 0), 0u);
}

TEST_F(HttpProxyTest, PutTixWithoutWriteAllWritesOnlyChangedFields) {
  CStr sText;
  TavStrStream stream(sText);
  ASSERT_TRUE(stream.Open(false, m_err, m_sErr));
  ASSERT_TRUE(CTavProxyInfo().PutTix(stream, false, 1, m_err, m_sErr));
  EXPECT_EQ(S(sText), "<ProxyServer>\n</ProxyServer>\n");

  sText.Empty();
  CTavProxyInfo info;
  info.m_nPort = 9;
  info.m_bTrustSystemCAs = false;
  ASSERT_TRUE(info.PutTix(stream, false, 1, m_err, m_sErr));
  EXPECT_EQ(S(sText),
            "<ProxyServer>\n  Port = 9\n  UseSystemCertificateAuthorities = No\n</ProxyServer>\n");
}

TEST_F(HttpProxyTest, LogTextNeverShowsThePassword) {
  CTavProxyInfo info = Manual("h", 1);
  info.m_sUserId = "u";
  info.m_sPasswd = "topsecret";
  EXPECT_EQ(S(info.StrA()),
            "m_bUseProxy_Auto=0 m_bUseProxy_Manual=1 m_sHost=h m_nPort=1 m_sUserId=u "
            "m_sPasswd=... m_sFtpProxyHost= m_nFTPProxyPort=21 TrustCA=1");
}

TEST_F(HttpProxyTest, EffectiveProxyFollowsManualAutomaticAndNone) {
  setenv("https_proxy", "http://envuser:envpw@env.example:3128", 1);
  const struct {
    const char* label;
    bool bAuto, bManual;
    const char* host;
    int port;
    const char* user;
    const char* log;
  } cases[] = {
      {"manual wins over automatic", true, true, "man.example", 81, "", "Use Manual Proxy "},
      {"automatic takes the system's", true, false, "env.example", 3128, "envuser",
       "Use Auto Proxy "},
      {"none", false, false, "", 0, "", "Use No Proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CTavProxyInfo info = Manual("man.example", 81);
    info.m_bUseProxy_Auto = c.bAuto;
    info.m_bUseProxy_Manual = c.bManual;
    RecordingCallbacks cb;
    ASSERT_TRUE(TavSetEffectiveProxy(info, &cb, m_err, m_sErr)) << S(m_sErr);
    CTavProxyInfo eff;
    TavGetEffectiveProxy(eff);
    EXPECT_EQ(S(eff.m_sHost), c.host);
    EXPECT_EQ(eff.m_nPort, c.port);
    EXPECT_EQ(S(eff.m_sUserId), c.user);
    EXPECT_EQ(eff.m_bUseProxy_Manual, *c.host != '\0');
    EXPECT_FALSE(eff.m_bUseProxy_Auto);
    ASSERT_EQ(cb.lines.size(), 1u);
    EXPECT_EQ(cb.lines[0].first, 2);
    EXPECT_EQ(cb.lines[0].second.rfind(c.log, 0), 0u) << cb.lines[0].second;
    EXPECT_FALSE(Has(cb.lines[0].second, "envpw"));
  }
  EXPECT_EQ(S(g_sProxyTestUriA), "/Z_time_checker.php");
  EXPECT_FALSE(g_sProxyTestHostA.IsEmpty());
}

// The effective proxy's trust flag decides whether the TLS client context
// (made once per process) takes the system's root certificates.
TEST_F(HttpProxyTest, TrustFlagReachesTheTlsContextSetUp) {
  CTavProxyInfo info = Manual("man.example", 81);
  info.m_bTrustSystemCAs = false;
  ASSERT_TRUE(TavSetEffectiveProxy(info, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_FALSE(g_ssl_use_system_roots);
  info.m_bTrustSystemCAs = true;
  ASSERT_TRUE(TavSetEffectiveProxy(info, nullptr, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(g_ssl_use_system_roots);
}

TEST_F(HttpProxyTest, AutomaticGoesDirectWhenTheSystemHasNoneOrFails) {
  CTavProxyInfo info;
  ASSERT_TRUE(TavSetEffectiveProxy(info, nullptr, m_err, m_sErr));
  EXPECT_TRUE(g_proxy_info.m_sHost.IsEmpty());

  g_proxy_info.m_sHost = "stale";
  setenv("https_proxy", "https://p:443", 1);
  RecordingCallbacks cb;
  EXPECT_FALSE(TavSetEffectiveProxy(info, &cb, m_err, m_sErr));
  EXPECT_EQ(m_err.m_eErr, 6);
  EXPECT_TRUE(g_proxy_info.m_sHost.IsEmpty());
  EXPECT_EQ(g_proxy_info.m_nPort, 0);
  ASSERT_EQ(cb.lines.size(), 1u);
  EXPECT_EQ(cb.lines[0].second,
            "TavSetEffectiveProxy: TavGetSystemProxySettings ERR: " + S(m_sErr));
}

TEST_F(HttpProxyTest, StartUpLoaderMakesTheProfileFileEffective) {
  setenv("ZEMO_SERVER_PROFILE", m_dir.Path().c_str(), 1);
  CTavProxyInfo info = Manual("socks5://gw.example", 1080);
  info.m_sPasswd = "zq9pw";
  ASSERT_TRUE(TavSaveProxyInfo(info, Folder(), m_err, m_sErr)) << S(m_sErr);

  TavSocketProxyReport report;
  ASSERT_TRUE(g_pfnTavSocketProxyLoader(report, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(report.sSource), m_dir.File("proxy.tix"));
  EXPECT_TRUE(report.bHasHost);
  EXPECT_FALSE(Has(S(report.sLogForm), "zq9pw"));
  EXPECT_EQ(S(g_proxy_info.m_sHost), "socks5://gw.example");
  EXPECT_EQ(S(g_proxy_info.m_sPasswd), "zq9pw");
}

}  // namespace
