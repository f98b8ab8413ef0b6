// tav-ui-table-splitter.cpp: pins of columns and rows, and the splitter
// cells that set them.
//
// A splitter cell sits between two columns (rows). Dragging it, or an
// arrow key while it has the focus, shrinks one neighbour and grows the
// other; the new lengths become pins (valid, with the parent's size as
// reference), which the next computation applies. A splitter in the first
// or last column has one neighbour only: the missing one is not moved.
#include <algorithm>

#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-table-layout.h"

// ------------------------------------------------------------------ pins

void CTavUITableLayout::CColRowActualState::PinCurrent(bool bPin, bool bProportional) {
  m_bPinned = bPin;
  m_bPinValid = true;
  m_nPinnedLength = m_nLength;
  m_bProportional = bProportional;
}

void CTavUITableLayout::CColRowActualState::PinNext(bool bPin, bool bProportional) {
  m_bPinned = bPin;
  // No length is captured here: m_nPinnedLength keeps its old value, and the cleared flag marks it
  // as not usable yet.
  m_bPinValid = false;
  m_bProportional = bProportional;
}

void CTavUITableLayout::CColRowActualState::SetAndPin(int nLength, bool bProportional,
                                                      int nReferenceSize) {
  m_bPinned = true;
  m_bPinValid = true;
  m_nPinnedLength = nLength;
  m_bProportional = bProportional;
  m_nReferenceSize = nReferenceSize;
}

// Entries are created on demand, so a column can be pinned before the array has reached its index:
// index 4 in an array of 2 grows it to 5. A negative index gives null, which the callers below
// ignore. The pointer goes into the array, so use it before another call can grow it.
CTavUITableLayout::CColRowActualState* CTavUITableLayout::KeptState(
    TAV::CTavArray<CColRowActualState>& kept, int nIndex) {
  if (nIndex < 0) return nullptr;
  if (size_t(nIndex) >= kept.GetCount()) {
    if (!kept.SetCount(size_t(nIndex) + 1)) TAV::ThrowMemoryException();
  }
  return &kept[size_t(nIndex)];
}

void CTavUITableLayout::PinCurrentColumnWidth(int nIndex, bool bProportional) {
  if (CColRowActualState* p = KeptState(m_actualColumns, nIndex)) p->PinCurrent(true, bProportional);
}

void CTavUITableLayout::PinCurrentRowHeight(int nIndex, bool bProportional) {
  if (CColRowActualState* p = KeptState(m_actualRows, nIndex)) p->PinCurrent(true, bProportional);
}

void CTavUITableLayout::PinNextColumnWidth(int nIndex, bool bPin, bool bProportional) {
  if (CColRowActualState* p = KeptState(m_actualColumns, nIndex)) p->PinNext(bPin, bProportional);
}

void CTavUITableLayout::PinNextRowHeight(int nIndex, bool bPin, bool bProportional) {
  if (CColRowActualState* p = KeptState(m_actualRows, nIndex)) p->PinNext(bPin, bProportional);
}

void CTavUITableLayout::SetColumnWidth(int nIndex, int nLength, bool bProportional,
                                       int nReferenceSize) {
  if (CColRowActualState* p = KeptState(m_actualColumns, nIndex))
    p->SetAndPin(nLength, bProportional, nReferenceSize);
}

void CTavUITableLayout::SetRowHeight(int nIndex, int nLength, bool bProportional,
                                     int nReferenceSize) {
  if (CColRowActualState* p = KeptState(m_actualRows, nIndex))
    p->SetAndPin(nLength, bProportional, nReferenceSize);
}

// Drops whole states, not just the pins: lengths and element pointers go too, so a splitter finds
// no neighbour to move until the arrays are filled again.
void CTavUITableLayout::ResetPinnedColRows() {
  m_actualColumns.RemoveAll();
  m_actualRows.RemoveAll();
}

// ------------------------------------------------------------- splitters

namespace {

// The centre of the element in its own coordinates.
TavPoint HalfSize(ITavUIElement* pElement) {
  const TavRect rc = pElement->GetPosition();
  const TavPoint centre = rc.CenterPoint();
  return TavPoint(centre.X() - rc.Left(), centre.Y() - rc.Top());
}

}  // namespace

