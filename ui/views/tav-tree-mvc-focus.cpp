// tav-tree-mvc-focus.cpp: the focus, anchor, hover and selection of the
// current display set, scrolling rows into view, and expanding and
// collapsing items.
#include <algorithm>

#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tav-tree-mvc-internal.h"

using DisplaySet = CTavUITreeMVCBase::DisplaySet;

unsigned long DisplaySet::SetFocus(unsigned long nIndex) {
  if (!CheckIndex(focusIndex)) {
    TAV_TREE_MVC_SOFT_FAIL();
    focusIndex = kNil;
  }
  const unsigned long nPrevious = focusIndex;
  if (CheckIndex(nIndex)) {
    focusIndex = nIndex;
  } else {
    TAV_TREE_MVC_SOFT_FAIL();
    focusIndex = kNil;
  }
  anchorIndex = focusIndex;
  return nPrevious;
}

unsigned long DisplaySet::SetTrack(unsigned long nIndex) {
  if (!CheckIndex(trackIndex)) trackIndex = kNil;
  const unsigned long nPrevious = trackIndex;
  if (CheckIndex(nIndex)) {
    trackIndex = nIndex;
  } else {
    TAV_TREE_MVC_SOFT_FAIL();
    trackIndex = kNil;
  }
  return nPrevious;
}

void DisplaySet::AddFocusedToSelection() {
  if (!IsNil(focusIndex) && focusIndex < GetRowCount())
    selection.SetAt(items[focusIndex].iter, true);
}

bool DisplaySet::GetSelectionTop(unsigned long& nTop) const {
  const unsigned long nRows = GetRowCount();
  if (nRows == 0 || selection.GetCount() == 0) return false;
  for (nTop = 0; nTop < nRows; nTop++) {
    if (selection.Lookup(items[nTop].iter) != nullptr) break;
  }
  return true;
}

bool DisplaySet::GetSelectionRange(unsigned long nTop, unsigned long& nBottom) const {
  const unsigned long nRows = GetRowCount();
  if (nRows == 0) return false;
  nBottom = nTop;
  unsigned long i = nTop + 1;
  while (i < nRows && selection.Lookup(items[i].iter) != nullptr) nBottom = i++;
  for (; i < nRows; i++) {
    if (selection.Lookup(items[i].iter) != nullptr) return false;
  }
  return true;
}

void DisplaySet::SelectRows(unsigned long nFrom, unsigned long nTo, bool bSelect) {
  if (nFrom > nTo) std::swap(nFrom, nTo);
  const unsigned long nRows = GetRowCount();
  if (nRows == 0) return;
  nTo = std::min(nTo, nRows - 1);  // never past the rows
  for (unsigned long i = nFrom; i <= nTo; i++) {
    if (bSelect) {
      selection.SetAt(items[i].iter, true);
    } else {
      selection.RemoveKey(items[i].iter);
    }
  }
}

void DisplaySet::UpdateRangedSelection(unsigned long nAnchor, unsigned long nTarget) {
  if (IsNil(nAnchor)) nAnchor = 0;
  unsigned long nTop = 0, nBottom = 0;
  if (!GetSelectionTop(nTop)) {
    SelectRows(nAnchor, nTarget, true);
    return;
  }
  if (!GetSelectionRange(nTop, nBottom)) {
    selection.RemoveAll();
    SelectRows(nAnchor, nTarget, true);
    return;
  }
  if (nAnchor > nTop) {
    if (nTarget < nTop) {
      selection.RemoveAll();
      SelectRows(nTarget, nTop, true);
    } else if (nTarget <= nBottom) {
      if (nTarget < nBottom) SelectRows(nTarget + 1, nBottom, false);
    } else {
      SelectRows(nBottom + 1, nTarget, true);
    }
  } else {
    if (nTarget > nBottom) {
      selection.RemoveAll();
      SelectRows(nBottom, nTarget, true);
    } else if (nTarget >= nTop) {
      if (nTarget > nTop) SelectRows(nTop, nTarget - 1, false);
    } else {
      SelectRows(nTarget, nTop - 1, true);
    }
  }
}

bool CTavUITreeMVCBase::GetFocusedItem(CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  if (DisplaySet::IsNil(pSet->focusIndex) || pSet->focusIndex >= pSet->GetRowCount()) return false;
  item = pSet->items[pSet->focusIndex].iter;
  return true;
}

