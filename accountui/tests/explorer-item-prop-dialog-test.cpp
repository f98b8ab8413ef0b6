// The item properties window: a real details task on the local disk
// fills it (kind, size, times, owner and ACL from the task's text), a
// missing item shows the task's error instead, servers and bookmarks are
// filled by the opener, "Copy info to clipboard" copies what is shown,
// and "Close" during the query stops the task. The type and checksum
// texts of the file information as tables.
#include <QApplication>
#include <QClipboard>

#include "accountui/account-tree-model.h"
#include "accountui/account-tree.h"
#include "accountui/explorer-item-prop-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

TEST(ExplorerItemProp, TypeTexts) {
  struct Case {
    const char* name;
    bool file, folder, link;
    uint32_t abilities;
    const char* text;
  };
  const Case cases[] = {
      {"file", true, false, false, 0, "File"},
      {"neither", false, false, false, 0, "Unknown"},
      {"folder", false, true, false, 0, "Folder"},
      {"folder no create no files", false, true, false, 3, "Folder [no create] [no files]"},
      {"removable read-only disk", false, true, false, 4 | 0x200 | 0x800,
       "Disk Removable ReadOnly"},
      {"fixed disk", false, true, false, 4 | 0x100, "Disk Fixed"},
      {"remote disk", false, true, false, 4 | 0x400, "Disk Remote"},
      {"link to folder without create", false, true, true, 2, "Link to Folder [no create]"},
      {"link to file", true, false, true, 0, "Link to File"},
  };
  for (const Case& c : cases) {
    CFileInfo info;
    info.bIsFile = c.file;
    info.bIsFolder = c.folder;
    info.bIsLink = c.link;
    info.dwAbilities = c.abilities;
    EXPECT_STREQ(CExplorerItemPropDialog::TypeText(info).GetRawString(), c.text) << c.name;
  }
  const char* const names[] = {"Checksum0",    "MD5",  "SHA1",  "SHA256",
                               "QuickXorHash", "GUID", "CRC32", "Checksum7"};
  for (int n = 0; n <= 7; ++n)
    EXPECT_STREQ(CExplorerItemPropDialog::CheckSumName(n).GetRawString(), names[n]) << n;
}

class ItemPropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    m_dir.Write("report.txt", std::string(1500, 'r'));
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.Path()).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << m_sErr.GetRawString();
    ASSERT_TRUE(m_tree.Init(&m_model));
  }
  CExplorerItemPropDialog* Open(const char* pszPath, int nType) {
    CStrW sUrl = GfUtf8ToUnicode(m_fs.GetUrl(pszPath));
    auto* pDlg = new CExplorerItemPropDialog(sUrl, nType, u"account_tree_background_color",
                                             u"account_tree_divider_color");
    CAccountTreeModel::TaskPtr spTask;
    m_nId = m_model.InsertTask(new CGetItemDetailsTask(&m_fs, pszPath), pDlg,
                               CAccountTreeTask::enOpDetails, spTask);
    m_spTask = spTask;
    m_tree.StartTaskWithDialog(false, spTask, pDlg);
    return pDlg;
  }
  zemo::test::CTempDir m_dir;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
  CAccountTreeModel m_model;
  CAccountTree m_tree;
  CAccountTreeModel::TaskPtr m_spTask;
  int m_nId = 0;
};

TEST_F(ItemPropTest, ADetailsTaskFillsTheWindow) {
  CExplorerItemPropDialog* pDlg = Open("/report.txt", CAccountTreeModel::enItemFile);
  EXPECT_EQ(pDlg->GetTimerId(), CExplorerItemPropDialog::timer_id.load());
  ASSERT_TRUE(WaitFor([&] { return pDlg->IsDone(); }, 10000));
  zemo::test::Settle();
  EXPECT_EQ(pDlg->GetWindow()->windowTitle().toStdString(), "File Properties");
  EXPECT_STREQ(pDlg->GetText("pName").GetRawString(), "report.txt");
  EXPECT_STREQ(pDlg->GetText("pType").GetRawString(), "File");
  EXPECT_STREQ(pDlg->GetText("pSize").GetRawString(), "1.50 KB (1,500 bytes)");
  EXPECT_FALSE(IsShown(*pDlg, "pError"));
  EXPECT_TRUE(El(*pDlg, "pCopy")->IsEnabled());
  CheckShot(pDlg->GetWindow()->grab().toImage(), "item-properties-file", true);
  bool b = true;
  pDlg->HandleHtmlEvent("OnCopyInfo", nullptr, b);
  EXPECT_NE(QApplication::clipboard()->text().toStdString().find("size=1500 "), std::string::npos)
      << QApplication::clipboard()->text().toStdString();
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
  EXPECT_TRUE(pDlg->IsGuiGone());
  ASSERT_TRUE(WaitFor([&] { return m_model.LookupTask(m_nId) == nullptr; }, 5000));
}

