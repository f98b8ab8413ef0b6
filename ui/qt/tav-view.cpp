// tav-view.cpp: the element view, the key-handling view and the action
// receiver.
#include "ui/qt/tav-view.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include "portable/core/tav-base.h"
#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-ui-native.h"

// Whether a pane wants hover events (tav-ui-pane.cpp).
bool TavPaneShouldMouseBeTracked(CTavUIElementNativeBase* pElement);

namespace {
// Paints a widget's background and then its native element, and routes Qt's mouse, key and hover
// events to a `TavEventHandler`. Layout and scroll changes meet in one single-shot timer, whose
// timeout runs `doUpdateElement`. A press that nobody took is carried up to the enclosing views by
// hand, while releases and moves go up through Qt's own propagation after `ignore()`. The SVG
// rasterizer is one pointer shared by all views, and SVG backgrounds are skipped while it is null.
// `ActionReciever` offers a click to its delegate first and to a stored action second.
TavView::SvgRasterizer g_pfSvgRasterizer = nullptr;
}  // namespace


void TavView::SetSvgRasterizer(SvgRasterizer pf) { g_pfSvgRasterizer = pf; }

TavView::TavView(QWidget* pParent) : QWidget(pParent), m_pHandler(new TavEventHandler(this)) {
  setAttribute(Qt::WA_NoSystemBackground);
  m_updateTimer.setSingleShot(true);
  m_updateTimer.setInterval(10);
  connect(&m_updateTimer, &QTimer::timeout, this, &TavView::doUpdateElement);
}

TavView::~TavView() { m_updateTimer.stop(); }

// Null detaches the element: a pending update is dropped, and `updateTrackingAreas` then turns
// tracking off and returns before it reaches the handler.
void TavView::setTavUIElement(CTavUIElementNativeBase* pElement) {
  m_pElement = pElement;
  if (!pElement) m_updateTimer.stop();
  updateTrackingAreas();
}

void TavView::setOwner(ITavUIElement* pOwner) { m_pHandler->setOwner(pOwner); }

void TavView::setBackgroundImage(const QImage& image) {
  // The cache key compares identity, not pixels, so an equal image built separately is still
  // stored. Like the other background setters, and unlike `setBorder`, this requests no repaint.
  if (image.cacheKey() != m_bgImage.cacheKey()) m_bgImage = image;
}

void TavView::setBackgroundImageData(const TAV::CStringT<char>& sSvg, int nWidthOrMode,
                                     int nHeightOrMode) {
  m_sBgImageData = sSvg;
  m_nBgWidthOrMode = nWidthOrMode;
  m_nBgHeightOrMode = nHeightOrMode;
}

void TavView::setBackgroundColor(const QColor& color) {
  if (color != m_bgColor) m_bgColor = color;
}

void TavView::setBackgroundGradient(const QColor& start, const QColor& middle,
                                    const QColor& end, double dAngle) {
  m_bgGradientStart = start;
  m_bgGradientMiddle = middle;
  m_bgGradientEnd = end;
  m_dBgGradientAngle = dAngle;
}

void TavView::setBorder(const QColor& color, double dWidth, double dRadius) {
  m_borderColor = color;
  m_dBorderWidth = dWidth;
  m_dBorderRadius = dRadius;
  update();
}

void TavView::setViewCursor(const QCursor& cursor) {
  m_bHasCursor = true;
  setCursor(cursor);
}

// Restarting the timer pushes the update back: requests at 0, 4 and 9 ms give one update at about
// 19 ms.
void TavView::onLayoutChanged() {
  cancelDelayedUpdateElement();
  m_updateTimer.start();
}

void TavView::onScrollChanged() {
  cancelDelayedUpdateElement();
  // The flag outlives a cancel or a later `onLayoutChanged`, so the next update still resets the
  // cache.
  m_bResetCacheOnUpdateElement = true;
  m_updateTimer.start();
}

void TavView::cancelDelayedUpdateElement() { m_updateTimer.stop(); }

void TavView::doUpdateElement() {
  if (!m_pElement) return;
  if (m_bResetCacheOnUpdateElement) {
    // Cleared before the calls below, so that a scroll change they cause is kept for the next
    // update.
    m_bResetCacheOnUpdateElement = false;
    m_pElement->ResetCache(1);
  }
  m_pElement->Update(false);
}

void TavView::setNeedsDisplayWithSubViews() { setNeedsDisplayWithSubViewsForView(this); }

void TavView::setNeedsDisplayWithSubViewsForView(QWidget* pView) {
  if (!pView) return;
  pView->update();
  for (QObject* pChild : pView->children()) {
    // `children()` also holds objects that are not widgets, such as the event handler, so the type
    // is checked before the cast.
    if (pChild->isWidgetType()) setNeedsDisplayWithSubViewsForView(static_cast<QWidget*>(pChild));
  }
}

