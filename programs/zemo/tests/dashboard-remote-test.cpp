// The remote sessions of the My Computers tab: the row's buttons and menu
// entries run the connection window modally over the dashboard (it says
// "Connecting to:" and the computer's URL while its worker opens the
// tunnel, closes by itself on success and shows a failure in red with its
// Close button; the windows go on answering meanwhile), the menu's remote
// entries follow the computer's services, and the outside programs that
// are missing are named. ZEMO_SAVE_SHOTS=1 saves
// "dashboard-my-computers-connecting.png" (the window over the dashboard)
// and "dashboard-my-computers-connect-error.png".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "filesys/qz-account-info.h"
#include "filesys/qz-file-sys-lib.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-dashboard-things.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "programs/zemo/dialogs/zm-remote-connection-dlg.h"
#include "programs/zemo/tests/my-computers-test-support.h"
#include "qztp/qztp-product.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"
#include "ui/core/tav-ui-element.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

using CStr = TAV::CStringT<char>;

namespace {

void AddComputer(const char* pszName, bool bOnline, int nRdp, int nVnc, bool bThis = false) {
  ZemoMountedServer* p = zemo::test::AddListedComputer(
      pszName, std::string("qztps://") + pszName + ".anna.zemo", bOnline, bThis);
  p->m_servicePorts[0] = nRdp;
  p->m_servicePorts[1] = nVnc;
}

class MyComputersRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    zemo::test::TestApp();
    ASSERT_TRUE(zemo::test::LoadOptionsListingOffline(m_dir.File("Zemo.tix")));
    // The remote options files of this test's own.
    m_sSavedProfile = g_QzFs_sProfileFolder;
    g_QzFs_sProfileFolder = m_dir.Path().c_str();
    g_QzAcct_conn = QzAccountInfo();
    g_QzAcct_conn.UserId = "anna";
    g_QzAcct_conn.CompId = "mac1";
    g_ListedServers.clear();
    AddComputer("mac1", true, 3389, 5900, true);
    AddComputer("mac2", true, 3389, 5900);
    AddComputer("pc3", true, 0, 5900);
    AddComputer("old4", false, 3389, 5900);
    ZmDashSetErrorHook([this](const CStr& sCaption, const CStr& sText) {
      m_alerts.push_back(std::string(sCaption.GetRawString()) + ": " + sText.GetRawString());
    });
  }
  void TearDown() override {
    CRemoteDesktopConnectionDialog::SetConnectFn(nullptr);
    CMyComputersTab::SetChooseAccountHook(nullptr);
    ZmDashSetErrorHook(nullptr);
    g_ListedServers.clear();
    g_QzAcct_conn = QzAccountInfo();
    g_QzFs_sProfileFolder = m_sSavedProfile;
  }
  CMyComputersTab* ShowTab(CZemoDashboardDlg& dash) { return zemo::test::ShowMyComputersTab(dash); }
  // The VNC connect's account question answered with "ann".
  static void ChooseAnn() {
    CMyComputersTab::SetChooseAccountHook(
        [](const QztpConnInfo&, const CStr&, bool, CStr& sChosen, TavTermErr&, CStr&) {
          sChosen = "ann";
          return 1;
        });
  }
  int RowOf(CMyComputersTab* p, const char* pszName) {
    return p->FindRow(CStr("qztps://") + pszName + ".anna.zemo");
  }

  zemo::test::CTempDir m_dir;
  std::vector<std::string> m_alerts;
  CStr m_sSavedProfile;
};

QLabel* ShownLabel(QWidget* pWindow, const QString& sText) {
  for (QLabel* p : pWindow->findChildren<QLabel*>())
    if (p->isVisible() && p->text() == sText) return p;
  return nullptr;
}
QAbstractButton* ShownButton(QWidget* pWindow, const QString& sText) {
  for (QAbstractButton* p : pWindow->findChildren<QAbstractButton*>())
    if (p->isVisible() && p->text() == sText) return p;
  return nullptr;
}
QRect InWindow(QWidget* p) { return QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size()); }

// Fake outside programs on PATH: an RDP client and a Chromium-based
// browser (the connect function in the tests never starts them).
void WriteFakePrograms(const zemo::test::CTempDir& bin) {
  for (const char* pszName : {"xfreerdp3", "chromium"}) {
    const std::string sPath = bin.File(pszName);
    FILE* f = fopen(sPath.c_str(), "w");
    ASSERT_NE(f, nullptr) << sPath;
    fputs("#!/bin/sh\nexit 0\n", f);
    fclose(f);
    chmod(sPath.c_str(), 0755);
  }
}

