// The shell's models in the application object, offscreen (Fusion), driven
// by element id and event name: the status menu's entries by the account's
// state and its command table; the mini status (the state policy of each
// review code, errors closed and shown again, notifications that expire,
// the 60-item bound, the "]]>" escape, the clicks that act on an error);
// the mount points' state in the windows (notifications of status changes,
// a computer that disappears, a busy mounter's lock); the unresponsive
// mount points window (shown on the first tick, "Wait" for 60 ticks,
// "Unmount All"); on-demand mount refusals; the one-time password and
// sign-out with their questions; the explorer started as a process.
// ZEMO_SAVE_SHOTS=1 saves "shell-mini-status.png",
// "shell-force-unmount.png" and "shell-unmount-all.png".
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-account-info.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "programs/zemo/app/zm-app-core.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-force-unmount.h"
#include "programs/zemo/shell/zm-mini-status.h"
#include "programs/zemo/shell/zm-windows.h"
#include "programs/zemo/zm-client-options.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/qztp-product.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-event.h"
#include "ui/markup/ttables-html-dialog.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CEnvVarScope;
using zemo::test::CheckShot;
using zemo::test::CMediatorStandin;
using zemo::test::CStandinCerts;
using zemo::test::CStandinRequest;
using zemo::test::CTempDir;
using zemo::test::TestApp;
using CStr = TAV::CStringT<char>;
using MS = CZemoMiniStatusBase;

// The clock that the tests move by hand, in seconds. No test sets it back, so a later test starts
// from wherever an earlier one left it: use differences such as "g_now += 9", not the absolute
// value.
int64_t g_now = 1'800'000'000;
// A plain function, because ZmSetAppClock takes its address. SetUp installs it before the
// application is built and TearDown takes it out again with nullptr.
int64_t TestNow() { return g_now; }

// Copies by pointer and length, so a zero byte inside the text does not cut it short, and gives
// gtest a std::string that it can compare and print.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Plays the part of a finished review. Code and message are written under one lock, so a reader
// holding the same lock sees the pair together; the sibling's result is guarded by that lock too.
// The next UpdateGUI brings the result into the mini status, while a menu composed afterwards sees
// it without a tick.
void SetReview(int nCode, const char* pszMessage, bool bSibling = false) {
  QzCritSecLock lock(g_ZemoServersReviewResultCS, "test");
  CServersReviewResult& r = bSibling ? g_QuorvaneServersReviewResult : g_ZemoServersReviewResult;
  r.m_nCode = nCode;
  r.m_sMessage = pszMessage;
}

ZemoMountPoint& AddServer(const char* pszName, int32_t nStatus, bool bThisComputer = false) {
  auto s = std::make_unique<ZemoMountedServer>();
  s->m_sName = pszName;
  s->m_sUrl = CStr("qztps://") + pszName + ".u1.zemo";
  s->m_bListed = true;
  s->m_eState = eZmMsOnlineUnMounted;
  auto mp = std::make_unique<ZemoMountPoint>();
  mp->m_sName = CStr(pszName) + ".zemo";
  mp->m_bThisComputer = bThisComputer;
  mp->m_mp_state.m_mount_status = nStatus;
  // Taken before the move below, after which "mp" is empty.
  ZemoMountPoint& r = *mp;
  s->m_mountPoints[s->m_sUrl.GetRawString()] = std::move(mp);
  g_ListedServers[s->m_sUrl.GetRawString()] = std::move(s);
  return r;
}

// The element's widget shows (by the element's own flag, whether or not
// its window is on screen).
bool Shown(CTavUIHtmlDocument& doc, const char* pszId) {
  // An element that does not exist counts as hidden. A test that needs it to be gone, not just
  // hidden, checks GetElement for nullptr instead.
  CTavUIElementBase* p = doc.GetWidget(pszId);
  return p != nullptr && p->IsVisible();
}

