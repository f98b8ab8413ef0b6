// tav-ui-flow-layout.cpp: the plain and the aligned flow.
//
// The aligned flow first guesses how many items fit in one row, then
// lowers the column count until the columns, each as wide as the widest
// item that would fall into it, fit side by side. Items are grouped by
// width (widest first), so a column's width is the first width whose items
// include one of that column.
#include "ui/core/tav-ui-flow-layout.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "ui/core/tav-ui-element.h"

namespace {

TavSize ItemSize(ITavUIElement* p) {
  if (!p->IsVisible()) return TavSize();
  TavSize size;
  if (p->GetPreferredSize(size)) return size;
  return p->GetMinSize();
}

// Whether one of first, first + step, ... below count is in the set.
bool HaveIndex(const std::vector<int>& indexes, int nStep, int nFirst, int nCount) {
  for (int i : indexes)
    if (i >= nFirst && i < nCount && (i - nFirst) % nStep == 0) return true;
  return false;
}

}  // namespace

bool CTavUIFlowLayout::GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) {
  int nWidth = 0, nHeight = 0;
  for (int i = 0; i < pContainer->GetCount(); ++i) {
    const TavSize item = ItemSize(pContainer->GetItem(i));
    nWidth += item.Width() + m_nHorizGap;
    nHeight = std::max(nHeight, item.Height());
  }
  size = TavSize(nWidth, nHeight);
  return true;
}

void CTavUIFlowLayout::Arrange(ITavUIContainer* pContainer, TAV::CTavArray<ElementInfo>& result,
                               const TavSize& avail, int& nNeededWidth, int& nNeededHeight) {
  if (m_bAlignColumns)
    CalculateAlignedLayout(pContainer, result, avail, nNeededWidth, nNeededHeight);
  else
    CalculateLayout(pContainer, result, avail, nNeededWidth, nNeededHeight);
}

bool CTavUIFlowLayout::AdjustSize(ITavUIContainer* pContainer, TavSize& size) {
  TAV::CTavArray<ElementInfo> result;
  int nWidth = 0, nHeight = 0;
  Arrange(pContainer, result, size, nWidth, nHeight);
  if (size.Width() < nWidth || size.Height() < nHeight) {
    size = TavSize(nWidth, nHeight);
    return true;
  }
  return false;
}

void CTavUIFlowLayout::UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea,
                                    bool bUpdate, bool) {
  TAV::CTavArray<ElementInfo> result;
  int nWidth = 0, nHeight = 0;
  Arrange(pContainer, result, TavSize(rcArea.Width(), rcArea.Height()), nWidth, nHeight);
  for (size_t i = 0; i < result.GetCount(); ++i) {
    TavRect rc = result[i].m_rect;
    rc.OffsetRect(rcArea.Left(), rcArea.Top());
    result[i].m_pElement->UpdateLayout(rc, bUpdate);
  }
}

void CTavUIFlowLayout::CalculateLayout(ITavUIContainer* pContainer,
                                       TAV::CTavArray<ElementInfo>& result, const TavSize& avail,
                                       int& nNeededWidth, int& nNeededHeight) {
  nNeededWidth = nNeededHeight = 0;
  const int n = pContainer->GetCount();
  if (!result.SetCount(size_t(n))) TAV::ThrowMemoryException();
  int x = 0, y = 0, nRowHeight = 0, nInRow = 0;
  for (int j = 0; j < n; ++j) {
    ITavUIElement* p = pContainer->GetItem(j);
    const TavSize item = ItemSize(p);
    const int w = item.Width(), h = item.Height();
    if (int64_t(avail.Width()) < int64_t(x) + w + m_nHorizGap || nInRow >= m_nMaxColumns) {
      // The row height is that of the tallest item so far, not of this row.
      y += nRowHeight;
      if (j > 0) y += m_nVertGap;
      x = 0;
      nInRow = 0;
    }
    result[size_t(j)].m_pElement = p;
    result[size_t(j)].m_rect = TavRect(x, y, x + w, y + h);
    x += w + m_nHorizGap;
    nRowHeight = std::max(nRowHeight, h);
    nNeededWidth = std::max(nNeededWidth, x);
    ++nInRow;
  }
  BalanceHoriz(result, avail.Width(), nNeededWidth);
  if (n > 0) nNeededHeight = result[size_t(n) - 1].m_rect.Bottom();
}

void CTavUIFlowLayout::CalculateAlignedLayout(ITavUIContainer* pContainer,
                                              TAV::CTavArray<ElementInfo>& result,
                                              const TavSize& avail, int& nNeededWidth,
                                              int& nNeededHeight) {
  nNeededWidth = nNeededHeight = 0;
  const int n = pContainer->GetCount();
  if (n == 0) return;
  if (!result.SetCount(size_t(n))) TAV::ThrowMemoryException();
  std::vector<TavSize> sizes(static_cast<size_t>(n));
  std::map<long, std::vector<int>> byWidth;  // width -> item indexes
  for (int i = 0; i < n; ++i) {
    sizes[size_t(i)] = ItemSize(pContainer->GetItem(i));
    byWidth[sizes[size_t(i)].Width()].push_back(i);
  }
  const int nAvail = avail.Width();
  std::vector<long> columns(size_t(n), 0);
  int c;
  if (byWidth.rbegin()->first > nAvail) {
    columns[0] = nAvail;
    c = 1;
  } else {
    int64_t nSum = -m_nHorizGap;
    c = n;
    for (int j = 0; j < n; ++j) {
      nSum += sizes[size_t(j)].Width() + m_nHorizGap;
      if (nSum > nAvail) {
        c = j;
        break;
      }
    }
  }
  c = std::min(c, m_nMaxColumns);
  for (; c >= 1; --c) {
    int64_t nTotal = 0;
    bool bFits = true;
    for (int k = 0; k < c && bFits; ++k) {
      for (auto it = byWidth.rbegin(); it != byWidth.rend(); ++it)
        if (HaveIndex(it->second, c, k, n)) {
          columns[size_t(k)] = it->first;
          break;
        }
      nTotal += columns[size_t(k)];
      if (nTotal > nAvail)
        bFits = false;
      else
        nTotal += m_nHorizGap;
    }
    if (bFits) break;
  }
  if (c < 1) c = 1;  // one column as wide as the widest item
  int col = 0, x = 0, y = 0, nRowHeight = 0;
  for (int m = 0; m < n; ++m) {
    const int h = sizes[size_t(m)].Height();
    result[size_t(m)].m_pElement = pContainer->GetItem(m);
    result[size_t(m)].m_rect = TavRect(x, y, x + int(columns[size_t(col)]), y + h);
    x += int(columns[size_t(col)]) + m_nHorizGap;
    nRowHeight = std::max(nRowHeight, h);
    if (++col >= c) {
      y += nRowHeight + m_nVertGap;
      col = 0;
      x = 0;
      nRowHeight = 0;
    }
  }
  nNeededHeight = result[size_t(n) - 1].m_rect.Bottom();
  nNeededWidth = result[size_t(std::min(c, n)) - 1].m_rect.Right();
  BalanceHoriz(result, nAvail, nNeededWidth);
}

void CTavUIFlowLayout::BalanceHoriz(TAV::CTavArray<ElementInfo>& result, int nAvailWidth,
                                    int& nNeededWidth) {
  if (!m_bBalanced) return;
  const int nShift = std::max(0, nAvailWidth - nNeededWidth) / 2;
  for (size_t i = 0; i < result.GetCount(); ++i) result[i].m_rect.OffsetRect(nShift, 0);
  nNeededWidth = nAvailWidth;
}
