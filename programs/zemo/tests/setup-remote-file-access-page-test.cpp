// The remote file access page of the account setup wizard on real widgets
// (offscreen, Fusion), as the Server tab opens it (the served folders only):
// the rows from the wizard's model, adding, renaming, switching and
// removing folders, the automatic rows of network volumes, and "Apply"
// refusing nested folders. ZEMO_SAVE_SHOTS=1 saves
// "setup-remote-file-access-100.png".
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "accountui/setup/tests/setup-test-support.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool Shares(const CStr&, TAV::CTavArray<ZmNetworkShare>& shares, TavTermErr&, CStr&) {
  ZmNetworkShare s;
  s.m_target.FolderName = "ANN";  // the name of a user row in another case
  s.m_target.ReadOnly = 1;
  s.m_sMountPath = "/mnt/nas";
  shares.Add(s);
  return true;
}

bool FailingShares(const CStr&, TAV::CTavArray<ZmNetworkShare>&, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "no mount table";
  return false;
}

bool Enabled(CTavUIHtmlDocument& doc, const char* pszId) {
  QWidget* v = View(doc, pszId);
  return v != nullptr && v->isEnabled();
}

std::vector<std::string> RowNames(const CRemoteFileAccessPage& page) {
  std::vector<std::string> v;
  for (const auto& r : page.Rows()) v.push_back(S(r.m_sName));
  return v;
}

class RemoteFileAccessPage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_sOldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    mkdir(m_dir.File("ann").c_str(), 0700);
    setenv("HOME", m_dir.File("ann").c_str(), 1);
    m_oldAcct = g_QzAcct_conn;
    g_QzAcct_conn = QzAccountInfo();
  }
  void TearDown() override {
    setenv("HOME", m_sOldHome.c_str(), 1);
    g_QzAcct_conn = m_oldAcct;
    ZmSetRemoteFileAccessListers(nullptr, nullptr);
    CRemoteFileAccessPage::SetFolderChooser(nullptr);
    CRemoteFileAccessPage::SetRenamePrompt(nullptr);
  }
  CTempDir m_dir;
  std::string m_sOldHome;
  QzAccountInfo m_oldAcct;
};

