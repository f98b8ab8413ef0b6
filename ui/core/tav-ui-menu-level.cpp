// tav-ui-menu-level.cpp: menu levels and their sections.
//
// Sections are start/count windows into the level's item list. Every
// insertion and removal finds the section at or after the index
// (`FindNearestSectionByItemIndex`), lets that section grow or shrink when
// it holds the index, and shifts every later section by one. An empty
// section ends just before its start, so it never holds an index and an
// item inserted at a section's start goes in front of it, in no section.
#include "ui/core/tav-ui-menu.h"

// ------------------------------------------------------------ containers

ITavUIMenuItem* CTavUIMenuItemContainer::FindItem(ITavUIMenuItemFilter* pPredicate) {
  if (pPredicate == nullptr) return nullptr;
  for (uint64_t i = 0; i < GetItemCount(); ++i) {
    ITavUIMenuItem* pItem = GetItemAt(i);
    if (pPredicate->Invoke(pItem)) return pItem;
  }
  return nullptr;
}

// -------------------------------------------------------------- sections

void CTavUIMenuSectionBase::InsertItemAt(uint64_t nIndex, ITavUIMenuItem* pItem) {
  m_pLevel->InsertItemInSectionAt(this, m_nStart + nIndex, pItem);
}

ITavUIMenuItem* CTavUIMenuSectionBase::GetItemAt(uint64_t nIndex) {
  return m_pLevel->GetItemAt(m_nStart + nIndex);
}

void CTavUIMenuSectionBase::RemoveItemAt(uint64_t nIndex) {
  m_pLevel->RemoveItemFromSectionAt(this, m_nStart + nIndex);
}

void CTavUIMenuSectionBase::RemoveAllItems() {
  for (uint64_t n = m_nCount; n > 0; --n) m_pLevel->RemoveItemFromSectionAt(this, m_nStart);
}

bool CTavUIMenuSectionBase::ContainsItemWithIndex(uint64_t nIndex) const {
  return m_nStart <= nIndex && int64_t(nIndex) <= GetEndItemIndex();
}

void CTavUIMenuSectionBase::Collapse() {
  m_nStart = m_pLevel->GetItemCount();
  m_nCount = 0;
}

bool CTavUIMenuSectionBase::OverlapsWithSection(const ITavUIMenuSection* pOther) const {
  // An empty section's end lies before its start; as an index it is no
  // index at all (and -1 must not turn into a huge unsigned one).
  auto contains = [](const ITavUIMenuSection* pSection, int64_t nIndex) {
    return nIndex >= 0 && pSection->ContainsItemWithIndex(uint64_t(nIndex));
  };
  return contains(this, int64_t(pOther->GetStartItemIndex())) ||
         contains(this, pOther->GetEndItemIndex()) ||
         contains(pOther, int64_t(m_nStart)) || contains(pOther, GetEndItemIndex());
}

void CTavUIMenuSectionBase::ShiftSectionsAfterThis(int32_t nDelta) {
  const int64_t nPosition = m_pLevel->IndexOfSection(this);
  if (nPosition < 0) return;
  for (uint64_t p = uint64_t(nPosition) + 1; p < m_pLevel->GetSectionCount(); ++p)
    m_pLevel->GetSectionAt(p)->ShiftStartItemIndex(nDelta);
}

// ----------------------------------------------------------------- level

CTavUIMenuLevel::~CTavUIMenuLevel() {
  Clear();
  delete m_pBuilder;
}

void CTavUIMenuLevel::ShiftSectionsFrom(uint64_t nFirst, int32_t nDelta) {
  for (uint64_t p = nFirst; p < m_sections.GetCount(); ++p)
    m_sections[p]->ShiftStartItemIndex(nDelta);
}

void CTavUIMenuLevel::AddItem(ITavUIMenuItem* pItem) { m_items.Add(pItem); }

void CTavUIMenuLevel::InsertItemAt(uint64_t nIndex, ITavUIMenuItem* pItem) {
  // The array would pad an index beyond the end with null items.
  if (nIndex > m_items.GetCount()) TAV::ThrowInvalidArgException();
  const int b = FindNearestSectionByItemIndex(nIndex);
  uint64_t nFirstToMove = b < 0 ? m_sections.GetCount() : uint64_t(b);
  if (b >= 0 && m_sections[b]->GetStartItemIndex() < nIndex) {
    if (m_sections[b]->ContainsItemWithIndex(nIndex)) {
      m_sections[b]->IncreaseItemCount();
      nFirstToMove = uint64_t(b) + 1;
    } else {
      nFirstToMove = m_sections.GetCount();
    }
  }
  m_items.InsertAt(nIndex, pItem);
  ShiftSectionsFrom(nFirstToMove, +1);
}

