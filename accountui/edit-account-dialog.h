// edit-account-dialog.h: `CEditAccountDialog`, the modal dialog in which
// the user creates or edits one connection (`QzConnectInfo`) of one kind of
// the file-system registry: the details pane with the fields the kind needs
// (edit-account-pane.cpp), the advanced option rows of the kind's option
// table, the connection test, the server list, the OAuth2 sign-in in the
// browser and the revocation of granted access (edit-account-actions.cpp),
// and Save, which writes the fields back into the connection.
//
//   CEditAccountDialog dlg("account", pLogDelegate);
//   dlg.m_conn = conn;                 // its URL picks the kind
//   dlg.m_sAcctKey = sKey;             // empty for a new connection
//   dlg.SetWindowTitle(u"Edit Connection");
//   if (dlg.DoModal() == 1) store(dlg.m_conn, dlg.m_sHomeFolder);
//
// The kind is told apart only by the numbered properties of its prototype
// (`QzFileSys::GetBool`): 21, 27, 100, 105, 114, 123, 125, 128, 130, 133,
// 134, 135, 136 and 146 (see the members below).
//
// Threads: everything runs on the UI thread but the actions, which run on
// the one worker of the dialog's task context and call `ListServersCB`,
// `DirListCB` and `HomeFolderCB` there; their results come back through
// continuations on the UI thread. Every action start, Save, Cancel, the
// window's close and the destructor first stop the context's tasks, so no
// action outlives the members it writes. The OAuth2 browser consent runs
// on a thread of its own while the UI thread keeps handling events, so the
// window stays responsive and Stop, Cancel and its close button end the
// wait at once.
#pragma once

#include <memory>
#include <vector>

#include "accountui/account-tree-actions.h"
#include "accountui/account-tree-adv-opts.h"
#include "accountui/account-tree-option-widgets.h"
#include "filesys/qz-connect-info.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/sys/tav-task-context.h"
#include "portable/sys/tav-time.h"
#include "ui/core/tav-ui-groups.h"
#include "ui/qt/tav-list-view.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-scrollable-pane.h"

class CFileInfo;

// The copy callbacks of the dialog's credential prompts: their stop
// control, and their log lines to the process log ("FsLog: ").
class GetCredentialsProgress : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;
};

// Asks the user a question on the UI thread for a backend that connects on
// the context's worker: the caption is "Further authentication required
// for " and the URL's prefix and server. Empties `sAnswer`; true with the
// answer unless the user cancelled. A null context is a soft assertion
// (false). Must not be called on the UI thread.
bool AccountTreeUserPrompt(TavTaskExecContext* pContext, const QzConnectInfo& conn, long hWnd,
                           const TAV::CStringT<char>& sQuestion, bool bSecret,
                           TAV::CStringT<char>& sAnswer);

class CEditAccountDialog : public CTavUIDialog {
 public:
  using CStr = TAV::CStringT<char>;
  using CStrW = TAV::CStringT<char16_t>;
  using LogDelegate =
      ITavDelegate_Ret2T<ITavReference, bool, int const, TAV::CStringT<char> const&>;

  // `pLog` (not owned, may be null) receives every log line of a
  // connection test; it must outlive the dialog.
  CEditAccountDialog(const CStr& sPurpose, LogDelegate* pLog);
  ~CEditAccountDialog() override;
  CEditAccountDialog(const CEditAccountDialog&) = delete;
  CEditAccountDialog& operator=(const CEditAccountDialog&) = delete;

  // --- Set by the opener (read back after 1)
  CStr m_sAcctKey;        // empty for a new connection
  bool m_bClone = false;  // a copy of an account, saved as a new one
  CTime m_tLastModified;
  bool m_bPrivateBrowserMode = false;
  QzConnectInfo m_conn;
  CStrW m_sHomeFolder;
  CStrW m_sAcctName;
  bool m_bCredentialsRevoked = false;

  // --- Handlers (each true when it handled the event)
  bool HandleEvent(CTavUIEvent* pEvent);
  bool OnSave();
  bool OnCancel();
  bool OnServerAddressChange();
  bool OnHomePathChange();
  bool OnUserIDChange();
  bool OnShowHidePassword();
  bool OnShowHideRefreshToken();
  bool OnClickAdvancedOpt();
  bool OnClickAccountDetails();
  bool OnPrivateKeyBrowse();
  bool OnSSHClientCertBrowse();
  bool OnClientCertBrowse();
  bool OnConnectionTest();
  bool OnStartOAuth();
  bool OnStopOAuth();
  bool OnRevokeAccess();
  bool OnClose() override;

