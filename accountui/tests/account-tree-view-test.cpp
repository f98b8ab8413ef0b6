// The account tree's view on real widgets over the file-system registry:
// a local folder navigated to by URL (folders first, natural order, the
// model's columns), opening a folder and going back up with the item
// focused, a URL whose last name is an item to focus, a missing path and
// an unknown kind refused with their errors while the folder shown stays,
// the root of accounts, the effective selection with and without ticks,
// a refresh, and the detail columns.
#include <sys/stat.h>

#include "accountui/account-tree.h"
#include "accountui/tests/accountui-test-support.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-dialog.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

struct CEvents {
  std::vector<std::string> log;
  bool Done(CAccountTree*, const CStr& sUrl, bool bFlag) {
    log.push_back("done " + std::string(sUrl.GetRawString()) + (bFlag ? " +name" : ""));
    return true;
  }
  bool Error(CAccountTree*, const CStr& sText) {
    log.push_back("error " + std::string(sText.GetRawString()));
    return true;
  }
};

class AccountTreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    ASSERT_EQ(mkdir(m_dir.File("docs").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.File("docs/dir10").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_dir.File("docs/dir2").c_str(), 0755), 0);
    m_dir.Write("docs/b.txt", "beta!");
    m_dir.Write("docs/a.txt", "al");
    m_dir.Write("docs/dir2/inner.txt", "x");
    m_model.Init(nullptr, nullptr);
    ASSERT_TRUE(m_tree.Init(&m_model));
    m_tree.m_spOnNavigationDone =
        new CTav3ArgsEventHandlerT<CEvents, CAccountTree*, const CStr&, bool>(&m_ev,
                                                                              &CEvents::Done);
    m_tree.m_spOnNavigationError =
        new CTav2ArgsEventHandlerT<CEvents, CAccountTree*, const CStr&>(&m_ev, &CEvents::Error);
    m_pDlg = std::make_unique<CTavUIDialog>(u"Tree");
    m_pDlg->content()->Layout().Add(m_tree.GetElement())->FlexyWidth()->FlexyHeight()->EndLayout();
    m_pDlg->SetInitialSizeMin(640, 300);
    ASSERT_TRUE(m_pDlg->Create(0));
    m_pDlg->ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return m_pDlg->GetWindow()->isVisible(); }));
  }
  void TearDown() override { m_pDlg->EndDialog(2); }
  std::string Url(const char* pszRel) { return "file://" + m_dir.File(pszRel); }
  // The navigation just begun has come to its end (its done or error
  // event has been raised).
  bool Arrived() {
    return WaitFor([&] { return !m_tree.IsNavigating(); }, 20000);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (size_t i = 0; i < m_model.GetItemCount(); i++)
      v.push_back(
          m_model.GetColumnValue(int(i), CAccountTreeModel::enColDisplayName).GetRawString());
    return v;
  }

  // The window goes last: the tree's list lives in it.
  std::unique_ptr<CTavUIDialog> m_pDlg;
  zemo::test::CTempDir m_dir;
  CEvents m_ev;
  CAccountTreeModel m_model;
  CAccountTree m_tree;
};

TEST_F(AccountTreeViewTest, NavigatesIntoAFolderAndBackUp) {
  ASSERT_TRUE(m_tree.NavigateToURL(Url("docs").c_str()));
  ASSERT_TRUE(Arrived());
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir2", "dir10", "a.txt", "b.txt"}));
  EXPECT_EQ(m_model.GetItemType(0), CAccountTreeModel::enItemFolder);
  EXPECT_EQ(m_model.GetItemType(2), CAccountTreeModel::enItemFile);
  EXPECT_EQ(m_model.GetItemType(9), CAccountTreeModel::enItemNone);
  EXPECT_STREQ(m_model.GetColumnValue(3, CAccountTreeModel::enColPath).GetRawString(), "/b.txt");
  EXPECT_STREQ(m_model.GetURL(0).GetRawString(), (Url("docs") + "/dir2").c_str());
  EXPECT_EQ(m_model.GetItem(3)->m_nSize, 5);
  EXPECT_EQ(m_model.GetItem(0)->m_nSize, -1);
  EXPECT_EQ(m_tree.GetListView()->GetItemCount(), 4u);
  EXPECT_EQ(m_tree.GetCurrentItem(), 0);
  zemo::test::Settle();
  CheckShot(m_pDlg->GetWindow()->grab().toImage(), "account-tree-view-docs",
            m_tree.GetListView()->GetItemCount() == 4);

  // Open the focused folder, then back up: the folder is focused again.
  ASSERT_TRUE(m_tree.OnActionOpen());
  ASSERT_TRUE(Arrived());
  EXPECT_EQ(Names(), (std::vector<std::string>{"inner.txt"}));
  EXPECT_STREQ(m_tree.GetCurrentURL().GetRawString(), (Url("docs") + "/dir2").c_str());
  EXPECT_STREQ(m_model.GetColumnValue(0, CAccountTreeModel::enColPath).GetRawString(),
               "/dir2/inner.txt");
  EXPECT_FALSE(m_tree.OnActionOpen());  // a file is not opened here
  ASSERT_TRUE(m_tree.NavigateUp());
  ASSERT_TRUE(Arrived());
  EXPECT_EQ(m_tree.GetCurrentItem(), 0);
  EXPECT_FALSE(m_tree.NavigateUp());  // the top of this file system
  ASSERT_EQ(m_ev.log.size(), 3u);
  EXPECT_EQ(m_ev.log[0], "done " + Url("docs"));

  // The last name as an item to focus.
  QzFolderCoords coords;
  coords.conn.m_sUrlA = (Url("docs") + "/b.txt").c_str();
  ASSERT_TRUE(m_tree.NavigateTo(coords, true));
  ASSERT_TRUE(Arrived());
  EXPECT_EQ(m_tree.GetCurrentItem(), 3);
  EXPECT_EQ(m_ev.log.back(), "done " + Url("docs") + " +name");
}

