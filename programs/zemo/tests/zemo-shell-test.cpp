// The client's shell: the client actions relay (a second start handing
// its action to the running client, an action waiting in the profile, a
// caller of another user refused), the application timer and its wake
// seam, the install steps' success rule and the elevated local account
// step (the daemon's files keep their owner), crash reports written by a
// child that crashes, and the shell's windows offscreen (Fusion), driven
// by object name (the mini status and the unresponsive mount points:
// shell-windows-test.cpp). ZEMO_SAVE_SHOTS=1 saves "shell-dashboard.png",
// "shell-diagnostics.png", "shell-crash-report.png", "shell-alert.png"
// and "shell-status-menu.png".
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-account-info.h"
#include "mounter/zm-mounted-servers.h"
#include "platform/zm-client-actions.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-crash-report.h"
#include "programs/zemo/shell/zm-install.h"
#include "programs/zemo/shell/zm-preferences.h"
#include "programs/zemo/shell/zm-windows.h"
#include "programs/zemo/zm-client-options.h"
#include "testsupport/netns-test-util.h"
#include "qztp/qz-account-bookmark.h"
#include "testsupport/child-process.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CChild;
using zemo::test::CEnvVarScope;
using zemo::test::CheckShot;
using zemo::test::CTempDir;
using zemo::test::TestApp;
using CStr = TAV::CStringT<char>;

// Serves as both user id and group id for setpriv and chown. The local account step also looks up
// its name: the test below expects the account "-local-nobody", so this number has to map to the
// user "nobody" on the machine that runs the tests.
constexpr int kNobody = 65534;

// A file that cannot be opened gives an empty string, not an error. A check that some text is
// absent would then pass on a missing file, so callers need a check beside it that finds something
// in the same file.
std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// --- the relay between processes -----------------------------------------------

