// zm-computer-ids.cpp: the Linux sources of the computer identity texts.
#include "platform/zm-computer-ids.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/sys/tav-os-ids.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr Trimmed(const char* psz, size_t n) {
  while (n > 0 && (psz[n - 1] == '\n' || psz[n - 1] == '\r' || psz[n - 1] == ' ' ||
                   psz[n - 1] == '\t'))
    --n;
  while (n > 0 && (*psz == ' ' || *psz == '\t')) {
    ++psz;
    --n;
  }
  return CStr(psz, static_cast<int>(n));
}

CStr ReadWhole(const char* pszPath, size_t nMax) {
  FILE* f = fopen(pszPath, "re");
  if (!f) return CStr();
  CStr s;
  char buf[4096];
  size_t nTotal = 0, n;
  while (nTotal < nMax && (n = fread(buf, 1, sizeof buf, f)) > 0) {
    s += CStr(buf, static_cast<int>(n));
    nTotal += n;
  }
  fclose(f);
  return s;
}

// The device number of the file system that holds "/".
bool RootDevice(dev_t& dev) {
  struct stat st;
  if (stat("/", &st) != 0) return false;
  dev = st.st_dev;
  return true;
}

CStr HostName() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return CStr();
  return Trimmed(buf, strlen(buf));
}

CStr UserName() {
  const char* psz = getenv("USER");
  if (psz && *psz) return CStr(psz);
  struct passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name ? CStr(pw->pw_name) : CStr();
}

CStr DefaultRouteMac() {
  CStr sIface = ZmDefaultRouteIfaceFromRouteTable(ReadWhole("/proc/net/route", 1 << 20));
  if (sIface.IsEmpty() || sIface.Find('/') >= 0) return CStr();
  CStr sPath = CStr("/sys/class/net/") + sIface + "/address";
  return ZmReadFirstLine(sPath.GetRawString());
}

}  // namespace

CStr ZmReadFirstLine(const char* pszPath) {
  CStr s = ReadWhole(pszPath, 4096);
  int nEnd = s.Find('\n');
  if (nEnd >= 0) s = s.Left(nEnd);
  return Trimmed(s.GetRawString(), static_cast<size_t>(s.GetLength()));
}

CStr ZmDefaultRouteIfaceFromRouteTable(const CStr& sTable) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...;
  // the default route has destination and mask 00000000.
  const char* p = sTable.GetRawString();
  CStr sBest;
  long nBestMetric = -1;
  while (p && *p) {
    const char* pEnd = strchr(p, '\n');
    size_t n = pEnd ? static_cast<size_t>(pEnd - p) : strlen(p);
    char line[512];
    if (n < sizeof line) {
      memcpy(line, p, n);
      line[n] = 0;
      char iface[64], dest[16], gw[16], mask[16];
      unsigned flags = 0;
      int ref = 0, use = 0;
      long metric = 0;
      if (sscanf(line, "%63s %15s %15s %x %d %d %ld %15s", iface, dest, gw, &flags, &ref, &use,
                 &metric, mask) == 8 &&
          strcmp(dest, "00000000") == 0 && strcmp(mask, "00000000") == 0 && (flags & 1) &&
          (nBestMetric < 0 || metric < nBestMetric)) {
        sBest = iface;
        nBestMetric = metric;
      }
    }
    p = pEnd ? pEnd + 1 : nullptr;
  }
  return sBest;
}

CStr ZmRootFsUuid() {
  dev_t devRoot;
  if (!RootDevice(devRoot)) return CStr();
  DIR* d = opendir("/dev/disk/by-uuid");
  if (!d) return CStr();
  CStr sUuid;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    CStr sPath = CStr("/dev/disk/by-uuid/") + e->d_name;
    struct stat st;
    if (stat(sPath.GetRawString(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == devRoot) {
      sUuid = e->d_name;
      break;
    }
  }
  closedir(d);
  return sUuid;
}

void TavGetOsComputerIds() {
  if (g_sOSversionA.IsEmpty()) QzGetOsInfo();
  g_sOsCompIdA = ZmReadFirstLine("/etc/machine-id");
  g_sOsCompNameA = HostName();
  g_sOsCompSerialA = ZmReadFirstLine("/sys/class/dmi/id/product_serial");
  g_sOsDiskSerialA = ZmRootFsUuid();
  g_sOsNetMacAddrA = DefaultRouteMac();
  g_sOsUserEmailA = CStr();
  g_sOsUserNameA = geteuid() == 0 ? CStr() : UserName();
}
