// tav-smb-discovery-protocol.h: the protocols through which discovery
// learns a device and name resolution asks for a name, and this
// computer's own name. Both the resolver and the monitor use them.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

enum EnRadidaDiscoveryProtocol : int32_t {
  RadidaProtocol_SsdpNotify = 0,   // "SSDP NOTIFY": announcement or search reply
  RadidaProtocol_SsdpSearch = 1,   // "SSDP M-SEARCH": another host searching
  RadidaProtocol_mDNS = 2,         // "mDNS"
  RadidaProtocol_LLMNR = 3,        // "LLMNR"
  RadidaProtocol_SmbBrowser = 4,   // "SMB BROWSER": NetBIOS datagram port 138
  RadidaProtocol_NetBIOS = 5,      // "NetBIOS NBNS": name service port 137
  RadidaProtocol_WSDiscovery = 6,  // "WS-Discovery"
  RadidaProtocol_SystemDNS = 7,    // "System DNS"
  RadidaProtocol_None = 8,         // a fresh record; "unknown"
};

// The texts above; "unknown" for any value outside 0 to 7.
TAV::CStringT<char> TavSmbRadidaProtocolToString(int32_t nProtocol);
// This computer's name (UTF-8); always true.
bool TavSmbGetThisComputerName(TAV::CStringT<char>& sName, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
