// account-tree-option-widgets.cpp: the option check box, the OAuth button
// block and the help button of the connection edit dialog.
#include "accountui/account-tree-option-widgets.h"

#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-scrollable-pane.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// Builds three composite controls and routes their mouse input. Each constructor creates and lays
// out its own elements, so the objects can be placed as soon as they exist. The option keeps its
// state in the inner check box alone. The button block stores its parts in an array indexed by
// button id, and its setters pass one checked lookup, Pane, before they touch that array. The help
// button works on a text element supplied from outside and flips its visibility on a click. The
// font and colour helpers return without effect on a null element.
void AccountUiSetFont(ITavUIElement* pElement, int nSize) {
  if (pElement == nullptr) return;
  pElement->SetProperty(EnTavUIStyleId::FontName, CTavUIVariant(CStrW(kAccountUiFont)));
  pElement->SetProperty(EnTavUIStyleId::FontSize, CTavUIVariant(nSize));
}

void AccountUiSetForeground(ITavUIElement* pElement) {
  if (pElement == nullptr) return;
  // The palette entry is only the stem of a colour name: a stem "text" would be sent as
  // "text_color", so the property receives a name and not a colour value.
  pElement->SetProperty(EnTavUIStyleId::ForegroundColor,
                        CTavUIVariant(CStrW(account_tree_palette.item_foreground) + u"_color"));
}

// --- CATOptionCheckbox

CATOptionCheckbox::CATOptionCheckbox(const CStrW& sCaption, const CStrW& sTooltip)
    : m_spRow(new CTavUITablePane),
      m_spCheck(new CTavUICheckBox(u"")),
      m_spCaption(new CTavUIStatic(sCaption.GetRawString())) {
  m_spCheck->SetTooltipText(sTooltip);
  AccountUiSetFont(m_spCheck, 12);
  m_spCaption->SetTooltipText(sTooltip);
  AccountUiSetForeground(m_spCaption);
  // Only the caption is hooked, not the row or the check box, so HandleMouseEvent runs just for
  // events that the caption receives.
  m_spCaption->OnMouseEvent(this, &CATOptionCheckbox::HandleMouseEvent);
  m_spRow->Layout()
      .Add(m_spCheck)
      ->CenterVert()
      ->Add(m_spCaption)
      ->LeftPadding(4)
      ->CenterVert()
      ->FlexyWidth()
      ->EndLayout();
}

bool CATOptionCheckbox::HandleMouseEvent(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nMouseButton != 1) return false;
  // A release is neither down nor a double click and ends here, so one click toggles once. A
  // second click that arrives as a double-click event toggles again: off, on, off.
  if (!pEvent->m_bDown && !pEvent->m_bDoubleClick) return false;
  SetCheck(!GetCheck());
  return true;
}

// --- COAuthButtonBlock

COAuthButtonBlock::COAuthButtonBlock() : m_spBlock(new CTavUITablePane) {
  m_spBlock->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(12));
  m_spBlock->SetProperty(EnTavUIStyleId::RowGap, CTavUIVariant(12));
  // Array order fixes the screen order: each pass ends its own row, so id 0 is the top button and
  // id 3 the bottom one.
  for (CButton& b : m_buttons) {
    b.spPane = new CTavUITablePane;
    b.spPane->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(40));
    b.spPane->SetProperty(EnTavUIStyleId::PreferredHeight, CTavUIVariant(40));
    b.spPane->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(10));
    b.spPicture = new CTavUIPicture;
    b.spText = new CTavUIStatic(u"");
    AccountUiSetForeground(b.spText);
    b.spPane->Layout()
        .Add(b.spPicture)
        ->CenterVert()
        ->Add(b.spText)
        ->CenterVert()
        ->FlexyWidth()
        ->EndLayout();
    b.spPane->Cursor(CTavUIQtImage::CursorPointingHand());
    m_spBlock->Layout().Add(b.spPane)->FlexyWidth()->EndRow()->EndLayout();
  }
}

CTavUITablePane* COAuthButtonBlock::Pane(int nId) const {
  // The range test must come first: an id such as 4 stops the && before m_buttons is indexed. The
  // bound 3 is repeated in the three getters and in IsButtonFramed, so a change of the array size
  // has to reach them all.
  const bool bValid = nId >= 0 && nId <= 3 && m_buttons[nId].spPane;
  TAV_SOFTASSERT(bValid);
  return bValid ? m_buttons[nId].spPane : nullptr;
}

