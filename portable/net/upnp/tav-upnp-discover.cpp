// tav-upnp-discover.cpp: SSDP discovery of the gateway's WANIPConnection
// services.
//
// Two M-SEARCH requests go out from an active socket bound to the local
// address; replies arrive there, and alive notices on a passive socket on
// the SSDP port. The discovery works in passes: a batch of datagrams from
// each socket (each read waits at most a second), then the queue of
// accepted replies, each new location fetched and described once. It ends
// 10 seconds after the start when a device was described, else after 30.
//
// A datagram is anyone's on the LAN, and the fetch runs in a root daemon:
// a reply's location is fetched only when it names, as a literal, the
// address that sent the reply, and not a loopback address; redirects are
// not followed; a description's URLBase naming another host gives way to
// the location's own base. So no sender on the LAN can point the daemon's
// requests at another machine or at a service of this one.
#include <memory>

#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-udp-socket.h"
#include "portable/net/upnp/tav-upnp.h"
#include "portable/sys/tav-time.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr const char kGroup[] = "239.255.255.250";
constexpr int kSsdpPort = 1900;
constexpr const char kTypeA[] = "urn:schemas-upnp-org:service:WANIPConnection";
constexpr const char kTypeB[] = "urn:dslforum-org:service:WANIPConnection";

void Log(ICopyCallbacks* pCallbacks, int nLevel, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(nLevel, sText, nullptr);
}

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool StartsNoCase(const CStr& s, const char* psz) {
  int n = static_cast<int>(strlen(psz));
  return s.GetLength() >= n && s.Left(n).CompareNoCase(psz) == 0;
}

// One accepted datagram and the address it came from.
struct CPendingReply {
  using tav_relocatable = std::true_type;
  CStr sMessage;
  CStr sSender;
};

// "http://" + host + (":" + port unless none or the default) + "/".
CStr BaseOf(const UrlParts& url) {
  CStr sBase = "http://" + url.m_sServer;
  if (url.m_nPort != 0) sBase.AppendFormat(":%d", url.m_nPort);
  return sBase + "/";
}

// Reads up to 100 datagrams of one socket into the queue.
void ReadBatch(vUdpSocket& sock, const char* pszTag, const CStr& sGateway,
               TAV::CTavList<CPendingReply>& queue, ICopyCallbacks* pCallbacks) {
  for (int i = 0; i < 100; i++) {
    CStr sData, sFrom, sErr;
    int nPort = 0;
    TavTermErr err;
    if (!sock.RecvFrom(1, 32770, sData, sFrom, nPort, err, sErr)) return;
    CStr sLine;
    if (!sGateway.IsEmpty() && sFrom != sGateway) {
      sLine.Format("SSDP DISCARD %s: from=%s not gateway", pszTag, sFrom.GetRawString());
      Log(pCallbacks, 5, sLine);
      continue;
    }
    if (!PreProcessSSDPMessage(sData, kTypeA, kTypeB, err, sErr)) {
      sLine.Format("SSDP DISCARD %s: from=%s, err=%s", pszTag, sFrom.GetRawString(),
                   sErr.GetRawString());
      Log(pCallbacks, 5, sLine);
      continue;
    }
    queue.AddTail(CPendingReply{sData, sFrom});
  }
}

// The sockets and lists of one discovery.
struct CDiscovery {
  CDiscovery(const CStr& sGw, TavUpnpServiceList& list, TavHttpConnection& c, ICopyCallbacks* p)
      : sGateway(sGw), services(list), conn(c), pCallbacks(p) {}
  const CStr& sGateway;
  TavUpnpServiceList& services;
  TavHttpConnection& conn;
  ICopyCallbacks* pCallbacks;
  vUdpSocket active, passive;
  bool bPassive = false;
  TAV::CTavList<CPendingReply> queue;
  TAV::CTavList<TavUpnpDeviceStub> seen;
  int nDescribed = 0;

  bool Open(const CStr& sLocalAddr, TavTermErr& err, CStr& sErr);
  bool WorkQueue(TavTermErr& err, CStr& sErr);
  void Describe(const CStr& sLocation, const UrlParts& url, const CStr& sServer);
  bool StopAsked(TavTermErr& err, CStr& sErr) {
    return pCallbacks && pCallbacks->cbShouldStop(err, sErr);
  }
};