void TavView::setForceMouseTracking(bool b) {
  m_bForceMouseTracking = b;
  updateTrackingAreas();
}

bool TavView::wantsMouseTracking() const {
  if (!m_pElement) return false;
  return m_bForceMouseTracking || TavPaneShouldMouseBeTracked(m_pElement);
}

// Works out the hover state from the pointer's present position and reports it with a null event,
// since no real enter or leave took place. A hidden view reports nothing.
void TavView::updateTrackingAreas() {
  setMouseTracking(m_pElement && m_bForceMouseTracking);
  if (!m_pElement || !wantsMouseTracking()) return;
  if (!isVisible()) return;
  const QPoint pt = mapFromGlobal(QCursor::pos());
  // The rectangle alone would also match a pointer over another window that covers this view.
  if (rect().contains(pt) && underMouse()) {
    m_pHandler->mouseEntered(nullptr);
  } else {
    m_pHandler->mouseExited(nullptr);
  }
}

bool TavView::acceptsMouse() const {
  return m_pElement && m_pElement->HasEventHandlers(ITavUIElement::enEvent_Mouse);
}

bool TavView::event(QEvent* pEvent) {
  // Nothing thrown by an element's listener leaves a Qt event handler.
  try {
    // Qt dispatches the specific handlers below from here, so this one block covers them.
    return QWidget::event(pEvent);
  } catch (...) {
    TAV_ASSERT_EX(false, 0, "exception in an event handler", 0);
    return true;
  }
}

void TavView::paintEvent(QPaintEvent* pEvent) {
  QPainter painter(this);
  const QRectF bounds = rect();
  if (m_bgColor.isValid()) painter.fillRect(bounds, m_bgColor);
  if (m_bgGradientStart.isValid() && m_bgGradientEnd.isValid()) {
    // The angle counts from the left edge towards the top (90: bottom to top).
    const double dRad = qDegreesToRadians(m_dBgGradientAngle);
    const QPointF c = bounds.center();
    // Half the view's extent along the angle; the sine is negated because y grows downwards. In a
    // 200 × 100 view, 90 degrees gives dx 0 and dy -50, so the gradient runs from (100, 100) up to
    // (100, 0).
    const double dx = std::cos(dRad) * bounds.width() / 2;
    const double dy = -std::sin(dRad) * bounds.height() / 2;
    QLinearGradient gradient(c - QPointF(dx, dy), c + QPointF(dx, dy));
    gradient.setColorAt(0, m_bgGradientStart);
    if (m_bgGradientMiddle.isValid()) gradient.setColorAt(0.5, m_bgGradientMiddle);
    gradient.setColorAt(1, m_bgGradientEnd);
    painter.fillRect(bounds, gradient);
  }
  if (!m_bgImage.isNull()) painter.drawImage(bounds, m_bgImage);
  if (!m_sBgImageData.IsEmpty() && g_pfSvgRasterizer) {
    const QImage svg = g_pfSvgRasterizer(m_sBgImageData, m_nBgWidthOrMode, m_nBgHeightOrMode,
                                         width(), height());
    if (!svg.isNull()) painter.drawImage(bounds, svg);
  }
  if (m_borderColor.isValid()) {
    // The element draws with the same painter later, so the border's pen and antialiasing must not
    // stay set.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_borderColor, m_dBorderWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles its path. Moving the path in by half the width (1 for a width of 2) keeps
    // the outer half from being clipped.
    const double d = m_dBorderWidth / 2;
    painter.drawRoundedRect(bounds.adjusted(d, d, -d, -d), m_dBorderRadius, m_dBorderRadius);
    painter.restore();
  }
  if (m_pElement) {
    const QRect dirty = pEvent->rect();
    TavRect rc = TavRect::FromDoubles(dirty.x(), dirty.y(), dirty.width(), dirty.height());
    // Set just for the length of `DoDraw`, because the painter is a local of this function.
    m_pPainter = &painter;
    CTavUIElementDrawContext context;
    context.m_pContext = &painter;
    m_pElement->DoDraw(rc, static_cast<void*>(&context));
    m_pPainter = nullptr;
  }
}

void TavView::mousePressEvent(QMouseEvent* pEvent) {
  // A view with a context menu takes the right button even when its element has no mouse listener.
  if (!acceptsMouse() && !(m_bHasContextMenu && pEvent->button() == Qt::RightButton)) {
    pEvent->ignore();
    return;
  }
  if (m_bHasContextMenu && pEvent->button() == Qt::RightButton) {
    m_pHandler->onContextMenu(pEvent);
    pEvent->accept();
    return;
  }
  // The view was hit: it keeps the press (and so gets the release). A press
  // that no listener of the element took goes on to the views this one
  // lies in, each of which reads it in its own coordinates (an unhandled
  // release goes up the same way, by Qt's propagation).
  QPointer<TavView> pSelf(this);
  if (!m_pHandler->mouseDown(pEvent) && pSelf) PassPressToAncestors(pEvent);
  pEvent->accept();
}

