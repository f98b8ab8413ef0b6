// The certificate paths of an official storage server: its three files
// fetched from the operator's web folder (a real nginx), a file that cannot
// be had leaving its local copy; other servers use their settings.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "fileserver/qz-server-settings-and-users.h"
#include "programs/zemo-server/zm-server-certs.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CTempDir;

namespace {

const char kCert[] = "-----BEGIN CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n";
const char kKey[] = "-----BEGIN PRIVATE KEY-----\nMIIBfake\n-----END PRIVATE KEY-----\n";

class CertPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_server.Settings.m_sSSLCertificatePath = "server.crt";
    m_server.Settings.m_sSSLPrivateKeyPath = "server.key";
    m_server.Settings.m_sSSLCertChainPath = "server-chain.crt";
    m_server.Settings.m_sSslPathLocal = m_local.Path().c_str();
  }
  void MakeStorageServer() {
    QzServAccount acct;
    acct.UserID = "storage";
    CStr sErr;
    ASSERT_TRUE(m_server.AddUser(acct, sErr)) << sErr.GetRawString();
  }
  QzServerSettingsAndUsers m_server;
  CTempDir m_local;
  CStr m_sCert, m_sKey, m_sChain;
};

TEST_F(CertPathsTest, AStorageServerFetchesItsFilesAndKeepsWhatCannotBeHad) {
  if (!CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  CTempDir web;
  mkdir(web.File("www").c_str(), 0755);
  web.Write("www/server.crt", kCert);
  web.Write("www/server.key", kKey);
  // No chain published: the local copy stays.
  m_local.Write("server-chain.crt", "old chain\n");
  CNginxPeer nginx(web.Path());
  CNginxConfig config;
  config.sServer = "root " + web.File("www") + ";";
  ASSERT_TRUE(nginx.Start(config));
  m_server.Settings.m_sSslPathRemote = nginx.Url("").c_str();
  MakeStorageServer();

  ZmGetServerCertPaths(m_server, m_sCert, m_sKey, m_sChain);
  EXPECT_EQ(std::string(m_sCert.GetRawString()), m_local.File("server.crt"));
  EXPECT_EQ(std::string(m_sKey.GetRawString()), m_local.File("server.key"));
  EXPECT_EQ(std::string(m_sChain.GetRawString()), m_local.File("server-chain.crt"));
  EXPECT_EQ(m_local.Read("server.crt"), kCert);
  EXPECT_EQ(m_local.Read("server.key"), kKey);
  EXPECT_EQ(m_local.Read("server-chain.crt"), "old chain\n");
}

TEST_F(CertPathsTest, OtherServersUseTheirConfiguredPaths) {
  m_server.Settings.m_sSslPathRemote = "http://127.0.0.1:1";
  ZmGetServerCertPaths(m_server, m_sCert, m_sKey, m_sChain);
  EXPECT_STREQ(m_sCert.GetRawString(), "server.crt");
  EXPECT_STREQ(m_sKey.GetRawString(), "server.key");
  EXPECT_TRUE(m_local.Names().empty());
}

}  // namespace
