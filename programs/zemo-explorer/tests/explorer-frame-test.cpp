// The explorer's main frame driven by element id on offscreen Qt: it opens
// in the one-pane view on the local accounts, the view switch shows the
// right pane, a URL typed into each address bar opens two local folders
// side by side with the typed pane active, a WebDAV server (Apache) opens
// beside a local folder, a missing path is refused
// with the pane's error box while the pane keeps its folder, the start
// location of "/conn=" (the argument forms in a table) opens the left pane
// on it through the account manager, and the shut-down hook closes the
// frame.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

#include "accountui/tests/accountui-test-support.h"
#include "programs/zemo-explorer/explorer-shell.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/child-process.h"
#include "testsupport/peer-process.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "programs/zemo-explorer/tests/explorer-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;
using Side = ExplorerTablesMainFrame::EnSide;

class ExplorerFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    for (const char* psz : {"left", "left/sub", "right", "right/docs"})
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    m_dir.Write("left/one.txt", "1");
    m_dir.Write("left/two.txt", "22");
    m_dir.Write("right/three.txt", "333");
    m_pFrame = std::make_unique<ExplorerTablesMainFrame>(ZmGetAccountManager());
  }
  void Open() {
    ASSERT_TRUE(m_pFrame->Create(0));
    m_pFrame->ShowWindow(10);
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->GetWindow()->isVisible(); }));
    zemo::test::Settle();
  }
  void TearDown() override {
    if (m_pFrame && m_pFrame->IsWindow()) m_pFrame->DestroyWindow();
    m_pFrame.reset();
  }
  std::string Url(const char* pszRel) { return "file://" + m_dir.File(pszRel); }
  // The pane's navigation has ended (its listing came, or its error).
  bool Arrived(Side side) {
    return WaitFor([&] { return !m_pFrame->Tree(side)->IsNavigating(); }, 30000);
  }
  // Types the URL into the bar of that id and presses Return.
  void TypeUrl(const char* pszBar, const std::string& sUrl) {
    auto* pEdit = dynamic_cast<CTavUIEdit*>(m_pFrame->GetElementById(pszBar));
    ASSERT_NE(pEdit, nullptr) << pszBar;
    QLineEdit* pLine = pEdit->LineEdit();
    ASSERT_NE(pLine, nullptr);
    pLine->setText(QString::fromStdString(sUrl));
    QTest::keyClick(pLine, Qt::Key_Return);
    ASSERT_TRUE(Arrived(pszBar[0] == 'l' ? Side::enLeft : Side::enRight)) << sUrl;
  }
  std::string BarText(const char* pszBar) {
    return zemo::explorer_test::FrameBarText(*m_pFrame, pszBar);
  }
  void Click(const char* pszButton) {
    QAbstractButton* pWidget = zemo::explorer_test::FrameButton(*m_pFrame, pszButton);
    ASSERT_NE(pWidget, nullptr) << pszButton;
    pWidget->click();
  }
  bool Shown(const char* pszId) {
    CTavUIElementBase* p = m_pFrame->GetElementById(pszId);
    return p != nullptr && p->IsVisible();
  }
  std::string Names(Side side) {
    std::string s;
    CAccountTreeModel* pModel = m_pFrame->Model(side);
    for (size_t i = 0; i < pModel->GetItemCount(); i++)
      s += std::string(i ? "," : "") +
           pModel->GetColumnValue(int(i), CAccountTreeModel::enColDisplayName).GetRawString();
    return s;
  }

  zemo::test::CTempDir m_dir;
  std::unique_ptr<ExplorerTablesMainFrame> m_pFrame;
};

