// gui-util-test.cpp: the icon cache with its dark drawings, resource
// paths, the theme, context-menu events, window icons and the open
// dialogs driven like a user.
#include <sys/stat.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include "testsupport/temp-dir.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-window.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CTempDir;

// Goes through a C string, so text after an embedded null character would be lost.
TAV::CStringT<char> A(const std::string& s) { return TAV::CStringT<char>(s.c_str()); }

// One rectangle covers the whole 8 by 8 drawing, so whichever pixel is read gives the fill colour
// and tells which file was drawn. The fill is pasted into the markup unescaped and must be a plain
// colour such as #ff0000.
std::string Square(const char* pszFill) {
  return std::string("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                     "<rect width='8' height='8' fill='") +
         pszFill + "'/></svg>";
}

// The colour at the centre of the icon drawn at its size, or "none".
std::string CentreOf(CTavUIQtImage* pIcon, int nSize) {
  QImage canvas(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  // On this early return the painter is still active; it is declared after the canvas, so it is
  // destroyed first, as a painter must be before its device.
  if (!pIcon->Draw(TavRect::FromDoubles(0, 0, nSize, nSize), painter)) return "none";
  painter.end();
  // The name has the form #rrggbb without alpha, so a canvas that Draw accepted but left
  // transparent would read "#000000", not "none". At size 16 the pixel read is (8, 8).
  return canvas.pixelColor(nSize / 2, nSize / 2).name().toStdString();
}

// The fixture's colours carry the meaning: red is a light drawing, blue its dark twin, green the
// icon whose name ends in a digit. Cached icons outlive a test, so a name and size asked for in
// one test may already be cached in the next.
class GuiUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    // The subfolder has to exist before the svg/ files are written into it.
    mkdir(m_dir.File("svg").c_str(), 0700);
    m_dir.Write("svg/eye.svg", Square("#ff0000"));
    m_dir.Write("svg/eye_dark.svg", Square("#0000ff"));
    // The digit matters: name and size joined without a separator give "eye16" both for eye1 at 6
    // and for eye at 16.
    m_dir.Write("svg/eye1.svg", Square("#00ff00"));
    m_dir.Write("svg/menu.svg", Square("#ff0000"));
    m_dir.Write("svg/menu_dark.svg", Square("#0000ff"));
    m_dir.Write("svg/plain.svg", Square("#ff0000"));
    m_dir.Write("svg/plain_dark.svg", Square("#0000ff"));
    m_dir.Write("top.svg", Square("#ff0000"));
    // The manager is shared by the whole process, so the folder is set for each test, once its
    // files are in place.
    CTavUIQtResourceManager::Get()->SetResourcesFolder(QString::fromStdString(m_dir.Path()));
  }
  // Runs while m_dir still exists, so the shared manager no longer names this test's folder when
  // that member is destroyed.
  void TearDown() override { CTavUIQtResourceManager::Get()->SetResourcesFolder(QString()); }
  CTempDir m_dir;
};

TEST_F(GuiUtilTest, ResourcePaths) {
  // The extension asked for is dropped and the path comes back without one: "eye.png" finds
  // svg/eye.svg and yields "svg/eye". A name absent from svg/, such as "top", is found in the root
  // folder.
  EXPECT_EQ(std::string(TavGetResourcePath(A("eye.png"))), m_dir.File("svg/eye"));
  EXPECT_EQ(std::string(TavGetResourcePath(A("top"))), m_dir.File("top"));
  EXPECT_TRUE(TavGetResourcePath(A("absent")).IsEmpty());
  EXPECT_EQ(TavGetSysFileTypeIcon(A("a.txt"), 16), nullptr);
}

