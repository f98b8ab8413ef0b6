// mounter-driver.cpp: the FUSE device check, unmounting, and the cleaning
// of stale volumes from /proc/self/mountinfo.
#include "mounter/mounter-driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mounter/mounter-services.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;

// Checks that FUSE can be used, unmounts volumes, and clears away what ended mounter processes
// left behind. `kextCleanupOldPoints` drives the cleanup: it lists the mounts, skips those of this
// process or of a living one, and unmounts the rest before `SweepMountRoot` removes marked folders
// that have no mount. The order matters, because a folder cannot be removed while a volume covers
// it. Volumes that stay mounted are handed to the sweep as busy. This flag, guarded by
// `g_kextMountPointsLock`, ends later calls early once a cleanup has succeeded.
bool g_kextOldPointsCleaned = false;
TAV::CTavMap<CStr, CMounterFileSystem*> g_kextMountPoints;
QzAutoCriticalSection g_kextMountPointsLock("g_mountLock");
const char* const kFusermountPath = "/usr/bin/fusermount3";

bool ZmCheckFuseDevice(TavTermErr& err, CStr& sErr) {
  struct stat st;
  const char* pszWhy = nullptr;
  if (stat("/dev/fuse", &st) != 0) {
    pszWhy = strerror(errno);
  } else if (!S_ISCHR(st.st_mode)) {
    pszWhy = "not a character device";
  } else {
    // Opening proves that the rights and the driver are there, which `stat` alone cannot. A
    // freshly opened device belongs to no mount, so closing it again affects no volume.
    int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      pszWhy = strerror(errno);
    } else {
      close(fd);
      return true;
    }
  }
  err = TavTErr_Failure;
  sErr = CStr("FUSE device /dev/fuse is not available: ") + pszWhy;
  return false;
}

bool kextStartDriver(TavTermErr& err, CStr& sErr) {
  // Root mounts by itself and so must be able to open the device. Other users depend on the
  // fusermount3 helper, so for them the device only has to exist and the helper be executable.
  if (geteuid() == 0) return ZmCheckFuseDevice(err, sErr);
  struct stat st;
  if (stat("/dev/fuse", &st) != 0 || !S_ISCHR(st.st_mode)) {
    err = TavTErr_Failure;
    sErr = CStr("FUSE device /dev/fuse is not available: ") +
           (errno != 0 ? strerror(errno) : "not a character device");
    return false;
  }
  if (access(kFusermountPath, X_OK) != 0) {
    err = TavTErr_Failure;
    sErr = CStr("fusermount3 is not available: ") + strerror(errno);
    return false;
  }
  return true;
}

// `rmdir` refuses a folder that is not empty, so files found in a mount point are never deleted
// here.
bool removeMountPoint(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (rmdir(sPath.GetRawString()) == 0) return true;
  CStr sSys = GetSysErr(static_cast<unsigned>(errno), err);
  sErr = CStr("cannot remove mount point ") + sPath + ": " + sSys;
  return false;
}

bool DeleteFolderWithDSStore(const CStr& sPath, bool bStrict, TavTermErr& err, CStr& sErr) {
  // Without `bStrict` one attempt is made and its failure is reported as success, so true does not
  // prove that the folder is gone.
  if (rmdir(sPath.GetRawString()) == 0 || !bStrict) return true;
  if (errno != ENOTEMPTY) return formatLocalError(err, sErr, errno, "can not remove dir");
  // A folder that holds nothing but a Finder ".DS_Store" of its own device
  // (left by a Mac that used the share) counts as empty.
  const CStr sStore = sPath + "/.DS_Store";
  struct stat stDir, stStore;
  if (stat(sPath.GetRawString(), &stDir) != 0)
    return formatLocalError(err, sErr, errno, "can not remove dir");
  if (lstat(sStore.GetRawString(), &stStore) != 0)
    return formatLocalError(err, sErr, ENOTEMPTY, "can not remove dir");
  if (stDir.st_dev != stStore.st_dev) return true;
  if (unlink(sStore.GetRawString()) != 0)
    return formatLocalError(err, sErr, errno, "can not remove DS_Store");
  // This second attempt enforces the "nothing but" rule: any other entry makes it fail with
  // ENOTEMPTY.
  if (rmdir(sPath.GetRawString()) != 0)
    return formatLocalError(err, sErr, errno, "can not remove dir");
  return true;
}

