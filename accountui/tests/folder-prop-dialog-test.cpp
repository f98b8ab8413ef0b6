// The folder properties dialog driven by element id: the new folder's
// name (empty, blanks, taken in another case, trimmed), the encryption and
// zip choices with their passwords (empty, repeated wrongly, the repeat
// row off, no cipher, ZipCrypto and AES-256 offered), the password kept
// only in its garbled form, OK by command, and the encryption test on a
// real local folder.
#include <QMessageBox>

#include "accountui/folder-prop-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

struct CFolderDlg {
  CFolderDlg() {
    dlg.m_sTitle = "New Folder";
    dlg.m_sFolderLabel = "New folder to create in '/docs'";
    dlg.m_sFolderName = "New Folder 2";
    dlg.m_taken.AddItem("new folder 1");
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    EXPECT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
  }
  ~CFolderDlg() {
    if (dlg.GetDlgResultCode() != 1 && dlg.GetDlgResultCode() != 2) dlg.EndDialog(2);
  }
  // OK; the message box that a refusal shows is answered, its text kept.
  // `bRefusal`: a message box is expected (and answered).
  bool Ok(bool bRefusal, std::string* pMessage = nullptr) {
    auto pSeen = std::make_shared<std::string>();
    if (bRefusal) {
      WhenModal([pSeen](QWidget* pBox) {
        if (auto* p = qobject_cast<QMessageBox*>(pBox))
          *pSeen = (p->text() + "|" + p->informativeText()).toStdString();
        ClickChild(pBox, "account-ui-alert-ok");
      });
    }
    bool b = true;
    dlg.HandleHtmlEvent("OnOK", nullptr, b);
    zemo::test::Settle();
    if (pMessage != nullptr) *pMessage = *pSeen;
    return dlg.GetDlgResultCode() == 1;
  }
  CFolderPropDialog dlg;
};

