// account-tree-option-widgets.h: three small composite widgets of the
// connection edit dialog: `CATOptionCheckbox` (a check box whose caption
// can be clicked), `COAuthButtonBlock` (the four framed buttons of the
// OAuth sign-in block) and `CAccountTreeHelpButton` (a help icon that
// unfolds a help text under its field).
//
// Each is a plain object that builds a small element tree and hands out
// the elements that the dialog places; the dialog owns the objects and
// deletes them only together with their elements (a rebuild of its pane or
// its own end), since the elements' handlers point back at them.
//
//   CATOptionCheckbox box(u"Secure Connection (TLS)", u"tooltip");
//   pane->Layout().Add(box.GetElement())->FlexyWidth()->EndLayout();
//   box.SetCheck(true);
//
// Operations on a button id above 3 (or a missing part) are soft
// assertions that change nothing.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

class CTavUIEvent;
class CTavUITablePaneWnd;

class CATOptionCheckbox {
 public:
  CATOptionCheckbox(const TAV::CStringT<char16_t>& sCaption,
                    const TAV::CStringT<char16_t>& sTooltip);
  CATOptionCheckbox(const CATOptionCheckbox&) = delete;
  CATOptionCheckbox& operator=(const CATOptionCheckbox&) = delete;

  // The row to place: the check box and its caption.
  ITavUIElement* GetElement() const { return m_spRow; }
  CTavUICheckBox* GetCheckBox() const { return m_spCheck; }
  CTavUIStatic* GetCaption() const { return m_spCaption; }
  bool GetCheck() const { return m_spCheck->GetCheck(); }
  void SetCheck(bool bCheck) { m_spCheck->SetCheck(bCheck); }
  void SetVisible(bool bVisible) { m_spRow->SetVisible(bVisible); }
  // The caption's mouse handler: a left-button press, or an event of a
  // multiple click, toggles the check box (true); anything else is left
  // alone (false).
  bool HandleMouseEvent(CTavUIEvent* pEvent);

 private:
  CRefCountingPtr<CTavUITablePane> m_spRow;
  CRefCountingPtr<CTavUICheckBox> m_spCheck;
  CRefCountingPtr<CTavUIStatic> m_spCaption;
};

class COAuthButtonBlock {
 public:
  enum EnButtonID { enConnect = 0, enReauthorize = 1, enStop = 2, enDisconnect = 3 };
  COAuthButtonBlock();
  COAuthButtonBlock(const COAuthButtonBlock&) = delete;
  COAuthButtonBlock& operator=(const COAuthButtonBlock&) = delete;

  ITavUIElement* GetElement() const { return m_spBlock; }
  CTavUITablePane* GetButtonElement(int nId) const;
  CTavUIStatic* GetTextElement(int nId) const;
  CTavUIPicture* GetPictureElement(int nId) const;
  void SetButtonVisible(int nId, bool bVisible);
  void SetButtonEnabled(int nId, bool bEnabled);
  void SetButtonFont(int nId, const TAV::CStringT<char16_t>& sFont, int nSize);
  // The text, then the frame: padding 12 left and right, 10 top and bottom
  // and a group border without a caption.
  void SetButtonText(int nId, const TAV::CStringT<char>& sText);
  void SetButtonIcon(int nId, const TAV::CStringT<char>& sIcon);
  // Whether the button got its frame (its text was set).
  bool IsButtonFramed(int nId) const;
  // A click anywhere on the button calls the dialog's member.
  template <class T>
  void OnClick(int nId, T* pDialog, bool (T::*pfn)()) {
    if (CTavUITablePane* p = Pane(nId)) p->OnClick(pDialog, pfn);
  }

 private:
  struct CButton {
    CRefCountingPtr<CTavUITablePane> spPane;
    CRefCountingPtr<CTavUIStatic> spText;
    CRefCountingPtr<CTavUIPicture> spPicture;
    bool bFramed = false;
  };
  // The button's pane, or null after a soft assertion.
  CTavUITablePane* Pane(int nId) const;
  CRefCountingPtr<CTavUITablePane> m_spBlock;
  CButton m_buttons[4];
};

class CAccountTreeHelpButton {
 public:
  // `pWindow` (may be null): the pane scrolled to show the text when it
  // opens. `pHelpText`: the text row under the field (placed by the
  // dialog); it is hidden, wraps words and shows `sHelp`.
  CAccountTreeHelpButton(CTavUITablePaneWnd* pWindow, CTavUIStatic* pHelpText,
                         const TAV::CStringT<char16_t>& sHelp);
  CAccountTreeHelpButton(const CAccountTreeHelpButton&) = delete;
  CAccountTreeHelpButton& operator=(const CAccountTreeHelpButton&) = delete;

  // The icon to place beside the field.
  CTavUIPicture* GetElement() const { return m_spPicture; }
  CTavUIStatic* GetHelpTextElement() const { return m_spHelpText; }
  // Toggles the help text and scrolls it into view; always true.
  bool OnHelpClick();

 private:
  CTavUITablePaneWnd* m_pWindow;  // not owned; may be null
  CRefCountingPtr<CTavUIPicture> m_spPicture;
  CRefCountingPtr<CTavUIStatic> m_spHelpText;
  TAV::CStringT<char16_t> m_sHelp;
};

// The account tree's dialog font.
inline constexpr char16_t kAccountUiFont[] = u"Helvetica Neue Light";
// Sets the font name and size of an element.
void AccountUiSetFont(ITavUIElement* pElement, int nSize);
// The item foreground colour of the account tree palette.
void AccountUiSetForeground(ITavUIElement* pElement);