// A port nothing listens on.
int ClosedPort() {
  // The port in the zeroed address is 0, so bind lets the system pick a free one and getsockname
  // reads back which. The socket is closed without ever listening, so a connection to that port is
  // refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// The application with its windows, its timer stopped: the test ticks.
class ShellModels : public ::testing::Test {
 protected:
  // Everything the application may look at while it starts (runtime directory, clock, server list,
  // account, both reviews) is put in place before it is constructed and initialised. Globals
  // outlive a test, so the values of the one before have to be replaced here.
  void SetUp() override {
    TestApp();
    setenv("XDG_RUNTIME_DIR", m_run.Path().c_str(), 1);
    // The XDG base directory rules demand that the runtime directory be open to its owner alone.
    chmod(m_run.Path().c_str(), 0700);
    ZmSetAppClock(&TestNow);
    g_ListedServers.clear();
    g_QzAcct_conn = QzAccountInfo();
    SetReview(0, "");
    SetReview(0, "", true);
    g_bMounterInitialized = true;
    m_app = std::make_unique<CZemoApp>(m_profile.Path(), m_profile.Path(), true);
    std::string sErr;
    ASSERT_TRUE(m_app->Init(sErr)) << sErr;
    // From here on UpdateGUI runs when a test calls it, which makes tick counts exact: "hidden for
    // 59, back on the 60th" would be off by one after a single stray timer tick. Commands that
    // start the timer again are followed by another StopTimer in their tests.
    m_app->StopTimer();
    // Stands in for the message boxes, which would otherwise wait for a person. Each call records
    // text and flags, then takes the next prepared answer; with none left it answers 1. In the
    // questions below 6 accepts and 7 declines.
    m_app->SetMsgBoxHook([this](const std::string& s, unsigned n) {
      m_boxes.push_back({s, n});
      int nAnswer = m_answers.empty() ? 1 : m_answers.front();
      if (!m_answers.empty()) m_answers.erase(m_answers.begin());
      return nAnswer;
    });
  }
  void TearDown() override {
    // gtest calls TearDown even after SetUp has failed, hence the check. The application is shut
    // down and destroyed before the globals are cleared, since it works on the server list and the
    // account while it lives.
    if (m_app) m_app->ShutDown();
    m_app.reset();
    // Stopping the computers (a sign-out starts them) marks the mounts as
    // shutting down: the next test's application starts afresh.
    g_bZmShuttingDown = false;
    g_ListedServers.clear();
    g_QzAcct_conn = QzAccountInfo();
    ZmSetAppClock(nullptr);
  }
  CZmMiniStatus& Mini() { return *m_app->MiniStatus(); }
  CZmForceUnmountWindow& Stalled() { return *m_app->ForceUnmount(); }
  // Composes a fresh menu from the present account and review and returns the command names, which
  // the actions carry as their data, in menu order. Separators are left out, so an index into the
  // result counts real entries.
  std::vector<std::string> MenuCommands(bool bStatus) {
    QMenu menu;
    CStr sErr;
    EXPECT_TRUE(m_app->ComposeMenu(bStatus, &menu, sErr)) << S(sErr);
    std::vector<std::string> v;
    for (QAction* a : menu.actions())
      if (!a->isSeparator()) v.push_back(a->data().toString().toStdString());
    return v;
  }

  CEnvVarScope m_env{{"XDG_RUNTIME_DIR"}};
  // Declared before the application, so the directories are destroyed after it and its files have
  // a place to be until the end.
  CTempDir m_run, m_profile;
  std::unique_ptr<CZemoApp> m_app;
  // Text and flags of the boxes in the order they came up; tests index into it to tell a first
  // question from a second.
  std::vector<std::pair<std::string, unsigned>> m_boxes;
  // Answers used up from the front, one for each box. An answer left over would go to the next
  // box, so tests assign the whole list anew before each action.
  std::vector<int> m_answers;
};

// --- the status menu -------------------------------------------------------------------

TEST_F(ShellModels, TheMenusShowTheAccountsEntriesOnlyWhenSignedInAndAReviewPassed) {
  // The account decides what stands from index 2 on: "CmdAccountSetup" when signed out, and
  // "CmdChangeAccount", "CmdSignOut" and "CmdManageAccount" in its place when signed in, which
  // makes nine entries out of seven. Later tests read index 2 to see whether the account is gone.
  const std::vector<std::string> kSignedOut = {
      "CmdShowDashboard", "CmdLaunchExplorer", "CmdAccountSetup", "CmdProgramOptions",
      "CmdAbout",         "CmdContactSupport", "CmdQuit"};
  EXPECT_EQ(MenuCommands(true), kSignedOut);
  g_QzAcct_conn.UserId = "4711";
  g_QzAcct_conn.UserEmail = "ann@example.com";
  const std::vector<std::string> kSignedIn = {
      "CmdShowDashboard", "CmdLaunchExplorer", "CmdChangeAccount",
      "CmdSignOut",       "CmdManageAccount",  "CmdProgramOptions",
      "CmdAbout",         "CmdContactSupport", "CmdQuit"};
  EXPECT_EQ(MenuCommands(true), kSignedIn);
  // The dashboard's menu: "Refresh" in place of "Dashboard".
  std::vector<std::string> dash = kSignedIn;
  // The two menus differ in their first entry alone, so the rest of the signed-in list is reused
  // as it is.
  dash[0] = "CmdUpdateComputers";
  EXPECT_EQ(MenuCommands(false), dash);
  // A failing last review looks signed out.
  SetReview(4, "server said: no route");
  // The user id and address are still filled in here; the failing review by itself brings back the
  // signed-out list.
  EXPECT_EQ(MenuCommands(true), kSignedOut);
  // The labels are the built-in English texts.
  QMenu menu;
  // The review still fails at this point, so the labels checked below are those of the signed-out
  // menu and follow the order of kSignedOut.
  CStr sErr;
  ASSERT_TRUE(m_app->ComposeMenu(true, &menu, sErr));
  QStringList labels;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) labels << a->text();
  EXPECT_EQ(labels.join("|").toStdString(),
            "Dashboard|ZEMO Explorer|Sign In...|Program Options|About|Contact Support|Exit");
}

TEST_F(ShellModels, TheCommandTableRunsItsCommandsAndRefusesOthers) {
  // Both flags are cleared first, since an earlier test may have left them set and the checks
  // below would then pass without the command doing anything.
  g_bAccelerateServerReview = false;
  g_bRequest_ZemoAccountSync = false;
  EXPECT_TRUE(m_app->ProcessHtmlEvent("CmdUpdateComputers"));
  EXPECT_TRUE(g_bAccelerateServerReview.load());
  EXPECT_TRUE(g_bRequest_ZemoAccountSync.load());
  // ProcessHtmlEvent returns true when the name is in the table. For this command the timer's
  // interval is checked as well, and the timer is stopped right after so that no tick comes
  // between the steps that follow.
  EXPECT_TRUE(m_app->ProcessHtmlEvent("OnWakeupCommon"));
  EXPECT_EQ(m_app->TimerIntervalMs(), 5000u);
  m_app->StopTimer();
  EXPECT_TRUE(m_app->ProcessHtmlEvent("OnSetupZemoFSD"));
  EXPECT_TRUE(m_app->ProcessHtmlEvent("OnRemoveOldZemoFSD"));
  EXPECT_TRUE(m_app->ProcessHtmlEvent("CmdShowDiagnostics"));
  EXPECT_TRUE(m_app->Diagnostics()->IsActive());
  EXPECT_NE(m_app->Diagnostics()->Output().find("\n***Diagnostics Active***\n"), std::string::npos);
  // A known command in the wrong case is refused just like an unknown one; markup that names a
  // command must spell it exactly.
  EXPECT_FALSE(m_app->ProcessHtmlEvent("cmdupdatecomputers")) << "names compare exactly";
  EXPECT_FALSE(m_app->ProcessHtmlEvent("CmdNoSuchThing"));
  // "Program Options": the dialog's result decides whether the record is
  // taken.
  int nRuns = 0;
  // Replaces the dialog: it changes the application's working record to 3 days and then reports a
  // cancel. ZmClientOptions(), the record in effect, has to stay at 15, which shows that the two
  // are separate and that the copy depends on the result.
  m_app->SetRunOptionsHook([&](CZemoApp& app) {
    nRuns++;
    app.Options().m_shell.m_nRetainLogsDays = 3;
    return 2;  // Cancel
  });
  EXPECT_TRUE(m_app->ProcessHtmlEvent("CmdProgramOptions"));
  EXPECT_EQ(nRuns, 1);
  EXPECT_EQ(ZmClientOptions().m_shell.m_nRetainLogsDays, 15) << "cancelled: nothing taken";
}

