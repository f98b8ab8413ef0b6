// account-sync-test.cpp: the exchange of the account manager's lists with
// the mediator stand-in over HTTPS on loopback: the client's copy taken,
// the mediator's copy winning, and the replies that must change nothing
// (no "med-tag", a body that does not decrypt or is cut) or that a real
// mediator would not give (an empty winning body, a generation that is no
// number); a store that did not load is never sent; the request flags.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filesys/qz-account-info.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/crypto/tav-password.h"
#include "qztp/qztp-product.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/mediator-standin-sync.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

constexpr char kPassword[] = "ann-sync-pw";

class AccountSync : public ::testing::Test {
 protected:
  void SetUp() override {
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_sync.AddUser("ann", kPassword);
    AttachMediatorSyncRoutes(m_med, m_sync);
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr));
    QzSetupZemoProduct(m_product);
    m_oldAcct = g_QzAcct_conn;
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "ann";
    g_QzAcct_conn.CompId = "laptop";
    g_QzAcct_conn.SetPwd(kPassword);
    m_sPath = m_dir.File("zemo-things.tic").c_str();
    ASSERT_TRUE(m_mgr.LoadServerAccounts(m_sPath, err, sErr)) << S(sErr);
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    TavSetCryptProtectKeyFile(true, CStr());
    g_QzAcct_conn = m_oldAcct;
    g_bZemoAccountSync_ON = false;
    g_bRequest_ZemoAccountSync = false;
  }
  void AddServer(ZemoAccountManager& m, const std::string& sKey) {
    ZemoStaticServer s;
    s.Key = sKey.c_str();
    s.Name = ("name of " + sKey).c_str();
    s.Conn.m_sUrlA = ("sftp://" + sKey).c_str();
    m.SetStaticServer(s);
  }
  // The Tic form of a store holding the given servers at a generation.
  std::string TicOf(std::initializer_list<const char*> keys, int64_t nGen) {
    ZemoAccountManager other;
    for (const char* psz : keys) AddServer(other, psz);
    CStr sTic, sErr;
    TavTermErr err;
    TavStrStream out(sTic);
    EXPECT_TRUE(out.Open(false, err, sErr) && other.PutTic(out, err, sErr));
    std::string s = S(sTic);
    // the generation is the store's own; put the wanted one in its place
    const size_t iGen = s.find("g=0|");
    if (iGen != std::string::npos) s.replace(iGen, 4, "g=" + std::to_string(nGen) + "|");
    return s;
  }
  bool Sync(CStr& sErr) {
    TavTermErr err;
    return m_mgr.SyncServerAcctsWithMediator(m_product, nullptr, err, sErr);
  }
  bool Has(ZemoAccountManager& m, const char* pszKey) {
    ZemoStaticServer s;
    TavTermErr err;
    CStr sErr;
    return m.GetStaticServerByKey(pszKey, s, err, sErr);
  }
  // The servers of the things file as a fresh store reads it.
  int SavedCount() {
    ZemoAccountManager m;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(m.LoadServerAccounts(m_sPath, err, sErr)) << S(sErr);
    return m.GetStaticServerCount();
  }

  CTempDir m_dir;
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CMediatorSyncRoutes m_sync{m_med};
  QztpProduct m_product;
  QzAccountInfo m_oldAcct;
  ZemoAccountManager m_mgr;
  CStr m_sPath;
};