TEST_F(ExplorerFrameTest, OpensOnOnePaneThenTwoFoldersSideBySide) {
  Open();
  EXPECT_EQ(m_pFrame->GetWindow()->windowTitle().toStdString(), "Zemo Explorer");
  EXPECT_GE(m_pFrame->GetWindow()->width(), 1200);
  EXPECT_FALSE(m_pFrame->IsTwoPanes());
  EXPECT_FALSE(Shown("right-pane"));
  EXPECT_FALSE(Shown("splitter"));
  EXPECT_EQ(m_pFrame->ViewPicture(0), "view1tree-active");
  EXPECT_EQ(m_pFrame->ActiveTree(), m_pFrame->Tree(Side::enLeft));
  // The root of accounts: the local files first.
  ASSERT_GE(m_pFrame->Model(Side::enLeft)->GetItemCount(), 1u);
  EXPECT_EQ(m_pFrame->Model(Side::enLeft)->GetItemType(0), CAccountTreeModel::enItemAccount);
  EXPECT_EQ(BarText("left-url"), "/");

  Click("view2tree");
  EXPECT_TRUE(m_pFrame->IsTwoPanes());
  EXPECT_TRUE(Shown("right-pane"));
  EXPECT_TRUE(Shown("splitter"));
  EXPECT_EQ(m_pFrame->ViewPicture(1), "view2tree-active");

  TypeUrl("left-url", Url("left"));
  EXPECT_EQ(Names(Side::enLeft), "sub,one.txt,two.txt");
  TypeUrl("right-url", Url("right"));
  EXPECT_EQ(Names(Side::enRight), "docs,three.txt");
  // The typed pane is active; each bar shows its folder.
  EXPECT_EQ(m_pFrame->ActiveTree(), m_pFrame->Tree(Side::enRight));
  EXPECT_FALSE(m_pFrame->Tree(Side::enLeft)->IsActive());
  EXPECT_EQ(BarText("left-url"), m_dir.File("left"));
  EXPECT_EQ(BarText("right-url"), m_dir.File("right"));
  // Opening a folder in the right pane moves its bar, not the left one.
  ASSERT_TRUE(m_pFrame->Tree(Side::enRight)->OnActionOpen());
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(BarText("right-url"), m_dir.File("right/docs"));
  EXPECT_EQ(BarText("left-url"), m_dir.File("left"));
  m_pFrame->Tree(Side::enRight)->NavigateUp();
  ASSERT_TRUE(Arrived(Side::enRight));
  zemo::test::Settle();
  const QImage shot = m_pFrame->GetWindow()->grab().toImage();
  // The right pane is drawn: its half holds more than the background.
  bool bRight = false;
  const QColor bg = shot.pixelColor(shot.width() - 5, shot.height() - 5);
  for (int y = 60; y < 140 && !bRight; y++)
    for (int x = shot.width() / 2 + 20; x < shot.width() / 2 + 120 && !bRight; x++)
      bRight = shot.pixelColor(x, y) != bg;
  CheckShot(shot, "explorer-two-panes", bRight);
  EXPECT_TRUE(bRight);

  Click("view1tree");
  EXPECT_FALSE(Shown("right-pane"));
  EXPECT_EQ(m_pFrame->ViewPicture(0), "view1tree-active");
}

// A click on a row of the inactive pane makes it the active one, and its
// address bar follows the focused item.
TEST_F(ExplorerFrameTest, ClickInAPaneActivatesIt) {
  Open();
  Click("view2tree");
  TypeUrl("left-url", Url("left"));
  TypeUrl("right-url", Url("right"));
  m_pFrame->ActivatePane(Side::enLeft);
  ASSERT_EQ(m_pFrame->ActiveTree(), m_pFrame->Tree(Side::enLeft));
  zemo::test::Settle();
  zemo::explorer_test::ClickListRow(m_pFrame->Tree(Side::enRight), 1);  // three.txt
  EXPECT_EQ(m_pFrame->ActiveTree(), m_pFrame->Tree(Side::enRight));
  EXPECT_FALSE(m_pFrame->Tree(Side::enLeft)->IsActive());
  EXPECT_EQ(m_pFrame->Tree(Side::enRight)->GetCurrentItem(), 1);
}

