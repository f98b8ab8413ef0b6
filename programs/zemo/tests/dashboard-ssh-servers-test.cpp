// The SSH servers tab: its rows from the account manager's static
// servers, the menu's tunnel switches, the tunnel group choice, the
// terminal session, rename and remove, and the SSH tunnels opened for real
// through the test sshd (host key asked on first sight, the port carried
// to a service behind the server, a port that cannot be bound failing the
// whole start).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <QWidget>
#include <atomic>
#include <thread>

#include "filesys/qz-account-info.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-static-servers-tab.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/zemo-account-manager.h"
#include "ssh/ssh-options.h"
#include "testsupport/env-scope.h"
#include "testsupport/sshd-peer.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string Plain(const CStr& s) { return CDashboardListView::PlainText(s).GetRawString(); }

ZemoStaticServer Server(const char* pszUrl, const char* pszName, const char* pszSet = "") {
  ZemoStaticServer s;
  s.Key = pszUrl;
  s.Name = pszName;
  s.TunnelSetKey = pszSet;
  s.Conn.m_sUrlA = pszUrl;
  s.Conn.m_sUserIdA = "root";
  return s;
}

TavSocketClientTunnelInfoSet Group(const char* pszKey, const char* pszName, uint16_t nLocal,
                                   const char* pszHost, uint16_t nRemote) {
  TavSocketClientTunnelInfoSet g;
  g.m_sName = pszKey;
  g.m_sDescription = pszName;
  if (nRemote != 0) {
    TavSocketClientTunnelInfo t;
    t.m_sComment = "web";
    t.m_nLocalPort = nLocal;
    t.m_sRemoteHost = pszHost;
    t.m_nRemotePort = nRemote;
    g.AddNewTunnel(t);
  }
  return g;
}

// A TCP service on 127.0.0.1 that answers each line with "echo:" and it.
class CEchoService {
 public:
  CEchoService() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_fd, 4);
    socklen_t n = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
    m_nPort = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      for (;;) {
        const int c = accept(m_fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[256];
        const ssize_t r = read(c, buf, sizeof buf);
        if (r > 0) {
          std::string s = "echo:" + std::string(buf, static_cast<size_t>(r));
          (void)!write(c, s.data(), s.size());
        }
        close(c);
      }
    });
  }
  ~CEchoService() {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1, m_nPort = 0;
  std::thread m_thread;
};

// Sends a line to 127.0.0.1:port and reads the answer ("" when refused).
std::string Ask(int nPort, const std::string& s) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(nPort));
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string r;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    (void)!write(fd, s.data(), s.size());
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) r.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return r;
}

class SshServersTab : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
    ASSERT_TRUE(ZmLoadClientOptions(m_dir.File("Zemo.tix").c_str(), m_err, m_sErr));
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "anna";
    ASSERT_TRUE(g_zemo_acct_manager.LoadServerAccounts(m_dir.File("zemo-things.tic").c_str(), m_err,
                                                       m_sErr));
    g_zemo_acct_manager.SetStaticServer(Server("sftp://b.example", "beta", "key-home"));
    g_zemo_acct_manager.SetStaticServer(Server("sftp://a.example:2022", ""));
    g_zemo_acct_manager.SetStaticServer(Server("sftp://c.example", "beta"));
    g_zemo_acct_manager.SetStaticServer(Server("smbd://nas", "nas"));
    TavSocketClientTunnelInfoSet g = Group("", "Home", 8080, "nas", 80);
    ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("key-home", g, m_err, m_sErr));
    TavSocketClientTunnelInfoSet g2 = Group("", "Office", 8081, "intra", 80);
    ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("key-office", g2, m_err, m_sErr));
    ZmDashSetErrorHook([this](const CStr& sCaption, const CStr& sText) {
      m_alerts.push_back(std::string(sCaption.GetRawString()) + ": " + sText.GetRawString());
    });
  }
  void TearDown() override {
    CStaticServersTab::SetConfirmHook(nullptr);
    CStaticServersTab::SetRenameHook(nullptr);
    CStaticServersTab::SetStartClientHook(nullptr);
    ZmDashSetErrorHook(nullptr);
    for (const char* psz : {"sftp://b.example", "sftp://c.example", "sftp://a.example:2022"}) {
      CloseClientSideTunnel(psz, kQzTunnelSetSsh);
      CloseClientSideTunnel(psz, kQzTunnelSshTerminal);
    }
    for (pid_t pid : m_children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    g_zemo_acct_manager.Empty();
    g_QzAcct_conn = QzAccountInfo();
    TavSetCryptProtectKeyFile(true, CStr());
  }
  CStaticServersTab* ShowTab(CZemoDashboardDlg& dash) {
    CStr sErr;
    EXPECT_TRUE(dash.Init(sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dash.CreateAndShow());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dash.GetWindow()));
    const int n = dash.GetTabIndex("ssh_servers");
    auto* p = dynamic_cast<CStaticServersTab*>(dash.GetTab(n));
    dash.ShowTabWithIndex(n, true);
    return p;
  }
  int RowOf(CStaticServersTab* p, const char* pszKey) {
    for (size_t i = 0; i < p->Rows().size(); i++)
      if (p->Rows()[i].sKey == pszKey) return static_cast<int>(i);
    return -1;
  }
  pid_t Child() {
    const pid_t pid = fork();
    if (pid == 0) {
      pause();
      _exit(0);
    }
    m_children.push_back(pid);
    return pid;
  }

  zemo::test::CTempDir m_dir;
  std::vector<std::string> m_alerts;
  std::vector<pid_t> m_children;
  TavTermErr m_err;
  CStr m_sErr;
};