TEST_F(AccountSync, TheMediatorTakesTheClientsCopy) {
  AddServer(m_mgr, "mine.example");
  CStr sErr;
  ASSERT_TRUE(Sync(sErr)) << S(sErr);
  EXPECT_EQ(m_mgr.GetStaticServerCount(), 1);
  const CStandinThings kept = m_sync.Things("ann");
  EXPECT_NE(kept.sTic.find("mine.example"), std::string::npos);
  EXPECT_EQ(kept.nGen, 0);
  EXPECT_EQ(kept.sTime, "(null-time)") << "the things time 0";
  ASSERT_EQ(m_med.Count("/sync-zemo-things"), 1);
  const CStandinSeen seen = m_med.Seen().back();
  EXPECT_EQ(seen.sBody.find("mine.example"), std::string::npos) << "the lists travel encrypted";
  EXPECT_EQ(seen.headers.at("verb"), "POST");
  EXPECT_EQ(seen.headers.at("fr-computer"), "laptop");

  // A save stamps a time, which travels in the local time's form.
  TavTermErr err;
  ASSERT_TRUE(m_mgr.SaveAndSyncInWorker("added", err, sErr)) << S(sErr);
  ASSERT_TRUE(Sync(sErr)) << S(sErr);
  EXPECT_EQ(m_sync.Things("ann").nGen, 1);
  EXPECT_EQ(m_sync.Things("ann").sTime.size(), 13u) << m_sync.Things("ann").sTime;
}

TEST_F(AccountSync, TheMediatorsCopyWinsAndIsSaved) {
  AddServer(m_mgr, "mine.example");
  m_sync.PutThings("ann", {TicOf({"theirs.example", "second.example"}, 50), 50, "261201-090000"});
  CStr sErr;
  ASSERT_TRUE(Sync(sErr)) << S(sErr);
  EXPECT_FALSE(Has(m_mgr, "mine.example"));
  EXPECT_TRUE(Has(m_mgr, "theirs.example"));
  EXPECT_EQ(m_mgr.GetStaticServerCount(), 2);
  EXPECT_EQ(m_mgr.GetGeneration(), 50);
  EXPECT_NE(m_mgr.GetThingsTime().GetTime(), 0);
  EXPECT_EQ(SavedCount(), 2) << "the mediator's copy is in the things file";
}

TEST_F(AccountSync, RepliesThatChangeNothingOrReplaceAsTheySay) {
  struct Case {
    const char* pszLabel;
    CStandinSyncReply reply;
    std::string sMedTag;
    bool bOk;
    const char* pszErrStart;
    int nServers;  // local servers afterwards
    int64_t nGen;  // local generation afterwards
  } cases[] = {
      {"wins with an empty body", {"", "", "1", "9", ""}, "ZEMO-Med-TAG", true, "", 0, 9},
      {"wins with a generation that is no number",
       {TicOf({"a.example", "b.example", "c.example"}, 3), "", "1", "x12", ""},
       "ZEMO-Med-TAG",
       true,
       "",
       3,
       7},
      {"no wins header",
       {TicOf({"a.example"}, 3), "", "", "20", ""},
       "ZEMO-Med-TAG",
       true,
       "",
       1,
       7},
      {"wins other than 1",
       {TicOf({"a.example"}, 3), "", "yes", "20", ""},
       "ZEMO-Med-TAG",
       true,
       "",
       1,
       7},
      {"no med-tag",
       {"", "not the mediator", "1", "20", ""},
       "",
       false,
       "Not Mediator Response: not the mediator",
       1,
       7},
      {"a body that does not decrypt",
       {"", "AAAAAAAAAAAAAAAAAAAAAAAAAAAA", "1", "20", ""},
       "ZEMO-Med-TAG",
       false,
       "ZmeoAccountSync: cannot decrypt: ",
       1,
       7},
      {"a cut record",
       {"[g=3|h=0|s(\n[k:3:abc", "", "1", "20", ""},
       "ZEMO-Med-TAG",
       false,
       "MedSync GetTic: ",
       1,
       7},
  };
  for (const Case& c : cases) {
    m_mgr.Empty();
    AddServer(m_mgr, "mine.example");
    TavTermErr err;
    CStr sErr;
    for (int i = 0; i < 7; i++) ASSERT_TRUE(m_mgr.SaveAndSyncInWorker("gen", err, sErr));
    ASSERT_EQ(m_mgr.GetGeneration(), 7);
    m_sync.m_sMedTag = c.sMedTag;
    m_sync.ForceNext(c.reply);
    EXPECT_EQ(Sync(sErr), c.bOk) << c.pszLabel << ": " << S(sErr);
    if (!c.bOk) {
      EXPECT_EQ(S(sErr).rfind(c.pszErrStart, 0), 0u) << c.pszLabel << ": " << S(sErr);
    }
    EXPECT_EQ(m_mgr.GetStaticServerCount(), c.nServers) << c.pszLabel;
    EXPECT_EQ(m_mgr.GetGeneration(), c.nGen) << c.pszLabel;
    EXPECT_EQ(SavedCount(), c.nServers) << c.pszLabel;
  }
}

