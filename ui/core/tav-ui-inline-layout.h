// tav-ui-inline-layout.h: elements set like the inline content of an HTML
// page (`CTavUIHtmlLayout`). Elements follow each other on a line until
// one ends the line (`HtmlItemLastInLine`); a block (`HtmlItemIsBlock`)
// stands on a line of its own. Lines are never broken by width.
//
// Within a line an element's width is fixed, a percentage of the width,
// a fill share of the free width, or its own; the last percent element of
// a line absorbs the line's slack or overflow. Lines with a flexible
// element share the free height, and the last line stretches to the
// bottom. Elements are aligned left, centred or right, and top, centred
// or bottom within their line.
//
// The lines are built on demand and kept until `Reset` (the owner calls
// it when elements are added, removed or restyled; a placement ends with
// it).
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include "ui/core/tav-ui-container.h"

class CTavUIHtmlLayout : public ITavUILayoutManager {
 public:
  struct ItemInfo {
    bool m_bIsBlock = false;
    int m_nWidthMode = 3;  // 0 fixed, 1 percent, 2 fill, 3 by content
    int m_nWidthValue = 0;
    int m_nHeightMode = 3;  // 0 fixed, 1 percent, 2 flexible, 3 by content
    int m_nHeightValue = 0;
    int m_nHorizAlign = 1;  // 0 centre, 1 left, 2 right
    int m_nVertAlign = 1;   // 0 centre, 1 top, 2 bottom
    int m_nWidth = 0;       // the slot, paddings included
    int m_nHeight = 0;
  };
  struct LineInfo {
    int m_nHeight = 0;
    bool m_bFlexibleHeight = false;
    std::vector<ItemInfo> m_items;
  };

  void SetGaps(int nHorizontal, int nVertical) {
    m_nHorizGap = nHorizontal;
    m_nVertGap = nVertical;
  }
  void SetDefaultAlignment(int nHorizontal, int nVertical) {
    m_nDefaultHorizAlign = nHorizontal;
    m_nDefaultVertAlign = nVertical;
  }

  // The modes are ignored here: each line's measured elements side by side.
  bool GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) override;
  TavSize GetMinSize(ITavUIContainer* pContainer) override;
  // The content size for the proposal; true when it differs.
  bool AdjustSize(ITavUIContainer* pContainer, TavSize& size) override;
  void UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea, bool bUpdate,
                    bool bMirror) override;
  bool NeedsViewAreaChangeNotications() const override { return false; }
  void OnChangeViewArea(ITavUIContainer*, const TavRect&, const TavRect&,
                        const TavRect&) override {}
  void Reset() override { m_pState.reset(); }
  TAV::CStringT<char16_t> ToString(const ITavUIContainer*) const override {
    return TAV::CStringT<char16_t>();
  }

  // The lines of the current state (built by the size queries).
  const std::vector<LineInfo>* GetLines() const { return m_pState.get(); }

 private:
  void InitLayoutState(ITavUIContainer* pContainer);
  void InitItemInfo(ITavUIElement* pElement, ItemInfo& info) const;
  bool ComputeLine(ITavUIContainer* pContainer, int nFirst, const TavSize& avail, LineInfo& line,
                   int& nLineWidth);
  TavSize ComputeLayout(ITavUIContainer* pContainer, const TavSize& avail);
  TavSize ComputeLayoutSize(ITavUIContainer* pContainer, bool bPreferred);

  int m_nHorizGap = 0;
  int m_nVertGap = 0;
  int m_nDefaultHorizAlign = 1;
  int m_nDefaultVertAlign = 1;
  std::unique_ptr<std::vector<LineInfo>> m_pState;  // the lines; null until built
};
