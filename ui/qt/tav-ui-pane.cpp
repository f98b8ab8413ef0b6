// tav-ui-pane.cpp: the pane: children, views, layout, hit tests, focus
// searches, hover tracking, drawing and the dump.
#include "ui/qt/tav-ui-pane.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include "portable/core/tav-base.h"
#include "ui/core/tav-ui-dump.h"
#include "ui/core/tav-ui-style-sheet.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-text.h"
#include "ui/qt/tav-view.h"

namespace {
// A container element that keeps an ordered list of children, builds their widgets inside its own
// and leaves sizes and placing to a layout manager. A child added to an initialised pane gets its
// style and views at once; otherwise CreateElements builds it together with the pane. A layout
// pass places the pane's own widgets, then hands the manager the rectangle left inside the insets.
// Style, enabled state and focus searches travel down the same list, and removal uninitialises
// children before they leave it. A pane with a title puts its children in the content widget of a
// group box.
constexpr int kGroupBoxInset = 14;
}  // namespace

bool TavPaneShouldMouseBeTracked(CTavUIElementNativeBase* pElement) {
  // The cast gives null for a null pointer and for an element that is not a pane, and both answer
  // false.
  auto* pPane = dynamic_cast<CTavUIPane*>(pElement);
  return pPane && pPane->ShouldMouseBeTracked();
}

// --- TavBox

TavBox::TavBox(QWidget* pParent) : QGroupBox(pParent), m_pContent(new QWidget(this)) {}

void TavBox::resizeEvent(QResizeEvent* pEvent) {
  // The base handles the new size first; the content widget is in no Qt layout and has to be
  // fitted by hand afterwards.
  QGroupBox::resizeEvent(pEvent);
  m_pContent->setGeometry(contentsRect());
}

// --- CTavUIPane

CTavUIPane::CTavUIPane(const char16_t* pszTitle, ITavUIElement* pParent,
                       ITavUILayoutManager* pLayout)
    : CTavUIElementNativeBase(pParent),
      m_bGroupBox(pszTitle != nullptr),
      m_strTitle(pszTitle),
      m_pLayoutManager(pLayout) {}

CTavUIPane::~CTavUIPane() {
  // The child list belongs to a base class, which is destroyed after this body, so the children
  // can still be told here that they lose their parent.
  DisconnectChildren();
  m_pFocusedChild.Release();
}

// --- Children

int CTavUIPane::AddElement(ITavUIElement* pElement) {
  const int n = CTavUIContainer::AddElement(pElement);
  pElement->SetParentElement(this);
  // Before the pane is initialised there is no widget to build in, so the child waits for
  // CreateElements.
  if (IsInitialized()) InitializeChildElement(pElement);
  return n;
}

int CTavUIPane::InsertBefore(ITavUIElement* pElement, ITavUIElement* pBefore) {
  const int n = CTavUIContainer::InsertBefore(pElement, pBefore);
  pElement->SetParentElement(this);
  if (IsInitialized()) {
    InitializeChildElement(pElement);
    // The widgets keep the element order, which the Tab order follows.
    ITavUIElementNativeInterface* pNew = TavNativeInterface(pElement);
    ITavUIElementNativeInterface* pNext = pBefore ? TavNativeInterface(pBefore) : nullptr;
    QWidget* pNewView = pNew ? pNew->BackgroundView() : nullptr;
    QWidget* pNextView = pNext ? pNext->BackgroundView() : nullptr;
    // stackUnder works only between siblings. The new view was created last and so stands at the
    // end; it is moved to just before its neighbour. With no neighbour, the end is already the
    // right place.
    if (pNewView && pNextView && pNewView->parentWidget() == pNextView->parentWidget()) {
      pNewView->stackUnder(pNextView);
    }
  }
  return n;
}

