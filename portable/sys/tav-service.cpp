// tav-service.cpp: service control through systemd unit files and
// systemctl (tav-service.h). This layer sits below the files layer, so the
// unit file is written with POSIX calls of its own.
#include "portable/sys/tav-service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-spawn.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

namespace {

QzAutoCriticalSection g_serviceCs("TavServicePaths");
CStr g_sUnitFolder;  // guarded by g_serviceCs; empty: the system's
CStr g_sSystemctl;   // the same

CStr UnitFolder() {
  QzCritSecLock lock(g_serviceCs, "UnitFolder");
  return g_sUnitFolder.IsEmpty() ? CStr("/etc/systemd/system") : g_sUnitFolder;
}

CStr Systemctl() {
  QzCritSecLock lock(g_serviceCs, "Systemctl");
  return g_sSystemctl.IsEmpty() ? CStr("/usr/bin/systemctl") : g_sSystemctl;
}

// Runs systemctl with `args` after the program; `nExit` its exit status
// (-1 when it did not exit normally) and `sOut` its output.
bool RunSystemctl(std::initializer_list<CStr> args, int& nExit, CStr& sOut, TavTermErr& err,
                  CStr& sErr) {
  TAV::CTavArray<CStr> argv;
  argv.Add(Systemctl());
  for (const CStr& s : args) argv.Add(s);
  pid_t pid = 0;
  int fd = -1;
  if (!TavSpawnProgram(argv, TavSpawnOutput::kPipeWithError, pid, fd, err, sErr)) return false;
  CStr sReadErr;
  TavReadPipeToEnd(fd, 65536, sOut, sReadErr);
  int nStatus = 0;
  if (!TavWaitForProcess(pid, nStatus, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  sOut.Trim();
  return true;
}

// systemctl with `args`, required to succeed. Failure: "systemctl <verb>
// <unit>: <output>".
bool Systemd(std::initializer_list<CStr> args, TavTermErr& err, CStr& sErr) {
  int nExit = -1;
  CStr sOut;
  if (!RunSystemctl(args, nExit, sOut, err, sErr)) return false;
  if (nExit == 0) return true;
  err = TavTErr_Failure;
  sErr = "systemctl";
  for (const CStr& s : args) sErr += " " + s;
  sErr += ": " + (sOut.IsEmpty() ? CStr("failed") : sOut);
  return false;
}

bool UnitExists(const CStr& sServiceName, TavTermErr& err, CStr& sErr) {
  struct stat st;
  if (lstat(TavServiceUnitPath(sServiceName).GetRawString(), &st) == 0) return true;
  err = TavTerr_NotFound;
  sErr = "no such service: " + sServiceName;
  return false;
}

bool WriteFileAtomically(const CStr& sPath, const CStr& sText, TavTermErr& err, CStr& sErr) {
  CStr sTemp = sPath + ".XXXXXX";
  int fd = mkstemp(sTemp.GetBuffer(sTemp.GetLength()));
  sTemp.ReleaseBuffer(-1);
  bool bOk = fd >= 0 && fchmod(fd, 0644) == 0 &&
             write(fd, sText.GetRawString(), sText.GetLength()) == sText.GetLength();
  int nErrno = errno;
  if (fd >= 0 && close(fd) != 0 && bOk) {
    bOk = false;
    nErrno = errno;
  }
  if (bOk && rename(sTemp.GetRawString(), sPath.GetRawString()) != 0) {
    bOk = false;
    nErrno = errno;
  }
  if (bOk) return true;
  if (fd >= 0) unlink(sTemp.GetRawString());
  sErr = "cannot write unit file " + sPath + ": " + GetSysErr(static_cast<unsigned>(nErrno), err);
  return false;
}

}  // namespace

void TavServiceSetUnitFolder(const CStr& sFolder) {
  QzCritSecLock lock(g_serviceCs, "TavServiceSetUnitFolder");
  g_sUnitFolder = sFolder;
}

void TavServiceSetSystemctl(const CStr& sProgram) {
  QzCritSecLock lock(g_serviceCs, "TavServiceSetSystemctl");
  g_sSystemctl = sProgram;
}

CStr TavServiceUnitPath(const CStr& sServiceName) {
  return UnitFolder() + "/" + sServiceName + ".service";
}

void TavServiceSplitCommandLine(const CWStr& sCmdLine, TAV::CTavArray<CStr>& args) {
  CStr s = GfUnicodeToUtf8(sCmdLine);
  int iStart = 0;
  for (;;) {
    int iSplit = s.Find("\" ", iStart);
    CStr sPiece = iSplit < 0 ? s.Mid(iStart) : s.Mid(iStart, iSplit - iStart);
    sPiece.Remove('"');
    args.Add(sPiece);
    if (iSplit < 0) return;
    iStart = iSplit + 2;
  }
}

bool TavServiceQuoteArg(const CStr& sArg, bool bProgram, CStr& sQuoted) {
  sQuoted = "\"";
  for (int i = 0; i < sArg.GetLength(); ++i) {
    char ch = sArg[i];
    if (ch == '\n' || ch == '\r' || ch == 0) return false;
    if (ch == '\\' || ch == '"') sQuoted += '\\';
    if (ch == '%') sQuoted += '%';
    if (ch == '$' && !bProgram) sQuoted += '$';  // the program path is not expanded
    sQuoted += ch;
  }
  sQuoted += '"';
  return true;
}

bool TavServiceUnitText(const CWStr& sDisplayName, const CWStr& sDescription, const CWStr& sCmdLine,
                        const CWStr& sSysUser, CStr& sText, TavTermErr& err, CStr& sErr) {
  TAV::CTavArray<CStr> args;
  TavServiceSplitCommandLine(sCmdLine, args);
  CStr sExec;
  for (size_t i = 0; i < args.GetCount(); ++i) {
    CStr sQuoted;
    if (!TavServiceQuoteArg(args[i], i == 0, sQuoted)) {
      err = TavTErr_Failure;
      sErr = "argument cannot be written in a unit file: " + args[i];
      return false;
    }
    sExec += (i == 0 ? "" : " ") + sQuoted;
  }
  CStr sDescr = GfUnicodeToUtf8(sDescription.IsEmpty() ? sDisplayName : sDescription);
  sDescr.Replace('\n', ' ');
  sDescr.Replace('\r', ' ');
  sDescr.Replace("%", "%%");
  sText = "[Unit]\nDescription=" + sDescr + "\nAfter=network.target\n\n[Service]\nType=simple\n";
  sText += "ExecStart=" + sExec + "\n";
  CStr sUser = GfUnicodeToUtf8(sSysUser);
  if (!sUser.IsEmpty()) {
    CStr sQuoted;
    if (!TavServiceQuoteArg(sUser, true, sQuoted)) {
      err = TavTErr_Failure;
      sErr = "argument cannot be written in a unit file: " + sUser;
      return false;
    }
    sText += "User=" + sQuoted + "\n";
  }
  sText += "Restart=on-failure\n\n[Install]\nWantedBy=multi-user.target\n";
  return true;
}

bool TavServiceIsRunning(const CStr& sServiceName, bool& bInstalled, bool& bRunning,
                         TavTermErr& err, CStr& sErr) {
  bInstalled = bRunning = false;
  int fd = open(TavServiceUnitPath(sServiceName).GetRawString(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // not installed
  char buf[8192];
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  CStr sText(buf, n > 0 ? static_cast<int>(n) : 0);
  int iExec = sText.Find("\nExecStart=\"");
  if (iExec >= 0) {
    int iStart = iExec + 12;
    int iEnd = sText.Find('"', iStart);
    CStr sProgram = sText.Mid(iStart, iEnd < 0 ? 0 : iEnd - iStart);
    sProgram.Replace("%%", "%");
    bInstalled = access(sProgram.GetRawString(), X_OK) == 0;
  }
  int nExit = -1;
  CStr sOut;
  if (!RunSystemctl({"is-active", sServiceName + ".service"}, nExit, sOut, err, sErr)) return false;
  bRunning = nExit == 0;
  return true;
}

bool TavServiceCreateOrUpdate(const CStr& sServiceName, const CWStr& sDisplayName,
                              const CWStr& sDescription, const CWStr& sCmdLine,
                              const CWStr& sSysUser, const CWStr& sAccount, bool bDelayedStart,
                              TavTermErr& err, CStr& sErr) {
  g_lf.WriteDateLogFmtA("+++TavServiceCreateOrUpdate: service=%s exe-args='%s' bDelayedStart=%d\n",
                        sServiceName.GetRawString(), GfUnicodeToUtf8(sCmdLine).GetRawString(),
                        bDelayedStart ? 1 : 0);
  return TavServiceCreate(sServiceName, sDisplayName, sDescription, sCmdLine, sSysUser, sAccount,
                          bDelayedStart, err, sErr);
}

bool TavServiceCreate(const CStr& sServiceName, const CWStr& sDisplayName,
                      const CWStr& sDescription, const CWStr& sCmdLine, const CWStr& sSysUser,
                      const CWStr&, bool bDelayedStart, TavTermErr& err, CStr& sErr) {
  CStr sArgs = GfUnicodeToUtf8(sCmdLine);
  g_lf.WriteDateLogFmtA("+++TavServiceCreate: service=%s exe-args='%s' bDelayedStart=%d\n",
                        sServiceName.GetRawString(), sArgs.GetRawString(), bDelayedStart ? 1 : 0);
  CStr sText;
  CStr sUnit = sServiceName + ".service";
  bool bOk = TavServiceUnitText(sDisplayName, sDescription, sCmdLine, sSysUser, sText, err, sErr) &&
             WriteFileAtomically(TavServiceUnitPath(sServiceName), sText, err, sErr) &&
             Systemd({"daemon-reload"}, err, sErr) &&
             Systemd({"enable", "--now", sUnit}, err, sErr);
  if (!bOk) {
    g_lf.WriteDateLogFmtA("TavServiceCreate service=%s err=%s\n", sServiceName.GetRawString(),
                          sErr.GetRawString());
    return false;
  }
  g_lf.WriteDateLogFmtA(
      "Created Service service-name=%s display-name=%s exe-args=%s sSysUserId=%s "
      "bDelayedStart=%d\n",
      sServiceName.GetRawString(), GfUnicodeToUtf8(sDisplayName).GetRawString(),
      sArgs.GetRawString(), GfUnicodeToUtf8(sSysUser).GetRawString(), bDelayedStart ? 1 : 0);
  g_lf.WriteDateLogFmtA("Started Service with no wait: %s\n", sServiceName.GetRawString());
  return true;
}

bool TavServiceDriverCreate(const CStr&, const CWStr&, const CWStr&, TavTermErr&, CStr&) {
  return true;
}

bool TavServiceStart(const CStr& sServiceName, TavTermErr& err, CStr& sErr) {
  if (UnitExists(sServiceName, err, sErr) &&
      Systemd({"start", sServiceName + ".service"}, err, sErr)) {
    return true;
  }
  g_lf.WriteDateLogFmtA("Cannot start service: %s: error: %s\n", sServiceName.GetRawString(),
                        sErr.GetRawString());
  return false;
}

bool TavServiceStartAndWait(const CStr& sServiceName, uint32_t, TavTermErr& err, CStr& sErr) {
  if (!TavServiceStart(sServiceName, err, sErr)) return false;
  g_lf.WriteDateLogFmtA("Started and waited Service: %s\n", sServiceName.GetRawString());
  return true;
}

bool TavServiceStop(const CStr& sServiceName, TavTermErr& err, CStr& sErr) {
  if (UnitExists(sServiceName, err, sErr) &&
      Systemd({"stop", sServiceName + ".service"}, err, sErr)) {
    return true;
  }
  g_lf.WriteDateLogFmtA("Cannot stop service: %s: error: %s\n", sServiceName.GetRawString(),
                        sErr.GetRawString());
  return false;
}

bool TavServiceStopAndWait(const CStr& sServiceName, uint32_t, bool bRemove, TavTermErr& err,
                           CStr& sErr) {
  if (!TavServiceStop(sServiceName, err, sErr)) return false;
  if (!bRemove) return true;
  if (!Systemd({"disable", sServiceName + ".service"}, err, sErr)) return false;
  if (unlink(TavServiceUnitPath(sServiceName).GetRawString()) != 0) {
    sErr = "cannot remove unit file: " + GetSysErr(static_cast<unsigned>(errno), err);
    return false;
  }
  return Systemd({"daemon-reload"}, err, sErr);
}

bool TavServiceRemove(const CStr&, TavTermErr&, CStr&) { return true; }

bool TavServiceWaitForStatus(const CStr&, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

bool TavStopAndDeleteServicesPattern(const CStr& sPrefix, bool bRemove) {
  DIR* pDir = opendir(UnitFolder().GetRawString());
  if (pDir == nullptr) return true;
  TAV::CTavArray<CStr> names;
  while (struct dirent* pEntry = readdir(pDir)) {
    CStr sName = pEntry->d_name;
    CStr sBase;
    // The ending is taken off here, so that the stop does not add a second.
    if (StrLeftEq(sName, sPrefix) && StrRightEqNoCaseRem(sName, ".service", sBase))
      names.Add(sBase);
  }
  closedir(pDir);
  for (size_t i = 0; i < names.GetCount(); ++i) {
    TavTermErr err;
    CStr sErr;
    if (TavServiceStopAndWait(names[i], 30000, bRemove, err, sErr)) {
      g_lf.WriteDateLogFmtA("Stopped (Remove=%d) Service %s\n", bRemove ? 1 : 0,
                            names[i].GetRawString());
    } else {
      g_lf.WriteDateLogFmtA("Cannot Stop (Remove=%d) Service %s: %s\n", bRemove ? 1 : 0,
                            names[i].GetRawString(), sErr.GetRawString());
    }
  }
  return true;
}
