// The shared-with-me tab's own actions against the mediator stand-in:
// rename and leave run off the GUI thread (the stand-in holds the
// answer while the row shows "Renaming..."), a refusal puts the row back
// and names the old name, a mounted share is refused before anything is
// sent, and the share name rule of the rename prompt.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dashboard/zm-shared-by-me-tab.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"
#include "testsupport/reply-gate.h"

using CStr = TAV::CStringT<char>;

namespace {

using CLatch = zemo::test::CReplyGate;

// Strips the markup of a cell, so the tests compare what the user reads.
std::string Plain(const CStr& s) { return CDashboardListView::PlainText(s).GetRawString(); }

// Seen from the receiving side: bob owns the grant and anna, who is signed in, has it listed as
// the server "Plans". The tab is made without a dashboard window, so the tests call its actions
// directly and rebuild the rows with UpdateServerList() before they read them. Messages of both
// tab classes go to m_messages, because the rename here uses the prompt hook of CSharedByMeTab.
class SharedWithMeActions : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_shares.AddUser("anna", "anna-pw", "anna@example.org");
    m_shares.AddUser("bob", "bob-pw", "bob@example.org");
    zemo::test::AttachMediatorShareRoutes(m_med, m_shares);
    m_med.SetRoute("/update-shared", [this](zemo::test::CStandinRequest& r) {
      // The gate comes before the choice between refusing and serving, so refused updates are
      // counted in Entered() too. The rename test has to allow for that.
      m_update.Pass();
      if (m_bRefuse) {
        bool bAnswered = false;
        if (!m_med.Login(r, bAnswered)) return false;
        // Login has replied by itself in this case, and the 409 below must not follow as a second
        // answer.
        if (bAnswered) return true;
        return r.Refuse(409, "the share name is taken", 20);
      }
      return m_shares.Serve(r);
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    // The grant has to be made by its owner, so it is sent with an account object of bob's own.
    // The global account, which the tab works with, becomes anna's afterwards.
    QzAccountInfo bob;
    bob.UserId = "bob";
    bob.CompId = "bobpc";
    bob.SetPwd("bob-pw");
    QztpProduct product;
    QzSetupDefaultProduct(product);
    QmUserFolderGrant g;
    g.m_sFrCompIdA = "bobpc";
    g.m_sFrFolderA = "/home/bob/Plans";
    g.m_sToEmailA = "anna@example.org";
    g.m_sToServerA = "Plans";
    ASSERT_TRUE(TavQzAccountAddShared(product, bob, g, false, m_err, m_sErr))
        << m_sErr.GetRawString();
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_QzAcct_conn.SetPwd("anna-pw");
    g_ListedServers.clear();
    // Computed from the receiver's id and the grant's server name, both of which must match the
    // grant above. The result serves as the server's URL and as the key in both maps.
    m_sUrl = ZemoComputeFolderGrantMountPointUrl("anna", "Plans", product.m_sProductWordA);
    auto s = std::make_unique<ZemoMountedServer>();
    s->m_sName = "Plans";
    s->m_sUrl = m_sUrl;
    s->m_eKind = 2;
    s->m_bListed = true;
    s->m_eState = eZmMsOnlineUnMounted;
    s->m_sSharedByName = "bob@example.org";
    auto mp = std::make_unique<ZemoMountPoint>();
    mp->m_sName = "Plans";
    mp->m_mp_state.m_mount_status = eZmMsOnlineUnMounted;
    // Taken before the move, which hands over ownership but leaves the object where it is. The
    // pointer stays good until g_ListedServers is cleared in TearDown.
    m_pMp = mp.get();
    s->m_mountPoints[m_sUrl.GetRawString()] = std::move(mp);
    g_ListedServers[m_sUrl.GetRawString()] = std::move(s);
    CSharedWithMeTab::SetMessageHook(
        [this](const CStr& s) { m_messages.push_back(s.GetRawString()); });
    CSharedByMeTab::SetMessageHook(
        [this](const CStr& s) { m_messages.push_back(s.GetRawString()); });
    // No window is there to fill the list, so it is built by hand. One row is required before row
    // 0 can be selected, and both actions work on the selection.
    ASSERT_TRUE(m_tab.UpdateServerList());
    ASSERT_EQ(m_tab.Rows().size(), 1u);
    m_tab.SelectRow(0);
  }
  void TearDown() override {
    m_update.Release();
    CSharedWithMeTab::SetMessageHook(nullptr);
    CSharedWithMeTab::SetConfirmHook(nullptr);
    CSharedByMeTab::SetMessageHook(nullptr);
    CSharedByMeTab::SetPromptHook(nullptr);
    g_ListedServers.clear();
    g_QzAcct_conn.UserId.Empty();
    m_med.Stop();
    QzResetProductMediators();
  }
  // at(0) throws on an empty list, so a lost row fails the test and does not read past the end.
  // The status stands in cell 4 here, whereas the shared-by-me tab has it in cell 6.
  std::string Name() const { return Plain(m_tab.Rows().at(0).cells[0]); }
  std::string Status() const { return Plain(m_tab.Rows().at(0).cells[4]); }

  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CMediatorStandin m_med;
  zemo::test::CMediatorShareRoutes m_shares{m_med};
  CLatch m_update;
  std::atomic<bool> m_bRefuse{false};
  CStr m_sUrl;
  ZemoMountPoint* m_pMp = nullptr;
  std::vector<std::string> m_messages;
  CSharedWithMeTab m_tab{nullptr};
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(SharedWithMeActions, RenameRunsOffTheGuiThreadAndAFailurePutsTheNameBack) {
  // Refused at the mediator: the old name again and the message names it.
  m_bRefuse = true;
  CSharedByMeTab::SetPromptHook([](CStr& s) {
    s = "Other";
    return true;
  });
  m_tab.OnRename();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_tab.Outstanding() == 0; }, 20000));
  // The rows still show what the last build put there. They are built again before the name and
  // status are checked, here and in the held case below.
  ASSERT_TRUE(m_tab.UpdateServerList());
  EXPECT_EQ(Name(), "Plans");
  EXPECT_NE(Status(), "Renaming...");
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].rfind("Unable to rename Share \"Plans\":\n", 0), 0u) << m_messages[0];
  EXPECT_NE(m_messages[0].find("the share name is taken"), std::string::npos) << m_messages[0];

  // Held: the row is busy with the new name; then the mediator has it.
  m_bRefuse = false;
  CSharedByMeTab::SetPromptHook([](CStr& s) {
    s = "Plans-2027";
    return true;
  });
  m_update.Hold();
  // The refused rename has passed the gate already, so the count stands at 1 and the wait is for
  // 2. Waiting for a fixed 1 would succeed before the new request arrived.
  const int nBefore = m_update.Entered();
  m_tab.SelectRow(0);
  m_tab.OnRename();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_update.Entered() > nBefore; }, 20000));
  ASSERT_TRUE(m_tab.UpdateServerList());
  // The new name is shown while the request is still held, so the row runs ahead of the mediator.
  // That is why a refusal has to put "Plans" back, as the first half checks.
  EXPECT_EQ(Name(), "Plans-2027");
  EXPECT_EQ(Status(), "Renaming...");
  CDashboardServersTab::CSelectedServerInfo info;
  ASSERT_TRUE(m_tab.GetSelectedServerInfo(info));
  EXPECT_TRUE(info.bBusy);
  EXPECT_NE(m_tab.BuildContextMenuMarkup(info).Find("OnRename\" enabled=\"0\""), -1);
  m_update.Release();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_tab.Outstanding() == 0; }, 20000));
  // Still the one message from the refused attempt: a rename that succeeds says nothing.
  EXPECT_EQ(m_messages.size(), 1u);
  ASSERT_EQ(m_shares.Grants().size(), 1u);
  EXPECT_STREQ(m_shares.Grants()[0].m_sToServerA.GetRawString(), "Plans-2027");
}

