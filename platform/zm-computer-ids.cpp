// zm-computer-ids.cpp: the Linux sources of the computer identity texts.
#include "platform/zm-computer-ids.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/zm-disk-serial.h"
#include "platform/zm-volumes.h"
#include "portable/core/tav-unicode-clean.h"
#include "portable/crypto/tav-digest.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;

namespace {

// Works on a pointer and a length, so the text needs no terminator. The end goes first: " ab ",
// with a line feed after it, shrinks to " ab" and then to "ab". Text made up of blanks ends with
// length 0.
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

// Reads in blocks until the end instead of asking for the size, since files under /proc report a
// size of 0. The limit is checked before each block, so the result can exceed nMax by part of a
// block. A file that cannot be opened gives the same empty text as an empty one.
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

CStr HostName() {
  char buf[256] = {0};
  // One byte less than the buffer is offered, so the last byte stays zero and strlen finds an end
  // even if a long name was cut without a terminator.
  if (gethostname(buf, sizeof buf - 1) != 0) return CStr();
  return Trimmed(buf, strlen(buf));
}

// The environment comes first; the account database is asked, by effective user id, only when USER
// is unset or empty.
CStr UserName() {
  const char* psz = getenv("USER");
  if (psz && *psz) return CStr(psz);
  struct passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name ? CStr(pw->pw_name) : CStr();
}

CStr DefaultRouteMac() {
  CStr sIface = ZmDefaultRouteIfaceFromRouteTable(ReadWhole("/proc/net/route", 1 << 20));
  // The name becomes part of a path below, so one with a slash in it is refused; it could lead out
  // of the interface folder.
  if (sIface.IsEmpty() || sIface.Find('/') >= 0) return CStr();
  CStr sPath = CStr("/sys/class/net/") + sIface + "/address";
  return ZmReadFirstLine(sPath.GetRawString());
}

}  // namespace

