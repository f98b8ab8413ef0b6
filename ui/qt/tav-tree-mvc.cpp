// tav-tree-mvc.cpp: the native tree element and its widget: views and
// scroll bars, layout, scrolling, drawing, focus and the notifications.
#include "ui/qt/tav-tree-mvc.h"

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "ui/core/tav-ui-style-props.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-events.h"
#include "ui/qt/tav-ui-scrollbar.h"

namespace {

// GetDefaultStyle returns a reference, so the value needs an object that outlives the call.
const CTavUIVariant kTrueDefault(true);

// The bar's state as the element reads it: position, range, page.
int BarPos(QScrollBar* p) { return p->value(); }
// AdjustScrollBar sets the minimum to 0, so the maximum is both the range and the largest
// position.
int BarRange(QScrollBar* p) { return p->maximum(); }
int BarPage(QScrollBar* p) { return p->pageStep(); }

// With the signals blocked, valueChanged does not lead back into OnScrollVert or OnScrollHoriz. A
// position out of range is clamped: 900 on a bar with maximum 750 becomes 750.
void SetBarPos(QScrollBar* p, int nPos) {
  const QSignalBlocker block(p);
  p->setValue(std::clamp(nPos, 0, std::max(p->maximum(), 0)));
}

}  // namespace

// --- TavTreeMVCView

TavTreeMVCView::TavTreeMVCView(QWidget* pParent) : QAbstractScrollArea(pParent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // Qt sends moves without a pressed button only to widgets that track the mouse; hover and the
  // border cursor depend on them. The viewport is a widget of its own and has to be told
  // separately.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  // PaintView fills the background itself.
  viewport()->setAutoFillBackground(false);
  // The policy is also the record of whether a bar is shown: IsBarVisible reads it and
  // SetBarVisible changes it.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(16);
  horizontalScrollBar()->setSingleStep(16);
  // A user's scroll bar action: the bar's position changed (event 2).
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int nValue) {
    // The bar has already moved when this runs. OnScrollVert reads the position from the bar, and
    // puts the bar back if the scroll is refused. The tree is null once it has detached itself.
    if (m_pTree != nullptr) m_pTree->OnScrollVert(2, nValue);
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int nValue) {
    if (m_pTree != nullptr) m_pTree->OnScrollHoriz(2, nValue);
  });
  // Any window becoming the active one (the first time after the view got
  // a size, the top level is loaded and the bars laid out).
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* pWindow) {
    if (pWindow != nullptr && m_pTree != nullptr) m_pTree->OnWindowDidBecomeKey();
  });
}

TavTreeMVCView::~TavTreeMVCView() = default;

bool TavTreeMVCView::viewportEvent(QEvent* pEvent) {
  // Layout requests of the viewport come from the bars' visibility; the
  // element lays itself out.
  return QAbstractScrollArea::viewportEvent(pEvent);
}

// In a scroll area the painter has to be opened on the viewport, not on the view. With no tree
// attached nothing is drawn.
void TavTreeMVCView::paintEvent(QPaintEvent* pEvent) {
  if (m_pTree == nullptr) return;
  QPainter painter(viewport());
  m_pTree->PaintView(painter, pEvent->rect());
}

// Mouse input from all the handlers below passes through here on its way to
// CTavUITreeMVC::HandleMouse. Enter and leave have no mouse event to give, so they pass null and
// the cursor's current position is used.
bool TavTreeMVCView::FireMouse(int nCode, int nButton, bool bDown, QMouseEvent* pEvent,
                               bool bDoubleClick) {
  if (m_pTree == nullptr) return false;
  CTavUIEvent event(ITavUIElement::enEvent_Mouse, false, nCode, nButton, bDown);
  if (pEvent != nullptr) {
    const QPointF p = mapFromGlobal(pEvent->globalPosition());
    // Rounding down keeps a point just outside the view outside: -0.5 becomes -1, where a plain
    // cast would make it 0, the first pixel inside.
    event.m_nX = static_cast<int>(std::floor(p.x()));
    event.m_nY = static_cast<int>(std::floor(p.y()));
  } else {
    const QPoint p = mapFromGlobal(QCursor::pos());
    event.m_nX = p.x();
    event.m_nY = p.y();
  }
  event.m_nControlButtons = GetTavEventControlButtons(pEvent);
  event.m_bDoubleClick = bDoubleClick;
  // A handler may let go of the last other reference to the tree; this one keeps it alive until
  // FireEvent has returned.
  CRefCountingPtr<CTavUITreeMVC> spKeep(m_pTree);
  return m_pTree->FireEvent(&event);
}

