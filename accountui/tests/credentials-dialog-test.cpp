// The credentials and encryption password dialogs, driven by element id,
// each proving what was typed against a real peer before it closes: a
// WebDAV server (Apache with Digest logins) for the user id and password,
// a folder of the local disk behind the zip adapter with AES-256 for the
// encryption password. Refused inputs keep the dialog open with the
// failure's message; destroying a dialog during its test calls none of
// its handlers.
#include <QMessageBox>

#include <sys/stat.h>
#include <fstream>

#include "accountui/credentials-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "portable/crypto/tav-digest.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::CApachePeer;
using zemo::test::CTempDir;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

const char kUser[] = "alice";
const char kPassword[] = "wonder land";
const char kRealm[] = "zemo-dav";

// One Apache for the program: "/digest" needs alice's Digest login.
struct CDavPeer {
  CTempDir dir;
  CApachePeer apache{dir.Path()};
  bool bUp = false;
  CDavPeer() {
    const std::string p = dir.Path();
    mkdir((p + "/www").c_str(), 0755);
    mkdir((p + "/www/digest").c_str(), 0755);
    const CStr sHa1 =
        QzMd5HashAsHexStr(CStr((std::string(kUser) + ":" + kRealm + ":" + kPassword).c_str()));
    std::ofstream(p + "/digest.pw") << kUser << ":" << kRealm << ":" << sHa1.GetRawString() << "\n";
    bUp = apache.Start("DocumentRoot " + p + "/www\n<Directory " + p +
                       "/www>\n  Dav On\n  Require all granted\n</Directory>\n"
                       "<Location /digest>\n  AuthType Digest\n  AuthName \"" +
                       kRealm + "\"\n  AuthDigestProvider file\n  AuthUserFile " + p +
                       "/digest.pw\n  Require valid-user\n</Location>\n");
  }
  std::string Url() const {
    return "webdav://127.0.0.1:" + std::to_string(apache.Port()) + "/digest";
  }
};

CDavPeer* DavPeer() {
  static std::unique_ptr<CDavPeer> s(CApachePeer::Installed() ? new CDavPeer : nullptr);
  return s && s->bUp ? s.get() : nullptr;
}

// Answers every message box that the dialog shows, keeping the last one.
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

void Show(CTavUIDialog& dlg) {
  ASSERT_TRUE(dlg.Create(0));
  dlg.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
}

TEST(CredentialsDialog, TheLabelAndTheOkButton) {
  AppWithQueues();
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {{"smbd://nas/share", "nas/share"},
                        {"nas-without-scheme", "nas-without-scheme"}};
  for (const Case& c : cases) {
    CCredentialsDialog dlg(GfUtf8ToUnicode(c.url), u"The stored password was refused.", nullptr);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    Show(dlg);
    EXPECT_EQ(std::string(dlg.GetText("pPrompt").GetRawString()),
              std::string("Authentication is required to access ") + c.shown);
    EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Authentication Required");
    EXPECT_FALSE(El(dlg, "pOK")->IsEnabled());
    dlg.SetText("pUserID", "bob");
    dlg.OnUsernameChanged();
    EXPECT_TRUE(El(dlg, "pOK")->IsEnabled());
    dlg.SetText("pUserID", "");
    dlg.OnUsernameChanged();
    EXPECT_FALSE(El(dlg, "pOK")->IsEnabled());
    bool b = true;
    dlg.HandleHtmlEvent("OnCancel", nullptr, b);
    EXPECT_EQ(dlg.GetDlgResultCode(), 2);
  }
  // A fixed user id: OK at once, the id cannot change.
  CCredentialsDialog dlg(u"webdav://h/x", u"", nullptr);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Load(err, sErr));
  Show(dlg);
  dlg.SetReadOnlyUserID("alice");
  EXPECT_TRUE(El(dlg, "pOK")->IsEnabled());
  EXPECT_FALSE(El(dlg, "pUserID")->IsEnabled());
  zemo::test::Settle();
  CheckShot(dlg.GetWindow()->grab().toImage(), "credentials-dialog", true);
  dlg.EndDialog(2);
}

