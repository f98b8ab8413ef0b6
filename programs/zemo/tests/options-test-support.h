// options-test-support.h: what the program options tests share: the
// dialog's host (its state set by the test), the profile fixture, and
// driving the dialog by element id on real widgets.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fileserver/qz-server-settings-and-users.h"
#include "platform/zm-localize.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

inline std::string S(const CStr& s) { return s.GetRawString(); }

inline std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------- the dialog's host

struct TestHost : IZemoOptionsHost {
  ZemoClientOptions opts;
  bool bSharingOff = false, bMounted = false, bMounterInit = true;
  int nUnmounts = 0, nReviews = 0, nCleans = 0, nLogCleanUps = 0;
  CStr sCachePath = "/tmp";
  std::set<std::string> refusedPaths;
  bool bCleanOk = true;
  uint64_t nFiles = 0, nBytes = 0;

  ZemoClientOptions& Options() override { return opts; }
  bool IsSharingOff() override { return bSharingOff; }
  bool IsMounterInitialized() override { return bMounterInit; }
  bool IsSomethingMounted() override { return bMounted; }
  void UnmountAll() override {
    nUnmounts++;
    bMounted = false;
  }
  void AccelerateServerReview() override { nReviews++; }
  void AccelerateLogCleanUp() override { nLogCleanUps++; }
  CStr GetCachePath() override { return sCachePath; }
  bool SetCachePath(const CStr& s) override {
    if (refusedPaths.count(S(s)) != 0) return false;
    sCachePath = s;
    return true;
  }
  // The local server as the test left it in `g_server` (or unreadable),
  // the signed-in account, the set-ups run and the addresses opened.
  bool bServerReadable = true;
  QzAccountInfo account;
  std::vector<int> setups;
  bool bSetupOk = true;
  TavErrType eSetupErr = TavTErr_Failure;
  int nWebProxySetups = 0;
  std::vector<std::string> urls;
  int nSharingSettings = 0;
  bool bAdmin = true;
  bool IsUserAdmin() override { return bAdmin; }
  QzAccountInfo SignedInAccount() override { return account; }
  // With `bDaemon` the local server is the daemon the test runs, read and
  // set up as the application does.
  bool bDaemon = false;
  bool RefreshLocalServer(TavTermErr& err, CStr& sErr) override {
    if (bDaemon) return IZemoOptionsHost::RefreshLocalServer(err, sErr);
    if (bServerReadable) return true;
    err = TavTErr_Failure;
    sErr = "connection refused";
    return false;
  }
  bool RunServerSetup(int nMode, QWidget*, TavTermErr& err, CStr& sErr) override {
    setups.push_back(nMode);
    if (bSetupOk) return true;
    err = eSetupErr;
    sErr = "no rights";
    return false;
  }
  bool RunWebProxySetup(TavTermErr& err, CStr& sErr) override {
    nWebProxySetups++;
    if (bDaemon) return IZemoOptionsHost::RunWebProxySetup(err, sErr);
    return true;
  }
  bool OpenSharingSettings(TavTermErr&, CStr&) override {
    nSharingSettings++;
    return true;
  }
  void OpenUrl(const CStr& s) override { urls.push_back(S(s)); }
  bool CleanCache(uint64_t& f, uint64_t& b, TavTermErr& err, CStr& sErr) override {
    nCleans++;
    if (!bCleanOk) {
      err = TavTErr_Failure;
      sErr = "Permission denied";
      return false;
    }
    f = nFiles;
    b = nBytes;
    return true;
  }
};

