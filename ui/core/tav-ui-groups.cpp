// tav-ui-groups.cpp: element groups and radio groups.
//
// Map entries never move while they live, so a link may point at its
// entry; the entry's destructor clears the link, which is how a delegate
// handed out for an entry that is gone becomes inert instead of calling
// into freed memory.
#include "ui/core/tav-ui-groups.h"

namespace {

// A delegate bound to a counted link: the delegate keeps the link alive,
// the link only points at its entry.
template <class Link>
CRefCountingPtr<TavUIBoolDelegate> BindLink(Link* pLink, bool (Link::*pMethod)()) {
  return CRefCountingPtr<TavUIBoolDelegate>(
      new CTavSimpleEventHandlerT<Link, CRefCountingPtr<Link>>(CRefCountingPtr<Link>(pLink),
                                                               pMethod));
}

}  // namespace

// ---------------------------------------------------------------------------
// Element groups

bool CTavUIElementGroups::CGroupLink::OnShowOnlyGroup() {
  return m_pGroup != nullptr && m_pGroup->OnShowOnlyGroup();
}
bool CTavUIElementGroups::CGroupLink::OnShowGroup() {
  return m_pGroup != nullptr && m_pGroup->OnShowGroup();
}
bool CTavUIElementGroups::CGroupLink::OnHideGroup() {
  return m_pGroup != nullptr && m_pGroup->OnHideGroup();
}

CTavUIElementGroups::CGroup::~CGroup() {
  if (m_link) m_link->m_pGroup = nullptr;
}

bool CTavUIElementGroups::CGroup::OnShowOnlyGroup() {
  if (m_pOwner != nullptr) m_pOwner->ShowOnlyGroup(m_nGroupId);
  return false;
}
bool CTavUIElementGroups::CGroup::OnShowGroup() {
  if (m_pOwner != nullptr) m_pOwner->ShowGroup(m_nGroupId, true);
  return false;
}
bool CTavUIElementGroups::CGroup::OnHideGroup() {
  if (m_pOwner != nullptr) m_pOwner->ShowGroup(m_nGroupId, false);
  return false;
}

CTavUIElementGroups::CGroupLink* CTavUIElementGroups::CGroup::GetLink() {
  if (!m_link) {
    m_link = new CGroupLink;
    m_link->m_pGroup = this;
  }
  return m_link;
}

void CTavUIElementGroups::AddElement(int nGroupId, ITavUIElement* pElement) {
  // A null member would be dereferenced by every later show or enable.
  TAV_ASSERT_EX(pElement != nullptr, 0, "pElement!=NULL", 0);
  if (pElement == nullptr) return;
  CGroup& group = DoAddGroup(nGroupId);
  CElementHandler& entry = group.m_elements[pElement];
  entry.m_pGroup = &group;
  entry.m_pElement = pElement;
}

CTavUIElementGroups::CGroup& CTavUIElementGroups::DoAddGroup(int nGroupId) {
  CGroup& group = m_groups[nGroupId];
  group.m_nGroupId = nGroupId;
  group.m_pOwner = this;
  return group;
}

void CTavUIElementGroups::Remove(ITavUIElement* pElement) {
  if (pElement == nullptr) return;
  for (__POSITION* pos = m_groups.GetStartPosition(); pos != nullptr;) {
    m_groups.GetNextValue(pos).m_elements.RemoveKey(pElement);
  }
}

void CTavUIElementGroups::RemoveAll() { m_groups.RemoveAll(); }

void CTavUIElementGroups::ShowGroup(int nGroupId, bool bShow) {
  ShowEnableGroup(true, bShow, false, nGroupId);
}

void CTavUIElementGroups::EnableGroup(int nGroupId, bool bEnable) {
  ShowEnableGroup(false, bEnable, false, nGroupId);
}

void CTavUIElementGroups::ShowOnlyGroup(int nGroupId) {
  ShowEnableGroup(true, true, true, nGroupId);
}

CRefCountingPtr<TavUIBoolDelegate> CTavUIElementGroups::OnShowOnlyGroup(int nGroupId) {
  return BindLink(DoAddGroup(nGroupId).GetLink(), &CGroupLink::OnShowOnlyGroup);
}
CRefCountingPtr<TavUIBoolDelegate> CTavUIElementGroups::OnShowGroup(int nGroupId) {
  return BindLink(DoAddGroup(nGroupId).GetLink(), &CGroupLink::OnShowGroup);
}
CRefCountingPtr<TavUIBoolDelegate> CTavUIElementGroups::OnHideGroup(int nGroupId) {
  return BindLink(DoAddGroup(nGroupId).GetLink(), &CGroupLink::OnHideGroup);
}

