// qz-registration.cpp: the registration node's pass loop, its UPnP cache
// check, the offline reports at the end, and the shared addresses; see
// qz-registration.h.
#include "fileserver/qz-registration.h"

#include <ctime>
#include <mutex>

#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-udp-receiver.h"
#include "portable/sys/tav-tick.h"
#include "portable/sys/tav-time.h"
#include "qztp/qz-mediator-account.h"

using CStr = TAV::CStringT<char>;

std::atomic<int32_t> g_nMyIntIpPort{0};
std::atomic<QzAvailablePortsFn> g_pQzAvailableServicePorts{nullptr};

namespace {

std::mutex g_addrLock;
CStr g_sMyExtIpAddrA;  // guarded by g_addrLock
CStr g_sMyIntIpAddrA;  // guarded by g_addrLock

constexpr int kReRegisterSec = 240;
constexpr int kRetryUnregisteredSec = 60;
constexpr int kReElectMin = 480;
constexpr int kAssignedTestBytes = 16;
constexpr uint32_t kBootAccelerateSec = 89;

// The settings a pass reads, copied under the store's lock.
struct CRegSettings {
  bool bDirectOnly = false, bMapViaUpnp = false;
  int32_t nFilePort = 0, nExtPort = 0;
  CStr sProfile;
};

CRegSettings ReadSettings() {
  CRegSettings r;
  QzCritSecLock lock(g_server.Lock(), "QzMediatorRegisterServer-Settings");
  r.bDirectOnly = g_server.Settings.m_bDirectOnlyServer;
  r.bMapViaUpnp = g_server.Settings.m_bQztpMapExtPortViaUpnp;
  r.nFilePort = g_server.Settings.m_nQztpFilePort;
  r.nExtPort = g_server.Settings.m_nQztpExtPort;
  r.sProfile = g_server.ProfileFolder;
  return r;
}

CStr LocalTimeText(time_t t) {
  struct tm tmv;
  localtime_r(&t, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return CStr(buf);
}

}  // namespace

void QzGetMyIpAddrs(CStr& sExt, CStr& sInt) {
  std::lock_guard<std::mutex> hold(g_addrLock);
  sExt = g_sMyExtIpAddrA;
  sInt = g_sMyIntIpAddrA;
}

CStr QzGetMyExtIpAddr() {
  std::lock_guard<std::mutex> hold(g_addrLock);
  return g_sMyExtIpAddrA;
}

void QzSetMyIpAddrs(const CStr& sExt, const CStr& sInt) {
  std::lock_guard<std::mutex> hold(g_addrLock);
  g_sMyExtIpAddrA = sExt;
  g_sMyIntIpAddrA = sInt;
}

void QzForwarderTcpAddr(const QmCompToTest& forw, CStr& sHost, int32_t& nPort) {
  const CStr sExt = QzGetMyExtIpAddr();
  if (forw.m_bOfficialForwarder) {
    sHost = forw.m_sPublicAddrA;
    nPort = kQzOfficialForwTcpPort;
  } else if (!sExt.IsEmpty() && forw.m_sPublicAddrA == sExt) {
    sHost = forw.m_sLocalAddrA;
    nPort = forw.m_nLocalPort;
  } else {
    sHost = forw.m_sPublicAddrA;
    nPort = forw.m_nPublicPort;
  }
}

// What lives in the thread function for the whole run.
struct QzMediatorRegisterServer::CPassState {
  bool bDirectOrForwarder = false;
  QmCompToTest forw;
  time_t tElection = 0;
  time_t tAttempt = 0;
  int32_t nRegistered = 0;
  CStr sMeasuredExt, sMeasuredInt;
  bool bUpnpWanted = false;
};

QzMediatorRegisterServer::QzMediatorRegisterServer(const CStr& sName) : TavServerTreeNode(sName) {}

QzMediatorRegisterServer::~QzMediatorRegisterServer() { m_listener.Stop(); }

bool QzMediatorRegisterServer::ShouldStop() {
  TavTermErr err;
  CStr sErr;
  return m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr);
}

void QzMediatorRegisterServer::StopAll(const CStr& sReason) {
  Log(2, GetName() + ": Stop Received: " + sReason);
  m_conn.DisconnectAbort(sReason.GetRawString());
  TavServerTreeNode::StopAll(sReason);
}

