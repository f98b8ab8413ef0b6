// ip-text-test.cpp: IP address texts to socket addresses and 32-bit values
// and back, and the access-mask test.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "portable/net/tav-ip-text.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// ---------------------------------------------------------------------------
// TavInetNtoA

TEST(IpTextNtoATest, FormatsBothFamiliesWithAndWithoutPort) {
  struct Case {
    const char* label;
    const char* text;
    int port;
    const char* bare;
    const char* withPort;
  };
  const Case cases[] = {
      {"v4", "192.168.1.2", 8080, "192.168.1.2", "192.168.1.2:8080"},
      {"v4 zero port", "0.0.0.0", 0, "0.0.0.0", "0.0.0.0:0"},
      {"v6 loopback", "::1", 443, "::1", "[::1]:443"},
      {"v6 mapped v4", "::ffff:1.2.3.4", 80, "::ffff:1.2.3.4", "[::ffff:1.2.3.4]:80"},
      {"v6 zone not shown", "fe80::1%1", 22, "fe80::1", "[fe80::1]:22"},
      {"v6 high port", "2001:db8::5", 65535, "2001:db8::5", "[2001:db8::5]:65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TavTermErr err;
    CStr sErr;
    sockaddr_storage ss = {};
    bool bV6 = CStr(c.text).Find(':') >= 0;
    bool bOk = bV6 ? TavInetAtoNIpv6(c.text, c.port, reinterpret_cast<sockaddr_in6&>(ss), err, sErr)
                   : TavInetAtoNIpv4(c.text, c.port, reinterpret_cast<sockaddr_in&>(ss), err, sErr);
    ASSERT_TRUE(bOk) << S(sErr);
    EXPECT_EQ(S(TavInetNtoA(reinterpret_cast<sockaddr*>(&ss), false)), c.bare);
    EXPECT_EQ(S(TavInetNtoA(reinterpret_cast<sockaddr*>(&ss), true)), c.withPort);
  }
}

TEST(IpTextNtoATest, OtherFamiliesGiveEmptyAddress) {
  sockaddr_storage ss = {};
  ss.ss_family = AF_UNIX;
  EXPECT_EQ(S(TavInetNtoA(reinterpret_cast<sockaddr*>(&ss), false)), "");
  EXPECT_EQ(S(TavInetNtoA(reinterpret_cast<sockaddr*>(&ss), true)), ":0");
  EXPECT_EQ(S(TavInetNtoA(nullptr, true)), ":0");
}

// ---------------------------------------------------------------------------
// TavInetAtoNIpv4

TEST(IpTextAtoNIpv4Test, ValidTextsFillFamilyPortAndAddress) {
  sockaddr_in addr;
  memset(&addr, 0xAB, sizeof(addr));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavInetAtoNIpv4("10.20.30.40", 3128, addr, err, sErr));
  EXPECT_EQ(addr.sin_family, AF_INET);
  EXPECT_EQ(ntohs(addr.sin_port), 3128);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), 0x0A141E28u);
  EXPECT_EQ(addr.sin_zero[0], 0);  // cleared, not left from before
  EXPECT_EQ(err, TavTErr_None);
}

