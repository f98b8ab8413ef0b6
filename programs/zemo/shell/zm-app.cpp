// zm-app.cpp: the client's application object (see zm-app.h).
#include "programs/zemo/shell/zm-app.h"

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "filesys/qz-account-info.h"
#include "filesys/qz-fs-url.h"
#include "mounter/zm-mount-point-state.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "platform/zm-net-names.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-app-core.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-public-link-dlg.h"
#include "programs/zemo/dashboard/zm-sharing-delegate.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/shell/zm-crash-report.h"
#include "programs/zemo/shell/zm-force-unmount.h"
#include "programs/zemo/shell/zm-mini-status.h"
#include "programs/zemo/shell/zm-windows.h"
#include "programs/zemo/zm-client-options.h"
#include "programs/zemo/zm-client.h"
#include "qztp/qz-client-tunnels.h"
#include "qztp/zemo-account-manager.h"

using CStr = TAV::CStringT<char>;

namespace {

// The tray's icon: the product's mark drawn, so that no resource file is
// needed to start.
QIcon StatusIcon() {
  // The pixmap is cleared first because a new QPixmap holds undefined pixels, which would show at
  // the corners outside the rounded square.
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x1e, 0x6f, 0xd9));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(4, 4, 56, 56, 14, 14);
  p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygon({QPoint(19, 20), QPoint(45, 20), QPoint(19, 44), QPoint(45, 44)}));
  return QIcon(pm);
}

}  // namespace

// The timer idles until `Init` calls `StartTimer`. The cleaner thread is built here but not
// started; a tick does that in `OnRepeatingTimer`.
CZemoApp::CZemoApp(const std::string& sProfile, const std::string& sLogs, bool bWindows)
    : m_sProfile(sProfile),
      m_sLogs(sLogs),
      m_bWindows(bWindows),
      m_pTickState(std::make_unique<CZemoAppTickState>()),
      m_pCleaner(std::make_unique<CBackgroundCleanerThread>(sProfile, sLogs)) {
  m_pTimer = new QTimer(this);
  connect(m_pTimer, &QTimer::timeout, this, [this] { OnRepeatingTimer(); });
}

CZemoApp::~CZemoApp() { ShutDown(); }

// The relay's callbacks, the windows and the tray are in place before the relay starts to listen,
// because an action it delivers may open the dashboard or show an error. A relay that cannot
// listen makes the result false, but the remaining steps still run.
bool CZemoApp::Init(std::string& sErr) {
  bool bOk = true;
  m_pRelay = std::make_unique<ZmClientActionsReceiver>(
      [this](int n, const ZmClientActionParams& params) { PerformActionOnClient(n, params); },
      [this](const std::string& s) {
        g_lf.WriteDateLogFmtA("ZemoClientActions: %s\n", s.c_str());
        if (m_bWindows) ZmShowGuiError(s);
      });
  CreateWindows();
  if (m_bWindows) {
    m_pMenu = std::make_unique<QMenu>();
    m_pMenu->setObjectName("zemo-status-menu");
    RefillStatusMenu();
    m_bTray = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_bTray) {
      m_pTray = new QSystemTrayIcon(StatusIcon(), this);
      m_pTray->setObjectName("zemo-status-item");
      m_pTray->setToolTip("Zemo");
      m_pTray->setContextMenu(m_pMenu.get());
      // A click refills the menu, so that it shows the account's state now.
      connect(m_pMenu.get(), &QMenu::aboutToShow, this, [this] { RefillStatusMenu(); });
      connect(m_pTray, &QSystemTrayIcon::activated, this,
              [this](QSystemTrayIcon::ActivationReason r) {
                if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                  CmdShowDashboard();
              });
      m_pTray->show();
    }
  }
  TavTermErr err;
  CStr sE;
  if (!m_pRelay->OnClientApplicationDidLoad(m_sProfile, err, sE)) {
    sErr = sE.GetRawString();
    g_lf.WriteDateLogFmtA("CZemoApp::Init: %s\n", sE.GetRawString());
    bOk = false;
  } else {
    m_pRelayNotifier = new QSocketNotifier(m_pRelay->Fd(), QSocketNotifier::Read, this);
    connect(m_pRelayNotifier, &QSocketNotifier::activated, this,
            [this] { m_pRelay->OnReadable(); });
  }
  // The network change listener: its thread hands each change to the
  // GUI thread.
  m_pNetworkWatch = ::SystemSettingsChanged::environmentChanged([this](const CStr&) {
    // `SystemSettingsChanged` creates and starts a QTimer, which has to happen on the thread that
    // owns the timer, hence the queued call.
    QMetaObject::invokeMethod(this, [this] { SystemSettingsChanged(); }, Qt::QueuedConnection);
  });
  if (!m_pNetworkWatch) g_lf.WriteDateLogA("CZemoApp::Init: no network change listener\n");
  m_pPower = std::make_unique<TavSysCBManager>(this);
  if (!m_pPower->StartPowerCB())
    g_lf.WriteDateLogA("CZemoApp::Init: no logind: no sleep notices\n");
  StartTimer(1000);
  if (m_bWindows) OfferCrashReports();
  return bOk;
}

