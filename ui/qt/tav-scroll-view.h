// tav-scroll-view.h: `TavScrollView`, the scroll area of every scrollable
// pane.
//
// It scrolls by a wheel event only when it can move in the wheel's
// direction and otherwise ignores the event, so that it reaches the
// enclosing scroll area; it tells its owner element of every new offset
// (whole points, halves to even) and, when asked, tells the `TavView`
// children of its document that they were scrolled.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QPoint>
#include <QScrollArea>

class CTavUIElementNativeBase;

class TavScrollView : public QScrollArea {
  Q_OBJECT

 public:
  explicit TavScrollView(QWidget* pParent = nullptr);

  // Not owned; the owner clears it before it goes.
  void setOwnerElement(CTavUIElementNativeBase* pOwner) { m_pOwner = pOwner; }
  CTavUIElementNativeBase* ownerElement() const { return m_pOwner; }
  bool needPropagateOnScrollChanged() const { return m_bPropagate; }
  void setNeedPropagateOnScrollChanged(bool b) { m_bPropagate = b; }
  // The document's visible rectangle (origin: the scroll offset).
  QRect documentVisibleRect() const;
  // Scrolls the document so that the point is the visible origin.
  void scrollToPoint(const QPoint& pt);
  // Reports a changed offset to the owner; propagates when asked.
  void reflectScrolledClipView();
  // The breadth of a scroll bar.
  int scrollerBreadth() const;

 protected:
  void wheelEvent(QWheelEvent* pEvent) override;

 private:
  CTavUIElementNativeBase* m_pOwner = nullptr;  // not owned
  bool m_bPropagate = false;
  QPointF m_lastScrollOffset;
};
