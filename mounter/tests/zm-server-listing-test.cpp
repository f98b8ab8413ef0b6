// zm-server-listing-test.cpp: the account's computers listed by the
// mediator stand-in's "disco" (live and dead ones, this computer marked)
// and reviewed: a live computer gets its mount point and folder name,
// this computer gets neither a folder nor an always-mounted wish, and a
// listing that fails changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include <set>
#include <string>
#include <vector>

#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-hooks.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/streams/tav-stream.h"
#include "qztp/qm-comp-records.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

QmCompServerEntry Entry(const char* pszComp, bool bLive) {
  QmCompServerEntry e;
  e.m_sCompIdA = pszComp;
  e.m_sUserIdA = "ann";
  e.m_bHasCheckedIn = bLive;
  e.m_sAddr1A = "203.0.113.5";
  e.m_nPort1 = 43333;
  return e;
}

std::map<std::string, ZemoMountOptions> g_stored;
void GetStored(ZemoMountOptions& o) {
  auto it = g_stored.find(S(o.m_sUrl));
  if (it != g_stored.end()) o = it->second;
}
void PutStored(const ZemoMountOptions& o) { g_stored[S(o.m_sUrl)] = o; }

class ServerListing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_med.AddAccount("ann", "ann-pw");
    m_med.SetRoute("/disco", [this](CStandinRequest& r) {
      bool bAnswered = false;
      if (!m_med.Login(r, bAnswered)) return false;
      if (bAnswered) return true;
      if (m_bRefuse) return r.Refuse(503, "busy", 6);
      r.txn.m_outHeaders.SetOutHeader("med-tag", m_sMedTag.c_str());
      CStr sBody;
      TavStrStream out(sBody);
      TavTermErr err;
      CStr sErr;
      out.Open(false, err, sErr);
      for (const QmCompServerEntry& e : m_entries) e.PutTic(out, err, sErr);
      return r.Reply(200, "OK", S(sBody));
    });
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr));
    QzSetupZemoProduct(g_zemoProduct);
    m_acct.Url = "qztps://ann.zemo";
    m_acct.UserId = "ann";
    m_acct.SetPwd("ann-pw");
    m_acct.CompId = "laptop1";
    g_QzAcct_conn = m_acct;
    g_pZmGetMountOptions = &GetStored;
    g_pZmPutMountOptions = &PutStored;
  }
  void TearDown() override {
    {
      QzCritSecLock lock(g_ListedServersCS, "test");
      g_ListedServers.clear();
    }
    m_med.Stop();
    QzResetProductMediators();
    g_pZmGetMountOptions = nullptr;
    g_pZmPutMountOptions = nullptr;
    g_stored.clear();
    g_QzAcct_conn = QzAccountInfo();
  }

  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  std::vector<QmCompServerEntry> m_entries;
  bool m_bRefuse = false;
  std::string m_sMedTag = "ZEMO-Med-TAG";  // the tag of the product whose mediator is asked
  QzAccountInfo m_acct;
};

