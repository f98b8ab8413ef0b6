// The update check against version files served by a real nginx: the
// lines it reads, the verdict, the failures, and the scrambled query that
// reaches the server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "portable/http/tav-http-server-txn.h"
#include "portable/services/tav-autoupdate.h"
#include "portable/sys/tav-os-info.h"
#include "testsupport/assert-capture.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CTempDir;

namespace {

std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class CLogLines : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    lines.push_back(std::to_string(nLevel) + " " + Std(sText));
  }
  bool Has(const std::string& s) const {
    for (const auto& l : lines)
      if (l == s) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// Reverses the scrambling documented in tav-autoupdate.h.
std::string Ungarble(const std::string& s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const unsigned x = ((s[i] - 'A') << 4) | (s[i + 1] - 'A');
    out.push_back(static_cast<char>((x ^ (0x5A + 7 * (i / 2))) & 0xFF));
  }
  return out;
}

class AutoUpdateCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!CNginxPeer::Installed()) return;
    s_pDir = new CTempDir();
    mkdir(s_pDir->File("www").c_str(), 0755);
    s_pNginx = new CNginxPeer(s_pDir->Path());
    CNginxConfig config;
    // "/echo.txt" answers a version file whose client-info line repeats
    // the query argument it got.
    config.sServer = "root " + s_pDir->File("www") +
                     ";\n location = /echo.txt { default_type text/plain; return 200 "
                     "\"ver12n zemo-linux 0-0-0 0-0-1 0-0-1 t 1 1 a\\nclient-info $arg_aaa\\n\"; }";
    s_bReady = s_pNginx->Start(config);
  }
  static void TearDownTestSuite() {
    if (s_pNginx) s_pNginx->Stop();
    delete s_pNginx;
    s_pNginx = nullptr;
    delete s_pDir;
    s_pDir = nullptr;
  }
  void SetUp() override {
    if (!s_bReady) GTEST_SKIP() << "nginx is not available";
  }

  // A checker for product "zemo-linux" at version 2.6.4.9 and the file
  // `sName` holding `sBody`.
  void Prepare(CAutoUpdate& au, const std::string& sName, const std::string& sBody) {
    s_pDir->Write("www/" + sName, sBody);
    au.m_sCheckVersionUrlA = s_pNginx->Url("/" + sName).c_str();
    au.m_prod_info.m_sProductNameAU = "zemo-linux";
    const int32_t aVer[4] = {2, 6, 4, 9};
    for (int i = 0; i < 4; i++) au.m_prod_info.m_aVersion[i] = aVer[i];
  }

  static inline CTempDir* s_pDir = nullptr;
  static inline CNginxPeer* s_pNginx = nullptr;
  static inline bool s_bReady = false;
};

