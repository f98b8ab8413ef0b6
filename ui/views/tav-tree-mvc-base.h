// tav-tree-mvc-base.h: `CTavUITreeMVCBase`, the platform-independent logic
// of the toolkit's own tree and table control, as far as it is built: the
// binding to a model, the row geometry, and the display set, the flat
// list of rows the view shows.
//
// The display set. A view never walks its model to draw, hit-test or
// navigate: it keeps the rows it shows (the items whose ancestors are all
// expanded) in display order, in one contiguous array with absolute tops
// followed by an end row whose top is the total height, plus a hash map
// from item to row and the focus, pressed, tracked and anchor rows and the
// selected items. Invariants, kept by every operation:
//   - rows are in pre-order: an expanded row is followed by the rows of its
//     children, each followed by its own subtree when expanded;
//   - tops never decrease; the end row's top is the total height;
//   - `indexByIter` holds exactly the shown items with their row indexes;
//   - every row holds one item reference on the model (`Insert`,
//     `RemoveItem`, `Collapse`, `Copy`, `UnrefModel` keep the count;
//     `Init` and the destructor drop rows silently, so the owner calls
//     `UnrefModel` first);
//   - the focus, pressed, anchor and tracked indexes are nil or rows.
// Hit testing is a binary search, the total height one read, an item's
// row one hash lookup; expanding builds the children's rows apart and
// inserts them as one block. Nothing reads past the rows: a stored child
// count larger than the rows that follow stops at the end.
//
// Expansion is lazy: `DisplaySetExpand` asks the model only about the
// children it loads (their count and their own child counts), so a model
// of any size costs what the shown rows cost.
//
// The rest of the view (sorting and search, focus and selection, drawing,
// the native element) derives from this class; `HandleModelEvent` is left
// to it. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-ref-ptr.h"
#include "ui/views/tav-tree-mvc-column.h"
#include "ui/views/tav-tree-mvc-model.h"
#include "ui/views/tav-tree-mvc-renderer.h"

class CTavUITreeMVCBase : public ITavUITreeMVCModelListener {
 public:
  // No row.
  static constexpr unsigned long kNil = static_cast<unsigned long>(-1);

  // One row, a plain value.
  struct DisplaySetItem {
    enum : uint16_t {
      kHasChildren = 1,
      kExpanded = 2,
      kHasExpandedChild = 4,  // a child was expanded once: children need not be consecutive
    };

    int32_t top = 0;     // y of the row's top edge; the height is the next top minus it
    int32_t indent = 0;  // x where the content starts
    uint16_t flags = 0;
    CTavUITreeMVCIter iter;
    int64_t childCount = -1;  // as last asked; -1: not asked yet

    bool HasChildren() const { return (flags & kHasChildren) != 0; }
    bool IsExpanded() const { return (flags & kExpanded) != 0; }
    // Asks the model once (null model: soft assertion, 0, nothing stored).
    int64_t GetChildCount(CTavUITreeMVCModel* pModel);
  };
  using DisplaySetItems = TAV::CTavArray<DisplaySetItem>;

  class DisplaySet {
   public:
    DisplaySet();
    DisplaySet(const DisplaySet&) = delete;
    DisplaySet& operator=(const DisplaySet&) = delete;

