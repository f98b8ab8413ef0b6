// The product's sharing delegate and the Finder tip dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTimer>

#include "programs/zemo/dashboard/zm-public-links-tab.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"
#include "accountui/setup/tests/setup-test-support.h"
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

// The Finder tip's markup loads (a style the engine refused once ended it
// in an error box): its title, header and tip say what they should, and
// OK ends it with 2.
TEST(SharingDelegate, TheTipDialogLoadsAndItsOkEndsIt) {
  zemo::test::TestApp();
  // A load failure's box is read and closed (this test's own poll).
  std::string sBox;
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, &boxes, [&] {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (pBox == nullptr || !pBox->isVisible()) return;
    sBox = pBox->text().toStdString();
    pBox->reject();
  });
  boxes.start(5);
  CRemotePubLinkTipDlg tip;
  ASSERT_TRUE(tip.Init()) << sBox;
  EXPECT_STREQ(tip.GetText("header_text").GetRawString(), "Share Item via Zemo using Finder");
  EXPECT_STREQ(tip.GetText("tip_text").GetRawString(),
               "Command-click a file or folder in Finder and 'Share via Zemo...' (Remote items "
               "inside Zemo folder can also be shared).");
  zemo::test::WhenUp(tip, [&] { zemo::test::Click(tip, "ok_button"); });
  EXPECT_EQ(tip.DoModal(0), 2);
  EXPECT_EQ(sBox, "");
}

}  // namespace
