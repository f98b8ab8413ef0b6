// zm-about-dlg.h: `CQzAboutDlg`, the About window of the client: the
// product's logo and name, its version, and the version and environment
// details (the program's path, build, account, language, system and local
// server) in a read-only text that the user may select and copy for a
// support request. One OK button ("pOKButton"), which is also what Return
// and Escape do.
//
//   CQzAboutDlg dlg;
//   dlg.m_sProductName = "Zemo";
//   dlg.m_sVersion = "2.6.4.4";
//   dlg.m_sShortName = "zemo";               // the logo "zemo_logo.svg"
//   dlg.m_sDetails = app.GetVersionDetails();
//   dlg.DoModal(nParent);
//
// The four texts are read when the dialog runs; the markup is built then.
//
// Thread-safety: GUI thread only.
#pragma once

#include "ui/markup/ttables-html-dialog.h"

class CQzAboutDlg : public CTavUINewHtmlDialog {
 public:
  CQzAboutDlg();
  ~CQzAboutDlg() override;

  // Builds the window from the four texts and runs it; 1 when closed.
  int DoModal(long nParent = 0);
  // The same without running it (the caller shows it); false with the
  // loader's reason.
  bool Build(TavTermErr& err, CStr& sErr);

  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  CStr m_sProductName;
  CStr m_sVersion;
  CStr m_sShortName;
  CStr m_sDetails;

 private:
  bool m_bBuilt = false;
};
