// The connection edit dialog and its widgets, driven through their
// elements: the option check box, the OAuth button block and the help
// button; the advanced option rows and what Save reads back from them; the
// details pane of WebDAV, SMB shares and pCloud; saving; the connection
// test against a real WebDAV server (Apache with Digest logins); and the
// pCloud browser consent, which keeps the window responsive so that Stop
// ends the wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QMessageBox>

#include <sys/stat.h>
#include <fstream>

#include <QInputDialog>
#include <QPushButton>

#include "accountui/account-tree.h"
#include "accountui/edit-account-dialog.h"
#include "accountui/tests/accountui-test-support.h"
#include "backends/http/qz-oauth2-consent.h"
#include "backends/pcloud/pcloud-file-sys.h"
#include "backends/pcloud/pcloud-registry.h"
#include "backends/sftp/sftp-registry.h"
#include "backends/smbshare/smbshare-registry.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/crypto/tav-digest.h"
#include "portable/streams/tav-stream.h"
#include "qztp/qm-comp-records.h"
#include "qztp/qztp-product.h"
#include "ssh/ssh-options.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/sshd-peer.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-select.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::CApachePeer;
using zemo::test::CAssertCapture;
using zemo::test::CTempDir;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

std::string S(const CStr& s) { return std::string(s.GetRawString(), size_t(s.GetLength())); }
std::string S(const CStrW& s) { return S(GfUnicodeToUtf8(s)); }

void InitKinds() {
  InitFsRegistry();
  static bool bDone = [] {
    TavTermErr err;
    CStr sErr;
    const bool b = QzSmbShareFileSysInit(err, sErr) && QzPCloudFileSysInit(err, sErr) &&
                   QzSftpFileSysInit(err, sErr);
    EXPECT_TRUE(b) << S(sErr);
    return b;
  }();
  (void)bDone;
}

QzFileSys* Kind(const char* pszUrl) {
  QzFileSys* p = FileSysLib::GetFsInfoByUrl(pszUrl);
  EXPECT_NE(p, nullptr) << pszUrl;
  return p;
}

// A mouse event of the caption.
CTavUIEvent Mouse(int nButton, bool bDown, bool bDouble) {
  CTavUIEvent e(ITavUIElement::enEvent_Mouse, false, 2, nButton, bDown);
  e.m_bDoubleClick = bDouble;
  return e;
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

// Answers the next message box (over a modal dialog, which is itself the
// active modal window until the box comes up).
void AnswerNextAlert() {
  auto* pPoll = new QTimer;
  auto nLeft = std::make_shared<int>(2000);
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, nLeft] {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (pBox == nullptr && --*nLeft > 0) return;
    pPoll->stop();
    pPoll->deleteLater();
    if (pBox != nullptr) ClickChild(pBox, "account-ui-alert-ok");
  });
  pPoll->start(10);
}

// While it lives, answers every message box (and only those), keeping
// the last text.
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

// The dialog on screen (its pane built for the connection's kind, unless
// no kind takes its URL).
void Show(CEditAccountDialog& dlg, bool bKind = true) {
  ASSERT_TRUE(dlg.Create(0));
  dlg.ShowWindow(1);
  ASSERT_TRUE(
      WaitFor([&] { return dlg.GetWindow()->isVisible() && (dlg.m_pCurFs != nullptr || !bKind); }));
  zemo::test::Settle();
}

// A window that shows one element (elements report their state once
// they are on screen).
class CHost : public CTavUIDialog {
 public:
  explicit CHost(ITavUIElement* pElement) : CTavUIDialog(u"Host") {
    content()->Layout().Add(pElement)->FlexyWidth()->EndLayout();
    EXPECT_TRUE(Create(0));
    ShowWindow(1);
    EXPECT_TRUE(WaitFor([&] { return GetWindow()->isVisible(); }));
  }
  ~CHost() override { DestroyWindow(); }
};

// --- The widgets

TEST(EditAccountWidgets, TheCaptionOfAnOptionCheckBoxTogglesIt) {
  AppWithQueues();
  CATOptionCheckbox box(u"Use proxy", u"tip");
  CHost host(box.GetElement());
  struct {
    const char* pszLabel;
    int nButton;
    bool bDown, bDouble, bHandled, bAfter;
  } const cases[] = {
      {"left press toggles", 1, true, false, true, true},
      {"plain release does nothing", 1, false, false, false, true},
      {"release of a double click toggles once more", 1, false, true, true, false},
      {"right press does nothing", 2, true, false, false, false},
  };
  for (const auto& c : cases) {
    CTavUIEvent e = Mouse(c.nButton, c.bDown, c.bDouble);
    EXPECT_EQ(box.HandleMouseEvent(&e), c.bHandled) << c.pszLabel;
    EXPECT_EQ(box.GetCheck(), c.bAfter) << c.pszLabel;
  }
  EXPECT_FALSE(box.HandleMouseEvent(nullptr));
}

