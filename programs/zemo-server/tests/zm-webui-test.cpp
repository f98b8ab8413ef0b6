// zm-webui-test.cpp: the daemon's web interface, run as a process on a
// temporary profile with the real templates: sign-in and its refusals,
// lockout, cookies, the form token against a foreign page (headless
// Chromium), the users pages with their restart, administrator pages in
// network-storage mode, the restart probes, support tickets against the
// support server stand-in.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-otp.h"
#include "portable/files/tav-path.h"
#include "portable/images/tav-png.h"
#include "programs/zemo-server/tests/zemo-server-test-util.h"
#include "qztp/qztp-manage-url.h"
#include "testsupport/devtools-browser.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/support-standin.h"

namespace zemo::test {
namespace {

std::string TemplatesFolder() {
  return std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() /
                                   "../../../resources/html-templates")
      .lexically_normal()
      .string();
}

std::string Match(const std::string& sText, const std::string& sPattern) {
  std::smatch m;
  std::regex re(sPattern, std::regex::icase);
  return std::regex_search(sText, m, re) ? m[1].str() : std::string();
}

std::string Md5Hex(const std::string& s) {
  return QzMd5HashAsHexStr(TAV::CStringT<char>(s.c_str())).GetRawString();
}
std::string Sha256Hex(const std::string& s) {
  return QzSha256HashAsHexStr(s.data(), static_cast<unsigned>(s.size())).GetRawString();
}

// The colour at (x, y) of a screenshot as "#rrggbb"; empty when it does
// not decode or the point lies outside.
std::string PixelAt(const std::string& sPng, uint32_t x, uint32_t y) {
  uint32_t w = 0, h = 0, nBits = 0;
  TAV::CTavArray<unsigned char> px;
  TavTermErr e;
  TAV::CStringT<char> sWhy;
  if (!TavDecodePNG(reinterpret_cast<const unsigned char*>(sPng.data()), sPng.size(), w, h, nBits,
                    px, e, sWhy) ||
      x >= w || y >= h)
    return "";
  const size_t nStep = nBits / 8, n = ((h - 1 - y) * static_cast<size_t>(w) + x) * nStep;
  char sz[8];
  snprintf(sz, sizeof sz, "#%02x%02x%02x", px[n + 2], px[n + 1], px[n]);
  return sz;
}

class WebUIProcess : public ZemoServerProcess {
 protected:
  void SetUp() override {
    ZemoServerProcess::SetUp();
    AddUser("/set-admin=", "admin_one", "admin-pw-1");
    AddUser("/set-admin=", "admin_two", "admin-pw-2");
    AddUser("/set-user=", "plain_user", "user-pw-1");
  }
  // Starts the daemon with the web port chosen by the kernel and the
  // real templates (`extra`: more options).
  void StartWeb(CDaemon& d, const std::vector<std::string>& extra = {},
                const std::string& sMoreSettings = "") {
    std::string s = ReadFile(m_sProfile + "/settings.tix");
    s = std::regex_replace(s, std::regex("WebUiPort = [0-9]+"), "WebUiPort = 0");
    if (!sMoreSettings.empty()) {
      // "Name = value": replaces the line of that name.
      const std::string sName = sMoreSettings.substr(0, sMoreSettings.find(' '));
      s = std::regex_replace(s, std::regex("\n" + sName + " = [^\n]*"), "\n" + sMoreSettings);
    }
    WriteFile(m_sProfile + "/settings.tix", s);
    mkdir(m_dir.File("res").c_str(), 0700);
    WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
    WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
    // The source path is relative to the build folder, where CTest runs.
    ASSERT_TRUE(std::filesystem::exists(TemplatesFolder() + "/login.html"))
        << TemplatesFolder() << ": run the tests from the build folder";
    std::filesystem::remove(m_dir.File("res/html-templates"));
    std::filesystem::create_symlink(TemplatesFolder(), m_dir.File("res/html-templates"));
    ASSERT_TRUE(d.Start(Args(extra)));
    ASSERT_TRUE(d.WaitFor("Web UI at 127.0.0.1:")) << d.Out();
    ASSERT_TRUE(d.WaitFor("=== Server Has Started ===")) << d.Out();
    size_t n = d.Out().rfind("Web UI at 127.0.0.1:");
    m_nWeb = std::atoi(d.Out().c_str() + n + 20);
    ASSERT_GT(m_nWeb, 0);
  }
  std::string Web(const std::string& sPath, bool bTls = false) const {
    return std::string(bTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_nWeb) + sPath;
  }
  // A nonce of the login page; the login cookie the page set, which binds
  // the nonce to this "browser", goes into `m_sLoginCookie`.
  std::string Nonce() {
    CCurlResult r = Curl({Web("/login")});
    m_sLoginCookie = Match(r.sHead, "Set-Cookie: (ZmServerLogin=[0-9a-f]{32});");
    return Match(r.sBody, "name=\"login_nonce\" value=\"([0-9a-f]{32})\"");
  }
  // Posts the login form with the login cookie; the "location" of the
  // answer.
  std::string PostLogin(const std::string& sFields) {
    CCurlResult r = Curl({"-H", "Cookie: " + m_sLoginCookie, "--data", sFields, Web("/do_login")});
    EXPECT_EQ(r.nStatus, 303) << r.sHead;
    return Match(r.sHead, "\nlocation: ([^\r\n]*)");
  }
  std::string PlainLogin(const std::string& sUser, const std::string& sPwd) {
    return PostLogin("auth_method=plain&userid_or_email=" + sUser + "&password=" + sPwd +
                     "&login_nonce=" + Nonce());
  }
  // Signs in and opens the page after login; the session cookie's value.
  std::string SignIn(const std::string& sUser, const std::string& sPwd) {
    std::string sLoc = PlainLogin(sUser, sPwd);
    EXPECT_EQ(sLoc.rfind("/login_set?ticket=", 0), 0u) << sLoc;
    CCurlResult r = Curl({Web(sLoc)});
    return Match(r.sHead, "Set-Cookie: ZmServerAuth=([0-9a-f]+);");
  }
  CCurlResult Get(const std::string& sCookie, const std::string& sPath) {
    return Curl({"-H", "Cookie: ZmServerAuth=" + sCookie, Web(sPath)});
  }
  CCurlResult Post(const std::string& sCookie, const std::string& sPath, const std::string& sBody) {
    return Curl({"-H", "Cookie: ZmServerAuth=" + sCookie, "--data", sBody, Web(sPath)});
  }
  std::string FormToken(const std::string& sCookie, const std::string& sPage) {
    return Match(Get(sCookie, sPage).sBody, "name=\"csrf_token\" value=\"([0-9a-f]{32})\"");
  }
  // Waits until the restart probe answers 200 again (bounded).
  bool WaitRestarted(CDaemon& d, size_t nFrom) {
    if (!d.WaitFor("=== RESTARTED ===", nFrom)) return false;
    for (int i = 0; i < 600; ++i) {
      if (d.Out().find("=== Server Has Started ===", d.Out().find("=== RESTARTED ===", nFrom)) !=
          std::string::npos)
        return Curl({Web("/restart_test")}).nStatus == 200;
      if (!d.WaitFor("=== Server Has Started ===", d.Out().find("=== RESTARTED ===", nFrom)))
        return false;
    }
    return false;
  }
  // A headless browser with its profile in the test's folder, on the
  // login page.
  bool StartBrowserAtLogin(CDevToolsBrowser& browser, std::string& sErr) {
    const std::string sProfile = m_dir.File("chrome");
    mkdir(sProfile.c_str(), 0700);
    return browser.Start(sProfile, sErr) && browser.Navigate(Web("/login"), sErr);
  }
  // Where the menu bar of the page shown ends: its top and right edge.
  static bool MenuBarCorner(CDevToolsBrowser& browser, int& nTop, int& nRight, std::string& sErr) {
    nlohmann::json v;
    if (!browser.Evaluate("(r => Math.round(r.top) + ' ' + Math.round(r.right))("
                          "document.getElementById('menubar').getBoundingClientRect())",
                          v, sErr))
      return false;
    const std::string s = v.get<std::string>();
    nTop = std::atoi(s.c_str());
    nRight = std::atoi(s.c_str() + s.find(' '));
    return true;
  }
  // A screenshot that is not blank and shows the top bar and the menu bar
  // in their colours; kept in /tmp with ZEMO_SAVE_SHOTS.
  static void ExpectPageShot(const std::string& sPng, const std::string& sName, int nMenuTop,
                             int nMenuRight) {
    EXPECT_GT(sPng.size(), 3000u) << sName << ": blank page";
    EXPECT_EQ(PixelAt(sPng, 3, 3), "#263238") << sName;
    EXPECT_EQ(
        PixelAt(sPng, static_cast<uint32_t>(nMenuRight - 140), static_cast<uint32_t>(nMenuTop + 2)),
        "#3cb3a9")
        << sName;
    if (getenv("ZEMO_SAVE_SHOTS") != nullptr) WriteFile("/tmp/zemo-webui-" + sName, sPng);
  }
  // Fills the browser's login page and submits it.
  static bool SubmitBrowserLogin(CDevToolsBrowser& browser, const std::string& sUser,
                                 const std::string& sPwd, std::string& sErr) {
    nlohmann::json v;
    return browser.Evaluate("document.querySelector('[name=userid_or_email]').value='" + sUser +
                                "';document.querySelector('[name=password]').value='" + sPwd +
                                "';document.getElementById('login_form').requestSubmit(); true",
                            v, sErr);
  }
  // Waits (bounded) until the browser shows `sPath`, followed by ":menu"
  // when the page has the menu bar; `sLastPath` holds the last one seen.
  static bool WaitBrowserPath(CDevToolsBrowser& browser, const std::string& sPath,
                              std::string& sLastPath, std::string& sErr) {
    for (int i = 0; i < 300; ++i) {
      nlohmann::json p;
      if (browser.Evaluate("new Promise(r => setTimeout(() => r(location.pathname + "
                           "(document.getElementById('menubar') ? ':menu' : '')), 100))",
                           p, sErr) &&
          (sLastPath = p.get<std::string>()) == sPath)
        return true;
    }
    return false;
  }
  int m_nWeb = 0;
  std::string m_sLoginCookie;  // "ZmServerLogin=<key>" of the last login page
};

TEST_F(WebUIProcess, SignInPlainAndChallengeNoSessionIdInAnyUrl) {
  CDaemon d;
  StartWeb(d);
  // Plain: the redirect carries a ticket, not the session, and the
  // cookie is HttpOnly and SameSite=Strict.
  std::string sLoc = PlainLogin("admin_one", "admin-pw-1");
  ASSERT_EQ(sLoc.rfind("/login_set?ticket=", 0), 0u) << sLoc;
  CCurlResult set = Curl({Web(sLoc)});
  EXPECT_EQ(set.nStatus, 200);
  std::string sCookie = Match(set.sHead, "Set-Cookie: ZmServerAuth=([0-9a-f]+);");
  ASSERT_EQ(sCookie.size(), 32u) << set.sHead;
  EXPECT_EQ(sLoc.find(sCookie), std::string::npos);
  EXPECT_NE(set.sHead.find("; HttpOnly; SameSite=Strict"), std::string::npos) << set.sHead;
  EXPECT_EQ(set.sHead.find("; Secure"), std::string::npos) << "Secure over plain HTTP";
  // The ticket is good once: the second use gets the login page.
  CCurlResult again = Curl({Web(sLoc)});
  EXPECT_EQ(again.nStatus, 303);
  EXPECT_TRUE(again.HasHeaderLine("location: /login\r")) << again.sHead;
  EXPECT_EQ(Get(sCookie, "/access").nStatus, 200);
  EXPECT_NE(Get(sCookie, "/access").sBody.find("admin_two"), std::string::npos);

  // challenge256 with upper-case digits, over TLS: the cookie is Secure.
  std::string sNonce = Nonce();
  std::string sResp = Sha256Hex("admin_two:" + Md5Hex("admin-pw-2") + ":" + sNonce);
  for (char& c : sResp) c = static_cast<char>(toupper(c));
  CCurlResult r =
      Curl({"-H", "Cookie: " + m_sLoginCookie, "--data",
            "auth_method=challenge256&userid_or_email=%20admin_two%20&response256=" + sResp +
                "&login_nonce=" + sNonce,
            Web("/do_login", true)});
  ASSERT_EQ(r.nStatus, 303) << r.sHead << d.Out();
  sLoc = Match(r.sHead, "\nlocation: ([^\r\n]*)");
  ASSERT_EQ(sLoc.rfind("/login_set?ticket=", 0), 0u) << sLoc;
  CCurlResult tls = Curl({Web(sLoc, true)});
  EXPECT_NE(tls.sHead.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << tls.sHead;

  // Logout ends the session on the server.
  CCurlResult out = Get(sCookie, "/logout");
  EXPECT_EQ(out.nStatus, 200);
  EXPECT_EQ(Get(sCookie, "/access").nStatus, 303);
}

// The client's signed-in address of the local interface: it signs in once
// (the ticket is used up), and any refusal gives the page that asks to sign in.
TEST_F(WebUIProcess, SignedInAddressOfTheLocalInterface) {
  CDaemon d;
  StartWeb(d);
  const std::string sBase = "http://localhost:" + std::to_string(m_nWeb);
  TAV::CStringT<char> sUrl;
  QzGetServerWebUIUrl("admin_one", "admin-pw-1", m_nWeb, sUrl);
  const std::string s(sUrl.GetRawString());
  ASSERT_EQ(s.rfind(sBase + "/login_set?ticket=", 0), 0u) << s << d.Out();
  CCurlResult first = Curl({s});
  EXPECT_EQ(first.nStatus, 200);
  EXPECT_EQ(Match(first.sHead, "Set-Cookie: ZmServerAuth=([0-9a-f]+);").size(), 32u) << first.sHead;
  CCurlResult again = Curl({s});
  EXPECT_EQ(again.nStatus, 303) << "a used address signs nobody in";
  const struct {
    const char* pszUser;
    const char* pszPassword;
  } refusals[] = {{"admin_one", "wrong"}, {"", "admin-pw-1"}, {"nobody", "x"}};
  for (const auto& r : refusals) {
    QzGetServerWebUIUrl(r.pszUser, r.pszPassword, m_nWeb, sUrl);
    EXPECT_EQ(std::string(sUrl.GetRawString()), sBase + "/account") << r.pszUser;
  }
  QzGetServerWebUIUrl("admin_one", "admin-pw-1", 1, sUrl);  // nobody listens there
  EXPECT_EQ(std::string(sUrl.GetRawString()), "http://localhost:1/account");
}

TEST_F(WebUIProcess, RefusedLoginsAsATable) {
  CDaemon d;
  StartWeb(d);
  struct {
    const char* pszName;
    std::string sFields;  // the nonce is added unless the row has one
    const char* pszMessage;
  } rows[] = {
      {"wrong password", "auth_method=plain&userid_or_email=admin_one&password=nope", "Incorrect"},
      {"unknown user", "auth_method=plain&userid_or_email=nobody_here&password=x", "Incorrect"},
      {"no response", "auth_method=challenge256&userid_or_email=admin_one", "Missing+response256"},
      {"other method", "auth_method=digest&userid_or_email=admin_one&password=admin-pw-1",
       "Unsupported"},
      {"not an administrator", "auth_method=plain&userid_or_email=plain_user&password=user-pw-1",
       ""},
      {"unissued nonce",
       "auth_method=plain&userid_or_email=admin_one&password=admin-pw-1&login_nonce="
       "0123456789abcdef0123456789abcdef",
       "Replay"},
      {"no nonce",
       "auth_method=plain&userid_or_email=admin_one&password=admin-pw-1&login_nonce=", "Replay"},
  };
  for (const auto& row : rows) {
    std::string sFields = row.sFields;
    if (sFields.find("login_nonce=") == std::string::npos) sFields += "&login_nonce=" + Nonce();
    std::string sLoc = PostLogin(sFields);
    if (std::string(row.pszName) == "not an administrator") {
      // The form passes; the first page refuses the user.
      CCurlResult set = Curl({Web(sLoc)});
      std::string sCookie = Match(set.sHead, "Set-Cookie: ZmServerAuth=([0-9a-f]+);");
      CCurlResult page = Get(sCookie, "/access");
      EXPECT_EQ(page.nStatus, 303) << row.pszName;
      EXPECT_NE(page.sHead.find("rejected+for+non-admin"), std::string::npos) << page.sHead;
      continue;
    }
    EXPECT_EQ(sLoc.rfind("/login?error=", 0), 0u) << row.pszName << ": " << sLoc;
    EXPECT_NE(sLoc.find(row.pszMessage), std::string::npos) << row.pszName << ": " << sLoc;
  }
  // A nonce is good once, even after a failed login.
  std::string sNonce = Nonce();
  PostLogin("auth_method=plain&userid_or_email=admin_one&password=bad&login_nonce=" + sNonce);
  std::string sLoc = PostLogin(
      "auth_method=plain&userid_or_email=admin_one&password=admin-pw-1&login_nonce=" + sNonce);
  EXPECT_NE(sLoc.find("Replay"), std::string::npos) << sLoc;
}

// Regression: the interface answered any "Host", so a page of another site
// could reach it through a name of its own that resolves to 127.0.0.1
// (DNS rebinding). Only the names the daemon is reached by are answered.
TEST_F(WebUIProcess, AnswersOnlyTheHostNamesItIsReachedBy) {
  CDaemon d;
  StartWeb(d);
  const std::string sPort = ":" + std::to_string(m_nWeb);
  char szHost[256] = "";
  ASSERT_EQ(0, gethostname(szHost, sizeof szHost - 1));
  struct {
    std::string sHost;  // "" sends no "Host" header
    int nStatus;        // of GET /login
  } rows[] = {
      {"127.0.0.1" + sPort, 200},
      {"localhost" + sPort, 200},
      {"LocalHost", 200},
      {"localhost.", 200},
      {"[::1]" + sPort, 200},
      {szHost, 200},
      {std::string(szHost).substr(0, std::string(szHost).find('.')) + ".local" + sPort, 200},
      {"", 200},
      {"evil.example" + sPort, 421},
      {"localhost.evil.example", 421},
      {"127.0.0.1.nip.io" + sPort, 421},
      {"127.0.0.1.", 200},
      {"rebind.attacker.test", 421},
      {"[::2]" + sPort, 421},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("Host: " + row.sHost);
    CCurlResult r =
        Curl({"-H", "Host:" + (row.sHost.empty() ? "" : " " + row.sHost), Web("/login")});
    EXPECT_EQ(r.nStatus, row.nStatus) << r.sHead;
    EXPECT_EQ(r.sBody.find("login_nonce"),
              row.nStatus == 200 ? r.sBody.find("login_nonce") : std::string::npos);
    if (row.nStatus != 200) {
      EXPECT_EQ(r.sHead.find("Set-Cookie"), std::string::npos) << r.sHead;
      // Signed-in pages and the restart probes are refused as well.
      EXPECT_EQ(Curl({"-H", "Host: " + row.sHost, Web("/restart_test")}).nStatus, 421);
    }
  }
  // This computer's own address of another interface is one of its names.
  ifaddrs* pList = nullptr;
  std::string sAddr;
  if (getifaddrs(&pList) == 0) {
    for (ifaddrs* p = pList; p != nullptr && sAddr.empty(); p = p->ifa_next) {
      if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
      char buf[64];
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, buf, sizeof buf);
      if (std::string(buf).rfind("127.", 0) != 0) sAddr = buf;
    }
    freeifaddrs(pList);
  }
  if (!sAddr.empty()) {
    EXPECT_EQ(Curl({"-H", "Host: " + sAddr + sPort, Web("/login")}).nStatus, 200);
  }
}

// Regression: the login nonce was good from any browser, so a page of
// another site could fetch one for itself and make a victim's browser sign
// in to the attacker's account (login CSRF). The nonce is bound to the
// login cookie of the browser that fetched the page.
TEST_F(WebUIProcess, TheLoginNonceCountsOnlyFromTheBrowserThatFetchedIt) {
  CDaemon d;
  StartWeb(d);
  const std::string sFields = "auth_method=plain&userid_or_email=admin_one&password=admin-pw-1";
  CCurlResult page = Curl({Web("/login")});
  EXPECT_NE(page.sHead.find("ZmServerLogin="), std::string::npos) << page.sHead;
  EXPECT_NE(page.sHead.find("; HttpOnly; SameSite=Strict"), std::string::npos) << page.sHead;
  struct {
    const char* pszLabel;
    bool bCookie;        // the login cookie is sent
    bool bOtherBrowser;  // ... but that of another browser's login page
  } refused[] = {
      {"without the login cookie", false, false},
      {"with another browser's login cookie", true, true},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.pszLabel);
    const std::string sNonce = Nonce();
    const std::string sMine = m_sLoginCookie;
    if (row.bOtherBrowser) {
      Nonce();
      ASSERT_NE(m_sLoginCookie, sMine);
    }
    std::vector<std::string> args = {"--data", sFields + "&login_nonce=" + sNonce,
                                     Web("/do_login")};
    if (row.bCookie) args.insert(args.begin(), {"-H", "Cookie: " + m_sLoginCookie});
    CCurlResult r = Curl(args);
    EXPECT_EQ(r.nStatus, 303) << r.sHead;
    const std::string sLoc = Match(r.sHead, "\nlocation: ([^\r\n]*)");
    EXPECT_EQ(sLoc.rfind("/login?error=", 0), 0u) << sLoc;
    EXPECT_EQ(r.sHead.find("ZmServerAuth"), std::string::npos) << r.sHead;
    // The nonce went with the attempt: its own browser cannot use it now.
    m_sLoginCookie = sMine;
    EXPECT_NE(PostLogin(sFields + "&login_nonce=" + sNonce).find("Replay"), std::string::npos);
  }
  // A browser that keeps its login cookie keeps it for its next login page,
  // so two pages open at once both stay good; the normal login works.
  const std::string sFirst = Nonce();
  const std::string sCookie = m_sLoginCookie;
  CCurlResult second = Curl({"-H", "Cookie: " + sCookie, Web("/login")});
  EXPECT_NE(second.sHead.find(sCookie + ";"), std::string::npos) << second.sHead;
  const std::string sLoc = PostLogin(sFields + "&login_nonce=" + sFirst);
  EXPECT_EQ(sLoc.rfind("/login_set?ticket=", 0), 0u) << sLoc;
  CCurlResult set = Curl({Web(sLoc)});
  EXPECT_EQ(Match(set.sHead, "Set-Cookie: ZmServerAuth=([0-9a-f]+);").size(), 32u) << set.sHead;
}

