// zm-install.cpp: install steps, privileged commands and the local
// server's service (see zm-install.h).
#include "programs/zemo/shell/zm-install.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-account-info.h"
#include "platform/zm-permissions.h"
#include "portable/crypto/tav-random.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-service.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qz-local-acct-id.h"
#include "qztp/qz-local-credentials.h"
#include "qztp/qztp-product.h"

extern char** environ;

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_seamLock;
std::vector<std::string> g_launcher = {"/usr/bin/pkexec"};
std::string g_sInstallerExe;
ZmPrivSystemctlFn g_pSystemctl = nullptr;
ZmServiceStateFn g_pServiceState = nullptr;

bool Fail6(TavTermErr& err, CStr& sErr, const std::string& s) {
  err = TavTErr_Failure;
  sErr = s.c_str();
  return false;
}

std::string OwnExe() {
  {
    std::lock_guard<std::mutex> g(g_seamLock);
    if (!g_sInstallerExe.empty()) return g_sInstallerExe;
  }
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Starts `args` with standard output and error on one pipe (and `fdIn` as
// input when >= 0); the pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, int fdIn, int& fdOut) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);
  if (fdIn >= 0) {
    posix_spawn_file_actions_adddup2(&fa, fdIn, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  std::vector<char*> argv;
  for (const auto& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int e = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (e != 0) {
    close(out[0]);
    return -1;
  }
  fdOut = out[0];
  return pid;
}

int WaitChild(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return st;
}

bool ServiceState(bool& bInstalled, bool& bRunning, TavTermErr& err, CStr& sErr) {
  ZmServiceStateFn p;
  {
    std::lock_guard<std::mutex> g(g_seamLock);
    p = g_pServiceState;
  }
  if (p != nullptr) {
    std::string s;
    if (p(bInstalled, bRunning, s)) return true;
    return Fail6(err, sErr, s);
  }
  return TavServiceIsRunning(kZmServerServiceName, bInstalled, bRunning, err, sErr);
}

bool PrivSystemctl(const std::vector<std::string>& args, TavTermErr& err, CStr& sErr) {
  ZmPrivSystemctlFn p;
  {
    std::lock_guard<std::mutex> g(g_seamLock);
    p = g_pSystemctl;
  }
  int nStatus = -1;
  std::string s;
  if (p != nullptr) {
    if (!p(args, nStatus, s)) return Fail6(err, sErr, s);
  } else if (geteuid() == 0) {
    // The elevated child is root already: systemctl directly.
    std::vector<std::string> a = {"/usr/bin/systemctl"};
    a.insert(a.end(), args.begin(), args.end());
    do_command(a, "", s, &nStatus);
  } else {
    PermissionsManager* pm = PermissionsManager::getInstance();
    if (pm == nullptr) return Fail6(err, sErr, "no user to ask for administrator rights");
    pm->setCancel(false);
    AuthorizationRef pAuth = pm->getAuthorizationWithMessage(u"Zemo Server");
    if (pAuth == nullptr) return Fail6(err, sErr, "Cannot get authorization rights");
    nStatus = AuthorizationExecuteWithPrivilegesAndWait(pAuth, "/usr/bin/systemctl", 0, args);
  }
  if (nStatus != 0) {
    std::string sCmd = "systemctl";
    for (const auto& a : args) sCmd += " " + a;
    return Fail6(err, sErr, sCmd + " failed (status " + std::to_string(nStatus) + ")");
  }
  return true;
}

// The elevated "--create-local-account": as root, for the user pkexec
// names, with the account's password on standard input (never on the
// command line, which every user may read).
int ElevatedCreateLocalAccount() {
  const char* pszUid = getenv("PKEXEC_UID");
  const passwd* pw = pszUid != nullptr ? getpwuid(static_cast<uid_t>(atoi(pszUid))) : nullptr;
  if (pw == nullptr || pw->pw_uid == 0) {
    printf("Install Failed: no calling user\n");
    return 1;
  }
  char line[256];
  if (fgets(line, sizeof line, stdin) == nullptr) {
    printf("Install Failed: no password given\n");
    return 1;
  }
  std::string sPwd = line;
  while (!sPwd.empty() && (sPwd.back() == '\n' || sPwd.back() == '\r')) sPwd.pop_back();
  if (sPwd.size() < 12) {
    printf("Install Failed: the password given is too short\n");
    return 1;
  }
  const CStr sId = QzLocalAcctIdFromLogin(pw->pw_name);
  TavTermErr err = TavTErr_None;
  CStr sErr;
  if (!g_server.InitFolders(CStr(), err, sErr) || !g_server.LoadSettings("", err, sErr)) {
    printf("Install Failed: %s\n", sErr.GetRawString());
    return 1;
  }
  // A users file that does not read stops here: it is never replaced by
  // the new account alone.
  if (!g_server.LoadUserAccounts(err, sErr) && err != TavTerr_NotFound) {
    printf("Install Failed: %s\n", sErr.GetRawString());
    return 1;
  }
  // An administrator the running daemon knows already, to hand it the
  // users through its management interface.
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  CStr sAdmin, sAdminPwd;
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& a = users.GetNext(pos)->m_value;
    if (a.IsAdmin && a.UserID != sId && !a.GetPwd().IsEmpty()) {
      sAdmin = a.UserID;
      sAdminPwd = a.GetPwd();
      break;
    }
  }
  QzServAccount acct;
  if (!g_server.CreateLocalServerAccount(sId, acct, err, sErr)) {
    printf("Install Failed: CreateLocalServerAccount: %s\n", sErr.GetRawString());
    return 1;
  }
  acct.SetPwd(sPwd.c_str());
  if (!g_server.SetUser(sId, acct, sErr)) {
    printf("Install Failed: %s\n", sErr.GetRawString());
    return 1;
  }
  bool bInstalled = false, bRunning = false;
  TavTermErr e2;
  CStr s2;
  ServiceState(bInstalled, bRunning, e2, s2);
  bool bDone = false;
  if (bRunning && !sAdmin.IsEmpty()) {
    TavFileServerManager m;
    if (m.ConnectFSM(sAdmin, sAdminPwd, err, sErr) && m.ChangeServerSettingsUsers(err, sErr)) {
      bDone = true;
    } else {
      g_lf.WriteDateLogFmtA("CreateLocalServerAccount: management interface: %s\n",
                            sErr.GetRawString());
    }
  }
  if (!bDone) {
    // The daemon would write its own copy of the users over ours: it is
    // stopped while the file is written and started again.
    if (bRunning && !PrivSystemctl({"stop", kZmServerServiceName}, err, sErr)) {
      printf("Install Failed: %s\n", sErr.GetRawString());
      return 1;
    }
    const bool bSaved =
        g_server.SaveUserAccounts(true, "QzConnectSetupDlg::SaveSettings", err, sErr);
    if (bRunning) {
      TavTermErr e3;
      CStr s3;
      PrivSystemctl({"start", kZmServerServiceName}, e3, s3);
    }
    if (!bSaved) {
      printf("Install Failed: SaveSettingsAndUsers: %s\n", sErr.GetRawString());
      return 1;
    }
  }
  // What the caller's bookmark needs besides the password it chose.
  printf("UserID: %s\nComputerId: %s\nINSTALL-OK\n", acct.UserID.GetRawString(),
         acct.ComputerId.GetRawString());
  return 0;
}

// The value of "<key>: " in the answer.
std::string AnswerValue(const std::string& sAnswer, const std::string& sKey) {
  const std::string k = sKey + ": ";
  size_t n = sAnswer.find(k);
  if (n != 0) n = sAnswer.find("\n" + k);
  if (n == std::string::npos) return "";
  if (n != 0) n++;
  const size_t b = n + k.size(), e = sAnswer.find_first_of("\r\n", b);
  return sAnswer.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

}  // namespace

bool do_command(const std::vector<std::string>& args, const std::string& sInput,
                std::string& sOutput, int* pStatus) {
  sOutput.clear();
  int in[2] = {-1, -1};
  if (!sInput.empty() && pipe2(in, O_CLOEXEC) != 0) in[0] = in[1] = -1;
  int fdOut = -1;
  const pid_t pid = Spawn(args, in[0], fdOut);
  if (in[0] >= 0) close(in[0]);
  if (pid < 0) {
    if (in[1] >= 0) close(in[1]);
    if (pStatus != nullptr) *pStatus = 127 << 8;
    return true;
  }
  // The input is written while the output is read, so neither side blocks
  // on a full pipe.
  size_t nIn = 0;
  char buf[4096];
  for (;;) {
    pollfd p[2] = {{fdOut, POLLIN, 0}, {in[1], POLLOUT, 0}};
    const int n = poll(p, in[1] >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (in[1] >= 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t w = write(in[1], sInput.data() + nIn, sInput.size() - nIn);
      if (w > 0) nIn += static_cast<size_t>(w);
      if (w <= 0 || nIn == sInput.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t r = read(fdOut, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      sOutput.append(buf, static_cast<size_t>(r));
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(fdOut);
  const int st = WaitChild(pid);
  if (pStatus != nullptr) *pStatus = st;
  return true;
}

void ZmSetAuthorizeLauncher(const std::vector<std::string>& launcher) {
  std::lock_guard<std::mutex> g(g_seamLock);
  g_launcher = launcher;
}

void ZmSetInstallerExecutable(const std::string& sExe) {
  std::lock_guard<std::mutex> g(g_seamLock);
  g_sInstallerExe = sExe;
}

void ZmSetPrivSystemctl(ZmPrivSystemctlFn pFn) {
  std::lock_guard<std::mutex> g(g_seamLock);
  g_pSystemctl = pFn;
}

void ZmSetServiceState(ZmServiceStateFn pFn) {
  std::lock_guard<std::mutex> g(g_seamLock);
  g_pServiceState = pFn;
}

bool do_authorize_command(const std::vector<std::string>& cmd, const std::string& sPrompt,
                          std::string& sOutput, int& nStatus, std::string& sErr,
                          const std::string& sInput) {
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> g(g_seamLock);
    args = g_launcher;
  }
  args.push_back(OwnExe());
  args.insert(args.end(), cmd.begin(), cmd.end());
  g_lf.WriteDateLogFmtA("AuthorizeCommand: %s\n", sPrompt.c_str());
  for (const auto& s : cmd) g_lf.WriteDateLogFmtA("    param = %s\n", s.c_str());
  std::string sAll;
  do_command(args, sInput, sAll, &nStatus);
  // pkexec's own refusals: 126 the dialog dismissed, 127 not authorised.
  const bool bLauncher = !args.empty() && args[0] != OwnExe();
  if (WIFEXITED(nStatus) &&
      (WEXITSTATUS(nStatus) == 127 || (bLauncher && WEXITSTATUS(nStatus) == 126)) &&
      sAll.find("childpid = ") == std::string::npos) {
    sErr = "Cannot get authorization rights";
    g_lf.WriteDateLogFmtA("AuthorizeCommand: error %s\n", sErr.c_str());
    return false;
  }
  const size_t nLine = sAll.find('\n');
  const std::string sFirst = sAll.substr(0, nLine);
  const size_t nPid = sFirst.find("childpid = ");
  if (nLine == std::string::npos || nPid == std::string::npos ||
      sFirst.find_first_of("0123456789", nPid + 11) != nPid + 11) {
    sErr = "wrong child pid format";
    g_lf.WriteDateLogFmtA("AuthorizeCommand: wait error %s\n", sErr.c_str());
    return false;
  }
  sOutput = sAll.substr(nLine + 1);
  g_lf.WriteDateLogFmtA("AuthorizeCommand: answer %s\n", sOutput.c_str());
  return true;
}

bool ZmInstallAnswerOk(const std::string& sAnswer, int nStatus, TavTermErr& err, CStr& sErr) {
  // The last non-empty line, without its carriage return.
  std::string sLast;
  size_t e = sAnswer.size();
  while (e > 0) {
    const size_t b = sAnswer.rfind('\n', e - 1);
    std::string sLine = sAnswer.substr(b == std::string::npos ? 0 : b + 1,
                                       e - (b == std::string::npos ? 0 : b + 1));
    while (!sLine.empty() && (sLine.back() == '\r' || sLine.back() == ' ')) sLine.pop_back();
    if (!sLine.empty()) {
      sLast = sLine;
      break;
    }
    if (b == std::string::npos) break;
    e = b;
  }
  const bool bExit0 = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
  if (bExit0 && sLast == "INSTALL-OK") return true;
  std::string sText;
  for (size_t i = 0; i < sAnswer.size(); i++) {
    if (sAnswer[i] == '\r' && i + 1 < sAnswer.size() && sAnswer[i + 1] == '\n') continue;
    sText += sAnswer[i] == '\n' ? ' ' : sAnswer[i];
  }
  if (!bExit0) {
    sText = (WIFEXITED(nStatus) ? "exit status " + std::to_string(WEXITSTATUS(nStatus))
                                : "ended by signal " + std::to_string(WTERMSIG(nStatus))) +
            ": " + sText;
  }
  return Fail6(err, sErr, sText);
}

void ZmElevatedInstall(int argc, char** argv) {
  if (argc < 2 || strcmp(argv[1], "--create-local-account") != 0) return;
  printf("childpid = %d\n", static_cast<int>(getpid()));
  fflush(stdout);
  if (geteuid() != 0 || argc != 2) {
    printf("Install Failed: --create-local-account needs administrator rights\n");
    exit(1);
  }
  const int n = ElevatedCreateLocalAccount();
  fflush(stdout);
  exit(n);
}

bool ZmInstall::Install(const std::vector<std::string>& cmd, TavTermErr& err, CStr& sErr,
                        const std::string& sInput, std::string* pAnswer) {
  std::string sOut, sE;
  int nStatus = 0;
  if (!do_authorize_command(cmd, "ZEMO will be installed to the Application folder", sOut, nStatus,
                            sE, sInput)) {
    sErr = sE.c_str();
    return false;
  }
  if (pAnswer != nullptr) *pAnswer = sOut;
  return ZmInstallAnswerOk(sOut, nStatus, err, sErr);
}

bool ZmInstall::CreateLocalServerAccount(TavTermErr& err, CStr& sErr) {
  CStr sId, sE;
  QzGetLocalAcctUserId(sId);
  QzServAccount acct;
  if (!sId.IsEmpty() && g_server.GetUser(sId, acct, sE)) return true;
  // The client's profile (the bookmark's folder) from the environment.
  const char* pszCfg = getenv("XDG_CONFIG_HOME");
  const char* pszHome = getenv("HOME");
  const std::string sProfile = (pszCfg != nullptr && *pszCfg == '/'
                                    ? std::string(pszCfg)
                                    : std::string(pszHome != nullptr ? pszHome : "") + "/.config") +
                               "/Zemo";
  // The password is chosen here and handed to the elevated step on its
  // input, so that the bookmark is saved by this user with this user's
  // keys.
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[20];
  if (!TavGenerateRandomBytes(raw, sizeof raw, err, sErr)) return false;
  std::string sPwd;
  for (unsigned char c : raw) sPwd += kAlphabet[c % 62];
  std::string sAnswer;
  if (!Install({"--create-local-account"}, err, sErr, sPwd + "\n", &sAnswer)) {
    g_lf.WriteDateLogFmtA("CreateLocalServerAccount: %s\n", sErr.GetRawString());
    return false;
  }
  QzAccountInfo info;
  info.UserId = AnswerValue(sAnswer, "UserID").c_str();
  info.CompId = AnswerValue(sAnswer, "ComputerId").c_str();
  info.SetPwd(sPwd.c_str());
  QztpProduct product;
  QzSetupZemoProduct(product);
  if (!QzConnectAcctSave(product, CStr(sProfile.c_str()) + "/LocalAcct.tic", true, info,
                         "QzConnectSetupDlg::SaveSettings", err, sErr)) {
    sErr = "Saving Local User Account: " + sErr;
    return false;
  }
  g_LocalAcct_conn = info;
  return true;
}

std::string captionFromUrl(const std::string& sUrl) {
  std::string s = sUrl;
  for (const char* p : {"qztp://", "qztps://", ".zemo"}) {
    for (size_t n; (n = s.find(p)) != std::string::npos;) s.erase(n, strlen(p));
  }
  while (!s.empty() && s.back() == ':') s.pop_back();
  while (!s.empty() && s.front() == ':') s.erase(0, 1);
  if (size_t n = s.find('.'); n != std::string::npos) s = s.substr(0, n);
  if (size_t n = s.find('/'); n != std::string::npos) s = s.substr(0, n);
  return s;
}

std::string descriptionFromError(const std::string& sErr) {
  return "The network is unresponsive and Zemo stalls in perfomance of operation:\r\n" + sErr +
         "\r\n\r\nProbably this happen because of network error.\r\nYou may wait longer or unmount "
         "drive now.";
}

bool ZmTryStartQzServerService(TavTermErr& err, CStr& sErr) {
  bool bInstalled = false, bRunning = false;
  if (!ServiceState(bInstalled, bRunning, err, sErr)) return false;
  if (!bInstalled || bRunning) return true;
  TavTermErr e2;
  CStr s2;
  if (!PrivSystemctl({"start", kZmServerServiceName}, e2, s2))
    g_lf.WriteDateLogFmtA("ZmTryStartQzServerService: %s\n", s2.GetRawString());
  return true;
}

bool ZmStartQzServerService(TavTermErr& err, CStr& sErr) {
  ZmTryStartQzServerService(err, sErr);
  return true;
}

bool ZmStopQzServerService(bool, TavTermErr& err, CStr& sErr) {
  return PrivSystemctl({"stop", kZmServerServiceName}, err, sErr);
}

bool QzNotifyZmServerOfProxyChanges(const CTavProxyInfo& proxy, TavTermErr& err, CStr& sErr) {
  TavFileServerManager m;
  if (!m.ConnectFSM(g_LocalAcct_conn.UserId, g_LocalAcct_conn.GetPwd(), err, sErr)) {
    sErr = "Cannot Connect to ManageAPI of qz-server: " + sErr;
    return false;
  }
  if (!m.ChangeProxySettings(proxy, err, sErr)) {
    sErr = "Cannot change Proxy settings via ManageAPI: " + sErr;
    return false;
  }
  return true;
}
