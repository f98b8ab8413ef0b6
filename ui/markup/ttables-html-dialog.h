// ttables-html-dialog.h: a dialog window whose content is written in
// markup.
//
// `CTavUINewHtmlDialog` is both a dialog (`CTavUIDialog`) and the markup
// document of its content. `LoadFromHtml` parses the markup into the dialog
// itself (creating the widgets), takes the document's title as the window
// title, applies the style rules with the dialog's style sheet, puts the
// body's widget into the content pane and calls `InitLoadedElements`, which
// a derived dialog overrides to fill its controls through the id-based calls.
//
// Commands and close requests (the close button, Escape) reach the
// document's `HandleHtmlEvent` as "OnCmd" with an event of code 8 whose
// command field holds the command (2 for a close request); a handler that
// clears the pass-on flag keeps the window open. The first accepted command
// or close is remembered: later commands pass without an event.
//
//   class CAskDialog : public CTavUINewHtmlDialog {
//     void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;
//   };
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-dialog.h"

class CTavUINewHtmlDialog : public CTavUIDialog, public CTavUIHtmlDocument {
 public:
  using CStr = TAV::CStringT<char>;
  using CTavUIHtmlDocument::GetText;
  using CTavUIHtmlDocument::SetEnabled;
  using CTavUIHtmlDocument::SetText;
  using CTavUIHtmlDocument::SetVisible;

  CTavUINewHtmlDialog();
  ~CTavUINewHtmlDialog() override;

  // Builds the content from UTF-8 markup; once per dialog, before it shows.
  // Nothing is undone on failure.
  bool LoadFromHtml(const CStr& sMarkup, TavTermErr& err, CStr& sErr);
  // Called after the widgets exist and the styles are applied; false (with
  // a text) fails the load with `TavTErr_Failure`.
  virtual bool InitLoadedElements(CStr& sErr);

  // "OnCmd" first; the base records the result only when the handler let
  // it pass. 1 when the handler kept the command.
  int OnDialogCommand(int nId) override;
  bool OnClose() override;
  bool IsCloseAccepted() const { return m_bCloseAccepted; }

 private:
  bool SendCommand(int nId);

  bool m_bCloseAccepted = false;
};
