// tav-ui-native.cpp: the native element base: life cycle, views, layout,
// focus, closing windows, coordinates and drawing.
#include "ui/qt/tav-ui-native.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include "portable/core/tav-base.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tav-window.h"

// Gives an element its Qt side. Initialize creates a background TavView inside the parent widget,
// renews the inherited style and then fires the Initialized event, while Uninitialize takes down
// children, views and base state in that order. Layout passes place the background view and may
// move the keyboard focus to the element's main view. Element and view point to each other, so
// teardown cuts the view's pointers before the view is deleted or left behind. The remaining code
// closes windows on a click, converts points between view and screen, and keeps sizes in style
// properties.
ITavUIElementNativeInterface* TavNativeInterface(ITavUIElement* pElement) {
  if (!pElement) return nullptr;
  // The void pointer was made from an ITavUIElementNativeInterface pointer, so it must be cast
  // back to exactly that type: with two base classes, its address can differ from the element's
  // own.
  return static_cast<ITavUIElementNativeInterface*>(pElement->GetNativeInterface());
}

namespace {
QWidget* g_pViewsGoNowTop = nullptr;  // the top widget of the live CTavUIViewsGoNowScope
}  // namespace

// The former top is kept for the destructor to put back, so scopes must end in the reverse order
// of their start.
CTavUIViewsGoNowScope::CTavUIViewsGoNowScope(QWidget* pTop) : m_pPrevious(g_pViewsGoNowTop) {
  g_pViewsGoNowTop = pTop;
}

CTavUIViewsGoNowScope::~CTavUIViewsGoNowScope() { g_pViewsGoNowTop = m_pPrevious; }

bool CTavUIViewsGoNowScope::Covers(const QWidget* pView) {
  // The top widget is compared separately because isAncestorOf does not count a widget as its own
  // ancestor.
  return g_pViewsGoNowTop != nullptr && pView != nullptr &&
         (pView == g_pViewsGoNowTop || g_pViewsGoNowTop->isAncestorOf(pView));
}

HWND toHwnd(QWidget* pWindow) {
  // The number is widened to pointer size before it becomes a handle; the result is a number and
  // must not be dereferenced.
  return reinterpret_cast<HWND>(static_cast<intptr_t>(TavWindowNumber(pWindow)));
}

CTavUIElementNativeBase::CTavUIElementNativeBase(ITavUIElement* pParent)
    : CTavUIElementBase(pParent) {}

CTavUIElementNativeBase::~CTavUIElementNativeBase() {
  // Virtual calls now end in this class, so Uninitialize reaches the empty
  // UninitializeChildElements here. A subclass with children has to be uninitialised before its
  // own destructor finishes.
  if (IsInitialized()) {
    TAV_ASSERT_EX(false, 0, "!m_bInitialized", 0);
    m_bDestroying = true;  // the subclass is gone: no GetView from here
    Uninitialize(true);
  }
  // A view left in place (a failed Initialize, Uninitialize(false)) must
  // not reach this element any more.
  if (TavView* pView = GetTavView()) {
    pView->cancelDelayedUpdateElement();
    pView->setTavUIElement(nullptr);
    pView->setOwner(nullptr);
  }
  if (m_pBackgroundView) {
    // Gone with the element; later than now when inside one of its events.
    m_pBackgroundView->hide();
    m_pBackgroundView->deleteLater();
  }
}

TavView* CTavUIElementNativeBase::GetTavView() const {
  // Null both when there is no background view and when that widget is not a TavView, so callers
  // test the result.
  return qobject_cast<TavView*>(m_pBackgroundView.data());
}

// --- Life cycle

