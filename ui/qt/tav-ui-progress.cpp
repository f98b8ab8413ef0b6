// tav-ui-progress.cpp: the progress element.
#include "ui/qt/tav-ui-progress.h"

#include <QVBoxLayout>

#include "ui/core/tav-ui-style-props.h"

// Drives a `QProgressBar` that fills the element's background view. Range, step size, position and
// the marquee request are kept in fields, so the setters can be called before the bar exists. The
// range, step and position setters first leave marquee mode through `StopMarquee`, which puts the
// stored range back on an initialised element. `CreateViews` applies the stored range and marquee
// request and starts the bar at 0.
CTavUIProgressBar::CTavUIProgressBar() : CTavUIElementNativeBase(nullptr) {}

const CTavUIVariant& CTavUIProgressBar::GetDefaultStyle(int nId) const {
  static const CTavUIVariant s_true(true);
  if (nId == EnTavUIStyleId::DefaultColours) return s_true;
  return CTavUIElementNativeBase::GetDefaultStyle(nId);
}

void CTavUIProgressBar::SetBusy(bool bBusy) {
  m_bBusy = bBusy;
  if (!m_indicator) return;
  // A range of 0 to 0 is Qt's busy (animated, indeterminate) bar.
  m_indicator->setRange(0, bBusy ? 0 : m_nRange);
}

CTavUIProgressBar* CTavUIProgressBar::SetRange(int nRange) {
  m_nRange = nRange;
  StopMarquee();
  // A busy bar keeps its maximum of 0, since another maximum would end the animation;
  // `SetBusy(false)` applies the stored range later.
  if (m_indicator && !m_bBusy) m_indicator->setMaximum(nRange);
  return this;
}

CTavUIProgressBar* CTavUIProgressBar::SetStepSize(int nSize) {
  m_nStepSize = nSize;
  StopMarquee();
  return this;
}

CTavUIProgressBar* CTavUIProgressBar::SetStep(int nPos) {
  m_nPos = nPos;
  StopMarquee();
  if (IsInitialized() && m_indicator) m_indicator->setValue(nPos);
  return this;
}

void CTavUIProgressBar::NextStep() {
  m_nPos += 1;
  StopMarquee();
  if (IsInitialized() && m_indicator) m_indicator->setValue(m_indicator->value() + m_nStepSize);
}

CTavUIProgressBar* CTavUIProgressBar::StartMarqueu(int) {
  m_bMarquee = true;
  if (IsInitialized()) SetBusy(true);
  return this;
}

void CTavUIProgressBar::StopMarquee() {
  if (m_bMarquee && IsInitialized()) SetBusy(false);
}

CTavUIProgressBar* CTavUIProgressBar::SetSpinningStyle(int nControlSize) {
  m_style = enStyleSpinning;
  m_nControlSize = nControlSize;
  return this;
}

bool CTavUIProgressBar::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  if (pBackground == nullptr) return false;
  if (!m_indicator) {
    m_indicator = new QProgressBar(pBackground);
    if (m_style == enStyleSpinning) m_indicator->setTextVisible(false);
  }
  // Follows the background view's size.
  auto* pLayout = new QVBoxLayout(pBackground);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->addWidget(m_indicator);
  m_indicator->setMinimum(0);
  m_indicator->setMaximum(m_nRange);
  m_indicator->setValue(0);
  // Must follow the range calls above, which would undo the 0 to 0 range of a busy bar. The call
  // with false matters too: it resets an `m_bBusy` left over from earlier views.
  SetBusy(m_bMarquee);
  m_indicator->show();
  return true;
}