bool ZmUnmountFuse(const CStr& sPath, bool bLazy, TavTermErr& err, CStr& sErr) {
  if (geteuid() == 0) {
    // MNT_DETACH takes the volume out of the tree at once and finishes when its last user lets go.
    // Without it, open files make the call fail with EBUSY. The helper's "-uz" below asks for the
    // same.
    if (umount2(sPath.GetRawString(), bLazy ? MNT_DETACH : 0) == 0) return true;
    return formatLocalError(err, sErr, errno, "can not unmount %s", sPath.GetRawString());
  }
  TAV::CTavArray<CStr> args;
  args.Add(kFusermountPath);
  args.Add(bLazy ? "-uz" : "-u");
  // Ends the options, so a path that begins with a dash is not read as one.
  args.Add("--");
  args.Add(sPath);
  TavRunOptions opts;
  opts.nLimitSec = 30;
  int nStatus = 0;
  CStr sOut;
  // False here means that the helper could not be run properly; a helper that ran and refused is
  // seen in `nStatus`, and its output becomes the error text.
  if (!TavRunProgram(args, opts, nStatus, &sOut, err, sErr)) return false;
  if (nStatus == 0) return true;
  err = TavTErr_Failure;
  sOut.Trim();
  sErr.Format("can not unmount %s: %s", sPath.GetRawString(), sOut.GetRawString());
  return false;
}