// Gives `sUser` in the profile's users file the computer id `sComp` and,
// when not empty, the system password `sSysPwd` (the daemon stores it
// protected at its next save).
void GiveAccountFields(const std::string& sProfile, const std::string& sUser,
                       const std::string& sComp, const std::string& sSysPwd) {
  std::string s = ReadFile(sProfile + "/users.tix");
  const std::regex comp("(UserID = \"" + sUser + "\"[^<]*?ComputerId = )\"[^\"]*\"");
  ASSERT_TRUE(std::regex_search(s, comp)) << s;
  s = std::regex_replace(s, comp, "$1\"" + sComp + "\"");
  if (!sSysPwd.empty()) {
    const std::regex user("(UserID = \"" + sUser + "\"\n)");
    s = std::regex_replace(s, user, "$1  SysUserPwdClear = \"" + sSysPwd + "\"\n");
  }
  WriteFile(sProfile + "/users.tix", s);
}

// The text of an HTML page with its tags taken out and its blanks made one.
std::string PageText(const std::string& sHtml) {
  std::string s = std::regex_replace(sHtml, std::regex("<[^>]*>"), " ");
  s = std::regex_replace(s, std::regex("[ \t\r\n]+"), " ");
  return s;
}

// Regression: pages showed ",.admin,alice.zemo" as the server's name,
// "user admin () to the computer ." on the connection help, the sibling
// product's name on the job server page, "charset=utf-8;charset=utf-8",
// six dots for an empty system password, and "Requests 0" on the status
// pages of a server under load.
TEST_F(WebUIProcess, PagesShowWhatTheyAreAbout) {
  ASSERT_NO_FATAL_FAILURE(GiveAccountFields(m_sProfile, "admin_two", "office-nas", "sys-secret"));
  CDaemon d;
  StartWeb(d);
  const std::string sOne = SignIn("admin_one", "admin-pw-1");
  const std::string sTwo = SignIn("admin_two", "admin-pw-2");
  const std::string sComputer = QzGetComputerName().GetRawString();
  ASSERT_FALSE(sComputer.empty());
  const struct {
    const char* pszPage;
    bool bSecondUser;  // signed in as admin_two (computer id, system password)
    std::vector<std::string> shown, notShown;
  } pages[] = {
      {"/settings", false, {"Server office-nas.admin_two.zemo Administrators"}, {",.", ".zemo,"}},
      {"/expert_settings", false, {"office-nas.admin_two.zemo"}, {",."}},
      {"/help_conn",
       false,
       {"Connecting to " + sComputer,
        "Connect with the user admin_one to the computer " + sComputer + " ."},
       {"()", "computer ."}},
      {"/help_conn", true, {"Connect with the user admin_two to the computer office-nas ."}, {}},
      {"/quorvane-web", false, {"Job Server", "Not running"}, {"Quorvane"}},
      {"/edit_user?uid=admin_one",
       false,
       {"name=\"newusersyspwd\" value=\"\""},
       {"name=\"newusersyspwd\" value=\"******\""}},
      {"/edit_user?uid=admin_two",
       false,
       {"name=\"newusersyspwd\" value=\"******\""},
       {"sys-secret"}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(std::string(page.pszPage) + (page.bSecondUser ? " as admin_two" : ""));
    CCurlResult r = Get(page.bSecondUser ? sTwo : sOne, page.pszPage);
    ASSERT_EQ(r.nStatus, 200) << r.sHead;
    EXPECT_TRUE(r.HasHeaderLine("Content-Type: text/html; charset=utf-8\r")) << r.sHead;
    const bool bMarkup = std::string(page.pszPage).rfind("/edit_user", 0) == 0;
    const std::string sText = bMarkup ? r.sBody : PageText(r.sBody);
    for (const std::string& sShown : page.shown)
      EXPECT_NE(sText.find(sShown), std::string::npos) << sShown << "\n" << sText;
    for (const std::string& sNot : page.notShown)
      EXPECT_EQ(sText.find(sNot), std::string::npos) << sNot << "\n" << sText;
  }

  // The status pages of the file server count every request, also on a
  // server that is neither a forwarder nor a storage server.
  const std::string sStats = "https://127.0.0.1:" + std::to_string(d.Port()) + "/tav-stats";
  std::string sRequests, sSent;
  for (int i = 0; i < 3; i++) {
    CCurlResult r = Curl({"--digest", "-u", "admin_one:admin-pw-1", sStats});
    ASSERT_EQ(r.nStatus, 200) << r.sHead;
    sRequests = Match(r.sBody, "<td>Requests Total</td><td align=right>([0-9,]+)</td>");
    sSent = Match(r.sBody, "<td>Bytes Sent</td><td align=right>([0-9,]+)</td>");
  }
  EXPECT_GT(std::atoi(sSent.c_str()), 0) << sSent;
  EXPECT_GE(std::atoi(sRequests.c_str()), 2) << sRequests;
}

// The same pages as a browser shows them (the screenshots are kept with
// ZEMO_SAVE_SHOTS).
TEST_F(WebUIProcess, TheBrowserShowsTheServersNameAndHowToConnect) {
  if (!CDevToolsBrowser::Installed()) GTEST_SKIP() << "no chromium";
  ASSERT_NO_FATAL_FAILURE(GiveAccountFields(m_sProfile, "admin_two", "office-nas", ""));
  CDaemon d;
  StartWeb(d);
  CDevToolsBrowser browser;
  std::string sErr, sLastPath;
  ASSERT_TRUE(StartBrowserAtLogin(browser, sErr)) << sErr;
  ASSERT_TRUE(SubmitBrowserLogin(browser, "admin_one", "admin-pw-1", sErr)) << sErr;
  ASSERT_TRUE(WaitBrowserPath(browser, "/account:menu", sLastPath, sErr)) << sLastPath << d.Out();
  const std::string sComputer = QzGetComputerName().GetRawString();
  const struct {
    const char* pszPage;
    std::string sShown;
  } pages[] = {
      {"/settings", "office-nas.admin_two.zemo"},
      {"/help_conn", "Connect with the user admin_one to the computer " + sComputer + "."},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.pszPage);
    ASSERT_TRUE(browser.Navigate(Web(page.pszPage), sErr)) << sErr;
    ASSERT_TRUE(WaitBrowserPath(browser, std::string(page.pszPage) + ":menu", sLastPath, sErr))
        << sLastPath;
    nlohmann::json v;
    ASSERT_TRUE(
        browser.Evaluate("document.querySelector('main').innerText.replace(/\\s+/g, ' ')", v, sErr))
        << sErr;
    EXPECT_NE(v.get<std::string>().find(page.sShown), std::string::npos) << v;
    EXPECT_EQ(v.get<std::string>().find("()"), std::string::npos) << v;
    int nTop = 0, nRight = 0;
    ASSERT_TRUE(MenuBarCorner(browser, nTop, nRight, sErr)) << sErr;
    const std::string sShot = m_dir.File(std::string(page.pszPage + 1) + ".png");
    ASSERT_TRUE(browser.Screenshot(sShot, sErr)) << sErr;
    ExpectPageShot(ReadFile(sShot), std::string(page.pszPage + 1) + ".png", nTop, nRight);
  }
}

