// Tests of discovery and gateway control against miniupnpd (over
// nftables) in a network namespace of the test's own, with veth links
// "lan0" and "wan0" (the interface list passes over veth* names). The WAN
// link has an address of the test's own network, never a public one; this
// miniupnpd refuses port forwarding on a private WAN address and has no
// setting to allow it, so the mapping actions are tested for that refusal
// (no rule reaches the nftables ruleset). A forger on the LAN whose reply
// names 127.0.0.1 or another host is refused, and one whose description
// points its URLs at 127.0.0.1 gets no request there.
//
// The discovery's clock is injected and advances a few seconds a pass, so
// that its 10- and 30-second ends come after a few one-second reads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "portable/http/tav-http-conn.h"
#include "testsupport/netns-test-util.h"
#include "portable/net/upnp/tav-upnp.h"
#include "portable/net/upnp/tests/upnp-test-util.h"
#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-time.h"
#include "testsupport/miniupnpd-gateway.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::RunShell;
using zemo::test::S;

// Each reading of the clock moves it on by g_nStep seconds: 5 ends a
// successful discovery after two passes, 10 a fruitless one after three.
std::atomic<int64_t> g_nNow{1700000000};
std::atomic<int> g_nStep{5};
int64_t SteppingClock() { return g_nNow += g_nStep; }

// The gateway on a private WAN address: it refuses every mapping.
void SetUpLinks() { zemo::test::CMiniupnpdGateway::SetUpLinks("10.99.0.2/24"); }
using CGateway = zemo::test::CMiniupnpdGateway;
std::string Ruleset() { return CGateway::Ruleset(); }

TEST(UpnpGateway, DiscoveryDescriptionAndTheRefusedMapping) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  if (!zemo::test::HaveProgram("/usr/sbin/miniupnpd") || !zemo::test::HaveProgram("/usr/sbin/nft"))
    GTEST_SKIP() << "miniupnpd-nftables and nftables are not installed";
  ASSERT_NO_FATAL_FAILURE(SetUpLinks());
  CGateway gateway;
  ASSERT_TRUE(gateway.Start()) << gateway.Output();
  TavSetCurrentTimeSource(&SteppingClock);

  zemo::test::CUpnpLog log;
  TavHttpConnection conn;
  TavUpnpServiceList services;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavUpnpDiscoverWICServices("10.66.0.1", "10.66.0.1", services, conn, &log, err, sErr))
      << S(sErr) << "\n" << log.All();
  ASSERT_EQ(1u, services.GetCount()) << log.All();
  const TavUpnpService& s = services.GetHead();
  EXPECT_EQ("urn:schemas-upnp-org:service:WANIPConnection:2", S(s.ServiceType));
  EXPECT_EQ("/ctl/IPConn", S(s.ControlURL));
  EXPECT_EQ(0u, S(s.UrlBase).find("http://10.66.0.1:")) << S(s.UrlBase);

  // A private WAN address is no external address: the gateway answers
  // 0.0.0.0.
  CStr sAddr;
  EXPECT_FALSE(TavUpnpGetExternalIPAddress(s, sAddr, conn, &log, err, sErr));
  EXPECT_EQ("Null IP addr", S(sErr));

  TavUpnpPortMapping m;
  m.m_nExternalPort = 12345;
  m.m_nInternalPort = 12345;
  m.m_sProtocol = "TCP";
  m.m_sInternalClient = "10.66.0.1";
  m.m_sLeaseDuration = "0";
  m.m_bEnabled = true;
  m.m_sDescription = "QuorvaneX 12345-10.66.0.1:12345";
  EXPECT_FALSE(TavUpnpAddPortMapping(s, m, conn, &log, err, sErr));
  EXPECT_EQ(0u, S(sErr).find("UPnP error: errorCode=")) << S(sErr);
  EXPECT_EQ(std::string::npos, Ruleset().find("12345")) << Ruleset();

  TavUpnpPortMappingList list;
  EXPECT_TRUE(TavUpnpListPortMappings(s, list, conn, &log, err, sErr)) << S(sErr);
  EXPECT_EQ(0u, list.GetCount());
  EXPECT_EQ(0u, S(sErr).find("UPnP error: errorCode=713")) << S(sErr);

  TavUpnpPortMapping got;
  EXPECT_FALSE(TavUpnpGetSpecificPortMappingEntry(s, "", 12345, "TCP", got, conn, &log, err, sErr));
  EXPECT_EQ(0u, S(sErr).find("UPnP error: errorCode=714")) << S(sErr);
  // miniupnpd answers the removal of a mapping it does not hold with success.
  EXPECT_TRUE(TavUpnpDeletePortMapping(s, 12345, "TCP", conn, &log, err, sErr)) << S(sErr);
  EXPECT_EQ(std::string::npos, Ruleset().find("12345"));

  // With the switch set the same discovery fails, keeping what it found.
  g_bDisableUPNP = 1;
  services.RemoveAll();
  EXPECT_FALSE(TavUpnpDiscoverWICServices("10.66.0.1", "", services, conn, &log, err, sErr));
  EXPECT_EQ("UPNP is disabled", S(sErr));
  EXPECT_EQ(1u, services.GetCount());
  g_bDisableUPNP = 0;

  // Replies from another address than the gateway's are dropped unread.
  g_nStep = 10;
  services.RemoveAll();
  EXPECT_FALSE(TavUpnpDiscoverWICServices("10.66.0.1", "10.66.0.254", services, conn, &log, err,
                                          sErr));
  EXPECT_EQ("Cannot find any UPNP Internet devices", S(sErr));
  EXPECT_GE(log.Count("SSDP DISCARD ACT: from=10.66.0.1 not gateway"), 1);
  TavSetCurrentTimeSource(nullptr);
}

