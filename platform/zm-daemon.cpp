// zm-daemon.cpp: systemd units of this system (zm-daemon.h).
#include "platform/zm-daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/zm-permissions.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-os-info.h"
#include "portable/sys/tav-run-program.h"
#include "portable/sys/tav-service.h"

using CStr = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;

namespace {

std::mutex g_lock;
std::string g_sSystemFolder, g_sUserFolder, g_sSystemctl;

std::string SystemctlPath() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_sSystemctl.empty() ? "/usr/bin/systemctl" : g_sSystemctl;
}

void SetError(TavDaemonError* pErr, const std::string& sDomain, int nCode,
              const std::string& sDescription, const std::string& sPath = "") {
  if (pErr != nullptr) *pErr = TavDaemonError{sDomain, nCode, sDescription, sPath};
}

std::string ReadAll(const std::string& sPath, bool& bOk) {
  std::ifstream f(sPath);
  bOk = f.good();
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// One ExecStart word back: the reverse of `TavServiceQuoteArg`.
bool UnquoteWords(const std::string& sLine, std::vector<std::string>& words) {
  words.clear();
  size_t i = 0;
  while (i < sLine.size()) {
    while (i < sLine.size() && sLine[i] == ' ') i++;
    if (i >= sLine.size()) break;
    std::string w;
    if (sLine[i] != '"') {
      while (i < sLine.size() && sLine[i] != ' ') w += sLine[i++];
    } else {
      i++;
      bool bClosed = false;
      while (i < sLine.size()) {
        const char c = sLine[i++];
        if (c == '"') {
          bClosed = true;
          break;
        }
        if (c == '\\' && i < sLine.size()) {
          w += sLine[i++];
        } else if ((c == '%' || c == '$') && i < sLine.size() && sLine[i] == c) {
          w += c;
          i++;
        } else {
          w += c;
        }
      }
      if (!bClosed) return false;
    }
    words.push_back(w);
  }
  return true;
}

bool IsElevated() { return geteuid() == 0 || g_bElevated; }

// As root, the served user when that is someone else: the owner of a
// user's units and the one whose manager runs them.
bool ServedUserOtherThanRoot(uid_t& uid, gid_t& gid) {
  if (geteuid() != 0) return false;
  PermissionsManager* pm = PermissionsManager::getInstance();
  if (pm == nullptr || pm->userID() == 0) return false;
  uid = pm->userID();
  gid = pm->groupID();
  return true;
}

// The start of a "systemctl --user" command line run by root for the
// served user: setpriv to that user, and its manager's runtime folder and
// bus in the environment. Nothing for a system daemon or a process that is
// not root.
void AsServedUser(bool bSystem, std::vector<std::string>& run, TavRunOptions& opts) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (bSystem || !ServedUserOtherThanRoot(uid, gid)) return;
  // A user's manager is asked by that user, never root's own.
  const std::string sUid = std::to_string(uid);
  run = {"/usr/bin/setpriv", "--reuid", sUid, "--regid", std::to_string(gid), "--init-groups",
         "--"};
  opts.env.Add(CStr(("XDG_RUNTIME_DIR=/run/user/" + sUid).c_str()));
  opts.env.Add(CStr(("DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/" + sUid + "/bus").c_str()));
}

