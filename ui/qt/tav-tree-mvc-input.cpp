// tav-tree-mvc-input.cpp: the tree element's mouse and keyboard listeners:
// clicks, modifier selection, the expander, column resizing and
// reordering, row dragging, sorting by a header click, leaving a search
// view, hover tracking, the focus keys and the hand-over of other events
// to the cell controllers.
//
// On this platform the Control key does what Command does on the
// original keyboard (toggling a row, moving the focus alone); the
// Command bit (8, Meta here) still counts.
#include <algorithm>

#include <QScrollBar>

#include "portable/core/tav-base.h"
#include "ui/qt/tav-tree-mvc.h"

namespace {

// HandleMouse and HandleKeyboard both read this bit of m_nControlButtons as a request for a range
// selection.
constexpr int kModShift = 4;

// Either bit is enough. With nMods 6 this test and the Shift test both hold: HandleMouse asks for
// Command first and toggles the row, while HandleKeyboard asks for Shift first and selects a
// range.
bool HasCommand(int nMods) { return (nMods & (8 | 2)) != 0; }

// Reports a row that was expected in the display set but not found there. The callers follow it
// with a break or a return of their own, so they do not count on the report to stop them.
void SoftFail() { ::TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0); }

}  // namespace

// The strip ends at the header height last computed, so ComputeHeaderSize has to run first;
// HandleMouse calls it ahead of its hit tests.
TavRect CTavUITreeMVC::HeaderStrip() {
  TavRect rc = GetClRect();
  rc.SetBottom(m_headerSize.Height());
  return rc;
}

TavRect CTavUITreeMVC::RowsArea() {
  TavRect rc = GetClRect();
  rc.SetTop(m_headerSize.Height());
  return rc;
}

// The start moves to x at each step, so a step adds just the movement since the one before: from
// 100, events at 104 and 110 give deltas of 4 and 6. When ResizeColumn returns false nothing is
// repainted, but the start has moved all the same.
void CTavUITreeMVC::ResizeStep(int x) {
  const int nDelta = x - m_nResizeStartX;
  m_nResizeStartX = x;
  if (ResizeColumn(m_nResizeColumn, nDelta)) DisplayRect(GetClRect(), 0);
}