TEST_F(SharedWithMeActions, AMountedShareIsRefusedBeforeAnythingIsSent) {
  // Changed in the live mount point, with no UpdateServerList() after it. The refusal thus has to
  // come from the current mount state and not from what the row showed when it was built.
  m_pMp->m_mp_state.m_mount_status = eZmMsMounted;
  CSharedByMeTab::SetPromptHook([](CStr&) {
    // ADD_FAILURE records the error and goes on. Returning false then cancels, so even a wrongly
    // shown prompt sends nothing.
    ADD_FAILURE() << "no prompt for a mounted share";
    return false;
  });
  m_tab.OnRename();
  CSharedWithMeTab::SetConfirmHook([](const CStr&) {
    ADD_FAILURE() << "no question for a mounted share";
    return false;
  });
  m_tab.OnRemoveAccessToSharedFolder();
  ASSERT_EQ(m_messages.size(), 2u);
  EXPECT_EQ(m_messages[0], "Share \"Plans\".\nPlease unmount it before rename.");
  EXPECT_EQ(m_messages[1], "Share \"Plans\". Please unmount before leaving it.");
  // Nothing was started by either action, so both refusals came before any request.
  EXPECT_EQ(m_tab.Outstanding(), 0);
}

TEST_F(SharedWithMeActions, LeaveAsksThenRemovesTheGrant) {
  CStr sAsked;
  CSharedWithMeTab::SetConfirmHook([&](const CStr& s) {
    sAsked = s;
    return true;
  });
  m_tab.OnRemoveAccessToSharedFolder();
  EXPECT_NE(sAsked.Find("From User: bob@example.org"), -1) << sAsked.GetRawString();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return m_tab.Outstanding() == 0; }, 20000));
  // The streamed part is evaluated only when the check fails, so m_messages[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(m_messages.empty()) << m_messages[0];
  EXPECT_TRUE(m_shares.Grants().empty());
}