// A start location whose account cannot be resolved leaves the panes
// empty and says why.
TEST_F(ExplorerFrameTest, UnresolvableStartAccountIsReported) {
  m_pFrame->m_startLocation.m_fc.sAcctKeyA = "sftp://nobody@nowhere.invalid";
  m_pFrame->m_startLocation.m_fc.sServerDirA = "/x";
  std::string sSeen;
  WhenModal([&](QWidget* pBox) {
    auto* pMsg = qobject_cast<QMessageBox*>(pBox);
    if (pMsg != nullptr) sSeen = (pMsg->text() + "|" + pMsg->informativeText()).toStdString();
    ClickChild(pBox, "account-ui-alert-ok");
  });
  Open();
  ASSERT_TRUE(WaitFor([&] { return !sSeen.empty(); }, 10000));
  EXPECT_EQ(sSeen.rfind("Left Tree navigation error|Cannot Resolve FC: ", 0), 0u) << sSeen;
  EXPECT_TRUE(m_pFrame->Tree(Side::enLeft)->GetCurrentURL().IsEmpty());
  EXPECT_EQ(m_pFrame->Model(Side::enLeft)->GetItemCount(), 0u);
}

// The close question: nothing asked without operations; with one pending,
// it is listed, No keeps the frame and Yes stops it.
class CStopRecord : public CAccountTreeOpProgress {
 public:
  void StopAndCloseGUI(const CStr& sReason) override {
    m_sStopReason = sReason;
    QzCritSecLock lock(m_csProgress, "CStopRecord::StopAndCloseGUI");
    m_bUserStop = true;
    ReleaseWaits();
  }
  CStr m_sStopReason;
};

TEST_F(ExplorerFrameTest, CloseQuestionListsTheOperations) {
  Open();
  EXPECT_TRUE(m_pFrame->QueryClose());
  QzFolderCoords coords;
  coords.conn.m_sUrlA = Url("left").c_str();
  auto* pRecord = new CStopRecord;
  CAccountTreeModel::TaskPtr spTask;
  m_pFrame->Model(Side::enRight)
      ->InsertTask(new CMakeFolderTask(coords, "/made"), pRecord, CAccountTreeTask::enOpNewFolder,
                   spTask);
  for (const char* pszAnswer : {"No", "Yes"}) {
    SCOPED_TRACE(pszAnswer);
    std::string sText;
    WhenModal([&](QWidget* pDlg) {
      for (QWidget* w : pDlg->findChildren<QWidget*>()) {
        auto* pLabel = qobject_cast<QLabel*>(w);
        if (pLabel != nullptr) sText += pLabel->text().toStdString() + "|";
      }
      CheckShot(pDlg->grab().toImage(), "explorer-close-question", true);
      for (QAbstractButton* b : pDlg->findChildren<QAbstractButton*>()) {
        if (b->text() == pszAnswer && b->isVisible()) {
          b->click();
          return;
        }
      }
      ADD_FAILURE() << "no button " << pszAnswer;
      pDlg->close();
    });
    const bool bClose = m_pFrame->QueryClose();
    EXPECT_EQ(bClose, std::string(pszAnswer) == "Yes");
    EXPECT_NE(sText.find("Creating '/made'"), std::string::npos) << sText;
    EXPECT_EQ(pRecord->m_sStopReason.IsEmpty(), !bClose);
  }
}

