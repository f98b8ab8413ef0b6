// tav-event-handler.cpp: the event forwarder and the picture's view.
#include "ui/qt/tav-event-handler.h"

#include <memory>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "ui/qt/tav-ui-events.h"

// Turns Qt's mouse, key, focus and text events into calls on the element a view carries. The
// picture view's overrides feed its child forwarder, which keeps the inside, armed-click and
// double-click flags from one event to the next and passes its owner pointer on to the Handle
// functions. A left press sets the click flags and the next left release reads and clears them, so
// press and release must go through the same forwarder. Until setOwner has been called, the owner
// passed on is null.
TavEventHandler::TavEventHandler(QObject* pParent) : QObject(pParent) {}

bool TavEventHandler::mouseDown(QMouseEvent* pEvent) {
  if (!pEvent) return false;
  switch (pEvent->button()) {
    case Qt::LeftButton:
      // Only a press here arms the click of the next release.
      m_bNextLeftMouseUpForClick = m_pOwner && m_pOwner->IsEnabled();
      // Qt reports a double click as press, release, double-click press, release. The first
      // release therefore runs with false here and the second with true.
      m_bDoubleClick = pEvent->type() == QEvent::MouseButtonDblClick;
      return HandleLeftMouseDown(m_pOwner, pEvent);
    case Qt::RightButton:
      return HandleRightMouseDown(m_pOwner, pEvent);
    case Qt::NoButton:
      return false;
    // Side buttons land here too: whatever is neither left nor right counts as the middle button,
    // in mouseUp as well.
    default:
      return HandleMiddleMouseDown(m_pOwner, pEvent);
  }
}

bool TavEventHandler::mouseUp(QMouseEvent* pEvent) {
  if (!pEvent) return false;
  switch (pEvent->button()) {
    case Qt::LeftButton: {
      // Taken and cleared at once, so another release with no press in between counts as a single
      // one.
      const bool bDouble = m_bDoubleClick;
      m_bDoubleClick = false;
      // Keep the element alive through its listeners' work.
      CRefCountingPtr<ITavUIElement> spOwner(m_pOwner);
      const bool bHandled = HandleLeftMouseUp(m_pOwner, pEvent, bDouble);
      const bool bClick = m_bNextLeftMouseUpForClick;
      m_bNextLeftMouseUpForClick = false;
      // The click needs both an armed press and a release the element left unhandled. Press
      // elsewhere and release here: no click. Press here and a release that reports itself
      // handled: no click either, and true goes back.
      if (!bClick || bHandled) return bHandled;
      return HandleClick(m_pOwner, pEvent, bDouble);
    }
    case Qt::RightButton:
      return HandleRightMouseUp(m_pOwner, pEvent);
    case Qt::NoButton:
      return false;
    default:
      return HandleMiddleMouseUp(m_pOwner, pEvent);
  }
}

bool TavEventHandler::rightMouseDown(QMouseEvent* pEvent) {
  return HandleRightMouseDown(m_pOwner, pEvent);
}

// Enter events and updateTrackingAreas can both report the same entry; the flag lets the first
// through and drops repeats until mouseExited resets it.
void TavEventHandler::mouseEntered(QMouseEvent* pEvent) {
  if (m_bMouseInside) return;
  m_bMouseInside = true;
  HandleMouseEntered(m_pOwner, pEvent);
}

void TavEventHandler::mouseMoved(QMouseEvent* pEvent) {
  if (m_bMouseInside) HandleMouseMoved(m_pOwner, pEvent);
}

void TavEventHandler::mouseExited(QMouseEvent* pEvent) {
  if (!m_bMouseInside) return;
  m_bMouseInside = false;
  HandleMouseExited(m_pOwner, pEvent);
}

// With code 5 registered through setHandlingBubblingForEventWithCode, the drag goes out as a
// left-button event that may climb to the parents; otherwise it takes the plain drag path.
bool TavEventHandler::mouseDragged(QMouseEvent* pEvent) {
  if (isHandlingBubblingForEventWithCode(ITavUIElement::enMouse_Dragged)) {
    return HandleMouseButtonEvent(m_pOwner, pEvent, ITavUIElement::enMouse_Dragged,
                                  enTavButtonLeft, true, true);
  }
  return HandleMouseDragged(m_pOwner, pEvent);
}

