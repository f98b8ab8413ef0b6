// unix-file-sys-paths.cpp: how paths of the local file system become local
// paths, how they are kept inside the root folder, and the elevation step.
//
// Two guards keep every item inside the root. The mapping refuses any path
// that is not absolute or holds a ".." component, so the text of a full
// local path always names something below the root. Symbolic links can
// still point anywhere, so files are opened beneath the root: the kernel's
// openat2 with RESOLVE_BENEATH when it has one, else a walk that opens one
// component at a time without following links and resolves each link
// itself against the root. The walk also accepts absolute links that land
// inside the root, which openat2 refuses outright, so a refusal of openat2
// is checked again by the walk.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backends/local/unix-file-sys-internal.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"

std::atomic<bool> UnixFileSys::s_bUseOpenat2{true};
std::atomic<int> UnixFileSys::s_nMaxMoveCheckItems{100000};

namespace {

using CStr = TAV::CStringT<char>;

// Links followed in one open before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

// Closes the folder descriptors of a walk.
class FdStack {
 public:
  ~FdStack() {
    for (int fd : m_fds) close(fd);
  }
  void Push(int fd) { m_fds.push_back(fd); }
  bool Pop() {
    if (m_fds.size() <= 1) return false;
    close(m_fds.back());
    m_fds.pop_back();
    return true;
  }
  void Reset() {
    while (m_fds.size() > 1) Pop();
  }
  int Top() const { return m_fds.back(); }

 private:
  std::vector<int> m_fds;
};

// Splits at "/" into the non-empty components other than ".".
void SplitComponents(const char* psz, std::vector<CStr>& out) {
  while (*psz) {
    const char* pEnd = strchr(psz, '/');
    int n = pEnd ? static_cast<int>(pEnd - psz) : static_cast<int>(strlen(psz));
    if (n > 0 && !(n == 1 && psz[0] == '.')) out.emplace_back(psz, n);
    psz += n;
    if (*psz == '/') ++psz;
  }
}

// The part of an absolute link target below `sRoot`, or false when the
// target is not `sRoot` or inside it.
bool TailBelow(const CStr& sTarget, const CStr& sRoot, CStr& sTail) {
  if (sRoot == "/" && !sTarget.IsEmpty() && sTarget[0] == '/') {
    sTail = sTarget;
    return true;
  }
  int n = sRoot.GetLength();
  if (n == 0 || sTarget.GetLength() < n || strncmp(sTarget, sRoot, n) != 0) return false;
  if (sTarget.GetLength() > n && sTarget[n] != '/') return false;
  sTail = sTarget.Mid(n);
  return true;
}

bool IsInside(const CStr& sReal, const CStr& sRoot) {
  if (sRoot == "/") return true;
  CStr sTail;
  return TailBelow(sReal, sRoot, sTail);
}

// openat2 beneath `fdRoot`; -1 with errno (ENOSYS without the call).
int OpenBeneathKernel(int fdRoot, const CStr& sRel, int nFlags, mode_t nMode) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(static_cast<unsigned>(nFlags));
  how.mode = nMode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // The tail below the root starts with '/', which RESOLVE_BENEATH refuses
  // (EXDEV) as an absolute path: resolve it relative to the root.
  const char* pszRel = sRel.GetRawString();
  while (*pszRel == '/') ++pszRel;
  if (*pszRel == '\0') pszRel = ".";
  for (;;) {
    long fd = syscall(SYS_openat2, fdRoot, pszRel, &how, sizeof(how));
    // EAGAIN: a rename raced with the lookup of "..".
    if (fd >= 0 || (errno != EINTR && errno != EAGAIN)) return static_cast<int>(fd);
  }
}

// The root as configured and as resolved: an absolute link target below
// either names an item inside the root.
struct WalkRoots {
  CStr sRoot;
  CStr sRealRoot;
};

