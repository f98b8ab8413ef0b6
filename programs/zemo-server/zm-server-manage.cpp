// zm-server-manage.cpp: the management methods.
#include "programs/zemo-server/zm-server-manage.h"

#include <dirent.h>

#include <thread>

#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry.h"
#include "mounter/mounter-driver.h"
#include "platform/zm-host-folders.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-proxy.h"
#include "portable/net/tav-server-tree.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-run-program.h"
#include "portable/sys/tav-spawn.h"
#include "portable/sys/tav-time.h"
#include "programs/zemo-server/zm-server-hooks.h"
#include "programs/zemo-server/zm-server-options.h"
#include "qztp/qztp-manage-url.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Reply(TavHttpServerTxn& txn, vSocket& sock, int nStatus, TavErrType eKind, const CStr& sText,
           TavTermErr& err, CStr& sErr) {
  txn.SetRespError(nStatus, eKind, sText);
  return txn.SendStoredResponse(sock, err, sErr);
}

// A header value that names something, URL-unescaped, with line breaks
// made harmless for the log.
CStr NameHeader(const TavHttpServerTxn& txn, const char* pszName) {
  CStr s = QzUnescapeUrl8(txn.GetInHeader(pszName));
  s.Replace('\r', '_');
  s.Replace('\n', '_');
  return s;
}

bool GetStatus(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  CTavHttpHeaders h;
  h.SetOutHeader("ComputerId", g_server.GetCompIdListStr());
  {
    QzCritSecLock hold(g_server.Lock(), "GetStatus");
    const QzServSettings& s = g_server.Settings;
    h.SetOutHeader("FilePort", CStr().Format("%d", s.m_bQztpFileServer ? s.m_nQztpFilePort : 0));
    h.SetOutHeader("FileLocalOnly", CStr().Format("%d", s.m_bQztpFileLocalOnly ? 1 : 0));
    h.SetOutHeader("WebUiPort", CStr().Format("%d", s.m_bWebUiServer ? s.m_nWebUiPort : 0));
    h.SetOutHeader("DavPort", CStr().Format("%d", s.m_bDavServer ? s.m_nDavPort : 0));
  }
  return txn.SendRespHeader(200, "OK", h, sock, err, sErr);
}

bool Restart(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  bool bSent = txn.SendResponseA(200, "OK", sock, err, sErr);
  QzSleepMilliSec(200);
  g_server_tree_root.m_bRestarting.store(true);
  g_server_tree_root.StopAll("Manage API asked server to restart");
  return bSent;
}

