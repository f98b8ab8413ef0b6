// tav-ui-scrollbar.cpp: the scroll state, the scroller's knob and the
// user's page clicks and knob drags.
#include "ui/qt/tav-ui-scrollbar.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <algorithm>

#include "ui/qt/tav-ui-color.h"

// --- The scroll state

void CTavUIScrollBar::StateVars::SetSubset(const Info& info) {
  // Fields absent from info keep their values but are still checked against the new range:
  // position 900 falls to 500 when only the range changes, to 500. A negative position passes here
  // and is clamped in UpdateScrollerControl.
  if (info.HasVar(TypePos)) position = info.vars.position;
  if (info.HasVar(TypeRange)) range = info.vars.range;
  if (info.HasVar(TypePageSize)) pageSize = info.vars.pageSize;
  if (position > range) position = range;
  // The floor of 20 comes before the cap, so a short range wins: a range of 12 gives a page of 12.
  if (pageSize < 20u) pageSize = 20;
  if (pageSize > static_cast<unsigned>(range)) pageSize = static_cast<unsigned>(range);
}

CTavUIScrollBar::CTavUIScrollBar(Orientation orientation)
    : CTavUIElementNativeBase(nullptr), m_bVertical(orientation.bVertical) {}

CTavUIScrollBar::~CTavUIScrollBar() {
  m_scrollSink.RemoveAll();
  // Deleting the scroller also drops its connections and any queued update, whose lambdas hold
  // this.
  delete m_scroller.data();
}

CTavUIScrollBar* CTavUIScrollBar::OnScroll(ScrollListener* pListener) {
  m_scrollSink.AddListener(CRefCountingPtr<ScrollListener>(pListener));
  return this;
}

void CTavUIScrollBar::SetScrollInfo(const Info& info) {
  m_vars.SetSubset(info);
  // ReasonSetInfo moves the knob without calling the listeners.
  UpdateScrollerControl(ReasonSetInfo);
}

