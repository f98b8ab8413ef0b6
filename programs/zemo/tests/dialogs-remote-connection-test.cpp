// The remote session's connecting window on real widgets (offscreen,
// Fusion): the session icons, a failure shown in red with Close in place
// of Cancel, Cancel before the tunnel exists doing nothing, Cancel while
// the tunnel waits for its program stopping it (the dialog ends with 1),
// and, in a network namespace of its own where the remote desktop port is
// the test's, a whole remote desktop session: the daemon run as a process
// carries the tunnel of an outside RDP client (a script that connects to
// the port it is given) to the test's listener on port 3389, and the
// dialog closes by itself. ZEMO_SAVE_SHOTS=1 saves "remote-connection-
// connecting.png" and "remote-connection-error.png".
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filesys/qz-file-sys-lib.h"
#include "programs/zemo/dialogs/zm-remote-connection-dlg.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/qztp-product.h"
#include "testsupport/child-process.h"
#include "testsupport/env-scope.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/netns-test-util.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CEnvVarScope;
using zemo::test::CTempDir;
using zemo::test::TestApp;
using zemo::test::WaitFor;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
std::string ReadAll(const std::string& s) {
  std::ifstream f(s);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void WriteAll(const std::string& sPath, const std::string& s) { std::ofstream(sPath) << s; }

QWidget* View(CTavUINewHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementNativeBase*>(dlg.GetWidget(pszId));
  return p != nullptr ? p->GetView() : nullptr;
}
bool Shown(CTavUINewHtmlDialog& dlg, const char* pszId) {
  QWidget* p = View(dlg, pszId);
  return p != nullptr && p->isVisible();
}
void Click(CTavUINewHtmlDialog& dlg, const char* pszId) {
  QWidget* pView = View(dlg, pszId);
  ASSERT_NE(pView, nullptr) << pszId;
  auto* pButton = qobject_cast<QAbstractButton*>(pView);
  if (pButton == nullptr) pButton = pView->findChild<QAbstractButton*>();
  ASSERT_NE(pButton, nullptr) << pszId;
  pButton->click();
  QApplication::processEvents();
}
QRect InWindow(QWidget* p) { return QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size()); }

// Runs the dialog; `fn` acts once it shows (the worker started with it).
int RunDialog(CRemoteDesktopConnectionDialog& dlg,
              const std::function<void(CRemoteDesktopConnectionDialog&)>& fn) {
  QTimer poll;
  bool bFired = false;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (bFired || !dlg.IsWindowVisible()) return;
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

// An outside RDP client found first on PATH ("xfreerdp3"); with `bConnect`
// it connects to the port of its "/v:127.0.0.1:<port>" and holds the
// connection, else it only waits. It writes its pid to `sPidFile`.
void WriteRdpClient(const std::string& sBin, const std::string& sPidFile, bool bConnect) {
  const std::string sPath = sBin + "/xfreerdp3";
  std::string s = "#!/bin/bash\necho $$ > '" + sPidFile + "'\n";
  if (bConnect)
    s += "p=\"${1##*:}\"\nexec 3<>/dev/tcp/127.0.0.1/$p || exit 1\nread -t 60 -u 3 x\n";
  else
    s += "read -t 60 x < <(exec sleep 60)\n";
  WriteAll(sPath, s);
  chmod(sPath.c_str(), 0755);
}

void KillFromPidFile(const std::string& sPidFile) {
  const int nPid = std::atoi(ReadAll(sPidFile).c_str());
  if (nPid > 0) kill(nPid, SIGKILL);
}

class RemoteConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    m_sOldProfile = g_QzFs_sProfileFolder;
    g_QzFs_sProfileFolder = m_profile.Path().c_str();
    QzSetupZemoProduct(m_product);
  }
  void TearDown() override {
    CRemoteDesktopConnectionDialog::SetConnectFn(nullptr);
    g_QzFs_sProfileFolder = m_sOldProfile;
  }
  void Fill(CRemoteDesktopConnectionDialog& dlg, int nType, const char* pszUrl) {
    dlg.m_nType = nType;
    dlg.m_ci.m_sUrlA = pszUrl;
    dlg.m_ci.m_sUserIdA = "alice";
    dlg.m_ci.SetPwd("alice-pw");
    dlg.m_ci.m_bUseProxy = false;
    dlg.m_product = m_product;
  }

  CTempDir m_profile;
  CStr m_sOldProfile;
  QztpProduct m_product;
};