bool ChangeProxy(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzServerAppendToLog(2, 0, "Manage API asked server to Change Proxy Settings", nullptr);
  CStr sBody = txn.m_sRecvBodyStrA;
  TavStrStream stream(sBody);
  CTavProxyInfo info;
  TavTermErr e;
  CStr sWhy;
  if (!info.GetTix(stream, e, sWhy))
    return Reply(txn, sock, 400, e, CStr("Cannot Parse Proxy settings: ") + sWhy, err, sErr);
  if (!TavSaveProxyInfo(info, g_server.ProfileFolder, e, sWhy))
    return Reply(txn, sock, 400, e, CStr("Cannot Save Proxy settings: ") + sWhy, err, sErr);
  TavSetEffectiveProxy(info, nullptr, e, sWhy);
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

// What this computer owns and a client cannot know stays the daemon's:
// the certificate and key paths, the loaded certificate and TLS context,
// and the values worked out at start-up.
void KeepDaemonsOwn(QzServSettings& s, const QzServSettings& oldSettings) {
  s.m_sSslPathLocal = oldSettings.m_sSslPathLocal;
  s.m_sSslPathRemote = oldSettings.m_sSslPathRemote;
  s.m_sSSLCertificatePath = oldSettings.m_sSSLCertificatePath;
  s.m_sSSLPrivateKeyPath = oldSettings.m_sSSLPrivateKeyPath;
  s.m_sSSLCertChainPath = oldSettings.m_sSSLCertChainPath;
  // The loaded certificate, key and TLS context stay; only the record's
  // choice of TLS and plain connections is taken.
  TavSSLserverParams ssl = oldSettings.m_SSLParams;
  ssl.m_bSSLAllowed = s.m_SSLParams.m_bSSLAllowed;
  ssl.m_bPlainAllowed = s.m_SSLParams.m_bPlainAllowed;
  s.m_SSLParams = ssl;
  s.m_sEffectiveLogFolder = oldSettings.m_sEffectiveLogFolder;
  s.m_bBrowserSetupDone = oldSettings.m_bBrowserSetupDone;
  s.m_nFileMode = oldSettings.m_nFileMode;
  s.m_nFolderMode = oldSettings.m_nFolderMode;
}

// "GetServerSettingsUsers": the settings and users as one record, for the
// client's options, which cannot read the daemon's files (they are
// root's). No secret leaves: the users' passwords and system passwords
// and the VNC password are left out.
bool GetSettingsUsers(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzServerSettingsAndUsers out;
  {
    QzCritSecLock hold(g_server.Lock(), "GetServerSettingsUsers");
    out.Settings = g_server.Settings;
  }
  out.Settings.m_sVNCAuthPasswordEncLocA.Empty();
  out.Settings.m_bHasProxyServer = false;
  out.Settings.m_ProxyServer = CTavProxyInfo();
  out.Settings.m_bHasSmtpServer = false;
  out.Settings.m_SmtpServer = decltype(out.Settings.m_SmtpServer)();
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    QzServAccount a = users.GetNext(pos)->m_value;
    a.PwdBuiltinEnc.Empty();
    a.PasswordProt.Empty();
    a.PwdEncrPerUser.Empty();
    a.SysUserPwdBuiltinEnc.Empty();
    a.SysUserPwdProt.Empty();
    a.SysUserPwdEncrPerUser.Empty();
    CStr sIgnored;
    out.AddUser(a, sIgnored);
  }
  CStr sBody;
  TavStrStream stream(sBody);
  TavTermErr e;
  CStr sWhy;
  if (!stream.Open(false, e, sWhy) || !out.PutTix(stream, true, true, 0, e, sWhy))
    return Reply(txn, sock, 500, e, CStr("Cannot Write Server Settings and Users: ") + sWhy, err,
                 sErr);
  txn.m_sSendBodyStrA = sBody;
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

// "ChangeServerSettings": the settings alone (the users stay), read into
// a record of their own first so that a malformed one changes nothing.
bool ChangeSettings(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzServerAppendToLog(2, 0, "Manage API asked server to Change Server Settings", nullptr);
  CStr sBody = txn.m_sRecvBodyStrA;
  TavStrStream stream(sBody);
  QzServSettings got;
  TavTermErr e;
  CStr sWhy;
  if (!got.GetTix(stream, e, sWhy))
    return Reply(txn, sock, 400, TavTErr_Failure, CStr("Cannot Parse Server Settings: ") + sWhy,
                 err, sErr);
  bool bSaved = false;
  {
    QzCritSecLock hold(g_server.Lock(), "ChangeServerSettings");
    QzServSettings oldSettings = g_server.Settings;
    KeepDaemonsOwn(got, oldSettings);
    // The secrets are never sent to clients: the VNC password (when the
    // record has none), the proxy (changed by "ChangeProxySettings") and
    // the mail server stay.
    if (got.m_sVNCAuthPasswordEncLocA.IsEmpty())
      got.m_sVNCAuthPasswordEncLocA = oldSettings.m_sVNCAuthPasswordEncLocA;
    got.m_bHasProxyServer = oldSettings.m_bHasProxyServer;
    got.m_ProxyServer = oldSettings.m_ProxyServer;
    got.m_bHasSmtpServer = oldSettings.m_bHasSmtpServer;
    got.m_SmtpServer = oldSettings.m_SmtpServer;
    g_server.Settings = got;
    bSaved = g_server.SaveSettings("ChangeServerSettings", e, sWhy);
    if (!bSaved) {
      g_server.Settings = oldSettings;
      TavTermErr e2;
      CStr s2;
      g_server.SaveSettings("ChangeServerSettings", e2, s2);
    } else {
      g_server.ComputeOfficial();
    }
  }
  if (!bSaved)
    return Reply(txn, sock, 500, e, CStr("Cannot Change Server Settings: ") + sWhy, err, sErr);
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

// "ChangeServerSettingsUsers": the whole profile from the client's set-up,
// applied here so that the files stay root's. The record is read into a
// store of its own first, so a malformed one changes nothing. What this
// computer owns and the client cannot know stays the daemon's: the
// certificate and key paths, the loaded certificate and TLS context, and
// the values worked out at start-up. No system password is kept from the
// record.
bool ChangeSettingsUsers(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzServerAppendToLog(2, 0, "Manage API asked server to Change Server Settings and Users", nullptr);
  CStr sBody = txn.m_sRecvBodyStrA;
  TavStrStream stream(sBody);
  QzServerSettingsAndUsers got;
  TavTermErr e;
  CStr sWhy;
  if (!got.GetTix(stream, e, sWhy))
    return Reply(txn, sock, 400, TavTErr_Failure,
                 CStr("Cannot Parse Server Settings and Users: ") + sWhy, err, sErr);
  QzServAccountMap users;
  got.GetUserListCopy(users);
  bool bAdmin = false;
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    QzServAccount& a = users.GetNext(pos)->m_value;
    bAdmin = bAdmin || a.IsAdmin;
    // An account without a password comes from a client that read the
    // accounts here ("GetServerSettingsUsers" sends none): the daemon's
    // password of that account stays.
    QzServAccount old;
    CStr sNone;
    if (a.PwdBuiltinEnc.IsEmpty() && a.PasswordProt.IsEmpty() && a.PwdEncrPerUser.IsEmpty() &&
        g_server.GetUser(a.UserID, old, sNone)) {
      a.PwdBuiltinEnc = old.PwdBuiltinEnc;
      a.PasswordProt = old.PasswordProt;
      a.PwdEncrPerUser = old.PwdEncrPerUser;
    }
    a.SysUserPwdBuiltinEnc.Empty();
    a.SysUserPwdProt.Empty();
    a.SysUserPwdEncrPerUser.Empty();
  }
  // Without an administrator nobody could manage this server again.
  // (The daemon's accounts the record does not name stay, see below.)
  if (!bAdmin) {
    QzServAccountMap current;
    g_server.GetUserListCopy(current);
    for (__POSITION* pos = current.GetStartPosition(); pos != nullptr;) {
      const auto* pPair = current.GetNext(pos);
      bAdmin = bAdmin || (pPair->m_value.IsAdmin && users.Lookup(pPair->m_key) == nullptr);
    }
  }
  if (!bAdmin)
    return Reply(txn, sock, 400, TavTErr_Failure,
                 "Cannot Change Server Settings and Users: the record has no administrator", err,
                 sErr);

  // Applied and saved under the lock; answered after it.
  auto Apply = [&]() {
    QzCritSecLock hold(g_server.Lock(), "ChangeServerSettingsUsers");
    QzServSettings oldSettings = g_server.Settings;
    QzServAccountMap oldUsers;
    g_server.GetUserListCopy(oldUsers);
    // The record's accounts are added or replace those of their name; the
    // daemon's other accounts stay: a client that could not read the
    // daemon's files (they are root's) sends only the accounts it knows,
    // and a user of the server must not vanish for it.
    auto SetUsers = [](QzServAccountMap& from, QzServAccountMap& drop) {
      CStr sIgnored;
      for (__POSITION* pos = drop.GetStartPosition(); pos != nullptr;)
        g_server.DeleteUser(drop.GetNext(pos)->m_key, sIgnored);
      for (__POSITION* pos = from.GetStartPosition(); pos != nullptr;)
        g_server.AddUser(from.GetNext(pos)->m_value, sIgnored);
    };
    // The old forms of the accounts the record names (to restore them).
    QzServAccountMap replaced;
    for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
      const auto* pPair = users.GetNext(pos);
      if (const auto* pOld = oldUsers.Lookup(pPair->m_key)) replaced.SetAt(pPair->m_key, pOld->m_value);
    }
    QzServSettings s = got.Settings;
    KeepDaemonsOwn(s, oldSettings);
    g_server.Settings = s;
    SetUsers(users, replaced);
    if (!g_server.SaveSettingsAndUsers(true, "ChangeServerSettingsUsers", false, QzAccountInfo(), e,
                                       sWhy)) {
      // Back to what was there, in memory and, as far as it goes, on disk.
      g_server.Settings = oldSettings;
      SetUsers(replaced, users);
      TavTermErr e2;
      CStr s2;
      g_server.SaveSettingsAndUsers(true, "ChangeServerSettingsUsers", false, QzAccountInfo(), e2,
                                    s2);
      return false;
    }
    g_server.ComputeOfficial();
    return true;
  };
  if (!Apply())
    return Reply(txn, sock, 500, e, CStr("Cannot Change Server Settings and Users: ") + sWhy, err,
                 sErr);
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

bool StartService(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  CStr sName = NameHeader(txn, "qz-name");
  QzServerAppendToLogFmt(0, "StartService: sServiceName=%s\n", sName.GetRawString());
  if (!ZmIsValidServiceName(sName)) {
    err = TavTErr_Failure;
    return Reply(txn, sock, 400, TavTErr_Closing, CStr("Bad service name: ") + sName, err, sErr);
  }
  TAV::CTavArray<CStr> args;
  args.Add("/usr/bin/systemctl");
  args.Add("start");
  args.Add("--");
  args.Add(sName);
  TavTermErr e;
  CStr sWhy;
  if (!TavRunProgramAndWait(args, e, sWhy)) {
    err = TavTErr_Failure;
    return Reply(txn, sock, 400, TavTErr_Closing, sWhy, err, sErr);
  }
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

bool TriggerFda(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  CStr sPath = NameHeader(txn, "path");
  QzServerAppendToLogFmt(0, "TriggerFDA: sFDAPath=%s\n", sPath.GetRawString());
  if (DIR* d = opendir(sPath.GetRawString())) {
    while (readdir(d) != nullptr) {
    }
    closedir(d);
  }
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

bool StartDriver(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  CStr sName = NameHeader(txn, "qz-name");
  QzServerAppendToLogFmt(0, "StartDriver: sDriverName=%s\n", sName.GetRawString());
  TavTermErr e;
  CStr sWhy;
  if (!ZmCheckFuseDevice(e, sWhy)) {
    QzServerAppendToLogFmt(0, "kernel extension is not installed, or not launched: %s",
                           sWhy.GetRawString());
    err = TavTErr_Failure;
    return Reply(txn, sock, 400, TavTErr_Closing, "Cannot start driver", err, sErr);
  }
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

// Who may call: 127.0.0.1 and an administrator. True with `bDone` clear
// when the call may go on; otherwise the refusal was answered.
bool CheckCaller(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth, bool& bDone,
                 TavTermErr& err, CStr& sErr) {
  bDone = true;
  if (txn.m_sClientIpA != "127.0.0.1")
    return Reply(txn, sock, 400, err, "Only Localhost can use Manage API", err, sErr);
  bool bRespond = false;
  TavTermErr e;
  CStr sWhy;
  if (!auth.ServerPrepAuthResp(txn, "Zemo Server", &QzServGetAuth, nullptr, bRespond, nullptr, sock,
                               e, sWhy))
    return Reply(txn, sock, 500, e, sWhy, err, sErr);
  if (bRespond) return txn.SendStoredResponse(sock, err, sErr);
  QzServAccount acct;
  if (!g_server.FindUser(auth.m_sUserIdA, acct, sWhy))
    return Reply(txn, sock, 500, TavTErr_Refused, sWhy, err, sErr);
  if (!acct.IsAdmin)
    return Reply(txn, sock, 400, TavTErr_Refused, "Only Admin user can use Manage API", err, sErr);
  bDone = false;
  return true;
}

// "SignOut": a failure is logged and left to the router to answer.
bool SignOut(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  CStr sUser = NameHeader(txn, "userid");
  CStr sProfile = NameHeader(txn, "profile-path");
  if (!QzAccountSignOut(sUser, sProfile, err, sErr)) {
    QzServerAppendToLogFmt(0, "ZmAccountSignout: err=%s\n", sErr.GetRawString());
    return false;
  }
  return txn.SendResponseA(200, "OK", sock, err, sErr);
}

}  // namespace

bool ZmIsValidServiceName(const CStr& sName) {
  int n = sName.GetLength();
  if (n < 1 || n > 255 || sName[0] == '-' || sName[0] == '.') return false;
  for (int i = 0; i < n; ++i) {
    char c = sName[i];
    bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '@' || c == '.' || c == '_' || c == '-';
    if (!bOk) return false;
  }
  return true;
}

bool ZmProcessManageRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth,
                            TavTermErr& err, CStr& sErr) {
  bool bDone = false;
  bool bResult = CheckCaller(txn, sock, auth, bDone, err, sErr);
  if (bDone) return bResult;
  CStr sMethod = txn.GetInHeader("manage-method");
  QzServerAppendToLogFmt(0, "=== Got Manage Call %s",
                         NameHeader(txn, "manage-method").GetRawString());
  auto Is = [&](const char* psz) { return sMethod.CompareNoCase(psz) == 0; };
  if (Is("GetStatus")) return GetStatus(txn, sock, err, sErr);
  if (Is("Restart") || Is("RestartServer")) return Restart(txn, sock, err, sErr);
  if (Is("ChangeProxySettings")) return ChangeProxy(txn, sock, err, sErr);
  if (Is("ChangeServerSettingsUsers")) return ChangeSettingsUsers(txn, sock, err, sErr);
  if (Is("GetServerSettingsUsers")) return GetSettingsUsers(txn, sock, err, sErr);
  if (Is("ChangeServerSettings")) return ChangeSettings(txn, sock, err, sErr);
  if (Is("StartService")) return StartService(txn, sock, err, sErr);
  if (Is("TriggerFDA")) return TriggerFda(txn, sock, err, sErr);
  if (Is("StartDriver")) return StartDriver(txn, sock, err, sErr);
  if (Is("SignOut")) return SignOut(txn, sock, err, sErr);
  return Reply(txn, sock, 400, TavTErr_Closing, CStr("Invalid Method ") + sMethod, err, sErr);
}

CStr ZmManageUrlOfUser(const QzServAccount& acct, const CStr& sPage) {
  QztpProduct product;
  QzSetupDefaultProduct(product);
  CStr sUrl;
  TavTermErr err;
  CStr sErr;
  // A local user has no account at the site: its login page, without a call.
  if (!acct.RegisterWithMediator || acct.IsLocalAcct() ||
      !QztpGetManageUrl(product, acct.UserID, acct.GetPwd(), acct.ComputerId, sPage, sUrl, err,
                        sErr))
    sUrl = product.m_sManageUrlA + "/user-login";
  return sUrl;
}

void ZmServerAboutInfo(const CStr& sUserId, TAV::CTavMap<CStr, CStr>& values) {
  QzServAccount acct;
  CStr sErr;
  if (!g_server.GetUser(sUserId, acct, sErr)) acct = QzServAccount();
  values.SetAt("accountuserid", acct.UserID);
  values.SetAt("accountemail", acct.EMail);
  values.SetAt("computername", acct.ComputerId);
  values.SetAt("manageurl", ZmManageUrlOfUser(acct, "account"));
  CStr s;
  s.Format("%s Server (R) Ver %d.%d.%d OS: %s", "Zemo", kZmVerMajor, kZmVerMinor, kZmVerPatch,
           g_sOSversionA.GetRawString());
  values.SetAt("productversion", s);
}
