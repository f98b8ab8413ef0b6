// tav-smb-discovery.cpp: the protocol texts, this computer's name, the
// device record, the monitor's table and the process-wide instance
// (tav-smb-discovery.h).
#include "smb/discovery/tav-smb-discovery.h"

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-socket-base.h"
#include "portable/sys/tav-time-convert.h"

using Str = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;

// Names the discovery protocols and keeps the table of devices found, one record per IPv4 address.
// The listener and the root pass sightings to DeviceCheckIn, which enters new senders and tells
// whether a description is due; DeviceDescriptionDone merges the result and marks the record
// described, and GetDeviceList copies the table out. The tables and the start time are shared
// between tasks and callers under m_MonitorDataGuard. Start has to run before GetDeviceList can
// succeed. The functions at the end make and delete one monitor for the process under
// g_StorageMonitorLock.
Str TavSmbRadidaProtocolToString(int32_t n) {
  switch (n) {
    case 0:
      return "SSDP NOTIFY";
    case 1:
      return "SSDP M-SEARCH";
    case 2:
      return "mDNS";
    case 3:
      return "LLMNR";
    case 4:
      return "SMB BROWSER";
    case 5:
      return "NetBIOS NBNS";
    case 6:
      return "WS-Discovery";
    case 7:
      return "System DNS";
    default:
      return "unknown";
  }
}

bool TavSmbGetThisComputerName(Str& sName, TavTermErr& /*err*/, Str& /*sErr*/) {
  sName.Empty();
  sName = QzGetComputerName();
  return true;
}

// ---------------------------------------------------------------------------
// The device record

void RadidaDiscoveryDevice::Init() {
  m_sIpAddr.Empty();
  m_sName.Empty();
  m_eOrigin = RadidaProtocol_None;
  m_sType.Empty();
  m_sComment.Empty();
  m_timeLastSeen = CTime();
  m_UpnpStub = TavUpnpDeviceStub();
  m_bAfp = false;
  m_eServerType = TavSmbServer_Unknown;
  m_sSmbVersion.Empty();
}

// Merges instead of assigning, so a poorer answer cannot wipe what is known: a record named "nas"
// updated with an empty name and a type keeps "nas" and gains the type. Address, origin and the
// AFP flag are not carried over; DeviceCheckIn merges that flag.
void RadidaDiscoveryDevice::UpdateFrom(const RadidaDiscoveryDevice& o) {
  if (!o.m_sName.IsEmpty()) m_sName = o.m_sName;
  if (!o.m_sType.IsEmpty()) m_sType = o.m_sType;
  if (!o.m_sComment.IsEmpty()) m_sComment = o.m_sComment;
  if (!o.m_UpnpStub.m_sServer.IsEmpty()) m_UpnpStub.m_sServer = o.m_UpnpStub.m_sServer;
  if (!o.m_UpnpStub.m_sLocation.IsEmpty()) m_UpnpStub.m_sLocation = o.m_UpnpStub.m_sLocation;
  if (!o.m_sSmbVersion.IsEmpty()) m_sSmbVersion = o.m_sSmbVersion;
  if (o.m_timeLastSeen > m_timeLastSeen) m_timeLastSeen = o.m_timeLastSeen;
  if (o.m_eServerType != TavSmbServer_Unknown) m_eServerType = o.m_eServerType;
}

WStr RadidaDiscoveryDevice::ToString() const {
  WStr s = u"Origin: " + GfUtf8ToUnicode(TavSmbRadidaProtocolToString(m_eOrigin));
  s.AppendFormat(u"\nName: %S\n", GfPrintableA(m_sName).GetRawString());
  s.AppendFormat(u"IpAddr: %S\n", m_sIpAddr.GetRawString());
  s.AppendFormat(u"Type: %S\n", m_sType.GetRawString());
  // The comment is already UTF-16, hence %s where the char fields take %S.
  s.AppendFormat(u"Comment: %s\n", m_sComment.GetRawString());
  Str sTime, sMsg;
  s += u"Last seen: ";
  // If the time cannot be converted, the converter's message is shown in its place.
  if (QzUnixTimeToInetTime(static_cast<uint32_t>(m_timeLastSeen.GetTime()), sTime, sMsg))
    s += GfUtf8ToUnicode(sTime);
  else
    s += GfUtf8ToUnicode(sMsg);
  return s;
}

// ---------------------------------------------------------------------------
// The monitor

RadidaDiscoveryMonitor::RadidaDiscoveryMonitor(ICopyCallbacks* pCallbacks)
    : m_pCallbacks(pCallbacks ? pCallbacks : &m_DefaultCallbacks),
      m_mLeafTasks(17, 0.75f, 0.25f, 2.25f, 10),
      m_mDevices(17, 0.75f, 0.25f, 2.25f, 10) {}

// The tasks hold a raw pointer to this monitor, so they must be over before its members go.
RadidaDiscoveryMonitor::~RadidaDiscoveryMonitor() { WaitStop(); }