bool CTavUIElementNativeBase::Initialize(QWidget* pParentView, bool bEnabled) {
  if (IsInitialized()) return true;
  m_pParentView = pParentView;
  // True here does not mean that views exist: a delayed element that is not visible stays
  // uninitialised, so a later call can still build it.
  if (GetDelayInit() && !GetStyleProp(EnTavUIStyleId::Visible)->GetBool()) return true;
  SetInitializationBegun(true);
  // Only false is passed on; true leaves the element's own enabled state as it is.
  if (!bEnabled) SetEnabled(false);
  // New views start with an empty rectangle, so the next layout pass must run even if the
  // element's position has not changed.
  m_bLayoutStale = true;
  // Views come first because CreateElements renews the style that is applied to them. A failure in
  // either step leaves the element uninitialised with its views in place, which the destructor
  // allows for.
  if (!CreateViews(pParentView)) return false;
  if (!CreateElements(pParentView)) return false;
  if (TavView* pView = GetTavView()) pView->setOwner(this);
  const CTavUIVariant* pCloses = GetStyleProp(EnTavUIStyleId::ClosesWindow);
  if (pCloses->IsDefined()) SetClosesWindow(pCloses->GetInt());
  if (pParentView && !TavDisableRecalcKeyViewLoop(pParentView)) {
    TavScheduleRecalculateKeyViewLoop(pParentView);
  }
  // Set before the event fires, so that its handlers find an initialised element.
  SetInitialized(true);
  FireSimpleEvent(ITavUIElement::enEvent_Initialized, false);
  return true;
}

void CTavUIElementNativeBase::Uninitialize(bool bDestroyViews) {
  // Children go while this element's widgets still exist, because their views usually sit inside
  // them.
  UninitializeChildElements(bDestroyViews);
  if (bDestroyViews) DestroyViews();
  CTavUIElementBase::Uninitialize(bDestroyViews);
}

bool CTavUIElementNativeBase::CreateViews(QWidget* pParentView) {
  auto* pView = new TavView(pParentView);
  pView->setGeometry(0, 0, 0, 0);
  pView->setTavUIElement(this);
  m_pBackgroundView = pView;
  if (HasEventHandlers(ITavUIElement::enEvent_ContextMenu)) pView->setHasContextMenu(true);
  // Qt does not show a child added to a visible parent by itself. Under a hidden parent, the view
  // appears when the parent is shown.
  if (pParentView && pParentView->isVisible()) pView->show();
  return true;
}

bool CTavUIElementNativeBase::CreateElements(QWidget* pParentView) {
  (void)pParentView;
  RenewStyle();
  return true;
}

bool CTavUIElementNativeBase::DestroyViews() {
  // Asked before the background pointer is cleared, since GetView may return that same widget.
  QWidget* pMain = m_bDestroying ? nullptr : GetView();
  if (TavView* pView = GetTavView()) {
    pView->cancelDelayedUpdateElement();
    pView->setTavUIElement(nullptr);
    pView->setOwner(nullptr);
  }
  if (pMain && pMain != m_pBackgroundView) {
    if (auto* pTavView = qobject_cast<TavView*>(pMain)) pTavView->setOwner(nullptr);
  }
  // A deferred application queued on the old view never runs: views made
  // again must get theirs.
  m_bStyleUpdatePending = false;
  if (m_pBackgroundView) {
    QWidget* pView = m_pBackgroundView;
    // Cleared before the deletion, so that code run by the view's destruction finds no background
    // view here.
    m_pBackgroundView = nullptr;
    if (CTavUIViewsGoNowScope::Covers(pView)) {
      // Its window goes before the owner returns: at once is no sooner
      // than its children would go, and leaves nothing queued.
      delete pView;
    } else {
      // Deletion waits for the event loop because this call may come from inside one of the view's
      // own events; hiding takes it off the screen at once.
      pView->hide();
      pView->deleteLater();
    }
  }
  return true;
}

QWidget* CTavUIElementNativeBase::BackgroundView() { return m_pBackgroundView; }

QWidget* CTavUIElementNativeBase::GetViewFromPoint(const TavPoint& pt) {
  (void)pt;
  return GetView();
}

// --- Layout

void CTavUIElementNativeBase::DoUpdateLayout(const TavRect& rc, bool bShown) {
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  SetBackgroundFrame(rc, bVisible);
  // Must follow the frame, because the focus is only taken by a visible view.
  DoBecomeFirstResponder();
}

