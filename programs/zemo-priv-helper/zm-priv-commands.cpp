// zm-priv-commands.cpp: the helper's install commands (zm-priv-commands.h).
#include "programs/zemo-priv-helper/zm-priv-commands.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/zm-priv-ops.h"

// Carries out install, update and removal steps named by words on the command line, running as
// root for a checked caller. InstallerElevatedCommands walks the arguments and hands one CTool to
// the step functions, which read their operands by position after the command word. The steps
// check paths through the policy functions, then start system tools through Run and judge the wait
// status with Exited0. Failures gather in CTool's bFailed, which becomes the process's exit
// status. Within a step the order is fixed: the pid line goes out first, checks come before
// changes, and the success line comes last.
extern char** environ;

namespace {

// The words are matched whole. Both the test for a command word and the walk use this list, so a
// new command needs an entry here and a branch in the walk: an entry without a branch would be
// counted as handled, do nothing and exit 0.
const char* const kWords[] = {
    "--uninstall-installer", "--install-zemo",   "--migrate-home-mapping", "--install-driver",
    "--install-server",      "--start-server",   "--check-driver",         "--load-driver",
    "--complete-install",    "--start-install",  "--remove-server",        "--remove-files",
    "--remove-driver",       "--update-profile", "--remove-profile",       "--silent-update"};

// Written into the marker file by "--complete-install"; the version check of an update asks
// dpkg-query instead.
constexpr const char* kVersion = "2.6.4.4";
// Compared with the Package field of a package file before it is installed, and also the name that
// dpkg-query and apt-get remove are given.
constexpr const char* kPackage = "zemo";

// State of one walk over the arguments. It borrows the caller and argv, so both must outlive it.
// Once bFailed is set it is not cleared, so a later command that succeeds cannot turn the exit
// status back to 0.
struct CTool {
  const ZmPrivCaller& caller;
  int argc;
  char** argv;
  bool bFailed = false;

  [[noreturn]] void Exit() {
    fflush(stdout);
    exit(bFailed ? 1 : 0);
  }
  void PrintPid() {
    printf("childpid = %llu\n", static_cast<unsigned long long>(getpid()));
    // Flushed at once because stdout is block-buffered on a pipe: without this the reader would
    // see the pid only after a long step such as apt-get had ended.
    fflush(stdout);
  }
  // Not flushed here; the walk flushes after each command, and Exit does so too.
  void Ok() { printf("INSTALL-OK\r\n"); }
  // The failure line; `bStop` ends the tool.
  void Fail(const char* pszFormat, const std::string& sErr, bool bStop) {
    // The format must take exactly one string. A caller with nothing to add still puts "%s" in its
    // format and passes an empty text.
    printf(pszFormat, sErr.c_str());
    fflush(stdout);
    bFailed = true;
    // With bStop the call does not come back, so callers may go on as if their check had passed.
    // Without it the walk continues and only the exit status remembers the failure.
    if (bStop) Exit();
  }
  // Null past the end, so a missing operand can be told from an empty one.
  const char* Arg(int i) const { return i < argc ? argv[i] : nullptr; }
};

// The environment can replace a tool's path only in builds with the test macro; otherwise the
// default is returned whatever the environment holds.
std::string Seam(const char* pszName, const char* pszDefault) {
#ifdef ZEMO_PRIV_HELPER_TEST_SEAMS
  const char* p = getenv(pszName);
  if (p != nullptr && p[0] != 0) return p;
#else
  (void)pszName;
#endif
  return pszDefault;
}

// Runs `args` with `env` (none: the helper's), its output into `sOut`; the
// wait status, or -1 when it could not start.
int Run(const std::vector<std::string>& args, std::string* pOut,
        const std::vector<std::string>* pEnv = nullptr, const std::string& sCwd = "") {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the started program. The copies made by
  // dup2 onto 1 and 2 lose that flag and stay open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  std::vector<char*> argv, envp;
  // The pointers refer to the strings in `args`, which must stay alive and unchanged until the
  // program has started.
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  if (pEnv != nullptr) {
    for (const std::string& s : *pEnv) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
  }
  // The working folder is set in the child alone: a shell-free "cd" is not
  // in posix_spawn, so the folder goes first as the child's own chdir.
  pid_t pid = -1;
  int nErr = 0;
  if (sCwd.empty()) {
    nErr = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(),
                       pEnv != nullptr ? envp.data() : environ);
  } else {
    pid = fork();
    if (pid == 0) {
      dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      // Exit codes tell the two child failures apart: 126 for the folder, 127 for a failed exec.
      // The caller then gets a wait status such as 127 * 256 = 32512, not -1. _exit is used so
      // that the child does not flush the parent's buffered output a second time.
      if (chdir(sCwd.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), pEnv != nullptr ? envp.data() : environ);
      _exit(127);
    }
    if (pid < 0) nErr = errno;
  }
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write end before reading, or the loop below would never see the end
  // of the output.
  close(fds[1]);
  std::string sOut;
  char buf[4096];
  // The output is drained before waitpid: a child that filled the pipe would block, and waiting
  // for it first would hang both. Standard error is in the same text as standard output.
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sOut.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (pOut != nullptr) *pOut = sOut;
  if (nErr != 0) return -1;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return st;
}

