// zm-install-dialogs.h: the client's first-run window after the package is
// installed: the install wizard `ZmInstallFixedDlg` with its language,
// progress and completion sheets.
//
// The package has put the files, the systemd unit and the server's folders
// in place; what is left needs the user: the server's folders checked
// ("--install-server"), the user's local server account, the server
// started, the user's profile updated (the share program's "--first-run"
// first, then the helper's "--update-profile"), and the install marker
// completed.
// The privileged steps are the helper's install commands, run through
// pkexec (`ZmFirstRunSteps::Helper`). There is no driver to install (the
// kernel's FUSE) and no place to choose. "Uninstall" stops and disables the
// server, removes the package ("apt-get remove") and the user's profile.
//
// Results of `DoModal`: 6 done (the client goes on and the window is not
// shown again), 7 stop (after an uninstall or a failed step: the client
// ends), 2 closed (the client ends; the window shows at the next start).
//
//   ZmFirstRunSteps steps;
//   ZmInstallFixedDlg dlg(u"", "", steps);
//   if (dlg.DoModal() == 6) ...
//
// Main (GUI) thread only.
#pragma once

#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "ui/forms/tav-wizard.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-combo-box.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-static.h"

// The install steps of the first-run window.
class ZmFirstRunSteps {
 public:
  virtual ~ZmFirstRunSteps() = default;
  // One command of the privileged helper (zemo-priv-helper), through the
  // launcher (pkexec; none as root): true for status 0 and "INSTALL-OK" as
  // the last line, else the answer as the error.
  virtual bool Helper(const std::vector<std::string>& words, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  // The user's account of the local server (`ZmInstall`).
  virtual bool CreateLocalServerAccount(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Whether the service runs now (systemctl).
  virtual bool WaitServerStart(TavTermErr& err, TAV::CStringT<char>& sErr);
  // The calling user's home.
  virtual std::string Home() const;
  // Starts the share program with "--first-run" (it puts the share entries
  // into the user's file managers) as this user, without waiting for it;
  // a program that cannot start is only logged.
  virtual void ShareFirstRun();

  // The launcher and helper (tests set them).
  std::vector<std::string> m_launcher = {"/usr/bin/pkexec"};
  std::string m_sHelper = "/usr/lib/zemo/zemo-priv-helper";
  // The share program (empty: "zemo-share" next to the client, else on PATH).
  std::string m_sShareProgram;
};

class ZmWizardDlg : public CTavWizardDlg {
 public:
  ZmWizardDlg(const TAV::CStringT<char16_t>& sTitle, int nWidth, int nHeight)
      : CTavWizardDlg(sTitle, 0, false, nWidth, nHeight) {}
};

class ZmWizardSheet : public CTavWizardSheet {
 public:
  ZmWizardSheet(void* pKey, CTavWizardDlg* pDlg) : CTavWizardSheet(pKey, pDlg, false) {}
  bool GetButtonText(int nButtonId, int& nTextId, TAV::CStringT<char16_t>& sText) override;
  CTavUIButton* DoCreateButton(int nTextId, const TAV::CStringT<char16_t>& sText,
                               bool bDefault) override;
  ITavUIElement* CreateHeader() override;
};

class ZmInstallBaseDlg : public ZmWizardDlg {
 public:
  ZmInstallBaseDlg(const TAV::CStringT<char16_t>& sTitle, const TAV::CStringT<char>& sSecond,
                   const TAV::CStringT<char>& sLanguage);
  void Cancel() override;

 protected:
  TAV::CStringT<char> m_sLanguage;  // the chosen language file
  TAV::CStringT<char> m_sResource;  // the localization's resource argument
};

class ZmInstallFixedDlg : public ZmInstallBaseDlg {
 public:
  ZmInstallFixedDlg(const TAV::CStringT<char>& sSecond, const TAV::CStringT<char>& sLanguage,
                    ZmFirstRunSteps& steps);

  class CLanguageSheet : public ZmWizardSheet {
   public:
    explicit CLanguageSheet(ZmInstallFixedDlg* pDlg) : ZmWizardSheet(this, pDlg), m_pDlg(pDlg) {}
    ITavUIElement* CreateBody() override;
    ITavUIElement* CreateFooter() override;
    void DoNext() override;
    void DoBack() override {}
    bool GetButtonText(int nButtonId, int& nTextId, TAV::CStringT<char16_t>& sText) override;
    bool OnUninstall();
    bool OnLicence();
    bool OnPrivacy();
    bool OnLanguage();

    ZmInstallFixedDlg* m_pDlg;
    CTavUIButton* m_pUninstall = nullptr;
    CTavUIComboBox* m_pLanguages = nullptr;
  };

  class CProgressSheet : public ZmWizardSheet {
   public:
    explicit CProgressSheet(ZmInstallFixedDlg* pDlg) : ZmWizardSheet(this, pDlg), m_pDlg(pDlg) {}
    ITavUIElement* CreateBody() override;
    ITavUIElement* CreateFooter() override;
    void DoNext() override {}
    bool GetButtonText(int nButtonId, int& nTextId, TAV::CStringT<char16_t>& sText) override;

    ZmInstallFixedDlg* m_pDlg;
    CTavUIStatic* m_pTitle = nullptr;
    CTavUIStatic* m_pLine1 = nullptr;
    CTavUIStatic* m_pLine2 = nullptr;
    CTavUIStatic* m_pStatus = nullptr;
    CTavUIProgressBar* m_pBar = nullptr;
  };

  class CCompleteSheet : public ZmWizardSheet {
   public:
    explicit CCompleteSheet(ZmInstallFixedDlg* pDlg) : ZmWizardSheet(this, pDlg), m_pDlg(pDlg) {}
    ITavUIElement* CreateBody() override;
    ITavUIElement* CreateFooter() override;
    void DoNext() override;
    bool GetButtonText(int nButtonId, int& nTextId, TAV::CStringT<char16_t>& sText) override;

    ZmInstallFixedDlg* m_pDlg;
    CTavUIStatic* m_pTitle = nullptr;
    CTavUIStatic* m_pText = nullptr;
  };

  bool RunInstallSequence();
  bool RunUninstallSequence();
  bool IsUninstall() const { return m_bUninstall; }
  const TAV::CStringT<char>& Language() const { return m_sLanguage; }
  // The log of the sequences: "<step> OK" or "<step>, error <text>" lines.
  const std::string& StepLog() const { return m_sStepLog; }

  CLanguageSheet m_language;
  CProgressSheet m_progress;
  CCompleteSheet m_complete;

 private:
  struct Step;
  bool RunSteps(const Step* pSteps, size_t nSteps);
  void Status(int nTextId, int nBar);

  ZmFirstRunSteps& m_steps;  // not owned
  bool m_bUninstall = false;
  std::string m_sStepLog;
};

// The English text of an install text id (315 to 388), looked up first in
// the localized string table.
TAV::CStringT<char16_t> ZmInstallText(int nTextId);

// The hook of the client's start: false when this client is not the
// package's (/usr/bin/zemo) or the window ran already for this profile
// ("first-run.done" in it).
bool ZmFirstRunNeeded(const std::string& sProfile);
// Shows the window; with result 6 marks the profile. The result.
int ZmRunFirstRun(const std::string& sProfile, ZmFirstRunSteps& steps);