TEST(IpTextAtoNIpv4Test, InvalidTextsFailWithTheirText) {
  const struct {
    const char* label;
    CStr text;
  } cases[] = {
      {"short form", "10.1"},
      {"octet above 255", "256.1.1.1"},
      {"five parts", "1.2.3.4.5"},
      {"empty", ""},
      {"letters", "a.b.c.d"},
      {"leading blank", " 1.2.3.4"},
      {"ipv6", "::1"},
      {"embedded NUL", CStr("1.2.3.4\0junk", 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sockaddr_in addr;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavInetAtoNIpv4(c.text, 80, addr, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), "Bad IPv4 numeric addr: " + S(c.text));
  }
}

// A port that does not fit 16 bits must not wrap into another port.
TEST(IpTextAtoNTest, PortsOutsideSixteenBitsAreRefused) {
  for (int nPort : {-1, 65536, 70000}) {
    SCOPED_TRACE(nPort);
    sockaddr_in a4;
    sockaddr_in6 a6;
    TavTermErr err4, err6;
    CStr sErr4, sErr6;
    EXPECT_FALSE(TavInetAtoNIpv4("1.2.3.4", nPort, a4, err4, sErr4));
    EXPECT_FALSE(TavInetAtoNIpv6("::1", nPort, a6, err6, sErr6));
    EXPECT_EQ(err4, TavTErr_Failure);
    EXPECT_EQ(err6, TavTErr_Failure);
    EXPECT_EQ(S(sErr4), "Bad port number: " + std::to_string(nPort));
    EXPECT_EQ(S(sErr6), S(sErr4));
  }
}

// ---------------------------------------------------------------------------
// TavInetAtoNIpv6

TEST(IpTextAtoNIpv6Test, ValidTextsWithBracketsZonesAndMappedAddresses) {
  const unsigned nLo = if_nametoindex("lo");
  ASSERT_NE(nLo, 0u);
  const struct {
    const char* label;
    const char* text;
    const char* bare;
    unsigned scope;
  } cases[] = {
      {"loopback", "::1", "::1", 0},
      {"loopback in brackets", "[::1]", "::1", 0},
      {"any", "::", "::", 0},
      {"full form", "2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1", 0},
      {"mapped v4", "::ffff:192.168.0.1", "::ffff:192.168.0.1", 0},
      {"zone by name", "fe80::1%lo", "fe80::1", nLo},
      {"zone by number in brackets", "[fe80::2%1]", "fe80::2", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sockaddr_in6 addr;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavInetAtoNIpv6(c.text, 443, addr, err, sErr)) << S(sErr);
    EXPECT_EQ(addr.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(addr.sin6_port), 443);
    EXPECT_EQ(addr.sin6_scope_id, c.scope);
    EXPECT_EQ(S(TavInetNtoA(reinterpret_cast<sockaddr*>(&addr), false)), c.bare);
  }
}

TEST(IpTextAtoNIpv6Test, InvalidTextsFailNamingTheTextWithoutBrackets) {
  const struct {
    const char* label;
    const char* text;
    const char* named;
  } cases[] = {
      {"host name", "localhost", "localhost"},
      {"host name in brackets", "[localhost]", "localhost"},
      {"ipv4", "1.2.3.4", "1.2.3.4"},
      {"two double colons", "1::2::3", "1::2::3"},
      {"unknown zone", "fe80::1%nosuchif9", "fe80::1%nosuchif9"},
      {"open bracket only", "[::1", "[::1"},
      {"empty", "", ""},
      {"empty brackets", "[]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sockaddr_in6 addr;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavInetAtoNIpv6(c.text, 80, addr, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), std::string("Bad IPv6 IP addr: ") + c.named);
  }
}

// ---------------------------------------------------------------------------
// TavInetAtoN

TEST(IpTextAtoNTest, ClassicFormsAreAccepted) {
  const struct {
    const char* label;
    const char* text;
    uint32_t value;
  } cases[] = {
      {"dotted", "192.168.0.1", 0xC0A80001u},
      {"a.b: last part fills three bytes", "10.1", 0x0A000001u},
      {"a.b.c: last part fills two bytes", "10.1.2", 0x0A010002u},
      {"one number", "16909060", 0x01020304u},
      {"hexadecimal part", "0x7f.0.0.1", 0x7F000001u},
      {"octal part", "010.0.0.1", 0x08000001u},
      {"zero", "0.0.0.0", 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    in_addr addr = {};
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavInetAtoN(c.text, addr, err, sErr)) << S(sErr);
    EXPECT_EQ(ntohl(addr.s_addr), c.value);
  }
}

TEST(IpTextAtoNTest, RefusedTextsLeaveTheAddressAlone) {
  for (const char* psz : {"255.255.255.255", "x", "1.2.3.4.5", "", "256.0.0.1"}) {
    SCOPED_TRACE(psz);
    in_addr addr;
    addr.s_addr = 0x12345678;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavInetAtoN(psz, addr, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), std::string("Wrong IP addr: ") + psz);
    EXPECT_EQ(addr.s_addr, 0x12345678u);
  }
}

// ---------------------------------------------------------------------------
// 32-bit values

TEST(IpTextDwordTest, TextToDwordReadsLeadingParts) {
  const struct {
    const char* label;
    const char* text;
    uint32_t value;
    int parts;
  } cases[] = {
      {"four parts", "1.2.3.4", 0x01020304u, 4},
      {"prefix of two", "10.1", 0x0A010000u, 2},
      {"prefix of three", "192.168.7", 0xC0A80700u, 3},
      {"one part", "10", 0x0A000000u, 1},
      {"fifth part ignored", "1.2.3.4.5", 0x01020304u, 4},
      {"trailing text ignored", "1.2.3.4/24", 0x01020304u, 4},
      {"part keeps low 8 bits", "256.257.1.1", 0x00010101u, 4},
      {"huge part keeps low 8 bits", "99999999999999999999.1", 0xFF010000u, 2},
      {"blank before a part", " 1. 2", 0x01020000u, 2},
      {"empty part ends", "1..2", 0x01000000u, 1},
      {"sign is no number", "-1.2", 0u, 0},
      {"letters", "x", 0u, 0},
      {"empty", "", 0u, 0},
      {"null", nullptr, 0u, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int nParts = -1;
    EXPECT_EQ(TavIpAddrTextToDword2(c.text, nParts), c.value);
    EXPECT_EQ(nParts, c.parts);
    EXPECT_EQ(TavIpAddrTextToDword(c.text), c.value);
  }
}

TEST(IpTextDwordTest, DwordToTextPutsTheTopByteFirst) {
  EXPECT_EQ(S(TavIpAddrDwordToText(0xC0A80001u)), "192.168.0.1");
  EXPECT_EQ(S(TavIpAddrDwordToText(16909060u)), "1.2.3.4");
  EXPECT_EQ(S(TavIpAddrDwordToText(0u)), "0.0.0.0");
  EXPECT_EQ(S(TavIpAddrDwordToText(0xFFFFFFFFu)), "255.255.255.255");
}

// ---------------------------------------------------------------------------
// TavMatchIpAddrToMask

TEST(IpTextMaskTest, MatchesByCidrRangesAndPrefixes) {
  const struct {
    const char* label;
    const char* addr;
    const char* mask;
    bool match;
  } cases[] = {
      {"cidr /24 inside", "192.168.1.77", "192.168.1.0/24", true},
      {"cidr /24 outside", "192.168.2.1", "192.168.1.0/24", false},
      {"cidr /0 admits all", "8.8.8.8", "10.0.0.0/0", true},
      {"cidr negative admits all", "8.8.8.8", "10.0.0.0/-5", true},
      {"cidr /32 exact", "10.0.0.1", "10.0.0.1/32", true},
      {"cidr /32 other", "10.0.0.2", "10.0.0.1/32", false},
      {"cidr above 32 is all bits", "10.0.0.2", "10.0.0.1/99", false},
      {"cidr huge bit count", "10.0.0.1", "10.0.0.1/99999999999999", true},
      {"cidr short network", "10.1.200.3", "10.1/16", true},
      {"cidr short network outside", "10.2.0.3", "10.1/16", false},
      {"cidr /1 top bit", "200.0.0.1", "128.0.0.0/1", true},
      {"cidr /1 top bit clear", "100.0.0.1", "128.0.0.0/1", false},
      {"shorter mask is a prefix", "192.168.5.6", "192.168", true},
      {"exact address", "10.0.0.1", "10.0.0.1", true},
      {"different last part", "10.0.0.2", "10.0.0.1", false},
      {"text compare, not numbers", "10.0.0.1", "010.0.0.1", false},
      {"star is literal", "192.168.3.9", "192.168.1-5.*", false},
      {"star matches star", "192.168.3.*", "192.168.1-5.*", true},
      {"range inside", "192.168.1.15", "192.168.1.10-20", true},
      {"range low end", "192.168.1.10", "192.168.1.10-20", true},
      {"range above", "192.168.1.25", "192.168.1.10-20", false},
      {"address runs out first", "10.1", "10.1.2.3", true},
      {"first part differs", "11.1", "10.1.2.3", false},
      {"empty mask", "1.2.3.4", "", false},
      {"null address", nullptr, "1.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TavMatchIpAddrToMask(c.addr, c.mask), c.match);
  }
}

}  // namespace
