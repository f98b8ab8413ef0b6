// tav-smb-discovery.h: the process-wide discovery monitor, which finds the
// computers and devices of the local networks and keeps a table of them,
// one record per IPv4 address, for the SMB share file system's server list.
//
//   if (!StartRadidaDiscoveryMonitor(nullptr, err, sErr)) ...
//   TAV::CTavList<RadidaDiscoveryDevice> devices;
//   g_pStorageMonitor->GetDeviceList(devices, 3, err, sErr);  // kind 12: still collecting
//   ...
//   StopRadidaDiscoveryMonitor("tree init");
//
// The monitor runs on a task context of its own (at most 17 threads): a
// root task watches the interfaces every 10 seconds, keeps the records of
// this machine's own addresses, (re)starts the listener when the set of
// interfaces changes and drops records not described for an hour. The
// listener owns six UDP sockets (SSDP replies and 1900, mDNS 5353, NetBIOS
// 138 and 137, WS-Discovery replies), sends the probes every 180 seconds
// and checks every datagram in; each new device gets one description fetch
// (an SMB name probe, reverse mDNS, reverse DNS, then its UPnP or
// WS-Discovery description).
//
// Anyone on the network can send a datagram, so a description is fetched
// only from the device that answered: its URL must name, as a literal, the
// address the datagram came from, never a loopback address, over http or
// https, without redirects; at most `kRadidaDescriptionMaxBytes` are read,
// within `g_nRadidaDescriptionMaxSeconds`.
//
// Log lines: "Radida Monitor: " at level 0 for state changes and errors,
// "**SmbDisco: " details at level 2 (user-level logging) or 5.
//
// Thread-safety: the monitor's tables are guarded by "m_MonitorDataGuard";
// `g_pStorageMonitor` by "g_StorageMonitorLock" (the monitor lock may be
// held while the name-resolution cache lock is taken, never the reverse).
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-tight-array.h"
#include "portable/net/tav-udp-socket.h"
#include "portable/net/upnp/tav-upnp.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-task-context.h"
#include "portable/sys/tav-tasks.h"
#include "portable/sys/tav-time.h"
#include "smb/discovery/tav-smb-conf.h"
#include "smb/discovery/tav-smb-discovery-protocol.h"
#include "smb/discovery/tav-smb-resolve.h"

// Bounds of one description download (UPnP GET, WS-Transfer Get).
inline constexpr int kRadidaDescriptionMaxBytes = 256 * 1024;
// 10 seconds; tests set less before any fetch runs.
extern int g_nRadidaDescriptionMaxSeconds;

// One device found by discovery.
class RadidaDiscoveryDevice {
 public:
  using tav_relocatable = std::true_type;
  RadidaDiscoveryDevice() { Init(); }
  RadidaDiscoveryDevice(const RadidaDiscoveryDevice&) = default;
  RadidaDiscoveryDevice& operator=(const RadidaDiscoveryDevice&) = default;

  // Origin 8, no AFP, server type 3, time null, every text but the
  // datagram emptied.
  void Init();
  // Takes the other's non-empty name, type, comment, stub texts and SMB
  // version, its later time and its server type unless 3.
  void UpdateFrom(const RadidaDiscoveryDevice& other);
  TAV::CStringT<char16_t> ToString() const;

  TAV::CStringT<char> m_sIpAddr;  // dotted IPv4, the table's key
  TAV::CStringT<char> m_sName;
  EnRadidaDiscoveryProtocol m_eOrigin = RadidaProtocol_None;
  TAV::CStringT<char> m_sType;
  TAV::CStringT<char16_t> m_sComment;
  CTime m_timeLastSeen;
  TavUpnpDeviceStub m_UpnpStub;
  bool m_bAfp = false;
  EnTavSmbServerType m_eServerType = TavSmbServer_Unknown;
  TAV::CStringT<char> m_sSmbVersion;
  TAV::CStringT<char> m_sPacket;  // the datagram; never kept in the table
};

class RadidaDiscoveryMonitor {
 public:
  struct DeviceAndState {
    using tav_relocatable = std::true_type;
    RadidaDiscoveryDevice m_Device;
    int32_t m_nState = 0;  // 0 description pending, 1 described
  };

