// Copy and move between the explorer's panes, driven as a person does:
// rows clicked in the panes, the toolbar buttons by element id, the
// confirmation, overwrite and progress windows answered by their element
// ids, and the files' bytes checked on disk afterwards. Local folders on
// both sides, and the server daemon as a process serving a folder over
// "qztps://" for the remote pane. Refusals (a table) come as the frame's
// message boxes and leave the files alone.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>

#include "accountui/explorer-op-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/child-process.h"
#include "testsupport/tls-trust.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "programs/zemo-explorer/tests/explorer-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;
using Side = ExplorerTablesMainFrame::EnSide;

bool IsDir(const std::string& s) {
  struct stat st;
  return stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& s) {
  struct stat st;
  return lstat(s.c_str(), &st) == 0;
}

// The texts of a window's labels, each followed by "|".
std::string Labels(QWidget* pDlg) {
  std::string s;
  for (QLabel* p : pDlg->findChildren<QLabel*>())
    if (p->isVisible()) s += p->text().toStdString() + "|";
  return s;
}

// Runs fn on each application-modal window that comes up while it lives
// (it polls every 10 ms; nothing runs once it has gone).
class CModalWatch {
 public:
  explicit CModalWatch(std::function<void(QWidget*)> fn) {
    QObject::connect(&m_timer, &QTimer::timeout, [fn] {
      QWidget* p = QApplication::activeModalWidget();
      if (p != nullptr && p->isVisible()) fn(p);
    });
    m_timer.start(10);
  }

 private:
  QTimer m_timer;
};

// The titles of the windows shown while it lives.
class CShownWindows : public QObject {
 public:
  CShownWindows() { qApp->installEventFilter(this); }
  ~CShownWindows() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    auto* p = qobject_cast<QWidget*>(pObject);
    if (pEvent->type() == QEvent::Show && p != nullptr && p->isWindow())
      m_titles.push_back(p->windowTitle().toStdString());
    return false;
  }
  bool Shown(const std::string& s) const {
    return std::find(m_titles.begin(), m_titles.end(), s) != m_titles.end();
  }
  std::vector<std::string> m_titles;
};

using zemo::explorer_test::ButtonOf;

class ExplorerCopyMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    for (const char* psz :
         {"left", "left/tree", "left/tree/deep", "left/tree/deep/er", "right", "right/docs"})
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    m_dir.Write("left/one.txt", "one, left");
    m_dir.Write("left/two.txt", std::string(300000, 'b'));
    m_dir.Write("left/tree/a.txt", "tree a");
    m_dir.Write("left/tree/deep/b.bin", Binary(70000));
    m_dir.Write("left/tree/deep/er/c.txt", "");
    m_dir.Write("right/one.txt", "one, right");
    m_dir.Write("right/docs/keep.txt", "kept");
    m_pFrame = std::make_unique<ExplorerTablesMainFrame>(ZmGetAccountManager());
    ASSERT_TRUE(m_pFrame->Create(0));
    m_pFrame->ShowWindow(10);
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->GetWindow()->isVisible(); }));
    zemo::test::Settle();
    Click("view2tree");
    zemo::test::Settle();
  }
  void TearDown() override {
    if (m_pFrame && m_pFrame->IsWindow()) m_pFrame->DestroyWindow();
    m_pFrame.reset();
  }
  static std::string Binary(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = char((i * 131 + i / 7) & 0xff);
    return s;
  }
  std::string Url(const std::string& sRel) { return "file://" + m_dir.File(sRel); }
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
    ASSERT_TRUE(pWidget->isVisible()) << pszButton;
    pWidget->click();
  }
  // Clicks the row of the item of that name in a pane (Ctrl adds to the
  // selection).
  void ClickRow(Side side, const std::string& sName, bool bCtrl = false) {
    CAccountTreeModel* pModel = m_pFrame->Model(side);
    const int nItem = pModel->FindItemByName(sName.c_str());
    ASSERT_GE(nItem, 0) << sName;
    zemo::explorer_test::ClickListRow(m_pFrame->Tree(side), nItem,
                                      bCtrl ? Qt::ControlModifier : Qt::NoModifier);
  }
  void Select(Side side, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); i++) ClickRow(side, names[i], i > 0);
  }
  std::string Names(Side side) {
    std::string s;
    CAccountTreeModel* pModel = m_pFrame->Model(side);
    for (size_t i = 0; i < pModel->GetItemCount(); i++)
      s += std::string(i ? "," : "") +
           pModel->GetColumnValue(int(i), CAccountTreeModel::enColDisplayName).GetRawString();
    return s;
  }
  // The progress window of the last copy or move, while its record lives.
  CExplorerOpDialog* OpDialog(Side dst) {
    CAccountTreeTask* pTask = m_pFrame->Model(dst)->LookupTask(m_pFrame->m_nLastOpTaskId);
    return pTask == nullptr ? nullptr : dynamic_cast<CExplorerOpDialog*>(pTask->m_pProgress.get());
  }
  // The copy or move has ended and its window has gone.
  bool OpEnded(Side dst) {
    return WaitFor([&] { return m_pFrame->Model(dst)->GetTaskCount() == 0; }, 60000);
  }
  // Answers the confirmation with Yes, keeping what it showed.
  void ConfirmYes(std::string* psSeen = nullptr, const char* pszShot = nullptr) {
    WhenModal([this, psSeen, pszShot](QWidget* pDlg) {
      if (psSeen != nullptr) *psSeen = Labels(pDlg);
      m_bDefaultNo = false;
      for (QPushButton* b : pDlg->findChildren<QPushButton*>())
        if (b->text() == "No" && b->property("tavDefaultButton").toBool()) m_bDefaultNo = true;
      if (pszShot != nullptr) CheckShot(pDlg->grab().toImage(), pszShot, true);
      QAbstractButton* pYes = ButtonOf(pDlg, "Yes");
      if (pYes == nullptr) {
        ADD_FAILURE() << "no Yes: " << Labels(pDlg);
        pDlg->close();
        return;
      }
      pYes->click();
    });
  }
  // Answers the next overwrite question with the button of that text.
  void AnswerOverwrite(const char* pszButton, std::string* psSeen) {
    WhenModal(
        [pszButton, psSeen](QWidget* pDlg) {
          if (psSeen != nullptr) *psSeen = pDlg->windowTitle().toStdString() + "|" + Labels(pDlg);
          CheckShot(pDlg->grab().toImage(), "explorer-overwrite-question", true);
          QAbstractButton* pButton = ButtonOf(pDlg, pszButton);
          if (pButton == nullptr) {
            ADD_FAILURE() << "no button " << pszButton << ": " << Labels(pDlg);
            pDlg->close();
            return;
          }
          pButton->click();
        },
        30000);
  }

  zemo::test::CTempDir m_dir;
  std::unique_ptr<ExplorerTablesMainFrame> m_pFrame;
  bool m_bDefaultNo = false;
};

