// nbns-test.cpp: NetBIOS name service packets: the query's bytes, the
// name encoding, and the reply parser's checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "smb/discovery/tav-smb-nbns.h"

namespace {

using Str = TAV::CStringT<char>;

std::string Hex(const unsigned char* p, size_t n) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += k[p[i] >> 4];
    s += k[p[i] & 15];
  }
  return s;
}

// A name query response for `sName` with `nRdLength` bytes of answer data
// (6-byte entries of flags and address, 10.0.0.1, 10.0.0.2, ...).
std::string Reply(int nId, const char* pszName, int nRdLength) {
  tav_smb_nmb_name n;
  tav_smb_make_nmb_name(&n, pszName, 0, "");
  char enc[64];
  int l = tav_smb_put_nmb_name(enc, sizeof(enc), 0, &n);
  std::string s;
  s += static_cast<char>(nId >> 8);
  s += static_cast<char>(nId & 0xFF);
  s += std::string("\x85\x00\x00\x00\x00\x01\x00\x00\x00\x00", 10);
  s += std::string(enc, static_cast<size_t>(l));
  s += std::string("\x00\x20\x00\x01\x00\x00\x01\x2c", 8);
  s += static_cast<char>(nRdLength >> 8);
  s += static_cast<char>(nRdLength & 0xFF);
  for (int i = 0; i < nRdLength; i++) {
    int k = i % 6;
    s += static_cast<char>(k == 2 ? 10 : k == 5 ? i / 6 + 1 : 0);
  }
  return s;
}

TEST(NbnsQuery, TheQueryForSrvIsFiftyBytes) {
  int nId = -1;
  TAV::CTavArray<unsigned char> arr;
  ASSERT_EQ(PrepareNBNSNameQuery("srv", nId, arr), 50);
  EXPECT_EQ(arr.GetCount(), 8192u) << "the array keeps its size";
  EXPECT_GE(nId, 0);
  EXPECT_LT(nId, 0x7FFF);
  const unsigned char* p = arr.GetData();
  EXPECT_EQ((p[0] << 8) | p[1], nId);
  EXPECT_EQ(Hex(p + 2, 10), "01100001000000000000");
  EXPECT_EQ(p[12], 0x20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 13), 32),
            "FDFCFGCACACACACACACACACACACACAAA")
      << "upper-cased, blank-padded, type 0x00";
  EXPECT_EQ(Hex(p + 45, 5), "0000200001");
}

TEST(NbnsQuery, NameForms) {
  struct {
    const char* pszIn;
    const char* pszName;  // the 15 bytes after padding, as the record holds them
  } cases[] = {
      {"exactly15bytes!", "EXACTLY15BYTES!"},
      {"a-name-longer-than-fifteen", "A-NAME-LONGER-T"},
      {"*", "*"},
  };
  for (const auto& c : cases) {
    tav_smb_nmb_name n;
    tav_smb_make_nmb_name(&n, c.pszIn, 0, "");
    EXPECT_STREQ(n.name, c.pszName) << c.pszIn;
  }
  char raw[16];
  tav_smb_put_name(raw, "*", 0, 0);
  EXPECT_EQ(std::string(raw, 16), std::string(16, '\0').replace(0, 1, "*"))
      << "the name * is padded with NUL bytes";
}

TEST(NbnsQuery, BuffersTooSmallGiveZero) {
  tav_smb_packet_struct p;
  memset(&p, 0, sizeof(p));
  tav_smb_make_nmb_name(&p.packet.nmb.question.question_name, "SRV", 0, "");
  p.packet.nmb.header.qdcount = 1;
  char buf[64] = {};
  EXPECT_EQ(tav_smb_build_nmb(buf, 11, &p), 0);
  EXPECT_EQ(tav_smb_build_nmb(buf, 12 + 34 + 3, &p), 0) << "no room for type and class";
  EXPECT_EQ(tav_smb_build_nmb(buf, 50, &p), 50);
  EXPECT_EQ(tav_smb_build_nmb(nullptr, 0, &p), 50) << "measured without a buffer";
}

TEST(NbnsQuery, ScopeEncodedAsLabels) {
  tav_smb_nmb_name n;
  tav_smb_make_nmb_name(&n, "SRV", 0, "corp.example");
  char buf[128] = {};
  int l = tav_smb_put_nmb_name(buf, sizeof(buf), 0, &n);
  ASSERT_EQ(l, 34 + 13);
  EXPECT_EQ(std::string(buf + 33, 14), std::string("\x04"
                                                   "corp\x07"
                                                   "example\0",
                                                   14));
  tav_smb_nmb_name back;
  EXPECT_EQ(tav_smb_parse_nmb_name(buf, 0, l, &back), l);
  EXPECT_STREQ(back.scope, "corp.example");
  EXPECT_STREQ(back.name, "SRV");
}

