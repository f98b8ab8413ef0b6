// tav-ui-table-layout.cpp: grid placement and the length computation of
// the table layout.
//
// The computation runs the same steps on the column axis, then the row
// axis:
//   1. forward pass over the children: every shown child proposes a
//      length for the columns (rows) it covers; single-span children
//      decide, spanning children fill in what the columns they span still
//      lack;
//   2. pins of the kept states are applied;
//   3. a backward pass, only when some column (row) holds more than one
//      child, so that spanning children see what later children decided
//      (skipped when no shown child spans and nothing is pinned: it would
//      decide nothing new);
//   4. the lengths: percent columns grow the available length in the size
//      queries, flexible columns share what is left (rounded to the
//      nearest pixel, the last taking the remainder);
//   5. a final layout stores the lengths (and fresh pins) in the kept
//      states;
//   6. after the columns, every child is asked for its height at its
//      column width (height for width), which the row pass then uses.
// All arithmetic is in whole pixels; divisions truncate toward zero.
//
// Positions counted from the right or bottom further than the grid
// reaches are placed at 0, and every range is clipped to the grid before
// it indexes a state array.
#include "ui/core/tav-ui-table-layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ui/core/tav-ui-element.h"

struct CTavUITableLayout::CChild {
  ITavUIElement* pElement;
  const CElementInfo* pInfo;
  CTavUILength length[2];  // width, height parameter
  int nPadding[2];         // left + right, top + bottom
  int nFirst[2];  // first covered column, row (clipped to the grid)
  int nSpan[2];   // covered columns, rows (clipped; 0: outside the grid)
  bool bShown;    // visible or holding its place, and inside the grid
  bool bMeasuredKnown = false;
  bool bSizesKnown = false;
  int nMeasured[2] = {0, 0};  // measured width, height of this computation
  int nMin[2] = {0, 0};       // padded minimum
  int nPref[2] = {0, 0};      // padded preferred size (the minimum without one)

  int Padding(int nAxis) const { return nPadding[nAxis]; }
  void Measure() {
    if (bSizesKnown) return;
    bSizesKnown = true;
    const TavSize sizeMin = pElement->GetMinSize();
    nMin[0] = sizeMin.Width() + Padding(0);
    nMin[1] = sizeMin.Height() + Padding(1);
    TavSize sizePref;
    if (pElement->GetPreferredSize(sizePref)) {
      nPref[0] = sizePref.Width() + Padding(0);
      nPref[1] = sizePref.Height() + Padding(1);
    } else {
      nPref[0] = nMin[0];
      nPref[1] = nMin[1];
    }
  }
};

struct CTavUITableLayout::CAxis {
  int nAxis;  // 0 columns, 1 rows
  int nGap;
  std::vector<CColRowState> states;
  int nVisible = 0;
};

struct CTavUITableLayout::CPass {
  std::vector<CChild> children;
  CAxis axes[2] = {{0, 0, {}}, {1, 0, {}}};
};

