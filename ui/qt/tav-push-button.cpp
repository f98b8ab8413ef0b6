// tav-push-button.cpp: the painted push button and the radio button widget.
#include "ui/qt/tav-push-button.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "portable/core/tav-base.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-tooltip.h"
#include "ui/qt/tav-view.h"

namespace {

// A widget hidden itself or under a hidden ancestor (inside its window).
bool IsHiddenOrHasHiddenAncestor(const QWidget* pWidget) {
  // The walk starts at the widget itself and ends after its window, so a hidden parent of a
  // separate window does not count. isHidden() reads each widget's own flag, hence the need to
  // climb.
  for (const QWidget* p = pWidget; p; p = p->parentWidget()) {
    if (p->isHidden()) return true;
    if (p->isWindow()) break;
  }
  return false;
}

// The colour `dFraction` of the way from `c` to black.
QColor BlendTowardsBlack(const QColor& c, double dFraction) {
  const QColor rgb = c.toRgb();
  // With a fraction of 0.15 a white channel goes from 1.0 to 0.85 and black stays 0. Alpha is
  // carried over, so a translucent face stays as translucent.
  return QColor::fromRgbF(static_cast<float>(rgb.redF() * (1 - dFraction)),
                          static_cast<float>(rgb.greenF() * (1 - dFraction)),
                          static_cast<float>(rgb.blueF() * (1 - dFraction)),
                          static_cast<float>(rgb.alphaF()));
}

}  // namespace

TavPushButton::TavPushButton(QWidget* pParent) : QPushButton(pParent) {}

CTavUIElementNativeBase* TavPushButton::tavUIElement() const {
  // The cast gives null for a missing parent as well as for one of another class, so only a button
  // placed directly in a TavView has an element.
  auto* pView = qobject_cast<TavView*>(parentWidget());
  return pView ? pView->tavUIElement() : nullptr;
}

bool TavPushButton::isHighlighted() const { return isDown() || (isCheckable() && isChecked()); }

QColor TavPushButton::cellBackgroundColor() const {
  if (isHighlighted()) {
    // The fallback is read from the palette at each call, so a palette change shows at the next
    // paint.
    return m_bgHighlightedColor.isValid() ? m_bgHighlightedColor
                                          : palette().color(QPalette::Midlight);
  }
  return m_bgColor.isValid() ? m_bgColor : QColor(Qt::white);
}

QColor TavPushButton::cellForegroundColor() const {
  if (isHighlighted()) return m_fgHighlightedColor.isValid() ? m_fgHighlightedColor : QColor(Qt::black);
  return m_fgColor.isValid() ? m_fgColor : QColor(Qt::black);
}

QRectF TavPushButton::BezelRect(const QRectF& frame) {
  // A 100 by 30 frame at the origin gives a bezel at (2.5, 3) of 95 by 23, which leaves 4 points
  // below it, enough for the shadow's half-point drop.
  return QRectF(frame.x() + 2.5, frame.y() + 3, frame.width() - 5, frame.height() - 7);
}

void TavPushButton::paintEvent(QPaintEvent* pEvent) {
  (void)pEvent;
  if (IsHiddenOrHasHiddenAncestor(this)) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const QRectF rcBezel = BezelRect(QRectF(rect()));
  // A button at most 5 wide or 7 high has no room for a bezel. The path then stays empty, which is
  // reported below, and the title is still drawn.
  if (rcBezel.width() > 0 && rcBezel.height() > 0) path.addRoundedRect(rcBezel, 4, 4);
  if (path.isEmpty()) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
  } else {
    // The shadow: the outline once more, faint, half a point lower.
    painter.save();
    painter.setPen(QPen(QColor(0, 0, 0, 51), 1.0));
    // Drawn before any brush is set, so the shadow is an outline without a fill; the face drawn
    // later covers its inner part.
    painter.drawPath(path.translated(0, 0.5));
    // A pen of width 0 is cosmetic: one device pixel wide at any scale.
    painter.setPen(QPen(QColor(Qt::lightGray), 0));
    if (isEnabled()) {
      const QColor start = cellBackgroundColor();
      QLinearGradient gradient(rcBezel.topLeft(), rcBezel.bottomLeft());
      gradient.setColorAt(0, start);
      gradient.setColorAt(1, BlendTowardsBlack(start, 0.15));
      painter.setBrush(gradient);
    } else {
      painter.setBrush(palette().color(QPalette::Window));
    }
    painter.drawPath(path);
    painter.restore();
  }
  // The restore above dropped the bezel's pen and brush, so the title needs its own pen here.
  painter.setPen(isEnabled() ? cellForegroundColor()
                             : palette().color(QPalette::Disabled, QPalette::ButtonText));
  painter.setFont(font());
  // The title is centred in the whole widget, not in the bezel. An "&" in the text marks the
  // mnemonic and is not drawn itself.
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

bool TavPushButton::passesMouseToView() const {
  auto* pView = qobject_cast<TavView*>(parentWidget());
  if (!pView) return false;
  // The cast yields null both for a view without an element and for an element that is no
  // IActionDelegate; in either case the view gets nothing.
  auto* pElement = dynamic_cast<IActionDelegate*>(pView->tavUIElement());
  return pElement && !pElement->respondsToClick();
}

void TavPushButton::passMouseToView(QMouseEvent* pEvent) {
  if (!passesMouseToView()) return;
  // The static cast relies on passesMouseToView(), which has just found the parent to be a
  // TavView.
  auto* pView = static_cast<TavView*>(parentWidget());
  // The event's local position is in the button's coordinates, so it is worked out again for the
  // view from the global one.
  QMouseEvent copy(pEvent->type(), pView->mapFromGlobal(pEvent->globalPosition()),
                   pEvent->globalPosition(), pEvent->button(), pEvent->buttons(),
                   pEvent->modifiers());
  // sendEvent delivers before it returns, which is why the copy can live on the stack.
  QCoreApplication::sendEvent(pView, &copy);
}

void TavPushButton::mousePressEvent(QMouseEvent* pEvent) {
  passMouseToView(pEvent);
  QPushButton::mousePressEvent(pEvent);
}

void TavPushButton::mouseReleaseEvent(QMouseEvent* pEvent) {
  passMouseToView(pEvent);
  QPushButton::mouseReleaseEvent(pEvent);
}

// A QRadioButton is auto-exclusive by default and would switch off its siblings under the same
// parent.
TavButton::TavButton(QWidget* pParent) : QRadioButton(pParent) { setAutoExclusive(false); }

void TavButton::setTooltipText(const QString& s) {
  m_sTooltip = s;
  // Without tracking, Qt sends move events only while a mouse button is held. Clearing the text
  // leaves tracking on; the handlers then stop at the empty text.
  if (!s.isEmpty()) setMouseTracking(true);
}

void TavButton::mouseMoveEvent(QMouseEvent* pEvent) {
  QRadioButton::mouseMoveEvent(pEvent);
  TavTooltip* pTooltip = TavTooltip::sharedInstance();
  if (m_sTooltip.isEmpty() || !pTooltip->valid()) return;
  pTooltip->showForView(this, m_sTooltip, window());
}

void TavButton::leaveEvent(QEvent* pEvent) {
  QRadioButton::leaveEvent(pEvent);
  TavTooltip* pTooltip = TavTooltip::sharedInstance();
  if (!m_sTooltip.isEmpty() && pTooltip->valid()) pTooltip->hide();
}
