// qz-server-setup.cpp: the local server's accounts, the commit of its
// profile and the restart of its daemon (see qz-server-setup.h).
#include "accountui/setup/qz-server-setup.h"

#include <unistd.h>

#include <mutex>
#include <thread>

#include "accountui/setup/qz-connect-setup-dlg.h"
#include "accountui/setup/qz-setup-texts.h"
#include "fileserver/qz-manage-client.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "platform/zm-host-users.h"
#include "platform/zm-permissions.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-service.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qz-local-acct-id.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

std::mutex g_hooksLock;
QzServerServiceHooks g_hooks;

QzServerServiceHooks Hooks() {
  std::lock_guard<std::mutex> g(g_hooksLock);
  return g_hooks;
}

bool SameNoCase(const CStr& a, const CStr& b) {
  return a.GetLength() == b.GetLength() && a.CompareNoCase(b) == 0;
}

bool StopService(TavTermErr& err, CStr& sErr) {
  QzServerServiceHooks h = Hooks();
  if (h.stop) return h.stop(err, sErr);
  return TavServiceStopAndWait(kQzServerServiceName, kQzServerServiceWaitMs, false, err, sErr);
}

bool CreateOrUpdateService(TavTermErr& err, CStr& sErr) {
  QzServerServiceHooks h = Hooks();
  if (h.createOrUpdate) return h.createOrUpdate(err, sErr);
  // The daemon runs as root: no user name; started at boot, not delayed.
  return TavServiceCreateOrUpdate(kQzServerServiceName, kQzServerServiceDisplayName,
                                  kQzServerServiceDescription, QzServerServiceCommandLine(), u"",
                                  u"system", false, err, sErr);
}

bool StartService(TavTermErr& err, CStr& sErr) {
  QzServerServiceHooks h = Hooks();
  if (h.start) return h.start(err, sErr);
  return TavServiceStartAndWait(kQzServerServiceName, kQzServerServiceWaitMs, err, sErr);
}

void Pause(int nSeconds) {
  QzServerServiceHooks h = Hooks();
  if (h.pause) {
    h.pause(nSeconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
}

}  // namespace

void QzSetServerServiceHooks(const QzServerServiceHooks& hooks) {
  std::lock_guard<std::mutex> g(g_hooksLock);
  g_hooks = hooks;
}

CStrW QzServerServiceCommandLine() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string sDir = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/usr/bin/x");
  sDir = sDir.substr(0, sDir.rfind('/'));
  const CStr s = CStr("\"") + sDir.c_str() + "/zemo-server\" \"/profile=/var/lib/zemo/server\"";
  return GfUtf8ToUnicode(s);
}

bool QzCommitServerSettingsAndUsers(const CStr& sReason, bool bGetNewCertificate,
                                    const QzAccountInfo& acct, TavTermErr& err, CStr& sErr) {
  // The running daemon writes its own files.
  if (!g_LocalAcct_conn.UserId.IsEmpty()) {
    TavFileServerManager m;
    TavTermErr e2 = TavTErr_None;
    CStr s2;
    if (m.ConnectFSM(g_LocalAcct_conn.UserId, g_LocalAcct_conn.GetPwd(), e2, s2) &&
        m.ChangeServerSettingsUsers(e2, s2)) {
      g_lf.WriteDateLogFmtA("%s: the server took its settings and users\n", sReason.GetRawString());
      return true;
    }
    g_lf.WriteDateLogFmtA("%s: management interface: %s\n", sReason.GetRawString(),
                          s2.GetRawString());
  }
  // The files are root's and stay so: only root writes them here, with the
  // daemon stopped (it would write its own copy over them); the restart
  // that follows starts it again.
  if (geteuid() == 0) {
    TavTermErr e2 = TavTErr_None;
    CStr s2;
    if (!StopService(e2, s2))
      g_lf.WriteDateLogFmtA("%s: stopping the server: %s\n", sReason.GetRawString(),
                            s2.GetRawString());
    return g_server.SaveSettingsAndUsers(true, sReason, bGetNewCertificate, acct, err, sErr);
  }
  err = TavTErr_Failure;
  sErr =
      "the Zemo server does not take the new settings and its files may be written by the "
      "administrator only: start the Zemo server, then try again";
  return false;
}

