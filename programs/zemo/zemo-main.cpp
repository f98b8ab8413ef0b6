// zemo-main.cpp: `main` of the client program `zemo`.
//
// It answers the elevated install command first ("--create-local-account",
// run as root through pkexec by the install steps), then refuses to run as
// root. A second start of the same user hands its action (a relay action
// name on the command line, "/showdashboard" without one) to the running
// client through the client actions relay and ends with 0; when the
// running client cannot be reached it ends with 1. It
// prepares its profile and log folders, chooses its interface language
// ("lang.opt" of the profile, else the locale's), fills the file-system
// registry and the computer's identity texts, prepares the mount root
// "~/Zemo" (stale volumes unmounted, stray folders moved into "UserData")
// and adds it to the file managers' sidebar, loads the account
// ("ZemoAcct.tic") and the mount and cache options ("Zemo.tix"), and runs
// the server mount review thread, which mounts the computers whose options
// say "AlwaysMounted". It runs on a Qt event loop: with a display
// (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set) a QApplication with the
// tray icon, its menu and the windows (the dashboard opens at start unless
// the client started at login with start minimized on, and always where
// the desktop has no tray); without one a QCoreApplication with the same
// timer, computers and relay. Before the application object starts, the
// account setup wizard opens when there is no account or no zemo-server
// service (`ZmAccountSetupAtLaunch`: only where a person sees it, so not on
// the offscreen platform unless ZEMO_LAUNCH_SETUP=1; ZEMO_LAUNCH_SETUP=0
// never). A fatal signal leaves a crash report in the
// profile, offered at the next start. SIGTERM or SIGINT (or "Quit Zemo")
// unmounts every server, each volume's data sent first, and ends the
// program with 0; the signals end a modal window's loop too, and during
// the launch's wizard the program ends there.
//
// The environment may name a private mediator and the authorities that
// sign its certificates ("ZEMO_MEDIATOR", "ZEMO_EXTRA_ROOT_CA", as for the
// daemon: qztp/qztp-product.h).
//
// Exit codes: 0 a normal stop; 1 refused (root, second instance), a
// folder that cannot be made or a language that cannot be loaded; 2 a bad
// command line or mediator setting.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <memory>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "backends/local/local-fs-registry.h"
#include "backends/webdav/dav-registry.h"
#include "backends/pcloud/pcloud-registry.h"
#include "backends/sftp/sftp-registry.h"
#include "backends/smbshare/smbshare-registry.h"
#include "backends/zip/zip-fs-registry.h"
#include "filesys/qz-account-info.h"
#include "filesys/qz-async-task-shell.h"
#include "accountui/setup/qz-connect-setup-dlg.h"
#include "mounter/mounter-driver.h"
#include "mounter/mounter-progress.h"
#include "mounter/zm-mounted-servers.h"
#include "platform/zm-client-actions.h"
#include "platform/zm-computer-ids.h"
#include "platform/zm-localize.h"
#include "platform/zm-open-file.h"
#include "platform/zm-sidebar.h"
#include "portable/files/tav-folder-make.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/zm-client-options.h"
#include "programs/zemo/dialogs/zm-ask-otp.h"
#include "programs/zemo/dialogs/zm-host-key-dlg.h"
#include "programs/zemo/first-run/zm-install-dialogs.h"
#include "programs/zemo/shell/zm-folder-manager.h"
#include "programs/zemo/shell/zm-app.h"
#include "programs/zemo/shell/zm-crash-report.h"
#include "programs/zemo/shell/zm-install.h"
#include "programs/zemo/shell/zm-preferences.h"
#include "programs/zemo/setup/zm-account-setup.h"
#include "programs/zemo/zm-client.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

bool MakeFolder(const CStr& sPath) {
  TavTermErr err;
  CStr sErr;
  if (QzCreateFolderPath(sPath, 0x800001c0, err, sErr) || err == TavTErr_AlreadyExists) return true;
  fprintf(stderr, "zemo: cannot make %s: %s\n", sPath.GetRawString(), sErr.GetRawString());
  return false;
}

