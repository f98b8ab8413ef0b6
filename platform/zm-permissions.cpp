// zm-permissions.cpp: administrator rights through the pkexec-run helper,
// and the file operations that fall back on it (zm-permissions.h).
#include "platform/zm-permissions.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/zm-priv-ops.h"
#include "platform/zm-url-helpers.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-os-info.h"

extern char** environ;

using WStr = TAV::CStringT<char16_t>;

namespace {

std::string U8(const WStr& s) { return GfUnicodeToUtf8(s).GetRawString(); }
WStr W(const std::string& s) { return GfUtf8ToUnicode(s.c_str()); }

std::mutex g_helperPathLock;
std::string g_sHelperPath;

std::string HelperPath() {
  std::lock_guard<std::mutex> lock(g_helperPathLock);
  if (!g_sHelperPath.empty()) return g_sHelperPath;
  const std::string sBeside = std::string(g_sExeDirA.GetRawString()) + "/zemo-priv-helper";
  if (!g_sExeDirA.IsEmpty() && access(sBeside.c_str(), X_OK) == 0) return sBeside;
  return "/usr/lib/zemo/zemo-priv-helper";
}

bool LookUpName(const std::string& sName, uid_t& uid, gid_t& gid, std::string& sHome) {
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getpwnam_r(sName.c_str(), &pw, buf.data(), buf.size(), &pFound) != 0 || !pFound) return false;
  uid = pw.pw_uid;
  gid = pw.pw_gid;
  sHome = pw.pw_dir ? pw.pw_dir : "";
  return true;
}

bool LookUpUid(uid_t uid, std::string& sName) {
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &pFound) != 0 || !pFound) return false;
  sName = pw.pw_name;
  return true;
}

bool RefusedPath(const WStr& s) { return !QZAddition::hasSlashPrefix(s); }
std::string Standardized(const WStr& s) {
  return U8(QZAddition::stringByStandardizingPathEnv(s, false));
}
bool ExistsAsFolder(const std::string& s) {
  struct stat st {};
  return stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool ExistsAny(const std::string& s) {
  struct stat st {};
  return lstat(s.c_str(), &st) == 0;
}
WStr Fmt(const char* pszFormat, const std::string& a, const std::string& b = "") {
  TAV::CStringT<char> s;
  s.Format(pszFormat, a.c_str(), b.c_str());
  return GfUtf8ToUnicode(s.GetRawString());
}

}  // namespace

// A running helper: its pid and the two ends of its pipes.
class CPrivAuthorization {
 public:
  ~CPrivAuthorization() { End(); }

  // Starts the helper (through pkexec unless already root) and waits for
  // its "ready". False with the exit status of what ended instead.
  bool Start(int& nExitStatus) {
    // Socket pairs rather than pipes: a request to a helper that has gone
    // is sent with MSG_NOSIGNAL and fails instead of raising SIGPIPE,
    // which would end the caller.
    int toChild[2], fromChild[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0) return false;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromChild) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    const std::string sHelper = HelperPath();
    std::vector<std::string> args;
    if (geteuid() != 0) args.push_back("/usr/bin/pkexec");
    args.push_back(sHelper);
    std::vector<char*> argv;
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    const int nErr = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    m_fdTo = toChild[1];
    m_fdFrom = fromChild[0];
    if (nErr != 0) {
      m_pid = -1;
      nExitStatus = 127;
      End();
      return false;
    }
    std::string sLine;
    if (ReadLine(sLine) && sLine == "ready") return true;
    close(m_fdTo);
    m_fdTo = -1;
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    nExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 127;
    End();
    return false;
  }

  // One request and its answer; false when the helper is gone.
  bool Request(const std::vector<std::string>& items, int& nStatus, int& nErr) {
    const std::string s = ZmOpEncodeRequest(items);
    for (size_t off = 0; off < s.size();) {
      const ssize_t n = send(m_fdTo, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += size_t(n);
    }
    std::string sLine;
    if (!ReadLine(sLine)) return false;
    return sscanf(sLine.c_str(), "%d %d", &nStatus, &nErr) == 2;
  }

  void End() {
    if (m_fdTo >= 0) close(m_fdTo);  // the helper ends at the end of its input
    if (m_fdFrom >= 0) close(m_fdFrom);
    m_fdTo = m_fdFrom = -1;
    if (m_pid > 0) {
      int status = 0;
      while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      m_pid = -1;
    }
  }

 private:
  bool ReadLine(std::string& sLine) {
    sLine.clear();
    for (;;) {
      char c = 0;
      const ssize_t n = read(m_fdFrom, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      if (c == '\n') return true;
      if (sLine.size() > 64) return false;
      sLine += c;
    }
  }

  pid_t m_pid = -1;
  int m_fdTo = -1;
  int m_fdFrom = -1;
};

namespace {

std::mutex g_instanceLock;
PermissionsManager* g_pInstance = nullptr;

}  // namespace

PermissionsManager* PermissionsManager::getInstance() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  if (g_pInstance == nullptr) {
    PermissionsManager* p = new PermissionsManager;
    if (p->Init()) {
      g_pInstance = p;
    } else {
      delete p;
    }
  }
  return g_pInstance;
}