// Makes the folders of `sFolder` that are missing (mode 0755).
bool MakeFolders(const std::string& sFolder) {
  for (size_t i = 1; i <= sFolder.size(); i++) {
    if (i < sFolder.size() && sFolder[i] != '/') continue;
    const std::string sPart = sFolder.substr(0, i);
    if (mkdir(sPart.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A user's unit file, written with the rights of the user it belongs to
// (as root the thread's file-system identity is the served user's for the
// while): a new file beside its place, renamed there.
bool WriteUserUnit(const std::string& sText, const std::string& sDest) {
  uid_t uid = 0;
  gid_t gid = 0;
  const bool bOther = ServedUserOtherThanRoot(uid, gid);
  CUserScope scope(nullptr, bOther);
  if (bOther && !scope.IsActive()) return false;
  const std::string sFolder = sDest.substr(0, sDest.find_last_of('/'));
  if (!MakeFolders(sFolder)) return false;
  const std::string sNew = sDest + ".new";
  unlink(sNew.c_str());
  const int fd = open(sNew.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool bOk = write(fd, sText.data(), sText.size()) == ssize_t(sText.size());
  bOk = close(fd) == 0 && bOk;
  if (!bOk || rename(sNew.c_str(), sDest.c_str()) != 0) {
    unlink(sNew.c_str());
    return false;
  }
  return true;
}

// Whether the unit runs: "systemctl is-active" answers 0 for an active one.
bool UnitIsActive(const std::string& sUnit, bool bSystem, bool& bActive, TavDaemonError& err) {
  std::vector<std::string> run;
  TavRunOptions opts;
  AsServedUser(bSystem, run, opts);
  run.push_back(SystemctlPath());
  if (!bSystem) run.push_back("--user");
  for (const char* psz : {"is-active", "--quiet"}) run.push_back(psz);
  run.push_back(sUnit);
  TAV::CTavArray<CStr> args;
  for (const std::string& a : run) args.Add(a.c_str());
  opts.nLimitSec = 60;
  int nStatus = -1;
  CStr sOut, sWhy;
  TavTermErr e;
  if (!TavRunProgram(args, opts, nStatus, &sOut, e, sWhy)) {
    if (sWhy.Find("ended by signal") >= 0) {
      err = {"posix", EINTR, "Daemon process check terminated unexpectedly.", ""};
    } else {
      err = {"posix", errno != 0 ? errno : EIO,
             "Cannot check whether the daemon process is running.", ""};
    }
    return false;
  }
  // 0 active; 3 inactive (and the other "not running" answers up to 4).
  if (nStatus > 4) {
    char sText[96];
    snprintf(sText, sizeof sText, "Daemon process check exited with status %d.", nStatus);
    err = {"posix", EIO, sText, ""};
    return false;
  }
  bActive = nStatus == 0;
  return true;
}

}  // namespace

TavDaemon::TavDaemon(const std::string& sIdentifier, const std::string& sLabel, bool bSystem,
                     const std::string& sAuthMessage)
    : m_sIdentifier(sIdentifier), m_sLabel(sLabel), m_sAuthMessage(sAuthMessage), m_bSystem(bSystem) {
  m_job.sLabel = sLabel;
}

TavDaemon TavDaemon::FromJobFile(const std::string& sPath, const std::string& sIdentifier,
                                 const std::string& sLabel, bool bSystem,
                                 const std::string& sAuthMessage) {
  TavDaemon d(sIdentifier, sLabel, bSystem, sAuthMessage);
  bool bOk = false;
  const std::string sText = ReadAll(sPath, bOk);
  std::string sName = sPath.substr(sPath.find_last_of('/') + 1);
  if (sName.size() > 8 && sName.compare(sName.size() - 8, 8, ".service") == 0) {
    sName.resize(sName.size() - 8);
  }
  TavDaemonJob job;
  if (bOk && JobFromUnitText(sText, sName, job)) {
    d.m_job = job;
    d.m_sLabel = job.sLabel;
  } else {
    d.m_job = TavDaemonJob{};
  }
  return d;
}

TavDaemon TavDaemon::FromProperties(const TavDaemonJob& job, bool bSystem,
                                    const std::string& sAuthMessage) {
  TavDaemon d(job.sLabel, job.sLabel, bSystem, sAuthMessage);
  d.m_job = job;
  return d;
}

void TavDaemon::SetFolders(const std::string& sSystem, const std::string& sUser) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_sSystemFolder = sSystem;
  g_sUserFolder = sUser;
}

void TavDaemon::SetSystemctl(const std::string& sPath) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_sSystemctl = sPath;
}

std::string TavDaemon::pathToSystemDaemons() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_sSystemFolder.empty() ? "/etc/systemd/system" : g_sSystemFolder;
}

std::string TavDaemon::pathToUserLaunchAgents() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_sUserFolder.empty()) return g_sUserFolder;
  }
  const char* pszConfig = getenv("XDG_CONFIG_HOME");
  if (pszConfig != nullptr && pszConfig[0] == '/' && getuid() != 0) {
    return std::string(pszConfig) + "/systemd/user";
  }
  PermissionsManager* pm = PermissionsManager::getInstance();
  const std::string sHome =
      pm ? GfUnicodeToUtf8(pm->homeDirectory()).GetRawString() : (getenv("HOME") ? getenv("HOME") : "");
  return sHome + "/.config/systemd/user";
}