  // The root loop: interfaces, own addresses, listener, expiry.
  class MonitorRoot : public CTavActionBase {
   public:
    explicit MonitorRoot(RadidaDiscoveryMonitor* pMonitor) : m_pMonitor(pMonitor) {}
    using CTavActionBase::Execute;
    bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                 TAV::CStringT<char>& msg) override;
    bool GetFilteredIfaceMap(TAV::CTavMap<TAV::CStringT<char>, TavNetIface>& ifaces,
                             TavTermErr& err, TAV::CStringT<char>& msg);
    RadidaDiscoveryMonitor* m_pMonitor;
  };

  // The listener on the six discovery sockets.
  class MonitorLeaf : public CTavActionBase {
   public:
    MonitorLeaf(const TAV::CStringT<char>& sName, const TAV::CTavList<TAV::CStringT<char>>& ifaces,
                RadidaDiscoveryMonitor* pMonitor);
    using CTavActionBase::Execute;
    bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                 TAV::CStringT<char>& msg) override;
    bool DoMonitor(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                   TAV::CStringT<char>& msg);
    RadidaDiscoveryMonitor* m_pMonitor;
    TAV::CStringT<char> m_sName;
    TAV::CTavList<TAV::CStringT<char>> m_lsIfaces;
    CTightArray<vUdpSocket> m_aSockets;
  };

  // The description of one newly found device.
  class DescriptionFetch : public CTavActionBase {
   public:
    DescriptionFetch(const RadidaDiscoveryDevice& device, const TAV::CStringT<char>& sListenerName,
                     RadidaDiscoveryMonitor* pMonitor)
        : m_Device(device), m_pMonitor(pMonitor), m_sListenerName(sListenerName) {}
    using CTavActionBase::Execute;
    bool Execute(const CRefCountingPtr<ITavActionCallback>& callback, TavTermErr& err,
                 TAV::CStringT<char>& msg) override;
    RadidaDiscoveryDevice m_Device;
    RadidaDiscoveryMonitor* m_pMonitor;
    TAV::CStringT<char> m_sListenerName;

   private:
    bool Report(bool bResult);
    void NameSteps(TavTermErr& err, TAV::CStringT<char>& msg);
    bool UpnpBranch(TavTermErr& err, TAV::CStringT<char>& msg);
    bool WsdBranch(TavTermErr& err, TAV::CStringT<char>& msg);
  };

  explicit RadidaDiscoveryMonitor(ICopyCallbacks* pCallbacks);
  ~RadidaDiscoveryMonitor();
  RadidaDiscoveryMonitor(const RadidaDiscoveryMonitor&) = delete;
  RadidaDiscoveryMonitor& operator=(const RadidaDiscoveryMonitor&) = delete;

  bool Start(TavTermErr& err, TAV::CStringT<char>& msg);
  void WaitStop();
  // "monitor not started" (6); "monitor is collecting devices, please
  // wait" (12) for `nMinSeconds` after every (re)start of the listener.
  bool GetDeviceList(TAV::CTavList<RadidaDiscoveryDevice>& list, int nMinSeconds, TavTermErr& err,
                     TAV::CStringT<char>& msg);
  ICopyCallbacks* GetProgress() { return m_pCallbacks; }
  void SetUserLevelLogging(bool bOn);
  TAV::CStringT<char> GetDefaultGatewayFor(const TAV::CStringT<char>& sDest,
                                           const TAV::CStringT<char>& sIface);
  void StopLeaf(const TAV::CStringT<char>& sName, CRefCountingPtr<ITavTask>& task);
  // True when a description fetch is due for the record.
  bool DeviceCheckIn(RadidaDiscoveryDevice& device);
  void DeviceDescriptionDone(RadidaDiscoveryDevice& device);
  void cbMonitorError(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sError);
  void cbMonitorLog(const TAV::CStringT<char>& sText);
  void cbAddLeafSocket(const TAV::CStringT<char>& sName, vUdpSocket* pSocket);
  void cbRemoveLeafSocket(const TAV::CStringT<char>& sName);

  ICopyCallbacks* m_pCallbacks;
  QzGlobalCallback m_DefaultCallbacks;
  int32_t m_nRoundSeconds = 10;
  int32_t m_nDeviceTimeoutSec = 3600;
  CTime m_timeStarted;
  TavTaskExecContext m_TaskCtx{17, 17};
  TAV::CTavMap<TAV::CStringT<char>, CRefCountingPtr<ITavTask>> m_mLeafTasks;
  TAV::CRBMap<TAV::CStringT<char>, TAV::CStringT<char>> m_mGateways{10};
  TAV::CRBMap<TAV::CStringT<char>, vUdpSocket*> m_mLeafSockets{10};
  TAV::CTavMap<TAV::CStringT<char>, DeviceAndState> m_mDevices;
  CRefCountingPtr<ITavTask> m_pListenerTask;
  bool m_bUserLevelLogging = false;
  QzAutoCriticalSection m_MonitorDataGuard{"m_MonitorDataGuard"};
};