bool CDiscovery::Open(const CStr& sLocalAddr, TavTermErr& err, CStr& sErr) {
  if (!active.Create(pCallbacks, err, sErr)) return false;
  if (!active.Bind(sLocalAddr, 0, err, sErr)) {
    sErr = "cannot bind: " + sErr;
    return false;
  }
  TavTermErr errPassive;
  CStr sPassive;
  bPassive = passive.Create(pCallbacks, errPassive, sPassive) &&
             passive.Bind(sLocalAddr, kSsdpPort, errPassive, sPassive) &&
             passive.JoinMulticastGroup(kGroup, sLocalAddr, errPassive, sPassive);
  for (const char* pszPrefix : {"urn:schemas-upnp-org:device", "urn:dslforum-org:device"}) {
    CStr sSearch;
    sSearch.Format("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                   "ST:%s:InternetGatewayDevice:1\r\nMAN: \"ssdp:discover\"\r\nMX: 4\r\n\r\n",
                   pszPrefix);
    if (!active.SendTo(kGroup, kSsdpPort, sSearch, err, sErr)) {
      sErr = "cannot send m-search: " + sErr;
      return false;
    }
  }
  return true;
}

void CDiscovery::Describe(const CStr& sLocation, const UrlParts& url, const CStr& sServer) {
  TavHttpConnectoid target;
  target.m_sUrlA = sLocation;
  target.m_bUseProxy = false;
  target.SetTimeoutRetries(20, 1);
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  txn.m_bFollowRedirects = false;  // the sender's own address, nowhere else
  TavTermErr err;
  CStr sErr;
  if (!DoTavHttpConnTxnAndClose(txn, target, conn, pCallbacks, err, sErr)) {
    Log(pCallbacks, 0, "Cannot contact UPNP device at " + sLocation + ": " + sErr);
    return;
  }
  TavUpnpDeviceParser parser;
  CStr sParseErr;
  parser.Parse(txn.m_sRecvBodyStrA, sParseErr, true);
  std::unique_ptr<TavUpnpDevice> pRoot(parser.m_pRoot);
  if (!pRoot) {
    Log(pCallbacks, 0,
        "Cannot parse UPNP XML: " + sParseErr + ": " + txn.m_sRecvBodyStrA.Left(512));
    return;
  }
  UrlParts base;
  CStr sWhy;
  if (parser.m_sUrlBase.IsEmpty()) {
    pRoot->SetUrlBase(BaseOf(url));
  } else if (!TavUpnpUrlOfSender(parser.m_sUrlBase, url.m_sServer, false, base, sWhy)) {
    Log(pCallbacks, 1, "UPNP URLBase " + parser.m_sUrlBase + " refused (" + sWhy +
                           "), using the location's");
    pRoot->SetUrlBase(BaseOf(url));
  }
  Log(pCallbacks, 0, "Got UPNP Internet device of type " + pRoot->m_sDeviceType);
  bool bAdded = false;
  TavUpnpFindAddService(*pRoot, ":WANIPConnection:", services, bAdded);
  nDescribed++;
  if (bAdded) return;
  TavUpnpService service;
  service.DeviceName = sServer;
  service.ServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";
  service.ServiceID = "urn:upnp-org:serviceId:WANIPConnection";
  service.ControlURL = "/ipc";
  service.UrlBase = "http://" + url.m_sServer + ":1900";
  services.AddTail(service);
  Log(pCallbacks, 0,
      "Cannot find WANIPConnection service on Internet device, added default " + service.UrlBase);
}

bool CDiscovery::WorkQueue(TavTermErr& err, CStr& sErr) {
  while (!queue.IsEmpty()) {
    CPendingReply reply = queue.RemoveHead();
    CStr sFirst;
    CTavHttpHeaders headers;
    int64_t nBodyLen = -1;
    if (!vHttpParseStringHeaders(reply.sMessage, sFirst, headers, nBodyLen, err, sErr)) {
      sErr = "cannot parse: " + sErr;
      return false;
    }
    CStr sLocation = headers.GetInHeader("location");
    if (sLocation.IsEmpty()) continue;
    bool bSeen = false;
    for (__POSITION* pos = seen.GetHeadPosition(); pos && !bSeen;)
      bSeen = seen.GetNext(pos).m_sLocation == sLocation;
    if (bSeen) {
      Log(pCallbacks, 2, "Device with URL already listed and ignored: " + sLocation);
      continue;
    }
    UrlParts url;
    CStr sWhy;
    if (!TavUpnpUrlOfSender(sLocation, reply.sSender, false, url, sWhy)) {
      Log(pCallbacks, 1, "SSDP location refused: " + sLocation + " from " + reply.sSender +
                             ": " + sWhy);
      continue;
    }
    CStr sServer = headers.GetInHeader("server");
    seen.AddTail(TavUpnpDeviceStub{sLocation, sServer});
    Log(pCallbacks, 2, "Added Device url=" + sLocation);
    Log(pCallbacks, 0, "Consider UPNP device at " + sLocation);
    Describe(sLocation, url, sServer);
    if (StopAsked(err, sErr)) return false;
  }
  return true;
}

}  // namespace

