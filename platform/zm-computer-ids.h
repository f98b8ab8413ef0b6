// zm-computer-ids.h: fills the process-wide identity texts of this computer
// and its user (portable/sys/tav-os-ids.h) from what Linux offers.
//
// Sources: the computer id is /etc/machine-id; the serial number is
// /sys/class/dmi/id/product_serial when it can be read (it is root-only on
// most machines); the disk serial is the UUID of the file system that holds
// "/" (the link in /dev/disk/by-uuid that points to its device); the MAC
// address is that of the interface that carries the IPv4 default route
// (/proc/net/route, /sys/class/net/<name>/address); the computer name is
// the host name; the user's name is $USER (or the password database's
// name), and the e-mail stays empty. A source that cannot be read leaves
// its text empty. Every text is UTF-8, trimmed of white space.
//
// Thread-safety: start-up only, before other threads read the texts.
#pragma once

#include "portable/core/tav-string.h"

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
