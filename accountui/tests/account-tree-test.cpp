// The account tree's least: the utilities (icon names, WebDAV URLs,
// message boxes), the clipboard exchange of file-system items on the real
// Qt clipboard (local files as file URLs, other file systems in the
// private type), the small name and confirmation dialogs driven by
// element id, and the model's tasks with their progress records run on a
// real local file system.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>
#include <fstream>
#include <functional>

#include "accountui/account-tree-dialogs.h"
#include "accountui/account-tree-model.h"
#include "accountui/account-tree-utils.h"
#include "accountui/account-tree.h"
#include "accountui/run-with-progress-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::TestApp;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

// Checks the tree's helpers from the bottom up: static utilities called with tables, the dialogs,
// and last the model's tasks. The name and confirmation dialogs run without a modal loop: a test
// loads and creates one, fires its handler with HandleHtmlEvent and reads the result code. Message
// boxes block, so their answer is queued with WhenModal first. The clipboard is shared by the
// whole desktop, so each clipboard test fills it before reading it. In the model tests a worker
// runs the job and reports to a CPlainRecord, whose m_csProgress guards what both threads touch.
TEST(AccountTreeUtils, IconNamesByExtension) {
  struct Case {
    const char* name;
    const char* icon;
  };
  // Upper and lower case count the same, as in photo.JPG; no extension or an unknown one gives the
  // plain file icon.
  const Case cases[] = {
      {"photo.JPG", "file_image"},
      {"clip.mp4", "file_video"},
      {"song.mp3", "file_audio"},
      {"notes.txt", "file_text"},
      {"backup.TAR.GZ", "file_archive"},
      {"a.7z", "file_archive"},
      {"x.Z", "file_archive"},
      {"README", "file"},
      {"data.bin", "file"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(CAccountTreeUtils::GetFileIconName(c.name).GetRawString(), c.icon) << c.name;
}

TEST(AccountTreeUtils, ExplorerOrderIsNatural) {
  // Runs of digits compare as numbers: 2 comes before 10, while a comparison by characters would
  // put dir10 first because 1 sorts before 2.
  EXPECT_LT(CExplorerSortTraits::Compare("dir2", "dir10"), 0);
  EXPECT_GT(CExplorerSortTraits::Compare("dir10", "dir9"), 0);
  EXPECT_LT(CExplorerSortTraits::Compare("a 2", "a10"), 0);
}

TEST(AccountTreeDialogs, RunWithProgressShowsTheOwnersStep) {
  TestApp();
  CTavHtmlRunWithProgressDialog dlg(u"Completing setup", 100, false, nullptr, nullptr);
  ASSERT_TRUE(dlg.Create(0));
  dlg.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
  dlg.SetProgressValue("pProgress", 40);
  dlg.SetText("pMessage", "Starting the server...");
  EXPECT_STREQ(dlg.GetText("pMessage").GetRawString(), "Starting the server...");
  EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Completing setup");
  // Layout happens in the event loop, so it has to settle before the lines are counted.
  zemo::test::Settle();
  // The message set after the window was laid out reads on one line
  // across the window (it used to keep the width it had when empty).
  EXPECT_EQ(LinesOfLabel(dlg.GetWindow(), "Starting the server..."), 1);
  CheckShot(dlg.GetWindow()->grab().toImage(), "run-with-progress", true);
  dlg.EndDialog(1);
}

TEST(AccountTreeUtils, WebDavUrlsAndPortableUrls) {
  // The scheme at the start decides, whatever its case; webdavs is refused, and so is an http that
  // stands later in the URL.
  EXPECT_TRUE(CAccountTreeUtils::IsWebDAV("HTTPS://dav.example.com/x"));
  EXPECT_TRUE(CAccountTreeUtils::IsWebDAV("http://dav.example.com/"));
  EXPECT_FALSE(CAccountTreeUtils::IsWebDAV("webdavs://dav.example.com/"));
  EXPECT_FALSE(CAccountTreeUtils::IsWebDAV("file:///http://"));
  // sOut starts with other text, so the check below proves that the URL is written even when it
  // needs no resolving.
  CStr sOut = "old", sMsg;
  EXPECT_TRUE(CAccountTreeUtils::CheckResolvePortableURL("sftp://h/x", sOut, sMsg));
  EXPECT_STREQ(sOut.GetRawString(), "sftp://h/x");
}

TEST(AccountTreeUtils, MessageBoxesAnswerAndLogTheText) {
  TestApp();
  // Yes/No: Yes answers 6, No 7; OK boxes answer 1.
  struct Case {
    const char* name;
    int style;
    const char* button;
    int answer;
  };
  const Case cases[] = {{"yes", QzMsgBox_YesNo, "account-ui-msgbox-yes", 6},
                        {"no", QzMsgBox_YesNo, "account-ui-msgbox-no", 7},
                        {"stop", QzMsgBox_Stop, "account-ui-msgbox-ok", 1},
                        {"warning", QzMsgBox_Warning, "account-ui-msgbox-ok", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sShot = std::string("msgbox-") + c.name;
    // The lambda refers to c and sShot of this round, which still exist when it runs, since
    // QzFsMsgBox does not return before the box is answered.
    WhenModal([&](QWidget* pBox) {
      CheckShot(pBox->grab().toImage(), sShot.c_str(), true);
      ClickChild(pBox, c.button);
    });
    EXPECT_EQ(QzFsMsgBox(0, "Delete 2 items?", c.style), c.answer);
  }
  // The error message: caption and text in one alert, closed with OK.
  QString sSeen;
  WhenModal([&](QWidget* pBox) {
    auto* pMsg = qobject_cast<QMessageBox*>(pBox);
    // Text and informative text are joined with a bar so that one comparison covers both. A box of
    // another class leaves sSeen empty and fails it.
    if (pMsg != nullptr) sSeen = pMsg->text() + "|" + pMsg->informativeText();
    CheckShot(pBox->grab().toImage(), "show-error-message", true);
    ClickChild(pBox, "account-ui-alert-ok");
  });
  CAccountTreeUtils::ShowErrorMessage(0, "Cannot connect", "no reply after 3 seconds");
  EXPECT_EQ(sSeen.toStdString(), "Cannot connect|no reply after 3 seconds");
}

// Connects a local file system rooted at the temporary folder: its /sub/b.txt is sub/b.txt of that
// folder on disk, and the clipboard has to carry the disk path.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_EQ(mkdir(m_dir.File("sub").c_str(), 0755), 0);
    m_dir.Write("a.txt", "a");
    m_dir.Write("sub/b.txt", "b");
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.Path()).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << m_sErr.GetRawString();
  }
  zemo::test::CTempDir m_dir;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ClipboardTest, LocalItemsGoAsFileUrlsAndNamesAndReadBackAsPaths) {
  TAV::CTavList<CStr> paths{10};
  paths.AddTail("/a.txt");
  paths.AddTail("/sub/b.txt");
  ASSERT_TRUE(CAccountTreeUtils::CopyFileSysItemsToClipboard(paths, &m_fs, QzClipboardEffect_Cut,
                                                             m_err, m_sErr))
      << m_sErr.GetRawString();
  const QMimeData* pData = QApplication::clipboard()->mimeData();
  ASSERT_NE(pData, nullptr);
  ASSERT_EQ(pData->urls().size(), 2);
  EXPECT_EQ(pData->urls()[0].toLocalFile().toStdString(), m_dir.File("a.txt"));
  EXPECT_EQ(pData->urls()[1].toLocalFile().toStdString(), m_dir.File("sub/b.txt"));
  EXPECT_TRUE(pData->data("text/uri-list").startsWith("file:///"));
  // The first line says copy, although the items were put there with Cut.
  EXPECT_TRUE(pData->data("x-special/gnome-copied-files").startsWith("copy\nfile:///"));
  // The names, a line each (never the two characters "/n").
  EXPECT_EQ(pData->text().toStdString(), "a.txt\nb.txt");
  EXPECT_FALSE(pData->hasFormat(kQuorvaneExchangeFormat));

  QzFolderConnOptsFileList list;
  // Starts as Cut so that reading back Copy proves the call wrote it.
  EnQzClipboardEffect effect = QzClipboardEffect_Cut;
  CStr sMsg;
  ASSERT_TRUE(CAccountTreeUtils::GetFileSysItemsFromClipboard(list, effect, sMsg));
  EXPECT_EQ(effect, QzClipboardEffect_Copy);  // a cut is pasted as a copy
  // The folder read back is the top of the local disk, so the items are full paths and no longer
  // relative to m_fs.
  EXPECT_STREQ(list.m_fc.conn.m_sUrlA.GetRawString(), "file://");
  ASSERT_EQ(list.items.GetCount(), 2);
  EXPECT_EQ(std::string(list.items.GetHead().GetRawString()), m_dir.File("a.txt"));
  EXPECT_EQ(std::string(list.items.GetTail().GetRawString()), m_dir.File("sub/b.txt"));
  EXPECT_TRUE(CAccountTreeUtils::HaveFileSysItemsOnClipboard());
}

