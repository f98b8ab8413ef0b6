// The one-time password of the application object against the mediator
// stand-in: a review that asks for additional authorization, the user's
// click on the mini status's error, the client's one-time-password page
// answered with the account's current code (pasted into its boxes, as a
// person does), and the mediator accepting it; the review is accelerated
// and the timer ticks at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTimer>
#include <atomic>

#include "backends/qzsp/qzsp-file-sys.h"
#include "filesys/qz-account-info.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "portable/crypto/tav-otp.h"
#include "portable/sys/tav-time.h"
#include "programs/zemo/dialogs/zm-ask-otp.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-mini-status.h"
#include "qztp/qztp-product.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class ShellOtp : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    m_med.AddAccount("ann", "ann-pw");
    AttachMediatorAccountRoutes(m_med, m_accounts);
    m_accounts.AddAccount("ann", "ann-pw", "ann@example.org", "Ann");
    ASSERT_TRUE(m_med.Start(&m_certs));
    ASSERT_TRUE(
        QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), m_err, m_sErr));
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.Url = "qztps://ann.zemo";
    g_QzAcct_conn.UserId = "ann";
    g_QzAcct_conn.SetPwd("ann-pw");
    g_QzAcct_conn.UserEmail = "ann@example.org";
    g_QzAcct_conn.CompId = "laptop1";
    setenv("XDG_RUNTIME_DIR", m_run.Path().c_str(), 1);
    chmod(m_run.Path().c_str(), 0700);
    g_ListedServers.clear();
    ZmInstallOtpDialog();
    m_app = std::make_unique<CZemoApp>(m_profile.Path(), m_profile.Path(), true);
    std::string sErr;
    ASSERT_TRUE(m_app->Init(sErr)) << sErr;
    m_app->StopTimer();
  }
  void TearDown() override {
    if (m_app) m_app->ShutDown();
    m_app.reset();
    m_med.Stop();
    QzResetProductMediators();
    g_pQzAskOtpCode = nullptr;
    g_QzAcct_conn = QzAccountInfo();
  }
  std::string CurrentCode(const std::string& sKey) {
    int nCode = 0;
    // The key is random bytes: a zero byte among them is part of it.
    const CStr sWholeKey(sKey.data(), static_cast<int>(sKey.size()));
    EXPECT_TRUE(TavGenerateTOTP(sWholeKey, CTime::GetCurrentTime(), 6, 30, OTPAuthHash_SHA1, nCode,
                                m_err, m_sErr));
    char sz[16];
    snprintf(sz, sizeof sz, "%06d", nCode);
    return sz;
  }
  // Pastes the code into the first box of the page that shows next; an
  // empty code closes the page.
  void AnswerNextPage(const std::string& sCode) {
    auto* pPoll = new QTimer;
    QObject::connect(pPoll, &QTimer::timeout, pPoll, [this, pPoll, sCode] {
      for (QWidget* pTop : QApplication::topLevelWidgets()) {
        if (!pTop->isVisible()) continue;
        for (QLineEdit* pEdit : pTop->findChildren<QLineEdit*>()) {
          if (!pEdit->isVisible()) continue;
          pPoll->stop();
          pPoll->deleteLater();
          m_nPages++;
          if (sCode.empty()) {
            pTop->close();
            return;
          }
          pEdit->setFocus();
          QApplication::clipboard()->setText(QString::fromStdString(sCode));
          pEdit->paste();
          return;
        }
      }
    });
    pPoll->start(5);
  }

  CEnvVarScope m_envs{{"XDG_RUNTIME_DIR", "https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY",
                       "HTTP_PROXY", "ALL_PROXY"},
                      true};
  CTempDir m_run, m_profile;
  CStandinCerts m_certs;
  CMediatorStandin m_med;
  CMediatorAccountRoutes m_accounts{"Zemo Mediator", "boot", "boot-pw"};
  std::unique_ptr<CZemoApp> m_app;
  std::atomic<int> m_nPages{0};
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ShellOtp, ClickingTheAuthorizationErrorAsksThePageAndTheMediatorTakesTheCode) {
  const std::string sKey = S(TavGenerateSharedKeyForTOTP());
  m_accounts.SetOtpKey("ann", sKey);
  {
    QzCritSecLock lock(g_ZemoServersReviewResultCS, "test");
    g_ZemoServersReviewResult.m_nCode = 3;
    g_ZemoServersReviewResult.m_sMessage = "server said: Enter the six-digit code";
  }
  m_app->UpdateGUI();
  ASSERT_EQ(m_app->MiniStatus()->ProductState(1).m_eState, CZemoMiniStatusBase::enMsAdditionalAuth);

  // Asked directly: the page, then true once the mediator took the code.
  const size_t nSeen = m_accounts.Seen().size();
  AnswerNextPage(CurrentCode(sKey));
  EXPECT_TRUE(m_app->EnterOtpForProduct(1));
  EXPECT_EQ(m_nPages.load(), 1) << "the page asked once";
  bool bCode = false;
  const std::vector<CStandinAcctSeen> seen = m_accounts.Seen();
  for (size_t i = nSeen; i < seen.size(); i++) bCode |= seen[i].headers.count("otp-value") != 0;
  EXPECT_TRUE(bCode) << "the mediator saw the code";

  // The user's click on the error: the same question (closed this time),
  // then the review at once and a tick right after.
  AnswerNextPage("");
  g_bAccelerateServerReview = false;
  bool bPass = true;
  m_app->MiniStatus()->PassHtmlEvent("OnZemoErrorMessageClick", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_EQ(m_nPages.load(), 2);
  EXPECT_TRUE(g_bAccelerateServerReview.load());
  EXPECT_TRUE(m_app->TimerRunning());
  EXPECT_TRUE(m_app->AcceleratedTimer());
  m_app->StopTimer();
}

}  // namespace
}  // namespace zemo::test
