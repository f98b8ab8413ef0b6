// Tables in markup: the pane of each table part by the table's mode, and
// the accessor of full tables: heads, bodies, column widths and resizing
// columns by dragging their delimiters in the head.
#include <algorithm>
#include <cmath>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-event.h"
#include "ui/core/tav-ui-table-layout.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-scrollable-pane.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-view.h"

namespace {

using CStr = TAV::CStringT<char>;
using S = EnTavUIStyleId;

// Reports a broken precondition and returns, so each caller must still produce its own neutral
// result afterwards. The file and line passed on are those of this helper, which leaves the text
// as the way to tell the calls apart.
void Soft(const char* pszWhat) { TavAssertFailedLine(__FILE__, __LINE__, 0, pszWhat, 0); }

}  // namespace

// Accepts null, so results of `GetParent` and `GetChildAtIndex` can be tested without a check of
// their own.
static bool IsTag(const CTavUIDomElement* p, EnHtmlTag e) {
  return p != nullptr && p->IsTag() && p->GetTag() == e;
}

namespace {

// The scrolled body of a table: key presses in its content reach the pane
// first; those it does not take go on as usual.
class CKeyHandlingPaneWnd : public CTavUITablePaneWnd {
 protected:
  QWidget* CreateDocumentView() override {
    auto* pView = new CTavKeyHandlingView;
    pView->setOwner(this);
    return pView;
  }
};

// A null widget fails all three casts and gives null, so callers can pass `GetWidget()` straight
// in and test just the result.
CTavUITableLayout* LayoutOf(CTavUIElementBase* pWidget) {
  if (auto* p = dynamic_cast<CTavUIViewportPane*>(pWidget)) return &p->GetTableLayout();
  if (auto* p = dynamic_cast<CTavUITablePaneWnd*>(pWidget)) return &p->GetTableLayout();
  if (auto* p = dynamic_cast<CTavUITablePane*>(pWidget)) return &p->GetTableLayout();
  return nullptr;
}

// The default stands in for an empty attribute. `LoadColumnResizeState` relies on this to read "no
// column" as -1 before anything was stored.
int ReadIntAttr(const CTavUIDomElement& e, EnHtmlAttr eAttr, int nDefault) {
  CStr s = e.GetAttribute(eAttr);
  return s.IsEmpty() ? nDefault : tav_atoi(s.GetRawString(), nullptr, 10);
}

}  // namespace

// --- Panes

bool CTavUIDomElementBase::CreateTableGUI(CStr& /*sErr*/) {
  // The tag and the table's `type` together choose the pane. With "full" the table pane scrolls
  // sideways and the body pane scrolls its rows. With "full-body-scroll" the table pane does not
  // scroll: the body scrolls both ways and the head is a viewport moved from the body's scroll
  // listener. In both modes head and body have separate layouts, so their column widths must be
  // kept equal by code.
  const EnHtmlTag eTag = GetTag();
  CTavUIDomElementTableGUI table(*Self());
  CElement* pParent = GetParent();
  // The parent's tag is tested before the accessor is built, because the accessor's constructor
  // asserts on anything but a table part.
  const bool bInBodyScroll =
      IsTag(pParent, htTable) && CTavUIDomElementTableGUI(*pParent).IsBodyScrollFullTable();
  auto listenOther = [&](bool (CTavUIDomElementBase::*pMethod)(CTavUIEvent*),
                         CTavUIDomElementBase* pTarget) {
    CRefCountingPtr<ITavUIEventListener> sp(
        new CTav1ArgEventHandlerT<CTavUIDomElementBase, CTavUIEvent*>(pTarget, pMethod));
    return sp;
  };
  if (eTag == htTable) {
    if (table.IsScrollableTable()) {
      auto* pPane = new CTavUITablePaneWnd;
      pPane->PropagateOnScrollChanged(false);
      SetWidget(pPane);
      if (table.IsLegacyFullTable()) {
        SetAttribute(
            haStyle,
            "width:flexy;height:flexy;min-width:0px;preferred-width:none;overflow-x:scroll");
        // Bound to the table element, since the handler looks up head and body as children of its
        // own element.
        pPane->AddEventListener(4, new CTav1ArgEventHandlerT<CTavUIDomElementBase, CTavUIEvent*>(
                                       this, &CTavUIDomElementBase::HandleFullTableMouse));
      }
    } else {
      SetWidget(new CTavUITablePane);
      if (table.IsBodyScrollFullTable()) {
        SetAttribute(haStyle,
                     "width:flexy;height:flexy;min-width:0px;min-height:0px;preferred-width:none;"
                     "preferred-height:none");
      }
    }
  } else if (eTag == htThead && bInBodyScroll) {
    // A head row in its own viewport stays in place while the body scrolls vertically; its
    // horizontal offset is set by `HandleFullTableBodyScrollChanged`.
    auto* pPane = new CTavUIViewportPane;
    SetWidget(pPane);
    // The listener sits on the head's pane but runs on the parent table, because
    // `HandleFullTableMouse` finds head and body from there.
    pPane->AddEventListener(4, new CTav1ArgEventHandlerT<CTavUIDomElementBase, CTavUIEvent*>(
                                   pParent, &CTavUIDomElementBase::HandleFullTableMouse));
  } else if (eTag == htTbody) {
    auto* pPane = new CKeyHandlingPaneWnd;
    pPane->PropagateOnScrollChanged(false);
    SetWidget(pPane);
    // Marks the body as a scrolling part, whatever the markup said. `ScrollToElement` tests this
    // attribute through `IsScrollableTable` when it looks for the pane to scroll.
    SetAttribute(haType, "scrollable");
    // Added for every tbody, also outside full tables. There `GetTableHead` gives null, no widths
    // are collected and `AdjustFullTableColumns` returns without a change.
    pPane->m_OnEvent.AddListener(listenOther(&CTavUIDomElementBase::HandleFullTableInit, this));
    if (bInBodyScroll) {
      SetAttribute(haStyle,
                   "width:flexy;height:flexy;min-width:0px;min-height:0px;preferred-width:none;"
                   "preferred-height:none;overflow:scroll");
      pPane->OnScrollChanged(static_cast<CTavUIDomElementBase*>(this),
                             &CTavUIDomElementBase::HandleFullTableBodyScrollChanged);
    } else {
      // Vertical scrolling only: in the "full" mode the horizontal scrolling belongs to the
      // table's own pane, which moves head and body together.
      SetAttribute(haStyle,
                   "width:flexy;height:flexy;min-height:0px;preferred-height:none;"
                   "overflow-y:scroll");
    }
  } else {
    SetWidget(new CTavUITablePane);
  }
  return true;
}

