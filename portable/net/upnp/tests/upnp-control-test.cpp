// Tests of the SOAP exchange against a Python stand-in of a gateway on
// loopback: faults, a failed exchange with a body that is no Fault, the
// end of a listing, and a gateway that is not there.
#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-http-conn.h"
#include "portable/net/upnp/tav-upnp.h"
#include "portable/net/upnp/tests/upnp-test-util.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::S;

// POST /<mode>/ctl: "ok" answers every action, "fault" faults it with 718,
// "nofault" answers 500 with a body that holds no Fault, "list" has two
// mappings and faults index 2 with 713, "listbreak" answers index 1 with a
// 500 without a Fault.
const char kStub[] = R"(import http.server, re, sys
OK = '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>%s</s:Body></s:Envelope>'
def fault(code):
    return OK % ('<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>'
                 '<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>%d</errorCode>'
                 '<errorDescription>Refused %d</errorDescription></UPnPError></detail></s:Fault>' % (code, code))
def entry(i):
    return OK % ('<u:GetGenericPortMappingEntryResponse xmlns:u="urn:x"><NewRemoteHost></NewRemoteHost>'
                 '<NewExternalPort>%d</NewExternalPort><NewProtocol>TCP</NewProtocol><NewInternalPort>%d</NewInternalPort>'
                 '<NewInternalClient>10.0.0.%d</NewInternalClient><NewEnabled>1</NewEnabled>'
                 '<NewPortMappingDescription>m%d</NewPortMappingDescription><NewLeaseDuration>0</NewLeaseDuration>'
                 '</u:GetGenericPortMappingEntryResponse>' % (4000 + i, 5000 + i, i, i))
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length'])).decode()
        mode = self.path.split('/')[1]
        m = re.search(r'<NewPortMappingIndex>(\d+)<', body)
        i = int(m.group(1)) if m else -1
        status, text = 200, OK % '<u:R xmlns:u="urn:x"><NewExternalIPAddress>203.0.113.9</NewExternalIPAddress></u:R>'
        if mode == 'fault': status, text = 500, fault(718)
        if mode == 'nofault': status, text = 500, OK % '<u:R xmlns:u="urn:x"/>'
        if mode == 'list': status, text = (200, entry(i)) if i < 2 else (500, fault(713))
        if mode == 'listbreak': status, text = (200, entry(i)) if i < 1 else (500, OK % '')
        data = text.encode()
        self.send_response(status)
        self.send_header('Content-Type', 'text/xml')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
s = http.server.HTTPServer(('127.0.0.1', 0), H)
open(sys.argv[1], 'w').write(str(s.server_address[1]))
s.serve_forever()
)";

// Runs the UPnP control calls over real HTTP against a Python server that is started afresh for
// each test. SetUp writes and starts the script and obtains its port. Service then builds a record
// whose control path names the answer wanted, so a test picks success, a fault or a broken reply
// by the mode string alone. Calls within a test share one connection and one error text, so each
// also shows that an earlier failure does not spoil the next exchange.
class UpnpControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script has to be on disk before the interpreter is started on it.
    m_dir.Write("stub.py", kStub);
    // The stub binds port 0, lets the system choose a free port and writes the number to the file
    // given as its argument. The same path goes to Start, which is how m_nPort gets its value. A
    // fatal failure here keeps the test body from running.
    ASSERT_TRUE(m_stub.Start({"/usr/bin/python3", m_dir.File("stub.py"), m_dir.File("port")},
                             m_nPort, m_dir.File("port")));
  }
  TavUpnpService Service(const char* pszMode) {
    TavUpnpService s;
    s.ServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
    s.UrlBase.Format("http://127.0.0.1:%d/", m_nPort);
    s.ControlURL.Format("/%s/ctl", pszMode);
    return s;
  }
  // Members are destroyed in reverse order, so the directory outlives the process that was started
  // from it.
  zemo::test::CTempDir m_dir;
  zemo::test::CPeerProcess m_stub;
  int m_nPort = 0;
  TavHttpConnection m_conn;
};

TEST_F(UpnpControlTest, AnswersFaultsAndFailedExchanges) {
  TavTermErr err;
  CStr sErr, sAddr;
  ASSERT_TRUE(TavUpnpGetExternalIPAddress(Service("ok"), sAddr, m_conn, nullptr, err, sErr))
      << S(sErr);
  EXPECT_EQ("203.0.113.9", S(sAddr));

  // One mapping serves all the add calls: the stub looks only for an index in the body, so these
  // values do not affect its answer.
  TavUpnpPortMapping m;
  m.m_nExternalPort = 12345;
  m.m_nInternalPort = 12345;
  m.m_sProtocol = "TCP";
  m.m_sInternalClient = "10.0.0.2";
  EXPECT_FALSE(TavUpnpAddPortMapping(Service("fault"), m, m_conn, nullptr, err, sErr));
  // Both numbers come from the fault body, which carries the code in its errorCode and again in
  // its description.
  EXPECT_EQ("UPnP error: errorCode=718 errorDescription='Refused 718'", S(sErr));

  // A failed exchange stays a failure though its body is well formed.
  err = TavTErr_None;
  // The error was cleared just before, so the code checked next can only come from this call. The
  // reply is a valid envelope, and only its HTTP status 500 marks the failure.
  EXPECT_FALSE(TavUpnpAddPortMapping(Service("nofault"), m, m_conn, nullptr, err, sErr));
  EXPECT_NE(TavTErr_None, err.m_eErr) << S(sErr);
  EXPECT_EQ(std::string::npos, S(sErr).find("UPnP error")) << S(sErr);
  EXPECT_TRUE(TavUpnpAddPortMapping(Service("ok"), m, m_conn, nullptr, err, sErr)) << S(sErr);
}

TEST_F(UpnpControlTest, ListingEndsOnlyOnAFault) {
  TavTermErr err;
  CStr sErr;
  TavUpnpPortMappingList list;
  // Indexes 0 and 1 return mappings and index 2 faults with 713, which ends the listing as a
  // success.
  ASSERT_TRUE(TavUpnpListPortMappings(Service("list"), list, m_conn, nullptr, err, sErr))
      << S(sErr);
  ASSERT_EQ(2u, list.GetCount());
  // The tail is index 1, hence 4000 + 1, 5000 + 1 and client 10.0.0.1.
  EXPECT_EQ(4001, list.GetTail().m_nExternalPort);
  EXPECT_EQ(5001, list.GetTail().m_nInternalPort);
  EXPECT_EQ("10.0.0.1", S(list.GetTail().m_sInternalClient));
  EXPECT_TRUE(list.GetTail().m_bEnabled);

  list.RemoveAll();
  // Index 0 is answered normally; index 1 gets status 500 with an empty Body, so there is no fault
  // to mark the end.
  EXPECT_FALSE(TavUpnpListPortMappings(Service("listbreak"), list, m_conn, nullptr, err, sErr))
      << "a broken answer is no end of the list";
  // The mapping read before the break stays in the list although the call fails.
  EXPECT_EQ(1u, list.GetCount());

  list.RemoveAll();
  // m_nPort keeps its number, so the next request goes to a port where the stub no longer listens.
  m_stub.Stop();
  EXPECT_FALSE(TavUpnpListPortMappings(Service("list"), list, m_conn, nullptr, err, sErr))
      << "a gateway that is not there lists nothing successfully";
  EXPECT_EQ(TavTErr_Network, err.m_eErr) << S(sErr);
}

}  // namespace