TEST_F(ServerListing, ListedComputersAreReviewed) {
  m_entries = {Entry("studio", true), Entry("tower", false), Entry("laptop1", true)};
  // This computer's wish to be always mounted is dropped.
  g_stored["qztps://laptop1.ann.zemo"] = {"qztps://laptop1.ann.zemo", true, 0, "", 0};
  std::vector<QzConnectInfo> servers;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZemoListAllServers(g_zemoProduct, m_acct, servers, err, sErr)) << S(sErr);
  std::set<std::string> urls, self;
  for (const QzConnectInfo& c : servers) {
    urls.insert(S(c.m_sUrlA));
    if (c.m_nonper.m_bThisComputer) self.insert(S(c.m_sUrlA));
  }
  EXPECT_EQ(urls, (std::set<std::string>{"qztps://studio.ann.zemo", "qztps://tower.ann.zemo",
                                         "qztps://laptop1.ann.zemo"}))
      << "list-all gives the dead ones too";
  EXPECT_EQ(self, std::set<std::string>{"qztps://laptop1.ann.zemo"});
  EXPECT_EQ(S(ThisComputerUrl(g_zemoProduct, m_acct)), "qztps://laptop1.ann.zemo");

  ASSERT_TRUE(ZemoReviewAllServers(servers));
  ZemoMountedServer* studio = nullptr;
  ZemoMountPoint* mp = nullptr;
  ZemoFindMountPointOrServer("qztps://studio.ann.zemo", &mp, &studio);
  ASSERT_NE(studio, nullptr);
  EXPECT_EQ(S(studio->m_sName), "studio.zemo");
  EXPECT_EQ(studio->m_eState, eZmMsOnlineUnMounted);
  ASSERT_NE(mp, nullptr);
  EXPECT_EQ(mp->GetStatus(), eZmMsOnlineUnMounted) << "not always mounted: not mounted";
  EXPECT_EQ(S(mp->m_sMountFolderName), "studio");
  ZemoMountedServer* tower = nullptr;
  EXPECT_FALSE(ZemoFindMountPointOrServer("qztps://tower.ann.zemo", nullptr, &tower));
  ASSERT_NE(tower, nullptr);
  EXPECT_EQ(tower->m_eState, eZmMsOffline);
  EXPECT_TRUE(tower->m_mountPoints.empty()) << "an offline computer gets no mount point";
  ZemoMountPoint* self_mp = nullptr;
  ZemoFindMountPointOrServer("qztps://laptop1.ann.zemo", &self_mp, nullptr);
  ASSERT_NE(self_mp, nullptr);
  EXPECT_TRUE(self_mp->m_sMountFolderName.IsEmpty()) << "this computer gets no mount folder";
  EXPECT_FALSE(g_stored["qztps://laptop1.ann.zemo"].m_bAlwaysMounted);
  EXPECT_EQ(self_mp->GetStatus(), eZmMsOnlineUnMounted);
  CStr sUrl;
  EXPECT_TRUE(ZemoFindMountPointUrlWithName("studio", sUrl));
  EXPECT_EQ(S(sUrl), "qztps://studio.ann.zemo");
  ZemoMountPoint* nocase = nullptr;
  EXPECT_FALSE(ZemoFindMountPointOrServer("qztps://STUDIO.ann.zemo", &nocase, nullptr));
  EXPECT_TRUE(ZemoFindMountPointOrServerNoCase("qztps://STUDIO.ann.zemo", &nocase, nullptr));
  EXPECT_EQ(nocase, mp);
  std::map<std::string, int32_t> saved = {{"qztps://studio.ann.zemo", eZmMsOnlineUnMounted}};
  EXPECT_FALSE(ZemoHaveMountStatusesChanged("test", saved));
  saved["qztps://studio.ann.zemo"] = eZmMsMounted;
  EXPECT_TRUE(ZemoHaveMountStatusesChanged("test", saved));
  EXPECT_FALSE(ZemoHaveMountStatusesChanged("test", {}));
}