// This and the next three forwarders build the accessor anew for each call. Nothing can be kept in
// it between events, which is why a running resize is stored in attributes of the table.
bool CTavUIDomElementBase::HandleFullTableInit(CTavUIEvent* pEvent) {
  return CTavUIDomElementTableGUI(*Self()).HandleFullTableInit(pEvent);
}
bool CTavUIDomElementBase::HandleFullTableBodyScrollChanged(int x, int y) {
  return CTavUIDomElementTableGUI(*Self()).HandleFullTableBodyScrollChanged(x, y);
}
bool CTavUIDomElementBase::HandleFullTableMouse(CTavUIEvent* pEvent) {
  return CTavUIDomElementTableGUI(*Self()).HandleFullTableMouse(pEvent);
}
void CTavUIDomElementBase::AdjustFullTableColumns(bool bForce) {
  CTavUIDomElementTableGUI(*Self()).AdjustFullTableColumns(bForce);
}

// --- The accessor

CTavUIDomElementTableGUI::CTavUIDomElementTableGUI(CTavUIDomElement& element) : m_element(element) {
  // The assertion does not stop construction: the accessor still works on the element it was
  // given. It holds a plain reference, so it must not outlive that element.
  if (!(IsTag(&element, htTable) || IsTag(&element, htThead) || IsTag(&element, htTbody) ||
        IsTag(&element, htTfoot))) {
    Soft("not a table element");
  }
}

bool CTavUIDomElementTableGUI::IsScrollableTable() const {
  CStr s = m_element.GetAttribute(haType);
  // "full" counts as scrollable but "full-body-scroll" does not, since that table's own pane stays
  // fixed. `CreateTableGUI` therefore tests for the legacy mode inside its scrollable branch and
  // for body scroll outside it.
  return s == CStr("scrollable") || s == CStr("full");
}
bool CTavUIDomElementTableGUI::IsLegacyFullTable() const {
  return m_element.GetAttribute(haType) == CStr("full");
}
bool CTavUIDomElementTableGUI::IsBodyScrollFullTable() const {
  return m_element.GetAttribute(haType) == CStr("full-body-scroll");
}
bool CTavUIDomElementTableGUI::IsFullTable() const {
  return IsLegacyFullTable() || IsBodyScrollFullTable();
}
bool CTavUIDomElementTableGUI::IsBodyScrollFullTableHead() const {
  CTavUIDomElement* pParent = m_element.GetParent();
  return IsTag(&m_element, htThead) && IsTag(pParent, htTable) &&
         CTavUIDomElementTableGUI(*pParent).IsBodyScrollFullTable();
}

