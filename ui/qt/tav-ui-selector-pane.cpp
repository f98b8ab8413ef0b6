// tav-ui-selector-pane.cpp: the selector pane.
#include "ui/qt/tav-ui-selector-pane.h"

#include "portable/core/tav-base.h"
#include "ui/qt/tav-ui-layout-builder.h"

// Keeps a row of content elements, each with a caller's identifier, and tracks which one is
// selected. An index means the same item in `m_itemIds` and among the pane's child elements, so
// methods that add, move or remove an item change both. `SetSelectedItemIndex` records the
// selection and passes it to the layout, while showing and hiding the contents is left to its
// callers. It reads the identifier from `m_itemIds`, so that array must be up to date before it is
// called.
CTavUISelectorPaneBase::CTavUISelectorPaneBase() : CTavUIPane(nullptr, nullptr, &m_layout) {
  m_layout.SetSelectedTab(-1);
}

bool CTavUISelectorPaneBase::HasCurrentItem() const {
  const bool b = m_nCurrentItemIndex >= 0 && m_pCurrentItem;
  TAV_ASSERT_EX(b, 0, "m_nCurrentItemIndex>=0 && m_pCurrentItem!=NULL", 1);
  return b;
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::UseAllItems(bool b) {
  m_layout.SetUseAllItems(b);
  return this;
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::AddItem(void* pId, ITavUIElement* pContent) {
  m_pCurrentItem = pContent;
  m_itemIds.Add(pId);
  m_nCurrentItemIndex = static_cast<int>(m_itemIds.GetCount()) - 1;
  pContent->SetVisible(false);
  AddElement(pContent);
  // The count includes the item just added, so this holds for the first item, and again for the
  // first one after `DeleteAllItems`.
  if (m_itemIds.GetCount() == 1) Selected();
  return this;
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::AddItem() {
  return AddItem(nullptr, new CTavUISpace);
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::InsertItem(int nIndex, void* pId,
                                                           ITavUIElement* pContent) {
  m_pCurrentItem = pContent;
  m_nCurrentItemIndex = nIndex;
  m_itemIds.InsertAt(static_cast<size_t>(nIndex), pId);
  // The element now at this index must be fetched before the insertion, which moves it along. An
  // index equal to the count has no such element; use `AddItem` to append.
  ITavUIElement* pBefore = GetItem(nIndex);
  InsertBefore(pContent, pBefore);
  pContent->SetVisible(false);
  // Keeps the same item selected: with item 2 selected, inserting at 1 or 2 makes it 3, while
  // inserting at 3 changes nothing.
  if (m_nSelectedItemIndex >= nIndex) SetSelectedItemIndex(m_nSelectedItemIndex + 1);
  return this;
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::InsertItem(int nIndex) {
  return InsertItem(nIndex, nullptr, new CTavUISpace);
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::Selected() {
  if (!HasCurrentItem()) return this;
  SetSelectedItemIndex(m_nCurrentItemIndex);
  m_pCurrentItem->SetVisible(true);
  return this;
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::ItemIdentifier(void* pId) {
  if (!HasCurrentItem()) return this;
  m_itemIds[static_cast<size_t>(m_nCurrentItemIndex)] = pId;
  return this;
}

void CTavUISelectorPaneBase::ReplaceContent(int nIndex, ITavUIElement* pContent) {
  // The reference keeps the old content alive during the swap. Inserting the new content in front
  // and then removing the old leaves the new one at the same index, so the identifiers need no
  // change.
  CRefCountingPtr<ITavUIElement> spOld(GetItem(nIndex));
  InsertBefore(pContent, spOld);
  RemoveElement(spOld);
  pContent->SetVisible(nIndex == m_nSelectedItemIndex);
}

CTavUISelectorPaneBase* CTavUISelectorPaneBase::ItemContent(ITavUIElement* pContent) {
  if (!HasCurrentItem()) return this;
  ReplaceContent(m_nCurrentItemIndex, pContent);
  // A following `Selected` must show the new content, not the one just removed.
  m_pCurrentItem = pContent;
  return this;
}

int CTavUISelectorPaneBase::GetItemIndex(void* pId) const {
  // Identifiers are compared as pointers and need not be unique: the first match wins.
  for (size_t i = 0; i < m_itemIds.GetCount(); i++) {
    if (m_itemIds[i] == pId) return static_cast<int>(i);
  }
  return -1;
}

ITavUIElement* CTavUISelectorPaneBase::GetItemContent(void* pId) {
  const int n = GetItemIndex(pId);
  return n < 0 ? nullptr : GetItem(n);
}

void CTavUISelectorPaneBase::SetItemContent(void* pId, ITavUIElement* pContent) {
  const int n = GetItemIndex(pId);
  if (n < 0) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  ReplaceContent(n, pContent);
}

void CTavUISelectorPaneBase::ChangeItemIdentifier(void* pOldId, void* pNewId) {
  const int n = GetItemIndex(pOldId);
  if (n < 0) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return;
  }
  m_itemIds[static_cast<size_t>(n)] = pNewId;
}

void CTavUISelectorPaneBase::MoveItem(int nFrom, int nTo) {
  if (nFrom == nTo) return;
  MoveElement(nFrom, nTo);
  void* pId = m_itemIds[static_cast<size_t>(nFrom)];
  // `nTo` is the index after the removal. Moving 0 to 2 in A, B, C, D gives B, C, A, D; a selected
  // B goes from 1 to 0, and a selected D stays at 3.
  m_itemIds.RemoveAt(static_cast<size_t>(nFrom), 1);
  m_itemIds.InsertAt(static_cast<size_t>(nTo), pId);
  const int s = m_nSelectedItemIndex;
  if (s < 0) return;
  int nNew = s;
  if (s == nFrom) {
    nNew = nTo;
  } else if (nFrom < s && s <= nTo) {
    nNew = s - 1;
  } else if (nTo <= s && s < nFrom) {
    nNew = s + 1;
  } else {
    return;
  }
  SetSelectedItemIndex(nNew);
}

bool CTavUISelectorPaneBase::DeleteItem(int nIndex) {
  m_itemIds.RemoveAt(static_cast<size_t>(nIndex), 1);
  RemoveElement(GetItem(nIndex));
  if (nIndex == m_nSelectedItemIndex) {
    // No neighbour takes over: after the selected item is deleted nothing is selected until the
    // caller chooses again.
    SetSelectedItemIndex(-1);
  } else if (nIndex < m_nSelectedItemIndex) {
    // The selected item moved down by one: with 3 selected, deleting 1 makes it 2.
    SetSelectedItemIndex(m_nSelectedItemIndex - 1);
  }
  return true;
}

bool CTavUISelectorPaneBase::DeleteItem(void* pId) {
  const int n = GetItemIndex(pId);
  if (n < 0) return false;
  // Goes through the virtual overload, so a subclass that overrides deletion by index is also
  // reached from here.
  return DeleteItem(n);
}

void CTavUISelectorPaneBase::DeleteAllItems() {
  m_itemIds.RemoveAll();
  RemoveAll();
  // With no current item, the builder calls assert and change nothing until an item is added.
  m_nCurrentItemIndex = -1;
  m_pCurrentItem.Release();
  SetSelectedItemIndex(-1);
}

void CTavUISelectorPaneBase::SelectItemIndex(int nIndex) {
  if (nIndex == m_nSelectedItemIndex) return;
  // The old content must be hidden before the stored index is overwritten. An index of -1 hides it
  // and shows nothing; other values must be below the item count.
  if (m_nSelectedItemIndex >= 0) GetItem(m_nSelectedItemIndex)->SetVisible(false);
  SetSelectedItemIndex(nIndex);
  if (nIndex >= 0) GetItem(nIndex)->SetVisible(true);
}

bool CTavUISelectorPaneBase::SelectItem(void* pId) {
  const int n = GetItemIndex(pId);
  if (n < 0) return false;
  SelectItemIndex(n);
  return true;
}

void CTavUISelectorPaneBase::SetSelectedItemIndex(int nIndex) {
  m_nSelectedItemIndex = nIndex;
  m_pSelectedItem = nIndex < 0 ? nullptr : m_itemIds[static_cast<size_t>(nIndex)];
  m_layout.SetSelectedTab(nIndex);
}
