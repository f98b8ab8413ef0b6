// The Server tab of the program options on real widgets (offscreen,
// Fusion), driven by element id, and the web proxy set-up: the served
// folders' summary table; the tab for sharing on and off, signed in and
// not, with and without a server log folder; its buttons running the
// set-ups and reporting a failure (not a cancellation); and, against the
// daemon run as a process, the tab showing the daemon's own settings (read
// through its management interface), the web proxy set-up turning the
// proxy on there with a restart, and the Connection tab's Save reaching
// the daemon. ZEMO_SAVE_SHOTS=1 saves "options-server.png".
#include <QCheckBox>
#include <QPushButton>

#include "fileserver/qz-serv-account.h"
#include "programs/zemo/options/zm-server-setting-dlgs.h"
#include "programs/zemo/tests/options-test-support.h"
#include "testsupport/child-process.h"
#include "testsupport/mediator-standin.h"

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// when this returns. An existing file is replaced. A path that cannot be opened is not reported
// here.
void WriteFile(const std::string& sPath, const std::string& s) { std::ofstream(sPath) << s; }

TEST(ServerTabSummary, FolderNamesTable) {
  // The two strings straddle the summary's limit of fifty characters: 50 still fits whole, 51
  // becomes "..." even as the first name. In the overflow case "Documents, Pictures" is 19
  // characters, and the separator with the 32 of the third name would make 53. In the case after
  // it "Music" would still fit behind "Documents" (16), but the summary ends at the first name
  // that does not fit. The full text is never shortened.
  const std::string s50(50, 'y'), s51(51, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string sSummary, sFull;
  } cases[] = {
      {"none", {}, "-", "-"},
      {"two", {"Documents", "Pictures"}, "Documents, Pictures", "Documents, Pictures"},
      {"the third overflows", {"Documents", "Pictures", "A folder with a rather long name"},
       "Documents, Pictures, ...", "Documents, Pictures, A folder with a rather long name"},
      {"later ones are not tried",
       {"Documents", "A folder with a very very long name indeed", "Music"}, "Documents, ...",
       "Documents, A folder with a very very long name indeed, Music"},
      {"first too long", {s51, "Music"}, "...", s51 + ", Music"},
      {"exactly fifty", {s50}, s50, s50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAV::CTavArray<CStr> names;
    for (const std::string& n : c.names) names.Add(n.c_str());
    CStr sSummary, sFull;
    CZemoServerTab::SummarizeFolders(names, sSummary, sFull);
    EXPECT_EQ(S(sSummary), c.sSummary);
    EXPECT_EQ(S(sFull), c.sFull);
  }
}

// Runs the tab against the g_server of the test process itself. That object is shared by the whole
// process, so SetUp keeps its settings and users and TearDown puts them back.
class ServerTab : public ProgramOptions {
 protected:
  void SetUp() override {
    ProgramOptions::SetUp();
    // Held until SetUp returns, so saving the old state and putting the test's state in place
    // happen under one hold of the lock.
    QzCritSecLock hold(g_server.Lock(), "test");
    m_old = g_server.Settings;
    g_server.GetUserListCopy(m_oldUsers);
    g_server.Settings.m_bQztpFileLocalOnly = false;
    g_server.Settings.m_bWebProxyServer = true;
    // The level, the days and the folder are the values that the signed-in test expects to read
    // back from the tab's fields.
    g_server.Settings.m_eLogLevel = 4;
    g_server.Settings.m_nRetainLogDays = 12;
    g_server.Settings.m_sGeneralLogFolder = "/var/log/zemo";
    QzServAccount ann;
    ann.UserID = "ann";
    ann.HomeFolder = "/home/ann";
    // Pictures is added before Documents, yet the tab is expected to show "Documents, Pictures":
    // the expected text does not follow the order of insertion.
    ann.HomeMapping.Map().SetAt("Pictures", "Wfile:///home/ann/Pictures");
    ann.HomeMapping.Map().SetAt("Documents", "Rfile:///home/ann/Documents");
    CStr sIgnored;
    // Removes an "ann" that may already exist, so that the account added next is the one built
    // here. Failing because there is none is fine, hence the ignored error text.
    g_server.DeleteUser("ann", sIgnored);
    g_server.AddUser(ann, sIgnored);
    // The host's account has to match the user just added. A password that is not empty is what
    // makes these tests count as signed in; the sharing-off cases empty it for the opposite.
    m_host.account.UserId = "ann";
    m_host.account.SetPwd("ann-pw");
  }
  void TearDown() override {
    {
      // The inner block releases the lock before the base class's TearDown runs.
      QzCritSecLock hold(g_server.Lock(), "test");
      g_server.Settings = m_old;
      CStr sIgnored;
      // The test's "ann" goes first, so that an "ann" from before the test can return with her own
      // data in the loop below.
      g_server.DeleteUser("ann", sIgnored);
      // GetNext moves pos on as it returns the entry, which is why the loop has no step of its
      // own; pos becomes null after the last user.
      for (__POSITION* pos = m_oldUsers.GetStartPosition(); pos != nullptr;)
        g_server.AddUser(m_oldUsers.GetNext(pos)->m_value, sIgnored);
    }
    ProgramOptions::TearDown();
  }
  // Whether the element shows, once the layout has caught up (bounded).
  static bool Shown(CNewOptionsHtmlDialog& dlg, const char* psz, bool bExpected = true) {
    // A missing element counts as not shown. The wait ends as soon as the state equals bExpected,
    // but the return value is the real state read afterwards, so a wrong expectation costs only
    // the waiting time and still fails the caller. Callers that expect a hidden element pass
    // false, or they would wait out the whole bound.
    auto now = [&] {
      QWidget* p = View(dlg, psz);
      return p != nullptr && p->isVisible();
    };
    WaitFor([&] { return now() == bExpected; }, 500);
    return now();
  }
  // Unlike Shown this does not wait. A missing element reads as disabled, and so does a widget
  // whose parent is disabled.
  static bool Enabled(CNewOptionsHtmlDialog& dlg, const char* psz) {
    QWidget* p = View(dlg, psz);
    return p != nullptr && p->isEnabled();
  }
  QzServSettings m_old;
  QzServAccountMap m_oldUsers;
};

TEST_F(ServerTab, SharingOnSignedInShowsTheServersState) {
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    // Tabs are counted from 0, so 4 is the Server tab and 2, used further down, the Connection
    // tab.
    SelectTab(dlg, 4);
    EXPECT_EQ(S(dlg.GetText("serve_files_status")), "Enable sharing from this computer: ON");
    EXPECT_TRUE(Shown(dlg, "file_server_root_folders_div"));
    EXPECT_EQ(S(dlg.GetText("file_server_root_folders_summary")), "Documents, Pictures");
    EXPECT_EQ(S(dlg.GetText("web_proxy_status")), "Web Proxy server is started");
    for (const char* psz :
         {"change_serve_files_button", "file_server_root_folders_button", "web_proxy_button"})
      EXPECT_TRUE(Enabled(dlg, psz)) << psz;
    EXPECT_EQ(dlg.GetIndexOfSelectedItem("server_log_level"), 4);
    EXPECT_EQ(S(dlg.GetText("server_log_retain_days")), "12");
    EXPECT_EQ(S(dlg.GetText("server_log_folder")), "/var/log/zemo");
    // The log fields carry the server's values but cannot be edited here, even when signed in with
    // sharing on.
    for (const char* psz : {"server_log_level", "server_log_retain_days", "server_log_folder"})
      EXPECT_FALSE(Enabled(dlg, psz)) << psz;
    const QImage shot = dlg.GetWindow()->grab().toImage();
    const bool bOk = Shown(dlg, "file_server_root_folders_div") && shot.width() >= 750;
    zemo::test::CheckShot(shot, "options-server", bOk);
    Click(dlg, "btn-save");
  });
}

