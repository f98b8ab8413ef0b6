// zemo-priv-helper: the one program the product runs with administrator
// rights (through pkexec, which asks polkit and shows its dialog; its
// polkit action is "net.zemo.priv-helper"), or that a root process of the
// product starts directly.
//
// With a command word on its command line it is the install command tool
// (zm-priv-commands.h). Otherwise it reads requests from its standard
// input, one at a time, does each with system calls (or runs one of the
// few allowed programs with an argument vector, never a shell) and answers
// each on its standard output with one line "<status> <errno>". It serves
// only the process that started it, and only when that is a program of
// the product; every request is checked (zm-priv-policy.h) and logged,
// and a refused one is answered "-1 <EACCES>" with nothing done. It ends
// at the end of its input.
//
// Requests (zm-priv-ops.h frames them):
//   ping
//   run <program> <args...>            status: the program's wait status
//   mkdir-p <path>
//   move-item <source> <destination> <0|1: copy>
//   remove <path>
//   sym-link <link path> <destination>
//   set-file-uid <path> <uid> <gid>
//   chown <owner[:group]> <path>   chgrp <group> <path>   chmod <octal> <path>
//   chown-r <owner[:group]> <path> chmod-r <octal> <path>
//   xattr-clear-r <path>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/zm-priv-ops.h"
#include "programs/zemo-priv-helper/zm-priv-commands.h"
#include "programs/zemo-priv-helper/zm-priv-policy.h"

namespace {

bool ParseMode(const std::string& s, mode_t& mode) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s) {
    if (c < '0' || c > '7') return false;
  }
  mode = static_cast<mode_t>(std::strtoul(s.c_str(), nullptr, 8));
  // Never a set-user-id or set-group-id item made by root.
  return (mode & 06000) == 0;
}

bool ParseId(const std::string& s, unsigned& n) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  n = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
  return true;
}

bool Owner(const std::string& s, uid_t& uid, gid_t& gid) {
  gid = static_cast<gid_t>(-1);
  return ZmOpParseOwner(s, uid, gid) && ZmPrivRealUser(uid) &&
         (gid == static_cast<gid_t>(-1) || ZmPrivRealGroup(gid));
}

// A source of a copy or move: an allowed place, or an item of the calling
// user's own in a folder of theirs (their private temporary folder).
bool Source(const ZmPrivCaller& caller, const std::string& sPath, std::string& sSafe,
            std::string& sWhy) {
  if (ZmPrivCheckPath(caller, sPath, false, sSafe, sWhy)) return true;
  if (caller.uid == static_cast<uid_t>(-1) || sPath.empty() || sPath[0] != '/') return false;
  char szDir[4096];
  const std::string sDir = sPath.substr(0, sPath.find_last_of('/'));
  if (realpath(sDir.empty() ? "/" : sDir.c_str(), szDir) == nullptr) return false;
  struct stat stDir {
  }, stItem{};
  const std::string sItem = std::string(szDir) + sPath.substr(sPath.find_last_of('/'));
  if (stat(szDir, &stDir) != 0 || lstat(sItem.c_str(), &stItem) != 0) return false;
  if (stDir.st_uid != caller.uid || stItem.st_uid != caller.uid) return false;
  sSafe = sItem;
  return true;
}