void CTavUITreeMVCBase::UpdateForFocus(unsigned long nIndex, bool bNotify) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nPrevious = pSet->SetFocus(nIndex);
  if (GetClRect().IsRectEmpty()) return;
  if (!DisplaySet::IsNil(nPrevious) && nPrevious != nIndex) DisplayRect(GetRowRect(nPrevious), 1);
  if (!DisplaySet::IsNil(nIndex)) DisplayRect(GetRowRect(nIndex), 1);
  if (bNotify && !m_bInFocusNotify) {
    m_bInFocusNotify = true;
    CTavUITreeMVCIter item;
    if (!DisplaySet::IsNil(pSet->focusIndex)) item = pSet->items[pSet->focusIndex].iter;
    TreeFocusChangeNotify(item);
    m_bInFocusNotify = false;
  }
}

void CTavUITreeMVCBase::SetFocusedItem(const CTavUITreeMVCIter& item) {
  if (m_bInFocusNotify) return;
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) {
    m_pendingFocusItem = item;
    return;
  }
  m_pendingFocusItem = CTavUITreeMVCIter();
  pSet->selection.RemoveAll();
  pSet->selection.SetAt(item, true);
  if (m_bMultiSelect) DisplayRect(GetClRect(), 0);
  UpdateForFocus(nRow, false);
  SelectionChangeNotify();
}

void CTavUITreeMVCBase::ResetFocusedItem() {
  m_pendingFocusItem = CTavUITreeMVCIter();
  DisplaySet* pSet = GetDisplaySet();
  if (DisplaySet::IsNil(pSet->focusIndex)) return;
  if (pSet->focusIndex >= pSet->GetRowCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pSet->selection.RemoveKey(pSet->items[pSet->focusIndex].iter);
  SelectionChangeNotify();
  pSet->focusIndex = kNil;
  const TavRect rc = GetClRect();
  if (!rc.IsRectEmpty()) DisplayRect(rc, 1);
}

void CTavUITreeMVCBase::SetForcedTreeFocus(bool bForced) {
  if (bForced == m_bForcedTreeFocus) return;
  m_bForcedTreeFocus = bForced;
  DisplayRect(GetClRect(), 0);
}

void CTavUITreeMVCBase::AddToSelection(const CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) return;
  pSet->selection.SetAt(item, true);
  if (!GetClRect().IsRectEmpty()) DisplayRect(GetRowRect(nRow), 1);
}

void CTavUITreeMVCBase::RemoveFromSelection(const CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow) || nRow == pSet->focusIndex) return;
  pSet->selection.RemoveKey(item);
  DisplayRect(GetRowRect(nRow), 1);
}

void CTavUITreeMVCBase::ClearSelection() {
  DisplaySet* pSet = GetDisplaySet();
  pSet->selection.RemoveAll();
  pSet->AddFocusedToSelection();
  DisplayRect(GetClRect(), 1);
}

void CTavUITreeMVCBase::SetSelectedItems(const TAV::CTavList<CTavUITreeMVCIter>& items) {
  DisplaySet* pSet = GetDisplaySet();
  pSet->selection.RemoveAll();
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    const CTavUITreeMVCIter& item = items.GetNext(pos);
    if (!DisplaySet::IsNil(pSet->FindByIter(item))) pSet->selection.SetAt(item, true);
  }
  DisplayRect(GetClRect(), 0);
}

bool CTavUITreeMVCBase::GetSelectedItems(TAV::CTavList<CTavUITreeMVCIter>& items) {
  items.RemoveAll();
  DisplaySet* pSet = GetDisplaySet();
  TAV::CRBMap<unsigned long, CTavUITreeMVCIter> byRow(10);
  for (__POSITION* pos = pSet->selection.GetHeadPosition(); pos != nullptr;) {
    const CTavUITreeMVCIter item = pSet->selection.GetNextKey(pos);
    const unsigned long nRow = pSet->FindByIter(item);
    if (DisplaySet::IsNil(nRow)) {
      TAV_TREE_MVC_SOFT_FAIL();
      continue;
    }
    byRow.SetAt(nRow, item);
  }
  for (__POSITION* pos = byRow.GetHeadPosition(); pos != nullptr;) {
    items.AddTail(byRow.GetNextValue(pos));
  }
  return !items.IsEmpty();
}

