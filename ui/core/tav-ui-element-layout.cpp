// tav-ui-element-layout.cpp: the element's side of the layout protocol.
//
// A parent's layout manager asks each child for its minimum, preferred and
// adjusted sizes, then places it with `UpdateLayout`. The sizes come from
// the element's measurement (`Do*` hooks) plus its insets, bounded by its
// style limits, and are cached until `ResetCache`. `ResetCache` invalidates
// and tells the parent, which invalidates its own sizes and tells its
// parent, up to the topmost element, whose `OnLayoutChanged` asks the
// window to lay itself out again. The climb stops at the first ancestor
// that was already wholly invalid and has not been laid out since it last
// told its parent (its layout-valid flag is clear), so a burst of changes
// between two layout passes costs one walk up the tree.
//
// Layout arithmetic is in whole pixels; divisions truncate toward zero.
#include "portable/core/tav-base.h"
#include "ui/core/tav-ui-element.h"

namespace {

// The adjust cache never grows past 11 entries: at 10 or more, two go.
constexpr uint64_t kAdjustCacheHigh = 10;

struct CInsets {
  int nLeft, nTop, nRight, nBottom;
};

CInsets GetInsetsOf(const CTavUIElementBase& e) {
  const int nEnlargeW = e.GetScaledStyleProp(EnlargeWidthBy).GetInt();
  const int nEnlargeH = e.GetScaledStyleProp(EnlargeHeightBy).GetInt();
  CInsets in;
  in.nLeft = e.GetStyleProp(InsetLeft)->GetInt() + e.GetScaledStyleProp(PaddingLeft).GetInt() +
             nEnlargeW;
  in.nRight = e.GetStyleProp(InsetRight)->GetInt() + e.GetScaledStyleProp(PaddingRight).GetInt() +
              nEnlargeW;
  in.nTop = e.GetStyleProp(InsetTop)->GetInt() + e.GetScaledStyleProp(PaddingTop).GetInt() +
            nEnlargeH;
  in.nBottom = e.GetStyleProp(InsetBottom)->GetInt() +
               e.GetScaledStyleProp(PaddingBottom).GetInt() + nEnlargeH;
  return in;
}

}  // namespace

// --- Insets and limits

void CTavUIElementBase::AddInsets(TavSize& size) const {
  const CInsets in = GetInsetsOf(*this);
  size.AddWidth(in.nLeft + in.nRight);
  size.AddHeight(in.nTop + in.nBottom);
}

void CTavUIElementBase::RemoveInsets(TavSize& size) const {
  const CInsets in = GetInsetsOf(*this);
  size.AddWidth(-(in.nLeft + in.nRight));
  size.AddHeight(-(in.nTop + in.nBottom));
  if (size.width < 0) size.width = 0;
  if (size.height < 0) size.height = 0;
}

void CTavUIElementBase::AddInsets(TavRect& rc) const {
  const CInsets in = GetInsetsOf(*this);
  rc.SetLeft(rc.Left() - in.nLeft);
  rc.SetTop(rc.Top() - in.nTop);
  rc.SetRight(rc.Right() + in.nRight);
  rc.SetBottom(rc.Bottom() + in.nBottom);
}

void CTavUIElementBase::RemoveInsets(TavRect& rc) const {
  const CInsets in = GetInsetsOf(*this);
  rc.SetLeft(rc.Left() + in.nLeft);
  rc.SetRight(rc.Right() - in.nRight);
  if (rc.Right() < rc.Left()) {
    const int nMiddle = (rc.Left() + rc.Right() + 1) / 2;
    rc.SetLeft(nMiddle);
    rc.SetRight(nMiddle);
  }
  rc.SetTop(rc.Top() + in.nTop);
  rc.SetBottom(rc.Bottom() - in.nBottom);
  if (rc.Bottom() < rc.Top()) {
    const int nMiddle = (rc.Top() + rc.Bottom() + 1) / 2;
    rc.SetTop(nMiddle);
    rc.SetBottom(nMiddle);
  }
}

void CTavUIElementBase::SetInsetFromSizeDelta(const TavSize& delta) {
  const int nW = delta.Width();
  const int nH = delta.Height();
  const int anIds[4] = {InsetLeft, InsetRight, InsetTop, InsetBottom};
  const int anValues[4] = {nW / 2, nW - nW / 2, nH / 2, nH - nH / 2};
  for (int i = 0; i < 4; i++) {
    m_ownStyle.SetProperty(anIds[i], CTavUIVariant(anValues[i]));
    m_effectiveStyle.SetProperty(anIds[i], CTavUIVariant(anValues[i]));
  }
}

