// zm-account-setup.cpp: the product's account setup wizard and the local
// server's set-up (see the header).
#include "programs/zemo/setup/zm-account-setup.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "accountui/setup/qz-server-setup.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "filesys/qz-account-info.h"
#include "mounter/mounter-driver.h"
#include "platform/zm-host-users.h"
#include "platform/zm-os-users.h"
#include "platform/zm-permissions.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-service.h"
#include "programs/zemo/app/zm-prevent-sleep.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/zm-client.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qz-local-acct-id.h"
#include "qztp/qz-local-credentials.h"
#include "ui/qt/tav-window.h"

namespace {

using CStr = TAV::CStringT<char>;

ZmAccountSetupHooks g_hooks;

bool Fail(TavTermErr& err, CStr& sErr, TavTermErr eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

int MsgBox(QWidget* pParent, const std::string& sText, unsigned nStyle) {
  if (g_hooks.msgBox) return g_hooks.msgBox(pParent, sText, nStyle);
  return ZmMsgBoxSimple(pParent, sText, nStyle);
}

bool ServiceState(bool& bInstalled, bool& bRunning, TavTermErr& err, CStr& sErr) {
  if (g_hooks.serviceState) return g_hooks.serviceState(bInstalled, bRunning, err, sErr);
  return TavServiceIsRunning(CStr(kQzServerServiceName), bInstalled, bRunning, err, sErr);
}

// The local server's settings and users, as the running daemon holds them;
// where no daemon answers, the server's files when this process can read
// them.
bool ReadServer(TavTermErr& err, CStr& sErr) {
  if (g_hooks.readServer) return g_hooks.readServer(err, sErr);
  if (ZmReadLocalServerSettings(err, sErr)) return true;
  CStr sWhy = sErr;
  if (g_server.LoadSettingsAndUsers("", err, sErr)) return true;
  sErr = sWhy + "; " + sErr;
  return false;
}

}  // namespace

ICopyCallbacks* g_pZmCopyCallbacks = nullptr;

void ZmSetAccountSetupHooks(const ZmAccountSetupHooks& hooks) { g_hooks = hooks; }

// --- the wizard

QzZemoAccountSetupDlg::QzZemoAccountSetupDlg(ICopyCallbacks* pCallbacks)
    : QzConnectSetupDlg(pCallbacks) {
  SetInitialSizeMin(435, 0);
  SetInitialSizeMax(435, 0);
}

QzZemoAccountSetupDlg::~QzZemoAccountSetupDlg() = default;

bool QzZemoAccountSetupDlg::InitForMode(EnZmServerSetupMode eMode, TavTermErr& err, CStr& sErr) {
  m_eMode = eMode;
  if (eMode == ZmSetupRemoteFileAccess) {
    SetInitialSizeMin(600, 500);
    SetInitialSizeMax(600, 0);
    m_bServerSetupOnly = true;
    if (!Init()) return Fail(err, sErr, TavTErr_Failure, "Cannot initialize ZEMO Account Setup");
    if (!InitializeRemoteFileAccessPage(err, sErr)) return false;
    m_nStartPageId = kRemoteFileAccessPage;
    return true;
  }
  if (eMode != ZmSetupFull) m_bServerSetupOnly = true;
  if (!Init()) return Fail(err, sErr, TavTErr_Failure, "Cannot initialize ZEMO Account Setup");
  return true;
}

QzZemoAccountSetupDlg::CStr QzZemoAccountSetupDlg::GetUserId() const {
  return m_bDirectAddressing ? m_directAcct.UserId : m_acct.UserId;
}

bool QzZemoAccountSetupDlg::InitializeRemoteFileAccessPage(TavTermErr& err, CStr& sErr) {
  if (!m_bServingFiles)
    return Fail(err, sErr, TavTErr_Failure,
                "Cannot configure Home Mapping while file serving is disabled");
  const CStr sUser = GetUserId();
  QzServAccount user;
  CStr sWhy;
  const bool bKnown = !sUser.IsEmpty() && g_server.GetUser(sUser, user, sWhy);
  return m_model.Init(bKnown ? &user : nullptr, m_sSysDomainUser, err, sErr);
}

bool QzZemoAccountSetupDlg::GetSelectedRemoteFileAccessOptions(
    bool& bUseHomeMapping, QzServAccountHomeMap& homeMapping, bool& bShowHiddenAndSystem,
    bool& bShowNonSystemDrives, bool& bShowNetworkShares, TavTermErr& err, CStr& sErr) {
  bUseHomeMapping = bShowHiddenAndSystem = bShowNonSystemDrives = bShowNetworkShares = false;
  homeMapping = QzServAccountHomeMap();
  if (!m_bServingFiles) return true;
  if (!InitializeRemoteFileAccessPage(err, sErr)) {
    sErr = "Cannot initialize Remote File Access configuration: " + sErr;
    return false;
  }
  QzServAccountHomeMap map;
  if (!m_model.ConvertToHomeMapping(map, err, sErr)) {
    sErr = "Cannot prepare Home Mapping configuration: " + sErr;
    return false;
  }
  bUseHomeMapping = true;
  homeMapping = map;
  bShowHiddenAndSystem = m_model.m_bShowHiddenAndSystemFiles;
  bShowNonSystemDrives = m_model.m_bShowNonSystemDrives;
  bShowNetworkShares = m_model.m_bShowNetworkShares;
  return true;
}

CTavFramelessWizard::CWizardPageForm* QzZemoAccountSetupDlg::CreateNewPage(int nPageId) {
  if (nPageId == kRemoteFileAccessPage) return new CRemoteFileAccessPage(this);
  return QzConnectSetupDlg::CreateNewPage(nPageId);
}

void QzZemoAccountSetupDlg::OnNewPageAdded() {
  if (m_eMode != ZmSetupRemoteFileAccess) QzConnectSetupDlg::OnNewPageAdded();
}

int QzZemoAccountSetupDlg::OnInit(unsigned nMsg, long nParam) {
  // The served folders only: the page without the wizard's window positioning.
  if (m_eMode == ZmSetupRemoteFileAccess) return CTavFramelessWizard::OnInit(nMsg, nParam);
  return QzConnectSetupDlg::OnInit(nMsg, nParam);
}

// --- the free functions

bool ZmAccountSetupIfNeeded(bool bNeedSetup, bool, QWidget* pParent, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, CStr& sErr) {
  const bool bHaveAccount = !g_QzAcct_conn.UserId.IsEmpty() && !g_QzAcct_conn.GetPwd().IsEmpty();
  bool bInstalled = false, bRunning = false;
  TavTermErr e2 = TavTErr_None;
  CStr s2;
  if (!ServiceState(bInstalled, bRunning, e2, s2)) {
    g_lf.WriteDateLogFmtA("TavServiceIsRunning: ERR %s\n", s2.GetRawString());
    bInstalled = bRunning = false;
  }
  const bool bSetup = bNeedSetup && !(bInstalled && bHaveAccount);
  g_lf.WriteDateLogFmtA(
      "ZmAccountSetupIfNeeded: Fixed: bNeedSetup=%d bHaveAccount=%d bSvcInstalled=%d "
      "bSvcRunning=%d\n",
      bSetup, bHaveAccount, bInstalled, bRunning);
  if (!bSetup) return true;
  return ZmServerSetup(QzDomainUserName(), ZmClientProfileFolder(), pParent, ZmSetupFull,
                       pCallbacks, err, sErr);
}

bool ZmLaunchSetupAllowed(bool bWindows) {
  const char* pszAsk = getenv("ZEMO_LAUNCH_SETUP");
  const std::string sAsk = pszAsk != nullptr ? pszAsk : "";
  if (!bWindows || !ZmHaveWindows() || sAsk == "0") return false;
  if (sAsk == "1") return true;
  return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

bool ZmAccountSetupAtLaunch(bool bWindows, ICopyCallbacks* pCallbacks, bool& bAsked,
                            TavTermErr& err, CStr& sErr) {
  bAsked = ZmLaunchSetupAllowed(bWindows);
  if (!bAsked) {
    g_lf.WriteDateLogA("ZmAccountSetupAtLaunch: no window a person answers: not asked\n");
    return true;
  }
  return ZmAccountSetupIfNeeded(true, true, nullptr, pCallbacks, err, sErr);
}

bool ZmServerSetup(const CStr& sOsUser, const CStr& sProfileFolder, QWidget* pParent,
                   EnZmServerSetupMode eMode, ICopyCallbacks* pCallbacks, TavTermErr& err,
                   CStr& sErr) {
  int nResult = 0;
  {
    auto pDlg = std::make_unique<QzZemoAccountSetupDlg>(pCallbacks);
    pDlg->m_sSysDomainUser = sOsUser;
    pDlg->m_sProfileFolder = sProfileFolder;
    pDlg->m_bCanServeFiles = true;
    pDlg->m_bCloseConfirmed = true;
    if (!pDlg->InitForMode(eMode, err, sErr)) {
      sErr = "Cannot initialize ZEMO server setup: " + sErr;
      return false;
    }
    nResult = g_hooks.runWizard ? g_hooks.runWizard(*pDlg, pParent)
                                : pDlg->DoModal(pParent != nullptr ? TavWindowNumber(pParent) : 0);
    if (PermissionsManager* pm = PermissionsManager::getInstance()) pm->resetAuth();
  }
  if (nResult != 1) {
    return Fail(err, sErr, nResult == 2 || nResult == -1 ? TavTErr_UserStop : TavTErr_Failure,
                "Canceled by User");
  }
  TavTermErr e2 = TavTErr_None;
  CStr s2;
  const CStr sAcctPath = sProfileFolder + "/ZemoAcct.tic";
  g_QzAcct_conn = QzAccountInfo();
  QzAccountInfo acct;
  if (ZmGetCheckAccount(sAcctPath, acct, e2, s2))
    g_QzAcct_conn = acct;
  else
    g_lf.WriteDateLogFmtA("ZmServerSetup: cannot load QzAcct: sUserBookmarkPath=%s err=%s\n",
                          sAcctPath.GetRawString(), s2.GetRawString());
  const CStr sLocalPath = sProfileFolder + "/LocalAcct.tic";
  QzAccountInfo local;
  if (QzConnectAccountLoad(sLocalPath, local, e2, s2))
    g_LocalAcct_conn = local;
  else
    g_lf.WriteDateLogFmtA("ZmServerSetup: cannot load Local QzAcct: sLocalAccrBmkPath=%s err=%s\n",
                          sLocalPath.GetRawString(), s2.GetRawString());
  bool bLocalOnly = true;
  if (ReadServer(e2, s2)) {
    QzCritSecLock hold(g_server.Lock(), "ZmServerSetup");
    g_nQztpElevatedFilePort = g_server.Settings.m_nQztpFilePort;
    bLocalOnly = g_server.Settings.m_bQztpFileLocalOnly;
  } else {
    g_lf.WriteDateLogFmtA("ZmServerSetup: cannot load server settings: err=%s\n",
                          s2.GetRawString());
    QzCritSecLock hold(g_server.Lock(), "ZmServerSetup");
    g_server.Settings.Init();
    bLocalOnly = g_server.Settings.m_bQztpFileLocalOnly;
  }
  ZmPromptPreventSleepIfNeeded(pParent != nullptr ? TavWindowNumber(pParent) : 0, bLocalOnly);
  return true;
}

bool ZmMigrateLegacyServerTopHomeMapping(const CStr& sServerUserId, const CStr& sDefaultOsUser,
                                         TavTermErr& err, CStr& sErr) {
  err = TavTErr_None;
  sErr.Empty();
  if (sServerUserId.IsEmpty()) return true;
  if (!ReadServer(err, sErr)) {
    sErr = "Cannot load server accounts for Home Mapping migration: " + sErr;
    return false;
  }
  QzServAccount user;
  CStr sWhy;
  if (!g_server.GetUser(sServerUserId, user, sWhy)) {
    g_lf.WriteDateLogFmtA("Home Mapping migration skipped: remote account not found: %s\n",
                          sServerUserId.GetRawString());
    err = TavTErr_None;
    sErr.Empty();
    return true;
  }
  if (user.HomeMapping.Map().GetCount() > 0) {
    g_lf.WriteDateLogFmtA("Home Mapping migration skipped: account already has %d folder(s)\n",
                          static_cast<int>(user.HomeMapping.Map().GetCount()));
    return true;
  }
  const CStr sOsUser = user.SysUserID.IsEmpty() ? sDefaultOsUser : user.SysUserID;
  if (sOsUser.IsEmpty())
    return Fail(err, sErr, TavTErr_Failure,
                "Cannot migrate empty Home Mapping: the target OS user is empty");
  CStr sProfile;
  if (!TavGetOsProfilePathByUserId(sOsUser, sProfile, err, sErr)) {
    sErr = "Cannot get the user profile folder for Home Mapping migration: " + sErr;
    return false;
  }
  QzRemoveTailSlash(sProfile);
  CRemoteFileAccessPage::Folder folder;
  folder.m_sName = QzGetFileNameOfIntFilePathA(sProfile);
  folder.m_sPath = sProfile;
  if (folder.m_sName.IsEmpty())
    return Fail(err, sErr, TavTErr_Failure,
                "Cannot get the user profile folder name for Home Mapping migration: " + sProfile);
  CRemoteFileAccessPage::Model model;
  model.m_aFolders.Add(folder);
  QzServAccountHomeMap map;
  if (!model.ConvertToHomeMapping(map, err, sErr)) {
    sErr = "Cannot create the user profile Home Mapping: " + sErr;
    return false;
  }
  QzServAccount changed = user;
  changed.HomeMapping = map;
  if (!g_server.SetUser(sServerUserId, changed, sWhy))
    return Fail(err, sErr, TavTErr_Failure,
                "Cannot update the server account for Home Mapping migration: " + sWhy);
  // The daemon takes the changed users and writes its own files.
  if (!QzCommitServerSettingsAndUsers(CStr("ZmMigrateLegacyServerTopHomeMapping"), false,
                                      g_QzAcct_conn, err, sErr)) {
    g_server.SetUser(sServerUserId, user, sWhy);
    sErr = "Cannot save the migrated Home Mapping: " + sErr;
    return false;
  }
  g_lf.WriteDateLogFmtA(
      "Migrated empty Home Mapping to writable user profile: account=%s profile=%s\n",
      sServerUserId.GetRawString(), sProfile.GetRawString());
  return true;
}

bool ZmEnableFileServingIfNeeded(const CStr& sPath, QWidget* pParent) {
  CStr sRoot, sErr;
  TavTermErr err = TavTErr_None;
  if (!ZmGetMountFolderRoot(sRoot, err, sErr)) {
    MsgBox(pParent, sErr.GetRawString(), 16);
    return false;
  }
  CStr sPrefix = sRoot;
  QzRemoveTailSlash(sPrefix);
  sPrefix += "/";
  CStr sFull = sPath;
  QzRemoveTailSlash(sFull);
  sFull += "/";
  // A folder of a mounted remote computer is that computer's to share.
  if (!sRoot.IsEmpty() && sFull.GetLength() >= sPrefix.GetLength() &&
      sFull.Left(sPrefix.GetLength()) == sPrefix)
    return true;
  return ZmEnableFileServingWithUser(pParent, g_pZmCopyCallbacks);
}

bool ZmEnableFileServingWithUser(QWidget*, ICopyCallbacks* pCallbacks) {
  {
    // The daemon's own setting, not a copy read long ago.
    TavTermErr e2 = TavTErr_None;
    CStr s2;
    if (!ReadServer(e2, s2))
      g_lf.WriteDateLogFmtA("ZmEnableFileServingWithUser: %s\n", s2.GetRawString());
  }
  {
    QzCritSecLock hold(g_server.Lock(), "ZmEnableFileServingWithUser");
    if (!g_server.Settings.m_bQztpFileLocalOnly) return true;
  }
  if (MsgBox(nullptr,
             "Currently sharing via ZEMO is turned off from this computer.\n\nTurn on sharing "
             "from this computer?",
             36) != 6) {
    g_lf.WriteDateLogA(
        "=== ZmEnableFileServingIfNeeded: user do not want to enable sharing files\n");
    return false;
  }
  g_lf.WriteDateLogA("=== ZmEnableFileServingIfNeeded: the user agreed to enable folder sharing\n");
  TavTermErr err = TavTErr_None;
  CStr sErr;
  if (!ZmServerSetup(QzDomainUserName(), ZmClientProfileFolder(), nullptr, ZmSetupServerOnly,
                     pCallbacks, err, sErr) &&
      err != TavTErr_UserStop)
    MsgBox(nullptr,
           std::string("=== ZmEnableFileServingIfNeeded: ZmServerSetup failed with error ") +
               sErr.GetRawString(),
           16);
  QzCritSecLock hold(g_server.Lock(), "ZmEnableFileServingWithUser");
  return !g_server.Settings.m_bQztpFileLocalOnly;
}

bool RestartServerFunc(ITavUIHtmlContainer*, void*, TavTermErr& err, CStr& sErr) {
  CStr sLocalId;
  QzGetLocalAcctUserId(sLocalId);
  QzServAccount local;
  if (!g_server.CreateLocalServerAccount(sLocalId, local, err, sErr))
    return Fail(err, sErr, TavTErr_Failure, "CreateLocalServerAccount: " + sErr);
  return QzRestartServer(true, local, err, sErr);
}
