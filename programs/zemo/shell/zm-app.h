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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mounter/zm-mount-point-state.h"
#include "platform/zm-client-actions.h"
#include "platform/zm-mount-watch.h"
#include "programs/zemo/options/zm-options-tabs.h"

class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class ServerMountReviewThread;
class SystemSettingsChanged;
class CZemoDashboardDlg;
class CZmMiniStatus;
class CZmDiagnosticsWindow;
class CZmForceUnmountWindow;
class CZemoAppTickState;
class CBackgroundCleanerThread;
class CQzAboutDlg;
class CTavUIHtmlMenu;
class CTavUIImage;
class ITavUIHtmlContainer;
class ZemoMountPoint;

// The mounter's kernel channel is usable (set by `main` once the mounter
// is prepared).
extern std::atomic<bool> g_bMounterInitialized;

// The icon of a mount status: "unmounted.svg" (Online), "mounting.svg",
// "mounted.svg", else "pc_off.svg"; "pc_off.svg" for every status while
// the mounter is not initialized; "_dark.svg" in place of ".svg" in the
// dark theme.
TAV::CStringT<char> ZmMountStatusToIconName(int32_t nStatus);

class CZemoApp : public QObject, public TavSysCBManagerDelegate, public IZemoOptionsHost {
 public:
  using CStr = TAV::CStringT<char>;

  // What the windows last saw of one mount point (`UpdateAllMountPointGUI`).
  struct MountPointGuiInfo {
    MountPointGuiInfo() = default;
    MountPointGuiInfo(const ZemoMountPointState& st, bool bOpenWhenMounted, bool bOpenFolder,
                      const CStr& sFolder, int nCountdown)
        : m_mpState(st),
          m_bOpenWhenMounted(bOpenWhenMounted),
          m_bOpenFolder(bOpenFolder),
          m_sFolderToOpen(sFolder),
          m_nOpenCountdown(nCountdown) {}
    ZemoMountPointState m_mpState;
    bool m_bOpenWhenMounted = false;
    bool m_bOpenFolder = false;
    CStr m_sFolderToOpen;
    int m_nOpenCountdown = 0;
    // The message of the newest I/O error when the state was taken (the
    // copies carry the list, this keeps the comparison cheap).
    CStr m_sNewestIoError;
    int64_t m_nIoErrorMark = 0;
  };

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
  // The server mount-review thread runs (started by `StartComputers`, with
  // or without an account; stopped by `StopComputers` and the sign-out).
  bool ReviewRunning() const { return m_pReview != nullptr; }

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
  virtual void CmdShowDashboard();
  void CmdUpdateComputers();
  void CmdLaunchExplorer();
  virtual void CmdAccountSetup();
  virtual void CmdChangeAccount();
  void CmdManageAccount();
  void CmdProgramOptions();
  void CmdShowDiagnostics();
  // The support request over the dashboard (`ZemoSendSupportTicket`).
  void CmdContactSupport();
  // The About window over the dashboard: "Zemo", its version and
  // `GetVersionDetails`.
  void CmdAbout();
  virtual CStr GetVersionDetails();
  // Quits when `CanQuit`: with something mounted only on the user's Yes.
  void CmdQuit();
  bool CanQuit();
  bool CmdEnableFileServing(const CStr& sPath);
  // Signed in: the account has an e-mail and the last review passed.
  bool IsSignedIn() const;

  // On-demand mounting by URL (refusals are logged only).
  void CmdMount(const CStr& sUrl, bool bOpen);
  void CmdMountAndOpenFolder(const CStr& sUrl, const CStr& sFolder);
  void CmdUnmount(const CStr& sUrl);

