// sharing-dlg.h: `CSharingDlg`, the modal share dialog: a folder (given, or
// typed or chosen), a recipient's e-mail address, a read-only choice and a
// share name (proposed by the mediator). It only collects and checks the
// input; `TavShareFolderGUIWithOptions` (sharing-flow.h) reads the fields
// after a result of 1 and performs the share.
//
// Main (GUI) thread only.
#pragma once

#include "accountui/setup/sharing-dlg-base.h"

class CSharingDlg : public CSharingDlgBase {
 public:
  explicit CSharingDlg(CSharingUIDelegate& delegate);

  CStr GetHtml() override;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  // The folder, the recipient and the share name, each marked on screen
  // when refused; then file serving for this computer's folders.
  bool ValidateInput() override;

  // Read after a result of 1: what the fields held when the dialog took
  // them (the window's controls are gone by then).
  CStr GetEmail();
  CStr GetShareName();
  bool GetReadOnly();
  CStr GetPath();

 private:
  void KeepFields() override;
  bool m_bKept = false;
  CStr m_sKeptPath, m_sKeptEmail, m_sKeptName;
  bool m_bKeptReadOnly = false;
};

// Runs the share dialog for the URL (empty: the user picks a local folder)
// and shares with what it collected (sharing-flow.h).
bool TavShareFolderGUIWithOptions(const TAV::CStringT<char>& sUrl, long hParent,
                                  CSharingUIDelegate* pDelegate);

// The unified sharing dialog: shares privately (as `CSharingDlg`) or
// creates a public link that expires after one of eight durations.
class CUnifiedSharingDlg : public CSharingDlgBase {
 public:
  explicit CUnifiedSharingDlg(CSharingUIDelegate& delegate);

  bool Init(const CStr& sUrl, TavTermErr& err, CStr& sErr);
  CStr GetHtml() override;
  CStr GetDeviceTextStyleAttr() override;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  bool ValidateInput() override;

  void SetAccessMode(EnUnifiedSharingAccessMode eMode);
  void SetItemPathCaption();
  void UpdateSharedFolderNameHintVisibility();
  static int CalcExpiredGroupHeight() { return 55; }
  static int CalcEmailGroupHeight() { return 152; }

  // Read after a result of 1 (kept when the dialog took them).
  EnUnifiedSharingAccessMode GetAccessMode() const { return m_eAccessMode; }
  EnSharingItemType GetItemType() const { return m_eItemType; }
  bool GetOpenMode() const { return m_bOpenMode; }
  int GetLinkExpirationTime();
  unsigned GetLinkExpirationTimeStrID();
  CStr GetEmail();
  CStr GetShareName();
  bool GetReadOnly();
  CStr GetPath();

 private:
  void KeepFields() override;
  bool m_bOpenMode = false;
  EnUnifiedSharingAccessMode m_eAccessMode = kSharingAccessPrivate;
  EnSharingItemType m_eItemType = kSharingItemUnspecified;
  bool m_bEmailInvalid = false;
  bool m_bNameInvalid = false;
  bool m_bKept = false;
  CStr m_sKeptPath, m_sKeptEmail, m_sKeptName;
  bool m_bKeptReadOnly = false;
  int m_nKeptIndex = 5;
};

// Runs the unified dialog for the URL and shares privately or creates the
// public link it collected.
bool TavShareFolderWithAccessModeGUI(const TAV::CStringT<char>& sUrl, long hParent,
                                     CSharingUIDelegate* pDelegate);
