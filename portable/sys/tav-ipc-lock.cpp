// tav-ipc-lock.cpp: the inter-process mutex over flock(2) (tav-ipc-lock.h).
//
// The lock file is opened once per object and stays open while the object
// lives, so an uncontended lock and unlock are one flock call each. A
// timed wait polls with LOCK_NB every 200 ms; an unlimited one blocks in

#include "portable/sys/tav-ipc-lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// Guards the folder string, which start-up replaces while other threads may be building lock file
// paths from it.
QzAutoCriticalSection g_lockDirCs("g_sInterProcessMutexLockDir");
CStr g_sInterProcessMutexLockDir;  // guarded by g_lockDirCs

// An unset variable and an empty one both come back as an empty string, so callers test only
// IsEmpty.
CStr Env(const char* pszName) {
  const char* psz = getenv(pszName);
  return psz != nullptr ? CStr(psz) : CStr();
}

}  // namespace

// The temporary folder may be shared between users, so the effective user id goes into the name:
// uid 1000 with neither variable set gets "/tmp/zemo-1000".
CStr TavDefaultInterProcessLockDir() {
  if (geteuid() == 0) return "/var/lib/zemo/shared";
  CStr s = Env("XDG_RUNTIME_DIR");
  if (!s.IsEmpty()) return s + "/zemo";
  CStr sTmp = Env("TMPDIR");
  if (sTmp.IsEmpty()) sTmp = "/tmp";
  CStr sOut;
  sOut.Format("%s/zemo-%u", sTmp.GetRawString(), static_cast<unsigned>(geteuid()));
  return sOut;
}

bool TavInterProcessMutexStartUp(const CStr& sFolder, CStr& sMsg) {
  CStr sDir = sFolder.IsEmpty() ? TavDefaultInterProcessLockDir() : sFolder;
  QzCritSecLock lock(g_lockDirCs, "TavInterProcessMutexStartUp");
  // Cleared before the check, so a failed start-up also drops a folder set earlier; objects whose
  // file is already open keep using it.
  g_sInterProcessMutexLockDir.Empty();
  if (access(sDir.GetRawString(), W_OK) != 0) {
    sMsg = sDir + " is not writeable";
    return false;
  }
  g_sInterProcessMutexLockDir = sDir;
  return true;
}

CStr GetInterProcessMutexLockDir() {
  QzCritSecLock lock(g_lockDirCs, "GetInterProcessMutexLockDir");
  return g_sInterProcessMutexLockDir;
}

CTavMutex::CTavMutex(const char* pszName) : m_name(pszName) {}

CTavMutex::~CTavMutex() {
  if (m_fd >= 0) close(m_fd);
}

CStr CTavMutex::GetLockFilePath() const {
  CStr sDir = GetInterProcessMutexLockDir();
  if (sDir.IsEmpty()) return sDir;
  // The empty case has returned above, so the last index is valid. Folder "/run/a" and name "reg"
  // give "/run/a/tav-lock-reg", with or without a trailing slash on the folder.
  if (sDir[sDir.GetLength() - 1] != '/') sDir += '/';
  return sDir + "tav-lock-" + m_name;
}

