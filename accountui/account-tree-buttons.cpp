// account-tree-buttons.cpp: the button rows of the account tree's bars.
#include "accountui/account-tree-buttons.h"

#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-layout-builder.h"

// Keeps a row of picture and button pairs in one pane and addresses each pair by the index
// AddButton returned. Entries are only ever appended, so an index stays valid for the life of the
// group. The setters ignore an index out of range, and the getters answer it with false, an empty
// text or null.
CAccountTreeButtonGroup::CAccountTreeButtonGroup(int nIconSize, int nGap)
    : m_nIconSize(nIconSize), m_nGap(nGap), m_spPane(new CTavUITablePane) {
  m_spPane->SetProperty(static_cast<int>(EnTavUIStyleId::ColumnGap), CTavUIVariant(nGap));
}

int CAccountTreeButtonGroup::AddButton(const char* pszIcon, const char16_t* pszText, bool, bool,
                                       ITavDelegate_Ret0T<ITavReference, bool>* pOnClick,
                                       CTavUIPicture** ppPicture) {
  CEntry e;
  e.spPicture = new CTavUIPicture;
  TavSetIcon(pszIcon, m_nIconSize, e.spPicture);
  e.spButton = new CTavUIButton(pszText != nullptr ? pszText : u"");
  // One counted reference is shared by both widgets, so a click on either reaches the same
  // delegate; callers pass a newly made one.
  CRefCountingPtr<ITavDelegate_Ret0T<ITavReference, bool>> spClick(pOnClick);
  e.spButton->OnClickHandler(spClick);
  e.spPicture->OnClickHandler(spClick);
  m_spPane->Layout().Add(e.spPicture)->CenterVert()->Add(e.spButton)->CenterVert()->EndLayout();
  // The caller gets a plain pointer; the entry stored next holds the reference that keeps the
  // picture alive.
  if (ppPicture != nullptr) *ppPicture = e.spPicture;
  m_entries.push_back(e);
  return int(m_entries.size()) - 1;
}

void CAccountTreeButtonGroup::SetButtonGroupBorder(int) {}

void CAccountTreeButtonGroup::SetButtonVisible(int nIndex, bool bVisible) {
  if (nIndex < 0 || nIndex >= int(m_entries.size())) return;
  CEntry& e = m_entries[size_t(nIndex)];
  // IsButtonVisible reads this flag, so it must change together with the two widgets.
  e.bVisible = bVisible;
  e.spButton->SetVisible(bVisible);
  e.spPicture->SetVisible(bVisible);
}

void CAccountTreeButtonGroup::SetButtonText(int nIndex, const TAV::CStringT<char16_t>& sText) {
  if (nIndex < 0 || nIndex >= int(m_entries.size())) return;
  m_entries[size_t(nIndex)].spButton->SetText(sText.GetRawString());
}

bool CAccountTreeButtonGroup::IsButtonVisible(int nIndex) const {
  return nIndex >= 0 && nIndex < int(m_entries.size()) && m_entries[size_t(nIndex)].bVisible;
}

TAV::CStringT<char16_t> CAccountTreeButtonGroup::GetButtonText(int nIndex) const {
  if (nIndex < 0 || nIndex >= int(m_entries.size())) return TAV::CStringT<char16_t>();
  return m_entries[size_t(nIndex)].spButton->GetText();
}

CTavUIButton* CAccountTreeButtonGroup::GetButton(int nIndex) const {
  if (nIndex < 0 || nIndex >= int(m_entries.size())) return nullptr;
  return m_entries[size_t(nIndex)].spButton;
}