CTavUIDomElement* CTavUIDomElementTableGUI::GetTableHead() const {
  // The accessor must be over the table itself, as the mode is read from its `type`. The lookup
  // goes by position: another child placed before the thead makes both this and `GetTableBody`
  // return null, and column resizing then does nothing.
  if (!IsFullTable()) return nullptr;
  CTavUIDomElement* p = m_element.GetChildAtIndex(0);
  return IsTag(p, htThead) ? p : nullptr;
}
CTavUIDomElement* CTavUIDomElementTableGUI::GetTableBody() const {
  if (!IsFullTable()) return nullptr;
  CTavUIDomElement* p = m_element.GetChildAtIndex(1);
  return IsTag(p, htTbody) ? p : nullptr;
}

CTavUITableLayout* CTavUIDomElementTableGUI::GetLayoutManager() const {
  // The layout of this element's own pane. Over a thead or tbody its columns are the data columns;
  // over a full table, column 0 is the one that holds head and body, as the resize code uses it.
  return LayoutOf(m_element.GetWidget());
}

// Columns are counted as children of the head's first row. The false result past the last cell is
// what ends the loop in `AdjustFullTableColumns`.
bool CTavUIDomElementTableGUI::GetHeadColumn(int i, CTavUIDomElement*& pCell) const {
  CTavUIDomElement* pHead = GetTableHead();
  CTavUIDomElement* pRow = pHead != nullptr ? pHead->GetFirstChild() : nullptr;
  pCell = i >= 0 && pRow != nullptr ? pRow->GetChildAtIndex(i) : nullptr;
  return pCell != nullptr;
}

// Reads the widths the head's layout currently uses, unlike `GetHeadColumnWidth`, which asks the
// cell. The list is cleared first, so callers can ignore the result and treat an empty list as
// failure.
bool CTavUIDomElementTableGUI::GetHeadColumnWidths(TAV::CTavArray<int>& widths) const {
  widths.RemoveAll();
  CTavUIDomElement* pHead = GetTableHead();
  CTavUIDomElement* pRow = pHead != nullptr ? pHead->GetFirstChild() : nullptr;
  CTavUITableLayout* pLayout = pHead != nullptr ? LayoutOf(pHead->GetWidget()) : nullptr;
  if (pRow == nullptr || pLayout == nullptr) return false;
  for (int i = 0; i < pRow->GetNumberOfChildren(); i++) widths.Add(pLayout->GetColumnWidth(i));
  return true;
}

bool CTavUIDomElementTableGUI::GetHeadColumnWidth(int i, int& nWidth, bool bFromStyle) const {
  CTavUIDomElement* pCell = nullptr;
  if (!GetHeadColumn(i, pCell) || pCell->GetWidget() == nullptr) return false;
  CTavUIElementBase* pWidget = pCell->GetWidget();
  nWidth = 0;
  // A styled width counts only in length mode 0, the mode `SetHeadColumnWidth` writes. Any other
  // mode, or a value below 1, falls through to the cell's minimum width.
  if (bFromStyle && pWidget->GetStyleProp(S::CellWidthLengthMode)->GetInt() == 0) {
    nWidth = pWidget->GetScaledStyleProp(S::CellWidthLengthValue).GetInt();
  }
  if (nWidth < 1) nWidth = static_cast<int>(pWidget->GetMinSize().Width());
  return true;
}

bool CTavUIDomElementTableGUI::SetHeadColumnWidth(int i, int nWidth) {
  CTavUIDomElement* pCell = nullptr;
  if (!GetHeadColumn(i, pCell) || pCell->GetWidget() == nullptr) return false;
  CTavUIElementBase* pWidget = pCell->GetWidget();
  const CTavUIVariant* pFactor = pWidget->GetStyleProp(S::ScaleFactor);
  int nValue = nWidth;
  // The factor is in 256ths, and the property is read back scaled, so the scaling is undone here.
  // Half the divisor is added to round to nearest: width 100 at factor 384 gives (25600 + 192) /
  // 384 = 67, where plain division would give 66. An undefined or non-positive factor leaves the
  // width as it is.
  if (pFactor != nullptr && pFactor->IsDefined() && pFactor->GetInt() > 0) {
    const int f = pFactor->GetInt();
    nValue = (nWidth * 256 + f / 2) / f;
  }
  pWidget->SetProperty(S::CellWidthLengthMode, CTavUIVariant(0));
  pWidget->SetProperty(S::CellWidthLengthValue, CTavUIVariant(nValue));
  return true;
}