namespace {

int CalculateSize(const std::vector<CTavUITableLayout::CColRowState>& states, int nGap) {
  int nTotal = 0;
  int nVisible = 0;
  for (const auto& st : states) {
    if (!st.m_bVisible) continue;
    nTotal += st.m_length.m_nValue;
    ++nVisible;
  }
  return nVisible == 0 ? 0 : nTotal + nGap * (nVisible - 1);
}

std::vector<int> CalculateOffsets(const std::vector<CTavUITableLayout::CColRowState>& states,
                                  int nGap) {
  std::vector<int> offsets(states.size() + 1, 0);
  for (size_t i = 0; i < states.size(); ++i)
    offsets[i + 1] = offsets[i] + (states[i].m_bVisible ? states[i].m_length.m_nValue + nGap : 0);
  return offsets;
}

int RoundedShare(int64_t nPart, int64_t nWhole, int64_t nDivisor) {
  return int((nPart * nWhole + nDivisor / 2) / nDivisor);
}

// The column (row), span and next add position of automatic placement.
struct CNextColRow {
  int nColumn, nRow, nColSpan, nRowSpan, nNextColumn, nNextRow;
};

CNextColRow CalculateNextColRow(const CTavUITableParams& p, int nAddColumn, int nAddRow) {
  CNextColRow r;
  if (p.m_bCellNextInRow)
    r.nColumn = nAddColumn + 1;
  else if (p.m_bCellSameCol)
    r.nColumn = nAddColumn;
  else if (p.m_nCellRelativeColumns != 0)
    r.nColumn = nAddColumn + p.m_nCellRelativeColumns;
  else if (p.m_nCellColumn >= 0)
    r.nColumn = p.m_nCellColumn;
  else
    r.nColumn = nAddColumn + 1;
  if (p.m_bCellNextInColumn)
    r.nRow = nAddRow + 1;
  else if (p.m_bCellSameRow)
    r.nRow = nAddRow;
  else if (p.m_nCellRelativeRows != 0)
    r.nRow = nAddRow + p.m_nCellRelativeRows;
  else if (p.m_nCellRow >= 0)
    r.nRow = p.m_nCellRow;
  else
    r.nRow = nAddRow + 1;
  r.nColumn = std::max(r.nColumn, 0);
  r.nRow = std::max(r.nRow, 0);
  r.nColSpan = p.m_nCellColSpan == 0 ? 1 : p.m_nCellColSpan;
  r.nRowSpan = p.m_nCellRowSpan == 0 ? 1 : p.m_nCellRowSpan;
  if (p.m_bCellLastInRow) {
    r.nNextColumn = -1;
    r.nNextRow = r.nRow + 1;
  } else {
    r.nNextColumn = r.nColumn + r.nColSpan - 1;
    r.nNextRow = r.nRow;
  }
  return r;
}

// Resolves counting from the right (bottom) and span 0. A position from
// the right beyond the grid's start is placed at 0.
void CalculatePosSpan(int& nPos, int& nSpan, int nAbsPos, int nAbsSpan, int nCount) {
  if (nAbsPos < 0) {
    nPos = std::max(0, nCount + nAbsPos);
    int nEnd = nAbsSpan == 0 ? nCount : nPos + nAbsSpan;
    nEnd = std::min(nEnd, nCount);
    nSpan = std::max(1, nEnd - nPos);
  } else if (nAbsSpan == 0) {
    nSpan = std::max(1, nCount - nPos);
  }
}

}  // namespace

CTavUITableLayout::CTavUITableLayout() : m_elements_info(256) {}

// ------------------------------------------------------------------ grid

void CTavUITableLayout::UpdateGrid(ITavUIContainer* pContainer) {
  if (m_bGridValid) return;
  ResetAddPosition();
  int nColumns = 0;
  int nRows = 0;
  const int nCount = pContainer->GetCount();
  m_order.clear();
  m_order.reserve(size_t(nCount));
  for (int i = 0; i < nCount; ++i) {
    ITavUIElement* pElement = pContainer->GetItem(i);
    CElementInfo& info = m_elements_info[pElement];
    m_order.emplace_back(pElement, &info);
    info.m_params = CTavUITableParams();
    info.m_params.FromElement(pElement);
    const CTavUITableParams& p = info.m_params;
    const CNextColRow r = CalculateNextColRow(p, m_nAddColumn, m_nAddRow);
    info.m_nActualColumn = r.nColumn;
    info.m_nActualRow = r.nRow;
    info.m_nActualColSpan = r.nColSpan;
    info.m_nActualRowSpan = r.nRowSpan;
    m_nAddColumn = r.nNextColumn;
    m_nAddRow = r.nNextRow;
    if (p.m_nCellColumn >= 0) nColumns = std::max(nColumns, r.nColumn + r.nColSpan);
    if (p.m_nCellRow >= 0) nRows = std::max(nRows, r.nRow + r.nRowSpan);
    if (p.m_bCellResetPosition) ResetAddPosition();
  }
  ResetAddPosition();
  for (int i = 0; i < nCount; ++i) {
    CElementInfo& info = m_elements_info[pContainer->GetItem(i)];
    const CTavUITableParams& p = info.m_params;
    const CNextColRow r = CalculateNextColRow(p, m_nAddColumn, m_nAddRow);
    info.m_nActualColumn = r.nColumn;
    info.m_nActualColSpan = r.nColSpan;
    CalculatePosSpan(info.m_nActualColumn, info.m_nActualColSpan, p.m_nCellColumn,
                     p.m_nCellColSpan, nColumns);
    info.m_nActualRow = r.nRow;
    info.m_nActualRowSpan = r.nRowSpan;
    CalculatePosSpan(info.m_nActualRow, info.m_nActualRowSpan, p.m_nCellRow, p.m_nCellRowSpan,
                     nRows);
    m_nAddColumn = r.nNextColumn;
    m_nAddRow = r.nNextRow;
    if (p.m_bCellResetPosition) ResetAddPosition();
  }
  m_nColumnsCount = nColumns;
  m_nRowsCount = nRows;
  if (!m_actualColumns.SetCount(size_t(nColumns)) || !m_actualRows.SetCount(size_t(nRows)))
    TAV::ThrowMemoryException();
  m_bGridValid = true;
}

