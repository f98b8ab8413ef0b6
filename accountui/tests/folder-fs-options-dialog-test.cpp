// The folder file-system options dialog, driven by element id: the
// encryption choices and what they show, the password checks, Save (that
// stores only what changed, and shows a refusal of the account manager),
// the encryption test against a folder of the local disk behind the
// encrypting overlay, and the hidden data clean-up with its progress.
#include <QMessageBox>

#include <sys/stat.h>
#include <fstream>

#include "accountui/folder-fs-options-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "filesys/qz-fs-utils.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

std::string S(const CStr& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }

// The account store: records what the dialog stores, or refuses it as the
// client's read-only account manager does.
class CStore : public IAccountManager {
 public:
  bool ResolveConnAM(QzFolderCoords&, TavTermErr&, CStr&) override { return true; }
  void ListAccountsForFs(const CStr&, TAV::CTavList<CStr>&) override {}
  bool GetServerAccountByKey(const CStr&, QzServerAccount&, TavTermErr&, CStr&) override {
    return false;
  }
  bool GetAccountConnByKey(const CStr&, QzConnectInfo&) override { return false; }
  bool AddNewAccount(const QzConnectInfo&, const CStr&, bool, CStr&, TavTermErr&, CStr&) override {
    return false;
  }
  bool UpdateAccount(const CStr&, const QzConnectInfo&, TavTermErr&, CStr&) override {
    return false;
  }
  bool UpdateHomePath(const CStr&, const CStr&, TavTermErr&, CStr&) override { return false; }
  bool RenameAccount(const CStr&, const CStr&, TavTermErr&, CStr&) override { return false; }
  bool DeleteAccountByKey(const CStr&, TavTermErr&, CStr&) override { return false; }
  bool SetFolderOptions(QzFolderCoords& c, TavTermErr& err, CStr& sErr) override {
    if (m_bReadOnly) {
      err = TavTErr_Failure;
      sErr = "Zemo Accounts are read-only";
      return false;
    }
    m_stored.push_back(c.opts);
    return true;
  }
  bool DeleteFolderOptions(QzFolderCoords&, TavTermErr&, CStr&) override { return false; }
  void GetNamedBookmarks(CNamedBookmarkMap&) override {}
  bool FindNamedBmk(const CStr&, QzFolderCoords&) override { return false; }
  bool AddNamedBmk(const QzFolderCoords&, TavTermErr&, CStr&) override { return false; }
  bool SetNamedBmk(const QzFolderCoords&, TavTermErr&, CStr&) override { return false; }
  bool DeleteNamedBmk(const CStr&, TavTermErr&, CStr&) override { return false; }
  bool LoadIfChanged(QzFolderCoords&, TavTermErr&, CStr&) override { return true; }
  bool SaveAndSyncInWorker(const CStr&, TavTermErr&, CStr&) override { return true; }
  void RequestServerAccountSync() override {}
  void DoServerAccountSyncIfRequested(ICopyCallbacks*) override {}

  bool m_bReadOnly = false;
  std::vector<QzFolderOptionsFS> m_stored;
};

// Answers every message box, keeping the last text.
struct CAlerts {
  std::shared_ptr<std::string> pLast = std::make_shared<std::string>();
  void Arm() {
    auto p = pLast;
    WhenModal([p](QWidget* pBox) {
      if (auto* m = qobject_cast<QMessageBox*>(pBox))
        *p = (m->text() + "|" + m->informativeText()).toStdString();
      ClickChild(pBox, "account-ui-alert-ok");
    });
  }
};

// While it lives, answers every message box (and only those: the dialog
// under test may be the active modal window), keeping the last text.
class CAlertCatcher {
 public:
  CAlertCatcher() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (pBox == nullptr || !pBox->isVisible()) return;
      m_sLast = (pBox->text() + "|" + pBox->informativeText()).toStdString();
      ClickChild(pBox, "account-ui-alert-ok");
    });
    m_timer.start(10);
  }
  std::string m_sLast;

 private:
  QTimer m_timer;
};

struct CApp {
  CApp() {
    AppWithQueues();
    InitFsRegistry();
  }
};

