// zemo-main.cpp: `main` of the client program `zemo` (no windows yet).
//
// It refuses to run as root and as a second instance of the same user,
// prepares its profile and log folders, chooses its interface language
// ("lang.opt" of the profile, else the locale's), fills the file-system
// registry and the computer's identity texts, prepares the mount root
// "~/Zemo" (stale volumes unmounted, stray folders moved into "UserData")
// and adds it to the file managers' sidebar, loads the account
// ("ZemoAcct.tic") and the mount and cache options ("Zemo.tix"), and runs
// the server mount review thread, which mounts the computers whose options
// say "AlwaysMounted". SIGTERM or SIGINT unmounts every server, each
// volume's data sent first, and ends the program with 0.
//
// The environment may name a private mediator and the authorities that
// sign its certificates ("ZEMO_MEDIATOR", "ZEMO_EXTRA_ROOT_CA", as for the
// daemon: qztp/qztp-product.h).
//
// Exit codes: 0 a normal stop; 1 refused (root, second instance), a
// folder that cannot be made or a language that cannot be loaded; 2 a bad
// command line or mediator setting.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "backends/local/local-fs-registry.h"
#include "backends/webdav/dav-registry.h"
#include "backends/pcloud/pcloud-registry.h"
#include "backends/sftp/sftp-registry.h"
#include "backends/zip/zip-fs-registry.h"
#include "filesys/qz-account-info.h"
#include "filesys/qz-async-task-shell.h"
#include "mounter/mounter-driver.h"
#include "mounter/mounter-progress.h"
#include "mounter/zm-mounted-servers.h"
#include "platform/zm-computer-ids.h"
#include "platform/zm-localize.h"
#include "platform/zm-open-file.h"
#include "platform/zm-sidebar.h"
#include "portable/files/tav-folder-make.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/zm-client-options.h"
#include "programs/zemo/dialogs/zm-ask-otp.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    fprintf(stderr, "usage: zemo\n");
    return strcmp(argv[1], "--help") == 0 ? 0 : 2;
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
    fprintf(stderr, "%s\n", sErr.GetRawString());
    return 1;
  }
  g_lf.m_pLogFile->SetLogPrefix("zemo");
  g_lf.m_pLogFile->SetLogFolder(sLogs, true);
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
  // Who and where: the mediator's requests carry them.
  ZmSetUpPortableInstall();
  TavGetOsComputerIds();
  QzSetupZemoProduct(g_zemoProduct);
  QzSetupQuorvaneProduct(g_qzProduct);
  // A mediator that wants a one-time password asks through the page.
  ZmInstallOtpDialog();
  ZemoInitMounter(&g_callback, err, sErr);
  AddMountRootToSidebar();
  LoadAccountAndOptions(sProfile);

  // The signals are taken by sigwait below; every thread inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ServerMountReviewThread review;
  review.Start();
  printf("Zemo started: profile %s\n", sProfile.GetRawString());
  fflush(stdout);
  int nSig = 0;
  sigwait(&set, &nSig);
  g_lf.WriteDateLogFmtA("=== Zemo: signal %d: unmounting ===\n", nSig);
  review.Stop();
  g_bZmShuttingDown = true;
  ZemoUnmountAllServers();
  {
    QzCritSecLock lock(g_ListedServersCS, "main");
    g_ListedServers.clear();
  }
  printf("Zemo stopped\n");
  fflush(stdout);
  return 0;
}