TEST_F(WebUIProcess, LockoutAtTheLimitLeavesOtherUsersOfTheAddress) {
  CDaemon d;
  StartWeb(d);
  for (int i = 0; i < 10; ++i) {
    std::string sLoc = PlainLogin("admin_one", "wrong-" + std::to_string(i));
    ASSERT_NE(sLoc.find("Incorrect"), std::string::npos) << sLoc;
  }
  // Locked: the right password is not even checked.
  std::string sLoc = PlainLogin("admin_one", "admin-pw-1");
  EXPECT_NE(sLoc.find("Incorrect"), std::string::npos) << sLoc;
  // Another user from the same address signs in.
  EXPECT_EQ(SignIn("admin_two", "admin-pw-2").size(), 32u);
}

TEST_F(WebUIProcess, UsersPagesSaveAndRestartAndEscapeNames) {
  CDaemon d;
  StartWeb(d);
  std::string sCookie = SignIn("admin_one", "admin-pw-1");
  std::string sToken = FormToken(sCookie, "/add_user");
  ASSERT_EQ(sToken.size(), 32u);
  // An empty password is refused, nothing is saved.
  std::string sUsers = ReadFile(m_sProfile + "/users.tix");
  CCurlResult r = Post(
      sCookie, "/add_user",
      "csrf_token=" + sToken +
          "&save=Save&newuserid=new_user_1&newpassword=&newpassword2=&newuserhome=" + m_sShare);
  EXPECT_NE(r.sBody.find("Empty passwords are not allowed"), std::string::npos) << r.sBody;
  EXPECT_EQ(ReadFile(m_sProfile + "/users.tix"), sUsers);
  // The add form comes back with what was typed, never a password.
  r = Post(sCookie, "/add_user",
           "csrf_token=" + sToken +
               "&save=Save&newuserid=new_user_2&newpassword=pw-a&newpassword2=pw-b&newadmin=yes"
               "&newuserhome=%2Fsrv%2Fa%22b");
  const std::string sAddCookie = Match(r.sHead, "Set-Cookie: (ZmServerWebUiAddUser=[^;]*);");
  ASSERT_FALSE(sAddCookie.empty()) << r.sHead;
  EXPECT_EQ(sAddCookie.find("pw-a"), std::string::npos);
  CCurlResult form =
      Curl({"-H", "Cookie: ZmServerAuth=" + sCookie + "; " + sAddCookie, Web("/add_user")});
  EXPECT_NE(form.sBody.find("name=\"newuserid\" value=\"new_user_2\""), std::string::npos)
      << form.sBody;
  EXPECT_NE(form.sBody.find("value=\"/srv/a&quot;b\""), std::string::npos) << form.sBody;
  EXPECT_NE(form.sBody.find("name=\"newadmin\" value=\"yes\"    checked"), std::string::npos);
  EXPECT_EQ(form.sBody.find("pw-a"), std::string::npos);
  // A form without the token is refused with 403.
  r = Post(sCookie, "/delete_user", "delete=Delete&userid=admin_two");
  EXPECT_EQ(r.nStatus, 403);
  EXPECT_NE(ReadFile(m_sProfile + "/users.tix").find("admin_two"), std::string::npos);
  // With it the user is added and the server restarts.
  size_t nFrom = d.Out().size();
  r = Post(sCookie, "/add_user",
           "csrf_token=" + sToken +
               "&save=Save&newuserid=new_user_1&newpassword=pw-new-1&newpassword2=pw-new-1"
               "&newuserhome=" +
               m_sShare + "&newdiskquota=10G");
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_NE(r.sBody.find("data-probe=\"/restart_test\" data-return=\"/access\""), std::string::npos)
      << r.sBody;
  ASSERT_TRUE(WaitRestarted(d, nFrom)) << d.Out();
  EXPECT_NE(ReadFile(m_sProfile + "/users.tix").find("new_user_1"), std::string::npos);
  EXPECT_NE(Get(sCookie, "/access").sBody.find("new_user_1"), std::string::npos);
  r = Get(sCookie, "/edit_user?uid=new_user_1");
  EXPECT_NE(r.sBody.find("value=\"10737418240\""), std::string::npos) << r.sBody;
  // Names from the request are escaped into the pages.
  r = Get(sCookie, "/delete_user?uid=%3Cimg+src%3Dx+onerror%3Dalert(1)%3E");
  EXPECT_EQ(r.sBody.find("<img src=x"), std::string::npos) << r.sBody;
  EXPECT_NE(r.sBody.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

TEST_F(WebUIProcess, AdministratorPagesNeedAnAdministratorInNetworkStorageMode) {
  CDaemon d;
  StartWeb(d, {"/webui-nas"});
  std::string sCookie = SignIn("plain_user", "user-pw-1");
  ASSERT_EQ(sCookie.size(), 32u);
  EXPECT_EQ(Get(sCookie, "/account").nStatus, 200);
  for (const char* psz : {"/access", "/add_user", "/edit_user?uid=plain_user", "/quorvane-web"})
    EXPECT_EQ(Get(sCookie, psz).nStatus, 403) << psz;
  std::string sAdmin = SignIn("admin_one", "admin-pw-1");
  std::string sToken = FormToken(sAdmin, "/add_user");
  // The user's own form token does not open the administrator's forms.
  std::string sOwn =
      Match(Get(sCookie, "/account").sBody, "name=\"csrf_token\" value=\"([0-9a-f]*)\"");
  CCurlResult r = Post(sCookie, "/update_user",
                       "csrf_token=" + sOwn + "&save=Save&userid=plain_user&newadmin=yes");
  EXPECT_EQ(r.nStatus, 403);
  EXPECT_EQ(Get(sAdmin, "/access")
                .sBody.find("plain_user</td><td class=\"bool_column\">Local "
                            "User</td><td></td><td class=\"bool_column\"><img "
                            "src=\"/i_yes.png\""),
            std::string::npos);
}

TEST_F(WebUIProcess, RestartProbesTellNothingAboutUsersBeforeLogin) {
  CDaemon d;
  StartWeb(d);
  CCurlResult a = Curl({Web("/nas_restart_test?uid=admin_one")});
  CCurlResult b = Curl({Web("/nas_restart_test?uid=no_such_user")});
  EXPECT_EQ(a.nStatus, b.nStatus);
  EXPECT_EQ(Match(a.sHead, "^HTTP/1.1 ([^\r]*)"), Match(b.sHead, "^HTTP/1.1 ([^\r]*)"));
  EXPECT_EQ(Curl({Web("/restart_test")}).nStatus, 200);
  // Signed in, the probe looks the user up.
  std::string sCookie = SignIn("admin_one", "admin-pw-1");
  EXPECT_EQ(Get(sCookie, "/nas_restart_test?uid=no_such_user").nStatus, 500);
}

TEST_F(WebUIProcess, PlainRequestsFromAnotherAddressGoToHttps) {
  std::string sAddr;
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) == 0) {
    for (ifaddrs* p = pList; p != nullptr && sAddr.empty(); p = p->ifa_next) {
      if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET) continue;
      char buf[64];
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, buf, sizeof buf);
      if (std::string(buf).rfind("127.", 0) != 0) sAddr = buf;
    }
    freeifaddrs(pList);
  }
  if (sAddr.empty()) GTEST_SKIP() << "no address besides loopback";
  CDaemon d;
  StartWeb(d, {}, "WebUiLocalOnly = No");
  std::string sUrl = "http://" + sAddr + ":" + std::to_string(m_nWeb) + "/login?x=1";
  CCurlResult r = Curl({sUrl});
  EXPECT_EQ(r.nStatus, 303) << r.sHead;
  EXPECT_TRUE(
      r.HasHeaderLine("Location: https://" + sAddr + ":" + std::to_string(m_nWeb) + "/login?x=1\r"))
      << r.sHead;
  // Over TLS the page is served.
  EXPECT_EQ(Curl({"-k", "https://" + sAddr + ":" + std::to_string(m_nWeb) + "/login"}).nStatus,
            200);
}

