// Markup dialogs: loading the content, and commands and close requests as
// "OnCmd" events of the document.
#include "ui/markup/ttables-html-dialog.h"

#include "portable/streams/tav-stream.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-table-pane.h"

CTavUINewHtmlDialog::CTavUINewHtmlDialog() = default;

CTavUINewHtmlDialog::~CTavUINewHtmlDialog() {
  // The window goes first: the elements are uninitialised (their focus
  // reset, their views destroyed) while the content view and the style
  // sheet they read still live. Then the content pane lets go of the body,
  // so the document, which goes before the dialog base, takes its elements
  // with it while the content view still lives.
  {
    CTavUIViewsGoNowScope viewsGoNow(ContentView());
    DestroyWindow();
  }
  if (CTavUIElementBase* pBody = GetBodyElement()) content()->RemoveElement(pBody);
}

bool CTavUINewHtmlDialog::LoadFromHtml(const CStr& sMarkup, TavTermErr& err, CStr& sErr) {
  CStr sText = sMarkup;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUIHtmlParser parser;
  TavHtmlTextRange range;
  if (!parser.ParseHTML(*pStream, static_cast<CTavUIHtmlDocument*>(this), range, err, sErr)) {
    return false;
  }
  SetWindowTitleA(GetTitle().GetRawString());
  if (!parser.ApplyStyle(*this, StyleSheet(), sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  if (CTavUIElementBase* pBody = GetBodyElement()) content()->Layout().Add(pBody)->EndLayout();
  if (!InitLoadedElements(sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool CTavUINewHtmlDialog::InitLoadedElements(CStr& /*sErr*/) { return true; }

bool CTavUINewHtmlDialog::SendCommand(int nId) {
  CTavUIEvent event(8, false, 0, 0, false);
  event.m_nCommandId = nId;
  bool bPassOn = true;
  HandleHtmlEvent("OnCmd", &event, bPassOn);
  if (bPassOn) m_bCloseAccepted = true;
  return bPassOn;
}

int CTavUINewHtmlDialog::OnDialogCommand(int nId) {
  if (m_bCloseAccepted) return 0;
  if (!SendCommand(nId)) return 1;
  return CTavUIDialog::OnDialogCommand(nId);
}

bool CTavUINewHtmlDialog::OnClose() { return SendCommand(2); }