const CTavUITableLayout::CElementInfo* CTavUITableLayout::Info(ITavUIElement* pElement) const {
  const auto* pPair = m_elements_info.Lookup(pElement);
  return pPair != nullptr ? &pPair->m_value : nullptr;
}

void CTavUITableLayout::RemoveElement(ITavUIElement* pElement) {
  if (m_elements_info.RemoveKey(pElement)) m_bGridValid = false;
}

void CTavUITableLayout::RemoveAll() {
  m_order.clear();
  m_elements_info.RemoveAll();
  m_actualColumns.RemoveAll();
  m_actualRows.RemoveAll();
  m_bGridValid = false;
  ResetAddPosition();
}

bool CTavUITableLayout::GetPosition(ITavUIElement* pElement, int& nColumn, int& nRow,
                                    int& nColSpan, int& nRowSpan) const {
  const CElementInfo* pInfo = Info(pElement);
  if (pInfo == nullptr) return false;
  nColumn = pInfo->m_nActualColumn;
  nRow = pInfo->m_nActualRow;
  nColSpan = pInfo->m_nActualColSpan;
  nRowSpan = pInfo->m_nActualRowSpan;
  return true;
}

int CTavUITableLayout::GetColumn(ITavUIElement* pElement) const {
  const CElementInfo* pInfo = Info(pElement);
  return pInfo != nullptr ? pInfo->m_nActualColumn : -1;
}

int CTavUITableLayout::GetRow(ITavUIElement* pElement) const {
  const CElementInfo* pInfo = Info(pElement);
  return pInfo != nullptr ? pInfo->m_nActualRow : -1;
}

int CTavUITableLayout::GetColumnWidth(int nIndex) const {
  if (nIndex < 0 || size_t(nIndex) >= m_actualColumns.GetCount()) return 0;
  return m_actualColumns[size_t(nIndex)].m_nLength;
}

int CTavUITableLayout::GetRowHeight(int nIndex) const {
  if (nIndex < 0 || size_t(nIndex) >= m_actualRows.GetCount()) return 0;
  return m_actualRows[size_t(nIndex)].m_nLength;
}

// --------------------------------------------------------- the interface

TavSize CTavUITableLayout::ResultSize(CPass& pass) const {
  return TavSize(CalculateSize(pass.axes[0].states, m_nColumnGap),
                 CalculateSize(pass.axes[1].states, m_nRowGap));
}

bool CTavUITableLayout::GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) {
  CPass pass;
  CalculateLayout(pContainer, TavRect(), enCalcPreferred, pass);
  size = ResultSize(pass);
  return true;
}

TavSize CTavUITableLayout::GetMinSize(ITavUIContainer* pContainer) {
  CPass pass;
  CalculateLayout(pContainer, TavRect(), enCalcMin, pass);
  return ResultSize(pass);
}

bool CTavUITableLayout::AdjustSize(ITavUIContainer* pContainer, TavSize& size) {
  CPass pass;
  CalculateLayout(pContainer, TavRect(0, 0, size.Width(), size.Height()), enCalcAdjust, pass);
  const TavSize result = ResultSize(pass);
  if (result == size) return false;
  size = result;
  return true;
}

void CTavUITableLayout::UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea,
                                     bool bUpdate, bool bMirror) {
  CPass pass;
  CalculateLayout(pContainer, rcArea, enCalcFinal, pass);
  LayoutElements(pass, rcArea, bUpdate, bMirror);
}

