// Covers the management interface client against the daemon run as a
// process: status, a refused method's "server: " text, a restart, a port
// where nothing listens, and the commit of the settings and users.
#include <sys/stat.h>

#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "programs/zemo-server/tests/zemo-server-test-util.h"

namespace zemo::test {
namespace {

class ManageClient : public ZemoServerProcess {
 protected:
  void SetPort(int nPort) {
    QzCritSecLock hold(g_server.Lock(), "ManageClient");
    m_nOldPort = g_server.Settings.m_nQztpFilePort;
    g_server.Settings.m_nQztpFilePort = nPort;
  }
  void TearDown() override {
    SetPort(m_nOldPort);
    QzCritSecLock hold(g_server.Lock(), "ManageClient");
    CStr sIgnored;
    g_server.DeleteUser("admin1", sIgnored);
    g_server.DeleteUser("newbie", sIgnored);
    g_server.Settings = m_oldSettings;
  }
  QzServSettings m_oldSettings = g_server.Settings;
  CStr m_sRecord;
  int m_nOldPort = 0;
};

TEST_F(ManageClient, StatusRefusalAndRestart) {
  AddUser("/set-admin=", "admin1", "admin-pw-1");
  CDaemon d;
  StartServer(d);
  SetPort(m_nPort);
  TavTermErr err;
  CStr sErr = "untouched";
  {
    TavFileServerManager m;
    ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
    ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);  // reconnects
    sErr = "untouched";
    EXPECT_TRUE(m.GetServerStatus(err, sErr)) << S(sErr);
    EXPECT_EQ("untouched", S(sErr));
    EXPECT_FALSE(m.RestartRunners(err, sErr));
    EXPECT_EQ(0, sErr.Find("server: ")) << S(sErr);
    EXPECT_NE(std::string::npos, S(sErr).find("RestartRunners")) << S(sErr);
  }
  {
    TavFileServerManager wrong;
    ASSERT_TRUE(wrong.ConnectFSM("admin1", "not-the-password", err, sErr)) << S(sErr);
    EXPECT_FALSE(wrong.GetServerStatus(err, sErr));
  }
  const size_t nBefore = d.Out().size();
  {
    TavFileServerManager m;
    ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
    EXPECT_TRUE(m.RestartServer(err, sErr)) << S(sErr);
  }
  ASSERT_TRUE(d.WaitFor("=== RESTARTED ===", nBefore)) << d.Out();
  d.Signal(SIGTERM);
  EXPECT_EQ(0, d.WaitExit()) << d.Out();
}

// The set-up's commit: the daemon takes the client's profile through its
// management interface and writes its own files, which stay root's with
// their modes. Only an administrator may, a malformed record or one without
// an administrator changes nothing, the daemon's certificate paths stay and
// no system password reaches the users file.
TEST_F(ManageClient, ChangeServerSettingsUsers) {
  AddUser("/set-admin=", "admin1", "admin-pw-1");
  AddUser("/set-user=", "user1", "user-pw-1");
  const std::string sCert = m_dir.File("res/zemo-server.crt");
  const std::string sKey = m_dir.File("res/zemo-server.key");
  WriteFile(m_sProfile + "/settings.tix",
            "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n"
            "SSLCertificatePath = \"" +
                sCert + "\"\nSSLPrivateKeyPath = \"" + sKey + "\"" + "\n</ServerSettings>\n");
  chmod((m_sProfile + "/settings.tix").c_str(), 0600);
  CDaemon d;
  StartServer(d);
  SetPort(m_nPort);
  EXPECT_EQ(401, Manage("newbie", "newbie-pw-1", "GetStatus").nStatus);

  // The client's profile: the daemon's settings, and the administrator and
  // a new user with a system password that must not be stored.
  QzServerSettingsAndUsers loaded;
  {
    TavTermErr e;
    CStr sWhy;
    ASSERT_TRUE(loaded.InitFolders(m_sProfile.c_str(), e, sWhy)) << S(sWhy);
    ASSERT_TRUE(loaded.LoadSettings("", e, sWhy)) << S(sWhy);
  }
  {
    QzCritSecLock hold(g_server.Lock(), "ManageClient");
    g_server.Settings = loaded.Settings;
    g_server.Settings.m_sSSLCertificatePath = "/tmp/not-the-daemons.crt";
    g_server.Settings.m_sSSLPrivateKeyPath = "/tmp/not-the-daemons.key";
    CStr sIgnored;
    for (const char* psz : {"admin1", "newbie"}) {
      QzServAccount a;
      a.UserID = psz;
      a.IsAdmin = std::string(psz) == "admin1";
      a.SetPwd(a.IsAdmin ? "admin-pw-1" : "newbie-pw-1");
      a.HomeFolder = m_sShare.c_str();
      a.SysUserID = "root";
      a.SetSysUserPwd("system-secret");
      g_server.DeleteUser(a.UserID, sIgnored);
      ASSERT_TRUE(g_server.AddUser(a, sIgnored)) << S(sIgnored);
    }
  }
  std::string sBody;
  {
    TavStrStream stream(m_sRecord);
    TavTermErr e;
    CStr sWhy;
    ASSERT_TRUE(stream.Open(false, e, sWhy)) << S(sWhy);
    ASSERT_TRUE(g_server.PutTix(stream, true, true, 0, e, sWhy)) << S(sWhy);
    sBody = S(m_sRecord);
  }
  struct stat stUsers0 {
  }, stSettings0{};
  ASSERT_EQ(0, stat((m_sProfile + "/users.tix").c_str(), &stUsers0));
  ASSERT_EQ(0, stat((m_sProfile + "/settings.tix").c_str(), &stSettings0));
  const std::string sUsers0 = ReadFile(m_sProfile + "/users.tix");
  const std::string sSettings0 = ReadFile(m_sProfile + "/settings.tix");

  // Refusals: the files stay as they were.
  TavTermErr err;
  CStr sErr;
  {
    TavFileServerManager m;
    ASSERT_TRUE(m.ConnectFSM("user1", "user-pw-1", err, sErr)) << S(sErr);
    EXPECT_FALSE(m.ChangeServerSettingsUsers(err, sErr));
    EXPECT_NE(std::string::npos, S(sErr).find("Only Admin user can use Manage API")) << S(sErr);
  }
  std::string sNoAdmin = sBody;
  for (size_t n; (n = sNoAdmin.find("IsAdmin = Yes")) != std::string::npos;)
    sNoAdmin.replace(n, 13, "IsAdmin = No");
  ASSERT_NE(sNoAdmin, sBody);
  struct Case {
    const char* pszLabel;
    std::string sBody;
    const char* pszReason;
  } cases[] = {
      {"empty body", "", "Cannot Parse Server Settings and Users"},
      {"not a record", "hello", "Cannot Parse Server Settings and Users"},
      {"cut short", sBody.substr(0, sBody.size() / 2), "Cannot Parse Server Settings and Users"},
      {"no administrator", sNoAdmin, "the record has no administrator"},
  };
  for (const Case& c : cases) {
    CCurlResult r =
        Curl({"--digest", "-u", "admin1:admin-pw-1", "-H",
              "manage-method: ChangeServerSettingsUsers", "-H", "uri: /", "--data-binary", c.sBody,
              "https://127.0.0.1:" + std::to_string(m_nPort) + "/"});
    EXPECT_EQ(400, r.nStatus) << c.pszLabel << ": " << r.sHead;
    EXPECT_NE(r.sHead.find(c.pszReason), std::string::npos) << c.pszLabel << ": " << r.sHead;
  }
  EXPECT_EQ(sUsers0, ReadFile(m_sProfile + "/users.tix"));
  EXPECT_EQ(sSettings0, ReadFile(m_sProfile + "/settings.tix"));
  EXPECT_EQ(401, Manage("newbie", "newbie-pw-1", "GetStatus").nStatus);
  EXPECT_EQ(200, Manage("admin1", "admin-pw-1", "GetStatus").nStatus);

  // The administrator's commit.
  {
    TavFileServerManager m;
    ASSERT_TRUE(m.ConnectFSM("admin1", "admin-pw-1", err, sErr)) << S(sErr);
    ASSERT_TRUE(m.ChangeServerSettingsUsers(err, sErr)) << S(sErr);
  }
  // The new user signs in (and, not an administrator, is refused the
  // method); the one the record does not name stays a user of the server.
  CCurlResult newbie = Manage("newbie", "newbie-pw-1", "GetStatus");
  EXPECT_EQ(400, newbie.nStatus) << newbie.sHead;
  EXPECT_NE(newbie.sHead.find("Only Admin user can use Manage API"), std::string::npos);
  CCurlResult user1 = Manage("user1", "user-pw-1", "GetStatus");
  EXPECT_EQ(400, user1.nStatus) << user1.sHead;
  EXPECT_NE(user1.sHead.find("Only Admin user can use Manage API"), std::string::npos);
  EXPECT_EQ(200, Manage("admin1", "admin-pw-1", "GetStatus").nStatus);

  const std::string sUsers = ReadFile(m_sProfile + "/users.tix");
  const std::string sSettings = ReadFile(m_sProfile + "/settings.tix");
  EXPECT_NE(std::string::npos, sUsers.find("newbie")) << sUsers;
  EXPECT_EQ(std::string::npos, sUsers.find("SysUserPwdProt = \"e")) << sUsers;
  EXPECT_EQ(std::string::npos, sUsers.find("SysUserPwdEncrPerUser = \"e")) << sUsers;
  EXPECT_NE(std::string::npos, sSettings.find(sCert)) << sSettings;
  EXPECT_NE(std::string::npos, sSettings.find(sKey)) << sSettings;
  EXPECT_EQ(std::string::npos, sSettings.find("not-the-daemons")) << sSettings;
  // The files keep their owner (root, as the daemon runs here) and mode.
  for (const auto& [psz, st0] :
       {std::pair{"/users.tix", stUsers0}, {"/settings.tix", stSettings0}}) {
    struct stat st {};
    ASSERT_EQ(0, stat((m_sProfile + psz).c_str(), &st)) << psz;
    EXPECT_EQ(st0.st_uid, st.st_uid) << psz;
    EXPECT_EQ(st0.st_gid, st.st_gid) << psz;
    EXPECT_EQ(st0.st_mode, st.st_mode) << psz;
    if (geteuid() == 0) {
      EXPECT_EQ(0u, st.st_uid) << psz;
    }
    EXPECT_EQ(0600u, st.st_mode & 0777) << psz;
  }
  d.Signal(SIGTERM);
  EXPECT_EQ(0, d.WaitExit()) << d.Out();
}

TEST_F(ManageClient, NothingListening) {
  SetPort(FreeLoopbackPort());
  TavFileServerManager m;
  TavTermErr err;
  CStr sErr;
  const bool bConnected = m.ConnectFSM("admin1", "pw", err, sErr);
  if (bConnected) {
    EXPECT_FALSE(m.GetServerStatus(err, sErr));
  }
  EXPECT_EQ(std::string::npos, S(sErr).find("server: ")) << S(sErr);
  TavFileServerManager never;  // destroyed without a connection
}

}  // namespace
}  // namespace zemo::test
