// The remote sessions of the My Computers tab: the row's buttons open the
// tunnel off the GUI thread (the window goes on answering and shows its
// progress), a failure is told, the menu's remote entries follow the
// computer's services, and the outside programs that are missing are
// named.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <mutex>

#include "filesys/qz-account-info.h"
#include "filesys/qz-file-sys-lib.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

void AddComputer(const char* pszName, bool bOnline, int nRdp, int nVnc, bool bThis = false) {
  auto s = std::make_unique<ZemoMountedServer>();
  s->m_sName = pszName;
  s->m_sUrl = CStr("qztps://") + pszName + ".anna.zemo";
  s->m_eKind = 0;
  s->m_bListed = true;
  s->m_bThisComputer = bThis;
  s->m_eState = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
  if (!bOnline) s->m_tOfflineSince = CTime(static_cast<int64_t>(time(nullptr)) - 3600);
  s->m_servicePorts[0] = nRdp;
  s->m_servicePorts[1] = nVnc;
  auto mp = std::make_unique<ZemoMountPoint>();
  mp->m_sName = pszName;
  mp->m_bThisComputer = bThis;
  mp->m_mp_state.m_mount_status = bOnline ? eZmMsOnlineUnMounted : eZmMsOffline;
  s->m_mountPoints[s->m_sUrl.GetRawString()] = std::move(mp);
  g_ListedServers[s->m_sUrl.GetRawString()] = std::move(s);
}

class MyComputersRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), err, sErr));
    ZemoClientOptions opts = ZmClientOptions();
    opts.m_shell.m_bShowDeadDevices = true;  // the offline computer listed
    ASSERT_TRUE(ZmSaveClientOptions(opts, "test", err, sErr));
    // The remote options files of this test's own.
    m_sSavedProfile = g_QzFs_sProfileFolder;
    g_QzFs_sProfileFolder = m_dir.Path().c_str();
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_ListedServers.clear();
    AddComputer("mac1", true, 3389, 5900, true);
    AddComputer("mac2", true, 3389, 5900);
    AddComputer("pc3", true, 0, 5900);
    AddComputer("old4", false, 3389, 5900);
    ZmDashSetErrorHook([this](const CStr& sCaption, const CStr& sText) {
      m_alerts.push_back(std::string(sCaption.GetRawString()) + ": " + sText.GetRawString());
    });
  }
  void TearDown() override {
    CMyComputersTab::SetConnectHook(nullptr);
    CMyComputersTab::SetChooseAccountHook(nullptr);
    ZmDashSetErrorHook(nullptr);
    g_ListedServers.clear();
    g_QzAcct_conn = QzAccountInfo();
    g_QzFs_sProfileFolder = m_sSavedProfile;
  }
  CMyComputersTab* ShowTab(CZemoDashboardDlg& dash) {
    CStr sErr;
    EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dash.CreateAndShow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    auto* p = dynamic_cast<CMyComputersTab*>(dash.GetTab(dash.GetTabIndex("devices")));
    EXPECT_NE(p, nullptr);
    if (p != nullptr) p->UpdateServerList();
    return p;
  }
  int RowOf(CMyComputersTab* p, const char* pszName) {
    return p->FindRow(CStr("qztps://") + pszName + ".anna.zemo");
  }

  zemo::test::CTempDir m_dir;
  std::vector<std::string> m_alerts;
  CStr m_sSavedProfile;
};

// The VNC button of a row: the tunnel opens on a worker while the window
// answers and says "Connecting..."; its failure comes back in an error
// box.
TEST_F(MyComputersRemote, TheButtonConnectsOffTheGuiThreadAndTellsAFailure) {
  std::mutex m;
  std::condition_variable cv;
  bool bEntered = false, bRelease = false;
  int nType = 0;
  std::string sUrl;
  CMyComputersTab::SetConnectHook(
      [&](int n, const QztpConnInfo& ci, const CStr&, TavTermErr& err, CStr& sErr) {
        std::unique_lock<std::mutex> g(m);
        nType = n;
        sUrl = ci.m_sUrlA.GetRawString();
        bEntered = true;
        cv.notify_all();
        cv.wait_for(g, std::chrono::seconds(60), [&] { return bRelease; });
        err = TavTErr_Failure;
        sErr = "VNC is not enabled on server side";
        return false;
      });
  std::string sAskedOf;
  CMyComputersTab::SetChooseAccountHook([&](const QztpConnInfo& ci, const CStr&, bool bAll,
                                            CStr& sChosen, TavTermErr&, CStr&) {
    sAskedOf = std::string(ci.m_sUrlA.GetRawString()) + (bAll ? " all" : " stored");
    sChosen = "ann";
    return 1;
  });
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  const int nRow = RowOf(pTab, "mac2");
  ASSERT_GE(nRow, 0);
  EXPECT_NE(pTab->Rows()[static_cast<size_t>(nRow)].cells[2].Find("OnMyComputers_VNC"), -1);
  pTab->SelectRow(nRow);
  bool bPass = true;
  dash.HandleHtmlEvent("OnMyComputers_VNC", nullptr, bPass);
  EXPECT_FALSE(bPass);
  {
    std::unique_lock<std::mutex> g(m);
    ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] { return bEntered; }));
  }
  EXPECT_EQ(pTab->Outstanding(), 1);
  bool bFired = false;
  QTimer::singleShot(0, [&] { bFired = true; });
  EXPECT_TRUE(zemo::test::WaitFor([&] { return bFired; })) << "the window's events run";
  auto* pProgress = dynamic_cast<CTavUIElementBase*>(dash.GetElementById("devices_progress"));
  ASSERT_NE(pProgress, nullptr);
  EXPECT_TRUE(pProgress->IsVisible());
  zemo::test::Settle();
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, "dashboard-my-computers-connecting", !shot.isNull());
  EXPECT_TRUE(m_alerts.empty());
  {
    std::lock_guard<std::mutex> g(m);
    bRelease = true;
  }
  cv.notify_all();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000));
  EXPECT_EQ(nType, 2);
  EXPECT_EQ(sUrl, "qztps://mac2.anna.zemo");
  EXPECT_EQ(sAskedOf, "qztps://mac2.anna.zemo all") << "the remote account is asked first";
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_EQ(m_alerts[0], "ZEMO Error: VNC is not enabled on server side");
  EXPECT_FALSE(pProgress->IsVisible()) << "no progress once answered";
  dash.DestroyWindow();
}

