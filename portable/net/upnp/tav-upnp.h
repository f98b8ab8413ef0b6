// tav-upnp.h: UPnP port mapping on the home router: SSDP discovery of the
// Internet gateway's WANIPConnection services, the device descriptions,
// and the SOAP actions of the gateway's control.
//
//   TavUpnpServiceList services;
//   TavHttpConnection conn;
//   if (!TavUpnpDiscoverWICServices("192.168.1.20", sGateway, services, conn, pCallbacks,
//                                   err, sErr)) return false;      // about 10 to 30 seconds
//   TavUpnpPortMapping m;  // external port, internal client and port, protocol, ...
//   if (!TavUpnpAddPortMapping(services.GetHead(), m, conn, pCallbacks, err, sErr)) ...
//
// Who may steer the requests. Discovery listens to anyone on the LAN, and
// the server that runs it is root, so a datagram decides nothing on its
// own: a description is fetched only from the address that sent the reply
// (its location must name that address, never a loopback one and never a
// name), without redirects; a description's URLBase that names another
// host is replaced by the location's; SOAP requests go only to the host of
// the service's URL base, without redirects, and never to "file://".
//
// Failures: the discovery's own kind 6; a stop of the callbacks with their
// kind; socket and HTTP failures with their kinds. Gateway-level failures
// of the actions ("UPnP error: errorCode=...", "Empty response", the XML
// parser's text) carry the kind the HTTP exchange left; a failed exchange
// whose body holds no Fault element fails with the exchange's own error.
//
// Thread-safety: the functions keep no state between calls; the records
// are plain values owned by their caller. Each call uses the caller's
// connection (closed when an exchange ends) and blocks up to the HTTP
// time-outs; the discovery blocks at least 10 seconds.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-url.h"
#include "portable/net/upnp/tav-expat-parser.h"

class TavHttpConnection;

// One UPnP service of a device description.
struct TavUpnpService {
  using tav_relocatable = std::true_type;  // strings and an integer

  TAV::CStringT<char> DeviceName;   // root device's friendly name; default: the "server" header
  TAV::CStringT<char> ServiceType;  // "urn:schemas-upnp-org:service:WANIPConnection:1"
  TAV::CStringT<char> ServiceID;
  TAV::CStringT<char> ControlURL;   // as written: absolute or relative
  TAV::CStringT<char> EventSubURL;
  TAV::CStringT<char> SCDPURL;
  TAV::CStringT<char> UrlBase;      // the base of relative URLs
  TAV::CStringT<char> ExternalIPAddress;  // empty after discovery; the server keeps it here
  int32_t TimeoutSec = 20;          // SOAP time-outs in seconds; 0 or less: the HTTP defaults

  void CopyTo(TavUpnpService& other) const { other = *this; }
  // Seven lines "DeviceName='%s'\n" ... "UrlBase='%s'\n".
  TAV::CStringT<char> ToString() const;
};
using TavUpnpServiceList = TAV::CTavList<TavUpnpService>;

// One device of a description, with its embedded devices (owned).
class TavUpnpDevice {
 public:
  TavUpnpDevice() = default;
  ~TavUpnpDevice();
  TavUpnpDevice(const TavUpnpDevice&) = delete;
  TavUpnpDevice& operator=(const TavUpnpDevice&) = delete;

  // Sets the URL base of every service here and in every embedded device.
  void SetUrlBase(const TAV::CStringT<char>& sBase);
  // `other` gets the nine texts and copies of the services; it has no
  // parent and no embedded devices afterwards.
  void CopyWithServicesTo(TavUpnpDevice& other) const;
  // "DeviceType: '%s'\n" ... "Services:\n" and each service indented.
  TAV::CStringT<char> ToString() const;

  TAV::CStringT<char> m_sDeviceType;
  TAV::CStringT<char> m_sPresentationUrl;
  TAV::CStringT<char> m_sFriendlyName;
  TAV::CStringT<char> m_sManufacturer;
  TAV::CStringT<char> m_sModelDescription;
  TAV::CStringT<char> m_sModelName;
  TAV::CStringT<char> m_sModelNumber;
  TAV::CStringT<char> m_sUDN;
  TAV::CStringT<char> m_sCompatibleId;      // X_compatibleId
  TavUpnpServiceList m_services;
  TavUpnpDevice* m_pParent = nullptr;       // the enclosing device; not owned; null for the root
  TAV::CTavList<TavUpnpDevice*> m_devices;  // embedded devices in document order; owned
};