// "Program Options" opens the options dialog over the application's
// record; a Save is written to "Zemo.tix" and in effect at once.
TEST_F(ShellModels, ProgramOptionsOpensTheDialogAndASaveIsWrittenAndInEffect) {
  CEnvVarScope config{{"XDG_CONFIG_HOME"}};
  // Points into the temporary profile, so whatever uses this variable during the test stays away
  // from the user's own configuration.
  setenv("XDG_CONFIG_HOME", m_profile.File("config").c_str(), 1);
  const std::string sTix = m_profile.File("Zemo.tix");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadClientOptions(sTix.c_str(), err, sErr)) << S(sErr);
  bool bSeen = false;
  // ProcessHtmlEvent does not return while the dialog is open, so the dialog has to be operated
  // from inside its event loop. The timer is started beforehand and looks every 5 ms. It lives on
  // the heap and goes through deleteLater, because it is still running its own slot when it is
  // finished with.
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&bSeen, pPoll] {
    CNewOptionsHtmlDialog* pDlg = CNewOptionsHtmlDialog::GetOpenDialog();
    // The dialog may not exist yet, or exist before it is shown and enabled. In each case the slot
    // returns and the next timeout looks again.
    if (pDlg == nullptr || !pDlg->IsWindowVisible() || !pDlg->GetWindow()->isEnabled()) return;
    // Stopped before the dialog is touched, so a further timeout cannot press the button a second
    // time while the click is being handled.
    pPoll->stop();
    pPoll->deleteLater();
    bSeen = true;
    pDlg->SetText("log-retain-days", "9");
    auto* pSave = dynamic_cast<CTavUIElementNativeBase*>(pDlg->GetWidget("btn-save"));
    ASSERT_NE(pSave, nullptr);
    QAbstractButton* pButton = qobject_cast<QAbstractButton*>(pSave->GetView());
    // The element's view is either the button itself or a widget that contains it; both are
    // accepted.
    if (pButton == nullptr) pButton = pSave->GetView()->findChild<QAbstractButton*>();
    ASSERT_NE(pButton, nullptr);
    pButton->click();
  });
  pPoll->start(5);
  EXPECT_TRUE(m_app->ProcessHtmlEvent("CmdProgramOptions"));
  EXPECT_TRUE(bSeen);
  // Two separate proofs: here the value is read from the record in memory, and below the file is
  // loaded again to show that the 9 also reached "Zemo.tix".
  EXPECT_EQ(ZmClientOptions().m_shell.m_nRetainLogsDays, 9) << "in effect";
  ASSERT_TRUE(ZmLoadClientOptions(sTix.c_str(), err, sErr)) << S(sErr);
  EXPECT_EQ(ZmClientOptions().m_shell.m_nRetainLogsDays, 9) << "written";
  EXPECT_TRUE(m_boxes.empty());
}

// --- the mini status ---------------------------------------------------------------------

TEST_F(ShellModels, EachReviewCodeGivesItsMiniStatusStateAndOnlyAuthorizationShows) {
  g_QzAcct_conn.UserEmail = "ann@example.com";
  struct Case {
    int nCode;
    const char* pszMessage;
    MS::EnMiniStatusState eStored;  // what the mini status holds after the tick
    const char* pszStored;
    bool bShown;
  };
  // The order of the cases matters, since each one runs on the state the previous one left. Code 3
  // stores its text, 0 clears it, the second 3 stores "code", and the later 4, 2 and 9 are
  // expected to find that text untouched. A leading "server said: " is dropped whatever its case:
  // "Server said: enter the code" becomes "Additional authorization needed: enter the code".
  const Case cases[] = {
      {3, "Server said: enter the code", MS::enMsAdditionalAuth,
       "Additional authorization needed: enter the code", true},
      {0, "", MS::enMsNone, "", false},
      // Connection problems, bad credentials and other errors stay as they
      // were (the dashboard shows them).
      {3, "server said: code", MS::enMsAdditionalAuth, "Additional authorization needed: code",
       true},
      {4, "server said: no route", MS::enMsAdditionalAuth, "Additional authorization needed: code",
       true},
      {2, "bad password", MS::enMsAdditionalAuth, "Additional authorization needed: code", true},
      {9, "odd", MS::enMsAdditionalAuth, "Additional authorization needed: code", true},
  };
  for (const Case& c : cases) {
    SetReview(c.nCode, c.pszMessage);
    m_app->UpdateGUI();
    // Product 1 is the one SetReview writes by default; the sibling is product 0.
    const auto& st = Mini().ProductState(1);
    EXPECT_EQ(st.m_eState, c.eStored) << c.nCode;
    EXPECT_EQ(S(st.m_sMessage), c.pszStored) << c.nCode;
    EXPECT_EQ(Shown(Mini(), "zemo_error_message"), c.bShown) << c.nCode;
    EXPECT_EQ(Mini().Shown(), c.bShown) << c.nCode;
  }
  EXPECT_FALSE(Shown(Mini(), "quorvane_error_message")) << "nothing sets the sibling's state";
}

