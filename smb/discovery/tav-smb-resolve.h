// tav-smb-resolve.h: SMB server name resolution and its process-wide cache.
//
//   TAV::CStringT<char> sAddr;
//   if (!TavSmbRadidaResolve("FILESRV", 20, pCallbacks, sAddr, err, sErr)) return false;
//   ... connect to sAddr:445 ...
//
// A name resolves, in this order, as an IPv4 literal, as this computer's
// own name (127.0.0.1), from the cache (an entry lives 180 seconds after
// its last update), through the system resolver, and then by asking the
// local networks: mDNS (name.local), LLMNR and, when switched on, NetBIOS
// broadcasts, resent after 250, 500, 1000, 2000, 2000 ... ms until an
// answer whose address is its own sender's arrives.
//
// Only names that the local network may speak for are asked there: a
// single-label name ("FILESRV") by mDNS, LLMNR and NetBIOS, a name in the
// ".local" domain by mDNS. Any other dotted name ("files.example.org")
// belongs to DNS alone: when the system resolver fails it fails, since
// any host on the network could otherwise answer for it and take the
// connection. The cache's clock is `CTime::GetCurrentTime`; it holds at most
// `kRadidaResolveCacheMax` names; the oldest go first.
//
// Thread-safety: any thread. "g_RadidaResolveCS" guards the cache and the
// clearing of the NetBIOS switch, never held during a lookup or a wait.
#pragma once

#include <time.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-set.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-tight-array.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-udp-socket.h"
#include "smb/discovery/tav-smb-discovery-protocol.h"

// Process-wide switches (see the .cpp for the clearing of NetBIOS).
extern bool g_bTavSmbRadidaResolveSystemDNS;
extern bool g_bTavSmbRadidaResolveNetBIOS;
extern bool g_bTavSmbRadidaResolveMulticastDNS;
extern bool g_bTavSmbRadidaResolveLLMNR;
extern bool g_bTavSmbRadidaResolveProtocolsInited;

// Seconds an entry stays valid after its last update, and the most names
// the cache holds.
inline constexpr int kRadidaResolveCacheSeconds = 180;
inline constexpr int kRadidaResolveCacheMax = 1024;

// The state of one resolution.
struct RadidaResolveContext {
  TAV::CRBMap<EnRadidaDiscoveryProtocol, bool> m_protocols{10};
  TAV::CTavList<TavNetIface> m_ifaces{10};  // the usable interfaces, in listing order
  CTightArray<vUdpSocket> m_sockets;        // protocol-major: p * ifaces + i
  TAV::CStringT<char> m_sHostName;
  TAV::CStringT<char> m_sMdnsName;
  TAV::CStringT<char> m_sResult;
  CTavSet<int> m_trnIds;
  // The broadcast address of each interface in `m_ifaces` order (NetBIOS).
  TAV::CTavArray<TAV::CStringT<char>> m_broadcasts;
};

bool TavSmbRadidaResolve(const TAV::CStringT<char>& sName, int nTimeoutSec,
                         ICopyCallbacks* pCallbacks, TAV::CStringT<char>& sAddress, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// Records name -> address now (nothing for an empty name or a name equal
// to the address); the oldest entries leave when the cache is full.
void RadidaResolveCacheUpdate(const TAV::CStringT<char>& sName,
                              const TAV::CStringT<char>& sAddress);
// After a connection to `sNameUsed` reached `sAddress`: records that name
// (it resolved there), and the name the server gave itself only where the
// local network may answer for it (a server must not take a DNS name).
void RadidaResolveCacheConnectedServer(const TAV::CStringT<char>& sNameUsed,
                                       const TAV::CStringT<char>& sNameSupplied,
                                       const TAV::CStringT<char>& sAddress);
// Purges expired entries from the head, then looks `sName` up (exactly).
bool RadidaResolveCacheLookup(const TAV::CStringT<char>& sName, TAV::CStringT<char>& sAddress);
// Forgets every entry (tests).
void RadidaResolveCacheClear();

// Whether hosts of the local network may answer for `sName`: a
// single-label name or one in ".local". The discovery monitor records only
// such names of the devices it describes.
bool RadidaResolveNetworkMayAnswer(const TAV::CStringT<char>& sName);

// The steps of a resolution.
void RadidaResolveInitProtocols(RadidaResolveContext& ctx);
bool RadidaResolveInitZeroconf(RadidaResolveContext& ctx, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, TAV::CStringT<char>& sErr);
void RadidaResolveSend(RadidaResolveContext& ctx);
void RadidaResolveRecv(RadidaResolveContext& ctx, const CTightArray<unsigned short>& events);
bool RadidaResolveProtocolSend(vUdpSocket& sock, EnRadidaDiscoveryProtocol eProtocol, int nIface,
                               RadidaResolveContext& ctx, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
void RadidaResolveProtocolProcess(EnRadidaDiscoveryProtocol eProtocol,
                                  const TAV::CStringT<char>& sDatagram,
                                  const TAV::CStringT<char>& sSender, int nIface,
                                  RadidaResolveContext& ctx);