// What the connection window's worker was given.
struct CConnectSeen {
  int nType = 0;
  std::string sUrl, sProduct, sExtraArgs;
};

// Each remote session of a row (its button or menu entry) runs the
// connection window over the dashboard with the session's type, the
// computer's connection and product (this product's when the computer has
// none) and, for the web proxy, the browser's command; on success the
// window closes by itself and nothing more is said.
TEST_F(MyComputersRemote, EachSessionRunsTheConnectionWindowOverTheDashboard) {
  zemo::test::CTempDir bin;
  WriteFakePrograms(bin);
  zemo::test::CEnvVarScope env{{"PATH"}};
  env.Set("PATH", bin.Path().c_str());
  g_ListedServers["qztps://pc3.anna.zemo"]->m_product.m_sProductWordA = "OTHERPRODUCT";
  QztpProduct ours;
  QzSetupDefaultProduct(ours);
  std::mutex m;
  std::condition_variable cv;
  bool bEntered = false, bRelease = false;
  CConnectSeen seen;
  CRemoteDesktopConnectionDialog::SetConnectFn(
      [&](int nType, const QztpConnInfo& ci, const QztpProduct& product, const CStr& sExtraArgs,
          const CStr&, TavTermErr&, CStr&) {
        std::unique_lock<std::mutex> g(m);
        seen = {nType, ci.m_sUrlA.GetRawString(), product.m_sProductWordA.GetRawString(),
                sExtraArgs.GetRawString()};
        bEntered = true;
        cv.notify_all();
        cv.wait_for(g, std::chrono::seconds(60), [&] { return bRelease; });
        return true;
      });
  ChooseAnn();
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  struct {
    const char* pszEvent;
    const char* pszComputer;
    int nType;
    bool bOurProduct;
  } const cases[] = {
      {"OnMyComputers_RDP", "mac2", 1, true},      {"OnRDCConnection", "mac2", 1, true},
      {"OnMyComputers_VNC", "mac2", 2, true},      {"OnVNCConnection", "pc3", 2, false},
      {"OnMyComputers_WebProxy", "mac2", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszEvent);
    {
      std::lock_guard<std::mutex> g(m);
      bEntered = bRelease = false;
      seen = {};
    }
    const std::string sUrl = std::string("qztps://") + c.pszComputer + ".anna.zemo";
    pTab->SelectRow(RowOf(pTab, c.pszComputer));
    bool bShown = false, bOverDashboard = false, bUrlShown = false;
    zemo::test::WhenModal(
        [&](QWidget* pModal) {
          bShown = true;
          bOverDashboard = pModal->parentWidget() == dash.GetWindow()->window();
          {
            std::unique_lock<std::mutex> g(m);
            ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] { return bEntered; }));
          }
          bUrlShown = zemo::test::WaitFor([&] {
            return ShownLabel(pModal, "Connecting to:") != nullptr &&
                   ShownLabel(pModal, QString::fromStdString(sUrl)) != nullptr;
          });
          // Released from the window's own loop: the window closes by itself.
          QTimer::singleShot(0, [&] {
            std::lock_guard<std::mutex> g(m);
            bRelease = true;
            cv.notify_all();
          });
        },
        20000);
    bool bPass = true;
    dash.HandleHtmlEvent(c.pszEvent, nullptr, bPass);
    EXPECT_FALSE(bPass);
    EXPECT_TRUE(bShown) << "the connection window ran";
    EXPECT_TRUE(bOverDashboard);
    EXPECT_TRUE(bUrlShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window closed by itself";
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(seen.nType, c.nType);
    EXPECT_EQ(seen.sUrl, sUrl);
    EXPECT_EQ(seen.sProduct, c.bOurProduct ? std::string(ours.m_sProductWordA.GetRawString())
                                           : std::string("OTHERPRODUCT"));
    if (c.nType == 3) {
      EXPECT_EQ(seen.sExtraArgs.rfind("\"" + bin.File("chromium") + "\" --new-window", 0), 0u)
          << seen.sExtraArgs;
    } else {
      EXPECT_EQ(seen.sExtraArgs, "");
    }
  }
  EXPECT_TRUE(m_alerts.empty()) << (m_alerts.empty() ? "" : m_alerts[0]);
  EXPECT_EQ(pTab->Outstanding(), 0) << "the tab runs nothing of its own";
  dash.DestroyWindow();
}

