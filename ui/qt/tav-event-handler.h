// tav-event-handler.h: `TavEventHandler`, the event forwarder of every view
// that carries an element, and `TavImageView`, the picture's view.
//
// A view passes each mouse, key, focus, text and context-menu event to its
// forwarder; the forwarder keeps the state a translation needs across
// events (whether the pointer is inside, whether the next left release
// completes a click) and calls the translation functions of
// tav-ui-events.h with its owner. A click needs a press on the same view:
// the release consumes the press.
//
// The forwarder holds its owner by a plain pointer; the owning view's
// element clears it before it goes.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QLabel>
#include <QObject>
#include <QSet>

class ITavUIElement;
class QMouseEvent;
class QKeyEvent;

class TavEventHandler : public QObject {
  Q_OBJECT

 public:
  explicit TavEventHandler(QObject* pParent = nullptr);

  void setOwner(ITavUIElement* pOwner) { m_pOwner = pOwner; }
  ITavUIElement* owner() const { return m_pOwner; }
  // Mouse codes (tav-ui-events.h) for which the forwarder walks up the
  // element's parents (5: drags).
  void setHandlingBubblingForEventWithCode(int nCode) { m_bubbleEvents.insert(nCode); }
  bool isHandlingBubblingForEventWithCode(int nCode) const {
    return m_bubbleEvents.contains(nCode);
  }
  bool isMouseInside() const { return m_bMouseInside; }

  // Each answers whether the element handled the event. A null event
  // stands for a refresh without one (no modifiers, the view's origin).
  bool mouseDown(QMouseEvent* pEvent);
  bool mouseUp(QMouseEvent* pEvent);
  bool rightMouseDown(QMouseEvent* pEvent);
  void mouseEntered(QMouseEvent* pEvent);
  void mouseMoved(QMouseEvent* pEvent);
  void mouseExited(QMouseEvent* pEvent);
  bool mouseDragged(QMouseEvent* pEvent);
  bool keyDown(QKeyEvent* pEvent);
  bool keyUp(QKeyEvent* pEvent);
  void textDidChange();
  void textDidEndEditing();
  void becomeFirstResponder();
  void becomeFirstResponderField();
  void resignFirstResponder();
  void onFocus();
  void onBlur();
  // The position is taken from the mouse event when given, else (the menu
  // key) the view's origin.
  void onContextMenu(QMouseEvent* pEvent);

 private:
  ITavUIElement* m_pOwner = nullptr;  // not owned, not counted
  bool m_bNextLeftMouseUpForClick = false;
  bool m_bMouseInside = false;
  bool m_bDoubleClick = false;  // the armed press was a double click
  QSet<int> m_bubbleEvents;
};

// The widget of a picture: a label with its own forwarder. With the
// asynchronous click setting the release (and its click) reach the element
// after the event has returned.
class TavImageView : public QLabel {
  Q_OBJECT

 public:
  explicit TavImageView(QWidget* pParent = nullptr);

  void setOwner(ITavUIElement* pOwner);
  TavEventHandler* eventHandler() const { return m_pHandler; }
  bool asyncOnClickHandler() const { return m_bAsyncOnClickHandler; }
  void setAsyncOnClickHandler(bool b) { m_bAsyncOnClickHandler = b; }
  // Tells the forwarder whether the pointer is inside (after a move or a
  // resize); a view of no size is left alone.
  void updateTrackingAreas();

 protected:
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  TavEventHandler* m_pHandler;  // owned (a child object)
  bool m_bAsyncOnClickHandler = false;
};