TEST_F(ServerTab, SharingOffNotSignedInAndNoLogFolder) {
  struct Case {
    const char* name;
    bool bSharingOff, bSignedIn;
  } cases[] = {{"sharing off", true, true}, {"not signed in", false, false},
               {"off and not signed in", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The state is set before the dialog opens, because the tab fills itself on load, and the
      // block drops the lock before the dialog runs.
      QzCritSecLock hold(g_server.Lock(), "test");
      g_server.Settings.m_bQztpFileLocalOnly = c.bSharingOff;
      g_server.Settings.m_sGeneralLogFolder.Empty();
    }
    m_host.account.SetPwd(c.bSignedIn ? "ann-pw" : "");
    RunOptions(m_host, [&](CNewOptionsHtmlDialog& dlg) {
      SelectTab(dlg, 4);
      // The expected value is also handed to Shown: with sharing off it waits for the row to be
      // hidden, with sharing on for it to appear.
      EXPECT_EQ(Shown(dlg, "file_server_root_folders_div", !c.bSharingOff), !c.bSharingOff);
      EXPECT_EQ(Enabled(dlg, "change_serve_files_button"), c.bSignedIn);
      if (!c.bSharingOff) {  // (hidden with its row otherwise)
        EXPECT_EQ(Enabled(dlg, "file_server_root_folders_button"), c.bSignedIn);
      }
      // The "not signed in" case tells the two conditions apart: there the sharing button is
      // disabled while this one stays enabled.
      EXPECT_EQ(Enabled(dlg, "web_proxy_button"), !c.bSharingOff) << "follows sharing alone";
      EXPECT_EQ(S(dlg.GetText("web_proxy_status")),
                c.bSharingOff ? "Web Proxy server cannot be configured because sharing from this "
                                "computer is off"
                              : "Web Proxy server is started");
      // SetUp's folder was emptied above, so the row must be hidden in all three cases, including
      // the one with sharing on.
      EXPECT_FALSE(Shown(dlg, "server_log_folder_div", false));
      Click(dlg, "btn-cancel");
    });
  }
}

