// tav-ui-box-layout.h: elements stacked in one line, left to right
// (horizontal box) or top to bottom (vertical box), one gap apart.
//
// Each element's cell properties say how long it is along the line (fixed,
// percent of the box, a share of the free space, or its own size), where
// it sits across the line (from the edge or aligned) and its paddings.
// Sizes read the paddings scaled, placement reads them as stored.
//
// The slot sizes of the last computation are kept (one per item, 0 for
// invisible ones); placement uses them.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include <vector>

#include "ui/core/tav-ui-container.h"

class CTavUIBoxLayout : public ITavUILayoutManager {
 public:
  enum EnSizeKind { enPreferred, enMin, enEffective };

  void SetVertical(bool bVertical) { m_bVertical = bVertical; }
  bool IsVertical() const { return m_bVertical; }
  void SetGap(int nGap) { m_nGap = nGap; }

  bool GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) override;
  TavSize GetMinSize(ITavUIContainer* pContainer) override;
  // False when the box takes the proposal as it is.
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

  // The box's size for one way of measuring; fills the slot sizes. With
  // flexible items the main total holds the fixed sizes, the gaps and only
  // the remainder of the shares' division.
  TavSize ComputeLayout(ITavUIContainer* pContainer, EnSizeKind kind, const TavSize& avail);
  void ApplyLayout(ITavUIContainer* pContainer, const TavRect& rc, bool bUpdate);
  // Width of the run of items from nFirst (to the end, or while centred).
  int ComputeSubsetWidth(ITavUIContainer* pContainer, int nFirst, bool bStopAtAligned);
  int GetSlotWidth(int i) const { return m_widths[size_t(i)]; }
  int GetSlotHeight(int i) const { return m_heights[size_t(i)]; }

 private:
  void ApplyVertical(ITavUIContainer* pContainer, const TavRect& rc, bool bUpdate);
  void ApplyHorizontal(ITavUIContainer* pContainer, const TavRect& rc, bool bUpdate);

  bool m_bVertical = false;
  int m_nGap = 0;
  std::vector<int> m_widths;   // slot widths of the last computation
  std::vector<int> m_heights;  // slot heights of the last computation
};