struct CFixture {
  CApp app;  // before the dialog: its content view is a widget
  CTempDir dir;
  CStore store;
  CFolderFSOptionsDialog dlg{store};
  CFixture() {
    dlg.m_sTitle = u"Folder Options: docs";
    dlg.m_coords.conn.m_sUrlA = CStr(("file://" + dir.Path()).c_str());
    dlg.m_coords.sServerDirA = "docs";
  }
  void Load() {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << S(sErr);
    ASSERT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
  }
  void Choose(int nMode, int nCipher) {
    bool b = true;
    dlg.SetSelectedItem("encr-opt-mode", nMode);
    dlg.HandleHtmlEvent("OnProcessEncryptDependencies", nullptr, b);
    dlg.SetSelectedItem("encr-opt-cipher", nCipher);
    dlg.HandleHtmlEvent("OnEncryptCipherChanged", nullptr, b);
  }
  ~CFixture() { dlg.DestroyWindow(); }
};

TEST(FolderFsOptionsDialog, TheEncryptionChoicesShowWhatTheyNeed) {
  CFixture f;
  f.dlg.m_coords.opts.bEncryptPaths = true;
  f.dlg.m_coords.opts.nCompressType = 2;
  f.Load();
  struct {
    const char* pszLabel;
    int nMode, nCipher;
    bool bDetails, bNames, bCipher, bPassword;
    const char* pszHelp;
  } const cases[] = {
      {"not used", 0, 0, false, false, false, false, "Files are used without any transformations"},
      {"encrypted", 1, 0, true, false, false, true, "Encrypt File Bodies and Names"},
      {"compressed without a cipher", 2, 0, true, false, true, false, "Compress (with optional"},
      {"compressed with AES-256", 2, 2, true, true, true, true, "Compress (with optional"},
  };
  for (const auto& c : cases) {
    f.Choose(c.nMode, c.nCipher);
    EXPECT_EQ(IsShown(f.dlg, "encr-opt-details"), c.bDetails) << c.pszLabel;
    EXPECT_EQ(S(f.dlg.GetText("encr-mode-help")).substr(0, strlen(c.pszHelp)), c.pszHelp)
        << c.pszLabel;
    if (!c.bDetails) continue;
    EXPECT_EQ(IsShown(f.dlg, "encr-opt-encrypt-names"), c.bNames) << c.pszLabel;
    EXPECT_EQ(IsShown(f.dlg, "encr-opt-cipher-group"), c.bCipher) << c.pszLabel;
    EXPECT_EQ(IsShown(f.dlg, "encr-opt-password-group"), c.bPassword) << c.pszLabel;
    EXPECT_EQ(El(f.dlg, "btn-test-encryption")->IsEnabled(), c.bPassword) << c.pszLabel;
    if (c.nMode == 2 && c.nCipher == 0) {
      EXPECT_FALSE(f.dlg.GetCheckBoxCheck("encr-opt-encrypt-names")) << "unchecked";
    }
    if (c.nCipher == 2) {
      EXPECT_EQ(S(f.dlg.GetText("cipher-help")).substr(0, 18), "AES-256 is much st");
      zemo::test::Settle();
      CheckShot(f.dlg.GetWindow()->grab().toImage(), "folder-fs-options-aes", true);
    }
  }
}

TEST(FolderFsOptionsDialog, ThePasswordMustBeRepeatedAndLongEnough) {
  CFixture f;
  f.Load();
  struct {
    const char* pszLabel;
    int nMode, nCipher;
    const char *pszPwd, *pszPwd2;
    bool bOk;
    const char* pszMsg;
  } const cases[] = {
      {"seven characters", 1, 0, "1234567", "1234567", false, "8 or more characters"},
      {"different", 1, 0, "12345678", "12345679", false, "The passwords do not match"},
      {"different and short", 2, 1, "a", "b", false, "The passwords do not match"},
      {"no password needed", 0, 0, "", "x", true, ""},
      {"no cipher", 2, 0, "", "", true, ""},
      {"good", 2, 2, "correct horse", "correct horse", true, ""},
  };
  for (const auto& c : cases) {
    f.Choose(c.nMode, c.nCipher);
    f.dlg.SetText("encr-opt-password", c.pszPwd);
    f.dlg.SetText("encr-opt-password2", c.pszPwd2);
    CStr sMsg;
    EXPECT_EQ(f.dlg.VerifyInput(sMsg), c.bOk) << c.pszLabel;
    EXPECT_EQ(S(sMsg), c.pszMsg) << c.pszLabel;
  }
  // The committed options keep the password only in protected form.
  f.dlg.CommitOptions();
  EXPECT_EQ(f.dlg.m_coords.opts.nCompressType, 2);
  EXPECT_EQ(f.dlg.m_coords.opts.nCipherType, 2);
  EXPECT_EQ(S(f.dlg.m_coords.opts.GetPwd()), "correct horse");
  EXPECT_EQ(S(f.dlg.m_coords.opts.sEncryptionPasswd).find("correct"), std::string::npos);
}