// The sibling product's account comes from "QzAcct.tic" of its profile
// folder; its computers are listed by the sibling's mediator and reviewed
// as the sibling's (kind 3, the "Quorvane" postfix, its own product
// record), and their connections carry the sibling account's password.
TEST_F(ServerListing, TheSiblingProductsAccountIsLoadedAndItsComputersListed) {
  CTempDir dir;
  CEnvVarScope env({"XDG_CONFIG_HOME"});
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  TavSetCryptProtectKeyFile(true, dir.File("computer.key").c_str());
  TavTermErr err;
  CStr sErr;
  QzAccountInfo none;
  EXPECT_FALSE(LoadQuorvaneConnectAccount(none, err, sErr)) << "no sibling account yet";
  EXPECT_EQ(err, TavTerr_NotFound) << S(sErr);

  m_med.AddAccount("bob", "bob-pw");
  ASSERT_TRUE(
      QzSetProductMediator(QztpProductKind::Quorvane, "127.0.0.1", m_med.Port(), err, sErr));
  QzSetupQuorvaneProduct(g_qzProduct);
  QzAccountInfo stored;
  stored.UserId = "bob";
  stored.CompId = "laptop1";
  stored.SetPwd("bob-pw");
  const CStr sFile = (dir.Path() + "/Quorvane/QzAcct.tic").c_str();
  ASSERT_TRUE(QzConnectAcctSave(g_qzProduct, sFile, true, stored, "test", err, sErr)) << S(sErr);
  ASSERT_TRUE(LoadQuorvaneConnectAccount(g_qzAccount, err, sErr)) << S(sErr);
  EXPECT_EQ(S(g_qzAccount.UserId), "bob");
  EXPECT_EQ(S(g_qzAccount.GetPwd()), "bob-pw");

  m_entries = {Entry("studio", true)};
  m_entries[0].m_sUserIdA = "bob";
  std::vector<QzConnectInfo> servers;
  ASSERT_TRUE(ZemoListAllServers(g_zemoProduct, m_acct, servers, err, sErr)) << S(sErr);
  m_sMedTag = "Quorvane-Med-TAG";
  ASSERT_TRUE(ZemoListAllServers(g_qzProduct, g_qzAccount, servers, err, sErr)) << S(sErr);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(S(servers[1].m_sUrlA), "qztps://studio.bob.quorvane");
  ASSERT_TRUE(ZemoReviewAllServers(servers));
  ZemoMountedServer* sibling = nullptr;
  ZemoMountPoint* mp = nullptr;
  ASSERT_TRUE(ZemoFindMountPointOrServer("qztps://studio.bob.quorvane", &mp, &sibling));
  EXPECT_EQ(sibling->m_eKind, 3);
  EXPECT_EQ(S(sibling->m_sNamePostfix), "Quorvane");
  EXPECT_EQ(S(sibling->m_product.m_sProductWordA), "quorvane");
  EXPECT_EQ(S(mp->m_sMountFolderName), "studio (Quorvane)");
  EXPECT_EQ(S(mp->m_conn.m_sUserIdA), "bob");

  const QztpConnInfo ci = QzAccountToQztpConn("qztps://studio.bob.QUORVANE");
  EXPECT_EQ(S(ci.m_sUrlA), "qztps://studio.bob.QUORVANE");
  EXPECT_EQ(S(ci.m_sUserIdA), "bob");
  EXPECT_EQ(S(ci.GetPwd()), "bob-pw");
  EXPECT_TRUE(ci.m_bSSL);
  const QztpConnInfo own = QzAccountToQztpConn("qztps://studio.ann.zemo");
  EXPECT_EQ(S(own.m_sUserIdA), "ann");
  EXPECT_EQ(S(own.GetPwd()), "ann-pw");

  QzAccountInfo noPassword;
  noPassword.UserId = "bob";
  ASSERT_TRUE(noPassword.SaveTicFile(sFile, err, sErr)) << S(sErr);
  QzAccountInfo kept = g_qzAccount;
  EXPECT_FALSE(LoadQuorvaneConnectAccount(kept, err, sErr));
  EXPECT_NE(S(sErr).find("no user id or no password"), std::string::npos) << S(sErr);
  EXPECT_EQ(S(kept.GetPwd()), "bob-pw") << "a refused file leaves the account as it was";
  g_qzAccount = QzAccountInfo();
  TavSetCryptProtectKeyFile(true, "");
}