PermissionsManager::~PermissionsManager() { resetAuth(); }

void PermissionsManager::SetHelperPath(const std::string& sPath) {
  std::lock_guard<std::mutex> lock(g_helperPathLock);
  g_sHelperPath = sPath;
}

bool PermissionsManager::Init() {
  m_uid = getuid();
  m_gid = getgid();
  std::string sName, sHome;
  LookUpUid(m_uid, sName);
  if (m_uid == 0) {
    const char* pszSudo = getenv("SUDO_USER");
    const char* pszPkexec = getenv("PKEXEC_UID");
    if (pszSudo != nullptr && pszSudo[0] != 0) {
      sName = pszSudo;
      if (!LookUpName(sName, m_uid, m_gid, sHome)) {
        TAV_ASSERT_EX(false, 0, "SUDO_USER names no account", 0);
        return false;
      }
    } else if (pszPkexec != nullptr && pszPkexec[0] != 0) {
      if (!LookUpUid(static_cast<uid_t>(strtoul(pszPkexec, nullptr, 10)), sName) ||
          !LookUpName(sName, m_uid, m_gid, sHome)) {
        TAV_ASSERT_EX(false, 0, "PKEXEC_UID names no account", 0);
        return false;
      }
    } else {
      uid_t uidSeat = 0;
      char* pszSession = nullptr;
      if (sd_seat_get_active("seat0", &pszSession, &uidSeat) >= 0 && uidSeat != 0) {
        if (!LookUpUid(uidSeat, sName) || !LookUpName(sName, m_uid, m_gid, sHome)) {
          free(pszSession);
          TAV_ASSERT_EX(false, 0, "the seat's active user has no account", 0);
          return false;
        }
      }
      free(pszSession);
    }
  }
  if (sName.empty() || sName == "root") {
    m_bCancel = true;
    TAV_ASSERT_EX(false, 0, "no user to serve", 0);
    return false;
  }
  if (sHome.empty()) {
    uid_t u = 0;
    gid_t g = 0;
    LookUpName(sName, u, g, sHome);
  }
  m_sCurrentUser = W(sName);
  m_sHomeDirectory = W(sHome);
  return true;
}

WStr PermissionsManager::userApplicationSupportFolder() const {
  return homeDirectory() + u"/.local/share";
}

bool PermissionsManager::cancel() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bCancel;
}
void PermissionsManager::setCancel(bool b) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bCancel = b;
}
bool PermissionsManager::noUI() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bNoUI;
}
void PermissionsManager::setNoUI(bool b) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_bNoUI = b;
}
WStr PermissionsManager::currentError() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sCurrentError;
}
void PermissionsManager::setCurrentError(const WStr& s) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sCurrentError = s;
}
WStr PermissionsManager::currentUser() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sCurrentUser;
}
WStr PermissionsManager::homeDirectory() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sHomeDirectory;
}

