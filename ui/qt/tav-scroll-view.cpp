// tav-scroll-view.cpp: the scroll view.
#include "ui/qt/tav-scroll-view.h"

#include <cmath>

#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-view.h"

// Scrolls a document that keeps its own size, pinned to the top left, with both bars off until a
// caller changes their policy. Every value change of either bar, from the wheel or from
// scrollToPoint, ends in reflectScrolledClipView, which tells the owner and, if asked, the
// document's views. The wheel handler decides first whether this area or an enclosing one takes
// the event.
TavScrollView::TavScrollView(QWidget* pParent) : QScrollArea(pParent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { reflectScrolledClipView(); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { reflectScrolledClipView(); });
}

QRect TavScrollView::documentVisibleRect() const {
  return QRect(horizontalScrollBar()->value(), verticalScrollBar()->value(),
               viewport()->width(), viewport()->height());
}

void TavScrollView::scrollToPoint(const QPoint& pt) {
  // Each bar signals by itself, so a move from (0, 0) to (10, 20) reports (10, 0) and then (10,
  // 20). Values outside a bar's range are clamped by the bar.
  horizontalScrollBar()->setValue(pt.x());
  verticalScrollBar()->setValue(pt.y());
}

int TavScrollView::scrollerBreadth() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void TavScrollView::reflectScrolledClipView() {
  const QPointF o(horizontalScrollBar()->value(), verticalScrollBar()->value());
  // The owner hears only of a real change, while the propagation below runs on every call.
  if (o != m_lastScrollOffset) {
    m_lastScrollOffset = o;
    if (m_pOwner) {
      m_pOwner->HandleScrollOffsetChanged(static_cast<int>(std::nearbyint(o.x())),
                                          static_cast<int>(std::nearbyint(o.y())));
    }
  }
  if (m_bPropagate && widget()) {
    // Only direct children of the document are told, not views nested deeper.
    for (QObject* pChild : widget()->children()) {
      if (auto* pView = qobject_cast<TavView*>(pChild)) pView->onScrollChanged();
    }
  }
}

void TavScrollView::wheelEvent(QWheelEvent* pEvent) {
  const QPoint delta = pEvent->angleDelta();
  QScrollBar* pBar = nullptr;
  bool bAny = true;
  // The vertical delta wins when a wheel event carries both.
  if (delta.y() != 0) {
    pBar = verticalScrollBar();
  } else if (delta.x() != 0) {
    pBar = horizontalScrollBar();
  } else {
    bAny = false;
  }
  bool bHandle;
  if (bAny) {
    // Something to scroll in that direction: the bar shows and can move.
    const bool bShown = (pBar == verticalScrollBar() ? verticalScrollBarPolicy()
                                                     : horizontalScrollBarPolicy()) !=
                        Qt::ScrollBarAlwaysOff;
    // The position within the range is not looked at: a bar already at its end still takes the
    // event.
    bHandle = bShown && pBar->maximum() > pBar->minimum();
  } else {
    // An event without movement is kept only if it ends a scroll gesture.
    bHandle = pEvent->phase() == Qt::ScrollEnd;
  }
  if (bHandle) {
    QScrollArea::wheelEvent(pEvent);
    // Set after the base class has run, because that may have left the event ignored.
    pEvent->accept();
  } else {
    pEvent->ignore();
  }
}
