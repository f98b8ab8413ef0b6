// The settings menu's client services: "Set Up Account..." asks the
// running client through the client actions relay (a receiver of the
// relay on this test's own runtime folder stands for the client), and
// with no client running leaves the action in the profile and starts the
// client (a stand-in program that notes its start).
#include <QMenu>
#include <QTest>

#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "accountui/tests/accountui-test-support.h"
#include "platform/zm-client-actions.h"
#include "programs/zemo-explorer/explorer-menu-commands.h"
#include "programs/zemo-explorer/explorer-shell.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/env-scope.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

class ExplorerClientHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppWithQueues();
    InitFsRegistry();
    chmod(m_run.Path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", m_run.Path().c_str(), 1);
    m_profile.Write("client", "#!/bin/sh\ntouch \"" + m_profile.File("started") + "\"\n");
    chmod(m_profile.File("client").c_str(), 0755);
    ZmExplorerInstallClientHooks(m_profile.Path().c_str(), m_profile.File("client"));
    m_pFrame = std::make_unique<ExplorerTablesMainFrame>(ZmGetAccountManager());
    ASSERT_TRUE(m_pFrame->Create(0));
    m_pFrame->ShowWindow(10);
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->GetWindow()->isVisible(); }));
    zemo::test::Settle();
    ASSERT_NE(m_pFrame->MainMenu(), nullptr);
  }
  void TearDown() override {
    g_zmDataForExplorer.m_setupAccount = nullptr;
    if (m_pFrame && m_pFrame->IsWindow()) m_pFrame->DestroyWindow();
    m_pFrame.reset();
  }
  // The application menu's item of that text, triggered.
  void TriggerItem(const char* pszText) {
    m_pFrame->MainMenu()->ValidateAll();
    for (QAction* pTop : m_pFrame->MainMenu()->MainMenu()->actions()) {
      if (pTop->menu() == nullptr) continue;
      for (QAction* p : pTop->menu()->actions()) {
        if (p->text() == pszText && p->isVisible()) {
          p->trigger();
          return;
        }
      }
    }
    ADD_FAILURE() << "no visible item " << pszText;
  }

  zemo::test::CEnvVarScope m_env{{"XDG_RUNTIME_DIR"}};
  zemo::test::CTempDir m_run;
  zemo::test::CTempDir m_profile;
  std::unique_ptr<ExplorerTablesMainFrame> m_pFrame;
};

// The running client takes the action; nothing is left in the profile.
TEST_F(ExplorerClientHooksTest, SetUpAccountAsksTheRunningClient) {
  std::atomic<int> nAction{-1};
  ZmClientActionsReceiver receiver([&](int n, const ZmClientActionParams&) { nAction = n; },
                                   [](const std::string&) {});
  TavTermErr err;
  CStr sErr;
  zemo::test::CTempDir clientProfile;
  ASSERT_TRUE(receiver.OnClientApplicationDidLoad(clientProfile.Path(), err, sErr))
      << sErr.GetRawString();
  // The client's side answers on a thread of its own: the sender waits
  // for the answer.
  std::atomic<bool> bStop{false};
  std::thread client([&] {
    while (!bStop) {
      pollfd pfd{receiver.Fd(), POLLIN, 0};
      if (poll(&pfd, 1, 20) > 0) receiver.OnReadable();
    }
  });
  TriggerItem("Set Up Account...");
  EXPECT_TRUE(WaitFor([&] { return nAction.load() >= 0; }, 10000));
  bStop = true;
  client.join();
  receiver.OnClientApplicationWillUnload();
  EXPECT_EQ(nAction.load(), int(enZemoClientAction_SetupAccount));
  struct stat st;
  EXPECT_NE(stat(m_profile.File("client_action").c_str(), &st), 0);
}

// No client: the action waits in the profile (owner-only) and the client
// is started.
TEST_F(ExplorerClientHooksTest, SetUpAccountStartsTheClientWhenNoneRuns) {
  TriggerItem("Set Up Account...");
  ASSERT_TRUE(WaitFor([&] { return access(m_profile.File("started").c_str(), F_OK) == 0; }, 10000));
  struct stat st;
  ASSERT_EQ(stat(m_profile.File("client_action").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::string sName;
  ZmClientActionParams params;
  ASSERT_TRUE(ZmDecodeClientAction(m_profile.Read("client_action"), sName, params));
  EXPECT_EQ(sName, "/setupaccount");
}

}  // namespace
