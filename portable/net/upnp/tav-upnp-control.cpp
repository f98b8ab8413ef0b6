// tav-upnp-control.cpp: the SOAP actions of a gateway's WANIPConnection
// service.
//
// Every action goes through TavUpnpExecuteRequest: the envelope with the
// arguments in the map's order (values escaped for XML), a POST to the
// control URL, which must lie on the host of the service's URL base (the
// host that served the description), without redirects, and the answer's
// values under lower-cased names. A gateway refuses an action with status
// 500 and a SOAP Fault, reported as "UPnP error: ..."; a failed exchange
// whose body is no Fault is a failure of the exchange, never a success.
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/net/upnp/tav-upnp.h"

namespace {

using CStr = TAV::CStringT<char>;

bool FailText(CStr& sErr, const CStr& sText) {
  sErr = sText;
  return false;
}

bool Is(const CStr& sName, const char* psz) { return sName.CompareNoCase(psz) == 0; }

CStr Decimal(int n) {
  CStr s;
  s.Format("%d", n);
  return s;
}

CStr Value(const TavUpnpParams& params, const char* pszKey) {
  CStr s;
  params.Lookup(CStr(pszKey), s);
  return s;
}

int Port16(const CStr& s) { return s.IsEmpty() ? 0 : (atoi(s.GetRawString()) & 0xffff); }

bool IsFault(const TavUpnpParams& results) { return Value(results, "fault") == "1"; }

// The kinds after which an exchange's body is not looked at.
bool EndsAllWork(TavErrType e) {
  return e == TavTErr_Network || e == 5 || e == 10 || e == 11 || e == 13 || e == 14;
}

}  // namespace

CStr g_sUPNP_tagA = "QuorvaneX";

CStr TavUpnpXmlEscape(const CStr& sText) {
  CStr s;
  for (int i = 0; i < sText.GetLength(); i++) {
    char ch = sText.GetRawString()[i];
    switch (ch) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&apos;"; break;
      default: s += CStr(&ch, 1);
    }
  }
  return s;
}

bool TavUpnpRequestUrl(const TavUpnpService& service, CStr& sUrl, TavTermErr& err, CStr& sErr) {
  if (service.UrlBase.IsEmpty()) return FailText(sErr, "empty URL base");
  if (service.ControlURL.IsEmpty()) return FailText(sErr, "empty control URL");
  if (service.ServiceType.IsEmpty()) return FailText(sErr, "empty service type");
  if (service.ControlURL.Left(7).CompareNoCase("http://") == 0) {
    sUrl = service.ControlURL;
    int nDouble = sUrl.Find("//", 7);
    if (nDouble > 6) sUrl.Delete(nDouble, 1);
  } else {
    CStr sBase = service.UrlBase;
    if (sBase.Right(1) == "/") sBase = sBase.Left(sBase.GetLength() - 1);
    sUrl = sBase + service.ControlURL;
  }
  UrlParts url, base;
  CStr sParse;
  TavTermErr errParse;
  if (!TavParseUrl(sUrl, url, errParse, sParse) || url.m_sScheme != "http") {
    err = TavTErr_Failure;
    return FailText(sErr, "UPnP control URL is not http: " + sUrl);
  }
  if (!TavParseUrl(service.UrlBase, base, errParse, sParse) ||
      url.m_sServer.CompareNoCase(base.m_sServer) != 0) {
    err = TavTErr_Failure;
    return FailText(sErr, "UPnP control URL on another host than the description's: " + sUrl);
  }
  return true;
}

CStr TavUpnpSoapBody(const CStr& sServiceType, const CStr& sAction, const TavUpnpParams& args) {
  CStr s = "<?xml version=\"1.0\"?>";
  s += "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  s += "\n<s:Body>";
  s += "<u:" + sAction + " xmlns:u=\"" + TavUpnpXmlEscape(sServiceType) + "\">";
  for (__POSITION* pos = args.GetStartPosition(); pos;) {
    const auto* pPair = args.GetNext(pos);
    s += "<" + pPair->m_key + ">" + TavUpnpXmlEscape(pPair->m_value) + "</" + pPair->m_key + ">\n";
  }
  s += "</u:" + sAction + ">";
  s += "</s:Body></s:Envelope>";
  return s;
}

void TavUpnpResponseParser::onStart(const CStr& sName, const char**) {
  if (Is(sName, "Fault")) m_params[CStr("fault")] = "1";
}

