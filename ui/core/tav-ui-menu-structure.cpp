// tav-ui-menu-structure.cpp: walking a menu level (iterator, parser) and
// filling one (the structure builder).
//
// The iterator's section cursor only moves forward, since positions only
// grow during a walk: each section is looked at a bounded number of
// times. The builder's misuse checks are soft: the call reports, does
// nothing and returns the builder, so the rest of a chain stays safe.
#include "ui/core/tav-ui-menu.h"

// -------------------------------------------------------------- iterator

CTavUIMenuLevelIterator::CTavUIMenuLevelIterator(ITavUIMenuLevel& level) : m_level(level) {
  Init();
}

void CTavUIMenuLevelIterator::Init() {
  m_nPosition = 0;
  m_nVisited = 0;
  m_nSectionCursor = 0;
  ShiftToValidItem();
}

void CTavUIMenuLevelIterator::Next() {
  ++m_nPosition;
  ++m_nVisited;
  ShiftToValidItem();
}

void CTavUIMenuLevelIterator::ShiftToValidItem() {
  while (!AtEnd() && !IsCurrentItemAllowedForIteration()) ++m_nPosition;
}

bool CTavUIMenuLevelIterator::IsCurrentItemAllowedForIteration() const {
  if (!m_spFilter) return true;
  return m_spFilter->Invoke(GetItem());
}

ITavUIMenuSection* CTavUIMenuLevelIterator::GetSection() {
  while (m_nSectionCursor < m_level.GetSectionCount()) {
    CTavUIMenuSection* pSection = m_level.GetSectionAt(m_nSectionCursor);
    if (int64_t(m_nPosition) > pSection->GetEndItemIndex()) {
      ++m_nSectionCursor;
      continue;
    }
    if (m_nPosition < pSection->GetStartItemIndex()) return nullptr;
    return pSection;
  }
  return nullptr;
}

void CTavUIMenuLevelIterator::SetItemFilterFunc(ITavUIMenuItemFilter* pFilter) {
  m_spFilter = pFilter;
  Init();
}

// ---------------------------------------------------------------- parser

void CTavUIMenuLevelParser::Parse(ITavUIMenuLevel& level) {
  CTavUIMenuLevelIterator it(level);
  if (m_spFilter) it.SetItemFilterFunc(m_spFilter);
  ITavUIMenuSection* pPrevious = nullptr;
  while (!it.AtEnd()) {
    ITavUIMenuSection* pSection = it.GetSection();
    if (it.GetItemIndex() > 0 && pSection != pPrevious) m_pHandlers->OnSectionBorder();
    ITavUIMenuItem* pItem = it.GetItem();
    auto* pMenuItem = dynamic_cast<CTavUIMenuItem*>(pItem);
    const bool bGoOn = pItem->HasSubmenu() ? m_pHandlers->OnSubmenu(pMenuItem)
                                           : m_pHandlers->OnCommand(pMenuItem);
    if (!bGoOn) return;
    it.Next();
    pPrevious = pSection;
  }
}

