// The product's sharing delegate and the Finder tip dialog.
#include <gtest/gtest.h>

#include <QImage>

#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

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

// The logo the sharing dialogs show is the resource "zemo.svg": a drawing
// that renders, the same through the delegate.
TEST(SharingDelegate, TheLogoIsTheProductsSvgResource) {
  zemo::test::TestApp();
  const CStr sSvg = LoadLogoSVG();
  ASSERT_FALSE(sSvg.IsEmpty());
  EXPECT_LE(sSvg.GetLength(), 65536);
  CZemoSharingDlgDelegate d;
  EXPECT_EQ(d.GetLogoSVG(), sSvg);
  CTavUIQtImage logo;
  logo.SetSourceSVG(sSvg);
  ASSERT_TRUE(logo.RasterizeSVG(64, 64));
  const QImage image = logo.GetImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(image.isNull());
  const int w = image.width(), h = image.height();
  EXPECT_GT(qAlpha(image.pixel(w / 2, h / 8)), 0) << "the tile is drawn";
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "with rounded corners";
  zemo::test::CheckShot(image, "dashboard-logo", true);
}

}  // namespace