// Only "sftp://" servers, by name (the host without its port when a
// server has none), two of one name both; the tunnel cell names the group.
TEST_F(SshServersTab, ListsTheSftpServersByName) {
  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  ASSERT_EQ(pTab->Rows().size(), 3u);
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[0]), "a.example");
  EXPECT_EQ(Plain(pTab->Rows()[1].cells[0]), "beta");
  EXPECT_EQ(Plain(pTab->Rows()[2].cells[0]), "beta");
  const int nB = RowOf(pTab, "sftp://b.example");
  ASSERT_GE(nB, 0);
  EXPECT_EQ(Plain(pTab->Rows()[static_cast<size_t>(nB)].cells[2]), "Home");
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[2]), "none");
  EXPECT_EQ(Plain(pTab->Rows()[0].cells[1]), "Connect Explore Edit");
  zemo::test::Settle();
  const QImage shot = dash.GetWindow()->grab().toImage();
  zemo::test::CheckShot(shot, "dashboard-ssh-servers", !shot.isNull());
  dash.DestroyWindow();
}

// The menu: no group, a group not running, running here, running for
// another server.
TEST_F(SshServersTab, TheMenuFollowsWhereTheGroupRuns) {
  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  auto menuOf = [&](const char* pszKey) {
    pTab->SelectRow(RowOf(pTab, pszKey));
    return std::string(pTab->BuildContextMenuMarkup().GetRawString());
  };
  auto has = [](const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
  };
  std::string s = menuOf("sftp://a.example:2022");
  EXPECT_TRUE(has(s, "OnStartTunnels\" enabled=\"0\"")) << s;
  EXPECT_TRUE(has(s, "OnStopTunnels\" enabled=\"0\""));
  EXPECT_TRUE(has(s, "<p enabled=\"1\">Select Tunnels"));
  EXPECT_TRUE(has(s, "OnServerTunnelSet_\" enabled=\"0\" value=\"1\">none")) << "marked";
  EXPECT_TRUE(has(s, "OnServerTunnelSet_key-home\" enabled=\"1\" value=\"0\">Home"));

  s = menuOf("sftp://b.example");
  EXPECT_TRUE(has(s, "OnStartTunnels\" enabled=\"1\"")) << s;
  EXPECT_TRUE(has(s, "OnServerTunnelSet_key-home\" enabled=\"0\" value=\"1\">Home"));

  auto pEntry = std::make_shared<TavClientSideTunnel>("sftp://b.example", kQzTunnelSetSsh);
  pEntry->m_sTunnelSetKey = "key-home";
  QzTunnelAdd(pEntry);
  s = menuOf("sftp://b.example");
  EXPECT_TRUE(has(s, "OnStartTunnels\" enabled=\"0\"")) << s;
  EXPECT_TRUE(has(s, "OnStopTunnels\" enabled=\"1\""));
  EXPECT_TRUE(has(s, "<p enabled=\"0\">Select Tunnels"));

  // another server choosing the running group: no start, but a choice
  bool bPass = true;
  pTab->SelectRow(RowOf(pTab, "sftp://c.example"));
  pTab->HandleHtmlEvent("OnServerTunnelSet_key-home", nullptr, bPass);
  ZemoStaticServer c;
  ASSERT_TRUE(g_zemo_acct_manager.GetStaticServerByKey("sftp://c.example", c, m_err, m_sErr));
  EXPECT_STREQ(c.TunnelSetKey.GetRawString(), "key-home");
  s = menuOf("sftp://c.example");
  EXPECT_TRUE(has(s, "OnStartTunnels\" enabled=\"0\"")) << s;
  EXPECT_TRUE(has(s, "OnStopTunnels\" enabled=\"0\""));
  EXPECT_TRUE(has(s, "<p enabled=\"1\">Select Tunnels"));
  // and starting it anyway is refused
  pTab->SelectRow(RowOf(pTab, "sftp://c.example"));
  EXPECT_FALSE(pTab->StartSSHTunnels());
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_EQ(m_alerts[0],
            "StartSSHTunnels: TunnelSet \"Home\" is already in use: \"sftp://b.example\"");
  dash.DestroyWindow();
}

