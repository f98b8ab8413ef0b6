// zm-server-start.cpp: the daemon's start-up (`ZmServerMain`).
#include "programs/zemo-server/zm-server-start.h"

#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

#include "fileserver/qz-main-server.h"
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "platform/zm-host-folders.h"
#include "platform/zm-usage-report.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/crypto/tav-crypto-hooks.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-folder-make.h"
#include "portable/formats/tav-registry.h"
#include "portable/http/tav-http-send.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-info.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-trace.h"
#include "programs/zemo-server/zm-app-info.h"
#include "programs/zemo-server/zm-auto-update.h"
#include "programs/zemo-server/zm-server-certs.h"
#include "programs/zemo-server/zm-server-loop.h"
#include "programs/zemo-server/zm-server-manage.h"
#include "programs/zemo-server/zm-server-options.h"
#include "programs/zemo-server/zm-server-trace.h"

using CStr = TAV::CStringT<char>;

// Takes the process from a bare main to the service loop in one fixed order; the step that ends
// the run supplies the exit code. Early steps fill process-wide globals that later ones read:
// SetupProfile has g_server settle its folders, and the log, trace and clean-up then work in
// g_server.ProfileFolder. A failed lock folder, locale, registry root or clean-up does not stop
// the start; a failed registry file, system description, profile, file-system registry or mediator
// does. The arguments are consumed through one cursor, m_pos, which ZmReadOptions takes over.
std::atomic<ZmGetOsInfoFunc> g_pZmGetOsInfo{static_cast<ZmGetOsInfoFunc>(&QzGetOsInfo)};

namespace {

void SetIdentity() {
  g_sErrAppTitleA = "Zemo-Server";
  CStr sAgent;
  sAgent.Format("ZemoServer/%d.%d.%d.%d", kZmVerMajor, kZmVerMinor, kZmVerPatch, kZmVerBuild);
  g_sHttpUserAgentA = sAgent;
  g_sHttpRespClaimedServerA = sAgent;
  g_bIsServer = true;
}

void SetupLockFolder() {
  TavTermErr err;
  CStr sErr;
  if (!ZmStartInterProcessLock(ZmSharedLockFolder(), err, sErr))
    QzServerAppendToLogFmt(0, "Cannot setup int: %s", sErr.GetRawString());
}

// The registry file of the system data folder ("{\n}" when missing), the
// home of the machine-wide roots and the default root.
bool SetupRegistryFile() {
  CStr sFolder = ZmSystemDataFolder();
  CStr sFile = sFolder + "/registry.json";
  TavTermErr err;
  CStr sErr;
  // Only a missing file is written, so an existing registry keeps its contents from run to run.
  if (!TavDoesItemExist(sFile)) {
    // A folder that is already there is reported as a failure with TavTErr_AlreadyExists, which
    // must not end the start.
    if (!QzCreateFolderPath(sFolder, 0x800001ed, err, sErr) && err != TavTErr_AlreadyExists) {
      QzServerAppendToLogFmt(0, "Create registry folder: %s", sErr.GetRawString());
      return false;
    }
    if (!QzWriteOwnerOnlyFileFromString(sFile, "{\n}", err, sErr)) {
      QzServerAppendToLogFmt(0, "Write registry file: %s", sErr.GetRawString());
      return false;
    }
  }
  // All three roots are kept in the same file. A root that cannot be added is logged and the loop
  // goes on, so the result is still true.
  for (const char16_t* pszRoot : {u"HKEY_CLASSES_ROOT", u"HKEY_LOCAL_MACHINE", u""}) {
    if (!GfAddRegistryFileForKey(sFile, pszRoot, sErr))
      QzServerAppendToLogFmt(1, "Registry root: %s", sErr.GetRawString());
  }
  return true;
}

// Profile, log and file-system registry; the exit code on failure, else 0.
int SetupProfile(const CStr& sProfile) {
  TavTermErr err;
  CStr sErr;
  // The log has no folder until this succeeds, so the error goes to the console.
  if (!g_server.InitFolders(sProfile, err, sErr)) {
    TavServerConsoleMsg((CStr("InitFolders: ") + sErr).GetRawString());
    return -4;
  }
  // Root's daemon keeps its computer-bound key in /var/lib/zemo; a daemon
  // that a user runs cannot use that root-owned file and keeps its own, as
  // owner-only as that one, in its profile.
  if (geteuid() != 0)
    TavSetCryptProtectKeyFile(true, g_server.ProfileFolder + "/computer-secret.key");
  g_lf.m_pLogFile->SetLogPrefix("zemo-server");
  g_lf.m_pLogFile->SetLogFolder(g_server.ProfileFolder, true);
  QzServerAppendToLog(0, 0, CStr("Profile at ") + g_server.ProfileFolder, nullptr);
  CStr sAppInfo;
  TavLogAssembleAppInfo("ZmInitServer", sAppInfo);
  TavSetLogAppInfo(sAppInfo);
  g_lf.WriteDateLogFmtA("%s", sAppInfo.GetRawString());
  g_lf.WriteDateLogFmtA("=== ZmInitServer: sProfileFolder=%s ===\n",
                        g_server.ProfileFolder.GetRawString());
  // Replaces the hook's null default, so an update check has a source from here on.
  g_pZmUpdateCheck.store(&ZmCheckForUpdate);
  g_pAutoUpdateVersionSource.store(&TavAutoUpdateAskSite);
  if (!QzLocalFileSysInit(g_server.ProfileFolder, nullptr, err, sErr)) {
    CStr sMsg = CStr("ZmInitServer: Cannot Init File Systems: ") + sErr;
    QzServerAppendToLog(0, 0, sMsg, nullptr);
    // The log already has its folder here, so the message goes to both places.
    TavServerConsoleMsg(sMsg.GetRawString());
    return 2;
  }
  return 0;
}

}  // namespace