TEST(EditAccountWidgets, TheHelpButtonFoldsItsTextOpenAndShut) {
  AppWithQueues();
  CRefCountingPtr<CTavUIStatic> spText(new CTavUIStatic(u""));
  CAccountTreeHelpButton help(nullptr, spText, u"How to add a port");
  CHost host(spText);
  EXPECT_FALSE(spText->IsVisible());
  EXPECT_EQ(S(spText->GetText()), "How to add a port");
  EXPECT_TRUE(help.OnHelpClick());
  EXPECT_TRUE(spText->IsVisible());
  EXPECT_TRUE(help.OnHelpClick());
  EXPECT_FALSE(spText->IsVisible());
  CAssertCapture capture;
  CAccountTreeHelpButton bare(nullptr, nullptr, u"x");
  EXPECT_TRUE(bare.OnHelpClick());
  EXPECT_EQ(capture.Reports().size(), 1u);
}

TEST(EditAccountWidgets, TheOAuthBlockRefusesIdsAboveThreeAndFramesButtonsWithText) {
  AppWithQueues();
  COAuthButtonBlock block;
  CHost host(block.GetElement());
  CAssertCapture capture;
  block.SetButtonVisible(4, false);
  EXPECT_EQ(capture.Reports().size(), 1u);
  EXPECT_EQ(block.GetButtonElement(4), nullptr);
  EXPECT_EQ(block.GetTextElement(-1), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(block.GetButtonElement(i)->IsVisible());
  EXPECT_FALSE(block.IsButtonFramed(0));
  block.SetButtonText(0, "Connect to pCloud");
  EXPECT_TRUE(block.IsButtonFramed(0));
  EXPECT_FALSE(block.IsButtonFramed(1));
  EXPECT_EQ(S(block.GetTextElement(0)->GetText()), "Connect to pCloud");
  block.SetButtonVisible(2, false);
  EXPECT_FALSE(block.GetButtonElement(2)->IsVisible());
  EXPECT_EQ(capture.Reports().size(), 1u);
}

// --- The advanced option rows

TEST(EditAccountOptions, RowsBelongToTheKindByItsExactPrefix) {
  AppWithQueues();
  InitKinds();
  QzFileSys* pDav = Kind("webdav://h/");
  ASSERT_NE(pDav, nullptr);
  CEditAccountDialog dlg("account", nullptr);
  Show(dlg, false);
  bool bFlag = true;
  int nNumber = 7;
  CStr sText = "abc";
  QzAdvOpt check;
  check.m_type = QzAdvOpt_Checkbox;
  check.m_pBool = &bFlag;
  check.m_sCaption = "Flag";
  check.m_sScheme = "WEBDAV://";
  int nTemp = 0;
  EXPECT_FALSE(dlg.InsertOptionElements(pDav, check, nTemp)) << "letter case differs";
  check.m_sScheme = pDav->GetPrefix();
  EXPECT_TRUE(dlg.InsertOptionElements(pDav, check, nTemp));
  ASSERT_NE(check.m_pCheckbox, nullptr);
  EXPECT_TRUE(check.m_pCheckbox->GetCheck());

  QzAdvOpt number;
  number.m_type = QzAdvOpt_Number;
  number.m_sScheme = pDav->GetPrefix();
  number.m_pInt = &nNumber;
  EXPECT_TRUE(dlg.InsertOptionElements(pDav, number, nTemp));
  EXPECT_EQ(S(number.m_pEdit->GetText()), "7");

  QzAdvOpt missing;
  missing.m_type = QzAdvOpt_Text;
  missing.m_sScheme = pDav->GetPrefix();
  CAssertCapture capture;
  EXPECT_FALSE(dlg.InsertOptionElements(pDav, missing, nTemp)) << "no value reference";
  EXPECT_EQ(capture.Reports().size(), 1u);
  QzAdvOpt standard;
  standard.m_type = QzAdvOpt_UserId;
  standard.m_sScheme = pDav->GetPrefix();
  standard.m_pStr = &sText;
  EXPECT_FALSE(dlg.InsertOptionElements(pDav, standard, nTemp)) << "standard records build no row";
}

TEST(EditAccountOptions, ASelectShowsAnUnknownValueAsItsLastItem) {
  AppWithQueues();
  InitKinds();
  QzFileSys* pDav = Kind("webdav://h/");
  ASSERT_NE(pDav, nullptr);
  struct {
    const char* pszLabel;
    const char* pszList;
    const char* pszValue;
    int nItems, nSelected;
  } const cases[] = {
      {"known value, other case and blanks", "{us|United-States eu|Europe}", " EU ", 2, 1},
      {"unknown value added", "{us|United-States eu|Europe}", "mars", 3, 2},
      {"empty value added", "{us|United-States eu|Europe}", "", 3, 2},
      {"empty value among the values", "{|Default us}", "", 2, 0},
      {"the last of equal values counts", "{a A b}", "a", 3, 1},
  };
  for (const auto& c : cases) {
    CEditAccountDialog dlg("account", nullptr);
    Show(dlg, false);
    CStr sValue = c.pszValue;
    QzAdvOpt sel;
    sel.m_type = QzAdvOpt_Select;
    sel.m_sScheme = pDav->GetPrefix();
    sel.m_pStr = &sValue;
    sel.m_sOptionList = c.pszList;
    int nTemp = 0;
    ASSERT_TRUE(dlg.InsertOptionElements(pDav, sel, nTemp)) << c.pszLabel;
    EXPECT_EQ(sel.m_pSelect->GetItemCount(), c.nItems) << c.pszLabel;
    EXPECT_EQ(sel.m_pSelect->GetSelectedItem(), c.nSelected) << c.pszLabel;
  }
  CEditAccountDialog dlg("account", nullptr);
  CStr sValue;
  QzAdvOpt bad;
  bad.m_type = QzAdvOpt_Select;
  bad.m_sScheme = pDav->GetPrefix();
  bad.m_pStr = &sValue;
  bad.m_sOptionList = "us eu";
  CAssertCapture capture;
  int nTemp = 0;
  EXPECT_FALSE(dlg.InsertOptionElements(pDav, bad, nTemp));
  EXPECT_EQ(capture.Reports().size(), 1u);
}

TEST(EditAccountOptions, TemporaryRowsEditTheValuesInTableOrder) {
  AppWithQueues();
  InitKinds();
  QzFileSys* pDav = Kind("webdav://h/");
  ASSERT_NE(pDav, nullptr);
  CEditAccountDialog dlg("account", nullptr);
  Show(dlg, false);
  dlg.SetTempStringValue("first", 0);
  dlg.SetTempStringValue("second", 1);
  QzAdvOpt a, b, c;
  for (QzAdvOpt* p : {&a, &b, &c}) {
    p->m_type = QzAdvOpt_Temp;
    p->m_sScheme = pDav->GetPrefix();
  }
  int nTemp = 0;
  ASSERT_TRUE(dlg.InsertOptionElements(pDav, a, nTemp));
  ASSERT_TRUE(dlg.InsertOptionElements(pDav, b, nTemp));
  EXPECT_EQ(S(a.m_pEdit->GetText()), "first");
  EXPECT_EQ(S(b.m_pEdit->GetText()), "second");
  EXPECT_EQ(nTemp, 2);
  CAssertCapture capture;
  EXPECT_FALSE(dlg.InsertOptionElements(pDav, c, nTemp)) << "no third value";
  EXPECT_EQ(capture.Reports().size(), 1u);
  CStr s;
  EXPECT_FALSE(dlg.GetTempStringValue(5, s));
}

// --- The pane and Save

TEST(EditAccountDialog, AWebDavConnectionShowsItsFieldsAndSavesThem) {
  AppWithQueues();
  InitKinds();
  CEditAccountDialog dlg("account", nullptr);
  dlg.m_conn.m_sUrlA = "webdav://dav.example.com:8080/files";
  dlg.m_conn.m_sUserIdA = "ann";
  dlg.m_conn.SetPwd("secret");
  dlg.m_sAcctKey = "k1";
  dlg.m_sHomeFolder = u"/files";
  dlg.m_sAcctName = u"Ann's files";
  dlg.SetWindowTitle(u"Edit Connection");
  Show(dlg);
  EXPECT_EQ(S(dlg.m_spServerAddr->GetText()), "dav.example.com:8080/files") << "the folder stays";
  EXPECT_EQ(S(dlg.m_spUserId->GetText()), "ann");
  EXPECT_EQ(S(dlg.m_spPassword->GetText()), "secret");
  EXPECT_EQ(S(dlg.m_spHomeFolder->GetText()), "/files");
  ASSERT_NE(dlg.m_pSecureCheck, nullptr);
  EXPECT_FALSE(dlg.m_pSecureCheck->GetCheck());
  EXPECT_TRUE(dlg.m_spAdvHeader->IsVisible()) << "WebDAV has advanced options";
  EXPECT_FALSE(dlg.m_bAdvExpanded);
  EXPECT_TRUE(dlg.m_spTest->IsEnabled());
  EXPECT_TRUE(dlg.m_spSave->IsEnabled());
  CheckShot(dlg.GetWindow()->grab().toImage(), "edit-account-webdav", true);
  dlg.OnClickAdvancedOpt();
  dlg.OnClickAccountDetails();
  zemo::test::Settle();
  CheckShot(dlg.GetWindow()->grab().toImage(), "edit-account-webdav-open", true);
  dlg.OnClickAdvancedOpt();
  EXPECT_FALSE(dlg.m_bAdvExpanded);

  // The advanced rows: the number, the check boxes.
  for (int i = 0; i < dlg.m_advOpts.GetSize(); ++i) {
    QzAdvOpt& o = dlg.m_advOpts[i];
    if (o.m_sScheme != dlg.m_sOptionKey) continue;
    if (o.m_type == QzAdvOpt_Number) o.m_pEdit->SetText(u"12abc");
    if (o.m_type == QzAdvOpt_Checkbox && o.m_pBool == &dlg.m_conn.m_bIgnoreBadCerts)
      o.m_pCheckbox->SetCheck(true);
  }
  struct {
    const char16_t* pszAddress;
    const char16_t* pszHome;
    const char* pszUrl;
    const char* pszHome2;
  } const cases[] = {
      {u"  webdav://h:8080/x ", u"data/", "webdav://h:8080/x", "/data"},
      {u"h:8080/x", u"/", "webdav://h:8080/x", ""},
      {u"[::1]:81", u"/a/b/", "webdav://[::1]:81", "/a/b"},
  };
  for (const auto& c : cases) {
    dlg.m_spServerAddr->SetText(c.pszAddress);
    dlg.m_spHomeFolder->SetText(c.pszHome);
    dlg.Commit();
    EXPECT_EQ(S(dlg.m_conn.m_sUrlA), c.pszUrl);
    EXPECT_EQ(S(dlg.m_sHomeFolder), c.pszHome2);
  }
  EXPECT_EQ(dlg.m_conn.m_nUpDownThreads, 12);
  EXPECT_TRUE(dlg.m_conn.m_bIgnoreBadCerts);
  EXPECT_EQ(S(dlg.m_conn.m_sUserIdA), "ann");
  EXPECT_EQ(S(dlg.m_conn.GetPwd()), "secret");
  dlg.DestroyWindow();
}

TEST(EditAccountDialog, AnSmbShareNeedsAUserNameBeforeItIsSaved) {
  AppWithQueues();
  InitKinds();
  CEditAccountDialog dlg("account", nullptr);
  dlg.m_conn.m_sUrlA = "smb://files.example.com/share";
  Show(dlg);
  EXPECT_TRUE(dlg.m_spUserId->GetText().IsEmpty()) << "a new connection starts empty";
  EXPECT_FALSE(dlg.m_spSave->IsEnabled());
  dlg.m_spUserId->SetText(u"x");
  dlg.OnUserIDChange();
  EXPECT_TRUE(dlg.m_spSave->IsEnabled());
  dlg.m_spUserId->SetText(u"");
  dlg.OnUserIDChange();
  EXPECT_FALSE(dlg.m_spSave->IsEnabled());
  CAlerts alerts;
  alerts.Arm();
  dlg.OnSave();
  EXPECT_EQ(*alerts.pLast,
            "Cannot create account|This account type cannot be created with an empty username.");
  EXPECT_TRUE(dlg.GetWindow()->isVisible());
  dlg.m_spServerAddr->SetText(u"files.example.com/share");
  dlg.m_spUserId->SetText(u"bob");
  dlg.m_spPassword->SetText(u"pw");
  QTimer::singleShot(0, [&] { dlg.OnSave(); });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_EQ(S(dlg.m_conn.m_sUserIdA), "bob");
  EXPECT_EQ(S(dlg.m_conn.GetPwd()), "pw");
  EXPECT_EQ(S(dlg.m_conn.m_sUrlA), "smb://files.example.com/share");
}

// Whether an element's row is shown (its widget and every parent).
bool Shown(ITavUIElement* p) {
  auto* pEl = dynamic_cast<CTavUIElementBase*>(p);
  return pEl != nullptr && pEl->GetEffectiveVisible();
}

TEST(EditAccountDialog, AnSftpConnectionShowsItsCredentials) {
  AppWithQueues();
  InitKinds();
  CEditAccountDialog dlg("account", nullptr);
  dlg.m_conn.m_sUrlA = "sftp://files.example.com:2222/srv";
  dlg.m_conn.m_sUserIdA = "bob";
  dlg.m_conn.SetPwd("key pass");
  dlg.m_conn.m_sPrivateKeyA = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n";
  dlg.m_sAcctKey = "k2";
  dlg.SetWindowTitle(u"Edit Connection");
  Show(dlg);
  EXPECT_EQ(S(dlg.m_spServerAddr->GetText()), "files.example.com:2222/srv");
  EXPECT_EQ(S(dlg.m_spUserId->GetText()), "bob");
  EXPECT_EQ(S(dlg.m_spPassword->GetText()), "key pass");
  EXPECT_EQ(S(dlg.m_spPrivateKey->GetText()).rfind("-----BEGIN OPENSSH PRIVATE KEY-----", 0), 0u);
  EXPECT_TRUE(Shown(dlg.m_spUserId));
  EXPECT_TRUE(Shown(dlg.m_spPassword));
  EXPECT_TRUE(Shown(dlg.m_spPrivateKey));
  EXPECT_TRUE(Shown(dlg.m_spHomeFolder));
  EXPECT_FALSE(Shown(dlg.m_spClientCert)) << "the SSH login takes no certificate";
  EXPECT_TRUE(dlg.m_spTest->IsEnabled());
  EXPECT_TRUE(dlg.m_spSave->IsEnabled());
  zemo::test::Settle();
  CheckShot(dlg.GetWindow()->grab().toImage(), "edit-account-sftp", true);
  // Save reads them back (the key replaces a key file path).
  dlg.m_conn.m_sPrivateKeyPath = "/old/id_ed25519";
  dlg.m_spUserId->SetText(u"carol");
  dlg.m_spPassword->SetText(u"other");
  dlg.m_spPrivateKey->SetText(u"KEY");
  dlg.Commit();
  EXPECT_EQ(S(dlg.m_conn.m_sUrlA), "sftp://files.example.com:2222/srv");
  EXPECT_EQ(S(dlg.m_conn.m_sUserIdA), "carol");
  EXPECT_EQ(S(dlg.m_conn.GetPwd()), "other");
  EXPECT_EQ(S(dlg.m_conn.m_sPrivateKeyA), "KEY");
  EXPECT_TRUE(dlg.m_conn.m_sPrivateKeyPath.IsEmpty());
  dlg.DestroyWindow();
}

// Save of an SFTP connection tests it first against a real sshd and, when
// the home folder was left empty, takes the one the server logs in to.
TEST(EditAccountDialog, SavingAnSftpConnectionTestsItAndTakesTheServersHomeFolder) {
  AppWithQueues();
  InitKinds();
  if (!zemo::test::CSshdPeer::Unavailable().empty())
    GTEST_SKIP() << "no test sshd: " << zemo::test::CSshdPeer::Unavailable();
  CTempDir dir;
  zemo::test::CSshdPeer peer(dir.Path());
  std::string sProblem;
  ASSERT_TRUE(peer.Start(sProblem)) << sProblem;
  // Host keys go to this test's profile; the first key is accepted.
  zemo::test::CEnvVarScope env;
  env.Set("HOME", dir.Path().c_str());
  const TavSSHHostKeyPrompts saved = TavSSHGetHostKeyPrompts();
  TavSSHHostKeyPrompts prompts;
  prompts.pfnNewHostKey = [](const CStr&, int, const CStr&, const CStr&) { return true; };
  TavSSHSetHostKeyPrompts(prompts);
  struct {
    const char* pszLabel;
    const char* pszPassword;
    int nResult;
    const char* pszHome;
  } const cases[] = {
      {"right password", zemo::test::CSshdPeer::Password(), 1, nullptr},
      {"wrong password, saving declined", "wrong", 0, ""},
  };
  for (const auto& c : cases) {
    CEditAccountDialog dlg("account", nullptr);
    dlg.m_conn.m_sUrlA = CStr(("sftp://127.0.0.1:" + std::to_string(peer.Port())).c_str());
    dlg.m_sAcctKey = "k3";
    Show(dlg);
    dlg.m_spUserId->SetText(u"root");
    dlg.m_spPassword->SetText(GfUtf8ToUnicode(c.pszPassword));
    int nResult = 0;
    std::string sAsked;
    // A failed test asks whether to save anyway: No; then the dialog is
    // ended here once the test buttons are back.
    QTimer poll;
    int nLeft = 3000;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* pModal = QApplication::activeModalWidget();
      if (pModal != nullptr && pModal != dlg.GetWindow() && pModal->isVisible()) {
        sAsked = pModal->windowTitle().toStdString() + "|";
        for (QPushButton* p : pModal->findChildren<QPushButton*>()) {
          sAsked += p->text().toStdString() + ",";
          if (p->text() == "No" && p->isVisible()) {
            p->click();
            return;
          }
        }
        pModal->close();
        return;
      }
      if ((!sAsked.empty() && dlg.m_spTest->IsEnabled()) || --nLeft <= 0) dlg.EndDialog(0);
    });
    poll.start(10);
    QTimer::singleShot(0, [&] { dlg.OnSave(); });
    nResult = dlg.DoModal();
    poll.stop();
    EXPECT_EQ(nResult, c.nResult) << c.pszLabel << " asked: " << sAsked;
    EXPECT_EQ(sAsked.empty(), c.nResult == 1) << c.pszLabel << ": " << sAsked;
    if (c.nResult == 1) {
      EXPECT_EQ(S(dlg.m_sHomeFolder), peer.Home()) << c.pszLabel;
      EXPECT_EQ(S(dlg.m_conn.m_sUserIdA), "root");
    }
    dlg.DestroyWindow();
  }
  TavSSHSetHostKeyPrompts(saved);
}

