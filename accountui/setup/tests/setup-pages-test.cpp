// The wizard's pages and the proxy dialog driven by element id, each with a
// table of what a person may type: valid input, empty, too short, too long,
// wrong password, the mediator refusing, and the network down (the mediator
// behind the fault proxy, which stops listening). The cancel question.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accountui/setup/qz-setup-proxy-dlg.h"
#include "accountui/setup/tests/setup-test-support.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

class SetupPages : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_routes.AddAccount("ann", "good-pass-1", "ann@example.com", "Ann Owner");
    AttachMediatorAccountRoutes(m_med, m_routes);
    m_med.SetRoute("/Z_time_checker.php",
                   [](CStandinRequest& r) { return r.Reply(200, "OK", "1767000000"); });
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(m_down.Start(m_med.Port()));
    Mediator(m_med.Port());
    TavSetCryptProtectKeyFile(false, m_dir.File("user.key").c_str());
    mkdir(m_dir.File("server").c_str(), 0700);
    mkdir(m_dir.File("client").c_str(), 0700);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(g_server.InitFolders(m_dir.File("server").c_str(), err, sErr));
    g_QzAcct_conn = QzAccountInfo();
  }
  void TearDown() override {
    TavSetCryptProtectKeyFile(false, "");
    m_down.Stop();
    m_med.Stop();
  }
  static void Mediator(int nPort) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", nPort, err, sErr));
  }
  // The network down: the mediator's address is the fault proxy's, which
  // no longer listens.
  void NetworkDown() {
    m_down.Refuse(EFaultRefuse::kStopListening);
    Mediator(m_down.Port());
  }
  std::unique_ptr<QzConnectSetupDlg> Wizard() {
    auto p = std::make_unique<QzConnectSetupDlg>(nullptr);
    p->m_sProfileFolder = m_dir.File("client").c_str();
    p->m_bCanServeFiles = true;
    p->Init();
    return p;
  }

  CTempDir m_dir;
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CMediatorAccountRoutes m_routes{"Zemo Mediator", "quorvane", "qz4vrnx"};
  CFaultProxy m_down;
};

struct CCreateCase {
  const char* pszWhat;
  std::string sEmail, sPwd, sConf, sName;
  int nPage;                // the page shown after Submit
  const char* pszErrLabel;  // the error label shown, or null
  const char* pszErrText;   // its text, or null (the markup's own)
  int nPwdState;            // the password state after Submit, -1: not checked
  bool bNetworkDown = false;
  bool bBox = false;  // a message box with the mediator's answer
};

