// The Add button of Folders I Shared: the folder sharing dialog opens with
// no folder; the folder and recipient the user gives are shared at the
// mediator (the stand-in) and the list shows the new share; a cancelled
// dialog shares nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <string>

#include "accountui/setup/sharing-dlg.h"
#include "accountui/setup/tests/setup-test-support.h"
#include "filesys/qz-account-info.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin-shares.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

class SharedByMeAdd : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    // These credentials must match the ones put into g_QzAcct_conn below. Bob is also added to
    // m_accounts, because the share routes and the account routes each keep their own users.
    m_shares.AddUser("anna", "anna-pw", "anna@example.org");
    m_shares.AddUser("bob", "bob-pw", "bob@example.org");
    m_accounts.AddAccount("bob", "bob-pw", "bob@example.org", "Bob");
    zemo::test::AttachMediatorAccountRoutes(m_med, m_accounts);
    zemo::test::AttachMediatorShareRoutes(m_med, m_shares);
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.UserEmail = "anna@example.org";
    g_QzAcct_conn.CompId = "mac1";
    g_QzAcct_conn.SetPwd("anna-pw");
    m_sFolder = m_dir.File("Photos");
    mkdir(m_sFolder.c_str(), 0700);
    // This computer's file serving, as the daemon hands it back, and the
    // question to turn it on.
    {
      // The lock is held only for this copy; the readServer hook takes the same lock itself
      // whenever it is called.
      QzCritSecLock hold(g_server.Lock(), "test");
      m_oldSettings = g_server.Settings;
    }
    ZmAccountSetupHooks hooks;
    hooks.readServer = [this](TavTermErr&, CStr&) {
      QzCritSecLock hold(g_server.Lock(), "test");
      // The flag is the inverse of m_bServing: true gives m_bQztpFileLocalOnly = false. It is
      // written on each call, so a test that flips m_bServing affects the next lookup without
      // installing the hook again.
      g_server.Settings.m_bQztpFileLocalOnly = !m_bServing;
      return true;
    };
    hooks.msgBox = [this](QWidget*, const std::string& sText, unsigned) {
      m_questions.push_back(sText);
      return 7;  // No
    };
    ZmSetAccountSetupHooks(hooks);
  }
  void TearDown() override {
    // The installed hooks capture this fixture, so they are replaced before it goes away.
    ZmSetAccountSetupHooks(ZmAccountSetupHooks());
    {
      QzCritSecLock hold(g_server.Lock(), "test");
      g_server.Settings = m_oldSettings;
    }
    g_CheckEnableFileServing = nullptr;
    g_QzAcct_conn = QzAccountInfo();
    m_med.Stop();
    QzResetProductMediators();
  }
  CSharedByMeTab* Show(CZemoDashboardDlg& dash) {
    // EXPECT is used throughout because ASSERT needs a function returning void. The caller has to
    // check the result: it is null when the tab is missing or of another type, and then the wait
    // below runs its full 20 seconds.
    CStr sErr;
    EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dash.CreateAndShow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    const int n = dash.GetTabIndex("shared_by_me");
    dash.ShowTabWithIndex(n, true);
    auto* p = dynamic_cast<CSharedByMeTab*>(dash.GetTab(n));
    // Waits for the tab's first fetch, so that an empty Rows() afterwards means an empty list and
    // not one still loading.
    EXPECT_TRUE(zemo::test::WaitFor([&] { return p != nullptr && p->Outstanding() == 0; }, 20000));
    return p;
  }
  // Runs `fn` on the sharing dialog once it is up (polled on the GUI
  // thread from within its modal loop).
  void WhenDialogUp(std::function<void(CSharingDlg&)> fn) {
    // Call this before opening the dialog, since the opening call returns only once the dialog has
    // ended. Whatever fn captures by reference must live until then.
    auto* pPoll = new QTimer;
    QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, fn] {
      auto* pDlg = dynamic_cast<CSharingDlg*>(CTavUIDialog::GetModalDialog());
      if (pDlg == nullptr || !pDlg->IsWindowVisible()) return;
      // Stopped before fn runs, because fn may process events itself and must run only once. The
      // timer is deleted later since its own slot is still executing.
      pPoll->stop();
      pPoll->deleteLater();
      fn(*pDlg);
    });
    pPoll->start(5);
  }

  zemo::test::CTempDir m_dir;
  std::string m_sFolder;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CMediatorStandin m_med;
  zemo::test::CMediatorAccountRoutes m_accounts{"Zemo Mediator", "quorvane", "qz4vrnx"};
  // Takes m_med by reference at construction, so it has to stay declared after it.
  zemo::test::CMediatorShareRoutes m_shares{m_med};
  TavTermErr m_err;
  CStr m_sErr;
  bool m_bServing = true;
  std::vector<std::string> m_questions;
  QzServSettings m_oldSettings;
};

