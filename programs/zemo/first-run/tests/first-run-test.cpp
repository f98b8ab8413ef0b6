// first-run-test.cpp: the first-run window as a person runs it: Install
// through the real privileged helper (run directly as root, with the test
// build's folders) to the completion sheet and result 6; a failed step
// shown and ending with 7 before the later steps; Uninstall to its own
// completion texts and 7; closing the window with 2. The profile step
// starts the share program with "--first-run" (a program that cannot start
// changes nothing). Screenshots of the sheets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <fstream>
#include <sstream>

#include "portable/core/tav-string-util.h"
#include "programs/zemo/first-run/zm-install-dialogs.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"
#include "ui/forms/tests/forms-test-support.h"

#ifndef ZEMO_PRIV_HELPER_EXE
#error "the test needs the helper's path"
#endif

namespace {

using CStr = TAV::CStringT<char>;

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string Text(CTavUIStatic* p) {
  return p->GetView()
             ? static_cast<QWidget*>(p->GetView())->property("text").toString().toStdString()
             : "";
}

// The real helper, run directly (this test is root); the local server's
// account and state are the systemd service's and the daemon's, stood in.
class CSteps : public ZmFirstRunSteps {
 public:
  bool CreateLocalServerAccount(TavTermErr&, CStr&) override {
    m_sCalls += "account\n";
    return true;
  }
  bool WaitServerStart(TavTermErr&, CStr&) override {
    m_sCalls += "wait\n";
    return true;
  }
  std::string Home() const override { return m_sHome; }
  std::string m_sHome, m_sCalls;
};

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "the helper's steps need root";
    zemo::test::TestApp();
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    m_sHome = m_dir.File("home");
    ASSERT_EQ(mkdir(m_sHome.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_sHome + "/.cache").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((m_sHome + "/.cache/Zemo").c_str(), 0755), 0);
    std::ofstream(m_sHome + "/.cache/Zemo/block") << "x";
    const std::string sRec = m_dir.File("calls");
    for (const char* p : {"systemctl", "apt-get"}) {
      std::ofstream(m_dir.File(p)) << "#!/bin/sh\necho \"" << p << " $*\" >> " << sRec << "\n";
      chmod(m_dir.File(p).c_str(), 0755);
    }
    m_env.Set("ZEMO_PRIV_HELPER_PARENT", exe);
    m_env.Set("ZEMO_PRIV_HELPER_LOG", m_dir.File("helper.log").c_str());
    m_env.Set("ZEMO_PRIV_HELPER_DATA", m_dir.File("data").c_str());
    m_env.Set("ZEMO_PRIV_HELPER_SYSTEMCTL", m_dir.File("systemctl").c_str());
    m_env.Set("ZEMO_PRIV_HELPER_APT", m_dir.File("apt-get").c_str());
    m_env.Set("ZEMO_PRIV_HELPER_HOME", m_sHome.c_str());
    m_steps.m_sHelper = ZEMO_PRIV_HELPER_EXE;
    m_steps.m_sHome = m_sHome;
    // The share program: records how it was started.
    m_steps.m_sShareProgram = m_dir.File("zemo-share");
    std::ofstream(m_steps.m_sShareProgram)
        << "#!/bin/sh\necho \"$(id -u) $*\" >> " << m_dir.File("share-calls") << "\n";
    chmod(m_steps.m_sShareProgram.c_str(), 0755);
  }

  static void Click(QWidget* p) {
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isVisible());
    QTest::mouseClick(static_cast<QAbstractButton*>(p), Qt::LeftButton);
    zemo::test::Settle();
  }
  static QAbstractButton* Next(CTavWizardSheet& s) {
    return s.GetButton(CTavWizardSheet::kButtonNext)->Button();
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CEnvVarScope m_env;
  std::string m_sHome;
  CSteps m_steps;
};

