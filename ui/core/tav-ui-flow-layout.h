// tav-ui-flow-layout.h: elements one after the other in rows, a new row
// when the next one does not fit; or, aligned, a grid of equal columns
// whose count is the largest for which the widest element of each column
// still fits; balanced, the finished arrangement is centred as a block.
//
// Items are measured by their preferred size (their minimum without one);
// an invisible element counts as 0 by 0 but keeps its place and its gap.
// The layout keeps no state between calls and reads no style property.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include <climits>

#include "portable/core/tav-array.h"
#include "ui/core/tav-ui-container.h"

class CTavUIFlowLayout : public ITavUILayoutManager {
 public:
  // One arranged item; the rectangle is relative to (0, 0) until placed.
  struct ElementInfo {
    using tav_relocatable = std::true_type;
    ITavUIElement* m_pElement = nullptr;  // not owned
    TavRect m_rect;
  };

  void SetAlignColumns(bool b) { m_bAlignColumns = b; }
  void SetBalanced(bool b) { m_bBalanced = b; }
  void SetGaps(int nHorizontal, int nVertical) {
    m_nHorizGap = nHorizontal;
    m_nVertGap = nVertical;
  }
  // At least 1.
  void SetMaxColumns(int n) { m_nMaxColumns = n < 1 ? 1 : n; }
  bool IsAlignColumns() const { return m_bAlignColumns; }
  bool IsBalanced() const { return m_bBalanced; }
  int GetMaxColumns() const { return m_nMaxColumns; }

  // All items in one row, with a gap after each (the last included).
  bool GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) override;
  TavSize GetMinSize(ITavUIContainer*) override { return TavSize(); }
  // The needed size when the proposal is narrower or lower; else false and
  // the proposal stands.
  bool AdjustSize(ITavUIContainer* pContainer, TavSize& size) override;
  void UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea, bool bUpdate,
                    bool bMirror) override;
  bool NeedsViewAreaChangeNotications() const override { return false; }
  void OnChangeViewArea(ITavUIContainer*, const TavRect&, const TavRect&,
                        const TavRect&) override {}
  void Reset() override {}
  TAV::CStringT<char16_t> ToString(const ITavUIContainer*) const override {
    return TAV::CStringT<char16_t>();
  }

  void CalculateLayout(ITavUIContainer* pContainer, TAV::CTavArray<ElementInfo>& result,
                       const TavSize& avail, int& nNeededWidth, int& nNeededHeight);
  void CalculateAlignedLayout(ITavUIContainer* pContainer, TAV::CTavArray<ElementInfo>& result,
                              const TavSize& avail, int& nNeededWidth, int& nNeededHeight);

 private:
  void Arrange(ITavUIContainer* pContainer, TAV::CTavArray<ElementInfo>& result,
               const TavSize& avail, int& nNeededWidth, int& nNeededHeight);
  void BalanceHoriz(TAV::CTavArray<ElementInfo>& result, int nAvailWidth, int& nNeededWidth);

  bool m_bAlignColumns = false;
  bool m_bBalanced = false;
  int m_nHorizGap = 0;  // after every element of a row
  int m_nVertGap = 0;   // between rows
  int m_nMaxColumns = INT_MAX;
};
