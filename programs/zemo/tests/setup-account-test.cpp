// The account and local server set-up: when the setup runs at all, the
// sharing question and what each answer leads to, the wizard's modes, and
// the migration of a server user without served folders, against the
// daemon run as a process (the mapping checked in the daemon's own users
// file).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accountui/setup/qz-server-setup.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-account-info.h"
#include "mounter/mounter-driver.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "qztp/qz-local-acct-id.h"
#include "testsupport/child-process.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/forms/tests/forms-test-support.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
// Built with the explicit length, so a zero byte inside the text would not cut the comparison
// short.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The temporary stream closes at the end of the statement, so the file is complete before the next
// step or a started process reads it. Existing content is replaced.
void WriteFile(const std::string& sPath, const std::string& s) { std::ofstream(sPath) << s; }
// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What the set-up asked and ran.
struct CSeen {
  // Text and style number of each message box, in the order shown.
  std::vector<std::pair<std::string, unsigned>> boxes;
  std::vector<int> wizardModes;
  // In the cases below 6 is Yes and 7 is No, so a case that sets nothing declines.
  int nAnswer = 7;        // the answer to a question (Yes and No)
  // 1 is a finished wizard, 2 a cancelled one and 0 a failed one. The default cancels.
  int nWizardResult = 2;  // the wizard's result
  bool bServiceInstalled = true;
  bool bServiceFails = false;
  bool bTurnSharingOn = false;  // a finished wizard turned sharing on
};

// Puts hooks in place of message boxes, the wizard, the service query and the reading of the
// server's settings. A test fills m_seen with the answers it wants, calls the set-up function and
// then reads from m_seen what was asked and run. The signed-in account and the server settings are
// globals, so they are saved before each test and put back after it.
class SetupHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    m_oldAcct = g_QzAcct_conn;
    {
      // The inner block releases the lock before the hooks are installed. The hooks take the same
      // lock themselves when they run.
      QzCritSecLock hold(g_server.Lock(), "test");
      m_oldSettings = g_server.Settings;
    }
    ZmAccountSetupHooks hooks;
    hooks.msgBox = [this](QWidget*, const std::string& s, unsigned n) {
      m_seen.boxes.push_back({s, n});
      // The low four bits of the style select the buttons. For 36 (0x24) they are 4, a Yes and No
      // question, so the case's answer is returned. For 16 (0x10) they are 0 and the box is
      // answered with 1.
      return (n & 0xf) == 4 ? m_seen.nAnswer : 1;
    };
    hooks.runWizard = [this](QzZemoAccountSetupDlg& dlg, QWidget*) {
      m_seen.wizardModes.push_back(dlg.m_eMode);
      // The wizard does not touch the client's settings. It only notes that the server changed,
      // and the client sees that when readServer runs, so code that skips the re-read after a
      // finished wizard fails the test.
      if (m_seen.nWizardResult == 1 && m_seen.bTurnSharingOn) {
        QzCritSecLock hold(g_server.Lock(), "test");
        m_sharingAfter = true;
      }
      return m_seen.nWizardResult;
    };
    hooks.serviceState = [this](bool& bInstalled, bool& bRunning, TavTermErr& err, CStr& sErr) {
      // On failure both flags are left as the caller set them, so the caller has to go by the
      // return value.
      if (m_seen.bServiceFails) {
        err = TavTErr_Failure;
        sErr = "no systemd";
        return false;
      }
      bInstalled = bRunning = m_seen.bServiceInstalled;
      return true;
    };
    // The server's settings as the daemon would hand them back.
    hooks.readServer = [this](TavTermErr&, CStr&) {
      QzCritSecLock hold(g_server.Lock(), "test");
      if (m_sharingAfter) g_server.Settings.m_bQztpFileLocalOnly = false;
      return true;
    };
    ZmSetAccountSetupHooks(hooks);
    setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
  }
  void TearDown() override {
    // The hooks capture this fixture, so they must be gone before it is destroyed.
    ZmSetAccountSetupHooks(ZmAccountSetupHooks());
    g_QzAcct_conn = m_oldAcct;
    QzCritSecLock hold(g_server.Lock(), "test");
    g_server.Settings = m_oldSettings;
  }
  // Starts from a blank account each time, so nothing of the previous case's user remains. Signed
  // out means an empty user id.
  void SignedIn(bool bIn) {
    g_QzAcct_conn = QzAccountInfo();
    if (bIn) {
      g_QzAcct_conn.UserId = "ann";
      g_QzAcct_conn.SetPwd("ann-pw");
    }
  }
  // The setting has the opposite sense: local only is true when sharing is off.
  void Sharing(bool bOn) {
    QzCritSecLock hold(g_server.Lock(), "test");
    g_server.Settings.m_bQztpFileLocalOnly = !bOn;
  }

  zemo::test::CTempDir m_dir;
  CSeen m_seen;
  // Set by the wizard hook and read by the readServer hook. It outlives a case within one test, so
  // a loop over cases has to clear it.
  bool m_sharingAfter = false;
  QzAccountInfo m_oldAcct;
  QzServSettings m_oldSettings;
};