void CTavUIElementNativeBase::SetBackgroundFrame(TavRect rc, bool bVisible) {
  if (!m_pBackgroundView) return;
  m_pBackgroundView->setGeometry(QRect(rc.Left(), rc.Top(), rc.Width(), rc.Height()));
  m_pBackgroundView->setVisible(bVisible);
  m_pBackgroundView->update();
}

bool CTavUIElementNativeBase::IsPosUptodate(const TavRect& rc, bool bVisible) const {
  // The flag overrules the base's comparison until FinishUpdate clears it at the end of a pass.
  if (m_bLayoutStale) return false;
  return CTavUIElementBase::IsPosUptodate(rc, bVisible);
}

void CTavUIElementNativeBase::FinishUpdate(const TavRect& rc, bool bVisible) {
  m_bLayoutStale = false;
  CTavUIElementBase::FinishUpdate(rc, bVisible);
}

void CTavUIElementNativeBase::OnLayoutChanged() {
  TAV_ASSERT_EX(QThread::currentThread() == qApp->thread(), 0, "[NSThread isMainThread]", 0);
  TAV_ASSERT_EX(GetParentElement() == nullptr, 0, "m_pParentElement==NULL", 0);
  if (!IsInitialized()) return;
  if (TavView* pView = GetTavView()) pView->onLayoutChanged();
}

void CTavUIElementNativeBase::ResetCache(int nFlags) {
  // 0x40 alone only repaints the view and its subviews and keeps the base's caches. With 0x140, or
  // without a TavView, the call goes on to the base.
  if ((nFlags & 0x40) && !(nFlags & 0x100)) {
    if (TavView* pView = GetTavView()) {
      pView->setNeedsDisplayWithSubViews();
      return;
    }
  }
  CTavUIElementBase::ResetCache(nFlags);
}

// --- Focus

ITavUIElement* CTavUIElementNativeBase::UpdateFocusState(bool bFire, bool bToParent,
                                                         bool bForce) {
  // The base settles the focus state first, since the next call asks IsFocused.
  ITavUIElement* pResult = CTavUIElementBase::UpdateFocusState(bFire, bToParent, bForce);
  DoBecomeFirstResponder();
  return pResult;
}

void CTavUIElementNativeBase::DoBecomeFirstResponder() {
  QWidget* pView = GetView();
  if (!pView || !pView->isVisible() || !IsFocused()) return;
  BecomeFirstResponder();
}

void CTavUIElementNativeBase::BecomeFirstResponder() {
  // setFocus can deliver focus events before it returns, and these may lead back here; the flag
  // stops the recursion.
  if (m_bInBecomeFirstResponder) return;
  QWidget* pView = GetView();
  if (!pView) return;
  QWidget* pWindow = pView->window();
  if (!pWindow || !pWindow->isVisible()) return;
  QWidget* pFocus = pWindow->focusWidget();
  // Focus on a widget inside the view is left there. Otherwise each layout pass would pull it from
  // an inner editor to the outer view.
  if (pFocus && (pFocus == pView || pView->isAncestorOf(pFocus))) return;
  m_bInBecomeFirstResponder = true;
  pView->setFocus(Qt::OtherFocusReason);
  m_bInBecomeFirstResponder = false;
}

// --- Windows

void CTavUIElementNativeBase::SetClosesWindow(int nCode) {
  m_nClosesWindow = nCode;
  AddSimpleEventListener(
      ITavUIElement::enEvent_Click,
      new CTavSimpleEventHandlerT<CTavUIElementNativeBase, CTavUIElementNativeBase*>(
          this, &CTavUIElementNativeBase::OnCloseWindow));
}

bool CTavUIElementNativeBase::OnCloseWindow() {
  QWidget* pView = GetView();
  if (!pView) return false;
  QWidget* pWindow = pView->window();
  if (!pWindow) return false;
  // With code -1 an element with id 7 closes with 7; with code 2 it closes with 2.
  const int nCode = m_nClosesWindow == -1 ? GetID() : m_nClosesWindow;
  if (pWindow == CTavModalService::ModalWindow()) {
    CTavModalService::StopModal(nCode);
    pWindow->setVisible(false);
  } else if (CTavModalService::IsSheet(pWindow)) {
    CTavModalService::EndSheet(pWindow, nCode);
    pWindow->hide();
  } else {
    // A close event may refuse close(), so hide() takes the window off the screen in either case.
    // The code is not used for such a window.
    pWindow->close();
    pWindow->hide();
  }
  return true;
}

