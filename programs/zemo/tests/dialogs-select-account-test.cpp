// The remote computer's account chooser on real widgets (offscreen,
// Fusion) against the daemon run as a process, which answers with this
// computer's accounts: a stored account confirmed without the list, one
// the computer does not have listed with the first checked, the list asked
// for with the stored one checked, the user picking another, a refused
// login ending with 1, no account and the error kept, and Close after the
// query ending with 2. ZEMO_SAVE_SHOTS=1 saves "select-account.png".
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/zm-os-users.h"
#include "programs/zemo/dialogs/zm-select-account-dlg.h"
#include "testsupport/child-process.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

std::string S(const CStr& s) { return s.GetRawString(); }
std::string ReadAll(const std::string& s) {
  std::ifstream f(s);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void WriteAll(const std::string& sPath, const std::string& s) { std::ofstream(sPath) << s; }

// Clicks the element's button as the user does.
void Click(CTavUINewHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementNativeBase*>(dlg.GetWidget(pszId));
  QWidget* pView = p != nullptr ? p->GetView() : nullptr;
  ASSERT_NE(pView, nullptr) << pszId;
  auto* pButton = qobject_cast<QAbstractButton*>(pView);
  if (pButton == nullptr) pButton = pView->findChild<QAbstractButton*>();
  ASSERT_NE(pButton, nullptr) << pszId;
  pButton->click();
  QApplication::processEvents();
}

QWidget* View(CTavUINewHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementNativeBase*>(dlg.GetWidget(pszId));
  return p != nullptr ? p->GetView() : nullptr;
}

class SelectAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    for (const char* p : {"srv", "res", "share"}) mkdir(m_dir.File(p).c_str(), 0700);
    ASSERT_TRUE(m_certs.Make());
    WriteAll(m_dir.File("res/zemo-server.crt"), ReadAll(m_certs.m_sCert));
    WriteAll(m_dir.File("res/zemo-server.key"), ReadAll(m_certs.m_sKey));
    WriteAll(m_dir.File("srv/settings.tix"),
             "<ServerSettings>\nVersion = 1\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n"
             "</ServerSettings>\n");
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + m_dir.File("config"),
                                          "XDG_RUNTIME_DIR=" + m_dir.Path(),
                                          "ZEMO_USER_HOME=" + m_dir.File("share")};
    const std::vector<std::string> base = {ZEMO_SERVER_EXE, "/profile=" + m_dir.File("srv"),
                                           "/resources=" + m_dir.File("res")};
    {
      zemo::test::CChild add;
      std::vector<std::string> a = base;
      a.push_back("/set-user=nomed:alice:-");
      ASSERT_TRUE(add.Start(a, env, "alice-pw\n"));
      ASSERT_EQ(add.Wait(), 0) << add.Out();
    }
    ASSERT_TRUE(m_daemon.Start(base, env));
    ASSERT_TRUE(m_daemon.WaitFor("(TLS and plain)")) << m_daemon.Out();
    const size_t nAt = m_daemon.Out().find("File server at 127.0.0.1:");
    ASSERT_NE(nAt, std::string::npos);
    m_ci.m_sUrlA = CStr("qztp://127.0.0.1:") +
                   std::to_string(std::atoi(m_daemon.Out().c_str() + nAt + 25)).c_str() + "/";
    m_ci.m_sUserIdA = "alice";
    m_ci.SetPwd("alice-pw");
    m_ci.m_bUseProxy = false;
    // This computer's accounts, which the daemon answers with.
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavGetLocalOsUserList(m_local, true, err, sErr)) << S(sErr);
    ASSERT_GE(m_local.GetCount(), 1);
    m_sFirst = S(m_local.GetHead().m_sAccountName);
  }
  void TearDown() override { m_daemon.Stop(); }

  // Runs the dialog; `fn` acts once the list is shown (never called when
  // the dialog ends by itself).
  int Run(CRemoteDesktopSelectUserAccountDialog& dlg,
          const std::function<void(CRemoteDesktopSelectUserAccountDialog&)>& fn) {
    // The poll goes with this call: a dialog that ends by itself leaves it
    // unfired.
    QTimer poll;
    bool bFired = false;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
      if (bFired || !dlg.IsWindowVisible() || !dlg.IsStopped()) return;
      bFired = true;
      poll.stop();
      fn(dlg);
    });
    poll.start(5);
    const int n = dlg.DoModal(0);
    poll.stop();
    QApplication::processEvents();
    return n;
  }
  static QRadioButton* Radio(CRemoteDesktopSelectUserAccountDialog& dlg, int n) {
    auto* p = dynamic_cast<CTavUIElementNativeBase*>(
        dlg.GetWidget(CRemoteDesktopSelectUserAccountDialog::CreateHtmlUserId(n)));
    QWidget* pView = p != nullptr ? p->GetView() : nullptr;
    auto* pRadio = qobject_cast<QRadioButton*>(pView);
    if (pRadio == nullptr && pView != nullptr) pRadio = pView->findChild<QRadioButton*>();
    return pRadio;
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CStandinCerts m_certs;
  zemo::test::CChild m_daemon;
  QztpConnInfo m_ci;
  TAV::CTavList<TavOsUserProps> m_local;
  std::string m_sFirst;
};

