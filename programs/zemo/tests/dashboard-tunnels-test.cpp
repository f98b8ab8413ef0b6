// The tunnel group dialog and the tunnels tab: the dialog's rows and its
// checks as a person fills them in; the tab's list of the account
// manager's sets (in name order, where each runs), add, edit and remove
// through the dialog, the store saved and exchanged with the mediator
// stand-in, and a change the mediator brings in shown at the next tick.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <fstream>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-tunnel-group-dlg.h"
#include "programs/zemo/dashboard/zm-tunnels-tab.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/qztp-product.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/mediator-standin-sync.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string Plain(const CStr& s) { return CDashboardListView::PlainText(s).GetRawString(); }

TavSocketClientTunnelInfo Tunnel(const char* pszComment, uint16_t nLocal, const char* pszHost,
                                 uint16_t nRemote, bool bOn = true) {
  TavSocketClientTunnelInfo t;
  t.m_sComment = pszComment;
  t.m_nLocalPort = nLocal;
  t.m_sRemoteHost = pszHost;
  t.m_nRemotePort = nRemote;
  t.m_bEnabled = bOn;
  return t;
}

TavSocketClientTunnelInfoSet Set(const char* pszKey, const char* pszName,
                                 std::initializer_list<TavSocketClientTunnelInfo> tunnels) {
  TavSocketClientTunnelInfoSet s;
  s.m_sName = pszKey;
  s.m_sDescription = pszName;
  for (TavSocketClientTunnelInfo t : tunnels) s.AddNewTunnel(t);
  return s;
}

// One row of the dialog filled in as a person types it.
void FillRow(CTavTunnelGroupDialog& dlg, int n, bool bOn, const char* pszName, int nLocal,
             const char* pszHost, int nRemote) {
  dlg.SetCheckBoxCheck(CTavTunnelGroupDialog::GetID("state", n), bOn);
  dlg.SetText(CTavTunnelGroupDialog::GetID("comment", n), pszName);
  dlg.SetNumericValue(CTavTunnelGroupDialog::GetID("lport", n), nLocal);
  dlg.SetText(CTavTunnelGroupDialog::GetID("host", n), pszHost);
  dlg.SetNumericValue(CTavTunnelGroupDialog::GetID("rport", n), nRemote);
}

// --- the dialog ------------------------------------------------------------------