TEST_F(RemoteFileAccessPage, FoldersAreChosenNamedAndCheckedBeforeApply) {
  if (geteuid() != 0) GTEST_SKIP() << "serving files is set up by an administrator";
  QzZemoAccountSetupDlg wiz(nullptr);
  wiz.m_sSysDomainUser = std::to_string(getuid()).c_str();
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(wiz.InitForMode(ZmSetupRemoteFileAccess, err, sErr)) << S(sErr);
  ASSERT_EQ(wiz.m_model.m_nSource, CRemoteFileAccessPage::Model::kSourceDefault);
  std::vector<std::string> chosen = {m_dir.File("ann") + "/", "/srv/photos/", "/", "/other/ann"};
  size_t nChosen = 0;
  CRemoteFileAccessPage::SetFolderChooser([&](CStr& sPath) {
    if (nChosen >= chosen.size()) return false;
    sPath = chosen[nChosen++].c_str();
    return true;
  });
  std::vector<std::string> takenSeen;
  CRemoteFileAccessPage::SetRenamePrompt(
      [&](const CStr&, const std::vector<CStr>& taken, CStr& sNew) {
        takenSeen.clear();
        for (const CStr& s : taken) takenSeen.push_back(S(s));
        sNew = "  Photos  ";
        return true;
      });
  ZmSetRemoteFileAccessListers(nullptr, &Shares);
  bool bRan = false;
  std::string sWarning;
  Script(wiz, [&] {
    bRan = true;
    ASSERT_EQ(wiz.GetCurrentPageID(), QzZemoAccountSetupDlg::kRemoteFileAccessPage);
    auto* pPage = dynamic_cast<CRemoteFileAccessPage*>(wiz.GetCurrentPage());
    ASSERT_NE(pPage, nullptr);
    CRemoteFileAccessPage& page = *pPage;
    // The model's default: the profile folder, read-write.
    EXPECT_EQ(RowNames(page), std::vector<std::string>{"ann"});
    EXPECT_EQ(S(page.GetText(page.Rows()[0].m_sId + "_access")), "No");
    EXPECT_FALSE(Enabled(page, "file_server_root_remove_button"));

    // The same folder with a trailing slash only selects its row.
    Click(page, "file_server_root_add_button");
    EXPECT_EQ(page.Rows().size(), 1u);
    EXPECT_FALSE(page.IsModified());
    CStr sSel;
    ASSERT_TRUE(page.GetSelectedFolderRowId(sSel));
    EXPECT_EQ(sSel, page.Rows()[0].m_sId);
    // New folders: named by their last component, "/" as "Root", a taken
    // name with " (2)".
    for (int i = 0; i < 3; i++) Click(page, "file_server_root_add_button");
    EXPECT_EQ(RowNames(page), (std::vector<std::string>{"ann", "photos", "Root", "ann (2)"}));
    EXPECT_EQ(S(page.Rows()[1].m_sPath), "/srv/photos");
    EXPECT_TRUE(page.IsModified());
    EXPECT_TRUE(Enabled(page, "file_server_root_remove_button"));

    // The photos row: renamed (spaces trimmed), switched to read-only.
    const CStr sPhotos = page.Rows()[1].m_sId;
    Click(page, (S(sPhotos) + "_name").c_str());
    ASSERT_TRUE(page.GetSelectedFolderRowId(sSel));
    EXPECT_EQ(sSel, sPhotos);
    bool bPassOn = true;
    page.HandleHtmlEvent("OnFileServerRootRenameFolder", nullptr, bPassOn);
    EXPECT_EQ(takenSeen, (std::vector<std::string>{"ann", "Root", "ann (2)"}));
    EXPECT_EQ(RowNames(page)[1], "Photos");
    EXPECT_EQ(S(page.GetText(sPhotos + "_name")), "Photos");
    page.HandleHtmlEvent("OnFileServerRootToggleReadOnly", nullptr, bPassOn);
    EXPECT_EQ(S(page.GetText(sPhotos + "_access")), "Yes");

    // Network volumes: an automatic row that cannot be changed.
    Click(page, "show_network_shares");
    Settle();
    ASSERT_EQ(page.Rows().size(), 5u);
    const CStr sAuto = page.Rows()[4].m_sId;
    EXPECT_EQ(S(page.Rows()[4].m_sName), "ANN (3)");
    EXPECT_TRUE(page.IsAutomaticFolderRow(sAuto));
    Click(page, (S(sAuto) + "_path").c_str());
    EXPECT_FALSE(Enabled(page, "file_server_root_remove_button"));
    page.HandleHtmlEvent("OnFileServerRootRemoveFolder", nullptr, bPassOn);
    page.HandleHtmlEvent("OnFileServerRootToggleReadOnly", nullptr, bPassOn);
    EXPECT_EQ(page.Rows().size(), 5u);
    EXPECT_EQ(S(page.GetText(sAuto + "_access")), "Yes");
    Settle();
    std::vector<QWidget*> widgets;
    for (const char* pszId :
         {"file_server_root_add_button", "file_server_root_remove_button", "file_server_root_table",
          "show_network_shares", "IDS_Btn_Apply", "IDS_Btn_Cancel"}) {
      QWidget* v = View(page, pszId);
      ASSERT_NE(v, nullptr) << pszId;
      EXPECT_TRUE(v->isVisible()) << pszId;
      widgets.push_back(v);
    }
    CheckLayoutShot(wiz.GetWindow(), widgets, "setup-remote-file-access");

    // "Apply" with "/" among the folders: every nested pair is named.
    AnswerBox(QMessageBox::Ok, &sWarning);
    Click(page, "IDS_Btn_Apply");
    WaitFor([&] { return !sWarning.empty(); }, 5000);
    EXPECT_EQ(wiz.GetCurrentPageID(), QzZemoAccountSetupDlg::kRemoteFileAccessPage);
    // The wizard's model holds the user rows only, changed by the user.
    ASSERT_EQ(wiz.m_model.m_aFolders.GetCount(), 4u);
    EXPECT_EQ(wiz.m_model.m_nSource, CRemoteFileAccessPage::Model::kSourceUser);
    EXPECT_TRUE(wiz.m_model.m_bShowNetworkShares);
    EXPECT_TRUE(wiz.m_model.m_aFolders[1].m_bReadOnly);

    // Removing "Root" leaves folders that do not nest.
    const CStr sRoot = page.Rows()[2].m_sId;
    page.SelectRow(sRoot);
    Click(page, "file_server_root_remove_button");
    EXPECT_EQ(RowNames(page), (std::vector<std::string>{"ann", "Photos", "ann (2)", "ANN (3)"}));
    TavTermErr e2 = TavTErr_None;
    CStr s2;
    CRemoteFileAccessPage::Model model;
    ASSERT_TRUE(page.SaveToModel(model, e2, s2)) << S(s2);
    QzServAccountHomeMap map;
    ASSERT_TRUE(model.ConvertToHomeMapping(map, e2, s2)) << S(s2);
    CStr sTarget;
    ASSERT_TRUE(map.Map().Lookup(CStr("Photos"), sTarget));
    EXPECT_EQ(S(sTarget), "Rfile:///srv/photos");
    EXPECT_EQ(map.Map().GetCount(), 3u);

    // A failing volume listing clears its box again.
    ZmSetRemoteFileAccessListers(nullptr, &FailingShares);
    std::string sListErr;
    AnswerBox(QMessageBox::Ok, &sListErr);
    Click(page, "show_network_shares");  // off: the automatic row goes
    Settle();
    Click(page, "show_network_shares");  // on again: the listing fails
    WaitFor([&] { return !sListErr.empty(); }, 5000);
    EXPECT_EQ(sListErr,
              "Cannot display automatically available folders: Cannot list network "
              "shares: no mount table");
    EXPECT_FALSE(page.GetCheckBoxCheck("show_network_shares"));
    EXPECT_EQ(page.Rows().size(), 3u);
  });
  EXPECT_EQ(wiz.DoModal(), 2);
  ASSERT_TRUE(bRan);
  const std::string sDash = " \xE2\x80\x94 ";
  EXPECT_NE(sWarning.find("The selected home folders overlap:"), std::string::npos) << sWarning;
  EXPECT_NE(sWarning.find("\"Root\"" + sDash + "/" + sDash + "Read/Write\ncontains\n\"ann\""),
            std::string::npos)
      << sWarning;
  EXPECT_NE(sWarning.find("contains\n\"Photos\""), std::string::npos) << sWarning;
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {
TEST(RemoteFileAccessPageMarkup, ThePageBuilds) {
  TestApp();
  QzZemoAccountSetupDlg wiz(nullptr);
  std::unique_ptr<CTavFramelessWizard::CWizardPageForm> p(
      wiz.CreateNewPage(QzZemoAccountSetupDlg::kRemoteFileAccessPage));
  ASSERT_NE(p, nullptr);
  CTavUIStyleSheet sheet;
  TavTermErr err;
  CStr sErr;
  EXPECT_NE(p->CreatePage(&sheet, err, sErr), nullptr) << S(sErr);
}
}  // namespace
}  // namespace zemo::test