// To be called over a thead or tbody, whose children are the rows. The result is the width that
// the widest visible cell of the column needs, or 0 when no cell qualifies, so it can go straight
// into a `max`.
int CTavUIDomElementTableGUI::GetColumnMinWidthFromCells(int nColumn) const {
  CTavUITableLayout* pLayout = GetLayoutManager();
  if (nColumn < 0 || pLayout == nullptr) return 0;
  int nMax = 0;
  for (int r = 0; r < m_element.GetNumberOfChildren(); r++) {
    CTavUIDomElement* pRow = m_element.GetChildAtIndex(r);
    if (!IsTag(pRow, htTr)) continue;
    for (int c = 0; c < pRow->GetNumberOfChildren(); c++) {
      CTavUIDomElement* pCell = pRow->GetChildAtIndex(c);
      if (!(IsTag(pCell, htTh) || IsTag(pCell, htTd))) continue;
      CTavUIElementBase* pWidget = pCell->GetWidget();
      if (pWidget == nullptr || !pWidget->IsVisible()) continue;
      int nCol = -1, nRow = -1, nColSpan = 1, nRowSpan = 1;
      // The column comes from the layout and not from the child index, because spanning cells can
      // shift the later cells of a row.
      if (!pLayout->GetPosition(pWidget, nCol, nRow, nColSpan, nRowSpan)) continue;
      // A cell across several columns is left out, as its minimum width cannot be assigned to one
      // of them.
      if (nCol != nColumn || nColSpan != 1) continue;
      // Both paddings are added to the widget's minimum: a minimum of 40 with paddings of 4 and 4
      // asks for a column of 48.
      const int n = static_cast<int>(pWidget->GetMinSize().Width()) +
                    pWidget->GetScaledStyleProp(S::CellPaddingLeft).GetInt() +
                    pWidget->GetScaledStyleProp(S::CellPaddingRight).GetInt();
      nMax = std::max(nMax, n);
    }
  }
  return nMax;
}

void CTavUIDomElementTableGUI::GetDelimiterMetrics(int& nWidth, int& nMargin) const {
  // Device-independent pixels through the document's scale.
  nWidth = ReadIntAttr(m_element, haDelimiterWidth, 1);
  // The margin is the extra reach on each side of a delimiter within which the mouse still grabs
  // it.
  nMargin = 8;
  if (CTavUIHtmlDocument* pDoc = m_element.GetHtmlDocument()) {
    nWidth = static_cast<int>(std::lround(pDoc->DpiScaleX(nWidth)));
    nMargin = static_cast<int>(std::lround(pDoc->DpiScaleX(nMargin)));
  }
}

// Takes the last child of the head cell as the delimiter and gives its centre in `x` and its width
// in `w`. On false both are 0, and callers fall back to the right edge of the column.
bool CTavUIDomElementTableGUI::GetHeadColumnDelimiterGeometry(int i, int nOffsetX, int& x,
                                                              int& w) const {
  x = 0;
  w = 0;
  CTavUIDomElement* pCell = nullptr;
  CTavUIDomElement* pHead = GetTableHead();
  if (!GetHeadColumn(i, pCell) || pHead == nullptr) return false;
  CTavUIDomElement* pDelimiter = pCell->GetLastChild();
  if (pDelimiter == nullptr || pDelimiter->GetWidget() == nullptr) return false;
  TavRect rc = pDelimiter->GetWidget()->GetPosition();
  // A delimiter without width has no usable position yet.
  if (rc.Width() < 1) return false;
  // Relative to the head: add the cell's own position.
  const TavRect rcCell =
      pCell->GetWidget() != nullptr ? pCell->GetWidget()->GetPosition() : TavRect();
  w = static_cast<int>(rc.Width());
  // Example: a cell at 100 with a delimiter at 76 inside it, 5 wide, gives 100 + 76 + 2 = 178 plus
  // the offset.
  x = static_cast<int>(rcCell.Left() + rc.Left()) + w / 2 + nOffsetX;
  return true;
}

// Column -1 means that no resize is running.
void CTavUIDomElementTableGUI::LoadColumnResizeState(int& nColumn, int& nAnchorX) const {
  nColumn = ReadIntAttr(m_element, haPrivate1, -1);
  nAnchorX = ReadIntAttr(m_element, haPrivate2, 0);
}

void CTavUIDomElementTableGUI::StoreColumnResizeState(int nColumn, int nAnchorX) {
  CStr s;
  s.Format("%d", nColumn);
  m_element.SetAttribute(haPrivate1, s);
  s.Format("%d", nAnchorX);
  m_element.SetAttribute(haPrivate2, s);
}