bool TavSetupServerAccounts(bool bServeFiles, bool bDirectAddr, bool bDeleteOldUsers,
                            bool bOfflineMode, const QzAccountInfo& acct, bool bUseHomeMapping,
                            const QzServAccountHomeMap& homeMapping, bool bShowHiddenAndSystem,
                            bool bShowNonSystemDrives, bool bShowNetworkShares,
                            const CStr& sSysDomainUser, const CStr& sSysAuthUser,
                            const CStr& sSysUserFullName, const CStr& sSysPasswd, bool bImpersonate,
                            const QztpProduct& product, const CStr& sProfileFolder,
                            bool bRestartServer, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  (void)sSysPasswd;  // never stored: the daemon serves the system user by id
  CStr sLocalId;
  QzGetLocalAcctUserId(sLocalId);
  if (bDeleteOldUsers) {
    QzServAccountMap users;
    g_server.GetUserListCopy(users);
    for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
      auto* pAssoc = users.GetNext(pos);
      const CStr& sName = pAssoc->m_key;
      const QzServAccount& u = pAssoc->m_value;
      bool bDelete = false;
      if (u.IsLocalAcct()) {
        bDelete = sName == sLocalId;
      } else if (u.SysUserID.IsEmpty()) {
        g_lf.WriteDateLogFmtA("SaveSettings: Delete QzUser because NO SysUserId: %s\n",
                              sName.GetRawString());
        bDelete = true;
      } else {
        CStr sFolder, sE;
        TavTermErr e;
        if (!TavGetOsProfilePathByUserId(u.SysUserID, sFolder, e, sE)) {
          g_lf.WriteDateLogFmtA("SaveSettings: Delete QzUser because NO ProfilePath: %s\n",
                                sName.GetRawString());
          bDelete = true;
        } else if (SameNoCase(u.SysUserID, sSysDomainUser)) {
          g_lf.WriteDateLogFmtA(
              "SaveSettings: Delete QzUser because OsUser same as in New QzUser: qz-user=%s "
              "os-user=%s\n",
              sName.GetRawString(), u.SysUserID.GetRawString());
          bDelete = true;
        } else {
          g_lf.WriteDateLogFmtA(
              "SaveSettings: Keep QzUser because OsUser diff than in New QzUser: qz-user=%s "
              "os-user=%s\n",
              sName.GetRawString(), u.SysUserID.GetRawString());
        }
      }
      CStr sE;
      if (bDelete && !g_server.DeleteUser(sName, sE))
        g_lf.WriteDateLogFmtA("SaveSettings: Cannot delete QzUser %s: %s\n", sName.GetRawString(),
                              sE.GetRawString());
    }
  }
  {
    CStr sE;
    g_server.DeleteUser("user_local_qz_el", sE);
    if (!acct.UserId.IsEmpty()) g_server.DeleteUser(acct.UserId, sE);
  }
  if (bServeFiles) {
    QzServAccount u;
    u.UserID = acct.UserId;
    u.EMail = bDirectAddr ? CStr() : acct.UserEmail;
    u.SetPwd(acct.GetPwd());
    u.ComputerId = acct.CompId;
    u.SysUserID = sSysDomainUser;
    u.SysUserAuthID = sSysAuthUser;
    u.SysUserFullName = sSysUserFullName;
    u.RegisterWithMediator = !bDirectAddr;
    u.Impersonate = bImpersonate;
    u.IsAdmin = true;
    if (bUseHomeMapping) u.HomeMapping = homeMapping;
    u.ShowHiddenAndSystemFiles = bShowHiddenAndSystem;
    u.ShowNonSystemDrives = bShowNonSystemDrives;
    u.ShowNetworkShares = bShowNetworkShares;
    if (!g_server.AddUser(u, sErr)) {
      err = TavTErr_Failure;
      sErr = "Adding User: " + sErr;
      return false;
    }
  }
  g_server.Settings.SetServerMode(bServeFiles, bDirectAddr, true);
  // Offline mode: the server's settings have no offline setting of their
  // own here; the account's no-mediator flag carries the mode.
  if (bOfflineMode) g_lf.WriteDateLogFmtA("SaveSettings: offline mode\n");
  QzServAccount local;
  if (!g_server.CreateLocalServerAccount(sLocalId, local, err, sErr)) {
    sErr = "CreateLocalServerAccount: " + sErr;
    return false;
  }
  const bool bNewCert = bServeFiles && !bDirectAddr && !bOfflineMode && !acct.UserId.IsEmpty();
  if (!QzCommitServerSettingsAndUsers("QzConnectSetupDlg::SaveSettings", bNewCert, acct, err,
                                      sErr)) {
    sErr = "SaveSettingsAndUsers: " + sErr;
    return false;
  }
  QzAccountInfo client;
  QzConvertServerAcctToClientAcct(local, client);
  if (!TavSetLocalCredentials(client, err, sErr)) {
    sErr = "TavSetLocalCredentials: " + sErr;
    return false;
  }
  QzAccountInfo localFile;
  localFile.UserId = local.UserID;
  localFile.SetPwd(local.GetPwd());
  if (!QzConnectAcctSave(product, sProfileFolder + "/LocalAcct.tic", true, localFile,
                         "QzConnectSetupDlg::SaveSettings", err, sErr)) {
    sErr = "Saving Local User Account: " + sErr;
    return false;
  }
  if (bRestartServer) QzRestartServer(bServeFiles, local, err, sErr);
  return true;
}

