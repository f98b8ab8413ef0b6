// tav-ui-element-focus.cpp: visibility, enabling and the focus chain.
//
// The focused element carries the focused flag; each ancestor remembers
// (containers only) the child on the path to it. Moving the focus sets the
// flag on the new element, then rebuilds the chain of focused children from
// it to the top (`OnChildElementFocus`), resetting every branch that held
// the focus before; each ancestor the focus newly enters gets one focus
// event when events are asked for. Counted references keep the elements
// involved alive while focus and blur listeners run.
#include "ui/core/tav-ui-element.h"

void CTavUIElementBase::SetVisible(bool bVisible) { SetProperty(Visible, CTavUIVariant(bVisible)); }

bool CTavUIElementBase::IsVisible() { return GetStyleProp(Visible)->GetBool(); }

void CTavUIElementBase::SetEnabled(bool bEnabled) { SetProperty(Enabled, CTavUIVariant(bEnabled)); }

bool CTavUIElementBase::IsEnabled() { return GetStyleProp(Enabled)->GetBool(); }

bool CTavUIElementBase::GetEffectiveVisible() {
  if (!IsVisible()) return false;
  for (ITavUIElement* p = m_pParentElement; p != nullptr; p = p->GetParentElement()) {
    if (!p->IsVisible()) return false;
  }
  return true;
}

bool CTavUIElementBase::IsFocusable() {
  if (!GetStyleProp(Focusable)->GetBool()) return false;
  if (!IsVisible() || !IsEnabled()) return false;
  // Laid out with an empty rectangle: not focusable. Before the first
  // layout it is.
  if (m_bLaidOutVisible && m_bPositionValid && m_rcPosition.IsRectEmpty()) return false;
  return true;
}

ITavUIElement* CTavUIElementBase::GetUIElement(EnUIElement kind) {
  switch (kind) {
    case enFirstFocusable:
    case enLastFocusable:
      return IsFocusable() ? this : nullptr;
    case enDefaultFocus:
      return GetStyleProp(DefaultFocus)->GetBool() && IsFocusable() ? this : nullptr;
    default:
      return nullptr;
  }
}

ITavUIElement* CTavUIElementBase::SetFocus() { return UpdateFocusState(false, false, false); }

ITavUIElement* CTavUIElementBase::UpdateFocusState(bool bFire, bool bToParent, bool bForce) {
  if (m_bFocused && !bForce) return this;
  if (IsFocusable()) {
    m_bFocused = true;
    CRefCountingPtr<ITavUIElement> spHold(this);
    ITavUIElement* pChild = GetFocusedChild();
    if (pChild != nullptr) pChild->ResetFocusState(bFire);
    if (m_pParentElement != nullptr) {
      m_pParentElement->OnChildElementFocus(this, this, bFire);
    } else {
      NotifyParentAboutFocusChange(this, bFire);
    }
    if (bFire) FireSimpleEvent(enEvent_Focus, false);
    UpdateDynamicStyle(nullptr);
    return this;
  }
  if (bToParent) {
    return m_pParentElement != nullptr
               ? m_pParentElement->UpdateFocusState(bFire, bToParent, bForce)
               : nullptr;
  }
  ITavUIElement* pTarget = GetUIElement(enDefaultFocus);
  if (pTarget == nullptr) {
    pTarget = GetUIElement(enFirstFocusable);
    if (pTarget != nullptr && pTarget->IsPushButton()) {
      ITavUIElement* pOther = GetUIElement(enUIElement3);
      if (pOther != nullptr) pTarget = pOther;
    }
  }
  if (pTarget == nullptr) return nullptr;
  return pTarget->UpdateFocusState(bFire, bToParent, bForce);
}

void CTavUIElementBase::OnChildElementFocus(ITavUIElement* pFocused, ITavUIElement* pChild,
                                            bool bFire) {
  CRefCountingPtr<ITavUIElement> spThis(this);
  CRefCountingPtr<ITavUIElement> spFocused(pFocused);
  CRefCountingPtr<ITavUIElement> spChild(pChild);
  bool bEntered = false;
  ITavUIElement* pPrevious = GetFocusedChild();
  if (pPrevious != pChild) {
    if (pPrevious != nullptr) {
      pPrevious->ResetFocusState(bFire);
    } else {
      bEntered = true;  // the focus comes into this subtree from outside
    }
  }
  m_bFocused = false;
  SetFocusedChild(pChild);
  if (m_pParentElement != nullptr) {
    m_pParentElement->OnChildElementFocus(pFocused, this, bFire);
  } else {
    NotifyParentAboutFocusChange(pFocused, bFire);
  }
  if (bFire && bEntered) FireSimpleEvent(enEvent_Focus, false);
}

void CTavUIElementBase::ResetFocusState(bool bFire) {
  ITavUIElement* pChild = GetFocusedChild();
  if (pChild != nullptr) {
    pChild->ResetFocusState(bFire);
    SetFocusedChild(nullptr);
  }
  m_bFocused = false;
  if (bFire) FireSimpleEvent(enEvent_Blur, false);
  UpdateDynamicStyle(nullptr);
}

ITavUIElement* CTavUIElementBase::GetNextFocusable(ITavUIElement* pFrom, bool bFirst,
                                                   bool bSecond) {
  if (pFrom != nullptr) return IsFocusable() ? this : nullptr;
  return m_pParentElement != nullptr ? m_pParentElement->GetNextFocusable(this, bFirst, bSecond)
                                     : nullptr;
}