// The sign test comes first because -1 from Run is not a wait status and must not reach the
// macros.
bool Exited0(int st) { return st >= 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0; }

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// A folder made or fixed to be root's with `mode`; a link is refused.
bool RootFolder(const std::string& s, mode_t mode, std::string& sErr) {
  // An existing item is accepted at this point; the lstat below decides whether it is a real
  // folder, since lstat reports a link as a link.
  if (mkdir(s.c_str(), mode) != 0 && errno != EEXIST) {
    sErr = "cannot create " + s + ": " + strerror(errno);
    return false;
  }
  struct stat st {};
  if (lstat(s.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    sErr = s + " is not a folder";
    return false;
  }
  // Needed for a new folder too, because mkdir's mode is cut by the umask and an older folder may
  // have another owner or mode.
  if (ZmOpChown(s, 0, 0) != 0 || ZmOpChmod(s, mode) != 0) {
    sErr = "cannot make " + s + " root's: " + strerror(errno);
    return false;
  }
  return true;
}

void Systemctl(const std::vector<std::string>& words) {
  // Each word becomes its own argument, with no shell to split or expand it.
  std::vector<std::string> args = {ZmPrivSystemctl()};
  args.insert(args.end(), words.begin(), words.end());
  Run(args, nullptr);
}

bool WriteMarker(CTool& t, const std::string& sText) {
  t.PrintPid();
  const std::string sFile = ZmPrivDataFolder() + "/version_installed.txt";
  std::string sErr;
  if (!RootFolder(ZmPrivDataFolder(), 0755, sErr)) {
    t.Fail("Install Failed %s\r\n", sErr, false);
    return false;
  }
  // The old marker is removed so that O_EXCL can insist on a newly made file: whatever stands at
  // that name again by then, a link included, makes the open fail instead of being written
  // through.
  unlink(sFile.c_str());
  const int fd = open(sFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 || write(fd, sText.data(), sText.size()) != ssize_t(sText.size()) || close(fd) != 0) {
    t.Fail("Install Failed %s\r\n", "cannot write " + sFile + ": " + strerror(errno), false);
    return false;
  }
  // Sets the exact mode whatever the umask took away at creation.
  chmod(sFile.c_str(), 0644);
  t.Ok();
  return true;
}

// The home folder argument of the profile commands: the caller's own.
bool HomeArg(CTool& t, int i, std::string& sHome, std::string& sErr) {
  const char* p = t.Arg(i);
  // A leading "--" counts as missing, so that in "--update-profile --start-server" the next
  // command word is not taken for a folder.
  if (p == nullptr || p[0] == 0 || strncmp(p, "--", 2) == 0) {
    sErr = "missing home folder";
    return false;
  }
  std::string sSafe, sWhy;
  // The home itself: a path inside it that exists only for this check.
  if (t.caller.sHome.empty() ||
      !ZmPrivCheckPath(t.caller, std::string(p) + "/.zemo-check", true, sSafe, sWhy) ||
      sSafe != t.caller.sHome + "/.zemo-check") {
    sErr = std::string("not the calling user's home: ") + p;
    return false;
  }
  // Hands back the caller's recorded home, not the argument's spelling. The comparison above needs
  // an exact match: for a home of /home/ann, a checked result of /home/ann/docs/.zemo-check is
  // refused.
  sHome = t.caller.sHome;
  return true;
}

std::string DebField(const std::string& sDeb, const char* pszField) {
  std::string sOut;
  const int st = Run(
      {Seam("ZEMO_PRIV_HELPER_DPKG_DEB", "/usr/bin/dpkg-deb"), "--field", sDeb, pszField}, &sOut);
  // Empty stands for a failed query, since the captured text may then be an error message. Callers
  // refuse an empty name or version.
  return Exited0(st) ? Trim(sOut) : std::string();
}

// The keyring of an update: a regular file of root's that nobody else may
// write, in a folder of root's.
bool KeyringOk(const std::string& sKey, std::string& sErr) {
  struct stat st {};
  // lstat is used so that a link to a keyring is not accepted as a regular file.
  if (sKey.empty() || sKey[0] != '/' || lstat(sKey.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    sErr = "no keyring file: " + sKey;
    return false;
  }
  // 022 is the write bit of group and others: mode 0644 passes, while 0664 is refused because 0664
  // & 022 is 020.
  if (st.st_uid != 0 || (st.st_mode & 022) != 0) {
    sErr = "the keyring may be written by others than root: " + sKey;
    return false;
  }
  return true;
}

// Installs the package file `sDeb` with apt-get, HOME and TMPDIR in a new
// private folder removed afterwards.
bool AptInstall(const std::string& sDeb, std::string& sErr) {
  // A writable array, because mkdtemp puts the final name in place of the X characters.
  char szHome[] = "/tmp/zemo-update-XXXXXX";
  if (mkdtemp(szHome) == nullptr) {
    sErr = std::string("cannot make a private folder: ") + strerror(errno);
    return false;
  }
  chmod(szHome, 0700);
  const std::string sDir = sDeb.substr(0, sDeb.find_last_of('/'));
  // The "./" makes apt-get read the argument as a file instead of a package name in its sources.
  // For /tmp/a/zemo.deb the command runs in /tmp/a with ./zemo.deb; for a file directly under the
  // root the folder part is empty and "/" is used.
  const std::string sName = "./" + sDeb.substr(sDeb.find_last_of('/') + 1);
  // This list replaces the helper's environment completely, so the caller's variables do not reach
  // apt-get or the package's scripts. The noninteractive setting keeps debconf from waiting for
  // answers, as standard input is /dev/null.
  const std::vector<std::string> env = {
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin", std::string("HOME=") + szHome,
      std::string("TMPDIR=") + szHome, "DEBIAN_FRONTEND=noninteractive", "LC_ALL=C.UTF-8"};
  std::string sOut;
  const int st = Run({Seam("ZEMO_PRIV_HELPER_APT", "/usr/bin/apt-get"), "install", "-y", sName},
                     &sOut, &env, sDir.empty() ? "/" : sDir);
  // Removed before the status is looked at, so a failed install also leaves no folder behind.
  ZmOpRemoveTree(szHome);
  if (!Exited0(st)) {
    // Only the last line goes into the message: output "Reading\nE: broken\n" gives "E: broken".
    std::string sLast = Trim(sOut);
    const size_t n = sLast.find_last_of('\n');
    if (n != std::string::npos) sLast = sLast.substr(n + 1);
    sErr = "apt-get install failed: " + sLast;
    return false;
  }
  return true;
}

// Returns the checked path, or an empty string with the reason in sErr. Callers go on with the
// returned path, not the argument.
std::string SafePackagePath(CTool& t, int i, std::string& sErr) {
  const char* p = t.Arg(i);
  std::string sSafe;
  if (p == nullptr || p[0] == 0) {
    sErr = "missing package file";
    return "";
  }
  if (!ZmPrivCheckPath(t.caller, p, false, sSafe, sErr)) return "";
  struct stat st {};
  if (lstat(sSafe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    sErr = "not a package file: " + sSafe;
    return "";
  }
  return sSafe;
}

void SilentUpdate(CTool& t, int i) {
  t.PrintPid();
  // The daemon that started the update is stopped by the package's scripts
  // meanwhile: the update goes on.
  signal(SIGTERM, SIG_IGN);
  // Ignored signals stay ignored across exec, so the tools started below begin with the same
  // setting.
  signal(SIGHUP, SIG_IGN);
  std::string sErr;
  const std::string sDeb = SafePackagePath(t, i + 1, sErr);
  if (sDeb.empty()) t.Fail("Install Failed %s\r\n", sErr, true);
  std::string sSig;
  if (t.Arg(i + 2) == nullptr || !ZmPrivCheckPath(t.caller, t.Arg(i + 2), false, sSig, sErr)) {
    t.Fail("Install Failed %s\r\n", t.Arg(i + 2) ? sErr : "missing signature file", true);
  }
  const std::string sKey = t.Arg(i + 3) != nullptr ? t.Arg(i + 3) : "";
  if (!KeyringOk(sKey, sErr)) t.Fail("Install Failed %s\r\n", sErr, true);
  std::string sOut;
  // The signature is checked before dpkg-deb reads the file's fields and before apt-get runs. The
  // fields are therefore taken from a file that gpgv has accepted against this keyring.
  const int st =
      Run({Seam("ZEMO_PRIV_HELPER_GPGV", "/usr/bin/gpgv"), "--keyring", sKey, sSig, sDeb}, &sOut);
  if (!Exited0(st)) t.Fail("Install Failed %s\r\n", "signature check failed: " + Trim(sOut), true);
  const std::string sName = DebField(sDeb, "Package"), sNew = DebField(sDeb, "Version");
  if (sName != kPackage) t.Fail("Install Failed %s\r\n", "not our package: " + sName, true);
  std::string sOld;
  const int stQuery = Run(
      {Seam("ZEMO_PRIV_HELPER_DPKG_QUERY", "/usr/bin/dpkg-query"), "-W", "-f=${Version}", kPackage},
      &sOld);
  // A failed query means no installed version; its output would be error text and must not be
  // compared as a version.
  sOld = Exited0(stQuery) ? Trim(sOld) : "";
  if (sNew.empty() ||
      (!sOld.empty() && !Exited0(Run({Seam("ZEMO_PRIV_HELPER_DPKG", "/usr/bin/dpkg"),
                                      "--compare-versions", sNew, "gt", sOld},
                                     nullptr)))) {
    t.Fail("Install Failed %s\r\n", "not a newer version: " + sNew + " (installed " + sOld + ")",
           true);
  }
  if (!AptInstall(sDeb, sErr)) t.Fail("Install Failed %s\r\n", sErr, true);
  t.Ok();
}

void InstallServer(CTool& t) {
  t.PrintPid();
  signal(SIGTERM, SIG_IGN);
  std::string sErr;
  // The data folder comes first because mkdir makes one level only. It stays readable with 0755,
  // while the server folder is closed to others with 0700.
  if (!RootFolder(ZmPrivDataFolder(), 0755, sErr) ||
      !RootFolder(ZmPrivServerFolder(), 0700, sErr)) {
    t.Fail("Install Failed %s\r\n", sErr, true);
  }
  // systemd must reread its unit files before a newly installed unit can be enabled.
  Systemctl({"daemon-reload"});
  Systemctl({"enable", "zemo-server.service"});
  t.Ok();
}

void RemoveServer(CTool& t) {
  t.PrintPid();
  signal(SIGTERM, SIG_IGN);
  // Both calls are needed: disabling only removes the start at boot and leaves a running service
  // alive.
  Systemctl({"stop", "zemo-server.service"});
  Systemctl({"disable", "zemo-server.service"});
  t.Ok();
}

void Profile(CTool& t, int i, bool bRemove) {
  t.PrintPid();
  std::string sHome, sErr;
  if (!HomeArg(t, i + 1, sHome, sErr)) {
    t.Fail(bRemove ? "Uninstall Failed %s\r\n" : "Install Failed %s\r\n", sErr, true);
  }
  // An update clears just the cache and keeps the settings; a removal deletes this and the four
  // items below.
  std::vector<std::string> items = {sHome + "/.cache/Zemo"};
  if (bRemove) {
    for (const char* p :
         {"/.config/Zemo", "/.local/state/Zemo", "/.config/autostart/zemo.desktop", "/.zemo"}) {
      items.push_back(sHome + p);
    }
  }
  // The first failure ends the tool, so items later in the list are then left in place.
  for (const std::string& s : items) {
    const int e = ZmOpRemoveTree(s);
    if (e != 0) {
      t.Fail(bRemove ? "Uninstall Failed %s\r\n" : "Install Failed %s\r\n",
             "cannot delete " + s + ": " + strerror(e), true);
    }
  }
  t.Ok();
}

void InstallZemo(CTool& t, int i) {
  t.PrintPid();
  const char* pUid = t.Arg(i + 1);
  const char* pGid = t.Arg(i + 2);
  if (pUid == nullptr || pGid == nullptr) {
    t.Fail("Install Failed %s\r\n", "must provide onwer group info", true);
  }
  char* e1 = nullptr;
  char* e2 = nullptr;
  const unsigned long uid = strtoul(pUid, &e1, 10), gid = strtoul(pGid, &e2, 10);
  // Each end pointer must stand on the closing null, which refuses "1000x". Empty text needs its
  // own test, because there the pointer also stands on a null and the number would read as 0,
  // root.
  if (pUid[0] == 0 || *e1 != 0 || pGid[0] == 0 || *e2 != 0 ||
      !ZmPrivRealUser(static_cast<uid_t>(uid)) || !ZmPrivRealGroup(static_cast<gid_t>(gid))) {
    t.Fail("Install Failed %s\r\n", std::string("no such user or group: ") + pUid + " " + pGid,
           true);
  }
  std::string sErr;
  const std::string sDeb = SafePackagePath(t, i + 3, sErr);
  if (sDeb.empty()) t.Fail("Install Failed %s\r\n", sErr, true);
  // A file whose field cannot be read gives an empty name and is refused here as well.
  if (DebField(sDeb, "Package") != kPackage) {
    t.Fail("Install Failed %s\r\n", "not our package: " + sDeb, true);
  }
  // The installed files stay root's: the user's ids only say for whom.
  if (!AptInstall(sDeb, sErr)) t.Fail("Install Failed %s\r\n", sErr, true);
  t.Ok();
}

}  // namespace

bool ZmPrivHasCommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    for (const char* w : kWords) {
      if (strcmp(argv[i], w) == 0) return true;
    }
  }
  return false;
}

