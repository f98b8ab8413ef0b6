// qz-upnp-mapping.cpp: the full UPnP discovery and the port mapping of the
// registration node; see qz-upnp-mapping.h.
//
// The proposed external port is the first port plus the last byte of the
// internal address, so that several servers behind one router choose
// different ports. A mapping of that port that already leads to this
// server is reused; one that is ours but stale (our tag, or our address
// with another port) is replaced; one of another device is left alone and
// this gateway counts as failed, since deleting it would cut that device
// off.
#include "fileserver/qz-registration.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/net/tav-net-interfaces.h"

using CStr = TAV::CStringT<char>;

namespace {

int32_t FilePort() {
  QzCritSecLock lock(g_server.Lock(), "QzUpnpFilePort");
  return g_server.Settings.m_nQztpFilePort;
}

// The proposed port: the first port plus the number after the last ".".
int32_t ProposedPort(const CStr& sIntAddr) {
  int32_t nPort = g_nQZTP_ext_port_start.load();
  int nDot = sIntAddr.ReverseFind('.');
  if (nDot >= 0 && nDot + 1 < sIntAddr.GetLength())
    nPort += atoi(sIntAddr.GetRawString() + nDot + 1);
  return nPort;
}

bool IsOurMapping(const TavUpnpPortMapping& m, const CStr& sIntAddr) {
  return m.m_sInternalClient == sIntAddr ||
         m.m_sDescription.Left(g_sUPNP_tagA.GetLength()) == g_sUPNP_tagA;
}

}  // namespace

bool QzMediatorRegisterServer::MapPortNewOrExisting(const TavUpnpService& service,
                                                    const CStr& sIntAddr, int32_t nProposedPort,
                                                    TavUpnpPortMapping& mapping,
                                                    TavHttpConnection& conn, TavTermErr& err,
                                                    CStr& sErr) {
  TAV_ASSERT_EX(nProposedPort >= g_nQZTP_ext_port_start.load(), 0,
                "nProposedPort >= g_nQZTP_ext_port_start", 0);
  TAV_ASSERT_EX(nProposedPort < g_nQZTP_ext_port_start.load() + QZTP_EXT_PORT_NPORTS, 0,
                "nProposedPort < g_nQZTP_ext_port_start + QZTP_EXT_PORT_NPORTS", 0);
  const int32_t nFilePort = FilePort();
  Log(2, CStr().Format("UPnP: MapPortNewOrExisting: ProposedPort=%d", nProposedPort));
  TavUpnpPortMapping existing;
  TavTermErr errLookup;
  CStr sErrLookup;
  if (TavUpnpGetSpecificPortMappingEntry(service, "", nProposedPort, "TCP", existing, conn,
                                         m_pCallbacks, errLookup, sErrLookup)) {
    Log(0, CStr().Format("UPnP: Existing IpPort %s:%d <-> %s:%d ",
                         existing.m_sInternalClient.GetRawString(), existing.m_nInternalPort,
                         sIntAddr.GetRawString(), nFilePort));
    if (existing.m_sInternalClient == sIntAddr && existing.m_nInternalPort == nFilePort) {
      mapping = existing;
      Log(2, CStr().Format("UPnP: reuse existing port mapping: %d -> %s:%d on device '%s'",
                           existing.m_nExternalPort, existing.m_sInternalClient.GetRawString(),
                           existing.m_nInternalPort, service.DeviceName.GetRawString()));
      return true;
    }
    if (!IsOurMapping(existing, sIntAddr)) {
      err = TavTErr_Failure;
      sErr = "port mapping of another device left alone: " + QzUpnpMappingStr(existing);
      return false;
    }
    Log(2, CStr().Format("UPnP: delete port mapping: %d -> (whatever) on device '%s'",
                         nProposedPort, service.DeviceName.GetRawString()));
    TavUpnpDeletePortMapping(service, static_cast<uint16_t>(nProposedPort), "TCP", conn,
                             m_pCallbacks, errLookup, sErrLookup);
  } else {
    Log(0, CStr().Format("UPnP: Cannot Lookup port %d on device %s: %s", nProposedPort,
                         service.DeviceName.GetRawString(), sErrLookup.GetRawString()));
  }
  Log(2,
      CStr().Format("UPnP: adding port mapping to device '%s'", service.DeviceName.GetRawString()));
  TavUpnpPortMapping m;
  m.m_nExternalPort = nProposedPort;
  m.m_sInternalClient = sIntAddr;
  m.m_nInternalPort = nFilePort;
  m.m_sProtocol = "TCP";
  m.m_bEnabled = true;
  m.m_sLeaseDuration = "0";
  m.m_sDescription.Format("%s %d-%s:%d", g_sUPNP_tagA.GetRawString(), nProposedPort,
                          sIntAddr.GetRawString(), nFilePort);
  if (!TavUpnpAddPortMapping(service, m, conn, m_pCallbacks, err, sErr)) {
    err = TavTErr_Failure;
    sErr = "port mapping add:" + sErr;
    return false;
  }
  mapping = m;
  Log(2, CStr().Format("UPnP: new-mapped external port %d -> %s:%d on device '%s'",
                       m.m_nExternalPort, m.m_sInternalClient.GetRawString(), m.m_nInternalPort,
                       service.DeviceName.GetRawString()));
  return true;
}