HWND CTavUIElementNativeBase::GetHWND() {
  return m_pBackgroundView ? toHwnd(m_pBackgroundView->window()) : nullptr;
}

HWND CTavUIElementNativeBase::GetParentHWND() { return GetHWND(); }

// --- Sizes

void CTavUIElementNativeBase::SetSize(const TavSize& size) {
  SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(size.Width()));
  SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(size.Height()));
  SetProperty(EnTavUIStyleId::PreferredWidth, CTavUIVariant(size.Width()));
  SetProperty(EnTavUIStyleId::PreferredHeight, CTavUIVariant(size.Height()));
}

bool CTavUIElementNativeBase::GetSize(TavSize& size) {
  int an[2] = {0, 0};
  const int aIds[2][2] = {{EnTavUIStyleId::MinWidth, EnTavUIStyleId::PreferredWidth},
                          {EnTavUIStyleId::MinHeight, EnTavUIStyleId::PreferredHeight}};
  for (int i = 0; i < 2; i++) {
    const CTavUIVariant* pMin = GetStyleProp(aIds[i][0]);
    const CTavUIVariant* pPref = GetStyleProp(aIds[i][1]);
    // A dimension with either value undefined stays 0 and does not fail. Width 80/80 with no
    // heights gives 80 x 0; width 80/120 returns false and leaves the caller's size untouched.
    if (pMin->IsDefined() && pPref->IsDefined()) {
      if (pMin->GetInt() != pPref->GetInt()) return false;
      an[i] = pMin->GetInt();
    }
  }
  size.SetSize(an[0], an[1]);
  return true;
}

// --- Coordinates

TavRect CTavUIElementNativeBase::GetScreenPosition() {
  QWidget* pView = GetView();
  if (!pView) return TavRect();
  const QPoint pt = pView->mapToGlobal(QPoint(0, 0));
  return TavRect::FromDoubles(pt.x(), pt.y(), pView->width(), pView->height());
}

TavPoint CTavUIElementNativeBase::ToRelative(const TavPoint& ptScreen) {
  const TavRect rc = GetScreenPosition();
  // With the view's top left at screen (300, 200), the screen point (310, 225) becomes (10, 25).
  return TavPoint::FromDoubles(ptScreen.x - rc.x, ptScreen.y - rc.y);
}

TavPoint CTavUIElementNativeBase::ToScreen(const TavPoint& ptView) {
  QWidget* pView = GetView();
  // Without a view there is nothing to map by, so the point comes back unchanged.
  if (!pView) return ptView;
  const QPointF pt = pView->mapToGlobal(QPointF(ptView.x, ptView.y));
  return TavPoint::FromDoubles(pt.x(), pt.y());
}

// --- Drawing

bool CTavUIElementNativeBase::Draw(TavRect& rc, CTavUIElementDrawContext& context) {
  // False tells the caller that nothing was drawn; a pane passes this on in its own result.
  if (!IsVisible() || rc.width <= 0 || rc.height <= 0) return false;
  return DoDraw(rc, context);
}

bool CTavUIElementNativeBase::DoDraw(TavRect& rc, CTavUIElementDrawContext& context) {
  (void)rc;
  (void)context;
  return false;
}

void CTavUIElementNativeBase::DoDraw(TavRect& rc, void* pPainter) {
  (void)rc;
  (void)pPainter;
}

void CTavUIElementNativeBase::SetChecked(bool bChecked) {
  m_bChecked = bChecked;
  if (m_pBackgroundView) {
    const TavRect rc = GetPosition();
    m_pBackgroundView->update(QRect(rc.Left(), rc.Top(), rc.Width(), rc.Height()));
  }
}
