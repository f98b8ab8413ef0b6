// tav-os-info.cpp: start-up information about the system and the process
// (tav-os-info.h).
#include "portable/sys/tav-os-info.h"

#include <grp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "portable/sys/tav-os-ids.h"

using CStr = TAV::CStringT<char>;

int32_t g_osver[4] = {0, 0, 0, 0};
CStr g_OSver_extraA;
bool g_bElevated = false;
bool g_bIsUserInAdminGroup = QzIsUserInAdminGroupNow();
int32_t g_IE_VerMajor = 0, g_IE_VerMinor = 0, g_IE_BuildMajor = 0, g_IE_BuildMinor = 0;
bool g_bInteractiveDesktop = false;
CStr g_sExePathA, g_sExeNameA, g_sExeDirA, g_sExeDirBS, g_sModulePathA, g_sModuleDirA;
bool g_bPortableApp = false;
bool g_bCmdLineApp = false;

namespace {

// PRETTY_NAME of /etc/os-release, unquoted; empty when missing.
CStr OsReleaseName() {
  std::ifstream in("/etc/os-release");
  std::string sLine;
  while (std::getline(in, sLine)) {
    if (sLine.compare(0, 12, "PRETTY_NAME=") != 0) continue;
    std::string s = sLine.substr(12);
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0])
      s = s.substr(1, s.size() - 2);
    return s.c_str();
  }
  return CStr();
}

}  // namespace

static bool IsInGroup(const char* pszGroup) {
  struct group* pGroup = getgrnam(pszGroup);
  if (pGroup == nullptr) return false;
  int n = getgroups(0, nullptr);
  if (n <= 0) return getegid() == pGroup->gr_gid;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<size_t>(i)] == pGroup->gr_gid) return true;
  }
  return getegid() == pGroup->gr_gid;
}

bool QzIsUserInAdminGroupNow() { return geteuid() == 0 || getuid() == 0 || IsInGroup("sudo"); }

CStr QzGetOsVersionText() {
  utsname info;
  if (uname(&info) != 0) return CStr();
  CStr s;
  s.Format("%s %s", info.sysname, info.release);
  return s;
}

bool QzGetOsServerProfileFolder(CStr& sFolder, TavTermErr&, CStr&) {
  const char* psz = getenv("ZEMO_SERVER_PROFILE");
  sFolder = (psz != nullptr && *psz != '\0') ? psz : "/var/lib/zemo/server";
  return true;
}

bool QzGetOsInfo(CStr& sMsg) {
  const CStr sVersion = QzGetOsVersionText();
  if (!sVersion.IsEmpty()) {
    // The release follows the kernel's name and one blank.
    int nMajor = 0, nMinor = 0, nPatch = 0;
    sscanf(sVersion.Mid(sVersion.Find(' ') + 1), "%d.%d.%d", &nMajor, &nMinor, &nPatch);
    g_osver[0] = nMajor;
    g_osver[1] = nMinor;
    g_osver[2] = nPatch;
    g_sOSversionA = sVersion;
  }
  g_osver[3] = 3;
  g_OSver_extraA = OsReleaseName();
  g_bElevated = false;
  g_bIsUserInAdminGroup = QzIsUserInAdminGroupNow();
  g_bInteractiveDesktop = true;
  return TavGetOurExePath(sMsg);
}

void QzGetOsInfo() {
  CStr sIgnored;
  QzGetOsInfo(sIgnored);
}

bool TavGetOurExePath(CStr& sMsg) {
  CStr sPath;
  if (!TavGetExePath(sPath, sMsg)) return false;
  g_sExePathA = sPath;
  int iSlash = sPath.ReverseFind('/');
  g_sExeNameA = sPath.Mid(iSlash + 1);
  g_sExeNameA.MakeLower();
  g_sExeDirA = iSlash >= 0 ? sPath.Left(iSlash) : CStr();
  g_sExeDirBS = g_sExeDirA;
  g_sExeDirBS.Replace('/', '\\');
  g_sModulePathA = sPath;
  g_sModuleDirA = g_sExeDirA;
  if (!g_sModuleDirA.IsEmpty() && g_sModuleDirA[g_sModuleDirA.GetLength() - 1] != '/')
    g_sModuleDirA += '/';
  return true;
}

CStr QzGetExePathName() {
  char buf[2048];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
  bool bFits = n > 0 && static_cast<size_t>(n) < sizeof(buf);
  TAV_SOFTASSERT(bFits);
  if (!bFits) return CStr();
  return CStr(buf, static_cast<int>(n));
}

bool TavGetExePath(CStr& sPath, CStr& sMsg) {
  sPath = QzGetExePathName();
  if (!sPath.IsEmpty()) return true;
  sMsg = "Could not get path of executable";
  return false;
}

CStr QzGetFolderOfExe() {
  CStr sPath = QzGetExePathName();
  int iSlash = sPath.ReverseFind('/');
  return iSlash >= 0 ? sPath.Left(iSlash) : sPath;
}

bool QzIsAppPortable() { return g_bPortableApp; }
bool QzIsAppCmdLine() { return g_bCmdLineApp; }
bool QzIsServerOS() { return false; }
bool isDeprecatedMacOS() { return false; }

void TavGetProcessMemoryInfo(TavProcessMemoryInfo& info) {
  info = TavProcessMemoryInfo();
  std::ifstream in("/proc/self/status");
  std::string sLine;
  auto kb = [](const std::string& s) { return std::strtoull(s.c_str(), nullptr, 10) * 1024; };
  while (std::getline(in, sLine)) {
    size_t iColon = sLine.find(':');
    if (iColon == std::string::npos) continue;
    std::string sKey = sLine.substr(0, iColon), sValue = sLine.substr(iColon + 1);
    if (sKey == "VmSize") info.nVirtual = info.nVirtual2 = kb(sValue);
    if (sKey == "VmRSS") info.nResident = kb(sValue);
    if (sKey == "VmHWM") info.nPeakResident = kb(sValue);
  }
}
