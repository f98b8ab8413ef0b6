// tav-ui-dialog-base.cpp: the dialog base and its content view (the timers
// are in tav-ui-dialog-timers.cpp).
#include "ui/qt/tav-ui-dialog-base.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-table-pane.h"

// ------------------------------------------------------------ content view

TavUITtablesView::TavUITtablesView(QWidget* pParent) : QWidget(pParent) {
  m_layoutTimer.setSingleShot(true);
  m_layoutTimer.setInterval(10);
  // The timer drives the delayed pass; resizeEvent calls the same method directly.
  connect(&m_layoutTimer, &QTimer::timeout, this, &TavUITtablesView::updateLayout);
  // Any window that becomes the active one (the first only counts).
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* pWindow) {
    if (pWindow) onWindowDidBecomeKey();
  });
}

TavUITtablesView::~TavUITtablesView() {
  m_layoutTimer.stop();
  // This runs in the destructor's body because the style sheet member and the child widgets still
  // exist here; they are destroyed only after it.
  releaseElement();
}

CTavUITablePane* TavUITtablesView::element() {
  // The pane is made on demand, so callers need no null check; currentElement is the way to look
  // without creating one.
  if (!m_pElement) attachElement(new CTavUITablePane(nullptr), true);
  return m_pElement;
}

void TavUITtablesView::attachElement(CTavUITablePane* pElement, bool bOwn) {
  // The flag matters only in releaseElement, where it decides whether the reference held here is
  // dropped or left with the element.
  m_bOwn = bOwn;
  m_pElement = pElement;
  // Clearing this makes the next updateLayout style the new root and build its widgets.
  m_bInitialized = false;
}

void TavUITtablesView::releaseElement() {
  // A root that someone else still holds (a markup document, a caller that
  // replaced the content) is uninitialised while this view's style sheet,
  // which its elements read when their focus is reset, and their views in
  // this view still live.
  if (m_pElement && m_pElement->IsInitialized()) m_pElement->Uninitialize(true);
  if (m_bOwn) {
    m_pElement.Release();
  } else if (m_pElement) {
    // The reference taken at attach stays with the element.
    m_pElement.Detach();
  }
  m_bInitialized = false;
}

void TavUITtablesView::initializeElements() {
  TAV_ASSERT_EX(!m_bInitialized, 0, "!m_bInitialized", 1);
  CTavUITablePane* pRoot = element();
  pRoot->InitializeStyle(&m_style_sheet, nullptr, nullptr);
  auto* pNative = static_cast<ITavUIElementNativeInterface*>(pRoot->GetNativeInterface());
  TAV_ASSERT_EX(pNative != nullptr, 0, "pNative!=NULL", 1);
  if (pNative) pNative->Initialize(this, true);
  m_bInitialized = true;
}

void TavUITtablesView::uninitializeElements(bool bDestroyViews) {
  // A pass still pending would find the tree uninitialised and build it again through
  // updateLayout, so the timer stops first.
  m_layoutTimer.stop();
  if (m_pElement) m_pElement->Uninitialize(bDestroyViews);
  m_bInitialized = false;
}

void TavUITtablesView::updateLayout() {
  // The first pass builds the tree, whether a resize or the timer brings it.
  if (!m_bInitialized) initializeElements();
  m_nLayouts++;
  element()->UpdateLayout(TavRect::FromDoubles(0, 0, width(), height()), true);
}

// Starting a running QTimer restarts its interval: requests at 0, 4 and 8 ms give one pass at
// about 18 ms.
void TavUITtablesView::onLayoutChanged() { m_layoutTimer.start(); }

void TavUITtablesView::onWindowDidBecomeKey() {
  // The flag is set only once a delegate has been told, so activations before setModalDelegate do
  // not use up the single call.
  if (m_bOnInitCalled || !m_pDelegate) return;
  m_pDelegate->OnFirstWindowBecameKey();
  m_bOnInitCalled = true;
}

void TavUITtablesView::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  // Laying out directly keeps the elements in step with the new size within the same event. A
  // pending timer is left running and adds one more pass.
  updateLayout();
  update();
}

// --------------------------------------------------------------- the base

CTavUIDialogBase::CTavUIDialogBase(const char16_t* pszTitle, unsigned, unsigned)
    : m_strTitle(pszTitle), m_contentView(new TavUITtablesView) {}

CTavUIDialogBase::~CTavUIDialogBase() {
  StopCustomTimers(true);
  // The view may already have been deleted along with its parent window; the QPointer then reads
  // null and the delete does nothing.
  delete m_contentView.data();
}

void CTavUIDialogBase::SetMinSize(const TavSize& size) {
  CTavUITablePane* pRoot = element();
  pRoot->SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(size.Width()));
  pRoot->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(size.Height()));
  pRoot->ResetCache(0);
}