TEST(RemoteConnectionIcons, EachSessionTypeHasItsIconOrTheCrossingLines) {
  TestApp();
  CTempDir res;
  mkdir(res.File("svg").c_str(), 0700);
  const std::string sDesktop = "<svg id='desktop'/>", sVnc = "<svg id='vnc'/>";
  WriteAll(res.File("remote-desktop.svg"), sDesktop);  // at the top of the folder
  WriteAll(res.File("svg/remote-vnc.svg"), sVnc);      // in its "svg" folder
  WriteAll(res.File("remote-web.svg"), "");            // empty
  CTavUIQtResourceManager* pRes = CTavUIQtResourceManager::Get();
  const QString sOld = pRes->GetResourcesFolder();
  pRes->SetResourcesFolder(QString::fromStdString(res.Path()));
  const std::string sCross = S(CRemoteDesktopConnectionDialog::SessionIconSvg(0));
  EXPECT_NE(sCross.find("M6 6L24 24M6 24L24 6"), std::string::npos) << sCross;
  EXPECT_NE(sCross.find("width=\"30\" height=\"30\""), std::string::npos) << sCross;
  struct Case {
    int nType;
    std::string sWant;
  } cases[] = {{1, sDesktop}, {2, sVnc}, {3, sCross}, {0, sCross}, {16, sCross}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nType);
    EXPECT_EQ(S(CRemoteDesktopConnectionDialog::SessionIconSvg(c.nType)), c.sWant);
    const std::string sMarkup = S(CRemoteDesktopConnectionDialog::Markup(c.nType));
    EXPECT_NE(sMarkup.find("<const name=\"image.svg\">" + c.sWant + "</const>"), std::string::npos);
    EXPECT_EQ(sMarkup.find("<!-- _icon_ -->"), std::string::npos);
  }
  // A long file is read up to 8192 bytes.
  WriteAll(res.File("svg/remote-vnc.svg"), std::string(10000, 'x'));
  EXPECT_EQ(S(CRemoteDesktopConnectionDialog::SessionIconSvg(2)), std::string(8192, 'x'));
  pRes->SetResourcesFolder(sOld);
}

