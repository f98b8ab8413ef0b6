// Tests of the UPnP parts that read and write texts: the expat base, the
// device-description parser, SSDP pre-processing, service collection, the
// request URL, the SOAP envelope, the response parser and mapping records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "portable/net/upnp/tav-upnp.h"

namespace {

using CStr = TAV::CStringT<char>;

// Feeds literal texts to the UPnP parsers and builders and compares what comes out, with no
// network involved. The tests follow the order in which the data is used: a description becomes a
// device tree, the tree yields service records, a record gives a request URL and a SOAP body, and
// a response becomes parameters and then a mapping. Device trees are handed over as raw pointers,
// so whoever runs the parser must free the root. This helper turns the library's strings into
// std::string by length, so that they compare and print in the checks.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A description of the form miniupnpd and most routers write: a root
// device, a WANDevice, a WANConnectionDevice with the WANIPConnection.
const char kDescription[] = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
 <deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
 <friendlyName>Home Router</friendlyName>
 <manufacturer>Maker</manufacturer>
 <UDN>uuid:1</UDN>
 <serviceList><service>
  <serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>
  <serviceId>urn:upnp-org:serviceId:L3Forwarding1</serviceId>
  <controlURL>/ctl/L3F</controlURL><eventSubURL>/evt/L3F</eventSubURL><SCPDURL>/L3F.xml</SCPDURL>
 </service></serviceList>
 <deviceList><device>
  <deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
  <friendlyName>WAN Device</friendlyName>
  <deviceList><device>
   <deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
   <serviceList><service>
    <serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
    <serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
    <controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>
    <SCPDURL>/WANIPCn.xml</SCPDURL>
   </service></serviceList>
  </device>
  <device>
   <deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
   <serviceList><service>
    <serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
    <controlURL>/ctl/IPConn</controlURL>
   </service></serviceList>
  </device></deviceList>
 </device></deviceList>
</device>
</root>)";

// Parses the whole text as one final piece and takes over the root, which the parser leaves to its
// user to free. The result of Parse is not passed on, so callers test the pointer and print sErr.
// The URL base belongs to the parser, not to the tree, and must be copied out before the parser
// goes out of scope.
std::unique_ptr<TavUpnpDevice> ParseDescription(const char* psz, CStr& sErr, CStr* pBase = nullptr) {
  TavUpnpDeviceParser parser;
  parser.Parse(psz, sErr, true);
  if (pBase) *pBase = parser.m_sUrlBase;
  return std::unique_ptr<TavUpnpDevice>(parser.m_pRoot);
}

