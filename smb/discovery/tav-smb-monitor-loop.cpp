// tav-smb-monitor-loop.cpp: the monitor's root and its listener
// (tav-smb-discovery.h).
#include <sys/socket.h>

#include "portable/core/tav-string-util.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/sys/tav-time.h"
#include "smb/discovery/tav-smb-discovery.h"

using Str = TAV::CStringT<char>;

namespace {

// Runs the two long-lived tasks that feed the device table. In each round the root lists the
// private interfaces, renews the gateways, enters this machine's own addresses, replaces the
// listener when the set of addresses changed and drops old records. The listener sends the probes,
// waits on its six sockets, checks each accepted sender in and starts a DescriptionFetch where one
// is due. Both reach the shared tables under m_MonitorDataGuard, and both end when the monitor's
// callbacks report a stop; the root can also cancel the listener.
constexpr const char kSsdpGroup[] = "239.255.255.250";
constexpr const char kMdnsGroup[] = "224.0.0.251";
// Serves both as the gap between probes and as the poll time-out (180 * 1000 ms), so a quiet
// network still gets its next probes on time.
constexpr int kProbeSeconds = 180;

bool StartsNoCase(const Str& s, const char* psz) {
  int n = static_cast<int>(strlen(psz));
  return s.GetLength() >= n && s.Left(n).CompareNoCase(psz) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The root

bool RadidaDiscoveryMonitor::MonitorRoot::GetFilteredIfaceMap(
    TAV::CTavMap<Str, TavNetIface>& ifaces, TavTermErr& err, Str& msg) {
  // Emptied first, so a failed listing leaves no entries of an earlier call.
  ifaces.RemoveAll();
  TavNetIfaceList list;
  if (!TavSocketGetNetIfaces(true, list, err, msg)) return false;
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const TavNetIface& f = list.GetNext(pos);
    // Interfaces with other addresses are left out altogether: they get no own record, no gateway
    // entry and no group membership.
    if (QzIsIpAddrPrivate(f.addr.GetRawString())) ifaces[f.addr] = f;
  }
  return true;
}

bool RadidaDiscoveryMonitor::MonitorRoot::Execute(const CRefCountingPtr<ITavActionCallback>&,
                                                  TavTermErr& /*err*/, Str& /*msg*/) {
  // Failures inside a round are logged and the loop goes on; the task itself returns true.
  RadidaDiscoveryMonitor& mon = *m_pMonitor;
  ICopyCallbacks* pCb = mon.m_pCallbacks;
  for (;;) {
    TAV::CTavMap<Str, TavNetIface> ifaces;
    TavTermErr err;
    Str msg;
    if (!GetFilteredIfaceMap(ifaces, err, msg)) {
      pCb->cbLog(0, "Radida Monitor: failed to list network interfaces: " + msg, nullptr);
      // A failed listing counts as no interfaces: the known addresses are dropped below and the
      // listener stops, until a later round lists them again.
      ifaces.RemoveAll();
    }
    {
      QzCritSecLock lock(mon.m_MonitorDataGuard, "RadidaDiscoveryMonitor::MonitorRoot::Execute");
      // Rebuilt under one hold of the lock, so GetDefaultGatewayFor never meets a half-filled map.
      mon.m_mGateways.RemoveAll();
      for (__POSITION* pos = ifaces.GetStartPosition(); pos != nullptr;) {
        const TavNetIface& f = ifaces.GetNextValue(pos);
        if (!f.gateway.IsEmpty() && f.gateway != "0.0.0.0")
          mon.m_mGateways.SetAt(f.addr, f.gateway);
      }
    }
    for (__POSITION* pos = ifaces.GetStartPosition(); pos != nullptr;) {
      const TavNetIface& f = ifaces.GetNextValue(pos);
      RadidaDiscoveryDevice own;
      own.m_eOrigin = RadidaProtocol_None;
      own.m_sComment = u"this computer";
      own.m_sIpAddr = f.addr;
      own.m_eServerType = TavSmbServer_macOS;
      // True when the address is new, has expired or still lacks a name. The name is known
      // locally, so the record is completed at once without a fetch. Both calls take the lock
      // themselves, so it is not held here.
      if (mon.DeviceCheckIn(own)) {
        TavSmbGetThisComputerName(own.m_sName, err, msg);
        mon.DeviceDescriptionDone(own);
      }
    }
    bool bChanged = false;
    TAV::CTavList<Str> addrs;
    {
      QzCritSecLock lock(mon.m_MonitorDataGuard, "RadidaDiscoveryMonitor::MonitorRoot::Execute");
      for (__POSITION* pos = ifaces.GetStartPosition(); pos != nullptr;) {
        const Str& sAddr = ifaces.GetNextKey(pos);
        addrs.AddTail(sAddr);
        if (mon.m_mLeafTasks.Lookup(sAddr) == nullptr) {
          mon.m_mLeafTasks[sAddr] = CRefCountingPtr<ITavTask>();
          bChanged = true;
        }
      }
      // Collected first and removed afterwards, because removing a key during the walk could
      // invalidate the position.
      TAV::CTavList<Str> gone;
      for (__POSITION* pos = mon.m_mLeafTasks.GetStartPosition(); pos != nullptr;) {
        const Str& sAddr = mon.m_mLeafTasks.GetNextKey(pos);
        if (ifaces.Lookup(sAddr) == nullptr) gone.AddTail(sAddr);
      }
      for (__POSITION* pos = gone.GetHeadPosition(); pos != nullptr;) {
        mon.m_mLeafTasks.RemoveKey(gone.GetNext(pos));
        bChanged = true;
      }
    }
    // Groups are joined per interface when a listener starts, so a changed set needs a new one.
    // The old one is stopped first: it may hold ports 138 and 137, and a listener that cannot bind
    // them goes on without them.
    if (bChanged && mon.m_pListenerTask) {
      mon.StopLeaf(Str(), mon.m_pListenerTask);
      mon.m_pListenerTask = CRefCountingPtr<ITavTask>();
    }
    if (!mon.m_pListenerTask && !ifaces.IsEmpty()) {
      pCb->cbLog(0, "Radida Monitor: starting monitor listener", nullptr);
      mon.m_pListenerTask =
          mon.m_TaskCtx.Start(CRefCountingPtr<ITavAction>(new MonitorLeaf(Str(), addrs, &mon)));
      QzCritSecLock lock(mon.m_MonitorDataGuard, "RadidaDiscoveryMonitor::MonitorRoot::Execute-2");
      mon.m_timeStarted = CTime::GetCurrentTime();
    }
    bool bStop = false;
    Str sReason;
    // Waits in one-second steps, ten by default, so that a stop is noticed within about a second.
    for (int i = 0; i < mon.m_nRoundSeconds && !bStop; i++) {
      TavTermErr e;
      if (pCb->cbShouldStop(e, sReason)) {
        bStop = true;
      } else if (g_callback.cbShouldStop(e, sReason)) {
        sReason = "Global shutdown";
        // The listener asks only the monitor's callbacks, so a global shutdown has to be passed on
        // to them.
        pCb->cbSetStop(true, sReason);
        bStop = true;
      } else {
        QzSleepMilliSec(1000);
      }
    }
    {
      QzCritSecLock lock(mon.m_MonitorDataGuard, "RadidaDiscoveryMonitor::MonitorRoot::Execute-5");
      CTime tNow = CTime::GetCurrentTime();
      TAV::CTavList<Str> old;
      for (__POSITION* pos = mon.m_mDevices.GetStartPosition(); pos != nullptr;) {
        auto* pPair = mon.m_mDevices.GetNext(pos);
        // The limit itself still passes: at 3600 seconds a record stays, at 3601 it goes.
        if ((tNow - pPair->m_value.m_Device.m_timeLastSeen).GetTotalSeconds() >
            mon.m_nDeviceTimeoutSec)
          old.AddTail(pPair->m_key);
      }
      for (__POSITION* pos = old.GetHeadPosition(); pos != nullptr;)
        mon.m_mDevices.RemoveKey(old.GetNext(pos));
    }
    if (bStop) {
      Str s;
      s.Format("Radida Monitor: stopping, reason: '%s'", sReason.GetRawString());
      pCb->cbLog(0, s, nullptr);
      break;
    }
  }
  QzCritSecLock lock(mon.m_MonitorDataGuard, "RadidaDiscoveryMonitor::MonitorRoot::Execute-6");
  // Makes GetDeviceList answer "monitor not started" again and lets Start begin anew.
  mon.m_timeStarted = CTime();
  return true;
}

// ---------------------------------------------------------------------------
// The listener

RadidaDiscoveryMonitor::MonitorLeaf::MonitorLeaf(const Str& sName, const TAV::CTavList<Str>& ifaces,
                                                 RadidaDiscoveryMonitor* pMonitor)
    : m_pMonitor(pMonitor), m_sName(sName) {
  // Takes its own copy, since the root's list lives for one round only.
  for (__POSITION* pos = ifaces.GetHeadPosition(); pos != nullptr;)
    m_lsIfaces.AddTail(ifaces.GetNext(pos));
}

bool RadidaDiscoveryMonitor::MonitorLeaf::Execute(const CRefCountingPtr<ITavActionCallback>& cb,
                                                  TavTermErr& err, Str& msg) {
  bool bOk = DoMonitor(cb, err, msg);
  // Done on every outcome: the map points into this object's m_aSockets and must not outlive it.
  m_pMonitor->cbRemoveLeafSocket(m_sName);
  // A requested stop is a normal end, not an error to report.
  if (bOk || err == TavTErr_UserStop) return true;
  m_pMonitor->cbMonitorError(m_sName, msg);
  return false;
}

// Returns true only when canceled; a stop gives false with TavTErr_UserStop, which Execute turns
// into success.
bool RadidaDiscoveryMonitor::MonitorLeaf::DoMonitor(const CRefCountingPtr<ITavActionCallback>& cb,
                                                    TavTermErr& err, Str& msg) {
  RadidaDiscoveryMonitor& mon = *m_pMonitor;
  ICopyCallbacks* pCb = mon.m_pCallbacks;
  m_aSockets.SetSize(6);
  // Puts the failed step in front of the message the call left in msg, and gives the false to
  // return.
  auto Prefix = [&](const char* psz) {
    msg = psz + msg;
    return false;
  };
  // 0: SSDP searches and their answers.
  if (!m_aSockets[0].Create(pCb, err, msg)) return Prefix("create UDP socket: ");
  // The one socket StopLeaf can reach to disturb a waiting listener.
  mon.cbAddLeafSocket(m_sName, &m_aSockets[0]);
  // Port 0 lets the system choose one; search answers come back to the port the M-SEARCH was sent
  // from.
  if (!m_aSockets[0].Bind(m_sName, 0, err, msg)) return Prefix("bind UDP socket: ");
  // 1 and 2: the SSDP and mDNS groups.
  struct {
    int nPort;
    const char* pszGroup;
    const char* pszJoinFormat;
  } groups[2] = {{1900, kSsdpGroup, "Failed to join UDP multicast group '%s' on iface '%s': %s"},
                 {5353, kMdnsGroup, "Cannot join UDP multicast group '%s' on iface '%s': %s"}};
  for (int g = 0; g < 2; g++) {
    vUdpSocket& s = m_aSockets[static_cast<size_t>(1 + g)];
    if (!s.Create(pCb, err, msg)) return Prefix("create UDP socket: ");
    // Must precede Bind: other programs on this computer, such as its mDNS responder, may have
    // these ports open as well.
    if (!s.SetBoolOption(SO_REUSEPORT, 1, err, msg)) return Prefix("set SO_REUSEPORT: ");
    if (!s.Bind(Str(), groups[g].nPort, err, msg)) return Prefix("bind UDP socket: ");
    for (__POSITION* pos = m_lsIfaces.GetHeadPosition(); pos != nullptr;) {
      const Str& sIface = m_lsIfaces.GetNext(pos);
      Str sJoin;
      // One interface that cannot join ends the listener with an error.
      if (!s.JoinMulticastGroup(groups[g].pszGroup, sIface, err, sJoin)) {
        msg.Format(groups[g].pszJoinFormat, groups[g].pszGroup, sIface.GetRawString(),
                   sJoin.GetRawString());
        return false;
      }
    }
  }
  // 3 and 4: NetBIOS datagrams and name service, when the ports are free.
  for (int k = 0; k < 2; k++) {
    vUdpSocket& s = m_aSockets[static_cast<size_t>(3 + k)];
    if (!s.Create(pCb, err, msg)) return Prefix("create UDP socket: ");
    TavTermErr e2;
    Str s2;
    // A port already taken is no error: its message is dropped and the socket stays unbound. k 0
    // gives port 138 on socket 3, k 1 port 137 on socket 4, the order the switch below relies on.
    if (s.Bind(Str(), k == 0 ? 138 : 137, e2, s2) && !s.SetBoolOption(SO_BROADCAST, 1, err, msg))
      return Prefix("set SO_BROADCAST: ");
  }
  // 5: the WS-Discovery probe and its answers.
  if (!m_aSockets[5].Create(pCb, err, msg)) return Prefix("create UDP socket: ");
  if (!m_aSockets[5].Bind(m_sName, 0, err, msg)) return Prefix("bind UDP socket: ");

  CTightArray<unsigned short> wanted(6, 6), occurred;
  for (size_t i = 0; i < 6; i++) wanted[i] = kTavUdpEventRead | kTavUdpEventError;
  CTime tLastProbe;
  RadidaDiscoveryDevice work;
  // bEnd tells whether to leave the loop, and the return value is then what DoMonitor returns.
  auto StopOrCancel = [&](bool& bEnd) {
    if (pCb->cbShouldStop(err, msg)) {
      msg = "stop requested: " + msg;
      err = TavTErr_UserStop;
      bEnd = true;
      return false;
    }
    if (cb && cb->IsCanceled()) {
      bEnd = true;
      return true;
    }
    bEnd = false;
    return true;
  };
  for (;;) {
    CTime tNow = CTime::GetCurrentTime();
    // The null time makes the first pass probe at once.
    if (tLastProbe.IsNull() || (tNow - tLastProbe).GetTotalSeconds() >= kProbeSeconds) {
      TavTermErr e;
      Str s;
      if (!SendSSDPSearchQuery(kSsdpGroup, "ssdp:all", m_aSockets[0], e, s))
        mon.cbMonitorLog("failed to send M-SEARCH (ssdp:all): " + s);
      if (!SendSSDPSearchQuery(kSsdpGroup, "upnp:rootdevice", m_aSockets[0], e, s))
        mon.cbMonitorLog("failed to send M-SEARCH (upnp:rootdevice): " + s);
      // Sent from the socket bound to 5353, since mDNS answers queries from that port to the
      // group, which the same socket has joined.
      for (const char* pszName : {"_smb._tcp.local", "_afpovertcp._tcp.local"})
        if (!SendMDNSQuery(kMdnsGroup, pszName, true, m_aSockets[2], e, s))
          mon.cbMonitorLog("failed to send mDNS search: " + s);
      // WS-Discovery uses the same group address as SSDP, on port 3702.
      if (!SendWSDiscoveryProbe(kSsdpGroup, m_aSockets[5], e, s))
        mon.cbMonitorLog("failed to send WS-Discovery probe: " + s);
      // Set even if a send failed, so a failure is logged once per interval and not on every pass.
      tLastProbe = tNow;
    }
    TavTermErr ePoll = TavTErr_None;
    Str sPoll;
    bool bPolled =
        vUdpSocket::Poll(m_aSockets, wanted, kProbeSeconds * 1000, occurred, pCb, ePoll, sPoll);
    bool bEnd = false;
    // Asked before the poll result is looked at: a stop or StopLeaf's Disconnect may itself make
    // the poll fail, and that must not be reported as an error.
    bool bResult = StopOrCancel(bEnd);
    if (bEnd) return bResult;
    if (!bPolled) {
      // Nothing arrived; the next pass sends the probes that are now due.
      if (ePoll == TavTErr_Timeout) continue;
      err = ePoll;
      msg = sPoll;
      return false;
    }
    for (size_t i = 0; i < 6; i++) {
      unsigned short ev = occurred[i];
      if (ev & kTavUdpEventError) {
        err = TavTErr_Failure;
        msg.Format("error event on socket %d", static_cast<int>(i));
        return false;
      }
      if (!(ev & kTavUdpEventRead)) continue;
      // Clears what the previous datagram left, so an unrecognized one keeps the origin None.
      work.Init();
      int nPort = 0;
      TavTermErr eRecv = TavTErr_None;
      Str sRecv;
      bool bGot =
          m_aSockets[i].RecvFrom(1, 32770, work.m_sPacket, work.m_sIpAddr, nPort, eRecv, sRecv);
      bResult = StopOrCancel(bEnd);
      if (bEnd) return bResult;
      if (!bGot) {
        // Kind 12 is passed over and the next socket served; other receive errors end the
        // listener.
        if (eRecv == static_cast<TavErrType>(12)) continue;
        err = eRecv;
        msg = sRecv;
        return false;
      }
      // Dropped before parsing and check-in, so such a sender never enters the table.
      if (QzIsIpAddrAlien(work.m_sIpAddr.GetRawString())) continue;
      switch (i) {
        case 0:
        case 1:
          // Answers to a search start with a status line such as "HTTP/1.1 200 OK" and count as
          // NOTIFY. A text matching none of the three is still checked in, with origin None.
          if (StartsNoCase(work.m_sPacket, "NOTIFY") || StartsNoCase(work.m_sPacket, "HTTP"))
            work.m_eOrigin = RadidaProtocol_SsdpNotify;
          else if (StartsNoCase(work.m_sPacket, "M-SEARCH"))
            work.m_eOrigin = RadidaProtocol_SsdpSearch;
          break;
        case 2: {
          work.m_eOrigin = RadidaProtocol_mDNS;
          Str sPtr, sInfo, sWhy;
          TavTermErr e;
          // A message that does not parse still counts as a sighting of its sender.
          if (ParseMDNSResponse(work.m_sPacket, sPtr, sInfo, e, sWhy)) {
            if (sPtr.Find("_afpovertcp") >= 0) work.m_bAfp = true;
            work.m_sComment = GfUtf8ToUnicode(sInfo);
          }
          break;
        }
        case 3:
          work.m_eOrigin = RadidaProtocol_SmbBrowser;
          break;
        case 4:
          work.m_eOrigin = RadidaProtocol_NetBIOS;
          break;
        default:
          work.m_eOrigin = RadidaProtocol_WSDiscovery;
          break;
      }
      if (mon.DeviceCheckIn(work)) {
        // Asked again so that no fetch is started once a stop is requested.
        bResult = StopOrCancel(bEnd);
        if (bEnd) return bResult;
        Str s;
        s.Format("SSDP: examine device %s", work.m_sIpAddr.GetRawString());
        mon.cbMonitorLog(s);
        // The fetch holds its own copy of the record, datagram included, so work can be reused for
        // the next socket.
        mon.m_TaskCtx.Start(CRefCountingPtr<ITavAction>(new DescriptionFetch(work, m_sName, &mon)));
      }
    }
  }
}