// The review result stays in its global after the user closes the error, so every tick meets the
// same error again. What keeps it hidden is that its message is unchanged; a different message
// under the same code 3 opens it again.
TEST_F(ShellModels, AClosedErrorStaysHiddenUntilItsMessageChanges) {
  g_QzAcct_conn.UserEmail = "ann@example.com";
  SetReview(3, "enter the code");
  m_app->UpdateGUI();
  ASSERT_TRUE(Shown(Mini(), "zemo_error_message"));
  EXPECT_FALSE(Shown(Mini(), "zemo_closeimg")) << "the close image shows under the mouse only";
  // Goes in as true and comes back false when the mini status has dealt with the event itself.
  bool bPass = true;
  // The two events differ in the third argument alone: 1 shows the close image and 3 hides it.
  CTavUIEvent enter(4, false, 1, 0, false), leave(4, false, 3, 0, false);
  Mini().PassHtmlEvent("OnNotificationMouse_zemo", &enter, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_TRUE(Shown(Mini(), "zemo_closeimg"));
  Mini().PassHtmlEvent("OnNotificationMouse_zemo", &leave, bPass);
  EXPECT_FALSE(Shown(Mini(), "zemo_closeimg"));
  Mini().PassHtmlEvent("OnCloseNotification_zemo", nullptr, bPass);
  EXPECT_FALSE(Shown(Mini(), "zemo_error_message"));
  EXPECT_FALSE(Mini().Shown());
  for (int i = 0; i < 3; i++) m_app->UpdateGUI();
  EXPECT_FALSE(Shown(Mini(), "zemo_error_message")) << "the same error stays closed";
  SetReview(3, "enter the new code");
  m_app->UpdateGUI();
  EXPECT_TRUE(Shown(Mini(), "zemo_error_message")) << "a new message shows again";
}

// Posting only queues a notification; the tick builds its element and also removes the expired
// ones. Elements are named "n0", "n1" and so on, and that name is also the ending of the close
// event.
TEST_F(ShellModels, NotificationsShowAtTheNextTickAndGoTenSecondsLater) {
  Mini().PostMountStateNotification(eZmMsMounted, "studio.zemo: Mounted");
  EXPECT_FALSE(Mini().Shown()) << "shown at the next tick";
  m_app->UpdateGUI();
  ASSERT_EQ(Mini().Notifications().size(), 1u);
  EXPECT_EQ(S(Mini().Notifications().begin()->second.m_sElementId), "n0");
  EXPECT_TRUE(Shown(Mini(), "n0"));
  EXPECT_FALSE(Shown(Mini(), "n0_closeimg"));
  EXPECT_NE(S(Mini().GetImageSource("n0")).find("mounted.svg"), std::string::npos);
  // A text that would end the markup's CDATA shows as it is.
  Mini().PostNotification("a]]><b>bold</b>");
  m_app->UpdateGUI();
  EXPECT_EQ(S(Mini().GetText("n1")), "a]]><b>bold</b>");
  EXPECT_NE(S(Mini().GetImageSource("n1")).find("info.svg"), std::string::npos);
  // Both notifications were posted at the same clock value, as the clock had not moved in between.
  // At 9 seconds both are still there, and at exactly 10 both go, so the limit itself already
  // counts as expired.
  g_now += 9;
  m_app->UpdateGUI();
  EXPECT_EQ(Mini().Notifications().size(), 2u);
  g_now += 1;
  m_app->UpdateGUI();
  EXPECT_TRUE(Mini().Notifications().empty()) << "ten seconds after their posting";
  EXPECT_EQ(Mini().GetElement("n0"), nullptr);
  EXPECT_FALSE(Mini().Shown());
  // The 61st pushes out the oldest; a notification closed by the user goes.
  for (int i = 0; i < 61; i++) Mini().PostNotification(("note " + std::to_string(i)).c_str());
  ASSERT_EQ(Mini().Notifications().size(), 60u);
  EXPECT_EQ(S(Mini().Notifications().begin()->second.m_sText), "note 1");
  m_app->UpdateGUI();
  bool bPass = true;
  Mini().PassHtmlEvent("OnCloseNotification_n5", nullptr, bPass);
  EXPECT_EQ(Mini().GetElement("n5"), nullptr);
  EXPECT_EQ(Mini().Notifications().size(), 59u);
  // A failing review clears them on every tick.
  SetReview(4, "no route");
  m_app->UpdateGUI();
  EXPECT_TRUE(Mini().Notifications().empty());
}

TEST_F(ShellModels, ClickingAnErrorActsOnIt) {
  g_QzAcct_conn.UserEmail = "ann@example.com";
  SetReview(3, "enter the code");
  m_app->UpdateGUI();
  int nAsked = 0;
  // Stands in for the password question. Returning true means it was answered, and the checks
  // below follow from that: the review is hurried and the timer runs at its accelerated rate.
  m_app->SetEnterOtpHook([&](int eProduct, TavTermErr&, CStr&) {
    nAsked++;
    EXPECT_EQ(eProduct, 1);
    return true;
  });
  g_bAccelerateServerReview = false;
  bool bPass = true;
  Mini().PassHtmlEvent("OnZemoErrorMessageClick", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_EQ(nAsked, 1);
  EXPECT_TRUE(g_bAccelerateServerReview.load());
  EXPECT_TRUE(m_app->TimerRunning()) << "the timer runs again after the question";
  EXPECT_TRUE(m_app->AcceleratedTimer());
  m_app->StopTimer();
  // A command of the table passes through the mini status too.
  g_bRequest_ZemoAccountSync = false;
  // The mini status hands names that are not its own on to the application's command table, so its
  // markup can use any command from there.
  Mini().PassHtmlEvent("CmdUpdateComputers", nullptr, bPass);
  EXPECT_TRUE(g_bRequest_ZemoAccountSync.load());
}

TEST_F(ShellModels, TheOneTimePasswordIsAskedOnlyForAnAuthorizationWithAMessage) {
  int nAsked = 0;
  // Counts the question and reports success each time, so a false from EnterOtpForProduct can only
  // come from its own refusal to ask.
  m_app->SetEnterOtpHook([&](int, TavTermErr&, CStr&) { return ++nAsked > 0; });
  struct Case {
    int nCode;
    const char* pszMessage;
    // Code and message must both fit: 3 with an empty text asks nothing, and neither does another
    // code with a text.
    bool bAsked;
  } cases[] = {{3, "", false}, {2, "bad password", false}, {0, "", false}, {3, "the code", true}};
  for (const Case& c : cases) {
    SetReview(c.nCode, c.pszMessage);
    const int n = nAsked;
    EXPECT_EQ(m_app->EnterOtpForProduct(1), c.bAsked) << c.nCode << " " << c.pszMessage;
    EXPECT_EQ(nAsked - n, c.bAsked ? 1 : 0);
  }
  SetReview(3, "the code");
  // Product 1 is waiting for authorization at this moment, while product 0 still has the passed
  // review from SetUp. The two are judged separately.
  EXPECT_FALSE(m_app->EnterOtpForProduct(0)) << "the sibling's review passed";
}

TEST_F(ShellModels, TheMiniStatusAsAPersonSeesIt) {
  // The model itself: the tick would clear the notifications under an error.
  Mini().SetState(1, MS::enMsAdditionalAuth,
                  "Additional authorization needed: enter the code sent to your phone");
  Mini().PostMountStateNotification(eZmMsMounted, "studio.zemo: Mounted");
  Mini().PostMountStateNotification(eZmMsMounting, "laptop.zemo: Mounting");
  Mini().PostNotification("studio.zemo: Input/output error");
  // The mini status's own update, not the application's: it shows what was set above without
  // looking at the review.
  Mini().UpdateGUI();
  ASSERT_TRUE(Mini().Shown());
  QWidget* w = Mini().GetWindow();
  zemo::test::Settle();
  EXPECT_EQ(w->width(), 370);
  const QImage shot = w->grab().toImage();
  CheckShot(shot, "shell-mini-status", !shot.isNull());
}

// --- the mount points in the windows ----------------------------------------------------

TEST_F(ShellModels, StatusChangesPostNotificationsAndAGoneComputerLosesItsEntries) {
  // The application keeps its own entry for each mount point and compares it with the mounter's
  // state on every tick; a difference is what posts a notification. The laptop equals the default
  // state of a new entry, so it posts none and the count below is one for two computers.
  ZemoMountPoint& studio = AddServer("studio", eZmMsMounted);
  AddServer("laptop", eZmMsOnlineUnMounted);
  m_app->UpdateGUI();
  EXPECT_TRUE(m_app->HaveSomeMounted());
  EXPECT_EQ(m_app->MountPointGui().size(), 2u);
  // First seen while Mounted: against the Online default.
  ASSERT_EQ(Mini().Notifications().size(), 1u);
  EXPECT_EQ(S(Mini().Notifications().begin()->second.m_sText), "studio.zemo: Mounted");
  // Going offline with an error: no notification, the entry follows.
  studio.m_mp_state.m_mount_status = eZmMsOffline;
  studio.m_mp_state.m_err = TavTErr_Failure;
  studio.m_mp_state.m_sErr = "gone";
  m_app->UpdateGUI();
  EXPECT_EQ(Mini().Notifications().size(), 1u);
  EXPECT_EQ(m_app->MountPointGui().at("qztps://studio.u1.zemo").m_mpState.m_mount_status,
            eZmMsOffline);
  EXPECT_FALSE(m_app->HaveSomeMounted());
  // A new I/O error is one notification.
  studio.AddIOError(TavTErr_Failure, "Input/output error");
  m_app->UpdateGUI();
  EXPECT_EQ(S(Mini().Notifications().rbegin()->second.m_sText), "studio.zemo: Input/output error");
  // A busy mounter: the tick leaves everything as it was.
  studio.m_mp_state.m_mount_status = eZmMsMounting;
  // A handshake between the two threads: 1 says that the lock is held, 2 allows it to be released.
  std::atomic<int> stage{0};
  // The lock is held by a second thread because the tick runs on this one; taken here, it could
  // block the tick for good or simply be entered again. The release waits for stage 2, which is
  // set after UpdateGUI returns, so the test gets past that call only if the tick gives up instead
  // of waiting for the lock.
  std::thread holder([&] {
    QzCritSecLock hold(g_ListedServersCS, "test holder");
    stage = 1;
    while (stage != 2) std::this_thread::yield();
  });
  while (stage != 1) std::this_thread::yield();
  m_app->UpdateGUI();
  stage = 2;
  holder.join();
  EXPECT_EQ(m_app->MountPointGui().at("qztps://studio.u1.zemo").m_mpState.m_mount_status,
            eZmMsOffline);
  // The computer goes from the list: its entry goes on the next tick.
  g_ListedServers.erase("qztps://studio.u1.zemo");
  m_app->UpdateGUI();
  EXPECT_EQ(m_app->MountPointGui().count("qztps://studio.u1.zemo"), 0u);
  EXPECT_EQ(m_app->MountPointGui().size(), 1u);
}

// Each call meets a different obstacle: "self" is this computer, "studio" is mounted already,
// "nowhere" is not in the list, and "laptop" is in the middle of mounting, so it can be neither
// unmounted nor mounted again to open a folder. The statuses have to come out as they went in.
TEST_F(ShellModels, OnDemandMountsAndUnmountsAreRefusedWhereTheyCannotRun) {
  ZemoMountPoint& self = AddServer("self", eZmMsOnlineUnMounted, true);
  ZemoMountPoint& mounted = AddServer("studio", eZmMsMounted);
  ZemoMountPoint& mounting = AddServer("laptop", eZmMsMounting);
  // The tick creates the application's entries for the three computers, which the checks at the
  // end look up.
  m_app->UpdateGUI();
  m_app->CmdMount("qztps://self.u1.zemo", true);
  m_app->CmdMount("qztps://studio.u1.zemo", true);
  m_app->CmdMount("qztps://nowhere.u1.zemo", true);
  m_app->CmdUnmount("qztps://self.u1.zemo");
  m_app->CmdUnmount("qztps://laptop.u1.zemo");
  m_app->CmdMountAndOpenFolder("qztps://laptop.u1.zemo", "/Projects");
  EXPECT_EQ(self.GetStatus(), eZmMsOnlineUnMounted);
  EXPECT_EQ(mounted.GetStatus(), eZmMsMounted);
  EXPECT_EQ(mounting.GetStatus(), eZmMsMounting);
  EXPECT_FALSE(m_app->MountPointGui().at("qztps://studio.u1.zemo").m_bOpenWhenMounted)
      << "a refused mount leaves nothing to open";
  // The folder to open is remembered with a mount request; a refused request must not leave it
  // behind, or a later mount could open it.
  EXPECT_TRUE(m_app->MountPointGui().at("qztps://laptop.u1.zemo").m_sFolderToOpen.IsEmpty());
  // The laptop's mount ends while the list holds it: nothing to wait for.
  mounting.m_mp_state.m_mount_status = eZmMsOnlineUnMounted;
}

// --- the unresponsive mount points ----------------------------------------------------------

TEST_F(ShellModels, AnUnresponsiveMountPointShowsTheWindowWithItsSecondsThenWaitHidesItAMinute) {
  ZemoMountPoint& studio = AddServer("studio", eZmMsMounted);
  std::vector<std::vector<CStr>> unmounts;
  // Records the URLs instead of unmounting anything. The mount point therefore goes on hanging
  // after "Unmount All", which is why the window is expected to stay.
  Stalled().SetForcedUnmount([&](const std::vector<CStr>& urls) { unmounts.push_back(urls); });
  // One tick while the mount still answers, so that the hang below is a change and not the state
  // in which the computer is first seen.
  m_app->UpdateGUI();
  EXPECT_FALSE(Stalled().Shown());
  studio.m_mp_state.m_bHanging = true;
  studio.m_mp_state.m_nSoftHangSeconds = 42;
  m_app->UpdateGUI();
  ASSERT_TRUE(Stalled().Shown()) << "on the same tick";
  EXPECT_TRUE(Stalled().GetWindow()->isVisible());
  EXPECT_EQ(S(Stalled().GetText("entries")),
            "studio.zemo (qztps://studio.u1.zemo), no response for 42 seconds");
  // The entry keeps the figure from the tick that first saw the hang, so the text still says 42
  // although the mounter now counts 50.
  studio.m_mp_state.m_nSoftHangSeconds = 50;
  m_app->UpdateGUI();
  EXPECT_NE(S(Stalled().GetText("entries")).find("for 42 seconds"), std::string::npos)
      << "the seconds are those of the moment it stopped answering";
  zemo::test::Settle();
  const QImage shot = Stalled().GetWindow()->grab().toImage();
  CheckShot(shot, "shell-force-unmount", !shot.isNull());

  // "Unmount All": every URL to the mounter; the window stays.
  bool bPass = true;
  Stalled().PassHtmlEvent("OnUnmountAll", nullptr, bPass);
  ASSERT_EQ(unmounts.size(), 1u);
  ASSERT_EQ(unmounts[0].size(), 1u);
  EXPECT_EQ(S(unmounts[0][0]), "qztps://studio.u1.zemo");
  m_app->UpdateGUI();
  EXPECT_TRUE(Stalled().Shown());

  // "Wait": hidden for 59 more ticks, back on the 60th.
  Stalled().PassHtmlEvent("OnWait", nullptr, bPass);
  EXPECT_FALSE(Stalled().Shown());
  for (int i = 0; i < 59; i++) {
    m_app->UpdateGUI();
    ASSERT_FALSE(Stalled().Shown()) << i;
  }
  m_app->UpdateGUI();
  EXPECT_TRUE(Stalled().Shown());

  // "Wait", then the mount point answers: it does not come back.
  Stalled().DoWait();
  studio.m_mp_state.m_bHanging = false;
  // One tick more than the 60 after which the window would have come back if the mount point were
  // still hanging.
  for (int i = 0; i < 61; i++) m_app->UpdateGUI();
  EXPECT_FALSE(Stalled().Shown());
  EXPECT_TRUE(Stalled().Entries().empty());

  // An unmounting mount point that stops answering gets no entry; one that
  // disappears loses its entry.
  studio.m_mp_state.m_mount_status = eZmMsUnMounting;
  studio.m_mp_state.m_bHanging = true;
  m_app->UpdateGUI();
  EXPECT_TRUE(Stalled().Entries().empty());
  studio.m_mp_state.m_bHanging = false;
  studio.m_mp_state.m_mount_status = eZmMsMounted;
  // A tick with the mount point mounted and answering, so that the hang set next counts as a new
  // one and gets its entry.
  m_app->UpdateGUI();
  studio.m_mp_state.m_bHanging = true;
  m_app->UpdateGUI();
  EXPECT_EQ(Stalled().Entries().size(), 1u);
  // Destroys the mount point behind "studio"; the reference is not to be used after it.
  g_ListedServers.clear();
  m_app->UpdateGUI();
  EXPECT_TRUE(Stalled().Entries().empty());
  EXPECT_FALSE(Stalled().Shown());
}

// --- the one-time password, sign-out -------------------------------------------------------

TEST_F(ShellModels, SignOutDeclinedChangesNothingAndDoneWithoutALocalServerCompletes) {
  // Three attempts on the same profile: declined at the first question, declined at the second,
  // and accepted. The first two must leave account and files as they are, because the third relies
  // on them.
  g_QzAcct_conn.UserId = "4711";
  g_QzAcct_conn.UserEmail = "ann@example.com";
  {
    QzCritSecLock lock(g_server.Lock(), "test");
    // With nothing listening on the file port, the sign-out finds no local server to deal with.
    g_server.Settings.m_nQztpFilePort = ClosedPort();
  }
  std::ofstream(m_profile.File("Zemo.tix")) << "x";
  // Put beside the files that have to go, to show that the removal spares it. "Crashes" gets a
  // file inside, so an empty-directory removal would not be enough.
  std::ofstream(m_profile.File("zemo.lock")) << "";
  mkdir(m_profile.File("Crashes").c_str(), 0700);
  std::ofstream(m_profile.File("Crashes/crash-1.txt")) << "x";

  // Declined at the first question.
  m_answers = {7};
  m_app->CmdSignOut();
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].first,
            "If you sign out, all sharing from this computer and to this computer will be turned "
            "off.\r\nAre you sure, you want to sign out?");
  EXPECT_EQ(m_boxes[0].second, 68u);
  EXPECT_EQ(S(g_QzAcct_conn.UserId), "4711");
  // Something mounted: declined at the second.
  AddServer("studio", eZmMsMounted);
  m_app->UpdateGUI();
  // The first question is accepted this time and the one about mounted drives declined. Together
  // with the box from the first attempt that makes three, and the second question is at index 2.
  m_answers = {6, 7};
  m_app->CmdSignOut();
  ASSERT_EQ(m_boxes.size(), 3u);
  EXPECT_EQ(m_boxes[2].first,
            "You have mounted drives for some devices. This operation requires them to be "
            "unmounted. Are you sure you want to unmount them all?");
  EXPECT_EQ(S(g_QzAcct_conn.UserId), "4711");
  EXPECT_EQ(access(m_profile.File("Zemo.tix").c_str(), F_OK), 0);
  g_ListedServers.clear();
  // The question about mounted drives depends on what the last tick saw, so a tick has to notice
  // the empty list before the next attempt.
  m_app->UpdateGUI();

  // Accepted, nothing mounted, no local server: it completes.
  m_boxes.clear();
  m_answers = {6};
  // Set by hand, so that finding it false afterwards is the work of the sign-out.
  g_bZemoAccountSync_ON = true;
  m_app->CmdSignOut();
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(g_QzAcct_conn.UserId.IsEmpty());
  EXPECT_FALSE(g_bZemoAccountSync_ON.load());
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "test");
    EXPECT_EQ(g_ZemoServersReviewResult.m_nCode, 6);
    EXPECT_EQ(S(g_ZemoServersReviewResult.m_sMessage), "Signed Out");
  }
  EXPECT_NE(access(m_profile.File("Zemo.tix").c_str(), F_OK), 0) << "the profile goes";
  EXPECT_NE(access(m_profile.File("Crashes").c_str(), F_OK), 0);
  EXPECT_EQ(access(m_profile.File("zemo.lock").c_str(), F_OK), 0)
      << "the instance lock stays: no second client beside this one";
  EXPECT_EQ(MenuCommands(true)[2], "CmdAccountSetup");
}

