// tav-tree-mvc-sort.cpp: sorting the rows of the tree display set sibling
// group by sibling group, and the search view: a result display set pushed
// on the stack that lists the matches of a clause with their ancestors.
#include <algorithm>

#include "portable/core/tav-msort.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tav-tree-mvc-internal.h"

// Works in two passes: BuildSortedTree collects the shown children of each expanded row into
// sorted groups, then BuildSortedDisplaySet writes those groups back over the same rows.
void CTavUITreeMVCBase::DoSort() {
  DisplaySet* pSet = GetDisplaySet();
  // A result view lists matches in model order; its rows are not an
  // expanded tree, so a sort leaves it alone.
  if (pSet->GetRowCount() == 0 || !IsSorted() || pSet->resultView) return;
  CTavUITreeMVCModel* pModel = m_spModel;
  if (pModel == nullptr) return;
  CTavUITreeMVCIter focused;
  // The focus is remembered as an iterator because its row number will mean another item once the
  // rows are reordered. The anchor is a row number too and is simply dropped.
  if (!DisplaySet::IsNil(pSet->focusIndex) && pSet->focusIndex < pSet->GetRowCount()) {
    focused = pSet->items[pSet->focusIndex].iter;
  }
  pSet->anchorIndex = kNil;
  CTavUITreeMVCIter first;
  if (pModel->GetIterator(CTavUITreeMVCIter(), first)) {
    SortedChildren map;
    // The map must be complete before any row is rewritten: this pass finds items through the row
    // index and reads their expanded flags, both of which the next pass overwrites.
    BuildSortedTree(kNil, *pSet, map);
    // kNil marks the root, which has no row of its own; the first child is then written to row 0.
    unsigned long nIndex = kNil;
    int nTop = 0;
    BuildSortedDisplaySet(map, CTavUITreeMVCIter(), CTavUITreeMVCIter(), nIndex, 0, nTop, *pSet);
  }
  pSet->SetTrack(kNil);
  m_nTrackColumn = -1;
  // Looked up again after the rebuild, which has refreshed the index by iterator. A root iterator
  // here means that nothing was focused before.
  const unsigned long nFocus = pSet->FindByIter(focused);
  if (!focused.IsRoot() && !DisplaySet::IsNil(nFocus)) {
    pSet->SetFocus(nFocus);
    if (m_sortMode == kSortModeScrollToFocus) ScrollToItem(focused, kPositionCenter, true);
  }
  DisplayRect(GetClRect(), 1);
}

void CTavUITreeMVCBase::BuildSortedTree(unsigned long nIndex, DisplaySet& set,
                                        SortedChildren& map) {
  CTavUITreeMVCIter parent;
  if (!DisplaySet::IsNil(nIndex)) {
    // A collapsed row adds no map entry, and the second pass then writes it without descending.
    // kNil skips this test and stands for the top-level group.
    if (nIndex >= set.GetRowCount() || !set.items[nIndex].IsExpanded()) return;
    parent = set.items[nIndex].iter;
  }
  // Creates the entry even if the model has no children to give, so the second pass must also
  // accept an entry with a null array.
  TAV::CTavAutoPtr<TAV::CTavArray<CTavUITreeMVCIter>>& entry = map[parent];
  CTavUITreeMVCModel* pModel = m_spModel;
  CTavUITreeMVCIter child;
  if (!pModel->GetIterator(parent, child)) return;
  entry.Attach(new TAV::CTavArray<CTavUITreeMVCIter>);
  TAV::CTavArray<CTavUITreeMVCIter>* pChildren = entry;
  // Only the children that have rows: a model that yields more than the
  // rows show (or an expanded row whose children a removal thinned) must
  // not make the rebuild write past the rows.
  do {
    const unsigned long nRow = set.FindByIter(child);
    // In a do-while loop, continue jumps to the condition, so GetNext still advances to the next
    // sibling.
    if (DisplaySet::IsNil(nRow)) continue;
    pChildren->Add(child);
    BuildSortedTree(nRow, set, map);
  } while (pModel->GetNext(child));
  // Sorts this sibling group alone; the groups below were sorted in the recursive calls. The array
  // merely holds iterators, so the rows are untouched so far.
  TavMergeSortArray(*pChildren, &CTavUITreeMVCBase::_IteratorCompareFunc, this);
}