void CTavUIDialogBase::NoStandardButton(TavWindowButton button) {
  for (CStandardButton& b : m_standardButtons) {
    if (b.button == button) {
      // Each button has one entry in the table, so the search ends at the first match.
      b.bShown = false;
      return;
    }
  }
}

void CTavUIDialogBase::NoStandardButtons() {
  for (CStandardButton& b : m_standardButtons) b.bShown = false;
}

bool CTavUIDialogBase::IsStandardButtonShown(TavWindowButton button) const {
  for (const CStandardButton& b : m_standardButtons) {
    if (b.button == button) return b.bShown;
  }
  return false;
}

int CTavUIDialogBase::GetStyleMask() {
  // A default dialog gives 1 + 2 + 4 + 8 = 15. Without resizing and without a title it gives 7 |
  // 0x8000 = 0x8007. Hidden standard buttons do not change the mask.
  int nMask = kTavStyleMaskTitled | kTavStyleMaskClosable | kTavStyleMaskMiniaturizable;
  if (m_bResize) nMask |= kTavStyleMaskResizable;
  if (m_bNoTitle) nMask |= kTavStyleMaskFullSizeContentView;
  // This assigns instead of adding, so it discards the title, button, resize and full-size bits.
  // The panel bit comes after it and therefore survives: a borderless nonactivating panel gives
  // 0x80.
  if (m_bNoBorder) nMask = kTavStyleMaskBorderless;
  if (m_bNonactivatingPanel) nMask |= kTavStyleMaskNonactivatingPanel;
  return nMask;
}

void CTavUIDialogBase::AttachElement(CTavUITablePane* pElement, bool bOwn) {
  m_contentView->attachElement(pElement, bOwn);
}

void CTavUIDialogBase::ReleaseElement() { m_contentView->releaseElement(); }

void CTavUIDialogBase::SetContentTable(CTavUITablePane* pContent) {
  TAV_ASSERT_EX(pContent != nullptr, 0, "pContent!=NULL", 0);
  // Without this return, setting the current root again would uninitialise it and needlessly
  // rebuild the view.
  if (pContent == element()) return;
  // Keep the new pane alive while the old view lets its root go.
  CRefCountingPtr<CTavUITablePane> spKeep(pContent);
  ReleaseElement();
  // The parent is read before the old view is deleted, so that the new view lands in the same
  // window.
  QWidget* pWindow = m_contentView->parentWidget();
  delete m_contentView.data();
  m_contentView = new TavUITtablesView(pWindow);
  AttachElement(pContent, true);
}

void CTavUIDialogBase::RemoveContent() { SetContentTable(new CTavUITablePane(nullptr)); }

void CTavUIDialogBase::SetModalDelegate(ITavUIDialogDelegate* pDelegate) {
  m_contentView->setModalDelegate(pDelegate);
}

CTavUIStyleSheet* CTavUIDialogBase::StyleSheet() {
  return m_contentView ? &m_contentView->m_style_sheet : nullptr;
}

const CTavUIStyleSheet* CTavUIDialogBase::GetStyleSheet() const {
  TAV_ASSERT_EX(m_contentView != nullptr, 0, "m_contentView", 1);
  return m_contentView ? &m_contentView->m_style_sheet : nullptr;
}

void CTavUIDialogBase::SetStyleSheet(const CTavUIStyleSheetBase& sheet) {
  TAV_ASSERT_EX(m_contentView != nullptr, 0, "m_contentView", 1);
  if (!m_contentView) return;
  m_contentView->m_style_sheet.Copy(sheet);
  // currentElement is used so that setting a sheet does not create a root. A tree not yet
  // initialised needs nothing more, as initializeElements reads this same sheet later.
  CTavUITablePane* pRoot = m_contentView->currentElement();
  if (pRoot && pRoot->IsInitialized()) {
    pRoot->InitializeStyle(StyleSheet(), nullptr, nullptr);
    pRoot->RenewFont();
  }
}

TavSize CTavUIDialogBase::GetPreferredSize() {
  TavSize size;
  element()->GetPreferredSize(size);
  return TavSize(size.Width(), size.Height());
}

TavSize CTavUIDialogBase::GetMinSize() {
  const TavSize size = element()->GetMinSize();
  return TavSize(size.Width(), size.Height());
}