TEST(FolderFsOptionsDialog, SaveStoresOnlyWhatChanged) {
  struct {
    const char* pszLabel;
    bool bChange, bReadOnly;
    size_t nStored;
    const char* pszAlert;
  } const cases[] = {
      {"nothing changed", false, false, 0, ""},
      {"FAT-like names", true, false, 1, ""},
      {"read-only accounts", true, true, 0, "Cannot Save Bookmark|Zemo Accounts are read-only"},
  };
  for (const auto& c : cases) {
    CFixture f;
    f.store.m_bReadOnly = c.bReadOnly;
    f.Load();
    if (c.bChange) f.dlg.SetCheckBoxCheck("fatlike", true);
    CAlertCatcher alerts;
    bool b = true;
    QTimer::singleShot(0, [&] { f.dlg.HandleHtmlEvent("OnSave", nullptr, b); });
    EXPECT_EQ(f.dlg.DoModal(), 1) << c.pszLabel;
    EXPECT_EQ(f.store.m_stored.size(), c.nStored) << c.pszLabel;
    if (c.nStored > 0) {
      EXPECT_TRUE(f.store.m_stored[0].bFatLike);
    }
    EXPECT_EQ(alerts.m_sLast, c.pszAlert) << c.pszLabel;
  }
}

// A folder of the local disk behind the encrypting overlay, with a state
// file whose decrypted content is or is not a gzip file.
void WriteEncrypted(const std::string& sDir, const char* pszPath, const CStr& sData) {
  QzFolderCoords c;
  c.conn.m_sUrlA = CStr(("file://" + sDir).c_str());
  c.opts.bEncryptBodies = c.opts.bEncryptPaths = true;
  c.opts.SetPwd("correct horse");
  TAV::CTavAutoPtr<QzFileSys> pFs;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzExpandConnectFS(pFs, c, nullptr, err, sErr)) << S(sErr);
  bool bFolder = false;
  pFs->IsFolder("/_qzdata_", bFolder, err, sErr);
  if (!bFolder) {
    ASSERT_TRUE(pFs->MakeFolder("/_qzdata_", err, sErr)) << S(sErr);
  }
  ASSERT_TRUE(QzUploadFileFromString(pFs, pszPath, sData, err, sErr)) << S(sErr);
}

TEST(FolderFsOptionsDialog, TheEncryptionTestChecksTheStateFileAfterDecryption) {
  struct {
    const char* pszLabel;
    std::string sState;
    const char* pszAlert;
  } const cases[] = {
      {"gzip state file", std::string("\x1f\x8b\x08\x00rest", 8), "|Encrypted Folder shows these"},
      {"not a gzip file", "plain text",
       "Failed to decrypt file bodies|/_qzdata_/_file_state_v4."
       "_qz: bad gzip header (bad password?)"},
  };
  for (const auto& c : cases) {
    CFixture f;
    WriteEncrypted(f.dir.Path(), "/_qzdata_/_file_state_v4._qz",
                   CStr(c.sState.data(), int(c.sState.size())));
    WriteEncrypted(f.dir.Path(), "/report.txt", "hello");
    f.Load();
    f.Choose(1, 0);
    f.dlg.SetText("encr-opt-password", "correct horse");
    f.dlg.SetText("encr-opt-password2", "correct horse");
    CAlerts alerts;
    alerts.Arm();
    bool b = true;
    f.dlg.HandleHtmlEvent("OnTestEncryption", nullptr, b);
    ASSERT_TRUE(WaitFor([&] { return !alerts.pLast->empty(); }));
    const std::string sWant = c.pszAlert;
    const size_t nBar = alerts.pLast->find('|');
    const std::string sGot = sWant[0] == '|' ? alerts.pLast->substr(nBar, sWant.size())
                                             : alerts.pLast->substr(0, sWant.size());
    EXPECT_EQ(sGot, sWant) << c.pszLabel << ": " << *alerts.pLast;
    EXPECT_TRUE(El(f.dlg, "dialog_btn_save")->IsEnabled()) << c.pszLabel;
  }
}