// ----------------------------------------------------------- computation

void CTavUITableLayout::CalculateLayout(ITavUIContainer* pContainer, const TavRect& rc,
                                        EnCalcMode mode, CPass& pass) {
  UpdateGrid(pContainer);
  const int nCounts[2] = {m_nColumnsCount, m_nRowsCount};
  pass.axes[0].nGap = m_nColumnGap;
  pass.axes[1].nGap = m_nRowGap;
  for (int a = 0; a < 2; ++a) pass.axes[a].states.assign(size_t(nCounts[a]), CColRowState());

  const int nCount = pContainer->GetCount();
  pass.children.reserve(size_t(nCount));
  for (int i = 0; i < nCount; ++i) {
    ITavUIElement* pElement = pContainer->GetItem(i);
    const CElementInfo* pInfo = size_t(i) < m_order.size() && m_order[size_t(i)].first == pElement
                                    ? m_order[size_t(i)].second
                                    : Info(pElement);
    if (pInfo == nullptr) continue;  // added since the last rebuild
    const CTavUITableParams& p = pInfo->m_params;
    CChild c{pElement,
             pInfo,
             {p.m_width, p.m_height},
             {p.m_nCellPaddingLeft + p.m_nCellPaddingRight,
              p.m_nCellPaddingTop + p.m_nCellPaddingBottom},
             {0, 0},
             {0, 0},
             false};
    const int nPos[2] = {pInfo->m_nActualColumn, pInfo->m_nActualRow};
    const int nSpan[2] = {pInfo->m_nActualColSpan, pInfo->m_nActualRowSpan};
    for (int a = 0; a < 2; ++a) {
      const int nFirst = std::clamp(nPos[a], 0, nCounts[a]);
      const int nEnd = std::clamp(nPos[a] + nSpan[a], nFirst, nCounts[a]);
      c.nFirst[a] = nFirst;
      c.nSpan[a] = nEnd - nFirst;
    }
    c.bShown = (pInfo->m_params.m_bHoldPlace || pElement->IsVisible()) && c.nSpan[0] > 0 &&
               c.nSpan[1] > 0;
    pass.children.push_back(c);
  }

  // Which columns and rows are visible.
  for (const CChild& c : pass.children) {
    if (!c.bShown) continue;
    for (int a = 0; a < 2; ++a)
      for (int i = c.nFirst[a]; i < c.nFirst[a] + c.nSpan[a]; ++i) {
        pass.axes[a].states[size_t(i)].m_bVisible = true;
        pass.axes[a].states[size_t(i)].m_nElementCount++;
      }
  }
  for (CAxis& axis : pass.axes)
    for (const CColRowState& st : axis.states) axis.nVisible += st.m_bVisible ? 1 : 0;

  int nAvailable[2] = {rc.Width(), rc.Height()};
  for (int a = 0; a < 2; ++a)
    if (pass.axes[a].nVisible > 1)
      nAvailable[a] = std::max(0, nAvailable[a] - pass.axes[a].nGap * (pass.axes[a].nVisible - 1));

  CalculateAxis(pass, pass.axes[0], mode, nAvailable[0], rc.Width(), m_actualColumns);
  if (mode != enCalcMin) AdjustHeights(pass);
  CalculateAxis(pass, pass.axes[1], mode, nAvailable[1], rc.Height(), m_actualRows);
}

void CTavUITableLayout::CalculateAxis(CPass& pass, CAxis& axis, EnCalcMode mode, int nAvailable,
                                      int nFullSize, TAV::CTavArray<CColRowActualState>& kept) {
  CalculateRowsOrCols(true, pass, axis, nAvailable, mode);
  ApplyPinning(mode, axis, nFullSize, kept);
  bool bSecondPass = false;
  if (axis.states.size() > 1)
    for (const CColRowState& st : axis.states) bSecondPass = bSecondPass || st.m_nElementCount > 1;
  // The backward pass is for spanning children and pinned lengths: over
  // single-span children alone, with nothing pinned, it decides nothing
  // the forward pass has not (each step is a maximum or a change of kind
  // that the forward pass already made).
  if (bSecondPass) {
    bool bNeeded = false;
    for (const CColRowState& st : axis.states) bNeeded = bNeeded || st.m_bPinned;
    for (size_t k = 0; k < pass.children.size() && !bNeeded; ++k) {
      const CChild& c = pass.children[k];
      bNeeded = c.bShown && c.nSpan[axis.nAxis] > 1;
    }
    bSecondPass = bNeeded;
  }
  if (bSecondPass) CalculateRowsOrCols(false, pass, axis, nAvailable, mode);
  CalculateLengths(mode, axis, nAvailable);
  UpdateActualColRowState(mode, axis, nFullSize, kept);
}

