// qz-registration-request.cpp: one registration of every server user with
// the mediator ("/disco"), the user's UDP receiver and the registration at
// the assigned forwarder ("register-server"); see qz-registration.h.
//
// Locks: `g_file_server_users_lock` is held only to find or create the
// user record and its receiver, never across a request, so transactions
// of other users go on while the forwarder answers (up to 3 x 30 s).
#include <cctype>

#include "fileserver/qz-main-server-maintainer.h"
#include "fileserver/qz-registration.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-udp-receiver.h"
#include "portable/http/tav-http-client.h"
#include "qztp/qz-mediator-conn.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kRegTimeoutSec = 30;
constexpr int kRegRetries = 3;

struct CDiscoSettings {
  CStr sReportIpName;
  bool bUserForwarder = false, bDirectOnly = false, bFileServer = false;
  int32_t nUdpPort = 0;
};

CDiscoSettings ReadDiscoSettings() {
  CDiscoSettings r;
  QzCritSecLock lock(g_server.Lock(), "RegisterOneUserWithMediator-Settings");
  const QzServSettings& s = g_server.Settings;
  r.sReportIpName = s.m_sReportIpNameA;
  r.bUserForwarder = s.m_bUserForwarder;
  r.bDirectOnly = s.m_bDirectOnlyServer;
  r.bFileServer = s.m_bQztpFileServer;
  r.nUdpPort = s.m_nQztpUdpPort;
  return r;
}

CStr Num(int64_t n) { return CStr().Format("%lld", static_cast<long long>(n)); }

bool ContainsNoCase(const CStr& sText, const char* pszWord) {
  CStr a = sText, b = pszWord;
  a.MakeLower();
  b.MakeLower();
  return a.Find(b) >= 0;
}

// The user's receiver, created (and started) when it has none; every call
// hands it the current user data and forwarder. Only the registry lookup
// and the pointer run under `g_file_server_users_lock`.
void EnsureReceiver(QzMediatorRegisterServer& node, const QzServAccount& acct,
                    const QmCompToTest& forw) {
  CRefCountingPtr<QmDirectOrReceiverUser> spUser = QzFindServerUser(acct.UserID);
  if (!spUser) return;
  QzUdpReceiverMainServer* pNew = nullptr;
  {
    QzCritSecLock lock(g_file_server_users_lock,
                       "QzMediatorRegisterServer::RegisterOneUserWithMediator-2");
    if (!spUser->UdpReceiver) {
      pNew = new QzUdpReceiverMainServer(acct.UserID);
      spUser->UdpReceiver = pNew;
    }
    spUser->UdpReceiver->SetUserData(acct.UserID, acct.GetPwd(), acct.ComputerId, forw);
  }
  if (!pNew) return;
  // The tree root owns the receiver from here; it leaves with its thread.
  (node.GetRoot() ? node.GetRoot() : &g_server_tree_root)->AddServer(pNew);
  TavTermErr err;
  CStr sErr;
  if (!pNew->StartThread(err, sErr)) {
    TavWriteFsLogFmtA(node.GetCallbacks(), 1, "Cannot start UDP receiver: %s", sErr.GetRawString());
    pNew->RemoveServer();
    delete pNew;
  }
}

}  // namespace

