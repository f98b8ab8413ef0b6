// mediator-shares-test.cpp: shared folders and public links against the
// mediator stand-in over HTTPS on loopback: list replies as the mediator
// may send them (empty, an unknown key, a cut record) for both records; a
// share made by one account, seen, renamed, made read-only and deleted by
// the other; public links with their durations; the headers as sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qztp/qz-mediator-shares.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class MediatorShares : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_shares.AddUser("anna", "anna-pw", "anna@example.org");
    m_shares.AddUser("bob", "bob-pw", "bob@example.org");
    AttachMediatorShareRoutes(m_med, m_shares);
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    QzSetupZemoProduct(m_product);
    m_anna = Account("anna", "anna-pw", "mac1");
    m_bob = Account("bob", "bob-pw", "bobpc");
  }
  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
  }
  static QzAccountInfo Account(const char* pszUser, const char* pszPw, const char* pszComp) {
    QzAccountInfo a;
    a.UserId = pszUser;
    a.CompId = pszComp;
    a.SetPwd(pszPw);
    return a;
  }
  std::map<std::string, std::string> LastHeaders() { return m_med.Seen().back().headers; }

  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CMediatorShareRoutes m_shares{m_med};
  QztpProduct m_product;
  QzAccountInfo m_anna, m_bob;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(MediatorShares, ListRepliesAsTheMediatorMaySendThem) {
  struct Case {
    const char* pszLabel;
    bool bLinks;  // "get-publinks", else "get-shared"
    std::string sBody;
    bool bOk;
    size_t nCount;  // records in the list afterwards (one was there before)
    const char* pszFirst;
  } cases[] = {
      {"grants: empty body", false, "", true, 1, nullptr},
      {"grants: two records", false,
       "[U:4:anna|c:4:mac1|p:17:/home/anna/Photos|T:3:bob|t:0:|v:7:annamac|n:6:Photos|q=1048576|"
       "e=0|a=1|r=1|s=0|][U:4:anna|p:15:/home/anna/Docs|n:4:Docs|]",
       true, 3, "/home/anna/Photos"},
      {"grants: an unknown key skipped", false, "[U:4:anna|z:5:later|p:2:/x|x(\n:1:a|)r=1|]", true,
       2, "/x"},
      {"grants: a cut record", false, "[U:4:anna|p:2:/a|][U:4:anna|p:2:/b", false, 2, "/a"},
      {"links: empty body", true, "", true, 1, nullptr},
      {"links: one record", true, "[f:2:L1|b:4:anna|c:4:mac1|d:17:/home/anna/cv.pdf|g=0|e=17|]",
       true, 2, "/home/anna/cv.pdf"},
      {"links: an unknown key skipped", true, "[f:2:L2|Q=5|d:2:/y|g=1|]", true, 2, "/y"},
      {"links: a cut record", true, "[f:2:L3|d:2:/z|][f:2:L4|d:2:/w|g=", false, 2, "/z"},
      {"links: not a record", true, "garbage", false, 1, nullptr},
  };
  for (const Case& c : cases) {
    m_shares.m_sRawListBody = c.sBody.empty() ? std::string() : c.sBody;
    bool bOk = false;
    size_t nCount = 0;
    std::string sFirst;
    if (c.bLinks) {
      TAV::CTavList<QmPublicLinkGrant> links;
      links.AddTail(QmPublicLinkGrant());
      bOk = TavQzAccountGetPubLinks(m_product, m_anna, links, m_err, m_sErr);
      nCount = links.GetCount();
      if (nCount > 1) sFirst = S(links.GetAt(links.FindIndex(1)).m_sItemPathA);
    } else {
      TAV::CTavList<QmUserFolderGrant> grants;
      grants.AddTail(QmUserFolderGrant());
      bOk = TavQzAccountGetShared(m_product, m_anna, false, grants, m_err, m_sErr);
      nCount = grants.GetCount();
      if (nCount > 1) sFirst = S(grants.GetAt(grants.FindIndex(1)).m_sFrFolderA);
    }
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << S(m_sErr);
    EXPECT_EQ(nCount, c.nCount) << c.pszLabel;
    if (c.pszFirst != nullptr) {
      EXPECT_EQ(sFirst, c.pszFirst) << c.pszLabel;
    }
    if (!c.bOk) {
      EXPECT_EQ(m_err, TavTErr_Failure) << c.pszLabel;
    }
  }
}