// The status and errno of one request; `sVerdict` for the log.
void Serve(const ZmPrivCaller& caller, std::vector<std::string> r, int& nStatus, int& nErr,
           std::string& sVerdict) {
  nStatus = -1;
  nErr = EINVAL;
  sVerdict = "refused: malformed";
  if (r.empty()) return;
  const std::string c = r[0];
  const size_t n = r.size();
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  unsigned a = 0, b = 0;
  std::string p1, p2, sWhy;
  auto path = [&](size_t i, std::string& sSafe) {
    return i < n && ZmPrivCheckPath(caller, r[i], false, sSafe, sWhy);
  };
  auto refuse = [&](const std::string& s) {
    nErr = EACCES;
    sVerdict = "refused: " + s;
  };
  if (c == "ping" && n == 1) {
    nErr = 0;
  } else if (c == "run" && n >= 2) {
    std::vector<std::string> args(r.begin() + 1, r.end());
    if (!ZmPrivProgramAllowed(caller, args, sWhy)) return refuse(sWhy);
    nErr = ZmOpRun(args, nStatus);
    sVerdict = "run: errno " + std::to_string(nErr) + " status " + std::to_string(nStatus);
    return;
  } else if (c == "mkdir-p" && n == 2) {
    if (!path(1, p1)) return refuse(sWhy);
    nErr = ZmOpMkdirP(p1, 0755);
  } else if (c == "move-item" && n == 4 && (r[3] == "0" || r[3] == "1")) {
    if (!Source(caller, r[1], p1, sWhy) || !path(2, p2)) return refuse(sWhy);
    nErr = ZmOpMoveItem(p1, p2, r[3] == "1");
  } else if (c == "remove" && n == 2) {
    if (!path(1, p1)) return refuse(sWhy);
    nErr = ZmOpRemoveTree(p1);
  } else if (c == "sym-link" && n == 3) {
    if (!path(1, p1)) return refuse(sWhy);
    nErr = ZmOpSymlink(p1, r[2]);
  } else if (c == "set-file-uid" && n == 4 && ParseId(r[2], a) && ParseId(r[3], b)) {
    if (!ZmPrivRealUser(a) || !ZmPrivRealGroup(b)) return refuse("no such user or group");
    if (!path(1, p1)) return refuse(sWhy);
    nErr = ZmOpChown(p1, a, b);
  } else if ((c == "chown" || c == "chown-r") && n == 3) {
    if (!Owner(r[1], uid, gid)) return refuse("no such user or group: " + r[1]);
    if (!path(2, p1)) return refuse(sWhy);
    nErr = c == "chown" ? ZmOpChown(p1, uid, gid) : ZmOpChownTree(p1, uid, gid);
  } else if (c == "chgrp" && n == 3) {
    if (!ZmOpParseGroup(r[1], gid) || !ZmPrivRealGroup(gid))
      return refuse("no such group: " + r[1]);
    if (!path(2, p1)) return refuse(sWhy);
    nErr = ZmOpChown(p1, static_cast<uid_t>(-1), gid);
  } else if ((c == "chmod" || c == "chmod-r") && n == 3) {
    if (!ParseMode(r[1], mode)) return refuse("mode refused: " + r[1]);
    if (!path(2, p1)) return refuse(sWhy);
    nErr = c == "chmod" ? ZmOpChmod(p1, mode) : ZmOpChmodTree(p1, mode);
  } else if (c == "xattr-clear-r" && n == 2) {
    if (!path(1, p1)) return refuse(sWhy);
    nErr = ZmOpClearUserXattrsTree(p1);
  } else {
    return;
  }
  nStatus = nErr == 0 ? 0 : -1;
  sVerdict = nErr == 0 ? "done" : "failed: " + std::string(strerror(nErr));
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  umask(022);
  ZmPrivCaller caller;
  std::string sWhy;
  const bool bTrusted = ZmPrivReadCaller(caller, sWhy);
  std::vector<std::string> words(argv, argv + argc);
  if (ZmPrivHasCommandWord(argc, argv)) {
    if (!bTrusted) {
      ZmPrivLog(caller, words, "refused: " + sWhy);
      printf("childpid = %llu\nInstall Failed %s\r\n", static_cast<unsigned long long>(getpid()),
             sWhy.c_str());
      return 1;
    }
    ZmPrivLog(caller, words, "commands");
    InstallerElevatedCommands(argc, argv, caller);
  }
  if (!bTrusted) {
    ZmPrivLog(caller, words, "refused: " + sWhy);
    return 1;
  }
  if (printf("ready\n") < 0 || fflush(stdout) != 0) return 1;
  std::vector<std::string> request;
  while (ZmOpReadRequest(STDIN_FILENO, request)) {
    int nStatus = -1, nErr = 0;
    std::string sVerdict;
    Serve(caller, request, nStatus, nErr, sVerdict);
    ZmPrivLog(caller, request, sVerdict);
    if (printf("%d %d\n", nStatus, nErr) < 0 || fflush(stdout) != 0) return 1;
  }
  return 0;
}
