// zm-disk-serial.h: the serial number of the physical disk that holds a
// path.
//
// A removable volume answers with its drive's serial (zm-volumes.h).
// Otherwise the path's file system gives a block device (its st_dev); a partition
// stands for its whole disk, a device-mapper volume for the first disk
// below it. The disk's serial is then, in this order: the disk's own
// "serial" in sysfs (virtio, NVMe namespaces), its device's "serial"
// (NVMe controllers, MMC cards), the SCSI unit serial number page
// ("device/vpd_pg80"), a "serial" of a device above it (the USB device of
// a stick or an external drive), and as root the ATA IDENTIFY DEVICE data
// read through SG_IO (ATA PASS-THROUGH). A device without any of them (a
// loop device, a disk image) gives "no SMART device found in device
// stack"; a file system without a block device (tmpfs, overlay) gives
// "Disk device not found for bsdName: <major>:<minor>".
//
// Thread-safety: no state; any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// The serial of the disk holding `sPath`; false with the reason (kind 6).
bool getMacDiskSerialNumber(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sSerial,
                            TavTermErr& err, TAV::CStringT<char>& sErr);
// The same for the block device `dev`.
bool ZmDiskSerialOfDevice(dev_t dev, TAV::CStringT<char>& sSerial, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// Text helpers of identify data.
// Each byte pair of `pSrc` swapped into `pDst` (`nLen` bytes; an odd last
// byte is left out).
void swapbytes(char* pDst, const char* pSrc, size_t nLen);
// `pszSrc` without leading and trailing white space, into `pszDst`.
void trim(char* pszDst, const char* pszSrc);
// An ATA identify string (byte pairs swapped, at most 64 bytes), trimmed.
TAV::CStringT<char> ata_format_id_string(const unsigned char* pData, int nLen);
// An NVMe identify string: leading and trailing spaces dropped, cut at the
// first zero byte and at `nOutSize` - 1 bytes, control and non-ASCII bytes
// shown as "?".
TAV::CStringT<char> format_char_array(int nOutSize, const unsigned char* pData, int nLen);