bool CTavUITreeMVCBase::GetVisibleItem(ItemPosition position, CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  if (!pSet->rootExpanded && !pSet->resultView) return false;
  const int nClient = GetClRect().Height();
  const int nScroll = m_scrollPos.Y();
  int y = nScroll;
  if (position == kPositionBottom) {
    y = nScroll + nClient;
  } else if (position == kPositionCenter || position == kPositionExpand) {
    y = nScroll + nClient / 2;
    if (y > 0) y--;
  }
  unsigned long nRow = kNil;
  if (!pSet->HitTest(y, nRow)) return false;
  item = pSet->items[nRow].iter;
  return true;
}

void CTavUITreeMVCBase::ScrollToItem(const CTavUITreeMVCIter& item, ItemPosition position,
                                     bool bOnlyIfNeeded) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) return;
  const TavRect rc = GetClRect();
  const int H = rc.Height() - m_headerSize.Height() - 2;
  const int nScroll = m_scrollPos.Y();
  const int nTop = pSet->items[nRow].top;
  const int nNext = pSet->items[nRow + 1].top;
  if (bOnlyIfNeeded && nTop >= nScroll && nNext < nScroll + H) return;
  if (position == kPositionExpand) {
    ScrollOnExpand(item, rc);
    return;
  }
  int nNew = nTop;
  if (position == kPositionBottom) {
    nNew = nNext - H;
  } else if (position == kPositionCenter) {
    nNew = nTop + (nNext - nTop) / 2 - H / 2;
  }
  if (nNew != nScroll) SetVScrollPos(nNew);
}

bool CTavUITreeMVCBase::ScrollOnExpand(const CTavUITreeMVCIter& item, const TavRect& rcClient) {
  const int V = rcClient.Height() - m_headerSize.Height();
  if (V <= 0) return false;
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  unsigned long nEnd = nRow;
  pSet->EnumItems(nEnd);
  int nWanted = m_scrollPos.Y();
  if (nEnd < pSet->GetRowCount()) {
    nWanted = std::min(pSet->items[nRow].top, pSet->items[nEnd + 1].top - V);
  }
  if (nWanted < 0 || nWanted <= m_scrollPos.Y()) return false;
  SetVScrollPos(nWanted);
  DisplayRect(rcClient, 0);
  return true;
}

bool CTavUITreeMVCBase::IsItemInViewPort(const CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) return false;
  const int nScroll = m_scrollPos.Y();
  return pSet->items[nRow].top >= nScroll &&
         pSet->items[nRow + 1].top < nScroll + (GetClRect().Height() - m_headerSize.Height());
}

bool CTavUITreeMVCBase::ExpandItem(const CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  if (!pSet->rootExpanded) {
    m_pendingExpansions.AddTail(item);
    return true;
  }
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) return false;
  if (nRow >= pSet->GetRowCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  if (pSet->items[nRow].IsExpanded()) return false;
  DisplaySetExpand(nRow);
  TavRect rc = GetClRect();
  TavPoint scratch;
  UpdateScrollbars(false, rc.Size(), scratch);
  rc.SetTop(m_headerSize.Height() + pSet->items[nRow].top - m_scrollPos.Y());
  DisplayRect(rc, 0);
  return true;
}

bool CTavUITreeMVCBase::CollapseItem(const CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) {
    __POSITION* pos = m_pendingExpansions.Find(item, nullptr);
    if (pos != nullptr) m_pendingExpansions.RemoveAt(pos);
    return false;
  }
  if (nRow >= pSet->GetRowCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  if (!pSet->items[nRow].IsExpanded()) return true;
  pSet->Collapse(m_spModel, nRow);
  m_rowHeightCache.RemoveKey(item);
  TavRect rc = GetClRect();
  TavPoint pos;
  UpdateScrollbars(false, rc.Size(), pos);
  if (pos.Y() != m_scrollPos.Y()) {
    m_scrollPos.y = pos.y;
    DisplayRect(rc, 0);
  } else {
    rc.SetTop(m_headerSize.Height() + pSet->items[nRow].top - m_scrollPos.Y());
    DisplayRect(rc, 0);
  }
  return true;
}

bool CTavUITreeMVCBase::IsExpanded(const CTavUITreeMVCIter& item) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRow = pSet->FindByIter(item);
  if (DisplaySet::IsNil(nRow)) return false;
  if (nRow >= pSet->GetRowCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  if (!pSet->items[nRow].HasChildren()) return true;
  return pSet->items[nRow].IsExpanded();
}

bool CTavUITreeMVCBase::IsInTree(const CTavUITreeMVCIter& item) {
  return !DisplaySet::IsNil(GetDisplaySet()->FindByIter(item));
}
