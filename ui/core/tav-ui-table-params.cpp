// tav-ui-table-params.cpp: lengths and the cell-property snapshot.
#include "ui/core/tav-ui-table-params.h"

#include <cstdint>

#include "ui/core/tav-ui-element.h"

// Turns stored cell lengths into pixels or readable text and fills a snapshot of an element's cell
// properties. FromElement wraps the element in a small reader that fetches one style property at a
// time and falls back to a given default when the property is undefined. Width and height take two
// properties, a mode and a value, and the mode decides whether the value is read scaled.
// Percentages stay unresolved in the snapshot; GetPixels resolves them once the available length
// is known.
int CTavUILength::GetPixels(int nAvailable) const {
  if (m_mode != enTavUILengthPercents) return m_nValue;
  // Wide arithmetic: a large percentage of a large length must not overflow.
  return int(int64_t(m_nValue) * nAvailable / 100);
}

TAV::CStringT<char16_t> CTavUILength::ToString() const {
  TAV::CStringT<char16_t> s;
  switch (m_mode) {
    case enTavUILengthPixels:
      s.Format(u"%d Pixels", m_nValue);
      break;
    case enTavUILengthPercents:
      s.Format(u"%d%%", m_nValue);
      break;
    case enTavUILengthFlexible:
      s = u"Flexible";
      break;
    case enTavUILengthByContent:
      s = u"By Content";
      break;
  }
  return s;
}

namespace {

// Borrows the element without owning it and dereferences it unchecked, so FromElement must reject
// null before building one.
class CReader {
 public:
  explicit CReader(const ITavUIElement* p) : m_p(p) {}
  // A null variant and an undefined one both give the default, so callers need not tell them
  // apart.
  int Int(int nId, int nDefault) const {
    const CTavUIVariant* pv = m_p->GetStyleProp(nId);
    return pv != nullptr && pv->IsDefined() ? pv->GetInt() : nDefault;
  }
  int Scaled(int nId, int nDefault) const {
    const CTavUIVariant v = m_p->GetScaledStyleProp(nId);
    return v.IsDefined() ? v.GetInt() : nDefault;
  }
  bool Bool(int nId, bool bDefault) const {
    const CTavUIVariant* pv = m_p->GetStyleProp(nId);
    return pv != nullptr && pv->IsDefined() ? pv->GetBool() : bDefault;
  }
  // The mode must be read first: a percentage is fetched unscaled, so 50 percent stays 50 whatever
  // the scaling, while a value in another mode is scaled. A missing mode keeps the current one,
  // but a missing value becomes 0 rather than the old value.
  void Length(int nModeId, int nValueId, CTavUILength& length) const {
    length.m_mode = EnTavUILengthMode(Int(nModeId, length.m_mode));
    length.m_nValue = length.IsPercents() ? Int(nValueId, 0) : Scaled(nValueId, 0);
  }

 private:
  const ITavUIElement* m_p;
};

}  // namespace

void CTavUITableParams::FromElement(const ITavUIElement* pElement) {
  if (pElement == nullptr) return;
  const CReader r(pElement);
  r.Length(CellWidthLengthMode, CellWidthLengthValue, m_width);
  r.Length(CellHeightLengthMode, CellHeightLengthValue, m_height);
  // The current field value is the default here and below, so filling the same snapshot twice
  // keeps earlier values where the second element defines nothing; a fresh object gives the class
  // defaults.
  m_eCellHorizontalAlign = EnTavUIHorizAlignment(r.Int(CellHorizontalAlign, m_eCellHorizontalAlign));
  m_eCellVerticalAlign = EnTavUIVertAlignment(r.Int(CellVerticalAlign, m_eCellVerticalAlign));
  m_bCellHorizontalFill = r.Bool(CellHorizontalFill, m_bCellHorizontalFill);
  m_bCellVerticalFill = r.Bool(CellVerticalFill, m_bCellVerticalFill);
  m_nCellPaddingLeft = r.Scaled(CellPaddingLeft, m_nCellPaddingLeft);
  m_nCellPaddingTop = r.Scaled(CellPaddingTop, m_nCellPaddingTop);
  m_nCellPaddingRight = r.Scaled(CellPaddingRight, m_nCellPaddingRight);
  m_nCellPaddingBottom = r.Scaled(CellPaddingBottom, m_nCellPaddingBottom);
  m_bCellNextInRow = r.Bool(CellNextInRow, m_bCellNextInRow);
  m_bCellNextInColumn = r.Bool(CellNextInColumn, m_bCellNextInColumn);
  m_bCellSameRow = r.Bool(CellSameRow, m_bCellSameRow);
  m_bCellSameCol = r.Bool(CellSameCol, m_bCellSameCol);
  m_nCellRelativeColumns = r.Int(CellRelativeColumns, m_nCellRelativeColumns);
  m_nCellRelativeRows = r.Int(CellRelativeRows, m_nCellRelativeRows);
  m_nCellColumn = r.Int(CellColumn, m_nCellColumn);
  m_nCellRow = r.Int(CellRow, m_nCellRow);
  m_nCellColSpan = r.Int(CellColSpan, m_nCellColSpan);
  m_nCellRowSpan = r.Int(CellRowSpan, m_nCellRowSpan);
  m_bCellLastInRow = r.Bool(CellLastInRow, m_bCellLastInRow);
  m_bCellLastInColumn = r.Bool(CellLastInColumn, m_bCellLastInColumn);
  m_bCellResetPosition = r.Bool(CellResetPosition, m_bCellResetPosition);
  m_bIsColumnSplitter = r.Bool(IsColumnSplitter, m_bIsColumnSplitter);
  m_bIsRowSplitter = r.Bool(IsRowSplitter, m_bIsRowSplitter);
  m_bSplitterControlsNextColRow = r.Bool(SplitterControlsNextColRow, m_bSplitterControlsNextColRow);
  m_bSplitterControlsPrevColRow = r.Bool(SplitterControlsPrevColRow, m_bSplitterControlsPrevColRow);
  m_bLimitSplitterByMinSizeOfPrevColRow =
      r.Bool(LimitSplitterByMinSizeOfPrevColRow, m_bLimitSplitterByMinSizeOfPrevColRow);
  m_bLimitSplitterByMinSizeOfNextColRow =
      r.Bool(LimitSplitterByMinSizeOfNextColRow, m_bLimitSplitterByMinSizeOfNextColRow);
  m_bProportionalSplitter = r.Bool(ProportionalSplitter, m_bProportionalSplitter);
  m_bLimitSplitterByParentSize = r.Bool(LimitSplitterByParentSize, m_bLimitSplitterByParentSize);
  m_bHoldPlace = r.Bool(HoldPlace, m_bHoldPlace);
}
