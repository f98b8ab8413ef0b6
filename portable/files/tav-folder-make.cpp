// tav-folder-make.cpp: making a folder and a path of folders. The path is
// walked from its longest existing prefix, so only the missing components
// are made, in order.
#include "portable/files/tav-folder-make.h"

#include <sys/stat.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"

using CStr = TAV::CStringT<char>;

bool QzMakeFolder(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  mode_t nMode = static_cast<mode_t>(dwAttrs & 07777);
  for (int nTry = 0; nTry < 2; ++nTry) {
    if (mkdir(sPath.GetRawString(), nMode) == 0) return true;
    int nErrno = errno;
    if (nErrno == EEXIST && TavIsFolder(sPath)) return true;
    CStr sSys = GetSysErr(static_cast<unsigned int>(nErrno), err);
    sErr.Format("Cannot create folder '%s': %s", sPath.GetRawString(), sSys.GetRawString());
    if (err != TavTErr_AccessDenied || nTry > 0) return false;
    int iSlash = sPath.ReverseFind('/');
    TavTermErr errFix;
    CStr sFix;
    if (iSlash <= 0 || !QzMakeWritable(sPath.Left(iSlash), errFix, sFix)) return false;
  }
  return false;
}

bool QzCreateFolderPath(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) {
  TAV_SOFTASSERT(sPath.Find('\\') < 0);
  int nEnd = sPath.GetLength();
  while (nEnd > 0 && !TavDoesItemExist(sPath.Left(nEnd))) nEnd = sPath.Left(nEnd).ReverseFind('/');
  if (nEnd < 0) nEnd = 0;
  int nPos = nEnd + 1;
  while (nPos < sPath.GetLength()) {
    int nNext = sPath.Find('/', nPos);
    if (nNext < 0) nNext = sPath.GetLength();
    if (nNext == nPos) return true;  // two slashes in a row, or a trailing one
    CStr sPrefix = sPath.Left(nNext);
    if (!QzMakeFolder(sPrefix, dwAttrs, err, sErr)) {
      // What stands in the way: the item itself, or the file that holds
      // the place of its parent folder.
      struct stat st = {};
      CStr sBlocker = sPrefix;
      if (lstat(sBlocker.GetRawString(), &st) != 0) sBlocker = sPrefix.Left(nPos - 1);
      bool bFile = lstat(sBlocker.GetRawString(), &st) == 0 && !S_ISDIR(st.st_mode);
      sErr = CStr(bFile ? "Cannot create folder because its place is taken by a file with the "
                          "same name: "
                        : "Can not create folder ") +
             (bFile ? sBlocker : sPrefix) + ": " + sErr;
      return false;
    }
    nPos = nNext + 1;
  }
  return true;
}
