// The share dialog as a person fills it, by element id, from a table: no
// folder, a folder that does not exist, a bad recipient address, a share
// name too short, then everything right: the proposal from the mediator
// stand-in fills the share name and the share is made there.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "accountui/setup/sharing-dlg.h"
#include "accountui/setup/tests/setup-test-support.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin-shares.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

class SharingDlgFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_shares.AddUser("ann", "ann-pass-1", "ann@example.com");
    m_shares.AddUser("bob", "bob-pass-1", "bob@example.com");
    m_accounts.AddAccount("bob", "bob-pass-1", "bob@example.com", "Bob");
    AttachMediatorAccountRoutes(m_med, m_accounts);
    AttachMediatorShareRoutes(m_med, m_shares);
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr));
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "ann";
    g_QzAcct_conn.UserEmail = "ann@example.com";
    g_QzAcct_conn.CompId = "office";
    g_QzAcct_conn.SetPwd("ann-pass-1");
    m_sFolder = m_dir.File("Photos");
    mkdir(m_sFolder.c_str(), 0700);
  }
  void TearDown() override {
    m_med.Stop();
    g_QzAcct_conn = QzAccountInfo();
  }
  CTempDir m_dir;
  std::string m_sFolder;
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CMediatorAccountRoutes m_accounts{"Zemo Mediator", "quorvane", "qz4vrnx"};
  CMediatorShareRoutes m_shares{m_med};
};

struct CCase {
  const char* pszWhat;
  std::string sPath, sEmail, sName;  // sName empty: the proposal's
  const char* pszShownError;         // the error line shown, null: none (ends with 1)
  const char* pszErrorText;          // its text, null: the markup's
};

TEST_F(SharingDlgFlow, FieldsRefusedThenShared) {
  const CCase cases[] = {
      {"no folder", "", "bob@example.com", "photos", "empty_path_error_text", nullptr},
      {"no such folder", "/nonexistent-zemo-folder", "bob@example.com", "photos",
       "invalid_path_error_text", nullptr},
      {"bad address", "*", "bob-at-example", "photos", "email_error_text", nullptr},
      {"share name too short", "*", "bob@example.com", "ab", "shared_folder_name_error_text",
       "Share Name cannot be shorter than 3 characters"},
      {"shared", "*", "  bob@example.com ", "", nullptr, nullptr},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    const std::string sPath = c.sPath == "*" ? m_sFolder : c.sPath;
    std::string sConfirm;
    bool bChecked = false;
    auto* pStart = new QTimer;
    // The dialog is made by the entry point: find it once it is up.
    QObject::connect(pStart, &QTimer::timeout, pStart, [&, pStart] {
      auto* pDlg = dynamic_cast<CSharingDlg*>(CTavUIDialog::GetModalDialog());
      if (pDlg == nullptr || !pDlg->IsWindowVisible()) return;
      pStart->stop();
      pStart->deleteLater();
      CSharingDlg& dlg = *pDlg;
      Settle();
      EXPECT_TRUE(dlg.GetCheckBoxCheck("read_only")) << "read-only at first";
      Type(dlg, "path_input", sPath);
      Type(dlg, "to_user_email", c.sEmail);
      if (!c.sName.empty()) {
        // The proposals for what was typed come first.
        WaitFor([&] { return !dlg.GetText("shared_folder_name_input").IsEmpty(); }, 3000);
        Settle();
        Type(dlg, "shared_folder_name_input", c.sName);
      } else {
        ASSERT_TRUE(WaitFor(
            [&] {
              return std::string(dlg.GetText("shared_folder_name_input").GetRawString()) ==
                     "ann-Photos";
            },
            20000))
            << "the mediator's proposal";
      }
      if (c.pszShownError == nullptr) AnswerBox(QMessageBox::Ok, &sConfirm);
      Click(dlg, "share_button");
      Settle();
      bChecked = true;
      if (c.pszShownError == nullptr) return;  // ended with 1
      EXPECT_TRUE(dlg.IsWindowVisible()) << "a refusal keeps the dialog";
      for (const char* pszLine : {"empty_path_error_text", "invalid_path_error_text",
                                  "email_error_text", "shared_folder_name_error_text"})
        EXPECT_EQ(Shown(dlg, pszLine), std::string(pszLine) == c.pszShownError) << pszLine;
      if (c.pszErrorText != nullptr) {
        EXPECT_EQ(std::string(dlg.GetText(c.pszShownError).GetRawString()), c.pszErrorText);
      }
      if (std::string(c.pszWhat) == "bad address") {
        std::vector<QWidget*> widgets;
        for (const char* pszId :
             {"path_input", "browse_button", "to_user_email", "email_error_text", "read_only",
              "shared_folder_name_input", "share_button", "cancel_button"})
          widgets.push_back(View(dlg, pszId));
        CheckLayoutShot(dlg.GetWindow(), widgets, "sharing-dlg-refused");
      }
      Click(dlg, "cancel_button");
    });
    pStart->start(5);
    const bool bShared = TavShareFolderGUIWithOptions("", 0, nullptr);
    EXPECT_TRUE(bChecked);
    EXPECT_EQ(bShared, c.pszShownError == nullptr);
    if (c.pszShownError == nullptr) {
      EXPECT_EQ(sConfirm.rfind("You have shared", 0), 0u) << sConfirm;
      const auto grants = m_shares.Grants();
      ASSERT_EQ(grants.size(), 1u);
      EXPECT_EQ(std::string(grants[0].m_sFrFolderA.GetRawString()), m_sFolder);
      EXPECT_EQ(std::string(grants[0].m_sFrCompIdA.GetRawString()), "office");
      EXPECT_EQ(std::string(grants[0].m_sToEmailA.GetRawString()), "bob@example.com") << "trimmed";
      EXPECT_TRUE(grants[0].m_bReadOnly);
    } else {
      EXPECT_TRUE(m_shares.Grants().empty());
    }
  }
}