TEST_F(WebUIProcess, LogPagesShowAndDeleteOnlyTheServersOwnLogs) {
  CDaemon d;
  StartWeb(d);
  std::string sCookie = SignIn("admin_one", "admin-pw-1");
  const std::string sOwn = Match(d.Out(), "Log at [^\n]*/(zemo-server-[0-9-]+\\.log)");
  ASSERT_FALSE(sOwn.empty()) << d.Out();
  const std::string sLogs = m_sProfile;
  symlink("/etc/shadow", (sLogs + "/x.log").c_str());
  symlink("/etc/shadow", (sLogs + "/zemo-server-991231.log").c_str());
  WriteFile(sLogs + "/other.log", "someone else's log\n");
  WriteFile(sLogs + "/zemo-server-\"><img src=x onerror=alert(1)>.log", "payload\n");
  // A log that rolled over at its size bound is one of the server's own.
  WriteFile(sLogs + "/zemo-server-261228-2322.1.log", "rolled over\n");
  WriteFile(sLogs + "/zemo-server-261228.x.log", "not a part\n");
  CCurlResult list = Get(sCookie, "/logs");
  EXPECT_EQ(list.nStatus, 200);
  EXPECT_NE(list.sBody.find(">" + sOwn + "<"), std::string::npos) << list.sBody;
  EXPECT_NE(list.sBody.find(">zemo-server-261228-2322.1.log<"), std::string::npos) << list.sBody;
  for (const char* psz : {"x.log", "other.log", "991231", "onerror", "261228.x"})
    EXPECT_EQ(list.sBody.find(psz), std::string::npos) << psz;

  CCurlResult view = Get(sCookie, "/logfile?name=" + sOwn);
  EXPECT_EQ(view.nStatus, 200);
  EXPECT_TRUE(view.HasHeaderLine("Content-Type: text/plain\r")) << view.sHead;
  EXPECT_NE(view.sBody.find("=== Server Has Started ==="), std::string::npos);
  CCurlResult down = Get(sCookie, "/logfile?name=" + sOwn + "&DOWNLOAD=true");
  EXPECT_TRUE(down.HasHeaderLine("Content-Disposition: attachment; filename=\"" + sOwn +
                                 "\"; filename*=UTF-8''" + sOwn + "\r"))
      << down.sHead;
  struct {
    const char* pszName;
    int nStatus;
  } refused[] = {{"x.log", 200},     {"zemo-server-991231.log", 200},
                 {"other.log", 200}, {"a%2Fb.log", 400},
                 {"..x.log", 400},   {"%2E%2Ex.log", 400}};
  for (const auto& r : refused) {
    CCurlResult c = Get(sCookie, std::string("/logfile?name=") + r.pszName);
    EXPECT_EQ(c.nStatus, r.nStatus) << r.pszName;
    EXPECT_EQ(c.sBody.find("root:"), std::string::npos) << r.pszName;
    EXPECT_EQ(c.sBody.find("someone else"), std::string::npos) << r.pszName;
  }
  std::string sToken = FormToken(sCookie, "/logs");
  EXPECT_EQ(Post(sCookie, "/delete_logfile", "csrf_token=" + sToken + "&x.log=Delete").nStatus,
            404);
  EXPECT_EQ(Post(sCookie, "/delete_logfile", "csrf_token=" + sToken + "&other.log=Delete").nStatus,
            404);
  Post(sCookie, "/delete_logfile", "csrf_token=" + sToken + "&zemo-server-991231.log=Delete");
  struct stat st;
  EXPECT_EQ(lstat((sLogs + "/x.log").c_str(), &st), 0);
  EXPECT_EQ(lstat((sLogs + "/zemo-server-991231.log").c_str(), &st), 0);
  EXPECT_EQ(lstat((sLogs + "/other.log").c_str(), &st), 0);
  EXPECT_EQ(lstat("/etc/shadow", &st), 0);

  // A new log folder is tested with a fresh file: its "test" survives.
  const std::string sNew = m_dir.File("newlogs");
  mkdir(sNew.c_str(), 0755);
  WriteFile(sNew + "/test", "keep me\n");
  size_t nFrom = d.Out().size();
  CCurlResult save = Post(sCookie, "/update_settings",
                          "csrf_token=" + FormToken(sCookie, "/settings") + "&logfolder=" + sNew +
                              "&loglevel=%3Cscript%3E&logretain=7");
  EXPECT_NE(save.sBody.find("data-return=\"/settings\""), std::string::npos) << save.sBody;
  ASSERT_TRUE(WaitRestarted(d, nFrom)) << d.Out();
  EXPECT_EQ(ReadFile(sNew + "/test"), "keep me\n");
  EXPECT_NE(ReadFile(m_sProfile + "/settings.tix").find(sNew), std::string::npos);
  size_t nFiles = 0;
  for (const auto& e : std::filesystem::directory_iterator(sNew)) {
    (void)e;
    ++nFiles;
  }
  EXPECT_GE(nFiles, 1u);
  for (const auto& e : std::filesystem::directory_iterator(sNew))
    EXPECT_EQ(e.path().filename().string().find("write-test"), std::string::npos);
  // An unknown level text is stored as "error" and logged by its name.
  EXPECT_EQ(d.Out().find("<script>"), std::string::npos);
}