// Gives the first line without surrounding blanks, and an empty text when the file is missing or
// unreadable, so callers need only one check for both cases.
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
  // Among the default routes that are up (the low flag bit), the lowest metric wins: with metrics
  // 600 and 100 the second is taken. On a tie the earlier line stays. The metric of -1 stands for
  // nothing found yet.
  CStr sBest;
  long nBestMetric = -1;
  while (p && *p) {
    const char* pEnd = strchr(p, '\n');
    size_t n = pEnd ? static_cast<size_t>(pEnd - p) : strlen(p);
    char line[512];
    // A line that does not fit the buffer is skipped, not cut. The heading line drops out by
    // itself, since its titles do not convert to the numbers that eight fields need.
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

CStr ZmNormalizedComputerName(const CStr& sName) {
  CStr s = sName;
  QzNormalizeStringA(s);
  // Done after the normalisation, so an apostrophe still present then is replaced as well. The
  // caller's text is not changed.
  s.Replace('\'', '-');
  return s;
}

// The result of the call can be ignored, because a failure leaves the id empty.
CStr ZmRootFsUuid() {
  CStr sId, sErr;
  GetMacDiskID("/", sId, sErr);
  return sId;
}

namespace {

// Keeps the computed id for later calls in this process. 0 means not known yet, so a failure, or
// an id that comes out as 0, is worked out again on the next call.
uint32_t g_dwDiskID = 0;

// An empty text counts as zero, so an address that could not be read is treated like an address of
// zeros.
bool IsZeroMac(const CStr& s) { return s.IsEmpty() || s == "00:00:00:00:00:00"; }

}  // namespace

bool GetMacDiskID(const CStr& sPath, CStr& sId, CStr& sErr) {
  TavTermErr err;
  CStr s;
  // A removable volume: its drive's serial, so the id follows the drive.
  sId = isRemovable(sPath) ? ZmGetFlashDriveSerialNumber(sPath, s, err) : getVolumeID(sPath, s, err);
  if (!sId.IsEmpty()) return true;
  // The detailed reason from the volume functions is dropped; callers get this one message with
  // the path.
  sErr.Format("volume uuid not found for path: %s", sPath.GetRawString());
  return false;
}

bool QzGetDiskOfExeID(uint32_t& nId, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  if (g_dwDiskID != 0) {
    nId = g_dwDiskID;
    return true;
  }
  // An installed program is tied to the root volume, a portable one to the volume it runs from. If
  // the link cannot be read, the root is used for both.
  CStr sPath = "/";
  if (QzIsAppPortable()) {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminator, so the returned length decides where the path ends.
    if (n > 0) sPath = CStr(buf, static_cast<int>(n));
  }
  CStr sText;
  if (!GetMacDiskID(sPath, sText, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  unsigned char digest[16];
  if (!QzMd5HashAsBin(sText.GetRawString(), static_cast<unsigned>(sText.GetLength()), digest,
                      sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  uint32_t v = 0;
  // Folds the 16 bytes into 32 bits by joining four little-endian words with XOR; words 1, 2, 4
  // and 8 would give 15. Building them by shifts keeps the id the same on any byte order, and the
  // casts keep a high byte from shifting into the sign bit of an int.
  for (int w = 0; w < 4; w++)
    v ^= static_cast<uint32_t>(digest[4 * w]) | static_cast<uint32_t>(digest[4 * w + 1]) << 8 |
         static_cast<uint32_t>(digest[4 * w + 2]) << 16 |
         static_cast<uint32_t>(digest[4 * w + 3]) << 24;
  g_dwDiskID = v;
  nId = v;
  return true;
}

// Adds the rule that a valid id is not 0. The message here is set only when the inner call
// succeeded with 0; otherwise its own reason is kept.
bool QzGetDiskIdOfOurExe(uint32_t& nId, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  nId = 0;
  const bool bOk = QzGetDiskOfExeID(nId, pCallbacks, err, sErr);
  if (bOk && nId != 0) return true;
  err = TavTErr_Failure;
  if (bOk) sErr = "NULL DiskID";
  return false;
}

// Gives the id as decimal text, and "0" when there is none, so the result is not empty.
CStr QzGetComputerIdA() {
  uint32_t nId = 0;
  TavTermErr err;
  CStr sErr;
  if (!QzGetDiskIdOfOurExe(nId, nullptr, err, sErr)) nId = 0;
  CStr s;
  s.Format("%lu", static_cast<unsigned long>(nId));
  return s;
}

bool GetComputerSerialNumber(CStr& sSerial, CStr& sErr) {
  // Linux normally lets only root read this file, so for an ordinary user the failure below is the
  // usual outcome.
  sSerial = ZmReadFirstLine("/sys/class/dmi/id/product_serial");
  if (!sSerial.IsEmpty()) return true;
  sErr = "GetComputerSerialNumber: cannot read /sys/class/dmi/id/product_serial";
  return false;
}

bool QzGetDiskSerialNumber(const CStr& sPath, CStr& sSerial, TavTermErr& err, CStr& sErr) {
  sSerial.Empty();
  if (!getMacDiskSerialNumber(sPath, sSerial, err, sErr)) return false;
  QzNormalizeStringA(sSerial);
  return true;
}

bool TavGetNetCardMacAddr(CStr& sMac, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  // The card of the default route is preferred, since it is the one in use. The search below takes
  // the first other interface that is up and has an address, in whatever order the folder lists
  // them.
  sMac = DefaultRouteMac();
  if (!IsZeroMac(sMac)) return true;
  DIR* d = opendir("/sys/class/net");
  // If the folder could not be opened, the condition yields null at once and control goes straight
  // to the failure below.
  while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.' || strcmp(e->d_name, "lo") == 0) continue;
    const std::string sBase = std::string("/sys/class/net/") + e->d_name;
    if (ZmReadFirstLine((sBase + "/operstate").c_str()) != "up") continue;
    const CStr s = ZmReadFirstLine((sBase + "/address").c_str());
    if (!IsZeroMac(s)) {
      sMac = s;
      closedir(d);
      return true;
    }
  }
  if (d != nullptr) closedir(d);
  // The first attempt may have left an address of zeros here, which must not go out with a
  // failure.
  sMac.Empty();
  err = TavTErr_Failure;
  sErr = "GetNetCardMacAddressBin: no named network ifaces";
  return false;
}

void TavGetOsComputerIds() {
  if (g_sOSversionA.IsEmpty()) QzGetOsInfo();
  g_sOsCompIdA = ZmReadFirstLine("/etc/machine-id");
  g_sOsCompNameA = ZmNormalizedComputerName(HostName());
  g_sOsCompSerialA = ZmReadFirstLine("/sys/class/dmi/id/product_serial");
  // The serial of the disk that holds the program.
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  CStr sFolder = n > 0 ? CStr(buf, static_cast<int>(n)) : CStr("/");
  // Cuts the file name off: "/opt/zemo/bin/zemo" becomes "/opt/zemo/bin". A slash at position 0 is
  // not cut at, because that would leave an empty path.
  if (sFolder.ReverseFind('/') > 0) sFolder = sFolder.Left(sFolder.ReverseFind('/'));
  TavTermErr err;
  CStr sErr;
  // Failures here and on the next line are not passed on; the global is emptied, so that no value
  // of an earlier call remains.
  if (!QzGetDiskSerialNumber(sFolder, g_sOsDiskSerialA, err, sErr)) g_sOsDiskSerialA.Empty();
  if (!TavGetNetCardMacAddr(g_sOsNetMacAddrA, nullptr, err, sErr)) g_sOsNetMacAddrA.Empty();
  g_sOsUserEmailA = CStr();
  // Root is left without a name, as it does not tell which person uses the computer.
  g_sOsUserNameA = geteuid() == 0 ? CStr() : UserName();
}
