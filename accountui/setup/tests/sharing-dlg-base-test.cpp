// The sharing dialog base in a dialog of the test's markup: URLs taken
// apart into computer and path (a table of accepted and refused ones), the
// typed path, the computer row for a local and for a remote item, and the
// share-name proposal asked of the mediator stand-in on the dialog's
// worker while the window stays up.
#include <gtest/gtest.h>

#include <string>

#include "accountui/setup/sharing-dlg-base.h"
#include "accountui/setup/tests/setup-test-support.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

const char kMarkup[] =
    "<html><head><title>Share</title></head><body><table gaps=\"6\" cellpadding=\"16\">"
    "<tr><td id=\"computer_group\"><span id=\"computer_caption\">x</span></td></tr>"
    "<tr><td><input type=\"text\" id=\"path_input\" size=\"26\"></td></tr>"
    "<tr><td id=\"empty_path_error_text\">Enter a path</td></tr>"
    "<tr><td id=\"invalid_path_error_text\">No such folder</td></tr>"
    "<tr><td><input type=\"text\" id=\"shared_folder_name_input\" size=\"26\"></td></tr>"
    "<tr><td id=\"shared_folder_name_hint_text\">-</td></tr>"
    "<tr><td id=\"shared_folder_name_error_text\">-</td></tr>"
    "</table></body></html>";

class CTestShareDlg : public CSharingDlgBase {
 public:
  using CSharingDlgBase::CSharingDlgBase;
  CStr GetHtml() override { return kMarkup; }
  void OnShareNameProposalReceived(const CRefCountingPtr<CTavActionBase>& sp) override {
    nProposals++;
    CSharingDlgBase::OnShareNameProposalReceived(sp);
  }
  int nProposals = 0;
};

class CRemoteDelegate : public CSharingUIDelegate {
 public:
  bool OnCreate(CSharingDlgBase* pDlg, TavTermErr&, CStr&) override {
    pDlg->SetZemoRootPath(sRoot.c_str());
    return bAccept;
  }
  bool LocalPathToRemoteUrl(const CStr& sPath, CStr& sUrl, TavTermErr&, CStr&) override {
    sUrl = "qztps://laptop.ann.zemo" + sPath.Mid(static_cast<int>(sRoot.size()));
    return true;
  }
  std::string sRoot = "/nonexistent-zemo-root/laptop";
  bool bAccept = true;
};

