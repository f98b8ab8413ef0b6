// The menus' About and Contact Support as a person uses them (offscreen,
// Fusion): About opens the About window with the product, its version and
// the version details; Contact Support, from the status menu and from the
// dashboard's menu, sends a ticket under its progress window to the
// support server stand-in for the signed-in account (the logs in the
// archive, never the account file), opens the ticket's page, and after a
// refused ticket names the archive it kept and the address to mail it to.
// ZEMO_SAVE_SHOTS=1 saves "shell-about.png" and "shell-support-progress.png".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backends/http/qz-oauth2-consent.h"
#include "filesys/qz-account-info.h"
#include "portable/files/tav-temp-path.h"
#include "portable/services/qz-support-ticket.h"
#include "programs/zemo/app/zm-misc-ui.h"
#include "programs/zemo/dialogs/zm-about-dlg.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-crash-report.h"
#include "programs/zemo/zm-client.h"
#include "testsupport/env-scope.h"
#include "testsupport/support-standin.h"
#include "testsupport/temp-dir.h"
#include "ui/forms/tests/forms-test-support.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CEnvVarScope;
using zemo::test::CheckShot;
using zemo::test::CTempDir;
using zemo::test::TestApp;
using zemo::test::WaitFor;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

QWidget* View(CTavUINewHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementNativeBase*>(dlg.GetWidget(pszId));
  return p != nullptr ? p->GetView() : nullptr;
}

QRect InWindow(QWidget* p) { return QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size()); }

// The texts of the visible labels of the visible top-level windows.
std::vector<std::string> VisibleTexts() {
  std::vector<std::string> texts;
  for (QWidget* pTop : QApplication::topLevelWidgets()) {
    if (!pTop->isVisible()) continue;
    for (QWidget* p : pTop->findChildren<QWidget*>()) {
      const QVariant v = p->property("text");
      if (p->isVisible() && v.isValid() && !v.toString().isEmpty())
        texts.push_back(v.toString().toStdString());
    }
  }
  return texts;
}

class ShellAboutSupport : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_env.Set("XDG_RUNTIME_DIR", m_run.Path().c_str());
    m_env.Set("XDG_CONFIG_HOME", m_home.File("config").c_str());
    m_env.Set("XDG_STATE_HOME", m_home.File("state").c_str());
    m_env.Set("TMPDIR", m_tmp.Path().c_str());
    chmod(m_run.Path().c_str(), 0700);
    QzResetTempFolder();
    m_oldAcct = g_QzAcct_conn;
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "alice";
    g_QzAcct_conn.UserEmail = "alice@example.test";
    g_QzAcct_conn.CompId = "box1";
    g_QzAcct_conn.SetPwd("p&ss w0rd");
  }
  void TearDown() override {
    QzSetShowUrlFunc(nullptr);
    ZmSetSupportMsgBox(nullptr);
    g_QzAcct_conn = m_oldAcct;
    QzResetTempFolder();
  }

  CEnvVarScope m_env{{"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"}};
  CTempDir m_run, m_profile, m_home, m_tmp;
  QzAccountInfo m_oldAcct;
};