TEST(CredentialsDialog, ALoginIsTestedAgainstTheServer) {
  AppWithQueues();
  InitFsRegistry();
  CDavPeer* pPeer = DavPeer();
  if (pPeer == nullptr) GTEST_SKIP() << "apache2 with mod_dav is not available";
  const int nClosedPort = zemo::test::FreeLoopbackPort();
  struct Case {
    const char* name;
    std::string url;
    const char* user;
    const char* password;
    bool ok;
  };
  const Case cases[] = {
      {"wrong password", pPeer->Url(), kUser, "wonder lnad", false},
      {"empty password", pPeer->Url(), kUser, "", false},
      {"unknown user", pPeer->Url(), "mallory", kPassword, false},
      {"network down", "webdav://127.0.0.1:" + std::to_string(nClosedPort) + "/digest", kUser,
       kPassword, false},
      {"right", pPeer->Url(), kUser, kPassword, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCredentialsDialog dlg(GfUtf8ToUnicode(c.url.c_str()), u"", nullptr);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr));
    Show(dlg);
    dlg.SetText("pUserID", c.user);
    dlg.OnUsernameChanged();
    dlg.SetText("pPassword", c.password);
    CAlerts alerts;
    if (!c.ok) alerts.Arm();
    bool b = true;
    dlg.HandleHtmlEvent("OnBtnOk", nullptr, b);
    EXPECT_TRUE(dlg.IsTesting());
    EXPECT_FALSE(El(dlg, "pOK")->IsEnabled());
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsTesting(); }, 20000));
    if (c.ok) {
      EXPECT_EQ(dlg.GetDlgResultCode(), 1);
      EXPECT_STREQ(GfUnicodeToUtf8(dlg.m_sUserId).GetRawString(), kUser);
      EXPECT_STREQ(GfUnicodeToUtf8(dlg.m_sPassword).GetRawString(), kPassword);
    } else {
      ASSERT_TRUE(WaitFor([&] { return !alerts.pLast->empty(); }, 5000));
      EXPECT_EQ(alerts.pLast->rfind("Bad Credentials|", 0), 0u) << *alerts.pLast;
      EXPECT_TRUE(El(dlg, "pOK")->IsEnabled());
      EXPECT_TRUE(El(dlg, "pCancel")->IsEnabled());
      EXPECT_TRUE(dlg.GetWindow()->isVisible());
      dlg.HandleHtmlEvent("OnCancel", nullptr, b);
      EXPECT_EQ(dlg.GetDlgResultCode(), 2);
    }
  }
}

TEST(CredentialsDialog, ReturnIsTestedLikeOk) {
  AppWithQueues();
  InitFsRegistry();
  const int nClosedPort = zemo::test::FreeLoopbackPort();
  auto* pDlg = new CCredentialsDialog(
      GfUtf8ToUnicode(("webdav://127.0.0.1:" + std::to_string(nClosedPort) + "/x").c_str()), u"",
      nullptr);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(pDlg->Load(err, sErr));
  Show(*pDlg);
  pDlg->SetText("pUserID", "bob");
  pDlg->OnUsernameChanged();
  pDlg->OnDialogCommand(1);
  EXPECT_TRUE(pDlg->IsTesting());
  EXPECT_NE(pDlg->GetDlgResultCode(), 1);
  // Gone during the test: no handler of it runs.
  delete pDlg;
  zemo::test::Settle();
}

class EncryptionPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    m_coords.conn.m_sUrlA = ("file://" + m_dir.Path()).c_str();
    m_coords.opts.nCompressType = 1;
    m_coords.opts.nCipherType = 2;
  }
  CTempDir m_dir;
  QzFolderCoords m_coords;
};

TEST_F(EncryptionPasswordTest, ThePasswordIsTestedOnTheFolder) {
  CEncryptionPasswordDialog dlg(u"Enter Encrypted Folder", m_coords, nullptr);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Load(err, sErr));
  Show(dlg);
  EXPECT_EQ(std::string(dlg.GetText("pPrompt").GetRawString()),
            "Enter encryption password for:  file://" + m_dir.Path());
  EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Enter Encrypted Folder");
  zemo::test::Settle();
  CheckShot(dlg.GetWindow()->grab().toImage(), "encryption-password-dialog", true);
  dlg.SetText("pPassword", "aes-pw");
  bool b = true;
  dlg.HandleHtmlEvent("OnBtnOk", nullptr, b);
  EXPECT_FALSE(El(dlg, "pPassword")->IsEnabled());
  ASSERT_TRUE(WaitFor([&] { return !dlg.IsTesting(); }, 20000));
  EXPECT_EQ(dlg.GetDlgResultCode(), 1);  // an empty root lists
  EXPECT_STREQ(dlg.m_sPassword.GetRawString(), "aes-pw");
  EXPECT_STRNE(dlg.m_coords.opts.sEncryptionPasswd.GetRawString(), "aes-pw");
  EXPECT_STREQ(dlg.m_coords.opts.GetPwd().GetRawString(), "aes-pw");
}

TEST_F(EncryptionPasswordTest, AFolderThatCannotBeOpenedKeepsTheDialogOpen) {
  m_coords.conn.m_sUrlA = ("file://" + m_dir.Path() + "/missing").c_str();
  CEncryptionPasswordDialog dlg(u"Enter Encrypted Folder", m_coords, nullptr);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(dlg.Load(err, sErr));
  Show(dlg);
  CAlerts alerts;
  alerts.Arm();
  bool b = true;
  dlg.HandleHtmlEvent("OnBtnOk", nullptr, b);  // an empty password is tested too
  ASSERT_TRUE(WaitFor([&] { return !alerts.pLast->empty(); }, 20000));
  EXPECT_EQ(alerts.pLast->rfind("Failed to decrypt folder (bad password?)|", 0), 0u)
      << *alerts.pLast;
  EXPECT_TRUE(El(dlg, "pPassword")->IsEnabled());
  EXPECT_TRUE(El(dlg, "pOK")->IsEnabled());
  dlg.HandleHtmlEvent("OnCancel", nullptr, b);
  EXPECT_EQ(dlg.GetDlgResultCode(), 2);
}

}  // namespace