TEST_F(ItemPropTest, AMissingItemShowsTheError) {
  CExplorerItemPropDialog* pDlg = Open("/gone.txt", CAccountTreeModel::enItemFile);
  ASSERT_TRUE(WaitFor([&] { return pDlg->IsDone(); }, 10000));
  zemo::test::Settle();
  EXPECT_TRUE(IsShown(*pDlg, "pError"));
  EXPECT_FALSE(IsShown(*pDlg, "pDetails"));
  EXPECT_NE(std::string(pDlg->GetText("pError").GetRawString()).find("gone.txt"),
            std::string::npos);
  CheckShot(pDlg->GetWindow()->grab().toImage(), "item-properties-error", true);
  ASSERT_TRUE(WaitFor([&] { return m_spTask->IsCompleted(); }, 10000));
  EXPECT_EQ(m_spTask->GetState(), TavTaskState_Failed);
  bool b = true;
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
}

TEST_F(ItemPropTest, OwnerAndAclFromTheTaskText) {
  struct Case {
    const char* name;
    const char* text;
    bool owner, acl, comment;
    const char* ownerText;
  };
  const Case cases[] = {
      {"both", "Owner: ann:staff ACL: user::rw-", true, true, false, "ann:staff"},
      {"neither", "Owner: Unavailable ACL: Unavailable", false, false, false, ""},
      {"owner failed", "Owner: Error: permission denied ACL: Unavailable", true, false, false,
       "Error: permission denied"},
      {"free text", "shared by the server", false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* pDlg =
        new CExplorerItemPropDialog(u"file:///x/a.txt", CAccountTreeModel::enItemFile, u"", u"");
    std::unique_ptr<CExplorerItemPropDialog> owner(pDlg);
    ASSERT_TRUE(pDlg->Create(0));
    pDlg->ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return pDlg->GetWindow()->isVisible(); }));
    {
      QzCritSecLock lock(pDlg->m_csProgress, "test");
      pDlg->m_item_info.sNameA = "a.txt";
      pDlg->m_item_info.bIsFile = true;
      pDlg->m_item_info.size = 7;
      pDlg->m_item_info.nCkSumType = 7;
      pDlg->m_item_info.sCheckSumA = "abcdef";
      pDlg->m_item_info.sComment = c.text;
    }
    pDlg->UpdateGUI();
    EXPECT_EQ(IsShown(*pDlg, "pOwner"), c.owner);
    EXPECT_EQ(IsShown(*pDlg, "pAcl"), c.acl);
    EXPECT_EQ(IsShown(*pDlg, "pComment"), c.comment);
    if (c.owner) {
      EXPECT_STREQ(pDlg->GetText("pOwner").GetRawString(), c.ownerText);
    }
    if (c.acl) {
      EXPECT_STREQ(pDlg->GetText("pAcl").GetRawString(), "user::rw-");
    }
    EXPECT_STREQ(pDlg->GetText("pCheckSumLabel").GetRawString(), "Checksum7");
  }
}

TEST_F(ItemPropTest, ServersAndBookmarksAreFilledByTheOpener) {
  {
    CExplorerItemPropDialog dlg(u"smb://nas/", CAccountTreeModel::enItemServer, u"", u"");
    ASSERT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
    dlg.ShowServerInfo(u"nas", u"Office storage");
    EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Server Properties");
    EXPECT_FALSE(IsShown(dlg, "pSize"));
    EXPECT_TRUE(IsShown(dlg, "pComment"));
    dlg.OnCopyInfo();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Server: name=nas comment=Office storage");
    zemo::test::Settle();
    CheckShot(dlg.GetWindow()->grab().toImage(), "item-properties-server", true);
  }
  CExplorerItemPropDialog dlg(u"bmk://Photos", CAccountTreeModel::enItemBookmark, u"", u"");
  ASSERT_TRUE(dlg.Create(0));
  dlg.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
  QzFolderCoords coords;
  coords.opts.nCompressType = 1;
  coords.opts.nCipherType = 2;
  coords.opts.bEncryptPaths = true;
  dlg.ShowBookmarkInfo(u"Photos", coords);
  EXPECT_TRUE(IsShown(dlg, "pCompressed"));
  dlg.OnCopyInfo();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "Bookmark: name=Photos compression=Yes, AES-256 encryption=File names");
}

TEST_F(ItemPropTest, CloseDuringTheQueryStopsTheTask) {
  auto* pDlg = new CExplorerItemPropDialog(u"file:///x", CAccountTreeModel::enItemFolder, u"", u"");
  std::unique_ptr<CExplorerItemPropDialog> owner(pDlg);
  ASSERT_TRUE(pDlg->Create(0));
  pDlg->ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return pDlg->GetWindow()->isVisible(); }));
  bool b = true;
  pDlg->HandleHtmlEvent("OnCloseBtn", nullptr, b);
  EXPECT_TRUE(pDlg->IsGuiGone());
  EXPECT_STREQ(pDlg->GetStopReason().GetRawString(), "Close button");
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(pDlg->foShouldStop(err, sErr));
}

}  // namespace