class ZemoShellAsUser : public ::testing::Test {
 protected:
  // The skips come first because chown to another user and setpriv both need root; a skip here
  // also keeps the test body from running. The two folders are made by root and then given to the
  // user with mode 0700. Their parent stays root's, so it gets 0755: without search permission on
  // it the unprivileged client could not reach its own home.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "setpriv to another user needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    m_sHome = m_dir.File("home");
    m_sRun = m_dir.File("run");
    mkdir(m_sHome.c_str(), 0700);
    mkdir(m_sRun.c_str(), 0700);
    ASSERT_EQ(chown(m_sHome.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(m_sRun.c_str(), kNobody, kNobody), 0);
    chmod(m_dir.Path().c_str(), 0755);
  }
  // The extra words go behind the program name, so setpriv leaves them alone and the client
  // receives them as its own arguments. Put earlier, they would be read as setpriv's options.
  std::vector<std::string> Args(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> a = {
        "/usr/bin/setpriv",      "--reuid",        std::to_string(kNobody), "--regid",
        std::to_string(kNobody), "--clear-groups", ZEMO_CLIENT_EXE};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Each start in a test gets the same folders, and that is how a second process finds the first:
  // XDG_RUNTIME_DIR names the folder where the relay's socket appears as zemo/client.sock. The
  // offscreen platform lets the client open windows without a display.
  std::vector<std::string> Env() const {
    return {"HOME=" + m_sHome, "XDG_CONFIG_HOME=" + m_sHome + "/.config",
            "XDG_STATE_HOME=" + m_sHome + "/.local/state", "XDG_RUNTIME_DIR=" + m_sRun,
            "QT_QPA_PLATFORM=offscreen"};
  }
  // Has to stay in step with XDG_CONFIG_HOME in Env(): the client finds its profile through that
  // variable, while the tests reach it through this path.
  std::string Profile() const { return m_sHome + "/.config/Zemo"; }

  CTempDir m_dir;
  std::string m_sHome, m_sRun;
};

TEST_F(ZemoShellAsUser, ASecondStartHandsItsActionToTheRunningClient) {
  CChild first;
  ASSERT_TRUE(first.Start(Args(), Env()));
  ASSERT_TRUE(first.WaitFor("Zemo started", 60)) << first.Out();
  // No tray host here: the dashboard opens at start.
  EXPECT_NE(first.Out().find("(windows, no tray)"), std::string::npos) << first.Out();
  struct stat st;
  // lstat looks at the entry itself and does not follow a link, so a symbolic link in place of the
  // folder or the socket would not pass as the real thing. Folder 0700 and socket 0600 keep other
  // unprivileged users away from the relay.
  ASSERT_EQ(lstat((m_sRun + "/zemo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat((m_sRun + "/zemo/client.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));

  struct Case {
    std::vector<std::string> args;
    const char* pszHanded;
  };
  // Arguments of the second start beside the action the first client has to report. A start with
  // no argument at all still hands something over, namely "/showdashboard". For "/share" the two
  // further words are the caller and its process id, and only the action's name is expected in the
  // output.
  const Case cases[] = {{{"/share", "caller.app", "4711"}, "/share"},
                        {{}, "/showdashboard"},
                        {{"/reloadserversettings"}, "/reloadserversettings"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszHanded);
    // A second process lives only as long as the hand-over takes: it must end by itself with 0,
    // which is why it is waited for and not stopped. Both ends are then checked, the sender's
    // "handed to it" and the running client's "Zemo action:". The three names differ, so a line
    // from an earlier case cannot satisfy a later wait.
    CChild second;
    ASSERT_TRUE(second.Start(Args(c.args), Env()));
    EXPECT_EQ(second.Wait(), 0) << second.Out();
    EXPECT_NE(second.Out().find(std::string(c.pszHanded) + " handed to it"), std::string::npos)
        << second.Out();
    EXPECT_TRUE(first.WaitFor(std::string("Zemo action: ") + c.pszHanded, 30)) << first.Out();
  }
  EXPECT_EQ(first.Stop(), 0) << first.Out();
  EXPECT_NE(first.Out().find("Zemo stopped"), std::string::npos) << first.Out();
  // The socket goes with the client.
  EXPECT_NE(lstat((m_sRun + "/zemo/client.sock").c_str(), &st), 0);
}

TEST_F(ZemoShellAsUser, AnActionLeftInTheProfileIsTakenAtLaunchAndOnlyOnce) {
  // The profile folder is made by the user itself through setpriv, so .config and Zemo both belong
  // to it. Made by root, they would keep the client from removing the action file, since deleting
  // needs write permission on the folder and not on the file.
  CChild prepare;
  ASSERT_TRUE(
      prepare.Start({"/usr/bin/setpriv", "--reuid", std::to_string(kNobody), "--regid",
                     std::to_string(kNobody), "--clear-groups", "/bin/mkdir", "-p", Profile()}));
  ASSERT_EQ(prepare.Wait(), 0);
  const std::string sFile = Profile() + "/client_action";
  {
    // The inner block ends the stream's life, which writes the text out and closes the file before
    // the client is started.
    std::ofstream f(sFile);
    f << ZmEncodeClientAction("/reloadserversettings", {{"url", "/x"}});
  }
  ASSERT_EQ(chown(sFile.c_str(), kNobody, kNobody), 0);
  // Run 0 finds the file, performs the action and removes it; run 1 starts with the same profile
  // and must report no action. The first client is stopped inside the loop, otherwise the second
  // start would hand over to it instead of launching.
  for (int n = 0; n < 2; n++) {
    CChild c;
    ASSERT_TRUE(c.Start(Args(), Env()));
    ASSERT_TRUE(c.WaitFor("Zemo started", 60)) << c.Out();
    if (n == 0) {
      EXPECT_NE(c.Out().find("Zemo action: /reloadserversettings"), std::string::npos) << c.Out();
    } else {
      EXPECT_EQ(c.OutNow().find("Zemo action:"), std::string::npos) << c.Out();
    }
    EXPECT_NE(access(sFile.c_str(), F_OK), 0) << "taken from the file, the file goes";
    EXPECT_EQ(c.Stop(), 0) << c.Out();
  }
}

// A first start with no account, asked to open the launch's account setup
// on the offscreen platform: the wizard opens before the client starts,
// and SIGTERM there ends the client at once (the window is nobody's to
// answer here).
TEST_F(ZemoShellAsUser, SigtermWhileTheLaunchWizardIsOpenEndsTheClient) {
  std::vector<std::string> env = Env();
  env.push_back("ZEMO_LAUNCH_SETUP=1");
  CChild c;
  ASSERT_TRUE(c.Start(Args(), env));
  const std::string sLogs = m_sHome + "/.local/state/Zemo/logs";
  // Joins the text of the files in the log folder, because their names are not known here. It
  // reads them afresh on each call, and while the folder does not exist yet the result is empty,
  // so the wait below simply tries again.
  auto Log = [&] {
    std::string sAll;
    if (DIR* d = opendir(sLogs.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') sAll += ReadFile(sLogs + "/" + e->d_name);
      closedir(d);
    }
    return sAll;
  };
  // The wait goes by the log and not by the client's output: "Zemo started" does not appear while
  // the wizard is open, as the last check of this test confirms. The wizard loading its settings
  // is the sign that the signal will meet an open window.
  ASSERT_TRUE(zemo::test::WaitFor(
      [&] { return Log().find("QzConnectSetupDlg::LoadSettings()") != std::string::npos; }, 60000))
      << c.OutNow() << Log();
  EXPECT_NE(Log().find("ZmAccountSetupIfNeeded: Fixed: bNeedSetup=1 bHaveAccount=0"),
            std::string::npos)
      << Log();
  EXPECT_EQ(c.Stop(), 0) << c.Out();
  EXPECT_NE(c.Out().find("Zemo stopped"), std::string::npos) << c.Out();
  EXPECT_EQ(c.Out().find("Zemo started"), std::string::npos) << c.Out();
}

TEST_F(ZemoShellAsUser, ACallerOfAnotherUserIsRefused) {
  CChild first;
  ASSERT_TRUE(first.Start(Args(), Env()));
  ASSERT_TRUE(first.WaitFor("Zemo started", 60)) << first.Out();
  // This test runs as root: the client serves only its own user.
  CEnvVarScope env({"XDG_RUNTIME_DIR"});
  // Points this process at the client's runtime folder, so that the sender finds the same socket.
  // The scope object is made before the variable is changed, so that it covers the change.
  setenv("XDG_RUNTIME_DIR", m_sRun.c_str(), 1);
  TavTermErr err;
  CStr sErr;
  // Root is not held back by the socket's 0600 mode, so file permissions alone cannot cause this
  // refusal. The sender must get an error, and the client must not report any action.
  EXPECT_FALSE(ZmSendClientAction("/showdashboard", {}, err, sErr));
  EXPECT_NE(std::string(sErr.GetRawString()).find("did not take"), std::string::npos)
      << sErr.GetRawString();
  EXPECT_EQ(first.OutNow().find("Zemo action:"), std::string::npos) << first.Out();
  EXPECT_EQ(first.Stop(), 0) << first.Out();
}

// --- the relay in the process ----------------------------------------------------

TEST(ZemoClientActions, NamesAndMessagesAndTheCommandLine) {
  // 7 is the answer for a name that is not in the list, and the lookup minds upper and lower case:
  // "/share" is 3, while "/SHARE" is unknown. Sending an unknown name fails with its own message,
  // before it matters whether a client is running.
  EXPECT_EQ(ZmFindClientActionByName("/share"), 3);
  EXPECT_EQ(ZmFindClientActionByName("/SHARE"), 7);
  EXPECT_EQ(ZmFindClientActionByName("/reloadserversettings"), 8);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(ZmSendClientAction("/SHARE", {}, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "ZemoClientActions: unknown action /SHARE");

  // The values carry the characters that a text format of "name=value" lines must escape: a
  // percent sign, a line feed, a carriage return and, in a key, an equals sign. Encoding followed
  // by decoding has to give back exactly the same map. The text decoded last has a parameter but
  // no action name and is refused.
  const ZmClientActionParams params = {{"url", "/home/ann/a%b\nc\rd"}, {"k=e", "v"}};
  std::string sName;
  ZmClientActionParams back;
  ASSERT_TRUE(ZmDecodeClientAction(ZmEncodeClientAction("/share", params), sName, back));
  EXPECT_EQ(sName, "/share");
  EXPECT_EQ(back, params);
  EXPECT_FALSE(ZmDecodeClientAction("ZemoClientActionParams.url=/x\n\n", sName, back));

  // The first action found decides: "/share" gives 3 and takes the next two words as caller and
  // process id, so the later "/logoff" is not looked at. The second call gets no action and
  // answers 7. It reuses sCaller and sPid, which still hold the first call's values, and so shows
  // that the parser clears them.
  const char* argv1[] = {"zemo", "/share", "org.caller", "4711", "/logoff"};
  int n = 0;
  std::string sCaller, sPid;
  ZmParseArgumentsForAction(5, argv1, n, sCaller, sPid);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(sCaller, "org.caller");
  EXPECT_EQ(sPid, "4711");
  const char* argv2[] = {"zemo", "org.caller", "4711"};
  ZmParseArgumentsForAction(3, argv2, n, sCaller, sPid);
  EXPECT_EQ(n, 7);
  EXPECT_TRUE(sCaller.empty() && sPid.empty());
}

TEST(ZemoClientActions, AReceiverReportsUnknownFileActionsAndKeepsTheFile) {
  CTempDir dir;
  std::vector<int> got;
  std::vector<std::string> errors;
  // The receiver reports through two callbacks, one for a recognised action and one for an error.
  // An unknown name must reach only the second, and its file stays in place.
  ZmClientActionsReceiver r([&](int n, const ZmClientActionParams&) { got.push_back(n); },
                            [&](const std::string& s) { errors.push_back(s); });
  dir.Write("client_action", "ZemoClientActionName=/nope\n\n");
  r.TakeActionFromFile(dir.Path());
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "Unknown action name was set for the notification "
            "ZemoClientActionNotificationFromFinderExtensionName: /nope");
  EXPECT_EQ(access(dir.File("client_action").c_str(), F_OK), 0);
  // Replaces the unknown action with a valid one. The file is then taken twice, but the list ends
  // as a single 2, the number of "/logoff": the first call consumes the file and the second finds
  // nothing to deliver.
  dir.Write("client_action", ZmEncodeClientAction("/logoff", {}));
  r.TakeActionFromFile(dir.Path());
  r.TakeActionFromFile(dir.Path());
  EXPECT_EQ(got, std::vector<int>({2}));
}

TEST(ZemoClientActions, ASenderThatFindsNoClientLeavesTheActionAndStartsTheClient) {
  CTempDir run, profile;
  chmod(run.Path().c_str(), 0700);
  CEnvVarScope env({"XDG_RUNTIME_DIR"});
  // The runtime folder is empty, so there is no socket to hand the action to. The call then falls
  // back to two steps: it writes the action into the profile and starts the given program, which
  // is expected to pick the file up at launch.
  setenv("XDG_RUNTIME_DIR", run.Path().c_str(), 1);
  // A stand-in for the client that notes its start.
  profile.Write("client", "#!/bin/sh\ntouch \"" + profile.File("started") + "\"\n");
  chmod(profile.File("client").c_str(), 0755);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmCallClientToPerformAction("/share", {{"url", "/home/ann/Projects"}}, profile.Path(),
                                          profile.File("client"), err, sErr))
      << sErr.GetRawString();
  struct stat st;
  ASSERT_EQ(stat(profile.File("client_action").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::string sName;
  ZmClientActionParams params;
  ASSERT_TRUE(ZmDecodeClientAction(profile.Read("client_action"), sName, params));
  EXPECT_EQ(sName, "/share");
  EXPECT_EQ(params["url"], "/home/ann/Projects");
  // The started program is a process of its own and may still be coming up when the call returns,
  // so its mark is waited for instead of checked once.
  EXPECT_TRUE(zemo::test::WaitFor(
      [&] { return access(profile.File("started").c_str(), F_OK) == 0; }, 10000));
  EXPECT_FALSE(
      ZmCallClientToPerformAction("/nope", {}, profile.Path(), profile.File("client"), err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "ZemoClientActions: unknown action /nope");
  EXPECT_FALSE(ZmCallClientToPerformAction("/share", {}, profile.Path(), profile.File("missing"),
                                           err, sErr));
  // rfind with position 0 tests only whether the text begins with these words; what follows is the
  // reason for the failure and is left open.
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("Failed to run the Zemo app: ", 0), 0u)
      << sErr.GetRawString();
}

// --- the application object: timer and wake ------------------------------------

class ZemoShellApp : public ::testing::Test {
 protected:
  // TestApp() goes first because Qt's widgets and timers need the application object. The
  // fixture's members are built before SetUp runs, so m_env already exists when the variable is
  // changed.
  void SetUp() override {
    TestApp();
    setenv("XDG_RUNTIME_DIR", m_run.Path().c_str(), 1);
    chmod(m_run.Path().c_str(), 0700);
  }
  CEnvVarScope m_env{{"XDG_RUNTIME_DIR"}};
  CTempDir m_run, m_profile;
};

TEST_F(ZemoShellApp, AnAcceleratedStartTicksOnceAndASleepAndWakeRunAtFiveSeconds) {
  CZemoApp app(m_profile.Path(), m_profile.Path(), true);
  std::string sErr;
  ASSERT_TRUE(app.Init(sErr)) << sErr;
  EXPECT_EQ(app.TimerIntervalMs(), 1000u);
  // Asks for a first tick after 10 ms in place of the usual 1000. The faster pace holds for one
  // tick only: once the count has risen the accelerated flag is off and the interval reads 1000
  // again.
  app.StartTimer(10);
  EXPECT_TRUE(app.AcceleratedTimer());
  const int nTicks = app.Ticks();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return app.Ticks() > nTicks; }, 5000));
  EXPECT_FALSE(app.AcceleratedTimer());
  EXPECT_EQ(app.TimerIntervalMs(), 1000u) << "one fast tick, then the usual interval";

  // A wake without a sleep before it changes nothing.
  std::thread([&] { app.SystemDidWake(); }).join();
  zemo::test::Settle();
  EXPECT_EQ(app.TimerIntervalMs(), 1000u);

  // logind's thread: the sleep waits for the GUI thread's work.
  std::atomic<bool> bSlept{false};
  // SystemWillSleep returns only after the GUI thread has stopped the timer. This thread is the
  // GUI thread, so it must keep handling events until bSlept is set; joining first would leave
  // both threads waiting for each other.
  std::thread t([&] {
    app.SystemWillSleep();
    bSlept = true;
  });
  ASSERT_TRUE(zemo::test::WaitFor([&] { return bSlept.load(); }, 10000));
  t.join();
  EXPECT_FALSE(app.TimerRunning()) << "no ticks while asleep";
  // After a real sleep the timer comes back at 5000 ms, not 1000, and does not count as
  // accelerated.
  std::thread([&] { app.SystemDidWake(); }).join();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return app.TimerRunning(); }, 5000));
  EXPECT_EQ(app.TimerIntervalMs(), 5000u);
  EXPECT_FALSE(app.AcceleratedTimer());
  app.ShutDown();
}