void CTavUIPane::RemoveElement(ITavUIElement* pElement) {
  // Keeps the element alive to the end of the call, even if the list held the last other
  // reference.
  CRefCountingPtr<ITavUIElement> spHold(pElement);
  // Uninitialised while still in the list and linked to its parent; only then is the link cut and
  // the entry dropped.
  pElement->Uninitialize(true);
  pElement->OnRemovedFromParent();
  // Without this the pane would go on holding a removed child as its focused one.
  if (m_pFocusedChild == pElement) m_pFocusedChild.Release();
  CTavUIContainer::RemoveElement(pElement);
  ResetCache(0);
}

void CTavUIPane::RemoveAll() {
  // The steps of RemoveElement in bulk: each runs over the whole list before the next begins, and
  // the cache is reset once at the end.
  for (int i = 0; i < GetCount(); i++) GetItem(i)->Uninitialize(true);
  DisconnectChildren();
  m_pFocusedChild.Release();
  CTavUIContainer::RemoveAll();
  ResetCache(0);
}

void CTavUIPane::DisconnectChildren() {
  for (int i = 0; i < GetCount(); i++) {
    ITavUIElement* p = GetItem(i);
    TAV_ASSERT_EX(p != nullptr, 0, "pElement != NULL", 1);
    if (p) p->OnRemovedFromParent();
  }
}

void CTavUIPane::InitializeChildElement(ITavUIElement* pChild) {
  pChild->ResetCache(0);
  CTavUIStyleSelector path;
  ComputeEffectiveStyleSelector(nullptr, path);
  // The style has to be in place before Initialize, which reads Visible and ClosesWindow from it.
  // A child without a native interface gets the style and no views.
  pChild->InitializeStyle(GetStyleSheet(), &path, &GetEffectiveStyle());
  if (ITavUIElementNativeInterface* pNative = TavNativeInterface(pChild)) {
    pNative->Initialize(GetView(), GetStyleProp(EnTavUIStyleId::Enabled)->GetBool());
  }
}

// --- Views

QWidget* CTavUIPane::GetNativeView() {
  // Null for a group box until CreateViews has run, since the children's parent is the box's
  // content widget and not the background view.
  if (m_bGroupBox) return m_groupBox ? m_groupBox->contentView() : nullptr;
  return BackgroundView();
}

bool CTavUIPane::CreateViews(QWidget* pParentView) {
  // The background view must exist first, because the group box is made as its child.
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  if (m_bGroupBox) {
    if (!m_groupBox) {
      m_groupBox = new TavBox(pBackground);
      m_groupBox->setTitle(QString::fromUtf16(static_cast<const char16_t*>(m_strTitle),
                                              m_strTitle.GetLength()));
      // DoGetMinSize adds this once to the whole width, so it covers the left and right edges
      // together; the vertical inset works the same way.
      m_nPaneInsetX = kGroupBoxInset;
      m_nPaneInsetY = kGroupBoxInset;
      if (!m_strTitle.IsEmpty()) {
        // The title takes one text line more. A line spacing of 16.5 gives 14 + 16.5 = 30.5, cut
        // to 30; without a title the inset stays 14.
        m_nPaneInsetY = static_cast<int>(kGroupBoxInset +
                                         QFontMetricsF(m_groupBox->font()).lineSpacing());
      }
    } else {
      // Views made again: the box moves into the new view.
      m_groupBox->setParent(pBackground);
    }
    // Needed in both branches: setParent hides a widget, and a new child of a visible parent is
    // not shown by itself.
    m_groupBox->show();
  }
  if (GetStyleProp(EnTavUIStyleId::Border)->GetBool()) {
    if (TavView* pView = GetTavView()) {
      // The foreground colour (a value, a colour text or a colour name),
      // else the grid colour.
      const CTavUIVariant* pColor = GetStyleProp(EnTavUIStyleId::ForegroundColor);
      QColor color;
      if (pColor->IsInt() || pColor->IsString()) color = QColorFromTavVariant(*pColor);
      if (!color.isValid()) color = pView->palette().color(QPalette::Mid);
      pView->setBorder(color);
    }
  }
  // The pane keeps the setting itself, so views made again receive it too.
  if (m_bForceMouseTracking) {
    if (TavView* pView = GetTavView()) pView->setForceMouseTracking(true);
  }
  return true;
}

