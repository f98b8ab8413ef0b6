// Covers the management interface client against the daemon run as a
// process: status, a refused method's "server: " text, a restart, and a
// port where nothing listens.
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
  void TearDown() override { SetPort(m_nOldPort); }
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