// The network change listener: an address added in the test's own network
// namespace updates the computers, and a burst of changes updates them
// once, after its last change.
TEST_F(ZemoShellApp, ANetworkChangeUpdatesTheComputersOnceAfterItsBurst) {
  // Outside the namespace the test only launches itself again inside one and returns; the checks
  // below run in that second process. That way the address is added to a private loopback device
  // and not to the machine's own.
  if (!zemo::test::InNamespace()) {
    zemo::test::RunThisTestInNamespace();
    return;
  }
  CZemoApp app(m_profile.Path(), m_profile.Path(), false);
  app.SetNetworkDelayForTest(50);
  std::string sErr;
  ASSERT_TRUE(app.Init(sErr)) << sErr;
  // Cleared after Init, so that finding it set further down is owed to the address change and not
  // to the start.
  g_bAccelerateServerReview = false;
  ASSERT_EQ(zemo::test::RunShell("ip link set lo up && ip addr add 192.0.2.7/32 dev lo"), 0);
  EXPECT_TRUE(zemo::test::WaitFor([&] { return app.NetworkUpdates() >= 1; }, 20000))
      << "the address was not seen";
  EXPECT_TRUE(g_bAccelerateServerReview.load()) << "the computers are listed again";
  const int nBefore = app.NetworkUpdates();
  // Three changes come well within the 50 ms delay set above, so the count must go from nBefore to
  // nBefore + 1 and not to nBefore + 3.
  for (int i = 0; i < 3; i++) app.SystemSettingsChanged();
  EXPECT_TRUE(zemo::test::WaitFor([&] { return app.NetworkUpdates() > nBefore; }, 20000));
  EXPECT_EQ(app.NetworkUpdates(), nBefore + 1) << "one update for the burst";
  app.ShutDown();
}