TEST_F(AccountTreeViewTest, RefusesAMissingPathAndKeepsTheFolder) {
  ASSERT_TRUE(m_tree.NavigateToURL(Url("docs").c_str()));
  ASSERT_TRUE(Arrived());
  struct Case {
    std::string url;
    const char* expect;
  };
  const Case cases[] = {{Url("nothing-here"), "Cannot "},
                        {Url("docs/a.txt"), "Cannot open"},
                        {"nosuchkind://host/x", "No file system"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    m_ev.log.clear();
    // An unknown kind is refused at once; the others fail on the worker.
    EXPECT_EQ(m_tree.NavigateToURL(c.url.c_str()), c.url.rfind("file:", 0) == 0);
    ASSERT_TRUE(Arrived());
    ASSERT_EQ(m_ev.log.size(), 1u);
    EXPECT_EQ(m_ev.log[0].rfind(std::string("error ") + c.expect, 0), 0u) << m_ev.log[0];
    EXPECT_EQ(m_tree.m_sLastError.GetRawString(), m_ev.log[0].substr(6));
    EXPECT_STREQ(m_tree.GetCurrentURL().GetRawString(), Url("docs").c_str());
    EXPECT_EQ(m_model.GetItemCount(), 4u);
  }
}

TEST_F(AccountTreeViewTest, EffectiveSelectionAndTicks) {
  ASSERT_TRUE(m_tree.NavigateToURL(Url("docs").c_str()));
  ASSERT_TRUE(Arrived());
  std::vector<CStr> sel;
  m_tree.SetCurrentItem(2);
  m_tree.ComputeEffectiveSelection(sel);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_STREQ(sel[0].GetRawString(), "/a.txt");
  EXPECT_EQ(m_tree.GetSelection().size(), 1u);
  // Ticks count only in a checkbox mode; mode 2 takes folders only.
  EXPECT_FALSE(m_tree.SetItemChecked(1, true));
  m_tree.SetCheckboxMode(2);
  EXPECT_EQ(m_tree.GetCheckboxMode(), 2);
  EXPECT_TRUE(m_tree.SetItemChecked(1, true));
  EXPECT_FALSE(m_tree.SetItemChecked(3, true));
  m_tree.ComputeEffectiveSelection(sel);
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_STREQ(sel[0].GetRawString(), "/dir10");
  m_tree.SetCheckboxMode(1);
  EXPECT_TRUE(m_tree.SetItemChecked(3, true));
  m_tree.ComputeEffectiveSelection(sel);
  EXPECT_EQ(sel.size(), 2u);
}

TEST_F(AccountTreeViewTest, RootOfAccountsOpensTheLocalFiles) {
  m_tree.SelectExpandLocalFileSys();
  ASSERT_GE(m_model.GetItemCount(), 1u);
  EXPECT_EQ(m_model.GetItemType(0), CAccountTreeModel::enItemAccount);
  EXPECT_FALSE(m_model.IsFilled());
  EXPECT_TRUE(m_tree.GetCurrentURL().IsEmpty());
  std::vector<CStr> sel;
  m_tree.ComputeEffectiveSelection(sel);
  EXPECT_TRUE(sel.empty());  // accounts are no file-system items
  ASSERT_TRUE(m_tree.OnActionOpen());
  ASSERT_TRUE(Arrived());
  EXPECT_STREQ(m_tree.GetCurrentURL().GetRawString(), "file:///");
  EXPECT_TRUE(m_model.IsFilled());
  EXPECT_GE(m_model.FindItemByName("tmp"), 0);
}

TEST_F(AccountTreeViewTest, RefreshListsAgainAndKeepsTheFocusedName) {
  ASSERT_TRUE(m_tree.NavigateToURL(Url("docs").c_str()));
  ASSERT_TRUE(Arrived());
  m_tree.SetCurrentItem(3);  // b.txt
  m_dir.Write("docs/0.txt", "new");
  ASSERT_TRUE(m_tree.OnActionRefresh());
  ASSERT_TRUE(Arrived());
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir2", "dir10", "0.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(m_tree.GetCurrentItem(), 4);
  // The folder gone: the error, and the items shown stay.
  m_ev.log.clear();
  const std::string sDocs = m_dir.File("docs"), sAway = m_dir.File("away");
  ASSERT_EQ(rename(sDocs.c_str(), sAway.c_str()), 0);
  EXPECT_TRUE(m_tree.OnActionRefresh());
  ASSERT_TRUE(Arrived());
  ASSERT_EQ(m_ev.log.size(), 1u);
  EXPECT_EQ(m_ev.log[0].rfind("error Cannot list", 0), 0u) << m_ev.log[0];
  EXPECT_EQ(m_model.GetItemCount(), 5u);
}

TEST_F(AccountTreeViewTest, DetailColumnsHideAndShow) {
  ASSERT_TRUE(m_tree.NavigateToURL(Url("docs").c_str()));
  ASSERT_TRUE(Arrived());
  m_tree.ShowDetails(false);
  EXPECT_FALSE(m_tree.IsShowingDetails());
  zemo::test::Settle();
  CheckShot(m_pDlg->GetWindow()->grab().toImage(), "account-tree-view-no-details", true);
  m_tree.ShowDetails(true);
  EXPECT_TRUE(m_tree.IsShowingDetails());
}

}  // namespace
