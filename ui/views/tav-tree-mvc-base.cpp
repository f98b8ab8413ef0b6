// tav-tree-mvc-base.cpp: construction, binding the view to a model, the
// model's change events, the placement of new rows, loading children into
// the display set, and the row geometry (row heights, expander size,
// level step).
#include "ui/views/tav-tree-mvc-base.h"

#include <algorithm>

#include "portable/core/tav-msort.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/views/tav-tree-mvc-internal.h"

// Builds the renderers the view starts with and leaves one empty display set in the list. Later
// code reads the head and tail of that list without testing for an empty one, so at least one set
// has to exist even before a model is bound.
CTavUITreeMVCBase::CTavUITreeMVCBase()
    : m_sBorderColor(TAV::CStringT<char16_t>(u"tree_mvc_delimiter") + u"_color") {
  m_spDelimiter.Attach(new CTavUITreeMVCDelimiterRenderer);
  m_spSortOrder.Attach(new CTavUITreeMVCSortOrderRenderer);
  m_spDropMarker.Attach(new CTavUITreeMVCDropMarkerRenderer);
  m_spExpander.Attach(new CTavUITreeMVCExpanderRenderer);
  m_spFillBackground.Attach(new CTavUITreeMVCFillBackgroundRenderer);
  m_spProgressBar.Attach(new CTavUITreeMVCProgressBarRenderer);
  m_spDragCaption.Attach(new CTavUITreeMVCTextRenderer);
  m_spNoSearchResults.Attach(new CTavUITreeMVCTextRenderer);
  m_spNoSearchResults->SetCellValue("No items match your search.");
  m_spNoSearchResults->SetProperty(static_cast<int>(EnTavUIStyleId::CellHorizontalAlign),
                                   CTavUIVariant(0));
  m_spNoSearchResults->SetProperty(static_cast<int>(EnTavUIStyleId::PaddingTop), CTavUIVariant(20));
  m_spNoSearchResults->SetProperty(static_cast<int>(EnTavUIStyleId::PaddingBottom),
                                   CTavUIVariant(20));
  m_spNoSearchResults->SetProperty(static_cast<int>(EnTavUIStyleId::FontSize),
                                   CTavUIVariant(static_cast<int>(kTavUIFontSizeLarge)));
  ClearColumnDragState();
  ClearItemDragState();
  m_displaySets.GetAt(m_displaySets.AddTail()).Attach(new DisplaySet);
}

// Takes the view off the model's listener list, so the model is not left holding a pointer to a
// destroyed view. A view without a model passes null, which DisconnectModel accepts.
CTavUITreeMVCBase::~CTavUITreeMVCBase() { DisconnectModel(m_spModel); }

bool CTavUITreeMVCBase::SelfTest() { return DisplaySet::SelfTest(); }

// Releases what the view holds on behalf of the model: the references of each display set, the
// listener entry, pending focus and expansions, search indices and cached row heights. The last
// few are keyed by the model's iterators and would be meaningless with another model. It leaves
// m_spModel and the display sets themselves in place; SetModel replaces those.
void CTavUITreeMVCBase::DisconnectModel(CTavUITreeMVCModel* pModel) {
  if (pModel == nullptr) return;
  for (__POSITION* pos = m_displaySets.GetHeadPosition(); pos != nullptr;) {
    m_displaySets.GetNext(pos)->UnrefModel(pModel);
  }
  pModel->RemoveListenerView(this);
  m_pendingFocusItem = CTavUITreeMVCIter();
  m_pendingExpansions.RemoveAll();
  for (size_t i = 0; i < m_columns.GetCount(); i++) m_columns[i]->DeleteSearchIndex();
  m_rowHeightCache.RemoveAll();
}

