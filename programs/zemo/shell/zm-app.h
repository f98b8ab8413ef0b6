// zm-app.h: `CZemoApp`, the client's application object on the Qt event
// loop: the application timer, the computers (the server mount review
// thread), sleep and wake, the actions relayed by other programs, the tray
// icon with its menu, and the client's windows (the dashboard, the mini
// status, diagnostics and unresponsive mounts windows, alerts).
//
// The timer runs every 1000 ms; started below 1000 ms it ticks once at
// that interval and then every 1000 ms again; after a wake it runs every
// 5000 ms. Sleep and wake come from logind's "PrepareForSleep"
// (TavSysCBManager, platform/zm-mount-watch.h) on its event thread and are
// handed to the GUI thread; `SystemWillSleep` and `SystemDidWake` are the
// seam through which tests send them.
//
// Without windows (no display) the object runs the same timer, computers
// and relay on a QCoreApplication; every window operation is then a no-op.
//
// Thread-safety: the GUI thread, except the two power entries, which may
// be called from any thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/zm-client-actions.h"
#include "platform/zm-mount-watch.h"

class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class ServerMountReviewThread;
class CZemoDashboardDlg;
class CZmMiniStatus;
class CZmDiagnosticsWindow;
class CZmForceUnmountWindow;
class CZemoAppTickState;
class CBackgroundCleanerThread;

class CZemoApp : public QObject, public TavSysCBManagerDelegate {
 public:
  // `bWindows`: a QApplication runs (tray, windows, alerts).
  CZemoApp(const std::string& sProfile, const std::string& sLogs, bool bWindows);
  ~CZemoApp() override;

  // Listens for relayed actions (taking the one waiting in the profile),
  // makes the auxiliary windows and the tray icon, starts the power
  // notices and the timer at 1000 ms. False when the relay cannot listen
  // (the client still runs; the reason in `sErr`).
  bool Init(std::string& sErr);
  // Stops the timer and the computers; ends the relay.
  void ShutDown();

  // Timer.
  void StartTimer(unsigned nMs);
  void StopTimer();
  unsigned TimerIntervalMs() const { return m_nIntervalMs; }
  bool AcceleratedTimer() const { return m_bAccelerated; }
  bool TimerRunning() const;
  int Ticks() const { return m_nTicks; }
  // One tick's work (the timer calls it; tests may too). A tick begun
  // while another runs (a modal dialog inside it) returns at once.
  void OnRepeatingTimer();
  CBackgroundCleanerThread* Cleaner() const { return m_pCleaner.get(); }

  // Computers.
  bool StartComputers();
  void StopComputers(const char* pszReason);

  // Power (any thread): handed to the GUI thread.
  void SystemWillSleep() override;
  void SystemDidWake() override;
  bool SysShouldIdleSleep() override;
  void OnSleepCommon();
  void OnWakeupCommon();

  // Relayed actions and menu commands.
  void PerformActionOnClient(int nAction, const ZmClientActionParams& params);
  // Runs the command ("CmdShowDashboard", ...); false for an unknown one.
  bool ProcessHtmlEvent(const QString& sCommand);
  void CmdShowDashboard();
  void CmdUpdateComputers();
  void CmdShowDiagnostics();
  void CmdSignOut();
  void CmdContactSupport();
  void CmdAbout();
  void CmdQuit();
  bool IsSignedIn() const;

  // The tray's menu (also when no tray shows it), rebuilt by
  // `RefillStatusMenu` from the account's state.
  QMenu* StatusMenu() const { return m_pMenu.get(); }
  void RefillStatusMenu();
  QSystemTrayIcon* Tray() const { return m_pTray; }
  bool TrayAvailable() const { return m_bTray; }

  // Windows (null without windows).
  CZemoDashboardDlg* Dashboard() const { return m_pDashboard; }
  // The menu of the dashboard's menu button: the status menu's entries
  // with "Refresh" in place of "Show Dashboard".
  QMenu* DashboardMenu();
  void ShowDashboard(const std::string& sSharePath);
  void DestroyDashboard();
  CZmDiagnosticsWindow* Diagnostics() const { return m_pDiagnostics; }
  CZmMiniStatus* MiniStatus() const { return m_pMiniStatus; }
  CZmForceUnmountWindow* ForceUnmount() const { return m_pForceUnmount; }

  // User notifications (the mini status window): at most 4 in a window
  // of 60 seconds; `nNow` in seconds (a seam for the tests).
  bool ShouldShowNotification(int64_t nNow);
  // Shown unless the options say "DoNotShowNotification"; false when
  // dropped.
  bool ShowNotification(const std::string& sText);

  // The last relayed action (for the log and the tests' output line).
  int LastAction() const { return m_nLastAction; }
  const std::string& Profile() const { return m_sProfile; }

 private:
  void CreateWindows();
  void DestroyWindows();
  void ComposeMenu(QMenu* pMenu, bool bStatus);
  void OfferCrashReports();

  std::string m_sProfile, m_sLogs;
  bool m_bWindows;
  bool m_bTray = false;
  QTimer* m_pTimer = nullptr;
  unsigned m_nIntervalMs = 1000;
  bool m_bAccelerated = false;
  int m_nTicks = 0;
  std::atomic<bool> m_bSleeping{false};
  std::unique_ptr<ServerMountReviewThread> m_pReview;
  std::unique_ptr<CZemoAppTickState> m_pTickState;
  std::unique_ptr<CBackgroundCleanerThread> m_pCleaner;
  std::unique_ptr<ZmClientActionsReceiver> m_pRelay;
  QSocketNotifier* m_pRelayNotifier = nullptr;
  std::unique_ptr<QMenu> m_pMenu;
  QSystemTrayIcon* m_pTray = nullptr;
  CZemoDashboardDlg* m_pDashboard = nullptr;
  std::unique_ptr<QMenu> m_pDashboardMenu;
  CZmMiniStatus* m_pMiniStatus = nullptr;
  CZmDiagnosticsWindow* m_pDiagnostics = nullptr;
  CZmForceUnmountWindow* m_pForceUnmount = nullptr;
  std::unique_ptr<TavSysCBManager> m_pPower;
  int m_nLastAction = enZemoClientAction_Unknown;
  int64_t m_nNotificationTimestamp = -1;
  int m_nCountSinceTimestamp = 0;
};