void CTavUITableLayout::CalculateRowsOrCols(bool bForward, CPass& pass, CAxis& axis,
                                            int nAvailable, EnCalcMode mode) {
  const int a = axis.nAxis;
  const size_t nChildren = pass.children.size();
  for (size_t k = 0; k < nChildren; ++k) {
    CChild& c = pass.children[bForward ? k : nChildren - 1 - k];
    if (!c.bShown) continue;
    const CTavUILength own = c.length[a];
    CTavUILength len = own;
    const int nPos = c.nFirst[a];
    const int nSpan = c.nSpan[a];
    c.Measure();
    int nWanted;
    if (len.IsPercents() && (mode == enCalcMin || mode == enCalcPreferred)) {
      // In the size queries a percent cell asks for its content.
      const int* pSize = mode == enCalcMin ? c.nMin : c.nPref;
      c.nMeasured[0] = pSize[0];
      c.nMeasured[1] = pSize[1];
      c.bMeasuredKnown = true;
      nWanted = pSize[a];
      len = CTavUILength(enTavUILengthByContent, nWanted);
    } else if (len.IsFixed()) {
      nWanted = len.GetPixels(nAvailable);
      if (!c.bMeasuredKnown) {
        c.nMeasured[0] = c.nMeasured[1] = 0;
        c.bMeasuredKnown = true;
      }
      c.nMeasured[a] = nWanted;
    } else {
      if (!c.bMeasuredKnown) {
        const int* pSize = mode == enCalcMin ? c.nMin : c.nPref;
        c.nMeasured[0] = pSize[0];
        c.nMeasured[1] = pSize[1];
        c.bMeasuredKnown = true;
      }
      nWanted = c.nMeasured[a];
    }

    if (nSpan == 1) {
      CColRowState& st = axis.states[size_t(nPos)];
      st.m_nMaxPreferred = std::max(st.m_nMaxPreferred, c.nPref[a]);
      st.m_nMaxMin = std::max(st.m_nMaxMin, c.nMin[a]);
      if ((mode == enCalcMin || mode == enCalcPreferred) && own.IsPercents() &&
          own.m_nValue > st.m_nMaxPercent) {
        st.m_length.m_mode = enTavUILengthPercents;
        st.m_nMaxPercent = own.m_nValue;
      }
      if (st.m_bPinned) continue;
      if (st.m_bLengthSet) {
        if (st.m_length.m_mode == len.m_mode || (st.m_length.IsFixed() && len.IsFixed())) {
          if (nWanted > st.m_length.m_nValue) {
            st.m_length.m_nValue = nWanted;
            st.m_pElement = c.pElement;
          }
        } else if (st.m_length.IsFlexible() || (st.m_length.IsByContent() && len.IsFixed())) {
          st.m_length = CTavUILength(len.m_mode, nWanted);
          st.m_pElement = c.pElement;
        }
      } else {
        bool bChanged = true;
        if (st.m_length.IsFixed() || len.IsFixed())
          st.m_length.SetPixels(nWanted);
        else if (len.IsByContent())
          st.m_length = CTavUILength(enTavUILengthByContent, nWanted);
        else if (st.m_length.IsByContent())
          bChanged = false;
        else
          st.m_length.m_nValue = nWanted;
        if (bChanged) {
          st.m_bLengthSet = true;
          st.m_pElement = c.pElement;
        }
      }
      continue;
    }

    // A spanning child fills in what the columns it spans still lack.
    int nSum = 0;
    int nCandidates = 0;
    for (int i = nPos; i < nPos + nSpan; ++i) {
      CColRowState& st = axis.states[size_t(i)];
      const int nShare = i == nPos ? nWanted : 0;
      if (!st.m_bLengthSet) {
        if (len.IsFixed())
          st.m_length = CTavUILength(len.m_mode, nShare);
        else if (len.IsByContent() && (st.m_length.IsByContent() || st.m_length.IsFlexible()))
          st.m_length = CTavUILength(enTavUILengthByContent, nShare);
        else if (len.IsFlexible() && st.m_length.IsFlexible())
          st.m_length.m_nValue = nShare;
        if (st.m_length.m_nValue == nShare) ++nCandidates;
      }
      nSum += st.m_length.m_nValue;
    }
    if (nCandidates == 0) continue;
    nSum += axis.nGap * (nSpan - 1);
    const int nExcess = nSum - nWanted;
    bool bFirst = true;
    for (int i = nPos; i < nPos + nSpan; ++i) {
      CColRowState& st = axis.states[size_t(i)];
      const int nShare = i == nPos ? nWanted : 0;
      if (st.m_bLengthSet || st.m_length.m_nValue != nShare) continue;
      st.m_length.m_nValue = bFirst ? std::max(0, nShare - nExcess) : nShare;
      bFirst = false;
    }
  }
}