// A failure is shown under the URL in red, Close in place of Cancel;
// Escape then ends with 2, Close with 1.
TEST_F(RemoteConnection, AFailureIsShownWithCloseInPlaceOfCancel) {
  for (const bool bEscape : {false, true}) {
    SCOPED_TRACE(bEscape ? "Escape" : "Close");
    CRemoteDesktopConnectionDialog dlg;
    Fill(dlg, 2, "https://mac2.anna.zemo/");
    std::string sError;
    const int n = RunDialog(dlg, [&](CRemoteDesktopConnectionDialog& d) {
      ASSERT_TRUE(WaitFor([&] { return d.IsTaskStopped(); }, 20000));
      ASSERT_TRUE(WaitFor([&] { return Shown(d, "pCloseButton"); }, 5000));
      sError = S(d.GetText("pErrorMessage"));
      EXPECT_TRUE(Shown(d, "pErrorMessage"));
      EXPECT_FALSE(Shown(d, "pCancelButton"));
      EXPECT_EQ(S(d.GetText("pUrl")), "https://mac2.anna.zemo/");
      QWidget* pWindow = d.GetWindow();
      QWidget* pError = View(d, "pErrorMessage");
      QWidget* pClose = View(d, "pCloseButton");
      const bool bPlaced = pWindow->rect().contains(InWindow(pError)) &&
                           pWindow->rect().contains(InWindow(pClose)) &&
                           InWindow(pError).bottom() < InWindow(pClose).top() &&
                           pWindow->width() - 1 - InWindow(pClose).right() <= 24;
      // The message in red.
      const QImage shot = pWindow->grab().toImage();
      int nRed = 0;
      // The shot has the screen's pixels (two a point at scale 2).
      const qreal dpr = shot.devicePixelRatio();
      const QRect rcLogical = InWindow(pError);
      const QRect rcError =
          QRect(QPoint(qRound(rcLogical.x() * dpr), qRound(rcLogical.y() * dpr)),
                QSize(qRound(rcLogical.width() * dpr), qRound(rcLogical.height() * dpr)))
              .intersected(shot.rect());
      for (int y = rcError.top(); y <= rcError.bottom(); ++y)
        for (int x = rcError.left(); x <= rcError.right(); ++x) {
          const QColor c = shot.pixelColor(x, y);
          nRed += c.red() > 200 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
        }
      EXPECT_GT(nRed, 20) << "the message is red";
      zemo::test::CheckShot(shot,
                            qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                ? "remote-connection-error-qt-scale"
                                : "remote-connection-error",
                            bPlaced);
      EXPECT_TRUE(bPlaced) << "window " << pWindow->width() << "x" << pWindow->height()
                           << ", error " << InWindow(pError).x() << "," << InWindow(pError).y()
                           << " " << pError->width() << "x" << pError->height() << ", Close "
                           << InWindow(pClose).x() << "," << InWindow(pClose).y() << " "
                           << pClose->width();
      if (bEscape) {
        bool bPassOn = true;
        CTavUIEvent event(8, false, 0, 0, false);
        event.m_nCommandId = 2;
        d.PassHtmlEvent("OnCmd", &event, bPassOn);
      } else {
        Click(d, "pCloseButton");
      }
    });
    EXPECT_EQ(sError, "Only QZTP server can build tunnels");
    EXPECT_EQ(n, bEscape ? 2 : 1);
  }
}

// Cancel while the worker has not made the tunnel yet does nothing; the
// worker's end still decides.
TEST_F(RemoteConnection, CancelBeforeTheTunnelExistsDoesNothing) {
  std::mutex m;
  std::condition_variable cv;
  bool bEntered = false, bRelease = false;
  std::string sFolder, sAsked;
  CRemoteDesktopConnectionDialog::SetConnectFn([&](int nType, const QztpConnInfo& ci,
                                                   const QztpProduct&, const CStr&, const CStr& sF,
                                                   TavTermErr& err, CStr& sErr) {
    std::unique_lock<std::mutex> g(m);
    sFolder = S(sF);
    sAsked = std::to_string(nType) + " " + S(ci.m_sUrlA);
    bEntered = true;
    cv.notify_all();
    cv.wait_for(g, std::chrono::seconds(60), [&] { return bRelease; });
    err = TavTErr_Failure;
    sErr = "VNC is not enabled on server side";
    return false;
  });
  CRemoteDesktopConnectionDialog dlg;
  Fill(dlg, 2, "qztps://mac2.anna.zemo/");
  bool bStillUp = false;
  const int n = RunDialog(dlg, [&](CRemoteDesktopConnectionDialog& d) {
    {
      std::unique_lock<std::mutex> g(m);
      ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] { return bEntered; }));
    }
    ASSERT_FALSE(GetClientSideTunnel("qztps://mac2.anna.zemo/", 2));
    EXPECT_TRUE(Shown(d, "pCancelButton"));
    EXPECT_FALSE(Shown(d, "pCloseButton"));
    zemo::test::Settle();
    QWidget* pWindow = d.GetWindow();
    QWidget* pCancel = View(d, "pCancelButton");
    WaitFor([&] { return pWindow->width() > 0 && pCancel->width() > 0; }, 2000);
    const QImage shot = pWindow->grab().toImage();
    const bool bPlaced = !shot.isNull() && pCancel->width() >= 80 &&
                         pWindow->rect().contains(InWindow(pCancel)) &&
                         pWindow->width() - 1 - InWindow(pCancel).right() <= 30 &&
                         InWindow(View(d, "pUrl")).top() < InWindow(pCancel).top();
    zemo::test::CheckShot(shot,
                          qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? "remote-connection-connecting-qt-scale"
                              : "remote-connection-connecting",
                          bPlaced);
    EXPECT_TRUE(bPlaced) << "window " << pWindow->width() << "x" << pWindow->height() << ", Cancel "
                         << InWindow(pCancel).x() << "," << InWindow(pCancel).y() << " "
                         << pCancel->width() << "x" << pCancel->height();
    Click(d, "pCancelButton");
    bool bPassOn = true;
    CTavUIEvent event(8, false, 0, 0, false);
    event.m_nCommandId = 1;  // Return: nothing while connecting
    d.PassHtmlEvent("OnCmd", &event, bPassOn);
    zemo::test::Settle();
    bStillUp = d.IsWindowVisible() && !d.IsTaskStopped();
    {
      std::lock_guard<std::mutex> g(m);
      bRelease = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitFor([&] { return Shown(d, "pCloseButton"); }, 20000));
    EXPECT_EQ(S(d.GetText("pErrorMessage")), "VNC is not enabled on server side");
    Click(d, "pCloseButton");
  });
  EXPECT_TRUE(bStillUp) << "Cancel before the tunnel exists does nothing";
  EXPECT_EQ(n, 1);
  EXPECT_EQ(sFolder, m_profile.Path()) << "the profile folder";
  EXPECT_EQ(sAsked, "2 qztps://mac2.anna.zemo/");
}