// A tree and a file go from the left folder into the right one: the
// confirmation names both and the destination, the existing "one.txt"
// asks, Overwrite replaces it, and every byte arrives; the left side is
// untouched and the right pane lists what came.
TEST_F(ExplorerCopyMoveTest, CopiesATreeWithTheOverwriteQuestion) {
  TypeUrl("left-url", Url("left"));
  TypeUrl("right-url", Url("right"));
  EXPECT_EQ(Names(Side::enLeft), "tree,one.txt,two.txt");
  Select(Side::enLeft, {"tree", "one.txt"});
  std::string sConfirm, sOverwrite;
  ConfirmYes(&sConfirm, "explorer-copy-confirmation");
  AnswerOverwrite("Overwrite", &sOverwrite);
  Click("opcopy-ltor");
  EXPECT_NE(sConfirm.find("Copy item(s)"), std::string::npos) << sConfirm;
  EXPECT_NE(sConfirm.find("Do you want to Copy"), std::string::npos) << sConfirm;
  EXPECT_NE(sConfirm.find("tree"), std::string::npos) << sConfirm;
  EXPECT_NE(sConfirm.find("one.txt"), std::string::npos) << sConfirm;
  EXPECT_EQ(sConfirm.find("two.txt"), std::string::npos) << sConfirm;
  EXPECT_NE(sConfirm.find(m_dir.File("right") + "?"), std::string::npos) << sConfirm;
  EXPECT_FALSE(m_bDefaultNo);
  ASSERT_TRUE(OpEnded(Side::enRight));
  EXPECT_NE(sOverwrite.find("one.txt"), std::string::npos) << sOverwrite;
  EXPECT_EQ(m_dir.Read("right/one.txt"), "one, left");
  EXPECT_EQ(m_dir.Read("right/tree/a.txt"), "tree a");
  EXPECT_TRUE(m_dir.Read("right/tree/deep/b.bin") == Binary(70000));
  EXPECT_TRUE(Exists(m_dir.File("right/tree/deep/er/c.txt")));
  EXPECT_EQ(m_dir.Read("right/docs/keep.txt"), "kept");
  EXPECT_TRUE(m_dir.Read("left/tree/deep/b.bin") == Binary(70000));
  EXPECT_EQ(m_dir.Read("left/one.txt"), "one, left");
  EXPECT_TRUE(WaitFor([&] { return Names(Side::enRight) == "docs,tree,one.txt"; }, 10000))
      << Names(Side::enRight);
  zemo::test::Settle();
  CheckShot(m_pFrame->GetWindow()->grab().toImage(), "explorer-after-copy",
            Names(Side::enRight) == "docs,tree,one.txt");
}

// Skip keeps the existing file, and the rest still arrives; Cancel in the
// question stops the copy there: the existing file keeps its bytes and
// what comes after it never arrives.
TEST_F(ExplorerCopyMoveTest, SkipAndCancelInTheOverwriteQuestion) {
  struct Case {
    const char* pszAnswer;
    bool bTwoArrives;
  };
  for (const Case& c : {Case{"Skip", true}, Case{"Cancel", false}}) {
    SCOPED_TRACE(c.pszAnswer);
    unlink(m_dir.File("right/two.txt").c_str());
    TypeUrl("left-url", Url("left"));
    TypeUrl("right-url", Url("right"));
    Select(Side::enLeft, {"one.txt", "two.txt"});
    ConfirmYes();
    AnswerOverwrite(c.pszAnswer, nullptr);
    Click("opcopy-ltor");
    // A cancelled run keeps its window with the error; closing it ends it.
    if (!c.bTwoArrives) {
      ASSERT_TRUE(WaitFor(
          [&] {
            CExplorerOpDialog* p = OpDialog(Side::enRight);
            return p == nullptr || p->GetErrorCount() > 0 || p->IsGuiGone();
          },
          30000));
      if (CExplorerOpDialog* p = OpDialog(Side::enRight)) {
        if (!p->IsGuiGone()) {
          CheckShot(p->GetWindow()->grab().toImage(), "explorer-copy-cancelled", true);
          p->OnCloseBtn();
        }
      }
    }
    ASSERT_TRUE(OpEnded(Side::enRight));
    EXPECT_EQ(m_dir.Read("right/one.txt"), "one, right");
    EXPECT_EQ(Exists(m_dir.File("right/two.txt")), c.bTwoArrives);
    if (c.bTwoArrives) {
      EXPECT_TRUE(m_dir.Read("right/two.txt") == std::string(300000, 'b'));
    }
  }
}