TEST_F(ShellAboutSupport, AboutShowsTheProductItsVersionAndTheVersionDetails) {
  CZemoApp app(m_profile.Path(), m_profile.Path(), true);
  std::string sInit;
  ASSERT_TRUE(app.Init(sInit)) << sInit;
  int nResult = 0;
  bool bSeen = false;
  app.SetAboutHook([&](CQzAboutDlg& dlg) {
    EXPECT_EQ(S(dlg.m_sProductName), "Zemo");
    EXPECT_EQ(S(dlg.m_sShortName), "zemo");
    EXPECT_EQ(S(dlg.m_sVersion), std::string(kZmClientVersion));
    EXPECT_EQ(S(dlg.m_sDetails), S(app.GetVersionDetails()));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Build(err, sErr)) << S(sErr);
    zemo::test::WhenUp(dlg, [&] {
      bSeen = true;
      QWidget* pWindow = dlg.GetWindow();
      EXPECT_EQ(pWindow->windowTitle().toStdString(), "About Zemo");
      EXPECT_EQ(S(dlg.GetText("pProductName")), "Zemo");
      EXPECT_EQ(S(dlg.GetText("pVersion")), std::string("Version ") + kZmClientVersion);
      // The details as lines, to be selected and copied, not changed.
      const std::string sDetails = S(dlg.GetText("pDetails"));
      EXPECT_NE(sDetails.find(std::string("\nVer. ") + kZmClientVersion + " x86_64, Built: "),
                std::string::npos)
          << sDetails;
      EXPECT_NE(sDetails.find("\nUser=alice(alice@example.test) Comp=box1"), std::string::npos)
          << sDetails;
      EXPECT_EQ(sDetails.find('\r'), std::string::npos);
      QWidget* pText = View(dlg, "pDetails");
      ASSERT_NE(pText, nullptr);
      auto* pPlain = qobject_cast<QPlainTextEdit*>(pText);
      if (pPlain == nullptr) pPlain = pText->findChild<QPlainTextEdit*>();
      auto* pRich = qobject_cast<QTextEdit*>(pText);
      if (pRich == nullptr) pRich = pText->findChild<QTextEdit*>();
      EXPECT_TRUE((pPlain != nullptr && pPlain->isReadOnly()) ||
                  (pRich != nullptr && pRich->isReadOnly()));
      // As a person sees it: logo, name, version, details and OK inside
      // the window, OK at the right.
      QWidget* pOk = View(dlg, "pOKButton");
      ASSERT_NE(pOk, nullptr);
      bool bPlaced = pOk->isVisible() && pWindow->rect().contains(InWindow(pOk)) &&
                     pWindow->width() - 1 - InWindow(pOk).right() <= 24 &&
                     pWindow->rect().contains(InWindow(pText)) &&
                     InWindow(pText).bottom() < InWindow(pOk).top() && pText->width() >= 500 &&
                     pOk->width() < 160;
      for (const char* psz : {"pLogo", "pProductName", "pVersion"}) {
        QWidget* p = View(dlg, psz);
        bPlaced = bPlaced && p != nullptr && p->isVisible() &&
                  pWindow->rect().contains(InWindow(p)) &&
                  InWindow(p).bottom() < InWindow(pText).top();
      }
      const QImage shot = pWindow->grab().toImage();
      CheckShot(shot, "shell-about", bPlaced);
      EXPECT_TRUE(bPlaced) << "window " << pWindow->width() << "x" << pWindow->height()
                           << ", details " << pText->width() << " wide, OK " << pOk->width();
      auto* pButton = qobject_cast<QAbstractButton*>(pOk);
      if (pButton == nullptr) pButton = pOk->findChild<QAbstractButton*>();
      ASSERT_NE(pButton, nullptr);
      pButton->click();
    });
    nResult = dlg.DoModal(0);
  });
  QMenu* pMenu = app.StatusMenu();
  ASSERT_NE(pMenu, nullptr);
  QAction* pAbout = pMenu->findChild<QAction*>("zemo-menu-CmdAbout");
  ASSERT_NE(pAbout, nullptr);
  pAbout->trigger();
  EXPECT_TRUE(bSeen);
  EXPECT_EQ(nResult, 1);
  app.ShutDown();
}

// What the support request opened and asked.
struct CSupportSeen {
  static std::string s_sOpened;
  static std::vector<std::string> s_windowTexts;
  static QImage s_shot;
  static bool Open(const CStr& sUrl, TavTermErr&, CStr&) {
    s_sOpened = S(sUrl);
    // The progress window is still up while the ticket's page opens.
    s_windowTexts = VisibleTexts();
    for (QWidget* p : QApplication::topLevelWidgets())
      if (p->isVisible() && s_shot.isNull()) s_shot = p->grab().toImage();
    return true;
  }
};
std::string CSupportSeen::s_sOpened;
std::vector<std::string> CSupportSeen::s_windowTexts;
QImage CSupportSeen::s_shot;