std::string TavDaemon::pathToLaunchdPlistForIdentifier(const std::string& sIdentifier,
                                                       bool bSystem) {
  return (bSystem ? pathToSystemDaemons() : pathToUserLaunchAgents()) + "/" + sIdentifier +
         ".service";
}

bool TavDaemon::UnitText(const TavDaemonJob& job, bool bSystem, std::string& sText,
                         std::string& sWhy) {
  if (job.sLabel.empty() || job.programArguments.empty() || job.programArguments[0].empty() ||
      job.programArguments[0][0] != '/') {
    sWhy = "the job has no label or no program path";
    return false;
  }
  std::string sExec;
  for (size_t i = 0; i < job.programArguments.size(); i++) {
    CStr sQuoted;
    if (!TavServiceQuoteArg(job.programArguments[i].c_str(), i == 0, sQuoted)) {
      sWhy = "argument cannot be written in a unit file: " + job.programArguments[i];
      return false;
    }
    sExec += (i == 0 ? "" : " ") + std::string(sQuoted.GetRawString());
  }
  sText = "[Unit]\nDescription=" + job.sLabel + "\n";
  if (bSystem) sText += "After=network.target\n";
  sText += "\n[Service]\nType=simple\nExecStart=" + sExec + "\n";
  if (!job.sUserName.empty()) {
    CStr sQuoted;
    if (!TavServiceQuoteArg(job.sUserName.c_str(), true, sQuoted)) {
      sWhy = "argument cannot be written in a unit file: " + job.sUserName;
      return false;
    }
    sText += "User=" + std::string(sQuoted.GetRawString()) + "\n";
  }
  if (!job.bOnDemand) sText += "Restart=always\n";
  if (job.bRunAtLoad && !job.bDisable) {
    sText += std::string("\n[Install]\nWantedBy=") +
             (bSystem ? "multi-user.target" : "default.target") + "\n";
  }
  return true;
}

bool TavDaemon::JobFromUnitText(const std::string& sText, const std::string& sLabel,
                                TavDaemonJob& job) {
  job = TavDaemonJob{};
  job.sLabel = sLabel;
  std::istringstream lines(sText);
  bool bExec = false;
  for (std::string line; std::getline(lines, line);) {
    auto value = [&](const char* pszKey) -> const char* {
      const size_t n = strlen(pszKey);
      return line.compare(0, n, pszKey) == 0 ? line.c_str() + n : nullptr;
    };
    if (const char* v = value("ExecStart=")) {
      bExec = UnquoteWords(v, job.programArguments) && !job.programArguments.empty();
    } else if (const char* v2 = value("User=")) {
      std::vector<std::string> w;
      if (UnquoteWords(v2, w) && w.size() == 1) job.sUserName = w[0];
    } else if (line == "Restart=always") {
      job.bOnDemand = false;
    } else if (value("WantedBy=")) {
      job.bRunAtLoad = true;
    }
  }
  return bExec;
}

bool TavDaemon::Systemctl(const std::vector<std::string>& args, int& nStatus) {
  std::vector<std::string> all{SystemctlPath()};
  if (!m_bSystem) all.push_back("--user");
  all.insert(all.end(), args.begin(), args.end());
  nStatus = -1;
  if (!m_bSystem || geteuid() == 0) {
    std::vector<std::string> run;
    TavRunOptions opts;
    AsServedUser(m_bSystem, run, opts);
    run.insert(run.end(), all.begin(), all.end());
    TAV::CTavArray<CStr> a;
    for (const std::string& s : run) a.Add(s.c_str());
    opts.nLimitSec = 120;
    CStr sOut, sWhy;
    TavTermErr e;
    return TavRunProgram(a, opts, nStatus, &sOut, e, sWhy);
  }
  PermissionsManager* pm = PermissionsManager::getInstance();
  if (pm == nullptr) return false;
  AuthorizationRef pAuth = pm->getAuthorizationWithMessage(GfUtf8ToUnicode(m_sAuthMessage.c_str()));
  if (pAuth == nullptr) return false;
  const int r = AuthorizationExecuteWithPrivilegesAndWait(
      pAuth, all[0].c_str(), 0, std::vector<std::string>(all.begin() + 1, all.end()));
  if (r < 0) return false;
  nStatus = WIFEXITED(r) ? WEXITSTATUS(r) : 128;
  return true;
}