// One test: the cache and a forced theme last for the whole process.
TEST_F(GuiUtilTest, IconCacheAndDarkDrawings) {
  ASSERT_FALSE(TavIsDarkTheme());  // Fusion's light palette
  CTavUIQtImage* pEye16 = TavGetIconImage(A("eye"), 16);
  ASSERT_NE(pEye16, nullptr);
  // Pointer equality shows a cache hit; the same name at 24 is an entry of its own.
  EXPECT_EQ(TavGetIconImage(A("eye"), 16), pEye16);
  EXPECT_NE(TavGetIconImage(A("eye"), 24), pEye16);
  EXPECT_TRUE(pEye16->ToString() == u"16x16");
  EXPECT_EQ(CentreOf(pEye16, 16), "#ff0000");

  // Fault pinned: "eye1" at 6 and "eye" at 16 were one key, eye16.
  CTavUIQtImage* pEye1At6 = TavGetIconImage(A("eye1"), 6);
  EXPECT_NE(pEye1At6, pEye16);
  EXPECT_TRUE(pEye1At6->ToString() == u"6x6");
  EXPECT_EQ(CentreOf(pEye1At6, 6), "#00ff00");

  // A missing icon draws nothing and is cached all the same.
  CTavUIQtImage* pMissing = TavGetIconImage(A("absent"), 16);
  ASSERT_NE(pMissing, nullptr);
  EXPECT_EQ(CentreOf(pMissing, 16), "none");
  EXPECT_EQ(TavGetIconImage(A("absent"), 16), pMissing);
  // An empty name gives null, unlike a missing icon, which gives an image that refuses to draw.
  EXPECT_EQ(TavGetIconImage(TAV::CStringT<char>(), 16), nullptr);

  TavForceDarkTheme();
  EXPECT_TRUE(TavIsDarkTheme());
  EXPECT_EQ(CentreOf(TavGetIconImage(A("eye"), 16), 16), "#ff0000");   // cached while light
  EXPECT_EQ(CentreOf(TavGetIconImage(A("menu"), 16), 16), "#0000ff");  // first asked now
  // Size 32 is a new key, so the drawing is chosen under the dark theme although eye at 16 stays
  // red.
  EXPECT_EQ(CentreOf(TavGetIconImage(A("eye"), 32), 32), "#0000ff");
  EXPECT_EQ(CentreOf(TavGetIconImage(A("plain"), 16), 16), "#ff0000");  // not of the 27
  TavForceLightTheme();
  EXPECT_FALSE(TavIsDarkTheme());
  // Menu at 24 has not been asked for before; at 16 the blue image cached under the dark theme
  // would come back.
  EXPECT_EQ(CentreOf(TavGetIconImage(A("menu"), 24), 24), "#ff0000");
}

TEST_F(GuiUtilTest, SetIconSharesTheCachedImage) {
  CRefCountingPtr<CTavUIPicture> sp(new CTavUIPicture);
  CTavUIQtImage* pIcon = TavSetIcon(A("top"), 12, sp);
  ASSERT_NE(pIcon, nullptr);
  EXPECT_EQ(sp->GetImage(), pIcon);
  // An empty name returns null and must not clear the picture.
  EXPECT_EQ(TavSetIcon(TAV::CStringT<char>(), 12, sp), nullptr);
  EXPECT_EQ(sp->GetImage(), pIcon);  // left alone
  // Drops the picture's last reference. Had the picture owned the image, the next line would read
  // freed memory.
  sp.Release();
  EXPECT_TRUE(pIcon->ToString() == u"12x12");  // still the cache's
  EXPECT_EQ(TavGetIconImage(A("top"), 12), pIcon);
}

TEST(GuiUtilEventsTest, ContextMenuEvents) {
  struct Case {
    const char* label;
    // The rule the rows pin: button 3 counts on press and release, button 1 on press alone and
    // with modifiers exactly 2. The value 6 contains the bit 2 as well but is refused, so a plain
    // bit test would fail that row.
    int button;
    bool down;
    int modifiers;
    bool expected;
  } cases[] = {
      {"right press", 3, true, 0, true},        {"right release", 3, false, 0, true},
      {"control left press", 1, true, 2, true}, {"control shift left", 1, true, 6, false},
      {"control left release", 1, false, 2, false}, {"plain left press", 1, true, 0, false},
      {"middle", 2, true, 2, false},
  };
  for (const Case& c : cases) {
    // The first three arguments are the same in each case; the button, its direction and the
    // modifiers set below decide the result.
    CTavUIEvent event(1, true, 2, c.button, c.down);
    event.m_nControlButtons = c.modifiers;
    EXPECT_EQ(TavIsContextMenuMouseEvent(&event), c.expected) << c.label;
  }
  EXPECT_FALSE(TavIsContextMenuMouseEvent(nullptr));
}

TEST_F(GuiUtilTest, PaletteAndWindowIcon) {
  EXPECT_TRUE(TAV::CStringT<char16_t>(account_tree_palette.background) ==
              u"account_tree_background_color");
  // The member name sits between the prefix "account_tree_" and the suffix "_color", hence the
  // doubled "tree".
  EXPECT_TRUE(TAV::CStringT<char16_t>(account_tree_palette.tree_right_background) ==
              u"account_tree_tree_right_background_color");

  auto pWindow = zemo::test::MakeWindow(50, 50);
  const long hWindow = TavWindowNumber(pWindow.get());
  EXPECT_TRUE(pWindow->windowIcon().isNull());
  // A name without a drawing must leave the window's icon unset rather than install an empty one.
  TavSetWindowIconByHandle(A("absent"), hWindow);
  EXPECT_TRUE(pWindow->windowIcon().isNull());
  TavSetWindowIconByHandle(A("eye"), hWindow);
  EXPECT_FALSE(pWindow->windowIcon().isNull());
  // Clears the icon so that the next check can succeed through the SVG call alone, which takes the
  // markup itself and not a name.
  pWindow->setWindowIcon(QIcon());
  TavSetWindowIconBySvg(Square("#00ff00").c_str(), hWindow);
  EXPECT_FALSE(pWindow->windowIcon().isNull());
}