AuthorizationRef PermissionsManager::Authorize() {
  std::lock_guard<std::mutex> start(m_startLock);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bCancel || m_bNoUI) return nullptr;
    if (m_pAuth) {
      int nStatus = -1, nErr = 0;
      if (m_pAuth->Request({"ping"}, nStatus, nErr) && nStatus == 0) {
        g_bElevated = true;
        return m_pAuth.get();
      }
      m_pAuth.reset();  // the helper is gone: ask again
    }
  }
  auto p = std::make_unique<CPrivAuthorization>();
  int nExit = 0;
  const bool bStarted = p->Start(nExit);  // may wait for the user's answer
  std::lock_guard<std::mutex> lock(m_lock);
  if (!bStarted) {
    if (nExit == 126) {
      m_bCancel = true;
    } else {
      m_sCurrentError = u"PermissionsManager::getAuthorization : authorization failed";
    }
    return nullptr;
  }
  m_pAuth = std::move(p);
  g_bElevated = true;
  return m_pAuth.get();
}

AuthorizationRef PermissionsManager::getAuthorizationWithMessage(const WStr&) { return Authorize(); }

AuthorizationRef PermissionsManager::getDaemonAuthorizationWithMessage(const WStr& sPrompt) {
  return getAuthorizationWithMessage(sPrompt);
}

void PermissionsManager::resetAuth() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pAuth) {
    m_pAuth.reset();
    g_bElevated = false;
  }
  m_bCancel = false;
}

bool PermissionsManager::Request(AuthorizationRef pAuth, const std::vector<std::string>& items,
                                 int& nStatus) {
  nStatus = -1;
  if (pAuth == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  if (pAuth != m_pAuth.get()) return false;
  int nErr = 0;
  return pAuth->Request(items, nStatus, nErr) && nStatus == 0;
}

int AuthorizationExecuteWithPrivilegesAndWait(AuthorizationRef pAuth, const char* pszTool,
                                              unsigned, const std::vector<std::string>& args) {
  if (pAuth == nullptr || pszTool == nullptr) return -1;
  std::vector<std::string> items{"run", pszTool};
  items.insert(items.end(), args.begin(), args.end());
  int nStatus = -1, nErr = 0;
  if (!pAuth->Request(items, nStatus, nErr)) return -1;
  return nErr != 0 ? nErr : nStatus;
}

// -- file operations --------------------------------------------------------

bool PermissionsManager::createDirectoryAtPath(const WStr& sPath, const WStr& sPrompt) {
  if (RefusedPath(sPath)) return false;
  const std::string s = Standardized(sPath);
  if (ExistsAsFolder(s)) return true;
  if (ZmOpMkdirP(s, 0777) == 0) return true;
  if (noUI()) return false;
  int nStatus = -1;
  return Request(getAuthorizationWithMessage(sPrompt), {"mkdir-p", s}, nStatus);
}

bool PermissionsManager::createDirectoryWithFixedPermisions(const WStr& sPath,
                                                            const WStr& sPrompt) {
  if (RefusedPath(sPath)) return false;
  const std::string s = Standardized(sPath);
  if (ExistsAsFolder(s)) return setPermissionsforPath(sPath, true, sPrompt);
  if (ZmOpMkdirP(s, 0777) == 0) return true;
  std::vector<std::string> parts;
  for (size_t i = 1; i < s.size();) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) parts.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  if (parts.empty()) {
    setCurrentError(Fmt("PermissionsManager::createDirectoryWithFixedPermisions : wrong url :%s",
                        U8(sPath)));
    return false;
  }
  std::string sPrefix;
  bool bMissing = false;
  for (const std::string& part : parts) {
    sPrefix += "/" + part;
    if (!bMissing && ExistsAsFolder(sPrefix)) continue;
    bMissing = true;
    if (!createDirectoryAtPath(W(sPrefix), sPrompt)) {
      setCurrentError(Fmt("cannot create directory at path: %s", sPrefix));
      return false;
    }
    if (!setPermissionsforPath(W(sPrefix), true, sPrompt)) {
      setCurrentError(Fmt("cannot fix opermissions on directory at path: %s", sPrefix));
      return false;
    }
  }
  return true;
}

bool PermissionsManager::createDirectoriesWithFixedPermissions(const std::vector<WStr>* pPaths,
                                                               const WStr& sPrompt) {
  if (pPaths == nullptr) {
    setCurrentError(
        u"PermissionsManager::createDirectoriesWithFixedPermissions : No path in paths array");
    return false;
  }
  bool bAll = true;
  for (const WStr& s : *pPaths) bAll = createDirectoryWithFixedPermisions(s, sPrompt) && bAll;
  return bAll;
}