TEST(UpnpDescription, TreeServicesAndOneServicePerControlUrl) {
  CStr sErr;
  std::unique_ptr<TavUpnpDevice> pRoot = ParseDescription(kDescription, sErr);
  ASSERT_TRUE(pRoot) << S(sErr);
  EXPECT_EQ("Home Router", S(pRoot->m_sFriendlyName));
  EXPECT_EQ("uuid:1", S(pRoot->m_sUDN));
  // The root lists only the service declared directly in it; services of nested devices stay with
  // those devices.
  ASSERT_EQ(1u, pRoot->m_services.GetCount());
  EXPECT_EQ("/ctl/L3F", S(pRoot->m_services.GetHead().ControlURL));
  ASSERT_EQ(1u, pRoot->m_devices.GetCount());
  TavUpnpDevice* pWan = pRoot->m_devices.GetHead();
  // Children hold a plain pointer back to their parent, so they are usable only while the root
  // lives.
  EXPECT_EQ(pRoot.get(), pWan->m_pParent);
  EXPECT_EQ("WAN Device", S(pWan->m_sFriendlyName));
  // The tree keeps both connection devices although their services share a control URL; duplicates
  // are dropped later, when services are collected.
  ASSERT_EQ(2u, pWan->m_devices.GetCount());

  TavUpnpServiceList services;
  bool bAdded = false;
  // The filter names neither URN prefix nor version, so it fits
  // "urn:schemas-upnp-org:service:WANIPConnection:1" and leaves out Layer3Forwarding. The search
  // goes down through nested devices.
  TavUpnpFindAddService(*pRoot, ":WANIPConnection:", services, bAdded);
  EXPECT_TRUE(bAdded);
  ASSERT_EQ(1u, services.GetCount()) << "two services of one control URL make one record";
  // The first service met is the one kept: only it has a serviceId and an SCPDURL, and the checks
  // below find both.
  const TavUpnpService& s = services.GetHead();
  EXPECT_EQ("Home Router", S(s.DeviceName)) << "the root's name as known when the service began";
  EXPECT_EQ("urn:upnp-org:serviceId:WANIPConn1", S(s.ServiceID));
  EXPECT_EQ("/WANIPCn.xml", S(s.SCDPURL));
  // The description gives no timeout, so 20 is the record's own default.
  EXPECT_EQ(20, s.TimeoutSec);
  // Cleared so that the check sees the second call alone. That call finds the control URL already
  // listed and adds nothing.
  bAdded = false;
  TavUpnpFindAddService(*pRoot, ":WANIPConnection:", services, bAdded);
  EXPECT_FALSE(bAdded);
  EXPECT_EQ(1u, services.GetCount());

  // Setting the base on the root also reaches the services of devices two levels down.
  pRoot->SetUrlBase("http://10.0.0.1:5000/");
  EXPECT_EQ("http://10.0.0.1:5000/",
            S(pRoot->m_devices.GetHead()->m_devices.GetHead()->m_services.GetHead().UrlBase));
  TavUpnpDevice copy;
  // The copy gets the device's own texts and services but none of its child devices.
  pRoot->CopyWithServicesTo(copy);
  EXPECT_EQ("Home Router", S(copy.m_sFriendlyName));
  EXPECT_EQ(1u, copy.m_services.GetCount());
  EXPECT_TRUE(copy.m_devices.IsEmpty());
  EXPECT_NE(std::string::npos, S(pRoot->ToString()).find("Services:\n\n    DeviceName='Home Router'\n    ServiceType="));
}

TEST(UpnpDescription, LetterCaseAndNamespacesChangeNothing) {
  // The same small document in four spellings: plain, all upper case, with a namespace prefix, and
  // with the service type in a CDATA section. The prefix is bound to an unrelated namespace, so
  // elements are recognised by local name, without regard to case.
  const char* const kForms[] = {
      "<root><device><friendlyName>R</friendlyName><serviceList><service>"
      "<serviceType>T</serviceType></service></serviceList></device></root>",
      "<ROOT><DEVICE><FRIENDLYNAME>R</FRIENDLYNAME><SERVICELIST><SERVICE>"
      "<SERVICETYPE>T</SERVICETYPE></SERVICE></SERVICELIST></DEVICE></ROOT>",
      "<u:root xmlns:u='urn:x'><u:device><u:friendlyName>R</u:friendlyName><u:serviceList>"
      "<u:service><u:serviceType>T</u:serviceType></u:service></u:serviceList></u:device></u:root>",
      "<root><device><friendlyName>R</friendlyName><serviceList><service><serviceType>"
      "<![CDATA[T]]></serviceType></service></serviceList></device></root>",
  };
  for (const char* psz : kForms) {
    CStr sErr;
    std::unique_ptr<TavUpnpDevice> pRoot = ParseDescription(psz, sErr);
    ASSERT_TRUE(pRoot) << psz;
    EXPECT_EQ("R", S(pRoot->m_sFriendlyName)) << psz;
    // Fatal, because GetHead below needs a list that is not empty.
    ASSERT_EQ(1u, pRoot->m_services.GetCount()) << psz;
    EXPECT_EQ("R", S(pRoot->m_services.GetHead().DeviceName)) << psz;
    EXPECT_EQ("T", S(pRoot->m_services.GetHead().ServiceType)) << psz;
  }
}

// A second top-level device does not replace (and lose) the first: it is
// kept under the root, so that freeing the root frees it (ASan checks).
TEST(UpnpDescription, SecondTopLevelDeviceStaysOwned) {
  CStr sErr;
  std::unique_ptr<TavUpnpDevice> pRoot = ParseDescription(
      "<root><device><friendlyName>A</friendlyName></device>"
      "<device><friendlyName>B</friendlyName></device></root>",
      sErr);
  ASSERT_TRUE(pRoot) << S(sErr);
  EXPECT_EQ("A", S(pRoot->m_sFriendlyName));
  // The two devices are siblings in the text, but the second becomes a child of the first, so the
  // single root pointer still reaches both.
  ASSERT_EQ(1u, pRoot->m_devices.GetCount());
  EXPECT_EQ("B", S(pRoot->m_devices.GetHead()->m_sFriendlyName));
}

