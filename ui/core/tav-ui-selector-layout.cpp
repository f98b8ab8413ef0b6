// tav-ui-selector-layout.cpp: one element at a time.
#include "ui/core/tav-ui-selector-layout.h"

#include <algorithm>

#include "ui/core/tav-ui-element.h"

ITavUIElement* CTavUISelectorLayout::Selected(ITavUIContainer* pContainer) const {
  if (pContainer->GetCount() == 0 || m_nSelectedTab < 0) return nullptr;
  return pContainer->GetItem(m_nSelectedTab);
}

bool CTavUISelectorLayout::GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) {
  if (pContainer->GetCount() == 0) return false;
  if (!m_bUseAllItems) {
    ITavUIElement* p = Selected(pContainer);
    return p != nullptr && p->GetPreferredSize(size);
  }
  bool bAny = false;
  int nWidth = 0, nHeight = 0;
  for (int i = 0; i < pContainer->GetCount(); ++i) {
    TavSize one;
    if (!pContainer->GetItem(i)->GetPreferredSize(one)) continue;
    nWidth = bAny ? std::max(nWidth, one.Width()) : one.Width();
    nHeight = bAny ? std::max(nHeight, one.Height()) : one.Height();
    bAny = true;
  }
  if (bAny) size = TavSize(nWidth, nHeight);
  return bAny;
}

TavSize CTavUISelectorLayout::GetMinSize(ITavUIContainer* pContainer) {
  if (pContainer->GetCount() == 0) return TavSize();
  if (!m_bUseAllItems) {
    ITavUIElement* p = Selected(pContainer);
    return p != nullptr ? p->GetMinSize() : TavSize();
  }
  int nWidth = 0, nHeight = 0;
  for (int i = 0; i < pContainer->GetCount(); ++i) {
    const TavSize one = pContainer->GetItem(i)->GetMinSize();
    nWidth = std::max(nWidth, one.Width());
    nHeight = std::max(nHeight, one.Height());
  }
  return TavSize(nWidth, nHeight);
}

bool CTavUISelectorLayout::AdjustSize(ITavUIContainer* pContainer, TavSize& size) {
  ITavUIElement* p = Selected(pContainer);
  return p != nullptr && p->AdjustSize(size);
}

void CTavUISelectorLayout::UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea,
                                        bool bUpdate, bool) {
  for (int i = 0; i < pContainer->GetCount(); ++i)
    pContainer->GetItem(i)->UpdateLayout(rcArea, bUpdate);
}
