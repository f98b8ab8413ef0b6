// zm-computer-ids.h: fills the process-wide identity texts of this computer
// and its user (portable/sys/tav-os-ids.h) from what Linux offers.
//
// Sources: the computer id is /etc/machine-id; the serial number is
// /sys/class/dmi/id/product_serial when it can be read (it is root-only on
// most machines); the disk serial is that of the disk holding the program
// (platform/zm-disk-serial.h); the MAC address is that of the interface
// that carries the IPv4 default route (/proc/net/route,
// /sys/class/net/<name>/address), else of the first other interface that
// is up; the computer name is
// the host name; the user's name is $USER (or the password database's
// name), and the e-mail stays empty. A source that cannot be read leaves
// its text empty. Every text is UTF-8, trimmed of white space.
//
// Thread-safety: start-up only, before other threads read the texts.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class ICopyCallbacks;

// Fills `g_sOSversionA` (when still empty) and the seven computer and user
// texts. Never fails: unreadable sources leave their text empty.
void TavGetOsComputerIds();

// The pieces, for callers and tests: the first line of `sPath` trimmed
// (empty when it cannot be read), the name of the default-route interface
// from a /proc/net/route text (empty when it has none), and the root file
// system's UUID (empty when not found).
TAV::CStringT<char> ZmReadFirstLine(const char* pszPath);
TAV::CStringT<char> ZmDefaultRouteIfaceFromRouteTable(const TAV::CStringT<char>& sTable);
TAV::CStringT<char> ZmRootFsUuid();
// The computer name as it is sent: normalised, every "'" turned into "-".
TAV::CStringT<char> ZmNormalizedComputerName(const TAV::CStringT<char>& sName);

// --- queries ---------------------------------------------------------------
// Each gives false with its reason (kind 6 where a kind is given).

// The volume UUID of the file system that holds `sPath` (the link in
// /dev/disk/by-uuid to its device); "volume uuid not found for path: %s".
bool GetMacDiskID(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sId,
                  TAV::CStringT<char>& sErr);
// The numeric disk id: the exclusive or of the four 32-bit little-endian
// words of the MD5 digest of the volume UUID of "/" (of the program's own
// volume for a portable installation); computed once, never 0.
bool QzGetDiskOfExeID(uint32_t& nId, ICopyCallbacks* pCallbacks, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// The same; a zero id fails with "NULL DiskID".
bool QzGetDiskIdOfOurExe(uint32_t& nId, ICopyCallbacks* pCallbacks, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// "%lu" of the disk id ("0" without one).
TAV::CStringT<char> QzGetComputerIdA();
// /sys/class/dmi/id/product_serial (root-only on most machines).
bool GetComputerSerialNumber(TAV::CStringT<char>& sSerial, TAV::CStringT<char>& sErr);
// The serial of the disk holding `sPath` (platform/zm-disk-serial.h),
// normalised.
bool QzGetDiskSerialNumber(const TAV::CStringT<char>& sPath, TAV::CStringT<char>& sSerial,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
// The MAC address of the interface of the default route, else of the
// first other interface that is up with an address; "GetNetCardMacAddressBin:
// no named network ifaces" without one.
bool TavGetNetCardMacAddr(TAV::CStringT<char>& sMac, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
