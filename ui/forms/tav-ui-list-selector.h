// tav-ui-list-selector.h: `CTavUIListSelector`, a scrollable list whose rows
// are panes the caller fills (an image and a text in forms), exactly one of
// them the selected item.
//
// Built on the list pane of ui/qt (`CTavUIListPane`: rows of elements, the
// scrolling and the clicked item index). The selector adds the selected
// mark (the class "TAVUI_LISTSELECTOR_ITEM_SELECTED"), the hover mark
// ("TAVUI_LISTSELECTOR_ITEM_HILIGHTED") and the input: a left press on an
// item, Up and Down (key codes 38, 40), and focus, which selects the item
// the list pane last recorded as clicked. Every change the user makes
// raises a bubbling change event (code 7) on the selector; `Select` and
// `SetSelected` raise nothing.
//
//   CRefCountingPtr<CTavUIListSelector> sp(new CTavUIListSelector);
//   sp->AddItem()->Layout().Add(new CTavUIStatic(u"First"))->EndLayout();
//   sp->Select(0);
//
// `TavUIInstallListSelectorHooks` gives the markup builder its list
// selectors (markup kinds 15 and 16).
//
// Thread-safety: GUI thread only.
#pragma once

#include "ui/qt/tav-ui-list-pane.h"
#include "ui/qt/tav-ui-table-pane.h"

class CTavUIListSelector : public CTavUIListPane {
 public:
  class CSelectorItem : public CTavUITablePane {
   public:
    // Not added to the selector (`AddItem` does that).
    explicit CSelectorItem(CTavUIListSelector* pSelector);
    bool OnItemMouseEventHandler(CTavUIEvent* pEvent);
    CTavUIListSelector* GetSelector() const { return m_pSelector; }

   protected:
    ~CSelectorItem() override = default;

   private:
    CTavUIListSelector* m_pSelector;  // not counted: the selector owns the item
  };

  CTavUIListSelector();

  // A new item as the only element of a new row; fill it through its layout.
  CSelectorItem* AddItem();
  // `SetSelected`, then the clicked item and scrolling; whether it changed.
  bool Select(int nIndex);
  // Moves the selected mark; false for a bad index, an empty row or the
  // item selected already.
  bool SetSelected(int nIndex);
  // The first element of the item's row, or empty.
  CRefCountingPtr<ITavUIElement> GetItemElement(int nIndex) const;
  ITavUIElement* GetSelectedElement() const { return m_spSelected; }
  bool OnFocusHandler();
  bool OnKeyboardEventHandler(CTavUIEvent* pEvent);

 protected:
  ~CTavUIListSelector() override;

 private:
  void FireChange() { FireSimpleEvent(ITavUIElement::enEvent_Change, true); }

  CRefCountingPtr<ITavUIElement> m_spSelected;
};

// Installs the markup builder's list selector hooks (idempotent).
void TavUIInstallListSelectorHooks();
