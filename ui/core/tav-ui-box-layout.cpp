// tav-ui-box-layout.cpp: sizes along and across the line, then placement.
//
// Flexible items share the free length of the line equally, the last one
// taking the remainder. In a horizontal box the free space on the right is
// measured once, at the first item that is not left-aligned, and spent by
// the centred and right-aligned items that follow; only the right edge
// clips. A vertical box never clips.
#include "ui/core/tav-ui-box-layout.h"

#include <algorithm>
#include <cstdint>

#include "ui/core/tav-ui-element.h"

namespace {

// Arranges a container's items in one row or one column, working in two passes. The measuring pass
// asks each visible item for a slot, padding included, and leaves the results in m_widths and
// m_heights, indexed by the item's position in the container. The placing pass walks the same
// positions and hands each item its rectangle. Size queries refill the same two arrays with
// preferred or minimum sizes, so placement relies on an effective measurement for the same items
// having run last.
int Stored(ITavUIElement* p, int nId) { return p->GetStyleProp(nId)->GetInt(); }
int Scaled(ITavUIElement* p, int nId) { return p->GetScaledStyleProp(nId).GetInt(); }

// The space one item claims. A set flag means that dimension is flexible: no padding was added to
// it, and along the line its value is replaced by a share of the free length.
struct CSlot {
  TavSize size;
  bool bFlexWidth = false;
  bool bFlexHeight = false;
};

// Ignores the length modes and leaves both flags false, so a preferred measurement never shares
// out free space. An item without a preferred size counts as its padding alone.
CSlot PreferredSlot(ITavUIElement* p) {
  CSlot s;
  if (!p->GetPreferredSize(s.size)) s.size = TavSize();
  s.size = TavSize(s.size.Width() + Scaled(p, CellPaddingLeft) + Scaled(p, CellPaddingRight),
                   s.size.Height() + Scaled(p, CellPaddingTop) + Scaled(p, CellPaddingBottom));
  return s;
}

CSlot MinSlot(ITavUIElement* p) {
  CSlot s;
  const TavSize m = p->GetMinSize();
  s.size = TavSize(m.Width() + Scaled(p, CellPaddingLeft) + Scaled(p, CellPaddingRight),
                   m.Height() + Scaled(p, CellPaddingTop) + Scaled(p, CellPaddingBottom));
  return s;
}

// Resolves the length modes against the available size. Only this slot can be flexible.
CSlot EffectiveSlot(ITavUIElement* p, const TavSize& avail, bool bVertical) {
  CSlot s;
  int w = 0, h = 0;
  bool bHasPreferred = false;
  switch (Stored(p, CellWidthLengthMode)) {
    case 0: w = Scaled(p, CellWidthLengthValue); break;
    // A percentage is read unscaled because it applies to the available size, and is multiplied in
    // 64 bits so a large width cannot overflow. Padding comes on top: 50 percent of 300 with 5 on
    // each side gives 160.
    case 1: w = int(int64_t(avail.Width()) * Stored(p, CellWidthLengthValue) / 100); break;
    case 2:
      s.bFlexWidth = true;
      // Across the line there is nothing to share, so a flexible item takes the full extent at
      // once; along the line it stays 0 until ComputeLayout divides the free length.
      if (bVertical) w = avail.Width();
      break;
    default: {
      TavSize size;
      bHasPreferred = p->GetPreferredSize(size);
      if (!bHasPreferred) size = p->GetMinSize();
      w = size.Width();
      h = size.Height();
    }
  }
  switch (Stored(p, CellHeightLengthMode)) {
    case 0: h = Scaled(p, CellHeightLengthValue); break;
    case 1: h = int(int64_t(avail.Height()) * Stored(p, CellHeightLengthValue) / 100); break;
    case 2:
      s.bFlexHeight = true;
      if (!bVertical) h = avail.Height();
      break;
    default:
      // The preferred height counts only along with a by-content width.
      if (!bHasPreferred) h = p->GetMinSize().Height();
  }
  if (!s.bFlexWidth) w += Scaled(p, CellPaddingLeft) + Scaled(p, CellPaddingRight);
  if (!s.bFlexHeight) h += Scaled(p, CellPaddingTop) + Scaled(p, CellPaddingBottom);
  s.size = TavSize(w, h);
  return s;
}

}  // namespace