TEST(TunnelGroupDialog, ANewGroupHasOneEmptyRowThatOkRefuses) {
  zemo::test::TestApp();
  CTavTunnelGroupDialog dlg{TavSocketClientTunnelInfoSet()};
  ASSERT_TRUE(dlg.IsLoaded());
  EXPECT_EQ(dlg.ShownRows(), std::vector<int>{0});
  bool bPass = true;
  dlg.HandleHtmlEvent("OnOk", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_STREQ(dlg.GetText("message").GetRawString(), "Incorrect host format")
      << "an empty host is neither localhost, an address nor a domain name";
}

TEST(TunnelGroupDialog, HostsAndPortsAreChecked) {
  zemo::test::TestApp();
  struct {
    const char* pszHost;
    int nLocal, nRemote;
    const char* pszMessage;  // null: accepted
    size_t nTunnels;
  } cases[] = {
      {"LocalHost", 8080, 80, nullptr, 1},  // a domain name in any case
      {"10.1.2.3", 8080, 80, nullptr, 1},   // an address
      {"::1", 8080, 80, nullptr, 1},        // an IPv6 address
      {"nas.example.org", 8080, 80, nullptr, 1},
      {"bad_host", 8080, 80, "Incorrect host format", 0},
      {"nas", 8080, 0, nullptr, 0},  // remote port 0: dropped without a word
      {"nas", 0, 80, nullptr, 0},    // local port 0 likewise
  };
  for (const auto& c : cases) {
    CTavTunnelGroupDialog dlg{TavSocketClientTunnelInfoSet()};
    FillRow(dlg, 0, true, "web", c.nLocal, c.pszHost, c.nRemote);
    const bool bOk = dlg.CheckSettings();
    EXPECT_EQ(bOk, c.pszMessage == nullptr) << c.pszHost;
    if (c.pszMessage != nullptr) {
      EXPECT_STREQ(dlg.GetText("message").GetRawString(), c.pszMessage) << c.pszHost;
    } else {
      EXPECT_EQ(dlg.Group().m_tunnels.GetCount(), c.nTunnels) << c.pszHost;
    }
  }
}

TEST(TunnelGroupDialog, TwoRowsOfOneLocalPortAreRefusedAtTheSecond) {
  zemo::test::TestApp();
  CTavTunnelGroupDialog dlg{TavSocketClientTunnelInfoSet()};
  bool bPass = true;
  dlg.HandleHtmlEvent("OnAddNewTunnel", nullptr, bPass);
  ASSERT_EQ(dlg.ShownRows(), (std::vector<int>{0, 1}));
  FillRow(dlg, 0, true, "web", 8080, "nas", 80);
  FillRow(dlg, 1, false, "admin", 8080, "nas", 8443);
  EXPECT_FALSE(dlg.CheckSettings());
  EXPECT_STREQ(dlg.GetText("message").GetRawString(), "Duplication local port");
  zemo::test::Settle();
  // the dialog's own OK command is refused the same way and stays open
  CTavUIEvent cmd;
  cmd.m_nCommandId = 1;
  bPass = true;
  dlg.HandleHtmlEvent("OnCmd", &cmd, bPass);
  EXPECT_FALSE(bPass);
  FillRow(dlg, 1, false, "admin", 8443, "nas", 8443);
  bPass = false;
  dlg.HandleHtmlEvent("OnCmd", &cmd, bPass);
  EXPECT_TRUE(bPass);
  const TavSocketClientTunnelInfoSet& g = dlg.Group();
  ASSERT_EQ(g.m_tunnels.GetCount(), 2u);
  const auto* p = g.m_tunnels.Lookup("p8443");
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->m_value.m_bEnabled);
  EXPECT_STREQ(p->m_value.m_sComment.GetRawString(), "admin");
  EXPECT_STREQ(p->m_value.m_sRemoteHost.GetRawString(), "nas");
  EXPECT_EQ(p->m_value.m_nRemotePort, 8443);
}

TEST(TunnelGroupDialog, EditingKeepsTheKeyAndOnlyTheShownFields) {
  zemo::test::TestApp();
  TavSocketClientTunnelInfoSet set = Set("", "Office", {Tunnel("mail", 1143, "mail.lan", 143)});
  set.m_tunnels.Lookup("p1143")->m_value.m_bSocks = true;
  set.m_tunnels.Lookup("p1143")->m_value.m_sInterface = "eth0";
  CTavTunnelGroupDialog first(set);
  EXPECT_STREQ(first.GetText("tunnel_name").GetRawString(), "Office");
  EXPECT_EQ(first.GetNumericValue("lport0"), 1143);
  EXPECT_STREQ(first.GetText("host0").GetRawString(), "mail.lan");
  ASSERT_TRUE(first.CheckSettings());
  const CStr sKey = first.Group().m_sName;
  EXPECT_EQ(sKey.GetLength(), 32) << "a new group gets a random key";
  const TavSocketClientTunnelInfo& t = first.Group().m_tunnels.Lookup("p1143")->m_value;
  EXPECT_FALSE(t.m_bSocks);
  EXPECT_TRUE(t.m_sInterface.IsEmpty());

  CTavTunnelGroupDialog second(first.Group());
  second.SetText("tunnel_name", "Office 2");
  ASSERT_TRUE(second.CheckSettings());
  EXPECT_STREQ(second.Group().m_sName.GetRawString(), sKey.GetRawString()) << "the key stays";
  EXPECT_STREQ(second.Group().m_sDescription.GetRawString(), "Office 2");
}