void QzMediatorRegisterServer::RegisterWithMediator(const CStr& sIntAddr, int32_t nExtPort,
                                                    const QmCompToTest& forw, const CStr& sUpnpDev,
                                                    const CStr& sUpnpStatus,
                                                    TavHttpConnection& conn, int32_t& nRegistered) {
  nRegistered = 0;
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  int32_t nIntPort = 0;
  {
    QzCritSecLock lock(g_server.Lock(), "RegisterWithMediator");
    nIntPort = g_server.Settings.m_nQztpFilePort;
  }
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    CStr sId;
    QzServAccount acct;
    users.GetNextAssoc(pos, sId, acct);
    if (!acct.RegisterWithMediator) {
      g_server.SetUserStatus(acct.UserID, TavTErr_None, "(Local Only)", QzStage_LocalOnly);
      continue;
    }
    TavErrType eOld = TavTErr_None;
    CStr sOld;
    QzConnectStage eStage = QzStage_LocalOnly;
    bool bRepeat =
        g_server.GetUserStatus(acct.UserID, eOld, sOld, eStage) && eStage == QzStage_Registered;
    eLogLevel nL = bRepeat ? 2 : 0;
    SetStatus(2, QzStage_Working, "Registering User...", acct.UserID, acct.ComputerId);
    Log(nL, CStr().Format("Global Discovery: Registering with ExtPort=%d IntIP=%s Forwarder=%s",
                          nExtPort, sIntAddr.GetRawString(), forw.m_sCompIdA.GetRawString()));
    TavTermErr err;
    CStr sErr;
    if (RegisterOneUserWithMediator(acct, sUpnpDev, sUpnpStatus, sIntAddr, nExtPort, nIntPort, forw,
                                    conn, err, sErr)) {
      Log(nL, CStr().Format("***Registered*** %s.%s.%s ipaddr-ext=%s:%d ipaddr-int=%s:%d "
                            "forw=%s(%s:%d) upnp-status=%s",
                            acct.ComputerId.GetRawString(), acct.UserID.GetRawString(), "zemo",
                            QzGetMyExtIpAddr().GetRawString(), nExtPort, sIntAddr.GetRawString(),
                            nIntPort, forw.m_sCompIdA.GetRawString(),
                            forw.m_sPublicAddrA.GetRawString(), forw.m_nPublicPort,
                            sUpnpStatus.GetRawString()));
      SetStatus(nL, QzStage_Registered, "Registered OK", acct.UserID, acct.ComputerId);
      g_server.SetUserStatus(acct.UserID, TavTErr_None, "OK", QzStage_Registered);
      ++nRegistered;
    } else {
      CStr sText = acct.ComputerId + "." + acct.UserID + ".zemo" + sErr;
      Log(0, sText);
      SetStatus(1, QzStage_Failed, "Registering: " + sText, acct.UserID, acct.ComputerId);
      g_server.SetUserStatus(acct.UserID, err, sText, QzStage_Failed);
    }
    if (ShouldStop()) break;
  }
}

