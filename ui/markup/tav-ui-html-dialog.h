// tav-ui-html-dialog.h: `CTavUIHtmlDialog`, a native dialog whose content is
// built from markup and which is its own markup container.
//
// `LoadFromHtml` builds the markup into the dialog's root pane and style
// sheet and registers ids, constants and event ids here; subclasses bind
// their widgets in `InitLoadedElements` and answer markup events in
// `HandleHtmlEvent`. Every dialog command (buttons with "resultcode", the
// close button as 2) is first offered as the event "OnCmd" with a command
// event: a handler that clears the pass-on flag refuses it and the dialog
// stays open. After the first accepted command further commands are
// ignored.
//
// Teardown: the container part goes first and makes every handler it gave
// to the widgets inert, so widgets that still fire while the dialog base
// is destroyed reach nothing.
//
// Main (GUI) thread only.
#pragma once

#include "ui/markup/tav-ui-html-container.h"
#include "ui/qt/tav-ui-dialog.h"

class CTavUIHtmlDialog : public CTavUIDialog, public CTavUIHtmlContainer {
 public:
  CTavUIHtmlDialog();
  ~CTavUIHtmlDialog() override;

  // False with the builder's error (or kind 6 and the message that
  // `InitLoadedElements` wrote) on failure.
  bool LoadFromHtml(const TAV::CStringT<char>& sMarkup, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

  int OnDialogCommand(int nId) override;
  bool OnClose() override;
  virtual bool InitLoadedElements(TAV::CStringT<char>& sMessage);
  void TranslateEventCoords(CTavUIEvent* pEvent) override;

  bool IsClosed() const { return m_bClosed; }

 protected:
  void SetButtonClosesWindow(ITavUIElement* pButton, int nCode) override;

 private:
  bool m_bClosed = false;
  bool m_bEnding = false;  // ending after an accepted command: no second offer
};