void CTavUITableLayout::ApplyPinning(EnCalcMode mode, CAxis& axis, int nFullSize,
                                     const TAV::CTavArray<CColRowActualState>& kept) {
  const size_t nKept = std::min(kept.GetCount(), axis.states.size());
  for (size_t i = 0; i < nKept; ++i) {
    CColRowState& st = axis.states[i];
    const CColRowActualState& k = kept[i];
    if (!st.m_bVisible || (mode == enCalcMin && st.m_length.IsFlexible())) continue;
    if (!k.m_bPinned || !k.m_bPinValid) continue;
    st.m_bLengthSet = true;
    int nLength = k.m_nPinnedLength;
    if (mode == enCalcFinal && k.m_bProportional && k.m_nReferenceSize != 0)
      nLength = RoundedShare(k.m_nPinnedLength, nFullSize, k.m_nReferenceSize);
    nLength = std::max(nLength, st.m_nMaxMin);
    if (st.m_length.IsPercents()) st.m_length.m_mode = enTavUILengthPixels;
    st.m_length.m_nValue = nLength;
    st.m_nMaxPercent = 0;
    st.m_bPinned = true;
  }
}

void CTavUITableLayout::CalculateLengths(EnCalcMode mode, CAxis& axis, int& nAvailable) {
  int64_t F = 0, P = 0, PV = 0, C = 0, PS = 0, PM = 0, FM = 0, T = 0;
  int nX = 0;
  for (const CColRowState& st : axis.states) {
    if (!st.m_bVisible) continue;
    const int v = st.m_length.m_nValue;
    T += v;
    if (st.m_length.IsFixed()) {
      F += v;
      // A percent column of the size queries is held in pixels and known
      // by its percentage.
      if (st.m_length.IsPercents() || st.m_nMaxPercent > 0) {
        P += st.m_nMaxPercent;
        PV += v;
      }
    } else if (st.m_length.IsByContent()) {
      C += v;
    } else if (st.m_bPinned) {
      PS += v;
      PM += st.m_nMaxMin;
    } else if (st.m_length.IsFlexible()) {
      FM += st.m_nMaxMin;
      ++nX;
    }
  }

  if (mode == enCalcMin || mode == enCalcPreferred) {
    const int64_t nBase = P > 100 ? P : 100;
    const int64_t nRest = nBase - P;
    if (nRest > 0) {
      const int64_t nNeed1 = (T - PV) * nBase / nRest;
      const int64_t nNeed2 = P == 0 ? 0 : T * nBase / P;
      const int64_t nSize = std::max(nNeed1, nNeed2);
      if (nSize > 0) {
        int64_t nBestExcess = 0, nBestOld = 0, nBestNew = 0;
        for (CColRowState& st : axis.states) {
          if (!st.m_bVisible || st.m_nMaxPercent <= 0) continue;
          const int64_t nNew = st.m_nMaxPercent * nSize / nBase;
          const int64_t nOld = st.m_length.m_nValue;
          if (nOld - nNew > nBestExcess) {
            nBestExcess = nOld - nNew;
            nBestOld = nOld;
            nBestNew = nNew;
          }
          st.m_length.m_nValue = int(nNew);
        }
        if (nBestExcess > 0 && nBestNew > 0)
          for (CColRowState& st : axis.states)
            if (st.m_bVisible && st.m_nMaxPercent > 0)
              st.m_length.m_nValue = int(st.m_length.m_nValue * nBestOld / nBestNew);
      }
      nAvailable = int(nSize);
    }
  } else if (mode == enCalcAdjust) {
    nAvailable = int(std::max<int64_t>(nAvailable, F + C + FM + PM));
  }

  const int64_t nAvail = nAvailable;
  auto flexible = [](const CColRowState& st) { return st.m_bVisible && st.m_length.IsFlexible(); };
  if (F + C >= nAvail) {
    for (CColRowState& st : axis.states)
      if (flexible(st)) st.m_length.m_nValue = 0;
  } else if (F + C + FM + PM >= nAvail) {
    const int64_t nFree = nAvail - F - C;
    const int64_t m = FM + PM;
    for (CColRowState& st : axis.states)
      if (flexible(st)) st.m_length.m_nValue = RoundedShare(st.m_nMaxMin, nFree, m);
  } else if (F + C + FM + PS >= nAvail) {
    const int64_t nRange = PS - PM;
    const int64_t nFree = nAvail - F - C - FM - PM;
    for (CColRowState& st : axis.states) {
      if (!flexible(st)) continue;
      // With no room above the minimums (range 0) a pinned column keeps its minimum.
      if (st.m_bPinned && nRange > 0)
        st.m_length.m_nValue =
            st.m_nMaxMin + RoundedShare(st.m_length.m_nValue - st.m_nMaxMin, nFree, nRange);
      else
        st.m_length.m_nValue = st.m_nMaxMin;
    }
  } else {
    int64_t nRest = nAvail - F - C - PS;
    const int64_t nShare = nX == 0 ? nRest : (nRest + nX / 2) / nX;
    int nGreedy = 0;
    int64_t G = 0;
    for (const CColRowState& st : axis.states)
      if (flexible(st) && !st.m_bPinned && st.m_nMaxMin > nShare) {
        ++nGreedy;
        G += st.m_nMaxMin;
      }
    nRest -= G;
    const int nOthers = nX - nGreedy;
    int64_t nEach = nOthers == 0 ? 0 : (nRest + nOthers / 2) / nOthers;
    for (size_t i = 0; i < axis.states.size(); ++i) {
      CColRowState& st = axis.states[i];
      if (!flexible(st) || st.m_bPinned) continue;
      if (st.m_nMaxMin > nShare) {
        st.m_length.m_nValue = st.m_nMaxMin;
      } else if (i + 1 == axis.states.size()) {
        st.m_length.m_nValue = int(nRest);
      } else {
        st.m_length.m_nValue = int(nEach);
        if (nRest > nEach)
          nRest -= nEach;
        else if (nRest < nEach)
          nEach = nRest;
      }
    }
  }
}

