// tav-smb-describe.cpp: the description fetch of a newly found device and
// its bounded downloads (tav-smb-discovery.h).
#include <memory>

#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-resolve.h"
#include "portable/sys/tav-tick.h"
#include "smb/discovery/tav-smb-discovery.h"
#include "smb/tav-smb-connection.h"

using Str = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;

namespace {

constexpr const char kWsaAnonymous[] =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
constexpr const char kWsTransferGet[] = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get";

bool StartsNoCase(const Str& s, const char* psz) {
  int n = static_cast<int>(strlen(psz));
  return s.GetLength() >= n && s.Left(n).CompareNoCase(psz) == 0;
}

bool HttpScheme(const Str& sUrl) {
  return StartsNoCase(sUrl, "http://") || StartsNoCase(sUrl, "https://");
}

// The callbacks of one download: the monitor's, and a stop once the
// download has taken too long.
class CDeadlineCallbacks : public ICopyCallbacks {
 public:
  CDeadlineCallbacks(ICopyCallbacks* pInner, int nSeconds)
      : m_pInner(pInner),
        m_nStart(getTickCountInMilliSec()),
        m_nLimitMs(static_cast<uint32_t>(nSeconds) * 1000) {}
  void cbLog(eLogLevel nLevel, const Str& sText, void* pContext) override {
    if (m_pInner) m_pInner->cbLog(nLevel, sText, pContext);
  }
  bool cbShouldLog(eLogLevel nLevel) override {
    return m_pInner ? m_pInner->cbShouldLog(nLevel) : false;
  }
  bool cbShouldStop(TavTermErr& err, Str& sErr) override {
    if (m_pInner && m_pInner->cbShouldStop(err, sErr)) return true;
    if (Late()) {
      err = TavTErr_Failure;
      sErr = "description download too slow";
      return true;
    }
    return false;
  }
  bool Late() const { return TavTickDiff(m_nStart, getTickCountInMilliSec()) > m_nLimitMs; }

 private:
  ICopyCallbacks* m_pInner;
  uint32_t m_nStart;
  uint32_t m_nLimitMs;
};

}  // namespace

int g_nRadidaDescriptionMaxSeconds = 10;

bool RadidaDescriptionUrlAllowed(const Str& sUrl, const Str& sSender, Str& sWhy) {
  UrlParts url;
  return TavUpnpUrlOfSender(sUrl, sSender, true, url, sWhy);
}

bool RadidaFetchDescription(const Str& sUrl, const char* pszVerb, const Str& sContentType,
                            const Str& sBody, Str& sResponse, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, Str& msg) {
  sResponse.Empty();
  CDeadlineCallbacks cb(pCallbacks, g_nRadidaDescriptionMaxSeconds);
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  target.m_bUseProxy = false;
  target.m_nRetries = 1;
  target.m_nConnectTimeoutSec = 3;
  target.m_nSendTimeoutSec = 3;
  target.m_nRecvTimeoutSec = 3;
  TavHttpTxn txn;
  txn.m_sMethodA = pszVerb;
  txn.m_bFollowRedirects = false;
  txn.m_bCheckStatus = false;
  txn.m_bRetryAfterNetErr = false;
  txn.m_nRespBodyMode = TavBody_CallSeq;
  if (!sContentType.IsEmpty()) txn.m_reqHeaders.SetOutHeader("Content-Type", sContentType);
  if (!sBody.IsEmpty()) {
    txn.m_nReqBodyMode = TavBody_Str;
    txn.m_sSendBodyStrA = sBody;
    txn.m_nSendBodyLen = sBody.GetLength();
  }
  TavHttpConnection conn;
  if (!DoTavHttpNoClose(target, conn, txn, &cb, err, msg)) {
    conn.DisconnectSilent();
    return false;
  }
  if (!txn.m_sRecvBodyStrA.IsEmpty()) {
    // An answer the HTTP layer read itself (not a success status).
    sResponse = txn.m_sRecvBodyStrA.Left(kRadidaDescriptionMaxBytes);
    conn.DisconnectSilent();
    return true;
  }
  if (txn.m_nRespBodyLen > kRadidaDescriptionMaxBytes) {
    conn.DisconnectSilent();
    err = TavTErr_Failure;
    msg = "description too large";
    return false;
  }
  char buf[16384];
  while (!txn.m_bRespBodyComplete) {
    uint32_t nGot = 0;
    if (!txn.RecvBodyBuf(conn, buf, sizeof(buf), nGot, err, msg)) {
      conn.DisconnectSilent();
      return false;
    }
    if (nGot > 0) sResponse.Append(buf, static_cast<int>(nGot));
    if (sResponse.GetLength() > kRadidaDescriptionMaxBytes) {
      conn.DisconnectSilent();
      err = TavTErr_Failure;
      msg = "description too large";
      return false;
    }
    if (nGot == 0 && !txn.m_bRespBodyComplete) {
      // A chunked body between chunks, or nothing yet: the deadline ends it.
      TavTermErr e2;
      Str s2;
      if (cb.cbShouldStop(e2, s2)) {
        conn.DisconnectSilent();
        err = e2;
        msg = s2;
        return false;
      }
    }
    if (cb.Late()) {
      conn.DisconnectSilent();
      err = TavTErr_Failure;
      msg = "description download too slow";
      return false;
    }
  }
  conn.DisconnectSilent();
  return true;
}