// Folders another user shares with the user are renamed and given up at
// the mediator (its grants, the stand-in's share routes); the server
// records note the change until the review catches up.
TEST_F(ServerListing, SharedFoldersAreRenamedAndGivenUpThroughTheirGrants) {
  CMediatorShareRoutes shares(m_med);
  AttachMediatorShareRoutes(m_med, shares);
  shares.AddUser("ann", "ann-pw", "ann@example.com");
  shares.AddUser("carol", "carol-pw", "carol@example.com");
  QzAccountInfo carol;
  carol.UserId = "carol";
  carol.SetPwd("carol-pw");
  carol.CompId = "tower";
  TavTermErr err;
  CStr sErr;
  for (const char* pszFolder : {"/photos", "/music"}) {
    QmUserFolderGrant g;
    g.m_sFrCompIdA = "tower";
    g.m_sFrFolderA = pszFolder;
    g.m_sToEmailA = "ann@example.com";
    g.m_sToServerA = pszFolder + 1;
    ASSERT_TRUE(TavQzAccountAddShared(g_zemoProduct, carol, g, false, err, sErr)) << S(sErr);
  }
  auto shared = [](const char* pszUrl) {
    QzConnectInfo c;
    c.m_sUrlA = pszUrl;
    c.m_sUserIdA = "ann";
    c.m_nonper.m_sFrUserIdA = "carol";
    return c;
  };
  QzConnectInfo studio;
  studio.m_sUrlA = "qztps://studio.ann.zemo";
  studio.m_sUserIdA = "ann";
  ASSERT_TRUE(
      ZemoReviewAllServers({shared("qztps://photos.ann.zemo"), shared("qztps://Music.ann.zemo"),
                            shared("qztps://gone.ann.zemo"), studio}));
  auto server = [](const char* pszUrl) {
    ZemoMountedServer* p = nullptr;
    ZemoFindMountPointOrServer(pszUrl, nullptr, &p);
    return p;
  };
  auto grantNames = [&] {
    std::set<std::string> names;
    for (const QmUserFolderGrant& g : shares.Grants()) names.insert(S(g.m_sToServerA));
    return names;
  };

  // Rename: the grant of the folder's exact name takes the new name.
  g_bAccelerateServerReview = false;
  ASSERT_TRUE(ZemoRenameSharedWithMeFolder("qztps://photos.ann.zemo", "pictures", err, sErr))
      << S(sErr);
  EXPECT_EQ(grantNames(), (std::set<std::string>{"pictures", "music"}));
  EXPECT_EQ(S(server("qztps://photos.ann.zemo")->m_sNewName), "pictures");
  EXPECT_TRUE(g_bAccelerateServerReview.exchange(false));
  struct Refused {
    const char* label;
    const char* url;
    const char* text;
  } renames[] = {
      {"no such server", "qztps://nowhere.ann.zemo",
       "Unable to get server with URL: qztps://nowhere.ann.zemo"},
      {"a computer of the account", "qztps://studio.ann.zemo",
       "The server cannot be renamed because it is not a shared folder. URL: "
       "qztps://studio.ann.zemo"},
      // The folder name is matched exactly: "Music" is not the grant "music".
      {"a name in another case", "qztps://Music.ann.zemo",
       "Cannot get folder grant with URL: qztps://Music.ann.zemo"},
  };
  for (const Refused& r : renames) {
    EXPECT_FALSE(ZemoRenameSharedWithMeFolder(r.url, "other", err, sErr)) << r.label;
    EXPECT_EQ(S(sErr), r.text) << r.label;
  }
  EXPECT_TRUE(server("qztps://studio.ann.zemo")->m_sNewName.IsEmpty());
  EXPECT_EQ(grantNames(), (std::set<std::string>{"pictures", "music"}));

  // Removal: the grant whose mount URL is the server's, ignoring case.
  ASSERT_TRUE(ZemoRemoveSharedWithMeFolder("qztps://Music.ann.zemo", err, sErr)) << S(sErr);
  EXPECT_EQ(grantNames(), (std::set<std::string>{"pictures"}));
  EXPECT_TRUE(server("qztps://Music.ann.zemo")->IsRemovalFinished());
  EXPECT_TRUE(g_bAccelerateServerReview.exchange(false));
  EXPECT_FALSE(ZemoRemoveSharedWithMeFolder("qztps://gone.ann.zemo", err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "Cannot get folder grant with URL: qztps://gone.ann.zemo");
  EXPECT_TRUE(server("qztps://gone.ann.zemo")->IsRemovalStarted());
  EXPECT_FALSE(server("qztps://gone.ann.zemo")->IsRemovalFinished()) << "the stage stays 1";
  EXPECT_FALSE(ZemoRemoveSharedWithMeFolder("qztps://studio.ann.zemo", err, sErr));
  EXPECT_EQ(S(sErr),
            "The server cannot be removed because it is not a shared folder. URL: "
            "qztps://studio.ann.zemo");
  EXPECT_FALSE(g_bAccelerateServerReview.load());
  ASSERT_TRUE(ZemoReviewAllServers({shared("qztps://pictures.ann.zemo"), studio}));
  EXPECT_EQ(server("qztps://Music.ann.zemo"), nullptr) << "the review drops the removed folder";
  EXPECT_EQ(server("qztps://photos.ann.zemo"), nullptr) << "and the renamed one's old entry";
  ASSERT_NE(server("qztps://pictures.ann.zemo"), nullptr);
  EXPECT_EQ(S(server("qztps://pictures.ann.zemo")->m_sOldName), "photos");
}

TEST_F(ServerListing, AFailedListingIsAnError) {
  m_bRefuse = true;
  std::vector<QzConnectInfo> servers;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(ZemoListAllServers(g_zemoProduct, m_acct, servers, err, sErr));
  EXPECT_TRUE(servers.empty());
  EXPECT_NE(S(sErr).find("busy"), std::string::npos) << S(sErr);
}

}  // namespace
}  // namespace zemo::test