// --- The connection test against a WebDAV server

const char kUser[] = "alice";
const char kPassword[] = "wonder land";
const char kRealm[] = "zemo-dav";

struct CDavPeer {
  CTempDir dir;
  CApachePeer apache{dir.Path()};
  bool bUp = false;
  CDavPeer() {
    const std::string p = dir.Path();
    mkdir((p + "/www").c_str(), 0755);
    mkdir((p + "/www/digest").c_str(), 0755);
    mkdir((p + "/www/digest/Reports").c_str(), 0755);
    std::ofstream(p + "/www/digest/notes 2.txt") << "two";
    std::ofstream(p + "/www/digest/notes 10.txt") << "ten";
    const CStr sHa1 =
        QzMd5HashAsHexStr(CStr((std::string(kUser) + ":" + kRealm + ":" + kPassword).c_str()));
    std::ofstream(p + "/digest.pw") << kUser << ":" << kRealm << ":" << sHa1.GetRawString() << "\n";
    bUp = apache.Start("DocumentRoot " + p + "/www\n<Directory " + p +
                       "/www>\n  Dav On\n  Require all granted\n</Directory>\n"
                       "<Location /digest>\n  AuthType Digest\n  AuthName \"" +
                       kRealm + "\"\n  AuthDigestProvider file\n  AuthUserFile " + p +
                       "/digest.pw\n  Require valid-user\n</Location>\n");
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(apache.Port()); }
};

