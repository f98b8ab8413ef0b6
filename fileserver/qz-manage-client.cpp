// qz-manage-client.cpp: the management interface client; see
// qz-manage-client.h.
#include "fileserver/qz-manage-client.h"

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/streams/tav-stream.h"

using CStr = TAV::CStringT<char>;

namespace {

// A record's Tix form through `put`; false with the writer's error.
template <typename Fn>
bool TixBody(CStr& sBody, TavTermErr& err, CStr& sErr, Fn put) {
  TavStrStream stream(sBody);
  return stream.Open(false, err, sErr) && put(stream);
}

}  // namespace

TavFileServerManager::~TavFileServerManager() { Disconnect(); }

bool TavFileServerManager::ConnectFSM(const CStr& sUser, const CStr& sPassword, TavTermErr& err,
                                      CStr& sErr) {
  if (m_conn.m_bConnected) m_conn.Disconnect(true);
  m_target = TavHttpConnectoid();
  m_target.m_sHostA = "127.0.0.1";
  {
    QzCritSecLock hold(g_server.Lock(), "TavFileServerManager::ConnectFSM");
    m_target.m_nPort = g_server.Settings.m_nQztpFilePort;
  }
  m_target.m_sUserIdA = sUser;
  m_target.m_sPasswordA = sPassword;
  m_target.m_bSSL = false;
  m_target.m_bUseProxy = false;
  return m_conn.ConnectHttp(m_target, nullptr, err, sErr);
}

void TavFileServerManager::Disconnect() {
  m_conn.Disconnect(true);
  m_target = TavHttpConnectoid();
}

bool TavFileServerManager::Send(const char* pszHeader, const char* pszMethod,
                                std::initializer_list<std::pair<const char*, CStr>> extra,
                                const CStr& sBody, bool bServerReason, TavTermErr& err,
                                CStr& sErr, CStr* pReply) {
  TavHttpTxn txn;
  txn.m_sMethodA = "Manage";
  txn.m_sUriA = "/";
  txn.m_reqHeaders.SetOutHeader(pszHeader, pszMethod);
  for (const auto& [pszName, sValue] : extra)
    txn.m_reqHeaders.SetOutHeader(pszName, QzEscapeUrlPC(sValue));
  txn.m_sSendBodyStrA = sBody;
  // The challenge round leaves texts behind; a success leaves the caller's.
  TavTermErr e;
  CStr s;
  if (TavHttpSendReceiveTxn(txn, m_conn, e, s)) {
    if (pReply != nullptr) *pReply = txn.m_sRecvBodyStrA;
    return true;
  }
  if (bServerReason) QzAddTavErrCodeReason(txn, e, s);
  err = e;
  sErr = s;
  return false;
}

bool TavFileServerManager::GetServerStatus(TavTermErr& err, CStr& sErr) {
  return Send("Manage-method", "GetStatus", {}, "", false, err, sErr);
}

bool TavFileServerManager::ShutdownComputer(TavTermErr& err, CStr& sErr) {
  return Send("Manage-method", "ShutdownComputer", {}, "", true, err, sErr);
}

bool TavFileServerManager::ChangeServerSettingsUsers(TavTermErr& err, CStr& sErr) {
  CStr sBody;
  if (!TixBody(sBody, err, sErr, [&](TavStream& s) {
        return g_server.PutTix(s, true, true, 0, err, sErr);
      }))
    return false;
  return Send("manage-method", "ChangeServerSettingsUsers", {}, sBody, true, err, sErr);
}

bool TavFileServerManager::GetServerSettingsUsers(QzServerSettingsAndUsers& out, TavTermErr& err,
                                                  CStr& sErr) {
  CStr sReply;
  if (!Send("manage-method", "GetServerSettingsUsers", {}, "", true, err, sErr, &sReply))
    return false;
  TavStrStream stream(sReply);
  if (!out.GetTix(stream, err, sErr)) {
    sErr = "Cannot Parse Server Settings and Users: " + sErr;
    return false;
  }
  return true;
}

bool TavFileServerManager::ChangeServerSettings(const QzServSettings& settings, TavTermErr& err,
                                                CStr& sErr) {
  CStr sBody;
  if (!TixBody(sBody, err, sErr, [&](TavStream& s) { return settings.PutTix(s, true, 0, err, sErr); }))
    return false;
  return Send("manage-method", "ChangeServerSettings", {}, sBody, true, err, sErr);
}

bool TavFileServerManager::ChangeProxySettings(const CTavProxyInfo& proxy, TavTermErr& err,
                                               CStr& sErr) {
  CStr sBody;
  if (!TixBody(sBody, err, sErr, [&](TavStream& s) { return proxy.PutTix(s, true, 0, err, sErr); }))
    return false;
  return Send("manage-method", "ChangeProxySettings", {}, sBody, true, err, sErr);
}

bool TavFileServerManager::RestartServer(TavTermErr& err, CStr& sErr) {
  return Send("manage-method", "RestartServer", {}, "", true, err, sErr);
}

bool TavFileServerManager::RestartRunners(TavTermErr& err, CStr& sErr) {
  return Send("manage-method", "RestartRunners", {}, "", true, err, sErr);
}

bool TavFileServerManager::StartService(const CStr& sName, TavTermErr& err, CStr& sErr) {
  return Send("manage-method", "StartService", {{"qz-name", sName}}, "", true, err, sErr);
}

bool TavFileServerManager::TriggerFDA(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  return Send("manage-method", "TriggerFDA", {{"path", sPath}}, "", true, err, sErr);
}

bool TavFileServerManager::StartDriver(const CStr& sName, TavTermErr& err, CStr& sErr) {
  return Send("manage-method", "StartDriver", {{"qz-name", sName}}, "", true, err, sErr);
}

bool TavFileServerManager::SignOut(const CStr& sUserId, const CStr& sProfilePath, TavTermErr& err,
                                   CStr& sErr) {
  return Send("manage-method", "SignOut", {{"userid", sUserId}, {"profile-path", sProfilePath}},
              "", true, err, sErr);
}
