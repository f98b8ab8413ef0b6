// tav-ui-tooltip.cpp: the tooltip window.
#include "ui/qt/tav-ui-tooltip.h"

#include <climits>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Wrap width for measuring and base of the window's width: the frame adds 20, giving 400. The
// label gets kWindowWidth - 10 = 390 from x = 10, so it ends at the window's right edge and has 10
// points more than the text was measured with.
constexpr int kMeasureWidth = 380;
constexpr int kWindowWidth = 400;

}  // namespace

TavTooltip* TavTooltip::sharedInstance() {
  static TavTooltip* s_pInstance = new TavTooltip;
  return s_pInstance;
}

TavTooltip::TavTooltip() {
  m_pWindow = new QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
  m_pWindow->setObjectName(QStringLiteral("TavTooltipWindow"));
  // Keeps the keyboard focus where it is when the tooltip comes up, for example in the text field
  // being typed in.
  m_pWindow->setAttribute(Qt::WA_ShowWithoutActivating);
  m_pWindow->resize(450, 22);
  m_pLabel = new QLabel(m_pWindow);
  m_pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_pLabel->setWordWrap(true);
  m_pLabel->setAutoFillBackground(true);
  m_pLabel->setBackgroundRole(QPalette::Button);
  m_pLabel->adjustSize();
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(kDelayMs);
  connect(&m_timer, &QTimer::timeout, this, &TavTooltip::showPending);
}

QSize TavTooltip::textSizeForString(const QString& sText) {
  // Measures with the label's own font, so the heights match what the label draws.
  const QFontMetrics metrics(sharedInstance()->m_pLabel->font());
  int nHeight = 0;
  for (const QString& sPiece : sText.split(QLatin1Char('\n'))) {
    nHeight += metrics.boundingRect(QRect(0, 0, kMeasureWidth, INT_MAX), Qt::TextWordWrap, sPiece)
                   .height();
  }
  return QSize(kMeasureWidth, nHeight);
}

QRect TavTooltip::tooltipFrameForView(QWidget* pView, const QString& sText, QWidget* pWindow) {
  const QRect view(pView->mapToGlobal(QPoint(0, 0)), pView->size());
  const QSize size = textSizeForString(sText);
  const int nWidth = size.width() + 20, nHeight = size.height() + 10;
  QRect frame(view.x() + 2, view.y() + view.height() + 2, nWidth, nHeight);
  QScreen* pScreen = pWindow ? pWindow->screen() : nullptr;
  if (!pScreen) pScreen = QGuiApplication::primaryScreen();
  if (pScreen) {
    const QRect area = pScreen->availableGeometry();
    // Horizontal clamp, left edge first. In an area from 0 to 1920, a view at x = 1700 gives a
    // frame at 1702 ending at 2102, which moves to 1920 - 400 - 2 = 1518.
    if (frame.x() < area.x()) {
      frame.moveLeft(area.x());
    } else if (frame.x() + nWidth > area.x() + area.width()) {
      frame.moveLeft(area.x() + area.width() - nWidth - 2);
    }
  }
  // Moves the shared label even when the caller only wants the frame.
  m_pLabel->setGeometry(10, 5, kWindowWidth - 10, size.height());
  return frame;
}

void TavTooltip::showForView(QWidget* pView, const QString& sText, QWidget* pWindow) {
  // Repeated requests must not restart the timer, or steady mouse moves would put the tooltip off
  // forever. A new text for the same view is ignored too, until hide() clears m_pView.
  if (!pView || pView == m_pView) return;
  m_pView = pView;
  m_sText = sText;
  m_pParentWindow = pWindow;
  m_timer.start();
}

void TavTooltip::showPending() {
  // Hidden or retargeted meanwhile: the view is another one (or none).
  QWidget* pView = m_pView;
  // m_pView is a QPointer, so a view destroyed during the delay reads as null here.
  if (!pView || !valid()) return;
  m_pWindow->setGeometry(tooltipFrameForView(pView, m_sText, m_pParentWindow));
  m_pLabel->setText(m_sText);
  m_pWindow->show();
}

void TavTooltip::hide() {
  m_timer.stop();
  if (m_pWindow) m_pWindow->hide();
  // Without this, the next request for the same view would be dropped as a repeat.
  m_pView = nullptr;
}