void CTavUITreeMVCBase::SetModel(CTavUITreeMVCModel* pModel) {
  // Keep the new model alive even if dropping the old one releases it.
  CRefCountingPtr<CTavUITreeMVCModel> spNew(pModel);
  // The old model must be disconnected while the display sets still list its rows, because they
  // are asked to give up their references to it. Only afterwards are the sets thrown away.
  DisconnectModel(m_spModel);
  m_spModel = spNew;
  if (pModel != nullptr) pModel->AddListenerView(this);
  if (!m_bPinColumnWidths) m_bHeaderComputed = false;
  // Drops the whole stack, including a result view on top, so the new model starts with a single
  // tree set scrolled to the origin.
  m_displaySets.RemoveAll();
  m_displaySets.GetAt(m_displaySets.AddTail()).Attach(new DisplaySet);
  GetDisplaySet()->Init();
  m_scrollPos = TavPoint(0, 0);
  const TavRect rc = GetClRect();
  // Rows are loaded here only when the client rectangle is not null. The top level is expanded
  // before the scrollbars are updated, so that they see the new rows.
  if (!rc.IsRectNull()) {
    DisplaySetExpand(kNil);
    TavPoint scratch;
    UpdateScrollbars(true, rc.Size(), scratch);
    RecomputeFlexyColumns(rc.Width());
  }
  DisplayRect(rc, 1);
}

void CTavUITreeMVCBase::SetDelimiterRenderer(CTavUITreeMVCRenderer* pRenderer) {
  m_spDelimiter.Free();
  m_spDelimiter.Attach(pRenderer);
}

void CTavUITreeMVCBase::SetNoSearchResultsRenderer(CTavUITreeMVCRenderer* pRenderer) {
  m_spNoSearchResults.Free();
  m_spNoSearchResults.Attach(pRenderer);
}

// The size of (-1, -1) marks the cached expander size as stale, so ComputeExpanderSize measures
// again on its next call. Without an expander that measurement yields 0 by 0.
void CTavUITreeMVCBase::SetShowExpanders(bool bShow) {
  m_spExpander.Free();
  if (bShow) m_spExpander.Attach(new CTavUITreeMVCExpanderRenderer);
  m_expanderSize = TavSize(-1, -1);
}

// Calls DoSort at once, as SetSortOrder does, so changing both column and order runs it twice.
void CTavUITreeMVCBase::SetSortColumnID(int nId) {
  m_nSortColumnId = nId;
  DoSort();
}

void CTavUITreeMVCBase::SetSortOrder(EnSortOrder order) {
  m_sortOrder = order;
  DoSort();
}

// -1 stands for "no column", since 0 is a valid column index.
void CTavUITreeMVCBase::ClearColumnDragState() {
  m_nDragColumn = -1;
  m_nDropColumn = -1;
  m_nDragColumnX = -1;
  m_nGrabOffset = 0;
}

void CTavUITreeMVCBase::ClearItemDragState() {
  m_bItemDragging = false;
  m_bItemDragRefused = false;
  m_nDragCaptionHeight = 0;
  m_nDragCaptionWidth = 0;
  m_sDragCaptionText.Empty();
  m_draggedItem = CTavUITreeMVCIter();
  m_dragCaptionPos = TavPoint(0, 0);
  m_nDropRow = -1;
}

void CTavUITreeMVCBase::UpdateSearchIndices(CTavUITreeMVCModel::ModelEvent event,
                                            const CTavUITreeMVCIter& item) {
  for (size_t i = 0; i < m_columns.GetCount(); i++) {
    m_columns[i]->UpdateSearchIndex(m_spModel, event, item);
  }
}

