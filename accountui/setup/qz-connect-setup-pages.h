// qz-connect-setup-pages.h: the five markup pages of the account setup
// wizard (qz-connect-setup-dlg.h): welcome (0), login (1), create account
// (2), server set-up (3) and finished (4).
//
// Each page drives its document by element id, checks what the user typed,
// stores it in the wizard's members, asks the mediator where the step needs
// it and moves the wizard on with `ShowPage`. A field that fails its check
// shows its error label, gets a red border and the focus; a corrected field
// gets the normal border again. Dialog commands arrive as "OnCmd": 1 (the
// Return key: the page's main action), 2 (cancel: the wizard's question
// "Do you still want to Cancel Account Setup?", unless the close was
// confirmed already).
//
// The finished page posts "StartCommit" to itself when it is loaded, runs
// the wizard's commit inside a progress dialog ("pProgress", "pMessage"),
// then posts "FinishCommit", which ends the wizard with 1 or 2.
//
// Main (GUI) thread only.
#pragma once

#include "ui/forms/tav-wizard.h"
#include "ui/markup/tav-ui-html-async.h"

class QzConnectSetupDlg;

class CSetupWizardPage : public CTavUIHtmlAsyncT<CBaseHTMLWizardPage> {
 public:
  using CStr = TAV::CStringT<char>;
  CSetupWizardPage(QzConnectSetupDlg* pWizard, int nPageId, const CStr& sMarkup);
  QzConnectSetupDlg* Wizard() const;

 protected:
  // Shows the error label with the text (an empty text keeps the label's
  // own), the red border and the focus.
  void MarkField(const CStr& sField, const CStr& sErrLabel, const CStr& sText);
  void ClearField(const CStr& sField, const CStr& sErrLabel);
  void SetBorder(const CStr& sField, bool bError);
  // Cancel from the keyboard; `pszLog` is logged before the wizard ends.
  void Cancel(bool& bPassOn, const char* pszLog);
};

class CAccountWelcomePage : public CSetupWizardPage {
 public:
  explicit CAccountWelcomePage(QzConnectSetupDlg* pWizard);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
};

class CAccountLoginPage : public CSetupWizardPage {
 public:
  explicit CAccountLoginPage(QzConnectSetupDlg* pWizard);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  bool Submit();
};

class CAccountCreatePage : public CSetupWizardPage {
 public:
  explicit CAccountCreatePage(QzConnectSetupDlg* pWizard);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  bool Submit();
  // 0 nothing tested, 1 all rules met, else 2 (length) | 4 (non-numeric).
  void SetPasswordState(int nState);
  int GetPasswordState() const { return m_nPasswordState; }

 private:
  int m_nPasswordState = 0;
};

class CSetupServerPage : public CSetupWizardPage {
 public:
  explicit CSetupServerPage(QzConnectSetupDlg* pWizard);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  bool Submit();
};

class CAccountSetupFinishedPage : public CSetupWizardPage {
 public:
  explicit CAccountSetupFinishedPage(QzConnectSetupDlg* pWizard);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  bool m_rc = false;
  bool m_bCommitted = false;

 private:
  bool m_bCommitting = false;
};
