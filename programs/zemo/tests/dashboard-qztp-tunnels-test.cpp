// The tunnel sets of the My Computers tab over the transfer protocol,
// against the daemon run as a process with a TCP echo service behind it:
// a set's switched-on tunnels listen on their own local ports and carry
// data to the service (a tunnel without a remote host to the computer
// itself), Stop closes them, and a port that is taken fails the whole
// start with nothing left listening or registered. Driven both through the
// tunnel entry and through the tab's menu events.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <QWidget>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/tests/my-computers-test-support.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/child-process.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string ReadFile(const std::string& sPath) {
  std::ifstream in(sPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void WriteFile(const std::string& sPath, const std::string& sText) {
  std::ofstream(sPath) << sText;
}

// A listening socket on 127.0.0.1 at a kernel-chosen port (or `nPort`).
int Listen(int& nPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  socklen_t nLen = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
    close(fd);
    return -1;
  }
  nPort = ntohs(addr.sin_port);
  return fd;
}

// A port that was free a moment ago (the kernel's choice, released).
int FreePort() {
  int nPort = 0;
  const int fd = Listen(nPort);
  if (fd < 0) return 0;
  close(fd);
  return nPort;
}

// A TCP echo service on 127.0.0.1: each connection gets back what it sends.
class CEchoService {
 public:
  CEchoService() { m_fd = Listen(m_nPort); }
  ~CEchoService() {
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
  }
  bool Start() {
    if (m_fd < 0) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
  }
  int Port() const { return m_nPort; }

 private:
  void Run() {
    std::vector<std::thread> conns;
    while (!m_bStop) {
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      conns.emplace_back([this, fd] {
        char buf[4096];
        while (!m_bStop) {
          pollfd q{fd, POLLIN, 0};
          if (poll(&q, 1, 100) <= 0) continue;
          const ssize_t n = read(fd, buf, sizeof buf);
          if (n <= 0 || write(fd, buf, static_cast<size_t>(n)) != n) break;
        }
        close(fd);
      });
    }
    for (std::thread& t : conns) t.join();
  }
  int m_fd = -1;
  int m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};

// Connects to 127.0.0.1:nPort; -1 when refused.
int Connect(int nPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(nPort));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends `sText` through the port and reads as much back (bounded wait);
// what came back.
std::string EchoThrough(int nPort, const std::string& sText) {
  const int fd = Connect(nPort);
  if (fd < 0) return "(refused)";
  std::string sBack;
  if (write(fd, sText.data(), sText.size()) == static_cast<ssize_t>(sText.size())) {
    while (sBack.size() < sText.size()) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) break;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      sBack.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return sBack;
}

TavSocketClientTunnelInfo Tunnel(const char* pszComment, int nLocal, const char* pszHost,
                                 int nRemote, bool bOn = true) {
  TavSocketClientTunnelInfo t;
  t.m_sComment = pszComment;
  t.m_nLocalPort = static_cast<uint16_t>(nLocal);
  t.m_sRemoteHost = pszHost;
  t.m_nRemotePort = static_cast<uint16_t>(nRemote);
  t.m_bEnabled = bOn;
  return t;
}

TavSocketClientTunnelInfoSet Set(const char* pszKey, const char* pszDescription,
                                 std::vector<TavSocketClientTunnelInfo> tunnels) {
  TavSocketClientTunnelInfoSet set;
  set.m_sName = pszKey;
  set.m_sDescription = pszDescription;
  for (TavSocketClientTunnelInfo& t : tunnels) set.AddNewTunnel(t);
  return set;
}