bool TavDaemon::startDaemon(TavDaemonError* pErr) {
  int nStatus = -1;
  if (Systemctl({"start", m_sLabel + ".service"}, nStatus) && nStatus == 0) return true;
  SetError(pErr, "systemd", nStatus, "cannot start " + m_sLabel + ".service");
  return false;
}

bool TavDaemon::stopDaemon(TavDaemonError* pErr) {
  // A unit systemd does not know is stopped.
  struct stat st {};
  if (stat(pathToLaunchdPlistForIdentifier(m_sIdentifier, m_bSystem).c_str(), &st) != 0) {
    return true;
  }
  int nStatus = -1;
  if (Systemctl({"stop", m_sLabel + ".service"}, nStatus) && (nStatus == 0 || nStatus == 5)) {
    return true;  // 5: no such unit loaded
  }
  SetError(pErr, "systemd", nStatus, "cannot stop " + m_sLabel + ".service");
  return false;
}

bool TavDaemon::startService(TavDaemonError* pErr) {
  if (IsElevated() || !m_bSystem) return startDaemon(pErr);
  PermissionsManager* pm = PermissionsManager::getInstance();
  if (pm) pm->getAuthorizationWithMessage(u"Zemo will start daemon");
  const bool b = startDaemon(pErr);
  if (pm) pm->resetAuth();
  return b;
}

bool TavDaemon::stopService(TavDaemonError* pErr) {
  if (IsElevated() || !m_bSystem) return stopDaemon(pErr);
  PermissionsManager* pm = PermissionsManager::getInstance();
  if (pm) pm->getAuthorizationWithMessage(u"Zemo will stop daemon");
  const bool b = stopDaemon(pErr);
  if (pm) pm->resetAuth();
  return b;
}

bool TavDaemon::installProperties(const std::string& sPath, TavDaemonError* pErr) {
  const std::string sDest = pathToLaunchdPlistForIdentifier(m_sIdentifier, m_bSystem);
  const std::string sFolder = sDest.substr(0, sDest.find_last_of('/'));
  PermissionsManager* pm = PermissionsManager::getInstance();
  const WStr sPrompt = GfUtf8ToUnicode(m_sAuthMessage.c_str());
  bool bCopied = false;
  if (!m_bSystem) {
    // Read with the process's rights (the file may be in its private
    // temporary folder), written with the user's.
    bool bRead = false;
    const std::string sText = ReadAll(sPath, bRead);
    bCopied = bRead && WriteUserUnit(sText, sDest);
  } else if (pm != nullptr) {
    bCopied = pm->createDirectoryAtPath(GfUtf8ToUnicode(sFolder.c_str()), sPrompt) &&
              pm->copyItemAtPath(GfUtf8ToUnicode(sPath.c_str()), GfUtf8ToUnicode(sDest.c_str()),
                                 sPrompt);
  }
  if (!bCopied) {
    SetError(pErr, "local", 0, "Failed to install Launchd properties file");
    return false;
  }
  if (m_bSystem && !pm->setFileUID(0, 0, sDest.c_str(), sPrompt)) {
    SetError(pErr, "local", 0,
             "Failed to install Launchd properties file:" +
                 std::string(GfUnicodeToUtf8(pm->currentError()).GetRawString()));
    return false;
  }
  // Until systemd has read the new file it would start the old unit, or
  // none at all.
  int nStatus = -1;
  if (!Systemctl({"daemon-reload"}, nStatus) || nStatus != 0) {
    SetError(pErr, "systemd", nStatus, "cannot reload systemd for " + m_sLabel + ".service");
    return false;
  }
  bool bOk = false;
  const std::string sText = ReadAll(sDest, bOk);
  TavDaemonJob job;
  if (bOk && JobFromUnitText(sText, m_sLabel, job) && job.bRunAtLoad) {
    // A unit that is to run at boot and is not enabled would not: say so.
    if (!Systemctl({"enable", m_sLabel + ".service"}, nStatus) || nStatus != 0) {
      SetError(pErr, "systemd", nStatus, "cannot enable " + m_sLabel + ".service");
      return false;
    }
  }
  return true;
}

