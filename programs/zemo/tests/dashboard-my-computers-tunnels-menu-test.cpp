// The tunnel part of the My Computers tab's context menu by state: offered
// only for an online computer other than this one; its Start Tunnels
// submenu lists the account's tunnel sets while the computer runs none, a
// set that runs for another computer is greyed, and Stop Tunnels is on
// while a transfer-protocol set runs for the computer.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/tests/my-computers-test-support.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr UrlOf(const char* pszName) { return CStr("qztps://") + pszName + ".anna.zemo"; }

void AddComputer(const char* pszName, bool bOnline, bool bThis = false) {
  zemo::test::AddListedComputer(pszName, UrlOf(pszName).GetRawString(), bOnline, bThis);
}

TavSocketClientTunnelInfoSet Set(const char* pszDescription) {
  TavSocketClientTunnelInfoSet set;
  set.m_sDescription = pszDescription;
  TavSocketClientTunnelInfo t;
  t.m_sComment = "web";
  t.m_nLocalPort = 8080;
  t.m_nRemotePort = 80;
  set.AddNewTunnel(t);
  return set;
}

// What the menu says of the tunnels, in a line: "-" without the tunnel
// part; otherwise the submenu's state, each set's state (absent ones
// left out) and Stop's state, e.g. "start=1 k-a=1 k-b=0 stop=0".
std::string Summary(const std::string& s) {
  if (s.find("Start Tunnels") == std::string::npos) return "-";
  auto state = [&s](const std::string& sOnclick) -> std::string {
    const std::string sAt = "onclick=\"" + sOnclick + "\" enabled=\"";
    const size_t n = s.find(sAt);
    return n == std::string::npos ? "" : s.substr(n + sAt.size(), 1);
  };
  std::string sOut = std::string("start=") +
                     (s.find("<p enabled=\"1\">Start Tunnels") != std::string::npos ? "1" : "0");
  for (const char* pszKey : {"k-a", "k-b"}) {
    const std::string st = state(std::string("OnStartTunnelSet_") + pszKey);
    if (!st.empty()) sOut += std::string(" ") + pszKey + "=" + st;
  }
  return sOut + " stop=" + state("OnStopTunnels");
}

class MyComputersTunnelsMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(zemo::test::LoadOptionsListingOffline(m_dir.File("Zemo.tix")));
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_ListedServers.clear();
    AddComputer("mac1", true, true);
    AddComputer("mac2", true);
    AddComputer("pc3", true);
    AddComputer("old4", false);
    ASSERT_TRUE(
        g_zemo_acct_manager.LoadServerAccounts(m_dir.File("zemo-things.tic").c_str(), err, sErr))
        << sErr.GetRawString();
    TavSocketClientTunnelInfoSet web = Set("Web"), mail = Set("Mail <&>");
    ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("k-a", web, err, sErr));
    ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("k-b", mail, err, sErr));
  }
  void TearDown() override {
    for (const char* pszName : {"mac1", "mac2", "pc3", "old4"})
      for (int32_t nType : {kQzTunnelSetQztp, kQzTunnelSetSsh, kQzTunnelSshTerminal})
        CloseClientSideTunnel(UrlOf(pszName), nType);
    g_ListedServers.clear();
    g_zemo_acct_manager.Empty();
    g_QzAcct_conn = QzAccountInfo();
  }

  zemo::test::CTempDir m_dir;
};

// A registered tunnel (no listener): (computer, service type, set key).
struct CRunning {
  const char* pszComputer;
  int32_t nType;
  const char* pszSetKey;
};