TEST_F(ServerTab, AnUnreadableServerShowsSharingOff) {
  // SetUp left sharing on in g_server, so the OFF expected below can only come from the failed
  // read, not from the settings.
  m_host.bServerReadable = false;
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 4);
    EXPECT_EQ(S(dlg.GetText("serve_files_status")), "Enable sharing from this computer: OFF");
    EXPECT_FALSE(Enabled(dlg, "web_proxy_button"));
    Click(dlg, "btn-cancel");
  });
}

TEST_F(ServerTab, ButtonsRunTheSetUpsAndReportFailures) {
  // Success, and a cancellation: no box; a failure: "Elevating: ".
  for (TavErrType e : {TavTErr_None, TavTErr_UserStop, TavTErr_Failure}) {
    SCOPED_TRACE(static_cast<int>(e));
    // m_host lives through all rounds, so its records are cleared for each one; otherwise the
    // counts below would add up.
    m_host.setups.clear();
    m_host.nReviews = 0;
    // A cancellation is also an unsuccessful set-up; only the error code separates it from the
    // failure that must be reported.
    m_host.bSetupOk = e == TavTErr_None;
    m_host.eSetupErr = e;
    BoxAnswer box;
    // An answer is queued only for the failure. In the other two rounds no box may appear, which
    // the empty list of texts confirms.
    if (e == TavTErr_Failure) box.Next("zemo-alert-default");
    RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
      SelectTab(dlg, 4);
      Click(dlg, "change_serve_files_button");
      // Cancel may be clicked only once the options dialog is the active modal window again, that
      // is, after a failure box has been answered and closed.
      EXPECT_TRUE(WaitFor([&] { return QApplication::activeModalWidget() == dlg.GetWindow(); }));
      Click(dlg, "btn-cancel");
    });
    EXPECT_EQ(m_host.setups, std::vector<int>{1});
    // The review happens once in every round, whether the set-up succeeded, was cancelled or
    // failed.
    EXPECT_EQ(m_host.nReviews, 1);
    if (e == TavTErr_Failure) {
      ASSERT_EQ(box.texts.size(), 1u);
      EXPECT_EQ(box.texts[0], "Elevating: no rights");
    } else {
      EXPECT_TRUE(box.texts.empty());
    }
  }
  m_host.setups.clear();
  m_host.bSetupOk = true;
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 4);
    Click(dlg, "file_server_root_folders_button");
    Click(dlg, "web_proxy_button");
    Fire(dlg, "OnSystemSettings");
    Fire(dlg, "OnManual");
    Click(dlg, "btn-cancel");
  });
  // Only the folders' set-up lands in this list, as number 2 (sharing was 1 above). The web proxy
  // button has a counter of its own, and the two fired events show up as the sharing settings and
  // the manual's address.
  EXPECT_EQ(m_host.setups, std::vector<int>{2});
  EXPECT_EQ(m_host.nWebProxySetups, 1);
  EXPECT_EQ(m_host.nSharingSettings, 1);
  EXPECT_EQ(m_host.urls, std::vector<std::string>{"https://www.zemo.net/manual#screen-sharing-setup"});
}

// ------------------------------------------------- against the daemon