TEST_F(AutoUpdateCheck, VersionFileLinesAndVerdict) {
  const std::string kOther =
      "ver12n zemo-mac 2-0-0 9-0-0 3-0-0 mac 5 2 https://a/m https://a/m.pkg\n";
  struct Case {
    const char* name;
    std::string sBody;
    bool bVerbose;
    bool bDoUpdate;
    int nLevel;
    int aNew[3];
    const char* pszInstaller;
    const char* pszText;
    const char* pszUrl1;
  };
  const Case cases[] = {
      {"level 1 updates without verbose",
       "ver12n zemo-linux 2-6-0 2-6-5 2-6-7 rel 10 1 https://w/1 https://w/z.deb\n",
       false,
       true,
       1,
       {2, 6, 7},
       "https://w/z.deb",
       "rel",
       "https://w/1"},
      {"level 0 without verbose: no verdict",
       "ver12n zemo-linux 2-6-0 2-6-5 2-6-7 rel 10 0 https://w/1 https://w/z.deb\n",
       false,
       false,
       0,
       {2, 6, 7},
       "https://w/z.deb",
       "rel",
       "https://w/1"},
      {"level 0 with verbose updates",
       "ver12n zemo-linux 2-6-0 2-6-5 2-6-7 rel 10 0 https://w/1 https://w/z.deb\n",
       true,
       true,
       0,
       {2, 6, 7},
       "https://w/z.deb",
       "rel",
       "https://w/1"},
      {"the upper bound is exclusive (fourth part ignored)",
       "ver12n zemo-linux 2-6-0 2-6-4 2-6-7 rel 10 3 https://w/1 https://w/z.deb\n",
       false,
       false,
       0,
       {2, 6, 7},
       "https://w/z.deb",
       "rel",
       "https://w/1"},
      {"short form leaves no installer",
       "ver12n zemo-linux 2-6-0 2-6-5 2-6-8 short 10 2 https://w/only\n",
       false,
       true,
       2,
       {2, 6, 8},
       "",
       "short",
       "https://w/only"},
      {"first match ends the walk",
       kOther + "ver12n zemo-linux 1-0-0 2-0-0 2-0-1 old 10 4 https://w/a https://w/a.deb\r\n"
                "ver12n zemo-linux 2-6-0 2-6-5 2-6-7 hit 10 1 https://w/b https://w/b.deb\r\n"
                "ver12n zemo-linux 2-6-0 2-6-5 2-9-9 later 10 5 https://w/c https://w/c.deb\r\n",
       false,
       true,
       1,
       {2, 6, 7},
       "https://w/b.deb",
       "hit",
       "https://w/a"},
      {"product differing in case does not match",
       "ver12n Zemo-Linux 2-6-0 2-6-5 2-6-7 rel 10 1 https://w/1 https://w/z.deb\n",
       false,
       false,
       0,
       {2, 6, 7},
       "",
       "",
       ""},
      {"a product of 21 letters is unreadable",
       "ver12n zemo-linux-abcdefghij 2-6-0 2-6-5 2-6-7 rel 10 1 https://w/1 https://w/z.deb\n",
       true,
       false,
       0,
       {0, 0, 0},
       "",
       "",
       ""},
      {"tag in capitals counts but is not read",
       "VER12N zemo-linux 2-6-0 2-6-5 2-6-7 rel 10 1 https://w/1 https://w/z.deb\n"
       "client-info hello there\n",
       true,
       false,
       0,
       {0, 0, 0},
       "",
       "",
       ""},
      {"blank lines, tabs and leading blanks",
       "\n\n   \t ver12n\tzemo-linux 2-6-0 2-6-5 2-6-6 t 3 1 u1 u2  \n",
       false,
       true,
       1,
       {2, 6, 6},
       "u2",
       "t",
       "u1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAutoUpdate au;
    Prepare(au, "v" + std::to_string(n++) + ".txt", c.sBody);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(au.GetVersionFromSite(c.bVerbose, nullptr, err, sErr)) << Std(sErr);
    EXPECT_EQ(au.m_bDoUpdate, c.bDoUpdate);
    EXPECT_EQ(au.m_nInsistLevel, c.nLevel);
    for (int i = 0; i < 3; i++) EXPECT_EQ(au.m_aNewVersion[i], c.aNew[i]) << i;
    EXPECT_EQ(Std(au.m_sInstallerUrlA), c.pszInstaller);
    EXPECT_EQ(Std(au.m_sVerTextA), c.pszText);
    EXPECT_EQ(Std(au.m_sUrl1A), c.pszUrl1);
  }
}

TEST_F(AutoUpdateCheck, LogLinesGoToTheCallbacksAtLevel2) {
  CAutoUpdate au;
  Prepare(au, "log.txt",
          "client-info hello\n"
          "ver12n zemo-linux 1-0-0 2-0-0 2-0-1 old 7 4 a b\n"
          "ver12n zemo-linux 2-6-0 2-6-5 2-6-7 hit 50 1 c d\n");
  CLogLines cb;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(au.GetVersionFromSite(false, &cb, err, sErr)) << Std(sErr);
  EXPECT_TRUE(cb.Has("2 GetVersionFromSite: ProductNameAU=zemo-linux CheckVersionUrl=" +
                     Std(au.m_sCheckVersionUrlA)));
  EXPECT_TRUE(cb.Has("2 client-info: client-info hello"));
  EXPECT_TRUE(
      cb.Has("2 AUcheck: product match but not ver: ver12n zemo-linux 1-0-0 2-0-0 "
             "2-0-1 old 7 4 a b"));
  // The interval is at most 30, whatever the line says.
  EXPECT_TRUE(
      cb.Has("2 AUcheck: product and ver match: nInsistInterval=30 nInsistLevel=1 "
             "ver12n zemo-linux 2-6-0 2-6-5 2-6-7 hit 50 1 c d"));
  EXPECT_TRUE(cb.Has("2 GetVersionFromSite: bDiffVersion=1 bVerbose=0 nInsistLevel=1 bDoUpdate=1"));
}

TEST_F(AutoUpdateCheck, FailuresKeepTheirKinds) {
  struct Case {
    const char* name;
    const char* pszBody;  // null: no such file (404)
    int nKind;
    const char* pszPrefix;
  };
  const Case cases[] = {
      {"only client-info lines", "client-info a b\nclient-info c\n", 9,
       "AutoUpdate URL file did not parse: "},
      {"an error page", "<html><body>Not here</body></html>\n", 9,
       "AutoUpdate URL file did not parse: "},
      {"empty file", "", 9, "AutoUpdate URL file did not parse: "},
      {"missing file", nullptr, 17, "GetVersion failed: "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAutoUpdate au;
    const std::string sName = "bad" + std::to_string(n++) + ".txt";
    Prepare(au, sName, c.pszBody ? c.pszBody : "");
    if (!c.pszBody) au.m_sCheckVersionUrlA = s_pNginx->Url("/absent.txt").c_str();
    au.m_bDoUpdate = true;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(au.GetVersionFromSite(true, nullptr, err, sErr));
    EXPECT_EQ(static_cast<int>(err.m_eErr), c.nKind);
    EXPECT_EQ(Std(sErr).rfind(c.pszPrefix, 0), 0u) << Std(sErr);
    if (c.nKind == 9) {
      EXPECT_EQ(Std(sErr), c.pszPrefix + Std(au.m_sCheckVersionUrlA));
    }
    EXPECT_FALSE(au.m_bDoUpdate);
  }
}

TEST_F(AutoUpdateCheck, UnreachableServerIsANetworkFailure) {
  CAutoUpdate au;
  Prepare(au, "x.txt", "");
  {
    // A port that was free a moment ago: nothing listens there.
    CNginxPeer unused(s_pDir->Path());
    au.m_sCheckVersionUrlA = unused.Url("/x.txt").c_str();
  }
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(au.GetVersionFromSite(false, nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Network);
  EXPECT_EQ(Std(sErr).rfind("GetVersion failed: ", 0), 0u) << Std(sErr);
}

TEST_F(AutoUpdateCheck, TheServerReceivesTheScrambledProductRecord) {
  CAutoUpdate au;
  Prepare(au, "q.txt", "");
  au.m_sCheckVersionUrlA = s_pNginx->Url("/echo.txt").c_str();
  au.m_prod_info.m_sAcctUserIdA = "u1";
  au.m_prod_info.m_sAcctEmailA = "a@b.c";
  au.m_prod_info.m_sFieldXA = "-----";
  au.m_prod_info.m_sLanguageA = "en";
  au.m_prod_info.m_sExeNameA = "zemo-server";
  au.m_prod_info.m_bField6 = true;
  au.m_prod_info.m_nFieldQ = 7;
  TavTermErr err;
  CStr sErr;
  CLogLines cb;
  ASSERT_TRUE(au.GetVersionFromSite(false, &cb, err, sErr)) << Std(sErr);
  CStr sArgs;
  TavFillArgsFromProductInfo(au.m_prod_info, sArgs);
  char szOs[64];
  std::snprintf(szOs, sizeof(szOs), "%d-%d-%d-%d", g_osver[3], g_osver[0], g_osver[1], g_osver[2]);
  EXPECT_EQ(Std(sArgs), std::string("u=&w=2-6-4-9&h=") + szOs +
                            "&x=-----&o=u1&k=&j=a@b.c&n=&e=&l=en&c=&z=zemo-server&f=0&g=0&q=7&m="
                            "&1=&2=&3=&4=&5=0&6=1");
  std::string sGarbled;
  const std::string kPrefix = "2 client-info: client-info ";
  for (const auto& l : cb.lines)
    if (l.rfind(kPrefix, 0) == 0) sGarbled = l.substr(kPrefix.size());
  EXPECT_EQ(sGarbled.size(), 2 * static_cast<size_t>(sArgs.GetLength()));
  for (char ch : sGarbled) EXPECT_TRUE(ch >= 'A' && ch <= 'P') << ch;
  EXPECT_EQ(Ungarble(sGarbled), Std(sArgs));
}

TEST(AutoUpdateRecord, InitClearsAndAssertsOnMissingSettings) {
  CAutoUpdate au;
  au.m_sCheckVersionUrlA = "http://x/";
  au.m_bDoUpdate = true;
  au.m_aNewVersion[1] = 3;
  au.m_sUrl1A = "u";
  au.m_nInsistLevel = 2;
  au.m_prod_info.m_sExeNameA = "e";
  au.Init(false);
  EXPECT_TRUE(au.m_sCheckVersionUrlA.IsEmpty());
  EXPECT_FALSE(au.m_bDoUpdate);
  EXPECT_EQ(au.m_aNewVersion[1], 0);
  EXPECT_TRUE(au.m_sUrl1A.IsEmpty());
  EXPECT_EQ(au.m_nInsistLevel, 0);
  EXPECT_TRUE(au.m_prod_info.m_sExeNameA.IsEmpty());

  zemo::test::CAssertCapture capture;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(au.GetVersionFromSite(false, nullptr, err, sErr));
  const std::vector<std::string> exprs = capture.Exprs();
  ASSERT_EQ(exprs.size(), 1u);
  EXPECT_EQ(exprs[0], "!m_sCheckVersionUrlA.IsEmpty() && !m_prod_info.m_sProductNameAU.IsEmpty()");
  EXPECT_EQ(capture.Levels()[0], 0);
  EXPECT_EQ(Std(sErr).rfind("GetVersion failed: ", 0), 0u) << Std(sErr);
}

TEST(AutoUpdateRecord, ProductInfoAssignmentCopies) {
  TavProductInfo a;
  a.m_sProductNameAU = "p";
  a.m_aVersion[2] = 5;
  a.m_bFieldF = true;
  a.m_nFieldQ = 3;
  TavProductInfo b;
  b = std::move(a);
  EXPECT_EQ(Std(b.m_sProductNameAU), "p");
  EXPECT_EQ(b.m_aVersion[2], 5);
  EXPECT_TRUE(b.m_bFieldF);
  EXPECT_EQ(b.m_nFieldQ, 3);
  EXPECT_EQ(Std(a.m_sProductNameAU), "p");  // the source keeps its values
  const TavProductInfo fresh;
  EXPECT_TRUE(fresh.m_sFieldCA.IsEmpty());
  EXPECT_EQ(fresh.m_aOsVersion[0], 0);
  EXPECT_FALSE(fresh.m_bField5);
}

}  // namespace
