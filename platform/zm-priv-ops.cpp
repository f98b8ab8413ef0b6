// zm-priv-ops.cpp: the privileged file operations (zm-priv-ops.h). Trees
// are walked by descriptors (openat with O_NOFOLLOW), so a link planted
// anywhere in a tree is never entered.
#include "platform/zm-priv-ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The parent folder and last component of a path ("/a/b" gives "/a", "b").
void SplitPath(const std::string& sPath, std::string& sDir, std::string& sName) {
  const size_t n = sPath.find_last_of('/');
  if (n == std::string::npos) {
    sDir = ".";
    sName = sPath;
  } else {
    sDir = n == 0 ? "/" : sPath.substr(0, n);
    sName = sPath.substr(n + 1);
  }
}

std::vector<std::string> ListNames(int fdDir) {
  std::vector<std::string> names;
  const int fd = dup(fdDir);
  if (fd < 0) return names;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return names;
  }
  rewinddir(d);
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

// Calls `visit(fdParent, name, st)` for the item and, below a real folder,
// every item of the tree (children first when `bPostOrder`).
template <typename Visit>
int Walk(int fdParent, const std::string& sName, bool bPostOrder, Visit& visit) {
  struct stat st {};
  if (fstatat(fdParent, sName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!bPostOrder) {
    if (const int e = visit(fdParent, sName, st)) return e;
  }
  if (S_ISDIR(st.st_mode)) {
    const int fd = openat(fdParent, sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int nErr = 0;
    for (const std::string& child : ListNames(fd)) {
      nErr = Walk(fd, child, bPostOrder, visit);
      if (nErr != 0) break;
    }
    close(fd);
    if (nErr != 0) return nErr;
  }
  if (bPostOrder) return visit(fdParent, sName, st);
  return 0;
}

template <typename Visit>
int WalkPath(const std::string& sPath, bool bPostOrder, Visit visit) {
  std::string sDir, sName;
  SplitPath(sPath, sDir, sName);
  if (sName.empty()) return EINVAL;
  const int fd = open(sDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int nErr = Walk(fd, sName, bPostOrder, visit);
  close(fd);
  return nErr;
}

int CopyFileData(int fdFrom, int fdTo) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fdFrom, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = write(fdTo, buf + off, size_t(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      off += w;
    }
  }
}

// Copies the item `sName` of `fdFrom` to `sTo` of `fdTo` with its modes
// (and, as root, its owners); links are copied as links.
int CopyTree(int fdFrom, const std::string& sName, int fdTo, const std::string& sTo) {
  struct stat st {};
  if (fstatat(fdFrom, sName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  const bool bRoot = geteuid() == 0;
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(size_t(st.st_size) + 2);
    const ssize_t n = readlinkat(fdFrom, sName.c_str(), target.data(), target.size() - 1);
    if (n < 0) return errno;
    target[size_t(n)] = 0;
    if (symlinkat(target.data(), fdTo, sTo.c_str()) != 0) return errno;
    if (bRoot) fchownat(fdTo, sTo.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    if (mkdirat(fdTo, sTo.c_str(), 0700) != 0) return errno;
    const int fdSrc = openat(fdFrom, sName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int fdDst = openat(fdTo, sTo.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int nErr = (fdSrc < 0 || fdDst < 0) ? errno : 0;
    if (nErr == 0) {
      for (const std::string& child : ListNames(fdSrc)) {
        nErr = CopyTree(fdSrc, child, fdDst, child);
        if (nErr != 0) break;
      }
    }
    if (nErr == 0 && bRoot && fchown(fdDst, st.st_uid, st.st_gid) != 0) nErr = errno;
    if (nErr == 0 && fchmod(fdDst, st.st_mode & 07777) != 0) nErr = errno;
    if (fdSrc >= 0) close(fdSrc);
    if (fdDst >= 0) close(fdDst);
    return nErr;
  }
  if (!S_ISREG(st.st_mode)) return ENOTSUP;
  const int fdSrc = openat(fdFrom, sName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fdSrc < 0) return errno;
  const int fdDst = openat(fdTo, sTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int nErr = fdDst < 0 ? errno : CopyFileData(fdSrc, fdDst);
  if (nErr == 0 && bRoot && fchown(fdDst, st.st_uid, st.st_gid) != 0) nErr = errno;
  if (nErr == 0 && fchmod(fdDst, st.st_mode & 07777) != 0) nErr = errno;
  close(fdSrc);
  if (fdDst >= 0 && close(fdDst) != 0 && nErr == 0) nErr = errno;
  return nErr;
}

bool Exists(const std::string& sPath) {
  struct stat st {};
  return lstat(sPath.c_str(), &st) == 0;
}

std::string TempBeside(const std::string& sDst) {
  static unsigned s_nSeq = 0;
  char suffix[64];
  snprintf(suffix, sizeof suffix, ".zemo-new-%d-%u", static_cast<int>(getpid()), ++s_nSeq);
  return sDst + suffix;
}

}  // namespace

int ZmOpMkdirP(const std::string& sPath, mode_t mode) {
  if (sPath.empty() || sPath[0] != '/') return EINVAL;
  std::string sSoFar;
  size_t i = 1;
  while (i <= sPath.size()) {
    size_t j = sPath.find('/', i);
    if (j == std::string::npos) j = sPath.size();
    if (j > i) {
      sSoFar += "/" + sPath.substr(i, j - i);
      if (mkdir(sSoFar.c_str(), mode) != 0 && errno != EEXIST) return errno;
      struct stat st {};
      if (stat(sSoFar.c_str(), &st) != 0) return errno;
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    i = j + 1;
  }
  return 0;
}

int ZmOpMoveItem(const std::string& sSrc, const std::string& sDst, bool bCopy) {
  if (!Exists(sSrc)) return ENOENT;
  const std::string sTemp = TempBeside(sDst);
  int nErr = 0;
  if (!bCopy && rename(sSrc.c_str(), sTemp.c_str()) == 0) {
    nErr = 0;
  } else if (!bCopy && errno != EXDEV) {
    return errno;
  } else {
    std::string sSrcDir, sSrcName, sTmpDir, sTmpName;
    SplitPath(sSrc, sSrcDir, sSrcName);
    SplitPath(sTemp, sTmpDir, sTmpName);
    const int fdFrom = open(sSrcDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fdTo = open(sTmpDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    nErr = (fdFrom < 0 || fdTo < 0) ? errno : CopyTree(fdFrom, sSrcName, fdTo, sTmpName);
    if (fdFrom >= 0) close(fdFrom);
    if (fdTo >= 0) close(fdTo);
    if (nErr != 0) {
      ZmOpRemoveTree(sTemp);
      return nErr;
    }
    if (!bCopy) nErr = ZmOpRemoveTree(sSrc);
    if (nErr != 0) {
      ZmOpRemoveTree(sTemp);
      return nErr;
    }
  }
  // Swap the result in: a folder (or anything) already there is exchanged
  // with it and removed afterwards.
  struct stat st {};
  if (lstat(sDst.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (renameat2(AT_FDCWD, sTemp.c_str(), AT_FDCWD, sDst.c_str(), RENAME_EXCHANGE) != 0) {
      nErr = errno;
      ZmOpRemoveTree(sTemp);
      return nErr;
    }
    return ZmOpRemoveTree(sTemp);
  }
  if (rename(sTemp.c_str(), sDst.c_str()) != 0) {
    nErr = errno;
    ZmOpRemoveTree(sTemp);
  }
  return nErr;
}

int ZmOpRemoveTree(const std::string& sPath) {
  if (!Exists(sPath)) return 0;
  return WalkPath(sPath, true, [](int fdParent, const std::string& sName, const struct stat& st) {
    return unlinkat(fdParent, sName.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 ? 0
                                                                                         : errno;
  });
}

int ZmOpSymlink(const std::string& sLinkPath, const std::string& sTarget) {
  return symlink(sTarget.c_str(), sLinkPath.c_str()) == 0 ? 0 : errno;
}

int ZmOpChown(const std::string& sPath, uid_t uid, gid_t gid) {
  return fchownat(AT_FDCWD, sPath.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int ZmOpChmod(const std::string& sPath, mode_t mode) {
  const int fd = open(sPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int nErr = fstat(fd, &st) != 0 ? errno : 0;
  if (nErr == 0 && S_ISLNK(st.st_mode)) nErr = ELOOP;
  if (nErr == 0) {
    // Through the descriptor's own entry: the item that was opened, whatever
    // the path names by now.
    char sSelf[64];
    snprintf(sSelf, sizeof sSelf, "/proc/self/fd/%d", fd);
    if (chmod(sSelf, mode) != 0) nErr = errno;
  }
  close(fd);
  return nErr;
}

int ZmOpChownTree(const std::string& sPath, uid_t uid, gid_t gid) {
  return WalkPath(sPath, false, [uid, gid](int fdParent, const std::string& sName, const struct stat&) {
    return fchownat(fdParent, sName.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  });
}

int ZmOpChmodTree(const std::string& sPath, mode_t mode) {
  return WalkPath(sPath, false, [mode](int fdParent, const std::string& sName, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return 0;
    return fchmodat(fdParent, sName.c_str(), mode, 0) == 0 ? 0 : errno;
  });
}

int ZmOpClearUserXattrsTree(const std::string& sPath) {
  return WalkPath(sPath, false, [](int fdParent, const std::string& sName, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return 0;  // "user." attributes live on files and folders only
    const int fd = openat(fdParent, sName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    std::vector<char> names(4096);
    ssize_t n;
    while ((n = flistxattr(fd, names.data(), names.size())) < 0 && errno == ERANGE) {
      names.resize(names.size() * 4);
    }
    int nErr = n < 0 ? (errno == ENOTSUP ? 0 : errno) : 0;
    for (ssize_t i = 0; nErr == 0 && i < n;) {
      const char* pszName = names.data() + i;
      if (strncmp(pszName, "user.", 5) == 0 && fremovexattr(fd, pszName) != 0) nErr = errno;
      i += ssize_t(strlen(pszName)) + 1;
    }
    close(fd);
    return nErr;
  });
}

int ZmOpRun(const std::vector<std::string>& args, int& nStatus) {
  if (args.empty() || args[0].empty() || args[0][0] != '/') return EINVAL;
  std::vector<char*> argv;
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  // The program's output is not read: standard input and output are
  // /dev/null (the helper's own output carries its answers).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int nErr = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (nErr != 0) return nErr;
  for (;;) {
    const pid_t r = waitpid(pid, &nStatus, 0);
    if (r == pid) return 0;
    if (r < 0 && errno != EINTR) return errno;
  }
}

bool ZmOpParseGroup(const std::string& sGroup, gid_t& gid) {
  if (sGroup.empty()) return false;
  char* pEnd = nullptr;
  const unsigned long n = strtoul(sGroup.c_str(), &pEnd, 10);
  if (*pEnd == 0) {
    gid = static_cast<gid_t>(n);
    return true;
  }
  group gr{};
  group* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getgrnam_r(sGroup.c_str(), &gr, buf.data(), buf.size(), &pFound) != 0 || !pFound) return false;
  gid = gr.gr_gid;
  return true;
}

bool ZmOpParseOwner(const std::string& sOwner, uid_t& uid, gid_t& gid) {
  gid = static_cast<gid_t>(-1);
  const size_t colon = sOwner.find(':');
  const std::string sUser = sOwner.substr(0, colon);
  if (colon != std::string::npos && !ZmOpParseGroup(sOwner.substr(colon + 1), gid)) return false;
  if (sUser.empty()) return false;
  char* pEnd = nullptr;
  const unsigned long n = strtoul(sUser.c_str(), &pEnd, 10);
  if (*pEnd == 0) {
    uid = static_cast<uid_t>(n);
    return true;
  }
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getpwnam_r(sUser.c_str(), &pw, buf.data(), buf.size(), &pFound) != 0 || !pFound) return false;
  uid = pw.pw_uid;
  return true;
}

std::string ZmOpEncodeRequest(const std::vector<std::string>& items) {
  std::string out = std::to_string(items.size()) + "\n";
  for (const std::string& s : items) out += std::to_string(s.size()) + "\n" + s;
  return out;
}

namespace {

bool ReadLine(int fd, std::string& sLine) {
  sLine.clear();
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (sLine.size() > 20) return false;
    sLine += c;
  }
}

bool ReadNumber(int fd, size_t nMax, size_t& n) {
  std::string s;
  if (!ReadLine(fd, s) || s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  n = std::strtoul(s.c_str(), nullptr, 10);
  return n <= nMax;
}

}  // namespace

bool ZmOpReadRequest(int fd, std::vector<std::string>& items) {
  items.clear();
  size_t nCount = 0;
  if (!ReadNumber(fd, 64, nCount)) return false;
  for (size_t i = 0; i < nCount; i++) {
    size_t nLen = 0;
    if (!ReadNumber(fd, 1 << 20, nLen)) return false;
    std::string s(nLen, '\0');
    for (size_t off = 0; off < nLen;) {
      const ssize_t n = read(fd, &s[off], nLen - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      off += size_t(n);
    }
    items.push_back(std::move(s));
  }
  return true;
}
