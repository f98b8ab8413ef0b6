// qz-fs-protect.cpp: the system-folder guard (`DoesNotDamageSystem`).
#include "filesys/qz-fs-protect.h"

#include <cstring>

namespace {

using CStr = TAV::CStringT<char>;

const char* const kSystemFolders[] = {"bin/",    "sbin/",   "etc/",    "opt/",     "private/",
                                      "var/",    "dev/",    "lib/",    "usr/bin/", "usr/sbin/",
                                      "System/", "Users/.", "Library/"};

bool UnderSystemFolder(const char* pszRest) {
  for (const char* pszFolder : kSystemFolders) {
    if (strncmp(pszRest, pszFolder, strlen(pszFolder)) == 0) return true;
  }
  return false;
}

}  // namespace

bool DoesNotDamageSystem(const CStr& sPath, bool bProtect, QzFileSys* pFS, TavTermErr& err,
                         CStr& sErr) {
  if (!bProtect) return true;
  if (pFS == nullptr) {
    err = TavTErr_Failure;
    sErr = "DoesNotDamageSystem: null FS instance";
    return false;
  }
  CStr sUrl = pFS->GetResolvedUrl(sPath);
  if (!sUrl.IsEmpty() && sUrl[0] == '/') sUrl = "file://" + sUrl;
  // A folder path without its trailing "/" is the folder itself.
  CStr sProbe = sUrl + "/";
  static const char kFile[] = "file:///";
  static const char kVolumes[] = "file:///Volumes/";
  bool bBad = false;
  if (strncmp(sProbe, kFile, sizeof(kFile) - 1) == 0) {
    const char* pszRest = sProbe.GetRawString() + sizeof(kFile) - 1;
    bBad = UnderSystemFolder(pszRest);
    if (!bBad && strncmp(sProbe, kVolumes, sizeof(kVolumes) - 1) == 0) {
      const char* pszSlash = strchr(sProbe.GetRawString() + sizeof(kVolumes) - 1, '/');
      bBad = pszSlash != nullptr && UnderSystemFolder(pszSlash + 1);
    }
  }
  if (!bBad) return true;
  err = TavTErr_AccessDenied;
  sErr = "Skip operation that would damage system: " + sUrl;
  return false;
}