TEST_F(MyComputersTunnelsMenu, TheEntriesFollowTheComputerAndItsRunningSets) {
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = zemo::test::ShowMyComputersTab(dash);
  ASSERT_NE(pTab, nullptr);

  struct {
    const char* pszName;
    const char* pszComputer;
    std::vector<CRunning> running;
    const char* pszWant;
  } const cases[] = {
      {"an idle computer offers every set", "mac2", {}, "start=1 k-a=1 k-b=1 stop=0"},
      {"this computer has no tunnels", "mac1", {}, "-"},
      {"an offline computer has no tunnels", "old4", {}, "-"},
      {"a set running here: Stop only",
       "mac2",
       {{"mac2", kQzTunnelSetQztp, "k-a"}},
       "start=0 stop=1"},
      {"a set running for another computer is greyed",
       "mac2",
       {{"pc3", kQzTunnelSetQztp, "k-a"}},
       "start=1 k-a=0 k-b=1 stop=0"},
      {"a set of another kind for this URL: neither",
       "mac2",
       {{"mac2", kQzTunnelSetSsh, "k-b"}},
       "start=0 stop=0"},
      {"a terminal session that ended frees its set",
       "mac2",
       {{"pc3", kQzTunnelSshTerminal, "k-b"}},
       "start=1 k-a=1 k-b=1 stop=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    for (const CRunning& r : c.running) {
      auto p = std::make_shared<TavClientSideTunnel>(UrlOf(r.pszComputer), r.nType);
      p->m_sTunnelSetKey = r.pszSetKey;
      QzTunnelAdd(p);
    }
    const int nRow = pTab->FindRow(UrlOf(c.pszComputer));
    ASSERT_GE(nRow, 0);
    pTab->SelectRow(nRow);
    CDashboardServersTab::CSelectedServerInfo info;
    ASSERT_TRUE(pTab->GetSelectedServerInfo(info));
    const std::string s = pTab->BuildContextMenuMarkup(info).GetRawString();
    EXPECT_EQ(Summary(s), c.pszWant) << s;
    if (std::string(c.pszWant).find("k-b=") != std::string::npos) {
      EXPECT_NE(s.find(">Mail &lt;&amp;&gt;</p>"), std::string::npos) << "the set's name, escaped";
    }
    for (const CRunning& r : c.running) {
      const bool bWasThere = CloseClientSideTunnel(UrlOf(r.pszComputer), r.nType);
      // The ended terminal session was dropped by the menu's look-up.
      EXPECT_EQ(bWasThere, r.nType != kQzTunnelSshTerminal);
    }
  }
  dash.DestroyWindow();
}

// What stops a start before any port is bound, each told in the
// "StartQZTPTunnels" box with nothing registered: an empty or unknown set
// key, and a computer that the mounter no longer knows (an empty text).
TEST_F(MyComputersTunnelsMenu, AStartThatCannotBeginIsTold) {
  std::vector<std::string> alerts;
  ZmDashSetErrorHook([&alerts](const CStr& sCaption, const CStr& sText) {
    alerts.push_back(std::string(sCaption.GetRawString()) + ": " + sText.GetRawString());
  });
  CZemoDashboardDlg dash(nullptr);
  CStr sErr;
  ASSERT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
  ASSERT_TRUE(dash.CreateAndShow());
  auto* pTab = dynamic_cast<CMyComputersTab*>(dash.GetTab(dash.GetTabIndex("devices")));
  ASSERT_NE(pTab, nullptr);
  pTab->UpdateServerList();
  const int nRow = pTab->FindRow(UrlOf("mac2"));
  ASSERT_GE(nRow, 0);
  pTab->SelectRow(nRow);

  struct {
    const char* pszEvent;
    bool bForget;  // the mounter forgets the computer first
    const char* pszWant;
  } const cases[] = {
      // The manager's text names the call too, and the tab says it again.
      {"OnStartTunnelSet_", false,
       "StartQZTPTunnels: GetTunnelSetByKey: GetTunnelSetByKey: sTunnelSetKey is empty"},
      {"OnStartTunnelSet_k-none", false,
       "StartQZTPTunnels: GetTunnelSetByKey: GetTunnelSetByKey: Tunnel not found at  k-none"},
      {"OnStartTunnelSet_k-a", true, "StartQZTPTunnels: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszEvent);
    alerts.clear();
    if (c.bForget) g_ListedServers.erase(UrlOf("mac2").GetRawString());
    bool bPass = true;
    dash.HandleHtmlEvent(c.pszEvent, nullptr, bPass);
    EXPECT_FALSE(bPass);
    ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], c.pszWant);
    EXPECT_FALSE(GetClientSideTunnel(UrlOf("mac2"), kQzTunnelSetQztp));
  }
  ZmDashSetErrorHook(nullptr);
  dash.DestroyWindow();
}

}  // namespace
