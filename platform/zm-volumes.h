// zm-volumes.h: questions about the volume that holds a path: its device
// and mount point, whether it is removable, on USB, internal or a disk
// image, whether names on it are case-sensitive, its volume id and the
// serial number of its USB flash drive.
//
// Linux sources, none of which needs the mount table: the file system's
// device number (stat's st_dev) leads to the block device in sysfs
// (/sys/dev/block/<major>:<minor>); the whole disk's "removable" flag,
// the sysfs path (a device below a USB controller has "/usb" in it) and
// the USB device's "serial" attribute describe it; the volume id is the
// name of the link in /dev/disk/by-uuid that points to it. A file system
// without a block device (tmpfs, proc, network and FUSE file systems) is
// named "dev:<major>:<minor>" and counts as internal, fixed and no image.
// The mount point is the highest folder above the path on the same device.
//
// The system volume is the one that holds "/" or "/usr"; a path on it is
// never removable.
//
// Thread-safety: plain functions over the file system.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The device ("/dev/sdb1", or "dev:<major>:<minor>") and the mount point of
// the volume that holds `sPath`. Failure: the kind of `GetSysErr` and
// "Cannot get mount point: %s" with the system's text.
bool getMountPointFromPath(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sDevice,
                           TAV::CStringT<char>& sMountPoint, TAV::CStringT<char>& sErr,
                           TavTermErr& err);
// True when both paths lie on the same volume; false without a text for
// two volumes; false with the first failure's text and kind.
bool ZmIsSameMP(const TAV::CStringT<char>& sPath1, const TAV::CStringT<char>& sPath2,
                TAV::CStringT<char>& sErr, TavTermErr& err);

// The volume tests never fail: a path that cannot be examined is not
// removable, not on USB, not an image, internal and case-sensitive.
bool isUSB(const TAV::CStringT<char>& sPath);
bool isInternal(const TAV::CStringT<char>& sPath);  // not removable and not on USB
bool isRemovable(const TAV::CStringT<char>& sPath);
bool isDiskImage(const TAV::CStringT<char>& sPath);  // a loop device
// False on the file systems that fold case (FAT, exFAT, HFS+) and in a
// folder marked case-folding (ext4/f2fs "+F").
bool isCaseSensitive(const TAV::CStringT<char>& sPath);

// The UUID of the volume's file system. Failure: kind 6 and "Volume uuid
// not found for path: %s\n"; the result empty.
TAV::CStringT<char> getVolumeID(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sErr,
                                TavTermErr& err);
// The serial number of the USB device that holds the volume, or for a
// volume not on USB its volume id; empty (with the failure's text and
// kind) when neither can be had.
TAV::CStringT<char> ZmGetFlashDriveSerialNumber(const TAV::CStringT<char>& sPath,
                                                TAV::CStringT<char>& sErr, TavTermErr& err);

// True for the file-system type (as the mount table names it) of a share
// mounted from another computer: "nfs", "nfs4", "cifs", "smb3", "smbfs",
// "afs", "ceph", "glusterfs", "davfs", "fuse.sshfs", "fuse.glusterfs" and
// "fuse.rclone" (compared without case).
bool ZmIsNetworkFsType(const TAV::CStringT<char>& sType);