void CTavUITableLayout::UpdateActualColRowState(EnCalcMode mode, CAxis& axis, int nFullSize,
                                                TAV::CTavArray<CColRowActualState>& kept) {
  if (mode != enCalcFinal) return;
  const size_t nKept = std::min(kept.GetCount(), axis.states.size());
  for (size_t i = 0; i < nKept; ++i) {
    const CColRowState& st = axis.states[i];
    if (!st.m_bVisible) continue;  // invisible ones keep their last length
    CColRowActualState& k = kept[i];
    if (k.m_bPinned && !k.m_bPinValid) {
      k.m_nPinnedLength = st.m_length.m_nValue;
      k.m_nReferenceSize = nFullSize;
      k.m_bPinValid = true;
    }
    k.m_nLength = st.m_length.m_nValue;
    k.m_pElement = st.m_pElement;
  }
}

void CTavUITableLayout::AdjustHeights(CPass& pass) {
  const std::vector<CColRowState>& columns = pass.axes[0].states;
  for (CChild& c : pass.children) {
    if (!c.bMeasuredKnown) continue;
    int nWidth = 0;
    int nVisible = 0;
    for (int i = c.nFirst[0]; i < c.nFirst[0] + c.nSpan[0]; ++i) {
      if (!columns[size_t(i)].m_bVisible) continue;
      nWidth += columns[size_t(i)].m_length.m_nValue + (nVisible > 0 ? m_nColumnGap : 0);
      ++nVisible;
    }
    TavSize proposal(nWidth - c.Padding(0), c.nMeasured[1] - c.Padding(1));
    if (!c.pElement->AdjustSize(proposal)) continue;
    c.nMeasured[0] = proposal.Width() + c.Padding(0);
    c.nMeasured[1] = std::max(c.nMeasured[1], proposal.Height() + c.Padding(1));
  }
}

