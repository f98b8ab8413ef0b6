// Encrypted and compressed folders in a pane, driven as a person does: the
// address bar's enter buttons, the password window answered by its
// fields, a file copied in from the other pane, the bar's leave button,
// and the folder's stored form checked on disk (encrypted names and
// bodies; one-entry zip archives). A password window cancelled leaves
// the pane as it was.
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <dirent.h>
#include <sys/stat.h>

#include "accountui/tests/accountui-test-support.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "programs/zemo-explorer/tests/explorer-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;
using Side = ExplorerTablesMainFrame::EnSide;

// The names in a folder on disk, sorted.
std::vector<std::string> DiskNames(const std::string& sDir) {
  std::vector<std::string> v;
  if (DIR* d = opendir(sDir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") v.push_back(e->d_name);
    closedir(d);
  }
  std::sort(v.begin(), v.end());
  return v;
}

off_t SizeOf(const std::string& s) {
  struct stat st;
  return stat(s.c_str(), &st) == 0 ? st.st_size : -1;
}

using zemo::explorer_test::ButtonOf;

class ExplorerOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    for (const char* psz : {"left", "vault", "zvault"})
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    m_dir.Write("left/one.txt", "one, left");
    m_pFrame = std::make_unique<ExplorerTablesMainFrame>(ZmGetAccountManager());
    ASSERT_TRUE(m_pFrame->Create(0));
    m_pFrame->ShowWindow(10);
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->GetWindow()->isVisible(); }));
    zemo::test::Settle();
    ClickWidget(m_pFrame->GetElementById("view2tree"));
    TypeUrl(Side::enLeft, Url("left"));
  }
  void TearDown() override {
    if (m_pFrame && m_pFrame->IsWindow()) m_pFrame->DestroyWindow();
    m_pFrame.reset();
  }
  std::string Url(const std::string& sRel) { return "file://" + m_dir.File(sRel); }
  bool Arrived(Side side) {
    return WaitFor([&] { return !m_pFrame->Tree(side)->IsNavigating(); }, 30000);
  }
  void TypeUrl(Side side, const std::string& sUrl) {
    auto* pEdit = m_pFrame->AddressBar(side)->Edit();
    pEdit->LineEdit()->setText(QString::fromStdString(sUrl));
    QTest::keyClick(pEdit->LineEdit(), Qt::Key_Return);
    ASSERT_TRUE(Arrived(side)) << sUrl;
  }
  void ClickWidget(ITavUIElement* p) {
    auto* pButton = dynamic_cast<CTavUIButton*>(p);
    ASSERT_NE(pButton, nullptr);
    auto* pWidget = qobject_cast<QAbstractButton*>(pButton->GetView());
    ASSERT_NE(pWidget, nullptr);
    zemo::test::Settle();
    ASSERT_TRUE(pWidget->isVisible())
        << pWidget->text().toStdString() << " " << pWidget->isVisibleTo(m_pFrame->GetWindow());
    pWidget->click();
  }
  // The bar's buttons: 0 leave the overlay, 1 enter encrypted, 2 enter compressed.
  bool BarButtonShown(Side side, int n) {
    return m_pFrame->AddressBar(side)->Buttons()->IsButtonVisible(n);
  }
  void ClickBarButton(Side side, int n) {
    ClickWidget(m_pFrame->AddressBar(side)->Buttons()->GetButton(n));
  }
  // Answers the password window with the password (OK) or cancels it.
  void AnswerPassword(const char* pszPassword, std::string* psTitle = nullptr) {
    WhenModal([pszPassword, psTitle](QWidget* pDlg) {
      if (psTitle != nullptr) *psTitle = pDlg->windowTitle().toStdString();
      if (pszPassword == nullptr) {
        if (QAbstractButton* p = ButtonOf(pDlg, "Cancel")) p->click();
        return;
      }
      for (QLineEdit* p : pDlg->findChildren<QLineEdit*>())
        if (p->echoMode() == QLineEdit::Password) p->setText(pszPassword);
      CheckShot(pDlg->grab().toImage(), "explorer-overlay-password", true);
      QAbstractButton* pOk = ButtonOf(pDlg, "OK");
      ASSERT_NE(pOk, nullptr);
      pOk->click();
    });
  }
  void ClickRow(Side side, const std::string& sName) {
    CAccountTreeModel* pModel = m_pFrame->Model(side);
    const int nItem = pModel->FindItemByName(sName.c_str());
    ASSERT_GE(nItem, 0) << sName;
    zemo::explorer_test::ClickListRow(m_pFrame->Tree(side), nItem);
  }
  std::string Names(Side side) {
    std::string s;
    CAccountTreeModel* pModel = m_pFrame->Model(side);
    for (size_t i = 0; i < pModel->GetItemCount(); i++)
      s += std::string(i ? "," : "") +
           pModel->GetColumnValue(int(i), CAccountTreeModel::enColDisplayName).GetRawString();
    return s;
  }
  // one.txt from the left pane into the right one, confirmed.
  void CopyOneToTheRight() {
    ClickRow(Side::enLeft, "one.txt");
    WhenModal([](QWidget* pDlg) {
      if (QAbstractButton* p = ButtonOf(pDlg, "Yes")) p->click();
    });
    ClickWidget(m_pFrame->GetElementById("opcopy-ltor"));
    ASSERT_TRUE(
        WaitFor([&] { return m_pFrame->Model(Side::enRight)->GetTaskCount() == 0; }, 60000));
    ASSERT_TRUE(WaitFor([&] { return Names(Side::enRight) == "one.txt"; }, 10000))
        << Names(Side::enRight);
  }

  zemo::test::CTempDir m_dir;
  std::unique_ptr<ExplorerTablesMainFrame> m_pFrame;
};