TEST(UpnpDescription, UrlBaseAndBrokenXml) {
  CStr sErr, sBase;
  // The base stands outside the device element and comes back through the extra argument, not
  // through the tree.
  std::unique_ptr<TavUpnpDevice> pRoot = ParseDescription(
      "<root><URLBase>http://10.0.0.1:80/</URLBase><device><serviceList><service>"
      "<controlURL>/c</controlURL></service></serviceList></device></root>",
      sErr, &sBase);
  ASSERT_TRUE(pRoot);
  EXPECT_EQ("http://10.0.0.1:80/", S(sBase));

  // Used directly instead of through ParseDescription, because the state left by a failed parse
  // matters for the second document.
  TavUpnpDeviceParser parser;
  // The root is closed while the device is still open, so the tags do not match.
  EXPECT_FALSE(parser.Parse("<root><device></root>", sErr, true));
  EXPECT_EQ(0u, S(sErr).find("XML Parser error ")) << S(sErr);
  EXPECT_NE(std::string::npos, S(sErr).find(" at line 1 col "));
  // The failed parse may leave a partial tree, which has to be freed here; deleting a null pointer
  // would do no harm.
  delete parser.m_pRoot;
  parser.m_pRoot = nullptr;
  // This pointer could still refer to a device in the tree just freed, so it must be cleared along
  // with the root before the parser is used again.
  parser.m_pCurrent = nullptr;
  EXPECT_TRUE(parser.Parse("<root><device><friendlyName>N</friendlyName></device></root>", sErr,
                           true))
      << "a final parse leaves the parser ready for the next document: " << S(sErr);
  ASSERT_TRUE(parser.m_pRoot);
  EXPECT_EQ("N", S(parser.m_pRoot->m_sFriendlyName));
  // The second tree is separate from the first and needs its own delete.
  delete parser.m_pRoot;
}

TEST(UpnpSsdp, WhichDatagramsAreWorthAFetch) {
  // The two accepted service types carry no version, so a notice for "WANIPConnection:2" passes as
  // well as one for version 1. The comparison ignores case, as the upper-case row of the second
  // family shows.
  const char* kA = "urn:schemas-upnp-org:service:WANIPConnection";
  const char* kB = "urn:dslforum-org:service:WANIPConnection";
  // A search reply is judged by its LOCATION header, a NOTIFY by its NT and NTS headers. The
  // accepted notice of the other family has no LOCATION at all, while a search reply without one
  // is refused.
  struct {
    const char* pszLabel;
    const char* pszMessage;
    bool bOk;
    const char* pszErr;
  } cases[] = {
      {"search reply", "HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.1:5000/d.xml\r\n\r\n", true, ""},
      {"reply without location", "HTTP/1.1 200 OK\r\nST: x\r\n\r\n", false,
       "empty location header"},
      {"alive of version 2",
       "NOTIFY * HTTP/1.1\r\nNT: urn:schemas-upnp-org:service:WANIPConnection:2\r\n"
       "NTS: ssdp:alive\r\nLOCATION: http://10.0.0.1/d.xml\r\n\r\n",
       true, ""},
      {"alive of the other family",
       "notify * HTTP/1.1\r\nNT: URN:DSLFORUM-ORG:SERVICE:WANIPConnection:1\r\nNTS: ssdp:alive\r\n\r\n",
       true, ""},
      {"departure",
       "NOTIFY * HTTP/1.1\r\nNT: urn:schemas-upnp-org:service:WANIPConnection:1\r\n"
       "NTS: ssdp:byebye\r\n\r\n",
       false, "nts not ssdp:alive: ssdp:byebye"},
      {"other service",
       "NOTIFY * HTTP/1.1\r\nNT: urn:schemas-upnp-org:service:Printer:1\r\nNTS: ssdp:alive\r\n\r\n",
       false, "scheme mismatch: urn:schemas-upnp-org:service:Printer:1"},
  };
  for (const auto& c : cases) {
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(c.bOk, PreProcessSSDPMessage(c.pszMessage, kA, kB, err, sErr)) << c.pszLabel;
    // The error text is compared for refused messages only; in accepted rows the empty string is
    // just a filler.
    if (!c.bOk) {
      EXPECT_EQ(c.pszErr, S(sErr)) << c.pszLabel;
    }
  }
}