TEST(TunnelGroupDialog, RowNumbersAreNeverReused) {
  zemo::test::TestApp();
  CTavTunnelGroupDialog dlg(
      Set("K", "Two", {Tunnel("a", 1001, "h", 1), Tunnel("b", 1002, "h", 2)}));
  ASSERT_EQ(dlg.ShownRows(), (std::vector<int>{0, 1}));
  bool bPass = true;
  dlg.HandleHtmlEvent("OnDeleteTunnel0", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_EQ(dlg.ShownRows(), std::vector<int>{1});
  EXPECT_FALSE(dlg.DeleteTunnel("0")) << "gone already";
  EXPECT_FALSE(dlg.DeleteTunnel("x"));
  EXPECT_EQ(CTavTunnelGroupDialog::ConvertID("x"), -1);
  EXPECT_TRUE(CTavTunnelGroupDialog::GetID("lport", CStr("x")).IsEmpty());
  dlg.HandleHtmlEvent("OnAddNewTunnel", nullptr, bPass);
  EXPECT_EQ(dlg.ShownRows(), (std::vector<int>{1, 2}));
  FillRow(dlg, 2, true, "c", 1003, "h", 3);
  ASSERT_TRUE(dlg.CheckSettings());
  EXPECT_EQ(dlg.Group().m_tunnels.GetCount(), 2u);
  EXPECT_EQ(dlg.Group().m_tunnels.Lookup("p1001"), nullptr);
  EXPECT_NE(dlg.Group().m_tunnels.Lookup("p1003"), nullptr);
}

// As a person sees it: the dialog up with two rows, OK with a bad host
// keeps it open with the red line, Cancel ends it with 2.
TEST(TunnelGroupDialog, ShownModally) {
  zemo::test::TestApp();
  CTavTunnelGroupDialog dlg(
      Set("K", "Home NAS",
          {Tunnel("web", 8080, "nas.lan", 80), Tunnel("ssh", 2222, "nas.lan", 22, false)}));
  int nSteps = 0;
  QTimer::singleShot(0, [&] {
    zemo::test::WaitFor([&] { return dlg.IsWindowVisible(); });
    zemo::test::Settle();
    const QImage shot = dlg.GetWindow()->grab().toImage();
    zemo::test::CheckShot(shot, "dashboard-tunnel-group", !shot.isNull());
    EXPECT_GE(dlg.GetWindow()->width(), 480);
    EXPECT_GE(dlg.GetWindow()->height(), 320);
    dlg.SetText("host1", "no_such host");
    bool b = true;
    dlg.HandleHtmlEvent("OnOk", nullptr, b);
    nSteps++;
    zemo::test::Settle();
    EXPECT_TRUE(dlg.IsWindowVisible()) << "a refused OK keeps it open";
    const QImage err = dlg.GetWindow()->grab().toImage();
    zemo::test::CheckShot(err, "dashboard-tunnel-group-error", !err.isNull());
    dlg.HandleHtmlEvent("OnCancel", nullptr, b);
  });
  EXPECT_EQ(dlg.DoModal(0), 2);
  EXPECT_EQ(nSteps, 1);
  EXPECT_STREQ(dlg.GetText("message").GetRawString(), "Incorrect host format");
}

// --- the tab ------------------------------------------------------------------------

constexpr char kPassword[] = "anna-pw";

class TunnelsTab : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_sync.AddUser("anna", kPassword);
    zemo::test::AttachMediatorSyncRoutes(m_med, m_sync);
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_QzAcct_conn.SetPwd(kPassword);
    ASSERT_TRUE(g_zemo_acct_manager.LoadServerAccounts(m_dir.File("zemo-things.tic").c_str(), m_err,
                                                       m_sErr))
        << m_sErr.GetRawString();
    for (const char* psz : {"beta", "Alpha", "gamma"}) {
      TavSocketClientTunnelInfoSet s =
          Set("", psz, {Tunnel("web", 8080, "nas", 80), Tunnel("", 2222, "nas", 22)});
      ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet(CStr("key-") + psz, s, m_err, m_sErr));
    }
    ASSERT_TRUE(g_zemo_acct_manager.SaveAndSyncInWorker("test", m_err, m_sErr));
    ZmDashSetErrorHook([this](const CStr& sCaption, const CStr& sText) {
      m_alerts.push_back(std::string(sCaption.GetRawString()) + ": " + sText.GetRawString());
    });
  }
  void TearDown() override {
    CTunnelsTab::SetDialogHook(nullptr);
    ZmDashSetErrorHook(nullptr);
    CloseClientSideTunnel("qztps://mac2.anna.zemo", kQzTunnelSetQztp);
    CloseClientSideTunnel("sftp://files.example.org:2022", kQzTunnelSetSsh);
    g_ListedServers.clear();
    g_zemo_acct_manager.Empty();
    g_bZemoAccountSync_ON = false;
    g_bRequest_ZemoAccountSync = false;
    g_QzAcct_conn = QzAccountInfo();
    m_med.Stop();
    QzResetProductMediators();
    TavSetCryptProtectKeyFile(true, CStr());
  }
  CTunnelsTab* ShowTab(CZemoDashboardDlg& dash) {
    CStr sErr;
    EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dash.CreateAndShow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    const int n = dash.GetTabIndex("tunnels");
    EXPECT_EQ(n, 2) << "third among the tabs";
    auto* p = dynamic_cast<CTunnelsTab*>(dash.GetTab(n));
    dash.ShowTabWithIndex(n, true);
    return p;
  }
  std::vector<std::string> Names(CTunnelsTab* p) {
    std::vector<std::string> v;
    for (const auto& r : p->Rows()) v.push_back(Plain(r.cells[0]));
    return v;
  }
  bool RemoveEnabled(CZemoDashboardDlg& dash) {
    auto* p = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("tunnels_remove-tunnel"));
    return p != nullptr && p->IsEnabled();
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CMediatorStandin m_med;
  zemo::test::CMediatorSyncRoutes m_sync{m_med};
  std::vector<std::string> m_alerts;
  TavTermErr m_err;
  CStr m_sErr;
};