TavSize CTavUIBoxLayout::ComputeLayout(ITavUIContainer* pContainer, EnSizeKind kind,
                                       const TavSize& avail) {
  const int n = pContainer->GetCount();
  if (n <= 0) return TavSize();
  // Every entry starts at 0, and hidden items keep that, so positions still match the container's.
  m_widths.assign(size_t(n), 0);
  m_heights.assign(size_t(n), 0);
  std::vector<int>& main = m_bVertical ? m_heights : m_widths;
  std::vector<int>& cross = m_bVertical ? m_widths : m_heights;
  std::vector<int> flexible;
  int64_t nMain = 0;
  int nCross = 0, nVisible = 0;
  for (int j = 0; j < n; ++j) {
    ITavUIElement* p = pContainer->GetItem(j);
    if (!p->IsVisible()) continue;
    ++nVisible;
    const CSlot s = kind == enPreferred ? PreferredSlot(p)
                    : kind == enMin     ? MinSlot(p)
                                        : EffectiveSlot(p, avail, m_bVertical);
    const int nSlotMain = m_bVertical ? s.size.Height() : s.size.Width();
    const int nSlotCross = m_bVertical ? s.size.Width() : s.size.Height();
    if (m_bVertical ? s.bFlexHeight : s.bFlexWidth) {
      flexible.push_back(j);
    } else {
      main[size_t(j)] = nSlotMain;
      nMain += nSlotMain;
    }
    // Recorded for flexible items too, since only their length along the line is still open.
    cross[size_t(j)] = nSlotCross;
    nCross = std::max(nCross, nSlotCross);
  }
  // Gaps lie between visible items only: three of them with a gap of 5 add 10.
  if (nVisible > 0) nMain += int64_t(m_nGap) * (nVisible - 1);
  if (!flexible.empty()) {
    const int64_t nAvailMain = m_bVertical ? avail.Height() : avail.Width();
    // When the fixed items and gaps already exceed the line, flexible items get 0 rather than a
    // negative length.
    const int64_t nFree = std::max<int64_t>(0, nAvailMain - nMain);
    // With 100 free and three flexible items the share is 33 and the remainder 1, giving 33, 33
    // and 34.
    const int64_t nShare = nFree / int64_t(flexible.size());
    const int64_t nRemainder = nFree - nShare * int64_t(flexible.size());
    for (int j : flexible) main[size_t(j)] = int(nShare);
    main[size_t(flexible.back())] += int(nRemainder);
    nMain += nRemainder;
  }
  return m_bVertical ? TavSize(nCross, int(nMain)) : TavSize(int(nMain), nCross);
}

bool CTavUIBoxLayout::GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) {
  size = ComputeLayout(pContainer, enPreferred, TavSize());
  return true;
}

TavSize CTavUIBoxLayout::GetMinSize(ITavUIContainer* pContainer) {
  return ComputeLayout(pContainer, enMin, TavSize());
}

// Returns true only when the measured size differs from the one passed in, which is then
// overwritten.
bool CTavUIBoxLayout::AdjustSize(ITavUIContainer* pContainer, TavSize& size) {
  const TavSize result = ComputeLayout(pContainer, enEffective, size);
  if (result == size) return false;
  size = result;
  return true;
}

// Measures again for this exact area, because an earlier size query may have left other values in
// the arrays.
void CTavUIBoxLayout::UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea,
                                   bool bUpdate, bool) {
  ComputeLayout(pContainer, enEffective, TavSize(rcArea.Width(), rcArea.Height()));
  ApplyLayout(pContainer, rcArea, bUpdate);
}

void CTavUIBoxLayout::ApplyLayout(ITavUIContainer* pContainer, const TavRect& rc, bool bUpdate) {
  if (pContainer->GetCount() <= 0) return;
  if (m_bVertical)
    ApplyVertical(pContainer, rc, bUpdate);
  else
    ApplyHorizontal(pContainer, rc, bUpdate);
}

void CTavUIBoxLayout::ApplyVertical(ITavUIContainer* pContainer, const TavRect& rc,
                                    bool bUpdate) {
  const int n = pContainer->GetCount();
  const int nCentreX = rc.Left() + rc.Width() / 2;
  int y = rc.Top();
  for (int i = 0; i < n; ++i) {
    ITavUIElement* p = pContainer->GetItem(i);
    if (!p->IsVisible()) {
      // A hidden item gets an empty rectangle, so it keeps no old position, and moves y by neither
      // height nor gap.
      p->UpdateLayout(TavRect(), bUpdate);
      continue;
    }
    const int w = m_widths[size_t(i)], h = m_heights[size_t(i)];
    const int pl = Stored(p, CellPaddingLeft), pt = Stored(p, CellPaddingTop);
    const int pr = Stored(p, CellPaddingRight), pb = Stored(p, CellPaddingBottom);
    int nLeft = 0, nRight = 0;
    const int nAlign = Stored(p, CellHorizontalAlign);
    if (Stored(p, CellHorizontalFill) != 0 || nAlign == 1) {
      nLeft = rc.Left() + pl;
      nRight = rc.Left() + w - pr;
    } else if (nAlign == 0) {
      // The right edge is derived from the left, so an odd width loses no pixel to the halving. In
      // an area from 0 to 200, a width of 60 runs from 70 to 130.
      nLeft = nCentreX - w / 2;
      nRight = nLeft + w;
    } else if (nAlign == 2) {
      nRight = rc.Right() - pr;
      nLeft = rc.Right() - w + pl;
    } else {
      TAV_ASSERT_EX(false, 0, "FALSE", 1);
    }
    p->UpdateLayout(TavRect(nLeft, y + pt, nRight, y + h - pb), bUpdate);
    y += h;
    if (i != n - 1) y += m_nGap;
  }
}