namespace {

int TavButton(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return enTavButtonLeft;
    case Qt::MiddleButton: return enTavButtonMiddle;
    case Qt::RightButton: return enTavButtonRight;
    default: return enTavButtonNone;
  }
}

}  // namespace

void TavTreeMVCView::mousePressEvent(QMouseEvent* pEvent) {
  // m_nLastMouseEvent is 1 after a press, 3 during a drag and 2 after a release; mouseMoveEvent
  // uses it to tell drags that began here from others.
  m_nLastMouseEvent = 1;
  m_bReleaseEndsDoubleClick = false;
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (!FireMouse(ITavUIElement::enMouse_Button, TavButton(pEvent->button()), true, pEvent, false)) {
    pEvent->ignore();
  }
}

void TavTreeMVCView::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  // The second press of a double click (the platform's click count 2).
  m_nLastMouseEvent = 1;
  // The release that follows has no click count of its own. This flag marks it as part of the
  // double click, which HandleMouse needs so as not to sort a second time.
  m_bReleaseEndsDoubleClick = true;
  if (!FireMouse(ITavUIElement::enMouse_Button, TavButton(pEvent->button()), true, pEvent, true)) {
    pEvent->ignore();
  }
}

void TavTreeMVCView::mouseReleaseEvent(QMouseEvent* pEvent) {
  m_nLastMouseEvent = 2;
  const bool bDouble = m_bReleaseEndsDoubleClick;
  m_bReleaseEndsDoubleClick = false;
  if (!FireMouse(ITavUIElement::enMouse_Button, TavButton(pEvent->button()), false, pEvent,
                 bDouble)) {
    pEvent->ignore();
  }
  // The release may have ended a resize, and the border may no longer lie under the pointer.
  UpdateCursor(pEvent->position().toPoint());
}

void TavTreeMVCView::mouseMoveEvent(QMouseEvent* pEvent) {
  if (pEvent->buttons() != Qt::NoButton) {
    // Drags only between a press in the view and its release.
    if (m_nLastMouseEvent != 1 && m_nLastMouseEvent != 3) return;
    m_nLastMouseEvent = 3;
    // Drags are reported with the left button whichever button is held. The cursor is not updated
    // on this path, so the split cursor stays on while a column is resized.
    FireMouse(ITavUIElement::enMouse_Dragged, enTavButtonLeft, true, pEvent, false);
    return;
  }
  FireMouse(ITavUIElement::enMouse_Moved, enTavButtonNone, false, pEvent, false);
  UpdateCursor(pEvent->position().toPoint());
}

void TavTreeMVCView::UpdateCursor(const QPoint& pt) {
  if (m_pTree == nullptr) return;
  if (m_pTree->IsOnColumnBorderZone(pt.x(), pt.y())) {
    viewport()->setCursor(Qt::SplitHCursor);
  } else {
    viewport()->unsetCursor();
  }
}

void TavTreeMVCView::wheelEvent(QWheelEvent* pEvent) {
  if (m_pTree == nullptr) return;
  // A wheel notch (120 eighths of a degree) is one line of the system's
  // lines per notch; a trackpad's pixel delta moves as many points.
  double dx = 0;
  double dy = 0;
  // Pixel deltas are preferred when the device gives them. Otherwise, at 3 lines per notch, an
  // angle of 120 gives 3 and a half notch of 60 gives 1.5.
  if (!pEvent->pixelDelta().isNull()) {
    dx = pEvent->pixelDelta().x() / 5.0;
    dy = pEvent->pixelDelta().y() / 5.0;
  } else {
    const double dLines = QApplication::wheelScrollLines();
    dx = pEvent->angleDelta().x() / 120.0 * dLines;
    dy = pEvent->angleDelta().y() / 120.0 * dLines;
  }
  if (dx == 0 && dy == 0) return;
  CRefCountingPtr<CTavUITreeMVC> spKeep(m_pTree);
  m_pTree->OnScrollWheel(dx, dy);
  pEvent->accept();
}

