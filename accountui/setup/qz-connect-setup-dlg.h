// qz-connect-setup-dlg.h: `QzConnectSetupDlg`, the account setup wizard:
// it connects this computer to the user's account at the mediator (an
// existing account, or one it creates) and sets up the local file server
// that serves this computer's files to the account's other devices.
//
// A frameless wizard of five markup pages (qz-connect-setup-pages.h):
// welcome (0), login (1), create account (2), server set-up (3) and
// finished (4); a derived wizard adds its own numbers. The wizard works on
// a copy of the global account (`g_QzAcct_conn`) and on the server profile
// (`g_server`, reloaded by `LoadSettings`), and writes both back only in the
// commit `SaveSettings`, which the finished page starts.
//
//   QzConnectSetupDlg dlg(nullptr);
//   dlg.m_sProfileFolder = sProfile;   // where "ZemoAcct.tic" goes
//   dlg.m_bCanServeFiles = true;
//   dlg.Init();
//   if (dlg.DoModal() == 1) ...        // g_QzAcct_conn holds the account
//
// The one-time-password question of the mediator is asked through a seam
// the program installs (`SetOtpPrompt`: the client's own page); without one
// the question counts as cancelled.
//
// Main (GUI) thread only.
#pragma once

#include <functional>

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-account-info.h"
#include "qztp/qztp-product.h"
#include "ui/forms/tav-wizard.h"

class ICopyCallbacks;
class ITavUIHtmlContainer;

class QzConnectSetupDlg : public CTavFramelessWizard {
 public:
  using CStr = TAV::CStringT<char>;
  enum { kWelcomePage = 0, kLoginPage = 1, kCreatePage = 2, kServerPage = 3, kFinishedPage = 4 };

  explicit QzConnectSetupDlg(ICopyCallbacks* pCallbacks);
  ~QzConnectSetupDlg() override;

  // Prepares a run: loads the settings and picks the start page; true.
  bool Init();

  // --- virtual operations this class introduces
  virtual bool LoadSettings(TavTermErr& err, CStr& sErr);
  // The commit, inside the progress dialog's container.
  virtual bool SaveSettings(ITavUIHtmlContainer* pProgress, TavTermErr& err, CStr& sErr);
  virtual bool GetSelectedRemoteFileAccessOptions(
      bool& bUseHomeMapping, QzServAccountHomeMap& homeMapping, bool& bShowHiddenAndSystem,
      bool& bShowNonSystemDrives, bool& bShowNetworkShares, TavTermErr& err, CStr& sErr);

  CWizardPageForm* CreateNewPage(int nPageId) override;
  void OnNewPageAdded() override;
  int OnInit(unsigned nMsg, long nParam) override;
  bool OnClose() override;

  static void SetProgress(ITavUIHtmlContainer* pContent, int nPercent);
  static void ShowLine(ITavUIHtmlContainer* pContent, const CStr& sText, bool bErr);
  // Administrator rights for the server set-up (qz-server-setup.cpp).
  static bool GetElevatedRights(TavTermErr& err, CStr& sErr);

  // Shows the page once the event in hand is over: a page is never freed
  // while one of its own controls is still reporting a click.
  void PostShowPage(int nPageId);
  // Asks the question "Do you still want to Cancel Account Setup?"; on Yes
  // confirms the close and ends the wizard with 2; true when it ended.
  bool ConfirmCancel();
  // The one-time password: true with the code typed, false when cancelled.
  bool AskOtp(const CStr& sPrompt, CStr& sCode);
  using OtpPromptFn = std::function<bool(long nParent, const CStr& sPrompt, CStr& sCode)>;
  static void SetOtpPrompt(OtpPromptFn fn);

  QztpProduct m_product;
  ICopyCallbacks* m_pCallbacks = nullptr;  // kept, not used
  QzAccountInfo m_acct;
  CStr m_sProfileFolder;
  bool m_bCloseConfirmed = false;
  bool m_bServerSetupOnly = false;
  bool m_bAccountCreated = false;
  bool m_bHadStoredAccount = false;
  bool m_bAdvancedOptions = false;
  bool m_bDirectAddressing = false;
  QzAccountInfo m_directAcct;
  bool m_bCanServeFiles = false;
  bool m_bServingFiles = true;
  bool m_bImpersonate = false;
  CStr m_sSysDomainUser;
  CStr m_sSysAuthUser;
  CStr m_sSysUserFullName;
  CStr m_sSysPasswd;
  bool m_bOfflineAct_Mode = false;
};
