// The explorer pane's address bar on real widgets: a local path typed and
// Return calls the go callback with its file URL while the icon follows
// the text, busy then a URL leaves the edit enabled with the URL, the
// overlay mode and its exit button, and the decrypt button's icon.
#include <QLineEdit>

#include "accountui/account-tree-address-bar.h"
#include "accountui/tests/accountui-test-support.h"
#include "ui/qt/tav-ui-dialog.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

struct CCalls {
  std::vector<std::string> go;
  int back = 0, decrypt = 0, compressed = 0;
  bool OnGo(const CStr& s) {
    go.push_back(s.GetRawString());
    return true;
  }
  bool OnBack() { return ++back, true; }
  bool OnDecrypt() { return ++decrypt, true; }
  bool OnCompressed() { return ++compressed, true; }
};

class AddressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    m_pBar = std::make_unique<CAccountTreeAddressBar>();
    m_pDlg = std::make_unique<CTavUIDialog>(u"Explorer");
    m_pBar->m_spOnGo = new CTav1ArgEventHandlerT<CCalls, const CStr&>(&m_calls, &CCalls::OnGo);
    m_pBar->m_spOnBack = new CTavSimpleEventHandlerT<CCalls>(&m_calls, &CCalls::OnBack);
    m_pBar->m_spOnDecrypt = new CTavSimpleEventHandlerT<CCalls>(&m_calls, &CCalls::OnDecrypt);
    m_pBar->m_spOnCompressedMode =
        new CTavSimpleEventHandlerT<CCalls>(&m_calls, &CCalls::OnCompressed);
    m_pDlg->content()->Layout().Add(m_pBar->GetElement())->FlexyWidth()->EndLayout();
    m_pDlg->SetInitialSizeMin(600, -1);
    ASSERT_TRUE(m_pDlg->Create(0));
    m_pDlg->ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return m_pDlg->GetWindow()->isVisible(); }));
  }
  void TearDown() override {
    if (m_pDlg) m_pDlg->EndDialog(2);
    m_pDlg.reset();
    m_pBar.reset();
  }
  QLineEdit* Line() { return m_pBar->Edit()->LineEdit(); }

  CCalls m_calls;
  std::unique_ptr<CAccountTreeAddressBar> m_pBar;
  std::unique_ptr<CTavUIDialog> m_pDlg;
};

TEST_F(AddressBarTest, ReturnGoesToTheTypedPath) {
  EXPECT_EQ(m_pBar->GetFileSysIconName(), CStr("fs_remote"));
  EXPECT_FALSE(m_pBar->Buttons()->IsButtonVisible(0));
  EXPECT_FALSE(m_pBar->Buttons()->IsButtonVisible(1));
  EXPECT_FALSE(m_pBar->Buttons()->IsButtonVisible(2));
  QLineEdit* pLine = Line();
  ASSERT_NE(pLine, nullptr);
  pLine->setFocus();
  pLine->clear();
  QTest::keyClicks(pLine, "/tmp/docs");
  // The icon follows the text: a local path is the local file system's.
  EXPECT_NE(m_pBar->GetFileSysIconName(), CStr("fs_remote"))
      << m_pBar->GetFileSysIconName().GetRawString();
  QTest::keyClick(pLine, Qt::Key_Return);
  // One navigation for one Return (its press; the release goes nowhere).
  ASSERT_EQ(m_calls.go.size(), 1u);
  EXPECT_EQ(m_calls.go[0], "file:///tmp/docs");
  zemo::test::Settle();
  CheckShot(m_pDlg->GetWindow()->grab().toImage(), "address-bar", true);
}

TEST_F(AddressBarTest, BusyThenAUrl) {
  m_pBar->SetBusy();
  EXPECT_EQ(Line()->text().toStdString(), "Please wait...");
  EXPECT_FALSE(Line()->isEnabled());
  EXPECT_EQ(m_pBar->GetFileSysIconName(), CStr("clock"));
  m_pBar->SetUrl("file:///home/ann/docs");
  EXPECT_TRUE(Line()->isEnabled());
  EXPECT_EQ(Line()->text().toStdString(), "/home/ann/docs");
  EXPECT_STREQ(m_pBar->GetUrl().GetRawString(), "file:///home/ann/docs");
  EXPECT_TRUE(m_pBar->Edit()->HasPendingSelection() || Line()->selectedText() == Line()->text());
  // A URL that no backend serves keeps the remote icon.
  m_pBar->SetUrl("nosuchscheme://h/x");
  EXPECT_EQ(m_pBar->GetFileSysIconName(), CStr("fs_remote"));
}

TEST_F(AddressBarTest, OverlayModesAndTheirButtons) {
  struct Case {
    enAdapterTargedFSType kind;
    const char* text;
    const char* icon;
  };
  const Case cases[] = {{enAdapterEncrypted, "Exit Encrypted Folder", "fs_encr"},
                        {enAdapterZip, "Exit Compressed-Encrypted Folder", "fs_zip"}};
  for (const Case& c : cases) {
    m_pBar->ShowDecryptButton(true, true);
    m_pBar->ShowCompressedFolderButton(true);
    m_pBar->SetAdapterFolderMode(c.kind);
    EXPECT_TRUE(m_pBar->Buttons()->IsButtonVisible(0));
    EXPECT_FALSE(m_pBar->Buttons()->IsButtonVisible(1));
    EXPECT_FALSE(m_pBar->Buttons()->IsButtonVisible(2));
    EXPECT_STREQ(GfUnicodeToUtf8(m_pBar->Buttons()->GetButtonText(0)).GetRawString(), c.text);
    EXPECT_EQ(m_pBar->GetFileSysIconName(), CStr(c.icon));
  }
  // Back to normal: button 0 hidden, the overlay icon kept.
  m_pBar->SetAdapterFolderMode(enAdapterNone);
  EXPECT_FALSE(m_pBar->Buttons()->IsButtonVisible(0));
  EXPECT_EQ(m_pBar->GetFileSysIconName(), CStr("fs_zip"));
  // The decrypt button: its icon by certainty; hiding keeps the icon.
  m_pBar->ShowDecryptButton(true, false);
  EXPECT_EQ(m_pBar->GetDecryptIconName(), CStr("decrypt_unsure"));
  m_pBar->ShowDecryptButton(false, true);
  EXPECT_FALSE(m_pBar->Buttons()->IsButtonVisible(1));
  EXPECT_EQ(m_pBar->GetDecryptIconName(), CStr("decrypt_unsure"));
  // The buttons call their callbacks.
  m_pBar->SetAdapterFolderMode(enAdapterZip);
  zemo::test::Settle();
  CheckShot(m_pDlg->GetWindow()->grab().toImage(), "address-bar-overlay", true);
  m_pBar->OnBackButton();
  m_pBar->OnDecryptButton();
  m_pBar->OnCompressedModeButton();
  EXPECT_EQ(m_calls.back, 1);
  EXPECT_EQ(m_calls.decrypt, 1);
  EXPECT_EQ(m_calls.compressed, 1);
}

}  // namespace