TEST_F(SetupPages, CreateAccountRefusalsAndSuccess) {
  const std::string s129(129, 'x'), s60(60, 'n');
  const CCreateCase cases[] = {
      {"empty e-mail", "", "abcd1234", "abcd1234", "Ann Owner", 2, "pEmailErr",
       "Enter a valid Email address", -1},
      {"no e-mail", "ann-at-example", "abcd1234", "abcd1234", "Ann Owner", 2, "pEmailErr",
       "Enter a valid Email address", -1},
      {"empty password", "new1@example.com", "", "", "Ann Owner", 2, nullptr, nullptr, 0},
      {"seven letters", "new1@example.com", "abcdefg", "abcdefg", "Ann Owner", 2, nullptr, nullptr,
       2},
      {"eight digits", "new1@example.com", "12345678", "12345678", "Ann Owner", 2, nullptr, nullptr,
       4},
      {"129 characters", "new1@example.com", s129, s129, "Ann Owner", 2, nullptr, nullptr, 2},
      {"confirmation differs", "new1@example.com", "abcd1234", "abcd1235", "Ann Owner", 2,
       "pConfPasswordErr", "The passwords do not match", 1},
      {"name of 3 bytes", "new1@example.com", "abcd1234", "abcd1234", "Ann", 2, "pNameErr",
       "Name is too short", 1},
      {"name of 60 bytes", "new1@example.com", "abcd1234", "abcd1234", s60, 2, "pNameErr",
       "Name is too long", 1},
      {"network down", "new1@example.com", "abcd1234", "abcd1234", "Anna", 2, nullptr, nullptr, 1,
       true, true},
      {"four letters and four digits, a name of 4 bytes", "new1@example.com", "abcd1234",
       "abcd1234", "Anna", 3, nullptr, nullptr, 1},
  };
  for (const CCreateCase& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    if (c.bNetworkDown) NetworkDown();
    auto pWiz = Wizard();
    std::string sBox;
    Script(*pWiz, [&] {
      QzConnectSetupDlg& wiz = *pWiz;
      wiz.ShowPage(QzConnectSetupDlg::kCreatePage);
      Settle();
      CSetupWizardPage& p = *Page(wiz);
      Type(p, "pEmail", c.sEmail);
      Type(p, "pPassword", c.sPwd);
      Type(p, "pConfPassword", c.sConf);
      Type(p, "pName", c.sName);
      if (c.bBox) AnswerBox(QMessageBox::Ok, &sBox);
      Click(p, "pSubmitBtn");
      Settle();
      ASSERT_EQ(wiz.GetCurrentPageID(), c.nPage);
      if (c.nPage != QzConnectSetupDlg::kCreatePage) return;
      auto* pCreate = dynamic_cast<CAccountCreatePage*>(Page(wiz));
      ASSERT_NE(pCreate, nullptr);
      for (const char* pszLabel : {"pEmailErr", "pConfPasswordErr", "pNameErr"}) {
        const bool bWanted = c.pszErrLabel != nullptr && std::string(c.pszErrLabel) == pszLabel;
        EXPECT_EQ(Shown(*pCreate, pszLabel), bWanted) << pszLabel;
        if (bWanted && c.pszErrText != nullptr) {
          EXPECT_EQ(std::string(pCreate->GetText(pszLabel).GetRawString()), c.pszErrText);
        }
      }
      if (c.nPwdState >= 0) {
        EXPECT_EQ(pCreate->GetPasswordState(), c.nPwdState);
        const int s = c.nPwdState;
        EXPECT_EQ(Shown(*pCreate, "pErrMinPasswordImage"), s != 1 && (s & 2) != 0);
        EXPECT_EQ(Shown(*pCreate, "pErrSpecPasswordImage"), s != 1 && (s & 4) != 0);
        EXPECT_EQ(Shown(*pCreate, "pOkMinPasswordImage"), s != 0 && (s == 1 || (s & 2) == 0));
        EXPECT_EQ(Shown(*pCreate, "pDefMinPasswordImage"), s == 0);
      }
      if (std::string(c.pszWhat) == "seven letters")
        PageShot(wiz, {"pEmail", "pPassword", "pConfPassword", "pName", "pSubmitBtn"},
                 "setup-create-refused");
    });
    pWiz->DoModal();
    if (c.bBox) {
      EXPECT_FALSE(sBox.empty()) << "the failure is shown";
    }
    if (c.bNetworkDown) Mediator(m_med.Port());
  }
}

struct CLoginCase {
  const char* pszWhat;
  std::string sEmail, sPwd;
  int nPage;
  const char* pszErrLabel;
  const char* pszErrText;
};

TEST_F(SetupPages, LoginRefusalsAndTheStoredId) {
  const CLoginCase cases[] = {
      {"empty", "", "good-pass-1", 1, "pEmailErr", "Email or UserId is invalid"},
      {"bad characters", "ann owner!", "good-pass-1", 1, "pEmailErr", "Email or UserId is invalid"},
      {"password of 3 bytes", "ann@example.com", "abc", 1, "pPwdErr", "Password is too short"},
      {"upper case and blanks, password of 4 bytes", "  Ann@Example.COM  ", "abcd", 3, nullptr,
       nullptr},
  };
  for (const CLoginCase& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    auto pWiz = Wizard();
    Script(*pWiz, [&] {
      QzConnectSetupDlg& wiz = *pWiz;
      wiz.ShowPage(QzConnectSetupDlg::kLoginPage);
      Settle();
      CSetupWizardPage& p = *Page(wiz);
      EXPECT_TRUE(Shown(p, "pSignUpTable")) << "no stored e-mail: the sign-up link shows";
      EXPECT_FALSE(Shown(p, "pOffline")) << "no advanced options";
      Type(p, "pEmail", c.sEmail);
      Type(p, "pPassword", c.sPwd);
      Click(p, "pSubmitBtn");
      Settle();
      ASSERT_EQ(wiz.GetCurrentPageID(), c.nPage);
      if (c.nPage == QzConnectSetupDlg::kServerPage) {
        EXPECT_EQ(std::string(wiz.m_acct.UserId.GetRawString()), "ann@example.com");
        EXPECT_EQ(std::string(wiz.m_acct.GetPwd().GetRawString()), "abcd");
        return;
      }
      CSetupWizardPage& q = *Page(wiz);
      EXPECT_TRUE(Shown(q, c.pszErrLabel));
      EXPECT_EQ(std::string(q.GetText(c.pszErrLabel).GetRawString()), c.pszErrText);
      if (std::string(c.pszWhat) == "empty")
        PageShot(wiz, {"pEmail", "pEmailErr", "pPassword", "pSubmitBtn"}, "setup-login-refused");
    });
    pWiz->DoModal();
  }
}

struct CServerCase {
  const char* pszWhat;
  std::string sUser, sPwd, sComp;
  int nPage;           // after Submit
  const char* pszErr;  // the computer id's error label text, or null
  bool bBox = false;   // an error box (the mediator's refusal)
  bool bNetworkDown = false;
};

