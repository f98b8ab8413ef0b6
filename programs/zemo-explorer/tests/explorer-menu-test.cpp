// The explorer's main menu, driven through its items as a person does: the
// toolbar's "menu" button shows it; titles come from the localized ids
// (with the program's name where the text wants it); the settings menu's
// items stand at the top of the application menu without its exit item;
// each command is enabled by the focused item of the active pane and acts
// there; the About window is modeless and goes with the main window.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>

#include <sys/stat.h>

#include "accountui/tests/accountui-test-support.h"
#include "programs/zemo-explorer/explorer-menu-commands.h"
#include "programs/zemo-explorer/explorer-shell.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "ui/forms/tav-forms-builder.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "programs/zemo-explorer/tests/explorer-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;
using Side = ExplorerTablesMainFrame::EnSide;

bool Exists(const std::string& s) {
  struct stat st;
  return lstat(s.c_str(), &st) == 0;
}

class ExplorerMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    for (const char* psz : {"left", "left/sub", "right"})
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    m_dir.Write("left/a.txt", "left a");
    m_dir.Write("right/b.txt", "right b");
    m_dir.Write("right/c.txt", "right c");
  }
  void Open() {
    m_pFrame = std::make_unique<ExplorerTablesMainFrame>(ZmGetAccountManager());
    ASSERT_TRUE(m_pFrame->Create(0));
    m_pFrame->ShowWindow(10);
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->GetWindow()->isVisible(); }));
    zemo::test::Settle();
    ASSERT_NE(m_pFrame->MainMenu(), nullptr);
  }
  void TearDown() override {
    g_zmDataForExplorer.m_setupAccount = nullptr;
    g_zmDataForExplorer.m_manageAccount = nullptr;
    g_zmDataForExplorer.m_contactSupport = nullptr;
    g_zmDataForExplorer.m_isUserSignedIn = nullptr;
    if (m_pFrame && m_pFrame->IsWindow()) m_pFrame->DestroyWindow();
    m_pFrame.reset();
  }
  ExplorerMainMenu& Menu() { return *m_pFrame->MainMenu(); }
  // The pane's navigation has ended (its listing came, or its error).
  bool Arrived(Side side) {
    return WaitFor([&] { return !m_pFrame->Tree(side)->IsNavigating(); }, 30000);
  }
  void TypeUrl(const char* pszBar, const std::string& sUrl) {
    auto* pEdit = dynamic_cast<CTavUIEdit*>(m_pFrame->GetElementById(pszBar));
    ASSERT_NE(pEdit, nullptr) << pszBar;
    pEdit->LineEdit()->setText(QString::fromStdString(sUrl));
    QTest::keyClick(pEdit->LineEdit(), Qt::Key_Return);
    ASSERT_TRUE(Arrived(pszBar[0] == 'l' ? Side::enLeft : Side::enRight)) << sUrl;
  }
  void Click(const char* pszButton) {
    QAbstractButton* pWidget = zemo::explorer_test::FrameButton(*m_pFrame, pszButton);
    ASSERT_NE(pWidget, nullptr) << pszButton;
    pWidget->click();
  }
  // Focuses the item of that name in a pane (a click on its row).
  void Focus(Side side, const std::string& sName) {
    const int nItem = m_pFrame->Model(side)->FindItemByName(sName.c_str());
    ASSERT_GE(nItem, 0) << sName;
    zemo::explorer_test::ClickListRow(m_pFrame->Tree(side), nItem);
  }
  // Whether the item of that tag is enabled once its menu is about to show.
  bool Enabled(int nTag) {
    QAction* p = Menu().ItemWithTag(nTag);
    EXPECT_NE(p, nullptr) << nTag;
    if (p == nullptr) return false;
    Menu().ValidateAll();
    return p->isEnabled();
  }
  std::string Title(int nTag) {
    QAction* p = Menu().ItemWithTag(nTag);
    return p == nullptr ? "(none)" : p->text().toStdString();
  }
  // Triggers the item of that tag as a click on it does.
  void Trigger(int nTag) {
    QAction* p = Menu().ItemWithTag(nTag);
    ASSERT_NE(p, nullptr) << nTag;
    Menu().ValidateAll();
    ASSERT_TRUE(p->isEnabled()) << nTag;
    p->trigger();
  }
  // The application menu's items from the top up to its first fixed item.
  std::string AppMenuTop() {
    std::string s;
    QMenu* pApp = Menu().applicationNsMenu();
    if (pApp == nullptr) return "(none)";
    for (QAction* p : pApp->actions()) {
      if (p->property("tag").toInt() == 152) break;
      s += p->isSeparator()
               ? std::string("-|")
               : p->text().toStdString() + "=" + std::to_string(p->property("tag").toInt()) + "|";
    }
    return s;
  }

  zemo::test::CTempDir m_dir;
  std::unique_ptr<ExplorerTablesMainFrame> m_pFrame;
};

