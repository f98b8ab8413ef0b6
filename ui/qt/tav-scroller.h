// tav-scroller.h: the scroll bar's views: `TavScroller`, a `QScrollBar`
// painting a flat track (the palette colour with a grid line along each
// long edge) under the style's knob; `SpaceBetweenScrollbars`, the square
// that fills the corner where a vertical and a horizontal scroller meet;
// the track colour (`SCROLLBAR_PALETTE`, `TavFillScrollerBackground`); and
// the parent-view helpers that find a view's scrollers and manage the
// corner. Only direct children are searched.
//
// Main (GUI) thread only.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QScrollBar>
#include <QWidget>

#include "portable/core/tav-string.h"

class QPainter;

// The scroll bar's named colours: `background` is the key
// "scrollbar_background_color".
struct SCROLLBAR_PALETTE {
  struct Paint {
    // The text is "scrollbar_" + `sName`; the colour is not kept.
    Paint(const TAV::CStringT<char16_t>& sName, unsigned int nColor);
    operator TAV::CStringT<char16_t>() const { return m_sText; }
    TAV::CStringT<char16_t> m_sText;
  };
  SCROLLBAR_PALETTE() : background(u"background_color", 0xFFFAFAFA) {}
  Paint background;
};
extern const SCROLLBAR_PALETTE scrollbar_palette;

// Fills `rect` with the scroll bar background colour (the base colour
// when the named colour is missing).
void TavFillScrollerBackground(QPainter& painter, const QRectF& rect);

// A line along one edge of a rectangle whose origin is 0 (view bounds).
struct TavGridLine {
  enum Pos { PosMinY = 0, PosMaxY = 1, PosMinX = 2, PosMaxX = 3 };
  TavGridLine(const QRectF& rect, Pos pos);
  // Strokes it in the palette's mid colour.
  void Stroke(QPainter& painter) const;
  QPointF start;
  QPointF end;
};

class TavScroller : public QScrollBar {
  Q_OBJECT

 public:
  TavScroller(const QRect& frame, bool bVertical, QWidget* pParent);
  bool isVertical() const { return orientation() == Qt::Vertical; }
  bool isHorizontal() const { return !isVertical(); }

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
};

class SpaceBetweenScrollbars : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
};

// The corner view among `pView`'s children, or null.
SpaceBetweenScrollbars* TavFindScrollersGap(QWidget* pView);
// A vertical and a horizontal scroller among the children (visible ones).
bool TavHaveTwoScrollers(QWidget* pView);
bool TavHaveTwoVisibleScrollers(QWidget* pView);
// Adds the corner view of `nSize` × `nSize` once.
void TavFillTheGapBetweenScrollers(QWidget* pView, int nSize);
// Moves the corner view to the bottom right and shows it.
void TavUpdateSpaceBetweenScrollbars(QWidget* pView);
void TavHideSpaceBetweenScrollbars(QWidget* pView);