// Puts a link target in front of the components still to open. An
// absolute target restarts from the root when it names the root or
// something below it; anywhere else: EXDEV.
bool PushTarget(const CStr& sTarget, const WalkRoots& roots, FdStack& stack,
                std::vector<CStr>& todo) {
  CStr sRest = sTarget;
  if (sTarget[0] == '/') {
    if (!TailBelow(sTarget, roots.sRoot, sRest) && !TailBelow(sTarget, roots.sRealRoot, sRest)) {
      errno = EXDEV;
      return false;
    }
    stack.Reset();
  }
  std::vector<CStr> parts;
  SplitComponents(sRest, parts);
  if (parts.empty()) parts.emplace_back(".");
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(*it);
  return true;
}

// Puts the target of the link open as `fdLink` (O_PATH) in front of the
// components still to open (`PushTarget`).
bool ExpandLink(int fdLink, const WalkRoots& roots, FdStack& stack, std::vector<CStr>& todo) {
  char szTarget[PATH_MAX];
  ssize_t n = readlinkat(fdLink, "", szTarget, sizeof(szTarget) - 1);
  if (n <= 0) return n == 0 ? (errno = ENOENT, false) : false;
  return PushTarget(CStr(szTarget, static_cast<int>(n)), roots, stack, todo);
}

// Opens one component below the top of the stack: the last with the
// caller's flags, the others as O_PATH. Neither follows a link; `bLink`
// tells that the component is one (its O_PATH descriptor is returned).
int OpenComponent(int fdDir, const CStr& sName, bool bLast, int nFlags, mode_t nMode, bool& bLink) {
  bLink = false;
  int fd = bLast ? openat(fdDir, sName, nFlags | O_NOFOLLOW, nMode)
                 : openat(fdDir, sName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    // A final link fails with ELOOP (ENOTDIR when a folder was asked for).
    if (!bLast || (errno != ELOOP && errno != ENOTDIR) || (nFlags & O_NOFOLLOW)) return -1;
    int nErr = errno;
    fd = openat(fdDir, sName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode)) {
      if (fd >= 0) close(fd);
      return errno = nErr, -1;
    }
    bLink = true;
    return fd;
  }
  // O_PATH opens a final link itself rather than failing: follow it like
  // any other unless the caller asked not to.
  if (bLast && ((nFlags & O_PATH) == 0 || (nFlags & O_NOFOLLOW) != 0)) return fd;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  bLink = S_ISLNK(st.st_mode);
  if (bLast) return fd;
  if (!bLink && !S_ISDIR(st.st_mode)) {
    close(fd);
    return errno = ENOTDIR, -1;
  }
  return fd;
}

// The walk: `todo` holds the components still to open, last first. A link
// puts its target's components in front of the rest; ".." climbs the
// stack of open folders and fails at the root.
int OpenBeneathWalk(int fdRoot, const WalkRoots& roots, const CStr& sRel, int nFlags,
                    mode_t nMode) {
  FdStack stack;
  int fdTop = dup(fdRoot);
  if (fdTop < 0) return -1;
  stack.Push(fdTop);
  std::vector<CStr> parts;
  SplitComponents(sRel, parts);
  std::vector<CStr> todo(parts.rbegin(), parts.rend());
  if (todo.empty()) todo.emplace_back(".");
  int nLinks = 0;
  while (!todo.empty()) {
    CStr sName = todo.back();
    todo.pop_back();
    bool bLast = todo.empty();
    if (sName == "..") {
      if (!stack.Pop()) return errno = EXDEV, -1;
      if (bLast) todo.emplace_back(".");
      continue;
    }
    bool bLink = false;
    int fd = OpenComponent(stack.Top(), sName, bLast, nFlags, nMode, bLink);
    if (fd < 0 && errno == EINTR) {
      todo.push_back(sName);
      continue;
    }
    if (fd < 0) return -1;
    if (!bLink) {
      if (bLast) return fd;
      stack.Push(fd);
      continue;
    }
    bool bExpanded = ++nLinks <= kMaxLinks && ExpandLink(fd, roots, stack, todo);
    int nErr = nLinks > kMaxLinks ? ELOOP : errno;
    close(fd);
    if (!bExpanded) return errno = nErr, -1;
  }
  return errno = ENOENT, -1;
}