TEST_F(ShellAboutSupport, ContactSupportSendsATicketFromEitherMenuAndKeepsTheArchiveOfARefusedOne) {
  // A log and the account file where the client keeps them.
  const std::string sLogs = S(ZmClientLogFolder()), sProfile = S(ZmClientProfileFolder());
  ASSERT_EQ(system(("mkdir -p '" + sLogs + "' '" + sProfile + "'").c_str()), 0);
  std::ofstream(sLogs + "/zemo-support-test.log") << "the client's log\n";
  std::ofstream(sProfile + "/ZemoAcct.tic") << "UserId = alice\n";
  zemo::test::CSupportStandin support;
  support.m_sUserId = "alice";
  support.m_sPassword = "p&ss w0rd";
  ASSERT_TRUE(support.Start());
  const QzSupportTicketSettings oldSettings = QzGetSupportTicketSettings();
  QzSupportTicketSettings settings;
  settings.sProductServerUrl = ("http://127.0.0.1:" + std::to_string(support.Port())).c_str();
  settings.sSupportEmail = "help@example.test";
  QzSetSupportTicketSettings(settings);  // no account of its own: the client's
  QzSetShowUrlFunc(&CSupportSeen::Open);
  std::vector<std::pair<std::string, unsigned>> boxes;
  ZmSetSupportMsgBox([&](long, const std::string& s, unsigned n) {
    boxes.push_back({s, n});
    return 1;
  });

  CZemoApp app(m_profile.Path(), m_profile.Path(), true);
  std::string sInit;
  ASSERT_TRUE(app.Init(sInit)) << sInit;
  struct Case {
    const char* name;
    bool bDashboardMenu;
    bool bRefused;
  } cases[] = {
      {"the status menu", false, false},
      {"the dashboard's menu", true, false},
      {"a refused ticket", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSupportSeen::s_sOpened.clear();
    CSupportSeen::s_windowTexts.clear();
    CSupportSeen::s_shot = QImage();
    boxes.clear();
    support.ClearFailures();
    if (c.bRefused) support.FailStep("login", 403, "Account disabled");
    QMenu* pMenu = c.bDashboardMenu ? app.DashboardMenu() : app.StatusMenu();
    ASSERT_NE(pMenu, nullptr);
    QAction* pSupport = pMenu->findChild<QAction*>("zemo-menu-CmdContactSupport");
    ASSERT_NE(pSupport, nullptr);
    pSupport->trigger();
    zemo::test::Settle();
    // The archive's place: the user's own temporary folder.
    CStr sTemp;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzGetTempFolderPath("", sTemp, err, sErr));
    // Other tests of this user share that folder: only the archives count.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(S(sTemp))) {
      const std::string sName = e.path().filename().string();
      const bool bArchive = (sName.rfind("Zemo-", 0) == 0 || sName.rfind("Crash-", 0) == 0) &&
                            sName.size() > 4 && sName.compare(sName.size() - 4, 4, ".zip") == 0;
      if (bArchive) left.push_back(sName);
    }
    if (!c.bRefused) {
      EXPECT_TRUE(boxes.empty()) << boxes.front().first;
      EXPECT_EQ(CSupportSeen::s_sOpened, support.m_sTicketUrl);
      EXPECT_EQ(support.LoginForm()["userid"], "alice") << "the signed-in account's ticket";
      EXPECT_EQ(support.BaseName().rfind("att-", 0), 0u) << support.BaseName();
      const auto names = support.UploadNames(m_tmp.File("scratch.zip"));
      bool bLog = false, bAccount = false;
      for (const auto& n : names) {
        bLog = bLog || n.find("zemo-support-test.log") != std::string::npos;
        bAccount = bAccount || n.find("ZemoAcct.tic") != std::string::npos;
      }
      EXPECT_TRUE(bLog) << "the client's logs go with the ticket";
      EXPECT_FALSE(bAccount) << "never the account file";
      EXPECT_TRUE(names.count("_sysinfo.txt")) << "the version details";
      const auto& shown = CSupportSeen::s_windowTexts;
      EXPECT_NE(std::find(shown.begin(), shown.end(), "Preparing Support Ticket"), shown.end());
      EXPECT_NE(std::find(shown.begin(), shown.end(), "Creating a ticket in Support System"),
                shown.end());
      if (!c.bDashboardMenu)
        CheckShot(CSupportSeen::s_shot, "shell-support-progress", !CSupportSeen::s_shot.isNull());
      EXPECT_TRUE(left.empty()) << "the sent archive is deleted: " << left.front();
      continue;
    }
    EXPECT_TRUE(CSupportSeen::s_sOpened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].second, 16u);
    const std::string& sText = boxes[0].first;
    ASSERT_EQ(left.size(), 1u);
    const std::string sZip = S(sTemp) + "/" + left[0];
    EXPECT_EQ(left[0].rfind("Zemo-", 0), 0u) << left[0];
    EXPECT_EQ(left[0].size(), std::string("Zemo-2026-12-29-11-22-33.zip").size()) << left[0];
    EXPECT_EQ(sText.rfind(sZip + ":\nCannot Create Ticket: ", 0), 0u) << sText;
    const std::string sTail = "\n\nPlease e-mail this error text and ZIP file to help@example.test";
    ASSERT_GE(sText.size(), sTail.size());
    EXPECT_EQ(sText.substr(sText.size() - sTail.size()), sTail) << sText;
    struct stat st {};
    ASSERT_EQ(stat(S(sTemp).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the kept archive is the user's alone";
    unlink(sZip.c_str());
  }
  const auto after = VisibleTexts();
  EXPECT_EQ(std::find(after.begin(), after.end(), "Preparing Support Ticket"), after.end())
      << "the progress window closes";
  support.Stop();
  QzSetSupportTicketSettings(oldSettings);
  app.ShutDown();
}

}  // namespace