TEST_F(MediatorShares, AShareFromOneAccountToAnother) {
  QmUserFolderGrant g;
  g.m_sFrCompIdA = "mac1";
  g.m_sFrFolderA = "/home/anna/Photos";
  ASSERT_TRUE(TavQzAccountGetShareNameProposal(m_product, m_anna, g, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(g.m_sToServerA), "anna-Photos");
  auto h = LastHeaders();
  EXPECT_EQ(h.count("to-email"), 0u) << "an empty address is not sent";
  EXPECT_EQ(h["force-create"], "1");
  EXPECT_EQ(h["verb"], "ADDSHARED");

  g.m_sToEmailA = "bob@example.org";
  g.m_sToServerA.Empty();
  g.m_sToFolderA = "Photos";
  g.m_bReadOnly = true;
  ASSERT_TRUE(TavQzAccountAddShared(m_product, m_anna, g, false, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(g.m_sToServerA), "anna-Photos");
  h = LastHeaders();
  EXPECT_EQ(h["read-only"], "1");
  EXPECT_EQ(h["force-create"], "0");
  EXPECT_EQ(h.count("to-server"), 0u);
  EXPECT_FALSE(TavQzAccountAddShared(m_product, m_anna, g, false, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "server: the folder is shared with this account already");
  EXPECT_EQ(m_err, TavErrType(20));

  TAV::CTavList<QmUserFolderGrant> toBob;
  ASSERT_TRUE(TavQzAccountGetShared(m_product, m_bob, true, toBob, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(toBob.GetCount(), 1u);
  QmUserFolderGrant seen = toBob.GetHead();
  EXPECT_EQ(S(seen.m_sFrUserIdA), "anna");
  EXPECT_EQ(S(seen.m_sToUserIdA), "bob");
  EXPECT_TRUE(seen.m_bReadOnly);
  TAV::CTavList<QmUserFolderGrant> byBob;
  ASSERT_TRUE(TavQzAccountGetShared(m_product, m_bob, false, byBob, m_err, m_sErr));
  EXPECT_EQ(byBob.GetCount(), 0u);

  // Bob renames it, then makes it writable with the name unchanged.
  ASSERT_TRUE(TavQzAccountUpdateShare(m_product, m_bob, seen, true, "Anna's photos", m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(LastHeaders()["to-comp"], "anna-Photos");
  EXPECT_EQ(LastHeaders()["shared-to-me"], "1");
  seen.m_sToServerA = "Anna's photos";
  seen.m_bReadOnly = false;
  ASSERT_TRUE(TavQzAccountUpdateShare(m_product, m_bob, seen, true, "", m_err, m_sErr));
  EXPECT_EQ(LastHeaders().count("to-comp-new"), 0u) << "no new name, no header";
  EXPECT_EQ(LastHeaders()["read-only"], "0");
  ASSERT_EQ(m_shares.Grants().size(), 1u);
  EXPECT_EQ(S(m_shares.Grants()[0].m_sToServerA), "Anna's photos");
  EXPECT_FALSE(m_shares.Grants()[0].m_bReadOnly);

  // Deleting needs the target user; nothing is sent without one.
  const int nBefore = static_cast<int>(m_med.Seen().size());
  QmUserFolderGrant noTarget = seen;
  noTarget.m_sToUserIdA.Empty();
  EXPECT_FALSE(TavQzAccountDeleteShared(m_product, m_anna, noTarget, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Empty ToUserId");
  EXPECT_EQ(static_cast<int>(m_med.Seen().size()), nBefore);
  ASSERT_TRUE(TavQzAccountDeleteShared(m_product, m_anna, seen, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_shares.Grants().empty());
  EXPECT_FALSE(TavQzAccountDeleteShared(m_product, m_anna, seen, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
}

TEST_F(MediatorShares, PublicLinks) {
  struct Case {
    const char* pszPath;
    bool bFolder;
    int nMinutes;
    const char* pszSent;
  } cases[] = {{"/home/anna/cv.pdf", false, 0, "0"},
               {"/home/anna/Trip", true, 90, "90"},
               {"/home/anna/old", false, -5, "-5"}};
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    CStr sId;
    ASSERT_TRUE(TavQzAccountAddPubLink(m_product, m_anna, "mac1", c.pszPath, c.bFolder, c.nMinutes,
                                       sId, m_err, m_sErr))
        << S(m_sErr);
    EXPECT_FALSE(sId.IsEmpty());
    ids.push_back(S(sId));
    auto h = LastHeaders();
    EXPECT_EQ(h["duration-min"], c.pszSent) << c.pszPath;
    EXPECT_EQ(h["is-folder"], c.bFolder ? "1" : "0") << c.pszPath;
    EXPECT_EQ(h["fr-item-path"], c.pszPath);
  }
  TAV::CTavList<QmPublicLinkGrant> links;
  ASSERT_TRUE(TavQzAccountGetPubLinks(m_product, m_anna, links, m_err, m_sErr)) << S(m_sErr);
  ASSERT_EQ(links.GetCount(), 3u);
  EXPECT_TRUE(links.GetAt(links.FindIndex(1)).m_bIsFolder);
  EXPECT_EQ(S(links.GetHead().m_sFrCompIdA), "mac1");
  TAV::CTavList<QmPublicLinkGrant> bobs;
  ASSERT_TRUE(TavQzAccountGetPubLinks(m_product, m_bob, bobs, m_err, m_sErr));
  EXPECT_EQ(bobs.GetCount(), 0u);

  EXPECT_FALSE(TavQzAccountDeletePubLink(m_product, m_bob, ids[0].c_str(), m_err, m_sErr))
      << "another account's link";
  ASSERT_TRUE(TavQzAccountDeletePubLink(m_product, m_anna, ids[0].c_str(), m_err, m_sErr));
  EXPECT_EQ(m_shares.Links().size(), 2u);

  QzAccountInfo wrong = Account("anna", "not-it", "mac1");
  EXPECT_FALSE(TavQzAccountGetPubLinks(m_product, wrong, links, m_err, m_sErr));
}

}  // namespace
}  // namespace zemo::test