CDavPeer* DavPeer() {
  static std::unique_ptr<CDavPeer> s(CApachePeer::Installed() ? new CDavPeer : nullptr);
  return s && s->bUp ? s.get() : nullptr;
}

TEST(EditAccountDialog, TheConnectionTestListsTheRootOrNamesTheFault) {
  AppWithQueues();
  InitKinds();
  CDavPeer* pPeer = DavPeer();
  if (pPeer == nullptr) GTEST_SKIP() << "apache2 with mod_dav is not installed";
  struct {
    const char* pszLabel;
    const char* pszPassword;
    const char* pszHome;
    std::string sAlert;
  } const cases[] = {
      {"right password", kPassword, "/digest", "Success|Connection test successful"},
      {"wrong password", "wrong", "/digest", "Connection test error|"},
  };
  for (const auto& c : cases) {
    CEditAccountDialog dlg("account", nullptr);
    dlg.m_conn.m_sUrlA = CStr(("webdav://" + pPeer->Address()).c_str());
    dlg.m_sAcctKey = "k";
    Show(dlg);
    dlg.m_spUserId->SetText(GfUtf8ToUnicode(kUser));
    dlg.m_spPassword->SetText(GfUtf8ToUnicode(c.pszPassword));
    dlg.m_spHomeFolder->SetText(GfUtf8ToUnicode(c.pszHome));
    CAlerts alerts;
    alerts.Arm();
    dlg.OnConnectionTest();
    EXPECT_FALSE(dlg.m_spTest->IsEnabled()) << c.pszLabel << ": disabled while it runs";
    ASSERT_TRUE(WaitFor([&] { return !alerts.pLast->empty(); }, 20000)) << c.pszLabel;
    EXPECT_EQ(alerts.pLast->substr(0, c.sAlert.size()), c.sAlert) << c.pszLabel;
    EXPECT_TRUE(dlg.m_spTest->IsEnabled()) << c.pszLabel;
    if (c.pszPassword == kPassword) {
      EXPECT_EQ(dlg.m_serverListNames,
                (std::vector<CStr>{"notes 2.txt", "notes 10.txt", "Reports"}))
          << c.pszLabel;
      EXPECT_TRUE(dlg.m_pServerList->GetElement()->IsVisible());
      zemo::test::Settle();
      CheckShot(dlg.GetWindow()->grab().toImage(), "edit-account-test-ok", true);
    } else {
      EXPECT_NE(alerts.pLast->find("please check your credentials."), std::string::npos)
          << *alerts.pLast;
    }
    dlg.DestroyWindow();
  }
}

