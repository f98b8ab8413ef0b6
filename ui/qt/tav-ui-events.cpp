// tav-ui-events.cpp: Qt input to toolkit events.
#include "ui/qt/tav-ui-events.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "ui/qt/tav-ui-native.h"

namespace {

bool g_bNecessaryToTranslateKeyCodes = false;

bool IsDoubleClickPress(QMouseEvent* pEvent) {
  return pEvent && pEvent->type() == QEvent::MouseButtonDblClick;
}

// The point of the event (or the origin) in the widget's coordinates.
void SetPositionInView(CTavUIEvent& event, QMouseEvent* pEvent, QWidget* pView) {
  if (!pView) return;
  QPointF pt;
  if (pEvent) {
    pt = pView->mapFromGlobal(pEvent->globalPosition());
  } else {
    pt = pView->mapFromGlobal(pView->window()->mapToGlobal(QPointF(0, 0)));
  }
  event.m_nX = static_cast<int>(pt.x());
  event.m_nY = static_cast<int>(pt.y());
}

bool FireSimple(ITavUIElement* pElement, int nCode, bool bBubble) {
  if (!pElement) return false;
  CTavUIEvent event(nCode, bBubble, 0, 0, false);
  return pElement->FireEvent(&event);
}

}  // namespace

int GetTavEventControlButtons(const QInputEvent* pEvent) {
  if (!pEvent) return 0;
  const Qt::KeyboardModifiers m = pEvent->modifiers();
  int nMask = 0;
  if (m & Qt::AltModifier) nMask |= 1;
  if (m & Qt::ControlModifier) nMask |= 2;
  if (m & Qt::ShiftModifier) nMask |= 4;
  if (m & Qt::MetaModifier) nMask |= 8;
  return nMask;
}

void SetRelativeMousePositionForEvent(CTavUIEvent& event, QMouseEvent* pEvent,
                                      ITavUIElement* pElement) {
  ITavUIElementNativeInterface* pNative = TavNativeInterface(pElement);
  if (!pNative) return;
  QWidget* pMain = pNative->GetView();
  TavPoint pt;
  if (pMain && pEvent) {
    const QPointF p = pMain->mapFromGlobal(pEvent->globalPosition());
    pt = TavPoint::FromDoubles(p.x(), p.y());
  }
  SetPositionInView(event, pEvent, pNative->GetViewFromPoint(pt));
}

bool HandleMouseButtonEvent(ITavUIElement* pElement, QMouseEvent* pEvent, int nMouseCode,
                            int nButton, bool bDown, bool bBubble, bool bDoubleClick) {
  bool bBubbled = false;
  const bool bDouble = bDoubleClick || IsDoubleClickPress(pEvent);
  for (ITavUIElement* p = pElement; p; p = p->GetParentElement()) {
    if (!p->IsInitialized()) {
      bBubbled = true;
      if (!bBubble) return false;
      continue;
    }
    CTavUIEvent event(ITavUIElement::enEvent_Mouse, false, nMouseCode, nButton, bDown);
    event.m_bFromChild = bBubbled;
    event.m_nControlButtons = GetTavEventControlButtons(pEvent);
    event.m_bDoubleClick = bDouble;
    SetRelativeMousePositionForEvent(event, pEvent, p);
    if (p->FireEvent(&event)) return true;
    bBubbled = true;
    if (!bBubble) return false;
  }
  return false;
}

bool HandleMouseButtonStateChange(ITavUIElement* pElement, QMouseEvent* pEvent, int nButton,
                                  bool bDown, bool bDoubleClick) {
  return HandleMouseButtonEvent(pElement, pEvent, ITavUIElement::enMouse_Button, nButton, bDown,
                                false, bDoubleClick);
}

bool HandleLeftMouseDown(ITavUIElement* pElement, QMouseEvent* pEvent) {
  return HandleMouseButtonStateChange(pElement, pEvent, enTavButtonLeft, true);
}
bool HandleLeftMouseUp(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick) {
  return HandleMouseButtonStateChange(pElement, pEvent, enTavButtonLeft, false, bDoubleClick);
}
bool HandleMiddleMouseDown(ITavUIElement* pElement, QMouseEvent* pEvent) {
  return HandleMouseButtonStateChange(pElement, pEvent, enTavButtonMiddle, true);
}
bool HandleMiddleMouseUp(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick) {
  return HandleMouseButtonStateChange(pElement, pEvent, enTavButtonMiddle, false, bDoubleClick);
}
bool HandleRightMouseDown(ITavUIElement* pElement, QMouseEvent* pEvent) {
  return HandleMouseButtonStateChange(pElement, pEvent, enTavButtonRight, true);
}
bool HandleRightMouseUp(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick) {
  return HandleMouseButtonStateChange(pElement, pEvent, enTavButtonRight, false, bDoubleClick);
}

namespace {
void FireHover(ITavUIElement* pElement, QMouseEvent* pEvent, int nCode) {
  if (!pElement) return;
  CTavUIEvent event(ITavUIElement::enEvent_Mouse, false, nCode, 0, false);
  event.m_nControlButtons = GetTavEventControlButtons(pEvent);
  SetRelativeMousePositionForEvent(event, pEvent, pElement);
  pElement->FireEvent(&event);
}
}  // namespace

void HandleMouseEntered(ITavUIElement* pElement, QMouseEvent* pEvent) {
  FireHover(pElement, pEvent, ITavUIElement::enMouse_Entered);
}
void HandleMouseMoved(ITavUIElement* pElement, QMouseEvent* pEvent) {
  FireHover(pElement, pEvent, ITavUIElement::enMouse_Moved);
}
void HandleMouseExited(ITavUIElement* pElement, QMouseEvent* pEvent) {
  FireHover(pElement, pEvent, ITavUIElement::enMouse_Exited);
}

