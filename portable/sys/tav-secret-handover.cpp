// tav-secret-handover.cpp: secrets on an inherited descriptor or an
// owner-only file.
#include "portable/sys/tav-secret-handover.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

using CStr = TAV::CStringT<char>;

bool TavReadAllFd(int fd, CStr& sOut, size_t nMax, TavTermErr& err, CStr& sErr) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = TavTErr_Failure;
      sErr.Format("read failed: %s", strerror(errno));
      return false;
    }
    if (n == 0) return true;
    if (static_cast<size_t>(sOut.GetLength()) + static_cast<size_t>(n) > nMax) {
      err = TavTErr_Failure;
      sErr = "too long";
      return false;
    }
    sOut.Append(buf, static_cast<int>(n));
  }
}

bool TavWriteAllFd(int fd, const CStr& s) {
  const char* p = s.GetRawString();
  size_t n = static_cast<size_t>(s.GetLength());
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool TavReadHandedSecrets(int fd, const CStr& sPath, CStr& sData, bool& bHad, TavTermErr& err,
                          CStr& sErr) {
  constexpr size_t kMax = 1 << 20;
  bHad = false;
  if (fd >= 0) {
    bHad = true;
    bool bOk = TavReadAllFd(fd, sData, kMax, err, sErr);
    close(fd);
    return bOk;
  }
  if (sPath.IsEmpty()) return true;
  bHad = true;
  const char* pszPath = sPath.GetRawString();
  int f = open(pszPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0) {
    err = TavTErr_Failure;
    sErr.Format("%s: %s", pszPath, strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    close(f);
    err = TavTErr_AccessDenied;
    sErr.Format("%s is not a file only its owner may read", pszPath);
    return false;
  }
  bool bOk = TavReadAllFd(f, sData, kMax, err, sErr);
  close(f);
  unlink(pszPath);
  return bOk;
}

bool TavStartWithSecrets(const std::string& sExe, const std::vector<std::string>& args,
                         const CStr& sSecrets, pid_t& pid, TavTermErr& err, CStr& sErr) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    err = TavTErr_Failure;
    sErr.Format("pipe failed: %s", strerror(errno));
    return false;
  }
  // The child gets the read end as descriptor 3 (dup2 clears close-on-exec).
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 3);
  std::vector<std::string> all = {sExe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid, sExe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    err = TavTErr_Failure;
    sErr.Format("Cannot start %s: %s", sExe.c_str(), strerror(rc));
    return false;
  }
  // A pipe holds 64 KiB; a larger record would block until the child reads.
  struct sigaction sa = {}, old = {};
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, &old);
  bool bOk = TavWriteAllFd(fds[1], sSecrets);
  sigaction(SIGPIPE, &old, nullptr);
  close(fds[1]);
  if (!bOk) {
    err = TavTErr_Failure;
    sErr.Format("Cannot hand the secrets to %s", sExe.c_str());
    return false;
  }
  return true;
}