bool QzMediatorRegisterServer::UpnpDiscovery(QzUpnpCacheEntry& entry, const CStr& sIntAddr,
                                             const CStr& sExtAddr, int32_t& nExtPort, CStr& sDevice,
                                             TavHttpConnection& conn, TavTermErr& err, CStr& sErr) {
  nExtPort = 0;
  sDevice.Empty();
  TavNetIfaceList ifaces;
  if (!TavSocketGetNetIfaces(true, ifaces, err, sErr)) {
    sErr = "UPnP: cannot list interfaces: " + sErr;
    return false;
  }
  CStr sGateway;
  bool bFound = false;
  for (__POSITION* pos = ifaces.GetHeadPosition(); pos != nullptr;) {
    const TavNetIface& f = ifaces.GetNext(pos);
    if (f.addr == sIntAddr) {
      sGateway = f.gateway;
      bFound = true;
      break;
    }
  }
  if (!bFound) {
    err = TavTErr_Failure;
    sErr = "UPnP: Did not find Local Net for Local IPaddr: " + sIntAddr;
    return false;
  }
  int32_t nProposed = ProposedPort(sIntAddr);
  Log(2, CStr().Format("UPnP: Got Local Net: MyIntIpAddr=%s Gateway=%s ProposedExtPort=%d",
                       sIntAddr.GetRawString(), sGateway.GetRawString(), nProposed));
  SetStatus(0, QzStage_Upnp, "UPNP: === Full Discovery ===");
  bool bResult = false;
  TavUpnpServiceList services;
  if (!TavUpnpDiscoverWICServices(sIntAddr, sGateway, services, conn, m_pCallbacks, err, sErr)) {
    sErr = "UPNP: Cannot get WIC Services: " + sErr;
  } else {
    CStr sLastFailure;
    bool bMapped = false;
    for (__POSITION* pos = services.GetHeadPosition(); pos != nullptr;) {
      const TavUpnpService& svc = services.GetNext(pos);
      if (ShouldStop()) return false;
      Log(0, "UPnP: got Device with our Local IP addr " + sIntAddr);
      TavUpnpPortMapping m;
      TavTermErr errMap;
      CStr sErrMap;
      if (!MapPortNewOrExisting(svc, sIntAddr, nProposed, m, conn, errMap, sErrMap)) {
        Log(0, "UPNP: " + sErrMap);
        sLastFailure = sErrMap + "; ";
        continue;
      }
      if (ShouldStop()) return false;
      nExtPort = m.m_nExternalPort;
      CStr sRouterAddr;
      bResult = TavUpnpGetExternalIPAddress(svc, sRouterAddr, conn, m_pCallbacks, err, sErr);
      if (bResult) {
        Log(2, CStr().Format("UPnP: sExtIpAddrPerRouter=%s", sRouterAddr.GetRawString()));
        if (sRouterAddr != sExtAddr)
          Log(0, CStr().Format("UPnP: External Address Router/Actual differs, must be Double NAT: "
                               "ExtIpAddrPerRouter=%s ExtIpAddrActual=%s",
                               sRouterAddr.GetRawString(), sExtAddr.GetRawString()));
      } else {
        Log(2, CStr().Format("UPnP: Cannot get External IP addr: %s", sErr.GetRawString()));
      }
      conn.Disconnect(false);
      entry.m_service = svc;
      entry.m_mapping = m;
      sDevice = svc.DeviceName;
      Log(0, "UPnP: mapped OK: " + QzUpnpMappingStr(m));
      bMapped = true;
      break;
    }
    if (!bMapped) {
      err = TavTErr_Failure;
      sErr = "UPNP: all found devices are not good: " + sLastFailure;
    }
  }
  // The cache remembers the outcome, the no-device marker too.
  CStr sMyExt, sMyInt;
  QzGetMyIpAddrs(sMyExt, sMyInt);
  const int32_t nFilePort = FilePort();
  if (entry.m_mapping.m_nExternalPort == 0 || entry.m_mapping.m_nInternalPort == 0 ||
      entry.m_mapping.m_sInternalClient.IsEmpty()) {
    entry.m_mapping.m_nExternalPort = kQzUpnpNoDevicePort;
    entry.m_mapping.m_nInternalPort = nFilePort;
    entry.m_mapping.m_sInternalClient = sMyInt;
  }
  entry.m_nCreated = static_cast<uint32_t>(time(nullptr));
  entry.m_sExtAddr = sMyExt;
  entry.m_sIntAddr = sMyInt;
  entry.m_nIntPort = nFilePort;
  m_upnpCache.Set(entry);
  TavTermErr errSave;
  CStr sErrSave;
  CStr sFolder;
  {
    QzCritSecLock lock(g_server.Lock(), "UpnpDiscovery-Save");
    sFolder = g_server.ProfileFolder;
  }
  m_upnpCache.Save(sFolder, errSave, sErrSave);
  return bResult;
}