// The unified dialog for a folder: one day chosen, the private group, a
// proposal; a bad address hides the name hint until it is corrected; then
// a public link of one hour is made.
TEST_F(SharingDlgFlow, UnifiedDialogPrivateThenPublicLink) {
  CLinkWindowSeen link;
  bool bChecked = false;
  auto* pStart = new QTimer;
  QObject::connect(pStart, &QTimer::timeout, pStart, [&, pStart] {
    auto* pDlg = dynamic_cast<CUnifiedSharingDlg*>(CTavUIDialog::GetModalDialog());
    if (pDlg == nullptr || !pDlg->IsWindowVisible()) return;
    pStart->stop();
    pStart->deleteLater();
    CUnifiedSharingDlg& dlg = *pDlg;
    Settle();
    EXPECT_EQ(dlg.GetIndexOfSelectedItem("expiration_time_select"), 5) << "1 day";
    EXPECT_EQ(dlg.GetItemCount("expiration_time_select"), 8);
    EXPECT_TRUE(Shown(dlg, "private_group"));
    EXPECT_FALSE(Shown(dlg, "public_group"));
    EXPECT_TRUE(dlg.GetCheckBoxCheck("read_only"));
    EXPECT_EQ(dlg.GetItemType(), kSharingItemFolder);
    ASSERT_TRUE(WaitFor(
        [&] {
          return std::string(dlg.GetText("shared_folder_name_input").GetRawString()) ==
                 "ann-Photos";
        },
        20000));
    Type(dlg, "to_user_email", "bob-at-example");
    Click(dlg, "share_button");
    Settle();
    EXPECT_TRUE(Shown(dlg, "email_error_text"));
    EXPECT_FALSE(Shown(dlg, "shared_folder_name_hint_text")) << "the hint gives way";
    Type(dlg, "to_user_email", "bob@example.com");
    Settle();
    EXPECT_TRUE(Shown(dlg, "shared_folder_name_hint_text")) << "back once corrected";
    std::vector<QWidget*> widgets;
    for (const char* pszId :
         {"logo", "access_type_private", "access_type_public", "to_user_email", "read_only",
          "shared_folder_name_input", "share_button", "cancel_button"})
      widgets.push_back(View(dlg, pszId));
    CheckLayoutShot(dlg.GetWindow(), widgets, "sharing-unified-private");
    Click(dlg, "access_type_public");
    Settle();
    EXPECT_FALSE(Shown(dlg, "private_group"));
    EXPECT_TRUE(Shown(dlg, "public_group"));
    EXPECT_EQ(std::string(dlg.GetText("shared_folder_name_input").GetRawString()), "ann-Photos");
    dlg.SetSelectedItem("expiration_time_select", 2);
    CloseLinkWindow(&link);
    bChecked = true;
    Click(dlg, "share_button");
  });
  pStart->start(5);
  EXPECT_TRUE(TavShareFolderWithAccessModeGUI(("file://" + m_sFolder).c_str(), 0, nullptr));
  Settle();
  EXPECT_TRUE(bChecked);
  EXPECT_TRUE(m_shares.Grants().empty()) << "no private share";
  const auto links = m_shares.Links();
  ASSERT_EQ(links.size(), 1u);
  int nHour = 0;
  for (const auto& seen : m_med.Seen())
    if (seen.sPath == "/add-pub-link" && seen.headers.count("duration-min") &&
        seen.headers.at("duration-min") == "60" && seen.headers.count("is-folder") &&
        seen.headers.at("is-folder") == "1")
      nHour++;
  EXPECT_GE(nHour, 1) << "a folder's link of one hour";
  EXPECT_TRUE(link.bSeen);
  EXPECT_TRUE(link.bFolderCaption) << "a given path is linked as a folder";
  EXPECT_FALSE(link.bFileCaption);
  EXPECT_EQ(link.sExpiration, "1 hour");
  EXPECT_NE(link.sLink.find("https://"), std::string::npos) << "the link is shown: " << link.sLink;
}

}  // namespace
}  // namespace zemo::test
