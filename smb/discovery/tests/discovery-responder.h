// discovery-responder.h: the devices of the discovery tests, answering in
// a network namespace of their own ("resp"), joined to the test's
// namespace (testsupport/netns-test-util.h) by the veth pair lan0
// (10.88.0.1/24, the test's side) and lan1 (the devices' side):
//
//   10.88.0.2  a UPnP media server: SSDP answers on 1900, its description
//              over HTTP on 8080 (the SSDP location can be set to any URL)
//   10.88.0.3  an mDNS host: _smb._tcp PTR and device-info TXT answers,
//              the reverse PTR "mdnsbox.local", and an A record of its own
//              address for any name asked (as any host could send)
//   10.88.0.4  a WS-Discovery printer: ProbeMatches on 3702, its metadata
//              over HTTP on 8080
//   10.88.0.5  a NetBIOS host: answers every name query with its address,
//              and sends a name service datagram to the subnet now and then
//   10.88.0.6  an LLMNR host: an A record of its own address for any name
//
// A small Python program (Debian's python3, no modules beyond its own)
// plays them all; it prints "ready" when every socket is open.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testsupport/netns-test-util.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

class CDiscoveryResponder {
 public:
  // The links and addresses; inside the test's namespace only. False where
  // the system lets the namespace make no veth links or named namespaces
  // (an unprivileged user's namespace, a container): the tests skip there.
  static bool SetUpLinks() {
    return 0 == RunShell(
                    "ip link set lo up && ip link set lo multicast on && "
                    // /run of this mount namespace alone, where "ip netns"
                    // keeps the names of the namespaces it makes.
                    "mount -t tmpfs zemo-run /run && "
                    "ip netns add resp && ip link add lan0 type veth peer name lan1 && "
                    "ip link set lan1 netns resp && ip addr add 10.88.0.1/24 dev lan0 && "
                    "ip link set lan0 up && ip route add 224.0.0.0/4 dev lan0 && "
                    "ip netns exec resp sh -c 'ip link set lo up && "
                    "for a in 2 3 4 5 6; do ip addr add 10.88.0.$a/24 dev lan1; done && "
                    "ip link set lan1 up && ip route add 224.0.0.0/4 dev lan1'");
  }
  // `sLocation` replaces the SSDP location of the media server.
  bool Start(const std::string& sLocation = "http://10.88.0.2:8080/desc.xml") {
    m_dir.Write("responder.py", kScript);
    return m_peer.StartPiped({"/usr/sbin/ip", "netns", "exec", "resp", "/usr/bin/python3",
                              m_dir.File("responder.py"), sLocation}) &&
           m_peer.WaitFor("ready");
  }
  std::string Output() const { return m_peer.Output(); }
  ~CDiscoveryResponder() { m_peer.Stop(); }

 private:
  CTempDir m_dir;
  CPeerProcess m_peer;

  static constexpr const char* kScript = R"PY(
import select, socket, struct, sys, threading, time
from http.server import BaseHTTPRequestHandler, HTTPServer

LOCATION = sys.argv[1]

def udp(addr, port, group=None, iface=None, bcast=False):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    if bcast:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind((addr, port))
    if group:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton(group) + socket.inet_aton(iface))
    return s

def qname(data, at):
    labels = []
    while data[at] != 0:
        n = data[at]
        labels.append(data[at + 1:at + 1 + n].decode())
        at += n + 1
    return ".".join(labels), at + 1

def name(text):
    out = b""
    for part in text.split("."):
        out += bytes([len(part)]) + part.encode()
    return out + b"\0"

def rr(owner, rtype, rdata):
    return name(owner) + struct.pack(">HHIH", rtype, 1, 120, len(rdata)) + rdata

def dns_answer(query, answers):
    qid = query[:2]
    qd_end = 12
    _, qd_end = qname(query, 12)
    question = query[12:qd_end + 4]
    return (qid + struct.pack(">HHHHH", 0x8400, 1, len(answers), 0, 0) + question +
            b"".join(answers))

def handle_mdns(sock, reply_sock, data, peer):
    qn, at = qname(data, 12)
    qtype = struct.unpack(">H", data[at:at + 2])[0]
    answers = []
    if qtype == 12 and qn == "_smb._tcp.local":
        answers.append(rr("_smb._tcp.local", 12, name("MdnsBox._smb._tcp.local")))
        txt = b"\x0emodel=TestBox1\x0aosxvers=21"
        answers.append(rr("MdnsBox._device-info._tcp.local", 16, txt))
    elif qtype == 12 and qn == "3.0.88.10.in-addr.arpa":
        answers.append(rr(qn, 12, name("mdnsbox.local")))
    elif qtype == 1:
        answers.append(rr(qn, 1, socket.inet_aton("10.88.0.3")))
    if answers:
        reply_sock.sendto(dns_answer(data, answers), peer)

def handle_llmnr(sock, reply_sock, data, peer):
    qn, at = qname(data, 12)
    if struct.unpack(">H", data[at:at + 2])[0] == 1:
        reply_sock.sendto(dns_answer(data, [rr(qn, 1, socket.inet_aton("10.88.0.6"))]), peer)

