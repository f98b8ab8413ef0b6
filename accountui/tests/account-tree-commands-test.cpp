// The account tree's commands that open the account dialogs: the folder
// options of the focused folder (resolved through the account manager,
// saved through it) and the connection edit dialog of the focused account,
// each driven through the window a person sees.
#include <sys/stat.h>

#include <fstream>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "accountui/account-tree.h"
#include "accountui/tests/accountui-test-support.h"
#include "backends/smbshare/smbshare-registry.h"
#include "filesys/qz-file-sys-lib.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

// Drives two commands of the tree in a real window and compares what reaches the account manager.
// CTree joins the parts: the model asks CAccounts, which answers from fixed data and logs calls,
// and the tree shows the model's rows. A test brings rows into view, focuses one by name, queues
// the answer to the coming window with WhenModal and then calls the command, which returns once
// that window is closed. The logs are compared last. Each table case builds a fresh CTree, so its
// log holds the calls of that case alone.
std::string S(const CStr& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }

// Accounts: one SMB share ("k1") and the local disk ("file://@", whose
// top is "file://", as the client's account manager has it). Records what
// is resolved and stored.
class CAccounts : public IAccountManager {
 public:
  bool ResolveConnAM(QzFolderCoords& c, TavTermErr& err, CStr& sErr) override {
    // Logged before the key is looked at, so failed lookups are recorded too, as the key, a blank
    // and the folder.
    m_resolved.push_back(S(c.sAcctKeyA) + " " + S(c.sServerDirA));
    if (c.sAcctKeyA == CStr("file://@")) {
      c.conn = QzConnectInfo();
      c.conn.m_sUrlA = "file:///" + c.sServerDirA;
      return true;
    }
    if (c.sAcctKeyA == CStr("k1")) {
      c.conn = Share();
      return true;
    }
    err = TavTErr_Failure;
    sErr = "Server Account not found at Key " + c.sAcctKeyA;
    return false;
  }
  void ListAccountsForFs(const CStr& sFsName, TAV::CTavList<CStr>& keys) override {
    keys.RemoveAll();
    // The URL serves to find the display name of the SMB kind, so that kind has to be registered
    // before the first call; InitKinds sees to it. Other kinds get an empty list.
    if (sFsName == FileSysLib::GetFsInfoByUrl("smb://x/y")->GetStr(QzFsProp_DisplayName))
      keys.AddTail(CStr("k1"));
  }
  bool GetServerAccountByKey(const CStr& sKey, QzServerAccount& acct, TavTermErr& err,
                             CStr& sErr) override {
    if (sKey != CStr("k1")) {
      err = TavTErr_Failure;
      sErr = "Server Account not found at Key " + sKey;
      return false;
    }
    acct = QzServerAccount();
    acct.m_sKey = "k1";
    acct.m_sName = "Office share";
    // This home path comes back in the expected logs of the edit test: as k1 home /docs when
    // edited, and as the last word of the added account when cloned.
    acct.m_sHomePath = "/docs";
    acct.m_Conn = Share();
    return true;
  }
  // Unlike the two lookups above, this one has no error text: an unknown key gives false and an
  // emptied conn.
  bool GetAccountConnByKey(const CStr& sKey, QzConnectInfo& conn) override {
    conn = QzConnectInfo();
    if (sKey == CStr("file://@")) {
      conn.m_sUrlA = "file://";
      return true;
    }
    if (sKey != CStr("k1")) return false;
    conn = Share();
    return true;
  }
  bool AddNewAccount(const QzConnectInfo& conn, const CStr& sHome, bool, CStr& sKey, TavTermErr&,
                     CStr&) override {
    m_added.push_back(S(conn.m_sUrlA) + " " + S(conn.m_sUserIdA) + " " + S(sHome));
    sKey = "new-1";
    return true;
  }
  // Shares its log with UpdateHomePath, so the order of the two calls is checked as well as their
  // values.
  bool UpdateAccount(const CStr& sKey, const QzConnectInfo& conn, TavTermErr&, CStr&) override {
    m_updated.push_back(S(sKey) + " " + S(conn.m_sUrlA) + " " + S(conn.m_sUserIdA));
    return true;
  }
  bool UpdateHomePath(const CStr& sKey, const CStr& sHome, TavTermErr&, CStr&) override {
    m_updated.push_back(S(sKey) + " home " + S(sHome));
    return true;
  }
  // Apart from SetFolderOptions, the calls from here down record nothing; the ones that would
  // change an account, folder options or a bookmark answer false.
  bool RenameAccount(const CStr&, const CStr&, TavTermErr&, CStr&) override { return false; }
  bool DeleteAccountByKey(const CStr&, TavTermErr&, CStr&) override { return false; }
  bool SetFolderOptions(QzFolderCoords& c, TavTermErr&, CStr&) override {
    m_stored.push_back(c);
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

  // One source for the share's connection, so the three lookups by key agree. The edit test finds
  // the user field by the text bob.
  static QzConnectInfo Share() {
    QzConnectInfo c;
    c.m_sUrlA = "smb://files.example.com/share";
    c.m_sUserIdA = "bob";
    c.m_sDisplayNameA = "Office share";
    return c;
  }
  std::vector<std::string> m_resolved, m_added, m_updated;
  std::vector<QzFolderCoords> m_stored;
};

void InitKinds() {
  InitFsRegistry();
  // The initializer of a static local runs once in the process, so the SMB kind is registered a
  // single time although each CTree calls this function.
  static bool bDone = [] {
    TavTermErr err;
    CStr sErr;
    const bool b = QzSmbShareFileSysInit(err, sErr);
    EXPECT_TRUE(b) << S(sErr);
    return b;
  }();
  (void)bDone;
}

// The push button of that caption in the window, or null.
QPushButton* Button(QWidget* pWindow, const char* pszText) {
  for (QPushButton* p : pWindow->findChildren<QPushButton*>()) {
    // Hidden buttons are passed over, so a result that isn't null also tells that the window is
    // far enough up to be clicked.
    if (p->text() == QString::fromUtf8(pszText) && p->isVisible()) return p;
  }
  return nullptr;
}

// The check box whose tool tip begins with the text, or null.
QAbstractButton* CheckBoxByTip(QWidget* pWindow, const char* pszTip) {
  for (QAbstractButton* p : pWindow->findChildren<QAbstractButton*>()) {
    if (p->isCheckable() && p->toolTip().startsWith(QString::fromUtf8(pszTip))) return p;
  }
  return nullptr;
}

// Members are destroyed in reverse order: the tree before its model, and the model before the
// store it asks. A change of their order has to keep this.
struct CTree {
  // The window goes last: the tree's list lives in it (and reports its
  // focused row only on screen).
  std::unique_ptr<CTavUIDialog> pWindow;
  CTempDir dir;
  CAccounts store;
  CAccountTreeModel model;
  CAccountTree tree;
  CTree() {
    AppWithQueues();
    InitKinds();
    mkdir((dir.Path() + "/docs").c_str(), 0755);
    mkdir((dir.Path() + "/docs/Reports").c_str(), 0755);
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tree lists the folder.
    std::ofstream(dir.Path() + "/docs/a.txt") << "a";
    model.Init(&store, nullptr);
    tree.Init(&model);
    pWindow = std::make_unique<CTavUIDialog>(u"Tree");
    pWindow->content()->Layout().Add(tree.GetElement())->FlexyWidth()->FlexyHeight()->EndLayout();
    pWindow->SetInitialSizeMin(640, 300);
    EXPECT_TRUE(pWindow->Create(0));
    pWindow->ShowWindow(1);
    EXPECT_TRUE(WaitFor([&] { return pWindow->GetWindow()->isVisible(); }));
  }
  // Runs before the members are destroyed, so the window is ended while the tree shown in it still
  // exists.
  ~CTree() { pWindow->EndDialog(2); }
  // The navigation just begun has come to its end.
  bool Arrived() {
    // Tells that the navigation has stopped, not that it succeeded; the folder options test looks
    // up Reports afterwards to find out.
    return WaitFor([&] { return !tree.IsNavigating(); }, 20000);
  }
};

TEST(AccountTreeCommands, FolderOptionsOfTheFocusedFolderAreResolvedAndSaved) {
  // Shown from a URL (its coordinates name the local disk but no folder)
  // or from the coordinates of a folder of the account: the same key.
  struct {
    const char* pszLabel;
    bool bByUrl, bFocusFolder, bSave;
    const char* pszTitle;
    const char* pszFolder;  // below the test's folder
  } const cases[] = {
      {"the focused folder, saved", false, true, true, "Folder Options: Reports", "/docs/Reports"},
      {"shown by URL, the focused folder", true, true, true, "Folder Options: Reports",
       "/docs/Reports"},
      {"the folder shown, cancelled", false, false, false, "Folder Options: docs", "/docs"},
  };
  for (const auto& c : cases) {
    CTree t;
    const std::string sDocs = t.dir.Path() + "/docs";
    if (c.bByUrl) {
      ASSERT_TRUE(t.tree.NavigateToURL(CStr(("file://" + sDocs).c_str())))
          << S(t.tree.m_sLastError);
      ASSERT_TRUE(t.Arrived());
    } else {
      QzFolderCoords coords;
      coords.sAcctKeyA = "file://@";
      // The first character of the path, its slash, is dropped, as the account's folders are kept
      // without it.
      coords.sServerDirA = CStr(sDocs.substr(1).c_str());
      coords.conn.m_sUrlA = CStr(("file://" + sDocs).c_str());
      ASSERT_TRUE(t.tree.NavigateTo(coords, false)) << S(t.tree.m_sLastError);
      ASSERT_TRUE(t.Arrived());
    }
    // With the temporary folder /tmp/x and the first case this is tmp/x/docs/Reports.
    const std::string sServerDir = t.dir.Path().substr(1) + c.pszFolder;
    const int nReports = t.model.FindItemByName("Reports");
    ASSERT_GE(nReports, 0);
    // A focused file stands for the folder shown.
    t.tree.SetCurrentItem(c.bFocusFolder ? nReports : t.model.FindItemByName("a.txt"));
    std::string sTitle;
    bool bFatLikeFound = false;
    WhenModal([&](QWidget* pWindow) {
      // The lambda runs inside OnActionFolderOptions below. The Save button stands for a finished
      // window even in the case that cancels.
      ASSERT_TRUE(WaitFor([&] { return Button(pWindow, "Save") != nullptr; }));
      zemo::test::Settle();
      sTitle = pWindow->windowTitle().toStdString();
      if (c.bSave) {
        if (!c.bByUrl) CheckShot(pWindow->grab().toImage(), "account-tree-folder-options", true);
        QAbstractButton* pFat = CheckBoxByTip(pWindow, "Use FAT file system rules");
        bFatLikeFound = pFat != nullptr;
        // A missing box is noted and fails the test after the window has closed; the window itself
        // still gets its Save click.
        if (pFat != nullptr) pFat->click();
        Button(pWindow, "Save")->click();
      } else {
        Button(pWindow, "Cancel")->click();
      }
    });
    EXPECT_EQ(t.tree.OnActionFolderOptions(), c.bSave) << c.pszLabel;
    EXPECT_EQ(sTitle, c.pszTitle) << c.pszLabel;
    // The whole log is compared: the folder is resolved exactly once, and the navigation before it
    // resolved nothing through the store.
    EXPECT_EQ(t.store.m_resolved, std::vector<std::string>{"file://@ " + sServerDir}) << c.pszLabel;
    if (c.bSave) {
      EXPECT_TRUE(bFatLikeFound);
      ASSERT_EQ(t.store.m_stored.size(), 1u) << c.pszLabel;
      EXPECT_EQ(S(t.store.m_stored[0].sServerDirA), sServerDir);
      // This URL was built by ResolveConnAM, so the resolved coordinates are the ones that were
      // stored.
      EXPECT_EQ(S(t.store.m_stored[0].conn.m_sUrlA), "file:///" + sServerDir);
      EXPECT_TRUE(t.store.m_stored[0].opts.bFatLike);
    } else {
      EXPECT_TRUE(t.store.m_stored.empty()) << c.pszLabel;
    }
  }
}

TEST(AccountTreeCommands, FolderOptionsNeedAFolderOrAnAccountThatResolves) {
  CTree t;
  // The accounts at the root: the share's top folder resolves; an
  // account the manager no longer knows names its fault.
  t.tree.SelectExpandLocalFileSys();
  const int nShare = t.model.FindItemByName("Office share");
  ASSERT_GE(nShare, 0);
  t.tree.SetCurrentItem(nShare);
  t.model.GetItem(nShare)->m_sAccountKey = "gone";
  std::string sAlert;
  WhenModal([&](QWidget* pBox) {
    if (auto* m = qobject_cast<QMessageBox*>(pBox))
      sAlert = (m->text() + "|" + m->informativeText()).toStdString();
    ClickChild(pBox, "account-ui-alert-ok");
  });
  EXPECT_FALSE(t.tree.OnActionFolderOptions());
  EXPECT_NE(sAlert.find("Server Account not found at Key gone"), std::string::npos) << sAlert;
  // Nothing shown and no model: nothing opens.
  CAccountTree bare;
  EXPECT_FALSE(bare.OnActionFolderOptions());
}

TEST(AccountTreeCommands, EditAccountOpensTheFocusedAccountAndStoresIt) {
  struct {
    const char* pszLabel;
    bool bClone;
    // Entries in the form the store logs: URL, user and home for an added account; key, URL and
    // user, then key and home, for an updated one.
    std::vector<std::string> added, updated;
  } const cases[] = {
      {"edited", false, {}, {"k1 smb://files.example.com/share carol", "k1 home /docs"}},
      {"cloned", true, {"smb://files.example.com/share carol /docs"}, {}},
  };
  for (const auto& c : cases) {
    CTree t;
    t.tree.SelectExpandLocalFileSys();
    const int nShare = t.model.FindItemByName("Office share");
    ASSERT_GE(nShare, 0) << c.pszLabel;
    t.tree.SetCurrentItem(nShare);
    std::string sUser;
    WhenModal([&](QWidget* pWindow) {
      ASSERT_TRUE(WaitFor([&] { return Button(pWindow, "Save") != nullptr; }));
      zemo::test::Settle();
      // The account's user is shown; another is typed and saved.
      for (QLineEdit* p : pWindow->findChildren<QLineEdit*>()) {
        if (p->text() == "bob") {
          sUser = "bob";
          p->setText("carol");
          // QLineEdit emits textEdited for typing and not for setText, so the signal is sent by
          // hand to make the change count as typed.
          p->textEdited("carol");
        }
      }
      if (!c.bClone) CheckShot(pWindow->grab().toImage(), "account-tree-edit-account", true);
      Button(pWindow, "Save")->click();
    });
    // An edit updates the connection and the home of k1 and adds nothing; a clone adds one account
    // and leaves k1 alone.
    EXPECT_TRUE(t.tree.OnActionEditAccount(c.bClone)) << c.pszLabel;
    EXPECT_EQ(sUser, "bob") << c.pszLabel;
    EXPECT_EQ(t.store.m_added, c.added) << c.pszLabel;
    EXPECT_EQ(t.store.m_updated, c.updated) << c.pszLabel;
    EXPECT_EQ(t.tree.GetCurrentItem(), nShare) << c.pszLabel << ": the focus stays";
  }
  // The local disk and the folders are no account to edit.
  CTree t;
  t.tree.SelectExpandLocalFileSys();
  EXPECT_FALSE(t.tree.OnActionEditAccount(false)) << "Local Files";
  ASSERT_TRUE(t.tree.NavigateToURL(CStr(("file://" + t.dir.Path()).c_str())));
  ASSERT_TRUE(t.Arrived());
  t.tree.SetCurrentItem(t.model.FindItemByName("docs"));
  EXPECT_FALSE(t.tree.OnActionEditAccount(false)) << "a folder";
}

}  // namespace