// Resets just the first descendant that has a widget, in the order of the walk. The walk itself
// cannot be stopped, so `bFound` turns the remaining visits into no-ops.
bool CTavUIDomElementTableGUI::ResetChildLayoutCache() {
  bool bFound = false;
  auto visit = [&](CTavUIDomElement* p) {
    if (!bFound && p != &m_element && p->GetWidget() != nullptr) {
      p->GetWidget()->ResetCache(2);
      bFound = true;
    }
  };
  m_element.ForEachInSubtree(visit);
  return bFound;
}

// Runs over a table part, usually the body, and copies the head's column widths into that part's
// own layout. In the forced case and in body-scroll mode the widths come from the head cells,
// otherwise from the head's layout.
void CTavUIDomElementTableGUI::AdjustFullTableColumns(bool bForce) {
  CTavUIDomElement* pParent = m_element.GetParent();
  if (pParent == nullptr) return;
  CTavUIDomElementTableGUI table(*pParent);
  TAV::CTavArray<int> widths;
  if (bForce || table.IsBodyScrollFullTable()) {
    int w = 0;
    // The style is consulted in body-scroll mode alone, where a dragged width is stored in the
    // cell's style and has to survive this call. A forced call on a legacy table uses the minimum
    // widths.
    for (int i = 0; table.GetHeadColumnWidth(i, w, table.IsBodyScrollFullTable()); i++)
      widths.Add(w);
  } else {
    table.GetHeadColumnWidths(widths);
  }
  CTavUITableLayout* pLayout = GetLayoutManager();
  // Without head widths the part keeps the columns its own layout chose.
  if (widths.IsEmpty() || pLayout == nullptr) return;
  for (int i = 0; i < static_cast<int>(widths.GetSize()); i++)
    pLayout->SetColumnWidth(i, widths[i], false, 0);
}

bool CTavUIDomElementTableGUI::HandleFullTableInit(CTavUIEvent* pEvent) {
  // Forced, so the widths do not depend on the head's layout having been computed already.
  if (pEvent != nullptr && pEvent->m_nEventCode == 10) AdjustFullTableColumns(true);
  return false;
}

// Expects the accessor to be over the body, since the table is taken from the parent. The vertical
// position is ignored because the head moves sideways only.
bool CTavUIDomElementTableGUI::HandleFullTableBodyScrollChanged(int x, int /*y*/) {
  CTavUIDomElement* pTable = m_element.GetParent();
  if (pTable == nullptr) return false;
  CTavUIDomElementTableGUI table(*pTable);
  CTavUIDomElement* pHead = table.GetTableHead();
  if (!table.IsBodyScrollFullTable() || pHead == nullptr) return false;
  if (auto* pViewport = dynamic_cast<CTavUIViewportPane*>(pHead->GetWidget())) {
    pViewport->SetContentOffsetX(x);
  }
  return false;
}

