// account-tree-buttons.h: `CAccountTreeButtonGroup`, a row of buttons of
// the account tree's bars (an icon with its text beside it), each shown,
// hidden or retitled by its index.
//
//   CAccountTreeButtonGroup group(20, 12);
//   group.AddButton("up", u"", true, false, this, &CBar::OnBack, nullptr);
//   pane->Layout().Add(group.GetElement());
//
// Thread-safety: UI thread only.
#pragma once

#include <vector>

#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-table-pane.h"

class CAccountTreeButtonGroup {
 public:
  CAccountTreeButtonGroup(int nIconSize, int nGap);

  // Adds a button: its icon (at the group's size; an icon the resources
  // lack shows nothing), its text, and the click handler, which a click on
  // the button or on its picture calls. `ppPicture` receives the picture.
  // The index of the button.
  template <class T>
  int AddButton(const char* pszIcon, const char16_t* pszText, bool bTextBeside, bool bToggle,
                T* pOwner, bool (T::*pfnClick)(), CTavUIPicture** ppPicture) {
    return AddButton(pszIcon, pszText, bTextBeside, bToggle,
                     new CTavSimpleEventHandlerT<T>(pOwner, pfnClick), ppPicture);
  }
  int AddButton(const char* pszIcon, const char16_t* pszText, bool bTextBeside, bool bToggle,
                ITavDelegate_Ret0T<ITavReference, bool>* pOnClick, CTavUIPicture** ppPicture);
  // The group's border after a button (a gap here).
  void SetButtonGroupBorder(int nIndex);
  void SetButtonVisible(int nIndex, bool bVisible);
  void SetButtonText(int nIndex, const TAV::CStringT<char16_t>& sText);
  bool IsButtonVisible(int nIndex) const;
  TAV::CStringT<char16_t> GetButtonText(int nIndex) const;
  CTavUIButton* GetButton(int nIndex) const;
  CTavUITablePane* GetElement() const { return m_spPane; }

 private:
  struct CEntry {
    CRefCountingPtr<CTavUIPicture> spPicture;
    CRefCountingPtr<CTavUIButton> spButton;
    bool bVisible = true;
  };
  int m_nIconSize;
  int m_nGap;
  CRefCountingPtr<CTavUITablePane> m_spPane;
  std::vector<CEntry> m_entries;
};
