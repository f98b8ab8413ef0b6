// credentials-dialog.h: the two dialogs that prove what the user typed
// before they close: `CCredentialsDialog` ("Authentication Required": a
// user id and a password for a server) and `CEncryptionPasswordDialog`
// (the password of an encrypted folder). Each runs the connection test
// (account-tree-actions.h) on a worker of its own and ends with 1 only
// when it succeeded; a failure shows its message and leaves the dialog
// open with the fields as typed. Destroying the dialog stops a test.
//
// Passwords stay in the edits and in the results the opener reads; the
// connection under test keeps its password garbled (`QzConnectInfo::SetPwd`,
// `QzFolderOptionsFS::SetPwd`), and no password is ever logged.
//
// Element ids:
//   CCredentialsDialog: "pPrompt", "pExplain", "pUserID" (change event
//     "OnUsernameChanged"), "pPassword", buttons "pOK" ("OnBtnOk", off
//     until a user id is typed) and "pCancel" ("OnCancel", result 2).
//   CEncryptionPasswordDialog: "pPrompt", "pPassword", buttons "pOK"
//     ("OnBtnOk") and "pCancel" ("OnCancel", result 2).
//
// Main (GUI) thread only (the test's hooks run on its worker).
#pragma once

#include <memory>

#include "accountui/account-tree-actions.h"
#include "accountui/account-ui-html-dialog.h"
#include "filesys/qz-folder-coords.h"

class CCredentialsDialog : public CAccountUiHtmlDialog {
 public:
  using LogDelegate = AccountTreeActionProgress::LogDelegate;
  CCredentialsDialog(const TAV::CStringT<char16_t>& sUrl,
                     const TAV::CStringT<char16_t>& sExplanation, LogDelegate* pLog);
  ~CCredentialsDialog() override;

  bool Load(TavTermErr& err, CStr& sErr);
  int DoModal(long nParent = 0);
  // The user id, fixed: its edit disabled, OK enabled.
  void SetReadOnlyUserID(const TAV::CStringT<char>& sUserId);
  bool OnUsernameChanged();
  bool OnBtnOk();
  bool OnCredentialsCheckError(const TavTermErr& err, const TAV::CStringT<char>& sMsg, int);
  bool OnCredentialsCheckSuccess(int);
  // Copies both fields into the results and ends with the command.
  int OnDialogCommand(int nCommand) override;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // The connection test's by-products (not used here).
  void HomeFolderCB(const TAV::CStringT<char16_t>&) {}
  void DirListCB(const TAV::CTavList<CFileInfo>&) {}

  bool IsTesting() const { return m_bTesting; }

  TAV::CStringT<char16_t> m_sUrl;
  TAV::CStringT<char16_t> m_sUserId;    // result
  TAV::CStringT<char16_t> m_sPassword;  // result

 private:
  void ReadFields();
  void EnableButtons(bool bEnable);

  TAV::CStringT<char16_t> m_sExplanation;
  LogDelegate* m_pLog;  // not owned
  std::unique_ptr<TavTaskExecContext> m_pContext;
  bool m_bLoaded = false;
  bool m_bReadOnlyUser = false;
  bool m_bTesting = false;
};

class CEncryptionPasswordDialog : public CAccountUiHtmlDialog {
 public:
  using LogDelegate = AccountTreeActionProgress::LogDelegate;
  // `coords`: the encrypted folder with folder options that select the
  // encrypting (or compressing) overlay.
  CEncryptionPasswordDialog(const TAV::CStringT<char16_t>& sTitle, const QzFolderCoords& coords,
                            LogDelegate* pLog);
  ~CEncryptionPasswordDialog() override;

  bool Load(TavTermErr& err, CStr& sErr);
  int DoModal(long nParent = 0);
  bool OnBtnOk();
  bool OnPasswordCheckError(const TavTermErr& err, const TAV::CStringT<char>& sMsg, int);
  bool OnPasswordCheckSuccess(int);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  void HomeFolderCB(const TAV::CStringT<char16_t>&) {}
  void DirListCB(const TAV::CTavList<CFileInfo>&) {}

  bool IsTesting() const { return m_bTesting; }

  QzFolderCoords m_coords;          // keeps the garbled password of the last attempt
  TAV::CStringT<char> m_sPassword;  // result

 private:
  void EnableGroup(bool bEnable);

  TAV::CStringT<char16_t> m_sTitle;
  LogDelegate* m_pLog;  // not owned
  std::unique_ptr<TavTaskExecContext> m_pContext;
  bool m_bLoaded = false;
  bool m_bTesting = false;
};