TEST_F(ClipboardTest, TheExchangeFormCarriesTheFolderAndTheItems) {
  // Another program of the system wrote a remote selection.
  QzFolderConnOptsFileList sel;
  sel.m_fc.sAcctKeyA = "acct-7";
  sel.m_fc.sServerDirA = "/home/ann";
  sel.items.AddTail("report.pdf");
  sel.items.AddTail("photos");
  // setMimeData hands the object to the clipboard, so it is not deleted here.
  auto* pData = new QMimeData;
  const CStr sText = sel.ToStr();
  pData->setData(kQuorvaneExchangeFormat, QByteArray(sText.GetRawString(), sText.GetLength()));
  // Plain text stands beside the private type, and the private type has to be the one that is
  // read.
  pData->setText("report.pdf\nphotos");
  QApplication::clipboard()->setMimeData(pData);
  QzFolderConnOptsFileList list;
  EnQzClipboardEffect effect;
  CStr sMsg;
  ASSERT_TRUE(CAccountTreeUtils::GetFileSysItemsFromClipboard(list, effect, sMsg));
  EXPECT_STREQ(list.m_fc.sAcctKeyA.GetRawString(), "acct-7");
  EXPECT_STREQ(list.m_fc.sServerDirA.GetRawString(), "/home/ann");
  ASSERT_EQ(list.items.GetCount(), 2);
  EXPECT_STREQ(list.items.GetTail().GetRawString(), "photos");
}