TEST_F(FirstRun, InstallRunsEveryStepAndLaunches) {
  ZmInstallFixedDlg dlg("", "", m_steps);
  bool bRan = false;
  zemo::test::WhenUp(dlg, [&] {
    bRan = true;
    EXPECT_EQ(Next(dlg.m_language)->text().toStdString(), "Install");
    EXPECT_EQ(dlg.m_language.m_pUninstall->Button()->text().toStdString(), "Uninstall");
    EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Installing ZEMO 2.6.4.4");
    zemo::test::CheckLayoutShot(dlg.GetWindow(),
                                {Next(dlg.m_language), dlg.m_language.m_pUninstall->Button()},
                                "first-run-language");
    Click(Next(dlg.m_language));
    EXPECT_EQ(Text(dlg.m_complete.m_pTitle), "Installation Complete");
    EXPECT_EQ(Text(dlg.m_complete.m_pText), "Click launch button to start ZEMO");
    EXPECT_EQ(Next(dlg.m_complete)->text().toStdString(), "Launch");
    zemo::test::CheckLayoutShot(dlg.GetWindow(), {Next(dlg.m_complete)}, "first-run-complete");
    Click(Next(dlg.m_complete));
  });
  EXPECT_EQ(dlg.DoModal(), 6);
  ASSERT_TRUE(bRan);
  EXPECT_EQ(dlg.StepLog(),
            "Install Zemo mark OK\nInstall Zemo server OK\nInstall Local server account OK\n"
            "Start server OK\nWait server start OK\nInstall Zemo update profile OK\n"
            "Install Zemo complete OK\n");
  EXPECT_EQ(m_steps.m_sCalls, "account\nwait\n");
  EXPECT_EQ(ReadFile(m_dir.File("data/version_installed.txt")), "2.6.4.4");
  struct stat st {};
  ASSERT_EQ(stat(m_dir.File("data/server").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(access((m_sHome + "/.cache/Zemo").c_str(), F_OK), 0) << "the cache is cleared";
  EXPECT_EQ(ReadFile(m_dir.File("calls")),
            "systemctl daemon-reload\nsystemctl enable zemo-server.service\n"
            "systemctl start zemo-server.service\n");
  // The profile step started the share program once, as the client's user.
  EXPECT_TRUE(zemo::test::WaitFor([&] { return !ReadFile(m_dir.File("share-calls")).empty(); },
                                  20000));
  EXPECT_EQ(ReadFile(m_dir.File("share-calls")), std::to_string(getuid()) + " --first-run\n");
}

TEST_F(FirstRun, AFailedStepIsShownAndEndsTheWindow) {
  // A home that is not the caller's: the helper refuses the profile step.
  // A share program that cannot start changes nothing.
  m_steps.m_sHome = "/etc";
  m_steps.m_sShareProgram = m_dir.File("no-such-program");
  ZmInstallFixedDlg dlg("", "", m_steps);
  std::string sShown;
  zemo::test::WhenUp(dlg, [&] { Click(Next(dlg.m_language)); });
  EXPECT_EQ(dlg.DoModal(), 7);
  EXPECT_EQ(dlg.StepLog().substr(dlg.StepLog().find("Wait server start OK\n") + 21),
            "Install Zemo update profile, error exit status 1: Install Failed not the calling "
            "user's home: /etc \n");
  EXPECT_EQ(ReadFile(m_dir.File("data/version_installed.txt")), "install")
      << "the marker is not completed";
  EXPECT_EQ(access((m_sHome + "/.cache/Zemo/block").c_str(), F_OK), 0);
}

TEST_F(FirstRun, UninstallRemovesTheServerThePackageAndTheProfile) {
  ASSERT_EQ(mkdir((m_sHome + "/.config").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((m_sHome + "/.config/Zemo").c_str(), 0755), 0);
  ZmInstallFixedDlg dlg("", "", m_steps);
  zemo::test::WhenUp(dlg, [&] {
    Click(dlg.m_language.m_pUninstall->Button());
    EXPECT_EQ(Text(dlg.m_complete.m_pTitle), "Uninstalling ZEMO");
    EXPECT_EQ(Text(dlg.m_complete.m_pText), "Uninstallation complete");
    EXPECT_EQ(Next(dlg.m_complete)->text().toStdString(), "Finish");
    zemo::test::CheckLayoutShot(dlg.GetWindow(), {Next(dlg.m_complete)}, "first-run-uninstalled");
    Click(Next(dlg.m_complete));
  });
  EXPECT_EQ(dlg.DoModal(), 7);
  EXPECT_EQ(dlg.StepLog(),
            "Uninstall Zemo mark OK\nUninstall Zemo server OK\nUninstall User profile OK\n"
            "Uninstall Zemo files OK\n");
  EXPECT_EQ(ReadFile(m_dir.File("calls")),
            "systemctl stop zemo-server.service\nsystemctl disable zemo-server.service\n"
            "apt-get remove -y zemo\n");
  EXPECT_NE(access((m_sHome + "/.config/Zemo").c_str(), F_OK), 0);
  EXPECT_NE(access((m_sHome + "/.cache/Zemo").c_str(), F_OK), 0);
}

TEST_F(FirstRun, ClosingTheWindowEndsWith2) {
  ZmInstallFixedDlg dlg("", "", m_steps);
  zemo::test::WhenUp(dlg, [&] { dlg.GetWindow()->close(); });
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_TRUE(dlg.StepLog().empty());
}

}  // namespace
