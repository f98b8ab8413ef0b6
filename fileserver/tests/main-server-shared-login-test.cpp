// main-server-shared-login-test.cpp: a client of another user end to end
// over TLS. Our QZTP client "bob" addresses alice's computer by its
// virtual name, learns from the mediator stand-in where it is and the
// ticket behind which alice shares a folder; the file server fetches the
// grants and the shared secret for that ticket from the stand-in's
// "/server-get-grants" and takes the Digest login under the ticket key.
// The granted folder is listed and read; alice's other folders are out of
// reach; a secret that does not match the mediator's is refused.
#include <gtest/gtest.h>

#include "fileserver/tests/main-server-test-util.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-grants.h"

namespace zemo::test {
namespace {

constexpr char kSecret[] = "shared-s3cret-41";

class SharedLogin : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(mkdir(m_dir.File("alice/shared").c_str(), 0755), 0);
    WriteFile(m_dir.File("alice/shared/report.txt"), "shared with bob");
    WriteFile(m_dir.File("alice/private.txt"), "alice only");
    m_med.AddAccount("bob", "bob-med-pw");
    m_grants.AddServerUser("alice", "alice-pw");
    AttachMediatorGrantRoutes(m_med, m_grants);
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr))
        << S(sErr);
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    FileServerE2E::TearDown();
  }

  // alice's computer as the mediator reports it to bob, directly reachable
  // on the server's port, with the ticket "tk-bob" holding `sSecret`; the
  // mediator's own record of that ticket grants "Shared" and holds
  // `kSecret`.
  void Register(const std::string& sSecretForClient) {
    CStandinComputer c;
    c.sUser = "alice";
    c.sComp = "server1";
    c.sExtIp = "127.0.0.1";
    c.nExtPort = m_nPort;
    c.sIntlIp = "127.0.0.1";
    c.nIntlPort = m_nPort;
    c.bDirectOnly = true;
    c.sTicketKey = "tk-bob";
    c.sTicket = sSecretForClient;
    m_med.AddComputer(c);
    QmUserFolderGrant g;
    g.m_sFrUserIdA = "alice";
    g.m_sFrCompIdA = "server1";
    g.m_sFrFolderA = C(m_dir.File("alice/shared"));
    g.m_sToUserIdA = "bob";
    g.m_sToServerA = "server1";
    g.m_sToFolderA = "Shared";
    m_grants.AddTicket({"tk-bob", "bob", "server1", kSecret, {g}});
  }

  // bob's client, addressing alice's computer by its virtual name.
  bool OpenAsBob(CQztpClient& client) {
    QzSetupDefaultProduct(client.m_t.m_product);
    QztpConnInfo ci;
    ci.m_sUrlA = "qztps://server1.alice.zemo/";
    ci.m_sUserIdA = "bob";
    ci.SetPwd("bob-med-pw");
    ci.m_bSSL = true;
    ci.m_bUseProxy = false;
    TavTermErr err;
    CStr sErr;
    return client.m_t.PrepareTransport(ci, nullptr, err, sErr);
  }

  CMediatorStandin m_med;
  CMediatorGrantRoutes m_grants{m_med};
};

TEST_F(SharedLogin, TheGrantedFolderIsListedAndReadAndNothingElse) {
  Register(kSecret);
  CQztpClient c;
  ASSERT_TRUE(OpenAsBob(c));
  CQztpResult r = c.Call("Connect", "/");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(m_grants.Answered(), 1);

  r = c.Call("ListDir", "");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_NE(r.sBody.find("Shared"), std::string::npos) << r.sBody;
  EXPECT_EQ(r.sBody.find("alice"), std::string::npos) << r.sBody;
  r = c.Call("ListDir", "/Shared");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_NE(r.sBody.find("report.txt"), std::string::npos) << r.sBody;

  ASSERT_TRUE(c.Call("OpenFile", "/Shared/report.txt", {{"dix", "4"}, {"rws-mode", "0"}}).bOk);
  r = c.Call("ReadBufPosn", "/Shared/report.txt",
             {{"dix", "4"}, {"position", "7"}, {"length", "100"}});
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(r.sBody, "with bob");
  EXPECT_EQ(r.Header("read"), "8");
  ASSERT_TRUE(c.Call("CloseFile", "/Shared/report.txt", {{"dix", "4"}}).bOk);

  const struct {
    const char* pszLabel;
    const char* pszVerb;
    const char* pszPath;
  } outOfReach[] = {
      {"alice's home by name", "GetInfo", "/alice/private.txt"},
      {"alice's home listed", "ListDir", "/alice"},
      {"out of the grant by dot-dot", "GetInfo", "/Shared/../private.txt"},
      {"bob's own folder on this server", "GetInfo", "/bob/secret.txt"},
  };
  for (const auto& o : outOfReach) {
    r = c.Call(o.pszVerb, o.pszPath);
    EXPECT_FALSE(r.bOk) << o.pszLabel << "\n" << r.sBody;
    EXPECT_EQ(r.sBody.find("alice only"), std::string::npos) << o.pszLabel;
  }
  // The grants were fetched once; every later transaction used the cache.
  EXPECT_EQ(m_grants.Answered(), 1);
}

TEST_F(SharedLogin, ASecretThatDoesNotMatchIsRefused) {
  Register("not-the-shared-secret");
  CQztpClient c;
  ASSERT_TRUE(OpenAsBob(c));
  CQztpResult r = c.Call("Connect", "/");
  EXPECT_FALSE(r.bOk);
  EXPECT_TRUE(r.nStatus == 401 || r.nStatus == 403) << r.nStatus << " " << r.sErr;
  r = c.Call("ListDir", "/Shared");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sBody.find("report.txt"), std::string::npos) << r.sBody;
}

}  // namespace
}  // namespace zemo::test