// Fills the three fields the request URL depends on. The service type is always valid here, so in
// the table below only the base and the control URL decide the outcome.
TavUpnpService Service(const char* pszBase, const char* pszControl) {
  TavUpnpService s;
  s.UrlBase = pszBase;
  s.ControlURL = pszControl;
  s.ServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
  return s;
}

TEST(UpnpControl, RequestUrls) {
  struct {
    const char* pszLabel;
    const char* pszBase;
    const char* pszControl;
    const char* pszUrl;  // null: refused
    const char* pszErr;
  } cases[] = {
      {"one slash joins", "http://10.0.0.1:5000/", "/ctl/IPConn", "http://10.0.0.1:5000/ctl/IPConn", ""},
      {"no slash in base", "http://10.0.0.1:5000", "/ctl/IPConn", "http://10.0.0.1:5000/ctl/IPConn", ""},
      {"absolute, doubled slash", "http://10.0.0.1:5000/", "http://10.0.0.1:5000//ctl",
       "http://10.0.0.1:5000/ctl", ""},
      {"absolute, upper case", "http://10.0.0.1/", "HTTP://10.0.0.1:6000/ctl",
       "HTTP://10.0.0.1:6000/ctl", ""},
      {"absolute on another host", "http://10.0.0.1:5000/", "http://127.0.0.1:8080/admin", nullptr,
       "UPnP control URL on another host than the description's: http://127.0.0.1:8080/admin"},
      {"base of another scheme", "file:///etc/", "passwd", nullptr,
       "UPnP control URL is not http: file:///etcpasswd"},
      {"empty base", "", "/c", nullptr, "empty URL base"},
      {"empty control", "http://10.0.0.1/", "", nullptr, "empty control URL"},
  };
  for (const auto& c : cases) {
    TavTermErr err;
    CStr sUrl, sErr;
    bool bOk = TavUpnpRequestUrl(Service(c.pszBase, c.pszControl), sUrl, err, sErr);
    // A null expected URL stands for a refusal, so one field gives both the expected result and
    // the expected text.
    EXPECT_EQ(c.pszUrl != nullptr, bOk) << c.pszLabel << ": " << S(sErr);
    if (c.pszUrl) {
      EXPECT_EQ(c.pszUrl, S(sUrl)) << c.pszLabel;
    } else {
      EXPECT_EQ(c.pszErr, S(sErr)) << c.pszLabel;
    }
  }
  // The helper always sets a service type, so this case has to empty it by hand and stands outside
  // the table.
  TavUpnpService s = Service("http://10.0.0.1/", "/c");
  s.ServiceType.Empty();
  TavTermErr err;
  CStr sUrl, sErr;
  EXPECT_FALSE(TavUpnpRequestUrl(s, sUrl, err, sErr));
  EXPECT_EQ("empty service type", S(sErr));
}

TEST(UpnpControl, EnvelopeOrderAndEscaping) {
  // The arguments go in with NewRemoteHost first, which is not the order expected in the body. The
  // output order follows from the map and not from these assignments.
  TavUpnpParams args;
  args[CStr("NewRemoteHost")] = "";
  args[CStr("NewExternalPort")] = "12345";
  args[CStr("NewInternalPort")] = "12345";
  args[CStr("NewProtocol")] = "TCP";
  args[CStr("NewInternalClient")] = "10.0.0.2";
  args[CStr("NewLeaseDuration")] = "0";
  args[CStr("NewEnabled")] = "1";
  // Holds all five characters that XML escapes, so a single value covers each replacement.
  args[CStr("NewPortMappingDescription")] = "a<b>&\"c'";
  std::string sBody = S(TavUpnpSoapBody("urn:x:1", "AddPortMapping", args));
  EXPECT_EQ(0u, sBody.find("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\""
                           "http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\""
                           "http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body>"
                           "<u:AddPortMapping xmlns:u=\"urn:x:1\">"));
  // The exact order in which the elements must appear. A change to the map's hashing or size that
  // altered its iteration would show up here.
  const char* const kOrder[] = {"NewInternalPort", "NewPortMappingDescription", "NewLeaseDuration",
                                "NewInternalClient", "NewEnabled", "NewRemoteHost",
                                "NewExternalPort", "NewProtocol"};
  // Zero works as a start because the XML declaration and envelope come before any argument, so
  // the first tag is found beyond it.
  size_t nAt = 0;
  for (const char* psz : kOrder) {
    // The angle brackets make the search hit the opening tag; a closing tag has a slash after the
    // bracket.
    size_t n = sBody.find(std::string("<") + psz + ">");
    ASSERT_NE(std::string::npos, n) << psz;
    EXPECT_GT(n, nAt) << psz << " out of order in " << sBody;
    nAt = n;
  }
  EXPECT_NE(std::string::npos, sBody.find("<NewPortMappingDescription>a&lt;b&gt;&amp;&quot;c&apos;"
                                          "</NewPortMappingDescription>\n"));
  // The first occurrence of the closing tags must lie exactly their own length before the end, so
  // they occur once and nothing follows them.
  EXPECT_EQ(sBody.size() - strlen("</u:AddPortMapping></s:Body></s:Envelope>"),
            sBody.find("</u:AddPortMapping></s:Body></s:Envelope>"));
}