// Placement and palette calls leave the window and the palette as they are.
TEST_F(GuiUtilTest, PlacementAndPaletteCallsChangeNothing) {
  // The window's 50 by 40 differs from the 300 by 200 asked for below, so a resize would show in
  // the geometry.
  auto pWindow = zemo::test::MakeWindow(50, 40);
  const long hWindow = TavWindowNumber(pWindow.get());
  const QRect before = pWindow->geometry();
  const QPalette palette = QApplication::palette();
  TavShowWindowCentered(hWindow, 300, 200);
  TavShowWindowCenteredUnscaled(hWindow, 300, 200);
  TavShowWindowCentered(0, 10, 10);  // no such window
  TavAdjustColorPalette();
  EXPECT_EQ(pWindow->geometry(), before);
  EXPECT_TRUE(QApplication::palette() == palette);
}

// Answers the open dialog once it runs: types `sPath` and Return, or
// rejects for an empty path. Also records what the dialog allowed.
struct CDialogDriver {
  std::string sPath;
  // The start value differs from both modes the tests expect, so a driver that never ran cannot
  // pass the check.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QString sDirectory;
  QString sAccept;
  // Call this before the dialog opens, since the open call blocks: the zero timer fires inside the
  // dialog's own event loop. The lambda keeps `this`, so the driver must stay alive until the call
  // returns.
  void Arm() {
    QTimer::singleShot(0, [this] {
      auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(pDialog, nullptr);
      mode = pDialog->fileMode();
      sDirectory = pDialog->directory().absolutePath();
      sAccept = pDialog->labelText(QFileDialog::Accept);
      if (sPath.empty()) {
        pDialog->reject();
        return;
      }
      // This is the object name Qt gives the file name field of its own widget dialog; a native
      // dialog has no such child.
      auto* pEdit = pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(pEdit, nullptr);
      pEdit->setFocus();
      pEdit->setText(QString::fromStdString(sPath));  // as pasted
      QTest::keyClick(pEdit, Qt::Key_Return);
    });
  }
};

TEST_F(GuiUtilTest, FolderDialog) {
  mkdir(m_dir.File("pick").c_str(), 0700);
  const std::u16string sStart = QString::fromStdString(m_dir.Path()).toStdU16String();
  TAV::CStringT<char16_t> sResult(u"kept");
  CDialogDriver cancel;
  cancel.Arm();
  // A cancelled dialog returns false and leaves the result string as it was. The driver also shows
  // that the start folder was taken over and that "Choose" labels the accept button.
  EXPECT_FALSE(TavFolderOpenDialog(0, u"Choose", 65, sStart.c_str(), sResult));
  EXPECT_TRUE(sResult == u"kept");
  EXPECT_EQ(cancel.mode, QFileDialog::Directory);
  EXPECT_EQ(cancel.sDirectory.toStdString(), m_dir.Path());
  EXPECT_EQ(cancel.sAccept.toStdString(), "Choose");

  CDialogDriver choose;
  choose.sPath = m_dir.File("pick");
  choose.Arm();
  ASSERT_TRUE(TavFolderOpenDialog(0, u"Choose", 65, sStart.c_str(), sResult));
  EXPECT_EQ(QString::fromUtf16(sResult.GetRawString()).toStdString(), m_dir.File("pick"));
}

TEST_F(GuiUtilTest, FileDialog) {
  m_dir.Write("file.txt", "x");
  TAV::CStringT<char16_t> sResult(u"kept");
  CDialogDriver cancel;
  cancel.Arm();
  // The null texts and filters are accepted, and the call still asks for an existing file.
  EXPECT_FALSE(TavFileOpenDialog(true, nullptr, nullptr, 0, nullptr, u"/", 0, sResult));
  EXPECT_TRUE(sResult == u"kept");
  EXPECT_EQ(cancel.mode, QFileDialog::ExistingFile);

  CDialogDriver choose;
  // The path typed is absolute, so the start folder "/" has no part in the outcome.
  choose.sPath = m_dir.File("file.txt");
  choose.Arm();
  ASSERT_TRUE(TavFileOpenDialog(true, nullptr, nullptr, 0, nullptr, u"/", 0, sResult));
  EXPECT_EQ(QString::fromUtf16(sResult.GetRawString()).toStdString(), m_dir.File("file.txt"));
}

}  // namespace