class QztpTunnelSets : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    for (const char* p : {"profile", "res", "config", "share"}) mkdir(m_dir.File(p).c_str(), 0700);
    ASSERT_TRUE(m_certs.Make());
    WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
    WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
    const std::string sProfile = m_dir.File("profile");
    WriteFile(sProfile + "/settings.tix",
              "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + m_dir.File("config"),
                                          "XDG_RUNTIME_DIR=" + m_dir.Path(),
                                          "ZEMO_USER_HOME=" + m_dir.File("share")};
    std::string sOut;
    ASSERT_TRUE(zemo::test::AddServerUser(ZEMO_SERVER_EXE, sProfile, m_dir.File("res"), env,
                                          "nomed:alice:-", "alice-pw", sOut))
        << sOut;
    ASSERT_TRUE(m_server.Start(
        {ZEMO_SERVER_EXE, "/profile=" + sProfile, "/resources=" + m_dir.File("res")}, env));
    ASSERT_TRUE(m_server.WaitFor("(TLS and plain)")) << m_server.Out();
    const size_t nAt = m_server.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(nAt, std::string::npos) << m_server.Out();
    m_sUrl =
        "qztp://127.0.0.1:" + std::to_string(std::atoi(m_server.Out().c_str() + nAt + 25)) + "/";
    ASSERT_TRUE(m_echo.Start());

    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "alice";
    g_QzAcct_conn.CompId = "laptop1";
    g_QzAcct_conn.SetPwd("alice-pw");
    m_product.m_sProductWordA = "zemo";
    // The daemon is the account's computer "studio", online.
    g_ListedServers.clear();
    zemo::test::AddListedComputer("studio", m_sUrl, true)->m_product = m_product;
    ZmDashSetErrorHook([this](const CStr& sCaption, const CStr& sText) {
      m_alerts.push_back(std::string(sCaption.GetRawString()) + ": " + sText.GetRawString());
    });
  }
  void TearDown() override {
    CloseClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp);
    ZmDashSetErrorHook(nullptr);
    g_ListedServers.clear();
    g_zemo_acct_manager.Empty();
    g_QzAcct_conn = QzAccountInfo();
    m_server.Stop();
  }
  QztpConnInfo Conn() {
    QztpConnInfo ci;
    ci.m_sUrlA = m_sUrl.c_str();
    ci.m_sUserIdA = "alice";
    ci.SetPwd("alice-pw");
    ci.m_bUseProxy = false;
    return ci;
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CChild m_server;
  CEchoService m_echo;
  std::string m_sUrl;
  QztpProduct m_product;
  std::vector<std::string> m_alerts;
};

// Two switched-on tunnels (one to 127.0.0.1, one without a remote host:
// the computer itself) and one switched off: data goes through both open
// ports, the set runs for the computer under its key, the switched-off
// port stays closed, and closing the tunnel closes the ports.
TEST_F(QztpTunnelSets, ASetCarriesDataOnItsPortsUntilClosed) {
  const int nA = FreePort(), nB = FreePort(), nOff = FreePort();
  ASSERT_TRUE(nA > 0 && nB > 0 && nOff > 0);
  const TavSocketClientTunnelInfoSet set =
      Set("k-echo", "Echo",
          {Tunnel("echo", nA, "127.0.0.1", m_echo.Port()), Tunnel("self", nB, "", m_echo.Port()),
           Tunnel("off", nOff, "127.0.0.1", m_echo.Port(), false)});
  TavClientTunnelPtr pTunnel;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzTunnelSetStart(m_product, Conn(), set, pTunnel, err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(pTunnel);
  EXPECT_EQ(GetClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp), pTunnel);
  CStr sKey;
  int32_t nType = 0;
  EXPECT_TRUE(GetTunnelSetKeyByServerUrl(m_sUrl.c_str(), sKey, nType));
  EXPECT_EQ(std::string(sKey.GetRawString()), "k-echo");
  EXPECT_EQ(nType, kQzTunnelSetQztp);
  EXPECT_EQ(GetClientSideTunnelByTunnelKey("k-echo"), pTunnel);

  const std::string sBig(200000, 'x');
  EXPECT_EQ(EchoThrough(nA, "hello through the set"), "hello through the set");
  EXPECT_EQ(EchoThrough(nA, sBig), sBig);
  EXPECT_EQ(EchoThrough(nB, "to the computer itself"), "to the computer itself");
  EXPECT_EQ(Connect(nOff), -1) << "a switched-off tunnel does not listen";

  // A second start of the same computer is refused; the first runs on.
  TavClientTunnelPtr pSecond;
  EXPECT_FALSE(QzTunnelSetStart(m_product, Conn(), set, pSecond, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()), "QZTP tunnels run already for \"" + m_sUrl + "\"");
  EXPECT_EQ(EchoThrough(nA, "still"), "still");

  EXPECT_TRUE(CloseClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp));
  EXPECT_FALSE(GetClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp));
  EXPECT_EQ(Connect(nA), -1);
  EXPECT_EQ(Connect(nB), -1);
}

