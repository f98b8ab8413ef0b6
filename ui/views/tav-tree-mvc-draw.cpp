// tav-tree-mvc-draw.cpp: drawing the view through its renderers: the
// header with titles, sort arrow, delimiters and the column drag image;
// the rows with backgrounds, expanders, cells, progress bars, the focus
// frame and item drop markers; the border.
#include <algorithm>

#include "ui/core/tav-ui-style-props.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tav-tree-mvc-internal.h"

namespace {

TavRect RaisedTop(TavRect rc, int nTop) {
  if (rc.Top() < nTop) rc.SetTop(nTop);
  return rc;
}

}  // namespace

void CTavUITreeMVCBase::DoDrawPartial(TavRect& R, TavPoint& P, CTavUIElementDrawContext& context) {
  ComputeHeaderSize(false);
  const int x0 = R.Left() + P.X();
  const int nHeader = m_headerSize.Height();
  const size_t nColumns = m_columns.GetCount();
  if (x0 >= m_headerSize.Width() || nColumns == 0) return;
  size_t c = nColumns;
  int L = 0;
  for (size_t k = 0; k < nColumns; k++) {
    const int w = m_columns[k]->GetEffectiveWidth();
    if (L + w >= x0) {
      c = k;
      break;
    }
    L += w;
  }
  if (c == nColumns) {
    if (!m_bLastColumnFlexy) return;
    c = nColumns - 1;
  }
  R.SetLeft(L);
  if (R.Top() < nHeader) {
    DoDrawHeader(TavRect(L - P.X(), 0, R.Right(), nHeader), static_cast<int>(c), context);
    R.SetTop(nHeader);
  }
  CTavUITreeMVCModel* pModel = m_spModel;
  if (pModel == nullptr || R.Bottom() < R.Top()) return;
  DisplaySet* pSet = GetDisplaySet();
  if (IsInSearchView() && pSet->GetRowCount() == 0) {
    TavSize preferred;
    if (m_spNoSearchResults != nullptr && m_spNoSearchResults->GetCellPreferredSize(preferred)) {
      TavRect rc = GetClRect();
      rc.SetTop(nHeader);
      rc.SetBottom(nHeader + preferred.Height());
      if (rc.Width() >= 0 && rc.Height() >= 0) m_spNoSearchResults->CellRenderSafe(rc, R, context);
    }
    return;
  }
  DisplaySetExpand(kNil);
  unsigned long j = kNil;
  if (!pSet->HitTest(P.Y() + R.Top() - nHeader, j)) return;
  R.SetLeft(R.Left() - P.X());
  const unsigned long nRows = pSet->GetRowCount();
  TavRect lastQ = R;
  for (unsigned long i = j; i < nRows; i++) {
    TavRect Q = R;
    Q.SetTop(nHeader + pSet->items[i].top - P.Y());
    Q.SetBottom(nHeader + pSet->items[i + 1].top - P.Y());
    if (Q.Top() > R.Bottom()) break;
    lastQ = Q;
    const DisplaySetItem& row = pSet->items[i];
    unsigned nFlags = 0;
    if (i == pSet->focusIndex) nFlags |= kTavTreeMVCStateFocused;
    if (i == pSet->trackIndex) nFlags |= kTavTreeMVCStateTracked;
    if (pSet->selection.Lookup(row.iter) != nullptr) nFlags |= kTavTreeMVCStateSelected;
    if ((i & 1) != 0) nFlags |= kTavTreeMVCStateOddRow;
    TavRect C = Q;
    for (size_t k = c; k < nColumns; k++) {
      CTavUITreeMVCColumn* pColumn = m_columns[k];
      const int w = pColumn->GetEffectiveWidth();
      if (w <= 0) continue;
      C.SetRight(C.Left() + w);
      if (k == 0) {
        if (m_spFillBackground != nullptr) {
          m_spFillBackground->Reset();
          m_spFillBackground->StateFromFlags(nFlags);
          TavRect rcFill = C;
          m_spFillBackground->CellRenderSafe(rcFill, RaisedTop(C, nHeader), context);
        }
        const bool bExpander =
            m_pfnShowExpander != nullptr ? m_pfnShowExpander(pModel, row.iter) : row.HasChildren();
        if (bExpander && m_spExpander != nullptr) {
          m_spExpander->Reset();
          m_spExpander->StateFromFlags(nFlags);
          m_spExpander->SetCellValue(row.IsExpanded() ? "1" : "");
          TavRect E = C;
          E.SetRight(C.Left() + row.indent);
          E.SetLeft(E.Right() - m_nLevelStep - m_nLevelIndent);
          const TavRect clip = RaisedTop(E, nHeader);
          m_spExpander->CellRenderSafe(E, clip, context);
        }
        C.SetLeft(C.Left() + row.indent);
      }
      unsigned nCellFlags = nFlags & ~kTavTreeMVCStateTrackedCell;
      if (i == pSet->trackIndex && static_cast<int>(k) == m_nTrackColumn) {
        nCellFlags |= kTavTreeMVCStateTrackedCell;
      }
      TavRect K = RaisedTop(C, nHeader);
      pColumn->PrepareRenderer(false, pModel, row.iter, nCellFlags);
      if (CTavUITreeMVCRenderer* pBody = pColumn->GetBinRenderer()) {
        TavRect rcCell = C;
        pBody->CellRenderSafe(rcCell, K, context);
      }
      const int p = pColumn->GetProgressModelColumn();
      if (p >= 0 && p < pModel->GetColumnCount() && m_spProgressBar != nullptr) {
        m_spProgressBar->Reset();
        m_spProgressBar->SetCellValue(pModel->GetValue(row.iter, static_cast<uint16_t>(p)));
        TavRect rcBar = C;
        m_spProgressBar->CellComposeSafe(rcBar, K, context, pColumn->GetProgreessBarMarginVert(),
                                         false, 128);
      }
      if (i == pSet->focusIndex) {
        CTavUITreeMVCFocusFrameRenderer frame;
        TavRect F = Q;
        F.SetLeft(-P.X());
        F.SetRight(m_headerSize.Width() - P.X());
        TavRect clip = K;
        if (k == 0) clip.SetLeft(clip.Left() - row.indent);
        frame.CellRenderSafe(F, clip, context);
      }
      C.SetLeft(C.Right());
      if (C.Left() >= Q.Right()) break;
      if (k != 0 && k + 1 == nColumns && m_spFillBackground != nullptr) {
        m_spFillBackground->Reset();
        m_spFillBackground->StateFromFlags(nCellFlags);
        C.SetRight(Q.Right());
        TavRect rcFill = C;
        m_spFillBackground->CellRenderSafe(rcFill, RaisedTop(C, nHeader), context);
      }
    }
    if (m_bItemDragging && m_spDropMarker != nullptr && static_cast<int>(i) == m_nDropRow) {
      m_spDropMarker->Reset();
      TavRect rcMark = Q;
      rcMark.SetBottom(Q.Top() + 2);
      const TavRect clip = rcMark;
      m_spDropMarker->CellRenderSafe(rcMark, clip, context);
    }
  }
  if (m_bItemDragging) {
    if (m_nDropRow >= 0 && static_cast<unsigned long>(m_nDropRow) >= nRows &&
        m_spDropMarker != nullptr) {
      m_spDropMarker->Reset();
      const int nTop = nHeader + pSet->GetTotalHeight() - P.Y();
      TavRect rcMark(lastQ.Left(), nTop, lastQ.Right(), nTop + 2);
      const TavRect clip = rcMark;
      m_spDropMarker->CellRenderSafe(rcMark, clip, context);
    }
    if (m_spDragCaption != nullptr) {
      m_spDragCaption->Reset();
      m_spDragCaption->SetCellValue(GfUnicodeToUtf8(m_sDragCaptionText));
      TavRect rc(m_dragCaptionPos.X(), m_dragCaptionPos.Y(),
                 m_dragCaptionPos.X() + m_nDragCaptionWidth,
                 m_dragCaptionPos.Y() + m_nDragCaptionHeight);
      const TavRect clip = rc;
      m_spDragCaption->CellComposeSafe(rc, clip, context, 0, false, 255);
    }
  }
}