// The profile: the options file, the autostart folder and the language
// files, all in a temporary folder.
class ProgramOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
    mkdir(m_dir.File("config").c_str(), 0700);
    mkdir(m_dir.File("gfs").c_str(), 0700);
    mkdir(m_dir.File("profile").c_str(), 0700);
    s_sProfile = m_dir.File("profile");
    QzSetProfileFolderFunc(&Profile);
    m_sTix = m_dir.File("Zemo.tix");
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(ZmLoadClientOptions(m_sTix.c_str(), err, sErr)) << S(sErr);
    // A missing file gives the defaults.
    m_host.opts = ZemoClientOptions();
    m_host.sCachePath = m_dir.Path().c_str();
    SetLanguages({});
  }
  void TearDown() override {
    QzSetProfileFolderFunc(nullptr);
    CNewOptionsHtmlDialog::SetHelpOpener({});
    CZemoMounterTab::SetFolderChooser({});
  }
  static bool Profile(CStr& s, TavTermErr&, CStr&) {
    s = s_sProfile.c_str();
    return true;
  }
  // Writes language files ("fr-french.gfs" with its names) and lists them.
  void SetLanguages(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& f : files)
      std::ofstream(m_dir.File("gfs/" + f.first))
          << "GFS_LANGUAGE_ENGLISH \"" << f.second << "\"\nGFS_LANGUAGE \"" << f.second << "\"\n";
    g_sLanguageDir = m_dir.File("gfs").c_str();
    g_sCurrLang = "en-English.gfs";
    g_nCurrLangIndex = 0;
  }
  // Reads the options file back from disk.
  ZemoClientOptions Reread() {
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(ZmLoadClientOptions(m_sTix.c_str(), err, sErr)) << S(sErr);
    return ZmClientOptions();
  }

  static inline std::string s_sProfile;
  zemo::test::CTempDir m_dir;
  std::string m_sTix;
  TestHost m_host;
};

inline QWidget* View(CNewOptionsHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementNativeBase*>(dlg.GetWidget(pszId));
  return p != nullptr ? p->GetView() : nullptr;
}

// Clicks the element's widget as the user does (its check box or button
// when it holds one).
inline void Click(CNewOptionsHtmlDialog& dlg, const char* pszId) {
  QWidget* pView = View(dlg, pszId);
  ASSERT_NE(pView, nullptr) << pszId;
  auto* pButton = qobject_cast<QAbstractButton*>(pView);
  if (pButton == nullptr) pButton = pView->findChild<QAbstractButton*>();
  ASSERT_NE(pButton, nullptr) << pszId;
  pButton->click();
  // The element's event reaches the dialog through the event loop.
  QApplication::processEvents();
  QApplication::processEvents();
}

// Offers the event to the dialog as its markup does.
// Shows the tab through its selector, as the user does, and waits until
// its page is laid out and visible.
inline void SelectTab(CNewOptionsHtmlDialog& dlg, int n) {
  const std::string sSelector = "tab-selector-id-" + std::to_string(n);
  Click(dlg, sSelector.c_str());
  const std::string sPage = "tab-id-" + std::to_string(n);
  EXPECT_TRUE(WaitFor([&] {
    QWidget* p = View(dlg, sPage.c_str());
    return p != nullptr && p->isVisible();
  })) << sPage;
}

inline void Fire(CNewOptionsHtmlDialog& dlg, const char* pszEvent) {
  bool bPassOn = true;
  dlg.PassHtmlEvent(pszEvent, nullptr, bPassOn);
}

// Answers the next message box with the button of that object name
// ("zemo-alert-default", "zemo-alert-cancel") and keeps its text.
struct BoxAnswer {
  std::vector<std::string> texts;
  void Next(const char* pszButton) {
    auto* pPoll = new QTimer;
    std::string sButton = pszButton;
    QObject::connect(pPoll, &QTimer::timeout, pPoll, [this, pPoll, sButton] {
      auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (pBox == nullptr || pBox->objectName() != "zemo-alert") return;
      pPoll->stop();
      pPoll->deleteLater();
      texts.push_back(pBox->text().toStdString());
      auto* pButton = pBox->findChild<QAbstractButton*>(QString::fromStdString(sButton));
      if (pButton != nullptr) pButton->click();
    });
    pPoll->start(5);
  }
};

// Runs the program-options command; `fn` acts in the dialog once it is up.
int RunOptions(TestHost& host, const std::function<void(CNewOptionsHtmlDialog&)>& fn,
               bool* pbQuitOffered = nullptr) {
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, fn] {
    CNewOptionsHtmlDialog* pDlg = CNewOptionsHtmlDialog::GetOpenDialog();
    if (pDlg == nullptr || !pDlg->IsWindowVisible() || !pDlg->GetWindow()->isEnabled()) return;
    pPoll->stop();
    pPoll->deleteLater();
    fn(*pDlg);
  });
  pPoll->start(5);
  return ZmRunProgramOptions(host, 0, [pbQuitOffered] {
    if (pbQuitOffered != nullptr) *pbQuitOffered = true;
  });
}

}  // namespace
