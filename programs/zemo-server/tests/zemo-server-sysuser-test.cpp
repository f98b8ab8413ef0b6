// zemo-server-sysuser-test.cpp: the system users of the daemon as a
// process. Faults pinned: a server user given a system user by
// "/set-user=" was still served with the daemon's own (root's) rights, a
// system user this computer does not have was stored all the same, and
// "/service=" took a user id without a passwd entry.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "programs/zemo-server/tests/zemo-server-test-util.h"

namespace zemo::test {
namespace {

// The daemon's log files in `sProfile`, one after the other.
std::string Logs(const std::string& sProfile) {
  std::string s;
  DIR* d = opendir(sProfile.c_str());
  if (d == nullptr) return s;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("zemo-server", 0) == 0)
      s += ReadFile(sProfile + "/" + e->d_name);
  closedir(d);
  return s;
}

TEST_F(ZemoServerProcess, ASystemUserThisComputerLacksIsRefused) {
  setenv("ZEMO_USER_HOME", m_sShare.c_str(), 1);
  std::string sOut;
  EXPECT_EQ(RunOnce({"/set-user=nomed:bob:-:no-such-user-4711"}, "bob-pw\n", sOut), 1) << sOut;
  unsetenv("ZEMO_USER_HOME");
  EXPECT_NE(sOut.find("Cannot set user: no system user no-such-user-4711 on this computer\n"),
            std::string::npos)
      << sOut;
  EXPECT_EQ(ReadFile(m_sProfile + "/users.tix").find("bob"), std::string::npos)
      << "stored all the same";
}

// As root the daemon would otherwise read, for bob, what only root may.
TEST_F(ZemoServerProcess, AUserWithASystemUserIsServedWithThatUsersRights) {
  if (geteuid() != 0) GTEST_SKIP() << "only a daemon run as root can act as another user";
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "this system has no user nobody";
  chmod(m_dir.Path().c_str(), 0755);  // nobody reaches the share; the files decide
  WriteFile(m_sShare + "/root-only.txt", "for root's eyes");
  ASSERT_EQ(chmod((m_sShare + "/root-only.txt").c_str(), 0600), 0);
  ASSERT_EQ(chown((m_sShare + "/root-only.txt").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((m_sShare + "/hello.txt").c_str(), 0644), 0);
  setenv("ZEMO_USER_HOME", m_sShare.c_str(), 1);
  std::string sOut;
  ASSERT_EQ(RunOnce({"/set-user=nomed:bob:-:nobody"}, "bob-pw\n", sOut), 0) << sOut;
  unsetenv("ZEMO_USER_HOME");
  const std::string sUsers = ReadFile(m_sProfile + "/users.tix");
  EXPECT_NE(sUsers.find("SysUserID = \"nobody\""), std::string::npos) << sUsers;
  EXPECT_NE(sUsers.find("Impersonate = Yes"), std::string::npos) << sUsers;

  CDaemon d;
  StartServer(d);
  CQztpClient client;
  ASSERT_TRUE(client.Open(m_nPort, "bob", "bob-pw"));
  CQztpResult r = client.Call("Connect", "/");
  ASSERT_TRUE(r.bOk) << r.sErr << "\n" << d.Out();
  r = client.Call("OpenFile", "/share/root-only.txt", {{"dix", "1"}, {"rws-mode", "0"}});
  EXPECT_FALSE(r.bOk) << "root's file opened for nobody";
  r = client.Call("ReadBuf", "/share/root-only.txt", {{"dix", "1"}, {"length", "64"}});
  EXPECT_EQ(r.sBody.find("root's eyes"), std::string::npos) << r.sBody;
  // What nobody may read is served.
  r = client.Call("OpenFile", "/share/hello.txt", {{"dix", "2"}, {"rws-mode", "0"}});
  ASSERT_TRUE(r.bOk) << r.sErr << "\n" << d.Out();
  r = client.Call("ReadBuf", "/share/hello.txt", {{"dix", "2"}, {"length", "64"}});
  EXPECT_EQ(r.sBody, "hello from the share") << r.sErr;
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

// A start that fails once the servers are bound, before their threads run,
// ends with the start's exit code and its reason; it once waited for
// threads that never ran until the wait gave up and ended the process.
TEST_F(ZemoServerProcess, AStartThatFailsBeforeTheServersRunStopsWithItsReason) {
  uid_t nFree = 4242424;
  while (getpwuid(nFree) != nullptr) ++nFree;
  const int fdBusy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fdBusy, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(fdBusy, reinterpret_cast<sockaddr*>(&a), n), 0);
  ASSERT_EQ(listen(fdBusy, 1), 0);
  ASSERT_EQ(getsockname(fdBusy, reinterpret_cast<sockaddr*>(&a), &n), 0);
  const std::string sBusyPort = std::to_string(ntohs(a.sin_port));
  const struct {
    const char* pszLabel;
    std::string sOption, sSettings, sLogged;
  } cases[] = {
      {"a service user without passwd entry", "/service=" + std::to_string(nFree) + ":", "",
       "Cannot Daemonize Servers: Cannot SetProcessUidGid: unknown user " +
           std::to_string(nFree) +
           ": no entry in the passwd database"},
      {"a port in use", "/console",
       "<ServerSettings>\nQztpFilePort = " + sBusyPort +
           "\nQztpFilePortDynamic = No\nVersion = 1\n</ServerSettings>\n",
       "Cannot Bind Servers: "},
  };
  mkdir(m_dir.File("res").c_str(), 0700);
  WriteFile(m_dir.File("res/zemo-server.crt"), ReadFile(m_certs.m_sCert));
  WriteFile(m_dir.File("res/zemo-server.key"), ReadFile(m_certs.m_sKey));
  for (const auto& c : cases) {
    if (!c.sSettings.empty()) WriteFile(m_sProfile + "/settings.tix", c.sSettings);
    CDaemon d;
    ASSERT_TRUE(d.Start(Args({c.sOption})));
    EXPECT_EQ(d.WaitExit(), 2) << c.pszLabel << "\n" << d.Out();
    const std::string sLogs = Logs(m_sProfile);
    EXPECT_NE(sLogs.find(c.sLogged), std::string::npos) << c.pszLabel << "\n" << sLogs;
    EXPECT_EQ(sLogs.find("WAITED TOO LONG"), std::string::npos) << c.pszLabel << "\n" << sLogs;
    EXPECT_EQ(sLogs.find("=== Server Has Started ==="), std::string::npos) << c.pszLabel;
  }
  close(fdBusy);
}

}  // namespace
}  // namespace zemo::test