void TavTreeMVCView::keyPressEvent(QKeyEvent* pEvent) {
  if (m_pTree == nullptr) {
    pEvent->ignore();
    return;
  }
  CRefCountingPtr<CTavUITreeMVC> spKeep(m_pTree);
  if (!HandleKeyDown(m_pTree, pEvent)) pEvent->ignore();
}

void TavTreeMVCView::keyReleaseEvent(QKeyEvent* pEvent) {
  if (m_pTree == nullptr || !HandleKeyUp(m_pTree, pEvent)) pEvent->ignore();
}

void TavTreeMVCView::focusInEvent(QFocusEvent* pEvent) {
  QAbstractScrollArea::focusInEvent(pEvent);
  if (m_pTree == nullptr) return;
  m_pTree->SubviewBecomeFirstResponder();
  HandleBecomeFirstResponder(m_pTree);
  // Invalidate repaints after a delay of 100 milliseconds, not within the focus event.
  m_pTree->Invalidate();
}

void TavTreeMVCView::focusOutEvent(QFocusEvent* pEvent) {
  QAbstractScrollArea::focusOutEvent(pEvent);
  if (m_pTree == nullptr) return;
  m_pTree->SubviewResignFirstResponder();
  HandleResignFirstResponder(m_pTree);
  m_pTree->Invalidate();
}

void TavTreeMVCView::enterEvent(QEnterEvent* pEvent) {
  QAbstractScrollArea::enterEvent(pEvent);
  FireMouse(ITavUIElement::enMouse_Entered, enTavButtonNone, false, nullptr, false);
}

void TavTreeMVCView::leaveEvent(QEvent* pEvent) {
  QAbstractScrollArea::leaveEvent(pEvent);
  FireMouse(ITavUIElement::enMouse_Exited, enTavButtonNone, false, nullptr, false);
}

// --- CTavUITreeMVC

int CTavUITreeMVC::ScrollerOffsetProposer::Propose(int nOffset, int nPosition, int nPage) const {
  // Event 0 goes a page back, 1 a page on, 2 takes the bar's own position, and others leave the
  // offset as it is. The result may lie outside the range; DoScroll clamps it.
  switch (nEvent) {
    case 0: return nOffset - nPage;
    case 1: return nOffset + nPage;
    case 2: return nPosition;
    default: return nOffset;
  }
}

bool IsEnterKeyCode(int nKeyCode) { return nKeyCode == 13; }

// The listeners join the two halves of the element: what the view passes to FireEvent arrives in
// HandleMouse and HandleKeyboard.
CTavUITreeMVC::CTavUITreeMVC() : CTavUIElementNativeBase(nullptr) {
  AddEventListener(ITavUIElement::enEvent_Mouse,
                   new CTav1ArgEventHandlerT<CTavUITreeMVC, CTavUIEvent*>(
                       this, &CTavUITreeMVC::HandleMouse));
  AddEventListener(ITavUIElement::enEvent_Keyboard,
                   new CTav1ArgEventHandlerT<CTavUITreeMVC, CTavUIEvent*>(
                       this, &CTavUITreeMVC::HandleKeyboard));
}

CTavUITreeMVC::~CTavUITreeMVC() {
  // The view may outlive the tree. Its handlers test the pointer for null, so events that still
  // arrive do nothing.
  if (TavTreeMVCView* pView = TreeMVCView()) pView->setTree(nullptr);
  // The rows' references go back to the model before the base goes.
  DisconnectModel(m_spModel);
  m_spModel = nullptr;
}