// A failure is shown in red in the connection window with its Close
// button, and by nobody else; while the worker is held, the windows go on
// answering.
TEST_F(MyComputersRemote, AFailureIsShownInTheConnectionWindowWhichAnswersMeanwhile) {
  std::mutex m;
  std::condition_variable cv;
  bool bEntered = false, bRelease = false;
  CRemoteDesktopConnectionDialog::SetConnectFn([&](int, const QztpConnInfo&, const QztpProduct&,
                                                   const CStr&, const CStr&, TavTermErr& err,
                                                   CStr& sErr) {
    std::unique_lock<std::mutex> g(m);
    bEntered = true;
    cv.notify_all();
    cv.wait_for(g, std::chrono::seconds(60), [&] { return bRelease; });
    err = TavTErr_Failure;
    sErr = "VNC is not enabled on server side";
    return false;
  });
  ChooseAnn();
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  const int nRow = RowOf(pTab, "mac2");
  ASSERT_GE(nRow, 0);
  EXPECT_NE(pTab->Rows()[static_cast<size_t>(nRow)].cells[2].Find("OnMyComputers_VNC"), -1);
  pTab->SelectRow(nRow);
  bool bAnswered = false, bPlaced = false, bRed = false, bClosed = false;
  std::string sError;
  zemo::test::WhenModal(
      [&](QWidget* pModal) {
        {
          std::unique_lock<std::mutex> g(m);
          ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(20), [&] { return bEntered; }));
        }
        // The worker is held: the loop goes on (a timer fires, the dashboard
        // repaints).
        bool bFired = false;
        QTimer::singleShot(0, [&] { bFired = true; });
        bAnswered = zemo::test::WaitFor([&] { return bFired; });
        ASSERT_TRUE(zemo::test::WaitFor([&] {
          return ShownLabel(pModal, "Connecting to:") != nullptr &&
                 ShownLabel(pModal, "qztps://mac2.anna.zemo") != nullptr &&
                 ShownButton(pModal, "Cancel") != nullptr;
        }));
        zemo::test::Settle();
        // The connection window over the dashboard, as the user sees them.
        QWidget* pDash = dash.GetWindow();
        QImage shot = pDash->grab().toImage();
        const QImage dialog = pModal->grab().toImage();
        const QPoint at = pModal->geometry().topLeft() - pDash->geometry().topLeft();
        {
          QPainter painter(&shot);
          painter.drawImage(at, dialog);
          // The frame the offscreen screen draws no decoration for.
          painter.setPen(Qt::darkGray);
          painter.drawRect(QRect(at, pModal->size()).adjusted(-1, -1, 0, 0));
        }
        bPlaced = !dialog.isNull() && pDash->geometry().contains(pModal->geometry());
        zemo::test::CheckShot(shot, "dashboard-my-computers-connecting", bPlaced);
        // Released from a timer of the window's loop.
        QTimer::singleShot(0, [&] {
          std::lock_guard<std::mutex> g(m);
          bRelease = true;
          cv.notify_all();
        });
        ASSERT_TRUE(
            zemo::test::WaitFor([&] { return ShownButton(pModal, "Close") != nullptr; }, 20000));
        EXPECT_EQ(ShownButton(pModal, "Cancel"), nullptr);
        QLabel* pError = ShownLabel(pModal, "VNC is not enabled on server side");
        ASSERT_NE(pError, nullptr);
        sError = pError->text().toStdString();
        zemo::test::Settle();
        const QImage errShot = pModal->grab().toImage();
        const qreal dpr = errShot.devicePixelRatio();
        const QRect rcLogical = InWindow(pError);
        const QRect rc =
            QRect(QPoint(qRound(rcLogical.x() * dpr), qRound(rcLogical.y() * dpr)),
                  QSize(qRound(rcLogical.width() * dpr), qRound(rcLogical.height() * dpr)))
                .intersected(errShot.rect());
        int nRed = 0;
        for (int y = rc.top(); y <= rc.bottom(); ++y)
          for (int x = rc.left(); x <= rc.right(); ++x) {
            const QColor col = errShot.pixelColor(x, y);
            nRed += col.red() > 200 && col.green() < 90 && col.blue() < 90 ? 1 : 0;
          }
        bRed = nRed > 20;
        zemo::test::CheckShot(errShot, "dashboard-my-computers-connect-error", bRed);
        EXPECT_TRUE(m_alerts.empty()) << "nothing told outside the window";
        ShownButton(pModal, "Close")->click();
        bClosed = true;
      },
      20000);
  bool bPass = true;
  dash.HandleHtmlEvent("OnMyComputers_VNC", nullptr, bPass);
  EXPECT_FALSE(bPass);
  EXPECT_TRUE(bAnswered) << "the window's events run while the tunnel opens";
  EXPECT_TRUE(bPlaced) << "the connection window lies over the dashboard";
  EXPECT_EQ(sError, "VNC is not enabled on server side");
  EXPECT_TRUE(bRed) << "the message is red";
  EXPECT_TRUE(bClosed);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(m_alerts.empty()) << "no second message box: "
                                << (m_alerts.empty() ? "" : m_alerts[0]);
  dash.DestroyWindow();
}