// Over the table; one event passes through four steps: load the stored resize state, find the
// delimiter under the mouse, act on the event code, then write back cursor and state. Code 5 on a
// delimiter starts a resize, codes 5 and 2 during one set the width, code 3 ends it, and so does
// code 4 for button 1 when it is not down. True is returned when a resize starts or continues.
bool CTavUIDomElementTableGUI::HandleFullTableMouse(CTavUIEvent* pEvent) {
  const int nCode = pEvent != nullptr ? pEvent->m_nMouseEventCode : 0;
  if (nCode < 2 || nCode > 5) return false;
  CTavUIDomElement* pHead = GetTableHead();
  CTavUIDomElement* pBody = GetTableBody();
  if (pHead == nullptr || pHead->GetWidget() == nullptr || pBody == nullptr ||
      pBody->GetWidget() == nullptr) {
    return false;
  }
  const TavRect rcHead = pHead->GetWidget()->GetPosition();
  // A head without an area has no delimiters to hit.
  if (rcHead.Width() < 1 || rcHead.Height() < 1) return false;
  const bool bBodyScroll = IsBodyScrollFullTable();
  int nColumn = -1, nAnchor = 0;
  LoadColumnResizeState(nColumn, nAnchor);
  int x = pEvent->m_nX;
  const int y = pEvent->m_nY;
  int nOffset = 0;
  // In the legacy mode the table pane scrolls sideways. The mouse position and the delimiter
  // positions both get the scroll offset, so they compare with column sums counted from the left
  // edge of the content.
  if (!bBodyScroll) {
    if (auto* pPane = dynamic_cast<CTavUITablePaneWnd*>(m_element.GetWidget())) {
      TavPoint pt;
      pPane->GetScrollOffset(pt);
      nOffset = static_cast<int>(pt.x);
      x += nOffset;
    }
  }
  int d = 1, m = 8;
  GetDelimiterMetrics(d, m);
  TAV::CTavArray<int> widths;
  GetHeadColumnWidths(widths);
  const int nColumns = static_cast<int>(widths.GetSize());
  int nNewColumn = nColumn, nNewAnchor = nAnchor;
  // A stored column the head no longer has (the head changed while a
  // resize ran) ends the resize.
  if (nColumn >= nColumns) nNewColumn = nColumn = -1;
  // The search for a delimiter is skipped during a resize, so the dragged column cannot change
  // when the mouse crosses another delimiter.
  int nHover = -1;
  if (nColumn < 0 && y >= 0 && y <= rcHead.Height()) {
    int nSum = 0;
    for (int i = 0; i < nColumns; i++) {
      nSum += widths[i];
      // The fallback is the column's right edge with a reach of delimiter width plus margin. With
      // widths 100 and 80 and the defaults 1 and 8, the reach is 9: x = 95 lies in 91 to 109 and
      // hits column 0, while x = 120 is past that and before 171, so the search ends without a
      // hit.
      int p = nSum, zone = d + m, dx = 0, dw = 0;
      if (GetHeadColumnDelimiterGeometry(i, nOffset, dx, dw)) {
        p = dx;
        zone = std::max(zone, dw / 2 + m);
      }
      // Delimiters are visited from left to right, so a point before the current zone cannot
      // belong to a later one. Where zones of narrow columns overlap, the left column wins.
      if (x < p - zone) break;
      if (x <= p + zone) {
        nHover = i;
        break;
      }
    }
  }
  CStr sCursor = "default";
  bool bResult = false;
  if (nCode == 5 || nCode == 2) {
    if (nColumn < 0) {
      if (nHover >= 0) {
        sCursor = "ew-resize";
        nNewAnchor = x;
        // Other codes over a delimiter change just the cursor.
        if (nCode == 5) {
          nNewColumn = nHover;
          bResult = true;
        }
      }
    } else {
      sCursor = "ew-resize";
      int nLeft = 0;
      for (int i = 0; i < nColumn; i++) nLeft += widths[i];
      const int nRight = nLeft + widths[nColumn];
      int c = nRight, dx = 0, dw = 0;
      if (GetHeadColumnDelimiterGeometry(nColumn, nOffset, dx, dw)) c = dx;
      // The distance between the delimiter's centre and the column's right edge is kept, so the
      // centre follows the mouse. Example: a column from 100 to 180 with its centre at 177 and the
      // mouse at 200 gives 200 + 3 - 100 = 103. The width is computed from positions and not from
      // steps, so rounding does not add up over a long drag.
      int nWidth = x + (nRight - c) - nLeft;
      // The lower bound is the largest of the grab reach and what the cells of head and body need,
      // so a column can always be grabbed again and its single-column cells still fit.
      int nMin = d + m;
      nMin = std::max(nMin, CTavUIDomElementTableGUI(*pHead).GetColumnMinWidthFromCells(nColumn));
      nMin = std::max(nMin, CTavUIDomElementTableGUI(*pBody).GetColumnMinWidthFromCells(nColumn));
      nWidth = std::max(nWidth, nMin);
      const int nOld = widths[nColumn];
      if (nWidth != nOld) {
        // Head and body have layouts of their own; setting one without the other would put their
        // columns out of line.
        if (CTavUITableLayout* p = LayoutOf(pHead->GetWidget()))
          p->SetColumnWidth(nColumn, nWidth, false, 0);
        if (CTavUITableLayout* p = LayoutOf(pBody->GetWidget()))
          p->SetColumnWidth(nColumn, nWidth, false, 0);
        if (bBodyScroll) {
          // Kept in the cell's style, because `AdjustFullTableColumns` reads the widths from there
          // in this mode and would otherwise undo the drag.
          SetHeadColumnWidth(nColumn, nWidth);
        } else if (CTavUITableLayout* p = GetLayoutManager()) {
          // The table's column 0 has to grow by the same difference: a head 300 wide whose column
          // goes from 80 to 103 makes it 323.
          p->SetColumnWidth(0, static_cast<int>(rcHead.Width()) - nOld + nWidth, false, 0);
        }
        pHead->GetWidget()->ResetCache(2);
        pBody->GetWidget()->ResetCache(2);
        if (bBodyScroll) {
          CTavUIDomElementTableGUI(*pBody).ResetChildLayoutCache();
          pBody->GetWidget()->Update(true);
          if (auto* pPane = dynamic_cast<CTavUITablePaneWnd*>(pBody->GetWidget())) {
            TavPoint pt;
            pPane->GetScrollOffset(pt);
            HandleFullTableBodyScrollChanged(static_cast<int>(pt.x), 0);
          }
        }
        // Listeners hear of a change only when the width really differs; a drag held at the lower
        // bound announces nothing. The old and new values are the layout widths.
        CTavUIDomElement* pCell = nullptr;
        auto* pDoc = m_element.GetHtmlDocument();
        if (pDoc != nullptr && GetHeadColumn(nColumn, pCell)) {
          CTavUIDomChange change;
          change.m_sId = pCell->GetAttribute(haId);
          change.m_sProperty = "width";
          change.m_vOldValue = CTavUIVariant(nOld);
          change.m_vNewValue = CTavUIVariant(nWidth);
          pDoc->NotifyDomChange(change);
        }
      }
      nNewAnchor = x;
      // The event is taken even if the width stayed the same, as the drag is still running.
      bResult = true;
    }
  } else if (nCode == 3) {
    nNewColumn = -1;
    nNewAnchor = 0;
  } else if (nCode == 4 && nColumn >= 0 && pEvent->m_nMouseButton == 1) {
    if (pEvent->m_bDown) {
      nNewAnchor = x;
    } else {
      nNewColumn = -1;
      nNewAnchor = 0;
    }
  }
  // Compared before it is set, so that moving the mouse does not pass the same cursor to the
  // widget at every event.
  CTavUIDomElement* pCursorTarget = bBodyScroll ? pHead : &m_element;
  if (pCursorTarget->GetAttribute(haCursor) != sCursor) {
    pCursorTarget->SetAttribute(haCursor, sCursor);
    CStr sIgnored;
    pCursorTarget->PassCursorAttrToGUI(sIgnored);
  }
  // The state is read again instead of being compared with `nColumn`, which may have been set to
  // -1 above for a column that is gone. A comparison with that local value would leave the
  // outdated column stored. Change listeners have also run since the first read.
  int nStoredColumn = -1, nStoredAnchor = 0;
  LoadColumnResizeState(nStoredColumn, nStoredAnchor);
  if (nNewColumn != nStoredColumn || nNewAnchor != nStoredAnchor) {
    StoreColumnResizeState(nNewColumn, nNewAnchor);
  }
  return bResult;
}

