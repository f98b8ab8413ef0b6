// shell-terminal-options-dlg.h: the terminal's options dialog.
//
// `CSSHOptionsDialog` is a markup dialog over a copy of the options record:
// colour theme, colour mode and font size (6 to 24). OK applies and ends
// with 1, Cancel ends with 2 and leaves the copy as it was.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "terminal/tav-ssh-options.h"
#include "ui/markup/ttables-html-dialog.h"

class CSSHOptionsDialog : public CTavUINewHtmlDialog {
 public:
  explicit CSSHOptionsDialog(const CClientSSHOptions& opt) : m_options(opt) {}
  // Builds the content from the dialog's markup.
  bool Load(TavTermErr& err, CStr& sErr);
  bool InitLoadedElements(CStr& sErr) override;
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
  void Apply();
  // The selects show the options' values (their widgets take a selection
  // once the window exists).
  void SelectFromOptions();
  void OnCreate() override;
  // The markup text (the English texts of the dialog).
  static const char* Markup();

  CClientSSHOptions m_options;
};