bool PermissionsManager::createFileWithFixedPermissions(const WStr& sPath, const WStr& sPrompt) {
  if (RefusedPath(sPath)) return false;
  const std::string s = Standardized(sPath);
  if (ExistsAny(s)) return setPermissionsforPath(sPath, false, sPrompt);
  const int fd = open(s.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) {
    close(fd);
    unlink(s.c_str());
    return true;
  }
  WStr sParent = QZAddition::urlByDeletingLastPathComponent(W(s));
  if (!createDirectoryWithFixedPermisions(sParent, sPrompt)) return false;
  const int fd2 = open(s.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd2 >= 0) {
    close(fd2);
    unlink(s.c_str());
    return true;
  }
  // The folder is there now but still not writable for us: prove a file
  // can be made there with rights, and leave none behind.
  int nStatus = -1;
  AuthorizationRef pAuth = noUI() ? nullptr : getAuthorizationWithMessage(sPrompt);
  if (!Request(pAuth, {"run", "/usr/bin/touch", "--", s}, nStatus)) return false;
  return removeItemAtPath(W(s), sPrompt);
}

bool PermissionsManager::createFilesWithFixedPermissions(const std::vector<WStr>* pPaths,
                                                         const WStr& sPrompt) {
  if (pPaths == nullptr) {
    setCurrentError(u"PermissionsManager::createFilessWithFixedPermissions : No path in paths array");
    return false;
  }
  bool bAll = true;
  for (const WStr& s : *pPaths) bAll = createFileWithFixedPermissions(s, sPrompt) && bAll;
  return bAll;
}

bool PermissionsManager::createDirectoryInSystemDomain(const WStr& sPath, bool bFixOwner,
                                                       bool bFixMode, const WStr& sPrompt) {
  if (RefusedPath(sPath)) {
    setCurrentError(Fmt("wrong path: %s", U8(sPath)));
    return false;
  }
  if (!createDirectoryAtPath(sPath, sPrompt)) {
    setCurrentError(Fmt("failed to create directory at path:%s", U8(sPath)));
    return false;
  }
  if (!bFixOwner && !bFixMode) return true;
  std::string s = Standardized(sPath);
  if (s.empty()) s = "/";
  struct stat st {};
  if (lstat(s.c_str(), &st) != 0) return false;
  bool bOk = true;
  if (bFixOwner && st.st_uid != m_uid) {
    if (!changeOwner(U8(currentUser()).c_str(), W(s))) {
      setCurrentError(Fmt("failed to chown directory at path:%s", s));
      bOk = false;
    }
  }
  if (bFixMode && (st.st_mode & 01777) != 01777) {
    if (!changeMode("1777", W(s))) {
      setCurrentError(Fmt("failed to chmod directory at path:%s", s));
      bOk = false;
    }
  }
  return bOk;
}

bool PermissionsManager::createDirectoriesInSystemDomain(
    const std::map<WStr, std::pair<bool, bool>>* pDirs, const WStr& sPrompt) {
  if (pDirs == nullptr) {
    setCurrentError(u"PermissionsManager::createDirectoriesInSystemDomain : no paths given");
    return false;
  }
  bool bAll = true;
  for (const auto& [sPath, fix] : *pDirs) {
    bAll = createDirectoryInSystemDomain(sPath, fix.first, fix.second, sPrompt) && bAll;
  }
  return bAll;
}

bool PermissionsManager::movePath(const WStr& sSrc, const WStr& sDst, bool bCopyOnly,
                                  const WStr& sPrompt) {
  const std::string src = Standardized(sSrc), dst = Standardized(sDst);
  if (!ExistsAny(src)) return false;
  // The result goes to a new name beside the destination and is renamed
  // over it: the old destination stays until the new one is complete.
  const bool bFirst = ZmOpMoveItem(src, dst, bCopyOnly) == 0;
  if (bFirst || noUI()) return bFirst;
  int nStatus = -1;
  return Request(getAuthorizationWithMessage(sPrompt),
                 {"move-item", src, dst, bCopyOnly ? "1" : "0"}, nStatus);
}