// Sets are listed by name without regard to case, each with its tunnels
// and where it runs: a computer by its name, an SSH server without a name
// by its host.
TEST_F(TunnelsTab, ListsTheSetsInNameOrderWithWhereTheyRun) {
  auto pComputer = std::make_unique<ZemoMountedServer>();
  pComputer->m_sName = "mac2.anna";
  pComputer->m_sUrl = "qztps://mac2.anna.zemo";
  pComputer->m_eKind = 0;
  pComputer->m_mountPoints[pComputer->m_sUrl.GetRawString()] = std::make_unique<ZemoMountPoint>();
  g_ListedServers[pComputer->m_sUrl.GetRawString()] = std::move(pComputer);
  auto pQztp = std::make_shared<TavClientSideTunnel>("qztps://mac2.anna.zemo", kQzTunnelSetQztp);
  pQztp->m_sTunnelSetKey = "key-beta";
  QzTunnelAdd(pQztp);
  ZemoStaticServer server;
  server.Key = "sftp://files.example.org:2022";
  server.Conn.m_sUrlA = server.Key;
  g_zemo_acct_manager.SetStaticServer(server);
  auto pSsh = std::make_shared<TavClientSideTunnel>(server.Key, kQzTunnelSetSsh);
  pSsh->m_sTunnelSetKey = "key-gamma";
  QzTunnelAdd(pSsh);

  CZemoDashboardDlg dash(nullptr);
  CTunnelsTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  EXPECT_EQ(Names(pTab), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  const auto& rows = pTab->Rows();
  // one switched-on tunnel a line, in the set's order
  EXPECT_NE(rows[0].cells[1].Find("2222 -&gt; nas:22<br>web: 8080 -&gt; nas:80"), -1)
      << rows[0].cells[1].GetRawString();
  EXPECT_EQ(Plain(rows[0].cells[1]), "2222 -> nas:22; web: 8080 -> nas:80") << "one line a row";
  EXPECT_EQ(Plain(rows[0].cells[2]), "Edit");
  EXPECT_EQ(Plain(rows[1].cells[2]), "Used in: mac2 Edit");
  EXPECT_EQ(Plain(rows[2].cells[2]), "Used in: files.example.org Edit");
  EXPECT_NE(rows[1].cells[2].Find("onclick=\"OnEdit\""), -1);
  zemo::test::Settle();
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, "dashboard-tunnels", !shot.isNull());
  dash.DestroyWindow();
}

