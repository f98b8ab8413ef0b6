// zemo-explorer-main.cpp: `zemo-explorer`, the two-pane file explorer.
//
//   zemo-explorer [/conn=<folder coordinates or a path or URL>]
//                 [/secret-fd=<descriptor> | /secret-file=<path>]
//
// It opens on the folder of "/conn=" (the local file systems' accounts
// without one); a connection handed on a descriptor or file with its
// secrets replaces it (explorer-shell.h) and prints "Zemo Explorer ready: <URL>" once its window is
// up; SIGTERM and SIGINT close it once its operations are stopped (the
// frame polls the flag once a second).
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QStyleFactory>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/zm-localize.h"
#include "portable/files/tav-folder-make.h"
#include "portable/files/tav-process.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo-explorer/explorer-shell.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "qztp/zemo-account-manager.h"
#include "ui/qt/tav-ui-main-queue.h"

using CStr = TAV::CStringT<char>;

namespace {

std::atomic<bool> g_bShutDown{false};

void OnSignal(int) { g_bShutDown = true; }
bool MustShutDown() { return g_bShutDown; }

CStr ProfileFolder() {
  const char* pszConfig = getenv("XDG_CONFIG_HOME");
  CStr s;
  if (pszConfig != nullptr && *pszConfig == '/') {
    s = pszConfig;
  } else {
    const char* pszHome = getenv("HOME");
    s = CStr(pszHome != nullptr ? pszHome : "/tmp") + "/.config";
  }
  return s + "/Zemo";
}

// The client beside this program ("zemo" on the PATH when none is).
std::string ClientExe() {
  char sz[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
  if (n <= 0) return "";
  std::string s(sz, static_cast<size_t>(n));
  s = s.substr(0, s.rfind('/') + 1) + "zemo";
  return access(s.c_str(), X_OK) == 0 ? s : "";
}

bool ProfileFunc(CStr& sFolder, TavTermErr&, CStr&) {
  sFolder = ProfileFolder();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setlocale(LC_CTYPE, "C.UTF-8");
  CStr sTrace;
  QzProcessTracerFile(CStr(), kZmExplorerTraceFile, false, sTrace);
  const CStr sProfile = ProfileFolder();
  TavTermErr err;
  CStr sErr;
  if (!QzCreateFolderPath(sProfile + "/logs", 0700, err, sErr)) {
    fprintf(stderr, "zemo-explorer: cannot make the profile folder %s: %s\n",
            sProfile.GetRawString(), sErr.GetRawString());
    return -2;
  }
  g_lf.m_pLogFile->SetLogPrefix("zemo-explorer");
  g_lf.m_pLogFile->SetLogFolder(sProfile + "/logs", true);
  g_lf.WriteDateLogFmtA("----- %s ver %s STARTED -----\n", kZmExplorerTitle, kZmExplorerVersion);
  QzSetProfileFolderFunc(&ProfileFunc);
  if (!QzInitLocalization("", "", false, false, err, sErr)) {
    fprintf(stderr, "QzInitLocalization error %s\n", sErr.GetRawString());
    return -10;
  }
  if (!ZmExplorerInitFileSystems(sProfile, err, sErr))
    g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());

  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setApplicationName(kZmExplorerTitle);
  QApplication::setQuitOnLastWindowClosed(true);
  TavUIInstallMainQueueTimer();
  signal(SIGTERM, &OnSignal);
  signal(SIGINT, &OnSignal);

  QzFolderConnOptsFileList location;
  bool bStart = ZmExplorerParseConnArgs(argc, argv, location);
  bool bHanded = false;
  if (!ZmExplorerReadHandedLocation(argc, argv, location, bHanded, err, sErr)) {
    g_lf.WriteDateLogFmtA("The handed connection: %s\n", sErr.GetRawString());
    fprintf(stderr, "zemo-explorer: the handed connection: %s\n", sErr.GetRawString());
  } else if (bHanded) {
    bStart = true;
  }
  ExplorerTablesMainFrame frame(ZmGetAccountManager());
  if (!g_zmDataForExplorer.Init(&frame, err, sErr)) {
    g_lf.WriteDateLogFmtA("class CZmDataForExplorer::Init: %s\n", sErr.GetRawString());
    return 1;
  }
  ZmExplorerInstallClientHooks(sProfile, ClientExe());
  frame.m_pfnMustShutDown = &MustShutDown;
  if (bStart) frame.m_startLocation = location;
  if (!frame.Create(0)) return 1;
  // What the left pane opened on, for the log and whoever started us.
  frame.m_onFirstTimeInitDone = [&frame] {
    const CStr sLeft = frame.Tree(ExplorerTablesMainFrame::enLeft)->GetCurrentURL();
    g_lf.WriteDateLogFmtA("Main window shown: %s\n", sLeft.GetRawString());
    printf("Zemo Explorer ready: %s\n", sLeft.IsEmpty() ? "(accounts)" : sLeft.GetRawString());
    fflush(stdout);
  };
  frame.ShowWindow(10);
  const int nCode = app.exec();
  g_zmDataForExplorer.m_pMainFrame = nullptr;
  return nCode;
}
