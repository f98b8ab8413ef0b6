// tav-tree-mvc-display-set.cpp: the display set's rows: hit testing,
// subtree walks, block insertion, removal, collapse and copies, with the
// item references they hold on the model.
#include <algorithm>
#include <initializer_list>

#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tav-tree-mvc-internal.h"
#include "ui/views/tav-tree-mvc-store.h"

using DisplaySet = CTavUITreeMVCBase::DisplaySet;
using DisplaySetItem = CTavUITreeMVCBase::DisplaySetItem;

namespace {

// Shifts an index that lies at or after `nFrom` by `nDelta` rows.
void ShiftIndex(unsigned long& nIndex, unsigned long nFrom, long nDelta) {
  if (!DisplaySet::IsNil(nIndex) && nIndex >= nFrom) nIndex += nDelta;
}

// After rows [nFirst, nFirst + nCount) went: an index in them becomes nil,
// one after them moves up by nCount.
void DropIndex(unsigned long& nIndex, unsigned long nFirst, unsigned long nCount) {
  if (DisplaySet::IsNil(nIndex) || nIndex < nFirst) return;
  nIndex = nIndex < nFirst + nCount ? CTavUITreeMVCBase::kNil : nIndex - nCount;
}

}  // namespace

int64_t DisplaySetItem::GetChildCount(CTavUITreeMVCModel* pModel) {
  if (pModel == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  if (childCount < 0) childCount = static_cast<int64_t>(pModel->GetChildCount(iter));
  return childCount;
}

DisplaySet::DisplaySet() { Init(); }

void DisplaySet::Init() {
  rootExpanded = false;
  items.SetCount(1);
  items[0] = DisplaySetItem();
  indexByIter.RemoveAll();
  focusIndex = pressedIndex = trackIndex = anchorIndex = kNil;
  selection.RemoveAll();
}

unsigned long DisplaySet::FindByIter(const CTavUITreeMVCIter& item) const {
  unsigned long nIndex = kNil;
  return indexByIter.Lookup(item, nIndex) ? nIndex : kNil;
}

int DisplaySet::GetRowHeight(unsigned long nIndex) const {
  if (nIndex >= GetRowCount()) return 0;
  return items[nIndex + 1].top - items[nIndex].top;
}

bool DisplaySet::HitTest(int y, unsigned long& nIndex) const {
  nIndex = kNil;
  const unsigned long nRows = GetRowCount();
  if (y < 0 || nRows == 0 || y >= GetTotalHeight()) return false;
  const DisplaySetItem* pFirst = items.GetData();
  const DisplaySetItem* pAfter = std::upper_bound(
      pFirst, pFirst + nRows, y, [](int v, const DisplaySetItem& row) { return v < row.top; });
  if (pAfter == pFirst) return false;  // above the first row's top
  nIndex = static_cast<unsigned long>(pAfter - pFirst) - 1;
  return true;
}

void DisplaySet::EnumItems(unsigned long& nIndex) const {
  const unsigned long nRows = GetRowCount();
  if (nIndex >= nRows) {
    nIndex = nRows;
    return;
  }
  const DisplaySetItem& row = items[nIndex];
  nIndex++;
  if (!row.IsExpanded()) return;
  for (int64_t i = 0; i < row.childCount && nIndex < nRows; i++) EnumItems(nIndex);
}

void DisplaySet::ShiftItems(unsigned long nIndex, int nDelta) {
  const size_t nCount = items.GetCount();
  for (size_t i = IsNil(nIndex) ? 0 : nIndex + 1; i < nCount; i++) items[i].top += nDelta;
}

void DisplaySet::Reindex(unsigned long nFrom) {
  const unsigned long nRows = GetRowCount();
  for (unsigned long i = nFrom; i < nRows; i++) indexByIter[items[i].iter] = i;
}

void DisplaySet::Insert(CTavUITreeMVCModel* pModel, unsigned long nIndex, int nHeight,
                        const DisplaySetItems& rows) {
  const unsigned long nRows = GetRowCount();
  const size_t nBlock = rows.GetCount();
  if (nBlock == 0 || nIndex > nRows) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  items.InsertAt(nIndex, DisplaySetItem(), nBlock);
  for (size_t i = 0; i < nBlock; i++) {
    items[nIndex + i] = rows[i];
    if (pModel != nullptr) pModel->AddItemRef(rows[i].iter);
  }
  const size_t nCount = items.GetCount();
  for (size_t i = nIndex + nBlock; i < nCount; i++) items[i].top += nHeight;
  // A large block: the index grows to its final size once, not step by step.
  if (nBlock > indexByIter.GetCount()) indexByIter.Rehash(indexByIter.PickSize(nRows + nBlock));
  Reindex(nIndex);
  const long nDelta = static_cast<long>(nBlock);
  ShiftIndex(focusIndex, nIndex, nDelta);
  ShiftIndex(pressedIndex, nIndex, nDelta);
  ShiftIndex(anchorIndex, nIndex, nDelta);
  // The hover mark follows its row too, so it never names another one.
  ShiftIndex(trackIndex, nIndex, nDelta);
}

void DisplaySet::RemoveItem(unsigned long nIndex, bool bMoveFocus, CTavUITreeMVCModel* pModel) {
  if (nIndex >= GetRowCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  const int nHeight = GetRowHeight(nIndex);
  const CTavUITreeMVCIter item = items[nIndex].iter;
  selection.RemoveKey(item);
  if (pModel != nullptr) pModel->RemoveItemRef(item);
  indexByIter.RemoveKey(item);
  items.RemoveAt(nIndex);
  const size_t nCount = items.GetCount();
  for (size_t i = nIndex; i < nCount; i++) items[i].top -= nHeight;
  Reindex(nIndex);
  const unsigned long nRows = GetRowCount();

  if (focusIndex == nIndex) {
    if (!bMoveFocus) {
      focusIndex = kNil;
    } else if (nIndex > 0) {
      focusIndex = nIndex - 1;
    } else {
      focusIndex = nRows > 0 ? 0 : kNil;  // the row that took its place
    }
  } else if (!IsNil(focusIndex) && focusIndex > nIndex) {
    focusIndex--;
  }
  if (anchorIndex == nIndex) {
    anchorIndex = focusIndex;
    if (!IsNil(focusIndex)) selection.SetAt(items[focusIndex].iter, true);
  } else if (!IsNil(anchorIndex) && anchorIndex > nIndex) {
    anchorIndex--;
  }
  if (trackIndex == nIndex) {
    trackIndex = kNil;
  } else if (!IsNil(trackIndex) && trackIndex > nIndex) {
    trackIndex--;
  }
  pressedIndex = kNil;
}

int DisplaySet::Collapse(CTavUITreeMVCModel* pModel, unsigned long nIndex) {
  if (nIndex >= GetRowCount() || !items[nIndex].IsExpanded()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  if (items[nIndex].GetChildCount(pModel) <= 0) {
    items[nIndex].flags &= ~DisplaySetItem::kExpanded;
    return 0;
  }
  unsigned long nEnd = nIndex;
  EnumItems(nEnd);
  const unsigned long n = nEnd - nIndex - 1;
  if (n > 0) {
    const int nSum = items[nEnd].top - items[nIndex + 1].top;
    for (unsigned long i = nIndex + 1; i < nEnd; i++) {
      if (pModel != nullptr) pModel->RemoveItemRef(items[i].iter);
      indexByIter.RemoveKey(items[i].iter);
    }
    items.RemoveAt(nIndex + 1, n);
    const size_t nCount = items.GetCount();
    for (size_t i = nIndex + 1; i < nCount; i++) items[i].top -= nSum;
    Reindex(nIndex + 1);
    DropIndex(focusIndex, nIndex + 1, n);
    DropIndex(pressedIndex, nIndex + 1, n);
    DropIndex(anchorIndex, nIndex + 1, n);
    DropIndex(trackIndex, nIndex + 1, n);
  }
  items[nIndex].flags &= ~DisplaySetItem::kExpanded;
  return 0;
}

void DisplaySet::UnrefModel(CTavUITreeMVCModel* pModel) {
  if (pModel == nullptr) return;
  const unsigned long nRows = GetRowCount();
  for (unsigned long i = 0; i < nRows; i++) pModel->RemoveItemRef(items[i].iter);
}

void DisplaySet::Copy(const DisplaySet& other, CTavUITreeMVCModel* pModel) {
  if (&other == this) return;
  if (pModel != nullptr) {
    for (__POSITION* pos = indexByIter.GetStartPosition(); pos != nullptr;) {
      pModel->RemoveItemRef(indexByIter.GetNextKey(pos));
    }
  }
  Init();
  items.Copy(other.items);
  selection.Copy(other.selection);
  for (__POSITION* pos = other.indexByIter.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = other.indexByIter.GetNext(pos);
    indexByIter.SetAt(pPair->m_key, pPair->m_value);
    if (pModel != nullptr) pModel->AddItemRef(pPair->m_key);
  }
  focusIndex = other.focusIndex;
  anchorIndex = other.anchorIndex;
}

namespace {

struct HitCase {
  int y;
  unsigned long nRow;  // kNil: no row
};

bool HitsAre(const DisplaySet& set, std::initializer_list<HitCase> cases) {
  for (const HitCase& c : cases) {
    unsigned long nIndex = 0;
    const bool bHit = set.HitTest(c.y, nIndex);
    if (bHit != !DisplaySet::IsNil(c.nRow) || nIndex != c.nRow) return false;
  }
  return true;
}

bool DisplaySetChecks(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item) {
  const unsigned long kNil = CTavUITreeMVCBase::kNil;
  {
    DisplaySet set;
    if (!HitsAre(set, {{0, kNil}})) return false;
  }
  {
    DisplaySet set;
    CTavUITreeMVCBase::DisplaySetItems block;
    DisplaySetItem row;
    row.indent = 101;
    row.flags = 102;
    row.iter = item;
    block.Add(row);
    set.Insert(pModel, 0, 104, block);
    if (set.GetTotalHeight() != 104 || set.items[0].top != 0 || set.items[0].indent != 101 ||
        set.items[0].flags != 102) {
      return false;
    }
    if (!HitsAre(set, {{0, 0}, {103, 0}, {104, kNil}})) return false;
  }
  {
    DisplaySet set;
    CTavUITreeMVCBase::DisplaySetItems block;
    for (int top : {0, 10, 100, 140, 190, 192}) {
      DisplaySetItem row;
      row.top = top;
      row.iter = item;
      block.Add(row);
    }
    set.Insert(pModel, 0, 652, block);
    if (set.GetTotalHeight() != 652) return false;
    if (!HitsAre(set, {{0, 0},
                       {9, 0},
                       {11, 1},
                       {99, 1},
                       {100, 2},
                       {139, 2},
                       {140, 3},
                       {189, 3},
                       {190, 4},
                       {191, 4},
                       {652, kNil},
                       {653, kNil}})) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool DisplaySet::SelfTest() {
  CRefCountingPtr<CTavUITreeMVCStore> spStore(new CTavUITreeMVCStore);
  spStore->SetColumnCount(1);
  CTavUITreeMVCIter item;
  spStore->Insert(CTavUITreeMVCIter(), 0, item);
  const bool bOk = DisplaySetChecks(spStore, item);
  // The test sets went without UnrefModel: drop what they held.
  for (uint32_t n = spStore->GetItemRefCount(item); n > 0; n--) spStore->RemoveItemRef(item);
  if (!bOk) TAV_TREE_MVC_SOFT_FAIL();
  return bOk;
}