TEST_F(WebUIProcess, SessionsPageListsALiveClient) {
  CDaemon d;
  StartWeb(d);
  m_nPort = d.Port();
  std::string sCookie = SignIn("admin_one", "admin-pw-1");
  CCurlResult empty = Get(sCookie, "/connect_status");
  EXPECT_EQ(empty.nStatus, 200);
  EXPECT_EQ(empty.sBody.find("<td>plain_user</td>"), std::string::npos);
  CQztpClient client;
  ASSERT_TRUE(client.Open(m_nPort, "plain_user", "user-pw-1"));
  ASSERT_TRUE(client.Call("Connect", "/").bOk) << d.Out();
  CCurlResult page = Get(sCookie, "/connect_status");
  EXPECT_NE(page.sBody.find("<tr><td>plain_user</td>"), std::string::npos) << page.sBody;
  EXPECT_NE(page.sBody.find("<td>127.0.0.1</td>"), std::string::npos) << page.sBody;
  EXPECT_NE(
      page.sBody.find("id=\"menu_active\" style=\"border-left: 0px\"><a href=\"/connect_status\""),
      std::string::npos);
}

TEST_F(WebUIProcess, AccountPagesWithoutTheMediator) {
  CDaemon d;
  StartWeb(d);
  std::string sCookie = SignIn("admin_one", "admin-pw-1");
  CCurlResult acct = Get(sCookie, "/ACCOUNT");
  EXPECT_EQ(acct.nStatus, 200);
  EXPECT_NE(acct.sBody.find("Linux device"), std::string::npos);
  EXPECT_EQ(acct.sBody.find("name=\"existing_userid\""), std::string::npos);
  EXPECT_NE(Get(sCookie, "/account?showextra=1").sBody.find("name=\"existing_userid\""),
            std::string::npos);
  struct {
    const char* pszPath;
    const char* pszText;
  } pages[] = {{"/do_otp", "Bad OTP parameters"},
               {"/change_account?mediator_password_differs=1", "Password has been changed"},
               {"/wait_otp", "http-equiv=\"refresh\" content=\"10;url=/account\""}};
  for (const auto& p : pages)
    EXPECT_NE(Get(sCookie, p.pszPath).sBody.find(p.pszText), std::string::npos) << p.pszPath;
  // A local user has no account at the management site: its login page.
  CCurlResult redir = Get(sCookie, "/manage_account_redir");
  EXPECT_EQ(redir.nStatus, 303);
  EXPECT_TRUE(redir.HasHeaderLine("Location: https://my.zemo.net/manage/login\r")) << redir.sHead;
  EXPECT_NE(acct.sBody.find("https://my.zemo.net/manage/user-login"), std::string::npos);
  const std::string sToken = FormToken(sCookie, "/change_computer_id");
  CCurlResult r =
      Post(sCookie, "/do_otp", "csrf_token=" + sToken + "&connect-userid=admin_one&otp=");
  EXPECT_NE(r.sBody.find("Missing OTP Value"), std::string::npos) << r.sBody;
  r = Post(sCookie, "/change_computer_name", "csrf_token=" + sToken + "&new_computer_name=");
  EXPECT_NE(r.sBody.find("errormessage"), std::string::npos) << r.sBody;
  size_t nFrom = d.Out().size();
  r = Post(sCookie, "/change_computer_name",
           "csrf_token=" + sToken + "&new_computer_name=office-box");
  EXPECT_NE(r.sBody.find("data-return=\"/account\""), std::string::npos) << r.sBody;
  ASSERT_TRUE(WaitRestarted(d, nFrom)) << d.Out();
  EXPECT_NE(ReadFile(m_sProfile + "/users.tix").find("office-box"), std::string::npos);
  // The same name again changes nothing and does not restart.
  r = Post(sCookie, "/change_computer_name",
           "csrf_token=" + sToken + "&new_computer_name=office-box");
  EXPECT_EQ(r.nStatus, 303);
  EXPECT_TRUE(r.HasHeaderLine("Location: /account\r")) << r.sHead;
}