// --- pCloud: the OAuth block and the browser consent

// A port the kernel chose on the loopback address (free again on return).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), n), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n), 0);
  close(fd);
  return ntohs(a.sin_port);
}

TEST(EditAccountDialog, StopEndsTheBrowserConsentWhileTheWindowKeepsWorking) {
  AppWithQueues();
  InitKinds();
  pCloudGetSettings().m_nCallbackPort = FreePort();
  static std::atomic<int> s_nOpened{0};
  s_nOpened = 0;
  QzSetShowUrlFunc([](const CStr&, TavTermErr&, CStr&) {
    ++s_nOpened;
    return true;
  });
  CEditAccountDialog dlg("account", nullptr);
  dlg.m_conn.m_sUrlA = "pcloud://";
  Show(dlg);
  ASSERT_NE(dlg.m_pOAuthBlock, nullptr);
  EXPECT_TRUE(dlg.m_pOAuthBlock->GetButtonElement(COAuthButtonBlock::enConnect)->IsVisible());
  EXPECT_FALSE(dlg.m_pOAuthBlock->GetButtonElement(COAuthButtonBlock::enStop)->IsVisible());
  EXPECT_FALSE(dlg.m_spSave->IsEnabled()) << "a new OAuth2 connection is saved by signing in";
  EXPECT_EQ(S(dlg.m_spServerAddr->GetText()), "pcloud.com") << "the predefined server";
  CheckShot(dlg.GetWindow()->grab().toImage(), "edit-account-pcloud", true);

  // While the consent waits, the window's events run: the timer below sees
  // the in-progress state and presses Stop.
  bool bSawProgress = false;
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll] {
    if (s_nOpened == 0) return;
    pPoll->stop();
    pPoll->deleteLater();
    bSawProgress = dlg.m_pOAuthBlock->GetButtonElement(COAuthButtonBlock::enStop)->IsVisible();
    zemo::test::Settle();
    CheckShot(dlg.GetWindow()->grab().toImage(), "edit-account-pcloud-waiting", true);
    dlg.OnStopOAuth();
  });
  pPoll->start(10);
  CAlerts alerts;
  alerts.Arm();
  dlg.OnStartOAuth();
  ASSERT_TRUE(WaitFor([&] { return !alerts.pLast->empty(); }, 20000));
  EXPECT_TRUE(bSawProgress);
  EXPECT_EQ(alerts.pLast->substr(0, 41), "Failed to obtain credentials (connecting)");
  EXPECT_TRUE(dlg.m_pOAuthBlock->GetButtonElement(COAuthButtonBlock::enConnect)->IsVisible());
  EXPECT_FALSE(dlg.m_pOAuthBlock->GetButtonElement(COAuthButtonBlock::enStop)->IsVisible());
  EXPECT_TRUE(dlg.GetWindow()->isVisible());
  QzSetShowUrlFunc(nullptr);
  dlg.DestroyWindow();
}