bool TavDaemon::uninstallProperties(TavDaemonError* pErr) {
  PermissionsManager* pm = PermissionsManager::getInstance();
  const std::string sDest = pathToLaunchdPlistForIdentifier(m_sIdentifier, m_bSystem);
  int nStatus = -1;
  Systemctl({"disable", m_sLabel + ".service"}, nStatus);
  bool bRemoved = false;
  if (!m_bSystem) {
    uid_t uid = 0;
    gid_t gid = 0;
    const bool bOther = ServedUserOtherThanRoot(uid, gid);
    CUserScope scope(nullptr, bOther);
    bRemoved = (!bOther || scope.IsActive()) && (unlink(sDest.c_str()) == 0 || errno == ENOENT);
  } else {
    bRemoved = pm != nullptr && pm->removeItemAtPath(GfUtf8ToUnicode(sDest.c_str()),
                                                     GfUtf8ToUnicode(m_sAuthMessage.c_str()));
  }
  if (!bRemoved) {
    SetError(pErr, "local", 0, "Failed to uninstall Launchd properties file");
    return false;
  }
  Systemctl({"daemon-reload"}, nStatus);
  return true;
}

bool TavDaemon::install(const std::string& sPath, const FileBlock& block, TavDaemonError* pErr) {
  stopService(nullptr);
  if (block && !block()) return false;
  return installProperties(sPath, pErr) && startService(pErr);
}

bool TavDaemon::uninstallWithDeleteFilesBlock(const FileBlock& block, TavDaemonError* pErr) {
  stopService(nullptr);
  if (block && !block()) return false;
  return uninstallProperties(pErr);
}

bool TavDaemon::installDaemonWithProperties(const TavDaemonJob& job,
                                            const std::string& sIdentifier,
                                            const std::string& sLabel, bool bSystem,
                                            const std::string& sAuthMessage,
                                            const FileBlock& block, TavDaemonError* pErr) {
  std::string sText, sWhy;
  if (!UnitText(job, bSystem, sText, sWhy)) {
    SetError(pErr, "local", 0, sWhy);
    return false;
  }
  // A private file of the user's own temporary folder (0700), never a
  // fixed name in a folder everyone may write.
  CStr sTemp, sErr;
  TavTermErr err;
  if (!QzGetTempFilePath(CStr(), "unit", sTemp, err, sErr)) {
    SetError(pErr, "", 0, sErr.GetRawString());
    return false;
  }
  const int fd = open(sTemp.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      0644);
  const bool bWritten = fd >= 0 && write(fd, sText.data(), sText.size()) == ssize_t(sText.size());
  if (fd >= 0 && close(fd) != 0) {
  }
  if (!bWritten) {
    SetError(pErr, "local", 0,
             std::string("Failed to create temp plist at path ") + sTemp.GetRawString() + "\n");
    unlink(sTemp.GetRawString());
    return false;
  }
  TavDaemon d(sIdentifier, sLabel, bSystem, sAuthMessage);
  d.m_job = job;
  const bool b = d.install(sTemp.GetRawString(), block, pErr);
  unlink(sTemp.GetRawString());
  return b;
}

bool TavDaemon::uninstallWithIdentifier(const std::string& sIdentifier, const std::string& sLabel,
                                        bool bSystem, const std::string& sAuthMessage,
                                        const FileBlock& block, TavDaemonError* pErr) {
  TavDaemon d(sIdentifier, sLabel, bSystem, sAuthMessage);
  return d.uninstallWithDeleteFilesBlock(block, pErr);
}

bool TavDaemon::isDaemonInstalled(const std::string& sIdentifier, bool bSystem, bool* pbRunning) {
  if (pbRunning) *pbRunning = false;
  const std::string sPath = pathToLaunchdPlistForIdentifier(sIdentifier, bSystem);
  bool bOk = false;
  const std::string sText = ReadAll(sPath, bOk);
  if (!bOk) return false;
  if (pbRunning == nullptr) return true;
  TavDaemonJob job;
  if (JobFromUnitText(sText, sIdentifier, job) && access(job.programArguments[0].c_str(), F_OK) != 0)
    return false;
  TavDaemonError err;
  bool bActive = false;
  if (UnitIsActive(sIdentifier + ".service", bSystem, bActive, err)) *pbRunning = bActive;
  return true;
}

