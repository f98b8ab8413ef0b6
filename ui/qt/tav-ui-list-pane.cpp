// tav-ui-list-pane.cpp: the list pane.
#include "ui/qt/tav-ui-list-pane.h"

#include <QApplication>
#include <QEvent>

#include "portable/core/tav-base.h"

namespace {
const CTavUIVariant s_variantDefaultMinHeight(0);
}  // namespace

// --- CTavUIListPaneOwnerWndKeyStateListener

CTavUIListPaneOwnerWndKeyStateListener::CTavUIListPaneOwnerWndKeyStateListener(
    CTavUIListPane* pPane)
    : m_pOwnerPane(pPane) {
  addObservers(true);
}

CTavUIListPaneOwnerWndKeyStateListener::~CTavUIListPaneOwnerWndKeyStateListener() {
  addObservers(false);
}

void CTavUIListPaneOwnerWndKeyStateListener::addObservers(bool bAdd) {
  if (!qApp) return;
  if (bAdd) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool CTavUIListPaneOwnerWndKeyStateListener::eventFilter(QObject* pObject, QEvent* pEvent) {
  if (pEvent->type() == QEvent::WindowActivate && pObject->isWidgetType() &&
      static_cast<QWidget*>(pObject)->isWindow()) {
    onOwnerWndDidBecomeKey(pObject);
  }
  return false;
}

void CTavUIListPaneOwnerWndKeyStateListener::onOwnerWndDidBecomeKey(QObject* pWindow) {
  if (!m_pOwnerPane) return;
  QWidget* pView = m_pOwnerPane->BackgroundView();
  if (pView && pView->window() == pWindow) m_pOwnerPane->OnOwnerWindowBecomeKey();
}

// --- CTavUIListPane

CTavUIListPane::CTavUIListPane() {
  AddEventListener(ITavUIElement::enEvent_Mouse,
                   new CTav1ArgEventHandlerT<CTavUIListPane, CTavUIEvent*>(
                       this, &CTavUIListPane::OnMouseDownHandler));
  AddEventListener(ITavUIElement::enEvent_ContextMenu,
                   new CTav1ArgEventHandlerT<CTavUIListPane, CTavUIEvent*>(
                       this, &CTavUIListPane::OnContextMenuHandler));
  m_keyStateListener = new CTavUIListPaneOwnerWndKeyStateListener(this);
}

CTavUIListPane::~CTavUIListPane() {
  delete m_keyStateListener;
  RemoveAllItems();
}

CTavUIListPane::CItem* CTavUIListPane::Item(int nIndex) const {
  return m_items[static_cast<size_t>(nIndex)];
}

CTavUITableLayoutBuilder* CTavUIListPane::BeginItem() {
  Layout().ClearAddedElementsList();
  m_items.Add(new CItem);
  return &Layout();
}

CTavUIListPane* CTavUIListPane::EndItem() {
  Layout().AddPendingElement();
  CItem* pLast = Item(GetItemsCount() - 1);
  Layout().GetAddedElements(pLast->m_elements);
  return this;
}

int CTavUIListPane::GetItemAtPoint(int nX, int nY) {
  (void)nX;
  for (int i = 0; i < GetItemsCount(); i++) {
    const CItem* pItem = Item(i);
    bool bSpan = false;
    int nTop = 0, nBottom = 0;
    for (size_t j = 0; j < pItem->m_elements.GetCount(); j++) {
      ITavUIElement* p = pItem->m_elements[j];
      if (!p->IsVisible()) continue;
      const TavRect r = p->GetPosition();
      if (r.Top() <= nY && nY < r.Bottom()) return i;
      if (!bSpan) {
        nTop = r.Top();
        nBottom = r.Bottom();
        bSpan = true;
      } else {
        nTop = std::min(nTop, r.Top());
        nBottom = std::max(nBottom, r.Bottom());
      }
      if (nTop <= nY && nY < nBottom) return i;
    }
  }
  return -1;
}

int CTavUIListPane::GetElementItem(ITavUIElement* pElement) const {
  for (int i = 0; i < GetItemsCount(); i++) {
    const CItem* pItem = Item(i);
    for (size_t j = 0; j < pItem->m_elements.GetCount(); j++) {
      if (pItem->m_elements[j] == pElement) return i;
    }
  }
  return -1;
}

void CTavUIListPane::GetItemElements(int nIndex,
                                     TAV::CTavArray<CRefCountingPtr<ITavUIElement>>& out) const {
  if (nIndex < 0) TAV::ThrowInvalidArgException();
  out.Copy(Item(nIndex)->m_elements);
}

void CTavUIListPane::OnSelectItem(CItem* pItem) {
  m_nClickedItem = -1;
  for (int i = 0; i < GetItemsCount(); i++) {
    if (Item(i) == pItem) m_nClickedItem = i;
  }
}

void CTavUIListPane::OnChildElementFocus(ITavUIElement* pFocused, ITavUIElement* pChild,
                                         bool bFire) {
  if (pFocused) {
    const int n = GetElementItem(pFocused);
    if (n >= 0) m_nClickedItem = n;
  }
  CTavUITablePaneWnd::OnChildElementFocus(pFocused, pChild, bFire);
}

void CTavUIListPane::RemoveItem(int nIndex) {
  if (nIndex < 0 || nIndex >= GetItemsCount()) return;
  TAV::CTavArray<CRefCountingPtr<ITavUIElement>> elements;
  elements.Copy(Item(nIndex)->m_elements);
  for (size_t j = 0; j < elements.GetCount(); j++) RemoveElement(elements[j]);
  delete Item(nIndex);
  m_items.RemoveAt(static_cast<size_t>(nIndex), 1);
  if (m_nClickedItem >= 0) {
    if (nIndex < m_nClickedItem) {
      m_nClickedItem--;
    } else if (nIndex == m_nClickedItem) {
      m_nClickedItem = -1;
    }
  }
  ResetCache(0);
  Update(false);
}

void CTavUIListPane::ExchangeItems(int a, int b) {
  if (a < 0 || b < 0 || a == b) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  if (a >= GetItemsCount() || b >= GetItemsCount()) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  CItem* pA = Item(a);
  CItem* pB = Item(b);
  if (pA->m_elements.GetCount() > 0 && pB->m_elements.GetCount() > 0) {
    ExchangeElements(pA->m_elements[0], pB->m_elements[0]);
  }
  m_items[static_cast<size_t>(a)] = pB;
  m_items[static_cast<size_t>(b)] = pA;
  if (m_nClickedItem == a) {
    m_nClickedItem = b;
  } else if (m_nClickedItem == b) {
    m_nClickedItem = a;
  }
  ResetCache(0);
  Update(false);
}

void CTavUIListPane::RemoveAll() {
  RemoveAllItems();
  CTavUITablePaneWnd::RemoveAll();
}

void CTavUIListPane::RemoveAllItems() {
  for (size_t i = 0; i < m_items.GetCount(); i++) delete m_items[i];
  m_items.RemoveAll();
}

void CTavUIListPane::EnsureItemVisible(int nIndex) {
  if (nIndex < 0) TAV::ThrowInvalidArgException();
  const CItem* pItem = Item(nIndex);
  for (size_t j = 0; j < pItem->m_elements.GetCount(); j++) EnsureVisible(pItem->m_elements[j]);
}

const CTavUIVariant& CTavUIListPane::GetDefaultStyle(int nId) const {
  if (nId == EnTavUIStyleId::MinHeight) return s_variantDefaultMinHeight;
  return CTavUITablePaneWnd::GetDefaultStyle(nId);
}

bool CTavUIListPane::CreateViews(QWidget* pParentView) {
  if (!CTavUITablePaneWnd::CreateViews(pParentView)) return false;
  if (GetStyleProp(EnTavUIStyleId::Border)->GetBool()) {
    if (TavView* pView = GetTavView()) pView->setBorder(QColor(Qt::lightGray), 1.0, 0.0);
  }
  return true;
}

bool CTavUIListPane::OnMouseDownHandler(CTavUIEvent* pEvent) {
  if (pEvent->m_nMouseEventCode != ITavUIElement::enMouse_Button || pEvent->m_nMouseButton != 1 ||
      !pEvent->m_bDown) {
    return false;
  }
  // The press's own position, in the document (the view the event was
  // translated into): the pane may sit anywhere in its window.
  const int i = GetItemAtPoint(pEvent->m_nX, pEvent->m_nY);
  if (i >= 0) m_nClickedItem = i;
  return false;
}