// A copy that fails keeps its window with the error until the user closes
// it; only then does its record go.
TEST_F(ExplorerCopyMoveTest, AFailedCopyKeepsItsWindowWithTheError) {
  TypeUrl("left-url", Url("left"));
  TypeUrl("right-url", Url("right/docs"));
  Select(Side::enLeft, {"two.txt"});
  // The destination folder goes before the copy starts.
  ASSERT_EQ(unlink(m_dir.File("right/docs/keep.txt").c_str()), 0);
  ASSERT_EQ(rmdir(m_dir.File("right/docs").c_str()), 0);
  ConfirmYes();
  Click("opcopy-ltor");
  // The item's error asks whether to go on (Yes); the right pane cannot
  // list its folder again and says so. Both are noted.
  std::string sBoxes;
  CModalWatch watch([&](QWidget* pBox) {
    auto* pMsg = qobject_cast<QMessageBox*>(pBox);
    sBoxes += (pMsg != nullptr ? pMsg->text() : pBox->windowTitle()).toStdString() + "|";
    QAbstractButton* pYes = ButtonOf(pBox, "Yes");
    if (pMsg == nullptr && pYes != nullptr)
      pYes->click();
    else
      pBox->close();
  });
  CExplorerOpDialog* pDlg = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        pDlg = OpDialog(Side::enRight);
        return pDlg != nullptr && pDlg->GetErrorCount() > 0 && !pDlg->IsGuiGone() &&
               (m_pFrame->Model(Side::enRight)->LookupTask(m_pFrame->m_nLastOpTaskId)->m_nFlags &
                1) == 0;
      },
      30000))
      << (OpDialog(Side::enRight) == nullptr
              ? std::string("no record")
              : "errors " + std::to_string(OpDialog(Side::enRight)->GetErrorCount()) + " gone " +
                    std::to_string(OpDialog(Side::enRight)->IsGuiGone()))
      << sBoxes;
  zemo::test::Settle();
  ASSERT_NE(OpDialog(Side::enRight), nullptr) << "the record went with its window open";
  EXPECT_TRUE(pDlg->GetWindow()->isVisible());
  CheckShot(pDlg->GetWindow()->grab().toImage(), "explorer-copy-failed", true);
  EXPECT_FALSE(Exists(m_dir.File("right/docs")));
  pDlg->OnCloseBtn();
  EXPECT_TRUE(OpEnded(Side::enRight));
}

// A move into the folder selected in the other pane: the confirmation's
// default answer is No; the items leave the source and arrive with their
// bytes; a file selected as the destination means its folder.
TEST_F(ExplorerCopyMoveTest, MovesIntoTheSelectedFolderOrTheFolderOfAFile) {
  TypeUrl("left-url", Url("left"));
  TypeUrl("right-url", Url("right"));
  Select(Side::enLeft, {"tree"});
  ClickRow(Side::enRight, "docs");
  std::string sConfirm;
  ConfirmYes(&sConfirm, "explorer-move-confirmation");
  CShownWindows shown;
  Click("opmove-ltor");
  // A move within one disk ends within the task start's wait: its
  // progress window is never shown.
  EXPECT_TRUE(shown.Shown("Move item(s)"));
  EXPECT_FALSE(shown.Shown("Move")) << "the progress window was shown";
  EXPECT_TRUE(m_bDefaultNo) << "a move's default answer is No";
  EXPECT_NE(sConfirm.find("Move item(s)"), std::string::npos) << sConfirm;
  EXPECT_NE(sConfirm.find(m_dir.File("right/docs") + "?"), std::string::npos) << sConfirm;
  ASSERT_TRUE(OpEnded(Side::enRight));
  EXPECT_FALSE(Exists(m_dir.File("left/tree")));
  EXPECT_TRUE(m_dir.Read("right/docs/tree/deep/b.bin") == Binary(70000));
  EXPECT_EQ(m_dir.Read("right/docs/tree/a.txt"), "tree a");
  EXPECT_TRUE(WaitFor([&] { return Names(Side::enLeft) == "one.txt,two.txt"; }, 10000))
      << Names(Side::enLeft);

  // Right to left, a file selected on the left: into its folder.
  ASSERT_TRUE(m_pFrame->Tree(Side::enRight)->OnActionOpen());  // into docs
  ASSERT_TRUE(Arrived(Side::enRight));
  Select(Side::enRight, {"keep.txt"});
  ClickRow(Side::enLeft, "two.txt");
  ConfirmYes();
  Click("opmove-rtol");
  ASSERT_TRUE(OpEnded(Side::enLeft));
  EXPECT_EQ(m_dir.Read("left/keep.txt"), "kept");
  EXPECT_FALSE(Exists(m_dir.File("right/docs/keep.txt")));
}