int ZmServerMain(int argc, char** argv) {
  SetIdentity();
  SetupLockFolder();
  if (!setlocale(LC_CTYPE, "C.UTF-8")) QzServerAppendToLog(0, 0, "Cannot set locale", nullptr);
  if (!SetupRegistryFile()) return -1;
  CCmdLineArgv args;
  // Starts at 1 to skip the program name, so m_args[0] is the first option.
  for (int i = 1; i < argc; ++i) args.m_args.Add(CStr(argv[i]));
  {
    CStr sMsg;
    if (!g_pZmGetOsInfo.load()(sMsg)) {
      // No log folder yet: the line goes to standard error as well.
      const CStr sLine = "QzGetOsInfo: " + sMsg;
      QzServerAppendToLog(0, 0, sLine, nullptr);
      TavServerConsoleMsg(sLine.GetRawString());
      return -3;
    }
  }
  TavCryptoInstallHooks();
  ZmStartOptions opt;
  CStr sRest;
  // The prefix is 9 characters long, is matched in any letter case and counts only as the first
  // argument: "/Profile=/srv/z" gives "/srv/z". Otherwise sProfile stays as ZmStartOptions sets it
  // and m_pos does not move.
  if (args.m_args.GetCount() > 0 && args.m_args[0].GetLength() >= 9 &&
      args.m_args[0].Left(9).CompareNoCase("/profile=") == 0) {
    opt.sProfile = args.m_args[0].Mid(9);
    args.m_pos = 1;
  }
  // Any non-zero code ends the start, the negative one included.
  if (int nCode = SetupProfile(opt.sProfile)) return nCode;
  // Started once the log has its folder, so that its line is kept.
  UsageReportManager::StartReportingForIdentifier(ZmGetUsageReportSecret());
  {
    TavTermErr err;
    CStr sErr;
    if (!ZmConfigureMediator(err, sErr)) {
      QzServerAppendToLog(0, 0, sErr, nullptr);
      TavServerConsoleMsg(sErr.GetRawString());
      return 2;
    }
  }
  CStr sTrace = ZmSetupServerTrace(g_server.ProfileFolder);
  // Recognised only directly after the optional profile argument, and spelled exactly so. With
  // "/profile=/srv/z /trace", m_pos goes from 1 to 2, and ZmReadOptions starts behind both.
  if (args.m_pos < args.m_args.GetCount() && args.m_args[args.m_pos] == "/trace") {
    g_bTavTraceToStdOut = true;
    ++args.m_pos;
  }
  TavTraceA("zemo-server: process %d, trace file %s\n", static_cast<int>(getpid()),
            sTrace.GetRawString());
  g_lf.WriteDateLogFmtA("Command Line: %s\n", ZmCommandLineForLog(args).GetRawString());
  g_pQzServerProcessManageRequest = &ZmProcessManageRequest;
  QzServerAppendToLogFmt(2, "Settings Folder: %s", g_server.ProfileFolder.GetRawString());
  ZmSetResourcesFolder(ZmSystemDataFolder());
  {
    TavTermErr err;
    CStr sErr;
    ZmCleanServerTempFiles(g_server.ProfileFolder, err, sErr);  // not reported
  }
  ZmOptResult r = ZmReadOptions(args, opt);
  // Only kExit leaves here, with the code the option put into opt; any other result goes on to the
  // service loop.
  if (r == ZmOptResult::kExit) return opt.nExitCode;
  // Set before the ZmLogAndConsole lines below, so that console mode shows them.
  ZmSetConsoleEcho(!opt.bService);
  if (!opt.bService) {
    g_lf.WriteDateLogA("=== Console Mode ENTER ===\n");
    ZmLogAndConsole(2, CStr("Profile at ") + g_server.ProfileFolder);
    ZmLogAndConsole(2, CStr("Log at ") + g_lf.m_pLogFile->GetLocalLogPath());
  }
  return ZmRunServiceLoop(opt.sSysUid, opt.sSysGid, opt.bWebUiNas);
}
