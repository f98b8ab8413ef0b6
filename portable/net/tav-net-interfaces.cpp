// tav-net-interfaces.cpp: the address classes, the broadcast address and the
// interface listing over getifaddrs. The netlink route queries are in
// tav-net-interfaces-linux.cpp.

#include "portable/net/tav-net-interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/net/tav-ip-text.h"

using CStr = TAV::CStringT<char>;

namespace {

bool HasPrefix(const char* psz, const char* pszPrefix) {
  return strncmp(psz, pszPrefix, strlen(pszPrefix)) == 0;
}

bool ParseFail(const char* pszText, const char* pszWhy, uint32_t& nAddr, TavTermErr& err,
               CStr& sErr) {
  nAddr = 0;
  err = TavTErr_Failure;
  sErr.Format("bad IPv4 address '%s': %s", pszText, pszWhy);
  return false;
}

// The 32-bit value of a parsed address with the first octet most
// significant, as TavIpAddrDwordToText wants it.
uint32_t HostOrder(uint32_t nNetAddr) { return ntohl(nNetAddr); }

bool InRange(uint32_t nHost, uint32_t nBase, int nBits) {
  const uint32_t nMask = nBits == 0 ? 0 : ~uint32_t{0} << (32 - nBits);
  return (nHost & nMask) == nBase;
}

}  // namespace

CStr TavNetIface::StrA() const {
  CStr s;
  s.Format("addr=%s mask=%s gateway=%s descr='%s'", static_cast<const char*>(addr),
           static_cast<const char*>(mask), static_cast<const char*>(gateway),
           static_cast<const char*>(descr));
  return s;
}

bool TavParseIPv4(const char* pszText, uint32_t& nAddr, TavTermErr& err, CStr& sErr) {
  const char* psz = pszText != nullptr ? pszText : "";
  unsigned char abOctets[4] = {};
  int nOctet = 0;
  int nDigits = 0;
  unsigned nValue = 0;
  for (const char* p = psz;; p++) {
    const char ch = *p;
    if (ch >= '0' && ch <= '9') {
      // Three digits at most, so the value cannot overflow before the check.
      if (++nDigits > 3 || (nValue = nValue * 10 + unsigned(ch - '0')) > 255) {
        return ParseFail(psz, "octet out of range", nAddr, err, sErr);
      }
    } else if (ch == '.') {
      if (nDigits == 0) return ParseFail(psz, "unexpected end of octet", nAddr, err, sErr);
      if (nOctet == 3) return ParseFail(psz, "extra octet", nAddr, err, sErr);
      abOctets[nOctet++] = static_cast<unsigned char>(nValue);
      nDigits = 0;
      nValue = 0;
    } else if (ch == '\0') {
      if (nOctet < 3) return ParseFail(psz, "missing last octet(s)", nAddr, err, sErr);
      if (nDigits == 0) return ParseFail(psz, "unexpected end of last octet", nAddr, err, sErr);
      abOctets[3] = static_cast<unsigned char>(nValue);
      memcpy(&nAddr, abOctets, sizeof(nAddr));
      return true;
    } else {
      return ParseFail(psz, "expected digit or dot", nAddr, err, sErr);
    }
  }
}

bool TavIsIPv4Address(const char* pszText) {
  in_addr addr{};
  return pszText != nullptr && inet_pton(AF_INET, pszText, &addr) == 1;
}

bool TavIsIPv6Address(const char* pszText) {
  if (pszText == nullptr) return false;
  CStr sText(pszText);
  const int iZone = sText.Find('%');
  if (iZone >= 0) sText = sText.Left(iZone);
  in6_addr addr{};
  return inet_pton(AF_INET6, sText, &addr) == 1;
}

bool QzIsIpAddrPrivate(const char* pszHost) {
  const char* psz = pszHost != nullptr ? pszHost : "";
  if (HasPrefix(psz, "192.168.") || HasPrefix(psz, "127.") || HasPrefix(psz, "10.") ||
      HasPrefix(psz, "0.") || strcmp(psz, "0") == 0 || strcasecmp(psz, "localhost") == 0) {
    return true;
  }
  if (!HasPrefix(psz, "172.")) return false;
  // At least one character must stand between "172." and the next dot.
  const char* pszDot = strchr(psz + 4, '.');
  if (pszDot == nullptr || pszDot == psz + 4) return false;
  const int nSecond = atoi(psz + 4);
  return nSecond >= 16 && nSecond < 32;
}