bool CTavUITableLayout::CSplitterHandler::Invoke(CTavUIEvent* pEvent) {
  if (pEvent == nullptr) return false;
  if (pEvent->m_nEventCode == ITavUIElement::enEvent_Mouse) {
    if (pEvent->m_nMouseEventCode == ITavUIElement::enMouse_Button &&
        pEvent->m_nMouseButton == ITavUIElement::enButton_Left && pEvent->m_nControlButtons == 0) {
      // The native splitter tracks the drag while the button is down.
      pEvent->m_bHandlerFlag = pEvent->m_bDown;
      return false;
    }
    // The drag flag is read from the event and not kept in the handler, so dragging works only
    // while the sender carries it over from the press to the later moves.
    if (pEvent->m_nMouseEventCode == ITavUIElement::enMouse_Moved && pEvent->m_bHandlerFlag)
      return m_pLayout->OnSplitterNotify(m_pSplitter, pEvent);
    return false;
  }
  if (pEvent->m_nEventCode != ITavUIElement::enEvent_Keyboard) return false;
  if (!pEvent->m_bDown) m_nRepeatCount = 0;
  const int nStep = m_nRepeatCount == 0 ? 1 : m_nRepeatCount / 10;
  const CElementInfo* pInfo = m_pLayout->Info(m_pSplitter);
  if (pInfo == nullptr) return false;
  // A key press is turned into a mouse move: the splitter's centre plus the step on one axis.
  // OnSplitterNotify subtracts the same centre, so it sees exactly nStep on that axis and 0 on the
  // other.
  CTavUIEvent moved;
  const TavPoint half = HalfSize(m_pSplitter);
  moved.m_nX = half.X();
  moved.m_nY = half.Y();
  if (pInfo->m_params.m_bIsColumnSplitter) {
    if (pEvent->m_nKeyCode == 37)
      moved.m_nX -= nStep;
    else if (pEvent->m_nKeyCode == 39)
      moved.m_nX += nStep;
    else
      return true;
  } else {
    if (pEvent->m_nKeyCode == 38)
      moved.m_nY -= nStep;
    else if (pEvent->m_nKeyCode == 40)
      moved.m_nY += nStep;
    else
      return true;
  }
  // The cap bounds the step at 500 / 10 = 50 pixels per key event.
  m_nRepeatCount = std::min(m_nRepeatCount + 1, 500);
  m_pLayout->OnSplitterNotify(m_pSplitter, &moved);
  return true;
}

bool CTavUITableLayout::OnSplitterNotify(ITavUIElement* pSplitter, CTavUIEvent* pEvent) {
  // Event coordinates are relative to the splitter, so the distance from its centre is how far it
  // has to move: x = 9 on a splitter 8 wide gives 9 - 4 = 5.
  const TavPoint half = HalfSize(pSplitter);
  const int dx = pEvent->m_nX - half.X();
  const int dy = pEvent->m_nY - half.Y();
  const CElementInfo* pInfo = Info(pSplitter);
  if (pInfo == nullptr) return false;
  ITavUIElement* pParent = pSplitter->GetParentElement();
  const TavRect rcParent = pParent != nullptr ? pParent->GetPosition() : TavRect();
  const CTavUITableParams& p = pInfo->m_params;
  if (!p.m_bIsColumnSplitter && !p.m_bIsRowSplitter) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return false;
  }
  bool bChanged = false;
  if (p.m_bIsColumnSplitter) bChanged |= ProcessSplitterMovement(true, dx, *pInfo, pParent, rcParent);
  if (p.m_bIsRowSplitter) bChanged |= ProcessSplitterMovement(false, dy, *pInfo, pParent, rcParent);
  if (bChanged) {
    pSplitter->ResetCache(true);
    pSplitter->Update(true);
  }
  return false;
}