bool CTavUIElementBase::ApplyMaxLimits(TavSize& size) const {
  bool bChanged = false;
  const int nMaxW = GetScaledStyleProp(PreferredWidth).GetInt();
  if (nMaxW > 0 && nMaxW < size.width) {
    size.SetWidth(nMaxW);
    bChanged = true;
  }
  const int nMaxH = GetScaledStyleProp(PreferredHeight).GetInt();
  if (nMaxH > 0 && nMaxH < size.height) {
    size.SetHeight(nMaxH);
    bChanged = true;
  }
  return bChanged;
}

bool CTavUIElementBase::ApplyMinLimits(TavSize& size) const {
  bool bChanged = false;
  const int nMinW = GetScaledStyleProp(MinWidth).GetInt();
  if (size.width < nMinW) {
    size.SetWidth(nMinW);
    bChanged = true;
  }
  const int nMinH = GetScaledStyleProp(MinHeight).GetInt();
  if (size.height < nMinH) {
    size.SetHeight(nMinH);
    bChanged = true;
  }
  return bChanged;
}

// --- The three sizes

TavSize CTavUIElementBase::GetMinSize() {
  if (m_bMinSizeValid) return m_minSize;
  const CTavUIVariant minW = GetScaledStyleProp(MinWidth);
  const CTavUIVariant minH = GetScaledStyleProp(MinHeight);
  TavSize size;
  if (minW.IsDefined() && minH.IsDefined()) {
    size.SetSize(minW.GetInt(), minH.GetInt());
  } else {
    size = DoGetMinSize();
    AddInsets(size);
    if (minW.IsDefined()) size.SetWidth(minW.GetInt());
    if (minH.IsDefined()) size.SetHeight(minH.GetInt());
  }
  ApplyMaxLimits(size);
  m_minSize = size;
  m_bMinSizeValid = true;
  return size;
}

bool CTavUIElementBase::GetPreferredSize(TavSize& size) {
  const bool bNoW = GetStyleProp(NoPreferredWidth)->GetBool();
  const bool bNoH = GetStyleProp(NoPreferredHeight)->GetBool();
  if (bNoW && bNoH) return false;
  if (m_bPreferredSizeValid) {
    size = m_preferredSize;
    return true;
  }
  TavSize result;
  if (DoGetPreferredSize(result)) {
    AddInsets(result);
  } else {
    // The style values are outer sizes: no insets here.
    const int nW = GetScaledStyleProp(PreferredWidth).GetInt();
    const int nH = GetScaledStyleProp(PreferredHeight).GetInt();
    bool bSet = false;
    if (!bNoW && nW >= 0) {
      result.SetWidth(nW);
      bSet = true;
    }
    if (!bNoH && nH >= 0) {
      result.SetHeight(nH);
      bSet = true;
    }
    if (!bSet) return false;
  }
  ApplyMaxLimits(result);
  ApplyMinLimits(result);
  if (bNoW || bNoH) {
    const TavSize minSize = GetMinSize();
    if (bNoW) result.width = minSize.width;
    if (bNoH) result.height = minSize.height;
  }
  m_preferredSize = result;
  m_bPreferredSizeValid = true;
  size = result;
  return true;
}

bool CTavUIElementBase::DoAdjustSize(TavSize& size) {
  TAV_ASSERT_EX(IsInitialized(), 0, "IsInitialized()", 0);
  bool bChanged = false;
  const TavSize minSize = GetMinSize();
  if (size.width < minSize.width) {
    size.width = minSize.width;
    bChanged = true;
  }
  if (size.height < minSize.height) {
    size.height = minSize.height;
    bChanged = true;
  }
  TavSize prefSize;
  if (GetPreferredSize(prefSize)) {
    if (size.width > prefSize.width) {
      size.width = prefSize.width;
      bChanged = true;
    }
    if (size.height > prefSize.height) {
      size.height = prefSize.height;
      bChanged = true;
    }
  }
  if (ApplyMaxLimits(size)) bChanged = true;
  return bChanged;
}

