// tav-net-interfaces.h: the machine's network interfaces, its default
// gateway and the local address towards a destination, and the classes of
// IP address texts (valid IPv4/IPv6, private or local, special-use).
//
// Interfaces come from getifaddrs (AF_INET for addresses, AF_PACKET for
// link-layer addresses); the gateway and routes from one netlink
// RTM_GETROUTE exchange per call. Nothing is cached.
//
// Fallible operations return false with an error text (and, where they take
// one, an error kind); nothing is thrown except CTavMemoryException from the
// list.
//
// Thread-safety: no shared state; any thread may call any function at any
// time. The routing queries block on their netlink reply, which the kernel
// gives at once.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"

// One network interface of a listing.
struct TavNetIface {
  TAV::CStringT<char> addr;     // IPv4 dotted; "0.0.0.0" when it has none
  TAV::CStringT<char> mask;     // IPv4 netmask dotted; empty when none
  TAV::CStringT<char> gateway;  // the default gateway (same in every record); empty if unknown
  TAV::CStringT<char> name;     // the system's name, e.g. "eth0"
  TAV::CStringT<char> macaddr;  // 12 lower-case hex digits; empty when none was seen
  uint32_t type = 0;            // 0 for "vmnet*" names, 1 otherwise (set by the listing)
  TAV::CStringT<char> descr;    // "network interface" in listings

  using tav_relocatable = std::true_type;  // strings and an integer

  // "addr=%s mask=%s gateway=%s descr='%s'".
  TAV::CStringT<char> StrA() const;
};

using TavNetIfaceList = TAV::CTavList<TavNetIface>;

// Strict dotted IPv4: exactly four decimal octets 0 to 255, digits and dots
// only. On success `nAddr` holds the address in network byte order (first
// octet first in memory). On failure `TavTErr_Failure`, `nAddr` 0 and one
// of "bad IPv4 address '%s': expected digit or dot", "...: unexpected end
// of octet", "...: extra octet", "...: octet out of range", "...: missing
// last octet(s)", "...: unexpected end of last octet".
bool TavParseIPv4(const char* pszText, uint32_t& nAddr, TavTermErr& err, TAV::CStringT<char>& sErr);

// True when inet_pton(AF_INET) takes the text (four decimal octets).
bool TavIsIPv4Address(const char* pszText);
// True when the text up to its first "%" (a zone after it is ignored) is an
// IPv6 address for inet_pton(AF_INET6).
bool TavIsIPv6Address(const char* pszText);

// Whether a host text names this machine or a private IPv4 network: begins
// with "192.168.", "127.", "10.", "0.", equals "0" or "localhost" (any
// case), or is "172.N." with N from 16 to 31. Link-local and IPv6 texts are
// not private. No name is resolved. Null counts as empty.
bool QzIsIpAddrPrivate(const char* pszHost);

// Whether a strict dotted IPv4 text lies in a special-use range that never
// belongs to a real peer: 255.255.255.255, 0.0.0.0/8, 169.254.0.0/16,
// 192.0.0.0/24, 192.0.2.0/24, 192.88.99.0/24, 198.51.100.0/24,
// 203.0.113.0/24, 233.252.0.0/24. Any text that does not parse is not.
bool QzIsIpAddrAlien(const char* pszAddr);

// The directed broadcast address (host OR NOT netmask) as dotted text.
// `sBroadcast` is emptied first. Fails with "bad host addr: " or "bad
// netmask: " before the parser's text; `sBroadcast` then stays empty.
bool TavComputeBroadcastAddr(const char* pszHost, const char* pszNetmask,
                             TAV::CStringT<char>& sBroadcast, TAV::CStringT<char>& sErr);

// Whether an interface name is one the listing leaves out: the loopback and
// the virtual interfaces of containers, bridges and tunnels (names that
// begin with "lo", "veth", "docker", "virbr", "br-", "tun" or "tap",
// case-sensitive).
bool TavIsVirtualNetIfaceName(const char* pszName);

// The walk of the listing without its removals: every interface name the
// system gives (the loopback too; virtual names only without
// `bSkipVirtual`), merged as below, each record carrying the gateway.
// Fails only with "getifaddrs failed with error %d" (`TavTErr_Failure`).
bool TavReadNetIfaces(bool bSkipVirtual, TavNetIfaceList& list, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// Lists the interfaces into `list` (emptied first), one record per name in
// the order the system first gives each name; the first IPv4 address and
// netmask, and the first 6-byte link-layer address, of each name win.
// Virtual names (TavIsVirtualNetIfaceName) and entries without an address
// are skipped; records whose address is 127.0.0.1 are removed, and with
// `bIPv4Only` also those without an IPv4 address. Every record carries the
// default gateway (empty when that query fails). Fails with
// `TavTErr_Failure` and "getifaddrs failed with error %d", or "No network
// interfaces" when no record is left; `list` is then empty.
bool TavSocketGetNetIfaces(bool bIPv4Only, TavNetIfaceList& list, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// The IPv4 gateway of the main table's default route (the one of lowest
// metric when there are several) as dotted text. Despite its name it gives
// the gateway's IP address. Fails with an error text only ("RTM: failed to
// detect default gateway" when the machine has no IPv4 default route via a
// gateway, or a netlink failure); `err` is left as it was and `sGateway`
// is empty.
bool GetDefaultGatewayMac(TAV::CStringT<char>& sGateway, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

// The local address the system would use to reach an IPv4 destination
// (the route's preferred source), as dotted text in `sLocal` (emptied
// first; stays empty with success when the route names no source). Only
// the address of `pDest` is used, not its port; `bUnused` has no effect.
// Fails with `TavTErr_Failure` and a text when `pDest` is null or not
// AF_INET ("destination is not an IPv4 address"), on a netlink failure,
// or when the kernel has no route ("RTM error %d" with the errno value).
bool TavSocketGetBestRoute(const sockaddr* pDest, bool bUnused, TAV::CStringT<char>& sLocal,
                           TavTermErr& err, TAV::CStringT<char>& sErr);
