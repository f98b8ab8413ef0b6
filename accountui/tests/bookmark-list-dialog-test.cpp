// The bookmark list dialog driven by element id over an account store
// kept in memory (the stand-in of a server's account manager, whose store
// is not in the tree yet): the rows in natural and time order, an unknown
// account's error row, going to a bookmark, deleting one after the
// question (and not after No), a folder that jobs use, a failed save, and
// Escape.
#include <QMessageBox>

#include "accountui/bookmark-list-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "filesys/qz-fs-url.h"
#include "filesys/qz-server-account.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

// An account store in memory: one server account with its bookmarks.
class CMemoryAccounts : public IAccountManager {
 public:
  CMemoryAccounts() {
    m_acct.m_sKey = "nas-1";
    m_acct.m_sName = "Office NAS";
    m_acct.m_Conn.m_sUrlA = "webdav://nas.example.com";
  }
  void AddBookmark(const char* pszKey, uint64_t tStamp, int nAdapter = 0) {
    QzFolderOptionsSynced b;
    b.m_sKey = pszKey;
    b.m_tTimeStamp = tStamp;
    if (nAdapter == 1) b.m_Opts.bEncryptBodies = true;
    if (nAdapter == 2) b.m_Opts.nCompressType = 1;
    m_acct.m_mapBookmarks.SetAt(CStr(pszKey), b);
  }
  bool ResolveConnAM(QzFolderCoords& c, TavTermErr&, CStr&) override {
    if (c.sAcctKeyA != m_acct.m_sKey) return false;
    c.conn = m_acct.m_Conn;
    QzComposeUrlOfServerAcctPlusBmkKey(m_acct.m_Conn.m_sUrlA, c.sServerDirA, c.conn.m_sUrlA);
    c.sAcctNameA = m_acct.m_sName;
    return true;
  }
  void ListAccountsForFs(const CStr&, TAV::CTavList<CStr>& keys) override {
    keys.AddTail(m_acct.m_sKey);
  }
  bool GetServerAccountByKey(const CStr& sKey, QzServerAccount& acct, TavTermErr&, CStr&) override {
    if (sKey != m_acct.m_sKey || m_bFailRecord) return false;
    acct = m_acct;
    return true;
  }
  bool GetAccountConnByKey(const CStr& sKey, QzConnectInfo& conn) override {
    if (sKey != m_acct.m_sKey) return false;
    conn = m_acct.m_Conn;
    return true;
  }
  bool AddNewAccount(const QzConnectInfo&, const CStr&, bool, CStr&, TavTermErr&, CStr&) override {
    return false;
  }
  bool UpdateAccount(const CStr&, const QzConnectInfo&, TavTermErr&, CStr&) override {
    return false;
  }
  bool UpdateHomePath(const CStr&, const CStr&, TavTermErr&, CStr&) override { return false; }
  bool RenameAccount(const CStr&, const CStr&, TavTermErr&, CStr&) override { return false; }
  bool DeleteAccountByKey(const CStr&, TavTermErr&, CStr&) override { return false; }
  bool SetFolderOptions(QzFolderCoords&, TavTermErr&, CStr&) override { return false; }
  bool DeleteFolderOptions(QzFolderCoords& c, TavTermErr&, CStr&) override {
    return m_acct.m_mapBookmarks.RemoveKey(c.sServerDirA);
  }
  void GetNamedBookmarks(CNamedBookmarkMap&) override {}
  bool FindNamedBmk(const CStr&, QzFolderCoords&) override { return false; }
  bool AddNamedBmk(const QzFolderCoords&, TavTermErr&, CStr&) override { return false; }
  bool SetNamedBmk(const QzFolderCoords&, TavTermErr&, CStr&) override { return false; }
  bool DeleteNamedBmk(const CStr&, TavTermErr&, CStr&) override { return false; }
  bool LoadIfChanged(QzFolderCoords&, TavTermErr&, CStr&) override { return true; }
  bool SaveAndSyncInWorker(const CStr& sReason, TavTermErr& err, CStr& sErr) override {
    m_saves.push_back(sReason.GetRawString());
    if (m_bFailSave) {
      err = TavTErr_Failure;
      sErr = "disk full";
      return false;
    }
    return true;
  }
  void RequestServerAccountSync() override {}
  void DoServerAccountSyncIfRequested(ICopyCallbacks*) override {}

  QzServerAccount m_acct;
  bool m_bFailRecord = false;
  bool m_bFailSave = false;
  std::vector<std::string> m_saves;
};

std::vector<std::string> Keys(CBookmarkListDialog& dlg) {
  std::vector<std::string> v;
  for (size_t i = 0; i < dlg.Rows().size(); ++i) {
    CStr sId;
    sId.Format("pKey-%d", int(i));
    v.push_back(dlg.GetText(sId).GetRawString());
  }
  return v;
}

struct CListDlg {
  explicit CListDlg(CMemoryAccounts& accts, const char* pszKey = "nas-1") : dlg(&accts, pszKey) {
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    EXPECT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    EXPECT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
  }
  ~CListDlg() {
    if (dlg.GetDlgResultCode() != 1 && dlg.GetDlgResultCode() != 2) dlg.EndDialog(2);
  }
  bool Event(const char* pszId) {
    bool b = true;
    dlg.HandleHtmlEvent(pszId, nullptr, b);
    return !b;
  }
  CBookmarkListDialog dlg;
};

