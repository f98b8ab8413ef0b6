// zm-volumes.cpp: the volume of a path, from its device number and sysfs.
#include "platform/zm-volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/zm-computer-ids.h"
#include "portable/core/tav-string-util.h"

using CStr = TAV::CStringT<char>;

namespace {

// Answers questions about the volume under a path by turning the path into a device number with
// stat, and that number into a resolved sysfs folder whose path text and attribute files decide.
// The USB, removable, internal and loop tests share these helpers but differ in their answer when
// stat or sysfs yields nothing. Mount points come from climbing parent folders, case sensitivity
// from statfs and a folder flag, volume ids from /dev/disk/by-uuid. Nothing is kept between calls.
const char* Z(const CStr& s) { return s.GetRawString(); }

// The sysfs folder of the block device `dev` (resolved), empty without one.
CStr SysfsOfDevice(dev_t dev) {
  // The link must be resolved: callers search the real path for "/usb" and climb its parents, and
  // the link's own text shows neither.
  CStr sLink = CStr().Format("/sys/dev/block/%u:%u", major(dev), minor(dev));
  char sz[PATH_MAX];
  if (realpath(Z(sLink), sz) == nullptr) return CStr();
  return CStr(sz);
}

// The whole disk's sysfs folder: a partition's parent.
CStr DiskOf(const CStr& sSysfs) {
  struct stat st;
  // Only a partition's folder holds a "partition" file, so ".../block/sdb/sdb1" becomes
  // ".../block/sdb", where the "removable" flag lives.
  if (stat(Z(sSysfs + "/partition"), &st) == 0) return sSysfs.Left(sSysfs.ReverseFind('/'));
  return sSysfs;
}

bool DeviceOf(const CStr& sPath, dev_t& dev) {
  struct stat st;
  if (stat(Z(sPath), &st) != 0) return false;
  dev = st.st_dev;
  return true;
}

// The kernel's name of the block device ("sdb1"), from its uevent.
CStr DevName(const CStr& sSysfs) {
  FILE* f = fopen(Z(sSysfs + "/uevent"), "re");
  if (f == nullptr) return CStr();
  char line[512];
  CStr sName;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "DEVNAME=", 8) == 0) {
      sName = line + 8;
      sName.TrimRight();
    }
  fclose(f);
  return sName;
}

bool IsSystemDevice(dev_t dev) {
  // `d` is compared only after its stat succeeded; "/usr" is asked too because it can be a mount
  // of its own.
  dev_t d;
  return (DeviceOf("/", d) && d == dev) || (DeviceOf("/usr", d) && d == dev);
}

}  // namespace

bool getMountPointFromPath(const CStr& sPath, CStr& sDevice, CStr& sMountPoint, CStr& sErr,
                           TavTermErr& err) {
  char sz[PATH_MAX];
  struct stat st;
  if (realpath(Z(sPath), sz) == nullptr || stat(sz, &st) != 0) {
    // errno is saved first, since later calls may overwrite it before strerror uses it.
    int nErr = errno;
    GetSysErr(nErr, err);
    sErr.Format("Cannot get mount point: %s", strerror(nErr));
    return false;
  }
  CStr sAt(sz);
  // With a volume mounted on /media/stick, /media/stick/a/b climbs to /media/stick and stops
  // there, because /media has another device number.
  for (;;) {
    int nSlash = sAt.ReverseFind('/');
    if (sAt == "/" || nSlash < 0) break;
    CStr sUp = nSlash == 0 ? CStr("/") : sAt.Left(nSlash);
    struct stat up;
    if (stat(Z(sUp), &up) != 0 || up.st_dev != st.st_dev) break;
    sAt = sUp;
  }
  sMountPoint = sAt;
  CStr sSysfs = SysfsOfDevice(st.st_dev);
  CStr sName = sSysfs.IsEmpty() ? CStr() : DevName(sSysfs);
  sDevice = sName.IsEmpty() ? CStr().Format("dev:%u:%u", major(st.st_dev), minor(st.st_dev))
                            : "/dev/" + sName;
  return true;
}

bool ZmIsSameMP(const CStr& sPath1, const CStr& sPath2, CStr& sErr, TavTermErr& err) {
  CStr sDev1, sDev2, sMp;
  if (!getMountPointFromPath(sPath1, sDev1, sMp, sErr, err) ||
      !getMountPointFromPath(sPath2, sDev2, sMp, sErr, err))
    return false;
  // Devices are compared, not mount points, so one device mounted on two folders counts as the
  // same volume.
  return sDev1.CompareNoCase(sDev2) == 0;
}

bool isUSB(const CStr& sPath) {
  dev_t dev;
  if (!DeviceOf(sPath, dev)) return false;
  return SysfsOfDevice(dev).Find("/usb") >= 0;
}