void CTavUITreeMVCBase::BuildSortedDisplaySet(SortedChildren& map, const CTavUITreeMVCIter& parent,
                                              const CTavUITreeMVCIter& item, unsigned long& nIndex,
                                              int nIndent, int& nTop, DisplaySet& set) {
  (void)parent;
  // On entry nIndex is the row to write for item, and on return it is the next free row; nTop does
  // the same for the pixel position. Parents are written before their children, which gives the
  // order of an expanded tree.
  const bool bWritten = !DisplaySet::IsNil(nIndex);
  const unsigned long nOwn = nIndex;
  if (bWritten) {
    if (nIndex >= set.GetRowCount()) {
      TAV_TREE_MVC_SOFT_FAIL();
      return;
    }
    DisplaySetItem& row = set.items[nIndex];
    row.iter = item;
    // The flags start afresh, so nothing stale survives from the item that held this row before. A
    // collapsed row keeps the model's child count, while an expanded one has it replaced below by
    // the number of shown children.
    row.childCount = static_cast<int64_t>(m_spModel->GetChildCount(item));
    row.flags = row.childCount > 0 ? DisplaySetItem::kHasChildren : 0;
    row.indent = nIndent;
    row.top = nTop;
    set.indexByIter.SetAt(item, nIndex);
    // Rows of height 20 and 30 starting at 0 get tops 0 and 20, and the next row starts at 50.
    nTop += ComputeItemHeight(item);
  }
  nIndex = bWritten ? nIndex + 1 : 0;
  auto* pPair = map.Lookup(item);
  if (pPair == nullptr || pPair->m_value == nullptr || pPair->m_value->GetCount() == 0) return;
  TAV::CTavArray<CTavUITreeMVCIter>& children = *pPair->m_value;
  if (bWritten) {
    // The rows below hold exactly the shown children.
    set.items[nOwn].flags |= DisplaySetItem::kExpanded;
    set.items[nOwn].childCount = static_cast<int64_t>(children.GetCount());
  }
  for (size_t i = 0; i < children.GetCount(); i++) {
    BuildSortedDisplaySet(map, item, children[i], nIndex, nIndent + m_nLevelStep, nTop, set);
  }
  // nIndex - nOwn - 1 is the number of rows written below this one; more rows than direct children
  // means some child is expanded. With own row 2, three children and two rows under one of them,
  // nIndex ends at 8 and 5 > 3 sets the flag.
  if (bWritten && nIndex - nOwn - 1 > children.GetCount()) {
    set.items[nOwn].flags |= DisplaySetItem::kHasExpandedChild;
  }
}

bool CTavUITreeMVCBase::IsTermConsistent(const CTavUITreeMVCTerm& term) {
  if (term.kind == 0 && term.column < m_columns.GetCount()) return true;
  TAV_TREE_MVC_SOFT_FAIL();
  return false;
}

void CTavUITreeMVCBase::DoSearch(const CTavUITreeMVCClause& clause) {
  CTavUITreeMVCModel* pModel = m_spModel;
  if (pModel == nullptr) return;
  CTavUITreeMVCSearchResults results(10);
  // The first term picks candidates from the search index and the later terms narrow them. An
  // empty clause or another combination leaves the results empty, yet a result view is still
  // pushed and shows no rows.
  if (clause.combination == 1 && !clause.IsEmpty()) {
    __POSITION* pos = clause.GetHeadPosition();
    const CTavUITreeMVCTerm& first = clause.GetNext(pos);
    if (IsTermConsistent(first)) {
      CTavUITreeMVCColumn* pColumn = m_columns[static_cast<size_t>(first.column)];
      CTavUITreeMVCSearchIndex* pIndex = nullptr;
      if (pColumn == nullptr) {
        TAV_TREE_MVC_SOFT_FAIL();
      } else {
        pIndex = pColumn->GetSearchIndex();
        // The index is created at the first search on the column and reused while the column holds
        // one.
        if (pIndex == nullptr) pIndex = pColumn->CreateSearchIndex(pModel);
        if (pIndex == nullptr) TAV_TREE_MVC_SOFT_FAIL();
      }
      if (pIndex != nullptr) pIndex->Find(first.text, results);
      while (pos != nullptr && results.GetCount() > 0) {
        const CTavUITreeMVCTerm& term = clause.GetNext(pos);
        if (!IsTermConsistent(term)) {
          results.RemoveAll();
          break;
        }
        const uint16_t nModelColumn = static_cast<uint16_t>(term.column);
        // Misses are gathered first and removed afterwards, because removing the current entry
        // would disturb the walk over the map.
        TAV::CTavArray<CTavUITreeMVCIter> misses;
        for (__POSITION* p = results.GetHeadPosition(); p != nullptr;) {
          const CTavUITreeMVCIter item = results.GetNextKey(p);
          const TAV::CStringT<char16_t> value =
              GfUtf8ToUnicode(pModel->GetValue(item, nModelColumn));
          // Later terms match anywhere in the value, whereas the first matches beginnings of
          // words: "ork" finds "New York" here but not through the index.
          if (value.Find(term.text, 0) < 0) misses.Add(item);
        }
        for (size_t i = 0; i < misses.GetCount(); i++) results.RemoveKey(misses[i]);
      }
    }
  }
  DisplaySet* pSet = new DisplaySet;
  // The list owns the new set from here on. It goes to the head, where UndoSearch takes it off
  // again.
  m_displaySets.GetAt(m_displaySets.AddHead()).Attach(pSet);
  SearchResultsToDisplaySet(results, pSet);
  m_scrollPos = TavPoint(0, 0);
  const TavRect rc = GetClRect();
  if (!rc.IsRectEmpty()) UpdateScrollbars(true, rc.Size(), m_scrollPos);
  DisplayRect(rc, 1);
  ViewSwitchNotify();
}