bool TavUpnpUrlOfSender(const CStr& sUrl, const CStr& sSender, bool bAllowHttps, UrlParts& url,
                        CStr& sWhy) {
  TavTermErr err;
  if (!TavParseUrl(sUrl, url, err, sWhy)) return false;
  if (url.m_sScheme != "http" && !(bAllowHttps && url.m_sScheme == "https")) {
    sWhy = "not an http location";
    return false;
  }
  uint32_t nAddr = 0;
  CStr sParseErr;
  if (!TavParseIPv4(url.m_sServer, nAddr, err, sParseErr) || url.m_sServer != sSender) {
    sWhy = "location host " + url.m_sServer + " is not the sender " + sSender;
    return false;
  }
  if ((reinterpret_cast<const unsigned char*>(&nAddr)[0]) == 127) {
    sWhy = "loopback location";
    return false;
  }
  return true;
}

bool PreProcessSSDPMessage(const CStr& sMessage, const char* pszTypeA, const char* pszTypeB,
                           TavTermErr& err, CStr& sErr) {
  CStr sFirst;
  CTavHttpHeaders headers;
  int64_t nBodyLen = -1;
  if (!vHttpParseStringHeaders(sMessage, sFirst, headers, nBodyLen, err, sErr)) {
    sErr = "bad HTTP syntax: " + sErr;
    return false;
  }
  if (StartsNoCase(sFirst, "NOTIFY")) {
    CStr sNt = headers.GetInHeader("nt"), sNts = headers.GetInHeader("nts");
    if (!StartsNoCase(sNt, pszTypeA) && !StartsNoCase(sNt, pszTypeB)) {
      sErr.Format("scheme mismatch: %s", sNt.GetRawString());
      return false;
    }
    if (!StartsNoCase(sNts, "ssdp:alive")) {
      sErr.Format("nts not ssdp:alive: %s", sNts.GetRawString());
      return false;
    }
    return true;
  }
  if (headers.GetInHeader("location").IsEmpty()) {
    sErr = "empty location header";
    return false;
  }
  return true;
}

bool TavUpnpDiscoverWICServices(const CStr& sLocalAddr, const CStr& sGateway,
                                TavUpnpServiceList& services, TavHttpConnection& conn,
                                ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  if (sLocalAddr.IsEmpty()) return Fail(err, sErr, "TavUpnpDiscoverWICServices: empty OurLocalIpAddr");
  TavNetIfaceList ifaces;
  if (!TavSocketGetNetIfaces(true, ifaces, err, sErr)) {
    sErr = "cannot get network interface list: " + sErr;
    return false;
  }
  bool bOurs = false;
  for (__POSITION* pos = ifaces.GetHeadPosition(); pos;) {
    const TavNetIface& iface = ifaces.GetNext(pos);
    if (iface.addr == sLocalAddr) {
      bOurs = true;
    } else {
      Log(pCallbacks, 2, "Skip Discovery for IP addr that is not ours: " + iface.addr);
    }
  }
  if (!bOurs)
    return Fail(err, sErr,
                "TavUpnpDiscoverWICServices: did not find any local net interfaces for IP addr " +
                    sLocalAddr);
  CStr sLine;
  sLine.Format("Discover UPNP for Local IPaddr=%s Gateway=%s", sLocalAddr.GetRawString(),
               sGateway.GetRawString());
  Log(pCallbacks, 0, sLine);
  CDiscovery d(sGateway, services, conn, pCallbacks);
  if (!d.Open(sLocalAddr, err, sErr)) return false;
  int64_t nStart = CTime::GetCurrentTime().GetTime();
  for (;;) {
    if (d.StopAsked(err, sErr)) return false;
    int64_t nElapsed = CTime::GetCurrentTime().GetTime() - nStart;
    if ((nElapsed >= 10 && d.nDescribed > 0) || nElapsed >= 30) {
      if (g_bDisableUPNP.load() != 0) return Fail(err, sErr, "UPNP is disabled");
      if (d.nDescribed > 0) return true;
      return Fail(err, sErr, "Cannot find any UPNP Internet devices");
    }
    ReadBatch(d.active, "ACT", sGateway, d.queue, pCallbacks);
    if (d.bPassive) ReadBatch(d.passive, "PASV", sGateway, d.queue, pCallbacks);
    if (!d.WorkQueue(err, sErr)) return false;
  }
}