// The caller must have been accepted before this is called; nothing here tests that again, and the
// steps rely on its home and identity.
void InstallerElevatedCommands(int argc, char** argv, const ZmPrivCaller& caller) {
  if (argc < 2) return;
  CTool t{caller, argc, argv};
  bool bHandled = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    bool bWord = false;
    for (const char* w : kWords) bWord = bWord || a == w;
    // Operands are passed over here because they are not command words; the steps themselves do
    // not advance the index. In "--install-zemo 1000 1000 /tmp/a/zemo.deb" the three operands are
    // visited and skipped.
    if (!bWord) continue;
    bHandled = true;
    if (a == "--uninstall-installer") {
      // The package is the installer: nothing of it stays to delete.
      t.PrintPid();
      t.Ok();
    } else if (a == "--install-zemo") {
      InstallZemo(t, i);
    } else if (a == "--migrate-home-mapping") {
      t.PrintPid();
      if (t.Arg(i + 1) == nullptr || t.Arg(i + 2) == nullptr) {
        t.Fail("Install Failed: missing Home Mapping migration arguments\r\n%s", "", true);
      }
      // No release of this system kept the old top-level mapping.
      t.Ok();
    } else if (a == "--install-driver" || a == "--remove-driver" || a == "--load-driver") {
      // The kernel's FUSE needs no driver of ours.
      t.PrintPid();
      if (a != "--load-driver") t.Ok();
    } else if (a == "--check-driver") {
      t.PrintPid();
      const bool bFuse = access("/dev/fuse", F_OK) == 0;
      // The ALLOW format has no "%s", so the extra argument is simply ignored there.
      printf(bFuse ? "\ndriverchecker: ALLOW\n" : "\ndriverchecker: ERROR %s\n", "no /dev/fuse");
      t.bFailed = t.bFailed || !bFuse;
    } else if (a == "--install-server") {
      InstallServer(t);
    } else if (a == "--start-server") {
      t.PrintPid();
      Systemctl({"start", "zemo-server.service"});
      t.Ok();
    } else if (a == "--complete-install") {
      WriteMarker(t, kVersion);
    } else if (a == "--start-install") {
      WriteMarker(t, "install");
    } else if (a == "--remove-server") {
      RemoveServer(t);
    } else if (a == "--remove-files") {
      // The files are the package's: removing it removes them.
      t.PrintPid();
      std::string sOut;
      const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                            "DEBIAN_FRONTEND=noninteractive"};
      const int st =
          Run({Seam("ZEMO_PRIV_HELPER_APT", "/usr/bin/apt-get"), "remove", "-y", kPackage}, &sOut,
              &env);
      // Also taken when apt-get could not be started, since Run then gives -1.
      if (!Exited0(st)) t.Fail("Uninstall Failed %s\r\n", "apt-get remove failed", true);
      t.Ok();
    } else if (a == "--update-profile") {
      Profile(t, i, false);
    } else if (a == "--remove-profile") {
      Profile(t, i, true);
    } else if (a == "--silent-update") {
      SilentUpdate(t, i);
    }
    fflush(stdout);
  }
  // Ends the process with the gathered status, so control returns to the caller only when no word
  // was found.
  if (bHandled) t.Exit();
}