// ------------------------------------------------------- structure builder

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Self() {
  return static_cast<CTavUIMenuStructureBuilder*>(this);
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Init() {
  m_pLevel->Clear();
  m_pCurrentSection = nullptr;
  m_pCurrentItem = nullptr;
  m_pParent = nullptr;
  m_nMode = 0;
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::SectionStructure(
    CTavUIMenuSection* pSection) {
  m_pCurrentSection = pSection;
  if (pSection != nullptr) pSection->RemoveAllItems();
  m_pCurrentItem = nullptr;
  m_pParent = nullptr;
  m_nMode = 1;
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Section(
    ITavUIMenuSection** ppSection) {
  if (m_nMode == 1) {
    // A section builder cannot open a section of its own.
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    return Self();
  }
  m_pCurrentSection = m_pLevel->AddSection();
  if (ppSection != nullptr) *ppSection = m_pCurrentSection;
  return Self();
}

ITavUIMenuItemFactory* CTavUIMenuStructureBuilderBase::GetFactory() {
  ITavUIMenuItemFactory* pFactory = m_pLevel->GetFactory();
  TAV_ASSERT_EX(pFactory != nullptr, 0, "pFactory", 0);
  return pFactory;
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::AddNewItem(bool bSubmenu,
                                                                       ITavUIMenuItem** ppItem) {
  // A failed creation leaves no current item, so the describing calls
  // after it do not change the item made before.
  m_pCurrentItem = nullptr;
  ITavUIMenuItemFactory* pFactory = GetFactory();
  if (pFactory == nullptr) return Self();
  ITavUIMenuItem* pItem = bSubmenu ? pFactory->CreateSubmenu() : pFactory->CreateCommand();
  TAV_ASSERT_EX(pItem != nullptr, 0, "m_pCurrentItem", 0);
  if (pItem == nullptr) return Self();
  GetCurrentContainer()->AddItem(pItem);
  m_pCurrentItem = pItem;
  if (ppItem != nullptr) *ppItem = pItem;
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Command(ITavUIMenuItem** ppItem) {
  return AddNewItem(false, ppItem);
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Submenu(ITavUIMenuItem** ppItem) {
  return AddNewItem(true, ppItem);
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Structure() {
  if (!HasCurrentItem()) return Self();
  CTavUIMenuLevel* pSubmenu = m_pCurrentItem->HasSubmenu() ? m_pCurrentItem->Submenu() : nullptr;
  TAV_ASSERT_EX(pSubmenu != nullptr, 0, "m_pCurrentItem->HasSubmenu()", 0);
  if (pSubmenu == nullptr) return Self();
  CTavUIMenuStructureBuilder* pChild = pSubmenu->Structure();
  pChild->m_pParent = Self();
  return pChild;
}

bool CTavUIMenuStructureBuilderBase::HasCurrentItem() {
  TAV_ASSERT_EX(m_pCurrentItem != nullptr, 0, "m_pCurrentItem", 0);
  return m_pCurrentItem != nullptr;
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Text(const char16_t* pszText) {
  if (HasCurrentItem()) m_pCurrentItem->SetText(pszText);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Image(
    TAV::CTavAutoPtr<CTavUIImage>& spImage) {
  if (HasCurrentItem()) m_pCurrentItem->SetIconImage(spImage);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Image(CTavUIImage* pImage) {
  if (HasCurrentItem())
    m_pCurrentItem->SetIconImage(pImage);
  else
    delete pImage;  // handed over to be owned: not lost, not leaked
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::AssociatedString(
    const char* pszText) {
  if (HasCurrentItem()) m_pCurrentItem->SetAssociatedString(pszText);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Handler(ITavUIMenuHandler* pHandler) {
  if (HasCurrentItem()) m_pCurrentItem->SetHandler(pHandler);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Handler(
    ITavUIMenuItemHandler* pHandler) {
  if (HasCurrentItem()) m_pCurrentItem->SetHandler(pHandler);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::VisibilityFunc(
    ITavUIMenuBoolFunc* pFunc) {
  if (HasCurrentItem()) m_pCurrentItem->SetVisibilityFunc(pFunc);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Visible(bool bVisible) {
  if (HasCurrentItem()) m_pCurrentItem->SetVisible(bVisible);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::EnablingFunc(
    ITavUIMenuBoolFunc* pFunc) {
  if (HasCurrentItem()) m_pCurrentItem->SetEnablingFunc(pFunc);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Enabled(bool bEnabled) {
  if (HasCurrentItem()) m_pCurrentItem->SetEnabled(bEnabled);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::CheckingFunc(
    ITavUIMenuBoolFunc* pFunc) {
  if (HasCurrentItem()) m_pCurrentItem->SetCheckingFunc(pFunc);
  return Self();
}

CTavUIMenuStructureBuilder* CTavUIMenuStructureBuilderBase::Checked(bool bChecked) {
  if (HasCurrentItem()) m_pCurrentItem->SetChecked(bChecked);
  return Self();
}

ITavUIMenuItemContainer* CTavUIMenuStructureBuilderBase::GetCurrentContainer() {
  if (m_pCurrentSection != nullptr) return m_pCurrentSection;
  return m_pLevel;
}