  // Unmount all, the one-time password, sign-out.
  void UnmountAndRemoveAllWithProgress();
  static bool UnmountAndRemoveAllFunc(ITavUIHtmlContainer* pContent, void* pData, TavTermErr& err,
                                      CStr& sErr);
  // The worker's one-second waits (tests step them; null: the real sleep).
  using SleepFn = void (*)(int nMs);
  static void SetSleep(SleepFn pfn);
  // `eProduct`: 1 this product, 0 the sibling.
  void CmdEnterOtp(int eProduct);
  bool EnterOtpForProduct(int eProduct);
  void CmdSignOut();
  void SignOut();
  // Whether some mount point is Mounting, UnMounting or Mounted.
  bool HaveSomeMounted() const;

  // Starts the explorer ("zemo-explorer" next to the client, else on
  // PATH) with no argument or the one given ("/conn=..."); failure: kind
  // 6 and the reason.
  static bool LaunchZemoExplorerWithParam(const CStr& sParam, TavTermErr& err, CStr& sErr);
  // The ids of the programs started (the explorer, the file browser) that
  // have not been reaped yet; the tick reaps the ended ones.
  static std::vector<int> StartedPrograms();
  // The desktop's file browser on a folder (`xdg-open`; tests set their
  // own opener).
  static bool ShowLocalFolderInSystemFileBrowser(const CStr& sPath, TavTermErr& err, CStr& sErr);
  static bool ShowMountedDriveInSystemFileBrowser(ZemoMountPoint& mp, TavTermErr& err, CStr& sErr);
  static bool ShowRemoteFolderInSystemFileBrowser(const CStr& sUrl, const CStr& sFolder,
                                                  TavTermErr& err, CStr& sErr);
  using FolderOpenerFn = std::function<bool(const CStr& sPath, CStr& sErr)>;
  static void SetFolderOpener(FolderOpenerFn fn);

  // The message boxes of the commands (`ZmMsgBoxSimple` styles and
  // answers); tests answer through `SetMsgBoxHook`.
  using MsgBoxFn = std::function<int(const std::string& sText, unsigned nStyle)>;
  void SetMsgBoxHook(MsgBoxFn fn) { m_fnMsgBox = std::move(fn); }
  int MsgBox(const std::string& sText, unsigned nStyle);
  // The one-time-password question of `EnterOtpForProduct` (default: the
  // mediator asked through the protocol file system, whose prompt is the
  // client's page).
  using EnterOtpFn = std::function<bool(int eProduct, TavTermErr& err, CStr& sErr)>;
  void SetEnterOtpHook(EnterOtpFn fn) { m_fnEnterOtp = std::move(fn); }
  // Runs the filled About window in place of its modal run (tests).
  using AboutFn = std::function<void(CQzAboutDlg& dlg)>;
  void SetAboutHook(AboutFn fn) { m_fnAbout = std::move(fn); }
  // What "Program Options" runs (default: `ZmRunProgramOptions`).
  using RunOptionsFn = std::function<int(CZemoApp& app)>;
  void SetRunOptionsHook(RunOptionsFn fn) { m_fnRunOptions = std::move(fn); }

  // The markup of the menu (`ComposeMenu`).
  static CStr MenuMarkup();
  // A new image of the named icon at 16 points, owned by the caller (null
  // for an empty name).
  static CTavUIImage* GetMenuIcon(const CStr& sName);

  // The tray's menu (also when no tray shows it), rebuilt by
  // `RefillStatusMenu` from the account's state.
  QMenu* StatusMenu() const { return m_pMenu.get(); }
  void RefillStatusMenu();
  // Builds the markup menu and fills `pMenu` from it (`bStatus`: the
  // status menu; else the dashboard's). False with the loader's reason.
  bool ComposeMenu(bool bStatus, QMenu* pMenu, CStr& sErr);

  // The once-a-tick refresh of the windows: the mini status's state, the
  // mount points, the mini status and the unresponsive mount points.
  void UpdateGUI();
  void UpdateMiniStatusStateForProduct(int eProduct);
  void UpdateAllMountPointGUI();
  bool UpdateMountPointGUI(const CStr& sUrl, ZemoMountPoint& mp, const MountPointGuiInfo& before,
                           MountPointGuiInfo& now);
  const std::map<std::string, MountPointGuiInfo>& MountPointGui() const { return m_mpGui; }