// The tunnel exists and waits for its program's first connection: Cancel
// stops it, and the dialog ends with 1.
TEST_F(RemoteConnection, CancelWhileConnectingStopsTheTunnelAndEndsWithOne) {
  CTempDir bin;
  const std::string sPid = bin.File("pid");
  WriteRdpClient(bin.Path(), sPid, false);
  CEnvVarScope env{{"PATH"}};
  env.Set("PATH", (bin.Path() + ":/usr/bin:/bin").c_str());
  const char* pszUrl = "qztps://mac2.anna.zemo/";
  CRemoteDesktopConnectionDialog dlg;
  Fill(dlg, 1, pszUrl);
  bool bTunnel = false;
  const int n = RunDialog(dlg, [&](CRemoteDesktopConnectionDialog& d) {
    ASSERT_TRUE(WaitFor([&] { return GetClientSideTunnel(pszUrl, 1) != nullptr; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return !ReadAll(sPid).empty(); }, 20000)) << "the client started";
    bTunnel = true;
    EXPECT_FALSE(d.IsTaskStopped());
    Click(d, "pCancelButton");
  });
  EXPECT_TRUE(bTunnel);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(dlg.IsTaskStopped());
  KillFromPidFile(sPid);
  CloseClientSideTunnel(pszUrl, 1);
}

