// tav-ui-splitter.cpp: the splitter and its line.
#include "ui/qt/tav-ui-splitter.h"

#include <QMouseEvent>
#include <QPainter>

TavSplitter::TavSplitter(QWidget* pParent) : QWidget(pParent) { setVertical(true); }

void TavSplitter::setVertical(bool b) {
  m_bVertical = b;
  // A vertical line parts columns and is dragged sideways, hence the horizontal resize cursor.
  setCursor(b ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void TavSplitter::paintEvent(QPaintEvent* pEvent) {
  QPainter painter(this);
  // A colour that was never set is invalid, and the palette's dark colour stands in for it.
  const QColor color = m_lineColor.isValid() ? m_lineColor : palette().color(QPalette::Dark);
  QRectF band = rect();
  if (m_bVertical) {
    // Centres the line across the widget: a width of 20 and a line of 10 give d = 5, so the band
    // runs from 5 to 15. In a widget narrower than the line d is negative and the band reaches
    // past the edges; the intersection below cuts it back.
    const double d = (band.width() - m_dLineWidth) * 0.5;
    band.adjust(d, 0, -d, 0);
  } else {
    const double d = (band.height() - m_dLineWidth) * 0.5;
    band.adjust(0, d, 0, -d);
  }
  painter.fillRect(band.intersected(QRectF(pEvent->rect())), color);
}

void TavSplitter::mousePressEvent(QMouseEvent* pEvent) {
  pEvent->accept();  // the grab keeps the drag here
  // The master decides whether the press becomes a drag: OnLButtonDown switches tracking on when a
  // listener claims it. Without a master the press is swallowed.
  if (pEvent->button() != Qt::LeftButton || !m_pMaster) return;
  const QPointF g = pEvent->globalPosition();
  m_pMaster->OnLButtonDown(TavPoint::FromDoubles(g.x(), g.y()));
}

void TavSplitter::mouseMoveEvent(QMouseEvent* pEvent) {
  if (m_bTracking && (pEvent->buttons() & Qt::LeftButton)) {
    emit dragMoved(pEvent->globalPosition().toPoint());
  }
}

void TavSplitter::mouseReleaseEvent(QMouseEvent* pEvent) {
  (void)pEvent;
  if (!m_bTracking) return;
  // Cleared before the signal, so the drag is already over for whoever handles dragEnded, and a
  // further release reports nothing.
  m_bTracking = false;
  emit dragEnded();
}

CTavUISplitter::CTavUISplitter(bool bVertical)
    : CTavUIElementNativeBase(nullptr), m_bVertical(bVertical) {}

// The line is a child of the background view and may outlive this element. Its master pointer and
// the lambdas that capture this are therefore cut off first.
CTavUISplitter::~CTavUISplitter() {
  if (m_view) {
    m_view->setMaster(nullptr);
    m_view->disconnect();
  }
  m_splitterSink.RemoveAll();
}

CTavUISplitter* CTavUISplitter::SplitterNotify(ITavUISplitterListener* pListener) {
  // The sink holds counted pointers, so the raw listener is wrapped before it is added.
  CRefCountingPtr<ITavUISplitterListener> sp(pListener);
  m_splitterSink.AddListener(sp);
  return this;
}

bool CTavUISplitter::Notify(CTavUITableLayout::EnSplitterNotifyCode code, int* pOffset) {
  // Every listener in order; true when one of them answered true.
  return m_splitterSink.Invoke(static_cast<ITavUIElement*>(this), code, pOffset);
}

void CTavUISplitter::SetLineWidth(double d) {
  // Kept here as well, so that a width set before the views exist reaches the line in CreateViews.
  m_lineWidth = d;
  if (m_view) m_view->setLineWidth(d);
}

void CTavUISplitter::SetForegroundColor(const QColor* pColor) {
  CTavUIElementNativeBase::SetForegroundColor(pColor);
  if (m_view && pColor) m_view->setLineColor(*pColor);
}

bool CTavUISplitter::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  // The line is made and connected once; a later call takes the same one over, so its signals are
  // not connected twice.
  if (!m_view) {
    auto* pView = new TavSplitter(BackgroundView());
    pView->setVertical(m_bVertical);
    pView->setMaster(this);
    pView->setLineWidth(m_lineWidth);
    QObject::connect(pView, &TavSplitter::dragMoved, pView,
                     [this](QPoint pt) { OnDragMoved(pt); });
    QObject::connect(pView, &TavSplitter::dragEnded, pView, [this] { OnDragEnded(); });
    pView->show();
    m_view = pView;
  } else {
    m_view->setParent(BackgroundView());  // views made again
    // Qt hides a widget when its parent is changed, so it has to be shown again.
    m_view->show();
  }
  return true;
}

void CTavUISplitter::DoUpdateLayout(const TavRect& rc, bool bShown) {
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  if (m_view) {
    // The line fills the background view and starts at its origin; the position in rc goes to the
    // background frame below.
    m_view->setGeometry(0, 0, rc.Width(), rc.Height());
    m_view->setHidden(!bVisible);
    m_view->update();
  }
  SetBackgroundFrame(rc, bVisible);
}

CTavUIEvent CTavUISplitter::FireMouse(int nMouseCode, bool bDown, bool bCapture, int nX,
                                      int nY) {
  CTavUIEvent event(ITavUIElement::enEvent_Mouse, false, nMouseCode, 1, bDown);
  // The flag goes in as bCapture and comes back as the listeners left it, which is how
  // OnLButtonDown learns of a claim.
  event.m_bHandlerFlag = bCapture;
  event.m_nX = nX;
  event.m_nY = nY;
  FireEvent(&event);
  return event;
}

void CTavUISplitter::OnLButtonDown(TavPoint pt) {
  (void)pt;
  if (!m_view || !m_view->isEnabledForTracking()) return;
  // Listeners may drop the last outside reference to this element; the hold keeps it alive to the
  // end of the method.
  CRefCountingPtr<ITavUIElement> spHold(this);
  Notify(CTavUITableLayout::enSplitterStart, nullptr);
  // Sent with the capture flag off, so a set flag afterwards can only come from a listener. The
  // view is tested again because a listener may have destroyed it.
  const CTavUIEvent event = FireMouse(ITavUIElement::enMouse_Button, true, false, 0, 0);
  if (!event.m_bHandlerFlag || !m_view) return;
  m_view->setTracking(true);
}

void CTavUISplitter::OnDragMoved(const QPoint& ptGlobal) {
  if (!m_view) return;
  CRefCountingPtr<ITavUIElement> spHold(this);
  const QRect frame = m_view->geometry();
  const QPointF centre = m_view->parentWidget()->mapToGlobal(
      QPointF(frame.x() + frame.width() / 2.0, frame.y() + frame.height() / 2.0));
  int nOffset = static_cast<int>(m_bVertical ? ptGlobal.x() - centre.x()
                                             : ptGlobal.y() - centre.y());
  // Listeners may rewrite nOffset, and the event below carries the rewritten value. When none
  // answers true, the move is dropped.
  if (!Notify(CTavUITableLayout::enSplitterMove, &nOffset)) return;
  FireMouse(ITavUIElement::enMouse_Moved, true, true, m_bVertical ? nOffset : 0,
            m_bVertical ? 0 : nOffset);
}

void CTavUISplitter::OnDragEnded() {
  CRefCountingPtr<ITavUIElement> spHold(this);
  // The reverse of the start: the release event goes out first, then the end notification.
  FireMouse(ITavUIElement::enMouse_Button, false, false, 0, 0);
  Notify(CTavUITableLayout::enSplitterEnd, nullptr);
}
