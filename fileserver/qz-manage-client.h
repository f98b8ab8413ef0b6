// qz-manage-client.h: `TavFileServerManager`, the client with which the
// desktop programs drive the local daemon through its management
// interface: plain HTTP to 127.0.0.1 on the file server's port
// ("QztpFilePort" of `g_server`), one request per method, the method
// named in the header "manage-method" (two methods write it
// "Manage-method"; header names ignore case) and the request word
// "Manage". The daemon answers only loopback callers that log in as one of
// its administrators, so the manager connects with such a user's name and
// password, and the connection answers the daemon's challenge with them.
//
//   TavFileServerManager m;
//   if (!m.ConnectFSM(sUser, sPassword, err, sErr)) ...;
//   if (!m.RestartServer(err, sErr)) ...;  // sErr: "server: " + the reason
//
// Of a reply only its outcome is used. On failure every method except
// `GetServerStatus` turns the error into "server: " + the reply's "reason"
// (and its "x-tav-err" kind) where the reply has one.
//
// Not thread-safe: one manager on one thread, made on the stack.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/http/tav-http-txn.h"

class QzServSettings;

class TavFileServerManager {
 public:
  using CStr = TAV::CStringT<char>;

  TavFileServerManager() = default;
  ~TavFileServerManager();
  TavFileServerManager(const TavFileServerManager&) = delete;
  TavFileServerManager& operator=(const TavFileServerManager&) = delete;

  // Closes an open connection abortively, then connects to 127.0.0.1 on
  // the file server's port with the user and password (no TLS, no proxy).
  bool ConnectFSM(const CStr& sUser, const CStr& sPassword, TavTermErr& err, CStr& sErr);
  // Closes the connection abortively and forgets the target.
  void Disconnect();

  bool GetServerStatus(TavTermErr& err, CStr& sErr);
  bool ShutdownComputer(TavTermErr& err, CStr& sErr);
  bool ChangeServerSettingsUsers(TavTermErr& err, CStr& sErr);
  // The daemon's settings and users (without passwords) into `out`.
  bool GetServerSettingsUsers(class QzServerSettingsAndUsers& out, TavTermErr& err, CStr& sErr);
  bool ChangeServerSettings(const QzServSettings& settings, TavTermErr& err, CStr& sErr);
  bool ChangeProxySettings(const CTavProxyInfo& proxy, TavTermErr& err, CStr& sErr);
  bool RestartServer(TavTermErr& err, CStr& sErr);
  bool RestartRunners(TavTermErr& err, CStr& sErr);
  bool StartService(const CStr& sName, TavTermErr& err, CStr& sErr);
  bool TriggerFDA(const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool StartDriver(const CStr& sName, TavTermErr& err, CStr& sErr);
  bool SignOut(const CStr& sUserId, const CStr& sProfilePath, TavTermErr& err, CStr& sErr);

 private:
  // One request: the method header as written, its value, the extra
  // headers (name, value; values percent-encoded) and the body.
  bool Send(const char* pszHeader, const char* pszMethod,
            std::initializer_list<std::pair<const char*, CStr>> extra, const CStr& sBody,
            bool bServerReason, TavTermErr& err, CStr& sErr, CStr* pReply = nullptr);

  TavHttpConnectoid m_target;
  TavHttpConnection m_conn;
};
