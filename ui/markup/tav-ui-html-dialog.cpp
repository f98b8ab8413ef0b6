// tav-ui-html-dialog.cpp: the markup dialog: loading, commands offered as
// "OnCmd" before the dialog ends, and the close request.
//
// The native layer ends a modal run as soon as a closing button is
// clicked, before the dialog hears of the command. So the buttons of this
// dialog do not close the window themselves: their click offers the
// command first and ends the dialog with it only when accepted.
#include "ui/markup/tav-ui-html-dialog.h"

#include "ui/qt/tav-ui-table-pane.h"

namespace {
using CStr = TAV::CStringT<char>;
}

CTavUIHtmlDialog::CTavUIHtmlDialog() : CTavUIDialog(nullptr, 0x82C80000u, 0) {}

CTavUIHtmlDialog::~CTavUIHtmlDialog() {
  // The handlers go inert before the dialog base and its widgets go.
  RemoveAll();
}

bool CTavUIHtmlDialog::LoadFromHtml(const CStr& sMarkup, TavTermErr& err, CStr& sErr) {
  if (!TavGuiHtmlParser(sMarkup, content(), StyleSheet(), *this, err, sErr, nullptr)) return false;
  if (!InitLoadedElements(sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool CTavUIHtmlDialog::InitLoadedElements(CStr&) { return true; }

int CTavUIHtmlDialog::OnDialogCommand(int nId) {
  if (m_bClosed) return 0;
  CTavUIEvent event(ITavUIElement::enEvent_Command, false, 0, 0, false);
  event.m_nCommandId = nId;
  bool bPassOn = true;
  HandleHtmlEvent("OnCmd", &event, bPassOn);
  if (!bPassOn) return 1;  // refused: the dialog stays
  m_bClosed = true;
  return CTavUIDialog::OnDialogCommand(nId);
}

bool CTavUIHtmlDialog::OnClose() {
  if (m_bEnding) return true;
  CTavUIEvent event(ITavUIElement::enEvent_Command, false, 0, 0, false);
  event.m_nCommandId = 2;
  bool bPassOn = true;
  HandleHtmlEvent("OnCmd", &event, bPassOn);
  return bPassOn;
}

void CTavUIHtmlDialog::TranslateEventCoords(CTavUIEvent* pEvent) {
  if (pEvent != nullptr && pEvent->m_nEventCode == ITavUIElement::enEvent_ContextMenu) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
  }
}

void CTavUIHtmlDialog::SetButtonClosesWindow(ITavUIElement* pButton, int nCode) {
  auto* pBase = dynamic_cast<CTavUIElementBase*>(pButton);
  if (pBase == nullptr) return;
  pBase->m_OnClick.AddListener(GuardedHandler([this, nCode] {
    if (m_bClosed || OnDialogCommand(nCode) != 0 || !m_bClosed) return true;
    // Accepted: end the window with the code, without asking again.
    m_bEnding = true;
    EndDialog(nCode);
    m_bEnding = false;
    return true;
  }));
}