TEST_F(AccountSync, RefusalsAndTheRequestFlags) {
  CStr sErr;
  // A wrong account password: the mediator refuses the login.
  g_QzAcct_conn.SetPwd("not the password");
  EXPECT_FALSE(Sync(sErr));
  EXPECT_EQ(S(sErr).rfind("Talking to Mediator: ", 0), 0u) << S(sErr);
  g_QzAcct_conn.SetPwd(kPassword);

  // A store whose file did not load is never sent.
  m_dir.Write("zemo-things.tic", "damaged");
  TavTermErr err;
  ZemoAccountManager blocked;
  EXPECT_FALSE(blocked.LoadServerAccounts(m_sPath, err, sErr));
  EXPECT_FALSE(blocked.SyncServerAcctsWithMediator(m_product, nullptr, err, sErr));
  EXPECT_EQ(S(sErr).rfind("ZmeoAccountSync: not synchronised: ", 0), 0u) << S(sErr);
  EXPECT_EQ(m_med.Count("/sync-zemo-things"), 0);
  EXPECT_EQ(m_dir.Read("zemo-things.tic"), "damaged");

  // Requests: dropped while synchronisation is off, carried out when on.
  std::remove(m_dir.File("zemo-things.tic").c_str());
  ASSERT_TRUE(m_mgr.LoadServerAccounts(m_sPath, err, sErr));
  m_mgr.RequestServerAccountSync();
  m_mgr.DoServerAccountSyncIfRequested(nullptr);
  EXPECT_FALSE(g_bRequest_ZemoAccountSync);
  EXPECT_EQ(m_med.Count("/sync-zemo-things"), 0);
  g_bZemoAccountSync_ON = true;
  ASSERT_TRUE(m_mgr.SaveAndSyncInWorker("a change", err, sErr)) << S(sErr);
  EXPECT_TRUE(g_bRequest_ZemoAccountSync);
  m_mgr.DoServerAccountSyncIfRequested(nullptr);
  EXPECT_FALSE(g_bRequest_ZemoAccountSync);
  EXPECT_EQ(m_med.Count("/sync-zemo-things"), 1);
  // The jobs' pass runs a pending request whatever the switch says.
  g_bZemoAccountSync_ON = false;
  ASSERT_TRUE(g_zemo_acct_manager.LoadServerAccounts(m_dir.File("global-things.tic").c_str(), err,
                                                     sErr))
      << S(sErr);
  AddServer(g_zemo_acct_manager, "global.example");
  ZmDoJobsAccountSyncIfRequested(nullptr);
  EXPECT_EQ(m_med.Count("/sync-zemo-things"), 1) << "nothing requested";
  g_bRequest_ZemoAccountSync = true;
  ZmDoJobsAccountSyncIfRequested(nullptr);
  EXPECT_FALSE(g_bRequest_ZemoAccountSync);
  EXPECT_EQ(m_med.Count("/sync-zemo-things"), 2);
  // The mediator's copy (generation 1, from the save above) won over the
  // fresh store's generation 0.
  EXPECT_FALSE(Has(g_zemo_acct_manager, "global.example"));
  EXPECT_EQ(g_zemo_acct_manager.GetGeneration(), m_sync.Things("ann").nGen);
  g_zemo_acct_manager.Empty();

  // Signed out: a save asks for nothing.
  g_QzAcct_conn.UserId.Empty();
  ASSERT_TRUE(m_mgr.SaveAndSyncInWorker("signed out", err, sErr));
  EXPECT_FALSE(g_bRequest_ZemoAccountSync);
}

}  // namespace
}  // namespace zemo::test