TEST(ShareNames, TheRuleAndThePromptThatAsksAgain) {
  // The cases sit on both sides of each limit: 2 characters fail and 3 pass, 59 pass and 60 fail.
  // An empty name gets its own message although it is also shorter than 3, so that check has to
  // come first. An empty reason means the name is accepted.
  struct {
    std::string name;
    const char* why;
  } cases[] = {{"", "Share Name cannot be empty"},
               {"ab", "Share Name cannot be shorter than 3 characters"},
               {std::string(60, 'a'), "Share Name cannot be longer than 59 characters"},
               {"a b", "Share Name can contain A-Z, a-z, 0-9, - and _"},
               {"a.b", "Share Name can contain A-Z, a-z, 0-9, - and _"},
               {"ab_", ""},
               {std::string(59, 'z'), ""}};
  for (const auto& c : cases)
    EXPECT_STREQ(ZmShareNameError(c.name.c_str()).GetRawString(), c.why) << c.name;
  std::vector<std::string> shown, starts;
  std::vector<std::string> typed = {"ab", "good_name"};
  size_t n = 0;
  // Plays a user who types "ab" and then "good_name". The first is refused with one message and
  // the prompt comes again; the second ends the loop. What the field held at the start of each try
  // is kept in starts, which shows that the second try begins with "Plans" and not with the
  // refused "ab".
  CSharedByMeTab::SetPromptHook([&](CStr& s) {
    starts.push_back(s.GetRawString());
    s = typed[n++].c_str();
    return true;
  });
  CSharedByMeTab::SetMessageHook([&](const CStr& s) { shown.push_back(s.GetRawString()); });
  CStr sName = "Plans";
  EXPECT_TRUE(PromptForNewDashboardShareName(nullptr, sName));
  EXPECT_STREQ(sName.GetRawString(), "good_name");
  EXPECT_EQ(shown, std::vector<std::string>{"Share Name cannot be shorter than 3 characters"});
  EXPECT_EQ(starts, (std::vector<std::string>{"Plans", "Plans"})) << "each try from the old name";
  // No fixture cleans up after this test, and both hooks refer to its local variables, so they
  // must be gone before it returns.
  CSharedByMeTab::SetPromptHook(nullptr);
  CSharedByMeTab::SetMessageHook(nullptr);
}

}  // namespace
