// tav-ui-list-selector.cpp: the list selector (tav-ui-list-selector.h).
#include "ui/forms/tav-ui-list-selector.h"

#include "ui/markup/tav-ui-html-container.h"

namespace {

// Keeps a mark on one row of a list pane and moves it by mouse, arrow keys, focus or call. The
// input handlers go through `Select` or `SetSelected` and raise the change event only when these
// return true, so choosing the marked item again is silent. The mark lives in m_spSelected and the
// clicked index in the list pane: `Select` moves both, `SetSelected` only the mark. The markup
// builder reaches the same class through the hook functions.
const char kSelected[] = "TAVUI_LISTSELECTOR_ITEM_SELECTED";
const char kHilighted[] = "TAVUI_LISTSELECTOR_ITEM_HILIGHTED";

// A null name leaves that side out, so one call can add, remove or exchange a class.
void Replace(ITavUIElement* pElement, const char* pszAdd, const char* pszRemove) {
  CTavUIStyleSelector add(10), remove(10);
  if (pszAdd) add.AddTail(TAV::CStringT<char>(pszAdd));
  if (pszRemove) remove.AddTail(TAV::CStringT<char>(pszRemove));
  pElement->ReplaceClasses(pszAdd ? &add : nullptr, pszRemove ? &remove : nullptr);
}

}  // namespace

CTavUIListSelector::CSelectorItem::CSelectorItem(CTavUIListSelector* pSelector)
    : m_pSelector(pSelector) {
  SetClass("TAVUI_LISTSELECTOR_ITEM");
  OnMouseEvent(this, &CSelectorItem::OnItemMouseEventHandler);
}

bool CTavUIListSelector::CSelectorItem::OnItemMouseEventHandler(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nEventCode != ITavUIElement::enEvent_Mouse) return false;
  // `HookCreate` makes an item without a selector when the parent is not one; such an item ignores
  // the mouse.
  if (m_pSelector == nullptr) return false;
  const int nItem = m_pSelector->GetElementItem(this);
  switch (pEvent->m_nMouseEventCode) {
    case ITavUIElement::enMouse_Button:
      if (pEvent->m_nMouseButton != ITavUIElement::enButton_Left || !pEvent->m_bDown) return false;
      if (m_pSelector->Select(nItem)) m_pSelector->FireChange();
      return true;
    case ITavUIElement::enMouse_Entered:
    case ITavUIElement::enMouse_Exited:
      // An item outside the list and the clicked item get no hover mark.
      if (nItem < 0 || nItem == m_pSelector->GetClickedItem()) return false;
      if (pEvent->m_nMouseEventCode == ITavUIElement::enMouse_Entered) {
        Replace(this, kHilighted, nullptr);
      } else {
        Replace(this, nullptr, kHilighted);
      }
      return false;
    default:
      return false;
  }
}

CTavUIListSelector::CTavUIListSelector() {
  SetClass("TAVUI_LISTSELECTOR");
  Focusable(CTavUIVariant(true));
  WantArrows(CTavUIVariant(true));
  OnFocus(this, &CTavUIListSelector::OnFocusHandler);
  OnKeyboardEvent(this, &CTavUIListSelector::OnKeyboardEventHandler);
}

CTavUIListSelector::~CTavUIListSelector() { m_spSelected.Release(); }

CTavUIListSelector::CSelectorItem* CTavUIListSelector::AddItem() {
  auto* pItem = new CSelectorItem(this);
  BeginItem()->AddRow(pItem);
  EndItem();
  return pItem;
}

CRefCountingPtr<ITavUIElement> CTavUIListSelector::GetItemElement(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetItemsCount()) return CRefCountingPtr<ITavUIElement>();
  TAV::CTavArray<CRefCountingPtr<ITavUIElement>> elements;
  GetItemElements(nIndex, elements);
  if (elements.GetCount() == 0) return CRefCountingPtr<ITavUIElement>();
  return elements[0];
}

bool CTavUIListSelector::SetSelected(int nIndex) {
  CRefCountingPtr<ITavUIElement> sp = GetItemElement(nIndex);
  if (!sp || sp == static_cast<ITavUIElement*>(m_spSelected)) return false;
  if (m_spSelected) Replace(m_spSelected, nullptr, kSelected);
  // A press comes while the pointer is over the item, so the hover class must go here: once the
  // item is the clicked one, the mouse handler skips its exit and the class would stay.
  Replace(sp, kSelected, kHilighted);
  m_spSelected = sp;
  return true;
}

bool CTavUIListSelector::Select(int nIndex) {
  if (!SetSelected(nIndex)) return false;
  // Recorded only after the mark has moved, so a refused index leaves the clicked item and the
  // scroll position as they were.
  SetClickedItem(nIndex);
  EnsureItemVisible(nIndex);
  return true;
}

bool CTavUIListSelector::OnFocusHandler() {
  if (SetSelected(GetClickedItem())) FireChange();
  return false;
}

bool CTavUIListSelector::OnKeyboardEventHandler(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || !pEvent->m_bDown) return false;
  const int c = GetClickedItem();
  const int n = GetItemsCount();
  int nTarget = -1;
  if (pEvent->m_nKeyCode == 40) {
    // No wrap at the ends: with 3 items, Down on item 2 leaves nTarget at -1, so nothing is
    // selected, yet the key still counts as handled.
    if (c >= 0 && c < n - 1) nTarget = c + 1;
  } else if (pEvent->m_nKeyCode == 38) {
    if (c >= 1 && c < n) nTarget = c - 1;
  } else {
    return false;
  }
  if (nTarget >= 0 && Select(nTarget)) FireChange();
  return true;
}

// --- The markup builder's hooks

namespace {

CRefCountingPtr<ITavUIElement> HookCreate(EnTavUIElementType eKind, ITavUIElement* pParent) {
  if (eKind == enElement_ListSelector) {
    return CRefCountingPtr<ITavUIElement>(new CTavUIListSelector);
  }
  auto* pSelector = dynamic_cast<CTavUIListSelector*>(pParent);
  return CRefCountingPtr<ITavUIElement>(new CTavUIListSelector::CSelectorItem(pSelector));
}

// The element exists already, so it gets its row here and not through `AddItem`, which would make
// a new one.
void HookAddItem(ITavUIElement* pSelector, ITavUIElement* pElement) {
  if (auto* p = dynamic_cast<CTavUIListSelector*>(pSelector)) {
    p->BeginItem()->AddRow(pElement);
    p->EndItem();
  }
}

void HookSelect(ITavUIElement* pSelector, int nIndex) {
  if (auto* p = dynamic_cast<CTavUIListSelector*>(pSelector)) p->Select(nIndex);
}

int HookClicked(ITavUIElement* pSelector) {
  auto* p = dynamic_cast<CTavUIListSelector*>(pSelector);
  return p ? p->GetClickedItem() : -1;
}

}  // namespace

void TavUIInstallListSelectorHooks() {
  CTavUIHtmlContainer::ListSelectorHooks hooks;
  hooks.pfnCreate = &HookCreate;
  hooks.pfnAddItem = &HookAddItem;
  hooks.pfnSelect = &HookSelect;
  hooks.pfnGetClickedItem = &HookClicked;
  CTavUIHtmlContainer::SetListSelectorHooks(hooks);
}