bool CTavUIPane::CreateElements(QWidget* pParentView) {
  // The pane's own style renewal leaves out the children about to be made
  // below: each renews its whole style when its own elements are made, so
  // the pass here would be done again for every level of the tree.
  m_bMakingChildren = true;
  const bool bOwn = CTavUIElementNativeBase::CreateElements(pParentView);
  // Cleared before the result is tested; otherwise a failure would leave later style updates
  // skipping children.
  m_bMakingChildren = false;
  if (!bOwn) return false;
  // Read after the pane's own style renewal, so that the children get the current value.
  const bool bEnabled = GetStyleProp(EnTavUIStyleId::Enabled)->GetBool();
  for (int i = 0; i < GetCount(); i++) {
    ITavUIElement* p = GetItem(i);
    TAV_ASSERT_EX(p != nullptr, 0, "pElement != NULL", 1);
    ITavUIElementNativeInterface* pNative = TavNativeInterface(p);
    // One failed child ends the pass and leaves the pane uninitialised, while children already
    // built keep their views. Elements without a native interface are passed over.
    if (pNative && !pNative->Initialize(GetView(), bEnabled)) return false;
  }
  if (TavView* pView = GetTavView()) pView->updateTrackingAreas();
  return true;
}

void CTavUIPane::UninitializeChildElements(bool bDestroyViews) {
  for (int i = 0; i < GetCount(); i++) GetItem(i)->Uninitialize(bDestroyViews);
}

// --- Layout and sizes

TavSize CTavUIPane::DoGetMinSize() {
  // The manager measures the content alone. A content minimum of 100 x 40 with insets of 14 and 30
  // gives 114 x 70.
  TavSize size = m_pLayoutManager->GetMinSize(this);
  size.AddWidth(m_nPaneInsetX);
  size.AddHeight(m_nPaneInsetY);
  return size;
}

bool CTavUIPane::DoGetPreferredSize(TavSize& size) {
  const bool b = m_pLayoutManager->GetPreferredSize(this, size);
  size.AddWidth(m_nPaneInsetX);
  size.AddHeight(m_nPaneInsetY);
  return b;
}

bool CTavUIPane::AdjustSize(TavSize& size) {
  // Works on a copy, so the caller's size is unchanged when the manager returns false.
  TavSize work = size;
  work.AddWidth(-GetPaneInsetX());
  work.AddHeight(-GetPaneInsetY());
  // The manager sees only the content area. The insets come off here, pane insets first, and go
  // back on in reverse order.
  RemoveInsets(work);
  if (!m_pLayoutManager->AdjustSize(this, work)) return false;
  AddInsets(work);
  work.AddWidth(GetPaneInsetX());
  work.AddHeight(GetPaneInsetY());
  // The limits apply to the outer size, so they come after the insets have been put back.
  ApplyMinLimits(work);
  ApplyMaxLimits(work);
  size = work;
  return true;
}

void CTavUIPane::UpdateLayout(const TavRect& rc, bool bShown) {
  bool bForce = false;
  if (m_pLayoutManager && m_pLayoutManager->NeedsViewAreaChangeNotications()) {
    const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
    // A pane not shown counts as an empty rectangle, so showing or hiding it is a change even when
    // rc stays the same.
    TavRect rcOld = m_bLaidOutShown ? GetPosition() : TavRect();
    TavRect rcNew = bVisible ? rc : TavRect();
    TavRect rcFrame;
    if (m_pParentView) {
      const QRect g = m_pParentView->geometry();
      rcFrame = TavRect::FromDoubles(g.x(), g.y(), g.width(), g.height());
    }
    // The parent view's frame is compared as well: when the parent moves or is resized, the
    // manager must hear of it although the pane's own rectangle is the same.
    if (rcNew != rcOld || rcFrame != m_rcViewArea || !IsPosUptodate(rc, bShown)) {
      RemoveInsets(rcOld);
      RemoveInsets(rcNew);
      m_pLayoutManager->OnChangeViewArea(this, rcFrame, rcOld, rcNew);
      m_rcViewArea = rcFrame;
      // The manager may have changed its arrangement in response, so the pass below runs even if
      // the position counts as up to date.
      bForce = true;
    }
  }
  if (!bForce && IsPosUptodate(rc, bShown)) return;
  // Sizes and position stale (the layout change is not passed on); the
  // base's pass then runs.
  CTavUIElementBase::ResetCache(0x2 | 0x100);
  CTavUIElementBase::UpdateLayout(rc, bShown);
  if (m_groupBox) m_groupBox->update();
}

