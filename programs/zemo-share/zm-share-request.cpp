// zm-share-request.cpp: the share program's request and its menu entries.
#include "programs/zemo-share/zm-share-request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

bool ZmShareIsFirstRun(const std::vector<std::string>& args) {
  for (const std::string& s : args)
    if (s == "--first-run") return true;
  return false;
}

std::vector<std::string> ZmSharePaths(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); i++)
    if (args[i] == "--") return std::vector<std::string>(args.begin() + i + 1, args.end());
  return args;
}

bool ZmShareReadRequest(const std::vector<std::string>& paths, const std::string& sCwd,
                        ZemoInterprocessSharingData& out) {
  if (paths.empty() || paths.front().empty()) return false;
  std::string sPath = paths.front();
  if (sPath[0] != '/') sPath = sCwd + "/" + sPath;
  struct stat st;
  if (stat(sPath.c_str(), &st) != 0) return false;
  out = ZemoInterprocessSharingData();
  if (S_ISDIR(st.st_mode)) {
    out.kind = 0;
    out.sharedFolder = sPath;
  } else {
    out.kind = 1;
    out.sharedFile = sPath;
  }
  return true;
}

void ZmShareAction(const ZemoInterprocessSharingData& data, std::string& sAction,
                   std::string& sPath) {
  sAction = data.kind == 0 ? "/share" : "/publiclinktofile";
  sPath = data.kind == 0 ? data.sharedFolder : data.sharedFile;
}

namespace {

std::string EnvFolder(const char* pszVar, const char* pszUnderHome) {
  const char* v = getenv(pszVar);
  if (v != nullptr && v[0] == '/') return v;
  const char* h = getenv("HOME");
  return std::string(h != nullptr ? h : "") + pszUnderHome;
}

bool ReadFile(const std::string& sPath, std::string& sOut) {
  std::ifstream f(sPath, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  sOut = ss.str();
  return true;
}

// Writes through a temporary file beside it, so that a reader never sees
// half a file.
bool WriteFile(const std::string& sPath, const std::string& sData, mode_t mode, std::string& sErr) {
  const std::string sTmp = sPath + ".zemo-tmp";
  {
    std::ofstream f(sTmp, std::ios::binary | std::ios::trunc);
    f << sData;
    if (!f.flush()) {
      sErr = "cannot write " + sTmp;
      return false;
    }
  }
  if (chmod(sTmp.c_str(), mode) != 0 || rename(sTmp.c_str(), sPath.c_str()) != 0) {
    sErr = "cannot write " + sPath + ": " + strerror(errno);
    unlink(sTmp.c_str());
    return false;
  }
  return true;
}

bool MakeFolders(const std::string& sPath, std::string& sErr) {
  for (size_t n = 1; n <= sPath.size(); n++) {
    if (n < sPath.size() && sPath[n] != '/') continue;
    const std::string s = sPath.substr(0, n);
    if (mkdir(s.c_str(), 0755) != 0 && errno != EEXIST) {
      sErr = "cannot make " + s + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

bool Copy(const std::string& sFrom, const std::string& sFolder, const std::string& sName,
          mode_t mode, std::string& sErr) {
  std::string sData;
  if (!ReadFile(sFrom, sData)) {
    sErr = "cannot read " + sFrom;
    return false;
  }
  return MakeFolders(sFolder, sErr) && WriteFile(sFolder + "/" + sName, sData, mode, sErr);
}

// Adds the action to Thunar's "uca.xml" unless one of its unique id is there.
bool AddThunarAction(const std::string& sActionFile, const std::string& sFolder, std::string& sErr) {
  std::string sAction;
  if (!ReadFile(sActionFile, sAction)) {
    sErr = "cannot read " + sActionFile;
    return false;
  }
  const std::string sUca = sFolder + "/uca.xml";
  std::string sXml;
  if (!ReadFile(sUca, sXml) || sXml.find("</actions>") == std::string::npos)
    sXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
  if (sXml.find("<unique-id>zemo-share-via-zemo</unique-id>") != std::string::npos) return true;
  sXml.insert(sXml.rfind("</actions>"), sAction);
  return MakeFolders(sFolder, sErr) && WriteFile(sUca, sXml, 0644, sErr);
}

}  // namespace

ZmShareUserFolders ZmShareUserFoldersFromEnv() {
  const std::string sData = EnvFolder("XDG_DATA_HOME", "/.local/share");
  const std::string sConfig = EnvFolder("XDG_CONFIG_HOME", "/.config");
  return {sData + "/nautilus/scripts", sData + "/kio/servicemenus", sConfig + "/Thunar"};
}

bool ZmShareInstallMenus(const std::string& sTemplates, const ZmShareUserFolders& folders,
                         std::string& sErr) {
  return Copy(sTemplates + "/Share via Zemo", folders.sNautilusScripts, "Share via Zemo", 0755,
              sErr) &&
         Copy(sTemplates + "/zemo-share.desktop", folders.sDolphinMenus, "zemo-share.desktop",
              0644, sErr) &&
         AddThunarAction(sTemplates + "/thunar-action.xml", folders.sThunarConfig, sErr);
}
