// The daemon's settings through its management interface, run as a
// process: "GetServerSettingsUsers" answers an administrator the settings
// and users with no password or other secret in them (and refuses anyone
// else), and "ChangeServerSettings" takes the settings alone: the users,
// the daemon's own certificate paths and its secrets stay, a malformed
// record changes nothing, and the file stays root's with its mode.
#include <sys/stat.h>

#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "programs/zemo-server/tests/zemo-server-test-util.h"

namespace zemo::test {
namespace {

class ManageSettings : public ZemoServerProcess {
 protected:
  void SetPort(int nPort) {
    QzCritSecLock hold(g_server.Lock(), "ManageSettings");
    g_server.Settings.m_nQztpFilePort = nPort;
  }
  void TearDown() override {
    QzCritSecLock hold(g_server.Lock(), "ManageSettings");
    g_server.Settings = m_oldSettings;
  }
  // The daemon with an administrator, a user, a certificate of its own,
  // a VNC password, a proxy with a password and a log folder.
  void Start(CDaemon& d) {
    AddUser("/set-admin=", "admin1", "admin-pw-1");
    AddUser("/set-user=", "user1", "user-pw-1");
    m_sCert = m_dir.File("res/zemo-server.crt");
    m_sKey = m_dir.File("res/zemo-server.key");
    QzServSettings set;
    set.m_nVersion = 1;
    set.m_nQztpFilePort = 0;
    set.m_bQztpFilePortDynamic = true;
    set.m_sSSLCertificatePath = m_sCert.c_str();
    set.m_sSSLPrivateKeyPath = m_sKey.c_str();
    set.m_sVNCAuthPasswordEncLocA = "vnc-secret-1";
    set.m_eLogLevel = 3;
    set.m_nRetainLogDays = 9;
    set.m_sGeneralLogFolder = m_dir.File("logs").c_str();
    set.m_bWebProxyServer = false;
    set.m_bHasProxyServer = true;
    set.m_ProxyServer.m_bUseProxy_Manual = true;
    set.m_ProxyServer.m_sHost = "proxy.lan";
    set.m_ProxyServer.m_nPort = 3128;
    set.m_ProxyServer.m_sUserId = "pxuser";
    set.m_ProxyServer.m_sPasswd = "proxy-secret-1";
    CStr sText;
    {
      TavStrStream out(sText);
      TavTermErr e;
      CStr sWhy;
      ASSERT_TRUE(out.Open(false, e, sWhy)) << S(sWhy);
      ASSERT_TRUE(set.PutTix(out, true, 1, e, sWhy)) << S(sWhy);
    }
    WriteFile(m_sProfile + "/settings.tix", S(sText));
    chmod((m_sProfile + "/settings.tix").c_str(), 0600);
    mkdir(m_dir.File("logs").c_str(), 0700);
    StartServer(d);
    SetPort(m_nPort);
  }
  CCurlResult Call(const std::string& sUser, const std::string& sPwd, const std::string& sMethod,
                   const std::string& sBody) {
    return Curl({"--digest", "-u", sUser + ":" + sPwd, "-H", "manage-method: " + sMethod, "-H",
                 "uri: /", "--data-binary", sBody,
                 "https://127.0.0.1:" + std::to_string(m_nPort) + "/"});
  }
  QzServSettings m_oldSettings = g_server.Settings;
  std::string m_sCert, m_sKey;
};

TEST_F(ManageSettings, GetAnswersAnAdministratorWithoutSecrets) {
  CDaemon d;
  Start(d);
  if (HasFatalFailure()) return;
  CCurlResult r = Call("admin1", "admin-pw-1", "GetServerSettingsUsers", "");
  ASSERT_EQ(200, r.nStatus) << r.sHead;
  for (const char* psz : {"vnc-secret-1", "proxy-secret-1", "proxy.lan", "admin-pw-1"}) {
    EXPECT_EQ(std::string::npos, r.sBody.find(psz)) << psz << "\n" << r.sBody;
  }
  // The password fields of the accounts are there, empty.
  for (const std::string sKey :
       {"PasswordProt = \"", "PwdEncrPerUser = \"", "SysUserPwdProt = \"",
        "SysUserPwdEncrPerUser = \""}) {
    for (size_t n = r.sBody.find(sKey); n != std::string::npos; n = r.sBody.find(sKey, n + 1))
      EXPECT_EQ('"', r.sBody[n + sKey.size()]) << sKey << "\n" << r.sBody;
  }
  EXPECT_NE(std::string::npos, r.sBody.find("user1")) << r.sBody;

  // Read through the client into a record of its own.
  QzServerSettingsAndUsers got;
  TavTermErr err;
  CStr sErr;
  {
    TavFileServerManager m;
    ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
    ASSERT_TRUE(m.GetServerSettingsUsers(got, err, sErr)) << S(sErr);
  }
  EXPECT_EQ(3, got.Settings.m_eLogLevel);
  EXPECT_EQ(9, got.Settings.m_nRetainLogDays);
  EXPECT_EQ(m_dir.File("logs"), S(got.Settings.m_sGeneralLogFolder));
  EXPECT_EQ(m_nPort, got.Settings.m_nQztpFilePort);
  QzServAccount a;
  ASSERT_TRUE(got.GetUser("admin1", a, sErr)) << S(sErr);
  EXPECT_TRUE(a.IsAdmin);
  EXPECT_TRUE(a.GetPwd().IsEmpty());
  ASSERT_TRUE(got.GetUser("user1", a, sErr)) << S(sErr);
  EXPECT_EQ(m_sShare, S(a.HomeFolder));

  // Nobody else: a user who is not an administrator, a wrong password.
  CCurlResult user = Call("user1", "user-pw-1", "GetServerSettingsUsers", "");
  EXPECT_EQ(400, user.nStatus);
  EXPECT_NE(std::string::npos, user.sHead.find("Only Admin user can use Manage API")) << user.sHead;
  EXPECT_EQ(std::string::npos, user.sBody.find("user1"));
  CCurlResult wrong = Call("admin1", "not-the-pw", "GetServerSettingsUsers", "");
  EXPECT_EQ(401, wrong.nStatus);
  EXPECT_EQ(std::string::npos, wrong.sBody.find("user1"));
  d.Signal(SIGTERM);
  EXPECT_EQ(0, d.WaitExit()) << d.Out();
}

TEST_F(ManageSettings, ChangeTakesTheSettingsAloneAndKeepsTheDaemonsOwn) {
  CDaemon d;
  Start(d);
  if (HasFatalFailure()) return;
  const std::string sUsers0 = ReadFile(m_sProfile + "/users.tix");
  struct stat st0 {};
  ASSERT_EQ(0, stat((m_sProfile + "/settings.tix").c_str(), &st0));
  QzServerSettingsAndUsers got;
  TavTermErr err;
  CStr sErr;
  TavFileServerManager m;
  ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
  ASSERT_TRUE(m.GetServerSettingsUsers(got, err, sErr)) << S(sErr);

  // Malformed records change nothing.
  for (const char* pszBody : {"", "hello", "<ServerSettings>\nWebProxyServer = "}) {
    CCurlResult r = Call("admin1", "admin-pw-1", "ChangeServerSettings", pszBody);
    EXPECT_EQ(400, r.nStatus) << pszBody << ": " << r.sHead;
    EXPECT_NE(std::string::npos, r.sHead.find("Cannot Parse Server Settings")) << r.sHead;
  }
  {
    const std::string sNow = ReadFile(m_sProfile + "/settings.tix");
    EXPECT_NE(std::string::npos, sNow.find("LogLevel = 3")) << sNow;
    EXPECT_NE(std::string::npos, sNow.find("WebProxyServer = No")) << sNow;
  }
  CCurlResult user = Call("user1", "user-pw-1", "ChangeServerSettings", "");
  EXPECT_EQ(400, user.nStatus);

  // The client's change: the web proxy on, with certificate paths that
  // are not the daemon's.
  QzServSettings s = got.Settings;
  ASSERT_FALSE(s.m_bWebProxyServer);
  s.m_bWebProxyServer = true;
  s.m_sSSLCertificatePath = "/tmp/not-the-daemons.crt";
  ASSERT_TRUE(m.ChangeServerSettings(s, err, sErr)) << S(sErr);
  ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
  QzServerSettingsAndUsers after;
  ASSERT_TRUE(m.GetServerSettingsUsers(after, err, sErr)) << S(sErr);
  EXPECT_TRUE(after.Settings.m_bWebProxyServer);

  const std::string sSettings = ReadFile(m_sProfile + "/settings.tix");
  EXPECT_NE(std::string::npos, sSettings.find("WebProxyServer = Yes")) << sSettings;
  EXPECT_NE(std::string::npos, sSettings.find(m_sCert)) << sSettings;
  EXPECT_EQ(std::string::npos, sSettings.find("not-the-daemons")) << sSettings;
  EXPECT_NE(std::string::npos, sSettings.find("vnc-secret-1")) << sSettings;
  EXPECT_EQ(sUsers0, ReadFile(m_sProfile + "/users.tix")) << "the users stay";
  struct stat st {};
  ASSERT_EQ(0, stat((m_sProfile + "/settings.tix").c_str(), &st));
  EXPECT_EQ(st0.st_uid, st.st_uid);
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // The administrator still signs in, the user too.
  EXPECT_EQ(200, Call("admin1", "admin-pw-1", "GetStatus", "").nStatus);
  EXPECT_EQ(400, Call("user1", "user-pw-1", "GetStatus", "").nStatus);
  d.Signal(SIGTERM);
  EXPECT_EQ(0, d.WaitExit()) << d.Out();
}

// The accounts read without their passwords and sent back whole (as the
// set-up does with the client's copy): every user keeps the password the
// daemon has.
TEST_F(ManageSettings, AccountsSentBackWithoutPasswordsKeepTheirs) {
  CDaemon d;
  Start(d);
  if (HasFatalFailure()) return;
  TavTermErr err;
  CStr sErr;
  QzServerSettingsAndUsers got;
  {
    TavFileServerManager m;
    ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
    ASSERT_TRUE(m.GetServerSettingsUsers(got, err, sErr)) << S(sErr);
  }
  QzServAccountMap users;
  got.GetUserListCopy(users);
  {
    QzCritSecLock hold(g_server.Lock(), "ManageSettings");
    g_server.Settings = got.Settings;
    CStr sIgnored;
    for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
      QzServAccount& a = users.GetNext(pos)->m_value;
      g_server.DeleteUser(a.UserID, sIgnored);
      ASSERT_TRUE(g_server.AddUser(a, sIgnored)) << S(sIgnored);
    }
  }
  {
    TavFileServerManager m;
    ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
    ASSERT_TRUE(m.ChangeServerSettingsUsers(err, sErr)) << S(sErr);
  }
  {
    QzCritSecLock hold(g_server.Lock(), "ManageSettings");
    CStr sIgnored;
    for (const char* psz : {"admin1", "user1"}) g_server.DeleteUser(psz, sIgnored);
  }
  EXPECT_EQ(200, Call("admin1", "admin-pw-1", "GetStatus", "").nStatus);
  EXPECT_EQ(400, Call("user1", "user-pw-1", "GetStatus", "").nStatus) << "signed in, not admin";
  EXPECT_EQ(401, Call("user1", "", "GetStatus", "").nStatus);
  d.Signal(SIGTERM);
  EXPECT_EQ(0, d.WaitExit()) << d.Out();
}

}  // namespace
}  // namespace zemo::test