TEST(NbnsReply, AddressesAndErrors) {
  CTavSet<int> ids;
  ids.AddItem(77);
  struct {
    int nId;
    int nRdLength;
    bool bOk;
    const char* pszErr;
    const char* pszAddrs;
  } cases[] = {
      {77, 12, true, "", "10.0.0.1 10.0.0.2 "},
      {77, 0, true, "", ""},
      {77, 8, false, "bad resource record length 8", ""},
      {78, 6, false, "not our transaction ID", ""},
  };
  for (const auto& c : cases) {
    Str sName, sErr;
    TAV::CTavList<Str> addrs;
    bool bOk = ParseNBNSNameQueryResponse(
        Str(Reply(c.nId, "filesrv", c.nRdLength).c_str(),
            static_cast<int>(Reply(c.nId, "filesrv", c.nRdLength).size())),
        ids, sName, addrs, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.nRdLength;
    std::string sAddrs;
    for (__POSITION* pos = addrs.GetHeadPosition(); pos != nullptr;)
      sAddrs += std::string(addrs.GetNext(pos).GetRawString()) + " ";
    EXPECT_EQ(sAddrs, c.pszAddrs);
    if (bOk)
      EXPECT_STREQ(sName.GetRawString(), "FILESRV");
    else
      EXPECT_STREQ(sErr.GetRawString(), c.pszErr);
  }
  Str sName, sErr;
  TAV::CTavList<Str> addrs;
  EXPECT_FALSE(ParseNBNSNameQueryResponse(Str("\x00\x01", 2), ids, sName, addrs, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "tav_smb_parse_packet() failed");
}

TEST(NbnsReply, MalformedNamesAndCountsFail) {
  std::string good = Reply(1, "SRV", 6);
  struct {
    const char* pszWhat;
    std::string s;
  } cases[] = {
      {"a character outside A to P", std::string(good).replace(14, 1, "Z")},
      {"a length byte other than 0x20", std::string(good).replace(12, 1, "\x1f")},
      {"more than 1024 answers", std::string(good).replace(6, 2, "\x04\x01")},
  };
  for (const auto& c : cases) {
    tav_smb_nmb_packet nmb;
    EXPECT_FALSE(tav_smb_parse_nmb(c.s.data(), static_cast<int>(c.s.size()), &nmb)) << c.pszWhat;
  }
  // Eleven pointers in a chain: each points at the next.
  std::string chain(12, '\0');
  chain[5] = 1;  // QDCOUNT 1
  for (int i = 0; i < 11; i++) {
    int nNext = 12 + 2 * (i + 1);
    chain += static_cast<char>(0xC0 | (nNext >> 8));
    chain += static_cast<char>(nNext & 0xFF);
  }
  chain += std::string(40, 'A');
  tav_smb_nmb_packet nmb;
  EXPECT_FALSE(tav_smb_parse_nmb(chain.data(), static_cast<int>(chain.size()), &nmb));
}

TEST(NbnsReply, ParsedNamesLoseTheirPadding) {
  std::string s = Reply(1, "SRV", 6);
  tav_smb_nmb_name n;
  ASSERT_EQ(tav_smb_parse_nmb_name(s.data(), 12, static_cast<int>(s.size()), &n), 34);
  EXPECT_STREQ(n.name, "SRV");
  EXPECT_EQ(n.name_type, 0u);
  char blank[40];
  tav_smb_nmb_name b;
  tav_smb_make_nmb_name(&b, "", 0x20, "");
  memset(b.name, ' ', 15);
  b.name[15] = 0;
  tav_smb_put_nmb_name(blank, sizeof(blank), 0, &b);
  ASSERT_EQ(tav_smb_parse_nmb_name(blank, 0, 34, &n), 34);
  EXPECT_STREQ(n.name, " ");
  EXPECT_EQ(n.name_type, 0x20u);
}

TEST(NbnsDatagram, UserDataBounds) {
  for (int nData : {0, 574, 575}) {
    std::string s(14, '\0');
    s[0] = 0x01;  // not a type that carries names
    s += std::string(static_cast<size_t>(nData), 'x');
    tav_smb_dgram_packet d;
    EXPECT_EQ(tav_smb_parse_dgram(s.data(), static_cast<int>(s.size()), &d), nData == 574) << nData;
  }
}

TEST(MdnsNameQuery, OneQuestionForAnARecord) {
  TAV::CTavArray<unsigned char> arr;
  long n = PrepareMDNSNameQuery("nas.local", arr);
  ASSERT_EQ(n, 12 + 11 + 4);
  const unsigned char* p = arr.GetData();
  EXPECT_NE((p[0] << 8) | p[1], 0);
  EXPECT_EQ(Hex(p + 2, 10), "00000001000000000000") << "no flags, one question";
  EXPECT_EQ(Hex(p + 12, 15), "036e6173056c6f63616c0000010001");
}

}  // namespace
