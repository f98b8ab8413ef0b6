// zm-host-folders.cpp: the program's folders on Linux.
#include "platform/zm-host-folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "portable/sys/tav-ipc-lock.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr Env(const char* pszName) {
  const char* psz = getenv(pszName);
  return psz && *psz == '/' ? CStr(psz) : CStr();
}

CStr HomeSub(const char* pszXdg, const char* pszDefault) {
  CStr s = Env(pszXdg);
  if (!s.IsEmpty()) return s;
  CStr sHome = Env("HOME");
  return (sHome.IsEmpty() ? CStr("/tmp") : sHome) + pszDefault;
}

// mkdir -p with `nMode` for the last folder and 0700 for missing parents.
bool MakePath(const CStr& sFolder, mode_t nMode, CStr& sWhy) {
  for (int i = 1; i <= sFolder.GetLength(); ++i) {
    if (i < sFolder.GetLength() && sFolder[i] != '/') continue;
    CStr sPart = sFolder.Left(i);
    bool bLast = i == sFolder.GetLength();
    if (mkdir(sPart.GetRawString(), bLast ? nMode : 0700) == 0) {
      if (bLast) chmod(sPart.GetRawString(), nMode);  // the umask may have cut bits
    } else if (errno != EEXIST) {
      sWhy = strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

CStr ZmSystemDataFolder() {
  if (geteuid() == 0) return "/var/lib/zemo";
  return HomeSub("XDG_CONFIG_HOME", "/.config") + "/Zemo";
}

CStr ZmSharedLockFolder() { return TavDefaultInterProcessLockDir(); }

CStr ZmDefaultServerProfileFolder() {
  if (geteuid() == 0) return "/var/lib/zemo/server";
  return HomeSub("XDG_STATE_HOME", "/.local/state") + "/Zemo/server";
}

CStr ZmUserCacheFolder() {
  if (geteuid() == 0) return "/var/cache/zemo";
  return HomeSub("XDG_CACHE_HOME", "/.cache") + "/Zemo";
}

bool ZmSetupSharedLockFolder(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  bool bRoot = geteuid() == 0;
  CStr sWhy;
  if (!MakePath(sFolder, bRoot ? 01777 : 0700, sWhy)) {
    err = TavTErr_Failure;
    sErr.Format("cannot make folder %s: %s", sFolder.GetRawString(), sWhy.GetRawString());
    return false;
  }
  struct stat st;
  if (lstat(sFolder.GetRawString(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = TavTErr_Failure;
    sErr.Format("%s is not a folder", sFolder.GetRawString());
    return false;
  }
  bool bOwnerOk = st.st_uid == 0 || st.st_uid == geteuid();
  bool bOthersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!bOwnerOk || (bOthersWrite && !(st.st_mode & S_ISVTX)) || (!bRoot && bOthersWrite)) {
    err = TavTErr_Failure;
    sErr.Format("%s has a wrong owner or mode", sFolder.GetRawString());
    return false;
  }
  return true;
}

bool ZmStartInterProcessLock(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  if (!ZmSetupSharedLockFolder(sFolder, err, sErr)) return false;
  CStr sMsg;
  if (TavInterProcessMutexStartUp(sFolder, sMsg)) return true;
  err = TavTErr_Failure;
  sErr = "cannot start the inter-process mutex: " + sMsg;
  return false;
}