// Add: the dialog (filled as a person does) gives the new set; the store
// is saved and sent to the mediator; the row comes at the next tick.
// Cancel changes nothing.
TEST_F(TunnelsTab, AddRunsTheDialogAndTheSetReachesTheMediator) {
  g_bZemoAccountSync_ON = true;
  CZemoDashboardDlg dash(nullptr);
  CTunnelsTab* pTab = ShowTab(dash);
  ASSERT_EQ(pTab->Rows().size(), 3u);
  CTunnelsTab::SetDialogHook([](CTavTunnelGroupDialog& dlg) {
    EXPECT_STREQ(dlg.GetText("tunnel_name").GetRawString(), "(enter)");
    return 2;
  });
  bool bPass = true;
  dash.HandleHtmlEvent("OnAddTunnel", nullptr, bPass);
  EXPECT_EQ(g_zemo_acct_manager.GetTunnelSetCount(), 3);
  EXPECT_TRUE(m_alerts.empty());

  CTunnelsTab::SetDialogHook([](CTavTunnelGroupDialog& dlg) {
    dlg.SetText("tunnel_name", "Delta");
    FillRow(dlg, 0, true, "db", 5433, "db.lan", 5432);
    bool b = true;
    dlg.HandleHtmlEvent("OnOk", nullptr, b);
    return dlg.Group().m_sName.IsEmpty() ? 2 : 1;
  });
  bPass = true;
  dash.HandleHtmlEvent("OnAddTunnel", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_TRUE(m_alerts.empty()) << m_alerts[0];
  EXPECT_EQ(g_zemo_acct_manager.GetTunnelSetCount(), 4);
  EXPECT_EQ(pTab->Rows().size(), 3u) << "shown at the next tick";
  dash.UpdateDashboardGUI();
  EXPECT_EQ(Names(pTab), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));
  // The save asked for an exchange; the mediator's copy holds the set.
  EXPECT_TRUE(g_bRequest_ZemoAccountSync);
  g_zemo_acct_manager.DoServerAccountSyncIfRequested(nullptr);
  EXPECT_EQ(m_med.Count("/sync-zemo-things"), 1);
  EXPECT_NE(m_sync.Things("anna").sTic.find("Delta"), std::string::npos);
  dash.DestroyWindow();
}

// Edit changes the stored set under its key; Remove takes the selected
// set at once, and is enabled only while a row is selected.
TEST_F(TunnelsTab, EditAndRemoveTheSelectedSet) {
  CZemoDashboardDlg dash(nullptr);
  CTunnelsTab* pTab = ShowTab(dash);
  pTab->SelectRow(1);  // beta
  dash.UpdateDashboardGUI();
  EXPECT_TRUE(RemoveEnabled(dash));
  // Shown again: the button starts disabled, whatever was selected.
  bool bPass = true;
  dash.HandleHtmlEvent("_OnSelectTab0", nullptr, bPass);
  dash.ShowTabWithIndex(dash.GetTabIndex("tunnels"), true);
  EXPECT_FALSE(RemoveEnabled(dash));

  pTab->SelectRow(1);
  CStr sSeenKey;
  CTunnelsTab::SetDialogHook([&](CTavTunnelGroupDialog& dlg) {
    sSeenKey = dlg.Group().m_sName;
    dlg.SetText("tunnel_name", "beta (office)");
    bool b = true;
    dlg.HandleHtmlEvent("OnOk", nullptr, b);
    return 1;
  });
  pTab->ListView()->ClickCell(1, 2);  // the row's Edit button
  EXPECT_STREQ(sSeenKey.GetRawString(), "key-beta");
  TavSocketClientTunnelInfoSet stored;
  ASSERT_TRUE(g_zemo_acct_manager.GetTunnelSetByKey("key-beta", stored, m_err, m_sErr));
  EXPECT_STREQ(stored.m_sDescription.GetRawString(), "beta (office)");
  EXPECT_EQ(stored.m_tunnels.GetCount(), 2u);
  dash.UpdateDashboardGUI();
  EXPECT_EQ(Names(pTab), (std::vector<std::string>{"Alpha", "beta (office)", "gamma"}));

  bPass = true;
  dash.HandleHtmlEvent("OnRemoveTunnel", nullptr, bPass);  // nothing selected after the rebuild
  EXPECT_EQ(g_zemo_acct_manager.GetTunnelSetCount(), 3);
  pTab->SelectRow(0);
  bPass = true;
  dash.HandleHtmlEvent("OnRemoveTunnel", nullptr, bPass);
  EXPECT_EQ(g_zemo_acct_manager.GetTunnelSetCount(), 2);
  EXPECT_EQ(Names(pTab), (std::vector<std::string>{"beta (office)", "gamma"})) << "at once";
  EXPECT_TRUE(m_alerts.empty());
  dash.DestroyWindow();
}