// Whether two descriptors name one item.
bool SameItem(int fdA, int fdB) {
  struct stat stA, stB;
  return fstat(fdA, &stA) == 0 && fstat(fdB, &stB) == 0 && stA.st_dev == stB.st_dev &&
         stA.st_ino == stB.st_ino;
}

// Fills `stack` with the folders from the root down to `fdDir` by climbing
// "..", as the kernel climbs them: a ".." of a link target then leaves the
// folder the link really lies in. 0, or EXDEV when the climb reaches the
// top of the system without meeting the root.
int StackFromFolder(int fdRoot, int fdDir, FdStack& stack) {
  std::vector<int> chain;  // `fdDir` first; owned until pushed
  int fd = fcntl(fdDir, F_DUPFD_CLOEXEC, 0);
  int nErr = fd < 0 ? errno : 0;
  while (nErr == 0 && !SameItem(fd, fdRoot)) {
    const int fdUp = chain.size() < PATH_MAX / 2
                         ? openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : (errno = EXDEV, -1);
    if (fdUp < 0 || SameItem(fdUp, fd)) {
      nErr = fdUp < 0 ? errno : EXDEV;
      if (fdUp >= 0) close(fdUp);
      break;
    }
    chain.push_back(fd);
    fd = fdUp;
  }
  if (nErr != 0) {
    if (fd >= 0) close(fd);
    for (int fdOwned : chain) close(fdOwned);
    return nErr;
  }
  stack.Push(fd);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) stack.Push(*it);
  return 0;
}

// Walks a link target as the kernel will resolve it: from the top of
// `stack` through the real tree, following the links it meets, never above
// the root. A missing component (or a file where a folder is needed, a name
// too long for any folder to hold, or a link that loops) ends what the tree
// can tell: names after it may go on down, but a ".." after it is
// refused, since the missing name may later
// be made a link that leads anywhere in the tree (the root included), and
// a ".." from there climbs out. 0 when no step leaves the root and none
// climbs past a missing name; EXDEV when one does; EACCES and the like
// when the tree cannot be examined.
int WalkTarget(FdStack& stack, const WalkRoots& roots, const CStr& sTarget) {
  std::vector<CStr> todo;
  if (!PushTarget(sTarget, roots, stack, todo)) return errno;
  int nLinks = 0;
  bool bBeyond = false;  // past the end of the real tree
  while (!todo.empty()) {
    CStr sName = todo.back();
    todo.pop_back();
    if (sName == "..") {
      if (bBeyond || !stack.Pop()) return EXDEV;
      continue;
    }
    if (bBeyond) continue;
    bool bLink = false;
    const int fd = OpenComponent(stack.Top(), sName, false, 0, 0, bLink);
    if (fd < 0) {
      if (errno == EINTR) {
        todo.push_back(sName);
        continue;
      }
      if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) return errno;
      bBeyond = true;
      continue;
    }
    if (!bLink) {
      stack.Push(fd);
      continue;
    }
    if (++nLinks > kMaxLinks) {
      // A loop of links leads nowhere, as a missing item does (the kernel
      // would stop there with ELOOP).
      close(fd);
      bBeyond = true;
      continue;
    }
    const bool bExpanded = ExpandLink(fd, roots, stack, todo);
    const int nErr = errno;
    close(fd);
    if (!bExpanded) return nErr;
  }
  return 0;
}