// Gives null when there is no view or it is of another class, so callers have to test the result.
TavTreeMVCView* CTavUITreeMVC::TreeMVCView() const {
  return qobject_cast<TavTreeMVCView*>(m_pBackgroundView.data());
}

QScrollBar* CTavUITreeMVC::VerticalBar() const {
  TavTreeMVCView* pView = TreeMVCView();
  return pView != nullptr ? pView->verticalScrollBar() : nullptr;
}

// A tree whose last column is flexible has no horizontal bar as far as the callers can see; they
// take null to mean no horizontal scrolling.
QScrollBar* CTavUITreeMVC::HorizontalBar() const {
  TavTreeMVCView* pView = TreeMVCView();
  return pView != nullptr && !m_bLastColumnFlexy ? pView->horizontalScrollBar() : nullptr;
}

// Goes by the policy rather than by isVisible, which Qt answers with false while the window itself
// is not shown. A layout done before the first show would otherwise see no bars.
bool CTavUITreeMVC::IsBarVisible(QScrollBar* pBar) const {
  TavTreeMVCView* pView = TreeMVCView();
  if (pBar == nullptr || pView == nullptr) return false;
  if (pBar == pView->verticalScrollBar()) {
    return pView->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
  }
  return pView->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}

namespace {

// The policy is set only when it differs, since setting it makes Qt lay out the scroll area again.
void SetBarVisible(TavTreeMVCView* pView, QScrollBar* pBar, bool bVisible) {
  const Qt::ScrollBarPolicy policy = bVisible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (pBar == pView->verticalScrollBar()) {
    if (pView->verticalScrollBarPolicy() != policy) pView->setVerticalScrollBarPolicy(policy);
  } else if (pView->horizontalScrollBarPolicy() != policy) {
    pView->setHorizontalScrollBarPolicy(policy);
  }
}

}  // namespace

bool CTavUITreeMVC::CreateViews(QWidget* pParentView) {
  // A second call keeps the existing view and just renews the style.
  if (m_pBackgroundView == nullptr) {
    auto* pView = new TavTreeMVCView(pParentView);
    pView->setGeometry(0, 0, 0, 0);
    pView->setTree(this);
    m_pBackgroundView = pView;
    // Qt leaves a child hidden when it is added to a parent that is already on screen, so it has
    // to be shown here.
    if (pParentView != nullptr && pParentView->isVisible()) pView->show();
  }
  RenewStyle();
  return true;
}