// The refusals: each shows its message box with its title and text and
// changes nothing; an account as the source does nothing at all.
TEST_F(ExplorerCopyMoveTest, RefusesWhatCannotBeDone) {
  ASSERT_EQ(mkdir(m_dir.File("left/tree/inner").c_str(), 0755), 0);
  struct Case {
    const char* pszName;
    std::function<void()> prepare;
    const char* pszButton;
    std::string box;  // "title|text" begins so; empty: no box at all
  };
  auto panes = [this](const std::string& l, const std::string& r) {
    TypeUrl("left-url", Url(l));
    TypeUrl("right-url", Url(r));
  };
  const Case cases[] = {
      {"an account as the source",
       [&] {
         m_pFrame->Tree(Side::enLeft)->SelectExpandLocalFileSys();
         panes("left", "right");
         m_pFrame->Tree(Side::enLeft)->SelectExpandLocalFileSys();
         ClickRow(Side::enLeft, "Local Files");
       },
       "opcopy-ltor", ""},
      {"two destination items",
       [&] {
         panes("left", "right");
         Select(Side::enLeft, {"one.txt"});
         Select(Side::enRight, {"docs", "one.txt"});
       },
       "opcopy-ltor", "Bad selection|Please select single destination folder on Right"},
      {"two destination items on the left",
       [&] {
         panes("left", "right");
         Select(Side::enRight, {"one.txt"});
         Select(Side::enLeft, {"tree", "one.txt"});
       },
       "opmove-rtol", "Bad selection|Please select single destination folder on Left"},
      {"an account as the destination",
       [&] {
         panes("left", "right");
         Select(Side::enLeft, {"one.txt"});
         m_pFrame->Tree(Side::enRight)->SelectExpandLocalFileSys();
         ClickRow(Side::enRight, "Local Files");
       },
       "opcopy-ltor",
       "Bad selection|For destination please select Folder on Server, not the Server itself"},
      {"into the folder that holds it",
       [&] {
         panes("left", "left");
         Select(Side::enLeft, {"tree"});
       },
       "opcopy-ltor", "Error|Cannot copy/move item 'tree' to itself"},
      {"a move into its own subfolder",
       [&] {
         panes("left", "left/tree");
         Select(Side::enLeft, {"tree"});
         Select(Side::enRight, {"inner"});
       },
       "opmove-ltor", "Error|Cannot move item 'tree' to its own subfolder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    c.prepare();
    std::string sSeen;
    bool bAsked = false;
    {
      CModalWatch watch([&](QWidget* pBox) {
        auto* pMsg = qobject_cast<QMessageBox*>(pBox);
        if (pMsg != nullptr)
          sSeen = (pMsg->text() + "|" + pMsg->informativeText()).toStdString();
        else
          bAsked = true;
        pBox->close();
      });
      // A box is modal: the click returns once it was answered.
      Click(c.pszButton);
    }
    zemo::test::Settle();
    if (c.box.empty()) {
      EXPECT_TRUE(sSeen.empty()) << sSeen;
    } else {
      EXPECT_EQ(sSeen.rfind(c.box, 0), 0u) << sSeen;
    }
    EXPECT_FALSE(bAsked) << "a refused operation asks nothing";
    EXPECT_EQ(m_pFrame->Model(Side::enLeft)->GetTaskCount() +
                  m_pFrame->Model(Side::enRight)->GetTaskCount(),
              0u);
  }
  // Nothing moved; and copying a folder into its own subfolder is allowed.
  EXPECT_TRUE(IsDir(m_dir.File("left/tree/inner")));
  EXPECT_EQ(m_dir.Read("right/one.txt"), "one, right");
  panes("left", "left/tree");
  Select(Side::enLeft, {"two.txt"});
  Select(Side::enRight, {"inner"});
  ConfirmYes();
  Click("opcopy-ltor");
  ASSERT_TRUE(OpEnded(Side::enRight));
  EXPECT_TRUE(m_dir.Read("left/tree/inner/two.txt") == std::string(300000, 'b'));
}

// Eight selected items are all named; a ninth gives a line with the
// count of the others.
TEST_F(ExplorerCopyMoveTest, ConfirmationNamesAtMostEightItems) {
  for (int i = 1; i <= 9; i++) m_dir.Write("right/docs/f" + std::to_string(i) + ".txt", "x");
  TypeUrl("left-url", Url("right/docs"));
  TypeUrl("right-url", Url("left"));
  struct Case {
    int nItems;
    bool bMoreLine;
  };
  for (const Case& c : {Case{8, false}, Case{9, true}}) {
    SCOPED_TRACE(c.nItems);
    std::vector<std::string> names;
    for (int i = 1; i <= c.nItems; i++) names.push_back("f" + std::to_string(i) + ".txt");
    Select(Side::enLeft, names);
    std::string sSeen;
    WhenModal([&](QWidget* pDlg) {
      sSeen = Labels(pDlg);
      if (c.bMoreLine) CheckShot(pDlg->grab().toImage(), "explorer-confirm-nine", true);
      QAbstractButton* pNo = ButtonOf(pDlg, "No");
      ASSERT_NE(pNo, nullptr);
      pNo->click();
    });
    Click("opcopy-ltor");
    for (int i = 1; i <= 8; i++)
      EXPECT_NE(sSeen.find("f" + std::to_string(i) + ".txt"), std::string::npos) << i;
    EXPECT_EQ(sSeen.find("f9.txt"), std::string::npos) << sSeen;
    EXPECT_EQ(sSeen.find("and 1 more item(s)") != std::string::npos, c.bMoreLine) << sSeen;
  }
  // No was the answer: nothing happened.
  EXPECT_FALSE(Exists(m_dir.File("left/f1.txt")));
  EXPECT_EQ(m_pFrame->Model(Side::enRight)->GetTaskCount(), 0u);
}

// The buttons belong to the two-pane view.
TEST_F(ExplorerCopyMoveTest, ButtonsOnlyInTheTwoPaneView) {
  for (const char* psz : {"opcopy-ltor", "opmove-ltor", "opcopy-rtol", "opmove-rtol"})
    EXPECT_TRUE(m_pFrame->GetElementById(psz)->IsVisible()) << psz;
  Click("view1tree");
  for (const char* psz : {"opcopy-ltor", "opmove-ltor", "opcopy-rtol", "opmove-rtol"})
    EXPECT_FALSE(m_pFrame->GetElementById(psz)->IsVisible()) << psz;
  Click("view2tree");
  EXPECT_TRUE(m_pFrame->GetElementById("opmove-rtol")->IsVisible());
}

// The remote pane: the server daemon as a process serving a folder, the
// pane on its "qztps://" address. A tree goes up with its bytes, the
// existing file asks, and a move brings a file back down and removes it
// from the server.
TEST_F(ExplorerCopyMoveTest, CopiesAndMovesToAndFromTheServerDaemon) {
  zemo::test::CTempDir srv;
  for (const char* p : {"profile", "share", "res", "config"}) mkdir(srv.File(p).c_str(), 0700);
  srv.Write("share/one.txt", "one, on the server");
  srv.Write("share/down.bin", Binary(123457));
  std::string sOut;
  ASSERT_EQ(system(("/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -keyout " +
                    srv.File("res/zemo-server.key") + " -out " + srv.File("res/zemo-server.crt") +
                    " -days 2 -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 "
                    ">/dev/null 2>&1")
                       .c_str()),
            0);
  srv.Write("profile/settings.tix",
            "<ServerSettings>\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n</ServerSettings>\n");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + srv.File("config"),
                                        "XDG_RUNTIME_DIR=" + srv.Path(),
                                        "ZEMO_USER_HOME=" + srv.File("share")};
  ASSERT_TRUE(zemo::test::AddServerUser(ZEMO_SERVER_EXE, srv.File("profile"), srv.File("res"), env,
                                        "nomed:alice:-", "alice-pw", sOut))
      << sOut;
  zemo::test::CChild server;
  ASSERT_TRUE(server.Start(
      {ZEMO_SERVER_EXE, "/profile=" + srv.File("profile"), "/resources=" + srv.File("res")}, env));
  ASSERT_TRUE(server.WaitFor("(TLS and plain)")) << server.Out();
  const size_t n = server.Out().find("File server at 127.0.0.1:");
  ASSERT_NE(n, std::string::npos) << server.Out();
  const int nPort = std::atoi(server.Out().c_str() + n + 25);
  std::string sWhy;
  ASSERT_TRUE(zemo::test::TrustCertificateFile(srv.File("res/zemo-server.crt").c_str(), sWhy))
      << sWhy;

  TypeUrl("left-url", Url("left"));
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("qztps://127.0.0.1:" + std::to_string(nPort) + "/share").c_str();
  coords.conn.m_sUserIdA = "alice";
  coords.conn.SetPwd("alice-pw");
  m_pFrame->ActivatePane(Side::enRight);
  ASSERT_TRUE(m_pFrame->Tree(Side::enRight)->NavigateTo(coords, false))
      << m_pFrame->Tree(Side::enRight)->m_sLastError.GetRawString();
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(Names(Side::enRight), "down.bin,one.txt")
      << m_pFrame->Tree(Side::enRight)->m_sLastError.GetRawString();

  // Up: the tree and one.txt, which exists there.
  Select(Side::enLeft, {"tree", "one.txt"});
  std::string sOverwrite;
  ConfirmYes();
  AnswerOverwrite("Overwrite", &sOverwrite);
  Click("opcopy-ltor");
  ASSERT_TRUE(OpEnded(Side::enRight));
  EXPECT_NE(sOverwrite.find("one.txt"), std::string::npos) << sOverwrite;
  EXPECT_EQ(srv.Read("share/one.txt"), "one, left");
  EXPECT_EQ(srv.Read("share/tree/a.txt"), "tree a");
  EXPECT_TRUE(srv.Read("share/tree/deep/b.bin") == Binary(70000));
  EXPECT_TRUE(Exists(srv.File("share/tree/deep/er/c.txt")));
  EXPECT_TRUE(WaitFor([&] { return Names(Side::enRight) == "tree,down.bin,one.txt"; }, 10000))
      << Names(Side::enRight);
  zemo::test::Settle();
  CheckShot(m_pFrame->GetWindow()->grab().toImage(), "explorer-server-beside-local",
            Names(Side::enRight) == "tree,down.bin,one.txt");

  // Down: a move from the server into the left folder.
  Select(Side::enRight, {"down.bin"});
  ConfirmYes();
  Click("opmove-rtol");
  ASSERT_TRUE(OpEnded(Side::enLeft));
  EXPECT_TRUE(m_dir.Read("left/down.bin") == Binary(123457));
  EXPECT_FALSE(Exists(srv.File("share/down.bin")));
  EXPECT_TRUE(WaitFor([&] { return Names(Side::enRight) == "tree,one.txt"; }, 10000))
      << Names(Side::enRight);
  EXPECT_EQ(server.Stop(30), 0) << server.Out();
}

}  // namespace