// Opens `sRel` beneath the folder open as `fdRoot`: openat2 where the
// kernel has it, and the walk where it lacks it or refuses what the walk
// may accept (every absolute link and cross-mount resolution: EXDEV).
int OpenBeneathFrom(int fdRoot, const WalkRoots& roots, const CStr& sRel, int nFlags,
                    mode_t nMode = 0) {
  int fd = -1;
  const bool bKernel = UnixFileSys::s_bUseOpenat2.load(std::memory_order_relaxed);
  if (bKernel) {
    fd = OpenBeneathKernel(fdRoot, sRel, nFlags, nMode);
    if (fd < 0 && errno == ENOSYS)
      UnixFileSys::s_bUseOpenat2.store(false, std::memory_order_relaxed);
  }
  if (!bKernel || (fd < 0 && (errno == ENOSYS || errno == EXDEV))) {
    fd = OpenBeneathWalk(fdRoot, roots, sRel, nFlags, nMode);
  }
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// Mapping

UnixFileSys::CStr UnixFileSys::GetServerPath(const CStr& sPath) {
  if (!sPath.IsEmpty() && sPath[0] != '/') return CStr();
  // The system calls would cut the path at a NUL and act on another item.
  if (sPath.Find('\0') >= 0) return CStr();
  std::vector<CStr> parts;
  SplitComponents(sPath, parts);
  CStr sFull = m_sRootDirA;
  while (!sFull.IsEmpty() && sFull[sFull.GetLength() - 1] == '/') {
    sFull.Truncate(sFull.GetLength() - 1);
  }
  for (const CStr& sPart : parts) {
    if (sPart == "..") return CStr();
    sFull += '/';
    sFull += sPart;
  }
  if (sFull.IsEmpty()) sFull = "/";
  return sFull;
}

bool UnixFileSys::MapPath(const CStr& sPath, CStr& sFullPath, TavTermErr& err, CStr& sErr) {
  // Unconnected, the empty root would make every path one of the whole
  // computer.
  if (!m_bConnected) {
    sFullPath.Empty();
    err = TavTErr_Failure;
    sErr = "file system not connected";
    return false;
  }
  if (m_bNoRoot) {
    sFullPath.Empty();
    err = TavTErr_AccessDenied;
    sErr = "file system has no root folder";
    return false;
  }
  if (sPath.Find('\0') >= 0) {
    sFullPath.Empty();
    err = TavTErr_Failure;
    sErr = "path holds a NUL byte: " + GfPrintableA(sPath);
    return false;
  }
  sFullPath = GetServerPath(sPath);
  if (!sFullPath.IsEmpty()) return true;
  err = TavTErr_AccessDenied;
  sErr = "path is outside the root folder: " + sPath;
  return false;
}

UnixFileSys::CStr UnixFileSys::GetUrl(const CStr& sPath) {
  return "file://" + GetServerPath(sPath);
}

UnixFileSys::CStr UnixFileSys::GetDisplayUrl(const CStr& sPath) { return GetServerPath(sPath); }

UnixFileSys::CStr UnixFileSys::GetResolvedUrl(const CStr& sPath) {
  if (!m_bConnected) {
    TAV_SOFTASSERT(m_bConnected);
    return CStr("--Windows file system not connected, report to support--");
  }
  return GetServerPath(sPath);
}

bool UnixFileSys::GetRealPath(const CStr& sPath, CStr& sRealPath, TavTermErr& err, CStr& sErr) {
  CStr sFull = GetServerPath(sPath);
  // Resolved beneath the root, once; the descriptor then tells where the
  // item really is.
  int fd = -1;
  if (sFull.IsEmpty()) {
    errno = EXDEV;
  } else {
    do {
      fd = OpenBeneath(sFull, O_PATH, 0);
    } while (fd < 0 && errno == EINTR);
  }
  char szReal[PATH_MAX];
  ssize_t n = -1;
  if (fd >= 0) {
    CStr sProc;
    sProc.Format("/proc/self/fd/%d", fd);
    n = readlink(sProc, szReal, sizeof(szReal) - 1);
    // Anything but an absolute path (an item without a name) is no answer.
    if (n == 0 || (n > 0 && szReal[0] != '/')) {
      n = -1;
      errno = ENOENT;
    }
    const int nErr = errno;
    close(fd);
    errno = nErr;
  }
  if (n < 0) {
    const int nErr = errno;
    sErr = "UnixFileSys::GetRealPath: sFullPath=" + sFull + " ERR: ";
    sErr += UfsSysErr(nErr, err);
    return false;
  }
  sRealPath = CStr(szReal, static_cast<int>(n));
  if (m_pCallbacks) {
    CStr sLine;
    sLine.Format("UnixFileSys::GetRealPath: sFullPath=%s sAbsFilePath=%s", sFull.GetRawString(),
                 sRealPath.GetRawString());
    m_pCallbacks->cbLog(5, sLine, nullptr);
  }
  return true;
}

int UnixFileSys::CheckLinkTarget(int fdLinkDir, const CStr& sTarget) {
  if (m_bNoRoot) return EXDEV;
  if (m_sRootDirA.IsEmpty()) return 0;
  WalkRoots roots{GetServerPath(""), RealRoot()};
  const int fdRoot = OpenRootFd();
  if (fdRoot < 0) return errno;
  FdStack stack;
  int nErr = StackFromFolder(fdRoot, fdLinkDir, stack);
  close(fdRoot);
  if (nErr == 0) nErr = WalkTarget(stack, roots, sTarget);
  return nErr;
}

namespace {

// Whether a relative link target has a ".." component: only such a target
// can lead elsewhere once the link lies elsewhere (names below it are
// links of their own, checked on their own).
bool ClimbsUp(const CStr& sTarget) {
  if (sTarget.IsEmpty() || sTarget[0] == '/') return false;
  std::vector<CStr> parts;
  SplitComponents(sTarget, parts);
  for (const CStr& sPart : parts) {
    if (sPart == "..") return true;
  }
  return false;
}

// The text of the link `pszName` in the folder open as `fd`, or false.
bool ReadLinkAt(int fd, const char* pszName, CStr& sTarget) {
  char szTarget[PATH_MAX];
  const ssize_t n = readlinkat(fd, pszName, szTarget, sizeof(szTarget) - 1);
  if (n <= 0) return false;
  sTarget = CStr(szTarget, static_cast<int>(n));
  return true;
}

// The walk of a moved folder's tree. `chain` holds the folders from the
// moved folder down to the one listed (O_PATH, owned by the caller);
// `fdDest` is the folder it moves into, `fdRoot` the root.
struct MoveWalk {
  int fdRoot;
  int fdDest;
  const WalkRoots& roots;
  std::vector<int> chain;
  int nItems = 0;

  // The link's target walked from where its folder will lie: the folders
  // from the root down to the destination, then the moved ones.
  int CheckAtNewPlace(const CStr& sTarget) {
    FdStack stack;
    int nErr = StackFromFolder(fdRoot, fdDest, stack);
    for (size_t i = 0; nErr == 0 && i < chain.size(); i++) {
      const int fd = fcntl(chain[i], F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return errno;
      stack.Push(fd);
    }
    return nErr == 0 ? WalkTarget(stack, roots, sTarget) : nErr;
  }

  int Folder() {
    if (chain.size() > static_cast<size_t>(UnixFileSys::kMaxMoveCheckDepth)) return E2BIG;
    const int fdList = openat(chain.back(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* pDir = fdList >= 0 ? fdopendir(fdList) : nullptr;
    if (pDir == nullptr) {
      const int nErr = errno;
      if (fdList >= 0) close(fdList);
      return nErr;
    }
    int nErr = 0;
    while (nErr == 0) {
      errno = 0;
      const dirent* pEntry = readdir(pDir);
      if (pEntry == nullptr) {
        nErr = errno;
        break;
      }
      const char* pszName = pEntry->d_name;
      if (strcmp(pszName, ".") == 0 || strcmp(pszName, "..") == 0) continue;
      if (++nItems > UnixFileSys::s_nMaxMoveCheckItems.load(std::memory_order_relaxed))
        nErr = E2BIG;
      if (nErr == 0) nErr = Entry(pszName);
    }
    closedir(pDir);
    return nErr;
  }

  int Entry(const char* pszName) {
    struct stat st;
    if (fstatat(chain.back(), pszName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? 0 : errno;
    }
    if (S_ISLNK(st.st_mode)) {
      CStr sTarget;
      if (!ReadLinkAt(chain.back(), pszName, sTarget)) return errno == ENOENT ? 0 : errno;
      return ClimbsUp(sTarget) ? CheckAtNewPlace(sTarget) : 0;
    }
    if (!S_ISDIR(st.st_mode)) return 0;
    const int fd = openat(chain.back(), pszName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    chain.push_back(fd);
    const int nErr = Folder();
    chain.pop_back();
    close(fd);
    return nErr;
  }
};

}  // namespace

int UnixFileSys::CheckMovedLinks(int fdFromDir, const char* pszLeaf, int fdToDir) {
  if (m_bNoRoot) return EXDEV;
  if (m_sRootDirA.IsEmpty()) return 0;
  struct stat st;
  if (fstatat(fdFromDir, pszLeaf, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing source is the move's to report.
    return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  }
  if (S_ISLNK(st.st_mode)) {
    CStr sTarget;
    if (!ReadLinkAt(fdFromDir, pszLeaf, sTarget)) return errno;
    return CheckLinkTarget(fdToDir, sTarget);
  }
  // Within one folder every climb out of the moved folder lands where it
  // did before.
  if (!S_ISDIR(st.st_mode) || SameItem(fdFromDir, fdToDir)) return 0;
  const int fdRoot = OpenRootFd();
  if (fdRoot < 0) return errno;
  const WalkRoots roots{GetServerPath(""), RealRoot()};
  MoveWalk walk{fdRoot, fdToDir, roots, {}};
  int nErr = 0;
  const int fdMoved = openat(fdFromDir, pszLeaf, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fdMoved < 0) {
    nErr = errno;
  } else {
    walk.chain.push_back(fdMoved);
    nErr = walk.Folder();
    close(fdMoved);
  }
  close(fdRoot);
  return nErr;
}

bool UnixFileSys::IsZemoMountPoint(const CStr& sPath) {
  static const CStr s_sMountFolder = [] {
    const char* pszHome = getenv("HOME");
    CStr sHome = pszHome ? pszHome : "";
    if (sHome.IsEmpty()) {
      struct passwd* pw = getpwuid(getuid());
      if (pw && pw->pw_dir) sHome = pw->pw_dir;
    }
    while (!sHome.IsEmpty() && sHome[sHome.GetLength() - 1] == '/') {
      sHome.Truncate(sHome.GetLength() - 1);
    }
    return sHome + "/Zemo";
  }();
  // The folder itself or anything below it: "~/Zemo-shared" is not in it,
  // and neither is "~/zemo" (Linux names keep their case).
  int n = s_sMountFolder.GetLength();
  return sPath.GetLength() >= n && strncmp(sPath, s_sMountFolder, n) == 0 &&
         (sPath.GetLength() == n || sPath[n] == '/');
}

// ---------------------------------------------------------------------------
// Containment

// A kept root is where its descriptor is, whatever its path names now.
const UnixFileSys::CStr& UnixFileSys::RealRoot() {
  if (!m_bRealRootKnown) {
    m_sRealRoot.Empty();
    if (m_fdRoot >= 0) {
      char szReal[PATH_MAX];
      CStr sProc;
      sProc.Format("/proc/self/fd/%d", m_fdRoot);
      const ssize_t n = readlink(sProc, szReal, sizeof(szReal) - 1);
      m_sRealRoot =
          n > 0 && szReal[0] == '/' ? CStr(szReal, static_cast<int>(n)) : GetServerPath("");
    } else if (!m_sRootDirA.IsEmpty()) {
      char* pszReal = realpath(m_sRootDirA, nullptr);
      m_sRealRoot = pszReal ? CStr(pszReal) : GetServerPath("");
      free(pszReal);
    }
    m_bRealRootKnown = true;
  }
  return m_sRealRoot;
}

int UnixFileSys::OpenRootFd() {
  if (m_bNoRoot) return errno = EXDEV, -1;
  if (m_fdRoot >= 0) return fcntl(m_fdRoot, F_DUPFD_CLOEXEC, 0);
  int fd;
  do {
    fd = open(GetServerPath(""), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void UnixFileSys::ForgetRootFd() {
  if (m_fdRoot >= 0) close(m_fdRoot);
  m_fdRoot = -1;
}

// The new root is opened beneath the connection's root like any item, its
// last component as a folder that is no link (O_NOFOLLOW with O_PATH
// opens a link itself, which the check of its kind then refuses).
int UnixFileSys::OpenRootBeneathConnection(const CStr& sNewRoot) {
  CStr sRel;
  if (!TailBelow(sNewRoot, m_sConnRoot, sRel)) return errno = EXDEV, -1;
  int fdConn;
  do {
    fdConn = open(m_sConnRoot, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fdConn < 0 && errno == EINTR);
  if (fdConn < 0) return -1;
  char* pszReal = realpath(m_sConnRoot, nullptr);
  WalkRoots roots{m_sConnRoot, pszReal ? CStr(pszReal) : m_sConnRoot};
  free(pszReal);
  const int nFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = OpenBeneathFrom(fdConn, roots, sRel, nFlags);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
    close(fd);
    fd = -1;
    errno = ENOTDIR;
  }
  const int nErr = errno;
  close(fdConn);
  errno = nErr;
  return fd;
}

bool UnixFileSys::ResolvesInsideRoot(const CStr& sFullPath) {
  const CStr& sRoot = RealRoot();
  if (sRoot.IsEmpty()) return true;
  if (sFullPath.IsEmpty()) return false;
  // Components that do not exist yet cannot be links: the deepest folder
  // that exists decides.
  CStr sProbe = sFullPath;
  for (;;) {
    char* pszReal = realpath(sProbe, nullptr);
    if (pszReal) {
      bool bInside = IsInside(CStr(pszReal), sRoot);
      free(pszReal);
      return bInside;
    }
    if (errno != ENOENT) return false;
    int iSlash = sProbe.ReverseFind('/');
    if (iSlash <= 0) return false;
    sProbe.Truncate(iSlash);
  }
}

bool UnixFileSys::ParentInsideRoot(const CStr& sFullPath) {
  if (RealRoot().IsEmpty()) return true;
  int iSlash = sFullPath.ReverseFind('/');
  if (iSlash < 0) return false;
  return ResolvesInsideRoot(iSlash == 0 ? CStr("/") : sFullPath.Left(iSlash));
}

int UnixFileSys::OpenBeneath(const CStr& sFullPath, int nFlags, mode_t nMode) {
  nFlags |= O_CLOEXEC;
  if ((nFlags & O_CREAT) == 0) nMode = 0;
  if (m_bNoRoot) return errno = EXDEV, -1;
  if (m_sRootDirA.IsEmpty()) return open(sFullPath, nFlags, nMode);
  WalkRoots roots{GetServerPath(""), RealRoot()};
  CStr sRel;
  if (roots.sRoot == "/") {
    sRel = sFullPath;
  } else if (!TailBelow(sFullPath, roots.sRoot, sRel)) {
    errno = EXDEV;
    return -1;
  }
  int fdRoot = OpenRootFd();
  if (fdRoot < 0) return -1;
  const int fd = OpenBeneathFrom(fdRoot, roots, sRel, nFlags, nMode);
  int nErr = errno;
  close(fdRoot);
  errno = nErr;
  return fd;
}

// ---------------------------------------------------------------------------
// Elevation

bool UnixFileSys::QzCanElevate() {
  return !QzIsAppPortable() && !g_bIsServer && !g_bElevated && !m_bNetShare;
}

bool UnixFileSys::ConnectElevated(const char* pszOp, bool bConnFlag, CStr& sErr) {
  TavTermErr errConn;
  CStr sConnErr;
  if (m_ElevatedFS.QztpLocalConnect(bConnFlag, m_pCallbacks, errConn, sConnErr)) return true;
  sErr.AppendFormat("; Elevating %s: %s", pszOp, sConnErr.GetRawString());
  return false;
}
