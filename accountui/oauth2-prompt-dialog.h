// oauth2-prompt-dialog.h: `COAuth2PromptDialog`, the question shown
// before the browser opens for a storage service's OAuth2 sign-in: the
// opener's prompt (plain text, "\n" for line breaks) and the choice of a
// private browser window.
//
//   COAuth2PromptDialog dlg;
//   dlg.m_sPrompt = "The browser will open ...";
//   if (dlg.DoModal() == 1) bPrivate = dlg.m_bPrivateBrowserMode;
//
// Element ids: the check box "private-browser-mode", buttons "button-ok"
// ("OnOK", the default) and "button-cancel" ("OnCancel"); the prompt is
// "prompt". Results: 1 OK, 2 Cancel.
//
// Main (GUI) thread only.
#pragma once

#include "accountui/account-ui-html-dialog.h"

class COAuth2PromptDialog : public CAccountUiHtmlDialog {
 public:
  COAuth2PromptDialog();
  // Loads the markup with the prompt (escaped: it is shown as text); a
  // failure is a soft assertion and the alert "Error" with the message.
  bool Load(TavTermErr& err, CStr& sErr);
  int DoModal(long nParent = 0);
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  TAV::CStringT<char> m_sPrompt;       // set by the opener
  bool m_bPrivateBrowserMode = false;  // in: the box's start; out: its state at OK

 private:
  bool m_bLoaded = false;
};
