// The shared-by-me tab against the mediator stand-in: the grants listed,
// a rename and a read-only toggle running off the GUI thread (the
// stand-in holds the answer: the row is busy, its buttons and menu
// disabled, and the window answers), their success and failure, the
// removal, and a rename to the same name that sends nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "testsupport/child-process.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"
#include "testsupport/reply-gate.h"

using CStr = TAV::CStringT<char>;

namespace {

// Shots of a run under QT_SCALE_FACTOR carry "-qt-scale".
std::string Sfx(const char* psz) {
  // Only the variable's presence counts, not its value. In the child run "dashboard-shared-by-me"
  // becomes "dashboard-shared-by-me-qt-scale", so the shots of the two runs do not share a name.
  return std::string(psz) + (qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? "-qt-scale" : "");
}

using CHold = zemo::test::CReplyGate;

// Cells hold markup, so comparisons of visible text go through this. Checks for an onclick or the
// "offline_device" style must read the raw cell instead, since those are not part of the text.
std::string Plain(const CStr& s) { return CDashboardListView::PlainText(s).GetRawString(); }

class SharedByMeTab : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_shares.AddUser("anna", "anna-pw", "anna@example.org");
    m_shares.AddUser("bob", "bob-pw", "bob@example.org");
    zemo::test::AttachMediatorShareRoutes(m_med, m_shares);
    // Set after the stock share routes, so that this handler answers "/update-shared". A request
    // goes through the gate before anything else: a test can hold the answer there, and Entered()
    // counts the updates that really arrived.
    m_med.SetRoute("/update-shared", [this](zemo::test::CStandinRequest& r) {
      m_update.Pass();
      if (m_bRefuseUpdate) {
        bool bAnswered = false;
        // The refusal is meant for a user who is logged in. When Login has already sent an answer,
        // the handler returns true at once, as a Refuse after it would be a second reply to the
        // same request.
        if (!m_med.Login(r, bAnswered)) return false;
        if (bAnswered) return true;
        return r.Refuse(409, "the share name is taken", 20);
      }
      return m_shares.Serve(r);
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    // The options file lies in the temp directory, so the save a few lines down writes there and
    // not to the user's own options.
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    ZemoClientOptions opts = ZmClientOptions();
    opts.m_shell.m_bShowDeadDevices = true;
    ASSERT_TRUE(ZmSaveClientOptions(opts, "test", m_err, m_sErr));
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_QzAcct_conn.SetPwd("anna-pw");
    g_ListedServers.clear();
    auto s = std::make_unique<ZemoMountedServer>();
    s->m_sName = "mac2";
    s->m_sUrl = "qztps://mac2.anna.zemo";
    s->m_bListed = true;
    s->m_eState = eZmMsOnlineUnMounted;
    auto mp = std::make_unique<ZemoMountPoint>();
    mp->m_sName = "mac2";
    mp->m_mp_state.m_mount_status = eZmMsOnlineUnMounted;
    s->m_mountPoints[s->m_sUrl.GetRawString()] = std::move(mp);
    // The key is read from s before the assignment empties it: std::move is a mere cast, and the
    // move happens inside the assignment. The mount point has to be attached earlier, while s
    // still owns the server.
    g_ListedServers[s->m_sUrl.GetRawString()] = std::move(s);
    QztpProduct product;
    QzSetupDefaultProduct(product);
    QmUserFolderGrant g;
    g.m_sFrCompIdA = "mac2";
    g.m_sFrFolderA = "/home/anna/Photos";
    g.m_sToEmailA = "bob@example.org";
    g.m_sToServerA = "Photos";
    // The grant is sent as g_QzAcct_conn, so the account must be filled in above. Its device id
    // "mac2" is the name of the server listed before, and the first test expects that name in cell
    // 2.
    ASSERT_TRUE(TavQzAccountAddShared(product, g_QzAcct_conn, g, false, m_err, m_sErr))
        << m_sErr.GetRawString();
    CSharedByMeTab::SetMessageHook(
        [this](const CStr& s) { m_messages.push_back(s.GetRawString()); });
  }
  void TearDown() override {
    m_update.Release();
    // The hooks are static and outlive the fixture, while the lambdas in them capture it or a
    // test's locals. One left set would be called with dangling references in a later test.
    CSharedByMeTab::SetMessageHook(nullptr);
    CSharedByMeTab::SetPromptHook(nullptr);
    CSharedByMeTab::SetConfirmHook(nullptr);
    g_ListedServers.clear();
    g_QzAcct_conn.UserId.Empty();
    m_med.Stop();
    QzResetProductMediators();
  }
  // Opens the dashboard on this tab and returns once the list is loaded, with row 0 selected,
  // because the rename, toggle and remove events name no row and act on the selection.
  CSharedByMeTab* Show(CZemoDashboardDlg& dash) {
    CStr sErr;
    EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dash.CreateAndShow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    const int n = dash.GetTabIndex("shared_by_me");
    dash.ShowTabWithIndex(n, true);
    auto* p = dynamic_cast<CSharedByMeTab*>(dash.GetTab(n));
    // Both conditions are needed: Outstanding() can be 0 before the fetch has begun, and the row
    // tells that its answer has been shown.
    EXPECT_TRUE(
        zemo::test::WaitFor([&] { return p->Outstanding() == 0 && p->Rows().size() == 1; }, 20000));
    p->SelectRow(0);
    return p;
  }
  // A missing button also reads as disabled. The rename test therefore expects true before it
  // expects false, which proves that the id exists.
  bool RemoveEnabled(CZemoDashboardDlg& dash) {
    auto* p = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("shared_by_me_remove_button"));
    return p != nullptr && p->IsEnabled();
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CMediatorStandin m_med;
  zemo::test::CMediatorShareRoutes m_shares{m_med};
  CHold m_update;
  std::atomic<bool> m_bRefuseUpdate{false};
  std::vector<std::string> m_messages;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(SharedByMeTab, ARenameRunsOffTheGuiThreadWithTheRowBusy) {
  CZemoDashboardDlg dash(nullptr);
  CSharedByMeTab* pTab = Show(dash);
  ASSERT_EQ(pTab->Rows().size(), 1u);
  // This reference is used before the first rename and not after it. Later checks call Rows()
  // again, since an update may rebuild the rows.
  const auto& cells = pTab->Rows()[0].cells;
  EXPECT_EQ(Plain(cells[0]), "bob@example.org");
  EXPECT_EQ(Plain(cells[1]), "Photos");
  EXPECT_EQ(Plain(cells[2]), "mac2");
  EXPECT_EQ(Plain(cells[4]), "No");
  EXPECT_NE(cells[5].Find("OnSharedByMeTab_Mount"), -1);
  pTab->EnableControls();
  EXPECT_TRUE(RemoveEnabled(dash));

  // The same name: nothing sent.
  CSharedByMeTab::SetPromptHook([](CStr&) { return true; });
  bool bPass = true;
  pTab->HandleHtmlEvent("OnRename", nullptr, bPass);
  // Entered() alone would prove little, as a request could still be on its way. No outstanding
  // work together with no arrival shows that the unchanged "Photos" started nothing.
  EXPECT_EQ(pTab->Outstanding(), 0);
  EXPECT_EQ(m_update.Entered(), 0);

  CSharedByMeTab::SetPromptHook([](CStr& s) {
    s = "Holiday";
    return true;
  });
  // The gate is closed before the event; otherwise the answer could come back before the busy row
  // is looked at.
  m_update.Hold();
  pTab->HandleHtmlEvent("OnRename", nullptr, bPass);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_update.Entered() == 1; }, 20000));
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[6]), "Renaming...");
  EXPECT_NE(pTab->Rows()[0].cells[1].Find("offline_device"), -1) << "greyed while busy";
  EXPECT_EQ(pTab->Rows()[0].cells[5].Find("onclick"), -1) << "no Mount or Explore while busy";
  EXPECT_FALSE(RemoveEnabled(dash));
  QmUserFolderGrant g;
  ASSERT_TRUE(pTab->GetSelectedGrant(g));
  EXPECT_EQ(pTab->BuildContextMenuMarkup(g).Find("enabled=\"1\""), -1) << "every item disabled";
  bool bFired = false;
  // A zero timer fires when the event loop gets to run, so it shows the window working while the
  // mediator still owes its answer.
  QTimer::singleShot(0, [&] { bFired = true; });
  EXPECT_TRUE(zemo::test::WaitFor([&] { return bFired; })) << "the window's events run";
  zemo::test::Settle();
  const QImage busy = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(busy, Sfx("dashboard-shared-by-me-renaming").c_str(), !busy.isNull());

  m_update.Release();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000));
  // Had the rename blocked the GUI thread, nobody could have released the gate and it would have
  // had to give up by itself, which TimedOut() reports.
  EXPECT_FALSE(m_update.TimedOut()) << "the window waited for the mediator";
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[1]), "Holiday");
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[6]), "");
  EXPECT_TRUE(RemoveEnabled(dash));
  ASSERT_EQ(m_shares.Grants().size(), 1u);
  EXPECT_STREQ(m_shares.Grants()[0].m_sToServerA.GetRawString(), "Holiday");
  EXPECT_TRUE(m_messages.empty());
  zemo::test::Settle();
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, Sfx("dashboard-shared-by-me").c_str(), !shot.isNull());
  dash.DestroyWindow();
}