TEST(FolderPropDialog, NamesValidAndRefused) {
  AppWithQueues();
  struct Case {
    const char* name;
    const char* typed;
    bool ok;
    const char* message;  // caption|text of the refusal
  };
  const Case cases[] = {
      {"proposal", nullptr, true, ""},
      {"blanks around", "  Reports  ", true, ""},
      {"empty", "", false, "Error|Enter a name for new folder"},
      {"blanks only", "   ", false, "Error|Enter a name for new folder"},
      {"taken in another case", "NEW FOLDER 1", false,
       "Error|Folder with such name already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFolderDlg f;
    EXPECT_STREQ(f.dlg.GetText("pFolderName").GetRawString(), "New Folder 2");
    EXPECT_STREQ(f.dlg.GetText("pFolderLabel").GetRawString(), "New folder to create in '/docs'");
    EXPECT_EQ(f.dlg.GetWindow()->windowTitle().toStdString(), "New Folder");
    if (c.typed != nullptr) f.dlg.SetText("pFolderName", c.typed);
    std::string sMsg;
    EXPECT_EQ(f.Ok(!c.ok, &sMsg), c.ok);
    EXPECT_EQ(sMsg, c.message);
    if (c.ok) {
      EXPECT_STREQ(f.dlg.m_sFolderName.GetRawString(), c.typed ? "Reports" : "New Folder 2");
      EXPECT_EQ(QzGetAdapterFSType(f.dlg.m_options), 0);
    }
  }
}

TEST(FolderPropDialog, EncryptionPasswords) {
  AppWithQueues();
  struct Case {
    const char* name;
    bool repeat;
    const char* pwd;
    const char* pwd2;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"matching", true, "s3cret-pw", "s3cret-pw", true, ""},
      {"empty", true, "", "", false, "Error|Enter password"},
      {"wrong repeat", true, "s3cret-pw", "s3cret-px", false, "Error|The passwords do not match"},
      {"no repeat row", false, "s3cret-pw", "other", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFolderDlg f;
    f.dlg.m_bRepeatPassword = c.repeat;
    f.dlg.SetSelectedItem("pFolderType", 1);
    bool b = true;
    f.dlg.HandleHtmlEvent("OnFolderTypeChanged", nullptr, b);
    EXPECT_TRUE(IsShown(f.dlg, "pEncFSGroup"));
    EXPECT_FALSE(IsShown(f.dlg, "pZipFSGroup"));
    EXPECT_EQ(IsShown(f.dlg, "pEncPassword2"), c.repeat);
    if (std::string(c.name) == "matching") {
      zemo::test::Settle();
      CheckShot(f.dlg.GetWindow()->grab().toImage(), "folder-prop-encrypted", true);
    }
    f.dlg.SetText("pEncPassword", c.pwd);
    f.dlg.SetText("pEncPassword2", c.pwd2);
    std::string sMsg;
    EXPECT_EQ(f.Ok(!c.ok, &sMsg), c.ok);
    EXPECT_EQ(sMsg, c.message);
    if (c.ok) {
      EXPECT_TRUE(f.dlg.m_options.bEncryptBodies);
      EXPECT_TRUE(f.dlg.m_options.bEncryptPaths);
      // Only the garbled form is stored; it reads back as the password.
      EXPECT_STRNE(f.dlg.m_options.sEncryptionPasswd.GetRawString(), c.pwd);
      EXPECT_STREQ(f.dlg.m_options.GetPwd().GetRawString(), c.pwd);
    } else {
      EXPECT_TRUE(f.dlg.m_options.sEncryptionPasswd.IsEmpty());
    }
  }
}

TEST(FolderPropDialog, ZipCiphers) {
  AppWithQueues();
  struct Case {
    const char* name;
    int cipher;
    const char* pwd;
    bool encryptNames;
    bool ok;
  };
  const Case cases[] = {
      {"no cipher, no password", 0, "", false, true},
      {"ZipCrypto", 1, "zip-pw", false, true},
      {"AES-256 with names", 2, "aes-pw", true, true},
      {"AES-256 without password", 2, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFolderDlg f;
    bool b = true;
    f.dlg.SetSelectedItem("pFolderType", 2);
    f.dlg.HandleHtmlEvent("OnFolderTypeChanged", nullptr, b);
    EXPECT_TRUE(IsShown(f.dlg, "pZipFSGroup"));
    EXPECT_EQ(f.dlg.GetItemCount("pZipFSEncryptionType"), 3);
    f.dlg.SetSelectedItem("pZipFSEncryptionType", c.cipher);
    f.dlg.HandleHtmlEvent("OnEncryptCipherChanged", nullptr, b);
    EXPECT_EQ(IsShown(f.dlg, "pZipFSPassword"), c.cipher != 0);
    if (c.cipher == 2 && c.ok) {
      zemo::test::Settle();
      CheckShot(f.dlg.GetWindow()->grab().toImage(), "folder-prop-zip-aes", true);
    }
    if (c.cipher != 0) {
      f.dlg.SetText("pZipFSPassword", c.pwd);
      f.dlg.SetText("pZipFSPassword2", c.pwd);
      f.dlg.SetCheckBoxCheck("pZipFSEncryptPath", c.encryptNames);
    }
    EXPECT_EQ(f.Ok(!c.ok), c.ok);
    if (c.ok) {
      EXPECT_EQ(QzGetAdapterFSType(f.dlg.m_options), 2);
      EXPECT_EQ(f.dlg.m_options.nCipherType, c.cipher);
      EXPECT_EQ(f.dlg.m_options.bEncryptPaths, c.encryptNames);
      EXPECT_STREQ(f.dlg.m_options.GetPwd().GetRawString(), c.pwd);
    }
  }
}

TEST(FolderPropDialog, OkByCommandAndOtherCommandsIgnored) {
  AppWithQueues();
  CFolderDlg f;
  const int nBefore = f.dlg.GetDlgResultCode();
  CTavUIEvent ev;
  ev.m_nCommandId = 3;
  bool b = true;
  f.dlg.HandleHtmlEvent("OnCmd", &ev, b);
  EXPECT_EQ(f.dlg.GetDlgResultCode(), nBefore);
  ev.m_nCommandId = 1;
  f.dlg.HandleHtmlEvent("OnCmd", &ev, b);
  EXPECT_FALSE(b);
  EXPECT_EQ(f.dlg.GetDlgResultCode(), 1);
}

TEST(FolderPropDialog, TheEncryptionTestListsTheFolder) {
  AppWithQueues();
  InitFsRegistry();
  zemo::test::CTempDir dir;
  CFolderDlg f;
  f.dlg.m_coords.conn.m_sUrlA = ("file://" + dir.Path()).c_str();
  bool b = true;
  f.dlg.SetSelectedItem("pFolderType", 2);
  f.dlg.HandleHtmlEvent("OnFolderTypeChanged", nullptr, b);
  f.dlg.SetSelectedItem("pZipFSEncryptionType", 2);
  f.dlg.HandleHtmlEvent("OnEncryptCipherChanged", nullptr, b);
  f.dlg.SetText("pZipFSPassword", "aes-pw");
  f.dlg.SetText("pZipFSPassword2", "aes-pw");
  std::string sSeen;
  WhenModal([&](QWidget* pBox) {
    if (auto* p = qobject_cast<QMessageBox*>(pBox))
      sSeen = (p->text() + "|" + p->informativeText()).toStdString();
    ClickChild(pBox, "account-ui-alert-ok");
  });
  f.dlg.HandleHtmlEvent("OnZipFSTest", nullptr, b);
  EXPECT_EQ(sSeen, dir.Path() + "|The folder is empty.");
  EXPECT_TRUE(El(f.dlg, "pZipFSTestBtn")->IsEnabled());
  // A folder that is not there cannot be connected or listed.
  f.dlg.m_coords.conn.m_sUrlA = ("file://" + dir.Path() + "/missing").c_str();
  sSeen.clear();
  WhenModal([&](QWidget* pBox) {
    if (auto* p = qobject_cast<QMessageBox*>(pBox)) sSeen = p->text().toStdString();
    ClickChild(pBox, "account-ui-alert-ok");
  });
  f.dlg.HandleHtmlEvent("OnZipFSTest", nullptr, b);
  EXPECT_TRUE(sSeen == "Cannot connect" || sSeen == "Cannot list") << sSeen;
}

}  // namespace