// A public link is made for a file inside a mounted computer: any other
// path is logged and opens nothing.
TEST_F(ZemoShellApp, APublicLinkToAFileOutsideEveryMountOpensNothing) {
  g_lf.m_pLogFile->SetLogFolder(m_profile.Path().c_str(), false);
  g_lf.m_pLogFile->SetLogName("client.log");
  CZemoApp app(m_profile.Path(), m_profile.Path(), false);
  app.PerformActionOnClient(enZemoClientAction_CreatePublicLinkToFile,
                            {{"url", "/tmp/nowhere/cv.pdf"}});
  g_lf.m_pLogFile->SetLogName("");
  const std::string sLog = ReadFile(m_profile.File("client.log"));
  EXPECT_NE(sLog.find("=== enZemoClientAction_CreatePublicLinkToFile, cannot recognize Zemo device "
                      "and folder path for local path: /tmp/nowhere/cv.pdf error: "
                      "'/tmp/nowhere/cv.pdf' is not inside a mounted computer's folder"),
            std::string::npos)
      << sLog;
}

TEST_F(ZemoShellApp, NotificationsAreFourAMinute) {
  CZemoApp app(m_profile.Path(), m_profile.Path(), false);
  const int64_t t0 = 1766900000;
  int nShown = 0;
  // The calls come at 0, 10, 20, 30 and 40 seconds: four are shown and the fifth is dropped.
  // Second 60 still belongs to the same window and 61 opens a new one. The window is fixed, not
  // sliding: at 62 a sliding minute would still hold 10, 20, 30 and 61 and refuse, yet the
  // notification is shown.
  for (int i = 0; i < 5; i++) nShown += app.ShouldShowNotification(t0 + i * 10) ? 1 : 0;
  EXPECT_EQ(nShown, 4) << "the fifth within the minute is dropped";
  EXPECT_FALSE(app.ShouldShowNotification(t0 + 60));
  EXPECT_TRUE(app.ShouldShowNotification(t0 + 61)) << "a new window";
  EXPECT_TRUE(app.ShouldShowNotification(t0 + 62));
}

