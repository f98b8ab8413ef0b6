// manage-url-test.cpp: `QztpGetManageUrl` against a management-site
// stand-in: the signed-in address, a refused login, a user without id.
#include <gtest/gtest.h>

#include "qztp/qztp-manage-url.h"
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

}  // namespace
}  // namespace zemo::test
