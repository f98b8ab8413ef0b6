// tav-ui-selector-layout.h: the layout of panes that show one element at a
// time (pages of a tab view). Every element gets the whole area; the size
// follows the selected element, or the largest of all elements.
//
// The owner keeps the selected index below the item count (or negative:
// none); which element is shown is the owner's business. No style property
// is read and hidden elements take part in the sizing.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include "ui/core/tav-ui-container.h"

class CTavUISelectorLayout : public ITavUILayoutManager {
 public:
  void SetSelectedTab(int nIndex) { m_nSelectedTab = nIndex; }
  void SetUseAllItems(bool bUseAll) { m_bUseAllItems = bUseAll; }

  // With all items: the largest width and height of the elements that have
  // a preferred size (false when none has). Else the selected element's.
  bool GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) override;
  TavSize GetMinSize(ITavUIContainer* pContainer) override;
  // The selected element's answer, also with all items.
  bool AdjustSize(ITavUIContainer* pContainer, TavSize& size) override;
  // Every element gets the whole rectangle.
  void UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea, bool bUpdate,
                    bool bMirror) override;
  bool NeedsViewAreaChangeNotications() const override { return false; }
  void OnChangeViewArea(ITavUIContainer*, const TavRect&, const TavRect&,
                        const TavRect&) override {}
  void Reset() override {}
  TAV::CStringT<char16_t> ToString(const ITavUIContainer*) const override {
    return TAV::CStringT<char16_t>();
  }

 private:
  ITavUIElement* Selected(ITavUIContainer* pContainer) const;

  int m_nSelectedTab = 0;  // negative: none
  bool m_bUseAllItems = false;
};