TEST_F(ClipboardTest, RefusedClipboardContents) {
  struct Case {
    const char* name;
    std::function<void()> fill;
    const char* message;
  };
  // The first two hold no local file and get the same message; the third has the private type but
  // characters outside the base64 alphabet, and is told apart by a message of its own.
  const Case cases[] = {
      {"text only", [] { QApplication::clipboard()->setText("just words"); },
       "[QZPasteboardReadable readFromPasteboard:] returned failure"},
      {"remote URLs only",
       [] {
         auto* p = new QMimeData;
         p->setUrls({QUrl("https://example.com/a")});
         QApplication::clipboard()->setMimeData(p);
       },
       "[QZPasteboardReadable readFromPasteboard:] returned failure"},
      {"damaged exchange text",
       [] {
         auto* p = new QMimeData;
         p->setData(kQuorvaneExchangeFormat, "!!not base64!!");
         QApplication::clipboard()->setMimeData(p);
       },
       "unrecognized pasteboard format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fill();
    QzFolderConnOptsFileList list;
    // Cut is again the start value: even a refusal has to set the effect to Copy.
    EnQzClipboardEffect effect = QzClipboardEffect_Cut;
    CStr sMsg;
    EXPECT_FALSE(CAccountTreeUtils::GetFileSysItemsFromClipboard(list, effect, sMsg));
    EXPECT_STREQ(sMsg.GetRawString(), c.message);
    EXPECT_EQ(effect, QzClipboardEffect_Copy);
    // Whether there is something to paste has to agree with what the read says.
    EXPECT_FALSE(CAccountTreeUtils::HaveFileSysItemsOnClipboard());
  }
  // Writing: no file system, an empty selection.
  TAV::CTavList<CStr> none{10};
  TavTermErr err;
  CStr sMsg;
  // Two faults are present here, no file system and an empty list; the file system is the one
  // reported.
  EXPECT_FALSE(CAccountTreeUtils::CopyFileSysItemsToClipboard(none, nullptr, QzClipboardEffect_Copy,
                                                              err, sMsg));
  EXPECT_STREQ(sMsg.GetRawString(), "NULL filesystem");
  EXPECT_EQ(err, TavTErr_Failure);
  sMsg.Empty();
  {
    // The empty selection is expected to trip an assertion, so it is captured, for this one call.
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(CAccountTreeUtils::CopyFileSysItemsToClipboard(none, &m_fs, QzClipboardEffect_Copy,
                                                                err, sMsg));
  }
}

TEST(AccountTreeDialogs, ItemNameDialogRefusesBadNames) {
  TestApp();
  CTavSet<CStr> taken;
  taken.AddItem("report.pdf");
  struct Case {
    const char* name;
    const char* typed;
    bool ok;
    const char* result;
  };
  // Blanks around a name are cut before it is judged, so three blanks count as empty. Taken names
  // match in any case, and a name that would lead to another folder is refused.
  const Case cases[] = {
      {"plain", "notes.txt", true, "notes.txt"},
      {"blanks around", "  notes.txt  ", true, "notes.txt"},
      {"empty", "", false, ""},
      {"blanks only", "   ", false, ""},
      {"taken, other case", "Report.PDF", false, ""},
      {"a path", "../etc", false, ""},
      {"dot dot", "..", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CItemNameDialog dlg("rename", u"Rename", u"old.txt", taken, u"Enter new name", u"OK");
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
    EXPECT_STREQ(dlg.GetText("pName").GetRawString(), "old.txt");
    dlg.SetText("pName", c.typed);
    bool b = true;
    dlg.HandleHtmlEvent("OnOK", nullptr, b);
    // Code 1 means accepted. A refused name leaves the dialog open with its error row shown, and
    // it is then ended by hand below.
    EXPECT_EQ(dlg.GetDlgResultCode() == 1, c.ok);
    if (c.ok) {
      EXPECT_STREQ(GfUnicodeToUtf8(dlg.m_sResult).GetRawString(), c.result);
    } else {
      EXPECT_TRUE(IsShown(dlg, "pErrorRow"));
      EXPECT_FALSE(dlg.GetText("pError").IsEmpty());
      if (std::string(c.name) == "taken, other case")
        CheckShot(dlg.GetWindow()->grab().toImage(), "item-name-taken", true);
      dlg.EndDialog(2);
    }
  }
}

// A dialog whose texts and rows changed goes safely without its window
// ever shown (its elements used to read the freed style sheet).
TEST(AccountTreeDialogs, AChangedDialogGoesWithoutItsWindowShown) {
  TestApp();
  for (int i = 0; i < 3; ++i) {
    CItemNameDialog dlg("rename", u"Rename", u"", CTavSet<CStr>(), u"Enter new name", u"OK");
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr));
    ASSERT_TRUE(dlg.Create(0));
    // The empty name fails the check and brings up the error row, so elements change before any
    // window is shown. The dialog is then destroyed at the end of the round without having been
    // ended.
    EXPECT_FALSE(dlg.Verify());
    EXPECT_TRUE(IsShown(dlg, "pErrorRow"));
  }
}

