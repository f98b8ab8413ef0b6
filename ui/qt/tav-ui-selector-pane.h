// tav-ui-selector-pane.h: the selector pane, which shows exactly one of its
// items (a content element with an identifier the caller chooses) in its
// whole area, like a tab view without tabs.
//
// Items are added builder-style: each `AddItem` or `InsertItem` makes the
// new item current, and `Selected`, `ItemIdentifier` and `ItemContent` act
// on it. The first item added is selected. Selection changes fire nothing.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "portable/core/tav-array.h"
#include "ui/core/tav-ui-selector-layout.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-pane.h"

class ITavUISelector {
 public:
  virtual bool SelectItem(void* pItem) = 0;
  virtual void* GetSelectedItem() = 0;

 protected:
  ~ITavUISelector() = default;
};

class CTavUISelectorPaneBase : public CTavUIPane, public ITavUISelector {
 public:
  CTavUISelectorPaneBase();

  CTavUISelectorPaneBase* UseAllItems(bool b);
  CTavUISelectorPaneBase* AddItem(void* pId, ITavUIElement* pContent);
  CTavUISelectorPaneBase* AddItem();
  // REQUIRES: 0 <= index < GetItemCount().
  CTavUISelectorPaneBase* InsertItem(int nIndex, void* pId, ITavUIElement* pContent);
  CTavUISelectorPaneBase* InsertItem(int nIndex);
  // On the current item.
  CTavUISelectorPaneBase* Selected();
  CTavUISelectorPaneBase* ItemIdentifier(void* pId);
  CTavUISelectorPaneBase* ItemContent(ITavUIElement* pContent);

  int GetItemCount() const { return GetCount(); }
  int GetItemIndex(void* pId) const;
  ITavUIElement* GetItemContent(void* pId);
  ITavUIElement* GetItemContent(int nIndex) { return GetItem(nIndex); }
  void* GetItemIdentifier(int nIndex) const { return m_itemIds[static_cast<size_t>(nIndex)]; }
  int GetSelectedItemIndex() const { return m_nSelectedItemIndex; }

  void SetItemContent(void* pId, ITavUIElement* pContent);
  void ChangeItemIdentifier(void* pOldId, void* pNewId);
  void MoveItem(int nFrom, int nTo);
  virtual bool DeleteItem(int nIndex);
  bool DeleteItem(void* pId);
  virtual void DeleteAllItems();
  virtual void SelectItemIndex(int nIndex);
  void* GetSelectedItem() override { return m_pSelectedItem; }
  bool SelectItem(void* pId) override;
  void SetSelectedItemIndex(int nIndex);

 protected:
  ~CTavUISelectorPaneBase() override = default;

 private:
  // Replaces the content at the index, visible when that item is selected.
  void ReplaceContent(int nIndex, ITavUIElement* pContent);
  bool HasCurrentItem() const;

  CRefCountingPtr<ITavUIElement> m_pCurrentItem;
  int m_nCurrentItemIndex = -1;
  TAV::CTavArray<void*> m_itemIds;
  int m_nSelectedItemIndex = -1;
  void* m_pSelectedItem = nullptr;
  CTavUISelectorLayout m_layout;
};

class CTavUISelectorPane : public CTavUISelectorPaneBase,
                           public CTavUIElementBaseSettingsT<CTavUISelectorPane> {
 protected:
  ~CTavUISelectorPane() override = default;
};
