// The Connection tab of the program options on real widgets (offscreen,
// Fusion), driven by element id: the host name and user id rules; the
// radio buttons enabling the fields they need and a non-administrator
// seeing them disabled; Save of unchanged settings touching nothing, of
// an invalid manual proxy refused with its message, of a new proxy put in
// effect (the local server that cannot be reached reported) and, with
// computers mounted, asked first; the Test button leaving the settings in
// effect as they were. ZEMO_SAVE_SHOTS=1 saves "options-connection.png".
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "portable/net/tav-socket-base.h"
#include "programs/zemo/tests/options-test-support.h"

namespace {

// A loopback port where nothing listens (bound by the kernel, then freed).
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

CTavProxyInfo Effective() {
  QzCritSecLock hold(g_proxy_lock, "test");
  return g_proxy_info;
}

// Every test starts from direct connections and puts back what was there.
class ConnectionTab : public ProgramOptions {
 protected:
  void SetUp() override {
    ProgramOptions::SetUp();
    // The layer's one start-up loads the stored proxy settings; the client
    // has run it long before its options open.
    TavTermErr err;
    CStr sErr;
    TavSocketStartUp(err, sErr);
    m_saved = Effective();
    CTavProxyInfo none;
    none.m_bUseProxy_Auto = false;
    none.m_bUseProxy_Manual = false;
    SetEffective(none);
    QzCritSecLock hold(g_server.Lock(), "test");
    m_nOldPort = g_server.Settings.m_nQztpFilePort;
    g_server.Settings.m_nQztpFilePort = ClosedPort();
  }
  void TearDown() override {
    SetEffective(m_saved);
    CZemoConnectionTab::SetProxyTestRequest({});
    {
      QzCritSecLock hold(g_server.Lock(), "test");
      g_server.Settings.m_nQztpFilePort = m_nOldPort;
    }
    ProgramOptions::TearDown();
  }
  static void SetEffective(const CTavProxyInfo& info) {
    QzCritSecLock hold(g_proxy_lock, "test");
    g_proxy_info = info;
  }
  static CZemoConnectionTab& Tab(CNewOptionsHtmlDialog& dlg) {
    return *dynamic_cast<CZemoConnectionTab*>(dlg.GetTab(2));
  }
  static bool Enabled(CNewOptionsHtmlDialog& dlg, const char* psz) {
    QWidget* p = View(dlg, psz);
    return p != nullptr && p->isEnabled();
  }
  // Types a valid manual proxy into the controls.
  static void TypeManual(CNewOptionsHtmlDialog& dlg, const char* pszHost = "proxy.example.org") {
    if (dlg.GetShownTab() != 2) SelectTab(dlg, 2);
    Click(dlg, "proxy-manual");
    ASSERT_TRUE(dlg.GetCheckBoxCheck("proxy-manual"));
    dlg.SetText("proxy-host", pszHost);
    dlg.SetNumericValue("proxy-port", 3128);
    dlg.SetText("proxy-userid", "ann_1");
    dlg.SetText("proxy-passwd", "secret-pw");
  }
  CTavProxyInfo m_saved;
  int m_nOldPort = 0;
};

TEST(ConnectionTabRules, HostNames) {
  const std::string s63(63, 'a'), s64(64, 'a');
  // 253 characters in labels of at most 63.
  const std::string s253 = s63 + "." + s63 + "." + s63 + "." + std::string(61, 'b');
  ASSERT_EQ(s253.size(), 253u);
  struct Case {
    std::string sHost;
    const char* pszErr;  // null: accepted
  } cases[] = {
      {"", "Hostname cannot be empty."},
      {s253 + "c", "Hostname is too long. Maximum length is 253 characters."},
      {".example.org", "Hostname cannot start or end with a period."},
      {"example.org.", "Hostname cannot start or end with a period."},
      {"example..org", "Hostname cannot contain consecutive periods."},
      {"-proxy.example.org", "A label in the hostname cannot start with a hyphen."},
      {"proxy.-example.org", "A label in the hostname cannot start with a hyphen."},
      {"proxy.example-", "Hostname cannot end with a hyphen."},
      {s64 + ".org", "A label in the hostname is too long. Maximum label length is 63 characters."},
      {"org." + s64,
       "The last label in the hostname is too long. Maximum label length is 63 characters."},
      {"my_proxy.org",
       "Hostname contains an invalid character. Only letters, numbers, hyphens, and periods are "
       "allowed."},
      {"proxy example", "Hostname contains an invalid character. Only letters, numbers, hyphens, "
                        "and periods are allowed."},
      {"proxy-.example.org", nullptr},
      {s253, nullptr},
      {"10.0.0.1", nullptr},
      {"proxy", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sHost);
    CStr sErr;
    const bool bOk = CZemoConnectionTab::IsHostnameValid(c.sHost.c_str(), sErr);
    EXPECT_EQ(bOk, c.pszErr == nullptr);
    if (c.pszErr != nullptr) {
      EXPECT_EQ(S(sErr), c.pszErr);
    }
  }
}

TEST(ConnectionTabRules, UserIds) {
  struct Case {
    const char* pszUser;
    const char* pszErr;
  } cases[] = {
      {"", "User ID cannot be empty."},
      {"ab", "User ID is too short. It must be at least 3 characters long."},
      {"1ann", "User ID must start with a letter."},
      {"ann smith", "User ID can only contain letters, numbers, underscores, and hyphens."},
      {"ann.smith", "User ID can only contain letters, numbers, underscores, and hyphens."},
      {"abc", nullptr},
      {"a1-b_2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszUser);
    CStr sErr;
    EXPECT_EQ(CZemoConnectionTab::IsUserIdValid(c.pszUser, sErr), c.pszErr == nullptr);
    if (c.pszErr != nullptr) {
      EXPECT_EQ(S(sErr), c.pszErr);
    }
  }
}

TEST_F(ConnectionTab, RadioButtonsEnableWhatTheyNeed) {
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 2);
    EXPECT_TRUE(dlg.GetCheckBoxCheck("proxy-not-use"));
    EXPECT_FALSE(Enabled(dlg, "proxy-host"));
    EXPECT_FALSE(Enabled(dlg, "proxy-userid"));
    EXPECT_FALSE(Enabled(dlg, "test_proxy_button"));
    Click(dlg, "proxy-auto");
    EXPECT_TRUE(dlg.GetCheckBoxCheck("proxy-auto"));
    EXPECT_FALSE(dlg.GetCheckBoxCheck("proxy-not-use"));
    EXPECT_TRUE(Enabled(dlg, "proxy-userid"));
    EXPECT_TRUE(Enabled(dlg, "proxy-passwd"));
    EXPECT_FALSE(Enabled(dlg, "proxy-host"));
    EXPECT_FALSE(Enabled(dlg, "proxy-port"));
    EXPECT_FALSE(Enabled(dlg, "test_proxy_button"));
    TypeManual(dlg);
    for (const char* psz : {"proxy-host", "proxy-port", "proxy-userid", "proxy-passwd",
                            "test_proxy_button"})
      EXPECT_TRUE(Enabled(dlg, psz)) << psz;
    const QImage shot = dlg.GetWindow()->grab().toImage();
    const bool bOk = Enabled(dlg, "proxy-host") && shot.width() >= 750;
    zemo::test::CheckShot(shot, "options-connection", bOk);
    Click(dlg, "proxy-not-use");
    EXPECT_FALSE(Enabled(dlg, "proxy-userid"));
    Click(dlg, "btn-cancel");
  });
  EXPECT_FALSE(Effective().m_bUseProxy_Manual) << "Cancel changes nothing";
}