namespace {

// "\040" and the like of mountinfo fields back to bytes.
std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // The kernel writes space, tab, newline and backslash as a backslash and three octal digits.
    // In "My\040Share" the digits 040 give 32, a space, and `i` skips them. The bound makes sure
    // that all three digits exist.
    if (s[i] == '\\' && i + 3 < s.size() + 0 && isdigit(s[i + 1])) {
      r += static_cast<char>(strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

struct CStaleMount {
  std::string sPath;
  int pid;
};

// The "fuse.zemo" mounts of /proc/self/mountinfo with the pid of their
// source "zemo-<pid>".
bool ListZemoMounts(std::vector<CStaleMount>& out) {
  FILE* f = fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return false;
  char* pszLine = nullptr;
  size_t nCap = 0;
  while (getline(&pszLine, &nCap, f) > 0) {
    std::string sLine(pszLine);
    // The number of optional fields before this separator varies, so the two sides are split apart
    // and indexed separately: `a[4]` is the mount point, `b[0]` the file system type and `b[1]`
    // the source. Blanks inside paths are escaped, so splitting at spaces is exact.
    size_t nSep = sLine.find(" - ");
    if (nSep == std::string::npos) continue;
    std::vector<std::string> a, b;
    auto split = [](const std::string& s, std::vector<std::string>& v) {
      size_t p = 0;
      while (p < s.size()) {
        size_t q = s.find_first_of(" \n", p);
        if (q == std::string::npos) q = s.size();
        if (q > p) v.push_back(s.substr(p, q - p));
        p = q + 1;
      }
    };
    split(sLine.substr(0, nSep), a);
    split(sLine.substr(nSep + 3), b);
    if (a.size() < 5 || b.size() < 2 || b[0] != "fuse.zemo") continue;
    if (b[1].compare(0, 5, "zemo-") != 0) continue;
    // A source "zemo-1234" yields pid 1234. Text that is no number yields 0, which `ProcessAlive`
    // treats as ended.
    out.push_back({Unescape(a[4]), atoi(b[1].c_str() + 5)});
  }
  // `getline` reuses and enlarges one buffer for all lines, so it is freed once, after the loop.
  free(pszLine);
  fclose(f);
  return true;
}

// Signal 0 delivers nothing and only tests for existence; EPERM means that the process exists
// under another user. Zero and negative values must be kept out, because `kill` would address
// process groups with them.
bool ProcessAlive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// True while `sPath` is still one of our volumes in the mount table (also
// when the table cannot be read: the caller then keeps its failure).
bool StillMounted(const std::string& sPath) {
  std::vector<CStaleMount> mounts;
  if (!ListZemoMounts(mounts)) return true;
  return std::any_of(mounts.begin(), mounts.end(),
                     [&](const CStaleMount& m) { return m.sPath == sPath; });
}

// Unmounts one stale volume and removes its folder. Another process may
// clean the same volume at the same moment (every mounter sweeps all stale
// volumes at its start): a volume or folder it took away first counts as
// cleaned, not as a failure. `bBusy` tells a volume still mounted.
bool CleanStaleMount(const std::string& sMount, bool bDelete, bool bStrict, bool& bBusy,
                     TavTermErr& err, CStr& sErr) {
  const CStr sPath(sMount.c_str());
  TavTermErr e;
  CStr s;
  bBusy = false;
  // A failed unmount alone proves nothing, as another process may have been faster, so the mount
  // table decides. The paths compare equal because both were unescaped by `ListZemoMounts`.
  if (!ZmUnmountFuse(sPath, true, e, s) && StillMounted(sMount)) {
    bBusy = true;
    // A lenient caller gets true although the volume is still there, and has to look at `bBusy` to
    // learn it.
    if (!bStrict) return true;
    err = e;
    sErr.Format("can not unmount point %s: %s", sPath.GetRawString(), s.GetRawString());
    return false;
  }
  bool bRemoved = bDelete ? DeleteFolderWithDSStore(sPath, bStrict, e, s)
                          : removeMountPoint(sPath, e, s) || !bStrict;
  if (bRemoved || access(sPath.GetRawString(), F_OK) != 0) return true;
  err = e;
  sErr = s;
  return false;
}

}  // namespace

CStr g_sZmMountFolderRoot;

bool ZmGetMountFolderRoot(CStr& sRoot, TavTermErr& err, CStr& sErr) {
  if (!g_sZmMountFolderRoot.IsEmpty()) {
    sRoot = g_sZmMountFolderRoot;
    return true;
  }
  const char* pszHome = getenv("HOME");
  // Only an absolute HOME is accepted; otherwise the user database supplies the folder. HOME
  // "/home/u" gives "/home/u/Zemo". A root set in `g_sZmMountFolderRoot` overrides both.
  if (pszHome == nullptr || *pszHome != '/') {
    struct passwd* pw = getpwuid(getuid());
    pszHome = pw != nullptr ? pw->pw_dir : nullptr;
  }
  if (pszHome == nullptr || *pszHome != '/') {
    err = TavTErr_Failure;
    sErr = "user profile not found";
    return false;
  }
  sRoot = CStr(pszHome) + "/Zemo";
  return true;
}

bool ZmIsOwnMountFolder(const CStr& sPath) {
  struct stat st;
  if (lstat(sPath.GetRawString(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // With size 0 the call returns only the length of the attribute, so even an empty mark counts.
  // Neither call follows links, so a link to a marked folder is not taken for one.
  return lgetxattr(sPath.GetRawString(), kZmMountFolderMark, nullptr, 0) >= 0;
}

namespace {

// Step two of the cleanup: the mount root itself.
bool SweepMountRoot(const std::vector<std::string>& busy, bool bDelete, bool bStrict,
                    TavTermErr& err, CStr& sErr) {
  CStr sRoot;
  if (!ZmGetMountFolderRoot(sRoot, err, sErr)) return false;
  struct stat stRoot;
  if (lstat(sRoot.GetRawString(), &stRoot) != 0) {
    // No root folder means that nothing was ever left in it, which is success.
    if (errno == ENOENT) return true;
    return formatLocalError(err, sErr, errno, "can not open dir /Zemo");
  }
  DIR* d = opendir(sRoot.GetRawString());
  if (d == nullptr) return formatLocalError(err, sErr, errno, "can not open dir /Zemo");
  bool bOk = true;
  for (;;) {
    // `readdir` returns null both at the end and on an error, and only errno tells them apart, so
    // it is cleared before each call.
    errno = 0;
    struct dirent* e = readdir(d);
    if (e == nullptr) break;
    const char* pszName = e->d_name;
    if (!strcmp(pszName, ".") || !strcmp(pszName, "..") || !strcmp(pszName, "UserData")) continue;
    const CStr sPath = sRoot + "/" + pszName;
    struct stat st;
    // A device number other than the root's shows a volume mounted there. A volume whose server
    // has died can make `lstat` itself fail, and is skipped as well.
    if (lstat(sPath.GetRawString(), &st) != 0 || st.st_dev != stRoot.st_dev) continue;  // mounted
    if (std::find(busy.begin(), busy.end(), std::string(sPath.GetRawString())) != busy.end())
      continue;
    if (ZmIsOwnMountFolder(sPath)) {
      TavTermErr e2;
      CStr s2;
      bool bRemoved = bDelete ? DeleteFolderWithDSStore(sPath, bStrict, e2, s2)
                              : removeMountPoint(sPath, e2, s2) || !bStrict;
      if (!bRemoved) {
        err = e2;
        sErr = s2;
        bOk = false;
        break;
      }
      continue;
    }
    // What the user keeps beside the mount folders is the user's: it stays
    // where it is.
    g_lf.WriteDateLogFmtA("left in the mount root, not made by Zemo: %s\n", sPath.GetRawString());
  }
  // `bOk` is still true only when `readdir` ended the loop, so errno is its result. This must come
  // before `closedir`, which could change it.
  if (bOk && errno != 0) bOk = formatLocalError(err, sErr, errno, "can not close dir /Zemo");
  closedir(d);
  return bOk;
}

}  // namespace

bool kextCleanupOldPoints(bool bDelete, TavTermErr& err, CStr& sErr, bool bStrict) {
  // Held for the whole cleanup, so two threads cannot sweep at once and the lookups in
  // `g_kextMountPoints` stay valid.
  QzCritSecLock lock(g_kextMountPointsLock, "cleanupOldPoints");
  if (g_kextOldPointsCleaned) return true;
  std::vector<CStaleMount> mounts;
  if (!ListZemoMounts(mounts))
    return formatLocalError(err, sErr, errno, "can not get mount points");
  std::vector<std::string> busy;
  for (const CStaleMount& m : mounts) {
    if (g_kextMountPoints.Lookup(CStr(m.sPath.c_str())) != nullptr || ProcessAlive(m.pid)) continue;
    bool bBusy = false;
    if (!CleanStaleMount(m.sPath, bDelete, bStrict, bBusy, err, sErr)) return false;
    if (bBusy) busy.push_back(m.sPath);
  }
  if (!SweepMountRoot(busy, bDelete, bStrict, err, sErr)) return false;
  // Reached only when both steps succeeded; after a failure the next call starts again from the
  // mount table. Volumes left busy in lenient mode do not prevent it.
  g_kextOldPointsCleaned = true;
  return true;
}