// The order of the stages matters: scroll bar zones, hit test, drags, moves, exit, then buttons.
// An open resize or drag lives in members between events and gets its events before hover
// tracking, sorting or selection can see them. True means the event is used up; presses and
// releases that no stage claims end in ButtonCommonEnd.
bool CTavUITreeMVC::HandleMouse(CTavUIEvent* pEvent) {
  if (!IsEnabled()) return true;
  const int x = pEvent->m_nX;
  const int y = pEvent->m_nY;
  const int nCode = pEvent->m_nMouseEventCode;
  // Scroll bar zones.
  if (QScrollBar* pV = VerticalBar(); pV != nullptr && IsBarVisible(pV)) {
    const QRect g = pV->geometry();
    if (x >= g.left() && x < g.left() + g.width()) {
      UpdateTracking(kNil, -1);
      // A column resize in progress goes on over the bar; otherwise a release there would be
      // swallowed and the resize would stay open.
      if (!(m_bResizeColumns && m_nResizeColumn >= 0)) return true;
    }
  }
  if (QScrollBar* pH = HorizontalBar(); pH != nullptr && IsBarVisible(pH)) {
    const QRect g = pH->geometry();
    if (y >= g.top() && y < g.top() + g.height()) return true;
  }
  ComputeHeaderSize(false);
  const int nHeader = m_headerSize.Height();
  // Columns are tested in content coordinates: with the tree scrolled by 50, a pointer at 30 tests
  // at 80.
  const int cx = x + m_scrollPos.X();
  DisplaySet* pSet = GetDisplaySet();
  bool bHeaderHit = false;
  bool bOnBorder = false;
  bool bRowHit = false;
  unsigned long nRow = kNil;
  // The start value is neither the expander's -1 nor a column index, so an event that hits nothing
  // passes none of the column tests below.
  int nColumn = -3;
  DisplaySetItem rowCopy;
  if (nCode != ITavUIElement::enMouse_Exited) {
    // The header is tested first because rows scroll beneath it. For a row, the header height is
    // taken off and the scroll added: y 50 with a header of 20 and a scroll of 100 tests at 130.
    if (y >= 0 && y < nHeader) {
      bHeaderHit = HeaderHitTest(cx, nColumn, bOnBorder);
    } else {
      bRowHit = pSet->HitTest(y + m_scrollPos.Y() - nHeader, nRow);
      if (bRowHit) {
        // The row is copied because the handlers called below may change the display set; the
        // copy's iterator still names the item when nRow no longer does.
        rowCopy = pSet->items[nRow];
        nColumn = ItemHitTest(nRow, cx);
      }
    }
  }
  if (nCode == ITavUIElement::enMouse_Dragged) {
    if (m_bDragColumns && bHeaderHit && !bOnBorder && m_nResizeColumn < 0) {
      if (m_bItemDragging) return true;
      // The first drag event over a header picks the column up. The column and the grab offset are
      // fixed here and kept until the drag ends; later events change just the pointer position.
      if (m_nDragColumn < 0) {
        m_nDragColumn = nColumn;
        m_nDropColumn = ComputeDropMarkerColumn(cx, bHeaderHit, nColumn);
        m_nGrabOffset = ComputeDragColumnOffset(nColumn, cx);
      }
      m_nDragColumnX = x;
      DisplayRect(HeaderStrip(), 0);
      return true;
    }
    if (m_bDragItems && bRowHit) {
      // A refusal holds until the button is released, so OnBeginItemDrag is not asked again at
      // each further drag event.
      if (m_bItemDragRefused || m_nDragColumn >= 0) return true;
      if (!m_bItemDragging) {
        m_draggedItem = rowCopy.iter;
        // Without a callback an item may always be dragged. The item is stored before the call and
        // reset again if the callback says no.
        if (OnBeginItemDrag != nullptr &&
            !OnBeginItemDrag->Invoke(m_draggedItem, m_sDragCaptionText, m_nDragCaptionWidth)) {
          m_draggedItem = CTavUITreeMVCIter();
          m_bItemDragRefused = true;
          return true;
        }
        m_bItemDragging = true;
        // The height is the distance between two tops. For the last row this reads the entry after
        // it, so items has to hold one entry more than there are rows.
        m_nDragCaptionHeight = pSet->items[nRow + 1].top - pSet->items[nRow].top;
      }
      m_dragCaptionPos = TavPoint(x + 10, y + 10);
      m_nDropRow = ComputeItemDropIndex(nRow, false, true, y + m_scrollPos.Y());
      DisplayRect(RowsArea(), 0);
      return true;
    }
  }
  if (nCode == ITavUIElement::enMouse_Moved) {
    if (m_bResizeColumns && m_nResizeColumn >= 0) {
      ResizeStep(x);
      return true;
    }
    if (m_bDragColumns && m_nDragColumn >= 0) {
      // Moving down onto a row gives the column drag up; while no row is hit, the drop marker
      // keeps following the pointer.
      if (bRowHit) {
        ClearColumnDragState();
      } else {
        m_nDragColumnX = x;
        m_nDropColumn = ComputeDropMarkerColumn(cx, bHeaderHit, nColumn);
      }
      DisplayRect(HeaderStrip(), 0);
      return true;
    }
    if (m_bDragItems && m_bItemDragging) {
      m_dragCaptionPos = TavPoint(x + 10, y + 10);
      m_nDropRow = ComputeItemDropIndex(nRow, bHeaderHit, bRowHit, y + m_scrollPos.Y());
      DisplayRect(RowsArea(), 0);
      return true;
    }
    if (bHeaderHit && bOnBorder) return true;
    if (bRowHit) {
      UpdateTracking(nRow, nColumn);
    } else {
      UpdateTracking(kNil, -1);
    }
    return false;
  }
  if (nCode == ITavUIElement::enMouse_Dragged) {
    if (m_bResizeColumns && m_nResizeColumn >= 0) {
      ResizeStep(x);
      return true;
    }
    return false;
  }
  if (nCode == ITavUIElement::enMouse_Exited) {
    UpdateTracking(kNil, -1);
    // The move branch looks at m_nResizeColumn and not at the button, so without this reset the
    // column would go on resizing when the pointer comes back.
    if (m_bResizeColumns) {
      m_nResizeColumn = -1;
      m_nResizeStartX = 0;
    }
    return false;
  }
  if (nCode != ITavUIElement::enMouse_Button) return false;
  const int nMods = pEvent->m_nControlButtons;
  if (pEvent->m_nMouseButton == 1 && pEvent->m_bDown) {
    // Tested before selection and the controllers, so a press on a border starts a resize and
    // reaches neither of them.
    if (m_bResizeColumns && bHeaderHit && bOnBorder) {
      m_nResizeColumn = nColumn;
      m_nResizeStartX = x;
      return true;
    }
    if (bRowHit && m_bMultiSelect && (HasCommand(nMods) || (nMods & kModShift) != 0)) {
      if (HasCommand(nMods)) {
        if (pSet->selection.Lookup(rowCopy.iter) != nullptr) {
          RemoveFromSelection(rowCopy.iter);
        } else {
          AddToSelection(rowCopy.iter);
        }
      } else {
        // The fixed end of the range is the focus row or the anchor row, depending on
        // m_bFocusFollowSelection. The range has to be set before the lines below move that end to
        // the clicked row.
        const unsigned long nAnchor = m_bFocusFollowSelection ? pSet->focusIndex : pSet->anchorIndex;
        pSet->UpdateRangedSelection(nAnchor, nRow);
      }
      if (m_bFocusFollowSelection) {
        UpdateForFocus(nRow, true);
      } else {
        pSet->anchorIndex = nRow;
      }
      // A range can change rows far from the pointer, so the whole tree is repainted.
      if (!HasCommand(nMods)) DisplayRect(GetClRect(), 0);
      SelectionChangeNotify();
      return true;
    }
    // Column -1 is the expander. It toggles the row without selecting it and without asking the
    // cell controllers.
    if (bRowHit && nColumn == -1) {
      const bool bExpand = !rowCopy.IsExpanded();
      bool bExpanded = false;
      if (bExpand) {
        // pressedIndex carries the row across the handler, which may change the rows. Afterwards
        // the display set is fetched again, and a nil pressedIndex is taken to mean that there is
        // nothing left to expand.
        pSet->pressedIndex = nRow;
        m_onItemExpanding.Invoke(pEvent, rowCopy.iter);
        pSet = GetDisplaySet();
        if (DisplaySet::IsNil(pSet->pressedIndex)) return true;
        rowCopy = pSet->items[pSet->pressedIndex];
        DisplaySetExpand(pSet->pressedIndex);
        m_onItemExpanded.Invoke(pEvent, rowCopy.iter);
        GetDisplaySet()->pressedIndex = kNil;
        bExpanded = true;
      } else {
        pSet->Collapse(m_spModel, nRow);
        m_rowHeightCache.RemoveKey(rowCopy.iter);
        m_onItemCollapsed.Invoke(pEvent, rowCopy.iter);
      }
      TavRect r = GetClRect();
      TavPoint p(0, 0);
      UpdateScrollbars(false, TavSize(r.Width(), r.Height()), p);
      if (bExpanded && ScrollOnExpand(rowCopy.iter, r)) return true;
      // If the scroll position did not change, the rows above the toggled one stay put and the
      // repaint starts at that row: header 20, row top 60 and scroll 40 give 40. The comparison
      // has to come before m_scrollPos is overwritten.
      if (p.X() == m_scrollPos.X() && p.Y() == m_scrollPos.Y()) {
        r.SetTop(nHeader + rowCopy.top - m_scrollPos.Y());
      }
      m_scrollPos = p;
      DisplayRect(r, 0);
      return true;
    }
    return ButtonCommonEnd(pEvent, bHeaderHit, bRowHit, nRow, nColumn, rowCopy);
  }
  if (pEvent->m_nMouseButton == 1 && !pEvent->m_bDown) {
    // The width is notified once, at the release, not at each step. Returning from here keeps the
    // release that ends a resize from sorting the column.
    if (m_bResizeColumns && m_nResizeColumn >= 0) {
      const int nResized = m_nResizeColumn;
      ColumnResizeNotify(nResized, GetColumnWidth(static_cast<unsigned long>(nResized)));
      m_nResizeColumn = -1;
      m_nResizeStartX = 0;
      return ButtonCommonEnd(pEvent, bHeaderHit, bRowHit, nRow, nColumn, rowCopy);
    }
    if (m_nDragColumn >= 0) {
      if (!bHeaderHit) {
        ClearColumnDragState();
        DisplayRect(HeaderStrip(), 0);
        return true;
      }
      m_nDropColumn = ComputeDropMarkerColumn(cx, bHeaderHit, nColumn);
      // The marker names the column after which the dragged one lands. With four columns, dragging
      // 3 with marker 0 makes this 1, and 3 inserted into 0,1,2 gives 0,3,1,2. Dragging 0 with
      // marker 2 needs no step: 1,2,3 becomes 1,2,0,3. Dragging 2 with marker 1 gives 2, its own
      // place, and nothing is reordered.
      if (m_nDropColumn < m_nDragColumn) m_nDropColumn++;
      if (m_nDropColumn == m_nDragColumn) {
        ClearColumnDragState();
        DisplayRect(HeaderStrip(), 0);
        return true;
      }
      const int n = static_cast<int>(m_columns.GetCount());
      TAV::CTavArray<int> order;
      for (int i = 0; i < n; i++) {
        if (i != m_nDragColumn) order.Add(i);
      }
      const int nAt = std::min(std::max(m_nDropColumn, 0), static_cast<int>(order.GetCount()));
      order.InsertAt(static_cast<size_t>(nAt), m_nDragColumn);
      const int nDragged = m_nDragColumn;
      ReorderColumns(order);
      // Called after ReorderColumns so that the ids it collects are in the new order; the index
      // passed is the one the column had before.
      ColumnReorderNotify(nDragged);
      ClearColumnDragState();
      DisplayRect(GetClRect(), 0);
      return true;
    }
    if (m_bItemDragRefused) {
      ClearItemDragState();
      return true;
    }
    if (m_bItemDragging) {
      if (!bHeaderHit && !bRowHit) {
        ClearItemDragState();
        DisplayRect(RowsArea(), 0);
        return true;
      }
      m_nDropRow = ComputeItemDropIndex(nRow, bHeaderHit, bRowHit, y + m_scrollPos.Y());
      if (OnItemDrop != nullptr) {
        CTavUITreeMVCIter target;
        // A drop index outside the rows means the end: with five rows, index 5 gives an empty
        // target and bAtEnd true.
        bool bAtEnd = true;
        if (m_nDropRow >= 0 && static_cast<unsigned long>(m_nDropRow) < pSet->GetRowCount()) {
          target = pSet->items[static_cast<unsigned long>(m_nDropRow)].iter;
          bAtEnd = false;
        }
        // The item is copied and the drag state cleared before the callback runs, so a callback
        // that changes the tree finds no drag in progress.
        const CTavUITreeMVCIter dragged = m_draggedItem;
        ClearItemDragState();
        OnItemDrop->Invoke(dragged, target, bAtEnd);
      } else {
        ClearItemDragState();
      }
      DisplayRect(RowsArea(), 0);
      return true;
    }
    // Sorting waits for the release and needs a compare function and a sort column already set.
    // The release of a double click is left out, so a double click changes the order once, not
    // twice. The event still goes on to the controllers.
    if (bHeaderHit && m_pfnItemCompare != nullptr && m_nSortColumnId >= 0 &&
        !pEvent->m_bDoubleClick) {
      if (nColumn == GetCurrentSortColumnIndex()) {
        SetSortOrder(m_sortOrder == kSortAscending ? kSortDescending : kSortAscending);
      } else if (nColumn >= 0 && static_cast<size_t>(nColumn) < m_columns.GetCount()) {
        SetSortColumnID(m_columns[static_cast<size_t>(nColumn)]->GetID());
      }
    }
  }
  return ButtonCommonEnd(pEvent, bHeaderHit, bRowHit, nRow, nColumn, rowCopy);
}