// The daemon on a kernel-chosen port with an administrator, whom the
// client uses as its local account.
class ServerTabDaemon : public ProgramOptions {
 protected:
  void SetUp() override {
    ProgramOptions::SetUp();
    for (const char* p : {"srv", "res", "share"}) mkdir(m_dir.File(p).c_str(), 0700);
    ASSERT_TRUE(m_certs.Make());
    // The certificate and key must be in the resources folder before the server program is
    // started, since both runs below are pointed at it.
    WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
    WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
    const std::string sProfile = m_dir.File("srv");
    m_sProfile = sProfile;
    // Port 0 with the dynamic flag leaves the choice to the system, so the real port has to be
    // read from the daemon's output. Level 3, 7 days and the proxy off are the starting values the
    // first test checks or changes.
    WriteFile(sProfile + "/settings.tix",
              "<ServerSettings>\nVersion = 1\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n"
              "LogLevel = 3\nRetainLogDays = 7\nWebProxyServer = No\n</ServerSettings>\n");
    m_env = {"XDG_CONFIG_HOME=" + m_dir.File("config"), "XDG_RUNTIME_DIR=" + m_dir.Path(),
             "ZEMO_USER_HOME=" + m_dir.File("share")};
    // Both runs share these arguments, so the administrator is stored in the very profile that the
    // daemon then serves.
    const std::vector<std::string> base = {ZEMO_SERVER_EXE, "/profile=" + sProfile,
                                           "/resources=" + m_dir.File("res")};
    {
      zemo::test::CChild add;
      std::vector<std::string> a = base;
      a.push_back("/set-admin=nomed:admin1:-");
      ASSERT_TRUE(add.Start(a, m_env, "admin-pw-1\n"));
      // The first run must have ended with success before the daemon starts on the same profile.
      ASSERT_EQ(add.Wait(), 0) << add.Out();
    }
    ASSERT_TRUE(m_daemon.Start(base, m_env));
    ASSERT_TRUE(m_daemon.WaitFor("(TLS and plain)")) << m_daemon.Out();
    const size_t nAt = m_daemon.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(nAt, std::string::npos);
    const int nPort = std::atoi(m_daemon.Out().c_str() + nAt + 25);
    {
      QzCritSecLock hold(g_server.Lock(), "test");
      m_old = g_server.Settings;
      // The client code in this process finds the daemon through this port.
      g_server.Settings.m_nQztpFilePort = nPort;
    }
    m_oldLocal = g_LocalAcct_conn;
    // Starts from an empty account, so nothing of the previous one is mixed with the
    // administrator's name and password.
    g_LocalAcct_conn = QzAccountInfo();
    g_LocalAcct_conn.UserId = "admin1";
    g_LocalAcct_conn.SetPwd("admin-pw-1");
    m_host.bDaemon = true;
    m_host.account.UserId = "admin1";
    m_host.account.SetPwd("admin-pw-1");
  }
  void TearDown() override {
    // The daemon is stopped before the client's account and settings go back and before the base
    // class cleans up.
    m_daemon.Stop();
    g_LocalAcct_conn = m_oldLocal;
    {
      QzCritSecLock hold(g_server.Lock(), "test");
      g_server.Settings = m_old;
    }
    ProgramOptions::TearDown();
  }
  zemo::test::CChild m_daemon;
  zemo::test::CStandinCerts m_certs;
  std::vector<std::string> m_env;
  std::string m_sProfile;
  QzServSettings m_old;
  QzAccountInfo m_oldLocal;
};

// Answers the web proxy dialog: its box checked, then OK.
void TurnWebProxyOn() {
  // The set-up blocks in its modal dialog, so the answer has to be arranged beforehand: this timer
  // keeps firing inside the dialog's event loop until it finds the window. Call it before
  // ZmWebProxySetup.
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll] {
    QWidget* p = QApplication::activeModalWidget();
    if (p == nullptr || p->windowTitle() != "Web Proxy server") return;
    auto* pBox = p->findChild<QCheckBox*>();
    QPushButton* pOk = nullptr;
    for (QPushButton* b : p->findChildren<QPushButton*>())
      if (b->text() == "OK") pOk = b;
    // Not all widgets are there yet; the next tick tries again.
    if (pBox == nullptr || pOk == nullptr) return;
    // Stopped before the clicks, because the processEvents below could otherwise let the timer
    // fire again in the middle of the answer. deleteLater puts off the deletion until this handler
    // has returned.
    pPoll->stop();
    pPoll->deleteLater();
    // A click toggles the box, so this turns the proxy on only from an unchecked start, which the
    // daemon's "WebProxyServer = No" provides.
    pBox->click();
    QApplication::processEvents();
    pOk->click();
  });
  pPoll->start(5);
}