void LoadAccountAndOptions(const CStr& sProfile) {
  TavTermErr err;
  CStr sErr;
  QzAccountInfo acct;
  if (ZmGetCheckAccount(sProfile + "/ZemoAcct.tic", acct, err, sErr)) {
    g_QzAcct_conn = acct;
    g_lf.WriteDateLogFmtA("Account: %s\n", acct.StrShortA().GetRawString());
  } else {
    // Without an account nothing is listed: the client waits for a sign-in.
    g_lf.WriteDateLogFmtA("No account: %s\n", sErr.GetRawString());
    fprintf(stderr, "zemo: no account: %s\n", sErr.GetRawString());
  }
  if (!ZmLoadClientOptions(sProfile + "/Zemo.tix", err, sErr)) {
    g_lf.WriteDateLogFmtA("Options: %s\n", sErr.GetRawString());
    fprintf(stderr, "zemo: %s (the defaults are used)\n", sErr.GetRawString());
  }
}

bool ProfileFolder(CStr& sFolder, TavTermErr&, CStr&) {
  sFolder = ZmClientProfileFolder();
  return true;
}

// The mount root in the file managers' sidebar, under the product's name;
// an item already there is not added again, and a failure only means no
// bookmark.
void AddMountRootToSidebar() {
  CStr sRoot, sErr;
  TavTermErr err;
  if (ZmGetMountFolderRoot(sRoot, err, sErr)) MacAddItemToPlaces(sRoot, "Zemo", sErr);
}