// A set the mediator's copy brings (another computer of the account
// added it) shows at the next tick; a store that cannot be saved says so
// in the Tunnels alert.
TEST_F(TunnelsTab, ChangesFromTheMediatorShowAndSaveFailuresAreTold) {
  CZemoDashboardDlg dash(nullptr);
  CTunnelsTab* pTab = ShowTab(dash);
  ASSERT_EQ(pTab->Rows().size(), 3u);
  {
    ZemoAccountManager other;
    TavSocketClientTunnelInfoSet s = Set("", "Remote", {Tunnel("vnc", 5901, "pc", 5900)});
    ASSERT_TRUE(other.AddNewTunnelSet("key-remote", s, m_err, m_sErr));
    CStr sTic;
    TavStrStream out(sTic);
    ASSERT_TRUE(out.Open(false, m_err, m_sErr) && other.PutTic(out, m_err, m_sErr));
    std::string sText = sTic.GetRawString();
    const size_t iGen = sText.find("g=0|");
    ASSERT_NE(iGen, std::string::npos);
    sText.replace(iGen, 4, "g=50|");
    m_sync.PutThings("anna", {sText, 50, "261201-090000"});
  }
  g_bZemoAccountSync_ON = true;
  g_zemo_acct_manager.RequestServerAccountSync();
  g_zemo_acct_manager.DoServerAccountSyncIfRequested(nullptr);
  ASSERT_EQ(g_zemo_acct_manager.GetTunnelSetCount(), 1);
  dash.UpdateDashboardGUI();
  EXPECT_EQ(Names(pTab), std::vector<std::string>{"Remote"});

  // A store whose file did not load refuses to save: the alert tells why.
  std::ofstream(m_dir.File("broken.tic")) << "not a things file";
  EXPECT_FALSE(
      g_zemo_acct_manager.LoadServerAccounts(m_dir.File("broken.tic").c_str(), m_err, m_sErr));
  TavSocketClientTunnelInfoSet s = Set("", "Extra", {});
  ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("key-extra", s, m_err, m_sErr));
  pTab->ForceRebuild();
  dash.UpdateDashboardGUI();
  pTab->SelectRow(0);
  bool bPass = true;
  dash.HandleHtmlEvent("OnRemoveTunnel", nullptr, bPass);
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_EQ(m_alerts[0].rfind("Tunnels: SaveServerAccounts: ", 0), 0u) << m_alerts[0];
  dash.DestroyWindow();
}

// Signed out: the error panel with its button in place of the list; a
// sign-in brings the list back at the next tick.
TEST_F(TunnelsTab, SignedOutShowsTheErrorPanel) {
  CZemoDashboardDlg dash(nullptr);
  CTunnelsTab* pTab = ShowTab(dash);
  ASSERT_EQ(pTab->Rows().size(), 3u);
  g_QzAcct_conn.UserId.Empty();
  dash.UpdateDashboardGUI();
  auto* pPanel = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("tunnels_error"));
  ASSERT_NE(pPanel, nullptr);
  EXPECT_TRUE(pPanel->IsVisible());
  EXPECT_NE(dash.GetText("tunnels_error_text").Find("Not signed in"), -1)
      << dash.GetText("tunnels_error_text").GetRawString();
  EXPECT_STREQ(dash.GetText("tunnels_error_fix").GetRawString(), "Sign In");
  zemo::test::Settle();
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, "dashboard-tunnels-signed-out", !shot.isNull());
  g_QzAcct_conn.UserId = "anna";
  dash.UpdateDashboardGUI();
  EXPECT_FALSE(pPanel->IsVisible());
  dash.DestroyWindow();
}

}  // namespace
