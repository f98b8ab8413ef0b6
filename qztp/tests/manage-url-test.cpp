// manage-url-test.cpp: `QztpGetManageUrl` against a management-site
// stand-in: the signed-in address, a refused login, a user without id.
#include <gtest/gtest.h>

#include "qztp/qztp-manage-url.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/mediator-standin-webui.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

class ManageUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    m_login.sUserId = "ann_b";
    m_login.sPassword = "pw & more";
    AttachManageSiteRoutes(m_site, m_login);
    ASSERT_TRUE(m_site.Start());
    QzSetupDefaultProduct(m_product);
    m_product.m_sManageUrlA.Format("http://127.0.0.1:%d/manage", m_site.Port());
  }
  CManageSiteLogin m_login;
  CStandinServer m_site{"manage site"};
  QztpProduct m_product;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ManageUrl, SignedInAddressCarriesTheSessionEncoded) {
  CStr sUrl;
  ASSERT_TRUE(
      QztpGetManageUrl(m_product, "ann_b", "pw & more", "office", "account", sUrl, m_err, m_sErr))
      << m_sErr.GetRawString();
  EXPECT_STREQ(sUrl, m_product.m_sManageUrlA +
                         "/qz-login?userid=ann_b&redirect=account&med_session_id=S-manage-1"
                         "&qztp_deviceid=D%207%268");
  auto seen = m_site.Seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().sBody.rfind("userid=ann_b&password=pw+%26+more&qzcompid=office&", 0), 0u)
      << seen.back().sBody;
}

TEST_F(ManageUrl, OtherAnswersAndNoUser) {
  CStr sUrl = "untouched";
  EXPECT_FALSE(QztpGetManageUrl(m_product, "ann_b", "wrong", "c", "account", sUrl, m_err, m_sErr));
  EXPECT_STREQ(sUrl, m_product.m_sManageUrlA);
  EXPECT_STREQ(m_sErr, "Server Says: \nlogin refused");
  sUrl = "untouched";
  EXPECT_FALSE(QztpGetManageUrl(m_product, "", "x", "c", "account", sUrl, m_err, m_sErr));
  EXPECT_STREQ(sUrl, m_product.m_sManageUrlA);
  // A site that does not answer leaves the address as it was.
  m_site.Stop();
  sUrl = "untouched";
  EXPECT_FALSE(QztpGetManageUrl(m_product, "ann_b", "x", "c", "account", sUrl, m_err, m_sErr));
  EXPECT_STREQ(sUrl, "untouched");
}

// The mediator answers whether a signed session id is its own; the id goes
// out as one query value.
TEST(VerifySignedSession, TheMediatorDecides) {
  CStandinCerts certs;
  ASSERT_TRUE(certs.Make());
  ASSERT_TRUE(certs.TrustForClients());
  CStandinServer med("mediator");
  std::string sSeenQuery;
  med.SetRoute("/verify-session-sig", [&](CStandinRequest& r) {
    const std::string sUri = r.txn.m_sUriA.GetRawString();
    sSeenQuery = sUri.substr(sUri.find('?') + 1);
    if (sSeenQuery == "s=good.sig-1") return r.Reply(200, "OK", "");
    return r.Refuse(403, "signature not valid", 2);
  });
  ASSERT_TRUE(med.Start(&certs));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", med.Port(), err, sErr));
  QztpProduct product;
  QzSetupZemoProduct(product);
  EXPECT_TRUE(QzVerifySignedSessionIdRemote(product, "good.sig-1", err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(sSeenQuery, "s=good.sig-1");
  EXPECT_FALSE(QzVerifySignedSessionIdRemote(product, "a&b=c", err, sErr));
  EXPECT_EQ(sSeenQuery, "s=a%26b%3Dc");
  EXPECT_STREQ(sErr, "signature not valid");
  CStr sOut;
  TranslateQztpRemotePath("/a/b", "x", sOut, nullptr);
  EXPECT_STREQ(sOut, "/a/b");
}

}  // namespace
}  // namespace zemo::test