bool CTavMutex::OpenLockFile(CStr& sErr) {
  // The path is resolved only for the first open; a later change of folder does not move this
  // object to another file.
  if (m_fd >= 0) return true;
  CStr sPath = GetLockFilePath();
  if (sPath.IsEmpty()) {
    sErr = "no inter-process lock folder";
    return false;
  }
  // O_NOFOLLOW: a link planted in a shared folder is never opened.
  int fd = open(sPath.GetRawString(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    TavTermErr err;
    sErr.Format("open lockfile %s: err=%s", sPath.GetRawString(),
                GetSysErr(static_cast<unsigned int>(errno), err).GetRawString());
    return false;
  }
  fchmod(fd, 0666);  // the umask must not keep other users out
  m_fd = fd;
  return true;
}

// Only a signal is retried. A lock held elsewhere and any other flock error both come back as
// false.
bool CTavMutex::TryOnce() {
  for (;;) {
    if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool CTavMutex::Lock(uint32_t nMilliSec) {
  TavThreadId me = TavGetCurrThreadId();
  // A nested hold only raises the count: no flock call, and the start time stays that of the outer
  // hold.
  if (m_nLockCount > 0 && m_locker_thread_id == me) {
    g_lf.WriteDateLogFmtA("CTavMutex: extra lock of mutex=%s p=%p\n", m_name.GetRawString(),
                          static_cast<void*>(this));
    ++m_nLockCount;
    return true;
  }
  // Switches off both the long-wait and the long-hold messages for the rest of this object's life.
  // A nested call has returned above and does not get here.
  if (nMilliSec == 0) m_bTimeChecks = false;
  CStr sErr;
  if (!OpenLockFile(sErr)) {
    g_lf.WriteDateLogFmtA("CTavMutex: cannot lock mutex=%s: %s\n", m_name.GetRawString(),
                          sErr.GetRawString());
    return false;
  }
  int64_t t0 = 0;
  if (!TryOnce()) {
    t0 = TavGetCoarseSeconds();
    if (nMilliSec == 0xFFFFFFFF) {
      while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
      }
    } else {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliSec);
      // The deadline is checked before each sleep, not after it, so a wait can overrun by about
      // one interval. With 300 ms the tries fall near 0, 200 and 400 ms; with 0 ms the single try
      // above is the only one.
      do {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QzSleepMilliSec(200);
      } while (!TryOnce());
    }
  }
  // Written under the lock, so holders never write over each other. Truncating first matters:
  // "678" over "12345" would otherwise read "67845".
  if (!m_bPidWritten) {
    m_bPidWritten = true;
    CStr sPid;
    sPid.Format("%d", static_cast<int>(getpid()));
    if (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, sPid.GetRawString(), sPid.GetLength(), 0) < 0) {
      // The id is for diagnostics only; the lock itself is held.
    }
  }
  ++m_nLockCount;
  m_locker_thread_id = me;
  m_nLockStart = TavGetCoarseSeconds();
  // Zero in t0 marks a lock obtained at the first try, which counts as no wait.
  int64_t nWaited = t0 == 0 ? 0 : m_nLockStart - t0;
  if (m_bTimeChecks && nWaited >= 20) {
    g_lf.WriteDateLogFmtA(
        "CTavMutex: !!!LOCKTOOLONG!!!: mutex=%s LockerHolderThread=%lld p=%p tlock=%d\n",
        m_name.GetRawString(), static_cast<long long>(me.m_thread_id_64), static_cast<void*>(this),
        static_cast<int>(nWaited));
  }
  return true;
}

bool CTavMutex::Unlock() {
  TavThreadId this_thread_id = TavGetCurrThreadId();
  TAV_ASSERT(this_thread_id == m_locker_thread_id);
  // Inner holds end here with the file still locked: after two Locks, the first Unlock leaves 1
  // and the second goes on to release.
  if (--m_nLockCount >= 1) return true;
  int64_t nHeld = TavGetCoarseSeconds() - m_nLockStart;
  if (m_bTimeChecks && nHeld >= 20) {
    g_lf.WriteDateLogFmtA(
        "CTavMutex: !!!UNLOCKTOOLONG!!!: mutex=%s LockerHolderThread=%lld p=%p tlock=%d\n",
        m_name.GetRawString(), static_cast<long long>(this_thread_id.m_thread_id_64),
        static_cast<void*>(this), static_cast<int>(nHeld));
  }
  m_locker_thread_id.SetNull();
  if (m_nLockCount < 0) m_nLockCount = 0;
  // Releases the lock but keeps the descriptor, so the next Lock needs no open.
  if (m_fd >= 0) flock(m_fd, LOCK_UN);
  return true;
}