void CTavUIMenuLevel::RemoveItemAt(uint64_t nIndex) {
  // Checked before any section moves: a bad index changes nothing.
  ITavUIMenuItem* pItem = m_items.GetAt(nIndex);
  const int b = FindNearestSectionByItemIndex(nIndex);
  uint64_t nFirstToMove = m_sections.GetCount();
  if (b >= 0) {
    if (m_sections[b]->ContainsItemWithIndex(nIndex)) {
      m_sections[b]->DecreaseItemCount();
      nFirstToMove = uint64_t(b) + 1;
    } else if (m_sections[b]->GetStartItemIndex() > nIndex) {
      nFirstToMove = uint64_t(b);
    }
  }
  m_items.RemoveAt(nIndex);
  delete pItem;
  ShiftSectionsFrom(nFirstToMove, -1);
}

void CTavUIMenuLevel::RemoveAllItems() {
  for (size_t i = 0; i < m_items.GetCount(); ++i) delete m_items[i];
  m_items.RemoveAll();
  for (size_t p = 0; p < m_sections.GetCount(); ++p) m_sections[p]->Collapse();
}

void CTavUIMenuLevel::Clear() {
  RemoveAllSections();
  RemoveAllItems();
}

void CTavUIMenuLevel::InsertItemInSectionAt(ITavUIMenuSection* pSection, uint64_t nLevelIndex,
                                            ITavUIMenuItem* pItem) {
  if (nLevelIndex > m_items.GetCount()) TAV::ThrowInvalidArgException();
  m_items.InsertAt(nLevelIndex, pItem);
  pSection->IncreaseItemCount();
  pSection->ShiftSectionsAfterThis(+1);
}

void CTavUIMenuLevel::RemoveItemFromSectionAt(ITavUIMenuSection* pSection,
                                              uint64_t nLevelIndex) {
  ITavUIMenuItem* pItem = m_items.GetAt(nLevelIndex);
  m_items.RemoveAt(nLevelIndex);
  delete pItem;
  pSection->DecreaseItemCount();
  pSection->ShiftSectionsAfterThis(-1);
}

CTavUIMenuSection* CTavUIMenuLevel::AddSection() {
  TAV::CTavAutoPtr<CTavUIMenuSection> spSection(
      new CTavUIMenuSection(this, m_items.GetCount(), 0));
  m_sections.Add(spSection);
  return spSection.Detach();
}

int CTavUIMenuLevel::AddSectionWithItems(uint64_t nFirst, uint64_t nCount) {
  if (nFirst >= m_items.GetCount()) return 1;
  TAV::CTavAutoPtr<CTavUIMenuSection> spSection(new CTavUIMenuSection(this, nFirst, nCount));
  for (size_t p = 0; p < m_sections.GetCount(); ++p)
    if (m_sections[p]->OverlapsWithSection(spSection)) return 2;
  const int64_t nEnd = spSection->GetEndItemIndex();
  const int p = FindNearestSectionByItemIndex(nEnd < 0 ? 0 : uint64_t(nEnd));
  if (p < 0)
    m_sections.Add(spSection);
  else
    m_sections.InsertAt(size_t(p), spSection);
  spSection.Detach();
  return 0;
}

int64_t CTavUIMenuLevel::IndexOfSection(ITavUIMenuSection* pSection) {
  for (size_t p = 0; p < m_sections.GetCount(); ++p)
    if (static_cast<ITavUIMenuSection*>(m_sections[p]) == pSection) return int64_t(p);
  return -1;
}

int CTavUIMenuLevel::FindNearestSectionByItemIndex(uint64_t nIndex) {
  for (size_t p = 0; p < m_sections.GetCount(); ++p)
    if (m_sections[p]->GetEndItemIndex() >= int64_t(nIndex)) return int(p);
  return -1;
}

void CTavUIMenuLevel::RemoveSectionAt(uint64_t nPosition) {
  if (nPosition >= m_sections.GetCount()) return;
  CTavUIMenuSection* pSection = m_sections[nPosition];
  m_sections.RemoveAt(nPosition);
  delete pSection;
}

void CTavUIMenuLevel::RemoveAllSections() {
  for (size_t p = 0; p < m_sections.GetCount(); ++p) delete m_sections[p];
  m_sections.RemoveAll();
}

CTavUIMenuStructureBuilder* CTavUIMenuLevel::Structure() {
  if (m_pBuilder == nullptr) m_pBuilder = new CTavUIMenuStructureBuilder(this);
  return m_pBuilder->Init();
}