bool QzMediatorRegisterServer::RegisterOneUserWithMediator(
    const QzServAccount& acct, const CStr& sUpnpDev, const CStr& sUpnpStatus, const CStr& sIntAddr,
    int32_t nExtPort, int32_t nIntPort, const QmCompToTest& forw, TavHttpConnection& conn,
    TavTermErr& err, CStr& sErr) {
  if (acct.UserID.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "RegisterOneUserWithMediator: empty sUserIdKey";
    return false;
  }
  if (ShouldStop()) return false;
  CDiscoSettings s = ReadDiscoSettings();
  TavHttpConnectoid target;
  QzMediatorConn(target, "disco", acct.UserID, acct.GetPwd(), true);
  target.SetTimeoutRetries(kRegTimeoutSec, kRegRetries);
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "POST", acct.UserID, acct.ComputerId);
  if (!TavHttpOpenConn(target, conn, txn, m_pCallbacks, err, sErr)) {
    sErr = "Connecting to Mediator: " + sErr;
    conn.Disconnect(true);
    return false;
  }
  txn.m_sUriA = "/disco";
  uint32_t nRdc = 0, nVnc = 0, nWeb = 0;
  if (QzAvailablePortsFn pfn = g_pQzAvailableServicePorts.load()) pfn(nRdc, nVnc, nWeb);
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("computer", acct.ComputerId);
  h.SetOutHeader("port-int", Num(nIntPort));
  h.SetOutHeader("port-ext", Num(nExtPort));
  h.SetOutHeader("ipaddr-int", sIntAddr);
  if (!s.sReportIpName.IsEmpty()) h.SetOutHeader("ipaddr-ext-force", s.sReportIpName);
  h.SetOutHeader("using-proxy", conn.m_sProxyHostA.IsEmpty() ? "0" : "1");
  h.SetOutHeader("upnp-dev", sUpnpDev);
  h.SetOutHeader("upnp-status", sUpnpStatus);
  h.SetOutHeader("x-port-rdc", Num(nRdc));
  h.SetOutHeader("x-port-vnc", Num(nVnc));
  h.SetOutHeader("x-port-web", Num(nWeb));
  h.SetOutHeader("time-running", Num(g_nServerRunningSec.load()));
  h.SetOutHeader("speed-send", Num(g_nTcpSentSpeed.load()));
  h.SetOutHeader("speed-recv", Num(g_nTcpRecdSpeed.load()));
  h.SetOutHeader("assigned-forw-user", forw.m_sUserIdA);
  h.SetOutHeader("assigned-forw-id", forw.m_sCompIdA);
  h.SetOutHeader("assigned-forw-ip", forw.m_sPublicAddrA);
  h.SetOutHeader("assigned-forw-port", Num(forw.m_nPublicPort));
  h.SetOutHeader("assg-int-forw-ip", forw.m_sLocalAddrA);
  h.SetOutHeader("assg-int-forw-port", Num(forw.m_nLocalPort));
  if (s.bUserForwarder) {
    h.SetOutHeader("user-forw", "1");
    h.SetOutHeader("port-udp", Num(s.nUdpPort));
  }
  h.SetOutHeader("direct-only", s.bDirectOnly ? "1" : "0");
  h.SetOutHeader("can-pipe", "1");
  h.SetOutHeader("ticket-new", "1");
  if (ShouldStop()) return false;
  if (!TavHttpSendReceiveTxn(txn, conn, err, sErr)) {
    QzAddTavErrCodeReason(txn, err, sErr);
    sErr = "Mediator: " + sErr;
    if (ContainsNoCase(txn.GetRecvHeader("reason"), "but Client cannot request it"))
      err = static_cast<TavErrType>(3);
    conn.Disconnect(true);
    return false;
  }
  if (ShouldStop()) return false;
  QztpProduct product;
  QzSetupDefaultProduct(product);
  if (!QzCheckMediatorTag(product, txn, sErr)) {
    err = TavTErr_Failure;
    conn.Disconnect(true);
    return false;
  }
  if (!QzFindServerUser(acct.UserID)) {
    QzFindOrCreateServerUser(acct.UserID, nullptr);
    Log(2, "Receiver adds new user " + acct.UserID);
  }
  if (ShouldStop()) return false;
  if (s.bFileServer && !s.bDirectOnly) {
    EnsureReceiver(*this, acct, forw);
    if (ShouldStop()) return false;
    TavHttpConnectoid ft;
    int32_t nForwPort = 0;
    QzForwarderTcpAddr(forw, ft.m_sHostA, nForwPort);
    ft.m_nPort = nForwPort;
    ft.m_sUrlA.Format("https://%s:%d/register-server", ft.m_sHostA.GetRawString(), ft.m_nPort);
    ft.m_bSSL = true;
    ft.m_bUseProxy = false;
    ft.m_sUserIdA = acct.UserID;
    ft.m_sPasswordA = acct.GetPwd();
    ft.SetTimeoutRetries(kRegTimeoutSec, kRegRetries);
    TavHttpTxn fx;
    QzAddQztpHeaders(fx, "register-server", acct.UserID, acct.ComputerId);
    fx.m_reqHeaders.SetOutHeader("computer", acct.ComputerId);
    fx.m_reqHeaders.SetOutHeader("ticket", "x");
    if (ft.m_sHostA.IsEmpty() || ft.m_nPort == 0) {
      err = TavTErr_Failure;
      sErr = "Register with Forwarder: no forwarder assigned";
      return false;
    }
    if (!DoTavHttpConnTxnAndClose(fx, ft, conn, m_pCallbacks, err, sErr)) {
      sErr = "Register with Forwarder: " + sErr;
      return false;
    }
  }
  conn.Disconnect(true);
  return !ShouldStop();
}