bool TavEventHandler::keyDown(QKeyEvent* pEvent) { return HandleKeyDown(m_pOwner, pEvent); }
bool TavEventHandler::keyUp(QKeyEvent* pEvent) { return HandleKeyUp(m_pOwner, pEvent); }
void TavEventHandler::textDidChange() { HandleTextDidChange(m_pOwner); }
void TavEventHandler::textDidEndEditing() { HandleTextDidEndEditing(m_pOwner); }
void TavEventHandler::becomeFirstResponder() { HandleBecomeFirstResponder(m_pOwner); }
void TavEventHandler::becomeFirstResponderField() { HandleBecomeFirstResponderField(m_pOwner); }
void TavEventHandler::resignFirstResponder() { HandleResignFirstResponder(m_pOwner); }
void TavEventHandler::onFocus() { HandleOnFocus(m_pOwner); }
void TavEventHandler::onBlur() { HandleOnBlur(m_pOwner); }
void TavEventHandler::onContextMenu(QMouseEvent* pEvent) { HandleOnContextMenu(m_pOwner, pEvent); }

// --- TavImageView

TavImageView::TavImageView(QWidget* pParent)
    : QLabel(pParent), m_pHandler(new TavEventHandler(this)) {}

void TavImageView::setOwner(ITavUIElement* pOwner) { m_pHandler->setOwner(pOwner); }

void TavImageView::mousePressEvent(QMouseEvent* pEvent) {
  if (!m_pHandler->mouseDown(pEvent)) QLabel::mousePressEvent(pEvent);
  pEvent->accept();  // the release comes here
}

void TavImageView::mouseDoubleClickEvent(QMouseEvent* pEvent) { mousePressEvent(pEvent); }

void TavImageView::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (!m_bAsyncOnClickHandler) {
    m_pHandler->mouseUp(pEvent);
    return;
  }
  // After this event has returned; a forwarder gone by then gets nothing.
  QPointer<TavEventHandler> pHandler(m_pHandler);
  // Qt's event is gone once this handler returns, so the timer's lambda needs its own copy. The
  // shared pointer keeps the lambda copyable and frees the clone with it.
  std::shared_ptr<QMouseEvent> spCopy(pEvent->clone());
  QTimer::singleShot(0, qApp, [pHandler, spCopy] {
    if (pHandler) pHandler->mouseUp(spCopy.get());
  });
}

void TavImageView::mouseMoveEvent(QMouseEvent* pEvent) {
  // A move event's button() is NoButton, so the held buttons have to be tested instead.
  if (pEvent->buttons() & Qt::LeftButton) {
    m_pHandler->mouseDragged(pEvent);
  } else {
    QLabel::mouseMoveEvent(pEvent);
  }
}

void TavImageView::enterEvent(QEnterEvent* pEvent) {
  // A QEnterEvent is not a QMouseEvent, hence the null, which stands for a refresh without an
  // event.
  m_pHandler->mouseEntered(nullptr);
  QLabel::enterEvent(pEvent);
}

void TavImageView::leaveEvent(QEvent* pEvent) {
  m_pHandler->mouseExited(nullptr);
  QLabel::leaveEvent(pEvent);
}

void TavImageView::resizeEvent(QResizeEvent* pEvent) {
  QLabel::resizeEvent(pEvent);
  updateTrackingAreas();
}

void TavImageView::updateTrackingAreas() {
  // A hidden or empty view keeps its last inside state, so nothing is reported until it can be
  // judged again.
  if (width() <= 0 || height() <= 0 || !isVisible()) return;
  // The rectangle test alone would also accept a pointer over another window that covers the view;
  // underMouse() rules that out. Calling this on every resize is cheap, since the forwarder
  // reports changes only.
  if (rect().contains(mapFromGlobal(QCursor::pos())) && underMouse()) {
    m_pHandler->mouseEntered(nullptr);
  } else {
    m_pHandler->mouseExited(nullptr);
  }
}
