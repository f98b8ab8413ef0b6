// tav-small-views.cpp: the icon-and-text cell, the hover picture, the
// clickable label and the event pump.
#include "ui/qt/tav-small-views.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>

namespace {

// Sized in pixels, so the glyphs share the unit of the fixed offsets in `drawWithFrame`.
QFont PixelFont(int nPixels) {
  QFont font = QApplication::font();
  font.setPixelSize(nPixels);
  return font;
}

// Draws `s` with its line box's top left at `pt`, whole.
void DrawTextAt(QPainter& painter, const QPointF& pt, const QString& s) {
  painter.drawText(QRectF(pt, QSizeF(100000, 100000)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   s);
}

}  // namespace

void BCIconTextCell::drawWithFrame(QPainter& painter, const QRect& frame, bool bHighlighted,
                                   const QPalette& palette) const {
  // The icon square has the row height `h` as its side. In a frame at 0,0 with a height of 40,
  // text starts at x = 50, two lines sit at y = 3 and y = 23, a lone line at y = 10, and a 16-wide
  // icon spans x 16 to 32.
  const double x = frame.x(), y = frame.y(), h = frame.height();
  painter.save();
  painter.setFont(PixelFont(kPrimaryFontPixels));
  painter.setPen(palette.color(bHighlighted ? QPalette::HighlightedText : QPalette::Text));
  // The test is for null, not empty: an empty but non-null secondary text still gives the two-line
  // layout.
  if (!m_sSecondaryText.isNull()) {
    DrawTextAt(painter, QPointF(x + h + 10, y + 3), m_sPrimaryText);
    painter.setFont(PixelFont(kSecondaryFontPixels));
    painter.setPen(bHighlighted ? palette.color(QPalette::HighlightedText)
                                : palette.color(QPalette::Disabled, QPalette::Text));
    DrawTextAt(painter, QPointF(x + h + 10, y + h / 2 + 3), m_sSecondaryText);
  } else {
    DrawTextAt(painter, QPointF(x + h + 10, y + h / 4), m_sPrimaryText);
  }
  if (!m_iconImage.isNull()) {
    // Size in logical units: a 64-pixel image with a device pixel ratio of 2 takes 32 units here.
    const QSizeF size = m_iconImage.deviceIndependentSize();
    const QPointF pt(x + h / 2 + 4 - size.width() / 2, y + h / 2 - size.height() / 2);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(pt, size), m_iconImage);
  }
  painter.restore();
}

void BCIconTextCell::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                           const QModelIndex&) const {
  // The index is ignored, so every row shows whatever the setters last stored; set the icon and
  // texts again before each row that differs.
  drawWithFrame(*pPainter, option.rect, (option.state & QStyle::State_Selected) != 0,
                option.palette);
}

void GFInitialScreenHoveredPicture::setImage(const QImage& image) {
  m_image = image;
  update();
}

void GFInitialScreenHoveredPicture::setFraction(double fFraction) {
  m_fHoveredFraction = fFraction;
  update();
}

void GFInitialScreenHoveredPicture::paintEvent(QPaintEvent*) {
  // The hover image under the picture's own, each over the whole view.
  QPainter painter(this);
  const QRectF rc(rect());
  if (!m_hoveredImage.isNull()) {
    painter.setOpacity(m_fHoveredFraction);
    painter.drawImage(rc, m_hoveredImage);
  }
  if (!m_image.isNull()) {
    // The hover opacity would otherwise carry over and fade the picture's own image too.
    painter.setOpacity(1.0);
    painter.drawImage(rc, m_image);
  }
}

void GFInitialScreenHoveredPicture::mousePressEvent(QMouseEvent* pEvent) {
  // Accepting keeps the press from going on to the parent widget. The button is held by a
  // `QPointer`, so one that was destroyed reads as null and the press does nothing.
  pEvent->accept();
  if (m_pBuddyButton) m_pBuddyButton->click();
}

void GFInitialScreenClickableLabel::setLabelCursor(const std::optional<QCursor>& cursor) {
  m_cursor = cursor;
  if (m_cursor)
    setCursor(*m_cursor);
  else
    unsetCursor();
}

void GFInitialScreenClickableLabel::mousePressEvent(QMouseEvent* pEvent) {
  pEvent->accept();
  if (m_pBuddyButton) m_pBuddyButton->click();
}

void TavOrganizeEventLoop(double fSeconds) {
  QCoreApplication* pApp = QCoreApplication::instance();
  if (pApp == nullptr || QThread::currentThread() != pApp->thread()) return;
  bool bQuiet = false;
  QTimer quiet;
  quiet.setSingleShot(true);
  // Truncated to whole milliseconds: 0.05 gives 50.
  quiet.setInterval(static_cast<int>(fSeconds * 1000));
  QObject::connect(&quiet, &QTimer::timeout, [&bQuiet] { bQuiet = true; });
  while (!QCoreApplication::closingDown()) {
    bQuiet = false;
    quiet.start();
    // Blocks until something arrives; the timer's own timeout is what ends a silent wait. With a
    // 50 ms interval, events every 20 ms restart the timer each round and keep the loop running.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (bQuiet) return;
  }
}