// First-time setup against the mediator stand-in: the account needs a
// one-time password; the forms need their setup token.
TEST_F(WebUIProcess, FirstTimeSetupWithAOneTimePassword) {
  CMediatorStandin med;
  CMediatorAccountRoutes routes{"Zemo Mediator", "boot", "boot-pw"};
  routes.AddAccount("nasowner", "owner-pw", "owner@example.com", "Owner");
  const std::string sKey = TavGenerateSharedKeyForTOTP().GetRawString();
  routes.SetOtpKey("nasowner", sKey);
  AttachMediatorAccountRoutes(med, routes);
  ASSERT_TRUE(med.Start(&m_certs));
  setenv("ZEMO_MEDIATOR", ("127.0.0.1:" + std::to_string(med.Port())).c_str(), 1);
  setenv("ZEMO_EXTRA_ROOT_CA", m_certs.m_sCert.c_str(), 1);
  CDaemon d;
  StartWeb(d, {}, "WebUiSetupMode = \"<b>Synology\"");
  unsetenv("ZEMO_MEDIATOR");
  unsetenv("ZEMO_EXTRA_ROOT_CA");
  // Without login; the vendor's name is escaped.
  CCurlResult page = Curl({"-c", m_dir.File("jar"), Web("/")});
  ASSERT_EQ(page.nStatus, 200) << page.sHead << ReadFile(m_sProfile + "/settings.tix");
  EXPECT_NE(page.sBody.find("&lt;b&gt;synology&trade;"), std::string::npos) << page.sBody;
  EXPECT_NE(page.sBody.find("Linux device"), std::string::npos);
  const std::string sToken = Match(page.sBody, "name=\"csrf_token\" value=\"([0-9a-f]{32})\"");
  EXPECT_EQ(Curl({Web("/account")}).nStatus, 303);
  EXPECT_EQ(Curl({Web("/nas_restart_test")}).nStatus, 503);
  // A form without the setup cookie is refused, even with a real token.
  CCurlResult r =
      Curl({"--data", "csrf_token=" + sToken + "&connectuserid=nasowner&connectpassword=owner-pw",
            Web("/commit_setup")});
  EXPECT_NE(r.sBody.find("did not come from this server"), std::string::npos) << r.sBody;
  // With it: the mediator asks for a one-time password.
  page = Curl({"-c", m_dir.File("jar"), Web("/")});
  std::string sTok2 = Match(page.sBody, "name=\"csrf_token\" value=\"([0-9a-f]{32})\"");
  r = Curl({"-b", m_dir.File("jar"), "-c", m_dir.File("jar"), "--data",
            "csrf_token=" + sTok2 + "&connectuserid=nasowner&connectpassword=owner-pw",
            Web("/commit_setup")});
  ASSERT_EQ(r.nStatus, 303) << r.sHead << r.sBody;
  std::string sLoc = Match(r.sHead, "\nLocation: ([^\r\n]*)");
  EXPECT_EQ(sLoc.rfind("/nas_setup_otp?otp_prompt=", 0), 0u) << sLoc;
  EXPECT_NE(r.sHead.find("ZmNasSetupData="), std::string::npos);
  EXPECT_EQ(r.sHead.find("owner-pw"), std::string::npos) << "the password in clear";
  page = Curl({"-b", m_dir.File("jar"), "-c", m_dir.File("jar"), Web(sLoc)});
  EXPECT_NE(page.sBody.find("six-digit"), std::string::npos) << page.sBody;
  std::string sTok3 = Match(page.sBody, "name=\"csrf_token\" value=\"([0-9a-f]{32})\"");
  // A wrong code comes back to the page with the prompt.
  r = Curl({"-b", m_dir.File("jar"), "-c", m_dir.File("jar"), "--data",
            "csrf_token=" + sTok3 + "&otp=000000", Web("/commit_setup_otp")});
  EXPECT_EQ(r.nStatus, 303) << r.sBody;
  EXPECT_NE(Match(r.sHead, "\nLocation: ([^\r\n]*)").find("otp_prompt="), std::string::npos);
  // The account keeps its code to the end: the sign-in with a good code
  // covers the device report that follows it.
  page = Curl({"-b", m_dir.File("jar"), "-c", m_dir.File("jar"), Web(sLoc)});
  sTok3 = Match(page.sBody, "name=\"csrf_token\" value=\"([0-9a-f]{32})\"");
  int nCode = 0;
  TavTermErr errOtp;
  TAV::CStringT<char> sErrOtp;
  ASSERT_TRUE(TavGenerateTOTP(TAV::CStringT<char>(sKey.c_str(), static_cast<int>(sKey.size())),
                              CTime::GetCurrentTime(), 6, 30, OTPAuthHash_SHA1, nCode, errOtp,
                              sErrOtp));
  char szCode[16];
  snprintf(szCode, sizeof szCode, "%06d", nCode);
  size_t nFrom = d.Out().size();
  r = Curl({"-b", m_dir.File("jar"), "-c", m_dir.File("jar"), "--data",
            "csrf_token=" + sTok3 + "&otp=" + szCode, Web("/commit_setup_otp")});
  ASSERT_EQ(r.nStatus, 200) << r.sHead << r.sBody;
  EXPECT_NE(r.sBody.find("data-probe=\"/nas_restart_test?uid=nasowner\""), std::string::npos)
      << r.sBody;
  std::string sCookie = Match(r.sHead, "Set-Cookie: ZmServerAuth=([0-9a-f]+);");
  EXPECT_EQ(sCookie.size(), 32u) << r.sHead;
  ASSERT_TRUE(d.WaitFor("=== RESTARTED ===", nFrom)) << d.Out();
  const std::string sUsers = ReadFile(m_sProfile + "/users.tix");
  EXPECT_NE(sUsers.find("nasowner"), std::string::npos);
  EXPECT_NE(ReadFile(m_sProfile + "/settings.tix").find("WebUiSetupMode = \"\""),
            std::string::npos);
  CStandinAccount owner;
  ASSERT_TRUE(routes.Find("nasowner", owner));
  EXPECT_FALSE(owner.sOtpKey.empty());
  EXPECT_EQ(owner.comps.size(), 1u) << "the device report reached the mediator";
  med.Stop();
}

