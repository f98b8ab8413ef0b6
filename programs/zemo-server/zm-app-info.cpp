// zm-app-info.cpp: the application information of the daemon's log.
#include "programs/zemo-server/zm-app-info.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <ctime>

#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-os-info.h"
#include "programs/zemo-server/zm-server-options.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr long long kMiB = 1024 * 1024;

CStr BuildTime() {
  struct stat st {};
  if (g_sExePathA.IsEmpty() || stat(g_sExePathA.GetRawString(), &st) != 0) return "?";
  struct tm tmBuilt {};
  localtime_r(&st.st_mtime, &tmBuilt);
  char buf[64];
  strftime(buf, sizeof buf, "%b %d %Y %H:%M:%S", &tmBuilt);
  return buf;
}

CStr UserName() {
  struct passwd pw {};
  struct passwd* pFound = nullptr;
  char buf[1024];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &pFound) != 0 || pFound == nullptr)
    return CStr().Format("%u", static_cast<unsigned>(geteuid()));
  return pw.pw_name;
}

}  // namespace

void TavLogAssembleAppInfo(const CStr& sTag, CStr& sOut) {
  const CStr sProgram = g_sExeNameA.IsEmpty() ? CStr("zemo-server") : g_sExeNameA;
  sOut.Format("--- %s ver %d.%d.%d.%d on %s %s at %s ---", sProgram.GetRawString(), kZmVerMajor,
              kZmVerMinor, kZmVerPatch, kZmVerBuild, g_sOSversionA.GetRawString(),
              g_OSver_extraA.GetRawString(), sTag.GetRawString());
  sOut += ", blt: " + BuildTime() + "\n";
  const CStr sUser = UserName();
  sOut.AppendFormat(
      "--- Elevated=%d IsUserSystem=%d g_bIsUserAdmin=%d OsCompName=%s SysUser=%s DomainUser=%s "
      "ExePath=%s\n",
      g_bElevated ? 1 : 0, geteuid() == 0 ? 1 : 0, g_bIsUserInAdminGroup ? 1 : 0,
      g_sOsCompNameA.GetRawString(), sUser.GetRawString(), sUser.GetRawString(),
      g_sExePathA.GetRawString());
  struct sysinfo si {};
  long long nTotal = 0, nFree = 0;
  if (sysinfo(&si) == 0) {
    nTotal = static_cast<long long>(si.totalram) * si.mem_unit / kMiB;
    nFree = static_cast<long long>(si.freeram + si.bufferram) * si.mem_unit / kMiB;
  }
  struct statvfs vfs {};
  long long nDiskFree = 0, nDiskTotal = 0;
  if (statvfs("/", &vfs) == 0) {
    nDiskFree = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize) / kMiB;
    nDiskTotal = static_cast<long long>(vfs.f_blocks) * static_cast<long long>(vfs.f_frsize) / kMiB;
  }
  sOut.AppendFormat(
      "--- Memory: total=%lld MB free=%lld MB; system disk: free=%lld MB of %lld MB\n", nTotal,
      nFree, nDiskFree, nDiskTotal);
}