// Model events change the current display set in place. A removal also
// reaches the display sets under a result view, so that none of them keeps
// a row (and an item reference) of an item the model no longer has; an
// insertion reaches the tree display set at the bottom of the stack, so
// that ending the search shows it.
void CTavUITreeMVCBase::HandleModelEvent(CTavUITreeMVCModel::ModelEvent event,
                                         const CTavUITreeMVCIter& item, unsigned long nIndex,
                                         const CTavUITreeMVCIter* pPrevious) {
  // The columns' search indices are updated before the switch and whatever the state of the
  // display sets, so they follow the model even while the top level has not been loaded.
  UpdateSearchIndices(event, item);
  DisplaySet* pHead = GetDisplaySet();
  DisplaySet* pTree = m_displaySets.GetTail();
  switch (event) {
    case CTavUITreeMVCModel::ValueChanged:
      if (pHead->rootExpanded || pHead->resultView) OnValueChanged(item);
      break;
    case CTavUITreeMVCModel::ItemInserted:
      if (pHead->rootExpanded && !pHead->resultView) {
        OnItemInserted(*pHead, true, item, nIndex, pPrevious);
      } else if (pTree != pHead && pTree->rootExpanded) {
        // With a result view on top, the new row goes into the tree set below it. Passing false
        // for bCurrent keeps that hidden set from touching scrollbars or repainting.
        OnItemInserted(*pTree, false, item, nIndex, pPrevious);
      }
      break;
    case CTavUITreeMVCModel::ItemRemoved:
      for (__POSITION* pos = m_displaySets.GetHeadPosition(); pos != nullptr;) {
        DisplaySet* pSet = m_displaySets.GetNext(pos);
        // Only the head set is passed as current, so scrollbars, repaint and selection notice are
        // handled for the visible rows alone.
        if (pSet->rootExpanded || pSet->resultView) OnItemRemoved(*pSet, pSet == pHead, item);
      }
      break;
    case CTavUITreeMVCModel::ChildrenRemoved:
      for (__POSITION* pos = m_displaySets.GetHeadPosition(); pos != nullptr;) {
        DisplaySet* pSet = m_displaySets.GetNext(pos);
        if (pSet->rootExpanded && !pSet->resultView) OnChildrenRemoved(*pSet, item);
      }
      // Heights are cached under the parent's iterator, so this entry is the one shared by the
      // children that have just gone.
      m_rowHeightCache.RemoveKey(item);
      break;
    default:
      TAV_TREE_MVC_SOFT_FAIL();
      break;
  }
}

// Compares the row's stored height with a fresh result from ComputeItemHeight. A difference moves
// the rows below and repaints from this row down; otherwise only the row's own visible band is
// repainted. When sibling heights are cached, the cached value comes back here without a new
// measurement.
void CTavUITreeMVCBase::OnValueChanged(const CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) return;
  const int nOld = pSet->GetRowHeight(nRow);
  const int nNew = ComputeItemHeight(item);
  TavRect rc = GetClRect();
  if (nNew != nOld) {
    pSet->ShiftItems(nRow, nNew - nOld);
    TavPoint scratch;
    UpdateScrollbars(false, rc.Size(), scratch);
    // Row tops are content coordinates; adding the header and subtracting the scroll offset gives
    // client coordinates. With top 200, header 20 and scroll 150 the repaint starts at 70 and runs
    // to the client bottom.
    rc.SetTop(pSet->items[nRow].top + m_headerSize.Height() - m_scrollPos.Y());
    DisplayRect(rc, 0);
  } else if (GetItemTopBottom(nRow, rc.Bottom(), rc)) {
    DisplayRect(rc, 0);
  }
}

