// tav-tree-mvc-columns.cpp: the view's columns and header (adding,
// showing, widths, the flexible last column, the header size, reordering),
// hit testing of rows and header cells, column resizing and the drop
// positions of dragged columns and rows, and the hovered cell.
#include <algorithm>
#include <set>

#include "ui/core/tav-ui-style-props.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tav-tree-mvc-internal.h"

namespace {

int PropertyId(EnTavUIStyleId id) { return static_cast<int>(id); }

}  // namespace

unsigned long CTavUITreeMVCBase::AddColumn(CTavUITreeMVCColumn* pColumn) {
  return static_cast<unsigned long>(m_columns.Add(CRefCountingPtr<CTavUITreeMVCColumn>(pColumn)));
}

void CTavUITreeMVCBase::SetColumnVisible(unsigned long nIndex, bool bVisible) {
  if (nIndex >= m_columns.GetCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  m_columns[nIndex]->SetProperty(PropertyId(EnTavUIStyleId::Visible), CTavUIVariant(bVisible));
  ComputeHeaderSize(true);
  DisplayRect(GetClRect(), 0);
}

int CTavUITreeMVCBase::GetColumnWidth(unsigned long nIndex) const {
  if (nIndex >= m_columns.GetCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  return m_columns[nIndex]->GetEffectiveWidth();
}

void CTavUITreeMVCBase::SetColumnWidth(unsigned long nIndex, int nWidth) {
  if (nIndex >= m_columns.GetCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  CTavUITreeMVCColumn* pColumn = m_columns[nIndex];
  if (m_bHeaderComputed) {
    pColumn->SetEffectiveWidth(nWidth);
  } else {
    pColumn->SetProperty(PropertyId(EnTavUIStyleId::MinWidth), CTavUIVariant(nWidth));
    pColumn->SetProperty(PropertyId(EnTavUIStyleId::PreferredWidth), CTavUIVariant(nWidth));
  }
}

void CTavUITreeMVCBase::SetColumnWidthByID(int nId, int nWidth) {
  for (size_t i = 0; i < m_columns.GetCount(); i++) {
    if (m_columns[i]->GetID() == nId) {
      SetColumnWidth(static_cast<unsigned long>(i), nWidth);
      return;
    }
  }
}

void CTavUITreeMVCBase::RecomputeFlexyColumns(int nClientWidth) {
  if (!m_bLastColumnFlexy || m_columns.GetCount() == 0) return;
  int nSum = 0;
  for (size_t i = 0; i + 1 < m_columns.GetCount(); i++) nSum += m_columns[i]->GetEffectiveWidth();
  const int nScroll = GetEffectiveScrollBarSizes().Height();
  const int nLast = nClientWidth - nSum - nScroll;
  m_columns[m_columns.GetCount() - 1]->SetEffectiveWidth(nLast > 0 ? nLast : 0);
  const int nHeader = nClientWidth - nScroll;
  m_headerSize.SetWidth(nHeader > 0 ? nHeader : 0);
}

void CTavUITreeMVCBase::ComputeHeaderSize(bool bForce) {
  EnsureLevelStep();
  if (m_bHeaderComputed && !bForce) return;
  m_headerSize = TavSize(0, 0);
  for (size_t i = 0; i < m_columns.GetCount(); i++) {
    TavSize size;
    ComputeEffectiveColumnSize(static_cast<unsigned long>(i), size);
    m_columns[i]->SetEffectiveWidth(size.Width());
    m_headerSize.AddWidth(size.Width());
    if (size.Height() > m_headerSize.Height()) m_headerSize.SetHeight(size.Height());
  }
  if (m_headerSize.Height() > 0) {
    m_headerSize.AddHeight(2);
    TavSize arrow;
    if (m_spSortOrder != nullptr && m_spSortOrder->GetCellPreferredSize(arrow) &&
        arrow.Height() > m_headerSize.Height()) {
      m_headerSize.SetHeight(arrow.Height());
    }
  }
  m_bHeaderComputed = true;
}

void CTavUITreeMVCBase::ReorderColumns(const TAV::CTavArray<int>& order) {
  const size_t n = m_columns.GetCount();
  if (order.GetCount() != n) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  std::set<int> seen;
  for (size_t i = 0; i < n; i++) {
    if (order[i] < 0 || static_cast<size_t>(order[i]) >= n || !seen.insert(order[i]).second) {
      TAV_TREE_MVC_SOFT_FAIL();
      return;
    }
  }
  TAV::CTavArray<CRefCountingPtr<CTavUITreeMVCColumn>> columns;
  for (size_t i = 0; i < n; i++) columns.Add(m_columns[static_cast<size_t>(order[i])]);
  m_columns.RemoveAll();
  for (size_t i = 0; i < n; i++) m_columns.Add(columns[i]);
  const TavRect rc = GetClRect();
  RecomputeFlexyColumns(rc.Width());
  DisplayRect(rc, 0);
}

void CTavUITreeMVCBase::ReorderColumnsByID(const TAV::CTavArray<int>& ids) {
  TAV::CTavArray<int> order;
  for (size_t i = 0; i < ids.GetCount(); i++) {
    int nFound = -1;
    for (size_t k = 0; k < m_columns.GetCount(); k++) {
      if (m_columns[k]->GetID() == ids[i]) {
        nFound = static_cast<int>(k);
        break;
      }
    }
    if (nFound < 0) {
      TAV_TREE_MVC_SOFT_FAIL();
      return;
    }
    order.Add(nFound);
  }
  ReorderColumns(order);
}

int CTavUITreeMVCBase::GetCurrentSortColumnIndex() const {
  if (m_nSortColumnId < 0) return -1;
  for (size_t i = 0; i < m_columns.GetCount(); i++) {
    if (m_columns[i]->GetID() == m_nSortColumnId) return static_cast<int>(i);
  }
  return -1;
}

void CTavUITreeMVCBase::ComputeEffectiveColumnSize(unsigned long nColumn, TavSize& size) {
  size = TavSize(0, 0);
  if (m_columns.GetCount() == 0) return;
  if (nColumn >= m_columns.GetCount() || m_columns[nColumn] == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  CTavUITreeMVCColumn* pColumn = m_columns[nColumn];
  CTavUITreeMVCRenderer* pHeader = pColumn->GetHeaderRenderer();
  if (pHeader == nullptr) return;
  if (const CTavUIVariant* pVisible = pHeader->GetProperty(PropertyId(EnTavUIStyleId::Visible));
      pVisible != nullptr && !pVisible->GetBool()) {
    return;
  }
  const bool bFlexyLast = m_bLastColumnFlexy && nColumn + 1 == m_columns.GetCount();
  int nWidth = -1, nHeight = -1;
  if (bFlexyLast) {
    nWidth = 0;
  } else {
    TavSize external;
    if (GetExternalColumnSize(pColumn->GetID(), external)) {
      nWidth = external.Width();
      nHeight = external.Height();
    }
  }
  if (nWidth < 0) {
    if (const CTavUIVariant* p = pHeader->GetProperty(PropertyId(EnTavUIStyleId::MinWidth))) {
      nWidth = p->GetInt();
    }
  }
  if (nHeight < 0) {
    if (const CTavUIVariant* p = pHeader->GetProperty(PropertyId(EnTavUIStyleId::MinHeight))) {
      nHeight = p->GetInt();
    }
  }
  if (nWidth < 0 || nHeight < 0) {
    pHeader->Reset();
    pHeader->SetCellValue(GfUnicodeToUtf8(pColumn->GetTitle()));
    TavSize preferred(-1, -1);
    if (pHeader->GetCellPreferredSize(preferred)) {
      if (nWidth < 0 && preferred.Width() >= 0) nWidth = preferred.Width();
      if (nHeight < 0 && preferred.Height() >= 0) nHeight = preferred.Height();
    }
  }
  nWidth = std::max(nWidth, 0);
  nHeight = std::max(nHeight, 0);
  if (!bFlexyLast) nWidth += nColumn == 0 ? m_nLevelStep : 1;
  size = TavSize(nWidth, nHeight);
}

int CTavUITreeMVCBase::ItemHitTest(unsigned long nIndex, int x) {
  int nLeft = 0;
  int nColumn = -2;
  for (size_t i = 0; i < m_columns.GetCount(); i++) {
    const int nWidth = m_columns[i]->GetEffectiveWidth();
    if (nWidth > 0 && x >= nLeft && x < nLeft + nWidth) {
      nColumn = static_cast<int>(i);
      break;
    }
    if (nWidth > 0) nLeft += nWidth;
  }
  if (nColumn == -2) return -2;
  if (m_spModel == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return -2;
  }
  if (nColumn != 0) return nColumn;
  DisplaySet* pSet = GetDisplaySet();
  if (nIndex >= pSet->GetRowCount()) return 0;  // no row: no expander
  const DisplaySetItem& row = pSet->items[nIndex];
  const bool bExpander =
      m_pfnShowExpander != nullptr ? m_pfnShowExpander(m_spModel, row.iter) : row.HasChildren();
  if (!bExpander) return 0;
  const int nStart = row.indent - m_nLevelStep;
  const int nEnd = nStart + ComputeExpanderSize().Width() + m_nLevelIndent;
  return x >= nStart && x < nEnd ? -1 : 0;
}

bool CTavUITreeMVCBase::HeaderHitTest(int x, int& nColumn, bool& bOnBorder) {
  nColumn = 0;
  bOnBorder = false;
  int b = 0;
  const size_t n = m_columns.GetCount();
  for (size_t i = 0; i < n; i++) {
    nColumn = static_cast<int>(i);
    if (m_bLastColumnFlexy && i + 1 == n) return true;
    const int r = b + m_columns[i]->GetEffectiveWidth();
    if (x < r) {
      if (m_spDelimiter == nullptr) return true;
      if (x >= r - 10) bOnBorder = true;
      if (x < b + 10 && i > 0) {
        nColumn = static_cast<int>(i) - 1;
        bOnBorder = true;
      }
      return true;
    }
    b = r;
  }
  nColumn = -1;
  return false;
}

bool CTavUITreeMVCBase::ResizeColumn(int nColumn, int nDelta) {
  if (nColumn < 0 || static_cast<size_t>(nColumn) >= m_columns.GetCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  CTavUITreeMVCColumn* pColumn = m_columns[static_cast<size_t>(nColumn)];
  const int nOld = pColumn->GetEffectiveWidth();
  int nNew = nOld + nDelta;
  if (pColumn->GetMinResizeWidth() >= nNew) nNew = pColumn->GetMinResizeWidth();
  pColumn->SetEffectiveWidth(nNew);
  if (m_bLastColumnFlexy) {
    CTavUITreeMVCColumn* pLast = m_columns[m_columns.GetCount() - 1];
    const int nLast = pLast->GetEffectiveWidth() + nOld - nNew;
    pLast->SetEffectiveWidth(nLast > 0 ? nLast : 0);
  } else {
    m_headerSize.AddWidth(nNew - nOld);
  }
  return nNew != nOld;
}

int CTavUITreeMVCBase::ComputeDragColumnOffset(int nColumn, int x) {
  for (int i = 0; i < nColumn && static_cast<size_t>(i) < m_columns.GetCount(); i++) {
    x -= m_columns[static_cast<size_t>(i)]->GetEffectiveWidth();
  }
  return x;
}

int CTavUITreeMVCBase::ComputeDropMarkerColumn(int x, bool bOnHeaderCell, int nColumn) {
  if (!bOnHeaderCell || nColumn < 0 || static_cast<size_t>(nColumn) >= m_columns.GetCount()) {
    return static_cast<int>(m_columns.GetCount()) - 1;
  }
  const int xIn = ComputeDragColumnOffset(nColumn, x);
  return xIn < m_columns[static_cast<size_t>(nColumn)]->GetEffectiveWidth() / 2 ? nColumn - 1
                                                                                : nColumn;
}

int CTavUITreeMVCBase::ComputeItemDropIndex(unsigned long nIndex, bool bAtTop, bool bOnRow, int y) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nRows = pSet->GetRowCount();
  if (bAtTop) return 0;
  if (!bOnRow || nIndex >= nRows) return static_cast<int>(nRows);
  const int yIn = y - pSet->items[nIndex].top - m_headerSize.Height();
  return yIn < pSet->GetRowHeight(nIndex) / 2 ? static_cast<int>(nIndex)
                                              : static_cast<int>(nIndex) + 1;
}

void CTavUITreeMVCBase::SetItemTrack(bool bTrack) {
  m_bItemTrack = bTrack;
  UpdateTracking(kNil, -1);
}

void CTavUITreeMVCBase::UpdateTracking(unsigned long nIndex, int nColumn) {
  DisplaySet* pSet = GetDisplaySet();
  const unsigned long nPrevious = pSet->SetTrack(nIndex);
  nIndex = pSet->trackIndex;
  const int nPreviousColumn = m_nTrackColumn;
  m_nTrackColumn = nColumn;
  if (GetClRect().IsRectEmpty()) return;
  const bool bChanged = nPrevious != nIndex || nPreviousColumn != nColumn;
  if (!DisplaySet::IsNil(nPrevious) && bChanged) DisplayRect(GetRowRect(nPrevious), 1);
  if (!DisplaySet::IsNil(nIndex)) DisplayRect(GetRowRect(nIndex), 1);
  if (!bChanged) return;
  if (DisplaySet::IsNil(nIndex) || nColumn < 0 ||
      static_cast<size_t>(nColumn) >= m_columns.GetCount()) {
    m_trackData.m_nValue = 0;
  } else {
    m_columns[static_cast<size_t>(nColumn)]->GetTrackData(m_spModel, pSet->items[nIndex].iter,
                                                          &m_trackData);
  }
}

bool CTavUITreeMVCBase::PassMouseEventToController(CTavUIEvent* pEvent, unsigned long nIndex,
                                                   unsigned long nColumn, bool bOnRow,
                                                   bool bFocused, bool bTracked) {
  DisplaySet* pSet = GetDisplaySet();
  if (pEvent == nullptr || nColumn >= m_columns.GetCount() ||
      (bOnRow && nIndex >= pSet->GetRowCount())) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  DisplaySetItem row;
  int nRowHeight = m_headerSize.Height();
  if (bOnRow) {
    row = pSet->items[nIndex];
    nRowHeight = pSet->GetRowHeight(nIndex);
  }
  CTavUIEvent event = *pEvent;
  for (unsigned long k = 0; k < nColumn; k++) event.m_nX -= m_columns[k]->GetEffectiveWidth();
  if (bOnRow) {
    event.m_nY += m_scrollPos.Y() - row.top - m_headerSize.Height();
    if (nColumn == 0) event.m_nX -= row.indent;
  }
  CTavUITreeMVCColumn* pColumn = m_columns[nColumn];
  int nWidth = pColumn->GetEffectiveWidth();
  if (bOnRow && nColumn == 0) nWidth -= row.indent;
  const TavPoint point(pEvent->m_nX, pEvent->m_nY);
  const bool bHandled = pColumn->PassEventToController(!bOnRow, &event, m_spModel, row.iter,
                                                       TavSize(nWidth, nRowHeight), point,
                                                       bOnRow && bFocused, bOnRow && bTracked);
  if (bHandled) {
    TavRect rc = GetClRect();
    if (!bOnRow) rc.SetBottom(m_headerSize.Height());
    DisplayRect(rc, 0);
  }
  return bHandled;
}