// Not being asked for wins over everything: that row lacks both account and service and still runs
// nothing. Otherwise one missing part is enough, and a service state that cannot be read counts as
// missing.
TEST_F(SetupHooks, TheAccountSetupRunsOnlyWhenNeeded) {
  struct Case {
    const char* name;
    bool bNeed, bSignedIn, bInstalled, bServiceFails;
    bool bRuns;
  } cases[] = {
      {"account and service present", true, true, true, false, false},
      {"not asked for", false, false, false, false, false},
      {"no account", true, false, true, false, true},
      {"no service", true, true, false, false, true},
      {"the service state unknown", true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the record of the previous case and brings back the default wizard result 2, so each
    // wizard that runs here is cancelled.
    m_seen = CSeen();
    m_seen.bServiceInstalled = c.bInstalled;
    m_seen.bServiceFails = c.bServiceFails;
    SignedIn(c.bSignedIn);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    const bool bOk = ZmAccountSetupIfNeeded(c.bNeed, true, nullptr, nullptr, err, sErr);
    if (!c.bRuns) {
      EXPECT_TRUE(bOk);
      EXPECT_TRUE(m_seen.wizardModes.empty());
      continue;
    }
    // The wizard ran for the whole setup and was cancelled.
    ASSERT_EQ(m_seen.wizardModes, std::vector<int>{ZmSetupFull});
    EXPECT_FALSE(bOk);
    // A cancelled wizard is reported as a stop by the user, which callers can tell from a real
    // failure.
    EXPECT_EQ(err, TavTErr_UserStop);
    EXPECT_EQ(S(sErr), "Canceled by User");
  }
}

// The client's launch: the wizard only where a person answers it (not
// without windows, not on the offscreen platform of the tests' runs unless
// ZEMO_LAUNCH_SETUP=1 asks, never with ZEMO_LAUNCH_SETUP=0), then by the
// account and the service as the account setup decides.
TEST_F(SetupHooks, TheLaunchOpensTheWizardOnlyWhenNeededAndWhereAPersonAnswersIt) {
  // The table rests on this: on another platform the row with the variable unset would expect a
  // different answer.
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "offscreen");
  zemo::test::CEnvVarScope env{{"ZEMO_LAUNCH_SETUP"}};
  struct Case {
    const char* name;
    bool bWindows;
    const char* pszAsk;  // ZEMO_LAUNCH_SETUP; null: unset
    bool bSignedIn, bInstalled;
    int nWizardResult;
    // bAsked: the launch may open the wizard at all. bRuns: it did open. bOk: the launch may go
    // on, which also holds when nothing was asked.
    bool bAsked, bRuns, bOk;
  } cases[] = {
      {"no windows", false, "1", false, false, 2, false, false, true},
      {"offscreen, not asked for", true, nullptr, false, false, 2, false, false, true},
      {"turned off", true, "0", false, false, 2, false, false, true},
      {"set up", true, "1", true, true, 2, true, false, true},
      {"not set up", true, "1", false, true, 2, true, true, false},
      {"service missing", true, "1", true, false, 2, true, true, false},
      {"service missing, the wizard finished", true, "1", true, false, 1, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_seen = CSeen();
    m_seen.bServiceInstalled = c.bInstalled;
    m_seen.nWizardResult = c.nWizardResult;
    SignedIn(c.bSignedIn);
    // The variable must be removed for a null row, or the "1" of the row before it would still
    // count.
    if (c.pszAsk != nullptr)
      env.Set("ZEMO_LAUNCH_SETUP", c.pszAsk);
    else
      env.Unset("ZEMO_LAUNCH_SETUP");
    EXPECT_EQ(ZmLaunchSetupAllowed(c.bWindows), c.bAsked);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    // Starts as the opposite of the expected value, so the check fails if the function leaves it
    // unwritten.
    bool bAsked = !c.bAsked;
    const bool bOk = ZmAccountSetupAtLaunch(c.bWindows, nullptr, bAsked, err, sErr);
    EXPECT_EQ(bAsked, c.bAsked);
    EXPECT_EQ(bOk, c.bOk) << S(sErr);
    EXPECT_EQ(m_seen.wizardModes,
              c.bRuns ? std::vector<int>{ZmSetupFull} : std::vector<int>{});
    if (!c.bOk) {
      EXPECT_EQ(err, TavTErr_UserStop) << "a cancelled wizard";
    }
  }
}

// A first start on a computer without the zemo-server service and without
// an account: the wizard opens at its welcome page (its own explanation),
// and closing it only ends the setup.
TEST_F(SetupHooks, AFirstStartWithoutTheServiceShowsTheWizardsWelcome) {
  zemo::test::CEnvVarScope env{{"ZEMO_LAUNCH_SETUP"}};
  env.Set("ZEMO_LAUNCH_SETUP", "1");
  SignedIn(false);
  int nPage = -2;
  bool bShown = false;
  // A fresh set that replaces the fixture's whole set, not just the two hooks filled in here.
  ZmAccountSetupHooks hooks;
  // No unit at all: the state cannot be read.
  hooks.serviceState = [](bool&, bool&, TavTermErr& err, CStr& sErr) {
    err = TavTErr_Failure;
    sErr = "Unit zemo-server.service could not be found.";
    return false;
  };
  // Unlike the fixture's hook this one runs the real dialog, so the page and the window under test
  // are the real ones.
  hooks.runWizard = [&](QzZemoAccountSetupDlg& dlg, QWidget*) {
    m_seen.wizardModes.push_back(dlg.m_eMode);
    // Registered before DoModal, which blocks. The callback reads the page while the window is
    // still open and then closes it, which ends the modal loop.
    zemo::test::WhenUp(dlg, [&] {
      nPage = dlg.GetCurrentPageID();
      QWidget* pWindow = dlg.GetWindow();
      bShown = pWindow != nullptr && pWindow->isVisible();
      if (pWindow != nullptr) {
        const QImage shot = pWindow->grab().toImage();
        zemo::test::CheckShot(shot, "setup-at-launch-welcome", bShown && !shot.isNull());
        pWindow->close();
      }
    });
    return dlg.DoModal(0);
  };
  ZmSetAccountSetupHooks(hooks);
  TavTermErr err = TavTErr_None;
  CStr sErr;
  bool bAsked = false;
  EXPECT_FALSE(ZmAccountSetupAtLaunch(true, nullptr, bAsked, err, sErr));
  EXPECT_TRUE(bAsked);
  EXPECT_EQ(m_seen.wizardModes, std::vector<int>{ZmSetupFull});
  EXPECT_TRUE(bShown);
  EXPECT_EQ(nPage, QzConnectSetupDlg::kWelcomePage);
  // Closing the window has to count as a cancel by the user, just like the fixture's wizard result
  // 2.
  EXPECT_EQ(err, TavTErr_UserStop) << S(sErr);
  EXPECT_EQ(S(sErr), "Canceled by User");
}

TEST_F(SetupHooks, SharingIsAskedForAndTurnedOnOnlyByAFinishedSetup) {
  TavTermErr err = TavTErr_None;
  CStr sErr;
  CStr sRoot;
  // The real mount root is needed to build a path below it. Such a folder belongs to another
  // computer, so sharing from this one is not needed for it.
  ASSERT_TRUE(ZmGetMountFolderRoot(sRoot, err, sErr)) << S(sErr);
  const std::string sQuestion =
      "Currently sharing via ZEMO is turned off from this computer.\n\nTurn on sharing from this "
      "computer?";
  struct Case {
    const char* name;
    bool bSharing;
    std::string sPath;
    int nAnswer, nWizardResult;
    // Whether the finished wizard also turned sharing on. It feeds the wizard hook and is not an
    // expected result.
    bool bTurnsOn;
    bool bAsked, bRuns, bErrorBox, bResult;
  } cases[] = {
      {"sharing on", true, "/srv/docs", 6, 1, false, false, false, false, true},
      {"a remote computer's folder", false, S(sRoot) + "/office-box/Documents", 6, 1, false, false,
       false, false, true},
      {"the user says No", false, "/srv/docs", 7, 1, false, true, false, false, false},
      {"the set-up is cancelled", false, "/srv/docs", 6, 2, false, true, true, false, false},
      {"the set-up fails", false, "/srv/docs", 6, 0, false, true, true, true, false},
      {"the set-up turns sharing on", false, "/srv/docs", 6, 1, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_seen = CSeen();
    m_seen.nAnswer = c.nAnswer;
    m_seen.nWizardResult = c.nWizardResult;
    m_seen.bTurnSharingOn = c.bTurnsOn;
    // Without this reset, readServer would turn sharing on again in any row that follows one where
    // the wizard did so.
    m_sharingAfter = false;
    SignedIn(true);
    Sharing(c.bSharing);
    EXPECT_EQ(ZmEnableFileServingIfNeeded(c.sPath.c_str(), nullptr), c.bResult);
    // Index at which an error box is expected: 1 after the question, otherwise 0. It doubles as
    // the number of boxes when there is no error.
    size_t nBox = 0;
    if (c.bAsked) {
      ASSERT_GE(m_seen.boxes.size(), 1u);
      EXPECT_EQ(m_seen.boxes[0].first, sQuestion);
      // 36 is 32 + 4, and the 4 in the low bits makes the hook give the case's Yes or No.
      EXPECT_EQ(m_seen.boxes[0].second, 36u);
      nBox = 1;
    }
    EXPECT_EQ(m_seen.wizardModes,
              c.bRuns ? std::vector<int>{ZmSetupServerOnly} : std::vector<int>{});
    // Only wizard result 0 brings up an error box. After a cancel (2) the user knows why nothing
    // happened, so the question stays the only box.
    if (c.bErrorBox) {
      ASSERT_EQ(m_seen.boxes.size(), nBox + 1);
      EXPECT_EQ(
          m_seen.boxes[nBox].first,
          "=== ZmEnableFileServingIfNeeded: ZmServerSetup failed with error Canceled by User");
      EXPECT_EQ(m_seen.boxes[nBox].second, 16u);
    } else {
      EXPECT_EQ(m_seen.boxes.size(), nBox);
    }
  }
}

TEST_F(SetupHooks, TheWizardsModesAndItsFolderChoice) {
  SignedIn(true);
  // The profile folder offered by default is taken from HOME, so it is pointed at the temporary
  // folder.
  setenv("HOME", m_dir.Path().c_str(), 1);
  // The process's own user id, as text, stands for the system account, so the test needs no extra
  // user.
  const std::string sMe = std::to_string(getuid());
  {
    // The served folders only, with file serving off: refused before any
    // window opens.
    QzZemoAccountSetupDlg dlg(nullptr);
    dlg.m_sSysDomainUser = sMe.c_str();
    TavTermErr err = TavTErr_None;
    CStr sErr;
    dlg.m_bServingFiles = false;
    EXPECT_FALSE(dlg.InitializeRemoteFileAccessPage(err, sErr));
    EXPECT_EQ(S(sErr), "Cannot configure Home Mapping while file serving is disabled");
    // All flags start true and the map holds an entry, so the checks below prove that the call
    // clears its outputs when file serving is off, and still succeeds.
    bool bUse = true, bHidden = true, bDrives = true, bShares = true;
    QzServAccountHomeMap map;
    map.Map().SetAt("x", "Wfile:///x");
    ASSERT_TRUE(
        dlg.GetSelectedRemoteFileAccessOptions(bUse, map, bHidden, bDrives, bShares, err, sErr));
    EXPECT_FALSE(bUse || bHidden || bDrives || bShares);
    EXPECT_EQ(map.Map().GetCount(), 0u);
  }
  {
    // Serving files, no server user yet: the profile folder, read-write.
    QzZemoAccountSetupDlg dlg(nullptr);
    dlg.m_sSysDomainUser = sMe.c_str();
    // An id the server has no user for, so no stored folders can take the place of the default.
    dlg.m_acct.UserId = "nobody-known-here";
    TavTermErr err = TavTErr_None;
    CStr sErr;
    // Each flag starts as the opposite of what is expected, so an output left unwritten shows up.
    bool bUse = false, bHidden = true, bDrives = true, bShares = true;
    QzServAccountHomeMap map;
    ASSERT_TRUE(
        dlg.GetSelectedRemoteFileAccessOptions(bUse, map, bHidden, bDrives, bShares, err, sErr))
        << S(sErr);
    EXPECT_TRUE(bUse);
    EXPECT_FALSE(bHidden || bDrives || bShares);
    CStr sTarget;
    const std::string sName = m_dir.Path().substr(m_dir.Path().rfind('/') + 1);
    ASSERT_TRUE(map.Map().Lookup(CStr(sName.c_str()), sTarget));
    EXPECT_EQ(S(sTarget), "Wfile://" + m_dir.Path());
    // An edited choice stays for the rest of the run.
    dlg.m_model.m_aFolders[0].m_bReadOnly = true;
    // The second call must build the map from the edited model and not from the default again.
    // Read-only shows as the prefix R in place of W.
    ASSERT_TRUE(
        dlg.GetSelectedRemoteFileAccessOptions(bUse, map, bHidden, bDrives, bShares, err, sErr));
    ASSERT_TRUE(map.Map().Lookup(CStr(sName.c_str()), sTarget));
    EXPECT_EQ(S(sTarget), "Rfile://" + m_dir.Path());
    // Overlapping folders are refused with the converter's message.
    CRemoteFileAccessPage::Folder inner;
    inner.m_sName = "Inner";
    // Lies below the profile folder that is already in the list, which makes the two overlap.
    inner.m_sPath = (m_dir.Path() + "/inner").c_str();
    dlg.m_model.m_aFolders.Add(inner);
    EXPECT_FALSE(
        dlg.GetSelectedRemoteFileAccessOptions(bUse, map, bHidden, bDrives, bShares, err, sErr));
    // rfind with position 0 tests for a prefix only, since the text after it depends on the
    // temporary folder.
    EXPECT_EQ(S(sErr).rfind("Cannot prepare Home Mapping configuration: The selected home folders "
                            "overlap:",
                            0),
              0u)
        << S(sErr);
    // It was true after the previous call, so the failing call has to reset it.
    EXPECT_FALSE(bUse);
  }
  {
    // The direct-addressing account's user holds the folders when it is used.
    QzZemoAccountSetupDlg dlg(nullptr);
    dlg.m_acct.UserId = "ann";
    dlg.m_directAcct.UserId = "ann-direct";
    EXPECT_EQ(S(dlg.GetUserId()), "ann");
    dlg.m_bDirectAddressing = true;
    // The dialog keeps both accounts filled, and the flag alone decides whose id is returned, so
    // it can be switched without entering anything again.
    EXPECT_EQ(S(dlg.GetUserId()), "ann-direct");
  }
}

TEST_F(SetupHooks, RestartingTheServerMakesTheLocalAccountFirst) {
  int nStops = 0, nCreates = 0, nStarts = 0;
  QzServerServiceHooks service;
  // Each hook counts its call and succeeds, since the count is above zero after the increment. The
  // real service is never touched.
  service.stop = [&](TavTermErr&, CStr&) { return ++nStops > 0; };
  service.createOrUpdate = [&](TavTermErr&, CStr&) { return ++nCreates > 0; };
  service.start = [&](TavTermErr&, CStr&) { return ++nStarts > 0; };
  // Does nothing, so the pauses of the restart cost the test no time.
  service.pause = [](int) {};
  QzSetServerServiceHooks(service);
  {
    QzCritSecLock hold(g_server.Lock(), "test");
    g_server.Settings.m_nQztpFilePort = 1;  // nothing answers there
  }
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_TRUE(RestartServerFunc(nullptr, nullptr, err, sErr));
  // Done before the checks: the hooks capture this function's locals by reference and must not
  // stay installed when an ASSERT leaves the test early.
  QzSetServerServiceHooks(QzServerServiceHooks());
  EXPECT_EQ(nStops, 1);
  EXPECT_EQ(nCreates, 1);
  EXPECT_EQ(nStarts, 1);
  CStr sLocalId;
  QzGetLocalAcctUserId(sLocalId);
  QzServAccount local;
  CStr sWhy;
  // The restart has to leave an administrator under the local id in the client's copy of the
  // users, with a password of 16 characters made for it.
  ASSERT_TRUE(g_server.GetUser(sLocalId, local, sWhy)) << S(sWhy);
  EXPECT_TRUE(local.IsAdmin);
  EXPECT_EQ(local.GetPwd().GetLength(), 16);
  // g_server is shared by the whole test program, so the account is removed for the tests that
  // follow.
  g_server.DeleteUser(sLocalId, sWhy);
}

// ------------------------------------------------- against the daemon

// The daemon on a kernel-chosen port with an administrator, whom the
// client uses as its local account, and a user without served folders.
class MigrationDaemon : public ::testing::Test {
 protected:
  // The order matters: certificates, settings and users have to be on disk before the daemon
  // starts, and its port is known only from its output. The client's globals are pointed at it
  // last.
  void SetUp() override {
    // The skip returns from here at once, but TearDown still runs, which is why it makes the same
    // check.
    if (geteuid() != 0) GTEST_SKIP() << "the daemon's files are root's: run as root";
    for (const char* p : {"srv", "res", "share", "config", "home"})
      mkdir(m_dir.File(p).c_str(), 0700);
    mkdir(m_dir.File("home/ann").c_str(), 0700);
    ASSERT_TRUE(m_certs.Make());
    WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
    WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
    m_sProfile = m_dir.File("srv");
    // Port 0 with the dynamic setting leaves the choice to the system, so parallel runs do not
    // collide on a fixed number.
    WriteFile(m_sProfile + "/settings.tix",
              "<ServerSettings>\nVersion = 1\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n"
              "</ServerSettings>\n");
    m_env = {"XDG_CONFIG_HOME=" + m_dir.File("config"), "XDG_RUNTIME_DIR=" + m_dir.Path(),
             "ZEMO_USER_HOME=" + m_dir.File("share")};
    const std::vector<std::string> base = {ZEMO_SERVER_EXE, "/profile=" + m_sProfile,
                                           "/resources=" + m_dir.File("res")};
    // Each user is added by a run of its own, with the password passed on standard input. Each run
    // must end with 0 before the next step, so the daemon starts with both users in place.
    for (const char* pszOpt : {"/set-admin=nomed:admin1:-", "/set-user=nomed:ann:-"}) {
      zemo::test::CChild add;
      std::vector<std::string> a = base;
      a.push_back(pszOpt);
      ASSERT_TRUE(add.Start(a, m_env, "a-password-1\n"));
      ASSERT_EQ(add.Wait(), 0) << add.Out();
    }
    ASSERT_TRUE(m_daemon.Start(base, m_env));
    // The port is searched for in the output below, so the start-up message has to have arrived
    // first.
    ASSERT_TRUE(m_daemon.WaitFor("(TLS and plain)")) << m_daemon.Out();
    const size_t nAt = m_daemon.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(nAt, std::string::npos);
    const int nPort = std::atoi(m_daemon.Out().c_str() + nAt + 25);
    {
      QzCritSecLock hold(g_server.Lock(), "test");
      m_old = g_server.Settings;
      g_server.Settings.m_nQztpFilePort = nPort;
    }
    m_oldLocal = g_LocalAcct_conn;
    // The local account becomes the administrator added above, with the same password, because the
    // migration changes a server user through this account.
    g_LocalAcct_conn = QzAccountInfo();
    g_LocalAcct_conn.UserId = "admin1";
    g_LocalAcct_conn.SetPwd("a-password-1");
    m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  }
  void TearDown() override {
    // After a skipped SetUp nothing was saved, and restoring would overwrite the globals and HOME
    // with empty values.
    if (geteuid() != 0) return;
    m_daemon.Stop();
    g_LocalAcct_conn = m_oldLocal;
    setenv("HOME", m_oldHome.c_str(), 1);
    QzCritSecLock hold(g_server.Lock(), "test");
    g_server.Settings = m_old;
  }
  // The user's record in the daemon's users file.
  std::string UserRecord(const std::string& sUser) {
    // Cuts from the user id to the end tag of its account, so a match cannot come from another
    // user's record. The closing quote in the search text keeps "ann" from matching "ann2". An
    // unknown user gives an empty string.
    const std::string s = ReadFile(m_sProfile + "/users.tix");
    const size_t n = s.find("UserID = \"" + sUser + "\"");
    if (n == std::string::npos) return "";
    const size_t nEnd = s.find("</Account>", n);
    return s.substr(n, nEnd == std::string::npos ? std::string::npos : nEnd - n);
  }

  // Declared first and so destroyed last: the folder outlives the daemon object that works in it.
  zemo::test::CTempDir m_dir;
  zemo::test::CChild m_daemon;
  zemo::test::CStandinCerts m_certs;
  std::vector<std::string> m_env;
  std::string m_sProfile, m_oldHome;
  QzServSettings m_old;
  QzAccountInfo m_oldLocal;
};

TEST_F(MigrationDaemon, AUserWithoutFoldersGetsItsProfileFolderAndOneWithFoldersIsLeftAlone) {
  TavTermErr err = TavTErr_None;
  CStr sErr;
  // This process's user (root) stands for the server user's system account.
  const std::string sHome = m_dir.File("home/ann");
  // The trailing slash is deliberate: the mapping expected below has none, so the migration must
  // strip it.
  setenv("HOME", (sHome + "/").c_str(), 1);
  ASSERT_TRUE(
      ZmMigrateLegacyServerTopHomeMapping("ann", std::to_string(getuid()).c_str(), err, sErr))
      << S(sErr) << "\n"
      << m_daemon.OutNow();
  // Read from the daemon's own file, which proves that the change reached the server and not only
  // the client's copy, checked after it.
  const std::string sRecord = UserRecord("ann");
  ASSERT_FALSE(sRecord.empty()) << ReadFile(m_sProfile + "/users.tix");
  EXPECT_NE(sRecord.find("\"ann\""), std::string::npos);
  EXPECT_NE(sRecord.find("Wfile://" + sHome), std::string::npos) << sRecord;
  {
    QzServAccount ann;
    CStr sWhy;
    ASSERT_TRUE(g_server.GetUser("ann", ann, sWhy));
    EXPECT_EQ(ann.HomeMapping.Map().GetCount(), 1u);
  }
  // Again: the user has its folder now and is left alone; an unknown user
  // and an empty id succeed without a change.
  const std::string sBefore = ReadFile(m_sProfile + "/users.tix");
  // HOME now names another folder. If the user were migrated a second time, a different target
  // would be written and the comparison at the end would catch it.
  setenv("HOME", m_dir.File("share").c_str(), 1);
  EXPECT_TRUE(
      ZmMigrateLegacyServerTopHomeMapping("ann", std::to_string(getuid()).c_str(), err, sErr))
      << S(sErr);
  EXPECT_TRUE(ZmMigrateLegacyServerTopHomeMapping("nobody-here", "", err, sErr)) << S(sErr);
  EXPECT_TRUE(sErr.IsEmpty());
  EXPECT_TRUE(ZmMigrateLegacyServerTopHomeMapping("", "", err, sErr));
  // Compares the whole file, so it covers the repeated call, the unknown user and the empty id
  // together.
  EXPECT_EQ(ReadFile(m_sProfile + "/users.tix"), sBefore);
}

}  // namespace