TEST_F(SetupPages, ServerPageComputerIdAndTheMediatorsAnswer) {
  const CServerCase cases[] = {
      {"empty computer id", "ann", "good-pass-1", "", 3, "Computer Name cannot be empty"},
      {"31 characters", "ann", "good-pass-1", std::string(31, 'c'), 3,
       "ComputerId cannot be longer than 30 characters"},
      {"a slash", "ann", "good-pass-1", "office/box", 3, "ComputerId cannot contain character"},
      {"wrong password", "ann", "wrong-pass", "office", 1, nullptr, true},
      {"network down", "ann", "good-pass-1", "office", 1, nullptr, true, true},
      {"accepted", "ann", "good-pass-1", "office", 4, nullptr},
  };
  for (const CServerCase& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    if (c.bNetworkDown) NetworkDown();
    auto pWiz = Wizard();
    pWiz->m_acct.UserId = c.sUser.c_str();
    pWiz->m_acct.SetPwd(c.sPwd.c_str());
    std::string sBox;
    bool bEnded = false;
    Script(*pWiz, [&] {
      QzConnectSetupDlg& wiz = *pWiz;
      wiz.ShowPage(QzConnectSetupDlg::kServerPage);
      Settle();
      CSetupWizardPage& p = *Page(wiz);
      Type(p, "pCompID", c.sComp);
      if (c.bBox) AnswerBox(QMessageBox::Ok, &sBox);
      if (c.nPage == QzConnectSetupDlg::kFinishedPage) {
        // The commit that follows fails at once here: no server to set up
        // in this test; its message box is answered.
        wiz.m_bServingFiles = false;
        AnswerBox(QMessageBox::Ok);
      }
      Click(p, "pSubmitBtn");
      Settle();
      if (c.nPage == QzConnectSetupDlg::kFinishedPage) {
        bEnded = true;
        return;
      }
      ASSERT_EQ(wiz.GetCurrentPageID(), c.nPage);
      if (c.pszErr != nullptr) {
        CSetupWizardPage& q = *Page(wiz);
        EXPECT_TRUE(Shown(q, "pCompIdErr"));
        EXPECT_NE(std::string(q.GetText("pCompIdErr").GetRawString()).find(c.pszErr),
                  std::string::npos)
            << q.GetText("pCompIdErr").GetRawString();
        if (std::string(c.pszWhat) == "a slash")
          PageShot(wiz, {"pCompID", "pCompIdErr", "pServeFiles", "pSubmitBtn"},
                   "setup-server-refused");
      }
    });
    pWiz->DoModal();
    if (c.bBox) {
      EXPECT_FALSE(sBox.empty());
    }
    if (c.nPage == QzConnectSetupDlg::kFinishedPage) {
      EXPECT_TRUE(bEnded);
    }
    if (c.bNetworkDown) Mediator(m_med.Port());
  }
}