// Without a chooser of its own the tab asks for the remote account in the
// account dialog; closing it connects nothing and says nothing.
TEST_F(MyComputersRemote, VncAsksTheRemoteAccountInTheDialogAndItsCloseConnectsNothing) {
  bool bConnected = false;
  CMyComputersTab::SetConnectHook([&](int, const QztpConnInfo&, const CStr&, TavTermErr&, CStr&) {
    bConnected = true;
    return true;
  });
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  const int nRow = RowOf(pTab, "mac2");
  ASSERT_GE(nRow, 0);
  pTab->SelectRow(nRow);
  QString sTitle;
  QImage shot;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal == nullptr || pModal == dash.GetWindow() || !pModal->isVisible()) return;
    poll.stop();
    sTitle = pModal->windowTitle();
    shot = pModal->grab().toImage();
    pModal->close();
  });
  poll.start(5);
  EXPECT_FALSE(pTab->DoRemoteDesktopConnect(2));
  poll.stop();
  EXPECT_FALSE(sTitle.isEmpty()) << "the account dialog showed";
  zemo::test::CheckShot(shot, "dashboard-my-computers-vnc-account", !shot.isNull());
  EXPECT_FALSE(bConnected);
  EXPECT_EQ(pTab->Outstanding(), 0);
  EXPECT_TRUE(m_alerts.empty()) << (m_alerts.empty() ? "" : m_alerts[0]);
  dash.DestroyWindow();
}

// Remote desktop and VNC in the menu follow the computer: online with the
// service's port, and not this computer.
TEST_F(MyComputersRemote, TheMenuOffersTheSessionsTheComputerHas) {
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  struct {
    const char* pszName;
    bool bRdp, bVnc;
  } cases[] = {
      {"mac2", true, true}, {"pc3", false, true}, {"mac1", false, false}, {"old4", false, false}};
  for (const auto& c : cases) {
    pTab->SelectRow(RowOf(pTab, c.pszName));
    CDashboardServersTab::CSelectedServerInfo info;
    ASSERT_TRUE(pTab->GetSelectedServerInfo(info)) << c.pszName;
    const CStr s = pTab->BuildContextMenuMarkup(info);
    EXPECT_NE(s.Find(CStr("OnRDCConnection\" enabled=\"") + (c.bRdp ? "1" : "0")), -1)
        << c.pszName << ": " << s.GetRawString();
    EXPECT_NE(s.Find(CStr("OnVNCConnection\" enabled=\"") + (c.bVnc ? "1" : "0")), -1) << c.pszName;
    EXPECT_NE(s.Find(CStr("OnShowVNCOptions\" enabled=\"") + (c.bVnc ? "1" : "0")), -1)
        << c.pszName;
  }
  dash.DestroyWindow();
}

// Without an outside RDP client the user is told which to install, and
// nothing is opened; without a browser for the web proxy likewise.
TEST_F(MyComputersRemote, MissingProgramsAreNamed) {
  zemo::test::CTempDir bin;
  zemo::test::CEnvVarScope env{{"PATH"}};
  env.Set("PATH", bin.Path().c_str());
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  pTab->SelectRow(RowOf(pTab, "mac2"));
  EXPECT_FALSE(pTab->DoRemoteDesktopConnect(1));
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_NE(m_alerts[0].find("freerdp2-x11"), std::string::npos) << m_alerts[0];
  EXPECT_FALSE(pTab->DoRemoteDesktopConnect(3));
  ASSERT_EQ(m_alerts.size(), 2u);
  EXPECT_EQ(m_alerts[1].rfind("ZEMO Error: ", 0), 0u) << m_alerts[1];
  EXPECT_EQ(pTab->Outstanding(), 0);
  dash.DestroyWindow();
}

}  // namespace