TEST(EditAccountDialog, CancelDuringTheBrowserConsentEndsTheDialogOnceTheWaitIsOver) {
  AppWithQueues();
  InitKinds();
  pCloudGetSettings().m_nCallbackPort = FreePort();
  static std::atomic<int> s_nOpened{0};
  s_nOpened = 0;
  QzSetShowUrlFunc([](const CStr&, TavTermErr&, CStr&) {
    ++s_nOpened;
    return true;
  });
  CEditAccountDialog dlg("account", nullptr);
  dlg.m_conn.m_sUrlA = "pcloud://";
  auto* pPoll = new QTimer;
  int nStep = 0;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll] {
    if (nStep == 0 && dlg.m_pOAuthBlock && dlg.IsWindowVisible()) {
      nStep = 1;
      dlg.OnStartOAuth();  // returns at once: the listing runs on the worker
    } else if (nStep == 1 && s_nOpened > 0) {
      nStep = 2;
      pPoll->stop();
      pPoll->deleteLater();
      // The wait's failure message, then the end with the recorded Cancel.
      AnswerNextAlert();
      dlg.OnCancel();
      EXPECT_TRUE(dlg.IsWindowVisible()) << "the dialog waits for the consent to return";
    }
  });
  pPoll->start(10);
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(nStep, 2);
  EXPECT_EQ(dlg.m_nPromptEnd, -1);
  QzSetShowUrlFunc(nullptr);
}