void CTavUIBoxLayout::ApplyHorizontal(ITavUIContainer* pContainer, const TavRect& rc,
                                      bool bUpdate) {
  const int n = pContainer->GetCount();
  const int nCentreY = rc.Top() + rc.Height() / 2;
  const int nCentreX = rc.Left() + rc.Width() / 2;
  int x = rc.Left();
  int nFree = 0;
  bool bFreeKnown = false;
  for (int i = 0; i < n; ++i) {
    ITavUIElement* p = pContainer->GetItem(i);
    if (!p->IsVisible()) {
      p->UpdateLayout(TavRect(), bUpdate);
      continue;
    }
    const int w = m_widths[size_t(i)], h = m_heights[size_t(i)];
    const int pl = Stored(p, CellPaddingLeft), pt = Stored(p, CellPaddingTop);
    const int pr = Stored(p, CellPaddingRight), pb = Stored(p, CellPaddingBottom);
    if (Stored(p, CellHorizontalFill) == 0) {
      const int a = Stored(p, CellHorizontalAlign);
      // Measured before any shift, with x still at the end of the preceding items. Measuring again
      // later would count space already spent.
      if (a != 1 && !bFreeKnown) {
        nFree = rc.Right() - x - ComputeSubsetWidth(pContainer, i, false);
        bFreeKnown = true;
      }
      // The positive check also keeps the clamp's upper bound from falling below its lower bound
      // of 0.
      if (nFree > 0 && a == 0) {
        // Centres the whole run of centred items starting here. Two items of 60 in an area of 300,
        // without gaps or padding, leave 180 free: the first moves by 150 - 60 = 90. For the
        // second, x is 150 and the result is -30, clamped to 0, so it stays next to the first.
        const int nOff = std::clamp(nCentreX - ComputeSubsetWidth(pContainer, i, true) / 2 - x, 0,
                                    nFree);
        x += nOff;
        nFree -= nOff;
      } else if (nFree > 0 && a == 2) {
        // The first right-aligned item takes all that is left; those after it follow without a
        // further shift, so the group ends at the right edge together.
        x += nFree;
        nFree = 0;
      }
    }
    int nLeft = x + pl, nRight = x + w - pr, nTop = 0, nBottom = 0;
    const int v = Stored(p, CellVerticalAlign);
    if (Stored(p, CellVerticalFill) != 0 || v == 1) {
      nTop = rc.Top() + pt;
      nBottom = rc.Top() + h - pb;
    } else if (v == 0) {
      nTop = nCentreY - h / 2;
      nBottom = nTop + h;
    } else if (v == 2) {
      nBottom = rc.Bottom() - pb;
      nTop = rc.Bottom() - h + pt;
    } else {
      TAV_ASSERT_EX(false, 0, "FALSE", 1);
    }
    // An item starting beyond the edge collapses to zero width there; one that only crosses it is
    // cut by the next line.
    if (nLeft > rc.Right()) nLeft = nRight = rc.Right();
    if (nRight > rc.Right()) nRight = rc.Right();
    p->UpdateLayout(TavRect(nLeft, nTop, nRight, nBottom), bUpdate);
    x += w;
    if (i != n - 1) x += m_nGap;
  }
}

// Sums from nFirst to the end, or, with bStopAtAligned, only up to the first item that fills its
// cell or is not centred. ApplyHorizontal uses the full sum for the free space and the short one
// for a centred run.
int CTavUIBoxLayout::ComputeSubsetWidth(ITavUIContainer* pContainer, int nFirst,
                                        bool bStopAtAligned) {
  const int n = pContainer->GetCount();
  int nSum = 0;
  for (int i = nFirst; i < n && size_t(i) < m_widths.size(); ++i) {
    ITavUIElement* p = pContainer->GetItem(i);
    if (bStopAtAligned &&
        (p->GetStyleProp(CellHorizontalFill)->GetBool() || Stored(p, CellHorizontalAlign) != 0))
      break;
    nSum += m_widths[size_t(i)] + Stored(p, CellPaddingLeft) + Stored(p, CellPaddingRight);
    if (i != n - 1) nSum += m_nGap;
  }
  return nSum;
}