// Without a chooser of its own the tab asks for the remote account in the
// account dialog; closing it connects nothing and says nothing.
TEST_F(MyComputersRemote, VncAsksTheRemoteAccountInTheDialogAndItsCloseConnectsNothing) {
  bool bConnected = false;
  CRemoteDesktopConnectionDialog::SetConnectFn([&](int, const QztpConnInfo&, const QztpProduct&,
                                                   const CStr&, const CStr&, TavTermErr&, CStr&) {
    bConnected = true;
    return true;
  });
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  const int nRow = RowOf(pTab, "mac2");
  ASSERT_GE(nRow, 0);
  pTab->SelectRow(nRow);
  QString sTitle;
  QImage shot;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    QWidget* pModal = QApplication::activeModalWidget();
    if (pModal == nullptr || pModal == dash.GetWindow() || !pModal->isVisible()) return;
    poll.stop();
    sTitle = pModal->windowTitle();
    shot = pModal->grab().toImage();
    pModal->close();
  });
  poll.start(5);
  EXPECT_FALSE(pTab->DoRemoteDesktopConnect(2));
  poll.stop();
  EXPECT_FALSE(sTitle.isEmpty()) << "the account dialog showed";
  zemo::test::CheckShot(shot, "dashboard-my-computers-vnc-account", !shot.isNull());
  EXPECT_FALSE(bConnected);
  EXPECT_EQ(pTab->Outstanding(), 0);
  EXPECT_TRUE(m_alerts.empty()) << (m_alerts.empty() ? "" : m_alerts[0]);
  dash.DestroyWindow();
}

// Remote desktop and VNC in the menu follow the computer: online with the
// service's port, and not this computer.
TEST_F(MyComputersRemote, TheMenuOffersTheSessionsTheComputerHas) {
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  struct {
    const char* pszName;
    bool bRdp, bVnc;
  } cases[] = {
      {"mac2", true, true}, {"pc3", false, true}, {"mac1", false, false}, {"old4", false, false}};
  for (const auto& c : cases) {
    pTab->SelectRow(RowOf(pTab, c.pszName));
    CDashboardServersTab::CSelectedServerInfo info;
    ASSERT_TRUE(pTab->GetSelectedServerInfo(info)) << c.pszName;
    const CStr s = pTab->BuildContextMenuMarkup(info);
    EXPECT_NE(s.Find(CStr("OnRDCConnection\" enabled=\"") + (c.bRdp ? "1" : "0")), -1)
        << c.pszName << ": " << s.GetRawString();
    EXPECT_NE(s.Find(CStr("OnVNCConnection\" enabled=\"") + (c.bVnc ? "1" : "0")), -1) << c.pszName;
    EXPECT_NE(s.Find(CStr("OnShowVNCOptions\" enabled=\"") + (c.bVnc ? "1" : "0")), -1)
        << c.pszName;
  }
  dash.DestroyWindow();
}

// Without an outside RDP client the user is told which to install, and
// nothing is opened; without a browser for the web proxy likewise.
TEST_F(MyComputersRemote, MissingProgramsAreNamed) {
  zemo::test::CTempDir bin;
  zemo::test::CEnvVarScope env{{"PATH"}};
  env.Set("PATH", bin.Path().c_str());
  CZemoDashboardDlg dash(nullptr);
  CMyComputersTab* pTab = ShowTab(dash);
  ASSERT_NE(pTab, nullptr);
  pTab->SelectRow(RowOf(pTab, "mac2"));
  EXPECT_FALSE(pTab->DoRemoteDesktopConnect(1));
  ASSERT_EQ(m_alerts.size(), 1u);
  EXPECT_NE(m_alerts[0].find("freerdp2-x11"), std::string::npos) << m_alerts[0];
  EXPECT_FALSE(pTab->DoRemoteDesktopConnect(3));
  ASSERT_EQ(m_alerts.size(), 2u);
  EXPECT_EQ(m_alerts[1].rfind("ZEMO Error: ", 0), 0u) << m_alerts[1];
  EXPECT_EQ(pTab->Outstanding(), 0);
  dash.DestroyWindow();
}

}  // namespace