// Unlike Pane, this answers null for an id outside 0 to 3 without a soft assertion, and so do the
// text and picture getters.
CTavUITablePane* COAuthButtonBlock::GetButtonElement(int nId) const {
  return nId >= 0 && nId <= 3 ? m_buttons[nId].spPane : nullptr;
}

CTavUIStatic* COAuthButtonBlock::GetTextElement(int nId) const {
  return nId >= 0 && nId <= 3 ? m_buttons[nId].spText : nullptr;
}

CTavUIPicture* COAuthButtonBlock::GetPictureElement(int nId) const {
  return nId >= 0 && nId <= 3 ? m_buttons[nId].spPicture : nullptr;
}

void COAuthButtonBlock::SetButtonVisible(int nId, bool bVisible) {
  if (CTavUITablePane* p = Pane(nId)) p->SetVisible(bVisible);
}

void COAuthButtonBlock::SetButtonEnabled(int nId, bool bEnabled) {
  if (CTavUITablePane* p = Pane(nId)) p->SetEnabled(bEnabled);
}

void COAuthButtonBlock::SetButtonFont(int nId, const CStrW& sFont, int nSize) {
  // Pane serves as the range check here; past this line nId is 0 to 3 and may index the array.
  if (Pane(nId) == nullptr) return;
  CTavUIStatic* pText = m_buttons[nId].spText;
  TAV_SOFTASSERT(pText != nullptr);
  if (pText == nullptr) return;
  pText->SetProperty(EnTavUIStyleId::FontName, CTavUIVariant(sFont));
  pText->SetProperty(EnTavUIStyleId::FontSize, CTavUIVariant(nSize));
}

void COAuthButtonBlock::SetButtonText(int nId, const CStr& sText) {
  CTavUITablePane* pPane = Pane(nId);
  if (pPane == nullptr) return;
  CButton& b = m_buttons[nId];
  TAV_SOFTASSERT(b.spText);
  if (!b.spText) return;
  b.spText->SetText(GfUtf8ToUnicode(sText).GetRawString());
  pPane->Padding(12, 10, 12, 10);
  pPane->SetGroupBorder(CStrW());
  // Set only here and not cleared again, so IsButtonFramed stays true after the first text, even
  // if a later one is empty.
  b.bFramed = true;
}

bool COAuthButtonBlock::IsButtonFramed(int nId) const {
  return nId >= 0 && nId <= 3 && m_buttons[nId].bFramed;
}

void COAuthButtonBlock::SetButtonIcon(int nId, const CStr& sIcon) {
  if (Pane(nId) == nullptr) return;
  CButton& b = m_buttons[nId];
  TAV_SOFTASSERT(b.spPicture);
  if (!b.spPicture) return;
  TavSetIcon(sIcon, 20, b.spPicture);
  b.spPicture->CellCenterVert();
}

// --- CAccountTreeHelpButton

CAccountTreeHelpButton::CAccountTreeHelpButton(CTavUITablePaneWnd* pWindow, CTavUIStatic* pHelpText,
                                               const CStrW& sHelp)
    : m_pWindow(pWindow), m_spPicture(new CTavUIPicture), m_spHelpText(pHelpText), m_sHelp(sHelp) {
  m_spPicture->SetTooltipText(sHelp);
  m_spPicture->OnClick(this, &CAccountTreeHelpButton::OnHelpClick);
  TavSetIcon("properties", 20, m_spPicture);
  // Without a text element the icon is still built, and a click then ends at the soft assertion in
  // OnHelpClick. With one, the text starts hidden so that the first click opens it.
  if (m_spHelpText) {
    m_spHelpText->SetVisible(false);
    m_spHelpText->WordWrap();
    m_spHelpText->SetText(sHelp.GetRawString());
  }
}

bool CAccountTreeHelpButton::OnHelpClick() {
  TAV_SOFTASSERT(m_spHelpText);
  if (!m_spHelpText) return true;
  // The open state is read from the element and not kept in a flag, so the toggle stays right if
  // other code has shown or hidden the text.
  m_spHelpText->SetVisible(!m_spHelpText->IsVisible());
  if (m_pWindow != nullptr) m_pWindow->EnsureVisible(static_cast<CTavUIStatic*>(m_spHelpText));
  return true;
}
