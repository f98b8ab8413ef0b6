// The application object over a real mount (root and /dev/fuse: the server
// daemon as a process, the computer mounted in this process through its
// mount point): an on-demand mount with "open" opens the mounted folder
// once, on the tick after the mount, and unmount all takes it off behind
// its progress window and empties the computer list. Skipped with a
// message where FUSE mounts cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include "mounter/tests/remote-mount-fixture.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/app/zm-app-core.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-mini-status.h"
#include "testsupport/env-scope.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

class ShellRealMount : public InProcessMount {
 protected:
  void SetUp() override {
    InProcessMount::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TestApp();
    setenv("XDG_RUNTIME_DIR", m_run.Path().c_str(), 1);
    chmod(m_run.Path().c_str(), 0700);
    g_ListedServers.clear();
    g_bMounterInitialized = true;
    m_app = std::make_unique<CZemoApp>(m_appProfile.Path(), m_appProfile.Path(), true);
    std::string sErr;
    ASSERT_TRUE(m_app->Init(sErr)) << sErr;
    m_app->StopTimer();
    m_app->SetMsgBoxHook([this](const std::string& s, unsigned) {
      m_boxes.push_back(s);
      return 1;
    });
    CZemoApp::SetFolderOpener([this](const CStr& sPath, CStr&) {
      m_opened.push_back(sPath.GetRawString());
      return true;
    });
  }
  void TearDown() override {
    CZemoApp::SetFolderOpener(nullptr);
    if (m_app) m_app->ShutDown();
    m_app.reset();
    {
      QzCritSecLock list(g_ListedServersCS, "test");
      g_ListedServers.clear();
    }
    InProcessMount::TearDown();
  }
  // The server as the review lists it: one mount point, Online.
  ZemoMountPoint& AddStudio() {
    auto s = std::make_unique<ZemoMountedServer>();
    s->m_sName = "studio";
    s->m_sUrl = m_sUrl.c_str();
    s->m_bListed = true;
    s->m_eState = eZmMsOnlineUnMounted;
    auto mp = std::make_unique<ZemoMountPoint>();
    mp->m_conn.m_sUrlA = ("qztps://127.0.0.1:" + std::to_string(m_nPort) + "/").c_str();
    mp->m_conn.m_sUserIdA = "alice";
    mp->m_conn.SetPwd("alice-pw");
    mp->m_sName = "studio.zemo";
    mp->m_sCacheName = "studio";
    mp->SetMountFolder(m_sMnt.c_str());
    mp->m_pServer = s.get();
    ZemoMountPoint& r = *mp;
    s->m_mountPoints[m_sUrl] = std::move(mp);
    QzCritSecLock list(g_ListedServersCS, "test");
    g_ListedServers[m_sUrl] = std::move(s);
    return r;
  }

  CEnvVarScope m_env2{{"XDG_RUNTIME_DIR"}};
  CTempDir m_run, m_appProfile;
  std::unique_ptr<CZemoApp> m_app;
  std::vector<std::string> m_boxes, m_opened;
  const std::string m_sUrl = "qztps://studio.u1.zemo";
};

TEST_F(ShellRealMount, AnOnDemandMountOpensOnceAndUnmountAllTakesEverythingOff) {
  ZemoMountPoint& mp = AddStudio();
  m_app->UpdateGUI();
  ASSERT_EQ(m_app->MountPointGui().count(m_sUrl), 1u);
  EXPECT_FALSE(m_app->HaveSomeMounted());

  m_app->CmdMount(m_sUrl.c_str(), true);
  EXPECT_TRUE(m_app->MountPointGui().at(m_sUrl).m_bOpenWhenMounted);
  ASSERT_TRUE(mp.WaitMounted(150)) << mp.GetState(false).m_sErr.GetRawString();
  EXPECT_TRUE(FuseMounted(m_sMnt));
  EXPECT_EQ(ReadAll(Mnt("hello.txt")), "hello from the share\n");
  // The tick that sees it mounted tells; the next one opens the folder.
  m_app->UpdateGUI();
  EXPECT_TRUE(m_app->HaveSomeMounted());
  EXPECT_TRUE(m_opened.empty());
  bool bToldMounted = false;
  for (const auto& kv : m_app->MiniStatus()->Notifications())
    bToldMounted |= std::string(kv.second.m_sText.GetRawString()) == "studio.zemo: Mounted";
  EXPECT_TRUE(bToldMounted);
  m_app->UpdateGUI();
  ASSERT_EQ(m_opened.size(), 1u);
  EXPECT_EQ(m_opened[0], std::string(mp.MountFolder().GetRawString()));
  for (int i = 0; i < 3; i++) m_app->UpdateGUI();
  EXPECT_EQ(m_opened.size(), 1u) << "opened once";
  // Mounted already: a second on-demand mount only logs.
  m_app->CmdMount(m_sUrl.c_str(), true);
  EXPECT_FALSE(m_app->MountPointGui().at(m_sUrl).m_bOpenWhenMounted);

  g_bAccelerateServerReview = false;
  m_app->UnmountAndRemoveAllWithProgress();
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_FALSE(FuseMounted(m_sMnt)) << "off the system";
  {
    QzCritSecLock list(g_ListedServersCS, "test");
    EXPECT_TRUE(g_ListedServers.empty());
  }
  EXPECT_TRUE(g_bAccelerateServerReview.load());
  m_app->UpdateGUI();
  EXPECT_TRUE(m_app->MountPointGui().empty());
  EXPECT_FALSE(m_app->HaveSomeMounted());
}

}  // namespace
}  // namespace zemo::test