// The encrypted folder: entered by the decrypt button with a password, a
// file copied in is stored under an encrypted name with an encrypted body
// (9 bytes become 41); the leave button shows the stored name again, and
// the decrypt button is then sure of the folder.
TEST_F(ExplorerOverlayTest, AnEncryptedFolderEnteredWrittenAndLeft) {
  TypeUrl(Side::enRight, Url("vault"));
  EXPECT_FALSE(BarButtonShown(Side::enRight, 0));
  ASSERT_TRUE(BarButtonShown(Side::enRight, 1));
  EXPECT_TRUE(BarButtonShown(Side::enRight, 2));
  EXPECT_EQ(m_pFrame->AddressBar(Side::enRight)->GetDecryptIconName(), CStr("decrypt_unsure"));
  std::string sTitle;
  AnswerPassword("vault-pw", &sTitle);
  ClickBarButton(Side::enRight, 1);
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(sTitle, "Enter Encrypted Folder");
  CAccountTreeModel* pRight = m_pFrame->Model(Side::enRight);
  EXPECT_EQ(pRight->GetSingleModeType(), 1);
  ASSERT_TRUE(BarButtonShown(Side::enRight, 0));
  EXPECT_EQ(GfUnicodeToUtf8(m_pFrame->AddressBar(Side::enRight)->Buttons()->GetButtonText(0)),
            CStr("Exit Encrypted Folder"));
  EXPECT_FALSE(BarButtonShown(Side::enRight, 1));
  EXPECT_EQ(m_pFrame->AddressBar(Side::enRight)->GetFileSysIconName(), CStr("fs_encr"));

  CopyOneToTheRight();
  zemo::test::Settle();
  CheckShot(m_pFrame->GetWindow()->grab().toImage(), "explorer-encrypted-folder",
            Names(Side::enRight) == "one.txt");
  const std::vector<std::string> stored = DiskNames(m_dir.File("vault"));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0], "one.txt");
  EXPECT_EQ(stored[0].size(), 23u) << stored[0];
  EXPECT_EQ(SizeOf(m_dir.File("vault/" + stored[0])), 9 + 32);
  EXPECT_EQ(m_dir.Read("vault/" + stored[0]).find("one, left"), std::string::npos);

  // Out again: the stored name, and a folder the bar is sure of.
  ClickBarButton(Side::enRight, 0);
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(pRight->GetSingleModeType(), 0);
  EXPECT_EQ(Names(Side::enRight), stored[0]);
  EXPECT_STREQ(m_pFrame->Tree(Side::enRight)->GetCurrentURL().GetRawString(), Url("vault").c_str());
  EXPECT_FALSE(BarButtonShown(Side::enRight, 0));
  EXPECT_TRUE(BarButtonShown(Side::enRight, 1));
  EXPECT_EQ(m_pFrame->AddressBar(Side::enRight)->GetDecryptIconName(), CStr("decrypt_sure"));

  // In again with the password: the plain name and bytes.
  AnswerPassword("vault-pw");
  ClickBarButton(Side::enRight, 1);
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(Names(Side::enRight), "one.txt");
  EXPECT_EQ(pRight->GetItem(0)->m_nSize, 9);
}

