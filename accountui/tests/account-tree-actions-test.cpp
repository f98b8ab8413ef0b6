// The account tree's file actions on a real local folder, answered as a
// person does in their dialogs: a new folder with the proposed name, a
// delete after Yes (and none after No), a rename, the details window, and
// a copy through the clipboard from one folder into another; the items
// that must never be deleted.
#include <QAbstractButton>
#include <QLineEdit>

#include <sys/stat.h>
#include <fstream>
#include <sstream>

#include "accountui/account-tree.h"
#include "accountui/explorer-item-prop-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

// Runs the tree's file actions against a temporary folder that holds src and dst, with the tree
// standing in /src. The answer to a modal dialog is queued with WhenModal before the action is
// called, because the action returns after the dialog has closed and reports the outcome as true
// or false. The work then runs as a task of the model, so the tests wait for its record to go
// before they look at the disk. Paths given to the tree start at the temporary folder; paths given
// to Exists are full disk paths.
bool Exists(const std::string& s) {
  struct stat st;
  return stat(s.c_str(), &st) == 0;
}

// Both strings are kept as bare pointers until the dialog comes up, so they must outlive the call;
// string literals do. The caption must match exactly, and hidden buttons are passed over.
void AnswerWith(const char* pszButton, const char* pszTyped = nullptr) {
  WhenModal([pszButton, pszTyped](QWidget* p) {
    if (pszTyped != nullptr) {
      auto* pEdit = p->findChild<QLineEdit*>();
      ASSERT_NE(pEdit, nullptr);
      pEdit->setText(QString::fromUtf8(pszTyped));
    }
    for (QAbstractButton* b : p->findChildren<QAbstractButton*>()) {
      if (b->text() == pszButton && b->isVisible()) {
        b->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << pszButton;
    // Closing the dialog lets the waiting action return, so a missing button ends in a failure and
    // not in a hang.
    p->close();
  });
}

class TreeActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    ASSERT_EQ(mkdir(m_dir.File("src").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.File("dst").c_str(), 0755), 0);
    m_dir.Write("src/a.txt", "alpha");
    m_dir.Write("src/b.txt", "beta");
    m_coords.conn.m_sUrlA = ("file://" + m_dir.Path()).c_str();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_fs.ConnectFS(m_coords, nullptr, err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(m_tree.Init(&m_model));
    m_tree.SetLocation(m_coords, &m_fs, "/src");
  }
  // Waits until the last job's record is gone (done, window closed).
  bool JobDone() {
    // The id is that of the newest job, so callers first assert that their action returned true
    // and begin no other action before this wait.
    const int nId = m_tree.m_nLastTaskId;
    return WaitFor([&] { return m_model.LookupTask(nId) == nullptr; }, 20000);
  }
  zemo::test::CTempDir m_dir;
  QzFolderCoords m_coords;
  UnixFileSys m_fs;
  CAccountTreeModel m_model;
  CAccountTree m_tree;
};

TEST_F(TreeActionsTest, NewFolderWithTheProposedName) {
  // With number 1 taken, the proposal has to be New Folder 2; once that one is made, the cancelled
  // dialog would have made number 3.
  ASSERT_EQ(mkdir(m_dir.File("src/New Folder 1").c_str(), 0755), 0);
  AnswerWith("OK");
  ASSERT_TRUE(m_tree.OnActionNewFolder());
  ASSERT_TRUE(JobDone());
  EXPECT_TRUE(Exists(m_dir.File("src/New Folder 2")));
  // Cancelled: nothing made.
  AnswerWith("Cancel");
  EXPECT_FALSE(m_tree.OnActionNewFolder());
  EXPECT_FALSE(Exists(m_dir.File("src/New Folder 3")));
}

TEST_F(TreeActionsTest, DeleteAfterYesOnly) {
  m_tree.SetSelection({"/src/a.txt"});
  AnswerWith("No");
  EXPECT_FALSE(m_tree.OnActionDelete());
  EXPECT_TRUE(Exists(m_dir.File("src/a.txt")));
  AnswerWith("Yes");
  ASSERT_TRUE(m_tree.OnActionDelete());
  ASSERT_TRUE(JobDone());
  EXPECT_FALSE(Exists(m_dir.File("src/a.txt")));
  EXPECT_TRUE(Exists(m_dir.File("src/b.txt")));
}

TEST_F(TreeActionsTest, ItemsThatMustNotBeDeleted) {
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"/src/a.txt", true}, {"/", false}, {"", false}, {"/src/..", false}, {"/src/.", false}};
  for (const Case& c : cases) {
    CStr sOffending;
    EXPECT_EQ(m_tree.IsSafeToDelete({c.path}, sOffending), c.safe) << c.path;
    // The offending text has to be filled for the empty path too, so it can't be a bare copy of
    // the path.
    EXPECT_EQ(sOffending.IsEmpty(), c.safe) << c.path;
  }
  // Refused with a message, nothing asked or deleted.
  m_tree.SetSelection({"/src/a.txt", "/"});
  WhenModal([](QWidget* p) { ClickChild(p, "account-ui-alert-ok"); });
  EXPECT_FALSE(m_tree.OnActionDelete());
  EXPECT_TRUE(Exists(m_dir.File("src/a.txt")));
}