bool CTavUITreeMVC::CreateElements(QWidget* pParentView) {
  // The bars are the widget's own; both hidden until content needs them.
  if (TavTreeMVCView* pView = TreeMVCView()) {
    pView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  return CTavUIElementNativeBase::CreateElements(pParentView);
}

void CTavUITreeMVC::UninitializeChildElements(bool bDestroyViews) {
  if (TavTreeMVCView* pView = TreeMVCView()) {
    // The tree is detached before the base class takes the views down, so events sent during the
    // teardown do not reach it.
    if (bDestroyViews) pView->setTree(nullptr);
  }
  CTavUIElementNativeBase::UninitializeChildElements(bDestroyViews);
}

void CTavUITreeMVC::InitializeChildrenStyle(const CTavUIStyleSelector& selector) {
  (void)selector;
  // A property that is not defined leaves the current setting as it is.
  const CTavUIVariant* pBorder = GetStyleProp(EnTavUIStyleId::Border);
  if (pBorder->IsDefined()) SetShowBorder(pBorder->GetBool());
  const CTavUIVariant* pColor = GetStyleProp(43);
  if (pColor->IsDefined()) SetBorderColor(pColor->GetString());
}

const CTavUIVariant& CTavUITreeMVC::GetDefaultStyle(int nId) const {
  // The tree takes the focus and the arrow keys unless a style says otherwise; HandleKeyboard
  // depends on both.
  if (nId == EnTavUIStyleId::Focusable || nId == EnTavUIStyleId::WantArrows) return kTrueDefault;
  return CTavUIElementNativeBase::GetDefaultStyle(nId);
}

// Covers the whole view, including the strips the scroll bars take up. Without a view the
// rectangle is empty, which callers use as a sign that there is nothing to lay out.
TavRect CTavUITreeMVC::GetClRect() {
  QWidget* pView = m_pBackgroundView;
  if (pView == nullptr) return TavRect();
  return TavRect(0, 0, pView->width(), pView->height());
}

// Queues a repaint and does not draw at once; Qt merges several requests into one paint event. An
// empty rectangle is ignored.
void CTavUITreeMVC::DisplayRect(TavRect rc, signed char bErase) {
  (void)bErase;
  TavTreeMVCView* pView = TreeMVCView();
  if (pView == nullptr || rc.IsRectNull()) return;
  pView->viewport()->update(QRect(rc.Left(), rc.Top(), rc.Width(), rc.Height()));
}

void CTavUITreeMVC::Invalidate() {
  TavTreeMVCView* pView = TreeMVCView();
  if (pView == nullptr) return;
  // The timer belongs to the view: a view that went meanwhile takes it along.
  QTimer::singleShot(100, pView, [pView] { pView->viewport()->update(); });
}

bool CTavUITreeMVC::GetExternalColumnSize(int nColumnId, TavSize& size) {
  if (ExternalColumnSize == nullptr) return false;
  return ExternalColumnSize->Invoke(nColumnId, size);
}

void CTavUITreeMVC::TreeFocusChangeNotify(const CTavUITreeMVCIter& item) {
  CTavUIEvent event;
  m_onFocusChanged.Invoke(&event, item);
}

void CTavUITreeMVC::ColumnResizeNotify(int nColumn, int nWidth) {
  if (nColumn < 0 || static_cast<size_t>(nColumn) >= m_columns.GetCount()) return;
  // Listeners get the column's id, since its index changes when columns are reordered.
  m_onColumnResized.Invoke(m_columns[static_cast<size_t>(nColumn)]->GetID(), nWidth);
}

void CTavUITreeMVC::ColumnReorderNotify(int nColumn) {
  TAV::CTavArray<int> ids;
  for (size_t i = 0; i < m_columns.GetCount(); i++) ids.Add(m_columns[i]->GetID());
  // The array is a local, so a listener that needs the ids later has to copy them.
  m_onColumnsReordered.Invoke(nColumn, &ids);
}

int CTavUITreeMVC::GetVScrollPos() {
  QScrollBar* pBar = VerticalBar();
  return pBar != nullptr ? BarPos(pBar) : 0;
}

bool CTavUITreeMVC::SetVScrollPos(const int& nPos) {
  QScrollBar* pBar = VerticalBar();
  if (pBar == nullptr) return true;
  SetBarPos(pBar, nPos);
  // SetBarPos is silent, so the scroll has to be run by hand. Event 2 takes the position from the
  // bar, already clamped, and the before-scroll handlers can still refuse it.
  OnScrollVert(2, 0);
  return true;
}

void CTavUITreeMVC::SetForcedTreeFocus(bool bForced) {
  CTavUITreeMVCBase::SetForcedTreeFocus(bForced);
  if (bForced) SetFocus();
}

// --- Layout and scroll bars

void CTavUITreeMVC::DoUpdateLayout(const TavRect& rc, bool bShown) {
  CTavUIElementNativeBase::DoUpdateLayout(rc, bShown);
  ComputeHeaderSize(false);
  const TavSize size(rc.Width(), rc.Height());
  // Noted before the bars are worked out, so that the last line can tell a bar that has just
  // appeared from one that was there already.
  const bool bVBarWasVisible = IsBarVisible(VerticalBar());
  if (!rc.IsRectNull()) DisplaySetExpand(kNil);
  TavPoint p(0, 0);
  UpdateScrollbars(false, size, p);
  RecomputeFlexyColumns(size.Width());
  // Has to be compared before m_scrollPos and m_lastLayoutSize are overwritten below.
  const bool bChanged = p.Y() != m_scrollPos.Y() || p.X() != m_scrollPos.X() ||
                        m_lastLayoutSize.Width() != rc.Width();
  m_scrollPos = p;
  if (bChanged) {
    if (TavTreeMVCView* pView = TreeMVCView()) pView->viewport()->update();
  }
  // True when the width goes from 0 to 300, say, but not from 300 to 200. Expansions asked for
  // before the tree had a width wait in m_pendingExpansions and are done now, in the order they
  // were queued.
  const bool bFirstSizing = m_lastLayoutSize.width < 1 && size.width >= 1;
  m_lastLayoutSize = size;
  if (bFirstSizing) {
    DisplaySetExpand(kNil);
    while (!m_pendingExpansions.IsEmpty()) {
      const CTavUITreeMVCIter item = m_pendingExpansions.RemoveHead();
      ExpandItem(item);
    }
  }
  if (IsBarVisible(VerticalBar()) && !bVBarWasVisible) m_onVScrollBarShown.Invoke();
}

void CTavUITreeMVC::OnWindowDidBecomeKey() {
  // Without a size nothing is done and the flag stays false, so the next window change tries
  // again. After the first success the work is not repeated.
  if (m_bKeyWindowHandled || GetClRect().IsRectNull()) return;
  DisplaySetExpand(kNil);
  const TavRect rc = GetClRect();
  TavPoint scratch;
  UpdateScrollbars(true, TavSize(rc.Width(), rc.Height()), scratch);
  m_bKeyWindowHandled = true;
}

// Sets up both bars for a view of size s and hands the resulting scroll position back in p; the
// caller decides whether to store it in m_scrollPos. With a size below 1 or no view, p keeps what
// the caller put in.
void CTavUITreeMVC::UpdateScrollbars(bool bReset, const TavSize& s, TavPoint& p) {
  if (s.width < 1 || s.height < 1) return;
  TavTreeMVCView* pView = TreeMVCView();
  if (pView == nullptr) return;
  ComputeHeaderSize(false);
  // The content is the header plus all the rows: a header of 20 and rows of 600 in total need a
  // height of 620.
  TavSize content = m_headerSize;
  content.height += GetDisplaySet()->GetTotalHeight();
  const int w = CTavUIScrollBar::GetRegularScrollerWidth();
  const TavSize bars(w, w);
  TavRect client(0, 0, s.Width(), s.Height());
  // Takes the room for the bars off client, so the ranges below are worked out from what is left.
  ComputeScrollbars(content, bars, client);
  QScrollBar* pV = VerticalBar();
  QScrollBar* pH = HorizontalBar();
  int x = 0;
  int y = 0;
  // A bar that is hidden, or a reset, starts again from 0; otherwise the current position is the
  // one to keep.
  if (!bReset && pH != nullptr && IsBarVisible(pH)) x = m_scrollPos.X();
  if (!bReset && IsBarVisible(pV)) y = m_scrollPos.Y();
  AdjustScrollBar(m_lastLayoutSize.Height() != s.Height(), pV, content.Height(), client.Height(),
                  y);
  AdjustScrollBar(m_lastLayoutSize.Width() != s.Width(), pH, content.Width(), client.Width(), x);
  // Read back because AdjustScrollBar may have scaled or clamped the position.
  if (pV != nullptr && IsBarVisible(pV)) y = BarPos(pV);
  if (pH != nullptr && IsBarVisible(pH)) x = BarPos(pH);
  p = TavPoint(x, y);
}

void CTavUITreeMVC::ComputeScrollbars(const TavSize& content, const TavSize& bars,
                                      TavRect& client) {
  TavTreeMVCView* pView = TreeMVCView();
  if (pView == nullptr) return;
  QScrollBar* pH = HorizontalBar();
  bool bH = false;
  // The horizontal bar is settled first because its height comes off the view and can make the
  // vertical one necessary. With bars of 15, a view of 300 by 200 and content of 400 by 195, the
  // height left is 185 and both bars show.
  if (client.width < content.width && pH != nullptr) {
    client.SetBottom(client.Bottom() - bars.Height());
    bH = true;
  }
  if (pH != nullptr) SetBarVisible(pView, pH, bH);
  bool bV = false;
  if (client.height < content.height) {
    client.SetRight(client.Right() - bars.Width());
    bV = true;
  }
  SetBarVisible(pView, pView->verticalScrollBar(), bV);
}

bool CTavUITreeMVC::AdjustScrollBar(bool bSizeChanged, QScrollBar* pBar, int nContent, int nView,
                                    int& nPosition) {
  if (pBar == nullptr || nContent <= 0 || nView <= 0) return false;
  // d is the part of the content that does not fit, and so the largest scroll position. If
  // everything fits, the bar is hidden and its range emptied.
  const int d = nContent - nView;
  TavTreeMVCView* pView = TreeMVCView();
  if (d <= 0) {
    if (pView != nullptr) SetBarVisible(pView, pBar, false);
    const QSignalBlocker block(pBar);
    pBar->setRange(0, 0);
    return false;
  }
  // For a content of 1000 in a view of 250, d is 750 and the page 187.
  const int nPage = static_cast<int>(static_cast<float>(d) * nView / nContent);
  if (bSizeChanged) {
    // After a change of size the position keeps its share of the range: 250 of 500 becomes 375 of
    // 750. A bar that had no range starts at 0, which also avoids a division by zero.
    nPosition = BarRange(pBar) < 1
                    ? 0
                    : static_cast<int>(static_cast<float>(d) / BarRange(pBar) * BarPos(pBar));
  }
  // Changing the range or the value would otherwise emit valueChanged and start a scroll in the
  // middle of the layout.
  const QSignalBlocker block(pBar);
  if (d != BarRange(pBar) || nPosition != BarPos(pBar)) {
    // The range goes first, since Qt clamps a value to the range in force when it is set.
    pBar->setRange(0, d);
    if (nPage >= 1) pBar->setPageStep(nPage);
    pBar->setValue(std::clamp(nPosition, 0, d));
  } else if (nPage >= 1 && nPage != BarPage(pBar)) {
    pBar->setPageStep(nPage);
  }
  return true;
}

// --- Scrolling

template <class P>
bool CTavUITreeMVC::DoScroll(QScrollBar* pBar, const P& proposer, int& nOffset) {
  if (pBar == nullptr || !IsBarVisible(pBar)) return false;
  CTavUIEvent event;
  // A handler that returns true refuses the scroll; nOffset is then left as it was.
  if (m_onBeforeScroll.Invoke(&event)) {
    SetBarPos(pBar, nOffset);  // a user's bar move that was refused goes back
    return false;
  }
  // With range 750 and page 187, a page on from 700 proposes 887 and ends at 750.
  const int n = std::clamp(proposer.Propose(nOffset, BarPos(pBar), BarPage(pBar)), 0,
                           std::max(BarRange(pBar), 0));
  nOffset = n;
  SetBarPos(pBar, nOffset);
  if (TavTreeMVCView* pView = TreeMVCView()) pView->viewport()->update();
  return true;
}

// The template's body is in this source, so it is instantiated here for both proposers; a use with
// another type needs a line of its own.
template bool CTavUITreeMVC::DoScroll<CTavUITreeMVC::ScrollerOffsetProposer>(
    QScrollBar*, const ScrollerOffsetProposer&, int&);
template bool CTavUITreeMVC::DoScroll<CTavUITreeMVC::WheelOffsetProposer>(
    QScrollBar*, const WheelOffsetProposer&, int&);

bool CTavUITreeMVC::OnScrollVert(int nEvent, int nValue) {
  (void)nValue;
  // m_scrollPos still has the old position while the bar may have the new one. DoScroll needs
  // both, the old one to put the bar back after a refusal.
  int y = m_scrollPos.Y();
  const bool bScrolled = DoScroll(VerticalBar(), ScrollerOffsetProposer{nEvent}, y);
  m_scrollPos.y = y;
  if (bScrolled) UpdateTracking(kNil, -1);
  return bScrolled;
}

bool CTavUITreeMVC::OnScrollHoriz(int nEvent, int nValue) {
  (void)nValue;
  int x = m_scrollPos.X();
  const bool bScrolled = DoScroll(HorizontalBar(), ScrollerOffsetProposer{nEvent}, x);
  m_scrollPos.x = x;
  return bScrolled;
}

bool CTavUITreeMVC::OnScrollWheel(double dx, double dy) {
  // A horizontal part takes the whole event: with dx 0.2 and dy 3 the tree moves sideways and dy
  // is not used.
  if (dx != 0 || dx != dx) {
    int x = m_scrollPos.X();
    const bool b = DoScroll(HorizontalBar(), WheelOffsetProposer{5, dx}, x);
    m_scrollPos.x = x;
    return b;
  }
  if (dy != 0) {
    int y = m_scrollPos.Y();
    const bool b = DoScroll(VerticalBar(), WheelOffsetProposer{5, dy}, y);
    m_scrollPos.y = y;
    if (b) UpdateTracking(kNil, -1);
    return b;
  }
  return false;
}

// --- Drawing

void CTavUITreeMVC::PaintView(QPainter& painter, const QRect& rcDirty) {
  // QRect's right and bottom name the last pixel inside, while TavRect's edges lie one past it: a
  // left of 0 and a width of 100 give a right of 99, hence the added 1.
  TavRect rc(rcDirty.left(), rcDirty.top(), rcDirty.right() + 1, rcDirty.bottom() + 1);
  CTavUIElementDrawContext context;
  context.m_pContext = &painter;
  // The window colour under what the rows leave (right of the columns,
  // below the last row).
  painter.fillRect(rcDirty, QApplication::palette().color(QPalette::Base));
  DoDraw(rc, context);
}

bool CTavUITreeMVC::DoDraw(TavRect& rc, CTavUIElementDrawContext& context) {
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  // A text in the context is read as a background colour, and one that is no valid colour is
  // ignored. PaintView sets none, since it has filled the background already.
  if (pPainter != nullptr && !context.m_sText.IsEmpty()) {
    const QColor color = QColorFromString(context.m_sText);
    if (color.isValid()) {
      pPainter->fillRect(QRect(rc.Left(), rc.Top(), rc.Width(), rc.Height()), color);
    }
  }
  // Kept for comparison after drawing, because drawing can measure rows and so change the total
  // height.
  const int h = GetDisplaySet()->GetTotalHeight();
  // Drawing gets copies, so rc and m_scrollPos stay as they are.
  TavRect dirty = rc;
  TavPoint scroll = m_scrollPos;
  DoDrawPartial(dirty, scroll, context);
  // Drawn last so that it lies over the rows, and around the whole view rather than the part being
  // repainted.
  if (m_bShowBorder) DoDrawBorder(GetClRect(), context);
  if (GetDisplaySet()->GetTotalHeight() != h) {
    // Rows measured while drawing changed the height: lay out again.
    ResetCache(2);
    TavTreeMVCView* pView = TreeMVCView();
    // The bars are set up from the event loop, once this paint is over, because changing them lays
    // out the view being painted. The timer goes with the view, and the tree is asked for again
    // because it may have been detached by then.
    QTimer::singleShot(0, pView, [pView] {
      CTavUITreeMVC* pTree = pView->tree();
      if (pTree == nullptr) return;
      const TavRect r = pTree->GetClRect();
      TavPoint p;
      pTree->UpdateScrollbars(false, TavSize(r.Width(), r.Height()), p);
    });
  }
  return true;
}

// Decides when UpdateCursor shows the split cursor. It uses the header height last computed and
// shifts x into content coordinates, as HandleMouse does, so the cursor changes where a press
// would start a resize.
bool CTavUITreeMVC::IsOnColumnBorderZone(int x, int y) {
  if (GetDelimiterRenderer() == nullptr || !m_bResizeColumns) return false;
  if (y < 0 || y >= m_headerSize.Height()) return false;
  int nColumn = -1;
  bool bOnBorder = false;
  return HeaderHitTest(x + m_scrollPos.X(), nColumn, bOnBorder) && bOnBorder;
}