void CTavUITreeMVCBase::SearchResultsToDisplaySet(CTavUITreeMVCSearchResults& results,
                                                  DisplaySet* pSet) {
  if (pSet == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pSet->Init();
  pSet->resultView = true;
  CTavUITreeMVCModel* pModel = m_spModel;
  if (pModel == nullptr) return;
  TAV::CTavArray<CTavUITreeMVCIter> matched;
  // The matches are copied out because the loop below adds ancestors to the same map.
  for (__POSITION* p = results.GetHeadPosition(); p != nullptr;) matched.Add(results.GetNextKey(p));
  for (size_t i = 0; i < matched.GetCount(); i++) {
    // GetParent moves up one level per call until it fails at the top, marking each ancestor with
    // 1. A match that is also an ancestor of another match changes from 0 to 1 and so gets
    // descended into.
    CTavUITreeMVCIter up = matched[i];
    while (pModel->GetParent(up)) results.SetAt(up, 1);
  }
  if (results.GetCount() == 0) return;
  // Comes before the walk because each row's indent is computed from the level step.
  EnsureLevelStep();
  DisplaySetItems rows;
  size_t nNext = 0;
  int nTop = 0;
  CTavUITreeMVCIter top;
  if (pModel->GetIterator(CTavUITreeMVCIter(), top)) {
    do SearchResultsToDisplaySetDeep(top, results, rows, nNext, nTop, 1);
    while (pModel->GetNext(top));
  }
  if (rows.GetCount() > 0) pSet->Insert(pModel, 0, nTop, rows);
}

void CTavUITreeMVCBase::SearchResultsToDisplaySetDeep(const CTavUITreeMVCIter& item,
                                                      CTavUITreeMVCSearchResults& results,
                                                      DisplaySetItems& rows, size_t& nNext,
                                                      int& nTop, int nDepth) {
  const auto* pPair = results.Lookup(item);
  // An item outside the results ends its whole branch. No match is lost, since all ancestors of a
  // match were added beforehand.
  if (pPair == nullptr) return;
  DisplaySetItem row;
  row.top = nTop;
  row.childCount = -1;
  row.flags = 0;
  row.iter = item;
  row.indent = nDepth * m_nLevelStep;
  rows.Add(row);
  nTop += ComputeItemHeight(item);
  nNext++;
  // A value of 0 is a match with no further match below it, so its children need not be visited.
  if (pPair->m_value == 0) return;
  CTavUITreeMVCIter child;
  if (!m_spModel->GetIterator(item, child)) return;
  do SearchResultsToDisplaySetDeep(child, results, rows, nNext, nTop, nDepth + 1);
  while (m_spModel->GetNext(child));
}

void CTavUITreeMVCBase::UndoSearch() {
  // The last set on the stack is the ordinary view and must stay, so with a single set there is
  // nothing to undo.
  if (m_displaySets.GetCount() < 2) return;
  {
    TAV::CTavAutoPtr<DisplaySet> spResult = m_displaySets.RemoveHead();
    // The set gives up its hold on the model first; it is then destroyed at the end of this block,
    // before the view beneath is laid out and drawn.
    spResult->UnrefModel(m_spModel);
  }
  m_scrollPos = TavPoint(0, 0);
  const TavRect rc = GetClRect();
  if (!rc.IsRectEmpty()) {
    DisplaySetExpand(kNil);
    UpdateScrollbars(true, rc.Size(), m_scrollPos);
  }
  DisplayRect(rc, 1);
  CTavUITreeMVCIter focused;
  if (GetFocusedItem(focused)) ScrollToItem(focused, kPositionCenter, false);
  ViewSwitchNotify();
}