TavSize CTavUIDialogBase::CalculateWindowSize(int) {
  TavSize size = GetPreferredSize();
  if (m_szInitialMin.Height() > size.Height()) size.SetHeight(m_szInitialMin.Height());
  if (m_szInitialMin.Width() > size.Width()) size.SetWidth(m_szInitialMin.Width());
  // The upper limits come after the lower ones and win a conflict: preferred 300, minimum 500 and
  // maximum 400 give 400. An upper limit of 0 means none.
  if (m_szInitialMax.Height() > 0 && size.Height() > m_szInitialMax.Height()) {
    size.SetHeight(m_szInitialMax.Height());
  }
  if (m_szInitialMax.Width() > 0 && size.Width() > m_szInitialMax.Width()) {
    size.SetWidth(m_szInitialMax.Width());
  }
  // An override has the last word and may leave the limits; its return value is not used.
  AdjustDefaultSize(size);
  return size;
}

void CTavUIDialogBase::SetWindowTitleA(const char* pszTitle) {
  SetWindowTitle(GfUtf8ToUnicode(pszTitle ? pszTitle : ""));
}

void CTavUIDialogBase::SetDockToRect(const TavRect& rc, unsigned nFlags) {
  m_bDockToRect = true;
  m_rcDockTo = rc;
  m_nDockFlags = nFlags;
}

QWidget* CTavUIDialogBase::ContentWindow() const {
  if (!m_contentView) return nullptr;
  QWidget* pWindow = m_contentView->window();
  // A widget without a parent is its own window() in Qt. The content view alone is not a dialog
  // window, so that case gives null.
  return pWindow == m_contentView ? nullptr : pWindow;
}

namespace {

bool Has(unsigned n, unsigned bit) { return (n & bit) != 0; }

// Horizontal fit of a docked window of width nWidth whose left edge would
// be nX, within the bounds (nBLeft, nBRight) around the dock rectangle
// (nRLeft, nRRight). bSide: a right-of or left-of placement.
void FitHorizontally(int nX, int nWidth, int nBLeft, int nBRight, int nRLeft, int nRRight,
                     bool bSide, int& nLeft, int& nResultWidth) {
  const int nBWidth = nBRight - nBLeft;
  // The window fits as asked. The later branches handle an overrun on the right, then one on the
  // left.
  if (nX >= nBLeft && nX + nWidth <= nBRight) {
    nLeft = nX;
    nResultWidth = nWidth;
  } else if (nX >= nBLeft) {
    if (!bSide) {
      // The window slides left until its right edge meets the bounds: bounds 0 to 1000, nX 900 and
      // width 300 give left 700. One at least as wide as the bounds fills them.
      nLeft = nWidth < nBWidth ? nBRight - nWidth : nBLeft;
      nResultWidth = nWidth < nBWidth ? nWidth : nBWidth;
    } else if (nRLeft - nBLeft > nBRight - nRRight) {
      // A side window moves to the left side when there is more room there. With bounds 0 to 1000,
      // a dock rectangle from 800 to 900 and width 300, it goes to 500; with width 850 it is cut
      // to 800 and starts at 0.
      const bool bFits = nRLeft - nBLeft >= nWidth;
      nLeft = bFits ? nRLeft - nWidth : nBLeft;
      nResultWidth = bFits ? nWidth : nRLeft - nBLeft;
    } else {
      // The window stays where it is and loses the part beyond the bounds: nX 700 and width 400
      // within 1000 leave a width of 300.
      nLeft = nX;
      nResultWidth = nBRight - nX;
    }
  } else if (!bSide) {
    nLeft = nBLeft;
    nResultWidth = nWidth < nBWidth ? nWidth : nBWidth;
  } else if (nBRight - nRRight > nRLeft - nBLeft) {
    // The mirrored case moves the window to the right side: a dock rectangle from 100 to 200 and
    // width 300 put nX at -200, and the result starts at 200.
    nLeft = nRRight;
    nResultWidth = nBRight - nRRight >= nWidth ? nWidth : nBRight - nRRight;
  } else {
    nLeft = nBLeft;
    // Only the part left of the bounds is cut, so the right edge stays: nX -100 and width 700 with
    // bounds from 0 give a width of 600.
    nResultWidth = nX + nWidth - nBLeft;
  }
}

}  // namespace