// Must run on the GUI thread. Each call restarts the single-shot timer and so drops the time
// already counted: with a delay of 5000 ms, changes at 0, 2 and 4 seconds lead to one update at 9
// seconds.
void CZemoApp::SystemSettingsChanged() {
  if (m_pNetworkTimer == nullptr) {
    m_pNetworkTimer = new QTimer(this);
    m_pNetworkTimer->setSingleShot(true);
    connect(m_pNetworkTimer, &QTimer::timeout, this, [this] {
      m_nNetworkUpdates++;
      g_lf.WriteDateLogA("networkConfigurationChanged\n");
      CmdUpdateComputers();
    });
  }
  // A burst of changes gives one update, after its last change.
  m_pNetworkTimer->start(static_cast<int>(m_nNetworkDelayMs));
}

// Ends the sources of new work first (network listener, timers, power notices), then the computers
// and the relay, and the windows last, so that no late tick or notice reaches a deleted window.
void CZemoApp::ShutDown() {
  m_pNetworkWatch.reset();  // before the windows: its thread posts to this object
  if (m_pNetworkTimer != nullptr) m_pNetworkTimer->stop();
  StopTimer();
  if (m_pPower) {
    m_pPower->Invalidate();
    m_pPower.reset();
  }
  StopComputers("application will terminate");
  if (m_pRelayNotifier != nullptr) {
    // The notifier goes before the relay ends, because Qt must not go on watching a descriptor
    // that has been closed.
    delete m_pRelayNotifier;
    m_pRelayNotifier = nullptr;
  }
  if (m_pRelay) m_pRelay->OnClientApplicationWillUnload();
  if (m_pTray != nullptr) m_pTray->hide();
  DestroyDashboard();
  DestroyWindows();
}

// --- timer --------------------------------------------------------------------

void CZemoApp::StartTimer(unsigned nMs) {
  if (nMs < 1000) m_bAccelerated = true;
  m_nIntervalMs = nMs;
  m_pTimer->start(static_cast<int>(nMs));
}

void CZemoApp::StopTimer() {
  if (m_pTimer != nullptr) m_pTimer->stop();
}

bool CZemoApp::TimerRunning() const { return m_pTimer->isActive(); }

void CZemoApp::OnRepeatingTimer() {
  // A direct call after `StopTimer` does nothing, so a stopped timer also holds back callers other
  // than the timer itself.
  if (!m_pTimer->isActive()) return;
  static bool bInsideOnTimer = false;
  // A modal dialog opened by the work below runs a nested event loop, in which the timer can fire
  // again. Code added after this test must still reach the reset at the end, or later ticks would
  // do nothing.
  if (bInsideOnTimer) return;
  bInsideOnTimer = true;
  m_nTicks++;
  if (m_pDashboard != nullptr) m_pDashboard->UpdateDashboardGUI();
  UpdateGUI();
  ReapChildren();
  m_pTickState->OnTick(ZmClientOptions().m_shell.m_nAutomountInterval);
  // `StopComputers` stops the cleaner and sets g_bZmShuttingDown. Once `StartComputers` has
  // cleared that flag, the next tick brings the cleaner back here.
  if (!m_pCleaner->Running() && !g_bZmShuttingDown) m_pCleaner->Start();
  if (m_bAccelerated) {
    m_bAccelerated = false;
    StartTimer(1000);
  }
  bInsideOnTimer = false;
}