TEST(AccountTreeDialogs, ConfirmDialogAnswersYesOrNo) {
  TestApp();
  for (bool bYes : {true, false}) {
    // The last argument is HTML of the caller's own; its elements can be read by id like the
    // dialog's, as pMore is below.
    CConfirmDialog dlg("error", u"/docs/a.txt: ERROR", u"Do you want to continue?",
                       "<div id='pMore'>Permission denied</div>");
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(dlg.Create(0));
    EXPECT_STREQ(dlg.GetText("pMore").GetRawString(), "Permission denied");
    EXPECT_STREQ(dlg.GetText("pText").GetRawString(), "Do you want to continue?");
    // The No round answers without the window being shown, so the handlers can't depend on a
    // visible window.
    if (bYes) {
      dlg.ShowWindow(1);
      ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
      CheckShot(dlg.GetWindow()->grab().toImage(), "confirm-dialog", true);
    }
    bool b = true;
    dlg.HandleHtmlEvent(bYes ? "OnYes" : "OnNo", nullptr, b);
    EXPECT_EQ(dlg.GetDlgResultCode(), bYes ? 6 : 7);
  }
}

// The question's texts take one line as long as they fit a sensible
// width (they used to wrap into a column a few words wide); a longer one
// wraps within that width.
TEST(AccountTreeDialogs, ConfirmDialogTextsAreAsWideAsTheyNeed) {
  TestApp();
  const struct {
    const char16_t* pszText;
    bool bOneLine;
  } cases[] = {
      {u"Do you want to continue?", true},
      {u"The item could not be copied: do you want to continue with the others?", true},
      {u"The item could not be copied because the destination refused it, and the others "
       u"may meet the same fault: do you want to continue with them anyway, or stop here?",
       false},
  };
  for (const auto& c : cases) {
    const QString sText = QString::fromUtf16(c.pszText);
    SCOPED_TRACE(sText.toStdString());
    CConfirmDialog dlg("error", u"/docs/a.txt: ERROR", c.pszText, CStr());
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
    zemo::test::Settle();
    const int nLines = LinesOfLabel(dlg.GetWindow(), sText);
    EXPECT_EQ(LinesOfLabel(dlg.GetWindow(), "/docs/a.txt: ERROR"), 1);
    if (c.bOneLine) {
      EXPECT_EQ(nLines, 1);
    } else {
      EXPECT_GE(nLines, 2);
      EXPECT_LE(dlg.GetWindow()->width(), 640);
      CheckShot(dlg.GetWindow()->grab().toImage(), "confirm-dialog-long", true);
    }
    bool b = true;
    // Nothing runs a modal loop here, so the dialog is ended by firing its No handler before it
    // goes out of scope.
    dlg.HandleHtmlEvent("OnNo", nullptr, b);
  }
}