// A folder made through one pane shows up in the other when both show
// the same folder.
TEST_F(ExplorerFrameTest, FolderMadeInOnePaneShowsInTheOther) {
  Open();
  Click("view2tree");
  TypeUrl("left-url", Url("left"));
  TypeUrl("right-url", Url("left"));
  WhenModal([&](QWidget* pDlg) {
    for (QAbstractButton* b : pDlg->findChildren<QAbstractButton*>()) {
      if (b->text() == "OK" && b->isVisible()) {
        b->click();
        return;
      }
    }
    ADD_FAILURE() << "no OK";
    pDlg->close();
  });
  CAccountTree* pLeft = m_pFrame->Tree(Side::enLeft);
  ASSERT_TRUE(pLeft->OnActionNewFolder());
  ASSERT_TRUE(
      WaitFor([&] { return Names(Side::enRight).find("New Folder") != std::string::npos; }, 20000))
      << Names(Side::enRight);
  EXPECT_NE(Names(Side::enLeft).find("New Folder"), std::string::npos) << Names(Side::enLeft);
  // The panes' models are told apart: only their own tasks.
  EXPECT_EQ(m_pFrame->Model(Side::enRight)->GetTaskCount(), 0u);
}

TEST_F(ExplorerFrameTest, RefusesAMissingPathWithThePanesError) {
  Open();
  Click("view2tree");
  TypeUrl("right-url", Url("right"));
  std::string sSeen;
  WhenModal([&](QWidget* pBox) {
    auto* pMsg = qobject_cast<QMessageBox*>(pBox);
    if (pMsg != nullptr) sSeen = (pMsg->text() + "|" + pMsg->informativeText()).toStdString();
    CheckShot(pBox->grab().toImage(), "explorer-navigation-error", pMsg != nullptr);
    ClickChild(pBox, "account-ui-alert-ok");
  });
  TypeUrl("right-url", Url("no-such-folder"));
  EXPECT_EQ(sSeen.rfind("Right Tree navigation error|Cannot ", 0), 0u) << sSeen;
  EXPECT_NE(sSeen.find("no-such-folder"), std::string::npos) << sSeen;
  // The pane keeps its folder.
  EXPECT_EQ(Names(Side::enRight), "docs,three.txt");
  EXPECT_STREQ(m_pFrame->Tree(Side::enRight)->GetCurrentURL().GetRawString(), Url("right").c_str());
}

TEST_F(ExplorerFrameTest, WebDavServerBesideALocalFolder) {
  if (!zemo::test::CApachePeer::Installed()) GTEST_SKIP() << "apache2 is not installed";
  zemo::test::CTempDir srv;
  for (const char* psz : {"www", "www/shared", "www/shared/photos"})
    ASSERT_EQ(mkdir(srv.File(psz).c_str(), 0755), 0);
  srv.Write("www/shared/notes.txt", "remote notes");
  zemo::test::CApachePeer apache(srv.Path());
  ASSERT_TRUE(apache.Start("DocumentRoot " + srv.File("www") + "\n<Directory " + srv.File("www") +
                           ">\n  Dav On\n  Require all granted\n</Directory>\n"))
      << srv.Read("error.log");
  Open();
  Click("view2tree");
  TypeUrl("left-url", Url("left"));
  const std::string sDav = "webdav://127.0.0.1:" + std::to_string(apache.Port()) + "/shared";
  TypeUrl("right-url", sDav);
  EXPECT_EQ(Names(Side::enRight), "photos,notes.txt")
      << m_pFrame->Tree(Side::enRight)->m_sLastError.GetRawString();
  EXPECT_EQ(Names(Side::enLeft), "sub,one.txt,two.txt");
  EXPECT_EQ(m_pFrame->Model(Side::enRight)->GetItem(1)->m_nSize, 12);
  // Into the remote folder and back.
  ASSERT_TRUE(m_pFrame->Tree(Side::enRight)->OnActionOpen());
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(Names(Side::enRight), "");
  ASSERT_TRUE(m_pFrame->Tree(Side::enRight)->NavigateUp());
  ASSERT_TRUE(Arrived(Side::enRight));
  zemo::test::Settle();
  CheckShot(m_pFrame->GetWindow()->grab().toImage(), "explorer-webdav-beside-local",
            m_pFrame->Model(Side::enRight)->GetItemCount() == 2);
}