// Titles: by the commands' ids, by the tags' ids with the program's name,
// and the resource's own where neither has one; the menu button shows the
// menu with the File menu's items.
TEST_F(ExplorerMenuTest, TitlesAndTheMenuButton) {
  Open();
  EXPECT_EQ(Title(152), "About Zemo Explorer");
  EXPECT_EQ(Title(155), "Quit Zemo Explorer");
  EXPECT_EQ(Menu().ItemWithTag(212)->text().toStdString(), "File");
  EXPECT_EQ(Menu().ItemWithTag(612)->text().toStdString(), "Window");
  const struct {
    const char* pszAction;
    const char* pszTitle;
  } commands[] = {{"onNewFolder:", "New Folder"},
                  {"onOpen:", "Open"},
                  {"onGetInfo:", "Get Info"},
                  {"onRename:", "Rename"},
                  {"onDelete:", "Delete"},
                  {"onRefreshFolder:", "Refresh"},
                  {"copy:", "Copy"},
                  {"paste:", "Paste"},
                  {"onDownload:", "Download"},
                  {"onUpload:", "Upload"}};
  for (const auto& c : commands) {
    QAction* p = Menu().ItemWithAction(c.pszAction);
    ASSERT_NE(p, nullptr) << c.pszAction;
    EXPECT_EQ(p->text().toStdString(), c.pszTitle) << c.pszAction;
  }
  // Cut has a title id but no command: disabled; the help item has
  // neither: its own title, disabled.
  EXPECT_EQ(Title(354), "Cut");
  EXPECT_FALSE(Enabled(354));
  EXPECT_EQ(Title(713), "Zemo Explorer Help");
  EXPECT_FALSE(Enabled(713));
  // Window items are the window's own: enabled.
  EXPECT_TRUE(Enabled(652));

  Click("menu");
  ASSERT_TRUE(WaitFor([&] { return Menu().MainMenu()->isVisible(); }, 5000));
  QMenu* pFile = Menu().ItemWithTag(212)->menu();
  Menu().MainMenu()->setActiveAction(Menu().ItemWithTag(212));
  pFile->popup(Menu().MainMenu()->geometry().topRight());
  ASSERT_TRUE(WaitFor([&] { return pFile->isVisible(); }, 5000));
  zemo::test::Settle();
  const QImage shot = pFile->grab().toImage();
  CheckShot(shot, "explorer-file-menu", shot.width() > 50 && shot.height() > 100);
  CheckShot(Menu().MainMenu()->grab().toImage(), "explorer-main-menu", true);
  pFile->hide();
  Menu().MainMenu()->hide();
}

// The settings menu's items head the application menu, tagged from 113 in
// order, without its exit item; items whose service is missing are left
// out; a dynamic item runs its handler, and a failing one says why.
TEST_F(ExplorerMenuTest, SettingsItemsInTheApplicationMenu) {
  Open();
  EXPECT_EQ(AppMenuTop(), "About=113|-|");
  m_pFrame->DestroyWindow();
  m_pFrame.reset();

  int nSetups = 0;
  g_zmDataForExplorer.m_setupAccount = [&](CStr& sErr) {
    ++nSetups;
    sErr = "the client is not running";
    return false;
  };
  g_zmDataForExplorer.m_manageAccount = [](CStr&) { return true; };
  g_zmDataForExplorer.m_isUserSignedIn = [] { return true; };
  g_zmDataForExplorer.m_contactSupport = [](CStr&) { return true; };
  Open();
  EXPECT_EQ(AppMenuTop(),
            "Set Up Account...=113|Manage Account...=114|-|About=115|Contact Support=116|-|");
  std::string sSeen;
  WhenModal([&](QWidget* pBox) {
    auto* pMsg = qobject_cast<QMessageBox*>(pBox);
    if (pMsg != nullptr) sSeen = (pMsg->text() + "|" + pMsg->informativeText()).toStdString();
    ClickChild(pBox, "account-ui-alert-ok");
  });
  Trigger(113);
  EXPECT_EQ(nSetups, 1);
  EXPECT_EQ(sSeen, "Zemo Explorer|Cannot setup an account: the client is not running");
  // No signed-in user: no manage item.
  m_pFrame->DestroyWindow();
  m_pFrame.reset();
  g_zmDataForExplorer.m_isUserSignedIn = [] { return false; };
  Open();
  EXPECT_EQ(AppMenuTop(), "Set Up Account...=113|-|About=114|Contact Support=115|-|");
}