// A positive d grows the previous column or row and shrinks the next one, a negative d the
// reverse. The shrinking side is computed first because its minimum may cut the move, and the
// growing side must then take only what was given up.
bool CTavUITableLayout::ProcessSplitterMovement(bool bColumns, int d, const CElementInfo& info,
                                                ITavUIElement* pParent, const TavRect& rcParent) {
  const CTavUITableParams& p = info.m_params;
  const int nPos = bColumns ? info.m_nActualColumn : info.m_nActualRow;
  struct CSide {
    int nIndex, nChange;
    bool bControlled, bLimit, bSet = false;
    int nNewLength = 0;
  };
  // For a splitter in column 0 the previous index is -1, which exists() rejects, so that side is
  // skipped.
  const CSide prev{nPos - 1, 0, p.m_bSplitterControlsPrevColRow, p.m_bLimitSplitterByMinSizeOfPrevColRow};
  const CSide next{nPos + 1, 0, p.m_bSplitterControlsNextColRow, p.m_bLimitSplitterByMinSizeOfNextColRow};
  CSide shrink = d > 0 ? next : prev;
  CSide grow = d > 0 ? prev : next;
  shrink.nChange = d > 0 ? -d : d;
  grow.nChange = d > 0 ? d : -d;
  const TAV::CTavArray<CColRowActualState>& kept = bColumns ? m_actualColumns : m_actualRows;
  auto exists = [&](const CSide& s) { return s.nIndex >= 0 && size_t(s.nIndex) < kept.GetCount(); };

  bool bGrowAllowed = true;
  if (exists(shrink)) {
    int nApplied = 0;
    if (CalculateSplitterMovement(shrink.nChange, bColumns, shrink.nIndex, shrink.bLimit, nApplied,
                                  shrink.nNewLength)) {
      // An uncontrolled neighbour is computed too, because its minimum can still shorten the
      // growth, but its new length is not stored.
      shrink.bSet = shrink.bControlled;
      // Passes a shortened shrink on to the growth: with d = 10 and only 6 to give, nApplied is
      // -6, so 10 - (-6 + 10) leaves a growth of 6 and the total length is kept.
      grow.nChange -= nApplied - shrink.nChange;
    } else if (shrink.bControlled) {
      // A controlled neighbour that has nothing left to give blocks the growth, or the total would
      // increase.
      bGrowAllowed = false;
    }
  }
  if (bGrowAllowed && grow.bControlled && exists(grow)) {
    int nApplied = 0;
    grow.bSet = CalculateSplitterMovement(grow.nChange, bColumns, grow.nIndex, grow.bLimit,
                                          nApplied, grow.nNewLength);
  }
  const bool bProportional = p.m_bProportionalSplitter && pParent != nullptr;
  const int nReference = bColumns ? rcParent.Width() : rcParent.Height();
  bool bChanged = false;
  for (const CSide* s : {&shrink, &grow}) {
    if (!s->bSet) continue;
    if (bColumns)
      SetColumnWidth(s->nIndex, s->nNewLength, bProportional, nReference);
    else
      SetRowHeight(s->nIndex, s->nNewLength, bProportional, nReference);
    bChanged = true;
  }
  return bChanged;
}

// Returns false when nothing moves, whether d was 0 or the minimum reduced it to 0; nNewLength and
// nApplied are set either way.
bool CTavUITableLayout::CalculateSplitterMovement(int d, bool bColumns, int nIndex,
                                                  bool bLimitByMin, int& nApplied,
                                                  int& nNewLength) {
  const TAV::CTavArray<CColRowActualState>& kept = bColumns ? m_actualColumns : m_actualRows;
  const CColRowActualState& state = kept.GetAt(size_t(nIndex));
  const int nLength = state.m_nLength;
  if (d < 0 && bLimitByMin) {
    int nMin = 0;
    if (state.m_pElement != nullptr) {
      const TavSize size = state.m_pElement->GetMinSize();
      nMin = bColumns ? size.Width() : size.Height();
      if (const CElementInfo* pInfo = Info(state.m_pElement)) {
        const CTavUITableParams& p = pInfo->m_params;
        nMin += bColumns ? p.m_nCellPaddingLeft + p.m_nCellPaddingRight
                         : p.m_nCellPaddingTop + p.m_nCellPaddingBottom;
      }
    }
    // Length 50, minimum 40, d = -15: 35 is too small, so d becomes 40 - 50 = -10. If the length
    // is already below the minimum, d turns positive and the neighbour grows up to it.
    if (nLength + d < nMin) d = nMin - nLength;
  }
  if (d == 0) {
    nNewLength = nLength;
    nApplied = 0;
    return false;
  }
  // The floor at 0 matters when no minimum applies: length 8 with d = -20 gives 0, and nApplied
  // reports -8 so the caller can correct the other side.
  nNewLength = std::max(0, nLength + d);
  nApplied = nNewLength - nLength;
  return true;
}