// The compressed folder: a file copied in becomes a one-entry archive
// named after it; leaving shows the archive.
TEST_F(ExplorerOverlayTest, ACompressedFolderEnteredWrittenAndLeft) {
  TypeUrl(Side::enRight, Url("zvault"));
  std::string sTitle;
  AnswerPassword("zip-pw", &sTitle);
  ClickBarButton(Side::enRight, 2);
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_EQ(sTitle, "Enter Compressed-Encrypted Folder");
  EXPECT_EQ(m_pFrame->Model(Side::enRight)->GetSingleModeType(), 2);
  EXPECT_EQ(GfUnicodeToUtf8(m_pFrame->AddressBar(Side::enRight)->Buttons()->GetButtonText(0)),
            CStr("Exit Compressed-Encrypted Folder"));
  CopyOneToTheRight();
  const std::vector<std::string> stored = DiskNames(m_dir.File("zvault"));
  ASSERT_FALSE(stored.empty());
  EXPECT_NE(std::find(stored.begin(), stored.end(), "one.txt.qzzip"), stored.end()) << stored[0];
  EXPECT_EQ(m_dir.Read("zvault/one.txt.qzzip").rfind("PK", 0), 0u);  // a zip archive
  EXPECT_EQ(m_dir.Read("zvault/one.txt.qzzip").find("one, left"), std::string::npos);
  ClickBarButton(Side::enRight, 0);
  ASSERT_TRUE(Arrived(Side::enRight));
  EXPECT_NE(Names(Side::enRight).find("one.txt.qzzip"), std::string::npos) << Names(Side::enRight);
}

// A cancelled password window: nothing changes.
TEST_F(ExplorerOverlayTest, ACancelledPasswordLeavesThePaneAsItWas) {
  m_dir.Write("vault/plain.txt", "p");
  m_dir.Write("vault/QUJDREVGR0hJSktMTU5PUFF", "looks stored");  // 23 URL-safe characters
  TypeUrl(Side::enRight, Url("vault"));
  EXPECT_FALSE(BarButtonShown(Side::enRight, 2));  // no archive there
  ASSERT_TRUE(BarButtonShown(Side::enRight, 1));
  EXPECT_EQ(m_pFrame->AddressBar(Side::enRight)->GetDecryptIconName(), CStr("decrypt_unsure"));
  AnswerPassword(nullptr);
  ClickBarButton(Side::enRight, 1);
  zemo::test::Settle();
  EXPECT_FALSE(m_pFrame->Tree(Side::enRight)->IsNavigating());
  EXPECT_EQ(m_pFrame->Model(Side::enRight)->GetSingleModeType(), 0);
  EXPECT_EQ(Names(Side::enRight), "plain.txt,QUJDREVGR0hJSktMTU5PUFF");
  EXPECT_FALSE(BarButtonShown(Side::enRight, 0));
  // A folder of plain names only offers neither.
  EXPECT_FALSE(BarButtonShown(Side::enLeft, 1));
  EXPECT_FALSE(BarButtonShown(Side::enLeft, 2));
}

}  // namespace