bool QzIsIpAddrAlien(const char* pszAddr) {
  uint32_t nAddr = 0;
  TavTermErr err;
  CStr sErr;
  if (!TavParseIPv4(pszAddr, nAddr, err, sErr)) return false;
  const uint32_t n = HostOrder(nAddr);
  static const struct {
    uint32_t nBase;
    int nBits;
  } kRanges[] = {
      {0xFFFFFFFFu, 32}, {0x00000000u, 8},  {0xA9FE0000u, 16}, {0xC0000000u, 24}, {0xC0000200u, 24},
      {0xC0586300u, 24}, {0xC6336400u, 24}, {0xCB007100u, 24}, {0xE9FC0000u, 24},
  };
  for (const auto& range : kRanges) {
    if (InRange(n, range.nBase, range.nBits)) return true;
  }
  return false;
}

bool TavComputeBroadcastAddr(const char* pszHost, const char* pszNetmask, CStr& sBroadcast,
                             CStr& sErr) {
  sBroadcast.Empty();
  TavTermErr err;
  uint32_t nHost = 0;
  uint32_t nMask = 0;
  if (!TavParseIPv4(pszHost, nHost, err, sErr)) {
    sErr.Insert(0, "bad host addr: ");
    return false;
  }
  if (!TavParseIPv4(pszNetmask, nMask, err, sErr)) {
    sErr.Insert(0, "bad netmask: ");
    return false;
  }
  sBroadcast = TavIpAddrDwordToText(HostOrder(nHost | ~nMask));
  return true;
}

bool TavIsVirtualNetIfaceName(const char* pszName) {
  static const char* const kPrefixes[] = {"lo", "veth", "docker", "virbr", "br-", "tun", "tap"};
  for (const char* pszPrefix : kPrefixes) {
    if (HasPrefix(pszName, pszPrefix)) return true;
  }
  return false;
}

namespace {

// The three texts one getifaddrs entry contributes to its interface.
struct EntryTexts {
  CStr addr = "0.0.0.0";
  CStr mask;
  CStr macaddr;
};

EntryTexts ReadEntry(const ifaddrs& entry) {
  EntryTexts texts;
  const int nFamily = entry.ifa_addr->sa_family;
  if (nFamily == AF_INET) {
    texts.addr = TavInetNtoA(entry.ifa_addr, false);
    if (entry.ifa_netmask != nullptr) texts.mask = TavInetNtoA(entry.ifa_netmask, false);
  } else if (nFamily == AF_PACKET) {
    // Only a 6-byte hardware address is a MAC; shorter ones (and the empty
    // address of tunnels) are not read past their length.
    const auto* pLink = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    if (pLink->sll_halen >= 6) texts.macaddr = TavByteArrayToHexStrA(pLink->sll_addr, 6, true);
  }
  return texts;
}

void MergeEntry(TavNetIfaceList& list, const char* pszName, const EntryTexts& texts,
                const CStr& sGateway) {
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    TavNetIface& iface = list.GetNext(pos);
    if (iface.name == pszName) {
      if (iface.addr == "0.0.0.0") iface.addr = texts.addr;
      if (iface.mask.IsEmpty()) iface.mask = texts.mask;
      if (iface.macaddr.IsEmpty()) iface.macaddr = texts.macaddr;
      return;
    }
  }
  TavNetIface& iface = list.GetAt(list.AddTail());
  iface.name = pszName;
  iface.gateway = sGateway;
  iface.addr = texts.addr;
  iface.mask = texts.mask;
  iface.macaddr = texts.macaddr;
  iface.descr = "network interface";
  iface.type = HasPrefix(pszName, "vmnet") ? 0 : 1;
}

}  // namespace

bool TavReadNetIfaces(bool bSkipVirtual, TavNetIfaceList& list, TavTermErr& err, CStr& sErr) {
  list.RemoveAll();
  CStr sGateway;
  {
    TavTermErr errGateway;
    CStr sGatewayErr;
    if (!GetDefaultGatewayMac(sGateway, errGateway, sGatewayErr)) sGateway.Empty();
  }
  ifaddrs* pAll = nullptr;
  if (getifaddrs(&pAll) != 0) {
    err = TavTErr_Failure;
    sErr.Format("getifaddrs failed with error %d", errno);
    return false;
  }
  for (const ifaddrs* p = pAll; p != nullptr; p = p->ifa_next) {
    if (p->ifa_name == nullptr || p->ifa_name[0] == '\0' || p->ifa_addr == nullptr ||
        (bSkipVirtual && TavIsVirtualNetIfaceName(p->ifa_name))) {
      continue;
    }
    MergeEntry(list, p->ifa_name, ReadEntry(*p), sGateway);
  }
  freeifaddrs(pAll);
  return true;
}

bool TavSocketGetNetIfaces(bool bIPv4Only, TavNetIfaceList& list, TavTermErr& err, CStr& sErr) {
  if (!TavReadNetIfaces(true, list, err, sErr)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    __POSITION* posThis = pos;
    const TavNetIface& iface = list.GetNext(pos);
    if (iface.addr == "127.0.0.1" || (bIPv4Only && iface.addr == "0.0.0.0")) list.RemoveAt(posThis);
  }
  if (list.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "No network interfaces";
    return false;
  }
  return true;
}