    // No rows, nothing loaded, no focus, no selection (no model call).
    void Init();
    static bool IsNil(unsigned long nIndex) { return nIndex == kNil; }
    // True for nil and for row indexes.
    bool CheckIndex(unsigned long nIndex) const { return IsNil(nIndex) || nIndex < GetRowCount(); }
    unsigned long GetRowCount() const { return static_cast<unsigned long>(items.GetCount() - 1); }
    // The item's row, or nil.
    unsigned long FindByIter(const CTavUITreeMVCIter& item) const;
    int GetTotalHeight() const { return items[items.GetCount() - 1].top; }
    int GetRowHeight(unsigned long nIndex) const;
    // The last row whose top is not above y: true; false with nil when y is
    // negative, not below the total height, or there are no rows.
    bool HitTest(int y, unsigned long& nIndex) const;
    // Moves the index past the row and its shown subtree (never past the
    // rows).
    void EnumItems(unsigned long& nIndex) const;
    // Adds delta to the top of every row after the index and the end row.
    void ShiftItems(unsigned long nIndex, int nDelta);
    // Inserts the block before the row at the index (the row count
    // appends); the block's tops are the caller's, `nHeight` its total
    // height. Empty block or bad index: soft assertion, nothing changes.
    void Insert(CTavUITreeMVCModel* pModel, unsigned long nIndex, int nHeight,
                const DisplaySetItems& rows);
    // Removes one row (not its subtree). A removed focus moves to the row
    // before it when `bMoveFocus` (for the first row: the row that took its
    // place, nil when none is left).
    void RemoveItem(unsigned long nIndex, bool bMoveFocus, CTavUITreeMVCModel* pModel);
    // Removes the shown subtree of an expanded row; always 0.
    int Collapse(CTavUITreeMVCModel* pModel, unsigned long nIndex);
    // `RemoveItemRef` for every row's item; the rows stay.
    void UnrefModel(CTavUITreeMVCModel* pModel);
    // Makes this set a copy of another (references moved accordingly).
    void Copy(const DisplaySet& other, CTavUITreeMVCModel* pModel);
    // The built-in self-check over a one-item store.
    static bool SelfTest();

    bool rootExpanded = false;
    DisplaySetItems items;  // the rows, then the end row
    TAV::CTavMap<CTavUITreeMVCIter, unsigned long> indexByIter;
    unsigned long focusIndex = kNil;
    unsigned long pressedIndex = kNil;
    unsigned long trackIndex = kNil;
    unsigned long anchorIndex = kNil;
    TAV::CRBMap<CTavUITreeMVCIter, bool> selection;

   private:
    void Reindex(unsigned long nFrom);
  };

  CTavUITreeMVCBase();
  ~CTavUITreeMVCBase() override;
  CTavUITreeMVCBase(const CTavUITreeMVCBase&) = delete;
  CTavUITreeMVCBase& operator=(const CTavUITreeMVCBase&) = delete;

  // Detaches the current model, takes the new one (may be null), registers
  // with it and starts one empty display set. The top level is loaded by
  // `DisplaySetExpand` (nil).
  void SetModel(CTavUITreeMVCModel* pModel);
  CTavUITreeMVCModel* GetModel() const { return m_spModel; }
  // Drops every row's item reference, unregisters, deletes the columns'
  // search indices and the row height cache. Nothing for null.
  void DisconnectModel(CTavUITreeMVCModel* pModel);
  // The head of the stack of display sets.
  DisplaySet* GetDisplaySet() { return m_displaySets.GetHead(); }
  // The columns in display order.
  TAV::CTavArray<CRefCountingPtr<CTavUITreeMVCColumn>>& GetColumns() { return m_columns; }

  // Loads the children of the row (the top level for nil) into the current
  // display set; returns the height added (0 when nothing was loaded).
  int DisplaySetExpand(unsigned long nIndex);
  // The height of the item's row: the tallest cell of any column and the
  // expander, cached per parent unless heights are measured per item.
  int ComputeItemHeight(const CTavUITreeMVCIter& item);
  // The expander renderer's larger size of its two states (0 x 0 without).
  TavSize ComputeExpanderSize();
  int GetLevelIndent() const { return m_nLevelIndent; }
  void SetLevelIndent(int nIndent) { m_nLevelIndent = nIndent; }
  int GetLevelStep() const { return m_nLevelStep; }
  void SetRecomputeItemHeightOnResize() { m_bRecomputeItemHeightOnResize = true; }
  void SetMoveFocusOnDelete(bool b) { m_bMoveFocusOnDelete = b; }
  CTavUITreeMVCRenderer* GetExpanderRenderer() const { return m_spExpander; }

 protected:
  CRefCountingPtr<CTavUITreeMVCModel> m_spModel;
  TAV::CTavArray<CRefCountingPtr<CTavUITreeMVCColumn>> m_columns;
  int m_nLevelStep = -1;  // -1: not computed yet
  int m_nLevelIndent = 0;
  TavSize m_expanderSize{-1, -1};
  TAV::CTavMap<CTavUITreeMVCIter, int> m_rowHeightCache;
  bool m_bRecomputeItemHeightOnResize = false;
  bool m_bMoveFocusOnDelete = true;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spExpander;
  TAV::CTavList<TAV::CTavAutoPtr<DisplaySet>> m_displaySets{10};
};