// --- Geometry

CTavUIDomElementGeometry::CTavUIDomElementGeometry(CTavUIDomElement& element) : m_element(element) {
  if (element.GetWidget() == nullptr) Soft("geometry of an element without a widget");
}

TavPoint CTavUIDomElementGeometry::GetDescendantOrigin(CTavUIDomElement* pDescendant) {
  // A row has no widget of its own, so its first cell stands in for it.
  if (IsTag(pDescendant, htTr)) {
    CTavUIDomElement* pFirst = pDescendant->GetFirstChild();
    if (pFirst == nullptr || pFirst->GetWidget() == nullptr)
      return TavPoint(2147483647, 2147483647);
    return GetDescendantOrigin(pFirst);
  }
  CTavUIElementBase* pWidget = pDescendant->GetWidget();
  if (pWidget == nullptr) {
    Soft("the descendant has no widget");
    return TavPoint(0, 0);
  }
  double x = 0, y = 0;
  // Positions are relative to the parent widget and are added up on the way to this element's
  // widget. If that widget is not among the ancestors, the sum runs up to the root.
  ITavUIElement* pStop = m_element.GetWidget();
  for (ITavUIElement* p = pWidget; p != nullptr && p != pStop; p = p->GetParentElement()) {
    const TavRect rc = p->GetPosition();
    x += rc.Left();
    y += rc.Top();
  }
  return TavPoint(static_cast<int>(x), static_cast<int>(y));
}

TavRect CTavUIDomElementGeometry::GetDescendantPosition(CTavUIDomElement* pDescendant) {
  const TavPoint origin = GetDescendantOrigin(pDescendant);
  if (IsTag(pDescendant, htTr)) {
    CTavUIDomElement* pFirst = pDescendant->GetFirstChild();
    CTavUIDomElement* pLast = pDescendant->GetLastChild();
    // An empty rectangle, which `FindChildByPoint` cannot match.
    if (pFirst == nullptr || pFirst->GetWidget() == nullptr || pLast->GetWidget() == nullptr) {
      return TavRect(origin.x, origin.y, origin.x, origin.y);
    }
    // First and last cell share one parent, so their edges can be subtracted directly: cells at 0
    // to 50 and 100 to 160 give a row 160 wide.
    const TavRect a = pFirst->GetWidget()->GetPosition();
    const TavRect b = pLast->GetWidget()->GetPosition();
    const double top = std::min(a.Top(), b.Top()), bottom = std::max(a.Bottom(), b.Bottom());
    return TavRect(origin.x, origin.y, origin.x + (b.Right() - a.Left()),
                   origin.y + (bottom - top));
  }
  const TavRect rc =
      pDescendant->GetWidget() != nullptr ? pDescendant->GetWidget()->GetPosition() : TavRect();
  return TavRect(origin.x, origin.y, origin.x + rc.Width(), origin.y + rc.Height());
}