// The process-wide monitor and its lock.
extern RadidaDiscoveryMonitor* g_pStorageMonitor;
extern QzAutoCriticalSection g_StorageMonitorLock;

// Makes, switches to user-level logging and starts the process-wide
// monitor once; later calls return true and keep the first callbacks.
bool StartRadidaDiscoveryMonitor(ICopyCallbacks* pCallbacks, TavTermErr& err,
                                 TAV::CStringT<char>& msg);
// Stops the monitor's tasks, waits for them and deletes it.
void StopRadidaDiscoveryMonitor(const TAV::CStringT<char>& sReason);

// ---------------------------------------------------------------------------
// Probes: one datagram each on the caller's socket (ports 1900, 5353, 3702).

bool SendSSDPSearchQuery(const TAV::CStringT<char>& sDest, const TAV::CStringT<char>& sTarget,
                         vUdpSocket& sock, TavTermErr& err, TAV::CStringT<char>& msg);
bool SendMDNSQuery(const TAV::CStringT<char>& sDest, const TAV::CStringT<char>& sName,
                   bool bClassIn, vUdpSocket& sock, TavTermErr& err, TAV::CStringT<char>& msg);
bool SendWSDiscoveryProbe(const TAV::CStringT<char>& sDest, vUdpSocket& sock, TavTermErr& err,
                          TAV::CStringT<char>& msg);
// The texts the three send (tests and the fuzz seeds).
TAV::CStringT<char> MakeSSDPSearchQuery(const TAV::CStringT<char>& sTarget);
TAV::CStringT<char> MakeWSDiscoveryProbe();
bool MakeMDNSQuery(const TAV::CStringT<char>& sName, bool bClassIn, TAV::CStringT<char>& sQuery);

// ---------------------------------------------------------------------------
// mDNS answers

// The PTR names of the answer section, each followed by a blank, and the
// strings of "._device-info" TXT records joined by ", ".
bool ParseMDNSResponse(const TAV::CStringT<char>& sMessage, TAV::CStringT<char>& sPtrNames,
                       TAV::CStringT<char>& sDeviceInfo, TavTermErr& err, TAV::CStringT<char>& msg);
// Asks the host itself (unicast, port 5353) for the PTR names of its
// address; about three seconds at most.
bool ReverseResolveMDNS(const TAV::CStringT<char>& sAddr,
                        TAV::CTavList<TAV::CStringT<char16_t>>& names, ICopyCallbacks* pCallbacks,
                        TavTermErr& err, TAV::CStringT<char>& msg);
// The same with the port asked (tests).
bool ReverseResolveMDNSAtPort(const TAV::CStringT<char>& sAddr, int nPort,
                              TAV::CTavList<TAV::CStringT<char16_t>>& names,
                              ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& msg);

// ---------------------------------------------------------------------------
// WS-Discovery messages

bool ParseWSDiscoveryProbeMatches(const TAV::CStringT<char>& sMessage, TAV::CStringT<char>& sXAddrs,
                                  TAV::CStringT<char>& sEndpoint,
                                  TAV::CTavList<TAV::CStringT<char>>& kinds, TavTermErr& err,
                                  TAV::CStringT<char>& msg);
bool ParseWSDiscoveryDeviceDescription(const TAV::CStringT<char>& sMessage,
                                       TAV::CStringT<char>& sModelName,
                                       TAV::CStringT<char>& sFriendlyName, TavTermErr& err,
                                       TAV::CStringT<char>& msg);
void PrepareWSDiscoveryMessage(const TAV::CStringT<char>& sFrom, const TAV::CStringT<char>& sTo,
                               const TAV::CStringT<char>& sAction, const TAV::CStringT<char>& sBody,
                               TAV::CStringT<char>& sOut);

// ---------------------------------------------------------------------------
// Description downloads

// Whether `sUrl` may be fetched for a device that answered from `sSender`:
// http or https, its host the sender's own IPv4 literal, not loopback.
// False with the reason.
bool RadidaDescriptionUrlAllowed(const TAV::CStringT<char>& sUrl,
                                 const TAV::CStringT<char>& sSender, TAV::CStringT<char>& sWhy);
// One bounded exchange: no proxy, no redirects, 3-second connect, send and
// receive time-outs, at most `kRadidaDescriptionMaxBytes` of body within
// `g_nRadidaDescriptionMaxSeconds`. "description too large" and
// "description download too slow" (kind 6).
bool RadidaFetchDescription(const TAV::CStringT<char>& sUrl, const char* pszVerb,
                            const TAV::CStringT<char>& sContentType,
                            const TAV::CStringT<char>& sBody, TAV::CStringT<char>& sResponse,
                            ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& msg);