TEST_F(ZemoShellApp, TheStatusMenuRunsItsEntriesAndARelayedActionReachesTheApp) {
  CZemoApp app(m_profile.Path(), m_profile.Path(), true);
  std::string sErr;
  ASSERT_TRUE(app.Init(sErr)) << sErr;
  QMenu* pMenu = app.StatusMenu();
  ASSERT_NE(pMenu, nullptr);
  QStringList ids;
  for (QAction* a : pMenu->actions()) {
    if (!a->objectName().isEmpty()) ids << a->objectName();
  }
  // Not signed in: "Sign In..." in place of the account's entries; the
  // status form shows the dashboard entry.
  EXPECT_EQ(ids.join(",").toStdString(),
            "zemo-menu-CmdShowDashboard,zemo-menu-CmdLaunchExplorer,zemo-menu-CmdAccountSetup,"
            "zemo-menu-CmdProgramOptions,zemo-menu-CmdAbout,zemo-menu-CmdContactSupport,"
            "zemo-menu-CmdQuit");
  pMenu->findChild<QAction*>("zemo-menu-CmdShowDashboard")->trigger();
  ASSERT_NE(app.Dashboard(), nullptr);
  EXPECT_TRUE(app.Dashboard()->IsWindowVisible());
  EXPECT_TRUE(app.ProcessHtmlEvent("CmdShowDiagnostics"));
  ASSERT_NE(app.Diagnostics(), nullptr);
  EXPECT_TRUE(app.Diagnostics()->IsActive());
  EXPECT_FALSE(app.ProcessHtmlEvent("CmdNoSuchThing"));

  // A relayed action from a sender thread reaches the app on its thread.
  // (The sharing dialog's modal run is replaced: it gets the path.)
  std::string sShared;
  // The hook stands in for a modal dialog, which would block here with nobody to answer it. It
  // captures the local sShared by reference, so it has to be removed before the test ends.
  CSharedByMeTab::SetShareDialogHook([&](const CStr& sUrl) {
    sShared = sUrl.GetRawString();
    return false;
  });
  std::atomic<bool> bSent{false};
  TavTermErr err;
  CStr sSendErr;
  // The sender runs on its own thread because it waits for the client's answer, and the client is
  // this very process: the GUI thread has to handle events meanwhile. bSent and sSendErr are read
  // only after the join, when the thread no longer writes them.
  std::thread t([&] { bSent = ZmSendClientAction("/share", {{"url", "/tmp/x"}}, err, sSendErr); });
  ASSERT_TRUE(zemo::test::WaitFor([&] { return app.LastAction() == 3; }, 10000));
  t.join();
  EXPECT_TRUE(bSent) << sSendErr.GetRawString();
  // The share goes to the shared-by-me tab, whose sharing dialog comes
  // with that tab.
  EXPECT_EQ(app.Dashboard()->GetCurrentTab(), app.Dashboard()->GetTabIndex("shared_by_me"));
  // The tab has consumed the path, so nothing is left pending. The plain path "/tmp/x" arrives at
  // the dialog as a file URL.
  EXPECT_TRUE(app.Dashboard()->PendingSharePath().empty());
  EXPECT_EQ(sShared, "file:///tmp/x") << "the path reaches the sharing dialog";
  CSharedByMeTab::SetShareDialogHook(nullptr);

  const QImage shot = pMenu->grab().toImage();
  CheckShot(shot, "shell-status-menu", !shot.isNull());
  pMenu->findChild<QAction*>("zemo-menu-CmdQuit")->trigger();
  app.ShutDown();
}

// --- install steps ----------------------------------------------------------------