TEST(SharingDlgBase, UrlsIntoComputerAndPath) {
  TestApp();
  g_QzAcct_conn = QzAccountInfo();
  g_QzAcct_conn.CompId = "office";
  struct {
    const char* pszUrl;
    bool bOk;
    const char* pszDevice;  // GetDeviceName
    const char* pszPath;
  } cases[] = {
      {"", true, "office", ""},
      {"file:///srv/photos", true, "office", "/srv/photos"},
      {"FILE:///srv/photos", true, "office", "/srv/photos"},
      {"qztps://laptop.ann.zemo/Photos", true, "laptop", "/Photos"},
      {"qztps://laptop.ann.ZEMO/Photos", true, "laptop", "/Photos"},
      {"qztps://laptop.ann.quorvane/Photos", true, "laptop", "/Photos"},
      {"qztps://laptop.zemo/Photos", false, "", ""},
      {"qztps://laptop/Photos", false, "", ""},
      {"qztps://laptop.ann.example/Photos", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    CRemoteDelegate delegate;
    CTestShareDlg dlg(delegate);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    ASSERT_EQ(dlg.Init(c.pszUrl, err, sErr), c.bOk) << sErr.GetRawString();
    if (!c.bOk) {
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_EQ(std::string(sErr.GetRawString()),
                std::string("unsupported folder URL: '") + c.pszUrl + "'");
      continue;
    }
    EXPECT_EQ(std::string(dlg.GetDeviceName().GetRawString()), c.pszDevice);
    EXPECT_EQ(std::string(dlg.GetPath().GetRawString()), c.pszPath);
  }
  CRemoteDelegate refusing;
  refusing.bAccept = false;
  CTestShareDlg dlg(refusing);
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(dlg.Init("", err, sErr)) << "the delegate refuses";
}

TEST(SharingDlgBase, TypedPathAndTheComputerRow) {
  TestApp();
  CTempDir dir;
  CRemoteDelegate delegate;
  CTestShareDlg dlg(delegate);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Init("", err, sErr)) << sErr.GetRawString();
  Script(dlg, [&] {
    for (const auto& [sTyped, sPath] : std::vector<std::pair<std::string, std::string>>{
             {"Photos", "/Photos"}, {"/", "/"}, {"", ""}, {"/srv/x", "/srv/x"}}) {
      dlg.SetText("path_input", sTyped.c_str());
      EXPECT_EQ(std::string(dlg.GetPath().GetRawString()), sPath) << sTyped;
    }
    // A local folder: no computer row.
    ASSERT_TRUE(dlg.SetItemPath(dir.Path().c_str(), kSharingItemFolder, err, sErr));
    Settle();
    EXPECT_FALSE(Shown(dlg, "computer_text"));
    EXPECT_EQ(std::string(dlg.GetText("path_input").GetRawString()), dir.Path());
    EXPECT_FALSE(Shown(dlg, "empty_path_error_text"));
    // An item under the product's root: the remote computer and its path.
    ASSERT_TRUE(
        dlg.SetItemPath((delegate.sRoot + "/Photos").c_str(), kSharingItemFolder, err, sErr))
        << sErr.GetRawString();
    Settle();
    EXPECT_TRUE(Shown(dlg, "computer_text"));
    EXPECT_EQ(std::string(dlg.GetText("computer_text").GetRawString()), "laptop");
    EXPECT_EQ(std::string(dlg.GetDeviceUrl().GetRawString()), "qztps://laptop.ann.zemo");
    EXPECT_EQ(std::string(dlg.GetText("path_input").GetRawString()), "/Photos");
    std::vector<QWidget*> widgets;
    for (const char* pszId : {"computer_text", "path_input", "shared_folder_name_input"})
      widgets.push_back(View(dlg, pszId));
    CheckLayoutShot(dlg.GetWindow(), widgets, "sharing-base");
  });
  dlg.DoModal();
}

TEST(SharingDlgBase, ShareNameProposalOnTheWorker) {
  TestApp();
  CStandinCerts certs;
  ASSERT_TRUE(certs.Make());
  ASSERT_TRUE(certs.TrustForClients());
  CMediatorStandin med;
  CMediatorShareRoutes shares(med);
  shares.AddUser("ann", "ann-pass-1", "ann@example.com");
  AttachMediatorShareRoutes(med, shares);
  ASSERT_TRUE(med.Start(&certs));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", med.Port(), err, sErr));
  g_QzAcct_conn = QzAccountInfo();
  g_QzAcct_conn.UserId = "ann";
  g_QzAcct_conn.CompId = "office";
  g_QzAcct_conn.SetPwd("ann-pass-1");
  CRemoteDelegate delegate;
  CTestShareDlg dlg(delegate);
  ASSERT_TRUE(dlg.Init("qztps://office.ann.zemo/home/ann/Photos/", err, sErr));
  Script(dlg, [&] {
    dlg.SetText("shared_folder_name_input", "typed-name");
    EXPECT_TRUE(dlg.FillSharedFolderNameProposal());
    EXPECT_FALSE(dlg.FillSharedFolderNameProposal()) << "the same path is asked once";
    EXPECT_NE(std::string(dlg.GetText("shared_folder_name_hint_text").GetRawString())
                  .find("Getting proposed Share Name"),
              std::string::npos);
    // The window keeps painting while the worker asks.
    ASSERT_TRUE(WaitFor([&] { return dlg.nProposals == 1; }, 20000));
    EXPECT_EQ(std::string(dlg.GetText("shared_folder_name_input").GetRawString()), "ann-Photos")
        << "the proposal replaces the typed name";
    EXPECT_NE(std::string(dlg.GetText("shared_folder_name_hint_text").GetRawString())
                  .find("Shared With Me"),
              std::string::npos);
  });
  dlg.DoModal();
  EXPECT_EQ(med.Count("/propose") >= 1, true);
  med.Stop();
  g_QzAcct_conn = QzAccountInfo();
}

}  // namespace
}  // namespace zemo::test