void CTavUITreeMVCBase::OnItemInserted(DisplaySet& set, bool bCurrent,
                                       const CTavUITreeMVCIter& item, unsigned long nIndex,
                                       const CTavUITreeMVCIter* pPrevious) {
  CTavUITreeMVCModel* pModel = m_spModel;
  if (pModel == nullptr) return;
  CTavUITreeMVCIter parent = item;
  unsigned long nParentRow = kNil;
  // GetParent changes its argument in place and returns false for a top-level item. In that case
  // the iterator is reset to the root, which is how FindNewItemInsertIndex recognises the top
  // level.
  if (pModel->GetParent(parent)) {
    nParentRow = set.FindByIter(parent);
    if (DisplaySet::IsNil(nParentRow)) return;  // the parent is not shown
  } else {
    parent = CTavUITreeMVCIter();
  }
  const TavRect rc = bCurrent ? GetClRect() : TavRect();
  int nParentIndent = 0;
  if (!DisplaySet::IsNil(nParentRow)) {
    DisplaySetItem& row = set.items[nParentRow];
    nParentIndent = row.indent;
    // Read before the flag is set below: a parent gaining its first child has to be repainted even
    // if it is collapsed, because its row now has children to indicate.
    const bool bFirstChild = !row.HasChildren();
    row.flags |= DisplaySetItem::kHasChildren;
    row.childCount = pModel->GetChildCount(parent);
    TavRect rcRow = rc;
    if (bCurrent && bFirstChild && GetItemTopBottom(nParentRow, rc.Bottom(), rcRow)) {
      DisplayRect(rcRow, 0);
    }
    // A collapsed parent needs only its flag and child count updated; DisplaySetExpand reads the
    // children from the model when the row is opened.
    if (!row.IsExpanded()) return;
  }
  const unsigned long nAt =
      FindNewItemInsertIndex(set, item, parent, nParentRow, nIndex, pPrevious);
  if (nAt > set.GetRowCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  EnsureLevelStep();
  DisplaySetItems block;
  DisplaySetItem row;
  row.flags = 0;
  row.childCount = 0;
  row.iter = item;
  row.indent = nParentIndent + m_nLevelStep;
  // The items array has one entry past the last row, whose top is the end of the content. That
  // makes this read valid when nAt equals the row count and the new row is appended.
  row.top = set.items[nAt].top;
  block.Add(row);
  set.Insert(pModel, nAt, ComputeItemHeight(item), block);
  if (!bCurrent) return;
  TavPoint scratch;
  UpdateScrollbars(false, rc.Size(), scratch);
  DisplayRect(rc, 0);
}

void CTavUITreeMVCBase::OnItemRemoved(DisplaySet& set, bool bCurrent,
                                      const CTavUITreeMVCIter& item) {
  CTavUITreeMVCModel* pModel = m_spModel;
  if (bCurrent) {
    if (m_pendingFocusItem == item) m_pendingFocusItem = CTavUITreeMVCIter();
    m_rowHeightCache.RemoveKey(item);
    __POSITION* pos = m_pendingExpansions.Find(item, nullptr);
    if (pos != nullptr) m_pendingExpansions.RemoveAt(pos);
    if (m_draggedItem == item) ClearItemDragState();
  }
  bool bWasSelected = false;
  const unsigned long nRow = set.FindByIter(item);
  if (!DisplaySet::IsNil(nRow)) {
    // The selection is looked up before RemoveItem, which takes the item's row out of the set.
    bWasSelected = set.selection.Lookup(item) != nullptr;
    set.RemoveItem(nRow, m_bMoveFocusOnDelete, pModel);
  }
  CTavUITreeMVCIter parent = item;
  // The model must still be able to name the parent of the removed item while this event is
  // handled.
  if (pModel != nullptr && pModel->GetParent(parent)) {
    const unsigned long nParentRow = set.FindByIter(parent);
    if (DisplaySet::IsNil(nParentRow)) return;
    DisplaySetItem& row = set.items[nParentRow];
    if (row.childCount > 0) row.childCount--;
    // When the last child goes, the two child flags are cleared but kExpanded is not, so a child
    // inserted later appears at once.
    if (row.childCount < 1) {
      row.flags &= ~(DisplaySetItem::kHasChildren | DisplaySetItem::kHasExpandedChild);
      if (bCurrent) m_rowHeightCache.RemoveKey(parent);
    }
  }
  if (!bCurrent) return;
  const TavRect rc = GetClRect();
  // The real scroll position is passed here, not a scratch point as on insertion, so a position
  // adjusted for the shorter content takes effect before the repaint.
  UpdateScrollbars(false, rc.Size(), m_scrollPos);
  DisplayRect(rc, 0);
  if (bWasSelected) SelectionChangeNotify();
}

// Takes the child rows out through Collapse, then marks the row expanded again. OnItemInserted
// tests that flag, so children the model adds afterwards show up without the user reopening the
// row.
void CTavUITreeMVCBase::OnChildrenRemoved(DisplaySet& set, const CTavUITreeMVCIter& item) {
  const unsigned long nRow = set.FindByIter(item);
  if (DisplaySet::IsNil(nRow) || !set.items[nRow].IsExpanded()) return;
  set.Collapse(m_spModel, nRow);
  set.items[nRow].flags |= DisplaySetItem::kExpanded;
}

// Returns the row number at which a newly inserted item belongs: after its previous sibling when
// unsorted, or by binary search among its siblings when sorted. The model already contains the
// item, while the display set does not yet.
unsigned long CTavUITreeMVCBase::FindNewItemInsertIndex(
    DisplaySet& set, const CTavUITreeMVCIter& item, const CTavUITreeMVCIter& parent,
    unsigned long nParentRow, unsigned long nPosition, const CTavUITreeMVCIter* pPrevious) {
  CTavUITreeMVCModel* pModel = m_spModel;
  const bool bRootParent = parent.IsRoot();
  const unsigned long nBase = bRootParent ? 0 : nParentRow + 1;
  const unsigned long nRows = set.GetRowCount();
  // The end of the parent's shown subtree: no sibling row lies beyond it.
  unsigned long nEnd = nRows;
  if (!bRootParent) {
    nEnd = nParentRow;
    set.EnumItems(nEnd);
  }
  if (pModel == nullptr || nBase >= nEnd) return std::min(nBase, nRows);
  const unsigned long nChildren = pModel->GetChildCount(parent);
  // The model's count includes the new item, so n is the number of its siblings. With none, the
  // item goes directly below its parent, or to row 0 at the top level.
  unsigned long n = nChildren > 0 ? nChildren - 1 : 0;
  if (n == 0) return nBase;

  if (!IsSorted()) {
    if (nPosition == 0) return nBase;
    CTavUITreeMVCIter prev;
    if (pPrevious != nullptr) {
      prev = *pPrevious;
    } else {
      bool bOk = pModel->GetIterator(parent, prev);
      // Starts at the first child and takes nPosition - 1 steps, ending on the sibling just before
      // the new item. For position 3 that is two steps, to the child at index 2.
      for (unsigned long i = 0; bOk && i + 1 < nPosition; i++) bOk = pModel->GetNext(prev);
      if (!bOk) {
        TAV_TREE_MVC_SOFT_FAIL();
        return 0;
      }
    }
    unsigned long nPrevRow = set.FindByIter(prev);
    // A previous sibling without a row (a partial listing): the new row
    // closes its parent's shown children.
    if (DisplaySet::IsNil(nPrevRow)) return nEnd;
    // Steps over the previous sibling's shown descendants. If it is at row 4 with two child rows,
    // the new row goes to 7, not between parent and child.
    set.EnumItems(nPrevRow);
    return nPrevRow;
  }

  const int nSign = m_sortOrder == kSortAscending ? 1 : -1;
  // Negative means the new item belongs before the given row in the current sort direction.
  auto compare = [&](unsigned long nRow) {
    return nSign * m_pfnItemCompare(pModel, m_nSortColumnId, item, set.items[nRow].iter);
  };
  // Tells whether the sibling rows are contiguous, so that row numbers can be searched directly.
  // At the top level this holds when the siblings account for all shown rows; under a parent, when
  // kHasExpandedChild is not set.
  const bool bFlat =
      (bRootParent && n >= nRows) ||
      (!bRootParent && (set.items[nParentRow].flags & DisplaySetItem::kHasExpandedChild) == 0);
  if (bFlat) {
    // Never past the parent's rows, whatever the model's count says.
    n = std::min(n, nEnd - nBase);
    unsigned long lo = nBase, hi = nBase + n - 1;
    if (compare(lo) < 0) return lo;
    if (compare(hi) >= 0) return hi + 1;
    // Finds the first row the new item sorts before; equal rows stay ahead of it. Inserting 20
    // into 10, 20, 20, 30 at rows 0 to 3 tries rows 1 and 2, both equal, and ends at row 3.
    while (lo < hi) {
      const unsigned long mid = lo + (hi - lo) / 2;
      if (compare(mid) < 0) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }
  // Expanded siblings have descendants between them, so the siblings' row numbers are gathered
  // first and the search runs over that list. If row 1 has children at rows 2 and 3, the list is
  // 0, 1, 4.
  m_siblingRows.RemoveAll();
  for (unsigned long nRow = nBase; m_siblingRows.GetCount() < n && nRow < nEnd;) {
    m_siblingRows.Add(nRow);
    set.EnumItems(nRow);
  }
  if (m_siblingRows.GetCount() == 0) return nBase;
  unsigned long lo = 0, hi = static_cast<unsigned long>(m_siblingRows.GetCount()) - 1;
  if (compare(m_siblingRows[0]) < 0) return m_siblingRows[0];
  if (compare(m_siblingRows[hi]) >= 0) {
    unsigned long nAfter = m_siblingRows[hi];
    // Placing the item after the last sibling also means going past that sibling's shown
    // descendants.
    set.EnumItems(nAfter);
    return nAfter;
  }
  while (lo < hi) {
    const unsigned long mid = lo + (hi - lo) / 2;
    if (compare(m_siblingRows[mid]) < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return m_siblingRows[lo];
}

// Measures the expander in both states and keeps the larger width and height, so toggling a row
// does not change its size. For 12 by 8 and 8 by 12 the result is 12 by 12, kept until the size is
// marked stale.
TavSize CTavUITreeMVCBase::ComputeExpanderSize() {
  if (m_expanderSize.width < 0 || m_expanderSize.height < 0) {
    m_expanderSize = TavSize(0, 0);
    if (m_spExpander != nullptr) {
      TavSize expanded = m_expanderSize, collapsed = m_expanderSize;
      m_spExpander->SetCellValue("1");
      m_spExpander->GetCellPreferredSize(expanded);
      m_spExpander->SetCellValue("");
      m_spExpander->GetCellPreferredSize(collapsed);
      m_expanderSize = TavSize::FromDoubles(std::max(expanded.width, collapsed.width),
                                            std::max(expanded.height, collapsed.height));
    }
  }
  return m_expanderSize;
}

// Computes the indent per level once, while it is still negative. The sum is held at 0 or above,
// so a negative value can only mean "not computed"; an expander width of 16 and an indent of 4
// give 20.
void CTavUITreeMVCBase::EnsureLevelStep() {
  if (m_nLevelStep < 0) {
    const int nSum = ComputeExpanderSize().Width() + m_nLevelIndent;
    m_nLevelStep = nSum > 0 ? nSum : 0;
  }
}

// Height of an item's row: the tallest cell over the columns, but never less than the expander.
// Unless heights are measured per item, the result is cached under the parent, so the first
// sibling measured sets the height for the others.
int CTavUITreeMVCBase::ComputeItemHeight(const CTavUITreeMVCIter& item) {
  int nHeight = m_spExpander != nullptr ? ComputeExpanderSize().Height() : 0;
  CTavUITreeMVCModel* pModel = m_spModel;
  if (pModel == nullptr) return nHeight;
  const int nStep = m_nLevelStep + m_nLevelIndent;
  int nIndent = nStep;
  CTavUITreeMVCIter key = item;
  const bool bTopLevel = !pModel->GetParent(key);
  if (bTopLevel) key = CTavUITreeMVCIter();
  // Adds one step for each ancestor, so a top-level item is measured with one step of indent and a
  // grandchild with three.
  for (CTavUITreeMVCIter up = key; !up.IsRoot();) {
    nIndent += nStep;
    if (!pModel->GetParent(up)) break;
  }
  int nCached = 0;
  if (!m_bRecomputeItemHeightOnResize && m_rowHeightCache.Lookup(key, nCached)) return nCached;
  for (size_t i = 0; i < m_columns.GetCount(); i++) {
    TavSize size;
    if (m_columns[i]->MeasureCell(false, pModel, item, nIndent, size) && size.Height() > nHeight) {
      nHeight = size.Height();
    }
  }
  if (!m_bRecomputeItemHeightOnResize) m_rowHeightCache.SetAt(key, nHeight);
  return nHeight;
}

// One pass from the top is enough: shifting moves the rows below without altering their heights.
// If the first of two 20-pixel rows grows to 30, tops 0, 20, 40 become 0, 30, 50 and the second
// still measures 20.
void CTavUITreeMVCBase::RecomputeItemHeights() {
  DisplaySet* pSet = GetDisplaySet();
  for (unsigned long i = 0; i < pSet->GetRowCount(); i++) {
    const int nOld = pSet->GetRowHeight(i);
    const int nNew = ComputeItemHeight(pSet->items[i].iter);
    if (nNew != nOld) pSet->ShiftItems(i, nNew - nOld);
  }
}

// Gives the visible vertical band of a row, cut at the lower edge of the header. Returns false,
// leaving rc untouched, if the row is hidden behind the header or starts below nLimit. With header
// 20 and scroll 50, a row from 40 to 60 maps to 10 to 30 and is reported as 20 to 30.
bool CTavUITreeMVCBase::GetItemTopBottom(unsigned long nIndex, int nLimit, TavRect& rc) {
  DisplaySet* pSet = GetDisplaySet();
  if (nIndex >= pSet->GetRowCount()) return false;
  const int nHeader = m_headerSize.Height();
  const int nScroll = m_scrollPos.Y();
  const int nBottom = pSet->items[nIndex + 1].top + nHeader - nScroll;
  if (nBottom <= nHeader) return false;
  const int nTop = std::max(pSet->items[nIndex].top + nHeader - nScroll, nHeader);
  if (nTop > nBottom || nTop > nLimit) return false;
  rc.SetTop(nTop);
  rc.SetBottom(nBottom);
  return true;
}

// Unlike GetItemTopBottom, this does not clip: the rectangle may lie under the header or outside
// the client area. An index past the last row gives a default rectangle.
TavRect CTavUITreeMVCBase::GetRowRect(unsigned long nIndex) {
  TavRect rc = GetClRect();
  DisplaySet* pSet = GetDisplaySet();
  if (nIndex >= pSet->GetRowCount()) return TavRect();
  const int nHeader = m_headerSize.Height();
  const int nScroll = m_scrollPos.Y();
  rc.SetTop(pSet->items[nIndex].top + nHeader - nScroll);
  rc.SetBottom(pSet->items[nIndex + 1].top + nHeader - nScroll);
  return rc;
}

// Sort callback for DisplaySetExpand; pView carries the view, whose model, sort column and order
// decide the result.
int CTavUITreeMVCBase::_DisplaySetCompareFunc(const void* a, const void* b, void* pView) {
  if (a == b) return 0;
  return _IteratorCompareFunc(&static_cast<const DisplaySetItem*>(a)->iter,
                              &static_cast<const DisplaySetItem*>(b)->iter, pView);
}

int CTavUITreeMVCBase::_IteratorCompareFunc(const void* a, const void* b, void* pView) {
  if (a == b) return 0;
  auto* pThis = static_cast<CTavUITreeMVCBase*>(pView);
  const int r = pThis->m_pfnItemCompare(pThis->m_spModel, pThis->m_nSortColumnId,
                                        *static_cast<const CTavUITreeMVCIter*>(a),
                                        *static_cast<const CTavUITreeMVCIter*>(b));
  return pThis->m_sortOrder != kSortAscending ? -r : r;
}

// Loads the children of a row, or the top level for kNil, into the current display set and returns
// the height added. It returns 0 if the row is already expanded, there is no model or there are no
// children.
int CTavUITreeMVCBase::DisplaySetExpand(unsigned long nIndex) {
  EnsureLevelStep();
  DisplaySet* pSet = GetDisplaySet();
  if (!pSet->CheckIndex(nIndex)) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  // A result view lists its own rows; the model's top level never joins.
  if (DisplaySet::IsNil(nIndex) && pSet->resultView) return 0;
  CTavUITreeMVCModel* pModel = m_spModel;
  DisplaySetItem parent;
  int nFirstTop = 0;
  bool bNeeded = false;
  if (DisplaySet::IsNil(nIndex)) {
    bNeeded = !pSet->rootExpanded;
  } else {
    bNeeded = !pSet->items[nIndex].IsExpanded();
    parent = pSet->items[nIndex];
    nFirstTop = pSet->items[nIndex + 1].top;
  }
  if (!bNeeded || pModel == nullptr) return 0;
  // Set even if the model turns out to be empty, because HandleModelEvent ignores insertions into
  // a set whose root is not expanded.
  pSet->rootExpanded = true;
  const int64_t nChildren = DisplaySet::IsNil(nIndex) ? parent.GetChildCount(pModel)
                                                      : pSet->items[nIndex].GetChildCount(pModel);
  if (nChildren <= 0) return 0;

  DisplaySetItems block(0, static_cast<int>(std::min<int64_t>(nChildren, 1 << 30)));
  CTavUITreeMVCIter child;
  if (!pModel->GetIterator(parent.iter, child)) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  for (;;) {
    DisplaySetItem row;
    row.iter = child;
    row.indent = parent.indent + m_nLevelStep;
    if (row.GetChildCount(pModel) > 0) row.flags |= DisplaySetItem::kHasChildren;
    block.Add(row);
    if (static_cast<int64_t>(block.GetCount()) >= nChildren || !pModel->GetNext(child)) break;
  }
  // A model that delivers fewer children than it counted is reported, but the rows found are still
  // shown.
  if (static_cast<int64_t>(block.GetCount()) < nChildren) TAV_TREE_MVC_SOFT_FAIL();
  // Sorting comes before the tops are assigned, since each top depends on the row's final place in
  // the block.
  if (IsSorted()) TavMergeSortArray(block, &CTavUITreeMVCBase::_DisplaySetCompareFunc, this);
  int nTop = nFirstTop;
  // Siblings share their parent's cached height unless heights are
  // measured per item: one measurement serves the whole block.
  const int nShared = m_bRecomputeItemHeightOnResize ? -1 : ComputeItemHeight(block[0].iter);
  // Stacks the rows from the parent's lower edge. Three rows of 20 starting at 40 get tops 40, 60
  // and 80; nTop ends at 100, so 60 is added.
  for (size_t i = 0; i < block.GetCount(); i++) {
    block[i].top = nTop;
    nTop += nShared >= 0 ? nShared : ComputeItemHeight(block[i].iter);
  }

  unsigned long nAt = 0;
  if (!DisplaySet::IsNil(nIndex)) {
    DisplaySetItem& row = pSet->items[nIndex];
    row.flags |= DisplaySetItem::kExpanded;
    row.childCount = static_cast<int64_t>(block.GetCount());
    CTavUITreeMVCIter up = row.iter;
    if (pModel->GetParent(up)) {
      const unsigned long nParentRow = pSet->FindByIter(up);
      if (!DisplaySet::IsNil(nParentRow)) {
        // Records on the grandparent level that its child rows are no longer contiguous, which
        // FindNewItemInsertIndex relies on when it chooses its search.
        pSet->items[nParentRow].flags |= DisplaySetItem::kHasExpandedChild;
      }
    }
    nAt = nIndex + 1;
  }
  const int nAdded = nTop - nFirstTop;
  pSet->Insert(pModel, nAt, nAdded, block);

  // A pending focus item waits until an expansion gives it a row. It then takes the focus,
  // replaces the whole selection and stops being pending.
  if (!m_pendingFocusItem.IsRoot()) {
    const unsigned long nFocus = pSet->FindByIter(m_pendingFocusItem);
    if (!DisplaySet::IsNil(nFocus)) {
      pSet->SetFocus(nFocus);
      m_pendingFocusItem = CTavUITreeMVCIter();
      pSet->selection.RemoveAll();
      pSet->AddFocusedToSelection();
      SelectionChangeNotify();
    }
  }
  return nAdded;
}
