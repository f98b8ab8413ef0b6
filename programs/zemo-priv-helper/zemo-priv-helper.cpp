// zemo-priv-helper: the one program the permissions manager runs with
// administrator rights (through pkexec, which asks polkit and shows its
// dialog). It reads requests from its standard input, one at a time, does
// each with system calls (or runs the named program with an argument
// vector, never a shell) and answers each on its standard output with one
// line "<status> <errno>". It serves only the process that started it:
// nothing but that pipe reaches it. It ends at the end of its input.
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

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/zm-priv-ops.h"

namespace {

bool ParseMode(const std::string& s, mode_t& mode) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s) {
    if (c < '0' || c > '7') return false;
  }
  mode = static_cast<mode_t>(std::strtoul(s.c_str(), nullptr, 8));
  return true;
}

bool ParseId(const std::string& s, unsigned& n) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  n = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10));
  return true;
}

// The status and errno of one request.
void Serve(const std::vector<std::string>& r, int& nStatus, int& nErr) {
  nStatus = -1;
  nErr = EINVAL;
  if (r.empty()) return;
  const std::string& c = r[0];
  const size_t n = r.size();
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  unsigned a = 0, b = 0;
  if (c == "ping" && n == 1) {
    nErr = 0;
  } else if (c == "run" && n >= 2) {
    nErr = ZmOpRun(std::vector<std::string>(r.begin() + 1, r.end()), nStatus);
    return;
  } else if (c == "mkdir-p" && n == 2) {
    nErr = ZmOpMkdirP(r[1], 0755);
  } else if (c == "move-item" && n == 4 && (r[3] == "0" || r[3] == "1")) {
    nErr = ZmOpMoveItem(r[1], r[2], r[3] == "1");
  } else if (c == "remove" && n == 2) {
    nErr = ZmOpRemoveTree(r[1]);
  } else if (c == "sym-link" && n == 3) {
    nErr = ZmOpSymlink(r[1], r[2]);
  } else if (c == "set-file-uid" && n == 4 && ParseId(r[2], a) && ParseId(r[3], b)) {
    nErr = ZmOpChown(r[1], a, b);
  } else if (c == "chown" && n == 3 && ZmOpParseOwner(r[1], uid, gid)) {
    nErr = ZmOpChown(r[2], uid, gid);
  } else if (c == "chgrp" && n == 3 && ZmOpParseGroup(r[1], gid)) {
    nErr = ZmOpChown(r[2], static_cast<uid_t>(-1), gid);
  } else if (c == "chmod" && n == 3 && ParseMode(r[1], mode)) {
    nErr = ZmOpChmod(r[2], mode);
  } else if (c == "chown-r" && n == 3 && ZmOpParseOwner(r[1], uid, gid)) {
    nErr = ZmOpChownTree(r[2], uid, gid);
  } else if (c == "chmod-r" && n == 3 && ParseMode(r[1], mode)) {
    nErr = ZmOpChmodTree(r[2], mode);
  } else if (c == "xattr-clear-r" && n == 2) {
    nErr = ZmOpClearUserXattrsTree(r[1]);
  } else {
    return;
  }
  nStatus = nErr == 0 ? 0 : -1;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  umask(022);
  if (printf("ready\n") < 0 || fflush(stdout) != 0) return 1;
  std::vector<std::string> request;
  while (ZmOpReadRequest(STDIN_FILENO, request)) {
    int nStatus = -1, nErr = 0;
    Serve(request, nStatus, nErr);
    if (printf("%d %d\n", nStatus, nErr) < 0 || fflush(stdout) != 0) return 1;
  }
  return 0;
}