TEST_F(SelectAccount, AStoredAccountIsConfirmedWithoutTheList) {
  std::string sUpper = m_sFirst;
  for (char& c : sUpper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  CRemoteDesktopSelectUserAccountDialog dlg(m_ci, sUpper.c_str(), false, kUserFormatAccount);
  bool bListed = false;
  EXPECT_EQ(Run(dlg,
                [&](CRemoteDesktopSelectUserAccountDialog& d) {
                  bListed = true;
                  d.CloseDialog();
                }),
            1);
  EXPECT_FALSE(bListed);
  EXPECT_EQ(S(dlg.ChosenUserId()), m_sFirst) << "the computer's spelling";
  EXPECT_EQ(S(dlg.ComputerName()), "127");
}

TEST_F(SelectAccount, AnAccountTheComputerLacksListsWithTheFirstChecked) {
  CRemoteDesktopSelectUserAccountDialog dlg(m_ci, "no-such-user", false, kUserFormatAccount);
  std::string sMessage;
  EXPECT_EQ(Run(dlg,
                [&](CRemoteDesktopSelectUserAccountDialog& d) {
                  ASSERT_TRUE(WaitFor([&] { return Radio(d, 0) != nullptr; }));
                  EXPECT_TRUE(Radio(d, 0)->isChecked());
                  EXPECT_EQ(S(d.ChosenUserId()), m_sFirst);
                  sMessage = S(d.GetText("pMessage"));
                  // Once laid out: the buttons whole inside the window, side by
                  // side at its right, as the product's dialogs have them.
                  QWidget* pWindow = d.GetWindow();
                  QWidget* pOk = View(d, "pOKButton");
                  QWidget* pClose = View(d, "pCloseButton");
                  ASSERT_NE(pOk, nullptr);
                  ASSERT_NE(pClose, nullptr);
                  auto rect = [&](QWidget* p) {
                    return QRect(p->mapTo(pWindow, QPoint(0, 0)), p->size());
                  };
                  QWidget* pMessage = View(d, "pMessage");
                  ASSERT_NE(pMessage, nullptr);
                  // The text's own widget.
                  if (pMessage->findChild<QLabel*>() != nullptr)
                    pMessage = pMessage->findChild<QLabel*>();
                  auto placed = [&] {
                    const QRect ok = rect(pOk), close = rect(pClose);
                    // The message wide enough for its line, not wrapped in a
                    // narrow column.
                    const bool bOneLine =
                        pMessage->fontMetrics().horizontalAdvance(
                            QString::fromStdString(S(d.GetText("pMessage")))) <=
                            pMessage->width() &&
                        pWindow->rect().contains(rect(pMessage));
                    return bOneLine && Radio(d, 0)->isVisible() && pOk->isVisible() &&
                           pClose->isVisible() &&
                           pWindow->rect().contains(ok) && pWindow->rect().contains(close) &&
                           ok.right() < close.left() && ok.top() == close.top() &&
                           pWindow->width() - 1 - close.right() <= 24 &&
                           ok.left() > pWindow->width() / 3;
                  };
                  WaitFor(placed, 1000);
                  const bool bPlaced = placed();
                  EXPECT_TRUE(bPlaced)
                      << "window " << pWindow->width() << "x" << pWindow->height()
                      << ", message " << pMessage->width() << "x" << pMessage->height() << ", OK at "
                      << rect(pOk).x() << "+" << pOk->width() << ", Close at " << rect(pClose).x()
                      << "+" << pClose->width() << (pClose->isVisible() ? "" : " hidden");
                  const QImage shot = pWindow->grab().toImage();
                  zemo::test::CheckShot(shot,
                                        qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                            ? "select-account-qt-scale"
                                            : "select-account",
                                        Radio(d, 0)->isChecked() && bPlaced);
                  Click(d, "pOKButton");
                }),
            1);
  EXPECT_EQ(sMessage, "User accounts registered on 127");
  EXPECT_EQ(S(dlg.ChosenUserId()), m_sFirst);
  EXPECT_EQ(dlg.AccountCount(), m_local.GetCount());
}

TEST_F(SelectAccount, TheListAskedForChecksTheStoredOneAndTheUserPicksFromIt) {
  const int nLast = m_local.GetCount() - 1;
  const std::string sLast = S(m_local.GetTail().m_sAccountName);
  CRemoteDesktopSelectUserAccountDialog dlg(m_ci, sLast.c_str(), true, kUserFormatDomainUser);
  EXPECT_EQ(Run(dlg,
                [&](CRemoteDesktopSelectUserAccountDialog& d) {
                  ASSERT_TRUE(WaitFor([&] { return Radio(d, nLast) != nullptr; }));
                  EXPECT_TRUE(Radio(d, nLast)->isChecked());
                  EXPECT_EQ(S(d.ChosenUserId()), sLast);
                  Radio(d, 0)->click();
                  QApplication::processEvents();
                  EXPECT_EQ(S(d.ChosenUserId()), m_sFirst);
                  bool bPassOn = true;
                  d.PassHtmlEvent("OnSelectUser99999", nullptr, bPassOn);  // not in the list
                  EXPECT_EQ(S(d.ChosenUserId()), m_sFirst);
                  Click(d, "pOKButton");
                }),
            1);
  EXPECT_EQ(S(dlg.ChosenUserId()), m_sFirst);
}

TEST_F(SelectAccount, OneAccountAndNoneStoredIsChosenWithoutTheList) {
  if (m_local.GetCount() != 1) GTEST_SKIP() << "this computer has more than one account";
  CRemoteDesktopSelectUserAccountDialog dlg(m_ci, "", true, kUserFormatAccount);
  bool bListed = false;
  EXPECT_EQ(Run(dlg,
                [&](CRemoteDesktopSelectUserAccountDialog& d) {
                  bListed = true;
                  d.CloseDialog();
                }),
            1);
  EXPECT_FALSE(bListed);
  EXPECT_EQ(S(dlg.ChosenUserId()), m_sFirst);
}

TEST_F(SelectAccount, ARefusedLoginEndsWithNoAccountAndTheErrorKept) {
  m_ci.SetPwd("not-the-password");
  CRemoteDesktopSelectUserAccountDialog dlg(m_ci, "root", false, kUserFormatAccount);
  EXPECT_EQ(Run(dlg, [](CRemoteDesktopSelectUserAccountDialog& d) { d.CloseDialog(); }), 1);
  EXPECT_TRUE(dlg.ChosenUserId().IsEmpty());
  EXPECT_NE(dlg.ErrorKind(), TavTErr_None);
  EXPECT_FALSE(dlg.ErrorText().IsEmpty());
}

TEST_F(SelectAccount, CloseAfterTheQueryEndsWithTwo) {
  CRemoteDesktopSelectUserAccountDialog dlg(m_ci, m_sFirst.c_str(), true, kUserFormatAccount);
  EXPECT_EQ(Run(dlg, [](CRemoteDesktopSelectUserAccountDialog& d) { Click(d, "pCloseButton"); }),
            2);
  EXPECT_EQ(dlg.ErrorKind(), TavTErr_UserStop);
  EXPECT_EQ(S(dlg.ErrorText()), "Cancel account selection");
}

// The same in a child under QT_SCALE_FACTOR=2 (its shot ends in
// "-qt-scale").
TEST(SelectAccountScale, AtScaleFactorTwo) {
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  ASSERT_TRUE(child.Start(
      {"/proc/self/exe",
       "--gtest_filter=SelectAccount.AnAccountTheComputerLacksListsWithTheFirstChecked"},
      {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  EXPECT_NE(child.Out().find("[  PASSED  ] 1 test"), std::string::npos) << child.Out();
}

}  // namespace