bool QzMediatorRegisterServer::ThreadFunc(TavTermErr&, CStr&) {
  m_listener.Start();
  m_conn.SetCallbacks(m_pCallbacks);
  CPassState st;
  CRegSettings s = ReadSettings();
  st.bDirectOrForwarder = s.bDirectOnly;
  if (!st.bDirectOrForwarder) {
    if (!g_server.OfficialComputed) {
      g_server.ComputeOfficial();
      g_server.OfficialComputed = true;
    }
    st.bDirectOrForwarder = g_server.OfficialForwarder || g_server.OfficialStorage;
  }
  for (bool bFirst = true; RunPass(st, bFirst); bFirst = false) {
  }
  Exit(st);
  return true;
}

bool QzMediatorRegisterServer::IsRegistrationPass(CPassState& st, bool bFirst) {
  if (bFirst) {
    SetStatus(0, QzStage_Working, "Started Discovery and Registration");
    return !g_server.RegistrationHold;
  }
  if (g_server.RegistrationHold) return false;
  int32_t nElapsed = static_cast<int32_t>(time(nullptr) - st.tAttempt);
  bool bDue = nElapsed >= kReRegisterSec;
  if (nElapsed >= kRetryUnregisteredSec && st.nRegistered == 0) {
    Log(2, "=== Not Registered and 60 sec passed");
    bDue = true;
  }
  if (m_listener.HasSignaled(0)) {
    g_server.RegisterNow = true;
    m_listener.Start();
    Log(2, "=== Network Connected -> Accelerate Registration");
  }
  if (g_server.RegisterNow.exchange(false)) {
    Log(2, "=== Accelerate Registration");
    return true;
  }
  return bDue;
}

bool QzMediatorRegisterServer::ForwarderStep(CPassState& st) {
  if (st.bDirectOrForwarder) return true;
  time_t nNow = time(nullptr);
  if ((nNow - st.tElection) / 60 < kReElectMin) {
    TavTermErr err;
    CStr sErr;
    CStr sExt = QzGetMyExtIpAddr();
    st.sMeasuredExt = sExt;
    st.sMeasuredInt.Empty();
    if (TestAssignedForwarder(st.forw, kAssignedTestBytes, st.sMeasuredExt, st.sMeasuredInt, m_conn,
                              err, sErr))
      return true;
    SetStatus(0, QzStage_Working, "Assigned Forwarder failed, re-elect it: " + sErr);
  }
  if (ShouldStop()) return false;
  QzServAccount acct;
  QmCompToTest elected;
  st.sMeasuredExt.Empty();
  st.sMeasuredInt.Empty();
  TavTermErr err;
  CStr sErr;
  if (GetAndTestForwarders(acct, st.forw.m_sCompIdA, elected, st.sMeasuredExt, st.sMeasuredInt,
                           m_conn, err, sErr)) {
    if (!elected.m_sUserIdA.IsEmpty()) {
      SetStatus(2, QzStage_Working, "Assigned Forwarder selected: " + elected.m_sCompIdA);
      st.tElection = time(nullptr);
      if (!(elected == st.forw)) {
        st.forw = elected;
        Log(0, CStr().Format("=== Assigned Forwarder set: comp=%s ipaddr-port=%s:%d ===",
                             elected.m_sCompIdA.GetRawString(),
                             elected.m_sPublicAddrA.GetRawString(), elected.m_nPublicPort));
      }
    } else {
      SetStatus(0, QzStage_Failed, "No Official Forwarders, Cannot Register.");
    }
  } else {
    uint32_t nBoot = TavTimeFromBootSec();
    SetStatus(0, QzStage_Failed, "No Official Forwarders, Cannot Register: Err: " + sErr);
    Log(1, CStr().Format("Cannot Connect to Mediator %u sec after boot, Accelerate: %s", nBoot,
                         sErr.GetRawString()));
    if (nBoot <= kBootAccelerateSec) g_server.RegisterNow = true;
  }
  return true;
}

