// tav-smb-discovery-msgs.cpp: the discovery probes, the mDNS answer
// reader with the reverse lookup, and the WS-Discovery messages
// (tav-smb-discovery.h).
#include <resolv.h>

#include <cerrno>
#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-html.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-resolv.h"
#include "portable/streams/tav-stream.h"
#include "smb/discovery/tav-smb-discovery.h"

using Str = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;

namespace {

constexpr const char kSoapNs[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char kWsaNs[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char kWsdNs[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char kWsdpNs[] = "http://schemas.xmlsoap.org/ws/2006/02/devprof";

bool Fail(TavTermErr& err, Str& msg, TavTermErr kind, const Str& sText) {
  err = kind;
  msg = sText;
  return false;
}

WStr NewMessageId() {
  Str sNonce;
  TavGenerateNonce("wsd", sNonce);
  TavPortGUID guid{};
  Str sErr;
  QzMd5HashAsGuid(sNonce.GetRawString(), static_cast<unsigned int>(sNonce.GetLength()), guid, sErr);
  return TavGuidToStr(guid);
}

}  // namespace

// ---------------------------------------------------------------------------
// Probes

Str MakeSSDPSearchQuery(const Str& sTarget) {
  return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: " + sTarget +
         "\r\nMAN: \"ssdp:discover\"\r\nMX: 4\r\n\r\n";
}

bool SendSSDPSearchQuery(const Str& sDest, const Str& sTarget, vUdpSocket& sock, TavTermErr& err,
                         Str& msg) {
  return sock.SendTo(sDest, 1900, MakeSSDPSearchQuery(sTarget), err, msg);
}

bool MakeMDNSQuery(const Str& sName, bool bClassIn, Str& sQuery) {
  __tav_res_state state;
  unsigned char buf[8192];
  int n = tav_res_nmkquery(&state, 0, sName.GetRawString(), bClassIn ? 1 : 0, 12, nullptr, 0,
                           nullptr, buf, sizeof(buf), nullptr);
  if (n <= 0) return false;
  sQuery = Str(reinterpret_cast<const char*>(buf), n);
  return true;
}

bool SendMDNSQuery(const Str& sDest, const Str& sName, bool bClassIn, vUdpSocket& sock,
                   TavTermErr& err, Str& msg) {
  Str sQuery;
  if (!MakeMDNSQuery(sName, bClassIn, sQuery))
    return Fail(err, msg, TavTErr_Failure, "tav_res_nmkquery failed");
  if (!sock.SendTo(sDest, 5353, sQuery, err, msg)) {
    msg = "sendto failed: " + msg;
    return false;
  }
  return true;
}

Str MakeWSDiscoveryProbe() {
  Str s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  s.AppendFormat(
      "<soap:Envelope xmlns:soap=\"%s\"\t\t\t\t   xmlns:wsa=\"%s\"\t\t\t\t   "
      "xmlns:wsd=\"%s\"\t\t\t\t   xmlns:wsdp=\"%s\">",
      kSoapNs, kWsaNs, kWsdNs, kWsdpNs);
  s += "<soap:Header><wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>";
  s.AppendFormat("<wsa:Action>%s/Probe</wsa:Action>", kWsdNs);
  s.AppendFormat("<wsa:MessageID>%s</wsa:MessageID>",
                 GfUnicodeToUtf8(NewMessageId()).GetRawString());
  s += "</soap:Header><soap:Body><wsd:Probe><wsd:Types>wsdp:Device</wsd:Types></wsd:Probe>"
       "</soap:Body></soap:Envelope>";
  return s;
}

bool SendWSDiscoveryProbe(const Str& sDest, vUdpSocket& sock, TavTermErr& err, Str& msg) {
  if (!sock.SendTo(sDest, 3702, MakeWSDiscoveryProbe(), err, msg)) {
    msg = "sendto failed: " + msg;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// mDNS

bool ParseMDNSResponse(const Str& sMessage, Str& sPtrNames, Str& sDeviceInfo, TavTermErr& err,
                       Str& msg) {
  sPtrNames.Empty();
  sDeviceInfo.Empty();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(sMessage.GetRawString());
  ns_msg handle;
  if (ns_initparse(p, sMessage.GetLength(), &handle) < 0)
    return Fail(err, msg, TavTErr_Failure, "cannot init_parse");
  for (int i = 0; i < ns_msg_count(handle, ns_s_an); i++) {
    ns_rr rr;
    if (ns_parserr(&handle, ns_s_an, i, &rr) < 0) {
      msg.Format("cannot parse resource record (error %d)", errno);
      return false;
    }
    if (ns_rr_type(rr) == ns_t_ptr) {
      char achName[1025];
      int n = ns_name_uncompress(ns_msg_base(handle), ns_msg_end(handle), ns_rr_rdata(rr), achName,
                                 sizeof(achName));
      achName[sizeof(achName) - 1] = 0;
      if (n > 0) sPtrNames.AppendFormat("%s ", achName);
    } else if (ns_rr_type(rr) == ns_t_txt && strstr(ns_rr_name(rr), "._device-info") != nullptr) {
      const unsigned char* d = ns_rr_rdata(rr);
      int nLen = ns_rr_rdlen(rr);
      for (int at = 0; at < nLen;) {
        int l = d[at++];
        for (int k = 0; k < l && at < nLen; k++) sDeviceInfo += static_cast<char>(d[at++]);
        sDeviceInfo += ", ";
      }
    }
  }
  Str sRest;
  if (StrRightEqNoCaseRem(sDeviceInfo, ", ", sRest)) sDeviceInfo = sRest;
  return true;
}

bool ReverseResolveMDNSAtPort(const Str& sAddr, int nPort, TAV::CTavList<WStr>& names,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, Str& msg) {
  names.RemoveAll();
  uint32_t nAddr = 0;
  if (!TavParseIPv4(sAddr.GetRawString(), nAddr, err, msg)) {
    msg = "bad IP: " + msg;
    err = TavTErr_Failure;
    return false;
  }
  const unsigned char* o = reinterpret_cast<const unsigned char*>(&nAddr);
  Str sReverse;
  sReverse.Format("%d.%d.%d.%d.in-addr.arpa", o[3], o[2], o[1], o[0]);
  vUdpSocket sock;
  if (!sock.Create(pCallbacks, err, msg)) {
    msg = "socket create: " + msg;
    return false;
  }
  Str sQuery;
  if (!MakeMDNSQuery(sReverse, true, sQuery))
    return Fail(err, msg, TavTErr_Failure, "tav_res_nmkquery failed");
  if (!sock.SendTo(sAddr, nPort, sQuery, err, msg)) {
    msg = "sendto failed: " + msg;
    return false;
  }
  Str sData, sFrom;
  int nFromPort = 0;
  if (!sock.RecvFrom(3, 65536, sData, sFrom, nFromPort, err, msg)) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(sData.GetRawString());
  ns_msg handle;
  if (ns_initparse(p, sData.GetLength(), &handle) < 0)
    return Fail(err, msg, TavTErr_Failure, "tav_ns_initparse failed");
  for (int i = 0; i < ns_msg_count(handle, ns_s_an); i++) {
    ns_rr rr;
    if (ns_parserr(&handle, ns_s_an, i, &rr) < 0 || ns_rr_type(rr) != ns_t_ptr) continue;
    char achName[1025];
    int n = ns_name_uncompress(ns_msg_base(handle), ns_msg_end(handle), ns_rr_rdata(rr), achName,
                               sizeof(achName));
    if (n > 0) names.AddTail(GfUtf8ToUnicode(achName));
  }
  if (names.IsEmpty()) {
    msg = "no suitable PTR records in response";
    return false;
  }
  return true;
}

bool ReverseResolveMDNS(const Str& sAddr, TAV::CTavList<WStr>& names, ICopyCallbacks* pCallbacks,
                        TavTermErr& err, Str& msg) {
  return ReverseResolveMDNSAtPort(sAddr, 5353, names, pCallbacks, err, msg);
}

// ---------------------------------------------------------------------------
// WS-Discovery

namespace {

// One walk over a message: the path tables and the values found.
struct CWsdWalk {
  // Children of each element on the path; a value element has none.
  const char* const* (*children)(const Str& sName);
  // Where the text of a value element goes; null for other elements.
  Str* (*value)(CWsdWalk& w, const Str& sName);
  Str v[3];
  bool bEnded = false;  // the input ended inside a value element's text
};

bool NameIs(const Str& s, const char* psz) { return s.CompareNoCase(psz) == 0; }

bool IsChild(const char* const* kids, const Str& sName) {
  for (; kids && *kids; kids++)
    if (NameIs(sName, *kids)) return true;
  return false;
}

bool WalkElement(TavStream& st, const Str& sElem, EnTavHtmlParserContext& ctx, CWsdWalk& w,
                 TavTermErr& err, Str& msg) {
  const char* const* kids = w.children(sElem);
  Str* pValue = w.value(w, sElem);
  for (;;) {
    if (ctx == enHtmlTag) {
      // Attributes of this element's start tag.
      Str sAttr;
      bool bHasValue = false, bQuoted = false, bSelf = false;
      if (!GetHtmlAttrName(st, true, ctx, sAttr, bHasValue, bQuoted, bSelf, err, msg)) return false;
      if (ctx == enHtmlAttr) {
        Str sVal;
        if (!GetHtmlAttrValue(st, true, bHasValue, bQuoted, sVal, err, msg)) return false;
        ctx = enHtmlTag;
        continue;
      }
      if (bSelf) return true;
      ctx = enHtmlNone;
    }
    Str sName;
    bool bEnd = false;
    if (!GetHtmlEntity(st, false, false, ctx, sName, bEnd, err, msg)) return false;
    if (ctx == enHtmlTag && bEnd) {
      if (!SkipHtmlEndTag(st, ctx, err, msg)) return false;
      if (NameIs(sName, sElem.GetRawString())) return true;
      continue;
    }
    if (ctx == enHtmlTag && IsChild(kids, sName)) {
      if (!WalkElement(st, sName, ctx, w, err, msg)) return false;
      if (w.bEnded) return true;
      ctx = enHtmlNone;
      continue;
    }
    if (pValue && ctx == enHtmlText) {
      Str sText;
      TavTermErr e2;
      Str s2;
      if (!GetHtmlText(st, false, sText, e2, s2)) {
        *pValue = sText;
        w.bEnded = true;
        return true;
      }
      *pValue = sText;
      ctx = enHtmlNone;
      continue;
    }
    if (ctx == enHtmlTag) {
      // A start tag off the path: its attributes are skipped here, its
      // content is read at this level.
      if (!SkipHtmlEntity(st, ctx, err, msg)) return false;
      ctx = enHtmlNone;
      continue;
    }
    if (ctx == enHtmlNone) continue;
    if (!SkipHtmlEntity(st, ctx, err, msg)) return false;
  }
}

bool WalkMessage(const Str& sMessage, CWsdWalk& w, TavTermErr& err, Str& msg) {
  Str sCopy = sMessage;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sCopy, pStream);
  if (!pStream) return Fail(err, msg, TavTErr_Failure, "NULL stream");
  TavStream& st = *pStream;
  EnTavHtmlParserContext ctx = enHtmlNone;
  for (;;) {
    Str sName;
    bool bEnd = false;
    if (!GetHtmlEntity(st, false, true, ctx, sName, bEnd, err, msg)) return false;
    if (ctx == enHtmlEOF) return true;
    if (ctx == enHtmlTag && bEnd) {
      if (!SkipHtmlEndTag(st, ctx, err, msg)) return false;
      continue;
    }
    if (ctx == enHtmlTag && NameIs(sName, "SOAP-ENV:Envelope")) {
      if (!WalkElement(st, sName, ctx, w, err, msg)) return false;
      if (w.bEnded) return true;
      ctx = enHtmlNone;
      continue;
    }
    if (!SkipHtmlEntity(st, ctx, err, msg)) return false;
    ctx = enHtmlNone;
  }
}

const char* const kEnvelopeKids[] = {"SOAP-ENV:Body", nullptr};
const char* const kProbeBodyKids[] = {"wsdisco:ProbeMatches", nullptr};
const char* const kMatchesKids[] = {"wsdisco:ProbeMatch", nullptr};
const char* const kMatchKids[] = {"wsdisco:XAddrs", "wsdisco:Types", "wsa:EndpointReference",
                                  nullptr};
const char* const kEprKids[] = {"wsa:Address", nullptr};
const char* const kDescrBodyKids[] = {"wsx:Metadata", nullptr};
const char* const kMetadataKids[] = {"wsx:MetadataSection", nullptr};
const char* const kSectionKids[] = {"wsdp:ThisModel", "wsdp:ThisDevice", nullptr};
const char* const kModelKids[] = {"wsdp:ModelName", nullptr};
const char* const kDeviceKids[] = {"wsdp:FriendlyName", nullptr};

const char* const* ProbeKids(const Str& s) {
  if (NameIs(s, "SOAP-ENV:Envelope")) return kEnvelopeKids;
  if (NameIs(s, "SOAP-ENV:Body")) return kProbeBodyKids;
  if (NameIs(s, "wsdisco:ProbeMatches")) return kMatchesKids;
  if (NameIs(s, "wsdisco:ProbeMatch")) return kMatchKids;
  if (NameIs(s, "wsa:EndpointReference")) return kEprKids;
  return nullptr;
}
Str* ProbeValue(CWsdWalk& w, const Str& s) {
  if (NameIs(s, "wsdisco:XAddrs")) return &w.v[0];
  if (NameIs(s, "wsa:Address")) return &w.v[1];
  if (NameIs(s, "wsdisco:Types")) return &w.v[2];
  return nullptr;
}
const char* const* DescrKids(const Str& s) {
  if (NameIs(s, "SOAP-ENV:Envelope")) return kEnvelopeKids;
  if (NameIs(s, "SOAP-ENV:Body")) return kDescrBodyKids;
  if (NameIs(s, "wsx:Metadata")) return kMetadataKids;
  if (NameIs(s, "wsx:MetadataSection")) return kSectionKids;
  if (NameIs(s, "wsdp:ThisModel")) return kModelKids;
  if (NameIs(s, "wsdp:ThisDevice")) return kDeviceKids;
  return nullptr;
}
Str* DescrValue(CWsdWalk& w, const Str& s) {
  if (NameIs(s, "wsdp:ModelName")) return &w.v[0];
  if (NameIs(s, "wsdp:FriendlyName")) return &w.v[1];
  return nullptr;
}

}  // namespace

bool ParseWSDiscoveryProbeMatches(const Str& sMessage, Str& sXAddrs, Str& sEndpoint,
                                  TAV::CTavList<Str>& kinds, TavTermErr& err, Str& msg) {
  sXAddrs.Empty();
  sEndpoint.Empty();
  kinds.RemoveAll();
  CWsdWalk w{ProbeKids, ProbeValue, {}, false};
  bool bOk = WalkMessage(sMessage, w, err, msg);
  sXAddrs = w.v[0];
  sEndpoint = w.v[1];
  if (!bOk) return false;
  TAV::CTavList<Str> pieces;
  GfSplitStringA(w.v[2], 0, pieces, ' ', true);
  for (__POSITION* pos = pieces.GetHeadPosition(); pos != nullptr;) {
    const Str& s = pieces.GetNext(pos);
    if (s.IsEmpty() || s.CompareNoCase("wsdp:Device") == 0) continue;
    if (s.Find("PrintDeviceType") >= 0)
      kinds.AddTail("printer");
    else if (s.Find("ScanDeviceType") >= 0)
      kinds.AddTail("scanner");
  }
  return true;
}

bool ParseWSDiscoveryDeviceDescription(const Str& sMessage, Str& sModelName, Str& sFriendlyName,
                                       TavTermErr& err, Str& msg) {
  sModelName.Empty();
  sFriendlyName.Empty();
  CWsdWalk w{DescrKids, DescrValue, {}, false};
  bool bOk = WalkMessage(sMessage, w, err, msg);
  sModelName = w.v[0];
  sFriendlyName = w.v[1];
  return bOk;
}

void PrepareWSDiscoveryMessage(const Str& sFrom, const Str& sTo, const Str& sAction,
                               const Str& sBody, Str& sOut) {
  sOut = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  sOut.AppendFormat("<soap:Envelope xmlns:soap=\"%s\" xmlns:wsa=\"%s\">\n", kSoapNs, kWsaNs);
  sOut += "<soap:Header>\n";
  sOut.AppendFormat("  <wsa:To>%s</wsa:To>\n", sTo.GetRawString());
  sOut.AppendFormat("  <wsa:From><wsa:Address>%s</wsa:Address></wsa:From>\n", sFrom.GetRawString());
  sOut.AppendFormat("  <wsa:Action>%s</wsa:Action>\n", sAction.GetRawString());
  sOut.AppendFormat("  <wsa:MessageID>urn:uuid:%s</wsa:MessageID>\n",
                    GfUnicodeToUtf8(NewMessageId()).GetRawString());
  sOut.AppendFormat("  <wsa:ReplyTo><wsa:Address>%s/role/anonymous</wsa:Address></wsa:ReplyTo>\n",
                    kWsaNs);
  sOut += "</soap:Header>\n";
  sOut += "<soap:Body>" + sBody + "</soap:Body>\n";
  sOut += "</soap:Envelope>";
}
