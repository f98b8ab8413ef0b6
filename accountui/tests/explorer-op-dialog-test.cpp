// The file operation progress window and its overwrite question, on real
// widgets (offscreen) and real local file jobs run by the account tree
// model: a copy whose conflict the user answers, a delete whose failures
// stay listed with the close pane, the counters of a delete at a set
// clock, the questions cancelled or left when the window goes; and the
// overwrite question's answers, driven by element id.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QProgressBar>

#include <sys/stat.h>
#include <fstream>
#include <sstream>

#include "accountui/account-tree-model.h"
#include "accountui/account-tree.h"
#include "accountui/explorer-op-dialog.h"
#include "accountui/explorer-overwrite-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

// Clicks the button of the modal window whose text is `sText`.
void ClickText(QWidget* pWindow, const QString& sText) {
  for (QAbstractButton* p : pWindow->findChildren<QAbstractButton*>()) {
    if (p->text() == sText && p->isVisible()) {
      p->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << sText.toStdString();
}

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A job that counts as running, attached to the record (and detached
// when the helper goes), so that the window does not close by itself.
class CRunningJob {
 public:
  CRunningJob(CExplorerOpDialog* pDlg, const QzFolderCoords& coords)
      : m_pDlg(pDlg), m_job(coords, TAV::CTavList<CStr>{10}) {
    QzCritSecLock lock(m_pDlg->m_csProgress, "CRunningJob");
    m_pDlg->m_pTask = &m_job;
    m_job.m_bRunning = true;
  }
  ~CRunningJob() {
    QzCritSecLock lock(m_pDlg->m_csProgress, "~CRunningJob");
    m_pDlg->m_pTask = nullptr;
  }
  CDeleteTask& Job() { return m_job; }

 private:
  CExplorerOpDialog* m_pDlg;
  CDeleteTask m_job;
};

void ShowAndWait(CTavUIDialog& dlg) {
  ASSERT_TRUE(dlg.Create(0));
  dlg.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow() != nullptr && dlg.GetWindow()->isVisible(); }));
}

TEST(ExplorerOverwriteDialog, AnswersByButtonAndForAllBox) {
  AppWithQueues();
  struct Case {
    const char* name;
    const char* event;
    bool forAll;
    int result;
    uint32_t answer;
  };
  const Case cases[] = {
      {"overwrite", "OnOverwrite", false, 6, 5},
      {"overwrite all", "OnOverwrite", true, 6, 0xFFFF0005u},
      {"skip", "OnSkip", false, 6, 3},
      {"skip all", "OnSkip", true, 6, 0xFFFF0003u},
      {"cancel", "OnCancel", true, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CExplorerOverwriteDialog dlg(u"/docs/report.pdf", u"1,024", u"2026-01-02 10:00:00", u"2,048",
                                 u"2025-12-31 23:59:59", "file");
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    ShowAndWait(dlg);
    EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Overwrite report.pdf?");
    EXPECT_STREQ(dlg.GetText("pName").GetRawString(), "report.pdf");
    EXPECT_STREQ(dlg.GetText("pSrcSize").GetRawString(), "Size: 1,024 bytes");
    EXPECT_STREQ(dlg.GetText("pDstDate").GetRawString(), "Date modified: 2025-12-31 23:59:59");
    if (std::string(c.name) == "overwrite") {
      // Every line as wide as it needs (they used to wrap a few words wide).
      zemo::test::Settle();
      for (const char* psz :
           {"The destination already has file named", "Size: 1,024 bytes",
            "Date modified: 2026-01-02 10:00:00", "Date modified: 2025-12-31 23:59:59"}) {
        EXPECT_EQ(LinesOfLabel(dlg.GetWindow(), psz), 1) << psz;
      }
      CheckShot(dlg.GetWindow()->grab().toImage(), "overwrite-dialog", true);
    }
    dlg.SetCheckBoxCheck("pForAll", c.forAll);
    bool b = true;
    dlg.HandleHtmlEvent(c.event, nullptr, b);
    EXPECT_EQ(dlg.GetDlgResultCode(), c.result);
    EXPECT_EQ(dlg.m_nAnswer, c.answer);
  }
}

TEST(ExplorerOverwriteDialog, RenameAsksANameAndALongNameIsCut) {
  AppWithQueues();
  const std::string sLong(121, 'n');
  CExplorerOverwriteDialog dlg(GfUtf8ToUnicode(("/x/" + sLong).c_str()), u"", u"", u"", u"",
                               "file");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Load(err, sErr));
  ShowAndWait(dlg);
  EXPECT_EQ(std::string(dlg.GetText("pName").GetRawString()), sLong.substr(0, 120) + "...");
  EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Overwrite " + sLong + "?");
  // No information on either side: empty values.
  EXPECT_STREQ(dlg.GetText("pSrcSize").GetRawString(), "Size:  bytes");
  // Rename, the name dialog cancelled: skip, still open.
  WhenModal([](QWidget* pName) { ClickText(pName, "Cancel"); });
  dlg.SetCheckBoxCheck("pForAll", true);
  EXPECT_TRUE(dlg.OnRename());
  EXPECT_EQ(dlg.m_nAnswer, 3u);
  EXPECT_TRUE(dlg.GetWindow()->isVisible());
  // Rename with a name: answer 6 (the box has no effect), the new name.
  WhenModal([](QWidget* pName) {
    auto* pEdit = pName->findChild<QLineEdit*>();
    ASSERT_NE(pEdit, nullptr);
    pEdit->setText("renamed.txt");
    ClickText(pName, "OK");
  });
  EXPECT_TRUE(dlg.OnRename());
  EXPECT_EQ(dlg.GetDlgResultCode(), 6);
  EXPECT_EQ(dlg.m_nAnswer, 6u);
  EXPECT_STREQ(GfUnicodeToUtf8(dlg.m_sName).GetRawString(), "renamed.txt");
}

class OpDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    ASSERT_EQ(mkdir(m_dir.File("src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.File("dst").c_str(), 0755), 0);
    ASSERT_TRUE(m_tree.Init(&m_model));
  }
  QzFolderCoords Coords(const char* pszSub) {
    QzFolderCoords c;
    c.conn.m_sUrlA = ("file://" + m_dir.File(pszSub)).c_str();
    return c;
  }
  zemo::test::CTempDir m_dir;
  CAccountTreeModel m_model;
  CAccountTree m_tree;
};

TEST_F(OpDialogTest, ACopyAsksAboutTheExistingFileAndClosesWhenDone) {
  m_dir.Write("src/a.txt", "new contents");
  m_dir.Write("dst/a.txt", "old");
  QzFolderConnOptsFileList sel;
  sel.m_fc = Coords("src");
  sel.items.AddTail("/a.txt");
  auto* pDlg = new CExplorerOpDialog("clippaste", u"Copying");
  CAccountTreeModel::TaskPtr spTask;
  const int nId = m_model.InsertTask(new CCopyMoveTask(sel, Coords("dst"), CStr()), pDlg,
                                     CAccountTreeTask::enOpPaste, spTask);
  QString sShot;
  WhenModal([&](QWidget* pQuestion) {
    CheckShot(pQuestion->grab().toImage(), "op-overwrite-question", true);
    sShot = pQuestion->windowTitle();
    ClickText(pQuestion, "Overwrite");
  });
  m_tree.StartTaskWithDialog(true, spTask, pDlg);
  ASSERT_TRUE(WaitFor([&] { return spTask->IsCompleted(); }, 20000));
  EXPECT_EQ(spTask->GetState(), TavTaskState_Done);
  EXPECT_EQ(sShot.toStdString(), "Overwrite a.txt?");
  EXPECT_EQ(ReadFile(m_dir.File("dst/a.txt")), "new contents");
  // No errors: the window closes on its next tick and the model lets the
  // record go.
  ASSERT_TRUE(WaitFor([&] { return m_model.LookupTask(nId) == nullptr; }, 5000));
}

TEST_F(OpDialogTest, FailuresStayListedWithTheClosePane) {
  QzFolderCoords coords = Coords("src");
  TAV::CTavList<CStr> paths{10};
  paths.AddTail("/missing-1");
  paths.AddTail("/missing-2");
  auto* pDlg = new CExplorerOpDialog("delete", u"Delete");
  pDlg->HideTo();
  CAccountTreeModel::TaskPtr spTask;
  const int nId = m_model.InsertTask(new CDeleteTask(coords, paths), pDlg,
                                     CAccountTreeTask::enOpDelete, spTask);
  m_tree.StartTaskWithDialog(true, spTask, pDlg);
  ASSERT_TRUE(WaitFor([&] { return spTask->IsCompleted(); }, 20000));
  ASSERT_TRUE(WaitFor([&] { return IsShown(*pDlg, "pClosePane"); }, 5000));
  EXPECT_FALSE(IsShown(*pDlg, "pStopPane"));
  EXPECT_FALSE(IsShown(*pDlg, "pToGroup"));
  EXPECT_TRUE(IsShown(*pDlg, "pErrorPane"));
  const int nErrors = pDlg->GetErrorCount();
  EXPECT_GE(nErrors, 1);
  std::string sTitle = pDlg->GetWindow()->windowTitle().toStdString();
  EXPECT_EQ(sTitle, "Delete - 100% complete, " + std::to_string(nErrors) + " errors");
  zemo::test::Settle();
  CheckShot(pDlg->GetWindow()->grab().toImage(), "op-dialog-errors", true);
  // Further ticks add nothing.
  pDlg->UpdateGUI();
  EXPECT_EQ(pDlg->GetErrorCount(), nErrors);
  // Copy errors: every listed line and "\n".
  bool b = true;
  pDlg->HandleHtmlEvent("OnCopyErrors", nullptr, b);
  const std::string sCopied = QApplication::clipboard()->text().toStdString();
  EXPECT_NE(sCopied.find("missing-"), std::string::npos) << sCopied;
  EXPECT_EQ(sCopied.back(), '\n');
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
  pDlg->UpdateGUI();
  ASSERT_TRUE(WaitFor([&] { return m_model.LookupTask(nId) == nullptr; }, 5000));
}

// A copy whose source file went away between the listing and the paste
// fails: the window stays with the item's error, and nothing arrives.
TEST_F(OpDialogTest, ACopyOfAVanishedFileFailsAndTheWindowStays) {
  m_dir.Write("src/kept.txt", "kept");
  QzFolderConnOptsFileList sel;
  sel.m_fc = Coords("src");
  sel.items.AddTail("/gone.txt");
  auto* pDlg = new CExplorerOpDialog("clippaste", u"Copying");
  CAccountTreeModel::TaskPtr spTask;
  const int nId = m_model.InsertTask(new CCopyMoveTask(sel, Coords("dst"), CStr()), pDlg,
                                     CAccountTreeTask::enOpPaste, spTask);
  m_tree.StartTaskWithDialog(true, spTask, pDlg);
  ASSERT_TRUE(WaitFor([&] { return spTask->IsCompleted(); }, 20000));
  // (A run reported as done lets its window close and go.)
  ASSERT_NE(spTask->GetState(), TavTaskState_Done);
  ASSERT_TRUE(WaitFor([&] { return IsShown(*pDlg, "pClosePane"); }, 5000));
  EXPECT_TRUE(IsShown(*pDlg, "pErrorPane"));
  EXPECT_GE(pDlg->GetErrorCount(), 1);
  bool b = true;
  pDlg->HandleHtmlEvent("OnCopyErrors", nullptr, b);
  const std::string sCopied = QApplication::clipboard()->text().toStdString();
  EXPECT_NE(sCopied.find("gone.txt"), std::string::npos) << sCopied;
  struct stat st;
  EXPECT_NE(stat(m_dir.File("dst/gone.txt").c_str(), &st), 0);
  EXPECT_STRNE(pDlg->GetText("pFrom").GetRawString(), "");
  zemo::test::Settle();
  CheckShot(pDlg->GetWindow()->grab().toImage(), "op-dialog-vanished-source", true);
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
  pDlg->UpdateGUI();
  ASSERT_TRUE(WaitFor([&] { return m_model.LookupTask(nId) == nullptr; }, 5000));
}

time_t FourSecondsIn(time_t*) { return 1000004; }

TEST_F(OpDialogTest, DeleteCountersAtASetClock) {
  auto* pDlg = new CExplorerOpDialog("delete", u"Delete");
  std::unique_ptr<CExplorerOpDialog> owner(pDlg);
  CRunningJob job(pDlg, Coords("src"));
  ShowAndWait(*pDlg);
  {
    QzCritSecLock lock(pDlg->m_csProgress, "test");
    pDlg->m_op = enQzFileOpDeleting;
    pDlg->m_items_total = 10;
    pDlg->m_folders_done = 2;
    pDlg->m_files_done = 3;
    pDlg->m_start_time = CTime(1000000);
    pDlg->m_item_path = "/docs/x";
  }
  pDlg->m_pfnNow = &FourSecondsIn;
  EXPECT_TRUE(pDlg->UpdateGUI());
  const std::string sCounters = pDlg->GetText("pCounters").GetRawString();
  EXPECT_EQ(sCounters.rfind("2 Folders and 3 Files of 10 items done, 1.25 items/s, ", 0), 0u)
      << sCounters;
  EXPECT_NE(sCounters.find(" left"), std::string::npos) << sCounters;
  EXPECT_STREQ(pDlg->GetText("pStatus").GetRawString(), "Deleting /docs/x");
  EXPECT_EQ(pDlg->GetWindow()->windowTitle().toStdString(), "Delete - 50% complete");
  auto* pBar = pDlg->GetWindow()->findChild<QProgressBar*>();
  ASSERT_NE(pBar, nullptr);
  EXPECT_EQ(pBar->value(), 50);
  EXPECT_TRUE(pBar->isVisible());
  EXPECT_GT(pBar->width(), 100) << pBar->width() << "x" << pBar->height();
  CheckShot(pDlg->GetWindow()->grab().toImage(), "op-dialog-deleting", true);
  // Seconds left outside 2 .. 2147483646 show no "left" part.
  for (int64_t nLeft : {0, 1}) {
    {
      QzCritSecLock lock(pDlg->m_csProgress, "test");
      pDlg->m_items_total = 0;  // no rate recomputed
      pDlg->m_op = enQzFileOpListing;
      pDlg->m_secs_left = nLeft;
    }
    pDlg->UpdateGUI();
    EXPECT_EQ(std::string(pDlg->GetText("pCounters").GetRawString()).find("left"),
              std::string::npos);
  }
  // Stop: the window closes on the next tick.
  bool b = true;
  pDlg->HandleHtmlEvent("OnStop", nullptr, b);
  EXPECT_FALSE(pDlg->UpdateGUI());
  EXPECT_TRUE(pDlg->IsGuiGone());
}

TEST_F(OpDialogTest, ACancelledQuestionStopsAndAClosedWindowAnswersNothing) {
  auto* pDlg = new CExplorerOpDialog("clippaste", u"Copying");
  std::unique_ptr<CExplorerOpDialog> owner(pDlg);
  CRunningJob job(pDlg, Coords("src"));
  ShowAndWait(*pDlg);
  CFileInfo src;
  src.sNameA = "a.txt";
  src.size = 1234;
  src.tMod_s = 1700000000;
  std::atomic<uint32_t> nAnswer{0};
  std::thread worker([&] {
    CStr sNew;
    nAnswer = pDlg->foItemAskOverwrite("/src/a.txt", src, "/dst/a.txt", CFileInfo(), sNew);
  });
  ASSERT_TRUE(WaitFor([&] { return pDlg->m_nOverwriteQuestions.load() > 0; }));
  WhenModal([](QWidget* pQuestion) { ClickText(pQuestion, "Cancel"); });
  EXPECT_FALSE(pDlg->UpdateGUI());
  worker.join();
  EXPECT_EQ(nAnswer.load(), 1u);
  EXPECT_FALSE(pDlg->UpdateGUI());  // the stop closes the window
  EXPECT_TRUE(pDlg->IsGuiGone());
  // With the window gone a question returns at once with a stop.
  std::atomic<int> nContinue{0};
  std::thread worker2(
      [&] { nContinue = pDlg->foItemAskContinue("/src/b.txt", "Permission denied"); });
  worker2.join();
  EXPECT_EQ(nContinue.load(), 1);
}

TEST_F(OpDialogTest, TheContinueQuestionGoesOnWithYes) {
  auto* pDlg = new CExplorerOpDialog("download", u"Copying");
  std::unique_ptr<CExplorerOpDialog> owner(pDlg);
  CRunningJob job(pDlg, Coords("src"));
  ShowAndWait(*pDlg);
  for (bool bYes : {true, false}) {
    std::atomic<int> nAnswer{0};
    std::thread worker(
        [&] { nAnswer = pDlg->foItemAskContinue("/src/b.txt", "Permission denied"); });
    ASSERT_TRUE(WaitFor([&] { return pDlg->m_nContinueQuestions.load() > 0; }));
    std::string sText;
    WhenModal([&](QWidget* pQuestion) {
      sText = pQuestion->windowTitle().toStdString();
      if (bYes) CheckShot(pQuestion->grab().toImage(), "op-continue-question", true);
      ClickText(pQuestion, bYes ? "Yes" : "No");
    });
    EXPECT_FALSE(pDlg->UpdateGUI());
    worker.join();
    EXPECT_EQ(sText, "/src/b.txt: ERROR");
    EXPECT_EQ(nAnswer.load(), bYes ? 5 : 1);
  }
  // Log lines: level 3 only to the log, above 3 nowhere, below 3 shown.
  pDlg->cbLog(3, "quiet line", nullptr);
  pDlg->cbLog(4, "dropped line", nullptr);
  pDlg->UpdateGUI();
  EXPECT_FALSE(IsShown(*pDlg, "pLog"));
  pDlg->cbLog(2, "Listing /src", nullptr);
  EXPECT_TRUE(pDlg->UpdateGUI());
  EXPECT_TRUE(IsShown(*pDlg, "pLog"));
  EXPECT_STREQ(pDlg->GetText("pLog").GetRawString(), "Listing /src");
}

}  // namespace