TEST(ZemoInstallSteps, AStepSucceedsOnlyOnItsOwnLastLineAndExitZero) {
  struct Case {
    const char* name;
    const char* pszAnswer;
    int nExit;
    bool bOk;
    const char* pszErr;
  };
  // Success needs both conditions: the marker as the whole last line and exit status 0. Otherwise
  // the answer itself becomes the error text, with each line end turned into one space, and a
  // status other than 0 is put in front. An empty answer fails too, with an empty text.
  const Case cases[] = {
      {"marker last, exit 0", "working\r\nINSTALL-OK\r\n", 0, true, ""},
      {"marker without line end", "INSTALL-OK", 0, true, ""},
      {"marker then a failure", "INSTALL-OK\r\nInstall Failed: disk full\r\n", 0, false,
       "INSTALL-OK Install Failed: disk full "},
      {"marker inside a line", "echo INSTALL-OK\n", 0, false, "echo INSTALL-OK "},
      {"marker last, exit 1", "INSTALL-OK\n", 1, false, "exit status 1: INSTALL-OK "},
      {"nothing", "", 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    // The shift builds a status in the form waitpid delivers, with the exit code in the second
    // byte: exit 1 becomes 256.
    EXPECT_EQ(ZmInstallAnswerOk(c.pszAnswer, c.nExit << 8, err, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_STREQ(sErr.GetRawString(), c.pszErr);
    }
  }
}

TEST(ZemoInstallSteps, ThePrivilegedRunReadsThePidLineAndTheChildsStatus) {
  CTempDir dir;
  struct Case {
    const char* name;
    const char* pszScript;
    bool bRun;  // do_authorize_command succeeds
    bool bOk;   // the step succeeds
    const char* pszErr;
  };
  // Two levels are told apart. do_authorize_command succeeds as soon as the first line names the
  // child's process id, even if the script exits with 3; the step as a whole also needs the marker
  // last and status 0. Without the pid line both fail.
  const Case cases[] = {
      {"answers", "echo \"childpid = $$\"; echo INSTALL-OK", true, true, ""},
      {"marker in the middle", "echo \"childpid = $$\"; echo INSTALL-OK; echo failed; exit 0", true,
       false, "INSTALL-OK failed "},
      {"marker then exit 3", "echo \"childpid = $$\"; echo INSTALL-OK; exit 3", true, false,
       "exit status 3: INSTALL-OK "},
      {"no pid line", "echo INSTALL-OK", false, false, "wrong child pid format"},
  };
  int n = 0;
  // With an empty launcher the script runs directly, without pkexec asking for a password. The
  // launcher is global state, so the end of the test sets it back to pkexec.
  ZmSetAuthorizeLauncher({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sName = "step" + std::to_string(n++);
    dir.Write(sName, std::string("#!/bin/sh\n") + c.pszScript + "\n");
    chmod(dir.File(sName).c_str(), 0755);
    ZmSetInstallerExecutable(dir.File(sName));
    ZmInstall inst;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_EQ(inst.Install({"--anything"}, err, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_STREQ(sErr.GetRawString(), c.pszErr);
    }
    std::string sOut, sE;
    int nStatus = 0;
    // Runs the same script a second time through the lower function, to see its own result. The
    // pid line is for the caller only and must be gone from the output it returns.
    EXPECT_EQ(do_authorize_command({"--x"}, "", sOut, nStatus, sE), c.bRun);
    if (c.bRun) {
      EXPECT_EQ(sOut.find("childpid"), std::string::npos) << sOut;
    }
  }
  ZmSetInstallerExecutable("");
  ZmSetAuthorizeLauncher({"/usr/bin/pkexec"});
}

TEST(ZemoInstallSteps, TheLocalAccountStepKeepsTheDaemonsFilesRootsAndTheBookmarkOpens) {
  if (geteuid() != 0) GTEST_SKIP() << "the elevated step runs as root";
  CTempDir server, home;
  const std::string sProfile = home.File("Zemo");
  mkdir(sProfile.c_str(), 0700);
  // pkexec's part played by env: the calling user and the daemon's profile.
  ZmSetAuthorizeLauncher({"/usr/bin/env", "PKEXEC_UID=" + std::to_string(kNobody),
                          "QZ_SERVER_PROFILE=" + server.Path(), "ASAN_OPTIONS=detect_leaks=0"});
  ZmSetInstallerExecutable(ZEMO_CLIENT_EXE);
  CEnvVarScope env({"XDG_CONFIG_HOME"});
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  ZmInstall inst;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  // The result is kept in a variable so that the installer and the launcher can be set back first:
  // a failing ASSERT leaves the test at once, and later tests would otherwise inherit both
  // settings.
  const bool bOk = inst.CreateLocalServerAccount(err, sErr);
  ZmSetInstallerExecutable("");
  ZmSetAuthorizeLauncher({"/usr/bin/pkexec"});
  ASSERT_TRUE(bOk) << sErr.GetRawString();
  struct stat st;
  for (const char* psz : {"/users.tix", "/settings.tix"}) {
    SCOPED_TRACE(psz);
    ASSERT_EQ(stat((server.Path() + psz).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the daemon's file stays root's";
    EXPECT_EQ(st.st_gid, 0u);
  }
  // Finding the account name shows that the file was really read, which gives the next check its
  // meaning: the password of the account just made must not occur in it. An empty password would
  // fail there as well, since an empty text is found at position 0.
  EXPECT_NE(ReadFile(server.Path() + "/users.tix").find("-local-nobody"), std::string::npos);
  EXPECT_EQ(ReadFile(server.Path() + "/users.tix").find(g_LocalAcct_conn.GetPwd().GetRawString()),
            std::string::npos)
      << "the password is not stored in the clear";
  ASSERT_EQ(stat((sProfile + "/LocalAcct.tic").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  QzAccountInfo acct;
  ASSERT_TRUE(QzConnectAccountLoad((sProfile + "/LocalAcct.tic").c_str(), acct, err, sErr))
      << sErr.GetRawString();
  EXPECT_STREQ(acct.UserId.GetRawString(), "-local-nobody");
  EXPECT_EQ(acct.GetPwd().GetLength(), 20);
  // The daemon's copy opens with that password.
  QzServerSettingsAndUsers store;
  // Reads the daemon's files back through the store's own steps, folders first, then the accounts,
  // then the one user. The password served there must equal the one in the user's bookmark, or the
  // client could not sign in to its own daemon.
  ASSERT_TRUE(store.InitFolders(server.Path().c_str(), err, sErr));
  ASSERT_TRUE(store.LoadUserAccounts(err, sErr)) << sErr.GetRawString();
  QzServAccount served;
  ASSERT_TRUE(store.GetUser("-local-nobody", served, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(served.GetPwd().GetRawString(), acct.GetPwd().GetRawString());
}

TEST(ZemoInstallSteps, CaptionsOfComputerUrls) {
  EXPECT_EQ(captionFromUrl("qztp://office.zemo/file://"), "office");
  EXPECT_EQ(captionFromUrl("qztps://home-mac.zemo:443"), "home-mac:443");
  EXPECT_EQ(captionFromUrl("qztps://home-mac.zemo/"), "home-mac");
  EXPECT_EQ(captionFromUrl("::plain::"), "plain");
}

// --- crash reports ----------------------------------------------------------------

TEST(ZemoCrashReports, AChildThatCrashesLeavesAReportThatIsOfferedOnce) {
  CTempDir profile;
  for (int nSig : {SIGABRT, SIGSEGV}) {
    SCOPED_TRACE(nSig);
    // The handler is installed in the child alone, so this process keeps its own signal handling.
    // Exit code 3 means that the handler could not be installed and 4 that the signal did not end
    // the child. _exit skips the exit handlers inherited from the test program, and either code
    // fails the WIFSIGNALED check.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TavTermErr err;
      CStr sErr;
      if (!ZmInstallCrashHandler(profile.Path(), err, sErr)) _exit(3);
      if (nSig == SIGABRT) abort();
      raise(SIGSEGV);
      _exit(4);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st)) << st;
    EXPECT_EQ(WTERMSIG(st), nSig) << "the signal still ends the child";
  }
  std::vector<std::string> paths = ZmFindCrashReportPaths(profile.Path(), true);
  ASSERT_EQ(paths.size(), 2u);
  std::string sAll;
  for (const auto& s : paths) {
    const std::string sText = ReadFile(s);
    EXPECT_NE(sText.find("Version: 2.6.4.4\n"), std::string::npos) << sText;
    EXPECT_NE(sText.find("Backtrace:\n"), std::string::npos) << sText;
    sAll += sText;
    struct stat st;
    ASSERT_EQ(stat(s.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  EXPECT_NE(sAll.find("Signal: 6 (SIGABRT)"), std::string::npos) << sAll;
  EXPECT_NE(sAll.find("Signal: 11 (SIGSEGV)"), std::string::npos) << sAll;
  // Another version's report is not this client's to offer.
  profile.Write("Crashes/crash-1-1.txt", "Zemo crash report\nVersion: 2.6.4.3\n");
  EXPECT_EQ(ZmFindCrashReportPaths(profile.Path(), true).size(), 2u);

  // The window shows them; closing it marks them offered.
  TestApp();
  // Set up before the window opens, because ZmRunCrashReportWindow returns only after the window
  // is closed. The timer fires inside the window's own event loop, reads the text and clicks the
  // close button; without it the test would hang.
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "zemo-crash-report" || !w->isVisible()) continue;
      auto* pText = w->findChild<QPlainTextEdit*>("zemo-crash-reports");
      EXPECT_NE(pText->toPlainText().indexOf("Signal: 6 (SIGABRT)"), -1);
      CheckShot(w->grab().toImage(), "shell-crash-report", true);
      w->findChild<QPushButton*>("zemo-crash-close")->click();
    }
  });
  EXPECT_EQ(ZmRunCrashReportWindow(paths, profile.Path()), 0);
  // Passing true leaves out reports that were already offered, passing false includes them.
  // Offering a report does not delete its file, so two are still found; the third file, of another
  // version, stays out either way.
  EXPECT_TRUE(ZmFindCrashReportPaths(profile.Path(), true).empty());
  EXPECT_EQ(ZmFindCrashReportPaths(profile.Path(), false).size(), 2u);
}

// --- the preference store ----------------------------------------------------------

TEST(ZemoPreferences, NamedFlagsTakeThePrefixOldCrashesDoNot) {
  CTempDir dir;
  {
    PreferencesManager p(dir.File("p.ini"));
    EXPECT_TRUE(p.installQzServer());
    EXPECT_FALSE(p.hasQzServer());
    // The prefix is put in front of the named flags from here on, so the offline flag is stored as
    // one of "Test.". A manager without that prefix reads the default, false, as the first check
    // on q shows.
    p.setCurrentPrefix("Test.");
    p.setQzServerInOfflineMode(true);
    p.saveOldCrashPreference("crash-1.txt", true);
    p.saveOldCrashPreference("crash-2.txt", false);
  }
  PreferencesManager q(dir.File("p.ini"));
  EXPECT_FALSE(q.qzServerInOfflineMode()) << "stored under the prefix";
  q.setCurrentPrefix("Test.");
  EXPECT_TRUE(q.qzServerInOfflineMode());
  EXPECT_TRUE(q.existOldCrash("crash-1.txt"));
  // An entry saved as false counts the same as no entry at all.
  EXPECT_FALSE(q.existOldCrash("crash-2.txt"));
  q.removeOldCrashPreference("crash-1.txt");
  // q still exists here, so the removal has to be visible to another manager of the same file at
  // once and cannot wait for q to be destroyed.
  PreferencesManager r(dir.File("p.ini"));
  EXPECT_FALSE(r.existOldCrash("crash-1.txt"));
}

// --- options ----------------------------------------------------------------------

TEST(ZemoShellOptions, TheDashboardFrameAndColumnsSurviveASaveAndStartAtLoginIsAnAutostartEntry) {
  CTempDir dir;
  CEnvVarScope env({"XDG_CONFIG_HOME"});
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  TavTermErr err;
  CStr sErr;
  // Loading a file that does not exist succeeds with the defaults. It also settles where the
  // options belong: ZmSaveClientOptions takes no path and writes to the file loaded here.
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr)) << sErr.GetRawString();
  ZemoClientOptions opts = ZmClientOptions();
  EXPECT_FALSE(opts.m_shell.m_bStartWithOS);
  // The setters check their input and answer false without storing it: a frame 50 wide, a column 5
  // wide and an empty tab name are refused. The later look-up of "size" therefore finds no width.
  EXPECT_FALSE(opts.m_dashboardState.Window.SetFrame(1, 2, 50, 600)) << "too small";
  EXPECT_TRUE(opts.m_dashboardState.Window.SetFrame(30, 40, 900, 640));
  EXPECT_TRUE(opts.m_dashboardState.SetColumnWidth("servers", "name", 220));
  EXPECT_FALSE(opts.m_dashboardState.SetColumnWidth("servers", "size", 5));
  EXPECT_FALSE(opts.m_dashboardState.SetColumnWidth("", "name", 100));
  opts.m_shell.m_bStartMinimized = true;
  opts.m_shell.m_bStartWithOS = true;
  ASSERT_TRUE(ZmSaveClientOptions(opts, "test", err, sErr)) << sErr.GetRawString();
  const std::string sDesktop = ReadFile(dir.File("autostart/zemo.desktop"));
  EXPECT_NE(sDesktop.find("[Desktop Entry]\n"), std::string::npos) << sDesktop;
  EXPECT_NE(sDesktop.find("Exec=\""), std::string::npos) << sDesktop;

  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr)) << sErr.GetRawString();
  const ZemoClientOptions back = ZmClientOptions();
  EXPECT_TRUE(back.m_shell.m_bStartMinimized);
  EXPECT_TRUE(back.m_shell.m_bStartWithOS);
  EXPECT_TRUE(back.m_dashboardState.Window.IsValid());
  EXPECT_EQ(back.m_dashboardState.Window.Width, 900);
  EXPECT_EQ(back.m_dashboardState.Window.Y, 40);
  const CDashboardTabState* pTab = back.m_dashboardState.GetTabState("servers");
  ASSERT_NE(pTab, nullptr);
  int32_t nWidth = 0;
  EXPECT_TRUE(pTab->TryGetColumnWidth("name", nWidth));
  EXPECT_EQ(nWidth, 220);
  EXPECT_FALSE(pTab->TryGetColumnWidth("size", nWidth));

  ZemoClientOptions off = back;
  off.m_shell.m_bStartWithOS = false;
  // Saving keeps the autostart entry in line with the option: it is written when the option is on
  // and removed when it is off.
  ASSERT_TRUE(ZmSaveClientOptions(off, "test", err, sErr)) << sErr.GetRawString();
  EXPECT_NE(access(dir.File("autostart/zemo.desktop").c_str(), F_OK), 0);
}

// --- the windows ------------------------------------------------------------------

TEST(ZemoShellWindows, TheAuxiliaryWindowsAsAPersonSeesThem) {
  TestApp();
  {
    CZmDiagnosticsWindow diag;
    diag.Activate();
    EXPECT_TRUE(diag.IsActive());
    diag.close();
    EXPECT_FALSE(diag.IsActive());
    EXPECT_NE(diag.Output().find("\n***Diagnostics Inactive***\n"), std::string::npos)
        << diag.Output();
    diag.Activate();
    CheckShot(diag.grab().toImage(), "shell-diagnostics", true);
  }
  // The question below is modal and blocks until it is answered, so the click has to be scheduled
  // beforehand. Cancel answers 0; in the second round the default button makes ZmMsgBoxSimple
  // answer 6.
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "zemo-alert" || !w->isVisible()) continue;
      CheckShot(w->grab().toImage(), "shell-alert", true);
      w->findChild<QPushButton*>("zemo-alert-cancel")->click();
    }
  });
  EXPECT_EQ(ZmShowGuiQuestion("If you sign out, all sharing from this computer will be turned "
                              "off. Are you sure, you want to sign out?",
                              "Sign Out", "Cancel", ""),
            0);
  QTimer::singleShot(50, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "zemo-alert" && w->isVisible())
        w->findChild<QPushButton*>("zemo-alert-default")->click();
    }
  });
  EXPECT_EQ(ZmMsgBoxSimple(nullptr, "Unmount them all?", 4 | 0x40), 6);
}

}  // namespace