// The two headers of an SSDP answer that a description fetch needs (also
// the discovery monitor's record of a UPnP device).
struct TavUpnpDeviceStub {
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> m_sLocation;  // LOCATION: the URL of the device description
  TAV::CStringT<char> m_sServer;    // SERVER
};

// The device-description parser. The root device and its tree belong to
// whoever ran the parse, who deletes the root; the parser does not.
class TavUpnpDeviceParser : public CExpatParserT<TavUpnpDeviceParser> {
 public:
  TavUpnpDeviceParser() { Init(true); }

  void onStart(const TAV::CStringT<char>& sName, const char** ppAttrs);
  void onEnd(const TAV::CStringT<char>& sName) override;
  void onCharData(const TAV::CStringT<char>& sText) override;

  TavUpnpDevice* m_pRoot = nullptr;     // null until a device element starts
  TavUpnpDevice* m_pCurrent = nullptr;  // the device being read
  TAV::CStringT<char> m_sUrlBase;       // URLBase of the description; empty when none
};

// Whether a URL that a datagram from `sSender` named may be fetched: http
// (or, with `bAllowHttps`, https), its host the sender's own address as a
// literal, and not a loopback address; `url` holds the parsed URL. False
// with the reason ("not an http location", "location host %s is not the
// sender %s", "loopback location", or the URL parser's text).
bool TavUpnpUrlOfSender(const TAV::CStringT<char>& sUrl, const TAV::CStringT<char>& sSender,
                        bool bAllowHttps, UrlParts& url, TAV::CStringT<char>& sWhy);

// True when an SSDP datagram is worth a description fetch: a NOTIFY
// ssdp:alive whose nt begins with `pszTypeA` or `pszTypeB`, or a search
// reply with a location. Failure texts: "bad HTTP syntax: ", "scheme
// mismatch: %s", "nts not ssdp:alive: %s", "empty location header".
bool PreProcessSSDPMessage(const TAV::CStringT<char>& sMessage, const char* pszTypeA,
                           const char* pszTypeB, TavTermErr& err, TAV::CStringT<char>& sErr);

// Appends copies of the services of `device` and its embedded devices whose
// type holds `pszFragment` (case-sensitive), skipping control URLs already
// in `services`; sets `bAdded` when one was appended (never clears it).
void TavUpnpFindAddService(const TavUpnpDevice& device, const char* pszFragment,
                           TavUpnpServiceList& services, bool& bAdded);