// --- The hidden data clean-up

TEST(QzdataCleanup, DeletesWhatItWasGivenAndAcceptsAMissingDataFolder) {
  struct {
    const char* pszLabel;
    bool bMirror;
    const char* pszSub;
    bool bOk;
  } const cases[] = {
      {"nothing to do", false, "", true},
      {"a mirror folder", true, "", true},
      {"an existing data sub-folder", false, "_qzdata_/cache", true},
      {"a missing data sub-folder", false, "_qzdata_/missing", true},
  };
  for (const auto& c : cases) {
    CFixture f;
    CTempDir mirror;
    mkdir((mirror.Path() + "/m").c_str(), 0755);
    std::ofstream(mirror.Path() + "/m/a.txt") << "a";
    mkdir((f.dir.Path() + "/_qzdata_").c_str(), 0755);
    mkdir((f.dir.Path() + "/_qzdata_/cache").c_str(), 0755);
    std::ofstream(f.dir.Path() + "/_qzdata_/cache/x") << "x";
    if (c.bMirror) f.dlg.m_sMirrorFolder = CStr((mirror.Path() + "/m").c_str());
    f.dlg.m_sDataSubFolder = c.pszSub;
    TavTermErr err;
    CStr sMsg;
    EXPECT_EQ(CFolderFSOptionsDialog::CleanUpQzdata(nullptr, &f.dlg, err, sMsg), c.bOk)
        << c.pszLabel << ": " << S(sMsg);
    struct stat st;
    if (c.bMirror) {
      EXPECT_NE(stat((mirror.Path() + "/m").c_str(), &st), 0) << c.pszLabel;
    }
    if (std::string(c.pszSub) == "_qzdata_/cache") {
      EXPECT_NE(stat((f.dir.Path() + "/_qzdata_/cache").c_str(), &st), 0) << c.pszLabel;
    }
  }
  TavTermErr err;
  CStr sMsg;
  zemo::test::CAssertCapture capture;
  EXPECT_FALSE(CFolderFSOptionsDialog::CleanUpQzdata(nullptr, nullptr, err, sMsg));
  EXPECT_EQ(S(sMsg), "NULL parent container");
}

TEST(QzdataCleanup, ManyItemsWithinOneSecondUpdateTheProgressOnce) {
  CFixture f;
  f.Load();
  static time_t s_tNow = 0;
  QzDataCleanupProgress progress(&f.dlg);
  progress.m_pfnNow = [] { return s_tNow; };
  s_tNow = progress.m_tStamp + 1;
  progress.m_items_total = 10;
  progress.m_files_done = 5;
  f.dlg.SetText("qzdata_cleanup_message", "-");
  progress.StartItem(enQzFileOpCalledFromFs, "/a", CFileInfo());
  EXPECT_EQ(S(f.dlg.GetText("qzdata_cleanup_message")), "Deleting /a");
  for (const char* psz : {"/b", "/c", "/d"}) {
    progress.StartItem(enQzFileOpCalledFromFs, psz, CFileInfo());
    EXPECT_EQ(S(f.dlg.GetText("qzdata_cleanup_message")), "Deleting /a") << psz;
  }
  s_tNow += 2;
  progress.StartItem(enQzFileOpCalledFromFs, "/e", CFileInfo());
  EXPECT_EQ(S(f.dlg.GetText("qzdata_cleanup_message")), "Deleting /e");
  progress.StartScan("/");
  EXPECT_EQ(S(f.dlg.GetText("qzdata_cleanup_message")), "Listing...");
}

}  // namespace