// After a sign out the computers start again without an account: the
// review thread runs (unconfigured: it asks the mediator nothing) and the
// dashboard is built again, once the sign-out's own event has returned; a
// sign-in afterwards starts the computers with the account, whose review
// asks the mediator again.
// The tunnels that a sign out or a stop of the computers must end: each
// end releases the tunnel's context once.
std::atomic<int> g_nTunnelsFreed{0};
void CountFreed(TavClientSideTunnel*) { g_nTunnelsFreed++; }
// Registers a tunnel that carries no connection of its own and whose end can be counted. The
// callback is set before the tunnel is added, so no end can slip by uncounted. Callers drop the
// returned pointer.
TavClientTunnelPtr AddCountedTunnel(const char* pszUrl) {
  auto p = std::make_shared<TavClientSideTunnel>(pszUrl, kQzTunnelSetQztp);
  p->m_sTunnelSetKey = "key-counted";
  p->m_pfnFree = &CountFreed;
  QzTunnelAdd(p);
  return p;
}

TEST_F(ShellModels, SignOutStartsTheComputersAgainAndReopensTheDashboard) {
  CEnvVarScope proxies{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CStandinCerts certs;
  ASSERT_TRUE(certs.Make());
  ASSERT_TRUE(certs.TrustForClients());
  // The mediator refuses the account's listing at once: the review ends
  // its round without waiting on the network.
  CMediatorStandin med;
  med.SetRoute("/disco", [](CStandinRequest& r) { return r.Refuse(503, "busy", 6); });
  ASSERT_TRUE(med.Start(&certs));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", med.Port(), err, sErr));
  // The product record is global and the setup below changes it, so a copy is kept and put back at
  // the end of the test.
  const QztpProduct savedProduct = g_zemoProduct;
  QzSetupZemoProduct(g_zemoProduct);
  {
    QzCritSecLock lock(g_server.Lock(), "test");
    g_server.Settings.m_nQztpFilePort = ClosedPort();
  }
  // Used twice, since the sign-out empties the account in between.
  auto signIn = [] {
    g_QzAcct_conn.UserId = "4711";
    g_QzAcct_conn.UserEmail = "ann@example.com";
    g_QzAcct_conn.SetPwd("ann-pw");
  };
  signIn();
  EXPECT_TRUE(m_app->StartComputers());
  ASSERT_TRUE(m_app->ReviewRunning());
  // Waits until the review has really reached the mediator, so the sign-out below interrupts a
  // review at work and not one that is just starting.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return med.Count("/disco") > 0; }, 20000));
  m_app->CmdShowDashboard();
  ASSERT_NE(m_app->Dashboard(), nullptr);
  // A QPointer turns null when its widget is destroyed. That tells the old window from the new one
  // even if the new one happens to get the same address.
  QPointer<QWidget> pOld = m_app->Dashboard()->GetWindow();
  ASSERT_FALSE(pOld.isNull());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pOld.data()));

  g_nTunnelsFreed = 0;
  AddCountedTunnel("qztps://mac2.ann.zemo");
  m_answers = {6};
  m_app->CmdSignOut();
  EXPECT_TRUE(g_QzAcct_conn.UserId.IsEmpty());
  EXPECT_EQ(g_nTunnelsFreed.load(), 1) << "the account's tunnel ends with the sign out";
  // Comes after the count has been checked, so this call cannot supply the release that the
  // sign-out was expected to make.
  CloseClientSideTunnel("qztps://mac2.ann.zemo", kQzTunnelSetQztp);
  EXPECT_TRUE(m_app->ReviewRunning()) << "the review runs again after the sign out";
  EXPECT_FALSE(g_bZemoAccountSync_ON.load()) << "without an account";
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "test");
    EXPECT_EQ(g_ZemoServersReviewResult.m_nCode, 6);
  }
  EXPECT_EQ(MenuCommands(true)[2], "CmdAccountSetup");
  EXPECT_FALSE(pOld.isNull()) << "the dashboard is not destroyed inside the sign-out";
  // The old window is destroyed and the new one built from the event loop, after CmdSignOut has
  // returned. The wait lets those events run, and all the conditions must hold at once: old window
  // gone, new one present and visible.
  ASSERT_TRUE(zemo::test::WaitFor([&] {
    return pOld.isNull() && m_app->Dashboard() != nullptr &&
           m_app->Dashboard()->GetWindow() != nullptr &&
           m_app->Dashboard()->GetWindow()->isVisible();
  })) << "the dashboard is built again";

  // Signed in again: the unconfigured review makes way for the account's.
  const int nAsked = med.Count("/disco");
  signIn();
  EXPECT_TRUE(m_app->StartComputers());
  EXPECT_TRUE(m_app->ReviewRunning());
  EXPECT_TRUE(g_bZemoAccountSync_ON.load());
  EXPECT_TRUE(zemo::test::WaitFor([&] { return med.Count("/disco") > nAsked; }, 20000))
      << "the account's review asks the mediator";
  g_nTunnelsFreed = 0;
  AddCountedTunnel("qztps://mac3.ann.zemo");
  // Stopped before the mediator and the product record are taken down below, so no review is still
  // running against them.
  m_app->StopComputers("test");
  EXPECT_FALSE(m_app->ReviewRunning());
  EXPECT_EQ(g_nTunnelsFreed.load(), 1) << "stopping the computers ends their tunnels";
  CloseClientSideTunnel("qztps://mac3.ann.zemo", kQzTunnelSetQztp);
  med.Stop();
  QzResetProductMediators();
  g_zemoProduct = savedProduct;
}