def handle_ssdp(sock, reply_sock, data, peer):
    if data.startswith(b"M-SEARCH"):
        reply = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: upnp:rootdevice\r\n"
                 "USN: uuid:1234::upnp:rootdevice\r\nSERVER: Linux/6 UPnP/1.0 test/1\r\n"
                 "LOCATION: " + LOCATION + "\r\n\r\n")
        reply_sock.sendto(reply.encode(), peer)

PROBE_MATCHES = """<?xml version="1.0" encoding="utf-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:wsdisco="http://schemas.xmlsoap.org/ws/2005/04/discovery"><SOAP-ENV:Header><wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action></SOAP-ENV:Header><SOAP-ENV:Body><wsdisco:ProbeMatches><wsdisco:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:printer-1</wsa:Address></wsa:EndpointReference><wsdisco:Types>wsdp:Device print:PrintDeviceType</wsdisco:Types><wsdisco:XAddrs>http://10.88.0.4:8080/wsd</wsdisco:XAddrs></wsdisco:ProbeMatch></wsdisco:ProbeMatches></SOAP-ENV:Body></SOAP-ENV:Envelope>"""

def handle_wsd(sock, reply_sock, data, peer):
    if b"Probe" in data:
        reply_sock.sendto(PROBE_MATCHES.encode(), peer)

def handle_nbns(sock, reply_sock, data, peer):
    if len(data) < 50 or data[2] & 0x80:
        return
    qn = data[12:46]
    answer = (data[:2] + b"\x85\x00" + struct.pack(">HHHH", 0, 1, 0, 0) + qn +
              struct.pack(">HHIH", 0x20, 1, 300, 6) + b"\x00\x00" + socket.inet_aton("10.88.0.5"))
    reply_sock.sendto(answer, peer)

DESC = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>
<friendlyName>Living Room: Media</friendlyName><manufacturer>Test</manufacturer>
<modelDescription>Media Box</modelDescription><modelName>MB1</modelName><modelNumber>7</modelNumber>
<UDN>uuid:1234</UDN></device></root>"""

METADATA = """<?xml version="1.0" encoding="utf-8"?>
<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://www.w3.org/2003/05/soap-envelope" xmlns:wsx="http://schemas.xmlsoap.org/ws/2004/09/mex" xmlns:wsdp="http://schemas.xmlsoap.org/ws/2006/02/devprof"><SOAP-ENV:Body><wsx:Metadata><wsx:MetadataSection Dialect="http://schemas.xmlsoap.org/ws/2006/02/devprof/ThisModel"><wsdp:ThisModel><wsdp:ModelName>MFP 4</wsdp:ModelName></wsdp:ThisModel></wsx:MetadataSection><wsx:MetadataSection Dialect="http://schemas.xmlsoap.org/ws/2006/02/devprof/ThisDevice"><wsdp:ThisDevice><wsdp:FriendlyName>Office</wsdp:FriendlyName></wsdp:ThisDevice></wsx:MetadataSection></wsx:Metadata></SOAP-ENV:Body></SOAP-ENV:Envelope>"""

class Handler(BaseHTTPRequestHandler):
    def answer(self, body, ctype):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.answer(DESC.encode(), "text/xml")
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(n)
        self.answer(METADATA.encode(), "application/soap+xml")
    def log_message(self, *args):
        pass

for addr in ("10.88.0.2", "10.88.0.4"):
    server = HTTPServer((addr, 8080), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()

handlers = {}
def listen(sock, reply_sock, fn):
    handlers[sock.fileno()] = (sock, reply_sock, fn)

mdns_uni = udp("10.88.0.3", 5353)
listen(udp("224.0.0.251", 5353, "224.0.0.251", "10.88.0.3"), mdns_uni, handle_mdns)
listen(mdns_uni, mdns_uni, handle_mdns)
llmnr_uni = udp("10.88.0.6", 5355)
listen(udp("224.0.0.252", 5355, "224.0.0.252", "10.88.0.6"), llmnr_uni, handle_llmnr)
ssdp_uni = udp("10.88.0.2", 1900)
listen(udp("239.255.255.250", 1900, "239.255.255.250", "10.88.0.2"), ssdp_uni, handle_ssdp)
wsd_uni = udp("10.88.0.4", 3702)
listen(udp("239.255.255.250", 3702, "239.255.255.250", "10.88.0.4"), wsd_uni, handle_wsd)
nbns_uni = udp("10.88.0.5", 137, bcast=True)
listen(udp("10.88.0.255", 137, bcast=True), nbns_uni, handle_nbns)
listen(nbns_uni, nbns_uni, handle_nbns)

print("ready", flush=True)
last = 0
while True:
    ready, _, _ = select.select(list(handlers), [], [], 0.5)
    for fd in ready:
        sock, reply_sock, fn = handlers[fd]
        data, peer = sock.recvfrom(65536)
        try:
            fn(sock, reply_sock, data, peer)
        except Exception as e:
            print("error", e, flush=True)
    if time.time() - last > 1:
        last = time.time()
        nbns_uni.sendto(b"\x00\x01\x01\x10\x00\x00\x00\x00\x00\x00\x00\x00", ("10.88.0.255", 137))
)PY";
};

}  // namespace zemo::test
