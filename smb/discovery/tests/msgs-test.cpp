// msgs-test.cpp: the discovery probes, the mDNS answer reader and the
// WS-Discovery messages.
#include <gtest/gtest.h>

#include <string>

#include "smb/discovery/tav-smb-discovery.h"

namespace zemo::test {
namespace {

using Str = TAV::CStringT<char>;

// Encodes a name in DNS wire form, each label after its length byte and a zero at the end:
// "a.local" becomes 1, "a", 5, "local", 0. Labels must stay below 64 bytes, which is not checked.
std::string DnsName(const std::string& s) {
  std::string out;
  size_t at = 0;
  // The comparison includes s.size(), and the step past the last label to size + 1 ends the loop.
  // An empty name or one ending in a dot would get an extra zero byte, so callers pass neither.
  while (at <= s.size()) {
    size_t dot = s.find('.', at);
    if (dot == std::string::npos) dot = s.size();
    out += static_cast<char>(dot - at);
    out += s.substr(at, dot - at);
    at = dot + 1;
  }
  return out + '\0';
}

// Builds one resource record: owner, type, class, time to live, data length and data, with the
// 16-bit numbers high byte first.
std::string Rr(const std::string& owner, int type, const std::string& rdata) {
  std::string s = DnsName(owner);
  s += static_cast<char>(type >> 8);
  s += static_cast<char>(type & 0xFF);
  // Class 1 (IN) and a time to live of 0x78, 120 seconds. The explicit length is needed because
  // the literal contains zero bytes.
  s += std::string("\x00\x01\x00\x00\x00\x78", 6);
  s += static_cast<char>(rdata.size() >> 8);
  s += static_cast<char>(rdata.size() & 0xFF);
  return s + rdata;
}

// Builds a DNS response without questions: the 12-byte header, then the answer records, then the
// additional ones. Each count is written as a zero high byte and one low byte, so a section can
// hold at most 255 records.
std::string Answer(const std::vector<std::string>& an, const std::vector<std::string>& ar = {}) {
  // Identifier 0, flags 0x8400 (an authoritative response) and a question count of 0.
  std::string s("\x00\x00\x84\x00\x00\x00", 6);
  s += static_cast<char>(0);
  s += static_cast<char>(an.size());
  // Two bytes for the empty authority section and the high byte of the additional count.
  s += std::string("\x00\x00\x00", 3);
  s += static_cast<char>(ar.size());
  for (auto& r : an) s += r;
  for (auto& r : ar) s += r;
  return s;
}

// Passes the length along, since a DNS message has zero bytes inside and would be cut at the first
// of them if read as a C string.
Str S(const std::string& s) { return Str(s.data(), static_cast<int>(s.size())); }

TEST(Probes, SsdpSearchText) {
  Str s = MakeSSDPSearchQuery("ssdp:all");
  // The string comparison below stops at the first zero byte, so the length is what would reveal
  // extra bytes after the text. The lines add up to 21 + 28 + 14 + 22 + 7 + 2 = 94.
  EXPECT_EQ(s.GetLength(), 94);
  EXPECT_STREQ(s.GetRawString(),
               "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: ssdp:all\r\n"
               "MAN: \"ssdp:discover\"\r\nMX: 4\r\n\r\n");
}

TEST(Probes, MdnsQuestions) {
  Str a, b;
  ASSERT_TRUE(MakeMDNSQuery("_smb._tcp.local", true, a));
  ASSERT_TRUE(MakeMDNSQuery("_smb._tcp.local", false, b));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a.GetRawString());
  // The first two bytes are the query's identifier, which must not be zero.
  EXPECT_NE((p[0] << 8) | p[1], 0);
  // A question ends with its type and class, two bytes each; type 12 is PTR.
  EXPECT_EQ(a.Right(4), Str("\x00\x0c\x00\x01", 4)) << "PTR, class IN";
  EXPECT_EQ(b.Right(4), Str("\x00\x0c\x00\x00", 4)) << "class 0 with the flag clear";
  // The high byte of the flags, whose lowest bit asks for recursion. A zero byte also marks the
  // message as a standard query.
  EXPECT_EQ(p[2], 0) << "no recursion asked";
}

TEST(Probes, WsDiscoveryProbe) {
  Str a = MakeWSDiscoveryProbe(), b = MakeWSDiscoveryProbe();
  std::string s = a.GetRawString();
  EXPECT_EQ(s.find('\n'), std::string::npos);
  size_t at = s.find("<wsa:MessageID>");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of "<wsa:MessageID>". The identifier is 38 characters long: a GUID of 36 in
  // braces.
  std::string id = s.substr(at + 15, s.find("</wsa:MessageID>") - at - 15);
  EXPECT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), '{');
  EXPECT_NE(a, b) << "a new identifier each time";
  EXPECT_NE(s.find("<wsd:Types>wsdp:Device</wsd:Types>"), std::string::npos);
  EXPECT_NE(s.find("\t\t\t\t   xmlns:wsa="), std::string::npos);
}

