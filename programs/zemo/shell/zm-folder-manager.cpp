// zm-folder-manager.cpp: the client's folders (see zm-folder-manager.h).
#include "programs/zemo/shell/zm-folder-manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mounter/mounter-driver.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(const std::string& sWhat, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = (sWhat + ": " + strerror(errno)).c_str();
  return false;
}

bool MakeFolders(const std::string& sPath, mode_t nMode) {
  for (size_t i = 1; i <= sPath.size(); i++) {
    if (i == sPath.size() || sPath[i] == '/') {
      const std::string sPart = sPath.substr(0, i);
      struct stat st;
      if (stat(sPart.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
          errno = ENOTDIR;
          return false;
        }
        continue;
      }
      if (mkdir(sPart.c_str(), i == sPath.size() ? nMode : 0755) != 0 && errno != EEXIST)
        return false;
    }
  }
  return true;
}

// Desktop entry quoting: the argument in double quotes, with `"`, `` ` ``,
// `$` and `\` escaped.
std::string Quote(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

}  // namespace

bool ZemoFolderManager::UserZemoFolderPath(CStr& sPath, TavTermErr& err, CStr& sErr) {
  return ZmGetMountFolderRoot(sPath, err, sErr);
}

bool ZemoFolderManager::UserZemoFolderExists() {
  CStr s, sErr;
  TavTermErr err;
  struct stat st;
  return UserZemoFolderPath(s, err, sErr) && stat(s.GetRawString(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

bool ZemoFolderManager::CreateRequiredFolders(TavTermErr& err, CStr& sErr) {
  CStr sFolder;
  if (!UserZemoFolderPath(sFolder, err, sErr)) return false;
  if (!MakeFolders(sFolder.GetRawString(), 0755))
    return Fail(
        "The required folder " + std::string(sFolder.GetRawString()) + " cannot be created. Error",
        err, sErr);
  return true;
}

bool ZemoFolderManager::CanRemoveItemFromUserZemoFolder(const CStr& sPath) {
  struct stat st;
  if (lstat(sPath.GetRawString(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;
  const char* pszName = strrchr(sPath.GetRawString(), '/');
  return S_ISREG(st.st_mode) && pszName != nullptr && strcmp(pszName + 1, kDashboardLinkName) == 0;
}

bool ZemoFolderManager::RemoveZemoManagedItemsFromUserZemoFolder(TavTermErr& err, CStr& sErr) {
  if (!UserZemoFolderExists()) return true;
  CStr sFolder;
  if (!UserZemoFolderPath(sFolder, err, sErr)) return false;
  DIR* pDir = opendir(sFolder.GetRawString());
  if (pDir == nullptr) return Fail("Cannot list " + std::string(sFolder.GetRawString()), err, sErr);
  bool bOk = true;
  while (dirent* p = readdir(pDir)) {
    if (strcmp(p->d_name, ".") == 0 || strcmp(p->d_name, "..") == 0) continue;
    const CStr sPath = sFolder + "/" + p->d_name;
    if (!CanRemoveItemFromUserZemoFolder(sPath)) continue;
    if (unlink(sPath.GetRawString()) != 0) {
      bOk = Fail("Cannot delete " + std::string(sPath.GetRawString()), err, sErr);
    }
  }
  closedir(pDir);
  return bOk;
}

std::string ZemoFolderManager::DashboardLinkContent(const std::string& sExe) {
  return "[Desktop Entry]\nType=Application\nName=Show Dashboard\nComment=Show the Zemo "
         "dashboard\nExec=" +
         Quote(sExe) + " /showdashboard\nIcon=zemo\nTerminal=false\n";
}

bool ZemoFolderManager::ShowDashboardLinkCreate(bool bCreate, TavTermErr& err, CStr& sErr,
                                                const CStr& sExeIn) {
  if (!bCreate && !UserZemoFolderExists()) return true;
  CStr sFolder;
  if (!UserZemoFolderPath(sFolder, err, sErr)) return false;
  const std::string sLink = std::string(sFolder.GetRawString()) + "/" + kDashboardLinkName;
  struct stat st;
  const bool bExists = lstat(sLink.c_str(), &st) == 0;
  if (!bCreate) {
    if (bExists && unlink(sLink.c_str()) != 0) return Fail("Cannot delete " + sLink, err, sErr);
    return true;
  }
  std::string sExe = sExeIn.GetRawString();
  if (sExe.empty()) {
    char sz[4096];
    const ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
    if (n <= 0) return Fail("Cannot find the program's path", err, sErr);
    sExe.assign(sz, static_cast<size_t>(n));
  }
  const std::string sContent = DashboardLinkContent(sExe);
  if (bExists && S_ISREG(st.st_mode)) {
    std::ifstream f(sLink);
    std::stringstream ss;
    ss << f.rdbuf();
    if (ss.str() == sContent && (st.st_mode & 0777) == 0755) return true;  // as it should be
  }
  if (bExists && unlink(sLink.c_str()) != 0) return Fail("Cannot delete " + sLink, err, sErr);
  const int fd = open(sLink.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) return Fail("Cannot create " + sLink, err, sErr);
  const bool bWritten =
      write(fd, sContent.data(), sContent.size()) == static_cast<ssize_t>(sContent.size());
  fchmod(fd, 0755);
  close(fd);
  if (!bWritten) return Fail("Cannot write " + sLink, err, sErr);
  return true;
}