void TavUpnpResponseParser::onCharData(const CStr& sText) {
  static const char* const kNames[] = {
      "errorCode",         "errorDescription", "NewExternalIPAddress", "NewExternalPort",
      "NewInternalPort",   "NewInternalClient", "NewProtocol",         "NewEnabled",
      "NewPortMappingDescription", "NewLeaseDuration"};
  CStr sName = Innermost();
  for (const char* psz : kNames) {
    if (!Is(sName, psz)) continue;
    CStr sKey = sName;
    sKey.MakeLower();
    m_params[sKey] = sText;
    return;
  }
}

bool TavUpnpExecuteRequest(const TavUpnpService& service, const CStr& sAction,
                           const TavUpnpParams& args, TavUpnpParams& results,
                           TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           CStr& sErr) {
  CStr sUrl;
  if (!TavUpnpRequestUrl(service, sUrl, err, sErr)) return false;
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  target.m_bUseProxy = false;
  if (service.TimeoutSec > 0) {
    target.m_nConnectTimeoutSec = service.TimeoutSec;
    target.m_nSendTimeoutSec = service.TimeoutSec;
    target.m_nRecvTimeoutSec = service.TimeoutSec;
  }
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_bFollowRedirects = false;  // the description's host, nowhere else
  txn.m_reqHeaders.SetOutHeader("Content-type", "text/xml; charset=\"utf-8\"");
  txn.m_reqHeaders.SetOutHeader("SOAPAction", "\"" + service.ServiceType + "#" + sAction + "\"");
  txn.m_nReqBodyMode = 0;
  txn.m_sSendBodyStrA = TavUpnpSoapBody(service.ServiceType, sAction, args);
  txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
  TavTermErr errHttp;
  CStr sHttpErr;
  bool bExchanged = DoTavHttpConnTxnAndClose(txn, target, conn, pCallbacks, errHttp, sHttpErr);
  err = errHttp;
  if (!bExchanged && EndsAllWork(errHttp.m_eErr)) return FailText(sErr, sHttpErr);
  if (txn.m_sRecvBodyStrA.IsEmpty()) return FailText(sErr, bExchanged ? CStr("Empty response") : sHttpErr);
  TavUpnpResponseParser parser;
  CStr sParseErr;
  if (!parser.Parse(txn.m_sRecvBodyStrA, sParseErr, true))
    return FailText(sErr, bExchanged ? sParseErr : sHttpErr);
  for (__POSITION* pos = parser.m_params.GetStartPosition(); pos;) {
    const auto* pPair = parser.m_params.GetNext(pos);
    results[pPair->m_key] = pPair->m_value;
  }
  if (IsFault(results)) {
    sErr.Format("UPnP error: errorCode=%s errorDescription='%s'",
                Value(results, "errorcode").GetRawString(),
                Value(results, "errordescription").GetRawString());
    return false;
  }
  // A failed exchange stays a failure, whatever the body held.
  if (!bExchanged) return FailText(sErr, sHttpErr);
  return true;
}

void TavUpnpPortMapping::MakeFromParams(const TavUpnpParams& params) {
  m_nExternalPort = Port16(Value(params, "newexternalport"));
  m_nInternalPort = Port16(Value(params, "newinternalport"));
  m_sProtocol = Value(params, "newprotocol");
  m_sInternalClient = Value(params, "newinternalclient");
  m_sDescription = Value(params, "newportmappingdescription");
  m_sLeaseDuration = Value(params, "newleaseduration");
  m_bEnabled = Value(params, "newenabled").Left(1) == "1";
  // The system's own descriptions "<tag> <ext>-<client>:<port>" name the
  // internal client when the gateway leaves it out.
  CStr sTag = g_sUPNP_tagA;
  sTag.MakeLower();
  sTag += " ";
  if (!m_sInternalClient.IsEmpty() ||
      m_sDescription.Left(sTag.GetLength()).CompareNoCase(sTag) != 0)
    return;
  CStr sRest = m_sDescription.Mid(sTag.GetLength());
  int nDash = sRest.Find('-');
  if (nDash < 0) return;
  int nColon = sRest.Find(':', nDash + 1);
  if (nColon < 0) return;
  m_sInternalClient = sRest.Mid(nDash + 1, nColon - nDash - 1);
}