TEST_F(ServerTabDaemon, TheTabShowsTheDaemonsSettingsAndTheWebProxySetUpChangesThem) {
  if (HasFatalFailure()) return;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmReadLocalServerSettings(err, sErr)) << S(sErr);
  {
    QzCritSecLock hold(g_server.Lock(), "test");
    EXPECT_EQ(g_server.Settings.m_eLogLevel, 3);
    EXPECT_EQ(g_server.Settings.m_nRetainLogDays, 7);
    EXPECT_TRUE(g_server.Settings.m_bQztpFileLocalOnly);
  }
  QzServAccount admin;
  ASSERT_TRUE(g_server.GetUser("admin1", admin, sErr)) << S(sErr);
  EXPECT_TRUE(admin.GetPwd().IsEmpty()) << "no password crosses";

  // The tab: the daemon's log settings; sharing is off (local only).
  {
    QzCritSecLock hold(g_server.Lock(), "test");
    g_server.Settings.m_eLogLevel = 0;  // overwritten by the daemon's on load
  }
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 4);
    EXPECT_EQ(dlg.GetIndexOfSelectedItem("server_log_level"), 3);
    EXPECT_EQ(S(dlg.GetText("server_log_retain_days")), "7");
    EXPECT_EQ(S(dlg.GetText("serve_files_status")), "Enable sharing from this computer: OFF");
    Click(dlg, "btn-cancel");
  });

  // The web proxy set-up: on at the daemon, which restarts and keeps it.
  const size_t nBefore = m_daemon.OutNow().size();
  TurnWebProxyOn();
  ASSERT_TRUE(ZmWebProxySetup("", nullptr, err, sErr)) << S(sErr);
  // The search starts at the output's length before the set-up, so only a restart caused by it
  // counts.
  EXPECT_NE(m_daemon.OutNow().find("=== RESTARTED ===", nBefore), std::string::npos)
      << m_daemon.Out();
  {
    QzCritSecLock hold(g_server.Lock(), "test");
    // Cleared in the client's copy, so that the true expected below must have been read back from
    // the restarted daemon.
    g_server.Settings.m_bWebProxyServer = false;
  }
  ASSERT_TRUE(ZmReadLocalServerSettings(err, sErr)) << S(sErr);
  EXPECT_TRUE(g_server.Settings.m_bWebProxyServer);
  EXPECT_NE(ReadFile(m_sProfile + "/settings.tix").find("WebProxyServer = Yes"), std::string::npos);

  // Confirming without a change saves and restarts nothing.
  const size_t nNow = m_daemon.OutNow().size();
  // Like TurnWebProxyOn, but it presses OK without touching the box, which leaves the setting as
  // it is.
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll] {
    QWidget* p = QApplication::activeModalWidget();
    if (p == nullptr || p->windowTitle() != "Web Proxy server") return;
    for (QPushButton* b : p->findChildren<QPushButton*>())
      if (b->text() == "OK") {
        pPoll->stop();
        pPoll->deleteLater();
        b->click();
      }
  });
  pPoll->start(5);
  ASSERT_TRUE(ZmWebProxySetup("", nullptr, err, sErr)) << S(sErr);
  // Searched from nNow, because the output of the earlier set-up is still in front of it.
  EXPECT_EQ(m_daemon.OutNow().find("Manage Call", nNow), std::string::npos) << m_daemon.Out();
}

TEST_F(ServerTabDaemon, TheConnectionTabsSaveReachesTheDaemon) {
  if (HasFatalFailure()) return;
  CTavProxyInfo saved;
  {
    QzCritSecLock hold(g_proxy_lock, "test");
    // Save also changes this process's own proxy settings, so they are kept here and restored once
    // the dialog has closed.
    saved = g_proxy_info;
  }
  // No answer is queued: any message box would leave its text here and fail the test.
  BoxAnswer none;
  RunOptions(m_host, [](CNewOptionsHtmlDialog& dlg) {
    SelectTab(dlg, 2);
    Click(dlg, "proxy-manual");
    dlg.SetText("proxy-host", "proxy.example.org");
    dlg.SetNumericValue("proxy-port", 8080);
    dlg.SetText("proxy-userid", "ann_1");
    dlg.SetText("proxy-passwd", "px-secret-1");
    Click(dlg, "btn-save");
  });
  {
    QzCritSecLock hold(g_proxy_lock, "test");
    g_proxy_info = saved;
  }
  // The message is evaluated only when the expectation fails, so texts[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(none.texts.empty()) << none.texts[0];
  EXPECT_EQ(m_host.nUnmounts, 1) << "unmounted once the server took it";
  const std::string sProxy = ReadFile(m_sProfile + "/proxy.tix");
  EXPECT_NE(sProxy.find("proxy.example.org"), std::string::npos) << sProxy;
  EXPECT_EQ(sProxy.find("px-secret-1"), std::string::npos) << "stored protected";
}

}  // namespace
