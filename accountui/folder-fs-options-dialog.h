// folder-fs-options-dialog.h: `CFolderFSOptionsDialog`, the file-system
// options of one folder of an account: client-side encryption or
// compression with its cipher and password, FAT-like names, and keeping
// the hidden data folder "_qzdata_" out of the folder; with a test of the
// encryption settings against what the folder holds, emptying the folder,
// and, when the hidden-data option changes, the clean-up of hidden data
// (`CleanUpQzdata`, on the dialog's worker) before it saves.
//
//   CFolderFSOptionsDialog dlg(accountManager);
//   dlg.m_sTitle = u"Folder Options: docs";
//   dlg.m_coords = coords;             // the working copy it commits into
//   if (dlg.DoModal() == 1) ...        // stored when something changed
//
// Markup elements (driven by id): the check boxes "fatlike" and
// "noqzdata", the selects "encr-opt-mode" and "encr-opt-cipher", the
// password inputs "encr-opt-password" and "encr-opt-password2", the check
// box "encr-opt-encrypt-names", the buttons "btn-test-encryption",
// "btn-empty-folder", "dialog_btn_save" and "dialog_btn_cancel", the help
// texts "encr-mode-help" and "cipher-help", the groups
// "fs-specific-opts", "encr-opt-details", "encr-opt-cipher-group",
// "encr-opt-password-group" and the clean-up area "qzdata_cleanup" with
// "qzdata_cleanup_message" and "qzdata_cleanup_progress".
//
// The password is kept only in the options' protected form
// (`QzFolderOptionsFS::SetPwd`), never in the clear.
//
// Threads: the UI thread, but for the clean-up, which runs on the worker of
// the dialog's task context and reaches the dialog only through the
// asynchronous container proxy; commands are ignored while it runs.
#pragma once

#include "accountui/account-ui-html-dialog.h"
#include "filesys/qz-account-manager.h"
#include "filesys/qz-async-task.h"
#include "filesys/qz-folder-coords.h"
#include "ui/markup/tav-ui-html-async.h"

class CLogFile;

// The progress record of the clean-up: the listing and the item being
// deleted in the dialog's clean-up area, at most every two seconds.
class QzDataCleanupProgress : public CFileOpProgress {
 public:
  explicit QzDataCleanupProgress(ITavUIHtmlContainer* pContainer);
  void StartScan(const TAV::CStringT<char>& sPath) override;
  void StartItem(enQzFileOp op, const TAV::CStringT<char>& sPath, const CFileInfo& info) override;
  // A failed item never stops the clean-up with a question.
  int foItemAskContinue(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sErr) override;
  bool foShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  ITavUIHtmlContainer* m_pContainer;  // not owned; may be null
  time_t m_tStamp;                    // the next update is due after it
  // The clock in seconds (tests set it).
  time_t (*m_pfnNow)() = nullptr;
};

class CFolderFSOptionsDialog : public CTavUIHtmlAsyncT<CAccountUiHtmlDialog> {
 public:
  using CStr = TAV::CStringT<char>;
  using CStrW = TAV::CStringT<char16_t>;

  explicit CFolderFSOptionsDialog(IAccountManager& accountManager);
  ~CFolderFSOptionsDialog() override;

  int DoModal(long nParent = 0);
  bool Load(TavTermErr& err, CStr& sErr);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  void ProcessEncryptionDependencies();
  void ComputeEncryptionParams(bool& bNamesAllowed, bool& bCipherShown, bool& bPasswordNeeded,
                               CStr& sHelp);
  bool VerifyInput(CStr& sMsg);
  void CommitOptions();
  void CommitEncryptionOptions(QzFolderOptionsFS& opts);
  void EnableButtons(bool bOn);
  bool TestFileBodyEncryption(QzFileSys* pFs, const TAV::CTavList<CFileInfo>& root, TavTermErr& err,
                              CStr& sMsg);
  // The clean-up worker (`StartAsync`); `pContext` is the dialog.
  static bool CleanUpQzdata(ITavUIHtmlContainer* pContainer, void* pContext, TavTermErr& err,
                            CStr& sMsg);
  void SaveAndClose(bool bSuccess, TavTermErr err, const CStr& sMsg);
  void OnTestEncryption();
  void OnEmptyFolder();
  void OnSave();

  IAccountManager& m_accountManager;  // not owned
  CStrW m_sTitle;
  CStr m_sStyle;            // replaces "<!-- CSS -->" of the markup
  QzFolderCoords m_coords;  // the folder; its options are the working copy
  QzFolderCoords m_coordsAtOpening;
  CStr m_sMirrorFolder;              // a local folder the clean-up deletes
  CLogFile* m_pMirrorLog = nullptr;  // closed before the mirror goes; not owned
  CStr m_sDataSubFolder;             // a sub-folder of "_qzdata_" the clean-up deletes
  unsigned m_nOptionOffTextId = 0;
  unsigned m_nOptionOnTextId = 0;

 private:
  // The mode and cipher selections.
  int Mode();
  int Cipher();
  bool m_bLoaded = false;
};