  // --- Result handlers of the actions (UI thread)
  bool OnServerListDone(int);
  bool OnServerListError(const TavTermErr& err, const CStr& sMsg, int);
  bool OnOAuthServerListDone(int);
  bool OnConnectDone(int);
  bool OnConnectError(const TavTermErr& err, const CStr& sMsg, int);
  bool OnRevokeAccessDone(int);
  bool OnRevokeAccessError(const TavTermErr& err, const CStr& sMsg, int);

  // --- Called by the actions on the worker
  void ListServersCB(const TAV::CTavList<QzConnectInfo>& servers, const QzConnectInfo& conn);
  void DirListCB(const TAV::CTavList<CFileInfo>& entries);
  void HomeFolderCB(const CStrW& sHome);

  // --- The kind
  void SwitchToFileSystem(QzFileSys* pFs, bool bResetConnection);
  bool AllowServerAddressChange(QzFileSys* pFs) const;
  bool FsCanHaveHomeFolder(QzFileSys* pFs) const;
  void EnableDisableTestButton(QzFileSys* pFs);
  bool SetUserIdInServerAdddress(QzFileSys* pFs, const CStrW& sUserId);
  void Commit();
  void CommitOptions();
  void UpdateOAuthGUIState(bool bInProgress);
  int ShowSaveConfirmDialog(const CStr& sMessage);
  bool UserPrompt(void* pContext, const QzConnectInfo& conn, const CStr& sQuestion, bool bFlag,
                  CStr& sAnswer);
  // The backends' prompt (`QzGuiPromptFunc`) of a connection under test:
  // the password of its user through `UserPrompt`.
  static bool GuiPrompt(void* pContext, QzConnectInfo& conn, TavTermErr& err, CStr& sErr);
  long GetWnd() const { return GetHandle(); }

  // --- The details pane (edit-account-pane.cpp)
  void FillDetailsPane(QzFileSys* pFs);
  void GetStandardFieldCaptions(QzFileSys* pFs, QzAdvOpt& server, QzAdvOpt& path, QzAdvOpt& user,
                                QzAdvOpt& password, QzAdvOpt& email, QzAdvOpt& displayName,
                                QzAdvOpt& privateKey, QzAdvOpt& clientCert);
  void FillServerAddrForSingleServer(QzFileSys* pFs);
  void InsertOAuthBlock(QzFileSys* pFs);
  void InsertCredentailsBlock(QzFileSys* pFs, const QzAdvOpt& user, const QzAdvOpt& password,
                              const QzAdvOpt& privateKey, const QzAdvOpt& clientCert);
  void InsertSSLBlock(QzFileSys* pFs);
  void InsertAccountDetailsSection(bool bShowRefreshToken, bool bShowDisplayName);
  CTavUIEdit* CreateProtectedEdit(bool bProtect, bool bReadOnly, bool bEndEllipsis);
  void SwitchProtectedField(bool bProtect, CTavUITablePane* pPane,
                            CRefCountingPtr<CTavUIEdit>& spEdit, CTavUIPicture* pEye);
  void SetTempStringValue(const CStr& sValue, size_t nIndex);
  bool GetTempStringValue(size_t nIndex, CStr& sValue) const;

  // --- The advanced option rows (edit-account-options.cpp)
  bool InsertOptionElements(QzFileSys* pFs, QzAdvOpt& opt, int& nTempCount);
  ITavUIElement* InsertCheckboxOption(QzAdvOpt& opt);
  ITavUIElement* InsertNumberEditOption(QzAdvOpt& opt);
  ITavUIElement* InsertStringEditOption(QzAdvOpt& opt);
  ITavUIElement* InsertPathEditOption(QzAdvOpt& opt);
  ITavUIElement* InsertSelectOption(QzAdvOpt& opt);
  ITavUIElement* InsertTempEditOption(QzAdvOpt& opt, int& nTempCount);
  ITavUIElement* InsertGenericEditOption(QzAdvOpt& opt, CTavUITablePane*& pInner);
  // A field option's row: caption, field and help button on a line, the
  // folded help text below; `pInner` is the line.
  ITavUIElement* FieldOptionRow(QzAdvOpt& opt, ITavUIElement* pField, CTavUITablePane*& pInner);