// The terminal: started with the server's group; "Connected" while its
// process lives, a second press starts nothing; with the group in use the
// user is asked whether to go without tunnels.
TEST_F(SshServersTab, TheTerminalSessionAndItsGroup) {
  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  int nStarts = 0;
  CStr sGroupGiven;
  CStaticServersTab::SetStartClientHook([&](const QzConnectInfo& ci,
                                            const TavSocketClientTunnelInfoSet& set,
                                            CTavProcessHandle& process, TavTermErr&, CStr&) {
    EXPECT_STREQ(ci.m_sUrlA.GetRawString(), "sftp://b.example");
    nStarts++;
    sGroupGiven = set.m_sDescription;
    process.Attach(Child());
    return true;
  });
  pTab->SelectRow(RowOf(pTab, "sftp://b.example"));
  bool bPass = true;
  dash.HandleHtmlEvent("OnStartSSH", nullptr, bPass);
  EXPECT_EQ(nStarts, 1);
  EXPECT_STREQ(sGroupGiven.GetRawString(), "Home");
  dash.UpdateDashboardGUI();
  const int nB = RowOf(pTab, "sftp://b.example");
  EXPECT_EQ(Plain(pTab->Rows()[static_cast<size_t>(nB)].cells[1]), "Connected Explore Edit");
  pTab->SelectRow(nB);
  bPass = true;
  dash.HandleHtmlEvent("OnStartSSH", nullptr, bPass);
  EXPECT_EQ(nStarts, 1) << "the running terminal is not started twice";

  // c.example takes the same group: asked; No starts nothing, Yes goes
  // without tunnels.
  g_zemo_acct_manager.UpdateStaticServerTunnelSet("sftp://c.example", "key-home", m_err, m_sErr);
  std::vector<std::string> asked;
  bool bAnswer = false;
  CStaticServersTab::SetConfirmHook([&](const CStr& s) {
    asked.push_back(s.GetRawString());
    return bAnswer;
  });
  dash.UpdateDashboardGUI();
  pTab->SelectRow(RowOf(pTab, "sftp://c.example"));
  CStaticServersTab::SetStartClientHook([&](const QzConnectInfo&,
                                            const TavSocketClientTunnelInfoSet& set,
                                            CTavProcessHandle& process, TavTermErr&, CStr&) {
    nStarts++;
    sGroupGiven = set.m_sDescription;
    process.Attach(Child());
    return true;
  });
  pTab->StartSSHSession();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0],
            "Tunnels Home is already in use.\nDo you want to connect to the server without "
            "tunnels?");
  EXPECT_EQ(nStarts, 1);
  bAnswer = true;
  pTab->StartSSHSession();
  EXPECT_EQ(nStarts, 2);
  EXPECT_TRUE(sGroupGiven.IsEmpty());

  // The first terminal quits: the row shows "Connect" again.
  kill(m_children[0], SIGKILL);
  waitpid(m_children[0], nullptr, 0);
  m_children.erase(m_children.begin());
  dash.UpdateDashboardGUI();
  EXPECT_EQ(Plain(pTab->Rows()[static_cast<size_t>(RowOf(pTab, "sftp://b.example"))].cells[1]),
            "Connect Explore Edit");
  dash.DestroyWindow();
}