TEST(UpnpControl, ResponsesAndMappings) {
  // The parser flattens the reply into name and value pairs, and the nesting of the elements is
  // not kept.
  TavUpnpResponseParser fault;
  CStr sErr;
  ASSERT_TRUE(fault.Parse(
      "<s:Envelope xmlns:s='http://schemas.xmlsoap.org/soap/envelope/'><s:Body><s:Fault>"
      "<faultcode>s:Client</faultcode><detail><UPnPError xmlns='urn:schemas-upnp-org:control-1-0'>"
      "<errorCode>718</errorCode><errorDescription>ConflictInMappingEntry</errorDescription>"
      "</UPnPError></detail></s:Fault></s:Body></s:Envelope>",
      sErr, true));
  CStr s;
  // Names are stored in lower case, so lookups must use that form. The Fault element has no text
  // of its own and is recorded as "1", which lets a caller tell a fault from a normal answer.
  EXPECT_TRUE(fault.m_params.Lookup(CStr("fault"), s));
  EXPECT_EQ("1", S(s));
  EXPECT_TRUE(fault.m_params.Lookup(CStr("errorcode"), s));
  EXPECT_EQ("718", S(s));
  EXPECT_FALSE(fault.m_params.Lookup(CStr("faultcode"), s)) << "other texts are not kept";

  struct {
    const char* pszLabel;
    // Keys are in lower case, as the response parser stores them.
    std::vector<std::pair<const char*, const char*>> values;
    int nExt, nInt;
    const char* pszClient;
    bool bEnabled;
  } cases[] = {
      {"plain", {{"newexternalport", "8080"}, {"newinternalport", "80"}, {"newinternalclient", "10.0.0.2"},
                 {"newenabled", "1"}, {"newprotocol", "TCP"}}, 8080, 80, "10.0.0.2", true},
      {"cut to 16 bits", {{"newexternalport", "65537"}, {"newenabled", "0"}}, 1, 0, "", false},
      {"client from the tag", {{"newportmappingdescription", "quorvanex 12345-10.0.0.9:12345"}},
       0, 0, "10.0.0.9", false},
      {"tag without a colon", {{"newportmappingdescription", "QuorvaneX 12345-10.0.0.9"}}, 0, 0, "",
       false},
      {"another description", {{"newportmappingdescription", "other 1-10.0.0.9:1"}}, 0, 0, "", false},
  };
  for (const auto& c : cases) {
    TavUpnpParams params;
    for (const auto& v : c.values) params[CStr(v.first)] = v.second;
    // A new mapping for each row, so that values missing from the parameters show up as 0, empty
    // or false and not as leftovers from the row before.
    TavUpnpPortMapping m;
    m.MakeFromParams(params);
    EXPECT_EQ(c.nExt, m.m_nExternalPort) << c.pszLabel;
    EXPECT_EQ(c.nInt, m.m_nInternalPort) << c.pszLabel;
    EXPECT_EQ(c.pszClient, S(m.m_sInternalClient)) << c.pszLabel;
    EXPECT_EQ(c.bEnabled, m.m_bEnabled) << c.pszLabel;
  }
}

}  // namespace
