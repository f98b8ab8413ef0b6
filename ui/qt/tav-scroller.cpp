// tav-scroller.cpp: the flat-track scroller, the corner view and the
// parent-view helpers.
#include "ui/qt/tav-scroller.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "ui/qt/tav-ui-color.h"

// Paints flat scroll bars and the corner square between them, and finds, places and hides that
// square for a parent view. The bars and the corner share the background fill and the edge lines,
// so they look like one surface. The helpers keep no pointers: they search the view's direct
// children each time, so the corner must first be made by TavFillTheGapBetweenScrollers before the
// update and hide calls have any effect.
const SCROLLBAR_PALETTE scrollbar_palette;

SCROLLBAR_PALETTE::Paint::Paint(const TAV::CStringT<char16_t>& sName, unsigned int)
    : m_sText(u"scrollbar_") {
  // The prefix is joined on here, so a name "x" becomes "scrollbar_x"; the second argument is not
  // used.
  m_sText += sName;
}

void TavFillScrollerBackground(QPainter& painter, const QRectF& rect) {
  QColor color = QColorFromString(TAV::CStringT<char16_t>(scrollbar_palette.background));
  // A palette entry that does not parse as a colour falls back to the application's base colour.
  if (!color.isValid()) color = QApplication::palette().color(QPalette::Base);
  painter.fillRect(rect, color);
}

TavGridLine::TavGridLine(const QRectF& rc, Pos pos) {
  // The far edges are x plus width and y plus height: 14 for a track 14 wide at the origin, one
  // past its last pixel.
  const double minX = rc.x(), maxX = rc.x() + rc.width(), minY = rc.y(), maxY = rc.y() + rc.height();
  switch (pos) {
    // Lines run from 0, not from the rectangle's own corner; the callers here pass widget bounds,
    // which start at the origin.
    case PosMinY: start = {0, minY}; end = {maxX, minY}; break;
    case PosMaxY: start = {0, maxY}; end = {maxX, maxY}; break;
    case PosMinX: start = {minX, 0}; end = {minX, maxY}; break;
    case PosMaxX: start = {maxX, 0}; end = {maxX, maxY}; break;
  }
}

void TavGridLine::Stroke(QPainter& painter) const {
  painter.save();
  painter.setPen(QPen(QApplication::palette().color(QPalette::Mid), 1));
  // Half a pixel in, so that the one-pixel line lies on the edge pixels.
  const QPointF d(start.x() == end.x() ? (start.x() > 0 ? -0.5 : 0.5) : 0,
                  start.y() == end.y() ? (start.y() > 0 ? -0.5 : 0.5) : 0);
  // On a track 14 wide the right line moves from 14 to 13.5, the middle of the last pixel, and the
  // left one from 0 to 0.5.
  painter.drawLine(start + d, end + d);
  painter.restore();
}

TavScroller::TavScroller(const QRect& frame, bool bVertical, QWidget* pParent)
    : QScrollBar(bVertical ? Qt::Vertical : Qt::Horizontal, pParent) {
  setGeometry(frame);
}

void TavScroller::paintEvent(QPaintEvent*) {
  // The flat track with its two edge lines, then the knob alone.
  QPainter painter(this);
  const QRectF bounds(rect());
  TavFillScrollerBackground(painter, bounds);
  if (isVertical()) {
    TavGridLine(bounds, TavGridLine::PosMinX).Stroke(painter);
    TavGridLine(bounds, TavGridLine::PosMaxX).Stroke(painter);
  } else {
    TavGridLine(bounds, TavGridLine::PosMinY).Stroke(painter);
    TavGridLine(bounds, TavGridLine::PosMaxY).Stroke(painter);
  }
  QStyleOptionSlider option;
  // Copies the bar's range, value and orientation into the option; the style needs them to work
  // out where the knob lies.
  initStyleOption(&option);
  const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  // The knob is narrowed by 3 on each side across the track and by 1 at each end along it.
  const QRect inset = isVertical() ? knob.adjusted(3, 1, -3, -1) : knob.adjusted(1, 3, -1, -3);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Mid));
  // Half the shorter side makes the ends semicircles: a knob 14 wide is inset to 8 and gets a
  // radius of 4.
  const double r = std::min(inset.width(), inset.height()) / 2.0;
  painter.drawRoundedRect(QRectF(inset), r, r);
}

void SpaceBetweenScrollbars::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF bounds(rect());
  TavFillScrollerBackground(painter, bounds);
  // Only the two outer edges are drawn, so the corner stays open towards both bars.
  TavGridLine(bounds, TavGridLine::PosMaxY).Stroke(painter);
  TavGridLine(bounds, TavGridLine::PosMaxX).Stroke(painter);
}

namespace {
template <class T, class F>
T* FindChild(QWidget* pView, F&& accept) {
  if (pView == nullptr) return nullptr;
  for (QObject* pChild : pView->children())
    if (auto* p = qobject_cast<T*>(pChild); p != nullptr && accept(p)) return p;
  return nullptr;
}
}  // namespace

SpaceBetweenScrollbars* TavFindScrollersGap(QWidget* pView) {
  return FindChild<SpaceBetweenScrollbars>(pView, [](SpaceBetweenScrollbars*) { return true; });
}

bool TavHaveTwoScrollers(QWidget* pView) {
  return FindChild<TavScroller>(pView, [](TavScroller* p) { return p->isVertical(); }) &&
         FindChild<TavScroller>(pView, [](TavScroller* p) { return p->isHorizontal(); });
}

bool TavHaveTwoVisibleScrollers(QWidget* pView) {
  // isHidden() is the bar's own flag, so bars count as visible even while their window is not yet
  // shown.
  return FindChild<TavScroller>(pView, [](TavScroller* p) { return p->isVertical() && !p->isHidden(); }) &&
         FindChild<TavScroller>(pView, [](TavScroller* p) { return p->isHorizontal() && !p->isHidden(); });
}

void TavFillTheGapBetweenScrollers(QWidget* pView, int nSize) {
  // A view gets at most one corner; a later call with another size leaves the existing one as it
  // is.
  if (pView == nullptr || TavFindScrollersGap(pView) != nullptr) return;
  auto* pGap = new SpaceBetweenScrollbars(pView);
  pGap->setGeometry(0, 0, nSize, nSize);
  // Qt does not show a child added to a parent that is already visible; otherwise the child
  // appears together with the parent.
  if (pView->isVisible()) pGap->show();
}

void TavUpdateSpaceBetweenScrollbars(QWidget* pView) {
  SpaceBetweenScrollbars* pGap = TavFindScrollersGap(pView);
  if (pGap == nullptr) return;
  const QRect b = pView->rect();
  // In a view of 300 by 200 a corner of 14 goes to (286, 186).
  pGap->move(b.x() + b.width() - pGap->width(), b.y() + b.height() - pGap->height());
  pGap->show();
  // Raised above its siblings, so that the document or a bar does not cover it.
  pGap->raise();
}

void TavHideSpaceBetweenScrollbars(QWidget* pView) {
  // The corner is only hidden, not deleted, so the next update can show it again.
  if (SpaceBetweenScrollbars* pGap = TavFindScrollersGap(pView)) pGap->hide();
}