// Only waits. The root loops until a callback reports a stop, so the stop has to be set before
// this is called.
void RadidaDiscoveryMonitor::WaitStop() { m_TaskCtx.WaitAll(); }

bool RadidaDiscoveryMonitor::GetDeviceList(TAV::CTavList<RadidaDiscoveryDevice>& list,
                                           int nMinSeconds, TavTermErr& err, Str& msg) {
  // Emptied before the checks, so a refusal leaves the caller with an empty list, not an old one.
  list.RemoveAll();
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::GetDeviceList");
  // Null before Start and again once the root has ended.
  if (m_timeStarted.IsNull()) {
    err = TavTErr_Failure;
    msg = "monitor not started";
    return false;
  }
  // With nMinSeconds 3, a call 2 seconds after the start is refused and one after 3 seconds is
  // served.
  if ((CTime::GetCurrentTime() - m_timeStarted).GetTotalSeconds() < nMinSeconds) {
    err = static_cast<TavErrType>(12);
    msg = "monitor is collecting devices, please wait";
    return false;
  }
  // Copies records whose description is still pending too, so a name or type may be empty.
  for (__POSITION* pos = m_mDevices.GetStartPosition(); pos != nullptr;)
    list.AddTail(m_mDevices.GetNextValue(pos).m_Device);
  return true;
}

void RadidaDiscoveryMonitor::SetUserLevelLogging(bool bOn) {
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::SetUserLevelLogging");
  m_bUserLevelLogging = bOn;
}

// Finds the gateway by the local interface address: sIface if given, else the address the best
// route to sDest uses. The result is empty if sDest does not parse, no route is found or that
// interface has no gateway entry.
Str RadidaDiscoveryMonitor::GetDefaultGatewayFor(const Str& sDest, const Str& sIface) {
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::GetDefaultGatewayFor");
  Str sAddr = sIface;
  if (sAddr.IsEmpty()) {
    uint32_t nAddr = 0;
    TavTermErr err;
    Str sErr;
    if (!TavParseIPv4(sDest.GetRawString(), nAddr, err, sErr)) return Str();
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    // Taken over without conversion, so the parsed value must already be in network byte order.
    sin.sin_addr.s_addr = nAddr;
    if (!TavSocketGetBestRoute(reinterpret_cast<const sockaddr*>(&sin), true, sAddr, err, sErr))
      return Str();
  }
  Str sGateway;
  m_mGateways.Lookup(sAddr, sGateway);
  return sGateway;
}

void RadidaDiscoveryMonitor::StopLeaf(const Str& sName, CRefCountingPtr<ITavTask>& task) {
  {
    // The socket belongs to the leaf, which unregisters it under this same lock; holding it keeps
    // the pointer valid during Disconnect. The block ends before Stop because the ending leaf
    // needs the lock in cbRemoveLeafSocket.
    QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::StopLeaf");
    vUdpSocket* pSocket = nullptr;
    if (m_mLeafSockets.Lookup(sName, pSocket) && pSocket) pSocket->Disconnect();
  }
  if (task) task->Stop(true);
}

// A known record's time is not refreshed here, only the caller's. Its age therefore counts from
// the last description, and a device that keeps sending is still dropped, then entered and
// described anew.
bool RadidaDiscoveryMonitor::DeviceCheckIn(RadidaDiscoveryDevice& device) {
  device.m_timeLastSeen = CTime::GetCurrentTime();
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::DeviceCheckIn");
  auto* pPair = m_mDevices.Lookup(device.m_sIpAddr);
  if (pPair == nullptr) {
    DeviceAndState& entry = m_mDevices[device.m_sIpAddr];
    entry.m_Device = device;
    // Only the table's copy loses the datagram; the caller's device keeps it for the description
    // fetch.
    entry.m_Device.m_sPacket.Empty();
    entry.m_nState = 0;
    return true;
  }
  DeviceAndState& entry = pPair->m_value;
  // Done before the state test, so a datagram arriving during a pending fetch can still set the
  // flag. It is never cleared here.
  if (device.m_bAfp) entry.m_Device.m_bAfp = true;
  // A fetch is already under way; a second would only repeat it.
  if (entry.m_nState == 0) return false;
  // The last description brought no name, so the next datagram is a reason to try again.
  if (entry.m_Device.m_sName.IsEmpty()) {
    entry.m_nState = 0;
    return true;
  }
  // A named record without a type is fetched again only for SSDP: after an mDNS description
  // without a type, a NOTIFY gives true, a NetBIOS datagram false.
  if (entry.m_Device.m_sType.IsEmpty() && device.m_eOrigin == RadidaProtocol_SsdpNotify) {
    entry.m_nState = 0;
    return true;
  }
  return false;
}