TEST(BookmarkListDialog, RowsInTimeAndNaturalOrder) {
  AppWithQueues();
  CMemoryAccounts accts;
  accts.AddBookmark("dir10", 1700000300);
  accts.AddBookmark("dir2", 1700000100, 1);
  accts.AddBookmark("photos", 1700000200, 2);
  CListDlg l(accts);
  EXPECT_EQ(l.dlg.GetWindow()->windowTitle().toStdString().rfind("Favorites of Office NAS", 0), 0u);
  // Newest first.
  EXPECT_EQ(Keys(l.dlg), (std::vector<std::string>{"dir10", "photos", "dir2"}));
  EXPECT_STREQ(l.dlg.GetText("pIcon-2").GetRawString(), "fs_encr");
  EXPECT_STREQ(l.dlg.GetText("pIcon-1").GetRawString(), "fs_zip");
  EXPECT_STREQ(l.dlg.GetText("pIcon-0").GetRawString(), "favorites");
  zemo::test::Settle();
  CheckShot(l.dlg.GetWindow()->grab().toImage(), "bookmark-list", true);
  // By folder, ascending: dir2 before dir10.
  l.Event("OnSortFolder");
  EXPECT_EQ(Keys(l.dlg), (std::vector<std::string>{"dir2", "dir10", "photos"}));
  l.Event("OnSortFolder");
  EXPECT_EQ(Keys(l.dlg), (std::vector<std::string>{"photos", "dir10", "dir2"}));
  // A click goes to the folder.
  EXPECT_TRUE(l.Event("OnOpen-1"));
  EXPECT_EQ(l.dlg.GetDlgResultCode(), 1);
  EXPECT_STREQ(l.dlg.m_chosen.sServerDirA.GetRawString(), "dir10");
  EXPECT_STREQ(l.dlg.m_chosen.sAcctKeyA.GetRawString(), "nas-1");
}

TEST(BookmarkListDialog, ErrorRowsAndAnEmptyAccount) {
  AppWithQueues();
  CMemoryAccounts accts;
  {
    CListDlg l(accts, "nobody");
    EXPECT_STREQ(l.dlg.GetText("pKey-0").GetRawString(), "ERROR: GetAccountByKey(nobody) failed");
    QzFolderCoords c;
    EXPECT_FALSE(l.dlg.GetFolderCoords(0, c));
    l.Event("OnOpen-0");
    EXPECT_NE(l.dlg.GetDlgResultCode(), 1);
  }
  {
    accts.m_bFailRecord = true;
    CListDlg l(accts);
    EXPECT_STREQ(l.dlg.GetText("pKey-0").GetRawString(), "ERROR: GetAccount2(nas-1) failed");
    accts.m_bFailRecord = false;
  }
  CListDlg l(accts);
  EXPECT_TRUE(l.dlg.Rows().empty());
  EXPECT_EQ(l.dlg.GetWindow()->windowTitle().toStdString().rfind("Favorites of Office NAS", 0), 0u);
  // Escape (a dialog command) ends with 2, nothing chosen.
  l.dlg.OnDialogCommand(2);
  EXPECT_EQ(l.dlg.GetDlgResultCode(), 2);
  EXPECT_TRUE(l.dlg.m_chosen.sServerDirA.IsEmpty());
}

// Answers the next modal window by the text of one of its buttons.
void AnswerWith(const char* pszButton, std::string* pSeen = nullptr) {
  WhenModal([pszButton, pSeen](QWidget* p) {
    if (auto* m = qobject_cast<QMessageBox*>(p)) {
      if (pSeen) *pSeen = (m->text() + "|" + m->informativeText()).toStdString();
    }
    for (QAbstractButton* b : p->findChildren<QAbstractButton*>()) {
      if (b->text() == pszButton) {
        b->click();
        return;
      }
    }
    ADD_FAILURE() << "no button " << pszButton;
  });
}

void TwelveJobs(const CStr&, const CStr&, std::vector<CStr>& jobs) {
  for (int i = 1; i <= 12; ++i) {
    CStr s;
    s.Format("job-%d", i);
    jobs.push_back(s);
  }
}

TEST(BookmarkListDialog, DeletingAsksAndSaves) {
  AppWithQueues();
  CMemoryAccounts accts;
  accts.AddBookmark("a", 3);
  accts.AddBookmark("b", 2);
  accts.AddBookmark("c", 1);
  CListDlg l(accts);
  AnswerWith("No");
  l.Event("OnDelete-0");
  EXPECT_EQ(l.dlg.Rows().size(), 3u);
  EXPECT_TRUE(accts.m_saves.empty());
  AnswerWith("Yes");
  l.Event("OnDelete-0");
  EXPECT_EQ(Keys(l.dlg), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(accts.m_saves, (std::vector<std::string>{"Delete Bookmark"}));
  EXPECT_EQ(accts.m_acct.m_mapBookmarks.Lookup(CStr("a")), nullptr);
  // A failed save keeps the row.
  accts.m_bFailSave = true;
  AnswerWith("Yes");
  l.Event("OnDelete-0");
  EXPECT_EQ(l.dlg.Rows().size(), 2u);
  accts.m_bFailSave = false;
  // Jobs use the folder: the alert, nothing deleted.
  l.dlg.m_pfnJobsLookup = &TwelveJobs;
  std::string sSeen;
  AnswerWith("OK", &sSeen);
  l.Event("OnDelete-0");
  EXPECT_EQ(l.dlg.Rows().size(), 2u);
  EXPECT_EQ(
      sSeen.rfind("Cannot delete account|This Folder Bookmark is used by Jobs:\njob-1\njob-2\n"
                  "job-3\njob-4\njob-5\nand more...\n",
                  0),
      0u)
      << sSeen;
}

}  // namespace