void QzMediatorRegisterServer::UpnpCheckStep(const CStr& sMeasuredExt, const CStr& sMeasuredInt,
                                             bool bWanted, QzUpnpCacheEntry& work,
                                             bool& bPlanDiscovery, CStr& sDevice) {
  CRegSettings s = ReadSettings();
  CStr sExt, sInt;
  QzGetMyIpAddrs(sExt, sInt);
  CStr sKey = sExt + "-" + sInt + ":" + CStr().Format("%d", s.nFilePort);
  work = QzUpnpCacheEntry();
  if (!bWanted) return;
  TavTermErr err;
  CStr sErr;
  bool bUsable = false;
  if (m_upnpCache.Load(s.sProfile, err, sErr)) {
    Log(2, "UPNP Cache loaded at key " + sKey);
    QzUpnpCacheEntry* p = m_upnpCache.Find(sKey);
    if (p) work = *p;
    time_t nNow = time(nullptr);
    int64_t nAgeH = (nNow - static_cast<time_t>(work.m_nCreated)) / 3600;
    struct tm tmv;
    localtime_r(&nNow, &tmv);
    bUsable = p && (nAgeH < 24 || (tmv.tm_hour != 3 && tmv.tm_hour != 4 && nAgeH < 120));
    if (p && !bUsable) {
      Log(0, "The time has come to redo UPNP discovery:");
      Log(0, "Key=" + sKey + " Time=" + LocalTimeText(static_cast<time_t>(work.m_nCreated)));
    }
  }
  work.m_sKey = sKey;
  bool bVerified = false;
  if (bUsable) {
    SetStatus(2, QzStage_Upnp, "UPNP Check Before Register...");
    if (work.m_mapping.m_nExternalPort == kQzUpnpNoDevicePort) {
      Log(2, "UPnP: Cached No UPNP devices");
      return;
    }
    Log(2, "UPnP: Consider UPNP Device " + work.m_service.ControlURL + " on " +
               work.m_service.UrlBase);
    TavUpnpPortMapping m;
    if (!TavUpnpGetSpecificPortMappingEntry(work.m_service, "", work.m_mapping.m_nExternalPort,
                                            "TCP", m, m_conn, m_pCallbacks, err, sErr)) {
      Log(0, CStr().Format("UPnP: Cannot get mapping for port %d on device %s: %s",
                           work.m_mapping.m_nExternalPort, work.m_service.DeviceName.GetRawString(),
                           sErr.GetRawString()));
    } else if (m.m_sInternalClient == sMeasuredInt &&
               m.m_sInternalClient == work.m_mapping.m_sInternalClient &&
               m.m_nInternalPort == work.m_mapping.m_nInternalPort &&
               m.m_nExternalPort == work.m_mapping.m_nExternalPort) {
      bVerified = true;
      sDevice = work.m_service.DeviceName;
      Log(2, "UPnP: Cache is good for mapping " + QzUpnpMappingStr(m));
      g_server.UpnpExtPort = work.m_mapping.m_nExternalPort;
      CStr sRouter;
      if (TavUpnpGetExternalIPAddress(work.m_service, sRouter, m_conn, m_pCallbacks, err, sErr)) {
        Log(2, CStr().Format("UPnP: sExtIpAddrPerRouter=%s", sRouter.GetRawString()));
        if (sRouter != sMeasuredExt)
          Log(0, CStr().Format("UPnP: External Address Router/Actual differs, must be Double "
                               "NAT: ExtIpAddrPerRouter=%s ExtIpAddrActual=%s",
                               sRouter.GetRawString(), sMeasuredExt.GetRawString()));
      } else {
        Log(2, CStr().Format("UPnP: Cannot get External IP addr: %s", sErr.GetRawString()));
      }
    } else {
      Log(0, CStr().Format("UPnP: mapping does not verify on device %s: [%s] != [%s]",
                           work.m_service.DeviceName.GetRawString(),
                           QzUpnpMappingStr(m).GetRawString(),
                           QzUpnpMappingStr(work.m_mapping).GetRawString()));
    }
  }
  if (!bVerified && !sInt.IsEmpty()) {
    g_server.RegisterNow = true;
    bPlanDiscovery = true;
  }
}

