// The daemon's update source: the checker filled for this product (the test
// versions' file while "ServerAutoUpdateTest" is set), the offer made of
// the checker's verdict, and a check without a version source failing with
// its text.
#include "programs/zemo-server/zm-auto-update.h"

#include <gtest/gtest.h>

#include <string>

#include "portable/formats/tav-registry.h"
#include "portable/services/qz-support-ticket.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

namespace {

// SetUp backs this whole root with a file in the test's own folder, so the values written under
// kKey stay inside the test.
constexpr char16_t kRoot[] = u"HKEY_LOCAL_MACHINE";
constexpr char16_t kKey[] = u"Software\\Zemo\\Zemo";

// What the version source saw, and what it answers.
struct CSourcePlay {
  bool bCalled = false;
  bool bVerbose = false;
  CStr sUrl, sProduct, sTag;
  int32_t nVersion[4] = {0, 0, 0, 0};
  // The fields above are recorded by PlayedSource; from here on they are its answer, set by the
  // test before the call.
  bool bOk = true;
  bool bDoUpdate = false;
  const char* pszFailure = "";
} g_play;

// Stands in for the version source through g_pAutoUpdateVersionSource. It records what the checker
// holds on entry before it answers, so a failing row is recorded too.
bool PlayedSource(CAutoUpdate& au, bool bVerbose, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  g_play.bCalled = true;
  g_play.bVerbose = bVerbose;
  g_play.sUrl = au.m_sCheckVersionUrlA;
  g_play.sProduct = au.m_prod_info.m_sProductNameAU;
  g_play.sTag = au.m_prod_info.m_sFieldXA;
  for (int i = 0; i < 4; ++i) g_play.nVersion[i] = au.m_prod_info.m_aVersion[i];
  if (!g_play.bOk) {
    err = TavTErr_Failure;
    // Handed over as it stands: "no route to host" must come out of ZmCheckForUpdate as
    // "GetVersion failed: no route to host", while a text that already has the prefix must not get
    // it twice.
    sErr = g_play.pszFailure;
    return false;
  }
  au.m_bDoUpdate = g_play.bDoUpdate;
  // Version and installer address are filled in even when bDoUpdate is false, so the "nothing to
  // do" row shows that the offer's address stays empty without a verdict.
  au.m_aNewVersion[0] = 2;
  au.m_aNewVersion[1] = 6;
  au.m_aNewVersion[2] = 5;
  au.m_sInstallerUrlA = "https://my.zemo.net/download/zemo_2.6.5_amd64.deb";
  return true;
}

class AutoUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops registry state left by an earlier test before this test's file is attached.
    GfResetRegistryContext();
    CStr sErr;
    ASSERT_TRUE(GfAddRegistryFileForKeyFixed(m_dir.File("registry.json").c_str(), kRoot, sErr))
        << sErr.GetRawString();
    // These settings outlive the test and one test replaces the web site in them, so TearDown puts
    // the saved copy back.
    m_oldSupport = QzGetSupportTicketSettings();
    g_play = CSourcePlay();
  }
  void TearDown() override {
    g_pAutoUpdateVersionSource.store(nullptr);
    QzSetSupportTicketSettings(m_oldSupport);
    // Runs before m_dir is destroyed, so the registry lets go of the file while its folder still
    // exists.
    GfResetRegistryContext();
  }
  CTempDir m_dir;
  QzSupportTicketSettings m_oldSupport;
};