TEST_F(ExplorerFrameTest, StartLocationOpensTheLeftPaneOnIt) {
  // The argument forms.
  QzFolderConnOptsFileList stored;
  stored.m_fc.sAcctKeyA = "file://@";
  stored.m_fc.sServerDirA = m_dir.File("right").c_str();
  stored.items.AddTail("three.txt");
  const std::string sStored = "/conn=" + std::string(stored.ToStr().GetRawString());
  const std::string sPlain = "/CONN=\"" + m_dir.File("left") + "\"\r\n";
  struct Case {
    std::vector<std::string> args;
    bool bSet;
    std::string url;
  };
  const Case cases[] = {
      {{"zemo-explorer"}, false, ""},
      {{"zemo-explorer", "/conn=" + m_dir.File("missing")}, false, ""},
      {{"zemo-explorer", sPlain}, true, Url("left")},
      {{"zemo-explorer", sPlain, sStored}, true, "file://@" + m_dir.File("right")},
      {{"zemo-explorer", sStored, "/conn=" + m_dir.File("missing")},
       true,
       "file://@" + m_dir.File("right")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<char*> argv;
    for (const std::string& s : c.args) argv.push_back(const_cast<char*>(s.c_str()));
    QzFolderConnOptsFileList loc;
    EXPECT_EQ(ZmExplorerParseConnArgs(int(argv.size()), argv.data(), loc), c.bSet);
    // A path gives a URL; stored coordinates an account and its folder.
    EXPECT_EQ(std::string(loc.m_fc.conn.m_sUrlA.GetRawString()) +
                  loc.m_fc.sAcctKeyA.GetRawString() + loc.m_fc.sServerDirA.GetRawString(),
              c.url);
  }
  // The frame opens on the stored location with its item focused.
  m_pFrame->m_startLocation = stored;
  bool bInitDone = false;
  m_pFrame->m_onFirstTimeInitDone = [&] { bInitDone = true; };
  Open();
  // The set-up ends once the start folder's listing has come.
  ASSERT_TRUE(WaitFor([&] { return bInitDone; }, 30000));
  EXPECT_FALSE(m_pFrame->Tree(Side::enLeft)->IsNavigating());
  EXPECT_EQ(Names(Side::enLeft), "docs,three.txt");
  EXPECT_EQ(m_pFrame->Tree(Side::enLeft)->GetCurrentItem(), 1);
  EXPECT_EQ(BarText("left-url"), m_dir.File("right"));
}

// The program itself: it opens on the "/conn=" folder, says so, and ends
// with 0 on SIGTERM; a bad "/conn=" value opens the accounts.
TEST_F(ExplorerFrameTest, ProgramStartsOnItsFolderAndEndsOnSigterm) {
  struct Case {
    std::string arg;
    std::string ready;
  };
  const Case cases[] = {{"/conn=" + m_dir.File("left"), "ready: " + Url("left")},
                        {"/conn=" + m_dir.File("missing"), "ready: (accounts)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    zemo::test::CChild child;
    ASSERT_TRUE(child.Start({ZEMO_EXPLORER_EXE, c.arg},
                            {"QT_QPA_PLATFORM=offscreen", "HOME=" + m_dir.Path(),
                             "XDG_CONFIG_HOME=" + m_dir.File("config")}));
    ASSERT_TRUE(child.WaitFor("Zemo Explorer ready", 60)) << child.Out();
    EXPECT_NE(child.OutNow().find(c.ready), std::string::npos) << child.Out();
    EXPECT_EQ(child.Stop(30), 0) << child.Out();
  }
}

TEST_F(ExplorerFrameTest, ShutDownHookClosesWithoutAsking) {
  static bool s_bDown = false;
  m_pFrame->m_pfnMustShutDown = [] { return s_bDown; };
  Open();
  s_bDown = true;
  EXPECT_TRUE(WaitFor([&] { return !m_pFrame->IsWindowVisible(); }, 5000));
  s_bDown = false;
}

}  // namespace