bool QzRestartServer(bool bWait, const QzServAccount& localAcct, TavTermErr& err, CStr& sErr) {
  TavTermErr e2 = TavTErr_None;
  CStr s2;
  StopService(e2, s2);
  if (!CreateOrUpdateService(err, sErr)) {
    sErr = CStr("Creating Service ") + kQzServerServiceName + ": " + sErr;
    g_lf.WriteDateLogFmtA("QzConnectSetupDlg::SaveSettings: TavServiceCreateOrUpdate err=%s\n",
                          sErr.GetRawString());
  }
  if (!StartService(err, sErr)) {
    sErr = CStr("Cannot Start Service ") + kQzServerServiceName + ": " + sErr;
    g_lf.WriteDateLogFmtA("QzConnectSetupDlg::SaveSettings: TavServiceStartAndWait: err=%s\n",
                          sErr.GetRawString());
  }
  if (!bWait) return true;
  for (int i = 0; i < 7; i++) {
    Pause(3);
    TavFileServerManager m;
    TavTermErr e;
    CStr s;
    if (m.ConnectFSM(localAcct.UserID, localAcct.GetPwd(), e, s) && m.GetServerStatus(e, s)) {
      g_lf.WriteDateLogFmtA("=== QzServer Setup: Server is Alive\n");
      break;
    }
    g_lf.WriteDateLogFmtA("=== Cannot get status from Server: %s ===\n", s.GetRawString());
    err = e;
    sErr.Format("%d: Srv: %s", i, s.GetRawString());
  }
  return true;
}

bool QzConnectSetupDlg::GetElevatedRights(TavTermErr& err, CStr& sErr) {
  PermissionsManager* pm = PermissionsManager::getInstance();
  if (pm == nullptr && geteuid() == 0) return true;  // root holds the rights already
  if (pm != nullptr) {
    pm->resetAuth();
    const CStr sPrompt =
        QzSetupStr("QzConnSetup_ElevationTitle", "Quorvane will apply server settings");
    if (pm->getAuthorizationWithMessage(GfUtf8ToUnicode(sPrompt)) != nullptr) return true;
  }
  err = TavTErr_Failure;
  sErr = "Cannot get authorization: cancelled by user";
  return false;
}
