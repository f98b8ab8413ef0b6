// res-mgr-test.cpp: the resources folder's shared images: sharing per
// name and size, separate caches, and missing resources.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-res-mgr.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CAssertCapture;
using zemo::test::CTempDir;

// Puts a small drawing and a small bitmap into a temporary folder, points the program's one
// resource manager at it, and asks the image cache for them by name and size. Comparing pointers
// tells a shared image from a second one, and the size text shows what was loaded. The manager
// outlives a test, so teardown takes the folder away again.
TAV::CStringT<char> A(const char* psz) { return TAV::CStringT<char>(psz); }

class ResMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    mkdir(m_dir.File("svg").c_str(), 0700);
    m_dir.Write("svg/logo.svg",
                "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                "<rect width='8' height='8' fill='red'/></svg>");
    QImage png(5, 3, QImage::Format_ARGB32);
    png.fill(Qt::blue);
    png.save(QString::fromStdString(m_dir.File("photo.png")));
    CTavUIQtResourceManager::Get()->SetResourcesFolder(QString::fromStdString(m_dir.Path()));
  }
  void TearDown() override { CTavUIQtResourceManager::Get()->SetResourcesFolder(QString()); }
  CTempDir m_dir;
};

TEST_F(ResMgrTest, SharedImagesAndSeparateCaches) {
  CTavResMgr::RealMgr& mgr = CTavResMgr::Mgr();
  EXPECT_EQ(std::string(mgr.GetResPath(A(""), A("logo.svg"))), m_dir.File("svg/logo.svg"));
  EXPECT_EQ(std::string(mgr.GetResPath(A(""), A("photo.png"))), m_dir.File("photo.png"));
  EXPECT_TRUE(mgr.GetResPath(A(""), A("photo")).IsEmpty());

  CTavUIQtImage* pLogo = mgr.GetImage(A(""), A("logo.svg"));
  ASSERT_NE(pLogo, nullptr);
  // The drawing is 8 by 8, yet without a size it comes out at 24; the bitmap below keeps its own 5
  // by 3.
  EXPECT_TRUE(pLogo->ToString() == u"24x24");
  EXPECT_EQ(mgr.GetImage(A(""), A("logo.svg")), pLogo);
  // Even at the same 24 pixels the icon cache holds an image of its own.
  EXPECT_NE(mgr.GetIcoImage(A(""), A("logo.svg"), 24), pLogo);
  CTavUIQtImage* p16 = mgr.GetIcoImage(A(""), A("logo.svg"), 16);
  EXPECT_NE(mgr.GetIcoImage(A(""), A("logo.svg"), 32), p16);
  EXPECT_TRUE(p16->ToString() == u"16x16");
  EXPECT_TRUE(mgr.GetImage(A(""), A("photo.png"))->ToString() == u"5x3");  // its own size

  EXPECT_TRUE(CTavResMgr::Cleanup());
  // Pointers handed out before the cleanup must stay usable, and the next lookup must find the
  // same image.
  EXPECT_TRUE(pLogo->ToString() == u"24x24");
  EXPECT_EQ(mgr.GetImage(A(""), A("logo.svg")), pLogo);
}

TEST_F(ResMgrTest, MissingResourceGivesAnEmptyImage) {
  // Fault pinned: a name the resources lack reached the fatal empty-path
  // check; it gives an empty image, without any assertion.
  CAssertCapture capture;
  CTavUIQtImage* pMissing = CTavResMgr::Mgr().GetImage(A(""), A("nowhere.svg"));
  ASSERT_NE(pMissing, nullptr);
  EXPECT_TRUE(pMissing->GetImage().isNull());
  EXPECT_EQ(CTavResMgr::Mgr().GetImage(A(""), A("nowhere.svg")), pMissing);
  EXPECT_TRUE(capture.Exprs().empty());

  // An empty name, unlike an unknown one, gives null and one assertion of level 0. The capture
  // accumulates, so the check for no assertions has to come before this call.
  EXPECT_EQ(CTavResMgr::Mgr().GetIcoImage(A(""), A(""), 16), nullptr);
  ASSERT_EQ(capture.Levels(), std::vector<int>{0});
}

}  // namespace