// A sign out that arrives while a modal window runs over the dashboard
// (a relayed "/logoff") ends that window first; the dashboard is rebuilt
// after it.
TEST_F(ShellModels, ASignOutDuringAModalWindowEndsItAndThenRebuildsTheDashboard) {
  {
    QzCritSecLock lock(g_server.Lock(), "test");
    g_server.Settings.m_nQztpFilePort = ClosedPort();
  }
  EXPECT_FALSE(m_app->StartComputers()) << "no account";
  m_app->CmdShowDashboard();
  ASSERT_NE(m_app->Dashboard(), nullptr);
  QPointer<QWidget> pOld = m_app->Dashboard()->GetWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pOld.data()));
  // A minimal window of its own, whose modal loop stands for any dialog open over the dashboard
  // when the sign-out arrives.
  CTavUINewHtmlDialog dlg;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(
      dlg.LoadFromHtml("<html><head><title>Busy</title></head><body>busy</body></html>", err, sErr))
      << S(sErr);
  bool bSignedOut = false;
  QTimer poll;
  // Signs out from inside the modal loop, because DoModal blocks the test's own course. The timer
  // stops first: the sign-out may run events itself, and a further timeout would start a second
  // one.
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (!dlg.IsWindowVisible()) return;
    poll.stop();
    m_answers = {6};
    m_app->CmdSignOut();
    bSignedOut = true;
  });
  poll.start(10);
  // A way out if the sign-out does not close the window: after 20 seconds the test is marked as
  // failed and the dialog ended, so DoModal returns instead of blocking the whole run.
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &bound, [&] {
    ADD_FAILURE() << "the modal window stayed";
    dlg.EndDialog(2);
  });
  bound.start(20000);
  // Returns once the sign-out has ended the window from within the timer's slot. The dashboard is
  // checked afterwards with a wait, as its rebuilding is left to later events.
  dlg.DoModal(m_app->Dashboard()->GetHandle());
  bound.stop();
  EXPECT_TRUE(bSignedOut);
  EXPECT_FALSE(dlg.IsWindowVisible());
  EXPECT_TRUE(m_app->ReviewRunning());
  EXPECT_TRUE(zemo::test::WaitFor(
      [&] {
        return pOld.isNull() && m_app->Dashboard() != nullptr &&
               m_app->Dashboard()->GetWindow() != nullptr &&
               m_app->Dashboard()->GetWindow()->isVisible();
      },
      5000))
      << "the dashboard is built again";
}

