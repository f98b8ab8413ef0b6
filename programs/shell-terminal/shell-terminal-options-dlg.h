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

// The dialog's text ids (16000 on, in the table's order).
enum : int {
  IDS_SSH_Options_Title = 16000,
  IDS_SSH_View_Options,
  IDS_SSH_ColorTheme,
  IDS_SSH_SystemTheme,
  IDS_SSH_LightTheme,
  IDS_SSH_DarkTheme,
  IDS_SSH_ColorMode,
  IDS_SSH_ColorRGBMode,
  IDS_SSH_ColorMonochromeMode,
  IDS_SSH_ColorGrayScaleMode,
  IDS_SSH_FontSize,
  IDS_SSH_Btn_Ok,
  IDS_SSH_Btn_Cancel,
};

// Fills the process-wide text table with the dialog's English texts.
void TavSSHInitTexts();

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
  // The markup text, with the texts of the table (`TavSSHInitTexts`).
  static TAV::CStringT<char> Markup();

  CClientSSHOptions m_options;
};
