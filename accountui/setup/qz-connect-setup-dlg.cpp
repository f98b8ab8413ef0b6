// qz-connect-setup-dlg.cpp: the account setup wizard (see
// qz-connect-setup-dlg.h).
#include "accountui/setup/qz-connect-setup-dlg.h"

#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <mutex>

#include "accountui/account-tree-utils.h"
#include "accountui/setup/qz-connect-setup-pages.h"
#include "accountui/setup/qz-server-setup.h"
#include "accountui/setup/qz-setup-texts.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "platform/zm-os-users.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-info.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account.h"
#include "ui/markup/tav-ui-html-container.h"

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_otpLock;
QzConnectSetupDlg::OtpPromptFn g_otpPrompt;

// An administrator may set up the server: root, or a member of "sudo".
bool IsAdministrator() {
  if (geteuid() == 0) return true;
  bool bAdmin = false;
  CStr sErr;
  return TavMacIsCurrentUserInAdminGroup(bAdmin, sErr) && bAdmin;
}

// Runs the UI's events for a tenth of a second, so that the window
// repaints while the commit runs on the UI thread.
void RunEventLoopBriefly() {
  if (qApp == nullptr) return;
  QDeadlineTimer t(100);
  while (!t.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

QzConnectSetupDlg::QzConnectSetupDlg(ICopyCallbacks* pCallbacks)
    : CTavFramelessWizard(-1), m_pCallbacks(pCallbacks) {
  QzSetupDefaultProduct(m_product);
  SetWindowTitle(GfUtf8ToUnicode(QzSetupStr("QzConnSetup_WindowTitle", "Quorvane Account Setup")));
  SetInitialSizeMin(400, 0);
  SetInitialSizeMax(400, 10000);
}

QzConnectSetupDlg::~QzConnectSetupDlg() = default;

void QzConnectSetupDlg::SetOtpPrompt(OtpPromptFn fn) {
  std::lock_guard<std::mutex> g(g_otpLock);
  g_otpPrompt = std::move(fn);
}

bool QzConnectSetupDlg::AskOtp(const CStr& sPrompt, CStr& sCode) {
  OtpPromptFn fn;
  {
    std::lock_guard<std::mutex> g(g_otpLock);
    fn = g_otpPrompt;
  }
  sCode.Empty();
  if (!fn) {
    g_lf.WriteDateLogFmtA("QzConnectSetupDlg: no one-time password page: cancelled\n");
    return false;
  }
  return fn(GetHandle(), sPrompt, sCode);
}

bool QzConnectSetupDlg::Init() {
  m_bDirectAddressing = false;
  m_bOfflineAct_Mode = false;
  m_bImpersonate = false;
  TavTermErr err;
  CStr sErr;
  LoadSettings(err, sErr);
  m_bHadStoredAccount = !g_QzAcct_conn.UserId.IsEmpty() && !g_QzAcct_conn.GetPwd().IsEmpty();
  m_nStartPageId = m_bServerSetupOnly         ? kServerPage
                   : !m_acct.UserId.IsEmpty() ? kLoginPage
                                              : kWelcomePage;
  return true;
}

bool QzConnectSetupDlg::LoadSettings(TavTermErr& err, CStr& sErr) {
  g_lf.WriteDateLogFmtA("QzConnectSetupDlg::LoadSettings()\n");
  m_acct = g_QzAcct_conn;
  m_sSysPasswd.Empty();
  if (QzIsAppPortable() || !IsAdministrator()) {
    m_bServingFiles = m_bOfflineAct_Mode = m_bCanServeFiles = false;
  } else {
    m_bOfflineAct_Mode = false;
    QzServAccount user;
    if (!g_server.LoadSettingsAndUsers("", err, sErr)) {
      g_lf.WriteDateLogFmtA("QzConnectSetupDlg::LoadSettings: Cannot LoadSettingsAndUsers: %s\n",
                            sErr.GetRawString());
    } else {
      m_bDirectAddressing = m_acct.DirectAddressing;
      m_bOfflineAct_Mode = m_acct.OfflineMode;
      bool bFileServer, bLocalOnly;
      {
        QzCritSecLock hold(g_server.Lock(), "QzConnectSetupDlg::LoadSettings");
        bFileServer = g_server.Settings.m_bQztpFileServer;
        bLocalOnly = g_server.Settings.m_bQztpFileLocalOnly;
      }
      const bool bHasPwd = !m_acct.PasswordEnc.IsEmpty() || !m_acct.GetPwd().IsEmpty();
      if (!m_acct.UserId.IsEmpty() && bHasPwd && bFileServer)
        m_bServingFiles = !bLocalOnly;
      else
        m_bServingFiles = m_acct.UserId.IsEmpty();
      g_lf.WriteDateLogFmtA(
          "QzConnectSetupDlg::LoadSettings: m_bServingFiles=%d m_bDirectAddressing=%d "
          "m_bOfflineAct_Mode=%d\n",
          m_bServingFiles, m_bDirectAddressing, m_bOfflineAct_Mode);
      if (m_bServingFiles && !m_acct.UserId.IsEmpty()) {
        TavTermErr e;
        CStr s;
        if (m_bDirectAddressing) {
          if (g_server.GetDirectAddrUser(user, e, s)) {
            m_directAcct.UserId = user.UserID;
            m_directAcct.SetPwd(user.GetPwd());
          } else {
            g_lf.WriteDateLogFmtA("Cannot get Direct server user: %s\n", s.GetRawString());
            user = QzServAccount();
          }
        } else if (!g_server.GetUser(m_acct.UserId, user, s)) {
          g_lf.WriteDateLogFmtA("Cannot get Admin server user: %s\n", s.GetRawString());
          user = QzServAccount();
        }
        m_bImpersonate = user.Impersonate;
      }
    }
    if (!m_sSysDomainUser.IsEmpty()) {
      m_sSysAuthUser = m_sSysDomainUser;
    } else {
      m_sSysDomainUser = QzDomainUserName();
      m_sSysAuthUser = user.SysUserAuthID;
      if (m_sSysAuthUser.IsEmpty()) m_sSysAuthUser = m_sSysDomainUser;
    }
    CStr sComp = m_acct.CompId;
    if (sComp.IsEmpty()) sComp = QzGetComputerName();
    TAV::CStringT<char16_t> sCompW = GfUtf8ToUnicode(sComp);
    QzNormalizeCompId(sCompW);
    m_acct.CompId = GfUnicodeToUtf8(sCompW);
    m_sSysPasswd = user.GetSysUserPwd();
  }
  g_lf.WriteDateLogFmtA("This Computer Addr: qztps://%s.%s.%s\n", m_acct.CompId.GetRawString(),
                        m_acct.UserId.GetRawString(), m_product.m_sProductWordA.GetRawString());
  if (m_bServingFiles) {
    g_lf.WriteDateLogFmtA(
        "Serving Files: SysDomainUser=%s SysAuthUser=%s SysPasswd=%s m_bDirectAddressing=%d\n",
        m_sSysDomainUser.GetRawString(), m_sSysAuthUser.GetRawString(),
        m_sSysPasswd.IsEmpty() ? "[file-owner]" : "[impersonating]", m_bDirectAddressing);
  } else {
    g_lf.WriteDateLogFmtA("Not Serving Files\n");
  }
  return true;
}

bool QzConnectSetupDlg::GetSelectedRemoteFileAccessOptions(
    bool& bUseHomeMapping, QzServAccountHomeMap& homeMapping, bool& bShowHiddenAndSystem,
    bool& bShowNonSystemDrives, bool& bShowNetworkShares, TavTermErr&, CStr&) {
  bUseHomeMapping = false;
  homeMapping = QzServAccountHomeMap();
  bShowHiddenAndSystem = true;
  bShowNonSystemDrives = false;
  bShowNetworkShares = false;
  return true;
}

CTavFramelessWizard::CWizardPageForm* QzConnectSetupDlg::CreateNewPage(int nPageId) {
  switch (nPageId) {
    case kWelcomePage:
      return new CAccountWelcomePage(this);
    case kLoginPage:
      return new CAccountLoginPage(this);
    case kCreatePage:
      return new CAccountCreatePage(this);
    case kServerPage:
      return new CSetupServerPage(this);
    case kFinishedPage:
      return new CAccountSetupFinishedPage(this);
    default:
      return nullptr;
  }
}

void QzConnectSetupDlg::PostShowPage(int nPageId) {
  QWidget* pWindow = GetWindow();
  if (pWindow == nullptr) {
    ShowPage(nPageId);
    return;
  }
  QTimer::singleShot(0, pWindow, [this, nPageId] { ShowPage(nPageId); });
}

void QzConnectSetupDlg::OnNewPageAdded() { AdjustWindowPos(42); }

int QzConnectSetupDlg::OnInit(unsigned nMsg, long nParam) {
  const int n = CTavFramelessWizard::OnInit(nMsg, nParam);
  AdjustWindowPos(64);
  return n;
}

bool QzConnectSetupDlg::ConfirmCancel() {
  const CStr sWhy = QzSetupStr(
      "QzConnSetup_ExplainWhy",
      "A Quorvane account lets your devices find this computer, reach its files from anywhere "
      "and share folders with others. This is why account setup is required.\n\n"
      "Do you still want to Cancel Account Setup?");
  if (QzFsMsgBox(GetHandle(), sWhy, 4) != 6) return false;
  m_bCloseConfirmed = true;
  EndDialog(2);
  return true;
}

bool QzConnectSetupDlg::OnClose() {
  if (m_bCloseConfirmed) return true;
  return ConfirmCancel();
}

void QzConnectSetupDlg::SetProgress(ITavUIHtmlContainer* pContent, int nPercent) {
  if (pContent == nullptr) {
    TAV_ASSERT_EX(false, 0, "pContent", 0);
    return;
  }
  pContent->SetProgressValue("pProgress", nPercent);
  RunEventLoopBriefly();
}

void QzConnectSetupDlg::ShowLine(ITavUIHtmlContainer* pContent, const CStr& sText, bool bErr) {
  g_lf.WriteDateLogFmtA("QzConnectSetupDlg::ShowLine: bErr=%d text=%s\n", bErr,
                        sText.GetRawString());
  if (pContent == nullptr) {
    TAV_ASSERT_EX(false, 0, "pContent", 0);
    return;
  }
  if (sText.IsEmpty()) return;
  pContent->SetText("pMessage", sText);
  RunEventLoopBriefly();
}

bool QzConnectSetupDlg::SaveSettings(ITavUIHtmlContainer* pProgress, TavTermErr& err, CStr& sErr) {
  g_lf.WriteDateLogFmtA("QzConnectSetupDlg::SaveSettings: m_bOfflineAct_Mode=%d\n",
                        m_bOfflineAct_Mode);
  SetProgress(pProgress, 0);
  CStr sSummary;
  auto Line = [&](const char* pszKey, const char* pszEnglish, const CStr& sValue) {
    sSummary += QzSetupStr(pszKey, pszEnglish) + ": " + sValue + "\n";
  };
  Line("QzConnSetup_Email", "Email", m_acct.UserEmail);
  Line("QzConnSetup_UserIdKey", "UserId", m_acct.UserId);
  Line("QzConnSetup_YourName", "First and Last Name", m_acct.DisplayName);
  Line("QzConnSetup_ComputerID", "Computer Name", m_acct.CompId);
  if (m_bServingFiles) {
    sSummary += QzSetupStr("QzConnSetup_StServerMode", "Serving Files as");
    if (m_bDirectAddressing) {
      sSummary += " DirectIpAddr\n";
    } else {
      CStr s;
      s.Format(" qztps://%s.%s.%s\n", m_acct.CompId.GetRawString(), m_acct.UserId.GetRawString(),
               m_product.m_sProductWordA.GetRawString());
      sSummary += s;
    }
  } else {
    sSummary += QzSetupStr("QzConnSetup_StLocalOnlyMode", "Not serving Files") + "\n";
  }
  if (m_bServingFiles && m_sSysDomainUser.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Windows Account Id cannot be empty, when Impersonating";
    return false;
  }
  ShowLine(pProgress, sSummary, true);
  SetProgress(pProgress, 20);
  m_acct.DirectAddressing = m_bDirectAddressing;
  m_acct.OfflineMode = m_bOfflineAct_Mode;
  m_acct.Url = "qztps://" + m_acct.UserId + "." + m_product.m_sProductWordA;

  CStr sOtp, sPrompt;
  for (;;) {
    if (TavQzAccountReportDeviceEvent(m_product, m_acct, kQzDeviceEventInstall, sOtp, sPrompt, err,
                                      sErr))
      break;
    if (sPrompt.IsEmpty()) {
      g_lf.WriteDateLogFmtA("QzReportDeviceEvent: ERR: %s\n", sErr.GetRawString());
      break;
    }
    if (!AskOtp(sPrompt, sOtp)) return false;  // the mediator's message stays in sErr
    sPrompt.Empty();
  }
  SetProgress(pProgress, 40);

  auto SaveAccount = [&]() {
    // Protected for this user; a process of root (which has no user key of
    // its own) binds it to this computer.
    if (!QzConnectAcctSave(m_product, m_sProfileFolder + "/ZemoAcct.tic", geteuid() == 0, m_acct,
                           "QzConnectSetupDlg::SaveSettings", err, sErr)) {
      sErr = "Saving User Account: " + sErr;
      return false;
    }
    return true;
  };
  if (QzIsAppPortable() || !IsAdministrator()) {
    if (!SaveAccount()) return false;
  } else {
    // The server's files stay root's: the new profile goes to the daemon
    // (qz-server-setup.h), never through files handed to this user.
    ShowLine(pProgress, "Setting Users", false);
    if (!SaveAccount()) return false;
    const QzAccountInfo& admin = m_bDirectAddressing ? m_directAcct : m_acct;
    QzServAccountMap users;
    g_server.GetUserListCopy(users);
    const bool bKeepUsers = users.GetCount() >= 2 && m_bAdvancedOptions;
    if (bKeepUsers)
      g_lf.WriteDateLogFmtA("=== Mid Server or File Server, so do not delete User Accounts\n");
    ShowLine(pProgress, "Setting Up Server", false);
    SetProgress(pProgress, 50);
    bool bUseMap = false, bHidden = true, bDrives = false, bShares = false;
    QzServAccountHomeMap map;
    if (!GetSelectedRemoteFileAccessOptions(bUseMap, map, bHidden, bDrives, bShares, err, sErr)) {
      ShowLine(pProgress, sErr, true);
      return false;
    }
    const bool bOk = TavSetupServerAccounts(
        m_bServingFiles, m_bDirectAddressing, !bKeepUsers, m_bOfflineAct_Mode, admin, bUseMap, map,
        bHidden, bDrives, bShares, m_sSysDomainUser, m_sSysAuthUser, m_sSysUserFullName,
        m_sSysPasswd, m_bImpersonate, m_product, m_sProfileFolder, true, m_pCallbacks, err, sErr);
    if (!bOk) {
      ShowLine(pProgress, sErr, true);
      return false;
    }
  }
  SetProgress(pProgress, 80);
  ShowLine(pProgress, "Finishing Setup", false);
  g_QzAcct_conn = m_acct;
  SetProgress(pProgress, 100);
  return true;
}
