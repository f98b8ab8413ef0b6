// zm-disk-serial.cpp: disk serial numbers from sysfs and ATA identify data
// (see zm-disk-serial.h).
#include "platform/zm-disk-serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/zm-volumes.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The first line of a sysfs attribute, trimmed; empty when it cannot be
// read.
std::string Attribute(const std::string& sPath) {
  FILE* f = fopen(sPath.c_str(), "re");
  if (f == nullptr) return "";
  char buf[256] = "";
  const bool bOk = fgets(buf, sizeof buf, f) != nullptr;
  fclose(f);
  if (!bOk) return "";
  char out[256];
  trim(out, buf);
  return out;
}

std::string Resolved(const std::string& sPath) {
  char buf[PATH_MAX];
  return realpath(sPath.c_str(), buf) != nullptr ? buf : "";
}

// The SCSI unit serial number page: its length at byte 3, the text from
// byte 4.
std::string UnitSerialPage(const std::string& sPath) {
  FILE* f = fopen(sPath.c_str(), "re");
  if (f == nullptr) return "";
  unsigned char buf[260];
  const size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  if (n < 4 || buf[1] != 0x80) return "";
  const size_t nLen = std::min<size_t>(buf[3], n - 4);
  return format_char_array(static_cast<int>(nLen) + 1, buf + 4, static_cast<int>(nLen))
      .GetRawString();
}

// ATA IDENTIFY DEVICE through SG_IO (ATA PASS-THROUGH (16), PIO data in):
// words 10 to 19 hold the serial. Needs root; empty when the device does
// not answer.
std::string AtaIdentifySerial(const std::string& sDevNode) {
  const int fd = open(sDevNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  unsigned char cdb[16] = {0x85, 4 << 1, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xec, 0};
  unsigned char data[512] = {0};
  unsigned char sense[32] = {0};
  sg_io_hdr_t io;
  memset(&io, 0, sizeof io);
  io.interface_id = 'S';
  io.cmd_len = sizeof cdb;
  io.cmdp = cdb;
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.dxferp = data;
  io.dxfer_len = sizeof data;
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = 5000;
  const bool bOk = ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 &&
                   io.driver_status == 0;
  close(fd);
  if (!bOk) return "";
  return ata_format_id_string(data + 20, 20).GetRawString();
}

// The whole disk's sysfs folder of a block device folder: a partition's
// parent; for a device-mapper volume the first disk below it.
std::string WholeDisk(std::string sDir) {
  for (int nDepth = 0; nDepth < 8; nDepth++) {
    struct stat st;
    if (stat((sDir + "/partition").c_str(), &st) == 0) {
      sDir = sDir.substr(0, sDir.rfind('/'));
      continue;
    }
    DIR* d = opendir((sDir + "/slaves").c_str());
    std::string sBelow;
    while (dirent* e = d != nullptr ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') {
        sBelow = Resolved(sDir + "/slaves/" + e->d_name);
        break;
      }
    if (d != nullptr) closedir(d);
    if (sBelow.empty()) return sDir;
    sDir = sBelow;
  }
  return sDir;
}

}  // namespace

void swapbytes(char* pDst, const char* pSrc, size_t nLen) {
  for (size_t i = 0; i + 1 < nLen; i += 2) {
    pDst[i] = pSrc[i + 1];
    pDst[i + 1] = pSrc[i];
  }
}

void trim(char* pszDst, const char* pszSrc) {
  while (*pszSrc != '\0' && isspace(static_cast<unsigned char>(*pszSrc))) pszSrc++;
  size_t n = strlen(pszSrc);
  while (n > 0 && isspace(static_cast<unsigned char>(pszSrc[n - 1]))) n--;
  memmove(pszDst, pszSrc, n);
  pszDst[n] = '\0';
}

CStr ata_format_id_string(const unsigned char* pData, int nLen) {
  if (nLen > 64) nLen = 64;
  if (nLen < 0) nLen = 0;
  char buf[66] = {0}, out[66];
  swapbytes(buf, reinterpret_cast<const char*>(pData), static_cast<size_t>(nLen));
  buf[nLen] = '\0';
  trim(out, buf);
  return out;
}

CStr format_char_array(int nOutSize, const unsigned char* pData, int nLen) {
  int nFirst = 0;
  while (nFirst < nLen && pData[nFirst] == ' ') nFirst++;
  int nEnd = nFirst;
  while (nEnd < nLen && pData[nEnd] != 0) nEnd++;
  while (nEnd > nFirst && pData[nEnd - 1] == ' ') nEnd--;
  if (nEnd - nFirst > nOutSize - 1) nEnd = nFirst + nOutSize - 1;
  std::string s;
  for (int i = nFirst; i < nEnd; i++) {
    const signed char c = static_cast<signed char>(pData[i]);
    s += (c < 32 || c == 127) ? '?' : static_cast<char>(c);
  }
  return s.c_str();
}

bool ZmDiskSerialOfDevice(dev_t dev, CStr& sSerial, TavTermErr& err, CStr& sErr) {
  sSerial.Empty();
  char sNumber[32];
  snprintf(sNumber, sizeof sNumber, "%u:%u", major(dev), minor(dev));
  const std::string sDev = Resolved(std::string("/sys/dev/block/") + sNumber);
  if (sDev.empty()) return Fail(err, sErr, CStr("Disk device not found for bsdName: ") + sNumber);
  const std::string sDisk = WholeDisk(sDev);
  std::string s = Attribute(sDisk + "/serial");
  if (s.empty()) s = Attribute(sDisk + "/device/serial");
  if (s.empty()) s = UnitSerialPage(sDisk + "/device/vpd_pg80");
  // Up the device stack: the USB device of a stick has the serial.
  for (std::string sUp = Resolved(sDisk + "/device"); s.empty() && sUp.size() > 13;) {
    s = Attribute(sUp + "/serial");
    sUp = sUp.substr(0, sUp.rfind('/'));
    if (sUp == "/sys/devices") break;
  }
  if (s.empty() && geteuid() == 0) {
    const std::string sName = sDisk.substr(sDisk.rfind('/') + 1);
    if (sName.compare(0, 2, "sd") == 0) s = AtaIdentifySerial("/dev/" + sName);
  }
  if (s.empty()) return Fail(err, sErr, "no SMART device found in device stack");
  sSerial = s.c_str();
  return true;
}

bool getMacDiskSerialNumber(const CStr& sPath, CStr& sSerial, TavTermErr& err, CStr& sErr) {
  if (isRemovable(sPath)) {
    sSerial = ZmGetFlashDriveSerialNumber(sPath, sErr, err);
    return !sSerial.IsEmpty();
  }
  struct stat st;
  if (stat(sPath.GetRawString(), &st) != 0)
    return Fail(err, sErr, "Disk device not found for path: " + sPath);
  return ZmDiskSerialOfDevice(st.st_dev, sSerial, err, sErr);
}