// Three takers are tried in order: leaving the search view, the cell's controller, then selection.
// A controller that returns true therefore keeps its click from selecting the row.
bool CTavUITreeMVC::ButtonCommonEnd(CTavUIEvent* pEvent, bool bHeaderHit, bool bRowHit,
                                    unsigned long nRow, int nColumn,
                                    const DisplaySetItem& rowCopy) {
  DisplaySet* pSet = GetDisplaySet();
  if (!bHeaderHit && IsInSearchView() && pSet->GetRowCount() > 0) {
    UndoSearch();
    // nRow counted rows of the search view and means nothing after UndoSearch; the item is found
    // again through the iterator copied earlier.
    const CTavUITreeMVCIter item = rowCopy.iter;
    if (!item.IsRoot()) {
      // The ancestors, outermost first.
      TAV::CTavArray<CTavUITreeMVCIter> ancestors;
      CTavUITreeMVCIter it = item;
      // GetParent replaces its argument with the parent, so the loop climbs until it meets the
      // root, which is not added.
      while (m_spModel != nullptr && m_spModel->GetParent(it) && !it.IsRoot()) {
        ancestors.Add(it);
      }
      // A row is in the display set only once its parent is expanded. For an item under B under A
      // the list is B, A; walking it backwards opens A first, after which B can be found.
      for (size_t i = ancestors.GetCount(); i-- > 0;) {
        const unsigned long nAt = GetDisplaySet()->FindByIter(ancestors[i]);
        if (DisplaySet::IsNil(nAt)) {
          SoftFail();
          break;
        }
        if (!GetDisplaySet()->items[nAt].IsExpanded()) DisplaySetExpand(nAt);
      }
      const TavRect r = GetClRect();
      TavPoint scratch;
      // The bars must have the range of the newly opened rows before ScrollToItem uses them; the
      // position returned here is not needed.
      UpdateScrollbars(false, TavSize(r.Width(), r.Height()), scratch);
      SetFocusedItem(item);
      ScrollToItem(item, kPositionCenter, false);
    }
    DisplayRect(GetClRect(), 0);
    return true;
  }
  if (nColumn >= 0 && (bHeaderHit || bRowHit)) {
    if (PassMouseEventToController(pEvent, nRow, static_cast<unsigned long>(nColumn), bRowHit,
                                   nRow == pSet->focusIndex, nRow == pSet->trackIndex)) {
      return true;
    }
  }
  if (bRowHit && pEvent->m_bDown) {
    pSet->pressedIndex = nRow;
    m_onItemClick.Invoke(pEvent, rowCopy.iter);
    pSet = GetDisplaySet();
    // The click handler may have cleared pressedIndex, and then the selection stays as it is. In a
    // multi-select tree a press of another button also leaves the selected rows alone.
    if (!DisplaySet::IsNil(pSet->pressedIndex) && pSet->CheckIndex(pSet->pressedIndex) &&
        (!m_bMultiSelect || pEvent->m_nMouseButton == 1)) {
      const bool bNoted = pSet->selection.GetCount() != 0;
      pSet->selection.RemoveAll();
      pSet->selection.SetAt(rowCopy.iter, true);
      UpdateForFocus(pSet->pressedIndex, true);
      if (bNoted && m_bMultiSelect) DisplayRect(GetClRect(), 0);
      SelectionChangeNotify();
    }
    pSet->pressedIndex = kNil;
    return true;
  }
  return false;
}

