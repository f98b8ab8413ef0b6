// tav-ui-table-dump.cpp: the table layout's part of the element dump: the
// grid as a table of rows whose cells show each child's position, cell
// parameters and own dump.
#include <vector>

#include "ui/core/tav-ui-dump.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-table-layout.h"

using String16 = TAV::CStringT<char16_t>;

namespace {

void FlagRow(String16& s, const char16_t* pszText) { TavUIDumpRawRow(s, pszText); }

// The placement lines of a cell.
void PlacementRows(String16& s, const CTavUITableParams& p) {
  if (!p.m_bCellNextInRow) {
    if (p.m_bCellSameCol)
      FlagRow(s, u"same column");
    else if (p.m_nCellRelativeColumns != 0)
      TavUIDumpValueRow(s, u"relative column", p.m_nCellRelativeColumns);
    else if (p.m_nCellColumn < 0)
      TavUIDumpValueRow(s, u"relative columns from the right", p.m_nCellColumn);
    else
      TavUIDumpValueRow(s, u"abs column", p.m_nCellColumn);
  }
  if (p.m_bCellNextInColumn)
    FlagRow(s, u"next row");
  else if (p.m_bCellSameRow)
    FlagRow(s, u"same row");
  else if (p.m_nCellRelativeRows != 0)
    TavUIDumpValueRow(s, u"relative row", p.m_nCellRelativeRows);
  else if (p.m_nCellRow < 0)
    TavUIDumpValueRow(s, u"relative rows from the bottom", p.m_nCellRow);
  else
    TavUIDumpValueRow(s, u"abs row", p.m_nCellRow);
  if (p.m_bCellLastInRow) FlagRow(s, u"last in row");
  if (p.m_bCellLastInColumn) FlagRow(s, u"last in column");
  if (p.m_bHoldPlace) FlagRow(s, u"hold place");
}

String16 CellText(const CTavUITableLayout::CElementInfo& info, const ITavUIElement* pElement) {
  String16 s = u"<td VALIGN=top ";
  if (info.m_nActualRowSpan > 1) s.AppendFormat(u" ROWSPAN=%d", info.m_nActualRowSpan);
  if (info.m_nActualColSpan > 1) s.AppendFormat(u" COLSPAN=%d", info.m_nActualColSpan);
  s += u">";
  TavUIDumpTableOpen(s, nullptr, u"0", nullptr);
  TavUIDumpValueRow(s, u"column", info.m_nActualColumn);
  TavUIDumpValueRow(s, u"row", info.m_nActualRow);
  if (info.m_nActualColSpan > 1) TavUIDumpValueRow(s, u"column span", info.m_nActualColSpan);
  if (info.m_nActualRowSpan > 1) TavUIDumpValueRow(s, u"row span", info.m_nActualRowSpan);
  s += u"</table>";
  TavUIDumpTableOpen(s, u"Cyan", u"0", nullptr);
  TavUIDumpValueRow(s, u"width", info.m_params.m_width.ToString());
  TavUIDumpValueRow(s, u"height", info.m_params.m_height.ToString());
  PlacementRows(s, info.m_params);
  TavUIDumpRawRow(s, pElement->ToString());  // a dump already: not escaped again
  s += u"</table></td>";
  return s;
}

}  // namespace

String16 CTavUITableLayout::ToString(const ITavUIContainer* pContainer) const {
  if (!m_bGridValid || pContainer == nullptr) return String16();
  std::vector<String16> cells(size_t(m_nRowsCount) * size_t(m_nColumnsCount));
  for (int i = 0; i < pContainer->GetCount(); ++i) {
    ITavUIElement* pElement = pContainer->GetItem(i);
    const CElementInfo* pInfo = Info(pElement);
    // A child added since the last rebuild, or placed outside the grid, is
    // left out rather than written outside the table.
    TAV_ASSERT_EX(pInfo != nullptr, 0, "m_elements_info.Lookup(pContainer->GetItem(i), info)", 0);
    if (pInfo == nullptr) continue;
    TAV_ASSERT_EX(pInfo->m_nActualColumn < m_nColumnsCount, 0,
                  "info.m_nActualColumn < m_nColumnsCount", 0);
    TAV_ASSERT_EX(pInfo->m_nActualRow < m_nRowsCount, 0, "info.m_nActualRow < m_nRowsCount", 0);
    if (pInfo->m_nActualColumn < 0 || pInfo->m_nActualColumn >= m_nColumnsCount ||
        pInfo->m_nActualRow < 0 || pInfo->m_nActualRow >= m_nRowsCount)
      continue;
    cells[size_t(pInfo->m_nActualRow) * size_t(m_nColumnsCount) + size_t(pInfo->m_nActualColumn)] =
        CellText(*pInfo, pElement);
  }
  String16 s;
  TavUIDumpTableOpen(s, u"DarkTurquoise", u"1", u"Black");
  for (int r = 0; r < m_nRowsCount; ++r) {
    s += u"<tr>";
    for (int c = 0; c < m_nColumnsCount; ++c) s += cells[size_t(r) * size_t(m_nColumnsCount) + size_t(c)];
    s += u"</tr>";
  }
  s += u"</table>";
  return s;
}