// A whole remote desktop session through the daemon; in a namespace of its
// own, where port 3389 is the test's.
TEST_F(RemoteConnection, ASessionThroughTheDaemonClosesTheDialogByItself) {
  if (!zemo::test::InNamespace()) {
    zemo::test::RunThisTestInNamespace();
    return;
  }
  zemo::test::BringUpLoopback();
  // The remote desktop service the daemon finds and the tunnel reaches.
  const int fdRdp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fdRdp, 0);
  int nOne = 1;
  setsockopt(fdRdp, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(3389);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fdRdp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fdRdp, 8), 0);
  std::atomic<int> nAccepted{0};
  std::atomic<bool> bStop{false};
  std::thread acceptor([&] {
    std::vector<int> held;
    while (!bStop) {
      timeval tv{0, 100000};
      fd_set set;
      FD_ZERO(&set);
      FD_SET(fdRdp, &set);
      if (select(fdRdp + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
      const int fd = accept(fdRdp, nullptr, nullptr);
      if (fd < 0) continue;
      held.push_back(fd);
      ++nAccepted;
    }
    for (int fd : held) close(fd);
  });

  CTempDir dir, bin;
  for (const char* p : {"srv", "res", "share"}) mkdir(dir.File(p).c_str(), 0700);
  zemo::test::CStandinCerts certs;
  ASSERT_TRUE(certs.Make());
  WriteAll(dir.File("res/zemo-server.crt"), ReadAll(certs.m_sCert));
  WriteAll(dir.File("res/zemo-server.key"), ReadAll(certs.m_sKey));
  WriteAll(dir.File("srv/settings.tix"),
           "<ServerSettings>\nVersion = 1\nQztpFilePort = 0\nQztpFilePortDynamic = Yes\n"
           "</ServerSettings>\n");
  const std::vector<std::string> envd = {"XDG_CONFIG_HOME=" + dir.File("config"),
                                         "XDG_RUNTIME_DIR=" + dir.Path(),
                                         "ZEMO_USER_HOME=" + dir.File("share")};
  const std::vector<std::string> base = {ZEMO_SERVER_EXE, "/profile=" + dir.File("srv"),
                                         "/resources=" + dir.File("res")};
  {
    zemo::test::CChild add;
    std::vector<std::string> args = base;
    args.push_back("/set-user=nomed:alice:-");
    ASSERT_TRUE(add.Start(args, envd, "alice-pw\n"));
    ASSERT_EQ(add.Wait(), 0) << add.Out();
  }
  zemo::test::CChild daemon;
  ASSERT_TRUE(daemon.Start(base, envd));
  ASSERT_TRUE(daemon.WaitFor("(TLS and plain)")) << daemon.Out();
  const size_t nAt = daemon.Out().find("File server at 127.0.0.1:");
  ASSERT_NE(nAt, std::string::npos);
  const std::string sUrl =
      "qztp://127.0.0.1:" + std::to_string(std::atoi(daemon.Out().c_str() + nAt + 25)) + "/";
  const std::string sPid = bin.File("pid");
  WriteRdpClient(bin.Path(), sPid, true);
  CEnvVarScope env{{"PATH"}};
  env.Set("PATH", (bin.Path() + ":/usr/bin:/bin").c_str());

  CRemoteDesktopConnectionDialog dlg;
  Fill(dlg, 1, sUrl.c_str());
  const int n = RunDialog(dlg, [](CRemoteDesktopConnectionDialog&) {});
  EXPECT_EQ(n, 1) << daemon.Out();
  EXPECT_TRUE(dlg.IsTaskStopped());
  EXPECT_TRUE(WaitFor([&] { return nAccepted.load() >= 1; }, 20000))
      << "the client's connection reached the remote desktop service";
  KillFromPidFile(sPid);
  CloseClientSideTunnel(sUrl.c_str(), 1);
  bStop = true;
  acceptor.join();
  close(fdRdp);
  daemon.Stop();
}

// The connecting and failed windows in a child under QT_SCALE_FACTOR=2
// (their shots end in "-qt-scale").
TEST(RemoteConnectionScale, AtScaleFactorTwo) {
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "the child itself";
  zemo::test::CChild child;
  ASSERT_TRUE(child.Start({"/proc/self/exe",
                           "--gtest_filter=RemoteConnection.CancelBeforeTheTunnelExistsDoesNothing:"
                           "RemoteConnection.AFailureIsShownWithCloseInPlaceOfCancel"},
                          {"QT_SCALE_FACTOR=2", "QT_QPA_PLATFORM=offscreen"}));
  EXPECT_EQ(child.Wait(120), 0) << child.Out();
  EXPECT_NE(child.Out().find("[  PASSED  ] 2 tests"), std::string::npos) << child.Out();
}

}  // namespace