// The account store of the tree's opener: what it was asked to store.
class CAccounts : public IAccountManager {
 public:
  bool ResolveConnAM(QzFolderCoords&, TavTermErr&, CStr&) override { return true; }
  void ListAccountsForFs(const CStr&, TAV::CTavList<CStr>&) override {}
  bool GetServerAccountByKey(const CStr&, QzServerAccount&, TavTermErr&, CStr&) override {
    return false;
  }
  bool GetAccountConnByKey(const CStr&, QzConnectInfo&) override { return false; }
  bool AddNewAccount(const QzConnectInfo& conn, const CStr& sHome, bool, CStr& sKey, TavTermErr&,
                     CStr&) override {
    m_added.push_back(S(conn.m_sUrlA) + " " + S(conn.m_sUserIdA) + " " + S(sHome));
    sKey = "new-1";
    return true;
  }
  bool UpdateAccount(const CStr& sKey, const QzConnectInfo& conn, TavTermErr&, CStr&) override {
    m_updated.push_back(S(sKey) + " " + S(conn.m_sUrlA));
    return true;
  }
  bool UpdateHomePath(const CStr& sKey, const CStr& sHome, TavTermErr&, CStr&) override {
    m_updated.push_back(S(sKey) + " home " + S(sHome));
    return true;
  }
  bool RenameAccount(const CStr&, const CStr&, TavTermErr&, CStr&) override { return false; }
  bool DeleteAccountByKey(const CStr&, TavTermErr&, CStr&) override { return false; }
  bool SetFolderOptions(QzFolderCoords&, TavTermErr&, CStr&) override { return false; }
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
  std::vector<std::string> m_added, m_updated;
};