bool QzMediatorRegisterServer::RunPass(CPassState& st, bool bFirst) {
  if (ShouldStop()) return false;
  bool bRegister = IsRegistrationPass(st, bFirst);
  bool bUpnpWanted = false;
  if (bRegister) {
    Log(2, CStr().Format("Register: bDirectOrForwarder=%d", st.bDirectOrForwarder ? 1 : 0));
    if (!ForwarderStep(st) || ShouldStop()) return false;
    CStr sOldExt, sOldInt;
    QzGetMyIpAddrs(sOldExt, sOldInt);
    if (st.sMeasuredExt != sOldExt || st.sMeasuredInt != sOldInt) {
      Log(0, CStr().Format("=== IP Address has changed: MyExtIpAddr=%s->%s MyIntIpAddr=%s->%s ===",
                           sOldExt.GetRawString(), st.sMeasuredExt.GetRawString(),
                           sOldInt.GetRawString(), st.sMeasuredInt.GetRawString()));
      QzSetMyIpAddrs(st.sMeasuredExt, st.sMeasuredInt);
    }
    g_nMyIntIpPort = ReadSettings().nFilePort;
    if (st.sMeasuredExt.IsEmpty()) {
      if (!st.bDirectOrForwarder) Log(0, "No UPNP Discovery as we have NO Internet connection");
    } else if (st.sMeasuredExt != st.sMeasuredInt) {
      bUpnpWanted = ReadSettings().bMapViaUpnp;
    } else if (!st.bDirectOrForwarder) {
      Log(0, "No UPNP Discovery as we are on Internet directly");
    }
  }
  QzUpnpCacheEntry work;
  bool bPlanDiscovery = false;
  CStr sDevice, sUpnpStatus;
  UpnpCheckStep(st.sMeasuredExt, st.sMeasuredInt, bUpnpWanted, work, bPlanDiscovery, sDevice);
  if (ShouldStop()) return false;
  if (bRegister) {
    st.tAttempt = time(nullptr);
    CRegSettings s = ReadSettings();
    int32_t nExtPort = !s.bMapViaUpnp && s.nExtPort != 0 ? s.nExtPort : g_server.UpnpExtPort.load();
    if (nExtPort == 0) nExtPort = st.sMeasuredExt == st.sMeasuredInt ? s.nFilePort : 0;
    RegisterWithMediator(st.sMeasuredInt, nExtPort, st.forw, sDevice, sUpnpStatus, m_conn,
                         st.nRegistered);
    if (st.nRegistered < 1)
      SetStatus(0, QzStage_Failed, "Stopped...");
    else
      g_server.RegisterNow = false;
  }
  if (ShouldStop()) return false;
  CStr sExt, sInt;
  QzGetMyIpAddrs(sExt, sInt);
  if (bPlanDiscovery && !sInt.IsEmpty()) {
    SetStatus(2, QzStage_Upnp, "UPNP Full Discovery After Register...");
    int32_t nPort = 0;
    TavTermErr err;
    CStr sErr;
    if (UpnpDiscovery(work, sInt, sExt, nPort, sDevice, m_conn, err, sErr)) {
      g_server.UpnpExtPort = nPort;
      SetStatus(2, QzStage_Upnp, "UPNP Discovery Done, After Reg");
      g_server.RegisterNow = true;
    } else {
      if (nPort != 0) g_server.UpnpExtPort = nPort;
      SetStatus(0, QzStage_Upnp, "UPNP discovery err: " + sErr);
    }
  }
  TavTermErr err;
  CStr sErr;
  return WaitCheckStop(1, err, sErr);
}

void QzMediatorRegisterServer::Exit(CPassState& st) {
  TavTermErr err;
  CStr sReason;
  if (m_pCallbacks) m_pCallbacks->cbShouldStop(err, sReason);
  Log(2, "Discovery GetOut: UnRegistering: reason=" + sReason);
  SetStatus(0, QzStage_Working, "Unregistering...");
  // A fresh connection: the stop aborted the node's own one. Offline is
  // reported without a forwarder too, so a direct-only server is not
  // left listed at the mediator.
  TavHttpConnection conn;
  QzGoOffline(conn, st.forw);
  SetStatus(0, QzStage_Failed, "Stopped...");
}

void QzMediatorRegisterServer::QzGoOffline(TavHttpConnection& conn, const QmCompToTest& forw) {
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  CStr sForwHost;
  int32_t nForwPort = 0;
  QzForwarderTcpAddr(forw, sForwHost, nForwPort);
  bool bForwarder = !forw.m_sPublicAddrA.IsEmpty();
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    CStr sId;
    QzServAccount acct;
    users.GetNextAssoc(pos, sId, acct);
    if (!acct.RegisterWithMediator) continue;
    SetStatus(2, QzStage_Working, "UnRegistering User...", acct.UserID, acct.ComputerId);
    TavTermErr err;
    CStr sErr;
    // A forwarder that cannot be reached must not keep the mediator from
    // hearing it (the computer would stay listed as online), and is not
    // asked again for the other users, so that the stop stays short.
    if (bForwarder && !TavUnregisterServerFrForw(acct.UserID, acct.ComputerId, sForwHost, nForwPort,
                                                 conn, nullptr, err, sErr)) {
      Log(1, "Cannot UnRegister from Forwarder: " + sErr);
      bForwarder = false;
    }
    if (!TavQzAccountGoOffline(acct.UserID, acct.GetPwd(), acct.ComputerId, conn, nullptr, err,
                               sErr)) {
      Log(1, "Reporting Offline to mediator: ERROR: " + sErr);
      return;
    }
    Log(2, "UnRegistering User done: " + acct.UserID);
  }
}
