// tav-ui-events.h: the translation of Qt input into toolkit events.
//
// Each function turns one Qt occurrence into one `CTavUIEvent` and fires it
// at the element that owns the view (`FireEvent`); a null element fires
// nothing and answers false. Mouse buttons: 1 left, 2 middle, 3 right.
// Modifier mask: 1 Alt, 2 Control, 4 Shift, 8 Meta. Key codes are the
// toolkit's whatever the translation flag: arrows 37-40, Delete and
// Backspace 46, F5 116, Page Up 136, Page Down 137, Return and Enter 13,
// Escape 27, every other key its Windows virtual-key code.
//
// Mouse events do not use the element's own bubbling: with bubbling,
// `HandleMouseButtonEvent` fires a fresh copy at each ancestor with the
// position in that ancestor's view and the bubbled flag set.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-geometry.h"

class QMouseEvent;
class QKeyEvent;
class QInputEvent;

// Mouse buttons as the events carry them.
enum EnTavMouseButton { enTavButtonNone = 0, enTavButtonLeft = 1, enTavButtonMiddle = 2,
                        enTavButtonRight = 3 };

// The double-click flag: from a double-click press, or, for a release, the
// flag given (the forwarder knows whether the press was a double click).
bool HandleMouseButtonEvent(ITavUIElement* pElement, QMouseEvent* pEvent, int nMouseCode,
                            int nButton, bool bDown, bool bBubble, bool bDoubleClick = false);
bool HandleMouseButtonStateChange(ITavUIElement* pElement, QMouseEvent* pEvent, int nButton,
                                  bool bDown, bool bDoubleClick = false);
bool HandleLeftMouseDown(ITavUIElement* pElement, QMouseEvent* pEvent);
bool HandleLeftMouseUp(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick = false);
bool HandleMiddleMouseDown(ITavUIElement* pElement, QMouseEvent* pEvent);
bool HandleMiddleMouseUp(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick = false);
bool HandleRightMouseDown(ITavUIElement* pElement, QMouseEvent* pEvent);
bool HandleRightMouseUp(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick = false);
void HandleMouseEntered(ITavUIElement* pElement, QMouseEvent* pEvent);
void HandleMouseMoved(ITavUIElement* pElement, QMouseEvent* pEvent);
void HandleMouseExited(ITavUIElement* pElement, QMouseEvent* pEvent);
bool HandleMouseDragged(ITavUIElement* pElement, QMouseEvent* pEvent);
// Only for an enabled element; the double-click flag from the release.
bool HandleClick(ITavUIElement* pElement, QMouseEvent* pEvent, bool bDoubleClick = false);
bool HandleKeyDown(ITavUIElement* pElement, QKeyEvent* pEvent);
bool HandleKeyUp(ITavUIElement* pElement, QKeyEvent* pEvent);
void HandleMoveUp(ITavUIElement* pElement);
void HandleMoveDown(ITavUIElement* pElement);
bool HandleEnterDown(ITavUIElement* pElement);
void HandleBecomeFirstResponder(ITavUIElement* pElement);
void HandleBecomeFirstResponderField(ITavUIElement* pElement);
void HandleResignFirstResponder(ITavUIElement* pElement);
void HandleOnFocus(ITavUIElement* pElement);
void HandleOnBlur(ITavUIElement* pElement);
void HandleTextDidEndEditing(ITavUIElement* pElement);
void HandleTextDidChange(ITavUIElement* pElement);
// Null event: the menu key; the position is the view's origin.
void HandleOnContextMenu(ITavUIElement* pElement, QMouseEvent* pEvent);

// The pointer in screen coordinates; false for a null point.
bool GetCursorPos(TavPoint* pPoint);
// The position of a mouse event in the coordinates of the element's view.
void SetRelativeMousePositionForEvent(CTavUIEvent& event, QMouseEvent* pEvent,
                                      ITavUIElement* pElement);

// The toolkit code of a Qt key (Qt::Key); 0 for a key without one.
int TavKeyCodeFromQtKey(int nQtKey);
// The modifier mask of an event (0 for null).
int GetTavEventControlButtons(const QInputEvent* pEvent);
// Kept for callers that switch translation on at launch: the codes are the
// toolkit's either way.
int TranslateMacKeyToWin(int nCode);
bool NeedsTranslateKeyCodesFromMacToWin();
void SetNeedsTranslateKeyCodesFromMacToWin();