// The edges of a start: a taken port (the second of two) and a zero port
// fail the whole start with that tunnel's message, nothing listening and
// nothing registered; a set with nothing switched on opens with no port
// and the computer counts as running it.
TEST_F(QztpTunnelSets, ATakenPortFailsTheWholeStart) {
  int nTaken = 0;
  const int fdTaken = Listen(nTaken);
  ASSERT_GE(fdTaken, 0);
  const int nFirst = FreePort();
  struct {
    const char* pszName;
    TavSocketClientTunnelInfoSet set;
    const char* pszWant;  // the message's start; empty: opens
  } cases[] = {
      {"taken",
       Set("k1", "Taken",
           {Tunnel("first", nFirst, "127.0.0.1", m_echo.Port()),
            Tunnel("second", nTaken, "127.0.0.1", m_echo.Port())}),
       "QZTP Tunnel \"second\" has not been started: "},
      {"zero", Set("k2", "Zero", {Tunnel("", 0, "127.0.0.1", m_echo.Port())}), "QZTP Tunnel \""},
      {"nothing on", Set("k3", "Off", {Tunnel("off", nFirst, "127.0.0.1", 1, false)}), ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    TavClientTunnelPtr p;
    TavTermErr err;
    CStr sErr;
    const bool bOk = QzTunnelSetStart(m_product, Conn(), c.set, p, err, sErr);
    if (*c.pszWant == 0) {
      EXPECT_TRUE(bOk) << sErr.GetRawString();
      EXPECT_TRUE(GetClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp));
      EXPECT_TRUE(CloseClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp));
      continue;
    }
    EXPECT_FALSE(bOk);
    EXPECT_EQ(static_cast<int>(err.m_eErr), 6);
    EXPECT_EQ(std::string(sErr.GetRawString()).rfind(c.pszWant, 0), 0u) << sErr.GetRawString();
    EXPECT_FALSE(GetClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp));
    EXPECT_EQ(Connect(nFirst), -1) << "the first tunnel's port was let go";
  }
  close(fdTaken);
}