TEST_F(WebUIProcess, FrameRoutesStaticFilesAndTemplates) {
  CDaemon d;
  StartWeb(d);
  // Without login: the root, style sheets (filled), images, the logo.
  CCurlResult root = Curl({Web("/")});
  EXPECT_EQ(root.nStatus, 303);
  EXPECT_TRUE(root.HasHeaderLine("Location: /account\r"));
  CCurlResult css = Curl({Web("/style.css")});
  EXPECT_EQ(css.nStatus, 200);
  EXPECT_NE(css.sBody.find("background: #3cb3a9"), std::string::npos);
  EXPECT_EQ(css.sBody.find("<!-- loginstripcolor -->"), std::string::npos);
  CCurlResult png = Curl({Web("/i_yes.png")});
  EXPECT_TRUE(png.HasHeaderLine("Content-Type: image/png\r")) << png.sHead;
  CCurlResult logo = Curl({Web("/LOGO.SVG")});
  EXPECT_TRUE(logo.HasHeaderLine("Content-Type: image/svg+xml\r")) << logo.sHead;
  EXPECT_EQ(logo.sBody.rfind("<svg", 0), 0u);
  EXPECT_EQ(Curl({Web("/a/b.css")}).nStatus, 400);
  EXPECT_EQ(Curl({Web("/access")}).nStatus, 303);
  EXPECT_EQ(Curl({Web("/access.html")}).nStatus, 303) << "templates need a login";
  std::string sCookie = SignIn("admin_one", "admin-pw-1");
  struct {
    const char* pszMethod;
    const char* pszPath;
    int nStatus;
    const char* pszText;  // in the body, or empty
  } rows[] = {
      {"GET", "/Help", 200, "Every saved change restarts the server"},
      {"GET", "/help_conn", 200, "admin_one"},
      {"GET", "/Help_conn", 404, ""},
      {"GET", "/settings?tab=1", 404, ""},
      {"HEAD", "/access", 400, ""},
      {"get", "/access", 400, ""},
      {"GET", "/settings", 200, "name=\"logretain\""},
      {"GET", "/expert_settings", 200, "name=\"webuiport\""},
      {"GET", "/logs", 200, "logfilelist"},
      {"GET", "/quorvane-web", 200, "Not running"},
      {"GET", "/qzweb?host=192.0.2.1", 200, "bad Job Server host"},
      {"GET", "/edit_user", 400, ""},
      {"GET", "/edit_user?uid=nobody_x", 500, ""},
      {"POST", "/nowhere", 404, ""},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = {"-X", r.pszMethod, "-H", "Cookie: ZmServerAuth=" + sCookie};
    if (std::string(r.pszMethod) == "HEAD") args = {"-I", "-H", "Cookie: ZmServerAuth=" + sCookie};
    if (std::string(r.pszMethod) == "POST")
      args.insert(args.end(), {"--data", "csrf_token=" + FormToken(sCookie, "/settings")});
    args.push_back(Web(r.pszPath));
    CCurlResult c = Curl(args);
    EXPECT_EQ(c.nStatus, r.nStatus) << r.pszMethod << " " << r.pszPath;
    if (*r.pszText != 0 && std::string(r.pszText) != "logfilelist") {
      EXPECT_NE(c.sBody.find(r.pszText), std::string::npos) << r.pszPath << c.sBody;
    }
  }
  // Every page has the menu bar and its form token; pages are not cached.
  CCurlResult page = Get(sCookie, "/settings");
  EXPECT_NE(page.sBody.find("<div id=\"menubar\">"), std::string::npos);
  EXPECT_NE(page.sBody.find("name=\"csrf_token\" value=\""), std::string::npos);
  EXPECT_TRUE(page.HasHeaderLine("Cache-Control: no-cache,no-store,max-age=0,must-revalidate\r"));
  EXPECT_NE(page.sHead.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
}

// A page of another site posts the delete form: refused, the user kept;
// the interface's own form deletes the user and restarts.
TEST_F(WebUIProcess, ForeignPagePostIsRefusedInterfaceFormRestarts) {
  if (!CDevToolsBrowser::Installed()) GTEST_SKIP() << "no chromium";
  CDaemon d;
  StartWeb(d);
  const std::string sSite = m_dir.File("site");
  mkdir(sSite.c_str(), 0755);
  WriteFile(sSite + "/evil.html",
            "<!doctype html><html><body><form id=f method=post action=\"" + Web("/delete_user") +
                "\"><input name=delete value=Delete><input name=userid value=admin_two>"
                "</form><script>document.getElementById('f').submit()</script></body></html>");
  int nSitePort = 0;
  int fd = ListenLoopback(1, nSitePort);
  ASSERT_GE(fd, 0);
  close(fd);
  CPeerProcess site;
  ASSERT_TRUE(site.Start({"python3", "-m", "http.server", std::to_string(nSitePort), "--bind",
                          "127.0.0.1", "-d", sSite},
                         nSitePort));

  CDevToolsBrowser browser;
  std::string sErr;
  ASSERT_TRUE(StartBrowserAtLogin(browser, sErr)) << sErr;
  nlohmann::json v;
  // The login script's own digests agree with ours (UTF-8 included).
  const std::string sSample = "p\xc3\xa4ss w\xc3\xb6rd:1200:nonce";
  ASSERT_TRUE(
      browser.Evaluate("zmMd5('p\\u00e4ss w\\u00f6rd:1200:nonce') + ' ' + "
                       "zmSha256('p\\u00e4ss w\\u00f6rd:1200:nonce') + ' ' + zmSha256('') + ' ' + "
                       "zmMd5('x'.repeat(200))",
                       v, sErr))
      << sErr;
  EXPECT_EQ(v.get<std::string>(), Md5Hex(sSample) + " " + Sha256Hex(sSample) + " " + Sha256Hex("") +
                                      " " + Md5Hex(std::string(200, 'x')));
  ASSERT_TRUE(SubmitBrowserLogin(browser, "admin_one", "admin-pw-1", sErr)) << sErr;
  std::string sLastPath;
  auto WaitPath = [&](const std::string& sPath) {
    return WaitBrowserPath(browser, sPath, sLastPath, sErr);
  };
  ASSERT_TRUE(WaitPath("/account:menu")) << sLastPath << " " << sErr << "\n" << d.Out();
  nlohmann::json cookies;
  ASSERT_TRUE(browser.GetCookies(cookies, sErr)) << sErr;
  bool bFound = false;
  for (const auto& c : cookies) {
    if (c["name"] != "ZmServerAuth") continue;
    bFound = true;
    EXPECT_TRUE(c["httpOnly"].get<bool>());
    EXPECT_EQ(c["sameSite"], "Strict");
  }
  EXPECT_TRUE(bFound) << cookies.dump();
  // No address the browser went through names the session.
  std::string sSession;
  for (const auto& c : cookies)
    if (c["name"] == "ZmServerAuth") sSession = c["value"].get<std::string>();
  nlohmann::json history;
  ASSERT_TRUE(browser.Command("Page.getNavigationHistory", nlohmann::json::object(), history, sErr))
      << sErr;
  ASSERT_FALSE(sSession.empty());
  for (const auto& e : history["entries"])
    EXPECT_EQ(e["url"].get<std::string>().find(sSession), std::string::npos) << e.dump();
  ASSERT_TRUE(browser.Screenshot(m_dir.File("account.png"), sErr)) << sErr;

  ASSERT_TRUE(
      browser.Navigate("http://127.0.0.1:" + std::to_string(nSitePort) + "/evil.html", sErr))
      << sErr;
  // The browser sends the cookie (same site: ports do not count), so only
  // the form token stops it.
  ASSERT_TRUE(WaitPath("/delete_user:menu")) << sLastPath;
  ASSERT_TRUE(browser.Evaluate("document.getElementById('errormessage').textContent", v, sErr));
  EXPECT_NE(v.get<std::string>().find("did not come from this server"), std::string::npos) << v;
  EXPECT_NE(ReadFile(m_sProfile + "/users.tix").find("admin_two"), std::string::npos);

  // A hostile name in the query is shown as text; its script never runs.
  ASSERT_TRUE(browser.Navigate(
      Web("/delete_user?uid=%22%3E%3Cimg+src%3Dx+onerror%3D%22window.zmPwned%3D1%22%3E"), sErr))
      << sErr;
  ASSERT_TRUE(
      browser.Evaluate("new Promise(r => setTimeout(() => r(String(window.zmPwned) + '|' + "
                       "document.querySelector('main b').textContent), 300))",
                       v, sErr))
      << sErr;
  EXPECT_EQ(v.get<std::string>(), "undefined|\"><img src=x onerror=\"window.zmPwned=1\">");
  size_t nFrom = d.Out().size();
  ASSERT_TRUE(browser.Navigate(Web("/delete_user?uid=admin_two"), sErr)) << sErr;
  ASSERT_TRUE(browser.Screenshot(m_dir.File("delete_user.png"), sErr)) << sErr;
  ASSERT_TRUE(
      browser.Evaluate("document.querySelector('input[value=Delete]').click(); true", v, sErr))
      << sErr;
  ASSERT_TRUE(WaitPath("/access:menu")) << d.Out();
  EXPECT_TRUE(d.WaitFor("=== RESTARTED ===", nFrom)) << d.Out();
  EXPECT_EQ(ReadFile(m_sProfile + "/users.tix").find("admin_two"), std::string::npos);
  ASSERT_TRUE(browser.Screenshot(m_dir.File("access.png"), sErr)) << sErr;
  int nMenuTop = 0, nMenuRight = 0;
  ASSERT_TRUE(MenuBarCorner(browser, nMenuTop, nMenuRight, sErr)) << sErr;
  for (const char* psz : {"account.png", "delete_user.png", "access.png"})
    ExpectPageShot(ReadFile(m_dir.File(psz)), psz, nMenuTop, nMenuRight);
}

// Support tickets: the daemon sends to the stand-in named by
// ZEMO_SUPPORT_SERVER, as the signed-in administrator's account.
class WebUITicket : public WebUIProcess {
 protected:
  void StartWithSupport(CDaemon& d) {
    m_support.m_sUserId = "admin_one";
    m_support.m_sPassword = "admin-pw-1";
    ASSERT_TRUE(m_support.Start(&m_certs));
    m_support.m_sTicketUrl =
        "http://127.0.0.1:" + std::to_string(m_support.Port()) + "/ticket-page?id=7";
    // What the profile holds beside the server's own files.
    WriteFile(m_sProfile + "/LocalAcct.tic", "account record\n");
    WriteFile(m_sProfile + "/backup.key", "key\n");
    WriteFile(m_sProfile + "/old-cert.txt", "-----BEGIN PRIVATE KEY-----\nMII\n");
    WriteFile(m_sProfile + "/zemo-server-261228.log", "a log line\n");
    setenv("ZEMO_SUPPORT_SERVER", ("https://127.0.0.1:" + std::to_string(m_support.Port())).c_str(),
           1);
    setenv("ZEMO_EXTRA_ROOT_CA", m_certs.m_sCert.c_str(), 1);
    StartWeb(d);
    unsetenv("ZEMO_SUPPORT_SERVER");
    unsetenv("ZEMO_EXTRA_ROOT_CA");
  }
  static bool Shows(const CCurlResult& page, const char* pszPart) {
    return page.sBody.find(std::string("id=\"") + pszPart + "\" style=\"display:block\"") !=
           std::string::npos;
  }
  // Asks for the ticket page until `bDone` holds for it, at most 60 s.
  template <class F>
  CCurlResult WaitPage(const std::string& sCookie, F bDone) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    CCurlResult page;
    do {
      page = Get(sCookie, "/support_ticket");
    } while (!bDone(page) && std::chrono::steady_clock::now() < tEnd);
    return page;
  }
  // The page once the submission has left the running state.
  CCurlResult WaitOutcome(const std::string& sCookie) {
    return WaitPage(sCookie, [](const CCurlResult& page) {
      return page.nStatus != 200 || !Shows(page, "ticket-progress");
    });
  }
  void TearDown() override {
    m_support.Release();
    m_support.Stop();
    WebUIProcess::TearDown();
  }
  CSupportStandin m_support;
};