// ---------------------------------------------------------------------------
// The fetch

bool RadidaDiscoveryMonitor::DescriptionFetch::Report(bool bResult) {
  m_pMonitor->DeviceDescriptionDone(m_Device);
  return bResult;
}

void RadidaDiscoveryMonitor::DescriptionFetch::NameSteps(TavTermErr& err, Str& msg) {
  ICopyCallbacks* pCb = m_pMonitor->m_pCallbacks;
  if (m_Device.m_sName.IsEmpty()) {
    TavSmbConnectionProxy proxy;
    proxy.SetTimeout(4);
    Str sName, sVersion;
    EnTavSmbServerType eType = TavSmbServer_Unknown;
    if (proxy.ServerNameProbe(m_Device.m_sIpAddr, pCb, sName, eType, sVersion, err, msg) &&
        !sName.IsEmpty()) {
      m_Device.m_sName = sName;
      m_Device.m_eServerType = eType;
      m_Device.m_sSmbVersion = sVersion;
    }
  }
  if (m_Device.m_sName.IsEmpty()) {
    TAV::CTavList<WStr> names;
    if (ReverseResolveMDNS(m_Device.m_sIpAddr, names, pCb, err, msg) && !names.IsEmpty()) {
      Str sName = GfUnicodeToUtf8(names.GetHead());
      Str sRest;
      if (StrRightEqNoCaseRem(sName, ".local", sRest)) sName = sRest;
      sName.MakeUpper();
      m_Device.m_sName = sName;
      Str s;
      s.Format("mDNS resolved: %s -> %s\n", m_Device.m_sIpAddr.GetRawString(),
               sName.GetRawString());
      m_pMonitor->cbMonitorLog(s);
    }
  }
  if (m_Device.m_sName.IsEmpty()) {
    Str sHost;
    if (TavResolveIpAddr(m_Device.m_sIpAddr, sHost, err, msg) && !sHost.IsEmpty() &&
        sHost != m_Device.m_sIpAddr) {
      m_Device.m_sName = sHost;
      Str s;
      s.Format("ReverseDNS: Sys resolved %s -> %s", m_Device.m_sIpAddr.GetRawString(),
               sHost.GetRawString());
      m_pMonitor->cbMonitorLog(s);
    }
  }
  if (m_Device.m_sName.IsEmpty()) {
    Str s;
    s.Format("ReverseDNS: failed to resolve %s", m_Device.m_sIpAddr.GetRawString());
    m_pMonitor->cbMonitorLog(s);
  }
}

