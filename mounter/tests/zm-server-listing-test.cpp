// zm-server-listing-test.cpp: the account's computers listed by the
// mediator stand-in's "disco" (live and dead ones, this computer marked)
// and reviewed: a live computer gets its mount point and folder name,
// this computer gets neither a folder nor an always-mounted wish, and a
// listing that fails changes nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-hooks.h"
#include "portable/streams/tav-stream.h"
#include "qztp/qm-comp-records.h"
#include "qztp/qztp-product.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin.h"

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
      r.txn.m_outHeaders.SetOutHeader("med-tag", "ZEMO-Med-TAG");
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