  // --- Members (the dialog's elements and state)
  QzFileSys* m_pCurFs = nullptr;  // the kind's prototype; not owned
  CRefCountingPtr<CTavUITablePaneWnd> m_spDetails;
  CTavUITablePane* m_pPasswordPane = nullptr;
  CTavUITablePane* m_pRefreshTokenPane = nullptr;
  CRefCountingPtr<CTavUITablePane> m_spAdvHeader;
  CRefCountingPtr<CTavUIPicture> m_spAcctDetailsArrow;
  CRefCountingPtr<CTavUIButton> m_spSave, m_spCancel;
  CTavUIElementGroups m_rowGroups;  // 0 advanced options, 1 account details
  CTavUIElementGroups m_eyeGroups;  // 1 the eyes
  bool m_bAdvExpanded = true;
  ITavUIElement* m_pLastOptionRow = nullptr;
  CRefCountingPtr<CTavUITablePane> m_spAcctDetailsHeader;
  CRefCountingPtr<CTavUIPicture> m_spAdvArrow;
  bool m_bAcctDetailsExpanded = false;
  TAV::CTavArray<QzAdvOpt> m_advOpts;
  std::vector<std::unique_ptr<CStr>> m_tempValues;  // 0: the chosen computer (kind 27)
  CRefCountingPtr<CTavUIEdit> m_spServerAddr, m_spHomeFolder, m_spUserId, m_spPassword;
  CATOptionCheckbox* m_pSecureCheck = nullptr;  // owned by m_optionChecks
  CRefCountingPtr<CTavUIPicture> m_spPasswordEye;
  CRefCountingPtr<CTavUIEdit> m_spRefreshToken;
  CRefCountingPtr<CTavUIPicture> m_spRefreshTokenEye;
  CRefCountingPtr<CTavUIEdit> m_spPrivateKey;
  CRefCountingPtr<CTavUIStatic> m_spKeyFileText;
  CRefCountingPtr<CTavUIEdit> m_spClientCert;
  CRefCountingPtr<CTavUIEdit> m_spClientCertPath;
  CRefCountingPtr<CTavUIEdit> m_spDisplayName, m_spEMail, m_spAdditionalInfo;
  CRefCountingPtr<CTavUIButton> m_spTest;
  std::unique_ptr<COAuthButtonBlock> m_pOAuthBlock;
  CRefCountingPtr<CTavUIStatic> m_spOAuthMessage;
  std::unique_ptr<CATOptionCheckbox> m_pPrivateBrowserCheck;
  std::unique_ptr<CTavUIListViewNew> m_pServerList;
  std::vector<std::unique_ptr<CATOptionCheckbox>> m_optionChecks;
  std::vector<std::unique_ptr<CAccountTreeHelpButton>> m_helpButtons;
  std::unique_ptr<TavTaskExecContext> m_pContext;
  TAV::CTavList<QzConnectInfo> m_serverResults{10};
  TAV::CTavList<CFileInfo> m_rootListing{10};
  int m_nPromptClose = -1;  // 8: closed while a credential prompt ran
  int m_nPromptEnd = -1;    // 2: cancelled while a credential prompt ran
  GetCredentialsProgress m_credCallbacks;
  LogDelegate* m_pLog;  // not owned; may be null
  bool m_bSaveRequested = false;
  bool m_bHomeEdited = false;
  CStr m_sPurpose;
  CStr m_sOptionKey;  // the prefix the option rows were built for
  ITavUIElement* m_pFirstFocus = nullptr;
  // The names shown in the server list (after a test or a listing).
  std::vector<CStr> m_serverListNames;

 private:
  // Stops every task of the context (none yet: nothing).
  void StopTasks();
  // Runs the kind's credential prompt: on the UI thread, or, for an OAuth2
  // kind, on a thread of its own while the UI thread handles events.
  bool GetCredentials(QzFileSys* pFs, TavTermErr& err, CStr& sErr);
  void FillServerList(const std::vector<CStr>& names);
  // A field row: the field (flexible, centred) and its help icon; the
  // help text row below it is appended to `pPane` too.
  CAccountTreeHelpButton* NewHelpButton(const CStr& sHelp, CTavUIStatic** ppText);
  template <class A>
  void StartAction(A* pAction,
                   bool (CEditAccountDialog::*pfnError)(const TavTermErr&, const CStr&, int),
                   bool (CEditAccountDialog::*pfnDone)(int));
};

// The account file system's server-list actions of the dialog (exposed for
// the tests that drive the dialog's results).
template <class T>
class CListServersAction : public CTavActionBase {
 public:
  CListServersAction(const QzConnectInfo& conn, T* pDialog) : m_conn(conn), m_pDialog(pDialog) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err,
               TAV::CStringT<char>& msg) override;

 private:
  QzConnectInfo m_conn;
  T* m_pDialog;
};

class CRevokeCredentialsAction : public CTavActionBase {
 public:
  CRevokeCredentialsAction(QzFileSys* pFs, const QzFolderCoords& coords)
      : m_pFs(pFs), m_coords(coords) {}
  using CTavActionBase::Execute;
  bool Execute(const CRefCountingPtr<ITavActionCallback>&, TavTermErr& err,
               TAV::CStringT<char>& msg) override;

 private:
  QzFileSys* m_pFs;  // the kind's prototype; not owned
  QzFolderCoords m_coords;
};
