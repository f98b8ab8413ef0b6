// tav-os-ids.h: the process-wide texts that describe this computer and its
// user: operating system version, computer id, name and serial number, the serial of the disk that
// holds the program, the network card's MAC address, and the user's e-mail
// and name.
//
// They are UTF-8 texts, empty until the platform glue's start-up
// (`TavGetOsComputerIds`) fills them once, before other threads start; a
// value that cannot be read stays empty. They live here, below every
// folder that reads them, so that records and protocol headers of lower
// layers can use them; the platform glue only fills them.
//
// Thread-safety: written once at start-up, read without a lock afterwards.
#pragma once

#include "portable/core/tav-string.h"
#include "portable/sys/tav-os-info.h"

extern TAV::CStringT<char> g_sOSversionA;     // operating system name and version
extern TAV::CStringT<char> g_sOsCompIdA;      // the operating system's computer id
extern TAV::CStringT<char> g_sOsCompNameA;    // computer name, normalised
extern TAV::CStringT<char> g_sOsCompSerialA;  // the computer's serial number
extern TAV::CStringT<char> g_sOsDiskSerialA;  // serial of the disk that holds the program
extern TAV::CStringT<char> g_sOsNetMacAddrA;  // MAC address of the network card
extern TAV::CStringT<char> g_sOsUserEmailA;   // the user's e-mail (not for the system user)
extern TAV::CStringT<char> g_sOsUserNameA;    // the user's name (not for the system user)

// `QzGetOsInfo`, which fills `g_sOSversionA` with the other start-up
// information, is in tav-os-info.h.
