// tav-smb-common.h: what the SMB2/3 client shares with the SMB1 side: the
// server type guessed from the offered mechanisms, and the resolution of
// an SMB server's name to an address with its process-wide cache.
//
// Name resolution here asks DNS only (after literals and this computer's
// own name); NetBIOS name queries and multicast DNS come with the SMB1 and
// discovery side. The cache is process-wide and locked; any thread may call.
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class ICopyCallbacks;

enum EnTavSmbServerType : int32_t {
  TavSmbServer_Windows = 0,
  TavSmbServer_macOS = 1,
  TavSmbServer_Linux = 2,
  TavSmbServer_Unknown = 3,
};

// 0 when "NEGOEX" is offered, 1 for "LKDC" (the first of the two in list
// order decides), 2 when "NTLMSSP" is the only entry, else 0.
EnTavSmbServerType TavSmbDetectServerType(const std::vector<TAV::CStringT<char>>& mechs);
// "[Windows]", "[macOS]", "[Linux]" or "unknown".
TAV::CStringT<char> TavSmbServerTypeToString(int32_t nType);

// The dotted IPv4 address of an SMB server. An empty name: "empty
// hostname" (kind 6); an IPv4 literal is returned as it is; this
// computer's name gives "127.0.0.1"; otherwise the cache (entries live 180
// s), then DNS until an answer or the time-out ("timeout", kind 15). A
// stop request through the callbacks ends it (kind 13).
bool TavSmbRadidaResolve(const TAV::CStringT<char>& sName, int nTimeoutSec,
                         ICopyCallbacks* pCallbacks, TAV::CStringT<char>& sAddress,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
// Records that `sName` resolves to `sAddress` (the most recent entry);
// nothing for an empty name or a name equal to the address.
void RadidaResolveCacheUpdate(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sAddress);
