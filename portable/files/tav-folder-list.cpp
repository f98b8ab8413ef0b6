// tav-folder-list.cpp: the listings of one folder (tav-file-ops.h). Both
// read the folder to its end before they return; an interrupted read is
// repeated.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "portable/core/tav-string-util-match.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

// Opens the folder, retrying on EINTR. Failure: "cannot list folder".
DIR* OpenFolder(const CStr& sFolder, TavTermErr& err, CStr& sErr) {
  for (;;) {
    DIR* pDir = opendir(sFolder.GetRawString());
    if (pDir != nullptr) return pDir;
    if (errno == EINTR) continue;
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("cannot list folder %s: %s", sFolder.GetRawString(), sSys.GetRawString());
    return nullptr;
  }
}

// The next entry other than "." and "..", or null at the end (`bOk` true)
// or on a read error (`bOk` false, the folder is not closed here).
struct dirent* NextEntry(DIR* pDir, const CStr& sFolder, bool& bOk, TavTermErr& err, CStr& sErr) {
  bOk = true;
  for (;;) {
    errno = 0;
    struct dirent* pEntry = readdir(pDir);
    if (pEntry == nullptr) {
      if (errno == EINTR) continue;
      if (errno == 0) return nullptr;
      bOk = false;
      CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
      sErr.Format("cannot read folder %s: %s", sFolder.GetRawString(), sSys.GetRawString());
      return nullptr;
    }
    if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0) continue;
    return pEntry;
  }
}

}  // namespace

bool QzListDir(const CStr& sFolder, TAV::CTavList<CFileInfo>& list, TavTermErr& err, CStr& sErr) {
  DIR* pDir = OpenFolder(sFolder, err, sErr);
  if (pDir == nullptr) return false;
  CStr sBase = sFolder;
  QzAddTailSlash(sBase);
  bool bOk = true;
  while (struct dirent* pEntry = NextEntry(pDir, sFolder, bOk, err, sErr)) {
    CFileInfo fi;
    TavTermErr errItem;
    CStr sItemErr;
    if (!TavGetFileInfo(sBase + pEntry->d_name, fi, errItem, sItemErr)) continue;
    fi.sNameA = pEntry->d_name;
    if ((fi.dwBitAttrs & QzAttr_Special) == 0) list.AddTail(fi);
  }
  closedir(pDir);
  return bOk;
}

bool QzListDirFiles(const CStr& sFolder, const CStr& sMask, bool bFiles, bool bFolders,
                    bool bFullPaths, TAV::CTavList<CStr>& list, TavTermErr& err, CStr& sErr) {
  DIR* pDir = OpenFolder(sFolder, err, sErr);
  if (pDir == nullptr) return false;
  bool bOk = true;
  while (struct dirent* pEntry = NextEntry(pDir, sFolder, bOk, err, sErr)) {
    CStr sName = pEntry->d_name;
    if (!sMask.IsEmpty() && !QzPathMatchPattern(sName, sMask)) continue;
    CStr sPath = sFolder + "/" + sName;
    unsigned char nType = pEntry->d_type;
    if (nType == DT_UNKNOWN) {
      struct stat st;
      if (lstat(sPath.GetRawString(), &st) != 0) {
        CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
        sErr.Format("cannot lstat file %s: %s", sPath.GetRawString(), sSys.GetRawString());
        bOk = false;
        break;
      }
      // A link found this way is skipped, as the reading rules say.
      nType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    bool bTake =
        (nType == DT_DIR && bFolders) || (nType == DT_REG && bFiles) || (pEntry->d_type == DT_LNK);
    if (bTake) list.AddTail(bFullPaths ? sPath : sName);
  }
  closedir(pDir);
  return bOk;
}