TEST_F(TreeActionsTest, RenameAndDetails) {
  m_tree.SetSelection({"/src/a.txt"});
  AnswerWith("OK", "renamed.txt");
  ASSERT_TRUE(m_tree.OnActionRename());
  ASSERT_TRUE(JobDone());
  EXPECT_TRUE(Exists(m_dir.File("src/renamed.txt")));
  EXPECT_FALSE(Exists(m_dir.File("src/a.txt")));
  // A taken name is refused in the dialog; Cancel then.
  m_tree.SetSelection({"/src/renamed.txt"});
  WhenModal([](QWidget* p) {
    p->findChild<QLineEdit*>()->setText("b.txt");
    for (QAbstractButton* b : p->findChildren<QAbstractButton*>())
      if (b->text() == "OK") b->click();
    for (QAbstractButton* b : p->findChildren<QAbstractButton*>())
      if (b->text() == "Cancel") b->click();
  });
  EXPECT_FALSE(m_tree.OnActionRename());
  // b.txt holds beta and the renamed file alpha, so a first letter of a would mean that the rename
  // had overwritten b.txt.
  EXPECT_EQ(std::ifstream(m_dir.File("src/b.txt")).get(), 'b');
  // Details of the renamed file.
  ASSERT_TRUE(m_tree.OnActionDetails());
  CAccountTreeTask* pTask = m_model.LookupTask(m_tree.m_nLastTaskId);
  ASSERT_NE(pTask, nullptr);
  auto* pDlg = dynamic_cast<CExplorerItemPropDialog*>(pTask->m_pProgress.get());
  ASSERT_NE(pDlg, nullptr);
  ASSERT_TRUE(WaitFor([&] { return pDlg->IsDone(); }, 10000));
  // The renamed file still holds alpha, which is 5 bytes.
  EXPECT_STREQ(pDlg->GetText("pSize").GetRawString(), "5.00 (5 bytes)");
  bool b = true;
  // The record stays as long as the details window is open, so JobDone can succeed after this
  // close and not before.
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
  ASSERT_TRUE(JobDone());
}

TEST_F(TreeActionsTest, CopyAndPasteThroughTheClipboard) {
  m_tree.SetSelection({"/src/a.txt", "/src/b.txt"});
  ASSERT_TRUE(m_tree.OnActionClipboardCopy());
  m_tree.SetLocation(m_coords, &m_fs, "/dst");
  ASSERT_TRUE(m_tree.OnActionClipboardPaste());
  CAccountTreeTask* pTask = m_model.LookupTask(m_tree.m_nLastTaskId);
  ASSERT_NE(pTask, nullptr);
  // The test takes its own reference to the task: the record may be removed as soon as the job is
  // done, and GetError is asked after that.
  CRefCountingPtr<ITavTask> spTask = pTask->m_spTask;
  ASSERT_TRUE(WaitFor([&] { return spTask->IsCompleted(); }, 20000));
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(spTask->GetError(err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(JobDone());
  std::stringstream a, bb;
  a << std::ifstream(m_dir.File("dst/a.txt")).rdbuf();
  bb << std::ifstream(m_dir.File("dst/b.txt")).rdbuf();
  EXPECT_EQ(a.str(), "alpha");
  EXPECT_EQ(bb.str(), "beta");
}

}  // namespace