CTavUIDomElement* CTavUIDomElementGeometry::FindChildByPoint(int x, int y) {
  for (int i = 0; i < m_element.GetNumberOfChildren(); i++) {
    CTavUIDomElement* pChild = m_element.GetChildAtIndex(i);
    // Rows pass without a widget because their cells supply the position; any other child without
    // one would raise the assertion in `GetDescendantOrigin`.
    if (!IsTag(pChild, htTr) && pChild->GetWidget() == nullptr) continue;
    const TavRect rc = GetDescendantPosition(pChild);
    // Right and bottom edges are excluded, so a point on the border of two adjoining cells belongs
    // to the right or lower one. If children overlap, the first in document order is returned.
    if (rc.Left() <= x && x < rc.Right() && rc.Top() <= y && y < rc.Bottom()) return pChild;
  }
  return nullptr;
}

// --- The document's table calls

CTavUIDomElementBase* CTavUIHtmlDocument::GetElementFromPoint(const CStr& sId, int x, int y) {
  if (sId.IsEmpty()) {
    Soft("GetElementFromPoint without an id");
    return nullptr;
  }
  CTavUIDomElement* p = GetElement(sId);
  return p != nullptr ? CTavUIDomElementGeometry(*p).FindChildByPoint(x, y) : nullptr;
}

// An empty table gives 0, which stays distinct from the -1 of a failure.
int CTavUIHtmlDocument::GetRowCount(const CStr& sId) {
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr) return -1;
  if (!::IsTag(p, htTable)) {
    Soft("GetRowCount on an element that is no table");
    return -1;
  }
  CTavUIDomElementTableGUI table(*p);
  // Every direct child counts here, whatever its tag. For a full table the head is left out and
  // the children of the body are counted.
  if (!table.IsFullTable()) return p->GetNumberOfChildren();
  CTavUIDomElement* pBody = table.GetTableBody();
  if (pBody == nullptr) {
    Soft("GetRowCount of a full table without a body");
    return -1;
  }
  return pBody->GetNumberOfChildren();
}

void CTavUIHtmlDocument::GetRowText(const CStr& sId, TAV::CTavList<CStr>& texts) {
  // Cleared before the checks, so a failed call does not leave texts of an earlier row behind.
  texts.RemoveAll();
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr) return;
  if (!::IsTag(p, htTr)) {
    Soft("GetRowText on an element that is no row");
    return;
  }
  for (int i = 0; i < p->GetNumberOfChildren(); i++) {
    CTavUIDomElement* pText = TextOf(p->GetChildAtIndex(i));
    // Read from the widget and not from the tree, because `SetText` changes widgets only. A cell
    // without a text still adds an empty entry, which keeps list positions equal to cell
    // positions.
    texts.AddTail(pText != nullptr && pText->GetWidget() != nullptr
                      ? GfUnicodeToUtf8(pText->GetWidget()->GetValue().GetString())
                      : CStr());
  }
}

void CTavUIHtmlDocument::ScrollToElement(const CStr& sId) {
  CTavUIDomElement* p = GetElement(sId);
  if (p == nullptr || p->GetWidget() == nullptr) {
    if (p != nullptr) Soft("ScrollToElement on an element without a widget");
    return;
  }
  // Starts at the parent, so a scrolling part given as the element is shown within an outer one
  // and not within itself.
  for (CTavUIDomElement* a = p->GetParent(); a != nullptr; a = a->GetParent()) {
    if (!(::IsTag(a, htTable) || ::IsTag(a, htTbody))) continue;
    // A tbody passes through the `type` that `CreateTableGUI` set on it. The table of a
    // body-scroll mode does not pass, as its pane has nothing to scroll.
    if (!CTavUIDomElementTableGUI(*a).IsScrollableTable()) continue;
    auto* pPane = dynamic_cast<CTavUITablePaneWnd*>(a->GetWidget());
    if (pPane == nullptr) break;
    // The nearest scrolling pane alone is moved; outer scrolling tables keep their position.
    pPane->EnsureVisible(p->GetWidget());
    return;
  }
  Soft("ScrollToElement: no scrolling table around the element");
}
