// Tests of the interface listing, the routing queries and the address
// classes.

#include "portable/net/tav-net-interfaces.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

using CStr = TAV::CStringT<char>;

namespace {

struct AddrCase {
  const char* pszLabel;
  const char* pszText;
  bool bExpected;
};

TEST(NetIfacesTest, IsPrivateTable) {
  const AddrCase kCases[] = {
      {"class C private", "192.168.1.1", true},
      {"loopback", "127.0.0.1", true},
      {"class A private", "10.0.0.1", true},
      {"this network", "0.1.2.3", true},
      {"zero", "0", true},
      {"localhost any case", "LocalHost", true},
      {"172.16 low end", "172.16.0.1", true},
      {"172.31 high end", "172.31.255.255", true},
      {"172.32 outside", "172.32.0.1", false},
      {"172.15 outside", "172.15.0.1", false},
      {"172. alone", "172.", false},
      {"172.1 no second dot", "172.1", false},
      {"172..16 empty second part", "172..16.1", false},
      {"link-local", "169.254.1.1", false},
      {"CGNAT is public here", "100.64.0.1", false},
      {"IPv6 loopback", "::1", false},
      {"public", "8.8.8.8", false},
      {"empty", "", false},
      {"null", nullptr, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(QzIsIpAddrPrivate(c.pszText), c.bExpected) << c.pszLabel;
}

TEST(NetIfacesTest, IsAlienTable) {
  const AddrCase kCases[] = {
      {"limited broadcast", "255.255.255.255", true},
      {"this network", "0.1.2.3", true},
      {"link-local", "169.254.7.7", true},
      {"protocol assignments", "192.0.0.9", true},
      {"TEST-NET-1", "192.0.2.10", true},
      {"6to4 relay", "192.88.99.1", true},
      {"TEST-NET-2", "198.51.100.5", true},
      {"TEST-NET-3", "203.0.113.200", true},
      {"MCAST-TEST-NET", "233.252.0.77", true},
      {"next to protocol range", "192.0.1.1", false},
      {"other broadcast-like", "255.255.255.254", false},
      {"ordinary multicast", "224.0.0.251", false},
      {"CGNAT", "100.64.0.1", false},
      {"public", "8.8.8.8", false},
      {"private", "10.0.0.1", false},
      {"loopback", "127.0.0.1", false},
      {"host name", "example.com", false},
      {"short form", "0.1", false},
      {"null", nullptr, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(QzIsIpAddrAlien(c.pszText), c.bExpected) << c.pszLabel;
}

TEST(NetIfacesTest, IpSyntaxTable) {
  const AddrCase kV4[] = {
      {"dotted", "1.2.3.4", true},
      {"three parts", "1.2.3", false},
      {"octet too big", "1.2.3.256", false},
      {"IPv6", "::1", false},
      {"null", nullptr, false},
  };
  for (const auto& c : kV4) EXPECT_EQ(TavIsIPv4Address(c.pszText), c.bExpected) << c.pszLabel;
  const AddrCase kV6[] = {
      {"loopback", "::1", true},
      {"ULA", "fd12:3456:789a::1", true},
      {"link-local with zone", "fe80::1%eth0", true},
      {"mapped IPv4", "::ffff:10.0.0.1", true},
      {"IPv4", "1.2.3.4", false},
      {"bad group", "fe80::12345", false},
      {"zone only", "%eth0", false},
      {"null", nullptr, false},
  };
  for (const auto& c : kV6) EXPECT_EQ(TavIsIPv6Address(c.pszText), c.bExpected) << c.pszLabel;
}

TEST(NetIfacesTest, ParseIPv4Table) {
  const struct {
    const char* pszText;
    const char* pszError;  // null: accepted
  } kCases[] = {
      {"1.2.3.4", nullptr},
      {"255.255.255.255", nullptr},
      {"1.2.3.x", "bad IPv4 address '1.2.3.x': expected digit or dot"},
      {"1..3.4", "bad IPv4 address '1..3.4': unexpected end of octet"},
      {"1.2.3.4.5", "bad IPv4 address '1.2.3.4.5': extra octet"},
      {"1.2.300.4", "bad IPv4 address '1.2.300.4': octet out of range"},
      {"1.2.0001.4", "bad IPv4 address '1.2.0001.4': octet out of range"},
      {"1.2.3", "bad IPv4 address '1.2.3': missing last octet(s)"},
      {"1.2.3.", "bad IPv4 address '1.2.3.': unexpected end of last octet"},
      {" 1.2.3.4", "bad IPv4 address ' 1.2.3.4': expected digit or dot"},
  };
  for (const auto& c : kCases) {
    uint32_t nAddr = 99;
    TavTermErr err;
    CStr sErr;
    const bool bOk = TavParseIPv4(c.pszText, nAddr, err, sErr);
    EXPECT_EQ(bOk, c.pszError == nullptr) << c.pszText;
    if (c.pszError != nullptr) {
      EXPECT_STREQ(sErr, c.pszError);
      EXPECT_EQ(err, TavTErr_Failure) << c.pszText;
    }
  }
  uint32_t nAddr = 0;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavParseIPv4("1.2.3.4", nAddr, err, sErr));
  const unsigned char abExpected[4] = {1, 2, 3, 4};
  EXPECT_EQ(memcmp(&nAddr, abExpected, 4), 0) << "first octet first in memory";
}

TEST(NetIfacesTest, BroadcastTable) {
  const struct {
    const char* pszHost;
    const char* pszMask;
    const char* pszResult;  // the broadcast, or the start of the error
    bool bOk;
  } kCases[] = {
      {"192.168.1.77", "255.255.255.0", "192.168.1.255", true},
      {"192.168.1.77", "255.255.255.128", "192.168.1.127", true},
      {"10.1.17.5", "255.255.240.0", "10.1.31.255", true},
      {"10.1.17.5", "0.0.0.0", "255.255.255.255", true},
      {"10.1.17.5", "255.255.255.255", "10.1.17.5", true},
      {"300.1.1.1", "255.0.0.0", "bad host addr: bad IPv4 address", false},
      {"10.1.1.1", "255.0", "bad netmask: bad IPv4 address", false},
  };
  for (const auto& c : kCases) {
    CStr sBroadcast = "stale";
    CStr sErr;
    ASSERT_EQ(TavComputeBroadcastAddr(c.pszHost, c.pszMask, sBroadcast, sErr), c.bOk) << c.pszHost;
    if (c.bOk) {
      EXPECT_STREQ(sBroadcast, c.pszResult);
    } else {
      EXPECT_TRUE(sBroadcast.IsEmpty());
      EXPECT_EQ(strncmp(sErr, c.pszResult, strlen(c.pszResult)), 0) << sErr;
    }
  }
}

TEST(NetIfacesTest, VirtualNameTable) {
  const AddrCase kCases[] = {
      {"loopback", "lo", true},
      {"veth pair", "veth1a2b", true},
      {"docker bridge", "docker0", true},
      {"libvirt bridge", "virbr0", true},
      {"compose bridge", "br-3f2a", true},
      {"tun", "tun0", true},
      {"tap", "tap3", true},
      {"ethernet", "eth0", false},
      {"predictable name", "enp3s0", false},
      {"wifi", "wlan0", false},
      {"vmware", "vmnet8", false},
      {"bridge word", "bridge0", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TavIsVirtualNetIfaceName(c.pszText), c.bExpected) << c.pszLabel;
  }
}

TEST(NetIfacesTest, RawListingHasLoopbackWith127) {
  TavNetIfaceList list;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavReadNetIfaces(false, list, err, sErr)) << sErr;
  bool bFound = false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const TavNetIface& iface = list.GetNext(pos);
    if (iface.name == "lo") {
      bFound = true;
      EXPECT_STREQ(iface.addr, "127.0.0.1");
      EXPECT_STREQ(iface.mask, "255.0.0.0");
      EXPECT_STREQ(iface.descr, "network interface");
      EXPECT_EQ(iface.type, 1u);
    }
  }
  EXPECT_TRUE(bFound);
}

TEST(NetIfacesTest, ListingLeavesOutLoopbackAndVirtual) {
  for (const bool bIPv4Only : {false, true}) {
    TavNetIfaceList list;
    TavTermErr err;
    CStr sErr;
    if (!TavSocketGetNetIfaces(bIPv4Only, list, err, sErr)) {
      EXPECT_STREQ(sErr, "No network interfaces");
      EXPECT_EQ(err, TavTErr_Failure);
      EXPECT_TRUE(list.IsEmpty());
      continue;
    }
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
      const TavNetIface& iface = list.GetNext(pos);
      EXPECT_FALSE(TavIsVirtualNetIfaceName(iface.name)) << iface.name;
      EXPECT_STRNE(iface.addr, "127.0.0.1");
      if (bIPv4Only) {
        EXPECT_STRNE(iface.addr, "0.0.0.0") << iface.name;
      }
      EXPECT_TRUE(iface.macaddr.IsEmpty() || iface.macaddr.GetLength() == 12) << iface.macaddr;
    }
  }
}

TEST(NetIfacesTest, DefaultGatewayOrClearError) {
  CStr sGateway = "stale";
  TavTermErr err = TavTErr_Timeout;
  CStr sErr;
  if (GetDefaultGatewayMac(sGateway, err, sErr)) {
    EXPECT_TRUE(TavIsIPv4Address(sGateway)) << sGateway;
  } else {
    EXPECT_FALSE(sErr.IsEmpty());
    EXPECT_TRUE(sGateway.IsEmpty());
  }
  EXPECT_EQ(err, TavTErr_Timeout) << "the gateway query leaves the error kind alone";
}

TEST(NetIfacesTest, BestRoute) {
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(80);
  inet_pton(AF_INET, "127.0.0.1", &dest.sin_addr);
  CStr sLocal;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSocketGetBestRoute(reinterpret_cast<sockaddr*>(&dest), false, sLocal, err, sErr))
      << sErr;
  EXPECT_STREQ(sLocal, "127.0.0.1");

  sockaddr_in6 dest6{};
  dest6.sin6_family = AF_INET6;
  EXPECT_FALSE(
      TavSocketGetBestRoute(reinterpret_cast<sockaddr*>(&dest6), false, sLocal, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "destination is not an IPv4 address");
  EXPECT_FALSE(TavSocketGetBestRoute(nullptr, false, sLocal, err, sErr));
}

}  // namespace