void CTavUIPane::DoUpdateLayout(const TavRect& rc, bool bShown) {
  // The box is sized before the children, since they lie in its content widget.
  if (m_bGroupBox) UpdateGroupBox(rc, bShown);
  CTavUIElementNativeBase::DoUpdateLayout(rc, bShown);
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  // Remembered for the next UpdateLayout, which needs to know whether the old rectangle was on
  // screen.
  m_bLaidOutShown = bVisible;
  // Starts at 0, 0 because the children are placed relative to the pane's own widget. A pane of
  // 300 x 200 with insets of 14 and 30 leaves 286 x 170 before RemoveInsets.
  TavRect inner(0, 0, rc.Width() - GetPaneInsetX(), rc.Height() - GetPaneInsetY());
  RemoveInsets(inner);
  m_pLayoutManager->UpdateLayout(this, inner, bVisible, false);
  // Sets the same frame as the base's pass once more, now that the children have their places,
  // which also asks for a repaint.
  SetBackgroundFrame(rc, bVisible);
}

void CTavUIPane::UpdateGroupBox(const TavRect& rc, bool bShown) {
  if (!m_groupBox) return;
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  m_groupBox->setVisible(bVisible);
  // The box fills the background view and is placed in that view's coordinates, so the left and
  // top of rc are not used.
  m_groupBox->setGeometry(0, 0, rc.Width(), rc.Height());
  m_groupBox->update();
}

void CTavUIPane::Offset(int nDx, int nDy) {
  // Taken before the base shifts the position, because the layout manager is given both the old
  // and the new rectangle.
  const TavRect rcOld = GetPosition();
  CTavUIElementBase::Offset(nDx, nDy);
  for (int i = 0; i < GetCount(); i++) {
    ITavUIElement* p = GetItem(i);
    // Hidden children are not shifted.
    if (p->IsVisible()) p->Offset(nDx, nDy);
  }
  if (m_pLayoutManager && m_pParentView) {
    const QRect g = m_pParentView->geometry();
    m_pLayoutManager->OnChangeViewArea(this, TavRect::FromDoubles(g.x(), g.y(), g.width(),
                                                                  g.height()),
                                       rcOld, GetPosition());
  }
}

// --- State passed down

void CTavUIPane::SetEnabled(bool bEnabled) {
  CTavUIElementBase::SetEnabled(bEnabled);
  // Each child is given the pane's value, whatever was set on it before.
  for (int i = 0; i < GetCount(); i++) GetItem(i)->SetEnabled(bEnabled);
}

void CTavUIPane::UpdateTextId() {
  for (int i = 0; i < GetCount(); i++) GetItem(i)->UpdateTextId();
}

void CTavUIPane::InitializeChildrenStyle(const CTavUIStyleSelector& selector) {
  for (int i = 0; i < GetCount(); i++) {
    GetItem(i)->InitializeStyle(GetStyleSheet(), &selector, &GetEffectiveStyle());
  }
}

void CTavUIPane::UpdateChildrenStyle(int nId, const CTavUIVariant& value) {
  for (int i = 0; i < GetCount(); i++) GetItem(i)->UpdateStylePropFromParent(nId, value);
}