void CTavUIElementGroups::ShowEnableGroup(bool bShow, bool bValue, bool bExclusive, int nGroupId) {
  // Target state per element, so an element in several groups is set once.
  TAV::CTavMap<ITavUIElement*, bool> states(256);
  if (!bValue) bExclusive = false;
  for (__POSITION* pos = m_groups.GetStartPosition(); pos != nullptr;) {
    const CGroup& group = m_groups.GetNextValue(pos);
    const bool bTarget = group.m_nGroupId == nGroupId;
    if (!bExclusive && !bTarget) continue;
    for (__POSITION* posElem = group.m_elements.GetStartPosition(); posElem != nullptr;) {
      ITavUIElement* pElement = group.m_elements.GetNextKey(posElem);
      bool& bState = states[pElement];
      if (!bExclusive) {
        bState = bValue;
      } else if (bTarget) {
        bState = true;
      }
    }
    if (!bExclusive) break;
  }
  for (__POSITION* pos = states.GetStartPosition(); pos != nullptr;) {
    ITavUIElement* pElement = states.GetKeyAt(pos);
    const bool bState = states.GetNextValue(pos);
    if (bShow) {
      pElement->SetVisible(bState);
    } else {
      pElement->SetEnabled(bState);
    }
  }
}

// ---------------------------------------------------------------------------
// Radio groups

bool CTavUIRadioGroup::CButtonLink::OnCheck() { return m_pEntry != nullptr && m_pEntry->OnCheck(); }

CTavUIRadioGroup::CElementHandler::~CElementHandler() {
  if (m_link) m_link->m_pEntry = nullptr;
}

bool CTavUIRadioGroup::CElementHandler::OnCheck() {
  if (m_pGroup != nullptr) m_pGroup->CheckRadioButton(m_pButton);
  return false;
}

CTavUIRadioGroup::CElementHandler& CTavUIRadioGroup::Register(ITavUICheckable* pCheckable) {
  CElementHandler& entry = m_buttons[pCheckable];
  entry.m_pButton = pCheckable;
  entry.m_pGroup = this;
  return entry;
}

void CTavUIRadioGroup::AddRadioButton(ITavUICheckable* pCheckable) {
  if (pCheckable == nullptr) return;
  CElementHandler& entry = Register(pCheckable);
  if (entry.m_nIndex == -1) entry.m_nIndex = static_cast<int32_t>(m_buttons.GetCount());
  m_bSynchronized = false;
}

CRefCountingPtr<TavUIBoolDelegate> CTavUIRadioGroup::OnCheckRadioButton(
    ITavUICheckable* pCheckable) {
  TAV_ASSERT_EX(pCheckable != nullptr, 0, "pCheckable!=NULL", 0);
  if (pCheckable == nullptr) {
    // Bound to no entry: a click on it does nothing.
    return BindLink(new CButtonLink, &CButtonLink::OnCheck);
  }
  CElementHandler& entry = Register(pCheckable);
  entry.m_nIndex = static_cast<int32_t>(m_buttons.GetCount());
  if (!entry.m_link) {
    entry.m_link = new CButtonLink;
    entry.m_link->m_pEntry = &entry;
  }
  return BindLink(entry.m_link.operator CButtonLink*(), &CButtonLink::OnCheck);
}

void CTavUIRadioGroup::CheckRadioButton(ITavUICheckable* pCheckable) {
  if (!m_bSynchronized) {
    m_pChecked = pCheckable;
    UpdateButtons();
  } else if (pCheckable != m_pChecked) {
    if (m_pChecked != nullptr) m_pChecked->SetCheck(false);
    m_pChecked = pCheckable;
    if (m_pChecked != nullptr) m_pChecked->SetCheck(true);
  } else if (pCheckable != nullptr && !pCheckable->GetCheck()) {
    pCheckable->SetCheck(true);
  }
}

void CTavUIRadioGroup::UpdateButtons() {
  for (__POSITION* pos = m_buttons.GetStartPosition(); pos != nullptr;) {
    ITavUICheckable* pButton = m_buttons.GetNextValue(pos).m_pButton;
    if (pButton != nullptr) pButton->SetCheck(pButton == m_pChecked);
  }
  m_bSynchronized = true;
}

bool CTavUIRadioGroup::CheckNext(bool bForward, ITavUICheckable* pCheckable) {
  const auto* pPair = m_buttons.Lookup(pCheckable);
  if (pPair == nullptr) return false;
  const int32_t nTarget = pPair->m_value.m_nIndex + (bForward ? 1 : -1);
  for (__POSITION* pos = m_buttons.GetStartPosition(); pos != nullptr;) {
    const CElementHandler& entry = m_buttons.GetNextValue(pos);
    if (entry.m_nIndex == nTarget) {
      m_pChecked = entry.m_pButton;
      UpdateButtons();
      return true;
    }
  }
  return false;
}

void CTavUIRadioGroup::Remove(ITavUICheckable* pCheckable) {
  const auto* pPair = m_buttons.Lookup(pCheckable);
  if (pPair == nullptr) return;
  const int32_t nIndex = pPair->m_value.m_nIndex;
  for (__POSITION* pos = m_buttons.GetStartPosition(); pos != nullptr;) {
    CElementHandler& entry = m_buttons.GetNextValue(pos);
    if (entry.m_nIndex > nIndex) entry.m_nIndex--;
  }
  m_buttons.RemoveKey(pCheckable);
  if (pCheckable == m_pChecked) m_pChecked = nullptr;
}

void CTavUIRadioGroup::RemoveAll() {
  m_buttons.RemoveAll();
  m_bSynchronized = false;
  m_pChecked = nullptr;
}
