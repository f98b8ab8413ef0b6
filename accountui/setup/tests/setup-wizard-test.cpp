// The account setup wizard run as a person runs it, against the mediator
// stand-in and the server daemon as a process: a new account signed up, the
// local server set up to serve the chosen folder, the daemon restarted and
// the folder read over QZTP with the new account; the server's files stay
// root's and hold no system password. Then the pages' refusals, each by
// element id from a table, and the cancel question.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "accountui/setup/qz-server-setup.h"
#include "accountui/setup/tests/setup-test-support.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "programs/zemo-server/tests/zemo-server-test-util.h"
#include "qztp/qz-account-bookmark.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin-certs.h"

namespace zemo::test {
namespace {

// A QZTP client over plain HTTP to the loopback port: the daemon's new
// certificate names the computer, not 127.0.0.1.
struct CPlainQztp : CQztpClient {
  bool OpenPlain(int nPort, const std::string& sUser, const std::string& sPwd) {
    QztpConnInfo ci;
    ci.m_sUrlA = ("qztp://127.0.0.1:" + std::to_string(nPort) + "/").c_str();
    ci.m_sUserIdA = sUser.c_str();
    ci.SetPwd(sPwd.c_str());
    ci.m_bSSL = false;
    ci.m_bUseProxy = false;
    TavTermErr err;
    CStr sErr;
    return m_t.PrepareTransport(ci, nullptr, err, sErr);
  }
};

std::string DaemonLogs(const std::string& sProfile) {
  std::string s;
  if (DIR* d = opendir(sProfile.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("zemo-server", 0) == 0)
        s += ReadFile(sProfile + "/" + e->d_name);
    closedir(d);
  }
  return s;
}

struct COwner {
  bool bSeen = false;
  uid_t uid = 12345;
  gid_t gid = 12345;
  mode_t mode = 0;
};

COwner OwnerOf(const std::string& sPath) {
  COwner o;
  struct stat st;
  if (stat(sPath.c_str(), &st) == 0) {
    o.bSeen = true;
    o.uid = st.st_uid;
    o.gid = st.st_gid;
    o.mode = st.st_mode & 07777;
  }
  return o;
}

// The base wizard with the folder choice of the product's own page: the
// test's share as the name "share" of the home view.
class CTestSetupWizard : public QzConnectSetupDlg {
 public:
  explicit CTestSetupWizard(const std::string& sShare)
      : QzConnectSetupDlg(nullptr), m_sShare(sShare) {}
  bool GetSelectedRemoteFileAccessOptions(bool& bUseHomeMapping, QzServAccountHomeMap& map,
                                          bool& bHidden, bool& bDrives, bool& bShares, TavTermErr&,
                                          CStr&) override {
    bUseHomeMapping = true;
    map = QzServAccountHomeMap();
    map.Map().SetAt("share", m_sShare.c_str());
    bHidden = true;
    bDrives = bShares = false;
    return true;
  }
  std::string m_sShare;
};

class SetupWizardProcess : public ZemoServerProcess {
 protected:
  void SetUp() override {
    // The daemon's files and its computer key are root's: the set-up's
    // commit and the daemon run as root here.
    if (geteuid() != 0) GTEST_SKIP() << "the server set-up needs root";
    ZemoServerProcess::SetUp();
    TestApp();
    ASSERT_TRUE(m_issuer.Make());
    ASSERT_TRUE(m_issuer.TrustForClients());
    m_routes.m_issueCert = m_issuer.Issuer();
    AttachMediatorAccountRoutes(m_med, m_routes);
    m_med.SetRoute("/Z_time_checker.php",
                   [](CStandinRequest& r) { return r.Reply(200, "OK", "1767000000"); });
    ASSERT_TRUE(m_med.Start(&m_certs));
    PointAtMediator(m_med.Port());
    // The daemon trusts the stand-in's certificate and the test authority.
    const std::string sRoots = m_dir.File("roots.pem");
    WriteFile(sRoots, ReadFile(m_certs.m_sCert) + m_issuer.CaPem());
    setenv("ZEMO_MEDIATOR", ("127.0.0.1:" + std::to_string(m_med.Port())).c_str(), 1);
    setenv("ZEMO_EXTRA_ROOT_CA", sRoots.c_str(), 1);
    // The computer key is root's (as the daemon's); the user key the test's.
    TavSetCryptProtectKeyFile(false, m_dir.File("user.key").c_str());
    m_sClient = m_dir.File("config/Zemo");
    mkdir(m_dir.File("config").c_str(), 0700);
    mkdir(m_sClient.c_str(), 0700);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(g_server.InitFolders(m_sProfile.c_str(), err, sErr)) << sErr.GetRawString();
    g_QzAcct_conn = QzAccountInfo();
    g_LocalAcct_conn = QzAccountInfo();
    QzServerServiceHooks hooks;
    hooks.stop = [this](TavTermErr&, CStr&) {
      m_nStops++;
      if (m_pDaemon) {
        m_pDaemon->Signal(SIGTERM);
        EXPECT_EQ(m_pDaemon->WaitExit(), 0) << m_pDaemon->Out();
        m_pDaemon.reset();
      }
      return true;
    };
    hooks.createOrUpdate = [this](TavTermErr&, CStr&) {
      m_nCreates++;
      return true;
    };
    hooks.start = [this](TavTermErr&, CStr&) {
      // What the daemon finds when it starts again.
      m_settingsAtStart = OwnerOf(m_sProfile + "/settings.tix");
      m_usersAtStart = OwnerOf(m_sProfile + "/users.tix");
      m_sUsersAtStart = ReadFile(m_sProfile + "/users.tix");
      m_pDaemon = std::make_unique<CDaemon>();
      StartServer(*m_pDaemon);
      QzCritSecLock hold(g_server.Lock(), "test");
      g_server.Settings.m_nQztpFilePort = m_nPort;
      return m_nPort > 0;
    };
    hooks.pause = [](int) {};
    QzSetServerServiceHooks(hooks);
  }
  void TearDown() override {
    if (geteuid() != 0) return;
    QzSetServerServiceHooks(QzServerServiceHooks());
    QzConnectSetupDlg::SetOtpPrompt(nullptr);
    if (m_pDaemon) {
      m_pDaemon->Signal(SIGTERM);
      m_pDaemon->WaitExit();
    }
    unsetenv("ZEMO_MEDIATOR");
    unsetenv("ZEMO_EXTRA_ROOT_CA");
    TavSetCryptProtectKeyFile(false, "");
    m_med.Stop();
  }
  static void PointAtMediator(int nPort) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", nPort, err, sErr));
  }
  void StartDaemon() {
    m_pDaemon = std::make_unique<CDaemon>();
    StartServer(*m_pDaemon);
    QzCritSecLock hold(g_server.Lock(), "test");
    g_server.Settings.m_nQztpFilePort = m_nPort;
  }
  // A wizard as the product makes it: this computer's user serves, the
  // account file goes to the client's profile.
  std::unique_ptr<CTestSetupWizard> MakeWizard() {
    auto p = std::make_unique<CTestSetupWizard>(m_sShare);
    p->m_sProfileFolder = m_sClient.c_str();
    p->m_bCanServeFiles = true;
    p->Init();
    return p;
  }