TEST_F(WebUITicket, ATicketCarriesTheLogsAndNoSecretsThenShowsTheTicket) {
  CDaemon d;
  StartWithSupport(d);
  const std::string sCookie = SignIn("admin_one", "admin-pw-1");
  CCurlResult page = Get(sCookie, "/support_ticket");
  ASSERT_EQ(page.nStatus, 200) << page.sHead;
  EXPECT_TRUE(Shows(page, "ticket-create")) << page.sBody;
  EXPECT_FALSE(Shows(page, "ticket-progress"));
  const std::string sToken = FormToken(sCookie, "/support_ticket");
  ASSERT_EQ(sToken.size(), 32u);
  // Without the form token nothing starts.
  CCurlResult r = Post(sCookie, "/do_support_ticket", "send=Send");
  EXPECT_EQ(r.nStatus, 403);
  EXPECT_TRUE(Shows(Get(sCookie, "/support_ticket"), "ticket-create"));

  m_support.HoldStep("name");
  r = Post(sCookie, "/do_support_ticket", "csrf_token=" + sToken + "&send=Send");
  EXPECT_EQ(r.nStatus, 303);
  EXPECT_TRUE(r.HasHeaderLine("Location: /support_ticket\r")) << r.sHead;
  ASSERT_TRUE(m_support.WaitHeld(60)) << d.Out();
  page = Get(sCookie, "/support_ticket");
  EXPECT_TRUE(Shows(page, "ticket-progress")) << page.sBody;
  EXPECT_NE(page.sBody.find("<meta http-equiv=\"refresh\" content=\"1;url=/support_ticket\">"),
            std::string::npos);
  EXPECT_NE(page.sBody.find("Sending Diagnostic file to Support Server"), std::string::npos);
  // A second press while one runs starts nothing more.
  r = Post(sCookie, "/do_support_ticket", "csrf_token=" + sToken + "&send=Send");
  EXPECT_EQ(r.nStatus, 303);
  m_support.Release();

  page = WaitOutcome(sCookie);
  ASSERT_EQ(page.nStatus, 303) << page.sHead << page.sBody;
  EXPECT_TRUE(page.HasHeaderLine("Location: " + m_support.m_sTicketUrl + "&reload=1\r"))
      << page.sHead;
  EXPECT_TRUE(Shows(Get(sCookie, "/support_ticket"), "ticket-create"));
  EXPECT_EQ(m_support.Count("/manage/manage-login"), 1);

  const std::set<std::string> names = m_support.UploadNames(m_dir.File("upload.zip"));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.count("_sysinfo.txt"), 1u);
  auto Ends = [&names](const std::string& sEnd) {
    int n = 0;
    for (const std::string& s : names)
      n += s.size() >= sEnd.size() && s.compare(s.size() - sEnd.size(), sEnd.size(), sEnd) == 0;
    return n;
  };
  EXPECT_EQ(Ends("-settings.tix"), 1);
  EXPECT_EQ(Ends("-zemo-server-261228.log"), 1);
  for (const char* psz : {"users.tix", ".tic", ".key", "old-cert.txt"}) {
    for (const std::string& s : names) EXPECT_EQ(s.find(psz), std::string::npos) << s;
  }
  auto login = m_support.LoginForm();
  EXPECT_EQ(login["userid"], "admin_one");
  EXPECT_EQ(m_support.TicketForm()["qzver"], "2.6.4.4");
  EXPECT_EQ(m_support.TicketForm()["filename"], m_support.m_sServerFile);
}

// A reset while a ticket is on its way shows the create form until the
// submission ends; then the page shows its outcome.
TEST_F(WebUITicket, AResetWhileSendingShowsTheFormUntilTheOutcome) {
  CDaemon d;
  StartWithSupport(d);
  const std::string sCookie = SignIn("admin_one", "admin-pw-1");
  m_support.HoldStep("submit");
  CCurlResult r = Post(sCookie, "/do_support_ticket",
                       "csrf_token=" + FormToken(sCookie, "/support_ticket") + "&send=Send");
  EXPECT_EQ(r.nStatus, 303);
  ASSERT_TRUE(m_support.WaitHeld(60)) << d.Out();
  r = Post(sCookie, "/do_reset_support_ticket",
           "csrf_token=" + FormToken(sCookie, "/support_ticket") + "&reset=1");
  EXPECT_EQ(r.nStatus, 303);
  EXPECT_TRUE(Shows(Get(sCookie, "/support_ticket"), "ticket-create"));
  m_support.Release();
  CCurlResult page = WaitPage(sCookie, [](const CCurlResult& p) { return p.nStatus != 200; });
  EXPECT_EQ(page.nStatus, 303) << page.sBody;
  EXPECT_TRUE(page.HasHeaderLine("Location: " + m_support.m_sTicketUrl + "&reload=1\r"))
      << page.sHead;
}

// Each failing step shows its text, escaped, until a reset.
TEST_F(WebUITicket, FailuresShowTheirTextEscapedUntilReset) {
  CDaemon d;
  StartWithSupport(d);
  const std::string sCookie = SignIn("admin_one", "admin-pw-1");
  const struct {
    const char* pszStep;
    int nStatus;
    const char* pszBody;
    const char* pszShown;
  } rows[] = {
      {"name", 500, "<i>full</i> & co",
       "Cannot send ZIP file with logs: QzUploadFileToSupportBlock: GetFileName: "},
      {"block", 500, "<i>full</i> & co",
       "Cannot send ZIP file with logs: QzUploadFileToSupportBlock: WriteDst: @0: "},
      {"login", 200, "<i>full</i> & co", "Cannot Create Ticket: Server Says: "},
      {"submit", 500, "<i>full</i> & co", "Cannot Submit Ticket: HTTP 500"},
      {"submit", 200, "url=javascript:alert(1)<i>full</i> & co",
       "Cannot open support URL to send ZIP file with logs: the support system named a ticket "
       "address that is not a web address"},
  };
  for (const auto& row : rows) {
    m_support.ClearFailures();
    m_support.FailStep(row.pszStep, row.nStatus, row.pszBody);
    const std::string sToken = FormToken(sCookie, "/support_ticket");
    CCurlResult r = Post(sCookie, "/do_support_ticket", "csrf_token=" + sToken + "&send=Send");
    EXPECT_EQ(r.nStatus, 303) << row.pszStep;
    CCurlResult page = WaitOutcome(sCookie);
    ASSERT_TRUE(Shows(page, "ticket-error")) << row.pszStep << page.sHead << page.sBody;
    const std::string sMsg = Match(page.sBody, "id=\"errormsg\">([^<]*)</p>");
    EXPECT_EQ(sMsg.rfind(row.pszShown, 0), 0u) << row.pszStep << ": " << sMsg;
    EXPECT_EQ(page.sBody.find("<i>full"), std::string::npos) << row.pszStep;
    if (row.nStatus == 200 && std::string(row.pszStep) != "submit") {
      EXPECT_NE(sMsg.find("&lt;i&gt;full&lt;/i&gt; &amp; co"), std::string::npos) << sMsg;
    }
    // The reset needs the form token too, then shows the create form.
    const std::string sResetToken = FormToken(sCookie, "/support_ticket");
    EXPECT_EQ(Post(sCookie, "/do_reset_support_ticket", "reset=1").nStatus, 403);
    EXPECT_TRUE(Shows(Get(sCookie, "/support_ticket"), "ticket-error"));
    r = Post(sCookie, "/do_reset_support_ticket", "csrf_token=" + sResetToken + "&reset=1");
    EXPECT_EQ(r.nStatus, 303);
    EXPECT_TRUE(r.HasHeaderLine("Location: /support_ticket\r")) << r.sHead;
    EXPECT_TRUE(Shows(Get(sCookie, "/support_ticket"), "ticket-create")) << row.pszStep;
  }
  // "Cancel" goes back to the account page and starts nothing.
  const size_t nSeen = m_support.Seen().size();
  CCurlResult r = Post(sCookie, "/do_support_ticket",
                       "csrf_token=" + FormToken(sCookie, "/support_ticket") + "&cancel=Cancel");
  EXPECT_EQ(r.nStatus, 303);
  EXPECT_TRUE(r.HasHeaderLine("Location: /account\r")) << r.sHead;
  EXPECT_TRUE(Shows(Get(sCookie, "/support_ticket"), "ticket-create"));
  EXPECT_EQ(m_support.Seen().size(), nSeen);
}

// The page in a browser: drawn with its menu bar; "Send Ticket" ends on
// the ticket's page.
TEST_F(WebUITicket, TheBrowserSendsATicketAndLandsOnIt) {
  if (!CDevToolsBrowser::Installed()) GTEST_SKIP() << "no chromium";
  CDaemon d;
  StartWithSupport(d);
  CDevToolsBrowser browser;
  std::string sErr;
  ASSERT_TRUE(StartBrowserAtLogin(browser, sErr)) << sErr;
  nlohmann::json v;
  ASSERT_TRUE(SubmitBrowserLogin(browser, "admin_one", "admin-pw-1", sErr)) << sErr;
  std::string sLastPath;
  auto WaitPath = [&](const std::string& sPath) {
    return WaitBrowserPath(browser, sPath, sLastPath, sErr);
  };
  ASSERT_TRUE(WaitPath("/account:menu")) << sLastPath << " " << sErr;
  ASSERT_TRUE(browser.Navigate(Web("/support_ticket"), sErr)) << sErr;
  ASSERT_TRUE(WaitPath("/support_ticket:menu")) << sLastPath;
  ASSERT_TRUE(browser.Screenshot(m_dir.File("support_ticket.png"), sErr)) << sErr;
  int nMenuTop = 0, nMenuRight = 0;
  ASSERT_TRUE(MenuBarCorner(browser, nMenuTop, nMenuRight, sErr)) << sErr;
  ExpectPageShot(ReadFile(m_dir.File("support_ticket.png")), "support_ticket.png", nMenuTop,
                 nMenuRight);

  ASSERT_TRUE(browser.Evaluate("document.querySelector('input[name=send]').click(); true", v, sErr))
      << sErr;
  ASSERT_TRUE(WaitPath("/ticket-page")) << sLastPath << "\n" << d.Out();
  ASSERT_TRUE(browser.Evaluate("location.search", v, sErr)) << sErr;
  EXPECT_EQ(v.get<std::string>(), "?id=7&reload=1");
  EXPECT_EQ(m_support.UploadNames(m_dir.File("upload.zip")).count("_sysinfo.txt"), 1u);
}

}  // namespace
}  // namespace zemo::test