TavRect CTavUIDialogBase::CalculateDockedWindowRect(const TavRect& rcWindow) {
  const unsigned f = m_nDockFlags;
  // Opposite flags of one pair exclude each other, for the window's edges and for the anchor, on
  // both axes.
  const bool bContradiction = (Has(f, 0x01) && Has(f, 0x02)) || (Has(f, 0x04) && Has(f, 0x08)) ||
                              (Has(f, 0x10) && Has(f, 0x20)) || (Has(f, 0x40) && Has(f, 0x80));
  // One window-edge flag and one anchor flag are enough, even on different axes; whatever an axis
  // leaves unnamed is centred.
  if (!m_bDockToRect || bContradiction || !(f & 0x0F) || !(f & 0xF0)) return rcWindow;
  const int nW = rcWindow.Width(), nH = rcWindow.Height();
  const TavRect& r = m_rcDockTo;
  // The bounds: the available area of the dock rectangle's screen, so the
  // fit weighs the room on either side of it; the rectangle itself when no
  // screen holds it.
  TavRect b = r;
  // The middle decides the screen, so a dock rectangle spread over two screens counts for the one
  // holding its centre.
  const QPoint centre(r.Left() + r.Width() / 2, r.Top() + r.Height() / 2);
  if (QScreen* pScreen = QGuiApplication::screenAt(centre)) {
    const QRect area = pScreen->availableGeometry();
    b = TavRect::FromDoubles(area.x(), area.y(), area.width(), area.height());
  }
  // Anchors and the window's edges; y grows downwards, so the dock
  // rectangle's upper edge is its top.
  const int nAnchorX = Has(f, 0x10)   ? r.Left()
                       : Has(f, 0x20) ? r.Right()
                                      : (r.Left() + r.Right()) / 2;
  // With flags 0x84 neither horizontal part is named: a dock rectangle from 100 to 300 has its
  // anchor at 200, and a window 100 wide starts at 150.
  const int nX = Has(f, 0x01) ? nAnchorX : Has(f, 0x02) ? nAnchorX - nW : nAnchorX - nW / 2;
  const int nAnchorY = Has(f, 0x40)   ? r.Top()
                       : Has(f, 0x80) ? r.Bottom()
                                      : (r.Top() + r.Bottom()) / 2;
  const int nTop = Has(f, 0x04) ? nAnchorY : Has(f, 0x08) ? nAnchorY - nH : nAnchorY - nH / 2;
  const bool bBelow = Has(f, 0x04) && Has(f, 0x80), bAbove = Has(f, 0x08) && Has(f, 0x40);
  const bool bRightOf = Has(f, 0x01) && Has(f, 0x20), bLeftOf = Has(f, 0x02) && Has(f, 0x10);
  // Switching sides or cutting the width keeps a window beside the dock rectangle from covering
  // it. One standing above or below may overlap it horizontally, so it just slides along.
  const bool bSide = (bRightOf || bLeftOf) && !bBelow && !bAbove;
  int nLeft = 0, nWidth = 0;
  FitHorizontally(nX, nW, b.Left(), b.Right(), r.Left(), r.Right(), bSide, nLeft, nWidth);
  // A window whose top would stand above the bounds hangs from their
  // lower edge.
  const int nResultTop = nTop >= b.Top() ? nTop : b.Bottom();
  // Only the width can shrink; the height passes through unchanged.
  return TavRect::FromDoubles(nLeft, nResultTop, nWidth, nH);
}

void CTavUIDialogBase::ShowVerticalPane(bool bShow, ITavUIElement* pPane, ITavUIElement* pCompanion,
                                        bool bOnRight, int nGap, int& nPaneWidth) {
  TAV_ASSERT_EX(pPane != nullptr, 0, "pElement != NULL", 1);
  TAV_ASSERT_EX(m_contentView != nullptr, 0, "m_contentView", 1);
  if (!pPane || !m_contentView) return;
  int nDelta = 0;
  if (bShow) {
    int nWidth = nPaneWidth;
    // A negative width means none is stored yet, so the pane's preferred width is taken.
    if (nWidth < 0) {
      TavSize size;
      pPane->GetPreferredSize(size);
      nWidth = size.Width();
    }
    nDelta = nWidth + nGap;
  } else {
    // The current width is stored for the next showing, so a width the user set comes back. With a
    // pane of 200 and a gap of 10, hiding changes the window by -210 and showing by +210.
    nPaneWidth = pPane->GetPosition().Width();
    nDelta = -nPaneWidth - nGap;
  }
  QWidget* pWindow = ContentWindow();
  QRect frame = pWindow ? pWindow->geometry() : QRect();
  if (bOnRight) {
    frame.setWidth(frame.width() + nDelta);
  } else {
    // Moving the left edge of a QRect keeps its right edge, so the window grows to the left: left
    // 500 and a delta of 210 give left 290 and 210 more width.
    frame.setLeft(frame.left() - nDelta);
  }
  pPane->SetVisible(bShow);
  if (pCompanion) pCompanion->SetVisible(bShow);
  // Without a window the panes have still been shown or hidden; only the resizing is skipped.
  if (!pWindow) return;
  // Limits hold for the program's changes here: let the narrower frame in.
  if (frame.width() < pWindow->minimumWidth()) pWindow->setMinimumWidth(frame.width());
  if (frame.width() > pWindow->maximumWidth()) pWindow->setMaximumWidth(frame.width());
  pWindow->setGeometry(frame);
}