bool PermissionsManager::copyItemAtPath(const WStr& sSrc, const WStr& sDst, const WStr& sPrompt) {
  return movePath(sSrc, sDst, true, sPrompt);
}

bool PermissionsManager::moveItemAtPath(const WStr& sSrc, const WStr& sDst, const WStr& sPrompt) {
  return movePath(sSrc, sDst, false, sPrompt);
}

bool PermissionsManager::removeItemAtPath(const WStr& sPath, const WStr& sPrompt) {
  const std::string s = Standardized(sPath);
  if (!ExistsAny(s)) return true;
  const bool bOwn = ZmOpRemoveTree(s) == 0;
  if (bOwn || noUI()) return bOwn;
  int nStatus = -1;
  return Request(getAuthorizationWithMessage(sPrompt), {"remove", s}, nStatus);
}

bool PermissionsManager::createSymbolicLinkAtPath(const WStr& sLink, const WStr& sDest,
                                                  const WStr& sPrompt) {
  const std::string link = Standardized(sLink);
  const std::string dest = QZAddition::hasSlashPrefix(sDest) ? Standardized(sDest) : U8(sDest);
  if (ExistsAny(link)) {
    setCurrentError(Fmt("symlink at path:%s already exist", U8(sLink)));
    return false;
  }
  if (QZAddition::hasSlashPrefix(sDest) && !ExistsAny(dest)) {
    setCurrentError(Fmt("destination item at path:%s does not exist", U8(sDest)));
    return false;
  }
  const int nErr = ZmOpSymlink(link, dest);
  if (nErr == 0 || noUI()) return nErr == 0;
  if (nErr == EEXIST) return false;
  AuthorizationRef pAuth = getAuthorizationWithMessage(sPrompt);
  if (pAuth == nullptr) return false;
  int nStatus = -1;
  if (!Request(pAuth, {"sym-link", link, dest}, nStatus)) {
    setCurrentError(Fmt("failed to create link at path:%s, to dest path:%s", U8(sLink), U8(sDest)));
    return false;
  }
  return true;
}

bool PermissionsManager::setFileUID(uid_t uid, gid_t gid, const char* pszPath,
                                    const WStr& sPrompt) {
  if (pszPath == nullptr) return false;
  struct stat st {};
  if (lstat(pszPath, &st) == 0 && st.st_uid == uid && st.st_gid == gid) return true;
  if (ZmOpChown(pszPath, uid, gid) == 0) return true;
  if (noUI()) return false;
  AuthorizationRef pAuth = getAuthorizationWithMessage(sPrompt);
  if (pAuth == nullptr) return false;
  int nStatus = -1;
  if (!Request(pAuth, {"set-file-uid", pszPath, std::to_string(uid), std::to_string(gid)},
               nStatus)) {
    setCurrentError(u"PermissionsManager::setFileUID : failed to run chown tool in priveleged mod");
    return false;
  }
  return true;
}

bool PermissionsManager::setPermissionsforPath(const WStr& sPath, bool bIsDir,
                                               const WStr& sPrompt) {
  const std::string s = U8(sPath);
  const mode_t mode = bIsDir ? 0755 : 0644;
  const int nAccess = bIsDir ? (R_OK | W_OK | X_OK) : (R_OK | W_OK);
  auto passes = [&] { return access(s.c_str(), nAccess) == 0; };
  if (passes()) {
    if (getuid() == 0) ZmOpChown(s, m_uid, m_gid);
    return true;
  }
  if (ZmOpChmod(s, mode) == 0 && passes()) return true;
  if (noUI()) return false;
  AuthorizationRef pAuth = getAuthorizationWithMessage(sPrompt);
  if (pAuth == nullptr) return false;
  int nStatus = -1;
  if (!Request(pAuth, {"chmod", bIsDir ? "755" : "644", s}, nStatus)) {
    setCurrentError(Fmt(
        "PermissionsManager::setPermissionsForPath : failed to run chmod tool in priveleged mod "
        "for file: %s",
        s));
    return false;
  }
  if (passes()) return true;
  if (!setFileUID(m_uid, m_gid, s.c_str(), sPrompt)) {
    setCurrentError(
        Fmt("PermissionsManager::setPermissionsForPath : failed to fix permissions on file: %s", s));
    return false;
  }
  return passes();
}