// Three passes on one dashboard, each building on the last: cancelled, refused with serving off,
// then shared. Grants go 0, 0, 1 and questions 0, 1, 1.
TEST_F(SharedByMeAdd, AddSharesTheChosenFolderAndListsIt) {
  CZemoDashboardDlg dash(nullptr);
  CSharedByMeTab* pTab = Show(dash);
  ASSERT_NE(pTab, nullptr);
  ASSERT_TRUE(pTab->Rows().empty());

  // Cancelled: nothing shared.
  bool bSeen = false;
  WhenDialogUp([&](CSharingDlg& dlg) {
    // Proves the callback ran; without it the checks inside could be skipped unnoticed.
    bSeen = true;
    EXPECT_TRUE(dlg.GetText("path_input").IsEmpty()) << "the user picks the folder";
    zemo::test::Click(dlg, "cancel_button");
  });
  // Starts as true so that the false expected afterwards can only come from the handler taking the
  // event.
  bool bPass = true;
  dash.HandleHtmlEvent("OnAddShare", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_TRUE(bSeen);
  EXPECT_TRUE(m_shares.Grants().empty());

  // File serving off and the user keeps it off: asked, the dialog stays
  // open, nothing shared.
  m_bServing = false;
  bSeen = false;
  WhenDialogUp([&](CSharingDlg& dlg) {
    zemo::test::Settle();
    zemo::test::Type(dlg, "path_input", m_sFolder);
    zemo::test::Type(dlg, "to_user_email", "bob@example.org");
    // The name is typed here, so this pass does not depend on the mediator's proposal as the last
    // one does.
    zemo::test::Type(dlg, "shared_folder_name_input", "photos");
    zemo::test::Click(dlg, "share_button");
    zemo::test::Settle();
    // Read before EndDialog, which is what lets the HandleHtmlEvent call below return.
    bSeen = dlg.IsWindowVisible();
    dlg.EndDialog(2);
  });
  bPass = true;
  dash.HandleHtmlEvent("OnAddShare", nullptr, bPass);
  EXPECT_TRUE(bSeen) << "the dialog stays while serving is off";
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_NE(m_questions[0].find("Turn on sharing from this computer?"), std::string::npos);
  EXPECT_TRUE(m_shares.Grants().empty());

  m_bServing = true;
  std::string sConfirm;
  WhenDialogUp([&](CSharingDlg& dlg) {
    zemo::test::Settle();
    zemo::test::Type(dlg, "path_input", m_sFolder);
    zemo::test::Type(dlg, "to_user_email", "bob@example.org");
    // No name is typed in this pass, so the share is made under the proposed one and must wait for
    // it.
    ASSERT_TRUE(zemo::test::WaitFor(
        [&] { return !dlg.GetText("shared_folder_name_input").IsEmpty(); }, 20000))
        << "the mediator's proposal";
    zemo::test::Settle();
    const QImage shot = dlg.GetWindow()->grab().toImage();
    zemo::test::CheckShot(shot, "dashboard-shared-by-me-add", !shot.isNull());
    // Set up before the click, because the confirmation box appears while the click is being
    // handled.
    zemo::test::AnswerBox(QMessageBox::Ok, &sConfirm);
    zemo::test::Click(dlg, "share_button");
    zemo::test::Settle();
    // A closed dialog is the success case. Otherwise the checks below show which field was
    // refused, and the dialog is ended so the test can go on.
    if (!dlg.IsWindowVisible()) return;
    // Refused: the dialog stays with the refused field marked.
    for (const char* pszLine : {"empty_path_error_text", "invalid_path_error_text",
                                "email_error_text", "shared_folder_name_error_text"})
      EXPECT_FALSE(zemo::test::Shown(dlg, pszLine)) << pszLine;
    ADD_FAILURE() << "the dialog did not end";
    dlg.EndDialog(2);
  });
  bPass = true;
  dash.HandleHtmlEvent("OnAddShare", nullptr, bPass);
  ASSERT_EQ(m_shares.Grants().size(), 1u) << sConfirm;
  EXPECT_EQ(m_questions.size(), 1u) << "serving on: nothing asked";
  EXPECT_TRUE(zemo::test::WaitFor(
      [&] { return pTab->Outstanding() == 0 && pTab->Rows().size() == 1; }, 20000))
      << "the list is fetched again";
  dash.DestroyWindow();
}

// A share request for a folder (what a file manager's "Share via Zemo"
// relays): the dashboard shows at once and then, from the event loop, runs
// the unified sharing dialog for that folder over the shared-by-me tab;
// the share made there is listed. A request that comes while the dialog
// runs is taken after it.
TEST_F(SharedByMeAdd, APendingPathIsSharedThroughTheUnifiedDialog) {
  CZemoDashboardDlg dash(nullptr);
  CStr sErr;
  ASSERT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
  // Set before the window is shown. Show() is not used here because its waits would run the event
  // loop, and the dialog with it, before the checks after CreateAndShow.
  dash.SetPendingSharePath(m_sFolder);
  // Cleared so that the true expected at the end must have been set during this test.
  g_bAccelerateServerReview = false;
  int nDialogs = 0;
  std::string sFolderShown, sSecond, sConfirm;
  bool bOnTab = false;
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll] {
    auto* pDlg = dynamic_cast<CUnifiedSharingDlg*>(CTavUIDialog::GetModalDialog());
    if (pDlg == nullptr || !pDlg->IsWindowVisible()) return;
    CUnifiedSharingDlg& dlg = *pDlg;
    // The timer keeps running to catch both dialogs, and the count tells them apart: 1 makes the
    // share, 2 is only read and cancelled. The first dialog must be gone when its callback
    // returns, or the next tick would count it as the second.
    if (++nDialogs == 2) {
      pPoll->stop();
      pPoll->deleteLater();
      sSecond = dlg.GetText("folder_text").GetRawString();
      zemo::test::Click(dlg, "cancel_button");
      return;
    }
    zemo::test::Settle();
    sFolderShown = dlg.GetText("folder_text").GetRawString();
    bOnTab = dash.GetCurrentTab() == dash.GetTabIndex("shared_by_me");
    // A second request meanwhile waits for this dialog.
    dash.SetPendingSharePath("/tmp");
    // Called from inside the first dialog's loop; it has to return without opening anything and
    // leave "/tmp" pending.
    dash.AddShare();
    EXPECT_EQ(CTavUIDialog::GetModalDialog(), &dlg) << "no second dialog over the first";
    zemo::test::Type(dlg, "to_user_email", "bob@example.org");
    ASSERT_TRUE(zemo::test::WaitFor(
        [&] { return !dlg.GetText("shared_folder_name_input").IsEmpty(); }, 20000))
        << "the mediator's proposal";
    zemo::test::Settle();
    const QImage shot = dlg.GetWindow()->grab().toImage();
    zemo::test::CheckShot(shot, "dashboard-add-share", !shot.isNull());
    zemo::test::AnswerBox(QMessageBox::Ok, &sConfirm);
    zemo::test::Click(dlg, "share_button");
  });
  pPoll->start(5);
  ASSERT_TRUE(dash.CreateAndShow());
  EXPECT_EQ(nDialogs, 0) << "the dialog does not run inside CreateAndShow";
  EXPECT_EQ(dash.PendingSharePath(), m_sFolder);
  // The count reaches 2 before sSecond is filled, but both happen in one callback run from this
  // wait's event loop, so both are done when it returns.
  ASSERT_TRUE(zemo::test::WaitFor([&] { return nDialogs == 2; }, 30000));
  EXPECT_EQ(sFolderShown, m_sFolder);
  EXPECT_TRUE(bOnTab);
  EXPECT_EQ(sSecond, "/tmp") << "the second request after the first";
  ASSERT_EQ(m_shares.Grants().size(), 1u) << sConfirm;
  // rfind with position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(sConfirm.rfind("You have shared", 0), 0u) << sConfirm;
  EXPECT_STREQ(m_shares.Grants()[0].m_sFrFolderA.GetRawString(), m_sFolder.c_str());
  // Empty only after both requests were taken, the cancelled one included.
  EXPECT_TRUE(dash.PendingSharePath().empty());
  EXPECT_TRUE(g_bAccelerateServerReview);
  auto* pTab = dynamic_cast<CSharedByMeTab*>(dash.GetTab(dash.GetTabIndex("shared_by_me")));
  ASSERT_NE(pTab, nullptr);
  EXPECT_TRUE(zemo::test::WaitFor(
      [&] { return pTab->Outstanding() == 0 && pTab->Rows().size() == 1; }, 20000))
      << "the list is fetched again";
  dash.DestroyWindow();
}

}  // namespace