// The first accepted call opens a window that lasts through its 60th second. With a start at 100,
// calls at 101, 130 and 160 raise the count to 2, 3 and 4 and pass; another at 160 finds 4 and is
// dropped; one at 161 opens a new window with the count at 1. Dropped calls do not move the start.
bool CZemoApp::ShouldShowNotification(int64_t nNow) {
  if (m_nNotificationTimestamp < 0 || nNow > m_nNotificationTimestamp + 60) {
    m_nNotificationTimestamp = nNow;
    m_nCountSinceTimestamp = 1;
    return true;
  }
  if (m_nCountSinceTimestamp > 3) return false;
  m_nCountSinceTimestamp++;
  return true;
}

bool CZemoApp::ShowNotification(const std::string& sText) {
  // The option is tested before the limit, so that suppressed texts do not use up the window's
  // share. True means the text was accepted: without a mini status window it goes to the log
  // alone.
  if (ZmClientOptions().m_program.m_bDoNotShowNotification) return false;
  if (!ShouldShowNotification(static_cast<int64_t>(time(nullptr)))) return false;
  g_lf.WriteDateLogFmtA("showNotification: %s\n", sText.c_str());
  if (m_pMiniStatus != nullptr) m_pMiniStatus->PostNotification(sText.c_str());
  return true;
}

// --- computers ------------------------------------------------------------------

bool CZemoApp::StartComputers() {
  g_lf.WriteDateLogFmtA("start computers with %s\n", g_QzAcct_conn.UserId.GetRawString());
  // An earlier run is taken down first, so that one review thread exists at a time. This can leave
  // g_bZmShuttingDown set, so the flag must be cleared after this call and before the new thread
  // starts.
  StopComputers("start computers");
  // An account counts as configured when it has both a user id and a password. Without them the
  // review thread still runs, but account sync is off and the result is false.
  const bool bConfigured = !g_QzAcct_conn.UserId.IsEmpty() && !g_QzAcct_conn.GetPwd().IsEmpty();
  g_bZmShuttingDown = false;
  g_bZemoAccountSync_ON = bConfigured;
  m_pReview = std::make_unique<ServerMountReviewThread>();
  m_pReview->Start();
  if (bConfigured) ShowNotification("Start computer discovery");
  g_bAccelerateServerReview = true;
  RefillStatusMenu();
  g_lf.WriteDateLogFmtA("start computers connect_mode %i\n", bConfigured ? 1 : 0);
  return bConfigured;
}

void CZemoApp::StopComputers(const char* pszReason) {
  // `m_pReview` marks whether the computers run. With none there is nothing to take down, so
  // `StartComputers`, sleep and `ShutDown` can call this without a check of their own.
  if (!m_pReview) return;
  g_lf.WriteDateLogFmtA("stop computers reason %s\n", pszReason);
  QzTunnelsShutDown();
  m_pCleaner->Stop();
  m_pReview->Stop();
  m_pReview.reset();
  g_lf.WriteDateLogA("Unmount All due to computers stopping\n");
  g_bZmShuttingDown = true;
  ZemoUnmountAllServers();
  RefillStatusMenu();
}

// --- power ------------------------------------------------------------------------

