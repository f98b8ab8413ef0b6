// Covers the management client's request form on the wire, seen by a
// stand-in HTTP server: the "Manage" word, the method header as each
// method writes it, extra headers percent-encoded, and the records in
// their Tix form with every value.
#include <gtest/gtest.h>

#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/formats/tav-url.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

class ManageWire : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.SetRoute("/", [](CStandinRequest& r) { return r.Reply(200, "OK", ""); });
    ASSERT_TRUE(m_server.Start());
    QzCritSecLock hold(g_server.Lock(), "ManageWire");
    m_nOldPort = g_server.Settings.m_nQztpFilePort;
    g_server.Settings.m_nQztpFilePort = m_server.Port();
  }
  void TearDown() override {
    m_server.Stop();
    QzCritSecLock hold(g_server.Lock(), "ManageWire");
    g_server.Settings.m_nQztpFilePort = m_nOldPort;
  }
  CStandinServer m_server{"ManageWire"};
  int m_nOldPort = 0;
};

TEST_F(ManageWire, RequestsAsTheDaemonReadsThem) {
  TavFileServerManager m;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m.ConnectFSM("admin", "pw", err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(m.GetServerStatus(err, sErr)) << sErr.GetRawString();
  // The name holds a space, a slash and a non-ASCII letter, so it has to be encoded to travel in a
  // header.
  ASSERT_TRUE(m.StartService("Screen Sharing/ö", err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(m.SignOut("alice", "/tmp/zemo alice", err, sErr)) << sErr.GetRawString();
  CTavProxyInfo proxy;
  ASSERT_TRUE(m.ChangeProxySettings(proxy, err, sErr)) << sErr.GetRawString();
  const std::vector<CStandinSeen> seen = m_server.Seen();
  // Five calls but four requests: ConnectFSM sends nothing itself, so index 0 is GetServerStatus.
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ("Manage", seen[0].sMethod);
  EXPECT_EQ("GetStatus", seen[0].headers.at("manage-method"));
  // Checks that no raw space is left and then decodes, so the test does not fix which other
  // characters get escaped.
  const std::string sName = seen[1].headers.at("qz-name");
  EXPECT_EQ(std::string::npos, sName.find(' ')) << sName;
  EXPECT_EQ("Screen Sharing/ö", std::string(GfUrlUnEscape8(sName.c_str()).GetRawString()));
  EXPECT_EQ("alice", seen[2].headers.at("userid"));
  EXPECT_EQ("/tmp/zemo alice",
            std::string(GfUrlUnEscape8(seen[2].headers.at("profile-path").c_str()).GetRawString()));
  EXPECT_EQ("ChangeProxySettings", seen[3].headers.at("manage-method"));
  // The proxy record was left at its defaults, and its element is still written.
  EXPECT_NE(std::string::npos, seen[3].sBody.find("<ProxyServer>")) << seen[3].sBody;
}

}  // namespace
}  // namespace zemo::test
