// run-with-progress-dialog.h: `CTavHtmlRunWithProgressDialog`, a small
// markup dialog that shows the progress of a step its owner runs: a
// progress bar "pProgress" (of the range given) and a message line
// "pMessage", both set by id (from a worker through the document's
// asynchronous proxy). The owner shows it modeless over its window and
// closes it when the step has ended.
//
//   CTavHtmlRunWithProgressDialog dlg(u"Completing setup", 100, false, nullptr, nullptr);
//   dlg.Create(hWizard); dlg.ShowWindow(1);
//   dlg.SetProgressValue("pProgress", 40); dlg.SetText("pMessage", "Starting the server...");
//
// Main (GUI) thread only.
#pragma once

#include "accountui/account-ui-html-dialog.h"

class CTavHtmlRunWithProgressDialog : public CAccountUiHtmlDialog {
 public:
  // A step the dialog runs itself; none here (the owners run their own).
  using Worker = bool (*)(CTavHtmlRunWithProgressDialog*, void*);

  // `bFlag` is kept for the callers' signature and not used; a worker
  // must be null (a soft assertion otherwise).
  CTavHtmlRunWithProgressDialog(const TAV::CStringT<char16_t>& sTitle, int nRange, bool bFlag,
                                Worker pfnWorker, void* pUserData);

  void* m_pUserData;  // the owner's, not used here
};