bool RadidaDiscoveryMonitor::DescriptionFetch::UpnpBranch(TavTermErr& err, Str& msg) {
  Str sFirst;
  CTavHttpHeaders headers;
  int64_t nLen = -1;
  if (!vHttpParseStringHeaders(m_Device.m_sPacket, sFirst, headers, nLen, err, msg))
    return Report(false);
  m_Device.m_UpnpStub.m_sServer = headers.GetInHeader("server");
  m_Device.m_UpnpStub.m_sLocation = headers.GetInHeader("location");
  const Str& sLocation = m_Device.m_UpnpStub.m_sLocation;
  if (sLocation.IsEmpty() || !HttpScheme(sLocation)) return Report(true);
  Str sWhy;
  if (!RadidaDescriptionUrlAllowed(sLocation, m_Device.m_sIpAddr, sWhy)) {
    m_pMonitor->cbMonitorLog("UPnP location refused: " + sLocation + " from " + m_Device.m_sIpAddr +
                             ": " + sWhy);
    return Report(true);
  }
  Str sBody;
  if (!RadidaFetchDescription(sLocation, "GET", Str(), Str(), sBody, m_pMonitor->m_pCallbacks, err,
                              msg))
    return Report(false);
  TavUpnpDeviceParser parser;
  Str sParseMsg;
  parser.Parse(sBody, sParseMsg, true);
  std::unique_ptr<TavUpnpDevice> pRoot(parser.m_pRoot);
  if (!pRoot) {
    err = TavTErr_Failure;
    msg = sParseMsg;
    return Report(false);
  }
  m_Device.m_sType = pRoot->m_sDeviceType;
  static const char* const kNaming[] = {"urn:schemas-wd-com:device:WdNAS",
                                        "urn:schemas-upnp-org:device:Nastorage",
                                        "urn:schemas-upnp-org:device:MediaServer:1"};
  if (m_Device.m_sName.IsEmpty()) {
    for (const char* psz : kNaming) {
      if (!StartsNoCase(m_Device.m_sType, psz)) continue;
      Str sName = pRoot->m_sFriendlyName;
      int nColon = sName.Find(':');
      if (nColon >= 0) sName = sName.Left(nColon);
      m_Device.m_sName = sName;
      Str s;
      s.Format("UPnP DeviceDescr: %s -> %s (%s)\n", m_Device.m_sIpAddr.GetRawString(),
               sName.GetRawString(), pRoot->m_sFriendlyName.GetRawString());
      m_pMonitor->cbMonitorLog(s);
      break;
    }
  }
  if (m_Device.m_sType.Find("InternetGatewayDevice") >= 0) m_Device.m_sComment = u"[router]";
  if (!m_Device.m_sComment.IsEmpty()) m_Device.m_sComment += u" ";
  m_Device.m_sComment += GfUtf8ToUnicode(pRoot->m_sModelName) + u" " +
                         GfUtf8ToUnicode(pRoot->m_sModelDescription) + u" (" +
                         GfUtf8ToUnicode(pRoot->m_sModelNumber) + u")";
  return Report(true);
}

bool RadidaDiscoveryMonitor::DescriptionFetch::WsdBranch(TavTermErr& err, Str& msg) {
  Str sXAddrs, sEndpoint;
  TAV::CTavList<Str> kinds;
  if (!ParseWSDiscoveryProbeMatches(m_Device.m_sPacket, sXAddrs, sEndpoint, kinds, err, msg))
    return Report(false);
  for (__POSITION* pos = kinds.GetHeadPosition(); pos != nullptr;)
    m_Device.m_sComment += u"[" + GfUtf8ToUnicode(kinds.GetNext(pos)) + u"]";
  if (sXAddrs.IsEmpty() || !HttpScheme(sXAddrs)) return Report(true);
  Str sWhy;
  if (!RadidaDescriptionUrlAllowed(sXAddrs, m_Device.m_sIpAddr, sWhy)) {
    m_pMonitor->cbMonitorLog("WS-Discovery address refused: " + sXAddrs + " from " +
                             m_Device.m_sIpAddr + ": " + sWhy);
    return Report(true);
  }
  Str sRequest, sAnswer;
  PrepareWSDiscoveryMessage(kWsaAnonymous, sEndpoint, kWsTransferGet, Str(), sRequest);
  if (!RadidaFetchDescription(sXAddrs, "POST", "application/soap+xml", sRequest, sAnswer,
                              m_pMonitor->m_pCallbacks, err, msg))
    return Report(false);
  Str sModel, sFriendly;
  if (!ParseWSDiscoveryDeviceDescription(sAnswer, sModel, sFriendly, err, msg))
    return Report(false);
  const Str& sShown = sFriendly.IsEmpty() ? sModel : sFriendly;
  if (!sShown.IsEmpty()) {
    if (!m_Device.m_sComment.IsEmpty()) m_Device.m_sComment += u" ";
    m_Device.m_sComment += GfUtf8ToUnicode(sShown);
  }
  return Report(true);
}

bool RadidaDiscoveryMonitor::DescriptionFetch::Execute(
    const CRefCountingPtr<ITavActionCallback>& /*callback*/, TavTermErr& err, Str& msg) {
  NameSteps(err, msg);
  switch (m_Device.m_eOrigin) {
    case RadidaProtocol_SsdpNotify:
    case RadidaProtocol_SsdpSearch:
      return UpnpBranch(err, msg);
    case RadidaProtocol_WSDiscovery:
      return WsdBranch(err, msg);
    default:
      return Report(true);
  }
}