// A progress record that is no window: it counts its stop requests.
class CPlainRecord : public CAccountTreeOpProgress {
 public:
  // The stop flag is set under m_csProgress, the lock the tests also take to read the message or
  // set the flag, and ReleaseWaits is called with it still held.
  void StopAndCloseGUI(const CStr& sReason) override {
    m_sStopReason = sReason;
    QzCritSecLock lock(m_csProgress, "CPlainRecord::StopAndCloseGUI");
    m_bUserStop = true;
    ReleaseWaits();
  }
  CStr m_sStopReason;
};

TEST(AccountTreeModel, ATaskRunsItsJobAndTheTreeShowsNoWindowForAQuickOne) {
  AppWithQueues();
  InitFsRegistry();
  zemo::test::CTempDir dir;
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + dir.Path()).c_str();
  TAV::CTavList<CStr> paths{10};
  paths.AddTail("/a.txt");
  CAccountTreeModel model;
  CAccountTree tree;
  ASSERT_TRUE(tree.Init(&model));
  auto* pRecord = new CPlainRecord;
  CAccountTreeModel::TaskPtr spTask;
  // Job and record are handed over with the insertion and not deleted here. The id is the handle
  // for later lookups; the first one is 1.
  const int nId = model.InsertTask(new CDeleteTask(coords, paths), pRecord,
                                   CAccountTreeTask::enOpDelete, spTask);
  EXPECT_EQ(nId, 1);
  std::vector<CAccountTreeModel::CTaskEntry> list;
  model.GetTaskList(list);
  ASSERT_EQ(list.size(), 1u);
  // The lowest bit is set from the insertion on, before the task is started, and is cleared once
  // the job has ended.
  EXPECT_EQ(list[0].m_nFlags & 1, 1);
  spTask->Start();
  ASSERT_TRUE(WaitFor([&] { return spTask->IsCompleted(); }, 10000))
      << pRecord->m_sFinalErrMsg.GetRawString();
  EXPECT_EQ(spTask->GetState(), TavTaskState_Done);
  struct stat st;
  EXPECT_NE(stat(dir.File("a.txt").c_str(), &st), 0);
  EXPECT_EQ(stat(dir.File("b.txt").c_str(), &st), 0);
  // Done and never a window: the record goes once removal is asked.
  ASSERT_TRUE(WaitFor([&] { return (model.LookupTask(nId)->m_nFlags & 1) == 0; }));
  // Removal works once: afterwards the lookup gives null and a second removal answers false.
  EXPECT_TRUE(model.RemoveTask(nId));
  EXPECT_EQ(model.LookupTask(nId), nullptr);
  EXPECT_FALSE(model.RemoveTask(nId));
}