void CTavUITreeMVCBase::DoDrawHeader(const TavRect& H, int nFirstColumn,
                                     CTavUIElementDrawContext& context) {
  const bool bFocused = IsTreeFocused() || m_bForcedTreeFocus;
  const int s = GetCurrentSortColumnIndex();
  int nLeft = H.Left();
  const size_t nColumns = m_columns.GetCount();
  for (size_t k = static_cast<size_t>(std::max(nFirstColumn, 0)); k < nColumns; k++) {
    CTavUITreeMVCColumn* pColumn = m_columns[k];
    TavRect cell(nLeft, H.Top(), nLeft + pColumn->GetEffectiveWidth() - 1, H.Bottom());
    if (CTavUITreeMVCRenderer* pHeader = pColumn->GetHeaderRenderer()) {
      pHeader->Reset();
      pHeader->m_bFocused = m_nDragColumn >= 0 ? false : bFocused;
      pHeader->SetCellValue(GfUnicodeToUtf8(pColumn->GetTitle()));
      TavRect rc = cell;
      pHeader->CellRenderSafe(rc, cell, context);
    }
    if (m_spSortOrder != nullptr && m_pfnItemCompare != nullptr && static_cast<int>(k) == s) {
      TavSize S;
      m_spSortOrder->GetCellPreferredSize(S);
      const int nArrowLeft = cell.Left() + cell.Width() - (S.Width() * 5) / 4;
      const int nArrowTop = cell.Top() + cell.Height() / 2 - S.Width() / 4;
      TavRect rc(nArrowLeft, nArrowTop, nArrowLeft + S.Width(), nArrowTop + S.Height());
      m_spSortOrder->SetCellValue(m_sortOrder == kSortAscending ? "0" : "1");
      const TavRect clip = rc;
      m_spSortOrder->CellRenderSafe(rc, clip, context);
    }
    if (m_spDelimiter != nullptr && (!m_bLastColumnFlexy || k + 1 != nColumns)) {
      m_spDelimiter->Reset();
      m_spDelimiter->m_bFocused = bFocused;
      TavRect rc(cell.Right(), cell.Top(), cell.Right() + 1, cell.Bottom());
      const TavRect clip = rc;
      m_spDelimiter->CellRenderSafe(rc, clip, context);
      cell.SetRight(cell.Right() + 1);
    }
    if (static_cast<int>(k) == m_nDropColumn && m_spDropMarker != nullptr) {
      m_spDropMarker->Reset();
      TavRect rc(cell.Right() - 2, cell.Top(), cell.Right(), cell.Bottom());
      const TavRect clip = rc;
      m_spDropMarker->CellRenderSafe(rc, clip, context);
    }
    nLeft = cell.Right();
  }
  if (m_nDragColumn >= 0 && static_cast<size_t>(m_nDragColumn) < nColumns) {
    CTavUITreeMVCColumn* pColumn = m_columns[static_cast<size_t>(m_nDragColumn)];
    if (CTavUITreeMVCRenderer* pHeader = pColumn->GetHeaderRenderer()) {
      pHeader->Reset();
      pHeader->SetCellValue(GfUnicodeToUtf8(pColumn->GetTitle()));
      const int nLeftDrag = m_nDragColumnX - m_nGrabOffset;
      TavRect rc(nLeftDrag, H.Top(), nLeftDrag + pColumn->GetEffectiveWidth(), H.Bottom());
      const TavRect clip = rc;
      pHeader->CellComposeSafe(rc, clip, context, 0, false, 234);
    }
  }
}

void CTavUITreeMVCBase::DoDrawBorder(const TavRect& R, CTavUIElementDrawContext& context) {
  if (!m_bShowBorder) return;
  CTavUITreeMVCDelimiterRenderer line;
  line.SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor),
                   CTavUIVariant(m_sBorderColor));
  auto draw = [&](TavRect rc) {
    const TavRect clip = rc;
    line.CellRenderSafe(rc, clip, context);
  };
  if (R.Left() <= 0 && 0 < R.Right()) draw(TavRect(R.Left(), R.Top(), R.Left() + 1, R.Bottom()));
  if (R.Right() >= m_headerSize.Width()) {
    draw(TavRect(m_headerSize.Width() - 1, R.Top(), R.Right(), R.Bottom()));
  }
  if (R.Top() <= 0 && 0 < R.Bottom()) draw(TavRect(R.Left(), R.Top(), R.Right(), R.Top() + 1));
  if (R.Bottom() >= GetClRect().Bottom()) {
    draw(TavRect(R.Left(), R.Bottom() - 1, R.Right(), R.Bottom()));
  }
}