  // IZemoOptionsHost.
  ZemoClientOptions& Options() override { return m_options; }
  bool IsSharingOff() override;
  bool IsMounterInitialized() override { return g_bMounterInitialized.load(); }
  bool IsSomethingMounted() override { return HaveSomeMounted(); }
  void UnmountAll() override { UnmountAndRemoveAllWithProgress(); }
  void AccelerateServerReview() override;
  void AccelerateLogCleanUp() override;
  CStr GetCachePath() override;
  bool SetCachePath(const CStr& sPath) override;
  bool CleanCache(uint64_t& nFiles, uint64_t& nBytes, TavTermErr& err, CStr& sErr) override;
  // The local server's set-up wizard in the mode (1 the server, 2 the
  // served folders).
  bool RunServerSetup(int nMode, QWidget* pParent, TavTermErr& err, CStr& sErr) override;
  QSystemTrayIcon* Tray() const { return m_pTray; }
  bool TrayAvailable() const { return m_bTray; }

  // Windows (null without windows).
  CZemoDashboardDlg* Dashboard() const { return m_pDashboard; }
  // The menu of the dashboard's menu button: the status menu's entries
  // with "Refresh" in place of "Show Dashboard".
  QMenu* DashboardMenu();
  void ShowDashboard(const std::string& sSharePath);
  void DestroyDashboard();
  // Rebuilds a shown dashboard window (after a change of account). With
  // `bAsync` a modal window running is ended first and the rebuild waits
  // half a second; without one the rebuild waits for the event loop, so
  // that the dashboard is never destroyed inside one of its own events.
  void ReopenDashboard(bool bAsync);
  CZmDiagnosticsWindow* Diagnostics() const { return m_pDiagnostics; }
  CZmMiniStatus* MiniStatus() const { return m_pMiniStatus; }
  CZmForceUnmountWindow* ForceUnmount() const { return m_pForceUnmount; }

  // User notifications (the mini status window): at most 4 in a window
  // of 60 seconds; `nNow` in seconds (a seam for the tests).
  bool ShouldShowNotification(int64_t nNow);
  // Shown unless the options say "DoNotShowNotification"; false when
  // dropped.
  bool ShowNotification(const std::string& sText);

  // A change of the network (an interface changed, on the watcher's
  // thread, or a test): the computers are updated once, `m_nNetworkDelayMs`
  // (5 seconds) after the last change of a burst.
  void SystemSettingsChanged();
  void SetNetworkDelayForTest(unsigned nMs) { m_nNetworkDelayMs = nMs; }
  int NetworkUpdates() const { return m_nNetworkUpdates; }

  // The last relayed action (for the log and the tests' output line).
  int LastAction() const { return m_nLastAction; }
  const std::string& Profile() const { return m_sProfile; }

 private:
  void CreateWindows();
  void DestroyWindows();
  void OfferCrashReports();
  long MainWindowHandle() const;
  void ReapChildren();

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
  std::unique_ptr<::SystemSettingsChanged> m_pNetworkWatch;
  QTimer* m_pNetworkTimer = nullptr;
  unsigned m_nNetworkDelayMs = 5000;
  int m_nNetworkUpdates = 0;
  int m_nLastAction = enZemoClientAction_Unknown;
  int64_t m_nNotificationTimestamp = -1;
  int m_nCountSinceTimestamp = 0;
  std::map<std::string, MountPointGuiInfo> m_mpGui;  // by mount point URL
  ZemoClientOptions m_options;                       // what the options dialog edits
  MsgBoxFn m_fnMsgBox;
  EnterOtpFn m_fnEnterOtp;
  RunOptionsFn m_fnRunOptions;
  AboutFn m_fnAbout;
};