// ------------------------------------------------------------- placement

void CTavUITableLayout::LayoutElements(CPass& pass, const TavRect& rc, bool bUpdate,
                                       bool bMirror) {
  const std::vector<int> cols = CalculateOffsets(pass.axes[0].states, m_nColumnGap);
  const std::vector<int> rows = CalculateOffsets(pass.axes[1].states, m_nRowGap);
  const bool bSingleColumn = pass.axes[0].states.size() == 1;
  const bool bSingleRow = pass.axes[1].states.size() == 1;
  for (CChild& c : pass.children) {
    if (!bUpdate || !c.bShown) {
      c.pElement->UpdateLayout(c.pElement->GetPosition(), bUpdate);
      continue;
    }
    const CTavUITableParams& p = c.pInfo->m_params;
    const int c0 = c.nFirst[0], c1 = c.nFirst[0] + c.nSpan[0];
    const int r0 = c.nFirst[1], r1 = c.nFirst[1] + c.nSpan[1];
    int nLeft = rc.Left() + cols[size_t(c0)] + p.m_nCellPaddingLeft;
    int nRight = rc.Left() + cols[size_t(c1)] - m_nColumnGap - p.m_nCellPaddingRight;
    int nTop = rc.Top() + rows[size_t(r0)] + p.m_nCellPaddingTop;
    int nBottom = rc.Top() + rows[size_t(r1)] - m_nRowGap - p.m_nCellPaddingBottom;
    if (!p.m_bCellHorizontalFill || !p.m_bCellVerticalFill) {
      const TavRect rcCell(nLeft, nTop, nRight, nBottom);
      TavSize size(nRight - nLeft, nBottom - nTop);
      const bool bAnswered = c.pElement->AdjustSize(size);
      const int w = size.Width(), h = size.Height();
      if ((bAnswered || bSingleColumn) && !p.m_bCellHorizontalFill) {
        const TavRect& ref = bSingleColumn ? rc : rcCell;
        const int cx = ref.CenterPoint().X();
        switch (p.m_eCellHorizontalAlign) {
          case enTavUIHorizLeft:
            nRight = nLeft + w;
            break;
          case enTavUIHorizRight:
            // The element keeps the width it asked for: with a single
            // column the reference is the whole rectangle, whose right edge
            // may lie past the column's.
            nLeft = ref.Right() - w;
            nRight = nLeft + w;
            break;
          default:
            nLeft = cx - w / 2;
            nRight = cx + (w - w / 2);
            break;
        }
      }
      if ((bAnswered || bSingleRow) && !p.m_bCellVerticalFill) {
        const TavRect& ref = bSingleRow ? rc : rcCell;
        const int cy = ref.CenterPoint().Y();
        switch (p.m_eCellVerticalAlign) {
          case enTavUIVertTop:
            nBottom = nTop + h;
            break;
          case enTavUIVertBottom:
            nTop = ref.Bottom() - h;
            nBottom = nTop + h;
            break;
          default:
            nTop = cy - h / 2;
            nBottom = cy + (h - h / 2);
            break;
        }
      }
    }
    if (bMirror) {
      const int m = rc.Left() + rc.Right();
      const int nOldLeft = nLeft;
      nLeft = m - nRight;
      nRight = m - nOldLeft;
    }
    c.pElement->UpdateLayout(TavRect(nLeft, nTop, nRight, nBottom), bUpdate);
  }
}