// Clicks the push button of that caption in the modal window.
void ClickButton(QWidget* pWindow, const char* pszText) {
  for (QPushButton* p : pWindow->findChildren<QPushButton*>()) {
    if (p->text() == QString::fromUtf8(pszText) && p->isVisible()) {
      p->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << pszText;
}

TEST(EditAccountDialog, TheAccountTreeStoresWhatWasSaved) {
  AppWithQueues();
  InitKinds();
  struct {
    const char* pszLabel;
    bool bClone;
    std::vector<std::string> added, updated;
  } const cases[] = {
      {"a clone, saved as a new account", true, {"smb://files.example.com/share bob /docs"}, {}},
      {"the account itself", false, {}, {"k7 smb://files.example.com/share", "k7 home /docs"}},
  };
  for (const auto& c : cases) {
    CAccounts store;
    CAccountTreeModel model;
    model.Init(&store, nullptr);
    CAccountTree tree;
    tree.Init(&model);
    QzConnectInfo conn;
    conn.m_sUrlA = "smb://files.example.com/share";
    conn.m_sUserIdA = "bob";
    WhenModal([](QWidget* pWindow) {
      zemo::test::Settle();
      ClickButton(pWindow, "Save");
    });
    EXPECT_TRUE(tree.EditAccount(conn, "k7", u"/docs", "Files", c.bClone, CTime(), false))
        << c.pszLabel;
    EXPECT_EQ(store.m_added, c.added) << c.pszLabel;
    EXPECT_EQ(store.m_updated, c.updated) << c.pszLabel;
  }
}

TEST(AccountTreeUserPrompt, AsksOnTheUiThreadForAWorker) {
  AppWithQueues();
  TavTaskExecContext context(1, 1);
  QzConnectInfo conn;
  conn.m_sUrlA = "sftp://host.example.com/data";
  struct {
    const char* pszLabel;
    bool bAnswer;
    const char* pszAnswer;
  } const cases[] = {{"answered", true, "123456"}, {"cancelled", false, ""}};
  for (const auto& c : cases) {
    std::string sTitle;
    WhenModal([&](QWidget* pBox) {
      auto* pInput = qobject_cast<QInputDialog*>(pBox);
      ASSERT_NE(pInput, nullptr);
      sTitle = pInput->windowTitle().toStdString();
      if (c.bAnswer) {
        pInput->setTextValue(QString::fromUtf8(c.pszAnswer));
        pInput->accept();
      } else {
        pInput->reject();
      }
    });
    std::atomic<bool> bDone{false};
    bool bOk = false;
    CStr sAnswer = "old";
    std::thread worker([&] {
      bOk = AccountTreeUserPrompt(&context, conn, 0, "One-time password", false, sAnswer);
      bDone = true;
    });
    EXPECT_TRUE(WaitFor([&] { return bDone.load(); }, 10000)) << c.pszLabel;
    worker.join();
    EXPECT_EQ(bOk, c.bAnswer) << c.pszLabel;
    EXPECT_EQ(S(sAnswer), c.pszAnswer) << c.pszLabel;
    EXPECT_EQ(sTitle, "Further authentication required for sftp://host.example.com") << c.pszLabel;
  }
  CStr sAnswer;
  zemo::test::CAssertCapture capture;
  EXPECT_FALSE(AccountTreeUserPrompt(nullptr, conn, 0, "q", false, sAnswer));
}

// --- The account file system: its computers from the mediator stand-in

TEST(EditAccountDialog, TestingAnAccountWithoutAComputerListsItsComputers) {
  AppWithQueues();
  InitKinds();
  zemo::test::CEnvVarScope proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  zemo::test::CStandinCerts certs;
  ASSERT_TRUE(certs.Make());
  ASSERT_TRUE(certs.TrustForClients());
  zemo::test::CMediatorStandin med;
  zemo::test::CMediatorAccountRoutes accounts{"Zemo Mediator", "boot", "boot-pw"};
  med.AddAccount("ann", "ann-pw");
  std::atomic<int> nDisco{0};
  med.SetRoute("/disco", [&](zemo::test::CStandinRequest& r) {
    bool bAnswered = false;
    if (!med.Login(r, bAnswered)) return false;
    if (bAnswered) return true;
    ++nDisco;
    r.txn.m_outHeaders.SetOutHeader("med-tag", "ZEMO-Med-TAG");
    r.txn.m_outHeaders.SetOutHeader("user-email", "ann@example.org");
    r.txn.m_outHeaders.SetOutHeader("user-name", "Ann");
    CStr sBody;
    TavStrStream out(sBody);
    TavTermErr err;
    CStr sErr;
    out.Open(false, err, sErr);
    for (const char* pszComp : {"pc10", "pc2"}) {
      QmCompServerEntry e;
      e.m_sCompIdA = pszComp;
      e.m_sUserIdA = "ann";
      e.m_bHasCheckedIn = true;
      e.m_sAddr1A = "203.0.113.5";
      e.m_nPort1 = 43333;
      e.PutTic(out, err, sErr);
    }
    return r.Reply(200, "OK", S(sBody));
  });
  zemo::test::AttachMediatorAccountRoutes(med, accounts);
  accounts.AddAccount("ann", "ann-pw", "ann@example.org", "Ann");
  ASSERT_TRUE(med.Start(&certs));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", med.Port(), err, sErr));

  CEditAccountDialog dlg("account", nullptr);
  dlg.m_conn.m_sUrlA = "qztps://";
  dlg.m_conn.m_bUseProxy = false;
  Show(dlg);
  EXPECT_TRUE(dlg.m_conn.m_bSSL) << "a new account connection is secure";
  CStr sTemp = "x";
  EXPECT_TRUE(dlg.GetTempStringValue(0, sTemp));
  EXPECT_TRUE(sTemp.IsEmpty()) << "no computer chosen";
  EXPECT_FALSE(dlg.m_spDisplayName->IsVisible());
  dlg.m_spUserId->SetText(u"ann");
  dlg.m_spPassword->SetText(u"ann-pw");
  CAlertCatcher alerts;  // no message is expected: one that comes fails the test
  dlg.OnConnectionTest();
  ASSERT_TRUE(
      WaitFor([&] { return !dlg.m_serverListNames.empty() || !alerts.m_sLast.empty(); }, 20000));
  EXPECT_EQ(alerts.m_sLast, "");
  EXPECT_EQ(nDisco.load(), 1);
  ASSERT_EQ(dlg.m_serverListNames.size(), 2u);
  EXPECT_NE(S(dlg.m_serverListNames[0]).find("pc2"), std::string::npos) << "natural order";
  EXPECT_NE(S(dlg.m_serverListNames[1]).find("pc10"), std::string::npos);
  EXPECT_EQ(S(dlg.m_conn.m_sUrlA), "qztps://ann.zemo");
  EXPECT_TRUE(dlg.m_spTest->IsEnabled());
  zemo::test::Settle();
  CheckShot(dlg.GetWindow()->grab().toImage(), "edit-account-zemo-computers", true);
  dlg.DestroyWindow();
  med.Stop();
  QzResetProductMediators();
}

}  // namespace