TEST_F(ConnectionTab, ANonAdministratorSeesTheChoicesDisabled) {
  m_host.bAdmin = false;
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 2);
    for (const char* psz : {"proxy-not-use", "proxy-auto", "proxy-manual", "proxy-host",
                            "proxy-userid", "ssl-use-system-cas"})
      EXPECT_FALSE(Enabled(dlg, psz)) << psz;
    Click(dlg, "btn-cancel");
  });
}

TEST_F(ConnectionTab, SaveUnchangedInvalidAndNew) {
  // Unchanged: nothing unmounted, no review, no server contacted.
  m_host.bMounted = true;
  BoxAnswer none;
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) { Click(dlg, "btn-save"); });
  EXPECT_TRUE(none.texts.empty());
  EXPECT_EQ(m_host.nUnmounts, 0);
  EXPECT_EQ(m_host.nReviews, 0);

  // An invalid manual proxy: its message, and the settings stay.
  BoxAnswer invalid;
  invalid.Next("zemo-alert-default");
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    TypeManual(dlg, "");
    Click(dlg, "btn-save");
  });
  ASSERT_EQ(invalid.texts.size(), 1u);
  EXPECT_EQ(invalid.texts[0], "Invalid manual proxy. Hostname cannot be empty.");
  EXPECT_FALSE(Effective().m_bUseProxy_Manual);

  // Mounted computers: the question first; No changes nothing.
  BoxAnswer no;
  no.Next("zemo-alert-cancel");
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    TypeManual(dlg);
    Click(dlg, "btn-save");
  });
  ASSERT_EQ(no.texts.size(), 1u);
  EXPECT_NE(no.texts[0].find("Are you sure you want to unmount them all?"), std::string::npos);
  EXPECT_FALSE(Effective().m_bUseProxy_Manual);
  EXPECT_EQ(m_host.nUnmounts, 0);

  // Nothing mounted: in effect at once; the local server (not running
  // here) is reported, the review is asked for all the same.
  m_host.bMounted = false;
  BoxAnswer failed;
  failed.Next("zemo-alert-default");
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    TypeManual(dlg);
    Click(dlg, "btn-save");
  });
  const CTavProxyInfo now = Effective();
  EXPECT_TRUE(now.m_bUseProxy_Manual);
  EXPECT_EQ(S(now.m_sHost), "proxy.example.org");
  EXPECT_EQ(now.m_nPort, 3128);
  EXPECT_EQ(S(now.m_sUserId), "ann_1");
  EXPECT_EQ(S(now.m_sPasswd), "secret-pw");
  ASSERT_EQ(failed.texts.size(), 1u);
  EXPECT_EQ(failed.texts[0].find("failed to apply proxy settings: Pushing connection option "
                                 "changes to server: Cannot Connect to ManageAPI of qz-server: "),
            0u)
      << failed.texts[0];
  EXPECT_EQ(m_host.nReviews, 1);
  EXPECT_EQ(m_host.nUnmounts, 0) << "unmounted only once the server took the settings";
}