void CTavUIPane::UpdateChildrenStyle(const CTavUIStyleSelector& selector,
                                     const CTavUIStylePropertySet& style) {
  for (int i = 0; i < GetCount(); i++) {
    ITavUIElement* p = GetItem(i);
    // Applies only while CreateElements renews the pane's own style; at other times every child
    // takes the update.
    if (m_bMakingChildren && RenewsItsStyleWhenMade(p)) continue;
    p->UpdateStyle(&selector, &style);
  }
}

// A native child not made yet and not waiting to be shown first: its
// `Initialize` runs in this pane's `CreateElements`, and its own
// `CreateElements` renews its whole style then.
bool CTavUIPane::RenewsItsStyleWhenMade(ITavUIElement* pChild) {
  if (TavNativeInterface(pChild) == nullptr || pChild->IsInitialized()) return false;
  const auto* pBase = dynamic_cast<const CTavUIElementBase*>(pChild);
  // A delayed child may return from Initialize before its style is renewed, so it has to take the
  // style from this pass.
  return pBase != nullptr && !pBase->GetDelayInit();
}

// --- Queries

ITavUIElement* CTavUIPane::FindElementByPoint(int nX, int nY) {
  // A point outside the pane ends the search, so its children are not asked.
  if (!CTavUIElementBase::FindElementByPoint(nX, nY)) return nullptr;
  for (int i = 0; i < GetCount(); i++) {
    ITavUIElement* p = GetItem(i);
    if (!p->IsVisible()) continue;
    // Where children overlap, the first in list order wins. Nested panes search in turn, so the
    // innermost element is found.
    if (ITavUIElement* pFound = p->FindElementByPoint(nX, nY)) return pFound;
  }
  return this;
}

ITavUIElement* CTavUIPane::GetUIElement(EnUIElement kind) {
  const bool bVisible = IsVisible();
  const bool bEnabled = IsEnabled();
  // Asks the children in list order or backwards and stops at the first hit; a child pane searches
  // its own children the same way.
  auto children = [&](bool bReverse) -> ITavUIElement* {
    const int n = GetCount();
    for (int i = 0; i < n; i++) {
      ITavUIElement* p = GetItem(bReverse ? n - 1 - i : i);
      if (ITavUIElement* pFound = p->GetUIElement(kind)) return pFound;
    }
    return nullptr;
  };
  switch (kind) {
    case enFirstFocusable:
      // A hidden or disabled pane closes off its whole subtree.
      if (!bVisible || !bEnabled) return nullptr;
      if (IsFocusable()) return this;
      return children(false);
    case enLastFocusable:
      if (!bVisible || !bEnabled) return nullptr;
      // The mirror of enFirstFocusable, where the pane comes before its children. For a focusable
      // pane with focusable children A and B, the first is the pane and the last is B.
      if (ITavUIElement* p = children(true)) return p;
      return IsFocusable() ? this : nullptr;
    case enDefaultFocus:
      if (!bVisible || !bEnabled) return nullptr;
      if (GetStyleProp(EnTavUIStyleId::DefaultFocus)->GetBool() && IsFocusable()) return this;
      return children(false);
    case enUIElement3:
      if (!bVisible || !bEnabled) return nullptr;
      return children(false);
    case enUIElement4:
      // Unlike the other kinds, this search also enters a disabled pane.
      if (!bVisible) return nullptr;
      return children(false);
  }
  return nullptr;
}

bool CTavUIPane::HasCustomClass() const {
  const CTavUIStyleSelector& classes = GetStyleSelector();
  // GetNext moves the position on, so the loop has no step of its own. A list holding only
  // "__TABLE__" or pseudo classes gives false; one other non-empty name gives true.
  for (auto pos = classes.GetHeadPosition(); pos;) {
    const TAV::CStringT<char>& s = classes.GetNext(pos);
    if (s.IsEmpty()) continue;
    if (s == "__TABLE__") continue;
    if (CTavUIStyleSheetBase::IsPseudoClass(s)) continue;
    return true;
  }
  return false;
}