bool isRemovable(const CStr& sPath) {
  dev_t dev;
  // A system running from a USB stick is thus not removable, although `isUSB` still says true.
  if (!DeviceOf(sPath, dev) || IsSystemDevice(dev)) return false;
  CStr sSysfs = SysfsOfDevice(dev);
  if (sSysfs.IsEmpty()) return false;
  // The USB path suffices alone because many USB hard disks report "removable" as 0.
  return sSysfs.Find("/usb") >= 0 || ZmReadFirstLine(Z(DiskOf(sSysfs) + "/removable")) == "1";
}

bool isInternal(const CStr& sPath) {
  dev_t dev;
  if (!DeviceOf(sPath, dev)) return true;
  CStr sSysfs = SysfsOfDevice(dev);
  if (sSysfs.IsEmpty()) return true;
  return sSysfs.Find("/usb") < 0 && ZmReadFirstLine(Z(DiskOf(sSysfs) + "/removable")) != "1";
}

bool isDiskImage(const CStr& sPath) {
  dev_t dev;
  if (!DeviceOf(sPath, dev)) return false;
  CStr sSysfs = SysfsOfDevice(dev);
  return !sSysfs.IsEmpty() && sSysfs.Find("/virtual/block/loop") >= 0;
}

bool isCaseSensitive(const CStr& sPath) {
  struct statfs fs;
  if (statfs(Z(sPath), &fs) != 0) return true;
  const unsigned long kFolding[] = {0x4d44 /* FAT */, 0x2011BAB0 /* exFAT */, 0x482b /* HFS+ */};
  for (unsigned long n : kFolding)
    if (static_cast<unsigned long>(fs.f_type) == n) return false;
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO.
  int fd = open(Z(sPath), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  int nFlags = 0;
  bool bFold = ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0 && (nFlags & FS_CASEFOLD_FL) != 0;
  close(fd);
  return !bFold;
}

CStr getVolumeID(const CStr& sPath, CStr& sErr, TavTermErr& err) {
  dev_t dev;
  if (DeviceOf(sPath, dev))
    if (DIR* d = opendir("/dev/disk/by-uuid")) {
      CStr sUuid;
      while (struct dirent* e = readdir(d)) {
        struct stat st;
        CStr sLink = CStr("/dev/disk/by-uuid/") + e->d_name;
        // stat follows the link, so st_rdev is the number of the block device it points to,
        // comparable with the path's st_dev.
        if (e->d_name[0] != '.' && stat(Z(sLink), &st) == 0 && S_ISBLK(st.st_mode) &&
            st.st_rdev == dev) {
          sUuid = e->d_name;
          break;
        }
      }
      closedir(d);
      if (!sUuid.IsEmpty()) return sUuid;
    }
  err = TavTErr_Failure;
  sErr.Format("Volume uuid not found for path: %s\n", Z(sPath));
  return CStr();
}

CStr ZmGetFlashDriveSerialNumber(const CStr& sPath, CStr& sErr, TavTermErr& err) {
  CStr sDevice, sMp;
  if (!getMountPointFromPath(sPath, sDevice, sMp, sErr, err)) return CStr();
  if (!isUSB(sPath)) return getVolumeID(sPath, sErr, err);
  dev_t dev = 0;
  if (!DeviceOf(sPath, dev)) {
    err = TavTErr_Failure;
    sErr = "cannot find the device of " + sPath;
    return CStr();
  }
  // Up from the block device to the USB device, the folder with "serial".
  for (CStr s = SysfsOfDevice(dev); s.GetLength() > 4; s = s.Left(s.ReverseFind('/'))) {
    // Requiring "idVendor" as well picks a USB device's folder, as other kinds of device can have
    // a "serial" file. The climb ends at "/sys", whose length is 4, and an empty folder never
    // enters the loop.
    struct stat st;
    if (stat(Z(s + "/serial"), &st) == 0 && stat(Z(s + "/idVendor"), &st) == 0)
      return ZmReadFirstLine(Z(s + "/serial"));
  }
  err = TavTErr_Failure;
  sErr = "no USB serial number for " + sPath;
  return CStr();
}

bool ZmIsNetworkFsType(const CStr& sType) {
  static const char* const kTypes[] = {"nfs",   "nfs4",       "cifs",           "smb3",
                                       "smbfs", "afs",        "ceph",           "glusterfs",
                                       "davfs", "fuse.sshfs", "fuse.glusterfs", "fuse.rclone"};
  // Whole names must match: "NFS4" is found, plain "fuse" is not.
  for (const char* psz : kTypes)
    if (sType.CompareNoCase(psz) == 0) return true;
  return false;
}