TEST_F(SharedByMeTab, ReadOnlyToggleAndAFailedRename) {
  CZemoDashboardDlg dash(nullptr);
  CSharedByMeTab* pTab = Show(dash);
  m_update.Hold();
  bool bPass = true;
  pTab->HandleHtmlEvent("OnToggleReadOnly", nullptr, bPass);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_update.Entered() == 1; }, 20000));
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[6]), "Toggling Read-Only flag...");
  pTab->HandleHtmlEvent("OnToggleReadOnly", nullptr, bPass);  // busy: refused
  // Still one piece of work: the second toggle was not queued behind the first. Had it been, the
  // flag would have flipped twice and ended at "No" again.
  EXPECT_EQ(pTab->Outstanding(), 1);
  m_update.Release();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000));
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[4]), "Yes") << "without a refetch";
  EXPECT_TRUE(m_shares.Grants().at(0).m_bReadOnly);
  EXPECT_STREQ(m_shares.Grants().at(0).m_sToServerA.GetRawString(), "Photos");

  // Set once the toggle is complete, so that the refusal meets the rename alone. The gate is open
  // by now and the 409 comes without a wait.
  m_bRefuseUpdate = true;
  CSharedByMeTab::SetPromptHook([](CStr& s) {
    s = "Taken";
    return true;
  });
  pTab->SelectRow(0);
  pTab->HandleHtmlEvent("OnRename", nullptr, bPass);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000));
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[1]), "Photos") << "the old name again";
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[6]), "");
  ASSERT_EQ(m_messages.size(), 1u);
  // rfind with position 0 can match at the very start only, so a result of 0 means the message
  // begins with this text.
  EXPECT_EQ(m_messages[0].rfind("Unable to rename Share \"Photos\":\n", 0), 0u) << m_messages[0];
  EXPECT_NE(m_messages[0].find("the share name is taken"), std::string::npos);
  dash.DestroyWindow();
}