TEST_F(ShellModels, QuittingWithSomethingMountedNeedsTheUsersYes) {
  EXPECT_TRUE(m_app->CanQuit());
  EXPECT_TRUE(m_boxes.empty()) << "nothing mounted: nothing asked";
  AddServer("studio", eZmMsMounted);
  m_app->UpdateGUI();
  // Refused once and then accepted: the first CanQuit gets 7 and the second gets 6. Each call asks
  // anew, so a refusal is not remembered.
  m_answers = {7, 6};
  EXPECT_FALSE(m_app->CanQuit());
  EXPECT_TRUE(m_app->CanQuit());
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_EQ(m_boxes[0].first, "You have mounted servers. Close anyway?");
  EXPECT_EQ(m_boxes[0].second, 36u);
  // Marked as unmounted again, so the application does not find a mount to deal with when TearDown
  // shuts it down.
  g_ListedServers.begin()->second->m_mountPoints.begin()->second->m_mp_state.m_mount_status =
      eZmMsOnlineUnMounted;
}

// The laptop is listed but not mounted. The flag is cleared beforehand and must stay so, and the
// server must stay in the list: with nothing to unmount, the command has no effect that could be
// seen.
TEST_F(ShellModels, UnmountAllWithNothingMountedShowsNothingAndLeavesTheReviewAlone) {
  AddServer("laptop", eZmMsOnlineUnMounted);
  m_app->UpdateGUI();
  g_bAccelerateServerReview = false;
  m_app->UnmountAndRemoveAllWithProgress();
  EXPECT_FALSE(g_bAccelerateServerReview.load());
  EXPECT_EQ(g_ListedServers.size(), 1u);
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ShellModels, AMountThatDoesNotEndWithinFifteenSecondsFailsUnmountAll) {
  ZemoMountPoint& laptop = AddServer("laptop", eZmMsMounting);
  AddServer("studio", eZmMsOnlineUnMounted);
  m_app->UpdateGUI();
  // Static because the sleep hook below captures nothing and can reach nothing else. Statics keep
  // their values when a test is repeated in one process, hence the assignments after them.
  static std::atomic<int> s_nSleeps;
  static std::atomic<bool> s_bShot;
  s_nSleeps = 0;
  // Set by the polling timer once the window has been captured; the worker's third wait ends on
  // it.
  s_bShot = false;
  // The third wait holds the worker until the window has been looked at.
  CZemoApp::SetSleep([](int) {
    if (++s_nSleeps != 3) return;
    for (int i = 0; i < 20000 && !s_bShot; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  std::string sMessage;
  QImage shot;
  auto* pPoll = new QTimer;
  // Runs on the interface's thread while UnmountAndRemoveAllWithProgress is still busy. It does
  // nothing until the worker has reached its third wait, then finds the progress window by its
  // title and the message by any child whose "text" property begins with "Waiting".
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll] {
    if (s_nSleeps < 3) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w->windowTitle() != "Unmounting All") continue;
      for (QWidget* c : w->findChildren<QWidget*>()) {
        const QVariant text = c->property("text");
        // Shown once laid out wider than its first empty text.
        if (text.isValid() && text.toString().startsWith("Waiting") && c->isVisible() &&
            c->width() > 100)
          sMessage = text.toString().toStdString();
      }
      // The window is there but its message is not laid out yet: leave the timer running and look
      // again in 5 ms.
      if (sMessage.empty()) return;
      shot = w->grab().toImage();
      pPoll->stop();
      pPoll->deleteLater();
      // Set after the picture is taken, since it lets the worker go on and the window may then
      // close.
      s_bShot = true;
      return;
    }
  });
  pPoll->start(5);
  m_app->UnmountAndRemoveAllWithProgress();
  // The hook belongs to the class, not to this application object, so it would stay in force for
  // later tests.
  CZemoApp::SetSleep(nullptr);
  // One sleep follows the request to stop and one goes with each of the fifteen seconds: 1 + 15 =
  // 16.
  EXPECT_EQ(s_nSleeps, 16) << "one after the stop, then fifteen waits";
  EXPECT_TRUE(s_bShot.load()) << "the progress window showed while the worker waited";
  EXPECT_EQ(sMessage, "Waiting for some devices to finish mounting...");
  CheckShot(shot, "shell-unmount-all", s_bShot && !shot.isNull());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].first,
            "Some mount points are still in the process of mounting, could not wait for "
            "completion.");
  EXPECT_EQ(m_boxes[0].second, 16u);
  EXPECT_EQ(g_ListedServers.size(), 2u) << "the servers stay after a failure";
  TavTermErr stopErr;
  CStr sStop;
  // A mounter learns through this callback that it should give up. It still answers yes after the
  // failure, and its text names the function that asked.
  EXPECT_TRUE(laptop.m_pCallbacks->cbMustStop(stopErr, sStop)) << "the mount was told to stop";
  EXPECT_NE(S(sStop).find("UnmountAndRemoveAllFunc"), std::string::npos) << S(sStop);
  // Ends the simulated mount, so that shutting down in TearDown has no mounting left to wait for.
  laptop.m_mp_state.m_mount_status = eZmMsOnlineUnMounted;
}