bool CTavUIPane::HasStylePropsForHoverState() {
  // The style sheet is searched once and the answer kept until bComputed is reset, so a changed
  // sheet or class has no effect before that.
  if (!m_hoverStateProps.bComputed) {
    m_hoverStateProps.bComputed = true;
    m_hoverStateProps.bHasHoverStyle = false;
    const CTavUIStyleSheetBase* pSheet = GetStyleSheet();
    if (pSheet && !pSheet->IsEmpty()) {
      CTavUIStyleSelector path;
      ComputeEffectiveStyleSelector(nullptr, path);
      // Looks the pane up as if the mouse were over it: its own path with the hover pseudo class
      // at the end. A non-empty result means that hovering can change its style.
      path.AddTail(CTavUIStyleSheetBase::MakePseudoClass('h'));
      CTavUIStylePropertySet set;
      pSheet->GetDynamicStyle(path, &set);
      m_hoverStateProps.bHasHoverStyle = !set.IsEmpty();
    }
  }
  return m_hoverStateProps.bHasHoverStyle;
}

bool CTavUIPane::ShouldMouseBeTracked() {
  if (HasEventHandlers(ITavUIElement::enEvent_Mouse)) return true;
  // The cached style lookup comes last, so panes without a class of their own never run it.
  return HasCustomClass() && HasStylePropsForHoverState();
}

void CTavUIPane::InvalidateCursor() {
  TavView* pView = GetTavView();
  if (!pView) return;
  CTavUIImage* pCursor = nullptr;
  const QCursor* pQtCursor = nullptr;
  if (GetCursor(pCursor) && pCursor) {
    // Only a CTavUIQtImage can supply a Qt cursor; other images are treated as no cursor.
    if (auto* pQtImage = dynamic_cast<CTavUIQtImage*>(pCursor)) pQtCursor = pQtImage->GetCursor();
  }
  if (pQtCursor) {
    pView->setViewCursor(*pQtCursor);
  } else {
    // After unsetCursor the widget shows its parent's cursor again, so a cursor set earlier does
    // not linger.
    pView->unsetCursor();
  }
}

// --- Drawing and the dump

bool CTavUIPane::DoDraw(TavRect& rc, CTavUIElementDrawContext& context) {
  // Without a painter the fill is left out, but the children are still asked to draw.
  if (auto* pPainter = static_cast<QPainter*>(context.m_pContext)) {
    // The pane's own background colour, else the context's, else the base.
    pPainter->fillRect(QRectF(rc.x, rc.y, rc.width, rc.height),
                       CTavUIGetTextBackgroundColor(GetOwnStyle(), context));
  }
  return DrawElements(rc, context);
}

bool CTavUIPane::DrawElements(TavRect& rc, CTavUIElementDrawContext& context) {
  bool bAll = true;
  for (int i = 0; i < GetCount(); i++) {
    ITavUIElement* p = GetItem(i);
    TavRect rcChild = p->GetPosition();
    // Child positions are relative to the pane. For a pane drawn at (50, 20), a child at (10, 5)
    // lands at (60, 25).
    rcChild.OffsetRect(rc.Left(), rc.Top());
    ITavUIElementNativeInterface* pNative = TavNativeInterface(p);
    // A child that draws nothing, or has no native interface, makes the result false but does not
    // stop the others from being drawn.
    if (!pNative || !pNative->Draw(rcChild, context)) bAll = false;
  }
  return bAll;
}

TAV::CStringT<char16_t> CTavUIPane::ToString() const {
  TAV::CStringT<char16_t> s(u"<table width=100% BGCOLOR='PaleTurquoise'BORDER=0>");
  s += u"<tr><td>element: CTavUIPane</td></tr>";
  if (m_bGroupBox) {
    s += u"<tr><td>group='";
    s += m_strTitle;
    s += u"'</td></tr>";
  }
  s += u"<tr><td>";
  s += CTavUIElementNativeBase::ToString();
  s += u"</td></tr><tr><td>";
  // The manager's own dump is nested in the last cell, which stays empty when the pane has no
  // manager.
  if (m_pLayoutManager) s += m_pLayoutManager->ToString(this);
  s += u"</td></tr></table>";
  return s;
}