TEST_F(AutoUpdateTest, TheCheckerIsFilledForThisProductFromTheProductsWebSite) {
  struct Case {
    const char* name;
    uint32_t nTestValue;  // "ServerAutoUpdateTest"
    const char* pszSite;
    const char* pszUrl;
  };
  // The second site ends in a slash and the others do not; the joined address must have exactly
  // one either way.
  const Case cases[] = {
      {"released versions", 0, "https://my.zemo.net", "https://my.zemo.net/zemo-version.txt"},
      {"test versions", 1, "https://127.0.0.1:4443/",
       "https://127.0.0.1:4443/zemo-version-test.txt"},
      {"any value but 0", 7, "https://my.zemo.net", "https://my.zemo.net/zemo-version-test.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written for each row, 0 included, so no row inherits the value of the one before.
    GfSetKeyValueSilent(c.nTestValue, kRoot, kKey, u"ServerAutoUpdateTest", kTavRegKeyReadWrite);
    QzSupportTicketSettings support = QzGetSupportTicketSettings();
    support.sProductServerUrl = c.pszSite;
    QzSetSupportTicketSettings(support);
    CAutoUpdate au;
    ZmFillupAutoUpdate(au);
    EXPECT_STREQ(au.m_sCheckVersionUrlA.GetRawString(), c.pszUrl);
    EXPECT_STREQ(au.m_prod_info.m_sProductNameAU.GetRawString(), "zemo-linux");
    EXPECT_STREQ(au.m_prod_info.m_sFieldXA.GetRawString(), "-----");
    EXPECT_EQ(au.m_prod_info.m_aVersion[0], 2);
    EXPECT_EQ(au.m_prod_info.m_aVersion[1], 6);
    EXPECT_EQ(au.m_prod_info.m_aVersion[2], 4);
    EXPECT_EQ(au.m_prod_info.m_aVersion[3], 4);
    // Filling the checker alone must not give a verdict.
    EXPECT_FALSE(au.m_bDoUpdate);
  }
}

TEST_F(AutoUpdateTest, TheOfferIsTheCheckersVerdict) {
  struct Case {
    const char* name;
    bool bSource;  // a version source is installed
    bool bOk, bDoUpdate;
    const char* pszFailure;
    bool bResult, bNewer;
    const char* pszUrl;
    const char* pszErr;
  };
  // The "no source" row keeps bOk and bDoUpdate true, so its failure can come only from the
  // missing source.
  const Case cases[] = {
      {"newer", true, true, true, "", true, true,
       "https://my.zemo.net/download/zemo_2.6.5_amd64.deb", ""},
      {"nothing to do", true, true, false, "", true, false, "", ""},
      {"source fails", true, false, false, "no route to host", false, false, "",
       "GetVersion failed: no route to host"},
      {"source fails with the prefix", true, false, false, "GetVersion failed: timed out", false,
       false, "", "GetVersion failed: timed out"},
      {"no source", false, true, true, "", false, false, "",
       "GetVersion failed: no version source in this program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears bCalled from the row before; otherwise the last row, which expects no call, would
    // fail.
    g_play = CSourcePlay();
    g_play.bOk = c.bOk;
    g_play.bDoUpdate = c.bDoUpdate;
    g_play.pszFailure = c.pszFailure;
    g_pAutoUpdateVersionSource.store(c.bSource ? &PlayedSource : nullptr);
    ZmUpdateOffer offer;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_EQ(ZmCheckForUpdate(true, nullptr, offer, err, sErr), c.bResult);
    EXPECT_EQ(g_play.bCalled, c.bSource);
    EXPECT_STREQ(sErr.GetRawString(), c.pszErr);
    if (!c.bResult) {
      EXPECT_EQ(err, TavTErr_Failure);
    }
    EXPECT_EQ(offer.m_bNewer, c.bNewer);
    EXPECT_STREQ(offer.m_sUrl.GetRawString(), c.pszUrl);
    if (c.bNewer) {
      EXPECT_EQ(offer.m_nVersion[0], 2);
      EXPECT_EQ(offer.m_nVersion[1], 6);
      EXPECT_EQ(offer.m_nVersion[2], 5);
    }
    // Without a source nothing is recorded. With one, the product name shows that the checker was
    // filled before the source was asked.
    if (c.bSource) {
      EXPECT_TRUE(g_play.bVerbose);
      EXPECT_STREQ(g_play.sProduct.GetRawString(), "zemo-linux");
    }
  }
}

}  // namespace
