// folder-prop-dialog.h: `CFolderPropDialog`, the modal dialog in which the
// user names a new folder of the account tree and chooses how it is
// stored: plain, encrypted (file bodies and names) or compressed into zip
// archives with an optional cipher ("No encryption", "ZipCrypto",
// "AES-256") and password.
//
// The opener fills the inputs, runs `DoModal` and on 1 reads the name and
// the folder options; the password reaches the options only in their
// garbled form (`QzFolderOptionsFS::SetPwd`), never in the clear and
// never in the log.
//
// Element ids: "pFolderNameGroup" ("pFolderLabel", "pFolderName"),
// "pFolderTypeGroup" ("pFolderType": 0 "Do not use", 1 "Encrypt File
// Bodies and Names", 2 "Compress and Encrypt files"), "pEncFSGroup"
// ("pEncPassword", row "pEncFSPwd2Group" with "pEncPassword2"),
// "pZipFSGroup" ("pZipFSEncryptionType"; "pZipFSPasswdGroup" with
// "pZipFSPassword" and row "pZipFSPwd2Group" with "pZipFSPassword2";
// "pZipFSPathGroup" with the check box "pZipFSEncryptPath" and the button
// "pZipFSTestBtn"), buttons "pOK" ("OnOK") and "pCancel" ("OnCancel").
// Events: "OnFolderTypeChanged", "OnEncryptCipherChanged", "OnZipFSTest".
//
// A refused field shows a message (`CAccountTreeUtils::ShowErrorMessage`)
// and gets the focus; the dialog stays open.
//
// Main (GUI) thread only.
#pragma once

#include "accountui/account-ui-html-dialog.h"
#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-set.h"

class CFolderPropDialog : public CAccountUiHtmlDialog {
 public:
  CFolderPropDialog();
  ~CFolderPropDialog() override;

  bool Load(TavTermErr& err, CStr& sErr);
  // Loads (a failure: a soft assertion and a message captioned "Error")
  // and runs the dialog: 1 OK, 2 Cancel.
  int DoModal(long nParent = 0);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  void UpdateFolderProps();
  void UpdateZipFSProps();
  // Checks the form and reads it into the members; false with the message
  // shown and the focus on the field.
  bool VerifyInput();
  bool CheckPasswd(const char* pszPwdId, const char* pszRepeatId);
  // Connects the coordinates with the chosen options and lists the root;
  // the result goes to a message box.
  void OnTest();

  // --- Inputs (set before DoModal) and outputs
  bool m_bShowName = true;
  bool m_bShowType = true;
  bool m_bRepeatPassword = true;
  bool m_bCipherEditable = true;
  bool m_bEncryptNamesEditable = true;
  bool m_bShowTest = true;
  TAV::CStringT<char> m_sTitle;
  TAV::CStringT<char> m_sFolderLabel;
  TAV::CStringT<char> m_sFolderName;     // in: the proposal; out: the name, trimmed
  CTavSet<TAV::CStringT<char>> m_taken;  // lower-cased names the folder may not have
  QzFolderOptionsFS m_options;           // in and out
  QzFolderCoords m_coords;               // the new folder, for the test
  QzFileSys* m_pFs = nullptr;            // the parent's file system (not owned), may be null
  TAV::CStringT<char> m_sParentUrl;

 private:
  // The adapter kind of the options: 0 none, 1 encryption, 2 zip.
  int AdapterKind() const;
  void Refuse(const char* pszId, const TAV::CStringT<char>& sCaption,
              const TAV::CStringT<char>& sText);

  bool m_bLoaded = false;
};