TEST_F(ConnectionTab, TestLeavesTheSettingsInEffectAsTheyWere) {
  struct Seen {
    std::string sHost, sUri, sProxyHost;
    int nPort = 0;
  } seen;
  bool bAnswer = true;
  CZemoConnectionTab::SetProxyTestRequest(
      [&](const CStr& sHost, int nPort, const CStr& sUri, TavTermErr& err, CStr& sErr) {
        seen.sHost = S(sHost);
        seen.sUri = S(sUri);
        seen.nPort = nPort;
        seen.sProxyHost = S(Effective().m_sHost);  // the trial settings are in effect
        if (bAnswer) return true;
        err = TavTErr_Failure;
        sErr = "connection refused";
        return false;
      });
  for (bool bOk : {true, false}) {
    SCOPED_TRACE(bOk);
    bAnswer = bOk;
    BoxAnswer box;
    box.Next("zemo-alert-default");
    RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
      TypeManual(dlg);
      Fire(dlg, "OnClickProxyTest");
      Click(dlg, "btn-cancel");
    });
    EXPECT_EQ(seen.sProxyHost, "proxy.example.org");
    EXPECT_EQ(seen.nPort, 443);
    EXPECT_EQ(seen.sUri, "/Z_time_checker.php");
    EXPECT_FALSE(seen.sHost.empty());
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], bOk ? "Connected via Proxy OK to: " + seen.sHost
                                : "Error Connecting to: " + seen.sHost + ": connection refused");
    const CTavProxyInfo after = Effective();
    EXPECT_FALSE(after.m_bUseProxy_Manual);
    EXPECT_FALSE(after.m_bUseProxy_Auto);
    EXPECT_TRUE(after.m_sHost.IsEmpty());
  }
  // Invalid data: the message and no request.
  seen = Seen();
  BoxAnswer box;
  box.Next("zemo-alert-default");
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    TypeManual(dlg);
    dlg.SetText("proxy-userid", "x");
    Fire(dlg, "OnClickProxyTest");
    Click(dlg, "btn-cancel");
  });
  ASSERT_EQ(box.texts.size(), 1u);
  EXPECT_EQ(box.texts[0],
            "Invalid manual proxy. User ID is too short. It must be at least 3 characters long.");
  EXPECT_TRUE(seen.sHost.empty());
}

}  // namespace