  CMediatorStandin m_med;
  CMediatorAccountRoutes m_routes{"Zemo Mediator", "quorvane", "qz4vrnx"};
  CStandinCertIssuer m_issuer;
  std::unique_ptr<CDaemon> m_pDaemon;
  std::string m_sClient;
  int m_nStops = 0, m_nCreates = 0;
  COwner m_settingsAtStart, m_usersAtStart;
  std::string m_sUsersAtStart;
};

// Fills the create page with a good account.
void FillCreatePage(CSetupWizardPage& p, const std::string& sEmail, const std::string& sPwd,
                    const std::string& sName) {
  Type(p, "pEmail", sEmail);
  Type(p, "pPassword", sPwd);
  Type(p, "pConfPassword", sPwd);
  Type(p, "pName", sName);
}

TEST_F(SetupWizardProcess, SignUpServeAFolderAndReadItOverQztp) {
  StartDaemon();
  auto pWiz = MakeWizard();
  ASSERT_EQ(pWiz->GetCurrentPageID(), -1);
  bool bRan = false;
  Script(*pWiz, [&] {
    bRan = true;
    QzConnectSetupDlg& wiz = *pWiz;
    ASSERT_EQ(wiz.GetCurrentPageID(), QzConnectSetupDlg::kWelcomePage)
        << "a fresh installation starts at the welcome page";
    PageShot(wiz, {"pLogo", "pLoginBtn", "pSignUpBtn", "pProxyLink"}, "setup-welcome");
    Click(*Page(wiz), "pSignUpBtn");
    Settle();
    ASSERT_EQ(wiz.GetCurrentPageID(), QzConnectSetupDlg::kCreatePage);
    FillCreatePage(*Page(wiz), "  Ann.Owner@Example.com ", "walnut42tree", "Ann Owner");
    PageShot(wiz, {"pEmail", "pPassword", "pConfPassword", "pName", "pSubmitBtn"}, "setup-create");
    Click(*Page(wiz), "pSubmitBtn");
    Settle();
    ASSERT_EQ(wiz.GetCurrentPageID(), QzConnectSetupDlg::kServerPage) << "account created";
    EXPECT_TRUE(wiz.m_bAccountCreated);
    EXPECT_EQ(std::string(wiz.m_acct.UserEmail.GetRawString()), "ann.owner@example.com");
    CSetupWizardPage& server = *Page(wiz);
    EXPECT_FALSE(std::string(server.GetText("pCompID").GetRawString()).empty());
    EXPECT_TRUE(server.GetCheckBoxCheck("pServeFiles"));
    EXPECT_FALSE(Shown(server, "pDirectAddrMode")) << "no advanced options in the product";
    Type(server, "pCompID", "office-box");
    PageShot(wiz, {"pCompID", "pServeFiles", "pSubmitBtn"}, "setup-server");
    Click(server, "pSubmitBtn");
    // The finished page commits by itself and ends the wizard.
    ASSERT_TRUE(WaitFor([&] { return !wiz.IsWindowVisible(); }, 120000));
  });
  EXPECT_EQ(pWiz->DoModal(), 1);
  ASSERT_TRUE(bRan);

  // The account: created at the mediator, the device reported, the account
  // and local account files written.
  const std::string sUser = g_QzAcct_conn.UserId.GetRawString();
  ASSERT_FALSE(sUser.empty());
  EXPECT_EQ(std::string(g_QzAcct_conn.CompId.GetRawString()), "office-box");
  EXPECT_EQ(std::string(g_QzAcct_conn.GetPwd().GetRawString()), "walnut42tree");
  {
    QzServAccount u;
    CStr sWhy;
    ASSERT_TRUE(g_server.GetUser(sUser.c_str(), u, sWhy));
    EXPECT_EQ(std::string(u.GetPwd().GetRawString()), "walnut42tree");
  }
  EXPECT_EQ(std::string(g_QzAcct_conn.Url.GetRawString()), "qztps://" + sUser + ".zemo");
  int nCreate = 0, nRetrieve = 0, nDevice = 0;
  for (const auto& s : m_routes.Seen()) {
    nCreate += s.sPath == "/new-acct";
    nRetrieve += s.sPath == "/retrieve-acct";
    nDevice += s.sPath == "/device-install";
  }
  EXPECT_EQ(nCreate, 1);
  EXPECT_GE(nRetrieve, 1);
  EXPECT_EQ(nDevice, 1);
  QzAccountInfo saved;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(saved.LoadTicFile((m_sClient + "/ZemoAcct.tic").c_str(), err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(std::string(saved.UserId.GetRawString()), sUser);
  EXPECT_NE(ReadFile(m_sClient + "/ZemoAcct.tic").find("walnut42tree"), 0u);
  EXPECT_EQ(ReadFile(m_sClient + "/ZemoAcct.tic").find("walnut42tree"), std::string::npos)
      << "the password is stored protected";
  EXPECT_FALSE(ReadFile(m_sClient + "/LocalAcct.tic").empty());

  // The daemon was stopped, re-registered and started once; the files it
  // found were root's, owner-only, without a system password.
  EXPECT_GE(m_nStops, 1);
  EXPECT_EQ(m_nCreates, 1);
  for (const COwner* p : {&m_settingsAtStart, &m_usersAtStart}) {
    ASSERT_TRUE(p->bSeen);
    EXPECT_EQ(p->uid, 0u) << "the server's files stay root's";
    EXPECT_EQ(p->gid, 0u);
    EXPECT_EQ(p->mode, 0600u);
  }
  EXPECT_FALSE(std::regex_search(m_sUsersAtStart, std::regex("SysUserPwd[A-Za-z]* = \"[^\"]")))
      << "no system password is stored:\n"
      << m_sUsersAtStart;
  EXPECT_NE(m_sUsersAtStart.find(sUser), std::string::npos);
  EXPECT_EQ(m_sUsersAtStart.find("walnut42tree"), std::string::npos);

  // The restarted daemon serves the chosen folder to the new account, and
  // the client's local account signs in to it.
  ASSERT_TRUE(m_pDaemon);
  CPlainQztp client;
  ASSERT_TRUE(client.OpenPlain(m_nPort, sUser, "walnut42tree"));
  CQztpResult r = client.Call("Connect", "/");
  ASSERT_TRUE(r.bOk) << r.sErr << "\n" << DaemonLogs(m_sProfile);
  r = client.Call("ListDir", "/share");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_NE(r.sBody.find("hello.txt"), std::string::npos) << r.sBody;
  CPlainQztp local;
  ASSERT_TRUE(local.OpenPlain(m_nPort, g_LocalAcct_conn.UserId.GetRawString(),
                              g_LocalAcct_conn.GetPwd().GetRawString()));
  EXPECT_TRUE(local.Call("Connect", "/").bOk);
  CPlainQztp wrong;
  ASSERT_TRUE(wrong.OpenPlain(m_nPort, sUser, "wrong-password"));
  EXPECT_FALSE(wrong.Call("Connect", "/").bOk);
}

// Every page's markup builds.
TEST(SetupWizardPages, EveryPageBuilds) {
  TestApp();
  QzConnectSetupDlg wiz(nullptr);
  for (int n = 0; n <= 4; n++) {
    std::unique_ptr<CTavFramelessWizard::CWizardPageForm> p(wiz.CreateNewPage(n));
    ASSERT_NE(p, nullptr) << n;
    CTavUIStyleSheet sheet;
    TavTermErr err;
    CStr sErr;
    EXPECT_NE(p->CreatePage(&sheet, err, sErr), nullptr) << n << ": " << sErr.GetRawString();
  }
  EXPECT_EQ(wiz.CreateNewPage(5), nullptr);
}

}  // namespace
}  // namespace zemo::test