void CZemoApp::SystemWillSleep() {
  // On logind's thread: the GUI thread does the work, and this thread waits
  // for it, so that the mounts are down before the computer sleeps.
  QMetaObject::invokeMethod(
      this, [this] { OnSleepCommon(); },
      QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
}

// The exchange lets one wake notice act for each sleep: a repeated notice, or one with no sleep
// before it, finds false and does not restart the computers. Unlike the call for sleep this one
// does not wait, since nothing has to be finished before the notice returns.
void CZemoApp::SystemDidWake() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!m_bSleeping.exchange(false)) return;
        OnWakeupCommon();
        g_lf.WriteDateLogA(
            "=== Received receiveWakeNote: RESET flag g_bZmSleeping, as we are AWAKE now\n\n");
      },
      Qt::QueuedConnection);
}

bool CZemoApp::SysShouldIdleSleep() { return !ZmClientOptions().m_shell.m_bPreventSystemIdleSleep; }

// The timer stops first, so that no tick starts the cleaner again during the teardown. The flag is
// set last and tells `SystemDidWake` that there is something to bring back.
void CZemoApp::OnSleepCommon() {
  StopTimer();
  StopComputers("sleep");
  m_bSleeping = true;
}

void CZemoApp::OnWakeupCommon() {
  StartComputers();
  StartTimer(5000);
}

// --- actions ----------------------------------------------------------------------

void CZemoApp::PerformActionOnClient(int nAction, const ZmClientActionParams& params) {
  m_nLastAction = nAction;
  std::string sName = "?";
  for (const auto& kv : ZmClientActionsDescr()) {
    if (kv.second == nAction) sName = kv.first;
  }
  printf("Zemo action: %s\n", sName.c_str());
  // Flushed at once, because stdout is buffered in blocks when it goes to a pipe or a file, and a
  // program waiting for this line would not see it yet.
  fflush(stdout);
  const auto it = params.find("url");
  const std::string sUrl = it != params.end() ? it->second : "";
  switch (nAction) {
    case enZemoClientAction_ShowDashboard:
      g_lf.WriteDateLogA("=== enZemoClientAction_ShowDashboard\n");
      CmdShowDashboard();
      break;
    case enZemoClientAction_LogOff:
      CmdSignOut();
      break;
    case enZemoClientAction_ShareFolder:
    case enZemoClientAction_CreatePublicLinkToFile: {
      const char* pszWhat = nAction == enZemoClientAction_ShareFolder
                                ? "enZemoClientAction_ShareFolder"
                                : "enZemoClientAction_CreatePublicLinkToFile";
      if (sUrl.empty()) {
        g_lf.WriteDateLogFmtA("=== %s, no path in parameters passed\n", pszWhat);
        break;
      }
      g_lf.WriteDateLogFmtA("=== %s, path: %s\n", pszWhat, sUrl.c_str());
      if (nAction == enZemoClientAction_ShareFolder) {
        // The sharing dialogs belong to the dashboard's tabs: the dashboard
        // opens with the path waiting.
        ShowDashboard(sUrl);
        break;
      }
      // A public link names the file inside a mounted computer.
      CZemoSharingDlgDelegate delegate;
      CStr sItemUrl, sErr;
      TavTermErr err;
      // The link needs the item's remote URL, not its local path. A path that cannot be matched to
      // a mounted computer ends the action with a log entry and no dialog.
      if (!delegate.LocalPathToRemoteUrl(sUrl.c_str(), sItemUrl, err, sErr)) {
        g_lf.WriteDateLogFmtA(
            "=== %s, cannot recognize Zemo device and folder path for local path: %s error: "
            "%s\n",
            pszWhat, sUrl.c_str(), sErr.GetRawString());
        break;
      }
      ZmCreatePublicLinkGUI(QzConvertDisplayUrlToOfficalA(sItemUrl), 0);
      break;
    }
    case enZemoClientAction_SetupAccount:
    case enZemoClientAction_ReloadServerSettings:
      g_lf.WriteDateLogFmtA("=== relayed action %d\n", nAction);
      if (m_pDashboard != nullptr) ShowDashboard("");
      break;
    default:
      // "/RDP", "/VNC" and unknown actions: nothing.
      break;
  }
}

// --- windows ----------------------------------------------------------------------

void CZemoApp::CreateWindows() {
  if (!m_bWindows) return;
  m_pMiniStatus = new CZmMiniStatus(this);
  m_pDiagnostics = new CZmDiagnosticsWindow;
  m_pForceUnmount = new CZmForceUnmountWindow;
}