TEST(MdnsAnswers, PtrNamesAndDeviceInfo) {
  // A TXT record is a row of strings, each after a length byte: 0x14 is 20 for the model, 0x0a is
  // 10 for the version.
  std::string txt = std::string("\x14model=MacBookPro18,3\x0aosxvers=21");
  // Each PTR name comes out followed by a blank, while the device-info strings are joined by ", ".
  // The TXT record of another owner has to be ignored. Its literal is split after \x03 because
  // "abc" are hex digits and would be read as part of the escape.
  std::string msg = Answer({Rr("_smb._tcp.local", 12, DnsName("Mac._smb._tcp.local")),
                            Rr("_afpovertcp._tcp.local", 12, DnsName("Mac._afpovertcp._tcp.local")),
                            Rr("Mac._device-info._tcp.local", 16, txt),
                            Rr("Other._tcp.local", 16,
                               std::string("\x03"
                                           "abc"))});
  Str sPtr, sInfo, sErr;
  TavTermErr err;
  ASSERT_TRUE(ParseMDNSResponse(S(msg), sPtr, sInfo, err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(sPtr.GetRawString(), "Mac._smb._tcp.local Mac._afpovertcp._tcp.local ");
  EXPECT_STREQ(sInfo.GetRawString(), "model=MacBookPro18,3, osxvers=21");
  // The second string claims 9 bytes where 3 are left; the reader takes those 3 instead of failing
  // or reading past the record.
  std::string cut = Answer({Rr("X._device-info._tcp.local", 16,
                               std::string("\x02"
                                           "ab\x09"
                                           "xyz"))});
  ASSERT_TRUE(ParseMDNSResponse(S(cut), sPtr, sInfo, err, sErr));
  EXPECT_STREQ(sInfo.GetRawString(), "ab, xyz") << "a string claiming more than is there";
  // sInfo still holds "ab, xyz" from the call before, so the empty result also shows that the
  // outputs are cleared.
  std::string extra = Answer({}, {Rr("a.local", 12, DnsName("b.local"))});
  ASSERT_TRUE(ParseMDNSResponse(S(extra), sPtr, sInfo, err, sErr));
  EXPECT_TRUE(sPtr.IsEmpty() && sInfo.IsEmpty()) << "only the answer section counts";
  // One byte after the last record makes the whole message invalid, even though the records before
  // it are intact.
  EXPECT_FALSE(ParseMDNSResponse(S(msg + "x"), sPtr, sInfo, err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "cannot init_parse");
  // Five bytes are less than the 12-byte header.
  EXPECT_FALSE(ParseMDNSResponse(S("short"), sPtr, sInfo, err, sErr));
}

TEST(MdnsAnswers, ReverseLookupRefusesABadAddress) {
  TAV::CTavList<TAV::CStringT<char16_t>> names;
  TavTermErr err;
  Str sErr;
  // 300 does not fit in an IPv4 octet, so the address is refused with an error text of its own.
  EXPECT_FALSE(ReverseResolveMDNS("10.0.0.300", names, nullptr, err, sErr));
  EXPECT_EQ(std::string(sErr.GetRawString()).rfind("bad IP: ", 0), 0u) << sErr.GetRawString();
}

// The namespace is a mere "x", and the messages still parse: the reader goes by the literal
// prefixes such as "wsdisco:", not by the namespaces they stand for. The case with other prefixes
// below shows the reverse, correct in form but giving nothing.
const char kEnv[] = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"x\"><SOAP-ENV:Header/><SOAP-ENV:Body>";
const char kEnvEnd[] = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

std::string Match(const std::string& sInner) {
  return "<wsdisco:ProbeMatch>" + sInner + "</wsdisco:ProbeMatch>";
}

TEST(WsDiscovery, ProbeMatches) {
  // The expected address text is raw: entities stay undecoded and blanks are kept. Of the types,
  // wsdp:Device yields no kind, while the print and scan types yield "printer" and "scanner". A
  // message that ends inside a text succeeds with the part received, one that ends between tags
  // fails, and an empty one succeeds with empty results.
  struct {
    const char* pszWhat;
    std::string sMsg;
    bool bOk;
    const char* pszXAddrs;
    const char* pszEndpoint;
    const char* pszKinds;
  } cases[] = {
      {"types of a printer and scanner",
       std::string(kEnv) + "<wsdisco:ProbeMatches>" +
           Match("<wsa:EndpointReference><wsa:Address>urn:uuid:1</wsa:Address>"
                 "</wsa:EndpointReference><wsdisco:Types>wsdp:Device print:PrintDeviceType "
                 "scan:ScanDeviceType</wsdisco:Types><wsdisco:XAddrs>http://10.0.0.5/wsd"
                 "</wsdisco:XAddrs>") +
           "</wsdisco:ProbeMatches>" + kEnvEnd,
       true, "http://10.0.0.5/wsd", "urn:uuid:1", "printer scanner "},
      {"the later of two matches wins",
       std::string(kEnv) + "<wsdisco:ProbeMatches>" +
           Match("<wsdisco:XAddrs>http://a/</wsdisco:XAddrs><wsdisco:Types>wsdp:Device</"
                 "wsdisco:Types>") +
           Match("<wsdisco:XAddrs>http://b/</wsdisco:XAddrs>") + "</wsdisco:ProbeMatches>" +
           kEnvEnd,
       true, "http://b/", "", ""},
      {"raw text with entities and blanks",
       std::string(kEnv) + "<wsdisco:ProbeMatches>" +
           Match("<wsdisco:XAddrs>\n http://a/?x=1&amp;y=2 http://b/ </wsdisco:XAddrs>") +
           "</wsdisco:ProbeMatches>" + kEnvEnd,
       true, "\n http://a/?x=1&amp;y=2 http://b/ ", "", ""},
      {"a self-closing address element",
       std::string(kEnv) + "<wsdisco:ProbeMatches>" + Match("<wsdisco:XAddrs/>") +
           "</wsdisco:ProbeMatches>" + kEnvEnd,
       true, "", "", ""},
      {"other prefixes give nothing",
       "<soap:Envelope><soap:Body><wsd:ProbeMatches><wsd:ProbeMatch><wsd:XAddrs>http://x/"
       "</wsd:XAddrs></wsd:ProbeMatch></wsd:ProbeMatches></soap:Body></soap:Envelope>",
       true, "", "", ""},
      {"ending inside the address text",
       std::string(kEnv) + "<wsdisco:ProbeMatches><wsdisco:ProbeMatch><wsdisco:XAddrs>http://cut",
       true, "http://cut", "", ""},
      {"ending between tags", std::string(kEnv) + "<wsdisco:ProbeMatches>", false, "", "", ""},
      {"text after the last tag", std::string(kEnv) + kEnvEnd + "\n", false, "", "", ""},
      {"empty", "", true, "", "", ""},
  };
  for (const auto& c : cases) {
    // New for each case, so no result of the previous message can pass for one of this message.
    Str sX, sE, sErr;
    TAV::CTavList<Str> kinds;
    TavTermErr err;
    bool bOk = ParseWSDiscoveryProbeMatches(S(c.sMsg), sX, sE, kinds, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.pszWhat << ": " << sErr.GetRawString();
    // After a failure only the error code is checked; the outputs carry no promise then.
    if (!bOk) {
      EXPECT_EQ(err, static_cast<TavErrType>(19)) << c.pszWhat;
      continue;
    }
    EXPECT_EQ(std::string(sX.GetRawString()), c.pszXAddrs) << c.pszWhat;
    EXPECT_STREQ(sE.GetRawString(), c.pszEndpoint) << c.pszWhat;
    // A blank follows each kind, the last one too, hence the trailing blank in the expected
    // "printer scanner ".
    std::string s;
    for (__POSITION* pos = kinds.GetHeadPosition(); pos != nullptr;)
      s += std::string(kinds.GetNext(pos).GetRawString()) + " ";
    EXPECT_EQ(s, c.pszKinds) << c.pszWhat;
  }
}

// The model name and the friendly name sit in separate metadata sections, and one call has to
// collect both. The second section has no Dialect attribute, so the names must be found without
// it.
TEST(WsDiscovery, DeviceDescriptionAndGetRequest) {
  std::string sBoth = std::string(kEnv) +
                      "<wsx:Metadata><wsx:MetadataSection Dialect=\"m\"><wsdp:ThisModel>"
                      "<wsdp:ModelName>MFP 4</wsdp:ModelName></wsdp:ThisModel>"
                      "</wsx:MetadataSection><wsx:MetadataSection><wsdp:ThisDevice>"
                      "<wsdp:FriendlyName>Office</wsdp:FriendlyName></wsdp:ThisDevice>"
                      "</wsx:MetadataSection></wsx:Metadata>" +
                      kEnvEnd;
  Str sModel, sFriendly, sErr;
  TavTermErr err;
  ASSERT_TRUE(ParseWSDiscoveryDeviceDescription(S(sBoth), sModel, sFriendly, err, sErr))
      << sErr.GetRawString();
  EXPECT_STREQ(sModel.GetRawString(), "MFP 4");
  EXPECT_STREQ(sFriendly.GetRawString(), "Office");
  Str sOut;
  // The second argument becomes the wsa:To address, and the empty fourth one still gives a body
  // element, only an empty one.
  PrepareWSDiscoveryMessage("from", "urn:uuid:1", "act", Str(), sOut);
  std::string s = sOut.GetRawString();
  EXPECT_NE(s.find("\n<soap:Body></soap:Body>\n</soap:Envelope>"), std::string::npos) << s;
  EXPECT_NE(s.find("  <wsa:To>urn:uuid:1</wsa:To>\n"), std::string::npos);
  size_t at = s.find("<wsa:MessageID>urn:uuid:");
  ASSERT_NE(at, std::string::npos);
  // 24 is the length of the text searched for, "<wsa:MessageID>urn:uuid:". What is left has 38
  // characters, as in the probe's identifier.
  EXPECT_EQ(s.find("</wsa:MessageID>") - at - 24, 38u);
  EXPECT_NE(s.back(), '\n');
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

// Pins the protocol numbers to their texts: 0 to 7 have names, and a number outside that range,
// negative ones included, gives "unknown".
TEST(DiscoveryProtocols, TextsAndThisComputer) {
  struct {
    int n;
    const char* pszText;
  } cases[] = {{0, "SSDP NOTIFY"}, {1, "SSDP M-SEARCH"}, {2, "mDNS"},         {3, "LLMNR"},
               {4, "SMB BROWSER"}, {5, "NetBIOS NBNS"},  {6, "WS-Discovery"}, {7, "System DNS"},
               {8, "unknown"},     {-1, "unknown"},      {100, "unknown"}};
  for (const auto& c : cases)
    EXPECT_STREQ(TavSmbRadidaProtocolToString(c.n).GetRawString(), c.pszText) << c.n;
  // Starts with a value that the call has to replace, so a success that leaves the name untouched
  // is caught.
  TAV::CStringT<char> sName = "old", sErr;
  TavTermErr err;
  EXPECT_TRUE(TavSmbGetThisComputerName(sName, err, sErr));
  EXPECT_STRNE(sName.GetRawString(), "old");
  EXPECT_FALSE(sName.IsEmpty());
}

}  // namespace
}  // namespace zemo::test