bool TavDaemon::getStatusForDaemonWithID(const std::string& sIdentifier, int nType,
                                         bool& bInstalled, bool& bRunning, TavDaemonError& err) {
  bInstalled = bRunning = false;
  err = TavDaemonError{};
  if (nType != 0 && nType != 1) {
    err = {"posix", EINVAL, "Unknown daemon type.", ""};
    return false;
  }
  const bool bSystem = nType == 0;
  const std::string sPath = pathToLaunchdPlistForIdentifier(sIdentifier, bSystem);
  struct stat st {};
  if (stat(sPath.c_str(), &st) != 0) return true;
  bool bOk = false;
  const std::string sText = ReadAll(sPath, bOk);
  if (!bOk) {
    err = {"cocoa", 3840, "Cannot read daemon property list.", sPath};
    return false;
  }
  TavDaemonJob job;
  if (!JobFromUnitText(sText, sIdentifier, job) || job.programArguments[0].empty()) {
    err = {"cocoa", 3840, "Daemon property list has invalid ProgramArguments.", sPath};
    return false;
  }
  if (access(job.programArguments[0].c_str(), F_OK) != 0) {
    err = {"cocoa", 4, "Daemon executable does not exist.", job.programArguments[0]};
    return false;
  }
  bInstalled = true;
  return UnitIsActive(sIdentifier + ".service", bSystem, bRunning, err);
}

// --- TavDaemonsController

namespace {

// systemctl of the session type's manager with the process's own rights;
// the status is not looked at.
void RunSystemctl(const std::string& sSessionType, const std::vector<std::string>& args) {
  TAV::CTavArray<CStr> a;
  a.Add(SystemctlPath().c_str());
  if (sSessionType != "System") a.Add("--user");
  for (const std::string& s : args) a.Add(s.c_str());
  TavRunOptions opts;
  opts.nLimitSec = 120;
  int nStatus = -1;
  CStr sOut, sWhy;
  TavTermErr e;
  TavRunProgram(a, opts, nStatus, &sOut, e, sWhy);
}

}  // namespace

std::string TavDaemonsController::pathToUserLaunchAgents() {
  const char* pszConfig = getenv("XDG_CONFIG_HOME");
  if (pszConfig != nullptr && pszConfig[0] == '/') return std::string(pszConfig) + "/systemd/user";
  const char* pszHome = getenv("HOME");
  return std::string(pszHome != nullptr ? pszHome : "") + "/.config/systemd/user";
}

bool TavDaemonsController::isDaemonInstalled(const std::string& sFile, const std::string& sFolder) {
  return access((sFolder + "/" + sFile).c_str(), F_OK) == 0;
}

void TavDaemonsController::startDaemon(const std::string& sFile, const std::string& sFolder,
                                       const std::string& sSessionType) {
  // The manager reads the folder's units again, then starts this one.
  (void)sFolder;
  RunSystemctl(sSessionType, {"daemon-reload"});
  RunSystemctl(sSessionType, {"start", sFile});
}

void TavDaemonsController::stopDaemon(const std::string& sFile, const std::string& sFolder,
                                      const std::string& sSessionType) {
  RunSystemctl(sSessionType, {"stop", sFile});
  unlink((sFolder + "/" + sFile).c_str());
  RunSystemctl(sSessionType, {"daemon-reload"});
}

void TavDaemonsController::installDaemon(const std::string& sFile, const std::string& sFolder,
                                         const std::string& sFrom) {
  if (!MakeFolders(sFolder)) return;
  const std::string sDest = sFolder + "/" + sFile;
  unlink(sDest.c_str());
  bool bRead = false;
  const std::string sText = ReadAll(sFrom + "/" + sFile, bRead);
  if (!bRead) return;
  const int fd = open(sDest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  if (write(fd, sText.data(), sText.size()) != ssize_t(sText.size())) {
    close(fd);
    unlink(sDest.c_str());
    return;
  }
  close(fd);
}