void RadidaDiscoveryMonitor::DeviceDescriptionDone(RadidaDiscoveryDevice& device) {
  device.m_timeLastSeen = CTime::GetCurrentTime();
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::DeviceDescriptionDone");
  auto* pPair = m_mDevices.Lookup(device.m_sIpAddr);
  // The record may have expired while the fetch ran; it is made again so the result is not lost.
  if (pPair == nullptr) {
    DeviceAndState& fresh = m_mDevices[device.m_sIpAddr];
    fresh.m_Device.Init();
    fresh.m_Device.m_sIpAddr = device.m_sIpAddr;
    fresh.m_nState = 1;
    pPair = m_mDevices.Lookup(device.m_sIpAddr);
  }
  DeviceAndState& entry = pPair->m_value;
  entry.m_Device.UpdateFrom(device);
  entry.m_nState = 1;
  // Names learnt from the network go to the resolver's cache only where
  // the network may answer for them (the cache is asked before DNS).
  if (!entry.m_Device.m_sName.IsEmpty() && RadidaResolveNetworkMayAnswer(entry.m_Device.m_sName))
    RadidaResolveCacheUpdate(entry.m_Device.m_sName, entry.m_Device.m_sIpAddr);
}

void RadidaDiscoveryMonitor::cbMonitorError(const Str& sName, const Str& sError) {
  Str s;
  s.Format("Radida Monitor: (monitor on %s) monitoring error: %s", sName.GetRawString(),
           sError.GetRawString());
  // Called before the lock is taken, so the callback does not run under m_MonitorDataGuard.
  m_pCallbacks->cbLog(0, s, nullptr);
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::cbMonitorError");
  m_mLeafTasks.RemoveKey(sName);
}

void RadidaDiscoveryMonitor::cbMonitorLog(const Str& sText) {
  bool bUser = false;
  {
    QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::cbMonitorLog");
    bUser = m_bUserLevelLogging;
  }
  m_pCallbacks->cbLog(bUser ? 2 : 5, "**SmbDisco: " + sText, nullptr);
}

// Stores a borrowed pointer: the leaf must call cbRemoveLeafSocket before its socket array goes.
void RadidaDiscoveryMonitor::cbAddLeafSocket(const Str& sName, vUdpSocket* pSocket) {
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::cbAddLeafSocket");
  m_mLeafSockets.SetAt(sName, pSocket);
}

void RadidaDiscoveryMonitor::cbRemoveLeafSocket(const Str& sName) {
  QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::cbRemoveLeafSocket");
  m_mLeafSockets.RemoveKey(sName);
}

bool RadidaDiscoveryMonitor::Start(TavTermErr& err, Str& msg) {
  {
    QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::Start");
    if (!m_timeStarted.IsNull()) return true;
  }
  if (!TavSocketStartUp(err, msg)) {
    msg = "socket startup: " + msg;
    return false;
  }
  {
    QzCritSecLock lock(m_MonitorDataGuard, "RadidaDiscoveryMonitor::Start");
    // Set before the root runs, so early GetDeviceList calls are told to wait rather than that
    // nothing was started. The root sets it again when it starts a listener.
    m_timeStarted = CTime::GetCurrentTime();
  }
  CRefCountingPtr<ITavTask> task =
      m_TaskCtx.Start(CRefCountingPtr<ITavAction>(new MonitorRoot(this)));
  if (!task) {
    err = TavTErr_Failure;
    msg = "failed to start root monitor";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The process-wide instance

RadidaDiscoveryMonitor* g_pStorageMonitor = nullptr;
QzAutoCriticalSection g_StorageMonitorLock("g_StorageMonitorLock");

bool StartRadidaDiscoveryMonitor(ICopyCallbacks* pCallbacks, TavTermErr& err, Str& msg) {
  QzCritSecLock lock(g_StorageMonitorLock, "StartRadidaDiscoveryMonitor");
  if (g_pStorageMonitor) return true;
  g_pStorageMonitor = new RadidaDiscoveryMonitor(pCallbacks);
  g_pStorageMonitor->SetUserLevelLogging(true);
  return g_pStorageMonitor->Start(err, msg);
}

// Holds g_StorageMonitorLock throughout the wait, so a monitor task must not take that lock or the
// wait would not end.
void StopRadidaDiscoveryMonitor(const Str& sReason) {
  QzCritSecLock lock(g_StorageMonitorLock, "StopRadidaDiscoveryMonitor");
  if (!g_pStorageMonitor) return;
  ICopyCallbacks* pProgress = g_pStorageMonitor->GetProgress();
  // This is what ends the root and the listener; it must come before WaitStop.
  pProgress->cbSetStop(true, sReason);
  g_pStorageMonitor->WaitStop();
  // The callbacks may be the caller's and live on, and a later monitor using them would stop at
  // once if the stop stayed set. They may also be the monitor's own member, so this comes before
  // the delete.
  pProgress->cbResetStop("RadidaDiscoveryMonitor stopped");
  delete g_pStorageMonitor;
  g_pStorageMonitor = nullptr;
}