namespace {

// The dashboard's frame as a person sees it: tab 0 shown, a click on a
// selector item switches tabs (the tab left hears "OnDeactivate", the tab
// shown "OnActivate"), an index out of range changes nothing, the error
// panel shows with its fix button, and the frame survives a close.
TEST(ZemoDashboard, TheFrameSwitchesTabsShowsAnErrorPanelAndKeepsItsFrame) {
  TestApp();
  CTempDir dir;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr));
  {
    ZemoClientOptions opts = ZmClientOptions();
    opts.m_dashboardState.Window.SetFrame(10, 20, 769, 500);  // below the minimum width
    ZmPutClientOptions(opts);
  }
  {
    CZemoDashboardDlg dash(nullptr);
    ASSERT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    ASSERT_TRUE(dash.CreateAndShow());
    // The size is only meaningful once the window has really been shown. The saved width of 769
    // lies below the minimum, so the dashboard comes up in its default size of 1250 by 680.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    EXPECT_EQ(dash.GetWindow()->size(), QSize(1250, 680)) << "a saved size too small is not used";
    EXPECT_EQ(dash.GetTabCount(), 8);
    EXPECT_EQ(dash.GetCurrentTab(), 0);
    EXPECT_TRUE(dash.GetTab(0)->IsActive());
    // A click on the selector item of tab 6 ("Shared by Me").
    auto* pItem = dynamic_cast<CTavUIElementBase*>(
        dash.GetElementById(CZemoDashboardDlg::BuildTabSelectorId(6)));
    ASSERT_NE(pItem, nullptr);
    CTavUIEvent click(ITavUIElement::enEvent_Click, false, 0, 0, false);
    pItem->FireEvent(&click);
    EXPECT_EQ(dash.GetCurrentTab(), 6);
    EXPECT_FALSE(dash.GetTab(0)->IsActive());
    EXPECT_TRUE(dash.GetTab(6)->IsActive());
    bool bPass = true;
    // With eight tabs the valid indexes are 0 to 7. The event is still taken as handled, since
    // bPass turns false, but the current tab stays 6.
    dash.HandleHtmlEvent("_OnSelectTab9", nullptr, bPass);
    EXPECT_FALSE(bPass);
    EXPECT_EQ(dash.GetCurrentTab(), 6) << "out of range: nothing changes";
    dash.GetTab(6)->ShowError("Cannot list the folders you share: no connection to the server");
    zemo::test::Settle();  // the layout follows 10 ms after a change
    auto* pFix = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("shared_by_me_error_fix"));
    ASSERT_NE(pFix, nullptr);
    EXPECT_TRUE(pFix->IsVisible());
    const QImage shot = dash.GetWindow()->grab().toImage();
    CheckShot(shot, "shell-dashboard-error-panel", !shot.isNull());
    bPass = true;
    dash.HandleHtmlEvent("shared_by_me_OnFix", nullptr, bPass);
    EXPECT_FALSE(bPass);
    QApplication::processEvents();
    auto* pPanel = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("shared_by_me_error"));
    ASSERT_NE(pPanel, nullptr);
    EXPECT_FALSE(pPanel->IsVisible()) << "the fix hides the panel and asks for a review";
    dash.GetWindow()->resize(1000, 700);
    dash.GetWindow()->move(40, 50);
    QApplication::processEvents();
    // The state is taken from the live window, so it must be saved before the window is destroyed.
    // The options are then loaded from the file again, which shows that the new size was written
    // to disk and not just kept in memory.
    dash.SaveGuiState();
    dash.DestroyWindow();
  }
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr)) << sErr.GetRawString();
  const CDashboardWindowState w = ZmClientOptions().m_dashboardState.Window;
  EXPECT_EQ(w.Width, 1000);
  EXPECT_EQ(w.Height, 700);
  CZemoDashboardDlg again(nullptr);
  ASSERT_TRUE(again.Init(sErr));
  ASSERT_TRUE(again.CreateAndShow());
  EXPECT_EQ(again.GetWindow()->size(), QSize(1000, 700)) << "the saved frame comes back";
  again.DestroyWindow();
}

}  // namespace
