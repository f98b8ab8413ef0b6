// The product's sharing delegate and the Finder tip dialog.
#include <gtest/gtest.h>

#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"

using CStr = TAV::CStringT<char>;

namespace {

TEST(SharingDelegate, LinkFormsFollowTheItemTypeAndANewLinkMarksTheLinksTab) {
  CZemoSharingDlgDelegate d;
  EXPECT_EQ(d.MakePublicLinkURL("abc", kSharingItemFolder), ZmMakePublicLinkURL("abc", true));
  for (EnSharingItemType e : {kSharingItemFile, kSharingItemUnspecified})
    EXPECT_EQ(d.MakePublicLinkURL("abc", e), ZmMakePublicLinkURL("abc", false));
  const CStr sUrl = ZmMakePublicLinkURL("0123456789", false);
  EXPECT_EQ(d.FormatPublicLinkURLForDisplay(sUrl), ZmFormatPublicLinkURLForDisplay(sUrl));
  g_bUpdatePublicLinksToFiles = false;
  d.OnPublicLinkCreate();
  EXPECT_TRUE(g_bUpdatePublicLinksToFiles);
  ZmInstallFileServingCheck();
  EXPECT_EQ(g_CheckEnableFileServing, &ZmEnableFileServing);
  g_CheckEnableFileServing = nullptr;
}

}  // namespace
