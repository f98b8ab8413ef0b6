// tav-temp-folder.cpp: the process's temporary folder, temporary file
// paths in it, and the Downloads folder (tav-temp-path.h).
//
// The user's own temporary folder is checked with lstat after it was made:
// a folder, owned by us, with no rights for group or others. A name taken
// by anything else is never used; mkdtemp then makes a folder whose name
// nobody could guess in advance.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "portable/core/tav-string-util.h"

#include "portable/files/tav-file-query.h"
#include "portable/files/tav-folder-make.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-path.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"

using CStr = TAV::CStringT<char>;

namespace {

QzAutoCriticalSection g_temp_folder_lock("g_temp_folder_lock");
CStr g_temp_folder_curr;  // guarded by g_temp_folder_lock
CStr g_user_temp_folder;  // the user's folder once settled; same lock
std::atomic<int> g_tmp_file_no{0};

CStr RememberedFolder() {
  QzCritSecLock lock(g_temp_folder_lock, "TavGetFileInfo");
  return g_temp_folder_curr;
}

bool IsOwnPrivateFolder(const CStr& sPath) {
  struct stat st;
  return lstat(sPath.GetRawString(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// The user's 0700 temporary folder; caller holds g_temp_folder_lock.
bool UserTempFolder(CStr& sFolder, TavTermErr& err, CStr& sErr) {
  if (!g_user_temp_folder.IsEmpty() && IsOwnPrivateFolder(g_user_temp_folder)) {
    sFolder = g_user_temp_folder;
    return true;
  }
  const char* pszBase = getenv("TMPDIR");
  CStr sBase = pszBase != nullptr && *pszBase != 0 ? CStr(pszBase) : CStr("/tmp");
  QzRemoveTailSep(sBase);
  CStr sOwn;
  sOwn.Format("%s/zemo-tmp-%u", sBase.GetRawString(), static_cast<unsigned>(geteuid()));
  if (mkdir(sOwn.GetRawString(), 0700) != 0 && errno == ENOENT) {
    QzCreateFolderPath(sBase, QzAttr_UnixBits | 0777, err, sErr);
    mkdir(sOwn.GetRawString(), 0700);
  }
  if (!IsOwnPrivateFolder(sOwn)) {
    CStr sTemplate = sOwn + "-XXXXXX";
    if (mkdtemp(sTemplate.GetBuffer(sTemplate.GetLength())) == nullptr) {
      CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
      sTemplate.ReleaseBuffer(-1);
      sErr.Format("cannot create temp folder: %s: %s", sTemplate.GetRawString(),
                  sSys.GetRawString());
      return false;
    }
    sTemplate.ReleaseBuffer(-1);
    sOwn = sTemplate;
  }
  g_user_temp_folder = sOwn;
  sFolder = sOwn;
  return true;
}

}  // namespace

bool QzGetTempFolderPath(const CStr& sRequested, CStr& sFolder, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(g_temp_folder_lock, "QzGetTempFolderPath");
  CStr sResult = sRequested;
  if (sResult.IsEmpty() && !UserTempFolder(sResult, err, sErr)) return false;
  QzRemoveTailSep(sResult);
  if (sResult != g_temp_folder_curr) {
    // Remembered only once it exists, so that a failed creation is tried
    // again by the next caller rather than reported as success.
    if (!QzCreateFolderPath(sResult, QzAttr_UnixBits | 0777, err, sErr)) {
      sErr.Insert(0, "cannot create temp folder: ");
      return false;
    }
    g_temp_folder_curr = sResult;
    TavSetCurrentTempFolderQuery(&RememberedFolder);
  }
  sFolder = sResult;
  return true;
}

void QzResetTempFolder() {
  QzCritSecLock lock(g_temp_folder_lock, "QzResetTempFolder");
  g_temp_folder_curr.Empty();
  g_user_temp_folder.Empty();  // TMPDIR may name another place now
}

bool QzGetTempFilePath(const CStr& sRequested, const char* pszPrefix, CStr& sPath, TavTermErr& err,
                       CStr& sErr) {
  CStr sFolder;
  if (!QzGetTempFolderPath(sRequested, sFolder, err, sErr)) return false;
  const int nNo = g_tmp_file_no.fetch_add(1) + 1;
  sPath.Format("%s/%s_%d_%d.tmp", sFolder.GetRawString(), pszPrefix != nullptr ? pszPrefix : "qzt",
               static_cast<int>(TavGetProcessId()), nNo);
  return true;
}

namespace {

// XDG_DOWNLOAD_DIR from user-dirs.dirs: a line XDG_DOWNLOAD_DIR="$HOME/x"
// (the only variable the file may use is $HOME), or empty.
CStr XdgDownloadDir(const CStr& sHome) {
  const char* pszConf = getenv("XDG_CONFIG_HOME");
  CStr sConf = pszConf != nullptr && *pszConf != 0 ? CStr(pszConf) : sHome + "/.config";
  std::ifstream in((sConf + "/user-dirs.dirs").GetRawString());
  std::string sLine;
  const std::string sKey = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, sLine)) {
    if (sLine.compare(0, sKey.size(), sKey) != 0 || sLine.back() != '"') continue;
    std::string sValue = sLine.substr(sKey.size(), sLine.size() - sKey.size() - 1);
    if (sValue.compare(0, 5, "$HOME") == 0) return sHome + sValue.substr(5).c_str();
    if (!sValue.empty() && sValue[0] == '/') return sValue.c_str();
  }
  return CStr();
}

}  // namespace

CStr TavGetDownloadsFolder() {
  CStr sHome = TavGetRealFilePath("~");
  CStr sFolder = XdgDownloadDir(sHome);
  if (sFolder.IsEmpty()) sFolder = sHome + "/Downloads";
  return TavIsFolder(sFolder) ? sFolder : CStr();
}