bool PermissionsManager::changeOwner(const char* pszOwner, const WStr& sFile) {
  if (noUI() || pszOwner == nullptr) return false;
  int nStatus = -1;
  AuthorizationRef pAuth;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    pAuth = m_pAuth.get();
  }
  if (!Request(pAuth, {"chown", pszOwner, U8(sFile)}, nStatus)) {
    setCurrentError(Fmt("PermissionsManager::changeOwner : failed to change owner on file: %s",
                        U8(sFile)));
    return false;
  }
  return true;
}

bool PermissionsManager::changeGroup(const char* pszGroup, const WStr& sFile) {
  if (noUI() || pszGroup == nullptr) return false;
  int nStatus = -1;
  AuthorizationRef pAuth;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    pAuth = m_pAuth.get();
  }
  if (!Request(pAuth, {"chgrp", pszGroup, U8(sFile)}, nStatus)) {
    setCurrentError(Fmt("PermissionsManager::changeGroup : failed to change group on file: %s",
                        U8(sFile)));
    return false;
  }
  return true;
}

bool PermissionsManager::changeMode(const char* pszMode, const WStr& sFile) {
  if (noUI() || pszMode == nullptr) return false;
  int nStatus = -1;
  if (!Request(getAuthorizationWithMessage(u"Fix permissions"), {"chmod", pszMode, U8(sFile)},
               nStatus)) {
    setCurrentError(
        Fmt("PermissionsManager::changeMode: failed to change mode on file: %s", U8(sFile)));
    return false;
  }
  return true;
}

bool PermissionsManager::changeModeRecursively(const char* pszMode, const WStr& sDir) {
  if (noUI() || pszMode == nullptr) return false;
  int nStatus = -1;
  if (!Request(getAuthorizationWithMessage(u"Fix permissions"), {"chmod-r", pszMode, U8(sDir)},
               nStatus)) {
    setCurrentError(
        Fmt("PermissionsManager::changeMode: failed to change mode on file: %s", U8(sDir)));
    return false;
  }
  return true;
}

bool PermissionsManager::changeOwnerRecursively(const char* pszOwner, const WStr& sDir) {
  if (noUI() || pszOwner == nullptr) return false;
  int nStatus = -1;
  if (!Request(getAuthorizationWithMessage(WStr()), {"chown-r", pszOwner, U8(sDir)}, nStatus)) {
    setCurrentError(Fmt("PermissionsManager::changeOwner : failed to change owner on file: %s",
                        U8(sDir)));
    return false;
  }
  return true;
}

bool PermissionsManager::removeXAttrRecursivelyForDirectory(const WStr& sDir,
                                                            const WStr& sPrompt) {
  if (noUI()) return false;
  AuthorizationRef pAuth = getAuthorizationWithMessage(sPrompt);
  if (pAuth == nullptr) return false;  // refused or cancelled: nothing was done
  int nStatus = -1;
  if (!Request(pAuth, {"xattr-clear-r", U8(sDir)}, nStatus)) {
    setCurrentError(Fmt(
        "PermissionsManager::removeXAttr : failed to remove extended attributes of folder: %s",
        U8(sDir)));
    return false;
  }
  return true;
}

// -- CUserScope -------------------------------------------------------------

CUserScope::CUserScope(const char* pszUser, bool bScopeNow) {
  std::string sName;
  if (pszUser != nullptr) {
    sName = pszUser;
  } else if (PermissionsManager* pm = PermissionsManager::getInstance()) {
    sName = U8(pm->currentUser());
  }
  std::string sHome;
  m_bValid = !sName.empty() && LookUpName(sName, m_uidTarget, m_gidTarget, sHome);
  m_uidSaved = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
  m_gidSaved = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
  if (bScopeNow) Scope();
}

void CUserScope::Scope() {
  if (!m_bValid || m_bActive) return;
  // The group first: once the user is another, the group may no longer be
  // changed.
  setfsgid(m_gidTarget);
  setfsuid(m_uidTarget);
  m_bActive = true;
}

void CUserScope::UnScope() {
  if (!m_bActive) return;
  setfsuid(m_uidSaved);
  setfsgid(m_gidSaved);
  m_bActive = false;
}
