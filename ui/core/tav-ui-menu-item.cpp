// tav-ui-menu-item.cpp: the menu item base. Visibility and enabling have
// no stored flag: a constant answer is a delegate like a computed one, so
// `IsVisible` and `IsEnabled` always take one path.
#include "ui/core/tav-ui-menu.h"

namespace {

using BoolConst = CTavUIMenuItemBase::BoolConst;
using ConstHandler = CTavSimpleEventHandlerT<BoolConst, BoolConst*>;

ITavUIMenuBoolFunc* MakeConst(BoolConst* pTarget, bool bValue) {
  return new ConstHandler(pTarget, bValue ? &BoolConst::AlwaysTrue : &BoolConst::AlwaysFalse);
}

}  // namespace

CTavUIMenuItemBase::~CTavUIMenuItemBase() {
  m_spEnabling.Release();
  m_spVisibility.Release();
  m_spIcon.Free();
}

void CTavUIMenuItemBase::SetText(const char16_t* pszText) {
  m_sText = pszText != nullptr ? pszText : u"";
}

// The owning pointer's assignment lets the argument go of an image the
// item already holds instead of deleting it.
void CTavUIMenuItemBase::SetIconImage(TAV::CTavAutoPtr<CTavUIImage>& spImage) {
  m_spIcon = spImage;
}

void CTavUIMenuItemBase::SetIconImage(CTavUIImage* pImage) {
  if (pImage == static_cast<CTavUIImage*>(m_spIcon)) return;
  m_spIcon.Free();
  m_spIcon.Attach(pImage);
}

void CTavUIMenuItemBase::SetAssociatedString(const char* pszText) {
  m_sAssociated = pszText != nullptr ? pszText : "";
}

bool CTavUIMenuItemBase::IsVisible() const {
  if (!m_spVisibility) return true;
  return m_spVisibility->Invoke();
}

void CTavUIMenuItemBase::SetVisible(bool bVisible) {
  static BoolConst boolConstants;
  SetVisibilityFunc(MakeConst(&boolConstants, bVisible));
}

bool CTavUIMenuItemBase::IsEnabled() const {
  if (!m_spEnabling) return true;
  return m_spEnabling->Invoke();
}

void CTavUIMenuItemBase::SetEnabled(bool bEnabled) {
  static BoolConst boolConstants;
  SetEnablingFunc(MakeConst(&boolConstants, bEnabled));
}