// Enabling by the focused item's kind, each in the active pane.
TEST_F(ExplorerMenuTest, CommandsFollowTheFocusedItem) {
  Open();
  // The root of accounts: the local files' account is focused.
  struct Row {
    const char* pszWhat;
    int nOpen, nInfo, nRename, nDelete, nRefresh, nCopy, nDownload, nNewFolder;
  };
  auto row = [&](const char* psz) {
    return Row{psz,          Enabled(214), Enabled(215), Enabled(216), Enabled(217),
               Enabled(413), Enabled(313), Enabled(218), Enabled(213)};
  };
  auto same = [](const Row& a, const Row& b) {
    return a.nOpen == b.nOpen && a.nInfo == b.nInfo && a.nRename == b.nRename &&
           a.nDelete == b.nDelete && a.nRefresh == b.nRefresh && a.nCopy == b.nCopy &&
           a.nDownload == b.nDownload && a.nNewFolder == b.nNewFolder;
  };
  const Row account = row("account");
  EXPECT_TRUE(same(account, Row{"", 0, 0, 0, 1, 0, 0, 0, 0}))
      << account.nOpen << account.nInfo << account.nRename << account.nDelete << account.nRefresh
      << account.nCopy << account.nDownload << account.nNewFolder;
  TypeUrl("left-url", "file://" + m_dir.File("left"));
  Focus(Side::enLeft, "a.txt");
  const Row file = row("file");
  EXPECT_TRUE(same(file, Row{"", 1, 1, 1, 1, 1, 1, 1, 1}))
      << file.nOpen << file.nInfo << file.nRename << file.nDelete << file.nRefresh << file.nCopy
      << file.nDownload << file.nNewFolder;
  Focus(Side::enLeft, "sub");
  const Row folder = row("folder");
  EXPECT_TRUE(same(folder, Row{"", 0, 1, 1, 1, 1, 1, 1, 1}))
      << folder.nOpen << folder.nInfo << folder.nRename << folder.nDelete << folder.nRefresh
      << folder.nCopy << folder.nDownload << folder.nNewFolder;
}

// With the right pane focused the delete command deletes there; paste is
// enabled only once the clipboard holds file-system items, and pastes the
// copied file into the active pane.
TEST_F(ExplorerMenuTest, DeleteAndPasteActInTheActivePane) {
  Open();
  Click("view2tree");
  TypeUrl("left-url", "file://" + m_dir.File("left"));
  TypeUrl("right-url", "file://" + m_dir.File("right"));
  Focus(Side::enRight, "c.txt");
  ASSERT_EQ(m_pFrame->ActiveTree(), m_pFrame->Tree(Side::enRight));
  WhenModal([](QWidget* pDlg) {
    for (QAbstractButton* b : pDlg->findChildren<QAbstractButton*>())
      if (b->text() == "Yes" && b->isVisible()) return b->click();
    ADD_FAILURE() << "no Yes";
    pDlg->close();
  });
  Trigger(217);
  ASSERT_TRUE(WaitFor([&] { return !Exists(m_dir.File("right/c.txt")); }, 20000));
  EXPECT_EQ(m_dir.Read("right/b.txt"), "right b");
  EXPECT_EQ(m_dir.Read("left/a.txt"), "left a");

  // Paste: disabled with an empty clipboard, enabled after a copy.
  QApplication::clipboard()->clear();
  Focus(Side::enLeft, "a.txt");
  EXPECT_FALSE(Enabled(314));
  Trigger(313);  // copy a.txt
  Focus(Side::enRight, "b.txt");
  ASSERT_TRUE(Enabled(314));
  Trigger(314);
  ASSERT_TRUE(WaitFor([&] { return Exists(m_dir.File("right/a.txt")); }, 20000));
  ASSERT_TRUE(WaitFor([&] { return m_dir.Read("right/a.txt") == "left a"; }, 20000));
}

// The About window: modeless, without a parent; a second one replaces the
// first; it closes with the main window.
TEST_F(ExplorerMenuTest, AboutWindowIsModelessAndGoesWithTheMainWindow) {
  Open();
  Trigger(152);
  auto* pAbout = dynamic_cast<AboutCommand*>(
      MenuCommands::sharedInstance().commandWithAction("showAboutModeless:"));
  ASSERT_NE(pAbout, nullptr);
  ASSERT_NE(pAbout->aboutWindow(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return pAbout->aboutWindow()->GetWindow()->isVisible(); }, 5000));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(pAbout->aboutWindow()->GetWindow()->parentWidget(), nullptr);
  zemo::test::Settle();
  std::string sLabels;
  for (QLabel* p : pAbout->aboutWindow()->GetWindow()->findChildren<QLabel*>())
    sLabels += p->text().toStdString() + "|";
  EXPECT_NE(sLabels.find("Version 2.6.4.4"), std::string::npos) << sLabels;
  CheckShot(pAbout->aboutWindow()->GetWindow()->grab().toImage(), "explorer-about",
            sLabels.find("Zemo Explorer") != std::string::npos);
  // The settings menu's About item opens it too, in place of the first.
  Trigger(113);
  ASSERT_NE(pAbout->aboutWindow(), nullptr);
  zemo::test::Settle();
  int nShown = 0;
  for (QWidget* p : QApplication::topLevelWidgets())
    if (p->isVisible() && p->windowTitle() == "About Zemo Explorer") ++nShown;
  EXPECT_EQ(nShown, 1);
  // The window's close button: no operations run, so it closes.
  m_pFrame->GetWindow()->close();
  EXPECT_TRUE(WaitFor([&] { return !m_pFrame->IsWindowVisible(); }, 5000));
  EXPECT_EQ(pAbout->aboutWindow(), nullptr);
}

}  // namespace
