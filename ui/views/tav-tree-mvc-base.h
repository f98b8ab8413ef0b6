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
#include "ui/core/tav-ui-geometry.h"
#include "ui/views/tav-tree-mvc-column.h"
#include "ui/views/tav-tree-mvc-model.h"
#include "ui/views/tav-tree-mvc-renderer.h"
#include "ui/views/tav-tree-mvc-search-index.h"

// One condition of a search: kind 0, the text occurs in the value of the
// view column at position `column` (for later terms: of the model column
// of that number).
struct CTavUITreeMVCTerm {
  uint64_t column = 0;
  uint32_t kind = 0;
  TAV::CStringT<char16_t> text;
  using tav_relocatable = std::true_type;
};

// A search request; combination 1: every term holds (no other is known).
class CTavUITreeMVCClause : public TAV::CTavList<CTavUITreeMVCTerm> {
 public:
  CTavUITreeMVCClause() : TAV::CTavList<CTavUITreeMVCTerm>(10) {}
  uint32_t combination = 1;
};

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
  // During one sort: the children of each expanded parent, sorted.
  using SortedChildren =
      TAV::CTavMap<CTavUITreeMVCIter, TAV::CTavAutoPtr<TAV::CTavArray<CTavUITreeMVCIter>>>;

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
    // Makes the row (or nil) the focus and the anchor; returns the previous
    // focus. A bad row: soft assertion, the focus becomes nil.
    unsigned long SetFocus(unsigned long nIndex);
    // The same for the hovered row; the anchor is untouched.
    unsigned long SetTrack(unsigned long nIndex);
    // Adds the focused row's item to the selection.
    void AddFocusedToSelection();
    // The first row whose item is selected (the row count when only hidden
    // items are); false without rows or selection.
    bool GetSelectionTop(unsigned long& nTop) const;
    // The last row of the selected run from the top; false without rows or
    // when a later row is selected again.
    bool GetSelectionRange(unsigned long nTop, unsigned long& nBottom) const;
    // The shift-click rule: the run's far end stays, the near end moves to
    // the target.
    void UpdateRangedSelection(unsigned long nAnchor, unsigned long nTarget);

    bool rootExpanded = false;
    // A search's result view: it lists its own rows and never loads the
    // model's top level.
    bool resultView = false;
    DisplaySetItems items;  // the rows, then the end row
    TAV::CTavMap<CTavUITreeMVCIter, unsigned long> indexByIter;
    unsigned long focusIndex = kNil;
    unsigned long pressedIndex = kNil;
    unsigned long trackIndex = kNil;
    unsigned long anchorIndex = kNil;
    TAV::CRBMap<CTavUITreeMVCIter, bool> selection;

   private:
    void Reindex(unsigned long nFrom);
    void SelectRows(unsigned long nFrom, unsigned long nTo, bool bSelect);
  };

  enum EnSortOrder { kSortAscending = 0, kSortDescending = 1 };
  // 0: a sort brings the focused row into view (centred) unless it is
  // fully visible; any other value leaves the scroll position alone.
  enum EnSortMode { kSortModeScrollToFocus = 0, kSortModeKeepScroll = 1 };
  // Where `ScrollToItem` places a row and `GetVisibleItem` looks for one.
  enum ItemPosition {
    kPositionTop = 0,
    kPositionCenter = 1,
    kPositionBottom = 2,
    kPositionExpand = 3
  };

  using ShowExpanderFn = bool (*)(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item);
  using ItemCompareFn = int (*)(CTavUITreeMVCModel* pModel, int nColumnId,
                                const CTavUITreeMVCIter& a, const CTavUITreeMVCIter& b);

  CTavUITreeMVCBase();
  ~CTavUITreeMVCBase() override;
  CTavUITreeMVCBase(const CTavUITreeMVCBase&) = delete;
  CTavUITreeMVCBase& operator=(const CTavUITreeMVCBase&) = delete;

  // What the host supplies (the native element).
  // The client rectangle; a null rectangle while there is no view.
  virtual TavRect GetClRect() = 0;
  // Redraws that part of the client area; a null rectangle is ignored.
  virtual void DisplayRect(TavRect rc, signed char bErase) = 0;
  // Lays out the scroll bars for the header plus the total height and
  // gives the scroll position back ((0, 0) when reset).
  virtual void UpdateScrollbars(bool bReset, const TavSize& clientSize, TavPoint& pos) = 0;
  virtual TavSize GetEffectiveScrollBarSizes() = 0;
  virtual bool IsTreeFocused() = 0;
  virtual bool GetExternalColumnSize(int nColumnId, TavSize& size) = 0;
  // The display set at the head of the stack changed.
  virtual void ViewSwitchNotify() = 0;
  virtual void TreeFocusChangeNotify(const CTavUITreeMVCIter& item) = 0;
  virtual void SelectionChangeNotify() = 0;
  virtual void ColumnResizeNotify(int nColumn, int nWidth) = 0;
  virtual void ColumnReorderNotify(int nColumn) = 0;
  virtual int GetVScrollPos() = 0;
  virtual bool SetVScrollPos(const int& nPos) = 0;
  virtual void SetForcedTreeFocus(bool bForced);
  virtual void ScrollToItem(const CTavUITreeMVCIter& item, ItemPosition position,
                            bool bOnlyIfNeeded);

  // Follows one change of the model (every event reaches the columns'
  // search indexes; rows change only once the top level is loaded).
  void HandleModelEvent(CTavUITreeMVCModel::ModelEvent event, const CTavUITreeMVCIter& item,
                        unsigned long nIndex, const CTavUITreeMVCIter* pPrevious) override;

  // Detaches the current model, takes the new one (may be null), registers
  // with it and starts one empty display set; with a client rectangle the
  // top level is loaded at once.
  void SetModel(CTavUITreeMVCModel* pModel);
  CTavUITreeMVCModel* GetModel() const { return m_spModel; }
  // Drops every row's item reference, unregisters, forgets the pending
  // focus and expansions, deletes the columns' search indices and the row
  // height cache. Nothing for null.
  void DisconnectModel(CTavUITreeMVCModel* pModel);
  // The head of the stack of display sets.
  DisplaySet* GetDisplaySet() { return m_displaySets.GetHead(); }
  // The columns in display order.
  TAV::CTavArray<CRefCountingPtr<CTavUITreeMVCColumn>>& GetColumns() { return m_columns; }
  void UpdateSearchIndices(CTavUITreeMVCModel::ModelEvent event, const CTavUITreeMVCIter& item);
  // The row before which a new item (already in the model) goes: after its
  // previous sibling's subtree, or by binary search over sorted siblings
  // (equal ones first).
  unsigned long FindNewItemInsertIndex(DisplaySet& set, const CTavUITreeMVCIter& item,
                                       const CTavUITreeMVCIter& parent, unsigned long nParentRow,
                                       unsigned long nPosition, const CTavUITreeMVCIter* pPrevious);

  // Loads the children of the row (the top level for nil) into the current
  // display set, sorted when a sort is set; returns the height added (0
  // when nothing was loaded).
  int DisplaySetExpand(unsigned long nIndex);
  // The height of the item's row: the tallest cell of any column and the
  // expander, cached per parent unless heights are measured per item.
  int ComputeItemHeight(const CTavUITreeMVCIter& item);
  // Measures every row again and moves the rows below those that changed.
  void RecomputeItemHeights();
  // The row's visible extent in client coordinates, clipped under the
  // header; false when hidden or below the limit.
  bool GetItemTopBottom(unsigned long nIndex, int nLimit, TavRect& rc);
  // The expander renderer's larger size of its two states (0 x 0 without).
  TavSize ComputeExpanderSize();
  int GetLevelIndent() const { return m_nLevelIndent; }
  void SetLevelIndent(int nIndent) { m_nLevelIndent = nIndent; }
  int GetLevelStep() const { return m_nLevelStep; }
  void SetShowBorder(bool b) { m_bShowBorder = b; }
  void SetBorderColor(const TAV::CStringT<char16_t>& sColor) { m_sBorderColor = sColor; }
  CTavUITreeMVCRenderer* GetExpanderRenderer() const { return m_spExpander; }
  CTavUITreeMVCRenderer* GetDelimiterRenderer() const { return m_spDelimiter; }
  CTavUITreeMVCRenderer* GetFillBackgroundRenderer() const { return m_spFillBackground; }
  CTavUITreeMVCRenderer* GetNoSearchResultsRenderer() const { return m_spNoSearchResults; }
  void SetDelimiterRenderer(CTavUITreeMVCRenderer* pRenderer);
  void SetNoSearchResultsRenderer(CTavUITreeMVCRenderer* pRenderer);
  void SetShowExpanders(bool bShow);
  void SetShowExpanderFunc(ShowExpanderFn pfn) { m_pfnShowExpander = pfn; }
  void SetItemCompareFunc(ItemCompareFn pfn) { m_pfnItemCompare = pfn; }
  int GetSortColumnID() const { return m_nSortColumnId; }
  void SetSortColumnID(int nId);
  EnSortOrder GetSortOrder() const { return m_sortOrder; }
  void SetSortOrder(EnSortOrder order);
  EnSortMode GetSortMode() const { return m_sortMode; }
  void SetSortMode(EnSortMode mode) { m_sortMode = mode; }
  void SetRecomputeItemHeightOnResize() { m_bRecomputeItemHeightOnResize = true; }
  void SetResizeColumns(bool b) { m_bResizeColumns = b; }
  void SetDragColumns(bool b) { m_bDragColumns = b; }
  void SetDragItems(bool b) { m_bDragItems = b; }
  void SetMultiSelect(bool b) { m_bMultiSelect = b; }
  void SetFocusFollowSelection(bool b) { m_bFocusFollowSelection = b; }
  void SetMoveFocusOnDelete(bool b) { m_bMoveFocusOnDelete = b; }
  void ClearColumnDragState();
  void ClearItemDragState();
  const TavSize& GetHeaderSize() const { return m_headerSize; }
  const TavPoint& GetScrollPos() const { return m_scrollPos; }
  static bool SelfTest();

  // Sorting and search.
  // Re-sorts the sibling groups of the current tree display set in place
  // (stable; focus, selection and expansion kept).
  void DoSort();
  // Pushes a result view listing the matches of the clause and their
  // ancestors.
  void DoSearch(const CTavUITreeMVCClause& clause);
  // Pops the current result view (nothing in tree view).
  void UndoSearch();
  bool IsInSearchView() const { return m_displaySets.GetCount() > 1; }
  bool IsTermConsistent(const CTavUITreeMVCTerm& term);

  // Focus, selection, scrolling and expansion.
  bool GetFocusedItem(CTavUITreeMVCIter& item);
  void SetFocusedItem(const CTavUITreeMVCIter& item);
  void ResetFocusedItem();
  void UpdateForFocus(unsigned long nIndex, bool bNotify);
  void AddToSelection(const CTavUITreeMVCIter& item);
  void RemoveFromSelection(const CTavUITreeMVCIter& item);
  void ClearSelection();
  void SetSelectedItems(const TAV::CTavList<CTavUITreeMVCIter>& items);
  // The selected items with rows, in display order; false when none.
  bool GetSelectedItems(TAV::CTavList<CTavUITreeMVCIter>& items);
  unsigned long GetSelectedItemCount() {
    return static_cast<unsigned long>(GetDisplaySet()->selection.GetCount());
  }
  bool GetVisibleItem(ItemPosition position, CTavUITreeMVCIter& item);
  bool ScrollOnExpand(const CTavUITreeMVCIter& item, const TavRect& rcClient);
  bool IsItemInViewPort(const CTavUITreeMVCIter& item);
  // Before the top level is loaded the item is remembered and expanded
  // then (in order).
  bool ExpandItem(const CTavUITreeMVCIter& item);
  bool CollapseItem(const CTavUITreeMVCIter& item);
  bool IsExpanded(const CTavUITreeMVCIter& item);
  bool IsInTree(const CTavUITreeMVCIter& item);

  void SetItemTrack(bool bTrack);
  // Makes the row (or nil) and column the hovered cell, repaints what
  // changed and fills the track data.
  void UpdateTracking(unsigned long nIndex, int nColumn);
  const CTavUITreeMVCTrackData& GetTrackData() const { return m_trackData; }
  int GetTrackColumn() const { return m_nTrackColumn; }

  // Columns and header.
  // Appends the column (a reference is added); returns its index.
  unsigned long AddColumn(CTavUITreeMVCColumn* pColumn);
  void SetColumnVisible(unsigned long nIndex, bool bVisible);
  // The effective width (-1 until the header is computed).
  int GetColumnWidth(unsigned long nIndex) const;
  // Before the header is computed: the column's style width; after: its
  // effective width.
  void SetColumnWidth(unsigned long nIndex, int nWidth);
  void SetColumnWidthByID(int nId, int nWidth);
  void SetLastColumnFlexy() { m_bLastColumnFlexy = true; }
  void SetPinColumnWidths(bool b) { m_bPinColumnWidths = b; }
  // The last column takes what the others leave of the client width.
  void RecomputeFlexyColumns(int nClientWidth);
  void ComputeHeaderSize(bool bForce);
  // New column i = old column order[i]; a bad order changes nothing.
  void ReorderColumns(const TAV::CTavArray<int>& order);
  void ReorderColumnsByID(const TAV::CTavArray<int>& ids);

  // Drawing. Paints the header, rows and drag marks the dirty rectangle
  // (view coordinates) covers, with the scroll offset of this paint.
  void DoDrawPartial(TavRect& rcDirty, TavPoint& scroll, CTavUIElementDrawContext& context);
  void DoDrawHeader(const TavRect& rcHeader, int nFirstColumn, CTavUIElementDrawContext& context);
  void DoDrawBorder(const TavRect& rcDirty, CTavUIElementDrawContext& context);

  // Hit testing and dragging, in content x.
  // The position of the column sorted by, or -1.
  int GetCurrentSortColumnIndex() const;
  // One column's header size (0 x 0 when hidden; the first column carries
  // the level step, the others their delimiter pixel).
  void ComputeEffectiveColumnSize(unsigned long nColumn, TavSize& size);
  // The column position under x in the row, -1 on the row's expander, -2
  // beyond the columns.
  int ItemHitTest(unsigned long nIndex, int x);
  // The header column under x and whether x is in a resize zone (the last
  // and first 10 pixels of a column); false beyond the columns.
  bool HeaderHitTest(int x, int& nColumn, bool& bOnBorder);
  // Hands a mouse event to a column's cell (or header) controller in
  // cell coordinates; repaints the rows or the header when handled.
  bool PassMouseEventToController(CTavUIEvent* pEvent, unsigned long nIndex, unsigned long nColumn,
                                  bool bOnRow, bool bFocused, bool bTracked);
  // Changes a column's width by delta (never below its minimum resize
  // width); true when it changed.
  bool ResizeColumn(int nColumn, int nDelta);
  int ComputeDragColumnOffset(int nColumn, int x);
  int ComputeDropMarkerColumn(int x, bool bOnHeaderCell, int nColumn);
  // The row before which dropped rows go (the row count: after the last).
  int ComputeItemDropIndex(unsigned long nIndex, bool bAtTop, bool bOnRow, int y);

 protected:
  // One row's rectangle in client coordinates (whole width).
  TavRect GetRowRect(unsigned long nIndex);
  static int _DisplaySetCompareFunc(const void* a, const void* b, void* pView);
  static int _IteratorCompareFunc(const void* a, const void* b, void* pView);
  bool IsSorted() const { return m_pfnItemCompare != nullptr && m_nSortColumnId >= 0; }

  TAV::CTavArray<CRefCountingPtr<CTavUITreeMVCColumn>> m_columns;
  CRefCountingPtr<CTavUITreeMVCModel> m_spModel;
  int m_nLevelStep = -1;  // -1: not computed yet
  int m_nLevelIndent = 0;
  bool m_bShowBorder = false;
  TAV::CStringT<char16_t> m_sBorderColor;
  TavSize m_headerSize{0, 0};
  bool m_bHeaderComputed = false;
  TavSize m_expanderSize{-1, -1};
  TAV::CTavMap<CTavUITreeMVCIter, int> m_rowHeightCache;
  ShowExpanderFn m_pfnShowExpander = nullptr;
  ItemCompareFn m_pfnItemCompare = nullptr;
  int m_nSortColumnId = -1;
  EnSortOrder m_sortOrder = kSortAscending;
  EnSortMode m_sortMode = kSortModeScrollToFocus;
  TAV::CTavArray<unsigned long> m_siblingRows;
  bool m_bLastColumnFlexy = false;
  bool m_bRecomputeItemHeightOnResize = false;
  bool m_bPinColumnWidths = false;
  bool m_bResizeColumns = false;
  bool m_bDragColumns = false;
  bool m_bDragItems = false;
  bool m_bItemTrack = true;
  bool m_bMultiSelect = false;
  bool m_bFocusFollowSelection = false;
  bool m_bMoveFocusOnDelete = true;
  CTavUITreeMVCIter m_pendingFocusItem;
  TAV::CTavList<CTavUITreeMVCIter> m_pendingExpansions{10};
  bool m_bForcedTreeFocus = false;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spDelimiter;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spSortOrder;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spDropMarker;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spExpander;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spNoSearchResults;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spFillBackground;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spProgressBar;
  TAV::CTavAutoPtr<CTavUITreeMVCRenderer> m_spDragCaption;
  CTavUITreeMVCTrackData m_trackData;
  TAV::CTavList<TAV::CTavAutoPtr<DisplaySet>> m_displaySets{10};
  TavPoint m_scrollPos{0, 0};
  int m_nTrackColumn = -1;
  int m_nResizeColumn = -1;
  int m_nResizeStartX = -1;
  int m_nDragColumn = -1;
  int m_nDropColumn = -1;
  int m_nDragColumnX = -1;
  int m_nGrabOffset = 0;
  bool m_bItemDragging = false;
  bool m_bItemDragRefused = false;
  int m_nDragCaptionHeight = 0;
  TAV::CStringT<char16_t> m_sDragCaptionText;
  int m_nDragCaptionWidth = 0;
  CTavUITreeMVCIter m_draggedItem;
  TavPoint m_dragCaptionPos{0, 0};
  int m_nDropRow = -1;
  bool m_bInFocusNotify = false;

 private:
  void OnValueChanged(const CTavUITreeMVCIter& item);
  void OnItemInserted(DisplaySet& set, bool bCurrent, const CTavUITreeMVCIter& item,
                      unsigned long nIndex, const CTavUITreeMVCIter* pPrevious);
  void OnItemRemoved(DisplaySet& set, bool bCurrent, const CTavUITreeMVCIter& item);
  void OnChildrenRemoved(DisplaySet& set, const CTavUITreeMVCIter& item);
  void BuildSortedTree(unsigned long nIndex, DisplaySet& set, SortedChildren& map);
  void BuildSortedDisplaySet(SortedChildren& map, const CTavUITreeMVCIter& parent,
                             const CTavUITreeMVCIter& item, unsigned long& nIndex, int nIndent,
                             int& nTop, DisplaySet& set);
  void SearchResultsToDisplaySet(CTavUITreeMVCSearchResults& results, DisplaySet* pSet);
  void SearchResultsToDisplaySetDeep(const CTavUITreeMVCIter& item,
                                     CTavUITreeMVCSearchResults& results, DisplaySetItems& rows,
                                     size_t& nNext, int& nTop, int nDepth);
  void EnsureLevelStep();
};