// Remove asks with the address, port (22 when the URL has none) and user;
// rename to an empty name shows the host again.
TEST_F(SshServersTab, RemoveAsksAndRenameChangesOnlyTheName) {
  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  std::string sAsked;
  CStaticServersTab::SetConfirmHook([&](const CStr& s) {
    sAsked = s.GetRawString();
    return false;
  });
  pTab->SelectRow(RowOf(pTab, "sftp://c.example"));
  bool bPass = true;
  dash.HandleHtmlEvent("OnRemoveServer", nullptr, bPass);
  EXPECT_NE(sAsked.find("Server Address: c.example\nPort: 22\nUser ID: root"), std::string::npos)
      << sAsked;
  EXPECT_EQ(pTab->Rows().size(), 3u);
  CStaticServersTab::SetConfirmHook([](const CStr&) { return true; });
  bPass = true;
  dash.HandleHtmlEvent("OnRemoveServer", nullptr, bPass);
  EXPECT_EQ(pTab->Rows().size(), 2u);
  EXPECT_EQ(RowOf(pTab, "sftp://c.example"), -1);

  CStaticServersTab::SetRenameHook([](const CStr& sCurrent, CStr& sNew) {
    EXPECT_STREQ(sCurrent.GetRawString(), "beta");
    sNew.Empty();
    return true;
  });
  pTab->SelectRow(RowOf(pTab, "sftp://b.example"));
  bPass = true;
  dash.HandleHtmlEvent("OnRename", nullptr, bPass);
  dash.UpdateDashboardGUI();
  EXPECT_EQ(Plain(pTab->Rows()[static_cast<size_t>(RowOf(pTab, "sftp://b.example"))].cells[0]),
            "b.example");
  EXPECT_TRUE(m_alerts.empty());
  dash.DestroyWindow();
}