int CTavUIScrollBar::GetRegularScrollerWidth() {
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// --- The scroller's knob

double CTavUIScrollBar::ScrollerValue() const {
  // A maximum of 0 means the page fills the range; returning 0 avoids a division by zero.
  if (!m_scroller || m_scroller->maximum() <= 0) return 0;
  return static_cast<double>(m_scroller->value()) / m_scroller->maximum();
}

// Turns the state into fractions of the range, then into knob steps. Position 250, page 100 and
// range 1000 give a page of a tenth of kSteps and a value a quarter of the way along the remaining
// nine tenths. An empty range gives a full page and no travel.
void CTavUIScrollBar::UpdateScrollerControl(EnUpdateScrollerControlReason reason) {
  if (!m_scroller) return;
  double fValue = 0, fProportion = 1.0;
  if (m_vars.range > 0) {
    const double fRange = m_vars.range;
    fValue = std::clamp(static_cast<double>(m_vars.position), 0.0, fRange) / fRange;
    fProportion = std::clamp(static_cast<double>(m_vars.pageSize), 0.0, fRange) / fRange;
  }
  // After the current event; dropped with the scroller.
  QTimer::singleShot(0, m_scroller.data(), [this, fValue, fProportion, reason] {
    const int nPage = static_cast<int>(fProportion * kSteps);
    // Without the flag, the changes below would reach listeners as thumb moves and overwrite the
    // position with a rounded one.
    m_bIgnoreScrollValueChange = true;
    m_scroller->setPageStep(std::max(1, nPage));
    // The range is set before the value, because Qt clamps a value to the range in force.
    m_scroller->setRange(0, kSteps - nPage);
    m_scroller->setValue(static_cast<int>(fValue * (kSteps - nPage) + 0.5));
    m_bIgnoreScrollValueChange = false;
    // Page events wait until the knob has moved, since InvokeOnScroll reads the position back from
    // it.
    if (reason == ReasonNextPage) InvokeOnScroll(ScrollNextPage);
    if (reason == ReasonPrevPage) InvokeOnScroll(ScrollPrevPage);
  });
}

void CTavUIScrollBar::InvokeOnScroll(EnScrollEvents event) {
  if (!m_scroller) return;
  m_vars.position = static_cast<int>(m_vars.range * ScrollerValue());
  m_scrollSink.Invoke(event, m_vars.position);
}

void CTavUIScrollBar::OnScrollerPrevPageAction() {
  // The cast keeps the subtraction signed. Position 10 less a page of 50 gives -40, which puts the
  // knob at 0, and InvokeOnScroll then stores 0.
  m_vars.SetSubset(Info::Pos(m_vars.position - static_cast<int>(m_vars.pageSize)));
  UpdateScrollerControl(ReasonPrevPage);
}

void CTavUIScrollBar::OnScrollerNextPageAction() {
  m_vars.SetSubset(Info::Pos(m_vars.position + static_cast<int>(m_vars.pageSize)));
  UpdateScrollerControl(ReasonNextPage);
}

void CTavUIScrollBar::OnAction(int nAction) {
  // Qt emits this signal after moving the slider position but before changing the value, so a page
  // step can still be undone here. Other actions report through OnValueChanged if the value
  // changes.
  if (nAction != QAbstractSlider::SliderPageStepAdd && nAction != QAbstractSlider::SliderPageStepSub)
    return;
  // The page moves in the owner's units, not the scroller's: undo Qt's
  // own step and let the state decide.
  m_scroller->setSliderPosition(m_scroller->value());
  if (nAction == QAbstractSlider::SliderPageStepAdd)
    OnScrollerNextPageAction();
  else
    OnScrollerPrevPageAction();
}

void CTavUIScrollBar::OnValueChanged() {
  if (!m_bIgnoreScrollValueChange) InvokeOnScroll(ScrollThumbPos);
}

// --- Views and layout

QRect CTavUIScrollBar::CalcScrollerFrameInParent(QWidget* pParent) const {
  const int w = GetScrollerWidth();
  int W = pParent != nullptr ? pParent->width() : 0;
  int H = pParent != nullptr ? pParent->height() : 0;
  if (w > W || w > H) {
    W = 200;
    H = 80;
  }
  return m_bVertical ? QRect(W - w, 0, w, H) : QRect(0, H - w, W, w);
}

bool CTavUIScrollBar::CreateViews(QWidget* pParentView) {
  m_scroller = new TavScroller(CalcScrollerFrameInParent(pParentView), m_bVertical, pParentView);
  m_scroller->setEnabled(true);
  // No travel until scroll info arrives; set before the signals are connected, so nothing is
  // reported.
  m_scroller->setRange(0, 0);
  m_scroller->setPageStep(kSteps);
  QObject::connect(m_scroller.data(), &QAbstractSlider::actionTriggered, m_scroller.data(),
                   [this](int nAction) { OnAction(nAction); });
  QObject::connect(m_scroller.data(), &QAbstractSlider::valueChanged, m_scroller.data(),
                   [this] { OnValueChanged(); });
  // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
  if (pParentView != nullptr && pParentView->isVisible()) m_scroller->show();
  if (TavHaveTwoScrollers(pParentView)) TavFillTheGapBetweenScrollers(pParentView, GetScrollerWidth());
  return true;
}

TavRect CTavUIScrollBar::GetPosition() {
  if (!m_scroller) return CTavUIElementNativeBase::GetPosition();
  const QRect rc = m_scroller->geometry();
  // The right edge is left plus width, because QRect::right() is one less.
  return TavRect(rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height());
}

void CTavUIScrollBar::UpdateLayout(const TavRect& rc, bool) {
  if (!m_scroller) return;
  QRect frame(rc.Left(), rc.Top(), rc.Width(), rc.Height());
  // Without an edge border the bar moves one pixel across its thickness, keeping its size.
  if (!m_bDrawEdgeBorder) frame.translate(m_bVertical ? 1 : 0, m_bVertical ? 0 : 1);
  m_scroller->setGeometry(frame);
  QWidget* pParent = m_scroller->parentWidget();
  if (TavHaveTwoVisibleScrollers(pParent)) TavUpdateSpaceBetweenScrollbars(pParent);
}

void CTavUIScrollBar::SetVisible(bool bVisible) {
  if (m_scroller) {
    m_scroller->setVisible(bVisible);
    QWidget* pParent = m_scroller->parentWidget();
    if (!bVisible && pParent != nullptr && !TavHaveTwoVisibleScrollers(pParent))
      TavHideSpaceBetweenScrollbars(pParent);
  }
  CTavUIElementNativeBase::SetVisible(bVisible);
}

bool CTavUIScrollBar::IsVisible() {
  // isHidden reflects the bar's own state; isVisible would also be false while a parent is not
  // shown.
  if (m_scroller) return !m_scroller->isHidden();
  return CTavUIElementNativeBase::IsVisible();
}