// Through the tab: the menu offers the account's sets, "OnStartTunnelSet_"
// opens one for the selected computer (then the submenu is off and Stop is
// on), "OnStopTunnels" closes it; a taken port is told in the
// "StartQZTPTunnels" box and the menu offers the sets again.
TEST_F(QztpTunnelSets, TheTabStartsAndStopsASet) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(
      g_zemo_acct_manager.LoadServerAccounts(m_dir.File("zemo-things.tic").c_str(), err, sErr))
      << sErr.GetRawString();
  const int nPort = FreePort();
  int nTaken = 0;
  const int fdTaken = Listen(nTaken);
  ASSERT_GE(fdTaken, 0);
  TavSocketClientTunnelInfoSet echo =
      Set("", "Echo", {Tunnel("echo", nPort, "127.0.0.1", m_echo.Port())});
  TavSocketClientTunnelInfoSet busy =
      Set("", "Busy", {Tunnel("busy", nTaken, "127.0.0.1", m_echo.Port())});
  ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("k-echo", echo, err, sErr));
  ASSERT_TRUE(g_zemo_acct_manager.AddNewTunnelSet("k-busy", busy, err, sErr));

  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = zemo::test::ShowMyComputersTab(dash);
  ASSERT_NE(pTab, nullptr);
  const int nRow = pTab->FindRow(m_sUrl.c_str());
  ASSERT_GE(nRow, 0);
  pTab->SelectRow(nRow);
  auto menu = [&] {
    CDashboardServersTab::CSelectedServerInfo info;
    EXPECT_TRUE(pTab->GetSelectedServerInfo(info));
    return std::string(pTab->BuildContextMenuMarkup(info).GetRawString());
  };
  std::string s = menu();
  EXPECT_NE(s.find("<p enabled=\"1\">Start Tunnels"), std::string::npos) << s;
  EXPECT_NE(s.find("onclick=\"OnStartTunnelSet_k-echo\" enabled=\"1\">Echo</p>"), std::string::npos)
      << s;
  EXPECT_NE(s.find("onclick=\"OnStopTunnels\" enabled=\"0\""), std::string::npos) << s;

  bool bPass = true;
  auto settled = [&] {
    return zemo::test::WaitFor([&] { return pTab->Outstanding() == 0; }, 20000);
  };
  dash.HandleHtmlEvent("OnStartTunnelSet_k-busy", nullptr, bPass);
  EXPECT_FALSE(bPass);
  ASSERT_TRUE(settled());
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_EQ(m_alerts[0].rfind("StartQZTPTunnels: QZTP Tunnel \"busy\" has not been started: ", 0),
            0u)
      << m_alerts[0];
  EXPECT_FALSE(GetClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp));
  EXPECT_NE(menu().find("<p enabled=\"1\">Start Tunnels"), std::string::npos);

  dash.HandleHtmlEvent("OnStartTunnelSet_k-echo", nullptr, bPass);
  ASSERT_TRUE(settled());
  EXPECT_EQ(m_alerts.size(), 1u) << m_alerts.back();
  EXPECT_EQ(EchoThrough(nPort, "via the dashboard"), "via the dashboard");
  s = menu();
  EXPECT_NE(s.find("<p enabled=\"0\">Start Tunnels</p>"), std::string::npos) << s;
  EXPECT_NE(s.find("onclick=\"OnStopTunnels\" enabled=\"1\""), std::string::npos) << s;

  dash.HandleHtmlEvent("OnStartTunnelSet_k-none", nullptr, bPass);
  ASSERT_EQ(m_alerts.size(), 2u);
  EXPECT_EQ(m_alerts[1].rfind("StartQZTPTunnels: GetTunnelSetByKey: ", 0), 0u) << m_alerts[1];

  // A connection open through the tunnel when it stops is closed with it.
  const int fdLive = Connect(nPort);
  ASSERT_GE(fdLive, 0);
  ASSERT_EQ(write(fdLive, "ping", 4), 4);
  char buf[16];
  pollfd pLive{fdLive, POLLIN, 0};
  ASSERT_EQ(poll(&pLive, 1, 30000), 1);
  ASSERT_EQ(read(fdLive, buf, sizeof buf), 4);
  dash.HandleHtmlEvent("OnStopTunnels", nullptr, bPass);
  ASSERT_TRUE(settled());
  ASSERT_EQ(poll(&pLive, 1, 30000), 1) << "the live connection ends";
  EXPECT_LE(read(fdLive, buf, sizeof buf), 0);
  close(fdLive);
  EXPECT_FALSE(GetClientSideTunnel(m_sUrl.c_str(), kQzTunnelSetQztp));
  EXPECT_EQ(Connect(nPort), -1);
  EXPECT_NE(menu().find("onclick=\"OnStopTunnels\" enabled=\"0\""), std::string::npos);
  close(fdTaken);
  dash.DestroyWindow();
}

}  // namespace