TEST_F(SharedByMeTab, RemoveAsksThenRemoves) {
  CZemoDashboardDlg dash(nullptr);
  CSharedByMeTab* pTab = Show(dash);
  CStr sAsked;
  CSharedByMeTab::SetConfirmHook([&](const CStr& s) {
    sAsked = s;
    return true;
  });
  bool bPass = true;
  pTab->HandleHtmlEvent("OnRemoveShare", nullptr, bPass);
  EXPECT_NE(sAsked.Find("From folder: /home/anna/Photos"), -1) << sAsked.GetRawString();
  ASSERT_TRUE(
      zemo::test::WaitFor([&] { return pTab->Outstanding() == 0 && pTab->Rows().empty(); }, 20000));
  EXPECT_TRUE(m_shares.Grants().empty());
  dash.DestroyWindow();
}

// The window once more in a child under QT_SCALE_FACTOR=2 (its shots end
// in "-qt-scale").
TEST(SharedByMeAtScale, TheTabAtScaleFactorTwo) {
  // The child's filter leaves this test out already. The skip matters when the whole program is
  // run with the variable set, where it would start a further child for nothing.
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  // Qt takes the scale factor from the environment when the application starts, so it cannot be
  // changed in this process. "/proc/self/exe" runs this same test program again.
  ASSERT_TRUE(child.Start(
      {"/proc/self/exe", "--gtest_filter=SharedByMeTab.ARenameRunsOffTheGuiThreadWithTheRowBusy"},
      {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  EXPECT_EQ(child.Out().find("FAILED"), std::string::npos) << child.Out();
}

}  // namespace