bool TavUpnpGetExternalIPAddress(const TavUpnpService& service, CStr& sAddr,
                                 TavHttpConnection& conn, ICopyCallbacks* pCallbacks,
                                 TavTermErr& err, CStr& sErr) {
  TavUpnpParams args, results;
  if (!TavUpnpExecuteRequest(service, "GetExternalIPAddress", args, results, conn, pCallbacks,
                             err, sErr))
    return false;
  sAddr = Value(results, "newexternalipaddress");
  if (sAddr.IsEmpty() || sAddr == "0.0.0.0") return FailText(sErr, "Null IP addr");
  return true;
}

namespace {
// GetGenericPortMappingEntry with its results, so that the listing can
// tell a gateway's fault from a failure of the exchange.
bool GenericEntry(const TavUpnpService& service, int nIndex, TavUpnpParams& results,
                  TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                  CStr& sErr) {
  TavUpnpParams args;
  args[CStr("NewPortMappingIndex")] = Decimal(nIndex);
  return TavUpnpExecuteRequest(service, "GetGenericPortMappingEntry", args, results, conn,
                               pCallbacks, err, sErr);
}
}  // namespace

bool TavUpnpGetGenericPortMappingEntry(const TavUpnpService& service, int nIndex,
                                       TavUpnpPortMapping& mapping, TavHttpConnection& conn,
                                       ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavUpnpParams results;
  if (!GenericEntry(service, nIndex, results, conn, pCallbacks, err, sErr)) return false;
  mapping.MakeFromParams(results);
  return true;
}

bool TavUpnpListPortMappings(const TavUpnpService& service, TavUpnpPortMappingList& list,
                             TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                             CStr& sErr) {
  for (int nIndex = 0;; nIndex++) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
    TavUpnpParams results;
    if (!GenericEntry(service, nIndex, results, conn, pCallbacks, err, sErr)) {
      // The gateway's answer to an index past the end ends the list; any
      // other failure would cut it short unnoticed.
      return IsFault(results);
    }
    TavUpnpPortMapping mapping;
    mapping.MakeFromParams(results);
    list.AddTail(mapping);
  }
}

bool TavUpnpGetSpecificPortMappingEntry(const TavUpnpService& service, const CStr& sRemoteHost,
                                        int nExternalPort, const CStr& sProtocol,
                                        TavUpnpPortMapping& mapping, TavHttpConnection& conn,
                                        ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavUpnpParams args, results;
  args[CStr("NewRemoteHost")] = sRemoteHost;
  args[CStr("NewExternalPort")] = Decimal(nExternalPort);
  args[CStr("NewProtocol")] = sProtocol;
  if (!TavUpnpExecuteRequest(service, "GetSpecificPortMappingEntry", args, results, conn,
                             pCallbacks, err, sErr))
    return false;
  mapping.MakeFromParams(results);
  if (Value(results, "newexternalport").IsEmpty()) mapping.m_nExternalPort = nExternalPort;
  return true;
}

bool TavUpnpAddPortMapping(const TavUpnpService& service, const TavUpnpPortMapping& mapping,
                           TavHttpConnection& conn, ICopyCallbacks* pCallbacks, TavTermErr& err,
                           CStr& sErr) {
  TavUpnpParams args, results;
  args[CStr("NewRemoteHost")] = "";
  args[CStr("NewExternalPort")] = Decimal(mapping.m_nExternalPort);
  args[CStr("NewInternalPort")] = Decimal(mapping.m_nInternalPort);
  args[CStr("NewProtocol")] = mapping.m_sProtocol;
  args[CStr("NewInternalClient")] = mapping.m_sInternalClient;
  args[CStr("NewLeaseDuration")] = mapping.m_sLeaseDuration;
  args[CStr("NewEnabled")] = mapping.m_bEnabled ? "1" : "0";
  args[CStr("NewPortMappingDescription")] =
      mapping.m_sDescription.IsEmpty() ? CStr("TavUpnp") : mapping.m_sDescription;
  return TavUpnpExecuteRequest(service, "AddPortMapping", args, results, conn, pCallbacks, err,
                               sErr);
}

bool TavUpnpDeletePortMapping(const TavUpnpService& service, uint16_t nExternalPort,
                              const CStr& sProtocol, TavHttpConnection& conn,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavUpnpParams args, results;
  args[CStr("NewRemoteHost")] = "";
  args[CStr("NewExternalPort")] = Decimal(nExternalPort);
  args[CStr("NewProtocol")] = sProtocol;
  return TavUpnpExecuteRequest(service, "DeletePortMapping", args, results, conn, pCallbacks,
                               err, sErr);
}