// --- the explorer ------------------------------------------------------------------------

TEST_F(ShellModels, TheExplorerStartsAsItsOwnProcessAndAMissingOneIsReported) {
  ZmSetCompanionProgram("zemo-explorer", ZEMO_EXPLORER_EXE);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(
      CZemoApp::LaunchZemoExplorerWithParam(("/conn=" + m_profile.Path()).c_str(), err, sErr))
      << S(sErr);
  // The newest process is at the end of the list, so the last entry is the explorer just started.
  std::vector<int> pids = CZemoApp::StartedPrograms();
  ASSERT_FALSE(pids.empty());
  const pid_t pid = pids.back();
  // Its own command line once it runs: the program and the one parameter.
  std::string sCmd;
  EXPECT_TRUE(zemo::test::WaitFor(
      [&] {
        std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
        sCmd.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        return sCmd.find("zemo-explorer") != std::string::npos;
      },
      20000));
  EXPECT_NE(sCmd.find(std::string("/conn=") + m_profile.Path()), std::string::npos) << sCmd;
  kill(pid, SIGTERM);
  int st = 0;
  // Collects the ended child, which would otherwise stay behind as a zombie for the rest of the
  // run.
  waitpid(pid, &st, 0);

  // The command is still found in the table, so ProcessHtmlEvent returns true. That the program
  // cannot be started is told by a message box naming the path, with the same flags as the box of
  // the failed "Unmount All".
  ZmSetCompanionProgram("zemo-explorer", m_profile.File("no-such-explorer"));
  EXPECT_TRUE(m_app->ProcessHtmlEvent("CmdLaunchExplorer"));
  ZmSetCompanionProgram("zemo-explorer", "");
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].second, 16u);
  EXPECT_NE(m_boxes[0].first.find("no-such-explorer"), std::string::npos) << m_boxes[0].first;
}

}  // namespace