bool HandleMouseDragged(ITavUIElement* pElement, QMouseEvent* pEvent) {
  if (!pElement) return false;
  CTavUIEvent event(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Dragged,
                    enTavButtonLeft, true);
  event.m_nControlButtons = GetTavEventControlButtons(pEvent);
  SetRelativeMousePositionForEvent(event, pEvent, pElement);
  return pElement->FireEvent(&event);
}

bool HandleClick(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick) {
  if (!pElement || !pElement->IsEnabled()) return false;
  CTavUIEvent event(ITavUIElement::enEvent_Click, true, 0, 0, false);
  event.m_nControlButtons = GetTavEventControlButtons(pEvent);
  event.m_bDoubleClick = bDoubleClick || IsDoubleClickPress(pEvent);
  return pElement->FireEvent(&event);
}

int TavKeyCodeFromQtKey(int nKey) {
  switch (nKey) {
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return 46;
    case Qt::Key_PageUp: return 136;
    case Qt::Key_PageDown: return 137;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Space: return 32;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_Print: return 44;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    // Shifted digits: the digit's key.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: break;
  }
  if (nKey >= Qt::Key_A && nKey <= Qt::Key_Z) return nKey;    // 65-90
  if (nKey >= Qt::Key_0 && nKey <= Qt::Key_9) return nKey;    // 48-57
  if (nKey >= Qt::Key_F1 && nKey <= Qt::Key_F24) return 112 + (nKey - Qt::Key_F1);  // F5: 116
  return 0;
}

namespace {
bool FireKey(ITavUIElement* pElement, QKeyEvent* pEvent, bool bDown) {
  if (!pElement) return false;
  CTavUIEvent event(ITavUIElement::enEvent_Keyboard, false, 0, 0, bDown);
  event.m_nControlButtons = GetTavEventControlButtons(pEvent);
  event.m_nKeyCode = pEvent ? TavKeyCodeFromQtKey(pEvent->key()) : 0;
  return pElement->FireEvent(&event);
}
bool FireSyntheticKey(ITavUIElement* pElement, int nKeyCode) {
  if (!pElement) return false;
  CTavUIEvent event(ITavUIElement::enEvent_Keyboard, true, 0, 0, true);
  event.m_nKeyCode = nKeyCode;
  return pElement->FireEvent(&event);
}
}  // namespace

bool HandleKeyDown(ITavUIElement* pElement, QKeyEvent* pEvent) {
  return FireKey(pElement, pEvent, true);
}
bool HandleKeyUp(ITavUIElement* pElement, QKeyEvent* pEvent) {
  return FireKey(pElement, pEvent, false);
}
void HandleMoveUp(ITavUIElement* pElement) { FireSyntheticKey(pElement, 38); }
void HandleMoveDown(ITavUIElement* pElement) { FireSyntheticKey(pElement, 40); }
bool HandleEnterDown(ITavUIElement* pElement) { return FireSyntheticKey(pElement, 13); }

void HandleBecomeFirstResponder(ITavUIElement* pElement) {
  FireSimple(pElement, ITavUIElement::enEvent_Focus, true);
}
void HandleBecomeFirstResponderField(ITavUIElement* pElement) {
  if (pElement) pElement->UpdateFocusState(true, true, false);
}
void HandleResignFirstResponder(ITavUIElement* pElement) {
  FireSimple(pElement, ITavUIElement::enEvent_Blur, true);
}
void HandleOnFocus(ITavUIElement* pElement) {
  FireSimple(pElement, ITavUIElement::enEvent_Focus, true);
}
void HandleOnBlur(ITavUIElement* pElement) {
  FireSimple(pElement, ITavUIElement::enEvent_Blur, true);
}
void HandleTextDidEndEditing(ITavUIElement* pElement) {
  FireSimple(pElement, ITavUIElement::enEvent_Blur, false);
}
void HandleTextDidChange(ITavUIElement* pElement) {
  FireSimple(pElement, ITavUIElement::enEvent_Change, true);
}

void HandleOnContextMenu(ITavUIElement* pElement, QMouseEvent* pEvent) {
  if (!pElement) return;
  CTavUIEvent event(ITavUIElement::enEvent_ContextMenu, true, 0, 0, false);
  event.m_nControlButtons = GetTavEventControlButtons(pEvent);
  if (ITavUIElementNativeInterface* pNative = TavNativeInterface(pElement)) {
    QWidget* pView = pNative->GetView();
    if (pView && !pEvent) {
      event.m_nX = 0;
      event.m_nY = 0;
    } else {
      SetPositionInView(event, pEvent, pView);
    }
  }
  pElement->FireEvent(&event);
}

bool GetCursorPos(TavPoint* pPoint) {
  if (!pPoint) return false;
  const QPoint pt = QCursor::pos();
  *pPoint = TavPoint::FromDoubles(pt.x(), pt.y());
  return true;
}

int TranslateMacKeyToWin(int nCode) {
  switch (nCode) {
    case 51: return 46;
    case 96: return 116;
    case 116: return 136;
    case 121: return 137;
    case 123: return 37;
    case 124: return 39;
    case 125: return 40;
    case 126: return 38;
    default: return nCode;
  }
}

bool NeedsTranslateKeyCodesFromMacToWin() { return g_bNecessaryToTranslateKeyCodes; }
void SetNeedsTranslateKeyCodesFromMacToWin() { g_bNecessaryToTranslateKeyCodes = true; }