bool CTavUIElementBase::AdjustSize(TavSize& size) {
  const TAV::CTavMap<TavSize, TavSize>::CPair* pCached = m_adjustCache.Lookup(size);
  if (pCached != nullptr) {
    size = pCached->m_value;
    return true;
  }
  // A layout pass asks again with the proposal it asked last time.
  if (m_bUnchangedAdjustValid && size == m_unchangedAdjust) return false;
  TavSize result = size;
  if (!DoAdjustSize(result)) {
    m_unchangedAdjust = size;
    m_bUnchangedAdjustValid = true;
    return false;
  }
  if (m_adjustCache.GetCount() >= kAdjustCacheHigh) {
    for (int i = 0; i < 2; i++) m_adjustCache.RemoveAtPos(m_adjustCache.GetStartPosition());
  }
  m_adjustCache.SetAt(size, result);
  m_adjustCache.SetAt(result, result);  // an adjusted size finds itself
  size = result;
  return true;
}

// --- Placement

bool CTavUIElementBase::IsPosUptodate(const TavRect& rc, bool bVisible) const {
  if (!m_bLayoutValid || !m_bPositionValid) return false;
  if (rc != m_rcPosition) return false;
  const bool bLaidOutVisible = bVisible && GetStyleProp(Visible)->GetBool();
  if (bLaidOutVisible != m_bLaidOutVisible) return false;
  return m_bUptodate;
}

void CTavUIElementBase::FinishUpdate(const TavRect& rc, bool bVisible) {
  m_bPositionValid = true;
  m_rcPosition = rc;
  m_bLaidOutVisible = bVisible && GetStyleProp(Visible)->GetBool();
  m_bUptodate = true;
}

void CTavUIElementBase::UpdateLayout(const TavRect& rc, bool bVisible) {
  if (IsPosUptodate(rc, bVisible)) return;
  m_bLayoutValid = true;
  DoUpdateLayout(rc, bVisible);
  FinishUpdate(rc, bVisible);
}

void CTavUIElementBase::Update(bool bForce) {
  if ((!m_bLayoutValid || !m_bPositionValid) && m_pParentElement != nullptr) {
    m_pParentElement->Update(bForce);
    return;
  }
  UpdateLayout(m_rcPosition, GetEffectiveVisible());
}

ITavUIElement* CTavUIElementBase::FindElementByPoint(int nX, int nY) {
  if (m_rcPosition.Left() <= nX && nX < m_rcPosition.Right() && m_rcPosition.Top() <= nY &&
      nY < m_rcPosition.Bottom() && IsVisible()) {
    return this;
  }
  return nullptr;
}

void CTavUIElementBase::ResetCache(int nFlags) {
  if ((nFlags & 3) == 0) nFlags |= 3;
  int nInvalid = 0;
  if (!m_bPreferredSizeValid && !m_bMinSizeValid && m_adjustCache.IsEmpty() && !m_bPositionValid) {
    nInvalid = 3;
  } else if (!m_bPositionValid) {
    nInvalid = 1;
  }
  if ((nFlags & 2) != 0) {
    m_bPreferredSizeValid = false;
    m_bMinSizeValid = false;
    m_adjustCache.RemoveAll();
    m_bUnchangedAdjustValid = false;
    m_bPositionValid = false;
  }
  if ((nFlags & 1) != 0) m_bPositionValid = false;
  if ((nFlags & 0x100) != 0) return;
  if ((nFlags & 0x200) != 0 || m_bLayoutValid || (nFlags & 3) != nInvalid) {
    m_bLayoutValid = false;
    if (m_pParentElement != nullptr) {
      m_pParentElement->ResetCache(3);
    } else {
      OnLayoutChanged();
    }
  }
}

// --- Layout direction

ITavUIElement::EnLayoutDirection CTavUIElementBase::GetEffectiveLayoutDirection() const {
  if (m_layoutDirection != enLayoutDefault) return m_layoutDirection;
  return IsDefaultRTLLayout() ? enLayoutRTL : enLayoutLTR;
}

void CTavUIElementBase::SetLayoutDirection(EnLayoutDirection direction) {
  m_layoutDirection = direction;
  const int nEffective = GetEffectiveLayoutDirection();
  if (nEffective != m_nLastEffectiveLayoutDirection) ResetCache(0);
  m_nLastEffectiveLayoutDirection = nEffective;
}