void CZemoApp::DestroyWindows() {
  delete m_pMiniStatus;
  m_pMiniStatus = nullptr;
  delete m_pDiagnostics;
  m_pDiagnostics = nullptr;
  delete m_pForceUnmount;
  m_pForceUnmount = nullptr;
}

void CZemoApp::ShowDashboard(const std::string& sSharePath) {
  if (!m_bWindows) return;
  g_lf.WriteDateLogA("CMacZemoApp::ShowDashboard: enter\n");
  // The object can outlive its window. It is then deleted, so that the code below builds a new
  // dashboard instead of showing a window that is gone.
  if (m_pDashboard != nullptr && !m_pDashboard->IsWindow()) DestroyDashboard();
  if (m_pDashboard == nullptr) {
    g_lf.WriteDateLogA("CMacZemoApp::ShowDashboard: create a new window\n");
    m_pDashboard = new CZemoDashboardDlg(this);
    CStr sErr;
    m_pDashboard->Init(sErr);
    // The path is handed over before the window is created, so that the dashboard has it while it
    // opens. An existing window is past that stage and needs `AddShare` to act on the path.
    m_pDashboard->SetPendingSharePath(sSharePath);
    m_pDashboard->CreateAndShow();
    return;
  }
  g_lf.WriteDateLogA("CMacZemoApp::ShowDashboard: switch to existing window\n");
  m_pDashboard->ShowWindow(1);
  if (!sSharePath.empty()) {
    m_pDashboard->SetPendingSharePath(sSharePath);
    m_pDashboard->AddShare();
  }
}

void CZemoApp::DestroyDashboard() {
  if (m_pDashboard == nullptr) return;
  if (m_pDashboard->IsWindow()) m_pDashboard->SaveGuiState();
  CZemoDashboardDlg* p = m_pDashboard;
  // The member is cleared before the teardown, so that code running inside `DestroyWindow` sees no
  // dashboard and a nested call returns at the first test.
  m_pDashboard = nullptr;
  p->DestroyWindow();
  delete p;
}

void CZemoApp::ReopenDashboard(bool bAsync) {
  // The delayed calls below pass through this test again, so a dashboard closed in the meantime is
  // not reopened.
  if (m_pDashboard == nullptr || !m_pDashboard->IsWindow()) return;
  if (bAsync) {
    // A modal dialog has its callers still on the stack. `StopModal` asks it to end, and the half
    // second lets those callers return before the dashboard they may be using is deleted.
    if (CTavUIDialog* pModal = CTavUIDialog::GetModalDialog()) {
      pModal->StopModal();
      QTimer::singleShot(500, this, [this] { ReopenDashboard(false); });
      return;
    }
    // The sign-out may come from the dashboard's own menu: the window goes
    // once that event has returned.
    QTimer::singleShot(0, this, [this] {
      // Tested again, because a modal dialog can open between the request and this callback.
      if (CTavUIDialog* pModal = CTavUIDialog::GetModalDialog()) {
        pModal->StopModal();
        QTimer::singleShot(500, this, [this] { ReopenDashboard(false); });
        return;
      }
      ReopenDashboard(false);
    });
    return;
  }
  g_lf.WriteDateLogA("CMacZemoApp::ReopenDashboard\n");
  DestroyDashboard();  // saves the window's state first
  ShowDashboard("");
}

void CZemoApp::OfferCrashReports() {
  g_lf.WriteDateLogA("Check actual crash logs...\n");
  // True leaves out reports already dealt with, which `ZmRunCrashReportWindow` records by file
  // name.
  const std::vector<std::string> paths = ZmFindCrashReportPaths(m_sProfile, true);
  if (paths.empty()) {
    g_lf.WriteDateLogA("No actual crash logs found.\n");
    return;
  }
  // Offered once the loop runs, so that the start is not held up.
  QTimer::singleShot(0, this, [this, paths] { ZmRunCrashReportWindow(paths, m_sLogs); });
}