bool HaveDisplay() {
  for (const char* p : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = getenv(p);
    if (v != nullptr && *v != 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The elevated install command ends the process here.
  ZmElevatedInstall(argc, argv);
  int nAction = enZemoClientAction_Unknown;
  std::string sCaller, sCallerPid;
  ZmParseArgumentsForAction(argc, argv, nAction, sCaller, sCallerPid);
  bool bLoginItem = false;
  for (int i = 1; i < argc && nAction == enZemoClientAction_Unknown; i++) {
    if (strcmp(argv[i], "--login-item") == 0) {
      bLoginItem = true;
    } else {
      fprintf(stderr, "usage: zemo [--login-item | <action> [<caller> <caller pid>]]\n");
      return strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  if (geteuid() == 0) {
    fprintf(stderr, "Zemo cannot run under root\n");
    return 1;
  }
  setlocale(LC_CTYPE, "C.UTF-8");
  {
    TavTermErr err;
    CStr sErr;
    bool bMediatorSet = false;
    if (!QzConfigureMediatorFromEnv(bMediatorSet, err, sErr)) {
      fprintf(stderr, "zemo: %s\n", sErr.GetRawString());
      return 2;
    }
  }
  const CStr sProfile = ZmClientProfileFolder(), sLogs = ZmClientLogFolder();
  if (!MakeFolder(sProfile) || !MakeFolder(sLogs)) return 1;
  TavTermErr err;
  CStr sErr;
  if (!ZmTakeInstanceLock(sProfile, err, sErr)) {
    // One client per user: the running one takes this start's action.
    std::string sName = "/showdashboard";
    for (const auto& kv : ZmClientActionsDescr()) {
      if (kv.second == nAction) sName = kv.first;
    }
    TavTermErr errRelay;
    CStr sRelay;
    if (ZmSendClientAction(sName, {}, errRelay, sRelay)) {
      printf("Zemo is running: %s handed to it\n", sName.c_str());
      return 0;
    }
    fprintf(stderr, "%s (%s)\n", sErr.GetRawString(), sRelay.GetRawString());
    return 1;
  }
  {
    TavTermErr errCrash;
    CStr sCrash;
    if (!ZmInstallCrashHandler(sProfile.GetRawString(), errCrash, sCrash))
      fprintf(stderr, "zemo: %s\n", sCrash.GetRawString());
  }
  PreferencesManager::sharedInstance(sProfile.GetRawString());
  g_lf.m_pLogFile->SetLogPrefix("zemo");
  g_lf.m_pLogFile->SetLogFolder(sLogs, true);
  g_lf.WriteDateLogFmtA("----- Zemo Client ver %s STARTED -----\n", kZmClientVersion);
  g_lf.WriteDateLogA("Params=\n");
  for (int i = 0; i < argc; i++) g_lf.WriteDateLogFmtA("\t%s\n", argv[i]);
  g_lf.WriteDateLogFmtA("=== Zemo: profile %s ===\n", sProfile.GetRawString());
  // The volumes' lines go to the log: nobody may read our standard error,
  // and a full pipe there would stall every mount.
  MacZemoProgress::writeToLogFile(true);
  // The interface language ("lang.opt", else the locale's), before any
  // other thread reads the string table.
  QzSetProfileFolderFunc(&ProfileFolder);
  if (!QzInitLocalization("", "", false, false, err, sErr)) {
    fprintf(stderr, "QzInitLocalization error %s\n", sErr.GetRawString());
    return 1;
  }
  // Files fetched by the file tasks open with the desktop's own program.
  QzSetOpenFileInShellHook(&ZmOpenFileInShell);
  if (!QzLocalFileSysInit(sProfile, nullptr, kQzDavFileSysMakers, kQzDavFileSysMakerCount, err,
                          sErr))
    g_lf.WriteDateLogFmtA("Cannot Init File Systems: %s\n", sErr.GetRawString());
  if (!QzZipFileSysInit(err, sErr))
    g_lf.WriteDateLogFmtA("Cannot Init Zip FS: %s\n", sErr.GetRawString());
  if (!QzSftpFileSysInit(err, sErr))
    g_lf.WriteDateLogFmtA("Cannot Init SFTP FS: %s\n", sErr.GetRawString());
  if (!QzPCloudFileSysInit(err, sErr))
    g_lf.WriteDateLogFmtA("Cannot Init pCloud FS: %s\n", sErr.GetRawString());
  if (!QzSmbShareFileSysInit(err, sErr))
    g_lf.WriteDateLogFmtA("Cannot Init SMB FS: %s\n", sErr.GetRawString());
  // Who and where: the mediator's requests carry them.
  ZmSetUpPortableInstall();
  TavGetOsComputerIds();
  QzSetupZemoProduct(g_zemoProduct);
  QzSetupQuorvaneProduct(g_qzProduct);
  // A mediator that wants a one-time password asks through the page.
  ZmInstallOtpDialog();
  QzConnectSetupDlg::SetOtpPrompt([](long nParent, const CStr& sPrompt, CStr& sCode) {
    return ZmAskOtpCode(nParent, sPrompt, true, sCode);
  });
  ZmInstallHostKeyDialog();
  {
    // What an earlier run left in the user folder goes before the mounter
    // tidies it (which would keep such files in "UserData").
    TavTermErr fmErr;
    CStr sFmErr;
    if (!ZemoFolderManager::RemoveZemoManagedItemsFromUserZemoFolder(fmErr, sFmErr))
      g_lf.WriteDateLogFmtA("Zemo folder: %s\n", sFmErr.GetRawString());
  }
  ZemoInitMounter(&g_callback, err, sErr);
  // The kernel channel: the status icons show the mount states only when
  // FUSE can be opened.
  g_bMounterInitialized = access("/dev/fuse", R_OK | W_OK) == 0;
  AddMountRootToSidebar();
  LoadAccountAndOptions(sProfile);

  // The signals are read from a signalfd on the event loop; every thread
  // inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  const int fdSignals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  const bool bWindows = HaveDisplay();
  std::unique_ptr<QCoreApplication> pQt;
  if (bWindows) {
    pQt = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setQuitOnLastWindowClosed(false);
  } else {
    pQt = std::make_unique<QCoreApplication>(argc, argv);
  }
  int nSig = 0;
  QSocketNotifier sigNotifier(fdSignals, QSocketNotifier::Read);
  QObject::connect(&sigNotifier, &QSocketNotifier::activated, [&] {
    signalfd_siginfo si{};
    if (read(fdSignals, &si, sizeof si) == sizeof si) nSig = static_cast<int>(si.ssi_signo);
    // Every running loop ends, also a modal window's (a window may not
    // refuse it as it may refuse a quit).
    QCoreApplication::exit(0);
  });
  // The installed client's first start: the first-run window (its result
  // 6 goes on, any other ends the client).
  ZmFirstRunSteps firstRun;
  if (bWindows && ZmFirstRunNeeded(sProfile.GetRawString()) &&
      ZmRunFirstRun(sProfile.GetRawString(), firstRun) != 6)
    return 0;
  {
    // The account and the local server's set-up when either is missing
    // (no account, or no zemo-server service): the wizard explains and
    // sets up; a cancelled or failed setup only goes to the log.
    TavTermErr errSetup = TavTErr_None;
    CStr sSetup;
    bool bAsked = false;
    if (!ZmAccountSetupAtLaunch(bWindows, g_pZmCopyCallbacks, bAsked, errSetup, sSetup))
      g_lf.WriteDateLogFmtA("applicationDidFinishLaunching: Setting up Zemo Account, error %s\n",
                            sSetup.GetRawString());
  }
  if (nSig != 0) {
    // SIGTERM or SIGINT while the wizard was open ended its window: the
    // client ends here (nothing is mounted yet).
    g_lf.WriteDateLogFmtA("=== Zemo: signal %d during the set-up ===\n", nSig);
    printf("Zemo stopped\n");
    fflush(stdout);
    return 0;
  }
  CZemoApp app(sProfile.GetRawString(), sLogs.GetRawString(), bWindows);
  std::string sInitErr;
  if (!app.Init(sInitErr)) fprintf(stderr, "zemo: %s\n", sInitErr.c_str());
  app.StartComputers();
  {
    // The user folder and its link to the dashboard.
    TavTermErr fmErr;
    CStr sFmErr;
    if (!ZemoFolderManager::CreateRequiredFolders(fmErr, sFmErr) ||
        !ZemoFolderManager::ShowDashboardLinkCreate(true, fmErr, sFmErr))
      g_lf.WriteDateLogFmtA("Zemo folder: %s\n", sFmErr.GetRawString());
  }
  if (nAction != enZemoClientAction_Unknown) app.PerformActionOnClient(nAction, {});
  const ZemoShellOptions shell = ZmClientOptions().m_shell;
  const bool bStartMinimized = bLoginItem && shell.m_bStartWithOS && shell.m_bStartMinimized;
  if (bWindows && (!bStartMinimized || !app.TrayAvailable())) app.ShowDashboard("");
  printf("Zemo started: profile %s%s\n", sProfile.GetRawString(),
         bWindows ? (app.TrayAvailable() ? " (tray)" : " (windows, no tray)") : "");
  fflush(stdout);
  QCoreApplication::exec();
  g_lf.WriteDateLogFmtA("=== Zemo: signal %d: unmounting ===\n", nSig);
  app.ShutDown();
  {
    TavTermErr fmErr;
    CStr sFmErr;
    if (!ZemoFolderManager::ShowDashboardLinkCreate(false, fmErr, sFmErr))
      g_lf.WriteDateLogFmtA("Zemo folder: %s\n", sFmErr.GetRawString());
  }
  g_bZmShuttingDown = true;
  ZemoUnmountAllServers();
  {
    QzCritSecLock lock(g_ListedServersCS, "main");
    g_ListedServers.clear();
  }
  g_lf.WriteDateLogA("----- Zemo Client has finished -----\n");
  printf("Zemo stopped\n");
  fflush(stdout);
  return 0;
}