// The switch only picks a target row, or does its work and leaves nTarget nil; the block after it
// does the scrolling, focus and selection for all the keys that move. A key is reported as handled
// even at the end of the rows, where nothing moves.
bool CTavUITreeMVC::HandleKeyboard(CTavUIEvent* pEvent) {
  if (!pEvent->m_bDown) return false;
  DisplaySet* pSet = GetDisplaySet();
  if (m_spModel == nullptr || pSet->GetRowCount() == 0) return true;
  ComputeHeaderSize(false);
  const unsigned long nRows = pSet->GetRowCount();
  unsigned long nTarget = kNil;
  ItemPosition position = kPositionBottom;
  bool bOnlyIfNeeded = true;
  bool bHandled = false;
  const unsigned long f = pSet->focusIndex;
  const bool bNil = DisplaySet::IsNil(f);
  const int nHeader = m_headerSize.Height();
  switch (pEvent->m_nKeyCode) {
    case 38:  // Up
      nTarget = bNil ? 0 : (f > 0 ? f - 1 : kNil);
      position = kPositionTop;
      bHandled = true;
      break;
    case 40:  // Down
      nTarget = bNil ? 0 : (f + 1 < nRows ? f + 1 : kNil);
      bHandled = true;
      break;
    case 37:  // Left
      if (!bNil) {
        const DisplaySetItem row = pSet->items[f];
        // An open row with children is closed; from any other row the focus goes to the parent,
        // unless that is the root, which has no row.
        if (row.IsExpanded() && row.HasChildren()) {
          pSet->Collapse(m_spModel, f);
          m_rowHeightCache.RemoveKey(row.iter);
          TavRect r = GetClRect();
          TavPoint p(0, 0);
          UpdateScrollbars(false, TavSize(r.Width(), r.Height()), p);
          if (p.Y() != m_scrollPos.Y()) {
            m_scrollPos.y = p.Y();
          } else {
            r.SetTop(nHeader + row.top - m_scrollPos.Y());
          }
          DisplayRect(r, 0);
        } else {
          CTavUITreeMVCIter parent = row.iter;
          if (m_spModel->GetParent(parent) && !parent.IsRoot()) {
            const unsigned long nParent = pSet->FindByIter(parent);
            if (!DisplaySet::IsNil(nParent) && pSet->CheckIndex(nParent)) nTarget = nParent;
          }
        }
      }
      position = kPositionTop;
      bHandled = true;
      break;
    case 39:  // Right
      if (!bNil) {
        const DisplaySetItem row = pSet->items[f];
        // On an open row the focus steps to the next row, which is its first child if it has one.
        // A closed row is expanded with the same pressedIndex exchange as a click on the expander.
        if (row.IsExpanded()) {
          if (f + 1 < nRows) nTarget = f + 1;
        } else {
          pSet->pressedIndex = f;
          m_onItemExpanding.Invoke(pEvent, row.iter);
          pSet = GetDisplaySet();
          if (!DisplaySet::IsNil(pSet->pressedIndex)) {
            const unsigned long nAt = pSet->pressedIndex;
            DisplaySetExpand(nAt);
            m_onItemExpanded.Invoke(pEvent, pSet->items[nAt].iter);
            pSet->pressedIndex = kNil;
          }
          const TavRect r = GetClRect();
          TavPoint scratch;
          UpdateScrollbars(false, TavSize(r.Width(), r.Height()), scratch);
          if (!ScrollOnExpand(row.iter, r)) DisplayRect(r, 0);
        }
      }
      position = kPositionBottom;
      bHandled = true;
      break;
    case 136:  // Page Up
    case 137: {  // Page Down
      const bool bDown = pEvent->m_nKeyCode == 137;
      position = bDown ? kPositionBottom : kPositionTop;
      bOnlyIfNeeded = false;
      bHandled = true;
      if (bNil) {
        nTarget = 0;
        break;
      }
      const int nPage = GetClRect().Height() - nHeader;
      nTarget = f;
      int nSum = 0;
      for (;;) {
        nSum += pSet->GetRowHeight(nTarget);
        // The stop is decided before the step, so a page moves at least one row even when a single
        // row is taller than the page. With a page of 100 and rows of 30, going down from row 2
        // the sums 30, 60, 90 and 120 lead to row 6.
        const bool bStop = nSum >= nPage;
        if (bDown) {
          if (nTarget + 1 >= nRows) break;
          nTarget++;
        } else {
          if (nTarget == 0) break;
          nTarget--;
        }
        if (bStop) break;
      }
      break;
    }
    default: {
      if (bNil) break;
      if (!pSet->CheckIndex(f)) {
        SoftFail();
        return false;
      }
      const DisplaySetItem row = pSet->items[f];
      for (size_t k = 0; k < m_columns.GetCount(); k++) {
        // Each column gets a fresh copy, so what one controller changes in the event does not
        // reach the next. The first one to return true ends the search.
        CTavUIEvent copy = *pEvent;
        CRefCountingPtr<CTavUITreeMVCColumn> spColumn(m_columns[k]);
        if (spColumn->PassEventToController(false, &copy, m_spModel, row.iter, TavSize(0, 0),
                                            TavPoint(0, nHeader + row.top - m_scrollPos.Y()),
                                            true, f == pSet->trackIndex)) {
          bHandled = true;
          break;
        }
      }
      break;
    }
  }
  if (!DisplaySet::IsNil(nTarget)) {
    // Scrolling moves other rows under the pointer, so the hover row is dropped first.
    UpdateTracking(kNil, -1);
    pSet = GetDisplaySet();
    if (nTarget >= pSet->GetRowCount()) return bHandled;
    ScrollToItem(pSet->items[nTarget].iter, position, bOnlyIfNeeded);
    const int nMods = pEvent->m_nControlButtons;
    if (!m_bMultiSelect) {
      // The focus has to move first, because AddFocusedToSelection selects the row that has it.
      UpdateForFocus(nTarget, true);
      pSet->selection.RemoveAll();
      pSet->AddFocusedToSelection();
      SelectionChangeNotify();
    } else {
      const bool bShift = (nMods & kModShift) != 0;
      if (bShift) {
        // The range runs from the old focus row f to the target. Command without Shift moves the
        // focus alone: the selection stays and no change is notified.
        pSet->UpdateRangedSelection(f, nTarget);
        UpdateForFocus(nTarget, true);
      } else {
        UpdateForFocus(nTarget, true);
        if (!HasCommand(nMods)) {
          pSet->selection.RemoveAll();
          pSet->AddFocusedToSelection();
        }
      }
      if (bShift || !HasCommand(nMods)) {
        SelectionChangeNotify();
        const TavRect r = GetClRect();
        if (!r.IsRectNull()) DisplayRect(r, 0);
      }
    }
  }
  return bHandled;
}