void TavView::PassPressToAncestors(QMouseEvent* pEvent) {
  // The walk ends below the top-level window, which gets no copy. The guarded pointer notices an
  // ancestor deleted by its own handler.
  for (QPointer<QWidget> pUp = parentWidget(); pUp && !pUp->isWindow(); pUp = pUp->parentWidget()) {
    QMouseEvent press(pEvent->type(), pUp->mapFromGlobal(pEvent->globalPosition()),
                      pEvent->scenePosition(), pEvent->globalPosition(), pEvent->button(),
                      pEvent->buttons(), pEvent->modifiers());
    // Events start out accepted; with the flag cleared, only a receiver that accepts the press
    // ends the walk.
    press.setAccepted(false);
    QCoreApplication::sendEvent(pUp, &press);
    // A view that took it passes it on itself.
    if (press.isAccepted() || !pUp) return;
  }
}

// Qt sends this in place of the second press, so without the forward every other fast click would
// be lost. The event keeps its double-click type, also in the copies for ancestors.
void TavView::mouseDoubleClickEvent(QMouseEvent* pEvent) { mousePressEvent(pEvent); }

void TavView::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (!m_pElement) {
    pEvent->ignore();
    return;
  }
  if (!m_pHandler->mouseUp(pEvent)) pEvent->ignore();
}

void TavView::mouseMoveEvent(QMouseEvent* pEvent) {
  // With the left button down a move is a drag and needs no hover tracking. A hover move is
  // ignored even after the handler saw it, so that enclosing views get it too.
  if (pEvent->buttons() & Qt::LeftButton) {
    if (!m_pHandler->mouseDragged(pEvent)) pEvent->ignore();
    return;
  }
  if (wantsMouseTracking()) m_pHandler->mouseMoved(pEvent);
  pEvent->ignore();
}

void TavView::enterEvent(QEnterEvent* pEvent) {
  if (wantsMouseTracking()) m_pHandler->mouseEntered(nullptr);
  QWidget::enterEvent(pEvent);
}

void TavView::leaveEvent(QEvent* pEvent) {
  if (wantsMouseTracking()) m_pHandler->mouseExited(nullptr);
  QWidget::leaveEvent(pEvent);
}

void TavView::contextMenuEvent(QContextMenuEvent* pEvent) {
  // The menu key (the right button came as a press).
  if (m_bHasContextMenu && pEvent->reason() == QContextMenuEvent::Keyboard) {
    m_pHandler->onContextMenu(nullptr);
    pEvent->accept();
    return;
  }
  pEvent->ignore();
}

void TavView::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // A new size or position can bring the view under a resting pointer or take it away.
  updateTrackingAreas();
}

void TavView::moveEvent(QMoveEvent* pEvent) {
  QWidget::moveEvent(pEvent);
  updateTrackingAreas();
}

// --- CTavKeyHandlingView

CTavKeyHandlingView::CTavKeyHandlingView(QWidget* pParent) : TavView(pParent) {
  // Focus by Tab and by click; without a focus policy the user could not bring key events here.
  setFocusPolicy(Qt::StrongFocus);
}

void CTavKeyHandlingView::keyPressEvent(QKeyEvent* pEvent) {
  if (!eventHandler()->keyDown(pEvent)) pEvent->ignore();
}

void CTavKeyHandlingView::keyReleaseEvent(QKeyEvent* pEvent) {
  if (!eventHandler()->keyUp(pEvent)) pEvent->ignore();
}

// --- ActionReciever

ActionReciever::ActionReciever(IActionDelegate* pDelegate, QObject* pParent)
    : QObject(pParent), m_pDelegate(pDelegate) {
  TAV_ASSERT_EX(pDelegate != nullptr, 0, "delegate", 1);
}

bool ActionReciever::respondsToClick() const {
  return m_pDelegate && m_pDelegate->respondsToClick();
}

void ActionReciever::onClick(QObject* pSender) {
  if (pSender && pSender->isWidgetType()) {
    auto* pWidget = static_cast<QWidget*>(pSender);
    // A sender that is null or not a widget skips this check.
    if (!pWidget->window()->isVisible() || !pWidget->isVisible()) return;
  }
  if (m_pDelegate && m_pDelegate->OnButtonClick()) return;
  // The target is a guarded pointer, so the action receives null once the target has been
  // destroyed.
  if (m_pfAction) m_pfAction(m_pTarget, pSender);
}

void ActionReciever::splitViewDidResizeSubviews() {
  if (m_pDelegate) m_pDelegate->OnSplitterResized();
}