// Cancel asks first; No keeps the wizard, Yes ends it with 2.
TEST_F(SetupPages, CancelAsksFirst) {
  auto pWiz = Wizard();
  std::string sQuestion;
  Script(*pWiz, [&] {
    QzConnectSetupDlg& wiz = *pWiz;
    AnswerBox(QMessageBox::No, &sQuestion);
    QTest::keyClick(wiz.GetWindow(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(wiz.IsWindowVisible()) << "No keeps the wizard";
    EXPECT_NE(sQuestion.find("Do you still want to Cancel Account Setup?"), std::string::npos);
    AnswerBox(QMessageBox::Yes);
    QTest::keyClick(wiz.GetWindow(), Qt::Key_Escape);
    Settle();
  });
  EXPECT_EQ(pWiz->DoModal(), 2);
  EXPECT_TRUE(pWiz->m_bCloseConfirmed);
}

// --- the proxy options dialog

class SetupProxy : public SetupPages {
 protected:
  void SetUp() override {
    SetupPages::SetUp();
    QzCritSecLock hold(g_proxy_lock, "test");
    m_kept = g_proxy_info;
  }
  void TearDown() override {
    TavTermErr err;
    CStr sErr;
    TavSetEffectiveProxy(m_kept, nullptr, err, sErr);
    {
      QzCritSecLock hold(g_proxy_lock, "test");
      g_proxy_info = m_kept;
    }
    SetupPages::TearDown();
  }
  CTavProxyInfo m_kept;
};

TEST_F(SetupProxy, StoredManualSettingsShowEnabled) {
  {
    QzCritSecLock hold(g_proxy_lock, "test");
    g_proxy_info.m_bUseProxy_Manual = true;
    g_proxy_info.m_bUseProxy_Auto = false;
    g_proxy_info.m_sHost = "proxy.example";
    g_proxy_info.m_nPort = 3128;
    g_proxy_info.m_sUserId = "pat";
    g_proxy_info.m_sPasswd = "pat-secret";
  }
  CSetupProxyOptionsDialog dlg;
  ASSERT_TRUE(dlg.m_bLoaded) << dlg.m_sLoadErr.GetRawString();
  Script(dlg, [&] {
    EXPECT_TRUE(dlg.GetCheckBoxCheck("pManualMode"));
    for (const char* pszId : {"pHostName", "pHostPort", "pAuthLogin", "pAuthPassword"}) {
      EXPECT_TRUE(View(dlg, pszId)->isEnabled()) << pszId;
    }
    EXPECT_EQ(std::string(dlg.GetText("pHostName").GetRawString()), "proxy.example");
    EXPECT_EQ(std::string(dlg.GetText("pHostPort").GetRawString()), "3128");
    EXPECT_EQ(std::string(dlg.GetText("pAuthLogin").GetRawString()), "pat");
    Click(dlg, "pNoProxyMode");
    Settle();
    for (const char* pszId : {"pHostName", "pHostPort", "pAuthLogin", "pAuthPassword"}) {
      EXPECT_FALSE(View(dlg, pszId)->isEnabled()) << pszId;
    }
    Click(dlg, "pSystemMode");
    Settle();
    EXPECT_FALSE(View(dlg, "pHostName")->isEnabled());
    EXPECT_TRUE(View(dlg, "pAuthLogin")->isEnabled());
    std::vector<QWidget*> widgets;
    for (const char* pszId : {"pNoProxyMode", "pSystemMode", "pManualMode", "pHostName",
                              "pHostPort", "pAuthLogin", "pAuthPassword", "pTestBtn", "pCancelBtn"})
      widgets.push_back(View(dlg, pszId));
    CheckLayoutShot(dlg.GetWindow(), widgets, "setup-proxy");
    Click(dlg, "pCancelBtn");
  });
  EXPECT_EQ(dlg.DoModal(), 2);
}

struct CProxyCase {
  const char* pszWhat;
  const char* pszMode;
  std::string sHost, sPort;
  bool bNetworkDown;
  int nResult;         // the dialog's result
  const char* pszBox;  // the start of the error box, or null
};

TEST_F(SetupProxy, TestThenUseOrKeepTheOldSettings) {
  const CProxyCase cases[] = {
      {"no proxy", "pNoProxyMode", "", "", false, 1, nullptr},
      {"network down", "pNoProxyMode", "", "", true, 2, "Error Connecting to: 127.0.0.1: "},
  };
  for (const CProxyCase& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    if (c.bNetworkDown) NetworkDown();
    {
      QzCritSecLock hold(g_proxy_lock, "test");
      g_proxy_info = CTavProxyInfo();
      g_proxy_info.m_bUseProxy_Auto = false;
    }
    const int nSeenBefore = m_med.Count("/Z_time_checker.php");
    CSetupProxyOptionsDialog dlg;
    dlg.m_sProfileFolder = m_dir.File("client").c_str();
    std::string sBox;
    Script(dlg, [&] {
      Click(dlg, c.pszMode);
      Settle();
      if (!c.sHost.empty()) Type(dlg, "pHostName", c.sHost);
      if (!c.sPort.empty()) Type(dlg, "pHostPort", c.sPort);
      Type(dlg, "pAuthLogin", "pat");
      AnswerBox(c.pszBox != nullptr ? QMessageBox::Ok : QMessageBox::Yes, &sBox);
      Click(dlg, "pTestBtn");
      Settle();
      if (c.nResult == 2) Click(dlg, "pCancelBtn");
    });
    EXPECT_EQ(dlg.DoModal(), c.nResult);
    CTavProxyInfo now;
    {
      QzCritSecLock hold(g_proxy_lock, "test");
      now = g_proxy_info;
    }
    if (c.pszBox != nullptr) {
      EXPECT_EQ(sBox.rfind(c.pszBox, 0), 0u) << sBox;
      EXPECT_FALSE(now.m_bUseProxy_Manual) << "the settings before stay";
    } else {
      EXPECT_EQ(m_med.Count("/Z_time_checker.php"), nSeenBefore + 1) << "one test request";
      EXPECT_FALSE(now.m_bUseProxy_Manual);
      EXPECT_TRUE(now.m_sUserId.IsEmpty()) << "no proxy: the tested record has no user id";
      EXPECT_FALSE(ReadFile(m_dir.File("client/proxy.tix")).empty()) << "stored";
    }
    if (c.bNetworkDown) Mediator(m_med.Port());
  }
}

}  // namespace
}  // namespace zemo::test