// A forger on the LAN answers every search with locations on this
// machine's loopback, on another host and by name, and with one on its
// own address whose description points its URLBase and control URL at a
// service on 127.0.0.1. That service counts what reaches it.
const char kForger[] = R"(import http.server, socket, sys, threading
hits = open(sys.argv[1], 'w')
class Victim(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        hits.write('GET ' + self.path + '\n'); hits.flush()
        self.send_response(200); self.end_headers()
    do_POST = do_GET
victim = http.server.HTTPServer(('127.0.0.1', 0), Victim)
vport = victim.server_address[1]
DESC = ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">'
        '<URLBase>http://127.0.0.1:%d/</URLBase><device>'
        '<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>'
        '<friendlyName>Forged</friendlyName><serviceList><service>'
        '<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>'
        '<controlURL>http://127.0.0.1:%d/ctl</controlURL></service></serviceList>'
        '</device></root>' % (vport, vport)).encode()
PPP = (b'<root><device><friendlyName>PPP only</friendlyName><serviceList><service>'
       b'<serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>'
       b'<controlURL>/ppp</controlURL></service></serviceList></device></root>')
class Desc(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        body = PPP if self.path == '/ppp.xml' else DESC
        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers()
        self.wfile.write(body)
desc = http.server.HTTPServer(('10.66.0.1', 0), Desc)
for server in (victim, desc):
    threading.Thread(target=server.serve_forever, daemon=True).start()
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('0.0.0.0', 1900))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton('239.255.255.250') + socket.inet_aton('10.66.0.1'))
open(sys.argv[2], 'w').write(str(vport))
while True:
    data, peer = s.recvfrom(4000)
    if not data.startswith(b'M-SEARCH'): continue
    for loc in ('http://127.0.0.1:%d/rootDesc.xml' % vport,
                'http://10.66.0.7:%d/rootDesc.xml' % vport,
                'http://localhost:%d/rootDesc.xml' % vport,
                'http://10.66.0.1:%d/rootDesc.xml' % desc.server_address[1],
                'http://10.66.0.1:%d/ppp.xml' % desc.server_address[1],
                'http://10.66.0.1:%d/ppp.xml' % desc.server_address[1]):
        s.sendto(('HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n'
                  'LOCATION: %s\r\nSERVER: forger\r\n\r\n' % loc).encode(), peer)
)";

TEST(UpnpGateway, ForgedLocationsAndUrlsAreNotFetched) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  ASSERT_NO_FATAL_FAILURE(SetUpLinks());
  zemo::test::CTempDir dir;
  dir.Write("forger.py", kForger);
  zemo::test::CPeerProcess forger;
  int nPort = 0;
  ASSERT_TRUE(forger.Start({"/usr/bin/python3", dir.File("forger.py"), dir.File("hits"),
                            dir.File("port")},
                           nPort, dir.File("port")));
  g_nStep = 5;
  TavSetCurrentTimeSource(&SteppingClock);
  zemo::test::CUpnpLog log;
  TavHttpConnection conn;
  TavUpnpServiceList services;
  TavTermErr err;
  CStr sErr;
  bool bFound = TavUpnpDiscoverWICServices("10.66.0.1", "", services, conn, &log, err, sErr);
  TavSetCurrentTimeSource(nullptr);
  ASSERT_TRUE(bFound) << S(sErr) << "\n" << log.All();
  EXPECT_GE(log.Count("SSDP location refused: http://127.0.0.1:"), 1) << log.All();
  EXPECT_GE(log.Count("is not the sender 10.66.0.1"), 2) << log.All();
  EXPECT_EQ(1, log.Count("UPNP URLBase http://127.0.0.1:")) << log.All();
  EXPECT_GE(log.Count("Device with URL already listed and ignored: http://10.66.0.1:"), 1)
      << log.All();
  ASSERT_EQ(2u, services.GetCount()) << log.All();
  const TavUpnpService& s = services.GetHead();
  EXPECT_EQ(0u, S(s.UrlBase).find("http://10.66.0.1:")) << "the location's base, not the forged one";
  // A device with a WANPPPConnection alone gets the default service.
  const TavUpnpService& d = services.GetTail();
  EXPECT_EQ("http://10.66.0.1:1900", S(d.UrlBase));
  EXPECT_EQ("/ipc", S(d.ControlURL));
  EXPECT_EQ("forger", S(d.DeviceName));
  EXPECT_EQ("urn:schemas-upnp-org:service:WANIPConnection:1", S(d.ServiceType));

  CStr sAddr;
  EXPECT_FALSE(TavUpnpGetExternalIPAddress(s, sAddr, conn, &log, err, sErr));
  EXPECT_EQ(0u, S(sErr).find("UPnP control URL on another host than the description's: "))
      << S(sErr);
  EXPECT_EQ("", dir.Read("hits")) << "a forged location or URL was fetched";
}

}  // namespace
