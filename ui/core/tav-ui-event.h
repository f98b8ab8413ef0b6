// tav-ui-event.h: `CTavUIEvent`, the record every element listener gets.
//
// The native layer translates its input into this record and hands it to
// the element under the mouse or with the focus (`FireEvent`); controls and
// the focus logic fire their own. The record is passed by pointer and
// changed in place: dispatch sets `m_bFromChild` when it passes the event
// on to the parent, and listeners may change it too.
#pragma once

class CTavUIEvent {
 public:
  // Every field 0, false or null.
  CTavUIEvent() = default;
  // Sets the five fields; all others 0, false or null.
  CTavUIEvent(int nEventCode, bool bBubble, int nMouseEventCode, int nMouseButton, bool bDown)
      : m_nEventCode(nEventCode),
        m_nMouseEventCode(nMouseEventCode),
        m_bDown(bDown),
        m_nMouseButton(nMouseButton),
        m_bBubble(bBubble) {}

  int m_nEventCode = 0;       // ITavUIElement::EnEventCodes
  int m_nMouseEventCode = 0;  // ITavUIElement::EnMouseEventCodes: 1 entered .. 5 dragged
  bool m_bDown = false;       // mouse button or key went down (true) or up
  bool m_bDoubleClick = false;
  int m_nMouseButton = 0;     // ITavUIElement::EnMouseButton: 1 left, 2 right, 3 other
  int m_nReserved = 0;        // not used by the core
  int m_nKeyCode = 0;         // Windows virtual-key code (13 Return, 38 Up, 40 Down)
  int m_nX = 0;               // mouse position relative to the element
  int m_nY = 0;
  int m_nControlButtons = 0;  // 1 Alt (Option), 2 Control, 4 Shift, 8 Command
  int m_nCommandId = 0;       // command events: the command or dialog result
  bool m_bBubble = false;     // unhandled, the event goes on to the parent
  bool m_bFromChild = false;  // the event reached this element from a descendant
  bool m_bHandlerFlag = false;  // free for handlers
  void* m_pExtraData = nullptr;  // source-specific data, not owned
};