// Finds the WANIPConnection services of the gateways seen from the local
// address `sLocalAddr` (one of this machine's interface addresses) and
// appends them to `services` (which keeps them after a failure too). With
// a `sGateway` only its replies count. Fails with kind 6 "Cannot find any
// UPNP Internet devices" after 30 seconds without a described device,
// "UPNP is disabled" when the DisableUPNP switch is set.
bool TavUpnpDiscoverWICServices(const TAV::CStringT<char>& sLocalAddr,
                                const TAV::CStringT<char>& sGateway, TavUpnpServiceList& services,
                                TavHttpConnection& conn, ICopyCallbacks* pCallbacks,
                                TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Gateway control

// Argument and result maps: case-sensitive keys, 17 bins; arguments go into
// the request body in the map's order.
using TavUpnpParams = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

// The tag that marks the system's own mappings: "QuorvaneX" unless a
// program sets its own at start-up, before any thread maps a port.
extern TAV::CStringT<char> g_sUPNP_tagA;

// One port mapping of the gateway.
struct TavUpnpPortMapping {
  using tav_relocatable = std::true_type;

  int32_t m_nExternalPort = 0;           // cut to 16 bits when read from a gateway
  TAV::CStringT<char> m_sInternalClient; // the address that receives the traffic
  int32_t m_nInternalPort = 0;
  TAV::CStringT<char> m_sDescription;
  TAV::CStringT<char> m_sProtocol;       // "TCP" or "UDP" as the gateway spells it
  TAV::CStringT<char> m_sLeaseDuration;  // seconds in decimal; "0" is permanent
  bool m_bEnabled = false;

  // Fills the record from the values of a response (see the .cpp for the
  // internal client read from the system's own descriptions).
  void MakeFromParams(const TavUpnpParams& params);
};
using TavUpnpPortMappingList = TAV::CTavList<TavUpnpPortMapping>;

// The SOAP response parser: the values of a response under lower-cased
// names, "fault" = "1" when a Fault element started.
class TavUpnpResponseParser : public CExpatParserT<TavUpnpResponseParser> {
 public:
  TavUpnpResponseParser() : m_params(17) { Init(true); }
  void onStart(const TAV::CStringT<char>& sName, const char** ppAttrs);
  void onCharData(const TAV::CStringT<char>& sText) override;
  TavUpnpParams m_params;
};

// The URL a request of `service` goes to: the control URL when absolute
// (one slash of a doubled "//" after the authority removed), else the base
// without its trailing "/" followed by the control URL. Failure (kind 6):
// "empty URL base", "empty control URL", "empty service type", "UPnP
// control URL is not http: " + URL, "UPnP control URL on another host
// than the description's: " + URL.
bool TavUpnpRequestUrl(const TavUpnpService& service, TAV::CStringT<char>& sUrl, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// The SOAP envelope of `sAction` with `args` in map order, values escaped
// for XML.
TAV::CStringT<char> TavUpnpSoapBody(const TAV::CStringT<char>& sServiceType,
                                    const TAV::CStringT<char>& sAction, const TavUpnpParams& args);
// Text with &, <, >, " and ' escaped for XML.
TAV::CStringT<char> TavUpnpXmlEscape(const TAV::CStringT<char>& sText);

// One SOAP exchange: posts `sAction` with `args` to the service's control
// URL; on success `results` holds the response's values (lower-cased
// names). A UPnP fault fails with "UPnP error: errorCode=%s
// errorDescription='%s'" and leaves "fault" = "1" in `results`.
bool TavUpnpExecuteRequest(const TavUpnpService& service, const TAV::CStringT<char>& sAction,
                           const TavUpnpParams& args, TavUpnpParams& results,
                           TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// The gateway's external address; "Null IP addr" for an empty one or 0.0.0.0.
bool TavUpnpGetExternalIPAddress(const TavUpnpService& service, TAV::CStringT<char>& sAddr,
                                 TavHttpConnection& conn, ICopyCallbacks* pCallbacks,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);
// The mapping at `nIndex`.
bool TavUpnpGetGenericPortMappingEntry(const TavUpnpService& service, int nIndex,
                                       TavUpnpPortMapping& mapping, TavHttpConnection& conn,
                                       ICopyCallbacks* pCallbacks, TavTermErr& err,
                                       TAV::CStringT<char>& sErr);
// Appends every mapping the gateway lists (indices 0, 1, ... until the
// gateway answers with a UPnP fault, normally "index past the end"). Any
// other failure (network, HTTP, unreadable answer, a stop) fails the call;
// the mappings read before it stay in `list`.
bool TavUpnpListPortMappings(const TavUpnpService& service, TavUpnpPortMappingList& list,
                             TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// The mapping of an external port and protocol (the asked port when the
// answer names none).
bool TavUpnpGetSpecificPortMappingEntry(const TavUpnpService& service,
                                        const TAV::CStringT<char>& sRemoteHost, int nExternalPort,
                                        const TAV::CStringT<char>& sProtocol,
                                        TavUpnpPortMapping& mapping, TavHttpConnection& conn,
                                        ICopyCallbacks* pCallbacks, TavTermErr& err,
                                        TAV::CStringT<char>& sErr);
// Adds or renews `mapping` (description "TavUpnp" when it has none).
bool TavUpnpAddPortMapping(const TavUpnpService& service, const TavUpnpPortMapping& mapping,
                           TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// Removes the mapping of an external port and protocol.
bool TavUpnpDeletePortMapping(const TavUpnpService& service, uint16_t nExternalPort,
                              const TAV::CStringT<char>& sProtocol, TavHttpConnection& conn,
                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