TEST(AccountTreeModel, AFailedJobHandsItsMessageToTheRecordAndWaitsForIt) {
  AppWithQueues();
  InitFsRegistry();
  zemo::test::CTempDir dir;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + dir.Path()).c_str();
  CAccountTreeModel model;
  auto* pRecord = new CPlainRecord;
  CAccountTreeModel::TaskPtr spTask;
  // The temporary folder is empty, so there is no /missing to rename and the job has to fail.
  model.InsertTask(new CRenameTask(coords, "/missing", "/other"), pRecord,
                   CAccountTreeTask::enOpRename, spTask);
  spTask->Start();
  // The worker waits until the window side takes the message.
  ASSERT_TRUE(WaitFor([&] { return pRecord->m_nFinalizeCounter.load() > 0; }, 10000));
  {
    // The worker wrote the message, so it is read under the record's lock; the block frees the
    // lock before the worker is let go on.
    QzCritSecLock lock(pRecord->m_csProgress, "test");
    EXPECT_FALSE(pRecord->m_sFinalErrMsg.IsEmpty());
  }
  EXPECT_FALSE(spTask->IsCompleted());
  // Plays the window side taking the message. The raised counter is what holds the worker back, so
  // the task can't complete before this.
  pRecord->m_nFinalizeCounter.fetch_sub(1);
  ASSERT_TRUE(WaitFor([&] { return spTask->IsCompleted(); }, 10000));
  EXPECT_EQ(spTask->GetState(), TavTaskState_Failed);
}

TEST(AccountTreeModel, StopTasksStopsEveryRecordAndAUserStopIsNoFailureMessage) {
  TestApp();
  auto* pRecord = new CPlainRecord;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(pRecord->foShouldStop(err, sErr));
  {
    QzCritSecLock lock(pRecord->m_csProgress, "test");
    pRecord->m_bUserStop = true;
  }
  ASSERT_TRUE(pRecord->foShouldStop(err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop);
  EXPECT_STREQ(sErr.GetRawString(), "Stop requested by user");
  // An ordinary failure waits for the window side, as in the test before; a user stop doesn't,
  // which matters here because no other thread is there to end the wait.
  pRecord->Finalize(false, TavTErr_UserStop, "Stop requested by user");  // returns at once
  EXPECT_TRUE(pRecord->m_sFinalErrMsg.IsEmpty());
  // This record was never given to a model, so the test deletes it; the inserted one below is not
  // deleted here.
  delete pRecord;

  zemo::test::CTempDir dir;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + dir.Path()).c_str();
  CAccountTreeModel model;
  auto* pRec = new CPlainRecord;
  CAccountTreeModel::TaskPtr spTask;
  model.InsertTask(new CMakeFolderTask(coords, "/new"), pRec, CAccountTreeTask::enOpNewFolder,
                   spTask);
  // The task was never started, yet its record still has to get the stop, with StopTasks as the
  // reason.
  model.StopTasks(false);
  EXPECT_STREQ(pRec->m_sStopReason.GetRawString(), "StopTasks");
}

}  // namespace