// The tunnels for real: through the test sshd to a service on this
// computer; the host key asked once; stopped, the port closes. A port that
// cannot be bound fails the whole start and leaves nothing registered.
TEST_F(SshServersTab, SshTunnelsCarryTheServiceThroughTheServer) {
  std::string sProblem = zemo::test::CSshdPeer::Unavailable();
  if (!sProblem.empty()) GTEST_SKIP() << "no test sshd: " << sProblem;
  zemo::test::CTempDir peerDir, home;
  zemo::test::CSshdPeer peer(peerDir.Path());
  if (!peer.Start(sProblem)) GTEST_SKIP() << "no test sshd: " << sProblem;
  zemo::test::CEnvVarScope env{{"HOME"}};
  env.Set("HOME", home.Path().c_str());
  std::vector<std::string> askedKeys;
  TavSSHHostKeyPrompts prompts;
  prompts.pfnNewHostKey = [&](const CStr& sHost, int, const CStr&, const CStr& sFingerprint) {
    askedKeys.push_back(std::string(sHost.GetRawString()) + " " + sFingerprint.GetRawString());
    return true;
  };
  TavSSHSetHostKeyPrompts(prompts);
  CEchoService echo;

  CStr sUrl;
  sUrl.Format("sftp://127.0.0.1:%d", peer.Port());
  ZemoStaticServer s = Server(sUrl.GetRawString(), "peer", "key-echo");
  s.Conn.SetPwd(zemo::test::CSshdPeer::Password());
  g_zemo_acct_manager.SetStaticServer(s);
  // local port 0: the kernel chooses one
  TavSocketClientTunnelInfoSet g =
      Group("", "Echo", 0, "127.0.0.1", static_cast<uint16_t>(echo.Port()));
  ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("key-echo", g, m_err, m_sErr));

  CZemoDashboardDlg dash(nullptr);
  CStaticServersTab* pTab = ShowTab(dash);
  pTab->SelectRow(RowOf(pTab, sUrl.GetRawString()));
  ASSERT_TRUE(pTab->StartSSHTunnels());
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 60000));
  ASSERT_TRUE(m_alerts.empty()) << m_alerts[0];
  ASSERT_EQ(askedKeys.size(), 1u) << "a new host key is asked about";
  EXPECT_NE(askedKeys[0].find(peer.HostKeyFingerprint("ed25519")), std::string::npos)
      << askedKeys[0];
  TavClientTunnelPtr p = GetClientSideTunnel(sUrl, kQzTunnelSetSsh);
  ASSERT_TRUE(p);
  uint16_t nPort = 0;
  CStr sTag;
  sTag.Format("127.0.0.1:%d", echo.Port());
  ASSERT_TRUE(p->m_serverTree.GetAssignedPort(sTag, nPort, m_err, m_sErr)) << m_sErr.GetRawString();
  EXPECT_EQ(Ask(nPort, "ping"), "echo:ping");
  pTab->SelectRow(RowOf(pTab, sUrl.GetRawString()));
  EXPECT_NE(pTab->BuildContextMenuMarkup().Find("OnStopTunnels\" enabled=\"1\""), -1);
  bool bPass = true;
  dash.HandleHtmlEvent("OnStopTunnels", nullptr, bPass);
  EXPECT_FALSE(GetClientSideTunnel(sUrl, kQzTunnelSetSsh));
  EXPECT_EQ(Ask(nPort, "ping"), "") << "the port is closed";

  // Started again, then the server given another group: its running
  // tunnels are stopped first, never left behind unreachable.
  pTab->SelectRow(RowOf(pTab, sUrl.GetRawString()));
  ASSERT_TRUE(pTab->StartSSHTunnels());
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 60000));
  ASSERT_TRUE(m_alerts.empty()) << m_alerts[0];
  bPass = true;
  dash.HandleHtmlEvent("OnServerTunnelSet_key-office", nullptr, bPass);
  pTab->SelectRow(RowOf(pTab, sUrl.GetRawString()));
  const CStr sMenu = pTab->BuildContextMenuMarkup();
  EXPECT_NE(sMenu.Find("OnStartTunnels\" enabled=\"0\""), -1) << sMenu.GetRawString();
  EXPECT_NE(sMenu.Find("OnStopTunnels\" enabled=\"1\""), -1);
  EXPECT_FALSE(pTab->StartSSHTunnels());
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_EQ(m_alerts[0],
            "StartSSHTunnels: The tunnels \"Echo\" of this server are running: stop them first");
  m_alerts.clear();
  bPass = true;
  dash.HandleHtmlEvent("OnStopTunnels", nullptr, bPass);
  EXPECT_FALSE(GetClientSideTunnel(sUrl, kQzTunnelSetSsh));
  bPass = true;
  dash.HandleHtmlEvent("OnServerTunnelSet_key-echo", nullptr, bPass);

  // The local port is taken: the start fails with the tunnel's name.
  const int fdTaken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fdTaken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(fdTaken, 1);
  socklen_t n = sizeof a;
  getsockname(fdTaken, reinterpret_cast<sockaddr*>(&a), &n);
  TavSocketClientTunnelInfoSet taken =
      Group("key-echo", "Echo", ntohs(a.sin_port), "127.0.0.1", static_cast<uint16_t>(echo.Port()));
  ASSERT_TRUE(g_zemo_acct_manager.UpdateTunnelSetByKey("key-echo", taken, m_err, m_sErr));
  ASSERT_TRUE(pTab->StartSSHTunnels());
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 60000));
  close(fdTaken);
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_EQ(m_alerts[0].rfind("StartSSHTunnels: SSH Tunnel \"web\" has not been started: ", 0), 0u)
      << m_alerts[0];
  EXPECT_FALSE(GetClientSideTunnel(sUrl, kQzTunnelSetSsh)) << "nothing of it stays";
  EXPECT_EQ(askedKeys.size(), 1u) << "the recorded key is not asked again";
  TavSSHSetHostKeyPrompts(TavSSHHostKeyPrompts());
  dash.DestroyWindow();
}

}  // namespace
