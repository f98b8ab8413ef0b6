// zm-account-setup.h: the product's account setup wizard and the set-up of
// the local file server that serves this computer's folders to the
// account's other devices.
//
// `QzZemoAccountSetupDlg` is the account setup wizard of accountui/setup
// with the served folders of this product: it holds the model of the
// remote file access page (zm-remote-file-access.h) and hands the chosen
// folders to the server set-up as the server user's home mapping. Its
// modes (`EnZmServerSetupMode`): 0 the whole account setup, 1 the server
// set-up only, 2 the served folders only (the wizard opens at the remote
// file access page).
//
//   TavTermErr err; CStr sErr;
//   if (!ZmServerSetup(QzDomainUserName(), sProfile, pParent, ZmSetupServerOnly, nullptr, err,
//   sErr)
//       && err != TavTErr_UserStop) ... // show sErr
//
// The local server is the running `zemo-server` daemon: the client reads
// its settings and users through the daemon's management interface and
// hands changed ones back the same way (QzCommitServerSettingsAndUsers);
// the daemon writes its own files, which stay root's.
//
// The message boxes and the modal run of the wizard have seams for tests
// (`ZmSetAccountSetupHooks`).
//
// Main (GUI) thread only.
#pragma once

#include <functional>
#include <string>

#include "accountui/setup/qz-connect-setup-dlg.h"
#include "programs/zemo/setup/zm-remote-file-access.h"

class QWidget;

enum EnZmServerSetupMode {
  ZmSetupFull = 0,              // the whole account setup
  ZmSetupServerOnly = 1,        // the local server's set-up only
  ZmSetupRemoteFileAccess = 2,  // the served folders only
};

class QzZemoAccountSetupDlg : public QzConnectSetupDlg {
 public:
  enum { kRemoteFileAccessPage = 5 };

  explicit QzZemoAccountSetupDlg(ICopyCallbacks* pCallbacks);
  ~QzZemoAccountSetupDlg() override;

  bool InitForMode(EnZmServerSetupMode eMode, TavTermErr& err, CStr& sErr);
  // The user whose server record holds the served folders.
  CStr GetUserId() const;
  // Fills the model once: from that server user's mapping, else the
  // operating-system user's profile folder.
  bool InitializeRemoteFileAccessPage(TavTermErr& err, CStr& sErr);

  bool GetSelectedRemoteFileAccessOptions(bool& bUseHomeMapping, QzServAccountHomeMap& homeMapping,
                                          bool& bShowHiddenAndSystem, bool& bShowNonSystemDrives,
                                          bool& bShowNetworkShares, TavTermErr& err,
                                          CStr& sErr) override;
  CWizardPageForm* CreateNewPage(int nPageId) override;
  void OnNewPageAdded() override;
  int OnInit(unsigned nMsg, long nParam) override;

  CRemoteFileAccessPage::Model m_model;
  EnZmServerSetupMode m_eMode = ZmSetupFull;
};

// Runs the whole account setup when `bNeedSetup` is set and the account or
// the server service is missing; true when nothing was needed.
bool ZmAccountSetupIfNeeded(bool bNeedSetup, bool bUnused, QWidget* pParent,
                            ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
// The account setup at the client's launch: `ZmAccountSetupIfNeeded` with
// both flags set, no parent window and the callbacks, when a person can
// answer the wizard (`ZmLaunchSetupAllowed`). False with the setup's error
// (kind 13 when the user cancelled it); true when it ran to its end, was
// not needed or may not open here (`bAsked` says whether it was asked at
// all).
bool ZmAccountSetupAtLaunch(bool bWindows, ICopyCallbacks* pCallbacks, bool& bAsked,
                            TavTermErr& err, TAV::CStringT<char>& sErr);
// Whether the launch may open the wizard: only with windows (a
// QApplication), never on Qt's "offscreen" platform, where nobody sees a
// window to answer it (the tests' runs of the client), unless the
// environment asks for it with ZEMO_LAUNCH_SETUP=1; ZEMO_LAUNCH_SETUP=0
// keeps it closed everywhere.
bool ZmLaunchSetupAllowed(bool bWindows);
// Runs the wizard in the mode; after a finished wizard the account, the
// local account and the server settings are read again. A cancelled wizard
// fails with `TavTErr_UserStop` and "Canceled by User".
bool ZmServerSetup(const TAV::CStringT<char>& sOsUser, const TAV::CStringT<char>& sProfileFolder,
                   QWidget* pParent, EnZmServerSetupMode eMode, ICopyCallbacks* pCallbacks,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
// Gives a server user without served folders its profile folder,
// read-write; a missing user or one with folders is left alone.
bool ZmMigrateLegacyServerTopHomeMapping(const TAV::CStringT<char>& sServerUserId,
                                         const TAV::CStringT<char>& sDefaultOsUser, TavTermErr& err,
                                         TAV::CStringT<char>& sErr);
// True when sharing is on or the path needs none (it lies in a mounted
// remote computer); otherwise asks to turn sharing on.
bool ZmEnableFileServingIfNeeded(const TAV::CStringT<char>& sPath, QWidget* pParent);
// Asks to turn sharing on when it is off and runs the server set-up on
// Yes; true when sharing is on afterwards.
bool ZmEnableFileServingWithUser(QWidget* pParent, ICopyCallbacks* pCallbacks);

// The task of the web proxy set-up's progress window: makes (or replaces)
// the local server account and restarts the server with it, waiting for
// it to answer. Both first arguments are not used.
bool RestartServerFunc(ITavUIHtmlContainer* pProgress, void* pContext, TavTermErr& err,
                       TAV::CStringT<char>& sErr);

// The copy callbacks of the process (none unless the program sets them).
extern ICopyCallbacks* g_pZmCopyCallbacks;

// The seams. Unset members use the real message box, the real modal run,
// the server's service state and the daemon's settings.
struct ZmAccountSetupHooks {
  std::function<int(QWidget* pParent, const std::string& sText, unsigned nStyle)> msgBox;
  // Runs the prepared wizard; its result (1 finished, 2 cancelled).
  std::function<int(QzZemoAccountSetupDlg& dlg, QWidget* pParent)> runWizard;
  std::function<bool(bool& bInstalled, bool& bRunning, TavTermErr& err, TAV::CStringT<char>& sErr)>
      serviceState;
  // Reads the local server's settings and users into `g_server`.
  std::function<bool(TavTermErr& err, TAV::CStringT<char>& sErr)> readServer;
};
void ZmSetAccountSetupHooks(const ZmAccountSetupHooks& hooks);
